// The questions: the knob's mark and its answers, the texts from phrases,
// what each answer does (user mode, files, folders, events, landmarks, the
// frame's views) and how many dialogs it closes.
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/paths.h"
#include "falling_trace.h"
#include "qt_fixture.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A progress line: the phrase with the file's name in it.
QString PhraseText(unsigned id, const char* name)
{
    // QString::replace swaps in every "%s" it finds; a phrase without one comes back unchanged, so
    // a wrong id shows up as an unequal line, not as a crash.
    return GetPhrase(id).replace("%s", name);
}

// Stands in for the main frame: records the frame operations the questions
// call.
class RecordingShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    // The frame operations append one line to calls, name first and then the arguments, so a
    // single comparison checks what was called, with which values and in which order.
    void BeginEventEdit(int32_t kind, int32_t addNew) override { calls.push_back("edit " + std::to_string(kind) + " " + std::to_string(addNew)); }
    void ShowEventEditPrompt(int32_t firstStep) override { calls.push_back("prompt " + std::to_string(firstStep)); }
    // Of the two markers only the reflex marker's start is recorded; a test that cares about the
    // splice marker has to extend this line.
    void CommitEventEdit(SpliceMarker_st, ReflexMarker_st reflex) override
    {
        const int32_t start = reflex.start;
        calls.push_back("commit " + std::to_string(start));
    }
    void EndEventEdit() override { calls.push_back("end edit"); }
    void SwitchToReturnLossChart() override { calls.push_back("return-loss chart"); }
    void EnterReflChartMode() override { calls.push_back("reflectance chart"); }
    void ClearHorizontalOffset() override { calls.push_back("clear offset"); }
    void OpenNetworkSetup() override { calls.push_back("network"); }
    int32_t RunBusyMessageBox(uint16_t message) override
    {
        // No box is shown: the number is noted and the call returns at once, so a test does not
        // wait for a user.
        calls.push_back("busy " + std::to_string(message));
        return 0;
    }
    // Null until a fixture sets the table; Objects does so in its SetUp.
    CLandmarkEventTable* GetLandmarkEventTable() override { return table; }
    // A fixed text that the landmark test finds again in the input for a new landmark, which shows
    // where that input takes its first text from.
    QString GetLastObjectText() const override { return "last"; }

    CSKeyPanel* panel = nullptr;
    CLandmarkEventTable* table = nullptr;
    // Collects for the whole life of the shell, so a test that asks several questions clears it
    // before each comparison that should start afresh.
    std::vector<std::string> calls;
};

// A dialog beneath the question, as the dialog that asked.
class CAskingDia : public CTempDia {
public:
    CAskingDia() : CTempDia(180) {}
};

// A Save As stand-in beneath the overwrite question.
class CCountingInput : public CTextInput {
public:
    CCountingInput() : CTextInput("Save As", "X.SOR", 0) {}
    // Replaces the save with a count. Nothing is written and the input does not close itself, so
    // what happens to the file and to the dialog stack comes from the question alone.
    void OnAccept() override { ++accepts; }
    int accepts = 0;
};

// Base of the tests: a shell whose dialog stack has the main window at its root. Depth 1 therefore
// means that every dialog above the main window has closed.
class Questions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phrases come first because the questions take their texts from them while they are
        // being built.
        shelltest::LoadShippedPhrases();
        main = shelltest::OpenMainWindow(shell);
        // The handlers are members of the fixture and the window belongs to a unique_ptr, so the
        // stack must not delete its root entry; TearDown pops down to it but not the root itself.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
    }
    void TearDown() override
    {
        shell.m_DialogStack.PopToRoot();
        // Popped dialogs are deleted through Qt's deferred delete, which waits for an event loop.
        // None runs here, so the pending deletions are carried out by hand, before the phrases are
        // freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        torvik::CleanUpRPG();
        FreePhrases();
    }
    // The question over a dialog that asked it.
    template <class Q>
    Q* Ask(Q* question, bool overDialog = true)
    {
        // With the asking dialog the depth goes from 1 to 3, so a return to 1 proves that the
        // answer closed two dialogs. Without it the depth is 2 and the same return proves one.
        if (overDialog)
            shell.m_DialogStack.Push(new CAskingDia, nullptr, nullptr, nullptr);
        PushQuestion(question);
        return question;
    }
    int Depth() const { return shell.m_DialogStack.GetCount(); }
    // Looked up at each call, because a push or pop of a dialog changes the current handler; a
    // pointer kept across an answer would belong to the closed question.
    CRPGHandler* Knob() { return shell.m_pCurrentRPGHandler; }
    // The cast is unchecked, so item must name a button: 1 carries the yes text and 2 the no text.
    static QPushButton* Button(CConfDia* q, int item) { return static_cast<QPushButton*>(q->GetDlgItem(item)); }
    // Read through a fresh object each time: the number outlives the settings object, and an error
    // from an earlier step stays until ClearError sets it to 0.
    static int16_t Error() { return CDeviceSettings().GetErrorNumber(); }
    static void ClearError() { GenerateError(0); }

    // A file of the instrument's disk, made on this one.
    static std::string MakeFile(const std::string& instrumentPath, bool readOnly = false)
    {
        // The mapped path is used without a check, so callers must pass a path that MapPath can
        // map.
        const std::string local = *os::MapPath(instrumentPath);
        fs::create_directories(fs::path(local).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the contents are on
        // disk before the mode changes. The link test reads this same "data" back from a copy.
        std::ofstream(local) << "data";
        // POSIX lets a file be unlinked whatever its own mode, if the folder is writable. A locked
        // file that survives a delete therefore shows that the code under test respects the mode.
        if (readOnly)
            chmod(local.c_str(), 0444);
        return local;
    }

    // Declared first and so destroyed last, after the main window that was opened on it.
    RecordingShell shell;
    std::unique_ptr<QWidget> main;
    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
};

