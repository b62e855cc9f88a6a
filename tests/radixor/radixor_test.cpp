// The starter with stand-ins for the programs it starts: a copy of radixor in
// a folder of the test's own, beside links named as the programs (to the
// stand-in, or to the real print and remvox). Each run takes the starter's
// own pauses, about ten seconds. Each case is an instrument of its own, and
// the test process maps no record: a case that needs one held reads it in a
// child, which starts the data model afresh.
#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/structs.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"
#include "tests/support/report.h"
#include "tests/support/scoped_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Children;

const std::vector<std::string> kCreationOrder = {"talvern", "mensorix", "print", "remvox", "scrutor"};
const std::vector<std::string> kReleaseOrder = {"talvern", "mensorix", "scrutor", "print", "remvox"};
const std::map<std::string, std::string> kStartEvent = {
    {"talvern", "sync_ui"}, {"mensorix", "sync_meas"}, {"print", "sync_print"},
    {"remvox", "sync_remvox"}, {"scrutor", "sync_scan"}};
const std::map<std::string, std::string> kFailureText = {
    {"talvern", "UIproc creation failed!"}, {"mensorix", "Mensorix creation failed!"},
    {"print", "Printproc creation failed!"}, {"remvox", "Remote control creation failed!"},
    {"scrutor", "Scrutor creation failed!"}};
// Offset of each program's id in "_PROCESSINFOS_".
const std::map<std::string, std::size_t> kInfoOffset = {
    {"talvern", offsetof(ProcessInfos_st, uiThreadId)}, {"remvox", offsetof(ProcessInfos_st, remoteProcessId)},
    {"scrutor", offsetof(ProcessInfos_st, scanThreadId)}, {"mensorix", offsetof(ProcessInfos_st, measThreadId)},
    {"print", offsetof(ProcessInfos_st, printThreadId)}};
constexpr unsigned char kUnwritten = 0xA5;

struct StartLine {
    std::string argv0;
    pid_t pid = 0;
    std::vector<std::string> args;
};

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::string NameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// Pids are handed out cyclically: a is older than b when b follows it within
// half the cycle.
bool CreatedBefore(pid_t a, pid_t b)
{
    long pidMax = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    const long d = ((static_cast<long>(b) - a) % pidMax + pidMax) % pidMax;
    return d > 0 && d < pidMax / 2;
}

std::optional<int> NiceOf(pid_t pid)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (errno != 0)
        return std::nullopt;
    return nice;
}

