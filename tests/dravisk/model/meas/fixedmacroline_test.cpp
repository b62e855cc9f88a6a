#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dravisk/model/fixedmacroline.h"
#include "dravisk/model/measparameters.h"
#include "tests/dravisk/model/meas/probe.h"

using meastest::Probe;
using meastest::Recording;

namespace {

TEST(FixedMacroLine, EveryFormHasItsLengthOnDisk)
{
    for (const FixedMacroLineForm& form : kFixedMacroLines) {
        SCOPED_TRACE(form.name);
        char line[128];
        // As many zeros as the form has numbers.
        int numbers = 0;
        for (const char* f = form.writeFormat; *f; ++f)
            numbers += *f == '%';
        --numbers;
        const std::initializer_list<int64_t> zeros[] = {{0}, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0, 0}};
        ASSERT_GE(numbers, 1);
        ASSERT_TRUE(FormatFixedMacroLine(form, zeros[numbers - 1], line, sizeof line));
        EXPECT_EQ(os::MacroStream::DiskLength(line), form.diskLength);
        // What is written reads back whole.
        std::string word;
        int64_t values[8];
        EXPECT_EQ(ReadFixedMacroLine(line, form.readForm, word, values, 8), numbers + 1);
        EXPECT_EQ(word, form.name);
    }
}

TEST(FixedMacroLine, FormatsRefuseAWrongNumberOfValues)
{
    char line[128];
    EXPECT_FALSE(FormatFixedMacroLine(kFixedMacroLines[FML_START_VALUE], {1}, line, sizeof line));
    EXPECT_FALSE(FormatFixedMacroLine(kFixedMacroLines[FML_START_VALUE], {1, 2, 3}, line, sizeof line));
    EXPECT_FALSE(FormatFixedMacroLine(kFixedMacroLines[FML_START_VALUE], {1, 2}, line, 10));
    ASSERT_TRUE(FormatFixedMacroLine(kFixedMacroLines[FML_START_VALUE], {-2147483648LL, -1}, line, sizeof line));
    EXPECT_STREQ(line, "SetStartValue -2147483648 -1\n");  // wider than its field: a longer line
}

struct ReadCase {
    const char* line;
    const char* form;
    int fields;
};
const ReadCase kReads[] = {
    {"SetStartValue       1000  0\n", "%s %ld %d\n", 3},
    {"SetStartValue -5 -1\n", "%s %ld %d\n", 3},
    {"SetStartValue       1000\n", "%s %ld %d\n", 2},   // a field missing
    {"SetStartValue  abc  0\n", "%s %ld %d\n", 1},      // not a number
    {"\n", "%s %d\n", 0},
    {"SetPosMarker    +12  2\n", "%s %d %d\n", 3},
    {"SetZoomA 1 2 3 4 5\n", "%s %ld %d %d %d %d\n", 6},
};

TEST(FixedMacroLine, ReadBackCountsTheFieldsAsScanfWould)
{
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.line);
        std::string word;
        int64_t values[8];
        EXPECT_EQ(ReadFixedMacroLine(c.line, c.form, word, values, 8), c.fields);
    }
    // A word too long for the reader's buffer is no command of ours.
    const std::string longWord(100, 'x');
    std::string word;
    int64_t values[2];
    EXPECT_EQ(ReadFixedMacroLine((longWord + " 1\n").c_str(), "%s %d\n", word, values, 2), 0);
}

TEST(FixedMacroLine, NothingIsWrittenOutsideTheRecordingUserInterface)
{
    Probe probe;
    Recording rec;
    probe.SetUiProcess(static_cast<uint32_t>(os::CurrentProcessId()) + 1);  // someone else is the UI
    CFixedMacroLine().Write(FML_PULSE_WIDTH, {100, 0});
    CMeasParameters().SetStartValue(1000, 0);
    EXPECT_EQ(rec.Bytes(), "");
    probe.BecomeUi();
    CFixedMacroLine().Write(FML_PULSE_WIDTH, {100, 0});
    EXPECT_EQ(rec.Bytes(), "SetPulseWidth   100  0\r\n");
}