TEST_F(Questions, TheKnobMovesTheMarkOncePerMessageAndAnswers)
{
    struct Case {
        const char* rule;
        std::vector<int16_t> turns;
        // The first number is the kind given to the constructor, the second is 1 for a new event
        // and 0 for changing the one that is there; here it follows the mark.
        const char* call;  // what the answer started
    };
    // The mark starts on no. A message toggles it once whatever its size or sign: 5 gives one
    // toggle and ends on yes, while 1 and then -3 give two and end on no.
    const Case cases[] = {
        {"a push at once answers no", {}, "edit 2 0"},
        {"one turn right reaches yes", {1}, "edit 2 1"},
        {"one turn left reaches yes too", {-1}, "edit 2 1"},
        {"a message of several steps toggles once", {5}, "edit 2 1"},
        {"two messages come back to no", {1, -3}, "edit 2 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        shell.calls.clear();
        auto* q = Ask(new CEventNearbyConfDia(2), false);
        EXPECT_TRUE(q->isVisible());
        // A Qt class without its own Q_OBJECT reports the name of its nearest base that has one,
        // so the questions appear as CTempDia. Adding the macro to a question would change this
        // name.
        EXPECT_STREQ(q->metaObject()->className(), "CTempDia");
        for (int item : {CConfDia::kTextItem, CConfDia::kYesItem, CConfDia::kNoItem})
            EXPECT_TRUE(q->GetDlgItem(item)->isVisible()) << item;
        EXPECT_EQ(q->GetSelection(), 0);
        // The mark's place beside no. Only its left edge moves, to 18 for yes; the two pixel
        // probes below are derived from these numbers.
        EXPECT_EQ(q->GetMarkRect(), QRect(135, 96, 10, 19));
        for (int16_t t : c.turns)
            Knob()->Turn(t);
        EXPECT_EQ(q->GetMarkRect().left(), q->GetSelection() ? 18 : 135);
        // The mark is drawn where it stands, and only there.
        const QImage shot = q->grab().toImage();
        // Two pixels in from the mark's left edge and 9 down, about half of its height of 19: (20,
        // 105) for yes and (137, 105) for no.
        const QPoint yes(18 + 2, 96 + 9), no(135 + 2, 96 + 9);
        EXPECT_EQ(shot.pixelColor(q->GetSelection() ? yes : no), QColor(Qt::black));
        // The other place must not be black either, which catches a mark that was drawn anew
        // without the old one being erased.
        EXPECT_NE(shot.pixelColor(q->GetSelection() ? no : yes), QColor(Qt::black));
        // Optional output for looking at the dialog. Every case writes the same file name, so the
        // picture of the last case remains.
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
            shot.save(QDir(dir).filePath("confdia.png"));
        Knob()->Push();
        EXPECT_EQ(Depth(), 1);
        EXPECT_EQ(shell.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(Questions, TheKnobAcknowledgesItsMessageAndOnlyTheKnobAndEnterAnswer)
{
    auto* q = Ask(new CEventAtPositionConfDia(1), false);
    EXPECT_STREQ(shell.m_pCurrentSKeyHandler->GetClassName(), "CDummySKeyHandler");
    EXPECT_EQ(shell.m_pCurrentSKeyHandler->GetLabelPage(), 0u);
    EXPECT_STREQ(shell.m_pCurrentHKeyHandler->GetClassName(), "CDummyHKeyHandler");
    const auto autoBefore = CMeasParameters().GetAutoMeasurement(-1);
    const auto before = torvik::GetState();
    // A message is marked as waiting first, so that the turn has something to clear.
    Knob()->SetPending();
    Knob()->Turn(3);
    EXPECT_EQ(Knob()->IsPending(), 0);
    const auto after = torvik::GetState();
    // The two counters are added because it does not matter here whether the acknowledgement found
    // a matching message. Turn(3) must raise the sum by exactly one, not by three.
    EXPECT_EQ(after.acknowledged + after.unmatched, before.acknowledged + before.unmatched + 1);

    // The soft keys and the view's hard keys do nothing; the cursor keys turn
    // the knob and so move the mark.
    shell.m_pCurrentSKeyHandler->OnSoftKey5();
    // The automatic measurement setting is compared with its value from before these keys, as a
    // view's own handler could change it.
    shell.m_pCurrentHKeyHandler->OnRunStop();
    shell.m_pCurrentHKeyHandler->OnAuto();
    EXPECT_EQ(CMeasParameters().GetAutoMeasurement(-1), autoBefore);
    EXPECT_EQ(Depth(), 2);
    EXPECT_EQ(q->GetSelection(), 1);
    // The turn above left the mark on yes. Up takes it to no and down back to yes, so the push
    // below answers yes.
    shell.m_pCurrentHKeyHandler->OnUp();
    EXPECT_EQ(q->GetSelection(), 0);
    shell.m_pCurrentHKeyHandler->OnDown();
    Knob()->Push();
    // The 0 is not the mark: yes to this question changes the event at the position, so addNew is
    // 0 although the mark is at 1.
    EXPECT_EQ(shell.calls, std::vector<std::string>{"edit 1 0"});
}

TEST_F(Questions, EachQuestionTakesItsTextsFromPhrases)
{
    struct Case {
        const char* name;
        // Builds the question without pushing it, so the texts can be checked without a dialog
        // stack; the unique_ptr in the loop deletes it.
        std::function<CConfDia*()> make;
        // Phrase numbers of the question, the caption and the two buttons.
        unsigned text, title, yes, no;
    };
    const Case cases[] = {
        {"expert mode", [] { return new CExpertModeConfDia; }, 42, 135, 143, 144},
        {"format floppy", [] { return new CFormatFloppyConfDia(1); }, 413, 135, 143, 144},
        {"delete trace", [] { return new CDeleteTraceConfDia("C:\\X.SOR"); }, 137, 135, 143, 144},
        {"copy files", [] { return new CCopyFilesConfDia(new CFileMarkList("C:\\"), "A:\\"); }, 323, 135, 145, 144},
        {"delete files", [] { return new CDeleteFilesConfDia(new CFileMarkList("C:\\")); }, 138, 135, 145, 144},
        {"delete folder", [] { return new CDeleteDirConfDia("C:\\D"); }, 322, 135, 143, 144},
        {"event nearby", [] { return new CEventNearbyConfDia(1); }, 148, 150, 146, 147},
        {"event at position", [] { return new CEventAtPositionConfDia(1); }, 149, 150, 143, 144},
        {"landmark", [] { return new CLandmarkConfDia(5); }, 345, 150, 146, 147},
        {"chart mode", [] { return new CChartModeConfDia(0); }, 590, 150, 143, 144},
        {"network", [] { return new CNetworkWarningConfDia; }, 486, 150, 143, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CConfDia> q(c.make());
        EXPECT_EQ(static_cast<QLabel*>(q->GetDlgItem(CConfDia::kTextItem))->text(), GetPhrase(c.text));
        EXPECT_EQ(q->windowTitle(), GetPhrase(c.title));
        EXPECT_EQ(Button(q.get(), 1)->text(), GetPhrase(c.yes));
        EXPECT_EQ(Button(q.get(), 2)->text(), GetPhrase(c.no));
        // If a phrase were absent, both sides of the first comparison would hold the same
        // placeholder and still be equal; this line rules that out.
        EXPECT_NE(GetPhrase(c.text), "???");
    }
    // The list questions answer with the start of their loop: the question
    // asks for that start, so that its first button reads as its answer.
    for (unsigned text : {323u, 138u})
        EXPECT_TRUE(GetPhrase(text).contains(GetPhrase(145), Qt::CaseInsensitive)) << GetPhrase(text).toStdString();
    // No input is needed, because the question is built for its text and is not answered. Only the
    // part after the last backslash may appear in it.
    std::unique_ptr<CConfDia> overwrite(new COverwriteConfDia("C:\\QM6203\\TRACES\\FIBRE1.SOR", nullptr));
    const QString text = static_cast<QLabel*>(overwrite->GetDlgItem(CConfDia::kTextItem))->text();
    EXPECT_TRUE(text.contains("FIBRE1.SOR"));
    EXPECT_FALSE(text.contains("TRACES"));
    EXPECT_FALSE(text.contains("%s"));
    std::unique_ptr<CConfDia> plain(new COverwriteConfDia("NAME.SOR", nullptr));
    EXPECT_TRUE(static_cast<QLabel*>(plain->GetDlgItem(CConfDia::kTextItem))->text().contains("NAME.SOR"));
    // This question gets its text from the caller instead of from a phrase.
    std::unique_ptr<CConfDia> object(new CDeleteObjectConfDia(5, "Delete this landmark?", OUT_LANDMARK, 0));
    EXPECT_EQ(static_cast<QLabel*>(object->GetDlgItem(CConfDia::kTextItem))->text(), "Delete this landmark?");
}

TEST_F(Questions, ExpertModeIsSetByYesAndByNoWithTheMarkOnYes)
{
    // Pairs the state of the mark with the way of answering, since the no button's result depends
    // on both.
    struct Case {
        const char* rule;
        int turns;
        int button;  // 0 the knob's push
        user_mode expected;
    };
    const Case cases[] = {
        {"yes button", 0, 1, USER_MODE_EXPERT},
        {"no button", 0, 2, USER_MODE_EASY},
        {"no button with the mark on yes", 1, 2, USER_MODE_EXPERT},
        {"knob push at once", 0, 0, USER_MODE_EASY},
        {"knob push after a turn", 1, 0, USER_MODE_EXPERT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        CDeviceSettings settings;
        // Each case starts from easy mode, so expert mode afterwards can only come from the
        // answer.
        ASSERT_EQ(settings.SetUserMode(USER_MODE_EASY), 0);
        auto* q = Ask(new CExpertModeConfDia, false);
        for (int i = 0; i < c.turns; ++i)
            Knob()->Turn(1);
        // The yes button answers yes wherever the mark stands. The no button answers what the mark
        // says: after one turn the mark is on yes, and a click on no sets expert mode.
        if (c.button)
            Button(q, c.button)->click();
        else
            Knob()->Push();
        EXPECT_EQ(settings.GetUserMode(), c.expected);
        EXPECT_EQ(Depth(), 1);
    }
}

TEST_F(Questions, OverwriteYesKeepsTheFileForTheSaveToReplaceNoClosesTheTextInput)
{
    const std::string path = "C:\\QM6203\\TRACES\\X.SOR";
    const std::string local = MakeFile(path);
    auto* input = new CCountingInput;
    PushTextInput(input);
    // The question lies over the input it was given, at depth 3. Yes calls that input's OnAccept
    // and closes just the question; no closes both.
    Ask(new COverwriteConfDia(QString::fromStdString(path), input), false);
    Knob()->Turn(1);
    Knob()->Push();
    // The question deletes nothing: the input's save replaces the file, and
    // a save that fails leaves it.
    EXPECT_TRUE(fs::exists(local));
    EXPECT_EQ(input->accepts, 1);
    EXPECT_EQ(shell.m_pCurrentDialog, input);  // the question closed, the text input stays

    // A QPointer turns null when its object is deleted, so it can be asked about the input after
    // the stack has let go of it.
    QPointer<CCountingInput> kept = input;
    Ask(new COverwriteConfDia(QString::fromStdString(path), input), false);
    Knob()->Push();
    EXPECT_TRUE(fs::exists(local));
    // The closed input may still be read here, because its deletion is only posted; after the
    // sendPostedEvents call below, input dangles and only kept may be used.
    EXPECT_EQ(input->accepts, 1);
    EXPECT_EQ(Depth(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
}

TEST_F(Questions, DeleteTraceClosesBothDialogsAndReportsAFileThatStays)
{
    const std::string local = MakeFile("C:\\QM6203\\TRACES\\DEL.SOR");
    const std::string locked = MakeFile("C:\\QM6203\\TRACES\\LOCKED.SOR", true);
    ClearError();
    auto* q = Ask(new CDeleteTraceConfDia("C:\\QM6203\\TRACES\\DEL.SOR"));
    Button(q, 1)->click();
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Depth(), 1);

    q = Ask(new CDeleteTraceConfDia("C:\\QM6203\\TRACES\\LOCKED.SOR"));
    Button(q, 1)->click();
    EXPECT_TRUE(fs::exists(locked));
    // The number was 0 after the first delete, so 324 comes from the locked file. The dialogs
    // close after a failure just as after a success.
    EXPECT_EQ(Error(), 324);
    EXPECT_EQ(Depth(), 1);

    q = Ask(new CDeleteTraceConfDia("C:\\QM6203\\TRACES\\LOCKED.SOR"));
    Button(q, 2)->click();
    EXPECT_EQ(Depth(), 1);
    // Makes the file writable again, so that a later MakeFile at the same path can open it.
    chmod(locked.c_str(), 0644);
}

// Records the progress lines of the loops.
template <class Base>
class Recorded : public Base {
public:
    using Base::Base;
    // Must be set before the question is answered with yes: SetProgressText uses it unchecked for
    // each line of the loop.
    std::vector<std::pair<int, QString>>* lines = nullptr;

protected:
    void SetProgressText(CFileProgressDia& progress, int item, const QString& text) override
    {
        lines->emplace_back(item, text);
        // The line still goes on to the base class, so the loop runs against a real progress
        // dialog.
        Base::SetProgressText(progress, item, text);
    }
};

TEST_F(Questions, CopyTriesEveryFileAndReportsTheFailedOnes)
{
    auto* list = new CFileMarkList("C:\\QM6203\\TRACES\\");
    for (const char* name : {"F1.SOR", "F2.SOR", "F3.SOR", "F4.SOR", "F5.SOR"}) {
        // A missing source in second place puts one failure in the middle of the list, with files
        // after it that show whether the loop goes on.
        if (std::strcmp(name, "F2.SOR") != 0)  // the second cannot be copied: it is not there
            MakeFile(std::string("C:\\QM6203\\TRACES\\") + name);
        list->Add(name);
    }
    // The target folder has to exist beforehand, as a disk in the drive would.
    fs::create_directories(*os::MapPath("A:\\"));
    ClearError();
    std::vector<std::pair<int, QString>> lines;
    auto* q = Ask(new Recorded<CCopyFilesConfDia>(list, "A:\\"));
    q->lines = &lines;
    Knob()->Turn(1);
    Knob()->Push();

    for (const char* name : {"F1.SOR", "F3.SOR", "F4.SOR", "F5.SOR"})
        EXPECT_TRUE(fs::exists(*os::MapPath(std::string("A:\\") + name))) << name;
    EXPECT_FALSE(fs::exists(*os::MapPath("A:\\F2.SOR")));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::make_pair(228, PhraseText(334, "F1.SOR")));
    EXPECT_EQ(lines[2], std::make_pair(229, PhraseText(336, "F2.SOR")));
    EXPECT_EQ(lines[5], std::make_pair(228, PhraseText(334, "F5.SOR")));
    // The loop ends without stopping at the failure, and the error number is what tells the user
    // that not every file was copied.
    EXPECT_EQ(Error(), 338);
    EXPECT_EQ(Depth(), 1);
}

// A link at a copy's name is replaced by the copy; the file it points to,
// outside the data folder, stays as it was.
TEST_F(Questions, ACopyOverALinkReplacesTheLinkNotWhatItPointsTo)
{
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char outsideFolder[] = "/tmp/otdr-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outsideFolder), nullptr);
    const std::string outside = std::string(outsideFolder) + "/passwd";
    std::ofstream(outside) << "not the instrument's";
    MakeFile("C:\\QM6203\\TRACES\\F1.SOR");
    // The name is appended directly, which relies on the mapped folder ending in a separator.
    const std::string at = *os::MapPath("A:\\") + "F1.SOR";
    fs::create_directories(fs::path(at).parent_path());
    // create_symlink throws if the name is already taken, so no earlier copy may lie at this
    // place.
    fs::create_symlink(outside, at);

    auto* list = new CFileMarkList("C:\\QM6203\\TRACES\\");
    list->Add("F1.SOR");
    ClearError();
    auto* q = Ask(new CCopyFilesConfDia(list, "A:\\"));
    Button(q, 1)->click();
    EXPECT_EQ(Error(), 0);
    // symlink_status looks at the entry itself. Plain status would follow a link that was still
    // there and report a regular file as well.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    std::ifstream copied(at);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "data");
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not the instrument's");
    EXPECT_EQ(Depth(), 1);
    fs::remove_all(outsideFolder);
}

TEST_F(Questions, DeleteFilesLeavesAReadOnlyFileAndGoesOn)
{
    auto* list = new CFileMarkList("C:\\QM6203\\MACROS\\");
    const std::string a = MakeFile("C:\\QM6203\\MACROS\\A.MAC");
    const std::string b = MakeFile("C:\\QM6203\\MACROS\\B.MAC", true);
    const std::string c = MakeFile("C:\\QM6203\\MACROS\\C.MAC");
    // The last name tries to climb out of the list's folder to a file that does exist, so its
    // survival is not due to a path that leads nowhere.
    for (const char* name : {"A.MAC", "B.MAC", "C.MAC", "..\\TRACES\\X.SOR"})
        list->Add(name);
    const std::string outside = MakeFile("C:\\QM6203\\TRACES\\X.SOR");
    ClearError();
    std::vector<std::pair<int, QString>> lines;
    auto* q = Ask(new Recorded<CDeleteFilesConfDia>(list));
    q->lines = &lines;
    Button(q, 1)->click();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_TRUE(fs::exists(outside));  // a name never leaves its folder
    EXPECT_EQ(lines[1], std::make_pair(228, PhraseText(335, "B.MAC")));
    EXPECT_EQ(lines[2], std::make_pair(229, PhraseText(337, "B.MAC")));
    EXPECT_EQ(Error(), 339);
    EXPECT_EQ(Depth(), 1);
    // B.MAC can be deleted from here on, so when it survives the second question the answer no is
    // the reason and not its mode.
    chmod(b.c_str(), 0644);

    // No: the list goes, nothing is deleted, both dialogs close.
    auto* kept = new CFileMarkList("C:\\QM6203\\MACROS\\");
    kept->Add("B.MAC");
    // lines stays null for this question, which is fine because no does not start the loop that
    // would use it.
    q = Ask(new Recorded<CDeleteFilesConfDia>(kept));
    Button(q, 2)->click();
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(Depth(), 1);
}

TEST_F(Questions, DeleteFolderRemovesTheTreeOrStopsAtAReadOnlyFile)
{
    MakeFile("C:\\QM6203\\TRACES\\OLD\\A.SOR");
    MakeFile("C:\\QM6203\\TRACES\\OLD\\SUB\\B.SOR");
    // An empty folder takes its own path through the removal: there is no file in it whose
    // deletion could lead to it.
    fs::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\OLD\\EMPTY"));
    // A link out of the folder is removed, never followed.
    const std::string elsewhere = MakeFile("C:\\QM6203\\CONFIG\\KEEP.SET");
    fs::create_directory_symlink(fs::path(elsewhere).parent_path(), *os::MapPath("C:\\QM6203\\TRACES\\OLD\\LINK"));
    ClearError();
    auto* q = Ask(new CDeleteDirConfDia("C:\\QM6203\\TRACES\\OLD"));
    Knob()->Turn(1);
    Knob()->Push();
    EXPECT_FALSE(fs::exists(*os::MapPath("C:\\QM6203\\TRACES\\OLD")));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Depth(), 1);

    // The locked file lies one level down, so the failure has to travel up from the subfolder to
    // the question.
    const std::string locked = MakeFile("C:\\QM6203\\TRACES\\RO\\SUB\\LOCKED.SOR", true);
    q = Ask(new CDeleteDirConfDia("C:\\QM6203\\TRACES\\RO"));
    Button(q, 1)->click();
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_EQ(Error(), 308);
    EXPECT_EQ(Depth(), 1);
    chmod(locked.c_str(), 0644);

    // The number is still 308 from the locked tree; without clearing it the check for a missing
    // folder would pass by itself.
    ClearError();
    q = Ask(new CDeleteDirConfDia("C:\\QM6203\\TRACES\\NONE"));
    Button(q, 1)->click();
    EXPECT_EQ(Error(), 308);
    // Called directly too: a folder that does not exist counts as a failure, not as already
    // deleted.
    EXPECT_FALSE(DeleteDirectoryTree("C:\\QM6203\\TRACES\\NONE"));
}

TEST_F(Questions, EventQuestionsStartTheEditTheButtonsAndTheMarkSay)
{
    struct Case {
        const char* rule;
        bool nearby;
        int turns;
        int button;
        std::vector<std::string> calls;
    };
    // As in expert mode, no follows the mark: after one turn, clicking modify starts a new event,
    // "edit 3 1". At a position, yes edits the event there, "edit 3 0", and a plain no calls
    // nothing.
    const Case cases[] = {
        {"nearby, new", true, 0, 1, {"edit 3 1"}},
        {"nearby, modify", true, 0, 2, {"edit 3 0"}},
        {"nearby, modify clicked with the mark on new", true, 1, 2, {"edit 3 1"}},
        {"at position, yes", false, 0, 1, {"edit 3 0"}},
        {"at position, no", false, 0, 2, {}},
        {"at position, no clicked with the mark on yes", false, 1, 2, {"edit 3 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        shell.calls.clear();
        // The cast gives both branches of the conditional one common type, as the two classes do
        // not convert to each other.
        CConfDia* q = c.nearby ? static_cast<CConfDia*>(new CEventNearbyConfDia(3)) : new CEventAtPositionConfDia(3);
        Ask(q, false);
        for (int i = 0; i < c.turns; ++i)
            Knob()->Turn(1);
        Button(q, c.button)->click();
        EXPECT_EQ(shell.calls, c.calls);
        EXPECT_EQ(Depth(), 1);
    }
}

TEST_F(Questions, ChartNetworkAndFormatCallTheFrame)
{
    auto* chart = Ask(new CChartModeConfDia(1), false);
    Button(chart, 1)->click();
    chart = Ask(new CChartModeConfDia(0), false);
    Button(chart, 1)->click();
    chart = Ask(new CChartModeConfDia(0), false);
    Button(chart, 2)->click();
    // The value 1 leads to the return-loss chart and 0 to the reflectance chart, each after the
    // offset is cleared. The third question, answered no, adds nothing.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"clear offset", "return-loss chart", "clear offset",
                                                     "reflectance chart"}));
    EXPECT_EQ(Depth(), 1);

    shell.calls.clear();
    auto* network = Ask(new CNetworkWarningConfDia, false);
    Button(network, 1)->click();
    EXPECT_EQ(Depth(), 2);  // the warning stays beneath the set-up
    Button(network, 2)->click();
    EXPECT_EQ(Depth(), 1);

    auto* format = Ask(new CFormatFloppyConfDia(1), false);
    Button(format, 1)->click();
    format = Ask(new CFormatFloppyConfDia(0), false);
    Button(format, 1)->click();
    format = Ask(new CFormatFloppyConfDia(0), false);
    Button(format, 2)->click();
    // Yes to the format question runs message 405 when built with 1 and 431 when built with 0; the
    // last question, answered no, leaves no entry.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"network", "busy 405", "busy 431"}));
    EXPECT_EQ(Depth(), 1);
}

// Trace 0 current, 16000 samples of 1 m: events at samples 2000 and 8000
// (the second with a comment), a free landmark at 5000 m. The lookups reach
// 100 m either side.
class Objects : public Questions {
protected:
    // The using declarations make the table accessors public, so the fixture can write and read
    // the raw tables beside the classes under test.
    class Probe : public CDataObject {
    public:
        using CDataObject::GetEventTableAddr;
        using CDataObject::GetLandmarkTableAddr;
        using CDataObject::GetMeasParamsAddr;
        using CDataObject::GetSamplesAddr;
        using CDataObject::GetTraceHeaderAddr;
    };
    // Positions are in thousandths of a metre, so sample 2000 at 1 m becomes 2000000. The splice
    // windows are then 1940 to 1995 and 2005 to 2060. The index must be at least 60, or the
    // unsigned start would wrap.
    static EventDesc_st Ev(uint16_t index)
    {
        EventDesc_st e{};
        e.position = index * 1000;
        e.index = index;
        e.type = EVENT_LOSS;
        e.flags = EVFLAG_DETECTED;
        e.splice.beforeStart = static_cast<uint16_t>(index - 60);
        e.splice.beforeEnd = static_cast<uint16_t>(index - 5);
        e.splice.afterStart = static_cast<uint16_t>(index + 5);
        e.splice.afterEnd = static_cast<uint16_t>(index + 60);
        return e;
    }
    // bound is the index of the event that the text comments, or -1 for a free landmark. The
    // struct starts zeroed and the copy stops one byte short, so the text stays terminated.
    static RefEvent_st Lm(int32_t position, const char* text, int16_t bound)
    {
        RefEvent_st r{};
        r.position = position;
        std::strncpy(r.text, text, sizeof r.text - 1);
        r.code[0] = 'O';
        r.code[1] = 'T';
        r.eventIndex = bound;
        return r;
    }
    void SetUp() override
    {
        Questions::SetUp();
        PlaceTables();
        shell.table = &view;
    }
    // Called from SetUp and again before each delete case, because a delete changes the shared
    // tables for the case after it.
    void PlaceTables()
    {
        Probe p;
        ASSERT_EQ(p.SetCurrentTrace(0), 0);
        TraceHandle_st* header = p.GetTraceHeaderAddr(0);
        dialogtest::PlaceFallingTrace(header, p.GetSamplesAddr(0), p.GetMeasParamsAddr(0));
        EventDesc_st* ev = p.GetEventTableAddr(0);
        ev[0] = Ev(2000);
        ev[1] = Ev(8000);
        // The second entry is bound to event 1 and lies at its position, so it is that event's
        // comment; "hut" belongs to no event.
        const RefEvent_st lms[] = {Lm(5000000, "hut", -1), Lm(8000000, "splice box", 1)};
        std::memcpy(p.GetLandmarkTableAddr(0), lms, sizeof lms);
        // The counts decide which entries are in use; Contents reads just that many, so remains
        // behind them do not matter.
        header->numEvents = 2;
        header->numLandmarks = 2;
        header->currentEvent = kNoCurrentEvent;
    }
    // "E2000 E8000 hut splice box": events by sample, then landmark texts.
    std::string Contents()
    {
        Probe p;
        std::string s;
        for (uint16_t i = 0; i < p.GetTraceHeaderAddr(0)->numEvents; ++i)
            s += " E" + std::to_string(p.GetEventTableAddr(0)[i].index);
        for (uint16_t i = 0; i < p.GetTraceHeaderAddr(0)->numLandmarks; ++i) {
            s += std::string(" ") + p.GetLandmarkTableAddr(0)[i].text;
        }
        // Drops the leading space. The empty case needs its own branch, since substr(1) throws on
        // an empty string.
        return s.empty() ? s : s.substr(1);
    }

    CEventTable events;
    CLandmarkTable landmarks;
    // Declared after the two tables because it holds pointers to them, and so is also destroyed
    // before them.
    CLandmarkEventTable view{&events, &landmarks, 0};
};

TEST_F(Objects, DeleteRemovesTheObjectOfItsKindNearThePosition)
{
    struct Case {
        const char* rule;
        uint32_t position;
        eOutputEventTyp kind;
        uint8_t all;
        int button;
        const char* after;
    };
    // The reach is 100000 in these units: 7990000 is 10000 from the second event and finds it,
    // while 3500000 is 1500000 from both the first event and the hut and finds nothing. An event
    // takes its comment with it; deleting all free landmarks leaves the bound one.
    const Case cases[] = {
        {"a plain event", 2000050, OUT_EVENT, 0, 1, "E8000 hut splice box"},
        {"an event with a comment, asked as an event", 7990000, OUT_EVENT, 0, 1, "E2000 hut"},
        {"a free landmark", 5000000, OUT_LANDMARK, 0, 1, "E2000 E8000 splice box"},
        {"a comment leaves its event", 8000000, OUT_EVENT_COMMENT, 0, 1, "E2000 E8000 hut"},
        {"nothing near: nothing deleted", 3500000, OUT_EVENT, 0, 1, "E2000 E8000 hut splice box"},
        {"all free landmarks", 0, OUT_LANDMARK, 1, 1, "E2000 E8000 splice box"},
        {"no keeps everything", 2000000, OUT_EVENT, 0, 2, "E2000 E8000 hut splice box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        PlaceTables();
        auto* q = Ask(new CDeleteObjectConfDia(c.position, "Delete?", c.kind, c.all), false);
        Button(q, c.button)->click();
        EXPECT_EQ(Depth(), 1);
        EXPECT_EQ(Contents(), c.after);
    }
}

TEST_F(Objects, TheLandmarkQuestionOpensANewOrTheNearLandmarksText)
{
    // The landmark input the answer left on top, closed again.
    std::vector<std::string> opened;
    const auto takeInput = [&] {
        // Does nothing when another dialog is on top, so a question that opened no input adds no
        // entry to opened.
        if (auto* input = dynamic_cast<CLandmarkTextInput*>(shell.m_pCurrentDialog)) {
            opened.push_back("landmark " + std::to_string(input->GetPosition()) + " " + std::to_string(input->GetAdd()) +
                             " " + input->GetText().toStdString());
            EXPECT_NE(dynamic_cast<CTextInputRPGHandler*>(shell.m_pCurrentRPGHandler), nullptr);
            // Clears the input away, so that the next question starts from the main window again.
            shell.m_DialogStack.Pop(1);
        }
    };
    auto* q = Ask(new CLandmarkConfDia(5000040), false);
    Button(q, 1)->click();
    takeInput();
    q = Ask(new CLandmarkConfDia(5000040), false);
    Knob()->Turn(1);
    Button(q, 2)->click();  // modify, clicked with the mark on new
    takeInput();
    q = Ask(new CLandmarkConfDia(5000040), false);
    Button(q, 2)->click();
    takeInput();
    q = Ask(new CLandmarkConfDia(3000000), false);
    Button(q, 2)->click();  // no landmark near: nothing opens
    takeInput();
    // Four questions give three entries. New takes the shell's last text; modify takes the text of
    // the hut but keeps the asked position 5000040, not the landmark's 5000000. The fourth asks
    // 2000000 away from the hut, far out of reach.
    EXPECT_EQ(opened, (std::vector<std::string>{"landmark 5000040 1 last", "landmark 5000040 1 last",
                                                "landmark 5000040 0 hut"}));
    EXPECT_EQ(Depth(), 1);
}

TEST_F(Questions, TheEventPromptTakesTwoStepsThenCommits)
{
    CMarkerData markers;
    ReflexMarker_st reflex{};
    markers.GetReflexMarker(&reflex, -1);
    // Read before the prompt runs, as the value that the commit must hand to the frame.
    const int32_t start = reflex.start;
    // Set to something other than none, so that the reset by the first OK can be seen.
    CDisplayData().SetAnalysisMode(ANALYSIS_REFLEX);
    // Set by hand, because the test pushes the prompt itself; the prompt has to clear it on
    // closing, by OK as well as by cancel.
    shell.m_EventPromptOpen = 1;

    auto* prompt = new CMarkerInfoDia("Place the markers", "Add event", 1);
    shell.m_DialogStack.Push(prompt, new CDummySKeyHandler, new CDummyHKeyHandler, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(prompt->GetDlgItem(CConfDia::kTextItem)->isVisible());
    // The prompt has the same items as a question but hides both buttons, so it is moved on
    // through OnOK and OnCancel.
    EXPECT_FALSE(prompt->GetDlgItem(CConfDia::kYesItem)->isVisible());
    EXPECT_FALSE(prompt->GetDlgItem(CConfDia::kNoItem)->isVisible());
    // Its window, caption bar included, where the prompt puts it.
    EXPECT_EQ(prompt->GetWindowRect(), QRect(356, 348, 200, 116));
    EXPECT_EQ(prompt->windowTitle(), "Add event");
    prompt->SetText("Second step");
    EXPECT_EQ(static_cast<QLabel*>(prompt->GetDlgItem(CConfDia::kTextItem))->text(), "Second step");

    // The first OK uses up the first step: it asks the frame for the prompt of step 0 and leaves
    // the dialog open. The second OK commits the markers and closes it.
    prompt->OnOK();
    EXPECT_EQ(prompt->GetFirstStep(), 0);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_NONE);
    EXPECT_EQ(Depth(), 2);
    prompt->OnOK();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(shell.m_EventPromptOpen, 0);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"prompt 0", "commit " + std::to_string(start)}));

    shell.calls.clear();
    shell.m_EventPromptOpen = 1;
    prompt = new CMarkerInfoDia("Place the markers", "Add event", 1);
    shell.m_DialogStack.Push(prompt, nullptr, nullptr, nullptr);
    // Cancelled in its first step: the edit ends without a commit, so "end edit" must be the only
    // call.
    prompt->OnCancel();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(shell.m_EventPromptOpen, 0);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"end edit"});
}

}  // namespace
