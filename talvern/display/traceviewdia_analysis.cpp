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

void ResetWait(int32_t index)
{
    if (CShellApp* app = GetShellApp())
        app->ResetWaitEvent(index);
}

// Macro lines stay off for a scope: the moves that follow a marker are not
// the user's, and a macro must hold the marker move only.
class MacroPause {
public:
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
    MacroPause(const MacroPause&) = delete;
    MacroPause& operator=(const MacroPause&) = delete;

private:
    MacroFile m_file;
};

}  // namespace

void CTraceViewDia::NextAnalysisMarker()
{
    const int32_t mode = m_labels.GetAnalysisMarkerMode();
    if (mode == 0 || m_activeMarker != kMarkerC)
        return;
    if (!m_subMarkerSelected) {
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

void CTraceViewDia::ClearAnalysisMarkerSelection()
{
    m_selectedSubMarker = 0;
    m_subMarkerSelected = 0;
}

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

void CTraceViewDia::MoveSelectedAnalysisMarker(int32_t d)
{
    const int16_t current = Current();
    CMarkerData markers;
    const uint16_t n = CTraceHandle().GetNumPoints(current);
    const uint16_t c = markers.GetPosMarker(kMarkerC);
    uint16_t selected;
    if (markers.GetAnalysisMode() == ANALYSIS_SPLICE) {
        SpliceMarker_st s{};
        markers.GetSpliceMarker(&s, current);
        submarkers::MoveOne(s, m_selectedSubMarker, d, c, n);
        markers.SetSpliceMarker(&s, current);
        m_splice = s;
        PlaceSpliceMarkerLabels(s);
        selected = markers.GetPosSpliceMarker(m_selectedSubMarker);
    } else {
        ReflexMarker_st r{};
        markers.GetReflexMarker(&r, current);
        submarkers::MoveOne(r, m_selectedSubMarker, d, c, n);
        markers.SetReflexMarker(&r, current);
        m_reflex = r;
        PlaceReflectanceMarkerLabels(r);
        selected = markers.GetPosReflexMarker(m_selectedSubMarker);
    }
    // The cursor is the selected marker: where the rules left it, not where
    // the move would have taken it.
    m_lengthInfo.SetCursorIndex(selected);
}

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
        MacroPause pause;
        markers.SetSpliceMarker(&s, current);
        markers.SetReflexMarker(&r, current);
    }
    m_splice = s;
    m_reflex = r;
    const analysis_mode mode = markers.GetAnalysisMode();
    if (mode == ANALYSIS_SPLICE)
        PlaceSpliceMarkerLabels(s);
    else if (mode == ANALYSIS_REFLEX)
        PlaceReflectanceMarkerLabels(r);
}

void CTraceViewDia::PlaceAnalysisMarkers(int32_t mode, int32_t force)
{
    const int32_t previous = m_labels.GetAnalysisMarkerMode();
    if ((mode == previous && force == 0) || mode < 0 || mode > 2)
        return;
    m_labels.SetAnalysisMarkerMode(mode);
    // A new mode starts with fresh sets.
    if (mode != previous)
        m_reflexPlaced = m_splicePlaced = 0;

    const int16_t current = Current();
    CMarkerData markers;
    CShellApp* app = GetShellApp();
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
            m_activeMarker = static_cast<uint16_t>(std::min<int>(code - 1, kMarkerAB));
        }
        ClearAnalysisMarkerSelection();
        RefreshMarkers();
        return;
    }

    m_activeMarker = kMarkerC;
    ClearAnalysisMarkerSelection();
    markers.SetActiveMarker(MRKR_C);
    ResetWait(kWaitActiveMarker);
    if (app)
        app->m_ActiveMarkerCode = MRKR_C;

    const bool reflex = mode == ANALYSIS_REFLEX;
    uint32_t& placed = reflex ? m_reflexPlaced : m_splicePlaced;
    if (!placed) {
        // The event at C brings its own windows, unless an event is being
        // placed by hand.
        EventDesc_st event{};
        RefEvent_st landmark{};
        const int32_t kind =
            app ? app->NearestEventOrLandmark(static_cast<uint32_t>(std::max(cPosition, 0)), &event, &landmark) : -1;
        const uint32_t type = event.type;
        const bool fits = reflex ? type == EVENT_REFLECTIVE || type == EVENT_FIBER_END : type != EVENT_NONE;
        if (kind >= 0 && fits && !(app && app->m_EventPromptOpen)) {
            m_readOuts->SetLossPosition(event.position);
            markers.SetPosMarker(event.index, kMarkerC);
            SetCursorPosition(event.position);
            if (reflex) {
                const ReflexMarker_st own = event.reflex;
                markers.SetReflexMarker(&own, current);
            } else {
                const SpliceMarker_st own = event.splice;
                markers.SetSpliceMarker(&own, current);
            }
            placed = 1;
        }
        if (!placed) {
            if (reflex) {
                const ReflexMarker_st set = submarkers::PlaceReflex(c, w, n);
                markers.SetReflexMarker(&set, current);
            } else {
                const SpliceMarker_st set = submarkers::PlaceSplice(c, w, n);
                markers.SetSpliceMarker(&set, current);
            }
            placed = 1;
        }
    } else if (reflex) {
        ReflexMarker_st set{};
        markers.GetReflexMarker(&set, current);
        submarkers::Constrain(set, c, n);
        markers.SetReflexMarker(&set, current);
    } else {
        SpliceMarker_st set{};
        markers.GetSpliceMarker(&set, current);
        submarkers::Constrain(set, c, n);
        markers.SetSpliceMarker(&set, current);
    }
    ResetWait(kWaitMarkerData);

    if (reflex) {
        markers.GetReflexMarker(&m_reflex, current);
        PlaceReflectanceMarkerLabels(m_reflex);
    } else {
        markers.GetSpliceMarker(&m_splice, current);
        PlaceSpliceMarkerLabels(m_splice);
    }
    RefreshMarkers();
}
