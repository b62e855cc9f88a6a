// The frame's Analysis commands: events placed, modified and deleted by hand
// with their losses, the end of the fibre declared, event comments,
// landmarks, the analysis markers of the trace view, the A-B read-out mode,
// the two-trace operations, the scan and the event-table lock.
//
// Positions are mm along the fibre. The position of the active marker is
// its sample turned into mm on the trace view's scale.
#include "talvern/shell/app/mainframe.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/offsethandlers.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/display/twotrace.h"
#include "talvern/phraseids.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/menuhandlers.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenuops.h"

#include <cstdlib>

// Marker position in mm at which an edit was requested. The marker may move while the user works,
// so CommitEventEdit searches near this value, not near the final position, for the event to be
// replaced.
int32_t CMainFrame::s_EditStartPosition = 0;

namespace {

// Message numbers handed to GenerateError, beside the named ones from the phrase ids.
constexpr uint16_t kErrNoEventNear = 29;
constexpr uint16_t kErrNoEvents = 32;
constexpr uint16_t kErrScanRefused = 399;
constexpr uint16_t kErrNoLandmarkNear = 575;
constexpr uint16_t kErrLandmarkBeforeOffset = 591;
constexpr uint16_t kErrEventBeforeOffset = 592;

// Values compared with GetMeasurementState(-1).
constexpr uint16_t kRefreshState = 10;
constexpr uint16_t kReflChartState = 15;
// The threshold end is recognised only when this flag bit is set and the event type equals
// kThresholdEndType; neither test alone is enough.
constexpr uint32_t kThresholdEndFlag = 16;
constexpr uint32_t kThresholdEndType = 8;
// Exclusive limit for the attenuation kept in an event: CommitEventEdit stores only magnitudes
// below it, so the cast to int16_t always fits.
constexpr int16_t kNoAttenuation = 32767;

// May return null; each caller tests the result before it uses it.
CShellApp* App()
{
    return GetShellApp();
}

// Marker index 0..2 (A-B counts as A) of an active-marker code.
uint16_t MarkerIndex(mrkr_state active)
{
    // The marker codes run consecutively from A to C, so MRKR_C gives 2, the index used elsewhere
    // here as a literal for marker C. A code outside that range falls back to 0.
    return active >= MRKR_A && active <= MRKR_C ? static_cast<uint16_t>(active - 1) : 0;
}

}  // namespace

// --- shared pieces -------------------------------------------------------------------

// The shell's search in the merged table: 0 a plain event, 1 a commented
// one, -1 none near.
int32_t CMainFrame::NearestEvent(uint32_t position, EventDesc_st* event, RefEvent_st* landmark)
{
    // Without a shell the answer is -1, the same as none near, so callers need no separate case
    // for it.
    CShellApp* app = App();
    return app ? app->NearestEventOrLandmark(position, event, landmark) : -1;
}

// Turns the active marker's sample index into mm through the trace view's length info, so
// m_pTraceView must exist. Callers that search the table clamp the result to 0 before casting it
// to unsigned, because a negative position would wrap to a huge one.
int32_t CMainFrame::ActiveMarkerPosition()
{
    CMarkerData markers;
    const uint16_t index = markers.GetPosMarker(MarkerIndex(markers.GetActiveMarker()));
    return m_pTraceView->GetLengthInfo().GetPositionFromIndex(index);
}

// The position PutCOnActiveMarker stored in the loss read-out. The commands that first move marker
// C take their position from here, and so does CommitEventEdit.
int32_t CMainFrame::LossReadOutPosition() const
{
    return m_pLossReadOut->GetReadOutPosition();
}

void CMainFrame::SetReadOutPosition(int32_t mm)
{
    m_pLossReadOut->SetReadOutPosition(mm);
}

