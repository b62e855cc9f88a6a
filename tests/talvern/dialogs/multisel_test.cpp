// The multi-selection dialogs: marking with the knob, the soft keys, and the
// actions on the marked files (copy, delete, print, the Easy-mode keys).
#include "dirlist_fixture.h"

#include "dravisk/model/filelist.h"
#include "platform/os/floppy.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/multiseldia.h"

#include <QLabel>

#include <cstring>

namespace dirlisttest {
namespace {

using Calls = std::vector<std::string>;

// Drives the multi-selection dialogs through the same handlers the instrument uses: knob steps and
// presses move the caret and mark rows, soft keys act on the marks or close the dialog. Push()
// puts a dialog on the shell's stack with fresh handlers and keeps pointers to them, so Turn(),
// Press() and keys reach the dialog pushed last. SetUp() leaves the main window as the bottom
// entry, so a stack count of 1 tells that the dialog has closed. Results are read from the marks,
// the last error, the folders behind the drives and the user key table.
class MultiSel : public DirListTest {
protected:
    void SetUp() override
    {
        DirListTest::SetUp();
        shell.m_DialogStack.Push(main.get(), nullptr, nullptr, nullptr);
        // This folder stands for the floppy: a file put here is listed under A:\, and without the
        // folder the drive key reports error 449.
        fs::create_directories(root + "/A");
        panel = shell.panel;
    }
    template <class Dialog>
    Dialog* Push(Dialog* dia, uint32_t driveKey = 1)
    {
        // The drive key argument picks the label page too: 1 gives page 14 and 0 gives page 9,
        // where soft key 4 does nothing.
        keys = new CMultiSKeyHandler(driveKey);
        knob = new CSMultiListRPGHandler;
        shell.m_DialogStack.Push(dia, keys, new CHKeyHandler, knob);
        return dia;
    }
    static std::vector<int> Marked(const CMultiSelDia& dia)
    {
        // Rows are collected from 0 upwards, so the result compares directly with an ascending
        // list.
        std::vector<int> rows;
        for (int r = 0; r < dia.GetRowCount(); ++r)
            if (dia.IsMarked(r))
                rows.push_back(r);
        return rows;
    }
    static Rows RowsOfDia(const CDirListDia& dia)
    {
        Rows rows;
        for (int i = 0; i < dia.GetRowCount(); ++i)
            rows.push_back(dia.GetRowText(i));
        return rows;
    }
    // Negative steps move the caret down the list and positive ones up: from row 0, Turn(-1)
    // reaches row 1.
    void Turn(int16_t steps) { knob->Turn(steps); }
    void Press() { knob->Push(); }
    void FillKeys(int used)
    {
        // Every slot is written, also the unused ones, so no name is left from an earlier fill:
        // FillKeys(3) gives K0.SET to K2.SET and empty names after them.
        for (int i = 0; i < kUserKeyCount; ++i)
            std::snprintf(shell.m_UserKeyNames[i], kUserKeyNameSize, "%s",
                          i < used ? ("K" + std::to_string(i) + ".SET").c_str() : "");
        // The panel keeps its own count, which has to match the names just written.
        panel->SetUserKeyCount(static_cast<uint16_t>(used));
    }

