#include "talvern/display/submarkers.h"

#include <algorithm>

namespace submarkers {

namespace {

// The rules work on signed values: an index pushed below 0 or past the end
// must not wrap round to the other end of the trace.
struct Set {
    int32_t m[4];
};

uint16_t OnTrace(int32_t v, uint16_t n)
{
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, n - 1));
}

void ConstrainFirstWindow(Set& s, int32_t c)
{
    if (s.m[1] > c)
        s.m[1] = c;
    else if (s.m[1] <= 0)
        s.m[1] = 1;
    if (s.m[0] > s.m[1] - 1)
        s.m[0] = std::max(s.m[1] - 1, 0);
}

Set Of(const ReflexMarker_st& r) { return {{r.start, r.end, r.peak, 0}}; }
Set Of(const SpliceMarker_st& s) { return {{s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd}}; }

void ConstrainReflex(Set& s, int32_t c, int32_t n)
{
    ConstrainFirstWindow(s, c);
    if (s.m[2] < c)
        s.m[2] = c + 1;
    else if (s.m[2] >= n - 3)
        s.m[2] = n - 3;
}

void ConstrainSplice(Set& s, int32_t c, int32_t n)
{
    ConstrainFirstWindow(s, c);
    if (s.m[2] < c)
        s.m[2] = c + 1;
    else if (s.m[2] >= n - 3)
        s.m[2] = n - 4;
    if (s.m[3] < s.m[2] + 1)
        s.m[3] = s.m[2] + 1;
    else if (s.m[3] >= n - 2)
        s.m[3] = n - 3;
}

void Store(const Set& s, ReflexMarker_st& r, uint16_t n)
{
    r.start = OnTrace(s.m[0], n);
    r.end = OnTrace(s.m[1], n);
    r.peak = OnTrace(s.m[2], n);
}

void Store(const Set& s, SpliceMarker_st& out, uint16_t n)
{
    out.beforeStart = OnTrace(s.m[0], n);
    out.beforeEnd = OnTrace(s.m[1], n);
    out.afterStart = OnTrace(s.m[2], n);
    out.afterEnd = OnTrace(s.m[3], n);
}

void MoveOneOf(Set& s, uint16_t k, int32_t d, int markers)
{
    if (k >= markers)
        return;
    s.m[k] += d;
    if (k == 0 && d > 0) {
        const auto gap = static_cast<int16_t>(s.m[1] - s.m[0]);
        if (gap < d)
            s.m[1] += d - gap + 1;
    } else if (k == 3 && d < 0) {
        const auto gap = static_cast<int16_t>(s.m[2] - s.m[3]);
        if (gap > d)
            s.m[2] += d - gap + 1;
    }
}

}  // namespace

uint16_t Spacing(uint16_t pulseWidth, uint16_t sampleDistance)
{
    // 100 mm of fibre per ns of pulse; a scale without a sample distance
    // counts one mm per sample.
    const uint32_t w = uint32_t{pulseWidth} * 100 / std::max<uint16_t>(sampleDistance, 1) + 5;
    return static_cast<uint16_t>(std::min<uint32_t>(w, 65535));
}

void Constrain(ReflexMarker_st& r, uint16_t c, uint16_t n)
{
    if (n == 0)
        return;
    Set s = Of(r);
    ConstrainReflex(s, c, n);
    Store(s, r, n);
}

void Constrain(SpliceMarker_st& out, uint16_t c, uint16_t n)
{
    if (n == 0)
        return;
    Set s = Of(out);
    ConstrainSplice(s, c, n);
    Store(s, out, n);
}

ReflexMarker_st PlaceReflex(uint16_t c, uint16_t w, uint16_t n)
{
    const int32_t cc = c, nn = n;
    Set s{};
    s.m[0] = cc > 300 ? cc - 300 : 0;
    s.m[1] = cc > 1 ? cc - 1 : 1;
    s.m[2] = cc + w < nn ? cc + w : nn;
    ReflexMarker_st r{};
    if (n == 0) {
        r = {static_cast<uint16_t>(s.m[0]), static_cast<uint16_t>(s.m[1]), 0};
        return r;
    }
    // The end of the window may not name the sample past the trace.
    ConstrainReflex(s, cc, nn);
    Store(s, r, n);
    return r;
}

SpliceMarker_st PlaceSplice(uint16_t c, uint16_t w, uint16_t n)
{
    const int32_t cc = c, nn = n, ww = w;
    Set s{};
    s.m[0] = cc > 100 ? cc - 100 : 0;
    s.m[1] = cc > 1 ? cc - 1 : 1;
    s.m[2] = cc + 3 * ww < nn - 1 ? cc + 3 * ww : nn - 1;
    s.m[3] = cc + 100 + 3 * ww < nn ? cc + 100 + 3 * ww : nn;
    SpliceMarker_st out{};
    if (n == 0) {
        out = {static_cast<uint16_t>(s.m[0]), static_cast<uint16_t>(s.m[1]), 0, 0};
        return out;
    }
    ConstrainSplice(s, cc, nn);
    Store(s, out, n);
    return out;
}

void MoveOne(ReflexMarker_st& r, uint16_t k, int32_t d, uint16_t c, uint16_t n)
{
    if (n == 0)
        return;
    Set s = Of(r);
    MoveOneOf(s, k, d, 3);
    ConstrainReflex(s, c, n);
    Store(s, r, n);
}

void MoveOne(SpliceMarker_st& out, uint16_t k, int32_t d, uint16_t c, uint16_t n)
{
    if (n == 0)
        return;
    Set s = Of(out);
    MoveOneOf(s, k, d, 4);
    ConstrainSplice(s, c, n);
    Store(s, out, n);
}

void Shift(ReflexMarker_st& r, int32_t d, uint16_t c, uint16_t n)
{
    if (n == 0)
        return;
    Set s = Of(r);
    for (int i = 0; i < 3; ++i)
        s.m[i] += d;
    ConstrainReflex(s, c, n);
    Store(s, r, n);
}

void Shift(SpliceMarker_st& out, int32_t d, uint16_t c, uint16_t n)
{
    if (n == 0)
        return;
    Set s = Of(out);
    s.m[0] = d < 0 ? std::max(s.m[0] + d, 0) : s.m[0] + d;
    for (int i = 1; i < 4; ++i)
        s.m[i] += d;
    ConstrainSplice(s, c, n);
    Store(s, out, n);
}

}  // namespace submarkers
