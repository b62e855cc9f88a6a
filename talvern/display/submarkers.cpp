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

// Marker 2 after C and short of the end: at most `last` once within 3
// samples of it.
void ConstrainSecondWindow(Set& s, int32_t c, int32_t n, int32_t last)
{
    if (s.m[2] < c)
        s.m[2] = c + 1;
    else if (s.m[2] >= n - 3)
        s.m[2] = last;
}

void ConstrainReflex(Set& s, int32_t c, int32_t n)
{
    ConstrainFirstWindow(s, c);
    ConstrainSecondWindow(s, c, n, n - 3);
}

void ConstrainSplice(Set& s, int32_t c, int32_t n)
{
    ConstrainFirstWindow(s, c);
    ConstrainSecondWindow(s, c, n, n - 4);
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

void ConstrainSet(Set& s, int32_t c, int32_t n, const ReflexMarker_st&) { ConstrainReflex(s, c, n); }
void ConstrainSet(Set& s, int32_t c, int32_t n, const SpliceMarker_st&) { ConstrainSplice(s, c, n); }

// A change of the set followed by its constraint; nothing without samples.
template <typename Markers, typename Change>
void Apply(Markers& markers, uint16_t c, uint16_t n, Change change)
{
    if (n == 0)
        return;
    Set s = Of(markers);
    change(s);
    ConstrainSet(s, c, n, markers);
    Store(s, markers, n);
}

// A set placed afresh is constrained as a moved one: the end of the window
// may not name the sample past the trace. Without samples it is all 0.
template <typename Markers>
Markers Fresh(Set s, uint16_t c, uint16_t n)
{
    Markers markers{};
    if (n == 0)
        return markers;
    ConstrainSet(s, c, n, markers);
    Store(s, markers, n);
    return markers;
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
    Apply(r, c, n, [](Set&) {});
}

void Constrain(SpliceMarker_st& s, uint16_t c, uint16_t n)
{
    Apply(s, c, n, [](Set&) {});
}

ReflexMarker_st PlaceReflex(uint16_t c, uint16_t w, uint16_t n)
{
    const int32_t cc = c, nn = n;
    Set s{};
    s.m[0] = cc > 300 ? cc - 300 : 0;
    s.m[1] = cc > 1 ? cc - 1 : 1;
    s.m[2] = cc + w < nn ? cc + w : nn;
    return Fresh<ReflexMarker_st>(s, c, n);
}

SpliceMarker_st PlaceSplice(uint16_t c, uint16_t w, uint16_t n)
{
    const int32_t cc = c, nn = n, ww = w;
    Set s{};
    s.m[0] = cc > 100 ? cc - 100 : 0;
    s.m[1] = cc > 1 ? cc - 1 : 1;
    s.m[2] = cc + 3 * ww < nn - 1 ? cc + 3 * ww : nn - 1;
    s.m[3] = cc + 100 + 3 * ww < nn ? cc + 100 + 3 * ww : nn;
    return Fresh<SpliceMarker_st>(s, c, n);
}

void MoveOne(ReflexMarker_st& r, uint16_t k, int32_t d, uint16_t c, uint16_t n)
{
    Apply(r, c, n, [&](Set& s) { MoveOneOf(s, k, d, 3); });
}

void MoveOne(SpliceMarker_st& s, uint16_t k, int32_t d, uint16_t c, uint16_t n)
{
    Apply(s, c, n, [&](Set& set) { MoveOneOf(set, k, d, 4); });
}

void Shift(ReflexMarker_st& r, int32_t d, uint16_t c, uint16_t n)
{
    Apply(r, c, n, [&](Set& s) {
        for (int i = 0; i < 3; ++i)
            s.m[i] += d;
    });
}

void Shift(SpliceMarker_st& s, int32_t d, uint16_t c, uint16_t n)
{
    Apply(s, c, n, [&](Set& set) {
        set.m[0] = d < 0 ? std::max(set.m[0] + d, 0) : set.m[0] + d;
        for (int i = 1; i < 4; ++i)
            set.m[i] += d;
    });
}

}  // namespace submarkers
