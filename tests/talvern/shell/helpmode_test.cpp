// The help mode: the three input filters as tables, the viewer at the topic
// of the last key, the front panel inside it, and the way back.
#include "boxes_fixture.h"
#include "dravisk/model/devicesettings.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/messagedlg.h"
#include "tests/support/fifo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace boxtest;
using namespace std::chrono_literals;

// Flags for the filters, joined with a bar. A key let go while Alt is down is kAlt | kUp, but the
// release of Alt itself is kUp alone, since Alt is no longer held by then.
constexpr uint32_t kUp = kKeyReleased;
constexpr uint32_t kAlt = kAltHeld;

// A window that records the synthetic keys it gets, as "+Tab" and "-Tab".
class KeySink : public QWidget {
public:
    // The title matters: the mouse test gives a second sink the viewer's title, so that the filter
    // takes it for the viewer.
    KeySink() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setWindowTitle(QStringLiteral("sink"));
        setGeometry(0, 0, 100, 100);
        show();
    }
    std::vector<std::string> keys;

protected:
    bool event(QEvent* e) override
    {
        // Key events end here and do not go on to QWidget, which would use Tab to move the focus.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            std::string name = QKeySequence(k->key()).toString().toStdString();
            // The prefix depends on the modifier and not on the key. An Alt press that already
            // carries the Alt modifier is therefore recorded as "+Alt+Alt", and the Alt release
            // without it as "-Alt".
            if (k->modifiers() & Qt::AltModifier)
                name = "Alt+" + name;
            keys.push_back((e->type() == QEvent::KeyPress ? "+" : "-") + name);
            return true;
        }
        return QWidget::event(e);
    }
};

// Counts the events that reach an object and match, and lets them on.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, std::function<bool(QEvent*)> match) : m_match(std::move(match))
    {
        // The watched object has to exist already. Qt drops the filter by itself when this counter
        // is destroyed, so a counter can live on a test's stack.
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += m_match(e) ? 1 : 0;
        return false;
    }

private:
    std::function<bool(QEvent*)> m_match;
};

bool IsKeyPress(QEvent* e, int key)
{
    // The type is tested first, because the cast is valid for key events only.
    return e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key;
}

// Calls the filter functions directly, without the help mode of the shell. The sink is the
// foreground window, so the keys a filter sends arrive there and can be compared.
class HelpFilters : public BoxTest {
protected:
    void SetUp() override
    {
        BoxTest::SetUp();
        BringToForeground(&sink);
    }
    std::vector<std::string> Sent()
    {
        // Synthetic keys may still be queued when a filter returns, so the events are worked off
        // before the list is read.
        Settle();
        auto keys = std::move(sink.keys);
        // A vector that has been moved from has no guaranteed content, so it is emptied explicitly
        // before the next step records into it.
        sink.keys.clear();
        return keys;
    }
    KeySink sink;
};

