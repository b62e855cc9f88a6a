// The measurement-parameter dialog: opening it until it is painted (goal
// under 100 ms), and one knob detent on its span field until the field has
// repainted and the message is acknowledged (goal under 16 ms, one frame of
// the display). The floors: an empty dialog of the same template opened and
// painted, and the span's text written and repainted without the knob.
#include "tests/talvern/display/panes_frame.h"

#include "bench/support/instrument.h"
#include "dravisk/model/hwdata.h"
#include "talvern/display/mparamdia.h"
#include "talvern/shell/phrases.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>
#include <memory>

namespace {

QApplication& App()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_param_dialog";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::unique_ptr<panestest::PanesFrame> OpenFrame()
{
    App();
    namespace fs = std::filesystem;
    if (const char* src = std::getenv("OTDR_SOURCE_DIR"))
        fs::copy_file(fs::path(src) / "data" / "phrasesc.lng", "phrasesc.lng", fs::copy_options::overwrite_existing);
    InitPhrases("en", "TALVERN", "", "phrasesc.lng");
    traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
    Calibration_st cal{};
    CHwData hw;
    hw.GetCalibration(&cal);
    cal.numPulseWidths = 8;
    const int32_t widths[8] = {10, 30, 100, 300, 1000, 3000, 10000, 20000};
    for (int i = 0; i < 8; ++i)
        cal.pulseWidths[i] = widths[i];
    hw.SetCalibration(&cal);
    CMeasParameters params;
    params.StopMeasurement();
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    params.SetStartValue(0, -1);
    params.SetStopValue(30000000, -1);
    auto frame = std::make_unique<panestest::PanesFrame>();
    frame->m_WavelengthCount = 2;
    frame->m_CalibratedWavelength[0] = 1310;
    frame->m_CalibratedWavelength[1] = 1550;
    panestest::PanesFrame::Settle();
    return frame;
}

void BM_OpenParamDialogUntilPainted(benchmark::State& state)
{
    const auto frame = OpenFrame();
    for (auto _ : state) {
        PushMeasParamDialog();
        auto* dialog = dynamic_cast<CMParamDia*>(frame->m_pCurrentDialog);
        if (!dialog) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        dialog->repaint();
        state.PauseTiming();
        frame->m_DialogStack.Pop(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenParamDialogUntilPainted)->Unit(benchmark::kMillisecond);

// The floor: a dialog of the same template with nothing in it.
void BM_EmptyDialogOfTheTemplateOnly(benchmark::State& state)
{
    const auto frame = OpenFrame();
    for (auto _ : state) {
        auto* dialog = new CTempDia(CMParamDia::kTemplateId);
        dialog->repaint();
        state.PauseTiming();
        delete dialog;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmptyDialogOfTheTemplateOnly)->Unit(benchmark::kMillisecond);

CMParamDia* OpenDialog(panestest::PanesFrame& frame, benchmark::State& state)
{
    PushMeasParamDialog();
    auto* dialog = dynamic_cast<CMParamDia*>(frame.m_pCurrentDialog);
    if (!dialog)
        state.SkipWithError("the dialog did not open");
    return dialog;
}

bool WaitForAcknowledgement()
{
    for (int k = 0; k < 1000 && torvik::GetState().outstanding != 0; ++k)
        QCoreApplication::processEvents();
    return torvik::GetState().outstanding == 0;
}

void BM_SpanDetentUntilRepainted(benchmark::State& state)
{
    const auto frame = OpenFrame();
    CMParamDia* dialog = OpenDialog(*frame, state);
    if (!dialog)
        return;
    // The knob moves on from the start to the span and edits it.
    panestest::PanesFrame::Settle();
    frame->m_pCurrentRPGHandler->Turn(1);
    panestest::PanesFrame::Settle();
    frame->m_pCurrentRPGHandler->Push();
    int direction = 1;
    for (auto _ : state) {
        direction = -direction;
        const float before = dialog->GetSpan();
        torvik::Turn(direction);
        QCoreApplication::processEvents();
        if (!WaitForAcknowledgement() || dialog->GetSpan() == before) {
            state.SkipWithError("the detent was not taken");
            break;
        }
        dialog->Edit(CMParamDia::kSpan)->repaint();
    }
    frame->m_DialogStack.PopToRoot();
}
BENCHMARK(BM_SpanDetentUntilRepainted)->Unit(benchmark::kMillisecond);

// The floor: the span's text written and repainted.
void BM_SpanTextAndRepaintOnly(benchmark::State& state)
{
    const auto frame = OpenFrame();
    CMParamDia* dialog = OpenDialog(*frame, state);
    if (!dialog)
        return;
    int k = 0;
    for (auto _ : state) {
        dialog->Edit(CMParamDia::kSpan)->setText((++k & 1) ? "31.0" : "30.0");
        dialog->Edit(CMParamDia::kSpan)->repaint();
    }
    frame->m_DialogStack.PopToRoot();
}
BENCHMARK(BM_SpanTextAndRepaintOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