std::vector<std::string> CommandLine(pid_t pid)
{
    const std::string all = testsupport::ProcFile(pid, "cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        args.push_back(all.substr(at, end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return args;
}

// Processes that run a program of `folder` (zombies have no command line).
std::vector<pid_t> RunningFrom(const fs::path& folder)
{
    const std::string prefix = folder.string() + "/";
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto args = CommandLine(static_cast<pid_t>(std::stol(name)));
        if (!args.empty() && args[0].rfind(prefix, 0) == 0)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::vector<std::string> Without(const std::vector<std::string>& names, const std::string& left)
{
    std::vector<std::string> rest;
    std::copy_if(names.begin(), names.end(), std::back_inserter(rest), [&](const auto& n) { return n != left; });
    return rest;
}

class Starter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A message box nobody can close would hold the starter.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("RADIXOR_STANDIN_HOLD");
        unsetenv("RADIXOR_STANDIN_FAIL");
        folder_ = fs::path(std::getenv("OTDR_ROOT")) / "programs";
        fs::create_directories(folder_);
        folder_ = fs::canonical(folder_);
        fs::copy_file(Children::BinPath("radixor"), folder_ / "radixor");
        fs::permissions(folder_ / "radixor", fs::perms::owner_all, fs::perm_options::add);
        // Held by the test, so it outlives the starter; every byte marked, so
        // that what the starter leaves unwritten shows.
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos_);
        std::memset(infos_->Data(), kUnwritten, sizeof(ProcessInfos_st));
    }

    void StandIns(const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            fs::create_symlink(Children::BinPath("radixor_standin"), folder_ / name);
    }
    void RealProgram(const std::string& name) { fs::create_symlink(Children::BinPath(name), folder_ / name); }

    pid_t Run()
    {
        const pid_t pid = kids_.Spawn((folder_ / "radixor").string());
        EXPECT_GT(pid, 0);
        return pid;
    }

    // Takes the stand-ins' reports until `done` holds; false on time-out.
    bool ReadUntil(pid_t starter, const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            const auto line = kids_.ReadReport(starter, left);
            if (!line)
                return false;
            Take(*line);
        }
        return true;
    }

    void Take(const std::string& line)
    {
        const auto w = Words(line);
        ASSERT_GE(w.size(), 2u) << line;
        if (w[0] == "start") {
            ASSERT_GE(w.size(), 3u) << line;
            StartLine s{w[1], static_cast<pid_t>(std::stol(w[2])), {w.begin() + 3, w.end()}};
            starts_[NameOf(s.argv0)] = s;
        } else if (w[0] == "released") {
            released_.push_back(w[1]);
        } else if (w[0] == "holding") {
            holding_.push_back(w[1]);
        } else if (w[0] == "failing") {
            failing_.push_back(w[1]);
        } else {
            ADD_FAILURE() << "unexpected report: " << line;
        }
    }

    uint32_t Info(const std::string& name) const
    {
        uint32_t v;
        std::memcpy(&v, static_cast<const unsigned char*>(infos_->Data()) + kInfoOffset.at(name), sizeof v);
        return v;
    }

    // Every stand-in started with its own command line, in creation order.
    void ExpectCreated(const std::vector<std::string>& names)
    {
        ASSERT_EQ(starts_.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            ASSERT_TRUE(starts_.count(names[i]));
            const StartLine& s = starts_.at(names[i]);
            EXPECT_EQ(s.argv0, (folder_ / names[i]).string());
            EXPECT_EQ(s.args, std::vector<std::string>{kStartEvent.at(names[i])});
            if (i > 0) {
                EXPECT_TRUE(CreatedBefore(starts_.at(names[i - 1]).pid, s.pid)) << names[i - 1] << " not created first";
            }
        }
    }

    // The starter writes the five ids of the programs it started and nothing else.
    void ExpectProcessInfos(const std::map<std::string, pid_t>& pids)
    {
        for (const auto& [name, offset] : kInfoOffset) {
            SCOPED_TRACE(name);
            const auto it = pids.find(name);
            EXPECT_EQ(Info(name), it == pids.end() ? 0xA5A5A5A5u : static_cast<uint32_t>(it->second));
        }
        const auto* bytes = static_cast<const unsigned char*>(infos_->Data());
        for (std::size_t at = offsetof(ProcessInfos_st, uiVersion); at < sizeof(ProcessInfos_st); ++at)
            ASSERT_EQ(bytes[at], kUnwritten) << "byte " << at;
    }

    std::map<std::string, pid_t> StartedPids() const
    {
        std::map<std::string, pid_t> pids;
        for (const auto& [name, s] : starts_)
            pids[name] = s.pid;
        return pids;
    }

    // The reports still to be read, once the starter has ended.
    void TakeTheRest(pid_t starter)
    {
        while (const auto line = kids_.ReadReport(starter, 0ms))
            Take(*line);
    }

    std::string Log() const
    {
        std::ifstream in(kids_.LogFile());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Whether a process of ours may raise its priority here.
    bool MayRaise()
    {
        const pid_t probe = kids_.Fork([] { return setpriority(PRIO_PROCESS, 0, -5) == 0 ? 0 : 1; });
        return kids_.Wait(probe, 30s) == 0;
    }

    testsupport::ScopedInstance instance_;  // first made, last gone: the processes end before its objects
    Children kids_{std::chrono::seconds(90)};
    fs::path folder_;
    std::optional<os::SharedMemory> infos_;
    std::map<std::string, StartLine> starts_;
    std::vector<std::string> released_, holding_, failing_;
};

TEST_F(Starter, CreatesInOrderPublishesTheIdsAndReleasesOneAtATime)
{
    StandIns(kCreationOrder);
    const pid_t starter = Run();
    ASSERT_TRUE(ReadUntil(starter, [&] { return released_.size() == 5; }));
    ASSERT_EQ(kids_.Wait(starter, 30s), 0);

    ExpectCreated(kCreationOrder);
    EXPECT_EQ(released_, kReleaseOrder);
    ExpectProcessInfos(StartedPids());

    // Final priorities: user interface above normal where we may raise one,
    // else normal (never left below it), measurement normal, the rest below.
    if (NiceOf(0) != 0)
        GTEST_SKIP() << "the test does not run at normal priority";
    const int ui = MayRaise() ? -5 : 0;
    const std::map<std::string, int> expected = {
        {"talvern", ui}, {"mensorix", 0}, {"print", 5}, {"remvox", 5}, {"scrutor", 5}};
    for (const auto& [name, nice] : expected)
        EXPECT_EQ(NiceOf(starts_.at(name).pid), nice) << name;
}

