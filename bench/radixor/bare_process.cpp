// A bare process of the resident benchmark's floor: built as bare_window, a
// Qt program with one window of the screen's size; as bare_record, one that
// maps the shared record and does nothing else. Either prints its resident
// set in kB once it stands, and ends.
#if defined(OTDR_BARE_WINDOW)
#include <QApplication>
#include <QWidget>
#else
#include "dravisk/model/measparameters.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(OTDR_BARE_WINDOW)
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    window.show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#else
    (void)argc;
    (void)argv;
    CMeasParameters record;
#endif
    std::printf("%ld\n", ResidentKb());
    return 0;
}