TEST_F(HelpFilters, TheKeyboardFilterHandsEachKeyOnOrHoldsItBack)
{
    // A result of 1 means the filter keeps the key back, 0 means it goes on to the window.
    struct Step {
        const char* what;
        uint32_t key;
        uint32_t flags;
        int32_t result;
        std::vector<std::string> sent;
    };
    // The steps form one sequence, because the filter remembers keys between calls, so they must
    // not be reordered. A chord is noted when its key is released with Alt held and acts when Alt
    // is released: Alt+Down released returns 1 and sends nothing, then the Alt release sends Page
    // Up. Several chords are fed by their release alone, which shows that the press is not needed.
    const Step steps[] = {
        {"Enter pressed: held back", vk::kReturn, 0, 1, {}},
        {"Enter released: replayed whole", vk::kReturn, kUp, 1, {"+Return", "-Return"}},
        {"the replayed press goes through", vk::kReturn, 0, 0, {}},
        {"the replayed release too", vk::kReturn, kUp, 0, {}},
        {"the next real Enter is held again", vk::kReturn, 0, 1, {}},
        {"F1 is held back", vk::kF1, 0, 1, {}},
        {"its release too", vk::kF1, kUp, 1, {}},
        {"a chord key without Alt goes through", '5', 0, 0, {}},
        {"an arrow without Alt goes through", vk::kUp, 0, 0, {}},
        {"Alt itself is held back", vk::kMenu, kAlt, 1, {}},
        {"Alt+Up pressed", vk::kUp, kAlt, 1, {}},
        {"Alt+Up released", vk::kUp, kAlt | kUp, 1, {}},
        {"Alt released: Page Down", vk::kMenu, kUp, 1, {"+PgDown", "-PgDown"}},
        {"Alt+Down", vk::kDown, kAlt | kUp, 1, {}},
        {"Alt released: Page Up", vk::kMenu, kUp, 1, {"+PgUp", "-PgUp"}},
        {"Alt+Right", vk::kRight, kAlt | kUp, 1, {}},
        {"Alt released: Tab", vk::kMenu, kUp, 1, {"+Tab", "-Tab"}},
        {"Alt+Left", vk::kLeft, kAlt | kUp, 1, {}},
        {"Alt released: Shift+Tab", vk::kMenu, kUp, 1, {"+Shift", "+Tab", "-Tab", "-Shift"}},
        {"Alt+5", '5', kAlt | kUp, 1, {}},
        {"Alt released: nothing", vk::kMenu, kUp, 1, {}},
        {"Alt+2 is no chord but stays back", '2', kAlt, 1, {}},
        {"a plain letter goes through", 'A', 0, 0, {}},
        {"a code below 0 always goes through", vk::kF1, 0, 0, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The code comes from the wording of the step: a text with "below 0" gives -1, any other
        // gives 0. Changing that text changes what is tested. F1 is held back with code 0 but goes
        // through with -1.
        const int32_t code = std::string(s.what).find("below 0") != std::string::npos ? -1 : 0;
        EXPECT_EQ(HelpKeyboardHookProc2(code, s.key, s.flags), s.result);
        EXPECT_EQ(Sent(), s.sent);
    }
}

TEST_F(HelpFilters, Alt6LeavesTheHelpModeAndLetsTheNextF1ReleaseThrough)
{
    // Message 0x403 is the request to end the help mode. The counter sits on the main window, to
    // which the filter sends it.
    EventCounter endOfHelp(main.get(), [](QEvent* e) { return e->type() == torvik::MessageEventType(0x403); });
    EXPECT_EQ(HelpKeyboardHookProc2(0, '1', kAlt | kUp), 1);  // pending, then overtaken by the order
    EXPECT_EQ(HelpKeyboardHookProc2(0, '6', kAlt | kUp), 1);
    EXPECT_EQ(HelpKeyboardHookProc2(0, vk::kMenu, kUp), 1);   // Alt+1 acts first
    EXPECT_EQ(HelpKeyboardHookProc2(0, vk::kMenu, kUp), 1);   // then Alt+6
    Settle();
    EXPECT_EQ(endOfHelp.count, 1);
    EXPECT_EQ(ForegroundWindow(), main.get());
    // Alt+1 and Alt+6 were both waiting, and each Alt release carried out one of them, so no
    // pending order may be left. The F1 flag stays set until a release uses it.
    const HelpKeyboardFlags flags = GetHelpKeyboardFlags();
    EXPECT_TRUE(flags.f1Release);
    for (bool p : flags.pending)
        EXPECT_FALSE(p);
    // The press is still held back and leaves the flag alone. The first release goes through and
    // uses it up, so the second is held back again.
    EXPECT_EQ(HelpKeyboardHookProc2(0, vk::kF1, 0), 1);
    EXPECT_EQ(HelpKeyboardHookProc2(0, vk::kF1, kUp), 0);
    EXPECT_EQ(HelpKeyboardHookProc2(0, vk::kF1, kUp), 1);
}

TEST_F(HelpFilters, TheMouseFilterTurnsTheSoftKeyColumnIntoSoftKeys)
{
    // Stands in for the viewer through its title alone. The keys go to this window, so the loop
    // reads viewer.keys and not Sent(), which empties the other sink.
    KeySink viewer;
    viewer.setWindowTitle(kHelpExpertTitle);
    struct Click {
        const char* what;
        uint32_t message;
        int x, y;
        int32_t result;
        std::vector<std::string> sent;
        std::chrono::milliseconds paused;
    };
    // Within the column the height picks the box: y 100 is box 2 and sends Alt+2, y 434 is box 6
    // and sends Alt+6, each with pauses of 200 ms in sum. Box 1 sends no key and only changes the
    // window in front. Outside the column a left press goes through at y 300 but not at y 30.
    const Click clicks[] = {
        {"box 2 presses soft key 2", 513, 600, 100, 1, {"+Alt+Alt", "+Alt+2", "-Alt+2", "-Alt"}, 200ms},
        {"its release only stays back", 514, 600, 100, 1, {}, 0ms},
        {"box 1 brings the viewer up", 513, 600, 30, 1, {}, 0ms},
        {"between boxes 1 and 2 nothing", 513, 600, 60, 1, {}, 0ms},
        {"box 6", 513, 620, 434, 1, {"+Alt+Alt", "+Alt+6", "-Alt+6", "-Alt"}, 200ms},
        {"a right click is held back", 516, 300, 300, 1, {}, 0ms},
        {"a middle click too", 519, 300, 300, 1, {}, 0ms},
        {"a left click goes through", 513, 300, 300, 0, {}, 0ms},
        {"but not on the title band", 513, 300, 30, 1, {}, 0ms},
        {"a move is no button message", 512, 600, 100, 0, {}, 0ms},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        // Put in front before each click, so that a viewer found in front afterwards was brought
        // there by the filter.
        BringToForeground(&sink);
        const auto before = clock.TotalPaused();
        EXPECT_EQ(HelpMouseHookProc(0, c.message, c.x, c.y), c.result);
        Settle();
        EXPECT_EQ(viewer.keys, c.sent);
        viewer.keys.clear();
        EXPECT_EQ(clock.TotalPaused() - before, c.paused);
        // Any left press in the column brings the viewer up, even one at y 60 that hits no box.
        if (c.x >= 565 && c.message == 513) {
            EXPECT_EQ(ForegroundWindow(), &viewer);
        }
    }
}

TEST_F(HelpFilters, TheMenuFilterLetsAHeldAltOpenOneStep)
{
    // The first Alt press goes through and its repeats are held back. Pressing 3 does not change
    // that, but releasing 3 does: the Alt press after it goes through again.
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, vk::kMenu, kAlt), 0);
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, vk::kMenu, kAlt), 1);
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, vk::kMenu, kAlt), 1);
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, '3', kAlt), 0);
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, vk::kMenu, kAlt), 1);
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, '3', kAlt | kUp), 0);
    EXPECT_EQ(HelpKeyboardMenuHookProc(0, vk::kMenu, kAlt), 0);
    // Installed around a menu: the second Alt press never reaches it.
    ASSERT_NE(InstallKeyboardMenuHook(), 0u);
    EXPECT_EQ(InstallKeyboardMenuHook(), InstallKeyboardMenuHook()) << "installed once";
    // The direct calls above have just used up the one Alt press that is let through. Releasing
    // another key allows the next one, so the first of the three presses below arrives and the
    // other two do not.
    SendKey(QEvent::KeyRelease, Qt::Key_2, Qt::AltModifier);
    EventCounter altPresses(Window(), [](QEvent* e) { return IsKeyPress(e, Qt::Key_Alt); });
    for (int i = 0; i < 3; ++i)
        SendKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(altPresses.count, 1);
    EXPECT_EQ(DeInstallKeyboardMenuHook(), 1);
    // A second removal also returns 1, so a caller need not know whether the filter is still
    // installed.
    EXPECT_EQ(DeInstallKeyboardMenuHook(), 1);
}

