// The error box, the busy box, the message line's ids and the OK box.
#include "boxes_fixture.h"
#include "support/screen.h"
#include "dravisk/model/measparameters.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace boxtest;
using namespace std::chrono_literals;

// The using-declarations make the two address getters callable from the tests. What a test writes
// through them is not tied to this object: ErrorBoxText() takes just an error number and still
// finds the values.
class Probe : public CDataObject {
public:
    using CDataObject::GetHwInternalAddr;
    using CDataObject::GetWorkParamsAddr;
};

// Records the keys that reach the main window's widgets, and the knob turns
// of the handler on top.
class KeyRecorder : public QObject {
public:
    // Returning false lets the event travel on, so the recorder observes without changing what the
    // test measures.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // isWindowType() is true for a QWindow and false for a widget. A press is therefore noted
        // where it enters the window, and not again for the widgets it is handed to afterwards.
        if (e->type() == QEvent::KeyPress && watched->isWindowType())
            keys.push_back(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
    std::vector<int> keys;
};

class CountingKnob : public CRPGHandler {
public:
    // The steps are summed with their sign, so a turn of 2 followed by one of -2 would leave 0
    // again.
    void Turn(int16_t steps) override { turns += steps; }
    int turns = 0;
};

class ErrorBox : public BoxTest {
protected:
    // The cast keeps a null pointer null, which is how the tests see that the box is gone. Fetch
    // it anew after a report, a key or a time-out, because the box may have been closed or
    // replaced.
    CErrorMessageDlg* Box() { return static_cast<CErrorMessageDlg*>(shell.m_pErrorPopup); }
    void Report(int error)
    {
        // ShowErrorBox() takes no argument, so the number has to be stored first. The temporary
        // object is gone by the next line; the number outlives it in the data that CDataObject
        // objects share.
        CDataObject().SetErrorNumber(static_cast<int16_t>(error));
        shell.ShowErrorBox();
    }
};

TEST_F(ErrorBox, Error45ShowsItsPhraseAtItsPlaceWithItsHelpTopic)
{
    Report(45);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(shell.beeps, 1);
    EXPECT_EQ(Box()->geometry(), QRect(20, 122, 514, 50));
    EXPECT_EQ(Box()->GetText(), GetPhrase(45));
    EXPECT_EQ(shell.m_HelpContext, 1000000262u);

    // On the screen: the box's button face with the phrase in its middle.
    const QImage screen = main->grab().toImage();
    // Without the environment variable no picture is written, and the checks are the same either
    // way.
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        screen.save(QDir(dir).filePath("errorbox-45.png"));
    const QColor face = Box()->palette().color(QPalette::Button);
    // The box covers x 20 to 533 and y 122 to 171, so (22, 124) and (531, 169) both lie two pixels
    // inside opposite corners.
    EXPECT_EQ(QColor(screen.pixel(22, 124)), face);
    EXPECT_EQ(QColor(screen.pixel(531, 169)), face);
    int ink = 0;
    // Row 147 is the box's top, 122, plus half its height of 50. A pixel of any colour but the
    // face counts as ink, including the blended edges of smoothed letters.
    for (int x = 20; x < 534; ++x)
        ink += QColor(screen.pixel(x, 147)) != face;
    EXPECT_GT(ink, 20) << "the phrase crosses the box's middle line";
    const int textWidth = QFontMetrics(Box()->font()).horizontalAdvance(GetPhrase(45));
    // 20 + 257 is the box's middle column, 277. A phrase 200 pixels wide would start at 177, and
    // the column tested would be 173, four pixels before it.
    EXPECT_EQ(QColor(screen.pixel(20 + 257 - textWidth / 2 - 4, 147)), face) << "centred: blank left of the text";
}

// A long text stays whole in the box: error 299 (the two-way measurement's)
// once lost both its ends. Every phrase the box can show fits it.
TEST_F(ErrorBox, ALongTextIsWrappedWithinTheBoxAndEveryPhraseFits)
{
    Report(299);
    ASSERT_NE(Box(), nullptr);
    const QImage shot = Box()->grab().toImage();
    testscreen::Keep(shot, "errorbox-299.png");
    // The count over the whole box shows that text in this colour was drawn at all. Without it,
    // the zero counts along the edges would also hold for an empty box.
    const QRgb ink = Box()->palette().color(QPalette::ButtonText).rgb();
    EXPECT_GT(testscreen::PixelsNear(shot, shot.rect(), ink, 60), 100);
    // Nothing of it at the box's edges, where a cut text would run on.
    for (const QRect edge : {QRect(0, 0, 4, 50), QRect(510, 0, 4, 50), QRect(0, 0, 514, 1), QRect(0, 49, 514, 1)})
        EXPECT_EQ(testscreen::PixelsNear(shot, edge, ink, 60), 0) << edge.x() << "," << edge.y();

    const QRect room = MessageBoxTextRect();
    for (unsigned id = 0; id < kMaxPhrases; ++id) {
        // The box shows 127 characters: a longer phrase would lose its end.
        const QString text = GetPhrase(id);
        // Ids without a text are skipped, since there is nothing to measure.
        if (text.isEmpty())
            continue;
        EXPECT_LE(text.size(), 127) << id << " " << text.toStdString();
        // The font depends on the text, so the measuring must use the font returned here and not
        // the box's own. A text that wraps into too many lines gives a rectangle higher than the
        // room, and contains() fails.
        const QFont font = MessageBoxFont(Box()->font(), text);
        EXPECT_TRUE(room.contains(QFontMetrics(font).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text)))
            << id << " " << text.toStdString();
    }
}

