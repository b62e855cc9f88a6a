/*
 * Passes memory mappings from the test process to spawned os_child processes by a 32-bit token,
 * and checks who keeps a mapping alive after its creator lets go. A mapping counts as gone once
 * Open of its token fails, so that probe closes every test. Where a child has to open the mapping,
 * the token travels through shared memory and an event tells the child to read it, while the
 * child's reports keep both sides in step.
 */
#include "os_test_util.h"
#include "platform/os/event.h"
#include "platform/os/page_file_mapping.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace ostest;
using testsupport::Children;

// The print file list: the user interface hands its list to the print process
// as a 32-bit value in "_MessageObj_" and may drop its own side at once.
TEST(PageFileMapping, TravelsAsATokenAndTheLastHolderFreesIt)
{
    Children kids;
    auto message = os::SharedMemory::OpenOrCreate("_MessageObj_", 220);
    ASSERT_TRUE(message);
    // The child runs these commands in order. "wait 0 -1" waits without limit on the first event
    // it opened, and "pfmat 130" must name the offset that the test pokes below. "close" comes
    // before the "closed" report so that the test can probe right after it, and "hold" keeps the
    // process alive, so the mapping ends by the close and not by an exit.
    const pid_t printer = kids.Spawn("os_child", {"shm", "_MessageObj_", "220", "event", "_StartPrintEv", "say", "ready",
                                                  "wait", "0", "-1", "pfmat", "130", "close", "say", "closed", "hold"});
    ASSERT_TRUE(kids.WaitFor(printer, "ready", kReport));

    auto list = os::PageFileMapping::Create(2 * 260 + 262);
    ASSERT_TRUE(list) << os::LastError();
    std::strcpy(static_cast<char*>(list->Data()), "C:\\QM6203\\TRACES\\");
    const uint32_t token = list->HandOver(printer);
    ASSERT_NE(token, 0u);
    // Must come before the event is set: the child reads the token as soon as its wait ends.
    Poke(message->Data(), 130, token);
    list.reset();  // the sender's side goes first

    auto start = os::Event::OpenOrCreate("_StartPrintEv");
    start->Set();
    EXPECT_EQ(kids.ReadReport(printer, kReport), "wait Signalled");
    EXPECT_EQ(kids.ReadReport(printer, kReport), "pfm C:\\QM6203\\TRACES\\");
    ASSERT_TRUE(kids.WaitFor(printer, "closed", kReport));
    EXPECT_FALSE(os::PageFileMapping::Open(token));  // the receiver was the last holder
}

TEST(PageFileMapping, NoHandOverToAProcessThatIsGone)
{
    Children kids;
    const pid_t gone = kids.Spawn("os_child", {"exit", "0"});
    // The exit is awaited first, so that the id names an ended process when the handover is tried.
    ASSERT_EQ(kids.Wait(gone, kReport), 0);
    auto list = os::PageFileMapping::Create(100);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->HandOver(gone), 0u);
    // The refused handover leaves the sender's own hold intact, so its token still opens the
    // mapping.
    const uint32_t token = list->Token();
    {
        auto reader = os::PageFileMapping::Open(token);  // a second holder of our own
        ASSERT_TRUE(reader);
        list.reset();
        EXPECT_EQ(reader->Size(), 100u);
    }
    EXPECT_FALSE(os::PageFileMapping::Open(token));
    // Zero is also what a failed HandOver returns, so it must not open anything.
    EXPECT_FALSE(os::PageFileMapping::Open(0));
}

TEST(PageFileMapping, AReceiverThatStillRunsKeepsItUntilItOpensIt)
{
    Children kids;
    const pid_t later = kids.Spawn("os_child", {"say", "ready", "hold"});
    ASSERT_TRUE(kids.WaitFor(later, "ready", kReport));
    auto list = os::PageFileMapping::Create(64);
    ASSERT_TRUE(list);
    std::strcpy(static_cast<char*>(list->Data()), "X.SOR");
    const uint32_t token = list->HandOver(later);
    list.reset();
    // The sender has let go and the child has no command that opens the token, so success here
    // shows that the handover alone keeps the mapping.
    auto peek = os::PageFileMapping::Open(token);  // still there for the receiver
    ASSERT_TRUE(peek);
    EXPECT_STREQ(static_cast<const char*>(peek->Data()), "X.SOR");
    // Killed before the reset, for while the child runs, its unclaimed handover would still keep
    // the mapping.
    kids.Kill(later);
    peek.reset();  // the receiver died unopened: this was the last holder
    EXPECT_FALSE(os::PageFileMapping::Open(token));
}

TEST(PageFileMapping, OneWhoseLastHolderWasKilledIsFreedByTheNextCreate)
{
    Children kids;
    auto message = os::SharedMemory::OpenOrCreate("_MessageObj_", 220);
    auto go = os::Event::OpenOrCreate("go");
    ASSERT_TRUE(message && go);
    const pid_t holder = kids.Spawn("os_child", {"shm", "_MessageObj_", "220", "event", "go", "say", "ready", "wait", "0",
                                                 "-1", "pfmat", "130", "say", "opened", "hold"});
    ASSERT_TRUE(kids.WaitFor(holder, "ready", kReport));
    auto list = os::PageFileMapping::Create(64);
    ASSERT_TRUE(list);
    std::strcpy(static_cast<char*>(list->Data()), "Y.SOR");
    const uint32_t token = list->HandOver(holder);
    Poke(message->Data(), 130, token);
    go->Set();
    ASSERT_TRUE(kids.WaitFor(holder, "opened", kReport));
    list.reset();      // the holder keeps it
    kids.Kill(holder);  // and dies without letting go
    // A killed process runs no clean-up of its own; this Create is what has to free the mapping it
    // held.
    EXPECT_TRUE(os::PageFileMapping::Create(16));
    EXPECT_FALSE(os::PageFileMapping::Open(token));
}
