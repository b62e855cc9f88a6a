// The detection's accuracy on a fixed set of random links measured through
// the simulated board, scored against their truth as the accuracy report
// does: a change that makes detection worse fails here.
#include <gtest/gtest.h>

#include <sstream>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"
#include "bench/accuracy/score.h"

namespace {

using accuracy::Report;
using accuracy::Summary;

// Four seeds of forty links: every pulse width five times each, and four
// clean fibres each. Measured once; the board waits for its host between
// updates, so the figures are the same on every run.
const Report& Measured()
{
    static const Report report = [] {
        Report r;
        accuracy::Instrument instrument;
        for (uint64_t seed : {11u, 12u, 13u, 14u})
            for (int i = 0; i < 40; ++i) {
                const accuracy::RandomLink link = accuracy::MakeLink(seed, i);
                r.Add(accuracy::Score(link, instrument.Measure(link, accuracy::NoiseSeed(seed, i))));
            }
        return r;
    }();
    return report;
}

// What the detection reached on these links, with a little room: the short
// pulses, where the instrument is good, and the long ones apart.
struct Reached {
    const char* pulses;
    uint16_t fromNs, toNs;
    int foundPerMille;         // of the counted events
    double positionSamples;    // 95th percentiles
    double lossDb;
    double reflectanceDb;
    double weakReflectanceDb;
};

const Reached kReached[] = {
    {"10 ns - 3 us", 0, 3000, 985, 4.5, 0.010, 1.7, 3.2},
    {"10 - 20 us", 10000, 65535, 980, 40.0, 0.045, 1.0, 2.3},
};

TEST(DetectionAccuracy, HoldsWhatItReached)
{
    for (const accuracy::LinkScore& l : Measured().Links())
        ASSERT_EQ(l.error, "") << "link " << l.link.index << " of seed " << l.link.seed;
    std::ostringstream text;
    Measured().Print(text, true);
    SCOPED_TRACE(text.str());
    for (const Reached& r : kReached) {
        SCOPED_TRACE(r.pulses);
        const Summary s = Measured().Summarise(r.fromNs, r.toNs);
        ASSERT_GT(s.visible, 50);
        EXPECT_GE(s.found * 1000, r.foundPerMille * s.visible) << s.found << " of " << s.visible;
        EXPECT_LE(s.positionP95Samples, r.positionSamples);
        EXPECT_LE(s.lossP95Db, r.lossDb);
        EXPECT_LE(s.reflectanceP95Db, r.reflectanceDb);
        EXPECT_LE(s.weakReflectanceP95Db, r.weakReflectanceDb);
        // No false event on a clean fibre; every visible end found as the
        // fibre end; a clipped end flagged, its reflectance a bound; no
        // reflective event without a return loss.
        EXPECT_GT(s.cleanLinks, 0);
        EXPECT_EQ(s.falseOnClean, 0);
        EXPECT_GT(s.endsVisible, 10);
        EXPECT_EQ(s.endsFound, s.endsVisible);
        EXPECT_GT(s.clippedEnds, 0);
        EXPECT_EQ(s.clippedFlagged, s.clippedEnds);
        EXPECT_EQ(s.clippedBounded, s.clippedEnds);
        EXPECT_EQ(s.zeroReturnLoss, 0);
    }
}

}  // namespace
