// Step-model fit: templates, correlation, and the fit near a candidate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace {

// Run quantities of a 1000 ns pulse at 2.04 m per sample, bandwidth 2700,
// filter 8, as pass 3 leaves them: w 67, W 134, gap 67.
void LongPulse()
{
    DetectStorage_st& s = DetectStorage();
    s.params = ScanParams_st{};
    s.params.pulseWidth = 1000;
    s.params.sampleDistance = 2040816;
    s.params.receiverBandwidth = 2700;
    s.params.filter = 8;
    s.run.w = 67;
    s.run.W = 134;
    s.run.G = 67;
    s.run.G0 = 67;
}

struct Geometry {
    int32_t w;
    int32_t d;
    int32_t L;
};
const Geometry kGeometry[] = {
    {3, 1, 9}, {16, 1, 48}, {17, 2, 25}, {67, 5, 40}, {2000, 123, 48},
};

TEST(StepTemplate, DecimatesThreePulsesIntoAtMost48Points)
{
    LongPulse();
    StepTemplate_st t;
    for (const Geometry& g : kGeometry) {
        SCOPED_TRACE(g.w);
        DetectStorage().run.w = g.w;
        BuildLossTemplate(t, 1000, 200);
        EXPECT_EQ(DetectStorage().decimation, g.d);
        EXPECT_EQ(DetectStorage().templateLength, g.L);
    }
}

TEST(StepTemplate, LossFallsByItsHeightOnTheBackscatterSlope)
{
    LongPulse();
    StepTemplate_st t;
    BuildLossTemplate(t, 1000, 201);  // slope 201 / (W + G0) = 1 per sample
    const int32_t L = DetectStorage().templateLength;
    const int32_t d = DetectStorage().decimation;
    ASSERT_EQ(L, 40);
    EXPECT_EQ(t.level[0], 1000 + 10 + (L - 1) * d);  // flat third, plus the slope
    EXPECT_EQ(t.level[12], 1000 + 10 + (L - 13) * d);
    EXPECT_NEAR(t.level[L - 1], 10, 1);  // the whole step is down at the end
    double sum = 0, squares = 0;
    for (int32_t j = 0; j < L; ++j) {
        if (j > 0) {
            EXPECT_LE(t.level[j], t.level[j - 1]) << j;
        }
        sum += t.level[j];
        squares += static_cast<double>(t.level[j]) * t.level[j];
    }
    EXPECT_DOUBLE_EQ(t.mean, sum / L);
    EXPECT_NEAR(t.variance, squares / L - t.mean * t.mean, 1e-6);
    EXPECT_NEAR(t.deviation, std::sqrt(t.variance), 1e-9);

    // The reference: no step, and a level below 7 counts as 7.
    StepTemplate_st ref;
    BuildLossTemplate(ref, 0, 0);
    EXPECT_EQ(ref.level[0], 10 + static_cast<int32_t>((L - 1) * 7.0 / 201 * d + 0.5));
    EXPECT_EQ(ref.level[L - 1], 10);
    EXPECT_GT(ref.deviation, 0.0);
}

TEST(StepTemplate, GainRisesAndIsAtMost2dB)
{
    LongPulse();
    StepTemplate_st big;
    StepTemplate_st two;
    BuildGainTemplate(big, 5000, 201);
    BuildGainTemplate(two, 2000, 201);
    const int32_t L = DetectStorage().templateLength;
    for (int32_t j = 0; j < L; ++j)
        EXPECT_EQ(big.level[j], two.level[j]) << j;
    EXPECT_EQ(two.level[0], 10 + (L - 1) * DetectStorage().decimation);
    EXPECT_NEAR(two.level[L - 1], 2010, 1);
}

TEST(Correlate, MeasuresTheShapeNotTheLevel)
{
    LongPulse();
    StepTemplate_st t;
    BuildLossTemplate(t, 1000, 201);
    const int32_t d = DetectStorage().decimation;
    const int32_t L = DetectStorage().templateLength;
    std::vector<uint16_t> x(kDetectMaxSamples, 30000);
    DetectStorage().params.samples = x.data();
    DetectStorage().run.N = 4000;
    int32_t row[3];

    Correlate(1000, 1, 1, t, row);
    EXPECT_EQ(row[0], 0);  // a flat window correlates with nothing

    for (int32_t j = 0; j < L * d; ++j) {
        x[1000 + j] = static_cast<uint16_t>(25000 + t.level[j / d]);
        x[2000 + j] = static_cast<uint16_t>(25000 - t.level[j / d]);
    }
    Correlate(1000, 1, 1, t, row);
    EXPECT_GE(row[0], 999);
    Correlate(2000, 1, 1, t, row);
    EXPECT_LE(row[0], -999);
    // Windows that start before the trace read zeros; those beyond it give 0.
    Correlate(-1000, 1, 1, t, row);
    EXPECT_EQ(row[0], 0);
    Correlate(4000, 3, 100, t, row);
    EXPECT_EQ(row[2], 0);
}

// A 0.5 dB loss at sample 1500 of a synthetic trace.
class FitTest : public testing::TestWithParam<uint16_t> {
protected:
    void SetUp() override
    {
        fibre_.pulseWidth = GetParam();
        fibre_.events = {{1500, 500}};
        trace_ = synth::Make(fibre_);
        synth::Detect(fibre_, trace_);  // run quantities and the raised working copy
        DetectStorage_st& s = DetectStorage();
        level_ = static_cast<int32_t>(synth::SlopePerSample(fibre_) * (s.run.W + s.run.G0));
        BuildLossTemplate(s.referenceTemplate, 0, level_);
        BuildLossTemplate(s.candidateTemplate, 500, level_);
    }
    synth::Fibre fibre_;
    std::vector<uint16_t> trace_;
    int32_t level_ = 0;
};

TEST_P(FitTest, FindsTheStepAndRejectsTheShiftedModels)
{
    DetectStorage_st& s = DetectStorage();
    const int32_t w = s.run.w;
    ASSERT_EQ(FitStep(s.candidateTemplate, 1500, 0, 3999), 1);
    const FitResult_st& f = s.fit;
    EXPECT_NEAR(f.p, 1504, 4);
    EXPECT_GT(f.c1, 985);
    EXPECT_GT(f.diff, 10);
    EXPECT_EQ(f.diff, f.c1 - f.c0);
    EXPECT_LT(f.afterDiff, -10);
    EXPECT_LT(f.beforeDiff, -10);
    if (w < 20) {
        // Step 1 and no refinement: one of ten positions from x - w/4.
        EXPECT_GE(f.p, 1500 - w / 4);
        EXPECT_LE(f.p, 1500 - w / 4 + 9);
    }
}

TEST_P(FitTest, RefusesPositionsOutsideTheSegmentAndTheTraceEnd)
{
    DetectStorage_st& s = DetectStorage();
    const int32_t w = s.run.w;
    EXPECT_EQ(FitStep(s.candidateTemplate, 1500, 1600, 3999), 0);  // before the segment
    EXPECT_EQ(FitStep(s.candidateTemplate, 1500, 0, 1510), 0);     // beyond b - G
    const int32_t N = s.run.N;
    EXPECT_EQ(FitStep(s.candidateTemplate, N - 3 * w + 1, 0, N - 1), 0);  // x + 2w > N - w
}

INSTANTIATE_TEST_SUITE_P(PulseWidths, FitTest, testing::Values<uint16_t>(100, 1000));

}  // namespace
