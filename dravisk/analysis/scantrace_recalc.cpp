// Loss recalculation of an event table: positions, attenuation, cumulative,
// splice and return losses from the trace; threshold removals, type fixes,
// the fibre end, the reference level and the fibre totals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dravisk/analysis/detect_util.h"
#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/analysis/scantrace_state.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/tracehandle.h"

using detect_util::Trunc32;

namespace {

constexpr double kSpeedOfLight = 299792458.0;  // m/s

// One pulse in mm along the fibre.
int64_t PulseLengthMm(uint16_t pulseWidth, uint32_t refractiveIndex)
{
    if (refractiveIndex == 0)
        return 0;
    return detect_util::Trunc64(pulseWidth * kSpeedOfLight / (refractiveIndex * 20.0));
}

int16_t ClampSplice(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, -CLoss::kSpliceLossLimit, CLoss::kSpliceLossLimit));
}

int16_t ClampAttenuation(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Least-squares line over samples a..b: slope per sample and the value at
// the window's centre. False for fewer than two samples.
bool Line(const uint16_t* s, int64_t a, int64_t b, double& slope, double& centre, double& mid)
{
    const int64_t n = b - a + 1;
    if (n < 2)
        return false;
    double sy = 0, sxy = 0;
    mid = 0.5 * static_cast<double>(a + b);
    for (int64_t i = a; i <= b; ++i) {
        sy += s[i];
        sxy += (static_cast<double>(i) - mid) * s[i];
    }
    const double sxx = static_cast<double>(n) * (static_cast<double>(n) * n - 1) / 12.0;
    slope = sxy / sxx;
    centre = sy / static_cast<double>(n);
    return true;
}

// The splice loss of a detected event whose window before or after is too
// short for a slope of its own (an event a pulse or two from its neighbour):
// the short window takes the long one's slope, two short ones share theirs.
// False when both windows are long enough: the lines are then fitted apart.
bool ShortWindowLoss(const uint16_t* s, const EventDesc_st& e, int64_t minLength, int16_t& loss)
{
    const int64_t b0 = e.splice.beforeStart, b1 = e.splice.beforeEnd;
    const int64_t a0 = e.splice.afterStart, a1 = e.splice.afterEnd;
    const bool shortBefore = b1 - b0 + 1 < minLength, shortAfter = a1 - a0 + 1 < minLength;
    if (!shortBefore && !shortAfter)
        return false;
    double s1 = 0, c1 = 0, m1 = 0, s2 = 0, c2 = 0, m2 = 0;
    if (!Line(s, b0, b1, s1, c1, m1) || !Line(s, a0, a1, s2, c2, m2))
        return false;
    double slope1 = s1, slope2 = s2;
    if (shortBefore && !shortAfter) {
        slope1 = s2;
    } else if (shortAfter && !shortBefore) {
        slope2 = s1;
    } else {
        // One slope through both windows, each at its own level.
        const double n1 = static_cast<double>(b1 - b0 + 1), n2 = static_cast<double>(a1 - a0 + 1);
        const double xx1 = n1 * (n1 * n1 - 1) / 12.0, xx2 = n2 * (n2 * n2 - 1) / 12.0;
        slope1 = slope2 = (s1 * xx1 + s2 * xx2) / (xx1 + xx2);
    }
    const double k = e.index;
    const double y1 = c1 + (k - m1) * slope1, y2 = c2 + (k - m2) * slope2;
    loss = ClampSplice(static_cast<int64_t>(std::trunc(y1 - y2)));
    return true;
}

void RemoveAt(EventDesc_st* events, uint16_t& count, uint16_t i)
{
    std::memmove(static_cast<void*>(events + i), events + i + 1, sizeof(EventDesc_st) * (count - i - 1));
    --count;
}

}  // namespace

