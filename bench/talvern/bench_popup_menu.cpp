// Opening a popup menu under the soft keys with its owner-drawn slot items
// (goal: under 100 ms): the File popup tracked as soft key 3 opens it (the
// knob's context, the nested loop, the first paint), its Close submenu
// opened and painted with the four slots, then both closed. The floor is
// a plain menu of as many text items shown, painted and hidden.
#include "bench/support/instrument.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/mainframe.h"
#include "talvern/shell/otdrapp.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/shippeddata.h"
#include "tests/talvern/display/traceview_frame.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <memory>

namespace {

std::unique_ptr<COtdrApp> g_app;

COtdrApp& App()
{
    if (g_app)
        return *g_app;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_talvern_popup_menu";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    InstallShippedData(nullptr);
    traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
    traceviewtest::PlaceLinkTrace(2, 16384, 1000000);
    g_app = std::make_unique<COtdrApp>();
    if (!g_app->InitInstance())
        std::abort();
    for (int i = g_app->LowestSignalled(); i >= 0; i = g_app->LowestSignalled())
        g_app->OnDataEvent(static_cast<uint16_t>(i));
    CDocumentary().SetFilename("FIBRE01.SOR", 0);
    CDocumentary().SetFilename("SPAN_B.SOR", 2);
    return *g_app;
}

void BM_OpenFileMenuAndItsSlots(benchmark::State& state)
{
    COtdrApp& app = App();
    CPopupMenu& file = app.PopupMenus().Get(CPopupMenus::kFile);
    CPopupMenu* close = file.Submenu(menu108::kFileClose);
    for (auto _ : state) {
        QTimer::singleShot(0, [&] {
            file.repaint();
            close->popup(file.mapToGlobal(file.actionGeometry(file.ItemAt(menu108::kFileClose)).topRight()));
            close->repaint();
            close->close();
            file.close();
        });
        app.OpenPopupMenu(CPopupMenus::kFile);
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_OpenFileMenuAndItsSlots)->Unit(benchmark::kMillisecond);

void BM_FloorPlainMenuShownAndPainted(benchmark::State& state)
{
    App();
    QMenu plain;
    for (int i = 0; i < 22; ++i)
        plain.addAction(QStringLiteral("Item %1").arg(i));
    for (auto _ : state) {
        plain.popup(QPoint(170, 30));
        plain.repaint();
        plain.hide();
    }
}
BENCHMARK(BM_FloorPlainMenuShownAndPainted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv, [] { g_app.reset(); });
}
