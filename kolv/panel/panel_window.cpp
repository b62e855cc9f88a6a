/*
 * Builds the main window out of Qt widgets and wraps it in a C-style interface where windows and
 * controls are named by integers. User actions leave through signal connections, which call the
 * panel's callbacks with the window's handle. Callbacks reach back through free functions that
 * look the handle up in one static map, then the control id in that window, and give an error
 * value such as -1 when either is unknown. The status line is kept as three parts and fitted again
 * whenever its label changes size. As with any Qt widgets, a QApplication must exist before a
 * panel is loaded, and the calls belong on its thread.
 */
#include "kolv/panel/panel_window.h"

#include "kolv/panel/graph.h"
#include "kolv/panel/panel.h"
#include "kolv/panel/uir.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

using ControlCallback = int (*)(int, int, int, void*, int, int);
using MenuCallback = void (*)(int, int, void*, int);

// The panel's size on the screen: inside a 1024 x 768 screen with room for
// a window manager's frame.
constexpr int kWidth = 1000, kHeight = 700;

// The range and decimals go in before the value, because setValue clamps and rounds to those in
// force: 1545 set on a new spin box, whose default top is 99.99, would become 99.99.
QDoubleSpinBox* Numeric(double lo, double hi, int decimals, double step, double value)
{
    auto* s = new QDoubleSpinBox;
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setSingleStep(step);
    s->setValue(value);
    // Without keyboard tracking, valueChanged waits until an edit is finished, so typing 1550
    // gives one change and not one for each digit.
    s->setKeyboardTracking(false);
    s->setAlignment(Qt::AlignRight);
    return s;
}

// The whole-number counterpart of Numeric, with the same order: the range must stand before
// setValue, which clamps to it.
QSpinBox* Integer(int lo, int hi, int value)
{
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(value);
    s->setKeyboardTracking(false);
    s->setAlignment(Qt::AlignRight);
    return s;
}

// A cursor read-out: a number the panel sets and the user reads, drawn on
// the panel's own background in a sunken frame, so that it does not pass
// for a field that takes typing. It keeps the value as set; the text shows
// it with its decimals.
class Readout : public QLabel {
public:
    explicit Readout(int decimals) : decimals_(decimals)
    {
        // The frame and the margin must be set before the minimum width is worked out below, since
        // that sum reads both back.
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setMargin(2);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::NoFocus);
        // Wide enough for the widest value, so the columns stay put.
        setMinimumWidth(fontMetrics().horizontalAdvance(QString::number(-99999.0, 'f', decimals)) +
                        2 * (margin() + frameWidth()) + 6);
        SetValue(0.0);
    }
    // Keeps the exact number for Value() and rounds only the text. With 3 decimals half is 0.0005,
    // so -0.0004 shows as 0.000 while Value() still gives -0.0004.
    void SetValue(double v)
    {
        value_ = v;
        // What rounds to zero reads as 0, not as -0.000.
        const double half = 0.5 * std::pow(10.0, -decimals_);
        setText(QString::number(std::abs(v) < half ? 0.0 : v, 'f', decimals_));
    }
    double Value() const { return value_; }

private:
    int decimals_;
    double value_ = 0.0;
};

// Owns the windows by handle. The map is a function-local static, so it outlives main: a window
// still in it at exit would be destroyed after a QApplication that is local to main. Discard
// panels before that.
std::map<int, std::unique_ptr<KolvWindow>>& Panels()
{
    static std::map<int, std::unique_ptr<KolvWindow>> panels;
    return panels;
}

// Null for an unknown panel as well as for an unknown control, so callers need one test for both.
QWidget* ControlOf(int panel, int control)
{
    KolvWindow* w = PanelWindow(panel);
    return w ? w->Control(control) : nullptr;
}

// Null also when the control exists but is not a graph, which is how the plot functions refuse a
// wrong id.
KolvGraph* GraphOf(int panel, int control)
{
    return dynamic_cast<KolvGraph*>(ControlOf(panel, control));
}

