// The simulated mainframe's command language: a SCPI dialect over the laser
// in slot 0 and the power-meter modules in slots 1..17. Numbers are SI
// (metres, seconds, m/s) unless a unit suffix says otherwise; powers are dBm.
#include "platform/telvex/bench_world.h"
#include "platform/telvex/scpi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace telvex::bench::detail {
namespace {

using scpi::Unit;
using Params = std::vector<std::string>;
using Suffixes = std::vector<int>;

// This count includes the overflow marker, so once the queue has overflowed it holds at most 29
// real errors.
constexpr std::size_t kMaxErrors = 30;

// The caller must pass a format with exactly one floating-point conversion. Text longer than 63
// characters is cut off by snprintf rather than overrunning the buffer.
std::string Format(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Builds a definite-length block: '#', one digit saying how many digits the length has, the length
// in bytes, then the raw bytes. 2000 floats are 8000 bytes and give "#48000" plus data; empty data
// gives "#10". The bytes are copied as they lie in memory, so the reader must expect the host's
// byte order.
std::string Block(const void* data, std::size_t bytes)
{
    const std::string length = std::to_string(bytes);
    std::string out;
    out.reserve(2 + length.size() + bytes);
    out += '#';
    out += std::to_string(length.size());
    out += length;
    out.append(static_cast<const char*>(data), bytes);
    return out;
}

// What one handler call gets to work with. Execute builds it on the stack with references to its
// own locals, so a handler must not keep it, or anything taken from it, after returning.
struct Context {
    Mainframe& mf;
    World& world;
    // Numeric suffixes of the matched header: the handlers read [0] as the slot and [1], if there
    // is one, as the head counted from 1.
    const Suffixes& sfx;
    const Params& params;
    bool query;
};

using Handler = std::function<void(Context&)>;

// One row of the command table. Execute checks the two flags before it calls the handler, so a
// handler marked for only one form need not test Context::query.
struct Command {
    const char* pattern;
    bool set;        // may be sent as a setting
    bool query;      // may be sent as a query
    // A null handler marks the row that Execute answers directly from the error queue.
    Handler handler;
};

// Returns the module in the slot the command names, or reports the error.
Module* ModuleOf(Context& c, int slot)
{
    // The range test has to come first, since Slot(slot) is evaluated only for a slot that passed
    // it. Slot 0 is refused here because it belongs to the laser; commands that serve both must
    // branch on slot 0 before calling this.
    if (slot < 1 || slot > kSlots || c.mf.Slot(slot).kind == ModuleKind::Empty) {
        c.mf.Error(-241, "Hardware missing");
        return nullptr;
    }
    return &c.mf.Slot(slot);
}

// Finds the head named by slot and channel. Null means an error is already queued, either here or
// by ModuleOf, so callers simply return and must not report a second one.
Head* HeadOf(Context& c)
{
    Module* m = ModuleOf(c, c.sfx[0]);
    if (!m)
        return nullptr;
    // A header without a channel suffix means head 1. Channels count from 1 while the heads array
    // counts from 0, hence the subtraction at the end.
    const int chan = c.sfx.size() > 1 ? c.sfx[1] : 1;
    if (chan < 1 || chan > m->HeadCount()) {
        c.mf.Error(-241, "Hardware missing");
        return nullptr;
    }
    return &m->heads[chan - 1];
}

// Guards every laser handler: this mainframe must hold the laser and the command must name slot 0.
// World has a single laser object, so without this check a mainframe without a laser could change
// the settings of another one's.
bool LaserOf(Context& c)
{
    if (!c.mf.HasLaser() || c.sfx.empty() || c.sfx[0] != 0) {
        c.mf.Error(-241, "Hardware missing");
        return false;
    }
    return true;
}

// Requires exactly one parameter and queues -109 for none or -108 for too many. The Get functions
// below all start with it, so their callers need no count check of their own.
bool OneParam(Context& c)
{
    if (c.params.size() != 1) {
        c.mf.Error(c.params.empty() ? -109 : -108, c.params.empty() ? "Missing parameter" : "Parameter not allowed");
        return false;
    }
    return true;
}

// Reads the single parameter as a number in the given kind of unit. On false the error is already
// queued; handlers chain this with InRange by && and assign only afterwards, so a refused command
// leaves the old setting in place.
bool GetNumber(Context& c, Unit unit, double* value)
{
    if (!OneParam(c))
        return false;
    if (!scpi::Number(c.params[0], unit, value)) {
        c.mf.Error(-224, "Illegal parameter value");
        return false;
    }
    return true;
}

bool GetBool(Context& c, bool* value)
{
    if (!OneParam(c))
        return false;
    if (!scpi::Boolean(c.params[0], value)) {
        c.mf.Error(-224, "Illegal parameter value");
        return false;
    }
    return true;
}

// A choice by keyword or by its number.
bool GetChoice(Context& c, std::initializer_list<const char*> words, int* value)
{
    if (!OneParam(c))
        return false;
    int i = 0;
    for (const char* w : words) {
        // The position in the list is the number that is stored and later reported by the query,
        // so reordering or inserting words changes the protocol. With STEPped, MANual, CONTinuous,
        // both the last keyword and "2" store 2. The number is compared as text, so "02" does not
        // match.
        if (scpi::Keyword(c.params[0], w) || c.params[0] == std::to_string(i)) {
            *value = i;
            return true;
        }
        ++i;
    }
    c.mf.Error(-224, "Illegal parameter value");
    return false;
}

// Both limits are allowed values. Queues -222, which tells a readable number outside the limits
// apart from the -224 given for text that could not be read.
bool InRange(Context& c, double v, double lo, double hi)
{
    if (v < lo || v > hi) {
        c.mf.Error(-222, "Data out of range");
        return false;
    }
    return true;
}

// The text has two parts, the function and its progress. A module that has never logged reports
// NONE,COMPLETE, so a client waiting for the end of a log must look at the first part as well as
// at COMPLETE.
const char* LogStateText(LogState s)
{
    switch (s) {
    case LogState::Progress: return "LOGGING,PROGRESS";
    case LogState::Complete: return "LOGGING,COMPLETE";
    case LogState::Stopped: return "LOGGING,STOPPED";
    case LogState::None: break;
    }
    return "NONE,COMPLETE";
}

// Answers both FETCh and READ with a power computed at the laser's true wavelength of this moment.
// HeadOf has to succeed first, because the later Slot call uses the slot number without checking
// it again.
void FetchPower(Context& c)
{
    Head* h = HeadOf(c);
    if (!h)
        return;
    const int head = c.sfx.size() > 1 ? c.sfx[1] - 1 : 0;
    bool over = false;
    const float w = c.world.Reading(c.world.HeadIndex(c.mf.Index(), c.sfx[0], head), *h,
                                    c.world.TrueWavelengthNow(), c.mf.Slot(c.sfx[0]).averagingTime, &over);
    // An overloaded head answers with a fixed number close to the largest float, so the client
    // still receives something it can parse. Otherwise the ten significant digits are enough to
    // restore the float exactly.
    c.mf.Reply(over ? std::string("+3.402823E+38") : Format("%.9E", w));
}

// The table is built on the first call and shared by all mainframes, so handlers hold no state and
// reach everything through Context. Execute takes the first pattern that matches, so a new row
// must not be hidden by an earlier one that accepts the same header.
const std::vector<Command>& Commands()
{
    static const std::vector<Command> table = {
        {"SYSTem:ERRor", false, true, nullptr},   // answered by the mainframe itself
        {"TRIGger:CONFiguration", true, true,
         [](Context& c) {
             if (c.query) {
                 c.mf.Reply(std::to_string(c.mf.TriggerConf()));
                 return;
             }
             int v = 0;
             if (GetChoice(c, {"DISabled", "DEFault", "PASSthrough", "LOOPback"}, &v))
                 c.mf.triggerConf_ = v;
         }},
        // Laser, slot 0 of the first mainframe.
        {"SOURce#:POWer:UNIT", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query) {
                 c.mf.Reply(std::to_string(c.world.laser.unit));
                 return;
             }
             int v = 0;
             if (GetChoice(c, {"DBM", "Watt"}, &v))
                 c.world.laser.unit = v;
         }},
        {"SOURce#:POWer:STATe", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query) {
                 c.mf.Reply(c.world.laser.on ? "1" : "0");
                 return;
             }
             bool v = false;
             if (GetBool(c, &v))
                 c.world.laser.on = v;
         }},
        {"SOURce#:POWer:?LEVel", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query) {
                 c.mf.Reply(Format("%.6E", c.world.laser.power));
                 return;
             }
             double v = 0;
             // The limits are in dBm and apply to the value GetNumber returns, after any unit
             // suffix has been dealt with.
             if (GetNumber(c, Unit::Power, &v) && InRange(c, v, -15.0, 8.0))
                 c.world.laser.power = v;
         }},
        {"?SOURce#0:WAVelength:TRUE", false, true,
         [](Context& c) {
             if (LaserOf(c))
                 c.mf.Reply(Format("%.12E", c.world.TrueWavelengthNow()));
         }},
        {"SOURce#:WAVelength:SWEep:MODE", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(c.world.laser.sweepMode));
             int v = 0;
             if (GetChoice(c, {"STEPped", "MANual", "CONTinuous"}, &v))
                 c.world.laser.sweepMode = v;
         }},
        {"SOURce#:WAVelength:SWEep:REPeat", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(c.world.laser.repeat));
             int v = 0;
             if (GetChoice(c, {"ONEWay", "TWOWay"}, &v))
                 c.world.laser.repeat = v;
         }},
        {"SOURce#:WAVelength:SWEep:CYCLes", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(c.world.laser.cycles));
             int v = 0;
             if (!OneParam(c))
                 return;
             if (!scpi::Integer(c.params[0], &v) || v < 0 || v > 999)
                 return c.mf.Error(-224, "Illegal parameter value");
             c.world.laser.cycles = v;
         }},
        {"SOURce#:WAVelength:SWEep:DWELl", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.6E", c.world.laser.dwell));
             double v = 0;
             if (GetNumber(c, Unit::Time, &v) && InRange(c, v, 0.0, 100.0))
                 c.world.laser.dwell = v;
         }},
        {"SOURce#:WAVelength:SWEep:STARt", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.12E", c.world.laser.start));
             double v = 0;
             // Only the wavelength limits are checked, not start against stop, so a client may
             // send the two in either order.
             if (GetNumber(c, Unit::Wavelength, &v) && InRange(c, v, kMinWavelength, kMaxWavelength))
                 c.world.laser.start = v;
         }},
        {"SOURce#:WAVelength:SWEep:STOP", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.12E", c.world.laser.stop));
             double v = 0;
             if (GetNumber(c, Unit::Wavelength, &v) && InRange(c, v, kMinWavelength, kMaxWavelength))
                 c.world.laser.stop = v;
         }},
        {"SOURce#:WAVelength:SWEep:STEP", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.12E", c.world.laser.step));
             double v = 0;
             // From 0.1 pm to 100 nm, written in metres.
             if (GetNumber(c, Unit::Wavelength, &v) && InRange(c, v, 1e-13, 100e-9))
                 c.world.laser.step = v;
         }},
        {"SOURce#:WAVelength:SWEep:SPEed", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.6E", c.world.laser.speed));
             double v = 0;
             // From 0.01 nm/s to 200 nm/s, written in metres per second.
             if (GetNumber(c, Unit::Speed, &v) && InRange(c, v, 1e-11, 200e-9))
                 c.world.laser.speed = v;
         }},
        {"SOURce#:WAVelength:SWEep:LLOGging", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(c.world.laser.logNext ? "1" : "0");
             bool v = false;
             if (GetBool(c, &v))
                 c.world.laser.logNext = v;
         }},
        {"SOURce#:WAVelength:SWEep:?STATe", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             // Time advances before the flag is read, so the poll that carries the sweep past its
             // end already answers 0.
             if (c.query) {
                 // Asking is what lets bench time pass during a sweep.
                 c.world.Advance(c.world.config.queryStepMs / 1000.0);
                 return c.mf.Reply(c.world.laser.sweeping ? "1" : "0");
             }
             int v = 0;
             if (!GetChoice(c, {"STOP", "STARt", "PAUSe", "CONTinue"}, &v))
                 return;
             // The values follow the keyword order above: 0 stops, 1 starts, and 2 and 3 are
             // understood but refused with a settings conflict. Stopping only clears the flag; the
             // rest of the laser's state is left alone here.
             if (v == 1)
                 c.world.StartSweep(c.mf);
             else if (v == 0)
                 c.world.laser.sweeping = false;
             else
                 c.mf.Error(-221, "Settings conflict;sweeps are not paused");
         }},
        {"SOURce#:WAVelength:?CW", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.12E", c.world.laser.wavelength));
             double v = 0;
             if (!GetNumber(c, Unit::Wavelength, &v) || !InRange(c, v, kMinWavelength, kMaxWavelength))
                 return;
             // Setting a fixed wavelength ends a running sweep. This is reached only with a valid
             // value, so a refused one leaves the sweep running.
             c.world.laser.sweeping = false;
             c.world.laser.wavelength = v;
         }},
        {"SOURce#:READout:DATa", false, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.params.size() != 1 || !scpi::Keyword(c.params[0], "LLOGging"))
                 return c.mf.Error(-224, "Illegal parameter value");
             c.mf.Reply(std::to_string(c.world.laser.logged.size()));
         }},
        {"SOURce#:READout:POINts", false, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.params.size() != 1 || !scpi::Keyword(c.params[0], "LLOGging"))
                 return c.mf.Error(-224, "Illegal parameter value");
             const auto& l = c.world.laser.logged;
             c.mf.Reply(Block(l.data(), l.size() * sizeof(double)));
         }},
        {"OUTPut#:PATH", true, true,
         [](Context& c) {
             if (!LaserOf(c))
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(c.world.laser.path));
             int v = 0;
             if (GetChoice(c, {"HIGHpower", "LOWSse"}, &v))
                 c.world.laser.path = v;
         }},
        // Triggers: slot 0 is the laser, others the modules (per module).
        {"TRIGger#:?CHANnel#1:INPut:REAR", true, true,
         [](Context& c) {
             Module* m = ModuleOf(c, c.sfx[0]);
             if (!m)
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(m->rear));
             bool v = false;
             if (GetBool(c, &v))
                 m->rear = v;
         }},
        {"TRIGger#:?CHANnel#1:INPut", true, true,
         [](Context& c) {
             // One header serves two kinds of hardware with different keyword lists: number 1
             // means NSTep for the laser but SMEasure for a module. The laser branch must return
             // before ModuleOf, which rejects slot 0.
             if (c.sfx[0] == 0) {
                 if (!LaserOf(c))
                     return;
                 if (c.query)
                     return c.mf.Reply(std::to_string(c.world.laser.triggerIn));
                 int v = 0;
                 if (GetChoice(c, {"IGNore", "NSTep", "SWStart"}, &v))
                     c.world.laser.triggerIn = v;
                 return;
             }
             Module* m = ModuleOf(c, c.sfx[0]);
             if (!m)
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(m->triggerIn));
             int v = 0;
             if (GetChoice(c, {"IGNore", "SMEasure", "CMEasure"}, &v))
                 m->triggerIn = v;
         }},
        {"TRIGger#:?CHANnel#1:OUTPut", true, true,
         [](Context& c) {
             if (c.sfx[0] == 0) {
                 if (!LaserOf(c))
                     return;
                 if (c.query)
                     return c.mf.Reply(std::to_string(c.world.laser.triggerOut));
                 int v = 0;
                 if (GetChoice(c, {"DISabled", "MODulation", "STFinished", "SWSTarted"}, &v))
                     c.world.laser.triggerOut = v;
                 return;
             }
             Module* m = ModuleOf(c, c.sfx[0]);
             if (!m)
                 return;
             if (c.query)
                 return c.mf.Reply(std::to_string(m->triggerOut));
             int v = 0;
             if (GetChoice(c, {"DISabled", "AVGover", "MEASure"}, &v))
                 m->triggerOut = v;
         }},
        // Power meters.
        {"SENSe#:?CHANnel#1:POWer:WAVelength", true, true,
         [](Context& c) {
             Head* h = HeadOf(c);
             if (!h)
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%.12E", h->wavelength));
             double v = 0;
             if (GetNumber(c, Unit::Wavelength, &v) && InRange(c, v, 800e-9, 1700e-9))
                 h->wavelength = v;
         }},
        {"SENSe#:?CHANnel#1:POWer:ATIMe", true, true,
         [](Context& c) {
             // The head is looked up only to check that the channel exists. The averaging time
             // belongs to the module, so setting it through one head changes it for the other as
             // well.
             if (!HeadOf(c))
                 return;
             Module& m = c.mf.Slot(c.sfx[0]);
             if (c.query)
                 return c.mf.Reply(Format("%.6E", m.averagingTime));
             double v = 0;
             if (GetNumber(c, Unit::Time, &v) && InRange(c, v, 1e-4, 10.0))
                 m.averagingTime = v;
         }},
        {"SENSe#:?CHANnel#1:POWer:RANGe:AUTO", true, true,
         [](Context& c) {
             Head* h = HeadOf(c);
             if (!h)
                 return;
             if (c.query)
                 return c.mf.Reply(h->autoRange ? "1" : "0");
             bool v = false;
             if (GetBool(c, &v))
                 h->autoRange = v;
         }},
        {"SENSe#:?CHANnel#1:POWer:RANGe:?UPPer", true, true,
         [](Context& c) {
             Head* h = HeadOf(c);
             if (!h)
                 return;
             if (c.query)
                 return c.mf.Reply(Format("%+.0f", h->range));
             double v = 0;
             // The value is checked before it is rounded. For example -25 becomes -2.5, rounds up
             // to -2 and selects the -20 dBm range. The small amount subtracted keeps a value that
             // is a hair above a decade through rounding error, such as -29.9999999999, on -30
             // instead of lifting it to -20.
             if (!GetNumber(c, Unit::Power, &v) || !InRange(c, v, -70.0, 10.0))
                 return;
             // Ranges come in decades; a value between them takes the next one up.
             h->range = std::ceil(v / 10.0 - 1e-9) * 10.0;
             // Choosing a range by hand switches automatic ranging off.
             h->autoRange = false;
         }},
        {"SENSe#:?CHANnel#1:FUNCtion:PARameter:LOGGing", true, true,
         [](Context& c) {
             Module* m = ModuleOf(c, c.sfx[0]);
             // ModuleOf comes first and || stops at the first failure, so a wrong slot queues one
             // error, not two.
             if (!m || !HeadOf(c))
                 return;
             if (c.query) {
                 char text[64];
                 std::snprintf(text, sizeof text, "%d,%.6E", m->logPoints, m->logAverage);
                 return c.mf.Reply(text);
             }
             int points = 0;
             double average = 0;
             if (c.params.size() != 2)
                 return c.mf.Error(-109, "Missing parameter");
             if (!scpi::Integer(c.params[0], &points) || !scpi::Number(c.params[1], Unit::Time, &average))
                 return c.mf.Error(-224, "Illegal parameter value");
             // Both values are checked before either is stored, so a bad averaging time cannot
             // leave a new point count paired with the old time.
             if (!InRange(c, points, 1, kMaxLogPoints) || !InRange(c, average, 1e-4, 10.0))
                 return;
             m->logPoints = points;
             m->logAverage = average;
         }},
        {"SENSe#:?CHANnel#1:FUNCtion:STATe", true, true,
         [](Context& c) {
             Module* m = ModuleOf(c, c.sfx[0]);
             if (!m || !HeadOf(c))
                 return;
             if (c.query) {
                 // Each status query moves bench time on by the configured step, so a client that
                 // polls sees the log progress. With a step of 50 ms, twenty polls make one
                 // second. The state is read afterwards and so reflects the new time.
                 c.world.Advance(c.world.config.queryStepMs / 1000.0);
                 return c.mf.Reply(LogStateText(m->logState));
             }
             if (c.params.size() != 2)
                 return c.mf.Error(-109, "Missing parameter");
             if (!scpi::Keyword(c.params[0], "LOGGing"))
                 return c.mf.Error(-224, "Illegal parameter value");
             if (scpi::Keyword(c.params[1], "STARt")) {
                 // Logging runs for the whole module: starting it through either head empties the
                 // logs of all its heads, so their samples stay in step.
                 for (Head& h : m->heads)
                     h.log.clear();
                 m->logState = LogState::Progress;
                 // The first sample is due one full averaging time after the start, not at the
                 // start itself.
                 m->nextSample = c.world.now + m->logAverage;
             } else if (scpi::Keyword(c.params[1], "STOP")) {
                 // Only a log in progress becomes Stopped. A stop sent after completion leaves the
                 // state at Complete, and samples already taken are kept for RESult.
                 if (m->logState == LogState::Progress)
                     m->logState = LogState::Stopped;
             } else {
                 c.mf.Error(-224, "Illegal parameter value");
             }
         }},
        {"SENSe#:?CHANnel#1:FUNCtion:RESult", false, true,
         [](Context& c) {
             // Returns the samples this head has so far, without checking the logging state; an
             // empty log gives the block "#10".
             Head* h = HeadOf(c);
             if (h)
                 c.mf.Reply(Block(h->log.data(), h->log.size() * sizeof(float)));
         }},
        {"FETCh#:?CHANnel#1:?SCALar:POWer:?DC", false, true, FetchPower},
        {"READ#:?CHANnel#1:?SCALar:POWer:?DC", false, true, FetchPower},
    };
    return table;
}

}  // namespace

