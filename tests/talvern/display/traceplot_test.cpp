#include "talvern/display/traceplot.h"

#include "tests/talvern/display/display_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using displaytest::PlaceTrace;
using displaytest::SetModes;

constexpr uint32_t kOneMetre = 1000000;  // 1/1000 mm

ViewWindow_st View(int32_t start, int32_t span, float levelPerPixel, uint16_t top = 20000)
{
    ViewWindow_st v;
    v.start = start;
    v.span = span;
    v.topLevel = top;
    v.levelPerPixel = levelPerPixel;
    v.mmPerPixel = static_cast<float>(span) / static_cast<float>(PlotWidth());
    return v;
}

// A plot of slot 0 with its distance scale set up from the record.
void InitScale(CTracePlot& plot)
{
    CMeasParameters params;
    CTraceHandle traces;
    plot.LengthScale().Init(params.GetStartValue(0), static_cast<int32_t>(params.GetStopValue(0)),
                            traces.GetNumPoints(0), params.GetRefIndexesPointer(0));
}

class TracePlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPlotRect(500, 200);
        SetModes(DISPLAY_TRACE, XSCALE_USER);
        CTracePlot::SetDottedLinesFlag(0);
        image.Create(500, 200);
        image.Clear(15);
        dc.SelectBitmap(&image);
        plot.SetColor(3);
    }

    // Rows of a column painted in colour 3.
    std::vector<int32_t> PaintedRows(int32_t x) const
    {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            if (image.GetPixel(x, y) == 3)
                rows.push_back(y);
        return rows;
    }

    CTracePlot plot;
    CDib4Bitmap image;
    CDib4DC dc;
};

TEST_F(TracePlotTest, ManySamplesPerColumnKeepTheirMinimumAndMaximum)
{
    // 16,000 samples at 1 m over 500 px: 32 samples per column.
    std::vector<uint16_t> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(20000 - i);
    PlaceTrace(0, samples, kOneMetre);
    InitScale(plot);
    const ViewWindow_st view = View(0, 16000000, 100.0f);
    plot.ComputeColumns(0, view, 1, 1);
    ASSERT_EQ(plot.IsDecimated(), 1u);
    ASSERT_EQ(plot.HasData(), 1u);

    for (int32_t c = 0; c < 499; ++c) {
        SCOPED_TRACE(c);
        // A column's samples run from 32c to 32c + 32: the boundary sample
        // belongs to both neighbours.
        const uint16_t hi = static_cast<uint16_t>((20000 - 32 * c) * 256 / 25600);
        const uint16_t lo = static_cast<uint16_t>((20000 - 32 * c - 32) * 256 / 25600);
        ASSERT_EQ(plot.FirstRing(c), lo);
        ASSERT_EQ(plot.SecondRing(c), hi);
    }
    // The last column reaches past the last sample; the columns left of the
    // trace and beyond it are empty.
    EXPECT_EQ(plot.SecondRing(499), CTracePlot::kEmpty);
    EXPECT_EQ(plot.SecondRing(-1), CTracePlot::kEmpty);
    EXPECT_EQ(plot.SecondRing(-91), CTracePlot::kEmpty);

    plot.RenderTrace(dc, image, view);
    for (int32_t c : {0, 1, 250, 498}) {
        SCOPED_TRACE(c);
        const int32_t top = 200;  // top level 20000 at 100 per row
        std::vector<int32_t> expected;
        for (int32_t y = top - plot.SecondRing(c); y <= top - plot.FirstRing(c); ++y)
            expected.push_back(y);
        EXPECT_EQ(PaintedRows(c), expected);
    }
    EXPECT_TRUE(PaintedRows(499).empty());
}

