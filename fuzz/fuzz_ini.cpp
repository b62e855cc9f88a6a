// Fuzz target of the INI files every settings class reads and writes.
//
// The input is an INI file. The first two section and four key names it
// spells (and one of neither) are looked up in every pairing, and the value
// of its last entry line, as it stands after the '=', is written under one
// of them. A run looks every pair up some ten times: a few names of each kind
// reach what more would, and keep a run short.
// What must hold:
// - a lookup gives the default or a value of the file (one line of it),
//   the same cut to any size, and its number as the 32-bit reading gives it;
// - a write either fails (for a name or value a file cannot hold) and
//   leaves the file as it was, or reads back as written and changes no
//   other key's value; a deleted key reads its default, a cleared section
//   empties that section alone.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/os/ini.h"

using fuzz::Finding;

namespace {

constexpr const char* kFile = "FUZZ.INI";
constexpr std::size_t kMaxSections = 2;
constexpr std::size_t kMaxKeys = 4;

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void AddName(std::vector<std::string>& names, std::string name, std::size_t limit)
{
    if (names.size() >= limit)
        return;
    for (const auto& n : names)
        if (Lower(n) == Lower(name))
            return;
    names.push_back(std::move(name));
}

struct Names {
    std::vector<std::string> sections;
    std::vector<std::string> keys;
    std::string lastValue;  // after the '=' of the last entry line
    bool haveValue = false;
};

Names NamesOf(std::string_view file)
{
    Names n;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        if (end == std::string_view::npos)
            end = file.size();
        std::string_view line = file.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t lead = 0;
        while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t'))
            ++lead;
        line.remove_prefix(lead);
        if (!line.empty() && line[0] == '[') {
            if (const auto close = line.find(']'); close != std::string_view::npos)
                AddName(n.sections, std::string(line.substr(1, close - 1)), kMaxSections);
        } else if (!line.empty() && line[0] != ';') {
            if (const auto eq = line.find('='); eq != std::string_view::npos) {
                AddName(n.keys, std::string(line.substr(0, eq)), kMaxKeys);
                n.lastValue = std::string(line.substr(eq + 1));
                n.haveValue = true;
            }
        }
        start = end + 1;
    }
    n.sections.push_back("Fuzz Section");
    n.keys.push_back("Fuzz Key");
    return n;
}

// A key's value, or nullopt when it reads as its default: a line break,
// which no value holds. A value reads the same under another default.
std::optional<std::string> Read(const std::string& section, const std::string& key)
{
    std::string value = os::ini::GetString(kFile, section, key, "\n");
    if (value == "\n")
        return std::nullopt;
    if (os::ini::GetString(kFile, section, key, "b") != value)
        Finding("a key reads as neither its value nor its default: [" + section + "] " + key);
    return value;
}

using Reads = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

Reads ReadAll(const Names& n)
{
    Reads r;
    for (const auto& s : n.sections)
        for (const auto& k : n.keys)
            r[{s, k}] = Read(s, k);
    return r;
}

