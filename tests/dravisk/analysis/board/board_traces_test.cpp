// The detection on traces of the simulated board where it once gave a
// plainly wrong result: each case names the link and what the table must
// show on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/accuracy/score.h"
#include "tests/dravisk/analysis/board/board_link.h"

namespace {

using boardlink::Describe;
using boardlink::Link;
using boardlink::Measure;
using boardlink::Near;

const char* const kHead = "launch level=62.0\nnoise level=26.0\n";

// A 1.1 dB bend 2.5 pulses behind a -37 dB connector, at 100 ns: the
// connector's entry ends where its decay has left the backscatter, not where
// the trace behind it settles, which lies past the bend and takes it in.
TEST(BoardTraces, ABendCloseBehindAConnectorIsAnEventOfItsOwn)
{
    Link l;
    l.text = std::string(kHead) +
             "connector loss=0.285 reflectance=-45.60\n"
             "fibre length=3401.4 att=0.3484 scatter=48.400 index=1.47180\n"
             "splice loss=1.189\n"
             "fibre length=14808.3 att=0.3553 scatter=48.400 index=1.47180\n"
             "connector loss=0.205 reflectance=-37.43\n"
             "fibre length=78.0 att=0.3275 scatter=48.400 index=1.47180\n"
             "bend loss=1.104\n"
             "fibre length=11057.8 att=0.3533 scatter=48.400 index=1.47180\n"
             "end reflectance=fresnel\n";
    l.pulseNs = 100;
    l.wavelengthNm = 1310;
    l.stopKm = 63;
    for (const uint64_t seed : {1u, 2u, 3u}) {
        l.noiseSeed = seed;
        const accuracy::Measured m = Measure(l);
        ASSERT_EQ(m.error, "");
        SCOPED_TRACE(testing::Message() << "seed " << seed << ":" << Describe(m));
        const EventDesc_st* connector = Near(m, 18209.7, 10);
        const EventDesc_st* bend = Near(m, 18287.7, 15);
        ASSERT_NE(connector, nullptr);
        ASSERT_NE(bend, nullptr);
        EXPECT_NE(connector, bend);
        EXPECT_EQ(event_type{bend->type}, EVENT_LOSS);
    }
}

// A -32.7 dB connector 1.6 pulses before a splice at 20 us: the window after
// the connector ends close to the splice, not half a pulse before it, which
// would leave it a few samples of a line.
TEST(BoardTraces, AConnectorCloseBeforeASpliceAtALongPulseKeepsItsLoss)
{
    Link l;
    l.text = std::string(kHead) +
             "connector loss=0.139 reflectance=-45.31\n"
             "fibre length=3214.9 att=0.1844 scatter=51.500 index=1.47110\n"
             "connector loss=0.974 reflectance=-32.67\n"
             "fibre length=3202.6 att=0.1820 scatter=51.500 index=1.47110\n"
             "splice loss=1.108\n"
             "fibre length=9789.2 att=0.2055 scatter=51.500 index=1.47110\n"
             "end reflectance=fresnel\n";
    l.pulseNs = 20000;
    for (const uint64_t seed : {1u, 2u, 3u}) {
        l.noiseSeed = seed;
        const accuracy::Measured m = Measure(l);
        ASSERT_EQ(m.error, "");
        SCOPED_TRACE(testing::Message() << "seed " << seed << ":" << Describe(m));
        const EventDesc_st* connector = Near(m, 3214.9, 20);
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(event_type{connector->type}, EVENT_REFLECTIVE);
        EXPECT_NEAR(int16_t{connector->spliceLoss}, 974, 300);
    }
}

// A non-reflective end a pulse behind a splice at 3 us: the trace behind the
// splice still falls with its pulse, and a line along that fall runs under
// the backscatter before the end. That is no reflection: the end is the end.
TEST(BoardTraces, ANonReflectiveEndBehindASpliceIsNoReflection)
{
    Link l;
    l.text = std::string(kHead) +
             "connector loss=0.233 reflectance=-36.88\n"
             "fibre length=3673.3 att=0.1939 scatter=51.500 index=1.47110\n"
             "splice loss=0.103\n"
             "fibre length=447.8 att=0.2082 scatter=51.500 index=1.47110\n"
             "splice loss=0.480\n"
             "fibre length=786.5 att=0.2067 scatter=51.500 index=1.47110\n"
             "end reflectance=none\n";
    l.pulseNs = 3000;
    for (const uint64_t seed : {1u, 2u, 3u}) {
        l.noiseSeed = seed;
        const accuracy::Measured m = Measure(l);
        ASSERT_EQ(m.error, "");
        SCOPED_TRACE(testing::Message() << "seed " << seed << ":" << Describe(m));
        for (size_t i = 1; i < m.events.size(); ++i)
            EXPECT_EQ(uint32_t{m.events[i].flags} & EVFLAG_REFLECTIVE, 0u) << i;
        const EventDesc_st* end = Near(m, 4907.6, 330);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(event_type{end->type}, EVENT_FIBER_END);
    }
}

}  // namespace

