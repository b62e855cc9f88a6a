// The loss recalculation: threshold removals, type fixes and the fibre end
// from a table of cases, its edge cases and mends, and the default
// thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dravisk/analysis/defaultthresholds.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "tests/dravisk/analysis/scan/event_fixture.h"
#include "tests/dravisk/analysis/slot_fixture.h"

namespace {

using evfix::At;
using evfix::Fibre;

struct Thresholds {
    uint32_t nonRefl, refl, end;
};

void SetThresholds(Thresholds t)
{
    CScanTrace scan;
    scan.SetNonReflEventThreshold(static_cast<int32_t>(t.nonRefl), -1);
    scan.SetReflEventThreshold(static_cast<int32_t>(t.refl), -1);
    scan.SetEndThreshold(static_cast<int32_t>(t.end), -1);
}

TEST(RecalcLosses, ThresholdRemovalAndTypeFixesTableOfCases)
{
    struct Case {
        const char* name;
        uint16_t index;
        event_type given;
        Thresholds thresholds;
        uint16_t use;
        uint16_t count;         // after: 2 kept, 1 removed (or the end moved onto it)
        event_type typeAfter;   // of the first event when it was kept
    };
    const Case cases[] = {
        {"0.05 dB below the threshold is removed", 800, EVENT_LOSS, {100, 0, 0}, 1, 1, EVENT_FIBER_END},
        {"0.05 dB without a threshold stays", 800, EVENT_LOSS, {0, 0, 0}, 1, 2, EVENT_LOSS},
        {"thresholds not applied: nothing is removed", 800, EVENT_LOSS, {100, 30000, 0}, 0, 2, EVENT_LOSS},
        {"a loss typed as gain becomes a loss", 1400, EVENT_GAIN, {100, 0, 0}, 1, 2, EVENT_LOSS},
        {"a gain typed as loss becomes a gain", 2000, EVENT_LOSS, {0, 0, 0}, 1, 2, EVENT_GAIN},
        {"a 0.2 dB gain below 0.3 dB is removed", 2000, EVENT_GAIN, {300, 0, 0}, 1, 1, EVENT_FIBER_END},
        {"a 0.2 dB gain above 0.1 dB stays", 2000, EVENT_GAIN, {100, 0, 0}, 1, 2, EVENT_GAIN},
        {"a 55 dB reflection without loss beyond 50 dB is removed", 2600, EVENT_REFLECTIVE, {0, 50000, 0}, 1, 1,
         EVENT_FIBER_END},
        {"a 35 dB reflection within 50 dB stays", 3200, EVENT_REFLECTIVE, {0, 50000, 0}, 1, 2, EVENT_REFLECTIVE},
        // Its windows take in the steps at 800 and 1400: a 0.19 dB gain.
        {"a reflection where there is none, reading under Tn, is removed", 1100, EVENT_REFLECTIVE, {300, 50000, 0},
         1, 1, EVENT_FIBER_END},
        {"a reflection under Tr at a 0.2 dB gain stays as the gain", 2000, EVENT_REFLECTIVE, {100, 50000, 0}, 1, 2,
         EVENT_GAIN},
        {"with Tn off, a reflection under Tr at a 0.2 dB gain stays as the gain", 2000, EVENT_REFLECTIVE,
         {0, 50000, 0}, 1, 2, EVENT_GAIN},
        {"a reflection under Tr at a gain under Tn is removed", 2000, EVENT_REFLECTIVE, {300, 50000, 0}, 1, 1,
         EVENT_FIBER_END},
        {"a loss above the end threshold ends the fibre", 1400, EVENT_LOSS, {0, 0, 200}, 1, 1, EVENT_FIBER_END},
        {"a loss below the end threshold does not", 1400, EVENT_LOSS, {0, 0, 500}, 1, 2, EVENT_LOSS},
    };
    const synth::Fibre f = Fibre();
    const auto samples = slotfix::PlaceFibre(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetThresholds(c.thresholds);
        EventDesc_st table[2] = {At(samples, c.index, c.given), At(samples, 3800, EVENT_FIBER_END)};
        uint16_t count = 2;
        CScanTrace scan;
        ASSERT_EQ(scan.RecalcEventTable(table, count, c.use, -1), 0);
        CEventTable published;
        ASSERT_EQ(published.GetNumberOfEvents(-1), c.count);
        const EventDesc_st first = published.GetFirstEvent(-1)[0];
        EXPECT_EQ(Val(first.type), c.typeAfter);
        // Kept (or made the end), or removed with the end moved down.
        EXPECT_EQ(Val(first.index), c.count == 2 || c.thresholds.end != 0 ? c.index : 3800);
    }
}

TEST(RecalcLosses, SpliceAndReturnLossesOfTheTable)
{
    const synth::Fibre f = Fibre();
    const auto samples = slotfix::PlaceFibre(f);
    SetThresholds({0, 0, 0});
    EventDesc_st table[] = {evfix::Launch(samples), At(samples, 1400, EVENT_LOSS), At(samples, 2000, EVENT_GAIN),
                            At(samples, 3200, EVENT_REFLECTIVE), At(samples, 3800, EVENT_FIBER_END)};
    uint16_t count = 5;
    CScanTrace scan;
    ASSERT_EQ(scan.RecalcEventTable(table, count, 1, -1), 0);
    ASSERT_EQ(CEventTable().GetNumberOfEvents(-1), 5);
    const EventDesc_st* e = CEventTable().GetFirstEvent(-1) + 1;
    EXPECT_NEAR(e[0].spliceLoss, 300, 50);
    EXPECT_NEAR(e[1].spliceLoss, -200, 50);
    EXPECT_NEAR(e[2].returnLoss, 35000, 500);
    EXPECT_NEAR(e[3].returnLoss, 14000, 500);
    EXPECT_EQ(Val(e[3].attenuation), 0);
    // From the launch: fibre and the splices and gain before.
    const double slope = synth::SlopePerSample(f);
    EXPECT_NEAR(e[0].cumulativeLoss, 1400 * slope + 50, 50);
    EXPECT_NEAR(e[3].cumulativeLoss, 3800 * slope + 50 + 300 - 200, 50);
    EXPECT_NEAR(scan.GetRefPower(-1), 32000, 50);
    EXPECT_EQ(scan.GetTotalLength(-1), Val(e[3].position));
    EXPECT_EQ(scan.GetTotalInsLoss(-1), Val(e[3].cumulativeLoss));
}

TEST(RecalcLosses, EdgesOfTheLaunchAndTheTrace)
{
    synth::Fibre f = Fibre();
    f.frontReturnLoss = 45000;
    auto samples = synth::Make(f);
    slotfix::Place(f, samples, 0, TRACE_TYPE_MEASURED, 0, 41234);
    SetThresholds({0, 0, 0});
    CScanTrace scan;

    // The launch reflection at sample 0 takes the front connector's value
    // and has no splice loss.
    EventDesc_st launch = At(samples, 600, EVENT_REFLECTIVE);
    launch.index = 0;
    launch.splice = SpliceMarker_st{0, 0, 80, 400};
    launch.reflex = ReflexMarker_st{0, 0, 10};
    EventDesc_st table[] = {launch, At(samples, 1400, EVENT_LOSS), At(samples, 3800, EVENT_FIBER_END)};
    uint16_t count = 3;
    ASSERT_EQ(scan.RecalcEventTable(table, count, 0, -1), 0);
    const EventDesc_st* e = CEventTable().GetFirstEvent(-1);
    EXPECT_EQ(Val(e[0].returnLoss), 41234);
    EXPECT_EQ(Val(e[0].spliceLoss), 0);
    EXPECT_EQ(Val(e[0].cumulativeLoss), 0);
    EXPECT_NEAR(e[1].cumulativeLoss, 1400 * synth::SlopePerSample(f) + 50, 50);

    // An event whose window after lies beyond the trace ends the table.
    EventDesc_st beyond[] = {At(samples, 1400, EVENT_LOSS), At(samples, 3800, EVENT_FIBER_END),
                             At(samples, 1400, EVENT_LOSS)};
    beyond[2].index = 4490;
    beyond[2].splice.afterStart = 4600;
    count = 3;
    ASSERT_EQ(scan.RecalcEventTable(beyond, count, 0, -1), 0);
    EXPECT_EQ(CEventTable().GetNumberOfEvents(-1), 2);

    // A trace that starts 5 km out: no reference, no cumulative losses, and
    // a reflection with no window before it is measured against the noise
    // (a corrected floor of 20 dB here).
    f.startPosition = 5000000;
    samples = synth::Make(f);
    slotfix::Place(f, samples);
    CHwData hw;
    MiniHw_st m{};
    hw.GetMiniHW(&m);
    m.noiseFloor = 20000;
    hw.SetMiniHW(&m);
    EventDesc_st noWindow = At(samples, 3200, EVENT_REFLECTIVE);
    noWindow.splice.beforeStart = 0;
    noWindow.splice.beforeEnd = 0;
    noWindow.reflex.start = 0;
    noWindow.reflex.end = 0;
    EventDesc_st far[] = {At(samples, 1400, EVENT_LOSS), noWindow, At(samples, 3800, EVENT_FIBER_END)};
    count = 3;
    ASSERT_EQ(scan.RecalcEventTable(far, count, 0, -1), 0);
    e = CEventTable().GetFirstEvent(-1);
    EXPECT_EQ(scan.GetRefPower(-1), 0);  // none stored, none computable
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Val(e[i].cumulativeLoss), 0) << i;
    // B - 10 log10(10^(h/5) - 1) with the height h over the noise (the
    // receiver passes a 1 us pulse whole).
    const double h = samples[noWindow.reflex.peak] - 20000.0;
    const double againstNoise = 51500.0 - 10000.0 * std::log10(std::pow(10.0, h / 5000.0) - 1.0);
    EXPECT_NEAR(e[1].returnLoss, againstNoise, 3);
    EXPECT_EQ(Val(e[1].position), 5000000 + static_cast<int32_t>(3200 * (f.sampleDistance / 1000.0) + 0.5));
}

