// A language switch from the Config menu (goal: under 100 ms): the phrases
// loaded, the soft keys, every menu and every pane relabelled and painted,
// DEVICE.INI written; German and English in turn. The floor is loading the
// phrases alone.
#include "bench/support/instrument.h"
#include "bench/talvern/bench_app.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/phrases.h"
#include "tests/talvern/display/traceview_frame.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<COtdrApp> g_app;

COtdrApp& App()
{
    return benchtalvern::StartedApp(g_app, "bench_talvern_language",
                                    [] { traceviewtest::PlaceLinkTrace(0, 16384, 1000000); });
}

void BM_SwitchLanguageAndRelabelEveryPane(benchmark::State& state)
{
    COtdrApp& app = App();
    CMainFrame& frame = *app.GetMainFrame();
    int32_t code = LANG_GERMAN;
    for (auto _ : state) {
        frame.SwitchLanguage(code);
        frame.repaint();
        code = code == LANG_GERMAN ? LANG_ENGLISH : LANG_GERMAN;
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_SwitchLanguageAndRelabelEveryPane)->Unit(benchmark::kMillisecond);

void BM_FloorLoadPhrasesOnly(benchmark::State& state)
{
    App();
    for (auto _ : state)
        LoadPhrases("de", "TALVERN", "", "phrasesc.lng");
}
BENCHMARK(BM_FloorLoadPhrasesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv, [] { g_app.reset(); });
}
