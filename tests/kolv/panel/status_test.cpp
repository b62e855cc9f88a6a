// What the panel tells the user in words: the status line after a
// calibration, why Measure is off, and the cursor read-outs beside the
// cursors drawn.
#include "panel_fixture.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusTipEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

using namespace paneltest;

namespace {

// Where a text stands out from its background in `r` of a shot: the first
// and the last column with ink. The background is each row's commonest
// colour, so that a line the style draws across the bar is none.
struct Ink {
    int left = -1, right = -1;
    int Width() const { return left < 0 ? 0 : right - left + 1; }
};

Ink InkIn(const QImage& shot, const QRect& r)
{
    Ink ink;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        std::map<QRgb, int> count;
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[shot.pixel(x, y)];
        const QRgb ground =
            std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                    std::abs(qBlue(p) - qBlue(ground)) <
                96)
                continue;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

// The status line's words as the screen shows them are whole: the ink on
// the bar, left of its size grip, is as wide as the same words drawn
// without any bound in the same font, and ends before the grip or the
// bar's end. A message cut at the end of its room would leave less ink.
void ExpectDrawnWhole(const KolvWindow* window)
{
    QApplication::processEvents();
    QStatusBar* bar = window->statusBar();
    const QString shown = window->StatusShown();
    ASSERT_FALSE(shown.isEmpty());
    const QImage shot = bar->grab().toImage();
    int end = bar->width();
    for (const QSizeGrip* grip : bar->findChildren<QSizeGrip*>())
        if (grip->isVisible())
            end = std::min(end, grip->x());
    const Ink drawn = InkIn(shot, QRect(0, 0, end, bar->height()));

    const QFont font = window->StatusLabel()->font();
    QImage free(QFontMetrics(font).horizontalAdvance(shown) + 40, bar->height(), QImage::Format_RGB32);
    free.fill(bar->palette().color(QPalette::Window));
    {
        QPainter p(&free);
        p.setFont(font);
        p.setPen(bar->palette().color(QPalette::WindowText));
        p.drawText(QRect(20, 0, free.width() - 20, free.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    const Ink whole = InkIn(free, free.rect());
    EXPECT_GT(whole.Width(), 0);
    EXPECT_NEAR(drawn.Width(), whole.Width(), 1) << shown.toStdString();
    EXPECT_GE(drawn.left, 0);
    EXPECT_LT(drawn.right, end) << shown.toStdString();
}

void ContinueWithoutInstrument(Panel& t)
{
    bench::Config none = Bench();
    none.mainframes.clear();
    ASSERT_TRUE(bench::Configure(none));
    t.popups.answers = {1};   // Continue
    ASSERT_EQ(KolvStartUp(), 0);
    t.panel = Kolv().panel;
    t.window = PanelWindow(t.panel);
    ASSERT_NE(t.window, nullptr);
    t.graph = t.window->Graph();
}

TEST_F(Panel, WithoutAnInstrumentACalibrationSaysItFailed)
{
    ContinueWithoutInstrument(*this);
    QApplication::processEvents();
    EXPECT_TRUE(Dimmed(PANEL_MEASURE));
    EXPECT_EQ(Note(), "Measure is off: no instrument was found at start-up.");
    Range(1545, 1555, 0.01);
    struct Case {
        int button;
        const char* status;
    };
    const Case cases[] = {
        {PANEL_CAL_PM, "The power-meter calibration failed: no instrument was found."},
        {PANEL_CAL_LAMBDA, "The wavelength calibration failed: no instrument was found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Click(c.button);
        EXPECT_EQ(Status(), c.status);
        EXPECT_TRUE(Dimmed(PANEL_MEASURE));
        EXPECT_EQ(Note(), "Measure is off: no instrument was found at start-up.");
    }
    Click(PANEL_CAL_PM);
    Keep("kolv-no-instrument.png");
}

// A calibration file's references are for channels of an instrument: one
// loaded without the instrument, or for channels the set-up lacks, says what
// it holds and what is missing.
TEST_F(Panel, ACalibrationFileSaysWhatItHoldsWhereNoChannelTakesIt)
{
    const std::string range = "START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\n";
    WriteText("pm1.cal", range + "PM0\n0.5\n0.6\n");
    WriteText("pm5.cal", range + "PM0\nno reference\nPM1\nno reference\nPM2\nno reference\n"
                                 "PM3\nno reference\nPM4\n0.5\n0.6\n");
    WriteText("none.cal", range);
    struct Case {
        bool instrument;
        const char* file;
        const char* status;
    };
    const Case cases[] = {
        {false, "pm1.cal", "pm1.cal holds a calibration of channel 1, but no instrument was found to use it."},
        {false, "pm5.cal", "pm5.cal holds a calibration of channel 5, but no instrument was found to use it."},
        {false, "none.cal", "No power-meter reference was found in none.cal."},
        {true, "pm5.cal", "pm5.cal holds a calibration of channel 5, which the set-up does not have."},
        {true, "pm1.cal", "Calibration of channel 1 loaded from pm1.cal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        KolvShutDown();
        TOZExitSession();
        toz::ResetState();
        if (c.instrument)
            Start();
        else
            ContinueWithoutInstrument(*this);
        Menu(MENU_LOAD_CAL, c.file);
        EXPECT_EQ(Status(), c.status);
        if (!c.instrument || std::string(c.file) == "pm5.cal") {
            EXPECT_TRUE(Dimmed(PANEL_MEASURE));
        }
    }
}

// A path as a file pop-up gives it, in a folder of long names, while
// Measure is off: the message says what the file holds and names it, its
// folder shortened in the middle as far as the window needs.
TEST_F(Panel, ALongPathLeavesTheMessageWhole)
{
    ContinueWithoutInstrument(*this);
    const std::filesystem::path folder = std::filesystem::absolute(
        "measurements of the passive components/reference calibrations for the power meters");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "powermeter_channel1_reference.cal").string();
    WriteText(path, "START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\nPM0\n0.5\n0.6\n");
    const std::string said = "powermeter_channel1_reference.cal holds a calibration of channel 1, but no instrument "
                             "was found to use it.";
    Menu(MENU_LOAD_CAL, path);
    // Narrower and wider again, down to the smallest the window takes.
    for (const int width : {1000, 800, 1, 900, 1000}) {
        SCOPED_TRACE(width);
        window->resize(width, window->height());
        QApplication::processEvents();
        EXPECT_EQ(Note(), "Measure is off: no instrument was found at start-up.");
        const QString shown = QString::fromStdString(Status());
        EXPECT_TRUE(shown.endsWith(QString::fromStdString("/" + said))) << shown.toStdString();
        // The folder gives way in its middle: what stands before the cut is
        // the path's own beginning.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        if (cut >= 0) {
            EXPECT_TRUE(cut > 0 && QString::fromStdString(path).startsWith(shown.left(cut))) << shown.toStdString();
        }
        ExpectDrawnWhole(window);
        Keep("kolv-long-path-" + std::to_string(window->width()) + ".png");
    }
    // A window wide enough shows the whole path.
    window->resize(3000, window->height());
    QApplication::processEvents();
    EXPECT_EQ(Status(), path + " holds a calibration of channel 1, but no instrument was found to use it.");
}

// At its smallest the window still holds every panel whole, each box and
// control at least as large as it asks, and fits a 1024 x 768 screen with
// a window manager's frame round it.
TEST_F(Panel, AtItsSmallestTheWindowHoldsItsPanelsAndFitsTheScreen)
{
    Start();
    window->resize(1, 1);
    QApplication::processEvents();
    const QSize smallest = window->size();
    EXPECT_EQ(smallest, window->minimumSize());
    EXPECT_LE(smallest.width(), 1000);
    EXPECT_LE(smallest.height(), 700);
    std::vector<const QWidget*> parts;
    for (const QGroupBox* box : window->findChildren<QGroupBox*>())
        parts.push_back(box);
    for (int id = PANEL_STEP; id <= PANEL_TO_NM; ++id)
        if (const QWidget* w = window->Control(id))
            parts.push_back(w);
    ASSERT_GT(parts.size(), 30u);
    for (const QWidget* w : parts) {
        SCOPED_TRACE(w->objectName().isEmpty() ? w->metaObject()->className() : qPrintable(w->objectName()));
        const QRect at(w->mapTo(window, QPoint()), w->size());
        EXPECT_TRUE(window->rect().contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        const QSize asked = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_GE(w->width(), asked.width()) << (w->property("title").toString().toStdString());
        EXPECT_GE(w->height(), asked.height()) << (w->property("title").toString().toStdString());
        // A control stands whole inside its box.
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            if (const auto* box = qobject_cast<const QGroupBox*>(p)) {
                EXPECT_TRUE(QRect(box->mapTo(window, QPoint()), box->size()).contains(at))
                    << box->title().toStdString();
            }
        }
    }
    Keep("kolv-smallest.png");
}

// At the window's smallest, a file named as long as the tool's own file
// pop-ups name one keeps its name whole on the status line in each message
// that names a file, however deep its folder; the folder gives way.
TEST_F(Panel, AtItsSmallestTheStatusLineKeepsTheOfferedNameWhole)
{
    const std::filesystem::path folder = std::filesystem::absolute(
        "the measurements of the passive components of this week/with the calibrations of the power meters");
    std::filesystem::create_directories(folder);
    const std::string tra = (folder / "default.tra").string(), cal = (folder / "default.cal").string();
    std::string sixteen = "START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\n";
    for (int c = 0; c < 16; ++c)
        sixteen += "PM" + std::to_string(c) + "\n0.5\n0.6\n";
    struct Case {
        bool instrument;
        int item;
        std::string file;  // chosen in the pop-up, or the PDF printed into
        const char* before;
        const char* tail;  // the name and what follows it
    };
    const Case cases[] = {
        {true, MENU_SAVE, tra, "Saved 1 trace to ", "default.tra."},
        {true, MENU_LOAD, tra, "Loaded 1 trace from ", "default.tra."},
        {true, MENU_SAVE_CAL, cal, "Calibration of channel 1 saved to ", "default.cal."},
        {true, MENU_LOAD_CAL, cal, "Calibration of channel 1 loaded from ", "default.cal."},
        {true, MENU_SAVE, (folder / "gone" / "default.tra").string(), "The measurement could not be saved to ",
         "default.tra."},
        {true, MENU_LOAD, (folder / "absent.tra").string(), "No measurement could be read from ", "absent.tra."},
        {true, MENU_PRINT, (folder / "kolv.pdf").string(), "Printed to ", "kolv.pdf."},
        {false, MENU_LOAD_CAL, (folder / "sixteen.cal").string(), "",
         "sixteen.cal holds a calibration of channels 1 to 16, but no instrument was found to use it."},
    };
    WriteText((folder / "sixteen.cal").string(), sixteen);
    Start();
    CalibrateAndMeasure(1549, 1551, 0.01);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        if (!c.instrument && Kolv().instrument) {
            KolvShutDown();
            TOZExitSession();
            toz::ResetState();
            ContinueWithoutInstrument(*this);
        }
        window->resize(1, window->height());
        if (c.item == MENU_PRINT) {
            setenv("KOLV_PRINT_PDF", c.file.c_str(), 1);
            Menu(c.item);
            unsetenv("KOLV_PRINT_PDF");
        } else {
            Menu(c.item, c.file);
        }
        QApplication::processEvents();
        ASSERT_EQ(window->width(), window->minimumWidth());
        const std::string shown = Status();
        EXPECT_EQ(shown.substr(0, std::strlen(c.before)), c.before) << shown;
        EXPECT_NE(shown.find("\u2026"), std::string::npos) << "the folder is long enough to give way: " << shown;
        const std::string kept = "/" + std::string(c.tail);
        EXPECT_EQ(shown.size() >= kept.size() ? shown.substr(shown.size() - kept.size()) : shown, kept) << shown;
        ExpectDrawnWhole(window);
    }
    Keep("kolv-smallest-status.png");
}

// A larger font on the status line widens the smallest window as far as
// the widest message needs to keep the name the pop-ups offer whole.
TEST_F(Panel, ALargerStatusFontWidensTheSmallestWindowForTheOfferedName)
{
    ContinueWithoutInstrument(*this);
    window->resize(1, window->height());
    QApplication::processEvents();
    const int panels = window->width();
    QFont large = window->StatusLabel()->font();
    large.setPixelSize(QFontInfo(large).pixelSize() * 3 / 2);
    window->StatusLabel()->setFont(large);
    window->resize(1, window->height());
    QApplication::processEvents();
    EXPECT_GT(window->width(), panels);
    EXPECT_LE(window->width(), 1000);

    const std::filesystem::path folder = std::filesystem::absolute("calibrations of the power meters");
    std::filesystem::create_directories(folder);
    std::string sixteen = "START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\n";
    for (int c = 0; c < 16; ++c)
        sixteen += "PM" + std::to_string(c) + "\n0.5\n0.6\n";
    WriteText((folder / "default.cal").string(), sixteen);
    Menu(MENU_LOAD_CAL, (folder / "default.cal").string());
    QApplication::processEvents();
    const std::string said =
        "/default.cal holds a calibration of channels 1 to 16, but no instrument was found to use it.";
    const std::string shown = Status();
    EXPECT_EQ(shown.size() >= said.size() ? shown.substr(shown.size() - said.size()) : shown, said) << shown;
    ExpectDrawnWhole(window);
    Keep("kolv-large-status-font.png");
}

// A calibration file whose name repeats the message's own words: the path
// gives way where it stands, after "loaded from", and the words before it
// stay whole.
TEST_F(Panel, AShortenedPathIsThePathNotTheWordsBeforeIt)
{
    bench::Config sixteen = Bench();
    sixteen.mainframes = {std::vector<bench::ModuleKind>(8, bench::ModuleKind::TwoHeads)};
    Start(sixteen);
    std::string file = "START = 1546.000000\nSTOP = 1554.000000\nSTEP = 0.020000\n";
    for (int c = 0; c < 16; ++c)
        file += "PM" + std::to_string(c) + (c % 2 == 0 ? "\n0.5\n0.6\n" : "\nno reference\n");
    const std::string words = "Calibration of channels 1, 3, 5, 7, 9, 11, 13 and 15 loaded from ";
    const std::string path = "Calibration of channels 1, 3, 5, 7, 9, 11, 13 and 15 loaded from";
    WriteText(path, file);
    window->resize(1, window->height());
    Menu(MENU_LOAD_CAL, path);
    QApplication::processEvents();
    const std::string shown = Status();
    ASSERT_NE(shown, words + path + ".") << "the message fits the smallest window whole: nothing to shorten";
    EXPECT_EQ(shown.substr(0, words.size()), words) << shown;
    EXPECT_EQ(shown.back(), '.') << shown;
    EXPECT_NE(shown.find("\u2026", words.size()), std::string::npos) << shown;
    ExpectDrawnWhole(window);
    std::filesystem::remove(path);
}

TEST(FitPathInto, ShortensThePathWhereItStandsAndKeepsTheRest)
{
    App();
    const QFontMetrics fm(QApplication::font());
    const QString folder = QStringLiteral("/home/someone/measurements of this week/filters");
    const QString name = QStringLiteral("/powermeter_channel1_reference.cal");
    const QString path = folder + name;
    const QString head = QStringLiteral("File ");
    const QString tail = QStringLiteral(" holds a calibration of channel 1.");
    // The path's own words stand before it: they are words, not the path.
    const QString echo = QStringLiteral("Copied ") + path + QStringLiteral(" as ");
    const int whole = fm.horizontalAdvance(head + path + tail);
    const int nameRoom = fm.horizontalAdvance(head + tail + name);
    struct Case {
        const char* rule;
        QString before, path;
        int room;
        bool whole, keepsName;
    };
    const Case cases[] = {
        {"a text that fits stays", head, path, whole, true, true},
        {"the folder gives way first", head, path, whole - 40, false, true},
        {"down to a little of the folder", head, path,
         nameRoom + fm.horizontalAdvance(QStringLiteral("/home\u2026")), false, true},
        {"then the name's own middle", head, path, nameRoom - 20, false, false},
        {"the path where it was put, not its words before it", echo, path,
         fm.horizontalAdvance(echo + path + tail) - 40, false, true},
        {"a text without a path stays", QStringLiteral("Nothing was printed."), QString(), 10, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const QString after = c.path.isEmpty() ? QString() : tail;
        const QString fitted = FitPathInto(c.before, c.path, after, fm, c.room);
        if (c.whole) {
            EXPECT_EQ(fitted, c.before + c.path + after);
            continue;
        }
        EXPECT_LE(fm.horizontalAdvance(fitted), c.room) << fitted.toStdString();
        EXPECT_TRUE(fitted.startsWith(c.before + QStringLiteral("/"))) << fitted.toStdString();
        EXPECT_TRUE(fitted.endsWith(tail)) << fitted.toStdString();
        EXPECT_EQ(fitted.count(QChar(0x2026)), 1) << fitted.toStdString();
        EXPECT_EQ(fitted.contains(name + tail), c.keepsName) << fitted.toStdString();
    }
}

// Each reason Measure is off, as the note under it gives it, and nothing
// once the calibration serves the settings again.
TEST_F(Panel, MeasureOffSaysWhyUnderTheButton)
{
    Start();
    QApplication::processEvents();
    EXPECT_EQ(Note(), "Measure is off: calibrate or load a calibration first.");
    Range(1545, 1555, 0.01, 1, 2);
    Click(PANEL_CAL_PM);
    EXPECT_FALSE(Dimmed(PANEL_MEASURE));
    EXPECT_EQ(Note(), "");

    struct Case {
        double start, stop, step;
        int first, channels, mode;   // mode 0 stepped, 1 swept
        const char* note;
    };
    const char* outside = "Measure is off: calibrated 1545.000-1555.000 nm, 0.010 nm steps.";
    const Case cases[] = {
        {1545, 1555, 0.011, 1, 2, 1, outside},
        {1544.999, 1555, 0.01, 1, 2, 1, outside},
        {1545, 1555.001, 0.01, 1, 2, 0, outside},
        {1545, 1555, 0.01, 1, 3, 1, "Measure is off: channel 3 lacks a power-meter calibration."},
        {1545, 1555, 0.01, 2, 3, 1,
         "Measure is off: channels 3 and 4 lack a power-meter calibration."},
        {1545, 1555, 0.01, 2, 3, 0, "Measure is off: channels 3 and 4 are not calibrated."},
        {1545, 1555, 0.01, 5, 1, 1, "Measure is off: the set-up has no channel 5."},
        {1548, 1552, 0.01, 2, 1, 1, ""},
        {1548, 1552, 0.01, 1, 2, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Range(c.start, c.stop, c.step, c.first, c.channels);
        Set(PANEL_MODE, c.mode);
        EXPECT_EQ(Note(), c.note);
        EXPECT_EQ(Dimmed(PANEL_MEASURE), *c.note != '\0');
    }

    // A refused measurement keeps the button dimmed with its reason.
    Range(1545, 1555, 0.01, 1, 3);
    Set(PANEL_MODE, 1);
    cb_Measure(panel, PANEL_MEASURE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(popups.Last().title, "Invalid calibration!");
    EXPECT_EQ(Note(), "Measure is off: channel 3 lacks a power-meter calibration.");
    // The reason stays while a menu's hover passes over the status line:
    // an item without a tip leaves the line's message, one with a tip
    // stands over it while the pointer is on the item.
    SetPanelStatus(panel, "The last message.");
    QStatusTipEvent hover(QString{});
    QCoreApplication::sendEvent(window, &hover);
    EXPECT_EQ(Status(), "The last message.");
    QStatusTipEvent tip(QStringLiteral("A tip of an item."));
    QCoreApplication::sendEvent(window, &tip);
    EXPECT_EQ(Status(), "A tip of an item.");
    QCoreApplication::sendEvent(window, &hover);
    EXPECT_EQ(Status(), "The last message.");
    EXPECT_EQ(Note(), "Measure is off: channel 3 lacks a power-meter calibration.");
    Keep("kolv-measure-off.png");
}

TEST_F(Panel, CursorReadOutsFollowTheCursorsDrawn)
{
    Start();
    QApplication::processEvents();
    // Before any trace: where the cursors are drawn.
    const QPointF c1 = graph->Cursor(1), c2 = graph->Cursor(2);
    EXPECT_EQ(Shown(PANEL_CURSOR1_WL), QString::number(c1.x() / nm, 'f', 4).toStdString());
    EXPECT_EQ(Shown(PANEL_CURSOR2_WL), QString::number(c2.x() / nm, 'f', 4).toStdString());
    EXPECT_EQ(Shown(PANEL_DELTA_WL), QString::number((c2.x() - c1.x()) / nm, 'f', 4).toStdString());
    EXPECT_NE(Shown(PANEL_DELTA_WL), "0.0000");
    EXPECT_EQ(Shown(PANEL_CURSOR1_LOSS), "0.000");

    // Clear takes the trace the cursors stood on: they keep their
    // wavelengths, drop to 0 dB, and the read-outs say so.
    CalibrateAndMeasure(1545, 1555, 0.01);
    const QPointF m1 = graph->Cursor(1), m2 = graph->Cursor(2);
    ASSERT_NE(m1.y(), 0.0);
    ASSERT_NE(Shown(PANEL_CURSOR1_LOSS), "0.000");
    Click(PANEL_CLEAR);
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(Status(), "The graph is cleared; the last measurement can still be saved.");
    EXPECT_EQ(graph->Cursor(1), QPointF(m1.x(), 0.0));
    EXPECT_EQ(graph->Cursor(2), QPointF(m2.x(), 0.0));
    struct Case {
        int control;
        double value;
        int decimals;
    };
    const Case cases[] = {
        {PANEL_CURSOR1_WL, m1.x() / nm, 4},           {PANEL_CURSOR2_WL, m2.x() / nm, 4},
        {PANEL_DELTA_WL, (m2.x() - m1.x()) / nm, 4},  {PANEL_CURSOR1_LOSS, 0.0, 3},
        {PANEL_CURSOR2_LOSS, 0.0, 3},                 {PANEL_DELTA_LOSS, 0.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(Shown(c.control), QString::number(c.value, 'f', c.decimals).toStdString());
    }
    Keep("kolv-cleared.png");
}

// The read-outs take no typing, and look it: a number on the panel's own
// background, not a white field. The value set is the value read back.
TEST_F(Panel, CursorReadOutsLookLikeReadOuts)
{
    Start();
    CalibrateAndMeasure(1545, 1555, 0.01);
    QApplication::processEvents();
    const QColor panelColour = window->palette().color(QPalette::Window);
    ASSERT_NE(panelColour, window->palette().color(QPalette::Base));
    struct Case {
        int control;
        int decimals;
    };
    const Case cases[] = {
        {PANEL_CURSOR1_WL, 4}, {PANEL_CURSOR2_WL, 4}, {PANEL_DELTA_WL, 4},
        {PANEL_CURSOR1_LOSS, 3}, {PANEL_CURSOR2_LOSS, 3}, {PANEL_DELTA_LOSS, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* w = window->Control(c.control);
        ASSERT_NE(w, nullptr);
        const double value = Get(c.control);
        EXPECT_EQ(Shown(c.control), QString::number(value, 'f', c.decimals).toStdString());
        // Typing at it, after a click, changes nothing.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(w->rect().center()), w->mapToGlobal(w->rect().center()),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
        QCoreApplication::sendEvent(w, &key);
        EXPECT_FALSE(w->hasFocus());
        EXPECT_EQ(Get(c.control), value);
        // Right-aligned numbers leave the left of the box blank: there the
        // box shows its background.
        const QImage shot = w->grab().toImage();
        const QColor blank = shot.pixelColor(6, shot.height() / 2);
        EXPECT_EQ(blank.rgb(), panelColour.rgb()) << blank.name().toStdString();
    }
    // A value set is read back whole, and rounds to zero without a sign.
    Set(PANEL_DELTA_LOSS, -0.0004);
    EXPECT_EQ(Get(PANEL_DELTA_LOSS), -0.0004);
    EXPECT_EQ(Shown(PANEL_DELTA_LOSS), "0.000");
    Set(PANEL_CURSOR1_WL, 1550.11604);
    EXPECT_EQ(Shown(PANEL_CURSOR1_WL), "1550.1160");
    Keep("kolv-read-outs.png");
}

// Each file, print or measurement says on the status line what it came to,
// a failure as a failure.
TEST_F(Panel, FilesPrintAndMeasureSayWhatTheyCameTo)
{
    Start();
    CalibrateAndMeasure(1549, 1551, 0.01);
    WriteText("status-empty.tra", "");
    std::filesystem::remove("status-absent.tra");
    struct Case {
        int item;
        const char* file;   // chosen in the file pop-up, or the PDF printed into
        const char* status;
    };
    const Case cases[] = {
        {MENU_SAVE, "status.tra", "Saved 1 trace to status.tra."},
        {MENU_SAVE, "no/such/folder/status.tra", "The measurement could not be saved to no/such/folder/status.tra."},
        {MENU_SAVE_CAL, "status.cal", "Calibration of channel 1 saved to status.cal."},
        {MENU_SAVE_CAL, "no/such/folder/status.cal",
         "The calibration could not be saved to no/such/folder/status.cal."},
        {MENU_LOAD, "status.tra", "Loaded 1 trace from status.tra."},
        {MENU_LOAD, "status-absent.tra", "No measurement could be read from status-absent.tra."},
        {MENU_LOAD, "status-empty.tra", "No trace was found in status-empty.tra."},
        {MENU_PRINT, "status.pdf", "Printed to status.pdf."},
        {MENU_PRINT, "no/such/folder/status.pdf", "Nothing was printed: no/such/folder/status.pdf could not be opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        SetPanelStatus(panel, "");
        if (c.item == MENU_PRINT) {
            setenv("KOLV_PRINT_PDF", c.file, 1);
            Menu(c.item);
            unsetenv("KOLV_PRINT_PDF");
        } else {
            Menu(c.item, c.file);
        }
        EXPECT_EQ(Status(), c.status);
    }
    EXPECT_EQ(Traces().size(), 2u);   // the measurement and the one trace loaded

    // A load is not a measurement: the file saved holds the last
    // measurement's one trace, not the two of the load.
    Menu(MENU_SAVE, "status.tra");
    Menu(MENU_SAVE, "status-two.tra");
    Menu(MENU_LOAD, "status.tra");
    Menu(MENU_LOAD, "status-two.tra");
    EXPECT_EQ(Status(), "Loaded 1 trace from status-two.tra.");

    // A measurement the library refuses (its instruments are gone).
    TOZExitSession();
    const auto before = Traces().size();
    Click(PANEL_MEASURE);
    EXPECT_EQ(Traces().size(), before);
    EXPECT_EQ(Status(), "The measurement failed: nothing was measured.");
}

// Saving before anything was measured or calibrated writes files that hold
// nothing, and the status line says so.
TEST_F(Panel, SavingNothingSaysThatNothingWasSaved)
{
    Start();
    Menu(MENU_SAVE, "nothing.tra");
    EXPECT_EQ(Status(), "Nothing was measured: nothing.tra holds no trace.");
    Menu(MENU_SAVE_CAL, "nothing.cal");
    EXPECT_EQ(Status(), "Nothing was calibrated: nothing.cal holds no calibration.");
    // After a load there is still no measurement to save.
    WriteText("two.tra", "TRACE=\nDATA\n1550.000000 -1.000000\n1550.010000 -2.000000\n"
                         "TRACE=\nDATA\n1550.000000 -3.000000\n1550.010000 -4.000000\n");
    Menu(MENU_LOAD, "two.tra");
    EXPECT_EQ(Status(), "Loaded 2 traces from two.tra.");
    Menu(MENU_SAVE, "nothing.tra");
    EXPECT_EQ(Status(), "Nothing was measured: nothing.tra holds no trace.");
    EXPECT_EQ(ReadText("nothing.tra"), "");
    Click(PANEL_CLEAR);
    EXPECT_EQ(Status(), "The graph is cleared.");
}

// The longest message fits the status line, and the longest reason its
// place under the Measure button, both whole.
TEST_F(Panel, TheMessageAndTheReasonAreDrawnWhole)
{
    Start();
    struct Case {
        int calibrate;
        double step;   // after the calibration
        const char* status;
        const char* note;
    };
    const Case cases[] = {
        {PANEL_CAL_LAMBDA, 0.01, "Wavelength calibration done from 1545.000 to 1555.000 nm in steps of 0.010 nm.",
         "Measure is off: channels 1 to 4 lack a power-meter calibration."},
        {PANEL_CAL_PM, 0.011, "Power-meter calibration done for channels 1 to 4 from 1545.000 to 1555.000 nm.",
         "Measure is off: calibrated 1545.000-1555.000 nm, 0.010 nm steps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Range(1545, 1555, 0.01, 1, 4);
        Click(c.calibrate);
        Set(PANEL_STEP, c.step);
        QApplication::processEvents();
        EXPECT_EQ(Status(), c.status);
        ExpectDrawnWhole(window);
        EXPECT_EQ(Note(), c.note);
        const QLabel* note = window->MeasureNote();
        const QWidget* measure = window->Control(PANEL_MEASURE);
        const QRect at(note->mapTo(window, QPoint()), note->size());
        EXPECT_GE(at.top(), measure->mapTo(window, QPoint()).y() + measure->height());
        EXPECT_LE(at.right(), window->width());
        // Its lines, wrapped to its width, all have their room.
        EXPECT_GE(note->contentsRect().height(), note->heightForWidth(note->width()));
    }
    Keep("kolv-status-line.png");
}

}  // namespace