// Colours are packed as 0xRRGGBB, so 0xFF8000 gives red 255, green 128, blue 0. The transparent
// flag is tested first and makes the colour bits irrelevant.
QColor ColourOf(uint32_t c)
{
    if (c & VAL_TRANSPARENT)
        return QColor(0, 0, 0, 0);
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// These two record which override cursors this code has pushed. Qt keeps a single stack for the
// whole application and a restore removes its top entry, whoever pushed it, so wait and cross-hair
// changes have to nest.
int g_waitDepth = 0;
bool g_mouseShape = false;

}  // namespace

// The widgets are made without parents and get one when their layout is installed on a widget, so
// the window deletes them with itself. The window is not yet in the map while this runs: a
// callback fired from here would find no panel under its handle.
KolvWindow::KolvWindow(int panel) : panel_(panel)
{
    setWindowTitle(QStringLiteral("KOLV - insertion loss against wavelength"));
    auto* central = new QWidget;
    auto* top = new QHBoxLayout(central);

    auto* left = new QVBoxLayout;
    graph_ = new KolvGraph;
    Bind(PANEL_GRAPH, graph_);
    graph_->onEvent = [panel](int event, int data1, int data2) {
        cb_Graph(panel, PANEL_GRAPH, event, nullptr, data1, data2);
    };
    left->addWidget(graph_, 1);
    // The graph's own buttons stand beside its read-outs, below it: the
    // column of settings on the right then needs no row of its own for
    // them, and the window fits a small screen's height.
    auto* below = new QHBoxLayout;
    below->addWidget(MakeCursorBox(), 1);
    auto* graphButtons = new QVBoxLayout;
    const struct {
        int id;
        const char* label;
        ControlCallback cb;
    } buttons[] = {
        {PANEL_ZOOMOUT, "Zoom out", cb_Zoomout},
        {PANEL_CLEAR, "Clear", cb_Clear},
        {PANEL_QUIT, "Quit", cb_quit},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.label));
        Bind(b.id, button);
        // The id and callback are copied because the lambda outlives both the loop variable and
        // the local array it refers to.
        const int id = b.id;
        const ControlCallback cb = b.cb;
        connect(button, &QPushButton::clicked, this, [panel, id, cb] { cb(panel, id, EVENT_COMMIT, nullptr, 0, 0); });
        graphButtons->addWidget(button);
    }
    graphButtons->addStretch(1);
    below->addLayout(graphButtons);
    left->addLayout(below);
    top->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(MakeMeasurementBox());
    right->addWidget(MakeAnalysisBox());
    right->addStretch(1);
    auto* rightBox = new QWidget;
    rightBox->setLayout(right);
    // As wide as its boxes ask, whatever the font: a fixed width cut the
    // analysis box's buttons.
    rightBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    top->addWidget(rightBox);

    setCentralWidget(central);
    MakeMenu();
    // The message is a widget of the bar's own layout, so its room is the
    // place the layout gives it beside the size grip, whatever the style;
    // it takes what is left and asks for nothing, so a long message never
    // widens the window. A path is text, never markup.
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    status_->setMargin(0);
    status_->setIndent(0);
    status_->setContentsMargins(4, 0, 0, 0);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(status_, 1);
    // The room follows the label's own width, once the bar has laid it out.
    status_->installEventFilter(this);
    resize(kWidth, kHeight);
}

