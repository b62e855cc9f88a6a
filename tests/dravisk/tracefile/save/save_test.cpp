// Whole files: the frame of both layouts, and the check sum as an
// implementation we did not write computes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ctime>

#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/crc16.h"
#include "tests/support/clock_offset.h"
#include "trace_fixture.h"

using namespace savetest;

namespace {

// Reads the two bytes that close a saved file as one number, low byte first: B1 29 gives 0x29B1.
// The buffer must hold at least two bytes, since the index b.size() - 2 would wrap round on a
// shorter one.
uint16_t LastWord(const std::vector<uint8_t>& b)
{
    return static_cast<uint16_t>(b[b.size() - 2] | b[b.size() - 1] << 8);
}

// One saved file to check. The map itself is not among ids, which is why the test expects the
// stored count to be ids.size() + 1.
struct LayoutCase {
    int oldLayout;
    TraceShape shape;
    std::vector<std::string> ids;  // the map's entries in order
};

TEST(Save, FrameOfBothLayouts)
{
    // The maker's blocks follow the SR-4731 ones; "QMEvent" only with events.
    const std::vector<std::string> all = {"GenParams", "SupParams", "FxdParams", "DataPts",
                                          "KeyEvents", "LnkParams", "QMEvent",   "Threshold",
                                          "QMExtended", "QMSpecialInfo", "Cksum"};
    // Without events and landmarks, KeyEvents, LnkParams and QMEvent drop out of the map, and the
    // remaining blocks keep their order.
    const std::vector<std::string> bare = {"GenParams", "SupParams", "FxdParams", "DataPts",
                                           "Threshold", "QMExtended", "QMSpecialInfo", "Cksum"};
    // The maker's blocks have one revision in both layouts.
    const std::map<std::string, uint16_t> makers = {
        {"QMEvent", 221}, {"Threshold", 100}, {"QMExtended", 100}, {"QMSpecialInfo", 222}};
    const LayoutCase cases[] = {
        {0, {}, all},
        {1, {}, all},
        {0, {.samples = 50, .events = false, .landmarks = false}, bare},
        {1, {.samples = 50, .events = false, .landmarks = false}, bare},
    };
    const std::string path = HostPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << (c.oldLayout ? "1.01" : "1.10") << ", " << c.ids.size());
        MakeTrace(c.shape);
        CTraceHandle trace;
        // Cleared first, so that the 1 read back after saving can only come from Save.
        ASSERT_EQ(trace.SetTraceSaved(0), 0);
        ASSERT_EQ(CDataObject().Save(kTracePath, c.oldLayout), 0);
        EXPECT_EQ(trace.GetTraceSaved(-1), 1);

        const auto bytes = ReadBytes(path);
        const ParsedMap map = ParseMap(bytes);
        EXPECT_EQ(map.hasId, c.oldLayout == 0);
        EXPECT_EQ(map.revision, c.oldLayout ? 100 : 110);
        EXPECT_EQ(map.count, c.ids.size() + 1);
        // The expected map size is built up by hand: 2 bytes of revision, 4 of size and 2 of
        // count, plus 4 for "Map" and its terminator in layout 1.10. Each entry then adds its id,
        // a terminator, 2 bytes of revision and 4 of size, so "Cksum" adds 5 + 1 + 6 = 12.
        uint32_t mapSize = 8 + (c.oldLayout ? 0 : 4);
        std::size_t end = map.size;
        ASSERT_EQ(map.items.size(), c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            const MapItem& item = map.items[i];
            SCOPED_TRACE(item.id);
            EXPECT_EQ(item.id, c.ids[i]);
            const auto maker = makers.find(item.id);
            // The maker's revisions are looked up first because they ignore the layout. Of the
            // rest, layout 1.01 gives 101 except for Cksum, which has 100, and layout 1.10 gives
            // 110 throughout.
            EXPECT_EQ(item.revision, maker != makers.end()                 ? maker->second
                                     : item.id == "Cksum" && c.oldLayout ? 100
                                     : c.oldLayout                        ? 101
                                                                          : 110);
            mapSize += static_cast<uint32_t>(item.id.size() + 1 + 6);
            // Layout 1.10: every block starts with its id, and its size counts it.
            const bool startsWithId =
                bytes.size() >= item.offset + item.id.size() + 1 &&
                std::memcmp(bytes.data() + item.offset, item.id.c_str(), item.id.size() + 1) == 0;
            EXPECT_EQ(startsWithId, c.oldLayout == 0);
            end += item.size;
        }
        EXPECT_EQ(map.size, mapSize);
        EXPECT_EQ(end, bytes.size());  // the map accounts for every byte
        const MapItem* cksum = Find(map, "Cksum");
        ASSERT_NE(cksum, nullptr);
        // The sum itself takes 2 bytes; layout 1.10 puts the 6 bytes of "Cksum" and its terminator
        // before it, which makes 8.
        EXPECT_EQ(cksum->size, c.oldLayout ? 2u : 8u);
        EXPECT_EQ(cksum->offset + cksum->size, bytes.size());
        // The sum covers everything before itself, the id of its own block included, and starts
        // from 0xFFFF.
        EXPECT_EQ(LastWord(bytes), AddCrc16(bytes.data(), bytes.size() - 2, 0xFFFF));
    }
}

