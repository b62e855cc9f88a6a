/*
 * Checks the marker and distance labels of a trace plot, both as state (texts, positions, levels,
 * counts) and as drawn pixels. The fixture puts one straight falling trace in slot 0 and draws
 * into a 500 x 300 picture cleared to colour 15, so a drawn mark shows as colour 0 at a column and
 * row worked out from the view. Length unit and horizontal offset live outside the fixture and are
 * reset around each test. Positions are set before the draw calls, which turn them into columns
 * and levels.
 */
#include "talvern/display/markerlabels.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/display_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using displaytest::PlaceTrace;
using displaytest::SetModes;

constexpr int32_t kWidth = 500;
constexpr int32_t kHeight = 300;
constexpr uint32_t kOneMetre = 1000000;   // 1/1000 mm

// 10 km over 500 columns (20 m each), 35 dB at the top, 0.1 dB per row.
ViewWindow_st WholeView()
{
    // With these numbers a position falls on column mm / 20000 and a level on row (35000 - level)
    // / 100: 1000000 mm is column 50, and level 30000 is row 50.
    ViewWindow_st v;
    v.topLevel = 35000;
    v.start = 0;
    v.span = 10000000;
    v.levelPerPixel = 100.0f;
    v.mmPerPixel = 20000.0f;
    return v;
}

// Falls 1 (0.001 dB) per sample from 30 dB; one sample per metre.
std::vector<uint16_t> FallingTrace()
{
    std::vector<uint16_t> s(10000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>(30000 - i);
    return s;
}

class MarkerLabelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLengthUnitName(0);
        SetModes(DISPLAY_TRACE, XSCALE_USER);
        CTraceHandle traces;
        // Point counts and offsets are kept outside this object, so four slots are emptied before
        // slot 0 gets its trace; an offset left by an earlier test would shift the position texts.
        for (int16_t slot = 0; slot < 4; ++slot) {
            traces.SetNumPoints(0, slot);
            traces.SetHorizontalOffset(0, slot);
        }
        PlaceTrace(0, FallingTrace(), kOneMetre);
        SetPlotRect(kWidth, kHeight);
        image.Create(kWidth, kHeight);
        image.Clear(15);
        dc.SelectBitmap(&image);
    }
    void TearDown() override
    {
        SetLengthUnitName(0);
        CTraceHandle().SetHorizontalOffset(0, 0);
    }

    // Counts pixels of colour 0 in a half-open rectangle, right and bottom excluded. skipColumn
    // leaves out a marker's own vertical line, so that a count over its tag tells about the tag.
    int BlackIn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t skipColumn = -1) const
    {
        int n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                if (x != skipColumn && image.GetPixel(x, y) == 0)
                    ++n;
        return n;
    }

    CTraceLabels labels;
    CDib4Bitmap image;
    CDib4DC dc;
};

TEST_F(MarkerLabelsTest, PositionTextIsRelativeToTheOffsetInEachUnit)
{
    // Texts count from 500000 mm: 1200000 leaves 700000 mm, 0.7000 km, and 400000 lies before the
    // offset and comes out negative. In feet, 804800 - 500000 = 304800 mm is 1.000 kft; in miles,
    // 2109340 - 500000 = 1609340 mm is 1.000 mi. The cases show four decimals below one unit and
    // three from one on.
    CTraceHandle().SetHorizontalOffset(500000, 0);
    struct Case {
        unsigned unit;
        int32_t mm;
        const char* text;
    } cases[] = {
        {0, 1200000, "0.7000 km"},  {0, 2500000, "2.000 km"},  {0, 400000, "-0.1000 km"},
        {1, 804800, "1.000 kft"},   {1, 600000, "0.3281 kft"}, {2, 2109340, "1.000 mi"},
        {2, 1000000, "0.3107 mi"},
    };
    for (const Case& c : cases) {
        SetLengthUnitName(c.unit);
        labels.SetMarkerPosition(0, c.mm);
        EXPECT_EQ(labels.MarkerLabel(0).GetPositionText().toStdString(), c.text) << c.mm;
        EXPECT_EQ(labels.MarkerLabel(0).IsChanged(), 1u);
    }
    EXPECT_EQ(labels.MarkerLabel(3).GetLetter().toStdString(), "D");

    // Distance labels are absolute.
    SetLengthUnitName(0);
    // The offset of 500000 is still set here, so a relative text would be made from 734567 mm and
    // not read 1.235 km.
    labels.SetDistanceLabel(1, 1234567, 1234, 20000);
    EXPECT_EQ(labels.DistanceLabel(1).GetDistanceText().toStdString(), "1.235 km");
    SetLengthUnitName(2);
    labels.SetDistanceLabel(1, 1609340, 1609, 20000);
    EXPECT_EQ(labels.DistanceLabel(1).GetDistanceText().toStdString(), "1.000 mi");
}

