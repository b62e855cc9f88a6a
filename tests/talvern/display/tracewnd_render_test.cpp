#include "talvern/display/tracewnd.h"

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/display_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using displaytest::PlaceTrace;
using displaytest::SetModes;

constexpr int32_t kWidth = 500;
constexpr int32_t kHeight = 300;
constexpr uint32_t kOneMetre = 1000000;   // 1/1000 mm
// 10,000,000 mm / 500 columns = 20,000 mm, so an event at 4,000,000 mm falls in column 200. The
// expected columns in the tests follow from this figure and change with the width or the trace
// length.
constexpr int32_t kMmPerPixel = 20000;    // 10 km over 500 columns

// A frame that owns the merged table of the current trace, as the
// application object does.
class FrameShell : public CShellApp {
public:
    CLandmarkEventTable* GetLandmarkEventTable() override { return table.get(); }
    void Beep(uint32_t, uint32_t) override { ++beeps; }
    CLandmarkEventTable* RenewLandmarkEventTable() override
    {
        // The old table is destroyed before its successor is built, so a pointer obtained from
        // GetLandmarkEventTable earlier is dangling after this call.
        ++renewals;
        table.reset();
        table = std::make_unique<CLandmarkEventTable>(&events, &landmarks, CDataObject().GetCurrentTrace());
        return table.get();
    }
    // The merged table is given pointers to these two lists. They are declared before it, so they
    // are destroyed after it.
    CEventTable events;
    CLandmarkTable landmarks;
    std::unique_ptr<CLandmarkEventTable> table;
    // Counts the rebuilds asked for by the window. The fixture resets it after its own rebuilds,
    // so a test sees only those caused by drawing.
    int renewals = 0;
    int beeps = 0;
};

// The trace view pane's side: the requests, in order, as text.
class RecordingView : public CTraceViewLink {
public:
    void SelectAnalysisMarker(uint16_t m) override { calls.push_back("select " + std::to_string(m)); }
    void ClearAnalysisMarkerSelection() override { calls.push_back("clear"); }
    void SetActiveMarker(uint16_t m) override { calls.push_back("active " + std::to_string(m)); }
    void SetCursorPosition(int32_t mm) override { calls.push_back("cursor " + std::to_string(mm)); }
    void ZoomToWindow(const Zooming_st& z) override
    {
        // The whole window is kept here because the call text says only "zoom"; the zoom box test
        // checks the fields one by one.
        zoom = z;
        calls.push_back("zoom");
    }
    void ScrollToCentre(int32_t mm) override { calls.push_back("centre " + std::to_string(mm)); }
    void ScrollToLevel(uint16_t level) override { calls.push_back("level " + std::to_string(level)); }
    std::vector<std::string> calls;
    Zooming_st zoom{};
};

// Labels at fixed places; each drawing leaves one pixel of its own colour.
class RecordingOverlay : public CTraceOverlayLink {
public:
    void DrawHorizontalOffsetLine(CDib4DC& dc, ViewWindow_st) override { dc.SetPixel(1, 1, 2); }
    void DrawMarkerLabels(CDib4DC& dc, const ViewWindow_st&) override { dc.SetPixel(2, 1, 4); }
    int32_t GetAnalysisMarkerMode() const override { return analysisMode; }
    void SetAnalysisMarkerMode(int32_t mode) override { analysisMode = mode; }
    void DrawRegressionLines(CDib4DC& dc, const ViewWindow_st&, int16_t offset) override
    {
        dc.SetPixel(3, 1, 5);
        regressionOffsets.push_back(offset);
    }
    bool GetMarkerLabelPosition(uint16_t i, int32_t& mm) const override
    {
        // Indices 0 to 3 are valid here; the array is read without a range check.
        mm = positions[i];
        return true;
    }
    bool GetDistanceLabelLevel(uint16_t, uint16_t& level) const override
    {
        level = distanceLevel;
        return true;
    }
    void SetMarkersABShown(uint32_t shown) override { abShown = shown; }

    // 7 and abShown's 9 are values the window is not expected to set. Reading 0 and 1 after SetUp
    // therefore proves that the window wrote them.
    int32_t analysisMode = 7;
    // At 20,000 mm per column the first three labels stand in columns 50, 150 and 250, and the
    // last in column 0. The click tests aim at these columns.
    int32_t positions[4] = {1000000, 3000000, 5000000, 0};
    uint16_t distanceLevel = 20000;
    uint32_t abShown = 9;
    std::vector<int16_t> regressionOffsets;
};

