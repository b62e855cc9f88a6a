// The trace pane in a small frame of the real classes, on a trace of the
// simulated fibre link: the knob, the marker keys, the zoom windows, the
// analysis markers, the mouse, and the wait handles of its own changes.
#include "tests/talvern/display/traceview_frame.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/devicesettings.h"
#include "platform/os/macro_stream.h"
#include "platform/os/process.h"
#include "talvern/display/submarkers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using traceviewtest::PlaceLinkTrace;
using traceviewtest::TestFrame;

constexpr uint16_t kSamples = 16000;   // 1 m apart: 0..15,999 m, stop 16 km
constexpr int32_t kA = 2000000, kB = 8000000, kC = 5000000;   // mm
constexpr uint16_t kA_ = 0, kB_ = 1, kC_ = 2, kAB = 3;

using Four = std::array<int, 4>;

uint16_t H(const Zooming_st& z) { return z.horizontalStep; }
uint16_t V(const Zooming_st& z) { return z.verticalStep; }
int32_t Centre(const Zooming_st& z) { return z.centre; }

class TraceViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        traceviewtest::EmptySlots();
        PlaceLinkTrace(0, kSamples);
        CDisplayData display;
        display.SetDisplayMode(DISPLAY_TRACE);
        display.SetxScaleMode(XSCALE_FULL);
        display.SetAnalysisMode(ANALYSIS_NONE);
        display.SetAuxiliaryWindows(1);
        OpenFrame();
    }
    void TearDown() override
    {
        frame.reset();
        FreePhrases();
    }

    // A new frame showing the whole trace with A, B, C where the read-outs
    // put them and A active.
    void OpenFrame()
    {
        frame.reset();
        frame = std::make_unique<TestFrame>();
        frame->readOuts.SetPositions(kA, kB, 0, 0);
        frame->readOuts.SetLossPosition(kC);
        view().SelectZoomWindow(0);
        view().ZoomFullTrace();
        view().SetActiveMarker(kA_);
        frame->Settle();
        frame->beeps = 0;
    }

    CTraceViewDia& view() { return *frame->view; }
    CTraceWnd& wnd() { return frame->view->GetTraceWnd(); }
    static uint16_t Shared(uint16_t marker) { return CMarkerData().GetPosMarker(marker); }
    static int32_t Mm(uint16_t index) { return static_cast<int32_t>(index) * 1000; }
    static Four SharedSplice()
    {
        SpliceMarker_st s{};
        CMarkerData().GetSpliceMarker(&s, 0);
        return {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd};
    }

    std::unique_ptr<TestFrame> frame;
};

// --- knob ------------------------------------------------------------------

TEST_F(TraceViewTest, AKnobTurnMovesTheActiveMarkerByTheCountTimesTheSamplesPerPixel)
{
    // 16 km over 554 columns: 28,880 mm a column, 28 samples of 1 m.
    ASSERT_EQ(wnd().GetSamplesPerPixel(), 28);
    const uint16_t perColumn = frame->overview->GetSamplesPerColumn();
    struct Case { uint16_t marker; int detents; int moved; };
    const Case cases[] = {
        {kA_, 1, 28}, {kA_, 2, 4 * 28},   // the main loop squares the count
        {kB_, -1, -28}, {kC_, 3, 9 * 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "marker " << c.marker << " by " << c.detents);
        view().SetActiveMarker(c.marker);
        const uint16_t before = Shared(c.marker);
        frame->TurnKnob(c.detents);
        const uint16_t after = Shared(c.marker);
        EXPECT_EQ(after, before + c.moved);
        EXPECT_EQ(frame->labels.MarkerLabel(c.marker).GetPosition(), Mm(after));
        EXPECT_EQ(frame->overview->GetMarkerColumn(c.marker), after / perColumn);
        const int32_t kept = c.marker == kA_   ? frame->readOuts.GetPositionA()
                             : c.marker == kB_ ? frame->readOuts.GetPositionB()
                                               : frame->readOuts.GetLossPosition();
        EXPECT_EQ(kept, Mm(after));
    }
    // A-B moves both and keeps their distance.
    view().SetActiveMarker(kAB);
    const uint16_t a = Shared(kA_), b = Shared(kB_);
    frame->TurnKnob(-1);
    EXPECT_EQ(Shared(kA_), a - 28);
    EXPECT_EQ(Shared(kB_), b - 28);
    EXPECT_EQ(frame->readOuts.GetPositionB() - frame->readOuts.GetPositionA(), Mm(b) - Mm(a));
    EXPECT_EQ(frame->readOuts.levelA, CTraceHandle().GetTracePoint(static_cast<int16_t>(a - 28), 0));

    // Every knob message was acknowledged once, by the repaint.
    const torvik::DriverState s = torvik::GetState();
    EXPECT_EQ(s.acknowledged, s.posted);
    EXPECT_EQ(s.unmatched, 0u);
    EXPECT_EQ(s.outstanding, 0u);
    EXPECT_EQ(frame->m_KnobMoveAwaitsRepaint, 0);
}

