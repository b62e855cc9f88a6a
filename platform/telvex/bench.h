// The simulated lab bench behind the lightwave mainframe driver: one or two
// mainframes on GPIB (addresses 20 and 21), a tunable laser in slot 0 of the
// first, power-meter modules with one or two heads in slots 1 to 17, and a
// component under test between the laser and the heads. Everything lives in
// this process.
//
// Time on the bench is simulated: it moves on only when the tool asks for a
// state (sweep state, logging state) or waits through Sleep, so a sweep that
// takes minutes on real hardware ends after a few thousand queries.
//
// The bench is set up from the environment when first used (see
// ConfigFromEnvironment) or by Configure, which tests call.
#pragma once

#include "platform/telvex/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace telvex::bench {

constexpr int kFirstAddress = 20;     // mainframe m answers at 20 + m
constexpr int kSlots = 17;            // module slots 1..17; slot 0 holds the laser

enum class ModuleKind : int { Empty = 0, OneHead = 1, TwoHeads = 2 };

// What the heads are connected to. Auto plays the operator: the patch cord
// during a reference sweep (a sweep without wavelength logging, as taken for
// a power-meter calibration), the component at all other times.
enum class Fixture { Auto, Component, PatchCord };

struct Config {
    // Module kinds from slot 1 of each mainframe present; none: nobody answers.
    std::vector<std::vector<ModuleKind>> mainframes{{ModuleKind::TwoHeads, ModuleKind::TwoHeads}};
    std::string component = "bandpass";   // see ParseComponent
    Fixture fixture = Fixture::Auto;
    double wavelengthError = 0.0;         // m: the laser's true minus its set wavelength
    double sweepJitter = 0.0;             // m rms: scatter of the sweep's step positions
    std::vector<double> sweepErrors;      // m: added to step i of every sweep (where given)
    bool noise = true;                    // meter noise, repeatable by the seed
    uint32_t seed = 1;
    bool idealSetup = false;              // no laser ripple, fibre loss or meter slope: readings are exact
    uint32_t queryStepMs = 50;            // bench time that one state query lets pass
    bool instantSleep = false;            // Sleep moves bench time on without waiting
};

// Defaults, then the settings of the environment:
//   KOLV_SIM_MAINFRAMES   slot kinds per mainframe, mainframes split by ';',
//                         slots from 1 by ',' (0 empty, 1 one head, 2 two heads):
//                         "2,2" (default), "2,0,1;1"; "none" or "" for no mainframe
//   KOLV_SIM_COMPONENT    the component under test (ParseComponent)
//   KOLV_SIM_FIXTURE      auto, component or patchcord
//   KOLV_SIM_WAVELENGTH_ERROR, KOLV_SIM_SWEEP_JITTER   in pm
//   KOLV_SIM_NOISE        0 or 1;  KOLV_SIM_SEED  a number
//   KOLV_SIM_INSTANT      1: waits take no real time
// A value that is not understood is reported on standard error and the
// default is kept.
Config ConfigFromEnvironment();

// Rebuilds the bench: new mainframes replace the old ones (sessions opened
// on the old ones stop answering), time starts at 0. False, with the reason,
// when the component text is not understood; the bench then stays as it was.
bool Configure(const Config& config, std::string* error = nullptr);
// Sets the bench up from the environment unless that has been done.
void EnsureConfigured();
// Takes the bench down: no mainframe answers until the next use sets it up
// from the environment again.
void Reset();

bool SetComponent(std::string_view setting, std::string* error = nullptr);
void SetFixture(Fixture fixture);

// The tool's sleep. Bench time moves on by ms, and the call waits that long
// in real time unless instantSleep is set.
void Sleep(uint32_t ms);
uint64_t SleptMs();                   // total asked of Sleep since Configure
double Now();                         // bench time, s

// What the bench would show, for comparing measurements with the truth.
// head: the head's position over all mainframes in table order.
double ComponentLossDb(int head, double wavelength);
int HeadCount();

}  // namespace telvex::bench
