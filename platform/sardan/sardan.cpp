/*
 * Gives callers plain functions with result codes over a table of simulated boards. SetDspHardware
 * picks the options, loads the link and puts a Board in the table; the other board calls look it
 * up by number and pass their arguments on, or fail with kBadBoardId while the slot is empty.
 * Interrupts travel the other way, through the Sink functions to the one installed sink. Two locks
 * keep these paths apart: g_mu covers the table, the options and the error text, g_sinkMu only the
 * sink pointer and the calls made through it.
 */
#include "platform/sardan/sardan.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/sardan/board.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"

namespace sardan {

namespace {

// The board's identification word: "SD", hardware revision 1.
constexpr uint32_t kBoardInfo = 0x53440001;

// Defined before the boards: at exit the boards (and their threads, which may
// be signalling) go first.
std::mutex g_sinkMu;
// Not owned: whoever installs the sink keeps it alive until it is removed.
IrqSink* g_sink = nullptr;

// Guards the table, the options and the error text below.
std::mutex g_mu;
// One slot for each value a uint8_t can take, so indexing by board number needs no range check. A
// null slot is a closed board.
std::array<std::unique_ptr<Board>, 256> g_boards;
// While empty, SetDspHardware reads the environment afresh at every open.
std::optional<BoardOptions> g_options;
std::string g_lastError;

// The lock covers the lookup alone, so a long call on one board does not hold up the others. The
// pointer is good only until CloseBoard takes that board out.
Board* Find(uint8_t board)
{
    std::lock_guard g(g_mu);
    return g_boards[board].get();
}

template <typename F>
int32_t With(uint8_t board, F f)
{
    // Boards live until CloseBoard, which only tests and shutdown call.
    Board* b = Find(board);
    if (!b)
        return kBadBoardId;
    return f(*b);
}

// Takes an optional sign, then decimal or 0x digits, with a magnitude up to 0xFFFFFFFF: "-0x10"
// gives -16. Sign and prefix are stripped by hand because from_chars accepts neither a plus nor
// "0x".
bool ParseInt(std::string_view s, int64_t* out)
{
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short to count as a prefix; it is read as decimal and fails at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars stops at the first character it cannot use, so the end pointer must be checked
    // too, or "12ms" would pass as 12.
    if (ec != std::errc() || p != s.data() + s.size() || v > 0xFFFFFFFFull)
        return false;
    *out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Accepts both the signed and the unsigned spelling of a 32-bit word, from -2147483648 to
// 4294967295; "0xFFFFFFFF" gives -1.
bool ParseInt32(std::string_view s, int32_t* out)
{
    int64_t v;
    if (!ParseInt(s, &v) || v < INT32_MIN || v > 0xFFFFFFFFll)
        return false;
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));   // 0x80000000 and the like wrap, as the words do
    return true;
}

// Appends to the list, so a fault key given twice adds its commands together. Numbers read before
// a bad one stay in the list; the caller must discard it on false.
bool ParseCommands(std::string_view s, std::vector<int32_t>* out)
{
    size_t pos = 0;
    // With <= the empty part after a last slash is still parsed, and so refused: in "5/" the
    // second round starts at 2, the text's length. An empty text fails the same way.
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        if (slash == std::string_view::npos)
            slash = s.size();
        int32_t v;
        if (!ParseInt32(s.substr(pos, slash - pos), &v))
            return false;
        out->push_back(v);
        pos = slash + 1;
    }
    return true;
}

}  // namespace

// Collects into a local copy and assigns it at the end, so a bad item leaves the caller's faults
// untouched.
bool ParseFaults(std::string_view text, Faults* out, std::string* error)
{
    Faults f;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(", ", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(pos, end - pos);
        pos = end + 1;
        // A comma followed by a blank yields an empty item between them.
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        // Tells "no-answer" (every command) from "no-answer=", whose empty list is an error.
        const bool hasValue = eq != std::string_view::npos;
        int32_t v = 0;
        bool ok = true;
        if (key == "open" && hasValue) {
            ok = ParseInt32(value, &f.openFailure);
        } else if (key == "no-result-event" && !hasValue) {
            f.noResultEvent = true;
        } else if (key == "no-second-event" && !hasValue) {
            f.noSecondEvent = true;
        } else if (key == "no-answer") {
            if (hasValue)
                ok = ParseCommands(value, &f.noAnswerTo);
            else
                f.noAnswer = true;
        } else if (key == "late" && hasValue) {
            // The sign is tested after the wrap to 32 bits, so 4294967295 becomes -1 and is
            // refused.
            ok = ParseInt32(value, &v) && v >= 0;
            f.lateIrq = std::chrono::milliseconds(v);
        } else if (key == "late-for" && hasValue) {
            ok = ParseCommands(value, &f.lateFor);
        } else if (key == "second-irq-after" && hasValue) {
            ok = ParseInt32(value, &f.secondIrqAfterResults) && f.secondIrqAfterResults >= 0;
        } else if (key == "stop-status" && hasValue) {
            ok = ParseInt32(value, &f.stopStatus);
        } else {
            ok = false;
        }
        if (!ok) {
            *error = "OTDR_SARDAN_FAULTS: cannot use '" + std::string(item) + "'";
            return false;
        }
    }
    *out = f;
    return true;
}