TEST_F(TraceViewTest, AKnobMoveOfAHiddenWindowIsAcknowledgedAtOnce)
{
    view().hide();
    const uint16_t before = Shared(kA_);
    torvik::Turn(1);
    QCoreApplication::sendPostedEvents(frame->main.get());   // the message, and no paint
    EXPECT_EQ(Shared(kA_), before + 28);
    EXPECT_EQ(torvik::GetState().acknowledged, 1u);
    EXPECT_EQ(frame->m_KnobMoveAwaitsRepaint, 0);
    EXPECT_EQ(frame->knob.IsPending(), 0);
    frame->Settle();
    EXPECT_EQ(torvik::GetState().acknowledged, 1u);
    EXPECT_EQ(torvik::GetState().unmatched, 0u);
}

TEST_F(TraceViewTest, AMarkerZoomFollowsTheKnobAndEachMarkerKeepsItsZoom)
{
    // Zoomed around C, the window moves with C.
    view().SetActiveMarker(kC_);
    view().ZoomAroundMarker(1, 0);
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_AROUND_C);
    EXPECT_EQ(frame->m_MarkerZoomFlag, 1);
    const uint16_t perPixel = wnd().GetSamplesPerPixel();
    frame->TurnKnob(1);
    const int32_t c = Mm(Shared(kC_));
    EXPECT_EQ(c, kC + perPixel * 1000);
    EXPECT_EQ(wnd().m_view.start + wnd().m_view.span / 2, c);

    // Each marker zooms with its own window, which a new pane finds again.
    view().HorizontalZoomIn();
    const Zooming_st zoomC = view().GetZoom();
    view().SetActiveMarker(kB_);
    view().ZoomAroundMarker(1, 0);
    const Zooming_st zoomB = view().GetZoom();
    ASSERT_NE(H(zoomB), H(zoomC));
    OpenFrame();
    view().SelectZoomWindow(3);
    EXPECT_EQ(H(view().GetZoom()), H(zoomC));
    EXPECT_EQ(V(view().GetZoom()), V(zoomC));
    EXPECT_EQ(Centre(view().GetZoom()), Centre(zoomC));
    // The Around Marker key keeps the step the marker had.
    view().SetActiveMarker(kB_);
    view().ZoomAroundMarker(0, 0);
    EXPECT_EQ(H(view().GetZoom()), H(zoomB));
    EXPECT_EQ(wnd().m_view.start + wnd().m_view.span / 2, kB);
}

// --- the edge list of the markers and zooms ---------------------------------

TEST_F(TraceViewTest, APairAtTheEndOfTheTraceStaysOnIt)
{
    // A at 10 km, B on the last sample.
    view().SetActiveMarker(kA_);
    view().SetCursorPosition(10000000);
    view().SetActiveMarker(kB_);
    view().SetCursorIndex(kSamples - 1);
    view().SetActiveMarker(kAB);
    ASSERT_EQ(view().GetABIndexDistance(), kSamples - 1 - 10000);

    // The knob to the right moves neither past the end.
    frame->TurnKnob(1);
    EXPECT_EQ(Shared(kA_), 10000);
    EXPECT_EQ(Shared(kB_), kSamples - 1);
    // An absolute move shortens the pair instead.
    view().SetCursorPosition(12000000);
    EXPECT_EQ(Shared(kA_), 12000);
    EXPECT_EQ(Shared(kB_), kSamples - 1);
    EXPECT_EQ(view().GetABDistance(), Mm(kSamples - 1) - 12000000);
    // Labels and shared positions agree, and the pair still moves as one.
    frame->TurnKnob(-1);
    for (uint16_t m : {kA_, kB_}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(frame->labels.MarkerLabel(m).GetPosition(), Mm(Shared(m)));
    }
    EXPECT_EQ(Shared(kB_) - Shared(kA_), kSamples - 1 - 12000);
}

