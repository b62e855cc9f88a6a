// The scan driver: a synthetic link scanned and published as physics says,
// the refusals, the stitched two-run case and the conversion of raw events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "tests/dravisk/analysis/slot_fixture.h"

namespace {

// A link of 6.7 km: the launch, a 0.3 dB splice, a connector of 40 dB return
// loss, a 0.5 dB splice and the fibre end with its Fresnel reflection.
synth::Fibre Link()
{
    synth::Fibre f;
    f.samples = 4000;
    f.pulseWidth = 1000;
    f.noiseRms = 8000;
    f.startLevel = 32000;
    f.frontReturnLoss = 40000;
    f.events = {{1000, 300}, {2000, 0, 40000}, {2600, 500}};
    f.endPosition = 3300;
    return f;
}

std::vector<RawEvent_st> RawList()
{
    std::vector<RawEvent_st> out;
    const RawEvent_st* raw = GetRawEvents();
    for (int i = 0; i < kRawEventCount && raw[i].kind != kRawListEnd; ++i)
        out.push_back(raw[i]);
    return out;
}

std::vector<unsigned char> ScanAndTableBytes()
{
    CDataObject base;
    const TraceSlot_st* slot = &base.getBaseOfSharedMemAddr()->slot[base.GetCurrentTrace()];
    std::vector<unsigned char> bytes(sizeof slot->events + sizeof slot->scan + sizeof slot->header);
    std::memcpy(bytes.data(), slot->events, sizeof slot->events);
    std::memcpy(bytes.data() + sizeof slot->events, &slot->scan, sizeof slot->scan);
    std::memcpy(bytes.data() + sizeof slot->events + sizeof slot->scan, &slot->header, sizeof slot->header);
    return bytes;
}

TEST(ScanTrace, LinkIsPublishedWithItsLossesAndReflectances)
{
    const synth::Fibre f = Link();
    slotfix::PlaceFibre(f);
    CScanTrace scan;
    CCommunicate comm;
    EventHandle changed = comm.GetEvTblChangedHandle();
    scan.SetEndThreshold(5000, -1);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    ASSERT_EQ(scan.CopyEvents(-1), 0);
    EXPECT_TRUE(changed->IsSet());

    CEventTable table;
    ASSERT_EQ(table.GetNumberOfEvents(-1), 5);
    const EventDesc_st* e = table.GetFirstEvent(-1);
    struct Expected {
        event_type type;
        double index;
        int32_t splice;      // 0.001 dB, or -1 for a reflection's (not checked)
        int32_t returnLoss;  // 0 = none
    };
    const Expected expected[] = {
        {EVENT_REFLECTIVE, 0, -1, 0},  // the launch: the front connector's value (0 here)
        {EVENT_LOSS, 1000, 300, 0},
        {EVENT_REFLECTIVE, 2000, -1, 40000},
        {EVENT_LOSS, 2600, 500, 0},
        {EVENT_FIBER_END, 3300, -1, 14000},
    };
    const double slope = synth::SlopePerSample(f);
    double lossSoFar = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Expected& x = expected[i];
        EXPECT_EQ(Val(e[i].type), x.type);
        EXPECT_NEAR(e[i].index, x.index, 8);
        // Positions from the scale: 2.04 m per sample.
        EXPECT_NEAR(e[i].position, x.index * f.sampleDistance / 1000.0, 8 * 2041.0);
        if (x.splice >= 0) {
            EXPECT_NEAR(e[i].spliceLoss, x.splice, 50);
        }
        if (x.returnLoss > 0) {
            EXPECT_NEAR(e[i].returnLoss, x.returnLoss, 500);
        }
        // The fibre after each event (but the end) falls 0.2 dB/km.
        EXPECT_NEAR(e[i].attenuation, x.type != EVENT_FIBER_END ? 200 : 0, 10);
        // Cumulative loss: the fibre so far and the splices before.
        if (i > 0) {
            EXPECT_NEAR(e[i].cumulativeLoss, x.index * slope + lossSoFar, 50);
        }
        if (x.splice > 0)
            lossSoFar += x.splice;
        const uint32_t flags = e[i].flags;
        EXPECT_TRUE(flags & EVFLAG_DETECTED);
        EXPECT_EQ((flags & EVFLAG_REFLECTIVE) != 0, x.type != EVENT_LOSS);
        EXPECT_EQ((flags & EVFLAG_FIBER_END) != 0, x.type == EVENT_FIBER_END);
    }
    EXPECT_NEAR(scan.GetRefPower(-1), 32000, 50);
    EXPECT_EQ(scan.GetTotalLength(-1), Val(e[4].position));
    EXPECT_EQ(scan.GetTotalInsLoss(-1), Val(e[4].cumulativeLoss));
}

