// Fixed-width macro lines of the setters that the knob drives.
//
// A knob turn calls its setter once per step. So that a run of steps leaves
// one line in the recording, each such setter writes a line of fixed width
// and replaces the line it wrote last instead of appending another one: the
// new line is as long as the old one, so it is found by seeking its length
// back from the end of the file and overwritten in place.
//
// Every such command has one entry in kFixedMacroLines: how it is written,
// how it is read back, its length on disk (CR LF included) and which earlier
// line it may replace. A line is the command's own when all fields of the
// read-back form were read, the word is the command's name and, where the
// entry says so, the last field (the trace, or the marker) is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "dravisk/model/dataobject.h"

enum FixedMacroLineId : uint8_t {
    FML_START_VALUE,
    FML_STOP_VALUE,
    FML_PULSE_WIDTH,
    FML_WAVELENGTH,
    FML_AVERAGING_TIME,
    FML_XSCALE_MODE,
    FML_ZOOMING,
    FML_ZOOM_A,
    FML_ZOOM_B,
    FML_ZOOM_C,
    FML_SPLICE_MARKER,
    FML_REFLEX_MARKER,
    FML_POS_MARKER,
    FML_COUNT,
};

inline constexpr int kNoPassOver = -1;

struct FixedMacroLineForm {
    const char* name;         // command word, "%s" of writeFormat
    const char* writeFormat;  // "%s", then "%<width>d" / "%<width>ld" fields; ends in '\n'
    const char* readForm;     // the same fields without widths
    int diskLength;           // bytes on disk, CR LF included, while every value fits its width
    bool compareKey;          // the last field must be the same as well
    // Lines of command passOver (for the same key, or for another one) may
    // stand after the line to replace, at most maxPassOver of them: a run of
    // start/stop turns, or of steps of several markers, then still leaves
    // one line per command and key.
    int passOver;
    bool passOverSameKey;
    int maxPassOver;
};

extern const FixedMacroLineForm kFixedMacroLines[FML_COUNT];

// Formats the line of form with its values (the numbers of writeFormat in
// order); false when the count of values is wrong or the line does not fit.
bool FormatFixedMacroLine(const FixedMacroLineForm& form, std::initializer_list<int64_t> values, char* out,
                          std::size_t size);

// Reads a line with a read-back form as sscanf would ("%s" a word, "%d" and
// "%ld" a number, blanks any white space) and returns the number of fields
// read; the word goes to word (at most 63 characters), the numbers to values.
int ReadFixedMacroLine(const char* line, const char* readForm, std::string& word, int64_t* values,
                       int maxValues);

// The match of CDataObject::WriteFixedMacroLine for a form: the previous line
// is a whole line of diskLength bytes and holds the form's command (with the
// same last field where the form compares it).
struct FixedMacroLineMatch {
    const FixedMacroLineForm* form;
    int64_t key;         // the last value of the new line
    int64_t diskLength;  // of the new line
};
bool SameFixedMacroLine(const char* previousLine, const void* match);

// Writes the fixed-width lines of the setters, after they released their
// mutex, while the user interface records (a data object for this only).
class CFixedMacroLine : public CDataObject {
public:
    CFixedMacroLine() : CDataObject(0) {}

    // Replaces the command's last line (see the form's pass-over rule) or
    // appends; flushes and leaves the stream at its end.
    void Write(FixedMacroLineId id, std::initializer_list<int64_t> values) const;
};