// Tries the whole line first, then shortens the folder and keeps the file name, then shortens the
// path as a whole, and last puts a lone ellipsis for the path. The texts before and after are
// never cut, so the last result can still be wider than the room.
QString FitPathInto(const QString& before, const QString& path, const QString& after, const QFontMetrics& fm,
                    int room)
{
    const QString whole = before + path + after;
    if (path.isEmpty() || fm.horizontalAdvance(whole) <= room)
        return whole;
    const auto fits = [&](const QString& shortPath) {
        return fm.horizontalAdvance(before + shortPath + after) <= room;
    };
    // With a room of 300 pixels and 100 for the surrounding text, the path may take 200. If
    // "/run.dat" needs 60 of them, the folder search below starts at 140 and goes down. The floor
    // of 0 makes both loops stop at once when the surrounding text alone is too wide.
    int pathRoom = std::max(0, room - fm.horizontalAdvance(before + after));
    // The pieces' widths may miss a pixel of kerning at the joins: a piece
    // that does not fit whole is tried a pixel narrower.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at position 0 (a file in the root) or none at all (-1) leaves no folder to shorten,
    // so such paths go straight to the second loop.
    if (slash > 0) {
        // The name keeps its leading slash, so folder and name join without adding one.
        const QString name = path.mid(slash);
        for (int folderRoom = pathRoom - fm.horizontalAdvance(name); folderRoom > 0; --folderRoom) {
            const QString folder = fm.elidedText(path.left(slash), Qt::ElideMiddle, folderRoom);
            if (folder.isEmpty())
                break;
            if (fits(folder + name))
                return before + folder + name + after;
        }
    }
    // A name too long for the room loses its own middle.
    for (; pathRoom > 0; --pathRoom) {
        const QString shortPath = fm.elidedText(path, Qt::ElideMiddle, pathRoom);
        if (shortPath.isEmpty())
            break;
        if (fits(shortPath))
            return before + shortPath + after;
    }
    return before + QChar(0x2026) + after;
}

// Meaningful only once the status bar has laid the label out; before that the width says nothing
// about the window on the screen.
int KolvWindow::StatusRoom() const
{
    // Where the label draws: its contents rectangle (it has no margin or
    // indent of its own).
    return status_->contentsRect().width();
}

// The parts are stored unshortened, so that later fits start from the full path.
void KolvWindow::ShowStatus(const QString& before, const QString& path, const QString& after)
{
    statusBefore_ = before;
    statusPath_ = path;
    statusAfter_ = after;
    // A tip left standing over the line would hide the news.
    statusBar()->clearMessage();
    ShowFitted();
}

QString KolvWindow::StatusShown() const
{
    // The bar draws a tip of its own in place of the label while it has one.
    const QString tip = statusBar()->currentMessage();
    return tip.isEmpty() ? status_->text() : tip;
}

// Works from the stored parts and not from the label's text, so a path shortened in a narrow
// window grows back when the window is widened.
void KolvWindow::ShowFitted()
{
    status_->setText(FitPathInto(statusBefore_, statusPath_, statusAfter_, status_->fontMetrics(), StatusRoom()));
}

// Reserves width for a message without showing it. A later call replaces the held line, and the
// window's minimum width can then shrink again as well as grow.
void KolvWindow::HoldInStatus(const QString& before, const QString& name, const QString& after)
{
    // As FitPathInto leaves a path shortened to the last: an ellipsis for
    // its folder, then the name.
    held_ = before + QChar(0x2026) + QLatin1Char('/') + name + after;
    KeepHeldWhole();
}

// Raises the window's minimum width so that the held line fits. With a window of 1000 and a label
// of 960, 40 pixels lie beside the label; a held line of 600 then needs 641, unless the layout's
// own minimum is larger. Before the label is visible the held line is only remembered.
void KolvWindow::KeepHeldWhole()
{
    if (held_.isEmpty() || !status_->isVisible())
        return;
    // What the bar keeps beside the message (its margins, the size grip)
    // is known from its layout only once the label is placed; the panels'
    // own minimum is what the window's layout asks now.
    const int besides = width() - StatusRoom();
    const int needed = std::max(status_->fontMetrics().horizontalAdvance(held_) + 1 + besides,
                                layout()->minimumSize().width());
    // Setting the width can resize the label and so lead back here through the event filter. The
    // share beside the label does not change with the window's width, so the second pass gets the
    // same number and stops.
    if (needed != minimumWidth())
        setMinimumWidth(needed);
}

