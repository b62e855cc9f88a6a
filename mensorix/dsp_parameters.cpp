/*
 * Works out the parameter block of one send on a DspWork copy of the caller's records.
 * PrepareDspParameters picks the laser channel, cleans the stored fields and finds the base
 * spacing; ChooseSampling turns that into a sample spacing; ComputeTraceWindow places the trace in
 * board memory. They must run in this order, since each reads what the one before left in the
 * block and the sampling state. ComputeDspParameters drives them, fits the published trace into
 * the memory and hands the state back only on success. A refusal returns its reason with an
 * otherwise empty result.
 */
#include "mensorix/dsp_parameters.h"

#include <algorithm>
#include <cmath>

#include "mensorix/setup_math.h"

namespace mensorix {

namespace {

// Keeps 0 and 1; anything else, such as 7 or -1, becomes 0 and not 1.
int32_t ZeroUnlessFlag(int32_t v)
{
    return (v == 0 || v == 1) ? v : 0;
}

void ReportSampleDistance(DspWork& w, double s)
{
    // From mm to 1/1000 mm: a spacing of 0.25 mm is reported as 250. The list of writes and the
    // working copy get the same value, so what the caller writes agrees with the parameters it
    // gets back.
    const uint32_t distance = static_cast<uint32_t>(std::clamp<int64_t>(IntPart(s * 1000), 0, UINT32_MAX));
    w.writes.sampleDistance = distance;
    w.params.sectors[0].sampleDistance = distance;
}

}  // namespace

const char* DspRefusalText(DspRefusal refusal)
{
    switch (refusal) {
    case DspRefusal::None: return "computed";
    case DspRefusal::StartEqualsStop: return "start equals stop";
    case DspRefusal::StopBeforeStart: return "stop before start";
    case DspRefusal::NoRefractiveIndex: return "no refractive index";
    case DspRefusal::BadCalibration: return "calibration without clock or trace memory";
    case DspRefusal::NoAveragingCount: return "no averaging count";
    case DspRefusal::NoRoomForTrace: return "no room for the trace";
    case DspRefusal::NoSampling: return "no sample spacing";
    }
    return "?";
}

void ParameterWrites::Merge(const ParameterWrites& later)
{
    // The test is whether a value is present, not whether it is nonzero: a later start value of 0
    // still replaces an earlier one.
    if (later.startValue) startValue = later.startValue;
    if (later.stopValue) stopValue = later.stopValue;
    if (later.pulseWidth) pulseWidth = later.pulseWidth;
    if (later.wavelength) wavelength = later.wavelength;
    if (later.sampleDistance) sampleDistance = later.sampleDistance;
    if (later.sectorStart) sectorStart = later.sectorStart;
}

uint16_t WavelengthBand(int32_t nm)
{
    // In this order: 1641..1644 nm lie in both of the last two windows.
    if (nm > 830 && nm < 870) return 850;
    // The limits themselves are outside: 1291 to 1329 nm give 1310, while 1290 and 1330 give 0.
    if (nm > 1290 && nm < 1330) return 1310;
    if (nm > 1530 && nm < 1570) return 1550;
    if (nm > 1605 && nm < 1645) return 1625;
    if (nm > 1640 && nm < 1660) return 1650;
    return 0;
}

int32_t PulseTicks(uint16_t pulseNs, int32_t clockKhz)
{
    // Nanoseconds times kHz times 0.000001 gives ticks. At 180000 kHz, 30 ns is 5.4 ticks, rounded
    // to 5 and then brought up to the even 6; 10 ns is 1.8 ticks, rounded to 2 and returned as it
    // is.
    const int64_t t = IntPart(static_cast<double>(pulseNs) * clockKhz * 0.000001 + 0.5);
    if (t <= 2)
        return SatWord(t);
    return SatWord(2 * IntPart(static_cast<double>(t) / 2 + 0.5));
}

DspRefusal PrepareDspParameters(DspWork& w)
{
    Set_DSP_RAM_st& b = w.block;
    Calibration_st& cal = w.calibration;

    // The channel in use: the one whose band is the working wavelength, else
    // the first channel that has a band, which becomes the working wavelength.
    const uint16_t band0 = WavelengthBand(static_cast<uint16_t>(cal.channel[0].wavelength));
    const uint16_t band1 = WavelengthBand(static_cast<uint16_t>(cal.channel[1].wavelength));
    const uint16_t current = w.params.wavelength;
    // Records the wavelength for the caller and brings the working copy up to date. With a hook,
    // the sectors are copied too, because they belong to the wavelength; without one, the old
    // sectors stay.
    auto change = [&w](uint16_t nm) {
        w.writes.wavelength = nm;
        if (w.changeWavelength && *w.changeWavelength) {
            const MeasParameters_st now = (*w.changeWavelength)(nm);
            w.params.wavelength = now.wavelength;
            for (int i = 0; i < kNumSectors; ++i)
                w.params.sectors[i] = now.sectors[i];
        } else {
            w.params.wavelength = nm;
        }
    };
    // A channel without a band is no match, also not for a working
    // wavelength of 0: it would measure on a laser the module does not have.
    if (band0 != 0 && current == band0) {
        b.wavelengthChannel = 0;
    } else if (band1 != 0 && current == band1) {
        b.wavelengthChannel = 1;
    } else if (band0 != 0) {
        change(band0);
        b.wavelengthChannel = 0;
    } else if (band1 != 0) {
        change(band1);
        b.wavelengthChannel = 1;
    }

    // Read only after the channel choice, since a wavelength change may have replaced sector 0.
    const uint32_t scatter = w.params.sectors[0].scatterCoefficient;
    b.scatterCoefficient = static_cast<int32_t>(scatter);
    w.hwData.scatterFactor = scatter;
    b.refractiveIndex = static_cast<int32_t>(w.params.sectors[0].refractiveIndex);

    const uint16_t mode = w.hwData.measMode;
    // A mode above 288 leaves the stored command in place.
    if (mode <= 288)
        b.command = mode;

    b.flag92 = ZeroUnlessFlag(b.flag92);
    b.flag96 = ZeroUnlessFlag(b.flag96);
    b.flag60 = ZeroUnlessFlag(b.flag60);
    b.wavelengthChannel = ZeroUnlessFlag(b.wavelengthChannel);
    b.directMode = ZeroUnlessFlag(b.directMode);

    // Averaging modes run through command 24 with the mode as its parameter;
    // refresh modes and user mode 3 carry no mode.
    if (b.modeParameter != 0) {
        b.modeGiven = 1;
    } else if (b.command < MEAS_MODE_REFRESH && w.userMode != USER_MODE_SPECIAL) {
        // The mode has to be saved before command is overwritten with 24.
        b.modeParameter = b.command;
        b.modeGiven = 1;
        b.words140[0] = 0;
        b.command = 24;
    } else {
        b.modeParameter = 1;
        b.modeGiven = 0;
    }

    for (int i = 0; i < 7; ++i)
        if (b.words140[i] < 0)
            b.words140[i] = 0;

    b.filter = std::max<int32_t>(static_cast<int32_t>(w.hwData.filter), 1);
    const uint16_t bandwidth = w.hwData.receiverBandwidth;
    b.receiverBandwidth = bandwidth <= 3 ? bandwidth : 0;

    // Corrected in the block and in the hardware data, so that both are handed back with the same
    // time. 99 becomes 1000; 100 is kept.
    if (b.displayUpdateTime < 100) {
        b.displayUpdateTime = 1000;
        w.hwData.displayUpdateTime = 1000;
    }
    if (b.measTime < 0)
        b.measTime = 0;
    b.linearity = ZeroUnlessFlag(b.linearity);

    // Only 0 is replaced; a negative word stays and is refused below. The defaults go into the
    // working copy, where the later steps read them.
    if (cal.traceMemoryLength == 0) cal.traceMemoryLength = kDefaultMemoryLength;
    if (cal.dspClock == 0) cal.dspClock = kDefaultDspClock;
    if (cal.clockDivider == 0) cal.clockDivider = kDefaultClockDivider;
    if (cal.acquisitionFactor == 0) cal.acquisitionFactor = kDefaultAcquisitionFactor;

    b.pulseTicks = PulseTicks(w.params.pulseWidth, cal.dspClock);

    // Every length below divides by the clock, the divider, the factor and
    // the refractive index, and by the range and the usable length.
    const int32_t clock = cal.dspClock, divider = cal.clockDivider, factor = cal.acquisitionFactor;
    const int32_t memory = cal.traceMemoryLength;
    if (clock <= 0 || divider <= 0 || factor <= 0 || memory <= kReservedMemoryWords)
        return DspRefusal::BadCalibration;
    if (b.refractiveIndex <= 0)
        return DspRefusal::NoRefractiveIndex;

    SamplingState& st = w.state;
    st.frequency = static_cast<double>(clock) / divider / 2;
    // Dividing by kHz gives mm, one halving is for the light's way there and back, and the index
    // is stored times 100000. With the default clock and divider the frequency is 45000 kHz, so an
    // index of 146800 gives about 2269.1 mm per sample, and 15656 usable words hold about 35.52
    // km.
    st.baseSpacing = kSpeedOfLight / st.frequency / 2 / b.refractiveIndex * 100000;
    // Subtracted as doubles, because start is signed and stop is not; an integer difference could
    // wrap.
    st.range = static_cast<double>(w.params.stopValue) - static_cast<double>(w.params.startValue);
    st.usableLength = static_cast<double>(memory - kReservedMemoryWords) * st.baseSpacing;
    if (st.range < 0)
        return DspRefusal::StopBeforeStart;
    if (st.range == 0)
        return DspRefusal::StartEqualsStop;
    return DspRefusal::None;
}

void ChooseSampling(DspWork& w)
{
    Set_DSP_RAM_st& b = w.block;
    SamplingState& st = w.state;
    // Needs the positive range that PrepareDspParameters ensures, as the other branch divides by
    // it. With 35.52 km usable, a range of 80 km gives n = 2 and three times the base spacing.
    // Taking n + 1 makes the samples fit the usable words, unless n was cut to its maximum.
    if (st.usableLength / 2 < st.range) {
        const int64_t n = std::min<int64_t>(IntPart(st.range / st.usableLength), kMaxDecimation);
        b.decimation = static_cast<int32_t>(n);
        st.sampleSpacing = static_cast<double>(n + 1) * st.baseSpacing;
        st.interleaveFactor = 1;
        b.interleave = 0;
    } else {
        // The ratio is at least 2 here; the clamp below 0 only guards rounding.
        const int64_t c = std::clamp<int64_t>(
            IntPart(std::log(st.usableLength / st.range) / std::log(2.0)), 0, kMaxInterleaveExponent);
        // A range of 5 km in 35.52 km is a ratio of 7.1, so c is 2, the factor 4 and the spacing
        // about 567.3 mm.
        b.interleave = static_cast<int32_t>(c);
        st.interleaveFactor = 1 << c;
        st.sampleSpacing = st.baseSpacing / st.interleaveFactor;
        b.decimation = 0;
    }
    // A first estimate: the samples of the range plus 8 and 512 words. ComputeTraceWindow adds to
    // it, and ComputeDspParameters puts the final length in its place.
    b.traceWords = SatWord(IntPart((st.range / st.sampleSpacing / 8 + 1) * 8) + 512);
}

DspRefusal ComputeTraceWindow(DspWork& w)
{
    Set_DSP_RAM_st& b = w.block;
    SamplingState& st = w.state;
    const Calibration_st& cal = w.calibration;
    const double s = st.sampleSpacing;

    st.acquisitionRate = static_cast<double>(cal.dspClock) / 2 / cal.acquisitionFactor;
    const double a = st.acquisitionRate;
    st.periodLength = kSpeedOfLight / a / 2 / (b.refractiveIndex / 100000.0);
    const double d = st.periodLength;

    const int32_t stored = b.averagingCount;
    // A larger stored count wins over the one from the pulse width; 1000 ns at 11250 kHz asks for
    // 1125. A count of 0 must stop here, because the next step divides by it.
    b.averagingCount = std::max(stored, WordOf(w.params.pulseWidth * a * 0.0001));
    if (b.averagingCount == 0)
        return DspRefusal::NoAveragingCount;
    const double perUpdate = static_cast<double>(b.displayUpdateTime) / b.averagingCount * a / 4 /
                             st.interleaveFactor;
    // Counted in whole groups of four, at least 52. An update time of 1000, a count of 1125, 11250
    // kHz and a factor of 4 give 625 groups, so 2500 points.
    b.pointsPerUpdate = std::max<int32_t>(SatWord(4 * IntPart(perUpdate + 0.5)), 52);

    b.offsetLength = WordOf(512 * s / d + 0.5);
    const int64_t offset = b.offsetLength;
    const double start = w.params.startValue;
    // The indexes count periods, and a negative start puts the reference behind the start. With an
    // offset of 32, a start of -10 periods gives reference 43 and start 33; a start of +10 periods
    // gives 33 and 43.
    b.referenceStart = SatWord(start >= 0 ? offset + 1 : offset + IntPart(-start / d + 0.5) + 1);
    b.startIndex = SatWord(start < 0 ? offset + 1 : offset + IntPart(start / d + 0.5) + 1);
    b.stopIndex = SatWord(static_cast<int64_t>(b.startIndex) + IntPart(st.range / d + 0.5) +
                          16 / st.interleaveFactor + IntPart(32 * s / d + 2));

    st.offsetSamples = Wrap16(IntPart((cal.extraOffsetLength + d) / s + 0.5));
    b.traceWords = SatWord(static_cast<int64_t>(b.traceWords) + st.offsetSamples + 32);

    // The count is raised to at least 1.1 times the stop index, so a stop at 1000 needs 1100, and
    // is held to what 16 bits can carry.
    const int64_t averaging = std::max<int64_t>(b.averagingCount, IntPart(1.1 * b.stopIndex));
    b.averagingCount = static_cast<int32_t>(std::min<int64_t>(averaging, 65535));
    const int32_t words = b.traceWords, memory = cal.traceMemoryLength;
    b.traceWords = std::min(words, memory);

    // The length estimate and command 15 measure no trace that needs a scale.
    if (b.command != 15 && b.command != 20) {
        ReportSampleDistance(w, s);
        w.writes.sectorStart = w.params.startValue;
        w.params.sectors[0].startPosition = w.params.startValue;
        w.params.sectors[0].startIndex = 0;
    }
    return DspRefusal::None;
}

DspResult ComputeDspParameters(const DspInputs& in, SamplingState& state)
{
    DspWork w;
    w.calibration = in.calibration;
    w.block = in.block;
    w.hwData = in.hwData;
    w.params = in.params;
    w.userMode = in.userMode;
    w.state = state;
    // Borrowed from the inputs, which outlive this working copy. An empty function counts as no
    // hook.
    w.changeWavelength = &in.changeWavelength;

    DspResult result;
    auto refuse = [&result](DspRefusal why) {
        result.refusal = why;
        return result;
    };

    const uint32_t filter = w.hwData.filter;
    const int depth1 = static_cast<int>((filter >> 8) & 0xFF);
    const int depth2 = static_cast<int>(filter & 0xFF);
    // Checked ahead of the branch, so a continued measurement is refused for an empty range too.
    if (static_cast<int64_t>(w.params.startValue) == static_cast<int64_t>(w.params.stopValue))
        return refuse(DspRefusal::StartEqualsStop);

    if (w.block.directMode == 0) {
        if (DspRefusal why = PrepareDspParameters(w); why != DspRefusal::None)
            return refuse(why);
        ChooseSampling(w);
        if (DspRefusal why = ComputeTraceWindow(w); why != DspRefusal::None)
            return refuse(why);

        SamplingState& st = w.state;
        Set_DSP_RAM_st& b = w.block;
        const double d = st.periodLength;

        // The acquisition starts on a whole period; the rest of the start
        // becomes a shift of the published trace.
        const double frac = w.params.startValue / d;
        // With a period of 16 samples, a start of 10.3 periods gives whole = 10 and a correction
        // of 4 samples from the remaining 0.3.
        const int64_t whole = IntPart(frac + 0.5);
        const int64_t correction = IntPart((frac - static_cast<double>(whole)) * d / st.sampleSpacing);
        const int64_t offset = kFirstSendOffset + static_cast<int64_t>(st.offsetSamples) -
                               (depth1 + depth2 - 2) + correction;
        // Only the first send of a set-up fixes the offset kept in the state; later sends change
        // the block's offset and leave the published one alone. An offsetSamples of 16, depths of
        // 1 and 1 and a correction of 4 give 512 + 16 - 0 + 4 = 532.
        if (st.traceOffset == kFirstSendOffset) {
            st.traceOffset = Wrap16(offset);
            b.traceOffset = st.traceOffset;
        } else {
            b.traceOffset = SatWord(offset);
        }

        // Compared before it is narrowed to 16 bits, so a long range cannot
        // wrap to a short count.
        int64_t points = IntPart(st.range / st.sampleSpacing) + 2;
        int64_t words = points + st.traceOffset + 32;
        // When the trace does not fit, fewer points are spread over the same range. With 16200
        // words and an offset of 532, 15636 points remain, and a range of 35.5 km is then
        // published at about 2270.4 mm instead of 2269.1. The new spacing has to be reported
        // again, or the distance scale would be that of the old one.
        if (words > w.calibration.traceMemoryLength) {
            words = w.calibration.traceMemoryLength;
            points = words - st.traceOffset - 32;
            if (points <= 0)
                return refuse(DspRefusal::NoRoomForTrace);
            st.sampleSpacing = st.range / static_cast<double>(points);
            ReportSampleDistance(w, st.sampleSpacing);
        }
        b.traceWords = static_cast<int32_t>(words);
        st.count = Wrap16(points);
    } else {
        // Continuing a measurement: the board keeps its sampling, only the
        // mode is passed.
        w.block.command = w.hwData.measMode;
        w.block.modeParameter = 1;
        w.block.modeGiven = 0;
    }

    result.block = w.block;
    result.hwData = w.hwData;
    result.params = w.params;
    result.writes = w.writes;
    // The one place where the caller's state changes; the refusals above return before it.
    state = w.state;
    return result;
}

}  // namespace mensorix
