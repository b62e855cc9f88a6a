// The frame's Analysis commands on the program's own frame: events placed
// by hand in one or two prompt steps with the losses the loss calculation
// gives, the questions of an event near by, modify and delete, the end of
// the fibre, comments and landmarks, the analysis and read-out modes, the
// scan and the event-table lock.
#include "analysis_fixture.h"

#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/torvik/torvik.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/shell/phrases.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

using namespace analysistest;

// Each case starts on the fixture's 4 km link trace in slot 0, a sample a metre, with no events or
// landmarks.
class Analysis : public AnalysisTest {};

// Lets a case table name the expected dialog class as a plain function; a null widget gives false.
template <typename T>
bool Is(QWidget* w)
{
    return dynamic_cast<T*>(w) != nullptr;
}

// C is position marker 2 (A is 0). The add and delete commands bring it to the active marker's
// sample, which the cases check through this.
uint16_t CIndex()
{
    return CMarkerData().GetPosMarker(2);
}

// --- adding events -------------------------------------------------------------------

TEST_F(Analysis, ANonReflectiveEventAtCInOneStepWithTheLossOfTheLossCalculation)
{
    ActiveAt(1500);
    Command(32982);
    auto* prompt = Top<CMarkerInfoDia>();
    ASSERT_NE(prompt, nullptr) << "the splice prompt";
    EXPECT_EQ(prompt->GetFirstStep(), 0);
    EXPECT_EQ(prompt->windowTitle(), GetPhrase(584));
    EXPECT_EQ(Frame().IsEditingEvent(), 1);
    EXPECT_EQ(CMarkerData().GetActiveMarker(), MRKR_C) << "C on the active marker";
    EXPECT_EQ(CIndex(), 1500);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_SPLICE);
    EXPECT_EQ(Frame().GetTraceLabels().GetAnalysisMarkerMode(), ANALYSIS_SPLICE);
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), 9u);
    EXPECT_STREQ(app->m_pCurrentHKeyHandler->GetClassName(), "CEventModifyHKeyHandler");

    // The splice windows are read while the prompt is open: the loss stored by the commit is
    // checked against a calculation over these same windows, and the splice mode ends with the
    // commit.
    SpliceMarker_st splice{};
    CMarkerData().GetSpliceMarker(&splice, -1);
    Ok();
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    const EventDesc_st& e = events[0];
    EXPECT_EQ(Val(e.position), PositionOf(1500));
    EXPECT_EQ(Val(e.index), 1500);
    int16_t loss = 0;
    CLoss().CalcSpliceLoss(1500, splice, loss);
    EXPECT_EQ(Val(e.spliceLoss), loss);
    // The sign picks the type: a loss of -120 expects a gain, 0 or 120 a loss event.
    EXPECT_EQ(Val(e.type), loss < 0 ? EVENT_GAIN : EVENT_LOSS);
    // The table's recalculation after the add may move it by a rounding.
    EXPECT_NEAR(Val(e.cumulativeLoss), CLoss().CalcCumLoss(1500, 0, 0), 2);
    EXPECT_EQ(Val(e.returnLoss), 0);
    EXPECT_EQ(Val(e.splice.afterStart), splice.afterStart);
    EXPECT_EQ(Frame().IsEditingEvent(), 0);
    EXPECT_EQ(app->m_EventPromptOpen, 0);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_NONE) << "the analysis mode of the start";
    // The frame itself is the current dialog when no prompt is open, so this pointer shows that
    // the prompt has gone.
    EXPECT_EQ(app->m_pCurrentDialog, static_cast<QWidget*>(&Frame()));
}

TEST_F(Analysis, AReflectiveEventInTwoStepsReflectanceThenSpliceMarkers)
{
    ActiveAt(2000);
    Command(32983);
    auto* prompt = Top<CMarkerInfoDia>();
    ASSERT_NE(prompt, nullptr);
    // Step 1 is the reflectance step; the non-reflective add starts at step 0, the splice markers.
    EXPECT_EQ(prompt->GetFirstStep(), 1);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_REFLEX) << "first the reflectance markers";
    // Taken in the first step, while the reflectance markers are the ones in use; the return loss
    // and peak of the finished event must come from this set.
    ReflexMarker_st reflex{};
    CMarkerData().GetReflexMarker(&reflex, -1);
    Ok();
    ASSERT_EQ(Top<CMarkerInfoDia>(), prompt) << "the same prompt, second step";
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_SPLICE);
    // The first OK commits nothing, it just moves the prompt on; the event is written by the
    // second.
    EXPECT_TRUE(Events().empty());
    Ok();
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Val(events[0].type), EVENT_REFLECTIVE);
    int32_t rl = 0;
    CLoss().CalcReturnLoss(2000, reflex, rl);
    EXPECT_EQ(Val(events[0].returnLoss), rl);
    EXPECT_EQ(Val(events[0].reflex.peak), reflex.peak);
}

