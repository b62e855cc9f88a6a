// The trace pane's analysis markers around C: placing a set (at the event
// near C, else around C), selecting one marker after the other, moving the
// selected one, and the whole set following C.
#include "talvern/display/traceviewdia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/markerlabels.h"
#include "talvern/display/submarkers.h"
#include "talvern/shell/shellapp.h"

#include <algorithm>

namespace {

// With no application object the reset is skipped, and the callers go on to update the model and
// the pane all the same.
void ResetWait(int32_t index)
{
    if (CShellApp* app = GetShellApp())
        app->ResetWaitEvent(index);
}

// Macro lines stay off for a scope: the moves that follow a marker are not
// the user's, and a macro must hold the marker move only.
class MacroPause {
public:
    // The constructor takes the current macro file out of the model and the destructor puts the
    // same one back, on every way out of the scope. When no macro file was set, both leave the
    // model alone.
    MacroPause() : m_file(CDataObject().GetMacroFilePtr())
    {
        if (m_file)
            CDataObject().SetMacroFilePtr(nullptr);
    }
    ~MacroPause()
    {
        if (m_file)
            CDataObject().SetMacroFilePtr(m_file);
    }
    // A copy would put the file back a second time when it goes out of scope.
    MacroPause(const MacroPause&) = delete;
    MacroPause& operator=(const MacroPause&) = delete;

private:
    MacroFile m_file;
};

// The two kinds of set, each through its own accessors.
void Read(CMarkerData& markers, SpliceMarker_st& set, int16_t trace) { markers.GetSpliceMarker(&set, trace); }
void Read(CMarkerData& markers, ReflexMarker_st& set, int16_t trace) { markers.GetReflexMarker(&set, trace); }
void Write(CMarkerData& markers, const SpliceMarker_st& set, int16_t trace) { markers.SetSpliceMarker(&set, trace); }
void Write(CMarkerData& markers, const ReflexMarker_st& set, int16_t trace) { markers.SetReflexMarker(&set, trace); }
void Fresh(SpliceMarker_st& set, uint16_t c, uint16_t w, uint16_t n) { set = submarkers::PlaceSplice(c, w, n); }
void Fresh(ReflexMarker_st& set, uint16_t c, uint16_t w, uint16_t n) { set = submarkers::PlaceReflex(c, w, n); }
void OwnOf(const EventDesc_st& event, SpliceMarker_st& set) { set = event.splice; }
void OwnOf(const EventDesc_st& event, ReflexMarker_st& set) { set = event.reflex; }
// A splice set is taken from an event of whatever type but EVENT_NONE, a reflectance set only from
// a reflective event or the fiber end. The unnamed second parameter just picks the overload, so
// PlaceSet can ask without knowing which kind it handles.
bool Fits(const EventDesc_st& event, const SpliceMarker_st&) { return event.type != EVENT_NONE; }
bool Fits(const EventDesc_st& event, const ReflexMarker_st&)
{
    return event.type == EVENT_REFLECTIVE || event.type == EVENT_FIBER_END;
}
uint16_t IndexOf(const SpliceMarker_st& s, uint16_t k)
{
    // This order is the numbering used by m_selectedSubMarker and by the distance labels, so it
    // must stay the same as the array in PlaceSpliceMarkerLabels.
    const uint16_t m[4] = {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd};
    return k < 4 ? m[k] : kNoValue;
}
uint16_t IndexOf(const ReflexMarker_st& r, uint16_t k)
{
    // The peak is number 2, after start and end, as in PlaceReflectanceMarkerLabels.
    const uint16_t m[3] = {r.start, r.end, r.peak};
    return k < 3 ? m[k] : kNoValue;
}

}  // namespace

void CTraceViewDia::Keep(const SpliceMarker_st& set)
{
    m_splice = set;
    PlaceSpliceMarkerLabels(set);
}

void CTraceViewDia::Keep(const ReflexMarker_st& set)
{
    m_reflex = set;
    PlaceReflectanceMarkerLabels(set);
}