// The type is a plain number so that a test can pass a value such as 4 without a cast. The index
// assumes samples 1 m apart: 4,000,000 mm gives sample 4000.
EventDesc_st Event(int32_t position, uint32_t type, int32_t reflectance = 0, uint32_t flags = 0)
{
    EventDesc_st e{};
    e.position = position;
    e.index = static_cast<uint16_t>(position / 1000);
    e.type = static_cast<event_type>(type);
    e.returnLoss = reflectance;
    e.flags = flags;
    return e;
}

RefEvent_st Landmark(int32_t position)
{
    RefEvent_st l{};
    l.position = position;
    l.eventIndex = -1;
    return l;
}

// The fixture gives each test a window showing the whole 10 km trace. Its setup order matters:
// traces and tables must be in place before the window is prepared from them.
class TraceWndRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLengthUnitName(0);
        SetModes(DISPLAY_TRACE, XSCALE_USER);
        CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
        CTraceHandle traces;
        // All four slots are emptied first, so slot 0 alone holds samples until a test places
        // another trace.
        for (int16_t slot = 0; slot < 4; ++slot) {
            traces.SetNumPoints(0, slot);
            traces.SetHorizontalOffset(0, slot);
        }
        // 10 km at 1 m, level 20 dB, in slot 0; whole trace in 500 x 300.
        PlaceTrace(0, std::vector<uint16_t>(10000, 20000), kOneMetre);
        shell.events.SetNumberOfEvents(0);
        shell.landmarks.SetNumberOfLandmarks(0, -1);
        shell.RenewLandmarkEventTable();
        shell.renewals = 0;
        wnd = std::make_unique<CTraceWnd>(kWidth, kHeight);
        // Both links are set before the traces are prepared, so the recorders are already in place
        // for whatever that step sends.
        wnd->SetTraceViewLink(&view);
        wnd->SetOverlayLink(&overlay);
        Prepare(0, 25000, 0, 1);
    }
    void TearDown() override
    {
        // The knob handler in the paint test is a local that is gone by now, so the shell must not
        // keep its address.
        shell.m_pCurrentRPGHandler = nullptr;
        shell.m_KnobMoveAwaitsRepaint = 0;
        SetLengthUnitName(0);
    }

    // Sets the shown window and computes the plots' columns for it. A trace placed afterwards
    // stays undrawn until this or UpdateTrace runs. The caption and the two limits are outputs
    // that the tests do not use.
    void Prepare(int32_t centre, uint16_t level, uint16_t h, uint16_t v)
    {
        Zooming_st zoom{};
        zoom.centre = centre;
        zoom.verticalLevel = level;
        zoom.horizontalStep = h;
        zoom.verticalStep = v;
        QString caption;
        int32_t lower = 0, upper = 0;
        wnd->PrepareTraces(caption, zoom, lower, upper);
    }

    void SetEvents(const std::vector<EventDesc_st>& events, const std::vector<RefEvent_st>& landmarks = {})
    {
        // An empty vector may have no data pointer, so an empty list is made by setting the count
        // and not by copying.
        if (events.empty())
            shell.events.SetNumberOfEvents(0);
        else
            shell.events.CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size()));
        // The list is emptied first because the loop below adds to whatever it holds. The merged
        // table is rebuilt last, from both finished lists.
        shell.landmarks.SetNumberOfLandmarks(0, -1);
        for (const RefEvent_st& l : landmarks)
            shell.landmarks.AddLandmark(l);
        shell.RenewLandmarkEventTable();
        shell.renewals = 0;
    }

    // Whether the symbol of the slot was copied with its left edge at column
    // x - 5 (x the event's column), picture and white background alike.
    bool SymbolAt(int32_t x, int slot, int32_t barWidth = -1) const
    {
        const CDib4Bitmap& symbol = wnd->GetSymbol(slot);
        const CDib4Bitmap& image = wnd->GetTraceImage();
        // Slots above 9 are compared over 14 x 17 pixels and the others over 10 x 13, or less if
        // the symbol is smaller. A barWidth of 0 or more leaves out columns 5 and 5 + barWidth,
        // where the sides of a chart bar cover the symbol: for x = 200 and width 5 these are image
        // columns 200 and 205.
        const int32_t w = std::min(symbol.GetWidth(), slot > 9 ? 14 : 10);
        const int32_t h = std::min(symbol.GetHeight(), slot > 9 ? 17 : 13);
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i)
                if (!(barWidth >= 0 && (i == 5 || i == 5 + barWidth)) &&
                    image.GetPixel(x - 5 + i, kHeight - 20 + j) != symbol.GetPixel(i, j))
                    return false;
        return true;
    }
    // Any pixel of colour c in column x between the rows.
    bool ColourInColumn(const CDib4Bitmap& image, int32_t x, uint32_t c, int32_t from = 0, int32_t to = kHeight) const
    {
        for (int32_t y = from; y < to; ++y)
            if (image.GetPixel(x, y) == c)
                return true;
        return false;
    }

    // The window is declared last and so destroyed first, while the shell, pane and overlay it is
    // linked to still exist.
    FrameShell shell;
    RecordingView view;
    RecordingOverlay overlay;
    std::unique_ptr<CTraceWnd> wnd;
};

