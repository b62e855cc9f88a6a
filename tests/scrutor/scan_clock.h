#pragma once
// The scan worker's clock in a test. The worker takes it from its
// environment, so the test opens it before the worker starts; the clock
// stands still while the worker works, and each of the worker's timed waits
// runs out only when the test says so. The worker's cadence is then exact,
// whatever the machine's load; what the test waits for in real time it
// waits for with a generous limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/os/waitclock.h"

namespace scantest {

class ScanClock {
public:
    using Ms = std::chrono::milliseconds;

    // Before the worker starts (the starter or the test starts it with this
    // environment).
    bool Open()
    {
        setenv("OTDR_SCAN_CLOCK", kName, 1);
        clock_ = os::SharedWaitClock::OpenOrCreate(kName);
        if (clock_)
            seen_ = clock_->Waits();
        return clock_.has_value();
    }

    // The worker's next timed wait, begun after the last one seen, lasts
    // `duration`; it is the current one until the next.
    ::testing::AssertionResult WaitsFor(Ms duration)
    {
        const auto next = clock_->NextWait(seen_, kRealLimit);
        if (!next)
            return ::testing::AssertionFailure() << "the worker began no timed wait after its wait " << seen_;
        seen_ = next->number;
        current_ = *next;
        const Ms length = next->until - clock_->Now();
        if (length != duration)
            return ::testing::AssertionFailure() << "its wait " << next->number << " lasts " << length.count()
                                                 << " ms, not " << duration.count();
        return ::testing::AssertionSuccess();
    }

    // Lets the current wait run out.
    void RunOut() { clock_->AdvanceTo(current_.until); }

    Ms Now() const { return clock_->Now(); }
    // No timed wait began after the last one seen.
    bool NoNewWait() const { return clock_->Waits() == seen_; }

private:
    static constexpr const char* kName = "scanclock";
    static constexpr Ms kRealLimit = std::chrono::seconds(60);

    std::optional<os::SharedWaitClock> clock_;
    uint64_t seen_ = 0;
    os::SharedWaitClock::PendingWait current_{};
};

}  // namespace scantest
