#pragma once
// INI files with the behaviour of the Win32 private-profile functions.
//
// Reading
//  - Section and key names match case-insensitively (ASCII) and otherwise
//    exactly: "[Display ]" and "[Display]" are different sections. A key is
//    the text before the first '=', leading blanks dropped; blanks before the
//    '=' belong to it. The first matching section and key win.
//  - Lines end at CR LF, LF or a CR alone. Values lose their leading and
//    trailing blanks, and one pair of matching quotes around them ('...' or
//    "...").
//  - A missing file, section or key gives the default (its trailing blanks
//    dropped). A file is parsed once and read again when it has changed on
//    disk (its identity, size or times differ).
//  - A file larger than kMaxFileSize is refused: every value reads as its
//    default and every write fails, leaving it as it was.
// Writing
//  - Creates the file, the section (at the end) and the key (after the
//    section's last entry) as needed, and keeps every other line as it was:
//    unknown keys, comments, blank lines, line ends (CRLF for a new file).
//  - A value that reading would change (blanks at either end, or quotes
//    around it) is written between double quotes, so that it reads back
//    as it was written, also through the private-profile functions.
//  - Deleting a key deletes each entry of it in its section.
//  - Returns false when the file cannot be written (also a file we may not
//    write, as a read-only file refuses a Win32 write) or a name or value
//    cannot be stored (empty name, line breaks, '=' in a key, ']' in a
//    section). The new contents go to a temporary file that replaces the
//    old one in one step, so a failed write leaves the old file as it was.
//  - Writers of one folder are serialised, between threads and processes.
#include "platform/os/error.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace os::ini {

inline constexpr std::size_t kMaxFileSize = 1 << 20;

// Copies the value (or the default) into out, cut to size - 1 characters and
// NUL-terminated; returns the number of characters copied (0 when size is 0).
std::size_t GetString(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, char* out, std::size_t size);
// Same, as a string cut to size - 1 characters.
std::string GetString(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, std::size_t size = 4096);

// The default when the key is missing or its value empty; else the value's
// leading decimal number with its sign ("-5" -> -5, "12abc" -> 12, "abc" ->
// 0), wrapping at 32 bits.
int32_t GetInt(const std::string& file, std::string_view section, std::string_view key, int32_t defaultValue);
// The same number without wrapping: nullopt when the key is missing or its
// value empty; a number beyond 64 bits stops at the largest (or smallest).
std::optional<int64_t> GetNumber(const std::string& file, std::string_view section, std::string_view key);

// Why `file` was refused when it was last read (too large, unreadable),
// given once for each state of the file on disk; nullopt otherwise.
std::optional<std::string> TakeRefusal(const std::string& file);

bool WriteString(const std::string& file, std::string_view section, std::string_view key, std::string_view value);
bool WriteInt(const std::string& file, std::string_view section, std::string_view key, int64_t value);
// True also when there was nothing to delete.
bool DeleteKey(const std::string& file, std::string_view section, std::string_view key);
bool DeleteSection(const std::string& file, std::string_view section);
// Empties a section and keeps its heading (creating it when missing).
bool ClearSection(const std::string& file, std::string_view section);

// Many changes to one file as one write: the file is read when the edit
// begins, changed in memory as WriteString and ClearSection change it, and
// put in place by one rename when the edit is committed, so that it is on
// disk either as it was or with every change. Writers of its folder wait
// while the edit lives; keep it short and call nothing that writes INI
// files meanwhile.
class Edit {
public:
    explicit Edit(const std::string& file);
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    // False once the file could not be read or written, or a change could
    // not be stored.
    bool Ok() const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInt(std::string_view section, std::string_view key, int64_t value);
    void ClearSection(std::string_view section);
    // Writes the changes; false (and the file as it was) when anything
    // failed. The edit is over either way.
    bool Commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace os::ini
