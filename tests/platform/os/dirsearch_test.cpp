// Folder searches over the data folder: what _findfirst/_findnext would give
// on the instrument's FAT disks, and the free space of a drive.
#include "platform/os/dirsearch.h"
#include "platform/os/paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Flattens a result for comparison, with "/" after a folder's name. No result and an empty list
// both become an empty vector, so tests for nothing found compare with nullopt themselves.
std::vector<std::string> Names(const std::optional<std::vector<os::FoundEntry>>& found)
{
    std::vector<std::string> out;
    if (found)
        for (const auto& e : *found)
            out.push_back(e.name + (e.directory ? "/" : ""));
    return out;
}

class DirSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = os::RootFolder();
        traces = root + "/C/QM6203/TRACES";
        fs::create_directories(traces + "/sub");
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete before a search runs.
        std::ofstream(traces + "/b.sor") << "x";
        std::ofstream(traces + "/A.SOR") << "x";
        std::ofstream(traces + "/README") << "x";
    }
    std::string root, traces;
};

TEST_F(DirSearch, AFolderBelowTheRootListsDotsFirstThenItsEntriesInByteOrder)
{
    EXPECT_EQ(Names(os::FindEntries("C:\\QM6203\\TRACES\\*.*")),
              (std::vector<std::string>{"./", "../", "A.SOR", "README", "b.sor", "sub/"}));
    // The folder on disk is "sub", so the path is matched without case. An empty folder still
    // gives its two dot entries.
    EXPECT_EQ(Names(os::FindEntries("c:\\qm6203\\traces\\SUB\\*.*")), (std::vector<std::string>{"./", "../"}));
}

TEST_F(DirSearch, ADriveRootHasNoDotsAndAnEmptyOneFindsNothing)
{
    fs::create_directories(root + "/A");
    // The folder exists but has no dots to list, so an empty drive root gives nullopt, just as a
    // missing folder does below.
    EXPECT_EQ(os::FindEntries("A:\\*.*"), std::nullopt);
    std::ofstream(root + "/A/X.SOR") << "x";
    EXPECT_EQ(Names(os::FindEntries("A:\\*.*")), (std::vector<std::string>{"X.SOR"}));
    EXPECT_EQ(os::FindEntries("C:\\QM6203\\MISSING\\*.*"), std::nullopt);
}

TEST_F(DirSearch, LinksAndSpecialFilesAreNotListed)
{
    // One link leads to a folder and one to a file. Neither may show up, so the expected list is
    // the same as without them.
    fs::create_directory_symlink("/", traces + "/ESCAPE");
    fs::create_symlink("/etc/passwd", traces + "/PASSWD.SOR");
    EXPECT_EQ(Names(os::FindEntries("C:\\QM6203\\TRACES\\*.*")),
              (std::vector<std::string>{"./", "../", "A.SOR", "README", "b.sor", "sub/"}));
}

TEST(Wildcard, MatchesAsTheInstrumentsSearchDoes)
{
    struct Case { const char* name; const char* wildcard; bool matches; };
    // "?" takes exactly one character, so "A?.SOR" refuses "A.SOR". In "F*1.S*" the first star
    // takes "IBRE0" and the second "OR".
    const Case cases[] = {
        {"X.SOR", "*.*", true},     {"README", "*.*", true},   // "*.*" is everything
        {"x.sor", "*.SOR", true},   {"X.SOR1", "*.SOR", false}, // without case
        {"AB.SOR", "A?.SOR", true}, {"A.SOR", "A?.SOR", false},
        {"README", "READ*.*", true},                            // ".*" also takes no dot
        {"..", "*.SOR", false},     {"FIBRE01.SOR", "F*1.S*", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.wildcard);
        EXPECT_EQ(os::MatchesWildcard(c.name, c.wildcard), c.matches);
    }
}

TEST_F(DirSearch, FreeSpaceIsKnownForAnExistingDriveOnly)
{
    const auto c = os::GetDiskFreeSpace("C:\\");
    // The checks below dereference c, so the test has to stop here when there is no value.
    ASSERT_TRUE(c.has_value());
    EXPECT_GT(c->bytesPerSector, 0u);
    EXPECT_GT(c->sectorsPerCluster, 0u);
    EXPECT_LE(c->freeClusters, c->totalClusters);
    EXPECT_EQ(os::GetDiskFreeSpace("A:\\"), std::nullopt);  // no floppy in the drive
}

}  // namespace
