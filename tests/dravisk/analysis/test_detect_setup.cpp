// Detection set-up: noise threshold, run quantities, raw list, difference
// signals, segments and sections.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace {

// The instrument's noise threshold table, as the calibration defines it.
const uint16_t kTable[133] = {
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,
    16000, 16000, 16000, 16000, 16000, 16000, 16000,
    6150, 4652, 3784, 3177, 2714, 2344, 2040, 1785, 1567, 1380, 1218, 1076, 952, 844, 748,
    663, 588, 522, 464, 412, 366, 325, 288, 256, 228, 202, 180, 160, 142, 126, 112, 99, 88,
    78, 70, 62, 55, 49, 43, 38, 34, 30, 27, 24, 21, 19, 17, 15, 13, 11, 10, 9, 8, 7, 6, 5,
    5, 4, 4, 3, 3, 2, 2, 2, 2, 1};

constexpr int32_t kOffset = 20000;

// Noise threshold at a distance x above the noise offset, margin M, floor F.
int32_t ThresholdAt(int32_t x, int32_t M = 0, int32_t F = std::numeric_limits<int32_t>::min())
{
    RunQuantities_st& r = DetectStorage().run;
    r.O = kOffset;
    r.M = M;
    r.F = F;
    return NoiseThreshold(static_cast<uint16_t>(kOffset + x));
}

TEST(NoiseThreshold, HoldsTheTableEntriesExactly)
{
    for (int32_t k = 1; k <= 131; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ThresholdAt(256 * (k - 66)), kTable[k]);
    }
    // Exactly at entry 0 the rule for levels far below the offset holds;
    // one level above it the entry does.
    EXPECT_EQ(ThresholdAt(-16895), kTable[0] + ((1 * (kTable[1] - kTable[0])) >> 8));
    // The last entry is reached only by interpolation, 255 levels above entry 131.
    EXPECT_EQ(ThresholdAt(16895), kTable[131] + ((255 * (kTable[132] - kTable[131])) >> 8));
}

TEST(NoiseThreshold, InterpolatesWithAnArithmeticShift)
{
    // 6150 - 1498/256 rounds towards minus infinity: 6144, not 6145.
    EXPECT_EQ(ThresholdAt(257), 6144);
    EXPECT_EQ(ThresholdAt(256 + 128), 6150 - 749);
    EXPECT_EQ(ThresholdAt(-1), 16000);  // inside the flat part of the table
}

TEST(NoiseThreshold, OutsideTheTableAndWithMarginAndFloor)
{
    EXPECT_EQ(ThresholdAt(0, 48), 16000 + 48);   // a level exactly at the offset
    EXPECT_EQ(ThresholdAt(16896, 48, 0), 48);     // 16,896 above: the margin alone
    EXPECT_EQ(ThresholdAt(16896, 48, 70), 70);    // ... or the floor when higher
    EXPECT_EQ(ThresholdAt(-20000), 20000);        // far below: its own distance
    EXPECT_EQ(ThresholdAt(-16896), 16896);
    EXPECT_EQ(ThresholdAt(-16895), 16000);
    EXPECT_EQ(ThresholdAt(5000, 0, 700), 700);
}

// The detection takes the threshold of a block's highest sample for every
// sample of the block: that holds only while no level has a higher
// threshold than a lower one.
TEST(NoiseThreshold, NeverRisesWithTheLevel)
{
    struct Case {
        int32_t offset, margin, floor;
    };
    const Case kCases[] = {
        {kOffset, 0, std::numeric_limits<int32_t>::min()},
        {0, 48, 0},          // every level above the offset
        {65535, 48, 700},    // every level below it
        {30000, 0, -100},    // a floor under the table
    };
    RunQuantities_st& r = DetectStorage().run;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.offset);
        r.O = c.offset;
        r.M = c.margin;
        r.F = c.floor;
        int32_t previous = NoiseThreshold(0);
        for (int32_t level = 1; level <= 65535; ++level) {
            const int32_t t = NoiseThreshold(static_cast<uint16_t>(level));
            ASSERT_LE(t, previous) << "level " << level;
            previous = t;
        }
    }
}