TEST_F(Analysis, CancelEndsTheEditWithTheTableUnchanged)
{
    ActiveAt(1500);
    Command(32982);
    auto* prompt = Top<CMarkerInfoDia>();
    ASSERT_NE(prompt, nullptr);
    prompt->OnCancel();
    // OnCancel is called directly, so the events it raises have to be handled here, as Ok() does
    // after OnOK.
    Settle();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Frame().IsEditingEvent(), 0);
    EXPECT_EQ(app->m_pCurrentDialog, static_cast<QWidget*>(&Frame()));
}

// What an add finds at the marker, as the edge list of the commands has it.
TEST_F(Analysis, AnAddNearAnEventAsksAndAtAThresholdEndRefuses)
{
    // One row puts an event of this type and these flags at sample 1000, sets marker A `offset`
    // samples further on, and names the dialog and error number that the add must give.
    struct Case {
        const char* name;
        uint32_t flags;
        event_type type;
        int offset;           // samples from the event
        std::function<bool(QWidget*)> top;  // what comes up (null: nothing)
        int16_t error;
    };
    // The last two rows hold the same end by threshold and differ in distance: 100 samples away
    // the add opens its prompt, on the very sample it is refused with 127.
    const Case cases[] = {
        {"an event near", 0, EVENT_LOSS, 20, Is<CEventNearbyConfDia>, 0},
        {"an event at the marker", 0, EVENT_LOSS, 0, Is<CEventAtPositionConfDia>, 0},
        {"100 m from an end by threshold", 16, static_cast<event_type>(8), 100, Is<CMarkerInfoDia>, 0},
        {"at an end by threshold", 16, static_cast<event_type>(8), 0, nullptr, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceEvents({{c.type, 1000}}, c.flags);
        // The error number stays in the data model until it is reset, so one left by an earlier
        // row would fail a row that expects 0.
        ClearError();
        ActiveAt(static_cast<uint16_t>(1000 + c.offset));
        Command(32982);
        EXPECT_EQ(LastError(), c.error);
        if (c.top) {
            EXPECT_TRUE(c.top(app->m_pCurrentDialog));
        } else {
            EXPECT_EQ(app->m_pCurrentDialog, static_cast<QWidget*>(&Frame()));
        }
        // The row's dialog is still up after the check; it has to go before the next row gives its
        // command, which is expected to start from the frame.
        app->m_DialogStack.PopToRoot();
        Settle();
    }
}

TEST_F(Analysis, TheNearbyQuestionAddsANewEventBesideTheOld)
{
    PlaceEvents({{EVENT_LOSS, 1000}});
    ActiveAt(1020);
    Command(32982);
    ASSERT_NE(Top<CEventNearbyConfDia>(), nullptr);
    Ok();  // "new"
    ASSERT_NE(Top<CMarkerInfoDia>(), nullptr);
    Ok();
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    // The new event comes second, behind the old one at 1000, as the table runs in order of
    // position.
    EXPECT_EQ(Val(events[1].index), 1020);
}

// The user moves C after the start: the edit commits at C but replaces the
// event nearest to where it began.
TEST_F(Analysis, AModifyCommitsAtCAndReplacesTheEventNearTheStart)
{
    PlaceEvents({{EVENT_LOSS, 1000}, {EVENT_LOSS, 3000}});
    ActiveAt(1000);
    Command(32982);
    ASSERT_NE(Top<CEventAtPositionConfDia>(), nullptr);
    Ok();  // modify it
    ASSERT_NE(Top<CMarkerInfoDia>(), nullptr);
    // The edit keeps this start position apart from marker C. The commit finds the event to
    // replace by it, and takes the new position from C.
    EXPECT_EQ(Frame().GetEditStartPosition(), PositionOf(1000));
    // C moves 30 samples on.
    View().SetCursorIndex(1030);
    Settle();
    Ok();
    const auto events = Events();
    // Still two events: the one at 1000 has become 1030 instead of gaining a neighbour, and the
    // one at 3000 shows that the rest of the table is kept.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(Val(events[0].index), 1030) << "the event near the start, now at C";
    EXPECT_EQ(Val(events[1].index), 3000);
    EXPECT_EQ(LastError(), 0);
}

// Mend: a modify whose start has no event near any more reports 29 and
// changes nothing.
TEST_F(Analysis, AModifyWithNoEventNearTheStartReports29AndKeepsTheTable)
{
    PlaceEvents({{EVENT_LOSS, 1000}});
    ActiveAt(1000);
    Command(32982);
    Ok();  // modify
    ASSERT_NE(Top<CMarkerInfoDia>(), nullptr);
    // Another process empties the table meanwhile.
    CEventTable().SetNumberOfEvents(0, 0);
    // The change is handled with the prompt still open; the prompt stays up, and the missing event
    // is noticed at the OK.
    Settle();
    Ok();
    EXPECT_EQ(LastError(), 29);
    // A commit that fell back to adding would leave one event here.
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Frame().IsEditingEvent(), 0);
}

