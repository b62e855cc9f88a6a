/*
 * Stores the state of drive A as one word in a text file and decides from it whether a write may
 * go ahead. MayWrite judges by path and state alone, without touching the target. ProbeWritable
 * asks it first, then tries the folder itself with a temporary file.
 */
#include "platform/os/floppy.h"

#include "platform/os/paths.h"
#include "platform/os/textfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace os {
namespace {

constexpr const char* kAbsent = "absent";
constexpr const char* kPresent = "present";
constexpr const char* kWriteProtected = "write-protected";

}  // namespace

std::string FloppyStateFile()
{
    return RootFolder() + "/floppy-state";
}

FloppyState GetFloppyState()
{
    std::ifstream in(FloppyStateFile());
    std::string word;
    if (!(in >> word))
        return FloppyState::Present;
    if (word == kAbsent)
        return FloppyState::Absent;
    if (word == kWriteProtected)
        return FloppyState::WriteProtected;
    // An unknown word counts as a writable disk, just as an empty file does.
    return FloppyState::Present;
}

bool SetFloppyState(FloppyState state)
{
    const char* word = state == FloppyState::Absent           ? kAbsent
                       : state == FloppyState::WriteProtected ? kWriteProtected
                                                              : kPresent;
    return ReplaceTextFile(FloppyStateFile(), std::string(word) + "\n");
}

bool MayWrite(std::string_view localPath)
{
    const std::string drive = RootFolder() + "/A";
    // The slash test keeps out siblings that share the prefix: with root /r, /r/A and /r/A/x are
    // on the floppy, /r/AB is not.
    const bool onFloppy = localPath.substr(0, drive.size()) == drive &&
                          (localPath.size() == drive.size() || localPath[drive.size()] == '/');
    if (!onFloppy || GetFloppyState() == FloppyState::Present)
        return true;
    errno = EROFS;
    return false;
}

bool ProbeWritable(std::string_view instrumentFolder)
{
    std::string folder(instrumentFolder);
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder += '\\';
    const auto local = MapPath(folder);
    if (!local || !MayWrite(*local))
        return false;
    std::string pattern = *local;
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "probeXXXXXX";
    // mkstemp fills in the X's inside pattern itself, so the unlink below removes the very file
    // created here.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(pattern.c_str());
    return true;
}

}  // namespace os