TEST_F(TraceViewTest, ZoomAroundThePairSpansItAboutItsMiddle)
{
    frame->readOuts.SetPositions(4000000, 7000000, 0, 0);
    view().SelectZoomWindow(0);
    view().SetActiveMarker(kAB);
    view().ZoomAroundMarker(1, 0);
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_AROUND_AB);
    EXPECT_GE(wnd().m_view.span, 1.25 * 3000000);
    EXPECT_EQ(wnd().m_view.start + wnd().m_view.span / 2, 5500000);
    // An absolute move of the pair keeps the window about the pair's middle,
    // as the knob's move does: a window of 1.25 times the pair centred on A
    // would show A and lose B.
    view().SetCursorPosition(5000000);
    EXPECT_EQ(wnd().m_view.start + wnd().m_view.span / 2, 6500000);
    EXPECT_LT(wnd().m_view.start, 5000000);
    EXPECT_GT(wnd().m_view.start + wnd().m_view.span, 8000000);
    // There the horizontal zoom keys only beep.
    const Zooming_st before = view().GetZoom();
    view().HorizontalZoomIn();
    view().HorizontalZoomOut();
    EXPECT_EQ(frame->beeps, 2);
    EXPECT_EQ(H(view().GetZoom()), H(before));
    EXPECT_EQ(Centre(view().GetZoom()), Centre(before));
}

TEST_F(TraceViewTest, CaptionsUnderTheTraces)
{
    // The whole trace has no marker caption.
    view().SetMarkerCaption(kC_);
    EXPECT_EQ(view().GetMarkerCaption(), QString(25, ' '));
    view().SetActiveMarker(kC_);
    view().ZoomAroundMarker(1, 0);
    view().SetMarkerCaption(kC_);
    EXPECT_EQ(view().GetMarkerCaption(), QStringLiteral("Marker C"));
    view().SetMarkerCaption(kAB);
    EXPECT_EQ(view().GetMarkerCaption(), QStringLiteral("Markers A-B"));

    struct Case { uint16_t step; const char* text; };
    const Case cases[] = {{1, "5.0 dB/DIV"}, {3, "1.0 dB/DIV"}, {6, "0.1 dB/DIV"}, {7, "0.05 dB/DIV"}};
    for (const auto& c : cases) {
        view().ZoomToWindow(8, c.step, 6000000, 20000, 0);
        EXPECT_EQ(view().GetVerticalScaleText(), QString(c.text)) << c.step;
    }
    EXPECT_EQ(view().GetHorizontalScaleText(), QStringLiteral("200 m/DIV"));
}

TEST_F(TraceViewTest, NextMarkerCyclesAndOnlyCIsShownBesideTheTableAndInTheCharts)
{
    const uint16_t expected[] = {kB_, kC_, kAB, kA_, kB_};
    const char letters[] = {'B', 'C', 'A', 'A', 'B'};
    for (int k = 0; k < 5; ++k) {
        view().NextMarker();
        EXPECT_EQ(view().GetActiveMarker(), expected[k]);
        EXPECT_EQ(CMarkerData().GetActiveMarker(), expected[k] + 1);
        EXPECT_EQ(frame->m_ActiveMarkerCode, expected[k] + 1);
        EXPECT_EQ(frame->offsetLetter, letters[k]);
    }
    EXPECT_EQ(frame->beeps, 0);
    for (display_mode mode : {DISPLAY_EVENT_TABLE, DISPLAY_RETURN_LOSS_CHART, DISPLAY_REFLECTANCE_CHART}) {
        SCOPED_TRACE(int(mode));
        CDisplayData().SetDisplayMode(mode);
        view().NextMarker();
        EXPECT_EQ(view().GetActiveMarker(), kB_);
    }
    EXPECT_EQ(frame->beeps, 3);
    // The A-B pane's read-out belongs to A and B, the loss pane's to C.
    CDisplayData().SetDisplayMode(DISPLAY_TRACE);
    frame->readOuts.highlights.clear();
    view().SetActiveMarker(kC_);
    view().SetActiveMarker(kAB);
    view().SetActiveMarker(kA_);
    EXPECT_EQ(frame->readOuts.highlights, (std::vector<int32_t>{3, 1}));
}