// A scan that is refused changes nothing in the shared record.
TEST(ScanTrace, RefusalsTableOfCases)
{
    struct Case {
        const char* name;
        void (*spoil)();
    };
    const Case cases[] = {
        {"family trace of type 2", [] { CTraceHandle().SetTraceType(TRACE_TYPE_FAMILY_2); }},
        {"older binary trace", [] { CTraceHandle().SetTraceType(TRACE_TYPE_OLD_BINARY); }},
        {"reflectance chart", [] { CDisplayData().SetFileType(FILE_TYPE_REFLECTANCE, -1); }},
        {"no samples",
         [] {
             const uint16_t none[1] = {};
             CTraceHandle().SetTrace(none, 0, -1);
         }},
        {"no pulse width",
         [] {
             CMeasParameters p;
             p.SetPulseWidth(0, 0);
         }},
        {"no bandwidth",
         [] {
             CHwData hw;
             MiniHw_st m{};
             hw.GetMiniHW(&m);
             m.receiverBandwidth = 0;
             hw.SetMiniHW(&m);
         }},
        {"no fibre attenuation",
         [] {
             CHwData hw;
             MiniHw_st m{};
             hw.GetMiniHW(&m);
             m.fiberAttenuation = 0;
             hw.SetMiniHW(&m);
         }},
        {"no fibre ripple",
         [] {
             CHwData hw;
             MiniHw_st m{};
             hw.GetMiniHW(&m);
             m.fiberRipple = 0;
             hw.SetMiniHW(&m);
         }},
    };
    const synth::Fibre f = Link();
    const auto samples = synth::Make(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slotfix::Place(f, samples);
        // An older table that a refused scan must leave alone.
        EventDesc_st old{};
        old.index = 77;
        old.type = EVENT_LOSS;
        CEventTable().CopyEventsToSharedMem(&old, 1, nullptr, -1);
        c.spoil();
        const auto before = ScanAndTableBytes();
        CScanTrace scan;
        EXPECT_EQ(scan.ScanTrace(-1), 1);
        EXPECT_EQ(ScanAndTableBytes(), before);
    }
    // The same trace unspoiled is scanned.
    slotfix::Place(f, samples);
    EXPECT_EQ(CScanTrace().ScanTrace(-1), 0);
}

// A trace joined at the stitch index S from a 100 ns acquisition before it
// and a 1000 ns one after (pulse: 50 samples, p2).
std::vector<uint16_t> Stitched(const synth::Fibre& longPulse, int S)
{
    synth::Fibre shortPulse = longPulse;
    shortPulse.pulseWidth = 100;
    const auto a = synth::Make(shortPulse);
    auto joined = synth::Make(longPulse);
    std::copy(a.begin(), a.begin() + S, joined.begin());
    return joined;
}

