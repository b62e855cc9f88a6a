/*
 * Keeps one named event per interrupt and board. Each method here holds the same mutex for its
 * whole body, so Set, coming from the board's thread, cannot use an event while Release erases it.
 */
#include "mensorix/irq_sink.h"

namespace mensorix {

bool NamedEventIrqSink::Arm(sardan::Irq irq, uint8_t board)
{
    std::lock_guard g(mu_);
    auto it = events_.find(KeyOf(irq, board));
    if (it == events_.end()) {
        auto event = os::Event::OpenOrCreate(sardan::IrqEventName(irq, board));
        // Nothing is stored on failure, so a later Arm tries afresh.
        if (!event)
            return false;
        it = events_.emplace(KeyOf(irq, board), std::move(*event)).first;
    }
    // An interrupt of an earlier arming is no news to the new one.
    return it->second.Reset();
}

void NamedEventIrqSink::Set(sardan::Irq irq, uint8_t board)
{
    std::lock_guard g(mu_);
    if (auto it = events_.find(KeyOf(irq, board)); it != events_.end())
        it->second.Set();
}

void NamedEventIrqSink::Release(sardan::Irq irq, uint8_t board)
{
    std::lock_guard g(mu_);
    events_.erase(KeyOf(irq, board));
}

bool NamedEventIrqSink::Armed(sardan::Irq irq, uint8_t board) const
{
    std::lock_guard g(mu_);
    return events_.count(KeyOf(irq, board)) != 0;
}

}  // namespace mensorix
