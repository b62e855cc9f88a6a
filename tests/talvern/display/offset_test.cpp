// The horizontal offset, the level adjustment and the second trace's shift,
// in the frame of the real panes: the offset from the active marker, its
// line on the trace window and the overview, its clearing when it leaves the
// trace, the events-before-offset setting, the cumulative loss there; the
// level knob with its soft keys; the two-way start's shift.
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "talvern/display/offsethandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/panes_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using panestest::PanesFrame;
using traceviewtest::PlaceLinkTrace;

constexpr uint16_t kSamples = 16000;   // 1 m apart
constexpr uint32_t kBlue = 3;          // palette index

class OffsetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        traceviewtest::EmptySlots();
        PlaceLinkTrace(0, kSamples);
        CEventTable().RemoveOldEventTable();
        CDisplayData display;
        display.SetDisplayMode(DISPLAY_TRACE);
        display.SetxScaleMode(XSCALE_FULL);
        display.SetAnalysisMode(ANALYSIS_NONE);
        display.SetAuxiliaryWindows(1);
        display.SetAllEventsFlag(0);
        frame = std::make_unique<PanesFrame>();
        frame->links->SetPositions(2000000, 8000000, 0, 0);
        frame->links->SetLossPosition(5000000);
        view().SelectZoomWindow(0);
        view().ZoomFullTrace();
        view().SetActiveMarker(CTraceViewDia::kMarkerA);
        frame->Settle();
        frame->beeps = 0;
    }
    void TearDown() override
    {
        frame.reset();
        FreePhrases();
    }

    CTraceViewDia& view() { return *frame->view; }
    CTraceWnd& wnd() { return frame->view->GetTraceWnd(); }
    CHorizontalOffset& offset() { return *frame->offset; }
    int32_t Column(int32_t mm) { return static_cast<int32_t>((mm - wnd().m_view.start) / wnd().m_view.mmPerPixel); }

    // Events at the positions (mm), the merged table made anew.
    void PlaceEvents(std::initializer_list<std::pair<int32_t, int32_t>> positionsAndLosses)
    {
        EventDesc_st e[8]{};
        uint16_t n = 0;
        for (const auto& [mm, loss] : positionsAndLosses) {
            e[n].position = mm;
            e[n].index = static_cast<uint16_t>(mm / 1000);
            e[n].cumulativeLoss = loss;
            e[n].type = EVENT_LOSS;
            ++n;
        }
        CEventTable().CopyEventsToSharedMem(e, n);
        frame->RenewLandmarkEventTable();
    }

    std::unique_ptr<PanesFrame> frame;
};

TEST_F(OffsetTest, TheActiveMarkerGivesTheOffsetAndAAStandsForAB)
{
    struct Case {
        uint16_t marker;
        uint16_t sharedIndexOf;   // 0 A, 1 B, 2 C
    };
    for (const Case c : {Case{CTraceViewDia::kMarkerA, 0}, Case{CTraceViewDia::kMarkerB, 1},
                         Case{CTraceViewDia::kMarkerC, 2}, Case{CTraceViewDia::kMarkerAB, 0}}) {
        SCOPED_TRACE(c.marker);
        view().SetActiveMarker(c.marker);
        frame->resets[CHorizontalOffset::kWaitTraceData] = 0;
        offset().SetOffset(CHorizontalOffset::kActiveMarker);
        const int32_t expected = view().GetLengthInfo().GetPositionFromIndex(CMarkerData().GetPosMarker(c.sharedIndexOf));
        EXPECT_EQ(offset().GetOffset(), expected);
        EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), expected);
        // Its own change does not come back as a trace-data event.
        EXPECT_EQ(frame->resets[CHorizontalOffset::kWaitTraceData], 1);
        EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdSetOffset], 1);
        EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdClearOffset], 0);
    }
    // No active marker: nothing happens; no trace: error 46.
    const int32_t kept = offset().GetOffset();
    CMarkerData().SetActiveMarker(MRKR_NONE);
    offset().SetOffset(CHorizontalOffset::kActiveMarker);
    EXPECT_EQ(offset().GetOffset(), kept);
    CMarkerData().SetActiveMarker(MRKR_A);
    CDataObject().SetErrorNumber(0);
    CTraceHandle().SetNumPoints(0, 0);
    offset().SetOffset(CHorizontalOffset::kActiveMarker);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 46);
    EXPECT_EQ(offset().GetOffset(), kept);

    offset().ClearOffset();
    EXPECT_EQ(offset().GetOffset(), 0);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), 0);
    EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdSetOffset], 0);
    EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdClearOffset], 1);
}

