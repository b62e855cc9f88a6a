/*
 * Checks the frequency grid table against the speed of light and fixed anchors, then the
 * nearest-entry lookup and the conversions between wavelength and frequency that rest on the same
 * relation. No bench or session is started for these calls.
 */
#include "kolv/toz/toz.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double nm = 1e-9;
// In m/s; divided by a frequency in GHz it gives nanometres directly, as 299792458 / 193100 =
// 1552.52.
constexpr double kC = 299792458.0;

TEST(ItuGrid, IsTheHundredGigahertzGridOfG6941)
{
    for (int i = 0; i < TOZ_GRID_ENTRIES; ++i) {
        SCOPED_TRACE(i);
        const int32_t f = 191500 + 100 * i;
        EXPECT_EQ(TOZItuGrid[i].frequency, f);
        // c / f, to 0.01 nm (half up).
        const double expected = std::floor(kC / f * 100.0 + 0.5) / 100.0;
        EXPECT_NEAR(TOZItuGrid[i].wavelength, expected, 1e-4);
        if (i > 0) {
            EXPECT_LT(TOZItuGrid[i].wavelength, TOZItuGrid[i - 1].wavelength);
        }
    }
    // The table has one more row than TOZ_GRID_ENTRIES, and its zero frequency marks the end.
    EXPECT_EQ(TOZItuGrid[TOZ_GRID_ENTRIES].frequency, 0);
    // Anchors of the recommendation's table (THz -> nm).
    struct Anchor {
        double thz, nm;
    };
    const Anchor anchors[] = {{191.5, 1565.50}, {192.0, 1561.42}, {193.1, 1552.52}, {194.0, 1545.32},
                              {195.0, 1537.40}, {196.0, 1529.55}, {197.2, 1520.25}};
    for (const auto& a : anchors) {
        // Rounded, not truncated, because 193.1 - 191.5 times 10 need not come out as exactly 16.
        const int i = static_cast<int>(std::lround((a.thz - 191.5) * 10));
        EXPECT_NEAR(TOZItuGrid[i].wavelength, a.nm, 1e-4) << a.thz;
    }
}

TEST(ItuGrid, NearestChannel)
{
    struct Case {
        double in, grid;   // nm
        int32_t channel;
    };
    // 1550.52 lies midway between 1550.12 and 1550.92 and goes to the shorter wavelength. Inputs
    // beyond either end take the end entry and still return 0.
    const Case cases[] = {
        {1550.00, 1550.12, 34}, {1550.52, 1550.12, 34}, {1550.90, 1550.92, 33}, {1600.0, 1565.50, 15},
        {1500.0, 1520.25, 72},  {1552.52, 1552.52, 31}, {1520.25, 1520.25, 72}, {1565.50, 1565.50, 15},
        // Far below the table the nearest entry is still its shortest wavelength.
        {700.0, 1520.25, 72},   {0.0, 1520.25, 72},     {-5.0, 1520.25, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        double grid = 0;
        int32_t channel = 0;
        EXPECT_EQ(TOZGetITUWavelength(c.in * nm, &grid, &channel), 0);
        EXPECT_NEAR(grid / nm, c.grid, 1e-4);
        EXPECT_EQ(channel, c.channel);
    }
    // The grid's channel numbers name the frequency: (f - 190 THz) / 100 GHz.
    for (int i = 0; i < TOZ_GRID_ENTRIES; ++i) {
        double grid = 0;
        int32_t channel = 0;
        TOZGetITUWavelength(TOZItuGrid[i].wavelength * nm, &grid, &channel);
        EXPECT_EQ(channel, (TOZItuGrid[i].frequency - 190000) / 100) << i;
    }
}

TEST(ItuGrid, Conversions)
{
    double out = 0;
    TOZGetGHzFromNmDiff(1550, 1549.2, 1.0, &out);
    EXPECT_NEAR(out, 99.88, 0.005);
    TOZGetNmFromGHzDiff(1550, 100, 1.0, &out);
    EXPECT_NEAR(out, 0.80, 0.005);
    // 100 GHz at 193.1 THz.
    TOZGetNmFromGHzDiff(kC / 193100, 100, 1.0, &out);
    // The result is that of a step down in frequency: the same 100 GHz upwards would be about
    // 0.0008 nm less, far outside the tolerance.
    EXPECT_NEAR(out, kC / 193000 - kC / 193100, 1e-9);
    TOZGetGHzFromNmAbs(kC / 193100, 1.0, &out);
    EXPECT_NEAR(out, 193100, 1e-6);
    TOZGetNmFromGHzAbs(193100, 1.0, &out);
    EXPECT_NEAR(out, 1552.524381, 1e-6);
    // The third argument divides the result in GHz: 99.88 / 1000.
    TOZGetGHzFromNmDiff(1550, 1549.2, 1000.0, &out);   // THz
    EXPECT_NEAR(out, 0.09988, 0.000005);
}

}  // namespace