TEST(RippleMargin, SharesTheRippleOverTheLogOfTheLength)
{
    EXPECT_EQ(RippleMargin(150, 1185), 48);
    EXPECT_EQ(RippleMargin(75, 1185), 24);
    EXPECT_EQ(RippleMargin(100, 10), 100);
    EXPECT_EQ(RippleMargin(150, 1), 150);  // no logarithm to divide by
    EXPECT_EQ(RippleMargin(150, 0), 150);
}

// The instrument's example: bandwidth 2700, 1000 ns, index 1.468, 2.04 m
// per sample, filter depth 8.
TEST(RunQuantities, FollowTheReceiverAndPulse)
{
    synth::Fibre f;
    f.pulseWidth = 1000;
    f.bandwidth = 2700;
    f.refractiveIndex = 146800;
    f.sampleDistance = 2040816;
    f.filter = 8;
    f.samples = 4000;
    const std::vector<uint16_t> trace = synth::Make(f);
    synth::Detect(f, trace);
    const RunQuantities_st& r = RunQuantities();
    EXPECT_EQ(r.tr, 1185);  // 185 ns of receiver plus the pulse
    EXPECT_EQ(r.w, 67);     // 59 samples of pulse plus the filter depth
    EXPECT_EQ(r.b, 17);
    EXPECT_EQ(r.h, 33);
    EXPECT_EQ(r.q, 16);
    EXPECT_EQ(r.w1, 16);
    EXPECT_EQ(ScanParameters().passWindow, 16);
    EXPECT_EQ(r.Lw, 120999);
    EXPECT_EQ(r.Smax, 12077);
    EXPECT_EQ(r.B, 51500);
    EXPECT_EQ(r.F, 0);
    // Left by pass 3: window 2w, gap w, the full ripple.
    EXPECT_EQ(r.W, 134);
    EXPECT_EQ(r.G, 67);
    EXPECT_EQ(r.G0, 67);
    EXPECT_EQ(ScanParameters().gap, 67);
    EXPECT_EQ(r.M, 48);
    EXPECT_EQ(r.O, ScanParameters().noiseLevel - 5353);
    EXPECT_EQ(r.passFlag, 0);
    EXPECT_EQ(r.E, 65535);
}

struct FloorCase {
    uint32_t refl;
    uint32_t nonRefl;
    int32_t floor;
};
const FloorCase kFloors[] = {
    {0, 0, 0},            // reflective threshold off: no floor
    {0, 1000, 0},
    {50000, 0, 0},        // 0.3 x 11,500 = 3450, but 0.7 x 0 is lower
    {60000, 1000, 450},   // 0.3 x 1500
    {60000, 100, 70},     // 0.7 x the non-reflective threshold is lower
    {50000, 1000, 500},   // 700 is lower than 3450, and at most 500
    {65000, 1000, -1049}, // a reflective threshold above the backscatter level
};

TEST(RunQuantities, ThresholdFloor)
{
    synth::Fibre f;  // 100 ns: backscatter level 61,500
    const std::vector<uint16_t> trace = synth::Make(f);
    for (const FloorCase& c : kFloors) {
        SCOPED_TRACE(testing::Message() << c.refl << " " << c.nonRefl);
        synth::Thresholds th;
        th.reflective = c.refl;
        th.nonReflective = c.nonRefl;
        synth::Detect(f, trace, th);
        EXPECT_EQ(RunQuantities().B, 61500);
        EXPECT_EQ(RunQuantities().F, c.floor);
    }
}

// A trace shorter than one pulse.
TEST(DetectEvents, TraceShorterThanAPulseGetsTheLaunchAtMost)
{
    for (int32_t n : {0, 1, 12, 17}) {
        SCOPED_TRACE(n);
        synth::Fibre f;  // w = 17
        f.samples = n;
        std::vector<uint16_t> low(static_cast<size_t>(n), 100);  // all in the noise
        std::vector<RawEvent_st> found = synth::Detect(f, low);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, kRawReflective);
        EXPECT_EQ(found[0].start, 0u);
        EXPECT_EQ(found[0].end, 0u);
        f.startPosition = 200000;  // beyond one pulse from the instrument
        EXPECT_TRUE(synth::Detect(f, low).empty());
    }
}

