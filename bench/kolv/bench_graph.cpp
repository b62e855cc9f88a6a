// The panel graph's redraw: up to 16 traces of up to 32,000 points, drawn
// as min/max per pixel column. Goals: the line style under 16 ms, and the
// styles with dots at most 1.2 times the line style, side by side.
#include "kolv/panel/graph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

QApplication& App()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_kolv_graph";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Band-pass traces over 1520..1570 nm, each on its own channel, with noise.
void Fill(KolvGraph& graph, int traces, int points, int style)
{
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> x(points), y(points);
    for (int t = 0; t < traces; ++t) {
        const double centre = 1530e-9 + t * 0.8e-9;
        for (int i = 0; i < points; ++i) {
            x[i] = 1520e-9 + 50e-9 * i / points;
            const double u = 2.0 * (x[i] - centre) / 0.5e-9;
            y[i] = 0.8 + std::min(40.0, 10.0 * std::log10(1.0 + std::pow(u, 8))) + noise(random);
        }
        const QColor colour = QColor::fromHsv((t * 37) % 360, 255, 160);
        graph.PlotXY(x.data(), y.data(), points, style, 19, colour);
    }
    graph.SetXRange(1519.8e-9, 1570.2e-9);
    graph.SetYRange(-5.0, 70.0);
}

void Redraw(benchmark::State& state, bool zoomed)
{
    App();
    const int traces = static_cast<int>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    const int style = static_cast<int>(state.range(2));
    KolvGraph graph;
    graph.resize(820, 600);   // about the graph's size on the panel
    Fill(graph, traces, points, style);
    if (zoomed) {
        // A zoom box around one channel: most points fall outside the area.
        graph.SetXRange(1549.5e-9, 1550.5e-9);
        graph.SetYRange(-1.0, 45.0);
    }
    QImage image(graph.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        graph.Draw(painter, graph.size());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * traces * points);
}

void BM_GraphRedraw(benchmark::State& state) { Redraw(state, false); }
void BM_GraphRedrawZoomed(benchmark::State& state) { Redraw(state, true); }

// args: traces, points per trace, plot style (0 line, 1 line and points, 2 points);
// no trace at all is the floor: the axes, grid, labels and cursors.
BENCHMARK(BM_GraphRedraw)
    ->Args({0, 0, 0})
    ->Args({16, 32000, 0})
    ->Args({16, 32000, 1})
    ->Args({16, 32000, 2})
    ->Args({1, 32000, 0})
    ->Args({16, 1000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRedrawZoomed)->Args({16, 32000, 0})->Unit(benchmark::kMillisecond);

// The three styles side by side: each iteration redraws 16 traces of
// 32,000 points in each style, one after the other, so that a busy machine
// weighs on all three alike. Each timed redraw follows an untimed one of the
// same graph, whose points are then as near at hand as when the user zooms
// one graph again and again. The counters are the mean redraw of each style
// and the ratios the goal is about.
void BM_GraphStylesSideBySide(benchmark::State& state)
{
    App();
    KolvGraph graphs[3];
    for (int style = 0; style < 3; ++style) {
        graphs[style].resize(820, 600);
        Fill(graphs[style], 16, 32000, style);
    }
    QImage image(graphs[0].size(), QImage::Format_RGB32);
    double total[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int style = 0; style < 3; ++style) {
            for (int pass = 0; pass < 2; ++pass) {
                const auto start = std::chrono::steady_clock::now();
                QPainter painter(&image);
                graphs[style].Draw(painter, graphs[style].size());
                painter.end();
                benchmark::DoNotOptimize(image.constBits());
                if (pass == 1)
                    total[style] +=
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            }
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["line_ms"] = total[0] / n;
    state.counters["line_and_points_ms"] = total[1] / n;
    state.counters["points_ms"] = total[2] / n;
    state.counters["line_and_points_per_line"] = total[1] / total[0];
    state.counters["points_per_line"] = total[2] / total[0];
}
BENCHMARK(BM_GraphStylesSideBySide)->Unit(benchmark::kMillisecond);

// Through the widget's own paint, as the screen gets it.
void BM_GraphGrab(benchmark::State& state)
{
    App();
    KolvGraph graph;
    graph.resize(820, 600);
    Fill(graph, 16, 32000, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(graph.grab());
}
BENCHMARK(BM_GraphGrab)->Unit(benchmark::kMillisecond);

}  // namespace
