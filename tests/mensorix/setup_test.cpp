/*
 * Runs ComputeSetup on the shared fixture's records, with a simulated board standing in for the
 * length-estimating shot. A set-up without a given stop shoots first, derives length, stop and
 * range from the estimate, then pulse, filter depths, mode and averaging count, and returns them
 * as choices, as writes for the stored parameters and as records for the next send. SamplingState
 * is passed by reference through set-up and send: the set-up leaves a trace offset there that
 * decides how ComputeDspParameters places the trace. The tests therefore start each independent
 * set-up with a new state, and two of them go on to the send with the same one.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "mensorix/setup.h"
#include "mensorix/setup_tables.h"

namespace mensorix {
namespace {

using test::Val;

// The board as the length-estimating shot sees it: answers after a number of
// time-outs with an estimate and a front-connector value, and publishes the
// result into the hardware data.
struct FakeBoard {
    int timeouts = 0;
    int32_t estimate = 40;
    // Above the warning threshold of 1000 that Start sets, so a test gets no front-connector
    // warning unless it lowers this value.
    int32_t frontConnector = 5000;
    // Grows in step with hwData: index i in both is what the shot number i + 1 was given,
    // including shots that timed out.
    std::vector<Set_DSP_RAM_st> blocks;
    std::vector<HwData_st> hwData;

    // The shot's lambda holds a pointer to this board, so the board must outlive the hooks and
    // must not be moved while they are in use. Fields changed after the call still take effect,
    // because the lambda reads them at each shot.
    SetupHooks Hooks()
    {
        SetupHooks hooks;
        hooks.lengthShot = [this](const Set_DSP_RAM_st& b, const HwData_st& hw) -> std::optional<LengthShotAnswer> {
            blocks.push_back(b);
            hwData.push_back(hw);
            // The shot was recorded just above, so the size already counts it: with timeouts = 2,
            // sizes 1 and 2 give no answer and the third shot answers.
            if (static_cast<int>(blocks.size()) <= timeouts)
                return std::nullopt;
            LengthShotAnswer a;
            a.result.lengthEstimate = estimate;
            a.result.frontConnector = frontConnector;
            a.hwData = hw;
            // A marker the set-up has no reason to choose itself; finding it in the result shows
            // that the set-up went on from the hardware data the shot returned, not from the copy
            // it started with.
            a.hwData.noiseFloor = 1234;
            a.hwData.lastEvent = static_cast<uint16_t>(estimate);
            return a;
        };
        return hooks;
    }
};

// A start of the fixture's module: automatic range and pulse unless given.
SetupInputs Start(uint32_t stop = 0, uint16_t pulse = 0)
{
    SetupInputs in;
    in.records = test::Inputs();
    in.fcWarningThreshold = 1000;
    in.moduleType = "K2650A";
    in.stop = stop;
    in.pulse = pulse;
    // The given stop has to stand in both places to be consistent. With 0 the fixture's own stop
    // value remains in the parameters, while in.stop = 0 asks for the automatic range.
    if (stop != 0)
        in.records.params.stopValue = stop;  // the start passes the working stop
    return in;
}

// Traces one automatic set-up from the shot to the finished records. A unit of the estimate counts
// 152,400, so 40 units give 6,096,000; divided by 1.2 that is 5,080,000, which is rounded up to
// the 6,000,000 range at index 2.
TEST(Setup, AutomaticRangeFromALengthEstimateOf40Units)
{
    FakeBoard board;
    SamplingState st;
    const SetupResult r = ComputeSetup(Start(), st, board.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done) << DspRefusalText(r.refusal);

    // One shot: mode 20, command 20 with parameter 15.
    ASSERT_EQ(board.blocks.size(), 1u);
    EXPECT_EQ(Val(board.blocks[0].command), 20);
    EXPECT_EQ(Val(board.blocks[0].modeParameter), 15);
    EXPECT_EQ(Val(board.blocks[0].modeGiven), 1);
    EXPECT_EQ(Val(board.hwData[0].measMode), 20);

    EXPECT_EQ(r.choices.length, 6096000);
    EXPECT_EQ(r.choices.stop, 6000000u);
    EXPECT_EQ(r.choices.rangeIndex, 2);
    // An automatic range writes both ends, start and stop; a given stop leaves the start
    // unwritten, as the test of the 500 km limit shows.
    EXPECT_EQ(r.writes.startValue, 0);
    EXPECT_EQ(r.writes.stopValue, 6000000u);
    EXPECT_EQ(Val(r.params.stopValue), 6000000u);

    // 6 km interleaves 2^2: s = 567.3 mm; 30 ns are 3063 mm of fibre, 5 samples.
    EXPECT_EQ(Val(r.block.interleave), 2);
    EXPECT_EQ(r.choices.pulse, 30);
    EXPECT_EQ(r.writes.pulseWidth, 30);
    // 3063 / 567.3 is 5.4, cut to 5 whole samples.
    EXPECT_EQ(r.choices.samplesPerPulse, 5);
    EXPECT_EQ(Val(r.block.samplesPerPulse), 5);
    EXPECT_EQ(r.choices.depth1, 2);
    EXPECT_EQ(r.choices.depth2, 3);
    // The low half holds both depths, the first in the upper byte: depths 2 and 3 give 0x0203. The
    // upper half holds the pulse filter's percentage, here 0.
    EXPECT_EQ(Val(r.hwData.filter), 0x0203u);
    EXPECT_EQ(Val(r.block.filter), 0x0203);
    EXPECT_EQ(Val(r.hwData.receiverBandwidth), 2);
    EXPECT_EQ(Val(r.block.receiverBandwidth), 2);
    EXPECT_EQ(Val(r.hwData.measMode), 16);  // family C, code 2, 30 ns
    EXPECT_EQ(Val(r.hwData.fiberType), FIBER_SINGLEMODE);
    EXPECT_EQ(Val(r.hwData.displayUpdateTime), 1000);
    EXPECT_EQ(Val(r.block.displayUpdateTime), 1000);
    EXPECT_EQ(Val(r.hwData.noiseFloor), 1234);  // what the shot published stays

    // The shot ran with parameter 15 and modeGiven 1; neither may remain in the block handed to
    // the send, which fills in its own.
    EXPECT_EQ(Val(r.block.modeParameter), 0);
    EXPECT_EQ(Val(r.block.modeGiven), 0);
    EXPECT_EQ(Val(r.block.userMode3), 0);
    EXPECT_EQ(Val(r.block.flag60), 1);
    EXPECT_EQ(Val(r.block.flag96), 1);
    EXPECT_EQ(Val(r.block.flag92), 0);
    EXPECT_EQ(Val(r.block.flag100), 0);
    EXPECT_EQ(Val(r.block.linearity), 0);
    // This value asks the first send to compute the trace's real offset, which it can do only once
    // the new depths are known.
    EXPECT_EQ(st.traceOffset, kFirstSendOffset);
    EXPECT_FALSE(r.choices.frontConnectorWarning);
}

TEST(Setup, AveragingCountFromTheLengthOrTheStopIndex)
{
    // 9..10 km with a 15.24 km estimate: L / 8500 = 1792 is above 1.1 x the
    // stop index (1109).
    FakeBoard board;
    // 100 units are 15,240,000, so the estimate and not the 10 km stop sets the length here.
    board.estimate = 100;
    SetupInputs in = Start(10000000, 100);
    in.records.params.startValue = 9000000;
    SamplingState st;
    SetupResult r = ComputeSetup(in, st, board.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    EXPECT_EQ(r.choices.length, 15240000);
    EXPECT_EQ(Val(r.block.stopIndex), 1109);
    EXPECT_EQ(Val(r.block.averagingCount), 1792);

    // 6 km from 40 units: 1.1 x 702 = 772 is above 6,096,000 / 8500 = 717.
    FakeBoard other;
    // The assignment inside the call resets st and passes that same object on, so nothing of the
    // set-up before reaches this one.
    r = ComputeSetup(Start(), st = SamplingState{}, other.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    EXPECT_EQ(Val(r.block.stopIndex), 702);
    EXPECT_EQ(Val(r.block.averagingCount), 772);

    // A very long estimate: at most 65535.
    FakeBoard far;
    // 10,000 units are 1,524,000,000, still within 32 signed bits; divided by 8500 that is about
    // 179,000, more than the 16-bit count can hold.
    far.estimate = 10000;
    r = ComputeSetup(Start(400000000), st = SamplingState{}, far.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    EXPECT_EQ(Val(r.block.averagingCount), 65535);
}

// Each row gives the optimisation, the mode on entry, the module and the range, and expects the
// pulse, bandwidth code, mode, update time and filter percentage that follow. Rows with estimate
// 10 and a stop of 100 km get their length from the stop, since 1,524,000 is shorter; the row with
// 1500 units gets its 200 km from 228,600,000 / 1.2 = 190.5 km, rounded up.
TEST(Setup, TablesByOptimisationModeAndFamily)
{
    struct Case {
        const char* rule;
        int optimisation;
        uint16_t entryMode;
        bool familyA;
        const char* moduleType;
        int32_t estimate;
        uint32_t stop;
        uint16_t pulse;
        uint16_t expectPulse, expectCode, expectMode, expectUpdate;
        int expectPercentage;
    };
    const Case cases[] = {
        {"resolution at range 0: 10 ns, bandwidth 3", OPT_RESOLUTION, 16, false, "", 10, 0, 0, 10, 3, 16, 1000, 0},
        {"reflectance takes the standard tables and keeps its mode", OPT_DYNAMIC, 14, false, "", 40, 0, 0, 30, 2, 14, 1000, 0},
        {"continuous wave keeps its mode", OPT_STANDARD, 13, false, "", 40, 0, 0, 30, 2, 13, 1000, 0},
        {"dynamic: 1.5 s updates and a pulse filter", OPT_DYNAMIC, 16, false, "", 40, 0, 0, 100, 1, 16, 1500, 10},
        {"refresh: 333 ms, refresh mode, no pulse filter", OPT_DYNAMIC, 272, false, "", 40, 0, 0, 100, 1, 272, 333, 0},
        {"refresh up to 288", OPT_STANDARD, 288, false, "", 40, 0, 0, 30, 2, 272, 333, 0},
        {"family A, code 0, 5 ns: mode 19", OPT_STANDARD, 16, true, "K2657", 10, 100000000, 5, 5, 0, 19, 1000, 0},
        {"family A in refresh: 275", OPT_STANDARD, 272, true, "K2657", 10, 100000000, 5, 5, 0, 275, 333, 0},
        {"family B, code 0, 1 us: mode 18", OPT_STANDARD, 16, false, "K2655", 10, 100000000, 1000, 1000, 0, 18, 1000, 0},
        {"family C, code 0, 1 us: mode 17", OPT_STANDARD, 16, false, "K2650", 10, 100000000, 1000, 1000, 0, 17, 1000, 0},
        {"family A's long pulses at 200 km", OPT_DYNAMIC, 16, true, "K3848", 1500, 0, 0, 20000, 0, 19, 1500, 60},
        {"a given pulse is kept", OPT_STANDARD, 16, false, "", 40, 0, 3000, 3000, 2, 17, 1000, 0},
        {"linearity sets the linearity flag", OPT_LINEARITY, 16, false, "", 40, 0, 0, 100, 2, 16, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetupInputs in = Start(c.stop, c.pulse);
        in.records.params.optimization = static_cast<meas_optimization>(c.optimisation);
        // The mode on entry steers the result: 13 and 14 come back as they were, 16 may become 17,
        // 18 or 19 by family and pulse, and 272 or 288 selects refresh, where family A's 19
        // appears as 275.
        in.records.hwData.measMode = static_cast<meas_mode>(c.entryMode);
        in.familyA = c.familyA;
        in.moduleType = c.moduleType;
        FakeBoard board;
        board.estimate = c.estimate;
        SamplingState st;
        const SetupResult r = ComputeSetup(in, st, board.Hooks());
        ASSERT_EQ(r.outcome, SetupOutcome::Done) << DspRefusalText(r.refusal);
        EXPECT_EQ(r.choices.pulse, c.expectPulse);
        EXPECT_EQ(r.choices.bandwidthCode, c.expectCode);
        EXPECT_EQ(Val(r.hwData.measMode), c.expectMode);
        EXPECT_EQ(r.choices.displayUpdateTime, c.expectUpdate);
        EXPECT_EQ(r.choices.percentage, c.expectPercentage);
        // A percentage of 10 stands as 0x000A in the upper 16 bits, above the depths.
        EXPECT_EQ(r.hwData.filter >> 16, static_cast<uint32_t>(c.expectPercentage));
        EXPECT_EQ(Val(r.block.linearity), c.optimisation == OPT_LINEARITY ? 1 : 0);
    }
}

// Time-outs are retried up to three shots in all, whereas an answer with a negative length ends
// the set-up without another try.
TEST(Setup, LengthShotRetriedThenTheSetUpFails)
{
    struct Case { const char* rule; int timeouts; int32_t estimate; SetupOutcome outcome; size_t shots; };
    const Case cases[] = {
        {"answer at once", 0, 40, SetupOutcome::Done, 1},
        {"answer at the third shot", 2, 40, SetupOutcome::Done, 3},
        {"three time-outs: failed", 3, 40, SetupOutcome::LengthEstimateFailed, 3},
        {"a negative length: failed at once", 0, -1, SetupOutcome::LengthEstimateFailed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        FakeBoard board;
        board.timeouts = c.timeouts;
        board.estimate = c.estimate;
        SamplingState st;
        // A preset offset, so that a write to the state by a failing set-up would show.
        st.traceOffset = 600;
        const SetupResult r = ComputeSetup(Start(), st, board.Hooks());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(board.blocks.size(), c.shots);
        for (const auto& b : board.blocks)
            EXPECT_EQ(Val(b.command), 20);
        if (c.outcome != SetupOutcome::Done) {
            EXPECT_EQ(st.traceOffset, 600);  // a failed set-up changes nothing
        }
    }

    // Without a way to shoot there is no estimate.
    SamplingState st;
    EXPECT_EQ(ComputeSetup(Start(), st, SetupHooks{}).outcome, SetupOutcome::LengthEstimateFailed);
}

// The check has to come before the shot, so that a range that can't be measured doesn't set the
// hardware to work. The board is shared by both calls, and its empty list at the end covers both.
TEST(Setup, EqualStartAndStopIsRefusedBeforeAnyShot)
{
    FakeBoard board;
    SetupInputs in = Start(5000000, 100);
    in.records.params.startValue = 5000000;
    SamplingState st;
    const SetupResult r = ComputeSetup(in, st, board.Hooks());
    EXPECT_EQ(r.outcome, SetupOutcome::Refused);
    EXPECT_EQ(r.refusal, DspRefusal::StartEqualsStop);
    EXPECT_TRUE(board.blocks.empty());
    EXPECT_EQ(st.traceOffset, kFirstSendOffset);

    in.records.userMode = USER_MODE_SPECIAL;  // no shot, refused at the sampling
    EXPECT_EQ(ComputeSetup(in, st, board.Hooks()).refusal, DspRefusal::StartEqualsStop);
    EXPECT_TRUE(board.blocks.empty());
}

TEST(Setup, GivenStopBeyond500KilometresIsCut)
{
    FakeBoard board;
    // 10 units are only 1,524,000, so the length expected below can come only from the stop after
    // it was cut.
    board.estimate = 10;
    SamplingState st;
    const SetupResult r = ComputeSetup(Start(600000000, 0), st, board.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    EXPECT_EQ(r.choices.stop, 500000000u);
    EXPECT_EQ(r.writes.stopValue, 500000000u);
    EXPECT_EQ(Val(r.params.stopValue), 500000000u);
    EXPECT_FALSE(r.writes.startValue.has_value());
    EXPECT_EQ(r.choices.length, 500000000);  // at least the stop
    EXPECT_EQ(r.choices.rangeIndex, 8);

    // Within 500 km the given stop is not written again.
    FakeBoard near;
    const SetupResult kept = ComputeSetup(Start(20000000, 0), st = SamplingState{}, near.Hooks());
    ASSERT_EQ(kept.outcome, SetupOutcome::Done);
    EXPECT_FALSE(kept.writes.stopValue.has_value());
    EXPECT_EQ(kept.choices.rangeIndex, 4);
}

TEST(Setup, UserMode3KeepsTheHardwareItsOwn)
{
    FakeBoard board;
    SetupInputs in = Start();
    in.records.userMode = USER_MODE_SPECIAL;
    // Set in the parameters alone, so in.stop remains 0; user mode takes this working stop instead
    // of shooting for a range.
    in.records.params.stopValue = 10000000;
    in.records.hwData.measMode = static_cast<meas_mode>(18);
    SamplingState st;
    const SetupResult r = ComputeSetup(in, st, board.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    EXPECT_TRUE(board.blocks.empty());          // no shot
    EXPECT_EQ(r.choices.length, 12000000);      // 1.2 x the stop
    EXPECT_EQ(Val(r.hwData.measMode), 18);           // the mode it had
    EXPECT_EQ(Val(r.hwData.filter), 0x0203u);        // not chosen
    EXPECT_FALSE(r.writes.pulseWidth.has_value());
    EXPECT_EQ(Val(r.block.userMode3), 1);
    EXPECT_EQ(Val(r.block.modeParameter), 0);
    EXPECT_EQ(st.traceOffset, 0);               // published from the start of the memory

    // The send that follows passes the mode itself and keeps the offset.
    DspInputs send = in.records;
    send.block = r.block;
    send.hwData = r.hwData;
    send.params = r.params;
    const DspResult s = ComputeDspParameters(send, st);
    ASSERT_TRUE(s.Written());
    // Here the command is the mode itself with modeGiven 0, while a normal send uses command 24
    // and passes the mode as its parameter with modeGiven 1.
    EXPECT_EQ(Val(s.block.command), 18);
    EXPECT_EQ(Val(s.block.modeParameter), 1);
    EXPECT_EQ(Val(s.block.modeGiven), 0);
    EXPECT_EQ(st.traceOffset, 0);
}

TEST(Setup, FrontConnectorBelowTheThresholdWarns)
{
    struct Case { int32_t value; bool warning; };
    // The limit itself does not warn. The comparison is signed: -5 warns although it is stored as
    // 65531, and 40000 does not, though it would be negative in 16 signed bits.
    const Case cases[] = {{999, true}, {1000, false}, {-5, true}, {40000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FakeBoard board;
        board.frontConnector = c.value;
        SamplingState st;
        const SetupResult r = ComputeSetup(Start(), st, board.Hooks());
        ASSERT_EQ(r.outcome, SetupOutcome::Done);  // the measurement goes on
        EXPECT_EQ(r.choices.frontConnectorWarning, c.warning);
        EXPECT_EQ(Val(r.hwData.rlFrontConnector), static_cast<uint16_t>(c.value));
    }
}

TEST(Setup, TheFirstSendPlacesTheTraceWithTheNewDepths)
{
    FakeBoard board;
    board.estimate = 100;  // 15.24 km: 12.7 km rounded up to 15 km
    SamplingState st;
    const SetupInputs in = Start();
    const SetupResult r = ComputeSetup(in, st, board.Hooks());
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    ASSERT_EQ(st.traceOffset, kFirstSendOffset);
    EXPECT_EQ(r.choices.stop, 15000000u);
    const int d1 = r.choices.depth1, d2 = r.choices.depth2;

    // The send starts from the original records with the set-up's block, hardware data and
    // parameters put over them; leaving one out would send values from before the set-up.
    DspInputs send = in.records;
    send.block = r.block;
    send.hwData = r.hwData;
    send.params = r.params;
    const DspResult s = ComputeDspParameters(send, st);
    ASSERT_TRUE(s.Written());
    EXPECT_EQ(Val(s.block.command), 24);
    EXPECT_EQ(Val(s.block.modeParameter), Val(r.hwData.measMode));
    EXPECT_EQ(Val(s.block.modeGiven), 1);
    EXPECT_EQ(Val(s.block.pulseTicks), PulseTicks(r.choices.pulse, 180000));
    // 15 km interleaves 2^1: g = D / s = 8 samples.
    EXPECT_EQ(st.offsetSamples, 8);
    // The filter depths shift the trace back by d1 + d2 - 2 samples; depths 2 and 3, for example,
    // would give 512 + 8 - 3 = 517.
    EXPECT_EQ(st.traceOffset, 512 + 8 - (d1 + d2 - 2));
    EXPECT_EQ(Val(s.block.traceOffset), st.traceOffset);
    EXPECT_EQ(s.writes.sampleDistance, static_cast<uint32_t>(st.sampleSpacing * 1000));
    EXPECT_EQ(Val(s.block.traceWords), st.count + st.traceOffset + 32);
}

TEST(Setup, WavelengthOutsideTheModuleIsChangedOnce)
{
    FakeBoard board;
    SetupHooks hooks = board.Hooks();
    int calls = 0;
    hooks.changeWavelength = [&calls](uint16_t nm) {
        ++calls;
        // The hook answers with a whole parameter record, the fixture's with the new wavelength,
        // and the result must carry that wavelength on to the writes and the channel.
        MeasParameters_st now = test::Inputs().params;
        now.wavelength = nm;
        return now;
    };
    SetupInputs in = Start();
    in.records.params.wavelength = 1625;
    SamplingState st;
    const SetupResult r = ComputeSetup(in, st, hooks);
    ASSERT_EQ(r.outcome, SetupOutcome::Done);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.writes.wavelength, 1310);
    EXPECT_EQ(Val(r.params.wavelength), 1310);
    EXPECT_EQ(Val(r.block.wavelengthChannel), 0);
}

TEST(Setup, NoRefractiveIndexIsRefused)
{
    FakeBoard board;
    SetupInputs in = Start();
    // Without an index, time can't be turned into distance along the fibre, so this too is refused
    // before a shot.
    in.records.params.sectors[0].refractiveIndex = 0;
    SamplingState st;
    const SetupResult r = ComputeSetup(in, st, board.Hooks());
    EXPECT_EQ(r.outcome, SetupOutcome::Refused);
    EXPECT_EQ(r.refusal, DspRefusal::NoRefractiveIndex);
    EXPECT_TRUE(board.blocks.empty());
}

}  // namespace
}  // namespace mensorix
