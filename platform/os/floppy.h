#pragma once
// The floppy drive "A:\" ($OTDR_ROOT/A/): no disk, a disk, or a
// write-protected disk.
//
// The state is kept in the data folder (OTDR_ROOT/floppy-state), so that
// every process of the instrument sees the same drive and tests can set it;
// the file is read at every call, and without it the drive holds a writable
// disk. A folder's permissions cannot stand for the write protection: they
// stop no write of a privileged user.
//
// Without a disk no path of drive A maps (MapPath fails); with a
// write-protected one every write to the drive is refused (MayWrite), and
// each writer of the instrument asks before it writes.
#include <optional>
#include <string>
#include <string_view>

namespace os {

enum class FloppyState { Absent, Present, WriteProtected };

std::string FloppyStateFile();
FloppyState GetFloppyState();
// False when the state cannot be stored (the old one stays).
bool SetFloppyState(FloppyState state);

// Whether a write may change the file or folder at `localPath` (a path of
// this system): false, with errno EROFS, on the floppy's folder while there
// is no disk or the disk is write-protected.
bool MayWrite(std::string_view localPath);

// Whether a new file can be created in `instrumentFolder` ("A:\", "C:\X\"):
// a file of a fresh name is created there, closed and removed.
bool ProbeWritable(std::string_view instrumentFolder);

}  // namespace os
