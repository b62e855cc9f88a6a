// The popup menus of the soft keys: opening, the knob in them, the command
// after the close, the translation from the phrase file, the check marks,
// the owner-drawn slot items; and the soft-key rows around the root.
#include "app_fixture.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/paths.h"
#include "platform/torvik/torvik.h"
#include "talvern/dialogs/dirlistdia.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/macro/macrocontrol.h"
#include "talvern/shell/menuhandlers.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/skeypanel.h"
#include "support/screen.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStringDecoder>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>

using namespace apptest;

namespace {

// Holds for '1' to '9', whose scan codes run on from 2 on a PC keyboard: '1' gives 2 and '6' gives
// 7. '0' lies outside the run and would come out as 1.
constexpr quint32 Scan(char digit) { return static_cast<quint32>(digit - '1' + 2); }
const Qt::KeyboardModifiers kAlt = Qt::AltModifier;

// A knob handler that answers to the event table's class name.
class FakeEventTableKnob : public CRPGHandler {
public:
    // The handlers are told apart by the name in this record, so the fake passes for the real knob
    // wherever the name decides. The record is static, so that each call returns the same address,
    // and it names CRPGHandler as its base to keep IsKindOf working.
    const CRuntimeClass* GetRuntimeClass() const override
    {
        static const CRuntimeClass kClass = {"CEvtabRPGHandler", static_cast<int32_t>(sizeof(FakeEventTableKnob)),
                                             0xFFFF, RUNTIME_CLASS(CRPGHandler)};
        return &kClass;
    }
    // Which of the application's fresh knobs this is (0: one the test made).
    int serial = 0;
};

// The application with a record of its beeps: whether a menu was open then.
class MenuApp : public TestApp {
public:
    // The count goes up before it is stored, so the first knob made here has serial 1 and a knob
    // that a test made itself keeps 0.
    CRPGHandler* NewEventTableKnobHandler() override
    {
        auto* knob = new FakeEventTableKnob;
        knob->serial = ++freshEventTableKnobs;
        return knob;
    }
    int freshEventTableKnobs = 0;
    // The popup is looked up at the moment of the beep, before the base class takes the call. This
    // tells a command that ran inside the menu's loop from one that ran after the close.
    void Beep(uint32_t f, uint32_t d) override
    {
        beepsWithMenuOpen += QApplication::activePopupWidget() != nullptr ? 1 : 0;
        TestApp::Beep(f, d);
    }
    int beepsWithMenuOpen = 0;
};

// Gives 0 for no menu, so that a step can write ActiveCommand(Open()) when the popup may have
// closed; the comparison then fails instead of crashing.
uint32_t ActiveCommand(QMenu* menu)
{
    return menu ? CPopupMenu::CommandOf(menu->activeAction()) : 0;
}

// Steps run one after the other inside the menus' own loop, each a little
// after the one before; a last step closes whatever is still open, so that
// a test that went wrong fails instead of hanging.
class MenuScript {
public:
    // The steps mostly capture the test's locals by reference and run later, so those locals have
    // to live until the key press that opens the menu has returned. An ASSERT in a step leaves
    // only that step: a closing key after it is not sent, and the steps that follow still run.
    void Add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    // Has to be called before the key press that opens the menu. That press returns only when the
    // menu has closed, and the timer set here is what gets the steps going inside its loop.
    void Start()
    {
        m_next = 0;
        QTimer::singleShot(30, &m_context, [this] { Run(); });
    }
    // Counts the steps begun, so it is true from the moment the last one starts. If the menu
    // closed early, with steps still waiting, it is false after the press, which is what the tests
    // look for.
    bool Finished() const { return m_next >= m_steps.size(); }

private:
    void Run()
    {
        if (m_next < m_steps.size()) {
            // The index moves on before the step is called, and the next timer is set only after
            // the step has returned. So two steps never overlap, and the popup has about 30 ms of
            // its own loop to act on what a step sent.
            m_steps[m_next++]();
            QTimer::singleShot(30, &m_context, [this] { Run(); });
            return;
        }
        // Closing the innermost popup makes the one below it active, hence the loop. This tick
        // also comes about 30 ms after a last step that went well; it would close another menu
        // opened meanwhile while the script is still in scope.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    std::vector<std::function<void()>> m_steps;
    std::size_t m_next = 0;
    QObject m_context;  // its timers end with it
};

class Menus : public AppTest {
protected:
    // The shipped data goes in before the application is made. If that fails, the ASSERT ends the
    // set-up and googletest skips the test body, so no test runs with a null app.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        menuApp = new MenuApp;
        // The fixture's app owns the object; menuApp is a second pointer to the same one, kept for
        // its counters and not to be deleted.
        app.reset(menuApp);
        app->SetClock(&clock);
    }
    CPopupMenus& PopupMenus() { return app->PopupMenus(); }
    // With a submenu open this is the submenu, since Qt names the popup opened last. It is null
    // when no popup is open or when the popup is not a menu.
    QMenu* Open() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // One knob message, delivered in the open menu's loop.
    void Knob(int detents) { torvik::Turn(detents); }
    // Sent straight to the innermost popup and handled before sendEvent returns. Soft keys with
    // Alt do not go this way: they are sent to the program's window.
    void Key(int key)
    {
        QWidget* target = QApplication::activePopupWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
    // Back to the base row of soft keys (page 1) from the root row.
    void ToBaseRow()
    {
        // The first press leads from the root row to the further functions, the second from there
        // to the base row. It works from the root row only: one press more on the base row would
        // lead back to the root.
        Press(Qt::Key_6, kAlt, Scan('6'));
        Press(Qt::Key_6, kAlt, Scan('6'));
        ASSERT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), 1u);
    }
    // Keeps the file's first line, puts a comment block with the language list after it and lets
    // the rest follow. Each entry in `languages` has to end its own line, because the block's
    // closing mark is added directly behind.
    void WritePhraseFile(const std::string& languages)
    {
        // Read inside a lambda so that the input stream is closed before the same file is opened
        // again and truncated further down.
        const std::string shipped = [] {
            std::ifstream in(*os::MapPath("phrasesc.lng"), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // The title is all up to and including the first line end. With no line end, npos + 1
        // wraps to 0: the title is then empty and the whole text counts as body.
        const auto eol = shipped.find('\n');
        std::string body = shipped.substr(eol + 1);
        // Without the shipped list: the title, then this one.
        const auto end = body.find("*/\n");
        // rfind with position 0 looks at the start only. A block written by an earlier call opens
        // in the same way, so it is dropped too and the lists of several calls do not pile up.
        if (body.rfind("/* L_Macro_Recorder", 0) == 0 && end != std::string::npos)
            body = body.substr(end + 3);
        // Binary on both sides, so that the phrases' bytes and line ends go back as they were
        // read.
        std::ofstream out(*os::MapPath("phrasesc.lng"), std::ios::binary | std::ios::trunc);
        out << shipped.substr(0, eol + 1) << "/* L_Macro_Recorder\nskipped\nskipped\n" << languages << " */\n" << body;
    }

    MenuApp* menuApp = nullptr;
};

// --- the root row and the opening ---------------------------------------------------

TEST_F(Menus, TheRootRowLeadsToTheBaseRowAndItsKeysOpenTheMenus)
{
    Start();
    ASSERT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CParamSKeyHandler");
    CSKeyPanel* panel = app->GetSKeyPanel();
    // The panel shows `page` when showing it again changes no caption.
    auto shows = [&](uint32_t page) {
        QStringList now;
        for (int item : {189, 190, 191, 192, 193, 122})
            now << panel->GetDlgItem(item)->text();
        panel->SetLabels(page);
        QStringList again;
        for (int item : {189, 190, 191, 192, 193, 122})
            again << panel->GetDlgItem(item)->text();
        return now == again;
    };
    Press(Qt::Key_6, kAlt, Scan('6'));
    EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CMoreKeyHandler");
    EXPECT_TRUE(shows(3));
    EXPECT_FALSE(shows(1));
    // The question about page 1 has just put page 1 on the panel. Page 3 goes back, so that the
    // next check sees a change made by the key and not one left by the question.
    panel->SetLabels(3);
    Press(Qt::Key_6, kAlt, Scan('6'));
    EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CSKeyHandler");
    EXPECT_TRUE(shows(1));

    // Taken on the base row before the menu opens. The stack depth and the driver's counters are
    // compared as differences from here, so what went before does not matter.
    const int depth = app->m_DialogStack.GetCount();
    const torvik::DriverState before = torvik::GetState();
    QMenu& settings = PopupMenus().Get(CPopupMenus::kSettings);
    std::vector<uint32_t> seen;
    std::vector<uint32_t> acknowledged;
    MenuScript script;
    script.Add([&] {
        ASSERT_EQ(Open(), &settings);
        EXPECT_EQ(settings.pos(), Frame().mapToGlobal(QPoint(170, 30)));
        EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CCursorRPGHandler");
        // An open menu has a context of its own on the dialog stack, which carries the cursor
        // knob, and it counts as one modal level.
        EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
        EXPECT_EQ(app->GetModalDepth(), 1);
        seen.push_back(ActiveCommand(Open()));
    });
    // Down over the separator to the submenus, down to Recall Settings (two
    // turns in one message still move one item), up once.
    const int turns[] = {-1, -1, -1, -1, -1, -3, -1, 1};
    // Turning and reading are separate steps, so that the menu's loop has dealt with the turn
    // before the result is read. `t` is captured by value because the loop variable is gone when
    // the steps run.
    for (int t : turns) {
        script.Add([&, t] { Knob(t); });
        script.Add([&] {
            // Two entries for each turn, the command and then the position, after the single entry
            // made at the opening. So the position after turn i is seen[2 + 2 * i]; turn 0 is at
            // index 2.
            seen.push_back(ActiveCommand(Open()));
            seen.push_back(Open()->activeAction() ? Open()->actions().indexOf(Open()->activeAction()) : -1);
            // Counts messages and not detents: the turn of three detents, the sixth, brings the
            // count to 6 and not to 8.
            acknowledged.push_back(torvik::GetState().acknowledged - before.acknowledged);
        });
    }
    script.Add([&] {
        // The turns went from item 0 over the separator at 1 to 2, then down to 8 and back up to
        // 7, which is this command.
        EXPECT_EQ(ActiveCommand(Open()), 32950u);
        EXPECT_EQ(menuApp->beeps, 0);
        Key(Qt::Key_Return);
    });
    script.Start();
    Press(Qt::Key_1, kAlt, Scan('1'));
    EXPECT_TRUE(script.Finished());

    // Kept from the first step. Item 0 is current without a turn, which is why the first turn
    // lands on 2, behind the separator.
    EXPECT_EQ(seen.front(), 33072u) << "the closing item is current when the menu opens";
    // Positions after each turn: 2..8, then the one-step turn up.
    const std::vector<int> positions = {2, 3, 4, 5, 6, 7, 8, 7};
    for (std::size_t i = 0; i < positions.size(); ++i)
        EXPECT_EQ(seen[2 + 2 * i], positions[i]) << "turn " << i;
    EXPECT_EQ(acknowledged, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(torvik::GetState().unmatched, before.unmatched);
    // Recall Settings runs once the menu has closed and the cursor context is
    // gone: its settings list is pushed over the root.
    EXPECT_EQ(menuApp->beeps, 0);
    EXPECT_EQ(menuApp->beepsWithMenuOpen, 0);
    // The same count as while the menu was open, but for another context. Only together with the
    // modal depth of 0 and the knob's class does it show that the menu's context went before the
    // list came.
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
    EXPECT_EQ(app->GetModalDepth(), 0);
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CSListRPGHandler");
    EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CFileSKeyHandler");
    // Its soft keys show the drive, Cancel and OK.
    EXPECT_EQ(panel->GetShownPage(), CFileSKeyHandler::kLabelPage);
    EXPECT_EQ(panel->GetDlgItem(192)->text(), GetPhrase(CioHandle().GetCurrentStorage() == 1 ? 550 : 551));
    EXPECT_EQ(panel->GetDlgItem(193)->text(), GetPhrase(144));
    EXPECT_EQ(panel->GetDlgItem(122)->text(), GetPhrase(40));
}

// Key 6 is pressed on each of its three rows in turn. The class name shows which kind of knob is
// in place afterwards, and the counter and serial show that it is a new one.
TEST_F(Menus, KeySixRenewsTheKnobAndKeepsAnEventTableKnob)
{
    Start();
    // This knob has serial 0, so a handler that was merely kept could not pass for the third fresh
    // one at the end.
    app->m_DialogStack.ReplaceKnobHandler(new FakeEventTableKnob);
    Press(Qt::Key_6, kAlt, Scan('6'));  // the root row to further functions
    EXPECT_EQ(menuApp->freshEventTableKnobs, 1);
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CEvtabRPGHandler");
    Press(Qt::Key_6, kAlt, Scan('6'));  // further functions to the base row
    EXPECT_EQ(menuApp->freshEventTableKnobs, 2);
    const int depth = app->m_DialogStack.GetCount();
    Press(Qt::Key_6, kAlt, Scan('6'));  // the base row: back to the root, the knob renewed
    EXPECT_EQ(menuApp->freshEventTableKnobs, 3);
    // The base row is a context of its own over the root, so leaving it takes one off the stack.
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth - 1);
    EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CParamSKeyHandler");
    // Renewed: the knob is the one this key had made, not the one before.
    const auto* renewed = dynamic_cast<const FakeEventTableKnob*>(app->m_pCurrentRPGHandler);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(renewed->serial, 3);
    // Any other knob comes back as the plain one.
    Press(Qt::Key_6, kAlt, Scan('6'));
    app->m_DialogStack.ReplaceKnobHandler(new RecordingKnob(app->log));
    Press(Qt::Key_6, kAlt, Scan('6'));
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CRPGHandler");
    EXPECT_EQ(menuApp->freshEventTableKnobs, 4);
}

// Both ways out of an open popup lead to another one: the submenu's first item back to the same
// menu, a soft key on to a different menu. One key press and one script cover the whole chain.
TEST_F(Menus, CloseSubmenuReopensThePopupAndAltWithADigitActsAfterTheClose)
{
    Start();
    ToBaseRow();
    QMenu& analysis = PopupMenus().Get(CPopupMenus::kAnalysis);
    int shown = 0;
    // Fires for the Analysis popup itself and not for its submenu. So 2 means the opening by Alt+2
    // and the one after Close Submenu, and a popup that had merely stayed open would give 1.
    QObject::connect(&analysis, &QMenu::aboutToShow, [&] { ++shown; });
    MenuScript script;
    script.Add([&] { Knob(-1); });                  // Add/Modify Event
    script.Add([&] { Key(Qt::Key_Right); });        // its submenu, first item current
    script.Add([&] {
        ASSERT_NE(Open(), &analysis);
        EXPECT_EQ(ActiveCommand(Open()), 33017u);
        Key(Qt::Key_Return);                        // Close Submenu
    });
    script.Add([&] {
        EXPECT_EQ(Open(), &analysis) << "the Analysis popup is open again";
        EXPECT_EQ(ActiveCommand(Open()), 33073u);
        // Alt+4 closes it and opens the View popup once it has closed.
        QKeyEvent alt4(QEvent::KeyPress, Qt::Key_4, kAlt, Scan('4'), 0, 0);
        QCoreApplication::sendEvent(Window(), &alt4);
    });
    script.Add([&] {
        EXPECT_EQ(Open(), &PopupMenus().Get(CPopupMenus::kView));
        Key(Qt::Key_Escape);
    });
    script.Start();
    Press(Qt::Key_2, kAlt, Scan('2'));
    // The script has steps for the View popup too, so the press of Alt+2 returns only after the
    // popup opened by Alt+4 has closed as well.
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(app->GetModalDepth(), 0);
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CRPGHandler");
}

// Each popup menu of the soft keys and each of its submenus opens on the
// screen, left of the soft keys, whatever room the display around it has.
TEST_F(Menus, EveryMenuAndSubmenuStandsOnTheScreenLeftOfTheSoftKeys)
{
    Start();
    ToBaseRow();
    // The program's window where the display leaves little room below it.
    Frame().move(Frame().pos() + QPoint(0, 300));
    // Misplaced menus are collected and compared at the end, so that one run names each of them
    // with its place and size instead of stopping at the first.
    std::vector<std::string> outside;
    int checked = 0;
    auto check = [&](const QWidget* menu, const QString& name) {
        ++checked;
        // Checked as a place on the instrument's screen. right() is the last column a QRect
        // covers, so a menu whose right() is one less than the panel's left() touches the soft
        // keys and still passes.
        const QRect place = testscreen::Place(*menu, Frame());
        if (!testscreen::kScreen.contains(place) || place.right() >= testscreen::kSoftKeyPanel.left())
            outside.push_back(name.toStdString() + " at " + std::to_string(place.x()) + "," +
                              std::to_string(place.y()) + " " + std::to_string(place.width()) + "x" +
                              std::to_string(place.height()));
    };
    // Relies on the menus' numbers running without a gap in the order of the soft keys. kSettings
    // is 0 and belongs to Alt+1, and kConfig is the last.
    for (int which = CPopupMenus::kSettings; which <= CPopupMenus::kConfig; ++which) {
        SCOPED_TRACE(which);
        CPopupMenu& menu = PopupMenus().Get(static_cast<CPopupMenus::Which>(which));
        std::vector<QAction*> subs;
        for (QAction* a : menu.actions())
            if (a->menu())
                subs.push_back(a);
        MenuScript script;
        script.Add([&] {
            check(&menu, "menu " + QString::number(which));
            if (which == CPopupMenus::kConfig)
                testscreen::Keep(testscreen::Screen(Frame()), "config-menu.png");
        });
        for (QAction* sub : subs) {
            // Opening a submenu and looking at it are two steps, so that it is on the screen when
            // it is measured. `sub` is captured by value, since the loop variable has gone by
            // then; the menu and the lists outlive the press.
            script.Add([&, sub] {
                menu.setActiveAction(sub);
                Key(Qt::Key_Right);
            });
            script.Add([&, sub] {
                ASSERT_EQ(Open(), sub->menu());
                check(sub->menu(), sub->text());
                // Left closes only the submenu and leaves the popup open, ready for the next
                // submenu in the list.
                Key(Qt::Key_Left);
            });
        }
        script.Add([&] { Key(Qt::Key_Escape); });
        script.Start();
        // For `which` 0 the digit is '1' and the scan code 2; for 4 they are '5' and 6.
        const char digit = static_cast<char>('1' + which);
        Press(Qt::Key_1 + which, kAlt, Scan(digit));
        EXPECT_TRUE(script.Finished());
    }
    // An empty list of misplaced menus proves something only if menus were looked at. This fails
    // if the submenus are no longer found.
    EXPECT_GT(checked, 20);
    EXPECT_EQ(outside, std::vector<std::string>{});
}

// A submenu of a submenu opens beside its parent, on the screen, and covers
// no other menu of the chain (the View menu under Preferences > Trace
// Colour); with no room left of the soft keys it takes theirs.
TEST_F(Menus, ASubmenuOfASubmenuStandsBesideItsParentAndCoversNoOtherMenu)
{
    Start();
    ToBaseRow();
    std::vector<std::string> wrong;
    int checked = 0;
    for (int which = CPopupMenus::kSettings; which <= CPopupMenus::kConfig; ++which) {
        CPopupMenu& menu = PopupMenus().Get(static_cast<CPopupMenus::Which>(which));
        // One script for each popup, complete before it starts. A popup with no third level gets
        // the Escape step alone and simply opens and closes.
        MenuScript script;
        for (QAction* sub : menu.actions()) {
            if (!sub->menu())
                continue;
            for (QAction* third : sub->menu()->actions()) {
                if (!third->menu())
                    continue;
                // Three steps go down the chain, one menu at a time, and two Left keys come back
                // up, so each round starts and ends with the popup alone.
                script.Add([&, sub] {
                    menu.setActiveAction(sub);
                    Key(Qt::Key_Right);
                });
                script.Add([&, sub, third] {
                    ASSERT_EQ(Open(), sub->menu());
                    sub->menu()->setActiveAction(third);
                    Key(Qt::Key_Right);
                });
                script.Add([&, sub, third] {
                    ASSERT_EQ(Open(), third->menu());
                    ++checked;
                    const QRect top = testscreen::Place(menu, Frame());
                    const QRect parent = testscreen::Place(*sub->menu(), Frame());
                    // right() is left + width - 1, so a neighbour that touches starts at
                    // parent.right() + 1. For a parent over columns 100 to 199 the test below
                    // takes a left edge from 198 to 201, or on the other side a right edge from 98
                    // to 101.
                    const QRect place = testscreen::Place(*third->menu(), Frame());
                    // Beside: next to a side of the parent (the one column
                    // menus share at most), level with it.
                    const bool beside = (place.left() >= parent.right() - 1 && place.left() <= parent.right() + 2) ||
                                        (place.right() <= parent.left() + 1 && place.right() >= parent.left() - 2);
                    // Level means that the two share at least one row; their top edges need not
                    // match.
                    const bool level = place.top() <= parent.bottom() && place.bottom() >= parent.top();
                    // Only covering the first popup is looked for with intersects: the parent may
                    // share a column, as `beside` allows. The soft-key panel is left out, since
                    // such a menu may take its room.
                    if (!testscreen::kScreen.contains(place) || !beside || !level || place.intersects(top))
                        wrong.push_back(third->text().toStdString() + " at " + std::to_string(place.x()) + "," +
                                        std::to_string(place.y()) + " " + std::to_string(place.width()) + "x" +
                                        std::to_string(place.height()) + " beside " + std::to_string(parent.x()) +
                                        "," + std::to_string(parent.y()) + " " + std::to_string(parent.width()) +
                                        "x" + std::to_string(parent.height()));
                    // Picks out the menu that holds the colour samples, whose commands start at
                    // 32881. value(2) gives a null pointer instead of reading past the end if a
                    // menu has fewer than three entries.
                    if (CPopupMenu::CommandOf(third->menu()->actions().value(2)) == 32881)
                        testscreen::Keep(testscreen::Screen(Frame()), "trace-colour-submenu.png");
                    Key(Qt::Key_Left);
                });
                script.Add([&] { Key(Qt::Key_Left); });
            }
        }
        script.Add([&] { Key(Qt::Key_Escape); });
        script.Start();
        const char digit = static_cast<char>('1' + which);
        Press(Qt::Key_1 + which, kAlt, Scan(digit));
        EXPECT_TRUE(script.Finished());
    }
    // An exact count, so a nested menu that is added or lost shows here even if it is well placed.
    EXPECT_EQ(checked, 3) << "Trace Linestyle, Trace Colour, Paper Size";
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(Menus, DisabledItemsAreReachableButDoNothingAndCheckMarksStayTheMenus)
{
    Start();
    ToBaseRow();
    CPopupMenu& settings = PopupMenus().Get(CPopupMenus::kSettings);
    CPopupMenu& optimize = *settings.Submenu(menu108::kSettingsOptimize);
    // Recall Settings, the item that the first test chooses with success. It is greyed here to
    // show that the same turns reach it and the same key then does nothing.
    settings.EnableItem(32950, false);
    // Puts the mark on 32980, so that the second half of the test chooses an item that is already
    // checked.
    PopupMenus().CheckOptimization(1);
    MenuScript script;
    // Six turns from the opening pass positions 2 to 7; the separator at 1 is jumped, and 7 is the
    // greyed item.
    for (int i = 0; i < 6; ++i)
        script.Add([&] { Knob(-1); });
    script.Add([&] {
        EXPECT_EQ(ActiveCommand(Open()), 32950u) << "a grey item is current all the same";
        // and its mark shows, so that the user sees where the knob is.
        QMenu* menu = Open();
        const QRect item = menu->actionGeometry(menu->activeAction());
        const QImage shot = menu->grab().toImage();
        const QColor mark = menu->palette().color(QPalette::Active, QPalette::Highlight);
        // Counts the highlight colour along the one pixel row through the middle of the item. More
        // than half the width is enough, because the caption is drawn over the mark.
        int marked = 0;
        for (int x = item.left(); x <= item.right(); ++x)
            marked += shot.pixelColor(x, item.center().y()) == mark;
        EXPECT_GT(marked, item.width() / 2) << "the grey item under the knob shows no mark";
        testscreen::Keep(shot, "menu-grey-item-current.png");
        Key(Qt::Key_Return);
    });
    // A step of its own: had Return chosen the item, the popup would have closed by now and Open()
    // would no longer give it.
    script.Add([&] {
        EXPECT_EQ(Open(), &settings) << "a grey item is not chosen";
        Key(Qt::Key_Escape);
    });
    script.Start();
    Press(Qt::Key_1, kAlt, Scan('1'));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(menuApp->beeps, 0);
    Pump();

    // Choosing a checked item does not take its mark off: the menu keeps it.
    MenuScript choose;
    // One turn reaches the optimisation submenu at position 2, Right opens it, and four more turns
    // lead to the item checked above.
    choose.Add([&] { Knob(-1); });
    choose.Add([&] { Key(Qt::Key_Right); });
    for (int i = 0; i < 4; ++i)
        choose.Add([&] { Knob(-1); });
    choose.Add([&] {
        EXPECT_EQ(Open(), &optimize);
        EXPECT_EQ(ActiveCommand(Open()), 32980u);
        Key(Qt::Key_Return);
    });
    choose.Start();
    Press(Qt::Key_1, kAlt, Scan('1'));
    EXPECT_TRUE(choose.Finished());
    // Qt switches a checkable action over when it is triggered, so a plain menu would lose the
    // mark here. The action and the menu's own record are both asked, as they must agree.
    EXPECT_TRUE(settings.FindCommand(32980)->isChecked());
    EXPECT_TRUE(settings.IsChecked(32980));
}

// --- translation -----------------------------------------------------------------------

TEST_F(Menus, TranslationFollowsThePhraseFileAndTheFittedOptions)
{
    Start();
    CPopupMenu& config = PopupMenus().Get(CPopupMenus::kConfig);
    // The ids of all the languages, so that each case also checks that those not listed are grey.
    std::set<uint32_t> languageIds;
    for (const menu108::Language& l : menu108::Languages())
        languageIds.insert(l.id);

    struct Case {
        const char* name;
        const char* list;  // nullptr: no phrase file
        std::set<uint32_t> enabled;
        int chinese;
    };
    // An entry that names no known language, such as "xx unknown", enables nothing and does not
    // disturb the others. With no file at all English alone remains, so the user is never left
    // without a language.
    const Case cases[] = {
        {"German and English", "de\nen\n", {33005, 33006}, 0},
        {"Chinese", "en\nch\nxx unknown\n", {33005, 33096}, 1},
        {"no file: English only", nullptr, {33005}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.list)
            WritePhraseFile(c.list);
        else
            std::filesystem::remove(*os::MapPath("phrasesc.lng"));
        // Reads the phrase file afresh at each call, so a file changed between two calls takes
        // effect without a restart.
        app->TranslateMenus(108);
        for (uint32_t id : languageIds)
            EXPECT_EQ(config.IsEnabled(id), c.enabled.count(id) == 1) << id;
        EXPECT_EQ(app->m_ChineseTextFlag, c.chinese);
        EXPECT_EQ(app->m_ReZoomPending, 1);
    }
    // The Chinese caption, given as GB2312 bytes, decoded.
    WritePhraseFile("ch\n");
    app->TranslateMenus(108);
    const QString chinese = config.FindCommand(33096)->text();
    EXPECT_EQ(chinese, QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
    QStringDecoder gb2312("GB2312");
    // Whether Qt can decode GB2312 depends on how it was built. Where it cannot, the comparison
    // with the UTF-8 text above has to do.
    if (gb2312.isValid()) {
        EXPECT_EQ(chinese, QString(gb2312(QByteArray("\xD6\xD0\xCE\xC4"))));
    }
    WritePhraseFile("fr\ntr\n");
    app->TranslateMenus(108);
    // The literal is split because a hex escape takes in each hex digit that follows: without the
    // break the "a" of "ais" would belong to \xa7. The "e" of the next caption is set apart for
    // the same reason.
    EXPECT_EQ(config.FindCommand(33089)->text(), QString::fromUtf8("Fran\xc3\xa7" "ais"));
    EXPECT_EQ(config.FindCommand(33104)->text(), QString::fromUtf8("T\xc3\xbcrk\xc3\xa7" "e"));

    // The fitted options.
    CHwData hw;
    // Both options go off and later on together, so the three items are checked as a group and the
    // test does not show which option governs which.
    hw.SetQMIBOpt(0);
    hw.SetLANOpt(0);
    app->TranslateMenus(108);
    EXPECT_FALSE(config.IsEnabled(32925));
    EXPECT_FALSE(config.IsEnabled(32840));
    EXPECT_FALSE(config.IsEnabled(33085));
    // With the option not fitted the handle is given 0xFFFF. Once it is fitted, the translation
    // hands over the stored address, here 12.
    EXPECT_EQ(CioHandle().GetQMIbAddr(), 0xFFFF);
    hw.SetQMIBOpt(1);
    hw.SetLANOpt(1);
    app->m_DevIniData.StoreQMIBAddress(12);
    app->TranslateMenus(108);
    EXPECT_TRUE(config.IsEnabled(32925));
    EXPECT_TRUE(config.IsEnabled(32840));
    EXPECT_TRUE(config.IsEnabled(33085));
    EXPECT_EQ(CioHandle().GetQMIbAddr(), 12);

    // Captions: phrases, the date and time item, the resource's own.
    EXPECT_EQ(config.FindCommand(32808)->text(), GetPhrase(100) + " / " + GetPhrase(301));
    EXPECT_EQ(config.FindCommand(32997)->text(), QStringLiteral("About"));
    EXPECT_EQ(config.FindCommand(33076)->text(), GetPhrase(375));
    // Guards the line before it, which would also hold if both sides were nothing but question
    // marks.
    EXPECT_NE(GetPhrase(375), QStringLiteral("???"));
    EXPECT_EQ(config.ItemAt(menu108::kConfigLanguage)->text(), GetPhrase(59));
}

// The settings are stored first and no check operation is called: the translation alone has to
// read them and put the marks in place.
TEST_F(Menus, TheSettingsSetTheCheckMarksOfATranslation)
{
    Start();
    CDisplayData().SetDisplayMode(DISPLAY_REFLECTANCE_CHART);
    CDeviceSettings().SetLengthUnit(static_cast<length_units>(2));
    // 6 is a code without an item of its own, and the mark then falls to English instead of to no
    // language.
    CDeviceSettings().SetLanguage(static_cast<otdr_language>(6));
    app->TranslateMenus(108);
    CPopupMenu& view = PopupMenus().Get(CPopupMenus::kView);
    CPopupMenu& config = PopupMenus().Get(CPopupMenus::kConfig);
    EXPECT_TRUE(view.IsChecked(32896)) << "display mode 4 checks the return-loss chart";
    EXPECT_FALSE(view.IsChecked(32772));
    EXPECT_TRUE(config.IsChecked(32929)) << "miles";
    EXPECT_TRUE(config.IsChecked(33005)) << "an unknown language code checks English";
    EXPECT_TRUE(PopupMenus().Get(CPopupMenus::kAnalysis).IsChecked(32796));
    EXPECT_FALSE(PopupMenus().Get(CPopupMenus::kSettings).IsEnabled(33013)) << "Continue is greyed";
}

TEST_F(Menus, EachCheckOperationChecksOneItemOfItsGroup)
{
    Start();
    CPopupMenus& m = PopupMenus();
    // `group` holds the items among which the operation decides, `checked` those that must have a
    // mark afterwards. An empty `checked` means that the value has no item and clears the whole
    // group.
    struct Case {
        const char* name;
        std::function<void()> op;
        std::vector<uint32_t> group;
        std::vector<uint32_t> checked;
    };
    const std::vector<uint32_t> optimisation = {32934, 32935, 32936, 32980};
    const std::vector<uint32_t> states = {32838, 32839, 33010, 33013, 33014};
    const std::vector<uint32_t> readOuts = {32796, 32871, 32797, 33114};
    const std::vector<uint32_t> displays = {32772, 32783, 32896};
    const std::vector<uint32_t> units = {32929, 32930, 32931};
    const std::vector<uint32_t> printers = {32989, 32990};
    // The values do not follow the order of the ids: optimisation 1 goes to 32980, while 2, 3 and
    // 4 go to 32934 to 32936. A measurement state without an item falls back to 32839. The load
    // zoom looks at the low byte only, so 0x100 counts as 0 and clears the mark.
    const Case cases[] = {
        {"optimisation 1", [&] { m.CheckOptimization(1); }, optimisation, {32980}},
        {"optimisation 2", [&] { m.CheckOptimization(2); }, optimisation, {32934}},
        {"optimisation 3", [&] { m.CheckOptimization(3); }, optimisation, {32935}},
        {"optimisation 4", [&] { m.CheckOptimization(4); }, optimisation, {32936}},
        {"optimisation 5 is not in the menu", [&] { m.CheckOptimization(5); }, optimisation, {}},
        {"state 11", [&] { m.CheckMeasurementState(11); }, states, {32838}},
        {"state 13", [&] { m.CheckMeasurementState(13); }, states, {33013}},
        {"state 14", [&] { m.CheckMeasurementState(14); }, states, {33014}},
        {"state 15", [&] { m.CheckMeasurementState(15); }, states, {33010}},
        {"state 10", [&] { m.CheckMeasurementState(10); }, states, {32839}},
        {"state 12, any other", [&] { m.CheckMeasurementState(12); }, states, {32839}},
        {"read-out 2", [&] { m.CheckABReadOut(2); }, readOuts, {32871}},
        {"read-out 4", [&] { m.CheckABReadOut(4); }, readOuts, {33114}},
        {"analysis 2", [&] { m.CheckAnalysisMode(2); }, {32799, 32893}, {32893}},
        {"analysis 0", [&] { m.CheckAnalysisMode(0); }, {32799, 32893}, {}},
        {"file type 11", [&] { m.CheckFileType(11); }, {33116, 33117}, {33117}},
        {"file type 10", [&] { m.CheckFileType(10); }, {33116, 33117}, {33116}},
        {"display 1", [&] { m.CheckDisplayMode(1); }, displays, {32772}},
        {"display 2", [&] { m.CheckDisplayMode(2); }, displays, {32783}},
        {"display 3", [&] { m.CheckDisplayMode(3); }, displays, {32896}},
        {"dotted", [&] { m.CheckLineStyle(1); }, {32867, 32868}, {32868}},
        {"solid", [&] { m.CheckLineStyle(0); }, {32867, 32868}, {32867}},
        {"offset set", [&] { m.CheckHorizontalOffset(1); }, {33112, 33113}, {33112}},
        {"offset clear", [&] { m.CheckHorizontalOffset(0); }, {33112, 33113}, {33113}},
        {"events before offset", [&] { m.CheckEventsBeforeOffset(1); }, {33109}, {33109}},
        {"grid", [&] { m.CheckGrid(1); }, {32870}, {32870}},
        {"event bar", [&] { m.CheckEventBar(1); }, {32897}, {32897}},
        {"automatic offset", [&] { m.CheckCentreTrace(1); }, {32815}, {32815}},
        {"scan running", [&] { m.CheckScanRunning(1); }, {32801}, {32801}},
        {"table locked", [&] { m.CheckEventTableLocked(1); }, {33103}, {33103}},
        {"remote 1", [&] { m.CheckRemoteInterface(1); }, {32840, 32841}, {32840}},
        {"remote 3", [&] { m.CheckRemoteInterface(3); }, {32840, 32841}, {32841}},
        {"remote 2 is not in the menu", [&] { m.CheckRemoteInterface(2); }, {32840, 32841}, {}},
        {"language 9", [&] { m.CheckLanguage(9); }, {33005, 33096}, {33096}},
        {"language 6", [&] { m.CheckLanguage(6); }, {33005, 33096}, {33005}},
        {"floppy", [&] { m.CheckStorage(1); }, {32848, 32849}, {32848}},
        {"hard disk", [&] { m.CheckStorage(2); }, {32848, 32849}, {32849}},
        {"internal printer", [&] { m.CheckPrintDevice(1); }, printers, {32989}},
        {"printer 3", [&] { m.CheckPrintDevice(3); }, printers, {}},
        {"km", [&] { m.CheckLengthUnit(0); }, units, {32930}},
        {"kft", [&] { m.CheckLengthUnit(1); }, units, {32931}},
        {"mi", [&] { m.CheckLengthUnit(2); }, units, {32929}},
        {"load zoom, low byte", [&] { m.CheckLoadZoom(0x100); }, {33115}, {}},
        {"load zoom", [&] { m.CheckLoadZoom(1); }, {33115}, {33115}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each item of the group starts with a mark, so an operation that set its own and left the
        // others alone would fail. It also makes the cases independent of their order.
        for (uint32_t id : c.group)
            m.CheckCommand(id, true);
        c.op();
        std::vector<uint32_t> checked;
        for (uint32_t id : c.group) {
            // The popup is looked up from the command, so the table need not say which menu holds
            // a group.
            CPopupMenu* menu = m.PopupOf(id);
            ASSERT_NE(menu, nullptr) << id;
            if (menu->IsChecked(id))
                checked.push_back(id);
        }
        EXPECT_EQ(checked, c.checked);
    }
}

TEST_F(Menus, ContinueMeasurementGivesItsMarkBackWhenGreyed)
{
    Start();
    CPopupMenus& m = PopupMenus();
    CPopupMenu& settings = m.Get(CPopupMenus::kSettings);
    CMeasParameters params;
    for (int state : {11, 10}) {
        SCOPED_TRACE(state);
        params.SetMeasurementState(static_cast<meas_state>(state), -1);
        m.SetContinueMeasurement(1);
        EXPECT_TRUE(settings.IsEnabled(33013));
        // Moves the mark only; the stored state is still 11 or 10. Greying the item has to go back
        // to that state: 11 gives 32838 and 10 gives 32839.
        m.CheckMeasurementState(13);
        m.SetContinueMeasurement(0);
        EXPECT_FALSE(settings.IsEnabled(33013));
        EXPECT_FALSE(settings.IsChecked(33013));
        EXPECT_TRUE(settings.IsChecked(state == 11 ? 32838 : 32839));
    }
    // The greyed items of a running measurement, and the two-trace items
    // that the chart modes keep grey.
    m.EnableMeasurementItems(0, 0);
    EXPECT_FALSE(settings.ItemAt(menu108::kSettingsOptimize)->isEnabled());
    EXPECT_FALSE(m.Get(CPopupMenus::kFile).ItemAt(menu108::kFileClose)->isEnabled());
    EXPECT_FALSE(m.Get(CPopupMenus::kFile).IsEnabled(57601));
    EXPECT_FALSE(m.Get(CPopupMenus::kConfig).IsEnabled(33084));
    m.EnableMeasurementItems(1, 0);
    EXPECT_TRUE(settings.ItemAt(menu108::kSettingsOptimize)->isEnabled());
    EXPECT_TRUE(m.Get(CPopupMenus::kFile).IsEnabled(57601));
    EXPECT_FALSE(m.Get(CPopupMenus::kAnalysis).IsEnabled(32082));
    m.EnableMeasurementItems(1, 1);
    EXPECT_TRUE(m.Get(CPopupMenus::kAnalysis).IsEnabled(32803));
}

TEST_F(Menus, TheOffsetItemTakesTheActiveMarkersLetterAsItStands)
{
    Start();
    CPopupMenu& view = PopupMenus().Get(CPopupMenus::kView);
    // Set before the translation, which builds the caption from the marker that is active at that
    // time.
    CMarkerData().SetActiveMarker(MRKR_C);
    app->TranslateMenus(108);
    EXPECT_EQ(view.FindCommand(33112)->text(), QStringLiteral("Set Hor. Offset to C"));
    // The trace view names the marker when it changes; AB gives A.
    app->SetOffsetItemText('B');
    EXPECT_EQ(view.FindCommand(33112)->text(), QStringLiteral("Set Hor. Offset to B"));
    // 'D' has no letter of its own in the caption and comes out as A.
    app->SetOffsetItemText('D');
    EXPECT_EQ(view.FindCommand(33112)->text(), QStringLiteral("Set Hor. Offset to A"));
    // The panes' check marks of the offset items.
    app->SetMenuCheck(33109, 1);
    EXPECT_TRUE(view.IsChecked(33109));
}

TEST_F(Menus, ATypedTraceInformationLabelShowsInItsItems)
{
    Start();
    // Typed into the label input that the Config menu's item opens.
    auto type = [&](uint32_t command, const char* text) {
        app->OnMenuCommand(command);
        auto* input = dynamic_cast<CTextInput*>(app->m_pCurrentDialog);
        ASSERT_NE(input, nullptr);
        while (input->GetLength() > 0)
            input->DeleteChar();
        for (const char* c = text; *c; ++c)
            input->InsertChar(*c);
        input->OnAccept();
    };
    // One label stands in two menus: typed at 33046 in Config, it also shows at 33054 in File, and
    // 33049 goes with 33057 in the same way. No translation runs in between, so accepting the text
    // has to renew both.
    type(33046, "Span No.");
    type(33049, "Site");
    CDocumentary doc;
    EXPECT_EQ(PopupMenus().Get(CPopupMenus::kConfig).FindCommand(33046)->text(), QStringLiteral("Span No."));
    EXPECT_EQ(PopupMenus().Get(CPopupMenus::kFile).FindCommand(33054)->text(), QStringLiteral("Span No."));
    EXPECT_EQ(PopupMenus().Get(CPopupMenus::kFile).FindCommand(33057)->text(), QStringLiteral("Site"));
    // A translation reads them again.
    doc.SetCommentLabel("Route", 0);
    app->TranslateMenus(108);
    EXPECT_EQ(PopupMenus().Get(CPopupMenus::kConfig).FindCommand(33050)->text(), QStringLiteral("Route"));
    EXPECT_EQ(PopupMenus().Get(CPopupMenus::kFile).FindCommand(33053)->text(), QStringLiteral("Route"));
}

// --- the owner-drawn slot items --------------------------------------------------------

TEST_F(Menus, TheCloseSubmenuDrawsTheSlots)
{
    Start();
    ToBaseRow();
    CTraceHandle traces;
    CDocumentary doc;
    CDisplayData display;
    // Slots 0 and 2 hold traces; 2 is current.
    doc.SetFilename("FIBRE01.SOR", 0);
    doc.SetFilename("SPAN_B.SOR", 2);
    // The number of points decides whether a slot is taken: 0 and 2 have some, 1 and 3 have none
    // and must show as empty.
    traces.SetNumPoints(100, 0);
    traces.SetNumPoints(100, 2);
    traces.SetNumPoints(0, 1);
    traces.SetNumPoints(0, 3);
    traces.SetCurrentTrace(2);
    Pump();
    // After the current trace's event, which gives the slots their records.
    const uint16_t colours[] = {1, 7, 3, 8};
    for (int16_t s = 0; s < 4; ++s)
        display.SetTraceColor(colours[s], s);

    CPopupMenu* close = PopupMenus().Get(CPopupMenus::kFile).Submenu(menu108::kFileClose);
    ASSERT_NE(close, nullptr);
    QImage shot;
    MenuScript script;
    // Three turns from the opening reach the Close entry of the File popup, and Right then opens
    // its submenu.
    for (int i = 0; i < 3; ++i)
        script.Add([&] { Knob(-1); });
    script.Add([&] { Key(Qt::Key_Right); });
    script.Add([&] {
        ASSERT_EQ(Open(), close);
        // Grabbed while the submenu is open and looked at after the close, so that a failed check
        // below cannot leave a menu standing.
        shot = close->grab().toImage();
        Key(Qt::Key_Escape);
    });
    script.Add([&] { Key(Qt::Key_Escape); });
    script.Start();
    Press(Qt::Key_3, kAlt, Scan('3'));
    EXPECT_TRUE(script.Finished());
    ASSERT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/menu_file_close.png");

    QColor expected[4];
    std::set<QRgb> distinct;
    for (int16_t s = 0; s < 4; ++s) {
        expected[s] = CMainFrame::SlotColour(display.GetTraceColor(s));
        // The bars are told apart by colour alone, so two equal colours would let a bar drawn for
        // the wrong slot pass.
        distinct.insert(expected[s].rgb());
    }
    EXPECT_EQ(distinct.size(), 4u) << "four colours to tell the slots apart";
    EXPECT_EQ(CMainFrame::SlotColour(8), QColor(100, 100, 100));
    EXPECT_EQ(CMainFrame::SlotColour(2), QColor(0, 0, 0)) << "an index outside the six draws black";
    const int check = close->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, close);
    const qreal ratio = shot.devicePixelRatio();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const QRect r = close->actionGeometry(close->FindCommand(32859 + s));
        ASSERT_GT(r.height(), 0);
        // The middle of the bar between the check mark's column and the name. With a check mark 13
        // wide it is (13 + 30) / 2 = 21 from the left edge, and the circle's centre is at 6.
        const QPoint bar((check + 30) / 2 + r.left(), r.center().y());
        // The geometry is in logical pixels and the picture in device pixels: at a ratio of 2,
        // column 21 of the item is column 42 of the picture.
        EXPECT_EQ(shot.pixelColor(bar * ratio), expected[s]) << "the colour bar";
        const QPoint circle(r.left() + check / 2, r.top() + (r.height() - 2) / 2);
        // Compared both ways: slot 2 must have the circle in its colour, and the other three must
        // not show theirs at that spot.
        EXPECT_EQ(shot.pixelColor(circle * ratio) == expected[s], s == 2) << "the current slot's circle";
    }
    // The names, and the empty slots' text, as the frame draws them.
    QImage probe(200, 30, QImage::Format_RGB32);
    // Calls the frame's drawing directly, with no menu open, and keeps only what lies right of
    // column 35, so that circle and bar do not enter the comparison of the names.
    auto drawn = [&](uint32_t id) {
        probe.fill(Qt::white);
        QPainter p(&probe);
        MenuDrawItem item;
        item.painter = &p;
        item.rect = QRect(0, 0, 200, 30);
        item.palette = close->palette();
        item.checkMarkWidth = check;
        Frame().OnDrawMenuItem(id, item);
        return probe.copy(35, 0, 165, 30);
    };
    auto text = [&](const QString& s) {
        QImage expect(200, 30, QImage::Format_RGB32);
        // Starts from the window colour, while the probe above starts from white. The two can only
        // be equal if the frame fills the item's background itself.
        expect.fill(close->palette().color(QPalette::Window));
        QPainter p(&expect);
        p.setPen(close->palette().color(QPalette::WindowText));
        p.drawText(QRect(35, 0, 165, 30), Qt::AlignLeft | Qt::AlignVCenter, s);
        return expect.copy(35, 0, 165, 30);
    };
    EXPECT_EQ(drawn(32859), text("FIBRE01.SOR"));
    EXPECT_EQ(drawn(32860), text(GetPhrase(484)));
    EXPECT_EQ(drawn(32853), text("SPAN_B.SOR")) << "the Current Trace submenu draws alike";

    // The colour samples: the colour inside, a black frame when selected.
    const QColor samples[] = {QColor(0, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 0)};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (bool selected : {false, true}) {
            QImage sample(50, 20, QImage::Format_RGB32);
            sample.fill(Qt::white);
            QPainter p(&sample);
            MenuDrawItem item;
            item.painter = &p;
            item.rect = QRect(0, 0, 50, 20);
            item.selected = selected;
            item.palette = close->palette();
            Frame().OnDrawMenuItem(32881 + i, item);
            // Ends the painting before the pixels are read.
            p.end();
            EXPECT_EQ(sample.pixelColor(25, 10), samples[i]);
            EXPECT_EQ(sample.pixelColor(0, 10), selected ? QColor(Qt::black) : close->palette().color(QPalette::Window));
            // Lies between the frame at the edge and the sample inside, and keeps the window
            // colour whether the item is selected or not.
            EXPECT_EQ(sample.pixelColor(2, 2), close->palette().color(QPalette::Window));
        }
    }
    EXPECT_EQ(Frame().OnMeasureMenuItem(32881, close->font()).width(), 50);
    // The width comes from a fixed run of wide letters and not from the file name, so the menu
    // keeps its size whatever the slots hold.
    EXPECT_EQ(Frame().OnMeasureMenuItem(32859, close->font()).width(),
              QFontMetrics(close->font()).horizontalAdvance(QStringLiteral("WWWWWWWWWWWWWWW")));
}

// --- the soft-key rows ---------------------------------------------------------------------

TEST_F(Menus, TheParameterKeysRefuseOrSelectTheirField)
{
    Start();
    CMeasParameters params;
    CParamInfoDia* bar = Frame().GetParamInfo();
    // One row is one press of Alt+`key` at the root row, with the measurement state, a running
    // measurement and a sector table prepared as given.
    struct Case {
        const char* name;
        int key;
        int state;
        bool running;
        bool perSector;
        int error;  // 0: the field is selected
    };
    const Case cases[] = {
        {"start while averaging", 1, 11, true, false, 45},
        {"pulse width while averaging", 3, 11, true, false, 45},
        {"span in refresh running", 2, 10, true, false, 0},
        {"wavelength in continuous wave", 4, 14, true, false, 0},
        {"wavelength while averaging", 4, 11, true, false, 45},
        {"averaging time while averaging", 5, 11, true, false, 0},
        {"averaging time in refresh, not running", 5, 10, false, false, 348},
        {"start per sector", 1, 11, false, true, 383},
        {"span per sector", 2, 11, false, true, 383},
        {"pulse width per sector", 3, 11, false, true, 0},
        {"start", 1, 11, false, false, 0},
    };
    RefIndex_st sectors[20] = {};
    params.GetRefIndexes(sectors, -1);
    // The first two entries as they were at the start. Entry 1 is needed to take a sector table
    // back after the cases that make one.
    const RefIndex_st single[2] = {sectors[0], sectors[1]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->m_DialogStack.PopToRoot();
        ASSERT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CParamSKeyHandler");
        params.SetMeasurementState(static_cast<meas_state>(c.state), -1);
        RefIndex_st table[20] = {};
        params.GetRefIndexes(table, -1);
        // Two sectors are made by copying entry 0 to entry 1 with a start of 100 and putting the
        // end mark in entry 2. In the other cases entry 1 gets its first value back, so the order
        // of the cases does not matter.
        table[1] = c.perSector ? table[0] : single[1];
        if (c.perSector) {
            table[1].startIndex = 100;
            table[2].startIndex = kSectorEndMark;
        }
        params.SetRefIndexes(table, -1);
        if (c.running)
            params.StartMeasurement();
        // Cleared last before the press, so that the number read afterwards can only come from the
        // key.
        CDataObject().SetErrorNumber(0);
        const int depth = app->m_DialogStack.GetCount();
        Press(Qt::Key_0 + c.key, kAlt, Scan(static_cast<char>('0' + c.key)));
        // Stopped before the result is looked at, because a refused case leaves the loop early and
        // would otherwise hand a running measurement to the next one.
        if (c.running)
            params.StopMeasurement();
        EXPECT_EQ(CDataObject().GetErrorNumber(), c.error);
        if (c.error != 0) {
            EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
            EXPECT_EQ(app->m_ParameterSelection, 0);
            continue;
        }
        EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
        EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CParamRPGHandler");
        EXPECT_STREQ(app->m_pCurrentHKeyHandler->GetClassName(), "CParamHKeyHandler");
        EXPECT_EQ(app->m_ParameterSelection, c.key);
        EXPECT_EQ(bar->GetSelectedField(), c.key);
        // Keys 1 to 4 have 1000000161 to 1000000164. Key 5 has 1000000169, because the four
        // numbers between belong to the optimisation key.
        EXPECT_EQ(app->m_HelpContext, 1000000160u + (c.key == 5 ? 9u : static_cast<uint32_t>(c.key)));
    }
    // Another field while one is selected: no second context; the averaging
    // time from the wavelength pushes its second one.
    app->m_DialogStack.PopToRoot();
    params.SetMeasurementState(static_cast<meas_state>(11), -1);
    Press(Qt::Key_3, kAlt, Scan('3'));
    const int depth = app->m_DialogStack.GetCount();
    Press(Qt::Key_4, kAlt, Scan('4'));
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    Press(Qt::Key_5, kAlt, Scan('5'));
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
    EXPECT_EQ(app->m_ParameterSelection, 5);
    // Key 6 leaves the selection for the row of further functions.
    Press(Qt::Key_6, kAlt, Scan('6'));
    EXPECT_EQ(app->m_ParameterSelection, 0);
    EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), "CMoreKeyHandler");
    EXPECT_EQ(bar->GetSelectedField(), 0);
}

