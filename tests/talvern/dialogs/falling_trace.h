// A measured trace for the dialog tests: 16,000 samples falling by one
// step each over 0..16 km at 1 us pulse width, one fibre section.
#pragma once

#include "dravisk/model/structs.h"

#include <cstdint>
#include <cstring>

namespace dialogtest {

inline void PlaceFallingTrace(TraceHandle_st* header, uint16_t* samples, MeasParameters_st* mp)
{
    header->traceType = TRACE_TYPE_MEASURED;
    header->numPoints = 16000;
    header->horizontalOffset = 0;
    for (int i = 0; i < 16000; ++i)
        samples[i] = static_cast<uint16_t>(40000 - i);
    mp->startValue = 0;
    mp->stopValue = 16000000;
    mp->pulseWidth = 1000;
    RefIndex_st first{0, 0, 146800, 48400, 1000000};
    std::memcpy(&mp->sectors[0], &first, sizeof first);
    mp->sectors[1].startIndex = kSectorEndMark;
}

}  // namespace dialogtest
