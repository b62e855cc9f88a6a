/*
 * Carries the default thresholds and the events' own ones between the current trace and its file
 * block. Fill gathers them from the trace for GetSize and Emit; Read takes them from a file for
 * Store to put back. Both replace the same members, so the latest one decides what the others work
 * on.
 */
#include "dravisk/tracefile/thresholdblock.h"

#include <new>

#include "dravisk/analysis/defaultthresholds.h"
#include "dravisk/model/eventtable.h"

namespace {

// The order of the default entries on file.
constexpr int kFileOrder[kNumThresholdEntries] = {0, 1, 3, 2, 4};
constexpr uint32_t kRecordSize = 26;

void Put(BlockSink& out, const ThresholdEntry_st& e)
{
    out.U32(e.value0);
    out.U32(e.value1);
}

void Take(BlockSource& in, ThresholdEntry_st& e)
{
    uint32_t v0 = e.value0, v1 = e.value1;
    in.U32(v0);
    in.U32(v1);
    e.value0 = v0;
    e.value1 = v1;
}

}  // namespace

uint32_t CThresholdBlock::GetSize()
{
    // Five defaults of 8 bytes and the 2-byte count make 42, so two records give 94; the id is not
    // counted.
    return 42 + kRecordSize * m_count;
}

int16_t CThresholdBlock::Fill(CEventTable* table, int oldLayout)
{
    if (CDefaultThresholds().GetDefaultThresholds(&m_defaults, -1) != 0)
        return 1;
    m_records.clear();
    m_count = 0;
    if (!table)
        return 0;
    const uint16_t n = table->GetNumberOfEvents(-1);
    const EventDesc_st* events = table->GetFirstEvent(-1);
    try {
        for (uint16_t i = 0; i < n; ++i) {
            const EventDesc_st ev = events[i];
            if (!(ev.flags & EVFLAG_OWN_THRESHOLDS))
                continue;
            if (oldLayout == 1 && ev.type == EVENT_OUT_OF_RANGE)
                continue;
            Record r;
            // Skipped events count too: if only indexes 0 and 2 are kept, the numbers are 1 and 3,
            // by which Store finds the events again.
            r.eventNumber = static_cast<uint16_t>(i + 1);
            for (int k = 0; k < 3; ++k)
                r.entries[k] = ev.thresholds[k];
            m_records.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        m_records.clear();
        return 1;
    }
    m_count = static_cast<uint16_t>(m_records.size());
    return 0;
}

void CThresholdBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    for (int k : kFileOrder)
        Put(out, m_defaults.entries[k]);
    out.U16(m_count);
    for (const Record& r : m_records) {
        out.U16(r.eventNumber);
        for (const ThresholdEntry_st& e : r.entries)
            Put(out, e);
    }
}

int16_t CThresholdBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CThresholdBlock::Read(BlockSource& in, unsigned short /*revision*/)
{
    in.SkipId(Id());
    for (int k : kFileOrder)
        Take(in, m_defaults.entries[k]);
    m_records.clear();
    m_count = 0;
    uint16_t count = 0;
    in.U16(count);
    if (count == 0)
        return 0;
    // Checked before the records are allocated: a count of 2 needs 52 bytes, so with 51 left it
    // fails with m_count at 0, though the defaults are already replaced.
    if (uint64_t{count} * kRecordSize > in.Remaining())
        return 1;
    if (!FreshArray(m_records, count))
        return 1;
    for (Record& r : m_records) {
        in.U16(r.eventNumber);
        for (ThresholdEntry_st& e : r.entries)
            Take(in, e);
    }
    m_count = count;
    return 0;
}

int16_t CThresholdBlock::Store(CEventTable* table)
{
    // Done first, so that a failure here returns before any event is changed.
    if (CDefaultThresholds().SetDefaultThresholds(&m_defaults, -1) != 0)
        return 1;
    if (!table)
        return 0;
    const uint16_t n = table->GetNumberOfEvents(-1);
    EventDesc_st* events = table->GetFirstEvent(-1);
    for (uint16_t i = 0; i < n; ++i) {
        const Record* own = nullptr;
        for (const Record& r : m_records) {
            // The first record wins if a number occurs twice, and a number of 0 or above n matches
            // no event.
            if (r.eventNumber == i + 1) {
                own = &r;
                break;
            }
        }
        EventDesc_st& ev = events[i];
        for (int k = 0; k < 3; ++k)
            ev.thresholds[k] = own ? own->entries[k] : ThresholdEntry_st{};
        const uint32_t flags = ev.flags;
        // Changes this one bit and keeps the other flags.
        ev.flags = own ? flags | EVFLAG_OWN_THRESHOLDS : flags & ~uint32_t{EVFLAG_OWN_THRESHOLDS};
    }
    return 0;
}
