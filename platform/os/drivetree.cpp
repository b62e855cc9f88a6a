#include "platform/os/drivetree.h"

#include "platform/os/floppy.h"
#include "platform/os/paths.h"

#include <filesystem>
#include <system_error>

namespace os {
namespace {

constexpr const char* kHardDiskFolders[] = {
    "C:\\QM6203\\TRACES\\",   // traces
    "C:\\QM6203\\CONFIG\\",   // settings, landmarks, the power-on setting
    "C:\\QM6203\\MACROS\\",   // macros
    "C:\\QM6203\\PRINT\\",    // the print process's jobs and printouts
    "C:\\TALVERN\\BIN\\",     // the program: help, factory setting, self-test, screen saver
    "C:\\TALVERN\\LIB\\",     // the options file
    "C:\\WIN95\\",            // the network password file
    "C:\\WIN95\\SYSTEM\\",    // the screen saver's and the control panel's folder
    "C:\\WIN95\\INF\\",       // the printer lists
};
constexpr const char* kFloppyRoot = "A:\\";

std::optional<FolderProblem> Make(const std::string& folder)
{
    namespace fs = std::filesystem;
    const auto local = MapPath(folder);
    if (!local)
        return std::nullopt;   // the floppy without a disk: nothing to make
    std::error_code ec;
    if (fs::is_directory(*local, ec))
        return std::nullopt;
    fs::create_directories(*local, ec);
    if (!ec && fs::is_directory(*local, ec))
        return std::nullopt;
    // create_directories reports no error when a file stands in the way.
    return FolderProblem{folder, ec ? ec.message() : std::string("a file of that name is in the way")};
}

}  // namespace

std::vector<std::string> FixedFolders()
{
    std::vector<std::string> folders(std::begin(kHardDiskFolders), std::end(kHardDiskFolders));
    if (GetFloppyState() != FloppyState::Absent)
        folders.emplace_back(kFloppyRoot);
    return folders;
}

std::vector<FolderProblem> MakeFixedFolders()
{
    std::vector<FolderProblem> problems;
    for (const std::string& folder : FixedFolders())
        if (auto problem = Make(folder))
            problems.push_back(std::move(*problem));
    return problems;
}

std::optional<FolderProblem> MakeFixedFolderOf(std::string_view instrumentPath)
{
    const auto path = CanonicalInstrumentPath(instrumentPath);
    if (!path)
        return std::nullopt;
    for (const std::string& folder : FixedFolders())
        if (IsInInstrumentFolder(*path, folder))
            return Make(folder);
    return std::nullopt;
}

}  // namespace os
