// The boxes, the help mode and the hard keys in the running program: the
// error event of another process shows the error box, the run/stop key
// starts and stops, the zoom and marker keys act on the frame's trace view,
// the busy box holds the keys, F1 opens the help and Alt+6 leaves it.
#include "app_fixture.h"

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "talvern/dialogs/easykeys.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/helpmode.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/tempdia.h"
#include "tests/support/children.h"
#include "traceview_frame.h"

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// Soft key 6 at a window of its own (the help viewer): Alt+6 by scan codes.
void PressAltSix(QWindow* w)
{
    const auto send = [&](QEvent::Type t, int key, Qt::KeyboardModifiers m, quint32 scan) {
        QKeyEvent e(t, key, m, scan, 0, 0);
        QCoreApplication::sendEvent(w, &e);
    };
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, 0x38);
    send(QEvent::KeyPress, Qt::Key_6, Qt::AltModifier, 7);
    send(QEvent::KeyRelease, Qt::Key_6, Qt::AltModifier, 7);
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, 0x38);
}

class RunningBoxes : public AppTest {
protected:
    void TearDown() override
    {
        CMeasParameters params;
        if (params.MeasurementStarted())
            params.StopMeasurement();
        AppTest::TearDown();
    }
    // F9 down, held on the test's clock, and up again.
    void HoldF9(std::chrono::milliseconds held)
    {
        SendKey(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, 0x43);
        clock.Advance(held);
        SendKey(QEvent::KeyRelease, Qt::Key_F9, Qt::NoModifier, 0x43);
    }
};

TEST_F(RunningBoxes, AnErrorOfAnotherProcessShowsTheBoxUntilItsTimeOrAKey)
{
    Start();
    PushRecorders();
    testsupport::Children kids(60s);
    const pid_t peer = kids.Spawn("talvern_app_peer", {"error", "45"});
    ASSERT_GT(peer, 0);
    ASSERT_EQ(kids.Wait(peer, 20s), 0) << kids.LogFile();
    ASSERT_TRUE(PumpUntil([&] { return app->m_pErrorPopup != nullptr; }));
    auto* box = static_cast<CErrorMessageDlg*>(app->m_pErrorPopup);
    EXPECT_EQ(box->GetText(), GetPhrase(45));
    EXPECT_EQ(box->parentWidget(), &Frame());
    EXPECT_EQ(box->geometry(), QRect(20, 122, 514, 50));
    EXPECT_EQ(app->m_HelpContext, 1000000262u);
    const QImage screen = Frame().grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        screen.save(QDir(dir).filePath("running-errorbox-45.png"));
    EXPECT_EQ(screen.copy(20, 122, 514, 50).convertToFormat(QImage::Format_RGB32),
              box->grab().toImage().convertToFormat(QImage::Format_RGB32));

    // 5000 ms on the program's clock close it.
    clock.Advance(4999ms);
    EXPECT_NE(app->m_pErrorPopup, nullptr);
    clock.Advance(1ms);
    EXPECT_EQ(app->m_pErrorPopup, nullptr);

    // A key closes the next one, and is still the key it was.
    GenerateError(46);
    ASSERT_TRUE(PumpUntil([&] { return app->m_pErrorPopup != nullptr; }));
    app->log.clear();
    Press(Qt::Key_F4, Qt::NoModifier, 0x3E);
    EXPECT_EQ(app->m_pErrorPopup, nullptr);
    EXPECT_EQ(app->log.front(), "FullTrace");
}

TEST_F(RunningBoxes, F9StartsAndStopsAndHeldTwoSecondsAsksForAveraging)
{
    Start();
    CMeasParameters params;
    params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
    Pump();
    HoldF9(200ms);
    EXPECT_TRUE(params.MeasurementStarted());
    HoldF9(200ms);
    EXPECT_FALSE(params.MeasurementStarted());

    // Held 2 s in refresh: the frame's "averaging" first, then the start.
    app->log.clear();
    const auto paused = clock.TotalPaused();
    HoldF9(2000ms);
    EXPECT_EQ(app->log.front(), "averaging");
    EXPECT_EQ(clock.TotalPaused() - paused, 500ms);
    EXPECT_TRUE(params.MeasurementStarted());
}

