/*
 * Combines the current trace with the single other filled slot, either as a level difference or as
 * a two-way trace that averages the losses seen from both ends. PrepareSubtraction or
 * PrepareTwoWay comes first: it stores the other slot in m_offsetTrace, limits its shift and, for
 * two-way, mirrors its plot. That plot's horizontal offset carries the alignment, and its mirrored
 * flag tells soft key 3 which operation to run. Both operations work in local buffers, then fill
 * the target slot, make it current and copy the first trace's parameters.
 */
#include "talvern/display/twotrace.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/offsethandlers.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/shellapp.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

IMPLEMENT_DYNAMIC(CSubtractSKeyHandler, CSKeyHandler)

namespace {

constexpr uint16_t kErrTwoWayTraces = 299;
constexpr uint16_t kErrSubtractTraces = 300;
constexpr uint16_t kErrNoOverlap = 395;
constexpr int32_t kMeanPairs = 500;
constexpr int32_t kMeanSkip = 100;          // samples after the overlap start
constexpr int32_t kZeroDb = 32767;          // 0 dB of a difference trace
constexpr int32_t kWithinMean = 10000;      // 10 dB
constexpr int32_t kSameEvent = 100000;      // mm: one event seen from both ends
// Stands in for the position of an exhausted event list, so that the other list's event comes
// first in the merge.
constexpr int32_t kEndOfRange = INT32_MAX;

// Cuts off instead of wrapping: -5 becomes 0 and 70000 becomes 65535.
uint16_t ToSample(int64_t v)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

// Gives each caller a scale object of its own, because Difference moves the cursors of its scales
// while it works.
CLengthInfo ScaleOf(int16_t slot)
{
    CLengthInfo info;
    CLoss().InitLength(&info, slot);
    return info;
}

// Index of a position on a scale, 0 outside it.
int32_t IndexOf(const CLengthInfo& scale, int32_t mm)
{
    uint16_t n = 0;
    scale.GetIndexFromPosition(mm, n);
    return n;
}

// The other slot with points when there is exactly one besides `current`.
int OnlyOtherSlot(int16_t current)
{
    // With slots 0 and 2 filled and 0 current the answer is 2. A third filled slot makes the
    // choice ambiguous and gives -1, just as no other slot does; both Prepare methods turn that
    // into an error.
    CTraceHandle traces;
    int other = -1;
    int count = 0;
    for (int16_t slot = 0; slot < CTraceWnd::kNumPlots; ++slot) {
        if (slot != current && traces.GetNumPoints(slot) > 0) {
            other = slot;
            ++count;
        }
    }
    return count == 1 ? other : -1;
}

}  // namespace

// --- the precondition, in the trace window --------------------------------------

void CTraceWnd::SetShiftLimits(int64_t lower, int64_t upper)
{
    // Callers may pass the ends in either order. They compute in 64 bits, since sums of 32-bit
    // positions can overflow, and the result is clamped only here.
    if (lower > upper)
        std::swap(lower, upper);
    m_offsetLowerLimit = static_cast<int32_t>(std::clamp<int64_t>(lower, INT32_MIN, INT32_MAX));
    m_offsetUpperLimit = static_cast<int32_t>(std::clamp<int64_t>(upper, INT32_MIN, INT32_MAX));
}

// Returns 1 when the shift may begin and 0 after reporting an error. It leaves the mirrored flag
// alone and so relies on EndTwoTraceShift having cleared it after a two-way operation; a flag left
// set would make soft key 3 build a two-way trace instead of a difference.
int CTraceWnd::PrepareSubtraction(int16_t uiCurrent)
{
    if (CMeasParameters().MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return 0;
    }
    const auto c = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    const int o = OnlyOtherSlot(c);
    if (uiCurrent != c || o < 0) {
        GenerateError(kErrSubtractTraces);
        return 0;
    }
    m_offsetTrace = static_cast<uint16_t>(o);
    CMeasParameters params;
    const auto os = static_cast<int16_t>(o);
    // At either limit the traces only touch end to end. If both run from 0 to 10000 mm the values
    // are 10000 and -10000, which SetShiftLimits swaps.
    const int64_t lower = int64_t{params.GetStopValue(os)} - params.GetStartValue(c);
    const int64_t upper = int64_t{params.GetStartValue(os)} - params.GetStopValue(c);
    SetShiftLimits(lower, upper);
    CTracePlot& plot = m_plots[o];
    // A positive lower limit means the other trace begins beyond the current one's end. With 0 to
    // 10000 and 12000 to 20000 mm the limits are 2000 and 20000, so the plot starts at 2000,
    // inside the permitted range. An offset that is already set is kept.
    if (plot.GetHorizontalOffset() == 0 && m_offsetLowerLimit > 0) {
        plot.SetHorizontalOffset(m_offsetLowerLimit);
        RecomputeOffsetPlot();
    }
    return 1;
}