// Watches the status label for changes of size or font. The minimum width is settled first, so
// that the text is fitted after any widening, and the event is passed on so the label still
// handles it.
bool KolvWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == status_ && (e->type() == QEvent::Resize || e->type() == QEvent::FontChange)) {
        KeepHeldWhole();
        ShowFitted();
    }
    return QMainWindow::eventFilter(watched, e);
}

QWidget* KolvWindow::MakeMeasurementBox()
{
    auto* box = new QGroupBox(QStringLiteral("Measurement"));
    auto* form = new QFormLayout;
    // Binding comes with the row, because the connections further down fetch these widgets back
    // through Control().
    const auto add = [&](const char* label, int id, QWidget* w) {
        Bind(id, w);
        form->addRow(QString::fromUtf8(label), w);
    };
    add("Start (nm)", PANEL_START, Numeric(0.0, 2000.0, 4, 1.0, 1545.0));
    add("Stop (nm)", PANEL_STOP, Numeric(0.0, 2000.0, 4, 1.0, 1555.0));
    add("Step (nm)", PANEL_STEP, Numeric(0.0, 100.0, 4, 0.001, 0.01));
    auto* mode = new QComboBox;
    // The item order is the control's value: GetCtrlVal returns the index, so Stepped must stay 0
    // and Swept 1. The same holds for the plot styles, whose indexes are read in the same way.
    mode->addItems({QStringLiteral("Stepped"), QStringLiteral("Swept")});
    mode->setCurrentIndex(1);
    add("Mode", PANEL_MODE, mode);
    // The value counts passes beyond the first, so 0 to 2 here means 1 to 3 passes, and the preset
    // 2 asks for 3.
    add("Extra range passes", PANEL_PASSES, Integer(0, 2, 2));
    add("First channel", PANEL_FIRST, Integer(1, TOZ_MAX_CHANNELS, 1));
    add("Channels", PANEL_CHANNELS, Integer(1, TOZ_MAX_CHANNELS, 1));
    auto* style = new QComboBox;
    style->addItems({QStringLiteral("Line"), QStringLiteral("Points"), QStringLiteral("Line and points")});
    add("Plot style", PANEL_PLOT_STYLE, style);

    auto* buttons = new QHBoxLayout;
    const struct {
        int id;
        const char* label;
        ControlCallback cb;
    } list[] = {
        {PANEL_CAL_LAMBDA, "Calibrate \xCE\xBB", cb_Calibrate_ld},
        {PANEL_CAL_PM, "Calibrate PM", cb_Calibrate_pwm},
        {PANEL_MEASURE, "Measure", cb_Measure},
    };
    const int panel = panel_;
    for (const auto& b : list) {
        auto* button = new QPushButton(QString::fromUtf8(b.label));
        Bind(b.id, button);
        const int id = b.id;
        const ControlCallback cb = b.cb;
        connect(button, &QPushButton::clicked, this, [panel, id, cb] { cb(panel, id, EVENT_COMMIT, nullptr, 0, 0); });
        buttons->addWidget(button);
    }
    // What a measurement would take: a change tells the panel, which offers
    // Measure only when the calibration serves it.
    const auto changed = [panel](int id) {
        return [panel, id] { cb_Settings(panel, id, EVENT_VAL_CHANGED, nullptr, 0, 0); };
    };
    // The casts are unchecked and must match how the rows were made: Numeric for these three,
    // Integer for the two channel controls. The presets were set before connecting, so building
    // the box calls no cb_Settings. Extra passes and plot style are not connected, so changing
    // them does not reach it.
    for (int id : {PANEL_START, PANEL_STOP, PANEL_STEP})
        connect(static_cast<QDoubleSpinBox*>(Control(id)), &QDoubleSpinBox::valueChanged, this, changed(id));
    for (int id : {PANEL_FIRST, PANEL_CHANNELS})
        connect(static_cast<QSpinBox*>(Control(id)), &QSpinBox::valueChanged, this, changed(id));
    connect(mode, &QComboBox::currentIndexChanged, this, changed(PANEL_MODE));
    // Why Measure is off stands under the button, not on the status line:
    // the messages there name files by their paths and need the whole line.
    // Two lines are kept for it, so the boxes below stay put as it comes
    // and goes.
    measureNote_ = new QLabel;
    measureNote_->setWordWrap(true);
    measureNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    measureNote_->setMinimumHeight(2 * measureNote_->fontMetrics().lineSpacing());
    auto* v = new QVBoxLayout(box);
    v->addLayout(form);
    v->addLayout(buttons);
    v->addWidget(measureNote_);
    return box;
}

