// Traces placed in the shared record for the display tests: samples, the
// measurement parameters with their sectors (the working copy gets them
// too), and the plot rectangle.
#pragma once

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"

#include <cstdint>
#include <vector>

namespace displaytest {

struct Sector {
    uint16_t startIndex;
    int32_t startPosition;     // mm
    uint32_t sampleDistance;   // 1/1000 mm
};

// Makes `slot` the current trace. The stop is where the samples end.
inline void PlaceTrace(uint16_t slot, const std::vector<uint16_t>& samples, const std::vector<Sector>& sectors,
                       uint16_t pulseWidth = 1000)
{
    CDataObject base;
    base.SetCurrentTrace(slot);
    MeasParameters_st p{};
    p.startValue = sectors.front().startPosition;
    const Sector& last = sectors.back();
    p.stopValue = static_cast<uint32_t>(last.startPosition +
                                        static_cast<int64_t>(samples.size() - last.startIndex) * last.sampleDistance / 1000);
    p.pulseWidth = pulseWidth;
    p.wavelength = 1550;
    for (int k = 0; k < kNumSectors; ++k)
        p.sectors[k].startIndex = kSectorEndMark;
    for (size_t k = 0; k < sectors.size(); ++k) {
        p.sectors[k].startIndex = sectors[k].startIndex;
        p.sectors[k].startPosition = sectors[k].startPosition;
        p.sectors[k].refractiveIndex = 146800;
        p.sectors[k].scatterCoefficient = 80000;
        p.sectors[k].sampleDistance = sectors[k].sampleDistance;
    }
    CMeasParameters params;
    params.SetParameters(&p, static_cast<int16_t>(slot));
    params.SetParameters(&p);
    CTraceHandle traces;
    traces.SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), static_cast<int16_t>(slot));
}

inline void PlaceTrace(uint16_t slot, const std::vector<uint16_t>& samples, uint32_t sampleDistance,
                       int32_t start = 0, uint16_t pulseWidth = 1000)
{
    PlaceTrace(slot, samples, {{0, start, sampleDistance}}, pulseWidth);
}

inline void SetModes(display_mode display, xscale_mode xscale)
{
    CDisplayData d;
    d.SetDisplayMode(display);
    d.SetxScaleMode(xscale);
}

}  // namespace displaytest
