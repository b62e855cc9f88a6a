// The update operations the data-model dispatch shares: the loss and
// return-loss read-outs at the marker, the panes switched to a new current
// trace, the analysis markers kept across a measurement, landmarks outside a
// new range, the events of a reflectance measurement, the menu states, and
// the trace view's vertical position written into the data model.
#include "talvern/shell/app/otdrapp.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/overview.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/popupmenuops.h"

#include <algorithm>

namespace {

// The largest sample index the return-loss table may name: a trace holds
// 16,384 samples, and an index at or beyond that reads as 0.
constexpr uint32_t kSamplesOfATrace = 16384;

bool IsChart(display_mode mode)
{
    return mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
}

// Positions back to sample indexes on the view's scale, the last limited to
// the last sample of the new trace and each one below the next. A position
// past the scale's stop lies beyond the trace (its end); one before its start
// counts as the first sample. No index leaves 0..n-1.
template <std::size_t N>
void IndexesOf(const CLengthInfo& scale, const int32_t* positions, uint16_t n, uint16_t (&out)[N])
{
    // Signed and wider than the result, because the ordering below can push an index under zero
    // before the last loop clamps it.
    int32_t index[N];
    const int32_t last = n > 0 ? n - 1 : 0;
    for (std::size_t k = 0; k < N; ++k) {
        uint16_t i = 0;
        const bool on = scale.GetIndexFromPosition(positions[k], i) != 0;
        index[k] = !on && positions[k] > scale.GetStartMm() ? last : i;
    }
    index[N - 1] = std::min(index[N - 1], last);
    // Works from the last index down, so that one correction carries on to those before it. With n
    // = 100 and indexes 98, 99, 99, 99 the last stays 99 and the others become 98, 97 and 96,
    // giving 96, 97, 98, 99. A trace with fewer than N samples has no room for this: the surplus
    // indexes fall below 0 and all end as 0.
    for (std::size_t k = N - 1; k-- > 0;) {
        if (index[k] >= index[k + 1])
            index[k] = index[k + 1] - 1;
    }
    for (std::size_t k = 0; k < N; ++k)
        out[k] = static_cast<uint16_t>(std::clamp(index[k], 0, last));
}

}  // namespace

