/*
 * Starts programs with fork and exec, and watches, signals and reprioritises processes by id.
 * Start hands back a Process that owns a pidfd; Wait and AwaitEnd poll that descriptor through
 * PollEnd, which gives them the time limit waitpid lacks. Wait alone reaps the child and stores
 * its exit code, and from then on the signalling methods refuse, because the id may by then name
 * another process. The free functions take a bare id and keep no state.
 */
#include "platform/os/process.h"

#include "platform/os/error.h"
#include "platform/os/segment.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {
namespace {

int PidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Polls a pidfd until it reports the end of its process; false on time-out.
bool PollEnd(int pidfd, std::chrono::milliseconds timeout)
{
    // Fixed once, so that a poll restarted after a signal does not lengthen the whole wait.
    const auto deadline = detail::DeadlineAfter(timeout);
    for (;;) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // The cast drops the fraction, so one is added: 2.7 ms left becomes 2 and polls for 3,
            // where polling for 0 in the last millisecond would spin. The cap keeps a long wait
            // within int, and the loop then polls again.
            wait = left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
        }
        pollfd p{pidfd, POLLIN, 0};
        const int rc = poll(&p, 1, wait);
        if (rc > 0)
            return true;
        if (rc == 0 && deadline && std::chrono::steady_clock::now() >= *deadline)
            return false;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// Whether the process of a pidfd has ended, looked at now.
bool EndedNow(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Folds a wait status into one number: exit(3) gives 3, an end by SIGKILL (9) gives 137.
int CodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::optional<Process> Process::Start(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& workingFolder, const std::optional<std::string>& logFile,
                                      EndSignals endSignals)
{
    std::error_code ec;
    // Made absolute here because the child changes folder before execv, which would otherwise
    // resolve a relative path there.
    const std::string path = std::filesystem::absolute(program, ec).string();
    if (ec || access(path.c_str(), X_OK) != 0) {
        detail::Fail("cannot start " + program, ec ? ec.value() : errno);
        return std::nullopt;
    }
    // Everything the child needs is built before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once argvStore has its final size, since growth would move the strings
    // they point into.
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int logFd = -1;
    if (logFile) {
        logFd = open(logFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd < 0) {
            detail::Fail("cannot open log file " + *logFile, errno);
            return std::nullopt;
        }
    }
    int report[2];
    // Carries the child's errno back. A successful exec closes the write end by its close-on-exec
    // flag, so the parent reads end-of-file; a failed step writes an int first.
    if (pipe2(report, O_CLOEXEC) != 0) {
        detail::Fail("cannot start " + program, errno);
        if (logFd >= 0)
            close(logFd);
        return std::nullopt;
    }
    // Every signal waits across the fork: one that came in the child before
    // its handlers are reset would run the caller's handler there and be
    // lost, one after the reset would end the child before its exec.
    sigset_t all, callers;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &callers);
    const pid_t pid = fork();
    if (pid == 0) {
        // A fresh program starts with default signal handling, whatever the
        // starter blocked or ignored.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &dfl, nullptr);
        // The mask, unlike the handlers, lives on through the exec.
        sigset_t mask;
        sigemptyset(&mask);
        if (endSignals == EndSignals::HeldUntilTakenOver) {
            sigaddset(&mask, SIGTERM);
            sigaddset(&mask, SIGINT);
            sigaddset(&mask, SIGHUP);
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        int err = 0;
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            err = errno;
        if (!err && logFd >= 0 && (dup2(logFd, STDOUT_FILENO) < 0 || dup2(logFd, STDERR_FILENO) < 0))
            err = errno;
        if (!err) {
            execv(path.c_str(), argv.data());
            err = errno;
        }
        (void)!write(report[1], &err, sizeof err);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        _exit(127);
    }
    // Kept before the clean-up calls below can overwrite it.
    const int forkErr = errno;
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    // With this end still open here, the read below would never see end-of-file after a good exec.
    close(report[1]);
    if (logFd >= 0)
        close(logFd);
    if (pid < 0) {
        errno = forkErr;
        detail::Fail("cannot start " + program, errno);
        close(report[0]);
        return std::nullopt;
    }
    int childErr = 0;
    ssize_t n;
    do
        n = read(report[0], &childErr, sizeof childErr);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        // The child has reported and is about to exit; collecting it keeps it from staying a
        // zombie.
        waitpid(pid, nullptr, 0);
        detail::Fail("cannot start " + program, childErr);
        return std::nullopt;
    }
    // When no pidfd can be had the handle still carries the id: the signalling methods work, while
    // Wait and AwaitEnd fail.
    return Process(pid, PidfdOpen(pid));
}

Process::Process(Process&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_), exitCode_(other.exitCode_)
{
    // One owner per descriptor: the source's destructor must not close it again.
    other.pid_ = -1;
    other.pidfd_ = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        if (pidfd_ >= 0)
            close(pidfd_);
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

Process::~Process()
{
    if (pidfd_ >= 0)
        close(pidfd_);
}

ExitWait Process::Wait(std::chrono::milliseconds timeout)
{
    if (exitCode_)
        return ExitWait::Exited;
    if (pid_ <= 0 || pidfd_ < 0) {
        detail::Fail("wait on an empty process handle");
        return ExitWait::Failed;
    }
    if (!PollEnd(pidfd_, timeout))
        return ExitWait::TimedOut;
    int status = 0;
    pid_t rc;
    do
        rc = waitpid(pid_, &status, 0);
    while (rc < 0 && errno == EINTR);
    if (rc != pid_) {
        detail::Fail("cannot reap the process", errno);
        return ExitWait::Failed;
    }
    exitCode_ = CodeOf(status);
    return ExitWait::Exited;
}

std::optional<int> Process::Ended() const
{
    if (exitCode_)
        return exitCode_;
    if (pid_ <= 0)
        return std::nullopt;
    // Zeroed because waitid with WNOHANG also returns 0 for a child still running, leaving si_pid
    // at 0, which the test below tells apart.
    siginfo_t info{};
    int rc;
    do
        rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) {
        if (info.si_pid != pid_)
            return std::nullopt;
        // Matches CodeOf: for an end by signal si_status is the signal number, so SIGTERM (15)
        // gives 143.
        return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    // Collected by someone else already: its end is all we can know.
    if (pidfd_ >= 0 && EndedNow(pidfd_))
        return -1;
    return std::nullopt;
}

bool Process::AwaitEnd(std::chrono::milliseconds timeout) const
{
    if (exitCode_)
        return true;
    if (pid_ <= 0 || pidfd_ < 0) {
        detail::Fail("wait on an empty process handle");
        return false;
    }
    return PollEnd(pidfd_, timeout);
}

bool Process::AskToEnd() const
{
    // Once reaped, the id may belong to a stranger, so no signal is sent.
    if (exitCode_)
        return false;
    if (pid_ <= 0)
        return detail::Fail("no process to end");
    if (kill(pid_, SIGTERM) != 0)
        return detail::Fail("cannot ask process " + std::to_string(pid_) + " to end", errno);
    return true;
}

bool Process::Terminate() const
{
    return !exitCode_ && TerminateProcess(pid_);
}

pid_t CurrentProcessId()
{
    return getpid();
}

bool TerminateProcess(pid_t pid)
{
    // kill takes 0 and negative ids as process groups or every process it may reach, so they are
    // stopped here.
    if (pid <= 0)
        return detail::Fail("no process to end");
    if (kill(pid, SIGKILL) != 0)
        return detail::Fail("cannot end process " + std::to_string(pid), errno);
    return true;
}

ExitWait WaitForProcessExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const int fd = pid > 0 ? PidfdOpen(pid) : -1;
    if (fd < 0) {
        // Already gone (ESRCH) counts as ended.
        if (pid > 0 && errno == ESRCH)
            return ExitWait::Exited;
        detail::Fail("cannot watch process " + std::to_string(pid), errno);
        return ExitWait::Failed;
    }
    // Nothing is reaped, so a child of ours still has its status for a later Wait.
    const bool ended = PollEnd(fd, timeout);
    close(fd);
    return ended ? ExitWait::Exited : ExitWait::TimedOut;
}

bool SetPriority(pid_t pid, Priority priority)
{
    const int nice = priority == Priority::AboveNormal ? -5 : priority == Priority::Normal ? 0 : 5;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice) != 0)
        return detail::Fail("cannot set the priority of " + std::to_string(pid), errno);
    return true;
}

int GetThreadNice()
{
    // -1 is a valid nice value, so errno, cleared first, is what tells a failure; that reads as 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno != 0 ? 0 : nice;
}

bool SetThreadNice(int nice)
{
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
        return detail::Fail("cannot set the priority of this thread", errno);
    return true;
}

}  // namespace os
