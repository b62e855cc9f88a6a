/*
 * Holds the fixed choices of the set-up and the arithmetic around them. A stop distance becomes a
 * range class, which together with the optimisation, the refresh flag and the module family picks
 * pulse, depths, bandwidth code and percentage from constant tables. The depths are then fitted to
 * the samples a pulse really covers, and bandwidth code and pulse width select the measurement
 * mode through one of three family functions. The functions keep no state, so their order matters
 * only where one takes another's result.
 */
#include "mensorix/setup_tables.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "mensorix/setup_math.h"

namespace mensorix {

namespace {

using Row = std::array<uint16_t, kNumRangeClasses>;

// One optimisation's settings, with one entry per range class in each row. The tables below are
// filled by position, so moving a field here silently shifts their values.
struct Column {
    Row pulse;
    // Differs from pulse only in kDynamic, where the last two classes get 20000 instead of 10000.
    Row pulseFamilyA;
    Row depth1Refresh;
    Row depth1Normal;
    Row depth2Refresh;
    Row depth2Normal;
    Row depth2NormalFamilyA;
    // Lower bounds for ClampDepths, which apply when a pulse covers too few samples for the
    // table's depths.
    int minDepth1;
    int minDepth2;
    // The code that the SelectMeasMode functions switch on.
    Row bandwidth;
    Row percentRefresh;
    Row percentNormal;
    Row percentNormalFamilyA;
};

constexpr Row kZero{0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr Column kStandard{
    {30, 30, 30, 100, 300, 1000, 3000, 10000, 10000},
    {30, 30, 30, 100, 300, 1000, 3000, 10000, 10000},
    {1, 1, 2, 2, 3, 4, 5, 6, 8},
    {1, 1, 2, 2, 3, 4, 5, 6, 8},
    {2, 2, 3, 3, 3, 5, 6, 8, 10},
    {2, 2, 3, 3, 3, 5, 6, 8, 10},
    {2, 2, 3, 3, 3, 5, 6, 8, 10},
    2, 3,
    {2, 2, 2, 1, 1, 1, 0, 0, 0},
    kZero, kZero, kZero,
};

// In each class the pulse and depths are no larger than the standard ones, and the minimum depths
// are one lower.
constexpr Column kResolution{
    {10, 10, 30, 30, 100, 300, 1000, 3000, 3000},
    {10, 10, 30, 30, 100, 300, 1000, 3000, 3000},
    {1, 1, 1, 2, 2, 2, 3, 4, 5},
    {1, 1, 1, 2, 2, 2, 3, 4, 5},
    {2, 2, 2, 3, 3, 3, 4, 5, 6},
    {2, 2, 2, 3, 3, 3, 4, 5, 6},
    {2, 2, 2, 3, 3, 3, 4, 5, 6},
    1, 2,
    {3, 3, 3, 2, 2, 1, 1, 0, 0},
    kZero, kZero, kZero,
};

// The only table with percentages other than zero, and those only outside refresh. Its depths also
// differ between refresh and normal operation, unlike the other three.
constexpr Column kDynamic{
    {30, 30, 100, 300, 1000, 3000, 10000, 10000, 10000},
    {30, 30, 100, 300, 1000, 3000, 10000, 20000, 20000},
    {2, 2, 3, 3, 4, 6, 8, 10, 12},
    {2, 2, 3, 3, 4, 6, 6, 6, 6},
    {3, 4, 4, 5, 6, 8, 12, 16, 18},
    {3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 5, 7, 9, 10, 10},
    2, 3,
    {2, 2, 1, 1, 1, 0, 0, 0, 0},
    kZero,
    {0, 10, 10, 10, 20, 20, 30, 50, 80},
    {0, 10, 20, 30, 40, 40, 50, 60, 80},
};

constexpr Column kLinearity{
    {30, 30, 100, 100, 100, 300, 1000, 3000, 10000},
    {30, 30, 100, 100, 100, 300, 1000, 3000, 10000},
    {2, 2, 3, 3, 4, 5, 6, 6, 8},
    {2, 2, 3, 3, 4, 5, 6, 6, 8},
    {3, 3, 4, 4, 5, 6, 8, 8, 10},
    {3, 3, 4, 4, 5, 6, 8, 8, 10},
    {3, 3, 4, 4, 5, 6, 8, 8, 10},
    2, 3,
    {2, 2, 2, 1, 1, 1, 1, 0, 0},
    kZero, kZero, kZero,
};

// Matches a key anywhere in the text and with exact case, so characters before or after the type
// number do no harm.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> keys)
{
    for (auto key : keys)
        if (text.find(key) != std::string_view::npos)
            return true;
    return false;
}

// Refresh modes lie 256 above their normal counterparts: 16 becomes 272.
meas_mode Mode(int base, bool refresh)
{
    return static_cast<meas_mode>(base + (refresh ? 256 : 0));
}

}  // namespace

bool IsFamilyA(std::string_view moduleType)
{
    return ContainsAny(moduleType, {"K2657", "K2658", "K2659", "K2662", "K2663", "K2664", "K3847",
                                    "K3848", "K3849"});
}

bool IsFamilyB(std::string_view moduleType)
{
    return ContainsAny(moduleType,
                       {"K2654", "K2655", "K2656", "K3844", "K3845", "K3846", "K3851", "K2661"});
}

// The class limits start at 2000000 and double, each limit belonging to the lower class: 2000000
// is class 0, 5000000 is class 2. Whatever exceeds the last limit falls into the top class.
int RangeIndex(uint32_t stop)
{
    uint32_t limit = 2000000;
    for (int index = 0; index < kNumRangeClasses - 1; ++index, limit *= 2)
        if (stop <= limit)
            return index;
    return kNumRangeClasses - 1;
}

// Multiplied as double, so a large estimate cannot overflow 32 bits. The added fifth is taken off
// again by AutomaticStop.
int64_t LengthFromEstimate(int32_t estimate)
{
    return IntPart(static_cast<double>(estimate) * kLengthEstimateUnit * 1.2);
}

uint32_t AutomaticStop(int64_t length)
{
    // Goes up to the next step even from an exact multiple, so the range ends beyond the estimated
    // length: 12000000 becomes 10000000 and then 11000000, and 14400000 becomes 12000000 and then
    // 15000000. A length of 0 still gives 1000000.
    int64_t stop = IntPart(static_cast<double>(length) / 1.2);
    if (stop <= 10000000)
        stop = (stop / 1000000 + 1) * 1000000;
    else if (stop <= 50000000)
        stop = (stop / 5000000 + 1) * 5000000;
    else
        stop = (stop / 10000000 + 1) * 10000000;
    return static_cast<uint32_t>(std::clamp<int64_t>(stop, 0, kMaxStop));
}

// An unknown optimisation uses the standard rows but minimum depths of 1. Dynamic, class 7, normal
// operation on family A gives pulse 20000, depths 6 and 10, code 0 and percentage 60.
TableChoice LookUpOptimisation(int optimisation, int rangeIndex, bool refresh, bool familyA)
{
    const Column* column = &kStandard;
    int minDepth1 = 1, minDepth2 = 1;  // the "other" column
    switch (optimisation) {
    case OPT_STANDARD: column = &kStandard; break;
    case OPT_RESOLUTION: column = &kResolution; break;
    case OPT_DYNAMIC: column = &kDynamic; break;
    case OPT_LINEARITY: column = &kLinearity; break;
    default: break;
    }
    if (optimisation >= OPT_STANDARD && optimisation <= OPT_LINEARITY) {
        minDepth1 = column->minDepth1;
        minDepth2 = column->minDepth2;
    }
    const int i = std::clamp(rangeIndex, 0, kNumRangeClasses - 1);

    TableChoice c;
    c.pulse = familyA ? column->pulseFamilyA[i] : column->pulse[i];
    c.depth1 = refresh ? column->depth1Refresh[i] : column->depth1Normal[i];
    c.depth2 = refresh ? column->depth2Refresh[i]
                       : (familyA ? column->depth2NormalFamilyA[i] : column->depth2Normal[i]);
    c.minDepth1 = minDepth1;
    c.minDepth2 = minDepth2;
    c.bandwidthCode = column->bandwidth[i];
    c.percentage = refresh ? column->percentRefresh[i]
                           : (familyA ? column->percentNormalFamilyA[i] : column->percentNormal[i]);
    return c;
}

// Each depth is held to a third of the samples per pulse, rounded up, but not below its minimum.
// With 15 samples, depths 6 and 10 both become 5.
Depths ClampDepths(const TableChoice& table, int64_t samplesPerPulse, bool interleaved)
{
    const int64_t spp = samplesPerPulse;
    int64_t d1 = std::max<int64_t>(std::min<int64_t>(table.depth1, (spp + 2) / 3), table.minDepth1);
    int64_t d2 = std::max<int64_t>(std::min<int64_t>(table.depth2, (spp + 2) / 3), table.minDepth2);
    // Interleaving raises the depths to at least a twentieth and a tenth of the samples: 300
    // samples ask for 15 and 30.
    if (interleaved) {
        d1 = std::max<int64_t>(d1, (spp + 19) / 20);
        d2 = std::max<int64_t>(d2, (spp + 9) / 10);
    }
    // The caps come last and so win over everything above; 15 and 30 end as 10 and 20.
    return {static_cast<int>(std::min<int64_t>(d1, 10)), static_cast<int>(std::min<int64_t>(d2, 20))};
}

// Family A is the only one that reaches mode 19. Code 1 with 3000 ns gives 18, or 274 in refresh;
// an unknown code gives plain averaging even in refresh.
meas_mode SelectMeasModeA(uint16_t code, uint16_t p, bool refresh)
{
    switch (code) {
    case 0:
        if (p == 10) return Mode(16, refresh);
        if (p > 10 && p <= 100) return Mode(17, refresh);
        if (p > 100 && p <= 1000) return Mode(18, refresh);
        return Mode(19, refresh);  // also below 10 ns
    case 1:
        if (p <= 30) return Mode(16, refresh);
        if (p <= 300) return Mode(17, refresh);
        if (p <= 3000) return Mode(18, refresh);
        return Mode(19, refresh);
    case 2:
        if (p <= 300) return Mode(16, refresh);
        if (p <= 3000) return Mode(17, refresh);
        return Mode(18, refresh);
    case 3:
        return Mode(p <= 3000 ? 16 : 17, refresh);
    default:
        return MEAS_MODE_AVERAGING;
    }
}

// The pulse limits are inclusive: with code 0, 300 ns is still mode 17 and 301 ns is 18.
meas_mode SelectMeasModeB(uint16_t code, uint16_t p, bool refresh)
{
    switch (code) {
    case 0:
        if (p <= 30) return Mode(16, refresh);
        if (p <= 300) return Mode(17, refresh);
        return Mode(18, refresh);
    case 1:
        if (p <= 100) return Mode(16, refresh);
        if (p <= 1000) return Mode(17, refresh);
        return Mode(18, refresh);
    case 2:
        return Mode(p <= 300 ? 16 : 17, refresh);
    case 3:
        return Mode(p <= 3000 ? 16 : 17, refresh);
    default:
        return MEAS_MODE_AVERAGING;
    }
}

// Stays in the lower modes for longer pulses: 100 ns with code 0 is mode 16 here but 17 in the
// other two families. Code 3 ignores the pulse.
meas_mode SelectMeasModeC(uint16_t code, uint16_t p, bool refresh)
{
    switch (code) {
    case 0:
        if (p <= 100) return Mode(16, refresh);
        if (p <= 1000) return Mode(17, refresh);
        return Mode(18, refresh);
    case 1:
        if (p <= 300) return Mode(16, refresh);
        if (p <= 3000) return Mode(17, refresh);
        return Mode(18, refresh);
    case 2:
        return Mode(p <= 1000 ? 16 : 17, refresh);
    case 3:
        return Mode(16, refresh);
    default:
        return MEAS_MODE_AVERAGING;
    }
}

uint16_t DisplayUpdateTime(bool refresh, int optimisation)
{
    if (refresh)
        return 333;
    return optimisation == OPT_DYNAMIC ? 1500 : 1000;
}

// Packs the percentage from bit 16 up, depth1 into bits 8 to 15 and depth2 into the low byte: 60,
// 5 and 5 give 0x3C0505. The caps in ClampDepths keep the depths within their bytes.
uint32_t FilterWord(int percentage, int depth1, int depth2)
{
    return static_cast<uint32_t>(percentage) * 65536u + static_cast<uint32_t>(depth1) * 256u +
           static_cast<uint32_t>(depth2);
}

}  // namespace mensorix