// --- the help mode in the shell --------------------------------------------------

class HelpMode : public BoxTest {
protected:
    void SetUp() override
    {
        BoxTest::SetUp();
        InstallHelpPages();
        CDeviceSettings().SetUserMode(USER_MODE_EXPERT);
        // The main loop's end of help.
        main->installEventFilter(&endOfHelp);
        // Set before any test body runs, because the filter hands this pointer on as soon as the
        // end message arrives.
        endOfHelp.shell = &shell;
    }
    // Null while no viewer is open. It is looked up at each call, since a viewer can be closed or
    // replaced in between. Heading, TopText and AltChord use the result unchecked, so a test first
    // asserts that there is one.
    CHelpViewer* Viewer() { return static_cast<CHelpViewer*>(FindHelpViewer()); }
    // F1 on the root context: the busy box, then the viewer; the viewer's
    // wait runs on the test's clock.
    // F1 behind its busy box, the shell's clock moved on a tenth of a second
    // at a time while the box is up: its wait for the viewer runs on it.
    void PressF1()
    {
        // OnHelp does not return before the busy box is gone, so the clock has to be moved from
        // inside the box's own event loop. The timer fires there every millisecond of real time
        // and adds 100 ms of test time: 6 s of waiting take 60 ticks. Once the box is gone the
        // clock stands still.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (CBusyMessageDlg::Current())
                clock.Advance(100ms);
        });
        tick.start(1);
        shell.m_pCurrentHKeyHandler->OnHelp();
    }
    // The text of the blocks at the top of the viewer's page.
    // The heading of `topic` in the viewer's help file.
    std::string Heading(uint32_t topic)
    {
        std::ifstream in(Viewer()->GetFile().toStdString());
        const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string anchor = "<a name=\"" + std::to_string(topic) + "\"></a><h2>";
        const auto at = page.find(anchor);
        // A missing heading gives a text that no page contains, so the caller's search fails and
        // its message names the topic.
        if (at == std::string::npos)
            return "(no heading of " + std::to_string(topic) + ")";
        // The heading starts right behind the anchor. For a ten-digit topic the anchor has 29
        // characters, so one found at 100 puts the heading at 129, and it runs up to the closing
        // tag.
        const auto begin = at + anchor.size();
        return page.substr(begin, page.find("</h2>", begin) - begin);
    }
    std::string TopText()
    {
        CHelpViewer* v = Viewer();
        std::string text;
        // Ten probes, at y 2, 8 and so on up to 56, each add the text of the block at that height.
        // A tall block shows up several times, so callers search the result for a heading and do
        // not compare it whole.
        for (int y = 2; y < 60; y += 6)
            text += v->cursorForPosition(QPoint(10, y)).block().text().toStdString() + "|";
        return text;
    }
    void AltChord(int key)
    {
        // The keys go to the viewer's native window and not to its widget, as the front panel's
        // keys would arrive while the viewer is in front.
        QWindow* w = Viewer()->windowHandle();
        auto send = [&](QEvent::Type t, int k, Qt::KeyboardModifiers m) {
            QKeyEvent e(t, k, m, 0, 0, 0);
            QCoreApplication::sendEvent(w, &e);
        };
        send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        send(QEvent::KeyPress, key, Qt::AltModifier);
        send(QEvent::KeyRelease, key, Qt::AltModifier);
        // This release carries no Alt modifier, like kUp alone in the filter's table, and it is
        // the event that carries out the chord.
        send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        Settle();
    }

    struct EndOfHelp : QObject {
        CShellApp* shell = nullptr;
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Other events of the main window pass untouched. The end message is consumed after
            // LeaveHelpMode, so the window itself does not handle it a second time.
            if (e->type() != torvik::MessageEventType(0x403))
                return false;
            ++count;
            LeaveHelpMode(*shell);
            return true;
        }
    } endOfHelp;
};