class StarterMissing : public Starter, public ::testing::WithParamInterface<std::string> {};

TEST_P(StarterMissing, ReportsItAndStartsTheOthers)
{
    const std::string missing = GetParam();
    StandIns(Without(kCreationOrder, missing));
    const pid_t starter = Run();
    ASSERT_TRUE(ReadUntil(starter, [&] { return released_.size() == 4; }));
    ASSERT_EQ(kids_.Wait(starter, 30s), 0);

    EXPECT_NE(Log().find(kFailureText.at(missing)), std::string::npos) << Log();
    for (const auto& [name, text] : kFailureText) {
        if (name != missing) {
            EXPECT_EQ(Log().find(text), std::string::npos) << text;
        }
    }
    ExpectCreated(Without(kCreationOrder, missing));
    EXPECT_EQ(released_, Without(kReleaseOrder, missing));
    ExpectProcessInfos(StartedPids());
}

INSTANTIATE_TEST_SUITE_P(Programs, StarterMissing,
                         ::testing::Values("print", "talvern"),
                         [](const auto& info) { return info.param; });

TEST_F(Starter, WithNothingToStartReportsEachAndKeepsTheRecordButItsFlags)
{
    // A second start while the system runs: the record is open already, held
    // by a process that compares it once the starter has ended.
    auto checked = os::Event::OpenOrCreate("starter_ended");
    ASSERT_TRUE(checked);
    const pid_t holder = kids_.Fork([] {
        CDataObject data;
        SharedMemory_st* record = data.getBaseOfSharedMemAddr();
        record->measStarted = 1;
        record->macroFile = 0x12345678;
        record->slot[2].samples[100] = 777;
        std::vector<unsigned char> before(sizeof(SharedMemory_st));
        std::memcpy(before.data(), record, before.size());
        testsupport::Report("held");
        auto ended = os::Event::OpenOrCreate("starter_ended");
        if (!ended || ended->Wait(std::chrono::minutes(2)) != os::WaitResult::Signalled)
            return 3;
        testsupport::Report("measStarted " + std::to_string(record->measStarted));
        testsupport::Report("macroFile " + std::to_string(record->macroFile));
        const uint16_t cleared16 = 0;
        const uint32_t cleared32 = 0;
        std::memcpy(before.data() + offsetof(SharedMemory_st, measStarted), &cleared16, sizeof cleared16);
        std::memcpy(before.data() + offsetof(SharedMemory_st, macroFile), &cleared32, sizeof cleared32);
        const auto* now = reinterpret_cast<const unsigned char*>(record);
        std::size_t changed = 0;
        while (changed < before.size() && before[changed] == now[changed])
            ++changed;
        testsupport::Report(changed == before.size() ? "the rest kept" : "changed at byte " + std::to_string(changed));
        return 0;
    });
    ASSERT_TRUE(kids_.WaitFor(holder, "held", 60s));

    const pid_t starter = Run();
    ASSERT_EQ(kids_.Wait(starter, 60s), 0);

    const std::string log = Log();
    std::size_t at = 0;
    for (const auto& name : kCreationOrder) {
        const std::size_t found = log.find(kFailureText.at(name), at);
        ASSERT_NE(found, std::string::npos) << kFailureText.at(name) << " (in order) in\n" << log;
        at = found;
    }
    ExpectProcessInfos({});

    checked->Set();
    EXPECT_EQ(kids_.ReadReport(holder, 60s), "measStarted 0");
    EXPECT_EQ(kids_.ReadReport(holder, 60s), "macroFile 0");
    EXPECT_EQ(kids_.ReadReport(holder, 60s), "the rest kept") << "the starter changed the record";
    EXPECT_EQ(kids_.Wait(holder, 60s), 0);
}

