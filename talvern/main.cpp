// TALVERN: the user interface of the instrument. The starter gives it the
// name of its start event; without one it runs alone.
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/shippeddata.h"

#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "platform/os/error.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
std::atomic<os::Event*> g_endRequest{nullptr};

// Until the loop runs only the end request is looked at (the wait for the
// starter's release); the loop reads the pipe.
void OnSignal(int signal)
{
    const int saved = errno;
    if (signal != SIGUSR1) {
        if (os::Event* request = g_endRequest.load())
            request->Set();
    }
    const char c = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// Ctrl-C and a kill end the program as a quit does, also while it waits
// for its release; SIGUSR1 keeps a picture of the screen ("screen.png" in
// the data folder, or the file TALVERN_SCREENSHOT_FILE names). Right after
// the end request has taken them over, so that no end signal finds the
// default action.
void TakeOverSignals(os::Event* endRequest)
{
    g_endRequest.store(endRequest);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        std::fprintf(stderr, "talvern: no pipe for the signals\n");
        return;
    }
    // A burst of signals must never block the handler.
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaction(signal, &action, nullptr);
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
    handshake::ProgramStart begun = handshake::BeginProgram("talvern");
    TakeOverSignals(begun.endRequest);
    // One that came before our handler had only the end request to tell,
    // and nothing else would ever look at it when we run alone.
    if (begun.EndAsked())
        return handshake::kEndedFirstExit;
    const handshake::WaitEnds startEnds = begun.Ends();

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
        if (!startEvent.empty() &&
            handshake::EndedFirst(handshake::WaitForRelease(startEvent, COtdrApp::kHandshakeStep, startEnds), "talvern"))
            return handshake::kEndedFirstExit;
        return 1;
    }

    QApplication qapp(argc, argv);
    std::string problem;
    if (!InstallShippedData(&problem))
        OTDRMessage(problem.c_str(), "TALVERN");

    COtdrApp app(startEvent, startEnds);

    if (g_signalPipe[0] >= 0) {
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
    }

    if (!app.InitInstance())
        return 0;
    return app.Run();
}