// Unlike the subtraction it also needs at least one event on the current trace, and it always sets
// the starting offset anew.
int CTraceWnd::PrepareTwoWay(int16_t uiCurrent)
{
    if (CMeasParameters().MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return 0;
    }
    const auto c = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    const int o = OnlyOtherSlot(c);
    if (uiCurrent != c || o < 0 || CEventTable().GetNumberOfEvents(c) == 0) {
        GenerateError(kErrTwoWayTraces);
        return 0;
    }
    m_offsetTrace = static_cast<uint16_t>(o);
    CMeasParameters params;
    const auto os = static_cast<int16_t>(o);
    const int64_t stopO = params.GetStopValue(os);
    // A mirrored position q appears at -offset - q on the current trace. With both traces from 0
    // to 10000 mm the limits are -20000 and 0, and the starting offset of -10000 puts the other
    // trace's far end at 0.
    const int64_t lower = int64_t{params.GetStartValue(c)} - params.GetStopValue(c) - stopO;
    const int64_t upper = -int64_t{params.GetStartValue(os)};
    SetShiftLimits(lower, upper);
    CTracePlot& plot = m_plots[o];
    plot.SetMirrored(1);
    plot.SetHorizontalOffset(static_cast<int32_t>(std::clamp<int64_t>(-stopO, INT32_MIN, INT32_MAX)));
    RecomputeOffsetPlot(true);
    Render();
    return 1;
}

// Undoes what the Prepare methods did to the other plot. The columns are recomputed
// unconditionally because the mirroring may have changed, and drawing is left to the caller.
void CTraceWnd::EndTwoTraceShift()
{
    if (m_offsetTrace >= kNumPlots)
        return;
    CTracePlot& plot = m_plots[m_offsetTrace];
    plot.SetHorizontalOffset(0);
    plot.SetMirrored(0);
    RecomputeOffsetPlot(true);
}

void CTraceWnd::RecomputeOffsetPlot(bool always)
{
    if (m_offsetTrace >= kNumPlots)
        return;
    CTracePlot& plot = m_plots[m_offsetTrace];
    // Without `always` the columns are rebuilt only when CheckCoverage returns nonzero for the
    // view. The slot's length scale is set up before the columns are computed.
    if (always || plot.CheckCoverage(m_view) != 0) {
        InitLengthScale(static_cast<int16_t>(m_offsetTrace));
        plot.ComputeColumns(static_cast<int16_t>(m_offsetTrace), m_view, 1, 1);
    }
}

// --- the difference ------------------------------------------------------------------

