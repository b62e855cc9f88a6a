// The macro state and the hand-off between the macro thread and the
// user-interface thread, with real threads (this suite also runs under
// ThreadSanitizer). Every wait is bounded by the test's time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macrocontrol.h"
#include "talvern/shell/macro/macrohost.h"

using namespace std::chrono_literals;

namespace {

// Drives CMacroControl through real threads to check how a macro thread and the user-interface
// thread hand work to each other. In these tests the test's own thread plays the user interface:
// it halts, stops, reports the end of a measurement and drains the queue, while a second thread
// blocks in a wait, a pause, a call or a box. CountingHost stands at the far end of the queue and
// notes what was run, in order. A macro must be begun before the waits are used, and each second
// thread is joined, or its result fetched, before the control it refers to is destroyed.
class CountingHost : public CMacroHost {
public:
    // The name and the argument are joined without a space, so SetEventBar with 1 is noted as
    // "SetEventBar1".
    void FrameOperation(MacroFrameOp op, int32_t arg) override { calls.push_back(MacroFrameOpName(op) + std::to_string(arg)); }
    bool IsPrinting() override { return false; }
    void AddMessage(uint16_t) override {}
    void RemoveMessage(uint16_t) override {}
    void ShowMessageText(const std::string& text) override { calls.push_back(text); }
    void SimulateKey(uint16_t, bool) override {}
    void PushMacroContext() override {}
    void PopMacroContext() override {}
    void OpenBox(const std::string& text, const std::string&, std::function<void()> closed) override
    {
        calls.push_back("box " + text);
        // The box is not confirmed here. Keeping the callback leaves ShowBox waiting on the macro
        // thread until the test itself calls it.
        boxes.push_back(std::move(closed));
    }
    std::vector<std::string> calls;  // user-interface thread only
    // Entries stay after use, so the second box opened is boxes[1] even when the first has long
    // been confirmed.
    std::vector<std::function<void()>> boxes;
};

// Waits (real time, bounded) until done() holds.
bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        // The deadline is looked at only after done() has failed, so done() runs at least once. It
        // may have side effects: some tests drain the queue in it, once each turn.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One press of the halt command: the state it finds and the state it must leave.
struct HaltCase {
    int32_t from;
    int32_t to;
};
// The command is a toggle, so the first four rows form two pairs that undo each other. Idle and
// recording have nothing to halt and must stay as they are.
const HaltCase kHalts[] = {
    {kMacroPlaying, kMacroHalted},
    {kMacroHalted, kMacroPlaying},
    {kMacroWaitingForStop, kMacroHaltedWhileWaiting},
    {kMacroHaltedWhileWaiting, kMacroWaitingForStop},
    {kMacroIdle, kMacroIdle},
    {kMacroRecording, kMacroRecording},
};

// Brings a control into a state the way the program gets there.
void Enter(CMacroControl& c, int32_t state, std::thread& waiter)
{
    if (state == kMacroRecording) {
        ASSERT_TRUE(c.BeginRecording());
        return;
    }
    if (state == kMacroIdle)
        return;
    // The remaining states are all reached from playing, so the macro is begun first and then
    // halted or made to wait.
    ASSERT_TRUE(c.BeginPlaying());
    if (state == kMacroHalted) {
        c.Halt();
    } else if (state == kMacroWaitingForStop || state == kMacroHaltedWhileWaiting) {
        // The check says "still measuring" for ever, so only a stop ends this wait. The thread is
        // handed back to the caller, which has to stop the control and join it.
        waiter = std::thread([&c] { c.WaitForMeasurementEnd([] { return true; }); });
        // The waiting state is set by the other thread. A halt sent before that would find the
        // macro playing and lead to kMacroHalted instead.
        ASSERT_TRUE(Eventually([&] { return c.State() == kMacroWaitingForStop; }));
        if (state == kMacroHaltedWhileWaiting)
            c.Halt();
    }
}

TEST(MacroHandOff, TheHaltCommandMovesEachState)
{
    for (const HaltCase& h : kHalts) {
        SCOPED_TRACE(h.from);
        CSteadyMacroClock clock;
        CMacroControl control(clock);
        std::thread waiter;
        Enter(control, h.from, waiter);
        ASSERT_EQ(control.State(), h.from);
        const auto step = control.Halt();
        EXPECT_EQ(step.from, h.from);
        EXPECT_EQ(step.to, h.to);
        EXPECT_EQ(control.State(), h.to);
        // Releases the waiter in the two waiting cases; without it the join below would not
        // return. The join also has to come before the control, which the thread holds by
        // reference, goes out of scope.
        control.Stop();
        if (waiter.joinable())
            waiter.join();
    }
}

TEST(MacroHandOff, RecordingAndPlayingExcludeEachOther)
{
    CSteadyMacroClock clock;
    CMacroControl control(clock);
    ASSERT_TRUE(control.BeginRecording());
    EXPECT_FALSE(control.BeginPlaying());
    control.EndRecording();
    EXPECT_EQ(control.State(), kMacroIdle);
    ASSERT_TRUE(control.BeginPlaying());
    EXPECT_FALSE(control.BeginRecording());
    control.EndRecording();  // not recording: nothing
    EXPECT_EQ(control.State(), kMacroPlaying);
}

// The measurement ends at any moment around the thread's check: the thread
// always goes on (a lost wake would hang it here).
TEST(MacroHandOff, AMeasurementEndIsNeverLostBetweenCheckAndWait)
{
    CSteadyMacroClock clock;
    for (int round = 0; round < 300; ++round) {
        CMacroControl control(clock);
        ASSERT_TRUE(control.BeginPlaying());
        std::atomic<bool> measuring{true};
        auto thread = std::async(std::launch::async, [&] {
            return control.WaitForMeasurementEnd([&] { return measuring.load(); });
        });
        // Shifts the moment of the stop against the thread's start: of the 300 rounds, 100 go
        // straight on, 100 yield first and 100 sleep for 50 microseconds.
        if (round % 3 == 1)
            std::this_thread::yield();
        else if (round % 3 == 2)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // The measurement process clears the flag, then the user interface
        // handles the stop event.
        measuring = false;
        // The flag has to be cleared before this call. The other way round, the woken thread could
        // still read "measuring" and wait again, with no further call to wake it.
        control.MeasurementStopped();
        ASSERT_EQ(thread.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_TRUE(thread.get());
        EXPECT_EQ(control.State(), kMacroPlaying);
    }
}

TEST(MacroHandOff, AStopIsNeverLostBetweenCheckAndWait)
{
    CSteadyMacroClock clock;
    for (int round = 0; round < 300; ++round) {
        CMacroControl control(clock);
        ASSERT_TRUE(control.BeginPlaying());
        auto thread = std::async(std::launch::async, [&] {
            // Three ways to block that nothing but a stop ends: a measurement that never finishes,
            // a halt nobody continues and a pause of an hour. Each must return false, even if the
            // stop arrives before the thread has begun to wait.
            switch (round % 3) {
            case 0: return control.WaitForMeasurementEnd([] { return true; });
            case 1: return control.HaltSelf();
            default: return control.ProceedToLine() && control.Pause(1h);
            }
        });
        // Taken modulo 2 against the modulo 3 above, so each kind of wait is met both with and
        // without the yield, 50 rounds each.
        if (round % 2)
            std::this_thread::yield();
        control.Stop();
        ASSERT_EQ(thread.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_FALSE(thread.get());
    }
}

// Halted while waiting, the measurement ends: the macro stays halted until
// the user continues it.
TEST(MacroHandOff, AHaltWhileWaitingOutlastsTheMeasurement)
{
    CSteadyMacroClock clock;
    CMacroControl control(clock);
    ASSERT_TRUE(control.BeginPlaying());
    std::atomic<bool> measuring{true};
    std::atomic<bool> resumed{false};
    std::thread thread([&] {
        resumed = control.WaitForMeasurementEnd([&] { return measuring.load(); });
    });
    ASSERT_TRUE(Eventually([&] { return control.State() == kMacroWaitingForStop; }));
    EXPECT_EQ(control.Halt().to, kMacroHaltedWhileWaiting);
    measuring = false;
    control.MeasurementStopped();
    EXPECT_EQ(control.State(), kMacroHalted);
    // Gives the thread time to return wrongly; checked at once, the flag could be false merely
    // because the thread had not run yet.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(resumed.load());
    EXPECT_EQ(control.Halt().to, kMacroPlaying);
    thread.join();
    EXPECT_TRUE(resumed.load());
}

TEST(MacroHandOff, APauseRunsOnTheInjectedClockAndAHaltStopsIt)
{
    CManualMacroClock clock;
    CMacroControl control(clock);
    ASSERT_TRUE(control.BeginPlaying());
    // 0 while the pause lasts, 1 when it ran to its end, 2 when it was broken off.
    std::atomic<int> done{0};
    std::thread thread([&] { done = control.Pause(1000ms) ? 1 : 2; });
    // The clock may move only once the pause is waiting on it. Moved earlier, the 999 ms could
    // pass before the pause began and the check below would show nothing.
    ASSERT_TRUE(Eventually([&] { return clock.Waiting() == 1; }));
    clock.Advance(999ms);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done.load(), 0);

    // Halted, the pause does not end with its time; continued, it ends at
    // once, its time being over.
    control.Halt();
    // The clock now stands at 5999 ms, far beyond the 1000 ms asked for, yet the halt holds the
    // pause.
    clock.Advance(5000ms);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done.load(), 0);
    control.Halt();
    thread.join();
    EXPECT_EQ(done.load(), 1);

    std::thread stopped([&] { done = control.Pause(1000ms) ? 1 : 2; });
    ASSERT_TRUE(Eventually([&] { return clock.Waiting() == 1; }));
    control.Stop();
    stopped.join();
    EXPECT_EQ(done.load(), 2);
}

// The user-interface thread runs the queue in order; a call waits for its
// operation, and a stop takes back one not yet begun.
TEST(MacroHandOff, QueuedOperationsRunOnTheUserInterfaceThreadInOrder)
{
    CSteadyMacroClock clock;
    CMacroControl control(clock);
    CountingHost host;
    std::atomic<int> wakes{0};
    control.SetWake([&] { ++wakes; });
    ASSERT_TRUE(control.BeginPlaying());

    // Drain runs the operations on the thread that calls it, here the test's own, and the third
    // operation compares its thread with this one.
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> called{false};
    std::thread macro([&] {
        control.Post([](CMacroHost& h) { h.ShowMessageText("one"); });
        control.Post([](CMacroHost& h) { h.FrameOperation(MacroFrameOp::SetEventBar, 1); });
        called = control.Call([&](CMacroHost& h) {
            EXPECT_EQ(std::this_thread::get_id(), ui);
            h.ShowMessageText("three");
        });
    });
    // Drains again and again, since Call returns on the macro thread only after its operation has
    // been run here.
    ASSERT_TRUE(Eventually([&] {
        control.Drain(host);
        return called.load();
    }));
    macro.join();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"one", "SetEventBar1", "three"}));
    // One wake for each operation queued: two posts and one call.
    EXPECT_EQ(wakes.load(), 3);

    std::atomic<int> result{-1};
    std::thread cancelled([&] { result = control.Call([](CMacroHost& h) { h.ShowMessageText("never"); }); });
    // The stop must find the operation queued but not begun. Nothing drains in the meantime, so it
    // cannot have run.
    ASSERT_TRUE(Eventually([&] { return control.HasQueued(); }));
    control.Stop();
    cancelled.join();
    // Call answers false for an operation taken back; -1 would mean that no answer was stored.
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(control.Drain(host), 0);
    EXPECT_EQ(host.calls.size(), 3u);
}