// Turning the knob over a setter leaves one line per command (and trace).
TEST(FixedMacroLine, KnobRunsOfTheMeasurementSetters)
{
    CMeasParameters meas;
    Recording rec;
    for (int turn = 1; turn <= 10; ++turn)
        ASSERT_EQ(meas.SetStartValue(1000 * turn, 0), 0);
    EXPECT_EQ(rec.Bytes(), "SetStartValue      10000  0\r\n");

    // start, stop, start: the second start replaces the first one, the
    // stop line stays after it.
    meas.SetStartValue(1000, 0);
    meas.SetStopValue(20000, 0);
    meas.SetStartValue(2000, 0);
    EXPECT_EQ(rec.Bytes(),
              "SetStartValue       2000  0\r\n"
              "SetStopValue      20000  0\r\n");
    meas.SetStopValue(30000, 0);
    meas.SetStartValue(3000, 0);
    EXPECT_EQ(rec.Bytes(),
              "SetStartValue       3000  0\r\n"
              "SetStopValue      30000  0\r\n");

    // Another trace is another line; so is the same trace after it.
    meas.SetStartValue(4000, 1);
    meas.SetStopValue(40000, 0);
    EXPECT_EQ(rec.Bytes(),
              "SetStartValue       3000  0\r\n"
              "SetStopValue      30000  0\r\n"
              "SetStartValue       4000  1\r\n"
              "SetStopValue      40000  0\r\n");
}

TEST(FixedMacroLine, APlainLineEndsTheRun)
{
    CMeasParameters meas;
    Recording rec;
    meas.SetPulseWidth(100, 0);
    meas.SetPulseWidth(1000, 2);  // only the command name is compared
    meas.SetPulseWidth(10000, -1);
    meas.SetOptimization(OPT_DYNAMIC, -1);
    meas.SetPulseWidth(20, -1);
    meas.SetWavelength(1310, -1);
    meas.SetWavelength(1550, -1);
    meas.SetAveragingTime(10);
    meas.SetAveragingTime(180);
    meas.SetStartValue(5, -1);
    meas.SetStartValue(-2147483647 - 1, -1);  // wider than the field: appended
    EXPECT_EQ(rec.Bytes(),
              "SetPulseWidth 10000 -1\r\n"
              "SetOptimization 3 -1\r\n"
              "SetPulseWidth    20 -1\r\n"
              "SetWavelength 1550 -1\r\n"
              "SetAveragingTime   180\r\n"
              "SetStartValue          5 -1\r\n"
              "SetStartValue -2147483648 -1\r\n");
}

// The markers' rule: a step of A after steps of B and C replaces A's line.
TEST(FixedMacroLine, PosMarkerLooksPastTwoOtherMarkers)
{
    Probe probe;
    Recording rec;
    CFixedMacroLine lines;
    lines.Write(FML_POS_MARKER, {500, 0});
    lines.Write(FML_POS_MARKER, {5000, 1});
    lines.Write(FML_POS_MARKER, {510, 0});  // past B
    lines.Write(FML_POS_MARKER, {8000, 2});
    lines.Write(FML_POS_MARKER, {520, 0});  // past C and B
    lines.Write(FML_POS_MARKER, {5010, 1}); // past A and C
    EXPECT_EQ(rec.Bytes(),
              "SetPosMarker    520  0\r\n"
              "SetPosMarker   5010  1\r\n"
              "SetPosMarker   8000  2\r\n");
    lines.Write(FML_ZOOMING, {1000, 40535, 3, 1});
    lines.Write(FML_ZOOMING, {2000, 40535, 4, 1});
    lines.Write(FML_POS_MARKER, {530, 0});  // a zoom line stands between
    EXPECT_EQ(rec.Bytes(),
              "SetPosMarker    520  0\r\n"
              "SetPosMarker   5010  1\r\n"
              "SetPosMarker   8000  2\r\n"
              "SetZooming       2000 40535     4     1\r\n"
              "SetPosMarker    530  0\r\n");
}

// A line of the same length that is not the command's own is kept.
TEST(FixedMacroLine, OnlyTheCommandsOwnWholeLineIsReplaced)
{
    CMeasParameters meas;
    Recording rec;
    rec.Stream().Write("REM xxxxxxxxxxxxxxxxxx\n");  // 24 bytes, like a pulse-width line
    meas.SetPulseWidth(100, 0);
    rec.Stream().Write("X\nSetPulseWidth  10 0\n");  // a short own line after a short one
    meas.SetPulseWidth(200, 0);
    EXPECT_EQ(rec.Bytes(),
              "REM xxxxxxxxxxxxxxxxxx\r\n"
              "SetPulseWidth   100  0\r\n"
              "X\r\nSetPulseWidth  10 0\r\n"
              "SetPulseWidth   200  0\r\n");
}

}  // namespace