// The marker's position comes from the pane that belongs to the display mode, and the values from
// one of two sources: with no analysis running, from the event near the marker; with one, from
// CLoss over the marker windows in the data model. What neither source fills keeps its starting
// value. `flag` is only passed on to the A/B read-out.
void COtdrApp::UpdateLossReadOuts(int16_t /*trace*/, int32_t flag)
{
    CMainFrame* frame = m_pMainFrame.get();
    CTraceViewDia* view = frame ? frame->GetTraceView() : nullptr;
    if (!view)
        return;
    const display_mode mode = m_pDisplayData->GetDisplayMode();
    const bool chart = IsChart(mode);
    const int32_t position =
        chart ? frame->GetReturnLoss()->GetReadOutPosition() : frame->GetLossReadOut()->GetReadOutPosition();
    uint16_t index = 0;
    view->GetLengthInfo().GetIndexFromPosition(position, index);

    // The charts' samples are no losses.
    const bool losses = !chart && m_pMeasParameters->GetMeasurementState(-1) != MEAS_STATE_REFLECTANCE;
    CLoss loss;
    // The loss from the trace's start is the first value; an event found near the marker replaces
    // it with its own stored one.
    int32_t cumulative = losses ? loss.CalcCumLoss(index, 0, -1) : 0;
    int16_t splice = static_cast<int16_t>(kNoSpliceLoss);
    int32_t reflectance = 0;

    const analysis_mode analysis = m_pDisplayData->GetAnalysisMode();
    if (analysis == ANALYSIS_NONE) {
        const int16_t current = static_cast<int16_t>(m_pTraceHandle->GetCurrentTrace());
        CHorizontalOffset* offset = frame->GetHorizontalOffset();
        // Ahead of the horizontal offset an event counts only when the offset pane says so.
        // Without that pane the marker must stand at or past the offset.
        const bool beforeOffsetCounts =
            m_pTraceHandle->GetHorizontalOffset(current) <= position || (offset && offset->GetEventsBeforeOffset());
        if (m_pLandmarkEventTable && m_pLandmarkEventTable->GetNumberOfObjects(OUT_EVENT) != 0 && beforeOffsetCounts) {
            const EventDesc_st event = m_pEventTable->CheckVicinity(position);
            switch (event.type) {
            case EVENT_LOSS:
            case EVENT_GAIN:
                splice = event.spliceLoss;
                cumulative = event.cumulativeLoss;
                break;
            case EVENT_REFLECTIVE:
            case EVENT_FIBER_END:
                // The event's return loss is in tenths of the read-out's unit, and the division
                // drops the rest: 457 shows as 45. The reflex analysis below scales its result the
                // same way.
                reflectance = event.returnLoss / 10;
                cumulative = event.cumulativeLoss;
                break;
            default:
                break;
            }
        }
    } else if (losses) {
        // The splice loss is worked out for a reflex analysis too, so both figures are filled
        // there; a splice analysis leaves the reflectance at 0.
        SpliceMarker_st s{};
        m_pMarkerData->GetSpliceMarker(&s, -1);
        loss.CalcSpliceLoss(index, s, splice);
        if (analysis == ANALYSIS_REFLEX) {
            ReflexMarker_st r{};
            m_pMarkerData->GetReflexMarker(&r, -1);
            int32_t rl = 0;
            loss.CalcReturnLoss(index, r, rl);
            reflectance = rl / 10;
        }
    }

    // The loss pane takes an unsigned 16-bit value, so a negative loss is shown as 0; cast as it
    // is, -5 would turn into 65531. Every mode but the trace view, the event table included,
    // updates the return-loss pane instead.
    if (mode == DISPLAY_TRACE)
        frame->GetLossReadOut()->UpdateLossReadOut(position, static_cast<uint16_t>(std::max(cumulative, 0)), splice,
                                                   static_cast<uint32_t>(reflectance));
    else
        frame->GetReturnLoss()->Update(position, 0, static_cast<uint16_t>(reflectance));
    if (!chart)
        frame->GetABReadOut()->UpdateValues(flag);
}

// Brings the panes, the markers and the analysis over to the trace that has just become current.
// The slots are refreshed first, since that may give an empty slot its range and display settings,
// which the later steps then read back.
void COtdrApp::OnCurrentTraceChanged()
{
    m_DevIniData.InitColors();
    RefreshTraceSlots(1);
    CMainFrame* frame = m_pMainFrame.get();
    if (!frame)
        return;
    CTraceViewDia* view = frame->GetTraceView();
    CTraceWnd* wnd = frame->GetTraceWnd();
    const auto current = static_cast<int16_t>(m_pTraceHandle->GetCurrentTrace());
    wnd->m_plots[current].SetColor(m_pDisplayData->GetTraceColor(-1));
    frame->GetOverview()->Redraw();

    // The frame's stored marker is written to the model and read back from there. The view's
    // number is the model's code less one, and with no active marker the view gets the number of
    // A.
    m_pMarkerData->SetActiveMarker(static_cast<mrkr_state>(frame->GetStoredActiveMarker()));
    const mrkr_state code = m_pMarkerData->GetActiveMarker();
    view->SetActiveMarker(static_cast<uint16_t>((code == MRKR_NONE ? MRKR_A : code) - 1));

    // With a saved analysis there are two cases. If the view still has marker windows, they return
    // to their saved positions on the new trace; if they are gone but the model still names an
    // analysis, it is set up afresh, provided that the trace has samples.
    if (frame->GetSavedAnalysisMode() != 0) {
        if (view->HasSpliceMarkers() || view->HasReflectanceMarkers()) {
            RestoreAnalysisMarkers(m_SavedAnalysisMarkers);
            wnd->update();
        } else if (m_pDisplayData->GetAnalysisMode() != ANALYSIS_NONE && m_pTraceHandle->GetNumPoints(current) != 0) {
            // A load or a change of trace dropped the windows of the trace
            // before: the analysis goes on over this trace's own, placed at
            // its events (the merged table of this trace first).
            RenewLandmarkEventTable();
            frame->SetAnalysisMode(1);
        }
    }
    RefreshAnalysisMode();
    if (m_pDisplayData->GetDisplayMode() == DISPLAY_EVENT_TABLE)
        FillEventTable();
}