// --- analysis markers --------------------------------------------------------

TEST_F(TraceViewTest, AnalysisMarkersArePlacedAroundCSelectedInTurnAndFollowC)
{
    CDisplayData().SetAnalysisMode(ANALYSIS_SPLICE);
    view().PlaceAnalysisMarkers(ANALYSIS_SPLICE, 0);
    // 1 us over 1 m samples: w = 105.
    EXPECT_EQ(SharedSplice(), (Four{4900, 4999, 5315, 5415}));
    EXPECT_EQ(view().GetActiveMarker(), kC_);
    EXPECT_EQ(CMarkerData().GetActiveMarker(), MRKR_C);
    EXPECT_EQ(view().HasSpliceMarkers(), 1u);
    EXPECT_EQ(frame->labels.DistanceLabel(2).GetPosition(), Mm(5315));

    // The knob push selects 0, 1, 2, 3 and then C again.
    for (int expected : {0, 1, 2, 3}) {
        frame->knob.Push();
        EXPECT_EQ(view().IsAnalysisMarkerSelected(), 1u);
        EXPECT_EQ(view().GetSelectedAnalysisMarker(), expected);
    }
    frame->knob.Push();
    EXPECT_EQ(view().IsAnalysisMarkerSelected(), 0u);

    // A selected marker moves alone, C stays.
    frame->knob.Push();
    frame->TurnKnob(1);
    EXPECT_EQ(SharedSplice(), (Four{4928, 4999, 5315, 5415}));
    EXPECT_EQ(Shared(kC_), 5000);
    EXPECT_EQ(frame->labels.DistanceLabel(0).GetPosition(), Mm(4928));
    // Marker 1 cannot pass C.
    frame->knob.Push();
    frame->TurnKnob(2);
    EXPECT_EQ(SharedSplice(), (Four{4928, 5000, 5315, 5415}));

    // With C the whole set moves; a macro being recorded holds the
    // marker's move only.
    frame->knob.Push();
    frame->knob.Push();
    frame->knob.Push();
    ASSERT_EQ(view().IsAnalysisMarkerSelected(), 0u);
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(os::CurrentProcessId()));
    std::optional<os::MacroStream> macro = os::MacroStream::Open("REC.MAC", os::MacroStream::Mode::Create);
    ASSERT_TRUE(macro.has_value());
    CDataObject().SetMacroFilePtr(&*macro);
    frame->TurnKnob(1);
    EXPECT_EQ(CDataObject().GetMacroFilePtr(), &*macro);
    CDataObject().SetMacroFilePtr(nullptr);
    macro->Flush();
    EXPECT_EQ(Shared(kC_), 5028);
    EXPECT_EQ(SharedSplice(), (Four{4956, 5028, 5343, 5443}));
    std::ifstream recorded("REC.MAC");
    const std::string lines((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    EXPECT_NE(lines.find("SetPosMarker"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("SetSpliceMarker"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("SetReflexMarker"), std::string::npos) << lines;

    // The reflectance set: 0, 1, 2, C.
    CDisplayData().SetAnalysisMode(ANALYSIS_REFLEX);
    view().PlaceAnalysisMarkers(ANALYSIS_REFLEX, 0);
    for (int k = 0; k < 3; ++k)
        frame->knob.Push();
    EXPECT_EQ(view().GetSelectedAnalysisMarker(), 2);
    frame->knob.Push();
    EXPECT_EQ(view().IsAnalysisMarkerSelected(), 0u);
}

TEST_F(TraceViewTest, ASetPlacedNearTheEndStaysOnTheTrace)
{
    frame->readOuts.SetLossPosition(Mm(kSamples - 2));
    view().SelectZoomWindow(0);
    CDisplayData().SetAnalysisMode(ANALYSIS_REFLEX);
    view().PlaceAnalysisMarkers(ANALYSIS_REFLEX, 0);
    ReflexMarker_st r{};
    CMarkerData().GetReflexMarker(&r, 0);
    EXPECT_EQ(r.peak, kSamples - 3);
    CDisplayData().SetAnalysisMode(ANALYSIS_SPLICE);
    view().PlaceAnalysisMarkers(ANALYSIS_SPLICE, 0);
    for (int m : SharedSplice())
        EXPECT_LT(m, kSamples - 2);
}

TEST_F(TraceViewTest, AnEventNearCBringsItsOwnWindows)
{
    EventDesc_st event{};
    event.position = 6000000;
    event.index = 6000;
    event.type = EVENT_REFLECTIVE;
    event.reflex = {5900, 5990, 6002};
    frame->nearest = event;
    CDisplayData().SetAnalysisMode(ANALYSIS_REFLEX);
    view().PlaceAnalysisMarkers(ANALYSIS_REFLEX, 0);
    EXPECT_EQ(Shared(kC_), 6000);
    EXPECT_EQ(frame->readOuts.GetLossPosition(), 6000000);
    ReflexMarker_st r{};
    CMarkerData().GetReflexMarker(&r, 0);
    EXPECT_EQ(r.start, 5900);
    EXPECT_EQ(r.end, 5990);
    EXPECT_EQ(r.peak, 6002);
    // Not while an event is placed by hand, and a splice set needs an event.
    frame->m_EventPromptOpen = 1;
    view().PlaceAnalysisMarkers(ANALYSIS_NONE, 0);
    view().PlaceAnalysisMarkers(ANALYSIS_SPLICE, 0);
    EXPECT_EQ(SharedSplice()[1], 5999);   // around C, not the event's own
}

// --- the mouse ---------------------------------------------------------------

TEST_F(TraceViewTest, APressNearBDragsIt)
{
    // B at 8 km: column 277 of the whole trace. 3 columns off grabs it and
    // keeps the whole trace.
    const int32_t x = static_cast<int32_t>(kB / wnd().m_view.mmPerPixel) + 3;
    QTest::mousePress(&wnd(), Qt::LeftButton, {}, QPoint(x, 60));
    EXPECT_EQ(wnd().GetDragState(), CTraceWnd::kDragMarkerA + 1u);
    EXPECT_EQ(view().GetActiveMarker(), kB_);
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_FULL);
    QTest::mouseMove(&wnd(), QPoint(300, 60));
    QTest::mouseRelease(&wnd(), Qt::LeftButton, {}, QPoint(300, 60));
    EXPECT_EQ(wnd().GetDragState(), CTraceWnd::kIdle);
    const uint16_t dragged = Shared(kB_);
    EXPECT_EQ(dragged, static_cast<uint16_t>(std::trunc(300 * wnd().m_view.mmPerPixel) / 1000 + 0.5));
    EXPECT_EQ(frame->labels.MarkerLabel(1).GetPosition(), Mm(dragged));

    // Zoomed around B, the drag leaves the marker's window for a user window.
    view().ZoomAroundMarker(1, 0);
    const int32_t bx = static_cast<int32_t>((Mm(dragged) - wnd().m_view.start) / wnd().m_view.mmPerPixel);
    QTest::mousePress(&wnd(), Qt::LeftButton, {}, QPoint(bx - 4, 60));
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_USER);
    QTest::mouseRelease(&wnd(), Qt::LeftButton, {}, QPoint(bx - 4, 60));
}

TEST_F(TraceViewTest, HiddenMarkersAreNotGrabbed)
{
    // Beside the event table only C is shown.
    view().SetActiveMarker(kC_);
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    wnd().SetMarkerCOnly(1);
    const int32_t ax = static_cast<int32_t>(kA / wnd().m_view.mmPerPixel);
    QTest::mousePress(&wnd(), Qt::LeftButton, {}, QPoint(ax, 60));
    EXPECT_EQ(view().GetActiveMarker(), kC_);
    EXPECT_EQ(wnd().GetDragState(), CTraceWnd::kDragZoomBox);
    QTest::mouseRelease(&wnd(), Qt::LeftButton, {}, QPoint(ax, 60));
    // C itself is.
    const int32_t cx = static_cast<int32_t>(kC / wnd().m_view.mmPerPixel);
    QTest::mousePress(&wnd(), Qt::LeftButton, {}, QPoint(cx + 1, 60));
    EXPECT_EQ(wnd().GetDragState(), CTraceWnd::kDragMarkerA + 2u);
    QTest::mouseRelease(&wnd(), Qt::LeftButton, {}, QPoint(cx + 1, 60));
}

TEST_F(TraceViewTest, AFrameDraggedInTheOverviewZoomsThePane)
{
    COverviewDia& overview = *frame->overview;
    QTest::mousePress(&overview, Qt::LeftButton, {}, QPoint(41, 21));
    QTest::mouseMove(&overview, QPoint(61, 61));
    QTest::mouseRelease(&overview, Qt::LeftButton, {}, QPoint(61, 61));
    // Client columns 40..60 of 90 samples (89,889 mm) each.
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_USER);
    const int32_t perColumn = overview.GetMmPerColumn();
    EXPECT_EQ(Centre(view().GetZoom()), 50 * perColumn);
    int32_t span = 20 * perColumn;
    EXPECT_EQ(H(view().GetZoom()), wnd().StepForSpan(span));
    EXPECT_EQ(wnd().m_view.start + wnd().m_view.span / 2, 50 * perColumn);
    EXPECT_EQ(frame->m_MarkerZoomFlag, 0);
}

