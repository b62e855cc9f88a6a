#include "toz_fixture.h"

#include <cmath>

using namespace toztest;

namespace {

using Analysis = Toz;

// Points 1550.00, 1550.01, ... nm with the given losses.
void Trace(const std::vector<double>& losses, double first = 1550.0, double step = 0.01)
{
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < losses.size(); ++i)
        points.push_back({first + step * i, losses[i]});
    LoadTrace(points);
}

// A V: 1 dB at 1550 nm, rising 10 dB per nm on both sides, 1549..1551 nm.
void Vee()
{
    std::vector<double> l;
    for (int i = 0; i <= 200; ++i)
        l.push_back(1.0 + 10.0 * std::fabs(i - 100) * 0.01);
    Trace(l, 1549.0);
}

TEST_F(Analysis, Extremes)
{
    Trace({0.5, 0.3, 0.3, 0.7});
    double wl = 0, loss = 0;
    TOZGetMinloss(0, &wl, &loss);
    EXPECT_DOUBLE_EQ(loss, 0.3);
    EXPECT_NEAR(wl, 1550.01 * nm, 1e-15);   // ties keep the first
    TOZGetMaxloss(0, &wl, &loss);
    EXPECT_DOUBLE_EQ(loss, 0.7);
    TOZGetLocalMax(0, 1550.0 * nm, 1550.02 * nm, &wl, &loss);
    EXPECT_DOUBLE_EQ(loss, 0.5);
    TOZGetLocalMin(0, 1550.025 * nm, 1550.05 * nm, &wl, &loss);
    EXPECT_DOUBLE_EQ(loss, 0.7);
    TOZGetLocalMin(0, 1551 * nm, 1552 * nm, &wl, &loss);   // no point in the window
    EXPECT_DOUBLE_EQ(loss, 100.0);
}

TEST_F(Analysis, LossAtAWavelength)
{
    Trace({1.0, 2.0, 4.0});
    struct Case {
        double at;   // nm
        double loss;
    };
    const Case cases[] = {
        {1550.00, 1.0}, {1550.005, 1.5}, {1550.01, 2.0}, {1550.015, 3.0},
        {1549.0, 1.0},   // before the first point: the first point
        {1551.0, 4.0},   // after the last: the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        double loss = -1;
        EXPECT_EQ(TOZGetLoss(0, c.at * nm, &loss), 0);
        EXPECT_NEAR(loss, c.loss, 1e-6);
    }
}

TEST_F(Analysis, PassBandEdgesNDbAboveTheMinimum)
{
    Vee();
    double low = 0, high = 0, mean = 0;
    ASSERT_EQ(TOZGetMinusNdB(0, 1550 * nm, -3.0, &low, &high, &mean), 0);
    EXPECT_NEAR(low, 1549.7 * nm, 1e-14);   // where it crosses 4.0 dB
    EXPECT_NEAR(high, 1550.3 * nm, 1e-14);
    EXPECT_NEAR(mean, 1550.0 * nm, 1e-14);

    // Within a window only: an edge beyond it is not found and its out stays.
    low = high = mean = -1;
    ASSERT_EQ(TOZGetMinusNdBRange(0, 1550 * nm, 0.4 * nm, -3.0, &low, &high, &mean), 0);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    ASSERT_EQ(TOZGetMinusNdBRange(0, 1550 * nm, 0.8 * nm, -3.0, &low, &high, &mean), 0);
    EXPECT_NEAR(low, 1549.7 * nm, 1e-14);
    EXPECT_NEAR(high, 1550.3 * nm, 1e-14);
}

TEST_F(Analysis, EdgeSearchesReachingTheTraceEndsStayInside)
{
    Trace({5, 1, 5});
    double low = -1, high = -1, mean = -1;
    // At the first point: no point before it to interpolate with.
    ASSERT_EQ(TOZGetMinusNdB(0, 1549 * nm, 1.0, &low, &high, &mean), 0);
    EXPECT_NEAR(high, 1550.0 * nm, 0.011 * nm);
    // Past the last point.
    ASSERT_EQ(TOZGetMinusNdB(0, 1551 * nm, 1.0, &low, &high, &mean), 0);
    EXPECT_GE(low, 1550.0 * nm);
    EXPECT_LE(low, 1550.02 * nm);
}

