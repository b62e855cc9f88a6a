// The older binary format of the maker's earlier instrument, built here
// from its offset table.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "dravisk/analysis/defaultthresholds.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"
#include "tests/dravisk/tracefile/load/own_trace.h"

using namespace loadtest;

namespace {

// Loaded as a sample it gives 2, since the load adds 32768 and keeps 16 bits.
constexpr uint16_t kFill = 0x8002;

// Falls by 7 a sample, so a shift by a single sample shows. Up to sample 1033 the level stays
// above 32768, which Legacy() takes off when it stores it.
uint16_t Sample(int i)
{
    return static_cast<uint16_t>(40000 - 7 * i);
}

// A trace of `n` samples after `fill` fill words, range from `start`.
LegacyFile Legacy(int n, int fill, uint32_t start = 0, uint16_t wavelength = 1550)
{
    // Word k of the sample area lies at byte 2 + 2 * k, behind the two bytes the file starts with.
    // Text and number fields follow beyond that area.
    LegacyFile f;
    int word = 0;
    for (; word < fill; ++word)
        f.Word(2 + 2 * word, kFill);
    // With a start other than 0 the lead is always 8 words. At a start of 0 the last fill word
    // counts as the first sample: 3 fill words give a lead of 2, and a single one gives 0.
    const int lead = start != 0 ? 8 : fill >= 2 ? fill - 1 : 0;
    // Samples start at the lead; the words before it that are no fill are skipped.
    for (int i = 0; word < lead + n; ++word, ++i) {
        // A level is stored less 32768: 40000 goes in as 7232. Words between the fill and the lead
        // keep the 0 they have.
        if (word >= lead)
            f.Word(2 + 2 * word, static_cast<uint16_t>(Sample(word - lead) - 32768));
    }
    // The count takes in the lead: 1,000 samples after a lead of 2 are 1,002 words.
    f.Word(9772, static_cast<uint16_t>(lead + n));
    f.Long(9730, start);
    f.Long(9734, 10000000);
    f.Word(9738, 100);
    f.Word(9740, wavelength);
    // Ten times the value the model holds: 1468000 loads as 146800.
    f.Long(9742, 1468000);
    f.Byte(9756, 1);
    f.Long(9774, start);
    // The span from the first word to the last, at 2000 mm a word. There is one step fewer than
    // there are words.
    f.Long(9778, static_cast<uint32_t>((n + lead - 1) * 2000));
    f.Long(9790, 70000);
    f.Text(9979, "05/17/93 14:22:09");
    f.Text(10009, "S-123");
    f.Text(10021, "V2.3");
    f.Text(10075, "Line A");
    f.Text(10111, "Line B");
    f.Text(10159, "Line C");
    f.Text(10207, "M-1550");
    f.Text(10223, "77");
    return f;
}

// Takes its values as struct tm does: months from 0, years from 1900. The file's 05 is therefore
// expected as month 5, counted from 0. A tm_isdst of -1 lets mktime find out about summer time, so
// the result suits the local time zone.
uint32_t LocalTime(int month, int day, int year, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_year = year;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&t));
}

// Looks at the sample index only, not at the kind of event; an empty table gives false.
bool HasEventAt(uint16_t index)
{
    CEventTable table;
    const EventDesc_st* events = table.GetFirstEvent(-1);
    for (uint16_t i = 0; i < table.GetNumberOfEvents(-1); ++i)
        if (events[i].index == index)
            return true;
    return false;
}