// Shows or hides the four plots and gets the current slot ready for drawing. `show` reaches only
// the slots that have samples; an empty one is hidden whatever the caller asks. The trace with
// samples seen last is remembered here, as the pattern for an empty slot selected later.
void COtdrApp::RefreshTraceSlots(int32_t show)
{
    CMainFrame* frame = m_pMainFrame.get();
    if (!frame)
        return;
    // One byte longer than the file name field, so that a name filling the whole field still has
    // room for its end.
    char name[sizeof(Document_st::fileName) + 1] = {};
    m_pDocumentary->GetFilename(name, -1);
    frame->GetOverview()->setWindowTitle(QString::fromLocal8Bit(name));

    CTraceWnd* wnd = frame->GetTraceWnd();
    for (int16_t slot = 3; slot >= 0; --slot)
        wnd->m_plots[slot].SetShown(m_pTraceHandle->GetNumPoints(slot) != 0 ? static_cast<uint32_t>(show) : 0u);

    const auto current = static_cast<int16_t>(m_pTraceHandle->GetCurrentTrace());
    if (m_pTraceHandle->GetNumPoints(current) == 0) {
        // An empty slot takes its range and thresholds from the last trace
        // that had samples, and shows itself as that one did.
        if (m_LastTraceWithSamples != kNoTraceYet) {
            const auto last = static_cast<int16_t>(m_LastTraceWithSamples);
            m_pMeasParameters->SetStartValue(m_pMeasParameters->GetStartValue(last), -1);
            m_pMeasParameters->SetStopValue(m_pMeasParameters->GetStopValue(last), -1);
            int32_t threshold = 0;
            m_pScanTrace->GetReflEventThreshold(&threshold, last);
            m_pScanTrace->SetReflEventThreshold(threshold, -1);
            m_pScanTrace->GetNonReflEventThreshold(&threshold, last);
            m_pScanTrace->SetNonReflEventThreshold(threshold, -1);
        } else {
            // No trace has had samples yet, so there is no range or threshold to take over; slot 0
            // then serves as the pattern for the display settings below.
            m_LastTraceWithSamples = 0;
        }
        Display_st own{};
        Display_st copy{};
        m_pDisplayData->GetDisplaySettings(&own, -1);
        if (m_pDisplayData->GetDisplaySettings(&copy, static_cast<int16_t>(m_LastTraceWithSamples)) == 0) {
            // The empty slot keeps two things of its own, its colour and its event-bar flag. The
            // mask clears that one bit in the copy and puts the slot's own bit in, leaving the
            // other flags as copied.
            copy.traceColor = own.traceColor;
            copy.flags = static_cast<uint8_t>((copy.flags & ~DISPLAY_FLAG_EVENT_BAR) | (own.flags & DISPLAY_FLAG_EVENT_BAR));
            m_pDisplayData->SetDisplaySettings(&copy, -1);
        }
        // The range may have changed with the copied values, so the zoom is set anew once the view
        // has its zoom window below.
        m_ReZoomPending = 1;
    } else {
        m_LastTraceWithSamples = static_cast<uint16_t>(current);
        m_DrawnTrace = m_LastTraceWithSamples;
    }

    CTraceViewDia* view = frame->GetTraceView();
    view->SelectZoomWindow(m_pMarkerData->GetActiveMarker());
    // The request can also be left over from an earlier call or another method; it is cleared once
    // served, so that a later refresh keeps the user's zoom.
    if (m_ReZoomPending) {
        view->ZoomFullTrace();
        m_ReZoomPending = 0;
    }
    frame->GetOverview()->InvalidateMarkerColumns();
}

