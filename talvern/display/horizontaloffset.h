// The horizontal offset: the distance origin of the current trace moved to a
// marker. Distances, the event table and the loss at C then count from that
// point, and a blue line marks it on the trace window and the overview.
//
// One object, owned by the main frame. The offset itself lives in the
// trace's header in the data model; the object keeps the value last set or
// read, the events-before-offset setting (DEVICE.INI) and the cumulative
// loss at the offset.
#pragma once

#include "talvern/display/dib4dc.h"
#include "talvern/display/viewwindow.h"

#include <cstdint>

class COverviewDia;
class CTraceLabels;
class CTraceViewDia;
class QPainter;

class CHorizontalOffset {
public:
    static constexpr int32_t kActiveMarker = -1;
    static constexpr int32_t kNoPosition = INT32_MIN;
    // The menu items that carry the offset's check marks.
    static constexpr uint32_t kCmdSetOffset = 33112;
    static constexpr uint32_t kCmdClearOffset = 33113;
    static constexpr uint32_t kCmdEventsBeforeOffset = 33109;
    // The trace-data wait handle, reset after the offset is written.
    static constexpr int32_t kWaitTraceData = 1;
    static constexpr uint32_t kLineColour = 3;   // blue
    // Pen patterns of the instrument's screen driver (pixels on, off).
    static constexpr int32_t kDashOn = 18, kDashOff = 6, kDotOn = 3, kDotOff = 3;

    // Draws itself through the labels' and the overview's offset-line hooks
    // until destroyed; the three outlive it.
    CHorizontalOffset(CTraceViewDia& view, CTraceLabels& labels, COverviewDia& overview);
    ~CHorizontalOffset();
    CHorizontalOffset(const CHorizontalOffset&) = delete;
    CHorizontalOffset& operator=(const CHorizontalOffset&) = delete;

    // mm, or kActiveMarker for the position of the active marker (A for
    // A-B); error 46 without a trace.
    void SetOffset(int32_t position);
    void ClearOffset();
    // The current trace's own offset, read again.
    void Reload();
    // After a change of the current trace: the trace's own offset, or the
    // kept one for an empty trace.
    void Reapply();
    // The merged table, the check marks and the views after a change.
    void Refresh(bool on);

    uint8_t GetEventsBeforeOffset() const { return m_eventsBeforeOffset; }
    void SetEventsBeforeOffset(uint8_t on);
    uint8_t ToggleEventsBeforeOffset();

    // 0.001 dB; recompute 0 returns the kept value.
    int32_t GetCumLossAtOffset(int32_t recompute);
    bool IsOffsetInRange() const;
    bool IsOffsetVisible(const ViewWindow_st& view) const;
    // False, with the offset cleared, when it lies off the current trace.
    bool Validate();

    // The trace window's paint (the plot's height) and the overview's
    // (`columns` wide, `height` high client area).
    void DrawOnTrace(CDib4DC& dc, const ViewWindow_st& view);
    void DrawOnOverview(QPainter& p, int32_t columns, int32_t height);

    int32_t GetOffset() const { return m_offset; }

private:
    bool TraceIsEmpty() const;

    uint8_t m_eventsBeforeOffset = 0;
    int32_t m_offset = 0;              // mm, 0 none
    int32_t m_cumLossAtOffset = 0;     // 0.001 dB
    CTraceViewDia& m_view;
    CTraceLabels& m_labels;
    COverviewDia& m_overview;
};
