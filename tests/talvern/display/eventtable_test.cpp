// The event table window: its fixed-pitch cell, the row texts of both column
// layouts and of the thresholds block byte for byte, the fill with its
// comment lines and the row nearest marker C, the selection moving the trace
// view's markers and zoom and writing the status line, the knob of the table
// view, and the picture of the table view.
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/hwdata.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/eventtable_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <QFontMetrics>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using eventtabletest::EventSpec;
using eventtabletest::EventTableFrame;
using eventtabletest::V;
using eventtabletest::PlaceEvents;
using eventtabletest::PlaceLandmark;
using eventtabletest::SetSections;


RefIndex_st Section(uint16_t start, uint32_t n = 147110, uint32_t scatter = 48400)
{
    return RefIndex_st{start, static_cast<int32_t>(start) * 1000, n, scatter, 1000000};
}

// Builds an event straight from its fields, without the shared event table, for the row texts. The
// position is in millimetres and the index follows from it at 1 m per sample, so 3000000 gives
// 3000; positions beyond 65535 m would not fit the 16-bit index. Reflectance is given as a
// positive number of 0.001 dB and printed negative. The splice and reflex markers stay zero.
EventDesc_st Event(int32_t position, event_type type, int32_t reflectance, int16_t loss, uint32_t flags,
                   int32_t cumulative = 0, int16_t attenuation = 0)
{
    EventDesc_st e{};
    e.position = position;
    e.index = static_cast<uint16_t>(position / 1000);
    e.type = type;
    e.returnLoss = reflectance;
    e.spliceLoss = loss;
    e.flags = flags;
    e.cumulativeLoss = cumulative;
    e.attenuation = attenuation;
    return e;
}

class EventTableTest : public ::testing::Test {
protected:
    // The order matters: the trace slot has to exist before SetSections writes to the current
    // trace, and the trace, sections and thresholds are all in place before the frame is built on
    // them.
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        eventtabletest::PrepareLinkTrace(DISPLAY_EVENT_TABLE);
        CDisplayData().SetAuxiliaryWindows(1);
        SetSections({Section(0)});
        CScanTrace scan;
        // Thresholds are in 0.001 dB. The fill test reads these three back from the block below
        // the table: 50 as "0.05 dB", 40000 as "-40.0 dB" and 0, meaning no value, as "--.- dB".
        scan.SetNonReflEventThreshold(50, 0);
        scan.SetReflEventThreshold(40000, 0);
        scan.SetEndThreshold(0, 0);
        frame = std::make_unique<EventTableFrame>();
        frame->links->SetPositions(2000000, 8000000, 0, 0);
        frame->view->SelectZoomWindow(0);
        frame->view->ZoomFullTrace();
        // The knob of the table view, as the frame pushes it.
        tableKnob = new CEvtabRPGHandler;
        // The fixture keeps a plain pointer to the handler only to read its row and never deletes
        // it. The frame's destructor pops the stack to its root, so tableKnob must not be used
        // once the frame is gone.
        frame->m_DialogStack.Push(nullptr, nullptr, nullptr, tableKnob);
        frame->Settle();
    }
    void TearDown() override
    {
        // The frame goes before the phrases, so that no window outlives the texts loaded in SetUp.
        frame.reset();
        FreePhrases();
    }

    // Marker C at a sample, then the fill.
    void FillWithCAt(uint16_t index)
    {
        // Marker 2 is C. It must be set before the fill, because the fill selects the line nearest
        // to it. That selection then moves C onto the object, so afterwards C need not be at
        // `index` any more: 3200 ends at 3000 when an event is there.
        CMarkerData().SetPosMarker(index, 2);
        frame->table->FillEventTable();
        frame->Settle();
    }
    QListWidget* TableList() { return frame->List(CEventTableDia::kTableList); }

    std::unique_ptr<EventTableFrame> frame;
    CEvtabRPGHandler* tableKnob = nullptr;
};

