// Reading macro lines: command words, argument forms and what makes a line
// bad; and the paths of the trace-file commands.
#include <gtest/gtest.h>

#include <string>

#include "dravisk/model/macrolines.h"
#include "talvern/shell/macro/macroparser.h"
#include "talvern/shell/macro/macropaths.h"

namespace {

// Checks the macro parser and the path rules from tables, one row to a case. Each line in kLines
// goes through ParseMacroLine, and its status, and for good lines its keyword, numbers and text,
// are compared with the row. Two more tables put paths through MacroSaveAsPath and
// MacroDefaultFilename, where a null pointer in the row means the path must be refused. The cases
// share no state, and each loop names its row in a trace so that a failure can be found.
struct ParseCase {
    const char* line;
    MacroParse status;
    // Compared only when the status is Ok; in the other rows it and the fields after it are
    // fillers.
    MacroKeyword keyword;
    // Tells a number that was given from one left out, as both can read -1: "SETAUTOMEASUREMENT 1
    // -1" has count 2, "SETGRID 1" has count 1.
    int count;          // numbers read
    // In an Ok row, -1 where the line gave no such number.
    int64_t first;      // number[0]
    int64_t second;     // number[1]
    // Without the enclosing quotes, but with backslashes inside kept as written. For MESSAGE it is
    // the first of the two texts.
    const char* text;   // path or quoted text
};
constexpr auto kOk = MacroParse::Ok;
constexpr auto kBad = MacroParse::Bad;
// A blank line is neither good nor bad; it has a status of its own.
constexpr auto kEmpty = MacroParse::Empty;
using K = MacroKeyword;

// Some rows fix less obvious rules. An open quote is harmless after REM but makes SETCOMMENT bad.
// An escaped quote does not end a text, and what follows the closing quote of SEND_TO_COM1 is
// ignored. The five numbers of StartMeasurement are counted, but only the first two are compared.
const ParseCase kLines[] = {
    // Command words in any case; the trace optional where the form says so.
    {"setgrid 1", kOk, K::SetGrid, 1, 1, -1, ""},
    {"SetStartValue       1000  0", kOk, K::SetStartValue, 2, 1000, 0, ""},
    {"SETSTARTVALUE 5000", kOk, K::SetStartValue, 1, 5000, -1, ""},
    {"SETSTARTVALUE", kBad, K::SetStartValue, 0, 0, 0, ""},            // the value is always needed
    {"SETSTARTVALUE 5000 4", kBad, K::SetStartValue, 0, 0, 0, ""},     // no trace 4
    {"SETSTARTVALUE 99999999999 0", kBad, K::SetStartValue, 0, 0, 0, ""},  // beyond 32 bits
    {"SETPOSMARKER 120", kBad, K::SetPosMarker, 0, 0, 0, ""},          // both needed
    {"SetPosMarker    120  2", kOk, K::SetPosMarker, 2, 120, 2, ""},
    {"STARTMEASUREMENT", kOk, K::StartMeasurement, 0, -1, -1, ""},    // the working parameters
    {"StartMeasurement 0 20000000 1000 1310 30", kOk, K::StartMeasurement, 5, 0, 20000000, ""},
    {"   ", kEmpty, K::Rem, 0, 0, 0, ""},
    {"", kEmpty, K::Rem, 0, 0, 0, ""},
    {"FOO 1", kBad, K::Rem, 0, 0, 0, ""},
    {"REM anything \"at all", kOk, K::Rem, 0, -1, -1, ""},
    {"SETUSERMODE", kOk, K::SetUserMode, 0, -1, -1, ""},
    {"END", kOk, K::End, 0, -1, -1, ""},
    {"WaitForStopMeasurement", kOk, K::WaitForStopMeasurement, 0, -1, -1, ""},
    // Stated ranges.
    {"SETLENGTHUNIT 2", kOk, K::SetLengthUnit, 1, 2, -1, ""},
    {"SETLENGTHUNIT 3", kBad, K::SetLengthUnit, 0, 0, 0, ""},
    {"SETXSCALEMODE 0", kBad, K::SetXScaleMode, 0, 0, 0, ""},
    {"SETXSCALEMODE 6", kOk, K::SetXScaleMode, 1, 6, -1, ""},
    {"SETACTIVEMARKER -1", kOk, K::SetActiveMarker, 1, -1, -1, ""},   // -1 to 4
    {"SETACTIVEMARKER 5", kBad, K::SetActiveMarker, 0, 0, 0, ""},
    {"SETAUTOMEASUREMENT 1 -1", kOk, K::SetAutoMeasurement, 2, 1, -1, ""},
    {"SETAUTOMEASUREMENT 3 -1", kBad, K::SetAutoMeasurement, 0, 0, 0, ""},
    {"SETAUTOMEASUREMENT 1", kBad, K::SetAutoMeasurement, 0, 0, 0, ""},
    {"SETMEASUREMENTMODE 289 0", kBad, K::SetMeasurementMode, 0, 0, 0, ""},
    {"LABEL 9", kOk, K::Label, 1, 9, -1, ""},
    {"LABEL 12", kBad, K::Label, 0, 0, 0, ""},
    {"GOTO -1", kBad, K::Goto, 0, 0, 0, ""},
    {"IF_2PTLOSS_GOTO 500 3", kOk, K::If2PtLossGoto, 2, 500, 3, ""},
    {"SLEEP -1", kBad, K::Sleep, 0, 0, 0, ""},
    // Paths, unquoted.
    {"Load C:\\QM6203\\TRACES\\A.SOR", kOk, K::Load, 0, -1, -1, "C:\\QM6203\\TRACES\\A.SOR"},
    {"SAVEAS", kBad, K::SaveAs, 0, 0, 0, ""},
    {"SETDEFAULTFILENAME A:\\X.SOR 1", kOk, K::SetDefaultFilename, 1, 1, -1, "A:\\X.SOR"},
    {"SETDEFAULTFILENAME A:\\X.SOR", kBad, K::SetDefaultFilename, 0, 0, 0, ""},
    // Quoted texts.
    {"SETCOMMENT \"Span %% of 3\" 2", kOk, K::SetComment, 1, 2, -1, "Span %% of 3"},
    {"SETCOMMENT \"no number\"", kBad, K::SetComment, 0, 0, 0, ""},
    {"SETCOMMENT \"open 2", kBad, K::SetComment, 0, 0, 0, ""},
    {"SETCOMMENT no quotes 2", kBad, K::SetComment, 0, 0, 0, ""},
    {"SETCOMMENTLABEL \"Cable\" 5", kBad, K::SetCommentLabel, 0, 0, 0, ""},
    {"MESSAGE \"Connect fibre 2\" \"Next\"", kOk, K::Message, 0, -1, -1, "Connect fibre 2"},
    {"MESSAGE \"Connect fibre 2\"", kBad, K::Message, 0, 0, 0, ""},
    {"MESSAGE \"Connect\" \"Next", kBad, K::Message, 0, 0, 0, ""},
    {"SEND_TO_COM1 \"*RST\"", kOk, K::SendToCom1, 0, -1, -1, "*RST"},
    {"SEND_TO_COM1 \"say \\\"hi\\\" now\" tail", kOk, K::SendToCom1, 0, -1, -1, "say \\\"hi\\\" now"},
    {"SEND_TO_COM1 \"open", kBad, K::SendToCom1, 0, 0, 0, ""},
    {"SEND_TO_COM1 plain", kBad, K::SendToCom1, 0, 0, 0, ""},
    {"SEND_TO_QMIB 5 \"VOLT 1.5\"", kOk, K::SendToQmib, 1, 5, -1, "VOLT 1.5"},
    {"SEND_TO_QMIB \"VOLT 1.5\"", kBad, K::SendToQmib, 0, 0, 0, ""},
};

TEST(MacroParser, LinesOfEveryForm)
{
    for (const ParseCase& c : kLines) {
        SCOPED_TRACE(c.line);
        const MacroParseResult r = ParseMacroLine(c.line);
        // Stops the whole test at the first wrong status and prints the parser's reason with it.
        ASSERT_EQ(r.status, c.status) << r.why;
        // A refused or empty line promises nothing about its other fields, so they are not looked
        // at.
        if (r.status != kOk)
            continue;
        EXPECT_EQ(r.line.keyword, c.keyword);
        EXPECT_EQ(r.line.count, c.count);
        EXPECT_EQ(r.line.number[0], c.first);
        EXPECT_EQ(r.line.number[1], c.second);
        EXPECT_EQ(r.line.text, c.text);
    }
}

TEST(MacroParser, TooLongIsBad)
{
    // 126 characters fit the line buffer, 127 do not.
    const std::string rem = "REM " + std::string(122, 'x');
    // "REM " is 4 characters and 122 more make 126; the next check adds one for 127.
    EXPECT_EQ(ParseMacroLine(rem).status, kOk);
    EXPECT_EQ(ParseMacroLine(rem + "x").status, kBad);
    // A path or a command word longer than the 99-character buffer.
    EXPECT_EQ(ParseMacroLine("LOAD A:\\" + std::string(96, 'X')).status, kOk);
    // The path alone is counted, not the command: "A:\" is 3 characters, so 96 more make 99, which
    // fits, and 97 more make 100.
    EXPECT_EQ(ParseMacroLine("LOAD A:\\" + std::string(97, 'X')).status, kBad);
    EXPECT_EQ(ParseMacroLine(std::string(100, 'X')).status, kBad);
}

// Every line a recording holds reads back with the keyword of its line.
TEST(MacroParser, EveryRecordedLineIsAKeyword)
{
    // The status is left out of the comparison on purpose of scope: a form passes as long as its
    // command word is read and leads to the right keyword, whatever the parser makes of its
    // arguments.
    for (const MacroLineForm& form : kMacroLines) {
        SCOPED_TRACE(form.name);
        const MacroParseResult r = ParseMacroLine(form.name);
        // The word must have been filled in, or the keyword compared next would not come from this
        // line.
        ASSERT_NE(r.line.word, "");
        EXPECT_STREQ(MacroKeywordName(r.line.keyword), form.keyword);
    }
}

// One path as a macro gives it, and the full path it must turn into.
struct PathCase {
    const char* path;
    // The current storage, which decides only when the path names no drive: "\X.SOR" goes to A:
    // with the floppy current and to the traces folder with the hard disk.
    storage_devices device;
    const char* saved;  // nullptr: refused
};
// In the accepted rows letters become capitals and slashes become backslashes. On C: everything up
// to and including QM6203\TRACES is dropped and the rest is put below the real traces folder, so
// C:\OLD\QM6203\TRACES\SUB\X.SOR keeps only SUB\X.SOR. A path on C: without that folder is put
// there whole.
const PathCase kSaveAs[] = {
    {"TRACE%%.SOR", STORAGE_HARDDISK, "C:\\QM6203\\TRACES\\TRACE07.SOR"},
    {"trace%%.sor", STORAGE_FLOPPY, "A:\\TRACE07.SOR"},
    {"C:\\X.SOR", STORAGE_FLOPPY, "C:\\QM6203\\TRACES\\X.SOR"},
    {"C:\\OLD\\QM6203\\TRACES\\SUB\\X.SOR", STORAGE_FLOPPY, "C:\\QM6203\\TRACES\\SUB\\X.SOR"},
    {"c:/qm6203/traces/x.sor", STORAGE_FLOPPY, "C:\\QM6203\\TRACES\\X.SOR"},
    {"\\X.SOR", STORAGE_HARDDISK, "C:\\QM6203\\TRACES\\X.SOR"},
    {"\\X.SOR", STORAGE_FLOPPY, "A:\\X.SOR"},
    {"A:\\SUB\\X.SOR", STORAGE_HARDDISK, "A:\\SUB\\X.SOR"},
    // Leaving the traces folder or the floppy.
    {"C:\\QM6203\\TRACES\\..\\CONFIG\\DEVICE.INI", STORAGE_HARDDISK, nullptr},
    {"..\\..\\X.SOR", STORAGE_HARDDISK, nullptr},
    {"A:\\..\\C\\X.SOR", STORAGE_FLOPPY, nullptr},
    {"C:X.SOR", STORAGE_HARDDISK, nullptr},  // drive-relative
    {"A:X.SOR", STORAGE_FLOPPY, nullptr},
    {"D:\\X.SOR", STORAGE_HARDDISK, nullptr},
    {"C:\\QM6203\\TRACES\\", STORAGE_HARDDISK, nullptr},  // no file
    {"SUB\\\x01.SOR", STORAGE_HARDDISK, nullptr},
    // Hidden files, which no list shows.
    {"C:\\QM6203\\TRACES\\.SOR", STORAGE_HARDDISK, nullptr},
    {"..OUT1", STORAGE_HARDDISK, nullptr},
    {"A:\\.HIDDEN\\X.SOR", STORAGE_FLOPPY, nullptr},
};

TEST(MacroPaths, SaveAsStaysInTheTracesFolderOrOnTheFloppy)
{
    for (const PathCase& c : kSaveAs) {
        SCOPED_TRACE(c.path);
        // The 7 takes the place of "%%" as two digits, which gives TRACE07.SOR.
        const auto got = MacroSaveAsPath(c.path, c.device, 7);
        if (c.saved) {
            // Has to hold before the result is read on the next line.
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, c.saved);
        } else {
            // The path is printed only when the check fails, and then there is a value to read.
            EXPECT_FALSE(got) << *got;
        }
    }
    // Loads follow the same rules; "%%" is a name there.
    EXPECT_EQ(MacroLoadPath("A%%.SOR", STORAGE_HARDDISK), "C:\\QM6203\\TRACES\\A%%.SOR");
    // Another folder of the hard disk is taken below the traces folder.
    EXPECT_EQ(MacroLoadPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET", STORAGE_HARDDISK),
              "C:\\QM6203\\TRACES\\QM6203\\CONFIG\\LASTMEAS.SET");
    // Too long once rewritten.
    EXPECT_FALSE(MacroSaveAsPath(std::string(90, 'X'), STORAGE_HARDDISK, 0));
}