// Copies the sample index of the given marker to marker C, moves the loss read-out to the same
// place and makes C active. It remembers nothing: a caller that wants to go back must save C's
// index and the active code first, as MoveMarkerCOntoActive does.
void CMainFrame::PutCOnActiveMarker(mrkr_state active)
{
    CMarkerData markers;
    const uint16_t index = markers.GetPosMarker(MarkerIndex(active));
    markers.SetPosMarker(index, 2);
    SetReadOutPosition(m_pTraceView->GetLengthInfo().GetPositionFromIndex(index));
    if (CShellApp* app = App())
        app->ResetWaitEvent(kWaitMarkerData);
    markers.SetActiveMarker(MRKR_C);
}

// Puts C on the active marker for the length of one command; RestoreMarkerC undoes it. When C is
// already active nothing moves, the read-out is left as it is and m_MarkerCMoved stays 0, so the
// later restore does nothing.
void CMainFrame::MoveMarkerCOntoActive()
{
    CShellApp* app = App();
    CMarkerData markers;
    const mrkr_state active = markers.GetActiveMarker();
    m_MarkerCMoved = 0;
    if (active == MRKR_C)
        return;
    // Both values have to be saved before PutCOnActiveMarker, which overwrites C's index and the
    // active marker.
    m_RememberedCIndex = markers.GetPosMarker(2);
    m_RememberedActive = static_cast<uint16_t>(active);
    PutCOnActiveMarker(active);
    if (app)
        app->ResetWaitEvent(kWaitActiveMarker);
    m_MarkerCMoved = 1;
}

// Puts back C's index, the read-out and the active marker as MoveMarkerCOntoActive saved them.
// Clearing the flag makes a second call harmless, and setting it to 0 beforehand is how a command
// keeps C at the new place.
void CMainFrame::RestoreMarkerC()
{
    if (!m_MarkerCMoved)
        return;
    CMarkerData markers;
    markers.SetPosMarker(m_RememberedCIndex, 2);
    SetReadOutPosition(m_pTraceView->GetLengthInfo().GetPositionFromIndex(m_RememberedCIndex));
    markers.SetActiveMarker(static_cast<mrkr_state>(m_RememberedActive));
    m_MarkerCMoved = 0;
}

// Called before a command looks into the event table by hand: a running scan is told to stop, and
// a new-table event that is already set is reset.
void CMainFrame::StopScanAndNewTableWait()
{
    if (ScanWorkerRunning())
        CCommunicate().StopScan();
    if (COtdrApp* app = GetOtdrApp()) {
        const EventHandle h = app->m_hWaitHandles[kWaitEvTblNew];
        // The handle may be null, so it is tested before IsSet.
        if (h && h->IsSet())
            app->ResetWaitEvent(kWaitEvTblNew);
    }
}

// --- adding and modifying events ---------------------------------------------------

void CMainFrame::OnAddNonReflectiveEvent() { StartAddEvent(EVENT_LOSS); }
void CMainFrame::OnAddReflectiveEvent() { StartAddEvent(EVENT_REFLECTIVE); }

