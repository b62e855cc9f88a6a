/*
 * Turns one line of macro text into a keyword with checked arguments, or into a reason why the
 * line is bad. ParseMacroLine cuts off the command word, looks it up in a table, and lets the form
 * stored there choose how the rest is read: as numbers, a path or quoted texts. Numbers from every
 * form pass through one check against the table's count and ranges, so the player receives values
 * already bounded for their keyword. No state is kept between lines. The table's order matters,
 * because names are looked up by position.
 */
#include "talvern/shell/macro/macroparser.h"

#include "dravisk/model/macrolines.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace {

enum class Form : uint8_t {
    Numbers,       // the read form's numbers
    Path,          // one path
    PathNumber,    // a path and a number
    QuotedNumber,  // "text" n
    TwoQuoted,     // "message" "title"
    Quoted,        // "text"
    NumberQuoted,  // n "text"
    Nothing,       // the command word alone; the rest of the line is not read
};

// Both ends are included. They are 64 bits wide so that one type can hold the lowest signed and
// the highest unsigned 32-bit value.
struct Range {
    int64_t low;
    int64_t high;
};
constexpr Range kAny{INT32_MIN, UINT32_MAX};
constexpr Range kTrace{INT32_MIN, 3};  // negative: the current trace
constexpr Range kNotNegative{0, INT32_MAX};
constexpr Range kSample{0, UINT16_MAX};
constexpr Range kWord{0, UINT16_MAX};
constexpr Range kLabel{0, kMacroLabels - 1};
constexpr Range kComment{0, 4};

// One row describes how a keyword is written and which values it accepts. The parser has no code
// for single keywords, so a new one that fits an existing form needs a row here, a matching enum
// value in the same position, and a case in the player.
struct KeywordForm {
    MacroKeyword keyword;
    const char* word;
    Form form;
    // The recorded line whose read-back form the keyword uses, else ML_COUNT
    // and readForm.
    MacroLineId recorded;
    const char* readForm;
    int required;  // numbers that must be there; an optional last one is the trace (-1)
    // One entry for each number, in reading order. An entry left out is {0, 0}, so a number that
    // the form reads without a stated range passes only as 0.
    Range range[6];
};

// Marks a row that brings its own read form. The value is the count of recorded lines and so no
// index into kMacroLines; ReadFormOf has to test for it before indexing.
constexpr MacroLineId kOwn = ML_COUNT;

