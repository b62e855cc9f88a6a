// The paths of the macro commands that save, load and name traces.
//
// A macro is a file anyone can bring on a floppy, so its paths are checked:
// whatever a line says, a trace is saved to and loaded from the traces
// folder "C:\QM6203\TRACES" (or a folder below it) or the floppy "A:\" only.
// A path is rewritten as the player always did (upper case, "/" as "\",
// a name alone in the current storage device's place), then made canonical;
// ".." and the drive-relative forms ("C:X", "A:X") are refused, and so is a
// path that no longer fits the player's 99-character buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravisk/model/structs.h"

inline constexpr const char* kMacroTracesFolder = "C:\\QM6203\\TRACES";
inline constexpr const char* kMacroFloppyFolder = "A:\\";

// SAVEAS: the file to save; "%%" becomes the loop counter in two digits.
// nullopt when the path is refused.
std::optional<std::string> MacroSaveAsPath(std::string_view path, storage_devices device, int counter);
// LOAD: the same rules, without the counter.
std::optional<std::string> MacroLoadPath(std::string_view path, storage_devices device);

// SETDEFAULTFILENAME: the storage device the path names (none without a
// drive), the folder below the device's place when the path has one, and
// the name.
struct MacroDefaultName {
    std::optional<storage_devices> device;
    std::optional<std::string> folder;  // "" for the place itself; "SUB\SUB2" below it
    std::string name;
};
std::optional<MacroDefaultName> MacroDefaultFilename(std::string_view path, storage_devices current);
