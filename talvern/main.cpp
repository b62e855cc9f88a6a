// TALVERN: the user interface of the instrument. The starter gives it the
// name of its start event; without one it runs alone.
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/shippeddata.h"

#include "platform/handshake/handshake.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int signal)
{
    const char c = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

// Whether Qt will find a screen; the reason and the way out when it will not.
bool ScreenAvailable(std::string& reason)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string p = platform ? platform : "";
    const bool x11 = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    const bool wayland = std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY");
    if (p.empty()) {
        if (x11 || wayland)
            return true;
        reason = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else if (p.rfind("xcb", 0) == 0) {
        if (x11)
            return true;
        reason = "no X display: DISPLAY is not set";
    } else if (p.rfind("wayland", 0) == 0) {
        if (wayland)
            return true;
        reason = "no Wayland display: WAYLAND_DISPLAY is not set";
    } else if (p.rfind("linuxfb", 0) == 0) {
        const auto at = p.find("fb=");
        const std::string device = at == std::string::npos ? "/dev/fb0" : p.substr(at + 3, p.find(':', at) - at - 3);
        if (access(device.c_str(), R_OK | W_OK) == 0)
            return true;
        reason = "cannot open the framebuffer " + device;
    } else {
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string startEvent = argc > 1 ? argv[1] : "";
    std::string reason;
    if (!ScreenAvailable(reason)) {
        std::fprintf(stderr,
                     "talvern: %s.\n"
                     "The window runs on a framebuffer console with QT_QPA_PLATFORM=linuxfb (the user needs\n"
                     "read and write access to /dev/fb0, for instance through the group video), or without\n"
                     "any screen with QT_QPA_PLATFORM=offscreen.\n",
                     reason.c_str());
        // The starter waits for us before it releases the others.
        if (!startEvent.empty())
            handshake::WaitForRelease(startEvent, COtdrApp::kHandshakeStep);
        return 1;
    }

    QApplication qapp(argc, argv);
    std::string problem;
    if (!InstallShippedData(&problem))
        OTDRMessage(problem.c_str(), "TALVERN");

    COtdrApp app(startEvent);

    // Ctrl-C and a kill end the program as a quit does; SIGUSR1 keeps a
    // picture of the screen ("screen.png" in the data folder, or the file
    // TALVERN_SCREENSHOT_FILE names).
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &qapp);
        QObject::connect(notifier, &QSocketNotifier::activated, [&app] {
            char c = 0;
            if (read(g_signalPipe[0], &c, 1) != 1)
                return;
            if (c == SIGUSR1) {
                const char* file = std::getenv("TALVERN_SCREENSHOT_FILE");
                if (CMainFrame* frame = app.GetMainFrame())
                    frame->grab().save(QString::fromLocal8Bit(file && *file ? file : "screen.png"));
                return;
            }
            app.Quit();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
        sigaction(SIGUSR1, &action, nullptr);
    }

    if (!app.InitInstance())
        return 0;
    return app.Run();
}