namespace {

// A fibre of 5 km, a 0.3 dB splice, 5 km more and a Fresnel end, behind a
// receiver with a real receiver's slow recovery: after the end's reflection
// it hangs, drops within a sample and falls in a slow tail that stays over
// the backscatter level for many pulses, beyond the range at long pulses.
std::string SpliceAndEnd(const std::string& receiver)
{
    return std::string(kHead) + "receiver " + receiver + "\n" +
           "connector loss=0.3 reflectance=-45\n"
           "fibre length=5000 att=0.20 scatter=51.500 index=1.47110\n"
           "splice loss=0.3\n"
           "fibre length=5000 att=0.20 scatter=51.500 index=1.47110\n"
           "end reflectance=fresnel\n";
}

// Within max(5 samples, the pulse width's length in the fibre).
double Within(const accuracy::Measured& m, uint16_t pulseNs)
{
    return std::max(5 * m.sampleM, pulseNs * 0.299792458 / 2 / 1.4711);
}

TEST(BoardTraces, AnEndWithTheReceiversDropAndTailIsTheEnd)
{
    const char* const receivers[] = {
        "drop=5 drop.at=2 land=5 tail=20",
        "drop=7 drop.at=2.8 land=4.5 tail=3.7",
        "drop=3 drop.at=1.2 land=15 tail=35",
        "drop=4 drop.at=1.5 land=5 tail=none",
    };
    for (const char* receiver : receivers) {
        for (const uint16_t pulse : {100, 1000, 3000, 10000}) {
            Link l;
            l.text = SpliceAndEnd(std::string(receiver) + " floor.clamp=40 floor.corr=1.5 floor.drift=1");
            l.pulseNs = pulse;
            const accuracy::Measured m = Measure(l);
            ASSERT_EQ(m.error, "");
            SCOPED_TRACE(testing::Message() << receiver << ", " << pulse << " ns:" << Describe(m));
            const EventDesc_st* end = Near(m, 10000, Within(m, pulse));
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(event_type{end->type}, EVENT_FIBER_END);
            // Nothing behind it: the tail is no fibre.
            EXPECT_EQ(end, &m.events.back());
            const EventDesc_st* splice = Near(m, 5000, Within(m, pulse));
            ASSERT_NE(splice, nullptr);
            EXPECT_EQ(event_type{splice->type}, EVENT_LOSS);
        }
    }
}

}  // namespace

