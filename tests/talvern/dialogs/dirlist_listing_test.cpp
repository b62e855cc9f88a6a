// Listing and browsing the folders of the file categories on the hard disk
// and the floppy.
#include "dirlist_fixture.h"

#include "dravisk/model/displaydata.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace dirlisttest {
namespace {

using Listing = DirListTest;

// Drives the dialog over real folders below a fresh root and checks its rows, its path, the stored
// path of each drive and the files handed to OnFileChosen. The folders have to exist before
// Open(), because the constructor already lists the stored path. After that a test acts through
// Activate, SelectSlotOrDrive or the mouse: a folder row changes the path, a file row ends up in
// the chosen vector. The current drive and the two stored paths live outside the dialog, so a test
// can set them before opening and read them back afterwards.
TEST_F(Listing, FoldersComeFirstInReverseSearchOrderThenFilesInByteOrder)
{
    fs::create_directories(traces + "/ALPHA");
    fs::create_directories(traces + "/ZED");
    // ABC.SOR and Abc.sor are two files on a disk that tells case apart, and both show as ABC.SOR.
    for (const char* f : {"abd.sor", "ABC.SOR", "b.sor", "Abc.sor"})
        Touch(traces + "/" + f);
    CTestListDia* dia = Open();
    // No "[..]" at the category folder, never "[.]"; names upper-cased before
    // they are compared, equal names in their order of arrival.
    EXPECT_EQ(dia->Rows(), (Rows{"[ZED]", "[ALPHA]", "ABC.SOR", "ABC.SOR", "ABD.SOR", "B.SOR"}));
    EXPECT_EQ(dia->GetSelectedRow(), 0);
    EXPECT_EQ(dia->GetPathText()->text(), "");
    // Only the label is compared, since the number depends on the disk the test runs on.
    EXPECT_EQ(dia->GetFreeText()->text().left(6), "Free: ");
    EXPECT_EQ(dia->selectionChanges, 0);  // the dialog's own selection does not notify
    // The four files; the two folders are rows without an entry.
    EXPECT_EQ(dia->GetEntries()->GetSize(), 4);
    EXPECT_EQ(dia->windowTitle(), "Reading directory");
}

TEST_F(Listing, FoldersAreEnteredAndLeftWithoutClimbingAboveTheCategoryFolder)
{
    fs::create_directories(traces + "/A/B");
    Touch(traces + "/A/x.sor");
    CTestListDia* dia = Open();
    dia->Activate("[A]");
    EXPECT_EQ(dia->GetPath(), "A");
    // The parent row counts as a folder, so it stands before the files, but the reverse search
    // order puts it after [B].
    EXPECT_EQ(dia->Rows(), (Rows{"[B]", "[..]", "X.SOR"}));
    // Entering a folder also stores its path, which is where the next dialog on this drive opens.
    EXPECT_EQ(StoredPath(STORAGE_HARDDISK), "A");
    dia->Activate("[B]");
    EXPECT_EQ(dia->GetPath(), "A\\B");
    EXPECT_EQ(dia->Rows(), (Rows{"[..]"}));
    EXPECT_EQ(dia->GetPathText()->text(), "A\\B");
    dia->Activate("[..]");
    EXPECT_EQ(dia->GetPath(), "A");
    dia->Activate("[..]");
    EXPECT_EQ(dia->GetPath(), "");
    EXPECT_EQ(dia->Rows(), (Rows{"[A]"}));
    EXPECT_EQ(StoredPath(STORAGE_HARDDISK), "");
}

TEST_F(Listing, AChosenFileGoesToTheDialogAsItsFullInstrumentPath)
{
    fs::create_directories(traces + "/sub");
    Touch(traces + "/f1.sor");
    Touch(traces + "/sub/f2.sor");
    CTestListDia* dia = Open();
    dia->Activate("F1.SOR");
    dia->Activate("[SUB]");
    dia->Activate("F2.SOR");
    // The category folder, the current path and the row text joined: the second file gets SUB in
    // between because the dialog had entered that folder.
    EXPECT_EQ(dia->chosen, (Rows{"C:\\QM6203\\TRACES\\F1.SOR", "C:\\QM6203\\TRACES\\SUB\\F2.SOR"}));
    // The upper-cased name still finds the file.
    EXPECT_EQ(os::MapPath(dia->chosen[1]), traces + "/sub/f2.sor");
    // F2.SOR is still selected, so it is chosen again and the count goes from 2 to 3.
    dia->OnDoubleClick();  // the base double click activates the selection
    EXPECT_EQ(dia->chosen.size(), 3u);
}

TEST_F(Listing, TheCloseRowAndAnEmptySelectionCloseTheDialog)
{
    Touch(traces + "/f1.sor");
    CTestListDia* dia = Open(true);
    EXPECT_EQ(dia->Rows(), (Rows{"F1.SOR", GetPhrase(phrase::kDirListCloseRow).toStdString()}));
    dia->Activate(dia->Rows().back());
    // Only the root context pushed by Open() is left on the stack.
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    EXPECT_TRUE(dia->chosen.empty());

    // The first dialog has left the stack, so its pointer is replaced, not used again.
    dia = Open();
    // Row -1 clears the selection that the listing made; activating nothing then closes the
    // dialog.
    dia->SelectRow(-1);
    dia->ActivateSelection();
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
}

TEST_F(Listing, NamesThatCouldLeaveTheFolderAreNotListed)
{
    fs::create_directories(traces + "/ok");
    fs::create_directories(traces + "/..\\..");
    // A backslash is an ordinary character in a name on this disk but a separator in an instrument
    // path, so the first name would read as a climb of two folders. The colon would read as a
    // drive, and the third name holds a control character.
    for (const char* f : {"a\\..\\..\\b.sor", "c:d.sor", "bell\x07.sor", "good.sor"})
        Touch(traces + "/" + f);
    // Links are left out for folders and files alike, whatever name they carry.
    fs::create_directory_symlink("/", traces + "/UP");
    fs::create_symlink("/etc/passwd", traces + "/PASSWD.SOR");
    CTestListDia* dia = Open();
    EXPECT_EQ(dia->Rows(), (Rows{"[OK]", "GOOD.SOR"}));
}

// A name with nothing before its first dot is a hidden file here: no name
// the instrument makes, and none it lists. The parent row stays.
TEST_F(Listing, HiddenNamesAreNotListedButTheParentRowIs)
{
    // In brackets this folder would show as [..]], which starts just like the parent row.
    fs::create_directories(traces + "/..]");
    fs::create_directories(traces + "/.]x");
    fs::create_directories(traces + "/sub/..]");
    for (const char* f : {".SOR", "..X.SOR", "..OUT1", ".A.SOR.123.1.tmp", "sub/.SOR", "sub/x.sor"})
        Touch(traces + "/" + f);
    CTestListDia* dia = Open();
    EXPECT_EQ(dia->Rows(), (Rows{"[SUB]"}));
    dia->Activate("[SUB]");
    // The subfolder holds a "..]" of its own, yet there is a single parent row.
    EXPECT_EQ(dia->Rows(), (Rows{"[..]", "X.SOR"}));
    dia->Activate("[..]");
    EXPECT_EQ(dia->GetPath(), "");
}

TEST_F(Listing, AStoredPathOutsideTheCategoryFolderListsTheFolderItself)
{
    fs::create_directories(traces + "/alpha/beta");
    // This folder exists only under CONFIG, so its name is a good path for that category and none
    // for the traces.
    fs::create_directories(root + "/C/QM6203/CONFIG/only");
    fs::create_directory_symlink(root + "/C/QM6203/CONFIG", traces + "/LINK");
    struct Case { const char* stored; const char* listed; };
    // A path is kept whole or emptied, never shortened. A leading, trailing or doubled backslash
    // leaves an empty part, so "alpha\" is dropped although alpha exists.
    const Case cases[] = {
        {"alpha\\beta", "alpha\\beta"},   // names resolve without case
        {"ONLY", ""},                     // another category's folder
        {"missing", ""},
        {"..", ""},
        {"..\\CONFIG", ""},
        {"alpha\\..\\..", ""},
        {"alpha\\", ""},
        {"\\alpha", ""},
        {"alpha\\\\beta", ""},
        {"C:\\QM6203", ""},
        {"/etc", ""},
        {"LINK", ""},                      // a link is no folder of the disk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // ValidatePath changes its argument in place, so each case works on a copy.
        std::string path = c.stored;
        CDirListDia::ValidatePath("C:\\QM6203\\TRACES\\", path);
        EXPECT_EQ(path, c.listed);
    }
    CioHandle io;
    // The same rule through the dialog: the refused path is also replaced in the store, as the
    // last check shows.
    io.SetCurrentPath("ONLY", STORAGE_HARDDISK);
    CTestListDia* dia = Open();
    EXPECT_EQ(dia->GetPath(), "");
    EXPECT_EQ(dia->Rows(), (Rows{"[ALPHA]"}));
    EXPECT_EQ(StoredPath(STORAGE_HARDDISK), "");
}

TEST_F(Listing, TheDriveKeySwitchesBetweenHardDiskAndFloppyWithTheirOwnPaths)
{
    // Set before Open(), because the constructor takes the hard disk folder from the category; 1
    // gives CONFIG here.
    shell.m_FileCategory = 1;
    fs::create_directories(root + "/C/QM6203/CONFIG/set");
    fs::create_directories(root + "/A/DIR");
    Touch(root + "/A/DIR/t.sor");
    CioHandle io;
    io.SetCurrentPath("set", STORAGE_HARDDISK);
    io.SetCurrentPath("DIR", STORAGE_FLOPPY);
    CTestListDia* dia = Open();
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\CONFIG\\");
    EXPECT_EQ(dia->GetPath(), "set");

    // Key 4 goes to the floppy and key 5 back to the hard disk; each drive opens at its own stored
    // path.
    dia->SelectSlotOrDrive(4);
    EXPECT_EQ(io.GetCurrentStorage(), STORAGE_FLOPPY);
    EXPECT_EQ(dia->GetCategoryFolder(), "A:\\");
    EXPECT_EQ(dia->GetPath(), "DIR");
    EXPECT_EQ(dia->Rows(), (Rows{"[..]", "T.SOR"}));
    EXPECT_EQ(shell.m_HelpContext, kDriveSwitchHelpTopic);
    dia->Activate("[..]");
    EXPECT_EQ(dia->Rows(), (Rows{"[DIR]"}));  // a root has no "[..]" of its own
    EXPECT_EQ(StoredPath(STORAGE_FLOPPY), "");
    // Leaving DIR changed the floppy's path alone, so key 5 can return to "set".
    EXPECT_EQ(StoredPath(STORAGE_HARDDISK), "set");

    dia->SelectSlotOrDrive(5);
    EXPECT_EQ(io.GetCurrentStorage(), STORAGE_HARDDISK);
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\CONFIG\\");
    EXPECT_EQ(dia->GetPath(), "set");
    EXPECT_EQ(LastError(), 0);
}

TEST_F(Listing, WithoutAFloppyTheDialogFallsBackToTheHardDisk)
{
    shell.m_FileCategory = 2;
    fs::create_directories(root + "/C/QM6203/MACROS/m");
    Touch(root + "/C/QM6203/MACROS/m/run.mac");
    CioHandle io;
    io.SetCurrentPath("m", STORAGE_HARDDISK);
    // No folder A is made below the root, so there is no floppy to list. The path "gone" differs
    // from "m" to show which drive's path is used after the fallback.
    io.SetCurrentPath("gone", STORAGE_FLOPPY);
    CTestListDia* dia = Open();
    dia->SelectSlotOrDrive(4);
    EXPECT_EQ(LastError(), phrase::kErrFloppyUnreadable);
    EXPECT_EQ(g_DirListFellBack, 1u);
    EXPECT_EQ(io.GetCurrentStorage(), STORAGE_HARDDISK);
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\MACROS\\");
    EXPECT_EQ(dia->GetPath(), "m");  // the hard disk's path, not the floppy's
    EXPECT_EQ(dia->Rows(), (Rows{"[..]", "RUN.MAC"}));
    EXPECT_EQ(dia->GetFreeText()->text().left(6), "Free: ");
    // The fallback leaves the floppy's stored path as it was.
    EXPECT_EQ(StoredPath(STORAGE_FLOPPY), "gone");

    // Opened on the floppy, the dialog starts on the hard disk at once.
    io.SetCurrentStorage(STORAGE_FLOPPY);
    // Cleared by hand, so that the 1 below can come only from opening the second dialog.
    g_DirListFellBack = 0;
    CTestListDia* again = Open();
    EXPECT_EQ(g_DirListFellBack, 1u);
    EXPECT_EQ(again->GetCategoryFolder(), "C:\\QM6203\\MACROS\\");
}

TEST_F(Listing, AnEmptyFloppyReportsThatItsFolderCannotBeListed)
{
    // With the folder there the drive counts as present, so nothing falls back; since it is empty,
    // the listing reports an error instead.
    fs::create_directories(root + "/A");
    CioHandle io;
    io.SetCurrentStorage(STORAGE_FLOPPY);
    CTestListDia* dia = Open(true);
    EXPECT_EQ(LastError(), phrase::kErrDirectoryUnreadable);
    EXPECT_EQ(g_DirListFellBack, 0u);
    // The test dialog adds its close row after the base listing returns, so the row is there even
    // when the listing fails.
    EXPECT_EQ(dia->Rows(), (Rows{GetPhrase(phrase::kDirListCloseRow).toStdString()}));  // the subclass's rows only
}

TEST_F(Listing, ATraceSlotKeyChoosesTheSlotAndActivatesTheSelectedRow)
{
    Touch(traces + "/f1.sor");
    CDataObject data;
    // Starts on slot 0 so that the first press of key 2 is a real change.
    data.SetCurrentTrace(0);
    CDisplayData display;
    display.SetDisplayMode(DISPLAY_EVENT_TABLE);
    CTestListDia* dia = Open();
    // The listing has already selected row 0, so the key activates F1.SOR without a click.
    dia->SelectSlotOrDrive(2);
    EXPECT_EQ(data.GetCurrentTrace(), 2);
    EXPECT_EQ(g_DirListSlotChanged, 1u);
    EXPECT_EQ(g_DirListSavedDisplayMode, DISPLAY_EVENT_TABLE);
    // The slot is now 2 already: the change flag drops to 0, but the file is chosen a second time.
    dia->SelectSlotOrDrive(2);
    EXPECT_EQ(g_DirListSlotChanged, 0u);
    EXPECT_EQ(dia->chosen, (Rows{"C:\\QM6203\\TRACES\\F1.SOR", "C:\\QM6203\\TRACES\\F1.SOR"}));
}

TEST_F(Listing, TheInfoTimerRefreshesTheSelectionOfTheTopDialog)
{
    CTestListDia* dia = Open();
    // Called directly first, which gives an exact count of 1 before the real timer runs.
    dia->OnTimer();
    EXPECT_EQ(dia->selectionChanges, 1);
    ASSERT_TRUE(dia->StartInfoTimer(10));
    // Waits for at least two ticks beyond that first call and goes on as soon as they have come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dia->selectionChanges >= 3; }, 2000));
    dia->StopInfoTimer();
    const int seen = dia->selectionChanges;
    // Runs the event loop for a while, so a timer that was still active would get its chance to
    // tick.
    QTest::qWait(50);
    EXPECT_EQ(dia->selectionChanges, seen);
}

TEST_F(Listing, TheMouseSelectsAndADoubleClickActivates)
{
    fs::create_directories(traces + "/sub");
    Touch(traces + "/f1.sor");
    CTestListDia* dia = Open();
    QListWidget* list = dia->GetListBox();
    // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and not to
    // the list widget.
    const QPoint second = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(dia->selectionChanges, 1);  // the user's selection notifies
    EXPECT_EQ(dia->GetSelectedRow(), 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(dia->chosen, (Rows{"C:\\QM6203\\TRACES\\F1.SOR"}));
    const QPoint first = list->visualItemRect(list->item(0)).center();
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // a new double click, not a third click
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(dia->GetPath(), "SUB");
}

TEST_F(Listing, ANameThatIsNotUtf8StillFindsItsFile)
{
    // The byte 0xE9 opens a three-byte sequence in UTF-8, but a dot follows, so the name is not
    // valid text. The byte must pass through the row and the chosen path unchanged while the ASCII
    // letters around it are upper-cased.
    Touch(traces + "/caf\xe9.sor");
    CTestListDia* dia = Open();
    EXPECT_EQ(dia->Rows(), (Rows{"CAF\xe9.SOR"}));
    dia->Activate("CAF\xe9.SOR");
    ASSERT_EQ(dia->chosen.size(), 1u);
    EXPECT_EQ(os::MapPath(dia->chosen[0]), traces + "/caf\xe9.sor");
}

TEST_F(Listing, AFreeSpacePhraseThatIsNoNumberFormatIsNotUsedAsOne)
{
    const char* src = std::getenv("OTDR_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream in(fs::path(src) / "data" / "phrasesc.lng");
    std::stringstream text;
    text << in.rdbuf();
    std::string file = text.str();
    const std::string shipped = "en Free: %.1f MB\n";
    const auto at = file.find(shipped);
    // The shipped line must be found exactly, line end included; otherwise the replace below would
    // have no valid position.
    ASSERT_NE(at, std::string::npos);
    struct Case { const char* phrase; const char* shown; };
    const Case cases[] = {
        {"%s %n free", ""},            // would read a string and write memory
        {"%d MB", ""},                 // an integer read from a double
        {"%.1f %.1f", ""},             // a second number that is not passed
        {"%.2f%% MB", "%% MB"},        // one number and a per cent sign are fine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        std::string changed = file;
        // Each case changes a fresh copy of the shipped text, so the position stays right for the
        // next one.
        changed.replace(at, shipped.size(), std::string("en ") + c.phrase + "\n");
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before InitPhrases reads it.
        std::ofstream("phrasesc.lng", std::ios::trunc) << changed;
        ASSERT_EQ(InitPhrases("en", "TALVERN", "", "phrasesc.lng"), 1);
        CTestListDia* dia = Open();
        const std::string line = dia->GetFreeText()->text().toStdString();
        // A non-empty "shown" only says that the phrase is used: "%.2f%% MB" prints 12.5 as
        // "12.50% MB", which ends in "% MB".
        if (*c.shown)
            EXPECT_EQ(line.substr(line.size() - 4), "% MB");
        else
            EXPECT_EQ(line.substr(line.size() - 3), " MB");  // the plain form
        // Both forms begin with the number, which also shows that the shipped "Free: " is gone.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0]))) << line;
        // Takes the dialog off the stack, so the next case opens a new one with its own phrase.
        shell.m_DialogStack.Pop(0);
    }
}

TEST(FreeSpace, TheProductDoesNotWrapOnLargeDisks)
{
    // 2^20 * 8 * 512 is 2^32, which would wrap to 0 in 32 bits; divided by 2^20 it gives 4096.
    EXPECT_DOUBLE_EQ(FreeMegabytes(1u << 20, 8, 512), 4096.0);  // 2^32 bytes
    // 64 * 512 is 32768 bytes, or 32 KB for each unit of the first argument, hence the factor 32 /
    // 1024.
    EXPECT_DOUBLE_EQ(FreeMegabytes(0xFFFFFFFFu, 64, 512), 0xFFFFFFFFu * 32.0 / 1024.0);
    EXPECT_DOUBLE_EQ(FreeMegabytes(2048, 1, 512), 1.0);
}

}  // namespace
}  // namespace dirlisttest
