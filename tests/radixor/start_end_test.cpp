// An end at any moment of the start, with the instrument's real programs
// (offscreen, over the simulated board): an end signal to the starter's
// group, as scripts/start.sh's Ctrl-C sends it, one to the starter alone, or
// the starter killed. Each program ends with 0 and leaves no presence file
// (or, once the last release was taken, the instrument runs on whole), and a
// second start in the same instance then comes up whole and ends whole.
//
// The moment is the start's progress, not the clock: the test holds the
// start events and counts a program released once its event has been set
// and reset again. The programs' ends come to the test, which adopts the
// orphans of its children as the person driver does. Only what the starter
// created counts as a program: its children as seen, and the ids it writes
// into its process table. The leak checker's tracer, a clone of the program
// it checks under the same name, is adopted too when that program is gone
// (the measurement process kills the remote-control program), and ends with
// 4: it is none of them.
#include "dravisk/model/structs.h"
#include "platform/os/event.h"
#include "platform/os/instance.h"
#include "platform/os/presence.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Children;

// In the starter's release order, with their start events.
const std::vector<std::pair<std::string, std::string>> kReleaseOrder = {
    {"talvern", "sync_ui"}, {"mensorix", "sync_meas"}, {"scrutor", "sync_scan"},
    {"print", "sync_print"}, {"remvox", "sync_remvox"}};
const std::set<std::string> kPrograms = {"talvern", "mensorix", "print", "remvox", "scrutor"};
// Bounds for a loaded machine: a start takes some seconds, an end less.
constexpr auto kStartBound = 120s;
constexpr auto kEndBound = 60s;

// How far the start has come: programs created, programs released.
struct Progress {
    int created = 0;
    int released = 0;
};

std::string Comm(pid_t pid)
{
    std::string name = testsupport::ProcFile(pid, "comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

// The children of `pid` (all its threads'), as /proc lists them.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::istringstream in(testsupport::ProcFile(pid, ("task/" + task.path().filename().string() + "/children").c_str()));
        for (pid_t child; in >> child;)
            pids.push_back(child);
    }
    return pids;
}

bool Running(pid_t pid)
{
    const std::string stat = testsupport::ProcFile(pid, "stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::vector<std::string> PresenceFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*os::InstanceFolder(), ec))
        if (e.path().filename().string().rfind("pid.", 0) == 0)
            files.push_back(e.path().filename().string());
    return files;
}

// A PNG's width and height, from its header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head + 1, "PNG", 3) != 0)
        return {0, 0};
    auto word = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3];
    };
    return {word(16), word(20)};
}

// One start of the instrument, watched from the test.
class Start {
public:
    Start(Children& kids, const fs::path& starter) : kids_(kids)
    {
        for (const auto& [name, event] : kReleaseOrder) {
            auto e = os::Event::OpenOrCreate(event);
            EXPECT_TRUE(e) << event;
            if (e)
                events_.emplace(name, std::move(*e));
        }
        // Held from before the start, so that the ids the starter writes stay
        // readable after every program has ended.
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        EXPECT_TRUE(infos_) << os::LastError();
        starter_ = kids_.Spawn(starter.string());
    }

    pid_t StarterId() const { return starter_; }
    const std::map<pid_t, std::string>& Programs() const { return programs_; }

    // Looks at the start now; programs seen are noted.
    Progress Look()
    {
        for (const pid_t child : ChildrenOf(starter_)) {
            const std::string name = Comm(child);
            if (kPrograms.count(name))
                programs_.emplace(child, name);
        }
        Progress p;
        p.created = static_cast<int>(programs_.size());
        for (const auto& [name, event] : kReleaseOrder) {
            const os::Event& e = events_.at(name);
            if (e.Sets() == 0 || e.IsSet())
                break;
            ++p.released;
        }
        return p;
    }

