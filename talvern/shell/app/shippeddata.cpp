#include "talvern/shell/app/shippeddata.h"

#include "platform/os/datadir.h"
#include "platform/os/paths.h"
#include "platform/os/replacefile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies `from` to `to` when `to` is missing, or (`follow`) when it differs.
bool Place(const fs::path& from, const std::optional<std::string>& to, bool follow, std::string* error)
{
    std::error_code ec;
    if (!to) {
        if (error)
            *error = "no path for " + from.filename().string();
        return false;
    }
    const fs::path target(*to);
    if (fs::exists(target, ec) && (!follow || Contents(target) == Contents(from)))
        return true;
    fs::create_directories(target.parent_path(), ec);
    // A link at the target is replaced, never written through.
    if (!os::CopyFileTo(from.string(), target.string(), os::AtName::Replace)) {
        if (error)
            *error = os::LastError();
        return false;
    }
    return true;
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
    bool ok = Place(data / "phrasesc.lng", fs::absolute("phrasesc.lng").string(), true, error);
    ok = Place(data / "DEFAULT.SET", os::MapPath("C:\\TALVERN\\BIN\\DEFAULT.SET"), true, error) && ok;
    ok = Place(data / "DEFAULT.SET", os::MapPath("C:\\QM6203\\CONFIG\\DEFAULT.SET"), false, error) && ok;
    for (const char* page : {"EXPERT.HLP", "OTDREASY.HLP", "EASY.HLP"})
        ok = Place(data / "help" / page, os::MapPath(std::string("C:\\TALVERN\\BIN\\") + page), true, error) && ok;
    for (const char* inf : {"MSPRINT.INF", "MSPRINT2.INF"})
        ok = Place(data / "inf" / inf, os::MapPath(std::string("C:\\WIN95\\INF\\") + inf), true, error) && ok;
    return ok;
}
