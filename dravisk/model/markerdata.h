// Each trace's cursor markers A, B and C, the splice-loss and reflectance
// markers of the loss read-outs, the three marker zoom windows, the active
// marker and whether markers are shown.
#pragma once

#include <cstdint>

#include "dravisk/model/displaydata.h"

class CMarkerData : public CDisplayData {
public:
    explicit CMarkerData(uint16_t n = 0);

    // Setters return 0, or 1 on a lock time-out or a bad argument. A trace
    // argument is 0..3 or negative for the current trace; above 3 is refused
    // before anything is stored.
    int16_t GetMarker(Marker_st* marker, int16_t trace);
    int16_t SetMarker(const Marker_st* marker, int16_t trace);
    int16_t GetZoomA(Zooming_st* zoom, int16_t trace);
    int16_t GetZoomB(Zooming_st* zoom, int16_t trace);
    int16_t GetZoomC(Zooming_st* zoom, int16_t trace);
    int16_t SetZoomA(const Zooming_st* zoom, int16_t trace);
    int16_t SetZoomB(const Zooming_st* zoom, int16_t trace);
    int16_t SetZoomC(const Zooming_st* zoom, int16_t trace);
    int16_t GetSpliceMarker(SpliceMarker_st* splice, int16_t trace);
    int16_t SetSpliceMarker(const SpliceMarker_st* splice, int16_t trace);
    int16_t GetReflexMarker(ReflexMarker_st* reflex, int16_t trace);
    int16_t SetReflexMarker(const ReflexMarker_st* reflex, int16_t trace);

    // Current trace. marker 0 = A, 1 = B, 2 = C.
    int16_t SetPosMarker(uint16_t position, uint16_t marker);
    // n 0..3.
    int16_t SetPosSpliceMarker(uint16_t position, uint16_t n);
    // n 0..2.
    int16_t SetPosReflexMarker(uint16_t position, uint16_t n);
    int16_t ShowMarkers(int on);
    int SetActiveMarker(mrkr_state state);

    // 0 and 3 give A, 1 B, 2 C; anything else kNoValue.
    uint16_t GetPosMarker(uint16_t marker) const;
    uint16_t GetPosSpliceMarker(uint16_t n) const;
    uint16_t GetPosReflexMarker(uint16_t n) const;
    int MarkersShown() const;
    mrkr_state GetActiveMarker() const;
    Marker_st* getMemAddress() const { return m_marker[SlotOf(-1)]; }

    EventHandle getMarkerPosHandle() const { return m_markerEvent; }
    EventHandle getActiveMarkerHandle() const { return m_activeMarkerEvent; }

private:
    int16_t GetZoom(int window, Zooming_st* zoom, int16_t trace);
    int16_t SetZoom(int window, const Zooming_st* zoom, int16_t trace);

    Marker_st* m_marker[kNumTraceSlots];
    MutexHandle m_markerMutex;
    EventHandle m_markerEvent;
    EventHandle m_activeMarkerEvent;
};
