/*
 * Checks the translation of instrument paths, with drive letters and backslashes, to native paths
 * below the root folder and back, and the vetting of names typed by a user. The fixture lays out a
 * small tree in mixed case, against which the lookups must match names typed in another case.
 * Refusals show as nullopt, or as false for a typed name. One test moves the process's current
 * folder and puts it back before its last checks.
 */
#include "platform/os/paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

class Paths : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = os::RootFolder();
        // The stored spelling mixes cases, so a result tells whether a name was found on disk or
        // just copied from the input.
        fs::create_directories(root + "/C/QM6203/Traces");
        fs::create_directories(root + "/A");
        std::ofstream(root + "/C/QM6203/Traces/fibre01.sor") << "x";
    }
    std::string root;
};

TEST_F(Paths, DrivePathsMapUnderTheRootAndResolveCaseInsensitively)
{
    struct Case {
        const char* instrument;
        std::optional<std::string> native;  // below the root; nullopt: refused
    };
    // Parts found on disk take their stored spelling, others keep the typed one. In
    // "C:\QM6203\.\TRACES\..\CONFIG" the dot drops out, ".." cancels TRACES, and CONFIG stays as
    // typed since no such folder exists. The control character row is split into two literals
    // because "b" would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"C:\\QM6203\\TRACES\\X.SOR", "/C/QM6203/Traces/X.SOR"},         // new name keeps its case
        {"c:\\qm6203\\traces\\FIBRE01.SOR", "/C/QM6203/Traces/fibre01.sor"},
        {"C:\\QM6203\\Traces\\FIBRE01.SOR", "/C/QM6203/Traces/fibre01.sor"},   // its folder as written
        {"C:\\QM6203\\Traces\\New.SOR", "/C/QM6203/Traces/New.SOR"},
        {"A:\\", "/A/"},
        {"A:", "/A/"},
        {"C:/QM6203/Traces/", "/C/QM6203/Traces/"},
        {"C:\\QM6203\\.\\TRACES\\..\\CONFIG", "/C/QM6203/CONFIG"},
        {"C:\\..\\..\\..\\etc\\passwd", "/C/etc/passwd"},                 // never above the drive
        {"D:\\x", "/D/x"},
        {"\\\\server\\share\\x", std::nullopt},
        {"C:\\a\x01" "b", std::nullopt},
        {"1:\\x", std::nullopt},
        {"C:\\a:b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instrument);
        const auto mapped = os::MapPath(c.instrument);
        if (c.native)
            EXPECT_EQ(mapped, root + *c.native);
        else
            EXPECT_EQ(mapped, std::nullopt);
    }
}

TEST_F(Paths, RelativePathsStartFromTheCurrentFolder)
{
    const auto old = fs::current_path();
    // A leading backslash means the top of the current drive, here C, while "C:Traces" without one
    // still starts from the current folder. Three ".." from C/QM6203 stop at the drive.
    fs::current_path(root + "/C/QM6203");
    EXPECT_EQ(os::MapPath("traces\\FIBRE01.sor"), root + "/C/QM6203/Traces/fibre01.sor");
    EXPECT_EQ(os::MapPath("\\CONFIG\\DEVICE.INI"), root + "/C/CONFIG/DEVICE.INI");
    EXPECT_EQ(os::MapPath("..\\..\\..\\X"), root + "/C/X");
    EXPECT_EQ(os::MapPath("C:Traces"), root + "/C/QM6203/Traces");
    EXPECT_EQ(os::ToInstrumentPath(fs::current_path().string()), "C:\\QM6203");
    // The current folder belongs to the whole process, so it must be put back for the tests that
    // follow.
    fs::current_path(old);
    EXPECT_EQ(os::MapPath("otdrfile.bin"), fs::current_path().string() + "/otdrfile.bin");
    // The top of a drive keeps its trailing backslash, unlike a folder below it; a path outside
    // the root has no instrument form.
    EXPECT_EQ(os::ToInstrumentPath(root + "/A"), "A:\\");
    EXPECT_EQ(os::ToInstrumentPath("/etc"), std::nullopt);
}

TEST(TypedName, StaysInsideItsFolder)
{
    struct NameCase {
        const char* typed;
        bool accepted;
    };
    // A leading dot refuses a name, a trailing one does not. Both kinds of separator, the colon
    // and control characters including 0x7f are refused.
    const NameCase kNames[] = {
        {"FIBRE01.SOR", true},
        {"fibre 01.sor", true},
        {"X.", true},
        {"..\\X.SOR", false},   // would leave its folder
        {"../X.SOR", false},
        {"..", false},
        {".", false},
        {"...", false},
        {".SOR", false},        // a hidden file, no name before its extension
        {"..X.SOR", false},
        {"..OUT1", false},      // "../OUT1" without its separator
        {"C:X.SOR", false},
        {"SUB\\X.SOR", false},
        {"X\x07.SOR", false},   // control character
        {"X\x7f", false},
        {"", false},
    };
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(os::IsPlainName(c.typed), c.accepted);
    }
}

TEST_F(Paths, ATypedNameResolvesInItsFolder)
{
    const std::string traces = root + "/C/QM6203/Traces";
    EXPECT_EQ(os::NameInFolder(traces, "FIBRE01.SOR"), traces + "/fibre01.sor");
    // A trailing slash on the folder must not be doubled in the result.
    EXPECT_EQ(os::NameInFolder(traces + "/", "NEW.SOR"), traces + "/NEW.SOR");
    EXPECT_EQ(os::NameInFolder(traces, "..\\..\\X"), std::nullopt);
}
