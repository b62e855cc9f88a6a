/*
 * Keeps copies of the plots and two cursors in axis values, and paints them scaled to the size at
 * hand. Changes to plots, ranges or cursors only store data and ask for a repaint; the painting
 * then maps values to pixels. A trace goes through an envelope that cuts its points to a few per
 * pixel column, while a bitmap of rows collects its dots as rectangles, so the cost of drawing
 * follows the area's width more than the point count. Left clicks and drags move the nearer cursor
 * to the closest trace point, and right drags go to handlers set for one drag.
 */
#include "kolv/panel/graph.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kolvgraph {

// Places ticks on round values 1, 2 or 5 times a power of ten apart. From 1528 to 1563 with a
// count of 8 the raw step is 4.375, which becomes 5 and gives 1530 to 1560. The count is a target:
// rounding the step down can give up to about 1.75 times as many.
std::vector<double> Ticks(double lo, double hi, int count)
{
    if (lo > hi)
        std::swap(lo, hi);
    // The inequality is false for an empty range, which would otherwise reach log10 as 0. The
    // caller then gets no ticks and draws no grid.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0.0) || count < 1)
        return {};
    const double raw = (hi - lo) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    const double step = (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0) * magnitude;
    // The small slack keeps a tick that falls on the end of the range: 0.3 / 0.1 comes out just
    // under 3 in binary and would floor to 2.
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    std::vector<double> ticks;
    // Whole multiples of the step, so that 0 is 0 and values do not drift.
    for (double k = first; k <= last && ticks.size() < 1000; k += 1.0)
        ticks.push_back(k == 0.0 ? 0.0 : k * step);
    return ticks;
}

ColumnDots::ColumnDots(const QRect& area, std::vector<QRect>& out)
    : left_(area.left()),
      top_(area.top()),
      width_(std::max(area.width(), 1)),
      height_(std::max(area.height(), 1)),
      rows_((static_cast<std::size_t>(height_) + 63) / 64, 0),
      out_(out)
{
    // A new object starts the list afresh, so whoever builds one loses the rectangles of the trace
    // before.
    out_.clear();
}

void ColumnDots::Column(double c)
{
    column_ = static_cast<int>(c) - left_;
}

// Turns the row bits of one finished column into rectangles and clears them for the next. Only the
// 64-row words between least and most are visited, so these two must enclose each row marked; a
// mark outside them would show up in a later column.
void ColumnDots::EndColumn(double least, double most)
{
    // The rows marked lie between those of the least and the greatest point.
    // (A positive row's cut is its floor; rows beyond the area count as its
    // first or last.)
    const double lo = least - top_, hi = most - top_;
    // The limits are applied before the cast, because a double beyond the range of int has no
    // defined conversion. Row 130.7 becomes 130 and falls in word 2.
    const int first = (lo <= 0 ? 0 : lo >= height_ - 1 ? height_ - 1 : static_cast<int>(lo)) / 64;
    const int last = (hi <= 0 ? 0 : hi >= height_ - 1 ? height_ - 1 : static_cast<int>(hi)) / 64;
    // A column outside the area still has its words cleared below; it just gives no rectangles.
    const bool inside = column_ >= 0 && column_ < width_;
    int from = -1, to = -1;   // the run of rows not given yet
    const auto give = [&] {
        if (from < 0 || !inside)
            return;
        // What points of a 2-pixel square-capped pen cover; the same rows in
        // the column before widen its rectangle.
        const QRect dots(column_ + left_ - 1, from + top_ - 1, 2, to - from + 2);
        // QRect's right() is its last covered pixel. Dots in column 10 cover 9 and 10, those in
        // column 11 cover 10 and 11, so the shared pixel shows that the columns adjoin and the
        // first is widened to 9 to 11. Only the latest rectangle is compared, so a column with
        // several runs mostly adds new ones.
        if (!out_.empty() && out_.back().top() == dots.top() && out_.back().height() == dots.height() &&
            out_.back().right() == dots.left())
            out_.back().setRight(dots.right());
        else
            out_.push_back(dots);
    };
    for (int w = first; w <= last; ++w) {
        uint64_t bits = rows_[w];
        rows_[w] = 0;
        while (bits != 0) {
            // Counting trailing zeros is undefined for 0, which the loop condition rules out. For
            // bits 0111000 start is 3, rest is 111 and length is 3, so rows 3 to 5 form a run.
            const int start = __builtin_ctzll(bits);
            const uint64_t rest = bits >> start;
            // A full word has no zero bit to find, so its length is set directly.
            const int length = ~rest == 0 ? 64 - start : __builtin_ctzll(~rest);
            const int row = w * 64 + start;
            // A run may go on from one word into the next: rows 60 to 63 and 64 to 70 become one
            // rectangle.
            if (from >= 0 && row == to + 1) {
                to = row + length - 1;
            } else {
                give();
                from = row;
                to = row + length - 1;
            }
            // A run reaching the top bit ends the word. Testing for it first also avoids a shift
            // by 64, which is undefined.
            bits = start + length >= 64 ? 0 : bits & ~(((uint64_t{1} << length) - 1) << start);
        }
    }
    // The loop gives a run when the next one begins, so the last is still waiting here.
    give();
}

