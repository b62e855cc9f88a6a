#pragma once
// Named mutexes with the behaviour of Win32 mutexes.
//
//  - Open by name in the current instance, else created unowned.
//  - Lock waits at most `timeout` ms (monotonic clock; kInfinite for no limit).
//  - Recursive for the owning thread: each successful Lock needs one Unlock.
//  - A holder that dies (thread or process, SIGKILL included) abandons it:
//    the next waiter gets LockResult::Abandoned, owns it, and the mutex is
//    usable again for everyone (the data it guards is what the dead holder
//    left, so the owner may want to check it).
//
// Built on a process-shared robust recursive pthread mutex in a small shared
// file. A process keeps each mutex's view mapped until it ends: the kernel's
// list of robust mutexes a thread holds points into it.
#include "platform/os/error.h"
#include "platform/os/timeout.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace os {

enum class LockResult {
    Acquired,   // we own it
    Abandoned,  // we own it; the previous owner died holding it
    TimedOut,   // not owned: the time-out passed
    Failed,     // not owned: the mutex is unusable or the call was wrong
};

// True for the results that leave the caller owning the mutex.
inline bool IsHeld(LockResult r)
{
    return r == LockResult::Acquired || r == LockResult::Abandoned;
}

namespace detail {
struct MutexEntry;
}

class Mutex {
public:
    // nullopt on failure (see LastError).
    static std::optional<Mutex> OpenOrCreate(std::string_view name);

    Mutex(Mutex&&) noexcept;
    Mutex& operator=(Mutex&&) noexcept;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex();

    [[nodiscard]] LockResult Lock(std::chrono::milliseconds timeout);
    // False when the calling thread does not own the mutex.
    bool Unlock();

    // True when no process held the mutex before this call.
    bool Created() const { return created_; }

private:
    Mutex(std::shared_ptr<detail::MutexEntry> entry, bool created) : entry_(std::move(entry)), created_(created) {}
    std::shared_ptr<detail::MutexEntry> entry_;
    bool created_ = false;
};

// Holds a mutex for a scope: locks on construction, unlocks at the brace when
// the lock was taken. A null mutex gives Failed.
class LockGuard {
public:
    LockGuard(Mutex& mutex, std::chrono::milliseconds timeout) : LockGuard(&mutex, timeout) {}
    LockGuard(Mutex* mutex, std::chrono::milliseconds timeout);
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard();

    bool Held() const { return IsHeld(result_); }
    LockResult Result() const { return result_; }

private:
    Mutex* mutex_;
    LockResult result_;
};

}  // namespace os