TEST_F(HelpMode, F1OpensTheViewerAtTheTopicOfTheLastKeyBehindTheBusyBox)
{
    shell.m_HelpContext = 1000000206;
    PressF1();
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(Viewer()->windowTitle(), kHelpExpertTitle);
    EXPECT_EQ(Viewer()->GetTopic(), 1000000206u);
    // The topic number alone does not show that the page has moved, so the heading must also stand
    // in the top 60 pixels.
    EXPECT_NE(TopText().find(Heading(1000000206)), std::string::npos) << TopText();
    EXPECT_EQ(shell.m_HelpMode, 1);
    EXPECT_NE(shell.m_HelpHookHandle, 0u);
    // The command waited 1 s for its viewer, and the box stayed 5 s more for
    // the viewer opened afresh, then went.
    EXPECT_GE(clock.Now(), 1000ms + kHelpViewerPause);
    // With 1 s and 5 s the lower bound is 6000 ms. The clock moves in steps of 100 ms, so the
    // upper bound of 6300 ms leaves room for two more ticks before the box is gone.
    EXPECT_LT(clock.Now(), 1000ms + kHelpViewerPause + 300ms);
    EXPECT_EQ(CBusyMessageDlg::Current(), nullptr);

    // The help context: blank soft keys, the knob for the viewer.
    EXPECT_STREQ(shell.m_pCurrentSKeyHandler->GetClassName(), "CHelpSKeyHandler");
    EXPECT_STREQ(shell.m_pCurrentHKeyHandler->GetClassName(), "CDummyHKeyHandler");
    EXPECT_STREQ(shell.m_pCurrentRPGHandler->GetClassName(), "CTabRPGHandler");
    EXPECT_EQ(shell.panel->GetShownPage(), 10u);
}