// The rows are aligned with spaces alone, so a proportional or differently sized substitute font
// would push the columns out from under their headers. The second width check uses a text of eight
// characters, which must take exactly eight cells.
TEST(EventTableFont, EightByFifteenPixelCells)
{
    const QFont f = CEventTableDia::TableFont();
    EXPECT_TRUE(QFontInfo(f).fixedPitch());
    EXPECT_EQ(QFontMetrics(f).horizontalAdvance(QLatin1Char('0')), CEventTableDia::kCellWidth);
    EXPECT_EQ(QFontMetrics(f).horizontalAdvance(QStringLiteral("-.--- dB")), 8 * CEventTableDia::kCellWidth);
}

// Runs without the fixture and so without loaded phrases: the type name is passed in as text. The
// expected strings include every padding space, so a change of any column width shows up here.
TEST(EventTableRows, StandardColumnsByteForByte)
{
    const RefEvent_st none{};
    EventRowContext km;
    km.divisor = 1000000.0;
    struct Case {
        const char* name;
        EventDesc_st event;
        const char* type;
        EventRowContext ctx;
        const char* row;
    };
    // With the offset at 1 km, an event at 3.0 km prints 2.0000 and its cumulative loss becomes
    // 1250 - 600 = 650, printed 0.650. An event whose cumulative loss is only 500 would go
    // negative and gets dashes instead.
    EventRowContext offset = km;
    offset.horizontalOffset = 1000000;
    offset.cumLossAtOffset = 600;
    EventRowContext chart = km;
    // With this set, the loss and the cumulative loss turn to dashes, but the attenuation is
    // printed as 0.000.
    chart.zeroLosses = true;
    EventRowContext kft = km;
    // The divisor is the number of millimetres in one display unit. It scales the attenuation as
    // well as the position: 0.350 dB/km times 0.3048 is 0.107 per kilo-foot, and times 1.60934 is
    // 0.563 per mile.
    kft.divisor = 304800.0;
    EventRowContext mi = km;
    mi.divisor = 1609340.0;
    // The letter after the number is m for modified, a for added and o for out of range; a clipped
    // peak has no letter but puts > before its value. Out of range puts the reflectance in
    // brackets, with one decimal if it is clipped too, and dashes the loss and attenuation. The
    // cumulative loss survives for the type EVENT_OUT_OF_RANGE (7.000) but not for a reflective
    // event that merely carries the flag (900 becomes dashes). A loss or cumulative loss of zero
    // also prints as dashes.
    const Case cases[] = {
        {"a reflective event", Event(3000000, EVENT_REFLECTIVE, 45230, 512, 0, 1250, 350), "Reflective", km,
         " 1   Reflective     3.0000    -45.23     0.512     0.350     1.250"},
        {"no reflectance, no cumulative loss", Event(1234000, EVENT_LOSS, 0, 87, EVFLAG_MODIFIED, 0, 210),
         "Non-Refl.", km, " 1 m Non-Refl.      1.2340      -.--     0.087     0.210     -.---"},
        {"peak clipped", Event(5000000, EVENT_REFLECTIVE, 62340, 0, EVFLAG_SATURATED | EVFLAG_ADDED, 900, 200),
         "Reflective", km, " 1 a Reflective     5.0000   >-62.34     -.---     0.200     0.900"},
        {"clipped and by threshold", Event(6000000, EVENT_REFLECTIVE, 15000, 300,
                                           EVFLAG_SATURATED | EVFLAG_OUT_OF_RANGE, 900, 200),
         "Reflective", km, " 1 o Reflective     6.0000  (>-15.0)     -.---     -.---     -.---"},
        {"by threshold, below 100 dB", Event(7000000, static_cast<event_type>(4), 32100, 120, EVFLAG_OUT_OF_RANGE),
         "Bend", km, " 1 o Bend           7.0000  (-32.10)     -.---     -.---     -.---"},
        {"by threshold, 100 dB or more", Event(8000000, EVENT_OUT_OF_RANGE, 123450, 0, EVFLAG_OUT_OF_RANGE, 7000),
         "End(Thr.)", km, " 1 o End(Thr.)      8.0000 (-123.45)     -.---     -.---     7.000"},
        {"the fibre end: dashes and its cumulative loss", Event(9000000, EVENT_FIBER_END, 14000, 450, 0, 8125, 190),
         "Fiber End", km, " 1   Fiber End      9.0000    -14.00     -.---     -.---     8.125"},
        {"the horizontal offset", Event(3000000, EVENT_REFLECTIVE, 45230, 512, 0, 1250, 350), "Reflective", offset,
         " 1   Reflective     2.0000    -45.23     0.512     0.350     0.650"},
        {"the offset's loss above the event's", Event(3000000, EVENT_LOSS, 0, 512, 0, 500, 350), "Non-Refl.",
         offset, " 1   Non-Refl.      2.0000      -.--     0.512     0.350     -.---"},
        {"display mode 4", Event(3000000, EVENT_LOSS, 0, 512, 0, 1250, 350), "Non-Refl.", chart,
         " 1   Non-Refl.      3.0000      -.--     -.---     0.000     -.---"},
        {"kilo-feet", Event(3048000, EVENT_LOSS, 0, 512, 0, 1250, 350), "Non-Refl.", kft,
         " 1   Non-Refl.     10.0000      -.--     0.512     0.107     1.250"},
        {"miles", Event(16093400, EVENT_LOSS, 0, 512, 0, 1250, 350), "Non-Refl.", mi,
         " 1   Non-Refl.     10.0000      -.--     0.512     0.563     1.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventTableRow(1, OUT_EVENT, c.event, none, c.type, c.ctx), c.row);
    }
    // The context has a 1 km offset, yet 4500000 prints as 4.5000: a landmark's position is
    // already relative to the offset and must not be reduced again. The number 12 fills the
    // two-character column that pads single digits.
    RefEvent_st landmark{};
    landmark.position = 4500000;
    EXPECT_EQ(EventTableRow(12, OUT_LANDMARK, EventDesc_st{}, landmark, "Landmark", offset),
              "12   Landmark       4.5000");
}

// In this layout the refractive index and scatter of the section replace the attenuation and
// cumulative loss: 146800 prints as 1.46800 and 50100 as 50.1. The divisor is left at its default,
// which gives kilometres.
TEST(EventTableRows, SectionColumnsByteForByte)
{
    const RefEvent_st none{};
    EventRowContext ctx;
    ctx.refractiveIndex = 146800;
    ctx.scatterCoefficient = 50100;
    struct Case {
        const char* name;
        EventDesc_st event;
        const char* row;
    };
    // Unlike the standard columns, a loss of zero prints as 0.000 here, and so does the fibre end
    // in spite of its 450. An event out of range without reflectance loses the section values too;
    // with a reflectance it keeps them. The values 100000 and 100010 lie on either side of the
    // change from two leading spaces to one.
    const Case cases[] = {
        {"no reflectance, by threshold", Event(8000000, EVENT_OUT_OF_RANGE, 0, 0, EVFLAG_OUT_OF_RANGE),
         " 1 o X              8.0000      -.--     -.---     -.---     -.---"},
        {"no reflectance, no loss", Event(1234000, EVENT_LOSS, 0, 0, 0),
         " 1   X              1.2340      -.--     0.000   1.46800      50.1"},
        {"clipped by threshold", Event(6000000, EVENT_REFLECTIVE, 15000, 300, EVFLAG_SATURATED | EVFLAG_OUT_OF_RANGE),
         " 1 o X              6.0000  (>-15.0)     -.---       1.46800      50.1"},
        {"by threshold, 100 dB", Event(7000000, EVENT_REFLECTIVE, 100000, 0, EVFLAG_OUT_OF_RANGE),
         " 1 o X              7.0000  (-100.00)     -.---       1.46800      50.1"},
        {"by threshold, above 100 dB", Event(7000000, EVENT_REFLECTIVE, 100010, 0, EVFLAG_OUT_OF_RANGE),
         " 1 o X              7.0000 (-100.01)     -.---       1.46800      50.1"},
        {"clipped", Event(5000000, EVENT_REFLECTIVE, 62340, 120, EVFLAG_SATURATED),
         " 1   X              5.0000   >-62.34     0.120   1.46800      50.1"},
        {"a plain event", Event(3000000, EVENT_REFLECTIVE, 45230, 512, EVFLAG_ADDED),
         " 1 a X              3.0000    -45.23     0.512   1.46800      50.1"},
        {"the fibre end has no loss", Event(9000000, EVENT_FIBER_END, 14000, 450, 0),
         " 1   X              9.0000    -14.00     0.000   1.46800      50.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SectionTableRow(1, OUT_EVENT, c.event, none, "X", ctx), c.row);
    }
    // A landmark leaves reflectance and loss blank but still shows the values of its section.
    RefEvent_st landmark{};
    landmark.position = 4500000;
    EXPECT_EQ(SectionTableRow(3, OUT_LANDMARK, EventDesc_st{}, landmark, "Landmark", ctx),
              " 3   Landmark       4.5000                       1.46800      50.1");
}

// Zero stands for no threshold and gives dashes in all three texts. The reflective value is stored
// positive and printed negative, and the end threshold is padded, so 3000 becomes " 3.0 dB".
TEST(EventTableRows, ThresholdTexts)
{
    EXPECT_EQ(NonReflectiveThresholdText(50), "0.05 dB");
    EXPECT_EQ(NonReflectiveThresholdText(10000), "10.00 dB");
    EXPECT_EQ(NonReflectiveThresholdText(0), "-.-- dB");
    EXPECT_EQ(ReflectiveThresholdText(14000), "-14.0 dB");
    EXPECT_EQ(ReflectiveThresholdText(0), "--.- dB");
    EXPECT_EQ(EndThresholdText(3000), " 3.0 dB");
    EXPECT_EQ(EndThresholdText(0), "--.- dB");
}

TEST_F(EventTableTest, AFillListsObjectsWithTheirTextLinesAndTheBlockBelow)
{
    PlaceEvents({{0, EVENT_REFLECTIVE, 45000, 300}, {3000, EVENT_LOSS, 0, 200, 0, 1100, 210},
                 {6000, EVENT_REFLECTIVE, 38000, 500, 0, 2400, 205}, {9000, EVENT_FIBER_END, 14000, 0, 0, 3300}});
    // The first landmark is free, so it takes a number and a row of its own between the events.
    // The second is bound to the third event (places count from 0) and adds only its text line
    // below that event's row.
    PlaceLandmark(4500000, "manhole 12");
    PlaceLandmark(6000000, "patch panel", 2);
    FillWithCAt(100);
    const std::vector<std::string> rows = frame->Rows();
    const std::vector<std::string> expected = {
        " 1   Reflective     0.0000    -45.00     0.300     0.000     -.---",
        " 2   Non-Refl.      3.0000      -.--     0.200     0.210     1.100",
        " 3   Landmark       4.5000",
        "     manhole 12",
        " 4   Reflective     6.0000    -38.00     0.500     0.205     2.400",
        "     patch panel",
        " 5   Fiber End      9.0000    -14.00     -.---     -.---     3.300",
    };
    // Four events and one free landmark make five numbered objects; the two text lines bring the
    // list to seven lines, which is what GetLineCount counts.
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(frame->table->GetLineCount(), 7);
    EXPECT_EQ(frame->table->Item(CEventTableDia::kScatterText)->GetWindowText(), " 48.4 dB");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kNonReflText)->GetWindowText(), "0.05 dB");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kReflText)->GetWindowText(), "-40.0 dB");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kEndText)->GetWindowText(), "--.- dB");
    EXPECT_EQ(frame->table->Item(224)->GetWindowText(), "Thresholds :");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kUnitHeader)->GetWindowText(), "[km]");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kAttenuationUnitHeader)->GetWindowText(), "[dB/km]");

    // Section columns: the headers change and each object shows its section.
    SetSections({Section(0), Section(5000, 146800, 50100)});
    // Sections now start at samples 0 and 5000, so the event at 3000 must show the first section's
    // values and the one at 6000 the second's. Changing the mode also has to reach the menu's
    // check mark.
    frame->table->SetEditMode(1);
    EXPECT_EQ(frame->menus.eventTableOption, 1);
    FillWithCAt(100);
    EXPECT_EQ(frame->Rows()[1], " 2   Non-Refl.      3.0000      -.--     0.200   1.47110      48.4");
    EXPECT_EQ(frame->Rows()[4], " 4   Reflective     6.0000    -38.00     0.500   1.46800      50.1");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kAttenuationHeader)->GetWindowText(), "Ref.Index");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kAttenuationUnitHeader)->GetWindowText(), "");
    EXPECT_EQ(frame->table->Item(CEventTableDia::kScatterText)->GetWindowText(), "per section");
    frame->table->ToggleEditMode();
    EXPECT_EQ(frame->menus.eventTableOption, 0);
}

