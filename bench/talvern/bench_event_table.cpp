// The event table against one frame of the display (goal: under 16 ms each):
// a fill of the table with 200 events and 100 landmarks, and one knob detent
// of the section editor with the rows and the refractive-index list filled
// again. Floors of the same run: the merged table rebuilt and read through
// (what every fill does before it writes a row), and the model's change of a
// run without the lists.
#include "tests/talvern/display/eventtable_frame.h"

#include "bench/support/instrument.h"
#include "dravisk/model/hwdata.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/display/sectioneditor.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace {

using eventtabletest::EventTableFrame;

QApplication& App()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_event_table";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// 200 events along 16 km, a landmark beside every second one.
std::unique_ptr<EventTableFrame> OpenFrame()
{
    App();
    traceviewtest::EmptySlots();
    traceviewtest::PlaceLinkTrace(0, 16000, 1000000);
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    CEventTable().RemoveOldEventTable();
    CLandmarkTable().SetNumberOfLandmarks(0, 0);
    std::vector<eventtabletest::EventSpec> events;
    for (uint16_t i = 0; i < 200; ++i)
        events.push_back({static_cast<uint16_t>(40 + i * 79), i % 3 == 0 ? EVENT_REFLECTIVE : EVENT_LOSS,
                          i % 3 == 0 ? 40000 + i : 0, static_cast<int16_t>(100 + i), 0, 50 * i, 210});
    eventtabletest::PlaceEvents(events);
    for (int i = 0; i < 100; ++i)
        eventtabletest::PlaceLandmark((80 + i * 158) * 1000, ("landmark " + std::to_string(i)).c_str(),
                                      static_cast<int16_t>(i % 2 == 0 ? 2 * i : -1));
    auto frame = std::make_unique<EventTableFrame>();
    frame->view->SelectZoomWindow(0);
    frame->view->ZoomFullTrace();
    frame->ShowTableView();
    return frame;
}

void BM_FillEventTable(benchmark::State& state)
{
    const auto frame = OpenFrame();
    CMarkerData markers;
    uint16_t c = 100;
    for (auto _ : state) {
        // C elsewhere each time: another row, another zoom.
        c = static_cast<uint16_t>(c == 100 ? 15000 : 100);
        markers.SetPosMarker(c, 2);
        frame->table->FillEventTable();
        frame->table->repaint();
    }
    state.counters["lines"] = frame->table->GetLineCount();
}
BENCHMARK(BM_FillEventTable)->Unit(benchmark::kMillisecond);

void BM_FloorMergedTableReadThrough(benchmark::State& state)
{
    const auto frame = OpenFrame();
    for (auto _ : state) {
        CLandmarkEventTable* table = frame->RenewLandmarkEventTable();
        table->RebuildTable(0);
        EventDesc_st e{};
        RefEvent_st l{};
        uint32_t sum = 0;
        for (uint16_t k = 0; k < table->GetNumberOfObjects(OUT_NONE); ++k)
            sum += table->GetObjectA(k, e, l);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FloorMergedTableReadThrough)->Unit(benchmark::kMillisecond);

// The editor on the refractive index of rows 50..120, a detent each time.
void BM_SectionEditorDetent(benchmark::State& state)
{
    const auto frame = OpenFrame();
    if (OpenSectionEditor(*frame->table, CRefrIndexRPGHandler::kRefIndexField) != 0) {
        state.SkipWithError("no editor");
        return;
    }
    CRPGHandler* knob = frame->m_pCurrentRPGHandler;
    for (int i = 0; i < 50; ++i)
        knob->Turn(-1);
    knob->Push();
    for (int i = 0; i < 70; ++i)
        knob->Turn(-1);
    knob->Push();
    int16_t direction = 1;
    for (auto _ : state) {
        direction = static_cast<int16_t>(-direction);
        knob->Turn(direction);
        frame->table->repaint();
    }
    state.counters["rows"] = frame->table->GetLineCount();
}
BENCHMARK(BM_SectionEditorDetent)->Unit(benchmark::kMillisecond);

void BM_FloorModelChangeOnly(benchmark::State& state)
{
    const auto frame = OpenFrame();
    CEventListModel model;
    model.BuildEventList();
    int16_t direction = 1;
    for (auto _ : state) {
        direction = static_cast<int16_t>(-direction);
        model.ChangeRefIndex(50, 120, direction);
    }
}
BENCHMARK(BM_FloorModelChangeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAsInstrument(argc, argv);
}
