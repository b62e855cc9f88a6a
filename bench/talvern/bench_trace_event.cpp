// One trace-data event of a 16,384-sample trace in the running program: the
// dispatch brings the trace window, the overview's miniature and the
// read-outs up to date, and they are painted (goal: under 16 ms, one frame of
// a 60 Hz screen). Its floor is the least such an event asks: the trace
// window's columns of the new samples, its render and its paint. The first
// trace of a measurement (which also stores the measurement's settings and
// places the panes anew) is a figure of its own.
#include "bench/support/instrument.h"
#include "bench/talvern/bench_app.h"
#include "dravisk/model/measparameters.h"
#include "talvern/display/overview.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/mainframe.h"
#include "talvern/shell/otdrapp.h"
#include "talvern/shell/shippeddata.h"
#include "tests/talvern/display/traceview_frame.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

std::unique_ptr<COtdrApp> g_app;

COtdrApp& App()
{
    return benchtalvern::StartedApp(g_app, "bench_talvern_trace_event", [] {
        traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
        CMeasParameters().SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    });
}

void Paint(CMainFrame& frame)
{
    frame.GetTraceWnd()->repaint();
    frame.GetOverview()->repaint();
    frame.GetLossReadOut()->repaint();
    frame.GetABReadOut()->repaint();
}

// Arg: the trace-data events of the measurement before this one (0: its
// first trace).
void BM_TraceDataEvent(benchmark::State& state)
{
    COtdrApp& app = App();
    CMainFrame& frame = *app.GetMainFrame();
    const auto before = static_cast<uint16_t>(state.range(0));
    for (auto _ : state) {
        app.m_TraceDataCount = before;
        app.OnDataEvent(kWaitTraceData);
        Paint(frame);
    }
    state.SetLabel(before == 0 ? "first trace of a measurement" : "a trace of an averaging");
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_TraceDataEvent)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FloorColumnsRenderAndPaintOfTheTrace(benchmark::State& state)
{
    COtdrApp& app = App();
    CTraceWnd& wnd = *app.GetMainFrame()->GetTraceWnd();
    for (auto _ : state) {
        wnd.UpdateTrace(0);
        wnd.repaint();
    }
}
BENCHMARK(BM_FloorColumnsRenderAndPaintOfTheTrace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv, [] { g_app.reset(); });
}
