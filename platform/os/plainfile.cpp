/*
 * Opens files by name and turns away what is not a regular file. OpenPlainFile does the work: it
 * opens without blocking, checks the descriptor it got and then restores blocking mode;
 * OpenPlainStream and ReadPlainFile build on it. It reports a failure through detail::Fail and
 * errno, which it saves around calls that could change it.
 */
#include "platform/os/plainfile.h"

#include "platform/os/error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    // Callers have ruled out regular files, so a character or block device is left.
    return "a device";
}

int Refuse(const std::string& path, mode_t mode)
{
    const int err = S_ISDIR(mode) ? EISDIR : ENXIO;
    detail::Fail(path + " is not a plain file (" + KindOf(mode) + " stands in its place)");
    // Set last, so that nothing done in Fail can change what the caller sees.
    errno = err;
    return -1;
}

}  // namespace

int OpenPlainFile(const std::string& path, int flags, mode_t mode)
{
    // Not blocking: a FIFO opens at once (or, for writing without a reader,
    // fails with ENXIO) and is then refused below.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        // Saved before stat, which overwrites errno when it fails.
        const int err = errno;
        struct stat st {};
        // A FIFO without a reader, or a folder opened for writing.
        if ((err == ENXIO || err == EISDIR) && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return Refuse(path, st.st_mode);
        detail::Fail("cannot open " + path, err);
        errno = err;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        detail::Fail("cannot open " + path, err);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Refuse(path, st.st_mode);
    }
    // O_NONBLOCK was meant for the open alone, so it is cleared unless the caller asked for it.
    if (!(flags & O_NONBLOCK)) {
        const int now = fcntl(fd, F_GETFL);
        if (now >= 0)
            fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    }
    return fd;
}

std::FILE* OpenPlainStream(const std::string& path, const char* mode)
{
    if (!mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    int flags = 0;
    // The mode for fdopen leaves out 'x' and 'b': creating, truncating and O_EXCL are settled by
    // the open flags, as fdopen does none of them.
    std::string streamMode;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; streamMode = "r"; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; streamMode = "w"; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; streamMode = "a"; break;
    default: errno = EINVAL; return nullptr;
    }
    for (const char* c = mode + 1; *c; ++c) {
        if (*c == '+') {
            // Replaces the access mode and keeps the rest: "w+" becomes O_RDWR | O_CREAT |
            // O_TRUNC.
            flags = (flags & ~O_ACCMODE) | O_RDWR;
            streamMode += '+';
        } else if (*c == 'x') {
            flags |= O_EXCL;
        }
        // 'b' means nothing here; 'e' (close-on-exec) holds for every open.
    }
    const int fd = OpenPlainFile(path, flags);
    if (fd < 0)
        return nullptr;
    std::FILE* f = fdopen(fd, streamMode.c_str());
    if (!f) {
        const int err = errno;
        // fdopen takes over the descriptor only when it succeeds.
        close(fd);
        errno = err;
    }
    return f;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // After a short write of 4 out of 10 bytes, the next round offers the remaining 6.
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ReadPlainFile(const std::string& path, std::size_t limit)
{
    const int fd = OpenPlainFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before the append, so text never outgrows limit. With limit 10000, reads of 8192
        // and 2000 bytes fail at the second; exactly 10000 bytes pass, as the final read of 0 adds
        // nothing.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > limit) {
            detail::Fail(n < 0 ? "cannot read " + path : path + " is too large", n < 0 ? errno : 0);
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

std::optional<std::string> NotAPlainFile(const std::string& path)
{
    struct stat st {};
    // A path that stat cannot reach counts as nothing there.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    return KindOf(st.st_mode);
}

}  // namespace os