TEST_F(OffsetTest, TheLineIsBlueAndThreePixelsWideOnTheTraceAndTheOverview)
{
    // Away from the markers' tags and texts.
    offset().SetOffset(12000000);
    frame->Settle();
    wnd().ComposeOverlay();
    const CDib4Bitmap& overlay = wnd().GetOverlay();
    const int32_t x = Column(12000000);
    // Dashes of 18 pixels from the top, 6 apart.
    for (int32_t y : {0, 10, 17, 24, 41, 48}) {
        for (int32_t dx = -1; dx <= 1; ++dx)
            EXPECT_EQ(overlay.GetPixel(x + dx, y), kBlue) << "column " << x + dx << " row " << y;
        EXPECT_NE(overlay.GetPixel(x - 2, y), kBlue) << y;
        EXPECT_NE(overlay.GetPixel(x + 2, y), kBlue) << y;
    }
    for (int32_t y : {18, 23})
        EXPECT_NE(overlay.GetPixel(x, y), kBlue) << "gap at row " << y;
    // What the window shows.
    const QImage shown = wnd().grab().toImage();
    EXPECT_EQ(shown.pixel(x, 5), qRgb(0, 0, 255));

    // The overview: dotted, at the sample's column of the miniature.
    const QImage mini = frame->overview->ComposeImage();
    const int32_t samplesPerColumn = kSamples / COverviewDia::kClientWidth + 1;
    const int32_t ox = 12000 / samplesPerColumn;
    for (int32_t y : {0, 2, 6, 8}) {
        for (int32_t dx = -1; dx <= 1; ++dx)
            EXPECT_EQ(mini.pixel(ox + dx, y), qRgb(0, 0, 255)) << "column " << ox + dx << " row " << y;
        EXPECT_NE(mini.pixel(ox + 2, y), qRgb(0, 0, 255));
    }
    EXPECT_NE(mini.pixel(ox, 3), qRgb(0, 0, 255));
    // Down to 15 rows above the bottom.
    EXPECT_NE(mini.pixel(ox, COverviewDia::kClientHeight - 14), qRgb(0, 0, 255));

    // The event table's small view draws it dotted; cleared, no line.
    offset().ClearOffset();
    wnd().ComposeOverlay();
    EXPECT_NE(wnd().GetOverlay().GetPixel(x, 5), kBlue);
}

TEST_F(OffsetTest, AnOffsetBeyondANewShorterTraceIsClearedAtTheNextPaint)
{
    offset().SetOffset(12000000);
    ASSERT_EQ(frame->checks[CHorizontalOffset::kCmdSetOffset], 1);
    // A 10 km trace is loaded into the slot.
    PlaceLinkTrace(0, 10000);
    EXPECT_EQ(offset().GetOffset(), 12000000);
    wnd().Render();
    wnd().ComposeOverlay();
    EXPECT_EQ(offset().GetOffset(), 0);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), 0);
    EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdSetOffset], 0);
    EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdClearOffset], 1);
    // On the range: kept.
    offset().SetOffset(10000000);
    EXPECT_TRUE(offset().Validate());
    EXPECT_EQ(offset().GetOffset(), 10000000);
    // The trace's own offset comes back with Reload and Reapply.
    CTraceHandle().SetHorizontalOffset(3000000, 0);
    offset().Reload();
    EXPECT_EQ(offset().GetOffset(), 3000000);
    CTraceHandle().SetHorizontalOffset(4000000, 0);
    offset().Reapply();
    EXPECT_EQ(offset().GetOffset(), 4000000);
}

