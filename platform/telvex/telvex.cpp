// The driver turns each call into the mainframe's commands and sends them
// through the VISA session; answers come back the same way.
#include "platform/telvex/telvex.h"
#include "platform/telvex/bench.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Settings kept for each open handle. The timeout default equals the value telvex_init gives to
// VISA, and the two must stay in step.
struct DriverSession {
    bool errorQuery = true;
    bool force = true;
    uint32_t timeoutMs = 10000;
};

// Guards the session map and the creation of the resource manager. It is not recursive and Find
// takes it, so none of the send and query helpers may be called while it is held.
std::mutex g_mutex;
std::map<ViSession, DriverSession> g_sessions;
// Opened by the first telvex_init that needs it and then shared by all sessions; closing a session
// leaves it open.
ViSession g_manager = VI_NULL;

constexpr std::size_t kMaxAnswer = 16u << 20;   // no answer of the mainframe is near this

// Tells whether a handle is open and hands out a copy of its settings. Because it is a copy, the
// lock is released before any slow instrument traffic starts, but later changes to the settings do
// not show in it.
bool Find(ViSession h, DriverSession* copy = nullptr)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end())
        return false;
    if (copy)
        *copy = it->second;
    return true;
}

// Passing the text as an argument to "%s" keeps any percent sign in it from being read as a
// format. viPrintf writes into a buffer, so the flush is needed to get the command out before an
// answer is awaited. No handle check or error query happens here.
ViStatus RawSend(ViSession h, const std::string& text)
{
    ViStatus st = viPrintf(h, "%s\n", text.c_str());
    if (st >= VI_SUCCESS)
        st = viFlush(h, VI_WRITE_BUF);
    return st;
}

// Reads one whole answer, terminator included.
ViStatus RawRead(ViSession h, std::string* answer)
{
    answer->clear();
    unsigned char chunk[4096];
    // The limit is tested before each read, so an endless answer ends in TELVEX_ERROR_ANSWER
    // instead of using up memory.
    while (answer->size() < kMaxAnswer) {
        ViUInt32 got = 0;
        const ViStatus st = viRead(h, chunk, sizeof chunk, &got);
        if (st < VI_SUCCESS)
            return st;
        answer->append(reinterpret_cast<char*>(chunk), got);
        // Plain VI_SUCCESS means the end of the message was seen. A full chunk with more to come
        // gives a positive status instead, such as VI_SUCCESS_MAX_CNT, and the loop goes on
        // reading.
        if (st == VI_SUCCESS)
            return VI_SUCCESS;
    }
    return TELVEX_ERROR_ANSWER;
}

// Asks the instrument whether the last command went wrong, if the session has error detection on.
// It uses the raw helpers because Send and QueryBytes call this function themselves and would
// recurse.
ViStatus CheckErrors(ViSession h)
{
    DriverSession s;
    if (!Find(h, &s) || !s.errorQuery)
        return VI_SUCCESS;
    ViStatus st = RawSend(h, "SYST:ERR?");
    std::string answer;
    if (st >= VI_SUCCESS)
        st = RawRead(h, &answer);
    if (st < VI_SUCCESS)
        return st;
    // atoi stops at the first character that is not part of the number, so an answer such as 0,"No
    // error" counts as success, and a nonzero code becomes TELVEX_ERROR_INSTRUMENT. The code
    // itself is not passed on.
    return std::atoi(answer.c_str()) == 0 ? VI_SUCCESS : TELVEX_ERROR_INSTRUMENT;
}

// The usual way to send a command that has no answer. With error detection on, each call also
// costs a SYST:ERR? round trip, and the status covers both the transfer and the instrument's
// verdict.
ViStatus Send(ViSession h, const std::string& text)
{
    if (!Find(h))
        return VI_ERROR_INV_OBJECT;
    const ViStatus st = RawSend(h, text);
    return st < VI_SUCCESS ? st : CheckErrors(h);
}

