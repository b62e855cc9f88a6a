// What the board's firmware makes of a parameter block, and the trace it
// acquires from the link: the physics of the simulation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/sardan/link.h"

namespace sardan {

// Little-endian access to the board's byte images.
inline int32_t LoadI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreI32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
inline void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// splitmix64: one step of the seed mixer, the same numbers on every machine
// and library.
inline uint64_t SplitMix64(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Commands (parameter block word at 128).
inline constexpr int32_t kCmdSelftest = 2;
inline constexpr int32_t kCmdContinuousWave = 13;
inline constexpr int32_t kCmdReflectance = 14;
inline constexpr int32_t kCmdLengthEstimate = 20;
inline constexpr int32_t kCmdRunMode = 24;        // run the mode at 132
inline constexpr int32_t kCmdFirstStart = 269;

// Modes that acquire traces at the update cadence.
bool IsTraceMode(int32_t mode);
bool IsRefreshMode(int32_t mode);   // 272..287: each update stands alone

// Receiver bandwidth in kHz of a bandwidth code 0..3.
double BandwidthKHz(int32_t code);

// The level of the trace scale (0.001 dB) where the receiver stops being
// linear, from the calibration's clip word as the instrument reads it on its
// own traces; beyond it the output saturates within kSaturationHeadroom.
double ClipLevel(uint16_t calibrationWord, int wavelengthNm);
inline constexpr double kSaturationHeadroom = 1000.0;

// Calibration values the firmware uses, with the defaults of an unprogrammed word.
struct CalibrationView {
    int32_t clockKHz = 180000, divider = 2, factor = 8, memoryWords = 16200;
    uint16_t clipLevel = 0;        // calibration word; 0: the receiver never saturates
    int32_t extraOffsetMm = 0;
    int wavelengthNm[2] = {0, 0};
    std::vector<int32_t> pulseWidthsNs;
};
CalibrationView ReadCalibration(const uint8_t* calibration736);

// One acquisition as the firmware understands the parameter block.
struct Acquisition {
    int32_t command = 0;
    int32_t mode = 0;              // what runs: word 132 under command 24, else the command
    int32_t pulseTicks = 0;
    double tauNs = 0;              // pulse width
    double index = 1.4677;         // refractive index the host measures with
    double sampleMm = 0;           // sample spacing s
    double periodMm = 0;           // acquisition-period length D
    int32_t anchor = 0;            // memory index that lies at originMm
    double originMm = 0;
    uint32_t words = 0;            // trace words acquired (from index 0)
    int channel = 0;
    int wavelengthNm = 0;
    int32_t bandwidthCode = 0;
    double bandwidthKHz = 700;
    int32_t updateMs = 1000;
    int32_t shotsPerUpdate = 1;
    int32_t traceOffset = 0;       // word 116: where the host's published trace starts
    uint16_t clipLevel = 0;

    double DistanceMm(double memoryIndex) const { return originMm + (memoryIndex - anchor) * sampleMm; }
    double MemoryIndex(double distanceMm) const { return anchor + (distanceMm - originMm) / sampleMm; }
};

Acquisition DecodeAcquisition(const uint8_t* block168, const CalibrationView& cal);

// Gaussian noise from a seed, the same on every machine.
class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed);
    // Adds one standard-normal value to each of n sums.
    void Accumulate(double* sums, size_t n);

private:
    double Next();
    uint64_t Bits();
    uint64_t s_[4];
    bool haveSpare_ = false;
    double spare_ = 0;
};

struct ReturnLossEntry {
    uint16_t index;     // sample of the published trace
    uint16_t value;     // 75535 - return loss in 0.001 dB
};

// The noiseless trace of one acquisition, and how noise and the receiver turn
// it into the board's 16-bit samples (0.001 dB of the 5 log10 scale). The
// link's receiver settings add a real receiver's imperfections; the fixed
// patterns among them (ripple, the noise level's wander) come from the
// board's seed, per memory index, so that a board keeps them.
class TraceSynth {
public:
    TraceSynth(const ResolvedLink& link, const Acquisition& acq, uint64_t boardSeed = 1);

    // Linear power per memory index, relative to a full reflection.
    const std::vector<double>& Signal() const { return signal_; }
    // RMS of the noise of one shot, same units.
    double ShotNoise() const { return shotNoise_; }

    // Samples of the mean of `updates` updates of `shotsPerUpdate` shots each;
    // noiseSums holds the sum over the updates of one standard-normal value per sample.
    void Render(const double* noiseSums, uint32_t updates, uint32_t shotsPerUpdate, uint16_t* out) const;
    // Pulse length in samples.
    double PulseSamples() const;
    // The noise floor word: the noise's RMS level after that many shots.
    uint16_t NoiseFloor(double shots) const;
    uint16_t Level(double linear) const;    // one sample value, clipped

    // Fibre length as the host sees it, in units of 127,000 mm, rounded up.
    int32_t LengthEstimate() const;
    // Return loss of the front connector in 0.001 dB, as the length shot reads
    // it: the link's own, or the front panel's 60 dB.
    uint16_t FrontConnector() const;
    // The reflective events within the acquired memory (mode 14), at most 127.
    std::vector<ReturnLossEntry> ReturnLossTable() const;

    // Height above the backscatter, in 0.001 dB, that a reflection of the given
    // return loss shows at the end of its pulse, on a fibre without loss: the
    // receiver's rise over the pulse against the backscatter of one pulse.
    static double PeakHeight(double returnLoss, double scatter, double tauNs, double bandwidthKHz);

private:
    double Backscatter(double z) const;        // box-smeared over one pulse, before the receiver
    double Cumulative(double z) const;         // integral of scatter x two-way transmission
    double Response(double tPrime) const;      // receiver output of a unit reflection
    double SinceEvent(int64_t m, double ze) const;   // ns since the pulse's front met z
    void BuildSignal();
    void AddReflections();
    void AddRecovery();
    void AddRipple(uint64_t boardSeed);
    void PrepareNoise(uint64_t boardSeed);
    void RenderShaped(const double* noiseSums, double scale, double sigma, uint16_t* out) const;

    ResolvedLink link_;
    Acquisition acq_;
    std::vector<double> cumAtSection_;   // integral up to each section's start
    std::vector<double> scale_, decay_;  // per section
    std::vector<double> signal_;
    double omega_ = 0;            // receiver corner, rad per ns
    double levelOffset_ = 0;      // trace units of a full reflection
    double shotNoise_ = 0;
    double dtPerSample_ = 0;      // two-way ns per sample
    // The noise floor's shape, when the receiver has one.
    bool shapesNoise_ = false;
    bool clamps_ = false;
    double bias_ = 0;             // offset of the noise, in its RMS: the clamped share
    uint32_t noiseWidth_ = 1;     // samples the noise is correlated over
    std::vector<double> noiseGain_;   // the noise level's wander per index; empty: none
};

}  // namespace sardan