TEST(RecalcLosses, AReflectionAwayFromTheLaunchHasItsLossAndReflectance)
{
    // A connector of 0.4 dB loss and 55 dB return loss, 3000 samples (6.1 km)
    // out: its peak stands 0.8 dB over the backscatter, which has fallen
    // 1.2 dB since the launch.
    synth::Fibre f = Fibre();
    f.pulseWidth = 1000;
    f.events = {{3000, 400, 55000}};
    f.frontReturnLoss = 45000;
    const auto samples = synth::Make(f);
    slotfix::Place(f, samples, 0, TRACE_TYPE_MEASURED, 0, 45000);
    SetThresholds({0, 0, 0});
    CScanTrace scan;
    const double expectedRl = 55000;

    // As the first event of a table without the launch (the user removed
    // it): its loss is measured, not taken for the launch's 0.
    EventDesc_st first[] = {At(samples, 3000, EVENT_REFLECTIVE), At(samples, 3800, EVENT_FIBER_END)};
    uint16_t count = 2;
    ASSERT_EQ(scan.RecalcEventTable(first, count, 0, -1), 0);
    const EventDesc_st* e = CEventTable().GetFirstEvent(-1);
    EXPECT_NEAR(e[0].spliceLoss, 400, 30);
    EXPECT_NEAR(e[0].returnLoss, expectedRl, 600);
    // The cumulative losses count from the backscatter at the front, not
    // from the line behind the first event, which lies lower by its loss.
    const double slope = synth::SlopePerSample(f);
    EXPECT_NEAR(e[0].cumulativeLoss, 3000 * slope, 50);
    EXPECT_NEAR(e[1].cumulativeLoss, 3800 * slope + 400, 50);

    // Sharing the launch's empty window (it follows a long launch event
    // closely, as at 10 and 20 us, where the launch's entry ends kilometres
    // out): no loss of its own, and its height is taken over the reference
    // level brought down the fibre to it, not over the launch's level, which
    // stands higher than the reflection and would read 0.
    EventDesc_st shared = At(samples, 3000, EVENT_REFLECTIVE);
    shared.splice.beforeStart = shared.splice.beforeEnd = 0;
    shared.reflex.start = shared.reflex.end = 0;
    EventDesc_st launch = evfix::Launch(samples);
    launch.splice.afterStart = 2980;
    launch.splice.afterEnd = 2990;
    EventDesc_st withLaunch[] = {launch, shared, At(samples, 3800, EVENT_FIBER_END)};
    count = 3;
    ASSERT_EQ(scan.RecalcEventTable(withLaunch, count, 0, -1), 0);
    e = CEventTable().GetFirstEvent(-1);
    EXPECT_EQ(Val(e[1].spliceLoss), 0);
    EXPECT_GT(Val(e[1].returnLoss), 0);
    EXPECT_NEAR(e[1].returnLoss, expectedRl, 2500);
}

