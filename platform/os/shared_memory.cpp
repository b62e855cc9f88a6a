#include "platform/os/shared_memory.h"

#include "platform/os/error.h"
#include "platform/os/instance.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

// Page 0 of the object file describes the object; an anonymous object's data
// follows it in the same file.
constexpr off_t kDataOffset = 4096;
constexpr uint32_t kMagic = 0x4D485330;  // "0SHM"

struct Header {
    uint32_t magic;
    uint32_t fileBacked;
    uint64_t size;
    uint64_t fileDevice;  // the backing file the creator mapped
    uint64_t fileInode;
    char backingFile[4000];
};
static_assert(sizeof(Header) <= kDataOffset);

std::string Absolute(const std::string& path)
{
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

// A path fit for a message: a very long one loses its middle.
std::string Abbreviated(const std::string& path)
{
    return path.size() <= 120 ? path : path.substr(0, 50) + "..." + path.substr(path.size() - 50);
}

// Beyond this (and the object's size) a file is not read to be checked.
constexpr std::size_t kMaxInspected = std::size_t{16} << 20;

// Why the existing backing file will not do, or nullopt.
std::optional<std::string> Inspect(const std::string& file, std::size_t objectSize, const BackingCheck& check)
{
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::string("it is a folder");
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;  // the open for use reports it
    std::optional<std::string> reason;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "it is not a plain file";
    } else if (st.st_size == 0) {
        reason = check(nullptr, 0);
    } else if (const auto size = static_cast<std::size_t>(st.st_size); size > std::max(objectSize, kMaxInspected)) {
        reason = "it holds " + std::to_string(size) + " bytes, far more than the " + std::to_string(objectSize) +
                 " of its object";
    } else {
        // Read, never mapped: a hole (blocks never written) that a mapping
        // touches must be had from the file system, and on a full tmpfs that
        // ends the process with SIGBUS; a read gives it as zeros.
        std::vector<unsigned char> bytes(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        reason = got == size ? check(bytes.data(), size) : std::optional<std::string>("it cannot be read");
    }
    close(fd);
    return reason;
}

// Moves a refused file to a name of its own beside it; never over another.
std::optional<std::string> SetAside(const std::string& file)
{
    for (int n = 1; n < 1000; ++n) {
        std::string name = file + ".damaged";  // built step by step: GCC 12 warns falsely on "." + string
        if (n > 1) {
            name += '.';
            name += std::to_string(n);
        }
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // A file system without the no-replace rename: test, then rename.
        if (errno == EINVAL) {
            struct stat st {};
            if (lstat(name.c_str(), &st) == 0)
                continue;
            if (rename(file.c_str(), name.c_str()) == 0)
                return name;
        }
        detail::Fail("cannot keep " + file + " aside as " + name, errno);
        return std::nullopt;
    }
    detail::Fail("cannot keep " + file + " aside: too many damaged copies beside it");
    return std::nullopt;
}

}  // namespace