// A default file name is split into up to three settings: the device, the folder below that
// device's place and the bare name.
struct DefaultCase {
    const char* path;
    // The device in use before the command; a path without a drive leaves it as it is.
    storage_devices current;
    int device;          // 0: unchanged
    // An empty string differs from null: the first sets the folder to the top of the place, the
    // second leaves the folder unset.
    const char* folder;  // nullptr: none set
    const char* name;    // nullptr: refused
};
// Unlike in the save-as table, a drive without a backslash is accepted here: A:X.SOR chooses the
// floppy and sets no folder. Climbing out with "..", naming no file or giving a hidden name is
// refused all the same.
const DefaultCase kDefaults[] = {
    {"x.sor", STORAGE_HARDDISK, 0, nullptr, "X.SOR"},
    {"A:X.SOR", STORAGE_HARDDISK, STORAGE_FLOPPY, nullptr, "X.SOR"},
    {"A:\\SUB\\X.SOR", STORAGE_HARDDISK, STORAGE_FLOPPY, "SUB", "X.SOR"},
    {"C:\\QM6203\\TRACES\\SUB\\X.SOR", STORAGE_FLOPPY, STORAGE_HARDDISK, "SUB", "X.SOR"},
    {"C:\\QM6203\\TRACES\\X.SOR", STORAGE_FLOPPY, STORAGE_HARDDISK, "", "X.SOR"},
    {"/SUB/X.SOR", STORAGE_HARDDISK, 0, "SUB", "X.SOR"},
    {"C:\\QM6203\\TRACES\\..\\..\\X.SOR", STORAGE_HARDDISK, 0, nullptr, nullptr},
    {"A:\\..\\X.SOR", STORAGE_HARDDISK, 0, nullptr, nullptr},
    {"C:..\\X.SOR", STORAGE_HARDDISK, 0, nullptr, nullptr},
    {"A:\\SUB\\", STORAGE_HARDDISK, 0, nullptr, nullptr},
    {"C:\\QM6203\\TRACES\\.SOR", STORAGE_HARDDISK, 0, nullptr, nullptr},
};

TEST(MacroPaths, DefaultFileNamesStayBelowTheirPlace)
{
    for (const DefaultCase& c : kDefaults) {
        SCOPED_TRACE(c.path);
        const auto got = MacroDefaultFilename(c.path, c.current);
        // For a refused path there is no result, so the row's other fields have nothing to be
        // compared with.
        if (!c.name) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        // A device that was not set reads as 0 here, matching the 0 in the table.
        EXPECT_EQ(got->device.value_or(storage_devices{}), c.device);
        // Compares only whether a folder was set, which keeps "" for C:\QM6203\TRACES\X.SOR apart
        // from none for A:X.SOR.
        EXPECT_EQ(got->folder.has_value(), c.folder != nullptr);
        // Looks at both sides, because the check above lets the test go on after a mismatch and an
        // unset folder must not be read.
        if (c.folder && got->folder) {
            EXPECT_EQ(*got->folder, c.folder);
        }
        EXPECT_EQ(got->name, c.name);
    }
}

}  // namespace