    // Waits until the start has come to `at`; false when it did not.
    bool Reach(const Progress& at)
    {
        const auto deadline = Clock::now() + kStartBound;
        for (;;) {
            const Progress p = Look();
            if (p.created >= at.created && p.released >= at.released)
                return true;
            if (Clock::now() >= deadline || !Running(starter_))
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // The programs the starter left to us once it has ended that we did not
    // see as its children: those whose ids it wrote into its table.
    void TakeOrphans()
    {
        std::set<pid_t> written;
        if (infos_) {
            const auto* table = infos_->As<ProcessInfos_st>();
            for (const uint32_t id : {table->uiThreadId, table->measThreadId, table->printThreadId,
                                      table->remoteProcessId, table->scanThreadId})
                written.insert(static_cast<pid_t>(id));
        }
        for (const pid_t child : ChildrenOf(getpid())) {
            if (programs_.count(child) || child == starter_)
                continue;
            const std::string name = Comm(child);
            if (written.count(child) && kPrograms.count(name))
                programs_.emplace(child, name);
            else
                others_.emplace(child, name);
        }
    }

    // Waits for the starter's end, looking at its children until then: a
    // program it created after our last look is its child until it ends.
    std::optional<int> EndOfStarter()
    {
        const auto deadline = Clock::now() + kEndBound;
        while (Running(starter_) && Clock::now() < deadline) {
            Look();
            std::this_thread::sleep_for(1ms);
        }
        return kids_.Wait(starter_, kEndBound);
    }

    // The exit code (128 + signal) of a program seen that has ended, looked
    // at now.
    std::optional<int> Ended(pid_t pid)
    {
        if (const auto it = ends_.find(pid); it != ends_.end())
            return it->second;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid)
            return std::nullopt;
        return ends_[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The same once it has ended; nothing when it did not end within the bound.
    std::optional<int> EndOf(pid_t pid)
    {
        const auto deadline = Clock::now() + kEndBound;
        for (;;) {
            if (const auto code = Ended(pid))
                return code;
            if (Clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

    bool Released(const std::string& name) const
    {
        const os::Event& e = events_.at(name);
        return e.Sets() != 0 && !e.IsSet();
    }

    // Waits for the end of the starter and of every program seen, and gives
    // each one's exit code.
    std::map<pid_t, std::optional<int>> Ends()
    {
        std::map<pid_t, std::optional<int>> ends;
        ends[starter_] = EndOfStarter();
        TakeOrphans();
        for (const auto& [pid, name] : programs_)
            ends[pid] = EndOf(pid);
        // What else ended below us (the sanitizers' helpers) is reaped too,
        // and named in the test's output.
        int status = 0;
        for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
            const auto it = others_.find(pid);
            std::fprintf(stderr, "adopted, not a program of the start: %d (%s), ended with %d\n", static_cast<int>(pid),
                         it == others_.end() ? "?" : it->second.c_str(),
                         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        return ends;
    }

    void CloseEvents()
    {
        events_.clear();
        infos_.reset();
    }

private:
    Children& kids_;
    pid_t starter_ = -1;
    std::map<std::string, os::Event> events_;
    std::optional<os::SharedMemory> infos_;
    std::map<pid_t, std::string> programs_;
    std::map<pid_t, std::string> others_;  // adopted, never created by the starter
    std::map<pid_t, std::optional<int>> ends_;
};

enum class EndBy {
    Term,           // SIGTERM to the starter's group (Ctrl-C in scripts/start.sh)
    Int,            // SIGINT to the group
    TermToStarter,  // SIGTERM to the starter alone (kill <its pid>)
    StarterKilled,  // SIGKILL to the starter alone
};

struct EndCase {
    const char* name;
    EndBy by;
    Progress at;
};

// Named in the test list by its name alone.
void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

// From before the first release to after the last.
const EndCase kEnds[] = {
    {"TermAtTheFirstCreation", EndBy::Term, {1, 0}},
    {"TermWithAllCreatedNoneReleased", EndBy::Term, {5, 0}},
    {"TermAfterTheUserInterfacesRelease", EndBy::Term, {5, 1}},
    {"TermAfterTheMeasurementProcesssRelease", EndBy::Term, {5, 2}},
    {"TermAfterTheScanWorkersRelease", EndBy::Term, {5, 3}},
    {"TermAfterThePrintProgramsRelease", EndBy::Term, {5, 4}},
    {"TermAfterTheLastRelease", EndBy::Term, {5, 5}},
    {"IntAtTheFirstCreation", EndBy::Int, {1, 0}},
    {"IntWithAllCreatedNoneReleased", EndBy::Int, {5, 0}},
    {"IntAfterTheScanWorkersRelease", EndBy::Int, {5, 3}},
    {"TermToTheStarterAloneAfterTheUserInterfacesRelease", EndBy::TermToStarter, {5, 1}},
    {"TermToTheStarterAloneAfterTheMeasurementProcesssRelease", EndBy::TermToStarter, {5, 2}},
    {"TermToTheStarterAloneAfterTheScanWorkersRelease", EndBy::TermToStarter, {5, 3}},
    {"TermToTheStarterAloneAfterTheLastRelease", EndBy::TermToStarter, {5, 5}},
    {"StarterKilledAtTheFirstCreation", EndBy::StarterKilled, {1, 0}},
    {"StarterKilledWithAllCreatedNoneReleased", EndBy::StarterKilled, {5, 0}},
    {"StarterKilledAfterTheMeasurementProcesssRelease", EndBy::StarterKilled, {5, 2}},
};

class EndDuringTheStart : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        testsupport::SimulatedHardware("0.05", "7");
        folder_ = testsupport::StarterFolder({"talvern", "mensorix", "print", "remvox", "scrutor"}, {});
        shot_ = fs::path(std::getenv("OTDR_ROOT")) / "screen.png";
        setenv("TALVERN_SCREENSHOT_FILE", shot_.c_str(), 1);
    }

    // Every program that ran ended with 0. The measurement process ends the
    // remote-control program by force as it ends itself, once released: an
    // end it may meet first.
    void ExpectCleanEnds(Start& start, const std::map<pid_t, std::optional<int>>& ends, bool measReleased)
    {
        for (const auto& [pid, code] : ends) {
            const bool starter = pid == start.StarterId();
            const std::string name = starter ? "radixor" : start.Programs().at(pid);
            SCOPED_TRACE(name + " (" + std::to_string(pid) + ")");
            if (starter && GetParam().by == EndBy::StarterKilled)
                continue;
            ASSERT_TRUE(code.has_value()) << "did not end; see " << kids_.LogFile();
            if (name == "remvox" && measReleased && *code == 128 + SIGKILL)
                continue;
            EXPECT_EQ(*code, 0) << "see " << kids_.LogFile();
        }
    }

    Children kids_;
    fs::path folder_;
    fs::path shot_;
};

TEST_P(EndDuringTheStart, EveryProgramEndsCleanlyAndTheNextStartIsWhole)
{
    const EndCase& c = GetParam();
    {
        Start start(kids_, folder_ / "radixor");
        ASSERT_TRUE(start.Reach(c.at)) << "the start never came so far; see " << kids_.LogFile();
        if (c.by == EndBy::StarterKilled || c.by == EndBy::TermToStarter)
            kill(start.StarterId(), c.by == EndBy::StarterKilled ? SIGKILL : SIGTERM);
        else
            kill(-start.StarterId(), c.by == EndBy::Term ? SIGTERM : SIGINT);
        // Where it really stood: a busy machine may have gone on meanwhile.
        const Progress seen = start.Look();
        SCOPED_TRACE("ended with " + std::to_string(seen.created) + " created, " + std::to_string(seen.released) +
                     " released");
        if (c.by == EndBy::StarterKilled) {
            EXPECT_EQ(kids_.Wait(start.StarterId(), kEndBound), 128 + SIGKILL);
            start.TakeOrphans();
            // Those not released end by themselves; those released run on,
            // as after a start that ended well, until a person ends them.
            // One may have taken its release as the starter died: each is
            // looked at until it has done one or the other.
            for (const auto& [pid, name] : start.Programs()) {
                SCOPED_TRACE(name);
                EXPECT_TRUE(testsupport::Eventually([&, pid = pid, name = name] {
                    return start.Ended(pid).has_value() || start.Released(name);
                }, kEndBound)) << "waits for good; see " << kids_.LogFile();
                if (start.Released(name))
                    EXPECT_FALSE(start.Ended(pid).has_value()) << "ended with its starter";
                else
                    EXPECT_EQ(start.Ended(pid), 0);
            }
            kill(-start.StarterId(), SIGTERM);
        }
        if (c.by == EndBy::TermToStarter) {
            // All or nothing: the starter ends only once what it ended has
            // ended, so that a program still running after it means the
            // whole instrument runs on. After the last release that is the
            // due; before it, only the release that ran as the end came may
            // still complete.
            EXPECT_EQ(start.EndOfStarter(), 0) << "see " << kids_.LogFile();
            start.TakeOrphans();
            bool runsOn = false;
            for (const auto& [pid, name] : start.Programs())
                runsOn = runsOn || Running(pid);
            if (c.at.released == 5)
                EXPECT_TRUE(runsOn) << "the instrument was ended after its last release";
            if (seen.released < 4)
                EXPECT_FALSE(runsOn) << "half an instrument runs on";
            if (runsOn) {
                // Whole, and it stays so: a look a while later.
                std::this_thread::sleep_for(1s);
                EXPECT_EQ(start.Programs().size(), kPrograms.size());
                for (const auto& [pid, name] : start.Programs()) {
                    SCOPED_TRACE(name);
                    EXPECT_TRUE(start.Released(name));
                    EXPECT_TRUE(Running(pid));
                }
                kill(-start.StarterId(), SIGTERM);
            }
        }
        const auto ends = start.Ends();
        // As it stood in the end: one may have taken its release after we
        // looked.
        ExpectCleanEnds(start, ends, start.Released("mensorix"));
        start.CloseEvents();
        if (c.by == EndBy::StarterKilled)
            os::Presence::RemoveLeftBy(static_cast<uint32_t>(start.StarterId()));
        EXPECT_EQ(PresenceFiles(), std::vector<std::string>{}) << "see " << kids_.LogFile();
    }

    // The next start in the same instance comes up whole: every program
    // released and running, the window shown.
    Start again(kids_, folder_ / "radixor");
    ASSERT_TRUE(again.Reach({5, 5})) << "see " << kids_.LogFile();
    for (const auto& [pid, name] : again.Programs()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Running(pid));
    }
    ASSERT_EQ(again.Programs().size(), 5u);
    pid_t ui = -1;
    for (const auto& [pid, name] : again.Programs())
        if (name == "talvern")
            ui = pid;
    std::error_code ec;
    fs::remove(shot_, ec);
    // Asked again now and then: one that comes before the window is made
    // finds nothing to take a picture of.
    int looks = 0;
    EXPECT_TRUE(testsupport::Eventually([&] {
        if (looks++ % 25 == 0)
            kill(ui, SIGUSR1);
        return PngSize(shot_.string()) == std::make_pair(640u, 480u);
    }, kStartBound)) << "no picture of a 640 x 480 window at " << shot_;
    // And ends whole.
    kill(-again.StarterId(), SIGTERM);
    const auto ends = again.Ends();
    ExpectCleanEnds(again, ends, true);
    again.CloseEvents();
    EXPECT_EQ(PresenceFiles(), std::vector<std::string>{}) << "see " << kids_.LogFile();
}

INSTANTIATE_TEST_SUITE_P(Moments, EndDuringTheStart, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The user interface run alone: an end signal that comes before its own
// handler is in place has only the end request to tell it, and nothing
// else would ever look there. Held as the starter holds it, the signal
// comes at the very moment the end signals are taken over.
TEST(TheUserInterfaceAlone, EndsOnAnEndSignalThatCameBeforeItsHandlerAndStartsNothing)
{
    testsupport::SimulatedHardware("0.05", "7");
    const fs::path folder = std::getenv("OTDR_ROOT");
    auto ui = os::Process::Start(Children::BinPath("talvern"), {}, folder.string(),
                                 (folder / "talvern.log").string(), os::EndSignals::HeldUntilTakenOver);
    ASSERT_TRUE(ui) << os::LastError();
    ASSERT_EQ(kill(ui->Id(), SIGTERM), 0);
    const bool ended = ui->Wait(kEndBound) == os::ExitWait::Exited;
    if (!ended) {
        ui->Terminate();
        ui->Wait(kEndBound);
    }
    ASSERT_TRUE(ended) << "it ran on after the end signal";
    EXPECT_EQ(ui->ExitCode(), 0);
    // Nothing of its start-up: no shipped file put in place, no settings.
    EXPECT_FALSE(fs::exists(folder / "phrasesc.lng"));
    EXPECT_FALSE(fs::exists(folder / "DEVICE.INI"));
    EXPECT_EQ(PresenceFiles(), std::vector<std::string>{});
}

}  // namespace