// Positions are kept rather than indexes, because an index names another place on the fibre once a
// measurement changes the scale. The order is fixed: four splice indexes, then the reflex start,
// end and peak. RestoreAnalysisMarkers reads the array in the same order. Without a view the array
// is left as it was.
void COtdrApp::SaveAnalysisMarkerPositions(int32_t positions[kSavedMarkers], int16_t trace)
{
    CTraceViewDia* view = m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr;
    if (!view)
        return;
    SpliceMarker_st s{};
    ReflexMarker_st r{};
    m_pMarkerData->GetSpliceMarker(&s, trace);
    m_pMarkerData->GetReflexMarker(&r, trace);
    const uint16_t indexes[kSavedMarkers] = {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd,
                                             r.start,       r.end,       r.peak};
    const CLengthInfo& scale = view->GetLengthInfo();
    for (int k = 0; k < kSavedMarkers; ++k)
        positions[k] = scale.GetPositionFromIndex(indexes[k]);
}

// Turns the saved positions into indexes on the present scale and the present trace, so the view
// must already have its new scale. Each group goes to three places that have to agree: the view's
// indexes, its labels and the data model. A group the view does not show is skipped. On a trace
// without samples the indexes all become 0.
void COtdrApp::RestoreAnalysisMarkers(const int32_t positions[kSavedMarkers])
{
    CTraceViewDia* view = m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr;
    if (!view)
        return;
    const uint16_t n = m_pTraceHandle->GetNumPoints(-1);
    const CLengthInfo& scale = view->GetLengthInfo();
    if (view->HasSpliceMarkers()) {
        uint16_t i[4];
        IndexesOf(scale, positions, n, i);
        view->StoreSpliceMarkerIndexes(i);
        const SpliceMarker_st s{i[0], i[1], i[2], i[3]};
        view->PlaceSpliceMarkerLabels(s);
        m_pMarkerData->SetSpliceMarker(&s, -1);
    }
    if (view->HasReflectanceMarkers()) {
        uint16_t i[3];
        // The three reflectance positions follow the four splice positions in the array.
        IndexesOf(scale, positions + 4, n, i);
        view->StoreReflectanceMarkerIndexes(i);
        const ReflexMarker_st r{i[0], i[1], i[2]};
        view->PlaceReflectanceMarkerLabels(r);
        m_pMarkerData->SetReflexMarker(&r, -1);
    }
}

// Both ends of the range belong to it: a landmark exactly at `start` or `stop` stays.
void COtdrApp::DeleteLandmarksOutOfRange(CLandmarkTable* table, int32_t start, int32_t stop)
{
    if (!table)
        return;
    const uint16_t n = table->GetNumberOfLandmarks(-1);
    const RefEvent_st* landmarks = table->GetMemoryPointer(-1);
    const auto outside = [&](const RefEvent_st& l) { return l.position < start || l.position > stop; };
    uint16_t out = 0;
    for (uint16_t k = 0; k < n; ++k)
        out = static_cast<uint16_t>(out + (outside(landmarks[k]) ? 1 : 0));
    // With every landmark outside, one call on the merged table takes the place of the single
    // deletions. An empty table comes this way too, as 0 of 0 lie outside.
    if (out == n) {
        if (m_pLandmarkEventTable)
            m_pLandmarkEventTable->DeleteAllObjects(OUT_LANDMARK);
        return;
    }
    // A deletion moves the next landmark into the place of the deleted one.
    for (uint16_t k = 0; k < table->GetNumberOfLandmarks(-1);) {
        // The index moves on past a landmark that stays, and also past one that could not be
        // deleted, which would otherwise keep the loop here for good. With a range of 10 to 100
        // and landmarks at 5, 50 and 60, the first is deleted, 50 moves to place 0 and is looked
        // at next. The pointer is taken once, so deletions must shift the entries in place.
        if (!outside(landmarks[k]) || table->DeleteLandmark(landmarks[k].position) != 0)
            ++k;
    }
}