TEST(MacroHandOff, ABoxIsWaitedForUntilConfirmedOrStopped)
{
    CSteadyMacroClock clock;
    CountingHost host;
    // Held by pointer so that it can be destroyed before the host, which still keeps the second
    // box's callback.
    auto control = std::make_unique<CMacroControl>(clock);
    ASSERT_TRUE(control->BeginPlaying());
    std::atomic<int> shown{-1};
    std::thread first([&] { shown = control->ShowBox("first", "T"); });
    ASSERT_TRUE(Eventually([&] {
        control->Drain(host);
        return host.boxes.size() == 1;
    }));
    std::this_thread::sleep_for(10ms);
    // Still -1: the box is open, but ShowBox has not returned.
    EXPECT_EQ(shown.load(), -1);
    host.boxes[0]();
    first.join();
    EXPECT_EQ(shown.load(), 1);

    std::thread second([&] { shown = control->ShowBox("second", "T"); });
    ASSERT_TRUE(Eventually([&] {
        control->Drain(host);
        return host.boxes.size() == 2;
    }));
    control->Stop();
    second.join();
    EXPECT_EQ(shown.load(), 0);
    // The box is confirmed after the macro, and its control, have gone.
    control.reset();
    // The callback must not reach into the control, which is destroyed by now.
    host.boxes[1]();
}

}  // namespace