// An event symbol keeps a landmark away up to 7 columns to its right; from 8 on the landmark is
// drawn. Landmarks do not keep each other away: those at columns 330 and 334 are only 4 apart.
TEST_F(TraceWndRenderTest, EventBarDrawsSymbolsAndKeepsLandmarksClearOfEvents)
{
    // Events at columns 100, 150, 200 (boxed: found by threshold), 300 (end found
    // by threshold), 400 (type 4 uses the end symbol); landmarks 7 and 8
    // columns right of an event, and one 4 columns after a landmark.
    SetEvents({Event(2000000, EVENT_LOSS), Event(3000000, EVENT_LOSS), Event(4000000, EVENT_GAIN, 0, EVFLAG_OUT_OF_RANGE),
               Event(6000000, EVENT_OUT_OF_RANGE, 0, EVFLAG_OUT_OF_RANGE), Event(8000000, 4)},
              {Landmark(2000000 + 7 * kMmPerPixel), Landmark(3000000 + 8 * kMmPerPixel),
               Landmark(6000000 + 30 * kMmPerPixel), Landmark(6000000 + 34 * kMmPerPixel)});
    wnd->Render();
    EXPECT_TRUE(SymbolAt(100, 2));
    EXPECT_FALSE(SymbolAt(107, 6)) << "7 pixels after an event symbol";
    // SymbolAt looks from x - 5, so 200 - 2 expects the box to begin at column 193. In the same
    // way 300 - 3 below expects a left edge at column 292.
    EXPECT_TRUE(SymbolAt(200 - 2, 11)) << "boxed variant, two pixels left";
    EXPECT_TRUE(SymbolAt(158, 6)) << "8 pixels after an event symbol";
    EXPECT_TRUE(SymbolAt(300 - 3, 8));
    EXPECT_TRUE(SymbolAt(334, 6)) << "a landmark after a landmark";
    EXPECT_TRUE(SymbolAt(400, 7));

    // Landmarks follow the trace's horizontal offset.
    CTraceHandle().SetHorizontalOffset(20 * kMmPerPixel, 0);
    // The landmark hidden at column 107 moves 20 columns to 127. There it is clear of the event
    // symbol at 100, so it appears.
    wnd->Render();
    EXPECT_TRUE(SymbolAt(127, 6));

    // Off, or in the small layout: no symbols at all.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            wnd->SetEventBarFlag(0);
        else {
            // The flag is switched on again so that the second pass shows the effect of the small
            // layout alone.
            wnd->SetEventBarFlag(1);
            wnd->SetSmallLayout();
        }
        wnd->Render();
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_FALSE(ColourInColumn(wnd->GetTraceImage(), x, 0, kHeight - 20, kHeight)) << pass << " " << x;
    }
}

TEST_F(TraceWndRenderTest, ReturnLossChartShowsReflectiveEventsAndEndsWithBars)
{
    // The bars take the colour of the trace, so a colour of its own makes them recognisable in the
    // image.
    wnd->m_plots[0].SetColor(1);
    // 40 dB: top row 10 x trunc((4000 - 1000) / 152) = 190; 25.2 dB: 100;
    // 5 dB, stronger than the chart's top: row 0.
    SetEvents({Event(2000000, EVENT_LOSS, 40000), Event(4000000, EVENT_REFLECTIVE, 40000),
               Event(6000000, EVENT_FIBER_END, 25200), Event(9000000, EVENT_REFLECTIVE, 5000)},
              {Landmark(7000000)});
    for (display_mode mode : {DISPLAY_RETURN_LOSS_CHART, DISPLAY_REFLECTANCE_CHART}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SetModes(mode, XSCALE_USER);
        shell.renewals = 0;
        wnd->Render();
        // In a chart each drawing rebuilds the merged table once; the trace display at the end of
        // this test draws without a rebuild.
        EXPECT_EQ(shell.renewals, 1);
        const CDib4Bitmap& image = wnd->GetTraceImage();
        EXPECT_FALSE(SymbolAt(100, 2));
        // The bars stand over the symbols' columns x and x + 5.
        EXPECT_TRUE(SymbolAt(200, 5, 5));
        EXPECT_TRUE(SymbolAt(300, 7, 5));
        EXPECT_FALSE(SymbolAt(350, 6)) << "landmarks get no symbol in the charts";
        // Bar width: 1000 ns x 100 mm / 20000 mm per pixel = 5 columns.
        EXPECT_FALSE(ColourInColumn(image, 100, 1, 195, 270));
        // Each bar is probed on its outline. The 40 dB bar has sides in columns 200 and 205 and
        // its top in row 190, with row 189 above and column 207 beside it free. For 25.2 dB, (2520
        // - 1000) / 152 = 10 puts the top in row 100.
        EXPECT_EQ(image.GetPixel(200, 250), 1u);
        EXPECT_EQ(image.GetPixel(205, 250), 1u);
        EXPECT_EQ(image.GetPixel(202, 190), 1u);
        EXPECT_NE(image.GetPixel(202, 189), 1u);
        EXPECT_EQ(image.GetPixel(300, 150), 1u);
        EXPECT_EQ(image.GetPixel(303, 100), 1u);
        EXPECT_NE(image.GetPixel(207, 250), 1u);
        EXPECT_EQ(image.GetPixel(450, 250), 1u);
        EXPECT_EQ(image.GetPixel(452, 0), 1u);
    }
    SetModes(DISPLAY_TRACE, XSCALE_USER);
    shell.renewals = 0;
    wnd->Render();
    EXPECT_EQ(shell.renewals, 0);
    EXPECT_TRUE(SymbolAt(100, 2));
    EXPECT_NE(wnd->GetTraceImage().GetPixel(200, 250), 1u);
}