TEST_F(MarkerLabelsTest, PositionsOffKeepTheTextAndOnReformatsIt)
{
    labels.SetMarkerPosition(1, 1200000);
    labels.ShowPositions(false);
    labels.SetMarkerPosition(1, 3000000);
    EXPECT_EQ(labels.MarkerLabel(1).GetPositionText().toStdString(), "1.200 km");
    EXPECT_EQ(labels.MarkerLabel(1).GetPosition(), 3000000);
    labels.ShowPositions(true);
    EXPECT_EQ(labels.MarkerLabel(1).GetPositionText().toStdString(), "3.000 km");
}

TEST_F(MarkerLabelsTest, TagRowsStepDownForOverlaps)
{
    struct Case {
        int32_t x[3];
        int32_t w[3];
        bool ab;
        int32_t rows[3];
    } cases[] = {
        {{100, 120, 110}, {60, 60, 60}, true, {10, 35, 60}},     // B lowered, C over lowered B
        {{100, 300, 400}, {60, 60, 60}, true, {10, 10, 10}},     // apart
        {{100, 300, 150}, {60, 60, 60}, true, {10, 10, 35}},     // C over A only
        {{100, 300, 340}, {60, 60, 60}, true, {10, 10, 35}},     // C over B, B not lowered
        {{100, 162, 300}, {60, 60, 60}, true, {10, 10, 10}},     // 62 apart: just clear
        {{100, 161, 300}, {60, 60, 60}, true, {10, 35, 10}},     // 61 apart: touching
        {{100, 120, 110}, {60, 60, 60}, false, {10, 10, 10}},    // only C
        {{-500, -500, 10}, {60, 60, 60}, true, {10, 35, 10}},    // A, B out of view (B's row unused)
    };
    // The first row is 10 and the step 25. In the first case B is 20 columns from A and goes to
    // 35; C then meets A on row 10 and B on row 35 and ends at 60. Tags 60 wide still collide at
    // 61 apart and are clear at 62. With the flag false, A and B push nothing down.
    for (const Case& c : cases) {
        int32_t rows[3];
        CTraceLabels::TagRows(c.x, c.w, c.ab, 25, rows);
        EXPECT_EQ(rows[0], c.rows[0]);
        EXPECT_EQ(rows[1], c.rows[1]) << c.x[1];
        EXPECT_EQ(rows[2], c.rows[2]) << c.x[2];
    }
}

TEST_F(MarkerLabelsTest, CrowdedTagsAreDrawnOnLowerRows)
{
    // Columns 50, 70 and 60: the texts are far wider than 20 pixels.
    labels.SetMarkerPosition(0, 1000000);
    labels.SetMarkerPosition(1, 1400000);
    labels.SetMarkerPosition(2, 1200000);
    labels.SelectHighlightedMarkerLabel(CTraceLabels::kHighlightC);
    labels.SetMarkerLabelHighlight(false);
    labels.DrawMarkerLabels(dc, WholeView());
    EXPECT_EQ(labels.MarkerLabel(1).m_column, 70);
    // B's letter at row 35, C's at row 60 (glyph body 6..12 rows below).
    EXPECT_GT(BlackIn(64, 41, 77, 48, 70), 0);
    // On row 10 B's letter would fill rows 16 to 21; blank there shows that the tag moved. Column
    // 70 is skipped because B's own line stands there.
    EXPECT_EQ(BlackIn(64, 16, 77, 22, 70), 0);
    EXPECT_GT(BlackIn(54, 66, 67, 73, 60), 0);
}

