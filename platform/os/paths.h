#pragma once
// The instrument's Windows paths on this system.
//
// A drive letter is a folder under the data folder OTDR_ROOT (default
// $XDG_DATA_HOME/otdr, else ~/.local/share/otdr): "C:\QM6203\TRACES\X.SOR" is
// $OTDR_ROOT/C/QM6203/TRACES/X.SOR and the floppy "A:\" is $OTDR_ROOT/A/.
// '\' and '/' both separate. Names resolve case-insensitively, as on Windows:
// each component that exists in another case is taken as it is on disk; the
// rest keep the case given. "." and ".." are resolved by name and never
// climb above the drive's folder. A path without a drive is relative to the
// current folder ("\X" to the root of the current folder's drive).
#include "platform/os/error.h"
#include <optional>
#include <string>
#include <string_view>

namespace os {

// OTDR_ROOT, else the default above (no trailing '/').
std::string RootFolder();

// The path on this system, or nullopt for a path that cannot be mapped
// (control characters, a network path, a bad drive). A trailing separator
// is kept.
std::optional<std::string> MapPath(std::string_view instrumentPath);

// The instrument's form ("C:\QM6203\TRACES") of a path under the root's drive
// folders; nullopt for anything else.
std::optional<std::string> ToInstrumentPath(std::string_view path);

// Whether the file at an instrument path opens for reading: a plain file
// (a folder or a FIFO of its name is none).
bool FileReadable(std::string_view instrumentPath);

// A name that a user typed for a file in a folder: no '\', '/' or ':', no
// control characters, and something before its first '.'. "." and ".."
// would leave the folder; any other name that begins with a dot is a hidden
// file here, which no list shows again and which has lost its extension
// ("..OUT1" is what "../OUT1" becomes).
bool IsPlainName(std::string_view name);

// folder/name for a plain name, taking an existing entry of the folder that
// differs only in case; nullopt when the name is not plain.
std::optional<std::string> NameInFolder(const std::string& folder, std::string_view name);

// The canonical form of an absolute instrument path ("c:/qm6203//x.sor" is
// "C:\QM6203\X.SOR"): upper case, '\' between plain names. nullopt for a
// path without a drive and its root (no "C:X", which is relative to the
// drive's current folder), for "." and ".." and for names that are not
// plain (IsPlainName). A trailing separator is dropped.
std::optional<std::string> CanonicalInstrumentPath(std::string_view path);

// Whether a canonical instrument path lies at or below a canonical folder
// ("C:\QM6203\TRACES", "A:").
bool IsInInstrumentFolder(std::string_view path, std::string_view folder);

}  // namespace os
