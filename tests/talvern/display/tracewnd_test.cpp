/*
 * Checks how a CTraceWnd turns a Zooming_st into the visible window, the division captions and the
 * drawn image. The zoom record is input and output at once: the window's calls correct its fields,
 * so the tests look at the record as well as at m_view. Positions and spans are in mm, sample
 * spacings in 1/1000 mm and levels in 1/1000 dB. A test that needs samples places them in a slot
 * first and then calls PrepareTraces, which takes the range from them; others set the range by
 * hand. Length unit, modes and slots outlive a window, so the fixture resets them.
 */
#include "talvern/display/tracewnd.h"

#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/display_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using displaytest::PlaceTrace;
using displaytest::SetModes;

constexpr uint32_t kOneMetre = 1000000;  // 1/1000 mm

Zooming_st Zoom(int32_t centre, uint16_t level, uint16_t h, uint16_t v)
{
    // Zero-initialised, so that fields not set below have a fixed value.
    Zooming_st z{};
    z.centre = centre;
    z.verticalLevel = level;
    z.horizontalStep = h;
    z.verticalStep = v;
    return z;
}

// Copies of the packed record's fields for the test macros.
uint16_t H(const Zooming_st& z) { return z.horizontalStep; }
// The gtest macros take their arguments by const reference, which may not bind to a misaligned
// packed member; a value returned from here can be bound.
uint16_t V(const Zooming_st& z) { return z.verticalStep; }
uint16_t L(const Zooming_st& z) { return z.verticalLevel; }
int32_t C(const Zooming_st& z) { return z.centre; }

class TraceWndTest : public ::testing::Test {
protected:
    // Puts the shared state into one known form: unit 0, the user scale, no points in slots 0 to
    // 3, slot 0 current. Without it a trace placed by an earlier test could still be drawn or
    // measured.
    void SetUp() override
    {
        SetLengthUnitName(0);
        SetModes(DISPLAY_TRACE, XSCALE_USER);
        CTraceHandle traces;
        for (int16_t slot = 0; slot < 4; ++slot)
            traces.SetNumPoints(0, slot);
        CDataObject().SetCurrentTrace(0);
    }
    // The unit is changed inside some tests and is not tied to a window, so it is put back for
    // whatever runs next in the process.
    void TearDown() override { SetLengthUnitName(0); }

    // A trace of `metres` in samples of `spacing` (1/1000 mm) in slot 0,
    // prepared in the window at the zoom given.
    QString Prepare(CTraceWnd& wnd, Zooming_st& zoom, int32_t metres, uint32_t spacing, uint16_t level = 20000)
    {
        // The product is formed in 64 bits because metres * 1000000 leaves the int32_t range above
        // 2147 m. Example: 2000 m at a spacing of 400000 gives 5000 samples.
        const size_t n = static_cast<size_t>(static_cast<int64_t>(metres) * 1000000 / spacing);
        PlaceTrace(0, std::vector<uint16_t>(n, level), spacing);
        QString caption;
        // The cursor limits are dropped here; a test that needs them calls PrepareTraces itself.
        int32_t lower = 0, upper = 0;
        return wnd.PrepareTraces(caption, zoom, lower, upper);
    }
};