// The first kind goes to slot 1, since slot 0 is the laser's. Kinds beyond the last slot are
// ignored, and slots without an entry keep the module's default kind.
Mainframe::Mainframe(World* world, int index, const std::vector<ModuleKind>& kinds) : world_(world), index_(index)
{
    for (std::size_t s = 0; s < kinds.size() && s < kSlots; ++s)
        modules_[s + 1].kind = kinds[s];
}

// Appends an error in the form code,"text". When the queue is full the newest entry is replaced by
// the overflow marker, so the oldest errors, usually closest to the cause, survive. Further errors
// change nothing until SYSTem:ERRor? or *CLS makes room.
void Mainframe::Error(int code, const char* text)
{
    if (errors_.size() >= kMaxErrors) {
        errors_.back() = "-350,\"Queue overflow\"";
        return;
    }
    errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
}

// Adds one answer to the output, separated by ';' from one still waiting. Write empties the output
// before it runs a message, so only answers to the same message are joined: two queries in one
// message give "a;b".
void Mainframe::Reply(std::string text)
{
    if (!output_.empty() && outputPos_ < output_.size())
        output_ += ";";
    output_ += text;
}

// Runs a whole message at once: each command goes through Execute, and the answers collect in
// output_ until Read fetches them. The world's mutex is held throughout, so handlers may use World
// and the laser without locking.
void Mainframe::Write(std::string_view message)
{
    std::lock_guard lock(world_->mutex);
    if (detached_)
        return;
    // A new message throws away an answer that was not read; only a lone
    // terminator left behind a block is no loss.
    if (outputPos_ < output_.size()) {
        // The unread remainder has to be examined before the output is cleared below. A client
        // that reads a block by its stated length leaves just the newline, which is why that case
        // raises no error.
        const std::string_view rest = std::string_view(output_).substr(outputPos_);
        if (rest != "\n")
            Error(-410, "Query INTERRUPTED");
    }
    output_.clear();
    outputPos_ = 0;
    for (const std::string& command : scpi::SplitMessage(message))
        Execute(command);
    // One terminator ends the joined answers of the message. A message without answers leaves the
    // output empty, so a later Read finds nothing.
    if (!output_.empty())
        output_ += "\n";
}