// Each row holds a label, a field and possibly a button that works on that field. The row counter
// goes on from one add to the next and finally places the button grid below the last row, across
// all three columns.
QWidget* KolvWindow::MakeAnalysisBox()
{
    auto* box = new QGroupBox(QStringLiteral("Analysis"));
    auto* grid = new QGridLayout(box);
    const int panel = panel_;
    const auto button = [&](int id, const char* label, ControlCallback cb) {
        auto* b = new QPushButton(QString::fromUtf8(label));
        Bind(id, b);
        connect(b, &QPushButton::clicked, this, [panel, id, cb] { cb(panel, id, EVENT_COMMIT, nullptr, 0, 0); });
        return b;
    };
    int row = 0;
    const auto add = [&](const char* label, int id, QWidget* w, QWidget* extra = nullptr) {
        Bind(id, w);
        grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
        grid->addWidget(w, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
    };
    // Traces count from 0, unlike the first channel in the measurement box, which counts from 1.
    add("Trace", PANEL_TRACE, Integer(0, TOZ_MAX_CHANNELS - 1, 0));
    add("Wavelength (nm)", PANEL_WAVELENGTH, Numeric(0.0, 2000.0, 3, 0.1, 1550.0),
        button(PANEL_CONV_ITU, "ITU", cb_ConvITU));
    add("Width (nm)", PANEL_WIDTH, Numeric(0.0, 1000.0, 3, 0.1, 0.8),
        button(PANEL_TO_GHZ, "\xE2\x86\x92 GHz", cbConvertToGhz));
    add("Width (GHz)", PANEL_GHZ_WIDTH, Numeric(0.0, 100000.0, 2, 10.0, 100.0),
        button(PANEL_TO_NM, "\xE2\x86\x92 nm", cbConvertToNm));
    add("N (dB)", PANEL_NDB, Numeric(-100.0, 100.0, 2, 0.5, 3.0));
    add("Spacing (GHz)", PANEL_SPACING, Numeric(0.0, 100000.0, 1, 50.0, 100.0));

    auto* buttons = new QGridLayout;
    buttons->addWidget(button(PANEL_MINMAX, "Min / Max", cbCalcMinMax), 0, 0);
    buttons->addWidget(button(PANEL_LOSS, "Loss", cbCalculate), 0, 1);
    buttons->addWidget(button(PANEL_PASSBAND, "Passband", cbCalculatePB), 0, 2);
    buttons->addWidget(button(PANEL_NOTCH, "Notchband", notch), 1, 0);
    buttons->addWidget(button(PANEL_CROSSTALK, "Crosstalk", cbCrosstalk), 1, 1);
    grid->addLayout(buttons, row, 0, 1, 3);
    return box;
}

// The read-outs are bound like input fields, so the panel writes them with SetCtrlVal and can read
// back the unrounded number with GetCtrlVal.
QWidget* KolvWindow::MakeCursorBox()
{
    auto* box = new QGroupBox(QStringLiteral("Cursors"));
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Wavelength (nm)")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Loss (dB)")), 0, 2);
    const struct {
        const char* label;
        int wl, loss;
    } rows[] = {
        {"Cursor 1", PANEL_CURSOR1_WL, PANEL_CURSOR1_LOSS},
        {"Cursor 2", PANEL_CURSOR2_WL, PANEL_CURSOR2_LOSS},
        {"Difference (2 - 1)", PANEL_DELTA_WL, PANEL_DELTA_LOSS},
    };
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(r.label)), row, 0);
        auto* wl = new Readout(4);
        auto* loss = new Readout(3);
        Bind(r.wl, wl);
        Bind(r.loss, loss);
        grid->addWidget(wl, row, 1);
        grid->addWidget(loss, row, 2);
        ++row;
    }
    // An empty fourth column takes the spare width, which keeps the read-outs next to their
    // labels.
    grid->setColumnStretch(3, 1);
    return box;
}