// Repeated calls walk from C through the set and back to C. A splice set gives C, 0, 1, 2, 3, C; a
// reflectance set, having three markers, gives C, 0, 1, 2, C. Without a set, or while another
// marker is active, nothing changes.
void CTraceViewDia::NextAnalysisMarker()
{
    const int32_t mode = m_labels.GetAnalysisMarkerMode();
    if (mode == 0 || m_activeMarker != kMarkerC)
        return;
    if (!m_subMarkerSelected) {
        // The first call only switches the selection on. The number stays where it was, which is 0
        // after a full round or after ClearAnalysisMarkerSelection.
        m_subMarkerSelected = 1;
    } else {
        m_selectedSubMarker = static_cast<uint16_t>((m_selectedSubMarker + 1) % 4);
        if (mode == ANALYSIS_REFLEX && m_selectedSubMarker == 3)
            m_selectedSubMarker = 0;
        // Round again: C itself moves.
        if (m_selectedSubMarker == 0)
            m_subMarkerSelected = 0;
    }
    RefreshMarkers();
    if (CDisplayData().GetxScaleMode() != XSCALE_FULL)
        m_bringIntoView = 1;
}

void CTraceViewDia::SelectAnalysisMarker(uint16_t marker)
{
    m_activeMarker = kMarkerC;
    m_selectedSubMarker = marker;
    m_subMarkerSelected = 1;
    RefreshMarkers();
}

// The number goes back to 0 along with the flag, so that the next round begins at the first marker
// of the set.
void CTraceViewDia::ClearAnalysisMarkerSelection()
{
    m_selectedSubMarker = 0;
    m_subMarkerSelected = 0;
}

// Label k belongs to marker k. A marker whose index has no position is passed over, which leaves
// its label as it was.
void CTraceViewDia::PlaceSpliceMarkerLabels(const SpliceMarker_st& markers)
{
    const uint16_t indexes[4] = {markers.beforeStart, markers.beforeEnd, markers.afterStart, markers.afterEnd};
    for (uint16_t k = 0; k < 4; ++k) {
        const int32_t mm = m_lengthInfo.GetPositionFromIndex(indexes[k]);
        if (mm != CLengthInfo::kNoPosition)
            m_labels.SetDistanceLabel(k, mm, indexes[k], SampleAt(indexes[k]));
    }
}

void CTraceViewDia::PlaceReflectanceMarkerLabels(const ReflexMarker_st& markers)
{
    const uint16_t indexes[3] = {markers.start, markers.end, markers.peak};
    for (uint16_t k = 0; k < 3; ++k) {
        const int32_t mm = m_lengthInfo.GetPositionFromIndex(indexes[k]);
        if (mm != CLengthInfo::kNoPosition)
            m_labels.SetDistanceLabel(k, mm, indexes[k], SampleAt(indexes[k]));
    }
}

void CTraceViewDia::StoreSpliceMarkerIndexes(const uint16_t indexes[4])
{
    m_splice = {indexes[0], indexes[1], indexes[2], indexes[3]};
}

void CTraceViewDia::StoreReflectanceMarkerIndexes(const uint16_t indexes[3])
{
    m_reflex = {indexes[0], indexes[1], indexes[2]};
}

// Every mode other than splice is handled as reflectance.
void CTraceViewDia::MoveSelectedAnalysisMarker(int32_t d)
{
    if (CMarkerData().GetAnalysisMode() == ANALYSIS_SPLICE)
        MoveSelected<SpliceMarker_st>(d);
    else
        MoveSelected<ReflexMarker_st>(d);
}

// The move starts from the set stored in the model, not from the pane's copy, and the result goes
// to both, so the two agree afterwards.
template <typename Markers>
void CTraceViewDia::MoveSelected(int32_t d)
{
    const int16_t current = Current();
    CMarkerData markers;
    Markers set{};
    Read(markers, set, current);
    submarkers::MoveOne(set, m_selectedSubMarker, d, markers.GetPosMarker(kMarkerC),
                        CTraceHandle().GetNumPoints(current));
    Write(markers, set, current);
    Keep(set);
    // The cursor is the selected marker: where the rules left it, not where
    // the move would have taken it.
    m_lengthInfo.SetCursorIndex(IndexOf(set, m_selectedSubMarker));
}

// Both sets move by d, whichever is on show, so the hidden one does not stay behind in the model.
// Only the set of the current analysis mode gets its labels placed again.
void CTraceViewDia::ShiftAnalysisMarkers(int32_t d, uint16_t cIndex)
{
    const int16_t current = Current();
    CMarkerData markers;
    const uint16_t n = CTraceHandle().GetNumPoints(current);
    SpliceMarker_st s{};
    ReflexMarker_st r{};
    markers.GetSpliceMarker(&s, current);
    markers.GetReflexMarker(&r, current);
    submarkers::Shift(s, d, cIndex, n);
    submarkers::Shift(r, d, cIndex, n);
    {
        // The block limits the pause to the two writes; the macro file is back before the labels
        // are placed.
        MacroPause pause;
        markers.SetSpliceMarker(&s, current);
        markers.SetReflexMarker(&r, current);
    }
    // Both copies are stored here because Keep below runs for one kind at most.
    m_splice = s;
    m_reflex = r;
    const analysis_mode mode = markers.GetAnalysisMode();
    if (mode == ANALYSIS_SPLICE)
        Keep(s);
    else if (mode == ANALYSIS_REFLEX)
        Keep(r);
}