std::vector<uint16_t> twotrace::Difference(const Trace& a, const Trace& b, int32_t s)
{
    // The result has one entry per sample of a, so it can be used on a's distance scale. Entries
    // that the loop below does not reach stay 0.
    std::vector<uint16_t> out(a.count, 0);
    if (!a.samples || !b.samples || a.count == 0 || b.count == 0)
        return {};
    CLengthInfo la = ScaleOf(a.slot);
    CLengthInfo lb = ScaleOf(b.slot);
    // A position x on a corresponds to x + s on b, so b's range is moved back by s before the two
    // are intersected. With a from 0 to 10000, b from 0 to 8000 and s = 1000 the overlap is 0 to
    // 7000.
    const int64_t overlapStart = std::max<int64_t>(la.GetStartMm(), int64_t{lb.GetStartMm()} - s);
    const int64_t overlapEnd = std::min<int64_t>(la.GetStopMm(), int64_t{lb.GetStopMm()} - s);
    if (overlapEnd <= overlapStart)
        return {};
    la.SetCursorPosition(static_cast<int32_t>(overlapStart));
    la.Next();
    const int32_t first = la.GetCursorIndex();
    // e: one before the sample of the overlap end, and never past either trace.
    int32_t e = IndexOf(la, static_cast<int32_t>(overlapEnd)) - 1;
    e = std::min<int32_t>(e, a.count);
    // Leaves lb's cursor on the sample it found. The main loop reads that cursor afterwards, so no
    // other cursor move may come between.
    auto bIndexAt = [&](int64_t mm) {
        lb.SetCursorPosition(static_cast<int32_t>(std::clamp<int64_t>(mm, INT32_MIN, INT32_MAX)));
        return static_cast<int32_t>(lb.GetCursorIndex());
    };

    // The mean difference over up to 500 pairs that begin 100 samples on; only
    // pairs inside the overlap count, so a short overlap reads nothing beyond.
    const int32_t firstB = bIndexAt(int64_t{la.GetPositionFromIndex(static_cast<uint16_t>(first))} + s);
    int64_t sum = 0;
    int32_t pairs = 0;
    for (int32_t k = 0; k < kMeanPairs; ++k) {
        const int32_t ia = first + kMeanSkip + k;
        const int32_t ib = firstB + kMeanSkip + k;
        if (ia >= e || ib >= b.count)
            break;
        sum += int64_t{a.samples[ia]} - b.samples[ib];
        ++pairs;
    }
    // The mean centres the permitted band: a mean of 1000 gives 23767 to 43767. Without any pair
    // it is 0 and the band lies around 0 dB, which also avoids a division by zero.
    const int64_t mean = pairs > 0 ? sum / pairs : 0;
    const int64_t lo = mean + kZeroDb - kWithinMean;
    const int64_t hi = mean + kZeroDb + kWithinMean;

    for (int32_t i = first; i < e && i < a.count; ++i) {
        const int64_t x = int64_t{la.GetPositionFromIndex(static_cast<uint16_t>(i))} + s;
        int32_t i0 = bIndexAt(x);
        // The cursor may settle beyond x; one step back makes b's samples i0 and i0 + 1 enclose it
        // for the interpolation.
        if (lb.GetCursorPosition() > x && i0 > 0) {
            lb.Previous();
            i0 = lb.GetCursorIndex();
        }
        if (i0 >= b.count)
            break;
        const int64_t x0 = lb.GetCursorPosition();
        const int64_t b0 = b.samples[i0];
        int64_t v = int64_t{a.samples[i]} - b0;
        // The next sample of b, when there is one at another distance.
        if (i0 + 1 < b.count) {
            // Interpolates b linearly at x. With b0 = 30000 at 1000 mm, 30010 at 2000 mm and x =
            // 1250, the integer division takes off 2; a sample of 30100 on a then gives 98, stored
            // as 32865. Equal distances are skipped because they would divide by zero.
            const int64_t x1 = lb.GetPositionFromIndex(static_cast<uint16_t>(i0 + 1));
            if (x1 != x0 && x1 != CLengthInfo::kNoPosition)
                v -= ((int64_t{b.samples[i0 + 1]} - b0) * (x - x0)) / (x1 - x0);
        }
        out[static_cast<size_t>(i)] = ToSample(std::clamp(v + kZeroDb, lo, hi));
    }
    return out;
}

