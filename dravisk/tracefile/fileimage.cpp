/*
 * Loads a plain file whole and hands out pieces of it, checked against the number of bytes really
 * read. Open returns true once the file is open, even when no bytes were kept, so TooLarge and
 * Size tell the rest.
 */
#include "dravisk/tracefile/fileimage.h"

#include "platform/os/plainfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

bool FileImage::Open(const std::string& path)
{
    m_bytes.reset();
    m_size = 0;
    m_tooLarge = false;
    // A folder or a FIFO of the name is no trace file, and a FIFO's open
    // would wait for a writer for good.
    const int fd = os::OpenPlainFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        const auto size = static_cast<uint64_t>(st.st_size);
        if (size > kMaxBytes)
            m_tooLarge = true;
        else
            m_bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        // An empty file still gets an array of one byte, so a null pointer here means over the
        // limit or out of memory; both count as too large.
        if (!m_bytes)
            m_tooLarge = true;
        std::size_t got = 0;
        while (!m_tooLarge && got < size) {
            const ssize_t n = read(fd, m_bytes.get() + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        m_size = m_tooLarge ? 0 : got;
    }
    close(fd);
    return true;
}

bool FileImage::At(int64_t offset, void* out, std::size_t n) const
{
    // In a file of 100 bytes, -2 becomes 98, while -101 stays negative and is refused.
    const int64_t from = offset < 0 ? static_cast<int64_t>(Size()) + offset : offset;
    if (from < 0 || static_cast<uint64_t>(from) + n > Size())
        return false;
    std::memcpy(out, Data() + from, n);
    return true;
}

BlockSource FileImage::From(int64_t offset, uint32_t limit) const
{
    if (offset < 0 || static_cast<uint64_t>(offset) >= Size())
        return BlockSource(Data(), 0);
    return BlockSource(Data() + offset, Size() - static_cast<std::size_t>(offset), limit);
}