TEST(RecalcLosses, AWeakReflectionSharingAWindowAcrossALossHasItsReturnLoss)
{
    // A 0.8 dB connector, then a weak reflection (58 dB, 0.4 dB over the
    // backscatter of a 1 us pulse) that shares the window before the first:
    // over that line, which lies above it by the first one's loss, it has no
    // height; over the backscatter behind it, it has.
    synth::Fibre f = Fibre();
    f.pulseWidth = 1000;
    f.events = {{1400, 800, 40000}, {2000, 100, 58000}};
    const auto samples = synth::Make(f);
    slotfix::Place(f, samples, 0, TRACE_TYPE_MEASURED, 0, 45000);
    SetThresholds({0, 0, 0});
    EventDesc_st second = At(samples, 2000, EVENT_REFLECTIVE);
    const EventDesc_st first = At(samples, 1400, EVENT_REFLECTIVE);
    second.splice.beforeStart = second.reflex.start = first.splice.beforeStart;
    second.splice.beforeEnd = second.reflex.end = first.splice.beforeEnd;
    EventDesc_st table[] = {evfix::Launch(samples), first, second, At(samples, 3800, EVENT_FIBER_END)};
    uint16_t count = 4;
    ASSERT_EQ(CScanTrace().RecalcEventTable(table, count, 0, -1), 0);
    const EventDesc_st* e = CEventTable().GetFirstEvent(-1);
    ASSERT_EQ(CEventTable().GetNumberOfEvents(-1), 4);
    EXPECT_GT(Val(e[2].returnLoss), 0);
    // Its own loss raises it a little.
    EXPECT_NEAR(e[2].returnLoss, 58000, 1500);
    EXPECT_NEAR(e[1].returnLoss, 40000, 300);
}

