// Inside of the simulated bench: the laser, the mainframes with their
// modules, the bench clock and the light that reaches each head. Only the
// bench and the mainframes' command handling use this header.
#pragma once

#include "platform/telvex/bench.h"
#include "platform/visa/visa_bus.h"

#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace telvex::bench::detail {

constexpr double kHeadroomDb = 5.0;        // a fixed range reads up to this much above its value
constexpr float kOverRangeWatts = 3.4028235e38f;
constexpr double kMinWavelength = 1440e-9; // tuning range of the laser
constexpr double kMaxWavelength = 1640e-9;
constexpr int kMaxLogPoints = 100000;
constexpr int kMaxSweepSteps = 1000000;

enum TriggerConf { kTrigDisabled = 0, kTrigDefault = 1, kTrigPass = 2, kTrigLoop = 3 };
enum LaserOutputTrigger { kLaserOutDisabled = 0, kLaserOutModulation = 1, kLaserOutStepFinished = 2, kLaserOutSweepStart = 3 };
enum MeterInputTrigger { kMeterInIgnore = 0, kMeterInSingle = 1, kMeterInComplete = 2 };
enum class LogState { None, Progress, Complete, Stopped };

struct Head {
    double wavelength = 1550e-9;   // what the meter is told the light is
    bool autoRange = true;
    double range = 0.0;            // dBm, when not automatic
    std::vector<float> log;        // logged powers, W
};

struct Module {
    ModuleKind kind = ModuleKind::Empty;
    Head heads[2];
    // Averaging, triggers and logging belong to the module: both heads follow.
    double averagingTime = 0.1;         // s
    int triggerIn = kMeterInIgnore;
    int triggerOut = 0;
    int rear = 0;
    int logPoints = 100;
    double logAverage = 0.1;
    LogState logState = LogState::None;
    double nextSample = 0.0;             // bench time of the next sample without triggers
    int HeadCount() const { return static_cast<int>(kind); }
};

struct Laser {
    bool on = false;
    double power = 0.0;                  // dBm, set
    int unit = 0;                        // 0 dBm, 1 W (how the power is shown)
    double wavelength = 1550e-9;         // set
    int path = 0;                        // output 0 high power, 1 low SSE
    int triggerIn = 0;
    int triggerOut = kLaserOutDisabled;
    int sweepMode = 2;                   // 0 stepped, 1 manual, 2 continuous
    int repeat = 0;
    int cycles = 1;
    double dwell = 0.0;
    double start = 1520e-9, stop = 1570e-9, step = 1e-12, speed = 5e-9;
    bool logNext = false;                // wavelength logging armed for the next sweep
    bool sweeping = false;
    bool logThis = false;
    bool reference = false;              // this sweep is a reference sweep (no logging)
    double sweepStart = 0.0;
    int nextStep = 0, lastStep = 0;
    std::vector<double> logged;          // m, true wavelength at each step
};

class World;

class Mainframe final : public visa::bus::Device {
public:
    Mainframe(World* world, int index, const std::vector<ModuleKind>& kinds);
    void Write(std::string_view message) override;
    std::size_t Read(char* buffer, std::size_t max, bool* end) override;

    int Index() const { return index_; }
    bool HasLaser() const { return index_ == 0; }
    int TriggerConf() const { return triggerConf_; }
    Module& Slot(int s) { return modules_[s]; }
    void Detach() { detached_ = true; }

    // Command handling; the world's lock is held.
    void Execute(const std::string& command);
    void Error(int code, const char* text);
    void Reply(std::string text);

    int triggerConf_ = kTrigDefault;

private:
    World* world_;
    int index_;
    bool detached_ = false;
    Module modules_[kSlots + 1];
    std::deque<std::string> errors_;
    std::string output_;
    std::size_t outputPos_ = 0;
};

class World {
public:
    static World& Get();

    std::mutex mutex;
    Config config;
    std::unique_ptr<Component> component;
    std::vector<std::shared_ptr<Mainframe>> mainframes;
    Laser laser;
    double now = 0.0;
    uint64_t slept = 0;
    bool configured = false;
    std::mt19937_64 rng{1};

    void ConfigureLocked(const Config& c, std::unique_ptr<Component> comp);
    void Advance(double seconds);
    void StartSweep(Mainframe& mf);
    int HeadIndex(int mainframe, int slot, int head) const;
    double TrueWavelengthNow() const;
    // One meter reading of the light at `wavelength`: W, or over-range.
    float Reading(int headIndex, const Head& head, double wavelength, double averagingTime, bool* overRange);
    double LightDbm(int headIndex, const Head& head, double wavelength) const;

private:
    void SweepStep();
    void Trigger(double wavelength);
    void Sample(Mainframe& mf, int slot, double wavelength);
    double Gaussian();
};

}  // namespace telvex::bench::detail
