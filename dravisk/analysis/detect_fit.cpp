// Step-model fit: a 48-point model of a loss or gain as the receiver shows
// it, correlated against the trace near a candidate and against a model
// without a step, at the candidate and one pulse later and earlier.
#include <cmath>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/detect_util.h"

using namespace detect_util;

namespace {

// Exponentials whose argument is below -100 count as 0.
double Decay(double arg) { return arg < -100.0 ? 0.0 : std::exp(arg); }

// Model level of a log-scale fall/rise; a power ratio that is not positive
// (only reachable with absurd parameters) takes the deepest representable level.
int32_t LogLevel(double ratio)
{
    if (!(ratio > 0.0))
        ratio = 1e-300;
    return Trunc32(5000.0 * std::log10(ratio) + 0.5);
}

void BuildTemplate(StepTemplate_st& t, int32_t H, int32_t Lv, bool gain)
{
    DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const ScanParams_st& p = s.params;
    const double sd = p.sampleDistance;

    // 1.
    int32_t P;
    if (gain) {
        H = Min(H, 2000);
        if (Lv == 0 && r.W + r.G0 > 0)
            Lv = 1;
        P = Sat32(static_cast<int64_t>(Trunc32(p.pulseWidth * 100000.0 / sd + 0.5)) +
                  static_cast<int32_t>(p.filter % 100));
    } else {
        Lv = Max(Lv, 7);
        P = Trunc32(p.pulseWidth * 100000.0 / sd + 0.5);
    }
    P = Max(P, 2);

    // 2. Decimate three pulses into at most 48 points.
    const int32_t span = 3 * Max(r.w, 1);
    const int32_t d = span / 49 + 1;  // the smallest d with span / d <= 48
    const int32_t L = span / d;
    const int32_t third = L / 3;
    const int32_t Pd = P / d;
    const int32_t k1 = third + Pd;
    s.decimation = d;
    s.templateLength = L;

    // 3. Backscatter slope per sample, from the section level. The floating
    // quotient: the lower limits on Lv exist to keep the slope non-zero.
    const int32_t WG = r.W + r.G0;
    const double g = WG > 0 ? static_cast<double>(Lv) / WG : Lv * sd / 1e9;

    // 4.
    const int32_t base = gain ? 10 : H + 10;
    const double a = std::pow(10.0, (gain ? H : -H) / 5000.0);
    const double omega = sd * 1e-8 / 1e6 * d * p.receiverBandwidth * 6.283185308 * 1000.0;
    const double rho = (1.0 - a) / P * d;

    // 5.-7. Flat, the filtered fall over one pulse, then the receiver's tail.
    for (int32_t j = 0; j < third; ++j)
        t.level[j] = base;
    for (int32_t j = 0; j < Pd && third + j < L; ++j) {
        const double e = Decay(-j * omega);
        const double u = omega > 0.0 ? j - (1.0 - e) / omega : 0.0;
        t.level[third + j] = base + LogLevel(1.0 - rho * u);
    }
    for (int32_t j = 0; j < L - k1; ++j) {
        const double xx = j + static_cast<double>(P) / d;
        const double u1 = omega > 0.0 ? xx - (1.0 - Decay(-xx * omega)) / omega : 0.0;
        const double u2 = omega > 0.0 ? j - (1.0 - Decay(-j * omega)) / omega : 0.0;
        t.level[k1 + j] = base + LogLevel(1.0 - (u1 - u2) * rho);
    }
    // 8. The backscatter slope: earlier entries higher.
    for (int32_t j = L - 1; j >= 0; --j)
        t.level[j] += Trunc32((L - 1 - j) * g * d + 0.5);

    // 9. Squares in 64 bits: a 32-bit square of a level above 46,340 overflows.
    int64_t sum = 0;
    int64_t squares = 0;
    for (int32_t j = 0; j < L; ++j) {
        sum += t.level[j];
        squares += static_cast<int64_t>(t.level[j]) * t.level[j];
    }
    t.mean = L > 0 ? static_cast<double>(sum) / L : 0.0;
    t.variance = L > 0 ? static_cast<double>(squares) / L - t.mean * t.mean : 0.0;
    t.deviation = std::sqrt(std::fabs(t.variance));
}

}  // namespace

void BuildLossTemplate(StepTemplate_st& t, int32_t height, int32_t level)
{
    BuildTemplate(t, height, level, false);
}

void BuildGainTemplate(StepTemplate_st& t, int32_t height, int32_t level)
{
    BuildTemplate(t, height, level, true);
}

