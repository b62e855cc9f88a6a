#pragma once
// The fixed folders of the instrument's drive tree. The instrument's disk
// comes with them (traces, settings and landmarks, macros, the print jobs,
// the program, its options and the Windows folders the programs use), and
// the floppy's root is there while a disk is in; a fresh data folder has
// none, and a user may remove one while the programs run. Every writer of
// the instrument asks for its folder here before it writes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// The hard disk's fixed folders, in the order they are made (parents
// first), each ending in a backslash; the floppy's root "A:\" comes last
// while the floppy state says a disk is in.
std::vector<std::string> FixedFolders();

struct FolderProblem {
    std::string folder;   // instrument form, ends in a backslash
    std::string reason;   // what the file system said
};

// Makes every fixed folder that is missing; the ones that could not be made.
std::vector<FolderProblem> MakeFixedFolders();

// Makes the fixed folder that `instrumentPath` (a file or a folder) lies in
// when it is missing. nullopt when that folder is there now, or when the
// path lies in none (the floppy without a disk included: its writer finds
// that out itself); else why it could not be made.
std::optional<FolderProblem> MakeFixedFolderOf(std::string_view instrumentPath);

}  // namespace os
