/*
 * Gives access to the marker record of each trace: marker positions, splice and reflex markers,
 * three zoom windows and the display state. Writers change the record under m_markerMutex and send
 * the events that match the changed part. Some setters then also add a line to the macro
 * recording, once the record has been updated. Members without a trace argument work on the
 * current trace, which SlotOf(-1) selects at each call.
 */
#include "dravisk/model/markerdata.h"
#include "dravisk/model/mutexnames.h"

#include <cstring>


namespace {

// Indexed by the same window number as Marker_st::zoom, so both must keep the order A, B, C.
constexpr MacroLineId kZoomLines[3] = {ML_SET_ZOOM_A, ML_SET_ZOOM_B, ML_SET_ZOOM_C};

}  // namespace

CMarkerData::CMarkerData(uint16_t n)
    : CDisplayData(n),
      m_markerMutex(OpenRecordMutex(kMarkerMutex)),
      m_markerEvent(OpenGlobalEvent(EV_MARKER_DATA)),
      m_activeMarkerEvent(OpenGlobalEvent(EV_ACTIVE_MARKER))
{
    // The result is not kept: SetMarker and SetZoom send this event by its id.
    OpenGlobalEvent(EV_ZOOMED);
    for (int i = 0; i < kNumTraceSlots; ++i)
        m_marker[i] = GetMarkerAddr(static_cast<int16_t>(i));
}

// Copies the whole record under the mutex, which makes it the call for a caller that needs several
// fields from the same moment.
int16_t CMarkerData::GetMarker(Marker_st* marker, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_markerMutex, marker, m_marker[SlotOf(trace)]);
}

int16_t CMarkerData::SetMarker(const Marker_st* marker, int16_t trace)
{
    if (trace > 3)
        return 1;
    // The whole record is replaced, so positions, active marker and zoom may all have changed and
    // each has its own event. No macro line is written.
    return CopyRecordLocked(m_markerMutex, m_marker[SlotOf(trace)], marker, [this] {
        SendEvent(EV_MARKER_DATA);
        SendEvent(EV_ACTIVE_MARKER);
        SendEvent(EV_ZOOMED);
    });
}

// window is used as an index without a check and must be 0..2; the A, B and C wrappers pass
// exactly these.
int16_t CMarkerData::GetZoom(int window, Zooming_st* zoom, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_markerMutex, zoom, &m_marker[SlotOf(trace)]->zoom[window]);
}

int16_t CMarkerData::SetZoom(int window, const Zooming_st* zoom, int16_t trace)
{
    // The null check is needed here because the memcpy below reads the argument before
    // CopyRecordLocked is called.
    if (!zoom || trace > 3)
        return 1;
    // The record and the macro line are both filled from this copy, so they agree even if the
    // caller's structure changes meanwhile.
    Zooming_st z;
    std::memcpy(&z, zoom, sizeof z);
    if (CopyRecordLocked(m_markerMutex, &m_marker[SlotOf(trace)]->zoom[window], &z, [this] { SendEvent(EV_ZOOMED); }))
        return 1;
    // The trace is recorded as passed: -1 stays -1 and fits the two-character field of the line. A
    // failed copy has already returned, so only stored values are recorded.
    WriteMacroLine(kZoomLines[window], {int64_t{z.centre}, int64_t{z.verticalLevel}, int64_t{z.horizontalStep}, int64_t{z.verticalStep}, int64_t{trace}});
    return 0;
}

int16_t CMarkerData::GetZoomA(Zooming_st* zoom, int16_t trace) { return GetZoom(0, zoom, trace); }
int16_t CMarkerData::GetZoomB(Zooming_st* zoom, int16_t trace) { return GetZoom(1, zoom, trace); }
int16_t CMarkerData::GetZoomC(Zooming_st* zoom, int16_t trace) { return GetZoom(2, zoom, trace); }
int16_t CMarkerData::SetZoomA(const Zooming_st* zoom, int16_t trace) { return SetZoom(0, zoom, trace); }
int16_t CMarkerData::SetZoomB(const Zooming_st* zoom, int16_t trace) { return SetZoom(1, zoom, trace); }
int16_t CMarkerData::SetZoomC(const Zooming_st* zoom, int16_t trace) { return SetZoom(2, zoom, trace); }

int16_t CMarkerData::GetSpliceMarker(SpliceMarker_st* splice, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_markerMutex, splice, &m_marker[SlotOf(trace)]->splice);
}

int16_t CMarkerData::SetSpliceMarker(const SpliceMarker_st* splice, int16_t trace)
{
    // The limits and the order are those of SetZoom: check, copy, store, then record.
    if (!splice || trace > 3)
        return 1;
    SpliceMarker_st s;
    std::memcpy(&s, splice, sizeof s);
    if (CopyRecordLocked(m_markerMutex, &m_marker[SlotOf(trace)]->splice, &s, [this] { SendEvent(EV_MARKER_DATA); }))
        return 1;
    WriteMacroLine(ML_SET_SPLICE_MARKER, {int64_t{s.beforeStart}, int64_t{s.beforeEnd}, int64_t{s.afterStart}, int64_t{s.afterEnd}, int64_t{trace}});
    return 0;
}

int16_t CMarkerData::GetReflexMarker(ReflexMarker_st* reflex, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_markerMutex, reflex, &m_marker[SlotOf(trace)]->reflex);
}