// Returns the answer byte for byte, terminator included. The answer has to be read completely
// before CheckErrors sends its own query, or the two answers would get mixed up. On an instrument
// error the answer has already been filled in, so callers must look at the status first.
ViStatus QueryBytes(ViSession h, const std::string& text, std::string* answer)
{
    if (!Find(h))
        return VI_ERROR_INV_OBJECT;
    ViStatus st = RawSend(h, text);
    if (st >= VI_SUCCESS)
        st = RawRead(h, answer);
    if (st < VI_SUCCESS)
        return st;
    return CheckErrors(h);
}

// For text answers only: it strips trailing line ends. A binary block could end in a data byte
// equal to '\n', so blocks go through QueryBytes instead.
ViStatus Query(ViSession h, const std::string& text, std::string* answer)
{
    const ViStatus st = QueryBytes(h, text, answer);
    while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r'))
        answer->pop_back();
    return st;
}

// Needs a number at the start of the answer and ignores text after it. The caller's value is
// written only on success.
ViStatus QueryDouble(ViSession h, const std::string& text, double* value)
{
    std::string answer;
    const ViStatus st = Query(h, text, &answer);
    if (st < VI_SUCCESS)
        return st;
    char* end = nullptr;
    const double v = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str())
        return TELVEX_ERROR_ANSWER;
    *value = v;
    return VI_SUCCESS;
}

// The payload of a definite-length block "#<d><length><payload>".
bool BlockPayload(const std::string& answer, std::string* payload)
{
    // The digit after '#' says how many length digits follow. '0', which marks a block of
    // indefinite length, is refused. In "#18" followed by 8 bytes, one digit gives the length 8,
    // so the payload starts at offset 3.
    if (answer.size() < 2 || answer[0] != '#' || answer[1] < '1' || answer[1] > '9')
        return false;
    const std::size_t digits = static_cast<std::size_t>(answer[1] - '0');
    if (answer.size() < 2 + digits)
        return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = answer[2 + i];
        if (c < '0' || c > '9')
            return false;
        // There are at most nine digits, so the length stays below 1e9 and cannot overflow.
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // Bytes beyond the stated length are allowed, because the answer still carries its line
    // terminator. A short answer is refused.
    if (answer.size() < 2 + digits + length)
        return false;
    *payload = answer.substr(2 + digits, length);
    return true;
}

// The attribute makes the compiler check the arguments against the format string.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...)
{
    // Longer results are cut to 255 characters. That is ample for the fixed commands built here;
    // command text supplied by the caller does not pass through this function.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Heads count from 0 in this interface but from 1 in the commands, which is why callers send head
// + 1: head 1 becomes CHAN2.
bool BadHead(int32_t slot, int32_t head) { return slot < 1 || slot > 17 || head < 0 || head > 1; }
// Unlike the power meter check, this one also accepts slot 0.
bool BadLaserSlot(int32_t slot) { return slot < 0 || slot > 17; }

}  // namespace

// Opens a session and optionally checks the identity and resets the instrument. The caller's
// handle stays VI_NULL unless every requested step succeeds, and a session that fails after
// opening is closed again here.
ViStatus telvex_init(const char* resource, int32_t idQuery, int32_t reset, ViSession* handle)
{
    if (!handle)
        return VI_ERROR_INV_PARAMETER;
    *handle = VI_NULL;
    telvex::bench::EnsureConfigured();
    {
        std::lock_guard lock(g_mutex);
        // Checked and set under the lock, so two threads starting together cannot both open a
        // manager.
        if (g_manager == VI_NULL) {
            const ViStatus st = viOpenDefaultRM(&g_manager);
            if (st < VI_SUCCESS)
                return st;
        }
    }
    ViSession vi = VI_NULL;
    ViStatus st = viOpen(g_manager, resource, 0, 0, &vi);
    if (st < VI_SUCCESS)
        return st;
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    {
        std::lock_guard lock(g_mutex);
        // The session must be registered before the steps below, since Query and Send refuse a
        // handle that is not in the map.
        g_sessions[vi] = DriverSession{};
    }
    if (idQuery) {
        std::string idn;
        st = Query(vi, "*IDN?", &idn);
        // rfind with position 0 tests only the start of the string, so the maker's name has to be
        // the first field.
        if (st >= VI_SUCCESS && idn.rfind("TELVEX,", 0) != 0)
            st = TELVEX_ERROR_NOT_OURS;
    }
    if (st >= VI_SUCCESS && reset)
        st = Send(vi, "*RST");
    if (st < VI_SUCCESS) {
        telvex_close(vi);
        return st;
    }
    *handle = vi;
    return VI_SUCCESS;
}

