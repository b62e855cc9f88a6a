/*
 * Keeps each mapping in a file named after its token: a header page, then the data. Two byte locks
 * coordinate the processes: byte 0 is a guard that Open, HandOver and Close hold while they work
 * on the header or decide about the file, and byte 1 stays locked by a holder as long as it has
 * the mapping. HandOver writes the receiver's pid into the header, Open replaces that entry by a
 * lock on byte 1, and Close unlinks the file once neither a lock nor a live pid is left.
 */
#include "platform/os/page_file_mapping.h"

#include "platform/os/error.h"
#include "platform/os/instance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// The view starts here, so its users never see the header; a mapping of 100 bytes needs a file of
// 4196.
constexpr off_t kDataOffset = 4096;
constexpr uint32_t kMagic = 0x4D504650;  // "PFPM"
constexpr int kMaxPending = 16;

// Page 0 of the file; read and written only with the guard lock held.
struct Header {
    uint32_t magic;
    uint32_t pendingCount;
    uint64_t size;
    int32_t pending[kMaxPending];  // receivers that have not opened it yet
};
static_assert(sizeof(Header) <= kDataOffset);

std::optional<std::string> TokenPath(uint32_t token)
{
    char name[16];
    std::snprintf(name, sizeof name, "%08x", token);
    return detail::ObjectPath("pfm", name);
}

bool ReadHeader(int fd, Header& h)
{
    return pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && h.magic == kMagic;
}

bool WriteHeader(int fd, const Header& h)
{
    return pwrite(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

bool Alive(pid_t pid)
{
    // Signal 0 only tests for the process; EPERM means that it exists but may not be signalled.
    // Zero and negative values would address process groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// With the guard held and our own holder lock already dropped: unlinks the
// file when no process has it open and no receiver that still runs waits for it.
void FreeIfUnused(int fd, const std::string& path)
{
    // Holders share the lock on byte 1, so this exclusive try fails at once while one is left.
    if (!detail::LockByte(fd, 1, true, false))
        return;  // still held elsewhere
    Header h {};
    bool wanted = false;
    if (ReadHeader(fd, h))
        for (uint32_t i = 0; i < h.pendingCount && i < kMaxPending; ++i)
            wanted = wanted || Alive(h.pending[i]);
    if (!wanted)
        unlink(path.c_str());
    detail::UnlockByte(fd, 1);
}

// Frees mappings whose holders all died without closing them.
void SweepOrphans(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* ent = readdir(dir)) {
        if (std::strncmp(ent->d_name, "pfm.", 4) != 0)
            continue;
        const std::string path = folder + "/" + ent->d_name;
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (detail::LockByte(fd, 0, true, true)) {
            // Once a file is unlinked, its path may already belong to a newer one, which an unlink
            // by path would then remove.
            struct stat st {};
            if (fstat(fd, &st) == 0 && st.st_nlink > 0)
                FreeIfUnused(fd, path);
            detail::UnlockByte(fd, 0);
        }
        close(fd);
    }
    closedir(dir);
}

}  // namespace

std::optional<PageFileMapping> PageFileMapping::Create(std::size_t size)
{
    if (size == 0) {
        detail::Fail("page-file mapping of size 0");
        return std::nullopt;
    }
    auto folder = InstanceFolder();
    if (!folder)
        return std::nullopt;
    SweepOrphans(*folder);

    // One generator a thread needs no lock. A token already in use is caught by O_EXCL below and
    // another is drawn.
    static thread_local std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t token = static_cast<uint32_t>(rng());
        // HandOver returns 0 on failure, so 0 cannot be a token.
        if (token == 0)
            continue;
        auto path = TokenPath(token);
        if (!path)
            return std::nullopt;
        const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            detail::Fail("cannot create " + *path, errno);
            return std::nullopt;
        }
        // Nobody can know the token yet, so no guard is needed to set it up.
        Header h {};
        h.magic = kMagic;
        // A receiver gets only the token, so Open takes the size from here.
        h.size = size;
        bool ok = detail::LockByte(fd, 1, false, false) &&
                  detail::ReserveFile(fd, kDataOffset + static_cast<off_t>(size), *path) && WriteHeader(fd, h);
        std::optional<detail::Mapping> view;
        if (ok)
            view = detail::Mapping::Map(fd, kDataOffset, size, true);
        if (!ok || !view) {
            detail::Fail("cannot set up " + *path, errno);
            unlink(path->c_str());
            close(fd);
            return std::nullopt;
        }
        PageFileMapping m;
        m.token_ = token;
        m.path_ = *path;
        m.fd_ = fd;
        m.view_ = std::move(view);
        return m;
    }
    detail::Fail("no free page-file mapping token");
    return std::nullopt;
}

