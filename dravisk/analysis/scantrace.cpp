#include "dravisk/analysis/scantrace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/detect_util.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace_state.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"

using detect_util::Trunc64;

namespace {

constexpr double kSpeedOfLight = 299792458.0;  // m/s

// Samples one pulse (or receiver time) covers: c t / (2 n) over the sample
// distance. 0 without an index or a distance.
int64_t PulseSamples(double ns, uint32_t refractiveIndex, uint32_t sampleDistance)
{
    if (refractiveIndex == 0 || sampleDistance == 0)
        return 0;
    return Trunc64(ns * kSpeedOfLight / (refractiveIndex * 0.01) / 2.0 / sampleDistance);
}

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

namespace dravisk::scan {

ScanState& State()
{
    static ScanState state;
    return state;
}

}  // namespace dravisk::scan

using dravisk::scan::State;

CScanTrace::CScanTrace(uint16_t n) : CDataObject(n)
{
    bool complete = true;
    for (int s = 0; s < kNumTraceSlots; ++s) {
        m_scan[s] = GetScanTraceAddr(static_cast<int16_t>(s));
        complete = complete && m_scan[s] != nullptr;
    }
    if (!complete)
        GenerateError("CScanTrace object construction failed!");
}

void CScanTrace::SetScanTrace(const ScanTrace_st* in, int16_t trace)
{
    if (in)
        std::memmove(static_cast<void*>(Rec(trace)), in, sizeof(ScanTrace_st));
}

void CScanTrace::GetScanTrace(ScanTrace_st* out, int16_t trace) const
{
    if (out)
        std::memcpy(static_cast<void*>(out), Rec(trace), sizeof(ScanTrace_st));
}

void CScanTrace::GetReflEventThreshold(int32_t* v, int16_t trace) const
{
    if (v)
        *v = static_cast<int32_t>(Rec(trace)->reflThreshold);
}

void CScanTrace::GetNonReflEventThreshold(int32_t* v, int16_t trace) const
{
    if (v)
        *v = static_cast<int32_t>(Rec(trace)->nonReflThreshold);
}

uint16_t CScanTrace::GetRefPower(int16_t trace)
{
    const uint16_t stored = Rec(trace)->refPower;
    return stored != 0 ? stored : CalcRefPower(trace);
}

void CScanTrace::SetEvTabState(event_tab_state state, int16_t trace)
{
    m_scan[trace >= 0 && trace < kNumTraceSlots ? trace : SlotOf(-1)]->evTabState = state;
}

event_tab_state CScanTrace::GetEvTabState(int16_t trace) const
{
    return m_scan[trace >= 0 && trace < kNumTraceSlots ? trace : SlotOf(-1)]->evTabState;
}

uint16_t CScanTrace::NoiseFloorOf(uint16_t slot) const
{
    // The detection's margin over the corrected floor, in 16 bits.
    return static_cast<uint16_t>(Mini(slot)->noiseFloor + 1800);
}

uint16_t CScanTrace::GetNoiseFloor() const { return NoiseFloorOf(SlotOf(-1)); }
uint16_t CScanTrace::GetReceiverBandwidth() const { return Mini(SlotOf(-1))->receiverBandwidth; }
uint32_t CScanTrace::GetFilter() const { return Mini(SlotOf(-1))->filterDepth; }
int32_t CScanTrace::GetFiberAtt() const { return Mini(SlotOf(-1))->fiberAttenuation; }
int32_t CScanTrace::GetFiberRipple() const { return Mini(SlotOf(-1))->fiberRipple; }

int16_t CScanTrace::ScanTrace(int16_t trace)
{
    const uint16_t slot = SlotOf(trace);
    const auto t = static_cast<int16_t>(slot);
    auto& state = State();
    CTraceHandle& traces = LibraryTraceHandle();
    CMeasParameters& params = LibraryMeasParameters();
    CHwData& hw = LibraryHwData();

    if (traces.GetTrace(state.work, t) != 0)
        return 1;  // the samples could not be had: nothing to scan
    const uint16_t numSamples = std::min<uint16_t>(traces.GetNumPoints(t), kMaxSamples);
    const MiniHw_st* mini = Mini(slot);
    const RefIndex_st* sectors = params.GetRefIndexesPointer(t);

    ScanParams_st& p = ScanParameters();
    p = ScanParams_st{};
    p.samples = state.work;
    p.startPosition = static_cast<uint32_t>(params.GetStartValue(t));
    p.numSamples = numSamples;
    p.receiverBandwidth = mini->receiverBandwidth;
    p.filter = mini->filterDepth;
    p.noiseLevel = NoiseFloorOf(slot);
    p.sampleDistance = params.GetSampleDistance(0, t);
    p.nonReflThreshold = Rec(t)->nonReflThreshold;
    p.reflThreshold = Rec(t)->reflThreshold;
    p.endThreshold = Rec(t)->endThreshold;
    p.frontConnector = hw.GetRLFrontConnector(t);
    p.refractiveIndex = sectors[0].refractiveIndex;
    p.scatterCoefficient = sectors[0].scatterCoefficient;
    p.fiberAttenuation = mini->fiberAttenuation;
    p.fiberRipple = mini->fiberRipple;
    p.pulseWidth = params.GetPulseWidth(t);

    // Above the clip level a reflection's peak is saturated. Measured traces
    // keep their levels halved and raised onto the upper half of the scale.
    const trace_type type = GetTraceHeaderAddr(t)->traceType;
    const uint16_t clip = hw.GetClipLevel(t);
    if (type == TRACE_TYPE_MINI) {
        state.clipLevel = clip;
    } else if (type == TRACE_TYPE_MEASURED || type == TRACE_TYPE_FAMILY_2) {
        uint32_t level = clip / 2u + 32268u;
        if (params.GetWavelength(t) > 1600)
            level -= 1500;
        state.clipLevel = static_cast<uint16_t>(level);
    } else {
        state.clipLevel = 0;
    }

    CDisplayData display;
    if ((type != TRACE_TYPE_MINI && type != TRACE_TYPE_MEASURED) || display.GetFileType(t) != FILE_TYPE_TRACE ||
        p.numSamples == 0 || p.noiseLevel == 0 || p.pulseWidth == 0 || p.receiverBandwidth == 0 ||
        p.fiberAttenuation == 0 || p.fiberRipple == 0)
        return 1;

    uint32_t stitch = hw.GetStitchIndex(t);
    if (stitch >= numSamples)
        stitch = 0;
    if (stitch == 0) {
        p.partOffset = 0;
        DetectEvents(1);
        return 0;
    }

    // A trace joined from a short-pulse acquisition before the stitch and a
    // long-pulse one after it: each part is scanned with its own pulse.
    const uint16_t fullPulse = p.pulseWidth;
    const uint32_t fullStart = p.startPosition;
    const int64_t S = stitch;

    p.pulseWidth = static_cast<uint16_t>(fullPulse / 10);
    const int64_t p1 = Max64(PulseSamples(p.pulseWidth, p.refractiveIndex, p.sampleDistance), 20);
    // Beyond the trace the working copy holds nothing of it.
    p.numSamples = static_cast<uint16_t>(Min64(S + 4 * p1, numSamples));
    p.partOffset = 0;
    p.stitchRun = 1;
    DetectEvents(1);

    p.pulseWidth = fullPulse;
    const int64_t p2 = PulseSamples(fullPulse, p.refractiveIndex, p.sampleDistance);
    const int64_t S2 = S - 2 * p2 > 2 * p2 ? S - 2 * p2 : S;
    p.samples = state.work + S2;
    p.partOffset = static_cast<uint16_t>(S2);
    p.numSamples = static_cast<uint16_t>(numSamples - S2);
    p.startPosition = static_cast<uint32_t>(fullStart + Trunc64(p.sampleDistance / 1000.0 * S2));
    p.stitchRun = 2;
    DetectEvents(0);

    p.samples = state.work;
    p.startPosition = fullStart;
    p.numSamples = numSamples;
    p.pulseWidth = fullPulse;
    RawEvent_st* raw = GetRawEvents();
    int count = 0;
    while (count < kRawEventCount && raw[count].kind != kRawListEnd)
        ++count;
    for (int i = 0; i < count; ++i) {
        if (raw[i].partFlag) {
            raw[i].start += static_cast<uint32_t>(S2);
            raw[i].end += static_cast<uint32_t>(S2);
        }
    }
    std::stable_sort(raw, raw + count,
                     [](const RawEvent_st& a, const RawEvent_st& b) { return a.start < b.start; });
    p.partOffset = 0;
    return 0;
}

int16_t CScanTrace::ConvertEvents(EventDesc_st* buffer, int16_t trace)
{
    if (!buffer)
        return 0;
    RawEvent_st* raw = GetRawEvents();
    if (raw[0].kind == kRawListEnd)
        return 0;
    auto& state = State();
    const ScanParams_st& p = ScanParameters();
    CLoss& loss = LibraryLoss();
    const int16_t t = static_cast<int16_t>(SlotOf(trace));
    const int64_t N = p.numSamples;
    if (N == 0)
        return 0;

    // Pulse length as the engine takes it: receiver time (with the pulse when
    // the receiver is faster than it) plus the DSP's filter.
    int64_t tr = p.receiverBandwidth ? Trunc64(500000.0 / p.receiverBandwidth + 0.5) : 0;
    if (tr < p.pulseWidth)
        tr += p.pulseWidth;
    int64_t P = p.filter % 100;
    if (p.refractiveIndex != 0 && p.sampleDistance != 0)
        P += Trunc64(tr * kSpeedOfLight / (p.refractiveIndex * 0.01) / 2.0 / p.sampleDistance + 0.5);
    const int64_t fifteenMetres = p.sampleDistance ? Trunc64(15000000.0 / p.sampleDistance + 0.5) : 0;
    const int64_t M = Max64(Max64(P / 2, fifteenMetres), 2);
    const int64_t q = Max64(P, 3);
    const auto fit = [&](int64_t a, int64_t b, double& slope, double& rho) {
        uint16_t value = 0;
        loss.CalcRegrCurve(static_cast<uint16_t>(a), static_cast<uint16_t>(b), slope, value, state.work, &rho, t);
    };
    const auto sampleAt = [&](int64_t i) -> int64_t {
        return i >= 0 && i < kMaxSamples ? state.work[i] : 0;
    };

    int c = 0;
    for (int k = 0; k < kRawEventCount && raw[k].kind != kRawListEnd && c < kMaxEvents; ++k) {
        RawEvent_st& r = raw[k];
        const RawEvent_st* prev = k > 0 ? &raw[k - 1] : nullptr;
        if (prev && r.start < prev->end)
            continue;  // overlaps the event before it
        EventDesc_st& e = buffer[c];
        e = EventDesc_st{};
        e.index = static_cast<uint16_t>(r.start);

        switch (r.kind) {
        case kRawLoss: e.type = EVENT_LOSS; break;
        case kRawGain: e.type = EVENT_GAIN; break;
        case kRawReflective: e.type = EVENT_REFLECTIVE; break;
        case kRawBackscatterEnd:
            e.type = EVENT_OUT_OF_RANGE;
            e.flags = e.flags | EVFLAG_OUT_OF_RANGE;
            break;
        default: break;
        }
        if (r.subCode & kSubFiberEnd) {
            e.type = EVENT_FIBER_END;
            e.flags = e.flags | EVFLAG_FIBER_END;
        }
        if (e.type == EVENT_OUT_OF_RANGE) {
            const auto at = static_cast<uint16_t>(r.start);
            e.splice = SpliceMarker_st{at, at, at, at};
            ++c;
            continue;
        }

        // The regression windows before and after the event, kept clear of
        // the neighbours by the margin M.
        const int64_t start = r.start;
        int64_t beforeStart = start - 600;
        if (prev && beforeStart <= int64_t{prev->end} + M) {
            beforeStart = int64_t{prev->end} + M;
            if (beforeStart > start)
                beforeStart = int64_t{prev->end} + M / 3;
        }
        if (beforeStart > start)
            beforeStart = start - 2;
        beforeStart = Max64(beforeStart, 0);
        int64_t beforeEnd = start;
        if (start - M > beforeStart + M / 2 + 1)
            beforeEnd = start - M;
        e.splice.beforeStart = static_cast<uint16_t>(beforeStart);
        e.splice.beforeEnd = static_cast<uint16_t>(Max64(beforeEnd, 0));
        // Two reflections less than 20 samples apart share the backscatter
        // before the first, unless the backscatter between them holds a
        // line of its own behind the margin: their losses are then their
        // own, not the first's given to the second.
        if (prev && c > 0 && r.kind == kRawReflective && prev->kind == kRawReflective &&
            start - int64_t{prev->end} < Min64(20, M / 3 + 2)) {
            e.splice.beforeStart = buffer[c - 1].splice.beforeStart;
            e.splice.beforeEnd = buffer[c - 1].splice.beforeEnd;
        }

        int64_t afterStart = Min64(r.end, N - 1);
        int64_t afterEnd = int64_t{r.end} + 600;
        const RawEvent_st* next = k + 1 < kRawEventCount && raw[k + 1].kind != kRawListEnd ? &raw[k + 1] : nullptr;
        // The window ends the margin M before the next event, or closer where
        // M would leave it shorter than itself: the trace before an event
        // does not know of it, and a line through a few samples of a long
        // pulse's backscatter turns a connector's loss into a gain.
        const auto beforeNext = [&](int64_t nextStart) {
            return nextStart - int64_t{r.end} < 2 * M ? nextStart - Max64(P / 8, 2) : nextStart - M;
        };
        if (next && next->kind != kRawBackscatterEnd) {
            afterEnd = Min64(afterEnd, beforeNext(next->start));
        } else if (next && k + 2 < kRawEventCount && raw[k + 2].kind != kRawListEnd) {
            afterEnd = Min64(afterEnd, beforeNext(raw[k + 2].start));
        }
        if (afterEnd < afterStart)
            afterEnd = afterStart + 2;
        afterEnd = Min64(afterEnd, N - 1);
        if (afterStart + M < afterEnd - M / 2 - 1)
            afterStart += M;

        // Pull the window after the event off the event's tail while the fit
        // is poor, as long as that does not steepen the line.
        if (e.type != EVENT_FIBER_END && sampleAt(afterStart) >= p.noiseLevel && sampleAt(afterEnd) >= p.noiseLevel) {
            double slope = 0.0, rho = 0.0;
            fit(afterStart, afterEnd, slope, rho);
            const auto inBand = [&] { return rho >= -0.9 && rho < -0.2 && afterEnd - afterStart >= 3 * q / 2; };
            for (int tries = 0; tries < 4 && inBand(); ++tries) {
                afterStart += q;
                r.end += static_cast<uint32_t>(q);
                double s2 = 0.0, rho2 = 0.0;
                fit(afterStart, afterEnd, s2, rho2);
                if (rho2 > rho && std::fabs(s2) >= std::fabs(slope)) {
                    afterStart -= q;
                    r.end -= static_cast<uint32_t>(q);
                    break;
                }
                slope = s2;
                rho = rho2;
            }
            for (int tries = 0; tries < 4 && inBand(); ++tries) {
                afterEnd -= q;
                double s2 = 0.0, rho2 = 0.0;
                fit(afterStart, afterEnd, s2, rho2);
                if (rho2 > rho && std::fabs(s2) >= std::fabs(slope)) {
                    afterEnd += q;
                    break;
                }
                slope = s2;
                rho = rho2;
            }
        }
        e.splice.afterStart = static_cast<uint16_t>(afterStart);
        e.splice.afterEnd = static_cast<uint16_t>(afterEnd);

        e.reflex = ReflexMarker_st{};
        e.flags = e.flags | EVFLAG_DETECTED;
        if (r.kind == kRawReflective) {
            e.flags = e.flags | EVFLAG_REFLECTIVE;
            e.reflex.start = e.splice.beforeStart;
            e.reflex.end = e.splice.beforeEnd;
            // The peak: the first of the highest samples strictly inside.
            int64_t peak = 0;
            uint16_t highest = 0;
            const int64_t last = Min64(int64_t{r.end} - 1, kMaxSamples - 1);
            for (int64_t i = start + 1; i <= last; ++i) {
                if (peak == 0 || state.work[i] > highest) {
                    peak = i;
                    highest = state.work[i];
                }
            }
            e.reflex.peak = static_cast<uint16_t>(peak);
            if (state.clipLevel != 0 && peak != 0 && highest > state.clipLevel)
                e.flags = e.flags | EVFLAG_SATURATED;
        }
        ++c;
        if (e.type == EVENT_FIBER_END)
            break;  // nothing after the fibre end is an event of it
    }
    return static_cast<int16_t>(c);
}

int16_t CScanTrace::CopyEvents(int16_t trace)
{
    EventDesc_st* buffer = State().buffer;
    uint16_t count = static_cast<uint16_t>(ConvertEvents(buffer, trace));
    return RecalcEventTable(buffer, count, 1, trace);
}