TEST_F(TraceWndTest, StepSpansAndCaptionsFollowTheLengthUnit)
{
    struct Case { unsigned unit; uint16_t index; int32_t span; const char* caption; };
    // A span is ten divisions: 1 km/DIV is 10000000 mm and 1 kft/DIV is 10 * 304800 = 3048000 mm.
    // Fractions of a mm are cut off, not rounded: ten times 0.1 ft is 304.8 mm and gives 304.
    const Case cases[] = {
        {0, 1, 500000000, "50 km/DIV"}, {0, 6, 10000000, "1 km/DIV"}, {0, 8, 2000000, "200 m/DIV"},
        {0, 15, 10000, "1 m/DIV"},      {0, 17, 2000, "20 cm/DIV"},   {0, 18, 1000, "10 cm/DIV"},
        {1, 6, 3048000, "1 kft/DIV"},   {1, 10, 152400, "50.0 ft/DIV"}, {1, 16, 1524, "0.5 ft/DIV"},
        {1, 18, 304, "0.1 ft/DIV"},     {2, 6, 16093400, "1.0000 mi/DIV"}, {2, 18, 1609, "0.0001 mi/DIV"},
    };
    CTraceWnd wnd(500, 200);
    wnd.m_rangeStop = 2000000000;  // every window fits
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit << " " << c.index);
        SetLengthUnitName(c.unit);
        EXPECT_EQ(wnd.GetSpanForStep(c.index), c.span);
        Zooming_st z = Zoom(c.span, 20000, c.index, 3);
        QString caption;
        EXPECT_EQ(wnd.ApplyZoom(caption, z, 0, 1), QString(c.caption));
        EXPECT_EQ(caption, QString(c.caption));
        EXPECT_EQ(H(z), c.index);
        EXPECT_EQ(wnd.m_view.span, c.span);
        // Written as span minus its half because the halves differ for an odd span: 1609 has the
        // half 804, so the window starts at 805.
        EXPECT_EQ(wnd.m_view.start, c.span - c.span / 2);
    }
    SetLengthUnitName(0);
    // An index past the last step gives the span of step 18, the finest one.
    EXPECT_EQ(wnd.GetSpanForStep(19), wnd.GetSpanForStep(18));

    // The whole trace: the range per division.
    struct Whole { unsigned unit; const char* caption; };
    // A tenth of the 40 km range in each unit: 4 km, which is 13.123 kft or 2.4855 mi.
    const Whole whole[] = {{0, "4.000 km/DIV"}, {1, "13.123 kft/DIV"}, {2, "2.4855 mi/DIV"}};
    wnd.m_rangeStop = 40000000;
    for (const auto& c : whole) {
        SetLengthUnitName(c.unit);
        Zooming_st z = Zoom(0, 20000, 0, 3);
        QString caption;
        EXPECT_EQ(wnd.ApplyZoom(caption, z, 0, 1), QString(c.caption));
        EXPECT_EQ(wnd.m_view.start, 0);
        EXPECT_EQ(wnd.m_view.span, 40000000);
        // 40000000 mm over the 500 columns of the plot.
        EXPECT_FLOAT_EQ(wnd.m_view.mmPerPixel, 80000.0f);
    }
}

TEST_F(TraceWndTest, ZoomInStopsAtTheFinestStepAndTheSampleDistance)
{
    {
        // 0.4 m samples: the 1 m window holds enough of them.
        CTraceWnd wnd(500, 200);
        Zooming_st zoom = Zoom(1000000, 20000, 17, 3);
        EXPECT_EQ(Prepare(wnd, zoom, 2000, 400000), QString("20 cm/DIV"));
        QString caption;
        EXPECT_EQ(wnd.ZoomIn(caption, zoom), QString("10 cm/DIV"));
        EXPECT_EQ(H(zoom), 18);
        // There is no step after 18. A refused zoom returns an empty string, empties the caption
        // and leaves the record as it was.
        EXPECT_EQ(wnd.ZoomIn(caption, zoom), QString());
        EXPECT_TRUE(caption.isEmpty());
        EXPECT_EQ(H(zoom), 18);
    }
    {
        // 0.5 m samples: twice the distance reaches the 1 m window.
        CTraceWnd wnd(500, 200);
        Zooming_st zoom = Zoom(1000000, 20000, 17, 3);
        Prepare(wnd, zoom, 2000, 500000);
        // A copy, since ZoomIn works on the window itself; the refusal must leave start and span
        // untouched.
        const ViewWindow_st before = wnd.m_view;
        // Filled beforehand, so that the check below shows that ZoomIn empties it.
        QString caption = "x";
        EXPECT_EQ(wnd.ZoomIn(caption, zoom), QString());
        EXPECT_TRUE(caption.isEmpty());
        EXPECT_EQ(H(zoom), 17);
        EXPECT_EQ(wnd.m_view.start, before.start);
        EXPECT_EQ(wnd.m_view.span, before.span);
    }
}

