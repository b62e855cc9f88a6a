// The trace list with its information pane, the open and delete dialogs, the
// knob of the lists, and the single-selection dialogs over test-made folders.
#include "dirlist_fixture.h"

#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/floppy.h"
#include "platform/printers/spooler.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/fileseldia.h"
#include "talvern/dialogs/multiseldia.h"
#include "talvern/dialogs/printerinf.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/tracelistdia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/shippeddata.h"
#include "talvern/shell/uiclock.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <cstdlib>

namespace dirlisttest {
namespace {

using Calls = std::vector<std::string>;

// A Bellcore trace file of another maker with the pane's fields.
void WriteTrace(const std::string& path, uint16_t pulseWidth = 300, const std::string& comment = "Route 7, fibre 12")
{
    // The default arguments are what the pane test expects to read back: "300 ns" and "Route 7,
    // fibre 12". The trace has 100 equal samples and one pulse width, which is enough for the pane
    // but gives no useful curve.
    loadtest::ForeignTrace t;
    t.samples.assign(100, 20000);
    t.pulseWidths = {pulseWidth};
    t.comment = comment;
    using namespace loadtest;
    WriteFile(path, BuildSor({GenParams(t, 110), SupParams(t, 110), FxdParams(t, 110), DataPts(t, 110)}, true, 110));
}

// Adds a hand-driven clock and a root context to the folder fixture. With the root pushed in
// SetUp(), a stack count of 1 in the tests means that every dialog has closed.
class FileDialogs : public DirListTest {
protected:
    void SetUp() override
    {
        DirListTest::SetUp();
        shell.SetClock(&clock);
        shell.m_DialogStack.Push(main.get(), nullptr, nullptr, nullptr);  // the root context
        // The display mode is shared by the process and one test switches it to the event table,
        // so it is set back for each test.
        CDisplayData().SetDisplayMode(DISPLAY_TRACE);
    }
    void TearDown() override
    {
        DirListTest::TearDown();
        // The clock is a member of this class and is destroyed before the base class's shell. The
        // shell must therefore drop it here, but only after the base has taken down the dialogs
        // that may still use it.
        shell.SetClock(nullptr);
    }
    // Tests pass objects made with new and do not delete them afterwards. The returned pointer
    // keeps the concrete type, but may be used only while the dialog is open: once an activation
    // has closed it, the tests do not touch it again.
    template <class Dialog>
    Dialog* Push(Dialog* dia, CRPGHandler* knob)
    {
        shell.m_DialogStack.Push(dia, new CSKeyHandler, new CHKeyHandler, knob);
        return dia;
    }
    static Rows RowsOf(const CDirListDia& dia)
    {
        Rows rows;
        for (int i = 0; i < dia.GetRowCount(); ++i)
            rows.push_back(dia.GetRowText(i));
        return rows;
    }
    // Compares the full row text, so folders need their brackets. ADD_FAILURE() does not end the
    // test: the -1 goes on to the caller, where SelectRow() takes it as no selection.
    static int RowOf(const CDirListDia& dia, const std::string& text)
    {
        for (int i = 0; i < dia.GetRowCount(); ++i)
            if (dia.GetRowText(i) == text)
                return i;
        ADD_FAILURE() << "no row " << text;
        return -1;
    }
    static std::string Text(CTraceListDia& dia, int id) { return dia.GetPaneText(id)->text().toStdString(); }
    // isHidden() reports whether the widget itself was hidden. isVisible() would also be false
    // whenever a parent is not on screen, which says nothing about the pane's choice.
    static bool Shown(CTraceListDia& dia, int id) { return !dia.GetPaneText(id)->isHidden(); }
    // The kind the listing keeps for a row: -1 while its file was not read.
    static int32_t KindKept(const CDirListDia& dia, const std::string& text)
    {
        for (int i = 0; i < dia.GetEntries()->GetSize(); ++i)
            if (text == dia.GetEntries()->GetAt(i)->GetName())
                return dia.GetEntries()->GetAt(i)->GetKind();
        // No entry has that name. The tests expect no kind of 99, so the comparison in the caller
        // fails instead of passing by accident.
        return 99;
    }
    std::string Close() const { return GetPhrase(phrase::kDirListCloseRow).toStdString(); }

