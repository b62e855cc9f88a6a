/*
 * Works out which part of a trace to show and draws it as a plot through a QPainter.
 * WholeTraceWindow or ZoomWindow gives the window in millimetres and 0.001 dB, DrawTracePlot fits
 * it into the frame left by the axis labels, and the PlotMapping it builds turns each distance and
 * level into page coordinates. TickStep serves both the window's rounding and the axes, so that a
 * whole-trace window begins and ends on a level tick. Nothing is kept between calls, and the
 * painter's state is restored at the end.
 */
#include "platform/print/print_plot.h"

#include "dravisk/model/zoomsteps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace print {
namespace {

// The zoom record's steps (mm per division in km, scaled for the other
// units) over ten divisions.
constexpr int kDivisions = 10;
constexpr const auto& kHorizontalSteps = kZoomHorizontalSteps;
constexpr const auto& kVerticalSteps = kZoomVerticalSteps;
// Kilometres per unit, in the order of length_units; the zoom steps are multiplied by it.
constexpr double kUnitFactor[3] = {1.0, 0.3048, 1.60934};

constexpr int kLevelTicks = 8;
constexpr int kDistanceTicks = 10;

// Formats a tick label from the step and not from the value, so that all labels of an axis have
// the same decimals: step 0.5 gives "1.0" and "1.5", step 20 gives "40".
QString Number(double v, double step)
{
    // As many decimals as the step needs, at most four.
    int decimals = 0;
    while (decimals < 4 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    if (std::fabs(v) < step * 1e-6)
        v = 0.0;  // no "-0"
    return QString::number(v, 'f', decimals);
}

}  // namespace

double MillimetresPerUnit(length_units unit)
{
    // A unit outside the table counts as kilometres, as it does in UnitName, so that figures and
    // unit name agree.
    return static_cast<double>(kMillimetresPerUnit[unit <= LU_MI ? unit : LU_KM]);
}

const char* UnitName(length_units unit)
{
    switch (unit) {
    case LU_KFT: return "kft";
    case LU_MI: return "mi";
    default: return "km";
    }
}

double TickStep(double span, int divisions)
{
    // Written as a negated comparison so that a NaN span is caught here too.
    if (!(span > 0.0) || divisions < 1)
        return 1.0;
    // A span of 23000 over 8 divisions gives raw 2875 and power 1000; 1000 and 2000 are too small,
    // so 5000 is returned. For raw 7000 even 5000 is too small, and the next power gives 10000.
    const double raw = span / divisions;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0}) {
            // The tolerance keeps a rounding error in raw from pushing an exact fit, such as 2000,
            // up to 5000.
            if (m * power >= raw * (1.0 - 1e-9))
                return m * power;
        }
        power *= 10.0;
    }
}

PlotWindow WholeTraceWindow(const TraceReport& trace)
{
    PlotWindow w;
    const auto n = static_cast<uint16_t>(trace.samples.size());
    if (n > 1) {
        w.start = trace.Distance(0);
        w.end = trace.Distance(static_cast<uint16_t>(n - 1));
    } else {
        // With fewer than two samples the measuring range stands in. Both ends are held to half
        // the int32_t range, so that end minus start still fits an int32_t.
        w.start = std::clamp<int32_t>(trace.params.startValue, INT32_MIN / 2, INT32_MAX / 2);
        w.end = static_cast<int32_t>(std::min<uint32_t>(trace.params.stopValue, INT32_MAX / 2));
    }
    // PlotMapping::X divides by the window's width, which must not be zero.
    if (w.end <= w.start)
        w.end = w.start + 1;

    // The limits start crossed, so that lo > hi afterwards means that no sample had a value; the
    // plot then shows 0 to 30 dB.
    int32_t lo = std::numeric_limits<int32_t>::max();
    int32_t hi = std::numeric_limits<int32_t>::min();
    for (uint16_t s : trace.samples) {
        if (s == kNoValue)
            continue;
        lo = std::min<int32_t>(lo, s);
        hi = std::max<int32_t>(hi, s);
    }
    if (lo > hi) {
        lo = 0;
        hi = 30000;
    }
    // A little room above and below, at least half a dB, then whole ticks.
    const int32_t margin = std::max((hi - lo) / 20, 500);
    lo -= margin;
    hi += margin;
    // Levels from 10000 to 30000 get a margin of 1000; the span of 22000 gives step 5000, and the
    // window becomes 5000 to 35000.
    const double step = TickStep(hi - lo, kLevelTicks);
    w.bottom = static_cast<int32_t>(std::floor(lo / step) * step);
    w.top = static_cast<int32_t>(std::ceil(hi / step) * step);
    return w;
}

