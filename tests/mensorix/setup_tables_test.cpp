/*
 * Checks the arithmetic and table look-ups that turn a range and an optimisation choice into a
 * measurement set-up. The pieces form a chain: a length estimate becomes a stop value, the stop
 * value a range index, and that index with the optimisation, refresh flag and family a
 * TableChoice. ClampDepths then fits the table's depths to the sample count, and the mode choosers
 * work from a bandwidth code and a pulse. Each test walks its own case table with expected results
 * written out as numbers, so a changed table entry or limit shows up as one traced row. The tests
 * share no state and need no order.
 */
#include <gtest/gtest.h>

#include "mensorix/setup_tables.h"

namespace mensorix {
namespace {

// Stops are in millimetres. Class n from 1 to 7 covers more than 2^n km up to and including
// 2^(n+1) km: 4000000 is still class 1, while 4000001 opens class 2. The last row is the largest
// value 32 bits hold and still gives 8, so the index stays within the rows 0 to 8 that the
// look-ups below are asked for.
TEST(RangeIndex, ClassesDoubleFromTwoKilometresWithExclusiveLowerBounds)
{
    struct Case { uint32_t stop; int index; };
    const Case cases[] = {
        {0, 0},
        {2000000, 0},           // up to 2 km
        {2000001, 1},
        {4000000, 1},
        {4000001, 2},
        {6000000, 2},
        {8000000, 2},
        {16000000, 3},
        {32000000, 4},
        {64000000, 5},
        {128000000, 6},
        {256000000, 7},
        {256000001, 8},         // beyond 256 km
        {500000000, 8},
        {4294967295u, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        EXPECT_EQ(RangeIndex(c.stop), c.index);
    }
}

TEST(AutomaticRange, LengthEstimateIsScaledAndRoundedUpToTheNextStep)
{
    // One unit of the estimate is worth 127,000 mm x 1.2 = 152,400, so 40 units give 6,096,000. At
    // the largest 32-bit estimate the product is far beyond 32 bits, hence the int64_t lengths.
    EXPECT_EQ(LengthFromEstimate(40), 6096000);  // 40 x 127 m x 1.2
    EXPECT_EQ(LengthFromEstimate(0), 0);
    EXPECT_EQ(LengthFromEstimate(2147483647), 327276507802800);  // held in 64 bits

    // AutomaticStop first takes the factor 1.2 out again and drops the fraction, then moves to the
    // next step strictly above. The step is 1 km up to and including 10 km, 5 km up to and
    // including 50 km and 10 km beyond. For 12000002 the division leaves 10,000,001, which is past
    // 10 km and so goes to 15 km.
    struct Case { int64_t length; uint32_t stop; };
    const Case cases[] = {
        {6096000, 6000000},      // 5,080,000 -> next whole km
        {0, 1000000},            // no fibre still gets a range of 1 km
        {1199999, 1000000},      // 999,999
        {1200000, 2000000},      // exactly 1 km goes up too
        {12000000, 11000000},    // exactly 10 km goes up to 11 km
        {12000001, 11000000},    // 10,000,000.8 truncates to 10 km: still whole km
        {12000002, 15000000},    // just above 10 km: 5 km steps
        {60000000, 55000000},    // exactly 50 km goes up to 55 km
        {60000012, 60000000},    // just above 50 km: 10 km steps
        {120000000, 110000000},
        {594000000, 500000000},  // 495 km -> 500 km
        {600000000, 500000000},  // 500 km would go up to 510 km: cut
        {327276507802800, 500000000},  // the largest estimate stays within 500 km
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(AutomaticStop(c.length), c.stop);
    }
}

// The optimisation picks the column and the range index the row. In these rows a percentage other
// than 0 occurs only in the dynamic column outside refresh; refresh at index 8 keeps the pulse of
// 10000 or 20000 but reports 0.
TEST(OptimisationTables, PulseBandwidthAndPercentagePerColumnAndRange)
{
    struct Case { int optimisation; int index; bool refresh; bool familyA; uint16_t pulse; uint16_t code; int percentage; };
    const Case cases[] = {
        {OPT_STANDARD, 0, false, false, 30, 2, 0},
        {OPT_STANDARD, 3, false, false, 100, 1, 0},
        {OPT_STANDARD, 8, false, false, 10000, 0, 0},
        {OPT_RESOLUTION, 0, false, false, 10, 3, 0},    // shortest pulse, widest bandwidth
        {OPT_RESOLUTION, 8, false, false, 3000, 0, 0},
        {OPT_DYNAMIC, 2, false, false, 100, 1, 10},
        {OPT_DYNAMIC, 7, false, false, 10000, 0, 50},
        {OPT_DYNAMIC, 7, false, true, 20000, 0, 60},    // family A's own column
        {OPT_DYNAMIC, 3, false, true, 300, 1, 30},
        {OPT_DYNAMIC, 8, true, false, 10000, 0, 0},     // no pulse filter in refresh
        {OPT_DYNAMIC, 8, true, true, 20000, 0, 0},
        {OPT_LINEARITY, 4, false, false, 100, 1, 0},
        {OPT_LINEARITY, 6, false, false, 1000, 1, 0},
        {OPT_LINEARITY, 8, false, false, 10000, 0, 0},
        {0, 5, false, false, 1000, 1, 0},               // any other value: standard
        {7, 0, false, true, 30, 2, 0},                  // family A changes only the dynamic column
    };
    for (const auto& c : cases) {
        // The flags belong in the trace: the two dynamic rows at index 7 differ only in familyA,
        // 10000 against 20000.
        SCOPED_TRACE(testing::Message() << "optimisation " << c.optimisation << " index " << c.index
                                        << " refresh " << c.refresh << " familyA " << c.familyA);
        const TableChoice t = LookUpOptimisation(c.optimisation, c.index, c.refresh, c.familyA);
        EXPECT_EQ(t.pulse, c.pulse);
        EXPECT_EQ(t.bandwidthCode, c.code);
        EXPECT_EQ(t.percentage, c.percentage);
    }
}

// The minimums follow the optimisation, not the depth row: value 9 borrows the standard depths 8
// and 10 but gets minimums 1 and 1 where standard has 2 and 3.
TEST(OptimisationTables, DepthRowsAndMinimums)
{
    struct Case { int optimisation; int index; bool refresh; bool familyA; int d1, d2, min1, min2; };
    const Case cases[] = {
        {OPT_STANDARD, 8, false, false, 8, 10, 2, 3},
        {OPT_STANDARD, 8, true, false, 8, 10, 2, 3},     // one row for both
        {OPT_RESOLUTION, 0, false, false, 1, 2, 1, 2},
        {OPT_DYNAMIC, 8, true, false, 12, 18, 2, 3},     // refresh row
        {OPT_DYNAMIC, 8, false, false, 6, 3, 2, 3},      // normal row
        {OPT_DYNAMIC, 8, false, true, 6, 10, 2, 3},      // family A's normal second depth
        {OPT_DYNAMIC, 1, true, true, 2, 4, 2, 3},        // family A keeps the refresh row
        {OPT_LINEARITY, 2, false, false, 3, 4, 2, 3},
        {9, 8, false, false, 8, 10, 1, 1},               // other: standard rows, minimums 1 and 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "optimisation " << c.optimisation << " index " << c.index);
        const TableChoice t = LookUpOptimisation(c.optimisation, c.index, c.refresh, c.familyA);
        EXPECT_EQ(t.depth1, c.d1);
        EXPECT_EQ(t.depth2, c.d2);
        EXPECT_EQ(t.minDepth1, c.min1);
        EXPECT_EQ(t.minDepth2, c.min2);
    }
}

// The order of the clamps decides the result. With 5 samples the cap (5 + 2)/3 = 2 cuts 8 and 10
// to 2 and 2, and only then does the minimum lift the second depth to 3. Applied the other way
// round, the cap would undo the minimum. The fixed limits of 10 and 20 come last, so they also
// hold against the interleave rule.
TEST(AveragingDepths, ClampedBySamplesPerPulseThenMinimumsThenInterleaveThenLimits)
{
    const TableChoice standard8 = LookUpOptimisation(OPT_STANDARD, 8, false, false);  // 8, 10
    const TableChoice dynamicRt8 = LookUpOptimisation(OPT_DYNAMIC, 8, true, false);   // 12, 18
    const TableChoice other0 = LookUpOptimisation(0, 0, false, false);                // 1, 2; min 1, 1
    // The whole TableChoice is passed because the minimums travel with the depths.
    struct Case { const char* rule; TableChoice table; int64_t samples; bool interleaved; int d1, d2; };
    const Case cases[] = {
        {"5 samples: at most 7/3 = 2, at least 2 and 3", standard8, 5, false, 2, 3},
        {"30 samples: the table values stand", standard8, 30, false, 8, 10},
        {"no samples: the minimums", standard8, 0, false, 2, 3},
        {"no samples, other column: minimums 1 and 1", other0, 0, false, 1, 1},
        {"refresh row above the limits: at most 10", dynamicRt8, 100, false, 10, 18},
        {"interleaved: at least (s + 19)/20 and (s + 9)/10", standard8, 100, true, 8, 10},
        {"interleaved, 5 samples: 24/20 = 1 and 14/10 = 1 below the minimums", standard8, 5, true, 2, 3},
        {"interleaved, 200 samples: 10 and 20", standard8, 200, true, 10, 20},
        {"interleaved, 300 samples: 15 and 30 cut to 10 and 20", standard8, 300, true, 10, 20},
        {"interleaved, 121 samples: second depth 13 above the table", standard8, 121, true, 8, 13},
        {"huge sample count does not overflow", standard8, int64_t{1} << 40, true, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const Depths d = ClampDepths(c.table, c.samples, c.interleaved);
        EXPECT_EQ(d.depth1, c.d1);
        EXPECT_EQ(d.depth2, c.d2);
    }
    // The depths take one byte each, so the word here is 0x1E0603. The limits 10 and 20 keep
    // clamped depths inside their bytes.
    EXPECT_EQ(FilterWord(30, 6, 3), (30u << 16) | (6u << 8) | 3u);
}

// A pulse equal to a limit belongs to the lower mode: family A with code 0 gives 17 at 100 and 18
// at 101. The limits differ by family and code, so each pair has its own rows.
TEST(MeasurementMode, ChoosersByFamilyBandwidthAndPulse)
{
    using Chooser = meas_mode (*)(uint16_t, uint16_t, bool);
    struct Case { const char* family; Chooser choose; uint16_t code; uint16_t pulse; int mode; };
    const Case cases[] = {
        {"A", SelectMeasModeA, 0, 10, 16},
        {"A", SelectMeasModeA, 0, 5, 19},      // below 10 ns: the last mode
        {"A", SelectMeasModeA, 0, 11, 17},
        {"A", SelectMeasModeA, 0, 100, 17},
        {"A", SelectMeasModeA, 0, 101, 18},
        {"A", SelectMeasModeA, 0, 1000, 18},
        {"A", SelectMeasModeA, 0, 1001, 19},
        {"A", SelectMeasModeA, 1, 30, 16},
        {"A", SelectMeasModeA, 1, 300, 17},
        {"A", SelectMeasModeA, 1, 3000, 18},
        {"A", SelectMeasModeA, 1, 3001, 19},
        {"A", SelectMeasModeA, 2, 300, 16},
        {"A", SelectMeasModeA, 2, 3000, 17},
        {"A", SelectMeasModeA, 2, 10000, 18},
        {"A", SelectMeasModeA, 3, 3000, 16},
        {"A", SelectMeasModeA, 3, 3001, 17},
        {"B", SelectMeasModeB, 0, 30, 16},
        {"B", SelectMeasModeB, 0, 300, 17},
        {"B", SelectMeasModeB, 0, 301, 18},
        {"B", SelectMeasModeB, 1, 100, 16},
        {"B", SelectMeasModeB, 1, 1000, 17},
        {"B", SelectMeasModeB, 1, 1001, 18},
        {"B", SelectMeasModeB, 2, 300, 16},
        {"B", SelectMeasModeB, 2, 301, 17},
        {"B", SelectMeasModeB, 3, 3000, 16},
        {"B", SelectMeasModeB, 3, 3001, 17},
        {"C", SelectMeasModeC, 0, 100, 16},
        {"C", SelectMeasModeC, 0, 1000, 17},
        {"C", SelectMeasModeC, 0, 1001, 18},
        {"C", SelectMeasModeC, 1, 300, 16},
        {"C", SelectMeasModeC, 1, 3000, 17},
        {"C", SelectMeasModeC, 1, 3001, 18},
        {"C", SelectMeasModeC, 2, 1000, 16},
        {"C", SelectMeasModeC, 2, 1001, 17},
        {"C", SelectMeasModeC, 3, 20000, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " code " << c.code << " pulse " << c.pulse);
        EXPECT_EQ(c.choose(c.code, c.pulse, false), c.mode);
        // Refresh moves the mode by 256 and leaves the pulse limits alone. Mode 16 becomes 272,
        // just past the 16 to 271 that the process tests expect for timed measurements.
        EXPECT_EQ(c.choose(c.code, c.pulse, true), c.mode + 256);  // refresh
    }
    // The code is judged before the pulse: a pulse of 5, which sends family A with code 0 to mode
    // 19, makes no difference here.
    for (Chooser choose : {SelectMeasModeA, SelectMeasModeB, SelectMeasModeC}) {
        // An unknown bandwidth code: plain averaging, even in refresh.
        EXPECT_EQ(choose(4, 100, false), 16);
        EXPECT_EQ(choose(4, 100, true), 16);
        EXPECT_EQ(choose(65535, 5, true), 16);
    }
}

TEST(DisplayUpdate, RefreshFastDynamicSlowOtherwiseOneSecond)
{
    // Refresh outranks the optimisation, so the dynamic column's slower 1500 applies only outside
    // refresh.
    EXPECT_EQ(DisplayUpdateTime(true, OPT_DYNAMIC), 333);
    EXPECT_EQ(DisplayUpdateTime(true, OPT_STANDARD), 333);
    EXPECT_EQ(DisplayUpdateTime(false, OPT_DYNAMIC), 1500);
    EXPECT_EQ(DisplayUpdateTime(false, OPT_STANDARD), 1000);
    EXPECT_EQ(DisplayUpdateTime(false, OPT_LINEARITY), 1000);
}

// The match is a case-sensitive search for a part of the text, so a prefix or a trailing letter
// does no harm. A type may belong to neither family, as K2650 and the empty text do.
TEST(ModuleFamily, FoundAnywhereInTheTypeText)
{
    struct Case { const char* type; bool a; bool b; };
    const Case cases[] = {
        {"K2657", true, false},
        {"HP K3849A", true, false},
        {"K2654B", false, true},
        {"K2661", false, true},
        {"K3851", false, true},
        {"K2650", false, false},
        {"", false, false},
        {"k2657", false, false},  // the texts are upper case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(IsFamilyA(c.type), c.a);
        EXPECT_EQ(IsFamilyB(c.type), c.b);
    }
}

}  // namespace
}  // namespace mensorix
