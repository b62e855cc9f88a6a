/*
 * Tests os::Event and os::WaitAny within one thread, between threads and between processes.
 * Objects opened under the same name share one state, which is how the test and its os_child
 * processes signal each other. A child's arguments are a list of steps it runs in order, and its
 * reports tell the test how far it has come. Where a set or a kill has to meet a child inside its
 * wait, the test first waits for the child's "waiting" report and then until it blocks, or pauses.
 */
#include "os_test_util.h"
#include "platform/os/event.h"
#include "tests/support/children.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace ostest;
using testsupport::Children;

namespace {

// A name that cannot be opened fails the test but is skipped, so the result can be shorter than
// names and later indices would shift.
std::vector<os::Event> OpenEvents(const std::vector<std::string>& names)
{
    std::vector<os::Event> events;
    for (const auto& n : names) {
        auto e = os::Event::OpenOrCreate(n);
        EXPECT_TRUE(e) << n << ": " << os::LastError();
        if (e)
            events.push_back(std::move(*e));
    }
    return events;
}

// The pointers lead into the vector's own storage: it must outlive them and must not grow while
// they are in use. The order is kept, so an index from WaitAny is also an index into events.
std::vector<os::Event*> Pointers(std::vector<os::Event>& events)
{
    std::vector<os::Event*> p;
    for (auto& e : events)
        p.push_back(&e);
    return p;
}

}  // namespace

TEST(Event, NamedEventsAreManualResetAndCreatedUnsignalled)
{
    auto e = os::Event::OpenOrCreate("__ZoomedInOut");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->Created());
    EXPECT_FALSE(e->IsSet());
    EXPECT_EQ(e->Wait(0ms), os::WaitResult::TimedOut);
    EXPECT_TRUE(e->Set());
    EXPECT_TRUE(e->Set());
    EXPECT_TRUE(e->IsSet());
    EXPECT_EQ(e->Wait(0ms), os::WaitResult::Signalled);
    EXPECT_EQ(e->Wait(1000ms), os::WaitResult::Signalled);  // a wait resets nothing
    auto same = os::Event::OpenOrCreate("__ZoomedInOut");
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->Created());
    EXPECT_TRUE(same->IsSet());
    // The reset through the second object shows in the first, since both stand for one event.
    EXPECT_TRUE(same->Reset());
    EXPECT_FALSE(e->IsSet());
}

TEST(Event, AnAutoResetEventGivesEachSignalToOneWait)
{
    auto e = os::Event::CreateUnnamed(os::ResetMode::Auto);
    ASSERT_TRUE(e);
    e->Set();
    EXPECT_TRUE(e->IsSet());  // looking takes nothing
    EXPECT_EQ(e->Wait(0ms), os::WaitResult::Signalled);
    EXPECT_EQ(e->Wait(0ms), os::WaitResult::TimedOut);
    auto manual = os::Event::OpenOrCreate("manual");
    ASSERT_TRUE(manual);
    // The unset manual event comes first, so the set of the automatic one gives index 1. That wait
    // takes the signal, and the next one times out.
    std::vector<os::Event*> both{&*manual, &*e};
    e->Set();
    EXPECT_EQ(os::WaitAny(both, 0ms).index, 1u);
    EXPECT_EQ(os::WaitAny(both, 0ms).result, os::WaitResult::TimedOut);

    // A set from another thread wakes a waiting thread.
    std::thread setter([&] {
        // The pause lets the main thread get into its wait. Should it be late, the event stays set
        // and the wait still succeeds.
        std::this_thread::sleep_for(50ms);
        e->Set();
    });
    EXPECT_EQ(e->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kReport)), os::WaitResult::Signalled);
    setter.join();
}

