// Choices of the measurement set-up that come from tables: range class,
// automatic range, pulse width, averaging depths, receiver bandwidth,
// pulse-filter percentage, the board's measurement mode and the display
// update time. Plain functions of plain values.
#pragma once

#include <cstdint>
#include <string_view>

#include "dravisk/model/structs.h"

namespace mensorix {

inline constexpr int kNumRangeClasses = 9;
inline constexpr uint32_t kMaxStop = 500000000;        // mm: no range beyond 500 km
inline constexpr int32_t kLengthEstimateUnit = 127000;  // mm per unit of the board's estimate

// Module families by the module type text (substring search). Family A is
// decided once when the process starts, family B at every set-up.
bool IsFamilyA(std::string_view moduleType);
bool IsFamilyB(std::string_view moduleType);

// Range class 0..8 of a stop value: 0 up to 2 km, each next class twice as
// long, 8 beyond 256 km.
int RangeIndex(uint32_t stop);

// L in mm: the estimated fibre length (board units of 127 m) plus a fifth.
int64_t LengthFromEstimate(int32_t estimate);

// The stop of an automatic range for L: L / 1.2 rounded up to the next whole
// km (up to 10 km), 5 km (up to 50 km) or 10 km; an exact step goes up too.
// Never more than 500 km.
uint32_t AutomaticStop(int64_t length);

// One column of the optimisation tables for a range class: the values as the
// tables give them, before the clamps by samples per pulse.
struct TableChoice {
    uint16_t pulse = 0;          // ns
    int depth1 = 0;
    int depth2 = 0;
    int minDepth1 = 0;
    int minDepth2 = 0;
    uint16_t bandwidthCode = 0;  // 0..3
    int percentage = 0;          // pulse filter, %
};

// optimisation 1 standard, 2 resolution, 3 dynamic, 4 linearity; any other
// value takes the standard tables with minimum depths 1 and 1. refresh picks
// the real-time row; familyA the family's own dynamic columns.
TableChoice LookUpOptimisation(int optimisation, int rangeIndex, bool refresh, bool familyA);

struct Depths {
    int depth1 = 0;
    int depth2 = 0;
};

// The two averaging depths: the table value, at most (samples per pulse + 2)
// / 3, at least the column's minimum; with interleaved sampling at least
// (samples + 19) / 20 and (samples + 9) / 10; finally at most 10 and 20
// (they are bytes of the filter word the firmware takes up to these).
Depths ClampDepths(const TableChoice& table, int64_t samplesPerPulse, bool interleaved);

// The board's measurement mode for a receiver bandwidth code and a pulse
// width: 16..19, plus 256 in refresh; a code above 3 gives 16 even in refresh.
meas_mode SelectMeasModeA(uint16_t bandwidthCode, uint16_t pulseNs, bool refresh);
meas_mode SelectMeasModeB(uint16_t bandwidthCode, uint16_t pulseNs, bool refresh);
meas_mode SelectMeasModeC(uint16_t bandwidthCode, uint16_t pulseNs, bool refresh);

// ms between two trace updates: 333 in refresh, 1500 for dynamic
// optimisation, else 1000.
uint16_t DisplayUpdateTime(bool refresh, int optimisation);

// The filter word of the hardware data: percentage in bits 16..23, the two
// depths in bits 8..15 and 0..7.
uint32_t FilterWord(int percentage, int depth1, int depth2);

}  // namespace mensorix