// Menu callbacks take their arguments in another order than control callbacks: menu bar, item,
// data, and the panel last.
void KolvWindow::MakeMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    const struct {
        int item;
        const char* label;
        MenuCallback cb;
        bool separatorBefore;
    } items[] = {
        {MENU_LOAD, "&Load measurement...", cb_Load, false},
        {MENU_SAVE, "&Save measurement...", cb_Save, false},
        {MENU_LOAD_CAL, "Load &calibration...", cbLoadPMCal, true},
        {MENU_SAVE_CAL, "Save c&alibration...", cbSavePMCal, false},
        {MENU_PRINT, "&Print", cb_print, true},
        {MENU_QUIT, "&Quit", cb_Quit, true},
    };
    const int panel = panel_;
    for (const auto& i : items) {
        if (i.separatorBefore)
            file->addSeparator();
        QAction* a = file->addAction(QString::fromUtf8(i.label));
        const int item = i.item;
        const MenuCallback cb = i.cb;
        connect(a, &QAction::triggered, this, [panel, item, cb] { cb(MENUBAR, item, nullptr, panel); });
        menu_[i.item] = a;
    }
}

QWidget* KolvWindow::Control(int id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QAction* KolvWindow::MenuItem(int item) const
{
    const auto it = menu_.find(item);
    return it == menu_.end() ? nullptr : it->second;
}

void KolvWindow::closeEvent(QCloseEvent* e)
{
    // Closing the window is quitting.
    cb_Quit(MENUBAR, MENU_QUIT, nullptr, panel_);
    // The close goes ahead whatever cb_Quit did; nothing it returns could hold the window open.
    e->accept();
}

// ---- The panel run-time ----

int GetCtrlVal(int panel, int control, double* value)
{
    QWidget* w = ControlOf(panel, control);
    if (!w || !value)
        return -1;
    // A number still being typed counts, as when the field is left.
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        s->interpretText();
    // The value comes out as a double for every supported kind; a combo box gives its index.
    // Readout is found with dynamic_cast because it declares no Q_OBJECT, which qobject_cast
    // needs.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        *value = d->value();
    else if (auto* i = qobject_cast<QSpinBox*>(w))
        *value = i->value();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        *value = c->currentIndex();
    else if (auto* r = dynamic_cast<Readout*>(w))
        *value = r->Value();
    else
        return -1;
    return 0;
}

// Rounds to the nearest whole number, halves away from zero, so 2.5 reads as 3. On failure the
// caller's variable is left untouched.
int GetCtrlVal(int panel, int control, int* value)
{
    double v = 0.0;
    if (!value || GetCtrlVal(panel, control, &v) != 0)
        return -1;
    *value = static_cast<int>(std::lround(v));
    return 0;
}

// Spin boxes clamp to their range and round to their decimals, so a read may differ from what was
// set. A real change of the range, mode or channels emits the same signal as a user's edit and so
// runs cb_Settings.
int SetCtrlVal(int panel, int control, double value)
{
    QWidget* w = ControlOf(panel, control);
    if (!w)
        return -1;
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        d->setValue(value);
    else if (auto* i = qobject_cast<QSpinBox*>(w))
        i->setValue(static_cast<int>(std::lround(value)));
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(static_cast<int>(std::lround(value)));
    else if (auto* r = dynamic_cast<Readout*>(w))
        r->SetValue(value);
    else
        return -1;
    return 0;
}

// Dimming is the one attribute that can be set; any value but 0 disables the control.
int SetCtrlAttribute(int panel, int control, int attribute, int value)
{
    QWidget* w = ControlOf(panel, control);
    if (!w || attribute != ATTR_DIMMED)
        return -1;
    w->setEnabled(value == 0);
    return 0;
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value)
{
    QWidget* w = ControlOf(panel, control);
    if (!w || !value)
        return -1;
    // Dimming is answered for every control, while the plot-area attributes below need a graph. A
    // control inside a disabled parent also counts as dimmed.
    if (attribute == ATTR_DIMMED) {
        *value = w->isEnabled() ? 0 : 1;
        return 0;
    }
    auto* g = dynamic_cast<KolvGraph*>(w);
    if (!g)
        return -1;
    const QRect area = g->PlotArea();
    switch (attribute) {
    case ATTR_PLOT_AREA_LEFT: *value = area.left(); return 0;
    case ATTR_PLOT_AREA_TOP: *value = area.top(); return 0;
    case ATTR_PLOT_AREA_WIDTH: *value = area.width(); return 0;
    case ATTR_PLOT_AREA_HEIGHT: *value = area.height(); return 0;
    default: return -1;
    }
}

// Returns what the graph returns for the plot, or -1 without a graph. The unnamed parameters are
// accepted and ignored.
int PlotXY(int panel, int control, const double* x, const double* y, int count, int plotStyle, int pointStyle, int,
           int, uint32_t colour)
{
    KolvGraph* g = GraphOf(panel, control);
    return g ? g->PlotXY(x, y, count, plotStyle, pointStyle, ColourOf(colour)) : -1;
}

int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, uint32_t colour)
{
    KolvGraph* g = GraphOf(panel, control);
    return g ? g->PlotLine(x1, y1, x2, y2, ColourOf(colour)) : -1;
}

