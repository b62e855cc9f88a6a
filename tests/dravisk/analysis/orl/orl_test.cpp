// Optical return loss from the event table's model of the fibre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dravisk/analysis/orl.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"

namespace {

constexpr uint32_t kSampleDistance = 2000000;  // 2 m
constexpr double kScatter = 51.5;              // dB
constexpr uint16_t kPoints = 12000;            // 24 km

double Lin(double db) { return std::pow(10.0, db / 10.0); }

// The backscatter of a uniform fibre of L km at alpha dB/km, entered at power P.
double Backscatter(double P, double L, double alpha)
{
    const double a = std::log(10.0) / 5.0 * alpha;
    return (1.0 - std::exp(-a * L)) * 5.0 * std::pow(10.0, -kScatter / 10.0) / (a * P * P);
}

EventDesc_st Event(double km, event_type type, int16_t attenuation, int32_t returnLoss, int32_t cumulative,
                   int16_t splice = 0)
{
    EventDesc_st e{};
    e.position = static_cast<int32_t>(km * 1e6);
    e.index = static_cast<uint16_t>(km * 1e6 / 2000.0);
    e.type = type;
    e.attenuation = attenuation;
    e.returnLoss = returnLoss;
    e.cumulativeLoss = cumulative;
    e.spliceLoss = splice;
    return e;
}

// A trace of 24 km with the given events; attenuation in the table 0.001 dB/km.
void PutTrace(const std::vector<EventDesc_st>& events, uint16_t wavelength = 1550, int32_t start = 0)
{
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    MeasParameters_st p{};
    p.startValue = start;
    p.stopValue = static_cast<uint32_t>(start + 24000000);
    p.pulseWidth = 100;
    p.wavelength = wavelength;
    p.sectors[0] = {0, start, 146800, static_cast<uint32_t>(kScatter * 1000), kSampleDistance};
    p.sectors[1].startIndex = kSectorEndMark;
    ASSERT_EQ(params.SetParameters(&p, slot), 0);
    params.UpDate();
    std::vector<uint16_t> samples(kPoints, 30000);
    ASSERT_EQ(CTraceHandle().SetTrace(samples.data(), kPoints, slot), 0);
    CEventTable table;
    if (events.empty()) {
        table.RemoveOldEventTable();
        table.SetNumberOfEvents(0, -1);
    } else {
        ASSERT_EQ(table.CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size())), 0);
    }
    COrl().InvalidateData();
}

// Launch connector, a reflective connector at 10 km, the fibre end at 20 km.
std::vector<EventDesc_st> ThreeEvents()
{
    return {Event(0, EVENT_REFLECTIVE, 200, 40000, 0, 300), Event(10, EVENT_REFLECTIVE, 250, 30000, 2300, 500),
            Event(20, EVENT_FIBER_END, 0, 14000, 5300)};
}

TEST(Orl, WithoutEventsNothingCanBeComputed)
{
    PutTrace({});
    COrl orl;
    EXPECT_EQ(orl.PrecalcORL(), 1);
    double v = 7.0;
    EXPECT_EQ(orl.CalcORL(v, 1.0, 5.0), 1);
    EXPECT_EQ(orl.CalcTORL(v, 0), 1);
    double chart[4] = {};
    int count = 0;
    EXPECT_EQ(orl.CalcEventChart(chart, count, 0.0, 20.0), 1);
    EXPECT_EQ(orl.CalcRetLossChart(0, 75000, 1000), 1);
}

TEST(Orl, SectionsOfPlainFibreGiveOnlyBackscatter)
{
    PutTrace(ThreeEvents());
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    double back = 0, refl = 0, v = 0;
    ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 2.0, 5.0), 0);
    EXPECT_EQ(refl, 0.0);
    EXPECT_NEAR(back, Backscatter(1.0, 3.0, 0.2), 1e-15);
    ASSERT_EQ(orl.CalcORL(v, 5.0, 2.0), 0);  // either order
    EXPECT_NEAR(v, -10.0 * std::log10(Backscatter(1.0, 3.0, 0.2)), 1e-9);
    // The mm form is the same section.
    double mm = 0;
    ASSERT_EQ(orl.CalcORL(mm, int32_t{2000000}, int32_t{5000000}), 0);
    EXPECT_DOUBLE_EQ(mm, v);
    // Shorter than a sample: no section.
    EXPECT_EQ(orl.CalcORL(v, 2.0, 2.001), 1);
}

