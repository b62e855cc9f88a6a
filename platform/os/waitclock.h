#pragma once
// The clock of a program's timed waits on events.
//
// A program whose behaviour is its timing (the scan worker's detections
// every 5 s while a measurement runs) waits through a clock it is given:
// the real one, or in tests a shared clock of the instance that stands
// still until the test moves it on. A test then sees each wait begin, with
// the time it ends at, and lets it run out when it chooses, so that the
// program's cadence is checked exactly however slow or loaded the machine.
//
// Waits without limit (kInfinite) never involve the clock: they end only on
// their events, on either clock.
#include "platform/os/event.h"
#include "platform/os/shared_memory.h"
#include "platform/os/timeout.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace os {

class WaitClock {
public:
    virtual ~WaitClock() = default;
    // As os::WaitAny, with the time-out on this clock.
    virtual WaitAnyResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) = 0;
};

// Real time.
class SteadyWaitClock : public WaitClock {
public:
    WaitAnyResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) override;
};

// Time in a named object of the instance, which every process that opens
// the name shares: it starts at 0 and moves only when someone moves it.
// One thread at a time waits on it (the program under test); others look
// at its waits and move the time on.
namespace detail {
struct SharedClockState;
}

class SharedWaitClock : public WaitClock {
public:
    // nullopt on failure (see LastError).
    static std::optional<SharedWaitClock> OpenOrCreate(std::string_view name);

    WaitAnyResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) override;

    std::chrono::milliseconds Now() const;
    // Moves the time on to `time` (never back) and wakes the wait.
    void AdvanceTo(std::chrono::milliseconds time);

    struct PendingWait {
        uint64_t number;                  // 1 for the clock's first wait, and so on
        std::chrono::milliseconds until;  // the time it ends at unless an event ends it first
    };
    // The wait in progress, if any.
    std::optional<PendingWait> Pending() const;
    // Waits begun so far.
    uint64_t Waits() const;
    // Waits up to `limit` of real time for a wait numbered above `after` to
    // be in progress.
    std::optional<PendingWait> NextWait(uint64_t after, std::chrono::milliseconds limit);

private:
    SharedWaitClock(SharedMemory memory, Event tick, Event begun)
        : memory_(std::move(memory)), tick_(std::move(tick)), begun_(std::move(begun))
    {
    }
    detail::SharedClockState& State() const;

    SharedMemory memory_;
    Event tick_;   // the time moved on
    Event begun_;  // a wait began
};

}  // namespace os
