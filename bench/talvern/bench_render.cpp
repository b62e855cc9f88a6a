// The trace window's render pass with four traces of 16,384 samples each,
// the whole traces in view (goal: under 16 ms, one frame of a 60 Hz
// screen). Its floor is the same pass without traces (grid only); the
// columns of new samples are a separate figure.
#include "bench/support/instrument.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/tracewnd.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr uint16_t kSamples = 16384;
constexpr uint32_t kSampleDistance = 1000000;  // 1 m, 1/1000 mm

void StartQt()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_talvern_render";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A backscatter slope with noise and a few reflections, per slot a little apart.
void PlaceTraces(int count)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 60.0);
    CTraceHandle traces;
    CMeasParameters params;
    for (int16_t slot = 0; slot < 4; ++slot) {
        if (slot >= count) {
            traces.SetNumPoints(0, slot);
            continue;
        }
        std::vector<uint16_t> s(kSamples);
        for (uint16_t i = 0; i < kSamples; ++i) {
            double level = 60000.0 - 1.75 * i - 1500.0 * slot + noise(random);
            if (i % 3000 == 100)
                level += 8000.0;
            s[i] = static_cast<uint16_t>(std::clamp(level, 1000.0, 65000.0));
        }
        MeasParameters_st p{};
        p.startValue = 0;
        p.stopValue = static_cast<uint32_t>(int64_t{kSamples} * kSampleDistance / 1000);
        p.pulseWidth = 1000;
        p.wavelength = 1310;
        for (auto& sector : p.sectors)
            sector.startIndex = kSectorEndMark;
        p.sectors[0] = RefIndex_st{0, 0, 147110, 48400, kSampleDistance};
        params.SetParameters(&p, slot);
        params.SetParameters(&p);
        traces.SetTrace(s.data(), kSamples, slot);
    }
    CDataObject().SetCurrentTrace(0);
}

CTraceWnd& Window(int traces)
{
    StartQt();
    PlaceTraces(traces);
    static QWidget pane;
    pane.resize(554, 344);
    static CTraceWnd wnd(554, 344, &pane);
    Zooming_st zoom{};
    QString caption;
    int32_t lower = 0, upper = 0;
    wnd.SetGridFlag(1);
    wnd.PrepareTraces(caption, zoom, lower, upper);
    return wnd;
}

void BM_RenderFloorGridOnly(benchmark::State& state)
{
    CTraceWnd& wnd = Window(0);
    for (auto _ : state)
        wnd.Render();
}
BENCHMARK(BM_RenderFloorGridOnly)->Unit(benchmark::kMillisecond);

void BM_RenderFourTraces(benchmark::State& state)
{
    CTraceWnd& wnd = Window(4);
    for (auto _ : state)
        wnd.Render();
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_RenderFourTraces)->Unit(benchmark::kMillisecond);

// New samples of one slot: its columns again, then the render.
void BM_UpdateTraceOfFour(benchmark::State& state)
{
    CTraceWnd& wnd = Window(4);
    for (auto _ : state)
        wnd.UpdateTrace(0);
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_UpdateTraceOfFour)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