TEST_F(Analysis, NoTraceOrAnEventBeforeAHiddenOffsetRefusesTheAdd)
{
    // Events before the offset are set to be hidden, and the marker at 1000 lies before the offset
    // at 2000, so the add ends with 592 and no prompt.
    Frame().GetHorizontalOffset()->SetEventsBeforeOffset(0);
    CTraceHandle().SetHorizontalOffset(PositionOf(2000), 0);
    ActiveAt(1000);
    Command(32982);
    EXPECT_EQ(LastError(), 592);
    EXPECT_EQ(app->m_pCurrentDialog, static_cast<QWidget*>(&Frame()));
    // The error and the offset are undone before the points are taken away, so that the 46 below
    // comes from the empty trace alone.
    ClearError();
    CTraceHandle().SetHorizontalOffset(0, 0);
    CTraceHandle().SetNumPoints(0, 0);
    Settle();
    Command(32983);
    EXPECT_EQ(LastError(), 46);
}

// --- the end, deleting -----------------------------------------------------------------

TEST_F(Analysis, DeclareEndMakesTheNearestEventTheFibreEnd)
{
    PlaceEvents({{EVENT_LOSS, 1000}, {EVENT_REFLECTIVE, 2000}, {EVENT_LOSS, 3000}});
    // Sample 2010 is 10 from the event at 2000 but 990 from the one at 3000, so the reflective
    // event becomes the end and the one at 3000 goes.
    ActiveAt(2010);
    Command(33101);
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u) << "the events after it are dropped";
    EXPECT_EQ(Val(events[1].index), 2000);
    EXPECT_EQ(Val(events[1].type), EVENT_FIBER_END);
    ActiveAt(1);
    // This sets just the count to 0. With no event left to turn into the end, the same command
    // reports 29.
    PlaceEvents({});
    Command(33101);
    EXPECT_EQ(LastError(), 29);
}

TEST_F(Analysis, DeleteAsksForTheNearestEventAndWithNoneNearLeavesCActive)
{
    // Three outcomes follow: an empty table gives 32, an event 10 samples away brings the
    // question, and sample 2000, which is 1000 from the event left at 3000, gives 29.
    Command(32986);
    EXPECT_EQ(LastError(), 32) << "no events";
    ClearError();
    PlaceEvents({{EVENT_LOSS, 1000}, {EVENT_LOSS, 3000}});
    ActiveAt(1010);
    Command(32986);
    ASSERT_NE(Top<CDeleteObjectConfDia>(), nullptr);
    EXPECT_EQ(CMarkerData().GetActiveMarker(), MRKR_A) << "C goes back after the question is up";
    Ok();
    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Val(events[0].index), 3000);

    ActiveAt(2000);
    Command(32986);
    EXPECT_EQ(LastError(), 29);
    EXPECT_EQ(CMarkerData().GetActiveMarker(), MRKR_C) << "C stays on the position, active";
    EXPECT_EQ(CIndex(), 2000);
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(Analysis, AtEqualDistanceThePlainEventIsTaken)
{
    // Sample 1020 is 20 from both events, so the tie goes to the one without a comment. Sample
    // 1035 is 35 from the first and 5 from the second, so distance decides. The result is 0 for a
    // plain event and 1 for one with a comment, whose text comes back in c.
    PlaceEvents({{EVENT_LOSS, 1000}, {EVENT_LOSS, 1040}});
    EventDesc_st second = Events()[1];
    app->GetLandmarkEventTable()->AddEventComment(&second, const_cast<char*>("splice box"));
    Settle();
    EventDesc_st e{};
    RefEvent_st c{};
    EXPECT_EQ(app->NearestEventOrLandmark(static_cast<uint32_t>(PositionOf(1020)), &e, &c), 0);
    EXPECT_EQ(Val(e.index), 1000);
    EXPECT_EQ(app->NearestEventOrLandmark(static_cast<uint32_t>(PositionOf(1035)), &e, &c), 1);
    EXPECT_EQ(Val(e.index), 1040);
    EXPECT_STREQ(c.text, "splice box");
}

