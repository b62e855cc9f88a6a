// The shared record, the subscription registry, events and record locks
// between real processes. Each case is an instrument of its own (a fresh
// instance and data folder), which the test process never joins: it reads
// the record through its file and opens the children's events by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <atomic>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <iterator>
#include <memory>
#include <string>

#include "base_test_util.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/defaults.h"
#include "dravisk/model/structs.h"
#include "platform/os/instance.h"
#include "tests/dravisk/base/race.h"
#include "tests/support/children.h"
#include "tests/support/scoped_instance.h"

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace basetest;
using testsupport::Children;

namespace {

constexpr const char* kChild = "base_child";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

// The children of a case share an instrument that no other case's processes,
// nor this test process, map.
class OwnInstrument : public testing::Test {
    testsupport::ScopedInstance instance_;
};
class SharedRecord : public OwnInstrument {};
class Registry : public OwnInstrument {};
class Presence : public OwnInstrument {};
class Events : public OwnInstrument {};
class RecordLocks : public OwnInstrument {};
class MacroLines : public OwnInstrument {};

}  // namespace

TEST_F(SharedRecord, AFreshFileHoldsTheDefaultsAndLaterRunsKeepWhatWasWritten)
{
    Children kids;
    const pid_t first = kids.Spawn(kChild, {"attach", "exit", "0"});
    ASSERT_EQ(kids.Wait(first, kReport), 0);
    const auto bytes = RecordFile();
    ASSERT_EQ(bytes.size(), sizeof(SharedMemory_st));
    auto expected = std::make_unique<SharedMemory_st>();
    std::memset(static_cast<void*>(expected.get()), 0, sizeof *expected);
    WriteSharedMemoryDefaults(*expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected.get(), bytes.size()), 0);

    // One process writes, another that runs at the same time reads it and
    // answers; the first sees the answer.
    const std::string sample = std::to_string(SampleOffset(2, 5));
    const std::string answer = std::to_string(SampleOffset(3, 0));
    const std::string paperSize = "262850";  // printer settings, default 9
    Gates gates;
    const pid_t writer = kids.Spawn(kChild, {"attach", "poke16", sample.c_str(), "1234", "poke16", paperSize.c_str(), "3",
                                             "say", "written", "gate", "answered", "peek16", answer.c_str(), "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(writer, "written", kReport));
    const pid_t reader = kids.Spawn(kChild, {"attach", "peek16", sample.c_str(), "poke16", answer.c_str(), "4321", "exit", "0"});
    EXPECT_EQ(kids.ReadReport(reader, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(reader, kReport), "peek16 1234");
    EXPECT_EQ(kids.Wait(reader, kReport), 0);
    gates.Open("answered");
    EXPECT_EQ(kids.ReadReport(writer, kReport), "peek16 4321");
    EXPECT_EQ(kids.Wait(writer, kReport), 0);

    // Everybody has gone; the next run finds it all, and no default was
    // written over the existing file.
    const pid_t later = kids.Spawn(kChild, {"attach", "peek16", sample.c_str(), "peek16", answer.c_str(), "peek16",
                                            paperSize.c_str(), "exit", "0"});
    EXPECT_EQ(kids.ReadReport(later, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(later, kReport), "peek16 1234");
    EXPECT_EQ(kids.ReadReport(later, kReport), "peek16 4321");
    EXPECT_EQ(kids.ReadReport(later, kReport), "peek16 3");
    EXPECT_EQ(kids.Wait(later, kReport), 0);
    const auto after = RecordFile();
    EXPECT_EQ(U16At(after, SampleOffset(2, 5)), 1234);
    EXPECT_EQ(U16At(after, 262850), 3);
}

// Without its record, message object or a lock of the record a process
// cannot take part: it says what failed and where, and ends at once (1 for
// the record and its locks, 0 for the message object).
TEST_F(SharedRecord, AProcessThatCannotMapItsObjectsSaysWhyAndEnds)
{
    // A data folder whose path the record's description cannot hold.
    const std::string top = std::filesystem::current_path().string();
    std::string deep = top;
    while (deep.size() < 4010)
        deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string longInstance(300, 'i');
    auto message = os::detail::ObjectPath("shm", "_MessageObj_");
    ASSERT_TRUE(message);

    struct Case {
        const char* what;
        std::function<void()> arrange, undo;
        int exitCode;
        std::vector<std::string> said;   // in the child's standard error
        bool recordMapped = false;       // the failure came after the record
    };
    const Case cases[] = {
        {"the data folder's path is too long",
         [&] { ASSERT_EQ(chdir(deep.c_str()), 0); }, [&] { ASSERT_EQ(chdir(top.c_str()), 0); }, 1,
         {"File mapping failed!", "mapobj0", "otdrfile.bin", "is too long"}},
        {"the instance name is too long",
         [&] { setenv("OTDR_INSTANCE", longInstance.c_str(), 1); }, [] {}, 1,
         {"File mapping failed!", "mapobj0", "instance name", "iiiiiiii", "too long"}},
        {"the message object's file is a folder",
         [&] { ASSERT_EQ(mkdir(message->c_str(), 0700), 0); }, [&] { ASSERT_EQ(rmdir(message->c_str()), 0); }, 0,
         {"_MessageObj_", message->c_str()}},
        // A full disk: the blocks of the record's file cannot be had.
        {"no room for the record's file", [] { setenv("OTDR_FAULT_NO_SPACE", "otdrfile.bin", 1); },
         [] { unsetenv("OTDR_FAULT_NO_SPACE"); }, 1,
         {"File mapping failed!", "mapobj0", "cannot size", "otdrfile.bin: No space left on device"}},
        {"no room for the message object",
         [&] { setenv("OTDR_FAULT_NO_SPACE", message->substr(message->rfind('/') + 1).c_str(), 1); },
         [] { unsetenv("OTDR_FAULT_NO_SPACE"); }, 0, {"_MessageObj_", "No space left on device"}},
        // Every call that takes it would fail (or run without it) for good.
        {"no room for a lock of the record", [] { setenv("OTDR_FAULT_NO_SPACE", "mtx.__MarkerMutex", 1); },
         [] { unsetenv("OTDR_FAULT_NO_SPACE"); }, 1,
         {"lock __MarkerMutex cannot be opened", "mtx.__MarkerMutex: No space left on device"}, true},
    };
    const std::string instance = std::getenv("OTDR_INSTANCE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Children kids;
        std::filesystem::remove(kids.LogFile());
        std::filesystem::remove("otdrfile.bin");
        c.arrange();
        const pid_t p = kids.Spawn(kChild, {"attach", "exit", "7"});
        setenv("OTDR_INSTANCE", instance.c_str(), 1);
        EXPECT_EQ(kids.ReadReport(p, kReport), std::nullopt);
        EXPECT_EQ(kids.Wait(p, kReport), c.exitCode);
        c.undo();
        const std::string log = ReadText(kids.LogFile());
        for (const std::string& text : c.said)
            EXPECT_NE(log.find(text), std::string::npos) << text << " not in: " << log;
        // Without its record, nothing that could pass for one at the next start.
        if (c.exitCode == 1 && !c.recordMapped) {
            EXPECT_FALSE(std::filesystem::exists("otdrfile.bin"));
        }
    }
}

// A data folder on a file system without room for the record (a tmpfs of
// 64 KiB; only where this test may mount one): the process says so and ends
// with 1, not with a signal at its first write, and leaves no file there.
TEST_F(SharedRecord, ADataFolderWithoutRoomForTheRecordEndsTheProcessWithAWord)
{
    const std::string top = std::filesystem::current_path().string();
    const std::string folder = top + "/small";
    std::filesystem::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount {
        const std::string& at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Children kids;
    const pid_t p = kids.Spawn(kChild, {"attach", "exit", "7"});
    const auto exitCode = kids.Wait(p, kReport);
    ASSERT_EQ(chdir(top.c_str()), 0);
    EXPECT_EQ(exitCode, 1);
    const std::string log = ReadText(kids.LogFile());
    EXPECT_NE(log.find("otdrfile.bin: No space left on device"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(folder + "/otdrfile.bin"));
}

// The record's blocks refused by the file system itself, not by the test's
// injection: the process may not grow a file beyond 128 KiB, so the kernel
// refuses the reservation as a full disk does (this runs on every machine).
// The process says why and ends with 1; a record file it made goes again,
// and a damaged one it found is kept aside with every byte.
TEST_F(SharedRecord, ARecordFileThatCannotGrowEndsTheProcessAndLosesNothing)
{
    const std::vector<uint8_t> damaged(1000, 0x5A);
    struct Case {
        const char* what;
        bool damagedBefore;
    };
    const Case cases[] = {
        {"no record file yet", false},
        {"a damaged record file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Children kids;
        std::filesystem::remove(kids.LogFile());
        std::filesystem::remove("otdrfile.bin");
        std::filesystem::remove("otdrfile.bin.damaged");
        if (c.damagedBefore)
            std::ofstream("otdrfile.bin", std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                                  static_cast<std::streamsize>(damaged.size()));
        const pid_t p = kids.Spawn(kChild, {"fsize", "131072", "attach", "exit", "7"});
        EXPECT_EQ(kids.ReadReport(p, kReport), std::nullopt);
        EXPECT_EQ(kids.Wait(p, kReport), 1);
        const std::string log = ReadText(kids.LogFile());
        EXPECT_NE(log.find("cannot size"), std::string::npos) << log;
        EXPECT_NE(log.find("otdrfile.bin: File too large"), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists("otdrfile.bin"));
        if (c.damagedBefore) {
            EXPECT_EQ(ReadBytes("otdrfile.bin.damaged"), damaged);
        }
    }
}

// A record file with holes (blocks never written) on a file system that is
// full (a tmpfs filled to the brim; only where this test may mount one): its
// blocks cannot be had, the process says so and ends with 1, and the file
// keeps every byte it held.
TEST_F(SharedRecord, ARecordFileWithHolesOnAFullFileSystemKeepsItsData)
{
    const std::string top = std::filesystem::current_path().string();
    const std::string folder = top + "/full";
    std::filesystem::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount {
        const std::string& at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};

    // A sound record with a trace sample stored; only its pages that hold
    // something are written.
    auto record = std::make_unique<SharedMemory_st>();
    std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
    WriteSharedMemoryDefaults(*record);
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(record.get()),
                               reinterpret_cast<const uint8_t*>(record.get()) + sizeof *record);
    const uint16_t sample = 4321;
    std::memcpy(bytes.data() + SampleOffset(2, 5), &sample, sizeof sample);
    const std::string file = folder + "/otdrfile.bin";
    {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::size_t holes = 0;
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
            if (std::all_of(bytes.begin() + at, bytes.begin() + at + n, [](uint8_t b) { return b == 0; }))
                ++holes;
            else
                ASSERT_EQ(pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
        }
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        close(fd);
        ASSERT_GT(holes, 0u) << "the record has no page to leave unwritten";
    }
    {
        // Whatever room is left goes to another file.
        const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }

    ASSERT_EQ(chdir(folder.c_str()), 0);
    Children kids;
    const pid_t p = kids.Spawn(kChild, {"attach", "exit", "7"});
    const auto exitCode = kids.Wait(p, kReport);
    const auto after = RecordFile();
    ASSERT_EQ(chdir(top.c_str()), 0);
    EXPECT_EQ(exitCode, 1);
    const std::string log = ReadText(kids.LogFile());
    EXPECT_NE(log.find("otdrfile.bin: No space left on device"), std::string::npos) << log;
    EXPECT_TRUE(after == bytes) << "the record's file changed";
    EXPECT_EQ(U16At(after, SampleOffset(2, 5)), sample);
}

// A damaged "otdrfile.bin" found at the start is kept aside, never over an
// earlier one, and the record starts from its defaults with a message; an
// intact one is used as it is.
TEST_F(SharedRecord, ADamagedFileIsKeptAsideAndTheRecordStartsFromItsDefaults)
{
    auto defaults = std::make_unique<SharedMemory_st>();
    std::memset(static_cast<void*>(defaults.get()), 0, sizeof *defaults);
    WriteSharedMemoryDefaults(*defaults);
    std::vector<uint8_t> intact(reinterpret_cast<const uint8_t*>(defaults.get()),
                                reinterpret_cast<const uint8_t*>(defaults.get()) + sizeof *defaults);
    auto withWord = [&](std::size_t offset, uint16_t value) {
        std::vector<uint8_t> bytes = intact;
        std::memcpy(bytes.data() + offset, &value, 2);
        return bytes;
    };
    std::vector<uint8_t> random(sizeof(SharedMemory_st));
    uint32_t seed = 12345;
    for (auto& b : random) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    std::vector<uint8_t> longer = intact;
    longer.resize(longer.size() + 100, 0x5A);
    const std::size_t header = offsetof(TraceSlot_st, header);

    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;   // none: a folder
        const char* reason;                          // none: intact
        const char* keptAs;
    };
    const Case cases[] = {
        {"short", std::vector<uint8_t>(intact.begin(), intact.begin() + 1000), "holds 1000 bytes", "otdrfile.bin.damaged"},
        {"long", longer, "holds 264244 bytes", "otdrfile.bin.damaged.2"},
        {"random", random, "trace 1 holds", "otdrfile.bin.damaged.3"},
        {"a folder", std::nullopt, "it is a folder", "otdrfile.bin.damaged.4"},
        {"too many points",
         withWord(2 * kSlotSize + header + offsetof(TraceHandle_st, numPoints), 16385),
         "trace 3 holds 16385 points", "otdrfile.bin.damaged.5"},
        {"too many events", withWord(header + offsetof(TraceHandle_st, numEvents), 201), "trace 1 holds 201 events",
         "otdrfile.bin.damaged.6"},
        {"too many landmarks", withWord(3 * kSlotSize + header + offsetof(TraceHandle_st, numLandmarks), 101),
         "trace 4 holds 101 landmarks", "otdrfile.bin.damaged.7"},
        {"a fifth trace current", withWord(offsetof(SharedMemory_st, currentTrace), 4), "current trace is 4",
         "otdrfile.bin.damaged.8"},
        {"at the limits", withWord(header + offsetof(TraceHandle_st, numPoints), 16384), nullptr, nullptr},
    };
    // The notice goes in place of a link at its name, not through it.
    char outside[] = "/tmp/otdr-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string kept = std::string(outside) + "/kept";
    std::ofstream(kept) << "not the instrument's";
    std::filesystem::create_symlink(kept, "otdrfile.bin.notice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Children kids;
        std::filesystem::remove(kids.LogFile());
        std::filesystem::remove_all("otdrfile.bin");
        if (c.bytes) {
            std::ofstream out("otdrfile.bin", std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bytes->data()), static_cast<std::streamsize>(c.bytes->size()));
        } else {
            ASSERT_EQ(mkdir("otdrfile.bin", 0700), 0);
            std::ofstream("otdrfile.bin/inside") << "kept";
        }
        const pid_t p = kids.Spawn(kChild, {"attach", "exit", "0"});
        EXPECT_EQ(kids.Wait(p, kReport), 0);
        const std::string log = ReadText(kids.LogFile());
        if (!c.reason) {
            EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
            EXPECT_EQ(RecordFile(), *c.bytes);
            continue;
        }
        EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find(c.keptAs), std::string::npos) << log;
        EXPECT_EQ(RecordFile(), intact) << "not the defaults";
        if (c.bytes)
            EXPECT_EQ(ReadText(c.keptAs), std::string(c.bytes->begin(), c.bytes->end()));
        else
            EXPECT_EQ(ReadText(std::string(c.keptAs) + "/inside"), "kept");
    }
    // Every damaged file is still there.
    EXPECT_EQ(ReadText("otdrfile.bin.damaged").size(), 1000u);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("otdrfile.bin.notice")));
    EXPECT_NE(ReadText("otdrfile.bin.notice").find("is damaged"), std::string::npos);
    EXPECT_EQ(ReadText(kept), "not the instrument's");
    std::filesystem::remove_all(outside);
}

