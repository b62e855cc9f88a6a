#include "talvern/display/overview.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/markerdata.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "support/screen.h"
#include "tests/talvern/display/display_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using displaytest::PlaceTrace;
using displaytest::SetModes;

constexpr uint32_t kSpacing = 625000;     // 1/1000 mm: 16,000 samples over 10 km
constexpr int32_t kStop = 10000000;       // mm
constexpr int32_t kMmPerColumn = kStop / 178 + 1;
// The client area under the caption bar: 178 x 112, the plot 97 rows high.
constexpr int32_t kPlotHeight = 97;
constexpr uint16_t kLevelPerRow = 65535 / kPlotHeight;

class BeepingShell : public CShellApp {
public:
    void Beep(uint32_t, uint32_t) override { ++beeps; }
    int beeps = 0;
};

class FullTraceKeys : public CHKeyHandler {
public:
    void OnFullTrace() override { ++fullTrace; }
    int fullTrace = 0;
};

class RecordingView : public CTraceViewLink {
public:
    void ZoomToWindow(const Zooming_st& z) override { zooms.push_back(z); }
    std::vector<Zooming_st> zooms;
};

class RecordingOverview : public COverviewLink {
public:
    void SetRange(int32_t start, int32_t stop, int32_t offset) override
    {
        calls.push_back("range " + std::to_string(start) + " " + std::to_string(stop) + " " + std::to_string(offset));
    }
    void DrawZoomFrame(int32_t start, int32_t span, uint16_t top, uint16_t levelSpan) override
    {
        calls.push_back("frame " + std::to_string(start) + " " + std::to_string(span) + " " + std::to_string(top) +
                        " " + std::to_string(levelSpan));
    }
    void SetMarkersABShown(uint32_t shown) override { markersABShown = shown; }
    std::vector<std::string> calls;
    uint32_t markersABShown = 1;
};

// Packed-record copies for the test macros.
int32_t C(const Zooming_st& z) { return z.centre; }
uint16_t L(const Zooming_st& z) { return z.verticalLevel; }
uint16_t H(const Zooming_st& z) { return z.horizontalStep; }
uint16_t V(const Zooming_st& z) { return z.verticalStep; }

class OverviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLengthUnitName(0);
        SetModes(DISPLAY_TRACE, XSCALE_USER);
        CTraceHandle traces;
        for (int16_t slot = 0; slot < 4; ++slot)
            traces.SetNumPoints(0, slot);
        CDataObject().SetCurrentTrace(0);
        CDisplayData().SetTraceColor(1, 0);
        CMarkerData().SetActiveMarker(MRKR_C);
    }

    // A 16,000-sample ramp of 4 per sample over 10 km, in slot 0.
    void PlaceRamp()
    {
        std::vector<uint16_t> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>(i * 4);
        PlaceTrace(0, samples, kSpacing);
    }

    static int CountColour(const QImage& image, int x, int y0, int y1, QRgb colour)
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    }

    BeepingShell shell;
};

TEST_F(OverviewTest, MiniatureColumnsCoverTheWholeTrace)
{
    COverviewDia pane;
    EXPECT_EQ(pane.windowTitle(), QStringLiteral("UNNAMED.SOR"));
    PlaceRamp();
    pane.SetRange(0, kStop, 0);
    EXPECT_EQ(pane.GetSamplesPerColumn(), 90);
    EXPECT_EQ(pane.GetLevelPerRow(), kLevelPerRow);
    EXPECT_EQ(pane.GetMmPerColumn(), kMmPerColumn);
    const CDib4Bitmap& mini = pane.GetMiniature();
    ASSERT_EQ(mini.GetWidth(), 178);
    ASSERT_EQ(mini.GetHeight(), 112);
    // Red trace: palette 3. Last column 177 (over the outline): samples
    // 15929..15999 (levels 63716..63996) give row 3 only; column 176
    // (15839..15929, levels 63356..63716) rows 3..4.
    EXPECT_EQ(mini.GetPixel(177, 3), 3u);
    EXPECT_EQ(mini.GetPixel(177, 4), 0u);
    EXPECT_EQ(mini.GetPixel(177, 2), 0u);
    EXPECT_EQ(mini.GetPixel(176, 2), 1u);
    EXPECT_EQ(mini.GetPixel(176, 3), 3u);
    EXPECT_EQ(mini.GetPixel(176, 4), 3u);
    EXPECT_EQ(mini.GetPixel(176, 5), 1u);
    // Column 1 (samples 89..179, levels 356..716) lies on rows 96..97.
    EXPECT_EQ(mini.GetPixel(1, 96), 3u);
    EXPECT_EQ(mini.GetPixel(1, 97), 3u);
    EXPECT_EQ(mini.GetPixel(1, 95), 1u);
    // The outline ends above the text strip, the strip below stays white.
    EXPECT_EQ(mini.GetPixel(100, 98), 0u);
    EXPECT_EQ(mini.GetPixel(100, 0), 0u);
    EXPECT_EQ(mini.GetPixel(100, 102), 1u);
    EXPECT_EQ(pane.GetFrameColor(), COverviewDia::PaletteColor(0));
}

