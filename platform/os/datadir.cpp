/*
 * Tries the places in turn. The environment's folder is taken as given, a folder near the
 * executable counts only if it contains "links", and the built-in path is returned without a look
 * at the disk.
 */
#include "platform/os/datadir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace os {

namespace fs = std::filesystem;

std::string ShippedDataDir()
{
    if (const char* env = std::getenv("OTDR_DATA_DIR"); env && *env)
        return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path bin = exe.parent_path();
        for (const fs::path& candidate : {bin / ".." / "share" / "otdr" / "data", bin / ".." / "data"}) {
            if (fs::is_directory(candidate / "links", ec))
                return fs::weakly_canonical(candidate, ec).string();
        }
    }
    return OTDR_SOURCE_DATA_DIR;
}

}  // namespace os
