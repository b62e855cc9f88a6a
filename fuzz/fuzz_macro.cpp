// Fuzz target of the macro file's lines as the player reads them.
//
// The input is a macro file; each of its lines (CR LF read as a line end,
// lines longer than the player's buffer left out, as the player refuses
// them) is given to the parser in a buffer of exactly its size, so that a
// read past its end is a sanitizer's finding. What must hold:
// - every line is a command, an empty line or a bad line with its reason
//   (the player then ends with error 110);
// - a command's word is its keyword, in any case of the letters;
// - its numbers are what the player may hand to the data model: labels
//   0..9, traces below 4, the ranges the setters take;
// - a path is one word that fits the player's buffer, a quoted text lies
//   inside the line, and a recorded command written back in its recorded
//   form reads back the same;
// - every path the player would save to, load from or name a trace with
//   lies in the traces folder or on the floppy, here and on this system.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravisk/model/macrolines.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/paths.h"
#include "talvern/shell/macro/macroparser.h"
#include "talvern/shell/macro/macropaths.h"

using fuzz::Finding;

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the player hands on: argument `index` of `keyword` lies in low..high
// when it was given.
struct Bound {
    MacroKeyword keyword;
    int index;
    int64_t low, high;
};
const Bound kBounds[] = {
    {MacroKeyword::Label, 0, 0, 9},
    {MacroKeyword::Goto, 0, 0, 9},
    {MacroKeyword::If2PtLossGoto, 1, 0, 9},
    {MacroKeyword::If2PtAttGoto, 1, 0, 9},
    {MacroKeyword::IfLsaAttGoto, 1, 0, 9},
    {MacroKeyword::SetCurrentTrace, 0, 0, 3},
    {MacroKeyword::SetStartValue, 1, INT32_MIN, 3},
    {MacroKeyword::SetStopValue, 0, 0, UINT32_MAX},
    {MacroKeyword::SetStopValue, 1, INT32_MIN, 3},
    {MacroKeyword::SetPulseWidth, 1, INT32_MIN, 3},
    {MacroKeyword::SetWavelength, 1, INT32_MIN, 3},
    {MacroKeyword::SetAveragingTime, 0, 0, UINT16_MAX},
    {MacroKeyword::SetPosMarker, 0, 0, UINT16_MAX},
    {MacroKeyword::SetPosMarker, 1, 0, 3},
    {MacroKeyword::SetPosMarkerM, 1, 0, 3},
    {MacroKeyword::SetSpliceMarker, 3, 0, UINT16_MAX},
    {MacroKeyword::SetSpliceMarker, 4, INT32_MIN, 3},
    {MacroKeyword::SetReflexMarker, 2, 0, UINT16_MAX},
    {MacroKeyword::SetReflexMarker, 3, INT32_MIN, 3},
    {MacroKeyword::SetNonReflEventThreshold, 1, INT32_MIN, 3},
    {MacroKeyword::SetReflEventThreshold, 1, INT32_MIN, 3},
    {MacroKeyword::SetEndOfFiberThreshold, 1, INT32_MIN, 3},
    {MacroKeyword::SetDefaultFilename, 0, INT32_MIN, 3},
    {MacroKeyword::SetZoomA, 4, INT32_MIN, 3},
    {MacroKeyword::SetZoomB, 4, INT32_MIN, 3},
    {MacroKeyword::SetZoomC, 4, INT32_MIN, 3},
    {MacroKeyword::SetXScaleMode, 0, 1, 6},
    {MacroKeyword::SetActiveMarker, 0, -1, 4},
    {MacroKeyword::SetLengthUnit, 0, 0, 2},
    {MacroKeyword::SetAutoMeasurement, 0, 1, 2},
    {MacroKeyword::SetAutoMeasurement, 1, INT32_MIN, 3},
    {MacroKeyword::SetMeasurementState, 0, 1, 16},
    {MacroKeyword::SetMeasurementState, 1, INT32_MIN, 3},
    {MacroKeyword::SetMeasurementMode, 0, 0, 288},
    {MacroKeyword::SetMeasurementMode, 1, INT32_MIN, 3},
    {MacroKeyword::SetOptimization, 0, 1, 5},
    {MacroKeyword::SetOptimization, 1, INT32_MIN, 3},
    {MacroKeyword::SetABReadOut, 0, 1, 4},
    {MacroKeyword::SetAnalysisMode, 0, 0, 2},
    {MacroKeyword::SetTraceColor, 1, INT32_MIN, 3},
    {MacroKeyword::SetDottedLines, 1, INT32_MIN, 3},
    {MacroKeyword::SetComment, 0, 0, 4},
    {MacroKeyword::SetCommentLabel, 0, 0, 4},
    {MacroKeyword::SetMacroDelay, 0, 0, INT32_MAX},
    {MacroKeyword::Sleep, 0, 0, INT32_MAX / 1000},
};

