/*
 * Checks that a named shared memory object is common to whoever opens it under its name, lives
 * until its last holder is gone, and works with or without a backing file. The tests across
 * processes start os_child with a list of commands and read its reports back in the same order, so
 * a report left unread would upset the next expectation. Several tests reuse the name mapobj0 and
 * expect to be its creator, so no holder of it may be left when they begin.
 */
#include "os_test_util.h"
#include "platform/os/event.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostest;
using testsupport::Children;

TEST(SharedMemory, TwoProcessesSeeEachOthersWrites)
{
    Children kids;
    auto shm = os::SharedMemory::OpenOrCreate("mapobj0", 4096);
    ASSERT_TRUE(shm) << os::LastError();
    EXPECT_TRUE(shm->Created());
    Poke(shm->Data(), 8, 111);
    const pid_t child = kids.Spawn("os_child", {"shm", "mapobj0", "4096", "peek", "8", "poke", "16", "222", "say", "done", "hold"});
    EXPECT_EQ(kids.ReadReport(child, kReport), "shm created=0");
    EXPECT_EQ(kids.ReadReport(child, kReport), "peek 111");
    // Without this wait the parent could look at offset 16 before the child has poked 222 there.
    ASSERT_TRUE(kids.WaitFor(child, "done", kReport));
    EXPECT_EQ(Peek(shm->Data(), 16), 222u);
}

// The Win32 lifetime: the object lives while anyone holds it, whoever created
// it, and starts afresh once every holder has gone, killed ones included.
TEST(SharedMemory, CreatedOnceAndAgainAfterEveryHolderIsGone)
{
    struct Case {
        // Serves as the object's name, the stem of the backing file and the suffix of the quit
        // event, which keeps the two cases apart.
        const char* name;
        bool fileBacked;
        const char* afterRestart;  // first word once everybody had gone
    };
    const Case cases[] = {
        {"anonymous", false, "peek 0"},   // zeroed when created anew
        {"filebacked", true, "peek 77"},  // the file keeps the data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Children kids;
        std::vector<std::string> open = {"shm", c.name, "64"};
        if (c.fileBacked)
            open.push_back(std::string("file=") + c.name + ".bin");
        // Copies the common arguments and adds more to them, so `open` stays the same for each
        // child; in the second case with({}) gives shm, filebacked, 64, file=filebacked.bin.
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = open;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        auto quit = os::Event::OpenOrCreate(std::string("quit-") + c.name);
        ASSERT_TRUE(quit);

        const pid_t a = kids.Spawn("os_child", with({"poke", "0", "77", "say", "held", "hold"}));
        EXPECT_EQ(kids.ReadReport(a, kReport), "shm created=1");
        ASSERT_TRUE(kids.WaitFor(a, "held", kReport));
        const pid_t b = kids.Spawn("os_child", with({"peek", "0", "event", std::string("quit-") + c.name, "wait", "0", "-1"}));
        EXPECT_EQ(kids.ReadReport(b, kReport), "shm created=0");
        EXPECT_EQ(kids.ReadReport(b, kReport), "peek 77");

        kids.Kill(a);  // SIGKILL: B still holds it
        // Started with no further commands, this child only joins, reports and exits; created=0
        // shows that the object outlived the process that made it.
        const pid_t c2 = kids.Spawn("os_child", with({}));
        EXPECT_EQ(kids.ReadReport(c2, kReport), "shm created=0");
        EXPECT_EQ(kids.Wait(c2, kReport), 0);

        quit->Set();  // B ends normally: nobody holds it now
        // B is the last holder, since the test itself never opens the memory; D may start only
        // after B's exit, or it might join instead of creating.
        EXPECT_EQ(kids.Wait(b, kReport), 0);
        const pid_t d = kids.Spawn("os_child", with({"peek", "0"}));
        EXPECT_EQ(kids.ReadReport(d, kReport), "shm created=1");
        EXPECT_EQ(kids.ReadReport(d, kReport), c.afterRestart);
        EXPECT_EQ(kids.Wait(d, kReport), 0);
    }
}

TEST(SharedMemory, HandlesOfOneProcessHoldItToo)
{
    auto first = os::SharedMemory::OpenOrCreate("_MessageObj_", 220);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Created());
    Poke(first->Data(), 134, 42);
    auto second = os::SharedMemory::OpenOrCreate("_MessageObj_", 220);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->Created());
    EXPECT_EQ(Peek(second->Data(), 134), 42u);
    EXPECT_EQ(second->Size(), 220u);
    first.reset();
    EXPECT_EQ(Peek(second->Data(), 134), 42u);
    // A joiner must not get a view shorter than it asked for.
    EXPECT_FALSE(os::SharedMemory::OpenOrCreate("_MessageObj_", 221));
    // With the last handle gone the old size of 220 no longer binds, so 221 succeeds and offset
    // 134 reads 0 instead of 42.
    second.reset();
    auto third = os::SharedMemory::OpenOrCreate("_MessageObj_", 221);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->Created());
    EXPECT_EQ(Peek(third->Data(), 134), 0u);
}

