// The stack of UI contexts: what a push takes over and makes current, what a
// pop deletes and restores (labels and knob divider), and the root context
// that stays.
#include "shell_fixture.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Tally the handler doubles below write to: each destructor adds to deleted, and the hard-key
// double's Activate adds to hardKeyActivations. Ownership is read off it. Handlers a test creates
// with new count in one tally and the fixture's root handlers in another, so deleting the wrong
// one shows. The doubles hold it by reference, so it must outlive them.
struct Counts {
    int deleted = 0;
    int hardKeyActivations = 0;
};

class CTestSKeys : public CSKeyHandler {
public:
    // The page number serves as the handler's mark: ShownPage tells from it whose labels are on
    // the panel.
    CTestSKeys(uint32_t page, Counts& c) : counts_(c) { m_LabelPage = page; }
    ~CTestSKeys() override { ++counts_.deleted; }

private:
    Counts& counts_;
};

class CTestHKeys : public CHKeyHandler {
public:
    explicit CTestHKeys(Counts& c) : counts_(c) {}
    ~CTestHKeys() override { ++counts_.deleted; }
    // Replaces the base method without calling it, so the count shows exactly when the stack
    // activates a hard-key handler.
    void Activate() override { ++counts_.hardKeyActivations; }

private:
    Counts& counts_;
};

class CTestKnob : public CRPGHandler {
public:
    // The dividend reaches the driver state that Dividend() reads only through activation, so a
    // matching value there shows that this knob was made active.
    CTestKnob(uint16_t dividend, Counts& c) : counts_(c) { m_Dividend = dividend; }
    ~CTestKnob() override { ++counts_.deleted; }

private:
    Counts& counts_;
};

class DialogStack : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The root context: the main window with the parameter row's page.
        stack().Push(main.get(), &rootKeys, &rootHard, &rootKnob);
    }
    void TearDown() override
    {
        // Contexts a test left behind go before the base fixture is torn down. Popped dialogs are
        // only posted for deletion and no event loop runs here, so the deletions are carried out
        // by hand.
        stack().PopToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }

    CDialogStack& stack() { return shell.m_DialogStack; }
    uint32_t ShownPage() const { return shell.panel->GetShownPage(); }
    uint16_t Dividend() const { return torvik::GetState().dividend; }
    // Compares all four current pointers. For a part that was pushed as null, pass the pointer of
    // the entry below, which the push inherits.
    void ExpectCurrent(QWidget* dialog, CSKeyHandler* sk, CHKeyHandler* hk, CRPGHandler* knob)
    {
        EXPECT_EQ(shell.m_pCurrentDialog, dialog);
        EXPECT_EQ(shell.m_pCurrentSKeyHandler, sk);
        EXPECT_EQ(shell.m_pCurrentHKeyHandler, hk);
        EXPECT_EQ(shell.m_pCurrentRPGHandler, knob);
    }

    Counts counts;
    // Declared before the root handlers: members are destroyed in reverse order, and the handlers'
    // destructors still write to this tally.
    Counts rootCounts;
    CTestSKeys rootKeys{2, rootCounts};
    CTestHKeys rootHard{rootCounts};
    CTestKnob rootKnob{1, rootCounts};
};

TEST_F(DialogStack, APushWithOnlyAKnobInheritsTheRestAndItsPopDeletesOnlyTheKnob)
{
    auto* knob = new CTestKnob(3, counts);
    stack().Push(nullptr, nullptr, nullptr, knob);
    ExpectCurrent(main.get(), &rootKeys, &rootHard, knob);
    EXPECT_EQ(Dividend(), 3);
    const DialogStackEntry* head = stack().GetEntry(0);
    ASSERT_NE(head, nullptr);
    // A sum of 0 means that none of the three flags is set. An inherited part marked as owned
    // would be deleted by the pop, and the root handlers are fixture members, not heap objects.
    EXPECT_EQ(head->ownsDialog + head->ownsSoftKeys + head->ownsHardKeys, 0u);
    EXPECT_EQ(head->ownsKnob, 1u);

    // Without this, page 2 would still be on the panel from the set-up, and the check after the
    // pop would prove nothing.
    shell.panel->SetLabels(9);  // something else on the panel
    stack().Pop(1);
    EXPECT_EQ(counts.deleted, 1);
    EXPECT_EQ(rootCounts.deleted, 0);
    ExpectCurrent(main.get(), &rootKeys, &rootHard, &rootKnob);
    EXPECT_EQ(Dividend(), 1);   // the restored knob handler is active again
    EXPECT_EQ(ShownPage(), 2u);  // and the restored labels shown
    EXPECT_TRUE(main->isVisible());  // an inherited dialog is not touched
}

TEST_F(DialogStack, APopWithoutRelabelStillShowsTheRestoredLabels)
{
    stack().Push(nullptr, new CTestSKeys(5, counts), nullptr, nullptr);
    EXPECT_EQ(ShownPage(), 5u);
    // With 0 as with 1, page 5 has to give way to the root's page 2.
    stack().Pop(0);
    EXPECT_EQ(ShownPage(), 2u);
    EXPECT_EQ(counts.deleted, 1);
}