    CManualUiClock clock;
};

// --- the trace list --------------------------------------------------------------

TEST_F(FileDialogs, TheTraceListShowsTheCloseRowTheWayUpFoldersThenFilesEachInByteOrder)
{
    // The folders and files are created out of order, so the listing has to sort them itself. The
    // file b.sor appears as B.SOR, and [X].SOR comes last because the byte of '[' is higher than
    // those of the capital letters.
    fs::create_directories(traces + "/ROUTE/ZED");
    fs::create_directories(traces + "/ROUTE/ALPHA");
    WriteTrace(traces + "/ROUTE/b.sor");
    WriteTrace(traces + "/ROUTE/A.SOR");
    WriteTrace(traces + "/ROUTE/[X].SOR");
    // Hidden files, traces or not, are no rows.
    WriteTrace(traces + "/ROUTE/.SOR");
    WriteTrace(traces + "/ROUTE/..OUT1");
    CioHandle().SetCurrentPath("ROUTE", STORAGE_HARDDISK);
    auto* dia = Push(new COpenTraceDia("C:\\QM6203\\TRACES\\", "ROUTE"), new CSTraceListRPGHandler);
    // The folders stand before all files although their row texts begin with '[', so the groups
    // are not merged into one sort.
    EXPECT_EQ(RowsOf(*dia), (Rows{Close(), "[..]", "[ALPHA]", "[ZED]", "A.SOR", "B.SOR", "[X].SOR"}));
    EXPECT_EQ(dia->GetSelectedRow(), 0);
    EXPECT_EQ(dia->windowTitle(), GetPhrase(phrase::kTitleOpenTrace));
    EXPECT_EQ(dia->GetPaneBox()->title(), GetPhrase(phrase::kTraceListPane));

    // A file whose name begins like a folder row is a file: it is loaded.
    dia->SelectRow(RowOf(*dia, "[X].SOR"));
    dia->ActivateSelection();
    EXPECT_EQ(shell.calls, (Calls{"load C:\\QM6203\\TRACES\\ROUTE\\[X].SOR", "offset"}));
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);  // loaded: the dialog closed
}

// The selections run from file to folder to unknown file on purpose. Texts and symbols left over
// from the trace file would show up in the checks of the two rows after it.
TEST_F(FileDialogs, ThePaneShowsATraceFileAndNothingOfItForAFolder)
{
    fs::create_directories(traces + "/SUB");
    WriteTrace(traces + "/FIBRE.SOR");
    Touch(traces + "/NOTES.TXT");
    auto* dia = Push(new COpenTraceDia("C:\\QM6203\\TRACES\\", ""), new CSTraceListRPGHandler);
    // The close row is selected and shown at once on the hard disk.
    EXPECT_EQ(Text(*dia, kTraceListTypeText), Close());
    EXPECT_FALSE(Shown(*dia, kTraceListPulseSymbol));

    // SelectRow() is followed by a direct call of OnSelectionChanged(), and the clock is not
    // moved. On the hard disk the pane must therefore read the file within that call, without the
    // floppy's delay.
    dia->SelectRow(RowOf(*dia, "FIBRE.SOR"));
    dia->OnSelectionChanged();
    EXPECT_EQ(Text(*dia, kTraceListTypeText), "Type Bellcore");
    EXPECT_EQ(Text(*dia, kTraceListPulseText), "300 ns");
    EXPECT_EQ(Text(*dia, kTraceListWaveText), "1310 nm");
    EXPECT_EQ(Text(*dia, kTraceListCommentText), "Route 7, fibre 12");
    // The range is checked only for its label and unit, not for its number.
    EXPECT_NE(Text(*dia, kTraceListRangeText).find(" km"), std::string::npos);
    EXPECT_NE(Text(*dia, kTraceListRangeText).find("Range:"), std::string::npos);
    for (int id : {kTraceListPulseSymbol, kTraceListWaveSymbol, kTraceListDateLabel, kTraceListCommentText})
        EXPECT_TRUE(Shown(*dia, id)) << id;
    EXPECT_FALSE(dia->GetPaneText(kTraceListPulseSymbol)->pixmap().isNull());

    // Runs only when the variable names a folder for the picture, so an ordinary test run skips
    // this block and its checks.
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR")) {
        QCoreApplication::processEvents();
        const QImage shot = dia->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // The pane beside the list shows its texts: dark pixels on its right half.
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
        // Counts pixels darker than grey 96 in the right half of the picture. A pane drawn without
        // its texts would stay below the limit.
        EXPECT_GT(dark, 200);
        shot.save(QString::fromUtf8(dir) + "/trace-list.png");
    }