// The right limit is exclusive: an area starting at 64 and 700 wide takes pixels from 64 up to but
// not including 764, and its edges lie at 63 and 765.
Envelope::Envelope(const Scale& sx, const Scale& sy, std::vector<QPointF>& out, ColumnDots* dots)
    : out_(out),
      dots_(dots),
      left_(sx.origin),
      right_(static_cast<double>(sx.origin) + sx.size),
      // Lines leave and enter the area at one pixel beyond its sides, which
      // the painter's clip then hides; rows are held within reach of the
      // area so that the painter never sees an absurd coordinate.
      edge_{sx.origin - 1.0, static_cast<double>(sx.origin) + sx.size + 1.0},
      rowLo_(sy.origin - 1e5),
      rowHi_(static_cast<double>(sy.origin) + sy.size + 1e5)
{
}

// Writes the open column as at most four points at its centre: first, least, most, last. First and
// last keep the joins to the neighbouring columns right, and least to most paints the full height.
// Rows 40, 10, 90, 50 give four points, a steady rise from 10 to 30 gives two, a flat column one.
void Envelope::Flush()
{
    if (!open_)
        return;
    if (dots_)
        dots_->EndColumn(least_, most_);
    const double cx = column_ + 0.5;
    out_.emplace_back(cx, Row(first_));
    if (least_ != first_)
        out_.emplace_back(cx, Row(least_));
    if (most_ != least_)
        out_.emplace_back(cx, Row(most_));
    if (last_ != most_)
        out_.emplace_back(cx, Row(last_));
    open_ = false;
}

// Opens a column at its first point. The column before must have been flushed, since its dots are
// still in the shared bitmap and its extremes are overwritten here.
void Envelope::Start(double c, double r)
{
    if (dots_) {
        dots_->Column(c);
        dots_->RowsOfColumn().Mark(r);
    }
    open_ = true;
    column_ = c;
    first_ = last_ = least_ = most_ = r;
}

// Adds the point where the segment from the previous point meets an edge. From (60, 100) to (70,
// 200) with the edge at 63, t is 0.3 and the row 130. The two points lie on different sides of the
// area's limit, so the divisor is not 0. It reads the previous point, so Add updates that
// afterwards.
void Envelope::Crossing(double px, double py, int side)
{
    const double ex = edge_[side < 0 ? 0 : 1];
    const double t = (ex - ppx_) / (px - ppx_);
    out_.emplace_back(ex, Row(ppy_ + t * (py - ppy_)));
}

