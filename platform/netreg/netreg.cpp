/*
 * Keeps a registry-like tree of keys in a flat INI file. The tree exists only in the section
 * names: a key's children are found by comparing path prefixes, so a parent needs no section of
 * its own. Lookups go through ReadAll, which turns the file into a list of headings and values in
 * file order, and the functions filter that list. Changes are handed to the os::ini helpers, and
 * no state is kept between calls.
 */
#include "platform/netreg/netreg.h"

#include "platform/os/ini.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace netreg {

namespace {

constexpr std::string_view kBlanks = " \t";

struct Line {
    std::string section;  // the section the line belongs to
    std::string name;     // empty for a heading
    std::string value;
};

bool SameText(std::string_view a, std::string_view b)
{
    // The casts matter because std::tolower is undefined for negative values, which bytes above
    // 0x7f would give where char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// b lies beneath a: "a\..."
bool Beneath(std::string_view a, std::string_view b)
{
    // The backslash must follow the prefix directly and have something after it: "Net\A" lies
    // beneath "Net", but "Net", "Net\" and "Network\A" do not.
    return b.size() > a.size() + 1 && b[a.size()] == '\\' && SameText(a, b.substr(0, a.size()));
}

std::string Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return std::string(s.substr(first, last - first + 1));
}

std::string ValueName(std::string_view name)
{
    return name.empty() ? std::string("@") : std::string(name);
}

// Headings and values, read as the private-profile functions read them.
std::vector<Line> ReadAll()
{
    std::vector<Line> lines;
    std::ifstream in(RegistryFile(), std::ios::binary);
    std::string text;
    std::string section;
    bool inSection = false;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string trimmed = Trim(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const auto close = trimmed.find(']');
            // "[Net]" has its bracket at 4, so three characters from 1 give "Net". Without a
            // closing bracket the rest of the line is the name.
            section = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            inSection = true;
            lines.push_back({section, {}, {}});
            continue;
        }
        const auto eq = text.find('=');
        if (!inSection || eq == std::string::npos)
            continue;
        std::string name = text.substr(0, eq);
        // Only leading blanks go; blanks before the equals sign stay part of the name. A name of
        // nothing but blanks becomes empty.
        name.erase(0, name.find_first_not_of(kBlanks) == std::string::npos ? name.size()
                                                                            : name.find_first_not_of(kBlanks));
        std::string value = Trim(std::string_view(text).substr(eq + 1));
        // One matching pair of quotes is taken off after trimming, so blanks inside the quotes
        // survive. A single quote character alone is kept, hence the minimum length of 2.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        lines.push_back({section, name, value});
    }
    return lines;
}

bool MakeFolder()
{
    std::error_code ec;
    std::filesystem::create_directories(os::RootFolder(), ec);
    return !ec;
}

}  // namespace

std::string RegistryFile()
{
    return os::RootFolder() + "/netreg.ini";
}

bool KeyExists(std::string_view key)
{
    for (const Line& l : ReadAll())
        if (l.name.empty() && (SameText(l.section, key) || Beneath(key, l.section)))
            return true;
    return false;
}

std::optional<std::vector<std::string>> EnumSubKeys(std::string_view key)
{
    if (!KeyExists(key))
        return std::nullopt;
    std::vector<std::string> names;
    for (const Line& l : ReadAll()) {
        if (!l.name.empty() || !Beneath(key, l.section))
            continue;
        std::string child = l.section.substr(key.size() + 1);
        // For key "A", the section "A\B\C" first becomes "B\C" and then "B". "A\B" gives "B" as
        // well, so the check below keeps one entry, in the spelling met first.
        child = child.substr(0, child.find('\\'));
        if (child.empty())
            continue;
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, child); }))
            names.push_back(child);
    }
    return names;
}

Status QueryValue(std::string_view key, std::string_view name, std::string& out, std::size_t bufferSize)
{
    out.clear();
    const std::string wanted = ValueName(name);
    for (const Line& l : ReadAll()) {
        if (l.name.empty() || !SameText(l.section, key) || !SameText(l.name, wanted))
            continue;
        // The extra byte is the terminating zero: "abc" needs a bufferSize of 4. The first
        // matching line decides, even when it does not fit.
        if (l.value.size() + 1 > bufferSize)
            return Status::MoreData;
        out = l.value;
        return Status::Ok;
    }
    return Status::NotFound;
}

bool IsStorable(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool CreateKey(std::string_view key)
{
    // A key that exists only through one beneath it counts too, so creating "A" when "A\B" is
    // there writes nothing.
    if (KeyExists(key))
        return true;
    return IsStorable(key) && MakeFolder() && os::ini::ClearSection(RegistryFile(), key);
}

bool SetValue(std::string_view key, std::string_view name, std::string_view value)
{
    if (!IsStorable(key) || !IsStorable(name) || !IsStorable(value) || !MakeFolder())
        return false;
    // The INI layer quotes a value whose blanks or quotes at either end
    // reading would take off, so it comes back as written.
    return os::ini::WriteString(RegistryFile(), key, ValueName(name), value);
}

bool DeleteValue(std::string_view key, std::string_view name)
{
    if (!std::filesystem::exists(RegistryFile()))
        return true;
    return os::ini::DeleteKey(RegistryFile(), key, ValueName(name));
}

bool DeleteKey(std::string_view key)
{
    // The names are gathered before the first deletion, from one reading of the file. A failure
    // stops the loop, and sections already deleted stay deleted.
    std::vector<std::string> doomed;
    for (const Line& l : ReadAll())
        if (l.name.empty() && (SameText(l.section, key) || Beneath(key, l.section)))
            doomed.push_back(l.section);
    for (const std::string& section : doomed)
        if (!os::ini::DeleteSection(RegistryFile(), section))
            return false;
    return true;
}

bool RunNetCopy()
{
    const auto pwl = os::MapPath("C:\\WIN95\\TALVERN.PWL");
    if (!pwl)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(*pwl).parent_path(), ec);
    {
        // Append mode creates the file when missing and leaves existing contents alone. Opening it
        // also shows whether the folder could be made, so ec is not examined.
        std::ofstream out(*pwl, std::ios::binary | std::ios::app);
        if (!out)
            return false;
    }
    const std::string vnetsup = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";
    // An existing VNETSUP key means a network is already stored, and none of the values below may
    // overwrite it.
    if (KeyExists(vnetsup))
        return true;
    const std::string tcp = "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0000";
    const std::string mstcp = "System\\CurrentControlSet\\Services\\VxD\\MSTCP";
    return SetValue(vnetsup, "ComputerName", "K2650A") && SetValue(vnetsup, "Workgroup", "WORKGROUP") &&
           SetValue(vnetsup, "Comment", "") &&
           SetValue("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", "K2650A") &&
           SetValue(tcp, "DriverDesc", "TCP/IP") && SetValue(tcp, "IPAddress", "0.0.0.0") &&
           SetValue(tcp, "IPMask", "0.0.0.0") && SetValue(tcp + "\\Ndi\\Default", "", "True") &&
           SetValue(mstcp, "EnableDNS", "0") && SetValue(mstcp, "NodeType", "1");
}

}  // namespace netreg