// Takes the same lock that the Sink functions hold during their calls into the sink, which is why
// it waits for a signal in flight. The lock is not recursive: a sink's own methods must not call
// this or the Sink functions.
void SetIrqSink(IrqSink* sink)
{
    std::lock_guard g(g_sinkMu);
    g_sink = sink;
}

// Without a sink the answer is false, the same as a sink that refuses.
bool SinkArm(Irq irq, uint8_t board)
{
    std::lock_guard g(g_sinkMu);
    return g_sink && g_sink->Arm(irq, board);
}

void SinkSet(Irq irq, uint8_t board)
{
    std::lock_guard g(g_sinkMu);
    if (g_sink)
        g_sink->Set(irq, board);
}

void SinkRelease(Irq irq, uint8_t board)
{
    std::lock_guard g(g_sinkMu);
    if (g_sink)
        g_sink->Release(irq, board);
}

std::string IrqEventName(Irq irq, uint8_t board)
{
    // to_string promotes the uint8_t to int, so board 3 gives the digit 3, not a character of code
    // 3.
    return std::string(irq == Irq::Result ? "MRIRQ_Event" : "LSIRQ_Event") + std::to_string(board);
}

const char* LineName(Line line)
{
    switch (line) {
    case Line::Areset: return "ARESET";
    case Line::Creset: return "CRESET";
    case Line::Dreset: return "DRESET";
    case Line::Dmode: return "DMODE";
    case Line::Br: return "BR";
    case Line::Irqa: return "IRQA";
    case Line::Irqb: return "IRQB";
    case Line::Irqc: return "IRQC";
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new line lacks its name.
    return "?";
}

// Starts from the defaults in BoardOptions and overrides what is set; the caller's options change
// only when every variable is good.
bool OptionsFromEnvironment(BoardOptions* out, std::string* error)
{
    BoardOptions o;
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        // A variable set to nothing counts as not set.
        if (!v || !*v)
            return std::nullopt;
        return std::string(v);
    };
    if (auto v = env("OTDR_LINK"))
        o.linkFile = *v;
    if (auto v = env("OTDR_SARDAN_SEED")) {
        uint64_t seed = 0;
        // Decimal digits only, without a sign or 0x, unlike the numbers that go through
        // ParseInt32.
        auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), seed);
        if (ec != std::errc() || p != v->data() + v->size()) {
            *error = "OTDR_SARDAN_SEED: '" + *v + "' is not a whole number";
            return false;
        }
        o.seed = seed;
    }
    if (auto v = env("OTDR_SARDAN_TIME_SCALE")) {
        double scale = 0;
        auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), scale);
        // The range test is negated as a whole so that "nan", which from_chars accepts, fails it.
        if (ec != std::errc() || p != v->data() + v->size() || !(scale >= 0.0001 && scale <= 100)) {
            *error = "OTDR_SARDAN_TIME_SCALE: '" + *v + "' is not a factor from 0.0001 to 100";
            return false;
        }
        o.timeScale = scale;
    }
    if (auto v = env("OTDR_SARDAN_SELFTEST")) {
        if (!ParseInt32(*v, &o.selftestStatus)) {
            *error = "OTDR_SARDAN_SELFTEST: '" + *v + "' is not a 32-bit number";
            return false;
        }
    }
    if (auto v = env("OTDR_SARDAN_MODULE")) {
        // One character less than the 12 bytes of the EEPROM's module type.
        if (v->size() > 11) {
            *error = "OTDR_SARDAN_MODULE: longer than 11 characters";
            return false;
        }
        o.moduleType = *v;
    }
    if (auto v = env("OTDR_SARDAN_FAULTS")) {
        if (!ParseFaults(*v, &o.faults, error))
            return false;
    }
    *out = o;
    return true;
}

void SetBoardOptions(const BoardOptions& options)
{
    std::lock_guard g(g_mu);
    // An open copies these, so a later change does not alter the options of a board already open.
    g_options = options;
}

void ClearBoardOptions()
{
    std::lock_guard g(g_mu);
    g_options.reset();
}

std::string LastError()
{
    std::lock_guard g(g_mu);
    return g_lastError;
}

