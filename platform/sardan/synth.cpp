#include "platform/sardan/synth.h"

#include <algorithm>
#include <cmath>

namespace sardan {

namespace {

constexpr double kLightMmPerNs = 299.792458;
constexpr double kLight = 299792458.0;
// The instrument's own 2 pi in its bandwidth term; the peaks use the same one
// so that its read-outs come back to the link's values exactly.
constexpr double kTwoPiMicro = 6.28304312e-6;
constexpr double kLn10 = 2.302585092994046;

int32_t Word(const uint8_t* block, int offset) { return LoadI32(block + offset); }

// The receiver's slow tail after a drop, over where it starts, t after it:
// exp(-fall t) / (1 + bend t). A 1/t fall whose time constant grows, until
// it levels off at 1 / fall.
struct Tail {
    double bend = 0, fall = 0;
    double At(double t) const { return std::exp(-fall * t) / (1.0 + bend * t); }
};

// The tail that starts landDb over the backscatter level and reaches it after
// `above`, 5 dB below it after `fiveBelow` (same unit). Where no tail of the
// kind meets both, it meets the first: pure 1/t or a plain exponential.
Tail SolveTail(double landDb, double above, double fiveBelow)
{
    const double a1 = landDb / 5.0 * kLn10, a2 = (landDb + 5.0) / 5.0 * kLn10;
    const double ratio = fiveBelow / above;
    // With fall taken from the first condition, the second's residue falls
    // as bend grows.
    auto residue = [&](double bend) { return std::log1p(bend * fiveBelow) + ratio * (a1 - std::log1p(bend * above)) - a2; };
    const double most = std::expm1(a1) / above;   // bend of a pure 1/t
    Tail t;
    if (residue(0) <= 0) {
        t.fall = a1 / above;
        return t;
    }
    if (residue(most) >= 0) {
        t.bend = most;
        return t;
    }
    double lo = 0, hi = most;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (residue(mid) > 0 ? lo : hi) = mid;
    }
    t.bend = 0.5 * (lo + hi);
    t.fall = std::max(0.0, (a1 - std::log1p(t.bend * above)) / above);
    return t;
}

// x with P(N(0,1) <= x) = p, 0 < p < 1.
double NormalQuantile(double p)
{
    double lo = -40, hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// n standard-normal values of a stream of the board's, smoothed by `kernel`
// (centred) and scaled back to unit RMS; value m is the same whatever n is.
std::vector<double> Pattern(uint64_t seed, size_t n, const std::vector<double>& kernel)
{
    const size_t half = kernel.size() / 2;
    std::vector<double> white(n + 2 * half, 0.0);
    NoiseSource(seed).Accumulate(white.data(), white.size());
    double norm = 0;
    for (double k : kernel)
        norm += k * k;
    norm = 1.0 / std::sqrt(norm);
    std::vector<double> out(n, 0.0);
    for (size_t m = 0; m < n; ++m) {
        double v = 0;
        for (size_t j = 0; j < kernel.size(); ++j)
            v += kernel[j] * white[m + j];
        out[m] = v * norm;
    }
    return out;
}

// The same for a kernel of two boxes of `box` samples, by running sums.
std::vector<double> BoxedTwice(uint64_t seed, size_t n, size_t box)
{
    std::vector<double> white(n + 2 * (box - 1), 0.0);
    NoiseSource(seed).Accumulate(white.data(), white.size());
    auto boxed = [box](const std::vector<double>& in) {
        std::vector<double> out(in.size() - (box - 1));
        double run = 0;
        for (size_t j = 0; j < in.size(); ++j) {
            run += in[j];
            if (j >= box)
                run -= in[j - box];
            if (j + 1 >= box)
                out[j + 1 - box] = run;
        }
        return out;
    };
    std::vector<double> out = boxed(boxed(white));
    // The triangle's weights 1..box..1, squared and summed.
    const double b = static_cast<double>(box);
    const double norm = 1.0 / std::sqrt(b * b + (b - 1) * b * (2 * b - 1) / 3.0);
    for (double& v : out)
        v *= norm;
    return out;
}

}  // namespace

bool IsRefreshMode(int32_t mode) { return mode >= 272 && mode <= 287; }

bool IsTraceMode(int32_t mode)
{
    return (mode >= 6 && mode <= 8) || mode == kCmdContinuousWave || mode == kCmdReflectance ||
           (mode >= 16 && mode <= 31 && mode != kCmdLengthEstimate && mode != kCmdRunMode) ||
           IsRefreshMode(mode);
}

double BandwidthKHz(int32_t code)
{
    switch (code) {
    case 0: return 700;
    case 2: return 5200;
    case 3: return 12000;
    default: return 2700;
    }
}

CalibrationView ReadCalibration(const uint8_t* cal)
{
    CalibrationView v;
    auto orDefault = [&](int offset, int32_t def) {
        const int32_t w = LoadI32(cal + offset);
        return w > 0 ? w : def;
    };
    v.clockKHz = orDefault(264, 180000);
    v.divider = orDefault(280, 2);
    v.factor = orDefault(288, 8);
    v.memoryWords = orDefault(308, 16200);
    v.clipLevel = static_cast<uint16_t>(LoadI32(cal + 212) & 0xFFFF);
    v.extraOffsetMm = LoadI32(cal + 348);
    v.wavelengthNm[0] = static_cast<uint16_t>(LoadI32(cal + 0) & 0xFFFF);
    v.wavelengthNm[1] = static_cast<uint16_t>(LoadI32(cal + 80) & 0xFFFF);
    const int32_t count = std::clamp(LoadI32(cal + 372), 0, 20);
    for (int i = 0; i < count; ++i)
        v.pulseWidthsNs.push_back(LoadI32(cal + 376 + 4 * i) & 0xFFFF);
    return v;
}

Acquisition DecodeAcquisition(const uint8_t* block, const CalibrationView& cal)
{
    Acquisition a;
    a.command = Word(block, 128);
    a.mode = a.command == kCmdRunMode ? Word(block, 132) : a.command;

    int32_t indexWord = Word(block, 76);
    if (indexWord < 100000 || indexWord > 300000)
        indexWord = 146770;   // no index given: the firmware's own
    a.index = indexWord / 100000.0;

    // Pulse: the ticks the host rounded from its pulse width; a tick count that
    // one of the module's pulse widths gives is that pulse width.
    a.pulseTicks = std::max(0, Word(block, 0));
    a.tauNs = a.pulseTicks * 1.0e6 / cal.clockKHz;
    for (int32_t p : cal.pulseWidthsNs) {
        const auto t = static_cast<int32_t>(p * static_cast<double>(cal.clockKHz) * 0.000001 + 0.5);
        const int32_t ticks = t <= 2 ? t : 2 * static_cast<int32_t>(t / 2.0 + 0.5);
        if (ticks == a.pulseTicks && p > 0) {
            a.tauNs = p;
            break;
        }
    }

    // Sampling: base spacing from the clock, finer by interleaving or coarser by decimation.
    const double f = cal.clockKHz / static_cast<double>(cal.divider) / 2.0;
    const double base = kLight / f / 2.0 / indexWord * 100000.0;
    const int32_t decimation = std::clamp(Word(block, 4), 0, 255);
    const int32_t interleave = std::clamp(Word(block, 28), 0, 5);
    a.sampleMm = base * (decimation + 1) / static_cast<double>(1 << interleave);
    const double acqRate = cal.clockKHz / 2.0 / cal.factor;
    a.periodMm = kLight / acqRate / 2.0 / a.index;

    // Where the trace lies in memory: 512 samples ahead of the window, the
    // internal lead and one period of pipeline, less the two averaging filters'
    // delay; the window starts at a whole period.
    const auto g = static_cast<int16_t>(
        static_cast<int32_t>((cal.extraOffsetMm + a.periodMm) / a.sampleMm + 0.5));
    const int32_t filter = Word(block, 56);
    const int32_t d1 = (filter >> 8) & 0xFF, d2 = filter & 0xFF;
    a.anchor = 512 + g - (d1 + d2 - 2);
    const int32_t w8 = Word(block, 8), w12 = Word(block, 12), w24 = Word(block, 24);
    int32_t periods = w12 - w8 - 1;
    if (w24 > w8 + 1)
        periods = 1 - (w24 - w8 - 1);   // a negative start, rounded as the host rounds it
    a.originMm = periods * a.periodMm;

    a.words = static_cast<uint32_t>(std::clamp<int32_t>(Word(block, 36), 0, 16384));
    a.channel = Word(block, 40) == 1 ? 1 : 0;
    a.wavelengthNm = cal.wavelengthNm[a.channel];
    const int32_t bw = Word(block, 52);
    a.bandwidthCode = bw >= 0 && bw <= 3 ? bw : 0;
    a.bandwidthKHz = BandwidthKHz(a.bandwidthCode);
    const int32_t update = Word(block, 72);
    a.updateMs = update >= 100 ? update : 1000;
    a.shotsPerUpdate = std::max(1, Word(block, 20));
    a.traceOffset = Word(block, 116);
    a.clipLevel = cal.clipLevel;
    return a;
}

// --- noise ---

NoiseSource::NoiseSource(uint64_t seed)
{
    // splitmix64 spreads the seed over the generator's state.
    for (auto& s : s_) {
        s = SplitMix64(seed);
        seed += 0x9E3779B97F4A7C15ull;
    }
}

uint64_t NoiseSource::Bits()
{
    // xoshiro256**
    auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double NoiseSource::Next()
{
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    // Marsaglia's polar method: two normal values per accepted pair.
    double u, v, q;
    do {
        u = static_cast<double>(Bits() >> 11) * 0x1.0p-52 - 1.0;
        v = static_cast<double>(Bits() >> 11) * 0x1.0p-52 - 1.0;
        q = u * u + v * v;
    } while (q >= 1.0 || q == 0.0);
    const double m = std::sqrt(-2.0 * std::log(q) / q);
    spare_ = v * m;
    haveSpare_ = true;
    return u * m;
}

void NoiseSource::Accumulate(double* sums, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        sums[i] += Next();
}

// --- trace ---

double TraceSynth::PeakHeight(double returnLoss, double scatter, double tauNs, double bandwidthKHz)
{
    const double b = scatter + 30000.0 - 10000.0 * std::log10(tauNs);
    const double term = 1.0 - std::exp(bandwidthKHz * -kTwoPiMicro * tauNs);
    const double r = returnLoss - 10000.0 * std::log10(term);
    return 5000.0 * std::log10(std::pow(10.0, (b - r) / 10000.0) + 1.0);
}

TraceSynth::TraceSynth(const ResolvedLink& link, const Acquisition& acq, uint64_t boardSeed)
    : link_(link), acq_(acq)
{
    omega_ = acq_.bandwidthKHz * kTwoPiMicro;
    levelOffset_ = link_.launchLevelDb * 1000.0;
    shotNoise_ = std::pow(10.0, (link_.noiseLevelDb * 1000.0 - levelOffset_) / 5000.0) *
                 std::sqrt(acq_.bandwidthKHz / 2700.0);
    dtPerSample_ = 2.0 * acq_.sampleMm * acq_.index / kLightMmPerNs;

    double cum = 0;
    for (const auto& s : link_.sections) {
        cumAtSection_.push_back(cum);
        // scatter per ns of pulse x the two-way transmission at the section's start
        const double sigma = std::pow(10.0, -(s.scatterDb + 30.0) / 10.0);
        scale_.push_back(sigma * std::pow(10.0, -s.loss0Db / 5.0));
        decay_.push_back(s.dbPerZ * kLn10 / 5.0);
        const double len = s.z1 - s.z0;
        cum += scale_.back() * (decay_.back() > 0 ? -std::expm1(-decay_.back() * len) / decay_.back() : len);
    }
    cumAtSection_.push_back(cum);

    BuildSignal();
    const ReceiverSettings& rx = link_.receiver;
    if (rx.Recovers() && acq_.tauNs > 0 && acq_.mode != kCmdContinuousWave)
        AddRecovery();
    if (rx.rippleDb)
        AddRipple(boardSeed);
    if (rx.ShapesNoise())
        PrepareNoise(boardSeed);
}

void TraceSynth::BuildSignal()
{
    signal_.assign(acq_.words, 0.0);
    if (acq_.tauNs <= 0 || acq_.words == 0)
        return;   // no pulse, no light

    if (acq_.mode == kCmdContinuousWave) {
        // The laser stays on: the receiver sees all the light the link returns at once.
        double level = 2.0 / kLightMmPerNs * cumAtSection_.back();
        for (const auto& e : link_.events)
            if (e.reflective)
                level += std::pow(10.0, e.reflectanceDb / 10.0) * std::pow(10.0, -e.lossBeforeDb / 5.0);
        std::fill(signal_.begin(), signal_.end(), level);
        return;
    }

    // Backscatter through the receiver's first-order low-pass, exact for an
    // input that runs straight from one sample to the next: taking each
    // sample's input as held over the interval before it would show every
    // change half a sample early against the reflections.
    const double keep = std::exp(-omega_ * dtPerSample_);
    const double g = 1.0 / (omega_ * dtPerSample_);
    double x0 = Backscatter(acq_.DistanceMm(0) * acq_.index);
    double y = x0;
    for (uint32_t m = 0; m < acq_.words; ++m) {
        const double x = m == 0 ? x0 : Backscatter(acq_.DistanceMm(m) * acq_.index);
        const double ramp = (x - x0) * g;
        y = x - ramp + (y - x0 + ramp) * keep;
        signal_[m] = y;
        x0 = x;
    }
    AddReflections();
}

double TraceSynth::Cumulative(double z) const
{
    if (z <= 0 || link_.sections.empty())
        return 0;
    if (z >= link_.zEnd)
        return cumAtSection_.back();
    auto it = std::upper_bound(link_.sections.begin(), link_.sections.end(), z,
                               [](double v, const ResolvedSection& s) { return v < s.z1; });
    const size_t i = static_cast<size_t>(it - link_.sections.begin());
    const double u = z - link_.sections[i].z0;
    const double k = decay_[i];
    return cumAtSection_[i] + scale_[i] * (k > 0 ? -std::expm1(-k * u) / k : u);
}

double TraceSynth::Backscatter(double z) const
{
    // The pulse occupies c tau / 2 of optical path: what returns at z is the
    // scatter of the pulse's length behind it.
    const double w = kLightMmPerNs * acq_.tauNs / 2.0;
    return 2.0 / kLightMmPerNs * (Cumulative(z) - Cumulative(z - w));
}

double TraceSynth::Response(double t) const
{
    if (t < 0)
        return 0;
    if (t <= acq_.tauNs)
        return 1.0 - std::exp(-omega_ * t);
    return (1.0 - std::exp(-omega_ * acq_.tauNs)) * std::exp(-omega_ * (t - acq_.tauNs));
}

double TraceSynth::SinceEvent(int64_t m, double ze) const
{
    return (acq_.DistanceMm(static_cast<double>(m)) * acq_.index - ze) * 2.0 / kLightMmPerNs;
}

void TraceSynth::AddReflections()
{
    const auto words = static_cast<int64_t>(acq_.words);
    auto tPrime = [&](int64_t m, double ze) { return SinceEvent(m, ze); };
    for (const auto& e : link_.events) {
        if (!e.reflective)
            continue;
        const double ze = e.z;
        // The reflected pulse: the reflectance times the two-way transmission
        // to the event, on the same scale as the backscatter.
        const double amplitude = std::pow(10.0, e.reflectanceDb / 10.0) * std::pow(10.0, -e.lossBeforeDb / 5.0);
        const double tailNs = acq_.tauNs + 30.0 / omega_;
        const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(acq_.MemoryIndex(ze / acq_.index))));
        const int64_t last = std::min<int64_t>(
            words - 1,
            static_cast<int64_t>(acq_.MemoryIndex((ze + tailNs * kLightMmPerNs / 2.0) / acq_.index)) + 1);
        for (int64_t m = first; m <= last; ++m)
            signal_[static_cast<size_t>(m)] += amplitude * Response(tPrime(m, ze));
    }
}

