/*
 * Checks what the calibration calls leave in toz::Lib().cal, and how that state is later cut to a
 * measurement. Calibration runs sweep a simulated bench of known loss or wavelength error and fill
 * both the working rows (reference, offsets) and their copies. TOZSetCalScope then rebuilds the
 * working rows from the copies, which is why the Scope tests fill only the copies by hand and
 * start no bench. The first test stands apart and checks plain rounding.
 */
#include "toz_fixture.h"

#include <cmath>

using namespace toztest;

namespace {

using Calibration = Toz;

TEST(RoundToTenthPm, RoundsToHundredthsOfAPicometre)
{
    struct Case {
        double in, out;   // nm
    };
    // In units of 1e-14 m the second input is 155000000.5 and goes up to 155000001, while the
    // first, 155000000.49, goes down.
    const Case cases[] = {
        {1550.0000049, 1550.00000},
        {1550.000005, 1550.00001},
        {1520.0004, 1520.00040},
        {0.0100000001, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        double x = c.in * nm;
        RoundToTenthPm(&x);
        EXPECT_NEAR(x / nm, c.out, 1e-9);
        // The added quarter keeps a product a hair below a whole number from giving a remainder
        // near 1; both sides of it land near 0.25.
        EXPECT_NEAR(std::fmod(x * 1e14 + 0.25, 1.0), 0.25, 1e-3);   // a whole multiple of 1e-14 m
    }
}

TEST_F(Calibration, ReferenceIsTheLossOfThePath)
{
    // A 1.2 dB path: the meter reads -11.2 dBm at -10 dBm.
    Start(IdealBench("attenuator:loss=1.2"));
    // The store's count stays its traces' (20 measured points), not the
    // calibration's.
    int32_t traces = 0;
    ASSERT_EQ(TOZSteppedKolv(0, 1550 * nm, 1550.195 * nm, 0.01 * nm, 1, 1, 0, &traces), 0);
    ASSERT_EQ(TOZCalibratePM(1550 * nm, 1555 * nm, 0.1 * nm, 1), 0);
    int32_t points = 0;
    TOZGetNumPoints(0, &points);
    EXPECT_EQ(points, 20);
    const toz::Calibration& cal = toz::Lib().cal;
    // 5 nm in 0.1 nm steps gives entries 0 to 49, for 1550.0 to 1554.9 nm; the stop itself has
    // none, so entry 50 stays zero.
    EXPECT_EQ(cal.points, 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_NEAR(cal.reference[1][i], 1.2, 1e-5) << i;
        EXPECT_EQ(cal.referenceCopy[1][i], cal.reference[1][i]);
    }
    EXPECT_EQ(cal.reference[1][50], 0.0);
    double start = 0, stop = 0, step = 0;
    TOZGetParams(&start, &stop, &step);
    EXPECT_DOUBLE_EQ(start, 1550 * nm);
    EXPECT_DOUBLE_EQ(stop, 1555 * nm);
    EXPECT_DOUBLE_EQ(step, 0.1 * nm);
    EXPECT_DOUBLE_EQ(cal.centre, 1552.5 * nm);
    int32_t covered = -1;
    TOZGetCalChannels(&covered);
    EXPECT_EQ(covered, 0);   // entry 0 is not calibrated, so none from 0 on
    ASSERT_EQ(TOZCalibratePM(1550 * nm, 1555 * nm, 0.1 * nm, 0), 0);
    TOZGetCalChannels(&covered);
    EXPECT_EQ(covered, 2);
}

TEST_F(Calibration, PowerMeterCalibrationRefusesChannelsOutsideTheTable)
{
    Start(QuickBench());
    EXPECT_EQ(TOZCalibratePM(1550 * nm, 1555 * nm, 0.1 * nm, -1), -1);
    EXPECT_EQ(TOZCalibratePM(1550 * nm, 1555 * nm, 0.1 * nm, channels), -1);
    EXPECT_EQ(TOZCalibratePM(1555 * nm, 1550 * nm, 0.1 * nm, 0), -1);
}

TEST_F(Calibration, WavelengthCalibrationRecordsTheLasersError)
{
    bench::Config c = IdealBench("patchcord");
    c.wavelengthError = 3e-12;
    Start(c);
    ASSERT_EQ(TOZCalibrateLambda(1550 * nm, 1550.1 * nm, 0.01 * nm, -1), 0);
    // 0.5 nm/s for 10 pm steps: half a millisecond sweeps 0.25 pm.
    const toz::Calibration& cal = toz::Lib().cal;
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(cal.offsets[i], 3.25e-12, 1e-16) << i;
        EXPECT_EQ(cal.offsetsCopy[i], cal.offsets[i]);
    }
    EXPECT_EQ(cal.offsets[11], 0.0);
    // Another mode takes the range only.
    ASSERT_EQ(TOZCalibrateLambda(1560 * nm, 1561 * nm, 0.05 * nm, 0), 0);
    double start = 0;
    TOZGetParams(&start, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(start, 1560 * nm);
    EXPECT_NEAR(cal.offsets[0], 3.25e-12, 1e-16);
}

// Fills the copies with values that tell their own place, so that a shifted row shows where it
// came from: offset i holds i, and reference row c holds 100c + i, so 1100 in row 1 came from
// point 1000.
class Scope : public Toz {
protected:
    void SetUp() override
    {
        Toz::SetUp();
        toz::Calibration& cal = toz::Lib().cal;
        cal.start = 1520 * nm;
        cal.stop = 1570 * nm;
        cal.step = 0.01 * nm;
        for (int i = 0; i < TOZ_MAX_POINTS; ++i) {
            cal.offsetsCopy[i] = i;
            for (int c = 0; c < TOZ_MAX_CHANNELS; ++c)
                cal.referenceCopy[c][i] = 100.0 * c + i;
        }
    }
};

TEST_F(Scope, ShiftsTheRowsToTheMeasurementsStart)
{
    // 1530 nm lies 10 nm, or 1000 steps of 0.01 nm, past the calibrated start, so entry 0 takes
    // entry 1000 of the copy.
    ASSERT_EQ(TOZSetCalScope(1530 * nm, 1570 * nm, 2), 0);
    const toz::Calibration& cal = toz::Lib().cal;
    EXPECT_EQ(cal.offsets[0], 1000.0);
    EXPECT_EQ(cal.offsets[TOZ_MAX_POINTS - 1001], TOZ_MAX_POINTS - 1.0);
    EXPECT_EQ(cal.offsets[TOZ_MAX_POINTS - 1000], 0.0);   // ends in zeros
    EXPECT_EQ(cal.reference[1][0], 1100.0);
    // Every row, so that measured channels need not start at entry 0.
    EXPECT_EQ(cal.reference[5][0], 1500.0);
    EXPECT_EQ(cal.reference[5][TOZ_MAX_POINTS - 1], 0.0);
}

TEST_F(Scope, AcceptsOneStepOutsideAndNoMore)
{
    const toz::Calibration& cal = toz::Lib().cal;
    // One step before the calibrated start would give a shift of -1; it is held at 0.
    ASSERT_EQ(TOZSetCalScope(1519.99 * nm, 1570 * nm, 1), 0);
    EXPECT_EQ(cal.offsets[0], 0.0);   // k = 0
    EXPECT_EQ(cal.offsets[1], 1.0);
    ASSERT_EQ(TOZSetCalScope(1525 * nm, 1570.01 * nm, 1), 0);
    EXPECT_EQ(cal.offsets[0], 500.0);
    EXPECT_EQ(TOZSetCalScope(1519.98 * nm, 1570 * nm, 1), -1);
    EXPECT_EQ(TOZSetCalScope(1530 * nm, 1570.02 * nm, 1), -1);
    EXPECT_EQ(cal.offsets[0], 500.0);   // unchanged
    // The range is valid here, so the count of 17 alone brings the refusal.
    EXPECT_EQ(TOZSetCalScope(1530 * nm, 1570 * nm, 17), -1);
}

TEST_F(Calibration, ScopeWithoutACalibrationIsRefused)
{
    EXPECT_EQ(TOZSetCalScope(1530 * nm, 1540 * nm, 1), -1);
}

}  // namespace
