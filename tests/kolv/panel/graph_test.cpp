// The graph's arithmetic, without a window: axis mapping, ticks and the
// min/max-per-column envelope of a long trace.
#include "kolv/panel/graph.h"

#include "panel_fixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using kolvgraph::Scale;

namespace {

TEST(GraphScale, MinimumOnTheOriginSoLossGrowsDownward)
{
    const Scale y{-5.0, 70.0, 14, 600};
    EXPECT_DOUBLE_EQ(y.ToPixel(-5.0), 14.0);        // top of the plot area
    EXPECT_DOUBLE_EQ(y.ToPixel(70.0), 614.0);
    EXPECT_DOUBLE_EQ(y.ToValue(14 + 300), 32.5);
    EXPECT_DOUBLE_EQ(y.ToValue(y.ToPixel(12.25)), 12.25);
    const Scale empty{3.0, 3.0, 10, 100};
    EXPECT_DOUBLE_EQ(empty.ToPixel(7.0), 10.0);      // no division by a zero span
}

TEST(GraphTicks, StepsOfOneTwoOrFive)
{
    struct Case {
        double lo, hi;
        int count;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {-5, 70, 8, {0, 10, 20, 30, 40, 50, 60, 70}},
        {70, -5, 8, {0, 10, 20, 30, 40, 50, 60, 70}},        // either order
        {1544.8, 1555.2, 5, {1546, 1548, 1550, 1552, 1554}},
        {0, 1, 2, {0, 0.5, 1}},
        {-1, 1, 4, {-1, -0.5, 0, 0.5, 1}},
        {5, 5, 4, {}},
        {0, std::numeric_limits<double>::infinity(), 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const auto t = kolvgraph::Ticks(c.lo, c.hi, c.count);
        ASSERT_EQ(t.size(), c.ticks.size());
        for (std::size_t i = 0; i < t.size(); ++i)
            EXPECT_NEAR(t[i], c.ticks[i], 1e-9);
    }
}

// Pixel column -> (least row, greatest row) covered by the polyline's
// vertical strokes.
std::map<int, std::pair<double, double>> Strokes(const std::vector<QPointF>& line)
{
    std::map<int, std::pair<double, double>> s;
    for (const QPointF& p : line) {
        const int c = static_cast<int>(std::floor(p.x()));
        auto it = s.find(c);
        if (it == s.end())
            s[c] = {p.y(), p.y()};
        else
            it->second = {std::min(it->second.first, p.y()), std::max(it->second.second, p.y())};
    }
    return s;
}

TEST(GraphEnvelope, LongTraceKeepsEachColumnsExtremesInFewPoints)
{
    const int n = 32000;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i;
        y[i] = std::sin(i * 0.01) * 10 + ((i % 7) == 0 ? 3.0 : 0.0);   // spikes between neighbours
    }
    const Scale sx{0, n, 0, 1000}, sy{-20, 20, 0, 400};
    std::vector<QPointF> line;
    kolvgraph::ColumnEnvelope(x.data(), y.data(), n, sx, sy, line);
    EXPECT_LE(line.size(), 4u * 1000u);
    EXPECT_GE(line.size(), 1000u);

    std::map<int, std::pair<double, double>> truth;
    for (int i = 0; i < n; ++i) {
        const int c = static_cast<int>(std::floor(sx.ToPixel(x[i])));
        const double r = sy.ToPixel(y[i]);
        auto it = truth.find(c);
        if (it == truth.end())
            truth[c] = {r, r};
        else
            it->second = {std::min(it->second.first, r), std::max(it->second.second, r)};
    }
    const auto drawn = Strokes(line);
    ASSERT_EQ(drawn.size(), truth.size());
    for (const auto& [c, range] : truth) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(drawn.count(c));
        EXPECT_DOUBLE_EQ(drawn.at(c).first, range.first);
        EXPECT_DOUBLE_EQ(drawn.at(c).second, range.second);
    }
    // In trace order, column by column.
    for (std::size_t i = 1; i < line.size(); ++i)
        EXPECT_GE(line[i].x(), line[i - 1].x());
}

