#include "tests/support/children.h"

#include "tests/support/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <utility>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

int PidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int MillisLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// The process groups our children lead, for a signal that ends the test
// before their owners could: a fixed table, as a handler may not allocate.
constexpr int kMaxGroups = 256;
volatile sig_atomic_t g_groups[kMaxGroups];
const pid_t g_tester = getpid();

void NoteGroup(pid_t leader)
{
    for (auto& g : g_groups)
        if (g == 0) {
            g = leader;
            return;
        }
}

void ForgetGroup(pid_t leader)
{
    for (auto& g : g_groups)
        if (g == leader)
            g = 0;
}


// The state letter and the parent of a process, from /proc/<pid>/stat (its
// name may hold blanks and parentheses: the fields follow the last ')');
// {0, 0} when it is gone.
std::pair<char, pid_t> StatOf(pid_t pid)
{
    const std::string stat = ProcFile(pid, "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return {0, 0};
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2)
        return {0, 0};
    return {state, static_cast<pid_t>(parent)};
}

pid_t ParentOf(pid_t pid)
{
    return StatOf(pid).second;
}

}  // namespace

std::string ProcFile(pid_t pid, const char* name)
{
    const int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

void EndGroupsOnSignal(int signal)
{
    // A forked child inherits the handler and the table: the groups are the
    // test process's to end.
    if (getpid() == g_tester)
        for (auto& g : g_groups)
            if (g != 0)
                kill(-static_cast<pid_t>(g), SIGKILL);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void EndOwnDescendants()
{
    const pid_t self = getpid();
    // Walked until nothing is left: a process may start another meanwhile.
    for (int round = 0; round < 10; ++round) {
        std::vector<pid_t> all;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* ent = readdir(proc)) {
                char* end = nullptr;
                const long pid = std::strtol(ent->d_name, &end, 10);
                if (end && *end == '\0' && pid > 0 && pid != self)
                    all.push_back(static_cast<pid_t>(pid));
            }
            closedir(proc);
        }
        std::map<pid_t, pid_t> parents;
        for (const pid_t pid : all)
            parents[pid] = ParentOf(pid);
        std::vector<pid_t> ours;
        for (const pid_t pid : all) {
            // Up the chain of parents: ours when it reaches this process.
            pid_t p = parents[pid];
            for (int depth = 0; p > 1 && p != self && depth < 64; ++depth) {
                const auto it = parents.find(p);
                p = it == parents.end() ? 0 : it->second;
            }
            if (p == self)
                ours.push_back(pid);
        }
        if (ours.empty())
            break;
        for (const pid_t pid : ours)
            kill(pid, SIGKILL);
        // Our own children are reaped here; theirs by their parents or init.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        usleep(10000);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

Children::Children(std::chrono::milliseconds waitBound) : waitBound_(waitBound)
{
    const char* root = std::getenv("OTDR_ROOT");
    logFile_ = std::string(root ? root : ".") + "/children.log";
}

Children::~Children()
{
    for (auto& [pid, c] : children_) {
        // The child's group: the child and what it started, also after it
        // ended itself (a starter's programs outlive it). A reaped child's
        // number names no group of ours once a process holds it again.
        if (!c.reaped || access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
            kill(-pid, SIGKILL);
        if (!c.reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ForgetGroup(pid);
        if (c.pidfd >= 0)
            close(c.pidfd);
        if (c.reportFd >= 0)
            close(c.reportFd);
    }
    if (::testing::Test::HasFailure()) {
        std::ifstream log(logFile_);
        if (log) {
            std::cerr << "---- " << logFile_ << "\n" << log.rdbuf() << "\n----\n";
        }
    }
}

std::chrono::milliseconds Children::Bound(std::chrono::milliseconds t) const
{
    return t > waitBound_ ? waitBound_ : t;
}

std::string Children::BinPath(const std::string& name)
{
    const char* dir = std::getenv("OTDR_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

pid_t Children::Launch(const std::function<void()>& inChild)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own: what it starts can be ended with it, and
        // nothing else.
        setpgid(0, 0);
        close(p[0]);
        // Our own report end survives exec; every other descriptor of the
        // test (other children's pipes, named objects) is close-on-exec.
        fcntl(p[1], F_SETFD, 0);
        ReportFd() = p[1];
        const int log = open(logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        inChild();
        _exit(126);
    }
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return -1;
    }
    // Either side may come first; the child's own call may already have run.
    setpgid(pid, pid);
    NoteGroup(pid);
    Child c;
    c.pidfd = PidfdOpen(pid);
    c.reportFd = p[0];
    children_[pid] = std::move(c);
    return pid;
}

pid_t Children::Spawn(const std::string& program, const std::vector<std::string>& args)
{
    const std::string path = program.find('/') == std::string::npos ? BinPath(program) : program;
    std::vector<std::string> argvStore{path};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OTDR_TEST_REPORT_FD=", 20) != 0)
            envStore.emplace_back(*e);
    const std::size_t fdEntry = envStore.size();
    // The entry is filled in the child, when the descriptor number is known;
    // its room is made now so that nothing is allocated after the fork.
    envStore.emplace_back(64, '\0');
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return Launch([&] {
        char* slot = envp[fdEntry];
        std::snprintf(slot, 64, "OTDR_TEST_REPORT_FD=%d", ReportFd());
        execve(path.c_str(), argv.data(), envp.data());
        std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(errno));
        _exit(127);
    });
}

pid_t Children::Fork(const std::function<int()>& body)
{
    return Launch([&] {
        const int rc = body();
        std::fflush(nullptr);
        _exit(rc);
    });
}

std::optional<int> Children::Wait(pid_t pid, std::chrono::milliseconds timeout)
{
    auto it = children_.find(pid);
    if (it == children_.end())
        return std::nullopt;
    Child& c = it->second;
    if (c.reaped)
        return c.exitCode;
    const auto deadline = std::chrono::steady_clock::now() + Bound(timeout);
    for (;;) {
        pollfd p{c.pidfd, POLLIN, 0};
        const int rc = poll(&p, 1, MillisLeft(deadline));
        if (rc > 0)
            break;
        if (rc == 0)
            return std::nullopt;
        if (errno != EINTR)
            return std::nullopt;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return std::nullopt;
    c.reaped = true;
    c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return c.exitCode;
}

std::optional<std::string> Children::ReadReport(pid_t pid, std::chrono::milliseconds timeout)
{
    auto it = children_.find(pid);
    if (it == children_.end() || it->second.reportFd < 0)
        return std::nullopt;
    Child& c = it->second;
    const auto deadline = std::chrono::steady_clock::now() + Bound(timeout);
    for (;;) {
        if (const auto nl = c.pending.find('\n'); nl != std::string::npos) {
            std::string line = c.pending.substr(0, nl);
            c.pending.erase(0, nl + 1);
            return line;
        }
        pollfd p{c.reportFd, POLLIN, 0};
        const int rc = poll(&p, 1, MillisLeft(deadline));
        if (rc == 0)
            return std::nullopt;
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        char buf[256];
        const ssize_t n = read(c.reportFd, buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;  // the child ended
        c.pending.append(buf, static_cast<std::size_t>(n));
    }
}

bool Children::WaitFor(pid_t pid, const std::string& expected, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + Bound(timeout);
    for (;;) {
        auto line = ReadReport(pid, std::chrono::milliseconds(MillisLeft(deadline)));
        if (!line)
            return false;
        if (*line == expected)
            return true;
    }
}

bool Children::WaitUntilBlocked(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + Bound(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        // Ended (gone, or a zombie not yet reaped): it blocks no more.
        const char state = StatOf(pid).first;
        if (state == 0 || state == 'Z' || state == 'X')
            return false;
        // The first field is the number of the system call it is blocked in
        // ("running" while it runs).
        const std::string call = ProcFile(pid, "syscall");
        char* end = nullptr;
        const long number = std::strtol(call.c_str(), &end, 10);
        if (end != call.c_str() && number == SYS_futex)
            return true;
        usleep(1000);
    }
    return false;
}

void Children::Kill(pid_t pid)
{
    auto it = children_.find(pid);
    if (it == children_.end() || it->second.reaped)
        return;
    kill(pid, SIGKILL);
    Wait(pid);
}

}  // namespace testsupport