// Loads one file with each kind of event record over a trace of the instrument's own and checks
// every part of the model it fills. The file has a lead of 2, so an event at word 102 has to
// appear at sample 100.
TEST(LegacyFile, LoadsSamplesParametersEventsLandmarksAndTexts)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    LegacyFile f = Legacy(1000, 3);
    f.Event(0, 4, 102, 80, 99, 103, 120, 95, 104);  // reflective at sample 100
    f.Event(1, 2, 500, 0, 0, 0, 0, 0, 0);           // a fibre end takes no slot
    f.Event(2, 3, 302, 280, 299, 303, 330, 0, 0);   // non-reflective at 300
    f.Event(3, 5, 602, 0, 0, 0, 0, 0, 0);           // kind 5 means nothing
    f.Event(4, 6, 402, 0, 0, 0, 0, 0, 0);           // landmark 0 at sample 400
    // The texts of the landmarks start at 8194; this one belongs to landmark 0, the only one in
    // the file.
    f.Text(8194, "Pole 12");
    WriteFile("OLD6190.DAT", f.Bytes());
    ASSERT_EQ(CDataObject().Load("OLD6190.DAT", 0), 0);

    CTraceHandle trace;
    EXPECT_EQ(trace.GetTraceType(), TRACE_TYPE_OLD_BINARY);
    EXPECT_EQ(trace.GetTraceSaved(-1), 1);
    ASSERT_EQ(trace.GetNumPoints(-1), 1000);
    std::vector<uint16_t> samples(kMaxSamples);
    trace.GetTrace(samples.data(), -1);
    // Three fill words at a start of 0: the samples begin with the third.
    EXPECT_EQ(samples[0], static_cast<uint16_t>(kFill + 32768));
    // Starts at 1, because sample 0 is the last fill word and not a value from Sample().
    for (int i = 1; i < 1000; ++i)
        ASSERT_EQ(samples[i], Sample(i)) << i;

    CMeasParameters params;
    MeasParameters_st p;
    params.GetParameters(&p, static_cast<int16_t>(params.GetCurrentTrace()));
    EXPECT_EQ(int32_t{p.startValue}, 0);
    // The stop is the file's own value, though 1,000 samples of 2 m reach only 2,000,000 mm. It is
    // not cut to the samples as in a plain SOR file.
    EXPECT_EQ(uint32_t{p.stopValue}, 10000000u);
    EXPECT_EQ(uint16_t{p.pulseWidth}, 100);
    EXPECT_EQ(uint16_t{p.wavelength}, 1550);
    EXPECT_EQ(uint32_t{p.sectors[0].refractiveIndex}, 146800u);
    EXPECT_EQ(uint32_t{p.sectors[0].scatterCoefficient}, 51500u);
    // The span of 1,001 steps covers 2,002,000 mm, which makes 2,000 mm or 2,000,000 micrometres a
    // step.
    EXPECT_EQ(uint32_t{p.sectors[0].sampleDistance}, 2000000u);
    EXPECT_EQ(uint16_t{p.sectors[1].startIndex}, kSectorEndMark);
    EXPECT_EQ(p.optimization, OPT_DYNAMIC);
    EXPECT_EQ(p.autoMeasurement, AUTO_MEAS_MANUAL);
    HwData_st hw;
    CHwData().GetHwData(&hw, -1);
    EXPECT_EQ(uint16_t{hw.laserWavelength}, 1550);
    // The file has 32 bits for the count and the model 16: 70000 loads as 4464.
    EXPECT_EQ(uint16_t{hw.averageCount}, 70000 & 0xFFFF);
    EXPECT_EQ(hw.fiberType, FIBER_SINGLEMODE);
    EXPECT_EQ(uint16_t{hw.receiverBandwidth}, 0);

    EXPECT_TRUE(HasEventAt(100));
    EXPECT_TRUE(HasEventAt(300));
    // 498 and 600 are the samples of the fibre end (word 500) and of the record of kind 5 (word
    // 602), less the lead of 2.
    EXPECT_FALSE(HasEventAt(498));
    EXPECT_FALSE(HasEventAt(600));
    CLandmarkTable landmarks;
    ASSERT_EQ(landmarks.GetNumberOfLandmarks(-1), 1);
    const RefEvent_st lm = landmarks.GetLandmark(0, -1);
    // A landmark's position counts from the first word, so the lead is not taken off: 402 steps of
    // 2000 mm.
    EXPECT_EQ(int32_t{lm.position}, 402 * 2000);
    EXPECT_STREQ(lm.text, "Pole 12");
    EXPECT_EQ(int16_t{lm.eventIndex}, -1);

    CDocumentary doc;
    EXPECT_EQ(doc.GetTimeDate(), LocalTime(5, 17, 93, 14, 22, 9));
    char text[64] = {};
    doc.GetInstrument(text);
    // The LegacyFile constructor writes this name; Legacy() does not set it.
    EXPECT_STREQ(text, "6190 OTDR");
    doc.GetSerialNumber(text);
    EXPECT_STREQ(text, "S-123");
    doc.GetComment(text, 2);
    EXPECT_STREQ(text, "Line C");
    doc.GetModuleType(text);
    EXPECT_STREQ(text, "M-1550");
    doc.GetFilename(text, -1);
    EXPECT_STREQ(text, "OLD6190.DAT");
    EXPECT_EQ(CDisplayData().GetFileType(-1), FILE_TYPE_TRACE);
    DefaultThresholds_st thresholds;
    CDefaultThresholds().GetDefaultThresholds(&thresholds, -1);
    // The thresholds must be all zero after the load, not those of the trace that was there
    // before.
    const DefaultThresholds_st none{};
    EXPECT_EQ(std::memcmp(&thresholds, &none, sizeof thresholds), 0);
}