TEST(GraphEnvelope, LinesLeavingTheAreaAreCutAtItsSides)
{
    // Area columns 10..109. A line from far left to far right through the
    // middle row, and a point of each side beyond it.
    const Scale sx{0.0, 100.0, 10, 100}, sy{0.0, 100.0, 0, 100};
    {
        const double x[] = {-1e6, 1e6}, y[] = {0, 100};
        std::vector<QPointF> line;
        kolvgraph::ColumnEnvelope(x, y, 2, sx, sy, line);
        ASSERT_EQ(line.size(), 2u);
        EXPECT_DOUBLE_EQ(line[0].x(), 9.0);
        EXPECT_DOUBLE_EQ(line[1].x(), 111.0);
        // The true line's rows at the sides.
        EXPECT_NEAR(line[0].y(), 100.0 * (1e6 - 1) / 2e6, 1e-6);
        EXPECT_NEAR(line[1].y(), 100.0 * (1e6 + 101) / 2e6, 1e-6);
    }
    {
        // In, out to the left for a while, back in: the cut points lie on
        // the true segments.
        const double x[] = {10, -50, -60, 20}, y[] = {10, 70, 80, 20};
        std::vector<QPointF> line;
        kolvgraph::ColumnEnvelope(x, y, 4, sx, sy, line);
        ASSERT_EQ(line.size(), 4u);
        EXPECT_DOUBLE_EQ(line[1].x(), 9.0);
        EXPECT_NEAR(line[1].y(), 10 + (70 - 10) * (11.0 / 60.0), 1e-9);
        EXPECT_DOUBLE_EQ(line[2].x(), 9.0);
        EXPECT_NEAR(line[2].y(), 80 + (20 - 80) * (59.0 / 80.0), 1e-9);
    }
    {
        // Wholly outside on one side: nothing to draw.
        const double x[] = {-5, -4, -3}, y[] = {1, 2, 3};
        std::vector<QPointF> line;
        kolvgraph::ColumnEnvelope(x, y, 3, sx, sy, line);
        EXPECT_TRUE(line.empty());
    }
}

TEST(GraphEnvelope, NonFiniteAndAbsurdValuesAreHarmless)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const double x[] = {0, nan, 10, 20, inf, 30}, y[] = {0, 5, nan, 1e300, 5, 10};
    const Scale sx{0, 40, 0, 400}, sy{-5, 70, 0, 600};
    std::vector<QPointF> line;
    kolvgraph::ColumnEnvelope(x, y, 6, sx, sy, line);
    ASSERT_EQ(line.size(), 3u);      // points 0, 3 and 5
    for (const QPointF& p : line) {
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
        EXPECT_LE(std::fabs(p.y()), 1e6);
    }
}

// A graph whose plot area is 100 x 100 pixels at (64, 14), one axis unit
// a pixel, drawn into an image; the cursors lie outside the area.
QImage Drawn(const std::function<void(KolvGraph&)>& plot)
{
    paneltest::App();
    KolvGraph graph;
    const QSize size(182, 158);
    graph.SetXRange(0, 100);
    graph.SetYRange(0, 100);
    graph.SetCursor(1, QPointF(-1000, -1000));
    graph.SetCursor(2, QPointF(-1000, -1000));
    plot(graph);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    graph.Draw(painter, size);
    painter.end();
    return image;
}