// Makes one reflective event from each pair that the hardware data delivers, a sample index
// followed by a level. When there are no pairs, no view or no samples, the event table stays as it
// was and no event is sent.
void COtdrApp::BuildReflectanceEventTable()
{
    CTraceViewDia* view = m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr;
    uint16_t n = m_pHwData->GetRLTable(m_RLTable);
    if (n == 0 || !view)
        return;
    // Limits the events written to what the event table is given here; pairs beyond that are
    // dropped from the end.
    n = std::min(n, kMaxReflectanceEvents);
    EventDesc_st* events = m_pEventTable->GetFirstEvent(-1);
    const uint16_t* samples = m_pTraceHandle->GetTracePointer(-1);
    if (!events || !samples)
        return;
    // Keeps the access to the samples below within the trace: index 16383 is the last one used as
    // it is, and 16384 becomes 0.
    const auto indexOf = [](uint16_t s) { return s >= kSamplesOfATrace ? uint16_t{0} : s; };
    const int32_t s0 = indexOf(m_RLTable[0]);
    const CLengthInfo& scale = view->GetLengthInfo();
    for (uint16_t k = 0; k < n; ++k) {
        const uint16_t s = indexOf(m_RLTable[2 * k]);
        const uint16_t v = m_RLTable[2 * k + 1];
        // The event's index counts from the first pair, but its sample is read at the index as
        // delivered. If the first pair names 200 and this one 350, the event gets index 150 and
        // its position, while its cumulative loss comes from samples[350].
        EventDesc_st e{};
        // A pair before the first counts from the first.
        e.index = static_cast<uint16_t>(std::max(int32_t{s} - s0, 0));
        e.position = scale.GetPositionFromIndex(e.index);
        // Samples and levels rise as the loss falls, so both are subtracted from the common level
        // offset.
        e.cumulativeLoss = kReflectanceLevelOffset - samples[s];
        e.returnLoss = kReflectanceLevelOffset - v;
        e.attenuation = 0;
        e.spliceLoss = 0;
        e.type = EVENT_REFLECTIVE;
        events[k] = e;
    }
    // The count is set after the entries are filled, and the message goes out last, so whoever
    // answers it finds the finished table.
    m_pEventTable->SetNumberOfEvents(n, -1);
    m_pEventTable->SendEvent(EV_EVTBL_NEW);
}

// Ticks the menus from the state held in the models and the trace window; it changes none of that
// state.
void COtdrApp::UpdateMenuChecks()
{
    CPopupMenuOps& menus = GetPopupMenus();
    menus.CheckOptimization(m_pMeasParameters->GetOptimization(-1));
    menus.CheckMeasurementState(m_pMeasParameters->GetMeasurementState(-1));
    int32_t readOut = m_pDisplayData->GetABReadOut();
    // A value outside 1 to 4 ticks the first entry; the stored setting is not corrected.
    if (readOut < 1 || readOut > 4)
        readOut = 1;
    menus.CheckABReadOut(readOut);
    menus.CheckAnalysisMode(m_pDisplayData->GetAnalysisMode());
    const display_mode mode = m_pDisplayData->GetDisplayMode();
    menus.CheckDisplayMode(mode);
    // The event bar's tick follows the trace window's own flag, so it stays as it is while there
    // is no window.
    if (CTraceWnd* wnd = m_pMainFrame ? m_pMainFrame->GetTraceWnd() : nullptr)
        menus.CheckEventBar(static_cast<int32_t>(wnd->GetEventBarFlag()));
    menus.CheckLanguage(m_pDeviceSettings->GetLanguage());
    menus.CheckLengthUnit(m_pDeviceSettings->GetLengthUnit());
    EnableDisplayModeMenus(mode);
}

// The menu entry and m_MeasurementStopped are changed together here and in
// DisableContinueMeasurement; changing one alone would let the menu disagree with the state.
void COtdrApp::EnableContinueMeasurement()
{
    GetPopupMenus().SetContinueMeasurement(1);
    m_MeasurementStopped = 1;
}

void COtdrApp::DisableContinueMeasurement()
{
    CPopupMenuOps& menus = GetPopupMenus();
    menus.SetContinueMeasurement(0);
    m_MeasurementStopped = 0;
    // The tick for the locked event table is renewed from the current trace's state in the same
    // step.
    menus.CheckEventTableLocked(m_pScanTrace->GetEvTabState(-1) == EVTAB_LOCKED ? 1 : 0);
}

// Without a frame or a view there are no offsets to store, and the call does nothing.
void COtdrApp::StoreVerticalOffsets(int16_t trace)
{
    if (CTraceViewDia* view = m_pMainFrame ? m_pMainFrame->GetTraceView() : nullptr)
        view->StoreVerticalOffsets(trace);
}
