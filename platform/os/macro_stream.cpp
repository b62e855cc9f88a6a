#include "platform/os/macro_stream.h"

#include "platform/os/error.h"
#include "platform/os/floppy.h"
#include "platform/os/plainfile.h"
#include "platform/os/segment.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// What a new recording must be able to take at once: its first block.
constexpr off_t kFirstBlock = 4096;

// The macro file open for writing at `path` (emptied with `empty`): -1 when
// it cannot be opened, -2 when it is refused with its reason. A link at the
// name cannot be opened (it would make or empty its target, wherever that
// is); with `empty` a medium without room for the first block is refused,
// and a file this call made is removed again.
int OpenForWriting(const std::string& path, bool empty)
{
    bool made = true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (empty ? O_TRUNC : 0));
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        detail::Fail("cannot write macro file " + path + ": not a plain file");
    else if (empty)
        ok = detail::ReserveFile(fd, kFirstBlock, path) && ftruncate(fd, 0) == 0;
    if (!ok) {
        close(fd);
        if (made)
            unlink(path.c_str());
        return -2;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The stream of OpenForWriting's file, at its end; `said` when the file was
// refused with its reason.
std::FILE* OpenWritable(const std::string& path, bool empty, bool& said)
{
    const int fd = OpenForWriting(path, empty);
    said = fd == -2;
    if (fd < 0)
        return nullptr;
    std::FILE* f = fdopen(fd, "r+b");
    if (!f) {
        close(fd);
        return nullptr;
    }
    // Each write goes to the file as it is made: its failure is known there,
    // and no buffer holds a part of a line.
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace

std::optional<MacroStream> MacroStream::Open(const std::string& path, Mode mode)
{
    std::FILE* f = nullptr;
    if (mode != Mode::Read && !MayWrite(path)) {
        detail::Fail("cannot write macro file " + path, errno);
        return std::nullopt;
    }
    bool said = false;
    switch (mode) {
    case Mode::Create:
        f = OpenWritable(path, true, said);
        break;
    case Mode::Read:
        f = OpenPlainStream(path, "rb");
        break;
    case Mode::Append:
        f = OpenWritable(path, false, said);
        break;
    }
    if (said)
        return std::nullopt;
    if (!f) {
        const int err = errno;
        if (err == ENXIO)
            detail::Fail("cannot open macro file " + path + ": not a plain file");
        else
            detail::Fail("cannot open macro file " + path, err);
        return std::nullopt;
    }
    return MacroStream(f, path);
}

MacroStream::MacroStream(MacroStream&& other) noexcept
    : file_(other.file_), last_(other.last_), path_(std::move(other.path_)), failed_(other.failed_),
      onFailure_(std::move(other.onFailure_))
{
    other.file_ = nullptr;
}

MacroStream& MacroStream::operator=(MacroStream&& other) noexcept
{
    if (this != &other) {
        Close();
        file_ = other.file_;
        last_ = other.last_;
        path_ = std::move(other.path_);
        failed_ = other.failed_;
        onFailure_ = std::move(other.onFailure_);
        other.file_ = nullptr;
    }
    return *this;
}

MacroStream::~MacroStream()
{
    Close();
}

bool MacroStream::Reposition()
{
    return std::fseek(file_, 0, SEEK_CUR) == 0;
}

bool MacroStream::Write(std::string_view text)
{
    if (!file_ || failed_)
        return false;
    if (last_ == Last::Read && !Reposition())
        return false;
    last_ = Last::Write;
    std::string disk;
    disk.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            disk += '\r';
        disk += c;
    }
    const int64_t at = Tell();
    if (std::fwrite(disk.data(), 1, disk.size(), file_) != disk.size() || std::fflush(file_) != 0)
        return Lost(at);
    return true;
}

bool MacroStream::Lost(int64_t at)
{
    const int err = errno;
    failed_ = true;
    std::clearerr(file_);
    // The part of the write that reached the file goes again (and with an
    // overwritten line what stood after it): the file ends in a whole line.
    if (at >= 0 && ftruncate(fileno(file_), static_cast<off_t>(at)) == 0)
        fseeko(file_, static_cast<off_t>(at), SEEK_SET);
    detail::Fail("cannot write macro file " + path_, err);
    if (onFailure_) {
        const auto handler = std::move(onFailure_);
        onFailure_ = nullptr;
        handler();
    }
    return false;
}

bool MacroStream::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    bool ok = n >= 0;
    if (ok) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
        ok = Write(text);
    }
    va_end(args);
    return ok;
}

std::optional<std::string> MacroStream::ReadLine(std::size_t maxLength)
{
    if (!file_)
        return std::nullopt;
    if (last_ == Last::Write && !Reposition())
        return std::nullopt;
    last_ = Last::Read;
    std::string line;
    while (line.size() < maxLength) {
        int c = std::fgetc(file_);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = std::fgetc(file_);
            if (next == '\n') {
                line += '\n';
                break;
            }
            if (next != EOF)
                std::ungetc(next, file_);
        } else if (c == '\n') {
            line += '\n';
            break;
        }
        line += static_cast<char>(c);
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

bool MacroStream::SeekFromEnd(int64_t bytesBack)
{
    const int64_t size = Size();
    if (size < 0 || bytesBack < 0 || bytesBack > size)
        return false;
    return SeekTo(size - bytesBack);
}

bool MacroStream::SeekTo(int64_t offset)
{
    if (!file_ || offset < 0)
        return false;
    last_ = Last::None;
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t MacroStream::Tell()
{
    return file_ ? static_cast<int64_t>(ftello(file_)) : -1;
}

int64_t MacroStream::Size()
{
    if (!file_)
        return -1;
    // Written data may still sit in the stream's buffer.
    if (last_ == Last::Write && std::fflush(file_) != 0)
        return -1;
    const off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    last_ = Last::None;
    return static_cast<int64_t>(end);
}

bool MacroStream::Flush()
{
    return file_ && !failed_ && std::fflush(file_) == 0;
}

bool MacroStream::Close()
{
    if (!file_)
        return !failed_;
    const bool ok = std::fclose(file_) == 0 && !failed_;
    file_ = nullptr;
    return ok;
}

int64_t MacroStream::DiskLength(std::string_view text)
{
    return static_cast<int64_t>(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

}  // namespace os
