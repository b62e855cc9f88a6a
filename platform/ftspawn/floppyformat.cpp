/*
 * Formats the disk by emptying the folder behind drive A: and then writing the capacity to a small
 * text file; a second file holds the test fault. Nothing stays in memory between calls:
 * RecordedCapacity and GetFault read their files afresh, so later processes see what Format and
 * SetFault stored. Format does not look at the fault itself, so its caller has to ask GetFault
 * first.
 */
#include "platform/ftspawn/floppyformat.h"

#include "platform/os/floppy.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace ftspawn {
namespace {

namespace fs = std::filesystem;

std::optional<uint32_t> ReadNumber(const std::string& text)
{
    std::istringstream in(text);
    // Wide and signed, so that a negative or too large number is seen and refused instead of
    // wrapping into range.
    long long value = 0;
    if (!(in >> value) || value <= 0 || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string FileText(const std::string& file)
{
    // A file that cannot be opened gives an empty text, which ends as nullopt in ReadNumber and as
    // no fault in GetFault.
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<uint32_t> CapacityOfSwitch(std::string_view argument)
{
    // The length test comes first so that the three indexed characters exist; "/f:720" passes and
    // leaves "720".
    if (argument.size() < 3 || argument[0] != '/' || (argument[1] != 'F' && argument[1] != 'f') || argument[2] != ':')
        return std::nullopt;
    const std::string_view size = argument.substr(3);
    if (size == "1440")
        return 1440;
    if (size == "720")
        return 720;
    return std::nullopt;
}

int Format(uint32_t capacityKb)
{
    switch (os::GetFloppyState()) {
    case os::FloppyState::Absent:
        std::fprintf(stderr, "ftspawn: no disk in drive A:\n");
        return kExitNoDisk;
    case os::FloppyState::WriteProtected:
        std::fprintf(stderr, "ftspawn: the disk in drive A: is write-protected\n");
        return kExitWriteProtected;
    case os::FloppyState::Present:
        break;
    }
    const auto drive = os::MapPath("A:\\");
    if (!drive)
        return kExitFailed;
    std::error_code ec;
    fs::create_directories(*drive, ec);
    // Collected before anything is removed, so the walk never runs over a folder that is changing.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(*drive, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // Links go, never what they point to: nothing outside the disk is touched.
    for (const auto& entry : entries) {
        if (ec)
            break;
        fs::remove_all(entry, ec);
    }
    if (ec) {
        std::fprintf(stderr, "ftspawn: cannot format drive A: %s\n", ec.message().c_str());
        return kExitFailed;
    }
    // Written last: a disk that could not be emptied keeps its earlier record.
    if (!os::ReplaceTextFile(CapacityFile(), std::to_string(capacityKb) + "\n")) {
        std::fprintf(stderr, "ftspawn: cannot record the capacity\n");
        return kExitFailed;
    }
    return kExitFormatted;
}

std::string CapacityFile()
{
    return os::RootFolder() + "/floppy-capacity";
}

std::optional<uint32_t> RecordedCapacity()
{
    return ReadNumber(FileText(CapacityFile()));
}

std::string FaultFile()
{
    return os::RootFolder() + "/ftspawn-fault";
}

Fault GetFault()
{
    std::istringstream in(FileText(FaultFile()));
    std::string word;
    in >> word;
    if (word == "hang")
        return {Fault::Hang, 0};
    int code = 0;
    if (word == "exit" && in >> code && code > 0 && code < 256)
        return {Fault::ExitCode, code};
    return {};
}

bool SetFault(Fault fault)
{
    if (fault.kind == Fault::None) {
        std::error_code ec;
        // Removing a missing file sets no error, so clearing an absent fault succeeds.
        fs::remove(FaultFile(), ec);
        return !ec;
    }
    // The range GetFault accepts, 1 to 255; 0 would read as formatted.
    if (fault.kind == Fault::ExitCode && (fault.exitCode <= 0 || fault.exitCode > 255))
        return false;
    const std::string text = fault.kind == Fault::Hang ? "hang\n" : "exit " + std::to_string(fault.exitCode) + "\n";
    return os::ReplaceTextFile(FaultFile(), text);
}

}  // namespace ftspawn
