/*
 * Turns the stored records and the requested range and pulse into a board block, hardware data and
 * sampling state for one start. ComputeSetup first settles the range, with length shots unless the
 * user mode is special, then runs ComputeDspParameters for that range, because the sample spacing
 * it yields is needed to count the samples in a pulse. That count limits the depths taken from the
 * optimisation tables, while the table's bandwidth code and the pulse pick the measurement mode.
 * The work is done on local copies, so an early return leaves the caller's sampling state as it
 * was.
 */
#include "mensorix/setup.h"

#include <algorithm>

#include "mensorix/setup_math.h"
#include "mensorix/setup_tables.h"

namespace mensorix {

// An early return leaves block, hwData and params in the result at their defaults, while choices
// and writes may already be partly filled, so the outcome has to be checked before the rest is
// used.
SetupResult ComputeSetup(const SetupInputs& in, SamplingState& state, const SetupHooks& hooks)
{
    SetupResult r;
    SetupChoices& ch = r.choices;
    const DspInputs& rec = in.records;
    const bool special = rec.userMode == USER_MODE_SPECIAL;
    int optimisation = rec.params.optimization;
    const uint16_t entryMode = rec.hwData.measMode;
    const bool refresh = entryMode >= MEAS_MODE_REFRESH && entryMode <= 288;

    Set_DSP_RAM_st block = rec.block;
    HwData_st hw = rec.hwData;
    MeasParameters_st params = rec.params;
    SamplingState st = state;
    st.traceOffset = 0;

    // The inputs are put together anew on each call, so a call sees what the one before left in
    // block, hw and params. The writes are merged because the shots and the final range each run
    // this.
    auto compute = [&]() {
        DspInputs d{rec.calibration, block, hw, params, rec.userMode, hooks.changeWavelength};
        const DspResult out = ComputeDspParameters(d, st);
        if (out.Written()) {
            block = out.block;
            hw = out.hwData;
            params = out.params;
            r.writes.Merge(out.writes);
        }
        return out.refusal;
    };
    auto refuse = [&r](DspRefusal why) {
        r.outcome = SetupOutcome::Refused;
        r.refusal = why;
        return r;
    };
    auto fail = [&r]() {
        r.outcome = SetupOutcome::LengthEstimateFailed;
        return r;
    };

    uint32_t stop = 0;
    int64_t length = 0;
    if (special) {
        // The operator's own range; no shot.
        stop = params.stopValue;
        length = IntPart(1.2 * stop);
    } else {
        std::optional<LengthShotAnswer> answer;
        for (int attempt = 0; attempt < kLengthShotTries && !answer; ++attempt) {
            // Set again on every try, since compute() may have replaced block and hw during the
            // last one.
            block.modeParameter = kLengthEstimateParameter;
            hw.measMode = static_cast<meas_mode>(kLengthEstimateMode);
            // A block that cannot be computed is not sent: the board would
            // run the previous one.
            if (DspRefusal why = compute(); why != DspRefusal::None)
                return refuse(why);
            // Counted even without a hook; then all tries pass unanswered and the set-up fails.
            ++ch.lengthShots;
            if (hooks.lengthShot)
                answer = hooks.lengthShot(block, hw);
        }
        if (!answer)
            return fail();

        hw = answer->hwData;
        const int32_t connector = answer->result.frontConnector;
        hw.rlFrontConnector = static_cast<uint16_t>(connector);
        ch.frontConnector = static_cast<uint16_t>(connector);
        // Compared before the narrowing to 16 bits: a reading of -1 warns, whereas as a 16-bit
        // word it would be 65535.
        ch.frontConnectorWarning = connector < static_cast<int32_t>(in.fcWarningThreshold);

        const int32_t estimate = answer->result.lengthEstimate;
        if (estimate < 0)
            return fail();  // no fibre has a negative length; the range would wrap
        length = LengthFromEstimate(estimate);
        if (in.stop != 0) {
            stop = in.stop;
            if (stop > kMaxStop) {
                stop = kMaxStop;
                params.stopValue = stop;
                r.writes.stopValue = stop;
            }
            // The length covers at least the given range: an estimate of 5000000 with a stop of
            // 20000000 gives 20000000, which then counts in the averaging below.
            length = std::max<int64_t>(length, stop);
        } else {
            stop = AutomaticStop(length);
            // The new range must be in params before the next compute(), which reads it from
            // there; the writes carry the same values to the caller.
            params.startValue = 0;
            params.stopValue = stop;
            r.writes.startValue = 0;
            r.writes.stopValue = stop;
        }
    }
    ch.length = length;
    ch.stop = stop;
    ch.rangeIndex = RangeIndex(stop);

    // The sampling of this range decides how many samples a pulse covers.
    if (DspRefusal why = compute(); why != DspRefusal::None)
        return refuse(why);
    const uint32_t index = params.sectors[0].refractiveIndex;
    // The index is a divisor in the pulse length below, so zero has to end here.
    if (index == 0)
        return refuse(DspRefusal::NoRefractiveIndex);
    // The negated test refuses NaN as well as zero and negative spacings.
    if (!(st.sampleSpacing > 0))
        return refuse(DspRefusal::NoSampling);
    if (entryMode == MEAS_MODE_REFLECTANCE)
        optimisation = OPT_STANDARD;
    ch.optimisation = optimisation;

    const TableChoice table = LookUpOptimisation(optimisation, ch.rangeIndex, refresh, in.familyA);
    // A given pulse replaces the table's pulse only; bandwidth code, percentage and depth limits
    // still come from the range class.
    const uint16_t pulse = in.pulse != 0 ? in.pulse : table.pulse;
    ch.pulse = pulse;
    ch.pulseLength = pulse * kSpeedOfLight / (static_cast<double>(index) * 2 * 10);
    // Partial samples are dropped: a pulse length of 10000 at a spacing of 640 is 15.625, so 15
    // samples.
    const int64_t samples = IntPart(ch.pulseLength / st.sampleSpacing);
    ch.samplesPerPulse = SatWord(samples);
    const Depths depths = ClampDepths(table, samples, block.interleave != 0);
    ch.depth1 = depths.depth1;
    ch.depth2 = depths.depth2;
    ch.bandwidthCode = table.bandwidthCode;
    ch.percentage = table.percentage;

    uint16_t mode = MEAS_MODE_AVERAGING;
    if (!special) {
        if (in.familyA)
            mode = SelectMeasModeA(table.bandwidthCode, pulse, refresh);
        else if (IsFamilyB(in.moduleType))
            mode = SelectMeasModeB(table.bandwidthCode, pulse, refresh);
        else
            mode = SelectMeasModeC(table.bandwidthCode, pulse, refresh);
    }
    ch.displayUpdateTime = DisplayUpdateTime(refresh, optimisation);
    hw.displayUpdateTime = ch.displayUpdateTime;
    block.displayUpdateTime = ch.displayUpdateTime;

    ch.filter = FilterWord(table.percentage, depths.depth1, depths.depth2);
    block.samplesPerPulse = std::max(ch.samplesPerPulse, 1);
    // Clears the parameter that the length shots put into the block.
    block.modeParameter = 0;
    block.userMode3 = special ? 1 : 0;
    // Continuous wave and reflectance keep their own modes.
    if (entryMode == MEAS_MODE_CW || entryMode == MEAS_MODE_REFLECTANCE)
        mode = entryMode;

    if (special) {
        // The hardware keeps its own mode and sampling; the trace is
        // published from the start of the memory.
        mode = entryMode;
        hw.measMode = static_cast<meas_mode>(mode);
        st.traceOffset = 0;
    } else {
        params.pulseWidth = pulse;
        r.writes.pulseWidth = pulse;
        hw.filter = ch.filter;
        block.filter = static_cast<int32_t>(ch.filter);  // the filter setter writes both
        hw.fiberType = FIBER_SINGLEMODE;
        hw.receiverBandwidth = table.bandwidthCode;
        block.receiverBandwidth = table.bandwidthCode;
        // The larger of the two counts wins, up to 65535. A length of 120000000 gives 14117 and a
        // stop index of 20000 gives 22000, so 22000 is used; a stop index of 60000 would give
        // 66000 and is cut to 65535.
        const int64_t averaging = std::max<int64_t>(length / 8500, IntPart(1.1 * block.stopIndex));
        block.averagingCount = static_cast<int32_t>(std::min<int64_t>(averaging, 65535));
        block.linearity = optimisation == OPT_LINEARITY ? 1 : 0;
        block.userMode3 = 0;
        block.flag96 = 1;
        block.flag60 = 1;
        block.flag100 = 0;
        block.flag92 = 0;
        block.modeGiven = 0;
        hw.measMode = static_cast<meas_mode>(mode);
        st.traceOffset = kFirstSendOffset;  // the next send places the trace
    }
    ch.measMode = mode;

    r.outcome = SetupOutcome::Done;
    r.block = block;
    r.hwData = hw;
    r.params = params;
    state = st;
    return r;
}

}  // namespace mensorix
