/*
 * Runs whole measurements on a simulated bench and compares the stored traces, and the analyses
 * that read them, with the loss that the simulated component has by its own model. A swept
 * measurement needs its entries calibrated over the range first; CalibrateAndMeasure does that,
 * then cuts the calibration and sweeps. Stepped readings go without calibration and give raw
 * losses at the set wavelengths. The results stay in rows numbered like the channel table, where
 * Losses, Wavelengths and the analysis calls pick them up. Tests that loop over several benches
 * end each session before starting the next.
 */
#include "toz_fixture.h"
#include "platform/telvex/telvex.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace toztest;
using bench::ModuleKind;

namespace {

using Measure = Toz;

constexpr double kC = 299792458.0;

// Bisection on the simulated component: where its loss crosses `level`
// between a (below) and b (above), or the other way round.
double ModelCrossing(int head, double a, double b, double level)
{
    // The level must lie between the losses at a and b, or the search closes in on an end instead
    // of a crossing.
    const bool rising = bench::ComponentLossDb(head, b) > bench::ComponentLossDb(head, a);
    for (int i = 0; i < 200; ++i) {
        const double m = (a + b) / 2;
        // Moves the end whose side of the level m is on: with a rising loss a midpoint above it
        // replaces b, with a falling one it replaces a, so the crossing stays between them.
        const bool above = bench::ComponentLossDb(head, m) > level;
        (above == rising ? b : a) = m;
    }
    return (a + b) / 2;
}

// Calibrate through the patch cord (the bench swaps it in for the reference
// sweeps), cut the calibration to the range, measure.
void CalibrateAndMeasure(Toz& t, double start, double stop, double step, int passes, int first, int n)
{
    // A failed ASSERT in here leaves only this helper, so the calling test still goes on to its
    // own checks.
    t.Calibrate(start, stop, step, first, n);
    // The count given here runs from row 0, not from first: for entries 2 and 3 it is 4.
    ASSERT_EQ(TOZSetCalScope(start, stop, first + n), 0);
    int32_t traces = 0;
    ASSERT_EQ(TOZKolv(0, start, stop, step, passes, n, first, &traces), 0);
    EXPECT_EQ(traces, n);
}

TEST_F(Measure, CalibratedFlatComponentsReadTheirLossOverTheWholeSweep)
{
    struct Case {
        const char* component;
        double loss;
        int passes;
    };
    const Case cases[] = {
        {"patchcord", 0.0, 3},
        {"attenuator:loss=10", 10.0, 3},
        {"attenuator:loss=10", 10.0, 1},
        {"attenuator:loss=35", 35.0, 3},   // read on the -30 dBm range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " passes " + std::to_string(c.passes));
        Start(QuickBench(c.component));
        ASSERT_EQ(channels, 4);
        CalibrateAndMeasure(*this, 1540 * nm, 1560 * nm, 0.02 * nm, c.passes, 0, 4);
        for (int row = 0; row < 4; ++row) {
            const auto loss = Losses(row);
            const auto wl = Wavelengths(row);
            // 20 nm in 0.02 nm steps is 1000 points; the stop is not one of them, so the last lies
            // at 1559.98 nm.
            ASSERT_EQ(loss.size(), 1000u);
            double worst = 0;
            for (double l : loss)
                worst = std::max(worst, std::fabs(l - c.loss));
            EXPECT_LT(worst, 0.01) << "row " << row;
            EXPECT_NEAR(wl.front(), 1540 * nm, 1e-15);
            EXPECT_NEAR(wl.back(), 1559.98 * nm, 1e-15);
        }
        TOZExitSession();
    }
}

TEST_F(Measure, DeepLossOnOnePassIsNoisierThanOnThree)
{
    double spread[2];
    for (int k = 0; k < 2; ++k) {
        Start(QuickBench("attenuator:loss=40"));
        CalibrateAndMeasure(*this, 1550 * nm, 1552 * nm, 0.01 * nm, k == 0 ? 1 : 3, 0, 1);
        const auto loss = Losses(0);
        const auto [lo, hi] = std::minmax_element(loss.begin(), loss.end());
        // Peak to peak rather than distance from 40 dB, so a constant error does not count as
        // noise.
        spread[k] = *hi - *lo;
        TOZExitSession();
    }
    EXPECT_GT(spread[0], 0.05);   // -47 dBm on the -10 dBm range
    EXPECT_LT(spread[1], 0.01);   // on the -50 dBm range
}

TEST_F(Measure, BandPassEdgesCentreAndChannelAreTheFiltersOwn)
{
    bench::Config config = QuickBench("bandpass:channel=34,width=0.5,loss=0.8,isolation=40,order=4");
    config.wavelengthError = 5e-12;   // the swept trace follows the logged wavelengths
    config.sweepJitter = 0.3e-12;
    Start(config);
    CalibrateAndMeasure(*this, 1545 * nm, 1555 * nm, 0.01 * nm, 3, 0, 1);
    // The exact centre of channel 34, about 1550.116 nm; the grid lookup further down returns the
    // rounded 1550.12 nm instead.
    const double centre = kC / 193.4e12;

    double minWl = 0, minLoss = 0, maxWl = 0, maxLoss = 0;
    TOZGetMinloss(0, &minWl, &minLoss);
    TOZGetMaxloss(0, &maxWl, &maxLoss);
    EXPECT_NEAR(minLoss, 0.8, 0.01);
    // The least loss may turn up away from the filter's centre, so its place is held only loosely.
    // The middle of the two edges is what pins the centre to 1 pm.
    EXPECT_NEAR(minWl, centre, 0.15 * nm);
    EXPECT_NEAR(maxLoss, 40.8, 0.05);

    double low = 0, high = 0, mean = 0;
    // A negative level looks for the edges 3 dB above the loss at minWl. The notch test passes
    // +3.0 for edges 3 dB below its peak.
    ASSERT_EQ(TOZGetMinusNdB(0, minWl, -3.0, &low, &high, &mean), 0);
    EXPECT_NEAR(low, centre - 0.25 * nm, 2e-12);
    EXPECT_NEAR(high, centre + 0.25 * nm, 2e-12);
    EXPECT_NEAR(mean, centre, 1e-12);
    double grid = 0;
    int32_t channel = 0;
    TOZGetITUWavelength(mean, &grid, &channel);
    EXPECT_EQ(channel, 34);
    EXPECT_NEAR(grid, 1550.12 * nm, 1e-14);
    EXPECT_EQ(TOZIsThisANotchTrace(0), 0);

    // Stepped readings take the set wavelength, so the laser's 5 pm error
    // shows as a shift.
    int32_t traces = 0;
    ASSERT_EQ(TOZSteppedKolv(0, 1549 * nm, 1551 * nm, 0.01 * nm, 1, 1, 0, &traces), 0);
    // The row now holds the stepped trace, so the minimum has to be found again before the edges
    // are looked up from it.
    TOZGetMinloss(0, &minWl, &minLoss);
    ASSERT_EQ(TOZGetMinusNdB(0, minWl, -3.0, &low, &high, &mean), 0);
    // The laser emits 5 pm above the wavelength it is set to, so it meets the filter's centre
    // while still set 5 pm below it.
    EXPECT_NEAR(mean, centre - 5e-12, 1.5e-12);
}

TEST_F(Measure, NotchDepthWidthAndBandComeOutAsSimulated)
{
    Start(QuickBench("notch:centre=1550,width=0.4,depth=30,loss=0.3,order=2"));
    CalibrateAndMeasure(*this, 1547 * nm, 1553 * nm, 0.01 * nm, 3, 0, 1);
    ASSERT_EQ(TOZIsThisANotchTrace(0), 1);
    double maxWl = 0, maxLoss = 0;
    TOZGetMaxloss(0, &maxWl, &maxLoss);
    EXPECT_NEAR(maxLoss, 30.3, 0.05);
    EXPECT_NEAR(maxWl, 1550 * nm, 0.011 * nm);

    // 3 dB below the peak: the notch's width.
    double low = 0, high = 0, mean = 0;
    ASSERT_EQ(TOZGetMinusNdB(0, 1550 * nm, 3.0, &low, &high, &mean), 0);
    EXPECT_NEAR(low, 1549.8 * nm, 2e-12);
    EXPECT_NEAR(high, 1550.2 * nm, 2e-12);

    // The notch band 3 dB above the lower of its window's ends.
    double level = 0;
    ASSERT_EQ(TOZGetNotchband(0, 1550 * nm, 2 * nm, 3.0, &low, &high, &level), 0);
    const double expectedLevel =
        std::min(bench::ComponentLossDb(0, 1549 * nm), bench::ComponentLossDb(0, 1551 * nm)) + 3.0;
    EXPECT_NEAR(level, expectedLevel, 0.01);
    // Each crossing is searched from the window's end inwards to the centre, so the loss rises
    // from the first wavelength to the second on both sides.
    EXPECT_NEAR(low, ModelCrossing(0, 1549 * nm, 1550 * nm, expectedLevel), 2e-12);
    EXPECT_NEAR(high, ModelCrossing(0, 1551 * nm, 1550 * nm, expectedLevel), 2e-12);
}

TEST_F(Measure, DemuxOutputsSitOnTheirChannelsWithTheirIsolation)
{
    Start(QuickBench("demux:ports=4,channel=34,spacing=100,width=0.5,loss=3.5,adjacent=28,nonadjacent=40"));
    ASSERT_EQ(channels, 4);
    CalibrateAndMeasure(*this, 1545 * nm, 1553 * nm, 0.01 * nm, 3, 0, 4);
    const double spacing = 0.8 * nm;
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        double minWl = 0, minLoss = 0;
        TOZGetMinloss(port, &minWl, &minLoss);
        EXPECT_NEAR(minLoss, 3.5, 0.01);
        double g = 0;
        int32_t channel = 0;
        TOZGetITUWavelength(minWl, &g, &channel);
        EXPECT_EQ(channel, 34 + port);

        // A width of 0 takes the loss at the grid wavelength alone; with 0.2 nm the window reaches
        // 0.1 nm to either side and its least loss counts.
        for (const double width : {0.0, 0.2 * nm}) {
            SCOPED_TRACE(width);
            double wl[100] = {}, xt[100] = {};
            const int32_t n = TOZGetCrosstalk(port, spacing, width, g, 1, 99, wl, xt);
            // Grid channels 31..39 lie inside 1545..1553 nm with room for the window.
            ASSERT_GE(n, 7);
            for (int i = 0; i < n; ++i) {
                int32_t ch = 0;
                double gi = 0;
                TOZGetITUWavelength(wl[i], &gi, &ch);
                EXPECT_NE(ch, channel);
                EXPECT_GE(wl[i] - width / 2, 1545 * nm);   // every window inside the trace
                EXPECT_LE(wl[i] + width / 2, 1553 * nm);
                // The least loss within the window, as the analysis takes it.
                double least = bench::ComponentLossDb(port, wl[i]);
                for (double x = wl[i] - width / 2; x <= wl[i] + width / 2; x += 0.001 * nm)
                    least = std::min(least, bench::ComponentLossDb(port, x));
                // Crosstalk is the loss in the foreign window over the port's own loss at g, so
                // the 3.5 dB common to both drops out.
                const double truth = least - bench::ComponentLossDb(port, g);
                EXPECT_NEAR(xt[i], truth, 0.05) << "channel " << ch;
                // Only the direct neighbours get the adjacent value: for port 1 on channel 35
                // these are 34 and 36, and from 33 or 37 outwards it is 40 dB.
                EXPECT_NEAR(xt[i], std::abs(ch - channel) == 1 ? 28.0 : 40.0, 0.1) << "channel " << ch;
            }
        }
    }
}

