// The file browser's summaries, for files of other makers and of the older
// format (this instrument's own files: own_file_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "dravisk/tracefile/bellcore.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"

using namespace loadtest;

namespace {

// Speed of light in a vacuum, in metres per second.
constexpr double c = 299792458.0;

// The offset and the range differ, so swapping them would show, and the two pulse widths differ so
// that the choice between them can be seen.
ForeignTrace Plain()
{
    ForeignTrace t;
    t.samples.assign(100, 20000);
    t.acquisitionOffset = 5000;
    t.acquisitionRange = 2000000;
    t.pulseWidths = {300, 1000};
    return t;
}

// Goes through a real file, overwritten by each call, and returns the file type that GetQMFileInfo
// recognised.
int Summary(const std::vector<uint8_t>& file, FileInfo_st& info)
{
    WriteFile("INFO.SOR", file);
    return CBellcore::GetQMFileInfo("INFO.SOR", &info);
}

std::vector<uint8_t> PlainFile(const ForeignTrace& t)
{
    return BuildSor({GenParams(t, 110), SupParams(t, 110), FxdParams(t, 110), DataPts(t, 110)}, true, 110);
}

TEST(FileInfo, APlainFileIsSummedUpFromItsParameterBlocks)
{
    const ForeignTrace t = Plain();
    FileInfo_st info{};
    ASSERT_EQ(Summary(PlainFile(t), info), FILETYPE_PLAIN_SOR);
    EXPECT_STREQ(info.comment, t.comment.c_str());
    EXPECT_EQ(uint32_t{info.dateTime}, 1700000000u);
    EXPECT_EQ(uint16_t{info.wavelength}, 1310);
    EXPECT_EQ(uint16_t{info.pulseWidth}, 300);  // the first of the list
    // With a group index of 146800, for example, an offset of 5000 gives about 0.102 km. The end
    // adds the offset to the range: 2,005,000 gives about 40.9 km.
    EXPECT_DOUBLE_EQ(double{info.startKm}, 5000 * c / t.groupIndex / 1e8);
    EXPECT_DOUBLE_EQ(double{info.endKm}, (2000000 + 5000) * c / t.groupIndex / 1e8);
    EXPECT_EQ(uint32_t{info.marker}, 0u);
    EXPECT_EQ(uint16_t{info.traceType}, TRACE_TYPE_PLAIN_SOR);
}

// Distances are divided by the group index and the width is the first of the list, so neither 0
// nor an empty list can be used. The result is FILETYPE_UNREADABLE, but info is still filled with
// usable values: width 10 and a span from 0 to 1 km.
TEST(FileInfo, APlainFileWithoutPulseOrGroupIndexGivesNoSummary)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> pulses;
        uint32_t groupIndex;
    };
    for (const Case& k : {Case{"no pulse widths", {}, 146800}, Case{"group index 0", {1000}, 0}}) {
        SCOPED_TRACE(k.what);
        ForeignTrace t = Plain();
        t.pulseWidths = k.pulses;
        t.groupIndex = k.groupIndex;
        FileInfo_st info{};
        EXPECT_EQ(Summary(PlainFile(t), info), FILETYPE_UNREADABLE);
        EXPECT_EQ(uint16_t{info.pulseWidth}, 10);
        EXPECT_EQ(double{info.startKm}, 0.0);
        EXPECT_EQ(double{info.endKm}, 1.0);
    }
}

TEST(FileInfo, ACommentOfFortyTwoCharactersIsEndedByTheZeroMarker)
{
    ForeignTrace t = Plain();
    t.comment = std::string(42, 'x');
    FileInfo_st info;
    // Filling info with 0x55 means that the zero ending the comment must have been written by the
    // call; a leftover byte would lengthen the string.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(Summary(PlainFile(t), info), FILETYPE_PLAIN_SOR);
    EXPECT_EQ(std::string(info.comment), t.comment);
}

TEST(FileInfo, TheOlderFormatIsReadFromItsFixedPlaces)
{
    LegacyFile f;
    f.Long(9730, 1999999);
    f.Long(9734, 2500000);
    f.Word(9738, 1000);
    f.Word(9740, 1310);
    f.Text(9979, "11/24/97 08:05:30");
    // Only the first 34 characters belong to the comment; what follows in the file must not leak
    // into it.
    f.Text(10075, std::string(34, 'c') + "and beyond");
    FileInfo_st info{};
    ASSERT_EQ(Summary(f.Bytes(), info), FILETYPE_OLD_BINARY);
    // Whole km, remainders dropped.
    EXPECT_EQ(double{info.startKm}, 1.0);
    // The value at 9734 is a length added to the start, each cut to whole km first: 1 + 2 = 3.
    // Cutting the sum, 4,499,999, would give 4.
    EXPECT_EQ(double{info.endKm}, 3.0);
    EXPECT_EQ(uint16_t{info.pulseWidth}, 1000);
    EXPECT_EQ(uint16_t{info.wavelength}, 1310);
    EXPECT_EQ(std::string(info.comment), std::string(34, 'c'));
    std::tm t{};
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_year = 97;
    t.tm_hour = 8;
    t.tm_min = 5;
    t.tm_sec = 30;
    // Lets mktime decide whether daylight saving time applies, so the expected value follows the
    // local time zone.
    t.tm_isdst = -1;
    EXPECT_EQ(uint32_t{info.dateTime}, static_cast<uint32_t>(std::mktime(&t)));
    EXPECT_EQ(uint16_t{info.traceType}, TRACE_TYPE_OLD_BINARY);
}

TEST(FileInfo, AnOlderTrailerWithoutItsFinalWordIsAMeasuredTrace)
{
    // 74 bytes before the end: the trailer, then only the check sum.
    FileInfo_st trailer{};
    trailer.startKm = 0.5;
    trailer.endKm = 20.0;
    trailer.pulseWidth = 100;
    trailer.wavelength = 1550;
    trailer.marker = kFileInfoMarker;
    trailer.traceType = TRACE_TYPE_FAMILY_4;
    std::vector<uint8_t> file(200, 0);
    // Starts at byte 126 of the 200.
    std::memcpy(&file[file.size() - 74], &trailer, sizeof trailer);
    FileInfo_st info{};
    ASSERT_EQ(Summary(file, info), FILETYPE_QM_TRAILER);
    // The type stored in the trailer is not passed on: TRACE_TYPE_FAMILY_4 goes in and
    // TRACE_TYPE_MEASURED comes out, while the distance is kept as stored.
    EXPECT_EQ(uint16_t{info.traceType}, TRACE_TYPE_MEASURED);
    EXPECT_EQ(double{info.endKm}, 20.0);
}

TEST(FileInfo, ShortOrMissingFilesAreUnreadable)
{
    FileInfo_st info{};
    EXPECT_EQ(Summary(std::vector<uint8_t>(81, 0), info), FILETYPE_UNREADABLE);
    // Large enough for content to be read, but the repeated 0x33 matches none of the known
    // formats.
    EXPECT_EQ(Summary(std::vector<uint8_t>(4000, 0x33), info), FILETYPE_UNREADABLE);
    EXPECT_EQ(CBellcore::GetQMFileInfo("NOSUCH.SOR", &info), FILETYPE_UNREADABLE);
    // A null name gets the same answer as a missing file.
    EXPECT_EQ(CBellcore::GetQMFileInfo(nullptr, &info), FILETYPE_UNREADABLE);
}

}  // namespace