void TraceSynth::AddRecovery()
{
    const ReceiverSettings& rx = link_.receiver;
    const double tau = acq_.tauNs;
    const double pulseMm = kLightMmPerNs * tau / 2.0;   // optical path of one pulse
    const double rise = 1.0 - std::exp(-omega_ * tau);
    const double dropAt = rx.dropDb ? *rx.dropAtPulses : 0.0;
    const double drop = rx.dropDb ? std::pow(10.0, *rx.dropDb / 5.0) : 1.0;
    const auto words = static_cast<int64_t>(acq_.words);
    for (const auto& e : link_.events) {
        if (!e.reflective)
            continue;
        // Against the backscatter of a whole pulse just before the event (at
        // the front, of the first whole pulse).
        const double before = Backscatter(std::max(e.z, pulseMm));
        const double peak = std::pow(10.0, e.reflectanceDb / 10.0) * std::pow(10.0, -e.lossBeforeDb / 5.0) * rise;
        if (!(before > 0) || 5.0 * std::log10(1.0 + peak / before) < kStrongReflectionDb)
            continue;
        // It hangs no higher than the peak: a reflection too weak for the
        // drop it makes lands lower (clipped, it would hang at the clip).
        const double shelf = std::min(before * std::pow(10.0, *rx.landDb / 5.0) * drop, before + peak);
        const double landing = shelf / drop;
        // A tail that lands at the backscatter level or below has nothing
        // to stand above: the output falls as the receiver does.
        const double landDb = 5.0 * std::log10(landing / before);
        const bool slow = rx.tailPulses && landDb > 0.1;
        Tail tail;
        if (slow)
            tail = SolveTail(landDb, (*rx.tailPulses - dropAt) * tau, (TailFiveDbBelowPulses(*rx.tailPulses) - dropAt) * tau);
        // Added to the receiver's own answer, which goes on as its bandwidth
        // says: where that lasts beyond the drop (short pulses), it hides
        // some of the drop, as it would on a real receiver that slow.
        const double dropNs = tau + dropAt * tau;
        const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(acq_.MemoryIndex(e.z / acq_.index))));
        double tailFrom = -1;   // time of the first sample of the tail
        for (int64_t m = first; m < words; ++m) {
            const double t = SinceEvent(m, e.z);
            if (t < tau)
                continue;
            double& out = signal_[static_cast<size_t>(m)];
            if (t < dropNs) {
                out = std::max(out, shelf);
                continue;
            }
            if (tailFrom < 0)
                tailFrom = t;
            const double after = t - tailFrom;
            const double excess = landing * (slow ? tail.At(after) : std::exp(-omega_ * after));
            out += excess;
            if (excess < 1e-7 * landing)
                break;
        }
    }
}