TEST_F(DialogStack, TheRootContextIsNeverPopped)
{
    stack().Pop(1);
    stack().PopToRoot();
    EXPECT_EQ(stack().GetCount(), 1);
    ExpectCurrent(main.get(), &rootKeys, &rootHard, &rootKnob);
    EXPECT_EQ(rootCounts.deleted, 0);
}

TEST_F(DialogStack, PopToRootPopsEveryContextAboveTheRoot)
{
    // The pages run from 10 to 13, so the top entry shows 13. Four pushes with three owned
    // handlers each make the 12 deletions expected below; the dialog is inherited throughout.
    for (int i = 0; i < 4; ++i)
        stack().Push(nullptr, new CTestSKeys(10 + i, counts), new CTestHKeys(counts), new CTestKnob(4, counts));
    ASSERT_EQ(stack().GetCount(), 5);
    EXPECT_EQ(ShownPage(), 13u);
    stack().PopToRoot();
    EXPECT_EQ(stack().GetCount(), 1);
    EXPECT_EQ(counts.deleted, 12);
    ExpectCurrent(main.get(), &rootKeys, &rootHard, &rootKnob);
    EXPECT_EQ(ShownPage(), 2u);
    EXPECT_EQ(Dividend(), 1);
}

TEST_F(DialogStack, AnInnerPopRestoresTheOuterDialogWithItsLabelsAndDivider)
{
    // A QPointer turns null when its object is destroyed, so the test can tell a hidden dialog
    // from a deleted one without touching freed memory.
    QPointer<CTempDia> outer = new CTempDia(180);
    auto* outerKeys = new CTestSKeys(9, counts);
    auto* outerHard = new CTestHKeys(counts);
    auto* outerKnob = new CTestKnob(2, counts);
    stack().Push(outer, outerKeys, outerHard, outerKnob);
    EXPECT_EQ(counts.hardKeyActivations, 1);

    QPointer<CTempDia> inner = new CTempDia(187);
    stack().Push(inner, new CTestSKeys(14, counts), new CTestHKeys(counts), new CTestKnob(4, counts));
    EXPECT_EQ(ShownPage(), 14u);
    EXPECT_EQ(Dividend(), 4);
    EXPECT_EQ(counts.hardKeyActivations, 2);

    stack().Pop(1);
    ExpectCurrent(outer, outerKeys, outerHard, outerKnob);
    EXPECT_EQ(ShownPage(), 9u);
    EXPECT_EQ(Dividend(), 2);
    EXPECT_EQ(counts.hardKeyActivations, 2);  // a restored hard-key handler is not activated again
    // The inner entry's soft-key, hard-key and knob handlers; the outer three are still alive.
    EXPECT_EQ(counts.deleted, 3);
    // The popped dialog is gone from the screen at once and deleted once
    // control is back in the event loop.
    ASSERT_FALSE(inner.isNull());
    EXPECT_FALSE(inner->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inner.isNull());
    EXPECT_TRUE(outer->isVisible());

    stack().Pop(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(outer.isNull());
    // Three handlers from the inner entry and three from the outer.
    EXPECT_EQ(counts.deleted, 6);
}

TEST_F(DialogStack, ReplacingAnInheritedHandlerLeavesItToTheEntryBelow)
{
    // Only the knob is owned by this entry; its soft-key handler is still the root's when it is
    // replaced.
    stack().Push(nullptr, nullptr, nullptr, new CTestKnob(3, counts));
    auto* replacement = new CTestSKeys(12, counts);
    stack().ReplaceSoftKeyHandler(replacement);
    EXPECT_EQ(shell.m_pCurrentSKeyHandler, replacement);
    EXPECT_EQ(ShownPage(), 12u);
    EXPECT_EQ(rootCounts.deleted, 0);

    // The replacement belongs to the head entry and goes with it.
    stack().Pop(1);
    // The pushed knob and the replacement.
    EXPECT_EQ(counts.deleted, 2);
    EXPECT_EQ(shell.m_pCurrentSKeyHandler, &rootKeys);
    EXPECT_EQ(ShownPage(), 2u);
}

TEST_F(DialogStack, ReplacingAnOwnedHandlerDeletesTheOldOne)
{
    auto* hard = new CTestHKeys(counts);
    stack().Push(nullptr, new CTestSKeys(3, counts), hard, new CTestKnob(3, counts));
    const int activations = counts.hardKeyActivations;

    // A second tally keeps the three old handlers, deleted at the replacement, apart from the
    // three new ones, which live until the pop.
    Counts replaced;
    stack().ReplaceSoftKeyHandler(new CTestSKeys(6, replaced));
    stack().ReplaceHardKeyHandler(new CTestHKeys(replaced));
    stack().ReplaceKnobHandler(new CTestKnob(5, replaced));
    EXPECT_EQ(counts.deleted, 3);
    EXPECT_EQ(ShownPage(), 6u);
    EXPECT_EQ(Dividend(), 5);
    EXPECT_EQ(counts.hardKeyActivations, activations);  // a replacing hard-key handler is not activated
    EXPECT_EQ(replaced.hardKeyActivations, 0);

    stack().Pop(1);
    EXPECT_EQ(replaced.deleted, 3);
}

}  // namespace