// There are 508 words and 500 samples: the first eight are dropped whatever they hold, and the
// start of the range stays as the file gives it.
TEST(LegacyFile, ARangeThatDoesNotStartAtZeroAlwaysHasEightLeadingWords)
{
    LegacyFile f = Legacy(500, 0, 1000000);
    f.Word(2, 1);  // no fill word, still skipped
    WriteFile("LEAD8.DAT", f.Bytes());
    ASSERT_EQ(CDataObject().Load("LEAD8.DAT", 0), 0);
    CTraceHandle trace;
    ASSERT_EQ(trace.GetNumPoints(-1), 500);
    std::vector<uint16_t> samples(kMaxSamples);
    trace.GetTrace(samples.data(), -1);
    EXPECT_EQ(samples[0], Sample(0));
    EXPECT_EQ(samples[499], Sample(499));
    EXPECT_EQ(CMeasParameters().GetStartValue(-1), 1000000);
}

// The cases sit on both sides of the limits: below 1100 is 850 on multimode fibre, 1100 to 1419 is
// 1310, and from 1420 it is 1550. The hardware data keep the wavelength as the file has it.
TEST(LegacyFile, WavelengthsFallIntoTheInstrumentsThree)
{
    struct Case {
        uint16_t file, wavelength;
        fiber_type fibre;
    };
    for (const Case c : {Case{1099, 850, FIBER_MULTIMODE}, Case{1100, 1310, FIBER_SINGLEMODE},
                         Case{1419, 1310, FIBER_SINGLEMODE}, Case{1420, 1550, FIBER_SINGLEMODE}}) {
        SCOPED_TRACE(c.file);
        WriteFile("WL.DAT", Legacy(200, 0, 0, c.file).Bytes());
        ASSERT_EQ(CDataObject().Load("WL.DAT", 0), 0);
        EXPECT_EQ(CMeasParameters().GetWavelength(-1), c.wavelength);
        EXPECT_EQ(CHwData().GetFiberType(-1), c.fibre);
        EXPECT_EQ(CHwData().GetLaserWavelength(-1), c.file);
    }
}

// A part out of range goes to its lowest value and does not carry over, as mktime would do by
// itself: month 12 becomes 0, day 40 becomes 1, and 25:61:75 becomes 0:00:00.
TEST(LegacyFile, DatesAreBroughtIntoRange)
{
    LegacyFile f = Legacy(200, 0);
    f.Text(9979, "12/40/99 25:61:75");
    WriteFile("DATE.DAT", f.Bytes());
    ASSERT_EQ(CDataObject().Load("DATE.DAT", 0), 0);
    EXPECT_EQ(CDocumentary().GetTimeDate(), LocalTime(0, 1, 99, 0, 0, 0));
}

TEST(LegacyFile, AtMostNinetyNineLandmarks)
{
    LegacyFile f = Legacy(1000, 0);
    // One hundred landmarks at words 10, 19 and so on up to 901. The hundredth is dropped, but the
    // event record after it must still be read.
    for (int r = 0; r < 100; ++r)
        f.Event(r, 6, 10 + 9 * r, 0, 0, 0, 0, 0, 0);
    f.Event(100, 3, 950, 930, 948, 952, 980, 0, 0);
    WriteFile("MARKS.DAT", f.Bytes());
    ASSERT_EQ(CDataObject().Load("MARKS.DAT", 0), 0);
    EXPECT_EQ(CLandmarkTable().GetNumberOfLandmarks(-1), 99);
    EXPECT_TRUE(HasEventAt(950));
}

