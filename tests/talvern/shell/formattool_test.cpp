// The floppy format through the outside tool: its command lines without a
// shell, its exit codes, and the bounded wait on the injected clock.
#include "platform/ftspawn/floppyformat.h"
#include "platform/os/floppy.h"
#include "platform/os/paths.h"
#include "qt_fixture.h"
#include "talvern/shell/formattool.h"
#include "talvern/shell/uiclock.h"

#include <QTimer>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Our child running the tool, with its argument vector; 0 when there is none.
pid_t FindTool(std::vector<std::string>& argv)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        if (!(stat >> pid >> comm >> state >> parent) || parent != getpid() || comm != "(ftspawn)")
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        argv.clear();
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            argv.push_back(arg);
        return std::stoi(pid);
    }
    return 0;
}

// Whether a child of ours runs (the tool, or our fork before it became the
// tool); one that has ended but is not reaped yet does not.
bool ChildRunning()
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name may hold blanks: the fields follow its closing parenthesis.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == getpid() && state != "Z" && state != "X")
            return true;
    }
    return false;
}

class FormatFloppy : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk = *os::MapPath("A:\\");
        fs::create_directories(disk);
        std::ofstream(fs::path(disk) / "FIBRE01.SOR") << "trace";
    }

    // Runs the format while the clock moves on by `step` every few real
    // milliseconds, watching for the tool meanwhile. A tool that ends takes
    // no time on the clock, however slowly the machine runs it: the clock
    // moves only while no child of ours runs, unless `whileItRuns`.
    uint16_t Run(int32_t highDensity, std::chrono::milliseconds step, bool whileItRuns = false)
    {
        tool = 0;
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            if (!tool)
                tool = FindTool(toolArgv);
            if (whileItRuns || !ChildRunning())
                clock.Advance(step);
        });
        drive.start(5);
        const auto start = clock.Now();
        const uint16_t result = RunFormatTool(highDensity, clock);
        waited = clock.Now() - start;
        return result;
    }
    bool Formatted() const { return fs::is_empty(disk); }

    CManualUiClock clock;
    std::string disk;
    pid_t tool = 0;
    std::vector<std::string> toolArgv;
    std::chrono::milliseconds waited{0};
};

TEST_F(FormatFloppy, ExitCodeZeroIsSuccessAndAnyOtherEnd404)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int32_t highDensity;
        uint16_t result;
        std::optional<uint32_t> capacity;
    };
    const Case cases[] = {
        {"high density", [] {}, 1, 0, 1440},
        {"double density", [] {}, 0, 0, 720},
        {"the tool fails with exit code 3", [] { ftspawn::SetFault({ftspawn::Fault::ExitCode, 3}); }, 1, 404, {}},
        {"a write-protected disk", [] { os::SetFloppyState(os::FloppyState::WriteProtected); }, 1, 404, {}},
        {"no disk", [] { os::SetFloppyState(os::FloppyState::Absent); }, 0, 404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(fs::path(disk) / "NEW.SET") << "[x]";
        fs::remove(ftspawn::CapacityFile());
        c.arrange();
        EXPECT_EQ(Run(c.highDensity, 200ms), c.result);
        EXPECT_LT(waited, kFormatToolLimit);
        EXPECT_EQ(ftspawn::RecordedCapacity(), c.capacity);
        EXPECT_EQ(Formatted(), c.result == 0);
        ftspawn::SetFault({});
        os::SetFloppyState(os::FloppyState::Present);
    }
}

TEST_F(FormatFloppy, AToolThatNeverEndsGives404AtTheLimitAndIsEnded)
{
    ASSERT_TRUE(ftspawn::SetFault({ftspawn::Fault::Hang, 0}));
    EXPECT_EQ(Run(1, 1000ms, /*whileItRuns=*/true), 404);
    EXPECT_GE(waited, kFormatToolLimit);
    EXPECT_LE(waited, kFormatToolLimit + 1000ms);
    // It ran as the two words of its command line, no shell between.
    ASSERT_NE(tool, 0);
    ASSERT_EQ(toolArgv.size(), 2u);
    EXPECT_EQ(fs::path(toolArgv[0]).filename(), "ftspawn");
    EXPECT_EQ(toolArgv[1], "/F:1440");
    // Ended and reaped.
    errno = 0;
    EXPECT_EQ(kill(tool, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(Formatted());
    EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(FormatFloppy, AToolThatCannotBeStartedGives404AtOnce)
{
    EXPECT_EQ(RunFormatTool(1, clock, "/nonexistent/ftspawn"), 404);
    EXPECT_EQ(clock.Now(), 0ms);
    EXPECT_FALSE(Formatted());
}

}  // namespace