// Checks the trace and the position, then either starts the edit at once or asks first when an
// event lies near the marker. The tests run from general to specific: no samples, before the
// horizontal offset, then the neighbours in the table.
void CMainFrame::StartAddEvent(int32_t kind)
{
    CShellApp* app = App();
    m_MarkerCPlaced = 0;
    if (app)
        app->m_HelpContext = 1000000196;
    const int16_t current = CurrentSlot();
    if (CTraceHandle().GetNumPoints(current) == 0) {
        GenerateError(phrase::kErrNoTrace);
        return;
    }
    const int32_t start = ActiveMarkerPosition();
    s_EditStartPosition = start;
    // A position before the trace's horizontal offset is refused unless the offset object allows
    // events there. With an offset of 2000 mm, a marker at 1500 mm is refused and one at 2000 mm
    // passes.
    if (start < CTraceHandle().GetHorizontalOffset(current) && !m_pHorizontalOffset->GetEventsBeforeOffset()) {
        GenerateError(kErrEventBeforeOffset);
        return;
    }
    StopScanAndNewTableWait();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    EventDesc_st e{};
    RefEvent_st comment{};
    // With no table, no events or none near there is nothing to ask about, so a new event is begun
    // directly. The order matters: the search runs only when the table exists and holds events.
    if (!table || table->GetNumberOfObjects(OUT_EVENT) == 0 ||
        NearestEvent(static_cast<uint32_t>(std::max(start, 0)), &e, &comment) < 0) {
        BeginEventEdit(kind, 1);
        return;
    }
    // The threshold end is no ordinary neighbour. If it lies at 5000 mm, a marker at 4990 mm
    // starts a new event without a question, while a marker at exactly 5000 mm is refused. Other
    // events lead to one of two questions, depending on whether the positions are equal.
    const bool thresholdEnd = (e.flags & kThresholdEndFlag) != 0 && e.type == kThresholdEndType;
    if (thresholdEnd && start != e.position)
        BeginEventEdit(kind, 1);
    else if (thresholdEnd)
        GenerateError(phrase::kErrAtThresholdEnd);
    else if (e.position == start)
        PushQuestion(new CEventAtPositionConfDia(kind));
    else
        PushQuestion(new CEventNearbyConfDia(kind));
}

// Saves the analysis mode, display mode and zoom state for EndEventEdit, then shows the first
// prompt. addNew 1 makes CommitEventEdit add an event; 0 makes it replace the one near
// s_EditStartPosition.
void CMainFrame::BeginEventEdit(int32_t kind, int32_t addNew)
{
    CShellApp* app = App();
    m_EventKind = kind;
    m_AddEvent = addNew;
    m_MarkerCPlaced = 0;
    CDisplayData display;
    m_EditAnalysisMode = display.GetAnalysisMode();
    m_EditDisplayMode = display.GetDisplayMode();
    m_Zoomed = app ? app->m_MarkerZoomFlag : 0;
    // The edit works with markers on the trace, so an event table on display gives way to the
    // trace; EndEventEdit brings it back.
    if (m_EditDisplayMode == DISPLAY_EVENT_TABLE) {
        if (app)
            app->SetEventTableEditMode(0);
        m_pTraceView->hide();
        SetDisplayMode(DISPLAY_TRACE);
    }
    // A reflective event takes two steps, reflection and then splice; other kinds start at the
    // splice step.
    ShowEventEditPrompt(kind == EVENT_REFLECTIVE ? 1 : 0);
}

// Shows one step of the edit. With firstStep 1 it opens the reflection prompt and selects the
// reflection markers; with 0 it shows the splice prompt and selects the splice markers. A
// reflective event passes through here twice, any other kind once.
void CMainFrame::ShowEventEditPrompt(int32_t firstStep)
{
    CShellApp* app = App();
    m_Editing = 1;
    AcknowledgeKnob();
    CMarkerData markers;
    const mrkr_state active = markers.GetActiveMarker();
    // C is placed only once per edit. Without m_MarkerCPlaced, the second step of a reflective
    // event could move C again after the user had set it. If C is already active it stays where it
    // is.
    if (!m_MarkerCPlaced && active != MRKR_C) {
        PutCOnActiveMarker(active);
        m_pTraceView->SetActiveMarker(2);
        // Read before zooming, so that it tells whether the user had zoomed in already;
        // EndEventEdit returns to the full trace only if not.
        m_Zoomed = app ? app->m_MarkerZoomFlag : 0;
        if (!m_Zoomed)
            m_pTraceView->ZoomAroundMarker(0, 0);
        if (app)
            app->ResetWaitEvent(kWaitActiveMarker);
        m_MarkerCPlaced = 1;
    }
    const QString caption = GetPhrase(m_AddEvent ? phrase::kCaptionAddEvent : phrase::kCaptionModifyEvent);
    // Opens the prompt with its own soft-key and hard-key handlers and keeps it in m_pPrompt, so
    // that the splice step can reuse it.
    auto pushPrompt = [&](uint16_t text, int32_t first) {
        m_pPrompt = new CMarkerInfoDia(GetPhrase(text), caption, first);
        if (app) {
            app->m_EventPromptOpen = 1;
            app->m_DialogStack.Push(m_pPrompt, new CGuideSKeyHandler, new CEventModifyHKeyHandler, nullptr);
        }
    };
    CDisplayData display;
    if (firstStep) {
        pushPrompt(phrase::kPromptReflection, 1);
        if (m_TraceLabels.GetAnalysisMarkerMode() != ANALYSIS_REFLEX)
            display.SetAnalysisMode(ANALYSIS_REFLEX);
    } else if (m_EventKind == EVENT_REFLECTIVE && m_pPrompt) {
        // The reflection step has left its prompt open, so only the text changes; pushing another
        // would stack a second dialog on the first.
        m_pPrompt->SetText(GetPhrase(phrase::kPromptSplice));
    } else {
        pushPrompt(phrase::kPromptSplice, 0);
    }
    if (app)
        app->m_HelpContext = m_AddEvent ? 1000000082 : 1000000195;
    if (!firstStep && m_TraceLabels.GetAnalysisMarkerMode() != ANALYSIS_SPLICE)
        display.SetAnalysisMode(ANALYSIS_SPLICE);
}