// Takes the difference a minus b on a's scale. When the traces do not overlap it returns before
// writing anything, so the target stays empty and the current trace stays as it was.
void CTraceViewDia::SubtractTraces(int16_t a, int16_t b, int16_t target)
{
    CTraceWnd& wnd = GetTraceWnd();
    CTraceHandle traces;
    std::vector<uint16_t> sa(traces.GetNumPoints(a));
    std::vector<uint16_t> sb(traces.GetNumPoints(b));
    traces.GetTrace(sa.data(), a);
    traces.GetTrace(sb.data(), b);
    // Only the relative shift counts, so a may have an offset of its own; the result gets that
    // offset below and lines up with a on the screen.
    const int32_t s = wnd.m_plots[b].GetHorizontalOffset() - wnd.m_plots[a].GetHorizontalOffset();
    const std::vector<uint16_t> diff = twotrace::Difference(
        {sa.data(), static_cast<uint16_t>(sa.size()), a}, {sb.data(), static_cast<uint16_t>(sb.size()), b}, s);
    if (diff.empty())
        return;
    const auto n = static_cast<uint16_t>(diff.size());
    traces.SetTrace(diff.data(), n, target);
    traces.SetNumPoints(n, target);
    wnd.m_plots[target].SetHorizontalOffset(wnd.m_plots[a].GetHorizontalOffset());
    CDisplayData().SetFileType(FILE_TYPE_DIFFERENCE, target);
    // The target becomes current before SetTraceType and FlushParameters, neither of which takes a
    // slot.
    CDataObject().SetCurrentTrace(static_cast<uint16_t>(target));
    traces.SetTraceType(TRACE_TYPE_MEASURED);
    CMeasParameters params;
    params.Copy(static_cast<uint16_t>(a));
    params.FlushParameters();
}

// --- the two-way trace --------------------------------------------------------------

namespace {

// The first event at or beyond (or, `strictly`, beyond) a position.
int32_t FirstFrom(const EventDesc_st* events, int32_t n, int64_t mm, bool strictly)
{
    // Needs events in ascending order of position and returns n when none qualifies. For positions
    // 0, 5000 and 9000 a search from 5000 gives 1, or 2 when strict; one less than the result is
    // the last event before the limit.
    int32_t k = 0;
    while (k < n && (strictly ? events[k].position <= mm : events[k].position < mm))
        ++k;
    return k;
}

}  // namespace

