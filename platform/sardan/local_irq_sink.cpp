/*
 * Keeps interrupt events inside the process as flags and counters under one mutex. One thread
 * calls Set while another sleeps in Wait. A flag stays up until Reset, so a Set that comes before
 * Wait is not lost, while Release lowers only the armed flag.
 */
#include "platform/sardan/local_irq_sink.h"

namespace sardan {

namespace {
int I(Irq irq) { return static_cast<int>(irq); }
}  // namespace

bool LocalIrqSink::Arm(Irq irq, uint8_t)
{
    std::lock_guard g(mu_);
    // A refused call changes neither flag nor count.
    if (refuse_)
        return false;
    armed_[I(irq)] = true;
    ++arms_[I(irq)];
    return true;
}

void LocalIrqSink::Set(Irq irq, uint8_t)
{
    {
        std::lock_guard g(mu_);
        set_[I(irq)] = true;
        ++sets_[I(irq)];
    }
    // Sent after the lock is dropped, so a woken thread need not wait for it.
    cv_.notify_all();
}

void LocalIrqSink::Release(Irq irq, uint8_t)
{
    std::lock_guard g(mu_);
    armed_[I(irq)] = false;
}

bool LocalIrqSink::Wait(Irq irq, std::chrono::milliseconds timeout)
{
    std::unique_lock l(mu_);
    // False means the timeout passed with the flag still down.
    return cv_.wait_for(l, timeout, [&] { return set_[I(irq)]; });
}

void LocalIrqSink::Reset(Irq irq)
{
    std::lock_guard g(mu_);
    set_[I(irq)] = false;
}

bool LocalIrqSink::IsSet(Irq irq) const
{
    std::lock_guard g(mu_);
    return set_[I(irq)];
}

int LocalIrqSink::SetCount(Irq irq) const
{
    std::lock_guard g(mu_);
    return sets_[I(irq)];
}

bool LocalIrqSink::Armed(Irq irq) const
{
    std::lock_guard g(mu_);
    return armed_[I(irq)];
}

int LocalIrqSink::ArmCount(Irq irq) const
{
    std::lock_guard g(mu_);
    return arms_[I(irq)];
}

void LocalIrqSink::RefuseArm(bool refuse)
{
    std::lock_guard g(mu_);
    refuse_ = refuse;
}

}  // namespace sardan