TEST_F(Menus, TheOptimisationKeyCyclesAndChecksTheMenu)
{
    Start();
    // The optimisation key is key 2 of the row of further functions; on the base row the same key
    // opens the Analysis menu.
    Press(Qt::Key_6, kAlt, Scan('6'));
    CMeasParameters params;
    params.SetOptimization(OPT_STANDARD, -1);
    struct Step {
        int optimisation;
        uint32_t item;
        uint32_t help;
    };
    // From the standard setting the key goes to 3, 2, 4 and 1, which is not the order of the
    // numbers. The help numbers follow the presses, 1000000165 to 1000000168, and not the
    // settings.
    const Step steps[] = {{3, 32935, 1000000165}, {2, 32934, 1000000166}, {4, 32936, 1000000167}, {1, 32980, 1000000168}};
    for (const Step& s : steps) {
        Press(Qt::Key_2, kAlt, Scan('2'));
        EXPECT_EQ(params.GetOptimization(-1), s.optimisation);
        EXPECT_TRUE(PopupMenus().Get(CPopupMenus::kSettings).IsChecked(s.item));
        EXPECT_EQ(app->m_HelpContext, s.help);
    }
    // A setting outside the cycle has no next one, and the key leaves it as it is.
    params.SetOptimization(static_cast<meas_optimization>(5), -1);
    Press(Qt::Key_2, kAlt, Scan('2'));
    EXPECT_EQ(params.GetOptimization(-1), 5);
    // Not while measuring.
    params.SetOptimization(OPT_STANDARD, -1);
    params.StartMeasurement();
    // The refusal is seen twice: by error 45, as for the parameter keys, and by the setting, which
    // would have moved to 3.
    CDataObject().SetErrorNumber(0);
    Press(Qt::Key_2, kAlt, Scan('2'));
    params.StopMeasurement();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 45);
    EXPECT_EQ(params.GetOptimization(-1), OPT_STANDARD);
}