TEST_F(TraceWndRenderTest, PaintComposesOverlayAndAcknowledgesAWaitingKnob)
{
    // Any mode other than 0 makes the overlay draw the regression lines as well.
    overlay.analysisMode = 1;
    wnd->Render();
    wnd->ComposeOverlay();
    const CDib4Bitmap& overlayImage = wnd->GetOverlay();
    EXPECT_EQ(overlayImage.GetPixel(1, 1), 2u);
    EXPECT_EQ(overlayImage.GetPixel(2, 1), 4u);
    EXPECT_EQ(overlayImage.GetPixel(3, 1), 5u) << "analysis-marker mode not 0";
    EXPECT_EQ(wnd->GetTraceImage().GetPixel(1, 1), 15u) << "the trace image stays clean";
    // The recorder's marks all lie in row 1, so from row 5 on a sample of pixels must equal the
    // trace image: the overlay starts as a copy of it.
    for (int32_t x = 0; x < kWidth; x += 37)
        for (int32_t y = 5; y < kHeight; y += 11)
            ASSERT_EQ(overlayImage.GetPixel(x, y), wnd->GetTraceImage().GetPixel(x, y));
    overlay.analysisMode = 0;
    overlay.regressionOffsets.clear();
    wnd->Render();
    wnd->ComposeOverlay();
    // Background here again, where the previous composition left colour 5, shows that each
    // composition starts afresh from the trace image.
    EXPECT_EQ(wnd->GetOverlay().GetPixel(3, 1), 15u);
    EXPECT_TRUE(overlay.regressionOffsets.empty());

    CRPGHandler knob;
    knob.SetPending();
    shell.m_pCurrentRPGHandler = &knob;
    // grab() paints before it returns. Only a paint with m_KnobMoveAwaitsRepaint set acknowledges
    // the knob, and it clears that flag too, so a later paint does not acknowledge a second time.
    wnd->grab();
    EXPECT_EQ(knob.IsPending(), 1u) << "no knob move waits for this paint";
    shell.m_KnobMoveAwaitsRepaint = 1;
    wnd->grab();
    EXPECT_EQ(knob.IsPending(), 0u);
    EXPECT_EQ(shell.m_KnobMoveAwaitsRepaint, 0);
}

TEST_F(TraceWndRenderTest, BesideTheEventTableTheCurrentTraceLosesItsOffsetOnlyWhileDrawn)
{
    PlaceTrace(1, std::vector<uint16_t>(10000, 20000), kOneMetre);   // slot 1 current, offset -1 dB
    // Slot 1 was filled after SetUp prepared the window, so the window is prepared again to
    // include it.
    Prepare(0, 25000, 0, 1);
    overlay.analysisMode = 1;
    for (display_mode mode : {DISPLAY_TRACE, DISPLAY_EVENT_TABLE}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SetModes(mode, XSCALE_USER);
        overlay.regressionOffsets.clear();
        wnd->Render();
        wnd->grab();
        // Exactly one entry after Render and grab shows that the lines are drawn while painting
        // and not by Render. The plot's own offset must still be -1000 afterwards, whatever was
        // passed to the overlay.
        ASSERT_EQ(overlay.regressionOffsets.size(), 1u);
        EXPECT_EQ(overlay.regressionOffsets[0], mode == DISPLAY_EVENT_TABLE ? 0 : -1000);
        EXPECT_EQ(wnd->m_plots[1].GetVerticalOffset(), -1000);
    }
}

