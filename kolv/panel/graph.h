// The panel's wavelength graph: a painter widget of our own with a manual
// x and y scale (the y axis grows downward: its minimum sits at the top of
// the plot area), x-y traces drawn as min/max per pixel column, straight
// marker lines, a rubber-band rectangle and two cross-hair cursors that snap
// to the nearest trace point.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace kolvgraph {

// Plot styles of an x-y trace.
constexpr int kThinLine = 0;
constexpr int kConnectedPoints = 1;
constexpr int kScatter = 2;

// One axis on the pixels of the plot area: `origin` is the first pixel,
// `size` the number of pixels; the axis minimum lies on the origin.
struct Scale {
    double lo = 0.0, hi = 1.0;
    int origin = 0, size = 1;

    double ToValue(double pixel) const { return lo + (hi - lo) * (pixel - origin) / size; }
    // Pixels per axis unit; 0 for an empty range, which maps to the origin.
    double PixelsPerUnit() const { return hi == lo ? 0.0 : size / (hi - lo); }
    double ToPixel(double value) const { return hi == lo ? origin : origin + (value - lo) * PixelsPerUnit(); }
};

// ToPixel with its division done once, for a loop over a whole trace; the
// same value ToPixel gives for every finite one.
struct PixelMap {
    explicit PixelMap(const Scale& s) : lo(s.lo), perUnit(s.PixelsPerUnit()), origin(s.origin) {}
    double operator()(double value) const { return origin + (value - lo) * perUnit; }
    double lo, perUnit, origin;
};

// Tick values at 1, 2 or 5 times a power of ten, about `count` of them
// inside [lo, hi] (either order); empty for an empty or unusable range.
std::vector<double> Ticks(double lo, double hi, int count);

// The polyline that draws points (x[i], y[i]) in order as one stroke per
// pixel column of the plot area, from the column's least to its greatest
// pixel row, joined to its neighbours as the trace runs. Points outside the
// columns are cut at the area's sides; non-finite points are skipped.
// Appends to `out` (pixel coordinates); at most about four points per column
// and side crossing, however many points the trace has.
void ColumnEnvelope(const double* x, const double* y, int n, const Scale& sx, const Scale& sy,
                    std::vector<QPointF>& out);

// The 2 x 2 dots of a trace's points, one per pixel of the plot area
// however many points fall on it in a column, collected column by column as
// the envelope walks the trace: a point only marks its row in the column's
// bit set. Dots of neighbouring rows overlap: each run of them in a column
// is one rectangle, widened by the same run in the next column.
class ColumnDots {
public:
    ColumnDots(const QRect& area, std::vector<QRect>& out);

    void Column(double c);   // a column of the area, in pixels
    // The open column's row marks (a loop over a long trace keeps the word
    // it marks in a register instead).
    struct Rows {
        uint64_t* bits;
        double top, height;
        void Mark(double py) const
        {
            const double fy = py - top;
            if (!(fy >= 0 && fy < height))
                return;
            const auto iy = static_cast<unsigned>(fy);   // not negative: the cut is the floor
            bits[iy / 64] |= uint64_t{1} << (iy % 64);
        }
    };
    Rows RowsOfColumn() { return Rows{rows_.data(), static_cast<double>(top_), static_cast<double>(height_)}; }
    // The column's rows between the least and the greatest pixel row of its
    // points, as rectangles; clears its rows.
    void EndColumn(double least, double most);

private:
    int left_, top_, width_, height_;
    int column_ = 0;
    std::vector<uint64_t> rows_;
    std::vector<QRect>& out_;
};

// The polyline of ColumnEnvelope built from points already in pixels
// (finite), one at a time, and with them the dots when `dots` is given: the
// graph maps each point once for its line and its dots.
class Envelope {
public:
    Envelope(const Scale& sx, const Scale& sy, std::vector<QPointF>& out, ColumnDots* dots = nullptr);
    void Add(double px, double py);
    // Points (x[i], y[i]) of axis values, mapped by mx and my; those that
    // map to a non-finite pixel are left out.
    void AddPoints(const double* x, const double* y, std::size_t n, const PixelMap& mx, const PixelMap& my);
    // Ends the last column; call once after the last point.
    void Finish();

private:
    template <bool kDots>
    void AddRuns(const double* x, const double* y, std::size_t n, const PixelMap& mx, const PixelMap& my);
    void Flush();
    void Start(double c, double r);
    void Crossing(double px, double py, int side);
    double Row(double r) const { return r < rowLo_ ? rowLo_ : r > rowHi_ ? rowHi_ : r; }

