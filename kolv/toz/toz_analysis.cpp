// Analysis of one loss trace of the store: extremes, loss at a wavelength,
// band edges N dB from a reference, notch edges, crosstalk to neighbouring
// channels. Nothing here changes the store.
#include "kolv/toz/toz_state.h"

#include <algorithm>
#include <cmath>

using namespace toz;

namespace {

constexpr double kOffTheScale = 60.0;   // dB: no band edge is looked for beyond this loss
constexpr double kLongWalk = 1000.0;    // channels: a walk farther than this jumps
constexpr int kJumps = 4;               // each lands within the rounding of where it started

struct Trace {
    const double* wl = nullptr;
    const double* loss = nullptr;
    int32_t n = 0;
};

bool Row(int32_t channel, Trace* t)
{
    if (channel < 0 || channel >= TOZ_MAX_CHANNELS)
        return false;
    const TraceStore& s = Lib().store;
    t->wl = s.wavelength[channel];
    t->loss = s.loss[channel];
    t->n = std::clamp(s.points, 0, TOZ_MAX_POINTS);
    return true;
}

// Before the first point the trace reads as its first point, after the last
// as its last one.
bool LossAt(const Trace& t, double x, double* loss)
{
    if (t.n == 0)
        return false;
    for (int32_t i = 0; i < t.n; ++i) {
        if (t.wl[i] == x) {
            *loss = t.loss[i];
            return true;
        }
        if (t.wl[i] > x) {
            *loss = i == 0 ? t.loss[0] : InterpolateLoss(t.wl[i - 1], t.wl[i], t.loss[i - 1], t.loss[i], x);
            return true;
        }
    }
    *loss = t.loss[t.n - 1];
    return true;
}

void Extreme(const Trace& t, bool window, double lower, double upper, bool minimum, double* wavelength,
             double* loss)
{
    double bestWl = minimum ? 100.0 : -100.0;
    double best = bestWl;
    for (int32_t i = 0; i < t.n; ++i) {
        if (window && (t.wl[i] < lower || t.wl[i] > upper))
            continue;
        if (minimum ? t.loss[i] < best : t.loss[i] > best) {
            best = t.loss[i];
            bestWl = t.wl[i];
        }
    }
    if (wavelength)
        *wavelength = bestWl;
    if (loss)
        *loss = best;
}

int32_t FirstAtOrAbove(const Trace& t, double x)
{
    int32_t i = 0;
    while (i < t.n && t.wl[i] < x)
        ++i;
    return i;
}

// The edges where the loss has moved N dB from its value at x0: a positive N
// looks for it falling, a negative one for it rising. With a window only the
// points within x0 +- width/2 count.
void Edges(const Trace& t, double x0, double n, bool window, double width, double* low, double* high, double* mean)
{
    double l0 = 0.0;
    if (!LossAt(t, x0, &l0))
        return;
    const double threshold = l0 - n;
    const auto meets = [&](int32_t j) {
        if (window && (t.wl[j] < x0 - width / 2.0 || t.wl[j] > x0 + width / 2.0))
            return false;
        return n >= 0.0 ? t.loss[j] <= threshold : t.loss[j] >= threshold;
    };
    const int32_t i = FirstAtOrAbove(t, x0);
    double lowEdge = low ? *low : 0.0;
    double highEdge = high ? *high : 0.0;
    for (int32_t j = i - 1; j >= 0; --j)
        if (meets(j)) {
            lowEdge = j + 1 < t.n ? InterpolateWvl(t.wl[j + 1], t.wl[j], t.loss[j + 1], t.loss[j], threshold) : t.wl[j];
            if (low)
                *low = lowEdge;
            break;
        }
    for (int32_t j = i; j < t.n; ++j)
        if (meets(j)) {
            highEdge = j > 0 ? InterpolateWvl(t.wl[j - 1], t.wl[j], t.loss[j - 1], t.loss[j], threshold) : t.wl[j];
            if (high)
                *high = highEdge;
            break;
        }
    if (mean)
        *mean = lowEdge + (highEdge - lowEdge) / 2.0;
}

// Where the trace crosses `level` between point j (at or above it) and its
// neighbour (below it); without such a neighbour, point j itself.
double Crossing(const Trace& t, int32_t j, int32_t neighbour, double level)
{
    if (t.loss[j] == level || neighbour < 0 || neighbour >= t.n || !(t.loss[neighbour] < level))
        return t.wl[j];
    return InterpolateWvl(t.wl[neighbour], t.wl[j], t.loss[neighbour], t.loss[j], level);
}

double NearestGridWavelength(double w)
{
    double grid = w;
    int32_t channel = 0;
    TOZGetITUWavelength(w, &grid, &channel);
    return grid;
}

}  // namespace

double InterpolateLoss(double x1, double x2, double y1, double y2, double x)
{
    if (x2 == x1)
        return y1;
    return y1 + (y2 - y1) / (x2 - x1) * (x - x1);
}

double InterpolateWvl(double x1, double x2, double y1, double y2, double y)
{
    if (x2 == x1 || y2 == y1)
        return x1;   // a flat or vertical step has no single crossing
    return x1 + (y - y1) / ((y2 - y1) / (x2 - x1));
}

int32_t TOZGetMinloss(int32_t channel, double* wavelength, double* loss)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    Extreme(t, false, 0, 0, true, wavelength, loss);
    return 0;
}

