// Whole detection runs over synthetic traces: each fibre finds the events it
// holds (kind, sub-code, start within a few samples) and nothing else.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace {

struct Expected {
    uint8_t kind;
    uint8_t subCode;
    int32_t from;  // the entry's start lies in [from, to]
    int32_t to;
};

// Expected at a position: within a few samples after it (the receiver and
// the DSP's filter delay what they show).
Expected At(uint8_t kind, int32_t position, uint8_t sub = kSubPlain)
{
    return {kind, sub, position - 3, position + 8};
}

constexpr int32_t kW = 17;  // pulse length in samples of the default fibre (100 ns)

// The launch: the instrument's own front connector, on every trace that
// starts at the instrument.
const Expected kLaunch = {kRawReflective, kSubPlain, 0, 0};

struct TraceCase {
    const char* name;
    std::function<void(synth::Fibre&)> build;
    std::vector<Expected> expected;
    synth::Thresholds thresholds = {};
};

std::string Describe(const std::vector<RawEvent_st>& found)
{
    std::string text;
    for (const RawEvent_st& e : found)
        text += "  (" + std::to_string(e.kind) + "," + std::to_string(e.subCode) + " " +
                std::to_string(e.start) + ".." + std::to_string(e.end) + ")";
    return text;
}

const std::vector<TraceCase>& Cases()
{
    static const std::vector<TraceCase> cases = {
        {"fibre slope with noise, launch only",
         [](synth::Fibre& f) { f.startLevel = 21000; },
         {kLaunch}},
        {"event-free fibre away from the instrument",
         [](synth::Fibre& f) {
             f.startPosition = 5000000;
             f.startLevel = 21000;
         },
         {}},
        {"0.1 dB splice",
         [](synth::Fibre& f) { f.events = {{1500, 100}}; },
         {kLaunch, At(kRawLoss, 1500)}},
        {"1 dB splice",
         [](synth::Fibre& f) { f.events = {{1500, 1000}}; },
         {kLaunch, At(kRawLoss, 1500)}},
        {"6 dB step",
         [](synth::Fibre& f) {
             f.startLevel = 36000;
             f.events = {{1500, 6000}};
         },
         {kLaunch, At(kRawLoss, 1500)}},
        {"two splices closer than a pulse make one loss",
         [](synth::Fibre& f) { f.events = {{1500, 500}, {1510, 500}}; },
         {kLaunch, {kRawLoss, kSubPlain, 1497, 1518}}},
        {"two splices further apart",
         [](synth::Fibre& f) { f.events = {{1500, 500}, {2000, 300}}; },
         {kLaunch, At(kRawLoss, 1500), At(kRawLoss, 2000)}},
        // The noise here wanders slowly: a window's line misfits by much of
        // what its mean varies by, and the step is still twelve times that.
        {"a 0.05 dB step over a 0.020 dB threshold, twelve times its noise",
         [](synth::Fibre& f) {
             f.startLevel = 23000;
             f.events = {{1500, 50}};
         },
         {kLaunch, {kRawLoss, kSubBetween, 1500 - kW, 1508}},
         {20, 0, 5000}},
        // The window passes' fit puts a small step at 20 us 140 samples (a
        // third of a pulse, 640 m) before it: the step starts where the
        // trace crosses from the line before to the line after and stays,
        // less the time the pulse and the receiver take to get there.
        {"a 0.1 dB splice at 20 us",
         [](synth::Fibre& f) {
             f.pulseWidth = 20000;
             f.sampleDistance = 4528621;
             f.samples = 12000;
             f.startLevel = 42000;
             f.events = {{4000, 100}};
         },
         {kLaunch, At(kRawLoss, 4000)}},
        {"a gain",
         [](synth::Fibre& f) { f.events = {{1500, -500}}; },
         {kLaunch, At(kRawGain, 1500)}},
        // One line through both sides of a fibre that loses more than the
        // one before shows a rise between them that is no step.
        {"a fibre that loses more behind a splice",
         [](synth::Fibre& f) {
             f.pulseWidth = 10000;
             f.sampleDistance = 4000000;
             f.samples = 12000;
             f.startLevel = 40000;
             f.attenuation = 0.35;
             f.events = {{2000, 640}, {3275, 0, 0, 0, 0.40}};
         },
         {kLaunch, {kRawLoss, kSubPlain, 1985, 2008}}},
        // The window passes straddle the step's fall and the connector's
        // rise and see a gain between them: the backscatter there shows
        // none.
        {"a large step and a connector 4 pulses behind it",
         [](synth::Fibre& f) {
             f.pulseWidth = 10000;
             f.sampleDistance = 4000000;
             f.samples = 8000;
             f.startLevel = 30860;
             f.events = {{446, 2385}, {1400, 334, 45514}};
         },
         // (The step is placed within a twentieth of a pulse of its start.)
         {kLaunch, {kRawLoss, kSubBetween, 446 - 13, 446 + 8}, At(kRawReflective, 1400)}},
        {"a bend spread over two pulses",
         [](synth::Fibre& f) { f.events = {{1500, 1000, 0, 2.0 * kW}}; },
         {kLaunch, {kRawLoss, kSubPlain, 1500, 1500 + 2 * kW}}},
        // Its plateau in D is 1.4 to 2 times as wide as a step's: fitted
        // with the pulse scaled by that ratio.
        {"a bend spread over four pulses",
         [](synth::Fibre& f) { f.events = {{1500, 1000, 0, 4.0 * kW}}; },
         {kLaunch, {kRawLoss, kSubPlain, 1500, 1500 + 4 * kW}}},
        {"-45 dB connector with 0.5 dB loss",
         [](synth::Fibre& f) { f.events = {{1500, 500, 45000}}; },
         {kLaunch, At(kRawReflective, 1500)}},
        // 1.5 dB under the pulse's backscatter, it stands 1.2 dB over the
        // trace: too little for the reflective pass's noise tests, but a
        // reflection, not a loss.
        {"a weak reflection over a low backscatter",
         [](synth::Fibre& f) {
             f.startLevel = 20000;
             f.samples = 6000;
             f.events = {{1500, 500, 63000}};
         },
         {kLaunch, At(kRawReflective, 1500), {kRawBackscatterEnd, kSubPlain, 5100, 5400}}},
        {"a reflection inside another's dead zone",
         [](synth::Fibre& f) { f.events = {{1500, 300, 40000}, {1530, 300, 45000}}; },
         {kLaunch, At(kRawReflective, 1500), At(kRawReflective, 1530)}},
        {"a reflection 1.6 pulses behind a front without one",
         [](synth::Fibre& f) { f.events = {{28, 300, 40000}}; },
         {kLaunch, At(kRawReflective, 28)}},
        // The launch's entry ends a pulse and a quarter in: the splice lies
        // behind it.
        {"a splice one and a half pulses behind the front connector",
         [](synth::Fibre& f) {
             f.pulseWidth = 1000;
             f.samples = 8000;
             f.startLevel = 34000;
             f.frontReturnLoss = 40000;
             f.events = {{110, 500}};
         },
         {kLaunch, At(kRawLoss, 110, kSubBetween)}},
        // A 20 us launch falls 1 dB within two pulses on the fibre's slope
        // and a splice's loss: that is no reflection, unless one stands
        // over the backscatter.
        {"a 20 us launch without a reflection, a splice behind it",
         [](synth::Fibre& f) {
             f.pulseWidth = 20000;
             f.sampleDistance = 4528621;
             f.samples = 8000;
             f.startLevel = 42000;
             f.events = {{607, 1500}};
         },
         {kLaunch, At(kRawLoss, 607, kSubBetween)}},
        {"a 20 us launch with a reflection, a splice behind it",
         [](synth::Fibre& f) {
             f.pulseWidth = 20000;
             f.sampleDistance = 4528621;
             f.samples = 8000;
             f.startLevel = 42000;
             f.frontReturnLoss = 40000;
             f.events = {{607, 1500}};
         },
         {kLaunch, At(kRawLoss, 607, kSubBetween)}},
        {"front connector reflection",
         [](synth::Fibre& f) { f.frontReturnLoss = 35000; },
         {kLaunch}},
        {"reflection closer than a pulse to the trace end",
         [](synth::Fibre& f) { f.events = {{3972, 0, 45000}}; },
         {kLaunch, At(kRawReflective, 3972, kSubToSegmentEnd)}},
        {"Fresnel end into noise",
         [](synth::Fibre& f) {
             f.endPosition = 3000;
             f.events = {{1500, 500}};
         },
         {kLaunch, At(kRawLoss, 1500), At(kRawReflective, 3000, kSubFiberEnd),
          {kRawBackscatterEnd, kSubPlain, 3000, 3000 + 6 * kW}}},
        {"Fresnel end with the end threshold off",
         [](synth::Fibre& f) { f.endPosition = 3000; },
         {kLaunch, At(kRawReflective, 3000), {kRawBackscatterEnd, kSubPlain, 3000, 3000 + 6 * kW}},
         {0, 0, 0}},
        {"non-reflective end",
         [](synth::Fibre& f) {
             f.endPosition = 3000;
             f.endReturnLoss = 0;
         },
         {kLaunch, At(kRawLoss, 3000, kSubFiberEnd), {kRawBackscatterEnd, kSubPlain, 3000, 3000 + 4 * kW}}},
        // Fourteen pulses of trace: enough for the noise behind the end.
        {"a 20 us non-reflective end",
         [](synth::Fibre& f) {
             f.pulseWidth = 20000;
             f.sampleDistance = 2264310;
             f.samples = 13000;
             f.startLevel = 40000;
             f.endPosition = 10000;
             f.endReturnLoss = 0;
         },
         {kLaunch, {kRawLoss, kSubFiberEnd, 9970, 10010}, {kRawBackscatterEnd, kSubPlain, 10000, 12500}}},
        // The trace falls by far more than the end threshold behind the
        // connector, but only after five pulses of backscatter.
        {"a connector five pulses before a non-reflective end",
         [](synth::Fibre& f) {
             f.endPosition = 3000;
             f.endReturnLoss = 0;
             f.events = {{2915, 500, 40000}};
         },
         {kLaunch, At(kRawReflective, 2915), At(kRawLoss, 3000, kSubFiberEnd),
          {kRawBackscatterEnd, kSubPlain, 3000, 3000 + 4 * kW}}},
        // The detection's noise level lies above this backscatter from the
        // start, and the fall into the noise is less than the end
        // threshold: it is the end all the same.
        {"non-reflective end 4 dB over the noise",
         [](synth::Fibre& f) {
             f.startLevel = 15224;
             f.endPosition = 3000;
             f.endReturnLoss = 0;
         },
         {kLaunch, {kRawBackscatterEnd, kSubPlain, 0, 3 * kW}, At(kRawLoss, 3000, kSubFiberEnd)}},
        {"backscatter sinking into the noise",
         [](synth::Fibre& f) {
             f.startLevel = 20000;
             f.samples = 12000;
         },
         // 2 dB above the noise level after 6600 samples at 0.408 per sample;
         // the noise reaches below it some way before.
         {kLaunch, {kRawBackscatterEnd, kSubPlain, 4000, 6600}}},
        {"very short trace",
         [](synth::Fibre& f) { f.samples = 30; },
         {kLaunch}},
        {"long pulse with events along the fibre",
         [](synth::Fibre& f) {
             f.pulseWidth = 1000;
             f.samples = 12000;
             f.frontReturnLoss = 40000;
             f.events = {{2000, 300}, {4000, 500, 45000}, {6000, -300}, {8000, 2000}};
             f.endPosition = 10000;
         },
         {kLaunch, At(kRawLoss, 2000), At(kRawReflective, 4000), At(kRawGain, 6000),
          At(kRawLoss, 8000), At(kRawReflective, 10000, kSubFiberEnd),
          {kRawBackscatterEnd, kSubPlain, 10000, 10400}}},
    };
    return cases;
}