// --- comments and landmarks ----------------------------------------------------------

TEST_F(Analysis, CommentsOfferTheirTextOrTheLastTypedOne)
{
    ActiveAt(1000);
    Command(33107);
    EXPECT_EQ(LastError(), 29) << "no event near";
    ClearError();
    PlaceEvents({{EVENT_LOSS, 1000}});
    // Fills the input that opens next, so that OnAccept has a text to store without any typing.
    app->SetLastObjectText(QStringLiteral("LAST"));
    Command(33107);
    auto* input = Top<CEventCommentTextInput>();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetText(), "LAST");
    input->OnAccept();
    Settle();
    ASSERT_EQ(CLandmarkTable().GetNumberOfLandmarks(0), 1) << "the comment is a landmark bound to the event";
    Command(33107);
    ASSERT_NE(Top<CEventCommentTextInput>(), nullptr);
    EXPECT_EQ(Top<CEventCommentTextInput>()->GetText(), "LAST") << "the event's own comment";
    // The reopened input is dropped without accepting it, and the comment stays for the delete
    // that follows.
    app->m_DialogStack.PopToRoot();
    Command(33108);
    ASSERT_NE(Top<CDeleteObjectConfDia>(), nullptr);
    Ok();
    EXPECT_EQ(CLandmarkTable().GetNumberOfLandmarks(0), 0);
    EXPECT_EQ(Events().size(), 1u) << "the event stays";
    // The event is still near but has no comment any more, which gives 572 and not the 29 of a
    // missing event.
    Command(33108);
    EXPECT_EQ(LastError(), 572);
}

TEST_F(Analysis, LandmarksAddModifyAndDelete)
{
    app->SetLastObjectText(QStringLiteral("MANHOLE 7"));
    ActiveAt(1200);
    Command(33021);
    auto* input = Top<CLandmarkTextInput>();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetText(), "MANHOLE 7") << "the last typed text";
    EXPECT_EQ(input->GetAdd(), 1);
    EXPECT_EQ(input->GetPosition(), static_cast<uint32_t>(PositionOf(1200)));
    EXPECT_EQ(CMarkerData().GetActiveMarker(), MRKR_A) << "C back, the input keeps the position";
    input->OnAccept();
    Settle();
    ASSERT_EQ(app->GetLandmarkEventTable()->GetNumberOfObjects(OUT_LANDMARK), 1);

    // The marker has not moved from 1200, where the landmark now lies, so the command that added
    // it now offers to modify it.
    Command(33021);
    ASSERT_NE(Top<CLandmarkTextInput>(), nullptr);
    EXPECT_EQ(Top<CLandmarkTextInput>()->GetAdd(), 0) << "the landmark at the marker is modified";
    app->m_DialogStack.PopToRoot();
    // At 20 samples the landmark is near but not at the marker, so the user has to choose, as with
    // events.
    ActiveAt(1220);
    Command(33021);
    EXPECT_NE(Top<CLandmarkConfDia>(), nullptr) << "one near: new or modify";
    app->m_DialogStack.PopToRoot();

    // The landmark is 2300 samples away, so there is nothing to delete. A is active again
    // afterwards, unlike the event delete, which leaves C active when it finds nothing.
    ActiveAt(3500);
    Command(33023);
    EXPECT_EQ(LastError(), 575);
    EXPECT_EQ(CMarkerData().GetActiveMarker(), MRKR_A);
    ClearError();
    ActiveAt(1200);
    Command(33023);
    ASSERT_NE(Top<CDeleteObjectConfDia>(), nullptr);
    Ok();
    EXPECT_EQ(app->GetLandmarkEventTable()->GetNumberOfObjects(OUT_LANDMARK), 0);
    // Unlike 33023, this command brings up its question even with no landmark left in the table.
    Command(33024);
    EXPECT_NE(Top<CDeleteObjectConfDia>(), nullptr);
}

