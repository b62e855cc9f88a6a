// The steps a zoom window's indexes name (Zooming_st): ten divisions of a
// width in millionths of the display length unit (0: the whole trace) and
// of a height in 0.001 dB. The trace view and the printed plot read them
// alike.
#pragma once

#include <cstdint>

inline constexpr uint16_t kZoomFinestStep = 18;
inline constexpr uint32_t kZoomHorizontalSteps[kZoomFinestStep + 1] = {
    0,       50000000, 20000000, 10000000, 5000000, 2000000, 1000000, 500000, 200000, 100000,
    50000,   20000,    10000,    5000,     2000,    1000,    500,     200,    100,
};
// The view uses 1..7.
inline constexpr uint16_t kZoomVerticalSteps[8] = {10000, 5000, 2000, 1000, 500, 200, 100, 50};