std::optional<SharedMemory> SharedMemory::OpenOrCreate(std::string_view name, std::size_t size,
                                                       std::optional<std::string> backingFile,
                                                       const BackingCheck& check)
{
    if (size == 0) {
        detail::Fail("shared memory of size 0");
        return std::nullopt;
    }
    auto path = detail::ObjectPath("shm", name);
    if (!path)
        return std::nullopt;
    if (backingFile)
        backingFile = Absolute(*backingFile);

    std::optional<detail::Mapping> view;
    bool fileBacked = false;
    bool fileCreated = false;
    std::optional<BackingDamage> damage;
    auto holder = detail::HolderFile::Open(*path, [&](int fd, bool created) {
        Header header {};
        if (created) {
            header.magic = kMagic;
            header.size = size;
            header.fileBacked = backingFile ? 1 : 0;
            if (backingFile) {
                if (backingFile->size() >= sizeof(header.backingFile))
                    return detail::Fail("the path of the backing file " + Abbreviated(*backingFile) + " is too long (" +
                                        std::to_string(backingFile->size()) + " characters)");
                std::memcpy(header.backingFile, backingFile->c_str(), backingFile->size() + 1);
            }
            // Truncating first drops whatever a previous life left there.
            if (ftruncate(fd, 0) != 0)
                return detail::Fail("cannot size shared memory " + *path, errno);
            if (!detail::ReserveFile(fd, kDataOffset + (backingFile ? 0 : static_cast<off_t>(size)), *path))
                return false;
            if (pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
                return detail::Fail("cannot describe shared memory " + *path, errno);
        } else {
            if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || header.magic != kMagic)
                return detail::Fail("shared memory " + *path + " is damaged");
            if (header.size < size)
                return detail::Fail("shared memory " + std::string(name) + " exists with a smaller size");
            header.backingFile[sizeof header.backingFile - 1] = '\0';
        }
        fileBacked = header.fileBacked != 0;
        if (!fileBacked) {
            view = detail::Mapping::Map(fd, kDataOffset, header.size, true, *path);
            return view.has_value();
        }
        const char* file = header.backingFile;
        struct stat existing {};
        fileCreated = lstat(file, &existing) != 0;
        if (created && !fileCreated && check) {
            if (auto reason = Inspect(file, header.size, check)) {
                auto kept = SetAside(file);
                if (!kept)
                    return false;
                damage = BackingDamage{std::move(*reason), std::move(*kept)};
                fileCreated = true;
            }
        }
        // A joiner must see the holders' data: a backing file removed or
        // replaced while they run is not theirs, and mapping it would part
        // this process from them for good.
        const int dataFd = open(file, O_RDWR | O_CLOEXEC | (created ? O_CREAT : 0), 0666);
        if (dataFd < 0)
            return detail::Fail(std::string("cannot open ") + file, errno);
        // A file this call made and could not make whole goes again: left
        // behind it would pass for a record at the next start.
        const auto fail = [&] {
            close(dataFd);
            if (fileCreated)
                unlink(file);
            return false;
        };
        struct stat st {};
        bool ok = fstat(dataFd, &st) == 0;
        if (ok && created) {
            header.fileDevice = st.st_dev;
            header.fileInode = st.st_ino;
            if (pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
                detail::Fail("cannot describe shared memory " + *path, errno);
                return fail();
            }
        } else if (ok && (header.fileDevice != st.st_dev || header.fileInode != st.st_ino)) {
            close(dataFd);
            return detail::Fail(std::string("the backing file ") + file + " was replaced while the object is held");
        }
        if (!ok) {
            detail::Fail(std::string("cannot inspect ") + file, errno);
            return fail();
        }
        // The creator reserves the whole file (it grows with zeros), holes a
        // crash left included; a joiner only grows a file found short.
        if ((created || static_cast<uint64_t>(st.st_size) < header.size) &&
            !detail::ReserveFile(dataFd, static_cast<off_t>(header.size), file))
            return fail();
        view = detail::Mapping::Map(dataFd, 0, header.size, true, file);
        if (!view)
            return fail();
        close(dataFd);  // the view keeps the file
        return true;
    });
    if (!holder)
        return std::nullopt;
    SharedMemory memory(std::move(*holder), std::move(*view), fileBacked, fileCreated);
    memory.damage_ = std::move(damage);
    return memory;
}

bool SharedMemory::Flush(std::size_t offset, std::size_t length) const
{
    if (!fileBacked_ || !view_.Data())
        return true;
    if (offset >= view_.Size())
        return offset == 0;
    if (length == 0 || length > view_.Size() - offset)
        length = view_.Size() - offset;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t start = offset / page * page;
    char* base = static_cast<char*>(view_.Data());
    if (msync(base + start, offset + length - start, MS_SYNC) != 0)
        return detail::Fail("flush failed", errno);
    return true;
}

}  // namespace os