TEST_F(ErrorBox, EachErrorNumberGivesItsHelpTopic)
{
    // The topics follow no single formula. 109, 113 and 118 give the error plus 1000000156, while
    // 119 and 124 share one topic. 338 differs from both 324 and 339, and 125, 500, 0 and a
    // negative number give 0.
    const std::pair<int, uint32_t> topics[] = {
        {29, 1000000287}, {45, 1000000262},  {109, 1000000265}, {113, 1000000269}, {118, 1000000274},
        {119, 1000000261}, {124, 1000000261}, {125, 0},        {324, 1000000291}, {339, 1000000291},
        {338, 1000000290}, {361, 1000000296}, {500, 0},        {0, 0},            {-5, 0},
    };
    for (const auto& [error, topic] : topics) {
        SCOPED_TRACE(error);
        EXPECT_EQ(ErrorHelpContext(error), topic);
    }
    // An error without a help topic still shows its phrase, with the help context at 0.
    Report(500);
    EXPECT_EQ(Box()->GetText(), GetPhrase(500));
    EXPECT_EQ(shell.m_HelpContext, 0u);
}

TEST_F(ErrorBox, TheFormattedErrorsFillInTheirValues)
{
    // 403: the pulse-width limits of the hard keys on top, 10 ns and 10 us.
    Probe p;
    // The text of 403 is worked out from the work parameters, so the state, the span, the pulse
    // width and the sector mark are all set before ErrorBoxText() is called.
    p.GetWorkParamsAddr()->measState = MEAS_STATE_AVERAGING;
    p.GetWorkParamsAddr()->startValue = 0;
    p.GetWorkParamsAddr()->stopValue = 100000000;
    p.GetWorkParamsAddr()->pulseWidth = 10000;
    p.GetWorkParamsAddr()->sectors[1].startIndex = kSectorEndMark;
    EXPECT_EQ(ErrorBoxText(403), "Pulse width corrected: 10 ns to 10 us allowed for this span.");

    // 469 and 480: the self-test status; 469 with the board's status is 604.
    p.GetHwInternalAddr()->dspResult.selftestStatus = 0x12;
    // The status is written as eight hexadecimal digits with leading zeros: 0x12 becomes 00000012,
    // not 18.
    EXPECT_EQ(ErrorBoxText(469), "Self-test failed: status 00000012");
    EXPECT_EQ(ErrorBoxText(480), "Self-test of the module failed: status 00000012");
    // 58720256 is 0x03800000, the value that appears in the text below. With this status the same
    // error number, 469, gets a different wording.
    p.GetHwInternalAddr()->dspResult.selftestStatus = 58720256;
    EXPECT_EQ(ErrorBoxText(469), "Self-test failed: the acquisition board does not answer (status 03800000).");
}

