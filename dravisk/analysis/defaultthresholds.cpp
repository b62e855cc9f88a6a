/*
 * Copies whole threshold records between a caller's buffer and per-slot entries whose addresses
 * the constructor looks up once, with writer and reader taking the same mutex around the copy.
 */
#include "dravisk/analysis/defaultthresholds.h"
#include "dravisk/model/mutexnames.h"

#include <cstring>

CDefaultThresholds::CDefaultThresholds() : CDataObject(0), m_mutex(OpenRecordMutex(kThresholdMutex))
{
    bool complete = true;
    for (int s = 0; s < kNumTraceSlots; ++s) {
        m_thresholds[s] = GetThresholdsAddr(static_cast<int16_t>(s));
        // A null clears the flag for good, yet the loop runs on, so every pointer is assigned and
        // at most one error is raised.
        complete = complete && m_thresholds[s] != nullptr;
    }
    if (!complete)
        GenerateError("CDefaultThresholds object construction failed!");
}

int16_t CDefaultThresholds::SetDefaultThresholds(const DefaultThresholds_st* in, int16_t trace)
{
    if (!in)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // The slot is resolved under the same lock as the copy.
    std::memmove(static_cast<void*>(m_thresholds[SlotOf(trace)]), in, sizeof(DefaultThresholds_st));
    return 0;
}

int16_t CDefaultThresholds::GetDefaultThresholds(DefaultThresholds_st* out, int16_t trace) const
{
    if (!out)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // memmove allows out to overlap the stored entry.
    std::memmove(static_cast<void*>(out), m_thresholds[SlotOf(trace)], sizeof(DefaultThresholds_st));
    return 0;
}
