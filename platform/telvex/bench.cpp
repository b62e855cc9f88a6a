/*
 * Runs the bench as a small event simulation: one shared World holds laser, mainframes, component,
 * random generator and clock, guarded by one mutex. Advance moves the clock from event to event,
 * either a sweep step, which can trigger meter modules, or a timed sample of a module that ignores
 * triggers. Both lead to Sample, which logs a Reading built from the optical path in LightDbm.
 * Public functions that need a bench call EnsureConfigured before they lock, because the mutex is
 * not recursive.
 */
#include "platform/telvex/bench.h"
#include "platform/telvex/bench_world.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

namespace telvex::bench {
namespace detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fixed habits of the set-up that a calibration takes out: the laser's power
// ripple over its range, the loss of the fibres and connectors to each head,
// and a meter that reads a little off when the light is not at the
// wavelength it was told.
double LaserRippleDb(double wl) { return 0.08 + 0.15 * std::sin(2.0 * kPi * (wl - 1520e-9) / 23e-9); }
// The head number raises the mean loss and shifts the phase of the ripple, so heads differ: the
// mean is 0.25 dB for head 0 and 0.37 dB for head 3.
double FibreLossDb(int head, double wl)
{
    return 0.25 + 0.04 * head + 0.03 * std::sin(2.0 * kPi * (wl - 1500e-9) / 11e-9 + head);
}
constexpr double kMeterSlopeDbPerM = -0.01e9;   // -0.01 dB per nm off the set wavelength

// Picks the 10 dB step at or above the power, kept within -70 to 10 dBm: -23.4 dBm gives
// ceil(-2.34) * 10 = -20. No light, which arrives as minus infinity, takes the lowest range.
double AutoRange(double dbm)
{
    if (!std::isfinite(dbm))
        return -70.0;
    return std::fmin(10.0, std::fmax(-70.0, std::ceil(dbm / 10.0) * 10.0));
}

}  // namespace

World& World::Get()
{
    static World world;
    return world;
}

// The caller holds the mutex. Old mainframes are marked detached as well as taken off the bus,
// since a shared pointer held elsewhere can outlive the list. The generator is seeded afresh, so
// equal settings and equal calls give equal noise.
void World::ConfigureLocked(const Config& c, std::unique_ptr<Component> comp)
{
    for (auto& mf : mainframes) {
        mf->Detach();
        visa::bus::Detach(kFirstAddress + mf->Index());
    }
    mainframes.clear();
    config = c;
    component = std::move(comp);
    laser = Laser{};
    now = 0.0;
    slept = 0;
    rng.seed(c.seed);
    for (std::size_t m = 0; m < c.mainframes.size() && m < 2; ++m) {
        auto mf = std::make_shared<Mainframe>(this, static_cast<int>(m), c.mainframes[m]);
        mainframes.push_back(mf);
        visa::bus::Attach(kFirstAddress + static_cast<int>(m), mf);
    }
    configured = true;
}

// Counts the heads of the slots that come earlier in table order. With modules "2,0,1;1", slot 1
// of mainframe 1 follows 2 + 0 + 1 heads, so its head 0 has index 3. An unknown mainframe or slot
// gives -1.
int World::HeadIndex(int mainframe, int slot, int head) const
{
    int index = 0;
    for (const auto& mf : mainframes)
        for (int s = 1; s <= kSlots; ++s) {
            if (mf->Index() == mainframe && s == slot)
                return index + head;
            index += mf->Slot(s).HeadCount();
        }
    return -1;
}

double World::Gaussian()
{
    std::normal_distribution<double> normal(0.0, 1.0);
    return normal(rng);
}

double World::TrueWavelengthNow() const
{
    double wl = laser.wavelength;
    if (laser.sweeping)
        wl = std::fmin(laser.stop, laser.start + laser.speed * (now - laser.sweepStart));
    return wl + config.wavelengthError;
}

// Adds up the path in dB, from the set laser power to the meter's slope. A head told 1550 nm that
// gets 1560 nm reads 0.1 dB low from the slope alone. With the laser off the result is minus
// infinity, which Reading turns into zero power.
double World::LightDbm(int headIndex, const Head& head, double wl) const
{
    if (!laser.on || mainframes.empty())
        return -std::numeric_limits<double>::infinity();
    const bool ideal = config.idealSetup;
    bool throughComponent = true;
    if (config.fixture == Fixture::PatchCord)
        throughComponent = false;
    else if (config.fixture == Fixture::Auto)
        throughComponent = !(laser.sweeping && laser.reference);
    double dbm = laser.power + (ideal ? 0.0 : LaserRippleDb(wl));
    if (!ideal)
        dbm -= FibreLossDb(headIndex, wl);
    if (throughComponent && component)
        dbm -= component->LossDb(headIndex, wl);
    if (!ideal)
        dbm += kMeterSlopeDbPerM * (wl - head.wavelength);
    return dbm;
}

