// The main loop: data-model events beside the input, nested loops that hold
// the events back, the knob messages and their acknowledgement, the idle
// time-out and the screen saver, the end of the help mode, and the end of
// the program.
#include "app_fixture.h"

#include "dravisk/model/communicate.h"
#include "platform/torvik/torvik.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/app/screensaver.h"
#include "tests/support/children.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;

int Count(const std::vector<uint16_t>& handled, uint16_t index)
{
    return static_cast<int>(std::count(handled.begin(), handled.end(), index));
}

TEST_F(AppTest, WhatStartUpLeftSignalledRunsBeforeAnyInput)
{
    ASSERT_EQ(app->InitInstance(), 1);
    // The user mode of the start-up would put the root's soft keys back and
    // take the recorders off.
    app->ResetWaitEvent(kWaitUserMode);
    app->m_DialogStack.Push(nullptr, new RecordingSKeys(app->log), new RecordingHKeys(app->log),
                            new RecordingKnob(app->log));
    // A key that was queued before the loop started.
    QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, 0x43, 0, 0));
    app->log.clear();
    app->StartLoop();
    Pump();
    const auto key = std::find(app->log.begin(), app->log.end(), "RunStop");
    ASSERT_NE(key, app->log.end()) << "the key is the user's once the current trace came";
    ASSERT_NE(key, app->log.begin());
    EXPECT_EQ(app->log.front(), "event 0");
    EXPECT_TRUE(std::all_of(app->log.begin(), key, [](const std::string& s) { return s.rfind("event", 0) == 0; }));
}

TEST_F(AppTest, AnEventOfAnotherProcessIsHandledOnTheUserInterfaceThread)
{
    Start();
    Children kids(30s);
    const pid_t peer = kids.Spawn("talvern_app_peer", {"message"});
    ASSERT_GT(peer, 0);
    EXPECT_TRUE(PumpUntil([&] { return Count(app->handled, kWaitMessageLine) == 1; })) << kids.LogFile();
    EXPECT_EQ(kids.Wait(peer, 10s), 0);
    // Reset before it was handled: one event, one handling.
    EXPECT_FALSE(app->m_hWaitHandles[kWaitMessageLine]->IsSet());
    Pump();
    EXPECT_EQ(Count(app->handled, kWaitMessageLine), 1);
}

TEST_F(AppTest, ANestedLoopHoldsTheEventsUntilItEndsOrHandsThemOn)
{
    Start();
    CCommunicate comm;
    bool heldWhileNested = false, handedOn = false, heldAgain = false;
    {
        CModalScope nested;
        QEventLoop loop;
        QTimer::singleShot(0, [&] { comm.MessageLine("one"); });
        QTimer::singleShot(300, [&] {
            heldWhileNested = Count(app->handled, kWaitMessageLine) == 0;
            app->DispatchPendingDataEvents();
            handedOn = Count(app->handled, kWaitMessageLine) == 1;
            comm.MessageLine("two");
        });
        QTimer::singleShot(600, [&] {
            heldAgain = Count(app->handled, kWaitMessageLine) == 1;
            loop.quit();
        });
        loop.exec();
    }
    EXPECT_TRUE(heldWhileNested);
    EXPECT_TRUE(handedOn);
    EXPECT_TRUE(heldAgain);
    EXPECT_TRUE(PumpUntil([&] { return Count(app->handled, kWaitMessageLine) == 2; }));
}

// A knob handler that asks the trace window for its repaint, as a cursor
// move does; the repaint acknowledges.
class RepaintKnob : public CRPGHandler {
public:
    explicit RepaintKnob(CTraceWnd& wnd) : m_wnd(wnd) {}
    void Turn(int16_t) override
    {
        GetShellApp()->m_KnobMoveAwaitsRepaint = 1;
        m_wnd.update();
    }

private:
    CTraceWnd& m_wnd;
};

// A knob handler whose turn runs menu commands (as a menu chosen with the
// knob does).
class CommandKnob : public CRPGHandler {
public:
    explicit CommandKnob(CMainFrame& frame) : m_frame(frame) {}
    void Turn(int16_t) override
    {
        m_frame.OnCommand(32768);
        m_frame.OnCommand(33019);
    }

private:
    CMainFrame& m_frame;
};

TEST_F(AppTest, EachKnobMessageIsAcknowledgedOnce)
{
    Start();
    PushRecorders();
    torvik::Turn(1);
    ASSERT_TRUE(PumpUntil([&] { return app->log.size() == 1; }));
    torvik::Turn(3);
    ASSERT_TRUE(PumpUntil([&] { return app->log.size() == 2; }));
    torvik::Turn(-2);
    ASSERT_TRUE(PumpUntil([&] { return app->log.size() == 3; }));
    // A fast turn counts more than its steps.
    EXPECT_EQ(app->log, (Log{"Turn 1", "Turn 9", "Turn -4"}));

    // A turn that waits for the trace window's picture is acknowledged by it.
    app->m_DialogStack.ReplaceKnobHandler(new RepaintKnob(*Frame().GetTraceWnd()));
    torvik::Turn(1);
    ASSERT_TRUE(PumpUntil([&] { return torvik::GetState().acknowledged == 4; }));
    EXPECT_EQ(app->m_KnobMoveAwaitsRepaint, 0);

    // A menu command the turn runs acknowledges it, once however many run.
    app->m_DialogStack.ReplaceKnobHandler(new CommandKnob(Frame()));
    torvik::Turn(1);
    ASSERT_TRUE(PumpUntil([&] { return torvik::GetState().acknowledged == 5; }));
    // Inside a nested loop the frame takes the message: the steps as they come.
    app->m_DialogStack.ReplaceKnobHandler(new RecordingKnob(app->log));
    app->log.clear();
    {
        CModalScope nested;
        torvik::Turn(3);
        ASSERT_TRUE(PumpUntil([&] { return !app->log.empty(); }));
    }
    EXPECT_EQ(app->log, (Log{"Turn 3"}));
    const torvik::DriverState knob = torvik::GetState();
    EXPECT_EQ(knob.posted, 6u);
    EXPECT_EQ(knob.acknowledged, 6u);
    EXPECT_EQ(knob.unmatched, 0u);
    EXPECT_EQ(knob.writtenOff, 0u);
}

