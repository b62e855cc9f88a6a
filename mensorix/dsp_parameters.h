// The DSP parameter block of one parameter send.
//
// Computed from the module calibration, the block last stored, the current
// trace's hardware data and the working measurement parameters. Nothing here
// touches the shared record or the board: the caller reads the records,
// stores what comes back and writes the block to the board, or, when the
// computation refuses, writes nothing and does not pulse the board.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "dravisk/model/structs.h"

namespace mensorix {

inline constexpr double kSpeedOfLight = 299792458.0;  // m/s
inline constexpr uint16_t kFirstSendOffset = 512;     // trace offset that marks the first send of a set-up
inline constexpr int32_t kReservedMemoryWords = 544;  // trace memory the board keeps for itself
inline constexpr int32_t kMaxDecimation = 255;
inline constexpr int kMaxInterleaveExponent = 5;

// Calibration words that a module may leave at 0.
inline constexpr int32_t kDefaultMemoryLength = 16200;  // words
inline constexpr int32_t kDefaultDspClock = 180000;     // kHz
inline constexpr int32_t kDefaultClockDivider = 2;
inline constexpr int32_t kDefaultAcquisitionFactor = 8;

// The sampling as the last parameter send left it. It lives in the
// measurement process from one send to the next: the board control publishes
// count samples from traceOffset on.
struct SamplingState {
    uint16_t traceOffset = kFirstSendOffset;  // samples of trace memory before the published trace
    uint16_t count = 0;                       // samples published
    double sampleSpacing = 0;                 // s, mm per published sample
    // What the last computation found on the way.
    double frequency = 0;                     // f, kHz: sampling clock of one acquisition
    double baseSpacing = 0;                   // mm per sample at f
    double usableLength = 0;                  // mm that fit the memory at f
    double range = 0;                         // stop - start, mm
    double acquisitionRate = 0;               // a, kHz
    double periodLength = 0;                  // D, mm of fibre per acquisition period
    int interleaveFactor = 1;                 // 2^c
    uint16_t offsetSamples = 0;               // g
};

// Why a block was not computed. Every refusal leaves all records and the
// sampling state as they were.
enum class DspRefusal : uint8_t {
    None = 0,
    StartEqualsStop,    // an empty range: nothing to measure
    StopBeforeStart,    // a negative range
    NoRefractiveIndex,  // sector 0 has no refractive index; every length divides by it
    BadCalibration,     // clock, divider or acquisition factor not positive, or no memory beyond the reserved words
    NoAveragingCount,   // averaging count per update is 0 (pulse width 0 and none stored)
    NoRoomForTrace,     // the trace offset leaves no sample of the trace memory
    NoSampling,         // set-up only: the block was passed on as stored, so no sample spacing is known
};

const char* DspRefusalText(DspRefusal refusal);

// Writes to the working measurement parameters (and through them to the
// current trace) that the caller makes with CMeasParameters, then flushing.
struct ParameterWrites {
    std::optional<int32_t> startValue;       // SetStartValue (v, -1)
    std::optional<uint32_t> stopValue;       // SetStopValue (v, -1)
    std::optional<uint16_t> pulseWidth;      // SetPulseWidth (v, -1)
    std::optional<uint16_t> wavelength;      // SetWavelength (v, -1); made already when a hook was given
    std::optional<uint32_t> sampleDistance;  // SetSampleDistance (v, 0), 1/1000 mm
    std::optional<int32_t> sectorStart;      // SetRefIndexStartPos (v, 0) and SetRefIndexStartIndex (0, 0)

    void Merge(const ParameterWrites& later);  // later values win
};

// Sets the working wavelength through the data model, which also brings in
// the refractive-index sectors kept for that wavelength, and returns the
// working parameters as they then are. Without one, only the wavelength
// field of the copy changes.
using WavelengthChange = std::function<MeasParameters_st(uint16_t nm)>;

struct DspInputs {
    Calibration_st calibration{};   // CHwData::GetCalibration
    Set_DSP_RAM_st block{};         // CHwData::GetDSPRAM: the block last stored
    HwData_st hwData{};             // CHwData::GetHwData (-1)
    MeasParameters_st params{};     // the working parameters
    uint8_t userMode = USER_MODE_EASY;
    WavelengthChange changeWavelength;
};

struct DspResult {
    DspRefusal refusal = DspRefusal::None;
    Set_DSP_RAM_st block{};         // to store (SetDSPRAM) and write to the board
    HwData_st hwData{};             // to store (SetHwData (-1))
    MeasParameters_st params{};     // the working parameters after the writes
    ParameterWrites writes;

    bool Written() const { return refusal == DspRefusal::None; }
};

// The block of one parameter send. state is updated only when the block is
// computed.
DspResult ComputeDspParameters(const DspInputs& in, SamplingState& state);

// ---------------------------------------------------------------------------
// The steps, one by one, for the set-up and the tests.
// ---------------------------------------------------------------------------

// The records a computation works on.
struct DspWork {
    Calibration_st calibration{};   // the defaults of 0 words filled in
    Set_DSP_RAM_st block{};
    HwData_st hwData{};
    MeasParameters_st params{};
    uint8_t userMode = USER_MODE_EASY;
    SamplingState state;
    ParameterWrites writes;
    const WavelengthChange* changeWavelength = nullptr;
};

// The nominal band of a calibration wavelength (850, 1310, 1550, 1625, 1650),
// or 0.
uint16_t WavelengthBand(int32_t nm);

// Board clock ticks of a pulse: rounded, and above 2 rounded to an even count.
int32_t PulseTicks(uint16_t pulseNs, int32_t clockKhz);

// Fills the block from the records and the calibration, works out f, the base
// spacing, the range and the usable length.
DspRefusal PrepareDspParameters(DspWork& w);

// Interleaved sampling when half the usable length holds the range, else
// decimated: sets the exponent, the decimation number and s.
void ChooseSampling(DspWork& w);

// Averaging count, points per update, offset length, start, stop and
// reference indexes, offset samples g; reports the sample distance.
DspRefusal ComputeTraceWindow(DspWork& w);

}  // namespace mensorix