TEST_F(TraceWndRenderTest, UpdatesFollowNewSamplesAndTraceStyle)
{
    PlaceTrace(1, std::vector<uint16_t>(10000, 10000), kOneMetre);
    // Placing a trace makes its slot current, so slot 0 is made current again.
    CDataObject().SetCurrentTrace(0);
    wnd->m_plots[1].SetColor(3);
    wnd->Render();
    EXPECT_FALSE(ColourInColumn(wnd->GetTraceImage(), 250, 3)) << "slot 1 not computed yet";
    // UpdateTrace computes the columns and also redraws the image; no Render is needed before the
    // pixel check. ApplyTraceStyle below works the same way.
    wnd->UpdateTrace(1);
    EXPECT_TRUE(wnd->m_plots[1].HasData());
    EXPECT_TRUE(ColourInColumn(wnd->GetTraceImage(), 250, 3));
    wnd->UpdateTrace(4);   // no such slot: nothing happens

    CDisplayData display;
    display.SetTraceColor(7, 0);
    display.SetDottedLines(0, 0);
    CDeviceSettings settings;
    for (int grid : {1, 0}) {
        settings.SetGrid(grid);
        wnd->ApplyTraceStyle();
        EXPECT_EQ(wnd->m_plots[0].GetColor(), 7u);
        EXPECT_TRUE(ColourInColumn(wnd->GetTraceImage(), 250, 7));
        // Ten divisions over 500 columns put a grid line in column 50. It shows as colour 8 with
        // the grid on and as background 15 with it off.
        EXPECT_EQ(wnd->GetTraceImage().GetPixel(50, 10), grid ? 8u : 15u);
    }
}

TEST_F(TraceWndRenderTest, AHiddenPlotIsNotDrawnAndKeepsItsColumns)
{
    PlaceTrace(1, std::vector<uint16_t>(10000, 10000), kOneMetre);
    CDataObject().SetCurrentTrace(0);
    wnd->m_plots[0].SetColor(7);
    wnd->m_plots[1].SetColor(3);
    wnd->UpdateTrace(1);
    ASSERT_TRUE(ColourInColumn(wnd->GetTraceImage(), 250, 3));
    ASSERT_TRUE(ColourInColumn(wnd->GetTraceImage(), 250, 7));
    // The second pass hides slot 0 while slot 1 is still hidden. Hiding affects only the drawing:
    // HasData stays true, which is why slot 1 can return below after a mere Render.
    for (int slot : {1, 0}) {
        SCOPED_TRACE(slot);
        wnd->m_plots[slot].SetShown(0);
        wnd->Render();
        EXPECT_FALSE(ColourInColumn(wnd->GetTraceImage(), 250, slot == 1 ? 3 : 7));
        EXPECT_TRUE(wnd->m_plots[slot].HasData());
    }
    wnd->m_plots[1].SetShown(1);
    wnd->Render();
    EXPECT_TRUE(ColourInColumn(wnd->GetTraceImage(), 250, 3)) << "shown again without a recomputation";
}

TEST_F(TraceWndRenderTest, BoxedSymbolsAreCopiedWhole)
{
    // A symbol above slot 9 is copied as 14 x 17: its frame is its edge.
    for (int slot : {10, 11, 13, 15}) {
        SCOPED_TRACE(slot);
        const CDib4Bitmap& symbol = wnd->GetSymbol(slot);
        // The black frame fills the outermost rows and columns, so a copy even one pixel short
        // would lose its right or lower edge.
        ASSERT_EQ(symbol.GetWidth(), 14);
        ASSERT_EQ(symbol.GetHeight(), 17);
        for (int32_t x = 0; x < 14; ++x) {
            EXPECT_EQ(symbol.GetPixel(x, 0), 0u);
            EXPECT_EQ(symbol.GetPixel(x, 16), 0u);
        }
        for (int32_t y = 0; y < 17; ++y) {
            EXPECT_EQ(symbol.GetPixel(0, y), 0u);
            EXPECT_EQ(symbol.GetPixel(13, y), 0u);
        }
    }
    SetEvents({Event(4000000, EVENT_GAIN, 0, EVFLAG_OUT_OF_RANGE)});
    wnd->Render();
    EXPECT_TRUE(SymbolAt(200 - 2, 11));
    // The copy ends at the frame: the pixel beyond the box is the background.
    EXPECT_EQ(wnd->GetTraceImage().GetPixel(200 - 2 - 5 + 14, kHeight - 20 + 8), 15u);
}

