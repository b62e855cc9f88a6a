// Synthetic OTDR traces made from a small physical model, for the analysis
// tests and benchmarks: backscatter falling with the fibre attenuation, steps
// at splices, Fresnel reflections, a rectangular pulse, a first-order
// receiver, the DSP's moving average, additive noise, and the log scale of
// the samples (0.001 dB one-way, power = 10^(v/5000)).
#pragma once

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dravisk/analysis/detect.h"

namespace synth {

struct Event {
    double position;         // sample index of the event
    int32_t loss = 0;        // 0.001 dB one-way; negative for a gain
    int32_t returnLoss = 0;  // 0.001 dB (45,000 for -45 dB); 0 = non-reflective
    double width = 0;        // samples the loss is spread over (a bend); 0 = a step
    double attenuation = -1; // dB/km one-way of the fibre after it; below 0: as before
};

struct Fibre {
    int32_t samples = 4000;
    uint32_t sampleDistance = 2040816;  // 1/1000 mm
    uint32_t refractiveIndex = 146800;  // x 100,000
    uint16_t pulseWidth = 100;          // ns
    uint16_t bandwidth = 2700;          // receiver bandwidth value (kHz)
    uint32_t filter = 8;                // moving-average depth of the DSP
    uint32_t scatter = 51500;           // backscatter coefficient, 0.001 dB at 1 us
    uint32_t startPosition = 0;         // mm
    double startLevel = 30000;          // backscatter level at sample 0
    double attenuation = 0.2;           // dB/km one-way
    double noiseRms = 10000;            // level of the noise's rms
    int32_t frontReturnLoss = 0;        // reflection at sample 0; 0 = none
    double endPosition = -1;            // fibre end; below 0: beyond the trace
    int32_t endReturnLoss = 14000;      // Fresnel; 0 = a non-reflective end
    std::vector<Event> events;
    uint32_t seed = 1;
};

// Seconds of round trip per sample.
inline double SampleTime(const Fibre& f)
{
    return 2.0 * (f.refractiveIndex / 100000.0) * (f.sampleDistance * 1e-6) / 299792458.0;
}

// Pulse duration in samples.
inline int32_t PulseSamples(const Fibre& f)
{
    return std::max(1, static_cast<int32_t>(std::lround(f.pulseWidth * 1e-9 / SampleTime(f))));
}

// Level units the backscatter falls per sample.
inline double SlopePerSample(const Fibre& f)
{
    return f.attenuation * 1000.0 * f.sampleDistance * 1e-9;
}

inline std::vector<uint16_t> Make(const Fibre& f)
{
    const int32_t n = std::max(f.samples, 0);
    std::vector<uint16_t> out(n);
    if (n == 0)
        return out;
    const double slope = SlopePerSample(f);
    const int32_t P = PulseSamples(f);
    const double B = f.scatter - (std::log10(static_cast<double>(f.pulseWidth)) - 3.0) * 10000.0;
    auto toPower = [](double level) { return std::pow(10.0, level / 5000.0); };

    // Backscatter as the fibre gives it sample by sample, and the reflections.
    std::vector<double> backscatter(n, 0.0);
    std::vector<double> reflection(n, 0.0);
    auto levelAt = [&](int32_t i) {
        double level = f.startLevel - slope * i;
        // Fibres of other attenuations after their events.
        double now = slope;
        for (const Event& e : f.events) {
            if (e.attenuation < 0)
                continue;
            const double after = e.attenuation * 1000.0 * f.sampleDistance * 1e-9;
            if (e.position < i)
                level -= (after - now) * (i - e.position);
            now = after;
        }
        for (const Event& e : f.events) {
            if (e.width > 0)
                level -= e.loss * std::clamp((i - e.position) / e.width, 0.0, 1.0);
            else if (e.position <= i)
                level -= e.loss;
        }
        return level;
    };
    auto reflect = [&](double position, int32_t returnLoss) {
        const int32_t at = static_cast<int32_t>(std::lround(position));
        if (returnLoss <= 0 || at < 0 || at >= n)
            return;
        const double power = toPower(levelAt(std::max(at - 1, 0))) *
                             std::pow(10.0, (B - returnLoss) / 10000.0);
        for (int32_t i = at; i < std::min(at + P, n); ++i)
            reflection[i] += power;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (f.endPosition >= 0 && i >= f.endPosition)
            break;
        backscatter[i] = toPower(levelAt(i));
    }
    reflect(0, f.frontReturnLoss);
    for (const Event& e : f.events)
        if (f.endPosition < 0 || e.position < f.endPosition)
            reflect(e.position, e.returnLoss);
    if (f.endPosition >= 0)
        reflect(f.endPosition, f.endReturnLoss);

    // The pulse: every sample sees one pulse length of fibre.
    std::vector<double> signal(n, 0.0);
    double run = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        run += backscatter[i];
        if (i >= P)
            run -= backscatter[i - P];
        const int32_t seen = std::min(i + 1, P);
        // The trace start sees the first sample's level, not a rising pulse.
        signal[i] = (run + (P - seen) * backscatter[0]) / P + reflection[i];
    }
    // The receiver (first order) and the DSP's moving average, applied to
    // the signal and to the receiver's noise alike.
    std::mt19937 rng(f.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double alpha = 1.0 - std::exp(-SampleTime(f) * f.bandwidth * 1000.0 * 2.0 * std::numbers::pi);
    const int32_t depth = std::max<int32_t>(1, static_cast<int32_t>(f.filter % 100));
    auto receive = [&](std::vector<double>& v) {
        double y = v[0];
        for (int32_t i = 0; i < n; ++i) {
            y += alpha * (v[i] - y);
            v[i] = y;
        }
        std::vector<double> smooth(n);
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            sum += v[i];
            if (i >= depth)
                sum -= v[i - depth];
            const int32_t seen = std::min(i + 1, depth);
            smooth[i] = (sum + (depth - seen) * v[0]) / depth;
        }
        v.swap(smooth);
    };
    receive(signal);
    std::vector<double> noise(n);
    for (double& v : noise)
        v = gauss(rng);
    receive(noise);
    double squares = 0.0;
    for (double v : noise)
        squares += v * v;
    // Scaled to the given rms level after the receiver band-limited it.
    const double scale = squares > 0.0 ? toPower(f.noiseRms) / std::sqrt(squares / n) : 0.0;
    for (double& v : noise)
        v *= scale;
    for (int32_t i = 0; i < n; ++i) {
        const double p = std::fabs(signal[i] + noise[i]);
        const double level = 5000.0 * std::log10(std::max(p, 1e-30));
        out[i] = static_cast<uint16_t>(std::clamp(std::lround(level), 0L, 65535L));
    }
    return out;
}