// Ends an edit: computes the event's values from the marker ranges passed in, then adds it or
// replaces the old one. On success or failure the edit is closed through EndEventEdit.
void CMainFrame::CommitEventEdit(SpliceMarker_st splice, ReflexMarker_st reflex)
{
    m_pPrompt = nullptr;
    // Starts zeroed, so a value that is not computed below, such as the return loss of a
    // non-reflective event, stays 0.
    EventDesc_st e{};
    e.position = LossReadOutPosition();
    e.type = static_cast<event_type>(m_EventKind);
    uint16_t index = 0;
    const int onScale = m_pTraceView->GetLengthInfo().GetIndexFromPosition(e.position, index);
    const int16_t current = CurrentSlot();
    bool done = false;
    // A position off the trace or past its samples is no event to place.
    if (onScale && index < CTraceHandle().GetNumPoints(current)) {
        e.index = index;
        CLoss loss;
        e.cumulativeLoss = loss.CalcCumLoss(index, 0, current);
        int16_t spliceLoss = 0;
        loss.CalcSpliceLoss(index, splice, spliceLoss);
        e.spliceLoss = spliceLoss;
        // A negative splice loss means the level rises, so a loss event becomes a gain: -120 turns
        // EVENT_LOSS into EVENT_GAIN. A reflective event keeps its type whatever the sign.
        if (m_EventKind == EVENT_LOSS && spliceLoss < 0)
            e.type = EVENT_GAIN;
        if (m_EventKind == EVENT_REFLECTIVE) {
            int32_t rl = 0;
            loss.CalcReturnLoss(index, reflex, rl);
            e.returnLoss = rl;
        }
        int32_t attenuation = 0;
        // The attenuation is kept only if the fit succeeds and the value fits: -32766 is stored,
        // while 32767 or 40000 leaves the field at 0.
        if (loss.LSAAttn(&attenuation, splice.afterStart, splice.afterEnd, current) == 0 &&
            std::abs(attenuation) < kNoAttenuation)
            e.attenuation = static_cast<int16_t>(attenuation);
        e.splice = splice;
        e.reflex = reflex;
        CShellApp* app = App();
        CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
        // An addition goes through the merged table itself. A modification goes to CEventTable
        // directly, so the merged table has to be rebuilt afterwards to show it.
        if (m_AddEvent) {
            done = table && table->AddEvent(&e) == 0;
        } else {
            EventDesc_st old{};
            RefEvent_st comment{};
            if (NearestEvent(static_cast<uint32_t>(std::max(s_EditStartPosition, 0)), &old, &comment) >= 0 &&
                CEventTable().ModifyEvent(&old, &e) == 0) {
                done = true;
                if (table)
                    table->RebuildTable(static_cast<uint32_t>(-1));
            }
        }
    }
    // One message covers every failure: a position off the trace, no event to replace, or a table
    // that refused the change.
    if (!done)
        GenerateError(kErrNoEventNear);
    EndEventEdit();
}