TEST_F(TraceWndTest, WindowLargerThanTheTraceMovesFiner)
{
    CTraceWnd wnd(500, 200);
    Zooming_st zoom = Zoom(1000000, 20000, 5, 3);  // 20 km on a 2 km trace
    EXPECT_EQ(Prepare(wnd, zoom, 2000, kOneMetre), QString("200 m/DIV"));
    // Steps 5, 6 and 7 span 20, 10 and 5 km. Step 8 spans 2 km, exactly the trace, so a window as
    // long as the range is still accepted as a step of its own.
    EXPECT_EQ(H(zoom), 8);

    // Shorter than the finest window: the whole trace.
    CTraceWnd small(500, 200);
    // The nine samples cover 900 mm, less than the 1000 mm of step 18, so no step fits and the
    // index becomes 0.
    Zooming_st z2 = Zoom(400, 20000, 17, 3);
    PlaceTrace(0, std::vector<uint16_t>(9, 20000), 100000);  // 0.9 m
    QString caption;
    int32_t lower = 0, upper = 0;
    small.PrepareTraces(caption, z2, lower, upper);
    EXPECT_EQ(H(z2), 0);
    EXPECT_EQ(small.m_view.span, 900);
}

TEST_F(TraceWndTest, ZoomingOutOfTheWholeTraceKeepsIt)
{
    for (xscale_mode mode : {XSCALE_FULL, XSCALE_USER}) {
        SCOPED_TRACE(int(mode));
        SetModes(DISPLAY_TRACE, mode);
        CTraceWnd wnd(500, 200);
        Zooming_st zoom = Zoom(0, 25000, 0, 1);
        Prepare(wnd, zoom, 2000, kOneMetre);
        QString caption;
        // At step 0 zooming out is not a refusal: a caption still comes back and the whole trace
        // stays in view.
        EXPECT_FALSE(wnd.ZoomOut(caption, zoom).isEmpty());
        EXPECT_EQ(H(zoom), 0);
        EXPECT_EQ(wnd.m_view.start, 0);
        EXPECT_EQ(wnd.m_view.span, 2000000);
    }
}

TEST_F(TraceWndTest, ZoomStepsFromAndToTheWholeTrace)
{
    // From the whole trace in: the first step narrower than the trace; in
    // the whole-trace mode the window starts at the trace's start.
    SetModes(DISPLAY_TRACE, XSCALE_FULL);
    CTraceWnd wnd(500, 200);
    Zooming_st zoom = Zoom(0, 25000, 0, 1);
    Prepare(wnd, zoom, 2000, kOneMetre);
    QString caption;
    EXPECT_EQ(wnd.ZoomIn(caption, zoom), QString("100 m/DIV"));
    // Step 8 spans 2 km, the same as the trace, and so is not narrower; step 9 with 1 km is the
    // first that is.
    EXPECT_EQ(H(zoom), 9);
    // Half of the 1 km window, which puts its start at 0.
    EXPECT_EQ(C(zoom), 500000);
    EXPECT_EQ(wnd.m_view.start, 0);
    EXPECT_EQ(wnd.IsMeanValid(), 1u);
    // Out past the trace's length: the whole trace again.
    EXPECT_FALSE(wnd.ZoomOut(caption, zoom).isEmpty());
    // The 2 km window of step 8 just fits the trace and is kept. The next one out, 5 km, does not
    // fit, and the index drops to 0.
    EXPECT_EQ(H(zoom), 8);
    EXPECT_FALSE(wnd.ZoomOut(caption, zoom).isEmpty());
    EXPECT_EQ(H(zoom), 0);
    EXPECT_EQ(V(zoom), 1);

    // Elsewhere a window that would reach past both ends is refused.
    SetModes(DISPLAY_TRACE, XSCALE_USER);
    zoom = Zoom(1000000, 20000, 8, 3);
    // Brings the window in line with the record just replaced, before a step is taken from it. The
    // window now runs from 0 to 2 km, so 5 km would pass both ends.
    wnd.ApplyZoom(caption, zoom, 0, 1);
    EXPECT_EQ(wnd.ZoomOut(caption, zoom), QString());
    EXPECT_EQ(H(zoom), 8);
}