TEST_F(RunningBoxes, TheZoomAndMarkerKeysActOnTheFramesTraceView)
{
    traceviewtest::PlaceLinkTrace(0, 16000);
    Start();
    CTraceViewDia* view = Frame().GetTraceView();
    ASSERT_NE(view, nullptr);
    const uint16_t h = view->GetZoom().horizontalStep;
    const uint16_t v = view->GetZoom().verticalStep;
    Press(Qt::Key_Right, Qt::AltModifier, 0x4D);  // HO narrows
    Press(Qt::Key_Right, Qt::AltModifier, 0x4D);
    const uint16_t narrow = view->GetZoom().horizontalStep;
    EXPECT_GT(narrow, h);
    Press(Qt::Key_Left, Qt::AltModifier, 0x4B);  // HI widens
    EXPECT_EQ(view->GetZoom().horizontalStep, narrow - 1);
    Press(Qt::Key_Down, Qt::AltModifier, 0x50);  // VO narrows
    EXPECT_EQ(view->GetZoom().verticalStep, v + 1);
    Press(Qt::Key_Up, Qt::AltModifier, 0x48);  // VI widens
    EXPECT_EQ(view->GetZoom().verticalStep, v);

    const uint16_t marker = view->GetActiveMarker();
    Press(Qt::Key_F2, Qt::NoModifier, 0x3C);
    EXPECT_EQ(view->GetActiveMarker(), (marker + 1) % 4);
    Press(Qt::Key_F3, Qt::NoModifier, 0x3D);
    EXPECT_EQ(app->m_MarkerZoomFlag, 1);
    EXPECT_NE(view->GetZoom().horizontalStep, 0);
    Press(Qt::Key_F4, Qt::NoModifier, 0x3E);
    EXPECT_EQ(app->m_MarkerZoomFlag, 0);
    EXPECT_EQ(view->GetZoom().horizontalStep, 0);
    EXPECT_EQ(app->m_HelpContext, 1000000206u);
}

TEST_F(RunningBoxes, TheBusyBoxHoldsTheKeysAndTheDataEvents)
{
    Start();
    PushRecorders();
    // Typed and signalled while the box is up.
    QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier, 0x3C, 0, 0));
    QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier, 0x3C, 0, 0));
    const size_t handled = app->handled.size();
    CMeasParameters().SetCurrentTrace(0);
    EXPECT_EQ(app->RunBusyMessageBox(420), 0);
    EXPECT_EQ(app->handled.size(), handled) << "the events waited for the box";
    Pump();
    EXPECT_EQ(app->log.front(), "beep") << "the chart is a later part's";
    EXPECT_EQ(std::count(app->log.begin(), app->log.end(), "NextMarker"), 0);
    ASSERT_TRUE(PumpUntil([&] { return app->handled.size() > handled; }));
}

TEST_F(RunningBoxes, F1OpensTheHelpAtTheKeysTopicAndAlt6LeavesIt)
{
    Start();
    CDeviceSettings().SetUserMode(USER_MODE_EASY);
    Pump();
    // The last key was a zoom key: its topic, in Easy mode's help.
    Press(Qt::Key_F4, Qt::NoModifier, 0x3E);
    const int contexts = app->m_DialogStack.GetCount();
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [this] { clock.Advance(1000ms); });
    mover.start(5);
    Press(Qt::Key_F1, Qt::NoModifier, 0x3B);
    mover.stop();
    auto* viewer = static_cast<CHelpViewer*>(FindHelpViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), kHelpEasyTitle);
    EXPECT_EQ(viewer->GetTopic(), MapHelpContext(1000000206));
    EXPECT_EQ(app->m_HelpMode, 1);
    EXPECT_EQ(Frame().GetSKeyPanel()->GetShownPage(), 10u);
    EXPECT_EQ(viewer->geometry(), QRect(0, 0, 556, 480)) << "the soft-key column stays in sight";
    const QImage page = viewer->grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        page.save(QDir(dir).filePath("help-easy-1000000040.png"));

    // Soft key 6 at the viewer: Alt+6, which the loop hands back as the end
    // of help.
    PressAltSix(viewer->windowHandle());
    ASSERT_TRUE(PumpUntil([&] { return app->m_HelpMode == 0; }));
    Pump();
    EXPECT_EQ(FindHelpViewer(), nullptr);
    EXPECT_EQ(app->m_DialogStack.GetCount(), contexts);
    // Easy mode's root soft keys: the user keys.
    EXPECT_EQ(Frame().GetSKeyPanel()->GetShownPage(), CCraftSKeyHandler::kLabelPageUserKeys);
    // The keys are the instrument's again.
    app->log.clear();
    PushRecorders();
    Press(Qt::Key_F2, Qt::NoModifier, 0x3C);
    EXPECT_EQ(app->log.front(), "NextMarker");
}