// Sorts a point by where it and the one before lie, left of the area, inside or right of it, and
// adds what the line needs. Both coordinates must be finite; AddRuns sees to that.
void Envelope::Add(double px, double py)
{
    if (open_ && px >= column_ && px < column_ + 1.0) {
        // One more point in the open column (which lies inside the area, so
        // the point before was inside too).
        last_ = py;
        least_ = std::min(least_, py);
        most_ = std::max(most_, py);
        ppx_ = px;
        ppy_ = py;
        if (dots_)
            dots_->RowsOfColumn().Mark(py);
        return;
    }
    const int side = px < left_ ? -1 : px >= right_ ? 1 : 0;
    if (side == 0) {
        const double c = std::floor(px);
        if (!havePrev_) {
            Start(c, py);
        } else if (prevSide_ != 0) {
            // Coming in from outside there is no column to flush, as leaving the area closed it.
            Crossing(px, py, prevSide_);
            Start(c, py);
        } else {
            Flush();
            Start(c, py);
        }
    } else if (havePrev_) {
        // The column is flushed before the crossing is added, to keep the line's points in order.
        if (prevSide_ == 0) {
            Flush();
            Crossing(px, py, side);
        } else if (prevSide_ != side) {
            // Both points are outside on opposite sides, so the segment crosses the whole area: it
            // enters on the old side and leaves on the new. Two points on the same side add
            // nothing.
            Crossing(px, py, prevSide_);
            Crossing(px, py, side);
        }
    }
    // Points outside are remembered too, as the next crossing is interpolated from them.
    havePrev_ = true;
    ppx_ = px;
    ppy_ = py;
    prevSide_ = side;
}

// Most points of a long trace fall in the column of the point before: those
// runs are taken with the column's state in registers.
template <bool kDots>
void Envelope::AddRuns(const double* x, const double* y, std::size_t n, const PixelMap& mx, const PixelMap& my)
{
    // The template flag settles this at compile time; without dots the pointer may be null and is
    // not followed.
    const ColumnDots::Rows rows = kDots ? dots_->RowsOfColumn() : ColumnDots::Rows{};
    // The word of row marks the points fall in, held here until they leave
    // it: marking in memory would wait for each mark before the next.
    constexpr unsigned kNone = ~0u;
    // Marks held here must reach the bitmap before anything else uses it, since Flush reads it
    // through EndColumn. Hence they are written out at the end of each run, before Add is called.
    unsigned word = kNone;
    uint64_t marks = 0;
    std::size_t i = 0;
    while (i < n) {
        if (open_) {
            const double from = column_, to = column_ + 1.0;
            double least = least_, most = most_, last = last_, px = ppx_;
            for (; i < n; ++i) {
                const double cx = mx(x[i]);
                // Written as a negation so that NaN ends the run as well.
                if (!(cx >= from && cx < to))
                    break;
                const double cy = my(y[i]);
                if (!std::isfinite(cy))
                    break;
                least = std::min(least, cy);
                most = std::max(most, cy);
                last = cy;
                px = cx;
                if constexpr (kDots) {
                    // A point above or below the area leaves no dot, yet it has already counted
                    // towards least and most, so the line still reaches for it.
                    const double fy = cy - rows.top;
                    if (fy >= 0 && fy < rows.height) {
                        const auto iy = static_cast<unsigned>(fy);
                        const uint64_t mark = uint64_t{1} << (iy % 64);
                        if (iy / 64 == word) {
                            marks |= mark;
                        } else {
                            if (word != kNone)
                                rows.bits[word] |= marks;
                            word = iy / 64;
                            marks = mark;
                        }
                    }
                }
            }
            if constexpr (kDots) {
                if (word != kNone)
                    rows.bits[word] |= marks;
                word = kNone;
            }
            least_ = least;
            most_ = most;
            last_ = last;
            ppx_ = px;
            // In an open column the previous point's row equals the last row, so no separate copy
            // is kept. That holds even if the run took no point.
            ppy_ = last;
            if (i == n)
                break;
        }
        // A point that starts a column, leaves the area or has no place.
        const double px = mx(x[i]), py = my(y[i]);
        // A point that has no finite position is skipped without touching the state, so the line
        // joins the points on either side of it.
        if (std::isfinite(px) && std::isfinite(py))
            Add(px, py);
        ++i;
    }
}

