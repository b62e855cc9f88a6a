#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravisk/model/macrolines.h"
#include "dravisk/model/measparameters.h"
#include "tests/dravisk/model/meas/probe.h"
#include "tests/support/fresh_record.h"

using meastest::Probe;
using meastest::Recording;

namespace {

using MacroLines = testsupport::FreshRecord;

TEST_F(MacroLines, EveryFormReadsBackWhatItWrites)
{
    for (const MacroLineForm& form : kMacroLines) {
        SCOPED_TRACE(form.name);
        // Every field after the command word holds 0, or a text.
        std::vector<MacroArg> values;
        for (const char* f = form.writeFormat + 2; *f; ++f)
            if (*f == '%')
                values.push_back(std::strstr(f, "%s") == f ? MacroArg("X.SOR") : MacroArg(0));
        char line[128];
        ASSERT_TRUE(FormatMacroLine(form, std::span<const MacroArg>(values), line, sizeof line));
        if (form.diskLength != 0) {
            EXPECT_EQ(os::MacroStream::DiskLength(line), form.diskLength);
        }
        MacroFields fields;
        EXPECT_EQ(ReadMacroFields(line, form.readForm, fields), MacroFieldCount(form.writeFormat));
        EXPECT_EQ(fields.words[0], form.name);
        // The player finds the line by its keyword, the name in upper case.
        std::string upper(form.name);
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(upper, form.keyword);
        EXPECT_EQ(FindMacroLine(form.keyword), &form);
    }
}

TEST_F(MacroLines, FormatsRefuseAWrongNumberOfValues)
{
    char line[128];
    const MacroLineForm& start = kMacroLines[ML_SET_START_VALUE];
    EXPECT_FALSE(FormatMacroLine(start, {1}, line, sizeof line));
    EXPECT_FALSE(FormatMacroLine(start, {1, 2, 3}, line, sizeof line));
    EXPECT_FALSE(FormatMacroLine(start, {1, 2}, line, 10));
    EXPECT_FALSE(FormatMacroLine(start, {"X", 2}, line, sizeof line));
    EXPECT_FALSE(FormatMacroLine(kMacroLines[ML_LOAD], {5}, line, sizeof line));
    ASSERT_TRUE(FormatMacroLine(start, {int64_t{-2147483648LL}, -1}, line, sizeof line));
    EXPECT_STREQ(line, "SetStartValue -2147483648 -1\n");  // wider than its field: a longer line
    ASSERT_TRUE(FormatMacroLine(kMacroLines[ML_END], {}, line, sizeof line));
    EXPECT_STREQ(line, "END");
}

struct ReadCase {
    const char* line;
    const char* form;
    int fields;
};
const ReadCase kReads[] = {
    {"SetStartValue       1000  0\n", "%s %ld %d\n", 3},
    {"SetStartValue -5 -1\n", "%s %ld %d\n", 3},
    {"SetStartValue       1000\n", "%s %ld %d\n", 2},  // a field missing
    {"SetStartValue  abc  0\n", "%s %ld %d\n", 1},     // not a number
    {"\n", "%s %d\n", 0},
    {"SetPosMarker    +12  2\n", "%s %d %d\n", 3},
    {"SetZoomA 1 2 3 4 5\n", "%s %ld %d %d %d %d\n", 6},
    {"SETSTARTVALUE 2147483648 0", "%s%ld%d", 1},         // beyond 32 bits: not read
    {"STARTMEASUREMENT 0 4294967295 10 1310 5", "%s%d%u%d%d%d", 6},
    {"STARTMEASUREMENT 0 4294967296 10 1310 5", "%s%d%u%d%d%d", 2},
    {"LOAD C:\\QM6203\\TRACES\\A.SOR", "%s%s", 2},
    {"SETDEFAULTFILENAME X.SOR", "%s%s%d", 2},
};

TEST_F(MacroLines, ReadBackCountsTheFieldsAsScanfWould)
{
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.line);
        MacroFields fields;
        EXPECT_EQ(ReadMacroFields(c.line, c.form, fields), c.fields);
    }
    // A word too long for the reader's buffer is not read.
    MacroFields fields;
    EXPECT_EQ(ReadMacroFields((std::string(100, 'x') + " 1\n").c_str(), "%s %d\n", fields), 0);
    EXPECT_EQ(ReadMacroFields((std::string(99, 'x') + " 1\n").c_str(), "%s %d\n", fields), 2);
}