TEST(GraphStyles, LinesDotsOrBothEachDrawTheirOwnPixels)
{
    const QColor red(255, 0, 0), blue(0, 0, 255);
    // Three points on one row, far apart; many more on the first pixel.
    std::vector<double> x = {10.5, 50.5, 90.5}, y = {20.5, 20.5, 20.5};
    for (int i = 0; i < 50; ++i) {
        x.push_back(10.5 + i * 0.01);
        y.push_back(20.5 + i * 0.01);
    }
    std::sort(x.begin(), x.end());
    // Pixels (column, row) of the image: a point at 10.5 lies in pixel 74 of
    // the area's columns, its dot covers 73..74 and rows 33..34.
    const QPoint dotOnly(73, 33);        // above the line's row, in the dot
    const QPoint between(94, 34);        // on the line, between the points
    const QPoint farDot(153, 33);        // the dot of the point at 90.5
    struct Case {
        int style;
        bool dots, line;
    };
    const Case cases[] = {
        {kolvgraph::kThinLine, false, true},
        {kolvgraph::kConnectedPoints, true, true},
        {kolvgraph::kScatter, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const QImage image = Drawn([&](KolvGraph& g) { g.PlotXY(x.data(), y.data(), int(x.size()), c.style, 19, red); });
        EXPECT_EQ(image.pixelColor(dotOnly) == red, c.dots);
        EXPECT_EQ(image.pixelColor(farDot) == red, c.dots);
        EXPECT_EQ(image.pixelColor(between) == red, c.line);
        // Nothing of the trace's colour beyond the squares and the line.
        int stray = 0;
        for (int row = 14; row < 114; ++row)
            for (int col = 64; col < 164; ++col)
                stray += image.pixelColor(col, row) == red && (row < 33 || row > 35);
        EXPECT_EQ(stray, 0);
    }
}

TEST(GraphStyles, EveryTraceGetsItsDotsWhereAnEarlierOneHadThem)
{
    // The second trace's points fall on the first one's pixels: it is drawn
    // on top, dot for dot.
    const double x[] = {10.5, 40.5, 70.5}, y[] = {20.5, 60.5, 30.5};
    const QImage image = Drawn([&](KolvGraph& g) {
        g.PlotXY(x, y, 3, kolvgraph::kScatter, 19, QColor(255, 0, 0));
        g.PlotXY(x, y, 3, kolvgraph::kScatter, 19, QColor(0, 0, 255));
    });
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int col = 64 + static_cast<int>(x[i]), row = 14 + static_cast<int>(y[i]);
        for (const QPoint at : {QPoint(col - 1, row - 1), QPoint(col, row), QPoint(col - 1, row), QPoint(col, row - 1)})
            EXPECT_EQ(image.pixelColor(at), QColor(0, 0, 255));
        EXPECT_NE(image.pixelColor(col + 1, row), QColor(0, 0, 255));
    }
}

// Line and points draws exactly what the line and the dots draw one over
// the other, on a long noisy trace with steep flanks, whole or cut by the
// view; the line may leave out what the dots cover, never more.
TEST(GraphStyles, LineAndPointsIsTheLineAndTheDotsTogether)
{
    paneltest::App();
    std::vector<double> x(32000), y(32000);
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 1520e-9 + 50e-9 * static_cast<double>(i) / static_cast<double>(x.size());
        const double u = (x[i] - 1545e-9) / 0.25e-9;
        noise = noise * 1103515245u + 12345u;
        y[i] = 0.8 + std::min(40.0, 10.0 * std::log10(1.0 + std::pow(u, 8))) + ((noise >> 16) % 100) * 0.001;
    }
    struct View {
        const char* what;
        double x0, x1, y0, y1;
    };
    const View views[] = {
        {"whole trace", 1519.8e-9, 1570.2e-9, -5.0, 70.0},
        {"zoomed on the pass band", 1544.0e-9, 1546.0e-9, 0.0, 20.0},
        {"the floor cut off", 1519.8e-9, 1570.2e-9, -1.0, 12.0},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        const auto draw = [&](const std::vector<int>& styles) {
            KolvGraph graph;
            graph.SetXRange(v.x0, v.x1);
            graph.SetYRange(v.y0, v.y1);
            for (int style : styles)
                graph.PlotXY(x.data(), y.data(), static_cast<int>(x.size()), style, 19, QColor(0, 0, 255));
            QImage image(QSize(820, 600), QImage::Format_RGB32);
            QPainter painter(&image);
            graph.Draw(painter, image.size());
            painter.end();
            return image;
        };
        const QImage both = draw({kolvgraph::kConnectedPoints});
        const QImage apart = draw({kolvgraph::kThinLine, kolvgraph::kScatter});
        int differ = 0;
        for (int row = 0; row < both.height(); ++row)
            for (int col = 0; col < both.width(); ++col)
                differ += both.pixel(col, row) != apart.pixel(col, row);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