void TraceSynth::AddRipple(uint64_t boardSeed)
{
    // Smoothed by a Gaussian whose correlation, exp(-k^2 / (4 s^2)), falls to
    // 0.2 at the given lag.
    std::vector<double> kernel{1.0};
    if (link_.receiver.rippleCorrSamples) {
        const double s = *link_.receiver.rippleCorrSamples / (2.0 * std::sqrt(-std::log(0.2)));
        const int half = static_cast<int>(std::ceil(4.0 * s));
        kernel.clear();
        for (int j = -half; j <= half; ++j)
            kernel.push_back(std::exp(-0.5 * j * j / (s * s)));
    }
    const std::vector<double> r = Pattern(SplitMix64(boardSeed ^ 0x52495050ull), signal_.size(), kernel);
    const double k = *link_.receiver.rippleDb * kLn10 / 5.0;
    for (size_t m = 0; m < signal_.size(); ++m)
        signal_[m] *= std::exp(k * r[m]);
}

double TraceSynth::PulseSamples() const
{
    return dtPerSample_ > 0 ? acq_.tauNs / dtPerSample_ : 0.0;
}

void TraceSynth::PrepareNoise(uint64_t boardSeed)
{
    const ReceiverSettings& rx = link_.receiver;
    shapesNoise_ = true;
    const double pulse = PulseSamples();
    if (rx.clampPercent) {
        // An offset of the noise that leaves this share at or below zero.
        clamps_ = true;
        bias_ = -NormalQuantile(*rx.clampPercent / 100.0);
    }
    if (rx.floorCorrPulses)
        noiseWidth_ = static_cast<uint32_t>(std::clamp(std::lround(*rx.floorCorrPulses * pulse), 1l, 65536l));
    if (rx.floorDriftDb && *rx.floorDriftDb > 0) {
        // Twice a box of some 16 pulse lengths: a smooth wander.
        const auto box = static_cast<size_t>(std::clamp(std::lround(16.0 * pulse), 8l, 65536l));
        const std::vector<double> z = BoxedTwice(SplitMix64(boardSeed ^ 0x44524946ull), signal_.size(), box);
        // Lognormal with a mean square of one: the noise's RMS stays what the
        // floor word says.
        const double a = *rx.floorDriftDb * kLn10 / 5.0;
        noiseGain_.resize(z.size());
        for (size_t m = 0; m < z.size(); ++m)
            noiseGain_[m] = std::exp(a * z[m] - a * a);
    }
}