TEST(Save, TheFileIsDatedByTheInstrumentsClock)
{
    // The date-and-time dialog's clock, a year ahead of the machine's: the
    // file lists and the directory printout show the file's date.
    constexpr int64_t kYear = 365 * 86400;
    const testsupport::ClockOffset ahead(kYear);
    ASSERT_TRUE(ahead.Set());
    MakeTrace();
    const std::string path = HostPath();
    // The expectation adds the year to this process's own time by hand. Reading the time on both
    // sides of the save gives a range, so a second that ticks over during it does no harm.
    const std::time_t before = std::time(nullptr) + kYear;
    ASSERT_EQ(CDataObject().Save(kTracePath, 0), 0);
    const std::time_t after = std::time(nullptr) + kYear;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before);
    EXPECT_LE(st.st_mtime, after);
}

TEST(Save, EmptyTraceTouchesNothing)
{
    MakeTrace();
    const std::string path = HostPath();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // A file with known content shows that the refusal comes before the target is opened for
    // writing; a truncated or replaced file would fail the comparison.
    WriteBytes(path, old);
    ASSERT_EQ(CTraceHandle().SetNumPoints(0, -1), 0);
    // Cleared so that the last check can tell whether a refused save marks the trace as saved all
    // the same.
    ASSERT_EQ(CTraceHandle().SetTraceSaved(0), 0);
    EXPECT_EQ(CDataObject().Save(kTracePath, 0), kSaveNoSamples);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(CTraceHandle().GetTraceSaved(-1), 0);
}

TEST(Save, ReplacesAnExistingFileAndLeavesNothingElse)
{
    MakeTrace();
    const std::string path = HostPath();
    // If Save wrote over the old bytes without cutting the file, the 0xEE tail would remain, and
    // both the size and the closing check sum would give it away.
    WriteBytes(path, std::vector<uint8_t>(100000, 0xEE));  // longer than the new file
    // Names resolve case-insensitively: the file in another case is the one replaced.
    ASSERT_EQ(CDataObject().Save("c:\\qm6203\\traces\\fibre01.sor", 1), 0);
    const auto bytes = ReadBytes(path);
    EXPECT_LT(bytes.size(), 100000u);
    EXPECT_EQ(LastWord(bytes), AddCrc16(bytes.data(), bytes.size() - 2, 0xFFFF));
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Exactly one name in its old spelling: neither a temporary file nor a second file in lower
    // case may stay behind.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"FIBRE01.SOR"});
}

TEST(Save, PathsThatNameNoFileAreRefused)
{
    MakeTrace();
    // Called only to create the TRACES folder. Without it the paths inside that folder would be
    // refused for the missing folder and not for their own fault.
    HostPath();
    // In turn: a network share, a folder without a file name, a folder that does not exist, and a
    // control character in the name. The full stop after \x01 ends the hex escape.
    for (const char* bad : {"\\\\server\\share\\X.SOR", "C:\\QM6203\\TRACES\\", "C:\\QM6203\\NOWHERE\\X.SOR",
                            "C:\\QM6203\\TRACES\\BAD\x01.SOR"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CDataObject().Save(bad, 0), kSaveCannotCreate);
    }
    EXPECT_EQ(CDataObject().Save(nullptr, 0), kSaveCannotCreate);
}

TEST(Save, LayoutOfTheRevisionSetting)
{
    // Checked at compile time, so the function has to stay constexpr.
    static_assert(OldLayoutOfBellcoreRevision(10) == 1);
    static_assert(OldLayoutOfBellcoreRevision(11) == 0);
    // 110 is the revision written into a new file, not a value of the setting, so it must give no
    // layout either.
    for (int other : {0, 1, 9, 12, 110})
        EXPECT_FALSE(OldLayoutOfBellcoreRevision(other).has_value()) << other;
}

// Debian's python3-crcmod: CRC-16/CCITT-FALSE is its predefined "crc-ccitt-false"
// (polynomial 0x11021, initial 0xFFFF, not reflected, no final XOR).
int CheckWithCrcmod(const std::string& path)
{
    // OTDR_ROOT must be set, because a std::string cannot be built from a null pointer.
    const std::string script = std::string(std::getenv("OTDR_ROOT")) + "/check_crc.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the interpreter reads it. The script first tests the library on the standard check
    // input; a failed assertion or import also ends with status 1.
    std::ofstream(script) << "import sys, crcmod.predefined\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "crc = crcmod.predefined.mkPredefinedCrcFun('crc-ccitt-false')\n"
                             "assert crc(b'123456789') == 0x29B1\n"
                             "sys.exit(0 if crc(data[:-2]) == int.from_bytes(data[-2:], 'little') else 1)\n";
    // Debian's interpreter, where the package lives.
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "'";
    const int status = std::system(command.c_str());
    // 0 means the sums agree and 1 that they differ or the script failed; -1 stands for a shell
    // that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Save, CheckSumAgreesWithCrcmod)
{
    const std::string path = HostPath();
    for (int oldLayout : {0, 1}) {
        SCOPED_TRACE(oldLayout);
        MakeTrace({.samples = 3000});
        ASSERT_EQ(CDataObject().Save(kTracePath, oldLayout), 0);
        EXPECT_EQ(CheckWithCrcmod(path), 0);
        // And it notices a changed byte.
        auto bytes = ReadBytes(path);
        // Flips a single bit in the middle, well before the stored sum, so the data changes while
        // the sum stays. A CRC detects every single-bit error.
        bytes[bytes.size() / 2] ^= 0x40;
        WriteBytes(path, bytes);
        // Status 1 alone could also be a script error, but the same script has just returned 0 for
        // the unchanged file.
        EXPECT_EQ(CheckWithCrcmod(path), 1);
    }
}

}  // namespace
