/*
 * Keeps three display levels and their step counts in one process-wide state, with every access
 * under the same lock so that a reader gets levels and counts that belong together.
 */
#include "platform/glimra/glimra.h"

#include <mutex>

namespace glimra {
namespace {

std::mutex g_lock;
DisplayState g_state;

// The member pointers pick a level and its counter. Counting precedes the limit test: at 127 a
// step up returns 127 yet adds one to up.
int Step(int DisplayState::*value, StepCount DisplayState::*count, int up)
{
    std::lock_guard lock(g_lock);
    int& v = g_state.*value;
    StepCount& c = g_state.*count;
    if (up != 0) {
        ++c.up;
        if (v < kMaxLevel)
            ++v;
    } else {
        ++c.down;
        if (v > kMinLevel)
            --v;
    }
    return v;
}

}  // namespace

int ModifyContrast(int up)
{
    return Step(&DisplayState::contrast, &DisplayState::contrastSteps, up);
}

int ModifyBrightness(int up)
{
    return Step(&DisplayState::brightness, &DisplayState::brightnessSteps, up);
}

int ModifyLuminance(int up)
{
    return Step(&DisplayState::luminance, &DisplayState::luminanceSteps, up);
}

DisplayState GetState()
{
    std::lock_guard lock(g_lock);
    return g_state;
}

void Reset()
{
    std::lock_guard lock(g_lock);
    g_state = DisplayState{};
}

}  // namespace glimra
