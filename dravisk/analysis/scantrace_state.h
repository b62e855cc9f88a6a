// The scan's per-process working storage, shared by the scan driver and the
// loss recalculation (not installed).
#pragma once

#include <cstdint>

#include "dravisk/model/structs.h"

namespace dravisk::scan {

struct ScanState {
    // The trace the latest ScanTrace examined; the engine raises samples in it.
    uint16_t work[kMaxSamples] = {};
    uint16_t clipLevel = 0;           // of the latest ScanTrace; 0 = none
    EventDesc_st buffer[kMaxEvents];  // CopyEvents converts into it
    uint32_t ref = 0;                 // reference level of the latest recalculation
};

// Made on first use.
ScanState& State();

}  // namespace dravisk::scan
