// The refractive index of the whole fibre with the knob, in the program's
// frame: the smoothing and acceleration of the knob, the limits of the
// index, events and the range moving while it turns, commit and cancel with
// their soft keys, and soft key 3 of the further functions that opens it.
#include "app_fixture.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/app/refrparam.h"
#include "tests/talvern/display/eventtable_frame.h"
#include "tests/support/fresh_record.h"

#include <atomic>
#include <cstring>

namespace {

using namespace apptest;
using eventtabletest::PlaceEvents;

constexpr int32_t kRefIndexSelection = 6;

class RefrParam : public testsupport::FreshRecord {
public:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        traceviewtest::EmptySlots();
        traceviewtest::PlaceLinkTrace(0, 16000);
        // The data spacing a loaded trace brings (1 m at n 1.47110): the
        // editor derives the sample time from it, not from the rounded
        // sample distance.
        HwData_st hw{};
        ASSERT_EQ(CHwData().GetHwData(&hw, 0), 0);
        hw.dataSpacing = 490706;
        ASSERT_EQ(CHwData().SetHwData(&hw, 0), 0);
        CEventTable().RemoveOldEventTable();
        CLandmarkTable().SetNumberOfLandmarks(0, 0);
        PlaceEvents({{100, EVENT_REFLECTIVE, 45000, 300}, {3000, EVENT_LOSS, 0, 200}, {9000, EVENT_FIBER_END, 14000}});
        app = std::make_unique<TestApp>();
        app->SetClock(&clock);
        ASSERT_EQ(app->InitInstance(), 1);
        Settle();
        app->GetMainFrame()->GetTraceView()->SelectZoomWindow(0);
        CDataObject().SetErrorNumber(0);
    }
    void TearDown() override
    {
        app->m_DialogStack.PopToRoot();
        ForgetPendingEvents(*app);
        app.reset();
    }
    void Settle() { ASSERT_TRUE(SettleDataEvents(*app)); }
    static uint32_t WorkingIndex()
    {
        RefIndex_st s{};
        CMeasParameters().GetRefIndexesStruct(&s, 0, -1);
        return s.refractiveIndex;
    }
    static void SetIndex(uint32_t n)
    {
        CMeasParameters params;
        for (int16_t slot : {int16_t{-1}, int16_t{0}}) {
            RefIndex_st s{};
            params.GetRefIndexesStruct(&s, 0, slot);
            s.refractiveIndex = n;
            params.SetRefIndexesStruct(&s, 0, slot);
        }
    }
    // Soft key 3 of the further functions.
    static void PressMoreKey3()
    {
        CMoreKeyHandler more;
        more.OnSoftKey3();
    }
    CRefrParamRPGHandler* Knob() { return dynamic_cast<CRefrParamRPGHandler*>(app->m_pCurrentRPGHandler); }
    // A knob message of squared count s, as the main loop gives it.
    void Turn(int16_t s)
    {
        app->m_pCurrentRPGHandler->SetPending();
        app->m_pCurrentRPGHandler->Turn(s);
    }

    CManualUiClock clock;
    std::unique_ptr<TestApp> app;
};

TEST_F(RefrParam, TheKnobIsSmoothedOverThreeMessagesAndSquared)
{
    struct Case {
        const char* what;
        std::vector<int16_t> inputs;
        std::vector<int32_t> steps;
    };
    const Case cases[] = {
        {"one slow step after construction", {1}, {1}},
        {"a fast turn after two slow ones", {1, 1, 16}, {1, 1, 36}},
        {"a reverse starts from -1", {16, 16, -4}, {36, 49, -4}},
        {"and back", {-16, 4}, {-36, 4}},
        {"the largest turn stays at 10,000 units", {32767, 32767, 32767}, {10000, 10000, 10000}},
        {"and the most negative", {-32768}, {-10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each construction starts the smoothing afresh.
        CRefrParamRPGHandler handler(1);
        for (size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(CRefrParamRPGHandler::SmoothedStep(c.inputs[i]), c.steps[i]) << i;
    }
}

TEST_F(RefrParam, TurnsMoveTheIndexTheEventsAndTheRangeWithinTheLimits)
{
    app->PushRefractiveIndexContext(1);
    ASSERT_NE(Knob(), nullptr);
    EXPECT_EQ(app->m_ParameterSelection, kRefIndexSelection);
    EXPECT_EQ(app->GetMainFrame()->GetParamInfo()->GetSelectedField(), kRefIndexSelection);
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), CRISKeyHandler::kLabelPage);

    const int32_t eventBefore = CEventTable().GetFirstEvent(0)[2].position;
    Turn(1);
    EXPECT_EQ(WorkingIndex(), 147111u);
    EXPECT_EQ(app->GetMainFrame()->GetParamInfo()->Item(1122)->GetWindowText(), "1.47111");
    // A fast turn: the events come nearer and the range shrinks with them.
    Turn(16);
    Turn(32767);
    EXPECT_EQ(WorkingIndex(), 147111u + 36 + 10000);
    const EventDesc_st far = CEventTable().GetFirstEvent(0)[2];
    EXPECT_LT(Val(far.position), eventBefore);
    EXPECT_EQ(Val(far.index), 9000);
    EXPECT_LT(CMeasParameters().GetStopValue(0), 16000000u);
    // The trace's own table follows one step behind the working one.
    RefIndex_st trace{};
    CMeasParameters().GetRefIndexesStruct(&trace, 0, 0);
    EXPECT_EQ(Val(trace.refractiveIndex), 147111u + 36);
    EXPECT_EQ(Knob()->GetAccumulatedStep(), 1 + 36 + 10000);
    app->m_DialogStack.PopToRoot();

    struct Limit {
        uint32_t start;
        int16_t input;        // squared count of a fresh handler's first message
        uint32_t expected;
    };
    const Limit limits[] = {
        {199990, 67, 199999},    // d = 529
        {100005, -28, 100001},   // d = -100
        {199999, 1, 199999},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.start);
        SetIndex(l.start);
        app->PushRefractiveIndexContext(1);
        Turn(l.input);
        EXPECT_EQ(WorkingIndex(), l.expected);
        app->m_DialogStack.PopToRoot();
    }
}

