// The trace information: the dialog that shows the five labels and comments
// and closes on OK or a knob push, the label input (data model, DEVICE.INI,
// menu items) and the comment input with its walk through the comments.
#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/documentary.h"
#include "platform/os/paths.h"
#include "qt_fixture.h"
#include "talvern/dialogs/traceinfodia.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the main frame and its popup menus.
class FrameShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    void SetCommentLabelItemText(uint16_t i) override { calls.push_back("label item " + std::to_string(i)); }
    void SetCommentItemText(uint16_t i) override { calls.push_back("comment item " + std::to_string(i)); }

    // Null until SetUp creates it. The panel is a child of the main widget, so Qt deletes it
    // together with that widget and nothing here may delete it.
    CSKeyPanel* panel = nullptr;
    // Both kinds of menu update go into one list, so a test can compare their order as well as
    // their number. It starts empty, as each test gets a new fixture.
    std::vector<std::string> calls;
};

// Reads the label of the current trace through a fresh CDocumentary, so the text comes from the
// record and not from the input dialog. Another trace has to be selected first.
std::string Label(uint16_t i)
{
    char text[32] = {};
    CDocumentary().GetCommentLabel(text, i);
    return text;
}

std::string Comment(uint16_t i)
{
    char text[64] = {};
    CDocumentary().GetComment(text, i);
    return text;
}

class TraceInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        main = std::make_unique<QWidget>();
        main->resize(640, 480);
        shell.m_pMainWnd = main.get();
        shell.panel = new CSKeyPanel(main.get());
        main->show();
        // The root entry counts as one, so Depth() is 1 with no dialog open and 2 with one. Its
        // three handlers are the ones that become current again once a dialog has closed.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
        // Removes what an earlier test may have left in the device folder, so that a label read
        // back later comes from the running test.
        fs::remove_all(os::RootFolder() + "/C");
        fs::create_directories(os::RootFolder() + "/C/QM6203");
        ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
        CDataObject().SetCurrentTrace(0);
        CDocumentary doc;
        const char* labels[] = {"Cable", "Fiber", "Origin", "End", "Operator"};
        const char* comments[] = {"C-17", "F-3", "Hall A", "Hall B", "Smith"};
        for (uint16_t i = 0; i < kTraceInfoFields; ++i) {
            ASSERT_EQ(doc.SetCommentLabel(labels[i], i), 0);
            ASSERT_EQ(doc.SetComment(comments[i], i), 0);
        }
        GenerateError(0);
    }
    void TearDown() override
    {
        shell.m_DialogStack.PopToRoot();
        // The tests run no event loop, so objects released with deleteLater would linger. This
        // destroys them while the main widget, the shell and the phrases still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FreePhrases();
    }
    int Depth() const { return shell.m_DialogStack.GetCount(); }
    template <class D>
    D* Top() { return dynamic_cast<D*>(shell.m_pCurrentDialog); }
    static int16_t Error() { return CDeviceSettings().GetErrorNumber(); }
    // Empties the input one character at a time and then types the new text the same way. The
    // first loop relies on DeleteChar shortening the text; a call that removed nothing would keep
    // it running.
    static void Retype(CTextInput* input, const std::string& text)
    {
        while (input->GetLength() > 0)
            input->DeleteChar();
        for (char c : text)
            input->InsertChar(c);
    }

    FrameShell shell;
    std::unique_ptr<QWidget> main;
    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
};

// --- the dialog ------------------------------------------------------------------

TEST_F(TraceInfo, ViewShowsTheFivePairsOfTheCurrentTraceWithOKOnly)
{
    // A text with format specifiers shows whether the dialog uses a comment as a format string,
    // which would read arguments that nobody passed.
    CDocumentary().SetComment("100%s %d", 4);  // shown as it stands
    shell.m_HelpContext = 0;
    ASSERT_TRUE(OnTraceInfoCommand(33052));
    auto* d = Top<CTraceInfoDia>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Depth(), 2);
    EXPECT_EQ(shell.m_HelpContext, 1000000101u);
    // The C++ type is CTraceInfoDia, but Qt's meta object reports CTempDia, so code that compares
    // className() has to use that name.
    EXPECT_STREQ(d->metaObject()->className(), "CTempDia");
    EXPECT_EQ(d->windowTitle(), QString("Trace Information"));
    const char* labels[] = {"Cable:", "Fiber:", "Origin:", "End:", "Operator:"};
    const char* comments[] = {"C-17", "F-3", "Hall A", "Hall B", "100%s %d"};
    for (uint16_t i = 0; i < kTraceInfoFields; ++i) {
        SCOPED_TRACE(i);
        auto* label = qobject_cast<QLabel*>(d->GetDlgItem(CTraceInfoDia::kLabelItems[i]));
        auto* comment = qobject_cast<QLabel*>(d->GetDlgItem(CTraceInfoDia::kCommentItems[i]));
        ASSERT_TRUE(label && comment);
        EXPECT_EQ(label->text(), QString(labels[i]));
        EXPECT_EQ(comment->text(), QString(comments[i]));
    }
    auto* ok = qobject_cast<QPushButton*>(d->GetDlgItem(CTraceInfoDia::kOKItem));
    auto* cancel = qobject_cast<QPushButton*>(d->GetDlgItem(CTraceInfoDia::kCancelItem));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QString("OK"));
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    // No soft keys, no hard keys.
    EXPECT_NE(dynamic_cast<CDummySKeyHandler*>(shell.m_pCurrentSKeyHandler), nullptr);
    EXPECT_NE(dynamic_cast<CDummyHKeyHandler*>(shell.m_pCurrentHKeyHandler), nullptr);
    EXPECT_NE(dynamic_cast<CViewTraceInfoRPGHandler*>(shell.m_pCurrentRPGHandler), nullptr);
}