TEST(DetectEvents, EndEntryAtTheWthSampleNearTheNoise)
{
    synth::Fibre f;
    const int32_t noise = synth::Params(f, nullptr).noiseLevel;
    std::vector<uint16_t> trace(4000, static_cast<uint16_t>(noise + 2000));
    EXPECT_TRUE(synth::Detect(f, trace).size() == 1u);  // the launch, no end entry

    std::fill(trace.begin() + 2000, trace.end(), 0);  // raised to the floor, still counted
    const std::vector<RawEvent_st> found = synth::Detect(f, trace);
    ASSERT_FALSE(found.empty());
    const RawEvent_st& last = found.back();
    EXPECT_EQ(last.kind, kRawBackscatterEnd);
    EXPECT_EQ(last.start, 2000u + 17 - 1);
    EXPECT_EQ(last.end, last.start);
    EXPECT_EQ(RunQuantities().R, 2000 + 17 - 1);
}

TEST(DetectEvents, RaisesLowSamplesToTheFloorInTheWorkingCopy)
{
    synth::Fibre f;
    std::vector<uint16_t> work(kDetectMaxSamples, 30000);
    work[100] = 10;
    work[200] = 7799;
    ScanParameters() = synth::Params(f, work.data());
    ScanParameters().noiseLevel = 11800;  // floor 4000 below
    DetectEvents(1);
    EXPECT_EQ(work[100], 7800);
    EXPECT_EQ(work[200], 7800);
    EXPECT_EQ(work[300], 30000);
}

// Raw list: a fresh list from InsertRawEvent alone.
void FreshList(int32_t n, uint16_t partOffset = 0)
{
    DetectStorage_st& s = DetectStorage();
    s.listStart = 0;
    s.count = 0;
    s.room = kRawEventCount;
    s.run.N = n;
    s.params.partOffset = partOffset;
}

TEST(InsertRawEvent, KeepsStartOrderAndPutsTiesInFront)
{
    FreshList(1000);
    InsertRawEvent(kRawLoss, 500, 517, kSubPlain);
    InsertRawEvent(kRawReflective, 100, 150, kSubPlain);
    InsertRawEvent(kRawGain, 500, 510, kSubPlain);
    InsertRawEvent(kRawBackscatterEnd, 900, 900, kSubPlain);
    const RawEvent_st* list = GetRawEvents();
    ASSERT_EQ(DetectStorage().count, 4);
    EXPECT_EQ(list[0].kind, kRawReflective);
    EXPECT_EQ(list[1].kind, kRawGain);  // the newer entry at start 500 goes first
    EXPECT_EQ(list[2].kind, kRawLoss);
    EXPECT_EQ(list[3].kind, kRawBackscatterEnd);
    EXPECT_EQ(list[0].partFlag, 0);
}

TEST(InsertRawEvent, DropsEntriesBeyondTheRoomAndKeepsIndexesOnTheTrace)
{
    FreshList(1000, 7);
    for (int32_t i = 0; i < 300; ++i)
        InsertRawEvent(kRawLoss, 300 - i, 310 - i, kSubPlain);
    EXPECT_EQ(DetectStorage().count, kRawEventCount - 2);
    EXPECT_EQ(GetRawEvents()[0].partFlag, 1);
    FreshList(1000);
    InsertRawEvent(kRawLoss, -5, 4000, kSubPlain);
    EXPECT_EQ(GetRawEvents()[0].start, 0u);
    EXPECT_EQ(GetRawEvents()[0].end, 999u);
}

