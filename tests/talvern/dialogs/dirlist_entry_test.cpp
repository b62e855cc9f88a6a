// The sorted entries of a listing and the trace summaries they keep.
#include "dirlist_fixture.h"

#include "dravisk/tracefile/bellcore.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"

#include <cstring>

namespace dirlisttest {
namespace {

// Checks the order of a listing's entries and the trace summary each entry keeps. The helper
// builds an entry that owns a heap buffer of kDirEntryTextSize characters, so the tests of
// comparison and insertion need no disk. The summary tests ask the list by folder and text: one
// goes through an open dialog over files in the traces folder, the other puts a directory entry
// into a bare list.
std::unique_ptr<CDirEntry> Entry(const char* text, int32_t kind)
{
    std::unique_ptr<char[]> buffer(new char[kDirEntryTextSize]);
    std::snprintf(buffer.get(), kDirEntryTextSize, "%s", text);
    return std::make_unique<CDirEntry>(std::move(buffer), kind, nullptr);
}

TEST(DirEntry, DirectoriesSortFirstAndTextsInByteOrder)
{
    // The mixed kinds show that a file's kind does not count in the order: B.SOR of kind 0 is not
    // less than an unread ABD.SOR, and A.SOR of kind 1 is not less than A.SOR of kind 2.
    struct Case { const char* a; int32_t kindA; const char* b; int32_t kindB; bool less; };
    const Case cases[] = {
        {"[Z]", kDirEntryDirectory, "A.SOR", kDirEntryNotRead, true},
        {"A.SOR", kDirEntryNotRead, "[Z]", kDirEntryDirectory, false},
        {"[A]", kDirEntryDirectory, "[B]", kDirEntryDirectory, true},
        {"ABC.SOR", kDirEntryNotRead, "ABD.SOR", 1, true},
        {"B.SOR", 0, "ABD.SOR", kDirEntryNotRead, false},
        {"A.SOR", 1, "A.SOR", 2, false},
        {"A_B", kDirEntryNotRead, "Aa", kDirEntryNotRead, true},  // '_' 0x5F before 'a' 0x61
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(Entry(c.a, c.kindA)->IsLess(*Entry(c.b, c.kindB)), c.less);
    }
}

TEST(DirEntryList, InsertsSortedAndKeepsEqualTextsInArrivalOrder)
{
    CDirEntryList list;
    list.InsertSorted(Entry("B.SOR", kDirEntryNotRead));
    // The kinds 1 and 2 tell the two equal texts apart, so the order of arrival can be seen below.
    list.InsertSorted(Entry("A.SOR", 1));
    list.InsertSorted(Entry("[D]", kDirEntryDirectory));
    list.InsertSorted(Entry("A.SOR", 2));
    list.InsertSorted(Entry("C.SOR", kDirEntryNotRead));
    std::vector<std::string> names;
    std::vector<int32_t> kinds;
    for (int i = 0; i < list.GetSize(); ++i) {
        names.push_back(list.GetAt(i)->GetName());
        kinds.push_back(list.GetAt(i)->GetKind());
    }
    EXPECT_EQ(names, (Rows{"[D]", "A.SOR", "A.SOR", "B.SOR", "C.SOR"}));
    EXPECT_EQ(kinds, (std::vector<int32_t>{kDirEntryDirectory, 1, 2, kDirEntryNotRead, kDirEntryNotRead}));
}

using EntryInfo = DirListTest;

TEST_F(EntryInfo, ATraceSummaryIsReadOnceAndKeptForTheListing)
{
    loadtest::ForeignTrace t;
    t.samples.assign(100, 20000);
    // The 300 goes into the file here and must come back in the summary.
    t.pulseWidths = {300};
    using namespace loadtest;
    const auto bytes = BuildSor({GenParams(t, 110), SupParams(t, 110), FxdParams(t, 110), DataPts(t, 110)}, true, 110);
    fs::create_directories(traces + "/sub");
    WriteFile(traces + "/fibre.sor", bytes);
    Touch(traces + "/notes.txt");

    CTestListDia* dia = Open();
    CDirEntryList* entries = dia->GetEntries();
    FileInfo_st* info = nullptr;
    const int32_t kind = entries->GetFileInfo(dia->ListingFolder().c_str(), "FIBRE.SOR", &info);
    EXPECT_EQ(kind, FILETYPE_PLAIN_SOR);
    ASSERT_NE(info, nullptr);
    const uint16_t pulse = info->pulseWidth;
    EXPECT_EQ(pulse, 300);

    // Gone from the disk, the summary stays with the entry.
    fs::remove(traces + "/fibre.sor");
    FileInfo_st* again = nullptr;
    EXPECT_EQ(entries->GetFileInfo(dia->ListingFolder().c_str(), "FIBRE.SOR", &again), kind);
    // The same pointer, not just equal contents: the second call hands out the summary already
    // kept.
    EXPECT_EQ(again, info);

    // Unreadable: kind 0 and no summary, not read again.
    EXPECT_EQ(entries->GetFileInfo(dia->ListingFolder().c_str(), "NOTES.TXT", &info), 0);
    EXPECT_EQ(info, nullptr);
    // The name now holds a readable trace, so a second read would no longer give 0.
    WriteFile(traces + "/notes.txt", bytes);
    EXPECT_EQ(entries->GetFileInfo(dia->ListingFolder().c_str(), "NOTES.TXT", &info), 0);

    // A directory never touches the disk; a text that is not listed: 0.
    EXPECT_EQ(entries->GetFileInfo(dia->ListingFolder().c_str(), "[SUB]", &info), 0);  // directories are rows, not entries
    EXPECT_EQ(entries->GetFileInfo(dia->ListingFolder().c_str(), "MISSING.SOR", &info), 0);
    EXPECT_EQ(info, nullptr);
}

TEST(DirEntryList, ADirectoryEntryAnswersWithoutReading)
{
    // Unlike the dialog's list, this one holds the directory as an entry, so its own kind comes
    // back although the folder asked for was never made.
    CDirEntryList list;
    list.InsertSorted(Entry("[SUB]", kDirEntryDirectory));
    FileInfo_st* info = reinterpret_cast<FileInfo_st*>(&list);  // must be overwritten
    EXPECT_EQ(list.GetFileInfo("C:\\NOWHERE\\", "[SUB]", &info), kDirEntryDirectory);
    EXPECT_EQ(info, nullptr);
}

}  // namespace
}  // namespace dirlisttest