TEST(RecalcLosses, ALaunchWithoutAFrontConnectorValueIsMeasuredAndKept)
{
    // A slot whose board gave no front-connector reading (0: a fresh record
    // measured with the operator's own range, which takes no
    // length-estimating shot): the launch's return loss comes from its
    // height over the reference level, so a reflective threshold keeps it.
    synth::Fibre f = Fibre();
    f.pulseWidth = 1000;
    f.frontReturnLoss = 45000;
    f.events = {};
    const auto samples = synth::Make(f);
    slotfix::Place(f, samples, 0, TRACE_TYPE_MEASURED, 0, 0);
    for (const uint32_t refl : {0u, 60000u}) {
        SCOPED_TRACE(refl);
        SetThresholds({0, refl, 0});
        EventDesc_st table[] = {evfix::Launch(samples), At(samples, 3800, EVENT_FIBER_END)};
        uint16_t count = 2;
        ASSERT_EQ(CScanTrace().RecalcEventTable(table, count, 1, -1), 0);
        const EventDesc_st* e = CEventTable().GetFirstEvent(-1);
        ASSERT_EQ(CEventTable().GetNumberOfEvents(-1), 2);
        EXPECT_EQ(Val(e[0].index), 0);
        EXPECT_NEAR(e[0].returnLoss, 45000, 1500);
        EXPECT_EQ(Val(e[0].spliceLoss), 0);
    }
}

// What the event table shows of an event: its line, as the file keeps it.
struct ShownEvent {
    uint16_t index;
    uint32_t type;
    int32_t position, returnLoss, cumulativeLoss;
    int16_t spliceLoss, attenuation;
    uint32_t marks;  // the flags the line shows
    bool operator==(const ShownEvent&) const = default;
};

std::vector<ShownEvent> ShownTable()
{
    CEventTable table;
    std::vector<ShownEvent> rows;
    const EventDesc_st* e = table.GetFirstEvent(-1);
    for (uint16_t i = 0; i < table.GetNumberOfEvents(-1); ++i)
        rows.push_back({e[i].index, e[i].type, e[i].position, e[i].returnLoss, e[i].cumulativeLoss, e[i].spliceLoss,
                        e[i].attenuation, e[i].flags & uint32_t{EVFLAG_OUT_OF_RANGE | EVFLAG_MODIFIED | EVFLAG_ADDED}});
    return rows;
}