TEST_F(TracePlotTest, FewSamplesPerColumnBecomeAPolylineFromLeftOfThePlot)
{
    std::vector<uint16_t> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(15000 + (i % 7) * 100);
    PlaceTrace(0, samples, kOneMetre);
    InitScale(plot);
    // 1 pixel = 0.2 m, the window starting between two samples.
    const ViewWindow_st view = View(100500, 100000, 100.0f);
    plot.ComputeColumns(0, view, 1, 1);
    ASSERT_EQ(plot.IsDecimated(), 0u);
    ASSERT_EQ(plot.HasData(), 1u);
    EXPECT_EQ(plot.GetComputedStart(), 0);
    EXPECT_EQ(plot.GetComputedEnd(), 0);
    EXPECT_EQ(plot.CheckCoverage(view), 2);  // recomputed for every view

    const int32_t n = plot.GetPointCount();
    ASSERT_GT(n, 100);
    EXPECT_LT(static_cast<int16_t>(plot.FirstRing(0)), 0);
    // The first point averages the two samples before the window.
    EXPECT_EQ(plot.SecondRing(0), (samples[99] + samples[100]) / 2 * 256 / 25600);
    for (int32_t i = 1; i < n; ++i) {
        SCOPED_TRACE(i);
        if (i > 1) {
            EXPECT_EQ(static_cast<int16_t>(plot.FirstRing(i)), static_cast<int16_t>(plot.FirstRing(i - 1)) + 5);
        }
        EXPECT_EQ(plot.SecondRing(i), samples[100 + i] * 256 / 25600);
    }
    EXPECT_GT(static_cast<int16_t>(plot.FirstRing(n - 1)), 500);

    plot.RenderTrace(dc, image, view);
    for (int32_t i = 1; i < n && static_cast<int16_t>(plot.FirstRing(i)) < 500; ++i) {
        const int32_t x = static_cast<int16_t>(plot.FirstRing(i));
        EXPECT_EQ(image.GetPixel(x, 200 - plot.SecondRing(i)), 3u) << i;
    }
    // The segments join the points: columns between them are painted too.
    EXPECT_FALSE(PaintedRows(1).empty());

    // Dotted: the points alone.
    image.Clear(15);
    CTracePlot::SetDottedLinesFlag(1);
    plot.RenderTrace(dc, image, view);
    CTracePlot::SetDottedLinesFlag(0);
    int32_t inside = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = static_cast<int16_t>(plot.FirstRing(i));
        if (x >= 0 && x < 500) {
            ++inside;
            EXPECT_EQ(image.GetPixel(x, 200 - plot.SecondRing(i)), 3u);
        }
    }
    int32_t painted = 0;
    for (int32_t x = 0; x < 500; ++x)
        painted += static_cast<int32_t>(PaintedRows(x).size());
    EXPECT_EQ(painted, inside);
}

TEST_F(TracePlotTest, RingValuesArePixelRowsAboveLevelZero)
{
    PlaceTrace(0, std::vector<uint16_t>(1000, 30000), kOneMetre);
    InitScale(plot);
    plot.ComputeColumns(0, View(0, 1000000, 100.0f), 0, 1);
    for (int32_t c = 0; c < 498; ++c) {
        ASSERT_EQ(plot.FirstRing(c), 300) << c;
        ASSERT_EQ(plot.SecondRing(c), 300) << c;
    }
}

TEST_F(TracePlotTest, ColumnsOverThePlotWidthReachItsLastColumn)
{
    // New samples computed over the plot width only: every column of the
    // window shows them, the last one included, whatever an earlier view
    // left in the rings.
    PlaceTrace(0, std::vector<uint16_t>(16000, 15000), kOneMetre);
    InitScale(plot);
    const ViewWindow_st view = View(4000000, 2000000, 100.0f);
    plot.ComputeColumns(0, view, 1, 1);
    PlaceTrace(0, std::vector<uint16_t>(16000, 17000), kOneMetre);
    plot.ComputeColumns(0, view, 0, 1);
    plot.RenderTrace(dc, image, view);
    for (int32_t x = 0; x < 500; ++x)
        ASSERT_EQ(PaintedRows(x), std::vector<int32_t>{30}) << x;
}

TEST_F(TracePlotTest, TracesAreDrawnOnTheirLevelRows)
{
    struct Case { uint16_t level; int16_t offset; };
    const Case cases[] = {{15000, 0}, {15000, -1000}, {12345, -3000}, {19950, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.offset);
        image.Clear(15);
        PlaceTrace(0, std::vector<uint16_t>(2000, c.level), kOneMetre);
        CTracePlot p;
        p.SetColor(3);
        p.SetVerticalOffset(c.offset);
        InitScale(p);
        const ViewWindow_st view = View(0, 1000000, 100.0f);
        p.ComputeColumns(0, view, 0, 1);
        p.RenderTrace(dc, image, view);
        EXPECT_EQ(PaintedRows(100), std::vector<int32_t>{LevelRow(view, c.level, c.offset)});
    }
}

