// Number conversions of the set-up arithmetic.
//
// The set-up works in double and stores into 32-bit board words and 16-bit
// sample counts. A double converted to an integer type that cannot hold it
// is undefined behaviour, so every conversion goes through these helpers:
// truncation toward zero as the board firmware expects, saturation where a
// value cannot be held, and a plain 16-bit wrap where the count is 16 bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace mensorix {

// Integer part (toward zero) of v; saturates at the 64-bit limits, NaN gives 0.
inline int64_t IntPart(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double kLimit = 9.2e18;  // inside int64_t, well above any length in mm
    if (v >= kLimit)
        return static_cast<int64_t>(kLimit);
    if (v <= -kLimit)
        return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);  // truncates toward zero
}

// A value for a signed 32-bit board word, saturated.
inline int32_t SatWord(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Integer part of v as a board word.
inline int32_t WordOf(double v)
{
    return SatWord(IntPart(v));
}

// The low 16 bits, as a 16-bit count wraps.
inline uint16_t Wrap16(int64_t v)
{
    return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu);
}

}  // namespace mensorix
