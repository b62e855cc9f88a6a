// A knob detent on the trace pane until the repaint that shows it (and
// acknowledges the knob message), over four traces of 16,384 samples. The
// goal is under 2 ms. The floor is the repaint alone, without a move.
#include "tests/talvern/display/traceview_frame.h"

#include "bench/support/instrument.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>

namespace {

using traceviewtest::TestFrame;

QApplication& App()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_trace_view";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Four traces of the link, the current one in slot 0, the pane zoomed as
// `mode` says: 0 the whole trace, 1 around A (the window follows A).
std::unique_ptr<TestFrame> OpenFrame(int mode)
{
    App();
    for (uint16_t slot = 4; slot-- > 0;)
        traceviewtest::PlaceLinkTrace(slot, 16384, 1000000);
    CDisplayData display;
    display.SetDisplayMode(DISPLAY_TRACE);
    display.SetAuxiliaryWindows(1);
    auto frame = std::make_unique<TestFrame>();
    frame->readOuts.SetPositions(4000000, 8000000, 0, 0);
    frame->readOuts.SetLossPosition(6000000);
    CTraceViewDia& view = *frame->view;
    view.SelectZoomWindow(0);
    view.ZoomFullTrace();
    view.SetActiveMarker(0);
    if (mode == 1)
        view.ZoomAroundMarker(1, 0);
    TestFrame::Settle();
    return frame;
}

// Until the repaint acknowledged every knob message.
bool WaitForRepaint()
{
    for (int k = 0; k < 1000 && torvik::GetState().outstanding != 0; ++k)
        QCoreApplication::processEvents();
    return torvik::GetState().outstanding == 0;
}

void BM_KnobDetentToRepaint(benchmark::State& state)
{
    const auto frame = OpenFrame(static_cast<int>(state.range(0)));
    int direction = 1;
    int64_t n = 0;
    for (auto _ : state) {
        // Back and forth, so that the marker stays well inside the trace.
        if (++n % 64 == 0)
            direction = -direction;
        torvik::Turn(direction);
        if (!WaitForRepaint()) {
            state.SkipWithError("no repaint acknowledged the knob");
            break;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "whole trace" : "zoom follows the marker");
}
BENCHMARK(BM_KnobDetentToRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RepaintOnly(benchmark::State& state)
{
    const auto frame = OpenFrame(static_cast<int>(state.range(0)));
    CTraceWnd& wnd = frame->view->GetTraceWnd();
    for (auto _ : state) {
        wnd.repaint();
        benchmark::DoNotOptimize(wnd.GetOverlay().GetBits());
    }
    state.SetLabel(state.range(0) == 0 ? "whole trace" : "zoomed");
}
BENCHMARK(BM_RepaintOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