    CSKeyPanel* panel = nullptr;
    CMultiSKeyHandler* keys = nullptr;
    CSMultiListRPGHandler* knob = nullptr;
};

TEST_F(MultiSel, MarkingRunsFromTheAnchorToTheCaret)
{
    for (const char* name : {"A.SOR", "B.SOR", "C.SOR", "D.SOR", "E.SOR"})
        Touch(traces + "/" + name);
    auto* dia = Push(new CDeleteFilesDia("C:\\QM6203\\TRACES\\", ""));
    EXPECT_TRUE(Marked(*dia).empty());  // a listing starts without marks
    Turn(-1);
    Press();  // marking starts on B
    // From anchor row 1 two steps down reach row 3, so rows 1 to 3 are marked; one step back up
    // unmarks row 3 again.
    Turn(-2);
    EXPECT_EQ(Marked(*dia), (std::vector<int>{1, 2, 3}));
    Turn(1);
    EXPECT_EQ(Marked(*dia), (std::vector<int>{1, 2}));
    Press();  // the block ends, the marks stay
    EXPECT_EQ(Marked(*dia), (std::vector<int>{1, 2}));
    EXPECT_EQ(dia->IsMarking(), 0u);

    // Up past the anchor: one row above it, nothing of the block marked.
    Turn(-2);
    Press();  // anchor on row 4
    // Row 4 is the last of the five, so this step has nowhere to go and the caret stays on the
    // anchor.
    Turn(-1);
    // Five steps up would reach row 0, but an open block stops the caret at row 3, and the marks
    // of the earlier block survive.
    Turn(5);
    EXPECT_EQ(dia->GetCaret(), 3);
    EXPECT_EQ(Marked(*dia), (std::vector<int>{1, 2}));
}

TEST_F(MultiSel, APressOnAFolderNavigatesAndClearsTheMarks)
{
    fs::create_directories(traces + "/SUB");
    Touch(traces + "/A.SOR");
    Touch(traces + "/SUB/B.SOR");
    auto* dia = Push(new CDeleteFilesDia("C:\\QM6203\\TRACES\\", ""));
    Turn(-1);
    // Two presses on one row open and close a block of that single row; row 0 is the folder, row 1
    // the file.
    Press();
    Press();
    ASSERT_EQ(Marked(*dia), (std::vector<int>{1}));
    Turn(1);  // the caret back on [SUB]
    Press();
    EXPECT_EQ(dia->GetPath(), "SUB");
    EXPECT_TRUE(Marked(*dia).empty());
    EXPECT_EQ(dia->GetCaret(), 0);
    Press();  // on "[..]"
    EXPECT_EQ(dia->GetPath(), "");
}

TEST_F(MultiSel, SoftKeysCloseActAndSwitchTheDriveWhereTheDialogHasOne)
{
    Touch(traces + "/A.SOR");
    auto* dia = Push(new CDeleteFilesDia("C:\\QM6203\\TRACES\\", ""));
    EXPECT_EQ(keys->GetLabelPage(), 14u);
    // Clearing the last error first makes sure that the 333 below comes from this key.
    GenerateError(0);
    keys->OnSoftKey6();  // nothing marked
    EXPECT_EQ(LastError(), 333);
    EXPECT_EQ(shell.m_pCurrentDialog, dia);
    keys->OnSoftKey4();
    EXPECT_EQ(CurrentStorageDevice(), STORAGE_FLOPPY);
    EXPECT_EQ(dia->GetCategoryFolder(), "A:\\");
    Press();  // nothing to mark on an empty floppy
    keys->OnSoftKey5();
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);

    // The Easy-mode dialogs have no drive key.
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    auto* unassign = Push(new CUnassignKeyDia("C:\\QM6203\\CONFIG\\"), 0);
    EXPECT_EQ(keys->GetLabelPage(), 9u);
    keys->OnSoftKey4();
    EXPECT_EQ(CurrentStorageDevice(), STORAGE_HARDDISK);
    EXPECT_EQ(shell.m_pCurrentDialog, unassign);
}

TEST_F(MultiSel, CopyAsksWhenAFileWouldBeOverwrittenAndElseCopiesAll)
{
    for (const char* name : {"A.SOR", "B.SOR", "C.SOR", "D.SOR", "E.SOR"})
        std::ofstream(traces + "/" + name) << name;
    // The same name with other contents in the floppy's root is the clash. The stored folder GONE
    // does not exist, so the clash is found only if the destination falls back to the root before
    // the check.
    std::ofstream(root + "/A/C.SOR") << "floppy's own";
    auto* dia = Push(new CCopyFilesDia("C:\\QM6203\\TRACES\\", "", "A:\\", "GONE"));
    EXPECT_EQ(dia->GetLabel(kMultiSelSource)->text(), GetPhrase(phrase::kStorageHardDisk));
    EXPECT_EQ(dia->GetLabel(kMultiSelDestination)->text(), GetPhrase(phrase::kStorageFloppy));
    Press();
    // Four steps from row 0 put all five files into the block.
    Turn(-4);
    Press();
    keys->OnSoftKey6();
    ASSERT_NE(dynamic_cast<CCopyFilesConfDia*>(shell.m_pCurrentDialog), nullptr);
    EXPECT_FALSE(fs::exists(root + "/A/A.SOR"));  // nothing before the answer
    // Refusing the question closes the selection dialog beneath it as well.
    static_cast<CConfDia*>(shell.m_pCurrentDialog)->OnCancel();
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);

