// The folders the commands write into: the fixed folders of the drive tree,
// made again when a user removed one while the program runs, and the current
// path that the file dialogs and the save commands share per storage device
// (one for all categories: a path another category left may not exist below
// this one's folder).
#pragma once

#include <string>
#include <string_view>

// Whether the fixed folder that `instrumentPath` lies in is there (made now
// when it was missing). False after one message: the reason on standard
// error and error 309 on the screen; the caller then writes nothing and
// reports nothing more.
bool FolderReady(std::string_view instrumentPath);

// path := "" unless it names a folder below `folder` (which ends in a
// backslash): every step a plain name of a folder that is there.
void ValidateStoredPath(const std::string& folder, std::string& path);
