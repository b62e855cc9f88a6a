/*
 * Runs the format program as a child process and waits for it in a local event loop, so the user
 * interface keeps running. A timer polls the process; each poll either stores a result and quits
 * the loop or starts the next timer.
 */
#include "talvern/shell/formattool.h"

#include "platform/os/process.h"
#include "talvern/shell/uiclock.h"

#include <QEventLoop>

#include <functional>
#include <optional>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What an exit code that cannot be read counts as.
constexpr int kUnreadableExitCode = 201;
// SIGKILL ends a process at once; reaping it is a matter of moments.
constexpr std::chrono::milliseconds kReapWait{2000};

// Killing alone would leave a zombie, so the process is also waited for, within a time limit.
void End(os::Process& tool)
{
    tool.Terminate();
    (void)tool.Wait(kReapWait);
}

}  // namespace

std::vector<std::string> FormatToolArguments(int32_t highDensity)
{
    return {highDensity ? "/F:1440" : "/F:720"};
}

std::string FormatToolProgram()
{
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length. On
    // failure the tool is looked for in the current directory.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    const auto slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/ftspawn";
}

uint16_t RunFormatTool(int32_t highDensity, CUiClock& clock, const std::string& program)
{
    std::optional<os::Process> tool = os::Process::Start(program, FormatToolArguments(highDensity));
    if (!tool)
        return phrase::kErrFormatFloppy;

    const auto start = clock.Now();
    std::optional<uint16_t> result;
    uint32_t timer = 0;
    QEventLoop loop;
    std::function<void()> poll = [&] {
        // This timer has fired; clearing its id leaves only a pending one to be killed after the
        // loop.
        timer = 0;
        switch (tool->Wait(0ms)) {
        case os::ExitWait::Exited:
            result = tool->ExitCode().value_or(kUnreadableExitCode) == 0 ? 0 : phrase::kErrFormatFloppy;
            break;
        case os::ExitWait::Failed:
            End(*tool);
            result = phrase::kErrFormatFloppy;
            break;
        case os::ExitWait::TimedOut:
            // The limit is tested only while the tool still runs, so one that has just finished
            // counts by its exit code.
            if (clock.Now() - start >= kFormatToolLimit) {
                End(*tool);
                result = phrase::kErrFormatFloppy;
            }
            break;
        }
        if (result)
            loop.quit();
        else
            timer = clock.StartTimer(kFormatToolPoll, poll);
    };
    timer = clock.StartTimer(kFormatToolPoll, poll);
    // A quit before exec has no effect, so the loop must not start once a result is there.
    if (!result)
        loop.exec();
    // The callback refers to local variables, so no timer may outlive this call.
    if (timer)
        clock.KillTimer(timer);
    if (!result) {
        // The loop ended without us (the program quits): the tool goes too.
        End(*tool);
        return phrase::kErrFormatFloppy;
    }
    return *result;
}
