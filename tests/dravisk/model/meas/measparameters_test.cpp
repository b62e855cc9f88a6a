/*
 * Exercises CMeasParameters on the shared record: its setters and getters, the sector tables, the
 * flush to a trace, and the start and stop of a measurement. Parameters live in a working copy
 * (index -1) and in trace slots 0 to 3; starting or flushing copies the working copy to the
 * current trace's slot. Probe reads and plants record fields directly, EventWatch collects the
 * events signalled and Recording the macro lines written. Several tests run a table of cases on
 * one record without resetting it, so a case can depend on those before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <set>

#include "dravisk/model/measparameters.h"
#include "tests/dravisk/model/meas/probe.h"
#include "tests/support/clock_offset.h"
#include "tests/support/fresh_record.h"
#include "tests/support/lock_held_elsewhere.h"

using meastest::EventWatch;
using meastest::Probe;
using testsupport::LockHeldElsewhere;
using meastest::Recording;

namespace {

using MeasParameters = testsupport::FreshRecord;

// Gives the empty set a type, which a bare {} would lack as an argument of EXPECT_EQ.
std::set<int> None() { return {}; }
// Expected when a whole parameter record is replaced, by Copy or SetParameters, since any of its
// fields may then be new.
const std::set<int> kAllParameterEvents = {EV_MEAS_PARAMS, EV_REF_INDEX, EV_AUTO_MEAS, EV_AVG_TIME, EV_SCATTER};

// The position is always twice the start index, so a sector from 8000 lies at 16000. The tests
// tell sectors apart mostly by the refractive index, which is why the scatter coefficient is fixed
// and the distance has a default.
RefIndex_st Sector(uint16_t start, uint32_t index, uint32_t distance = 2542911)
{
    RefIndex_st r{};
    r.startIndex = start;
    r.startPosition = start * 2;
    r.refractiveIndex = index;
    r.scatterCoefficient = 51500;
    r.sampleDistance = distance;
    return r;
}

// One call with all its side effects. The flags are checked in both directions: false demands that
// continuing stays on, or that the event table stays locked.
struct SetterCase {
    const char* what;
    std::function<int16_t(CMeasParameters&)> call;
    int16_t result;
    std::set<int> events;
    bool clearsContinue;
    bool outdates;  // the current trace's event table
};

// Each case starts with continuing on and a kept table of 12 events on the
// current trace (0); the values differ from what is stored unless a case
// says otherwise.
const SetterCase kSetters[] = {
    {"start of a slot", [](CMeasParameters& m) { return m.SetStartValue(1234, 0); }, 0, {EV_MEAS_PARAMS}, true, true},
    {"start, same value", [](CMeasParameters& m) { return m.SetStartValue(1234, 0); }, 0, {EV_MEAS_PARAMS}, true, false},
    {"start of the working copy", [](CMeasParameters& m) { return m.SetStartValue(77, -1); }, 0, {EV_MEAS_PARAMS}, true, true},
    {"stop of another slot", [](CMeasParameters& m) { return m.SetStopValue(5000000, 1); }, 0, {EV_MEAS_PARAMS}, true, true},
    {"pulse width, index 5", [](CMeasParameters& m) { return m.SetPulseWidth(100, 5); }, 0, {EV_MEAS_PARAMS}, true, true},
    {"optimization", [](CMeasParameters& m) { return m.SetOptimization(OPT_DYNAMIC, 0); }, 0, {EV_MEAS_PARAMS}, true, true},
    {"wavelength of another slot", [](CMeasParameters& m) { return m.SetWavelength(1310, 2); }, 0, {EV_MEAS_PARAMS}, true, false},
    {"wavelength 0", [](CMeasParameters& m) { return m.SetWavelength(0, -1); }, 1, None(), false, false},
    {"wavelength", [](CMeasParameters& m) { return m.SetWavelength(1550, -1); }, 0, {EV_MEAS_PARAMS}, true, false},
    {"wavelength, same value", [](CMeasParameters& m) { return m.SetWavelength(1550, -1); }, 0, None(), false, false},
    {"measurement state", [](CMeasParameters& m) { return m.SetMeasurementState(MEAS_STATE_CW, 0); }, 0, {EV_MEAS_PARAMS}, true, false},
    {"automatic measurement", [](CMeasParameters& m) { return m.SetAutoMeasurement(AUTO_MEAS_FULL, -1); }, 0, {EV_AUTO_MEAS}, true, false},
    {"averaging time", [](CMeasParameters& m) { return m.SetAveragingTime(180); }, 0, {EV_AVG_TIME}, false, false},
    {"masking", [](CMeasParameters& m) { return m.SetMasking(1); }, 0, {EV_MEAS_PARAMS}, true, false},
    {"one sector", [](CMeasParameters& m) { RefIndex_st r = Sector(8000, 146800); return m.SetRefIndexesStruct(&r, 1, -1); }, 0, {EV_REF_INDEX}, true, false},
    {"sector 20", [](CMeasParameters& m) { RefIndex_st r = Sector(8000, 146800); return m.SetRefIndexesStruct(&r, 20, -1); }, 1, None(), false, false},
    {"all sectors", [](CMeasParameters& m) { RefIndex_st t[kNumSectors] = {Sector(0, 146700), Sector(kSectorEndMark, 0)}; return m.SetRefIndexes(t, 3); }, 0, {EV_REF_INDEX}, true, false},
    {"refractive index", [](CMeasParameters& m) { return m.SetRefrIndex(146900, 0); }, 0, {EV_REF_INDEX}, true, false},
    {"refractive index of sector 20", [](CMeasParameters& m) { return m.SetRefrIndex(146900, 20); }, 1, None(), false, false},
    {"refractive index at a sample", [](CMeasParameters& m) { return m.SetRefrIndexSam(146950, 9000); }, 0, {EV_REF_INDEX}, true, false},
    {"scatter", [](CMeasParameters& m) { return m.SetScatterCoeff(50000, 1); }, 0, {EV_SCATTER}, true, false},
    {"scatter at a sample", [](CMeasParameters& m) { return m.SetScatterCoeffSam(50100, 9000); }, 0, {EV_SCATTER}, true, false},
    {"sample distance", [](CMeasParameters& m) { return m.SetSampleDistance(2000000, 0); }, 0, {EV_REF_INDEX}, false, false},
    {"sample distance at a sample", [](CMeasParameters& m) { return m.SetSampleDistanceSam(2100000, 9000); }, 0, {EV_REF_INDEX}, true, false},
    {"sector start index", [](CMeasParameters& m) { return m.SetRefIndexStartIndex(8000, 1); }, 0, {EV_REF_INDEX}, true, false},
    {"sector start position", [](CMeasParameters& m) { return m.SetRefIndexStartPos(160000, 1); }, 0, {EV_REF_INDEX}, true, false},
    {"copy of slot 2", [](CMeasParameters& m) { return m.Copy(2); }, 0, kAllParameterEvents, true, false},
    {"copy of slot 4", [](CMeasParameters& m) { return m.Copy(4); }, 1, None(), false, false},
    {"parameters of a slot", [](CMeasParameters& m) { MeasParameters_st p{}; p.stopValue = 7; return m.SetParameters(&p, 0); }, 0, kAllParameterEvents, true, true},
    {"parameters of the working copy", [](CMeasParameters& m) { MeasParameters_st p{}; p.stopValue = 8; return m.SetParameters(&p); }, 0, kAllParameterEvents, true, false},
    {"init", [](CMeasParameters& m) { return m.Init(); }, 0, None(), false, false},
};

// Parameter values carry over from case to case, and the \"same value\" cases rely on it: a
// repeated start value still signals and clears continuing but leaves the event table alone, while
// a repeated wavelength does nothing at all. Moving a case can therefore change what it tests.
TEST_F(MeasParameters, SettersSignalClearAndOutdateAsTheyShould)
{
    CMeasParameters meas;
    Probe probe;
    EventWatch watch;
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.what);
        // A case may have cleared the flag or outdated the table, so both are put back before the
        // next one.
        ASSERT_EQ(meas.SetContinueMeasurement(1), 0);
        // The count must not be 0, or an outdated table would become EVTAB_NONE instead of
        // EVTAB_OUTDATED.
        probe.GetTraceHeaderAddr(0)->numEvents = 12;
        probe.GetScanTraceAddr(0)->evTabState = EVTAB_LOCKED;
        // Comes after the set-up so that only events of the call under test are counted.
        watch.Reset();
        EXPECT_EQ(c.call(meas), c.result);
        EXPECT_EQ(watch.Set(), c.events);
        EXPECT_EQ(meas.GetContinueMeasurement(), c.clearsContinue ? 0 : 1);
        const uint16_t state = probe.GetScanTraceAddr(0)->evTabState;
        EXPECT_EQ(state, c.outdates ? EVTAB_OUTDATED : EVTAB_LOCKED);
    }
}

// The counterpart of the setter table: with 0 events there is nothing to outdate, so a changed
// stop value turns the locked state into EVTAB_NONE.
TEST_F(MeasParameters, ATraceWithoutEventsGetsNoTable)
{
    CMeasParameters meas;
    Probe probe;
    probe.GetTraceHeaderAddr(0)->numEvents = 0;
    probe.GetScanTraceAddr(0)->evTabState = EVTAB_LOCKED;
    meas.SetStopValue(12345, -1);
    EXPECT_EQ(uint16_t{probe.GetScanTraceAddr(0)->evTabState}, EVTAB_NONE);
}

TEST_F(MeasParameters, TheIndexChoosesTheRecord)
{
    CMeasParameters meas;
    Probe probe;
    // With trace 1 current, a write that falls back to the current trace can be told from one to
    // slot 0 or to the working copy.
    ASSERT_EQ(probe.SetCurrentTrace(1), 0);
    meas.SetStartValue(111, -1);  // the working copy, not the current trace
    meas.SetStartValue(222, 9);   // above 3: the current trace
    meas.SetStartValue(333, 3);
    EXPECT_EQ(int32_t{probe.GetWorkParamsAddr()->startValue}, 111);
    EXPECT_EQ(int32_t{probe.GetMeasParamsAddr(1)->startValue}, 222);
    EXPECT_EQ(int32_t{probe.GetMeasParamsAddr(3)->startValue}, 333);
    EXPECT_EQ(meas.GetStartValue(-1), 111);
    EXPECT_EQ(meas.GetStartValue(1), 222);
    // Setters and getters treat an index above 3 differently: the 222 written through 9 went to
    // slot 1, yet reading through 9 gives the 333 of slot 3. A caller can't read back through such
    // an index what it wrote.
    EXPECT_EQ(meas.GetStartValue(9), 333);  // the getters read slot 3
    EXPECT_EQ(meas.getMemAddress(), probe.GetWorkParamsAddr());

    // Without an index GetParameters reads the working copy, just as SetParameters writes it.
    MeasParameters_st out{};
    ASSERT_EQ(meas.GetParameters(&out, 1), 0);
    EXPECT_EQ(int32_t{out.startValue}, 222);
    ASSERT_EQ(meas.GetParameters(&out), 0);
    EXPECT_EQ(int32_t{out.startValue}, 111);
}

// Calibration channels at 1310 and 1550 nm each keep a sector table.
TEST_F(MeasParameters, WavelengthSwapsTheSectorTablesWithin20nm)
{
    // A switch has two steps: the working sectors are kept in the channel near the old wavelength,
    // then those of the channel near the new one are taken. Near means less than 20 nm away. Slot
    // 0 is the current trace throughout.
    CMeasParameters meas;
    Probe probe;
    SharedMemory_st* base = probe.getBaseOfSharedMemAddr();
    probe.GetHwInternalAddr()->calibration.channel[0].wavelength = 1310;
    probe.GetHwInternalAddr()->calibration.channel[1].wavelength = 1550;
    // Three different refractive indexes show which table ended up where: 146000 and 146500 for
    // the saved ones, 147000 for the working copy.
    const RefIndex_st t0 = Sector(0, 146000), t1 = Sector(0, 146500), w = Sector(0, 147000);
    std::memcpy(&base->savedSectors[0][0], &t0, sizeof t0);
    std::memcpy(&base->savedSectors[1][0], &t1, sizeof t1);
    std::memcpy(&probe.GetWorkParamsAddr()->sectors[0], &w, sizeof w);
    // Written directly, since SetWavelength would already swap tables.
    probe.GetWorkParamsAddr()->wavelength = 1310;
    auto working = [&] { return meas.GetRefrIndex(0); };
    auto saved = [&](int c) { return uint32_t{base->savedSectors[c][0].refractiveIndex}; };
    // The table read for a wavelength beforehand is the one the switch brings in.
    auto switchTo = [&](uint16_t nm) {
        // An ASSERT that fails in here leaves only the lambda; the test itself goes on with the
        // checks after the call.
        RefIndex_st ahead[kNumSectors];
        ASSERT_EQ(meas.GetRefIndexesAtWavelength(ahead, nm), 0);
        ASSERT_EQ(meas.SetWavelength(nm, -1), 0);
        EXPECT_EQ(std::memcmp(ahead, probe.GetWorkParamsAddr()->sectors, sizeof ahead), 0) << nm;
    };

    // From 1310 to 1550: the working 147000 replaces the 146000 saved for channel 0, and channel
    // 1's 146500 is taken.
    switchTo(1550);
    EXPECT_EQ(saved(0), 147000u);  // the 1310 nm sectors kept
    EXPECT_EQ(working(), 146500u);  // the 1550 nm ones taken
    // 1540 is 10 nm from channel 1, so the same table is kept and taken again, and nothing
    // changes.
    switchTo(1540);
    EXPECT_EQ(working(), 146500u);

    // A new value in the working copy alone, to see whether the next switch keeps it.
    meas.SetRefrIndex(146600, 0);
    // Leaving 1540 still keeps 146600 in channel 1. As 1570 matches neither channel, the working
    // sectors stay as they are.
    switchTo(1570);  // 20 nm off: nothing taken
    EXPECT_EQ(saved(1), 146600u);
    EXPECT_EQ(working(), 146600u);
    // At |1531 - 1550| = 19 the channel matches again. The saved table already holds 146600, so
    // the working value is the same before and after.
    switchTo(1531);  // 19 nm: taken again
    EXPECT_EQ(saved(1), 146600u);  // from 1570 nothing was kept
    EXPECT_EQ(working(), 146600u);

    // Another slot than the current one: its wavelength only.
    ASSERT_EQ(meas.SetWavelength(1310, 2), 0);
    // Trace 2 is not the current one, so neither the working sectors nor the working wavelength of
    // 1531 may move.
    EXPECT_EQ(working(), 146600u);
    EXPECT_EQ(meas.GetWavelength(2), 1310);
    EXPECT_EQ(meas.GetWavelength(-1), 1531);

    // The current trace: the working copy and the slot.
    ASSERT_EQ(meas.SetWavelength(1310, 0), 0);
    // Going from 1531 to 1310 keeps 146600 in channel 1 and brings back the 147000 kept in channel
    // 0 by the first switch.
    EXPECT_EQ(working(), 147000u);
    EXPECT_EQ(saved(1), 146600u);
    EXPECT_EQ(meas.GetWavelength(0), 1310);
    EXPECT_EQ(meas.GetWavelength(-1), 1310);
}

// With both channels at 1550 the search must not stop at the first match. The working 147000 is
// kept in both before either is taken, so it overwrites the 146500 of channel 1 and comes back
// unchanged.
TEST_F(MeasParameters, EqualChannelsBothTakePart)
{
    CMeasParameters meas;
    Probe probe;
    SharedMemory_st* base = probe.getBaseOfSharedMemAddr();
    probe.GetHwInternalAddr()->calibration.channel[0].wavelength = 1550;
    probe.GetHwInternalAddr()->calibration.channel[1].wavelength = 1550;
    const RefIndex_st w = Sector(0, 147000), t1 = Sector(0, 146500);
    std::memcpy(&probe.GetWorkParamsAddr()->sectors[0], &w, sizeof w);
    std::memcpy(&base->savedSectors[1][0], &t1, sizeof t1);
    probe.GetWorkParamsAddr()->wavelength = 1550;
    RefIndex_st ahead[kNumSectors];
    // The preview has to allow for the keeping step too: reading the saved tables as they stand
    // would give channel 1's 146500.
    ASSERT_EQ(meas.GetRefIndexesAtWavelength(ahead, 1551), 0);
    EXPECT_EQ(uint32_t{ahead[0].refractiveIndex}, 147000u);
    ASSERT_EQ(meas.SetWavelength(1551, -1), 0);
    EXPECT_EQ(uint32_t{base->savedSectors[0][0].refractiveIndex}, 147000u);
    EXPECT_EQ(uint32_t{base->savedSectors[1][0].refractiveIndex}, 147000u);
    EXPECT_EQ(meas.GetRefrIndex(0), 147000u);
}

TEST_F(MeasParameters, SectorWalksStayInsideTheTable)
{
    CMeasParameters meas;
    Probe probe;
    MeasParameters_st* work = probe.GetWorkParamsAddr();
    // Two sectors in use, from 0 and from 8000, closed by the end mark.
    work->sectors[0] = Sector(0, 146000, 2000000);
    work->sectors[1] = Sector(8000, 147000, 4000000);
    work->sectors[2] = Sector(kSectorEndMark, 0);
    // Differs from the working copy's 4000000, so the result shows whose distance was read.
    probe.GetMeasParamsAddr(0)->sectors[1] = Sector(8000, 0, 3500000);
    EXPECT_EQ(meas.GetSampleDistanceSam(9000, 0), 3500);  // slot 0's sector 1, whole mm
    // One sample before the second sector still belongs to the first: 2000000 is returned as 2000.
    // Sample 8000 itself, checked next, belongs to the second.
    EXPECT_EQ(meas.GetSampleDistanceSam(7999, -1), 2000);
    EXPECT_EQ(meas.GetRefrIndexSam(8000), 147000u);
    // 70000 is larger than any 16-bit start index, so comparing starts alone would let the walk
    // step onto the end mark.
    EXPECT_EQ(meas.GetRefrIndexSam(70000), 147000u);  // the end mark stops the walk

    // All 20 sectors used: no end mark.
    for (uint16_t n = 0; n < kNumSectors; ++n)
        work->sectors[n] = Sector(static_cast<uint16_t>(100 + 100 * n), 140000 + n);
    // A marker outside the table; it must still be 321 after the write through sample 50000.
    work->averagingTime = 321;
    // 50000 lies beyond the last start of 2000, so the walk has to stop at sector 19 by the
    // table's size.
    EXPECT_EQ(CMeasParameters::SectorOf(work->sectors, 50000), kNumSectors - 1);
    EXPECT_EQ(CMeasParameters::SectorOf(work->sectors, 50), 0);  // before the first sector
    ASSERT_EQ(meas.SetRefrIndexSam(155555, 50000), 0);
    EXPECT_EQ(uint32_t{work->sectors[kNumSectors - 1].refractiveIndex}, 155555u);
    EXPECT_EQ(uint16_t{work->averagingTime}, 321);

    RefIndex_st out{};
    EXPECT_EQ(meas.GetRefIndexesStruct(&out, 20, -1), 1);
    // The distance is the return value itself, so a sector out of range is answered with 0 instead
    // of a result code.
    EXPECT_EQ(meas.GetSampleDistance(20, -1), 0u);
    ASSERT_EQ(meas.GetRefIndexesStruct(&out, 19, -1), 0);
    EXPECT_EQ(uint32_t{out.refractiveIndex}, 155555u);
}

// The flush copies the whole working copy to the current trace's slot, but outdates the event
// table only for some changed fields. Of the sectors, a new refractive index counts in the first
// and not in the second.
TEST_F(MeasParameters, FlushOutdatesOnTheFieldsThatMakeANewTable)
{
    CMeasParameters meas;
    Probe probe;
    probe.GetTraceHeaderAddr(0)->numEvents = 3;
    // Names a change made straight in the working copy, bypassing the setters, so that only the
    // flush can outdate the table.
    struct FlushCase {
        const char* what;
        std::function<void(MeasParameters_st&)> change;
        bool outdates;
    };
    const FlushCase cases[] = {
        {"nothing", [](MeasParameters_st&) {}, false},
        {"averaging time", [](MeasParameters_st& w) { w.averagingTime = 99; }, false},
        {"masking", [](MeasParameters_st& w) { w.masking = 1; }, false},
        {"stop", [](MeasParameters_st& w) { w.stopValue = 1; }, true},
        {"refractive index", [](MeasParameters_st& w) { w.sectors[0].refractiveIndex = 1; }, true},
        {"second sector", [](MeasParameters_st& w) { w.sectors[1].refractiveIndex = 1; }, false},
        {"automatic", [](MeasParameters_st& w) { w.autoMeasurement = AUTO_MEAS_FULL; }, true},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.what);
        meas.UpDate();
        // Gives the \"automatic\" case a known value to change from; without it the field might
        // already hold AUTO_MEAS_FULL.
        probe.GetWorkParamsAddr()->autoMeasurement = AUTO_MEAS_MANUAL;
        // This first flush makes slot and working copy equal, so the second one sees the change of
        // the case and nothing else.
        meas.FlushParameters();
        // Set only now, because the levelling flush may itself have outdated the table.
        probe.GetScanTraceAddr(0)->evTabState = EVTAB_LOCKED;
        c.change(*probe.GetWorkParamsAddr());
        meas.FlushParameters();
        EXPECT_EQ(uint16_t{probe.GetScanTraceAddr(0)->evTabState}, c.outdates ? EVTAB_OUTDATED : EVTAB_LOCKED);
        // Holds for the cases that leave the table locked as well: the copy doesn't depend on
        // whether a field outdates.
        EXPECT_EQ(std::memcmp(probe.GetWorkParamsAddr(), probe.GetMeasParamsAddr(0), sizeof(MeasParameters_st)), 0);
    }
}

TEST_F(MeasParameters, MiniRecordTakesTheFirstSector)
{
    CMeasParameters meas;
    Probe probe;
    MiniParameters_st before{};
    // A marker in the third sector, to show that filling the mini record writes the first two
    // only.
    before.sectors[2].refractiveIndex = 999;
    ASSERT_EQ(meas.SetMiniParameters(&before), 0);
    MeasParameters_st p{};
    p.startValue = -5;
    p.stopValue = 20000000;
    p.pulseWidth = 1000;
    p.wavelength = 1550;
    p.sectors[0] = Sector(0, 146800);
    // A second sector in use, which must not reach the mini record: its place there is taken by
    // the end mark.
    p.sectors[1] = Sector(100, 1);
    p.averagingTime = 30;
    p.measState = MEAS_STATE_REFRESH;
    p.masking = 1;
    ASSERT_EQ(meas.FillMiniParams(&p), 0);
    MiniParameters_st mini{};
    ASSERT_EQ(meas.GetMiniParameters(&mini), 0);
    // The field is unsigned, so -5 is kept as its 32-bit pattern, 4294967291.
    EXPECT_EQ(uint32_t{mini.startValue}, static_cast<uint32_t>(-5));
    EXPECT_EQ(uint32_t{mini.sectors[0].refractiveIndex}, 146800u);
    EXPECT_EQ(uint16_t{mini.sectors[1].startIndex}, kSectorEndMark);
    EXPECT_EQ(int32_t{mini.sectors[1].startPosition}, 0);
    EXPECT_EQ(uint32_t{mini.sectors[2].refractiveIndex}, 999u);  // the rest as it was
    EXPECT_EQ(uint16_t{mini.numPoints}, 16000);
    EXPECT_EQ(uint16_t{mini.measMode}, MEAS_MODE_REFRESH);
    EXPECT_EQ(mini.masking, 1);
    // The mini record has averaging for the reflectance state, whereas StartMeasurement sets the
    // hardware mode to MEAS_MODE_REFLECTANCE for it.
    p.measState = MEAS_STATE_REFLECTANCE;
    meas.FillMiniParams(&p);
    meas.GetMiniParameters(&mini);
    EXPECT_EQ(uint16_t{mini.measMode}, MEAS_MODE_AVERAGING);
}

// The first three members are the situation before a start, the last two the hardware mode and
// file kind expected after it.
struct ModeCase {
    meas_state state;
    user_mode userMode;
    int continuing;
    meas_mode mode;
    file_type file;
};
// The hardware mode and file kind a start derives from the state; the
// special user mode and a continued measurement keep what was there (mode
// 31 and file kind 7 before each start).
const ModeCase kModes[] = {
    {MEAS_STATE_REFRESH, USER_MODE_EXPERT, 0, MEAS_MODE_REFRESH, FILE_TYPE_TRACE},
    {MEAS_STATE_AVERAGING, USER_MODE_EXPERT, 0, MEAS_MODE_AVERAGING, FILE_TYPE_TRACE},
    {MEAS_STATE_CW, USER_MODE_EASY, 0, MEAS_MODE_CW, FILE_TYPE_TRACE},
    {MEAS_STATE_REFLECTANCE, USER_MODE_EXPERT, 0, MEAS_MODE_REFLECTANCE, FILE_TYPE_REFLECTANCE},
    {static_cast<meas_state>(12), USER_MODE_EXPERT, 0, MEAS_MODE_AVERAGING, FILE_TYPE_TRACE},
    {MEAS_STATE_REFLECTANCE, USER_MODE_SPECIAL, 0, MEAS_MODE_AVERAGING_LAST, FILE_TYPE_RETURN_LOSS},
    {MEAS_STATE_REFLECTANCE, USER_MODE_EXPERT, 1, MEAS_MODE_AVERAGING_LAST, FILE_TYPE_RETURN_LOSS},
};

TEST_F(MeasParameters, StartDerivesTheHardwareModeFromTheState)
{
    CMeasParameters meas;
    Probe probe;
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(static_cast<int>(c.state));
        probe.GetDeviceSettingsAddr()->userMode = c.userMode;
        probe.GetWorkParamsAddr()->measState = c.state;
        // Planted values that no state in the table leads to, so finding them afterwards means the
        // start left the fields alone.
        probe.GetHwDataAddr(0)->measMode = MEAS_MODE_AVERAGING_LAST;
        probe.GetHwDataAddr(0)->averageCount = 44;
        probe.GetDisplayAddr(0)->fileType = FILE_TYPE_RETURN_LOSS;
        meas.SetContinueMeasurement(c.continuing);
        ASSERT_EQ(meas.StartMeasurement(), 0);
        EXPECT_EQ(uint16_t{probe.GetHwDataAddr(0)->measMode}, c.mode);
        EXPECT_EQ(probe.GetDisplayAddr(0)->fileType, c.file);
        // Only continuing keeps the count of 44. The special user mode keeps mode and file kind,
        // but its count starts again from 0.
        EXPECT_EQ(uint16_t{probe.GetHwDataAddr(0)->averageCount}, c.continuing ? 44 : 0);
        // Needed before the next case, because a start during a running measurement returns 0
        // without doing anything.
        ASSERT_EQ(meas.StopMeasurement(), 0);
    }
}

TEST_F(MeasParameters, StartAndStopMeasurement)
{
    CMeasParameters meas;
    Probe probe;
    EventWatch watch;
    Recording rec;
    MeasParameters_st p{};
    p.startValue = 1000;
    p.stopValue = 20000000;
    p.pulseWidth = 100;
    p.wavelength = 1550;
    p.averagingTime = 180;
    p.measState = MEAS_STATE_AVERAGING;
    p.sectors[0] = Sector(0, 146800);
    // Goes to the working copy; the start has to carry it over to slot 0.
    ASSERT_EQ(meas.SetParameters(&p), 0);
    HwInternalData_st* hw = probe.GetHwInternalAddr();
    hw->calibration.logDataSource = 7300;
    // All 22 characters are used and no terminator follows, so the later check compares bytes and
    // not a C string.
    std::memcpy(hw->info.instrument, "QM K2650A OTDR 1234567", 22);  // a full field
    std::memcpy(hw->info.firmwareRev, "4.3 F\0\0\0", 8);
    Document_st* doc = probe.GetDocumentAddr(0);
    // Old contents in the whole field, so that remains of a longer name would be seen after the
    // start.
    std::memset(doc->fileName, 'x', sizeof doc->fileName);
    // Both header fields are set to what a start must undo: saved goes back to 0 and the type to
    // TRACE_TYPE_MEASURED.
    probe.GetTraceHeaderAddr(0)->saved = 1;
    probe.GetTraceHeaderAddr(0)->traceType = TRACE_TYPE_PLAIN_SOR;
    EXPECT_EQ(meas.StopMeasurement(), 0);  // idle: nothing
    watch.Reset();

    // The time stamps come from the instrument's clock, a year ahead here.
    constexpr int64_t kYear = 365 * 86400;
    const testsupport::ClockOffset ahead(kYear);
    ASSERT_TRUE(ahead.Set());
    // The test adds the year itself, as std::time here doesn't include the offset. Readings before
    // and after the call bracket the stamp, so a second passing in between does no harm.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr) + kYear);
    ASSERT_EQ(meas.StartMeasurement(), 0);
    const uint32_t started = static_cast<uint32_t>(std::time(nullptr) + kYear);
    // The parentheses keep the preprocessor from splitting the set at its comma; the
    // single-element set at the stop needs none.
    EXPECT_EQ(watch.Set(), (std::set<int>{EV_MEAS_START, EV_TRACE_NAME}));
    EXPECT_EQ(meas.MeasurementStarted(), 1);
    EXPECT_EQ(std::memcmp(probe.GetMeasParamsAddr(0), probe.GetWorkParamsAddr(), sizeof(MeasParameters_st)), 0);
    // The planted log data source of 7300 reads back as 7, for the slot and for the working copy
    // alike.
    EXPECT_EQ(meas.GetLogDataOffset(0), 7);
    EXPECT_EQ(meas.GetLogDataOffset(-1), 7);
    EXPECT_EQ(uint16_t{probe.GetTraceHeaderAddr(0)->traceType}, TRACE_TYPE_MEASURED);
    EXPECT_EQ(uint16_t{probe.GetTraceHeaderAddr(0)->saved}, 0);
    EXPECT_GE(uint32_t{doc->timeDate}, before);
    EXPECT_LE(uint32_t{doc->timeDate}, started);
    // The initializer fills the rest of the 50 bytes with zeros, so the comparison also demands
    // that all the x's behind the name are gone.
    const char name[50] = "UNNAMED.SOR";
    EXPECT_EQ(std::memcmp(doc->fileName, name, sizeof name), 0);
    EXPECT_EQ(std::memcmp(doc->instrument, "QM K2650A OTDR 1234567", 22), 0);
    EXPECT_EQ(std::memcmp(doc->firmwareRev, "4.3 F\0\0\0", 8), 0);
    EXPECT_EQ(uint16_t{probe.getBaseOfSharedMemAddr()->miniParams[0].numPoints}, 16000);
    // The values follow in the order start, stop, pulse width, wavelength and averaging time. The
    // wait line is written by the start, not by the stop.
    EXPECT_EQ(rec.Bytes(), "StartMeasurement 1000 20000000 100 1550 180\r\nWaitForStopMeasurement\r\n");

    watch.Reset();
    EXPECT_EQ(meas.StartMeasurement(), 0);  // already started: nothing
    EXPECT_EQ(watch.Set(), None());
    EXPECT_EQ(rec.Bytes(), "StartMeasurement 1000 20000000 100 1550 180\r\nWaitForStopMeasurement\r\n");

    // Clears the stamp of the start, so a valid time afterwards can only come from the stop.
    doc->timeDate = 0;
    const uint32_t beforeStop = static_cast<uint32_t>(std::time(nullptr) + kYear);
    ASSERT_EQ(meas.StopMeasurement(), 0);
    const uint32_t stopped = static_cast<uint32_t>(std::time(nullptr) + kYear);
    EXPECT_EQ(watch.Set(), std::set<int>{EV_MEAS_STOP});
    EXPECT_EQ(meas.MeasurementStarted(), 0);
    EXPECT_GE(uint32_t{doc->timeDate}, beforeStop);
    EXPECT_LE(uint32_t{doc->timeDate}, stopped);
}

// Another thread holding a mutex makes the operations give up after their
// wait, with nothing changed, sent or recorded.
TEST_F(MeasParameters, ALockTimeOutChangesNothing)
{
    CMeasParameters meas;
    Probe probe;
    EventWatch watch;
    Recording rec;
    // The first mutex guards the parameters, the second the measurement state; each is tried with
    // the calls that need it.
    for (const char* name : {"__MeasParamsMutex", "__MeasStateMutex"}) {
        SCOPED_TRACE(name);
        MutexHandle mutex = probe.OpenRecordMutex(name);
        ASSERT_NE(mutex, nullptr);
        // Declared inside the loop, so it ends with its round and doesn't last into the one for
        // the other mutex.
        LockHeldElsewhere held(name);
        EXPECT_TRUE(held.Held());
        watch.Reset();
        if (std::string(name) == "__MeasParamsMutex") {
            EXPECT_EQ(meas.SetStartValue(4242, 0), 1);
            // A getter returns the value itself and has no code for a time-out, so it answers 0,
            // which a caller can't tell from a stored 0. MeasurementStarted does the same below.
            EXPECT_EQ(meas.GetStartValue(0), 0);
        } else {
            EXPECT_EQ(meas.StartMeasurement(), 1);
            EXPECT_EQ(meas.MeasurementStarted(), 0);
        }
        EXPECT_EQ(watch.Set(), None());
    }
    // One recording spans both rounds, so a line written by either failed call would show here.
    EXPECT_EQ(rec.Bytes(), "");
}

}  // namespace
