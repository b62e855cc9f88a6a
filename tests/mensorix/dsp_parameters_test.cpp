/*
 * Checks how a measurement set-up becomes the DSP's parameter block, mostly by running
 * ComputeDspParameters on the fixture's inputs with a few fields changed per case. WavelengthBand
 * and PulseTicks are also called directly, as are PrepareDspParameters and ChooseSampling, which
 * work in turn on one DspWork: the first leaves the base spacing and usable length there before
 * the second picks the sampling. A result holds either a refusal or a block, together with the
 * parameters as used and the values to write back. SamplingState is passed by reference and lives
 * on between sends, so a test that computes twice either reuses it on purpose or resets it first.
 * Most expectations are worked out by hand; the last test feeds random records and checks bounds
 * instead.
 */
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "fixture.h"
#include "mensorix/dsp_parameters.h"

namespace mensorix {
namespace {

using test::Inputs;
using test::Val;
using test::kIndex;

// Base spacing of the fixture module: c / (2 n f), f = 180 MHz / 2 / 2.
const double kBase = 299792458.0 / (2 * 1.468 * 45e6) * 1000;  // mm

DspResult Compute(const DspInputs& in, SamplingState& state)
{
    return ComputeDspParameters(in, state);
}

// The window limits themselves lie outside: 830 and 870 give 0, while 831 and 869 give 850. Where
// the last two windows overlap the earlier one wins, so 1644 is still 1625 and 1645 is the first
// value to give 1650; another order of tests would move that boundary. Zero and negative
// wavelengths have no band.
TEST(WavelengthBand, OpenWindowsTestedInOrder)
{
    struct Case { int32_t nm; uint16_t band; };
    const Case cases[] = {
        {830, 0}, {831, 850}, {869, 850}, {870, 0},
        {1290, 0}, {1291, 1310}, {1310, 1310}, {1329, 1310}, {1330, 0},
        {1530, 0}, {1531, 1550}, {1569, 1550}, {1570, 0},
        {1605, 0}, {1606, 1625}, {1644, 1625},   // 1641..1644 also lie in the last window
        {1645, 1650}, {1659, 1650}, {1660, 0},
        {0, 0}, {-1310, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nm);
        EXPECT_EQ(WavelengthBand(c.nm), c.band);
    }
}

// The stored channel does not count while any channel has a band: the channel whose band is the
// working wavelength wins, and failing that the first channel with a band, whose band then
// replaces the working wavelength. Without any band the stored channel is taken if it is valid,
// otherwise 0, and the wavelength is left alone.
TEST(WavelengthChannel, WorkingWavelengthPicksItsChannelElseTheFirstWithABand)
{
    struct Case {
        const char* rule;
        int32_t cal0, cal1;
        uint16_t working;
        int32_t storedChannel;
        int32_t channel;
        uint16_t changedTo;  // 0: the working wavelength stays
    };
    // Calibrated wavelengths need not be nominal. In the first row 1312 falls in the 1310 band and
    // so matches the working wavelength 1310, although the stored channel says 1.
    const Case cases[] = {
        {"channel 0 in its band", 1312, 1548, 1310, 1, 0, 0},
        {"channel 1 in its band", 1310, 1550, 1550, 0, 1, 0},
        {"neither: the first channel's band", 1310, 1550, 1625, 1, 0, 1310},
        {"neither, channel 0 absent: channel 1", 0, 1550, 1625, 0, 1, 1550},
        {"no wavelength, channel 0 absent: channel 1", 0, 1550, 0, 0, 1, 1550},
        {"no band at all: the stored channel", 0, 0, 1310, 1, 1, 0},
        {"no band at all, stored channel invalid: 0", 0, 0, 1310, 7, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        DspInputs in = Inputs();
        in.calibration.channel[0].wavelength = c.cal0;
        in.calibration.channel[1].wavelength = c.cal1;
        in.params.wavelength = c.working;
        in.block.wavelengthChannel = c.storedChannel;
        SamplingState st;
        const DspResult r = Compute(in, st);
        // A failed ASSERT leaves the whole test function, so the remaining cases do not run; the
        // SCOPED_TRACE above names the case that stopped it.
        ASSERT_TRUE(r.Written());
        EXPECT_EQ(Val(r.block.wavelengthChannel), c.channel);
        if (c.changedTo != 0) {
            // An empty optional never equals a value, so this also proves that a write was
            // requested. The fixture sets no changeWavelength, and the parameters in the result
            // must carry the new wavelength all the same.
            EXPECT_EQ(r.writes.wavelength, c.changedTo);
            EXPECT_EQ(Val(r.params.wavelength), c.changedTo);
        } else {
            EXPECT_FALSE(r.writes.wavelength.has_value());
            EXPECT_EQ(Val(r.params.wavelength), c.working);
        }
    }
}

TEST(WavelengthChannel, ChangeGoesThroughTheDataModelAndItsSectorsAreUsed)
{
    DspInputs in = Inputs();
    in.params.wavelength = 1625;  // not fitted
    std::vector<uint16_t> asked;
    // Stands in for the data model: it records the request and returns the parameter set that goes
    // with the new wavelength. Index and scatter differ from the fixture's 146800 and 81000, so
    // the checks below can tell whether the returned sectors or the old ones were used.
    in.changeWavelength = [&asked](uint16_t nm) {
        asked.push_back(nm);
        MeasParameters_st now = Inputs().params;
        now.wavelength = nm;
        now.sectors[0].refractiveIndex = 146750;  // the sectors kept for 1310 nm
        now.sectors[0].scatterCoefficient = 79000;
        return now;
    };
    SamplingState st;
    const DspResult r = Compute(in, st);
    ASSERT_TRUE(r.Written());
    // Comparing the whole vector also fixes the number of calls: exactly one request, for 1310,
    // the first channel's band.
    EXPECT_EQ(asked, std::vector<uint16_t>{1310});
    EXPECT_EQ(Val(r.block.refractiveIndex), 146750);
    EXPECT_EQ(Val(r.block.scatterCoefficient), 79000);
    EXPECT_EQ(Val(r.hwData.scatterFactor), 79000u);
    EXPECT_EQ(Val(r.params.startValue), 0);  // the set-up's own start and stop stay
    EXPECT_EQ(Val(r.params.stopValue), 10000000u);
}

TEST(PrepareBlock, FlagsWordsAndCommandAreMadeValid)
{
    // The work record is filled by hand because the preparation step is called here without
    // ComputeDspParameters. The odd values that follow each break or just meet one range rule.
    DspWork w;
    const DspInputs in = Inputs();
    w.calibration = in.calibration;
    w.hwData = in.hwData;
    w.params = in.params;
    w.userMode = in.userMode;
    w.block.flag92 = 5;
    w.block.flag96 = 1;
    w.block.flag60 = -1;
    w.block.linearity = 2;
    w.block.words140[0] = -7;
    w.block.words140[6] = 9;
    w.block.measTime = -3;
    w.block.displayUpdateTime = 99;
    w.hwData.receiverBandwidth = 5;
    w.hwData.filter = 0;
    w.hwData.displayUpdateTime = 0;
    ASSERT_EQ(PrepareDspParameters(w), DspRefusal::None);
    EXPECT_EQ(Val(w.block.flag92), 0);               // outside 0..1
    EXPECT_EQ(Val(w.block.flag96), 1);
    EXPECT_EQ(Val(w.block.flag60), 0);
    EXPECT_EQ(Val(w.block.linearity), 0);
    EXPECT_EQ(Val(w.block.words140[0]), 0);          // never negative
    EXPECT_EQ(Val(w.block.words140[6]), 9);
    EXPECT_EQ(Val(w.block.measTime), 0);
    EXPECT_EQ(Val(w.block.displayUpdateTime), 1000);  // below 100 ms
    EXPECT_EQ(Val(w.hwData.displayUpdateTime), 1000);
    EXPECT_EQ(Val(w.block.receiverBandwidth), 0);    // outside 0..3
    EXPECT_EQ(Val(w.block.filter), 1);               // at least 1
    EXPECT_EQ(Val(w.block.scatterCoefficient), 81000);
    EXPECT_EQ(Val(w.hwData.scatterFactor), 81000u);
    EXPECT_EQ(Val(w.block.refractiveIndex), static_cast<int32_t>(kIndex));
    EXPECT_EQ(Val(w.calibration.traceMemoryLength), kDefaultMemoryLength);  // 0 takes the default
    // 100 ns at 180 MHz is 18 ticks.
    EXPECT_EQ(Val(w.block.pulseTicks), 18);
    EXPECT_DOUBLE_EQ(w.state.frequency, 45000);
    EXPECT_NEAR(w.state.baseSpacing, kBase, 1e-9);
    // The 544 words taken off are the 512 before the trace and the 32 after it; what is left,
    // 15656 samples at the base spacing, is the range the memory can hold without decimation.
    EXPECT_NEAR(w.state.usableLength, (16200 - 544) * kBase, 1e-6);

    // Preparing the finished record again shows where the replacement of update times starts. 100
    // is the smallest value the block keeps, while in hwData a plain 7 stays, although the 0 above
    // was replaced by 1000.
    DspWork kept = w;
    kept.block.displayUpdateTime = 100;
    kept.hwData.displayUpdateTime = 7;
    ASSERT_EQ(PrepareDspParameters(kept), DspRefusal::None);
    EXPECT_EQ(Val(kept.block.displayUpdateTime), 100);
    EXPECT_EQ(Val(kept.hwData.displayUpdateTime), 7);
}

// In the rows that end in command 24 the original mode moves into modeParameter and modeGiven
// becomes 1. Where the mode stays the command and no parameter was stored, the parameter becomes 1
// with modeGiven 0. The last row shows the order: mode 300 is not taken over, so the stored
// command 19 stands, and that command is then moved to 24 with parameter 19.
TEST(PrepareBlock, AveragingModesRunThroughCommand24)
{
    struct Case {
        const char* rule;
        uint16_t mode;
        uint8_t userMode;
        int32_t storedCommand, storedParameter;
        int32_t command, parameter, given;
    };
    const Case cases[] = {
        {"averaging: command 24 with the mode", 17, USER_MODE_EXPERT, 0, 0, 24, 17, 1},
        {"reflectance: command 24 with 14", 14, USER_MODE_EASY, 0, 0, 24, 14, 1},
        {"refresh: the mode itself, no parameter", 272, USER_MODE_EXPERT, 0, 0, 272, 1, 0},
        {"user mode 3: the mode itself", 16, USER_MODE_SPECIAL, 0, 0, 16, 1, 0},
        {"a given parameter stays given", 20, USER_MODE_EXPERT, 0, 15, 20, 15, 1},
        {"a mode above 288 leaves the stored command", 300, USER_MODE_EXPERT, 19, 0, 24, 19, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        DspWork w;
        const DspInputs in = Inputs();
        w.calibration = in.calibration;
        w.params = in.params;
        w.hwData = in.hwData;
        w.hwData.measMode = static_cast<meas_mode>(c.mode);
        w.userMode = c.userMode;
        w.block.command = c.storedCommand;
        w.block.modeParameter = c.storedParameter;
        // A nonzero start value, so that the check below sees the word being cleared when the mode
        // moves into command 24.
        w.block.words140[0] = 5;
        ASSERT_EQ(PrepareDspParameters(w), DspRefusal::None);
        EXPECT_EQ(Val(w.block.command), c.command);
        EXPECT_EQ(Val(w.block.modeParameter), c.parameter);
        EXPECT_EQ(Val(w.block.modeGiven), c.given);
        if (c.command == 24 && c.storedParameter == 0) {
            EXPECT_EQ(Val(w.block.words140[0]), 0);
        }
    }
}

// Ticks are pulse width in ns times clock in kHz over a million, rounded to the nearest whole
// number with halves going up. From 3 on an odd result is raised to the next even one: 37 ns gives
// 6.66, then 7, then 8. The results 0, 1 and 2 are left as they are.
TEST(PulseTicks, RoundedThenEvenAboveTwo)
{
    struct Case { uint16_t pulse; int32_t clock; int32_t ticks; };
    const Case cases[] = {
        {2, 180000, 0},       // 0.36 rounds to 0
        {3, 180000, 1},       // 0.54
        {10, 180000, 2},      // 1.8: kept below 3
        {25, 180000, 6},      // 4.5 rounds to 5, odd goes up to 6
        {30, 180000, 6},      // 5.4 -> 5 -> 6
        {36, 180000, 6},      // 6.48 -> 6
        {37, 180000, 8},      // 6.66 -> 7 -> 8
        {100, 180000, 18},
        {1000, 180000, 180},
        {20000, 180000, 3600},
        {100, 100000, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulse);
        EXPECT_EQ(PulseTicks(c.pulse, c.clock), c.ticks);
    }
}

TEST(Sampling, InterleavedWhileHalfTheMemoryHoldsTheRangeElseDecimated)
{
    // The fixture's memory holds 15656 samples at the base spacing: 35.52 km.
    struct Case { const char* rule; uint32_t stop; int32_t memory; int32_t exponent; int32_t decimation; double spacing; };
    // The factor is the range the memory holds divided by the range asked for. From 2 upwards it
    // is cut to a power of two: 35.52 / 1.2 = 29.6 gives 2^4. Below 2 there is no interleaving,
    // and the whole part of the inverse is the decimation: 100 / 35.52 = 2.8 gives 2, which means
    // a spacing of 3 times the base. The last row has 1000 - 544 = 456 usable words and would need
    // 386, beyond the limit of 255.
    const Case cases[] = {
        {"0.1 km: 355 times, exponent cut to 5", 100000, 0, 5, 0, kBase / 32},
        {"1 km: 35.5 times: 2^5", 1000000, 0, 5, 0, kBase / 32},
        {"1.2 km: 29.6 times: 2^4", 1200000, 0, 4, 0, kBase / 16},
        {"5 km: 7.1 times: 2^2", 5000000, 0, 2, 0, kBase / 4},
        {"10 km: 3.55 times: 2^1", 10000000, 0, 1, 0, kBase / 2},
        {"17.7 km: just within half the memory", 17700000, 0, 1, 0, kBase / 2},
        {"17.8 km: beyond half: decimation 0", 17800000, 0, 0, 0, kBase},
        {"36 km: decimation 1", 36000000, 0, 0, 1, 2 * kBase},
        {"100 km: decimation 2", 100000000, 0, 0, 2, 3 * kBase},
        {"500 km: decimation 14", 500000000, 0, 0, 14, 15 * kBase},
        {"400 km on 456 free words: decimation cut to 255", 400000000, 1000, 0, 255, 256 * kBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        DspInputs in = Inputs();
        in.params.stopValue = c.stop;
        in.calibration.traceMemoryLength = c.memory;
        DspWork w;
        w.calibration = in.calibration;
        w.params = in.params;
        w.hwData = in.hwData;
        ASSERT_EQ(PrepareDspParameters(w), DspRefusal::None);
        ChooseSampling(w);
        EXPECT_EQ(Val(w.block.interleave), c.exponent);
        EXPECT_EQ(Val(w.block.decimation), c.decimation);
        // The factor stays 1 when decimating, since the exponent is then 0; interleaving and
        // decimation are not combined in these rows.
        EXPECT_EQ(w.state.interleaveFactor, 1 << c.exponent);
        EXPECT_NEAR(w.state.sampleSpacing, c.spacing, 1e-9);
    }
}

TEST(TraceWindow, WordsOfTheFirstSendAfterASetUp)
{
    // Values worked out by hand from the rules (D = 9076.37 mm, s = 1134.55 mm
    // up to 17.7 km, 6807.28 mm at 100 km): offset length 512 s / D, start and
    // reference index from the whole periods of the start, stop index from
    // the range, g = (extra offset + D) / s, trace offset 512 + g - (2 + 3 - 2)
    // + the part of a period the start leaves over.
    struct Case {
        int32_t start; uint32_t stop; uint16_t pulse;
        int32_t averaging, points, offset, startIndex, reference, stopIndex;
        uint16_t g, traceOffset, count; int32_t words; uint32_t distance;
    };
    // Second row traced: a start of 1000000 mm is 110.18 periods of 9076.37 mm. The 110 whole
    // periods move the start index from 65 to 175 and the stop index from 1181 to 1291, while the
    // reference stays at 65. The remaining 0.18 period is 1.4 samples, of which one whole sample
    // moves the trace offset from 517 to 518. With a negative start it is the reference that moves
    // and the start index that stays at 65.
    const Case cases[] = {
        {0, 10000000, 100, 1299, 50224, 64, 65, 65, 1181, 8, 517, 8816, 9365, 1134546},
        {1000000, 11000000, 100, 1420, 50224, 64, 175, 65, 1291, 8, 518, 8816, 9366, 1134546},
        {-50000, 9950000, 100, 1299, 50224, 64, 65, 71, 1181, 8, 513, 8816, 9361, 1134546},
        {0, 17700000, 100, 2231, 50224, 64, 65, 65, 2029, 8, 517, 15602, 16151, 1134546},
        {0, 100000000, 1000, 12589, 10000, 384, 385, 385, 11445, 1, 510, 14692, 15234, 6807276},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.stop);
        DspInputs in = Inputs();
        in.params.startValue = c.start;
        in.params.stopValue = c.stop;
        in.params.pulseWidth = c.pulse;
        SamplingState st;
        const DspResult r = Compute(in, st);
        ASSERT_TRUE(r.Written()) << DspRefusalText(r.refusal);
        // In these rows the averaging count is 1.1 times the stop index with the fraction dropped:
        // 1181 gives 1299 and 11445 gives 12589.
        EXPECT_EQ(Val(r.block.averagingCount), c.averaging);
        EXPECT_EQ(Val(r.block.pointsPerUpdate), c.points);
        EXPECT_EQ(Val(r.block.offsetLength), c.offset);
        EXPECT_EQ(Val(r.block.startIndex), c.startIndex);
        EXPECT_EQ(Val(r.block.referenceStart), c.reference);
        EXPECT_EQ(Val(r.block.stopIndex), c.stopIndex);
        EXPECT_EQ(st.offsetSamples, c.g);
        EXPECT_EQ(st.traceOffset, c.traceOffset);
        EXPECT_EQ(Val(r.block.traceOffset), c.traceOffset);
        // The count is the range in whole samples plus 2: 10000000 / 1134.546 gives 8814, hence
        // 8816. Adding the 517 words before the trace and the 32 after it gives the 9365 trace
        // words of the first row.
        EXPECT_EQ(st.count, c.count);
        EXPECT_EQ(Val(r.block.traceWords), c.words);
        // The distance is in thousandths of a millimetre, so 1134.546 mm becomes 1134546. It must
        // appear both as a value to write back and in the first sector of the returned parameters.
        EXPECT_EQ(r.writes.sampleDistance, c.distance);
        EXPECT_EQ(Val(r.params.sectors[0].sampleDistance), c.distance);
        EXPECT_EQ(r.writes.sectorStart, c.start);
        EXPECT_EQ(Val(r.params.sectors[0].startPosition), c.start);
        EXPECT_EQ(Val(r.params.sectors[0].startIndex), 0);
    }
}

// A stored averaging count is kept instead of being derived, which is how the test drives the
// points per update down to 8, below the minimum of 52.
TEST(TraceWindow, PointsPerUpdateAtLeast52)
{
    DspInputs in = Inputs();
    in.block.averagingCount = 60000;     // many averages per update
    in.block.displayUpdateTime = 100;    // 4 x (100 / 60000 x 11250 / 4 / 2 + 0.5) = 8
    SamplingState st;
    const DspResult r = Compute(in, st);
    ASSERT_TRUE(r.Written());
    EXPECT_EQ(Val(r.block.pointsPerUpdate), 52);
}

TEST(TraceOffset, PlacedOnTheFirstSendAndKeptOnLaterSends)
{
    DspInputs in = Inputs();
    SamplingState st;
    ASSERT_TRUE(Compute(in, st).Written());
    // The 2 and 3 are the two bytes of the fixture's filter word 0x0203.
    EXPECT_EQ(st.traceOffset, 517);  // 512 + g 8 - (2 + 3 - 2)

    // A later send with other depths: the block's word follows, the published
    // trace keeps its place.
    in.hwData.filter = 0x0505;
    // The same state goes in again, now with traceOffset 517. Both filter bytes are 5, so the
    // amount taken off grows from 3 to 5 + 5 - 2 = 8 and the block's own offset becomes 512.
    const DspResult later = Compute(in, st);
    ASSERT_TRUE(later.Written());
    EXPECT_EQ(st.traceOffset, 517);
    EXPECT_EQ(Val(later.block.traceOffset), 512 + 8 - 8);

    // A set-up that ends with 512 places it again.
    st.traceOffset = kFirstSendOffset;
    ASSERT_TRUE(Compute(in, st).Written());
    EXPECT_EQ(st.traceOffset, 512 + 8 - 8);
}

TEST(PointCount, CutToTheMemoryWithTheSpacingStretched)
{
    // 17.76 km at s = 1134.55 mm: 15653 + 2 samples; with 517 before and 32
    // after they need 16204 words of 16200.
    DspInputs in = Inputs();
    in.params.stopValue = 17760000;
    SamplingState st;
    const DspResult r = Compute(in, st);
    ASSERT_TRUE(r.Written());
    EXPECT_EQ(Val(r.block.traceWords), 16200);
    EXPECT_EQ(st.count, 16200 - 517 - 32);
    // Cutting the count alone would shorten the measured range. The spacing is therefore
    // recomputed as range over remaining samples, 17760000 / 15651 = 1134.7518 mm, and the
    // distance written back follows it.
    EXPECT_DOUBLE_EQ(st.sampleSpacing, 17760000.0 / 15651);
    EXPECT_EQ(r.writes.sampleDistance, 1134751u);

    // The stored memory length is the limit when the module gives one.
    in.params.stopValue = 10000000;
    in.calibration.traceMemoryLength = 9360;  // still 2^1, but 8816 + 517 + 32 = 9365 words wanted
    // The assignment resets the state and passes that same object on. With the state of the first
    // computation the trace offset would count as already placed.
    const DspResult small = Compute(in, st = SamplingState{});
    ASSERT_TRUE(small.Written());
    EXPECT_EQ(Val(small.block.traceWords), 9360);
    EXPECT_EQ(Val(small.block.interleave), 1);
    EXPECT_EQ(st.count, 9360 - 517 - 32);
}

TEST(SampleDistance, IsTheRoundTripOfLightInTheFibreDuringOneSample)
{
    // A sample of f covers c / (2 n f) of fibre: interleaving 2^k samples
    // divides it, decimation by k multiplies it by k + 1.
    const double c = 299792458.0;
    struct Case { int32_t clock; int32_t divider; uint32_t index; uint32_t stop; double perSample; };
    // The expected factor follows from the range: at 25 MHz the base spacing is 4.08 m, so 15656
    // samples hold 63.9 km. That is 3.2 times the 20 km asked for, which gives an interleave of 2.
    const Case cases[] = {
        {180000, 2, 146800, 10000000, 2.0},    // 45 MHz, interleave 2
        {180000, 2, 146800, 1000000, 32.0},    // interleave 32
        {180000, 2, 146800, 17800000, 1.0},
        {180000, 2, 146800, 100000000, 1.0 / 3},  // decimation 2
        {180000, 2, 150000, 10000000, 2.0},    // n = 1.5
        {200000, 4, 146800, 20000000, 2.0},    // 25 MHz: 4.08 m per sample
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << k.clock << " n " << k.index << " stop " << k.stop);
        DspInputs in = Inputs();
        in.calibration.dspClock = k.clock;
        in.calibration.clockDivider = k.divider;
        in.params.sectors[0].refractiveIndex = k.index;
        in.params.stopValue = k.stop;
        SamplingState st;
        const DspResult r = Compute(in, st);
        ASSERT_TRUE(r.Written());
        const double f = k.clock * 1e3 / k.divider / 2;  // Hz
        const double n = k.index / 1e5;
        const double metres = c / (2 * n * f) / k.perSample;
        EXPECT_NEAR(st.sampleSpacing / 1000, metres, 1e-9);
        ASSERT_TRUE(r.writes.sampleDistance.has_value());
        // Dividing by 1e6 turns thousandths of a millimetre into metres. The tolerance is one such
        // unit, because the fraction is dropped and not rounded.
        EXPECT_NEAR(*r.writes.sampleDistance / 1e6, metres, 1e-6);  // 1/1000 mm, truncated
        // The published samples span the range.
        EXPECT_NEAR(st.count * st.sampleSpacing, static_cast<double>(k.stop), 2 * st.sampleSpacing);
        // The board's acquisition period spans f / a samples of its own clock.
        const double a = k.clock * 1e3 / 2 / 8;
        // The acquisition clock depends on the DSP clock and the factor 8 but not on the divider:
        // the 200 MHz row has 12.5 MHz and a period of 8.17 m although its divider is 4.
        EXPECT_NEAR(st.periodLength / 1000, c / (2 * n * a), 1e-9);
    }
}

// Each case starts from fresh inputs and spoils one condition, so the reason reported can be tied
// to it. The second row shows that the start and stop check applies even when a stored block is
// merely continued.
TEST(Refusal, BlocksThatWouldDivideByZeroOrMeasureNothingAreNotComputed)
{
    struct Case { const char* rule; void (*change)(DspInputs&); DspRefusal why; };
    const Case cases[] = {
        {"start equals stop", [](DspInputs& in) { in.params.startValue = 5000; in.params.stopValue = 5000; },
         DspRefusal::StartEqualsStop},
        {"start equals stop, also when continuing",
         [](DspInputs& in) { in.params.stopValue = 0; in.block.directMode = 1; }, DspRefusal::StartEqualsStop},
        {"stop before start", [](DspInputs& in) { in.params.startValue = 20000000; }, DspRefusal::StopBeforeStart},
        {"no refractive index", [](DspInputs& in) { in.params.sectors[0].refractiveIndex = 0; },
         DspRefusal::NoRefractiveIndex},
        {"refractive index beyond a signed word", [](DspInputs& in) { in.params.sectors[0].refractiveIndex = 0x80000000u; },
         DspRefusal::NoRefractiveIndex},
        {"negative clock", [](DspInputs& in) { in.calibration.dspClock = -180000; }, DspRefusal::BadCalibration},
        {"negative divider", [](DspInputs& in) { in.calibration.clockDivider = -2; }, DspRefusal::BadCalibration},
        {"negative acquisition factor", [](DspInputs& in) { in.calibration.acquisitionFactor = -8; },
         DspRefusal::BadCalibration},
        {"memory no larger than the reserved words", [](DspInputs& in) { in.calibration.traceMemoryLength = 544; },
         DspRefusal::BadCalibration},
        {"no pulse and no stored averaging count",
         [](DspInputs& in) { in.params.pulseWidth = 0; }, DspRefusal::NoAveragingCount},
        {"extra offset pushing the trace out of the memory",
         [](DspInputs& in) { in.calibration.extraOffsetLength = 18155563; }, DspRefusal::NoRoomForTrace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        DspInputs in = Inputs();
        c.change(in);
        SamplingState st;
        // Recognisable values that a computation would overwrite; finding them unchanged proves
        // that a refusal leaves the caller's state alone.
        st.count = 77;
        st.sampleSpacing = 3.5;
        const DspResult r = Compute(in, st);
        EXPECT_EQ(r.refusal, c.why) << DspRefusalText(r.refusal);
        EXPECT_FALSE(r.Written());
        // Nothing of the refused computation leaks into the state.
        EXPECT_EQ(st.traceOffset, kFirstSendOffset);
        EXPECT_EQ(st.count, 77);
        EXPECT_EQ(st.sampleSpacing, 3.5);
    }

    // The refusals name conditions, not limits: just inside each one computes.
    DspInputs in = Inputs();
    // A pulse width of 0 is accepted here because the averaging count is already stored and need
    // not be derived.
    in.params.pulseWidth = 0;
    in.block.averagingCount = 5;
    SamplingState st;
    EXPECT_TRUE(Compute(in, st).Written());
    in = Inputs();
    // One word more than the refused 544. Decimation reaches its limit of 255, giving a spacing of
    // about 581 m, so 10 km would want 19 samples. With 509 words before and 32 after only 4 fit,
    // and the spacing is stretched to cover the range.
    in.calibration.traceMemoryLength = 545;
    EXPECT_TRUE(Compute(in, st = SamplingState{}).Written());
    EXPECT_EQ(st.count, 545 - (512 + 0 - 3) - 32);  // one acquisition's worth, stretched
}

// With directMode set the stored block goes through unrecomputed: decimation and trace words keep
// their values, and the state is not touched. Only the mode fields are renewed: the command
// becomes the measurement mode, the parameter 1, and modeGiven falls back to 0.
TEST(DirectMode, ContinuingPassesTheStoredBlockWithTheMode)
{
    DspInputs in = Inputs();
    in.block.directMode = 1;
    in.block.decimation = 3;
    in.block.traceWords = 1234;
    in.block.modeGiven = 1;
    in.hwData.measMode = static_cast<meas_mode>(18);
    SamplingState st;
    st.count = 99;
    const DspResult r = Compute(in, st);
    ASSERT_TRUE(r.Written());
    EXPECT_EQ(Val(r.block.command), 18);
    EXPECT_EQ(Val(r.block.modeParameter), 1);
    EXPECT_EQ(Val(r.block.modeGiven), 0);
    EXPECT_EQ(Val(r.block.decimation), 3);
    EXPECT_EQ(Val(r.block.traceWords), 1234);
    EXPECT_EQ(st.count, 99);
    EXPECT_FALSE(r.writes.sampleDistance.has_value());
}

// The stored parameter 15 keeps mode 20 as the command instead of moving it into command 24. The
// block is still computed and sent, but neither a sample distance nor a sector start is requested
// as a write.
TEST(LengthEstimateBlock, CarriesNoSampleDistance)
{
    DspInputs in = Inputs();
    in.hwData.measMode = static_cast<meas_mode>(20);
    in.block.modeParameter = 15;
    SamplingState st;
    const DspResult r = Compute(in, st);
    ASSERT_TRUE(r.Written());
    EXPECT_EQ(Val(r.block.command), 20);
    EXPECT_EQ(Val(r.block.modeParameter), 15);
    EXPECT_EQ(Val(r.block.modeGiven), 1);
    EXPECT_FALSE(r.writes.sampleDistance.has_value());
    EXPECT_FALSE(r.writes.sectorStart.has_value());
}

// Whatever the records hold, the computation refuses or yields a block whose
// counts fit the memory; the sanitizers see every conversion on the way.
TEST(HostileRecords, NeverOverflowOrDivideByZero)
{
    // A fixed seed gives the same records on each run. The generator is shared by all rounds, so
    // repeating one failing round means running those before it as well.
    std::mt19937 rng(20240611);
    // Five of six draws are values where arithmetic tends to break or turn: 0, -1 to 1, both ends
    // of the range and moderate positives. The sixth is any 32-bit pattern.
    auto word = [&rng]() -> int32_t {
        switch (rng() % 6) {
        case 0: return 0;
        case 1: return static_cast<int32_t>(rng() % 3) - 1;
        case 2: return std::numeric_limits<int32_t>::max();
        case 3: return std::numeric_limits<int32_t>::min();
        case 4: return static_cast<int32_t>(rng() % 200000);
        default: return static_cast<int32_t>(rng());
        }
    };
    int written = 0;
    for (int i = 0; i < 20000; ++i) {
        DspInputs in = Inputs();
        // The different divisors here and below mix spoiled and intact records, so that a bad
        // block also meets a good calibration and the other way round. With everything random
        // nearly all rounds would end in a refusal.
        if (i % 2) {
            int32_t words[42];
            for (auto& x : words) x = word();
            std::memcpy(&in.block, words, sizeof words);
        }
        if (i % 3) {
            in.calibration.dspClock = word();
            in.calibration.clockDivider = word();
            in.calibration.acquisitionFactor = word();
            // Four of five lengths stay below 20000, near the real memory size, so that cutting
            // the count to the memory is exercised often.
            in.calibration.traceMemoryLength = i % 5 ? static_cast<int32_t>(rng() % 20000) : word();
            in.calibration.extraOffsetLength = word();
            in.calibration.channel[0].wavelength = word();
        }
        in.params.startValue = word();
        in.params.stopValue = static_cast<uint32_t>(word());
        in.params.pulseWidth = static_cast<uint16_t>(rng());
        in.params.wavelength = static_cast<uint16_t>(rng());
        in.params.sectors[0].refractiveIndex = i % 4 ? test::kIndex + rng() % 10000 : static_cast<uint32_t>(word());
        in.params.sectors[0].scatterCoefficient = static_cast<uint32_t>(word());
        in.hwData.filter = static_cast<uint32_t>(word());
        // Values up to 299 also cover modes above 288, which leave the stored command in place.
        in.hwData.measMode = static_cast<meas_mode>(rng() % 300);
        in.hwData.receiverBandwidth = static_cast<uint16_t>(rng() % 6);
        in.userMode = static_cast<uint8_t>(rng() % 5);

        SamplingState st;
        // Odd rounds are first sends that place the trace; even rounds mostly carry an arbitrary
        // offset that has to be kept, and the trace must still fit behind it.
        st.traceOffset = i % 2 ? kFirstSendOffset : static_cast<uint16_t>(rng());
        const DspResult r = ComputeDspParameters(in, st);
        // Refused rounds yield no block, and a continued one carries the random stored words
        // unchanged, so the bounds below do not hold for it.
        if (!r.Written() || r.block.directMode != 0)
            continue;
        ++written;
        const int32_t memory = in.calibration.traceMemoryLength != 0 ? in.calibration.traceMemoryLength
                                                                      : kDefaultMemoryLength;
        SCOPED_TRACE(i);
        ASSERT_GT(st.sampleSpacing, 0);
        ASSERT_TRUE(std::isfinite(st.sampleSpacing));
        ASSERT_GE(st.count, 1);
        ASSERT_LE(Val(r.block.traceWords), memory);
        if (memory <= 65535) {
            // The sum uses the offset kept in the state, not the one in the block; the two can
            // differ on later sends.
            ASSERT_EQ(Val(r.block.traceWords), st.count + st.traceOffset + 32);
        }
        ASSERT_GE(Val(r.block.pointsPerUpdate), 52);
        ASSERT_LE(Val(r.block.averagingCount), 65535);
        ASSERT_GE(Val(r.block.interleave), 0);
        ASSERT_LE(Val(r.block.interleave), 5);
        ASSERT_GE(Val(r.block.decimation), 0);
        ASSERT_LE(Val(r.block.decimation), 255);
    }
    // Without this the test would also pass if each round were refused and no bound were ever
    // checked.
    EXPECT_GT(written, 1000);  // the sweep reaches the arithmetic, not only the refusals
}

}  // namespace
}  // namespace mensorix