int32_t TOZGetMaxloss(int32_t channel, double* wavelength, double* loss)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    Extreme(t, false, 0, 0, false, wavelength, loss);
    return 0;
}

int32_t TOZGetLocalMin(int32_t channel, double lower, double upper, double* wavelength, double* loss)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    Extreme(t, true, lower, upper, true, wavelength, loss);
    return 0;
}

int32_t TOZGetLocalMax(int32_t channel, double lower, double upper, double* wavelength, double* loss)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    Extreme(t, true, lower, upper, false, wavelength, loss);
    return 0;
}

int32_t TOZGetLoss(int32_t channel, double wavelength, double* loss)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    double v = 0.0;
    if (loss && LossAt(t, wavelength, &v))
        *loss = v;
    return 0;
}

int32_t TOZGetMinusNdB(int32_t channel, double centre, double n, double* low, double* high, double* mean)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    Edges(t, centre, n, false, 0.0, low, high, mean);
    return 0;
}

int32_t TOZGetMinusNdBRange(int32_t channel, double centre, double width, double n, double* low, double* high,
                            double* mean)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    const int32_t i = FirstAtOrAbove(t, centre);
    if (i < t.n && t.loss[i] > kOffTheScale) {
        if (mean)
            *mean = centre;
        if (low)
            *low = centre - 0.01e-9;
        if (high)
            *high = centre + 0.01e-9;
        return 1;
    }
    Edges(t, centre, n, true, width, low, high, mean);
    return 0;
}

int32_t TOZGetNotchband(int32_t channel, double centre, double width, double n, double* low, double* high,
                        double* level)
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    const double a = centre - width / 2.0, b = centre + width / 2.0;
    double la = 0.0, lb = 0.0;
    if (!LossAt(t, a, &la) || !LossAt(t, b, &lb))
        return 0;
    const double lvl = std::min(la, lb) + n;
    if (level)
        *level = lvl;
    for (int32_t j = 0; j < t.n; ++j)
        if (t.wl[j] >= a && t.wl[j] <= centre && t.loss[j] >= lvl) {
            if (low)
                *low = Crossing(t, j, j - 1, lvl);
            break;
        }
    // Coming down from the top the crossing lies between the point found and
    // the one after it, which is below the level.
    for (int32_t j = t.n - 1; j >= 0; --j)
        if (t.wl[j] >= centre && t.wl[j] <= b && t.loss[j] >= lvl) {
            if (high)
                *high = Crossing(t, j, j + 1, lvl);
            break;
        }
    return 0;
}

int32_t TOZGetPassband(int32_t, double, double, double, double*, double*, double*)
{
    return 0;
}

int32_t TOZIsThisANotchTrace(int32_t channel)
{
    Trace t;
    if (!Row(channel, &t) || t.n < 5)
        return 0;   // too short to have both ends
    double head = 0.0, tail = 0.0;
    for (int32_t i = 1; i <= 4; ++i)
        head += t.loss[i];
    for (int32_t i = t.n - 4; i < t.n; ++i)
        tail += t.loss[i];
    return head / 4.0 < 10.0 && tail / 4.0 < 10.0 ? 1 : 0;
}

int32_t TOZGetCrosstalk(int32_t channel, double spacing, double width, double w0, int32_t grid, int32_t maximum,
                        double wavelengths[], double crosstalk[])
{
    Trace t;
    if (!Row(channel, &t))
        return -1;
    if (t.n == 0 || maximum <= 0 || !wavelengths || !crosstalk)
        return 0;
    const double h = width / 2.0;
    double reference = 0.0;
    LossAt(t, w0, &reference);
    const auto next = [&](double w, double by) { return grid ? NearestGridWavelength(w + by) : w + by; };
    double w;
    if (grid) {
        w0 = NearestGridWavelength(w0);
        w = NearestGridWavelength(w0 - spacing);
    } else {
        w = w0 - spacing;
    }
    // Each walk stops where a step no longer moves it (the grid's ends, a
    // spacing too small for the grid, or none at all). Off the grid, a first
    // point far from the channel (a damaged file's) is reached in jumps that
    // stop short of it, or the walk would take billions of steps; the last
    // steps are walked. A jump from far away lands within the rounding of
    // where it started: a second one closes that gap.
    const auto jump = [&](double gap) {
        if (grid || !(spacing > 0.0))
            return 0.0;
        const double steps = std::floor(gap / spacing) - 1.0;
        return steps > kLongWalk ? steps * spacing : 0.0;
    };
    for (int i = 0; i < kJumps; ++i)
        w -= jump(w - h - t.wl[0]);
    while (t.wl[0] < w - h) {
        const double down = next(w, -spacing);
        if (!(down < w))
            break;
        w = down;
    }
    for (int i = 0; i < kJumps; ++i)
        w += jump(t.wl[0] + h - w);
    int32_t count = 0;
    while (w + h < t.wl[t.n - 1] && count < maximum) {
        // The walk down ends one channel below the trace; a window that
        // does not lie on the trace has nothing to read.
        if (w != w0 && w - h >= t.wl[0]) {
            double loss = 0.0;
            if (h <= 1e-11)
                LossAt(t, w, &loss);
            else
                Extreme(t, true, w - h, w + h, true, nullptr, &loss);
            wavelengths[count] = w;
            crosstalk[count] = loss - reference;
            ++count;
        }
        const double up = next(w, spacing);
        if (!(up > w))
            break;
        w = up;
    }
    return count;
}