TEST_F(Analysis, ALandmarkBeforeTheHorizontalOffsetGives591)
{
    // Only the offset is set here, not the setting for events before it. The marker at 1000 lies
    // before 2000, and the landmark is refused with its own number, 591, where an event gets 592.
    CTraceHandle().SetHorizontalOffset(PositionOf(2000), 0);
    Settle();
    ActiveAt(1000);
    Command(33021);
    EXPECT_EQ(LastError(), 591);
    EXPECT_EQ(app->m_pCurrentDialog, static_cast<QWidget*>(&Frame()));
}

// --- analysis and read-out modes, scan, lock ----------------------------------------------

TEST_F(Analysis, TheAnalysisCommandsToggleTheirMarkers)
{
    // The first command turns the mode on and the same one again turns it off. The mode has to
    // reach both the data model and the frame's labels.
    Command(32799);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_SPLICE);
    EXPECT_EQ(Frame().GetTraceLabels().GetAnalysisMarkerMode(), ANALYSIS_SPLICE);
    EXPECT_TRUE(View().HasSpliceMarkers());
    Command(32799);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_NONE);
    Command(32893);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_REFLEX);
    EXPECT_TRUE(View().HasReflectanceMarkers());
    EXPECT_EQ(Frame().GetSavedAnalysisMode(), ANALYSIS_REFLEX);
    Command(32893);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_NONE);
    // With no points the slot counts as having no trace, and the toggle reports 46.
    CTraceHandle().SetNumPoints(0, 0);
    Settle();
    Command(32799);
    EXPECT_EQ(LastError(), 46);
}

// The four window edges of the current trace in sample order, so that a whole set is compared at
// once and a mismatch prints as numbers.
std::vector<uint16_t> SpliceSet()
{
    SpliceMarker_st s{};
    CMarkerData().GetSpliceMarker(&s, -1);
    return {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd};
}

// Slot 1 holds a trace of the same range with its splice at 1520 (wide
// windows of its own), saved as B.SOR; slot 0 is current with its splice at
// 1500 analysed at C.
void PrepareTwoSplices(AnalysisTest& t)
{
    traceviewtest::PlaceLinkTrace(1, 4000);
    t.Settle();
    CEventTable table;
    EventDesc_st* e = table.GetFirstEvent(1);
    e[0] = EventDesc_st{};
    e[0].type = EVENT_LOSS;
    e[0].index = 1520;
    // PositionOf converts with the view's length info, which fits slot 1 because both slots hold
    // the same 4 km range.
    e[0].position = t.PositionOf(1520);
    e[0].spliceLoss = 300;
    // The edges lie 100 and 20 samples from 1520, where PlaceEvents uses 40 and 5 around its
    // events, so the two sets differ in all four places.
    e[0].splice = {1420, 1500, 1540, 1640};
    table.SetNumberOfEvents(1, 1);
    std::filesystem::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\"));
    ASSERT_EQ(CDataObject().Save("C:\\QM6203\\TRACES\\B.SOR", 0), 0);

    CDataObject().SetCurrentTrace(0);
    t.Settle();
    t.PlaceEvents({{EVENT_LOSS, 1500}});
    // C is placed directly, as the analysis is to be taken there and no add command brings it over
    // from A.
    t.View().SetActiveMarker(2);
    t.View().SetCursorIndex(1500);
    t.Settle();
    t.Command(32799);
    // PlaceEvents put the edges at 1500 - 40, 1500 - 5, 1500 + 5 and 1500 + 40. This set must be
    // in place before the trace is replaced, or the caller could not tell that the windows
    // changed.
    ASSERT_EQ(SpliceSet(), (std::vector<uint16_t>{1460, 1495, 1505, 1540}));
}

