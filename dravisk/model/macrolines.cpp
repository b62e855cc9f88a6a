/*
 * Turns recorded commands into text lines of a macro file and reads such lines back, with
 * kMacroLines as the source of both forms. RecordMacroLine picks the entry, has FormatMacroLine
 * build the text, and either appends it or hands it to RecordFixedLine, which looks for an earlier
 * line to overwrite. That search parses its candidates with ReadMacroFields, so an old line is
 * recognised by its read-back form. The table is indexed by MacroLineId, so its rows must stand in
 * the order of the enum, and diskLength must change along with a row's name or widths.
 */
#include "dravisk/model/macrolines.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/os/macro_stream.h"

// The lengths are those of the lines as written with every value inside its
// width; a wider value makes a longer line, which then is simply appended.
const MacroLineForm kMacroLines[ML_COUNT] = {
    {"Load", "LOAD", "%s %s\n", "%s %s\n", 0, false, kNoPassOver, false, 0},
    {"SetCurrentTrace", "SETCURRENTTRACE", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetUserMode", "SETUSERMODE", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetLengthUnit", "SETLENGTHUNIT", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetGrid", "SETGRID", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetABReadOut", "SETABREADOUT", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetAnalysisMode", "SETANALYSISMODE", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetDisplayMode", "SETDISPLAYMODE", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetTraceColor", "SETTRACECOLOR", "%s %d %d\n", "%s %d %d\n", 0, false, kNoPassOver, false, 0},
    {"SetDottedLines", "SETDOTTEDLINES", "%s %d %d\n", "%s %d %d\n", 0, false, kNoPassOver, false, 0},
    {"SetAutoOffset", "SETAUTOOFFSET", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetEventBar", "SETEVENTBAR", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetActiveMarker", "SETACTIVEMARKER", "%s %d\n", "%s %d\n", 0, false, kNoPassOver, false, 0},
    {"SetMeasurementMode", "SETMEASUREMENTMODE", "%s %d %d\n", "%s %d %d\n", 0, false, kNoPassOver, false, 0},
    {"SetAutoMeasurement", "SETAUTOMEASUREMENT", "%s %d %d\n", "%s %d %d\n", 0, false, kNoPassOver, false, 0},
    {"SetOptimization", "SETOPTIMIZATION", "%s %d %d\n", "%s %d %d\n", 0, false, kNoPassOver, false, 0},
    {"SetMeasurementState", "SETMEASUREMENTSTATE", "%s %d %d\n", "%s %d %d\n", 0, false, kNoPassOver, false, 0},
    // The stop value is unsigned: a range beyond 2^31 mm must not read back negative.
    {"StartMeasurement", "STARTMEASUREMENT", "%s %d %u %d %d %d\n", "%s %d %u %d %d %d\n", 0, false, kNoPassOver,
     false, 0},
    {"WaitForStopMeasurement", "WAITFORSTOPMEASUREMENT", "%s\n", "%s\n", 0, false, kNoPassOver, false, 0},

    {"SetStartValue", "SETSTARTVALUE", "%s %10ld %2d\n", "%s %ld %d\n", 29, true, ML_SET_STOP_VALUE, true, 1},
    {"SetStopValue", "SETSTOPVALUE", "%s %10ld %2d\n", "%s %ld %d\n", 28, true, ML_SET_START_VALUE, true, 1},
    {"SetPulseWidth", "SETPULSEWIDTH", "%s %5d %2d\n", "%s %d %d\n", 24, false, kNoPassOver, false, 0},
    {"SetWavelength", "SETWAVELENGTH", "%s %4d %2d\n", "%s %d %d\n", 23, false, kNoPassOver, false, 0},
    {"SetAveragingTime", "SETAVERAGINGTIME", "%s %5d\n", "%s %d\n", 24, false, kNoPassOver, false, 0},
    {"SetxScaleMode", "SETXSCALEMODE", "%s %4d\n", "%s %d\n", 20, false, kNoPassOver, false, 0},
    {"SetZooming", "SETZOOMING", "%s %10ld %5d %5d %5d\n", "%s %ld %d %d %d\n", 41, false, kNoPassOver, false, 0},
    {"SetZoomA", "SETZOOMA", "%s %10ld %5d %3d %3d %2d\n", "%s %ld %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    {"SetZoomB", "SETZOOMB", "%s %10ld %5d %3d %3d %2d\n", "%s %ld %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    {"SetZoomC", "SETZOOMC", "%s %10ld %5d %3d %3d %2d\n", "%s %ld %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    {"SetSpliceMarker", "SETSPLICEMARKER", "%s %5d %5d %5d %5d %2d\n", "%s %d %d %d %d %d\n", 44, false, kNoPassOver,
     false, 0},
    {"SetReflexMarker", "SETREFLEXMARKER", "%s %5d %5d %5d %2d\n", "%s %d %d %d %d\n", 38, false, kNoPassOver, false,
     0},
    // Steps of the three markers interleave: look past up to two lines of
    // the other markers.
    {"SetPosMarker", "SETPOSMARKER", "%s %6d %2d\n", "%s %d %d\n", 24, true, ML_SET_POS_MARKER, false, 2},

    {"StartScan", "STARTSCAN", "%s\n", "%s\n", 0, false, kNoPassOver, false, 0},
    {"StopScan", "STOPSCAN", "%s\n", "%s\n", 0, false, kNoPassOver, false, 0},
    {"PrintCurrent", "PRINTCURRENT", "%s\n", "%s\n", 0, false, kNoPassOver, false, 0},
    {"PrintAll", "PRINTALL", "%s\n", "%s\n", 0, false, kNoPassOver, false, 0},
    {"Save", "SAVE", "%s\n", "%s\n", 0, false, kNoPassOver, false, 0},
    {"SaveAs", "SAVEAS", "%s %s\n", "%s %s\n", 0, false, kNoPassOver, false, 0},
    // The thresholds as the scan record stores them, so that playing sets the same values.
    {"SetReflEventThreshold", "SETREFLEVENTTHRESHOLD", "%s %ld %d\n", "%s %ld %d\n", 0, false, kNoPassOver, false,
     0},
    {"SetNonReflEventThreshold", "SETNONREFLEVENTTHRESHOLD", "%s %ld %d\n", "%s %ld %d\n", 0, false, kNoPassOver,
     false, 0},
    {"END", "END", "%s", "%s", 0, false, kNoPassOver, false, 0},
};

// The comparison is exact, so "Load" finds nothing while "LOAD" does. The result points into the
// constant table and is never freed.
const MacroLineForm* FindMacroLine(std::string_view keyword)
{
    for (const MacroLineForm& form : kMacroLines)
        if (keyword == form.keyword)
            return &form;
    return nullptr;
}

// Walks the format by hand because the number and kinds of values are known only at run time: each
// conversion takes the next value and checks its kind. After a false result, out may hold an
// unfinished line without a NUL. For SetPosMarker, the values 120 and 1 give "SetPosMarker    120
// 1" and a line feed: 23 characters, 24 bytes on disk with the CR.
bool FormatMacroLine(const MacroLineForm& form, std::span<const MacroArg> values, char* out, std::size_t size)
{
    auto value = values.begin();
    std::size_t used = 0;
    bool commandWritten = false;
    // The >= keeps one byte free for the closing NUL: a buffer of 512 takes at most 511
    // characters.
    auto put = [&](const char* text, std::size_t n) {
        if (used + n >= size)
            return false;
        std::memcpy(out + used, text, n);
        used += n;
        return true;
    };
    for (const char* f = form.writeFormat; *f;) {
        if (*f != '%') {
            if (!put(f, 1))
                return false;
            ++f;
            continue;
        }
        ++f;
        int width = 0;
        while (std::isdigit(static_cast<unsigned char>(*f)))
            width = width * 10 + (*f++ - '0');
        // The length modifier is skipped, since every number is held as int64_t and printed with
        // "lld" whatever the form says.
        while (*f == 'l')
            ++f;
        char field[40];
        int n;
        const char conversion = *f++;
        // The first "%s" is the command word. It comes from the form and uses up none of the
        // values.
        if (conversion == 's' && !commandWritten) {
            n = std::snprintf(field, sizeof field, "%*s", width, form.name);
            commandWritten = true;
        } else if (conversion == 's') {
            if (value == values.end() || !value->text)
                return false;
            // Text goes straight to out and not through field, so a long file name is limited by
            // the buffer's size and not by 40 bytes.
            const char* text = (value++)->text;
            if (!put(text, std::strlen(text)))
                return false;
            continue;
        } else if (conversion == 'd' || conversion == 'u') {
            if (value == values.end() || value->text)
                return false;
            // One signed 64-bit conversion serves "%d" and "%u": 3000000000 prints as it is. The
            // width is only a minimum, so a wider value lengthens the line.
            n = std::snprintf(field, sizeof field, "%*lld", width, static_cast<long long>((value++)->number));
        } else {
            return false;
        }
        // snprintf returns the length the text needed, so a result of sizeof field or more means
        // that it was cut off.
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof field || !put(field, static_cast<std::size_t>(n)))
            return false;
    }
    // Values left over mean that the caller and the form disagree; no line is better than one with
    // fields missing.
    if (value != values.end())
        return false;
    out[used] = '\0';
    return true;
}

// The command word counts too: "%s %ld %d\n" gives 3, the same count that ReadMacroFields returns
// for a complete line.
int MacroFieldCount(const char* form)
{
    int n = 0;
    for (const char* f = form; *f; ++f)
        n += *f == '%';
    return n;
}

// Form and line advance together until the form ends or a field fails. What was read before the
// failure stays in out, so a caller must compare the result with MacroFieldCount to know that the
// line was complete.
int ReadMacroFields(const char* line, const char* readForm, MacroFields& out)
{
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const char* s = line;
    int fields = 0;
    out = MacroFields{};
    for (const char* f = readForm; *f;) {
        // A blank in the form matches any run of white space, even an empty one. This absorbs the
        // padding of fixed-width fields, and the form's closing line feed matches whether or not
        // the line has one.
        if (space(*f)) {
            while (space(*s))
                ++s;
            ++f;
            continue;
        }
        if (*f != '%') {
            if (*s != *f)
                return fields;
            ++s;
            ++f;
            continue;
        }
        ++f;
        while (*f == 'l')
            ++f;
        const char conversion = *f++;
        while (space(*s))
            ++s;
        if (conversion == 's') {
            const char* start = s;
            while (*s && !space(*s))
                ++s;
            // A word that is too long stops the reading instead of being cut, so a shortened name
            // is never taken for the real one.
            if (s == start || static_cast<std::size_t>(s - start) > kMacroWordMax ||
                out.wordCount >= MacroFields::kMaxWords)
                return fields;
            out.words[out.wordCount++].assign(start, s);
        } else if (conversion == 'd' || conversion == 'u') {
            bool negative = false;
            if (*s == '+' || *s == '-')
                negative = *s++ == '-';
            if (!std::isdigit(static_cast<unsigned char>(*s)) || out.numberCount >= MacroFields::kMaxNumbers)
                return fields;
            int64_t v = 0;
            while (std::isdigit(static_cast<unsigned char>(*s))) {
                v = v * 10 + (*s++ - '0');
                // Testing after each digit keeps v far below the int64_t limit, however many
                // digits the line holds.
                if (v > 4294967295LL)
                    return fields;  // no field of ours holds such a number
            }
            if (negative)
                v = -v;
            // The range is tested after the sign is applied: "%d" takes -2147483648 but not
            // 2147483648, which "%u" does take.
            if (conversion == 'd' ? (v < INT32_MIN || v > INT32_MAX) : (v < INT32_MIN))
                return fields;
            out.numbers[out.numberCount++] = v;
        } else {
            return fields;
        }
        ++fields;
    }
    return fields;
}

namespace {

// The line is a whole line of diskLength bytes holding form's command with
// all its fields; *last gets its last number.
bool IsCommandLine(const std::string& line, const MacroLineForm& form, int64_t diskLength, int64_t* last)
{
    // Seeking back by a length may land inside another line. The line feed and the exact length on
    // disk rule out most such fragments before any parsing.
    if (line.empty() || line.back() != '\n' || os::MacroStream::DiskLength(line) != diskLength)
        return false;
    MacroFields fields;
    const int count = MacroFieldCount(form.readForm);
    // All fields must be present, and the word must equal the mixed-case name, the form in which
    // FormatMacroLine writes it.
    if (ReadMacroFields(line.c_str(), form.readForm, fields) != count || fields.words[0] != form.name)
        return false;
    *last = fields.numberCount > 0 ? fields.numbers[fields.numberCount - 1] : 0;
    return true;
}

// The line that starts `back` bytes before the end of the file, read as a
// line of at most `length` bytes.
std::optional<std::string> LineAt(os::MacroStream& file, int64_t back, int64_t length)
{
    if (!file.SeekFromEnd(back))
        return std::nullopt;
    return file.ReadLine(static_cast<std::size_t>(length));
}

// Overwrites the command's earlier line when one stands within reach of the end, else appends. The
// key is the last value of the new line, which is the trace or the marker for the forms that
// compare it.
void RecordFixedLine(os::MacroStream& file, const MacroLineForm& form, const char* line, int64_t key)
{
    const int64_t length = os::MacroStream::DiskLength(line);
    // Tests the line that ends `back` bytes before the end of the file. Without compareKey any
    // last field will do: for SetAveragingTime that field is the value itself, which differs from
    // step to step.
    auto ownAt = [&](int64_t back) {
        auto previous = LineAt(file, back + length, length);
        int64_t last = 0;
        return previous && IsCommandLine(*previous, form, length, &last) && (!form.compareKey || last == key);
    };
    int64_t back = 0;
    bool found = ownAt(0);
    if (!found && form.passOver != kNoPassOver) {
        // Walk back over the lines that may stand after our own.
        const MacroLineForm& over = kMacroLines[form.passOver];
        // Suppose the file ends with a start line (29 bytes) and a stop line (28) for trace 0, and
        // a new start value for trace 0 arrives. The test at 0 fails, the stop line is passed
        // over, back becomes 28, and the start line is found 57 bytes before the end.
        for (int k = 0; k < form.maxPassOver && !found; ++k) {
            auto between = LineAt(file, back + over.diskLength, over.diskLength);
            int64_t betweenKey = 0;
            // Any other line ends the search, so a command never moves ahead of one it may not
            // pass. SetPosMarker passes its own kind of line, but only for a different marker.
            if (!between || !IsCommandLine(*between, over, over.diskLength, &betweenKey) ||
                (betweenKey == key) != form.passOverSameKey)
                break;
            back += over.diskLength;
            found = ownAt(back);
        }
    }
    // The new text has the length of the old line, so the lines after it stay intact.
    if (found && file.SeekFromEnd(back + length))
        file.Write(line);
    else if (file.SeekToEnd())
        file.Write(line);
    file.Flush();
    // An overwrite can leave the position in the middle of the file; later writers expect it at
    // the end.
    file.SeekToEnd();
}

}  // namespace

void RecordMacroLine(os::MacroStream& file, MacroLineId id, std::initializer_list<MacroArg> values)
{
    if (id >= ML_COUNT)
        return;
    const MacroLineForm& form = kMacroLines[id];
    char line[512];
    // A line that does not fit its form or the buffer is dropped whole, and the file is left
    // untouched.
    if (!FormatMacroLine(form, values, line, sizeof line))
        return;
    // Plain lines are appended without a search, so repeated calls leave repeated lines.
    if (form.diskLength == 0) {
        file.SeekToEnd();
        file.Write(line);
        return;
    }
    // The key below is the last value, so there must be at least one.
    if (values.size() == 0)
        return;
    RecordFixedLine(file, form, line, (values.end() - 1)->number);
}
