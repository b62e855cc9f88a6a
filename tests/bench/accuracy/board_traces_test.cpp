// The detection on traces of the simulated board where it once gave a
// plainly wrong result: each case names the link and what the table must
// show on it.
#include <gtest/gtest.h>

#include <string>

#include "tests/bench/accuracy/board_link.h"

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