// The entry is erased first, so a second close of the same handle gets VI_ERROR_INV_OBJECT and
// does not reach viClose. The lock is released before the VISA call.
ViStatus telvex_close(ViSession handle)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_sessions.erase(handle) == 0)
            return VI_ERROR_INV_OBJECT;
    }
    return viClose(handle);
}

ViStatus telvex_forceTransaction(ViSession handle, int32_t force)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(handle);
    if (it == g_sessions.end())
        return VI_ERROR_INV_OBJECT;
    // Nothing is cached here, so every call reaches the instrument anyway.
    it->second.force = force != 0;
    return VI_SUCCESS;
}

// With detection off, Send and the query helpers report only transfer failures, and errors raised
// by the instrument no longer show in their status. In return each call saves one round trip.
ViStatus telvex_errorQueryDetect(ViSession handle, int32_t detect)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(handle);
    if (it == g_sessions.end())
        return VI_ERROR_INV_OBJECT;
    it->second.errorQuery = detect != 0;
    return VI_SUCCESS;
}

// The value serves twice: VISA uses it for each transfer, and telvex_get_PWM_loggingResults_Q uses
// the stored copy to limit its whole wait for a logging run.
ViStatus telvex_timeOut(ViSession handle, uint32_t milliseconds)
{
    {
        std::lock_guard lock(g_mutex);
        auto it = g_sessions.find(handle);
        if (it == g_sessions.end())
            return VI_ERROR_INV_OBJECT;
        it->second.timeoutMs = milliseconds;
    }
    return viSetAttribute(handle, VI_ATTR_TMO_VALUE, milliseconds);
}

// Fills every element of the array from the comma-separated answer to *OPT?, element 0 from the
// first field. With "PM1,,TLS" and a size of 4 the result is one head, empty, laser, empty. Fields
// beyond arraySize are ignored.
ViStatus telvex_getSlotInformation_Q(ViSession handle, int32_t arraySize, int32_t slotInformation[])
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (arraySize < 1 || !slotInformation)
        return VI_ERROR_INV_PARAMETER;
    std::string answer;
    const ViStatus st = Query(handle, "*OPT?", &answer);
    if (st < VI_SUCCESS)
        return st;
    std::size_t start = 0;
    for (int32_t s = 0; s < arraySize; ++s) {
        int32_t kind = TELVEX_SLOT_EMPTY;
        // After the last field start is size + 1, so the remaining elements keep
        // TELVEX_SLOT_EMPTY. An empty last field still passes this test.
        if (start <= answer.size()) {
            std::size_t comma = answer.find(',', start);
            if (comma == std::string::npos)
                comma = answer.size();
            const std::string field = answer.substr(start, comma - start);
            if (field.find("PM1") != std::string::npos)
                kind = TELVEX_SLOT_PWM_ONE_HEAD;
            else if (field.find("PM2") != std::string::npos)
                kind = TELVEX_SLOT_PWM_TWO_HEADS;
            else if (field.find("TLS") != std::string::npos)
                kind = TELVEX_SLOT_TLS;
            else if (!field.empty())
                kind = TELVEX_SLOT_OTHER;
            start = comma + 1;
        }
        slotInformation[s] = kind;
    }
    return VI_SUCCESS;
}