TEST(Orl, ASectionStartingAtAReflectionCountsIt)
{
    PutTrace(ThreeEvents());
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    double back = 0, refl = 0;
    ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 10.0, 15.0), 0);
    EXPECT_NEAR(refl, Lin(-30.0), 1e-15);
    EXPECT_NEAR(back, Backscatter(1.0, 5.0, 0.25), 1e-15);
    // Within half a sample is still at the event; a sample after is not.
    ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 10.0009, 15.0), 0);
    EXPECT_NEAR(refl, Lin(-30.0), 1e-15);
    ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 10.002, 15.0), 0);
    EXPECT_EQ(refl, 0.0);
}

TEST(Orl, AcrossEventsTheFarReflectionIsSeenThroughTheLossBeforeIt)
{
    PutTrace(ThreeEvents());
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    double back = 0, refl = 0;
    ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 5.0, 20.0), 0);
    // The launch connector's splice and 5 km of fibre lie before x1: 1.3 dB.
    // From there the table's cumulative losses give 1.0 dB to the connector
    // at 10 km and 4.0 dB to the end.
    const double toConnector = 2.3 - 1.3, toEnd = 5.3 - 1.3;
    EXPECT_NEAR(refl, Lin(-30.0) * Lin(-2 * toConnector) + Lin(-14.0) * Lin(-2 * toEnd), 1e-12);
    EXPECT_NEAR(back, Backscatter(1.0, 5.0, 0.2) + Backscatter(Lin(toConnector + 0.5), 10.0, 0.25), 1e-12);
}

TEST(Orl, TotalReturnLossRunsToTheFibreEnd)
{
    PutTrace(ThreeEvents());
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    double total = 0, from = 0, v = 0;
    ASSERT_EQ(orl.CalcTORL(total, 0), 0);
    ASSERT_EQ(orl.CalcORL(v, 0.0, 20.0), 0);
    EXPECT_DOUBLE_EQ(total, v);
    ASSERT_EQ(orl.CalcTORL(from, 5000000), 0);
    ASSERT_EQ(orl.CalcORL(v, 5.0, 20.0), 0);
    EXPECT_DOUBLE_EQ(from, v);
    EXPECT_EQ(orl.CalcTORL(v, 20000000), 1);
    EXPECT_EQ(orl.CalcTORL(v, 25000000), 1);
    EXPECT_EQ(v, 0.0);

    // A trace that does not start at the launch has no whole-fibre ORL.
    PutTrace(ThreeEvents(), 1550, 100000);
    ASSERT_EQ(orl.PrecalcORL(), 0);
    EXPECT_EQ(orl.CalcTORL(v, 0), 1);
}

TEST(Orl, WithoutUsableAttenuationsTheFibresUsualValueIsTaken)
{
    struct Case {
        uint16_t wavelength;
        double alpha;
    };
    for (const Case c : {Case{1310, 0.35}, Case{1550, 0.2}, Case{850, 0.2}}) {
        SCOPED_TRACE(c.wavelength);
        std::vector<EventDesc_st> events = ThreeEvents();
        for (EventDesc_st& e : events)
            e.attenuation = 0;
        events[1].attenuation = 6000;  // no fibre's
        PutTrace(events, c.wavelength);
        COrl orl;
        ASSERT_EQ(orl.PrecalcORL(), 0);
        double back = 0, refl = 0;
        ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 12.0, 15.0), 0);
        EXPECT_NEAR(back, Backscatter(1.0, 3.0, c.alpha), 1e-15);
    }
    // One usable attenuation is the mean for the others.
    std::vector<EventDesc_st> events = ThreeEvents();
    events[1].attenuation = 0;
    PutTrace(events, 1310);
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    double back = 0, refl = 0;
    ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, 12.0, 15.0), 0);
    EXPECT_NEAR(back, Backscatter(1.0, 3.0, 0.2), 1e-15);
}

