// The two-trace operations from the Analysis menu: the difference trace of
// two traces lined up with the knob, and the two-way trace of a trace and
// its mirror image from the far end, each ending in the first empty slot.
#include "analysis_fixture.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/twotrace.h"
#include "talvern/shell/handlers.h"

#include <cstring>

namespace {

using namespace analysistest;

class TwoTraces : public AnalysisTest {
public:
    static std::vector<uint16_t> Samples(int16_t slot)
    {
        CTraceHandle traces;
        std::vector<uint16_t> out(traces.GetNumPoints(slot));
        traces.GetTrace(out.data(), slot);
        return out;
    }
    // Slot 0's trace and range copied into `slot`; slot 0 stays current.
    void CopyTraceTo(int16_t slot, const std::vector<uint16_t>& samples)
    {
        MeasParameters_st p{};
        CMeasParameters params;
        params.GetParameters(&p, 0);
        params.SetParameters(&p, slot);
        CTraceHandle().SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), slot);
        Settle();
    }
    // Events of a slot at positions (m) with their splice losses.
    void EventsIn(int16_t slot, const std::vector<std::pair<int32_t, int16_t>>& events, event_type type = EVENT_LOSS)
    {
        CEventTable table;
        EventDesc_st* e = table.GetFirstEvent(slot);
        for (size_t k = 0; k < events.size(); ++k) {
            e[k] = EventDesc_st{};
            e[k].type = type;
            e[k].position = events[k].first * 1000;
            const auto index = static_cast<uint16_t>(events[k].first);  // 1 m a sample
            e[k].index = index;
            e[k].spliceLoss = events[k].second;
            e[k].splice = {static_cast<uint16_t>(index - 20), static_cast<uint16_t>(index - 2),
                           static_cast<uint16_t>(index + 2), static_cast<uint16_t>(index + 20)};
        }
        table.SetNumberOfEvents(static_cast<uint16_t>(events.size()), slot);
        Settle();
    }
    void SoftKey(int key)
    {
        PressCurrentSoftKey(key);
        Settle();
    }
};

TEST_F(TwoTraces, TwoIdenticalTracesDifferIn32767WhereComputedAnd0Outside)
{
    const std::vector<uint16_t> a = Samples(0);
    CopyTraceTo(1, a);
    Command(32803);
    ASSERT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CSubtractSKeyHandler");
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), 6u);
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CHOffsetRPGHandler");
    EXPECT_EQ(Wnd().m_offsetTrace, 1);
    SoftKey(3);
    EXPECT_EQ(CDataObject().GetCurrentTrace(), 2) << "the first empty slot becomes current";
    EXPECT_EQ(CDisplayData().GetFileType(2), FILE_TYPE_DIFFERENCE);
    const std::vector<uint16_t> d = Samples(2);
    ASSERT_EQ(d.size(), a.size());
    // The stop lies one sample past the last: the end's sample is n, and the
    // last computed point two before it.
    const size_t n = d.size();
    EXPECT_EQ(d[0], 0) << "the first sample of the overlap";
    EXPECT_EQ(d[n - 1], 0);
    for (size_t i = 1; i + 1 < n; ++i)
        ASSERT_EQ(d[i], 32767) << i;
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), 2u) << "the context is gone";
}

