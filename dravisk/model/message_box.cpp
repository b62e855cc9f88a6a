// Message boxes of processes that may have no window of their own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "platform/os/process.h"

namespace {

// The box program lives beside the running program.
std::string BoxProgram()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    return dir + "otdr-msgbox";
}

// A box nobody can see could never be closed, and we wait for it.
bool ScreenAvailable()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return false;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return !platform || (std::strcmp(platform, "offscreen") != 0 && std::strcmp(platform, "minimal") != 0);
}

}  // namespace

void OTDRMessage(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if (!ScreenAvailable())
        return;
    const std::string program = BoxProgram();
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return;
    auto box = os::Process::Start(program, {text ? text : "", caption ? caption : ""});
    if (box)
        box->Wait(os::kInfinite);
}