TEST(DetectEvents, AppendModeFollowsThePreviousRun)
{
    synth::Fibre first;
    first.events = {{1500, 500, 45000}};
    synth::Fibre second;
    second.events = {{1000, 1000}};
    const std::vector<uint16_t> a = synth::Make(first);
    const std::vector<uint16_t> b = synth::Make(second);
    const std::vector<RawEvent_st> alone = synth::Detect(second, b);

    const std::vector<RawEvent_st> old = synth::Detect(first, a);
    std::vector<uint16_t> work(b.begin(), b.end());
    work.resize(kDetectMaxSamples);
    ScanParams_st& p = ScanParameters();
    p = synth::Params(second, work.data());
    p.partOffset = 2000;
    const RawEvent_st* list = DetectEvents(0);
    EXPECT_EQ(DetectStorage().room, kRawEventCount - static_cast<int32_t>(old.size()));
    for (size_t i = 0; i < old.size(); ++i) {
        EXPECT_EQ(list[i].start, old[i].start);
        EXPECT_EQ(list[i].partFlag, 0);
    }
    for (size_t i = 0; i < alone.size(); ++i) {
        const RawEvent_st& e = list[old.size() + i];
        EXPECT_EQ(e.kind, alone[i].kind);
        EXPECT_EQ(e.start, alone[i].start);
        EXPECT_EQ(e.partFlag, 1);
    }
    EXPECT_EQ(list[old.size() + alone.size()].kind, kRawListEnd);
}

// Difference signals against their definitions, summed out in full.
TEST(DifferenceSignals, MatchTheirWindowSums)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> level(0, 65535);
    std::vector<uint16_t> x(kDetectMaxSamples);
    for (auto& v : x)
        v = static_cast<uint16_t>(level(rng));
    DetectStorage_st& s = DetectStorage();
    s.params.samples = x.data();
    s.run.N = 500;
    s.run.w1 = 4;
    ComputeDifference();
    for (int32_t i = 0; i < kDetectMaxSamples; ++i) {
        int64_t expect = 0;
        if (i >= 4 && i <= 500 - 4 - 1) {
            int64_t sum = 0;
            for (int32_t j = i - 3; j <= i; ++j)
                sum += x[j];
            for (int32_t j = i + 1; j <= i + 4; ++j)
                sum -= x[j];
            expect = sum / 4;
        }
        ASSERT_EQ(s.D[i], expect) << i;
    }

    const int32_t from = 37, to = 450, W = 10, G = 7;
    s.run.W = W;
    s.run.G = G;
    ComputeGapDifference(from, to);
    int64_t last = 0;
    for (int32_t j = 0; j < kDetectMaxSamples; ++j) {
        int64_t expect = 0;
        if (j >= W && j <= (to - from) - W - G - 1) {
            int64_t sum = 0;
            for (int32_t k = from + j - W + 1; k <= from + j; ++k)
                sum += x[k];
            for (int32_t k = from + j + G + 1; k <= from + j + G + W; ++k)
                sum -= x[k];
            expect = last = sum / W;
        } else if (j > W && j <= (to - from) - 2) {
            expect = last;  // the tail repeats the last value
        }
        ASSERT_EQ(s.D[j], expect) << j;
    }
}

TEST(BuildSegments, StretchesBetweenTheEntries)
{
    FreshList(2000);
    BuildSegments();
    DetectStorage_st& s = DetectStorage();
    ASSERT_EQ(s.segmentCount, 1);
    EXPECT_EQ(s.segments[0].start, 0);
    EXPECT_EQ(s.segments[0].end, 1999);

    InsertRawEvent(kRawReflective, 0, 21, kSubPlain);
    InsertRawEvent(kRawLoss, 500, 517, kSubPlain);
    InsertRawEvent(kRawReflective, 900, 950, kSubPlain);
    BuildSegments();
    ASSERT_EQ(s.segmentCount, 3);
    EXPECT_EQ(s.segments[0].start, 21);  // the launch entry is skipped
    EXPECT_EQ(s.segments[0].end, 500);
    EXPECT_EQ(s.segments[1].start, 517);
    EXPECT_EQ(s.segments[1].end, 900);
    EXPECT_EQ(s.segments[2].start, 950);
    EXPECT_EQ(s.segments[2].end, 1999);

    FreshList(2000);
    InsertRawEvent(kRawLoss, 500, 517, kSubPlain);
    BuildSegments();
    ASSERT_EQ(s.segmentCount, 2);
    EXPECT_EQ(s.segments[0].start, 0);
    EXPECT_EQ(s.segments[0].end, 500);
}