// Chooses the variant once per call, which keeps the test for dots out of the point loop. The last
// column stays open afterwards, and Finish has to be called to write it.
void Envelope::AddPoints(const double* x, const double* y, std::size_t n, const PixelMap& mx, const PixelMap& my)
{
    if (dots_)
        AddRuns<true>(x, y, n, mx, my);
    else
        AddRuns<false>(x, y, n, mx, my);
}

void Envelope::Finish()
{
    Flush();
}

// Adds to out without clearing it, so earlier points remain in front. A negative count is taken as
// none, since the cast would turn it into a huge one.
void ColumnEnvelope(const double* x, const double* y, int n, const Scale& sx, const Scale& sy,
                    std::vector<QPointF>& out)
{
    Envelope envelope(sx, sy, out);
    envelope.AddPoints(x, y, n > 0 ? static_cast<std::size_t>(n) : 0, PixelMap(sx), PixelMap(sy));
    envelope.Finish();
}

}  // namespace kolvgraph

using kolvgraph::Scale;

namespace {

// Room for the tick labels and the axis titles.
constexpr int kLeft = 64, kTop = 14, kRight = 18, kBottom = 44;
const QColor kPlotBackground(255, 255, 255);
const QColor kGrid(218, 218, 218);
const QColor kCursorColour[2] = {QColor(0, 0, 0), QColor(110, 110, 110)};

// Gives the decimals needed to tell neighbouring ticks apart: a step of 5 needs 0, 0.2 needs 1 and
// 0.05 needs 2. The slack keeps a step a hair under 0.1, as a difference of two ticks can be, from
// asking for a second decimal.
int Decimals(double step)
{
    if (!(step > 0.0))
        return 0;
    return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
}

}  // namespace

KolvGraph::KolvGraph(QWidget* parent) : QWidget(parent)
{
    // Cursor positions are axis values, metres across and dB up, so they hold their place when the
    // range or the widget's size changes.
    cursors_[0] = QPointF(1535e-9, 0.0);
    cursors_[1] = QPointF(1555e-9, 0.0);
    setMinimumSize(320, 220);
    setMouseTracking(false);
}

int KolvGraph::Add(Plot plot)
{
    plot.handle = nextHandle_++;
    if (nextHandle_ <= 0)
        nextHandle_ = 1;
    // The handle is read out first because the plot is moved from on the next line.
    const int handle = plot.handle;
    plots_.push_back(std::move(plot));
    update();
    return handle;
}

// Copies the points, so the caller's arrays may change or go afterwards. Null or empty input still
// gives a plot with a handle, which draws nothing.
int KolvGraph::PlotXY(const double* x, const double* y, int n, int style, int pointStyle, QColor colour)
{
    Plot p;
    p.kind = Kind::Trace;
    p.colour = colour;
    p.style = style;
    p.pointStyle = pointStyle;
    if (x && y && n > 0) {
        p.x.assign(x, x + n);
        p.y.assign(y, y + n);
    }
    return Add(std::move(p));
}

int KolvGraph::PlotLine(double x1, double y1, double x2, double y2, QColor colour)
{
    Plot p;
    p.kind = Kind::Line;
    p.colour = colour;
    // Draw reads entries 0 and 1 of a line or rectangle without checking, so both must be present.
    p.x = {x1, x2};
    p.y = {y1, y2};
    return Add(std::move(p));
}

int KolvGraph::PlotRectangle(double x1, double y1, double x2, double y2, QColor colour, QColor fill)
{
    Plot p;
    p.kind = Kind::Rectangle;
    p.colour = colour;
    p.fill = fill;
    p.x = {x1, x2};
    p.y = {y1, y2};
    return Add(std::move(p));
}