int16_t CMarkerData::SetReflexMarker(const ReflexMarker_st* reflex, int16_t trace)
{
    if (!reflex || trace > 3)
        return 1;
    ReflexMarker_st r;
    std::memcpy(&r, reflex, sizeof r);
    if (CopyRecordLocked(m_markerMutex, &m_marker[SlotOf(trace)]->reflex, &r, [this] { SendEvent(EV_MARKER_DATA); }))
        return 1;
    // The values must follow the field order of the line's form: start, end, peak, then the trace
    // as its last field.
    WriteMacroLine(ML_SET_REFLEX_MARKER, {int64_t{r.start}, int64_t{r.end}, int64_t{r.peak}, int64_t{trace}});
    return 0;
}

int16_t CMarkerData::SetPosMarker(uint16_t position, uint16_t marker)
{
    if (marker > 2)
        return 1;
    {
        // The block releases the mutex before the macro line is written, so file access does not
        // hold up other users of the marker record.
        RecordLock lock(m_markerMutex);
        if (!lock.Held())
            return 1;
        m_marker[SlotOf(-1)]->markers[marker] = position;
        SendEvent(EV_MARKER_DATA);
    }
    // A knob run over markers A, B, A (or A, B, C, A) leaves one line per
    // marker: the line of the same marker is found past up to two lines of
    // the others and rewritten in place.
    WriteMacroLine(ML_SET_POS_MARKER, {int64_t{position}, int64_t{marker}});
    return 0;
}

// Changes one of the four positions and leaves the others alone: n = 2 sets afterStart. Unlike
// SetSpliceMarker, it writes no macro line.
int16_t CMarkerData::SetPosSpliceMarker(uint16_t position, uint16_t n)
{
    if (n > 3)
        return 1;
    RecordLock lock(m_markerMutex);
    if (!lock.Held())
        return 1;
    SpliceMarker_st& s = m_marker[SlotOf(-1)]->splice;
    // The array maps n to a field without relying on how the members are laid out in the
    // structure; the write-back must use the same order.
    uint16_t values[4] = {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd};
    values[n] = position;
    s.beforeStart = values[0];
    s.beforeEnd = values[1];
    s.afterStart = values[2];
    s.afterEnd = values[3];
    SendEvent(EV_MARKER_DATA);
    return 0;
}

// n selects start, end or peak, in the order that GetPosReflexMarker uses. No macro line is
// written here either.
int16_t CMarkerData::SetPosReflexMarker(uint16_t position, uint16_t n)
{
    if (n > 2)
        return 1;
    RecordLock lock(m_markerMutex);
    if (!lock.Held())
        return 1;
    ReflexMarker_st& r = m_marker[SlotOf(-1)]->reflex;
    uint16_t values[3] = {r.start, r.end, r.peak};
    values[n] = position;
    r.start = values[0];
    r.end = values[1];
    r.peak = values[2];
    SendEvent(EV_MARKER_DATA);
    return 0;
}

int16_t CMarkerData::ShowMarkers(int on)
{
    RecordLock lock(m_markerMutex);
    if (!lock.Held())
        return 1;
    // Any nonzero argument is stored as 1, so MarkersShown returns 0 or 1 after this call.
    m_marker[SlotOf(-1)]->markersShown = on ? 1 : 0;
    SendEvent(EV_ACTIVE_MARKER);
    return 0;
}

// As in SetPosMarker, the lock ends before the recording starts. The line has no trace field, so
// it applies to whichever trace is current when it is played.
int CMarkerData::SetActiveMarker(mrkr_state state)
{
    {
        RecordLock lock(m_markerMutex);
        if (!lock.Held())
            return 1;
        m_marker[SlotOf(-1)]->activeMarker = state;
        SendEvent(EV_ACTIVE_MARKER);
    }
    WriteMacroLine(ML_SET_ACTIVE_MARKER, {static_cast<int>(state)});
    return 0;
}

// Index 3 reads the same position as 0, though SetPosMarker accepts only 0..2. An unknown index
// gives kNoValue, not an error code.
uint16_t CMarkerData::GetPosMarker(uint16_t marker) const
{
    const Marker_st* m = m_marker[SlotOf(-1)];
    switch (marker) {
    case 0:
    case 3:
        return m->markers[0];
    case 1:
        return m->markers[1];
    case 2:
        return m->markers[2];
    default:
        return kNoValue;
    }
}

// The numbering must match the array in SetPosSpliceMarker, so that a position is read back under
// the n it was set with.
uint16_t CMarkerData::GetPosSpliceMarker(uint16_t n) const
{
    const SpliceMarker_st& s = m_marker[SlotOf(-1)]->splice;
    switch (n) {
    case 0: return s.beforeStart;
    case 1: return s.beforeEnd;
    case 2: return s.afterStart;
    case 3: return s.afterEnd;
    default: return kNoValue;
    }
}

uint16_t CMarkerData::GetPosReflexMarker(uint16_t n) const
{
    const ReflexMarker_st& r = m_marker[SlotOf(-1)]->reflex;
    switch (n) {
    case 0: return r.start;
    case 1: return r.end;
    case 2: return r.peak;
    default: return kNoValue;
    }
}

int CMarkerData::MarkersShown() const
{
    return m_marker[SlotOf(-1)]->markersShown;
}

mrkr_state CMarkerData::GetActiveMarker() const
{
    return m_marker[SlotOf(-1)]->activeMarker;
}