TEST_F(ErrorBox, ThePopupTimerClosesItAfter5000ms)
{
    Report(45);
    // The test's clock is moved by hand, so the limit is checked to the millisecond: open at 4999,
    // closed at 5000.
    clock.Advance(4999ms);
    EXPECT_NE(Box(), nullptr);
    clock.Advance(1ms);
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(shell.m_PopupTimerId, 0u);
    // A new error starts the time-out afresh.
    Report(46);
    clock.Advance(3000ms);
    Report(45);
    // By now 7000 ms have passed since error 46 but only 4000 since error 45. The box would be
    // gone if the first error's time-out were still running.
    clock.Advance(4000ms);
    EXPECT_NE(Box(), nullptr);
}

TEST_F(ErrorBox, AKeyOrAClickClosesItAndStillGoesOn)
{
    KeyRecorder recorder;
    // Qt calls the filter installed last first. The recorder goes in before Report() opens the
    // box, so it sees the key only if the box's filter lets it through.
    qApp->installEventFilter(&recorder);  // behind the box's own filter
    Report(45);
    SendKey(QEvent::KeyPress, Qt::Key_F4);
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(recorder.keys, std::vector<int>{Qt::Key_F4});
    qApp->removeEventFilter(&recorder);

    // A click on the box reaches what lies beneath it.
    Report(45);
    // This widget covers the point clicked below, (100, 140), which also lies inside the box. It
    // is lowered and the box raised, so the box is on top when the press comes.
    QWidget beneath(main.get());
    beneath.setGeometry(0, 0, 554, 344);
    beneath.lower();
    beneath.show();
    bool clicked = false;
    struct ClickSpy : QObject {
        bool* hit;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                *hit = true;
            return false;
        }
    } spy;
    // The pointer has no initial value, so it is set before the filter is installed and can be
    // called.
    spy.hit = &clicked;
    beneath.installEventFilter(&spy);
    Box()->raise();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 140), QPointF(100, 140), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press goes to the window and not straight to a widget, so its position decides who
    // receives it.
    QCoreApplication::sendEvent(Window(), &press);
    EXPECT_EQ(Box(), nullptr);
    EXPECT_TRUE(clicked);
}

TEST_F(ErrorBox, AKnobTurnClosesItMovesNothingAndIsAcknowledgedOnce)
{
    auto* knobOnTop = new CountingKnob;  // the stack's
    CountingKnob& knob = *knobOnTop;
    shell.m_DialogStack.Push(nullptr, nullptr, nullptr, knobOnTop);
    Report(45);
    // Taken after the box is up, so that the differences below count this one turn and nothing
    // earlier.
    const torvik::DriverState before = torvik::GetState();
    torvik::Turn(2);
    // The turn is delivered through an event posted to the main window; without this call nothing
    // would have happened yet when the checks run.
    QCoreApplication::sendPostedEvents(main.get());
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(knob.turns, 0);
    const torvik::DriverState after = torvik::GetState();
    EXPECT_EQ(after.acknowledged - before.acknowledged, 1u);
    EXPECT_EQ(after.unmatched, before.unmatched);
    EXPECT_EQ(knob.IsPending(), 0);
}

TEST_F(ErrorBox, ASecondErrorReplacesTheFirstAfterAtLeast1000ms)
{
    Report(45);
    clock.Advance(300ms);
    Report(46);
    // The first box had been up for 300 ms, so the second report waits the remaining 700 to reach
    // 1000.
    EXPECT_EQ(clock.TotalPaused(), 700ms);
    EXPECT_EQ(Box()->GetError(), 46);
    // Shown long enough already: no pause.
    clock.Advance(1500ms);
    Report(45);
    // The total is unchanged: 1500 ms is already beyond the minimum, so this report added no
    // pause.
    EXPECT_EQ(clock.TotalPaused(), 700ms);
    EXPECT_EQ(Box()->GetError(), 45);
}

