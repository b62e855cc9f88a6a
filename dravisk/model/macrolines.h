// The lines of a macro file: how the recorder writes each one and how the
// player reads it back.
//
// Every line that a recording can hold has one entry in kMacroLines: the
// command as written (mixed case), the player's keyword (upper case), the
// write form, the read-back form (the same fields without widths) and, for
// the setters that the knob drives, the fixed length on disk and which
// earlier line a new one may replace. The setters, the user-interface
// commands that record and the player all use this table, so a line cannot
// be written in one form and read in another.
//
// Fixed-width lines. A knob turn calls its setter once per step. So that a
// run of steps leaves one line in the recording, each such setter writes a
// line of fixed width and replaces the line it wrote last instead of
// appending another one: the new line is as long as the old one, so it is
// found by seeking its length back from the end of the file and overwritten
// in place. A line is the command's own when all fields of the read-back
// form were read, the word is the command's name and, where the entry says
// so, the last field (the trace, or the marker) is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace os {
class MacroStream;
}

enum MacroLineId : uint8_t {
    // Plain lines of the data-model setters.
    ML_LOAD,
    ML_SET_CURRENT_TRACE,
    ML_SET_USER_MODE,
    ML_SET_LENGTH_UNIT,
    ML_SET_GRID,
    ML_SET_AB_READOUT,
    ML_SET_ANALYSIS_MODE,
    ML_SET_DISPLAY_MODE,
    ML_SET_TRACE_COLOR,
    ML_SET_DOTTED_LINES,
    ML_SET_AUTO_OFFSET,
    ML_SET_EVENT_BAR,
    ML_SET_ACTIVE_MARKER,
    ML_SET_MEASUREMENT_MODE,
    ML_SET_AUTO_MEASUREMENT,
    ML_SET_OPTIMIZATION,
    ML_SET_MEASUREMENT_STATE,
    ML_START_MEASUREMENT,
    ML_WAIT_FOR_STOP_MEASUREMENT,
    // Fixed-width lines of the setters that the knob drives.
    ML_SET_START_VALUE,
    ML_SET_STOP_VALUE,
    ML_SET_PULSE_WIDTH,
    ML_SET_WAVELENGTH,
    ML_SET_AVERAGING_TIME,
    ML_SET_XSCALE_MODE,
    ML_SET_ZOOMING,
    ML_SET_ZOOM_A,
    ML_SET_ZOOM_B,
    ML_SET_ZOOM_C,
    ML_SET_SPLICE_MARKER,
    ML_SET_REFLEX_MARKER,
    ML_SET_POS_MARKER,
    // Lines of the user-interface commands.
    ML_START_SCAN,
    ML_STOP_SCAN,
    ML_PRINT_CURRENT,
    ML_PRINT_ALL,
    ML_SAVE,
    ML_SAVE_AS,
    ML_SET_REFL_EVENT_THRESHOLD,
    ML_SET_NON_REFL_EVENT_THRESHOLD,
    ML_END,  // closes a recording: no line end
    ML_COUNT,
};

inline constexpr int kNoPassOver = -1;

struct MacroLineForm {
    const char* name;         // command word as written, "%s" of writeFormat
    const char* keyword;      // the player's command word
    const char* writeFormat;  // "%s", then "%<width>d" / "%ld" / "%u" / "%s" fields; '\n' (END: none)
    const char* readForm;     // the same fields without widths
    int diskLength;           // fixed-width lines: bytes on disk, CR LF included; 0 for a plain line
    bool compareKey;          // the last field must be the same as well
    // Lines of command passOver (for the same key, or for another one) may
    // stand after the line to replace, at most maxPassOver of them: a run of
    // start/stop turns, or of steps of several markers, then still leaves
    // one line per command and key.
    int passOver;
    bool passOverSameKey;
    int maxPassOver;
};

extern const MacroLineForm kMacroLines[ML_COUNT];

// The recorded line whose keyword is `keyword` (upper case), or null.
const MacroLineForm* FindMacroLine(std::string_view keyword);

// A value of a line: a number, or a text for a "%s" field after the command word.
struct MacroArg {
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    MacroArg(Integer n) : number(static_cast<int64_t>(n))
    {
    }
    MacroArg(const char* t) : text(t ? t : "") {}
    int64_t number = 0;
    const char* text = nullptr;
};

// Formats the line of form with its values (the fields of writeFormat after
// the command word, in order); false when the values do not match the
// fields or the line does not fit.
bool FormatMacroLine(const MacroLineForm& form, std::span<const MacroArg> values, char* out, std::size_t size);
inline bool FormatMacroLine(const MacroLineForm& form, std::initializer_list<MacroArg> values, char* out,
                            std::size_t size)
{
    return FormatMacroLine(form, std::span<const MacroArg>(values.begin(), values.size()), out, size);
}

// The longest word a line's "%s" field takes; a longer one is not read.
inline constexpr std::size_t kMacroWordMax = 99;

// What a line held for a read form's fields, in order by kind.
struct MacroFields {
    static constexpr int kMaxWords = 3;
    static constexpr int kMaxNumbers = 8;
    std::string words[kMaxWords];
    int wordCount = 0;
    int64_t numbers[kMaxNumbers] = {};
    int numberCount = 0;
};

// Reads a line with a read form as sscanf would ("%s" a word, "%d", "%ld"
// and "%u" a number, a blank any white space, none included) and returns
// the number of fields read. A number must fit 32 bits ("%u": 0..2^32-1,
// the others signed); one that does not, or a word longer than
// kMacroWordMax, is not read, and reading stops there.
int ReadMacroFields(const char* line, const char* readForm, MacroFields& out);

// The number of fields of a form ("%" conversions).
int MacroFieldCount(const char* form);

// Appends the line to a recording, or, for a fixed-width line, replaces the
// command's last line (see the form's pass-over rule) and then flushes and
// leaves the stream at its end. Stream errors are ignored: recording never
// fails a setter.
void RecordMacroLine(os::MacroStream& file, MacroLineId id, std::initializer_list<MacroArg> values);