uint16_t TraceSynth::Level(double linear) const
{
    const double mag = std::fabs(linear);
    if (!(mag > 0))
        return 0;
    double v = levelOffset_ + 5000.0 * std::log10(mag);
    if (v <= 0)
        return 0;
    if (acq_.clipLevel != 0) {
        // The receiver is linear up to the clip level its calibration word
        // gives on the trace scale; beyond it the output bends over into a
        // hard limit one dB higher.
        const double linearTo = ClipLevel(acq_.clipLevel, acq_.wavelengthNm);
        if (v > linearTo)
            v = linearTo + kSaturationHeadroom * -std::expm1(-(v - linearTo) / kSaturationHeadroom);
    }
    return static_cast<uint16_t>(std::min(v + 0.5, 65534.0));
}

double ClipLevel(uint16_t calibrationWord, int wavelengthNm)
{
    return calibrationWord / 2 + 32268.0 - (wavelengthNm > 1600 ? 1500.0 : 0.0);
}

void TraceSynth::Render(const double* noiseSums, uint32_t updates, uint32_t shotsPerUpdate, uint16_t* out) const
{
    const double perUpdate = shotNoise_ / std::sqrt(std::max(1u, shotsPerUpdate));
    const double scale = perUpdate / std::max(1u, updates);
    if (shapesNoise_) {
        RenderShaped(noiseSums, scale, perUpdate / std::sqrt(std::max(1u, updates)), out);
        return;
    }
    for (size_t m = 0; m < signal_.size(); ++m)
        out[m] = Level(signal_[m] + scale * noiseSums[m]);
}

