// The temporary files of saves: a save writes its file beside the target as
// ".<name>.<pid>.<n>.tmp" and renames it into place. A save whose process
// was killed leaves its file behind; the next save into the folder removes
// it.
#pragma once

#include <string>

// Takes the temporary file open on fd as one being written: no other
// process removes it while the descriptor stays open.
void MarkSaveInProgress(int fd);

// Removes the temporary files in `folder` that saves of processes now gone
// left there (and those of an earlier process of our own id: the caller
// holds the trace-file operation lock, so no save of ours is under way).
// Files of living processes, files being written, and names of any other
// form stay.
void RemoveStaleSaveFiles(const std::string& folder);
