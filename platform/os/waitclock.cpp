/*
 * Runs timed waits on events, either directly through os::WaitAny or against a time in shared
 * memory that AdvanceTo moves. On the shared clock, WaitAny publishes its deadline and number and
 * sets begun_; another process finds them through NextWait or Pending and calls AdvanceTo, which
 * sets tick_ so that the waiting side looks again. Both loops reset their event, look at the
 * shared state and only then wait, so a change in between is not slept through.
 */
#include "platform/os/waitclock.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace os {
namespace detail {

// `waiting` is written after `deadline` and cleared when the wait ends, so a
// reader that sees the same number before and after reading the deadline
// has that wait's deadline (all seq_cst).
struct SharedClockState {
    std::atomic<int64_t> now;       // ms
    std::atomic<int64_t> deadline;  // of the wait in progress, ms
    std::atomic<uint64_t> waiting;  // its number; 0: none
    std::atomic<uint64_t> waits;    // begun so far
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the clock is shared between processes");

}  // namespace detail

using namespace std::chrono_literals;

WaitAnyResult SteadyWaitClock::WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout)
{
    return os::WaitAny(events, timeout);
}

std::optional<SharedWaitClock> SharedWaitClock::OpenOrCreate(std::string_view name)
{
    // New memory is zeroed, which already means time 0 and no wait begun, so nothing is
    // initialised here.
    auto memory = SharedMemory::OpenOrCreate(name, sizeof(detail::SharedClockState));
    if (!memory)
        return std::nullopt;
    auto tick = Event::OpenOrCreate(std::string(name) + ":moved");
    auto begun = Event::OpenOrCreate(std::string(name) + ":waiting");
    if (!tick || !begun)
        return std::nullopt;
    return SharedWaitClock(std::move(*memory), std::move(*tick), std::move(*begun));
}

detail::SharedClockState& SharedWaitClock::State() const
{
    return *memory_.As<detail::SharedClockState>();
}

WaitAnyResult SharedWaitClock::WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout)
{
    if (timeout == kInfinite)
        return os::WaitAny(events, kInfinite);
    // tick_ takes one place in the list below, so the caller may pass at most kMaxWaitEvents - 1
    // events.
    if (events.empty() || events.size() >= kMaxWaitEvents)
        return {WaitResult::Failed, 0};
    std::vector<Event*> list(events.begin(), events.end());
    list.push_back(&tick_);

    detail::SharedClockState& s = State();
    // At time 2000 a time-out of 5000 ends at 7000; a negative one ends at once, after one look at
    // the events.
    const int64_t until = s.now.load() + std::max<int64_t>(timeout.count(), 0);
    // fetch_add gives the old count, so the first wait is number 1 and 0 stays free for none.
    const uint64_t number = s.waits.fetch_add(1) + 1;
    s.deadline.store(until);
    s.waiting.store(number);
    begun_.Set();

    WaitAnyResult result{WaitResult::TimedOut, 0};
    for (;;) {
        // Reset before looking: a move from here on wakes the wait below.
        tick_.Reset();
        const WaitAnyResult set = os::WaitAny(events, 0ms);
        if (set.result != WaitResult::TimedOut) {
            result = set;
            break;
        }
        if (s.now.load() >= until)
            break;
        const WaitAnyResult woke = os::WaitAny(list, kInfinite);
        if (woke.result == WaitResult::Failed) {
            result = woke;
            break;
        }
    }
    s.waiting.store(0);
    return result;
}

std::chrono::milliseconds SharedWaitClock::Now() const
{
    return std::chrono::milliseconds(State().now.load());
}

void SharedWaitClock::AdvanceTo(std::chrono::milliseconds time)
{
    std::atomic<int64_t>& now = State().now;
    int64_t was = now.load();
    // A failed exchange reloads `was`, so the loop ends once the time is at or past the target: at
    // 5000, a call with 3000 changes nothing.
    while (was < time.count() && !now.compare_exchange_weak(was, time.count())) {
    }
    tick_.Set();
}

std::optional<SharedWaitClock::PendingWait> SharedWaitClock::Pending() const
{
    const detail::SharedClockState& s = State();
    for (;;) {
        const uint64_t number = s.waiting.load();
        if (number == 0)
            return std::nullopt;
        const int64_t until = s.deadline.load();
        // If wait 3 gave way to wait 4 in between, the deadline may belong to either, so it looks
        // again.
        if (s.waiting.load() == number)
            return PendingWait{number, std::chrono::milliseconds(until)};
    }
}

uint64_t SharedWaitClock::Waits() const
{
    return State().waits.load();
}

std::optional<SharedWaitClock::PendingWait> SharedWaitClock::NextWait(uint64_t after, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Reset before looking: a wait that begins from here on sets it again.
        begun_.Reset();
        if (auto pending = Pending(); pending && pending->number > after)
            return pending;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return std::nullopt;
        (void)begun_.Wait(left);
    }
}

}  // namespace os