// The noise level the instrument hands the detection: the DSP's noise floor
// (the rms), its correction for the averaging filter (about 3.5 dB) and the
// detection's 1.8 dB.
inline double NoiseLevel(const Fibre& f) { return f.noiseRms + 3500.0 + 1800.0; }

struct Thresholds {
    uint32_t nonReflective = 0;
    uint32_t reflective = 0;
    uint32_t end = 5000;
};

// The record the scan driver would fill for this fibre's trace.
inline ScanParams_st Params(const Fibre& f, uint16_t* samples, Thresholds th = {})
{
    ScanParams_st p{};
    p.samples = samples;
    p.numSamples = static_cast<uint16_t>(std::clamp(f.samples, 0, 65535));
    p.noiseLevel = static_cast<uint16_t>(std::clamp(std::lround(NoiseLevel(f)), 0L, 65535L));
    p.pulseWidth = f.pulseWidth;
    p.startPosition = f.startPosition;
    p.sampleDistance = f.sampleDistance;
    p.receiverBandwidth = f.bandwidth;
    p.filter = f.filter;
    p.refractiveIndex = f.refractiveIndex;
    p.scatterCoefficient = f.scatter;
    p.fiberAttenuation = static_cast<uint32_t>(std::lround(5.0 * f.attenuation * 1000.0));
    p.fiberRipple = 150;
    p.nonReflThreshold = th.nonReflective;
    p.reflThreshold = th.reflective;
    p.endThreshold = th.end;
    return p;
}

// Runs the detection over a copy of the trace (the engine raises samples in
// its working copy) and returns the entries up to the end mark.
inline std::vector<RawEvent_st> Detect(const Fibre& f, const std::vector<uint16_t>& trace,
                                       Thresholds th = {})
{
    static std::vector<uint16_t> work;
    work.assign(trace.begin(), trace.end());
    work.resize(kDetectMaxSamples, 0);
    ScanParameters() = Params(f, work.data(), th);
    const RawEvent_st* list = DetectEvents(1);
    std::vector<RawEvent_st> found;
    for (int32_t i = 0; i < kRawEventCount && list[i].kind != kRawListEnd; ++i)
        found.push_back(list[i]);
    return found;
}

}  // namespace synth