// The help command waits 1000 ms once its viewer is up and returns; the
// busy box stays 5000 ms more on the clock for the viewer opened afresh, and
// then goes. Soft key 6 pressed while a nested loop runs still leaves the
// help, when that ends.
TEST_F(RunningBoxes, TheHelpIsUsableOnceItsViewerIsUpAndItsWayOutIsNeverLost)
{
    Start();
    Pump();
    const auto before = clock.Now();
    // The clock moves on a tenth of a second at a time while the box is up.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [this] {
        if (CBusyMessageDlg::Current())
            clock.Advance(100ms);
    });
    tick.start(1);
    Press(Qt::Key_F1, Qt::NoModifier, 0x3B);
    tick.stop();
    auto* viewer = static_cast<CHelpViewer*>(FindHelpViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_GE(clock.Now() - before, 1000ms + kHelpViewerPause) << "the viewer's wait and the box's";
    EXPECT_LT(clock.Now() - before, 1000ms + kHelpViewerPause + 300ms) << "and no longer";
    EXPECT_EQ(CBusyMessageDlg::Current(), nullptr);
    EXPECT_EQ(app->m_HelpMode, 1);

    // Alt+6 at the viewer while another loop runs (a box, say).
    {
        CModalScope nested;
        QEventLoop loop;
        QTimer::singleShot(0, [&] {
            PressAltSix(viewer->windowHandle());
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
        });
        loop.exec();
        EXPECT_EQ(app->m_HelpMode, 1) << "left only once the loop has ended";
    }
    EXPECT_TRUE(PumpUntil([&] { return app->m_HelpMode == 0; }, 30s));
    EXPECT_EQ(FindHelpViewer(), nullptr);
}

// Raises, in the order they came.
class RaiseLog : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::ZOrderChange)
            raised.push_back(watched);
        return false;
    }
    std::vector<QObject*> raised;
};

// Soft key 6 brings the frame back to the front, and the dialog the help
// was opened over stays over the frame: no window manager keeps it there.
TEST_F(RunningBoxes, LeavingTheHelpBringsTheFrameBackWithItsDialogOverIt)
{
    Start();
    ASSERT_TRUE(Frame().OnCommand(32997));  // the About box
    auto* about = dynamic_cast<CTempDia*>(app->m_pCurrentDialog);
    ASSERT_NE(about, nullptr);
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [this] { clock.Advance(1000ms); });
    mover.start(5);
    Press(Qt::Key_F1, Qt::NoModifier, 0x3B);
    mover.stop();
    auto* viewer = static_cast<CHelpViewer*>(FindHelpViewer());
    ASSERT_NE(viewer, nullptr);

    RaiseLog log;
    Frame().installEventFilter(&log);
    about->window()->installEventFilter(&log);
    PressAltSix(viewer->windowHandle());
    ASSERT_TRUE(PumpUntil([&] { return app->m_HelpMode == 0; }));
    ASSERT_FALSE(log.raised.empty());
    EXPECT_EQ(log.raised.front(), &Frame());
    EXPECT_EQ(log.raised.back(), about->window()) << "the dialog over the frame";
    EXPECT_EQ(app->m_pCurrentDialog, about);
}

}  // namespace
