#pragma once
// Starting and ending processes.
//
// Priorities are nice values of the process's main thread (the thread whose
// id is the process id; threads it starts later inherit it): AboveNormal -5,
// Normal 0, BelowNormal 5. Raising a priority needs privileges; without them
// SetPriority leaves it and returns false, which callers may ignore.
// Hiding a process from the task list has nothing to do here.
#include "platform/os/error.h"
#include "platform/os/timeout.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace os {

enum class Priority { AboveNormal, Normal, BelowNormal };

enum class ExitWait { Exited, TimedOut, Failed };

// How a started program meets the end signals (SIGTERM, SIGINT, SIGHUP)
// before its own code runs.
enum class EndSignals {
    Default,  // their default action: the process ends where it stands
    // Blocked until the program takes them over (EndRequest unblocks them):
    // one that comes while the program loads waits for it, so that even
    // the first moment of a start ends cleanly.
    HeldUntilTakenOver,
};

class Process {
public:
    // Starts `program` (a path; relative ones resolve against the current
    // folder of the caller) with argv[0] = program and then `args`, in
    // `workingFolder` ("" keeps the caller's), with standard output and error
    // appended to `logFile` when one is given. The child inherits the
    // environment, OTDR_INSTANCE included, and default signal handling but
    // where `endSignals` holds the end signals. nullopt when the program
    // cannot be started (see LastError).
    static std::optional<Process> Start(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& workingFolder = "",
                                        const std::optional<std::string>& logFile = std::nullopt,
                                        EndSignals endSignals = EndSignals::Default);

    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Leaves the process running.
    ~Process();

    pid_t Id() const { return pid_; }
    // Waits for the end of the process (and reaps it).
    ExitWait Wait(std::chrono::milliseconds timeout);
    // The exit code (as ExitCode) of a process that has ended, looked at
    // without collecting it: whoever reaps it later (we, or whoever adopts
    // it once we have ended) still finds its status. nullopt while it runs.
    std::optional<int> Ended() const;
    // Waits up to `timeout` for the end of the process without collecting
    // it; true once it has ended.
    bool AwaitEnd(std::chrono::milliseconds timeout) const;
    // Asks the process to end (SIGTERM); false when it cannot be asked.
    bool AskToEnd() const;
    // Exit code after Wait gave Exited: the code, or 128 + signal number.
    std::optional<int> ExitCode() const { return exitCode_; }
    // Ends the process at once (SIGKILL).
    bool Terminate() const;

private:
    Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exitCode_;
};

pid_t CurrentProcessId();
// Ends a process at once (as TerminateProcess does); false when there is no
// such process or we may not end it.
bool TerminateProcess(pid_t pid);
// Waits for any process, ours or not, to end.
ExitWait WaitForProcessExit(pid_t pid, std::chrono::milliseconds timeout);
bool SetPriority(pid_t pid, Priority priority);

// The calling thread's own priority, as its nice value (threads have their
// own on Linux). TimeCritical is the highest there is (-20); raising needs
// privileges, so a caller that cannot raise keeps its priority and carries
// on (false).
inline constexpr int kTimeCriticalNice = -20;
int GetThreadNice();
bool SetThreadNice(int nice);
// Nothing to hide on this system; always true.
inline bool HideFromTaskList(pid_t) { return true; }

}  // namespace os
