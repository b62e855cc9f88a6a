// The macro player's reading of one line: the command word and the
// arguments of its keyword.
//
// The command word is the line's first blank-separated token, upper-cased,
// so command words are case-insensitive. Each keyword has one form: numbers
// (read as sscanf reads them, from the whole line, whose first field is the
// command word again), a path, or texts between double quotes. The forms of
// the keywords that a recording holds are those of the recorded lines
// (macrolines.h). A line that lacks an argument its form needs, holds a
// value outside the stated range, an unknown command word, a word or path
// longer than the player's buffer, or a text without its closing quote is a
// bad line: the macro ends with error 110.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class MacroKeyword : uint8_t {
    SetStartValue,
    SetStopValue,
    SetPulseWidth,
    SetWavelength,
    SetAveragingTime,
    StartMeasurement,
    SetPosMarker,
    SetPosMarkerM,
    SetMarkerAB,
    Warn2PtLoss,
    Warn2PtAtt,
    WarnLsaAtt,
    If2PtLossGoto,
    If2PtAttGoto,
    IfLsaAttGoto,
    WaitForStopMeasurement,
    SetSpliceMarker,
    SetReflexMarker,
    StopMeasurement,
    Load,
    SetMacroDelay,
    SetCurrentTrace,
    SetNonReflEventThreshold,
    SetReflEventThreshold,
    SetEndOfFiberThreshold,
    LockTable,
    SetDefaultFilename,
    Save,
    SaveAs,
    SetZooming,
    SetZoomA,
    SetZoomB,
    SetZoomC,
    SetXScaleMode,
    SetAuxiliaryWindows,
    SetEventBar,
    SetAutoOffset,
    SetActiveMarker,
    SetGrid,
    SetLengthUnit,
    SetUserMode,
    SetAutoMeasurement,
    SetMeasurementState,
    SetMeasurementMode,
    SetOptimization,
    SetABReadOut,
    SetAnalysisMode,
    SetDisplayMode,
    SetTraceColor,
    SetDottedLines,
    SetComment,
    SetCommentLabel,
    Message,
    StartScan,
    StopScan,
    Sleep,
    PrintCurrent,
    PrintAll,
    TraceOn,
    TraceOff,
    HaltMacro,
    LoopStart,
    LoopEndCount,
    Label,
    Goto,
    Rem,
    SendToCom1,
    SendToQmib,
    End,
    SetThreadPriority,
    KeySimulation,
    Count,
};

// The player's line buffer: longer lines are bad lines.
inline constexpr std::size_t kMacroLineMax = 126;
// The command-word buffer, which also takes the paths.
inline constexpr std::size_t kMacroWordLimit = 99;
// Label numbers 0..9.
inline constexpr int kMacroLabels = 10;

struct MacroLine {
    MacroKeyword keyword = MacroKeyword::Rem;
    std::string word;        // the command word, upper case
    int count = 0;           // numbers read
    int64_t number[6] = {};  // the numbers, in order; one left out is -1 (an optional trace: the current one)
    std::string text;        // the path, or the (first) quoted text
    std::string title;       // MESSAGE's second text
};

enum class MacroParse : uint8_t {
    Ok,
    Empty,  // no first token: skipped
    Bad,    // ends the macro with error 110
};

struct MacroParseResult {
    MacroParse status = MacroParse::Bad;
    MacroLine line;
    const char* why = "";  // for a bad line: what was wrong
};

// Reads one line (without its line end).
MacroParseResult ParseMacroLine(std::string_view text);

// The keyword's command word ("SETSTARTVALUE").
const char* MacroKeywordName(MacroKeyword keyword);

// The text of a SEND_TO_COM1 or SEND_TO_QMIB line: what follows the first
// double quote, up to the next one without a backslash before it (such a
// backslash stays in the text, and so does the quote after it). False
// without an opening or a closing quote.
bool MacroSendText(std::string_view line, std::string& text);

// Replaces every "%%" of a text by a number in (at least) two digits: the
// loop counter of SAVEAS paths and SETCOMMENT texts.
void ReplaceMacroCounter(std::string& text, int value);