// Restores what BeginEventEdit saved: the event table if it was on display, the full trace if it
// was not zoomed, and the analysis mode the prompts switched. Marker C is not moved back.
void CMainFrame::EndEventEdit()
{
    CShellApp* app = App();
    m_pPrompt = nullptr;
    if (m_EditDisplayMode == DISPLAY_EVENT_TABLE) {
        SetDisplayMode(DISPLAY_EVENT_TABLE);
        if (app)
            app->FillEventTable();
    }
    if (!m_Zoomed)
        m_pTraceView->ZoomFullTrace();
    CDisplayData().SetAnalysisMode(static_cast<analysis_mode>(m_EditAnalysisMode));
    m_Editing = 0;
}

// --- the end, deleting, comments -------------------------------------------------------

void CMainFrame::OnDeclareEndEvent()
{
    SetHelp(1000000333);
    // The end need not be hit exactly: the event nearest the active marker is the one declared.
    const int32_t position = ActiveMarkerPosition();
    EventDesc_st e{};
    RefEvent_st comment{};
    if (NearestEvent(static_cast<uint32_t>(std::max(position, 0)), &e, &comment) < 0) {
        GenerateError(kErrNoEventNear);
        return;
    }
    CEventTable table;
    const int16_t current = CurrentSlot();
    // The found event is made the current one first, because the index given to DeclareEnd is that
    // of the current event. The change is announced last, once the table holds it.
    table.SetCurrentEvent(&e, current);
    table.DeclareEnd(table.GetCurrentEventIndex(current));
    table.SendEvent(EV_EVTBL_CHANGED);
}

void CMainFrame::OnDeleteEvent()
{
    CShellApp* app = SetHelp(1000000083);
    StopScanAndNewTableWait();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    if (!table || table->GetNumberOfObjects(OUT_EVENT) == 0) {
        GenerateError(kErrNoEvents);
        return;
    }
    // Fills the loss read-out with the active marker's position, which is read next.
    MoveMarkerCOntoActive();
    const int32_t position = LossReadOutPosition();
    EventDesc_st e{};
    RefEvent_st comment{};
    if (NearestEvent(static_cast<uint32_t>(std::max(position, 0)), &e, &comment) < 0) {
        // C stays on the position, and active.
        m_MarkerCMoved = 0;
        GenerateError(kErrNoEventNear);
        return;
    }
    // The question carries its own copy of the position, so marker C can go back as soon as it has
    // been pushed.
    PushQuestion(new CDeleteObjectConfDia(static_cast<uint32_t>(std::max(position, 0)),
                                          GetPhrase(phrase::kAskDeleteEvent), OUT_EVENT, 0));
    RestoreMarkerC();
}

void CMainFrame::OnEventComment()
{
    CShellApp* app = SetHelp(1000000196);
    const auto position = static_cast<uint32_t>(std::max(ActiveMarkerPosition(), 0));
    if (CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr)
        table->CheckLmPositions();
    EventDesc_st e{};
    RefEvent_st comment{};
    const int32_t found = NearestEvent(position, &e, &comment);
    if (found < 0) {
        GenerateError(kErrNoEventNear);
        return;
    }
    // A commented event offers its own comment for editing, a plain one the last text the shell
    // holds. strnlen bounds the length by the array, so a text that fills it without a terminator
    // is still read correctly.
    const QString text = found == 1 ? QString::fromUtf8(comment.text, static_cast<int>(strnlen(comment.text, sizeof comment.text)))
                                    : (app ? app->GetLastObjectText() : QString());
    PushTextInput(new CEventCommentTextInput(position, 1, text));
}