TEST(SharedMemory, AShortBackingFileGrowsWithZerosAndKeepsItsBytes)
{
    {
        std::ofstream f("otdrfile.bin", std::ios::binary);
        f << "abcdefghij";
    }
    auto shm = os::SharedMemory::OpenOrCreate("mapobj0", 264144, "otdrfile.bin");
    ASSERT_TRUE(shm) << os::LastError();
    // The object is new although its file is not: the two flags are independent.
    EXPECT_TRUE(shm->Created());
    EXPECT_FALSE(shm->BackingFileCreated());
    const char* data = shm->As<const char>();
    EXPECT_EQ(std::string(data, 10), "abcdefghij");
    EXPECT_EQ(data[10], 0);
    EXPECT_EQ(data[264143], 0);
    struct stat st {};
    ASSERT_EQ(stat("otdrfile.bin", &st), 0);
    EXPECT_EQ(st.st_size, 264144);

    // Writes reach the file; a joiner with another path still gets this file.
    std::memcpy(shm->As<char>() + 264140, "WXYZ", 4);
    EXPECT_TRUE(shm->Flush(264140, 4));
    EXPECT_TRUE(shm->Flush());
    auto joiner = os::SharedMemory::OpenOrCreate("mapobj0", 264144, "elsewhere.bin");
    ASSERT_TRUE(joiner);
    EXPECT_EQ(std::string(joiner->As<const char>() + 264140, 4), "WXYZ");
    EXPECT_NE(access("elsewhere.bin", F_OK), 0);
    std::ifstream f("otdrfile.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(264140), "WXYZ");
}

// The holders keep the file they mapped; a joiner must not go off with a new
// one of the same name and lose sight of their data.
TEST(SharedMemory, AJoinerRefusesABackingFileRemovedOrReplacedWhileItIsHeld)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        auto holder = os::SharedMemory::OpenOrCreate("mapobj0", 64, "held.bin");
        ASSERT_TRUE(holder) << os::LastError();
        Poke(holder->Data(), 0, 77);
        // Only the name goes; the holder's mapping keeps the old file's data, which is why offset
        // 0 still reads 77 below.
        ASSERT_EQ(unlink("held.bin"), 0);
        if (replaced)
            std::ofstream("held.bin", std::ios::binary) << std::string(64, '\0');
        // The replacement has the requested 64 bytes, so its size can't be what gets it refused.
        EXPECT_FALSE(os::SharedMemory::OpenOrCreate("mapobj0", 64, "held.bin"));
        EXPECT_EQ(access("held.bin", F_OK) == 0, replaced);  // nothing made in its place
        EXPECT_EQ(Peek(holder->Data(), 0), 77u);

        // Once nobody holds it, the file at the path is the object's again.
        holder.reset();
        auto fresh = os::SharedMemory::OpenOrCreate("mapobj0", 64, "held.bin");
        ASSERT_TRUE(fresh) << os::LastError();
        EXPECT_TRUE(fresh->Created());
        // After a removal the path is empty and the file is made anew (true); after a replacement
        // the 64-byte file is found there (false).
        EXPECT_EQ(fresh->BackingFileCreated(), !replaced);
        fresh.reset();
        unlink("held.bin");
    }
}

TEST(SharedMemory, AMissingBackingFileIsMadeAndReported)
{
    auto shm = os::SharedMemory::OpenOrCreate("mapobj0", 1000, "new.bin");
    ASSERT_TRUE(shm) << os::LastError();
    EXPECT_TRUE(shm->BackingFileCreated());
    EXPECT_EQ(Peek(shm->Data(), 996), 0u);
    shm.reset();
    auto again = os::SharedMemory::OpenOrCreate("mapobj0", 1000, "new.bin");
    ASSERT_TRUE(again);
    // The first handle's reset ended the object but left new.bin on disk, so this opening creates
    // the one and finds the other.
    EXPECT_TRUE(again->Created());
    EXPECT_FALSE(again->BackingFileCreated());
}

TEST(SharedMemory, RefusesWhatItCannotBe)
{
    // Each refusal comes back as an empty result: no name, no size, a folder that does not exist,
    // a name of 300 characters.
    EXPECT_FALSE(os::SharedMemory::OpenOrCreate("", 16));
    EXPECT_FALSE(os::SharedMemory::OpenOrCreate("zero", 0));
    EXPECT_FALSE(os::SharedMemory::OpenOrCreate("nofolder", 16, "no/such/folder/file.bin"));
    EXPECT_FALSE(os::SharedMemory::OpenOrCreate(std::string(300, 'x'), 16));
}