TEST(RecalcLosses, AReflectiveThresholdHidesWeakReflectionsNotTheEndOrTheLosses)
{
    // A link of 1 us behind a 48 dB front connector: a 0.45 dB connector of
    // 50 dB, a 0.2 dB gain of 50 dB, a 0.02 dB connector of 52 dB, and the
    // end: Fresnel, weak, or without a reflection, whose record either has
    // no peak (in the rows of the other events) or points into the noise
    // behind it (a return loss of 0). In one more table the gain's record
    // shares the connector's window before, as two reflections too close for
    // a line between them have it: the connector then has no loss of its own.
    enum class Kind {
        Launch, LossyConnector, Gain, WeakConnector, NoLineBehind, FresnelEnd, WeakEnd, EndWithoutHeight
    };
    enum class After { Kept, Removed, AsItsLoss };
    constexpr After K = After::Kept, R = After::Removed, L = After::AsItsLoss;
    constexpr uint32_t kTr[] = {0, 45000, 14000};
    constexpr uint32_t kTn[] = {0, 50};
    // Beyond what the detection gives: a mark that only a reflection has, and
    // two that any event keeps (both of them through the file).
    constexpr uint32_t kReflectionOnly = EVFLAG_REFLECTIVE | EVFLAG_SATURATED;
    constexpr uint32_t kExtra = EVFLAG_SATURATED | EVFLAG_MODIFIED | EVFLAG_MASKED;
    struct Case {
        const char* name;
        Kind kind;
        uint16_t index;
        int32_t rlMin, rlMax;  // with the reflective threshold off
        int32_t spliceMin, spliceMax;
        After after[3][2];     // [Tr off, 45 dB, 14 dB][Tn 0, 0.05 dB]
    };
    const Case cases[] = {
        {"the launch", Kind::Launch, 0, 48000, 48000, 0, 0, {{K, K}, {R, R}, {R, R}}},
        {"a 0.45 dB connector of 50 dB", Kind::LossyConnector, 1400, 49000, 51000, 400, 500, {{K, K}, {L, L}, {L, L}}},
        {"a 0.2 dB gain of 50 dB", Kind::Gain, 2000, 49000, 51000, -250, -150, {{K, K}, {L, L}, {L, L}}},
        {"a 0.02 dB connector of 52 dB", Kind::WeakConnector, 2600, 51000, 53000, 1, 40, {{K, K}, {L, R}, {L, R}}},
        {"a connector with no line behind it", Kind::NoLineBehind, 1400, 49000, 51000, 0, 0, {{K, K}, {R, R}, {R, R}}},
        {"a Fresnel end", Kind::FresnelEnd, 3800, 14300, 15200, 1, 32000, {{K, K}, {K, K}, {K, K}}},
        {"a 50 dB end", Kind::WeakEnd, 3800, 49000, 51000, 1, 32000, {{K, K}, {K, K}, {K, K}}},
        {"an end whose peak has no height", Kind::EndWithoutHeight, 3800, 0, 0, 1, 32000, {{K, K}, {K, K}, {K, K}}},
    };
    const auto row = [](const Case& c, uint32_t tr, uint32_t tn, After after) {
        SCOPED_TRACE(testing::Message() << c.name << ", Tr " << tr << ", Tn " << tn);
        synth::Fibre f = Fibre();
        f.frontReturnLoss = 48000;
        f.events = {{1400, 450, 50000}, {2000, -200, 50000}, {2600, 20, 52000}};
        f.endPosition = 3800;
        f.endReturnLoss = c.kind == Kind::FresnelEnd ? 14700 : c.kind == Kind::WeakEnd ? 50000 : 0;
        const auto samples = synth::Make(f);
        slotfix::Place(f, samples, 0, TRACE_TYPE_MEASURED, 0, 48000);
        EventDesc_st end = At(samples, 3800, EVENT_FIBER_END);
        end.flags = end.flags | EVFLAG_FIBER_END;
        if (c.kind == Kind::EndWithoutHeight)
            end.reflex.peak = 3900;
        else if (f.endReturnLoss == 0)
            end.reflex = ReflexMarker_st{0, 0, 0};
        std::vector<EventDesc_st> given = {evfix::Launch(samples), At(samples, 1400, EVENT_REFLECTIVE),
                                           At(samples, 2000, EVENT_REFLECTIVE), At(samples, 2600, EVENT_REFLECTIVE),
                                           end};
        for (int k = 1; k <= 3; ++k)
            given[k].flags = given[k].flags | kExtra;
        if (c.kind == Kind::NoLineBehind) {
            given[2].splice.beforeStart = given[2].reflex.start = given[1].splice.beforeStart;
            given[2].splice.beforeEnd = given[2].reflex.end = given[1].splice.beforeEnd;
        }
        const auto recalc = [&](uint32_t refl) {
            SetThresholds({tn, refl, 0});
            std::vector<EventDesc_st> table = given;
            uint16_t count = static_cast<uint16_t>(table.size());
            EXPECT_EQ(CScanTrace().RecalcEventTable(table.data(), count, 1, -1), 0);
            return ShownTable();
        };
        const auto find = [&](const std::vector<ShownEvent>& rows) {
            return std::find_if(rows.begin(), rows.end(), [&](const ShownEvent& r) { return r.index == c.index; });
        };

        // With Tr off: the event is what the row says, and under Tr (a return
        // loss of 0 or above it) in every row with one but the Fresnel end's
        // at 45 dB.
        const std::vector<ShownEvent> off = recalc(0);
        const auto o = find(off);
        ASSERT_TRUE(o != off.end()) << "removed with Tr off";
        EXPECT_GE(o->returnLoss, c.rlMin);
        EXPECT_LE(o->returnLoss, c.rlMax);
        EXPECT_GE(o->spliceLoss, c.spliceMin);
        EXPECT_LE(o->spliceLoss, c.spliceMax);
        const bool under = tr != 0 && (o->returnLoss == 0 || uint32_t(o->returnLoss) > tr);
        EXPECT_EQ(under, tr != 0 && !(c.kind == Kind::FresnelEnd && tr == 45000));
        const int32_t length = CScanTrace().GetTotalLength(-1);
        const int32_t loss = CScanTrace().GetTotalInsLoss(-1);
        ASSERT_GT(length, 0);
        ASSERT_GT(loss, 0);

        const std::vector<ShownEvent> rows = recalc(tr);
        const auto e = find(rows);
        // A kept reflection keeps its flags and its reflection markers; one
        // kept as its loss drops exactly what only a reflection has.
        const EventDesc_st record =
            *std::find_if(given.begin(), given.end(), [&](const EventDesc_st& g) { return g.index == c.index; });
        uint32_t wantFlags = record.flags;
        ReflexMarker_st wantReflex = record.reflex;
        if (after == After::Removed) {
            EXPECT_TRUE(e == rows.end()) << "kept";
        } else {
            ASSERT_TRUE(e != rows.end()) << "removed";
            ShownEvent want = *o;
            if (after == After::AsItsLoss) {
                want.type = o->spliceLoss < 0 ? EVENT_GAIN : EVENT_LOSS;
                want.returnLoss = 0;
                wantFlags = wantFlags & ~kReflectionOnly;
                wantReflex = ReflexMarker_st{0, 0, 0};
            }
            EXPECT_EQ(*e, want);
        }
        const auto flagsAndMarkers = [&](const char* when) {
            SCOPED_TRACE(when);
            if (after == After::Removed || c.kind == Kind::FresnelEnd || c.kind == Kind::WeakEnd ||
                c.kind == Kind::EndWithoutHeight)
                return;
            const std::vector<ShownEvent> shown = ShownTable();
            const auto at = find(shown);
            ASSERT_TRUE(at != shown.end());
            const EventDesc_st kept = CEventTable().GetFirstEvent(-1)[at - shown.begin()];
            EXPECT_EQ(Val(kept.flags), wantFlags);
            EXPECT_EQ(Val(kept.reflex.start), wantReflex.start);
            EXPECT_EQ(Val(kept.reflex.end), wantReflex.end);
            EXPECT_EQ(Val(kept.reflex.peak), wantReflex.peak);
        };
        flagsAndMarkers("recalculated");
        // Nothing else changes: the other rows stand as with Tr off (or as
        // their loss), the end and its totals with them.
        for (const ShownEvent& r : rows) {
            const auto was = std::find_if(off.begin(), off.end(), [&](const ShownEvent& w) { return w.index == r.index; });
            ASSERT_TRUE(was != off.end()) << r.index;
            ShownEvent asLoss = *was;
            asLoss.type = asLoss.spliceLoss < 0 ? EVENT_GAIN : EVENT_LOSS;
            asLoss.returnLoss = 0;
            EXPECT_TRUE(r == *was || r == asLoss) << r.index;
        }
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().type, uint32_t{EVENT_FIBER_END});
        EXPECT_EQ(CScanTrace().GetTotalLength(-1), length);
        EXPECT_EQ(CScanTrace().GetTotalInsLoss(-1), loss);

        // Saved and loaded again: the same table and totals.
        ASSERT_EQ(CDataObject().Save("RECALC.SOR", 0), 0);
        EventDesc_st other = At(samples, 800, EVENT_LOSS);
        CEventTable().CopyEventsToSharedMem(&other, 1, nullptr, -1);
        CScanTrace().SetTotalLength(1, -1);
        CScanTrace().SetTotalInsLoss(1, -1);
        ASSERT_EQ(CDataObject().Load("RECALC.SOR", 0), 0);
        EXPECT_EQ(ShownTable(), rows);
        flagsAndMarkers("saved and loaded");
        // The file keeps the end's place in steps of 100 ps, some 20 mm.
        EXPECT_NEAR(CScanTrace().GetTotalLength(-1), length, 11);
        EXPECT_EQ(CScanTrace().GetTotalInsLoss(-1), loss);
    };
    for (const Case& c : cases)
        for (int t = 0; t < 3; ++t)
            for (int n = 0; n < 2; ++n)
                row(c, kTr[t], kTn[n], c.after[t][n]);
}