// The handler serves as the current soft-key handler, yet its record names CObject as its base. A
// check by IsKindOf for CSKeyHandler therefore misses it and finds the parameter row only.
TEST_F(Menus, TheRowOfFurtherFunctionsIsAPlainObjectByItsRecord)
{
    CMoreKeyHandler more;
    EXPECT_EQ(more.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CObject));
    EXPECT_FALSE(more.IsKindOf(RUNTIME_CLASS(CSKeyHandler)));
    EXPECT_EQ(CParamSKeyHandler(nullptr).GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CSKeyHandler));
}

// A directory list that records the soft keys' choices.
class RecordingList : public CDirListDia {
public:
    RecordingList() : CDirListDia(182) {}
    // Records each key but passes on only 4 and above, so the drive really changes and the labels
    // can follow, while the slot choices 0 to 3 have no effect beyond the record.
    void SelectSlotOrDrive(uint16_t key) override
    {
        chosen.push_back(key);
        if (key >= 4)
            CDirListDia::SelectSlotOrDrive(key);
    }
    std::vector<uint16_t> chosen;
};

TEST_F(Menus, TheFileRowsChooseOnTheDirectoryList)
{
    Start();
    auto* list = new RecordingList;
    app->m_DialogStack.Push(list, new CFileOpenSKeyHandler, new CDummyHKeyHandler, new CRPGHandler);
    const int depth = app->m_DialogStack.GetCount();
    for (char key = '1'; key <= '5'; ++key)
        Press(Qt::Key_1 + (key - '1'), kAlt, Scan(key));
    // Keys 1 to 5 arrive as 0 to 4; the fifth is the drive.
    EXPECT_EQ(list->chosen, (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(app->GetSKeyPanel()->GetDlgItem(193)->text().startsWith(
        GetPhrase(CioHandle().GetCurrentStorage() == 1 ? 550 : 551).left(3)))
        << "the labels show the new drive";
    Press(Qt::Key_6, kAlt, Scan('6'));
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth - 1);

    // The row with a knob: key 4 the drive, 6 the knob's push, 5 closes.
    auto* second = new RecordingList;
    auto* knob = new RecordingKnob(app->log);
    // The same knob goes to the row and to the stack, so that key 6 pushes the knob that is in
    // use.
    app->m_DialogStack.Push(second, new CFileSKeyHandler(knob), new CDummyHKeyHandler, knob);
    // Clears what the knob may have logged while it was put in place, so that only the key's push
    // is left.
    app->log.clear();
    Press(Qt::Key_1, kAlt, Scan('1'));
    Press(Qt::Key_4, kAlt, Scan('4'));
    Press(Qt::Key_6, kAlt, Scan('6'));
    // Key 1 was pressed as well and left no trace: this row has no slot keys, and the drive is on
    // key 4 instead of key 5.
    EXPECT_EQ(second->chosen, (std::vector<uint16_t>{4}));
    EXPECT_EQ(app->log, (Log{"Push"}));
    Press(Qt::Key_5, kAlt, Scan('5'));
    // `depth` was counted with the first list in place, so one less is the root again.
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth - 1);
}

TEST_F(Menus, TheMacroRowAndTheGuideRow)
{
    // The macro row over no macro: halt and stop find nothing to move, the
    // hard keys act, and the knob only acknowledges. (With a macro playing
    // the row's keys are tested with the player.)
    Start();
    app->m_DialogStack.Push(nullptr, new CMacroSKeyHandler, new CMacroRunningHKeyHandler, new CMacroRPGHandler);
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), CMacroSKeyHandler::kLabelPage);
    Press(Qt::Key_1, kAlt, Scan('1'));
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);
    // Halting puts the normal hard keys in place of those of a running macro, even with no macro
    // to halt.
    EXPECT_STREQ(app->m_pCurrentHKeyHandler->GetClassName(), "CHKeyHandler");
    Press(Qt::Key_2, kAlt, Scan('2'));
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);
    const torvik::DriverState before = torvik::GetState();
    torvik::Turn(2);
    Pump();
    // Two detents in one message call for one acknowledgement.
    EXPECT_EQ(torvik::GetState().acknowledged, before.acknowledged + 1);
}

}  // namespace
