/*
 * Checks that named objects belong to one instance and that each name stands for its own object.
 * The first test gives shared memory, an event and a mutex a state that can be recognised,
 * switches to another instance for a while, and has a child process report what it finds under the
 * same names. The second opens events under awkward names, sets them one at a time to look for
 * mix-ups, and then lists the instance's folder.
 */
#include "os_test_util.h"
#include "platform/os/event.h"
#include "platform/os/instance.h"
#include "platform/os/mutex.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"
#include "tests/support/scoped_instance.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <set>

using namespace ostest;
using testsupport::Children;

TEST(Namespace, TwoInstancesNeverMeet)
{
    Children kids;
    auto shm = os::SharedMemory::OpenOrCreate("mapobj0", 64);
    auto ev = os::Event::OpenOrCreate("__MarkerDataModified");
    auto mx = os::Mutex::OpenOrCreate("__MarkerMutex");
    ASSERT_TRUE(shm && ev && mx);
    // Each object gets a state that a new one would not have: a 9, a set event, a held lock.
    Poke(shm->Data(), 0, 9);
    ev->Set();
    ASSERT_EQ(mx->Lock(0ms), os::LockResult::Acquired);
    {
        testsupport::ScopedInstance other;
        EXPECT_EQ(os::InstanceName(), other.Name());
        // Started while the other instance is current. Had it met our objects it would report
        // created=0, 9, 1 and a time-out instead.
        const pid_t p = kids.Spawn("os_child", {"shm", "mapobj0", "64", "peek", "0", "event", "__MarkerDataModified",
                                                "isset", "0", "mutex", "__MarkerMutex", "lock", "0"});
        EXPECT_EQ(kids.ReadReport(p, kReport), "shm created=1");
        EXPECT_EQ(kids.ReadReport(p, kReport), "peek 0");
        EXPECT_EQ(kids.ReadReport(p, kReport), "isset 0");
        EXPECT_EQ(kids.ReadReport(p, kReport), "mutex created=1");
        EXPECT_EQ(kids.ReadReport(p, kReport), "lock Acquired");
        EXPECT_EQ(kids.Wait(p, kReport), 0);
        auto here = os::SharedMemory::OpenOrCreate("mapobj0", 64);
        ASSERT_TRUE(here);
        // The child made this name in the same instance and has ended, so being created anew also
        // shows that the memory went with its last user.
        EXPECT_TRUE(here->Created());
    }
    // Our own objects are untouched, and a child of ours meets them.
    const pid_t p = kids.Spawn("os_child", {"shm", "mapobj0", "64", "peek", "0", "event", "__MarkerDataModified", "isset", "0"});
    EXPECT_EQ(kids.ReadReport(p, kReport), "shm created=0");
    EXPECT_EQ(kids.ReadReport(p, kReport), "peek 9");
    EXPECT_EQ(kids.ReadReport(p, kReport), "isset 1");
    EXPECT_TRUE(mx->Unlock());
}

// Names are the system's own, with any characters: each is its own object,
// and every file stays inside the instance's folder.
TEST(Namespace, AnyNameIsItsOwnObjectInsideTheInstanceFolder)
{
    // Pairs that a careless mapping to file names would merge: a slash and its escaped form, names
    // that differ in case only, and the two dot names that every folder already has.
    const std::vector<std::string> names = {"a/b", "a%2Fb", "../../escape", "_MeasStartEv0000beef", "_MeasStartEv0000BEEF",
                                            "A", "a", "with blank", "..", "."};
    // Holds all the events open at once, so that a shared object would show up as not created.
    std::vector<os::Event> events;
    for (const auto& n : names) {
        auto e = os::Event::OpenOrCreate(n);
        ASSERT_TRUE(e) << n << ": " << os::LastError();
        EXPECT_TRUE(e->Created()) << n;
        events.push_back(std::move(*e));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        events[i].Set();
        for (std::size_t j = 0; j < names.size(); ++j)
            EXPECT_EQ(events[j].IsSet(), i == j) << names[i] << " / " << names[j];
        // Cleared again, so that the next round starts with no event set.
        events[i].Reset();
    }
    auto folder = os::InstanceFolder();
    ASSERT_TRUE(folder);
    DIR* dir = opendir(folder->c_str());
    ASSERT_TRUE(dir);
    std::set<std::string> files;
    while (dirent* ent = readdir(dir))
        files.insert(ent->d_name);
    closedir(dir);
    // The slash in "a/b" is stored as %2F, and each dot of ".." as %2E, which keeps both names
    // inside the folder.
    EXPECT_EQ(files.count("evt.a%2Fb"), 1u);
    EXPECT_EQ(files.count("evt.%2E%2E"), 1u);
    for (const auto& f : files)
        EXPECT_EQ(f.find('/'), std::string::npos);
}
