#pragma once
// Folder searches and free space as the instrument's file dialogs see them
// (_findfirst/_findnext and GetDiskFreeSpace), on instrument paths.
//
// The instrument's disks are FAT disks: a folder below a drive's root holds
// the entries "." and ".." first, the root holds neither, and there are no
// links or special files. A search here gives the same picture: it lists
// "." and ".." first in every folder below a drive's folder, then the plain
// files and folders in byte order of their names; symbolic links and
// special files are not listed, since following one would leave the folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct FoundEntry {
    std::string name;        // as on disk
    bool directory = false;  // attribute bit 0x10

    bool operator==(const FoundEntry&) const = default;
};

// The entries that a pattern "<folder>\<wildcard>" finds ('*' and '?',
// case-insensitive; "*.*" is everything, and a wildcard ending in ".*" also
// matches names without a dot). nullopt when the folder cannot be read or
// nothing matches, as _findfirst fails.
std::optional<std::vector<FoundEntry>> FindEntries(std::string_view pattern);

// Whether a name matches a wildcard in the sense above.
bool MatchesWildcard(std::string_view name, std::string_view wildcard);

struct DiskSpace {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;   // what this user may still write, capped at 2^32-1
    uint32_t totalClusters = 0;

    bool operator==(const DiskSpace&) const = default;
};

// The free space of the disk that holds a drive's root ("C:\", "A:\"); nullopt
// when that drive's folder does not exist (no floppy in the drive) or the
// file system cannot say.
std::optional<DiskSpace> GetDiskFreeSpace(std::string_view root);

}  // namespace os
