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

// Four seeds of fifty links: every pulse width six or seven times each, five
// clean fibres and some long links each, their receivers with a real one's
// imperfections (or with none: the board as it was before it had them).
// Measured once per test; the board waits for its host between updates, so
// the figures are the same on every run.
Report MeasureLinks(bool idealReceiver)
{
    Report r;
    accuracy::Instrument instrument;
    for (uint64_t seed : {11u, 12u, 13u, 14u})
        for (int i = 0; i < 50; ++i) {
            const accuracy::RandomLink link = accuracy::MakeLink(seed, i, idealReceiver);
            r.Add(accuracy::Score(link, instrument.Measure(link, accuracy::NoiseSeed(seed, i))));
        }
    return r;
}

const Report& Measured()
{
    static const Report report = MeasureLinks(false);
    return report;
}

double PerMille(int a, int b) { return b == 0 ? 1000.0 : 1000.0 * a / b; }

std::string Text(const Report& r)
{
    std::ostringstream text;
    r.Print(text, true);
    return text.str();
}

// Found shares as the detection reached them on these links; each may lose
// the events stated beside it (one per pulse width) and no more.
struct FoundHeld {
    const char* figure;
    uint16_t fromNs, toNs;
    int found, counted;
    int mayLose;
};

const FoundHeld kFound[] = {
    {"all pulses", 0, 65535, 650, 685, 3},
    {"10 ns", 10, 10, 72, 78, 1},
    {"30 ns", 30, 30, 66, 71, 1},
    {"100 ns", 100, 100, 92, 97, 1},
    {"300 ns", 300, 300, 80, 86, 1},
    {"1 us", 1000, 1000, 92, 96, 1},
    {"3 us", 3000, 3000, 93, 96, 1},
    {"10 us", 10000, 10000, 91, 92, 1},
    {"20 us", 20000, 20000, 64, 69, 1},
};

// Other figures the detection reached, each held with the room stated
// beside it: losses may rise by 0.01 dB (0.02 where events have no room),
// positions by 0.03 pulse lengths or 0.3 samples, counts by what is stated.
struct Held {
    const char* figure;
    uint16_t fromNs, toNs;
    std::function<double(const Summary&)> value;
    double reached;
    double room;        // how far it may move the wrong way
    bool higherIsBetter;
};

const Held kHeld[] = {
    // Every report that matches no true event; nothing in the noise behind the end.
    // (The window passes' losses stand: five of these are theirs, small
    // steps in a real receiver's ripple and wandering floor.)
    {"false reports", 0, 65535, [](const Summary& s) { return s.falseEvents; }, 38, 1, false},
    {"false reports beyond the end", 0, 65535,
     [](const Summary& s) { return s.falseBy[static_cast<int>(accuracy::FalseKind::BeyondEnd)]; }, 0, 0, false},
    {"loss p95 dB with room, up to 3 us", 0, 3000, [](const Summary& s) { return s.lossRoomP95Db; }, 0.020, 0.01, false},
    {"loss p95 dB with room, 10 - 20 us", 10000, 65535, [](const Summary& s) { return s.lossRoomP95Db; }, 0.025, 0.01,
     false},
    {"loss p95 dB, up to 3 us", 0, 3000, [](const Summary& s) { return s.lossP95Db; }, 0.363, 0.02, false},
    {"loss p95 dB, 10 - 20 us", 10000, 65535, [](const Summary& s) { return s.lossP95Db; }, 0.068, 0.02, false},
    {"position p95 samples with room, up to 100 ns", 0, 100, [](const Summary& s) { return s.positionRoomP95Samples; },
     1.77, 0.3, false},
    {"position p95 pulse lengths with room, 300 ns - 3 us", 300, 3000,
     [](const Summary& s) { return s.positionRoomP95Pulses; }, 0.25, 0.03, false},
    {"position p95 pulse lengths with room, 10 - 20 us", 10000, 65535,
     [](const Summary& s) { return s.positionRoomP95Pulses; }, 0.26, 0.03, false},
    {"clear ends found as the end", 0, 65535, [](const Summary& s) { return PerMille(s.endsClearFound, s.endsClear); },
     981, 10, true},
    {"fibre ends placed before the end", 0, 65535, [](const Summary& s) { return s.endsBefore; }, 13, 0, false},
    {"links with event 0", 0, 65535, [](const Summary& s) { return s.frontsFound; }, 200, 0, true},
    {"pairs 2-5 resolutions apart found as two", 0, 65535,
     [](const Summary& s) { return PerMille(s.pairsFound, s.pairs); }, 855, 11, true},
    {"reflectance p95 dB, 10 dB over the backscatter", 0, 65535, [](const Summary& s) { return s.reflectanceP95Db; },
     2.29, 0.05, false},
    {"reflectance p95 dB, weaker", 0, 65535, [](const Summary& s) { return s.weakReflectanceP95Db; }, 2.04, 0.05,
     false},
};

TEST(DetectionAccuracy, HoldsWhatItReached)
{
    for (const accuracy::LinkScore& l : Measured().Links())
        ASSERT_EQ(l.error, "") << "link " << l.link.index << " of seed " << l.link.seed;
    SCOPED_TRACE(Text(Measured()));
    for (const FoundHeld& h : kFound) {
        SCOPED_TRACE(h.figure);
        const Summary s = Measured().Summarise(h.fromNs, h.toNs);
        ASSERT_GT(s.counted, 40);
        EXPECT_GE(PerMille(s.found, s.counted), PerMille(h.found - h.mayLose, h.counted) - 0.5);
    }
    for (const Held& h : kHeld) {
        SCOPED_TRACE(h.figure);
        const double v = h.value(Measured().Summarise(h.fromNs, h.toNs));
        if (h.higherIsBetter)
            EXPECT_GE(v, h.reached - h.room);
        else
            EXPECT_LE(v, h.reached + h.room);
    }
}

// Links of the set whose non-reflective end lies 1.9 and 2.4 resolutions
// behind a bend or a splice of 1.2 dB: the end is the end, not the step
// before it, and the step stays a loss of its own.
TEST(DetectionAccuracy, AnEndBehindAStepIsTheEnd)
{
    const struct {
        uint64_t seed;
        int index;
    } kLinks[] = {{11, 12}, {14, 34}};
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
    // With the ideal receiver, a clipped end is flagged and its reflectance
    // read as a bound, no reflective event goes without a return loss, and
    // a clean fibre gets no false report.
    const Report ideal = MeasureLinks(true);
    SCOPED_TRACE(Text(ideal));
    const Summary s = ideal.Summarise();
    EXPECT_GT(s.clippedEnds, 5);
    EXPECT_EQ(s.clippedFlagged, s.clippedEnds);
    EXPECT_EQ(s.clippedBounded, s.clippedEnds);
    EXPECT_EQ(s.zeroReturnLoss, 0);
    EXPECT_GT(s.cleanLinks, 10);
    EXPECT_EQ(s.falseOnClean, 0);
}

TEST(DetectionAccuracy, ClippedEndsAndReturnLossesWithARealReceiver)
{
    // With a real receiver's imperfections: no worse than the detection
    // reached.
    SCOPED_TRACE(Text(Measured()));
    const Summary s = Measured().Summarise();
    EXPECT_EQ(s.clippedEnds, 20);
    EXPECT_EQ(s.clippedFlagged, s.clippedEnds);
    EXPECT_EQ(s.clippedBounded, s.clippedEnds);
    EXPECT_EQ(s.zeroReturnLoss, 0);
    EXPECT_EQ(s.cleanLinks, 20);
    EXPECT_LE(s.falseOnClean, 5);
}

}  // namespace