TEST_F(EventTableTest, TheRowNearestMarkerCIsSelected)
{
    PlaceEvents({{0, EVENT_REFLECTIVE, 45000, 300}, {3000, EVENT_LOSS, 0, 200, 0, 1100, 210},
                 {5000, EVENT_LOSS, 0, 150, 0, 1300, 210}, {9000, EVENT_FIBER_END, 14000, 0, 0, 3300}});
    PlaceLandmark(7000000, "manhole 12");
    struct Case {
        const char* name;
        uint16_t c;
        int line;         // selected line
        int32_t cAfter;   // sample index of C once the row is selected
    };
    // The lines are 0, 1 and 2 for the events at 0, 3000 and 5000, 3 for the landmark, 4 for its
    // text and 5 for the fibre end. At 4000 both neighbours are 1000 samples away and the earlier
    // one wins. At 6900 the landmark is nearest, and the selection lands on its text line while C
    // goes to the landmark itself.
    const Case cases[] = {
        {"on an event", 3000, 1, 3000},
        {"just past an event", 3200, 1, 3000},
        {"exactly between two events: the first", 4000, 1, 3000},
        {"a landmark nearest: its text line, then the object above", 6900, 4, 7000},
        {"past the end", 15000, 5, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillWithCAt(c.c);
        EXPECT_EQ(TableList()->currentRow(), c.line);
        // The knob keeps a row of its own and turns on from there, so it has to follow a selection
        // made by the fill.
        EXPECT_EQ(tableKnob->GetRow(), c.line);
        EXPECT_EQ(CMarkerData().GetPosMarker(2), c.cAfter);
    }
}

TEST_F(EventTableTest, ASelectedRowMovesTheMarkersAndTheZoomAndWritesTheStatusLine)
{
    PlaceEvents({{0, EVENT_REFLECTIVE, 45000, 300}, {3000, EVENT_LOSS, 0, 200, 0, 1100, 210},
                 {6000, EVENT_REFLECTIVE, 38000, 500, 0, 2400, 205}, {9000, EVENT_FIBER_END, 14000, 0, 0, 3300}});
    PlaceLandmark(4500000, "manhole 12");
    frame->ShowTableView();
    // Read after the small layout is set and before the fill selects a row, so that a different
    // step later on can only come from the selection.
    const uint16_t fullStep = frame->view->GetZoom().horizontalStep;
    FillWithCAt(100);

    // The reflective event at 6 km: C on it, the reflectance markers, zoomed.
    TableList()->setCurrentRow(4);
    frame->Settle();
    EXPECT_EQ(tableKnob->GetRow(), 4);
    EXPECT_EQ(CMarkerData().GetPosMarker(2), 6000);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_REFLEX);
    EXPECT_EQ(frame->view->GetActiveMarker(), CTraceViewDia::kMarkerC);
    EXPECT_NE(frame->view->GetZoom().horizontalStep, fullStep);
    EXPECT_EQ(frame->info->GetWindowText(), "Reflective at   6.0000 km");
    ReflexMarker_st reflex{};
    CMarkerData().GetReflexMarker(&reflex, 0);
    // PlaceEvents gave this event the reflex markers 5990, 6000 and 6010; the end is the one on
    // the event itself.
    EXPECT_EQ(reflex.end, 6000);

    // A non-reflective event: splice markers.
    TableList()->setCurrentRow(1);
    frame->Settle();
    EXPECT_EQ(CMarkerData().GetPosMarker(2), 3000);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_SPLICE);
    EXPECT_EQ(frame->info->GetWindowText(), "Non-Refl. at   3.0000 km");

    // The landmark: no analysis markers, the cursor at its position.
    TableList()->setCurrentRow(3);
    frame->Settle();
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_NONE);
    EXPECT_EQ(frame->info->GetWindowText(), "Landmark at   4.5000 km");
    // Its text line selects the landmark above it.
    TableList()->setCurrentRow(2);
    frame->Settle();
    EXPECT_EQ(frame->info->GetWindowText(), "Landmark at   4.5000 km");

    // Back to the reflective event, so that the picture has a known highlighted row and caption.
    TableList()->setCurrentRow(4);
    frame->Settle();
    const QImage screen = frame->main->grab().toImage();
    // The picture is written only when the variable names a directory; the checks below work on
    // the image in memory either way.
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        screen.save((std::filesystem::path(dir) / "event_table_view.png").c_str());
    // The selected row is highlighted across the list; the info box's caption
    // bar is dark blue with the status line in white.
    const QRect rowRect = TableList()->visualItemRect(TableList()->item(4));
    EXPECT_EQ(rowRect.height(), CEventTableDia::kCellHeight);
    // Item rectangles are relative to the list's viewport, while the picture is of the main
    // window, so the points are mapped before pixels are read.
    const QPoint inRow = TableList()->viewport()->mapTo(frame->main.get(), rowRect.center());
    EXPECT_NE(screen.pixel(inRow), screen.pixel(TableList()->viewport()->mapTo(
                                       frame->main.get(), TableList()->visualItemRect(TableList()->item(1)).center())));
    EXPECT_EQ(screen.pixel(182, 348), QColor(0, 0, 128).rgb());
    int white = 0;
    // Counts white pixels in the 170 by 14 pixel caption area. A minimum count proves that text
    // was drawn without tying the test to exact glyph shapes.
    for (int x = 182; x < 352; ++x)
        for (int y = 348; y < 362; ++y)
            white += screen.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
    EXPECT_GT(white, 30);
    // The small trace view stands in the info box, below its caption.
    EXPECT_EQ(frame->view->geometry(), QRect(179, 365, 175, 99));
}

