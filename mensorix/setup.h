// The set-up of one measurement start.
//
// From the measurement parameters and the module calibration: the range
// (estimated with a short shot when it is automatic), the range class, the
// pulse width, the averaging depths, the pulse-filter percentage, the
// receiver bandwidth, the board's measurement mode and the sampling. The
// computation touches neither the shared record nor the board; it talks to
// the board only through the length-shot hook, and the caller stores what
// comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "dravisk/model/structs.h"
#include "mensorix/dsp_parameters.h"

namespace mensorix {

inline constexpr int kLengthShotTries = 3;
inline constexpr uint16_t kLengthEstimateMode = 20;   // measurement mode of the shot
inline constexpr int32_t kLengthEstimateParameter = 15;
inline constexpr int16_t kFrontConnectorWarning = 361;  // error number

// What the board answered to a length-estimating shot.
struct LengthShotAnswer {
    DSP_Result_st result{};  // the DSP result as stored after reading it
    HwData_st hwData{};      // the current trace's hardware data after the result was published
};

// One length-estimating shot. The host stores block and hwData (measurement
// mode 20), sends the block as a command and waits for the result interrupt
// at most 2000 ms. On a time-out it resets the board and answers nothing; on
// a result it reads and publishes it and answers it.
using LengthShot =
    std::function<std::optional<LengthShotAnswer>(const Set_DSP_RAM_st& block, const HwData_st& hwData)>;

struct SetupHooks {
    LengthShot lengthShot;
    WavelengthChange changeWavelength;
};

struct SetupInputs {
    DspInputs records;                 // calibration, stored block, current hardware data, working parameters, user mode
    uint16_t fcWarningThreshold = 0;   // CDeviceSettings::GetFCWarningThreshold
    bool familyA = false;              // decided when the process started
    std::string_view moduleType;       // family B is looked for at every set-up
    uint32_t stop = 0;                 // mm; 0 = automatic range
    uint16_t pulse = 0;                // ns; 0 = automatic pulse width
};

enum class SetupOutcome : uint8_t {
    Done,
    Refused,                // the block could not be computed: nothing to store, nothing to send
    LengthEstimateFailed,   // no answer to three shots, or a negative length: stop the measurement, send nothing
};

// What the set-up chose, for the caller and for the tests.
struct SetupChoices {
    int64_t length = 0;              // L, mm: estimated length plus a fifth
    uint32_t stop = 0;               // mm
    int rangeIndex = 0;
    int optimisation = 0;            // as applied (standard for reflectance)
    uint16_t pulse = 0;              // ns
    double pulseLength = 0;          // mm of fibre
    int samplesPerPulse = 0;         // as computed (the block gets at least 1)
    int depth1 = 0;
    int depth2 = 0;
    uint16_t bandwidthCode = 0;
    int percentage = 0;
    uint32_t filter = 0;
    uint16_t measMode = 0;           // the trace's new measurement mode
    uint16_t displayUpdateTime = 0;  // ms
    int lengthShots = 0;             // shots sent
    uint16_t frontConnector = 0;
    bool frontConnectorWarning = false;  // report error 361; the measurement goes on
};

struct SetupResult {
    SetupOutcome outcome = SetupOutcome::Refused;
    DspRefusal refusal = DspRefusal::None;  // why, when refused
    Set_DSP_RAM_st block{};                 // to store (SetDSPRAM)
    HwData_st hwData{};                     // to store (SetHwData (-1)); carries mode, filter, bandwidth, display update time
    MeasParameters_st params{};             // the working parameters as the set-up left them
    ParameterWrites writes;                 // to make through CMeasParameters, then FlushParameters
    SetupChoices choices;
};

// The set-up of a start. state is updated only when it is done; the caller
// then stores the block and the hardware data, makes the writes (and reports
// error 361 when asked), and sends the parameters. On a refusal or a failed
// length estimate it sends nothing.
SetupResult ComputeSetup(const SetupInputs& in, SamplingState& state, const SetupHooks& hooks);

}  // namespace mensorix
