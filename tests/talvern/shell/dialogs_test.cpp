// The dialog bases: stacked dialogs and panes are created at once, OK and
// Cancel close nothing, and panes keep their rectangle.
#include "shell_fixture.h"
#include "support/screen.h"
#include "tests/support/children.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/tempdia.h"
#include "talvern/shell/windowframe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

namespace {

using shelltest::ShellTest;

// A stacked dialog without a class declaration of its own.
class CPlainDia : public CTempDia {
public:
    CPlainDia() : CTempDia(187)
    {
        ok = new QPushButton("OK", this);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    QPushButton* ok;
};

class CCountingDia : public CTempDia {
public:
    CCountingDia() : CTempDia(180) {}
    void OnOK() override { ++oks; }
    int oks = 0;
};

using DialogBases = ShellTest;

TEST_F(DialogBases, AStackedDialogIsModelessOverTheMainWindowAndReportsItsBase)
{
    CPlainDia dia;
    EXPECT_STREQ(dia.metaObject()->className(), "CTempDia");
    // The client area of a window of the main window's.
    EXPECT_FALSE(dia.isWindow());
    EXPECT_EQ(dia.window()->parentWidget(), main.get());
    EXPECT_TRUE(dia.isVisible());
    EXPECT_TRUE(dia.window()->isVisible());
    EXPECT_FALSE(dia.isModal());
    EXPECT_EQ(dia.GetTemplateId(), 187);
}

// No window manager gives the focus: a dialog shown takes it itself, so that
// the keys reach it and not the main window behind it. The offscreen
// platform activates every window it shows, so this runs on the minimal
// one, which activates only what asks (as X does without a window manager).
TEST_F(DialogBases, AStackedDialogShownTakesTheKeys)
{
    if (QGuiApplication::platformName() != QLatin1String("minimal"))
        GTEST_SKIP() << "run by DialogFocus on the minimal platform";
    auto activeBecomes = [](QWidget* w) { return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }); };
    main->activateWindow();
    ASSERT_TRUE(activeBecomes(main.get()));
    CPlainDia dia;
    EXPECT_TRUE(activeBecomes(dia.window()));
    main->activateWindow();
    ASSERT_TRUE(activeBecomes(main.get()));
    dia.hide();
    dia.show();
    EXPECT_TRUE(activeBecomes(dia.window()));
}

TEST(DialogFocus, AStackedDialogShownTakesTheKeysWithoutAWindowManager)
{
    const char* was = std::getenv("QT_QPA_PLATFORM");
    const std::string saved = was ? was : "";
    setenv("QT_QPA_PLATFORM", "minimal", 1);
    testsupport::Children children;
    const pid_t child = children.Spawn("test_talvern_shell",
                                       {"--gtest_filter=DialogBases.AStackedDialogShownTakesTheKeys"});
    if (was)
        setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
    ASSERT_GT(child, 0);
    EXPECT_EQ(children.Wait(child, std::chrono::seconds(60)), 0) << "see " << children.LogFile();
}

TEST_F(DialogBases, EnterEscapeAndCloseLeaveAStackedDialogOpen)
{
    CPlainDia dia;
    QTest::keyClick(&dia, Qt::Key_Escape);
    QTest::keyClick(&dia, Qt::Key_Return);
    dia.ok->click();
    dia.close();
    EXPECT_TRUE(dia.isVisible());
    EXPECT_EQ(dia.result(), 0);

    CCountingDia counting;
    QTest::keyClick(&counting, Qt::Key_Escape);
    counting.accept();
    EXPECT_EQ(counting.oks, 1);  // a dialog that acts on OK overrides OnOK
    EXPECT_TRUE(counting.isVisible());
}