TEST_F(TraceWndTest, TopLevelStaysInsideTheLevelRange)
{
    struct Case { uint16_t level; uint16_t step; uint16_t top; uint16_t kept; };
    // The top is the centre plus half the span, and the centre follows when the top is moved.
    // 10000 with 50 dB would reach from -15000 to 35000; raised, it runs from 0 to 50000 with its
    // centre at 25000. 60000 with 20 dB would top out at 70000, so the top stays at 65535 and the
    // centre becomes 55535.
    const Case cases[] = {
        {10000, 1, 50000, 25000},   // 50 dB: raised so that the bottom is 0
        {60000, 2, 65535, 55535},   // 20 dB: capped at the top
        {30000, 3, 35000, 30000},
        {30000, 0, 40000, 30000},   // a bad step becomes 2
    };
    CTraceWnd wnd(500, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Zooming_st z = Zoom(0, c.level, 0, c.step);
        QString caption;
        wnd.ApplyZoom(caption, z, 0, 1);
        EXPECT_EQ(wnd.m_view.topLevel, c.top);
        EXPECT_EQ(L(z), c.kept);
        EXPECT_EQ(wnd.GetCentreLevel(), c.kept);
    }
    Zooming_st z = Zoom(0, 30000, 25, 8);
    QString caption;
    wnd.ApplyZoom(caption, z, 0, 1);
    EXPECT_EQ(H(z), 0);
    EXPECT_EQ(V(z), 2);
    EXPECT_FLOAT_EQ(wnd.m_view.levelPerPixel, 100.0f);  // 20 dB over 200 rows
}

TEST_F(TraceWndTest, EmptyOrInvertedRangeShowsNothing)
{
    CTraceWnd wnd(500, 200);
    struct Case { int32_t start, stop; };
    const Case cases[] = {{1000, 1000}, {5000, 1000}};
    for (const auto& c : cases) {
        wnd.m_rangeStart = c.start;
        wnd.m_rangeStop = c.stop;
        // The whole trace, a middle step and the finest one: with no length to show, each ends at
        // index 0 and still gets a caption.
        for (uint16_t step : {0, 9, 18}) {
            Zooming_st z = Zoom(0, 20000, step, 3);
            QString caption;
            wnd.ApplyZoom(caption, z, 1, 0);
            EXPECT_EQ(H(z), 0) << c.start << " " << step;
            EXPECT_FALSE(caption.isEmpty());
        }
    }
}

TEST_F(TraceWndTest, VerticalStepsReachOneToSix)
{
    CTraceWnd wnd(500, 200);
    Zooming_st zoom = Zoom(1000000, 20000, 8, 6);
    Prepare(wnd, zoom, 2000, kOneMetre);
    // The return value tells whether the step changed: 0 at either end of 1 to 6 with the record
    // untouched, 1 after a move.
    EXPECT_EQ(wnd.VerticalStepIn(zoom), 0);
    EXPECT_EQ(V(zoom), 6);
    zoom.verticalStep = 1;
    EXPECT_EQ(wnd.VerticalStepOut(zoom), 0);
    EXPECT_EQ(V(zoom), 1);
    zoom.verticalStep = 3;
    EXPECT_EQ(wnd.VerticalStepIn(zoom), 1);
    EXPECT_EQ(V(zoom), 4);
    EXPECT_EQ(wnd.GetLevelSpan(), 5000);
    EXPECT_EQ(L(zoom), 20000);  // the mean of the visible samples
    EXPECT_EQ(wnd.VerticalStepOut(zoom), 1);
    EXPECT_EQ(V(zoom), 3);
}

TEST_F(TraceWndTest, StepSearches)
{
    CTraceWnd wnd(500, 200);
    wnd.m_rangeStop = 40000000;
    struct Case { int32_t wanted; uint16_t index; int32_t span; };
    // The span goes in as the wanted width and comes back as the width of the step chosen. 3 km
    // gets the next wider step, 5 km; below 1 m the finest step is used. For 30 km the next step
    // is 50 km, past the 40 km range, so the whole trace is taken.
    const Case forSpan[] = {
        {3000000, 7, 5000000}, {500, 18, 1000}, {1000, 18, 1000},
        {30000000, 0, 40000000},   // the step found reaches the range
        {600000000, 0, 40000000},  // a box wider than the coarsest step
    };
    for (const auto& c : forSpan) {
        int32_t span = c.wanted;
        EXPECT_EQ(wnd.StepForSpan(span), c.index) << c.wanted;
        EXPECT_EQ(span, c.span) << c.wanted;
    }
    // Strictly narrower: 2 km, itself a step, gives 1 km. Below the finest step there is nothing
    // narrower, so step 18 is returned.
    const Case below[] = {{2000000, 9, 1000000}, {500000000, 2, 200000000}, {500, 18, 1000}};
    for (const auto& c : below) {
        int32_t span = c.wanted;
        EXPECT_EQ(wnd.FirstStepBelowSpan(span), c.index) << c.wanted;
        EXPECT_EQ(span, c.span) << c.wanted;
    }
    struct Level { uint32_t span; uint16_t index; };
    // Spans of 500 and less give index 7, one beyond what VerticalStepIn reaches.
    const Level levels[] = {{50000, 1}, {20000, 2}, {600, 6}, {500, 7}, {10, 7}};
    for (const auto& c : levels)
        EXPECT_EQ(wnd.LevelStepForSpan(c.span), c.index) << c.span;
}

