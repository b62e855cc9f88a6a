#include "os_test_util.h"
#include "platform/os/waitclock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace ostest;

namespace {

constexpr int kTimedOut = 100;

// A thread that waits on the event through a handle of its own on the clock,
// as the program under test does, and leaves the signalled index or
// kTimedOut in `result`.
std::thread WaitOn(os::Event& event, std::chrono::milliseconds timeout, std::atomic<int>& result)
{
    result = -1;
    return std::thread([&event, timeout, &result] {
        auto own = os::SharedWaitClock::OpenOrCreate("clock");
        if (!own) {
            result = -2;
            return;
        }
        os::Event* const list[] = {&event};
        const os::WaitAnyResult r = own->WaitAny(list, timeout);
        result = r.result == os::WaitResult::TimedOut    ? kTimedOut
                 : r.result == os::WaitResult::Signalled ? static_cast<int>(r.index)
                                                         : -3;
    });
}

}  // namespace

TEST(SharedWaitClock, AWaitEndsWhenTheTimeReachesItsEndOrOnItsEvent)
{
    auto clock = os::SharedWaitClock::OpenOrCreate("clock");
    auto event = os::Event::OpenOrCreate("quiet");
    ASSERT_TRUE(clock && event) << os::LastError();
    EXPECT_EQ(clock->Now(), 0ms);
    std::atomic<int> result{-1};

    // Seen with its end; it runs out when the time reaches that end.
    std::thread waiter = WaitOn(*event, 2000ms, result);
    auto pending = clock->NextWait(0, kReport);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->number, 1u);
    EXPECT_EQ(pending->until, 2000ms);
    clock->AdvanceTo(1999ms);
    std::this_thread::sleep_for(100ms);  // a wait that ended early would have by now
    EXPECT_EQ(result, -1);
    clock->AdvanceTo(2000ms);
    waiter.join();
    EXPECT_EQ(result, kTimedOut);
    EXPECT_FALSE(clock->Pending());

    // Its event ends it first; the time stays where it was.
    waiter = WaitOn(*event, 5000ms, result);
    pending = clock->NextWait(1, kReport);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->until, 7000ms);
    event->Set();
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock->Now(), 2000ms);

    // A wait without limit never involves the clock: moving the time on
    // does not end it.
    event->Reset();
    waiter = WaitOn(*event, os::kInfinite, result);
    clock->AdvanceTo(100000ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(result, -1);
    event->Set();
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock->Waits(), 2u);
    clock->AdvanceTo(50ms);
    EXPECT_EQ(clock->Now(), 100000ms);  // never back
}
