// How the accuracy report counts: a small link with a hand-made event table,
// so that each rule of the match shows on one report.
#include <gtest/gtest.h>

#include <vector>

#include "bench/accuracy/score.h"

namespace {

using accuracy::EndOutcome;
using accuracy::EventKind;
using accuracy::FalseKind;

// 1 us at 1550 nm: a pulse length of 101.9 m, samples of 4 m, a resolution
// (pulse and receiver) of 30 samples. A splice at 10 km, a connector at
// 20 km, a Fresnel end at 30 km, on backscatter 20 dB over the noise.
constexpr double kSampleM = 4.0;

accuracy::RandomLink SmallLink()
{
    accuracy::RandomLink l;
    l.pulseNs = 1000;
    l.wavelengthNm = 1550;
    l.refractiveIndex = 147110;
    l.scatter = 51500;
    l.lengthM = 30000;
    l.truth = {
        {EventKind::Front, 0, 0.3, true, -45},
        {EventKind::Splice, 10000, 0.5, false, 0},
        {EventKind::Connector, 20000, 0.5, true, -45},
        {EventKind::End, 30000, 0, true, -14.7},
    };
    return l;
}

struct Report {
    int type;
    double metres;
};

accuracy::Measured SmallTrace(const std::vector<Report>& reports)
{
    accuracy::Measured m;
    m.sampleM = kSampleM;
    m.pulseM = 30 * kSampleM;
    m.noiseFloor = 10000;
    m.bandwidthKHz = 2700;
    m.clipLevel = 65535;
    m.trace.assign(9000, 30000);
    for (size_t i = 7500; i < m.trace.size(); ++i)
        m.trace[i] = 8000;   // the noise behind the end
    for (const Report& r : reports) {
        EventDesc_st e{};
        e.type = static_cast<event_type>(r.type);
        e.position = static_cast<int32_t>(r.metres * 1000);
        e.index = static_cast<uint16_t>(r.metres / kSampleM + 0.5);
        e.spliceLoss = r.type == EVENT_GAIN ? -200 : 500;
        e.returnLoss = r.type == EVENT_REFLECTIVE || r.type == EVENT_FIBER_END ? 45000 : 0;
        m.events.push_back(e);
    }
    return m;
}

struct MatchCase {
    const char* rule;
    std::vector<Report> reports;
    bool spliceFound, connectorFound;
    EndOutcome end;
    std::vector<FalseKind> falseKinds;   // in the table's order
};

constexpr int kZero = EVENT_REFLECTIVE;   // event 0, at sample 0

const MatchCase kCases[] = {
    {"each event where it is, the out-of-range marker not counted",
     {{kZero, 0}, {EVENT_LOSS, 10050}, {EVENT_REFLECTIVE, 19980}, {EVENT_FIBER_END, 30008}, {EVENT_OUT_OF_RANGE, 30500}},
     true, true, EndOutcome::FibreEnd, {}},
    {"more than a pulse length off is no match: the event is missed and the report false",
     {{kZero, 0}, {EVENT_LOSS, 10150}, {EVENT_REFLECTIVE, 20000}, {EVENT_FIBER_END, 30000}},
     false, true, EndOutcome::FibreEnd, {FalseKind::Displaced}},
    {"an event takes one report, the nearest; the second is false",
     {{kZero, 0}, {EVENT_LOSS, 10080}, {EVENT_LOSS, 10030}, {EVENT_REFLECTIVE, 20000}, {EVENT_FIBER_END, 30000}},
     true, true, EndOutcome::FibreEnd, {FalseKind::Split}},
    {"a gain, a report far from any event and one in the noise behind the end are false",
     {{kZero, 0}, {EVENT_LOSS, 5000}, {EVENT_LOSS, 10000}, {EVENT_GAIN, 15000}, {EVENT_REFLECTIVE, 20000},
      {EVENT_FIBER_END, 30000}, {EVENT_REFLECTIVE, 31000}},
     true, true, EndOutcome::FibreEnd, {FalseKind::Invented, FalseKind::Gain, FalseKind::BeyondEnd}},
    {"a fibre end before the end is false, and the end is not found",
     {{kZero, 0}, {EVENT_LOSS, 10000}, {EVENT_REFLECTIVE, 20000}, {EVENT_FIBER_END, 29000}, {EVENT_OUT_OF_RANGE, 29000}},
     true, true, EndOutcome::EndBefore, {FalseKind::Invented}},
    {"the end reported as a reflection is found, not as the end",
     {{kZero, 0}, {EVENT_LOSS, 10000}, {EVENT_REFLECTIVE, 20000}, {EVENT_REFLECTIVE, 30000}},
     true, true, EndOutcome::EventNotEnd, {}},
    {"a second report at the front is false",
     {{kZero, 0}, {EVENT_LOSS, 50}, {EVENT_LOSS, 10000}, {EVENT_REFLECTIVE, 20000}, {EVENT_FIBER_END, 30000}},
     true, true, EndOutcome::FibreEnd, {FalseKind::Split}},
    {"without event 0, a report at the front is the front's",
     {{EVENT_REFLECTIVE, 8}, {EVENT_LOSS, 10000}, {EVENT_REFLECTIVE, 20000}, {EVENT_FIBER_END, 30000}},
     true, true, EndOutcome::FibreEnd, {}},
};

TEST(AccuracyScore, CountsAsAUserDoes)
{
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.rule);
        const accuracy::LinkScore s = accuracy::Score(SmallLink(), SmallTrace(c.reports));
        ASSERT_EQ(s.events.size(), 2u);
        EXPECT_EQ(s.events[0].found, c.spliceFound);
        EXPECT_EQ(s.events[1].found, c.connectorFound);
        EXPECT_EQ(s.end.outcome, c.end);
        std::vector<FalseKind> kinds;
        for (const accuracy::FalseEvent& f : s.falseEvents)
            kinds.push_back(f.kind);
        EXPECT_EQ(kinds, c.falseKinds);
    }
}

TEST(AccuracyScore, RoomAndClearEnd)
{
    // 10 km of backscatter 20 dB over the noise on each side: room, and an
    // end that stands clear of the noise.
    const accuracy::LinkScore s = accuracy::Score(SmallLink(), SmallTrace({{kZero, 0}}));
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_TRUE(s.events[0].room);
    EXPECT_TRUE(s.events[0].counted);
    EXPECT_TRUE(s.end.clear);

    // The connector 2 km before the end leaves fewer than 600 samples behind
    // it; the splice keeps its room. With the backscatter 6 dB over the
    // noise, nothing has room and a non-reflective end is not clear.
    accuracy::RandomLink near = SmallLink();
    near.truth[2].metres = 28000;
    near.truth[3].reflective = false;
    near.truth[3].reflectanceDb = 0;
    const accuracy::LinkScore n = accuracy::Score(near, SmallTrace({{kZero, 0}}));
    EXPECT_TRUE(n.events[0].room);
    EXPECT_FALSE(n.events[1].room);
    EXPECT_TRUE(n.end.clear);
    accuracy::Measured low = SmallTrace({{kZero, 0}});
    low.noiseFloor = 24000;
    const accuracy::LinkScore l = accuracy::Score(near, low);
    EXPECT_FALSE(l.events[0].room);
    EXPECT_TRUE(l.events[0].counted);
    EXPECT_FALSE(l.end.clear);
}

}  // namespace
