/*
 * Keeps the landmarks of each trace in a plain array of records whose count lives in that trace's
 * header, not in this class. Readers choose a slot with SlotIndex and bound every index with
 * Count. Edits work on the current trace: they shift records so that the array stays dense and
 * sorted, store the new count through SetNumberOfLandmarks and announce the change. The edits by
 * position search for an index and leave the work to the edits by index.
 */
#include "dravisk/model/landmarktable.h"

#include <cstdlib>
#include <cstring>

CLandmarkTable::CLandmarkTable() : CDataObject(0)
{
    for (int i = 0; i < kNumTraceSlots; ++i) {
        m_table[i] = GetLandmarkTableAddr(static_cast<int16_t>(i));
        // Only a table with a zero count is cleared; one with landmarks keeps all its bytes, those
        // past the count included.
        if (GetTraceHeaderAddr(static_cast<int16_t>(i))->numLandmarks == 0)
            std::memset(m_table[i], 0, sizeof(RefEvent_st) * kMaxLandmarks);
    }
}

// 0..3 are taken as they are; -1, 4 or 7 all lead to the current trace's slot.
uint16_t CLandmarkTable::SlotIndex(int16_t trace) const
{
    return trace >= 0 && trace <= 3 ? static_cast<uint16_t>(trace) : SlotOf(-1);
}

// The clamp applies to the result alone: a stored 250 is returned as 100 while the header keeps
// 250.
uint16_t CLandmarkTable::Count(uint16_t slot) const
{
    const uint16_t n = GetTraceHeaderAddr(static_cast<int16_t>(slot))->numLandmarks;
    return n > kMaxLandmarks ? kMaxLandmarks : n;
}

void CLandmarkTable::SendChanged() const
{
    SendEventEx(EV_LANDTBL_NEW);
    SendEventSelf(EV_LANDTBL_CHANGED);
}

uint16_t CLandmarkTable::GetNumberOfLandmarks(int16_t trace) const
{
    return Count(SlotIndex(trace));
}

// Changes the count only. The records must already be in the table, because the events sent here
// invite others to read up to the new count.
int16_t CLandmarkTable::SetNumberOfLandmarks(uint16_t n, int16_t trace)
{
    // A larger count would make every reader walk past the table.
    if (n > kMaxLandmarks)
        return 1;
    GetTraceHeaderAddr(static_cast<int16_t>(SlotIndex(trace)))->numLandmarks = n;
    SendChanged();
    return 0;
}

// This is the live table, not a copy. Writing through it neither changes the count nor sends an
// event; SetNumberOfLandmarks does both.
RefEvent_st* CLandmarkTable::GetMemoryPointer(int16_t trace) const
{
    return m_table[SlotIndex(trace)];
}

int16_t CLandmarkTable::GetLandmark(uint16_t n, RefEvent_st& out, int16_t trace) const
{
    const uint16_t slot = SlotIndex(trace);
    const uint16_t count = Count(slot);
    if (n < count) {
        std::memcpy(&out, &m_table[slot][n], sizeof out);
        return 0;
    }
    // With 3 landmarks, n = 5 yields landmark 2 and the result 1.
    if (count > 0)
        std::memcpy(&out, &m_table[slot][count - 1], sizeof out);
    return 1;
}

// With 3 landmarks, n = 5 yields landmark 0, where the other overload yields the last. No status
// tells the caller about the substitution.
RefEvent_st CLandmarkTable::GetLandmark(uint16_t n, int16_t trace) const
{
    const uint16_t slot = SlotIndex(trace);
    const uint16_t count = Count(slot);
    RefEvent_st out{};
    if (count > 0)
        std::memcpy(&out, &m_table[slot][n < count ? n : 0], sizeof out);
    return out;
}