void CMainFrame::OnDeleteEventComment()
{
    CShellApp* app = SetHelp(1000000196);
    const auto position = static_cast<uint32_t>(std::max(ActiveMarkerPosition(), 0));
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    EventDesc_st e{};
    RefEvent_st comment{};
    // Only comments are searched here, and CheckVicinity returns 0 when it finds one; an event
    // without a comment therefore ends in the message.
    if (table && table->CheckVicinity(position, OUT_EVENT_COMMENT, e, comment) == 0)
        PushQuestion(new CDeleteObjectConfDia(position, GetPhrase(phrase::kAskDeleteComment), OUT_EVENT_COMMENT, 0));
    else
        GenerateError(phrase::kErrNoEventNearby);
}

// --- landmarks ------------------------------------------------------------------------

void CMainFrame::OnLandmarkAddModify()
{
    CShellApp* app = SetHelp(1000000072);
    const int16_t current = CurrentSlot();
    const int32_t offset = CTraceHandle().GetHorizontalOffset(current);
    // Tested before marker C is moved, so a refusal leaves the markers as they were.
    if (ActiveMarkerPosition() < offset) {
        GenerateError(kErrLandmarkBeforeOffset);
        return;
    }
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    if (table)
        table->CheckLmPositions();
    MoveMarkerCOntoActive();
    const auto position = static_cast<uint32_t>(std::max(LossReadOutPosition(), 0));
    const QString last = app ? app->GetLastObjectText() : QString();
    EventDesc_st e{};
    RefEvent_st landmark{};
    // Three cases: no landmark near asks for a new text, one exactly here opens its own text, and
    // one merely nearby asks what to do. A landmark's position excludes the horizontal offset, so
    // it is added for the comparison: 1500 with an offset of 200 matches a marker at 1700. The sum
    // is 64 bits wide, so it cannot overflow.
    if (!table || table->GetNumberOfObjects(OUT_LANDMARK) == 0 ||
        table->CheckVicinity(position, OUT_LANDMARK, e, landmark) != 0) {
        PushTextInput(new CLandmarkTextInput(position, 1, last));
    } else if (int64_t{landmark.position} + offset == int64_t{position}) {
        PushTextInput(new CLandmarkTextInput(
            position, 0, QString::fromUtf8(landmark.text, static_cast<int>(strnlen(landmark.text, sizeof landmark.text)))));
    } else {
        PushQuestion(new CLandmarkConfDia(position));
    }
    RestoreMarkerC();
}

void CMainFrame::OnLandmarkDelete()
{
    CShellApp* app = SetHelp(1000000073);
    MoveMarkerCOntoActive();
    const auto position = static_cast<uint32_t>(std::max(LossReadOutPosition(), 0));
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    EventDesc_st e{};
    RefEvent_st landmark{};
    // Found: the question takes the position along, and C is put back at once, as in
    // OnDeleteEvent.
    if (table && table->CheckVicinity(position, OUT_LANDMARK, e, landmark) == 0) {
        if (table->GetNumberOfObjects(OUT_LANDMARK) > 0)
            PushQuestion(new CDeleteObjectConfDia(position, GetPhrase(phrase::kAskDeleteLandmark), OUT_LANDMARK, 0));
        RestoreMarkerC();
        return;
    }
    GenerateError(kErrNoLandmarkNear);
    // C goes back; the loss read-out keeps the position.
    if (m_MarkerCMoved && m_RememberedCIndex != 0) {
        CMarkerData markers;
        markers.SetPosMarker(m_RememberedCIndex, 2);
        markers.SetActiveMarker(static_cast<mrkr_state>(m_RememberedActive));
    }
    // Cleared by hand, since this path does not go through RestoreMarkerC; a later restore must
    // not act on old values.
    m_MarkerCMoved = 0;
}

void CMainFrame::OnLandmarkDeleteAll()
{
    SetHelp(1000000073);
    // The final 1 asks for all landmarks, where the single deletions pass 0; the position is then
    // just 0.
    PushQuestion(new CDeleteObjectConfDia(0, GetPhrase(phrase::kAskDeleteAllLandmarks), OUT_LANDMARK, 1));
}