TEST_F(ErrorBox, NoneIsShownInHelpMode)
{
    // Report() still stores the number; in help mode ShowErrorBox() neither opens a box nor beeps.
    shell.m_HelpMode = 1;
    Report(45);
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(shell.beeps, 0);
    shell.m_HelpMode = 0;
}

// --- the busy box ---------------------------------------------------------------

class BusyBox : public BoxTest {};

TEST_F(BusyBox, TheReturnLossChartRunsAfterItsPhraseIsDrawnAndTheKeysMeanwhileAreLost)
{
    KeyRecorder recorder;
    qApp->installEventFilter(&recorder);
    bool drawnBefore = false;
    int depth = 0;
    // The hook runs inside RunBusyMessageBox(), while the box is up. A failing ASSERT leaves just
    // the lambda, and drawnBefore and depth then keep their starting values, which the checks
    // after the call reject.
    shell.during = [&] {
        CBusyMessageDlg* box = CBusyMessageDlg::Current();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetMessage(), 420);
        drawnBefore = box->isVisible();
        depth = shell.GetModalDepth();
        // Typed while the chart is computed: queued, never handled.
        QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier));
        QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_F9, Qt::NoModifier));
    };
    EXPECT_EQ(shell.RunBusyMessageBox(420), 0);
    // Settling comes before the checks, so that a key still waiting in the queue would have its
    // chance to reach the recorder.
    Settle();
    EXPECT_TRUE(drawnBefore);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(shell.GetModalDepth(), 0);
    EXPECT_EQ(shell.log, Log{"return-loss chart"});
    EXPECT_TRUE(recorder.keys.empty());
    qApp->removeEventFilter(&recorder);
}

TEST_F(BusyBox, ItsPhraseIsOnTheScreenWhileTheOperationRuns)
{
    QImage shot;
    shell.during = [&] { shot = CBusyMessageDlg::Current()->grab().toImage(); };
    shell.RunBusyMessageBox(420);
    ASSERT_EQ(shot.size(), QSize(514, 50));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QDir(dir).filePath("busybox-420.png"));
    QImage blank(shot.size(), shot.format());
    // The comparison image has the shot's size and format and is filled with the colour near its
    // corner. The two differ as soon as one pixel has another colour, that is, when something is
    // drawn on the face.
    blank.fill(QColor(shot.pixel(1, 1)));
    EXPECT_NE(shot, blank);
}

TEST_F(BusyBox, KnobTurnsAreAcknowledgedAndSwallowedAndClicksLost)
{
    auto* knobOnTop = new CountingKnob;  // the stack's
    CountingKnob& knob = *knobOnTop;
    shell.m_DialogStack.Push(nullptr, nullptr, nullptr, knobOnTop);
    torvik::DriverState before;
    shell.during = [&] {
        // Read inside the hook, so that the difference covers just the turn made while the
        // operation runs.
        before = torvik::GetState();
        torvik::Turn(1);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(600, 100), QPointF(600, 100), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Window(), &press);
    };
    shell.RunBusyMessageBox(454);
    Settle();
    EXPECT_EQ(knob.turns, 0);
    EXPECT_EQ(torvik::GetState().acknowledged - before.acknowledged, 1u);
    EXPECT_EQ(shell.log, Log{"print files"});
}

TEST_F(BusyBox, EachMessageRunsItsOperation)
{
    // 405 and 431 run the same kind of operation with different arguments, 1 and 0. 17 has no
    // operation: nothing is logged, and the call still returns 0.
    const std::pair<uint16_t, Log> cases[] = {
        {405, {"format 1"}}, {431, {"format 0"}}, {420, {"return-loss chart"}}, {454, {"print files"}}, {17, {}},
    };
    for (const auto& [message, log] : cases) {
        SCOPED_TRACE(message);
        // The log keeps growing from call to call, so it is emptied before each case.
        shell.log.clear();
        EXPECT_EQ(shell.RunBusyMessageBox(message), 0);
        EXPECT_EQ(shell.log, log);
    }
}

// --- the message line and the OK box -----------------------------------------------

