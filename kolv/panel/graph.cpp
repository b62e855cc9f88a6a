#include "kolv/panel/graph.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kolvgraph {

std::vector<double> Ticks(double lo, double hi, int count)
{
    if (lo > hi)
        std::swap(lo, hi);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0.0) || count < 1)
        return {};
    const double raw = (hi - lo) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    const double step = (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0) * magnitude;
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    std::vector<double> ticks;
    // Whole multiples of the step, so that 0 is 0 and values do not drift.
    for (double k = first; k <= last && ticks.size() < 1000; k += 1.0)
        ticks.push_back(k == 0.0 ? 0.0 : k * step);
    return ticks;
}

void ColumnEnvelope(const double* x, const double* y, int n, const Scale& sx, const Scale& sy,
                    std::vector<QPointF>& out)
{
    // Lines leave and enter the area at one pixel beyond its sides, which
    // the painter's clip then hides; rows are held within reach of the area
    // so that the painter never sees an absurd coordinate.
    const double edge[2] = {sx.origin - 1.0, static_cast<double>(sx.origin) + sx.size + 1.0};
    const double rowLo = sy.origin - 1e5, rowHi = static_cast<double>(sy.origin) + sy.size + 1e5;
    const auto row = [&](double r) { return std::clamp(r, rowLo, rowHi); };

    bool open = false;
    double column = 0.0, first = 0.0, last = 0.0, least = 0.0, most = 0.0;
    const auto flush = [&] {
        if (!open)
            return;
        const double cx = column + 0.5;
        out.emplace_back(cx, row(first));
        if (least != first)
            out.emplace_back(cx, row(least));
        if (most != least)
            out.emplace_back(cx, row(most));
        if (last != most)
            out.emplace_back(cx, row(last));
        open = false;
    };
    const auto start = [&](double c, double r) {
        open = true;
        column = c;
        first = last = least = most = r;
    };

    bool havePrev = false;
    double ppx = 0.0, ppy = 0.0;
    int prevSide = 0;
    const auto crossing = [&](double px, double py, int side) {
        const double ex = edge[side < 0 ? 0 : 1];
        const double t = (ex - ppx) / (px - ppx);
        out.emplace_back(ex, row(ppy + t * (py - ppy)));
    };

    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        const double px = sx.ToPixel(x[i]);
        const double py = sy.ToPixel(y[i]);
        if (!std::isfinite(px) || !std::isfinite(py))
            continue;
        const int side = px < sx.origin ? -1 : px >= static_cast<double>(sx.origin) + sx.size ? 1 : 0;
        if (side == 0) {
            const double c = std::floor(px);
            if (!havePrev) {
                start(c, py);
            } else if (prevSide != 0) {
                crossing(px, py, prevSide);
                start(c, py);
            } else if (c != column || !open) {
                flush();
                start(c, py);
            } else {
                last = py;
                least = std::min(least, py);
                most = std::max(most, py);
            }
        } else if (havePrev) {
            if (prevSide == 0) {
                flush();
                crossing(px, py, side);
            } else if (prevSide != side) {
                crossing(px, py, prevSide);
                crossing(px, py, side);
            }
        }
        havePrev = true;
        ppx = px;
        ppy = py;
        prevSide = side;
    }
    flush();
}

}  // namespace kolvgraph

using kolvgraph::Scale;

namespace {

// Room for the tick labels and the axis titles.
constexpr int kLeft = 64, kTop = 14, kRight = 18, kBottom = 44;
const QColor kPlotBackground(255, 255, 255);
const QColor kGrid(218, 218, 218);
const QColor kCursorColour[2] = {QColor(0, 0, 0), QColor(110, 110, 110)};

int Decimals(double step)
{
    if (!(step > 0.0))
        return 0;
    return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
}

}  // namespace

KolvGraph::KolvGraph(QWidget* parent) : QWidget(parent)
{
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
    const int handle = plot.handle;
    plots_.push_back(std::move(plot));
    update();
    return handle;
}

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

QRect KolvGraph::PlotAreaFor(QSize size)
{
    return QRect(kLeft, kTop, std::max(1, size.width() - kLeft - kRight), std::max(1, size.height() - kTop - kBottom));
}

