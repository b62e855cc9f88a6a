/*
 * Checks reading and writing of INI files against exact text: lookups by section and key,
 * conversion to numbers, edits of single lines, and edits committed together. Most tests start
 * from the same sample file, which the fixture writes afresh, then call the os::ini functions and
 * compare either the value read or the whole file byte by byte. The byte comparison is what shows
 * that comments, blank lines, key spelling and line ends survive a write. Failure cases expect a
 * refusal together with an unchanged file.
 */
#include "platform/os/ini.h"
#include "tests/support/write_failure.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The tests compare against this text byte for byte and search it for exact pieces, so a changed
// blank or line end here breaks them. "[Display ]" and "[Display]" are two sections that differ by
// one blank and hold different values, 3 and 9, for the same key.
const char kDevice[] =
    "; instrument settings\r\n"
    "[Display ]\r\n"
    "Color Trace 1=3\r\n"
    "DottedTrace =1\r\n"
    "\r\n"
    "[Display]\r\n"
    "Color Trace 1=9\r\n"
    "\r\n"
    "[PowerOnSetting ]\r\n"
    "QMIB Address=-5\r\n"
    "Serial A Baud Rate=49664\r\n"
    "PowerOnSetting=  LASTMEAS.SET  \r\n"
    "Junk=12abc\r\n"
    "Word=abc\r\n"
    "Empty=\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Huge=4294967297\r\n"
    "; a comment that stays\r\n"
    "Unknown Key=kept\r\n"
    "\r\n"
    "[Trace Info Labels]\r\n"
    "Trace Info Label 0=A label of twenty ch\r\n";

// Binary mode keeps CR and LF as they are on disk, which the comparisons of line ends need. A file
// that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// written out before the caller reads it.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class Ini : public ::testing::Test {
protected:
    // Rewritten before each test, so that no test sees the edits of another.
    void SetUp() override { WriteFile(file, kDevice); }
    const std::string file = fs::absolute("DEVICE.INI").string();
};

}  // namespace

TEST_F(Ini, ReadsAsThePrivateProfileFunctionsDo)
{
    struct Case {
        const char* section;
        const char* key;
        // Default and buffer size are part of each case: the size counts the terminating null, so
        // 16 leaves room for the 15 characters of "A label of twen" and 1 leaves room for none.
        const char* def;
        std::size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"Display ", "Color Trace 1", "", 80, "3"},
        {"Display", "Color Trace 1", "", 80, "9"},               // the trailing blank tells them apart
        {"DISPLAY ", "color trace 1", "", 80, "3"},              // case does not
        {"Display ", "DottedTrace ", "", 80, "1"},               // a blank before '=' is part of the key
        {"Display ", "DottedTrace", "0", 80, "0"},
        {"PowerOnSetting ", "PowerOnSetting", "", 80, "LASTMEAS.SET"},  // value trimmed
        {"PowerOnSetting ", "Quoted", "", 80, "  spaced  "},    // quotes keep the blanks
        {"PowerOnSetting ", "Missing", "dflt   ", 80, "dflt"},  // default without trailing blanks
        {"No Such Section", "Color Trace 1", "d", 80, "d"},
        {"Trace Info Labels", "Trace Info Label 0", "", 16, "A label of twen"},  // cut to size - 1
        {"Trace Info Labels", "Trace Info Label 0", "", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Both forms must agree: the one that returns a string, and the one that fills a buffer
        // and returns the length without the null.
        EXPECT_EQ(os::ini::GetString(file, c.section, c.key, c.def, c.size), c.expected);
        char buf[80];
        const std::size_t n = os::ini::GetString(file, c.section, c.key, c.def, buf, c.size);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    // A file that does not exist answers with the default, as a missing key does.
    EXPECT_EQ(os::ini::GetString("missing.ini", "Display ", "Grid", "1"), "1");
}

TEST_F(Ini, ReadsIntegersAsGetPrivateProfileIntDoes)
{
    struct Case {
        const char* key;
        int32_t def;
        int32_t expected;
    };
    // The value of Huge is 4294967297, which is 2^32 + 1, so 1 is left after wrapping. Word and
    // Empty differ on purpose: text without digits counts as 0, while an empty value counts as not
    // given.
    const Case cases[] = {
        {"QMIB Address", 7, -5},             // negative stays negative
        {"Serial A Baud Rate", 19200, 49664},
        {"Junk", 1, 12},                     // leading digits
        {"Word", 1, 0},                      // no digits: 0, not the default
        {"Empty", 7, 7},                     // empty value: the default
        {"Missing", 30000, 30000},
        {"Huge", 0, 1},                      // wraps at 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(os::ini::GetInt(file, "PowerOnSetting ", c.key, c.def), c.expected);
    }
    EXPECT_EQ(os::ini::GetInt("missing.ini", "PowerOnSetting ", "QMIB Address", 7), 7);
}

TEST_F(Ini, ReadsNumbersWithoutWrapping)
{
    // Values on both sides of the 64-bit range. Beyond and Low lie outside it and are held at its
    // ends; Least is exactly the smallest value and must come through unchanged.
    WriteFile(file, "[N]\r\nHuge=4294967297\r\nBeyond=99999999999999999999999\r\nLow=-99999999999999999999\r\n"
                    "Least=-9223372036854775808\r\nJunk=12abc\r\nWord=abc\r\nEmpty=\r\nPlus=+5\r\n");
    struct Case {
        const char* key;
        // No value stands for a missing or empty entry, so a caller can tell that from the 0 which
        // Word gives.
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"Huge", 4294967297},
        {"Beyond", std::numeric_limits<int64_t>::max()},
        {"Low", std::numeric_limits<int64_t>::min()},
        {"Least", std::numeric_limits<int64_t>::min()},
        {"Junk", 12},
        {"Word", 0},
        {"Plus", 5},
        {"Empty", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(os::ini::GetNumber(file, "N", c.key), c.expected);
    }
}

TEST_F(Ini, AFileOverTheLimitReadsAsItsDefaultsAndRefusesWrites)
{
    std::string large = "[N]\r\nKey=5\r\n";
    // Padding with semicolons makes the rest of the file one long comment line, so Key=5 stays
    // well formed and the size alone, one byte over the limit, causes the refusal.
    large.resize(os::ini::kMaxFileSize + 1, ';');
    WriteFile(file, large);
    // The file does hold Key=5; getting 7 shows that none of it was used.
    EXPECT_EQ(os::ini::GetInt(file, "N", "Key", 7), 7);
    // Taking the reason also clears it, so the second call below finds nothing.
    const auto why = os::ini::TakeRefusal(file);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("more than 1048576"), std::string::npos) << *why;
    EXPECT_EQ(os::ini::TakeRefusal(file), std::nullopt);   // once
    // A write based on the defaults would lose what the file holds, so it is refused and the large
    // file must stay byte for byte the same.
    EXPECT_FALSE(os::ini::WriteInt(file, "N", "Key", 6));
    EXPECT_EQ(ReadAll(file), large);
    // One byte shorter is exactly the limit, which is still allowed: the same key now reads 5.
    large.resize(os::ini::kMaxFileSize);
    WriteFile(file, large);
    EXPECT_EQ(os::ini::GetInt(file, "N", "Key", 7), 5);
}