namespace {

// One window's correlation from its sums.
int32_t CorrelationOf(int64_t sx, int64_t sxx, int64_t sxt, int64_t len, const StepTemplate_st& t)
{
    const double m = static_cast<double>(sx) / len;
    const double sdev = std::sqrt(std::fabs(static_cast<double>(sxx) / len - m * m));
    const double denom = t.deviation * sdev;
    // A flat window or a flat model correlates with nothing.
    return denom == 0.0 ? 0 : Trunc32((static_cast<double>(sxt) / len - t.mean * m) * 1000.0 / denom);
}

// Both templates' rows over the same windows (the fit always asks for the
// two): the samples' own sums are made once.
void CorrelateTwo(int32_t start, int32_t count, int32_t step, const StepTemplate_st& t,
                  const StepTemplate_st* u, int32_t* row, int32_t* rowU)
{
    const DetectStorage_st& s = DetectStorage();
    const int32_t N = s.run.N;
    const int32_t d = Max(s.decimation, 1);
    const int32_t L = s.templateLength;
    const uint16_t* x = s.params.samples;
    count = Min(count, kCorrelationRow);
    for (int32_t n = 0; n < count; ++n) {
        const int64_t at = static_cast<int64_t>(start) + static_cast<int64_t>(n) * step;
        const int64_t len = std::min<int64_t>(L, (N - at) / d);
        if (len <= 0) {
            row[n] = 0;  // the window lies beyond the trace
            if (u)
                rowU[n] = 0;
            continue;
        }
        // 64-bit sums: exactly what integer sums spilling into doubles give.
        int64_t sx = 0;
        int64_t sxx = 0;
        int64_t sxt = 0;
        int64_t sxu = 0;
        const int32_t* tl = t.level;
        const int32_t* ul = u ? u->level : t.level;
        for (int64_t j = 0; j < len; ++j) {
            const int64_t i = at + j * d;
            const int64_t v = i < 0 ? 0 : x[i];
            sx += v;
            sxx += v * v;
            sxt += v * tl[j];
            sxu += v * ul[j];
        }
        row[n] = CorrelationOf(sx, sxx, sxt, len, t);
        if (u)
            rowU[n] = CorrelationOf(sx, sxx, sxu, len, *u);
    }
}

}  // namespace

void Correlate(int32_t start, int32_t count, int32_t step, const StepTemplate_st& t,
               int32_t* row)
{
    CorrelateTwo(start, count, step, t, nullptr, row, nullptr);
}

int FitStep(const StepTemplate_st& t, int32_t x, int32_t a, int32_t b)
{
    DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const int32_t N = r.N;
    const int32_t w = r.w;
    const int32_t W = r.W;
    const int32_t G = r.G;
    const StepTemplate_st& ref = s.referenceTemplate;
    int32_t* row0 = s.row0;
    int32_t* row1 = s.row1;
    FitResult_st& f = s.fit;

    // 1. Too close to the end for three pulses of model.
    if (static_cast<int64_t>(x) + 2 * w > N - w)
        return 0;

    // 2. Coarse search over ten positions.
    const int32_t p0 = x - w / 4;
    const int32_t step = w / 20 + 1;
    CorrelateTwo(p0 - w, 10, step, t, &ref, row1, row0);
    int32_t best = -1;
    int32_t bestDiff = -9000;
    for (int32_t n = 0; n < 10; ++n) {
        if (row1[n] - row0[n] > bestDiff) {
            bestDiff = row1[n] - row0[n];
            best = n;
        }
    }
    if (best < 0)
        return 0;
    int32_t c1 = row1[best];
    int32_t c0 = row0[best];
    int32_t p;

    // 3. Fine search around the best coarse position.
    if (step > 1) {
        const int32_t base = p0 + (best - 1) * step;
        const int32_t count = Min(2 * step, kCorrelationRow);
        CorrelateTwo(base - w, count, 1, t, &ref, row1, row0);
        best = -1;
        bestDiff = -1000;
        for (int32_t n = 0; n < count; ++n) {
            if (row1[n] - row0[n] > bestDiff) {
                bestDiff = row1[n] - row0[n];
                best = n;
            }
        }
        if (best < 0)
            return 0;  // nothing fits better than the plain slope
        c1 = row1[best];
        c0 = row0[best];
        p = base + best;
    } else {
        p = p0 + best;
    }

    // 4.
    if (p < W || p < a || p > b - G || p > N - G - W)
        return 0;
    f.p = p;
    f.c1 = c1;
    f.c0 = c0;
    f.diff = c1 - c0;

    // 5. A real step fits worse one pulse later and one pulse earlier.
    auto smallest = [&](int32_t start, int32_t& c1x, int32_t& c0x) {
        CorrelateTwo(start, 10, 1, t, &ref, row1, row0);
        int32_t low = 2000;
        c1x = 0;
        c0x = 0;
        for (int32_t n = 0; n < 10; ++n) {
            if (row1[n] - row0[n] < low) {
                low = row1[n] - row0[n];
                c1x = row1[n];
                c0x = row0[n];
            }
        }
        return low;
    };
    f.afterDiff = smallest(p - 3, f.c1a, f.c0a);
    f.beforeDiff = smallest(p - 2 * w - 3, f.c1b, f.c0b);
    return 1;
}