uint32_t CScanTrace::ComputeRef(const EventDesc_st* events, uint16_t count, uint16_t slot, int32_t noiseCompare)
{
    const auto t = static_cast<int16_t>(slot);
    const MeasParameters_st* params = GetMeasParamsAddr(t);
    const int64_t start = int32_t{params->startValue};
    const int64_t pulseMm = PulseLengthMm(params->pulseWidth, params->sectors[0].refractiveIndex);
    if (!events || count == 0 || start > pulseMm)
        return 0;  // the trace does not begin at the launch
    const uint16_t* samples = LibraryTraceHandle().GetTracePointer(t);
    const int64_t N = std::min<int64_t>(GetTraceHeaderAddr(t)->numPoints, kMaxSamples);
    if (N == 0)
        return 0;

    // A table whose first event lies beyond the front (the front shows no
    // reflection): the backscatter before that event, taken back to sample 0.
    if (events[0].index != 0 && events[0].splice.beforeEnd > events[0].splice.beforeStart + 1) {
        double slope = 0.0;
        uint16_t value = 0;
        const uint16_t a = events[0].splice.beforeStart;
        if (LibraryLoss().CalcRegrCurve(a, events[0].splice.beforeEnd, slope, value, samples, nullptr, t) != 0)
            return 0;
        const int64_t ref = Trunc32(value - a * slope);
        return ref >= 0 && ref <= 65535 ? static_cast<uint32_t>(ref) : 0;
    }
    const int64_t a = std::min<int64_t>(events[0].splice.afterStart, N - 1);
    if (count == 1 || int64_t{events[1].splice.beforeEnd} >= a + 200) {
        // The backscatter after the first event, taken back to sample 0.
        int64_t b = a + 600;
        if (count > 1)
            b = std::min<int64_t>(b, events[1].splice.beforeEnd);
        b = std::min<int64_t>(b, N - 1);
        double slope = 0.0;
        uint16_t value = 0;
        if (LibraryLoss().CalcRegrCurve(static_cast<uint16_t>(a), static_cast<uint16_t>(b), slope, value, samples,
                                        nullptr, t) != 0)
            return 0;
        const int64_t ref = Trunc32(value - a * slope);
        return ref >= 0 && ref <= 65535 ? static_cast<uint32_t>(ref) : 0;
    }
    // Reflections close behind each other leave no line: step over them and
    // take the level after the last with the fibre's nominal attenuation.
    uint16_t k = 1;
    while (k < count && events[k].type == EVENT_REFLECTIVE &&
           int64_t{events[k].splice.beforeEnd} < int64_t{events[k - 1].splice.afterStart} + 20)
        ++k;
    const double perSample = static_cast<double>(uint32_t{params->sectors[0].sampleDistance}) *
                             getBaseOfSharedMemAddr()->miniHw[slot].fiberAttenuation / 1e9 / 5.0;
    const int64_t at = events[k - 1].splice.afterStart;
    if (at >= kMaxSamples || samples[at] <= noiseCompare)
        return 0;
    const int64_t ref = Trunc32(samples[at] + at * perSample);
    return ref >= 0 && ref <= 65535 ? static_cast<uint32_t>(ref) : 0;
}

