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

// The message before + path + after, the path shortened in its middle
// where the whole is wider than room pixels: its folder first, the file's
// name kept whole where it can be. Only the path gives way, where it was
// put; a message without one is kept as it is.
QString FitPathInto(const QString& before, const QString& path, const QString& after, const QFontMetrics& fm,
                    int room);

class KolvWindow : public QMainWindow {
public:
    explicit KolvWindow(int panel);

    QWidget* Control(int id) const;
    KolvGraph* Graph() const { return graph_; }
    QAction* MenuItem(int item) const;
    // Under the Measure button: why it is off, or nothing.
    QLabel* MeasureNote() const { return measureNote_; }
    // The status line's message: before + path + after; the path gives way
    // when the line is too short for the whole.
    void ShowStatus(const QString& before, const QString& path = QString(), const QString& after = QString());
    // The words the status line draws now: the message as fitted, or
    // another's that stands over it (a menu item's tip).
    QString StatusShown() const;
    // Draws the message, with the room the bar's layout gives it.
    QLabel* StatusLabel() const { return status_; }
    // The window is never narrower than its status line needs to show this
    // message with its file's name whole, the folder before it shortened
    // to nothing: the widest the tool says of a file named as it offers.
    void HoldInStatus(const QString& before, const QString& name, const QString& after);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Bind(int id, QWidget* w) { controls_[id] = w; }
    QWidget* MakeMeasurementBox();
    QWidget* MakeAnalysisBox();
    QWidget* MakeCursorBox();
    void MakeMenu();
    // The pixels the status line's layout leaves its message.
    int StatusRoom() const;
    void ShowFitted();
    void KeepHeldWhole();

    int panel_;
    KolvGraph* graph_ = nullptr;
    QLabel* measureNote_ = nullptr;
    QLabel* status_ = nullptr;
    // The message as given, whole.
    QString statusBefore_, statusPath_, statusAfter_;
    QString held_;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> menu_;
};