TEST(LegacyFile, EventPositionsBeyondThirtyTwoBitsSaturate)
{
    // The words start 2,147 km out and cover as much again: the last
    // sample lies beyond what a position holds, and must not wrap round to
    // before the first.
    LegacyFile f = Legacy(1000, 0);
    // The last word lies at 2147418112 + 2147483647 = 4294901759 mm. Wrapped to 32 bits that is
    // -65537, which would sort before the first sample.
    f.Long(9774, 0x7FFF0000);
    f.Long(9778, 0x7FFFFFFF);
    // The far event comes first in the file, so the order checked below can only come from
    // sorting.
    f.Event(0, 3, 999, 990, 998, 999, 999, 0, 0);
    f.Event(1, 3, 0, 0, 0, 1, 4, 0, 0);
    WriteFile("FAR.DAT", f.Bytes());
    ASSERT_EQ(CDataObject().Load("FAR.DAT", 0), 0);
    CEventTable table;
    ASSERT_EQ(table.GetNumberOfEvents(-1), 2);
    const EventDesc_st* events = table.GetFirstEvent(-1);
    // Sorted by where the file places them: the far one last.
    EXPECT_EQ(uint16_t{events[0].index}, 0);
    EXPECT_EQ(uint16_t{events[1].index}, 999);
}

TEST(LegacyFile, ACheckValueOfZeroLoads)
{
    // Bytes 2 .. end - 2 are folded first, then bytes 0 and 1 (0x0D 0xFC):
    // the CRC is 0 when the first part's CRC is 0x0DFC. The two bytes before
    // the check value (beyond every field) are chosen to make it so.
    std::vector<uint8_t> file = Legacy(200, 0).Bytes();
    const std::size_t n = file.size();
    // The CRC of everything from byte 2 up to the two bytes still to be chosen.
    const uint16_t head = Crc16(file.data() + 2, n - 6, 0);
    // For a given start value a CRC of 16 bits maps each pair of bytes to a different result, so
    // exactly one of the 65,536 pairs fits.
    for (uint32_t x = 0; x <= 0xFFFF; ++x) {
        const uint8_t two[2] = {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
        if (Crc16(two, 2, head) == 0x0DFC) {
            file[n - 4] = two[0];
            file[n - 3] = two[1];
            break;
        }
    }
    // Proves the choice in the order the format uses, before the check value is set to 0.
    ASSERT_EQ(Crc16(file.data(), 2, Crc16(file.data() + 2, n - 4, 0)), 0);
    file[n - 2] = file[n - 1] = 0;
    WriteFile("ZERO.DAT", file);
    EXPECT_EQ(CDataObject().Load("ZERO.DAT", 0), 0);
}

TEST(LegacyFile, RefusedFilesLeaveTheTraceAsItWas)
{
    PutOwnTrace(ANALYSIS_SPLICE);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int16_t result;
    };
    // Only this file is altered after Bytes() has put in the check value. The others change a
    // field first and so carry a right one.
    std::vector<uint8_t> wrong = Legacy(200, 0).Bytes();
    wrong.back() ^= 1;
    LegacyFile beyond = Legacy(200, 0);
    // The area holds 4,096 words: from byte 2 it ends at 8194, where the landmark texts start.
    beyond.Word(9772, 4097);
    LegacyFile uncovered = Legacy(200, 0);
    // A span of 0 would give a sample distance of 0.
    uncovered.Long(9778, 0);
    LegacyFile noIndex = Legacy(200, 0);
    // The load divides by ten, so 9 becomes a refractive index of 0.
    noIndex.Long(9742, 9);
    LegacyFile noSamples = Legacy(200, 0);
    noSamples.Word(9772, 0);
    const Case cases[] = {
        {"check value wrong", wrong, kLegacyBadCheckValue},
        {"samples beyond their area", beyond.Bytes(), kLoadReadFailed},
        {"no samples", noSamples.Bytes(), kLoadReadFailed},
        {"samples covering nothing", uncovered.Bytes(), kLoadStoreFailed},
        {"refractive index 0", noIndex.Bytes(), kLoadStoreFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("BAD.DAT", c.file);
        const std::vector<uint8_t> before = TraceImage();
        EXPECT_EQ(CDataObject().Load("BAD.DAT", 0), c.result);
        EXPECT_TRUE(TraceImage() == before);
    }
}

}  // namespace