int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, uint32_t colour,
                  uint32_t fill)
{
    KolvGraph* g = GraphOf(panel, control);
    return g ? g->PlotRectangle(x1, y1, x2, y2, ColourOf(colour), ColourOf(fill)) : -1;
}

int DeleteGraphPlot(int panel, int control, int plot, int refresh)
{
    KolvGraph* g = GraphOf(panel, control);
    if (!g || !g->DeletePlot(plot))
        return -1;
    // repaint draws before this call returns; otherwise drawing is left to the graph and the event
    // loop.
    if (refresh == VAL_IMMEDIATE_DRAW)
        g->repaint();
    return 0;
}

// The scaling mode is ignored, since the given limits are always applied, and any axis other than
// VAL_XAXIS is taken as y.
int SetAxisScalingMode(int panel, int control, int axis, int, double min, double max)
{
    KolvGraph* g = GraphOf(panel, control);
    if (!g)
        return -1;
    if (axis == VAL_XAXIS)
        g->SetXRange(min, max);
    else
        g->SetYRange(min, max);
    return 0;
}

// The mode is always reported as manual, to match the setter. Each output may be null when the
// caller does not want it.
int GetAxisScalingMode(int panel, int control, int axis, int* mode, double* min, double* max)
{
    KolvGraph* g = GraphOf(panel, control);
    if (!g)
        return -1;
    if (mode)
        *mode = VAL_MANUAL;
    if (min)
        *min = axis == VAL_XAXIS ? g->XMin() : g->YMin();
    if (max)
        *max = axis == VAL_XAXIS ? g->XMax() : g->YMax();
    return 0;
}

// Cursors are numbered 1 and 2. Any other number gives -1 and leaves the outputs untouched.
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y)
{
    KolvGraph* g = GraphOf(panel, control);
    if (!g || (cursor != 1 && cursor != 2))
        return -1;
    const QPointF p = g->Cursor(cursor);
    if (x)
        *x = p.x();
    if (y)
        *y = p.y();
    return 0;
}