    // A folder: its type, and nothing left of the file before.
    dia->SelectRow(RowOf(*dia, "[SUB]"));
    dia->OnSelectionChanged();
    EXPECT_EQ(Text(*dia, kTraceListTypeText), "Type Directory");
    for (int id : {kTraceListDateText, kTraceListTimeText, kTraceListRangeText, kTraceListPulseText,
                   kTraceListWaveText, kTraceListCommentText})
        EXPECT_EQ(Text(*dia, id), "") << id;
    for (int id : {kTraceListPulseSymbol, kTraceListWaveSymbol, kTraceListDateLabel, kTraceListCommentText})
        EXPECT_FALSE(Shown(*dia, id)) << id;

    // A file that is no trace file is listed as one of unknown kind.
    dia->SelectRow(RowOf(*dia, "NOTES.TXT"));
    dia->OnSelectionChanged();
    EXPECT_EQ(Text(*dia, kTraceListTypeText), "Type " + GetPhrase(phrase::kTraceListUnknown).toStdString());
    EXPECT_EQ(Text(*dia, kTraceListPulseText), "");
}

TEST_F(FileDialogs, PulseWidthsAndCommentsAsThePaneShowsThem)
{
    struct Case {
        uint16_t pulse;
        std::string comment;
        const char* pulseText;
        std::string commentText;
    };
    const std::string noComment = GetPhrase(phrase::kNoComment).toStdString();
    const std::string full(42, 'c');
    // Below 1000 the width is shown in ns, from 1000 on in whole us with the rest cut off: 2500 /
    // 1000 gives "2 us", not 3. A comment of a single character counts as no comment, just like an
    // empty one, while the two characters of "ok" are shown.
    const Case cases[] = {
        {999, "x", "999 ns", noComment},
        {1000, "", "1 us", noComment},
        {2500, "ok", "2 us", "ok"},
        // A comment of 42 characters fills the summary without its zero:
        // the pane stops there.
        {10, full, "10 ns", full},
    };
    // The counter names the files T0.SOR to T3.SOR in the order of the table. It starts again at 0
    // for the second loop, so that each case finds its own file.
    int n = 0;
    for (const Case& c : cases)
        WriteTrace(traces + "/T" + std::to_string(n++) + ".SOR", c.pulse, c.comment);
    auto* dia = Push(new COpenTraceDia("C:\\QM6203\\TRACES\\", ""), new CSTraceListRPGHandler);
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pulseText);
        dia->SelectRow(RowOf(*dia, "T" + std::to_string(n++) + ".SOR"));
        dia->OnSelectionChanged();
        EXPECT_EQ(Text(*dia, kTraceListPulseText), c.pulseText);
        EXPECT_EQ(Text(*dia, kTraceListCommentText), c.commentText);
    }
    // The array has no closing zero, so PaneComment() must stop at its 42nd character by itself.
    char unterminated[42];
    std::memset(unterminated, 'z', sizeof unterminated);
    EXPECT_EQ(PaneComment(unterminated).size(), 42);
}