TEST_F(EventTableTest, TheKnobStopsAtTheFirstAndTheLastLine)
{
    PlaceEvents({{0, EVENT_REFLECTIVE, 45000, 300}, {3000, EVENT_LOSS, 0, 200}, {9000, EVENT_FIBER_END, 14000}});
    PlaceLandmark(4500000, "manhole 12");
    CEvtabRPGHandler* knob = tableKnob;
    FillWithCAt(3000);
    ASSERT_EQ(knob->GetRow(), 1);
    struct Step {
        int detents;
        uint16_t row;
        int32_t c;
    };
    // A detent up (positive) goes one line towards the first.
    const Step steps[] = {{1, 0, 0}, {3, 0, 0}, {-1, 1, 3000}, {-2, 4, 9000}, {-9, 4, 9000}, {-30, 4, 9000},
                          {1, 3, 4500}, {1, 2, 4500}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.detents);
        frame->TurnKnob(s.detents);
        EXPECT_EQ(knob->GetRow(), s.row);
        EXPECT_EQ(TableList()->currentRow(), s.row);
        EXPECT_EQ(CMarkerData().GetPosMarker(2), s.c);
    }
}

TEST_F(EventTableTest, AnEmptyTableLeavesAnEmptyCaption)
{
    // SetUp left no events or landmarks. The old caption is put there first, so that the empty
    // text can only come from the fill clearing it.
    frame->info->SetWindowText(QStringLiteral("Reflective at   6.0000 km"));
    FillWithCAt(100);
    EXPECT_EQ(TableList()->count(), 0);
    EXPECT_EQ(frame->info->GetWindowText(), "");
    // Moving the pane redraws it at once.
    frame->info->move(200, 300);
    EXPECT_EQ(frame->info->pos(), QPoint(200, 300));
}

}  // namespace