// The configuration number is an index into the names below, so their order is part of the
// interface. The three unnamed parameters are accepted but not used.
ViStatus telvex_standardTriggerConfiguration(ViSession handle, int32_t configuration, uint32_t, uint32_t, uint32_t)
{
    static const char* const names[] = {"DIS", "DEF", "PASS", "LOOP"};
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (configuration < 0 || configuration > 3)
        return VI_ERROR_INV_PARAMETER;
    return Send(handle, Fmt("TRIG:CONF %s", names[configuration]));
}

// For commands without an answer. Nothing here reads one, so queries belong in telvex_cmdString_Q
// or telvex_cmdInt32_Q.
ViStatus telvex_cmd(ViSession handle, const char* command)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (!command)
        return VI_ERROR_INV_PARAMETER;
    return Send(handle, command);
}

ViStatus telvex_cmdString_Q(ViSession handle, const char* query, int32_t size, char* result)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (!query || !result || size < 1)
        return VI_ERROR_INV_PARAMETER;
    std::string answer;
    const ViStatus st = Query(handle, query, &answer);
    if (st < VI_SUCCESS)
        return st;
    // One byte is kept for the terminator. A longer answer is cut without an error, and a size of
    // 1 yields an empty string.
    const std::size_t n = std::min(answer.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(result, answer.data(), n);
    result[n] = '\0';
    return VI_SUCCESS;
}

ViStatus telvex_cmdInt32_Q(ViSession handle, const char* query, int32_t* result)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (!query || !result)
        return VI_ERROR_INV_PARAMETER;
    std::string answer;
    const ViStatus st = Query(handle, query, &answer);
    if (st < VI_SUCCESS)
        return st;
    // strtoll reports overflow through errno but does not clear it on success, so an old value has
    // to be removed first.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(answer.c_str(), &end, 10);
    // The whole answer must be one integer that fits 32 bits: no digits, trailing text as in
    // "1.5", or a value out of range is TELVEX_ERROR_ANSWER. The line end does not count as
    // trailing text, since Query has stripped it.
    if (end == answer.c_str() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return TELVEX_ERROR_ANSWER;
    *result = static_cast<int32_t>(v);
    return VI_SUCCESS;
}

ViStatus telvex_opc_Q(ViSession handle, int32_t* complete)
{
    // An unknown handle takes precedence over a null pointer, the same order of checks as in the
    // other calls.
    if (!complete)
        return Find(handle) ? VI_ERROR_INV_PARAMETER : VI_ERROR_INV_OBJECT;
    return telvex_cmdInt32_Q(handle, "*OPC?", complete);
}

ViStatus telvex_WattToDBm(ViSession handle, double watts, double* dbm)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    // Written as a negated comparison so that NaN is rejected too.
    if (!dbm || !(watts > 0.0) || !std::isfinite(watts))
        return VI_ERROR_INV_PARAMETER;
    *dbm = 10.0 * std::log10(watts) + 30.0;
    return VI_SUCCESS;
}

// Selections 0 to 2 pick a preset and ignore the power argument, though it must still be finite;
// selection 3 uses it in the given unit, 0 for dBm and 1 for watts.
ViStatus telvex_set_TLS_power(ViSession handle, int32_t slot, int32_t unit, int32_t selection, double power)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot) || unit < 0 || unit > 1 || selection < 0 || selection > 3 || !std::isfinite(power))
        return VI_ERROR_INV_PARAMETER;
    static const double presets[] = {-15.0, 8.0, 0.0};   // dBm: minimum, maximum, default
    ViStatus st = Send(handle, Fmt("SOUR%d:POW:UNIT %s", slot, unit ? "W" : "DBM"));
    if (st < VI_SUCCESS)
        return st;
    // The presets are in dBm and carry that unit in the command, so they hold even when the line
    // above has just switched the laser to watts.
    if (selection < 3)
        return Send(handle, Fmt("SOUR%d:POW %.6fDBM", slot, presets[selection]));
    // Watts use exponent notation because laser powers are small: 1e-9 W printed with "%.6f" would
    // come out as zero.
    return Send(handle, unit ? Fmt("SOUR%d:POW %.9EW", slot, power) : Fmt("SOUR%d:POW %.6fDBM", slot, power));
}

