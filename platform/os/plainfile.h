#pragma once
// Opening a file that a user, a macro, a setting or a list names. Such a
// name may stand for a FIFO, a device or a folder: the open of a FIFO waits
// for its other end for good, and a folder opens but cannot be read. These
// open only a plain file and never wait: the open itself does not block,
// and what opened is checked before anything is read or written, so no
// other file can take the checked one's place in between.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>

namespace os {

// open(2) of a plain file (a symbolic link to one counts): the descriptor,
// close-on-exec and blocking as usual; -1 when it cannot be opened, with
// errno EISDIR for a folder and ENXIO for anything else that is no plain
// file (LastError says which). O_CREAT and O_TRUNC act only on a plain file.
int OpenPlainFile(const std::string& path, int flags, mode_t mode = 0666);

// fopen(3) of a plain file; the modes of fopen ("r", "wb", "a+", ...; 'x'
// and 'e' too). nullptr as OpenPlainFile refuses, or as fopen fails.
std::FILE* OpenPlainStream(const std::string& path, const char* mode);

// The whole of a plain file; nullopt when it cannot be opened or read, or
// when it holds more than `limit` bytes.
std::optional<std::string> ReadPlainFile(const std::string& path, std::size_t limit);

// Writes all `size` bytes to `fd`, going on after an interrupted or short
// write; false (errno set) when the file takes no more.
bool WriteAll(int fd, const void* data, std::size_t size);

// What stands at `path` in place of a plain file ("a folder", "a FIFO",
// "a device", "a socket"), found without opening it; nullopt when a plain
// file is there or nothing is.
std::optional<std::string> NotAPlainFile(const std::string& path);

}  // namespace os