TEST(DetectTraces, FindWhatTheFibreHolds)
{
    for (const TraceCase& c : Cases()) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            synth::Fibre f;
            f.seed = seed;
            c.build(f);
            const std::vector<uint16_t> trace = synth::Make(f);
            const std::vector<RawEvent_st> found = synth::Detect(f, trace, c.thresholds);
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed << ":"
                                            << Describe(found));
            ASSERT_EQ(found.size(), c.expected.size());
            for (size_t i = 0; i < found.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(found[i].kind, c.expected[i].kind);
                EXPECT_EQ(found[i].subCode, c.expected[i].subCode);
                EXPECT_GE(static_cast<int32_t>(found[i].start), c.expected[i].from);
                EXPECT_LE(static_cast<int32_t>(found[i].start), c.expected[i].to);
                EXPECT_LE(found[i].start, found[i].end);
            }
        }
    }
}

// The fibre end stops the search: nothing reflective is entered behind it,
// and the non-reflective passes do not look there either.
TEST(DetectTraces, FibreEndEndsTheSearch)
{
    synth::Fibre f;
    f.endPosition = 2000;
    const std::vector<uint16_t> trace = synth::Make(f);
    const std::vector<RawEvent_st> found = synth::Detect(f, trace);
    EXPECT_NEAR(RunQuantities().E, 2000, 3);
    for (const RawEvent_st& e : found) {
        if (e.start > RunQuantities().E) {
            EXPECT_EQ(e.kind, kRawBackscatterEnd);
        }
    }
}