TEST_F(MacroLines, NothingIsWrittenOutsideTheRecordingUserInterface)
{
    Probe probe;
    Recording rec;
    probe.SetUiProcess(static_cast<uint32_t>(os::CurrentProcessId()) + 1);  // someone else is the UI
    CMeasParameters().SetPulseWidth(100, 0);
    CMeasParameters().SetStartValue(1000, 0);
    EXPECT_EQ(rec.Bytes(), "");
    probe.BecomeUi();
    CMeasParameters().SetPulseWidth(100, 0);
    EXPECT_EQ(rec.Bytes(), "SetPulseWidth   100  0\r\n");
}

// Turning the knob over a setter leaves one line per command (and trace).
TEST_F(MacroLines, KnobRunsOfTheMeasurementSetters)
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

TEST_F(MacroLines, APlainLineEndsTheRun)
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
TEST_F(MacroLines, PosMarkerLooksPastTwoOtherMarkers)
{
    Probe probe;
    Recording rec;
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {500, 0});
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {5000, 1});
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {510, 0});  // past B
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {8000, 2});
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {520, 0});  // past C and B
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {5010, 1}); // past A and C
    EXPECT_EQ(rec.Bytes(),
              "SetPosMarker    520  0\r\n"
              "SetPosMarker   5010  1\r\n"
              "SetPosMarker   8000  2\r\n");
    RecordMacroLine(rec.Stream(), ML_SET_ZOOMING, {1000, 40535, 3, 1});
    RecordMacroLine(rec.Stream(), ML_SET_ZOOMING, {2000, 40535, 4, 1});
    RecordMacroLine(rec.Stream(), ML_SET_POS_MARKER, {530, 0});  // a zoom line stands between
    EXPECT_EQ(rec.Bytes(),
              "SetPosMarker    520  0\r\n"
              "SetPosMarker   5010  1\r\n"
              "SetPosMarker   8000  2\r\n"
              "SetZooming       2000 40535     4     1\r\n"
              "SetPosMarker    530  0\r\n");
}

// A line of the same length that is not the command's own is kept.
TEST_F(MacroLines, OnlyTheCommandsOwnWholeLineIsReplaced)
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

namespace {

// A whole recording as the recorder leaves it: knob steps coalesced, a
// measurement start with the working parameters and the wait for its end,
// and the closing END without a line end.
TEST_F(MacroLines, GoldenRecording)
{
    CMeasParameters meas;
    meas.SetStartValue(0, -1);
    meas.SetStopValue(20000000, -1);
    meas.SetWavelength(1310, -1);
    meas.SetAveragingTime(30);
    Recording rec;
    for (uint16_t width : {10, 100, 1000})
        ASSERT_EQ(meas.SetPulseWidth(width, -1), 0);
    EXPECT_EQ(rec.Bytes(), "SetPulseWidth  1000 -1\r\n");
    EXPECT_EQ(rec.Bytes().size(), 24u);

    ASSERT_EQ(meas.StartMeasurement(), 0);
    ASSERT_EQ(meas.StopMeasurement(), 0);
    RecordMacroLine(rec.Stream(), ML_END, {});
    EXPECT_EQ(rec.Bytes(),
              "SetPulseWidth  1000 -1\r\n"
              "StartMeasurement 0 20000000 1000 1310 30\r\n"
              "WaitForStopMeasurement\r\n"
              "END");
}

}  // namespace
