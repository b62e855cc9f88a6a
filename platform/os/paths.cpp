/*
 * Translates between the instrument's drive paths and paths under RootFolder(). For a path on a
 * drive, MapPath splits it into components, puts relative ones below the current folder, resolves
 * dots by name alone and passes the list, drive first, to Join, which matches the names to what is
 * on disk. DriveOf goes the other way and serves both ToInstrumentPath and the search for the
 * current drive. CanonicalInstrumentPath and IsInInstrumentFolder work on the text and do not
 * touch the file system. No state is kept between calls: environment, current folder and disk are
 * read anew when needed.
 */
#include "platform/os/paths.h"

#include "platform/os/error.h"
#include "platform/os/floppy.h"
#include "platform/os/foldernames.h"
#include "platform/os/plainfile.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool HasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 would be negative without the cast, so below
        // 0x20 and taken for a control character.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters fold ('a', 97, becomes 'A', 65), whatever the locale; other bytes
        // must be equal.
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The name as it exists in folder (exact first, else the first in sorted
// order that matches ignoring case), or the name itself.
// The same for a name known not to exist as written.
std::string ResolveMissing(const std::string& folder, const std::string& name)
{
    // An empty folder stands for "/". Without a list or a match the name stays as given, so a new
    // file gets the case the caller chose.
    const auto matches = NamesIgnoringCase(folder.empty() ? "/" : folder, name);
    if (!matches || matches->empty())
        return name;
    return matches->front();
}

std::string Resolve(const std::string& folder, const std::string& name)
{
    // With lstat a symbolic link counts as existing even when its target is gone.
    struct stat st {};
    if (lstat((folder + "/" + name).c_str(), &st) == 0)
        return name;
    return ResolveMissing(folder, name);
}

std::vector<std::string> Split(std::string_view s)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (IsSeparator(c)) {
            if (!cur.empty())
                parts.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next part.
            // Runs of separators give no empty parts: "a//b\c" is three parts.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(std::move(cur));
    return parts;
}

// Drops "." and resolves ".." by name, never above the start.
std::vector<std::string> Normalise(const std::vector<std::string>& parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts) {
        if (p == ".")
            continue;
        // With nothing left to remove, ".." is simply dropped: {"..", "A", "..", "B"} becomes
        // {"B"}.
        if (p == "..") {
            if (!out.empty())
                out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    return out;
}

std::string CurrentFolder()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Drive letter and the folder below it of a native path under the root.
std::optional<std::pair<char, std::vector<std::string>>> DriveOf(std::string_view native)
{
    const std::string root = RootFolder();
    // The '/' after the root keeps siblings out: with root /data/otdr, /data/otdr/c/TRACES gives
    // 'C' and {"TRACES"}, while /data/otdr2/C gives nothing. The size test comes first so that
    // native[root.size()] exists.
    if (native.size() < root.size() + 2 || native.substr(0, root.size()) != root || native[root.size()] != '/')
        return std::nullopt;
    auto parts = Split(native.substr(root.size() + 1));
    if (parts.empty() || parts[0].size() != 1 || !std::isalpha(static_cast<unsigned char>(parts[0][0])))
        return std::nullopt;
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[0][0])));
    parts.erase(parts.begin());
    return std::make_pair(drive, parts);
}

std::string Join(std::string base, std::vector<std::string> parts, bool trailing)
{
    // A path that exists as written resolves to itself, component by
    // component: one look at the file system instead of one a component.
    // A new file in a folder that exists as written (a save under a new
    // name) needs a look for its own name alone.
    std::string exact = base;
    std::size_t parentEnd = base.size();
    for (const auto& p : parts) {
        parentEnd = exact.size();
        exact += '/';
        exact += p;
    }
    struct stat st {};
    std::size_t done = 0;   // parts resolved as written
    if (!parts.empty()) {
        if (lstat(exact.c_str(), &st) == 0) {
            base = std::move(exact);
            done = parts.size();
        } else if (parts.size() > 1 && lstat(exact.substr(0, parentEnd).c_str(), &st) == 0) {
            base = exact.substr(0, parentEnd);
            done = parts.size() - 1;
        }
    }
    for (std::size_t i = done; i < parts.size(); ++i) {
        // The last name is known to be missing only when everything before it was taken as
        // written; after a miss higher up no single name has been looked at, so Resolve first
        // tries each as written. For C/Traces/New below a base where C/Traces exists, done is 2 of
        // 3 and only New is searched for ignoring case.
        const std::string name = i + 1 == parts.size() && done + 1 == parts.size()
                                     ? ResolveMissing(base, parts[i])
                                     : Resolve(base, parts[i]);
        base += '/';
        base += name;
    }
    if (trailing && (base.empty() || base.back() != '/'))
        base += '/';
    return base;
}

}  // namespace