namespace {

// A receiver's ripple, a fixed pattern of a few hundredths of a dB over a
// few samples, shifts no splice off the start of its step at a long pulse,
// nor its loss: the step's fall takes a pulse, and the ripple is read over
// a good part of it.
TEST(BoardTraces, ASpliceBehindARipplingReceiverKeepsItsPlaceAndLoss)
{
    for (const char* ripple : {"ripple=0.02 ripple.corr=3", "ripple=0.04 ripple.corr=4"}) {
        for (const uint16_t pulse : {1000, 3000, 10000}) {
            Link l;
            l.text = SpliceAndEnd(ripple);
            l.pulseNs = pulse;
            const accuracy::Measured m = Measure(l);
            ASSERT_EQ(m.error, "");
            SCOPED_TRACE(testing::Message() << ripple << ", " << pulse << " ns:" << Describe(m));
            const EventDesc_st* splice = Near(m, 5000, Within(m, pulse));
            ASSERT_NE(splice, nullptr);
            EXPECT_EQ(event_type{splice->type}, EVENT_LOSS);
            EXPECT_NEAR(int16_t{splice->spliceLoss}, 300, 50);
        }
    }
}

// At 20 us a 1.3 dB splice lies in the launch's fall and a 2.8 dB bend four
// km further: the line before the bend runs across the splice's fall, and
// the trace stands over it before the bend. That is no reflection.
TEST(BoardTraces, ALossBehindAnotherAtALongPulseIsNoReflection)
{
    Link l;
    l.text = std::string(kHead) +
             "fibre length=1941.0 att=0.3364 scatter=48.400 index=1.47180\n"
             "splice loss=1.326\n"
             "fibre length=3921.2 att=0.3244 scatter=48.400 index=1.47180\n"
             "bend loss=2.842\n"
             "fibre length=9543.4 att=0.3565 scatter=48.400 index=1.47180\n"
             "connector loss=0.334 reflectance=-31.17\n"
             "fibre length=7404.8 att=0.3566 scatter=48.400 index=1.47180\n"
             "end reflectance=fresnel\n";
    l.pulseNs = 20000;
    l.wavelengthNm = 1310;
    for (const uint64_t seed : {1u, 2u, 3u}) {
        l.noiseSeed = seed;
        const accuracy::Measured m = Measure(l);
        ASSERT_EQ(m.error, "");
        SCOPED_TRACE(testing::Message() << "seed " << seed << ":" << Describe(m));
        for (const EventDesc_st& e : m.events) {
            if (boardlink::Metres(e) > 0 && boardlink::Metres(e) < 10000) {
                EXPECT_EQ(uint32_t{e.flags} & EVFLAG_REFLECTIVE, 0u) << boardlink::Metres(e);
            }
        }
    }
}

}  // namespace

namespace {

// A clean fibre behind a receiver whose ripple (a fixed pattern of a few
// hundredths of a dB, which averaging keeps) is larger than the module's
// ripple value says: the ripple is no event, neither reflection nor step.
TEST(BoardTraces, ARipplingReceiverInventsNoEvents)
{
    for (const char* ripple : {"ripple=0.038 ripple.corr=3.3", "ripple=0.02 ripple.corr=4"}) {
        for (const uint16_t pulse : {30, 100, 300, 1000, 3000}) {
            Link l;
            l.text = std::string(kHead) + "receiver " + ripple + "\n" +
                     "connector loss=0.3 reflectance=-45\n"
                     "fibre length=12000 att=0.20 scatter=51.500 index=1.47110\n"
                     "end reflectance=fresnel\n";
            l.pulseNs = pulse;
            const accuracy::Measured m = Measure(l);
            ASSERT_EQ(m.error, "");
            SCOPED_TRACE(testing::Message() << ripple << ", " << pulse << " ns:" << Describe(m));
            int reported = 0;
            for (const EventDesc_st& e : m.events)
                reported += event_type{e.type} == EVENT_OUT_OF_RANGE ? 0 : 1;
            EXPECT_EQ(reported, 2);   // the launch and the end
            ASSERT_NE(Near(m, 12000, Within(m, pulse)), nullptr);
            EXPECT_EQ(event_type{Near(m, 12000, Within(m, pulse))->type}, EVENT_FIBER_END);
        }
    }
}

}  // namespace

namespace {

// Two 0.044 dB splices over a 0.020 dB threshold behind a receiver whose
// ripple is about their size: a step stays, the ripple does not, and over
// windows long enough the two are told apart.
TEST(BoardTraces, TwoSmallStepsAreToldFromTheRipple)
{
    struct Case {
        const char* ripple;
        std::vector<uint16_t> pulses;
    };
    const Case cases[] = {
        {"ripple=0.01 ripple.corr=3", {100, 300, 1000, 3000}},
        {"ripple=0.025 ripple.corr=3.5", {100, 300, 1000, 3000}},
        {"ripple=0.04 ripple.corr=4", {100}},
    };
    for (const Case& c : cases) {
        for (const uint16_t pulse : c.pulses) {
            Link l;
            l.text = std::string(kHead) + "receiver " + c.ripple + "\n" +
                     "connector loss=0.3 reflectance=-45\n"
                     "fibre length=4000 att=0.20 scatter=51.500 index=1.47110\n"
                     "splice loss=0.044\n"
                     "fibre length=4000 att=0.20 scatter=51.500 index=1.47110\n"
                     "splice loss=0.044\n"
                     "fibre length=4000 att=0.20 scatter=51.500 index=1.47110\n"
                     "end reflectance=fresnel\n";
            l.pulseNs = pulse;
            l.nonReflThreshold = 20;
            const accuracy::Measured m = Measure(l);
            ASSERT_EQ(m.error, "");
            SCOPED_TRACE(testing::Message() << c.ripple << ", " << pulse << " ns:" << Describe(m));
            for (const double at : {4000.0, 8000.0}) {
                const EventDesc_st* step = Near(m, at, Within(m, pulse));
                ASSERT_NE(step, nullptr) << at;
                EXPECT_EQ(event_type{step->type}, EVENT_LOSS) << at;
                EXPECT_NEAR(int16_t{step->spliceLoss}, 44, 50) << at;
            }
        }
    }
}

}  // namespace