// Goes from dBm to mW, adds noise there, and returns watts. A fixed range of -20 dBm reads up to
// -15 dBm; beyond that the over-range value comes back and no random number is drawn.
float World::Reading(int headIndex, const Head& head, double wl, double averagingTime, bool* overRange)
{
    const double dbm = LightDbm(headIndex, head, wl);
    const double range = head.autoRange ? AutoRange(dbm) : head.range;
    *overRange = !head.autoRange && dbm > range + kHeadroomDb;
    if (*overRange)
        return kOverRangeWatts;
    double mw = std::isfinite(dbm) ? std::pow(10.0, dbm / 10.0) : 0.0;
    if (config.noise) {
        // The floor lies 60 dB below the range at 0.1 s and rises as the
        // averaging time gets shorter.
        const double sd = std::pow(10.0, (range - 60.0) / 10.0) * std::sqrt(0.1 / std::fmax(averagingTime, 1e-4));
        // On the 0 dBm range sd is 1e-6 mW at 0.1 s and twice that at 0.025 s.
        mw += sd * Gaussian();
    }
    // Noise around a dark reading can go below zero; the clamp keeps the power positive, so that a
    // logarithm of it stays finite.
    mw = std::fmax(mw, 1e-15);
    return static_cast<float>(mw * 1e-3);
}

// Adds one reading to the log of each head, so the logs of a module grow together and the first
// one stands for both when the points are counted. The module must have a head; both callers skip
// empty slots.
void World::Sample(Mainframe& mf, int slot, double wl)
{
    Module& m = mf.Slot(slot);
    for (int h = 0; h < m.HeadCount(); ++h) {
        bool over = false;
        const float w = Reading(HeadIndex(mf.Index(), slot, h), m.heads[h], wl, m.logAverage, &over);
        m.heads[h].log.push_back(w);
    }
    if (static_cast<int>(m.heads[0].log.size()) >= m.logPoints)
        m.logState = LogState::Complete;
}

// A trigger from the laser: its own mainframe's modules get it when the
// mainframe loops output triggers back; the trigger cable carries it to the
// other mainframe, whose modules get what arrives at its rear input.
void World::Trigger(double wl)
{
    const int origin = mainframes.empty() ? 0 : mainframes[0]->TriggerConf();
    for (auto& mf : mainframes) {
        // With the first mainframe at kTrigDefault, its own modules get nothing, while those of a
        // second one at kTrigDefault are reached.
        const bool reaches = mf->Index() == 0 ? origin == kTrigLoop
                                              : origin != kTrigDisabled && mf->TriggerConf() != kTrigDisabled;
        if (!reaches)
            continue;
        for (int s = 1; s <= kSlots; ++s) {
            Module& m = mf->Slot(s);
            if (m.kind == ModuleKind::Empty || m.logState != LogState::Progress || m.triggerIn == kMeterInIgnore)
                continue;
            // The meter averages over the stretch swept after the trigger.
            Sample(*mf, s, wl + laser.speed * m.logAverage / 2.0);
        }
    }
}

// Places step i at start + i * step plus its own error, so errors do not add up from step to step.
// The steps run from 0 to lastStep inclusive. Logging and triggering both depend on the output
// being set to fire when a step finishes.
void World::SweepStep()
{
    const int i = laser.nextStep;
    double error = config.wavelengthError;
    if (config.sweepJitter > 0.0)
        error += config.sweepJitter * Gaussian();
    if (i < static_cast<int>(config.sweepErrors.size()))
        error += config.sweepErrors[i];
    const double wl = laser.start + i * laser.step + error;
    if (laser.triggerOut == kLaserOutStepFinished) {
        if (laser.logThis)
            laser.logged.push_back(wl);
        Trigger(wl);
    }
    ++laser.nextStep;
    // Cleared only after the last trigger: LightDbm still needs sweeping and reference for that
    // sample to see the patch cord under Fixture::Auto.
    if (i >= laser.lastStep) {
        laser.sweeping = false;
        laser.wavelength = laser.stop;
        laser.reference = false;
        laser.logThis = false;
    }
}