// Sections over a hand-made D: threshold 20 everywhere (margin only), slope
// ceiling A = 102 for 50 samples of 2.04 m at 0.2 dB/km.
class SectionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        x_.assign(kDetectMaxSamples, 40000);
        DetectStorage_st& s = DetectStorage();
        s.params = ScanParams_st{};
        s.params.samples = x_.data();
        s.params.sampleDistance = 2040816;
        s.params.fiberAttenuation = 1000;
        s.run.N = 1000;
        s.run.w = 17;
        s.run.O = 0;
        s.run.M = 20;
        s.run.F = 0;
        std::fill(std::begin(s.D), std::end(s.D), 10);
    }
    static const Section_st& At(int32_t k) { return DetectStorage().sections[k]; }
    std::vector<uint16_t> x_;
};

TEST_F(SectionsTest, StraightStretchesBetweenAStep)
{
    DetectStorage_st& s = DetectStorage();
    std::fill(s.D + 400, s.D + 450, 500);
    FindSections(0, 1000, 40, 4, 0, 50);
    ASSERT_EQ(s.sectionCount, 3);
    // The first run opens once two misses (threshold / 8) have passed.
    EXPECT_EQ(At(0).start, 5);
    EXPECT_EQ(At(0).end, 401);
    EXPECT_EQ(At(0).level, 10);
    EXPECT_EQ(At(0).synthetic, 0);
    EXPECT_EQ(At(1).start, 451);
    EXPECT_EQ(At(1).end, 996);
    EXPECT_EQ(At(1).level, 10);
    EXPECT_EQ(At(2).start, 996);  // the closing record
    EXPECT_EQ(At(2).end, 0);
    EXPECT_EQ(At(2).level, 0);
}

TEST_F(SectionsTest, SyntheticSectionInFrontAndForARangeWithoutAny)
{
    DetectStorage_st& s = DetectStorage();
    std::fill(s.D, s.D + 100, 500);
    FindSections(0, 1000, 40, 4, 0, 50);
    ASSERT_EQ(s.sectionCount, 3);
    EXPECT_EQ(At(0).start, 17);
    EXPECT_EQ(At(0).end, At(1).start - 17);
    EXPECT_EQ(At(0).level, 10);
    EXPECT_EQ(At(0).synthetic, 1);

    // Everything above the slope ceiling: one made-up section, its level the
    // nominal fall (A/5) brought into the range of D.
    std::fill(std::begin(s.D), std::end(s.D), 500);
    FindSections(0, 1000, 40, 4, 0, 50);
    ASSERT_EQ(s.sectionCount, 2);
    EXPECT_EQ(At(0).start, 0);
    EXPECT_EQ(At(0).end, 996);
    EXPECT_EQ(At(0).level, 500);
    EXPECT_EQ(At(0).synthetic, 1);
    std::fill(std::begin(s.D), std::end(s.D), -30);
    FindSections(0, 1000, 40, 4, 0, 50);
    EXPECT_EQ(At(0).level, 1);  // at least 1
}

TEST_F(SectionsTest, StopsAtNinetyEightSections)
{
    DetectStorage_st& s = DetectStorage();
    s.run.N = kDetectMaxSamples;
    for (int32_t i = 0; i < kDetectMaxSamples; ++i)
        s.D[i] = (i % 12) < 8 ? 10 : 500;
    FindSections(0, kDetectMaxSamples, 3, 0, 0, 50);
    EXPECT_EQ(s.sectionCount, 99);
    EXPECT_EQ(At(98).end, 0);  // closing record
}

}  // namespace
