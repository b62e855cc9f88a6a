#include "platform/os/textfile.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace os {

bool ReplaceTextFile(const std::string& file, std::string_view text)
{
    const std::string temp = file + "." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out)
            return false;
        out << text;
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace os