TEST_F(Analysis, CentreBeyondSixtyDbGivesATinyBand)
{
    Trace({70, 70, 70});
    double low = 0, high = 0, mean = 0;
    EXPECT_EQ(TOZGetMinusNdBRange(0, 1550.01 * nm, 1 * nm, 3.0, &low, &high, &mean), 1);
    EXPECT_NEAR(mean, 1550.01 * nm, 1e-15);
    EXPECT_NEAR(low, 1550.00 * nm, 1e-15);
    EXPECT_NEAR(high, 1550.02 * nm, 1e-15);
}

TEST_F(Analysis, NotchBandLevelAndEdges)
{
    // An upside-down V of 20 dB over 0.8 dB at the left end and 1.0 dB at the right.
    std::vector<double> l;
    for (int i = 0; i <= 100; ++i) {
        const double x = i * 0.01;   // nm from 1549.5
        l.push_back(x <= 0.5 ? 0.8 + 40.0 * x : 1.0 + 40.0 * (1.0 - x));
    }
    l[50] = 20.8;
    Trace(l, 1549.5);
    double low = 0, high = 0, level = 0;
    ASSERT_EQ(TOZGetNotchband(0, 1550 * nm, 1 * nm, 3.0, &low, &high, &level), 0);
    EXPECT_NEAR(level, 3.8, 1e-9);
    EXPECT_NEAR(low, (1549.5 + 3.0 / 40.0) * nm, 1e-14);   // 0.8 + 40 x = 3.8
    EXPECT_NEAR(high, (1550.5 - 2.8 / 40.0) * nm, 1e-14);  // 1.0 + 40 (1 - x) = 3.8

    // A flat bottom: coming down from the top, the crossing lies between the
    // last point above the level and the one after it.
    Trace({0.8, 2.0, 5.0, 5.0, 5.0, 2.6, 1.0}, 1550.0, 0.1);
    ASSERT_EQ(TOZGetNotchband(0, 1550.3 * nm, 0.6 * nm, 3.0, &low, &high, &level), 0);
    EXPECT_NEAR(level, 3.8, 1e-9);
    EXPECT_NEAR(low, (1550.1 + 0.1 * 1.8 / 3.0) * nm, 1e-14);
    EXPECT_NEAR(high, (1550.4 + 0.1 * 1.2 / 2.4) * nm, 1e-14);
}