// --- analysis markers ---------------------------------------------------------------

void CMainFrame::SetAnalysisAndMarkers(analysis_mode mode, int32_t markerMode)
{
    // Needs a current trace that has samples and whose plot is shown; otherwise the mode stays
    // unchanged.
    const int16_t current = CurrentSlot();
    if (CTraceHandle().GetNumPoints(current) == 0 || !GetTraceWnd()->m_plots[current].IsShown()) {
        GenerateError(phrase::kErrNoTrace);
        return;
    }
    // Works as a toggle: asking for the markers already shown switches them off, so calling the
    // insertion-loss command twice ends in ANALYSIS_NONE.
    CDisplayData().SetAnalysisMode(m_TraceLabels.GetAnalysisMarkerMode() == markerMode ? ANALYSIS_NONE : mode);
    m_pTraceView->ClearAnalysisMarkerSelection();
}

void CMainFrame::OnAnalyseInsertionLoss()
{
    SetHelp(1000000086);
    SetAnalysisAndMarkers(ANALYSIS_SPLICE, ANALYSIS_SPLICE);
}

void CMainFrame::OnAnalyseReflectanceLoss()
{
    SetHelp(1000000087);
    CMeasParameters params;
    // Only a message, given when reflection analysis is switched on during a refresh measurement;
    // the command still goes on to set the mode.
    if (params.MeasurementStarted() && params.GetMeasurementState(-1) == kRefreshState &&
        CDisplayData().GetAnalysisMode() != ANALYSIS_REFLEX)
        GenerateError(phrase::kErrAnalysisRefresh);
    SetAnalysisAndMarkers(ANALYSIS_REFLEX, ANALYSIS_REFLEX);
}

// Carries the stored mode outwards, to the markers in the trace view and the menu check mark, and
// does not change the stored mode itself. RefreshAnalysisMode, in contrast, writes it back.
void CMainFrame::SetAnalysisMode(int32_t force)
{
    const analysis_mode mode = CDisplayData().GetAnalysisMode();
    m_pTraceView->PlaceAnalysisMarkers(mode, force);
    if (CShellApp* app = App())
        app->GetPopupMenus().CheckAnalysisMode(mode);
    m_SavedAnalysisMode = mode;
}

void CMainFrame::RefreshAnalysisMode()
{
    CDisplayData display;
    analysis_mode mode = display.GetAnalysisMode();
    // Without samples there is nothing to analyse, so the stored mode, the labels and the menu all
    // go to ANALYSIS_NONE together.
    if (CTraceHandle().GetNumPoints(CurrentSlot()) == 0)
        mode = ANALYSIS_NONE;
    display.SetAnalysisMode(mode);
    m_TraceLabels.SetAnalysisMarkerMode(mode);
    if (CShellApp* app = App())
        app->GetPopupMenus().CheckAnalysisMode(mode);
    m_SavedAnalysisMode = mode;
}

// --- read-out modes ----------------------------------------------------------------

void CMainFrame::OnReadOutTwoPointLoss()
{
    // This and the next three commands only store the chosen A-B read-out in the display data;
    // nothing is calculated here.
    SetHelp(1000000076);
    CDisplayData().SetABReadOut(READOUT_LOSS);
}

void CMainFrame::OnReadOutTwoPointAttenuation()
{
    SetHelp(1000000077);
    CDisplayData().SetABReadOut(READOUT_ATTENUATION);
}

void CMainFrame::OnReadOutLsaAttenuation()
{
    SetHelp(1000000078);
    CDisplayData().SetABReadOut(READOUT_LSA);
}

void CMainFrame::OnReadOutReturnLoss()
{
    CDisplayData().SetABReadOut(READOUT_ORL);
}

// --- two traces ------------------------------------------------------------------------