// The file on the screen: its name on the pane's caption bar, the miniature
// beneath it.
TEST_F(OverviewTest, TheCaptionBarShowsTheFileName)
{
    COverviewDia pane;
    PlaceRamp();
    pane.SetRange(0, kStop, 0);
    const QRect bar(1, 1, 178, 18);
    const QImage unnamed = pane.grab().toImage();
    EXPECT_TRUE(testscreen::HasCaptionText(unnamed, bar));
    pane.setWindowTitle("LINK15.SOR");
    const QImage named = pane.grab().toImage();
    testscreen::Keep(named, "overview-caption.png");
    EXPECT_TRUE(testscreen::HasCaptionText(named, bar));
    EXPECT_GT(testscreen::Differing(unnamed, named, bar), 20);
    // The red trace below the bar, none of it on the bar.
    const QRgb red = COverviewDia::PaletteColor(3);
    EXPECT_GT(testscreen::PixelsNear(named, QRect(1, 19, 178, 97), red, 20), 150);
    EXPECT_EQ(testscreen::PixelsNear(named, bar, red, 20), 0);
}

TEST_F(OverviewTest, TraceColoursMapToThePanePalette)
{
    const std::pair<uint16_t, uint16_t> cases[] = {{1, 3}, {3, 4}, {7, 2}, {8, 25}, {15, 1}, {0, 0}, {5, 0}};
    for (const auto& [trace, pane] : cases)
        EXPECT_EQ(COverviewDia::MapColour(trace), pane) << trace;

    COverviewDia pane;
    PlaceRamp();
    CDisplayData().SetTraceColor(8, 0);
    pane.SetRange(0, kStop, 0);
    EXPECT_EQ(pane.GetMiniature().GetPixel(177, 3), 9u);   // grey: entry 9
    EXPECT_EQ(pane.ComposeImage().pixel(177, 3), COverviewDia::PaletteColor(9));

    CDisplayData().SetTraceColor(0, 0);   // black trace: the frame turns blue
    pane.Redraw();
    EXPECT_EQ(pane.GetMiniature().GetPixel(177, 3), 0u);
    EXPECT_EQ(pane.GetFrameColor(), COverviewDia::PaletteColor(4));
}

TEST_F(OverviewTest, WithoutSamplesTheMiniatureIsWhite)
{
    COverviewDia pane;
    PlaceRamp();
    pane.SetRange(0, kStop, 0);
    CTraceHandle().SetNumPoints(0, 0);
    pane.SetRange(0, kStop, 0);
    const CDib4Bitmap& mini = pane.GetMiniature();
    for (int y = 0; y < mini.GetHeight(); y += 7)
        for (int x = 0; x < mini.GetWidth(); x += 5)
            ASSERT_EQ(mini.GetPixel(x, y), 1u) << x << "," << y;
}

TEST_F(OverviewTest, ZoomFrameFollowsTheViewWithAMinimumSize)
{
    COverviewDia pane;
    PlaceRamp();
    pane.SetRange(0, kStop, 0);

    // 2 km from 1 km, 20 dB below 50 dB.
    pane.DrawZoomFrame(1000000, 2000000, 50000, 20000);
    COverviewDia::Box f = pane.GetZoomFrame();
    EXPECT_EQ(f.left, 1000000 / kMmPerColumn + 1);
    EXPECT_EQ(f.right, f.left + 2000000 / kMmPerColumn);
    EXPECT_EQ(f.top, kPlotHeight - 50000 / kLevelPerRow);
    EXPECT_EQ(f.bottom, f.top + 20000 / kLevelPerRow);
    EXPECT_EQ(pane.GetSavedFrame().left, f.left);

    // Less than a column and less than a row: 4 x 4.
    pane.DrawZoomFrame(5000000, 1000, 30000, 100);
    f = pane.GetZoomFrame();
    EXPECT_EQ(f.right - f.left, 4);
    EXPECT_EQ(f.bottom - f.top, 4);

    // Span 0 reaches the last column; the bottom stops at the plot height.
    pane.DrawZoomFrame(0, 0, 10000, 40000);
    f = pane.GetZoomFrame();
    EXPECT_EQ(f.right, 177);
    EXPECT_EQ(f.bottom, kPlotHeight);

    // The vertical offset moves the frame by whole rows.
    pane.DrawZoomFrame(1000000, 2000000, 50000, 20000);
    const int32_t top = pane.GetZoomFrame().top;
    pane.SetVerticalOffset(10 * kLevelPerRow);
    EXPECT_EQ(pane.GetZoomFrame().top, top + 10);
    pane.SetVerticalOffset(4 * kLevelPerRow);
    EXPECT_EQ(pane.GetZoomFrame().top, top + 4);
    pane.DrawZoomFrame(1000000, 2000000, 50000, 20000);
    EXPECT_EQ(pane.GetZoomFrame().top, top + 4);
}