TEST_F(HelpMode, EveryTopicOfTheTableHasItsPlaceInBothModes)
{
    const uint32_t topics[] = {1000000057, 1000000161, 1000000162, 1000000163, 1000000164, 1000000169,
                               1000000206, 1000000208, 1000000210, 1000000262, 1000000263, 1000000264,
                               1000000266, 1000000267, 1000000268, 1000000269, 1000000270, 1000000271,
                               1000000272, 1000000273, 1000000278, 1000000291, 1000000292, 1000000280,
                               1000000285, 1000000296};
    for (const user_mode mode : {USER_MODE_EXPERT, USER_MODE_EASY}) {
        CDeviceSettings().SetUserMode(mode);
        for (const uint32_t topic : topics) {
            // Expert pages use the topic as it is, easy pages use its mapped number: 1000000206 is
            // shown as 1000000040. A result of 0 would mean that easy mode has no place for the
            // topic.
            const uint32_t shown = mode == USER_MODE_EXPERT ? topic : MapHelpContext(topic);
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(topic));
            ASSERT_NE(shown, 0u);
            shell.m_HelpContext = topic;
            // shell.OnHelp() is called without the key handler here, so the test pushes the three
            // handlers that F1 leaves on top in the test above.
            shell.m_DialogStack.Push(nullptr, new CHelpSKeyHandler, new CDummyHKeyHandler, new CTabRPGHandler);
            shell.OnHelp();
            ASSERT_NE(Viewer(), nullptr);
            EXPECT_EQ(Viewer()->windowTitle(), mode == USER_MODE_EXPERT ? kHelpExpertTitle : kHelpEasyTitle);
            EXPECT_EQ(Viewer()->GetTopic(), shown);
            const std::string top = TopText();
            EXPECT_NE(top.find(Heading(shown)), std::string::npos) << top;
            // A page says what it is about, never the number it is filed under.
            EXPECT_EQ(Viewer()->toPlainText().indexOf(QStringLiteral("Topic 1")), -1);
            LeaveHelpMode(shell);
            Settle();
            // No main loop runs here, so deferred deletions are carried out by hand. Otherwise the
            // closed viewer could still be found, and the next topic would not get a fresh one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(FindHelpViewer(), nullptr);
        }
    }
    EXPECT_EQ(MapHelpContext(1000000206), 1000000040u);
    EXPECT_EQ(MapHelpContext(1000000203), 0u);
}