// Works in three steps: under the lock it chooses the options and handles an open board, without
// the lock it loads the link, and under the lock again it fills the slot. The two outputs are
// written only on success.
int32_t SetDspHardware(uint32_t* info, uint8_t* board)
{
    if (!info || !board)
        return kInvalidParameter;
    BoardOptions o;
    {
        std::lock_guard g(g_mu);
        // Options set by SetBoardOptions replace the environment as a whole; the two are not
        // merged.
        if (g_options) {
            o = *g_options;
        } else if (std::string error; !OptionsFromEnvironment(&o, &error)) {
            g_lastError = error;
            std::fprintf(stderr, "sardan: %s\n", error.c_str());
            return kInvalidParameter;
        }
        if (Board* open = g_boards[o.boardNumber].get()) {
            // Opened again (a hardware re-initialisation): same board, same state.
            const int32_t failure = open->GetFaults().openFailure;
            // The board's present faults count here, not those in the options, since SetFaults may
            // have changed them. The board stays open either way.
            if (failure != 0) {
                g_lastError = "open failure switched on";
                return failure;
            }
            *info = kBoardInfo;
            *board = o.boardNumber;
            return kOk;
        }
        // Comes before the link is loaded, so this code is returned even when the link file is
        // bad.
        if (o.faults.openFailure != 0) {
            g_lastError = "open failure switched on";
            return o.faults.openFailure;
        }
    }

    Link link;
    std::string error;
    // Link text takes precedence, and then no file is read.
    const bool ok = o.linkText.empty() ? LoadLinkFile(LinkPath(o.linkFile), &link, &error)
                                       : ParseLink(o.linkText, "link", &link, &error);
    std::lock_guard g(g_mu);
    if (!ok) {
        // No fibre to measure: the board does not come up, and says why.
        g_lastError = error;
        std::fprintf(stderr, "sardan: %s\n", error.c_str());
        return kNoBoard;
    }
    // Another thread may have opened the same number while the lock was free; its board is kept
    // and the link loaded here is dropped.
    if (!g_boards[o.boardNumber])
        g_boards[o.boardNumber] = std::make_unique<Board>(o, std::move(link));
    g_lastError.clear();
    *info = kBoardInfo;
    *board = o.boardNumber;
    return kOk;
}

// The two reserved words are accepted and ignored.
int32_t SetMrIrq(uint8_t board, uint32_t, uint32_t)
{
    return With(board, [](Board& b) { return b.Arm(Irq::Result); });
}

int32_t SetLsIrq(uint8_t board, uint32_t, uint32_t)
{
    return With(board, [](Board& b) { return b.Arm(Irq::Second); });
}

int32_t RelMrIrq(uint8_t board)
{
    return With(board, [](Board& b) { return b.Release(Irq::Result); });
}

// The reading calls take the address last and the writing call takes it first; Board takes it
// first in all of them, so mind the order when changing these.
int32_t ReadBrdBlock(uint8_t board, void* buffer, uint32_t bytes, uint32_t address)
{
    return With(board, [&](Board& b) { return b.Read(address, buffer, bytes); });
}

int32_t WriteBrdBlock(uint8_t board, uint32_t address, const void* buffer, uint32_t bytes)
{
    return With(board, [&](Board& b) { return b.Write(address, buffer, bytes); });
}

int32_t ReadMeasData(uint8_t board, void* buffer, uint32_t bytes, uint32_t address)
{
    return With(board, [&](Board& b) { return b.ReadTrace(address, buffer, bytes); });
}

int32_t CrSetAreset(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Areset, v); }); }
int32_t CrSetCreset(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Creset, v); }); }
int32_t CrSetDreset(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Dreset, v); }); }
int32_t CrSetDmode(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Dmode, v); }); }
int32_t CrSetBr(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Br, v); }); }
int32_t CrSetIrqa(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Irqa, v); }); }
int32_t CrSetIrqb(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Irqb, v); }); }
int32_t CrSetIrqc(uint8_t board, int v) { return With(board, [&](Board& b) { return b.SetLine(Line::Irqc, v); }); }

std::vector<LineSet> ControlLog(uint8_t board)
{
    Board* b = Find(board);
    // There is no result code here: a closed board looks the same as one with an empty log.
    return b ? b->Log() : std::vector<LineSet>{};
}

void ClearControlLog(uint8_t board)
{
    if (Board* b = Find(board))
        b->ClearLog();
}

// Replaces the whole set, so faults left at their defaults in the argument are switched off.
int32_t SetFaults(uint8_t board, const Faults& faults)
{
    return With(board, [&](Board& b) {
        b.SetFaults(faults);
        return kOk;
    });
}

int32_t SetSelftestStatus(uint8_t board, int32_t status)
{
    return With(board, [&](Board& b) {
        b.SetSelftestStatus(status);
        return kOk;
    });
}

void CloseBoard(uint8_t board)
{
    // Declared outside the block so that it outlives the lock. The slot is null from the move on,
    // and calls that start later get kBadBoardId; calls already running on the board must have
    // ended before this.
    std::unique_ptr<Board> b;
    {
        std::lock_guard g(g_mu);
        b = std::move(g_boards[board]);
    }
    // Destroyed outside the lock: its thread may be delivering an interrupt.
}

}  // namespace sardan