// A trace that replaces the current one in the same analysis mode brings the
// windows of its own events: the splice loss at C is never computed over the
// windows placed for the trace before (here they would not even enclose C).
TEST_F(Analysis, ALoadOrAChangeOfTraceAnalysesOverTheNewTracesOwnWindows)
{
    // Both ways make the same trace current: the load puts B.SOR into slot 0, while the menu
    // command switches to slot 1.
    const std::pair<const char*, std::function<void(Analysis&)>> ways[] = {
        {"a load into the slot",
         [](Analysis& t) { ASSERT_EQ(t.Frame().LoadTrace("C:\\QM6203\\TRACES\\B.SOR"), 1); }},
        {"View, Current Trace 2", [](Analysis& t) { t.Command(32852); }},
    };
    for (const auto& [name, replace] : ways) {
        SCOPED_TRACE(name);
        PrepareTwoSplices(*this);
        replace(*this);
        Settle();
        EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_SPLICE);
        // The windows before the change leave 1495 to 1505 between them, which misses the new C at
        // 1520; these leave 1500 to 1540, which encloses it.
        EXPECT_EQ(SpliceSet(), (std::vector<uint16_t>{1420, 1500, 1540, 1640}));
        EXPECT_EQ(CIndex(), 1520) << "C on the new trace's splice";
        // The splice mode is switched off again for the next way: PrepareTwoSplices ends with this
        // same toggle and would otherwise turn the mode off instead of on.
        Command(32799);
        CDataObject().SetCurrentTrace(0);
        Settle();
    }
}

TEST_F(Analysis, TheReadOutModesReachTheDataModelAndThePane)
{
    // Each later row expects another mode than the row before it, so a command without effect
    // would be caught.
    const std::pair<uint32_t, AB_readoutmode> cases[] = {
        {32871, READOUT_ATTENUATION}, {32797, READOUT_LSA}, {33114, READOUT_ORL}, {32796, READOUT_LOSS}};
    for (const auto& [command, mode] : cases) {
        Command(command);
        EXPECT_EQ(CDisplayData().GetABReadOut(), mode) << command;
    }
}

TEST_F(Analysis, ScanStartsUnlessRefusedAndLockLeavesTheKnobPending)
{
    PlaceEvents({{EVENT_LOSS, 1000}});
    // A return-loss file refuses the scan with 399; the type goes back to a trace before the scan
    // that is meant to start.
    CDisplayData().SetFileType(FILE_TYPE_RETURN_LOSS, 0);
    Command(32801);
    EXPECT_EQ(LastError(), 399);
    ClearError();
    CDisplayData().SetFileType(FILE_TYPE_TRACE, 0);
    // Cleared so that a scan start handled earlier cannot satisfy the search below.
    app->handled.clear();
    Command(32801);
    EXPECT_NE(std::find(app->handled.begin(), app->handled.end(), kWaitScanStart), app->handled.end())
        << "the scan worker is asked (and this process hears it)";
    EXPECT_TRUE(Events().empty()) << "the old events go";

    // Locked, a scan keeps the table.
    Command(33103);
    EXPECT_EQ(CScanTrace().GetEvTabState(0), EVTAB_LOCKED);
    // The scan before emptied the table, so an event is put back for the locked scan to keep.
    PlaceEvents({{EVENT_LOSS, 1000}});
    Command(32801);
    EXPECT_EQ(Events().size(), 1u);

    // The lock acknowledges no knob message; other commands do.
    auto acks = [] {
        // Both counters are added up, so an acknowledgement shows whichever of the two it lands
        // in.
        const torvik::DriverState s = torvik::GetState();
        return s.acknowledged + s.unmatched;
    };
    const uint32_t before = acks();
    // No knob is turned here, so the pending message is set by hand. The lock command must leave
    // the total as it was, while 32796 must raise it by exactly one.
    app->m_pCurrentRPGHandler->SetPending();
    Command(33103);
    // The second lock command unlocks, and the table then counts as outdated.
    EXPECT_EQ(CScanTrace().GetEvTabState(0), EVTAB_OUTDATED);
    EXPECT_EQ(acks(), before);
    app->m_pCurrentRPGHandler->SetPending();
    Command(32796);
    EXPECT_EQ(acks(), before + 1);
}

}  // namespace