int16_t CScanTrace::RecalcLosses(EventDesc_st* events, uint16_t& count, uint16_t useThresholds, int16_t trace)
{
    const uint16_t slot = SlotOf(trace);
    const auto t = static_cast<int16_t>(slot);
    auto& state = dravisk::scan::State();
    state.ref = 0;
    if (!events)
        return 0;
    if (count > kMaxEvents)
        count = kMaxEvents;

    // Loaded traces of other families carry numbers we cannot recompute.
    const trace_type type = GetTraceHeaderAddr(t)->traceType;
    const bool writable = type == TRACE_TYPE_MINI || type == TRACE_TYPE_MEASURED || type == TRACE_TYPE_FAMILY_2;

    const uint16_t* s = LibraryTraceHandle().GetTracePointer(t);
    const int64_t N = std::min<int64_t>(GetTraceHeaderAddr(t)->numPoints, kMaxSamples);
    const int64_t noise0 = Mini(slot)->noiseFloor;
    const MeasParameters_st* params = GetMeasParamsAddr(t);
    const int64_t start = int32_t{params->startValue};
    const uint16_t bandwidth = Mini(slot)->receiverBandwidth;
    const uint16_t pulse = params->pulseWidth;
    const uint32_t scatter = params->sectors[0].scatterCoefficient;
    const int64_t pulseMm = PulseLengthMm(pulse, params->sectors[0].refractiveIndex);
    const uint32_t stitch = LibraryHwData().GetStitchIndex(t);
    const uint16_t frontConnector = LibraryHwData().GetRLFrontConnector(t);
    // A window shorter than this has too little slope of its own: three
    // pulses, at least 30 samples.
    const int64_t pulseSamples = params->sectors[0].sampleDistance
                                     ? pulseMm * 1000 / int64_t{uint32_t{params->sectors[0].sampleDistance}}
                                     : 0;
    const int64_t shortWindow = std::max<int64_t>(30, 3 * pulseSamples);

    const ScanTrace_st* rec = Rec(t);
    const int64_t Tn = useThresholds ? int64_t{rec->nonReflThreshold} : 0;
    const int64_t Tr = useThresholds ? int64_t{rec->reflThreshold} : 0;
    const int64_t Te = useThresholds ? int64_t{rec->endThreshold} : 0;

    CLoss& loss = LibraryLoss();
    CLengthInfo& scale = LibraryLengthInfo();
    loss.InitLength(&scale, t);

    const uint32_t ref = ComputeRef(events, count, slot, static_cast<int32_t>(noise0));
    state.ref = ref;
    // The fibre's nominal one-way fall per sample, as the reference takes it.
    const double nominalPerSample =
        static_cast<double>(uint32_t{params->sectors[0].sampleDistance}) * Mini(slot)->fiberAttenuation / 1e9 / 5.0;

    const auto sample = [&](int64_t i) -> int64_t { return i >= 0 && i < N ? s[i] : 0; };
    bool outOfRangeSeen = false;
    uint16_t i = 0;
    uint16_t kept = count;
    while (i < count) {
        EventDesc_st& e = events[i];
        const bool hasNext = i + 1 < count;
        const int64_t pulseE = e.index < stitch ? pulse / 10 : pulse;
        // Backscatter level of one pulse: the coefficient is given for 1 us.
        const double backscatter =
            scatter - Trunc32((std::log10(static_cast<double>(std::max<int64_t>(pulseE, 1))) - 3.0) * 10000.0);

        if (N == 0 || e.index > N - 1 || e.splice.afterStart > N - 1) {
            kept = i;  // the event lies beyond the trace: the table ends before it
            break;
        }
        e.splice.afterEnd = static_cast<uint16_t>(std::min<int64_t>(e.splice.afterEnd, N - 1));
        e.reflex.peak = static_cast<uint16_t>(std::min<int64_t>(e.reflex.peak, N - 1));

        e.position = scale.GetPositionFromIndex(e.index);
        if (writable)
            e.cumulativeLoss = 0;
        if (outOfRangeSeen)
            e.flags = e.flags | EVFLAG_OUT_OF_RANGE;
        if (e.type == EVENT_OUT_OF_RANGE) {
            outOfRangeSeen = true;
            if (i > 0 && ref != 0 && writable)
                e.cumulativeLoss = static_cast<int32_t>(int64_t{ref} - sample(e.index));
            ++i;
            continue;
        }

        // Attenuation of the fibre after the event, over the backscatter up
        // to the next event or the noise.
        const int64_t nextBefore = hasNext ? int64_t{events[i + 1].splice.beforeEnd} : INT64_MAX;
        const int64_t a = e.splice.afterStart;
        int64_t attenuation = 0;
        int64_t lowest = 65535;
        for (int64_t j = a; j <= a + 199 && j < N - 1; ++j)
            lowest = std::min(lowest, sample(j));
        if (a + 200 < N - 1 && a + 200 < nextBefore && lowest > noise0) {
            int64_t end = a + 200;
            while (end < N - 1 && end < nextBefore && sample(end) > noise0)
                ++end;
            --end;
            int32_t lsa = 0;
            if (loss.LSAAttn(&lsa, static_cast<uint16_t>(a), static_cast<uint16_t>(end), t) == 0)
                attenuation = -int64_t{lsa};
        } else if (i > 0 && hasNext) {
            attenuation = events[i - 1].attenuation;
        }

        // Cumulative loss: the backscatter before the event at the event,
        // below the reference level.
        const int64_t b0 = e.splice.beforeStart, b1 = e.splice.beforeEnd;
        int64_t m2 = sample(b0);
        for (int64_t j = b0; j < b1; ++j)
            m2 = std::min(m2, sample(j));
        int64_t cumulative = 0;
        if (e.index != 0 && ref != 0 && b0 < b1) {
            double slope = 0.0;
            uint16_t value = 0;
            if (loss.CalcRegrCurve(static_cast<uint16_t>(b0), static_cast<uint16_t>(b1), slope, value, s, nullptr,
                                   t) == 0) {
                slope = std::min(slope, 0.0);
                const int64_t level = Trunc32(value + (int64_t{e.index} - b0) * slope);
                if (level > noise0)
                    cumulative = int64_t{ref} - level;
            }
        }

        // Splice loss.
        const bool reflective = e.type == EVENT_REFLECTIVE;
        int16_t splice = 0;
        // The launch reflection has no fibre before it; so has a reflection
        // that shares the launch's empty window. A first event elsewhere (a
        // trace without a launch event, as imported ones are) has its loss.
        if (reflective && start < pulseMm && ((i == 0 && e.index == 0) || b1 == 0)) {
            splice = 0;
        } else if (m2 > noise0) {
            if (e.type == EVENT_FIBER_END || sample(e.splice.afterStart) <= noise0) {
                splice = ClampSplice(m2 - noise0);  // everything that is left
                if (Te != 0 && splice > Te) {
                    e.type = EVENT_FIBER_END;
                    count = static_cast<uint16_t>(i + 1);
                }
            } else if (reflective && hasNext &&
                       (events[i + 1].type == EVENT_REFLECTIVE || events[i + 1].type == EVENT_FIBER_END) &&
                       events[i + 1].splice.beforeEnd <= e.splice.afterStart) {
                splice = 0;  // no backscatter between the two reflections
            } else {
                EventDesc_st probe = e;
                probe.spliceLoss = 0;
                const bool detected = (uint32_t{e.flags} & EVFLAG_DETECTED) != 0 &&
                                      (uint32_t{e.flags} & (EVFLAG_ADDED | EVFLAG_MODIFIED)) == 0;
                if (detected && ShortWindowLoss(s, e, shortWindow, splice)) {
                    // measured with a borrowed slope
                } else if (loss.CalcSpliceLoss(&probe, nullptr, nullptr, t) == 0) {
                    splice = probe.spliceLoss;
                }
                if (Te != 0 && splice > Te) {
                    e.type = EVENT_FIBER_END;
                    count = static_cast<uint16_t>(i + 1);
                }
            }
        } else {
            splice = 0;
            if (Te != 0 && i + 1 == count) {
                e.type = EVENT_FIBER_END;
                count = static_cast<uint16_t>(i + 1);
            }
        }

        if (writable) {
            e.attenuation = ClampAttenuation(attenuation);
            e.cumulativeLoss = static_cast<int32_t>(cumulative);
            e.spliceLoss = splice;
            if (e.type == EVENT_LOSS && splice < 0)
                e.type = EVENT_GAIN;
            else if (e.type == EVENT_GAIN && splice >= 0)
                e.type = EVENT_LOSS;
            if (useThresholds && ((e.type == EVENT_LOSS && splice < Tn) || (e.type == EVENT_GAIN && -splice < Tn))) {
                RemoveAt(events, count, i);
                continue;
            }
        }

        // Return loss of a reflection.
        if (e.type == EVENT_REFLECTIVE || (e.type == EVENT_FIBER_END && e.reflex.peak != 0)) {
            int64_t rl = 0;
            // The launch takes the board's reading of the front connector.
            // A slot that carries none (0: no length-estimating shot since the
            // record was new) has its launch measured like any reflection
            // without a line before it: a return loss of 0 would have a
            // reflective threshold remove the launch itself.
            if (i == 0 && e.index == 0 && start <= pulseMm && frontConnector != 0) {
                rl = frontConnector;
            } else if (b1 == 0 || m2 <= noise0) {
                // No backscatter line before it: against the reference level
                // taken down the fibre to the event (the launch's own level at
                // sample 0), else against the noise. Against the launch's level
                // a reflection kilometres out would stand below it and read 0.
                const int64_t base =
                    b1 == 0 && ref != 0 ? int64_t{ref} - Trunc32(e.index * nominalPerSample) : noise0;
                const int64_t h = sample(e.reflex.peak) - base;
                double r = 0.0;
                if (h >= 1)
                    r = (backscatter - 10000.0 * std::log10(std::pow(10.0, h / 5000.0) - 1.0)) / 1000.0;
                if (bandwidth != 0) {
                    const double exponent = pulseE * bandwidth * -6.28304312 * 1e-6;
                    const double x = exponent < -100.0 ? 0.0 : std::exp(exponent);
                    r += 10.0 * std::log10(1.0 - x);
                }
                r = std::max(r, 0.0);
                rl = Trunc32(1000.0 * r);
            } else {
                EventDesc_st probe = e;
                probe.returnLoss = 0;
                if (loss.CalcReturnLoss(&probe, static_cast<uint16_t>(pulseE), nullptr, t) == 0)
                    rl = probe.returnLoss;
                // No higher than the line before it: that line is not the
                // backscatter at the reflection (it runs across the loss of a
                // reflection just before, whose window it shares). The
                // detection saw the rise; its height is taken over the
                // backscatter behind it instead, which stands lower by the
                // event's own loss.
                if (rl == 0 && e.splice.afterStart < e.splice.afterEnd && sample(e.splice.afterStart) > noise0) {
                    probe.reflex.start = e.splice.afterStart;
                    probe.reflex.end = e.splice.afterEnd;
                    if (loss.CalcReturnLoss(&probe, static_cast<uint16_t>(pulseE), nullptr, t) == 0)
                        rl = probe.returnLoss;
                }
            }
            if (writable) {
                e.returnLoss = static_cast<int32_t>(rl);
                // The threshold hides weak reflections, not the fibre: the end
                // is the end threshold's to decide, and a reflection with a
                // loss that the non-reflective threshold shows (any loss when
                // it is off) stays as that loss. Only a reflection with no
                // loss of its own goes whole.
                if (Tr != 0 && (rl == 0 || rl > Tr) && e.type != EVENT_FIBER_END) {
                    const int64_t size = splice < 0 ? -int64_t{splice} : int64_t{splice};
                    if (size == 0 || size < Tn) {
                        RemoveAt(events, count, i);
                        continue;
                    }
                    // As the file keeps a non-reflective event: without the
                    // reflection's marks and markers, every other flag kept.
                    e.returnLoss = 0;
                    e.type = splice < 0 ? EVENT_GAIN : EVENT_LOSS;
                    e.flags = e.flags & ~uint32_t{EVFLAG_REFLECTIVE | EVFLAG_SATURATED};
                    e.reflex = ReflexMarker_st{0, 0, 0};
                }
            }
        }
        ++i;
    }
    if (kept > count)
        kept = count;
    if (writable && kept > 0 && events[kept - 1].type == EVENT_FIBER_END)
        events[kept - 1].attenuation = 0;
    return static_cast<int16_t>(kept);
}