TEST_F(HelpMode, EasyModeFallsBackToTheBasicPagesAndATopicWithoutPlaceOpensTheContents)
{
    // Without the easy file the basic easy pages have to serve.
    std::filesystem::remove(*os::MapPath(kEasyHelpFile));
    CDeviceSettings().SetUserMode(USER_MODE_EASY);
    shell.m_HelpContext = 1000000203;  // no easy topic
    shell.m_DialogStack.Push(nullptr, new CHelpSKeyHandler, new CDummyHKeyHandler, new CTabRPGHandler);
    shell.OnHelp();
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_TRUE(Viewer()->GetFile().endsWith("EASY.HLP"));
    // The name of the removed file also ends in "EASY.HLP", so the check above would accept it.
    // Only this second check shows that the basic pages were opened.
    EXPECT_FALSE(Viewer()->GetFile().endsWith("OTDREASY.HLP"));
    EXPECT_EQ(Viewer()->GetTopic(), 0u);
    EXPECT_EQ(Viewer()->verticalScrollBar()->value(), 0);
    // Expert mode now: the easy viewer goes, after its pause.
    CDeviceSettings().SetUserMode(USER_MODE_EXPERT);
    const auto paused = clock.TotalPaused();
    shell.OnHelp();
    Settle();
    EXPECT_EQ(Viewer()->windowTitle(), kHelpExpertTitle);
    // Replacing the viewer of the other mode costs 1500 ms of pause, counted from the total taken
    // just before.
    EXPECT_EQ(clock.TotalPaused() - paused, 1500ms);
}

TEST_F(HelpMode, Alt6AtTheViewerEndsTheHelpMode)
{
    shell.m_HelpContext = 1000000057;
    PressF1();
    ASSERT_NE(Viewer(), nullptr);
    // A message is put on the line so that the empty entry checked below shows that leaving the
    // help mode removed it.
    shell.line->AddMessage(398);
    AltChord(Qt::Key_6);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(endOfHelp.count, 1);
    EXPECT_EQ(FindHelpViewer(), nullptr);
    EXPECT_EQ(shell.m_HelpMode, 0);
    EXPECT_EQ(shell.m_HelpHookHandle, 0u);
    // Only the root context is left, so the help context has been taken off again.
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    EXPECT_EQ(shell.line->GetEntry(1), 0);
    EXPECT_EQ(ForegroundWindow(), main.get());
    // The filters are out: F1 reaches the window again.
    EventCounter f1(Window(), [](QEvent* e) { return IsKeyPress(e, Qt::Key_F1); });
    SendKey(QEvent::KeyPress, Qt::Key_F1);
    EXPECT_EQ(f1.count, 1);
}

TEST_F(HelpMode, SoftKey6OfTheScreenColumnEndsItToo)
{
    PressF1();
    ASSERT_NE(Viewer(), nullptr);
    // The point (600, 434) is box 6 of the mouse filter's table. The press goes to the shell's own
    // window, and the installed filter turns it into Alt+6 for the viewer.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(600, 434), QPointF(600, 434), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(Window(), &press);
    Settle();
    EXPECT_EQ(endOfHelp.count, 1);
    EXPECT_EQ(shell.m_HelpMode, 0);
}

TEST_F(HelpMode, TheKnobChoosesALinkAndEnterShowsIt)
{
    // Topic 0 opens the contents page, whose links the knob then steps through.
    shell.m_HelpContext = 0;
    PressF1();
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(Viewer()->GetTopic(), 0u);
    // One knob message: one arrow with the Tab key's scan code, to the first link.
    const torvik::DriverState before = torvik::GetState();
    torvik::Turn(1);
    QCoreApplication::sendPostedEvents(main.get());  // the knob message (no main loop here)
    shell.m_pCurrentRPGHandler->SetPending();
    shell.m_pCurrentRPGHandler->Turn(1);
    Settle();
    EXPECT_EQ(torvik::GetState().acknowledged - before.acknowledged, 1u);
    EXPECT_EQ(Viewer()->textCursor().selectedText(), "Run/Stop key (F9)");
    // The knob's push comes as Enter: held back, replayed, the link opened.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 0x1C, 0, 0, "\r");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, 0x1C, 0, 0);
    QCoreApplication::sendEvent(Viewer()->windowHandle(), &press);
    // The press was held back and only this release replays the pair, so the link opens after the
    // release, while the events are worked off.
    QCoreApplication::sendEvent(Viewer()->windowHandle(), &release);
    Settle();
    EXPECT_NE(TopText().find(Heading(1000000057)), std::string::npos) << TopText();
    // Alt+Up pages down.
    const int top = Viewer()->verticalScrollBar()->value();
    AltChord(Qt::Key_Up);
    EXPECT_GT(Viewer()->verticalScrollBar()->value(), top);
}