PlotWindow ZoomWindow(const TraceReport& trace)
{
    const Zooming_st z = trace.display.zoom;
    // Steps 1 to 18 index the step table; 0 and anything above show the whole trace.
    if (z.horizontalStep == 0 || z.horizontalStep > 18)
        return WholeTraceWindow(trace);
    PlotWindow w;
    const int32_t span = static_cast<int32_t>(kHorizontalSteps[z.horizontalStep] * static_cast<double>(kDivisions) *
                                              kUnitFactor[trace.unit <= LU_MI ? trace.unit : LU_KM]);
    // A damaged centre must not wrap the window round.
    const int32_t centre = std::clamp<int32_t>(z.centre, INT32_MIN / 2, INT32_MAX / 2);
    w.start = centre - span / 2;
    w.end = w.start + std::max(span, 1);
    // An unusable vertical step falls back to step 2, which keeps the table index in range.
    const uint16_t vstep = (z.verticalStep == 0 || z.verticalStep > 7) ? 2 : z.verticalStep;
    const int32_t levelSpan = kVerticalSteps[vstep] * kDivisions;
    // The view's top as the trace view sets it: never below the span itself.
    int32_t top = std::min<int32_t>(z.verticalLevel + levelSpan / 2, 65535);
    // A level close to zero would put the bottom below zero, so the window is moved up to start at
    // 0. A span of 10000 around level 4000 shows 0 to 10000, not -1000 to 9000.
    if (z.verticalLevel < levelSpan / 2)
        top = levelSpan;
    w.top = top;
    w.bottom = top - levelSpan;
    return w;
}

ShownMarkers MarkersOf(const TraceReport& trace)
{
    ShownMarkers m;
    if (trace.marker.markersShown == 0)
        return m;
    for (int i = 0; i < 3; ++i) {
        const uint16_t index = trace.marker.markers[i];
        // An index past the samples stays kNoValue, so callers may use any other value to index
        // the samples without checking it again.
        if (index < trace.samples.size())
            m.index[i] = index;
    }
    return m;
}

// Linear and unclamped: a distance outside the window lands outside the area, and callers clip or
// skip it. The cast makes the subtraction run in double, where it cannot overflow.
double PlotMapping::X(double mm) const
{
    return area.left() + (mm - window.start) * area.width() / (static_cast<double>(window.end) - window.start);
}

// Page coordinates grow downwards, so the height is measured up from the area's bottom edge.
double PlotMapping::Y(double level) const
{
    return area.bottom() - (level - window.bottom) * area.height() / (static_cast<double>(window.top) - window.bottom);
}

