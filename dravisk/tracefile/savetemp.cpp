/*
 * Finds and deletes temporary files left by saves whose process has ended. A file's name tells
 * which process wrote it, and an flock tells whether it is still being written: MarkSaveInProgress
 * takes the lock that RemoveStaleSaveFiles must win before it deletes.
 */
#include "dravisk/tracefile/savetemp.h"

#include "platform/os/foldernames.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool AllDigits(const std::string& s)
{
    // Ten digits are enough for the largest accepted id, 2147483647.
    if (s.empty() || s.size() > 10)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The process id in a temporary file's name, or nullopt for another name.
std::optional<pid_t> WriterOf(const std::string& name)
{
    static const std::string kSuffix = ".tmp";
    if (name.size() < 2 + kSuffix.size() || name[0] != '.' ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    const std::string stem = name.substr(0, name.size() - kSuffix.size());
    const auto serialDot = stem.rfind('.');
    if (serialDot == std::string::npos || serialDot == 0 || !AllDigits(stem.substr(serialDot + 1)))
        return std::nullopt;
    // Searched from the right, so the saved name may contain dots: ".a.sor.4711.3.tmp" gives 4711.
    // ".4711.3.tmp" has no name part and is refused.
    const auto pidDot = stem.rfind('.', serialDot - 1);
    if (pidDot == std::string::npos || pidDot < 2 || !AllDigits(stem.substr(pidDot + 1, serialDot - pidDot - 1)))
        return std::nullopt;
    const long pid = std::strtol(stem.c_str() + pidDot + 1, nullptr, 10);
    // An id of 0 would make kill address our own process group.
    if (pid <= 0 || pid > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool Gone(pid_t pid)
{
    // Signal 0 only tests for existence. Failure with EPERM means the process lives under another
    // user, so only ESRCH counts.
    return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

void MarkSaveInProgress(int fd)
{
    // The kernel drops the lock when the process dies, however it ends.
    flock(fd, LOCK_EX | LOCK_NB);
}

void RemoveStaleSaveFiles(const std::string& folder)
{
    // The folder's hidden names, from its notes after the first save into it.
    const auto hidden = os::HiddenNames(folder, os::FolderUse::KeepNotes);
    if (!hidden)
        return;
    int dirFd = -1;
    for (const std::string& name : *hidden) {
        const auto writer = WriterOf(name);
        if (!writer || !Gone(*writer))
            continue;
        if (dirFd < 0 && (dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
            return;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO from blocking the open.
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat open {}, named {};
        // Only the plain file we looked at, and only while nobody writes it.
        if (fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == open.st_ino &&
            named.st_dev == open.st_dev)
            unlinkat(dirFd, name.c_str(), 0);
        close(fd);
    }
    if (dirFd >= 0)
        close(dirFd);
}