TEST_F(TraceInfo, ShowsTheLabelsOfTheCurrentTrace)
{
    CDataObject().SetCurrentTrace(2);
    CDocumentary().SetCommentLabel("Slot two", 0);
    PushTraceInfoDialog();
    // Item 262 shows label 0, the one changed above. The colon is added for display and is not
    // part of the stored label.
    auto* label = qobject_cast<QLabel*>(Top<CTraceInfoDia>()->GetDlgItem(262));
    EXPECT_EQ(label->text(), QString("Slot two:"));
    CDataObject().SetCurrentTrace(0);
}

TEST_F(TraceInfo, OKButtonKnobPushAndCancelCloseTheDialogAndATurnOnlyAcknowledges)
{
    PushTraceInfoDialog();
    // A turn has to clear the pending mark and leave the dialog open, whereas the push further
    // down closes it.
    shell.m_pCurrentRPGHandler->SetPending();
    shell.m_pCurrentRPGHandler->Turn(3);
    EXPECT_EQ(shell.m_pCurrentRPGHandler->IsPending(), 0);
    EXPECT_EQ(Depth(), 2);

    shell.m_pCurrentRPGHandler->SetPending();
    shell.m_pCurrentRPGHandler->Push();
    EXPECT_EQ(Depth(), 1);

    PushTraceInfoDialog();
    qobject_cast<QPushButton*>(Top<CTraceInfoDia>()->GetDlgItem(1))->click();
    EXPECT_EQ(Depth(), 1);

    PushTraceInfoDialog();
    Top<CTraceInfoDia>()->reject();  // Escape or the window's close button
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(shell.m_pCurrentRPGHandler, &rootKnob);
}

// --- the commands ----------------------------------------------------------------

TEST_F(TraceInfo, MenuCommandsOpenTheInputOfTheirCommentOrLabel)
{
    struct Case {
        uint32_t command;
        bool label;
        uint16_t index;
    };
    // The comment commands are 33053 + index, but the label commands do not run in one sequence:
    // label 0 has 33050, while labels 1 to 4 have 33045 + index. Index 3 gives 33056 for the
    // comment and 33048 for the label.
    const Case cases[] = {
        {33053, false, 0}, {33054, false, 1}, {33055, false, 2}, {33056, false, 3}, {33057, false, 4},
        {33050, true, 0},  {33046, true, 1},  {33047, true, 2},  {33048, true, 3},  {33049, true, 4},
    };
    const char* labels[] = {"Cable", "Fiber", "Origin", "End", "Operator"};
    const char* comments[] = {"C-17", "F-3", "Hall A", "Hall B", "Smith"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(OnTraceInfoCommand(c.command));
        ASSERT_EQ(Depth(), 2);
        auto* input = Top<CTextInput>();
        ASSERT_NE(input, nullptr);
        EXPECT_NE(dynamic_cast<CTextInputRPGHandler*>(shell.m_pCurrentRPGHandler), nullptr);
        if (c.label) {
            auto* l = Top<CTrInfoLabelTextInput>();
            ASSERT_NE(l, nullptr);
            EXPECT_STREQ(l->metaObject()->className(), "CTrInfoLabelTextInput");
            EXPECT_EQ(l->GetIndex(), c.index);
            EXPECT_EQ(l->GetText(), QString(labels[c.index]));
            EXPECT_EQ(l->windowTitle(), QString("Trace Info Label"));
        } else {
            auto* t = Top<CTrInfoTextInput>();
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t->metaObject()->className(), "CTrInfoTextInput");
            EXPECT_EQ(t->GetIndex(), c.index);
            EXPECT_EQ(t->GetText(), QString(comments[c.index]));
            // A comment input takes the label of its field as title, so index 2 shows Origin,
            // where the label input has one fixed title.
            EXPECT_EQ(t->windowTitle(), QString(labels[c.index]));
        }
        // Closes the input without accepting it, so the next case starts at depth 1 with the texts
        // unchanged.
        shell.m_DialogStack.Pop(1);
    }
    // Both numbers lie beside handled ones: 33051 between label 0 and the view command 33052,
    // 33058 just past the last comment. They must open nothing.
    EXPECT_FALSE(OnTraceInfoCommand(33051));
    EXPECT_FALSE(OnTraceInfoCommand(33058));
    EXPECT_EQ(Depth(), 1);
}

// --- the label input -------------------------------------------------------------