TEST_F(RefrParam, ThePushCommitsAndTheCancelKeyPutsTheSectorsBack)
{
    // Two sectors: a cancel gives back both.
    RefIndex_st sectors[kNumSectors];
    for (auto& s : sectors)
        s = RefIndex_st{kSectorEndMark, 0, 0, 0, 0};
    sectors[0] = RefIndex_st{0, 0, 147110, 48400, 1000000};
    sectors[1] = RefIndex_st{5000, 5000000, 146800, 50100, 1002112};
    CMeasParameters params;
    params.SetRefIndexes(sectors, -1);
    params.SetRefIndexes(sectors, 0);
    const std::vector<EventDesc_st> eventsBefore(CEventTable().GetFirstEvent(0), CEventTable().GetFirstEvent(0) + 3);

    app->PushRefractiveIndexContext(0);
    Turn(16);
    Turn(16);
    PressCurrentSoftKey(5);
    EXPECT_EQ(app->m_DialogStack.GetCount(), 1);
    EXPECT_EQ(app->m_ParameterSelection, 0);
    EXPECT_EQ(CRefrParamRPGHandler::IsEditing(), 0);
    RefIndex_st working[kNumSectors];
    RefIndex_st trace[kNumSectors];
    params.GetRefIndexes(working, -1);
    params.GetRefIndexes(trace, 0);
    EXPECT_EQ(std::memcmp(working, sectors, sizeof working), 0);
    EXPECT_EQ(std::memcmp(trace, sectors, sizeof trace), 0);
    EXPECT_EQ(app->GetMainFrame()->GetParamInfo()->Item(1122)->GetWindowText(), "per section");
    EXPECT_EQ(std::memcmp(CEventTable().GetFirstEvent(0), eventsBefore.data(), 3 * sizeof(EventDesc_st)), 0);

    // The whole fibre: the push commits one sector.
    app->PushRefractiveIndexContext(1);
    Turn(16);
    PressCurrentSoftKey(6);
    EXPECT_EQ(app->m_DialogStack.GetCount(), 1);
    params.GetRefIndexes(working, -1);
    params.GetRefIndexes(trace, 0);
    EXPECT_EQ(Val(working[0].refractiveIndex), 147110u + 36);
    EXPECT_EQ(Val(working[1].startIndex), kSectorEndMark);
    // The trace holds what was committed; the record after the end mark
    // carries nothing.
    EXPECT_EQ(std::memcmp(&working[0], &trace[0], sizeof working[0]), 0);
    EXPECT_EQ(Val(trace[1].startIndex), kSectorEndMark);
}

TEST_F(RefrParam, SoftKey3OfTheFurtherFunctions)
{
    // While measuring: error 45 and nothing pushed.
    std::atomic_ref<uint16_t>(CMeasParameters().getBaseOfSharedMemAddr()->measStarted).store(1);
    PressMoreKey3();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 45);
    EXPECT_EQ(app->m_DialogStack.GetCount(), 1);
    std::atomic_ref<uint16_t>(CMeasParameters().getBaseOfSharedMemAddr()->measStarted).store(0);

    PressMoreKey3();
    EXPECT_EQ(app->m_DialogStack.GetCount(), 2);
    EXPECT_NE(Knob(), nullptr);
    EXPECT_EQ(app->m_HelpContext, 1000000170u);
    // Again: the open editor is left and opened anew.
    PressMoreKey3();
    EXPECT_EQ(app->m_DialogStack.GetCount(), 2);
    EXPECT_NE(Knob(), nullptr);
    app->m_DialogStack.PopToRoot();
    app->m_ParameterSelection = 0;

    // With another parameter selected only the bar's highlight moves.
    app->m_ParameterSelection = 1;
    app->GetMainFrame()->GetParamInfo()->SelectField(1);
    PressMoreKey3();
    EXPECT_EQ(app->m_DialogStack.GetCount(), 1);
    EXPECT_EQ(app->GetMainFrame()->GetParamInfo()->GetSelectedField(), kRefIndexSelection);
    EXPECT_EQ(app->m_ParameterSelection, 1);
    app->m_ParameterSelection = 0;
}

TEST_F(RefrParam, TheFramesEventTableIsMadeHiddenAndFilledOnRequest)
{
    CMainFrame& frame = *app->GetMainFrame();
    ASSERT_NE(frame.GetEventTable(), nullptr);
    ASSERT_NE(frame.GetEventInfo(), nullptr);
    EXPECT_FALSE(frame.GetEventTable()->isVisible());
    EXPECT_FALSE(frame.GetEventInfo()->isVisible());
    EXPECT_EQ(frame.GetEventTable()->geometry(), QRect(0, 0, 554, 344));
    EXPECT_EQ(frame.GetEventInfo()->geometry(), QRect(180, 346, 174, 112));
    app->FillEventTable();
    EXPECT_EQ(frame.GetEventTable()->GetLineCount(), 3);
    app->SetEventTableEditMode(1);
    EXPECT_EQ(frame.GetEventTable()->GetEditMode(), 1u);
    std::unique_ptr<CRPGHandler> knob(app->NewEventTableKnobHandler());
    EXPECT_STREQ(knob->GetRuntimeClass()->m_lpszClassName, "CEvtabRPGHandler");
}

}  // namespace
