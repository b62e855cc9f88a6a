// A module and a working parameter set as a measurement start finds them.
#pragma once

#include "mensorix/dsp_parameters.h"

namespace mensorix::test {

// A copy of a packed member: the test macros bind references, which a packed
// member at an odd address must not have.
template <class T>
T Val(T v)
{
    return v;
}

inline constexpr uint32_t kIndex = 146800;  // group index 1.468

// 1310/1550 nm module on the 180 MHz clock, divider 2, factor 8, trace
// memory and extra offset left at 0 (the defaults apply).
inline Calibration_st Module()
{
    Calibration_st cal{};
    cal.channel[0].wavelength = 1310;
    cal.channel[1].wavelength = 1550;
    cal.dspClock = 180000;
    cal.clockDivider = 2;
    cal.acquisitionFactor = 8;
    return cal;
}

// Start 0, stop 10 km, 100 ns at 1310 nm, standard optimisation; averaging
// mode 16 with depths 2 and 3; the stored block empty.
inline DspInputs Inputs()
{
    DspInputs in;
    in.calibration = Module();
    in.params.startValue = 0;
    in.params.stopValue = 10000000;
    in.params.pulseWidth = 100;
    in.params.wavelength = 1310;
    in.params.optimization = OPT_STANDARD;
    in.params.sectors[0].refractiveIndex = kIndex;
    in.params.sectors[0].scatterCoefficient = 81000;
    in.params.sectors[1].startIndex = kSectorEndMark;
    in.hwData.measMode = MEAS_MODE_AVERAGING;
    in.hwData.filter = 0x0203;
    in.userMode = USER_MODE_EXPERT;
    return in;
}

}  // namespace mensorix::test
