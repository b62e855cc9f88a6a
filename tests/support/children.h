#pragma once
// Child processes of one test.
//
// Children run in the test's instance namespace and data folder (they
// inherit OTDR_INSTANCE and OTDR_ROOT), write their output to children.log in
// the test's data folder (shown when the test failed), and report progress
// lines back over a pipe (report.h). Every wait is bounded. Each child
// leads a process group of its own, and the destructor ends every group it
// started (the child and what the child started), so that nothing left
// running can hold the test run; nothing else is ended.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class Children {
public:
    explicit Children(std::chrono::milliseconds waitBound = std::chrono::seconds(60));
    ~Children();
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    // Starts a program (a name is looked up in the build's bin folder); -1 on failure.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& args = {});
    // Runs body in a forked child; its result is the child's exit code.
    pid_t Fork(const std::function<int()>& body);

    // Exit code (128 + signal for a killed child), or nullopt when the child
    // did not end within the time-out (never longer than the wait bound).
    std::optional<int> Wait(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // The next line the child reported, or nullopt after the time-out (never
    // longer than the wait bound) or when the child ended without one.
    std::optional<std::string> ReadReport(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // Waits for a report line equal to `expected`.
    bool WaitFor(pid_t pid, const std::string& expected,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // Waits until the child's main thread sleeps in a futex wait (an event
    // or mutex wait), so that a test can be sure to exercise the wake.
    bool WaitUntilBlocked(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // SIGKILL and reap.
    void Kill(pid_t pid);

    const std::string& LogFile() const { return logFile_; }
    // Path of a program of the build (OTDR_TEST_BIN_DIR/name).
    static std::string BinPath(const std::string& name);

private:
    struct Child {
        int pidfd = -1;
        int reportFd = -1;
        std::string pending;  // report bytes after the last full line
        bool reaped = false;
        int exitCode = 0;
    };
    // Forks a child that runs inChild with its report pipe and log in place,
    // and keeps it in children_; -1 on failure.
    pid_t Launch(const std::function<void()>& inChild);
    std::chrono::milliseconds Bound(std::chrono::milliseconds t) const;

    std::chrono::milliseconds waitBound_;
    std::string logFile_;
    std::map<pid_t, Child> children_;
};

// A file of /proc/<pid>, "" when the process is gone. Plain reads: the
// process may end between the open and the read, which a file stream
// reports by throwing from its iterators.
std::string ProcFile(pid_t pid, const char* name);

// Ends every process this test process started, directly or through the
// processes it started (alive and found through their parents), and reaps
// its own children. The test program's end calls it.
void EndOwnDescendants();
// A signal handler that ends the groups of the children still held, then
// ends the test program by the signal.
void EndGroupsOnSignal(int signal);

}  // namespace testsupport
