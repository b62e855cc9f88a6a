/*
 * Turns the paths written in macro lines into full paths for saving and loading, or into a device,
 * folder and name for the default file name. Saving and loading share one route: the path is
 * completed for the current device, the loop counter is filled in, and only then are length,
 * canonical form and folder checked. A path that fails a check yields nullopt. No state is kept.
 */
#include "talvern/shell/macro/macropaths.h"

#include "platform/os/paths.h"
#include "talvern/shell/macro/macroparser.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr std::string_view kTracesPart = "QM6203\\TRACES";

std::string Upper(std::string_view path)
{
    std::string out(path);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '/')
            c = '\\';
    }
    return out;
}

// "C:\" and the part from "QM6203\TRACES" on, or "QM6203\TRACES\" and rest.
std::string OnHardDisk(const std::string& rest)
{
    // Whatever stands before the traces folder is dropped: "OLD\QM6203\TRACES\F1" becomes
    // "C:\QM6203\TRACES\F1", and a plain "F1" gives the same. The match is on text, not on whole
    // folder names, so the folder check in TracePath is still needed.
    const auto at = rest.find(kTracesPart);
    return at != std::string::npos ? "C:\\" + rest.substr(at) : "C:\\" + std::string(kTracesPart) + "\\" + rest;
}

bool IsDrive(const std::string& p, char drive)
{
    return p.size() >= 2 && p[0] == drive && p[1] == ':';
}

std::optional<std::string> TracePath(std::string_view path, storage_devices device, int counter)
{
    const std::string p = Upper(path);
    std::string out;
    if (IsDrive(p, 'C') || IsDrive(p, 'A')) {
        // "C:X" names the drive's current folder, which a macro cannot know.
        if (p.size() < 3 || p[2] != '\\')
            return std::nullopt;
        out = p[0] == 'C' ? OnHardDisk(p.substr(3)) : p;
    } else if (!p.empty() && p[0] == '\\') {
        out = device == STORAGE_HARDDISK ? OnHardDisk(p.substr(1)) : "A:\\" + p.substr(1);
    } else {
        out = device == STORAGE_FLOPPY ? "A:\\" + p : "C:\\" + std::string(kTracesPart) + "\\" + p;
    }
    if (counter >= 0)
        ReplaceMacroCounter(out, counter);
    // Checked after the rewriting, because the added folder and a counter of three digits count
    // too. "C:\QM6203\TRACES\" takes 17 characters, which leaves 82 for a bare name.
    if (out.size() > kMacroWordLimit)
        return std::nullopt;
    // The folder test needs the canonical form, since a ".." could otherwise lead out of a path
    // that begins correctly. A trailing backslash names a folder, not a file.
    const auto canonical = os::CanonicalInstrumentPath(out);
    if (!canonical || canonical->back() == '\\')
        return std::nullopt;
    if (!os::IsInInstrumentFolder(*canonical, kMacroTracesFolder) &&
        !os::IsInInstrumentFolder(*canonical, kMacroFloppyFolder))
        return std::nullopt;
    // The folders themselves are no file.
    if (*canonical == kMacroTracesFolder)
        return std::nullopt;
    return canonical;
}

}  // namespace

std::optional<std::string> MacroSaveAsPath(std::string_view path, storage_devices device, int counter)
{
    // A negative counter would mean no replacement in TracePath, so it is raised to 0 and "%%"
    // becomes "00".
    return TracePath(path, device, counter < 0 ? 0 : counter);
}

std::optional<std::string> MacroLoadPath(std::string_view path, storage_devices device)
{
    return TracePath(path, device, -1);
}

std::optional<MacroDefaultName> MacroDefaultFilename(std::string_view path, storage_devices current)
{
    if (path.size() > kMacroWordLimit)
        return std::nullopt;
    std::string p(path);
    for (char& c : p)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    MacroDefaultName out;
    if (IsDrive(p, 'A') || IsDrive(p, 'C')) {
        out.device = p[0] == 'A' ? STORAGE_FLOPPY : STORAGE_HARDDISK;
        p.erase(0, 2);
    }
    const storage_devices device = out.device.value_or(current);
    if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
        p.erase(0, 1);
        std::size_t split = p.rfind('\\');
        if (split == std::string::npos)
            split = p.rfind('/');
        if (split != std::string::npos) {
            std::string folder = p.substr(0, split);
            out.name = p.substr(split + 1);
            for (char& c : folder)
                if (c == '/')
                    c = '\\';
            // On the hard disk the place is the traces folder itself, so "QM6203\TRACES\SITE"
            // shrinks to "SITE". On the floppy the same text is an ordinary folder and stays.
            if (device == STORAGE_HARDDISK) {
                const auto at = folder.find(kTracesPart);
                if (at != std::string::npos) {
                    folder.erase(0, at + kTracesPart.size());
                    while (!folder.empty() && folder.front() == '\\')
                        folder.erase(0, 1);
                }
            }
            // Below the device's place only: plain names, no "..".
            if (!folder.empty()) {
                // The drive is there just to make a full path for the check, and its three
                // characters are cut off again below.
                const auto canonical = os::CanonicalInstrumentPath("X:\\" + folder);
                if (!canonical)
                    return std::nullopt;
                folder = canonical->substr(3);
            }
            out.folder = folder;
        } else {
            out.name = p;
        }
    } else {
        out.name = p;
    }
    if (!os::IsPlainName(out.name))
        return std::nullopt;
    return out;
}
