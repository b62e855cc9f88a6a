/*
 * Checks the named mutex between processes and threads: who gets it, how long a wait lasts, and
 * what happens when the owner dies. Child processes run a small script of commands and report each
 * result as a line of text, which the tests read in order. Reports such as "held" fix the order of
 * events, so that a test acts only once the other process really has the lock. Names must match
 * between the test and the child, as the name is what leads both to the same mutex.
 */
#include "os_test_util.h"
#include "platform/os/mutex.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ostest;
using testsupport::Children;

namespace {

// The data-model pattern: change the record only while the lock is held.
bool SetUnderLock(os::Mutex& m, os::SharedMemory& shm, uint32_t value, std::chrono::milliseconds timeout)
{
    // The guard must stay in scope until after the Poke, so that the record changes under the
    // lock. On a time-out the record is not touched.
    os::LockGuard guard(m, timeout);
    if (!guard.Held())
        return false;
    Poke(shm.Data(), 0, value);
    return true;
}

// One look at the mutex from a fresh process: what a zero time-out gives it.
std::optional<std::string> TryFromAnotherProcess(Children& kids, const char* name)
{
    const pid_t p = kids.Spawn("os_child", {"mutex", name, "lock", "0"});
    // The first report tells whether the mutex was created and is dropped; the second is the
    // result of the lock.
    kids.ReadReport(p, kReport);
    auto r = kids.ReadReport(p, kReport);
    kids.Wait(p, kReport);
    return r;
}

}  // namespace

TEST(Mutex, AKilledHoldersMutexGoesToTheNextWaiterAsAbandoned)
{
    Children kids;
    const pid_t holder = kids.Spawn("os_child", {"mutex", "__MeasParamsMutex", "lock", "-1", "say", "held", "hold"});
    EXPECT_EQ(kids.ReadReport(holder, kReport), "mutex created=1");
    EXPECT_EQ(kids.ReadReport(holder, kReport), "lock Acquired");
    ASSERT_TRUE(kids.WaitFor(holder, "held", kReport));

    const pid_t waiter = kids.Spawn("os_child", {"mutex", "__MeasParamsMutex", "say", "waiting", "lock", "20000", "unlock"});
    // Not created here: the waiter has met the holder's mutex and not one of its own.
    EXPECT_EQ(kids.ReadReport(waiter, kReport), "mutex created=0");
    ASSERT_TRUE(kids.WaitFor(waiter, "waiting", kReport));
    ASSERT_TRUE(kids.WaitUntilBlocked(waiter, kReport));  // asleep in the lock when its holder dies
    kids.Kill(holder);
    // Abandoned still means that the waiter owns the lock, as its successful unlock shows.
    EXPECT_EQ(kids.ReadReport(waiter, kReport), "lock Abandoned");
    EXPECT_EQ(kids.ReadReport(waiter, kReport), "unlock 1");
    EXPECT_EQ(kids.Wait(waiter, kReport), 0);

    // Made consistent: the next one simply acquires it.
    auto m = os::Mutex::OpenOrCreate("__MeasParamsMutex");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Lock(5000ms), os::LockResult::Acquired);
    EXPECT_TRUE(m->Unlock());
}

TEST(Mutex, ALockHeldElsewhereTimesOutAfterItsTimeOutAndChangesNothing)
{
    Children kids;
    auto shm = os::SharedMemory::OpenOrCreate("record", 64);
    auto m = os::Mutex::OpenOrCreate("__MarkerMutex");
    ASSERT_TRUE(shm && m);
    Poke(shm->Data(), 0, 5);
    const pid_t holder = kids.Spawn("os_child", {"mutex", "__MarkerMutex", "lock", "-1", "say", "held", "hold"});
    ASSERT_TRUE(kids.WaitFor(holder, "held", kReport));

    for (auto timeout : {0ms, 300ms, 1000ms}) {
        SCOPED_TRACE(timeout.count());
        // Starts as true, so that false must come from the call.
        bool changed = true;
        const auto took = Timed([&] { changed = SetUnderLock(*m, *shm, 6, timeout); });
        EXPECT_FALSE(changed);
        // The wait may not end early, and may run over by less than kLate.
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + kLate);
        EXPECT_EQ(Peek(shm->Data(), 0), 5u);
    }
    os::LockGuard guard(*m, 0ms);
    EXPECT_EQ(guard.Result(), os::LockResult::TimedOut);
    EXPECT_FALSE(guard.Held());

    kids.Kill(holder);
    // The holder died with the lock, so it arrives as abandoned; that the record changes shows
    // that Held() accepts this.
    EXPECT_TRUE(SetUnderLock(*m, *shm, 6, 5000ms));
    EXPECT_EQ(Peek(shm->Data(), 0), 6u);
}

TEST(Mutex, RecursiveForTheOwningThreadOnly)
{
    Children kids;
    auto m = os::Mutex::OpenOrCreate("__EventtableMutex");
    auto other = os::Mutex::OpenOrCreate("__EventtableMutex");  // a second handle, same object
    ASSERT_TRUE(m && other);
    EXPECT_TRUE(m->Created());
    EXPECT_FALSE(other->Created());
    // Three locks through two handles count on one object, so it takes three unlocks to free it.
    EXPECT_EQ(m->Lock(0ms), os::LockResult::Acquired);
    EXPECT_EQ(m->Lock(1000ms), os::LockResult::Acquired);
    EXPECT_EQ(other->Lock(0ms), os::LockResult::Acquired);

    // Another thread of ours neither gets it nor may release it.
    std::thread([&] {
        // Even with a handle of its own the thread is refused: ownership goes by thread, not by
        // handle.
        auto mine = os::Mutex::OpenOrCreate("__EventtableMutex");
        EXPECT_EQ(mine->Lock(50ms), os::LockResult::TimedOut);
        EXPECT_FALSE(mine->Unlock());
    }).join();

    EXPECT_TRUE(other->Unlock());
    EXPECT_TRUE(m->Unlock());
    EXPECT_EQ(TryFromAnotherProcess(kids, "__EventtableMutex"), "lock TimedOut");  // one lock left
    EXPECT_TRUE(m->Unlock());
    EXPECT_FALSE(m->Unlock());  // not ours any more
    EXPECT_EQ(TryFromAnotherProcess(kids, "__EventtableMutex"), "lock Acquired");
}

TEST(Mutex, AThreadThatEndsHoldingItAbandonsIt)
{
    auto m = os::Mutex::OpenOrCreate("__HwDataMutex");
    ASSERT_TRUE(m);
    // The join makes sure that the owner has ended, without an unlock, before the next lock is
    // tried.
    std::thread([&] { EXPECT_EQ(m->Lock(0ms), os::LockResult::Acquired); }).join();
    EXPECT_EQ(m->Lock(1000ms), os::LockResult::Abandoned);
    EXPECT_TRUE(m->Unlock());
    // The abandoned state is reported once; after a proper unlock the mutex is ordinary again.
    EXPECT_EQ(m->Lock(0ms), os::LockResult::Acquired);
    EXPECT_TRUE(m->Unlock());
}

TEST(Mutex, EmptyHandlesFail)
{
    EXPECT_FALSE(os::Mutex::OpenOrCreate(""));
    // A guard without a mutex reports Failed, not TimedOut, so a caller can tell a missing mutex
    // from a busy one.
    os::LockGuard none(nullptr, 1000ms);
    EXPECT_EQ(none.Result(), os::LockResult::Failed);
    EXPECT_FALSE(none.Held());
}