TEST_F(Measure, LoggedWavelengthThatStepsBackIsSkipped)
{
    bench::Config config = IdealBench("patchcord");
    // Step 3 of every sweep lands 20 pm short: 1550.00, 1549.99, 1550.02.
    config.sweepErrors = {0, 0, 0, -0.02 * nm};
    Start(config);
    CalibrateAndMeasure(*this, 1549.98 * nm, 1550.08 * nm, 0.01 * nm, 1, 0, 1);
    const auto wl = Wavelengths(0);
    // Ten steps leave nine points. The second 1549.99 is dropped to keep the wavelengths rising,
    // and no 1550.01 was ever logged.
    const double expected[] = {1549.98, 1549.99, 1550.00, 1550.02, 1550.03, 1550.04, 1550.05, 1550.06, 1550.07};
    ASSERT_EQ(wl.size(), std::size(expected));
    for (std::size_t i = 0; i < wl.size(); ++i)
        EXPECT_NEAR(wl[i] / nm, expected[i], 1e-9) << i;
}

TEST_F(Measure, PassesAndTheirWaits)
{
    struct Case {
        int passes;
        uint64_t waitedMs;
    };
    // 0.2 s before each sweep, 5 s after starting the second and third.
    const Case cases[] = {{1, 200}, {2, 5400}, {3, 10600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passes);
        Start(QuickBench("attenuator:loss=20"));
        // Calibrated before the clock is read, so that its own waits are not counted. The range is
        // the measured one, so no scope call is needed.
        Calibrate(1550 * nm, 1551 * nm, 0.01 * nm, 0, 1);
        const uint64_t before = bench::SleptMs();
        int32_t traces = 0;
        ASSERT_EQ(TOZKolv(0, 1550 * nm, 1551 * nm, 0.01 * nm, c.passes, 1, 0, &traces), 0);
        // Two passes give 200 + 5000 + 200 ms, and a third adds another 5200.
        EXPECT_EQ(bench::SleptMs() - before, c.waitedMs);
        for (double l : Losses(0))
            EXPECT_NEAR(l, 20.0, 0.01);
        TOZExitSession();
    }
}

