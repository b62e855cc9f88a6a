#include "mensorix/remote_control.h"

#include "platform/os/plainfile.h"
#include "platform/os/presence.h"
#include "platform/os/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace mensorix {

namespace {

std::string FileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProcPath(pid_t pid, const char* what)
{
    return "/proc/" + std::to_string(pid) + "/" + what;
}

int PidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSignal(int pidfd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

std::optional<ProcessIdentity> IdentityOf(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    // Read plainly: the process may end between the open and the read, which
    // a file stream's iterator reports by throwing.
    const auto read = os::ReadPlainFile(ProcPath(pid, "stat"), 4096);
    if (!read)
        return std::nullopt;
    const std::string& stat = *read;
    // The command name in parentheses may hold blanks and parentheses itself:
    // the fields go on after the last ')'. The start time is field 22, the
    // 20th after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    ProcessIdentity id;
    try {
        id.startTicks = std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }

    char exe[4096];
    const ssize_t n = readlink(ProcPath(pid, "exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<std::size_t>(n));
        // A program replaced on disk while it runs is shown "... (deleted)".
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        id.exeName = FileName(path);
    }
    std::ifstream cmdline(ProcPath(pid, "cmdline"), std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    id.argv0Name = FileName(argv0);
    return id;
}

bool IsRemoteControl(const ProcessIdentity& identity)
{
    return identity.exeName == kRemoteControlProgram || identity.argv0Name == kRemoteControlProgram;
}

RemoteControlProcess::~RemoteControlProcess()
{
    Drop();
}

void RemoteControlProcess::Drop()
{
    if (pidfd_ >= 0)
        close(pidfd_);
    pidfd_ = -1;
    pid_ = 0;
    startTicks_ = 0;
}

bool RemoteControlProcess::Adopt(uint32_t id)
{
    Drop();
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0 || pid == getpid())
        return false;
    // The descriptor first, then the look at /proc: while the descriptor's
    // process still lives afterwards, the /proc entry we read was its own.
    const int fd = PidfdOpen(pid);
    if (fd < 0 && errno != ENOSYS)
        return false;   // no such process (or not ours to end)
    const std::optional<ProcessIdentity> who = IdentityOf(pid);
    if (!who || !IsRemoteControl(*who) || (fd >= 0 && PidfdSignal(fd, 0) != 0)) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    pid_ = pid;
    pidfd_ = fd;
    startTicks_ = who->startTicks;
    return true;
}

bool RemoteControlProcess::Terminate()
{
    if (pid_ <= 0)
        return false;
    bool ended = false;
    if (pidfd_ >= 0) {
        ended = PidfdSignal(pidfd_, SIGKILL) == 0;
    } else {
        // The same program started at the same tick is the same process.
        const std::optional<ProcessIdentity> now = IdentityOf(pid_);
        if (now && IsRemoteControl(*now) && now->startTicks == startTicks_)
            ended = kill(pid_, SIGKILL) == 0;
    }
    // A killed process cannot take its presence file along: we do, once it
    // has gone.
    if (ended && os::WaitForProcessExit(pid_, std::chrono::seconds(5)) == os::ExitWait::Exited)
        os::Presence::RemoveLeftBy(static_cast<uint32_t>(pid_));
    Drop();
    return ended;
}

}  // namespace mensorix