ViStatus telvex_set_TLS_wavelength(ViSession handle, int32_t slot, int32_t selection, double wavelength)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot) || selection < 0 || selection > 3 || !std::isfinite(wavelength))
        return VI_ERROR_INV_PARAMETER;
    // Metres, in the order of selections 0 to 2; selection 3 takes the caller's wavelength. The
    // command carries no unit, so the number must be in metres: 1550 nm goes out as
    // 1.550000000000E-06.
    static const double presets[] = {1440e-9, 1640e-9, 1550e-9};
    return Send(handle, Fmt("SOUR%d:WAV %.12E", slot, selection < 3 ? presets[selection] : wavelength));
}

ViStatus telvex_set_TLS_opticalOutput(ViSession handle, int32_t slot, int32_t output)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot) || output < 0 || output > 1)
        return VI_ERROR_INV_PARAMETER;
    return Send(handle, Fmt("OUTP%d:PATH %s", slot, output ? "LOWS" : "HIGH"));
}

// Any nonzero value switches the laser on; it is reduced to 1 before sending.
ViStatus telvex_set_TLS_laserState(ViSession handle, int32_t slot, int32_t on)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot))
        return VI_ERROR_INV_PARAMETER;
    return Send(handle, Fmt("SOUR%d:POW:STAT %d", slot, on ? 1 : 0));
}

ViStatus telvex_set_TLS_triggerConfiguration(ViSession handle, int32_t slot, int32_t input, int32_t output)
{
    static const char* const inputs[] = {"IGN", "NST", "SWS"};
    static const char* const outputs[] = {"DIS", "MOD", "STF", "SWST"};
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot) || input < 0 || input > 2 || output < 0 || output > 3)
        return VI_ERROR_INV_PARAMETER;
    // The two settings are separate commands. If the first fails the second is not sent, and if
    // the second fails the first stays in force.
    const ViStatus st = Send(handle, Fmt("TRIG%d:INP %s", slot, inputs[input]));
    return st < VI_SUCCESS ? st : Send(handle, Fmt("TRIG%d:OUTP %s", slot, outputs[output]));
}

ViStatus telvex_set_TLS_sweep(ViSession handle, int32_t slot, int32_t mode, int32_t repeat, int32_t cycles,
                              double dwell, double start, double stop, double step, double speed)
{
    static const char* const modes[] = {"STEP", "MAN", "CONT"};
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    // Only the index ranges, a cycle count that is not negative and finite numbers are checked
    // here. Whether the values suit the laser or each other is left for the instrument to judge.
    if (BadLaserSlot(slot) || mode < 0 || mode > 2 || repeat < 0 || repeat > 1 || cycles < 0 ||
        !std::isfinite(dwell) || !std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step) ||
        !std::isfinite(speed))
        return VI_ERROR_INV_PARAMETER;
    const std::string commands[] = {
        Fmt("SOUR%d:WAV:SWE:MODE %s", slot, modes[mode]),
        Fmt("SOUR%d:WAV:SWE:REP %s", slot, repeat ? "TWOW" : "ONEW"),
        Fmt("SOUR%d:WAV:SWE:CYCL %d", slot, cycles),
        Fmt("SOUR%d:WAV:SWE:DWEL %.6ES", slot, dwell),
        Fmt("SOUR%d:WAV:SWE:STAR %.12E", slot, start),
        Fmt("SOUR%d:WAV:SWE:STOP %.12E", slot, stop),
        Fmt("SOUR%d:WAV:SWE:STEP %.12E", slot, step),
        Fmt("SOUR%d:WAV:SWE:SPE %.9E", slot, speed),
    };
    // Sent one at a time, so that with error detection on a refusal stops the sequence at the
    // command that caused it. Settings sent before that remain changed; nothing is rolled back.
    for (const auto& c : commands) {
        const ViStatus st = Send(handle, c);
        if (st < VI_SUCCESS)
            return st;
    }
    return VI_SUCCESS;
}