// The keywords whose text is a path.
bool HasPath(MacroKeyword k)
{
    return k == MacroKeyword::Load || k == MacroKeyword::SaveAs || k == MacroKeyword::SetDefaultFilename;
}

bool Same(const MacroParseResult& a, const MacroParseResult& b)
{
    if (a.status != b.status)
        return false;
    if (a.status != MacroParse::Ok)
        return true;
    return a.line.keyword == b.line.keyword && a.line.count == b.line.count &&
           std::memcmp(a.line.number, b.line.number, sizeof a.line.number) == 0 && a.line.text == b.line.text &&
           a.line.title == b.line.title;
}

// The line with its command word in lower case.
std::string LowerWord(std::string_view line)
{
    std::string out(line);
    std::size_t i = 0;
    while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i])))
        ++i;
    for (; i < out.size() && !std::isspace(static_cast<unsigned char>(out[i])); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// The path on this system lies in one of the two folders the player may use.
bool InsideItsFolders(const std::string& instrumentPath)
{
    const auto local = os::MapPath(instrumentPath);
    if (!local)
        return true;  // a path that cannot be mapped is refused when it is opened
    const std::string normal = std::filesystem::path(*local).lexically_normal().string();
    const std::string root = os::RootFolder();
    for (const char* folder : {"/C/QM6203/TRACES/", "/A/"}) {
        const std::string prefix = root + folder;
        if (normal.compare(0, prefix.size(), prefix) == 0 && normal.size() > prefix.size())
            return true;
    }
    return false;
}

// A path the player saves to or loads from; a default file name's folder
// and name are kept apart and need not fit the buffer together.
void CheckTracePath(const std::optional<std::string>& path, const std::string& line, bool buffer = true)
{
    if (!path)
        return;
    const bool traces = path->rfind("C:\\QM6203\\TRACES\\", 0) == 0;
    const bool floppy = path->rfind("A:\\", 0) == 0;
    if (!traces && !floppy)
        Finding("a macro path leaves the traces folder and the floppy: " + *path + " from " + line);
    if (buffer && path->size() > kMacroWordLimit)
        Finding("a macro path does not fit the player's buffer: " + *path);
    if (os::CanonicalInstrumentPath(*path) != *path)
        Finding("a macro path is not in its canonical form: " + *path);
    if (!InsideItsFolders(*path))
        Finding("a macro path maps outside its folders: " + *path + " from " + line);
}

void CheckPaths(const MacroLine& m, const std::string& line)
{
    for (storage_devices device : {STORAGE_FLOPPY, STORAGE_HARDDISK}) {
        switch (m.keyword) {
        case MacroKeyword::Load:
            CheckTracePath(MacroLoadPath(m.text, device), line);
            break;
        case MacroKeyword::SaveAs:
            for (int counter : {0, 7, 99, 123})
                CheckTracePath(MacroSaveAsPath(m.text, device, counter), line);
            break;
        case MacroKeyword::SetDefaultFilename: {
            const auto name = MacroDefaultFilename(m.text, device);
            if (!name)
                break;
            if (!os::IsPlainName(name->name))
                Finding("a default file name is no plain name: " + name->name);
            const storage_devices on = name->device.value_or(device);
            std::string place = on == STORAGE_FLOPPY ? "A:\\" : "C:\\QM6203\\TRACES\\";
            if (name->folder && !name->folder->empty()) {
                if (os::CanonicalInstrumentPath("X:\\" + *name->folder) != "X:\\" + *name->folder)
                    Finding("a default file name's folder is not plain: " + *name->folder);
                place += *name->folder + "\\";
            }
            CheckTracePath(os::CanonicalInstrumentPath(place + name->name), line, false);
            break;
        }
        default:
            return;
        }
    }
}

// A recorded command written in its recorded form reads back the same.
void CheckRecordedForm(const MacroParseResult& parsed, const std::string& line)
{
    const MacroLine& m = parsed.line;
    const MacroLineForm* form = FindMacroLine(m.word);
    if (!form)
        return;
    const int fields = MacroFieldCount(form->writeFormat) - 1;
    std::vector<MacroArg> values;
    if (m.keyword == MacroKeyword::Load || m.keyword == MacroKeyword::SaveAs) {
        values.emplace_back(m.text.c_str());
    } else {
        // Lines the player takes without their values (SETUSERMODE) have none to write.
        if (m.count == 0 && fields > 0 && m.keyword != MacroKeyword::StartMeasurement)
            return;
        for (int i = 0; i < fields; ++i)
            values.emplace_back(m.number[i]);
    }
    if (static_cast<int>(values.size()) != fields)
        return;
    char written[256];
    if (!FormatMacroLine(*form, std::span<const MacroArg>(values.data(), values.size()), written, sizeof written))
        Finding("a command the player took cannot be written in its recorded form: " + line);
    std::string text(written);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.size() > kMacroLineMax)
        return;  // wider than any recording writes it
    const MacroParseResult again = ParseMacroLine(text);
    if (again.status != MacroParse::Ok || again.line.keyword != m.keyword ||
        std::memcmp(again.line.number, m.number, sizeof m.number) != 0 || again.line.text != m.text)
        Finding("a command read back from its recorded form differs: " + line + " -> " + text);
}

