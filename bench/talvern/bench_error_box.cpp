// Opening the error box: the error event's ShowErrorBox until the screen
// holds the box (the main window painted with it), goal under 100 ms. Its
// floor is the same paint of the main window without a box.
#include "bench/support/instrument.h"
#include "dravisk/model/dataobject.h"
#include "platform/os/datadir.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"
#include "talvern/shell/uiclock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <memory>

namespace {

// Panel and message line are plain pointers that TheScreen fills in; the empty Beep keeps sound
// out of the measured time.
class BenchShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    CMessageLineDia* GetMessageLine() override { return line; }
    void Beep(uint32_t, uint32_t) override {}
    CSKeyPanel* panel = nullptr;
    CMessageLineDia* line = nullptr;
};

struct Screen {
    BenchShell shell;
    CManualUiClock clock;
    std::unique_ptr<QWidget> main;
};

// Built on the first call and shared by both benchmarks. That call must come after the instrument
// has changed the current folder, because the phrase file is copied to a relative path. The screen
// is never deleted, so its widgets and the clock the shell points to last until the process ends.
Screen& TheScreen()
{
    static Screen* screen = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must outlive this lambda.
        static int argc = 1;
        static char name[] = "bench_talvern_error_box";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        std::filesystem::copy_file(std::filesystem::path(os::ShippedDataDir()) / "phrasesc.lng", "phrasesc.lng",
                                   std::filesystem::copy_options::overwrite_existing);
        InitPhrases("en", "TALVERN", "", "phrasesc.lng");
        auto* s = new Screen;
        s->main = std::make_unique<QWidget>();
        s->main->setGeometry(0, 0, 640, 480);
        s->shell.m_pMainWnd = s->main.get();
        s->shell.panel = new CSKeyPanel(s->main.get());
        s->shell.line = new CMessageLineDia(s->main.get());
        s->shell.SetClock(&s->clock);
        s->main->show();
        // Handles the events of the first show here, so that the first timed pass does not pay for
        // them.
        QCoreApplication::processEvents();
        return s;
    }();
    return *screen;
}

void BM_OpenErrorBox(benchmark::State& state)
{
    Screen& s = TheScreen();
    CDataObject().SetErrorNumber(45);
    for (auto _ : state) {
        s.shell.ShowErrorBox();
        // repaint() paints at once, without the event loop, so the painting falls inside the timed
        // part.
        s.main->repaint();
        state.PauseTiming();
        s.shell.CloseErrorPopup();
        // The next box is no replacement: it need not wait for this one.
        s.clock.Advance(std::chrono::milliseconds(1000));
        // No event loop runs between passes, so objects given to deleteLater() would pile up; this
        // deletes them while the timer is paused.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenErrorBox)->Unit(benchmark::kMillisecond);

void BM_FloorPaintWithoutBox(benchmark::State& state)
{
    Screen& s = TheScreen();
    for (auto _ : state)
        s.main->repaint();
}
BENCHMARK(BM_FloorPaintWithoutBox)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
