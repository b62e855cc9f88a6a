/*
 * Reads and writes the samples and headers of the trace slots, which sit in record memory reached
 * through addresses from the base class. Calls that take an index turn it into a slot first, then
 * reach the header through m_header and the samples through OwnSamples or NewestSamples. GetTrace
 * and SetTrace are thin wrappers that pass a copying callback to ReadTrace and FillTrace, where
 * the locking and range checks are. For the current trace the valid word picks between two sample
 * buffers, so a writer fills the idle one and flips the word last.
 */
#include "dravisk/model/tracehandle.h"
#include "dravisk/model/mutexnames.h"

#include <atomic>
#include <cstring>

namespace {

// The word is a plain uint16_t in the record, so atomic_ref supplies the ordering that lock-free
// readers rely on.
std::atomic_ref<uint16_t> ValidWord(uint16_t* word)
{
    return std::atomic_ref<uint16_t>(*word);
}

}  // namespace

CTraceHandle::CTraceHandle(uint16_t n) : CDataObject(n)
{
    for (int s = 0; s < kNumTraceSlots; ++s)
        m_header[s] = GetTraceHeaderAddr(static_cast<int16_t>(s));
    // There is no fifth trace: a word above 3 is left from a damaged record.
    if (StoredCurrentTrace() > 3)
        SetCurrentTrace(0);
    m_mutex = OpenRecordMutex(kTraceDataMutex);
}

uint16_t CTraceHandle::Resolve(int16_t t) const
{
    if (t < 0 || t > 3)
        return SlotOf(-1);
    return static_cast<uint16_t>(t);
}

// Only the current trace has a second buffer, and only the value 1 selects it. The acquire load
// pairs with the release store in FillTrace: a reader that sees the flip also sees the samples
// written before it.
uint16_t* CTraceHandle::NewestSamples(uint16_t slot) const
{
    if (slot == SlotOf(-1) && ValidWord(GetTraceValidAddr()).load(std::memory_order_acquire) == 1)
        return GetSecondBufferAddr();
    return OwnSamples(slot);
}

// The count is not returned, so the caller's buffer must have room for the trace's full count, at
// most kMaxSamples.
int16_t CTraceHandle::GetTrace(uint16_t* out, int16_t t) const
{
    if (!out)
        return 1;
    return ReadTrace(t, [&](const uint16_t* samples, uint16_t count) {
        std::memcpy(out, samples, count * sizeof(uint16_t));
    });
}

int16_t CTraceHandle::ReadTrace(int16_t t, const std::function<void(const uint16_t* samples, uint16_t count)>& read) const
{
    // Checked before Resolve, which would quietly turn an index such as 4 into the current trace.
    if (t > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const uint16_t slot = Resolve(t);
    uint16_t count = m_header[slot]->numPoints;
    if (count > kMaxSamples)
        count = kMaxSamples;  // a damaged header must not read past the area
    read(NewestSamples(slot), count);
    return 0;
}

int16_t CTraceHandle::SetTrace(const uint16_t* in, uint16_t n, int16_t t)
{
    // A null pointer with n 0 is accepted and leaves an empty trace with a zeroed area.
    if (!in && n > 0)
        return 1;
    return FillTrace(n, t, [&](uint16_t* area) {
        if (n)
            std::memcpy(area, in, n * sizeof(uint16_t));
    });
}

int16_t CTraceHandle::FillTrace(uint16_t n, int16_t t, const std::function<void(uint16_t* area)>& fill)
{
    if (n > kMaxSamples || t > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const uint16_t slot = Resolve(t);
    // Bytes, not samples, behind the new ones; the check above keeps the difference from going
    // negative.
    const auto rest = (kMaxSamples - n) * sizeof(uint16_t);
    if (slot != SlotOf(-1)) {
        uint16_t* area = OwnSamples(slot);
        fill(area);
        std::memset(area + n, 0, rest);
        m_header[slot]->numPoints = n;
    } else {
        // Write the buffer readers do not use; they switch over at the flip.
        auto valid = ValidWord(GetTraceValidAddr());
        // With the word at 0 the second buffer is filled and the word becomes 1; the next call
        // fills the slot's own area and sets it back to 0.
        const bool toOwn = valid.load(std::memory_order_relaxed) == 1;
        uint16_t* area = toOwn ? OwnSamples(slot) : GetSecondBufferAddr();
        fill(area);
        std::memset(area + n, 0, rest);
        m_header[slot]->numPoints = n;
        // Must stay after the fill and the zeroing, or a reader without the lock could switch to a
        // half-written buffer.
        valid.store(toOwn ? 0 : 1, std::memory_order_release);
    }
    SendEvent(EV_TRACE_DATA);
    return 0;
}

uint16_t* CTraceHandle::GetTracePointer(int16_t t) const
{
    return NewestSamples(Resolve(t));
}

uint16_t CTraceHandle::GetTracePoint(int16_t i, int16_t t) const
{
    // Outside its area an index reads other records, or past the mapping.
    if (i < 0 || i >= kMaxSamples)
        return kNoValue;
    // The limit is the area, not numPoints, so an index past the count still returns what is
    // stored there.
    return NewestSamples(Resolve(t))[i];
}

int16_t CTraceHandle::SetNumPoints(uint16_t n, int16_t t)
{
    if (n > kMaxSamples)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Header(t)->numPoints = n;
    SendEvent(EV_TRACE_DATA);
    return 0;
}

int16_t CTraceHandle::SetHorizontalOffset(int32_t mm, int16_t t)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Header(t)->horizontalOffset = mm;
    SendEvent(EV_TRACE_DATA);
    return 0;
}

int16_t CTraceHandle::SetVerticalOffset(uint16_t v, int16_t t)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Header(t)->verticalOffset = v;
    return 0;
}