// The difference itself, on traces the test makes: cut at the mean +-10 dB,
// and never read outside the overlap however short it is.
TEST_F(TwoTraces, TheDifferenceStaysWithin10DbOfTheMeanAndInsideTheOverlap)
{
    const std::vector<uint16_t> a = Samples(0);
    std::vector<uint16_t> b = a;
    for (size_t i = 2000; i < 2100; ++i)
        b[i] = static_cast<uint16_t>(a[i] + 15000);  // 15 dB more on b
    for (size_t i = 3000; i < 3100; ++i)
        b[i] = static_cast<uint16_t>(a[i] - 12000);
    CopyTraceTo(1, b);
    const auto d = twotrace::Difference({a.data(), static_cast<uint16_t>(a.size()), 0},
                                        {b.data(), static_cast<uint16_t>(b.size()), 1}, 0);
    ASSERT_EQ(d.size(), a.size());
    EXPECT_EQ(d[2050], 32767 - 10000);
    EXPECT_EQ(d[3050], 32767 + 10000);
    EXPECT_EQ(d[1000], 32767);

    // Shifted until 300 samples overlap: the mean reads the 200 pairs there
    // are, nothing past either trace (the sanitizer watches the exact buffers).
    struct Case {
        int32_t shift;   // mm of b against a
        bool produced;
    };
    const Case cases[] = {{3700000, true}, {-3700000, true}, {3999000, true}, {4000000, false}, {-5000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        std::vector<uint16_t> exactA(a), exactB(b);
        const auto r = twotrace::Difference({exactA.data(), static_cast<uint16_t>(exactA.size()), 0},
                                            {exactB.data(), static_cast<uint16_t>(exactB.size()), 1}, c.shift);
        EXPECT_EQ(!r.empty(), c.produced);
    }
    // An empty other trace gives nothing either.
    EXPECT_TRUE(twotrace::Difference({a.data(), static_cast<uint16_t>(a.size()), 0}, {nullptr, 0, 1}, 0).empty());
}

TEST_F(TwoTraces, ThePreconditionsRefuse)
{
    Command(32803);
    EXPECT_EQ(LastError(), 300) << "one trace only";
    ClearError();
    CopyTraceTo(1, Samples(0));
    Command(32082);
    EXPECT_EQ(LastError(), 299) << "two-way needs events on the current trace";
    ClearError();
    CopyTraceTo(2, Samples(0));
    EventsIn(0, {{1000, 300}});
    Command(32082);
    EXPECT_EQ(LastError(), 299) << "three traces";
    EXPECT_STRNE(app->m_pCurrentSKeyHandler->GetClassName(), "CSubtractSKeyHandler");
}

TEST_F(TwoTraces, TheTwoWayTraceMergesTheEventsOfBothEnds)
{
    const std::vector<uint16_t> a = Samples(0);
    std::vector<uint16_t> b(a.rbegin(), a.rend());
    CopyTraceTo(1, b);
    // From the far end (4 km): a's 1 km event at 3 km, one event at 500 m
    // (3.5 km on a's axis) that only b sees, and a merged pair whose mean is
    // no loss.
    EventsIn(0, {{1000, 400}, {2000, 100}, {2500, 600}});
    EventsIn(1, {{500, 300}, {2000, -100}, {3000, 200}});
    CDocumentary().SetFilename(const_cast<char*>("EAST.SOR"), 0);
    Settle();
    Command(32082);
    ASSERT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CSubtractSKeyHandler");
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), 7u);
    EXPECT_TRUE(Wnd().m_plots[1].IsMirrored());
    EXPECT_EQ(Wnd().m_plots[1].GetHorizontalOffset(), -4000000) << "minus the other trace's stop";
    Shot(Wnd(), "two_way_mirrored_0.png");
    // The knob slides it (in shift mode).
    const int32_t before = Wnd().m_plots[1].GetHorizontalOffset();
    app->m_pCurrentRPGHandler->Turn(-20);
    Settle();
    EXPECT_NE(Wnd().m_plots[1].GetHorizontalOffset(), before);
    Shot(Wnd(), "two_way_mirrored_1.png");
    app->m_pCurrentRPGHandler->Turn(20);
    Settle();
    EXPECT_EQ(Wnd().m_plots[1].GetHorizontalOffset(), before);

    SoftKey(3);
    EXPECT_EQ(CDataObject().GetCurrentTrace(), 2);
    EXPECT_EQ(CDisplayData().GetFileType(2), FILE_TYPE_TWO_WAY);
    EXPECT_FALSE(Wnd().m_plots[1].IsMirrored()) << "the mirror ends with the context";
    EXPECT_EQ(Wnd().m_plots[1].GetHorizontalOffset(), 0);
    Document_st doc{};
    CDocumentary().GetDocumentation(&doc, 2);
    EXPECT_STREQ(doc.fileName, "UNNAMED.SOR");
    const auto events = Events(2);
    ASSERT_EQ(events.size(), 4u);
    struct Expect {
        int32_t position;  // m on a's axis
        int16_t loss;
        event_type type;
    };
    const Expect expected[] = {
        {1000, (400 + 200) / 2, EVENT_LOSS},  // seen from both ends: the mean
        {2000, (100 - 100) / 2, EVENT_GAIN},  // a mean of no loss is a gain
        {2500, 600 / 2, EVENT_LOSS},          // only from this end: half
        {3500, 300 / 2, EVENT_LOSS},          // only from the far end: half
    };
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Val(events[k].position), expected[k].position * 1000);
        EXPECT_EQ(Val(events[k].spliceLoss), expected[k].loss);
        EXPECT_EQ(Val(events[k].type), expected[k].type);
    }
    EXPECT_EQ(Val(events[3].index), 3500) << "b's event on a's scale";
    EXPECT_EQ(Samples(2).size(), a.size());
}

TEST_F(TwoTraces, TheTwoWayTraceHoldsAtMost200Events)
{
    const std::vector<uint16_t> a = Samples(0);
    CopyTraceTo(1, std::vector<uint16_t>(a.rbegin(), a.rend()));
    std::vector<std::pair<int32_t, int16_t>> ea, eb;
    for (int k = 0; k < 150; ++k) {
        ea.push_back({100 + 12 * k, 100});   // 100 m .. 1888 m
        eb.push_back({100 + 12 * k, 100});   // 3.9 km .. 2.1 km on a's axis
    }
    EventsIn(0, ea);
    EventsIn(1, eb);
    Command(32082);
    SoftKey(3);
    EXPECT_EQ(Events(2).size(), 200u);
}

TEST_F(TwoTraces, CancelPutsTheOtherTraceBackAndMakesNothing)
{
    const std::vector<uint16_t> a = Samples(0);
    CopyTraceTo(1, std::vector<uint16_t>(a.rbegin(), a.rend()));
    EventsIn(0, {{1000, 300}});
    Command(32082);
    ASSERT_TRUE(Wnd().m_plots[1].IsMirrored());
    SoftKey(4);
    EXPECT_FALSE(Wnd().m_plots[1].IsMirrored());
    EXPECT_EQ(Wnd().m_plots[1].GetHorizontalOffset(), 0);
    EXPECT_EQ(CTraceHandle().GetNumPoints(2), 0);
    EXPECT_EQ(CDataObject().GetCurrentTrace(), 0);
}

}  // namespace