TEST_F(DialogBases, APaneKeepsItsRectangleInItsParentsClientCoordinates)
{
    CChildDia pane(190, main.get());
    EXPECT_STREQ(pane.metaObject()->className(), "QDialog");  // no class record of its own
    EXPECT_FALSE(pane.isWindow());
    pane.setGeometry(180, 463, 376, 15);
    pane.SaveRect();
    EXPECT_EQ(pane.GetPaneRect(), (PaneRect{180, 463, 556, 478}));
    // A window moved by itself comes back to the kept rectangle; a pane moved
    // by MovePane keeps its new place (the frame moves panes onto another's).
    pane.setGeometry(0, 0, 100, 50);
    pane.RestoreRect();
    EXPECT_EQ(pane.geometry(), QRect(180, 463, 376, 15));
    pane.MovePane({0, 0, 100, 50});
    EXPECT_EQ(pane.geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(pane.GetPaneRect(), (PaneRect{0, 0, 100, 50}));
    pane.setGeometry(10, 10, 20, 20);
    pane.RestoreRect();
    EXPECT_EQ(pane.geometry(), QRect(0, 0, 100, 50));

    // The label panel's template places it at the right edge of the screen.
    EXPECT_EQ(shell.panel->GetPaneRect(), (PaneRect{556, 0, 634, 476}));
}

TEST_F(DialogBases, APaneWithoutParentKeepsItsRectangleInScreenCoordinates)
{
    main->move(100, 50);
    CChildDia pane(185, nullptr);
    EXPECT_TRUE(pane.isWindow());
    EXPECT_TRUE(pane.isVisible());
    pane.MovePane({300, 200, 420, 260});
    pane.SaveRect();
    const PaneRect r = pane.GetPaneRect();
    EXPECT_EQ(r, (PaneRect{300, 200, 420, 260}));
    EXPECT_EQ(pane.frameGeometry().topLeft(), QPoint(300, 200));
    pane.reject();
    EXPECT_TRUE(pane.isVisible());
}

// Every template's window stands on the screen; a dialog leaves the soft-key
// panel uncovered. A template that gives no place, or one past the screen's
// edge, is moved with its size kept; the others stay where they say.
TEST(DialogTemplates, EveryWindowStandsOnTheScreen)
{
    const QRect screen(0, 0, 640, 480);
    std::vector<uint16_t> moved;
    for (const DialogTemplate& t : DialogTemplates()) {
        SCOPED_TRACE(t.id);
        const QRect window = DialogTemplateWindowRect(t.id);
        EXPECT_TRUE(screen.contains(window));
        if (t.kind == DialogTemplate::Kind::Dialog) {
            EXPECT_LT(window.right(), kSoftKeyPanelLeft);
            EXPECT_EQ(window.size(), WindowSizeFor(t.place.size(), t.caption));
        }
        if (DialogTemplateMoved(t.id))
            moved.push_back(t.id);
        else
            EXPECT_EQ(window.topLeft(), t.place.topLeft());
    }
    // Those without a place, and the single-selection list, whose place ends
    // at y 490 by its own numbers.
    EXPECT_EQ(moved, (std::vector<uint16_t>{100, 133, 135, 147, 152, 153, 155, 182, 187, 272}));
    EXPECT_EQ(DialogTemplateWindowRect(182), QRect(100, 70, 354, 410));
    // A window with a place covering the panel keeps it (the copy progress).
    EXPECT_EQ(DialogTemplateWindowRect(185), QRect(50, 50, 538, 102));
}

// A stacked dialog's window: its caption bar shows the title the dialog is
// given, over the client area at the template's place.
TEST_F(DialogBases, TheWindowDrawsTheDialogsTitleOnItsCaptionBar)
{
    CPlainDia dia;
    dia.setWindowTitle("Trace Information");
    const QRect place = dia.GetWindowRect();
    EXPECT_EQ(place, DialogTemplateWindowRect(187));
    EXPECT_EQ(testscreen::Place(dia, *main).topLeft(), place.topLeft() + QPoint(1, 1 + kCaptionHeight));
    const QImage shot = testscreen::Screen(*main);
    testscreen::Keep(shot, "dialog-caption.png");
    EXPECT_TRUE(testscreen::HasCaptionText(shot, QRect(place.left() + 1, place.top() + 1, place.width() - 2, kCaptionHeight)));
    EXPECT_EQ(dia.Frame()->windowTitle(), "Trace Information");

    // Moved by the program, it stays on the screen left of the panel.
    dia.MoveWindow(QRect(500, 400, place.width(), place.height()));
    EXPECT_EQ(dia.GetWindowRect(), QRect(kSoftKeyPanelLeft - place.width(), 480 - place.height(), place.width(), place.height()));
    dia.hide();
    EXPECT_FALSE(dia.window()->isVisible());
}

}  // namespace
