/*
 * Writes macro commands as lines of fixed width, so that repeating a command can replace its
 * earlier line in the file instead of adding another. The table gives each command its write and
 * read formats, its length on disk and the lines that may stand after it. Write formats the line,
 * looks for an earlier one of the same command near the end of the file and overwrites it there,
 * or else leaves the line to WriteFixedMacroLine with SameFixedMacroLine as the test.
 */
#include "dravisk/model/fixedmacroline.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/os/macro_stream.h"

// The lengths are those of the lines as written with every value inside its
// width; a wider value makes a longer line, which then is simply appended.
const FixedMacroLineForm kFixedMacroLines[FML_COUNT] = {
    {"SetStartValue", "%s %10ld %2d\n", "%s %ld %d\n", 29, true, FML_STOP_VALUE, true, 1},
    {"SetStopValue", "%s %10ld %2d\n", "%s %ld %d\n", 28, true, FML_START_VALUE, true, 1},
    {"SetPulseWidth", "%s %5d %2d\n", "%s %d %d\n", 24, false, kNoPassOver, false, 0},
    {"SetWavelength", "%s %4d %2d\n", "%s %d %d\n", 23, false, kNoPassOver, false, 0},
    {"SetAveragingTime", "%s %5d\n", "%s %d\n", 24, false, kNoPassOver, false, 0},
    {"SetxScaleMode", "%s %4d\n", "%s %d\n", 20, false, kNoPassOver, false, 0},
    {"SetZooming", "%s %10ld %5d %5d %5d\n", "%s %ld %d %d %d\n", 41, false, kNoPassOver, false, 0},
    {"SetZoomA", "%s %10ld %5d %3d %3d %2d\n", "%s %ld %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    {"SetZoomB", "%s %10ld %5d %3d %3d %2d\n", "%s %ld %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    {"SetZoomC", "%s %10ld %5d %3d %3d %2d\n", "%s %ld %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    {"SetSpliceMarker", "%s %5d %5d %5d %5d %2d\n", "%s %d %d %d %d %d\n", 44, false, kNoPassOver, false, 0},
    {"SetReflexMarker", "%s %5d %5d %5d %2d\n", "%s %d %d %d %d\n", 38, false, kNoPassOver, false, 0},
    // Steps of the three markers interleave: look past up to two lines of
    // the other markers.
    {"SetPosMarker", "%s %6d %2d\n", "%s %d %d\n", 24, true, FML_POS_MARKER, false, 2},
};

// Walks the write format, putting the command name for %s and the next value for %d. Too few or
// too many values fail, so a finished line has exactly the fields of its form. On failure out is
// left without its NUL and must not be used.
bool FormatFixedMacroLine(const FixedMacroLineForm& form, std::initializer_list<int64_t> values, char* out,
                          std::size_t size)
{
    const int64_t* value = values.begin();
    std::size_t used = 0;
    auto put = [&](const char* text, std::size_t n) {
        // Refusing at equality keeps one byte free for the NUL written at the end.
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
        // For "%10ld" this gives 10; the l is skipped because each value is printed as long long.
        // The value 42 becomes eight blanks and 42, and a value wider than its field is written in
        // full.
        while (std::isdigit(static_cast<unsigned char>(*f)))
            width = width * 10 + (*f++ - '0');
        while (*f == 'l')
            ++f;
        char field[40];
        int n;
        if (*f == 's') {
            n = std::snprintf(field, sizeof field, "%*s", width, form.name);
        } else if (*f == 'd') {
            if (value == values.end())
                return false;
            n = std::snprintf(field, sizeof field, "%*lld", width, static_cast<long long>(*value++));
        } else {
            return false;
        }
        ++f;
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof field || !put(field, static_cast<std::size_t>(n)))
            return false;
    }
    if (value != values.end())
        return false;
    out[used] = '\0';
    return true;
}

// Reads in the manner of sscanf: white space in the format matches any run of it, even none, and
// the result is the number of fields read before the first mismatch. Fields read up to then stay
// in word and values.
int ReadFixedMacroLine(const char* line, const char* readForm, std::string& word, int64_t* values, int maxValues)
{
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const char* s = line;
    int fields = 0;
    int numbers = 0;
    word.clear();
    for (const char* f = readForm; *f;) {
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
            if (s == start || s - start > 63)
                return fields;
            word.assign(start, s);
        } else if (conversion == 'd') {
            bool negative = false;
            if (*s == '+' || *s == '-')
                negative = *s++ == '-';
            if (!std::isdigit(static_cast<unsigned char>(*s)) || numbers >= maxValues)
                return fields;
            int64_t v = 0;
            while (std::isdigit(static_cast<unsigned char>(*s))) {
                // Up to this bound v * 10 + 9 still fits into 64 bits, so the next step cannot
                // overflow.
                if (v > (INT64_MAX - 9) / 10)
                    return fields;  // no line of ours holds such a number
                v = v * 10 + (*s++ - '0');
            }
            values[numbers++] = negative ? -v : v;
        } else {
            return fields;
        }
        ++fields;
    }
    return fields;
}