TEST_F(AppTest, AVeryFastTurnStaysASixteenBitStepCount)
{
    Start();
    PushRecorders();
    torvik::Turn(200);
    torvik::Turn(-1);
    ASSERT_TRUE(PumpUntil([&] { return app->log.size() == 2; }));
    // 200 x 200 would not fit: the most a turn can count.
    EXPECT_EQ(app->log, (Log{"Turn 32767", "Turn -1"}));
}

TEST_F(AppTest, IdleStartsTheScreenSaverAndAKnobTurnEndsIt)
{
    Start();
    PushRecorders();
    CScreenSaver& saver = *app->GetScreenSaver();
    clock.Advance(299999ms);
    EXPECT_FALSE(app->m_ScreenSaverRunning);
    // A data-model event starts the time anew.
    CCommunicate().MessageLine("busy");
    ASSERT_TRUE(PumpUntil([&] { return Count(app->handled, kWaitMessageLine) == 1; }));
    clock.Advance(299999ms);
    EXPECT_FALSE(app->m_ScreenSaverRunning);
    clock.Advance(1ms);
    EXPECT_TRUE(app->m_ScreenSaverRunning);
    EXPECT_TRUE(saver.IsRunning());
    QImage shot = Frame().grab().toImage();
    EXPECT_EQ(shot.pixelColor(320, 240), QColor(Qt::black));

    // A key ends the picture, but not the saver's flag, and goes nowhere: a
    // screen-saver program has the focus and takes the key that ends it;
    // only the knob's messages reach the main window, which is why the loop
    // ends the saver with a Shift of its own on a knob turn.
    app->log.clear();
    Press(Qt::Key_F2, Qt::NoModifier, 0x3C);
    EXPECT_FALSE(saver.IsRunning());
    EXPECT_TRUE(app->m_ScreenSaverRunning);
    EXPECT_TRUE(std::none_of(app->log.begin(), app->log.end(), [](const std::string& s) { return s == "NextMarker"; }));

    // Another five minutes: it comes back; the knob ends it with a Shift key.
    clock.Advance(300000ms);
    EXPECT_TRUE(saver.IsRunning());
    app->log.clear();
    torvik::Turn(1);
    ASSERT_TRUE(PumpUntil([&] { return !saver.IsRunning(); }));
    EXPECT_FALSE(app->m_ScreenSaverRunning);
    Pump();
    EXPECT_EQ(app->log, (Log{"Turn 1", "KeyUp " + std::to_string(vk::kShift)}));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/screensaver.png");
}

TEST_F(AppTest, TheEndOfHelpClosesTheViewerAndPopsTheHelpContext)
{
    Start();
    const int before = app->m_DialogStack.GetCount();
    app->m_HelpMode = 1;
    app->m_HelpHookHandle = 7;
    PushRecorders(10);
    app->GetMessageLine()->AddMessage(phrase::kMsgHelpMode);
    QWidget viewer;
    viewer.setWindowTitle("OTDR Expert Mode");
    viewer.show();
    const auto endOfHelp = torvik::MessageEventType(COtdrApp::kEndOfHelpMessage);
    QCoreApplication::postEvent(&Frame(), new QEvent(endOfHelp));
    ASSERT_TRUE(PumpUntil([&] { return !viewer.isVisible(); }));
    EXPECT_EQ(app->m_HelpMode, 0);
    EXPECT_EQ(app->m_HelpHookHandle, 0u);
    EXPECT_EQ(app->m_DialogStack.GetCount(), before);
    EXPECT_EQ(app->GetMessageLine()->GetCount(), 0);
    EXPECT_EQ(clock.TotalPaused(), 800ms);

    // With the help mode off the message changes nothing.
    PushRecorders(10);
    QCoreApplication::postEvent(&Frame(), new QEvent(endOfHelp));
    Pump();
    EXPECT_EQ(app->m_DialogStack.GetCount(), before + 1);
}

TEST_F(AppTest, TheTerminateEventEndsTheProgramWhichTellsTheOthers)
{
    ASSERT_EQ(app->InitInstance(), 1);
    Children kids(60s);
    const pid_t other = kids.Spawn("talvern_app_peer", {"await-terminate"});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(kids.WaitFor(other, "ready", 20s)) << kids.LogFile();
    // Another process ends the instrument (it sets our terminate event).
    // The timer is the test's own, so that it goes with the test however
    // the loop ends.
    QTimer terminate;
    terminate.setSingleShot(true);
    QObject::connect(&terminate, &QTimer::timeout, [&] { app->m_hWaitHandles[kWaitTerminate]->Set(); });
    terminate.start(200);
    EXPECT_EQ(app->Run(), 0);
    EXPECT_TRUE(Count(app->handled, kWaitTerminate) >= 1);
    // The peer subscribed after our start-up, and still hears the end.
    EXPECT_TRUE(kids.WaitFor(other, "ended", 20s)) << kids.LogFile();
    EXPECT_EQ(kids.Wait(other, 10s), 0);
}

}  // namespace
