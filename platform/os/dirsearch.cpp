/*
 * Answers DOS-style directory searches and disk space queries from a Linux file system.
 * FindEntries splits a pattern into folder and wildcard, maps the folder with MapPath, filters its
 * entries through MatchesWildcard and sorts them, then puts the dot entries in front.
 * GetDiskFreeSpace recasts the file system's block counts as sectors and clusters. Both return
 * nullopt on failure.
 */
#include "platform/os/dirsearch.h"

#include "platform/os/paths.h"

#include <algorithm>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace os {
namespace {

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool Glob(std::string_view name, std::string_view wildcard)
{
    // Iterative match with one back-tracking point for the last '*'.
    std::size_t n = 0, w = 0, starW = std::string_view::npos, starN = 0;
    // On a mismatch the last '*' swallows one more character and matching resumes behind it. For
    // "abcab" and "*ab", the first "ab" fits but "c" is left over, so the star grows until it
    // covers "abc" and the final "ab" matches.
    while (n < name.size()) {
        if (w < wildcard.size() && (wildcard[w] == '?' || Upper(wildcard[w]) == Upper(name[n]))) {
            ++n;
            ++w;
        } else if (w < wildcard.size() && wildcard[w] == '*') {
            starW = w++;
            starN = n;
        } else if (starW != std::string_view::npos) {
            w = starW + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (w < wildcard.size() && wildcard[w] == '*')
        ++w;
    return w == wildcard.size();
}

std::size_t LastSeparator(std::string_view s)
{
    const auto p = s.find_last_of("\\/");
    if (p != std::string_view::npos)
        return p;
    // A bare drive prefix also ends the folder part: "C:*.txt" splits after the colon into "C:"
    // and "*.txt".
    return s.size() >= 2 && s[1] == ':' ? 1 : std::string_view::npos;
}

}  // namespace

bool MatchesWildcard(std::string_view name, std::string_view wildcard)
{
    if (wildcard == "*.*" || wildcard == "*")
        return true;
    if (Glob(name, wildcard))
        return true;
    // DOS treats a name without a dot as having an empty extension: "README" fails against
    // "READ*.*", but "README." matches.
    return wildcard.size() >= 2 && wildcard.substr(wildcard.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos && Glob(std::string(name) + ".", wildcard);
}

std::optional<std::vector<FoundEntry>> FindEntries(std::string_view pattern)
{
    const std::size_t sep = LastSeparator(pattern);
    if (sep == std::string_view::npos)
        return std::nullopt;  // the dialogs always search a folder they name
    const std::string_view wildcard = pattern.substr(sep + 1);
    if (wildcard.empty())
        return std::nullopt;
    const auto folder = MapPath(std::string(pattern.substr(0, sep + 1)));
    if (!folder)
        return std::nullopt;
    std::string dirName = *folder;
    // Trailing slashes must go, or the root test below would cut at the wrong slash.
    while (dirName.size() > 1 && dirName.back() == '/')
        dirName.pop_back();

    DIR* dir = opendir(dirName.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<FoundEntry> found;
    while (dirent* ent = readdir(dir)) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // lstat does not follow links, so a link shows up as neither file nor folder and is
        // dropped below. An entry that vanished since readdir is skipped too.
        if (lstat((dirName + "/" + name).c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;
        if (MatchesWildcard(name, wildcard))
            found.push_back({name, S_ISDIR(st.st_mode)});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });

    // A drive's folder is a root: it has no "." or "..".
    const auto slash = dirName.find_last_of('/');
    // Only a folder directly inside RootFolder() is a drive: with a root of /r, /r/x gets no dot
    // entries but /r/x/y does.
    const bool isRoot = slash != std::string::npos && dirName.substr(0, slash) == RootFolder();
    if (!isRoot) {
        std::vector<FoundEntry> dots;
        for (const char* d : {".", ".."})
            if (MatchesWildcard(d, wildcard))
                dots.push_back({d, true});
        found.insert(found.begin(), dots.begin(), dots.end());
    }
    if (found.empty())
        return std::nullopt;
    return found;
}

std::optional<DiskSpace> GetDiskFreeSpace(std::string_view root)
{
    const auto folder = MapPath(root);
    if (!folder)
        return std::nullopt;
    struct stat st {};
    if (stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    struct statvfs vfs {};
    if (statvfs(folder->c_str(), &vfs) != 0)
        return std::nullopt;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (unit == 0)
        return std::nullopt;
    DiskSpace space;
    // Sectors times bytes must give the unit again, so that block counts serve directly as cluster
    // counts. 4096 becomes 8 sectors of 512; a unit such as 1000 becomes one sector of 1000.
    if (unit >= 512 && unit % 512 == 0 && unit / 512 <= std::numeric_limits<uint32_t>::max()) {
        space.bytesPerSector = 512;
        space.sectorsPerCluster = static_cast<uint32_t>(unit / 512);
    } else {
        space.bytesPerSector = static_cast<uint32_t>(std::min<uint64_t>(unit, std::numeric_limits<uint32_t>::max()));
        space.sectorsPerCluster = 1;
    }
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    space.freeClusters = static_cast<uint32_t>(std::min<uint64_t>(vfs.f_bavail, kMax));
    space.totalClusters = static_cast<uint32_t>(std::min<uint64_t>(vfs.f_blocks, kMax));
    return space;
}

}  // namespace os