void TraceSynth::RenderShaped(const double* noiseSums, double scale, double sigma, uint16_t* out) const
{
    // The noise of the mean, correlated by a running box over the sums
    // (linear, so it still falls with the averages), its level wandering,
    // offset by a share of its RMS; what falls to zero or below is clamped
    // at the lowest value.
    const size_t n = signal_.size();
    const size_t w = noiseWidth_;
    const size_t before = (w - 1) / 2, after = w - 1 - before;
    const double inner = 1.0 / std::sqrt(static_cast<double>(w));
    const double bias = bias_ * sigma;
    double run = 0;
    for (size_t j = 0; j < std::min(after, n); ++j)
        run += noiseSums[j];
    for (size_t m = 0; m < n; ++m) {
        if (m + after < n)
            run += noiseSums[m + after];
        if (m > before)
            run -= noiseSums[m - before - 1];
        const size_t count = std::min(n - 1, m + after) - (m > before ? m - before : 0) + 1;
        const double unit = count == w ? run * inner : run / std::sqrt(static_cast<double>(count));
        const double noise = (w == 1 ? noiseSums[m] : unit) * scale + bias;
        const double x = signal_[m] + (noiseGain_.empty() ? noise : noiseGain_[m] * noise);
        out[m] = clamps_ && !(x > 0) ? 0 : Level(x);
    }
}