bool SameName(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

void CheckReads(const Reads& reads, std::string_view file)
{
    for (const auto& [at, read] : reads) {
        const auto& [section, key] = at;
        const std::string value = read.value_or("d");
        if (read && (value.find('\n') != std::string::npos || file.find(value) == std::string_view::npos))
            Finding("a value read is not one of the file's: [" + section + "] " + key);
        const std::string cut = os::ini::GetString(kFile, section, key, "d", 5);
        if (cut != value.substr(0, 4))
            Finding("a value cut to a size is not the value's start: [" + section + "] " + key);
        char out[8];
        std::memset(out, 0x55, sizeof out);
        const std::size_t copied = os::ini::GetString(kFile, section, key, "d", out, sizeof out);
        if (copied > sizeof out - 1 || out[copied] != '\0' || std::memcmp(out, value.data(), copied) != 0)
            Finding("a value copied out is not the value's start: [" + section + "] " + key);
        const auto number = os::ini::GetNumber(kFile, section, key);
        const int32_t word = os::ini::GetInt(kFile, section, key, -12345);
        if (!read && (number || word != -12345))
            Finding("a missing key reads as a number: [" + section + "] " + key);
        if (number && *number >= INT32_MIN && *number <= INT32_MAX && word != *number)
            Finding("a key's number reads as another 32-bit number: [" + section + "] " + key);
    }
}

bool Storable(const std::string& section, const std::string& key, const std::string& value)
{
    return !section.empty() && section.find_first_of("]\r\n") == std::string::npos && !key.empty() &&
           key[0] != ' ' && key[0] != '\t' && key[0] != '[' && key[0] != ';' &&
           key.find_first_of("=\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos;
}

// Every read but those of `changed` (section, or section and key) is as before.
void CheckOthers(const Reads& before, const Reads& after, const std::string& section, const std::string* key,
                 const char* what)
{
    for (const auto& [at, value] : after) {
        const bool touched = SameName(at.first, section) && (!key || SameName(at.second, *key));
        if (!touched && before.at(at) != value)
            Finding(std::string(what) + " changed another key: [" + at.first + "] " + at.second);
    }
}

// The reader keeps the parse of the file it read last. A run ends with the
// file gone and read once more, so that the parse goes and the run frees all
// it allocated: libFuzzer runs an input that leaves more allocations than it
// found a second time, to look for a leak.
struct Forget {
    ~Forget()
    {
        std::remove(kFile);
        os::ini::GetString(kFile, "", "", "");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    const Forget forget;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(kFile, data, size);
    fuzz::Settle(kFile);
    const Names n = NamesOf(input);
    const Reads before = ReadAll(n);
    CheckReads(before, input);

    // A write of the last entry's raw value under a name the input picks.
    const std::string& section = n.sections[size % n.sections.size()];
    const std::string& key = n.keys[(size / 7) % n.keys.size()];
    const std::string value = n.haveValue ? n.lastValue : std::string(input.substr(0, 40));
    const bool written = os::ini::WriteString(kFile, section, key, value);
    const std::string file = fuzz::ReadFile(kFile);
    fuzz::Settle(kFile);
    if (!written) {
        if (file != input)
            Finding("a failed write changed the file");
        if (Storable(section, key, value))
            Finding("a write of a name and value a file can hold failed: [" + section + "] " + key);
        return 0;
    }
    Reads after = ReadAll(n);
    if (after[{section, key}] != value)
        Finding("a value written reads back otherwise: [" + section + "] " + key + "=" + value + " reads " +
                after[{section, key}].value_or("its default"));
    CheckOthers(before, after, section, &key, "a write");
    // The others read as before, and so through every getter.
    CheckReads({{{section, key}, after[{section, key}]}}, file);

    // A deleted key reads its default; nothing else changes.
    if (!os::ini::DeleteKey(kFile, section, key))
        Finding("a written key cannot be deleted");
    fuzz::Settle(kFile);
    Reads deleted = ReadAll(n);
    if (deleted[{section, key}])
        Finding("a deleted key still reads a value: [" + section + "] " + key);
    CheckOthers(after, deleted, section, &key, "a delete");

    // A cleared section has no keys; the others keep theirs.
    const std::string& cleared = n.sections[(size / 3) % n.sections.size()];
    if (os::ini::ClearSection(kFile, cleared)) {
        fuzz::Settle(kFile);
        const Reads empty = ReadAll(n);
        for (const auto& [at, v] : empty)
            if (SameName(at.first, cleared) && v)
                Finding("a cleared section still holds a key: [" + at.first + "] " + at.second);
        CheckOthers(deleted, empty, cleared, nullptr, "clearing a section");
    } else if (!cleared.empty() && cleared.find_first_of("]\r\n") == std::string::npos) {
        Finding("a section that a file can hold cannot be cleared: [" + cleared + "]");
    }
    return 0;
}
