// The program's application object for a benchmark: offscreen, the shipped
// data, the traces the benchmark places, started and with what start-up
// left signalled handled.
#pragma once

#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/shippeddata.h"

#include <QApplication>

#include <cstdlib>
#include <functional>
#include <memory>

namespace benchtalvern {

inline COtdrApp& StartedApp(std::unique_ptr<COtdrApp>& app, const char* name, const std::function<void()>& place)
{
    if (app)
        return *app;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    new QApplication(argc, argv);
    InstallShippedData(nullptr);
    place();
    app = std::make_unique<COtdrApp>();
    if (!app->InitInstance())
        std::abort();
    for (int i = app->LowestSignalled(); i >= 0; i = app->LowestSignalled())
        app->OnDataEvent(static_cast<uint16_t>(i));
    return *app;
}

}  // namespace benchtalvern
