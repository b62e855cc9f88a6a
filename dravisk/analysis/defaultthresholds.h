// The five default threshold entries of each trace slot, edited by the user
// interface and stored by the trace file. Guarded by "__ThresholdMutex";
// nothing is signalled.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CDefaultThresholds : public CDataObject {
public:
    CDefaultThresholds();

    // A negative trace index is the current trace, a larger one slot 3.
    // 0, or 1 on a lock time-out or a null record (nothing copied).
    int16_t SetDefaultThresholds(const DefaultThresholds_st* in, int16_t trace);
    int16_t GetDefaultThresholds(DefaultThresholds_st* out, int16_t trace) const;

private:
    DefaultThresholds_st* m_thresholds[kNumTraceSlots];
    MutexHandle m_mutex;
};
