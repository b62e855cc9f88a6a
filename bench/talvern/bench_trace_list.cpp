// The trace list over a folder of 1000 trace files: the open dialog built,
// listed and painted (goal: under 100 ms), and the summaries of all its files
// read for the information pane. The floor is the folder search alone.
#include "bench/support/instrument.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/datadir.h"
#include "platform/os/dirsearch.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/tracelistdia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
// The trailing backslash is needed, as file names and the search pattern are appended to it
// directly.
constexpr char kFolder[] = "C:\\QM6203\\TRACES\\";

// Silences the shell's beep so that a run makes no sound.
class BenchShell : public CShellApp {
public:
    void Beep(uint32_t, uint32_t) override {}
};

// The shell is given plain pointers to the clock and the main widget, so the three are kept
// together and live equally long.
struct Screen {
    BenchShell shell;
    CManualUiClock clock;
    std::unique_ptr<QWidget> main;
};

// One saved trace copied to 1000 names.
bool MakeTraceFolder()
{
    // The std::filesystem calls need the native path, while Save and the dialog take the
    // instrument's own form.
    const std::string folder = *os::MapPath(kFolder);
    fs::create_directories(folder);
    CDataObject data;
    data.SetCurrentTrace(0);
    MeasParameters_st p{};
    // Agrees with the samples below: 10000 samples at a distance of 2000000 (1/1000 mm) give
    // 20000000 mm, or 20 km.
    p.stopValue = 20000000;
    p.pulseWidth = 1000;
    p.wavelength = 1550;
    p.sectors[0] = {0, 0, 146800, 50000, 2000000};
    for (int i = 1; i < kNumSectors; ++i)
        p.sectors[i].startIndex = kSectorEndMark;
    p.measState = MEAS_STATE_AVERAGING;
    CMeasParameters params;
    params.SetParameters(&p, 0);
    params.SetParameters(&p);
    std::vector<uint16_t> samples(10000);
    // Falls from 40000 to 40000 - 9999 * 3 = 10003, so the values never wrap in 16 bits.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(40000 - i * 3);
    CTraceHandle().SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), -1);
    const std::string first = std::string(kFolder) + "T0000.SOR";
    if (data.Save(first.c_str(), 0) != 0)
        return false;
    // Starts at 1 because T0000.SOR is the saved original; the copies T0001 to T0999 bring the
    // folder to 1000 files.
    for (int i = 1; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%04d.SOR", i);
        fs::copy_file(folder + "T0000.SOR", folder + name, fs::copy_options::overwrite_existing);
    }
    return true;
}

Screen& TheScreen()
{
    // Built on the first call and shared by the benchmarks, whichever runs first. It is never
    // deleted, so the dialogs can rely on it until the process ends.
    static Screen* screen = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static char name[] = "bench_talvern_trace_list";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        // The phrase file must be in the working directory before InitPhrases opens it by its bare
        // name.
        fs::copy_file(fs::path(os::ShippedDataDir()) / "phrasesc.lng", "phrasesc.lng",
                      fs::copy_options::overwrite_existing);
        InitPhrases("en", "TALVERN", "", "phrasesc.lng");
        auto* s = new Screen;
        s->main = std::make_unique<QWidget>();
        s->main->setGeometry(0, 0, 640, 480);
        s->shell.m_pMainWnd = s->main.get();
        s->shell.SetClock(&s->clock);
        s->main->show();
        if (!MakeTraceFolder())
            std::abort();
        // Handles the events pending from showing the main widget here, so that they don't fall
        // into the first timed iteration.
        QCoreApplication::processEvents();
        return s;
    }();
    return *screen;
}

void BM_FolderSearchFloor(benchmark::State& state)
{
    TheScreen();
    for (auto _ : state) {
        auto found = os::FindEntries(std::string(kFolder) + "*.*");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FolderSearchFloor)->Unit(benchmark::kMillisecond);

void BM_OpenTraceList(benchmark::State& state)
{
    Screen& s = TheScreen();
    for (auto _ : state) {
        auto dia = std::make_unique<COpenTraceDia>(kFolder, "");
        // Paints at once rather than through the event loop, which puts the painting inside the
        // measured time.
        dia->repaint();
        state.PauseTiming();
        // Expects 1001 rows: the files and one row more, row 0, which the summaries below pass
        // over.
        if (dia->GetRowCount() != kFiles + 1)
            state.SkipWithError("not every file listed");
        dia.reset();
        // Objects released with deleteLater wait for an event loop, which doesn't run here;
        // without this they would pile up over the iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    (void)s;
}
BENCHMARK(BM_OpenTraceList)->Unit(benchmark::kMillisecond);

void BM_SummariseEveryFile(benchmark::State& state)
{
    TheScreen();
    for (auto _ : state) {
        state.PauseTiming();
        // Building and listing the dialog stays outside the time, which covers the selections
        // alone.
        auto dia = std::make_unique<COpenTraceDia>(kFolder, "");
        state.ResumeTiming();
        for (int row = 1; row < dia->GetRowCount(); ++row) {
            dia->SelectRow(row);
            dia->OnSelectionChanged();
        }
        state.PauseTiming();
        dia.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SummariseEveryFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
