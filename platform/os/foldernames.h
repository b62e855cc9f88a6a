#pragma once
// The names a folder holds, for the looks that would otherwise read the
// whole folder each time: the names that equal one ignoring case, and the
// hidden ones (the temporary files of saves among them).
//
// A folder of more than a few names is read once and then kept up to date
// from the kernel's notes of its changes (inotify): the notes of a change,
// whoever makes it, are there before the change returns, and every look
// takes them first, so it sees what a fresh read of the folder would. A
// folder whose path comes to name another folder is read anew. Small
// folders (unless the caller keeps them: a folder written again and again),
// folders on file systems whose changes this machine may not all see
// (network and user-space ones) and a process that gets no notes (a user's
// limit reached) read the folder at each look.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class FolderUse { Look, KeepNotes };

// The names in `folder` equal to `name` when ASCII case is ignored, in
// sorted order; nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> NamesIgnoringCase(const std::string& folder, std::string_view name,
                                                          FolderUse use = FolderUse::Look);

// The names in `folder` that begin with '.' ("." and ".." aside), sorted;
// nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> HiddenNames(const std::string& folder, FolderUse use = FolderUse::Look);

}  // namespace os