// Hands out the pending answer in pieces of at most max bytes, with outputPos_ remembering the
// place between calls. The end flag is set only together with the last byte; a return of 0 with
// the flag false means there was nothing to read. The bytes may be binary and are not
// zero-terminated, so the count must be used.
std::size_t Mainframe::Read(char* buffer, std::size_t max, bool* end)
{
    std::lock_guard lock(world_->mutex);
    *end = false;
    if (detached_ || outputPos_ >= output_.size())
        return 0;
    const std::size_t n = std::min(max, output_.size() - outputPos_);
    std::memcpy(buffer, output_.data() + outputPos_, n);
    outputPos_ += n;
    if (outputPos_ >= output_.size()) {
        *end = true;
        output_.clear();
        outputPos_ = 0;
    }
    return n;
}

// Runs one command in three steps: split it into header and parameters, handle the '*' commands
// here, and look up everything else in the table. Failures are queued with Error and never
// returned, so the remaining commands of the message still run.
void Mainframe::Execute(const std::string& command)
{
    std::string header = command;
    std::string paramText;
    const std::size_t space = command.find_first_of(" \t");
    if (space != std::string::npos) {
        header = command.substr(0, space);
        paramText = command.substr(space + 1);
    }
    // The question mark counts only as the last character of the header, before any parameters:
    // "WAV? X" is a query with a parameter, while "WAV ?" is a setting whose parameter is "?".
    const bool query = !header.empty() && header.back() == '?';
    if (query)
        header.pop_back();
    std::string upper = header;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    if (!upper.empty() && upper[0] == '*') {
        if (upper == "*IDN" && query) {
            char text[80];
            // The index is added to the first address, so each mainframe identifies itself with a
            // different serial number.
            std::snprintf(text, sizeof text, "TELVEX,ORVAN LWM-8164,SIM%05d,1.0.0", kFirstAddress + index_);
            Reply(text);
        } else if (upper == "*OPT" && query) {
            std::string text = HasLaser() ? "LWM-TLS" : "";
            for (int s = 1; s <= kSlots; ++s) {
                // The comma is written for empty slots too, so a field's position gives its slot:
                // field 0 is the laser and field 3 is slot 3, even when slots 1 and 2 are empty.
                text += ",";
                if (modules_[s].kind == ModuleKind::OneHead)
                    text += "LWM-PM1";
                else if (modules_[s].kind == ModuleKind::TwoHeads)
                    text += "LWM-PM2";
            }
            Reply(text);
        } else if (upper == "*OPC" && query) {
            Reply("1");          // nothing here runs in the background but sweeps and logging
        } else if ((upper == "*OPC" || upper == "*WAI") && !query) {
        } else if (upper == "*CLS" && !query) {
            // Clears only the error queue; settings and logs stay.
            errors_.clear();
        } else if (upper == "*RST" && !query) {
            if (HasLaser())
                world_->laser = Laser{};
            for (int s = 1; s <= kSlots; ++s) {
                // The kind describes the installed hardware rather than a setting, so it is saved
                // and put back after the module is replaced by a default one. Without that, a
                // reset would lose the configured modules. The error queue is not touched.
                const ModuleKind kind = modules_[s].kind;
                modules_[s] = Module{};
                modules_[s].kind = kind;
            }
            triggerConf_ = kTrigDefault;
        } else {
            Error(-113, "Undefined header");
        }
        return;
    }

    const Params params = scpi::SplitParams(paramText);
    Suffixes sfx;
    for (const Command& cmd : Commands()) {
        if (!scpi::MatchHeader(cmd.pattern, header, &sfx))
            continue;
        // The header is known but not in this form, for example a setting sent to a query-only
        // command. It is reported like an unknown header, and the search ends here.
        if ((query && !cmd.query) || (!query && !cmd.set)) {
            Error(-113, "Undefined header");
            return;
        }
        if (!cmd.handler) {           // SYSTem:ERRor?
            if (errors_.empty()) {
                Reply("+0,\"No error\"");
            } else {
                // Errors are read oldest first and removed as they are read, so a client can drain
                // the queue by asking until it gets +0.
                Reply(errors_.front());
                errors_.pop_front();
            }
            return;
        }
        Context c{*this, *world_, sfx, params, query};
        cmd.handler(c);
        return;
    }
    Error(-113, "Undefined header");
}

}  // namespace telvex::bench::detail