// --- the pane's own changes ----------------------------------------------------

TEST_F(TraceViewTest, EachOwnChangeResetsItsWaitHandle)
{
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<int> handles;   // reset at least once
    };
    const Case cases[] = {
        {"active marker", [&] { view().SetActiveMarker(kB_); }, {17}},
        {"knob", [&] { frame->TurnKnob(1); }, {18}},
        {"absolute move", [&] { view().SetCursorPosition(3000000); }, {18}},
        {"zoom around the marker", [&] { view().ZoomAroundMarker(1, 0); }, {8, 9}},
        {"knob in the marker's zoom", [&] { frame->TurnKnob(1); }, {9, 18}},
        {"zoom step", [&] { view().HorizontalZoomIn(); }, {9}},
        {"vertical step", [&] { view().VerticalZoomIn(); }, {9}},
        {"user window", [&] { view().ZoomToWindow(9, 3, 6000000, 20000, 0); }, {8, 9}},
        {"whole trace", [&] { view().ZoomFullTrace(); }, {8, 9}},
        {"new trace", [&] { view().SelectZoomWindow(0); }, {9, 18}},
        {"analysis markers", [&] { view().PlaceAnalysisMarkers(ANALYSIS_SPLICE, 0); }, {17, 18}},
        {"analysis marker moved", [&] { frame->knob.Push(); frame->TurnKnob(1); }, {18}},
    };
    CDisplayData().SetAnalysisMode(ANALYSIS_SPLICE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i : {8, 9, 17, 18})
            TestFrame::Handle(i)->Reset();
        std::fill(std::begin(frame->resets), std::end(frame->resets), 0);
        c.run();
        EXPECT_TRUE(TestFrame::NoOwnChangePending());
        for (int i : c.handles)
            EXPECT_GT(frame->resets[i], 0) << i;
    }
    const torvik::DriverState s = torvik::GetState();
    EXPECT_EQ(s.acknowledged, s.posted);
    EXPECT_EQ(s.unmatched, 0u);
}

