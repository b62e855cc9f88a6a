// The dialog bases: stacked dialogs and panes are created at once, OK and
// Cancel close nothing, and panes keep their rectangle.
#include "shell_fixture.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/tempdia.h"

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
    EXPECT_EQ(dia.parentWidget(), main.get());
    EXPECT_TRUE(dia.isWindow());
    EXPECT_TRUE(dia.isVisible());
    EXPECT_FALSE(dia.isModal());
    EXPECT_EQ(dia.GetTemplateId(), 187);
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

}  // namespace
