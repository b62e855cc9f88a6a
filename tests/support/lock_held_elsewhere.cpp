/*
 * A helper thread takes the named mutex and parks on a condition variable until the destructor
 * sets done_; the constructor returns once that attempt has succeeded or failed.
 */
#include "tests/support/lock_held_elsewhere.h"

#include <chrono>

#include "platform/os/mutex.h"

namespace testsupport {

LockHeldElsewhere::LockHeldElsewhere(const std::string& name)
{
    holder_ = std::thread([this, name] {
        auto mutex = os::Mutex::OpenOrCreate(name);
        const bool held = mutex && os::IsHeld(mutex->Lock(std::chrono::seconds(10)));
        std::unique_lock lock(m_);
        // Written under m_ before ready_, so Held() needs no lock after the constructor.
        held_ = held;
        ready_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return done_; });
        if (held)
            mutex->Unlock();
    });
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return ready_; });
}

LockHeldElsewhere::~LockHeldElsewhere()
{
    {
        std::lock_guard lock(m_);
        done_ = true;
    }
    cv_.notify_all();
    holder_.join();
}

}  // namespace testsupport