// Mode 0 gives the selection back to an ordinary marker; the two other modes make C active and
// place a set around it. Asking again for the mode already on show does nothing unless force is
// set, which is how a set is placed anew for the same mode.
void CTraceViewDia::PlaceAnalysisMarkers(int32_t mode, int32_t force)
{
    const int32_t previous = m_labels.GetAnalysisMarkerMode();
    if ((mode == previous && force == 0) || mode < 0 || mode > 2)
        return;
    m_labels.SetAnalysisMarkerMode(mode);
    // Every placing starts with fresh sets: the sets kept are those of the
    // trace and the C they were placed for, which may both have changed.
    m_reflexPlaced = m_splicePlaced = 0;

    const int16_t current = Current();
    CMarkerData markers;
    CShellApp* app = GetShellApp();
    // C's position comes from the read-out that belongs to the display mode; its sample index and
    // the spacing below are what a fresh set is built from.
    const int32_t cPosition = markers.GetDisplayMode() == DISPLAY_TRACE ? m_readOuts->GetLossPosition()
                                                                        : m_readOuts->GetReturnLossPosition();
    uint16_t c = 0;
    m_lengthInfo.GetIndexFromPosition(cPosition, c);
    const uint16_t n = CTraceHandle().GetNumPoints(current);
    const uint16_t w = submarkers::Spacing(CMeasParameters().GetPulseWidth(current), m_lengthInfo.GetSampleDistance());

    if (mode == 0) {
        const mrkr_state code = markers.GetActiveMarker();
        if (code == MRKR_NONE) {
            markers.SetActiveMarker(MRKR_A);
            ResetWait(kWaitActiveMarker);
            if (app)
                app->m_ActiveMarkerCode = MRKR_A;
            m_activeMarker = kMarkerA;
        } else {
            // The model's marker codes lie one above the pane's numbers, and MRKR_NONE has been
            // dealt with above. Codes past the last are held at kMarkerAB.
            m_activeMarker = static_cast<uint16_t>(std::min<int>(code - 1, kMarkerAB));
        }
        ClearAnalysisMarkerSelection();
        RefreshMarkers();
        return;
    }

    // The active marker is kept in three places, the pane, the model and the application object,
    // and all three must be set to C together.
    m_activeMarker = kMarkerC;
    ClearAnalysisMarkerSelection();
    markers.SetActiveMarker(MRKR_C);
    ResetWait(kWaitActiveMarker);
    if (app)
        app->m_ActiveMarkerCode = MRKR_C;

    if (mode == ANALYSIS_REFLEX)
        PlaceSet<ReflexMarker_st>(m_reflexPlaced, cPosition, c, w, n);
    else
        PlaceSet<SpliceMarker_st>(m_splicePlaced, cPosition, c, w, n);
    ResetWait(kWaitMarkerData);
    RefreshMarkers();
}

template <typename Markers>
void CTraceViewDia::PlaceSet(uint32_t& placed, int32_t cPosition, uint16_t c, uint16_t w, uint16_t n)
{
    const int16_t current = Current();
    CMarkerData markers;
    CShellApp* app = GetShellApp();
    Markers set{};
    // The event at C brings its own windows, unless an event is being placed
    // by hand.
    EventDesc_st event{};
    RefEvent_st landmark{};
    // A position below 0 is raised to 0, since the cast to unsigned would turn it into a huge
    // distance. Without an application object kind is -1 and a fresh set is used.
    const int32_t kind =
        app ? app->NearestEventOrLandmark(static_cast<uint32_t>(std::max(cPosition, 0)), &event, &landmark) : -1;
    if (kind >= 0 && Fits(event, set) && !(app && app->m_EventPromptOpen)) {
        // C itself moves onto the event, in the read-out, the model and the cursor, so that it
        // matches the windows taken over from that event.
        m_readOuts->SetLossPosition(event.position);
        markers.SetPosMarker(event.index, kMarkerC);
        SetCursorPosition(event.position);
        OwnOf(event, set);
    } else {
        Fresh(set, c, w, n);
    }
    // The set is written and then read back, so the pane's copy and the labels show what the model
    // holds.
    Write(markers, set, current);
    placed = 1;
    Read(markers, set, current);
    Keep(set);
}