void CScanTrace::CalcFiberStats(const EventDesc_st* events, uint16_t n, int16_t trace)
{
    ScanTrace_st* rec = Rec(trace);
    if (!events || n == 0) {
        rec->totalLength = 0;
        rec->totalInsLoss = 0;
        return;
    }
    uint16_t last = static_cast<uint16_t>(n - 1);
    if (events[last].type == EVENT_OUT_OF_RANGE && n > 1)
        --last;
    if (events[last].type == EVENT_FIBER_END) {
        rec->totalLength = static_cast<uint32_t>(int32_t{events[last].position});
        rec->totalInsLoss = static_cast<uint32_t>(int32_t{events[last].cumulativeLoss});
    } else {
        rec->totalLength = 0;
        rec->totalInsLoss = 0;
    }
}

int16_t CScanTrace::RecalcEventTable(EventDesc_st* events, uint16_t& count, uint16_t useThresholds, int16_t trace)
{
    if (!events)
        return 0;
    const auto t = static_cast<int16_t>(SlotOf(trace));
    const uint16_t n = static_cast<uint16_t>(RecalcLosses(events, count, useThresholds, t));
    Rec(t)->refPower = static_cast<uint16_t>(dravisk::scan::State().ref);
    CalcFiberStats(events, n, t);
    // A publication that misses the table's lock leaves the old table.
    LibraryEventTable().CopyEventsToSharedMem(events, n, nullptr, t);
    return 0;
}

int16_t CScanTrace::RecalcEvent(uint16_t /*unused*/)
{
    CEventTable& table = LibraryEventTable();
    uint16_t count = table.GetNumberOfEvents(-1);
    return RecalcEventTable(table.GetFirstEvent(-1), count, 0, -1);
}

uint16_t CScanTrace::CalcRefPower(int16_t trace)
{
    const uint16_t slot = SlotOf(trace);
    CEventTable table;
    const auto t = static_cast<int16_t>(slot);
    return static_cast<uint16_t>(ComputeRef(table.GetFirstEvent(t), table.GetNumberOfEvents(t), slot, NoiseFloorOf(slot)));
}