// 250 small reflections, one every 59 samples: the list fills up with the
// first of them, in order, and stays ended.
TEST(DetectTraces, ManyTinyReflectionsFillTheList)
{
    synth::Fibre f;
    f.samples = 15000;
    for (int32_t i = 0; i < 250; ++i)
        f.events.push_back({100.0 + 59.0 * i, 0, 63000});
    const std::vector<uint16_t> trace = synth::Make(f);
    const std::vector<RawEvent_st> found = synth::Detect(f, trace);
    ASSERT_EQ(found.size(), static_cast<size_t>(kRawEventCount - 2));
    EXPECT_EQ(GetRawEvents()[kRawEventCount - 2].kind, kRawListEnd);
    EXPECT_EQ(found[0].start, 0u);
    for (size_t i = 1; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].kind, kRawReflective);
        EXPECT_NEAR(static_cast<double>(found[i].start), 100.0 + 59.0 * (i - 1), 3.0);
    }
}

// A candidate fitted with the pulse scaled leaves the run's pulse as it was.
TEST(DetectTraces, PulseQuantitiesSurviveTheCandidates)
{
    synth::Fibre f;
    f.events = {{1000, 1000, 0, 4.0 * kW}, {2000, 800, 0, 6.0 * kW}, {3000, 6000}};
    const std::vector<uint16_t> trace = synth::Make(f);
    synth::Detect(f, trace);
    EXPECT_EQ(RunQuantities().tr, 185);
    EXPECT_EQ(RunQuantities().w, kW);
    EXPECT_EQ(RunQuantities().G, kW);
    EXPECT_EQ(ScanParameters().pulseWidth, 100);
}

}  // namespace
