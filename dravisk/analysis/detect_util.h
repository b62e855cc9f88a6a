// Small arithmetic helpers shared by the detection sources (not installed).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dravisk/analysis/detect.h"

// The engine's working storage, for the helpers below to read without a
// call: they run once a sample in every pass. (Not part of the library's
// interface: DetectStorage() is.)
extern DetectStorage_st g_detectStorage __attribute__((visibility("hidden")));

namespace detect_util {

// Noise threshold (0.001 dB) against the distance of a level above the noise
// offset, one entry per 256 levels from -16,896 to +16,896.
inline constexpr uint16_t kNoiseTable[133] = {
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,  //  0
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,  // 10
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,  // 20
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,  // 30
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,  // 40
    16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000, 16000,  // 50
    16000, 16000, 16000, 16000, 16000, 16000, 16000,                       // 60..66
    6150, 4652, 3784, 3177, 2714, 2344, 2040, 1785, 1567, 1380,            // 67
    1218, 1076, 952, 844, 748, 663, 588, 522, 464, 412,                    // 77
    366, 325, 288, 256, 228, 202, 180, 160, 142, 126,                      // 87
    112, 99, 88, 78, 70, 62, 55, 49, 43, 38,                               // 97
    34, 30, 27, 24, 21, 19, 17, 15, 13, 11,                                // 107
    10, 9, 8, 7, 6, 5, 5, 4, 4, 3,                                         // 117
    3, 2, 2, 2, 2, 1,                                                      // 127..132
};

// The threshold before margin and floor at every distance x of a level from
// the noise offset, from -65,535 to +16,896 (0 from there on), made when the
// library is built (detect.cpp): the detection asks for one once a sample in
// every pass.
inline constexpr int32_t kFineLow = -65535;
inline constexpr int32_t kFineHigh = 16896;
extern const std::array<uint16_t, kFineHigh - kFineLow + 1> kFineNoiseTable __attribute__((visibility("hidden")));

// NoiseThreshold, inline. The result is capped far above any difference of
// 16-bit levels, so that no comparison changes and sums with a threshold
// cannot overflow.
inline int32_t Threshold(uint16_t level)
{
    const RunQuantities_st& r = g_detectStorage.run;
    // The offset lies within the 16-bit levels less a logarithm or two:
    // every distance from it is one of the table's, or beyond its high end.
    int32_t x = static_cast<int32_t>(level) - r.O;
    x = x < kFineLow ? kFineLow : (x > kFineHigh ? kFineHigh : x);
    const int64_t t = static_cast<int64_t>(kFineNoiseTable[static_cast<size_t>(x - kFineLow)]) + r.M;
    const int64_t withFloor = t > r.F ? t : r.F;
    constexpr int64_t kCap = 1 << 20;
    return static_cast<int32_t>(withFloor < kCap ? withFloor : kCap);
}

// The highest of samples from .. to - 1 (0 for none): the threshold of a
// block's highest is the least of the block's, as the threshold never rises
// with the level.
inline constexpr int32_t kThresholdBlock = 64;

inline uint16_t HighestSample(const uint16_t* x, int32_t from, int32_t to)
{
    uint16_t highest = 0;
    for (int32_t j = from; j < to; ++j)
        highest = x[j] > highest ? x[j] : highest;
    return highest;
}

// D's lowest, highest and sum over a chunk from i on: the section search and
// the reflective walk take most of the trace a chunk at a time. (Out of
// line: a loop of fixed length that the compiler vectorises, which it does
// not inside them. D is a difference of means of 16-bit levels: the sum is
// within 32 bits.)
inline constexpr int32_t kChunk = 32;

struct Chunk {
    int32_t low, high, sum;
};

Chunk ChunkAt(int32_t i);

// Whether all of D over a chunk from i on is `low` or more (low within
// 2^30 of each: no difference overflows).
bool ChunkAtLeast(int32_t i, int32_t low);

// 1 / n for n up to the longest trace, made when the library is built.
extern const std::array<double, kDetectMaxSamples + 2> kReciprocals __attribute__((visibility("hidden")));

inline double Reciprocal(int32_t n)
{
    return n > 0 && n < kDetectMaxSamples + 2 ? kReciprocals[static_cast<size_t>(n)] : 1.0 / n;
}

// 10^(level / 2500), the square of a level's power, from a table in steps of
// 16 trace units (0.7 % apart), made when the library is loaded: the step
// search asks for one at every place it looks.
extern const std::array<double, 4097> kPowerSquared __attribute__((visibility("hidden")));

inline int32_t PowerSquaredIndex(double level)
{
    const int32_t k = static_cast<int32_t>(level / 16.0 + 0.5);
    return k < 0 ? 0 : (k > 4096 ? 4096 : k);
}

inline double PowerSquared(double level)
{
    return kPowerSquared[static_cast<size_t>(PowerSquaredIndex(level))];
}
// The noise of one sample over samples from .. to - 1 at unit power (it is
// additive in power, so in trace units it scales with 1 / power): from the
// departure of each fourth sample from its neighbours' mean, whose median a
// few events do not move. 0 when there are too few.
double NoiseOfOneSample(int32_t from, int32_t to);

// The least threshold any level has in this pass: margin and floor. A
// difference within it is within every sample's threshold, and the loops
// need not look the threshold up.
inline int32_t LeastThreshold()
{
    const RunQuantities_st& r = g_detectStorage.run;
    constexpr int32_t kCap = 1 << 20;   // as Threshold caps it
    const int32_t least = r.M > r.F ? r.M : r.F;
    return least < kCap ? least : kCap;
}

// trunc(num / den) for |num| up to about 2^30 and den up to 16,384, by a
// multiplication: the quotient in double precision is off by far less than
// the bias, and the bias by far less than 1 / den.
inline int32_t DivideTrunc(int64_t num, double reciprocal)
{
    const double q = static_cast<double>(num) * reciprocal;
    return static_cast<int32_t>(q + std::copysign(1e-6, q));
}


// trunc() of a double into 32 bits. Values outside the range saturate and
// NaN gives 0: a float-to-int conversion out of range is undefined in C++.
inline int32_t Trunc32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

inline int64_t Trunc64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// "Reduced to 16 bits": trunc, then the low 16 bits as an unsigned value.
inline uint16_t Low16(double v)
{
    return static_cast<uint16_t>(static_cast<uint64_t>(Trunc64(v)));
}

inline int32_t Sat32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int32_t Abs(int32_t v) { return v < 0 ? Sat32(-static_cast<int64_t>(v)) : v; }

// D is read only inside its table; everything the passes compute outside it
// reads as 0, as a cleared entry would.
inline int32_t DAt(const DetectStorage_st& s, int32_t i)
{
    return (i >= 0 && i < kDetectMaxSamples) ? s.D[i] : 0;
}

// A real receiver recovers slowly (a drop and a tail that lasts many
// pulses) only after a reflection standing 13 dB or more over the
// backscatter before it; after one of this much (0.001 dB) or less, never.
constexpr int32_t kNoSlowRecoveryDb = 10000;

// A sample outside the examined trace reads as 0.
inline int32_t SampleAt(const DetectStorage_st& s, int32_t i)
{
    return (i >= 0 && i < s.run.N) ? s.params.samples[i] : 0;
}

// mean(i): the sum of s[i-W .. i+W-1] divided by 2W (indexes outside the
// trace count as 0).
// (From the running sums of the latest difference signal.)
inline int32_t WindowMean(const DetectStorage_st& s, int32_t i)
{
    const int32_t W = s.run.W;
    if (W <= 0)
        return 0;
    const int32_t lo = Max(i - W, 0);
    const int32_t hi = Min(i + W - 1, s.run.N - 1);
    if (hi < lo)
        return 0;
    const int64_t sum = static_cast<int64_t>(s.sums[hi + 1]) - s.sums[lo];
    return static_cast<int32_t>(sum / (2 * static_cast<int64_t>(W)));
}

// The sum of samples lo .. hi, from the same running sums.
inline int64_t SampleSum(const DetectStorage_st& s, int32_t lo, int32_t hi)
{
    lo = Max(lo, 0);
    hi = Min(hi, s.run.N - 1);
    return hi < lo ? 0 : static_cast<int64_t>(s.sums[hi + 1]) - s.sums[lo];
}

// Samples over which the receiver and the averaging filter tie the noise
// together: their means are what the noise of a window mean scales with.
inline int32_t CorrelationLength()
{
    const ScanParams_st& p = g_detectStorage.params;
    return Max(1, static_cast<int32_t>(p.filter % 100) + Trunc32(2.0 * ReceiverSamples() + 0.5));
}

// The noise of the slope of a line fitted over n samples whose squared
// misfit is rss, the samples tied together over the correlation length.
inline double LineSlopeNoise(double rss, double n)
{
    return std::sqrt(rss / std::max(n - 2.0, 1.0) * 12.0 / (n * n * n) * CorrelationLength());
}

inline int32_t ThresholdAt(const DetectStorage_st& s, int32_t i)
{
    return Threshold(static_cast<uint16_t>(SampleAt(s, i)));
}

}  // namespace detect_util
