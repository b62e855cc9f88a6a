/*
 * Turns a link setting into a path string; nothing here checks that the file exists, so a wrong
 * name shows only when it is opened.
 */
#include "platform/sardan/data_dir.h"

#include "platform/os/datadir.h"

#include <filesystem>

namespace sardan {

namespace fs = std::filesystem;

std::string DataDir()
{
    return os::ShippedDataDir();
}

std::string LinkPath(const std::string& setting)
{
    if (setting.empty())
        return (fs::path(DataDir()) / "links" / "default.link").string();
    if (setting.find('/') != std::string::npos)
        return setting;
    fs::path name(setting);
    // Any dot in the name counts: span1.5 already has the extension .5 and gets no ".link".
    if (!name.has_extension())
        name += ".link";
    return (fs::path(DataDir()) / "links" / name).string();
}

}  // namespace sardan