bool KolvGraph::DeletePlot(int handle)
{
    // The handle -1 stands for the whole graph and succeeds even if it is empty.
    if (handle == -1) {
        plots_.clear();
        update();
        return true;
    }
    const auto it = std::find_if(plots_.begin(), plots_.end(), [&](const Plot& p) { return p.handle == handle; });
    if (it == plots_.end())
        return false;
    plots_.erase(it);
    update();
    return true;
}

// The pointer leads into the vector of plots, so adding or deleting a plot can invalidate it.
const KolvGraph::Plot* KolvGraph::FindPlot(int handle) const
{
    for (const Plot& p : plots_)
        if (p.handle == handle)
            return &p;
    return nullptr;
}

void KolvGraph::SetXRange(double lo, double hi)
{
    xLo_ = lo;
    xHi_ = hi;
    update();
}

void KolvGraph::SetYRange(double lo, double hi)
{
    yLo_ = lo;
    yHi_ = hi;
    update();
}

// At least one pixel remains each way however small the size, so the scales do not get an empty
// area. A size of 640 by 480 leaves 558 by 422.
QRect KolvGraph::PlotAreaFor(QSize size)
{
    return QRect(kLeft, kTop, std::max(1, size.width() - kLeft - kRight), std::max(1, size.height() - kTop - kBottom));
}

Scale KolvGraph::XScale(const QRect& area) const { return Scale{xLo_, xHi_, area.left(), area.width()}; }
Scale KolvGraph::YScale(const QRect& area) const { return Scale{yLo_, yHi_, area.top(), area.height()}; }

QPointF KolvGraph::Cursor(int cursor) const
{
    // A number other than 2 means the first cursor, here and in SetCursor.
    return cursor == 2 ? cursors_[1] : cursors_[0];
}

void KolvGraph::SetCursor(int cursor, QPointF value)
{
    cursors_[cursor == 2 ? 1 : 0] = value;
    update();
}

void KolvGraph::DrawTrace(QPainter& painter, const Plot& p, const QRect& area, const Scale& sx, const Scale& sy) const
{
    const bool withLine = p.style != kolvgraph::kScatter;
    const bool withDots = p.style == kolvgraph::kScatter || p.style == kolvgraph::kConnectedPoints;
    // The point and rectangle lists are members reused from trace to trace. The envelope appends,
    // so this one has to be emptied here.
    line_.clear();
    // Built even for a trace without dots, because its constructor empties the rectangle list;
    // otherwise the dots of the trace before would be drawn again below.
    kolvgraph::ColumnDots dots(area, dots_);
    {
        // One pass over the points, each mapped once for the line and the
        // dots (a trace of dots alone walks the columns all the same).
        kolvgraph::Envelope envelope(sx, sy, line_, withDots ? &dots : nullptr);
        envelope.AddPoints(p.x.data(), p.y.data(), std::min(p.x.size(), p.y.size()), kolvgraph::PixelMap(sx),
                           kolvgraph::PixelMap(sy));
        // Without this the last column would be missing from both lists.
        envelope.Finish();
    }
    if (withLine && line_.size() >= 2) {
        painter.setPen(QPen(p.colour, 0));
        painter.drawPolyline(line_.data(), static_cast<int>(line_.size()));
    }
    if (!dots_.empty()) {
        // The rectangles already have the dots' full size; an outline would enlarge them.
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.colour);
        painter.drawRects(dots_.data(), static_cast<int>(dots_.size()));
        painter.setBrush(Qt::NoBrush);
    }
}