TEST(Event, WaitAnyGivesTheLowestSignalledIndexAndResetsNothing)
{
    auto events = OpenEvents({"_MeasStartEv", "_MeasStopEv", "_CurrTrEv", "_MeasParEv", "_TrcDataEv"});
    ASSERT_EQ(events.size(), 5u);
    auto list = Pointers(events);
    // Index 3 is set before index 1, so a result of 1 shows that the position in the list decides,
    // not the order of the sets. The second round gives 1 again because the first reset nothing.
    events[3].Set();
    events[1].Set();
    for (int round = 0; round < 2; ++round) {
        const auto r = os::WaitAny(list, 1000ms);
        EXPECT_EQ(r.result, os::WaitResult::Signalled);
        EXPECT_EQ(r.index, 1u);
    }
    EXPECT_TRUE(events[1].IsSet());
    EXPECT_TRUE(events[3].IsSet());
    events[1].Reset();
    EXPECT_EQ(os::WaitAny(list, 0ms).index, 3u);

    std::vector<os::Event> many;
    // 64 events are the most that one WaitAny takes; the last of them, index 63, must still be
    // seen.
    for (int i = 0; i < 64; ++i)
        many.push_back(std::move(*os::Event::OpenOrCreate("many" + std::to_string(i))));
    auto all = Pointers(many);
    many[63].Set();
    EXPECT_EQ(os::WaitAny(all, 0ms).index, 63u);

    struct Bad {
        const char* why;
        std::vector<os::Event*> list;
    };
    std::vector<os::Event*> tooMany = all;
    tooMany.push_back(&events[0]);
    // many[63] is still set, so the list of 65 would give Signalled if its length were not
    // refused. A bad list gives Failed, not TimedOut, even with a time-out of zero.
    const Bad bad[] = {{"empty", {}}, {"65 events", tooMany}, {"null", {&events[0], nullptr}}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.why);
        EXPECT_EQ(os::WaitAny(b.list, 0ms).result, os::WaitResult::Failed);
    }
}

TEST(Event, WaitsTimeOutNeverBeforeTheirTimeOut)
{
    auto events = OpenEvents({"quiet0", "quiet1", "quiet2"});
    auto list = Pointers(events);
    // Each wait must last at least its time-out and less than kLate beyond it: for 50ms, from 50ms
    // up to but not including 50ms + kLate. WaitAny and the wait on a single event are held to the
    // same bounds.
    for (auto timeout : {0ms, 50ms, 300ms}) {
        SCOPED_TRACE(timeout.count());
        os::WaitAnyResult r{};
        auto took = Timed([&] { r = os::WaitAny(list, timeout); });
        EXPECT_EQ(r.result, os::WaitResult::TimedOut);
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + kLate);
        os::WaitResult one{};
        took = Timed([&] { one = events[0].Wait(timeout); });
        EXPECT_EQ(one, os::WaitResult::TimedOut);
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + kLate);
    }
}

TEST(Event, WaitAnyWakesOnASetFromAnotherProcess)
{
    Children kids;
    auto events = OpenEvents({"__ShowMessageLine", "__WriteToFlash", "_und_tschuess"});
    auto list = Pointers(events);
    // The child numbers its events in the order it opens them, so "set 2" sets _und_tschuess,
    // which is also index 2 in the list here. Its sleep of 200 gives this process time to enter
    // the wait first.
    const pid_t setter = kids.Spawn("os_child", {"event", "__ShowMessageLine", "event", "__WriteToFlash", "event",
                                                 "_und_tschuess", "sleep", "200", "set", "2"});
    os::WaitAnyResult r{};
    // Far below the time-out: the set woke the wait, not its end.
    const auto took = Timed([&] { r = os::WaitAny(list, 120s); });
    EXPECT_EQ(r.result, os::WaitResult::Signalled);
    EXPECT_EQ(r.index, 2u);
    EXPECT_LT(took, kReport);
    EXPECT_EQ(kids.Wait(setter, kReport), 0);

    // And the other way round, with a waiter killed in its wait before: a
    // dead waiter must not stop later wakes.
    const pid_t doomed = kids.Spawn("os_child", {"event", "__WriteToFlash", "say", "waiting", "waitany", "-1"});
    ASSERT_TRUE(kids.WaitFor(doomed, "waiting", kReport));
    ASSERT_TRUE(kids.WaitUntilBlocked(doomed, kReport));
    kids.Kill(doomed);
    const pid_t waiter = kids.Spawn("os_child", {"event", "__ShowMessageLine", "event", "__WriteToFlash", "say",
                                                 "waiting", "waitany", "-1", "wait", "1", "-1"});
    ASSERT_TRUE(kids.WaitFor(waiter, "waiting", kReport));
    ASSERT_TRUE(kids.WaitUntilBlocked(waiter, kReport));
    // __WriteToFlash is index 1 both here and in the waiter. It stays set after the waitany, so
    // the waiter's following "wait 1" returns without a second set.
    events[1].Set();
    EXPECT_EQ(kids.ReadReport(waiter, kReport), "waitany 1");
    EXPECT_EQ(kids.ReadReport(waiter, kReport), "wait Signalled");
}