uint16_t TraceSynth::NoiseFloor(double shots) const
{
    const double sigma = shotNoise_ / std::sqrt(std::max(1.0, shots));
    const double v = levelOffset_ + 5000.0 * std::log10(sigma);
    return static_cast<uint16_t>(std::clamp(v + 0.5, 0.0, 65535.0));
}

int32_t TraceSynth::LengthEstimate() const
{
    const double apparentMm = link_.zEnd / acq_.index;
    return std::max<int32_t>(1, static_cast<int32_t>(std::ceil(apparentMm / 127000.0)));
}

uint16_t TraceSynth::FrontConnector() const
{
    if (!link_.frontReturnLossDb)
        return 60000;   // a link of no fibre: the panel's
    return static_cast<uint16_t>(std::clamp(*link_.frontReturnLossDb * 1000.0 + 0.5, 0.0, 65535.0));
}

std::vector<ReturnLossEntry> TraceSynth::ReturnLossTable() const
{
    std::vector<ReturnLossEntry> table;
    for (const auto& e : link_.events) {
        if (!e.reflective || table.size() >= 127)
            continue;
        const auto m = static_cast<int64_t>(std::llround(acq_.MemoryIndex(e.z / acq_.index)));
        const int64_t p = m - acq_.traceOffset;
        if (p < 0 || m >= static_cast<int64_t>(acq_.words))
            continue;
        const double value = 75535.0 - (-e.reflectanceDb * 1000.0);
        table.push_back({static_cast<uint16_t>(p),
                         static_cast<uint16_t>(std::clamp(std::round(value), 0.0, 65535.0))});
    }
    return table;
}

}  // namespace sardan