// Walks a's events forwards and b's backwards, which merges them in ascending order along a. Along
// the way it adds a running correction c to a's samples, so that each loss step becomes the
// average of what the two directions show.
void CTraceViewDia::MakeTwoWayTrace(int16_t a, int16_t b, int16_t target)
{
    CTraceWnd& wnd = GetTraceWnd();
    CTraceHandle traces;
    const uint16_t nPoints = traces.GetNumPoints(a);
    const uint16_t nPointsB = traces.GetNumPoints(b);
    // Signed 64-bit values let corrected samples leave the 16-bit range for a while; ToSample cuts
    // them at the end.
    std::vector<int64_t> buf(nPoints);
    {
        std::vector<uint16_t> copy(nPoints);
        traces.GetTrace(copy.data(), a);
        std::copy(copy.begin(), copy.end(), buf.begin());
    }
    std::vector<uint16_t> sb(nPointsB);
    traces.GetTrace(sb.data(), b);
    // L maps b onto a: a position q on b lies at L - q on a. With L = 10000 an event at 7000 on b
    // belongs at 3000.
    const int64_t L = -int64_t{wnd.m_plots[b].GetHorizontalOffset()};
    const CLengthInfo la = ScaleOf(a);
    const CLengthInfo lb = ScaleOf(b);
    const int64_t S = std::max(la.GetStartMm(), lb.GetStartMm());
    const int64_t E = std::min(la.GetStopMm(), lb.GetStopMm());
    if (S >= E) {
        GenerateError(kErrNoOverlap);
        return;
    }
    // The samples of a from i0 up to but not including e are corrected and copied to the result; i
    // marks the first one not yet dealt with and does not move back.
    const int32_t i0 = IndexOf(la, static_cast<int32_t>(S));
    const int32_t e = std::min<int32_t>(IndexOf(la, static_cast<int32_t>(E)), nPoints);
    int32_t i = i0;

    CEventTable table;
    std::vector<EventDesc_st> evA(table.GetFirstEvent(a), table.GetFirstEvent(a) + table.GetNumberOfEvents(a));
    std::vector<EventDesc_st> evB(table.GetFirstEvent(b), table.GetFirstEvent(b) + table.GetNumberOfEvents(b));
    const auto nA = static_cast<int32_t>(evA.size());
    const auto nB = static_cast<int32_t>(evB.size());
    int32_t iA = FirstFrom(evA.data(), nA, S - kSameEvent, false);
    const int32_t lastA = FirstFrom(evA.data(), nA, L + kSameEvent, false) - 1;
    // b's last event before L + 100 m comes first on a, so iB counts down to lowB while iA counts
    // up to lastA.
    int32_t iB = FirstFrom(evB.data(), nB, L + kSameEvent, false) - 1;
    const int32_t lowB = FirstFrom(evB.data(), nB, S - kSameEvent, true);
    std::vector<EventDesc_st> out;
    out.reserve(static_cast<size_t>(nA + nB));

    auto indexOnA = [&](int64_t mm) {
        return IndexOf(la, static_cast<int32_t>(std::clamp<int64_t>(mm, INT32_MIN, INT32_MAX)));
    };
    int64_t c = 0;
    while (i < e && (iA <= lastA || lowB <= iB)) {
        const int64_t pA = iA <= lastA ? evA[static_cast<size_t>(iA)].position : kEndOfRange;
        const int64_t pB = lowB <= iB ? L - evB[static_cast<size_t>(iB)].position : kEndOfRange;
        enum { kA, kB, kBoth } kind;
        // Events less than 100 m apart count as one and are consumed together, with a's event
        // supplying the position and the markers.
        if (std::abs(pA - pB) < kSameEvent)
            kind = kBoth;
        else
            kind = pA < pB ? kA : kB;
        const int64_t p = kind == kB ? pB : pA;
        if (p > E)
            break;
        const EventDesc_st& src = kind == kB ? evB[static_cast<size_t>(iB)] : evA[static_cast<size_t>(iA)];
        const int32_t at = indexOnA(p);
        // Samples before this event still get the correction from the events already passed.
        for (; i < at && i < e; ++i)
            buf[static_cast<size_t>(i)] += c;

        const int64_t lossA = kind == kB ? 0 : evA[static_cast<size_t>(iA)].spliceLoss;
        const int64_t lossB = kind == kA ? 0 : evB[static_cast<size_t>(iB)].spliceLoss;
        int64_t lambda = 0;
        int64_t next = c;
        // lambda is the loss the result shows, next the correction behind the event. With lossA =
        // 300 and lossB = 100 lambda is 200, so a's drop of 300 must be raised by 100 from there
        // on. An event seen from one side only counts as 0 on the other. At position 0 no loss is
        // counted and the correction stays.
        if (p != 0) {
            switch (kind) {
            case kA: lambda = lossA / 2; next = c + lossA - lambda; break;
            case kB: lambda = lossB / 2; next = c - lambda; break;
            case kBoth: lambda = (lossA + lossB) / 2; next = c + lossA - lambda; break;
            }
        }

        EventDesc_st ev = src;
        ev.position = static_cast<int32_t>(p);
        ev.spliceLoss = static_cast<int16_t>(std::clamp<int64_t>(lambda, INT16_MIN, INT16_MAX));
        ev.cumulativeLoss = 0;
        int32_t rampEnd = ev.splice.afterStart;   // the third splice marker
        int32_t rampFrom = i;
        if (kind == kB) {
            const int64_t ownPosition = src.position;
            ev.index = static_cast<uint16_t>(at);
            // Keeps each marker's distance and direction from the event instead of reflecting it.
            // With L = 10000, the event at 4000 and a marker at 4100 on b, the event lands at 6000
            // and the marker at 6100, so the markers stay in ascending order.
            auto mirror = [&](uint16_t marker) {
                const int64_t mm = L - 2 * ownPosition + lb.GetPositionFromIndex(marker);
                return static_cast<uint16_t>(indexOnA(mm));
            };
            ev.splice = {mirror(src.splice.beforeStart), mirror(src.splice.beforeEnd), mirror(src.splice.afterStart),
                         mirror(src.splice.afterEnd)};
            // Both ends of the ramp are now indexes on b, so their difference is a length in b's
            // samples.
            rampEnd = src.splice.afterStart;
            rampFrom = src.index;
        }
        // The averaged loss can have another sign than a's own: 300 and -340 average to -20, which
        // makes the event a gain.
        if (kind == kBoth && (ev.type == EVENT_LOSS || ev.type == EVENT_GAIN))
            ev.type = lambda < 1 ? EVENT_GAIN : EVENT_LOSS;
        if (!out.empty()) {
            EventDesc_st& prev = out.back();
            // Trims the markers of neighbouring events against each other where their ranges would
            // run into one another.
            ev.splice.beforeStart = std::max(ev.splice.beforeStart, prev.splice.afterStart);
            if (ev.splice.beforeEnd < prev.splice.afterEnd)
                prev.splice.afterEnd = ev.splice.beforeEnd;
        }
        out.push_back(ev);

        if (ev.type == EVENT_LOSS || ev.type == EVENT_GAIN) {
            const int32_t r = rampEnd - rampFrom;
            if (r <= 0) {
                // No ramp: the new correction from here on.
                if (i < e)
                    buf[static_cast<size_t>(i++)] += c;
            } else {
                // Spreads the change from c to next over r + 1 samples, so that the correction
                // adds no step of its own. With c = 0, next = 100 and r = 4 the samples get 0, 25,
                // 50, 75 and 100.
                for (int32_t k = 0; k <= r && i < e; ++k, ++i)
                    buf[static_cast<size_t>(i)] += c + static_cast<int64_t>(k * static_cast<double>(next - c) / r);
            }
        } else if (ev.type == EVENT_REFLECTIVE || ev.type == EVENT_FIBER_END) {
            // At the very start of the trace i first climbs to the top of the opening peak, so
            // that t below is the peak's level.
            if (i == 0) {
                while (i + 1 < e && buf[static_cast<size_t>(i)] <= buf[static_cast<size_t>(i + 1)])
                    ++i;
            }
            if (i < e) {
                const int64_t t = buf[static_cast<size_t>(i)];
                // a has no reflection here, so the shape of b's is set on top of a's level until b
                // falls below its value at the event. With t = 20000, c = 50 and b rising from
                // 18000 to 21000 the sample becomes 23050.
                if (kind == kB) {
                    int32_t ib = src.index;
                    const int64_t firstB = ib < nPointsB ? sb[static_cast<size_t>(ib)] : 0;
                    while (i < e && ib < nPointsB && int64_t{sb[static_cast<size_t>(ib)]} - firstB >= 0) {
                        buf[static_cast<size_t>(i)] = t + c + (int64_t{sb[static_cast<size_t>(ib)]} - firstB);
                        ++i;
                        ++ib;
                    }
                } else {
                    // Samples down to 50 below t belong to the reflection and keep the old
                    // correction.
                    while (i < e && t <= buf[static_cast<size_t>(i)] + 50)
                        buf[static_cast<size_t>(i++)] += c;
                    if (i < e) {
                        // Holds the first level behind the reflection until the signal with the
                        // new correction has dropped more than 50 below it. With c = 0, next = 100
                        // and v = 19940 the level holds while a's samples are at least 19790.
                        const int64_t v = buf[static_cast<size_t>(i)] + c;
                        while (i < e && v <= buf[static_cast<size_t>(i)] + next + 50)
                            buf[static_cast<size_t>(i++)] = v;
                    }
                }
            }
        }
        c = next;
        // An event seen from both ends uses up an entry in each list; otherwise it would be merged
        // a second time.
        if (kind != kB)
            ++iA;
        if (kind != kA)
            --iB;
    }
    // Carries the last correction on to the end of the range, behind the last event or after an
    // event beyond E ended the loop.
    if (c != 0) {
        for (; i < e; ++i) {
            buf[static_cast<size_t>(i)] += c;
            if (buf[static_cast<size_t>(i)] < 1)
                buf[static_cast<size_t>(i)] = 0;
        }
    }
    // Waits until the merge is complete; by then b's events also carry an index on a's scale.
    CLoss loss;
    for (EventDesc_st& ev : out)
        ev.cumulativeLoss = loss.CalcCumLoss(ev.index, 0, -1);

    std::vector<uint16_t> result;
    for (int32_t k = i0; k < e; ++k)
        result.push_back(ToSample(buf[static_cast<size_t>(k)]));
    const auto n = static_cast<uint16_t>(result.size());
    traces.SetTrace(result.data(), n, target);
    traces.SetNumPoints(n, target);
    CDocumentary docs;
    Document_st doc{};
    // Read before the target becomes current and written back afterwards, with only the file name
    // replaced.
    docs.GetDocumentation(&doc, -1);
    CDisplayData().SetFileType(FILE_TYPE_TWO_WAY, target);
    CDataObject().SetCurrentTrace(static_cast<uint16_t>(target));
    traces.SetTraceType(TRACE_TYPE_MEASURED);
    // Clearing the whole field first and copying at most one byte less than its size keeps the
    // name terminated.
    std::memset(doc.fileName, 0, sizeof doc.fileName);
    std::strncpy(doc.fileName, "UNNAMED.SOR", sizeof doc.fileName - 1);
    docs.SetDocumentation(&doc, -1);
    // Events beyond the table's capacity of kMaxEvents are dropped from the end.
    const auto count = static_cast<uint16_t>(std::min<size_t>(out.size(), kMaxEvents));
    EventDesc_st* slot = table.GetFirstEvent(target);
    std::copy(out.begin(), out.begin() + count, slot);
    table.SetNumberOfEvents(count, target);
    CMeasParameters params;
    params.Copy(static_cast<uint16_t>(a));
    params.FlushParameters();
}