TEST_F(TraceWndTest, LevelsPickedFromTheSamples)
{
    CTraceWnd wnd(500, 200);
    uint16_t index = 0, level = 0;
    wnd.AutoLevel(0, 0, index, level);  // no samples
    EXPECT_EQ(index, 1);
    EXPECT_EQ(level, 30535);
    wnd.MeanLevel(0, 0, level);
    EXPECT_EQ(level, 30000);

    std::vector<uint16_t> samples(1000, 20000);
    // Two halves, at 20000 and 24000, with the jump at 500 m: the mean of the whole is 22000, and
    // the 4000 between them fit the 5 dB of step 4.
    for (size_t i = 500; i < samples.size(); ++i)
        samples[i] = 24000;
    PlaceTrace(0, samples, kOneMetre);
    Zooming_st zoom = Zoom(500000, 20000, 8, 3);
    QString caption;
    int32_t lower = 0, upper = 0;
    wnd.PrepareTraces(caption, zoom, lower, upper);

    struct Case { int32_t from, to; uint16_t index; uint16_t level; };
    const Case cases[] = {
        {100, 0, 4, 22000},           // to 0: the whole range; 4 dB apart
        {0, 0, 1, 30535},             // from equals to
        {100000, 400000, 6, 20000},   // one level: the finest reachable step
        {-5000, 250000, 6, 20000},    // clamped to the range
        {400000, 600000, 4, 22000},
        {300000, 300000, 1, 30535},   // one position: nothing to average
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        wnd.AutoLevel(c.from, c.to, index, level);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(level, c.level);
    }
    wnd.MeanLevel(100000, 400000, level);
    EXPECT_EQ(level, 20000);
    // With a single position MeanLevel falls back to the whole trace, whereas AutoLevel above
    // gives its values for no samples.
    wnd.MeanLevel(300000, 300000, level);  // the whole trace
    EXPECT_EQ(level, 22000);
    EXPECT_EQ(wnd.GetMeanLevel(), 22000);
    // StoreMeanLevel writes into the record it is given, so a copy is used.
    Zooming_st z = zoom;
    wnd.StoreMeanLevel(z);
    EXPECT_EQ(L(z), 22000);
}

TEST_F(TraceWndTest, PreparedWindowGivesTheCursorLimits)
{
    CTraceWnd wnd(500, 200);
    Zooming_st zoom = Zoom(4000000, 20000, 8, 9);  // a bad vertical step: the whole trace
    PlaceTrace(0, std::vector<uint16_t>(8000, 20000), kOneMetre);
    QString caption;
    int32_t lower = 0, upper = 0;
    EXPECT_EQ(wnd.PrepareTraces(caption, zoom, lower, upper), QString("0.800 km/DIV"));
    EXPECT_EQ(H(zoom), 0);
    EXPECT_EQ(wnd.m_rangeStop, 8000000);
    // Half the plot's width in mm inside each end.
    EXPECT_EQ(lower, 4000000);
    // The window is the whole 8 km, so the lower limit, 0 + 4 km, and the upper one, 8 km - 4 km,
    // meet in the middle.
    EXPECT_EQ(upper, 4000000);
    EXPECT_EQ(wnd.GetLargestSampleDistance(), 1000u);
    // 8000 samples over 500 columns.
    EXPECT_EQ(wnd.GetSamplesPerPixel(), 16);
    EXPECT_EQ(wnd.GetHScrollPos(), 0);
}