TEST_F(BoxTest, TheMessageLineFollowsTheMessageIds)
{
    // A positive id is added, a negative one removes its positive counterpart, and 0 selects the
    // free text. After 7, 28 and -7, the entry 28 has moved down from place 2 to place 1; the free
    // text is kept apart, in entry 0.
    shell.DriveMessageLine(7);
    shell.DriveMessageLine(28);
    EXPECT_EQ(shell.line->GetCount(), 2);
    shell.DriveMessageLine(-7);
    EXPECT_EQ(shell.line->GetEntry(1), 28);
    shell.DriveMessageLine(0);
    EXPECT_EQ(shell.line->GetEntry(0), CMessageLineDia::kFreeText);
}

TEST_F(BoxTest, TheOkBoxShowsItsTextModally)
{
    // With no answerer set, a real box opens and waits for its button.
    SetOkBoxAnswerer(nullptr);
    int depth = -1;
    QString text;
    // ShowOkBox() does not return until the box is answered, so the answer is arranged beforehand.
    // The timer fires in the box's own event loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        depth = shell.GetModalDepth();
        box->button(QMessageBox::Ok)->click();
    });
    ShowOkBox("Installing hook failed!", "TALVERN");
    EXPECT_EQ(text, "Installing hook failed!");
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(shell.GetModalDepth(), 0);
}

// Boxes one over the other, answered from the front panel: the knob's push
// (Enter at the main window, where the front panel's keys arrive) answers
// the box on top, then the one beneath; a knob turn meanwhile is the box's,
// acknowledged, and turns nothing beneath. Each stands left of the soft keys
// with its caption drawn.
TEST_F(BoxTest, NestedOkBoxesAreAnsweredTopFirstWithTheKnobsPush)
{
    SetOkBoxAnswerer(nullptr);
    auto* knob = new CountingKnob;  // the stack's
    shell.m_DialogStack.Push(nullptr, nullptr, nullptr, knob);
    std::vector<std::string> order;
    bool panelCovered = false, captions = true;
    // The outer callback runs in the outer box's loop and opens the inner box from there, so the
    // inner ShowOkBox() must return before the outer one can. The inner callback is queued first
    // and runs in the inner box's loop.
    QTimer::singleShot(0, [&] {
        COkBox* outer = COkBox::Current();
        ASSERT_NE(outer, nullptr);
        QTimer::singleShot(0, [&] {
            COkBox* inner = COkBox::Current();
            ASSERT_NE(inner, nullptr);
            ASSERT_NE(inner, outer);
            const QImage shot = testscreen::Screen(*main);
            testscreen::Keep(shot, "okbox-nested.png");
            for (COkBox* box : {outer, inner}) {
                const QRect place = testscreen::Place(*box, *main);
                // right() is the last column a box covers, so a box may reach column 555 but not
                // 556. The flag keeps its value once either box has set it.
                panelCovered = panelCovered || place.right() >= 556 || !testscreen::kScreen.contains(place);
            }
            const QRect top = testscreen::Place(*inner, *main);
            captions = testscreen::HasCaptionText(shot, QRect(top.left() + 1, top.top() + 1, top.width() - 2, 18));
            torvik::Turn(1);
            // The turn is handled while the inner box is still open; the key that closes it
            // follows.
            QCoreApplication::processEvents();
            SendKey(QEvent::KeyPress, Qt::Key_Return);
            SendKey(QEvent::KeyRelease, Qt::Key_Return);
        });
        ShowOkBox("The inner box", "Inner");
        order.push_back("inner");
        // The inner box is closed by now, so this second push finds the outer one on top.
        SendKey(QEvent::KeyPress, Qt::Key_Return);
        SendKey(QEvent::KeyRelease, Qt::Key_Return);
    });
    ShowOkBox("The outer box", "Outer");
    order.push_back("outer");
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_FALSE(panelCovered);
    EXPECT_TRUE(captions);
    EXPECT_EQ(knob->turns, 0);
    EXPECT_EQ(torvik::GetState().outstanding, 0u);
    EXPECT_EQ(COkBox::Current(), nullptr);
    // The handler belongs to the stack, so its turns are read before it is popped.
    shell.m_DialogStack.Pop(1);
}

}  // namespace