// On a full disk the starter cannot reserve the record's file: it says so
// and ends with 1 (before, it ended with SIGBUS at its first write and left
// a sparse file that the next start took for a record); nothing is started
// and no file is left.
TEST_F(Starter, WithoutRoomForTheRecordItSaysSoEndsWithOneAndLeavesNoFile)
{
    StandIns(kCreationOrder);
    setenv("OTDR_FAULT_NO_SPACE", "otdrfile.bin", 1);
    const pid_t starter = Run();
    unsetenv("OTDR_FAULT_NO_SPACE");
    EXPECT_EQ(kids_.Wait(starter, 60s), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("cannot size"), std::string::npos) << log;
    EXPECT_NE(log.find("otdrfile.bin: No space left on device"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists("otdrfile.bin"));
    ExpectProcessInfos({});  // nothing was started
}

// Without room for an object it makes once it has created the programs,
// the start cannot go on: without the process table the user interface
// cannot run and the others would run on with no user interface; without a
// start event that program could never be released. The starter says why,
// ends every program it started (none was released) and ends with 1.
struct LateObject {
    const char* name;
    const char* file;
    std::vector<std::string> said;
};

void PrintTo(const LateObject& o, std::ostream* os)
{
    *os << o.file;
}

class StarterWithoutRoom : public Starter, public ::testing::WithParamInterface<LateObject> {};

TEST_P(StarterWithoutRoom, ItSaysWhyAndEndsWhatItStarted)
{
    infos_.reset();  // nobody holds the table: the starter must make it
    StandIns({"talvern", "mensorix", "scrutor"});
    RealProgram("print");
    RealProgram("remvox");
    setenv("OTDR_FAULT_NO_SPACE", GetParam().file, 1);
    const pid_t starter = Run();
    unsetenv("OTDR_FAULT_NO_SPACE");
    ASSERT_TRUE(ReadUntil(starter, [&] { return starts_.size() == 3; }));
    EXPECT_EQ(kids_.Wait(starter, 60s), 1);
    TakeTheRest(starter);

    const std::string log = Log();
    for (const std::string& text : GetParam().said)
        EXPECT_NE(log.find(text), std::string::npos) << text << " not in:\n" << log;
    EXPECT_TRUE(released_.empty());
    EXPECT_EQ(RunningFrom(folder_), std::vector<pid_t>{}) << "left running";
}

INSTANTIATE_TEST_SUITE_P(
    Objects, StarterWithoutRoom,
    ::testing::Values(LateObject{"ProcessTable", "shm._PROCESSINFOS_",
                                 {"RADIXOR: FileMapping failed! (cannot size ",
                                  "shm._PROCESSINFOS_: No space left on device)"}},
                      LateObject{"StartEvent", "evt.sync_meas",
                                 {"Radixor: The start event sync_meas cannot be opened (cannot size ",
                                  "evt.sync_meas: No space left on device)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that ends before its release (it failed its start) fails the
// start of the whole: the starter says which, ends the programs it started,
// those it released included, and ends with 1, where it waited for good.
class StarterProgramFails : public Starter, public ::testing::WithParamInterface<std::string> {};

TEST_P(StarterProgramFails, ItSaysWhichAndEndsWhatItStarted)
{
    const std::string failing = GetParam();
    setenv("RADIXOR_STANDIN_FAIL", failing.c_str(), 1);
    StandIns(kCreationOrder);
    const pid_t starter = Run();
    unsetenv("RADIXOR_STANDIN_FAIL");
    EXPECT_EQ(kids_.Wait(starter, 60s), 1);
    TakeTheRest(starter);

    ExpectCreated(kCreationOrder);
    EXPECT_EQ(failing_, std::vector<std::string>{failing});
    const auto at = std::find(kReleaseOrder.begin(), kReleaseOrder.end(), failing);
    EXPECT_EQ(released_, std::vector<std::string>(kReleaseOrder.begin(), at));
    EXPECT_NE(Log().find("Radixor: " + failing + " ended during its start (exit code 1)"), std::string::npos) << Log();
    EXPECT_EQ(RunningFrom(folder_), std::vector<pid_t>{}) << "left running";
}

INSTANTIATE_TEST_SUITE_P(Programs, StarterProgramFails,
                         ::testing::Values("talvern", "remvox"),
                         [](const auto& info) { return info.param; });

// A lock of the record that cannot be had (no room for it): each program
// says why, once, and ends with 1 at the start, where it ran on, repeating
// the word and using the record without the lock. The starter then starts
// nothing.
TEST_F(Starter, EveryProgramWithoutALockOfTheRecordFailsItsStart)
{
    testsupport::SimulatedHardware("0.05", "7");
    StandIns(kCreationOrder);
    for (const std::string name : {"radixor", "talvern", "mensorix", "scrutor", "print", "remvox"}) {
        SCOPED_TRACE(name);
        Children kids;
        fs::remove(kids.LogFile());
        setenv("OTDR_FAULT_NO_SPACE", "mtx.__MarkerMutex", 1);
        const pid_t p = name == "radixor" ? kids.Spawn((folder_ / "radixor").string())
                                          : kids.Spawn(Children::BinPath(name), {kStartEvent.at(name)});
        unsetenv("OTDR_FAULT_NO_SPACE");
        EXPECT_EQ(kids.Wait(p, 60s), 1);
        EXPECT_EQ(kids.ReadReport(p, 0ms), std::nullopt) << "it started a program";
        std::ifstream in(kids.LogFile());
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(Count(log, "lock __MarkerMutex cannot be opened"), 1u) << log;
        EXPECT_NE(log.find("mtx.__MarkerMutex: No space left on device"), std::string::npos) << log;
    }
    ExpectProcessInfos({});
}

TEST_F(Starter, AProgramThatNeverResetsItsEventHoldsTheStartUp)
{
    setenv("RADIXOR_STANDIN_HOLD", "mensorix", 1);
    StandIns(kCreationOrder);
    const pid_t starter = Run();
    ASSERT_TRUE(ReadUntil(starter, [&] { return !holding_.empty(); }));
    EXPECT_EQ(holding_, std::vector<std::string>{"mensorix"});
    EXPECT_EQ(released_, std::vector<std::string>{"talvern"});

    // No time-out of its own: bounded from here, nothing after it is
    // released and the starter does not end.
    const auto more = kids_.ReadReport(starter, 3s);
    EXPECT_FALSE(more) << "reported: " << *more;
    EXPECT_FALSE(kids_.Wait(starter, 0ms)) << "the starter ended";
    kids_.Kill(starter);
}

TEST_F(Starter, WithoutTheRightToRaiseNoProgramIsLeftBelowItsPriority)
{
    if (NiceOf(0) != 0)
        GTEST_SKIP() << "the test does not run at normal priority";
    StandIns(kCreationOrder);
    const pid_t starter = kids_.Spawn(Children::BinPath("radixor_nocap"), {(folder_ / "radixor").string()});
    ASSERT_TRUE(ReadUntil(starter, [&] { return released_.size() == 5; }));
    ASSERT_EQ(kids_.Wait(starter, 30s), 0);
    const std::map<std::string, int> expected = {
        {"talvern", 0}, {"mensorix", 0}, {"print", 5}, {"remvox", 5}, {"scrutor", 5}};
    for (const auto& [name, nice] : expected)
        EXPECT_EQ(NiceOf(starts_.at(name).pid), nice) << name;
}

TEST_F(Starter, StartsTheRealPrintAndRemoteControlPrograms)
{
    StandIns({"talvern", "mensorix", "scrutor"});
    RealProgram("print");
    RealProgram("remvox");
    const pid_t starter = Run();
    ASSERT_TRUE(ReadUntil(starter, [&] { return released_.size() == 3; }));
    // It ends only when print and remvox have taken their releases too.
    ASSERT_EQ(kids_.Wait(starter, 30s), 0);

    const auto printPid = static_cast<pid_t>(Info("print"));
    const auto remotePid = static_cast<pid_t>(Info("remvox"));
    EXPECT_EQ(CommandLine(printPid), (std::vector<std::string>{(folder_ / "print").string(), "sync_print"}));
    EXPECT_EQ(CommandLine(remotePid), (std::vector<std::string>{(folder_ / "remvox").string(), "sync_remvox"}));

    // The print role and the user interface's stop, from a process of the
    // instrument: both leave on the terminate event.
    const pid_t ui = kids_.Fork([] {
        CCommunicate comm;
        uint32_t role0 = 0;
        if (comm.GetProcessID(PROC_PRINT, role0) != 0)
            return 3;
        testsupport::Report("role0 " + std::to_string(role0));
        comm.RegisterEvents();
        comm.SendEventEx(EV_TERMINATE);
        return 0;
    });
    EXPECT_EQ(kids_.ReadReport(ui, 30s), "role0 " + std::to_string(printPid));
    EXPECT_EQ(kids_.Wait(ui, 30s), 0);
    EXPECT_EQ(os::WaitForProcessExit(printPid, 30s), os::ExitWait::Exited);
    EXPECT_EQ(os::WaitForProcessExit(remotePid, 30s), os::ExitWait::Exited);
}

}  // namespace