TEST_F(Ini, WritesChangeOnlyTheirLineAndKeepEverythingElse)
{
    std::string expected = kDevice;
    // Makes the same change to the expected text as the call before it made to the file. It
    // replaces the first match only, and a piece that is not found fails the test at once, as
    // otherwise a mistyped piece would leave the expected text unchanged.
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    EXPECT_TRUE(os::ini::WriteString(file, "PowerOnSetting ", "qmib address", "12"));
    replace("QMIB Address=-5", "QMIB Address=12");  // the file's spelling of the key stays
    EXPECT_TRUE(os::ini::WriteString(file, "Display ", "Grid", "1"));
    replace("DottedTrace =1\r\n", "DottedTrace =1\r\nGrid=1\r\n");  // after the section's last entry
    // The section does not exist yet, so it goes to the end of the file, set off by a blank line.
    EXPECT_TRUE(os::ini::WriteInt(file, "File Information", "BellcoreRevision", 10));
    expected += "\r\n[File Information]\r\nBellcoreRevision=10\r\n";
    EXPECT_EQ(ReadAll(file), expected);

    // Takes the 9 out of "[Display]" but must leave the 3 under "[Display ]", which the last line
    // of this test reads back.
    EXPECT_TRUE(os::ini::DeleteKey(file, "Display", "Color Trace 1"));
    replace("[Display]\r\nColor Trace 1=9\r\n", "[Display]\r\n");
    // Deleting a key that is not there counts as success and changes nothing.
    EXPECT_TRUE(os::ini::DeleteKey(file, "Display", "Not There"));
    // The section name matches in any case, and the header, the entries and the blank line after
    // them all go.
    EXPECT_TRUE(os::ini::DeleteSection(file, "trace info labels"));
    replace("[Trace Info Labels]\r\nTrace Info Label 0=A label of twenty ch\r\n\r\n", "");
    EXPECT_EQ(ReadAll(file), expected);

    // Clearing keeps the header but drops everything below it, comment lines and unknown keys
    // included; DeleteSection above took the header as well.
    EXPECT_TRUE(os::ini::ClearSection(file, "PowerOnSetting "));
    const auto from = expected.find("QMIB Address=12");
    const auto to = expected.find("[File Information]");
    // The 2 is the length of one CR LF, the blank line that stays.
    expected.erase(from, to - from - 2);  // keeps the blank line before the next section
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_EQ(os::ini::GetInt(file, "Display ", "Color Trace 1", 0), 3);
}