// In the order the player compares them.
const KeywordForm kKeywords[] = {
    {MacroKeyword::SetStartValue, "SETSTARTVALUE", Form::Numbers, ML_SET_START_VALUE, nullptr, 1, {kAny, kTrace}},
    {MacroKeyword::SetStopValue, "SETSTOPVALUE", Form::Numbers, ML_SET_STOP_VALUE, nullptr, 1, {kNotNegative, kTrace}},
    {MacroKeyword::SetPulseWidth, "SETPULSEWIDTH", Form::Numbers, ML_SET_PULSE_WIDTH, nullptr, 1, {kAny, kTrace}},
    {MacroKeyword::SetWavelength, "SETWAVELENGTH", Form::Numbers, ML_SET_WAVELENGTH, nullptr, 1, {kAny, kTrace}},
    {MacroKeyword::SetAveragingTime, "SETAVERAGINGTIME", Form::Numbers, ML_SET_AVERAGING_TIME, nullptr, 1, {kWord}},
    // Fewer than five numbers start with the working parameters.
    {MacroKeyword::StartMeasurement, "STARTMEASUREMENT", Form::Numbers, ML_START_MEASUREMENT, nullptr, 0,
     {kAny, kAny, kAny, kAny, kAny}},
    {MacroKeyword::SetPosMarker, "SETPOSMARKER", Form::Numbers, ML_SET_POS_MARKER, nullptr, 2, {kSample, {0, 3}}},
    {MacroKeyword::SetPosMarkerM, "SETPOSMARKER_M", Form::Numbers, kOwn, "%s%ld%d", 2, {kNotNegative, {0, 3}}},
    {MacroKeyword::SetMarkerAB, "SETMARKER_AB", Form::Numbers, kOwn, "%s%ld%ld", 2, {kNotNegative, kNotNegative}},
    {MacroKeyword::Warn2PtLoss, "WARN_2PTLOSS", Form::Numbers, kOwn, "%s%ld", 1, {kAny}},
    {MacroKeyword::Warn2PtAtt, "WARN_2PTATT", Form::Numbers, kOwn, "%s%ld", 1, {kAny}},
    {MacroKeyword::WarnLsaAtt, "WARN_LSAATT", Form::Numbers, kOwn, "%s%ld", 1, {kAny}},
    {MacroKeyword::If2PtLossGoto, "IF_2PTLOSS_GOTO", Form::Numbers, kOwn, "%s%ld%d", 2, {kAny, kLabel}},
    {MacroKeyword::If2PtAttGoto, "IF_2PTATT_GOTO", Form::Numbers, kOwn, "%s%ld%d", 2, {kAny, kLabel}},
    {MacroKeyword::IfLsaAttGoto, "IF_LSAATT_GOTO", Form::Numbers, kOwn, "%s%ld%d", 2, {kAny, kLabel}},
    {MacroKeyword::WaitForStopMeasurement, "WAITFORSTOPMEASUREMENT", Form::Nothing, ML_WAIT_FOR_STOP_MEASUREMENT,
     nullptr, 0, {}},
    {MacroKeyword::SetSpliceMarker, "SETSPLICEMARKER", Form::Numbers, ML_SET_SPLICE_MARKER, nullptr, 5,
     {kSample, kSample, kSample, kSample, kTrace}},
    {MacroKeyword::SetReflexMarker, "SETREFLEXMARKER", Form::Numbers, ML_SET_REFLEX_MARKER, nullptr, 4,
     {kSample, kSample, kSample, kTrace}},
    {MacroKeyword::StopMeasurement, "STOPMEASUREMENT", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::Load, "LOAD", Form::Path, ML_LOAD, nullptr, 0, {}},
    {MacroKeyword::SetMacroDelay, "SETMACRODELAY", Form::Numbers, kOwn, "%s%d", 1, {kNotNegative}},
    {MacroKeyword::SetCurrentTrace, "SETCURRENTTRACE", Form::Numbers, ML_SET_CURRENT_TRACE, nullptr, 1, {{0, 3}}},
    {MacroKeyword::SetNonReflEventThreshold, "SETNONREFLEVENTTHRESHOLD", Form::Numbers,
     ML_SET_NON_REFL_EVENT_THRESHOLD, nullptr, 2, {kAny, kTrace}},
    {MacroKeyword::SetReflEventThreshold, "SETREFLEVENTTHRESHOLD", Form::Numbers, ML_SET_REFL_EVENT_THRESHOLD,
     nullptr, 2, {kAny, kTrace}},
    {MacroKeyword::SetEndOfFiberThreshold, "SETENDOFFIBERTHRESHOLD", Form::Numbers, kOwn, "%s%d%d", 2,
     {kAny, kTrace}},
    {MacroKeyword::LockTable, "LOCKTABLE", Form::Numbers, kOwn, "%s%d", 1, {kAny}},
    {MacroKeyword::SetDefaultFilename, "SETDEFAULTFILENAME", Form::PathNumber, kOwn, "%s%s%d", 1, {kTrace}},
    {MacroKeyword::Save, "SAVE", Form::Nothing, ML_SAVE, nullptr, 0, {}},
    {MacroKeyword::SaveAs, "SAVEAS", Form::Path, ML_SAVE_AS, nullptr, 0, {}},
    {MacroKeyword::SetZooming, "SETZOOMING", Form::Numbers, ML_SET_ZOOMING, nullptr, 4, {kAny, kWord, kWord, kWord}},
    {MacroKeyword::SetZoomA, "SETZOOMA", Form::Numbers, ML_SET_ZOOM_A, nullptr, 5,
     {kAny, kWord, kWord, kWord, kTrace}},
    {MacroKeyword::SetZoomB, "SETZOOMB", Form::Numbers, ML_SET_ZOOM_B, nullptr, 5,
     {kAny, kWord, kWord, kWord, kTrace}},
    {MacroKeyword::SetZoomC, "SETZOOMC", Form::Numbers, ML_SET_ZOOM_C, nullptr, 5,
     {kAny, kWord, kWord, kWord, kTrace}},
    {MacroKeyword::SetXScaleMode, "SETXSCALEMODE", Form::Numbers, ML_SET_XSCALE_MODE, nullptr, 1, {{1, 6}}},
    {MacroKeyword::SetAuxiliaryWindows, "SETAUXILIARYWINDOWS", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::SetEventBar, "SETEVENTBAR", Form::Numbers, ML_SET_EVENT_BAR, nullptr, 1, {kAny}},
    {MacroKeyword::SetAutoOffset, "SETAUTOOFFSET", Form::Numbers, ML_SET_AUTO_OFFSET, nullptr, 1, {kAny}},
    // -1 is no marker state: the record would hold a marker that does not exist.
    // -1 stands in the record's byte as 255, which names no marker.
    {MacroKeyword::SetActiveMarker, "SETACTIVEMARKER", Form::Numbers, ML_SET_ACTIVE_MARKER, nullptr, 1, {{-1, 4}}},
    {MacroKeyword::SetGrid, "SETGRID", Form::Numbers, ML_SET_GRID, nullptr, 1, {kAny}},
    // Kilometres, kilofeet and miles: there is no fourth unit.
    {MacroKeyword::SetLengthUnit, "SETLENGTHUNIT", Form::Numbers, ML_SET_LENGTH_UNIT, nullptr, 1, {{0, 2}}},
    {MacroKeyword::SetUserMode, "SETUSERMODE", Form::Nothing, ML_SET_USER_MODE, nullptr, 0, {}},
    // Played as value + 1; 3 would be no automatic-measurement value.
    {MacroKeyword::SetAutoMeasurement, "SETAUTOMEASUREMENT", Form::Numbers, ML_SET_AUTO_MEASUREMENT, nullptr, 2,
     {{1, 2}, kTrace}},
    {MacroKeyword::SetMeasurementState, "SETMEASUREMENTSTATE", Form::Numbers, ML_SET_MEASUREMENT_STATE, nullptr, 2,
     {{1, 16}, kTrace}},
    {MacroKeyword::SetMeasurementMode, "SETMEASUREMENTMODE", Form::Numbers, ML_SET_MEASUREMENT_MODE, nullptr, 2,
     {{0, 288}, kTrace}},
    {MacroKeyword::SetOptimization, "SETOPTIMIZATION", Form::Numbers, ML_SET_OPTIMIZATION, nullptr, 2,
     {{1, 5}, kTrace}},
    {MacroKeyword::SetABReadOut, "SETABREADOUT", Form::Numbers, ML_SET_AB_READOUT, nullptr, 1, {{1, 4}}},
    {MacroKeyword::SetAnalysisMode, "SETANALYSISMODE", Form::Numbers, ML_SET_ANALYSIS_MODE, nullptr, 1, {{0, 2}}},
    {MacroKeyword::SetDisplayMode, "SETDISPLAYMODE", Form::Nothing, ML_SET_DISPLAY_MODE, nullptr, 0, {}},
    {MacroKeyword::SetTraceColor, "SETTRACECOLOR", Form::Numbers, ML_SET_TRACE_COLOR, nullptr, 2, {kWord, kTrace}},
    {MacroKeyword::SetDottedLines, "SETDOTTEDLINES", Form::Numbers, ML_SET_DOTTED_LINES, nullptr, 2, {kAny, kTrace}},
    {MacroKeyword::SetComment, "SETCOMMENT", Form::QuotedNumber, kOwn, "%d", 1, {kComment}},
    {MacroKeyword::SetCommentLabel, "SETCOMMENTLABEL", Form::QuotedNumber, kOwn, "%d", 1, {kComment}},
    {MacroKeyword::Message, "MESSAGE", Form::TwoQuoted, kOwn, nullptr, 0, {}},
    {MacroKeyword::StartScan, "STARTSCAN", Form::Nothing, ML_START_SCAN, nullptr, 0, {}},
    {MacroKeyword::StopScan, "STOPSCAN", Form::Nothing, ML_STOP_SCAN, nullptr, 0, {}},
    {MacroKeyword::Sleep, "SLEEP", Form::Numbers, kOwn, "%s%d", 1, {{0, INT32_MAX / 1000}}},
    {MacroKeyword::PrintCurrent, "PRINTCURRENT", Form::Nothing, ML_PRINT_CURRENT, nullptr, 0, {}},
    {MacroKeyword::PrintAll, "PRINTALL", Form::Nothing, ML_PRINT_ALL, nullptr, 0, {}},
    {MacroKeyword::TraceOn, "TRON", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::TraceOff, "TROFF", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::HaltMacro, "HALTMACRO", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::LoopStart, "LOOPSTART", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::LoopEndCount, "LOOPENDCOUNT", Form::Numbers, kOwn, "%s%d", 1, {kAny}},
    {MacroKeyword::Label, "LABEL", Form::Numbers, kOwn, "%s%d", 1, {kLabel}},
    {MacroKeyword::Goto, "GOTO", Form::Numbers, kOwn, "%s%d", 1, {kLabel}},
    {MacroKeyword::Rem, "REM", Form::Nothing, kOwn, "%s", 0, {}},
    {MacroKeyword::SendToCom1, "SEND_TO_COM1", Form::Quoted, kOwn, nullptr, 0, {}},
    {MacroKeyword::SendToQmib, "SEND_TO_QMIB", Form::NumberQuoted, kOwn, "%s%d", 1, {kAny}},
    {MacroKeyword::End, "END", Form::Nothing, ML_END, nullptr, 0, {}},
    {MacroKeyword::SetThreadPriority, "SETTHREADPRIORITY", Form::Numbers, kOwn, "%s%d", 1, {kAny}},
    // Values outside 1..17 press nothing.
    {MacroKeyword::KeySimulation, "KEY_SIMULATION", Form::Numbers, kOwn, "%s%d", 1, {kAny}},
};
// This catches a keyword added to the enum without a row, or the reverse. It does not check the
// order, which MacroKeywordName also depends on: row i must describe the enum value i.
static_assert(std::size(kKeywords) == static_cast<std::size_t>(MacroKeyword::Count));