namespace {

int FieldCount(const char* form)
{
    int n = 0;
    for (const char* f = form; *f; ++f)
        n += *f == '%';
    return n;
}

// The line is a whole line of diskLength bytes holding form's command with
// all its fields; *last gets its last number.
bool IsCommandLine(const char* line, const FixedMacroLineForm& form, int64_t diskLength, int64_t* last)
{
    // A missing newline means that only part of a line was read. The length must agree as well,
    // because a line is replaced in place and a different length would damage what follows or
    // leave a remainder.
    const std::size_t n = std::strlen(line);
    if (n == 0 || line[n - 1] != '\n' || os::MacroStream::DiskLength(line) != diskLength)
        return false;
    std::string word;
    int64_t values[8];
    // The command word counts as a field too. SetPosMarker has three fields and thus two numbers,
    // so its last number is values[1].
    const int fields = FieldCount(form.readForm);
    if (ReadFixedMacroLine(line, form.readForm, word, values, 8) != fields || word != form.name)
        return false;
    *last = fields > 1 ? values[fields - 2] : 0;
    return true;
}

// The line that starts `back` bytes before the end of the file, read as a
// line of at most `length` bytes.
std::optional<std::string> LineAt(MacroFile file, int64_t back, int64_t length)
{
    if (!file->SeekFromEnd(back))
        return std::nullopt;
    return file->ReadLine(static_cast<std::size_t>(length));
}

}  // namespace

bool SameFixedMacroLine(const char* previousLine, const void* match)
{
    const auto* m = static_cast<const FixedMacroLineMatch*>(match);
    int64_t last = 0;
    if (!IsCommandLine(previousLine, *m->form, m->diskLength, &last))
        return false;
    // Commands that compare the key match only if the last number agrees too, so a line for
    // another marker or trace is not replaced.
    return !m->form->compareKey || last == m->key;
}

void CFixedMacroLine::Write(FixedMacroLineId id, std::initializer_list<int64_t> values) const
{
    // The last value becomes the key below, so an empty list has to be refused first.
    if (id >= FML_COUNT || values.size() == 0)
        return;
    MacroFile file = GetMacroFilePtr();
    if (!file)
        return;
    const FixedMacroLineForm& form = kFixedMacroLines[id];
    char line[128];
    if (!FormatFixedMacroLine(form, values, line, sizeof line))
        return;
    const int64_t length = os::MacroStream::DiskLength(line);
    const FixedMacroLineMatch own{&form, *(values.end() - 1), length};

    if (form.passOver != kNoPassOver) {
        // Here back is the number of bytes taken up by the lines after our own, so our line would
        // start back + length bytes before the end of the file.
        auto ownAt = [&](int64_t back) {
            auto previous = LineAt(file, back + length, length);
            return previous && SameFixedMacroLine(previous->c_str(), &own);
        };
        if (!ownAt(0)) {
            // Walk back over the lines that may stand after our own.
            const FixedMacroLineForm& over = kFixedMacroLines[form.passOver];
            int64_t back = 0;
            // For SetStartValue (29 bytes) a last line SetStopValue (28 bytes) with the same key
            // is passed over: back becomes 28 and our line is looked for 57 bytes before the end.
            // SetPosMarker passes over up to two lines with other keys, 24 bytes each. The first
            // line that does not fit ends the search.
            for (int k = 0; k < form.maxPassOver; ++k) {
                auto between = LineAt(file, back + over.diskLength, over.diskLength);
                int64_t key = 0;
                if (!between || !IsCommandLine(between->c_str(), over, over.diskLength, &key) ||
                    (key == own.key) != form.passOverSameKey)
                    break;
                back += over.diskLength;
                if (ownAt(back)) {
                    // The line found has the same length on disk as the new one, so the lines
                    // after it stay intact.
                    if (file->SeekFromEnd(back + length))
                        file->Write(line);
                    file->Flush();
                    // The position is left behind the rewritten line, so it must go back to the
                    // end before anything else is written.
                    file->SeekToEnd();
                    return;
                }
            }
        }
    }
    WriteFixedMacroLine(line, SameFixedMacroLine, &own);
    file->Flush();
    file->SeekToEnd();
}
