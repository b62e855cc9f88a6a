#pragma once
// Small text files that other processes read at any moment (the clock's
// offset, the floppy's state).
#include <string>
#include <string_view>

namespace os {

// Writes `text` beside `file` under a name of its own and renames it over
// the file, so that a reader in another process never sees half of it.
// False, with the old file kept, when it cannot be written.
bool ReplaceTextFile(const std::string& file, std::string_view text);

}  // namespace os