void CheckCommand(const MacroParseResult& parsed, std::string_view view)
{
    const MacroLine& m = parsed.line;
    const std::string line(view);
    std::size_t at = 0;
    while (at < view.size() && std::isspace(static_cast<unsigned char>(view[at])))
        ++at;
    std::size_t end = at;
    while (end < view.size() && !std::isspace(static_cast<unsigned char>(view[end])))
        ++end;
    if (m.word != Upper(line.substr(at, end - at)) || m.word != MacroKeywordName(m.keyword))
        Finding("a command's word is not its keyword: " + line);
    if (!Same(parsed, ParseMacroLine(LowerWord(view))))
        Finding("a command word in lower case reads otherwise: " + line);
    for (const Bound& b : kBounds) {
        if (b.keyword != m.keyword || b.index >= m.count)
            continue;
        if (m.number[b.index] < b.low || m.number[b.index] > b.high)
            Finding("a command's argument is out of its range: " + line);
    }
    if (HasPath(m.keyword)) {
        if (m.text.empty() || m.text.size() > kMacroWordLimit ||
            std::any_of(m.text.begin(), m.text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
            Finding("a macro path is not one word of the buffer: " + line);
    }
    if (line.find(m.text) == std::string::npos || line.find(m.title) == std::string::npos)
        Finding("a macro text is not a part of its line: " + line);
    CheckPaths(m, line);
    CheckRecordedForm(parsed, line);
}

void CheckLine(std::string_view view)
{
    const MacroParseResult parsed = ParseMacroLine(view);
    switch (parsed.status) {
    case MacroParse::Empty:
        for (char c : view)
            if (!std::isspace(static_cast<unsigned char>(c)))
                Finding("a line with a command word was taken as empty: " + std::string(view));
        break;
    case MacroParse::Bad:
        if (!parsed.why || !*parsed.why)
            Finding("a bad line without a reason: " + std::string(view));
        break;
    case MacroParse::Ok:
        CheckCommand(parsed, view);
        break;
    }
    std::string sent;
    if (MacroSendText(view, sent) && view.find(sent) == std::string_view::npos)
        Finding("a text to send is not a part of its line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? file.size() : end + 1;
        if (end == std::string_view::npos)
            end = file.size();
        std::size_t length = end - start;
        if (end < file.size() && length > 0 && file[end - 1] == '\r')
            --length;
        if (length <= kMacroLineMax) {
            // A buffer of exactly the line: a read past it is a finding.
            const auto copy = std::make_unique<char[]>(length == 0 ? 1 : length);
            std::memcpy(copy.get(), file.data() + start, length);
            CheckLine(std::string_view(copy.get(), length));
        }
        start = next;
    }
    return 0;
}