// Action numbers index this table: 0 stop, 1 start, 2 pause, 3 continue. The sweep itself must
// have been set up beforehand, for instance with telvex_set_TLS_sweep.
ViStatus telvex_TLS_sweepControl(ViSession handle, int32_t slot, int32_t action)
{
    static const char* const actions[] = {"STOP", "STAR", "PAUS", "CONT"};
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot) || action < 0 || action > 3)
        return VI_ERROR_INV_PARAMETER;
    return Send(handle, Fmt("SOUR%d:WAV:SWE %s", slot, actions[action]));
}

ViStatus telvex_get_TLS_sweepState_Q(ViSession handle, int32_t slot, int32_t* state)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadLaserSlot(slot) || !state)
        return VI_ERROR_INV_PARAMETER;
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    return telvex_cmdInt32_Q(handle, Fmt("SOUR%d:WAV:SWE:STAT?", slot).c_str(), state);
}

ViStatus telvex_set_PWM_wavelength(ViSession handle, int32_t slot, int32_t head, double wavelength)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadHead(slot, head) || !std::isfinite(wavelength))
        return VI_ERROR_INV_PARAMETER;
    return Send(handle, Fmt("SENS%d:CHAN%d:POW:WAV %.12E", slot, head + 1, wavelength));
}

ViStatus telvex_set_PWM_averagingTime(ViSession handle, int32_t slot, int32_t head, double seconds)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadHead(slot, head) || !std::isfinite(seconds))
        return VI_ERROR_INV_PARAMETER;
    // The final S is the seconds unit, not part of the format: 0.1 goes out as 1.000000E-01S.
    return Send(handle, Fmt("SENS%d:CHAN%d:POW:ATIM %.6ES", slot, head + 1, seconds));
}

ViStatus telvex_set_PWM_powerRange(ViSession handle, int32_t slot, int32_t head, int32_t automatic, double range)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    // The range must be finite even in automatic mode, where it is not sent.
    if (BadHead(slot, head) || !std::isfinite(range))
        return VI_ERROR_INV_PARAMETER;
    if (automatic)
        return Send(handle, Fmt("SENS%d:CHAN%d:POW:RANG:AUTO 1", slot, head + 1));
    return Send(handle, Fmt("SENS%d:CHAN%d:POW:RANG %.3fDBM", slot, head + 1, range));
}

ViStatus telvex_set_PWM_triggerConfiguration(ViSession handle, int32_t slot, int32_t head, int32_t input,
                                             int32_t output)
{
    static const char* const inputs[] = {"IGN", "SME", "CME"};
    static const char* const outputs[] = {"DIS", "AVG", "MEAS"};
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadHead(slot, head) || input < 0 || input > 2 || output < 0 || output > 2)
        return VI_ERROR_INV_PARAMETER;
    // As with the laser triggers, a failure of the second command leaves the first one applied.
    const ViStatus st = Send(handle, Fmt("TRIG%d:CHAN%d:INP %s", slot, head + 1, inputs[input]));
    return st < VI_SUCCESS ? st : Send(handle, Fmt("TRIG%d:CHAN%d:OUTP %s", slot, head + 1, outputs[output]));
}

// Sets the number of points and the averaging time, then starts logging. It returns without
// waiting for the run to end; telvex_get_PWM_loggingResults_Q does the waiting and reads the data.
ViStatus telvex_set_PWM_logging(ViSession handle, int32_t slot, int32_t head, double averagingTime, int32_t points,
                                int32_t* estimatedTimeout)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadHead(slot, head) || points < 1 || !std::isfinite(averagingTime) || averagingTime <= 0.0)
        return VI_ERROR_INV_PARAMETER;
    ViStatus st = Send(handle, Fmt("SENS%d:CHAN%d:FUNC:PAR:LOGG %d,%.6ES", slot, head + 1, points, averagingTime));
    // The start is sent only if the parameters were accepted, so a run does not begin with old
    // settings.
    if (st >= VI_SUCCESS)
        st = Send(handle, Fmt("SENS%d:CHAN%d:FUNC:STAT LOGG,STAR", slot, head + 1));
    // Estimated run time in milliseconds plus one second of margin: 1000 points of 1 ms give 1000
    // + 1000 = 2000. The cap at 2e9 keeps the cast within int32_t. The pointer may be null, and
    // nothing is written on failure.
    if (st >= VI_SUCCESS && estimatedTimeout)
        *estimatedTimeout = static_cast<int32_t>(std::fmin(2e9, points * averagingTime * 1000.0 + 1000.0));
    return st;
}

