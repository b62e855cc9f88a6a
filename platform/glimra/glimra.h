#pragma once
// The display library: the panel's contrast, brightness and luminance, each
// moved one step at a time. There is no panel on this machine, so the
// library keeps the three values itself (one display per process) and counts
// the steps, which is what the callers' behaviour can be checked by.
//
// Each step function takes 1 for one step up and 0 for one step down (any
// other non-zero value counts as up). A value stops at the ends of its range;
// a step there is still counted. The result is the new value; callers of the
// instrument ignore it.
#include <cstdint>

namespace glimra {

inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 127;
// The panel's values when the process starts.
inline constexpr int kStartContrast = 64;
inline constexpr int kStartBrightness = 64;
inline constexpr int kStartLuminance = 64;

int ModifyContrast(int up);
int ModifyBrightness(int up);
int ModifyLuminance(int up);

struct StepCount {
    uint32_t up = 0;
    uint32_t down = 0;
};

struct DisplayState {
    int contrast = kStartContrast;
    int brightness = kStartBrightness;
    int luminance = kStartLuminance;
    StepCount contrastSteps;
    StepCount brightnessSteps;
    StepCount luminanceSteps;
};

// The values and the steps taken so far.
DisplayState GetState();
// Back to the start values with no steps counted (for tests).
void Reset();

}  // namespace glimra
