// The floppy drive's three states and the writers that honour them.
#include "platform/os/dirsearch.h"
#include "platform/os/floppy.h"
#include "platform/os/ini.h"
#include "platform/os/macro_stream.h"
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// SetUp dereferences what MapPath returns, which for A: holds a path only while a disk is in the
// drive. A test therefore takes the disk out or protects it in its own body, after the folders
// exist.
class Floppy : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(*os::MapPath("A:\\"));
        fs::create_directories(*os::MapPath("C:\\QM6203\\"));
    }
};

TEST_F(Floppy, ADiskIsInTheDriveUntilATestTakesItOut)
{
    EXPECT_EQ(os::GetFloppyState(), os::FloppyState::Present);
    // The drive starts as Present, so putting Absent first and Present last makes every one of the
    // three calls a real change of state.
    for (const auto state : {os::FloppyState::Absent, os::FloppyState::WriteProtected, os::FloppyState::Present}) {
        ASSERT_TRUE(os::SetFloppyState(state));
        EXPECT_EQ(os::GetFloppyState(), state);
    }
    // A damaged state file means a writable disk.
    std::ofstream(os::FloppyStateFile()) << "sideways";
    EXPECT_EQ(os::GetFloppyState(), os::FloppyState::Present);
}

TEST_F(Floppy, WithoutADiskNoPathOfTheDriveMaps)
{
    ASSERT_TRUE(os::SetFloppyState(os::FloppyState::Absent));
    EXPECT_FALSE(os::MapPath("A:\\X.SOR"));
    EXPECT_FALSE(os::MapPath("a:\\"));
    EXPECT_FALSE(os::GetDiskFreeSpace("A:\\"));
    EXPECT_FALSE(os::ProbeWritable("A:\\"));
    EXPECT_TRUE(os::MapPath("C:\\X.SOR"));
}

TEST_F(Floppy, AWriteProtectedDiskReadsButRefusesEveryWrite)
{
    // The path is mapped and the file filled before protection goes on; the later reads and
    // refused writes need a file that is already there.
    const std::string existing = *os::MapPath("A:\\OLD.SET");
    std::ofstream(existing) << "[Setting]\nRange=5\n";
    const std::string hardDisk = *os::MapPath("C:\\QM6203\\NEW.SET");
    ASSERT_TRUE(os::SetFloppyState(os::FloppyState::WriteProtected));

    EXPECT_EQ(os::ini::GetInt(existing, "Setting", "Range", 0), 5);
    EXPECT_TRUE(os::GetDiskFreeSpace("A:\\"));
    // Cleared first, so that the EROFS checked below must come from MayWrite and not from an
    // earlier call.
    errno = 0;
    EXPECT_FALSE(os::MayWrite(existing));
    EXPECT_EQ(errno, EROFS);
    EXPECT_FALSE(os::MayWrite(*os::MapPath("A:\\")));
    EXPECT_TRUE(os::MayWrite(hardDisk));
    // A folder beside the drive's whose name begins the same is no floppy.
    EXPECT_TRUE(os::MayWrite(os::RootFolder() + "/AB/X"));

    EXPECT_FALSE(os::ini::WriteInt(existing, "Setting", "Range", 7));
    // Still 5 and not 7: the refused write left the old value in place.
    EXPECT_EQ(os::ini::GetInt(existing, "Setting", "Range", 0), 5);
    EXPECT_FALSE(os::MacroStream::Open(*os::MapPath("A:\\REC.MAC"), os::MacroStream::Mode::Create));
    EXPECT_TRUE(os::MacroStream::Open(existing, os::MacroStream::Mode::Read));
    EXPECT_FALSE(os::ProbeWritable("A:\\"));
    EXPECT_TRUE(os::ini::WriteInt(hardDisk, "Setting", "Range", 7));
    EXPECT_TRUE(os::ProbeWritable("C:\\QM6203\\"));
    EXPECT_FALSE(fs::exists(*os::MapPath("A:\\REC.MAC")));

    ASSERT_TRUE(os::SetFloppyState(os::FloppyState::Present));
    EXPECT_TRUE(os::ini::WriteInt(existing, "Setting", "Range", 7));
    EXPECT_TRUE(os::ProbeWritable("A:\\"));
    // The one entry is OLD.SET. REC.MAC was refused before it was made, and neither the refused
    // nor the successful probe of A: added a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(*os::MapPath("A:\\")), fs::directory_iterator()), 1)
        << "the probe leaves nothing behind";
}

}  // namespace
