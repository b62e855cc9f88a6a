// A fibre with events 600 samples apart and event records made by hand over
// its trace, for the recalculation and edit tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dravisk/model/structs.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace evfix {

// A clean fibre with a 1 us pulse (50 samples): a 0.05 dB and a 0.3 dB
// splice, a 0.2 dB gain, reflections of 55 and 35 dB return loss, the end.
inline synth::Fibre Fibre()
{
    synth::Fibre f;
    f.samples = 4500;
    f.pulseWidth = 1000;
    f.noiseRms = 8000;
    f.startLevel = 32000;
    f.events = {{800, 50}, {1400, 300}, {2000, -200}, {2600, 0, 55000}, {3200, 0, 35000}};
    f.endPosition = 3800;
    return f;
}

// An event record as the detection would give it, with windows clear of the
// pulse on both sides.
inline EventDesc_st At(const std::vector<uint16_t>& samples, uint16_t index, event_type type)
{
    EventDesc_st e{};
    e.index = index;
    e.type = type;
    e.splice = SpliceMarker_st{static_cast<uint16_t>(index - 500), static_cast<uint16_t>(index - 80),
                               static_cast<uint16_t>(index + 80), static_cast<uint16_t>(index + 400)};
    e.flags = EVFLAG_DETECTED;
    if (type == EVENT_REFLECTIVE || type == EVENT_FIBER_END) {
        e.reflex = ReflexMarker_st{e.splice.beforeStart, e.splice.beforeEnd, 0};
        const auto last = std::min<std::size_t>(samples.size(), std::size_t{index} + 80);
        e.reflex.peak = static_cast<uint16_t>(
            std::max_element(samples.begin() + index, samples.begin() + static_cast<std::ptrdiff_t>(last)) -
            samples.begin());
        e.flags = e.flags | EVFLAG_REFLECTIVE;
    }
    return e;
}

// The launch reflection at sample 0, as the detection reports it.
inline EventDesc_st Launch(const std::vector<uint16_t>& samples)
{
    EventDesc_st e = At(samples, 600, EVENT_REFLECTIVE);
    e.index = 0;
    e.splice = SpliceMarker_st{0, 0, 80, 400};
    e.reflex = ReflexMarker_st{0, 0, 0};
    e.reflex.peak = static_cast<uint16_t>(std::max_element(samples.begin(), samples.begin() + 80) - samples.begin());
    return e;
}

}  // namespace evfix
