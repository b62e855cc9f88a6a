#include "dravisk/model/markerdata.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kZoomCommands[3] = {"SetZoomA", "SetZoomB", "SetZoomC"};

// The same command: every field read and the first word the command's name;
// the trace is not compared.
bool SameZoomLine(const char* previous, const void* context)
{
    char word[32];
    long centre = 0;
    int level = 0, hStep = 0, vStep = 0, trace = 0;
    return std::sscanf(previous, "%31s %ld %d %d %d %d", word, &centre, &level, &hStep, &vStep, &trace) == 6 &&
           std::strcmp(word, static_cast<const char*>(context)) == 0;
}

bool SameSpliceLine(const char* previous, const void* /*context*/)
{
    char word[32];
    int a = 0, b = 0, c = 0, d = 0, trace = 0;
    return std::sscanf(previous, "%31s %d %d %d %d %d", word, &a, &b, &c, &d, &trace) == 6 &&
           std::strcmp(word, "SetSpliceMarker") == 0;
}

bool SameReflexLine(const char* previous, const void* /*context*/)
{
    char word[32];
    int a = 0, b = 0, c = 0, trace = 0;
    return std::sscanf(previous, "%31s %d %d %d %d", word, &a, &b, &c, &trace) == 5 &&
           std::strcmp(word, "SetReflexMarker") == 0;
}

// The marker of a "SetPosMarker" line, or -1 for any other line.
int PosMarkerOf(const char* line)
{
    char word[32];
    int position = 0, marker = 0;
    if (std::sscanf(line, "%31s %d %d", word, &position, &marker) == 3 && std::strcmp(word, "SetPosMarker") == 0)
        return marker;
    return -1;
}

bool SamePosMarkerLine(const char* previous, const void* context)
{
    return PosMarkerOf(previous) == *static_cast<const int*>(context);
}

// The marker of the fixed-length line `back` bytes before the end, or -1.
int PosMarkerAt(MacroFile file, int64_t back, int64_t length)
{
    if (!file->SeekFromEnd(back))
        return -1;
    const auto line = file->ReadLine(static_cast<std::size_t>(length));
    return line ? PosMarkerOf(line->c_str()) : -1;
}

}  // namespace

CMarkerData::CMarkerData(uint16_t n)
    : CDisplayData(n),
      m_markerMutex(OpenRecordMutex("__MarkerMutex")),
      m_markerEvent(OpenGlobalEvent(EV_MARKER_DATA)),
      m_activeMarkerEvent(OpenGlobalEvent(EV_ACTIVE_MARKER))
{
    OpenGlobalEvent(EV_ZOOMED);
    for (int i = 0; i < kNumTraceSlots; ++i)
        m_marker[i] = GetMarkerAddr(static_cast<int16_t>(i));
}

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
    return CopyRecordLocked(m_markerMutex, m_marker[SlotOf(trace)], marker, [this] {
        SendEvent(EV_MARKER_DATA);
        SendEvent(EV_ACTIVE_MARKER);
        SendEvent(EV_ZOOMED);
    });
}

int16_t CMarkerData::GetZoom(int window, Zooming_st* zoom, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_markerMutex, zoom, &m_marker[SlotOf(trace)]->zoom[window]);
}