void CMainFrame::TwoTraceContext(int32_t subtraction)
{
    CShellApp* app = App();
    if (app)
        app->m_HelpContext = subtraction ? 1000000095 : 1000000096;
    CTraceWnd& wnd = *GetTraceWnd();
    // The distance from the start of m_plots is the slot number, so a current plot at m_plots + 2
    // gives 2. The current plot must be an element of that array.
    const auto shown = static_cast<int16_t>(m_pTraceView->GetCurrentPlot() - wnd.m_plots);
    const int ok = subtraction ? wnd.PrepareSubtraction(shown) : wnd.PrepareTwoWay(shown);
    // Leaves before any offset is changed, so a failed preparation keeps the traces' offsets.
    if (!ok || !app)
        return;
    CTraceHandle traces;
    // All four slots start from offset 0, not only the two traces involved.
    for (int16_t slot = 0; slot < 4; ++slot)
        traces.SetHorizontalOffset(0, slot);
    // The knob handler is made first because the soft-key handler receives the address of its
    // shift mode. Both go into the same context of the dialog stack, as the soft keys must not
    // outlive the knob handler they point into.
    auto* knob = new CHOffsetRPGHandler(*m_pTraceView);
    app->m_DialogStack.Push(nullptr, new CSubtractSKeyHandler(knob->GetShiftModeAddress(), subtraction, *m_pTraceView),
                            nullptr, knob);
}

void CMainFrame::OnSubtractMeasurements() { TwoTraceContext(1); }
void CMainFrame::OnTwoWayMeasurement() { TwoTraceContext(0); }

// --- scan and lock ----------------------------------------------------------------------

void CMainFrame::OnScanTrace()
{
    CShellApp* app = SetHelp(1000000080);
    const int16_t current = CurrentSlot();
    CMeasParameters params;
    const file_type type = CDisplayData().GetFileType(current);
    // Refused during a reflectance chart measurement and for traces of these file types. This
    // comes before the stop test below, so it also applies while a scan is running.
    if (params.GetMeasurementState(-1) == kReflChartState || type == FILE_TYPE_REFLECTANCE ||
        type == FILE_TYPE_RETURN_LOSS || type == FILE_TYPE_DIFFERENCE || type == FILE_TYPE_TWO_WAY) {
        GenerateError(kErrScanRefused);
        return;
    }
    if (CTraceHandle().GetNumPoints(current) == 0) {
        GenerateError(phrase::kErrNoTrace);
        return;
    }
    CCommunicate communicate;
    // The same command starts and stops: with a scan running it only stops it, and the table is
    // left alone.
    if (ScanWorkerRunning()) {
        communicate.StopScan();
        CDataObject().RecordCommand(ML_STOP_SCAN);
        return;
    }
    if (params.MeasurementStarted() && params.GetMeasurementState(-1) == kRefreshState) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    // Without the scan worker the table would only be emptied.
    if (communicate.IsMissing(PROC_SCAN)) {
        GenerateError(kErrScanWorkerGone);
        return;
    }
    // A locked table keeps its events through the scan; otherwise they are deleted before the scan
    // starts, so that old events do not mix with new ones.
    if (CScanTrace().GetEvTabState(current) != EVTAB_LOCKED) {
        if (CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr)
            table->DeleteAllObjects(OUT_EVENT);
    }
    communicate.StartScan();
    CDataObject().RecordCommand(ML_START_SCAN);
}

void CMainFrame::OnLockEventTable()
{
    CShellApp* app = SetHelp(1000000331);
    const int16_t current = CurrentSlot();
    CScanTrace scan;
    // A toggle: any state other than locked becomes locked. Unlocking leads to EVTAB_OUTDATED, not
    // to the state held before the lock, which is not remembered.
    const bool lock = scan.GetEvTabState(current) != EVTAB_LOCKED;
    if (app)
        app->GetPopupMenus().CheckEventTableLocked(lock ? 1 : 0);
    scan.SetEvTabState(lock ? EVTAB_LOCKED : EVTAB_OUTDATED, current);
}