namespace {

// Behind the end, only the receiver's tail and the noise of a floor that
// clamps, is correlated and drifts: nothing is reported there, with the end
// threshold the report scans with or one 2 dB lower. (Ends whose tail the
// detection once took for backscatter: one that falls through the floor
// before it long after the reflection, one that reaches the trace's end at
// four times the fibre's fall, one still over the floor before the
// reflection where the range ends.)
TEST(BoardTraces, NothingIsReportedInTheNoiseBehindTheEnd)
{
    struct Case {
        const char* name;
        std::string text;
        uint16_t pulse;
        int wavelength;
        double stopKm;
        double endM;
        uint64_t noiseSeed;
    };
    const Case cases[] = {
        {"300 ns, a tail of 26 pulses from 12 dB over the backscatter",
         std::string(kHead) +
             "receiver land=12.241 tail=25.811 floor.clamp=18.422 floor.drift=1.735\n"
             "connector loss=0.200 reflectance=-53.90\n"
             "fibre length=2126.0 att=0.3393 scatter=48.400 index=1.47180\n"
             "splice loss=0.430\n"
             "fibre length=19610.7 att=0.3564 scatter=48.400 index=1.47180\n"
             "connector loss=0.444 reflectance=-50.72\n"
             "fibre length=150.6 att=0.3413 scatter=48.400 index=1.47180\n"
             "connector loss=0.252 reflectance=-63.69\n"
             "fibre length=3024.5 att=0.3389 scatter=48.400 index=1.47180\n"
             "end reflectance=fresnel\n",
         300, 1310, 29, 24911.8, accuracy::NoiseSeed(3, 147)},
        {"1 us, a drop and a tail of 22 pulses, the range cut inside it",
         std::string(kHead) +
             "receiver drop=4.888 drop.at=2.04 land=13.802 tail=22.219 floor.clamp=42.128 floor.corr=1.974 floor.drift=1.253\n"
             "connector loss=0.165 reflectance=-40.51\n"
             "fibre length=2450.1 att=0.3597 scatter=48.400 index=1.47180\n"
             "connector loss=0.968 reflectance=-58.44\n"
             "fibre length=17081.8 att=0.3220 scatter=48.400 index=1.47180\n"
             "splice loss=1.232\n"
             "fibre length=299.3 att=0.3266 scatter=48.400 index=1.47180\n"
             "end reflectance=fresnel\n",
         1000, 1310, 24, 19831.2, accuracy::NoiseSeed(1, 196)},
        {"3 us, a tail of 32 pulses from 5 dB over the backscatter, the range cut inside it",
         std::string(kHead) +
             "receiver land=4.963 tail=32.023 ripple=0.023 ripple.corr=3.044 floor.corr=1.641 floor.drift=1.366\n"
             "connector loss=0.460 reflectance=-54.48\n"
             "fibre length=2137.9 att=0.3563 scatter=48.400 index=1.47180\n"
             "connector loss=0.350 reflectance=-41.08\n"
             "fibre length=17476.6 att=0.3523 scatter=48.400 index=1.47180\n"
             "splice loss=1.178\n"
             "fibre length=956.0 att=0.3273 scatter=48.400 index=1.47180\n"
             "splice loss=0.487\n"
             "fibre length=9018.5 att=0.3558 scatter=48.400 index=1.47180\n"
             "end reflectance=fresnel\n",
         3000, 1310, 35, 29589.0, accuracy::NoiseSeed(3, 77)},
    };
    for (const Case& c : cases) {
        for (const int32_t endThreshold : {5000, 3000}) {
            Link l;
            l.text = c.text;
            l.pulseNs = c.pulse;
            l.wavelengthNm = c.wavelength;
            l.stopKm = c.stopKm;
            l.noiseSeed = c.noiseSeed;
            l.endThreshold = endThreshold;
            const accuracy::Measured m = Measure(l);
            ASSERT_EQ(m.error, "");
            SCOPED_TRACE(testing::Message() << c.name << ", end threshold " << endThreshold << ":" << Describe(m));
            const EventDesc_st* end = Near(m, c.endM, Within(m, c.pulse));
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(event_type{end->type}, EVENT_FIBER_END);
            for (const EventDesc_st& e : m.events) {
                if (boardlink::Metres(e) > boardlink::Metres(*end)) {
                    EXPECT_EQ(event_type{e.type}, EVENT_OUT_OF_RANGE) << boardlink::Metres(e);
                }
            }
        }
    }
}

}  // namespace