TEST_F(Measure, SweepSpeedFollowsTheStep)
{
    struct Case {
        double stepNm;
        int32_t points;
        double speed;
    };
    // The speed changes at a step of 0.05 nm, which already takes the fast one. 50 nm holds 1020.4
    // steps of 0.049 nm and gives 1020 points.
    const Case cases[] = {{0.01, 5000, 0.5e-9}, {0.049, 1020, 0.5e-9}, {0.05, 1000, 5e-9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepNm);
        Start(IdealBench("patchcord"));
        ASSERT_EQ(TOZCalibratePM(1520 * nm, 1570 * nm, c.stepNm * nm, 0), 0);
        EXPECT_EQ(toz::Lib().cal.points, c.points);
        ViSession h = VI_NULL;
        // A second session on the same mainframe reads back the speed that the calibration sweep
        // left set.
        ASSERT_EQ(telvex_init("GPIB::20::INSTR", 0, 0, &h), VI_SUCCESS);
        char answer[64] = "";
        telvex_cmdString_Q(h, "sour0:wav:swe:spe?", sizeof answer, answer);
        EXPECT_NEAR(std::atof(answer), c.speed, 1e-15);
        telvex_close(h);
        TOZExitSession();
    }
}

TEST_F(Measure, RefusesWhatItCannotMeasure)
{
    Start(QuickBench("patchcord"));
    ASSERT_EQ(channels, 4);
    // Only entries 0 and 1 are calibrated, and only over 1550 to 1551 nm. The case for an
    // uncalibrated channel leans on this: it asks for entries 0 to 2.
    Calibrate(1550 * nm, 1551 * nm, 0.01 * nm, 0, 2);
    struct Case {
        const char* what;
        int32_t offset, passes, n, first;
        double start, stop, step;
    };
    const Case cases[] = {
        {"first channel below the table", 0, 1, 1, -1, 1550, 1551, 0.01},
        {"first channel past the table", 0, 1, 1, 4, 1550, 1551, 0.01},
        {"channels past the table", 0, 1, 3, 2, 1550, 1551, 0.01},
        {"no channels", 0, 1, 0, 0, 1550, 1551, 0.01},
        {"channel not calibrated", 0, 1, 3, 0, 1550, 1551, 0.01},
        {"empty range", 0, 1, 1, 0, 1551, 1550, 0.01},
        {"no step", 0, 1, 1, 0, 1550, 1551, 0.0},
        {"negative step", 0, 1, 1, 0, 1550, 1551, -0.01},
        {"offset past the rows", TOZ_MAX_POINTS, 1, 1, 0, 1550, 1551, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A value no measurement gives, to show that a refused call leaves the out-parameter
        // untouched.
        int32_t traces = -7;
        EXPECT_EQ(TOZKolv(c.offset, c.start * nm, c.stop * nm, c.step * nm, c.passes, c.n, c.first, &traces), -1);
        EXPECT_EQ(traces, -7);
    }
    // A calibration over another range no longer covers the rows.
    ASSERT_EQ(TOZCalibratePM(1550 * nm, 1552 * nm, 0.01 * nm, 1), 0);
    int32_t covered = -1;
    TOZGetCalChannels(&covered);
    EXPECT_EQ(covered, 0);   // only entry 1 is calibrated over 1550..1552
    int32_t traces = 0;
    // The calibrated range is shared by the entries: calibrating entry 1 over a new one makes
    // entry 0 unusable until it is calibrated over that range too.
    EXPECT_EQ(TOZKolv(0, 1550 * nm, 1552 * nm, 0.01 * nm, 1, 1, 0, &traces), -1);
    EXPECT_EQ(TOZKolv(0, 1550 * nm, 1552 * nm, 0.01 * nm, 1, 1, 1, &traces), 0);
}

// Measuring entries 2 and 3: calibration, readings, trace store and file
// all use rows 2 and 3.
TEST_F(Measure, LaterFirstChannelUsesItsOwnRowsThroughout)
{
    Start(QuickBench("demux:ports=4,channel=34"));
    CalibrateAndMeasure(*this, 1546 * nm, 1552 * nm, 0.01 * nm, 2, 2, 2);
    for (int row = 2; row < 4; ++row) {
        double minWl = 0, minLoss = 0, g = 0;
        int32_t ch = 0;
        TOZGetMinloss(row, &minWl, &minLoss);
        TOZGetITUWavelength(minWl, &g, &ch);
        EXPECT_EQ(ch, 34 + row);
        EXPECT_NEAR(minLoss, 3.5, 0.01);
    }
    ASSERT_EQ(TOZSaveFile("two.tra"), 0);
    int32_t traces = 0;
    ASSERT_EQ(TOZLoadFile("two.tra", &traces), 0);
    ASSERT_EQ(traces, 2);
    // The file holds just the two measured rows and loads them from row 0 on, so entries 2 and 3,
    // on channels 36 and 37, come back as rows 0 and 1.
    for (int row = 0; row < 2; ++row) {
        double minWl = 0, minLoss = 0, g = 0;
        int32_t ch = 0;
        TOZGetMinloss(row, &minWl, &minLoss);
        TOZGetITUWavelength(minWl, &g, &ch);
        EXPECT_EQ(ch, 36 + row);
    }

    // The second head of a module alone: its module is still armed.
    CalibrateAndMeasure(*this, 1546 * nm, 1552 * nm, 0.01 * nm, 1, 1, 1);
    double minWl = 0, minLoss = 0, g = 0;
    int32_t ch = 0;
    TOZGetMinloss(1, &minWl, &minLoss);
    TOZGetITUWavelength(minWl, &g, &ch);
    EXPECT_EQ(ch, 35);
    EXPECT_NEAR(minLoss, 3.5, 0.01);
}

// 50 nm in 1 pm steps: the laser logs 50,001 wavelengths and says so, more
// than a row holds. The count is held to the rows on every pass.
TEST_F(Measure, LoggedWavelengthsBeyondTheRowsAreCutAtThem)
{
    Start(QuickBench("attenuator:loss=5"));
    CalibrateAndMeasure(*this, 1520 * nm, 1570 * nm, 0.001 * nm, 3, 0, 1);
    const auto wl = Wavelengths(0);
    const auto loss = Losses(0);
    ASSERT_EQ(wl.size(), static_cast<std::size_t>(TOZ_MAX_POINTS));
    EXPECT_NEAR(wl.front(), 1520 * nm, 1e-15);
    // The row is cut at its end, not thinned out: its last point still lies at its place in 1 pm
    // steps.
    EXPECT_NEAR(wl.back(), (1520 + 0.001 * (TOZ_MAX_POINTS - 1)) * nm, 1e-15);
    // ASSERT stops at the first bad point instead of reporting up to a full row of them.
    for (double l : loss)
        ASSERT_NEAR(l, 5.0, 0.01);
}

TEST_F(Measure, SteppedReadingsAreRawLossesAtTheSetWavelengths)
{
    Start(IdealBench("attenuator:loss=12.5"));
    int32_t traces = 0;
    ASSERT_EQ(TOZSteppedKolv(0, 1550 * nm, 1550.1 * nm, 0.01 * nm, 3, 2, 0, &traces), 0);
    EXPECT_EQ(traces, 2);
    for (int row = 0; row < 2; ++row) {
        const auto loss = Losses(row);
        const auto wl = Wavelengths(row);
        ASSERT_GE(loss.size(), 10u);
        for (std::size_t i = 0; i < loss.size(); ++i) {
            EXPECT_NEAR(loss[i], 12.5, 1e-5);
            EXPECT_NEAR(wl[i], (1550 + 0.01 * i) * nm, 1e-15);
        }
    }
    // An offset appends: the count takes the points before it.
    const int32_t before = static_cast<int32_t>(Losses(0).size());
    // 4.5 steps give five points, 1551.00 to 1551.04 nm, behind the ones already there; the two
    // ranges need not touch.
    ASSERT_EQ(TOZSteppedKolv(before, 1551 * nm, 1551.045 * nm, 0.01 * nm, 1, 1, 0, &traces), 0);
    const auto wl = Wavelengths(0);
    EXPECT_EQ(static_cast<int32_t>(wl.size()), before + 5);
    EXPECT_NEAR(wl[before], 1551 * nm, 1e-15);
}

// After three passes the second head is not left on the -50 dBm range: a
// stepped reading of it is a real one.
TEST_F(Measure, SweptMeasurementLeavesEveryHeadOnAutomaticRange)
{
    Start(IdealBench("attenuator:loss=3"));
    CalibrateAndMeasure(*this, 1550 * nm, 1550.5 * nm, 0.01 * nm, 3, 0, 2);
    int32_t traces = 0;
    ASSERT_EQ(TOZSteppedKolv(0, 1550 * nm, 1550.05 * nm, 0.01 * nm, 1, 2, 0, &traces), 0);
    for (double l : Losses(1))
        EXPECT_NEAR(l, 3.0, 1e-5);
}

}  // namespace
