/*
 * Carries per-event details between the event table and the QMEvent block. Fill copies them into
 * packed records, which Emit writes as they lie in memory and Read takes back the same way. Store
 * then merges the records into events that are already in the array, converting between sample
 * index and position with the current trace's scale. The trace's parameters, points and samples
 * must therefore be in place before Store runs.
 */
#include "dravisk/tracefile/qmeventblock.h"

#include <algorithm>
#include <cstring>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"

namespace {

// Samples that the attenuation of the last event is first fitted over.
constexpr uint32_t kLastEventWindow = 200;

// A negative limit counts as 0, which keeps the clamp's bounds in order even for a trace without
// points.
uint16_t AtMost(int64_t v, int64_t limit)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, std::max<int64_t>(limit, 0)));
}

// The last event's attenuation, when the table has none: fitted over the
// fibre after it while the trace stands above the noise.
void FitLastAttenuation(EventDesc_st& ev)
{
    CTraceHandle& trace = LibraryTraceHandle();
    const uint32_t n = std::min<uint32_t>(trace.GetNumPoints(-1), kMaxSamples);
    const uint16_t* samples = trace.GetTracePointer(-1);
    const int16_t attenuation = ev.attenuation;
    const uint32_t type = ev.type;
    const uint32_t s = ev.splice.afterStart;
    const uint32_t afterEnd = ev.splice.afterEnd;
    // Windows from a file may point anywhere: only samples of the trace count.
    if (!samples || attenuation != 0 || type == EVENT_FIBER_END || n < 2 || s >= n || afterEnd >= n)
        return;
    // Samples count as usable down to 1800 below the noise floor. Both ends of the window after
    // the event must lie above that level before a fit is tried.
    const int32_t floor = static_cast<int32_t>(CScanTrace().GetNoiseFloor()) - 1800;
    if (samples[s] <= floor || samples[afterEnd] <= floor)
        return;
    // The first 200 samples must all stand above the level and end before the trace's last sample;
    // otherwise the attenuation stays 0.
    uint32_t e = s + kLastEventWindow;
    int32_t lowest = INT32_MAX;
    for (uint32_t i = s; i < e && i < n - 1; ++i)
        lowest = std::min<int32_t>(lowest, samples[i]);
    if (!(e < n - 1 && lowest > floor))
        return;
    // Extends the fit to the first sample at or below the level, then steps back one. With s at
    // 1000 and the trace dropping at 3200, the fit covers 1000 to 3199.
    while (e < n - 1 && samples[e] > floor)
        ++e;
    --e;
    int32_t att = 0;
    // The fitted value is stored with its sign reversed, and only when the fit reports success.
    if (LibraryLoss().LSAAttn(&att, static_cast<uint16_t>(s), static_cast<uint16_t>(e), -1) == 0)
        ev.attenuation = static_cast<int16_t>(-static_cast<int16_t>(att));
}

}  // namespace

uint32_t CQMEventBlock::GetSize()
{
    return 2 + 24u * m_count;
}

int16_t CQMEventBlock::Fill(CEventTable* table, int oldLayout)
{
    if (!table)
        return 1;
    const uint16_t n = table->GetNumberOfEvents(-1);
    if (n == 0)
        return 1;
    if (!FreshArray(m_records, n))
        return 99;
    EventDesc_st* events = table->GetFirstEvent(-1);
    for (uint16_t i = 0; i < n; ++i) {
        // Taken as a copy before the table's type may be changed below, so the record is built
        // from the original event.
        const EventDesc_st ev = events[i];
        Record& r = m_records[i];
        r.index = ev.index;
        r.cumulativeLoss = ev.cumulativeLoss;
        r.type = static_cast<uint16_t>(ev.type);
        r.reflex[0] = ev.reflex.start;
        r.reflex[1] = ev.reflex.end;
        r.reflex[2] = ev.reflex.peak;
        r.splice[0] = ev.splice.beforeStart;
        r.splice[1] = ev.splice.beforeEnd;
        r.splice[2] = ev.splice.afterStart;
        r.splice[3] = ev.splice.afterEnd;
        // Layout 1.01 knows no out-of-range event; the record keeps the type.
        if (oldLayout == 1 && ev.type == EVENT_OUT_OF_RANGE)
            events[i].type = EVENT_LOSS;
    }
    m_count = n;
    return 0;
}

void CQMEventBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.U16(m_count);
    // The packed 24-byte struct is the file format itself: reordering or widening a field of
    // Record changes the file.
    out.Bytes(m_records.data(), m_records.size() * sizeof(Record));
}

int16_t CQMEventBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CQMEventBlock::Read(BlockSource& in, unsigned short /*revision*/)
{
    in.SkipId(Id());
    m_records.clear();
    m_count = 0;
    uint16_t count = 0;
    in.U16(count);
    if (count == 0)
        return 0;
    // Checked before allocating: 1000 records need 24000 bytes in the block. The product is formed
    // in 64 bits.
    if (uint64_t{count} * sizeof(Record) > in.Remaining())
        return 99;
    if (!FreshArray(m_records, count))
        return 99;
    in.Bytes(m_records.data(), m_records.size() * sizeof(Record));
    m_count = count;
    return 0;
}

int16_t CQMEventBlock::Store(EventDesc_st* events, unsigned short count, int byIndex)
{
    if (count == 0 || !events)
        return 0;
    count = std::min<unsigned short>(count, kMaxEvents);
    CMeasParameters params;
    CTraceHandle trace;
    const uint16_t points = trace.GetNumPoints(-1);
    CLengthInfo scale;
    scale.Init(params.GetStartValue(-1), static_cast<int32_t>(params.GetStopValue(-1)), points,
               params.GetRefIndexesPointer(-1));

    // The block, its array and the caller's events may differ in number; events beyond the
    // shortest keep what they had.
    const std::size_t m = std::min<std::size_t>({m_count, m_records.size(), count});
    const file_type kind = CDisplayData().GetFileType(-1);
    const uint32_t distance = params.GetSampleDistance(0, -1);
    for (std::size_t k = 0; k < m; ++k) {
        const Record& r = m_records[k];
        // Edited as a copy and written back whole at the end of the pass, so fields without a
        // counterpart in the record survive.
        EventDesc_st ev = events[k];
        ev.reflex = {r.reflex[0], r.reflex[1], r.reflex[2]};
        ev.splice = {r.splice[0], r.splice[1], r.splice[2], r.splice[3]};
        ev.type = static_cast<event_type>(r.type);
        ev.cumulativeLoss = r.cumulativeLoss;
        if (byIndex == 1) {
            const auto index = static_cast<uint16_t>(r.index);
            const int32_t position = scale.GetPositionFromIndex(index);
            // An index off the trace keeps what the key events gave.
            if (position != CLengthInfo::kNoPosition) {
                ev.index = index;
                ev.position = position;
            }
        } else {
            // The record's field is unsigned; the cast brings back positions before zero.
            ev.position = static_cast<int32_t>(r.index);
            uint16_t index = 0;
            scale.GetIndexFromPosition(ev.position, index);
            ev.index = index;
        }
        if ((kind == FILE_TYPE_REFLECTANCE || kind == FILE_TYPE_4) && distance != 0) {
            // Charts keep no markers of their own: from the pulse length.
            const int64_t x = ev.index;
            // The pulse length in samples, cut to a whole number: a pulse width of 10 and a sample
            // distance of 5000 give 10 * 100 * 1000 / 5000 = 200. The test above keeps the
            // distance from being 0.
            const int64_t w = int64_t{params.GetPulseWidth(-1)} * 100 * 1000 / distance;
            const int64_t last = int64_t{points} - 1;
            // With x at 1000 and w at 200 the markers are 600, 1000, 1300 and 1500. Near the end
            // they are held on the trace, the third one sample short of the last so that the
            // fourth can lie after it.
            ev.splice = {AtMost(x - 2 * w, last), AtMost(x, last), AtMost(x + 3 * w / 2, last - 1),
                         AtMost(x + 5 * w / 2, last)};
        }
        std::memcpy(&events[k], &ev, sizeof ev);
    }

    // This is the last of the caller's events, not of the records, and it is handled even when the
    // block was empty. It has to follow the loop, because the fit uses the splice markers set
    // there.
    EventDesc_st last = events[count - 1];
    FitLastAttenuation(last);
    std::memcpy(&events[count - 1], &last, sizeof last);
    return 0;
}
