/*
 * Answers port reads with values worked out from settings instead of hardware. InByte and InWord
 * get the state from Current, which rebuilds it on each call in layers: defaults, inline
 * environment text, settings file, then the setters' overrides. ParseSettings reads both texts and
 * changes only the settings a text names, so the others show through from the layer below. g_mu
 * guards the overrides and the file cache, which all threads of the process share.
 */
#include "platform/ports/ports.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ports {

namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;

// An empty optional leaves the layer below in force. The board needs the separate ioSet, since an
// empty ioBoardId is itself an override: no board.
struct Overrides {
    std::optional<bool> mains, batteryGood;
    bool ioSet = false;
    std::optional<uint16_t> ioBoardId;
    int ioSlot = 0;
};

// The text is kept rather than the parsed state, because it has to be applied anew over the
// environment's settings on each call.
struct FileCache {
    std::string path;
    bool valid = false;            // a stat result is cached
    struct timespec mtime{};
    off_t size = -1;
    ino_t ino = 0;
    std::string text;              // of the last good parse
    bool haveGood = false;
};

// Not recursive: code that already holds it must call CurrentLocked, not Current.
std::mutex g_mu;
Overrides g_over;
FileCache g_file;

std::string Lower(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Takes decimal or 0x-prefixed hex and insists on the whole string: 0x58c2 gives 22722, while
// 65536, 12z and a bare 0x fail and leave *out untouched.
bool ParseWord(std::string_view s, uint16_t* out)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v > 0xFFFF)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// Reads the file again when it changed; keeps the last good settings while
// it is missing or broken (a writer may be half-way through).
void RefreshFile(const std::string& path)
{
    // A new path drops the old file's good text too, so it cannot pass for the new file's.
    if (path != g_file.path) {
        g_file = FileCache{};
        g_file.path = path;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return;
    if (g_file.valid && st.st_mtim.tv_sec == g_file.mtime.tv_sec && st.st_mtim.tv_nsec == g_file.mtime.tv_nsec &&
        st.st_size == g_file.size && st.st_ino == g_file.ino)
        return;
    // Recorded before the size check and the parse, so a refused file is reported once, not on
    // each port read, until it changes again.
    g_file.valid = true;
    g_file.mtime = st.st_mtim;
    g_file.size = st.st_size;
    g_file.ino = st.st_ino;
    if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
        std::fprintf(stderr, "ports: %s: larger than %zu bytes, ignored\n", path.c_str(), kMaxFileBytes);
        return;
    }
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    // A trial run on a throwaway state: only text that parses whole replaces the last good one.
    PortState probe;
    std::string error;
    if (!ParseSettings(text, path, &probe, &error)) {
        std::fprintf(stderr, "ports: %s\n", error.c_str());
        return;
    }
    g_file.text = text;
    g_file.haveGood = true;
}

PortState CurrentLocked()
{
    PortState st;
    std::string error;
    if (const char* inline_ = std::getenv("OTDR_PORTS"); inline_ && *inline_) {
        PortState next = st;
        if (ParseSettings(inline_, "OTDR_PORTS", &next, &error))
            st = next;
        else
            std::fprintf(stderr, "ports: %s\n", error.c_str());
    }
    if (const char* path = std::getenv("OTDR_PORTS_FILE"); path && *path) {
        RefreshFile(path);
        if (g_file.haveGood)
            ParseSettings(g_file.text, path, &st, &error);
    }
    if (g_over.mains)
        st.mains = *g_over.mains;
    if (g_over.batteryGood)
        st.batteryGood = *g_over.batteryGood;
    if (g_over.ioSet) {
        st.ioBoardId = g_over.ioBoardId;
        st.ioSlot = g_over.ioSlot;
    }
    return st;
}

}  // namespace

// Works on a copy that is stored back only at the end, so one bad item discards the whole text.
// Keys and values ignore case, and the last setting of a key wins.
bool ParseSettings(std::string_view text, std::string_view where, PortState* state, std::string* error)
{
    PortState st = *state;
    int line = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline ends at text.size(); pos then becomes size + 1, which
        // stops the loop.
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view l = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line;
        if (size_t hash = l.find('#'); hash != std::string_view::npos)
            l = l.substr(0, hash);
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i])))
                ++i;
            size_t j = i;
            while (j < l.size() && !std::isspace(static_cast<unsigned char>(l[j])))
                ++j;
            if (j == i)
                break;
            const std::string_view item = l.substr(i, j - i);
            i = j;
            auto fail = [&](const std::string& what) {
                *error = std::string(where) + ":" + std::to_string(line) + ": " + what;
                return false;
            };
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos)
                return fail("expected key=value, found '" + std::string(item) + "'");
            const std::string key = Lower(item.substr(0, eq));
            const std::string value = Lower(item.substr(eq + 1));
            if (key == "supply") {
                if (value != "mains" && value != "dc")
                    return fail("supply is mains or dc, not '" + value + "'");
                st.mains = value == "mains";
            } else if (key == "battery") {
                if (value != "good" && value != "low")
                    return fail("battery is good or low, not '" + value + "'");
                st.batteryGood = value == "good";
            } else if (key == "ioboard") {
                uint16_t w = 0;
                if (value == "none")
                    st.ioBoardId.reset();
                else if (ParseWord(value, &w))
                    st.ioBoardId = w;
                else
                    return fail("ioboard is a 16-bit word or none, not '" + value + "'");
            } else if (key == "ioslot") {
                if (value.size() != 1 || value[0] < '0' || value[0] > '7')
                    return fail("ioslot is 0..7, not '" + value + "'");
                st.ioSlot = value[0] - '0';
            } else {
                return fail("unknown setting '" + key + "' (supply, battery, ioboard, ioslot)");
            }
        }
    }
    *state = st;
    return true;
}

PortState Current()
{
    std::lock_guard g(g_mu);
    return CurrentLocked();
}

// With mains and a good battery the supply port reads 0x10 | 0x20 = 0x30; on dc with a low battery
// it reads 0.
uint8_t InByte(uint16_t port)
{
    if (port != kSupplyPort)
        return 0xFF;
    const PortState st = Current();
    return static_cast<uint8_t>((st.mains ? kMainsBit : 0) | (st.batteryGood ? kBatteryGoodBit : 0));
}

// The supply port read as a word has a zero high byte. The board answers at one port only: in slot
// 3 that is 0x220 + 12 = 0x22C.
uint16_t InWord(uint16_t port)
{
    if (port == kSupplyPort)
        return InByte(port);
    const PortState st = Current();
    if (st.ioBoardId && port == kIdPortBase + 4 * st.ioSlot)
        return *st.ioBoardId;
    return 0xFFFF;
}

void SetSupply(bool mains)
{
    std::lock_guard g(g_mu);
    g_over.mains = mains;
}

void SetBattery(bool good)
{
    std::lock_guard g(g_mu);
    g_over.batteryGood = good;
}

void SetIoBoard(std::optional<uint16_t> id, int slot)
{
    std::lock_guard g(g_mu);
    g_over.ioSet = true;
    g_over.ioBoardId = id;
    // A slot outside 0..7 becomes 0, so the port worked out from it stays in the identification
    // range.
    g_over.ioSlot = slot < 0 || slot > 7 ? 0 : slot;
}

// Leaves g_file alone, so the last good file text applies again at the next read.
void ClearOverrides()
{
    std::lock_guard g(g_mu);
    g_over = Overrides{};
}

}  // namespace ports
