// The floppy-format tool as the user interface starts it: its two command
// lines, the drive's states, and the faults a test sets.
#include "platform/ftspawn/floppyformat.h"
#include "platform/os/floppy.h"
#include "platform/os/paths.h"
#include "support/children.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a disk with a nested directory, files and a link leading off it, and runs the
// tool as a separate process.
class FormatTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk = *os::MapPath("A:\\");
        fs::create_directories(fs::path(disk) / "TRACES" / "OLD");
        std::ofstream(fs::path(disk) / "FIBRE01.SOR") << "trace";
        std::ofstream(fs::path(disk) / "TRACES" / "OLD" / "X.SOR") << "trace";
        outside = *os::MapPath("C:\\KEEP.TXT");
        fs::create_directories(fs::path(outside).parent_path());
        std::ofstream(outside) << "keep";
        // The link's target lies on another drive, so a tool that followed links while emptying
        // the disk would be caught by the loss of the kept file.
        fs::create_symlink(outside, fs::path(disk) / "LINK.TXT");
    }
    // Returns the tool's exit code, or nullopt both when it could not be started and when it did
    // not end within 30 seconds; a comparison with an exit code fails in either case.
    std::optional<int> Run(const std::vector<std::string>& args)
    {
        const pid_t tool = kids.Spawn(ftspawn::kProgram, args);
        if (tool < 0)
            return std::nullopt;
        return kids.Wait(tool, 30s);
    }
    bool DiskUntouched() const { return fs::exists(fs::path(disk) / "TRACES" / "OLD" / "X.SOR"); }

    testsupport::Children kids;
    std::string disk, outside;
};

TEST_F(FormatTool, EmptiesTheDiskAndRecordsItsCapacity)
{
    // The capacities alternate, so a run that failed to record its own would be caught by the
    // value left from the run before.
    const std::pair<const char*, uint32_t> cases[] = {{"/F:1440", 1440}, {"/F:720", 720}, {"/f:1440", 1440}};
    for (const auto& [argument, capacity] : cases) {
        SCOPED_TRACE(argument);
        // The first run removes the fixture's files; without a new one the later runs would find
        // the disk empty before they began.
        std::ofstream(fs::path(disk) / "NEW.SET") << "[x]";
        EXPECT_EQ(Run({argument}), ftspawn::kExitFormatted);
        EXPECT_TRUE(fs::is_directory(disk));
        EXPECT_TRUE(fs::is_empty(disk));
        EXPECT_EQ(ftspawn::RecordedCapacity(), capacity);
    }
    // A link on the disk went, not what it pointed to.
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(FormatTool, RefusesAnyOtherCommandLine)
{
    // The match is exact: a trailing blank, a missing slash or two arguments that are each valid
    // alone are refused.
    const std::vector<std::vector<std::string>> lines = {
        {}, {"/F:360"}, {"/F:1440", "/F:720"}, {"F:1440"}, {"/F:1440 "}, {"/Q"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(args.empty() ? "<none>" : args[0]);
        EXPECT_EQ(Run(args), ftspawn::kExitUsage);
        EXPECT_TRUE(DiskUntouched());
    }
    EXPECT_EQ(ftspawn::RecordedCapacity(), std::nullopt);
}

TEST_F(FormatTool, WithoutADiskOrOnAWriteProtectedOneNothingChanges)
{
    const std::pair<os::FloppyState, int> cases[] = {
        {os::FloppyState::Absent, ftspawn::kExitNoDisk},
        {os::FloppyState::WriteProtected, ftspawn::kExitWriteProtected},
    };
    for (const auto& [state, code] : cases) {
        ASSERT_TRUE(os::SetFloppyState(state));
        EXPECT_EQ(Run({"/F:1440"}), code);
        EXPECT_TRUE(DiskUntouched());
        EXPECT_EQ(ftspawn::RecordedCapacity(), std::nullopt);
    }
}

TEST_F(FormatTool, ATestCanMakeItFailOrHang)
{
    ASSERT_TRUE(ftspawn::SetFault({ftspawn::Fault::ExitCode, 7}));
    EXPECT_EQ(Run({"/F:720"}), 7);
    EXPECT_TRUE(DiskUntouched());

    ASSERT_TRUE(ftspawn::SetFault({ftspawn::Fault::Hang, 0}));
    // Started directly, because Run would wait its full 30 seconds for a tool that hangs.
    const pid_t tool = kids.Spawn(ftspawn::kProgram, {"/F:720"});
    ASSERT_GT(tool, 0);
    EXPECT_EQ(kids.Wait(tool, 500ms), std::nullopt);  // still running
    kids.Kill(tool);
    EXPECT_TRUE(DiskUntouched());

    // The fault persists between runs, so the hang must be cleared before the tool can format
    // again.
    ASSERT_TRUE(ftspawn::SetFault({}));
    EXPECT_EQ(ftspawn::GetFault().kind, ftspawn::Fault::None);
    EXPECT_FALSE(ftspawn::SetFault({ftspawn::Fault::ExitCode, 0}));  // 0 would be no failure
    // Written past SetFault, which takes only a fault's kind and code and could not produce such a
    // text.
    std::ofstream(ftspawn::FaultFile()) << "exit lots";              // damaged: no fault
    EXPECT_EQ(Run({"/F:720"}), ftspawn::kExitFormatted);
}

}  // namespace