TEST(RecalcLosses, AnEndHighAboveALowNoiseFloorKeepsItsLossPositive)
{
    synth::Fibre f = Fibre();
    f.startLevel = 52000;
    const auto samples = slotfix::PlaceFibre(f);
    // A corrected noise floor of 500: everything left at the end is some 50 dB.
    CHwData hw;
    MiniHw_st m{};
    hw.GetMiniHW(&m);
    m.noiseFloor = 500;
    hw.SetMiniHW(&m);
    EventDesc_st table[] = {At(samples, 1400, EVENT_LOSS), At(samples, 3800, EVENT_FIBER_END)};
    uint16_t count = 2;
    ASSERT_EQ(CScanTrace().RecalcEventTable(table, count, 0, -1), 0);
    EXPECT_EQ(Val(CEventTable().GetFirstEvent(-1)[1].spliceLoss), 32750);
}

TEST(RecalcLosses, TraceOfAnotherFamilyKeepsItsNumbers)
{
    const synth::Fibre f = Fibre();
    const auto samples = synth::Make(f);
    slotfix::Place(f, samples, 0, TRACE_TYPE_OLD_BINARY);
    SetThresholds({100, 50000, 200});
    EventDesc_st table[] = {At(samples, 800, EVENT_LOSS), At(samples, 3800, EVENT_FIBER_END)};
    table[0].spliceLoss = 1234;
    table[0].attenuation = 321;
    table[0].returnLoss = 999;
    uint16_t count = 2;
    ASSERT_EQ(CScanTrace().RecalcEventTable(table, count, 1, -1), 0);
    const EventDesc_st* e = CEventTable().GetFirstEvent(-1);
    ASSERT_EQ(CEventTable().GetNumberOfEvents(-1), 2);  // no threshold removal
    EXPECT_EQ(Val(e[0].spliceLoss), 1234);
    EXPECT_EQ(Val(e[0].attenuation), 321);
    EXPECT_EQ(Val(e[0].returnLoss), 999);
    EXPECT_EQ(Val(e[0].position), static_cast<int32_t>(800 * (f.sampleDistance / 1000.0) + 0.5));  // positions always
}