    // Without such a file, to a stored path that is gone: into the root.
    fs::remove(root + "/A/C.SOR");
    Push(new CCopyFilesDia("C:\\QM6203\\TRACES\\", "", "A:\\", "GONE"));
    Press();
    Turn(-4);
    Press();
    GenerateError(0);
    keys->OnSoftKey6();
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    for (const char* name : {"A.SOR", "B.SOR", "C.SOR", "D.SOR", "E.SOR"})
        EXPECT_TRUE(fs::exists(root + "/A/" + name)) << name;
}

TEST_F(MultiSel, TheCopyDriveKeySwapsTheSidesOrStaysOnTheHardDiskWithoutAFloppy)
{
    Touch(root + "/A/F.SOR");
    Touch(traces + "/H.SOR");
    auto* dia = Push(new CCopyFilesDia("C:\\QM6203\\TRACES\\", "", "A:\\", ""));
    keys->OnSoftKey4();
    EXPECT_EQ(CurrentStorageDevice(), STORAGE_FLOPPY);
    EXPECT_EQ(dia->GetCategoryFolder(), "A:\\");
    // The old source becomes the destination, so pressing the key twice restores the first state.
    EXPECT_EQ(dia->GetDestinationFolder(), "C:\\QM6203\\TRACES\\");
    EXPECT_EQ(dia->GetRowText(0), "F.SOR");
    EXPECT_EQ(dia->GetLabel(kMultiSelSource)->text(), GetPhrase(phrase::kStorageFloppy));
    EXPECT_EQ(dia->GetLabel(kMultiSelDestination)->text(), GetPhrase(phrase::kStorageHardDisk));
    keys->OnSoftKey4();
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\TRACES\\");

    fs::remove_all(root + "/A");
    GenerateError(0);
    keys->OnSoftKey4();
    EXPECT_EQ(LastError(), 449);
    EXPECT_EQ(CurrentStorageDevice(), STORAGE_HARDDISK);
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\TRACES\\");
    // Without a floppy both sides name the hard disk.
    EXPECT_EQ(dia->GetDestinationFolder(), "C:\\QM6203\\TRACES\\");
}

TEST_F(MultiSel, PrintingHandsTheFullPathsToThePrintRun)
{
    fs::create_directories(traces + "/R");
    Touch(traces + "/R/P1.SOR");
    Touch(traces + "/R/P2.SOR");
    auto* dia = Push(new CPrintTracesDia("C:\\QM6203\\TRACES\\", "R"));
    // The instrument's own printer is the one set up at first.
    EXPECT_EQ(dia->GetLabel(kMultiSelDestination)->text(), GetPhrase(phrase::kPrinterBuiltIn));
    // Row 0 is "[..]" because the dialog opens inside R, so the first file is on row 1.
    Turn(-1);
    Press();
    Turn(-1);
    // The block is still open here: marks count without a second press to end it.
    keys->OnSoftKey6();
    EXPECT_EQ(shell.calls, (Calls{"busy 454"}));
    ASSERT_NE(shell.m_pPrintFileList, nullptr);
    EXPECT_EQ(shell.m_pPrintFileList->GetFileCount(), 2);
    // Each path is built from the category folder, the subfolder and the file name.
    EXPECT_STREQ((*shell.m_pPrintFileList)[0], "C:\\QM6203\\TRACES\\R\\P1.SOR");
    EXPECT_STREQ((*shell.m_pPrintFileList)[1], "C:\\QM6203\\TRACES\\R\\P2.SOR");
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);

    // While a print runs: error 340, nothing printed.
    shell.calls.clear();
    shell.m_Printing = 1;
    Push(new CPrintTracesDia("C:\\QM6203\\TRACES\\", "R"));
    Turn(-1);
    Press();
    keys->OnSoftKey6();
    EXPECT_EQ(LastError(), 340);
    // The refusal comes before the print run is started, yet the dialog closes as it does after a
    // success.
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    shell.m_Printing = 0;
}