std::string RootFolder()
{
    std::string root;
    // A variable that is set but empty counts as unset.
    if (const char* r = std::getenv("OTDR_ROOT"); r && *r)
        root = r;
    else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        root = std::string(x) + "/otdr";
    else if (const char* h = std::getenv("HOME"); h && *h)
        root = std::string(h) + "/.local/share/otdr";
    else
        root = "/tmp/otdr";
    // DriveOf expects a '/' right after this text, so the root should not end in one.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::optional<std::string> MapPath(std::string_view path)
{
    if (path.empty() || HasControl(path)) {
        detail::Fail("path cannot be mapped");
        return std::nullopt;
    }
    const bool trailing = IsSeparator(path.back());
    const bool hasDrive = path.size() >= 2 && path[1] == ':';
    if (hasDrive) {
        if (!std::isalpha(static_cast<unsigned char>(path[0]))) {
            detail::Fail("bad drive in " + std::string(path));
            return std::nullopt;
        }
        const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        if (drive == 'A' && GetFloppyState() == FloppyState::Absent) {
            detail::Fail("no disk in drive A");
            return std::nullopt;
        }
        std::string_view rest = path.substr(2);
        if (rest.find(':') != std::string_view::npos) {
            detail::Fail("bad path " + std::string(path));
            return std::nullopt;
        }
        std::vector<std::string> parts = Split(rest);
        // "C:X" is relative to the current folder when that is on drive C.
        if (rest.empty() || !IsSeparator(rest.front())) {
            // With the current folder at C/TRACES, "C:X" becomes {"TRACES", "X"}. From another
            // drive it starts at the root of C, as no current folder is kept for each drive.
            if (auto cur = DriveOf(CurrentFolder()); cur && cur->first == drive) {
                auto base = cur->second;
                base.insert(base.end(), parts.begin(), parts.end());
                parts = std::move(base);
            }
        }
        // The drive goes in after Normalise, so that ".." cannot remove it: "C:\..\..\X" ends as
        // C/X below the root.
        std::vector<std::string> below = Normalise(parts);
        below.insert(below.begin(), std::string(1, drive));
        // A bare "C:" names a folder as well and gets its '/' too.
        return Join(RootFolder(), std::move(below), trailing || rest.empty());
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        detail::Fail("network paths cannot be mapped");
        return std::nullopt;
    }
    if (path.find(':') != std::string_view::npos) {
        detail::Fail("bad path " + std::string(path));
        return std::nullopt;
    }
    const std::string cwd = CurrentFolder();
    const auto cur = DriveOf(cwd);
    if (IsSeparator(path.front())) {
        const char drive = cur ? cur->first : 'C';
        std::vector<std::string> below = Normalise(Split(path));
        below.insert(below.begin(), std::string(1, drive));
        return Join(RootFolder(), std::move(below), trailing);
    }
    if (cur) {
        auto parts = cur->second;
        auto more = Split(path);
        parts.insert(parts.end(), more.begin(), more.end());
        std::vector<std::string> below = Normalise(parts);
        below.insert(below.begin(), std::string(1, cur->first));
        return Join(RootFolder(), std::move(below), trailing);
    }
    // Outside the drive folders: plain relative path from the current folder.
    std::vector<std::string> parts;
    std::string base = cwd;
    for (const auto& p : Split(path)) {
        if (p == ".")
            continue;
        // Stepping up works on the text: /a/b becomes /a, /a becomes / and / stays.
        if (p == "..") {
            const auto slash = base.find_last_of('/');
            base = slash == 0 || slash == std::string::npos ? "/" : base.substr(0, slash);
            continue;
        }
        base = (base == "/" ? "" : base) + "/" + Resolve(base, p);
    }
    if (trailing && base.back() != '/')
        base += '/';
    return base;
}

std::optional<std::string> ToInstrumentPath(std::string_view path)
{
    // The drive's folder itself gives "C:\"; a '\' then goes only between parts, so {"A", "B"}
    // ends as "C:\A\B".
    auto d = DriveOf(path);
    if (!d)
        return std::nullopt;
    std::string out(1, d->first);
    out += ":\\";
    for (std::size_t i = 0; i < d->second.size(); ++i) {
        if (i)
            out += '\\';
        out += d->second[i];
    }
    return out;
}

bool IsPlainName(std::string_view name)
{
    // Refusing a leading dot covers "." and ".." too, which NameInFolder and
    // CanonicalInstrumentPath rely on.
    if (name.empty() || name.front() == '.' || HasControl(name))
        return false;
    return name.find_first_of("\\/:") == std::string_view::npos;
}

std::optional<std::string> NameInFolder(const std::string& folder, std::string_view name)
{
    if (!IsPlainName(name)) {
        detail::Fail("not a plain file name");
        return std::nullopt;
    }
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/" + Resolve(base, std::string(name));
}

bool FileReadable(std::string_view instrumentPath)
{
    const auto local = MapPath(instrumentPath);
    if (!local)
        return false;
    // Answers by a real open, so the permissions of the file count as well.
    const int fd = OpenPlainFile(*local, O_RDONLY);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::optional<std::string> CanonicalInstrumentPath(std::string_view path)
{
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        !IsSeparator(path[2]) || HasControl(path))
        return std::nullopt;
    std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    out += ':';
    for (const std::string& part : Split(path.substr(3))) {
        if (!IsPlainName(part))
            return std::nullopt;
        out += '\\';
        for (char c : part)
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // No part was added, so this is the drive's root: "c:/" becomes "C:\", the one result that
    // ends in a separator.
    if (out.size() == 2)
        out += '\\';
    return out;
}

bool IsInInstrumentFolder(std::string_view path, std::string_view folder)
{
    // "A:\" and "A:" must compare alike, so the separator is cut here and asked for after the
    // prefix instead. That keeps "C:\QM6203" out of "C:\QM62": the character after the prefix is
    // '0', not '\'.
    while (!folder.empty() && folder.back() == '\\')
        folder.remove_suffix(1);
    if (path.size() < folder.size() || !SameIgnoringCase(path.substr(0, folder.size()), folder))
        return false;
    return path.size() == folder.size() || path[folder.size()] == '\\';
}

}  // namespace os