// A step moves the trace one column, 20,000 mm, against the sign of the count. From 0, -1 gives
// 20,000; another -1 would give 40,000 and stops at 30,000; 2 gives -10,000; 10 would give
// -210,000 and stops at -50,000.
TEST_F(TraceWndRenderTest, ShiftedOtherTraceStaysWithinItsLimits)
{
    PlaceTrace(1, std::vector<uint16_t>(10000, 10000), kOneMetre);
    CDataObject().SetCurrentTrace(0);
    wnd->ShiftOtherTrace(1);   // no offset trace: nothing
    EXPECT_EQ(shell.m_KnobMoveAwaitsRepaint, 0);
    wnd->m_offsetTrace = 1;
    wnd->m_offsetLowerLimit = -50000;
    wnd->m_offsetUpperLimit = 30000;
    const struct {
        int16_t steps;
        int32_t offset;
    } kSteps[] = {{-1, 20000}, {-1, 30000}, {2, -10000}, {10, -50000}};
    for (const auto& s : kSteps) {
        shell.m_KnobMoveAwaitsRepaint = 0;
        wnd->ShiftOtherTrace(s.steps);
        EXPECT_EQ(wnd->m_plots[1].GetHorizontalOffset(), s.offset) << s.steps;
        // The repaint is requested even when the limit holds the trace back, so the knob move that
        // caused it still gets acknowledged.
        EXPECT_EQ(shell.m_KnobMoveAwaitsRepaint, 1);
    }
}

TEST_F(TraceWndRenderTest, SetMarkerCOnlyReachesTheLabels)
{
    // The overlay has these values from the window's setup alone; no test step has run yet.
    EXPECT_EQ(overlay.abShown, 1u);
    EXPECT_EQ(overlay.analysisMode, 0) << "a new window starts without analysis markers";
    wnd->SetMarkerCOnly(1);
    EXPECT_EQ(wnd->AreMarkersABShown(), 0u);
    EXPECT_EQ(overlay.abShown, 0u);
    wnd->SetMarkerCOnly(0);
    EXPECT_EQ(overlay.abShown, 1u);
    EXPECT_EQ(wnd->GetDistanceLabelLevel(2), 20000);
}

TEST_F(TraceWndRenderTest, ClickNearAMarkerDragsIt)
{
    // B at column 150: 4 columns off is within 5 pixels, 5 columns is not.
    const struct {
        xscale_mode before;
        int32_t x;
        uint32_t state;
        xscale_mode after;
    } kClicks[] = {
        {XSCALE_AROUND_B, 154, CTraceWnd::kDragMarkerA + 1, XSCALE_USER},
        {XSCALE_FULL, 146, CTraceWnd::kDragMarkerA + 1, XSCALE_FULL},
        {XSCALE_AROUND_A, 155, CTraceWnd::kDragZoomBox, XSCALE_AROUND_A},
        {XSCALE_AROUND_A, 52, CTraceWnd::kDragMarkerA, XSCALE_USER},
    };
    // Grabbing a marker leaves a marker's zoom for the user window, so the view does not run along
    // with the drag. The whole trace stays as it is, and a press that starts a zoom box changes no
    // mode.
    for (const auto& c : kClicks) {
        SCOPED_TRACE(c.x);
        SetModes(DISPLAY_TRACE, c.before);
        view.calls.clear();
        wnd->OnLButtonDown(c.x, 40);
        EXPECT_EQ(wnd->GetDragState(), c.state);
        EXPECT_EQ(CDisplayData().GetxScaleMode(), c.after);
        if (c.state != CTraceWnd::kDragZoomBox) {
            // The drag states count the markers from 1, so state - 1 is the marker's number. The
            // analysis selection is cleared before the marker becomes active.
            EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "active " + std::to_string(c.state - 1)}));
            wnd->OnMouseMove(300, 40);
            EXPECT_EQ(view.calls.back(), "cursor " + std::to_string(300 * kMmPerPixel));
        }
        wnd->OnLButtonDown(10, 10);   // not while dragging
        EXPECT_EQ(wnd->GetDragState(), c.state);
        wnd->OnLButtonUp();
        EXPECT_EQ(wnd->GetDragState(), CTraceWnd::kIdle);
    }
}

