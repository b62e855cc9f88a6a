#include "platform/os/macro_stream.h"

#include "platform/os/error.h"
#include "platform/os/floppy.h"
#include "platform/os/plainfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

namespace os {

std::optional<MacroStream> MacroStream::Open(const std::string& path, Mode mode)
{
    std::FILE* f = nullptr;
    if (mode != Mode::Read && !MayWrite(path)) {
        detail::Fail("cannot write macro file " + path, errno);
        return std::nullopt;
    }
    switch (mode) {
    case Mode::Create:
        f = OpenPlainStream(path, "w+b");
        break;
    case Mode::Read:
        f = OpenPlainStream(path, "rb");
        break;
    case Mode::Append: {
        const int fd = OpenPlainFile(path, O_RDWR | O_CREAT);
        if (fd >= 0) {
            f = fdopen(fd, "r+b");
            if (!f)
                close(fd);
        }
        if (f && std::fseek(f, 0, SEEK_END) != 0) {
            std::fclose(f);
            f = nullptr;
        }
        break;
    }
    }
    if (!f) {
        const int err = errno;
        if (err == ENXIO)
            detail::Fail("cannot open macro file " + path + ": not a plain file");
        else
            detail::Fail("cannot open macro file " + path, err);
        return std::nullopt;
    }
    return MacroStream(f);
}

MacroStream::MacroStream(MacroStream&& other) noexcept : file_(other.file_), last_(other.last_)
{
    other.file_ = nullptr;
}

MacroStream& MacroStream::operator=(MacroStream&& other) noexcept
{
    if (this != &other) {
        Close();
        file_ = other.file_;
        last_ = other.last_;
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
    if (!file_)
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
    return std::fwrite(disk.data(), 1, disk.size(), file_) == disk.size();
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
    return file_ && std::fflush(file_) == 0;
}

bool MacroStream::Close()
{
    if (!file_)
        return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

int64_t MacroStream::DiskLength(std::string_view text)
{
    return static_cast<int64_t>(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

}  // namespace os