// The result is null for the forms that hold quoted text alone, such as MESSAGE; those are read by
// searching for quotes and never come here.
const char* ReadFormOf(const KeywordForm& k)
{
    return k.recorded == kOwn ? k.readForm : kMacroLines[k.recorded].readForm;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The numbers read into the line; false when a required one is missing or
// one is out of its range.
bool TakeNumbers(const KeywordForm& k, const MacroFields& fields, MacroLine& line, const char** why)
{
    // The count is stored before any check, because STARTMEASUREMENT requires no number and the
    // player later chooses between its two meanings by whether five were read.
    line.count = fields.numberCount;
    if (fields.numberCount < k.required) {
        *why = "an argument is missing";
        return false;
    }
    // Stops at the first number out of range. With "SETPOSMARKER 100 4" the 100 lies within
    // 0..65535, but 4 is above the limit of 3 for the second number, so the line is bad. Numbers
    // that were left out are not checked and keep the -1 set by ParseMacroLine.
    for (int i = 0; i < fields.numberCount && i < 6; ++i) {
        const int64_t v = fields.numbers[i];
        if (v < k.range[i].low || v > k.range[i].high) {
            *why = "a value is out of range";
            return false;
        }
        line.number[i] = v;
    }
    return true;
}

// The text must match the form from its first character: the whole line for a form that starts
// with "%s", which takes up the command word, or just the part after the closing quote for a bare
// "%d".
bool ReadNumbers(const KeywordForm& k, const std::string& text, const char* form, MacroLine& line, const char** why)
{
    MacroFields fields;
    ReadMacroFields(text.c_str(), form, fields);
    return TakeNumbers(k, fields, line, why);
}

// The texts between the line's double quotes: the first (and the second,
// for two); false when a quote is missing. `after` is where reading goes on.
bool Quoted(std::string_view line, int texts, std::string* out, std::size_t* after)
{
    // Each search starts behind the quote found last, so blanks or other characters between two
    // texts are passed over. A backslash has no meaning here, unlike in MacroSendText: the next
    // quote ends the text.
    std::size_t at = 0;
    for (int i = 0; i < texts; ++i) {
        const std::size_t open = line.find('"', at);
        if (open == std::string_view::npos)
            return false;
        const std::size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos)
            return false;
        // Two quotes side by side give an empty text, which is accepted. If a later text is
        // missing, the earlier ones have already been written to `out` although the result is
        // false.
        out[i] = std::string(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    *after = at;
    return true;
}

}  // namespace

// The enum value serves directly as the row number. Count, or any value beyond the table, gives
// "?" instead of reading past its end.
const char* MacroKeywordName(MacroKeyword keyword)
{
    const auto i = static_cast<std::size_t>(keyword);
    return i < std::size(kKeywords) ? kKeywords[i].word : "?";
}

// Counter 7 turns "RUN%%" into "RUN07", and 100 turns it into "RUN100". The text grows from three
// digits on, so a caller with a length limit has to check it afterwards.
void ReplaceMacroCounter(std::string& text, int value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", value);
    // Going on at the next character is enough, since the digits just written hold no percent
    // sign. "%%%%" with 7 becomes "07%%" and then "0707"; of an odd "%%%" the last sign stays.
    for (std::size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1))
        text.replace(at, 2, digits);
}