TEST_F(TraceWndTest, RenderDrawsGridOtherTracesAndTheCurrentOnTop)
{
    CTraceWnd wnd(500, 200);
    wnd.SetGridFlag(1);
    PlaceTrace(1, std::vector<uint16_t>(2000, 15000), kOneMetre);
    PlaceTrace(0, std::vector<uint16_t>(2000, 15000), kOneMetre);
    wnd.m_plots[0].SetColor(1);
    wnd.m_plots[1].SetColor(3);
    // Same samples and no offset, so that slot 1 falls on the row of slot 0.
    wnd.m_plots[1].SetVerticalOffset(0);
    Zooming_st zoom = Zoom(1000000, 20000, 8, 3);
    QString caption;
    int32_t lower = 0, upper = 0;
    wnd.PrepareTraces(caption, zoom, lower, upper);

    const CDib4Bitmap& image = wnd.GetTraceImage();
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 500; ++x)
            colours.insert(image.GetPixel(x, y));
    // Both traces lie on one row: the current one covers the other.
    EXPECT_EQ(colours, (std::set<uint32_t>{1, 8, 15}));
    EXPECT_EQ(image.GetPixel(50, 10), 8u);   // grid column
    EXPECT_EQ(image.GetPixel(10, 20), 8u);   // grid row
    EXPECT_EQ(image.GetPixel(10, 10), 15u);

    // Slot 1 shows beside it once they differ.
    wnd.m_plots[1].SetVerticalOffset(-2000);
    wnd.Render();
    colours.clear();
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 500; ++x)
            colours.insert(wnd.GetTraceImage().GetPixel(x, y));
    EXPECT_EQ(colours.count(3), 1u);

    // Beside the event table only the current trace is drawn.
    SetModes(DISPLAY_EVENT_TABLE, XSCALE_USER);
    wnd.Render();
    colours.clear();
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 500; ++x)
            colours.insert(wnd.GetTraceImage().GetPixel(x, y));
    EXPECT_EQ(colours.count(3), 0u);
    EXPECT_EQ(colours.count(1), 1u);
    // ... and without its vertical offset, which is back afterwards.
    const uint16_t plain = wnd.GetMeanLevel();
    wnd.m_plots[0].SetVerticalOffset(-3000);
    wnd.Render();
    EXPECT_EQ(wnd.GetMeanLevel(), plain);
    EXPECT_EQ(wnd.m_plots[0].GetVerticalOffset(), -3000);
    EXPECT_EQ(wnd.GetTraceImage().GetPixel(10, 100), 1u);

    // The screen shows the trace image.
    const QImage shot = wnd.grab().toImage();
    EXPECT_EQ(shot.pixel(50, 10), qRgb(100, 100, 100));
    EXPECT_EQ(shot.pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(TraceWndTest, ScrollingInsideTheComputedColumnsRecomputesNothing)
{
    CTraceWnd wnd(500, 200);
    Zooming_st zoom = Zoom(8000000, 20000, 8, 3);  // 2 km windows on 16 km
    PlaceTrace(0, std::vector<uint16_t>(16000, 15000), kOneMetre);
    QString caption;
    int32_t lower = 0, upper = 0;
    wnd.PrepareTraces(caption, zoom, lower, upper);
    const int32_t computed = wnd.m_plots[0].GetComputedStart();
    // The window starts at 7000000, and columns are computed from further left so that short
    // scrolls find them ready. One column is 2000000 / 500 = 4000 mm, so 364000 mm are 91 columns.
    EXPECT_EQ(computed, 7000000 - 364000);

    zoom.centre = 8200000;
    wnd.ScrollTo(zoom);
    EXPECT_EQ(wnd.m_view.start, 7200000);
    // The view moved by 200000 mm, or 50 columns, yet the computed start stayed: the columns at
    // hand still cover the window.
    EXPECT_EQ(wnd.m_plots[0].GetComputedStart(), computed);

    zoom.centre = 12000000;
    wnd.ScrollTo(zoom);
    EXPECT_EQ(wnd.m_view.start, 11000000);
    // The window from 11 to 13 km is outside the computed columns, so they are built anew with the
    // same 91 columns of lead.
    EXPECT_EQ(wnd.m_plots[0].GetComputedStart(), 11000000 - 364000);
    EXPECT_EQ(wnd.m_plots[0].CheckCoverage(wnd.m_view), 0);
    // The centre's place on the trace in thousandths: 12 km of 16 km.
    EXPECT_EQ(wnd.GetHScrollPos(), 750);
}

}  // namespace