// --- damaged records ---------------------------------------------------------

TEST_F(TraceViewTest, ACurrentTraceWordAbove3IsTrace0)
{
    PlaceLinkTrace(1, 8000);   // current 1, another trace in slot 0 stays
    PlaceLinkTrace(0, kSamples);
    CDataObject().SetCurrentTrace(1);
    SharedMemory_st* record = CDataObject().getBaseOfSharedMemAddr();
    auto damage = [&] { record->currentTrace = 7; };

    damage();
    view().SelectZoomWindow(0);
    EXPECT_EQ(view().GetCurrentPlot(), &wnd().m_plots[0]);
    EXPECT_EQ(wnd().m_rangeStop, Mm(kSamples));
    damage();
    wnd().Render();
    damage();
    view().HorizontalZoomIn();
    damage();
    view().ZoomFullTrace();
    damage();
    QTest::mouseClick(&wnd(), Qt::LeftButton, {}, QPoint(100, 60));
    damage();
    view().MoveCursor(1);
    damage();
    const QImage shot = view().grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(TraceViewTest, WithoutATraceEveryOperationStillAnswers)
{
    CTraceHandle().SetNumPoints(0, 0);
    OpenFrame();
    frame->TurnKnob(1);
    view().NextMarker();
    view().ZoomAroundMarker(1, 0);
    view().HorizontalZoomIn();
    view().VerticalZoomOut();
    CDisplayData().SetAnalysisMode(ANALYSIS_SPLICE);
    view().PlaceAnalysisMarkers(ANALYSIS_SPLICE, 0);
    frame->knob.Push();
    frame->TurnKnob(-2);
    QTest::mouseClick(&wnd(), Qt::LeftButton, {}, QPoint(200, 60));
    view().ZoomFullTrace();
    EXPECT_EQ(view().GetSamplePointer(), nullptr);
    EXPECT_EQ(view().GetActiveMarker(), kC_);
    const torvik::DriverState s = torvik::GetState();
    EXPECT_EQ(s.acknowledged, s.posted);
    EXPECT_TRUE(TestFrame::NoOwnChangePending());
}

TEST_F(TraceViewTest, AnEmptyRangeInAChartDrawsNoBars)
{
    // A damaged slot: samples, but stop = start and no pulse width.
    PlaceLinkTrace(0, 2000, 1000000, 0);
    MeasParameters_st p{};
    CMeasParameters params;
    params.GetParameters(&p, 0);
    p.stopValue = 0;
    params.SetParameters(&p, 0);
    EventDesc_st reflective{};
    reflective.type = EVENT_REFLECTIVE;
    reflective.returnLoss = 40000;
    frame->events.CopyEventsToSharedMem(&reflective, 1);
    CDisplayData().SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    wnd().SetEventBarFlag(0);

    view().SelectZoomWindow(0);
    ASSERT_EQ(wnd().m_view.span, 0);
    wnd().Render();
    const QImage withEvent = wnd().GetTraceImage().ToImage();
    frame->events.SetNumberOfEvents(0);
    wnd().Render();
    EXPECT_EQ(wnd().GetTraceImage().ToImage(), withEvent);
}

// --- what the user sees --------------------------------------------------------

TEST_F(TraceViewTest, ThePaneAtTheTopLeftWithItsStripTexts)
{
    view().SetActiveMarker(kC_);
    view().ZoomAroundMarker(1, 0);
    view().SetMarkerCaption(kC_);
    frame->Settle();
    EXPECT_EQ(view().geometry(), QRect(0, 0, 554, 344));
    EXPECT_EQ(wnd().geometry(), QRect(0, 0, 554, 331));
    EXPECT_EQ(view().GetTextStrip(), QRect(0, 331, 560, 13));

    const QImage shot = view().grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save((std::filesystem::path(dir) / "traceview.png").c_str());
    // Texts stand in the strip at the left, the middle and the right.
    auto inkIn = [&](int x0, int x1) {
        int ink = 0;
        for (int y = 331; y < 344; ++y)
            for (int x = x0; x < x1; ++x)
                ink += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        return ink;
    };
    EXPECT_GT(inkIn(0, 80), 10);       // "5.0 dB/DIV" or the like
    EXPECT_GT(inkIn(237, 317), 10);    // "Marker C"
    EXPECT_GT(inkIn(474, 554), 10);    // the horizontal scale
    EXPECT_EQ(inkIn(120, 200), 0);
    EXPECT_EQ(view().GetMarkerCaption(), QStringLiteral("Marker C"));
    // The traces above: the trace window's picture with the marker line of C.
    const QImage traces = wnd().grab().toImage();
    int line = 0;
    for (int x = 270; x < 284; ++x) {
        int black = 0;
        for (int y = 0; y < 331; ++y)
            black += traces.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
        line = std::max(line, black);
    }
    EXPECT_GT(line, 300);   // solid: the active marker's
}

}  // namespace