namespace {

// A long fibre at 10 or 20 us whose backscatter sinks into a noise floor
// that clamps, is correlated over pulses and wanders: no step, no
// reflection, and the fibre's end lies under the noise. The table ends with
// the out-of-range marker; no fibre end is placed where the trace only
// sinks. (Each case is one the detection once gave an end in mid-fibre:
// the noise lifted the trace over the half-way level after it had sunk, it
// stayed a tenth of the fall over the noise a pulse after its "fall", or the
// floor's wander raised it before.) Behind the same receivers, ends that
// stand a few dB over the noise stay found.
std::string LongFibre(const char* receiver, double metres, double att)
{
    char fibre[128];
    std::snprintf(fibre, sizeof fibre, "fibre length=%.1f att=%.4f scatter=51.500 index=1.47110\n", metres, att);
    return std::string(kHead) + "receiver " + receiver + "\n" + "connector loss=0.3 reflectance=-45\n" + fibre +
           "end reflectance=none\n";
}

TEST(BoardTraces, ABackscatterThatSinksIntoTheNoiseHasNoEnd)
{
    struct Case {
        const char* receiver;
        double metres, att;
        uint16_t pulse;
        uint64_t noiseSeed;
    };
    const Case cases[] = {
        // came back over the half-way level after it had sunk
        {"floor.clamp=64.6 floor.corr=1.25 floor.drift=1.72 ripple=0.028 ripple.corr=3.31", 150000, 0.2210, 20000, 2},
        {"floor.clamp=52.2 floor.corr=1.68 floor.drift=0.50", 150000, 0.2253, 20000, 2},
        // a tenth of the fall over the noise a pulse later
        {"floor.clamp=57.2 floor.corr=1.07 floor.drift=0.58 ripple=0.021 ripple.corr=3.38", 147994.4, 0.2251, 10000, 3},
        {"floor.clamp=49.7 floor.corr=1.52 floor.drift=0.56", 150000, 0.2122, 20000, 1},
        // raised by the floor's wander before it fell
        {"floor.corr=1.72 floor.drift=1.82 ripple=0.029 ripple.corr=3.83", 174577.1, 0.2150, 10000, 2},
    };
    for (const Case& c : cases) {
        Link l;
        l.text = LongFibre(c.receiver, c.metres, c.att);
        l.pulseNs = c.pulse;
        l.noiseSeed = c.noiseSeed;
        const accuracy::Measured m = Measure(l);
        ASSERT_EQ(m.error, "");
        SCOPED_TRACE(testing::Message() << c.receiver << ", " << c.pulse << " ns, seed " << c.noiseSeed << ":"
                                        << Describe(m));
        bool marker = false;
        for (const EventDesc_st& e : m.events) {
            EXPECT_NE(event_type{e.type}, EVENT_FIBER_END) << boardlink::Metres(e);
            marker = marker || event_type{e.type} == EVENT_OUT_OF_RANGE;
        }
        EXPECT_TRUE(marker);
    }
}

TEST(BoardTraces, AnEndAFewDbOverAWanderingFloorIsTheEnd)
{
    struct Case {
        const char* receiver;
        double metres, att;
        uint16_t pulse;
    };
    const Case cases[] = {
        {"floor.clamp=55.2 floor.corr=1.54 floor.drift=1.14 ripple=0.012 ripple.corr=3.62", 125202.0, 0.2096, 10000},
        {"floor.clamp=76.1 floor.drift=0.88 ripple=0.025 ripple.corr=3.93", 134911.5, 0.1912, 10000},
        {"floor.clamp=36.2 floor.corr=1.70 floor.drift=1.04 ripple=0.010 ripple.corr=3.29", 143428.5, 0.1941, 20000},
        {"floor.clamp=37.8 floor.corr=1.16 floor.drift=1.86 ripple=0.017 ripple.corr=3.91", 122957.9, 0.2228, 20000},
    };
    for (const Case& c : cases) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            Link l;
            l.text = LongFibre(c.receiver, c.metres, c.att);
            l.pulseNs = c.pulse;
            l.noiseSeed = seed;
            const accuracy::Measured m = Measure(l);
            ASSERT_EQ(m.error, "");
            SCOPED_TRACE(testing::Message() << c.receiver << ", " << c.pulse << " ns, seed " << seed << ":"
                                            << Describe(m));
            const EventDesc_st* end = Near(m, c.metres, Within(m, c.pulse));
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(event_type{end->type}, EVENT_FIBER_END);
        }
    }
}

}  // namespace