std::optional<PageFileMapping> PageFileMapping::Open(uint32_t token, bool writable)
{
    if (token == 0) {
        detail::Fail("page-file mapping token 0");
        return std::nullopt;
    }
    auto path = TokenPath(token);
    if (!path)
        return std::nullopt;
    // Read-write even for a read-only view, since Open rewrites the pending list.
    const int fd = open(path->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        detail::Fail("no page-file mapping " + *path, errno);
        return std::nullopt;
    }
    bool ok = detail::LockByte(fd, 0, true, true);
    Header h {};
    struct stat st {};
    // A last holder may have freed it between our open and the guard.
    ok = ok && fstat(fd, &st) == 0 && st.st_nlink > 0 && ReadHeader(fd, h) && detail::LockByte(fd, 1, false, false);
    // The holder lock is in place before our pending entry goes, so one of the two protects the
    // mapping throughout. With pending {10, 20, 30} and pid 20 the list becomes {10, 30}, count 2.
    if (ok) {
        const pid_t self = getpid();
        uint32_t kept = 0;
        for (uint32_t i = 0; i < h.pendingCount && i < kMaxPending; ++i)
            if (h.pending[i] != self)
                h.pending[kept++] = h.pending[i];
        h.pendingCount = kept;
        ok = WriteHeader(fd, h);
    }
    std::optional<detail::Mapping> view;
    if (ok)
        view = detail::Mapping::Map(fd, kDataOffset, h.size, writable);
    detail::UnlockByte(fd, 0);
    if (!ok || !view) {
        detail::Fail("cannot open page-file mapping " + *path);
        close(fd);
        return std::nullopt;
    }
    PageFileMapping m;
    m.token_ = token;
    m.path_ = *path;
    m.fd_ = fd;
    m.view_ = std::move(view);
    return m;
}

uint32_t PageFileMapping::HandOver(pid_t receiver)
{
    if (fd_ < 0 || !Alive(receiver)) {
        detail::Fail("hand-over of an empty mapping or to no running process");
        return 0;
    }
    if (!detail::LockByte(fd_, 0, true, true)) {
        detail::Fail("cannot take the guard of a page-file mapping", errno);
        return 0;
    }
    Header h {};
    bool ok = ReadHeader(fd_, h);
    if (ok) {
        // A receiver handed the token twice still has one entry, which its first Open removes.
        bool known = false;
        for (uint32_t i = 0; i < h.pendingCount && i < kMaxPending; ++i)
            known = known || h.pending[i] == receiver;
        if (!known) {
            // Drop receivers that ended without opening it, to make room.
            uint32_t kept = 0;
            for (uint32_t i = 0; i < h.pendingCount && i < kMaxPending; ++i)
                if (Alive(h.pending[i]))
                    h.pending[kept++] = h.pending[i];
            h.pendingCount = kept;
            // With 16 entries of which 3 are dead, kept is 13 and the receiver becomes
            // pending[13], count 14. With 16 live ones the call fails and the header in the file
            // stays as it was.
            ok = kept < kMaxPending;
            if (ok)
                h.pending[h.pendingCount++] = receiver;
        }
        ok = ok && WriteHeader(fd_, h);
    }
    detail::UnlockByte(fd_, 0);
    if (!ok) {
        detail::Fail("cannot hand over the page-file mapping");
        return 0;
    }
    return token_;
}

void PageFileMapping::Close()
{
    view_.reset();
    if (fd_ < 0)
        return;
    // The guard comes first: Open needs it to take byte 1, so nobody can become a holder between
    // the check and the unlink. An Open waiting for it then finds no link left and fails. If the
    // guard cannot be taken, the file stays for a later SweepOrphans.
    if (detail::LockByte(fd_, 0, true, true)) {
        detail::UnlockByte(fd_, 1);
        struct stat st {};
        if (fstat(fd_, &st) == 0 && st.st_nlink > 0)
            FreeIfUnused(fd_, path_);
        detail::UnlockByte(fd_, 0);
    }
    close(fd_);
    fd_ = -1;
}

PageFileMapping::PageFileMapping(PageFileMapping&& other) noexcept
    : token_(other.token_), path_(std::move(other.path_)), fd_(other.fd_), view_(std::move(other.view_))
{
    // With fd_ at -1 the other's Close() leaves the file alone. A moved-from optional still holds
    // a value, so it is reset for Data() to return nullptr.
    other.fd_ = -1;
    other.view_.reset();
}

PageFileMapping& PageFileMapping::operator=(PageFileMapping&& other) noexcept
{
    if (this != &other) {
        Close();
        token_ = other.token_;
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        view_ = std::move(other.view_);
        other.fd_ = -1;
        other.view_.reset();
    }
    return *this;
}

PageFileMapping::~PageFileMapping()
{
    Close();
}

}  // namespace os
