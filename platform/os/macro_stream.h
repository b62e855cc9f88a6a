#pragma once
// The macro file: a text stream that stores each '\n' as CR LF on disk, as
// the instrument's text-mode files always did, and reads CR LF back as '\n'.
//
// Offsets and lengths are bytes on disk. A line of text t takes
// DiskLength(t) bytes, so a setter that rewrites its previous fixed-width
// line seeks that many bytes back from the end, reads the line, seeks back
// again and writes the new one over it.
//
// A stream that writes stores each write as it is made. A write the medium
// cannot take (a full disk) is cut off again, so that the file holds the
// whole writes before it; the stream then takes no more (Failed).
#include "platform/os/error.h"
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os {

class MacroStream {
public:
    enum class Mode {
        Create,  // new empty file (an existing one is emptied); read and write.
                 // Refused where the medium has no room even for a first
                 // block, or a link stands at the name.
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

    // Whether a write could not be stored.
    bool Failed() const { return failed_; }
    // Called once, at the first write that cannot be stored (from inside
    // that write: the caller may hold a lock).
    void OnFailure(std::function<void()> handler) { onFailure_ = std::move(handler); }
    const std::string& Path() const { return path_; }

    static int64_t DiskLength(std::string_view text);

private:
    MacroStream(std::FILE* f, std::string path) : file_(f), path_(std::move(path)) {}
    bool Reposition();  // required between reads and writes of one stream
    bool Lost(int64_t at);
    std::FILE* file_ = nullptr;
    enum class Last { None, Read, Write } last_ = Last::None;
    std::string path_;
    bool failed_ = false;
    std::function<void()> onFailure_;
};

}  // namespace os
