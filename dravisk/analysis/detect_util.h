// Small arithmetic helpers shared by the detection sources (not installed).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dravisk/analysis/detect.h"

namespace detect_util {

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

// A sample outside the examined trace reads as 0.
inline int32_t SampleAt(const DetectStorage_st& s, int32_t i)
{
    return (i >= 0 && i < s.run.N) ? s.params.samples[i] : 0;
}

// mean(i): the sum of s[i-W .. i+W-1] divided by 2W (indexes outside the
// trace count as 0).
inline int32_t WindowMean(const DetectStorage_st& s, int32_t i)
{
    const int32_t W = s.run.W;
    if (W <= 0)
        return 0;
    int64_t sum = 0;
    const int32_t lo = Max(i - W, 0);
    const int32_t hi = Min(i + W - 1, s.run.N - 1);
    for (int32_t j = lo; j <= hi; ++j)
        sum += s.params.samples[j];
    return static_cast<int32_t>(sum / (2 * static_cast<int64_t>(W)));
}

inline int32_t ThresholdAt(const DetectStorage_st& s, int32_t i)
{
    return NoiseThreshold(static_cast<uint16_t>(SampleAt(s, i)));
}

}  // namespace detect_util