// --- the soft keys --------------------------------------------------------------------

CSubtractSKeyHandler::CSubtractSKeyHandler(uint32_t* shiftMode, int32_t subtraction, CTraceViewDia& view)
    : m_pShiftMode(shiftMode), m_view(view)
{
    // The handler keeps shiftMode without owning it; the pointer may be null, in which case soft
    // keys 1 and 2 do nothing.
    m_LabelPage = subtraction ? kSubtractPage : kTwoWayPage;
}

void CSubtractSKeyHandler::OnSoftKey1()
{
    if (m_pShiftMode)
        *m_pShiftMode = 0;
}

void CSubtractSKeyHandler::OnSoftKey2()
{
    if (m_pShiftMode)
        *m_pShiftMode = 1;
}

void CSubtractSKeyHandler::OnSoftKey3()
{
    CShellApp* app = GetShellApp();
    if (app)
        app->m_HelpContext = 0;
    CTraceWnd& wnd = m_view.GetTraceWnd();
    CTraceHandle traces;
    // The first empty slot takes the result. If every slot is filled, nothing is computed, but the
    // dialog level is still closed.
    int16_t target = -1;
    for (int16_t slot = 0; slot < CTraceWnd::kNumPlots && target < 0; ++slot) {
        if (traces.GetNumPoints(slot) == 0)
            target = slot;
    }
    const uint16_t o = wnd.m_offsetTrace;
    const auto current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    if (target >= 0 && o < CTraceWnd::kNumPlots) {
        // The two-way branch also resets the other plot's offset and mirroring, whereas a
        // subtraction leaves the traces lined up as the user placed them.
        if (wnd.m_plots[o].IsMirrored()) {
            m_view.MakeTwoWayTrace(current, static_cast<int16_t>(o), target);
            wnd.EndTwoTraceShift();
        } else {
            m_view.SubtractTraces(current, static_cast<int16_t>(o), target);
        }
    }
    if (app)
        app->m_DialogStack.Pop(1);
}

// Writes no trace: it only puts the other plot back, redraws and closes the dialog level.
void CSubtractSKeyHandler::OnSoftKey4()
{
    CShellApp* app = GetShellApp();
    if (app)
        app->m_HelpContext = 0;
    CTraceWnd& wnd = m_view.GetTraceWnd();
    wnd.EndTwoTraceShift();
    wnd.Render();
    if (app)
        app->m_DialogStack.Pop(1);
}

void CSubtractSKeyHandler::OnSoftKey5()
{
    // Pushes a level on top of this one without popping it, so the shift and its mode are still in
    // place once that level is closed.
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Push(nullptr, new CDummySKeyHandler, nullptr, new COffsetRPGHandler(m_view));
}
