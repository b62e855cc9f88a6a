#include "talvern/shell/app/shippeddata.h"

#include "platform/os/datadir.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"
#include "platform/os/replacefile.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The largest shipped file is a help page of some hundred kilobytes.
constexpr std::size_t kMaxShippedBytes = std::size_t{16} << 20;

// Copies `from` to `to` when `to` is missing, or (`follow`) when it differs.
// What keeps it from its place goes into `problems`, one line each.
void Place(const fs::path& from, const std::optional<std::string>& to, bool follow, std::vector<std::string>& problems)
{
    if (!to) {
        problems.push_back(from.filename().string() + " (no path for it)");
        return;
    }
    const std::string& target = *to;
    // A folder or a FIFO is neither compared nor replaced: reading a FIFO
    // would wait for good, and what stands there is the user's.
    if (const auto what = os::NotAPlainFile(target)) {
        problems.push_back(target + " (" + *what + " stands in its place)");
        return;
    }
    std::error_code ec;
    if (fs::exists(target, ec)) {
        if (!follow)
            return;
        const auto there = os::ReadPlainFile(target, kMaxShippedBytes);
        const auto shipped = os::ReadPlainFile(from.string(), kMaxShippedBytes);
        if (there && shipped && *there == *shipped)
            return;
    }
    fs::create_directories(fs::path(target).parent_path(), ec);
    // A link at the target is replaced, never written through.
    if (!os::CopyFileTo(from.string(), target, os::AtName::Replace))
        problems.push_back(target + " (" + os::LastError() + ")");
}

}  // namespace

bool InstallShippedData(std::string* error)
{
    const fs::path data(os::ShippedDataDir());
    std::error_code ec;
    if (!fs::is_directory(data, ec)) {
        // Said as it is: without it every text reads "???" and the power-on
        // setting, the help and the printer lists are missing.
        if (error)
            *error = "The instrument's data folder " + data.string() +
                     " is missing: its texts, factory setting, help pages and printer lists cannot be installed.";
        return false;
    }
    std::vector<std::string> problems;
    Place(data / "phrasesc.lng", fs::absolute("phrasesc.lng", ec).string(), true, problems);
    Place(data / "DEFAULT.SET", os::MapPath("C:\\TALVERN\\BIN\\DEFAULT.SET"), true, problems);
    Place(data / "DEFAULT.SET", os::MapPath("C:\\QM6203\\CONFIG\\DEFAULT.SET"), false, problems);
    for (const char* page : {"EXPERT.HLP", "OTDREASY.HLP", "EASY.HLP"})
        Place(data / "help" / page, os::MapPath(std::string("C:\\TALVERN\\BIN\\") + page), true, problems);
    for (const char* inf : {"MSPRINT.INF", "MSPRINT2.INF"})
        Place(data / "inf" / inf, os::MapPath(std::string("C:\\WIN95\\INF\\") + inf), true, problems);
    if (problems.empty())
        return true;
    if (error) {
        *error = "These files of the instrument cannot be put in place; it runs without them:";
        for (const std::string& p : problems)
            *error += "\n" + p;
    }
    return false;
}