TEST_F(OffsetTest, EventsBeforeTheOffsetStayInTheTableWhileTheFlagIsSet)
{
    PlaceEvents({{2000000, 500}, {8000000, 2500}});
    CLandmarkEventTable* table = frame->GetLandmarkEventTable();
    ASSERT_EQ(table->GetNumberOfObjects(OUT_NONE), 2);
    // Without the flag an offset leaves out what lies before it.
    offset().SetEventsBeforeOffset(0);
    offset().SetOffset(5000000);
    EXPECT_EQ(table->GetNumberOfObjects(OUT_NONE), 1);
    offset().ClearOffset();
    EXPECT_EQ(table->GetNumberOfObjects(OUT_NONE), 2);

    offset().SetEventsBeforeOffset(1);
    EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdEventsBeforeOffset], 1);
    EXPECT_EQ(CDisplayData().GetAllEventsFlag(), 1);
    EXPECT_EQ(frame->m_DevIniData.GetEventsBeforeOffset(), 1);

    // Setting an offset with the flag set does not rebuild the table.
    offset().SetOffset(5000000);
    EXPECT_EQ(table->GetNumberOfObjects(OUT_NONE), 2);
    // Clearing the flag rebuilds it relative to the offset.
    EXPECT_EQ(offset().ToggleEventsBeforeOffset(), 0);
    EXPECT_EQ(table->GetNumberOfObjects(OUT_NONE), 1);
    EXPECT_EQ(frame->checks[CHorizontalOffset::kCmdEventsBeforeOffset], 0);
    EXPECT_EQ(frame->m_DevIniData.GetEventsBeforeOffset(), 0);
    // And a new offset rebuilds it.
    offset().SetOffset(1000000);
    EXPECT_EQ(table->GetNumberOfObjects(OUT_NONE), 2);

    // In the event-table view an averaging trace's table is filled again.
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    CHwData().SetMeasurementMode(static_cast<meas_mode>(20), 0);
    const int fills = frame->eventTableFills;
    offset().SetOffset(3000000);
    EXPECT_EQ(frame->eventTableFills, fills + 1);
    offset().SetEventsBeforeOffset(1);
    EXPECT_EQ(frame->eventTableFills, fills + 2);
    CDisplayData().SetDisplayMode(DISPLAY_TRACE);
}

TEST_F(OffsetTest, TheCumulativeLossAtTheOffsetTakesTheNearestEventAPlainOneOnATie)
{
    PlaceEvents({{4950000, 1000}, {5050000, 3000}});
    // The second event carries a comment: an object of the third kind.
    EventDesc_st second = CEventTable().GetFirstEvent(0)[1];
    ASSERT_EQ(frame->GetLandmarkEventTable()->AddEventComment(&second, "splice box"), 0);
    frame->RenewLandmarkEventTable();
    struct Case {
        int32_t at;
        int32_t loss;
    };
    for (const Case c : {Case{5000000, 1000}, Case{5040000, 3000}, Case{4960000, 1000}}) {
        SCOPED_TRACE(c.at);
        offset().SetOffset(c.at);
        EXPECT_EQ(offset().GetCumLossAtOffset(1), c.loss);
        EXPECT_EQ(offset().GetCumLossAtOffset(0), c.loss);   // kept
    }
}

TEST_F(OffsetTest, TheLevelKnobAccumulatesAndItsPushMovesTheOverviewFrame)
{
    auto* knob = new COffsetRPGHandler(view());
    frame->m_DialogStack.Push(nullptr, new COffsSKeyHandler(knob, view()), nullptr, knob);
    CTracePlot& plot = wnd().m_plots[0];
    const int16_t start = plot.GetVerticalOffset();
    const uint16_t step = knob->GetVerticalStep();
    ASSERT_GT(step, 0);
    frame->TurnKnob(1);
    frame->TurnKnob(2);    // the main loop squares the count: 4
    frame->TurnKnob(-1);
    EXPECT_EQ(knob->GetAccumulatedSteps(), 4);
    EXPECT_EQ(plot.GetVerticalOffset(), start + 4 * step);
    // Every knob message was acknowledged by the repaint it waited for.
    EXPECT_EQ(frame->m_KnobMoveAwaitsRepaint, 0);

    frame->knob.Push();   // the root's: not ours
    ASSERT_EQ(frame->m_pCurrentRPGHandler, knob);
    knob->Push();
    EXPECT_NE(frame->m_pCurrentRPGHandler, knob);
    EXPECT_EQ(frame->overview->GetVerticalOffsetRows(),
              static_cast<int16_t>((start + 4 * step) / frame->overview->GetLevelPerRow()));
    EXPECT_EQ(plot.GetVerticalOffset(), start + 4 * step);
}