TEST(ScanTrace, StitchedTraceIsScannedInTwoRuns)
{
    synth::Fibre f = Link();
    f.frontReturnLoss = 0;
    f.events = {{1000, 300}, {1950, 0, 35000}, {2600, 500}};

    // S = 2000: the second run starts two pulses earlier, at 1900, and finds
    // the reflection at 1950 in its own right.
    slotfix::Place(f, Stitched(f, 2000), 0, TRACE_TYPE_MEASURED, 2000);
    CScanTrace scan;
    scan.SetEndThreshold(5000, -1);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    auto raw = RawList();
    EXPECT_TRUE(std::is_sorted(raw.begin(), raw.end(), [](auto& a, auto& b) { return a.start < b.start; }));
    bool secondRunBeforeStitch = false;
    for (const RawEvent_st& r : raw) {
        if (r.partFlag) {
            EXPECT_GE(r.start, 1900u);
            secondRunBeforeStitch = secondRunBeforeStitch || (r.start >= 1900 && r.start < 2000);
        }
    }
    EXPECT_TRUE(secondRunBeforeStitch);
    // The end of the backscatter lies in the second part, at its own index.
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.back().kind, kRawBackscatterEnd);
    EXPECT_EQ(raw.back().partFlag, 1);
    EXPECT_GT(raw.back().start, 3300u);

    // S = 150: S - 2 p2 = 50 is not above 2 p2, so the second run starts at
    // S itself; the first run covers only the first pulses.
    slotfix::Place(f, Stitched(f, 150), 0, TRACE_TYPE_MEASURED, 150);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    raw = RawList();
    int second = 0;
    for (const RawEvent_st& r : raw) {
        if (r.partFlag) {
            EXPECT_GE(r.start, 150u);
            ++second;
        }
    }
    EXPECT_GE(second, 4);  // splice, connector, splice, end (and the end of the backscatter)
    ASSERT_EQ(scan.CopyEvents(-1), 0);
    // The launch, though the front shows no reflection, and the four.
    CEventTable table;
    ASSERT_EQ(table.GetNumberOfEvents(-1), 5);
    EXPECT_EQ(table.GetFirstEvent(-1)[0].index, 0);
    EXPECT_NEAR(table.GetFirstEvent(-1)[2].returnLoss, 35000, 500);

    // A stitch index at or beyond the end of the trace is no stitch.
    const auto plain = synth::Make(f);
    slotfix::Place(f, plain, 0, TRACE_TYPE_MEASURED, 0);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    const auto unstitched = RawList();
    slotfix::Place(f, plain, 0, TRACE_TYPE_MEASURED, 4000);
    ASSERT_EQ(scan.ScanTrace(-1), 0);
    const auto beyond = RawList();
    ASSERT_EQ(beyond.size(), unstitched.size());
    for (std::size_t i = 0; i < beyond.size(); ++i) {
        EXPECT_EQ(beyond[i].start, unstitched[i].start);
        EXPECT_EQ(beyond[i].partFlag, 0);
    }
}

