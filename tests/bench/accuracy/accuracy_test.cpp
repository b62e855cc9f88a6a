// The detection's accuracy on a fixed set of random links measured through
// the simulated board, scored against their truth as the accuracy report
// does: a change that makes detection worse fails here.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"
#include "bench/accuracy/score.h"

namespace {

using accuracy::Report;
using accuracy::Summary;

// Four seeds of fifty links: every pulse width six or seven times each, and
// five clean fibres each. Measured once; the board waits for its host
// between updates, so the figures are the same on every run.
const Report& Measured()
{
    static const Report report = [] {
        Report r;
        accuracy::Instrument instrument;
        for (uint64_t seed : {11u, 12u, 13u, 14u})
            for (int i = 0; i < 50; ++i) {
                const accuracy::RandomLink link = accuracy::MakeLink(seed, i);
                r.Add(accuracy::Score(link, instrument.Measure(link, accuracy::NoiseSeed(seed, i))));
            }
        return r;
    }();
    return report;
}

double PerMille(int a, int b) { return b == 0 ? 1000.0 : 1000.0 * a / b; }

// What the detection reached on these links, each held with the room stated
// beside it: found shares may fall by 5 per mille (one event in 200), losses
// rise by 0.01 dB, positions by 0.2 samples, counts not at all.
struct Held {
    const char* figure;
    uint16_t fromNs, toNs;
    std::function<double(const Summary&)> value;
    double reached;
    double room;        // how far it may move the wrong way
    bool higherIsBetter;
};

const Held kHeld[] = {
    {"found, all pulses", 0, 65535, [](const Summary& s) { return PerMille(s.found, s.counted); }, 980, 5, true},
    {"found, 10 ns", 10, 10, [](const Summary& s) { return PerMille(s.found, s.counted); }, 949, 5, true},
    {"found, 30 ns", 30, 30, [](const Summary& s) { return PerMille(s.found, s.counted); }, 952, 5, true},
    {"found, 100 ns", 100, 100, [](const Summary& s) { return PerMille(s.found, s.counted); }, 980, 5, true},
    {"found, 300 ns", 300, 300, [](const Summary& s) { return PerMille(s.found, s.counted); }, 989, 5, true},
    {"found, 1 us", 1000, 1000, [](const Summary& s) { return PerMille(s.found, s.counted); }, 991, 5, true},
    {"found, 3 us", 3000, 3000, [](const Summary& s) { return PerMille(s.found, s.counted); }, 1000, 5, true},
    {"found, 10 us", 10000, 10000, [](const Summary& s) { return PerMille(s.found, s.counted); }, 991, 5, true},
    {"found, 20 us", 20000, 20000, [](const Summary& s) { return PerMille(s.found, s.counted); }, 973, 5, true},
    {"pairs 2-5 pulses apart found as two", 0, 65535, [](const Summary& s) { return PerMille(s.pairsFound, s.pairs); },
     958, 5, true},
    {"loss p95 dB, up to 3 us", 0, 3000, [](const Summary& s) { return s.lossP95Db; }, 0.089, 0.01, false},
    {"loss p95 dB, 10 - 20 us", 10000, 65535, [](const Summary& s) { return s.lossP95Db; }, 0.202, 0.01, false},
    // The same where the backscatter between the neighbours holds samples
    // enough for the goal at all (twice the noise of a line through it).
    {"loss p95 dB, resolvable, up to 3 us", 0, 3000, [](const Summary& s) { return s.lossP95ResolvedDb; }, 0.023,
     0.005, false},
    {"loss p95 dB, resolvable, 10 - 20 us", 10000, 65535, [](const Summary& s) { return s.lossP95ResolvedDb; }, 0.082,
     0.01, false},
    {"position p95 samples, up to 300 ns", 0, 300, [](const Summary& s) { return s.positionP95Samples; }, 2.0, 0.2,
     false},
    {"false events", 0, 65535, [](const Summary& s) { return s.falseEvents; }, 5, 0, false},
    {"front connectors found where they show", 0, 65535,
     [](const Summary& s) { return PerMille(s.frontsWithFound, s.frontsWith); }, 988, 5, true},
    {"clear ends found as the end", 0, 65535, [](const Summary& s) { return PerMille(s.endsClearFound, s.endsClear); },
     923, 5, true},
    {"fibre ends placed before the end", 0, 65535, [](const Summary& s) { return s.endsBefore; }, 19, 0, false},
    {"reflectance p95 dB, 10 dB over the backscatter", 0, 65535, [](const Summary& s) { return s.reflectanceP95Db; },
     1.93, 0.05, false},
    {"reflectance p95 dB, weaker", 0, 65535, [](const Summary& s) { return s.weakReflectanceP95Db; }, 2.94, 0.05,
     false},
};

TEST(DetectionAccuracy, HoldsWhatItReached)
{
    for (const accuracy::LinkScore& l : Measured().Links())
        ASSERT_EQ(l.error, "") << "link " << l.link.index << " of seed " << l.link.seed;
    std::ostringstream text;
    Measured().Print(text, true);
    SCOPED_TRACE(text.str());
    for (const Held& h : kHeld) {
        SCOPED_TRACE(h.figure);
        const Summary s = Measured().Summarise(h.fromNs, h.toNs);
        ASSERT_GT(s.counted, 40);
        const double v = h.value(s);
        if (h.higherIsBetter)
            EXPECT_GE(v, h.reached - h.room);
        else
            EXPECT_LE(v, h.reached + h.room);
    }
}

// Links of the set whose non-reflective end lies 1.3 and 1.6 pulses behind
// a splice or a bend of 1.2 dB: the end is the end, not the step before it,
// and the step stays a loss of its own.
TEST(DetectionAccuracy, AnEndBehindAStepIsTheEnd)
{
    const struct {
        uint64_t seed;
        int index;
    } kLinks[] = {{11, 12}, {11, 28}};
    for (const auto& want : kLinks) {
        SCOPED_TRACE(testing::Message() << "link " << want.index << " of seed " << want.seed);
        const accuracy::LinkScore* found = nullptr;
        for (const accuracy::LinkScore& l : Measured().Links())
            if (l.link.seed == want.seed && l.link.index == want.index)
                found = &l;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->end.outcome, accuracy::EndOutcome::FibreEnd);
        ASSERT_FALSE(found->events.empty());
        EXPECT_TRUE(found->events.back().found);
    }
}

TEST(DetectionAccuracy, ClippedEndsAndReturnLosses)
{
    // A clipped end is flagged and its reflectance read as a bound; no
    // reflective event goes without a return loss.
    const Summary s = Measured().Summarise();
    EXPECT_GT(s.clippedEnds, 5);
    EXPECT_EQ(s.clippedFlagged, s.clippedEnds);
    EXPECT_EQ(s.clippedBounded, s.clippedEnds);
    EXPECT_EQ(s.zeroReturnLoss, 0);
    // A clean fibre gets no false event.
    EXPECT_GT(s.cleanLinks, 10);
    EXPECT_EQ(s.falseOnClean, 0);
}

}  // namespace
