// Events close to one another, and close behind the front: each found where
// it lies, with a loss and return loss of its own, as the scan worker
// publishes the table, and as it stands once the user removes the launch.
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
        // The few samples between them hold no slope of their own: fitted
        // apart, the connector's loss reads as a gain.
        {"a splice two pulses behind a connector",
         [](synth::Fibre& f) { f.events = {{1500, 300, 45000}, {1500 + 2 * kW, 500}}; },
         {{EVENT_REFLECTIVE, 1500, 300}, {EVENT_LOSS, 1500 + 2 * kW, 500}}},
        // A 40 dB reflection takes two and a half pulses to decay here. The
        // few samples left between them (under 20) hold a line: shared, the
        // window before the first would give it no loss and the second both.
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
        // At 20 us the connector's decay reaches within M of the splice: a
        // window after it that ends M before the splice is three samples of
        // that decay, and the connector's loss reads as a gain. Nor do the
        // samples left before the splice hold a slope of their own.
        {"a connector 1.2 pulses before a splice at 20 us",
         [](synth::Fibre& f) {
             f.pulseWidth = 20000;  // 1000 samples
             f.samples = 12000;
             f.noiseRms = 3000;
             f.startLevel = 36000;
             f.frontReturnLoss = 45000;
             f.events = {{3000, 974, 32700}, {4200, 1100}};
             f.endPosition = 9000;
         },
         {{EVENT_REFLECTIVE, 3000, 974}, {EVENT_LOSS, 4200, 1100}, {EVENT_FIBER_END, 9000, 0}},
         4, 150},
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

namespace {

using CloseReflections = testsupport::FreshRecord;

// A weak reflection (58 dB, 0.4 dB over the backscatter of a 1 us pulse)
// 1.6 pulses behind a 0.8 dB connector: no backscatter is left between them,
// so the two share the window before the first, whose line stands above the
// weak one by the connector's loss. Its height is taken over the backscatter
// behind it; it keeps its return loss and passes a 60 dB threshold.
TEST_F(CloseReflections, AWeakOneBehindALossyConnectorKeepsItsReturnLoss)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        synth::Fibre f;
        f.seed = seed;
        f.noiseRms = 8000;
        f.pulseWidth = 1000;
        f.samples = 4500;
        f.startLevel = 32000;
        f.frontReturnLoss = 45000;
        f.events = {{1400, 800, 40000}, {1480, 100, 58000}};
        f.endPosition = 3800;
        slotfix::Place(f, synth::Make(f), 0, TRACE_TYPE_MEASURED, 0, 45000);
        CScanTrace scan;
        scan.SetEndThreshold(5000, -1);
        scan.SetReflEventThreshold(60000, -1);
        ASSERT_EQ(scan.ScanTrace(-1), 0);
        scan.CopyEvents(-1);
        CEventTable table;
        const EventDesc_st* e = table.GetFirstEvent(-1);
        const EventDesc_st* weak = nullptr;
        std::string text;
        for (int i = 0; i < table.GetNumberOfEvents(-1); ++i) {
            text += " (" + std::to_string(Val(e[i].type)) + " at " + std::to_string(Val(e[i].index)) + ", rl " +
                    std::to_string(Val(e[i].returnLoss)) + ")";
            if (std::abs(int{Val(e[i].index)} - 1480) <= 4)
                weak = &e[i];
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed << ":" << text);
        ASSERT_NE(weak, nullptr);
        EXPECT_EQ(Val(weak->type), EVENT_REFLECTIVE);
        EXPECT_NEAR(weak->returnLoss, 58000, 1500);
    }
}

}  // namespace

namespace {

using RemovedLaunch = testsupport::FreshRecord;

// The user removes the launch from a detected table: the first event is now
// a connector 3 km out. It keeps its loss, and the cumulative losses still
// count from the backscatter at the front, not from the line behind the
// connector, which lies lower by its loss.
TEST_F(RemovedLaunch, LeavesTheLossesOfTheEventsBehindIt)
{
    synth::Fibre f;
    f.noiseRms = 8000;
    f.pulseWidth = 1000;
    f.samples = 4500;
    f.startLevel = 32000;
    f.frontReturnLoss = 45000;
    f.events = {{1500, 400, 45000}, {2500, 500}};
    f.endPosition = 3800;
    slotfix::Place(f, synth::Make(f), 0, TRACE_TYPE_MEASURED, 0, 45000);
    CScanTrace scan;
    scan.SetEndThreshold(5000, -1);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    scan.CopyEvents(-1);
    CEventTable table;
    ASSERT_EQ(table.GetNumberOfEvents(-1), 4);
    ASSERT_EQ(Val(table.GetFirstEvent(-1)[0].index), 0);
    ASSERT_EQ(table.SetCurrentEvent(uint16_t{0}, -1), 0);
    ASSERT_EQ(table.DeleteCurrentEvent(true), 0);  // as the Delete Event command does

    const EventDesc_st* e = table.GetFirstEvent(-1);
    ASSERT_EQ(table.GetNumberOfEvents(-1), 3);
    const double slope = synth::SlopePerSample(f);
    EXPECT_NEAR(Val(e[0].index), 1500, 4);
    EXPECT_NEAR(e[0].spliceLoss, 400, 50);
    EXPECT_NEAR(e[0].cumulativeLoss, 1500 * slope, 50);
    EXPECT_NEAR(e[1].cumulativeLoss, 2500 * slope + 400, 50);
    EXPECT_EQ(Val(e[2].type), EVENT_FIBER_END);
    EXPECT_NEAR(scan.GetTotalInsLoss(-1), 3800 * slope + 900, 60);
}

}  // namespace