TEST_F(Ini, AValueReadsBackAsItWasWritten)
{
    // Reading takes the blanks at either end and a pair of quotes off: such
    // values go between quotes, so that they come back.
    for (const char* value : {"  padded  ", "\ttab", "end ", "\"quoted\"", "'single'", "\"", "'a\"", "a \"b\" c", ""}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(os::ini::WriteString(file, "Trace Info Labels", "Trace Info Label 1", value));
        // The default "d" differs from every value in the list, so the empty string must come from
        // the file: for a string an empty value is a value, while GetInt answers it with the
        // default.
        EXPECT_EQ(os::ini::GetString(file, "Trace Info Labels", "Trace Info Label 1", "d"), value);
    }
    // Looks at the stored text itself: quotes go around a value that needs them, and a plain one
    // is written bare.
    ASSERT_TRUE(os::ini::WriteString(file, "Trace Info Labels", "Trace Info Label 1", " x"));
    EXPECT_NE(ReadAll(file).find("Trace Info Label 1=\" x\"\r\n"), std::string::npos);
    ASSERT_TRUE(os::ini::WriteString(file, "Trace Info Labels", "Trace Info Label 1", "plain text"));
    EXPECT_NE(ReadAll(file).find("Trace Info Label 1=plain text\r\n"), std::string::npos);
}

TEST_F(Ini, ACarriageReturnAloneEndsALine)
{
    // As a file from a system that ends its lines so: no value holds a
    // carriage return, which no value written may hold.
    WriteFile(file, "[Landmarks]\rNumberOfLandmarks=2\rLandmarkText0=Road\rcrossing\r\nLandmarkText1=Bridge\n");
    EXPECT_EQ(os::ini::GetInt(file, "Landmarks", "NumberOfLandmarks", 0), 2);
    const std::string road = os::ini::GetString(file, "Landmarks", "LandmarkText0", "d");
    // The lone CR ends the value at Road. What follows, "crossing", becomes a line of its own
    // without an equals sign and belongs to no key.
    EXPECT_EQ(road, "Road");
    EXPECT_EQ(os::ini::GetString(file, "Landmarks", "LandmarkText1", "d"), "Bridge");
    // Writing back what was read must touch its own line only, so the next key still reads Bridge.
    EXPECT_TRUE(os::ini::WriteString(file, "Landmarks", "LandmarkText0", road));
    EXPECT_EQ(os::ini::GetString(file, "Landmarks", "LandmarkText1", "d"), "Bridge");
}

TEST_F(Ini, DeletingAKeyDeletesEachOfItsEntries)
{
    // A damaged file's second entry of a key would be read once the first
    // is gone.
    WriteFile(file, "[S]\r\nK=1\r\nOther=x\r\nk=2\r\n[T]\r\nK=3\r\n");
    // Both K=1 and k=2 go, since keys match in any case; K=3 stays because it is in another
    // section.
    EXPECT_TRUE(os::ini::DeleteKey(file, "S", "K"));
    EXPECT_EQ(os::ini::GetString(file, "S", "K", "none"), "none");
    EXPECT_EQ(ReadAll(file), "[S]\r\nOther=x\r\n[T]\r\nK=3\r\n");
}

TEST_F(Ini, AWriteCreatesTheFileAndSection)
{
    const std::string fresh = fs::absolute("NEW.SET").string();
    // Neither file nor section exists, so this call makes both. The header is the first line, with
    // no blank line before it, and the second write goes below the first entry.
    EXPECT_TRUE(os::ini::WriteString(fresh, "Setting", "Start_value", "0"));
    EXPECT_TRUE(os::ini::WriteString(fresh, "Setting", "Stop_value", "32000000"));
    EXPECT_EQ(ReadAll(fresh), "[Setting]\r\nStart_value=0\r\nStop_value=32000000\r\n");
    // A file with Unix line ends keeps them.
    WriteFile(fresh, "[Setting]\nStart_value=0");
    // The last line has no line end. It must get one before the new entry is added, or the two
    // would run together as "Start_value=0Pulse_width=1000".
    EXPECT_TRUE(os::ini::WriteString(fresh, "Setting", "Pulse_width", "1000"));
    EXPECT_EQ(ReadAll(fresh), "[Setting]\nStart_value=0\nPulse_width=1000\n");
}

TEST_F(Ini, RefusesWhatCannotBeStored)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each of these would change the meaning of the file if written as given. The key "k=x" would
    // leave the line "k=x=v", which no longer shows where the key ends; "[k" would look like a
    // header, and a line break would start a line of its own.
    const Case cases[] = {
        {"", "k", "v"},        {"a]b", "k", "v"},  {"s", "", "v"},   {"s", "k=x", "v"},
        {"s", "k", "two\nlines"}, {"s\r\n[x", "k", "v"}, {"s", " k", "v"}, {"s", "[k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(os::ini::WriteString(file, c.section, c.key, c.value));
    }
    EXPECT_EQ(ReadAll(file), kDevice);
}