bool MacroSendText(std::string_view line, std::string& text)
{
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos)
        return false;
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        // Looking back one character is valid even at the first position, where that character is
        // the opening quote itself. An empty text therefore closes at once.
        if (line[i] == '"' && line[i - 1] != '\\') {
            text = std::string(line.substr(open + 1, i - open - 1));
            return true;
        }
    }
    return false;
}

// The result starts as Bad, so each early return below only has to give its reason. Status Ok is
// set in one place, at the end, after every argument has been accepted.
MacroParseResult ParseMacroLine(std::string_view text)
{
    MacroParseResult result;
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    // This comes before the length check, so a line of blanks counts as Empty here however long it
    // is.
    if (end == start) {
        result.status = MacroParse::Empty;
        return result;
    }
    if (text.size() > kMacroLineMax) {
        result.why = "the line is too long";
        return result;
    }
    if (end - start > kMacroWordLimit) {
        result.why = "the command word is too long";
        return result;
    }
    MacroLine& line = result.line;
    // The word is stored before the lookup and the arguments, so it is also there when those fail.
    // The player's label scan depends on this to recognise a LABEL line with a bad number.
    line.word.assign(text.substr(start, end - start));
    for (char& c : line.word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const KeywordForm* k = nullptr;
    // The whole word has to match, so SETPOSMARKER and SETPOSMARKER_M cannot be taken for each
    // other whatever their order.
    for (const KeywordForm& candidate : kKeywords)
        if (line.word == candidate.word) {
            k = &candidate;
            break;
        }
    if (!k) {
        result.why = "unknown command";
        return result;
    }
    line.keyword = k->keyword;
    // The -1 stands for every number the line leaves out. "SETSTARTVALUE 500" ends with 500 and
    // -1, and the player reads the -1 as the current trace.
    for (int64_t& n : line.number)
        n = -1;
    // The field reader takes a C string, and a string_view need not end in a null character, hence
    // the copy.
    const std::string whole(text);

    switch (k->form) {
    case Form::Nothing:
        break;
    case Form::Numbers:
        if (!ReadNumbers(*k, whole, ReadFormOf(*k), line, &result.why))
            return result;
        break;
    case Form::Path:
    case Form::PathNumber: {
        MacroFields fields;
        ReadMacroFields(whole.c_str(), ReadFormOf(*k), fields);
        // The command word is the first word read and the path the second, so fewer than two words
        // means there is no path. A path ends at a blank, as the form reads it with "%s".
        if (fields.wordCount < 2) {
            // A path too long for the buffer is not read either.
            result.why = "the path is missing or too long";
            return result;
        }
        line.text = fields.words[1];
        // The number comes from the same read as the path, so a refused trace number makes the
        // line bad although its path was found.
        if (k->form == Form::PathNumber && !TakeNumbers(*k, fields, line, &result.why))
            return result;
        break;
    }
    case Form::QuotedNumber: {
        std::size_t after = 0;
        if (!Quoted(text, 1, &line.text, &after)) {
            result.why = "a double quote is missing";
            return result;
        }
        // Reading goes on behind the closing quote, so digits inside the text are not taken for
        // the argument. For SETCOMMENT "Site 4" 2 the text is Site 4 and the number is 2.
        if (!ReadNumbers(*k, std::string(text.substr(after)), k->readForm, line, &result.why))
            return result;
        break;
    }
    case Form::TwoQuoted: {
        // Both texts are collected here first, so a missing second one leaves the line's text and
        // title empty.
        std::string texts[2];
        std::size_t after = 0;
        if (!Quoted(text, 2, texts, &after)) {
            result.why = "a message needs a text and a title between double quotes";
            return result;
        }
        line.text = texts[0];
        line.title = texts[1];
        break;
    }
    case Form::NumberQuoted:
        // The number stands before the text, so it is read from the start of the line with the
        // command word. The text is then taken exactly as for a line without a number, by falling
        // into the next case.
        if (!ReadNumbers(*k, whole, k->readForm, line, &result.why))
            return result;
        [[fallthrough]];
    case Form::Quoted:
        // This form uses the search that respects backslashes, so a text to be sent can contain
        // quotes: "say \"hi\"" gives say \"hi\" with the backslashes kept.
        if (!MacroSendText(text, line.text)) {
            result.why = "a double quote is missing";
            return result;
        }
        break;
    }
    result.status = MacroParse::Ok;
    return result;
}
