/*
 * Keeps named objects as files whose use is tracked by kernel locks rather than by a stored count.
 * HolderFile::Open settles under a guard lock whether the caller is the first holder; OpenState
 * builds on it, reserving and mapping the file and, for a first holder, clearing and initialising
 * the record before others can join. HolderFile and Mapping each own one resource and pass it on
 * by move. The futex functions let processes sleep on a shared word, up to a deadline from
 * DeadlineAfter.
 */
#include "platform/os/segment.h"

#include "platform/os/error.h"
#include "platform/os/timeout.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os::detail {

bool LockByte(int fd, off_t byte, bool exclusive, bool wait)
{
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        // Without waiting, a byte held by another description ends here as false; only an
        // interrupted call is repeated.
        if (errno != EINTR)
            return false;
    }
}

void UnlockByte(int fd, off_t byte)
{
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &fl);
}

std::optional<HolderFile> HolderFile::Open(const std::string& path,
                                           const std::function<bool(int fd, bool created)>& underGuard)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Fail("cannot open " + path, errno);
        return std::nullopt;
    }
    if (!LockByte(fd, 0, true, true)) {
        Fail("cannot take the opening guard of " + path, errno);
        close(fd);
        return std::nullopt;
    }
    // Any other holder's shared lock refuses this. With A holding, B gets created false and joins
    // beside it; after both close, C gets true, even though the file is still there.
    const bool created = LockByte(fd, 1, true, false);
    // Joins the holders; after an exclusive lock this turns it into a shared
    // one in place, with no moment in which the object looks unheld.
    bool ok = LockByte(fd, 1, false, false);
    if (!ok)
        Fail("cannot join the holders of " + path, errno);
    else
        ok = underGuard(fd, created);
    // Let go after underGuard, so the next opener finds the state finished.
    UnlockByte(fd, 0);
    if (!ok) {
        // Closing also drops the shared lock on byte 1, so a failed opener does not count as a
        // holder.
        close(fd);
        return std::nullopt;
    }
    return HolderFile(fd, created);
}

HolderFile::HolderFile(HolderFile&& other) noexcept : fd_(other.fd_), created_(other.created_)
{
    other.fd_ = -1;
}

HolderFile& HolderFile::operator=(HolderFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.fd_;
        created_ = other.created_;
        other.fd_ = -1;
    }
    return *this;
}

HolderFile::~HolderFile()
{
    if (fd_ >= 0)
        close(fd_);
}

namespace {

bool NoSpaceInjected(const std::string& what)
{
    const char* name = std::getenv("OTDR_FAULT_NO_SPACE");
    if (!name || !*name)
        return false;
    const auto slash = what.rfind('/');
    // Compares the last path component whole: for /a/b/x the name x matches, and b/x does not.
    return what.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0;
}

}  // namespace

bool ReserveFile(int fd, off_t size, const std::string& what)
{
    // posix_fallocate returns the error; it does not set errno. An injected
    // full disk stands in for its answer, so that what follows it runs.
    int rc;
    do {
        rc = NoSpaceInjected(what) ? ENOSPC : posix_fallocate(fd, 0, size);
    } while (rc == EINTR);
    if (rc != 0)
        return Fail("cannot size " + what, rc);
    return true;
}

std::optional<Mapping> Mapping::Map(int fd, off_t offset, std::size_t size, bool writable, const std::string& what)
{
    if (size == 0) {
        Fail("cannot map " + what + ": it is empty");
        return std::nullopt;
    }
    const int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* data = mmap(nullptr, size, prot, MAP_SHARED, fd, offset);
    if (data == MAP_FAILED) {
        Fail("cannot map " + what, errno);
        return std::nullopt;
    }
    return Mapping(data, size);
}

Mapping::Mapping(Mapping&& other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept
{
    if (this != &other) {
        if (data_)
            munmap(data_, size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

Mapping::~Mapping()
{
    if (data_)
        munmap(data_, size_);
}

void* Mapping::Leak()
{
    void* data = data_;
    data_ = nullptr;
    size_ = 0;
    return data;
}

std::optional<StateSegment> OpenState(const std::string& path, std::size_t size,
                                      const std::function<bool(void* state)>& init)
{
    // Filled inside the callback, which can return just a bool; it holds a view whenever the open
    // succeeds.
    std::optional<Mapping> view;
    auto file = HolderFile::Open(path, [&](int fd, bool created) {
        struct stat st {};
        if (fstat(fd, &st) != 0)
            return Fail("cannot inspect " + path, errno);
        // A new object's file is reserved whole: one left sparse by a
        // crash would fault at its first write.
        if ((created || static_cast<std::size_t>(st.st_size) < size) &&
            !ReserveFile(fd, static_cast<off_t>(size), path))
            return false;
        view = Mapping::Map(fd, 0, size, true, path);
        if (!view)
            return false;
        if (created) {
            // The file outlasts its holders, and reserving keeps old bytes, so a created record
            // may still hold a former user's data.
            std::memset(view->Data(), 0, size);
            return init(view->Data());
        }
        return true;
    });
    if (!file)
        return std::nullopt;
    // Members are destroyed in reverse order, so the view is unmapped before the file lets go of
    // its lock.
    return StateSegment{std::move(*file), std::move(*view)};
}

std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(std::chrono::milliseconds timeout)
{
    // Tested before the clamp, so that kInfinite keeps its meaning whatever its value.
    if (timeout == kInfinite)
        return std::nullopt;
    if (timeout.count() < 0)
        timeout = std::chrono::milliseconds(0);
    return std::chrono::steady_clock::now() + timeout;
}

bool FutexWait(std::atomic<uint32_t>* word, uint32_t expected,
               const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);
    struct timespec ts {};
    struct timespec* tsp = nullptr;
    if (deadline) {
        // steady_clock is CLOCK_MONOTONIC, which FUTEX_WAIT_BITSET measures
        // absolute time-outs against when FUTEX_CLOCK_REALTIME is not given.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
        // 2500000000 ns splits into 2 s and 500000000 ns; tv_nsec must stay below a second.
        ts.tv_sec = ns / 1000000000;
        ts.tv_nsec = ns % 1000000000;
        tsp = &ts;
    }
    // Without FUTEX_PRIVATE_FLAG the kernel matches waiters across processes by the shared memory
    // behind the word. It checks the word against expected before sleeping, so a change made just
    // earlier is not slept through.
    const long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected, tsp,
                            nullptr, FUTEX_BITSET_MATCH_ANY);
    // A changed word or a signal also gives true, so callers must look at the word again.
    return !(rc != 0 && errno == ETIMEDOUT);
}

void FutexWakeAll(std::atomic<uint32_t>* word)
{
    // The word must be changed before this call: a woken waiter that finds the old value would
    // sleep again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace os::detail