TEST_F(OverviewTest, MarkerLinesShowTheActiveMarker)
{
    COverviewDia pane;
    PlaceRamp();
    pane.SetRange(0, kStop, 0);
    pane.SetMarkerA(30 * 90);
    pane.SetMarkerB(100 * 90);
    pane.SetMarkerC(150 * 90 + 45);
    EXPECT_EQ(pane.GetMarkerColumn(2), 150);
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), grey = qRgb(128, 128, 128);

    // A-B active: A and B solid, white letters on black, no line of C.
    CMarkerData().SetActiveMarker(MRKR_AB);
    QImage image = pane.ComposeImage();
    for (int x : {30, 100}) {
        EXPECT_EQ(CountColour(image, x, 10, 60, black), 51) << x;
        EXPECT_GT(CountColour(image, x, 99, 111, white) + CountColour(image, x - 1, 99, 111, white), 0) << x;
    }
    EXPECT_EQ(CountColour(image, 150, 10, 60, grey) + CountColour(image, 150, 10, 60, black), 0);

    // C active: C solid, A and B dotted grey over the white miniature.
    CMarkerData().SetActiveMarker(MRKR_C);
    image = pane.ComposeImage();
    EXPECT_EQ(CountColour(image, 150, 10, 60, black), 51);
    for (int x : {30, 100}) {
        EXPECT_EQ(CountColour(image, x, 10, 60, black), 0) << x;
        EXPECT_GT(CountColour(image, x, 10, 60, grey), 10) << x;
    }

    // Markers A and B hidden in the trace window: only C remains.
    CTraceWnd wnd(500, 300);
    wnd.SetMarkerCOnly(1);
    pane.SetTraceWnd(&wnd);
    pane.SetRange(0, kStop, 0);
    EXPECT_EQ(pane.AreMarkersABShown(), 0u);
    CMarkerData().SetActiveMarker(MRKR_B);
    image = pane.ComposeImage();
    EXPECT_EQ(CountColour(image, 30, 10, 60, grey) + CountColour(image, 30, 10, 60, black), 0);
    EXPECT_EQ(CountColour(image, 100, 10, 60, black), 51);
    EXPECT_GT(CountColour(image, 150, 10, 60, grey), 10);

    // Reset (a trace of another range was loaded): every column at the left
    // edge, none left where the old trace's markers stood.
    pane.ResetMarkerColumns();
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(pane.GetMarkerColumn(m), 0) << m;
    image = pane.ComposeImage();
    EXPECT_EQ(CountColour(image, 100, 10, 60, black), 0);
    EXPECT_EQ(CountColour(image, 150, 10, 60, grey) + CountColour(image, 150, 10, 60, black), 0);
}

