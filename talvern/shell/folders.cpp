#include "talvern/shell/folders.h"

#include "dravisk/model/dataobject.h"
#include "platform/os/dirsearch.h"
#include "platform/os/drivetree.h"
#include "platform/os/paths.h"
#include "talvern/phraseids.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

std::string Upper(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// Whether a listing of `folder` shows `name` as a folder (a real one: links
// are not listed).
bool HasSubFolder(const std::string& folder, const std::string& name)
{
    const auto found = os::FindEntries(folder + "*.*");
    if (!found)
        return false;
    const std::string wanted = Upper(name);
    for (const auto& e : *found)
        if (e.directory && Upper(e.name) == wanted)
            return true;
    return false;
}

}  // namespace

bool FolderReady(std::string_view instrumentPath)
{
    const auto problem = os::MakeFixedFolderOf(instrumentPath);
    if (!problem)
        return true;
    std::fprintf(stderr, "talvern: the folder %s cannot be made: %s\n", problem->folder.c_str(),
                 problem->reason.c_str());
    GenerateError(phrase::kErrDirNotCreated);
    return false;
}

void ValidateStoredPath(const std::string& folder, std::string& path)
{
    if (!path.empty()) {
        // Every step must be a plain name of a real folder: "..", a drive, a
        // separator too many or a link would lead out of the category folder.
        std::string below = folder;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = path.find('\\', start);
            const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!os::IsPlainName(name) || !HasSubFolder(below, name)) {
                path.clear();
                return;
            }
            below += name + "\\";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    if (!os::FindEntries(folder + path + (path.empty() ? "*.*" : "\\*.*")))
        path.clear();
}
