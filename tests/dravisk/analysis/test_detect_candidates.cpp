// Candidates of the non-reflective passes over hand-made difference signals,
// and the rules that judge them without the fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace {

// Pass 2 of a 100 ns trace: w 17, window 34, gap 17; D all zero.
class CandidateTest : public testing::Test {
protected:
    void SetUp() override
    {
        DetectStorage_st& s = DetectStorage();
        s.run.N = 4000;
        s.run.w = 17;
        s.run.W = 34;
        s.run.G = 17;
        s.run.G0 = 17;
        s.run.passFlag = 1;
        s.params.stitchRun = 0;
        s.params.partOffset = 0;
        s.listStart = 0;
        s.count = 0;
        s.room = kRawEventCount;
        s.candidateCount = 0;
        s.candidateFloor = 100;
        std::fill(std::begin(s.D), std::end(s.D), 0);
    }
    static void Set(int32_t from, int32_t to, int32_t value)
    {
        std::fill(DetectStorage().D + from, DetectStorage().D + to + 1, value);
    }
    static void Ramp(int32_t from, int32_t to, int32_t v0, int32_t v1)
    {
        for (int32_t j = from; j <= to; ++j)
            DetectStorage().D[j] = v0 + (v1 - v0) * (j - from) / (to - from);
    }
    static std::vector<int32_t> Centres()
    {
        const DetectStorage_st& s = DetectStorage();
        std::vector<int32_t> c;
        for (int32_t i = 0; i < s.candidateCount; ++i)
            c.push_back(s.candidates[i].centre);
        EXPECT_EQ(s.candidates[s.candidateCount].centre, 0);  // end mark
        return c;
    }
};

// Two steps closer than their plateaus: one top spanning both, with a
// saddle between, is split at its centre into the two.
TEST_F(CandidateTest, PlateauWiderThanAPulseIsSplitInTwo)
{
    Ramp(960, 1000, 0, 500);
    Set(1000, 1010, 500);
    Set(1011, 1089, 300);
    Set(1090, 1100, 500);
    Ramp(1100, 1140, 500, 0);
    SplitCandidates(934, 900, 1250, 0);
    EXPECT_EQ(Centres(), (std::vector<int32_t>{1005, 1095}));
    const Candidate_st& first = DetectStorage().candidates[0];
    EXPECT_EQ(first.dCentre, 500);
    EXPECT_EQ(first.right, 1011);  // where D stopped falling
    EXPECT_LT(first.left, 1000);
}

TEST_F(CandidateTest, TopWithinAQuarterWindowOfTheRangeEndsGivesNone)
{
    Set(903, 906, 500);  // W/4 = 8 from lo
    SplitCandidates(934, 900, 1250, 0);
    EXPECT_TRUE(Centres().empty());
    Set(903, 906, 0);
    Set(1243, 1246, 500);  // beyond hi - W/4
    SplitCandidates(934, 900, 1250, 0);
    EXPECT_TRUE(Centres().empty());
    Set(1243, 1246, 0);
    Set(1100, 1104, 80);  // below the candidate floor
    SplitCandidates(934, 900, 1250, 0);
    EXPECT_TRUE(Centres().empty());
    SplitCandidates(934, 900, 903, 0);  // shorter than G/4: not searched
    EXPECT_TRUE(Centres().empty());
}

TEST_F(CandidateTest, GainsAreSearchedOnOneSideOnly)
{
    // The deepest dip at the left edge: the search goes on to its right.
    Set(904, 906, -500);
    Set(989, 991, -300);
    SplitCandidates(966, 900, 1000, 1);
    EXPECT_EQ(Centres(), (std::vector<int32_t>{905, 990}));
    // The deepest dip in the middle: only its left is searched, and that is
    // past the range start.
    Set(904, 906, 0);
    Set(949, 951, -500);
    DetectStorage().candidateCount = 0;
    SplitCandidates(966, 900, 1000, 1);
    EXPECT_EQ(Centres(), (std::vector<int32_t>{950}));
}

struct RatioCase {
    int32_t halfWidth;
    int32_t ratio;
};
const RatioCase kRatios[] = {
    {60, 11},   // (121 + 1) x 10 / 2 (W + G)
    {80, 15},   // wide enough to be fitted with the pulse scaled
    {120, 20},  // the search spans 2 (W + G) at most
};

