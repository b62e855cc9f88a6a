// How each trace is scaled, read out, drawn and analysed, with its main zoom
// window; and the display panel's contrast and brightness.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CDisplayData : public CDataObject {
public:
    explicit CDisplayData(uint16_t n = 0);

    // Setters return 0, or 1 on a lock time-out or a bad argument. A trace
    // argument is 0..3 or negative for the current trace; above 3 is refused.
    int16_t SetDisplaySettings(const Display_st* display, int16_t trace);
    int16_t GetDisplaySettings(Display_st* display, int16_t trace);
    int16_t Copy(uint16_t from);

    int16_t SetxScaleMode(xscale_mode mode);
    // All four traces: the read-out is one for the instrument.
    int16_t SetABReadOut(AB_readoutmode mode);
    int16_t SetDisplayMode(display_mode mode);
    int16_t SetAnalysisMode(analysis_mode mode);
    int16_t SetDottedLines(int on, int16_t trace);
    int16_t SetAutoOffset(int on);
    int16_t SetAuxiliaryWindows(int on);
    // The event-bar and all-events flags are kept in trace 0 for all traces.
    int16_t SetEventBar(int on);
    int16_t SetAllEventsFlag(int on);
    // 2 for a kind outside 1..7.
    int16_t SetFileType(file_type type, int16_t trace);
    int16_t SetNumMasks(uint16_t count);
    int16_t SetTraceColor(uint16_t colour, int16_t trace);
    int16_t SetZoomingInfo(const Zooming_st* zoom, int16_t trace);
    int16_t GetZoomingInfo(Zooming_st* zoom);

    xscale_mode GetxScaleMode() const;
    AB_readoutmode GetABReadOut() const;
    display_mode GetDisplayMode() const;
    analysis_mode GetAnalysisMode() const;
    int GetAutoOffset() const;
    int GetAuxiliaryWindows() const;
    uint16_t GetNumMasks() const;
    int GetDottedLines(int16_t trace) const;
    uint16_t GetTraceColor(int16_t trace) const;
    int GetEventBar() const;
    int GetAllEventsFlag() const;
    // A stored 0 reads as 1.
    file_type GetFileType(int16_t trace) const;

    EventHandle getZoomEventHandle() const { return m_zoomEvent; }
    EventHandle getZoomModeEventHandle() const { return m_zoomModeEvent; }
    EventHandle getTraceStyleEventHandle() const { return m_traceStyleEvent; }
    EventHandle getAnalysisEventHandle() const { return m_analysisEvent; }
    EventHandle getDisplayModeEventHandle() const { return m_displayModeEvent; }
    EventHandle getLossAttModeEventHandle() const { return m_lossAttModeEvent; }
    EventHandle getAutoOffsEventHandle() const { return m_autoOffsetEvent; }

    // Display panel levels 1..64, stepped through the display library with
    // 70 ms after each step; one level is kept for both, per process.
    uint16_t SetContrast(int16_t level);
    uint16_t SetBrightness(int16_t level);
    uint16_t GetContrast() const;
    uint16_t GetBrightness() const;
    // Start-up sequence of the panel; 0.
    int16_t Init();

protected:
    Display_st* Current() const { return m_display[SlotOf(-1)]; }
    // Sends the six events a whole-record change may concern.
    void SendRecordEvents() const;

    Display_st* m_display[kNumTraceSlots];
    MutexHandle m_displayMutex;

private:
    EventHandle m_lossAttModeEvent;
    EventHandle m_zoomEvent;
    EventHandle m_zoomModeEvent;
    EventHandle m_traceStyleEvent;
    EventHandle m_autoOffsetEvent;
    EventHandle m_analysisEvent;
    EventHandle m_displayModeEvent;
};