namespace {

// A -53.5 dB connector two pulses before a non-reflective end at 1 us: the
// trace half a pulse behind the connector's end is already the end's fall,
// but the connector, too weak for a receiver's slow recovery, leaves
// backscatter right where its reflection ends. It is no end; the end is.
TEST(BoardTraces, AWeakConnectorTwoPulsesBeforeTheEndIsNoEnd)
{
    Link l;
    l.text = std::string(kHead) +
             "receiver land=5.14 tail=24.193 ripple=0.026 ripple.corr=3.79 floor.clamp=38.156 floor.drift=0.667\n"
             "connector loss=0.421 reflectance=-37.19\n"
             "fibre length=2647.1 att=0.2155 scatter=51.500 index=1.47110\n"
             "splice loss=0.538\n"
             "fibre length=2166.7 att=0.1865 scatter=51.500 index=1.47110\n"
             "bend loss=0.844\n"
             "fibre length=256.6 att=0.2077 scatter=51.500 index=1.47110\n"
             "bend loss=1.253\n"
             "fibre length=13923.5 att=0.2147 scatter=51.500 index=1.47110\n"
             "connector loss=0.619 reflectance=-40.04\n"
             "fibre length=15096.8 att=0.1940 scatter=51.500 index=1.47110\n"
             "connector loss=0.763 reflectance=-53.49\n"
             "fibre length=280.4 att=0.2020 scatter=51.500 index=1.47110\n"
             "end reflectance=none\n";
    l.pulseNs = 1000;
    l.stopKm = 40;
    l.noiseSeed = accuracy::NoiseSeed(2, 196);
    const accuracy::Measured m = Measure(l);
    ASSERT_EQ(m.error, "");
    SCOPED_TRACE(Describe(m));
    const EventDesc_st* connector = Near(m, 34090.7, Within(m, l.pulseNs));
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(event_type{connector->type}, EVENT_REFLECTIVE);
    const EventDesc_st* end = Near(m, 34371.1, Within(m, l.pulseNs));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(event_type{end->type}, EVENT_FIBER_END);
}

// A -50.8 dB reflective end at 3 us behind an ideal receiver: the reflective
// pass finds its reflection but does not take it for the end, and the end's
// fall, found by the end search, lies inside that reflection's entry. The
// reflection is the end; the end is not lost under it.
TEST(BoardTraces, AWeakReflectiveEndFoundAtItsFallIsTheEnd)
{
    Link l;
    l.text = std::string(kHead) +
             "connector loss=0.172 reflectance=-40.60\n"
             "fibre length=2287.1 att=0.2059 scatter=51.500 index=1.47110\n"
             "connector loss=0.353 reflectance=-51.85\n"
             "fibre length=1930.9 att=0.2142 scatter=51.500 index=1.47110\n"
             "splice loss=1.109\n"
             "fibre length=3541.2 att=0.1963 scatter=51.500 index=1.47110\n"
             "connector loss=0.754 reflectance=-64.03\n"
             "fibre length=4833.7 att=0.1921 scatter=51.500 index=1.47110\n"
             "bend loss=2.211\n"
             "fibre length=1034.3 att=0.2005 scatter=51.500 index=1.47110\n"
             "bend loss=0.230\n"
             "fibre length=18383.3 att=0.2071 scatter=51.500 index=1.47110\n"
             "bend loss=1.798\n"
             "fibre length=4977.1 att=0.2098 scatter=51.500 index=1.47110\n"
             "splice loss=0.681\n"
             "fibre length=17117.3 att=0.1811 scatter=51.500 index=1.47110\n"
             "connector loss=0.410 reflectance=-37.10\n"
             "fibre length=4966.6 att=0.1841 scatter=51.500 index=1.47110\n"
             "end reflectance=-50.75\n";
    l.pulseNs = 3000;
    l.stopKm = 67;
    l.noiseSeed = accuracy::NoiseSeed(3, 165);
    const accuracy::Measured m = Measure(l);
    ASSERT_EQ(m.error, "");
    SCOPED_TRACE(Describe(m));
    const EventDesc_st* end = Near(m, 59071.5, Within(m, l.pulseNs));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(event_type{end->type}, EVENT_FIBER_END);
}

}  // namespace