TEST(RecalcEventTable, ReturnsZeroAlsoWhenThePublicationTimesOut)
{
    const synth::Fibre f = Fibre();
    const auto samples = slotfix::PlaceFibre(f);
    EventDesc_st old = At(samples, 800, EVENT_LOSS);
    CEventTable().CopyEventsToSharedMem(&old, 1, nullptr, -1);
    EventDesc_st table[] = {At(samples, 1400, EVENT_LOSS), At(samples, 3800, EVENT_FIBER_END)};
    uint16_t count = 2;
    {
        slotfix::HeldElsewhere held("__EventtableMutex");
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(CScanTrace().RecalcEventTable(table, count, 0, -1), 0);
        EXPECT_EQ(CEventTable().GetNumberOfEvents(-1), 1);  // the old table stays
        EXPECT_EQ(Val(CEventTable().GetFirstEvent(-1)[0].index), 800);
    }
    EXPECT_EQ(CScanTrace().RecalcEventTable(table, count, 0, -1), 0);
    EXPECT_EQ(CEventTable().GetNumberOfEvents(-1), 2);
    EXPECT_EQ(CScanTrace().RecalcEventTable(nullptr, count, 0, -1), 0);
    EXPECT_EQ(CEventTable().GetNumberOfEvents(-1), 2);
}

