#pragma once
// The least-squares line through samples a..b of a trace, for tests that
// check a fibre's slope and the levels around its events.
#include <cstdint>
#include <vector>

namespace testsupport {

struct Line {
    double slope = 0;   // trace units per sample
    double value0 = 0;  // at sample 0
    double At(double k) const { return value0 + slope * k; }
};

inline Line Fit(const std::vector<uint16_t>& t, int a, int b)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int n = b - a + 1;
    for (int k = a; k <= b; ++k) {
        sx += k;
        sy += t[k];
        sxx += double(k) * k;
        sxy += double(k) * t[k];
    }
    Line l;
    l.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    l.value0 = (sy - l.slope * sx) / n;
    return l;
}

}  // namespace testsupport