// More waiters on one event than it keeps entries for, among them killed
// ones that left theirs behind: one set still wakes every living waiter, and
// a set of an event nobody waits on wakes none of them.
TEST(Event, ASetWakesEveryWaiterOfItsEventAndNoOther)
{
    Children kids;
    auto events = OpenEvents({"__ZoomedInOut", "__MarkerDataModified"});
    std::vector<pid_t> doomed, waiters;
    // All five are started before the first is killed, so that their waits on the event overlap.
    for (int i = 0; i < 5; ++i) {
        doomed.push_back(kids.Spawn("os_child", {"event", "__ZoomedInOut", "say", "waiting", "waitany", "-1"}));
        ASSERT_TRUE(kids.WaitFor(doomed.back(), "waiting", kReport));
    }
    for (pid_t d : doomed) {
        ASSERT_TRUE(kids.WaitUntilBlocked(d, kReport));
        kids.Kill(d);
    }
    for (int i = 0; i < 10; ++i) {
        waiters.push_back(kids.Spawn("os_child", {"event", "__ZoomedInOut", "say", "waiting", "waitany", "-1"}));
        ASSERT_TRUE(kids.WaitFor(waiters.back(), "waiting", kReport));
    }
    // In their waits (those beyond the event's entries look every millisecond).
    std::this_thread::sleep_for(300ms);
    // No child has opened this event. Each of the ten then gets 300ms in which a report would show
    // a false wake.
    events[1].Set();
    for (pid_t w : waiters)
        EXPECT_EQ(kids.ReadReport(w, 300ms), std::nullopt) << "woken by another event";
    events[0].Set();
    // Each child opened just one event, so its index is 0.
    for (pid_t w : waiters)
        EXPECT_EQ(kids.ReadReport(w, kReport), "waitany 0");
}

TEST(Event, AnotherProcessesEventCanBeOpenedBeforeItExists)
{
    Children kids;
    // The name a subscriber would give its own event, taken before it runs.
    char name[64];
    // The number is padded to eight hex digits, which gives "_StartPrintEv0000beef".
    std::snprintf(name, sizeof name, "%s%08lx", "_StartPrintEv", 0xbeefUL);
    auto early = os::Event::OpenOrCreate(name);
    ASSERT_TRUE(early);
    early->Set();
    const pid_t owner = kids.Spawn("os_child", {"event", name, "isset", "0", "reset", "0", "say", "taken", "wait", "0", "-1"});
    // The child opens the event after it was set and still finds it set: opening an existing name
    // does not clear it.
    EXPECT_EQ(kids.ReadReport(owner, kReport), "isset 1");
    ASSERT_TRUE(kids.WaitFor(owner, "taken", kReport));
    EXPECT_FALSE(early->IsSet());
    // The child has to be blocked again before the second set, so that this set is the one that
    // wakes it.
    ASSERT_TRUE(kids.WaitUntilBlocked(owner, kReport));
    early->Set();
    EXPECT_EQ(kids.ReadReport(owner, kReport), "wait Signalled");
}