int SetGraphCursor(int panel, int control, int cursor, double x, double y)
{
    KolvGraph* g = GraphOf(panel, control);
    if (!g || (cursor != 1 && cursor != 2))
        return -1;
    g->SetCursor(cursor, QPointF(x, y));
    return 0;
}

// The text is passed as the part before the path, which fitting never shortens; use the overload
// with a path for messages that name a file.
int SetPanelStatus(int panel, const char* text)
{
    KolvWindow* w = PanelWindow(panel);
    if (!w || !text)
        return -1;
    w->ShowStatus(QString::fromUtf8(text));
    return 0;
}

int SetPanelStatus(int panel, const char* before, const char* path, const char* after)
{
    KolvWindow* w = PanelWindow(panel);
    if (!w || !before || !path || !after)
        return -1;
    w->ShowStatus(QString::fromUtf8(before), QString::fromUtf8(path), QString::fromUtf8(after));
    return 0;
}

// The text lives in one static string shared by all panels, so the pointer serves only until the
// next call; copy it to keep it. An unknown panel gives an empty text.
const char* PanelStatus(int panel)
{
    static std::string shown;
    KolvWindow* w = PanelWindow(panel);
    shown = w ? w->StatusShown().toStdString() : std::string();
    return shown.c_str();
}

int SetMeasureNote(int panel, const char* text)
{
    KolvWindow* w = PanelWindow(panel);
    if (!w || !text)
        return -1;
    w->MeasureNote()->setText(QString::fromUtf8(text));
    return 0;
}

// 0 means no modifier was held, but also that there is no such graph.
int GetGraphPressModifiers(int panel, int control)
{
    KolvGraph* g = GraphOf(panel, control);
    return g ? static_cast<int>(g->PressModifiers()) : 0;
}

// Calls nest: two calls with on need two without. A surplus off is ignored, so it cannot take away
// a cursor that SetMouseCursor pushed.
void SetWaitCursor(int on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++g_waitDepth;
    } else if (g_waitDepth > 0) {
        QApplication::restoreOverrideCursor();
        --g_waitDepth;
    }
}

// Takes off its own earlier shape first, so repeated calls never stack up cross-hairs. Any other
// shape just goes back to what was there before.
int SetMouseCursor(int shape)
{
    if (g_mouseShape) {
        QApplication::restoreOverrideCursor();
        g_mouseShape = false;
    }
    if (shape == VAL_CROSS_HAIR_CURSOR) {
        QApplication::setOverrideCursor(Qt::CrossCursor);
        g_mouseShape = true;
    }
    return 0;
}

// Gives the lowest free handle from 1, so a discarded one is used again: with 1 and 3 taken, the
// next is 2. The window stays hidden until DisplayPanel.
int KolvLoadPanel()
{
    int handle = 1;
    while (Panels().count(handle))
        ++handle;
    Panels()[handle] = std::make_unique<KolvWindow>(handle);
    return handle;
}

int DisplayPanel(int panel)
{
    KolvWindow* w = PanelWindow(panel);
    if (!w)
        return -1;
    w->show();
    return 0;
}

// Erasing the entry destroys the window at once, with its controls and connections, so a pointer
// got earlier from PanelWindow must not be used afterwards.
int DiscardPanel(int panel)
{
    return Panels().erase(panel) ? 0 : -1;
}

KolvWindow* PanelWindow(int panel)
{
    // Uses find because operator[] would add an empty entry for an unknown handle, and
    // KolvLoadPanel would then count that handle as taken.
    const auto it = Panels().find(panel);
    return it == Panels().end() ? nullptr : it->second.get();
}

// Only asks the event loop to end, with the code as the result of exec(); the caller carries on
// after this returns. Before the loop has started, the request has no effect.
int QuitUserInterface(int code)
{
    QCoreApplication::exit(code);
    return 0;
}
