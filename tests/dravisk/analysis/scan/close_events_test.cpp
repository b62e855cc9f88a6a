// Events close to one another, and close behind the front: each found where
// it lies, with a loss of its own, as the scan worker publishes the table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "tests/dravisk/analysis/slot_fixture.h"
#include "tests/support/fresh_record.h"

namespace {

constexpr int32_t kW = 17;  // pulse length (pulse and receiver) of the default fibre, samples

struct Expected {
    event_type type;
    double index;      // where it lies
    int32_t loss;      // 0.001 dB; a reflection's too
};

struct CloseCase {
    const char* name;
    std::function<void(synth::Fibre&)> build;
    std::vector<Expected> events;   // after the launch
    double indexTolerance = 4;      // the receiver and the DSP's filter delay what they show
    int32_t lossTolerance = 50;
};

const std::vector<CloseCase>& Cases()
{
    static const std::vector<CloseCase> cases = {
        {"a splice two and a half pulses behind another",
         [](synth::Fibre& f) { f.events = {{1500, 500}, {1500 + 2.5 * kW, 400}}; },
         {{EVENT_LOSS, 1500, 500}, {EVENT_LOSS, 1500 + 2.5 * kW, 400}}},
        {"a splice two pulses behind a connector",
         [](synth::Fibre& f) { f.events = {{1500, 300, 45000}, {1500 + 2 * kW, 500}}; },
         {{EVENT_REFLECTIVE, 1500, 300}, {EVENT_LOSS, 1500 + 2 * kW, 500}}},
        // A 40 dB reflection takes two and a half pulses to decay here.
        {"two connectors three and a half pulses apart",
         [](synth::Fibre& f) { f.events = {{1500, 400, 40000}, {1500 + 3.5 * kW, 600, 45000}}; },
         {{EVENT_REFLECTIVE, 1500, 400}, {EVENT_REFLECTIVE, 1500 + 3.5 * kW, 600}}},
        // The passes' window ran from the step on to the fall of the end,
        // whose larger difference hid the step.
        {"a large step long before a non-reflective end",
         [](synth::Fibre& f) {
             f.pulseWidth = 300;
             f.samples = 10600;
             f.filter = 3;
             f.sampleDistance = 2263233;
             f.attenuation = 0.32;
             f.noiseRms = 10000;
             f.startLevel = 36000;
             f.events = {{1700, 2700}};
             f.endPosition = 9141;
             f.endReturnLoss = 0;
         },
         {{EVENT_LOSS, 1700, 2700}, {EVENT_FIBER_END, 9141, 0}},
         4, 60},
    };
    return cases;
}

// Each case starts from a fresh record: one the cases before left their
// thresholds in would drop the small steps.
using CloseEvents = testsupport::FreshRecord;

TEST_F(CloseEvents, EachFoundWithItsOwnLoss)
{
    for (const CloseCase& c : Cases()) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            synth::Fibre f;
            f.seed = seed;
            f.noiseRms = 8000;
            c.build(f);
            slotfix::PlaceFibre(f);
            CScanTrace scan;
            scan.SetEndThreshold(5000, -1);
            ASSERT_EQ(scan.ScanTrace(-1), 0);
            scan.CopyEvents(-1);
            CEventTable table;
            const EventDesc_st* e = table.GetFirstEvent(-1);
            std::vector<EventDesc_st> found;
            std::string text;
            for (int i = 0; i < table.GetNumberOfEvents(-1); ++i) {
                text += " (" + std::to_string(Val(e[i].type)) + " at " + std::to_string(Val(e[i].index)) + ", " +
                        std::to_string(Val(e[i].spliceLoss)) + ")";
                if (e[i].index != 0 && e[i].type != EVENT_OUT_OF_RANGE)
                    found.push_back(e[i]);
            }
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed << ":" << text);
            EXPECT_EQ(found.size(), c.events.size());
            if (found.size() != c.events.size())
                continue;
            for (size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(Val(found[i].type), c.events[i].type) << i;
                EXPECT_NEAR(Val(found[i].index), c.events[i].index, c.indexTolerance) << i;
                if (c.events[i].type != EVENT_FIBER_END) {
                    EXPECT_NEAR(Val(found[i].spliceLoss), c.events[i].loss, c.lossTolerance) << i;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The front panel's connector is always there: every trace that starts at
// the instrument has its launch event at sample 0, whether the front shows
// a reflection or not, and the cumulative loss of the events behind it is
// counted from the backscatter at the front.
using FrontEvent = testsupport::FreshRecord;

TEST_F(FrontEvent, IsPublishedOnEveryTrace)
{
    for (const int32_t frontReturnLoss : {0, 40000}) {
        SCOPED_TRACE(frontReturnLoss);
        synth::Fibre f;
        f.noiseRms = 8000;
        f.frontReturnLoss = frontReturnLoss;
        f.events = {{1500, 500}};
        slotfix::PlaceFibre(f);
        CScanTrace scan;
        scan.SetEndThreshold(5000, -1);
        ASSERT_EQ(scan.ScanTrace(-1), 0);
        scan.CopyEvents(-1);
        CEventTable table;
        const EventDesc_st* e = table.GetFirstEvent(-1);
        ASSERT_EQ(table.GetNumberOfEvents(-1), 2);
        EXPECT_EQ(Val(e[0].index), 0);
        EXPECT_EQ(Val(e[0].type), EVENT_REFLECTIVE);
        EXPECT_NEAR(Val(e[1].index), 1500, 4);
        // 0.2 dB/km over 1500 samples of 2.04 m before it.
        EXPECT_NEAR(Val(e[1].cumulativeLoss), 612, 40);
    }
}

}  // namespace
