#pragma once
// The trace as a printed plot: level in dB against distance, in the
// instrument's length unit, with its grid and markers.
#include "platform/print/print_report.h"

#include <QRectF>

#include <cstdint>

class QPainter;

namespace print {

// The part of a trace a plot shows.
struct PlotWindow {
    int32_t start = 0;    // mm, left edge
    int32_t end = 1;      // mm, right edge (> start)
    int32_t bottom = 0;   // 0.001 dB
    int32_t top = 1;      // 0.001 dB (> bottom)
};

// Every sample, the levels widened to whole ticks.
PlotWindow WholeTraceWindow(const TraceReport& trace);
// The window of the trace's own zoom record (the one the trace view last
// stored); its whole-trace step gives WholeTraceWindow.
PlotWindow ZoomWindow(const TraceReport& trace);

// The distance between ticks: 1, 2 or 5 times a power of ten, the smallest
// that cuts span into at most `divisions` steps. 1 for a span of 0 or less.
double TickStep(double span, int divisions);

// Millimetres per displayed length unit, and its name.
double MillimetresPerUnit(length_units unit);
const char* UnitName(length_units unit);

// Window -> page: larger levels higher, as on the instrument's screen.
struct PlotMapping {
    QRectF area;          // the plot's inner rectangle on the page
    PlotWindow window;
    double X(double mm) const;
    double Y(double level) const;
};

// Draws the plot into frame: its axes' labels take the frame's left and
// bottom margin, the trace the rest. The painter's font sets the labels'
// size. Returns where the trace was drawn.
PlotMapping DrawTracePlot(QPainter& painter, const QRectF& frame, const TraceReport& trace, const PlotWindow& window,
                          bool grid, bool markers);

// Sample indexes of the markers A, B and C that a printout shows (kNoValue
// for one that is not set, lies past the trace, or when the trace's markers
// are hidden).
struct ShownMarkers {
    uint16_t index[3] = {kNoValue, kNoValue, kNoValue};
    bool Any() const { return index[0] != kNoValue || index[1] != kNoValue || index[2] != kNoValue; }
};
ShownMarkers MarkersOf(const TraceReport& trace);

}  // namespace print