TEST_F(TraceWndRenderTest, ClickOnAnAnalysisMarkerSelectsIt)
{
    CDisplayData().SetAnalysisMode(ANALYSIS_SPLICE);
    SpliceMarker_st splice{1000, 2000, 3000, 4000};   // columns 50, 100, 150, 200
    CMarkerData().SetSpliceMarker(&splice, 0);
    // Within 5 rows of the 20 dB row the click hits the analysis marker.
    const int32_t row = static_cast<int32_t>((wnd->m_view.topLevel - 20000) / wnd->m_view.levelPerPixel);
    // The trace is flat, so one row, about 180, serves for every analysis marker. A press 4 rows
    // off still hits.
    wnd->OnLButtonDown(100, row + 4);
    EXPECT_EQ(wnd->GetDragState(), CTraceWnd::kDragSplice + 1u);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"select 1"}));
    wnd->OnMouseMove(120, row + 4);
    wnd->OnLButtonUp();
    // Column 120 x 20,000 mm = 2,400,000 mm. The release drops the selection and makes marker 2
    // active again.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"select 1", "cursor 2400000", "clear", "active 2"}));

    // Off the trace's level the click lands on marker B's label instead.
    view.calls.clear();
    // Column 150 holds both splice marker 2 and marker B, so the row alone decides between them.
    wnd->OnLButtonDown(150, row - 30);
    EXPECT_EQ(wnd->GetDragState(), CTraceWnd::kDragMarkerA + 1u);
    wnd->OnLButtonUp();

    CDisplayData().SetAnalysisMode(ANALYSIS_REFLEX);
    ReflexMarker_st reflex{1000, 2000, 3000};
    CMarkerData().SetReflexMarker(&reflex, 0);
    view.calls.clear();
    wnd->OnLButtonDown(150, row - 4);
    EXPECT_EQ(wnd->GetDragState(), CTraceWnd::kDragReflex + 2u);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"select 2"}));
    wnd->OnLButtonUp();
}

TEST_F(TraceWndRenderTest, ZoomBoxBecomesAUserWindowOnlyWhenDraggedDownRight)
{
    wnd->OnLButtonDown(200, 150);
    // A box with its end above and left of its start counts as empty, and the release then sends
    // no request.
    wnd->OnMouseMove(100, 50);   // up and left: an empty box
    EXPECT_TRUE(wnd->GetZoomBox().IsEmpty());
    wnd->OnLButtonUp();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(wnd->GetDragState(), CTraceWnd::kIdle);

    wnd->OnLButtonDown(100, 50);
    wnd->OnMouseMove(180, 120);
    wnd->OnMouseMove(200, 150);
    const CTraceWnd::Box box = wnd->GetZoomBox();
    EXPECT_EQ(box.right, 200);
    EXPECT_EQ(box.bottom, 150);
    wnd->grab();   // the outline is drawn on the screen, not into the images
    EXPECT_EQ(wnd->GetOverlay().GetPixel(150, 50), wnd->GetTraceImage().GetPixel(150, 50));
    wnd->OnLButtonUp();
    ASSERT_EQ(view.calls, (std::vector<std::string>{"zoom"}));
    EXPECT_TRUE(wnd->GetZoomBox().IsEmpty());
    const float lpp = wnd->m_view.levelPerPixel;
    const Zooming_st z = view.zoom;
    const int32_t centre = z.centre;
    const uint16_t h = z.horizontalStep, v = z.verticalStep, level = z.verticalLevel;
    // The box covers columns 100 to 200 and rows 50 to 150. Its middle column 150 gives 3,000,000
    // mm, and its middle row 100 gives the level 100 rows below the top.
    EXPECT_EQ(centre, 150 * kMmPerPixel);
    EXPECT_EQ(h, 8);   // 2 km: 200 m per division
    EXPECT_EQ(level, static_cast<uint16_t>(wnd->m_view.topLevel - static_cast<int32_t>(200 * lpp / 2)));
    EXPECT_EQ(v, 2);   // 16.7 dB tall: 2 dB per division
}

TEST_F(TraceWndRenderTest, ZoomBoxRepaintsOnlyItsMovingEdges)
{
    const CTraceWnd::Box before{10, 10, 100, 100}, after{10, 10, 120, 110};
    // The region holds the old and new edges and the band between them, such as (115, 105), but
    // not the interior, so a drag does not repaint the whole box.
    const QRegion dirty = CTraceWnd::ZoomBoxDirtyRegion(before, after);
    EXPECT_TRUE(dirty.contains(QPoint(99, 50)));
    EXPECT_TRUE(dirty.contains(QPoint(115, 105)));
    EXPECT_TRUE(dirty.contains(QPoint(10, 50)));
    EXPECT_FALSE(dirty.contains(QPoint(50, 50)));
    EXPECT_FALSE(dirty.contains(QPoint(130, 50)));
    EXPECT_TRUE(CTraceWnd::ZoomBoxDirtyRegion(before, CTraceWnd::Box{10, 10, 5, 5}).contains(QPoint(50, 50)))
        << "a box turning empty repaints the old one";
}