TEST_F(OffsetTest, TheLevelStopsAtTheEndsOfItsSixteenBitsAndCancelRestoresIt)
{
    auto* knob = new COffsetRPGHandler(view());
    auto* keys = new COffsSKeyHandler(knob, view());
    frame->m_DialogStack.Push(nullptr, keys, nullptr, knob);
    CTracePlot& plot = wnd().m_plots[0];
    const int16_t start = plot.GetVerticalOffset();
    for (int k = 0; k < 40; ++k)
        knob->Turn(100);
    EXPECT_EQ(plot.GetVerticalOffset(), 32767);
    knob->Turn(-1);
    EXPECT_EQ(plot.GetVerticalOffset(), 32767);   // still above the top of 16 bits
    for (int k = 0; k < 80; ++k)
        knob->Turn(-100);
    EXPECT_EQ(plot.GetVerticalOffset(), -32768);
    // Cancel turns back by the sum: the level it began with.
    keys->OnSoftKey5();
    EXPECT_EQ(plot.GetVerticalOffset(), start);
    EXPECT_NE(frame->m_pCurrentRPGHandler, knob);
}

TEST_F(OffsetTest, TheAutomaticLevelKeyPutsEveryPlotBack)
{
    CDisplayData().SetAutoOffset(0);
    view().SetAutoOffset(0);
    auto* knob = new COffsetRPGHandler(view());
    auto* keys = new COffsSKeyHandler(knob, view());
    frame->m_DialogStack.Push(nullptr, keys, nullptr, knob);
    EXPECT_EQ(keys->GetLabelPage(), 13u);
    knob->Turn(5);
    wnd().m_plots[2].SetVerticalOffset(1234);
    keys->OnSoftKey4();
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(wnd().m_plots[slot].GetVerticalOffset(), -1000 * slot) << slot;
    EXPECT_EQ(CDisplayData().GetAutoOffset(), 1);
    EXPECT_EQ(frame->overview->GetVerticalOffsetRows(), 0);
    EXPECT_EQ(frame->m_pCurrentRPGHandler, &frame->knob);
}

