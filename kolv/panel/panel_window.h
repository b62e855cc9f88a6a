// The KOLV panel window: the graph, the numeric controls, the buttons and
// the menu bar, laid out in code. Each control is known by its id and
// calls its callback as the panel run-time does (uir.h).
#pragma once

#include <QMainWindow>

#include <map>

class KolvGraph;
class QAction;
class QLabel;

class KolvWindow : public QMainWindow {
public:
    explicit KolvWindow(int panel);

    QWidget* Control(int id) const;
    KolvGraph* Graph() const { return graph_; }
    QAction* MenuItem(int item) const;
    // The status line's right end: why Measure is off, or nothing.
    QLabel* MeasureNote() const { return measureNote_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Bind(int id, QWidget* w) { controls_[id] = w; }
    QWidget* MakeMeasurementBox();
    QWidget* MakeAnalysisBox();
    QWidget* MakeCursorBox();
    void MakeMenu();

    int panel_;
    KolvGraph* graph_ = nullptr;
    QLabel* measureNote_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> menu_;
};