TEST_F(MultiSel, AssigningFillsFreeKeysAndAFullTableStaysAtTwenty)
{
    const std::string config = root + "/C/QM6203/CONFIG";
    fs::create_directories(root + "/C/QM6203/MACROS");
    Touch(config + "/S1.SET");
    Touch(config + "/S2.SET");
    Touch(root + "/C/QM6203/MACROS/M1.MAC");
    ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
    struct Case {
        int used;
        std::vector<std::string> last;  // the names of the last keys
        int count;
        int error;
    };
    const Case cases[] = {
        {19, {"S1.SET"}, 20, 387},  // the first name takes the last key
        {20, {"K19.SET"}, 20, 387},  // a full table keeps its twenty
        {3, {"S1.SET", "S2.SET"}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        FillKeys(c.used);
        GenerateError(0);
        auto* dia = Push(new CAssignKeyDia("C:\\QM6203\\", "CONFIG\\"), 0);
        // The settings files come first and the macros after them, although the macros lie in a
        // folder of their own.
        EXPECT_EQ(RowsOfDia(*dia), (Rows{"S1.SET", "S2.SET", "M1.MAC"}));
        Press();
        // The open block covers S1.SET and S2.SET; M1.MAC stays unmarked.
        Turn(-1);
        keys->OnSoftKey6();
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(panel->GetUserKeyCount(), c.count);
        // Index of the first key to check: 3 used keys give 3, while 19 and 20 both give 19, the
        // last slot.
        const int first = std::min(c.used, kUserKeyCount - 1);
        for (std::size_t i = 0; i < c.last.size(); ++i)
            EXPECT_STREQ(shell.m_UserKeyNames[first + i], c.last[i].c_str());
        char stored[64] = {};
        // The name is read back from the instrument's settings as well, since the shell's table
        // and the stored one have to agree.
        shell.m_DevIniData.GetEasyModeFileName(stored, static_cast<uint16_t>(first));
        EXPECT_STREQ(stored, c.last[0].c_str());
        EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    }
}

TEST_F(MultiSel, RemovingAnAssignmentMovesTheLaterKeysUp)
{
    ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
    FillKeys(4);
    auto* dia = Push(new CUnassignKeyDia("C:\\QM6203\\CONFIG\\"), 0);
    EXPECT_EQ(RowsOfDia(*dia), (Rows{"K0.SET", "K1.SET", "K2.SET", "K3.SET"}));
    Turn(-1);
    // Only K1.SET is marked, so K2.SET and K3.SET each move up one slot, the last slot is emptied
    // and the count falls from 4 to 3.
    Press();
    keys->OnSoftKey6();
    EXPECT_STREQ(shell.m_UserKeyNames[1], "K2.SET");
    EXPECT_STREQ(shell.m_UserKeyNames[2], "K3.SET");
    EXPECT_STREQ(shell.m_UserKeyNames[3], "");
    EXPECT_EQ(panel->GetUserKeyCount(), 3);
    char stored[64] = {};
    shell.m_DevIniData.GetEasyModeFileName(stored, 1);
    EXPECT_STREQ(stored, "K2.SET");
}

}  // namespace
}  // namespace dirlisttest