void World::StartSweep(Mainframe& mf)
{
    if (laser.sweepMode != 2) {
        mf.Error(-221, "Settings conflict;only continuous sweeps");
        return;
    }
    const double span = laser.stop - laser.start;
    // The comparisons with zero are negated so that NaN fails too, and the limit on the step count
    // keeps the cast to int below in range.
    if (!(span > 0.0) || !(laser.step > 0.0) || !(laser.speed > 0.0) || laser.start < kMinWavelength ||
        laser.stop > kMaxWavelength || span / laser.step > kMaxSweepSteps) {
        mf.Error(-221, "Settings conflict;sweep parameters");
        return;
    }
    laser.sweeping = true;
    laser.sweepStart = now;
    laser.nextStep = 0;
    // 1520 to 1570 nm in steps of 1 pm gives 50000; the small addition keeps a quotient that
    // rounds to just under a whole number from losing its last step.
    laser.lastStep = static_cast<int>(std::floor(span / laser.step + 1e-6));
    laser.logThis = laser.logNext;
    laser.logNext = false;                 // logging is asked for sweep by sweep
    laser.reference = !laser.logThis;
    if (laser.logThis)
        laser.logged.clear();
}

// Handles the events due up to and including the new time, earliest first. Each pass compares the
// next sweep step with the next sample of the free-running modules; on a tie the sweep step goes
// first, because a sample must be strictly earlier to win. At 1 pm and 5 nm/s the sweep steps are
// 0.2 ms apart.
void World::Advance(double seconds)
{
    if (!(seconds > 0.0))
        return;
    const double end = now + seconds;
    while (true) {
        double next = std::numeric_limits<double>::infinity();
        Mainframe* freeMf = nullptr;
        int freeSlot = 0;
        if (laser.sweeping)
            next = laser.sweepStart + laser.nextStep * laser.step / laser.speed;
        for (auto& mf : mainframes)
            for (int s = 1; s <= kSlots; ++s) {
                const Module& m = mf->Slot(s);
                if (m.kind != ModuleKind::Empty && m.logState == LogState::Progress &&
                    m.triggerIn == kMeterInIgnore && m.nextSample < next) {
                    next = m.nextSample;
                    freeMf = mf.get();
                    freeSlot = s;
                }
            }
        if (next > end)
            break;
        // The clock has to move first, as TrueWavelengthNow works out the wavelength from it.
        now = next;
        if (freeMf) {
            Module& m = freeMf->Slot(freeSlot);
            m.nextSample += m.logAverage;
            Sample(*freeMf, freeSlot, TrueWavelengthNow());
        } else {
            SweepStep();
        }
    }
    now = end;
}

}  // namespace detail

namespace {

using detail::World;

// Splits at ';' and then at ','. Both loops also take the piece after a final separator, so "2;"
// gives a second mainframe without modules, while "2," and "2,,1" fail on the empty item. After a
// failure *out may hold part of the list.
bool ParseMainframes(const std::string& text, std::vector<std::vector<ModuleKind>>* out)
{
    out->clear();
    if (text.empty() || text == "none")
        return true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t semi = text.find(';', start);
        if (semi == std::string::npos)
            semi = text.size();
        const std::string frame = text.substr(start, semi - start);
        std::vector<ModuleKind> kinds;
        std::size_t s = 0;
        while (s <= frame.size()) {
            std::size_t comma = frame.find(',', s);
            if (comma == std::string::npos)
                comma = frame.size();
            const std::string item = frame.substr(s, comma - s);
            if (item == "0")
                kinds.push_back(ModuleKind::Empty);
            else if (item == "1")
                kinds.push_back(ModuleKind::OneHead);
            else if (item == "2")
                kinds.push_back(ModuleKind::TwoHeads);
            else if (!(item.empty() && frame.empty()))
                return false;
            s = comma + 1;
        }
        if (kinds.size() > kSlots)
            return false;
        out->push_back(kinds);
        start = semi + 1;
    }
    return out->size() <= 2;
}

bool ParseDouble(const char* text, double* value)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

void Complain(const char* name, const char* value)
{
    std::fprintf(stderr, "%s: \"%s\" not understood, default kept\n", name, value);
}

}  // namespace