int16_t CMarkerData::SetZoom(int window, const Zooming_st* zoom, int16_t trace)
{
    if (!zoom || trace > 3)
        return 1;
    Zooming_st z;
    std::memcpy(&z, zoom, sizeof z);
    if (CopyRecordLocked(m_markerMutex, &m_marker[SlotOf(trace)]->zoom[window], &z, [this] { SendEvent(EV_ZOOMED); }))
        return 1;
    char line[96];
    std::snprintf(line, sizeof line, "%s %10ld %5d %3d %3d %2d\n", kZoomCommands[window], static_cast<long>(z.centre),
                  static_cast<int>(z.verticalLevel), static_cast<int>(z.horizontalStep),
                  static_cast<int>(z.verticalStep), static_cast<int>(trace));
    WriteFixedMacroLine(line, SameZoomLine, kZoomCommands[window]);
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
    if (!splice || trace > 3)
        return 1;
    SpliceMarker_st s;
    std::memcpy(&s, splice, sizeof s);
    if (CopyRecordLocked(m_markerMutex, &m_marker[SlotOf(trace)]->splice, &s, [this] { SendEvent(EV_MARKER_DATA); }))
        return 1;
    char line[96];
    std::snprintf(line, sizeof line, "%s %5d %5d %5d %5d %2d\n", "SetSpliceMarker", static_cast<int>(s.beforeStart),
                  static_cast<int>(s.beforeEnd), static_cast<int>(s.afterStart), static_cast<int>(s.afterEnd),
                  static_cast<int>(trace));
    WriteFixedMacroLine(line, SameSpliceLine, nullptr);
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
    char line[96];
    std::snprintf(line, sizeof line, "%s %5d %5d %5d %2d\n", "SetReflexMarker", static_cast<int>(r.start),
                  static_cast<int>(r.end), static_cast<int>(r.peak), static_cast<int>(trace));
    WriteFixedMacroLine(line, SameReflexLine, nullptr);
    return 0;
}

int16_t CMarkerData::SetPosMarker(uint16_t position, uint16_t marker)
{
    if (marker > 2)
        return 1;
    {
        RecordLock lock(m_markerMutex);
        if (!lock.Held())
            return 1;
        m_marker[SlotOf(-1)]->markers[marker] = position;
        SendEvent(EV_MARKER_DATA);
    }
    WritePosMarkerLine(position, marker);
    return 0;
}

// A knob run over markers A, B, A (or A, B, C, A) leaves one line per marker:
// the look-back goes over up to three "SetPosMarker" lines for one of the
// same marker and rewrites it in place.
void CMarkerData::WritePosMarkerLine(uint16_t position, uint16_t marker) const
{
    MacroFile file = GetMacroFilePtr();
    if (!file)
        return;
    char line[64];
    std::snprintf(line, sizeof line, "%s %6d %2d\n", "SetPosMarker", static_cast<int>(position),
                  static_cast<int>(marker));
    const int64_t length = os::MacroStream::DiskLength(line);
    const int same = marker;
    const int last = PosMarkerAt(file, length, length);
    if (last >= 0 && last != same) {
        int64_t target = 0;
        const int before = PosMarkerAt(file, 2 * length, length);
        if (before == same) {
            target = 2 * length;
        } else if (before >= 0 && PosMarkerAt(file, 3 * length, length) == same) {
            target = 3 * length;
        }
        if (target != 0) {
            file->SeekFromEnd(target);
            file->Write(line);
            file->SeekToEnd();
            return;
        }
    }
    WriteFixedMacroLine(line, SamePosMarkerLine, &same);
    file->SeekToEnd();
}

int16_t CMarkerData::SetPosSpliceMarker(uint16_t position, uint16_t n)
{
    if (n > 3)
        return 1;
    RecordLock lock(m_markerMutex);
    if (!lock.Held())
        return 1;
    SpliceMarker_st& s = m_marker[SlotOf(-1)]->splice;
    uint16_t values[4] = {s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd};
    values[n] = position;
    s.beforeStart = values[0];
    s.beforeEnd = values[1];
    s.afterStart = values[2];
    s.afterEnd = values[3];
    SendEvent(EV_MARKER_DATA);
    return 0;
}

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
    m_marker[SlotOf(-1)]->markersShown = on ? 1 : 0;
    SendEvent(EV_ACTIVE_MARKER);
    return 0;
}

int CMarkerData::SetActiveMarker(mrkr_state state)
{
    {
        RecordLock lock(m_markerMutex);
        if (!lock.Held())
            return 1;
        m_marker[SlotOf(-1)]->activeMarker = state;
        SendEvent(EV_ACTIVE_MARKER);
    }
    WriteMacroLine("%s %d\n", "SetActiveMarker", static_cast<int>(state));
    return 0;
}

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