TEST_F(TracePlotTest, NothingIsDrawnBeyondTheTraceOrFarBeforeIt)
{
    // 10 km of trace in a window from 5 to 15 km.
    PlaceTrace(0, std::vector<uint16_t>(10000, 15000), kOneMetre);
    InitScale(plot);
    const ViewWindow_st view = View(5000000, 10000000, 100.0f);
    plot.ComputeColumns(0, view, 1, 1);
    plot.RenderTrace(dc, image, view);
    for (int32_t x = 0; x < 249; ++x)
        EXPECT_EQ(PaintedRows(x), std::vector<int32_t>{50}) << x;
    for (int32_t x = 250; x < 500; ++x)
        EXPECT_TRUE(PaintedRows(x).empty()) << x;

    // A trace that starts 20 km out, seen from 0 to 2 km.
    image.Clear(15);
    PlaceTrace(0, std::vector<uint16_t>(1000, 15000), {{0, 20000000, kOneMetre}});
    InitScale(plot);
    const ViewWindow_st before = View(0, 2000000, 100.0f);
    plot.ComputeColumns(0, before, 1, 1);
    EXPECT_EQ(plot.HasData(), 0u);
    EXPECT_EQ(plot.RenderTrace(dc, image, before), 0);
    for (int32_t x = 0; x < 500; ++x)
        ASSERT_TRUE(PaintedRows(x).empty()) << x;
}

TEST_F(TracePlotTest, WholeTraceMeanCountsWideColumnsAsTheSubstitute)
{
    // Alternating samples: every column spans both levels.
    struct Case { uint16_t low; uint16_t pulse; xscale_mode mode; uint16_t render; uint16_t mean; };
    const Case cases[] = {
        {5000, 50, XSCALE_FULL, 25000, 25000},    // spread 250 rows >= 200: 500 per column
        {5000, 500, XSCALE_FULL, 20000, 20000},   // limit 100, substitute 400
        {5000, 1000, XSCALE_FULL, 15000, 15000},  // limit 20, substitute 300
        {5000, 50, XSCALE_USER, 17500, 17500},    // only in the whole-trace view
        {10000, 50, XSCALE_FULL, 25000, 20000},   // spread exactly 200: the mean alone keeps it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.pulse << " " << int(c.mode));
        SetModes(DISPLAY_RETURN_LOSS_CHART, c.mode);
        std::vector<uint16_t> samples(1000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i % 2) ? c.low : 30000;
        PlaceTrace(0, samples, kOneMetre, 0, c.pulse);
        CTracePlot p;
        InitScale(p);
        const ViewWindow_st view = View(0, 1000000, 100.0f, 30000);
        p.ComputeColumns(0, view, 1, 1);
        EXPECT_EQ(p.RenderTrace(dc, image, view), c.render);
        EXPECT_EQ(p.ComputeMeanLevel(view), c.mean);
    }
}

TEST_F(TracePlotTest, MeanIsPulledToTheMiddleUnlessNearTheNoiseFloor)
{
    std::vector<uint16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < 500 ? 10000 : 30000;
    PlaceTrace(0, samples, kOneMetre);
    InitScale(plot);
    const ViewWindow_st view = View(0, 1000000, 100.0f, 30000);
    plot.ComputeColumns(0, view, 1, 1);
    EXPECT_FALSE(CTracePlot::NearNoiseFloor());
    // Mean 200 rows, middle 300: pulled to 20 rows below the middle.
    EXPECT_EQ(plot.ComputeMeanLevel(view), 28000);

    samples[499] = 1000;  // below the noise floor, at the middle
    PlaceTrace(0, samples, kOneMetre);
    plot.ComputeColumns(0, view, 1, 1);
    EXPECT_TRUE(CTracePlot::NearNoiseFloor());
    EXPECT_LT(plot.ComputeMeanLevel(view), 21000);
}

TEST_F(TracePlotTest, InterpolatedPointsAverageAllSamplesOfTheirColumn)
{
    // Fine samples (0.1 m) for 10 m, then coarse ones (2 m): the coarse
    // section makes the plot interpolate at 1 m per pixel, and the fine
    // section puts ten samples into each column. Each column is their mean:
    // a sum divided by a count that stops at two would draw such a column at
    // five times its level, a spike that is not on the fibre.
    std::vector<uint16_t> samples(200, 20200);
    for (size_t i = 0; i < 100; ++i)
        samples[i] = (i % 2) ? 20400 : 20000;
    PlaceTrace(0, samples, {{0, 0, 100000}, {100, 10000, 2000000}});
    InitScale(plot);
    const ViewWindow_st view = View(0, 500000, 100.0f);
    plot.ComputeColumns(0, view, 0, 1);
    ASSERT_EQ(plot.IsDecimated(), 0u);
    ASSERT_GT(plot.GetPointCount(), 100);
    for (int32_t i = 0; i < plot.GetPointCount(); ++i)
        ASSERT_NEAR(plot.SecondRing(i), 202, 2) << i;
}

