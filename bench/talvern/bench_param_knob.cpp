// A parameter knob detent until the parameter bar has repainted what it
// shows: the knob message, the editor writing the working parameters, the
// bar's fields redrawn, the message acknowledged, and the refresh of the bar
// that the parameter event brings. The goal is under 16 ms, one frame of the
// display. The floor is that refresh and a repaint of the same field alone.
#include "tests/talvern/dialogs/knob_frame.h"

#include "bench/support/instrument.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

using knobtest::KnobFrame;

QApplication& App()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_param_knob";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::unique_ptr<KnobFrame> OpenFrame()
{
    App();
    traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
    CMeasParameters params;
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    params.SetStartValue(20000000, -1);
    params.SetStopValue(50000000, -1);
    params.SetAveragingTime(600);
    auto frame = std::make_unique<KnobFrame>();
    frame->bar->UpdateAll(0);
    KnobFrame::Settle();
    return frame;
}

bool WaitForAcknowledgement()
{
    for (int k = 0; k < 1000 && torvik::GetState().outstanding != 0; ++k)
        QCoreApplication::processEvents();
    return torvik::GetState().outstanding == 0;
}

// Arg: the field edited (1 start, 5 averaging time).
void BM_ParameterDetentToBarRepaint(benchmark::State& state)
{
    const auto frame = OpenFrame();
    const auto field = static_cast<int32_t>(state.range(0));
    frame->SelectParameter(field);
    CColorStatic* shown = frame->bar->Field(field);
    int direction = 1;
    for (auto _ : state) {
        // Back and forth between two values.
        direction = -direction;
        const uint32_t paints = shown->GetPaintCount();
        torvik::Turn(direction);
        if (!WaitForAcknowledgement()) {
            state.SkipWithError("the knob message was not acknowledged");
            break;
        }
        // The parameter event's refresh, as the main loop makes it.
        frame->bar->UpdateAll(-1);
        if (shown->GetPaintCount() == paints) {
            state.SkipWithError("the field was not repainted");
            break;
        }
    }
    state.SetLabel(field == 1 ? "start" : "averaging time");
}
BENCHMARK(BM_ParameterDetentToBarRepaint)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// The floor: the refresh and a repaint of the same field, without the knob.
void BM_BarRefreshAndFieldRepaintOnly(benchmark::State& state)
{
    const auto frame = OpenFrame();
    const auto field = static_cast<int32_t>(state.range(0));
    CColorStatic* shown = frame->bar->Field(field);
    for (auto _ : state) {
        frame->bar->UpdateAll(-1);
        shown->repaint();
    }
    state.SetLabel(field == 1 ? "start" : "averaging time");
}
BENCHMARK(BM_BarRefreshAndFieldRepaintOnly)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
