// A complete trace of this instrument in the current slot, put there through
// the data model, and what a load of its file must give back.
#pragma once

#include <cstdint>
#include <vector>

#include "dravisk/model/structs.h"

namespace loadtest {

struct OwnTrace {
    std::vector<uint16_t> samples;
    std::vector<EventDesc_st> events;
    std::vector<RefEvent_st> landmarks;
    DefaultThresholds_st thresholds{};
    OrlArea_st orl{};
    Marker_st markers{};
    MeasParameters_st params{};
    HwData_st hw{};
    int32_t horizontalOffset = 0;
    uint32_t timeDate = 0;
    char comment0[42] = {};
};

// numEvents 5 gives a connector, two splices, a saturated reflection and the
// fibre end, with own thresholds and extension marks on some; more gives
// plain splices.
OwnTrace PutOwnTrace(analysis_mode mode, int numEvents = 5);

// Another trace in the slot: different samples, no events, no landmarks.
void ScrambleCurrentTrace();

// Positions of sample indexes on the current trace's scale.
int32_t PositionOf(uint16_t index);

}  // namespace loadtest