namespace {

// Behind a strong reflection a receiver's slow tail bends the backscatter
// for up to a hundred pulses: a line through a curve leaves steps along it,
// which are no events. (A 30 ns clean fibre behind its front connector once
// got four, a 100 ns link one of 0.58 dB 31 pulses behind a -33 dB
// connector.)
TEST(BoardTraces, AReceiversSlowTailLeavesNoSteps)
{
    struct Case {
        const char* name;
        std::string text;
        uint16_t pulse;
        double stopKm;
        uint64_t noiseSeed;
        double fromM, toM;   // nothing reported here
    };
    const Case cases[] = {
        {"30 ns, a clean fibre",
         std::string(kHead) +
             "receiver drop=4.007 drop.at=1.367 land=14.485 tail=27.038 ripple=0.026 ripple.corr=3.382 floor.corr=1.226 "
             "floor.drift=1.459\n"
             "connector loss=0.383 reflectance=-36.33\n"
             "fibre length=28303.9 att=0.2127 scatter=51.500 index=1.47110\n"
             "end reflectance=fresnel\n",
         30, 33, accuracy::NoiseSeed(2, 49), 10, 28250},
        {"100 ns, behind a -33 dB connector",
         std::string(kHead) +
             "receiver drop=3.027 drop.at=2.267 land=11.248 tail=11.317 ripple=0.03 ripple.corr=3.244 floor.clamp=57.122 "
             "floor.corr=1.646 floor.drift=0.818\n"
             "connector loss=0.118 reflectance=-53.60\n"
             "fibre length=3300.4 att=0.1997 scatter=51.500 index=1.47110\n"
             "connector loss=0.561 reflectance=-54.91\n"
             "fibre length=4383.5 att=0.1977 scatter=51.500 index=1.47110\n"
             "bend loss=2.937\n"
             "fibre length=7493.6 att=0.1912 scatter=51.500 index=1.47110\n"
             "bend loss=0.407\n"
             "fibre length=6561.1 att=0.2159 scatter=51.500 index=1.47110\n"
             "splice loss=0.488\n"
             "fibre length=70.4 att=0.2146 scatter=51.500 index=1.47110\n"
             "connector loss=0.388 reflectance=-64.68\n"
             "fibre length=166.2 att=0.2024 scatter=51.500 index=1.47110\n"
             "connector loss=0.870 reflectance=-33.05\n"
             "fibre length=19557.3 att=0.2111 scatter=51.500 index=1.47110\n"
             "end reflectance=-34.46\n",
         100, 47, accuracy::NoiseSeed(3, 138), 22030, 25000},
    };
    for (const Case& c : cases) {
        Link l;
        l.text = c.text;
        l.pulseNs = c.pulse;
        l.stopKm = c.stopKm;
        l.noiseSeed = c.noiseSeed;
        const accuracy::Measured m = Measure(l);
        ASSERT_EQ(m.error, "");
        SCOPED_TRACE(testing::Message() << c.name << ":" << Describe(m));
        for (const EventDesc_st& e : m.events) {
            const double at = boardlink::Metres(e);
            EXPECT_FALSE(at > c.fromM && at < c.toM) << at;
        }
    }
}

}  // namespace