TEST(CalcFiberStats, TotalsComeFromTheFibreEnd)
{
    CDataObject base;
    CScanTrace scan;
    EventDesc_st e[3]{};
    e[0].type = EVENT_LOSS;
    e[1].type = EVENT_FIBER_END;
    e[1].position = 6700000;
    e[1].cumulativeLoss = 2100;
    e[2].type = EVENT_OUT_OF_RANGE;
    struct Case {
        uint16_t n;
        int32_t length, loss;
    };
    for (const Case c : {Case{3, 6700000, 2100}, Case{2, 6700000, 2100}, Case{1, 0, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.n);
        scan.SetTotalLength(1, 1);
        scan.SetTotalInsLoss(1, 1);
        scan.CalcFiberStats(e, c.n, 1);
        EXPECT_EQ(scan.GetTotalLength(1), c.length);
        EXPECT_EQ(scan.GetTotalInsLoss(1), c.loss);
    }
}

TEST(RecalcEvent, RecalculatesTheCurrentTableInPlace)
{
    const synth::Fibre f = Fibre();
    const auto samples = slotfix::PlaceFibre(f);
    EventDesc_st table[] = {evfix::Launch(samples), At(samples, 1400, EVENT_LOSS), At(samples, 3800, EVENT_FIBER_END)};
    table[1].spliceLoss = 9999;
    CEventTable events;
    ASSERT_EQ(events.CopyEventsToSharedMem(table, 3, nullptr, -1), 0);
    CScanTrace scan;
    SetThresholds({1000, 0, 0});  // not applied
    ASSERT_EQ(scan.RecalcEvent(), 0);
    ASSERT_EQ(events.GetNumberOfEvents(-1), 3);
    EXPECT_NEAR(events.GetFirstEvent(-1)[1].spliceLoss, 300, 50);
    EXPECT_NEAR(scan.CalcRefPower(-1), 32000, 50);
}

TEST(DefaultThresholds, PerSlotUnderTheirLock)
{
    CDataObject base;
    base.SetCurrentTrace(2);
    CDefaultThresholds thresholds;
    DefaultThresholds_st in{};
    for (int i = 0; i < kNumThresholdEntries; ++i)
        in.entries[i] = ThresholdEntry_st{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(100 * i)};
    ASSERT_EQ(thresholds.SetDefaultThresholds(&in, -1), 0);
    DefaultThresholds_st out{};
    ASSERT_EQ(thresholds.GetDefaultThresholds(&out, 2), 0);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    ASSERT_EQ(thresholds.GetDefaultThresholds(&out, 0), 0);
    EXPECT_EQ(Val(out.entries[4].value0), 0u);

    slotfix::HeldElsewhere held("__ThresholdMutex");
    ASSERT_TRUE(held.Held());
    DefaultThresholds_st other{};
    EXPECT_EQ(thresholds.SetDefaultThresholds(&other, 2), 1);
    EXPECT_EQ(thresholds.GetDefaultThresholds(&out, 2), 1);
    EXPECT_EQ(std::memcmp(&base.getBaseOfSharedMemAddr()->slot[2].thresholds, &in, sizeof in), 0);
}

}  // namespace
