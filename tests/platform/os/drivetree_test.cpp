// The fixed folders of the drive tree: made in a fresh data folder, made
// again when removed, the floppy's root only while a disk is in, and a
// folder that cannot be made named with its reason.
#include "platform/os/drivetree.h"
#include "platform/os/floppy.h"
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

bool IsFolder(const std::string& instrumentPath)
{
    const auto local = os::MapPath(instrumentPath);
    return local && fs::is_directory(*local);
}

TEST(DriveTree, AFreshDataFolderGetsEveryFixedFolder)
{
    ASSERT_FALSE(fs::exists(os::RootFolder() + "/C"));
    EXPECT_TRUE(os::MakeFixedFolders().empty());
    for (const char* folder : {"C:\\QM6203\\TRACES\\", "C:\\QM6203\\CONFIG\\", "C:\\QM6203\\MACROS\\",
                               "C:\\QM6203\\PRINT\\", "C:\\TALVERN\\BIN\\", "C:\\TALVERN\\LIB\\", "C:\\WIN95\\SYSTEM\\",
                               "C:\\WIN95\\INF\\", "A:\\"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(IsFolder(folder));
    }

    // One removed while the programs run comes back for the next writer,
    // and a start makes it again as well.
    fs::remove_all(*os::MapPath("C:\\QM6203\\TRACES\\"));
    EXPECT_FALSE(os::MakeFixedFolderOf("C:\\QM6203\\TRACES\\SUB\\X.SOR"));
    EXPECT_TRUE(IsFolder("C:\\QM6203\\TRACES\\"));
    EXPECT_FALSE(IsFolder("C:\\QM6203\\TRACES\\SUB\\"));   // not a fixed folder
    fs::remove_all(*os::MapPath("C:\\QM6203\\MACROS\\"));
    EXPECT_TRUE(os::MakeFixedFolders().empty());
    EXPECT_TRUE(IsFolder("C:\\QM6203\\MACROS\\"));
    // A path in no fixed folder asks for nothing.
    EXPECT_FALSE(os::MakeFixedFolderOf("C:\\ELSEWHERE\\X.SOR"));
    EXPECT_FALSE(IsFolder("C:\\ELSEWHERE\\"));
}

TEST(DriveTree, TheFloppysRootIsThereWhileADiskIsIn)
{
    ASSERT_TRUE(os::SetFloppyState(os::FloppyState::Absent));
    EXPECT_TRUE(os::MakeFixedFolders().empty());
    EXPECT_FALSE(fs::exists(os::RootFolder() + "/A"));
    EXPECT_FALSE(os::MakeFixedFolderOf("A:\\X.SOR"));   // its writer reports the missing disk

    for (const auto state : {os::FloppyState::WriteProtected, os::FloppyState::Present}) {
        fs::remove_all(os::RootFolder() + "/A");
        ASSERT_TRUE(os::SetFloppyState(state));
        EXPECT_FALSE(os::MakeFixedFolderOf("a:\\x.sor"));
        EXPECT_TRUE(IsFolder("A:\\"));
    }
}

TEST(DriveTree, AFolderThatCannotBeMadeIsNamedWithItsReason)
{
    fs::create_directories(*os::MapPath("C:\\QM6203\\"));
    std::ofstream(*os::MapPath("C:\\QM6203\\TRACES")) << "not a folder";
    const auto problems = os::MakeFixedFolders();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].folder, "C:\\QM6203\\TRACES\\");
    EXPECT_FALSE(problems[0].reason.empty());
    EXPECT_TRUE(IsFolder("C:\\QM6203\\MACROS\\"));   // the others are made all the same

    const auto problem = os::MakeFixedFolderOf("C:\\QM6203\\TRACES\\X.SOR");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->folder, "C:\\QM6203\\TRACES\\");
}

}  // namespace