// Fetches the logged samples, waiting for the end of the run first if asked. The function is given
// no array size and writes every sample the instrument returns, so results must have room for all
// the points that were logged.
ViStatus telvex_get_PWM_loggingResults_Q(ViSession handle, int32_t slot, int32_t head, int32_t wait, int32_t unit,
                                         int32_t* complete, double results[])
{
    // The timeout is copied once, so a telvex_timeOut call made during the wait does not change
    // this deadline.
    DriverSession session;
    if (!Find(handle, &session))
        return VI_ERROR_INV_OBJECT;
    if (BadHead(slot, head) || unit < 0 || unit > 1 || !results)
        return VI_ERROR_INV_PARAMETER;
    const std::string stateQuery = Fmt("SENS%d:CHAN%d:FUNC:STAT?", slot, head + 1);
    std::string state;
    ViStatus st = Query(handle, stateQuery, &state);
    // The instrument's own clock tells how long we have waited.
    const double deadline = telvex::bench::Now() + session.timeoutMs / 1000.0;
    // Without wait the loop is skipped and whatever the instrument returns is read at once. The
    // loop asks again without pausing, and a failed query ends it as well.
    while (st >= VI_SUCCESS && wait && state.find("PROGRESS") != std::string::npos) {
        if (telvex::bench::Now() > deadline)
            return VI_ERROR_TMO;
        st = Query(handle, stateQuery, &state);
    }
    if (st < VI_SUCCESS)
        return st;
    std::string answer, payload;
    // QueryBytes is needed here, because the stripping in Query could remove sample bytes that
    // look like line ends.
    st = QueryBytes(handle, Fmt("SENS%d:CHAN%d:FUNC:RES?", slot, head + 1), &answer);
    if (st < VI_SUCCESS)
        return st;
    // The payload must consist of whole 4-byte floats; a remainder means the block is damaged.
    if (!BlockPayload(answer, &payload) || payload.size() % sizeof(float) != 0)
        return TELVEX_ERROR_ANSWER;
    const std::size_t count = payload.size() / sizeof(float);
    for (std::size_t i = 0; i < count; ++i) {
        float w = 0;
        // The samples have no guaranteed alignment inside the string, so they are copied out
        // rather than read through a float pointer. Their byte order is taken to be that of this
        // machine.
        std::memcpy(&w, payload.data() + i * sizeof(float), sizeof(float));
        // Unit 1 returns watts as received and unit 0 converts to dBm, so 0.001 W becomes 0. Zero
        // and negative readings have no logarithm and are reported as -200 dBm.
        results[i] = unit ? w : (w > 0.0f ? 10.0 * std::log10(static_cast<double>(w)) + 30.0 : -200.0);
    }
    // Taken from the last state read before the data was fetched. The pointer may be null if the
    // caller does not need it.
    if (complete)
        *complete = state.find("LOGGING,COMPLETE") != std::string::npos ? 1 : 0;
    return VI_SUCCESS;
}

// Reads a single power value in one round trip, plus the error check. The caller's variable is
// left unchanged if the query fails or the answer does not start with a number.
ViStatus telvex_PWM_fetchValue(ViSession handle, int32_t slot, int32_t head, double* watts)
{
    if (!Find(handle))
        return VI_ERROR_INV_OBJECT;
    if (BadHead(slot, head) || !watts)
        return VI_ERROR_INV_PARAMETER;
    return QueryDouble(handle, Fmt("FETC%d:CHAN%d:POW?", slot, head + 1), watts);
}