Scale KolvGraph::XScale(const QRect& area) const { return Scale{xLo_, xHi_, area.left(), area.width()}; }
Scale KolvGraph::YScale(const QRect& area) const { return Scale{yLo_, yHi_, area.top(), area.height()}; }

QPointF KolvGraph::Cursor(int cursor) const
{
    return cursor == 2 ? cursors_[1] : cursors_[0];
}

void KolvGraph::SetCursor(int cursor, QPointF value)
{
    cursors_[cursor == 2 ? 1 : 0] = value;
    update();
}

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

    painter.setClipRect(area);
    std::vector<QPointF> line;
    std::vector<uint8_t> seen;
    std::vector<QPoint> dots;
    for (const Plot& p : plots_) {
        if (p.kind == Kind::Trace) {
            if (p.style != kolvgraph::kScatter) {
                line.clear();
                kolvgraph::ColumnEnvelope(p.x.data(), p.y.data(), static_cast<int>(p.x.size()), sx, sy, line);
                painter.setPen(QPen(p.colour, 0));
                if (line.size() >= 2)
                    painter.drawPolyline(line.data(), static_cast<int>(line.size()));
            }
            if (p.style == kolvgraph::kScatter || p.style == kolvgraph::kConnectedPoints) {
                // One dot per pixel, however many points fall on it.
                seen.assign(static_cast<std::size_t>(area.width()) * area.height(), 0);
                dots.clear();
                for (std::size_t i = 0; i < p.x.size(); ++i) {
                    const double px = std::floor(sx.ToPixel(p.x[i])) - area.left();
                    const double py = std::floor(sy.ToPixel(p.y[i])) - area.top();
                    if (!(px >= 0 && px < area.width() && py >= 0 && py < area.height()))
                        continue;
                    const std::size_t k = static_cast<std::size_t>(py) * area.width() + static_cast<std::size_t>(px);
                    if (!seen[k]) {
                        seen[k] = 1;
                        dots.emplace_back(static_cast<int>(px) + area.left(), static_cast<int>(py) + area.top());
                    }
                }
                painter.setPen(QPen(p.colour, 2, Qt::SolidLine, Qt::SquareCap));
                if (!dots.empty())
                    painter.drawPoints(dots.data(), static_cast<int>(dots.size()));
            }
        } else {
            const auto clampPixel = [](double v) { return std::clamp(v, -1e6, 1e6); };
            const QPointF a(clampPixel(sx.ToPixel(p.x[0])), clampPixel(sy.ToPixel(p.y[0])));
            const QPointF b(clampPixel(sx.ToPixel(p.x[1])), clampPixel(sy.ToPixel(p.y[1])));
            painter.setPen(QPen(p.colour, p.kind == Kind::Line ? 2 : 1));
            if (p.kind == Kind::Line) {
                painter.drawLine(a, b);
            } else {
                painter.setBrush(p.fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(p.fill));
                painter.drawRect(QRectF(a, b).normalized());
                painter.setBrush(Qt::NoBrush);
            }
        }
    }

    for (int c = 0; c < 2; ++c) {
        const double px = sx.ToPixel(cursors_[c].x()), py = sy.ToPixel(cursors_[c].y());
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
    painter.setClipping(false);
    painter.setPen(QPen(palette().windowText().color(), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

void KolvGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter, size());
}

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
            if (d < best) {
                best = d;
                found = QPointF(p.x[i], p.y[i]);
            }
        }
    }
    return found;
}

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
        dragging_ = d2 < d1 ? 2 : 1;
        MoveCursorTo(dragging_, at);
    } else if (e->button() == Qt::RightButton) {
        dragMoved_ = nullptr;
        dragReleased_ = nullptr;
        if (onEvent)
            onEvent(5, at.y(), at.x());
    }
}

void KolvGraph::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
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
        auto released = std::move(dragReleased_);
        dragReleased_ = nullptr;
        dragMoved_ = nullptr;
        released(e->position().toPoint());
    }
}

void KolvGraph::TrackRightDrag(std::function<void(QPoint)> moved, std::function<void(QPoint)> released)
{
    dragMoved_ = std::move(moved);
    dragReleased_ = std::move(released);
}