TEST_F(CandidateTest, StepWidthRatioInTenthsOfTwoWindows)
{
    for (const RatioCase& c : kRatios) {
        SCOPED_TRACE(c.halfWidth);
        std::fill(std::begin(DetectStorage().D), std::end(DetectStorage().D), 0);
        Set(2000 - c.halfWidth, 2000 + c.halfWidth, 500);
        EXPECT_EQ(StepWidthRatio(Candidate_st{2000, 0, 0, 500}, 10), c.ratio);
    }
}

TEST_F(CandidateTest, PlateauCheckWantsQuietSurroundings)
{
    DetectStorage_st& s = DetectStorage();
    const Candidate_st c{2000, 0, 0, 500};
    Set(0, 3999, 10);
    Set(1980, 2020, 500);
    EXPECT_EQ(CheckPlateau(c, 10, 0, 3999, 0, 2003, 60), 2000 + 17);
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.raw[0].kind, kRawLoss);
    EXPECT_EQ(s.raw[0].start, 2003u);
    EXPECT_EQ(s.raw[0].end, 2003u + 17);

    Set(2080, 2080, -200);  // a rise nearby, deeper than a third of the step
    EXPECT_EQ(CheckPlateau(c, 10, 0, 3999, 0, 2003, 60), -4);
    Set(2080, 2080, 10);
    Set(2060, 2061, 300);  // too little of the surroundings is quiet: no entry
    EXPECT_EQ(CheckPlateau(c, 10, 0, 3999, 0, 2003, 60), 2000 + 17);
    EXPECT_EQ(s.count, 1);
    Set(2060, 2061, 10);

    // Too close to the segment's ends, except on the side a stitch joins.
    EXPECT_EQ(CheckPlateau(c, 10, 1950, 3999, 0, 2003, 60), -1);
    EXPECT_EQ(CheckPlateau(c, 10, 0, 2050, 0, 2003, 60), -2);
    s.params.stitchRun = 2;
    EXPECT_GT(CheckPlateau(c, 10, 1950, 3999, 0, 2003, 60), 0);
    s.params.stitchRun = 1;
    EXPECT_GT(CheckPlateau(c, 10, 0, 2050, 0, 2003, 60), 0);

    // Gains: a dip with the surroundings above the mark.
    s.params.stitchRun = 0;
    Set(1980, 2020, -400);
    EXPECT_EQ(CheckPlateau(Candidate_st{2000, 0, 0, -400}, 10, 0, 3999, 1, 2003, 60), 2017);
    EXPECT_EQ(s.raw[0].kind, kRawGain);  // the newest of the entries at 2003
}

// A 6 dB step in pass 2 is measured on the trace; D is the pass's again after.
TEST(MeasureLargeStep, MeasuresOnTheTraceAndRestoresD)
{
    synth::Fibre f;
    f.startLevel = 36000;
    f.events = {{1500, 6000}};
    const std::vector<uint16_t> trace = synth::Make(f);
    synth::Detect(f, trace);  // leaves the raised working copy and the run quantities
    DetectStorage_st& s = DetectStorage();
    s.run.passFlag = 1;
    s.run.W = 34;
    s.run.G = 17;
    s.run.G0 = 17;
    s.listStart = 0;
    s.count = 0;
    s.room = kRawEventCount;
    ComputeGapDifference(0, s.run.N);
    const std::vector<int32_t> before(std::begin(s.D), std::end(s.D));
    const int32_t x = static_cast<int32_t>(std::max_element(s.D + 1400, s.D + 1600) - s.D);
    const Candidate_st c{x, 0, 0, s.D[x]};
    ASSERT_GT(c.dCentre, 5000);

    const int32_t result = MeasureLargeStep(c, 20, 60, 1504);
    EXPECT_GT(result, 1500);
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.raw[0].kind, kRawLoss);
    EXPECT_EQ(s.raw[0].start, 1504u);
    EXPECT_GT(s.raw[0].end, 1504u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), s.D));
    EXPECT_EQ(s.run.W, 34);
    EXPECT_EQ(s.run.G, 17);

    s.run.passFlag = 0;  // pass 3 does not measure
    EXPECT_EQ(MeasureLargeStep(c, 20, 60, 1504), -1);
    EXPECT_EQ(s.count, 1);
}

}  // namespace