TEST_F(Analysis, NotchTraceByItsEnds)
{
    struct Case {
        const char* what;
        std::vector<double> losses;
        int32_t notch;
    };
    const Case cases[] = {
        {"second to fifth 9.9, last four 5", {50, 9.9, 9.9, 9.9, 9.9, 30, 5, 5, 5, 5}, 1},
        {"first point does not count", {0, 10, 10, 10, 10, 30, 5, 5, 5, 5}, 0},
        {"10.0 at the end is not below", {0, 1, 1, 1, 1, 30, 10, 10, 10, 10}, 0},
        {"a pass band", {40, 40, 40, 40, 40, 1, 40, 40, 40, 40}, 0},
        {"too short", {1, 1, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Trace(c.losses);
        EXPECT_EQ(TOZIsThisANotchTrace(0), c.notch);
    }
}

TEST_F(Analysis, CrosstalkWithoutTheGrid)
{
    // 1548..1552 nm, loss rising 1 dB per nm from 1548.
    std::vector<double> l;
    for (int i = 0; i <= 400; ++i)
        l.push_back(i * 0.01);
    Trace(l, 1548.0);
    double wl[100] = {}, xt[100] = {};
    const int32_t n = TOZGetCrosstalk(0, 0.8 * nm, 0.0, 1550.0 * nm, 0, 99, wl, xt);
    const double expected[] = {1548.4, 1549.2, 1550.8, 1551.6};
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(wl[i] / nm, expected[i], 1e-9);
        EXPECT_NEAR(xt[i], expected[i] - 1550.0, 1e-6);   // relative to the loss at 1550
    }
    EXPECT_EQ(wl[4], 0.0);
    // The count is held to the maximum.
    EXPECT_EQ(TOZGetCrosstalk(0, 0.8 * nm, 0.0, 1550.0 * nm, 0, 2, wl, xt), 2);
}

TEST_F(Analysis, CrosstalkWalksEndWhereTheyCannotMove)
{
    std::vector<double> l(801, 1.0);
    Trace(l, 1546.0);
    double wl[100], xt[100];
    struct Case {
        const char* what;
        double spacing;
        int32_t grid;
    };
    const Case cases[] = {
        {"spacing below half the grid", 0.1 * nm, 1},
        {"no spacing", 0.0, 1},
        {"no spacing, no grid", 0.0, 0},
        {"negative spacing", -0.8 * nm, 0},
        {"grid spacing", 0.8 * nm, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = TOZGetCrosstalk(0, c.spacing, 0.1 * nm, 1550.12 * nm, c.grid, 99, wl, xt);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 99);
    }
    EXPECT_EQ(TOZGetCrosstalk(0, 0.8 * nm, 0.1 * nm, 1550.12 * nm, 1, 99, wl, xt), 9);
}

TEST_F(Analysis, CrosstalkReachesAFirstPointFarBelowTheChannel)
{
    // A damaged file whose first point lies a kilometre below 0 nm: the
    // walk down to it, 0.8 nm at a time, would take over a trillion steps.
    LoadTrace({{-1e12, 5.0}, {1549.0, 1.0}, {1550.0, 2.0}, {1551.0, 3.0}});
    double wl[3] = {}, xt[3] = {};
    ASSERT_EQ(TOZGetCrosstalk(0, 0.8 * nm, 0.0, 1550.0 * nm, 0, 3, wl, xt), 3);
    // The first channel above the first point, then the next ones.
    EXPECT_GE(wl[0], -1e12 * nm);
    EXPECT_LE(wl[0], -1e12 * nm + 0.8 * nm * 1.001);
    EXPECT_NEAR(wl[1] - wl[0], 0.8 * nm, 1e-12);
    EXPECT_NEAR(xt[0], 5.0 - 2.0, 1e-6);   // the first point's loss, relative to 1550 nm
}

TEST_F(Analysis, CrosstalkReachesTheTraceFromAChannelFarBelowIt)
{
    // A channel a kilometre below the trace (as a damaged file's points
    // give one): the walk up to the trace would take over a trillion steps.
    LoadTrace({{1549.0, 1.0}, {1550.0, 2.0}, {1551.0, 3.0}});
    double wl[3] = {}, xt[3] = {};
    ASSERT_EQ(TOZGetCrosstalk(0, 0.8 * nm, 0.0, -1e12 * nm, 0, 3, wl, xt), 2);
    // The channels whose window lies on the trace, 0.8 nm apart.
    EXPECT_GE(wl[0], 1549.0 * nm);
    EXPECT_LE(wl[0], 1549.8 * nm * 1.000001);
    EXPECT_NEAR(wl[1] - wl[0], 0.8 * nm, 1e-12);
}

TEST_F(Analysis, CrosstalkOfATraceReachingTenMillionKilometresStillEnds)
{
    // The centre of such a trace lies so far off that one jump down to its
    // first point misses it by more than a kilometre.
    LoadTrace({{1549.0, 1.0}, {1550.0, 2.0}, {1.7e28, 3.0}});
    const double centre = (1549.0 + 1.7e28) / 2 * nm;
    double wl[3] = {}, xt[3] = {};
    ASSERT_EQ(TOZGetCrosstalk(0, 0.8 * nm, 0.0, centre, 0, 3, wl, xt), 3);
    EXPECT_GE(wl[0], 1549.0 * nm);
    EXPECT_LE(wl[0], 1549.8 * nm * 1.000001);
}

TEST_F(Analysis, RowsOutsideTheStoreAreRefusedAndEmptyTracesLeaveTheOuts)
{
    double a = -1, b = -1, c = -1, w[1], x[1];
    EXPECT_EQ(TOZGetMinloss(16, &a, &b), -1);
    EXPECT_EQ(TOZGetLoss(-1, 1550 * nm, &a), -1);
    EXPECT_EQ(TOZGetMinusNdB(99, 1550 * nm, 3, &a, &b, &c), -1);
    EXPECT_EQ(TOZGetNotchband(16, 1550 * nm, 1, 3, &a, &b, &c), -1);
    EXPECT_EQ(TOZGetCrosstalk(16, 1, 1, 1, 0, 1, w, x), -1);
    EXPECT_EQ(TOZIsThisANotchTrace(-3), 0);
    EXPECT_EQ(a, -1);
    // Nothing measured or loaded yet.
    EXPECT_EQ(TOZGetLoss(0, 1550 * nm, &a), 0);
    EXPECT_EQ(TOZGetMinusNdB(0, 1550 * nm, 3, &a, &b, &c), 0);
    EXPECT_EQ(TOZGetCrosstalk(0, 1, 1, 1, 0, 1, w, x), 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(InterpolateWvl(1, 2, 3, 3, 3), 1);   // flat: no crossing to divide out
    EXPECT_EQ(InterpolateLoss(1, 1, 3, 4, 1), 3);
}

}  // namespace