TEST_F(TraceWndRenderTest, ScrollBarsPanAndLevelWithinTheRange)
{
    // Half the span is 1 km, so the centre is held between 1,000,000 and 9,000,000 mm. A line is
    // one column, 2,000,000 / 500 = 4000 mm, and a page is the whole span. The thumb counts in
    // thousandths of the range: 300 gives 3,000,000 mm, while 0 and 1000 are pulled in to the
    // limits.
    Prepare(5000000, 25000, 8, 1);   // 2 km wide from 4 km; 50 dB tall
    ASSERT_EQ(wnd->m_view.span, 2000000);
    const struct {
        int32_t code, position;
        const char* call;
    } kH[] = {
        {CTraceWnd::kTop, 0, "centre 1000000"},   // the window begins at the range start
        {CTraceWnd::kBottom, 0, "centre 9000000"},
        {CTraceWnd::kLineDown, 0, "centre 5004000"},
        {CTraceWnd::kLineUp, 0, "centre 4996000"},
        {CTraceWnd::kPageUp, 0, "centre 3000000"},
        {CTraceWnd::kThumbTrack, 300, "centre 3000000"},
        {CTraceWnd::kThumbPosition, 0, "centre 1000000"},
        {CTraceWnd::kThumbPosition, 1000, "centre 9000000"},
    };
    for (const auto& c : kH) {
        view.calls.clear();
        wnd->OnHScroll(c.code, c.position);
        EXPECT_EQ(view.calls, (std::vector<std::string>{c.call})) << c.code << " " << c.position;
    }
    view.calls.clear();
    wnd->OnHScroll(8, 0);   // end of scroll: ignored
    EXPECT_TRUE(view.calls.empty());
    // Zoom around B with B active: the pan moves the marker.
    SetModes(DISPLAY_TRACE, XSCALE_AROUND_B);
    // A marker's zoom window is centred on its marker, so panning goes out as a cursor move and
    // not as a new centre.
    CMarkerData().SetActiveMarker(MRKR_B);
    wnd->OnHScroll(CTraceWnd::kTop, 0);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"cursor 1000000"}));

    // The centre lies below half the span above the bottom (25 dB).
    const int32_t centre = wnd->m_view.topLevel - 25000;
    const struct {
        int32_t code, position;
        int32_t level;
    } kV[] = {
        {CTraceWnd::kPageUp, 0, 40535},   // stops at 65535 minus half the span
        {CTraceWnd::kTop, 0, 40535},
        {CTraceWnd::kBottom, 0, 25000},
        {CTraceWnd::kPageDown, 0, 25000},   // not above half a span: half a span
        {CTraceWnd::kLineUp, 0, centre + 166},
        {CTraceWnd::kLineDown, 0, 25000},
        {CTraceWnd::kThumbTrack, 0, 40535},
        {CTraceWnd::kThumbTrack, 100, 40535 - 100 * 100 * 15535 / 65535},
    };
    // Half of the 50 dB span is 25,000, which limits the centre to 25,000 and 65,535 - 25,000 =
    // 40,535. A line is 50,000 / 300, cut to 166. For thumb position 100 the whole-number
    // arithmetic takes off 2370, leaving 38,165.
    for (const auto& c : kV) {
        view.calls.clear();
        wnd->OnVScroll(c.code, c.position);
        EXPECT_EQ(view.calls, (std::vector<std::string>{"level " + std::to_string(c.level)})) << c.code;
    }
}

TEST(TraceWndLinks, WithoutAPaneTheMouseRefusesAndTheLayoutsSetThePlot)
{
    FrameShell shell;
    QWidget pane;
    pane.resize(400, 250);
    // Declared after its parent widget, the window is destroyed first and leaves the parent's
    // child list; otherwise the parent would try to delete an object on the stack.
    CTraceWnd wnd(400, 250, &pane);
    EXPECT_EQ(PlotWidth(), 400);
    // 250 rows less the 13 of the text strip leave 237. The small layout gives those rows back to
    // the plot.
    EXPECT_EQ(PlotHeight(), 237) << "the text strip stays free";
    EXPECT_TRUE(wnd.IsFullLayout());
    wnd.SetSmallLayout();
    EXPECT_EQ(PlotHeight(), 250);
    EXPECT_FALSE(wnd.IsFullLayout());
    wnd.SetFullLayout();
    EXPECT_EQ(PlotHeight(), 237);
    EXPECT_EQ(wnd.GetHorizontalDivisions(), 10);
    // No labels: every click starts a zoom box; no pane: the release only beeps.
    wnd.OnLButtonDown(10, 10);
    EXPECT_EQ(wnd.GetDragState(), CTraceWnd::kDragZoomBox);
    wnd.OnMouseMove(50, 50);
    wnd.OnLButtonUp();
    EXPECT_EQ(wnd.GetDragState(), CTraceWnd::kIdle);
    // With no pane to receive the zoom request, the finished box ends in one beep and the drag
    // state still returns to idle. The scroll below beeps for the same reason.
    EXPECT_EQ(shell.beeps, 1);
    wnd.OnVScroll(CTraceWnd::kTop, 0);
    EXPECT_EQ(shell.beeps, 2);
    EXPECT_EQ(wnd.GetDistanceLabelLevel(0), 0);
}

}  // namespace