TEST_F(FileDialogs, OnTheFloppyOnlyTheFileTheKnobRestsOnIsReadAfterASecond)
{
    fs::create_directories(root + "/A");
    for (const char* name : {"A.SOR", "B.SOR", "C.SOR", "D.SOR"})
        WriteTrace(root + "/A/" + name);
    CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
    auto* knob = new CSTraceListRPGHandler;
    auto* dia = Push(new COpenTraceDia("A:\\", ""), knob);
    ASSERT_EQ(dia->GetCategoryFolder(), "A:\\");
    // The close row is row 0, so three turns down by one row end on row 3, C.SOR. The turns are
    // 300 ms apart, less than the second the pane waits, and each one starts the wait again. A.SOR
    // and B.SOR are therefore passed without being read.
    for (int step = 0; step < 3; ++step) {
        knob->SetPending();
        knob->Turn(-1);
        EXPECT_EQ(knob->IsPending(), 0);  // acknowledged
        clock.Advance(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(dia->GetRowText(dia->GetSelectedRow()), "C.SOR");
    for (const char* name : {"A.SOR", "B.SOR", "C.SOR"})
        EXPECT_EQ(KindKept(*dia, name), kDirEntryNotRead) << name;
    // 300 ms have already gone by since the last turn. With 699 ms more the wait stands at 999 ms
    // and nothing has been read; the next millisecond completes the second and C.SOR is read.
    clock.Advance(std::chrono::milliseconds(699));
    EXPECT_EQ(KindKept(*dia, "C.SOR"), kDirEntryNotRead);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(KindKept(*dia, "C.SOR"), FILETYPE_PLAIN_SOR);
    EXPECT_EQ(KindKept(*dia, "A.SOR"), kDirEntryNotRead);
    EXPECT_EQ(KindKept(*dia, "B.SOR"), kDirEntryNotRead);
    EXPECT_EQ(Text(*dia, kTraceListPulseText), "300 ns");
    EXPECT_FALSE(dia->InfoTimerRunning());  // the pane killed it

    // The user's own selection (a click) reads at once.
    dia->GetListBox()->setCurrentRow(4);
    EXPECT_EQ(KindKept(*dia, "D.SOR"), FILETYPE_PLAIN_SOR);
}

TEST_F(FileDialogs, ASlotKeyLoadsIntoThatSlotAndKeepsTheEventTable)
{
    WriteTrace(traces + "/F1.SOR");
    CDataObject data;
    data.SetCurrentTrace(0);
    // With the event table on display, the load is followed by "mode 2" and "fill", which bring
    // the table back. The same load under the trace display, as in the first test, ends after
    // "offset".
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    auto* dia = Push(new COpenTraceDia("C:\\QM6203\\TRACES\\", ""), new CSTraceListRPGHandler);
    dia->SelectRow(RowOf(*dia, "F1.SOR"));
    // The key makes slot 1 current before the load, so the file goes there and not into slot 0,
    // which was current when the dialog opened.
    dia->SelectSlotOrDrive(1);
    EXPECT_EQ(data.GetCurrentTrace(), 1);
    EXPECT_EQ(shell.calls, (Calls{"load C:\\QM6203\\TRACES\\F1.SOR", "offset", "mode 2", "fill"}));
    EXPECT_EQ(g_DirListSlotChanged, 0u);

    // A failed load leaves the dialog open.
    shell.calls.clear();
    // A load result of 0 means failure. The dialog then stays on the stack, so the pointer is
    // still valid for the comparison below.
    shell.loadResult = 0;
    auto* again = Push(new COpenTraceDia("C:\\QM6203\\TRACES\\", ""), new CSTraceListRPGHandler);
    again->SelectRow(RowOf(*again, "F1.SOR"));
    again->ActivateSelection();
    EXPECT_EQ(shell.m_pCurrentDialog, again);
}

// Activating the row only puts the question on top. The file must still exist at this point,
// because deleting it is left to the confirmation dialog.
TEST_F(FileDialogs, DeletingATraceAsksFirst)
{
    WriteTrace(traces + "/OLD.SOR");
    auto* dia = Push(new CDeleteTraceDia("C:\\QM6203\\TRACES\\", ""), new CSListRPGHandler);
    EXPECT_EQ(dia->windowTitle(), GetPhrase(phrase::kTitleDeleteTrace));
    dia->SelectRow(RowOf(*dia, "OLD.SOR"));
    dia->ActivateSelection();
    EXPECT_NE(dynamic_cast<CDeleteTraceConfDia*>(shell.m_pCurrentDialog), nullptr);
    EXPECT_TRUE(fs::exists(traces + "/OLD.SOR"));
}

// --- the knob of the single-selection lists ---------------------------------------

TEST_F(FileDialogs, TheListKnobLimitsTheSelectionToTheRows)
{
    for (const char* name : {"A.SOR", "B.SOR", "C.SOR", "D.SOR", "E.SOR"})
        Touch(traces + "/" + name);
    struct Case {
        const char* what;
        int from;  // -1 none selected
        int16_t steps;
        int to;
    };
    // Positive steps move up and negative ones down, and the result is held between row 0 and the
    // last row. From row 2, +3 would give -1 and becomes 0; from row 4, -3 would give 7 and
    // becomes 5. With nothing selected, either direction lands on row 0.
    const Case cases[] = {
        {"none selected, up", -1, 1, 0},
        {"none selected, down", -1, -1, 0},
        {"+3 from row 2", 2, 3, 0},
        {"-3 from the second-last row", 4, -3, 5},
        {"one down", 1, -1, 2},
    };
    auto* knob = new CSListRPGHandler;
    auto* dia = Push(new CRecallSettingDia("C:\\QM6203\\TRACES\\", ""), knob);
    ASSERT_EQ(dia->GetRowCount(), 6);  // the close row and five files
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dia->SelectRow(c.from);
        knob->SetPending();
        knob->Turn(c.steps);
        EXPECT_EQ(dia->GetSelectedRow(), c.to);
        EXPECT_EQ(knob->IsPending(), 0);
    }
}

TEST_F(FileDialogs, TheKnobInAnEmptyListStillNotifiesAndAcknowledges)
{
    // The constructor removes the rows the base class put in, and the override counts the
    // notifications. The turn must notify exactly once even though the selection stays at -1, and
    // must still clear the pending mark.
    class CEmptyList : public CFileSelDia {
    public:
        CEmptyList() { ClearRows(); }
        void OnSelectionChanged() override { ++changes; }
        int changes = 0;
    };
    auto* knob = new CSListRPGHandler;
    auto* dia = Push(new CEmptyList, knob);
    knob->SetPending();
    knob->Turn(-2);
    EXPECT_EQ(dia->GetSelectedRow(), -1);
    EXPECT_EQ(dia->changes, 1);
    EXPECT_EQ(knob->IsPending(), 0);
}

// --- folders ---------------------------------------------------------------------

TEST_F(FileDialogs, DeleteDirectoryOffersItsRowBelowTheCategoryFolderOnly)
{
    fs::create_directories(traces + "/ROUTE/OLD");
    Touch(traces + "/ROUTE/OLD/X.SOR");
    auto* dia = Push(new CDeleteDirDia("C:\\QM6203\\TRACES\\", ""), new CSListRPGHandler);
    // In the category folder itself there is no row for deleting, because that folder must stay.
    // The row appears only after the dialog has gone down into ROUTE and then OLD, and it is then
    // the first and selected one.
    EXPECT_EQ(RowsOf(*dia), (Rows{Close(), "[ROUTE]"}));
    dia->SelectRow(1);
    dia->ActivateSelection();
    dia->SelectRow(RowOf(*dia, "[OLD]"));
    dia->ActivateSelection();
    const std::string remove = GetPhrase(phrase::kRowDeleteThisFolder).toStdString();
    EXPECT_EQ(RowsOf(*dia), (Rows{remove, Close(), "[..]", "X.SOR"}));
    EXPECT_EQ(dia->GetSelectedRow(), 0);

    // A file row does nothing; the folder's own row asks, and the stored
    // path is its parent from then on.
    dia->SelectRow(RowOf(*dia, "X.SOR"));
    dia->ActivateSelection();
    EXPECT_EQ(shell.m_pCurrentDialog, dia);
    dia->SelectRow(0);
    dia->ActivateSelection();
    ASSERT_NE(dynamic_cast<CDeleteDirConfDia*>(shell.m_pCurrentDialog), nullptr);
    EXPECT_EQ(StoredPath(STORAGE_HARDDISK), "ROUTE");
    // Confirming removes OLD although it still holds X.SOR, and closes both the question and the
    // folder dialog, which leaves only the root context.
    static_cast<CConfDia*>(shell.m_pCurrentDialog)->OnOK();
    EXPECT_FALSE(fs::exists(traces + "/ROUTE/OLD"));
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
}

TEST_F(FileDialogs, CreateDirectoryHandsOverAFolderEndingInItsBackslash)
{
    fs::create_directories(traces + "/ROUTE");
    auto* dia = Push(new CCreateDirDia("C:\\QM6203\\TRACES\\", ""), new CSListRPGHandler);
    const std::string create = GetPhrase(phrase::kRowNewFolderHere).toStdString();
    EXPECT_EQ(RowsOf(*dia), (Rows{create, Close(), "[ROUTE]"}));
    dia->SelectRow(0);
    dia->ActivateSelection();
    auto* input = dynamic_cast<CCreateDirTextInput*>(shell.m_pCurrentDialog);
    ASSERT_NE(input, nullptr);
    // The input may open with a suggested name, so it is emptied first. Otherwise NEW would be
    // added to that text and the folder would get another name.
    while (input->GetLength() > 0)
        input->DeleteChar();
    for (char c : std::string("NEW"))
        input->InsertChar(c);
    input->OnAccept();
    // The new name is put directly behind the folder it was given. Without the closing backslash
    // NEW would run into the name TRACES, and no folder would appear inside it.
    EXPECT_TRUE(fs::is_directory(traces + "/NEW"));

    auto* down = Push(new CCreateDirDia("C:\\QM6203\\TRACES\\", "ROUTE"), new CSListRPGHandler);
    EXPECT_EQ(down->GetRowText(0), create);
    down->SelectRow(0);
    down->ActivateSelection();
    ASSERT_NE(dynamic_cast<CCreateDirTextInput*>(shell.m_pCurrentDialog), nullptr);
}

// --- settings, power-on setting, macros ------------------------------------------

TEST_F(FileDialogs, RecallLooksTheFileUpInTheSettingsFolderAndLandmarkFilesOnlyGiveLandmarks)
{
    const std::string config = root + "/C/QM6203/CONFIG";
    fs::create_directories(config + "/OLD");
    CMeasParameters params;
    CMeasIniData ini;
    ASSERT_EQ(ini.InitPath("C:\\QM6203\\CONFIG\\"), 0);
    ASSERT_EQ(params.SetStopValue(40000000, -1), 0);
    // Both files are stored while the stop value is 40,000,000, and it is then lowered to
    // 2,000,000. This way a recalled setting differs from one that was left alone.
    ASSERT_EQ(ini.Store("LONG.SET"), 0);
    ASSERT_EQ(ini.Store("ONLY.LMK"), 0);
    std::ofstream(config + "/OLD/BAD.SET") << "[Setting]\nStop_value=1\n";
    std::ofstream(config + "/BAD.SET") << "[Setting]\nStop_value=1\n";
    ASSERT_EQ(params.SetStopValue(2000000, -1), 0);

    struct Case {
        const char* path;
        const char* row;
        uint32_t stop;
        int error;
    };
    // The order of the cases matters, as each starts from the stop value the one before left. The
    // landmark file keeps 2,000,000, LONG.SET raises it to 40,000,000, and BAD.SET, which has no
    // start value, is refused with 414 and leaves the 40,000,000 in place.
    const Case cases[] = {
        {"", "ONLY.LMK", 2000000, 0},   // landmarks only: the setting stays
        {"", "LONG.SET", 40000000, 0},
        {"OLD", "BAD.SET", 40000000, 414},  // looked up in the settings folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        GenerateError(0);
        shell.calls.clear();
        auto* dia = Push(new CRecallSettingDia("C:\\QM6203\\CONFIG\\", c.path), new CSListRPGHandler);
        dia->SelectRow(RowOf(*dia, c.row));
        dia->ActivateSelection();
        EXPECT_EQ(params.GetStopValue(-1), c.stop);
        EXPECT_EQ(LastError(), c.error);
        // The call "trim" comes in all three cases, and the dialog closes in all of them, even
        // when the recall fails.
        EXPECT_EQ(shell.calls, (Calls{"trim"}));
        EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    }
}

TEST_F(FileDialogs, ThePowerOnSettingStoresTheNameOnly)
{
    fs::create_directories(root + "/C/QM6203/CONFIG/SUB");
    Touch(root + "/C/QM6203/CONFIG/SUB/MINE.SET");
    ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
    std::snprintf(shell.m_PowerOnSetting, sizeof shell.m_PowerOnSetting, "%s", "DEFAULT.SET");
    // The file lies in SUB, but only "MINE.SET" is kept, without the folder. The check covers both
    // the copy in the shell and the name read back from the device data.
    auto* dia = Push(new CPowerOnSettingDia("C:\\QM6203\\CONFIG\\", "SUB"), new CSListRPGHandler);
    EXPECT_TRUE(dia->windowTitle().endsWith(" DEFAULT.SET"));
    dia->SelectRow(RowOf(*dia, "MINE.SET"));
    dia->ActivateSelection();
    EXPECT_STREQ(shell.m_PowerOnSetting, "MINE.SET");
    char stored[64] = {};
    shell.m_DevIniData.GetUserDefinedPowerOnSetting(stored);
    EXPECT_STREQ(stored, "MINE.SET");
}

TEST_F(FileDialogs, AMacroThatRunsGetsItsContextAfterHalfASecond)
{
    fs::create_directories(root + "/C/QM6203/MACROS");
    Touch(root + "/C/QM6203/MACROS/RUN.MAC");
    // Result 0 stands for a macro that started and 1 for one that did not. Only the first may be
    // followed by the macro context, but the dialog closes in both cases.
    for (int16_t result : {int16_t{0}, int16_t{1}}) {
        shell.calls.clear();
        shell.macroResult = result;
        const auto before = clock.TotalPaused();
        auto* dia = Push(new CPlayMacroDia("C:\\QM6203\\MACROS\\", ""), new CSListRPGHandler);
        dia->SelectRow(RowOf(*dia, "RUN.MAC"));
        dia->ActivateSelection();
        // The dialog goes at once; the user interface is not held up.
        EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
        EXPECT_EQ(shell.calls, (Calls{"play C:\\QM6203\\MACROS\\RUN.MAC"}));
        // The clock adds up every blocking pause. An unchanged total shows that the half second is
        // scheduled on the clock and not waited out inside the activation.
        EXPECT_EQ(clock.TotalPaused(), before);
        clock.Advance(std::chrono::milliseconds(499));
        EXPECT_EQ(shell.calls.size(), 1u);
        clock.Advance(std::chrono::milliseconds(1));
        if (result == 0)
            EXPECT_EQ(shell.calls, (Calls{"play C:\\QM6203\\MACROS\\RUN.MAC", "macro context"}));
        else
            EXPECT_EQ(shell.calls, (Calls{"play C:\\QM6203\\MACROS\\RUN.MAC"}));
    }
}

// --- printers ----------------------------------------------------------------------

TEST_F(FileDialogs, PrinterSetUpListsTheMakersThenInstallsTheChosenModel)
{
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
    QString boxText;
    // The answerer takes the place of the user at the message box and keeps the text it showed. It
    // holds a reference to the local boxText, so it has to be replaced at the end of the test,
    // before that string is gone.
    SetOkBoxAnswerer([&](const QString& text, const QString&) { boxText = text; });

    // The flag is raised only while the dialog is built and pushed, and is cleared straight after,
    // so that it does not affect dialogs opened later. The same pattern is repeated for each
    // printer dialog the test opens itself.
    shell.m_SuppressStorageInit = 1;
    auto* setup = Push(new CPrinterSetupDia("", ""), new CSListRPGHandler);
    shell.m_SuppressStorageInit = 0;
    EXPECT_EQ(setup->GetFreeText()->text(), "");
    EXPECT_EQ(setup->GetRowText(0), Close());
    // The wizard's row starts nothing: its box says so.
    setup->SelectRow(RowOf(*setup, "Win95 Advanced Wizard"));
    setup->ActivateSelection();
    EXPECT_EQ(boxText, AdvancedWizardText());
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);

    shell.m_SuppressStorageInit = 1;
    // The wizard's row closed the first dialog, so its pointer can no longer be used and a new one
    // is opened for choosing a maker.
    setup = Push(new CPrinterSetupDia("", ""), new CSListRPGHandler);
    shell.m_SuppressStorageInit = 0;
    setup->SelectRow(RowOf(*setup, "Epson"));
    setup->ActivateSelection();
    auto* install = dynamic_cast<CPrinterInstallDia*>(shell.m_pCurrentDialog);
    ASSERT_NE(install, nullptr);
    // For this dialog the category folder is not a path: it holds the chosen maker's name followed
    // by '@'.
    EXPECT_EQ(install->GetCategoryFolder(), "Epson@");
    install->SelectRow(RowOf(*install, "Epson FX-80"));
    install->ActivateSelection();
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    // The installed printer is looked up under one fixed name, not under the name of the model
    // that was chosen in the list.
    EXPECT_TRUE(printers::GetPrinter("QM-TONERIX").has_value());

    // A model without an entry: error 412, the printer keys stay.
    GenerateError(0);
    shell.m_SuppressStorageInit = 1;
    install = Push(new CPrinterInstallDia("", "Nobody"), new CSListRPGHandler);
    shell.m_SuppressStorageInit = 0;
    // An unknown maker still gives a usable list: the close row and one row that stands for no
    // printer. Activating that second row is what leads to the error.
    EXPECT_EQ(RowsOf(*install), (Rows{Close(), kNoPrinterRow}));
    install->SelectRow(1);
    install->ActivateSelection();
    EXPECT_EQ(LastError(), phrase::kErrPrinterInstall);
    SetOkBoxAnswerer({});
}

}  // namespace
}  // namespace dirlisttest
