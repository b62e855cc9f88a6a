// A synthetic fibre's trace placed in a trace slot of the shared record with
// everything the analysis reads beside the samples: measurement parameters
// (one sector), the trace header, the file type, the hardware record and the
// reduced hardware record. For the loss and scan tests; the process's data
// model must be usable (each test case has its own record).
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "tests/dravisk/analysis/synthetic_trace.h"
#include "tests/support/lock_held_elsewhere.h"

// A copy of a value: the fields of the packed records may sit at odd
// addresses, and the test macros take their operands by reference.
template <typename T>
T Val(T v)
{
    return v;
}

namespace slotfix {

// Measurement parameters of a fibre: one sector from sample 0.
inline MeasParameters_st Parameters(const synth::Fibre& f)
{
    MeasParameters_st p{};
    p.startValue = static_cast<int32_t>(f.startPosition);
    p.stopValue = static_cast<uint32_t>(f.startPosition + static_cast<uint64_t>(f.samples) * f.sampleDistance / 1000);
    p.pulseWidth = f.pulseWidth;
    p.wavelength = 1550;
    p.sectors[0].startIndex = 0;
    p.sectors[0].startPosition = static_cast<int32_t>(f.startPosition);
    p.sectors[0].refractiveIndex = f.refractiveIndex;
    p.sectors[0].scatterCoefficient = f.scatter;
    p.sectors[0].sampleDistance = f.sampleDistance;
    for (int k = 1; k < kNumSectors; ++k)
        p.sectors[k].startIndex = kSectorEndMark;
    p.averagingTime = 20;
    p.measState = MEAS_STATE_AVERAGING;
    p.autoMeasurement = AUTO_MEAS_MANUAL;
    p.optimization = OPT_STANDARD;
    return p;
}

// The reduced hardware record that goes with the fibre's noise, receiver and
// filter: the detection's noise level is its noise floor + 1800.
inline MiniHw_st Mini(const synth::Fibre& f)
{
    MiniHw_st m{};
    m.wavelength = 15500;
    m.noiseFloor = static_cast<uint16_t>(std::lround(synth::NoiseLevel(f) - 1800.0));
    m.receiverBandwidth = f.bandwidth;
    m.filterDepth = f.filter;
    m.fiberAttenuation = static_cast<uint16_t>(std::lround(5.0 * f.attenuation * 1000.0));
    m.fiberRipple = 150;
    m.measMode = MEAS_MODE_AVERAGING;
    return m;
}

// Puts samples into `slot`, which becomes the current trace, with the
// fibre's parameters. The working parameters get them too.
inline void Place(const synth::Fibre& f, const std::vector<uint16_t>& samples, uint16_t slot = 0,
                  trace_type type = TRACE_TYPE_MEASURED, uint16_t stitch = 0, uint16_t frontConnector = 0)
{
    CDataObject base;
    base.SetCurrentTrace(slot);
    const auto t = static_cast<int16_t>(slot);
    CMeasParameters params;
    const MeasParameters_st p = Parameters(f);
    params.SetParameters(&p, t);
    params.SetParameters(&p);
    CTraceHandle traces;
    traces.SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), t);
    traces.SetTraceType(type);
    CDisplayData display;
    display.SetFileType(FILE_TYPE_TRACE, t);
    CHwData hw;
    HwData_st h{};
    h.laserWavelength = 1550;
    h.clipLevel = 0;
    h.receiverBandwidth = 1;
    h.measMode = MEAS_MODE_AVERAGING;
    h.fiberType = FIBER_SINGLEMODE;
    h.stitchIndex = stitch;
    h.rlFrontConnector = frontConnector;
    hw.SetHwData(&h, t);
    const MiniHw_st m = Mini(f);
    hw.SetMiniHW(&m);
}

inline std::vector<uint16_t> PlaceFibre(const synth::Fibre& f, uint16_t slot = 0)
{
    std::vector<uint16_t> samples = synth::Make(f);
    Place(f, samples, slot);
    return samples;
}

using HeldElsewhere = testsupport::LockHeldElsewhere;

}  // namespace slotfix