TEST(Orl, EventSharesOfTheReflectedPower)
{
    PutTrace(ThreeEvents());
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    double chart[3] = {-1, -1, -1};
    int count = 0;
    ASSERT_EQ(orl.CalcEventChart(chart, count, 5.0, 20.0), 0);
    EXPECT_EQ(chart[0], 0.0);  // outside the range
    EXPECT_NEAR(chart[1] + chart[2], 100.0, 1e-9);
    const double r1 = Lin(-30.0) * Lin(-2 * 2.3), r2 = Lin(-14.0) * Lin(-2 * 5.3);
    EXPECT_NEAR(chart[1], r1 / (r1 + r2) * 100.0, 1e-9);
}

TEST(Orl, TheReturnLossChartDrawsTheOrlSeenFromItsFirstSample)
{
    PutTrace(ThreeEvents());
    COrl orl;
    ASSERT_EQ(orl.PrecalcORL(), 0);
    ASSERT_EQ(orl.CalcRetLossChart(0, 75000, 1000), 0);
    CTraceHandle trace;
    ASSERT_EQ(trace.GetNumPoints(-1), kPoints);
    std::vector<uint16_t> chart(kMaxSamples);
    trace.GetTrace(chart.data(), -1);
    // The chart's zero lies above the samples' range: its top.
    EXPECT_EQ(chart[0], 65535);
    for (int i : {2, 100, 2500, 4998, 7000}) {
        SCOPED_TRACE(i);
        double back = 0, refl = 0;
        ASSERT_EQ(orl.CalcBackPowerRatio(back, refl, int32_t{0}, static_cast<int32_t>(i * 2000)), 0);
        EXPECT_EQ(chart[i], static_cast<uint16_t>(std::trunc(10.0 * std::log10(back + refl) * 1000 + 75000)));
        EXPECT_EQ(chart[i + 1], chart[i]);  // odd samples repeat the one before
    }

    // At an event every sample is computed: a reflection at an odd sample.
    std::vector<EventDesc_st> events = ThreeEvents();
    events[1].position = 10002000;
    events[1].index = 5001;
    PutTrace(events);
    ASSERT_EQ(orl.PrecalcORL(), 0);
    ASSERT_EQ(orl.CalcRetLossChart(0, 75000, 1000), 0);
    trace.GetTrace(chart.data(), -1);
    // More light comes back: the chart rises towards its zero.
    EXPECT_GT(chart[5001], chart[5000] + 1000);
}

TEST(Orl, TheSlotsAreaIsCarried)
{
    COrl orl;
    const uint16_t slot = orl.GetCurrentTrace();
    uint8_t params[80];
    for (int i = 0; i < 80; ++i)
        params[i] = static_cast<uint8_t>(i);
    OrlResult_st results[3];
    std::memset(results, 7, sizeof results);
    orl.SetOrlParameters(params, slot, 0);
    orl.SetOrlResults(results, 3, slot);
    EXPECT_EQ(orl.GetNumOrlResults(slot), 3);
    EXPECT_EQ(std::memcmp(orl.GetOrlResults(slot), results, sizeof results), 0);
    uint8_t back[80] = {};
    orl.GetOrlParameters(back, slot);
    EXPECT_EQ(std::memcmp(back, params, 80), 0);

    orl.SetOrlParameters(params, slot, 0);  // the same: the results stay
    EXPECT_EQ(orl.GetNumOrlResults(slot), 3);
    params[5] ^= 1;
    orl.SetOrlParameters(params, slot, 1);  // kept on request
    EXPECT_EQ(orl.GetNumOrlResults(slot), 3);
    params[5] ^= 1;
    orl.SetOrlParameters(params, slot, 0);  // changed: stale
    EXPECT_EQ(orl.GetNumOrlResults(slot), 0);

    for (int16_t n : {0, 101, -1}) {
        orl.SetOrlResults(results, 3, slot);
        orl.SetOrlResults(results, n, slot);
        EXPECT_EQ(orl.GetNumOrlResults(slot), 0) << n;
    }
    orl.SetOrlTail(42, slot);
    EXPECT_EQ(orl.GetNumOrlResults(slot), 42);
    orl.SetOrlTail(101, slot);
    EXPECT_EQ(orl.GetNumOrlResults(slot), 0);
}

}  // namespace