TEST_F(OffsetTest, TheTwoWayStartShiftsTheMirroredTraceByItsEndAndHalfAPulse)
{
    struct Case {
        int64_t stop, end, half;
        float mmPerPixel;
        uint32_t pixels;
    };
    const Case cases[] = {
        {16000000, 15000000, 5000, 1000.0f, 1005},
        {16000000, 15000000, 5000, 1000.9f, 1005},   // whole millimetres per pixel
        // Finer than a millimetre per pixel: one millimetre counts.
        {20000, 10000, 0, 0.5f, 10000},
        {20000, 10000, 0, 0.0f, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mmPerPixel);
        EXPECT_EQ(CHOffsetRPGHandler::InitialShiftPixels(c.stop, c.end, c.half, c.mmPerPixel), c.pixels);
    }

    // Slot 1 as the mirrored other trace, its fibre end at 15 km.
    PlaceLinkTrace(1, kSamples);
    CDataObject().SetCurrentTrace(0);
    EventDesc_st end{};
    end.position = 15000000;
    end.index = 15000;
    end.type = EVENT_FIBER_END;
    CEventTable().CopyEventsToSharedMem(&end, 1, nullptr, 1);
    wnd().m_offsetTrace = 1;
    wnd().m_plots[1].SetMirrored(1);
    wnd().m_offsetLowerLimit = -40000000;
    wnd().m_offsetUpperLimit = 40000000;
    wnd().m_plots[1].SetHorizontalOffset(0);
    const float perPixel = wnd().m_view.mmPerPixel;
    CHOffsetRPGHandler knob(view());
    // 1000 ns at the group index 1.4711: 10,189 mm, half the pulse.
    const int64_t half = int64_t{1000} * 299792458 / 20 / 147110;
    const uint32_t n = CHOffsetRPGHandler::InitialShiftPixels(16000000, 15000000, half, perPixel);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(wnd().m_plots[1].GetHorizontalOffset(), static_cast<int32_t>(std::trunc(n * static_cast<double>(perPixel))));
    EXPECT_EQ(knob.GetShiftMode(), 1u);

    // Mode 0: the knob moves the marker; the shift stays.
    const int32_t shift = wnd().m_plots[1].GetHorizontalOffset();
    *knob.GetShiftModeAddress() = 0;
    const uint16_t a = CMarkerData().GetPosMarker(0);
    knob.Turn(2);
    EXPECT_NE(CMarkerData().GetPosMarker(0), a);
    EXPECT_EQ(wnd().m_plots[1].GetHorizontalOffset(), shift);
    *knob.GetShiftModeAddress() = 1;
    knob.Turn(1);
    EXPECT_EQ(wnd().m_plots[1].GetHorizontalOffset(), shift - static_cast<int32_t>(std::trunc(perPixel)));
    // A plot that is not mirrored gets no initial shift.
    wnd().m_plots[1].SetMirrored(0);
    wnd().m_plots[1].SetHorizontalOffset(0);
    CHOffsetRPGHandler plain(view());
    EXPECT_EQ(wnd().m_plots[1].GetHorizontalOffset(), 0);
    wnd().m_offsetTrace = CTraceWnd::kNoOffsetTrace;
}

TEST_F(OffsetTest, TheChartQuestionClearsTheOffsetThroughTheFrame)
{
    offset().SetOffset(7000000);
    frame->ClearHorizontalOffset();
    EXPECT_EQ(offset().GetOffset(), 0);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), 0);
}

// --- the lower panes -------------------------------------------------------------

TEST_F(OffsetTest, LowerPanesAtTheirPlacesWithOnlyTheAveragingTimeHighlighted)
{
    CMeasParameters params;
    params.SetAveragingTime(180);
    CHwData().SetAverageCnt(75, -1);
    frame->bar->UpdateAll(0);
    frame->loss->UpdateLossReadOut(5000000, 3250, -250, 4512);
    frame->bar->SelectField(3);
    frame->bar->SelectField(5);
    frame->Settle();

    const QImage screen = frame->main->grab().toImage();
    const QImage lower = screen.copy(0, 346, 640, 134);
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        lower.save((std::filesystem::path(dir) / "lower_panes.png").c_str());

    // Black and white only inside the averaging label; no other label of the
    // bar is inverted.
    auto count = [&](const QRect& r, QRgb colour) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += screen.pixel(x, y) == colour ? 1 : 0;
        return n;
    };
    auto onScreen = [&](int field) {
        return frame->bar->Field(field)->geometry().translated(frame->bar->geometry().topLeft());
    };
    const QRect averaging = onScreen(5);
    EXPECT_GT(count(averaging, qRgb(0, 0, 0)), averaging.width() * averaging.height() / 2);
    EXPECT_GT(count(averaging, qRgb(255, 255, 255)), 10);
    for (int f : {1, 2, 3, 4, 6}) {
        const QRect r = onScreen(f);
        EXPECT_LT(count(r, qRgb(0, 0, 0)), r.width() * r.height() / 4) << f;
    }
    // The panes lie side by side under the traces.
    EXPECT_EQ(frame->overview->geometry().right() + 1, frame->ab->geometry().left());
    EXPECT_EQ(frame->ab->geometry().right() + 1, frame->bar->geometry().left());
    EXPECT_EQ(frame->ab->geometry().bottom() + 1, frame->loss->geometry().top());
    EXPECT_EQ(frame->bar->Field(5)->GetWindowText(), QStringLiteral(" 1:15  /   3:00"));
}

}  // namespace
