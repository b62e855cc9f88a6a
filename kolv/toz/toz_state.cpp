/*
 * Keeps the one State behind Lib(), which allocates it at first use, and answers questions about
 * the open mainframes and the sweep range.
 */
#include "kolv/toz/toz_state.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace toz {
namespace {

// State is zeroed as raw bytes, so a member such as std::string must stop the build.
static_assert(std::is_trivially_copyable_v<State>);

// About 33 MB: on the heap, zeroed once, never copied.
State* Allocate()
{
    State* s = static_cast<State*>(::operator new(sizeof(State)));
    std::memset(static_cast<void*>(s), 0, sizeof(State));
    return s;
}

}  // namespace

State& Lib()
{
    static std::unique_ptr<State> state(Allocate());
    return *state;
}

void ResetState()
{
    std::memset(static_cast<void*>(&Lib()), 0, sizeof(State));
}

bool HaveSession() { return Lib().session.mainframes > 0; }

ViSession HandleOf(const TOZChannel& c)
{
    const Session& s = Lib().session;
    return c.mainframe >= 0 && c.mainframe < s.mainframes ? s.handle[c.mainframe] : VI_NULL;
}

int32_t SweepPoints(double start, double stop, double step)
{
    if (!(step > 0.0) || !std::isfinite(start) || !std::isfinite(stop) || !(stop > start))
        return 0;
    // The 0.001 rescues quotients that rounding leaves just short of a whole number: 9.9999
    // becomes 10, not 9.
    const double n = std::floor((stop - start) / step + 0.001);
    if (!(n >= 1.0))
        return 0;
    return n > TOZ_MAX_POINTS ? TOZ_MAX_POINTS : static_cast<int32_t>(n);
}

double SweepSpeed(double step)
{
    // A step of 5e-11 gives a ratio of 100 and the fast speed; 1e-11 gives 500 and the slow one.
    return 5e-9 / step <= 101.0 ? 5e-9 : 0.5e-9;
}

void TakeCalibrationRange(double start, double stop, double step)
{
    Calibration& cal = Lib().cal;
    // The comparison is exact, so the slightest change drops every covered row.
    if (start != cal.start || stop != cal.stop || step != cal.step)
        cal.covered = 0;
    cal.start = start;
    cal.stop = stop;
    cal.step = step;
    cal.centre = (start + stop) / 2.0;
}

}  // namespace toz