// Raw lists made by hand over a plain trace: which entries become which
// records, and their windows.
TEST(ConvertEvents, RawListsMadeByHand)
{
    synth::Fibre f = Link();
    f.events.clear();
    f.frontReturnLoss = 0;
    f.endPosition = -1;
    slotfix::PlaceFibre(f);
    CScanTrace scan;
    ASSERT_EQ(scan.ScanTrace(-1), 0);  // the parameter record and working copy

    const RawEvent_st made[] = {
        {kRawReflective, kSubPlain, 0, 1000, 1040},
        {kRawReflective, kSubPlain, 0, 1050, 1090},  // 10 samples on: shares the window before
        {kRawLoss, kSubPlain, 0, 1080, 1100},        // starts inside the one before: dropped
        {kRawBackscatterEnd, kSubPlain, 0, 2000, 2000},
        {kRawGain, kSubPlain, 0, 2500, 2520},
        {kRawReflective, kSubFiberEnd, 0, 3000, 3050},
        {kRawLoss, kSubPlain, 0, 3500, 3520},  // beyond the fibre end: not converted
        {kRawListEnd, 0, 0, 0, 0},
    };
    std::copy(std::begin(made), std::end(made), GetRawEvents());
    EventDesc_st out[kMaxEvents];
    ASSERT_EQ(scan.ConvertEvents(out, -1), 5);

    const event_type types[] = {EVENT_REFLECTIVE, EVENT_REFLECTIVE, EVENT_OUT_OF_RANGE, EVENT_GAIN, EVENT_FIBER_END};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Val(out[i].type), types[i]) << i;

    // The first: 600 samples before it, ending a margin short of it.
    EXPECT_EQ(Val(out[0].index), 1000);
    EXPECT_EQ(Val(out[0].splice.beforeStart), 400);
    EXPECT_LT(Val(out[0].splice.beforeEnd), 1000);
    EXPECT_GT(Val(out[0].splice.beforeEnd), 900);
    EXPECT_EQ(Val(out[0].reflex.start), Val(out[0].splice.beforeStart));
    EXPECT_EQ(Val(out[0].reflex.end), Val(out[0].splice.beforeEnd));
    EXPECT_GT(Val(out[0].reflex.peak), 1000);
    EXPECT_LT(Val(out[0].reflex.peak), 1040);
    EXPECT_EQ(Val(out[0].flags), uint32_t{EVFLAG_DETECTED | EVFLAG_REFLECTIVE});

    EXPECT_EQ(Val(out[1].splice.beforeStart), Val(out[0].splice.beforeStart));
    EXPECT_EQ(Val(out[1].splice.beforeEnd), Val(out[0].splice.beforeEnd));

    // The end of the backscatter: all four windows at its index.
    EXPECT_EQ(Val(out[2].index), 2000);
    EXPECT_EQ(Val(out[2].splice.beforeStart), 2000);
    EXPECT_EQ(Val(out[2].splice.beforeEnd), 2000);
    EXPECT_EQ(Val(out[2].splice.afterStart), 2000);
    EXPECT_EQ(Val(out[2].splice.afterEnd), 2000);
    EXPECT_EQ(Val(out[2].flags), uint32_t{EVFLAG_OUT_OF_RANGE});

    // The gain after it: its window before keeps a margin from the marker.
    EXPECT_GT(Val(out[3].splice.beforeStart), 2000);
    EXPECT_LE(Val(out[3].splice.afterEnd), 3000);
    EXPECT_EQ(Val(out[3].flags), uint32_t{EVFLAG_DETECTED});

    EXPECT_EQ(Val(out[4].index), 3000);
    EXPECT_EQ(Val(out[4].flags), uint32_t{EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_FIBER_END});

    // An empty list converts to nothing, and publishes an empty table.
    GetRawEvents()[0] = RawEvent_st{};
    EXPECT_EQ(scan.ConvertEvents(out, -1), 0);
    EXPECT_EQ(scan.CopyEvents(-1), 0);
    EXPECT_EQ(CEventTable().GetNumberOfEvents(-1), 0);
}

TEST(ScanRecord, AccessorsAndTheEventTableState)
{
    CDataObject base;
    base.SetCurrentTrace(2);
    CScanTrace scan;
    ScanTrace_st in{};
    in.reflThreshold = 45000;
    in.nonReflThreshold = 100;
    in.endThreshold = 5000;
    in.evTabState = EVTAB_LOCKED;
    scan.SetScanTrace(&in, 1);
    int32_t v = 0;
    scan.GetReflEventThreshold(&v, 1);
    EXPECT_EQ(v, 45000);
    scan.GetNonReflEventThreshold(&v, 1);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(scan.GetEndThreshold(1), 5000);
    EXPECT_EQ(scan.GetEvTabState(1), EVTAB_LOCKED);
    // 4 and above, and -1, address the current trace (2).
    scan.SetEvTabState(EVTAB_OUTDATED, 4);
    EXPECT_EQ(scan.GetEvTabState(2), EVTAB_OUTDATED);
    EXPECT_EQ(scan.GetEvTabState(-1), EVTAB_OUTDATED);
    scan.SetRunning(1, -1);
    EXPECT_EQ(scan.GetRunning(2), 1);
    ScanTrace_st out{};
    scan.GetScanTrace(&out, 1);
    EXPECT_EQ(std::memcmp(&out, &in, sizeof out), 0);
}

}  // namespace
