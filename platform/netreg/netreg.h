// The instrument's network registry: the keys and values under
// HKEY_LOCAL_MACHINE that the network set-up reads and writes, in place of
// the PC's registry.
//
// They live in one INI-style file of the data folder (OTDR_ROOT/netreg.ini):
// a key is a section named by its full path ("System\...\VxD\MSTCP"), a value
// a line of it ("@" is the unnamed value); names match case-insensitively.
// Changing them changes nothing of the machine's own network set-up, which
// the instrument's user may not change. Every call reads the file anew;
// writes go through the private-profile helpers (one step, serialised).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netreg {

// OTDR_ROOT/netreg.ini
std::string RegistryFile();

enum class Status { Ok, NotFound, MoreData };

// A key exists when it or a key beneath it was created.
bool KeyExists(std::string_view key);
// The names of the key's direct subkeys in the order they were created;
// nullopt when the key does not exist.
std::optional<std::vector<std::string>> EnumSubKeys(std::string_view key);
// Reads a string value into out as into a buffer of bufferSize bytes: MoreData
// when the text and its terminating zero do not fit (out is then empty).
Status QueryValue(std::string_view key, std::string_view name, std::string& out, std::size_t bufferSize);

// Texts that can be stored: no control characters (line breaks would end the
// line and start another value).
bool IsStorable(std::string_view text);
// Creates the key (and the file) when missing.
bool CreateKey(std::string_view key);
// Sets a string value, creating the key; false when it cannot be stored or
// the file cannot be written.
bool SetValue(std::string_view key, std::string_view name, std::string_view value);
// True also when there was nothing to delete.
bool DeleteValue(std::string_view key, std::string_view name);
// Deletes the key with every key beneath it.
bool DeleteKey(std::string_view key);

// What the instrument's first-use batch file does for the set-up: the
// password file "C:\WIN95\TALVERN.PWL" and, where none is stored yet, a
// network of its own (station "K2650A", workgroup "WORKGROUP", one TCP/IP
// binding, WINS resolution). No command is run. False when a file cannot be
// written.
bool RunNetCopy();

}  // namespace netreg