TEST_F(HelpMode, Alt1SwitchesBetweenTheViewerAndTheFrame)
{
    PressF1();
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(ForegroundWindow(), Viewer());
    AltChord(Qt::Key_1);
    EXPECT_EQ(ForegroundWindow(), main.get());
    // The knob sends nothing to the frame: its arrow would turn the knob again.
    shell.m_pCurrentRPGHandler->Turn(1);
    Settle();
    // No link is selected, so the turn did not reach the viewer behind the frame either.
    EXPECT_EQ(Viewer()->textCursor().selectedText(), "");
    // AltChord sends its keys to the viewer's window, which is not in front now. The filter is
    // therefore called directly, with the release of 1 and then of Alt.
    HelpKeyboardHookProc2(0, '1', kAlt | kUp);
    HelpKeyboardHookProc2(0, vk::kMenu, kUp);
    EXPECT_EQ(ForegroundWindow(), Viewer());
}

// A folder or a FIFO in place of the pages is no page either, and is found
// to be none at once: a FIFO's open would wait for a writer for good.
TEST_F(HelpMode, AFolderOrAFifoInPlaceOfThePagesEndsTheModeWithError127)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFOs" : "folders");
        for (const user_mode mode : {USER_MODE_EXPERT, USER_MODE_EASY}) {
            SCOPED_TRACE(mode == USER_MODE_EXPERT ? "expert" : "easy");
            CDeviceSettings().SetUserMode(mode);
            // Both lists live for one pass only. The watches are declared last and so destroyed
            // first, before the FIFOs they observe.
            std::vector<std::unique_ptr<testsupport::Fifo>> fifos;
            std::vector<std::unique_ptr<testsupport::FifoWatch>> watches;
            // The easy pages have a fallback, so all three files are replaced. One that was still
            // good would open a viewer in its mode.
            for (const char* f : {kExpertHelpFile, kEasyHelpFile, kBasicEasyHelpFile}) {
                const std::string local = *os::MapPath(f);
                // Removes whatever is at the path, be it a page file or the folder or FIFO of an
                // earlier pass, so that the new one can be made.
                std::filesystem::remove_all(local);
                if (fifo) {
                    fifos.push_back(std::make_unique<testsupport::Fifo>(local));
                    ASSERT_TRUE(fifos.back()->Made());
                    watches.push_back(std::make_unique<testsupport::FifoWatch>(local));
                } else {
                    std::filesystem::create_directory(local);
                }
            }
            // Cleared in each pass, or the 127 of the pass before would satisfy the check.
            CDataObject().SetErrorNumber(0);
            PressF1();
            EXPECT_EQ(FindHelpViewer(), nullptr);
            EXPECT_EQ(CDataObject().GetErrorNumber(), 127);
            EXPECT_EQ(shell.m_HelpMode, 0);
            EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
            for (const auto& watch : watches)
                EXPECT_FALSE(watch->Fired()) << "a page was opened and waited for the FIFO's other end";
        }
    }
}

TEST_F(HelpMode, WithoutHelpPagesTheModeEndsWithError127)
{
    // With no file at any of the three paths the result must be the same as with folders or FIFOs:
    // no viewer, error 127 and the help context taken off.
    for (const char* f : {kExpertHelpFile, kEasyHelpFile, kBasicEasyHelpFile})
        std::filesystem::remove(*os::MapPath(f));
    PressF1();
    EXPECT_EQ(FindHelpViewer(), nullptr);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 127);
    EXPECT_EQ(shell.m_HelpMode, 0);
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    // Both filters are out again: a right click and F1 reach the window.
    EventCounter reached(Window(), [](QEvent* e) {
        return e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress;
    });
    SendKey(QEvent::KeyPress, Qt::Key_F1);
    // A right click at (300, 300) is one that the mouse filter holds back, and F1 one that the
    // keyboard filter does. A count of 2 therefore shows that both filters have been removed.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 300), QPointF(300, 300), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Window(), &press);
    EXPECT_EQ(reached.count, 2);
}

}  // namespace
