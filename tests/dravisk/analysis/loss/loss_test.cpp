// The loss read-outs against the physics of synthetic traces, and their edge
// cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "tests/dravisk/analysis/slot_fixture.h"

namespace {

// A clean fibre: the noise far below the backscatter.
synth::Fibre Clean()
{
    synth::Fibre f;
    f.samples = 4000;
    f.noiseRms = 3000;
    f.startLevel = 32000;
    return f;
}

int32_t Level(const std::vector<uint16_t>& s, int i) { return s[static_cast<std::size_t>(i)]; }

TEST(LossAttenuation, CleanFibreWithinOneHundredthDbPerKm)
{
    for (double dbPerKm : {0.2, 0.35, 1.0}) {
        SCOPED_TRACE(dbPerKm);
        synth::Fibre f = Clean();
        f.attenuation = dbPerKm;
        slotfix::PlaceFibre(f);
        CLoss loss;
        int32_t lsa = 0, twoPoint = 0;
        ASSERT_EQ(loss.LSAAttn(&lsa, 200, 3800), 0);
        ASSERT_EQ(loss.TwoPtAttn(&twoPoint, 200, 3800), 0);
        // The two-point figure is the loss from a to b; the line's slope
        // of a falling trace reads negative.
        EXPECT_NEAR(twoPoint, dbPerKm * 1000.0, 10.0);
        EXPECT_NEAR(lsa, -dbPerKm * 1000.0, 10.0);
    }
}

TEST(LossAttenuation, AcrossSectorsOfDifferentSpacing)
{
    // A straight 0.25 dB/km fibre sampled every 2 m up to sample 1000 and
    // every 4 m after it.
    synth::Fibre f = Clean();
    MeasParameters_st p = slotfix::Parameters(f);
    p.sectors[0].sampleDistance = 2000000;
    p.sectors[1] = p.sectors[0];
    p.sectors[1].startIndex = 1000;
    p.sectors[1].startPosition = 2000000;
    p.sectors[1].sampleDistance = 4000000;
    p.stopValue = 2000000 + 3000 * 4000;
    std::vector<uint16_t> samples(4000);
    for (int i = 0; i < 4000; ++i) {
        const double mm = i < 1000 ? i * 2000.0 : 2000000.0 + (i - 1000) * 4000.0;
        samples[i] = static_cast<uint16_t>(std::lround(30000.0 - 0.25e-3 * mm));
    }
    slotfix::Place(f, samples);
    CMeasParameters params;
    params.SetParameters(&p, 0);

    CLoss loss;
    int32_t att = 0;
    ASSERT_EQ(loss.LSAAttn(&att, 500, 1500), 0);
    EXPECT_NEAR(att, -250, 5);
    ASSERT_EQ(loss.LSAAttn(&att, 200, 900), 0);  // within sector 0
    EXPECT_NEAR(att, -250, 5);
}

TEST(LossSplice, StepOfKnownLossWithinFiveHundredthsDb)
{
    for (int32_t step : {100, 300, 1000, -300}) {
        SCOPED_TRACE(step);
        synth::Fibre f = Clean();
        f.events = {{2000, step}};
        slotfix::PlaceFibre(f);
        CLoss loss;
        int16_t splice = 0;
        ASSERT_EQ(loss.CalcSpliceLoss(2000, SpliceMarker_st{1400, 1960, 2040, 2600}, splice), 0);
        EXPECT_NEAR(splice, step, 50);

        EventDesc_st e{};
        e.index = 2000;
        e.splice = SpliceMarker_st{1400, 1960, 2040, 2600};
        LSA_Line_st before{}, after{};
        ASSERT_EQ(loss.CalcSpliceLoss(&e, &before, &after), 0);
        EXPECT_EQ(Val(e.spliceLoss), splice);
        EXPECT_EQ(before.startSample, 1400u);
        EXPECT_EQ(before.endSample, 1960u);
        EXPECT_EQ(after.startSample, 2040u);
        EXPECT_LT(before.slope, 0.0);
        EXPECT_NEAR(static_cast<double>(before.startValue), Level(synth::Make(f), 1400), 30.0);
    }
}

TEST(LossReturn, ReflectionOfKnownReturnLossWithinHalfDb)
{
    for (int32_t rl : {30000, 40000, 50000}) {
        SCOPED_TRACE(rl);
        synth::Fibre f = Clean();
        f.pulseWidth = 1000;  // 50 samples: the receiver and filter reach the full height
        f.events = {{2000, 0, rl}};
        const auto samples = slotfix::PlaceFibre(f);
        EventDesc_st e{};
        e.index = 2000;
        e.reflex.start = 1400;
        e.reflex.end = 1950;
        e.reflex.peak = static_cast<uint16_t>(std::max_element(samples.begin() + 2000, samples.begin() + 2100) -
                                              samples.begin());
        CLoss loss;
        LSA_Line_st line{};
        ASSERT_EQ(loss.CalcReturnLoss(&e, 0, &line), 0);
        EXPECT_NEAR(e.returnLoss, rl, 500);
        EXPECT_EQ(line.startSample, 1400u);

        // The marker form and the height conversion agree with it.
        int32_t markers = 0;
        ASSERT_EQ(loss.CalcReturnLoss(2000, ReflexMarker_st{1400, 1950, Val(e.reflex.peak)}, markers), 0);
        EXPECT_EQ(markers, Val(e.returnLoss));
        const int32_t height = loss.ConvReflectance(rl, nullptr, 0, 0, 0);
        EXPECT_NEAR(loss.ConvReflHeight(height, 0, 0, 0), rl, 2);
    }
}

TEST(LossRegression, OneSampleWindowAndNullSamples)
{
    synth::Fibre f = Clean();
    const auto samples = slotfix::PlaceFibre(f);
    CLoss loss;
    double slope = 1.0, rho = 0.5;
    uint16_t value = 0;
    EXPECT_EQ(loss.CalcRegrCurve(700, 700, slope, value, samples.data(), &rho), 0);
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(value, samples[700]);
    EXPECT_EQ(rho, 0.0);
    EXPECT_EQ(loss.CalcRegrCurve(100, 200, slope, value, nullptr), 1);
    EXPECT_EQ(value, 0);

    // A clean falling line correlates at -1.
    ASSERT_EQ(loss.CalcRegrCurve(100, 2000, slope, value, samples.data(), &rho), 0);
    EXPECT_LT(rho, -0.99);
    uint16_t va = 0, vb = 0;
    loss.CalcRegrValues(100, 2000, va, vb);
    EXPECT_EQ(va, value);
    EXPECT_NEAR(vb, value + 1900 * slope, 1.0);
}

// Read-outs at the edges of their ranges, on small hand-made traces.
TEST(LossEdges, TableOfCases)
{
    synth::Fibre f = Clean();
    // 20,000 before sample 1000, 60,000 up to 2000, then 20,000 again: two
    // steps of 40 dB, beyond what the splice field holds.
    std::vector<uint16_t> steps(3000, 20000);
    std::fill(steps.begin() + 1000, steps.begin() + 2000, 60000);
    slotfix::Place(f, steps);
    CLoss loss;

    int32_t v = 7;
    EXPECT_EQ(loss.TwoPtLoss(&v, 500, 500), 0);
    EXPECT_EQ(v, 0);
    v = 7;
    EXPECT_EQ(loss.TwoPtAttn(&v, 500, 500), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(loss.TwoPtLoss(&v, 1500, 500), 0);
    EXPECT_EQ(v, 40000);

    int16_t splice = 0;
    EXPECT_EQ(loss.CalcSpliceLoss(2000, SpliceMarker_st{1500, 1990, 2010, 2500}, splice), 0);
    EXPECT_EQ(splice, 32750);
    EXPECT_EQ(loss.CalcSpliceLoss(1000, SpliceMarker_st{500, 990, 1010, 1500}, splice), 0);
    EXPECT_EQ(splice, -32750);

    // A "reflection" no higher than the line before it.
    int32_t rl = 5;
    EXPECT_EQ(loss.CalcReturnLoss(2500, ReflexMarker_st{1000, 1900, 2500}, rl), 0);
    EXPECT_EQ(rl, 0);

    EXPECT_EQ(loss.ConvReflHeight(0, 100, 51500, 1), -1);
    EXPECT_EQ(loss.ConvReflectance(40000, nullptr, 0, 51500, 1), loss.ConvReflectance(40000, nullptr, 100, 51500, 1));

    // No event near the position: no splice or return loss.
    int16_t s = 0;
    int32_t r = 0, cum = 0;
    EXPECT_EQ(loss.CalculateLossesAtPos(500, ANALYSIS_NONE, 0, ReflexMarker_st{}, SpliceMarker_st{}, &s, &r, &cum), 0);
    EXPECT_EQ(s, CLoss::kNoLossValue);
    EXPECT_EQ(r, CLoss::kNoLossValue);
    EXPECT_EQ(loss.CalculateLossesAtPos(500, static_cast<analysis_mode>(7), 0, ReflexMarker_st{}, SpliceMarker_st{},
                                        &s, &r, &cum),
              1);
    // Raw: the level itself.
    EXPECT_EQ(loss.CalculateLossesAtPos(1500, ANALYSIS_NONE, 1, ReflexMarker_st{}, SpliceMarker_st{}, &s, &r, &cum), 0);
    EXPECT_EQ(cum, 60000);
}

TEST(LossCumulative, AgainstTheReferenceAndOnlyFromTheLaunch)
{
    synth::Fibre f = Clean();
    const auto samples = slotfix::PlaceFibre(f);
    CLoss loss;
    EXPECT_EQ(loss.CalcCumLoss(0, 32000, -1), 0);
    EXPECT_EQ(loss.CalcCumLoss(1000, 32000, -1), 32000 - samples[1000]);
    EXPECT_EQ(loss.CalcCumLoss(1000, 32000, 7), loss.CalcCumLoss(1000, 32000, 3));

    // Without a usable reference the trace's own (none: no events) is taken.
    EXPECT_EQ(loss.CalcCumLoss(1000, 1, -1), -int32_t{samples[1000]});

    // A trace that does not start at the launch has none, whatever the reference.
    synth::Fibre far = f;
    far.startPosition = 5000000;
    slotfix::PlaceFibre(far);
    EXPECT_EQ(loss.CalcCumLoss(1000, 32000, -1), 0);
}

TEST(LossAtPosition, ModesReadTheEventTableOrTheMarkers)
{
    synth::Fibre f = Clean();
    f.pulseWidth = 1000;
    f.events = {{1000, 300}, {2500, 200, 40000}};
    const auto samples = slotfix::PlaceFibre(f);
    CLengthInfo scale;
    CLoss loss;
    loss.InitLength(&scale, -1);

    EventDesc_st splice{};
    splice.position = scale.GetPositionFromIndex(1000);
    splice.index = 1000;
    splice.type = EVENT_LOSS;
    splice.spliceLoss = 301;
    splice.cumulativeLoss = 1234;
    EventDesc_st reflection{};
    reflection.position = scale.GetPositionFromIndex(2500);
    reflection.index = 2500;
    reflection.type = EVENT_REFLECTIVE;
    reflection.spliceLoss = 199;
    reflection.returnLoss = 40100;
    reflection.cumulativeLoss = 2345;
    const EventDesc_st table[] = {splice, reflection};
    CEventTable events;
    ASSERT_EQ(events.CopyEventsToSharedMem(table, 2, nullptr, -1), 0);

    struct Case {
        uint16_t index;
        analysis_mode mode;
        int16_t splice;
        int32_t rl;
        int32_t cum;
    };
    const int16_t measured = [&] {
        int16_t s = 0;
        loss.CalcSpliceLoss(1000, SpliceMarker_st{400, 960, 1060, 1600}, s);
        return s;
    }();
    const Case cases[] = {
        {1002, ANALYSIS_NONE, 301, CLoss::kNoLossValue, 1234},  // the splice from the table
        {2500, ANALYSIS_NONE, 199, 40100, 2345},                 // the reflection from the table
        {1002, ANALYSIS_SPLICE, measured, CLoss::kNoLossValue, -99},
        {2500, ANALYSIS_SPLICE, 0, 40100, -99},  // markers of the splice, return loss of the event
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(int{c.mode});
        int16_t s = 0;
        int32_t r = 0, cum = 0;
        const SpliceMarker_st markers = c.index == 1002 ? SpliceMarker_st{400, 960, 1060, 1600}
                                                        : SpliceMarker_st{1900, 2400, 2600, 3100};
        EXPECT_EQ(loss.CalculateLossesAtPos(c.index, c.mode, 0, ReflexMarker_st{}, markers, &s, &r, &cum), 0);
        if (c.mode == ANALYSIS_SPLICE && c.index == 2500) {
            int16_t expected = 0;
            loss.CalcSpliceLoss(2500, markers, expected);
            EXPECT_EQ(s, expected);
        } else {
            EXPECT_EQ(s, c.splice);
        }
        EXPECT_EQ(r, c.rl);
        if (c.cum != -99) {
            EXPECT_EQ(cum, c.cum);
        }
    }

    // Reflex markers: the return loss is measured, the splice loss read.
    int16_t s = 0;
    int32_t r = 0, cum = 0;
    const auto peak = static_cast<uint16_t>(std::max_element(samples.begin() + 2500, samples.begin() + 2600) -
                                            samples.begin());
    EXPECT_EQ(loss.CalculateLossesAtPos(2500, ANALYSIS_REFLEX, 0, ReflexMarker_st{1900, 2450, peak},
                                        SpliceMarker_st{}, &s, &r, &cum),
              0);
    EXPECT_EQ(s, 199);
    EXPECT_NEAR(r, 40000, 500);
}

}  // namespace