// A failed write says so and leaves the old file as it was.
TEST_F(Ini, AFailedWriteReportsFailureAndKeepsTheOldFile)
{
    // A read-only file in a read-only folder; the test root is opened for
    // searching so that an unprivileged user reaches it.
    ASSERT_EQ(chmod(".", 0755), 0);
    fs::create_directory("ro");
    const std::string ro = fs::absolute("ro/DEVICE.INI").string();
    WriteFile(ro, kDevice);
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    // Both modes matter: the file's stops writing in place, the folder's stops making a new file
    // beside it and renaming that over the old one.
    ASSERT_EQ(chmod("ro", 0555), 0);
    // Root is not held back by these modes, so the write has to run without privileges. The outer
    // optional is checked first; the bool inside is the answer of the write.
    auto unprivileged = testsupport::RunAsUnprivileged([&] { return os::ini::WriteString(ro, "Display ", "Grid", "0"); });
    ASSERT_TRUE(unprivileged.has_value());
    EXPECT_FALSE(*unprivileged);
    EXPECT_EQ(ReadAll(ro), kDevice);
    chmod("ro", 0755);

    // A full disk: the new contents do not fit.
    const off_t limit = static_cast<off_t>(std::strlen(kDevice)) - 10;
    // The limit is 10 bytes below the old size and the new line "Grid=0" with its CR LF adds 8, so
    // the new contents are 18 bytes too long.
    auto full = testsupport::RunWithFileSizeLimit(limit, [&] { return os::ini::WriteString(file, "Display ", "Grid", "0"); });
    ASSERT_TRUE(full.has_value());
    EXPECT_FALSE(*full);
    EXPECT_EQ(ReadAll(file), kDevice);
    // A search from position 0 matches only names that begin with ".DEVICE.INI", so DEVICE.INI
    // itself passes and a hidden temporary file does not.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().rfind(".DEVICE.INI", 0), std::string::npos) << "temporary file left";
    // The same write with room succeeds.
    auto room = testsupport::RunWithFileSizeLimit(1 << 20, [&] { return os::ini::WriteString(file, "Display ", "Grid", "0"); });
    EXPECT_EQ(room, std::optional<bool>(true));
    // The default is 1, so 0 can only come from the line just written.
    EXPECT_EQ(os::ini::GetInt(file, "Display ", "Grid", 1), 0);
}

// An edit's changes land together, as the single writes would have made
// them one by one; one that cannot be stored leaves the file as it was.
TEST_F(Ini, AnEditWritesAllItsChangesOrNone)
{
    {
        // The order of the changes counts: the label is written after its section is cleared, and
        // so must survive the clearing.
        os::ini::Edit edit(file);
        edit.WriteString("PowerOnSetting ", "qmib address", "12");
        edit.WriteInt("File Information", "BellcoreRevision", 10);
        edit.ClearSection("Trace Info Labels");
        edit.WriteString("Trace Info Labels", "Trace Info Label 1", "new");
        EXPECT_EQ(ReadAll(file), kDevice);   // nothing yet
        EXPECT_TRUE(edit.Commit());
    }
    const std::string together = ReadAll(file);
    // Back to the same start, so that the single writes can be compared with the edit byte for
    // byte.
    WriteFile(file, kDevice);
    EXPECT_TRUE(os::ini::WriteString(file, "PowerOnSetting ", "qmib address", "12"));
    EXPECT_TRUE(os::ini::WriteInt(file, "File Information", "BellcoreRevision", 10));
    EXPECT_TRUE(os::ini::ClearSection(file, "Trace Info Labels"));
    EXPECT_TRUE(os::ini::WriteString(file, "Trace Info Labels", "Trace Info Label 1", "new"));
    EXPECT_EQ(together, ReadAll(file));

    WriteFile(file, kDevice);
    {
        os::ini::Edit edit(file);
        edit.WriteString("Display", "Grid", "1");
        edit.WriteString("Display", "k=x", "v");   // cannot be stored
        edit.WriteString("Display", "Later", "1");
        // One bad change spoils the edit for good: the valid change after it does not make it good
        // again, and Commit leaves out even the valid one before it.
        EXPECT_FALSE(edit.Ok());
        EXPECT_FALSE(edit.Commit());
    }
    {
        // Going out of scope without Commit drops the changes.
        os::ini::Edit unused(file);   // never committed
        unused.WriteString("Display", "Grid", "1");
    }
    EXPECT_EQ(ReadAll(file), kDevice);
}
