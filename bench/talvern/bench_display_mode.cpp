// The switch from the trace view (display mode 1) to the event table view
// (display mode 2) of a trace with 200 events, and back, in the running
// program: menus, panes, knob, zoom around the marker and the repaint of the
// trace window (goal: under 100 ms). Its floor is the trace window's render
// and repaint alone.
#include "bench/support/instrument.h"
#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/shippeddata.h"
#include "tests/talvern/display/traceview_frame.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

std::unique_ptr<COtdrApp> g_app;

void Settle(COtdrApp& app)
{
    for (int i = app.LowestSignalled(); i >= 0; i = app.LowestSignalled())
        app.OnDataEvent(static_cast<uint16_t>(i));
}

COtdrApp& App()
{
    if (g_app)
        return *g_app;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_talvern_display_mode";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    InstallShippedData(nullptr);
    traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
    g_app = std::make_unique<COtdrApp>();
    if (!g_app->InitInstance())
        std::abort();
    Settle(*g_app);
    traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
    // 200 events along the trace.
    CEventTable table;
    EventDesc_st* e = table.GetFirstEvent(-1);
    for (int k = 0; k < kMaxEvents; ++k) {
        e[k] = EventDesc_st{};
        e[k].type = k % 3 == 0 ? EVENT_REFLECTIVE : EVENT_LOSS;
        e[k].index = static_cast<uint16_t>(50 + k * 80);
        e[k].position = (50 + k * 80) * 1000;
        e[k].spliceLoss = 200;
        e[k].splice = {static_cast<uint16_t>(e[k].index - 30), static_cast<uint16_t>(e[k].index - 3),
                       static_cast<uint16_t>(e[k].index + 3), static_cast<uint16_t>(e[k].index + 30)};
    }
    table.SetNumberOfEvents(kMaxEvents, -1);
    Settle(*g_app);
    return *g_app;
}

void BM_DisplayModeTraceToEventTable(benchmark::State& state)
{
    COtdrApp& app = App();
    CMainFrame& frame = *app.GetMainFrame();
    for (auto _ : state) {
        frame.SetDisplayMode(DISPLAY_EVENT_TABLE);
        Settle(app);
        frame.GetTraceWnd()->repaint();
        state.PauseTiming();
        frame.SetDisplayMode(DISPLAY_TRACE);
        Settle(app);
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_DisplayModeTraceToEventTable)->Unit(benchmark::kMillisecond);

void BM_FloorRenderOfTheTraceWindow(benchmark::State& state)
{
    COtdrApp& app = App();
    CTraceWnd& wnd = *app.GetMainFrame()->GetTraceWnd();
    for (auto _ : state) {
        wnd.Render();
        wnd.repaint();
    }
}
BENCHMARK(BM_FloorRenderOfTheTraceWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv, [] { g_app.reset(); });
}