TEST_F(TraceInfo, ANewLabelGoesToTheTraceDeviceIniAndTheMenuItems)
{
    PushTraceInfoLabelInput(2);
    auto* input = Top<CTrInfoLabelTextInput>();
    Retype(input, "Start site");
    input->OnAccept();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Label(2), "Start site");
    EXPECT_EQ(Label(1), "Fiber");
    // The whole list is compared: one label update, then one comment update, both for index 2, and
    // none for the other fields.
    EXPECT_EQ((std::vector<std::string>{"label item 2", "comment item 2"}), shell.calls);
    // Every trace takes its labels from DEVICE.INI.
    CDataObject().SetCurrentTrace(3);
    // Blanks label 2 of trace 3, so the text found after the reload can only have come from
    // m_DevIniData, which fills the current trace.
    CDocumentary().SetCommentLabel("", 2);
    ASSERT_EQ(shell.m_DevIniData.InitTraceInfoLabels(), 0);
    EXPECT_EQ(Label(2), "Start site");
    CDataObject().SetCurrentTrace(0);
}

TEST_F(TraceInfo, LabelsOfSixteenCharactersOrMoreAreRefused)
{
    struct Case {
        std::string typed;
        int error;
    };
    const Case cases[] = {
        {std::string(15, 'L'), 0},
        {std::string(16, 'L'), 357},
        {"", 0},  // an empty label is a label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GenerateError(0);
        shell.calls.clear();
        // The trace and the device data both start with the same old label, so a refusal can be
        // shown to have changed neither.
        CDocumentary().SetCommentLabel("Old", 0);
        shell.m_DevIniData.StoreFileInfoLabel("Old", 0);
        PushTraceInfoLabelInput(0);
        auto* input = Top<CTrInfoLabelTextInput>();
        Retype(input, c.typed);
        // The input itself takes all 16 characters. The limit applies on accept, which closes the
        // dialog even when the label is refused.
        ASSERT_EQ(input->GetText().size(), static_cast<qsizetype>(c.typed.size()));
        input->OnAccept();
        EXPECT_EQ(Depth(), 1);
        EXPECT_EQ(Error(), c.error);
        const std::string stored = c.error ? "Old" : c.typed;
        EXPECT_EQ(Label(0), stored);
        // Wipes the trace's copy and reloads it to see what the device data kept. For an empty
        // label the reloaded text is not checked.
        CDocumentary().SetCommentLabel("", 0);
        ASSERT_EQ(shell.m_DevIniData.InitTraceInfoLabels(), 0);
        if (c.error) {
            EXPECT_EQ(Label(0), "Old");
            EXPECT_TRUE(shell.calls.empty());
        } else if (!c.typed.empty()) {
            EXPECT_EQ(Label(0), c.typed);
        }
    }
}

// --- the comment input -----------------------------------------------------------

TEST_F(TraceInfo, AcceptingACommentOpensTheNextUntilTheFifth)
{
    PushTraceInfoCommentInput(0);
    const char* typed[] = {"Cable 9", "Fiber 12", "Site North", "Site South", "J. Doe"};
    for (uint16_t i = 0; i < kTraceInfoFields; ++i) {
        SCOPED_TRACE(i);
        // Fetched anew on each pass, because accepting a comment replaces the dialog and the old
        // pointer must not be used afterwards.
        auto* input = Top<CTrInfoTextInput>();
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->GetIndex(), i);
        ASSERT_EQ(Depth(), 2);  // each replaces the one before
        Retype(input, typed[i]);
        input->OnAccept();
        EXPECT_EQ(Comment(i), typed[i]);
        EXPECT_EQ(shell.m_TraceInfoComments[i], QString(typed[i]));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // After the fifth nothing follows.
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(TraceInfo, CommentsOfFortyTwoCharactersOrMoreAreRefusedAndEndTheWalk)
{
    PushTraceInfoCommentInput(1);
    auto* input = Top<CTrInfoTextInput>();
    Retype(input, std::string(41, 'c'));
    input->OnAccept();
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Comment(1), std::string(41, 'c'));
    ASSERT_EQ(Depth(), 2);

    input = Top<CTrInfoTextInput>();
    ASSERT_EQ(input->GetIndex(), 2);
    Retype(input, std::string(42, 'x'));
    // The input accepts the 42nd character, so the refusal below comes from OnAccept. The longest
    // comment stored is the one of 41 characters above.
    ASSERT_EQ(input->GetLength(), 42);
    input->OnAccept();
    EXPECT_EQ(Error(), 357);
    EXPECT_EQ(Comment(2), "Hall A");
    EXPECT_TRUE(shell.m_TraceInfoComments[2].isEmpty());
    EXPECT_EQ(Depth(), 1);  // no next input after a refusal
}

TEST_F(TraceInfo, CancellingACommentEndsTheWalkAndStoresNothing)
{
    PushTraceInfoCommentInput(3);
    auto* input = Top<CTrInfoTextInput>();
    Retype(input, "changed");
    // Soft key 5 cancels the input. The walk stops here too, although field 4 would have followed
    // an accepted comment.
    shell.m_pCurrentSKeyHandler->OnSoftKey5();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(Comment(3), "Hall B");
}

}  // namespace