TEST_F(OverviewTest, DraggedFrameZoomsTheTraceView)
{
    CTraceWnd wnd(500, 300);
    RecordingView view;
    COverviewDia pane;
    pane.SetTraceWnd(&wnd);
    pane.SetTraceViewLink(&view);
    PlaceRamp();
    pane.SetRange(0, kStop, 0);
    pane.DrawZoomFrame(1000000, 2000000, 50000, 20000);
    const COverviewDia::Box before = pane.GetZoomFrame();

    pane.OnLButtonDown(20, 10);
    EXPECT_EQ(pane.GetDragState(), COverviewDia::kDragFrame);
    pane.OnMouseMove(40, 30);
    pane.OnMouseMove(60, 50);
    EXPECT_EQ(pane.GetZoomFrame().right, 60);
    pane.OnLButtonUp();
    ASSERT_EQ(view.zooms.size(), 1u);
    const Zooming_st z = view.zooms[0];
    EXPECT_EQ(C(z), 40 * kMmPerColumn);
    EXPECT_EQ(L(z), 65535 - 30 * kLevelPerRow);
    int32_t span = 40 * kMmPerColumn;
    EXPECT_EQ(H(z), wnd.StepForSpan(span));
    EXPECT_EQ(V(z), wnd.LevelStepForSpan(40u * kLevelPerRow));
    EXPECT_EQ(pane.GetDragState(), COverviewDia::kIdle);
    EXPECT_EQ(pane.GetZoomFrame().left, before.left);   // the saved frame comes back

    // Up and to the left: nothing happens.
    pane.OnLButtonDown(80, 80);
    pane.OnMouseMove(50, 40);
    pane.OnLButtonUp();
    EXPECT_EQ(view.zooms.size(), 1u);
    EXPECT_EQ(pane.GetZoomFrame().top, before.top);
    EXPECT_EQ(shell.beeps, 0);

    // A drag past the bottom stops at the plot; out past the top at row 0.
    pane.OnLButtonDown(10, 80);
    pane.OnMouseMove(30, 200);
    pane.OnLButtonUp();
    ASSERT_EQ(view.zooms.size(), 2u);
    EXPECT_EQ(L(view.zooms[1]), 65535 - (80 + kPlotHeight) / 2 * kLevelPerRow);
    pane.OnLButtonDown(10, -50);
    pane.OnMouseMove(30, 20);
    pane.OnLButtonUp();
    ASSERT_EQ(view.zooms.size(), 3u);
    EXPECT_EQ(L(view.zooms[2]), 65535 - 10 * kLevelPerRow);

    // Without a trace window the drag is refused.
    pane.SetTraceWnd(nullptr);
    pane.OnLButtonDown(20, 10);
    pane.OnMouseMove(60, 50);
    pane.OnLButtonUp();
    EXPECT_EQ(view.zooms.size(), 3u);
    EXPECT_EQ(shell.beeps, 1);
}

TEST_F(OverviewTest, DoubleClickShowsTheWholeTrace)
{
    COverviewDia pane;
    pane.OnLButtonDblClk();   // no handler: nothing
    FullTraceKeys keys;
    shell.m_pCurrentHKeyHandler = &keys;
    pane.OnLButtonDblClk();
    EXPECT_EQ(keys.fullTrace, 1);
    shell.m_pCurrentHKeyHandler = nullptr;
}

TEST_F(OverviewTest, TraceWindowFeedsRangeAndFrame)
{
    CTraceWnd wnd(500, 300);
    RecordingOverview overview;
    wnd.SetOverviewLink(&overview);
    PlaceRamp();
    Zooming_st zoom{};
    QString caption;
    int32_t lower = 0, upper = 0;

    CDisplayData().SetAuxiliaryWindows(0);
    wnd.PrepareTraces(caption, zoom, lower, upper);
    ASSERT_EQ(overview.calls.size(), 1u);
    const std::string frame = "frame " + std::to_string(wnd.m_view.start) + " " + std::to_string(wnd.m_view.span) +
                              " " + std::to_string(wnd.m_view.topLevel) + " " + std::to_string(wnd.GetLevelSpan());
    EXPECT_EQ(overview.calls[0], frame);

    CDisplayData().SetAuxiliaryWindows(1);
    overview.calls.clear();
    wnd.PrepareTraces(caption, zoom, lower, upper);
    ASSERT_EQ(overview.calls.size(), 3u);
    EXPECT_EQ(overview.calls[1], "range 0 " + std::to_string(kStop) + " 0");
    EXPECT_EQ(overview.calls[2], frame);   // placed again on the new range

    overview.calls.clear();
    zoom.centre = 2000000;
    wnd.ScrollTo(zoom);
    ASSERT_EQ(overview.calls.size(), 1u);
    EXPECT_EQ(overview.calls[0].rfind("frame ", 0), 0u);

    // Markers A and B hidden and shown again: the pane's copy follows.
    wnd.SetMarkerCOnly(1);
    EXPECT_EQ(overview.markersABShown, 0u);
    wnd.SetMarkerCOnly(0);
    EXPECT_EQ(overview.markersABShown, 1u);

    // The real pane behind the seam.
    COverviewDia pane;
    pane.SetTraceWnd(&wnd);
    wnd.SetOverviewLink(&pane);
    zoom = Zooming_st{};
    wnd.PrepareTraces(caption, zoom, lower, upper);
    EXPECT_EQ(pane.GetMmPerColumn(), kMmPerColumn);
    EXPECT_EQ(pane.GetMiniature().GetPixel(177, 3), 3u);
    EXPECT_EQ(pane.GetZoomFrame().left, 1);
    EXPECT_EQ(pane.GetZoomFrame().right, 1 + kStop / kMmPerColumn);
    CDisplayData().SetAuxiliaryWindows(0);
    wnd.SetOverviewLink(nullptr);
}

}  // namespace