TEST_F(Registry, IsKeptWhileOneProcessLivesAndClearedAtTheFirstAttachAfterAllHaveGone)
{
    Children kids;
    Gates gates;
    const pid_t a = kids.Spawn(kChild, {"attach", "sub", "4", "sub", "22", "hold"});
    EXPECT_EQ(kids.ReadReport(a, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(a, kReport), "sub 4 0");
    EXPECT_EQ(kids.ReadReport(a, kReport), "sub 22 0");
    const pid_t b = kids.Spawn(kChild, {"attach", "sub", "4", "exit", "0"});
    EXPECT_EQ(kids.ReadReport(b, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(b, kReport), "sub 4 1");
    ASSERT_EQ(kids.Wait(b, kReport), 0);
    // b has ended, but a still maps the record: both ids stay.
    EXPECT_EQ(RegistryRow(4), Row({a, b}));
    EXPECT_EQ(RegistryRow(22), Row({a}));

    // The last holder is killed; the next process starts the registry afresh.
    kids.Kill(a);
    const pid_t c = kids.Spawn(kChild, {"attach", "say", "looked", "gate", "c", "sub", "4", "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(c, "looked", kReport));
    EXPECT_EQ(RegistryRow(4), Row({}));
    EXPECT_EQ(RegistryRow(22), Row({}));
    gates.Open("c");
    EXPECT_EQ(kids.ReadReport(c, kReport), "sub 4 0");
    ASSERT_EQ(kids.Wait(c, kReport), 0);

    // And after a normal end as well.
    EXPECT_EQ(RegistryRow(4), Row({c}));
    const pid_t d = kids.Spawn(kChild, {"attach", "say", "looked", "hold"});
    ASSERT_TRUE(kids.WaitFor(d, "looked", kReport));
    EXPECT_EQ(RegistryRow(4), Row({}));
}

// Each process of the instrument announces itself with a presence file in
// the instance folder: a clean end takes it along, a killed process leaves
// it, and its successor in the registry counts it as gone all the same.
TEST_F(Presence, ACleanEndLeavesNoFileAndAKilledOnesCountsAsGone)
{
    const auto folder = os::InstanceFolder();
    ASSERT_TRUE(folder);
    const auto file = [&](pid_t pid) { return *folder + "/pid." + std::to_string(pid); };
    Children kids;
    Gates gates;
    const pid_t clean = kids.Spawn(kChild, {"attach", "sub", "4", "say", "held", "gate", "end", "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(clean, "held", kReport));
    EXPECT_TRUE(std::filesystem::exists(file(clean)));
    const pid_t killed = kids.Spawn(kChild, {"attach", "sub", "4", "say", "held", "hold"});
    ASSERT_TRUE(kids.WaitFor(killed, "held", kReport));
    gates.Open("end");
    ASSERT_EQ(kids.Wait(clean, kReport), 0);
    EXPECT_FALSE(std::filesystem::exists(file(clean)));
    kids.Kill(killed);
    EXPECT_TRUE(std::filesystem::exists(file(killed)));
    // The record is still held by nobody now; a process that joins while
    // another holds it sees the killed one's slot free.
    const pid_t holder = kids.Spawn(kChild, {"attach", "say", "held", "hold"});
    ASSERT_TRUE(kids.WaitFor(holder, "held", kReport));
    const pid_t next = kids.Spawn(kChild, {"attach", "sub", "4", "exit", "0"});
    EXPECT_EQ(kids.ReadReport(next, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(next, kReport), "sub 4 0");
    ASSERT_EQ(kids.Wait(next, kReport), 0);
    EXPECT_FALSE(std::filesystem::exists(file(next)));
}

// Two processes that claim their slots at the same moment, kind after kind:
// both spin on a shared word and stay until the rows have been read (a slot
// of a process that has ended is free again). Each round's two are new
// processes that never met: the racers start them.
TEST_F(Registry, TwoProcessesSubscribingAtOnceNeverShareASlot)
{
    constexpr int kRounds = 300;
    const std::string file = (std::filesystem::current_path() / "race.bin").string();
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, sizeof(RaceWords)), 0);
    void* shared = mmap(nullptr, sizeof(RaceWords), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(shared, MAP_FAILED);
    auto* words = new (shared) RaceWords{};
    auto awaitCount = [](const std::atomic<int>& count, int value) {
        const auto until = std::chrono::steady_clock::now() + kReport;
        while (count.load() < value)
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(1ms);
        return true;
    };

    Children kids;
    const std::string rounds = std::to_string(kRounds);
    const pid_t racers[2] = {kids.Spawn(kChild, {"racer", file, "0", rounds}),
                             kids.Spawn(kChild, {"racer", file, "1", rounds})};
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        words->ready = 0;
        words->go = 0;
        words->done = 0;
        words->leave = 0;
        words->ended = 0;
        words->round = round;
        ASSERT_TRUE(awaitCount(words->ready, 2));
        words->go = 1;
        ASSERT_TRUE(awaitCount(words->done, 2));
        const auto bytes = RecordFile();
        words->leave = 1;
        ASSERT_TRUE(awaitCount(words->ended, 2));
        ASSERT_EQ(words->failed.load(), 0);
        // Both have ended: the next round's first attach clears the registry.
        const pid_t pair[2] = {words->pid[0].load(), words->pid[1].load()};
        for (uint16_t kind = 0; kind < kNumEventKinds; ++kind) {
            const auto row = RegistryRow(bytes, kind);
            const bool apart = row == Row({pair[0], pair[1]}) || row == Row({pair[1], pair[0]});
            ASSERT_TRUE(apart) << "kind " << kind << ": " << row[0] << " " << row[1] << " " << row[2];
        }
    }
    for (pid_t racer : racers)
        EXPECT_EQ(kids.Wait(racer, kReport), 0);
    munmap(shared, sizeof(RaceWords));
}

// A send walks the registry as it stands: a subscriber that came after the
// sender's last RegisterEvents is reached at once, and so is one that took
// over the slot of a process that has ended.
TEST_F(Events, ASendReachesEverySubscriberTheRegistryNamesNow)
{
    Children kids;
    Gates gates;
    const pid_t r0 = kids.Spawn(kChild, {"attach", "sub", "18", "hold"});
    EXPECT_EQ(kids.ReadReport(r0, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(r0, kReport), "sub 18 0");
    const pid_t s = kids.Spawn(kChild, {"attach", "register", "say", "registered", "gate", "g1", "sub", "18", "send", "18",
                                        "gate", "g2", "sendex", "18", "gate", "g3", "sendself", "18", "gate", "g4",
                                        "send", "18", "hold"});
    ASSERT_TRUE(kids.WaitFor(s, "registered", kReport));
    const pid_t r1 = kids.Spawn(kChild, {"attach", "sub", "18", "hold"});
    EXPECT_EQ(kids.ReadReport(r1, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(r1, kReport), "sub 18 1");

    os::Event e0 = ProcessEvent(18, r0), e1 = ProcessEvent(18, r1), es = ProcessEvent(18, s);
    auto check = [&](const char* gate, std::vector<os::Event*> reached, std::vector<os::Event*> all) {
        SCOPED_TRACE(gate);
        gates.Open(gate);
        ASSERT_TRUE(kids.WaitFor(s, "sent", kReport));
        for (os::Event* e : all) {
            const bool expected = std::find(reached.begin(), reached.end(), e) != reached.end();
            EXPECT_EQ(e->IsSet(), expected) << e->Name();
            e->Reset();
        }
    };
    check("g1", {&e0, &e1, &es}, {&e0, &e1, &es});
    EXPECT_EQ(RegistryRow(18), Row({r0, r1, s}));
    const pid_t r3 = kids.Spawn(kChild, {"attach", "sub", "18", "hold"});
    EXPECT_EQ(kids.ReadReport(r3, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(r3, kReport), "sub 18 3");
    os::Event e3 = ProcessEvent(18, r3);
    check("g2", {&e0, &e1, &e3}, {&e0, &e1, &e3, &es});
    check("g3", {&es}, {&e0, &e1, &e3, &es});

    // r1 is killed; its successor takes over its slot and hears the next send.
    kids.Kill(r1);
    const pid_t r4 = kids.Spawn(kChild, {"attach", "sub", "18", "hold"});
    EXPECT_EQ(kids.ReadReport(r4, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(r4, kReport), "sub 18 1");
    EXPECT_EQ(RegistryRow(18), Row({r0, r4, s, r3}));
    os::Event e4 = ProcessEvent(18, r4);
    check("g4", {&e0, &e4, &es, &e3}, {&e0, &e4, &es, &e3});
}

// Six slots per kind, and a process restarted far more often than that: each
// new one takes over the slot of the one before and is reached by a sender
// that has run all along.
TEST_F(Registry, ARestartedProcessRejoinsAnyNumberOfTimes)
{
    constexpr int kRestarts = 10;
    Children kids;
    Gates gates;
    std::vector<std::string> senderArgs = {"attach", "sub", "0", "register", "say", "ready"};
    for (int i = 0; i < kRestarts; ++i) {
        const std::string gate = "send" + std::to_string(i);
        senderArgs.insert(senderArgs.end(), {"gate", gate, "send", "0"});
    }
    senderArgs.push_back("hold");
    const pid_t sender = kids.Spawn(kChild, senderArgs);
    ASSERT_TRUE(kids.WaitFor(sender, "ready", kReport));
    pid_t last = -1;
    for (int i = 0; i < kRestarts; ++i) {
        SCOPED_TRACE(i);
        const pid_t p = kids.Spawn(kChild, {"attach", "sub", "0", "sub", "22", "wait", "0", "30000", "hold"});
        EXPECT_EQ(kids.ReadReport(p, kReport), "attached");
        EXPECT_EQ(kids.ReadReport(p, kReport), "sub 0 1");
        EXPECT_EQ(kids.ReadReport(p, kReport), "sub 22 0");
        gates.Open("send" + std::to_string(i));
        EXPECT_EQ(kids.ReadReport(p, kReport), "wait 0 Signalled");
        if (i + 1 < kRestarts)
            kids.Kill(p);
        last = p;
    }
    EXPECT_EQ(RegistryRow(0), Row({sender, last}));
    EXPECT_EQ(RegistryRow(22), Row({last}));
}

TEST_F(Events, AGlobalEventReachesEveryHolderAndNothingWhereTheSenderNeverOpenedIt)
{
    Children kids;
    auto message = os::Event::OpenOrCreate("__ShowMessageLine");
    auto autoMeas = os::Event::OpenOrCreate("__AutoMeasModified");
    ASSERT_TRUE(message && autoMeas);
    const pid_t waiter = kids.Spawn(kChild, {"attach", "say", "waiting", "gwait", "122", "30000", "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(waiter, "waiting", kReport));
    // The sender's data object opens the command events, not the
    // measurement-parameter ones; 109 and 117 have no event at all.
    const pid_t sender = kids.Spawn(kChild, {"attach", "send", "102", "send", "109", "send", "117", "send", "122", "exit", "0"});
    EXPECT_EQ(kids.Wait(sender, kReport), 0);
    EXPECT_EQ(kids.ReadReport(waiter, kReport), "gwait 122 Signalled");
    EXPECT_TRUE(message->IsSet());
    EXPECT_FALSE(autoMeas->IsSet());
}

TEST_F(Events, AnEventStaysSetUntilItsReceiverResetsIt)
{
    Children kids;
    const pid_t r = kids.Spawn(kChild, {"attach", "sub", "4", "say", "ready", "wait", "4", "30000", "sleep", "200", "wait",
                                        "4", "0", "isset", "4", "reset", "4", "isset", "4", "wait", "4", "0", "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(r, "ready", kReport));
    const pid_t s = kids.Spawn(kChild, {"attach", "register", "send", "4", "exit", "0"});
    EXPECT_EQ(kids.Wait(s, kReport), 0);
    EXPECT_EQ(kids.ReadReport(r, kReport), "wait 4 Signalled");
    EXPECT_EQ(kids.ReadReport(r, kReport), "wait 4 Signalled");  // a wait takes nothing
    EXPECT_EQ(kids.ReadReport(r, kReport), "isset 4 1");
    EXPECT_EQ(kids.ReadReport(r, kReport), "isset 4 0");
    EXPECT_EQ(kids.ReadReport(r, kReport), "wait 4 TimedOut");
    EXPECT_EQ(kids.Wait(r, kReport), 0);
}

TEST_F(RecordLocks, ALockHeldElsewhereFailsSetCurrentTraceAfterASecondWithNothingChanged)
{
    Children kids;
    const std::string scan0 = std::to_string(53374);  // slot 0's scan record
    const pid_t holder = kids.Spawn(kChild, {"attach", "poke16", scan0.c_str(), "77", "lock", "__CurrentTraceMutex", "hold"});
    EXPECT_EQ(kids.ReadReport(holder, kReport), "attached");
    ASSERT_EQ(kids.ReadReport(holder, kReport), "lock __CurrentTraceMutex Acquired");

    const pid_t t = kids.Spawn(kChild, {"attach", "sub", "2", "sub", "8", "setcur", "2", "cur", "isset", "2", "isset", "8",
                                        "exit", "0"});
    EXPECT_EQ(kids.ReadReport(t, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(t, kReport), "sub 2 0");
    EXPECT_EQ(kids.ReadReport(t, kReport), "sub 8 0");
    const auto [rc, ms] = SetCurReport(kids.ReadReport(t, kReport));
    EXPECT_EQ(rc, 1);
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(kids.ReadReport(t, kReport), "cur 0");
    EXPECT_EQ(kids.ReadReport(t, kReport), "isset 2 0");  // nothing sent
    EXPECT_EQ(kids.ReadReport(t, kReport), "isset 8 0");
    EXPECT_EQ(kids.Wait(t, kReport), 0);
    const auto bytes = RecordFile();
    EXPECT_EQ(U16At(bytes, 262860), 0);                 // current trace
    EXPECT_EQ(U16At(bytes, 2 * kSlotSize + 53374), 0);  // the empty slot inherited no scan record
}

TEST_F(RecordLocks, AProcessKilledHoldingAMutexBlocksNobody)
{
    Children kids;
    const pid_t holder = kids.Spawn(kChild, {"attach", "lock", "__CurrentTraceMutex", "hold"});
    EXPECT_EQ(kids.ReadReport(holder, kReport), "attached");
    ASSERT_EQ(kids.ReadReport(holder, kReport), "lock __CurrentTraceMutex Acquired");
    const pid_t other = kids.Spawn(kChild, {"attach", "say", "ready", "hold"});  // keeps the record
    ASSERT_TRUE(kids.WaitFor(other, "ready", kReport));
    kids.Kill(holder);

    for (const char* trace : {"3", "1"}) {
        SCOPED_TRACE(trace);
        // Registered, so that its table has no gap where an earlier one
        // subscribed.
        const pid_t t = kids.Spawn(kChild, {"attach", "sub", "2", "register", "setcur", trace, "cur", "isset", "2", "exit", "0"});
        EXPECT_EQ(kids.ReadReport(t, kReport), "attached");
        kids.ReadReport(t, kReport);  // its slot
        EXPECT_EQ(SetCurReport(kids.ReadReport(t, kReport)).first, 0);
        EXPECT_EQ(kids.ReadReport(t, kReport), std::string("cur ") + trace);
        EXPECT_EQ(kids.ReadReport(t, kReport), "isset 2 1");
        EXPECT_EQ(kids.Wait(t, kReport), 0);
    }
}

TEST_F(MacroLines, OnlyTheUserInterfaceProcessWritesThem)
{
    Children kids;
    Gates gates;
    const std::string recorded = (std::filesystem::current_path() / "REC.MAC").string();
    const std::string elsewhere = (std::filesystem::current_path() / "OTHER.MAC").string();
    const pid_t ui = kids.Spawn(kChild, {"attach", "role", "1", "macro", recorded.c_str(), "setcur", "1", "say", "done",
                                         "gate", "more", "setcur", "3", "endmacro", "exit", "0"});
    ASSERT_TRUE(kids.WaitFor(ui, "done", kReport));

    // The measurement process changes the current trace while the user
    // interface records: no line for it.
    const pid_t meas = kids.Spawn(kChild, {"attach", "role", "3", "setcur", "2", "exit", "0"});
    EXPECT_EQ(kids.ReadReport(meas, kReport), "attached");
    EXPECT_EQ(kids.ReadReport(meas, kReport), "role 3 0");
    EXPECT_EQ(SetCurReport(kids.ReadReport(meas, kReport)).first, 0);
    EXPECT_EQ(kids.Wait(meas, kReport), 0);
    gates.Open("more");
    ASSERT_TRUE(kids.WaitFor(ui, "endmacro", kReport));
    EXPECT_EQ(kids.Wait(ui, kReport), 0);
    EXPECT_EQ(ReadText(recorded), "SetCurrentTrace 1\r\nSetCurrentTrace 3\r\n");

    // A process that is not the user interface records nothing, even into a
    // file of its own.
    const pid_t other = kids.Spawn(kChild, {"attach", "macro", elsewhere.c_str(), "setcur", "0", "endmacro", "exit", "0"});
    EXPECT_EQ(kids.Wait(other, kReport), 0);
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
    EXPECT_EQ(ReadText(elsewhere), "");
}