Config ConfigFromEnvironment()
{
    Config c;
    if (const char* v = std::getenv("KOLV_SIM_MAINFRAMES")) {
        std::vector<std::vector<ModuleKind>> frames;
        if (ParseMainframes(v, &frames))
            c.mainframes = frames;
        else
            Complain("KOLV_SIM_MAINFRAMES", v);
    }
    if (const char* v = std::getenv("KOLV_SIM_COMPONENT")) {
        std::string error;
        // Parsed here only to check it; the text is kept and parsed again when the bench is built.
        if (ParseComponent(v, &error))
            c.component = v;
        else
            std::fprintf(stderr, "KOLV_SIM_COMPONENT: %s; default kept\n", error.c_str());
    }
    if (const char* v = std::getenv("KOLV_SIM_FIXTURE")) {
        const std::string f = v;
        if (f == "auto")
            c.fixture = Fixture::Auto;
        else if (f == "component")
            c.fixture = Fixture::Component;
        else if (f == "patchcord")
            c.fixture = Fixture::PatchCord;
        else
            Complain("KOLV_SIM_FIXTURE", v);
    }
    double d = 0;
    if (const char* v = std::getenv("KOLV_SIM_WAVELENGTH_ERROR")) {
        if (ParseDouble(v, &d) && std::fabs(d) <= 1000.0)
            c.wavelengthError = d * 1e-12;
        else
            Complain("KOLV_SIM_WAVELENGTH_ERROR", v);
    }
    if (const char* v = std::getenv("KOLV_SIM_SWEEP_JITTER")) {
        if (ParseDouble(v, &d) && d >= 0.0 && d <= 1000.0)
            c.sweepJitter = d * 1e-12;
        else
            Complain("KOLV_SIM_SWEEP_JITTER", v);
    }
    if (const char* v = std::getenv("KOLV_SIM_NOISE")) {
        if (std::string(v) == "0" || std::string(v) == "1")
            c.noise = std::string(v) == "1";
        else
            Complain("KOLV_SIM_NOISE", v);
    }
    if (const char* v = std::getenv("KOLV_SIM_SEED")) {
        if (ParseDouble(v, &d) && d >= 0.0 && d <= 4294967295.0 && d == std::floor(d))
            c.seed = static_cast<uint32_t>(d);
        else
            Complain("KOLV_SIM_SEED", v);
    }
    if (const char* v = std::getenv("KOLV_SIM_INSTANT")) {
        if (std::string(v) == "0" || std::string(v) == "1")
            c.instantSleep = std::string(v) == "1";
        else
            Complain("KOLV_SIM_INSTANT", v);
    }
    return c;
}

bool Configure(const Config& config, std::string* error)
{
    std::string scratch;
    auto component = ParseComponent(config.component, error ? error : &scratch);
    if (!component)
        return false;
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    w.ConfigureLocked(config, std::move(component));
    return true;
}

// Checks twice: the environment is read without the lock, and another thread may have set the
// bench up by then. The second check keeps that bench from being replaced.
void EnsureConfigured()
{
    World& w = World::Get();
    {
        std::lock_guard lock(w.mutex);
        if (w.configured)
            return;
    }
    Config c = ConfigFromEnvironment();
    std::lock_guard lock(w.mutex);
    if (w.configured)
        return;
    auto component = ParseComponent(c.component, nullptr);
    w.ConfigureLocked(c, std::move(component));
}

void Reset()
{
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    Config none;
    none.mainframes.clear();
    w.ConfigureLocked(none, nullptr);
    // ConfigureLocked has just set this flag; clearing it makes the next EnsureConfigured read the
    // environment.
    w.configured = false;
}

bool SetComponent(std::string_view setting, std::string* error)
{
    auto component = ParseComponent(setting, error);
    if (!component)
        return false;
    // The bench must exist first, or a later set-up from the environment would replace this
    // component. Clock, laser and logs carry on.
    EnsureConfigured();
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    w.config.component = std::string(setting);
    w.component = std::move(component);
    return true;
}

void SetFixture(Fixture fixture)
{
    EnsureConfigured();
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    w.config.fixture = fixture;
}

void Sleep(uint32_t ms)
{
    EnsureConfigured();
    World& w = World::Get();
    bool instant = false;
    {
        // The lock covers only the simulated time; the real wait comes after it is released, so
        // other threads can use the bench meanwhile.
        std::lock_guard lock(w.mutex);
        w.slept += ms;
        w.Advance(ms / 1000.0);
        instant = w.config.instantSleep;
    }
    if (!instant && ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t SleptMs()
{
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    return w.slept;
}

double Now()
{
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    return w.now;
}

double ComponentLossDb(int head, double wavelength)
{
    EnsureConfigured();
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    return w.component ? w.component->LossDb(head, wavelength) : 0.0;
}

int HeadCount()
{
    EnsureConfigured();
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    int n = 0;
    for (auto& mf : w.mainframes)
        for (int s = 1; s <= kSlots; ++s)
            n += mf->Slot(s).HeadCount();
    return n;
}

}  // namespace telvex::bench
