#pragma once
// The macro file: a text stream that stores each '\n' as CR LF on disk, as
// the instrument's text-mode files always did, and reads CR LF back as '\n'.
//
// Offsets and lengths are bytes on disk. A line of text t takes
// DiskLength(t) bytes, so a setter that rewrites its previous fixed-width
// line seeks that many bytes back from the end, reads the line, seeks back
// again and writes the new one over it.
#include "platform/os/error.h"
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace os {

class MacroStream {
public:
    enum class Mode {
        Create,  // new empty file (an existing one is emptied); read and write
        Append,  // existing or new file, positioned at its end; read and write
        Read,    // existing file from its start; read only
    };

    static std::optional<MacroStream> Open(const std::string& path, Mode mode);
    MacroStream(MacroStream&&) noexcept;
    MacroStream& operator=(MacroStream&&) noexcept;
    MacroStream(const MacroStream&) = delete;
    MacroStream& operator=(const MacroStream&) = delete;
    ~MacroStream();

    // Writes text at the current position, '\n' as CR LF.
    bool Write(std::string_view text);
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The next line with its '\n' (CR LF read as '\n'; the last line may have
    // none); nullopt at the end or on an error. At most maxLength characters
    // are read; a longer line continues in the next call.
    std::optional<std::string> ReadLine(std::size_t maxLength = 4096);

    bool SeekFromEnd(int64_t bytesBack);  // false beyond the start
    bool SeekTo(int64_t offset);
    bool SeekToEnd() { return SeekFromEnd(0); }
    int64_t Tell();
    int64_t Size();
    bool Flush();
    // Flushes and closes; false when written data could not be stored.
    bool Close();

    static int64_t DiskLength(std::string_view text);

private:
    explicit MacroStream(std::FILE* f) : file_(f) {}
    bool Reposition();  // required between reads and writes of one stream
    std::FILE* file_ = nullptr;
    enum class Last { None, Read, Write } last_ = Last::None;
};

}  // namespace os