PlotMapping DrawTracePlot(QPainter& painter, const QRectF& frame, const TraceReport& trace, const PlotWindow& window,
                          bool grid, bool markers)
{
    painter.save();
    // Measured for the painter's own device, so that the text sizes come out in the page's pixels,
    // as all coordinates here are.
    const QFontMetricsF fm(painter.font(), painter.device());
    const double pt = painter.device()->logicalDpiY() / 72.0;
    const double unitMm = MillimetresPerUnit(trace.unit);

    PlotMapping map;
    map.window = window;
    // The left margin holds a level label and the turned axis name, the bottom one the distance
    // labels and the unit. Half a line above and half a label on the right leave room for labels
    // centred on the area's corners.
    map.area = frame.adjusted(fm.horizontalAdvance(QStringLiteral("-00.0")) + 4 * pt + fm.height(), fm.height() / 2,
                              -fm.horizontalAdvance(QStringLiteral("00")) / 2, -(2 * fm.height() + 4 * pt));

    // Ticks and grid.
    const double levelStep = TickStep(window.top - window.bottom, kLevelTicks);   // 0.001 dB
    // Divided in displayed units, so that ticks fall on round kilometres, kilofeet or miles and
    // not on round millimetres.
    const double distStep = TickStep((window.end - window.start) / unitMm, kDistanceTicks);  // units
    QPen gridPen(QColor(170, 170, 170), 0.4 * pt);
    QPen tickPen(Qt::black, 0.6 * pt);
    // Starts at the first multiple of the step inside the window; the small allowance keeps the
    // top tick although the additions round.
    for (double l = std::ceil(window.bottom / levelStep) * levelStep; l <= window.top + 1e-6; l += levelStep) {
        const double y = map.Y(l);
        if (grid) {
            painter.setPen(gridPen);
            painter.drawLine(QLineF(map.area.left(), y, map.area.right(), y));
        }
        painter.setPen(tickPen);
        painter.drawLine(QLineF(map.area.left() - 2 * pt, y, map.area.left(), y));
        const QString label = Number(l / 1000.0, levelStep / 1000.0);
        painter.drawText(QRectF(frame.left(), y - fm.height() / 2, map.area.left() - frame.left() - 3 * pt, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // A window that starts at 1.3 km with step 0.5 gets its first tick at ceil(2.6) * 0.5 = 1.5
    // km.
    const double firstUnit = std::ceil(window.start / unitMm / distStep) * distStep;
    for (double d = firstUnit; d * unitMm <= window.end + 1e-6; d += distStep) {
        const double x = map.X(d * unitMm);
        if (grid) {
            painter.setPen(gridPen);
            painter.drawLine(QLineF(x, map.area.top(), x, map.area.bottom()));
        }
        painter.setPen(tickPen);
        painter.drawLine(QLineF(x, map.area.bottom(), x, map.area.bottom() + 2 * pt));
        const QString label = Number(d, distStep);
        const double w = fm.horizontalAdvance(label);
        painter.drawText(QRectF(x - w, map.area.bottom() + 3 * pt, 2 * w, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                         label);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRectF(map.area.left(), map.area.bottom() + 3 * pt + fm.height(), map.area.width(), fm.height()),
                     Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(UnitName(trace.unit)));
    // The level axis' name, turned along the axis.
    painter.save();
    // The origin moves to the axis' middle before the turn, so that the text rectangle can be
    // centred on 0 along the axis.
    painter.translate(frame.left() + fm.ascent(), map.area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-map.area.height() / 2, -fm.ascent(), map.area.height(), fm.height()),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("dB"));
    painter.restore();

    // The trace: per column of half a point the samples' first, lowest,
    // highest and last level, so that a long trace keeps its peaks.
    painter.save();
    painter.setClipRect(map.area);
    painter.setPen(QPen(Qt::black, 0.5 * pt));
    const double column = 0.5 * pt;
    // One polyline for each run of samples without a gap.
    std::vector<QPolygonF> lines(1);
    const auto n = static_cast<uint16_t>(trace.samples.size());
    // The smallest int64_t marks that no column is open; flush then adds nothing.
    int64_t currentColumn = std::numeric_limits<int64_t>::min();
    uint16_t first = 0, lowest = 0, highest = 0, last = 0;
    double columnX = 0.0;
    // Closes the open column as a vertical stroke at the x of its first sample. Levels 500, 900,
    // 300, 600 become the points 500, 900, 300, 600; if the first is also the highest, the lowest
    // comes next, so that the stroke covers both extremes either way.
    auto flush = [&] {
        if (currentColumn == std::numeric_limits<int64_t>::min())
            return;
        QPolygonF& line = lines.back();
        line << QPointF(columnX, map.Y(first));
        if (lowest != highest) {
            line << QPointF(columnX, map.Y(first == highest ? lowest : highest));
            line << QPointF(columnX, map.Y(first == highest ? highest : lowest));
        }
        line << QPointF(columnX, map.Y(last));
        currentColumn = std::numeric_limits<int64_t>::min();
    };
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t s = trace.samples[i];
        const double x = map.X(trace.Distance(i));
        if (s == kNoValue) {
            // A gap in the samples is a gap in the line.
            flush();
            // Several missing samples in a row start only one new line.
            if (!lines.back().isEmpty())
                lines.emplace_back();
            continue;
        }
        if (x < map.area.left() - column || x > map.area.right() + column) {
            // Outside the window: one sample on each side keeps the line
            // running to the frame.
            flush();
            const bool before = x < map.area.left();
            QPolygonF& line = lines.back();
            if (before) {
                // Each sample left of the window replaces the one before it, so only the nearest
                // remains as the line's start. On the right the first one ends the loop, which
                // relies on distances rising with the index.
                line.clear();
                line << QPointF(x, map.Y(s));
            } else {
                line << QPointF(x, map.Y(s));
                break;
            }
            continue;
        }
        // floor, because a cast alone would round towards zero and merge the column just left of
        // the area with the first one inside.
        const auto c = static_cast<int64_t>(std::floor((x - map.area.left()) / column));
        if (c != currentColumn) {
            flush();
            currentColumn = c;
            columnX = x;
            first = lowest = highest = s;
        }
        lowest = std::min(lowest, s);
        highest = std::max(highest, s);
        last = s;
    }
    flush();
    for (const QPolygonF& line : lines) {
        // A column adds at least two points, so a line of one point holds only a sample outside
        // the window.
        if (line.size() > 1)
            painter.drawPolyline(line);
    }
    painter.restore();

    if (markers) {
        static const char* const kNames[3] = {"A", "B", "C"};
        const ShownMarkers shown = MarkersOf(trace);
        QPen markerPen(QColor(0, 0, 160), 0.6 * pt, Qt::DashLine);
        for (int i = 0; i < 3; ++i) {
            if (shown.index[i] == kNoValue)
                continue;
            const double x = map.X(trace.Distance(shown.index[i]));
            // Markers are drawn without the trace's clipping, so those outside the window are
            // skipped here.
            if (x < map.area.left() || x > map.area.right())
                continue;
            painter.setPen(markerPen);
            painter.drawLine(QLineF(x, map.area.top(), x, map.area.bottom()));
            painter.setPen(QColor(0, 0, 160));
            painter.drawText(QRectF(x + 1.5 * pt, map.area.top() + pt, fm.height() * 2, fm.height()),
                             Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kNames[i]));
        }
    }

    // The frame comes last, so that it lies over the ends of the trace and the grid.
    painter.setPen(QPen(Qt::black, 0.8 * pt));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map.area);
    painter.restore();
    return map;
}

}  // namespace print