int16_t CLandmarkTable::AddLandmark(const RefEvent_st& landmark)
{
    const uint16_t slot = SlotOf(-1);
    RefEvent_st* table = m_table[slot];
    const uint16_t n = GetTraceHeaderAddr(static_cast<int16_t>(slot))->numLandmarks;
    if (n >= kMaxLandmarks)
        return 1;
    const int32_t position = landmark.position;
    // Before the first at or after it: a new landmark goes ahead of one at
    // the same place.
    uint16_t k = 0;
    // Adding 200 to 100, 200, 200, 300 stops at k = 1, so three records move up.
    while (k < n && table[k].position < position)
        ++k;
    // Work on a copy: the argument is const, and it may refer to a record of this table that the
    // memmove below shifts.
    RefEvent_st entry;
    std::memcpy(&entry, &landmark, sizeof entry);
    std::memset(entry.text + 52, 0, 8);  // record bytes 56..63: at most 51 characters and a NUL
    entry.code[0] = 'O';
    entry.code[1] = 'T';
    // The tail moves before the new record is written, or table[k] would be lost. The check for a
    // full table guarantees that table[n] exists.
    std::memmove(&table[k + 1], &table[k], sizeof(RefEvent_st) * (n - k));
    std::memcpy(&table[k], &entry, sizeof entry);
    SetNumberOfLandmarks(static_cast<uint16_t>(n + 1), static_cast<int16_t>(slot));
    SendChanged();
    return 0;
}

// When nothing matches, k ends equal to n, which DeleteLandmarkAt refuses with 1.
int16_t CLandmarkTable::DeleteLandmark(int32_t position)
{
    const uint16_t slot = SlotOf(-1);
    const RefEvent_st* table = m_table[slot];
    const uint16_t n = Count(slot);
    uint16_t k = 0;
    while (k < n && table[k].position != position)
        ++k;
    return DeleteLandmarkAt(k);
}

int16_t CLandmarkTable::DeleteLandmarkAt(uint16_t k)
{
    const uint16_t slot = SlotOf(-1);
    RefEvent_st* table = m_table[slot];
    const uint16_t n = Count(slot);
    if (k >= n)
        return 1;
    // With n = 5 and k = 1, records 2..4 move to 1..3 and record 4 is then cleared. Deleting the
    // last one moves nothing.
    std::memmove(&table[k], &table[k + 1], sizeof(RefEvent_st) * (n - k - 1));
    SetNumberOfLandmarks(static_cast<uint16_t>(n - 1), static_cast<int16_t>(slot));
    std::memset(&table[n - 1], 0, sizeof(RefEvent_st));
    SendChanged();
    return 0;
}

int16_t CLandmarkTable::ModifyLandmark(const RefEvent_st& landmark, int32_t position)
{
    const uint16_t slot = SlotOf(-1);
    const RefEvent_st* table = m_table[slot];
    const uint16_t n = Count(slot);
    uint16_t k = 0;
    while (k < n && table[k].position != position)
        ++k;
    return ModifyLandmarkAt(k, landmark);
}

int16_t CLandmarkTable::ModifyLandmarkAt(uint16_t k, const RefEvent_st& landmark)
{
    const uint16_t slot = SlotOf(-1);
    RefEvent_st* table = m_table[slot];
    if (k >= Count(slot))
        return 1;
    // The old position survives the overwrite, so the table stays sorted without moving the
    // record.
    const int32_t position = table[k].position;
    std::memmove(&table[k], &landmark, sizeof(RefEvent_st));  // the record may be this one
    table[k].position = position;
    // Readers take the text as a C string.
    table[k].text[sizeof table[k].text - 1] = '\0';
    SendChanged();
    return 0;
}

int16_t CLandmarkTable::CheckVicinity(int32_t position, RefEvent_st& out) const
{
    const uint16_t slot = SlotOf(-1);
    const RefEvent_st* table = m_table[slot];
    const uint16_t n = Count(slot);
    if (n == 0)
        return 1;
    // 64 bits, so that neither the product below nor the difference of two distant 32-bit
    // positions can overflow.
    int64_t pulseWidth = GetMeasParamsAddr(static_cast<int16_t>(slot))->pulseWidth;
    if (pulseWidth < 1000)
        pulseWidth = 1000;
    // A pulse width of 200 is raised to 1000 and gives 100000 mm; 5000 gives 500000 mm. A landmark
    // exactly that far away no longer counts.
    const int64_t window = pulseWidth * 100;  // mm
    uint16_t best = 0;
    int64_t bestDistance = std::llabs(int64_t{table[0].position} - position);
    for (uint16_t i = 1; i < n; ++i) {
        const int64_t d = std::llabs(int64_t{table[i].position} - position);
        // The strict comparison keeps the lower index when two landmarks are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (bestDistance >= window)
        return 1;
    std::memcpy(&out, &table[best], sizeof out);
    return 0;
}