    std::vector<QPointF>& out_;
    ColumnDots* dots_;
    double left_, right_;       // first pixel and one past the last of the columns
    double edge_[2];            // where lines leave and enter, beside the area
    double rowLo_, rowHi_;
    bool open_ = false;
    double column_ = 0.0, first_ = 0.0, last_ = 0.0, least_ = 0.0, most_ = 0.0;
    bool havePrev_ = false;
    double ppx_ = 0.0, ppy_ = 0.0;
    int prevSide_ = 0;
};

}  // namespace kolvgraph

class KolvGraph : public QWidget {
public:
    enum class Kind { Trace, Line, Rectangle };
    struct Plot {
        int handle = 0;
        Kind kind = Kind::Trace;
        QColor colour;
        QColor fill;                 // rectangles; transparent for none
        int style = kolvgraph::kThinLine;
        int pointStyle = 0;
        std::vector<double> x, y;    // traces: the points; lines and rectangles: two corners
    };

    explicit KolvGraph(QWidget* parent = nullptr);

    int PlotXY(const double* x, const double* y, int n, int style, int pointStyle, QColor colour);
    int PlotLine(double x1, double y1, double x2, double y2, QColor colour);
    int PlotRectangle(double x1, double y1, double x2, double y2, QColor colour, QColor fill);
    // handle -1 deletes every plot. False for a handle that is not on the graph.
    bool DeletePlot(int handle);
    const std::vector<Plot>& Plots() const { return plots_; }
    const Plot* FindPlot(int handle) const;

    void SetXRange(double lo, double hi);
    void SetYRange(double lo, double hi);
    double XMin() const { return xLo_; }
    double XMax() const { return xHi_; }
    double YMin() const { return yLo_; }
    double YMax() const { return yHi_; }

    // The plot area in the widget's pixels, for a widget of `size`.
    QRect PlotArea() const { return PlotAreaFor(size()); }
    static QRect PlotAreaFor(QSize size);

    // Cursors 1 and 2, in axis values.
    QPointF Cursor(int cursor) const;
    void SetCursor(int cursor, QPointF value);

    // Draws the whole graph at `size`, for a paint, a benchmark or a print.
    void Draw(QPainter& painter, QSize size) const;

    // Events for the panel: 2 when a cursor moved, 5 on a right click
    // (data1 the pixel row, data2 the pixel column).
    std::function<void(int event, int data1, int data2)> onEvent;
    // Modifier keys held at the last mouse press.
    Qt::KeyboardModifiers PressModifiers() const { return pressModifiers_; }
    // While the right button stays down after a right click: the moves and
    // the release, in the widget's pixels.
    void TrackRightDrag(std::function<void(QPoint)> moved, std::function<void(QPoint)> released);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    kolvgraph::Scale XScale(const QRect& area) const;
    kolvgraph::Scale YScale(const QRect& area) const;
    void DrawTrace(QPainter& painter, const Plot& p, const QRect& area, const kolvgraph::Scale& sx,
                   const kolvgraph::Scale& sy) const;
    // The trace point nearest the pixel, or the pixel's own values when no
    // trace is plotted.
    QPointF Snap(QPoint pixel) const;
    void MoveCursorTo(int cursor, QPoint pixel);
    int Add(Plot plot);

    std::vector<Plot> plots_;
    int nextHandle_ = 1;
    double xLo_ = 1520e-9, xHi_ = 1570e-9;
    double yLo_ = -5.0, yHi_ = 70.0;
    QPointF cursors_[2];
    int dragging_ = 0;                        // cursor 1 or 2 while the left button holds it
    Qt::KeyboardModifiers pressModifiers_;
    std::function<void(QPoint)> dragMoved_, dragReleased_;
    // Work space of a redraw, kept so that a redraw allocates nothing.
    mutable std::vector<QPointF> line_;
    mutable std::vector<QRect> dots_;
};
