#include "platform/os/replacefile.h"

#include "platform/os/floppy.h"
#include "platform/os/plainfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// The temporary file beside a target; removed again unless it was put at
// the target's name.
class Beside {
public:
    Beside() = default;
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside()
    {
        if (!temp_.empty())
            unlinkat(dir_, temp_.c_str(), 0);
        if (fd_ >= 0)
            close(fd_);
        if (dir_ >= 0)
            close(dir_);
    }

    // Looks at what stands at the target and makes the temporary file: false
    // (LastError) for a folder there, or, with `keepReadOnly`, a read-only
    // file.
    bool Open(const std::string& target, bool keepReadOnly)
    {
        target_ = target;
        if (!MayWrite(target))
            return Fail(errno);
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
        name_ = slash == std::string::npos ? target : target.substr(slash + 1);
        if (name_.empty() || name_ == "." || name_ == "..")
            return Fail(EISDIR);
        dir_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_ < 0)
            return Fail(errno);
        if (fstatat(dir_, name_.c_str(), &old_, AT_SYMLINK_NOFOLLOW) == 0) {
            oldFile_ = S_ISREG(old_.st_mode);
            if (S_ISDIR(old_.st_mode))
                return Fail(EISDIR);
            if (keepReadOnly && oldFile_ && !(old_.st_mode & S_IWUSR))
                return Fail(EACCES);
        } else if (errno != ENOENT) {
            return Fail(errno);
        }
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp =
                "." + name_ + "." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".tmp";
            fd_ = openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                temp_ = temp;
                // A save into the folder removes a temporary file only while
                // nobody holds it so.
                flock(fd_, LOCK_EX | LOCK_NB);
                return true;
            }
            if (errno != EEXIST)
                return Fail(errno);
        }
        return Fail(EEXIST);
    }

    int Fd() const { return fd_; }
    // The regular file that stood at the name, or null.
    const struct stat* OldFile() const { return oldFile_ ? &old_ : nullptr; }

    bool Write(const char* data, std::size_t size) { return WriteAll(fd_, data, size) || Fail(errno ? errno : EIO); }

    // Stores the contents and puts them at the name. The file stays open (and
    // held) until it stands there.
    bool Commit(AtName atName)
    {
        if (fsync(fd_) != 0)
            return Fail(errno);
        int rc = 0;
        if (atName == AtName::Replace) {
            rc = renameat(dir_, temp_.c_str(), dir_, name_.c_str());
        } else {
            rc = renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without it: looked at first, as a copy that
                // refuses an existing file always did.
                struct stat st {};
                if (fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    errno = EEXIST;
                else
                    rc = renameat(dir_, temp_.c_str(), dir_, name_.c_str());
            }
        }
        if (rc != 0)
            return Fail(errno);
        temp_.clear();
        return true;
    }

private:
    bool Fail(int err) { return detail::Fail("cannot write " + target_, err); }

    std::string target_;
    std::string name_;
    std::string temp_;
    int dir_ = -1;
    int fd_ = -1;
    struct stat old_ {};
    bool oldFile_ = false;
};

}  // namespace

bool ReplaceFile(const std::string& file, std::string_view contents)
{
    Beside out;
    if (!out.Open(file, false))
        return false;
    if (const struct stat* old = out.OldFile())
        fchmod(out.Fd(), old->st_mode & 07777);
    return out.Write(contents.data(), contents.size()) && out.Commit(AtName::Replace);
}

bool CopyFileTo(const std::string& from, const std::string& to, AtName atName)
{
    // Non-blocking: a FIFO at the name must not hold the copy.
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return detail::Fail("cannot copy " + from, errno);
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        close(in);
        return detail::Fail("cannot copy " + from + ": not a plain file", S_ISREG(st.st_mode) ? err : 0);
    }
    Beside out;
    bool ok = out.Open(to, true);
    if (ok && fchmod(out.Fd(), st.st_mode & 07777) != 0)
        ok = detail::Fail("cannot copy " + from, errno);
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = detail::Fail("cannot copy " + from, errno);
        else if (n == 0)
            break;
        else
            ok = out.Write(buffer, static_cast<std::size_t>(n));
    }
    close(in);
    return ok && out.Commit(atName);
}

}  // namespace os