// Paints from back to front: background, grid, labels, plots in the order they were added,
// cursors, frame. The layout follows the size passed in, not the widget's own.
void KolvGraph::Draw(QPainter& painter, QSize size) const
{
    const QRect area = PlotAreaFor(size);
    const Scale sx = XScale(area), sy = YScale(area);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(0, 0), size), palette().window());
    painter.fillRect(area, kPlotBackground);

    // Grid and tick labels: wavelengths in nm, losses in dB.
    const QFontMetrics fm = painter.fontMetrics();
    // Ticks are chosen in nanometres so that the labels are round there, and scaled back to metres
    // for placing. One tick is aimed at per 90 pixels, so a width of 558 asks for 6.
    const auto xt = kolvgraph::Ticks(xLo_ * 1e9, xHi_ * 1e9, std::max(2, area.width() / 90));
    const auto yt = kolvgraph::Ticks(yLo_, yHi_, std::max(2, area.height() / 40));
    const int xDecimals = xt.size() > 1 ? Decimals(xt[1] - xt[0]) : 0;
    const int yDecimals = yt.size() > 1 ? Decimals(yt[1] - yt[0]) : 0;
    painter.setPen(QPen(kGrid, 0));
    for (double v : xt) {
        const int px = static_cast<int>(std::lround(sx.ToPixel(v * 1e-9)));
        painter.drawLine(px, area.top(), px, area.bottom());
    }
    for (double v : yt) {
        const int py = static_cast<int>(std::lround(sy.ToPixel(v)));
        painter.drawLine(area.left(), py, area.right(), py);
    }
    painter.setPen(palette().windowText().color());
    for (double v : xt) {
        const int px = static_cast<int>(std::lround(sx.ToPixel(v * 1e-9)));
        const QString label = QString::number(v, 'f', xDecimals);
        painter.drawText(px - fm.horizontalAdvance(label) / 2, area.bottom() + 4 + fm.ascent(), label);
    }
    for (double v : yt) {
        const int py = static_cast<int>(std::lround(sy.ToPixel(v)));
        const QString label = QString::number(v, 'f', yDecimals);
        painter.drawText(area.left() - 6 - fm.horizontalAdvance(label), py + fm.ascent() / 2 - 1, label);
    }
    const QString xTitle = QStringLiteral("Wavelength (nm)");
    painter.drawText(area.center().x() - fm.horizontalAdvance(xTitle) / 2, size.height() - 6, xTitle);
    painter.save();
    painter.translate(fm.ascent() + 2, area.center().y());
    painter.rotate(-90);
    const QString yTitle = QStringLiteral("Loss (dB)");
    painter.drawText(-fm.horizontalAdvance(yTitle) / 2, 0, yTitle);
    painter.restore();

    // From here on drawing stays within the plot area, which hides the envelope's points one pixel
    // beyond its sides.
    painter.setClipRect(area);
    for (const Plot& p : plots_) {
        if (p.kind == Kind::Trace) {
            DrawTrace(painter, p, area, sx, sy);
        } else {
            // Marks can lie far outside the visible range; the limit keeps their coordinates to a
            // size the painter can handle.
            const auto clampPixel = [](double v) { return std::clamp(v, -1e6, 1e6); };
            const QPointF a(clampPixel(sx.ToPixel(p.x[0])), clampPixel(sy.ToPixel(p.y[0])));
            const QPointF b(clampPixel(sx.ToPixel(p.x[1])), clampPixel(sy.ToPixel(p.y[1])));
            painter.setPen(QPen(p.colour, p.kind == Kind::Line ? 2 : 1));
            if (p.kind == Kind::Line) {
                painter.drawLine(a, b);
            } else {
                painter.setBrush(p.fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(p.fill));
                // The corners may be given in either order, so the rectangle is normalised before
                // drawing.
                painter.drawRect(QRectF(a, b).normalized());
                painter.setBrush(Qt::NoBrush);
            }
        }
    }

    for (int c = 0; c < 2; ++c) {
        const double px = sx.ToPixel(cursors_[c].x()), py = sy.ToPixel(cursors_[c].y());
        // Rounding NaN or infinity to an integer has no defined result, so such a cursor is left
        // out.
        if (!std::isfinite(px) || !std::isfinite(py))
            continue;
        painter.setPen(QPen(kCursorColour[c], 0, Qt::DashLine));
        const int ix = static_cast<int>(std::lround(std::clamp(px, -1e6, 1e6)));
        const int iy = static_cast<int>(std::lround(std::clamp(py, -1e6, 1e6)));
        painter.drawLine(ix, area.top(), ix, area.bottom());
        painter.drawLine(area.left(), iy, area.right(), iy);
        painter.setPen(kCursorColour[c]);
        painter.drawText(ix + 3, area.top() + fm.ascent() + 1, QString::number(c + 1));
    }
    // The frame is drawn last and unclipped, so plots do not cover it.
    painter.setClipping(false);
    painter.setPen(QPen(palette().windowText().color(), 0));
    painter.setBrush(Qt::NoBrush);
    // A rectangle drawn with a thin pen reaches one pixel beyond its width and height, so it is
    // shrunk by one to fall on the area's last row and column.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

void KolvGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter, size());
}

// Finds the trace point nearest to a pixel by going through each point of each trace. Distance is
// measured in pixels because metres and dB cannot be compared. Lines and rectangles are passed
// over, and without a trace the value under the pixel itself is returned.
QPointF KolvGraph::Snap(QPoint pixel) const
{
    const QRect area = PlotArea();
    const Scale sx = XScale(area), sy = YScale(area);
    double best = INFINITY;
    QPointF found(sx.ToValue(pixel.x()), sy.ToValue(pixel.y()));
    for (const Plot& p : plots_) {
        if (p.kind != Kind::Trace)
            continue;
        for (std::size_t i = 0; i < p.x.size(); ++i) {
            const double dx = sx.ToPixel(p.x[i]) - pixel.x();
            const double dy = sy.ToPixel(p.y[i]) - pixel.y();
            const double d = dx * dx + dy * dy;
            // Squared distances order the same as true ones. NaN fails the test, and of equally
            // near points the first is kept.
            if (d < best) {
                best = d;
                found = QPointF(p.x[i], p.y[i]);
            }
        }
    }
    return found;
}

// The cursor is set before the event goes out, so a handler that reads it gets the new position.
void KolvGraph::MoveCursorTo(int cursor, QPoint pixel)
{
    SetCursor(cursor, Snap(pixel));
    if (onEvent)
        onEvent(2, 0, 0);
}

void KolvGraph::mousePressEvent(QMouseEvent* e)
{
    pressModifiers_ = e->modifiers();
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton && PlotArea().contains(at)) {
        // The cursor whose vertical line lies nearer takes the click.
        const Scale sx = XScale(PlotArea());
        const double d1 = std::fabs(sx.ToPixel(cursors_[0].x()) - at.x());
        const double d2 = std::fabs(sx.ToPixel(cursors_[1].x()) - at.x());
        // At equal distance the first cursor is taken. The choice holds until the button is
        // released, even if the drag passes the other cursor.
        dragging_ = d2 < d1 ? 2 : 1;
        MoveCursorTo(dragging_, at);
    } else if (e->button() == Qt::RightButton) {
        // Handlers of an earlier drag are dropped before the event is sent, not after, so that
        // those set during the event by TrackRightDrag survive.
        dragMoved_ = nullptr;
        dragReleased_ = nullptr;
        if (onEvent)
            onEvent(5, at.y(), at.x());
    }
}

void KolvGraph::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    // A move event names no button of its own, so the buttons held are tested instead.
    if (dragging_ && (e->buttons() & Qt::LeftButton))
        MoveCursorTo(dragging_, at);
    else if ((e->buttons() & Qt::RightButton) && dragMoved_)
        dragMoved_(at);
}

void KolvGraph::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        dragging_ = 0;
    } else if (e->button() == Qt::RightButton && dragReleased_) {
        // The handler is moved out and both members cleared before the call, so it can set up
        // another drag without having it wiped and is not destroyed while it runs.
        auto released = std::move(dragReleased_);
        dragReleased_ = nullptr;
        dragMoved_ = nullptr;
        released(e->position().toPoint());
    }
}

// The handlers serve a single drag: the release clears them, and so does the next right press.
void KolvGraph::TrackRightDrag(std::function<void(QPoint)> moved, std::function<void(QPoint)> released)
{
    dragMoved_ = std::move(moved);
    dragReleased_ = std::move(released);
}