TEST_F(TracePlotTest, CoverageOfTheComputedColumns)
{
    PlaceTrace(0, std::vector<uint16_t>(16000, 15000), kOneMetre);
    InitScale(plot);
    EXPECT_EQ(plot.CheckCoverage(View(0, 2000000, 100.0f)), 2);  // nothing computed yet
    // 682 columns of 4 m around 8..10 km: 7,636 m .. 10,364 m.
    plot.ComputeColumns(0, View(8000000, 2000000, 100.0f), 1, 1);
    EXPECT_EQ(plot.GetComputedStart(), 7636000);
    EXPECT_EQ(plot.GetComputedEnd(), 10364000);
    struct Case { int32_t start; int expected; };
    const Case cases[] = {{7700000, 0}, {7636000, 0}, {8364000, 0}, {8500000, 1}, {7000000, 1},
                          {11000000, 2}, {5000000, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(plot.CheckCoverage(View(c.start, 2000000, 100.0f)), c.expected) << c.start;

    // In the whole-trace view a window beyond the trace has no data; the
    // columns of the earlier view no longer count as computed.
    SetModes(DISPLAY_TRACE, XSCALE_FULL);
    plot.ComputeColumns(0, View(20000000, 2000000, 100.0f), 1, 1);
    EXPECT_EQ(plot.HasData(), 0u);
    EXPECT_EQ(plot.CheckCoverage(View(8000000, 2000000, 100.0f)), 2);
}

TEST_F(TracePlotTest, OffsetsAndMirroringMoveTheTracesWindow)
{
    struct Case { int32_t offset; uint32_t mirrored; int32_t w; };
    const Case cases[] = {{0, 0, 1000}, {300, 0, 1300}, {-300, 0, 700}, {0, 1, -3000}, {500, 1, -3500}};
    const ViewWindow_st view = View(1000, 2000, 1.0f);
    for (const auto& c : cases) {
        CTracePlot p;
        p.SetHorizontalOffset(c.offset);
        p.SetMirrored(c.mirrored);
        EXPECT_EQ(p.WindowStart(view), c.w) << c.offset << " " << c.mirrored;
    }
}

TEST_F(TracePlotTest, MirroredPlotIsDrawnRightToLeft)
{
    std::vector<uint16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(19999 - i * 10);
    PlaceTrace(0, samples, kOneMetre);
    InitScale(plot);
    plot.SetMirrored(1);
    // The mirrored trace runs over negative positions of the view.
    const ViewWindow_st view = View(-1000000, 1000000, 100.0f);
    plot.ComputeColumns(0, view, 0, 1);
    plot.RenderTrace(dc, image, view);
    // Sample 0 (the highest level) lands at the right edge.
    EXPECT_FALSE(PaintedRows(499).empty());
    EXPECT_LE(PaintedRows(499).front(), 1);
    EXPECT_GE(PaintedRows(10).front(), 90);
}

TEST(TracePlotColors, IndexesMapToTheirScreenColours)
{
    struct Case { uint32_t index; QRgb rgb; };
    const Case cases[] = {{1, qRgb(255, 0, 0)},     {3, qRgb(0, 0, 255)}, {7, qRgb(0, 255, 0)},
                          {8, qRgb(100, 100, 100)}, {15, qRgb(255, 255, 255)}, {0, qRgb(0, 0, 0)},
                          {2, qRgb(0, 0, 0)},       {99, qRgb(0, 0, 0)}};
    for (const auto& c : cases) {
        EXPECT_EQ(CTracePlot::ColorIndexToRgb(c.index), c.rgb) << c.index;
    }
    // The palette of the trace image shows the same colours: the six of a
    // trace, every other entry black.
    for (uint32_t i = 0; i < kDibColors; ++i)
        EXPECT_EQ(DibPaletteColor(i), CTracePlot::ColorIndexToRgb(i)) << i;
    EXPECT_EQ(DibPaletteColor(9), qRgb(0, 0, 0));
    CTracePlot plot;
    EXPECT_EQ(plot.GetColor(), 0u);
    plot.SetColor(7);
    EXPECT_EQ(plot.GetColor(), 7u);
    EXPECT_EQ(plot.GetPen(), 7u);
}

}  // namespace