TEST_F(MarkerLabelsTest, HighlightedABIsSolidTwoPixelsAndWhiteOnBlack)
{
    labels.SetMarkerPosition(0, 1000000);   // column 50
    labels.SetMarkerPosition(1, 5000000);   // 250
    labels.SetMarkerPosition(2, 8000000);   // 400
    labels.SelectHighlightedMarkerLabel(CTraceLabels::kHighlightAB);
    labels.DrawMarkerLabels(dc, WholeView());
    // A highlighted marker fills its own column and the one to its left, so column 50 blackens 49
    // and 50 down to the bottom edge.
    for (int32_t x : {49, 50, 249, 250})
        EXPECT_EQ(BlackIn(x, 100, x + 1, kHeight), kHeight - 100) << x;
    // C: dash-dot, one pixel.
    const int c = BlackIn(400, 100, 401, kHeight);
    EXPECT_GT(c, 0);
    EXPECT_LT(c, kHeight - 100);
    EXPECT_EQ(BlackIn(399, 100, 400, kHeight), 0);
    EXPECT_EQ(BlackIn(401, 100, 402, kHeight), 0);
    // Tags: A and B mostly black (white glyphs), C mostly white.
    EXPECT_GT(BlackIn(246, 10, 254, 24), 8 * 14 / 2);
    EXPECT_GT(BlackIn(46, 10, 54, 24), 8 * 14 / 2);
    EXPECT_LT(BlackIn(396, 10, 404, 24, 400), 8 * 14 / 2);
    EXPECT_GT(BlackIn(396, 10, 404, 24, 400), 0);
}

TEST_F(MarkerLabelsTest, OnlyMarkerCThroughTheTraceWindow)
{
    CTraceWnd wnd(kWidth, kHeight);
    wnd.SetOverlayLink(&labels);
    labels.SetMarkerPosition(0, 1000000);
    labels.SetMarkerPosition(1, 5000000);
    labels.SetMarkerPosition(2, 8000000);
    wnd.m_view = WholeView();
    // The event bar setting is shared, so it is saved here and put back at the end; the checks
    // between are EXPECTs, which do not leave the test early.
    const int eventBar = CDisplayData().GetEventBar();
    CDisplayData().SetEventBar(0);
    wnd.SetEventBarFlag(0);
    wnd.Render();
    wnd.SetMarkerCOnly(1);
    EXPECT_EQ(labels.AreMarkersABShown(), 0u);
    wnd.ComposeOverlay();
    const CDib4Bitmap& overlay = wnd.GetOverlay();
    const CDib4Bitmap& picture = wnd.GetTraceImage();
    // Pixels the labels changed in a column.
    auto blackInColumn = [&](int32_t x) {
        // The trace picture may hold dark pixels of its own, so a label is counted where the
        // overlay differs from it.
        int n = 0;
        for (int32_t y = 100; y < kHeight; ++y)
            n += overlay.GetPixel(x, y) != picture.GetPixel(x, y);
        return n;
    };
    EXPECT_EQ(blackInColumn(50), 0);
    EXPECT_EQ(blackInColumn(250), 0);
    EXPECT_GT(blackInColumn(400), 0);
    wnd.SetMarkerCOnly(0);
    wnd.ComposeOverlay();
    EXPECT_GT(blackInColumn(50), 0);
    wnd.SetOverlayLink(nullptr);
    CDisplayData().SetEventBar(eventBar);
}

TEST_F(MarkerLabelsTest, AnalysisModeKeepsItsCountWhenTurnedOff)
{
    labels.SetAnalysisMarkerMode(1);
    EXPECT_EQ(labels.GetAnalysisMarkerCount(), 4u);
    EXPECT_TRUE(labels.AreAnalysisMarkersShown());
    labels.SetAnalysisMarkerMode(2);
    EXPECT_EQ(labels.GetAnalysisMarkerCount(), 3u);
    labels.SetAnalysisMarkerMode(0);
    EXPECT_EQ(labels.GetAnalysisMarkerMode(), 0);
    EXPECT_EQ(labels.GetAnalysisMarkerCount(), 3u);
    EXPECT_FALSE(labels.AreAnalysisMarkersShown());
    labels.SetAnalysisMarkerMode(7);
    EXPECT_EQ(labels.GetAnalysisMarkerMode(), 0);
    uint16_t level = 0;
    int32_t mm = 0;
    // The labels are numbered 0 to 3, so index 4 makes both getters return false.
    EXPECT_FALSE(labels.GetDistanceLabelLevel(4, level));
    EXPECT_FALSE(labels.GetMarkerLabelPosition(4, mm));
}