int16_t CTraceHandle::CloseTrace(int16_t t)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const uint16_t slot = Resolve(t);
    std::memset(static_cast<void*>(m_header[slot]), 0, sizeof(TraceHandle_st));
    std::memset(OwnSamples(slot), 0, kMaxSamples * sizeof(uint16_t));
    // The valid word stays as it is: with both buffers zeroed, either choice reads as empty.
    if (slot == SlotOf(-1))
        std::memset(GetSecondBufferAddr(), 0, kMaxSamples * sizeof(uint16_t));
    SendEvent(EV_TRACE_DATA);
    return 0;
}

int16_t CTraceHandle::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const uint16_t slot = SlotOf(-1);
    std::memset(static_cast<void*>(m_header[slot]), 0, sizeof(TraceHandle_st));
    std::memset(OwnSamples(slot), 0, kMaxSamples * sizeof(uint16_t));
    std::memset(GetSecondBufferAddr(), 0, kMaxSamples * sizeof(uint16_t));
    ValidWord(GetTraceValidAddr()).store(0, std::memory_order_release);
    SendEvent(EV_TRACE_DATA);
    return 0;
}

int16_t CTraceHandle::Copy(uint16_t n)
{
    if (n > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const uint16_t current = SlotOf(-1);
    // Copying a slot onto itself would give memcpy overlapping ranges; that case only sends the
    // event.
    if (n != current) {
        std::memcpy(static_cast<void*>(m_header[current]), m_header[n], sizeof(TraceHandle_st));
        std::memcpy(OwnSamples(current), OwnSamples(n), kMaxSamples * sizeof(uint16_t));
    }
    SendEvent(EV_TRACE_DATA);
    return 0;
}

int16_t CTraceHandle::CopyTrace(uint16_t n)
{
    if (n > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const uint16_t current = SlotOf(-1);
    uint16_t count = m_header[n]->numPoints;
    if (count > kMaxSamples)
        count = kMaxSamples;
    // Here n may be the current slot, which memmove allows.
    std::memmove(OwnSamples(current), OwnSamples(n), count * sizeof(uint16_t));
    SendEvent(EV_TRACE_DATA);
    return 0;
}

int16_t CTraceHandle::SetTraceSaved(int on)
{
    Header(-1)->saved = on ? 1 : 0;
    return 0;
}

int16_t CTraceHandle::SetTraceType(trace_type type)
{
    Header(-1)->traceType = type;
    return 0;
}

int CTraceHandle::GetTraceValid() const
{
    return ValidWord(GetTraceValidAddr()).load(std::memory_order_acquire);
}

int16_t CTraceHandle::SetTraceValid(int v)
{
    // Only the low byte is kept: 257 is stored as 1 and selects the second buffer, 256 is stored
    // as 0.
    ValidWord(GetTraceValidAddr()).store(static_cast<uint16_t>(v & 0xFF), std::memory_order_release);
    return 0;
}

CTraceHandle& LibraryTraceHandle()
{
    static CTraceHandle object(0);
    return object;
}
