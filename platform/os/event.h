#pragma once
// Events with the behaviour of Win32 events.
//
// Named events (OpenOrCreate) are manual-reset and created unsignalled; they
// stay set until someone resets them, and a wait that returns resets nothing.
// Any process may open an event by name first, even one that is meant to be
// another process's own, before that process exists: both then hold the same
// object. Unnamed events live inside one process; they may be auto-reset, in
// which case the wait that returns one takes its signal (only one waiter
// wakes for one Set).
//
// Waking goes through futex generation words in shared memory, never through
// a process-shared condition variable: a waiter killed inside a condition
// variable wait can leave later broadcasts hanging for good. A killed waiter
// here leaves nothing behind but a stale count of waiters, which only costs a
// needless wake call.
//
// Waiting on several events: each thread that waits on several has a wake
// word of its own in a table kept per instance, and enters it in each of its
// events for the length of the wait. A Set wakes the waiters entered in that
// event and nobody else. A waiter killed in its wait leaves its entries
// behind; they cost a needless wake call until the next waiter takes over
// its word.
#include "platform/os/error.h"
#include "platform/os/segment.h"
#include "platform/os/timeout.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace os {

enum class WaitResult {
    Signalled,
    TimedOut,
    Failed,
};

enum class ResetMode {
    Manual,
    Auto,  // unnamed events only
};

namespace detail {
struct EventState;
struct WaiterTable;
}  // namespace detail

class Event {
public:
    // Named, manual-reset, unsignalled when created. nullopt on failure.
    static std::optional<Event> OpenOrCreate(std::string_view name);
    // An event of this process only.
    static std::optional<Event> CreateUnnamed(ResetMode mode);

    Event(Event&&) noexcept;
    Event& operator=(Event&&) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    bool Set();
    bool Reset();
    // Signalled now? Takes nothing, also not from an auto-reset event.
    bool IsSet() const;
    // How often it has gone from unsignalled to signalled since it was made
    // (wrapping): a watcher comparing two readings knows that a set came,
    // also one that was reset at once. Only the tests watch events so.
    uint32_t Sets() const;
    // Waits until signalled or `timeout` ms have passed (kInfinite: no limit).
    WaitResult Wait(std::chrono::milliseconds timeout);

    // True when no process held the event before this call (always for unnamed).
    bool Created() const { return created_; }
    const std::string& Name() const { return name_; }

private:
    friend struct WaitAnyAccess;
    Event() = default;
    bool TryTake();  // true when signalled; takes the signal of an auto-reset event

    std::string name_;
    std::optional<detail::StateSegment> segment_;    // named
    std::unique_ptr<detail::EventState> private_;    // unnamed
    detail::EventState* state_ = nullptr;
    std::shared_ptr<detail::WaiterTable> waiters_;  // of the event's instance
    bool autoReset_ = false;
    bool created_ = false;
};

struct WaitAnyResult {
    WaitResult result;
    std::size_t index;  // lowest signalled index when result == Signalled
};

inline constexpr std::size_t kMaxWaitEvents = 64;

// Waits until one of `events` (1..64, all of one instance, none null) is
// signalled, and returns the lowest signalled index; resets nothing (an
// auto-reset event that is returned gives up its signal). Failed for a bad
// list.
WaitAnyResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout);

}  // namespace os