TEST_F(MarkerLabelsTest, SpliceLinesTakeTheRegressionLevels)
{
    labels.SetAnalysisMarkerMode(1);
    labels.SetDistanceLabel(0, 100000, 100, 0);     // column 5
    labels.SetDistanceLabel(1, 2000000, 2000, 0);   // column 100
    labels.SetDistanceLabel(2, 3000000, 3000, 0);   // markers 2 and 3 on one sample
    labels.SetDistanceLabel(3, 3000000, 3000, 0);
    labels.SelectHighlightedDistanceLabel(1);
    labels.SetDistanceLabelHighlight(true);
    labels.DrawRegressionLines(dc, WholeView(), 0);

    uint16_t va = 0, vb = 0;
    // The expected levels come from the same regression, called with the sample indices of markers
    // 0 and 1. On a straight fall it gives about 30000 - 100 = 29900 and 30000 - 2000 = 28000.
    ASSERT_EQ(CLoss().CalcRegrValues(100, 2000, va, vb), 0);
    EXPECT_NEAR(va, 29900, 1);
    EXPECT_EQ(labels.DistanceLabel(0).GetLevel(), va);
    EXPECT_EQ(labels.DistanceLabel(1).GetLevel(), vb);
    // Two markers on one sample span no line, so both keep the level 0 they were set with.
    EXPECT_EQ(labels.DistanceLabel(2).GetLevel(), 0);
    EXPECT_EQ(labels.DistanceLabel(3).GetLevel(), 0);

    // The line from (5, 51) to (100, 70) passes column 50 near row 60.
    EXPECT_GT(BlackIn(50, 57, 51, 63), 0);
    EXPECT_EQ(BlackIn(50, 0, 51, 55), 0);
    // Marker 0 a dot, marker 1 (highlighted) a cross.
    const int32_t y0 = 350 - va * 256 / 25600;
    const int32_t y1 = 350 - vb * 256 / 25600;
    EXPECT_EQ(image.GetPixel(5 + 3, y0), 0u);
    // Black to the side but blank on the diagonal tells a dot; the cross below is the reverse.
    EXPECT_EQ(image.GetPixel(5 + 3, y0 + 3), 15u);
    EXPECT_EQ(image.GetPixel(100 + 4, y1 + 4), 0u);
    EXPECT_EQ(image.GetPixel(100 - 4, y1 + 4), 0u);
    EXPECT_EQ(image.GetPixel(100 + 3, y1), 15u);
}

TEST_F(MarkerLabelsTest, ReflectanceMarkersTakeThePeakAndComeFromTheMarkerRecord)
{
    CTraceHandle traces;
    std::vector<uint16_t> s = FallingTrace();
    s[2500] = 33000;
    PlaceTrace(0, s, kOneMetre);
    Marker_st record{};
    CMarkerData markers;
    // The record is read before it is changed, so that fields not set below keep their stored
    // values.
    ASSERT_EQ(markers.GetMarker(&record, 0), 0);
    record.markers[0] = 1000;
    record.markers[1] = 4000;
    record.markers[2] = 2500;
    record.reflex = ReflexMarker_st{2000, 2400, 2500};
    ASSERT_EQ(markers.SetMarker(&record, 0), 0);

    CLengthInfo scale;
    CLoss().InitLength(&scale, 0);
    labels.SetAnalysisMarkerMode(2);
    // The record holds sample indices; at 1000 mm per sample, marker 4000 becomes 4000000 mm. In
    // mode 2 the distance labels take theirs from reflex: 2000 goes to label 0 and 2500 to label
    // 2.
    ASSERT_TRUE(labels.LoadPositions(scale));
    EXPECT_EQ(labels.MarkerLabel(1).GetPosition(), 4000000);
    EXPECT_EQ(labels.MarkerLabel(2).GetPosition(), 2500000);
    EXPECT_EQ(labels.DistanceLabel(2).GetSampleIndex(), 2500);
    EXPECT_EQ(labels.DistanceLabel(0).GetPosition(), 2000000);

    labels.DrawRegressionLines(dc, WholeView(), 0);
    EXPECT_EQ(labels.DistanceLabel(2).GetLevel(), 33000);
    EXPECT_EQ(labels.DistanceLabel(3).GetLevel(), 33000);
    EXPECT_NEAR(labels.DistanceLabel(0).GetLevel(), 28000, 1);
    // The peak's dot at column 125, row 350 - 330.
    EXPECT_EQ(image.GetPixel(125, 20), 0u);
}

}  // namespace
