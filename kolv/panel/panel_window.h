// The KOLV panel window: the graph, the numeric controls, the buttons and
// the menu bar, laid out in code. Each control is known by its id and
// calls its callback as the panel run-time does (uir.h).
#pragma once

#include <QMainWindow>
#include <QString>

#include <map>

class KolvGraph;
class QAction;
class QFontMetrics;
class QLabel;

// The message with the path it names shortened in its middle, the file's
// name kept whole where it can be, so that it is at most room pixels wide.
// A text that fits, or that does not name the path, is kept as it is.
QString FitPathInto(const QString& text, const QString& path, const QFontMetrics& fm, int room);

class KolvWindow : public QMainWindow {
public:
    explicit KolvWindow(int panel);

    QWidget* Control(int id) const;
    KolvGraph* Graph() const { return graph_; }
    QAction* MenuItem(int item) const;
    // Under the Measure button: why it is off, or nothing.
    QLabel* MeasureNote() const { return measureNote_; }
    // The status line's message; a path it names gives way first when the
    // line is too short for the whole.
    void ShowStatus(const QString& text, const QString& path);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Bind(int id, QWidget* w) { controls_[id] = w; }
    QWidget* MakeMeasurementBox();
    QWidget* MakeAnalysisBox();
    QWidget* MakeCursorBox();
    void MakeMenu();
    // The pixels the status line leaves its message.
    int StatusRoom() const;
    void FitStatus();
    void ShowFitted();

    int panel_;
    KolvGraph* graph_ = nullptr;
    QLabel* measureNote_ = nullptr;
    // The message as given, and as the status line shows it now.
    QString statusText_, statusPath_, statusShown_;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> menu_;
};
