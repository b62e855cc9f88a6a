// Opening a popup menu under the soft keys with its owner-drawn slot items
// (goal: under 100 ms): the File popup tracked as soft key 3 opens it (the
// knob's context, the nested loop, the first paint), its Close submenu
// opened and painted with the four slots, then both closed. The floor is
// a plain menu of as many text items opened in its own loop, painted and
// closed.
#include "bench/support/instrument.h"
#include "bench/talvern/bench_app.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/app/shippeddata.h"
#include "tests/talvern/display/traceview_frame.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <memory>

namespace {

std::unique_ptr<COtdrApp> g_app;

COtdrApp& App()
{
    const bool first = !g_app;
    COtdrApp& app = benchtalvern::StartedApp(g_app, "bench_talvern_popup_menu", [] {
        traceviewtest::PlaceLinkTrace(0, 16384, 1000000);
        traceviewtest::PlaceLinkTrace(2, 16384, 1000000);
    });
    if (first) {
        CDocumentary().SetFilename("FIBRE01.SOR", 0);
        CDocumentary().SetFilename("SPAN_B.SOR", 2);
    }
    return app;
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

void BM_FloorPlainMenuOpenedPaintedAndClosed(benchmark::State& state)
{
    App();
    QMenu plain;
    for (int i = 0; i < 22; ++i)
        plain.addAction(QStringLiteral("Item %1").arg(i));
    for (auto _ : state) {
        QTimer::singleShot(0, [&] {
            plain.repaint();
            plain.close();
        });
        plain.exec(QPoint(170, 30));
    }
}
BENCHMARK(BM_FloorPlainMenuOpenedPaintedAndClosed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv, [] { g_app.reset(); });
}