namespace {

// Links of the accuracy report (its seed and index), measured and scored as
// the report does.
accuracy::LinkScore ReportLink(uint64_t seed, int index, bool idealReceiver)
{
    const accuracy::RandomLink link = accuracy::MakeLink(seed, index, idealReceiver);
    accuracy::Instrument instrument;
    return accuracy::Score(link, instrument.Measure(link, accuracy::NoiseSeed(seed, index)));
}

std::string Describe(const accuracy::LinkScore& l)
{
    std::string text;
    for (const accuracy::FalseEvent& f : l.falseEvents) {
        char b[96];
        std::snprintf(b, sizeof b, " (false: type %d at %.0f m, loss %.3f dB)", f.type, f.metres, f.lossDb);
        text += b;
    }
    return text;
}

// A -30.6 dB connector 1.7 pulses behind the front at 20 us (ideal
// receiver): its start is searched back from its rise only as far as the
// launch's entry. Searched on into the launch's fall it lands on that
// entry's end, 940 m before the connector, which then reads no loss, and a
// loss of 4.9 dB is reported behind it where the fibre has none.
TEST(BoardTraces, AConnectorCloseBehindTheLaunchStartsAtItsOwnRise)
{
    const accuracy::LinkScore l = ReportLink(1, 23, true);
    ASSERT_EQ(l.error, "");
    SCOPED_TRACE(Describe(l));
    const accuracy::EventScore* connector = nullptr;
    for (const accuracy::EventScore& e : l.events)
        if (std::fabs(e.truth.metres - 3641.6) < 1.0)
            connector = &e;
    ASSERT_NE(connector, nullptr);
    ASSERT_TRUE(connector->found);
    EXPECT_EQ(connector->type, static_cast<int>(EVENT_REFLECTIVE));
    EXPECT_LT(std::fabs(connector->positionErrorPulses), 0.25);
    EXPECT_NEAR(connector->lossErrorDb, 0.0, 0.3);
    EXPECT_TRUE(l.falseEvents.empty());
}

// Long links at 10 us whose Fresnel end lies within three pulses of the
// trace's end, behind a receiver that recovers slowly after a strong
// reflection: what follows the end's reflection there is the receiver's
// tail, still over the floor before the reflection where the range ends,
// never under the noise level. It is the end, not a reflection with fibre
// behind it.
TEST(BoardTraces, AnEndCloseToTheRangeWithTheReceiversTailIsTheEnd)
{
    for (const uint64_t seed : {12u, 13u}) {
        SCOPED_TRACE(testing::Message() << "link 38 of seed " << seed);
        const accuracy::LinkScore l = ReportLink(seed, 38, false);
        ASSERT_EQ(l.error, "");
        EXPECT_STREQ(accuracy::OutcomeName(l.end.outcome), accuracy::OutcomeName(accuracy::EndOutcome::FibreEnd));
    }
}

// A 3 us link behind a receiver whose ripple (0.023 dB, a fixed pattern that
// averaging keeps) is larger than the module's ripple value says: with the
// module's margin, pass 2's short windows report seventeen steps between 2
// and 27 km, up to 0.36 dB, where the fibre holds one bend. The margin
// taken from the trace's own ripple reports the bend alone.
TEST(BoardTraces, ARipplingReceiverInventsNoShortSteps)
{
    const accuracy::LinkScore l = ReportLink(3, 101, false);
    ASSERT_EQ(l.error, "");
    SCOPED_TRACE(Describe(l));
    for (const accuracy::FalseEvent& f : l.falseEvents)
        EXPECT_FALSE(f.metres > 2000 && f.metres < 27000) << f.metres;
    const accuracy::EventScore* bend = nullptr;
    for (const accuracy::EventScore& e : l.events)
        if (std::fabs(e.truth.metres - 16481.2) < 1.0)
            bend = &e;
    ASSERT_NE(bend, nullptr);
    EXPECT_TRUE(bend->found);
}

}  // namespace
