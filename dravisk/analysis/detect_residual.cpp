// The last non-reflective pass: steps the window passes left in the
// stretches between the events found, most often close behind a neighbour,
// where their fixed windows straddle both. Each stretch is searched with
// windows that end at its own bounds, and a step is taken where a line with
// a step (one slope, the pulse's transition left out) fits the trace better
// than the noise allows.
#include <algorithm>
#include <array>
#include <cmath>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/detect_util.h"

using namespace detect_util;

namespace {

// A step is taken at this many standard deviations of its own estimate.
constexpr double kStepSigmas = 5.5;
// What no window resolves however quiet the trace: the samples' rounding to
// 0.001 dB and the receiver's small departures from a straight line.
constexpr double kStepFloor = 3.0;
// A step the window passes found is kept at this many.
constexpr double kConfirmSigmas = 3.0;
constexpr int32_t kMaxStretches = 2 * kRawEventCount;

struct Stretch {
    int32_t a, b;   // samples a .. b - 1
    int32_t t0;     // where the tail of the event before it starts; -1 none
    double rho;     // that tail's excess power over the level it settles to
    int32_t slow;   // where a strong reflection before it peaks, whose slow
                    // tail in the receiver may bend it; -1 none
};

// A receiver's slow tail after a strong reflection falls roughly as 1/time,
// not as the receiver's own exponential, and stays over the backscatter for
// up to 35 pulses, 5 dB under it after up to 98. Where such a tail may run
// behind entry e (a reflection 10 dB or more over the backscatter around it:
// the floor before it; for the launch, the trace a pulse behind its entry),
// where it starts; else -1.
int32_t SlowTailFrom(const RawEvent_st& e)
{
    const DetectStorage_st& s = DetectStorage();
    if (e.kind != kRawReflective)
        return -1;
    const int32_t from = static_cast<int32_t>(e.start), to = static_cast<int32_t>(e.end);
    int32_t peak = 0, at = from;
    for (int32_t i = from; i <= to && i < s.run.N; ++i)
        if (SampleAt(s, i) > peak) {
            peak = SampleAt(s, i);
            at = i;
        }
    const int32_t base = from == 0 ? SampleAt(s, Min(to + s.run.w, s.run.N - 1)) : SampleAt(s, from);
    return peak - base >= kNoSlowRecoveryDb ? at : -1;
}

// How far behind a strong reflection (in pulses) a step is judged with its
// slow tail: the tail falls as 1/time and adds a tenth of a dB or more to
// the backscatter for many hundreds of pulses.
constexpr double kSlowTailPulses = 1000.0;
// The largest step (0.001 dB) such a tail's curve passes for.
constexpr double kSlowTailStep = 1000.0;

// The pulse's length in samples, unrounded.
double PulseLength()
{
    const ScanParams_st& p = DetectStorage().params;
    return p.sampleDistance ? p.pulseWidth * 100000.0 / p.sampleDistance : 0.0;
}

// The excess power at t0 over the level the trace settles to some receiver
// time constants later (or at `next`, the next event, when that comes first).
double TailExcess(int32_t t0, int32_t next, double tau)
{
    const DetectStorage_st& s = DetectStorage();
    const int32_t N = s.run.N;
    const int32_t span = Max(2, s.run.q);
    auto mean = [&](int32_t from) {
        from = Clamp(from, 0, N - span);
        return static_cast<double>(SampleSum(s, from, from + span - 1)) / span;
    };
    if (t0 < 0 || t0 >= N - span)
        return 0.0;
    const int32_t later = Min(t0 + Trunc32(6.0 * tau) + span, next - span);
    if (later <= t0 + span)
        return 0.0;
    return std::pow(10.0, (mean(t0 - span / 2) - mean(later)) / 5000.0) - 1.0;
}

double Power(double level) { return std::pow(10.0, level / 5000.0); }


// The noise of the trace as one number: the variance of a one-sample mean at
// unit power, with the correlation of neighbouring samples folded in (the
// noise is additive in power, so in trace units it scales with 1 / power).
// Measured on second differences of block means, whose median a few events
// do not move. 0 when there is too little backscatter to tell.
double NoisePerSample(int32_t from, int32_t to, int32_t block)
{
    static double u[kDetectMaxSamples / 4 + 2];
    const DetectStorage_st& s = DetectStorage();
    int32_t n = 0;
    double m0 = 0, m1 = 0;
    int32_t have = 0;
    for (int32_t j = from; j + block <= to && n < kDetectMaxSamples / 4; j += block) {
        const double m2 = static_cast<double>(SampleSum(s, j, j + block - 1)) / block;
        if (have >= 2) {
            u[n++] = (m0 - 2.0 * m1 + m2) * (m0 - 2.0 * m1 + m2) * PowerSquared(m1);
        }
        m0 = m1;
        m1 = m2;
        ++have;
    }
    if (n < 8)
        return 0.0;
    std::nth_element(u, u + n / 2, u + n);
    // The median of a squared normal value is 0.4549 of its variance; a
    // second difference has six times the variance of one block mean.
    return u[n / 2] / 0.4549 / 6.0 * block;
}


struct Sums {
    double n = 0, i = 0, ii = 0, y = 0, iy = 0, yy = 0;
    double f = 0, ff = 0, fi = 0, fy = 0;   // the tail term
};

// Running sums of the samples' index times them and of their squares over
// the whole trace, in integers, beside the samples' own (the storage's
// sums): made once a run (SamplePrefix), so that a window's sums take a few
// subtractions however often the search asks. (Exact: no sum comes near
// 2^53, so their doubles are too.)
int64_t g_ix[kDetectMaxSamples + 1], g_xx[kDetectMaxSamples + 1];

void SamplePrefix(const uint16_t* x, int32_t n)
{
    int64_t iy = 0, yy = 0;
    g_ix[0] = g_xx[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int64_t v = x[j];
        iy += j * v;
        yy += v * v;
        g_ix[j + 1] = iy;
        g_xx[j + 1] = yy;
    }
}

// The sum of samples [from, to), from the storage's running sums.
inline int64_t SumOf(int32_t from, int32_t to)
{
    return static_cast<int64_t>(g_detectStorage.sums[to]) - g_detectStorage.sums[from];
}

// The variance of one sample about a line through `length` samples around
// it, at unit power: what the misfit of a fit over such a window is
// expected to be where the model holds (more than one sample's own noise
// where the noise wanders slowly). From the median over windows in turn,
// on the running sums (SamplePrefix).
double MisfitPerSample(int32_t from, int32_t to, int32_t length)
{
    static double u[kDetectMaxSamples / 8 + 2];
    int32_t n = 0;
    if (length < 8)
        return 0.0;
    const int64_t m = length;
    const int64_t si = (m - 1) * m / 2, sii = (m - 1) * m * (2 * m - 1) / 6;
    for (int32_t j = Max(from, 0); j + length <= to && n < kDetectMaxSamples / 8; j += length) {
        // Of x and of k = i - j over the window, exactly.
        const int64_t sy = SumOf(j, j + length);
        const int64_t siy = g_ix[j + length] - g_ix[j] - j * sy;
        const int64_t syy = g_xx[j + length] - g_xx[j];
        const double cii = static_cast<double>(m * sii - si * si);
        const double ciy = static_cast<double>(m * siy - si * sy);
        const double cyy = static_cast<double>(m * syy - sy * sy);
        const double rss = std::max(0.0, (cyy - (cii > 0 ? ciy * ciy / cii : 0.0)) / static_cast<double>(m));
        u[n++] = rss / static_cast<double>(m - 2) * PowerSquared(static_cast<double>(sy) / static_cast<double>(m));
    }
    if (n < 4)
        return 0.0;
    std::nth_element(u, u + n / 2, u + n);
    return u[n / 2];
}

// The sums over the samples of a stretch, index taken from its start and
// levels from its first sample (so that the squares keep their precision),
// with the tail of the event before it from t0 on: the excess power rho
// decays by e each receiver time constant, and the trace shows its log. The
// tail's sums are kept only while the tail lasts.
class Prefix {
public:
    Prefix(const uint16_t* x, int32_t a, int32_t b, int32_t t0, double rho, double tau)
        : a_(a), y0_(x[a])
    {
        // The excess, decaying sample by sample, until it is negligible.
        const bool hasTail = tau > 0.3 && t0 >= 0 && rho != 0.0;
        if (!hasTail)
            return;
        const double keep = std::exp(-1.0 / tau);
        double excess = rho * std::exp(-(a - t0) / tau);
        Sums t{};
        f_[0] = t;
        for (int32_t k = 0; k < b - a && std::fabs(excess) > 1e-9; ++k) {
            const double f = std::log10(1.0 + excess);
            excess *= keep;
            const double v = static_cast<double>(x[a + k]) - y0_;
            t.f += f;
            t.ff += f * f;
            t.fi += f * k;
            t.fy += f * v;
            f_[++tail_] = t;
        }
    }
    Sums Over(int32_t from, int32_t to) const   // samples [from, to)
    {
        const int32_t lo = from - a_, hi = to - a_;
        Sums s;
        s.n = hi - lo;
        s.i = 0.5 * (static_cast<double>(hi) - 1 + lo) * (hi - lo);
        s.ii = SquareSum(hi) - SquareSum(lo);
        // Of v = x - y0 and k = j - a over j in [from, to).
        const int64_t n = to - from, a = a_, y0 = static_cast<int64_t>(y0_);
        const int64_t sx = SumOf(from, to), sjx = g_ix[to] - g_ix[from], sxx = g_xx[to] - g_xx[from];
        const int64_t sj = (static_cast<int64_t>(from) + to - 1) * n / 2;
        s.y = static_cast<double>(sx - n * y0);
        s.iy = static_cast<double>(sjx - a * sx - y0 * sj + a * y0 * n);
        s.yy = static_cast<double>(sxx - 2 * y0 * sx + n * y0 * y0);
        if (tail_ > 0) {
            const Sums& th = f_[hi < tail_ ? hi : tail_];
            const Sums& tl = f_[lo < tail_ ? lo : tail_];
            s.f = th.f - tl.f;
            s.ff = th.ff - tl.ff;
            s.fi = th.fi - tl.fi;
            s.fy = th.fy - tl.fy;
        }
        return s;
    }
    double Offset() const { return y0_; }
    // The sum of samples [from, to) less the offset.
    double Sum(int32_t from, int32_t to) const
    {
        return static_cast<double>(SumOf(from, to)) - y0_ * (to - from);
    }

private:
    // 0^2 + 1^2 + ... + (n-1)^2
    static double SquareSum(int32_t n) { return (static_cast<double>(n) - 1) * n * (2.0 * n - 1) / 6.0; }
    int32_t a_;
    double y0_;
    int32_t tail_ = 0;
    static Sums f_[kDetectMaxSamples + 1];
};

Sums Prefix::f_[kDetectMaxSamples + 1];

// Solves m x = v and m y = u in place (Gaussian elimination with pivoting),
// both right-hand sides in one elimination; false when m is singular.
template <int K>
bool Solve(double (&m)[K][K], double (&v)[K], double (&u)[K])
{
    for (int c = 0; c < K; ++c) {
        int pivot = c;
        for (int r = c + 1; r < K; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        if (!(std::fabs(m[pivot][c]) > 1e-9))
            return false;
        if (pivot != c) {
            for (int k = 0; k < K; ++k)
                std::swap(m[c][k], m[pivot][k]);
            std::swap(v[c], v[pivot]);
            std::swap(u[c], u[pivot]);
        }
        for (int r = c + 1; r < K; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < K; ++k)
                m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
            u[r] -= f * u[c];
        }
    }
    for (int c = K - 1; c >= 0; --c) {
        for (int k = c + 1; k < K; ++k) {
            v[c] -= m[c][k] * v[k];
            u[c] -= m[c][k] * u[k];
        }
        v[c] /= m[c][c];
        u[c] /= m[c][c];
    }
    return true;
}

// The step of a line through both windows (one slope), with the tail of the
// event before when it reaches into them: level right - left, and the
// variance factor of that estimate for unit noise per sample.
template <int K>
bool FitStepLineK(const Sums& L, const Sums& R, double& height, double& factor, double* line = nullptr,
                  double* rss = nullptr)
{
    const double n = L.n + R.n, si = L.i + R.i, sii = L.ii + R.ii, sy = L.y + R.y, siy = L.iy + R.iy;
    const double sf = L.f + R.f, sff = L.ff + R.ff, sfi = L.fi + R.fi, sfy = L.fy + R.fy;
    // Regressors 1, i, [right], tail.
    const double a[4][4] = {{n, si, R.n, sf}, {si, sii, R.i, sfi}, {R.n, R.i, R.n, R.f}, {sf, sfi, R.f, sff}};
    const double b[4] = {sy, siy, R.y, sfy};
    double m[K][K], v[K], e[K];
    for (int r = 0; r < K; ++r) {
        for (int c = 0; c < K; ++c)
            m[r][c] = a[r][c];
        v[r] = b[r];
        e[r] = r == 2 ? 1.0 : 0.0;
    }
    if (!Solve(m, v, e))
        return false;
    height = v[2];
    factor = e[2];
    if (rss) {
        double fitted = 0;
        for (int r = 0; r < K; ++r)
            fitted += v[r] * b[r];
        *rss = std::max(0.0, L.yy + R.yy - fitted);
    }
    if (line) {
        line[0] = v[0];
        line[1] = v[1];
    }
    return factor > 0;
}

// The window's sums with the index taken from `c` instead: the normal
// equations stay well conditioned however far along the stretch.
Sums Centred(const Sums& w, double c)
{
    Sums t = w;
    t.i = w.i - w.n * c;
    t.ii = w.ii - 2.0 * c * w.i + w.n * c * c;
    t.iy = w.iy - c * w.y;
    t.fi = w.fi - c * w.f;
    return t;
}

// The window [from, to)'s sums (of a Prefix from a, its offset y0) with the
// tail term a receiver's slow tail behind a strong reflection at `slow`: a
// term falling as 1/time from the reflection, its size fitted.
Sums WithSlowTail(Sums w, int32_t from, int32_t to, int32_t a, double y0, int32_t slow)
{
    const uint16_t* x = DetectStorage().params.samples;
    const double pulse = Max(PulseLength(), 1.0);
    w.f = w.ff = w.fi = w.fy = 0;
    for (int32_t j = from; j < to; ++j) {
        const double f = pulse / (j - slow + pulse);
        w.f += f;
        w.ff += f * f;
        w.fi += f * (j - a);
        w.fy += f * (x[j] - y0);
    }
    return w;
}

// The same fit as FitStepLineK<3>, solved in closed form (Cramer's rule on
// the symmetric normal equations): the search does it at every sample.
bool FitStepLine3(const Sums& L, const Sums& R, double& height, double& factor, double& rss)
{
    const double n = L.n + R.n, si = L.i + R.i, sii = L.ii + R.ii, sy = L.y + R.y, siy = L.iy + R.iy;
    const double nr = R.n, sir = R.i, syr = R.y;
    const double c11 = sii * nr - sir * sir;
    const double c12 = nr * (sir - si);
    const double c13 = si * sir - sii * nr;
    const double c22 = nr * L.n;
    const double c23 = si * nr - n * sir;
    const double c33 = n * sii - si * si;
    const double det = n * c11 + si * c12 + nr * c13;
    if (!(std::fabs(det) > 1e-9))
        return false;
    const double c = (c11 * sy + c12 * siy + c13 * syr) / det;
    const double slope = (c12 * sy + c22 * siy + c23 * syr) / det;
    height = (c13 * sy + c23 * siy + c33 * syr) / det;
    factor = c33 / det;
    rss = std::max(0.0, L.yy + R.yy - (c * sy + slope * siy + height * syr));
    return factor > 0;
}

bool FitStepLine(const Sums& L, const Sums& R, double& height, double& factor, double& rss, int& parameters)
{
    // A tail that has died away in both windows is no regressor.
    parameters = 4;
    if (L.ff + R.ff > 1e-4 && FitStepLineK<4>(L, R, height, factor, nullptr, &rss))
        return true;
    parameters = 3;
    return FitStepLine3(L, R, height, factor, rss);
}

// A step's height over the windows L and R (their samples less `offset`)
// and its noise. The noisier side sets the noise: the lower level. Where the
// model does not fit (another event in a window) its own misfit is the
// noise, `spread` times what its squares give.
bool FitStepAndNoise(const Sums& L, const Sums& R, double offset, double noise, double spread, double& height,
                     double& sd)
{
    double factor = 0, rss = 0;
    int parameters = 3;
    if (!FitStepLine(L, R, height, factor, rss, parameters))
        return false;
    const double level = std::min(L.y / L.n, R.y / R.n) + offset;
    const double misfit = L.n + R.n > parameters + 1 ? rss / (L.n + R.n - parameters) * spread : 0.0;
    sd = std::sqrt(std::max(noise / PowerSquared(level), misfit) * factor + kStepFloor * kStepFloor);
    return true;
}


// The step at `c` between a line through each window (each its own
// slope: the fibres either side of a splice need not lose alike), over its
// noise: `unit` one sample's variance, or the lines' own misfit where that
// is more. 0 when a window is too short for a line.
double TwoLineZ(const Sums& L, const Sums& R, double c, double unit, double spread)
{
    double level[2] = {0, 0}, variance = 0, rss = 0;
    const Sums* w[2] = {&L, &R};
    for (int k = 0; k < 2; ++k) {
        const Sums& t = *w[k];
        const double sxx = t.ii - t.i * t.i / t.n;
        if (t.n < 3 || !(sxx > 0))
            return 0.0;
        const double slope = (t.iy - t.i * t.y / t.n) / sxx;
        const double mi = t.i / t.n, my = t.y / t.n;
        level[k] = my + slope * (c - mi);
        variance += 1.0 / t.n + (c - mi) * (c - mi) / sxx;
        rss += std::max(0.0, t.yy - t.y * my - slope * (t.iy - t.i * my));
    }
    const double misfit = L.n + R.n > 5 ? rss / (L.n + R.n - 4) * spread : 0.0;
    const double sd = std::sqrt(std::max(unit, misfit) * variance + kStepFloor * kStepFloor);
    return (level[1] - level[0]) / sd;
}

// When, after a non-reflective event starts, the trace has come `share` of
// the way (in dB) from the level before to the level after: the pulse's ramp
// in power, through the receiver. In samples; `height` in trace units,
// `slope` the backscatter's in trace units per sample. The part of the pulse
// past the event is the far part, weaker by the fibre's loss over the pulse:
// on a long pulse the ramp is slow to start.
double CrossingTime(double height, double slope, double share)
{
    const double P = PulseSamples();
    const double tau = ReceiverSamples();
    const double q = std::pow(10.0, -height / 5000.0);
    const double target = std::fabs(1.0 - q) > 1e-12 ? (1.0 - std::pow(q, share)) / (1.0 - q) : share;
    // Two-way loss of power per sample, in nepers.
    const double k = std::max(0.0, -slope) * 2.0 * 2.302585092994046 / 5000.0;
    auto fraction = [&](double t) {
        if (t <= 0)
            return 0.0;
        if (k * P >= 0.01) {
            const double warped = tau < 1e-3 ? t : t - tau * (1.0 - std::exp(-t / tau));
            return std::min(std::expm1(k * warped) / std::expm1(k * P), 1.0);
        }
        if (tau < 1e-3)
            return std::min(t / P, 1.0);
        if (t <= P)
            return (t - tau * (1.0 - std::exp(-t / tau))) / P;
        return 1.0 - tau / P * std::exp(-t / tau) * std::expm1(P / tau);
    };
    // (To a hundredth of a sample or so.)
    double lo = 0, hi = P + 40.0 * tau + 1.0;
    for (int it = 0; it < 24; ++it) {
        const double mid = 0.5 * (lo + hi);
        (fraction(mid) < target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// The start of a step found near `at`: where the trace first leaves the line
// before it by a tenth of the step (more where the noise asks for it),
// less the time the pulse and the receiver take to get there. The lines
// before and after are fitted over [left, at) and [at + skip, right); the
// first is fitted again once the start is known, clear of the step. `at`
// when the crossing cannot be told. `noise`: one sample's at unit power.
int32_t StepStart(int32_t at, int32_t left, int32_t right, int32_t skip, double noise)
{
    const DetectStorage_st& s = DetectStorage();
    const uint16_t* x = s.params.samples;
    const int32_t w = s.run.w;
    const int32_t edge = Max(w / 8, 1);
    const int32_t ra = at + skip, rb = Min(right, at + skip + 4 * w);
    int32_t start = at;
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t lb = Min(start, at) - edge, la = Max(left, lb - 4 * w);
        if (lb - la < 3 || rb - ra < 3)
            return start;
        Prefix sums(x, la, rb, -1, 0.0, 0.0);
        double h = 0, factor = 0, line[2] = {0, 0};
        if (!FitStepLineK<3>(sums.Over(la, lb), sums.Over(ra, rb), h, factor, line) || std::fabs(h) < 1.0)
            return start;
        // The trace is read in means over a sixteenth of the pulse (three
        // samples at least): the step's fall takes a pulse. The mean's noise,
        // as a share of the step.
        const int32_t m = Max(1, PulseSamples() / 32);
        const double level = sums.Offset() + line[0] + line[1] * (at - la);
        const double sigma = std::sqrt(std::max(noise, 0.0) / (2 * m + 1)) / Power(level);
        const double share = std::clamp(4.0 * sigma / std::fabs(h), 0.1, 0.5);
        const double delay = CrossingTime(-h, line[1], share);
        const int32_t from = Max(la + m, at - w / 2), to = Min(rb - 1 - m, at + skip);
        auto part = [&](int32_t i) {
            const double y = static_cast<double>(SumOf(i - m, i + m + 1)) / (2 * m + 1);
            return (y - (sums.Offset() + line[0] + line[1] * (i - la))) / h;
        };
        // A step stays: a crossing the trace falls back from within the
        // pulse and the receiver's time after it is a receiver's ripple (a
        // fixed pattern over a few samples), not the step's start.
        const int32_t stays = Max(2 * m + 1, Trunc32(PulseSamples() + 2.0 * ReceiverSamples() + 0.5));
        double before = part(from);
        bool crossed = false;
        for (int32_t i = from + 1; i <= to; ++i) {
            const double now = part(i);
            if (before < share && now >= share) {
                int32_t back = -1;
                for (int32_t j = i + 1; j <= Min(i + stays, rb - 1 - m); ++j)
                    if (part(j) < share) {
                        back = j;
                        break;
                    }
                if (back >= 0) {
                    i = back;
                    before = part(back);
                    continue;
                }
                const double cross = i - 1 + (share - before) / (now - before);
                start = Clamp(static_cast<int32_t>(std::lround(cross - delay)), at - w / 2, at + w / 2);
                crossed = true;
                break;
            }
            before = now;
        }
        if (!crossed)
            return start;
    }
    return start;
}

void RemoveEntry(int32_t k)
{
    DetectStorage_st& s = DetectStorage();
    RawEvent_st* list = s.raw + s.listStart;
    for (int32_t i = k; i + 1 < s.count; ++i)
        list[i] = list[i + 1];
    --s.count;
}

// A connector whose reflection stands only a little over the backscatter
// escapes the reflective pass's noise tests, and its loss is found alone:
// where the trace rises clearly over the line before a loss, in the pulse
// before its fall, the loss is that reflection's. A step found at the rise's
// own edge goes with it. `noise`: one sample's at unit power.
void WeakReflections(double noise)
{
    DetectStorage_st& s = DetectStorage();
    const uint16_t* x = s.params.samples;
    const int32_t N = s.run.N;
    const int32_t w = s.run.w;
    const int32_t run = Max(PulseSamples(), 2);
    for (int32_t k = 0; k < s.count; ++k) {
        RawEvent_st* list = s.raw + s.listStart;
        if (list[k].kind != kRawLoss || list[k].subCode == kSubFiberEnd)
            continue;
        const int32_t at = static_cast<int32_t>(list[k].start);
        const int32_t from = Max(at - w, 1), to = Min(at + Max(w / 4, 2), N - 1);
        // The line before, clear of the search and of the event before
        // (not of a step found at the rise's own edge).
        int32_t prior = k - 1;
        while (prior >= 0 && list[prior].subCode == kSubBetween &&
               static_cast<int32_t>(list[prior].start) >= from - w - w / 2)
            --prior;
        const int32_t before = prior >= 0 ? static_cast<int32_t>(list[prior].end) : 0;
        const int32_t lb = from - Max(w / 8, 1), la = Max(before, lb - 4 * w);
        if (lb - la < 8 || to - from < run)
            continue;
        double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (int32_t i = la; i < lb; ++i) {
            sx += i;
            sy += x[i];
            sxx += static_cast<double>(i) * i;
            sxy += static_cast<double>(i) * x[i];
            syy += static_cast<double>(x[i]) * x[i];
        }
        const double n = lb - la;
        const double den = n * sxx - sx * sx;
        if (den == 0)
            continue;
        const double slope = (n * sxy - sx * sy) / den, icpt = (sy - slope * sx) / n;
        // The line must run along the backscatter: one that falls (or rises)
        // by the fibre's nominal slope again, beyond its own noise, runs
        // across another event's fall.
        // (Its noise from its own misfit, the samples tied together over
        // the receiver's and the filter's time.)
        const double nominal = static_cast<double>(s.params.fiberAttenuation) * s.params.sampleDistance / 1e9 / 5.0;
        const double rss = std::max(0.0, syy - icpt * sy - slope * sxy);
        const double lineNoise = LineSlopeNoise(rss, n);
        if (std::fabs(slope + nominal) > nominal + 4.0 * lineNoise)
            continue;
        // The largest mean rise over the line of a pulse's samples.
        double top = 0, sum = 0;
        int32_t topEnd = -1;
        for (int32_t i = from; i < to; ++i) {
            sum += x[i] - (icpt + slope * i);
            if (i - from >= run)
                sum -= x[i - run] - (icpt + slope * (i - run));
            if (i - from + 1 >= run && sum / run > top) {
                top = sum / run;
                topEnd = i;
            }
        }
        // Over the noise of a mean of `run` samples: one sample's noise, or
        // such means' own spread about the line before where that is more
        // (a receiver's ripple, which neighbouring samples share).
        const double level = icpt + slope * at;
        double spread = 0;
        int32_t spreadCount = 0;
        for (int32_t i = la; i + run <= lb; i += run, ++spreadCount) {
            double d = 0;
            for (int32_t j = i; j < i + run; ++j)
                d += x[j] - (icpt + slope * j);
            spread += (d / run) * (d / run);
        }
        const double meanNoise = std::max(std::sqrt(std::max(noise, 0.0) / run) / Power(level),
                                          spreadCount > 4 ? std::sqrt(spread / spreadCount) : 0.0);
        if (topEnd < 0 || top < 100.0 || top < 6.0 * meanNoise)
            continue;
        // The rise starts where the trace last stood on the line before it.
        int32_t start = topEnd - run + 1;
        while (start > from && x[start - 1] - (icpt + slope * (start - 1)) > 0.25 * top)
            --start;
        // A trace that never stood on the line in the pulse before the rise
        // does not rise there: the line misses the backscatter (it ran along
        // the tail of the event before).
        if (start <= from)
            continue;
        start = Max(start - 1, from);
        list[k].kind = kRawReflective;
        list[k].subCode = kSubPlain;
        list[k].start = static_cast<uint32_t>(start);
        // The steps found at the rise's edges were that reflection.
        for (int32_t j = k - 1; j >= 0 && static_cast<int32_t>(list[j].start) >= start - w - w / 2; --j) {
            if ((list[j].kind == kRawLoss || list[j].kind == kRawGain) && list[j].subCode == kSubBetween) {
                RemoveEntry(j);
                --k;
            }
        }
    }
}

}  // namespace

// Where the trace has settled after entry k: a reflection's decay, a
// step's fall through the pulse and the receiver.
int32_t SettledAfter(const RawEvent_st& e, int32_t pulse, int32_t filter)
{
    if (e.kind == kRawReflective)
        return ReflectionDecayEnd(static_cast<int32_t>(e.start), static_cast<int32_t>(e.end), 0.02);
    const int32_t w = DetectStorage().run.w;
    const int32_t wider = Max(0, static_cast<int32_t>(e.end) - static_cast<int32_t>(e.start) - w);
    return static_cast<int32_t>(e.start) + pulse + filter + wider;
}

// The step the trace shows at entry k, on the backscatter between its
// neighbours (the tail of the one before fitted with it): its height and
// its noise; the backscatter ends at `limit`. False when a side holds too
// few samples.
bool StepBetweenNeighbours(int32_t k, int32_t fromEntry, int32_t limit, double noise, double spread, double& height,
                           double& sd)
{
    const DetectStorage_st& s = DetectStorage();
    const RawEvent_st* list = s.raw + s.listStart;
    const int32_t N = s.run.N;
    const int32_t w = s.run.w;
    const int32_t pulse = PulseSamples();
    const int32_t filter = static_cast<int32_t>(s.params.filter % 100);
    const int32_t edge = Max(w / 8, 1);
    const int32_t corr = CorrelationLength();
    const int32_t minWindow = Max(Max(3, (corr + 1) / 2), w / 8);
    const int32_t window = Max(4 * w, 8 * Max(8, 4 * corr));
    const double tau = ReceiverSamples();
    const RawEvent_st& first = list[fromEntry];
    const RawEvent_st& e = list[k];
    const int32_t start = static_cast<int32_t>(first.start);
    const int32_t tail = fromEntry > 0 ? SettledAfter(list[fromEntry - 1], pulse, filter) : -1;
    const int32_t lb = start - edge;
    const int32_t la = Max(Max(tail + edge, lb - window), 0);
    const int32_t ra = Max(static_cast<int32_t>(e.end), SettledAfter(e, pulse, filter)) + edge;
    const int32_t next = k + 1 < s.count ? static_cast<int32_t>(s.raw[s.listStart + k + 1].start) : N;
    const int32_t rb = Min(Min(next - edge, ra + window), limit);
    if (lb - la < minWindow || rb - ra < minWindow)
        return false;
    const double rho = tail >= 0 ? TailExcess(tail, start, tau) : 0.0;
    Prefix sums(s.params.samples, la, rb, tail, rho, tau);
    const double centre = 0.5 * (lb + ra) - la;
    const Sums L = Centred(sums.Over(la, lb), centre);
    const Sums R = Centred(sums.Over(ra, rb), centre);
    return FitStepAndNoise(L, R, sums.Offset(), noise, spread, height, sd);
}

// A gain the window passes report must show on the trace between its
// neighbours: between a large step and the next event their windows see a
// rise the backscatter does not hold. (A loss stays: behind a real
// receiver's ripple and wandering floor the fit misses real ones.) A step
// they place where a neighbour's fall has not ended, of the other sign, is
// that neighbour's own (their windows straddled both): the two together
// show the one step of the sign they share with it.
void ConfirmSteps(int32_t limit, double noise, double spread)
{
    DetectStorage_st& s = DetectStorage();
    for (int32_t k = 0; k < s.count;) {
        const RawEvent_st* list = s.raw + s.listStart;
        const RawEvent_st& e = list[k];
        if ((e.kind != kRawLoss && e.kind != kRawGain) || e.subCode == kSubFiberEnd || e.subCode == kSubBetween) {
            ++k;
            continue;
        }
        double h = 0, sd = 0;
        if (StepBetweenNeighbours(k, k, limit, noise, spread, h, sd)) {
            if (e.kind == kRawGain && std::fabs(h) < kConfirmSigmas * sd) {
                RemoveEntry(k);
                continue;
            }
            ++k;
            continue;
        }
        const RawEvent_st* prev = k > 0 ? &list[k - 1] : nullptr;
        if (prev && (prev->kind == kRawLoss || prev->kind == kRawGain) && prev->kind != e.kind &&
            prev->subCode != kSubFiberEnd && StepBetweenNeighbours(k, k - 1, limit, noise, spread, h, sd)) {
            const bool lossBoth = h < 0;
            if (lossBoth == (prev->kind == kRawLoss)) {
                RemoveEntry(k);
                continue;
            }
            if (std::fabs(h) >= kConfirmSigmas * sd) {
                RemoveEntry(k - 1);
                --k;
                continue;
            }
        }
        ++k;
    }
}

void ScanResidualSteps()
{
    DetectStorage_st& s = DetectStorage();
    const ScanParams_st& p = s.params;
    const RunQuantities_st& r = s.run;
    const uint16_t* x = p.samples;
    const int32_t N = r.N;
    const int32_t w = r.w;
    if (w <= 0 || N <= 4 * w)
        return;

    // Where the backscatter ends for this pass: at the fibre end, or where it
    // has sunk to 1 dB under the detection's noise level: nearer the noise the
    // trace's logarithm makes the noise anything but normal.
    const int32_t limit = Min(Min(N, static_cast<int32_t>(r.E) + 1), r.Cdeep - w);
    SamplePrefix(x, N);

    const int32_t corr = CorrelationLength();
    const double tau = ReceiverSamples();
    const int32_t block = Max(8, 4 * corr);
    const int32_t minWindow = Max(Max(3, (corr + 1) / 2), w / 4);
    const int32_t window = Max(4 * w, 8 * block);
    const int32_t edge = Max(w / 8, 1);   // kept off the neighbours' transitions

    // The noise, from the backscatter behind the front.
    const double noise = NoisePerSample(w, limit, block);
    // How much more a long window's mean varies than independent samples
    // would: the misfit of a fit, measured sample by sample, is scaled by it.
    const double one = r.noiseOne;
    // How much more a window's mean varies than its samples' misfit about
    // a line says: the misfit of a fit is scaled by it. (Where the noise
    // wanders slowly the misfit holds much of it already.)
    const double misfitNoise = std::max(one, MisfitPerSample(w, limit, window));
    const double spread = misfitNoise > 0 ? std::max(1.0, noise / misfitNoise) : 1.0;

    // The stretches between the entries of this run. Each starts where the
    // event before it has done its fall (or its reflection has nearly
    // decayed), and the rest of that event's tail in the receiver is fitted
    // with it rather than taken for a step.
    const int32_t pulse = PulseSamples();
    const int32_t filter = static_cast<int32_t>(p.filter % 100);
    Stretch stack[kMaxStretches];
    int32_t depth = 0;
    const RawEvent_st* list = s.raw + s.listStart;
    // Where each step the passes found starts, measured anew (below). The
    // search keeps clear of both places: the passes' may be late, this one
    // early.
    static int32_t refined[kRawEventCount];
    for (int32_t k = 0; k < s.count; ++k) {
        refined[k] = static_cast<int32_t>(list[k].start);
        if (list[k].kind != kRawLoss && list[k].kind != kRawGain)
            continue;
        const int32_t left = k > 0 ? static_cast<int32_t>(list[k - 1].end) : 0;
        const int32_t right = k + 1 < s.count ? static_cast<int32_t>(list[k + 1].start) : N;
        const int32_t lo = k > 0 ? static_cast<int32_t>(list[k - 1].start) + 1 : 0;
        refined[k] = Clamp(StepStart(refined[k], left, right, w + w / 2, one), lo, Max(lo, right - 1));
    }
    const int32_t passEntries = s.count;
    int32_t from = w;
    int32_t tail = -1;
    double rho = 0;
    int32_t slow = -1;
    for (int32_t k = 0; k <= s.count && depth < kMaxStretches; ++k) {
        const bool last = k == s.count;
        // A step wider than a pulse (a spread loss) has its entry start
        // inside its fall: the stretch ends the entry's length before it.
        const int32_t length = last ? 0 : static_cast<int32_t>(list[k].end) - static_cast<int32_t>(list[k].start);
        const int32_t early = !last && list[k].kind != kRawReflective && length > w ? length : 0;
        int32_t to = last ? limit : Min(static_cast<int32_t>(list[k].start), refined[k]) - early - edge;
        to = Min(to, limit);
        if (to - from >= 2 * minWindow + w)
            stack[depth++] = {from, to, tail, rho, slow};
        if (last)
            break;
        const RawEvent_st& e = list[k];
        // (A step wider than a pulse, a spread loss, has its entry longer.)
        const int32_t wider = Max(0, static_cast<int32_t>(e.end) - static_cast<int32_t>(e.start) - w);
        tail = e.kind == kRawReflective ? ReflectionDecayEnd(static_cast<int32_t>(e.start), static_cast<int32_t>(e.end), 0.02)
                                        : Max(static_cast<int32_t>(e.start), refined[k]) + pulse + filter + wider;
        from = Max(from, tail + edge);
        rho = TailExcess(tail, k + 1 < s.count ? static_cast<int32_t>(list[k + 1].start) : limit, tau);
        slow = SlowTailFrom(e);
        if (from >= limit)
            break;
    }
    if (depth == 0)
        return;
    if (!(noise > 0))
        return;

    while (depth > 0) {
        const Stretch st = stack[--depth];
        const int32_t a = st.a, b = st.b;
        if (b - a < 2 * minWindow + w)
            continue;
        Prefix sums(x, a, b, st.t0, st.rho, tau);
        double bestZ = 0, bestH = 0;
        int32_t best = -1;
        // Every stride-th place first (a step shows over a pulse and more),
        // then each place around the best of them.
        int32_t from = a + minWindow, to = b - w - minWindow, stride = Max(1, w / 8);
        // A first look with the stretch's own slope and the two windows'
        // means passes over the places that hold no step at all.
        double stretchSlope = 0;
        {
            const Sums all = Centred(sums.Over(a, b), 0.5 * (b - a - 1));
            stretchSlope = all.ii > 0 ? all.iy / all.ii : 0.0;
        }
        // The first look at a place: whether the two windows' means, less
        // the stretch's slope, part by more than a share of their noise.
        // (The noise at a level is taken again only where the level has
        // moved to another entry of the power table: neighbouring places
        // share it, and a division is the look's dearest step.)
        int32_t powerIndex = -1;
        double noiseAtLevel = 0;
        const double off = 1e-14 * (4.0 * 65535.0 + 2.0 * std::fabs(stretchSlope) * (w + window) + std::fabs(sums.Offset()));
        auto fitStep = [&](const Sums& L, const Sums& R, double& h, double& sd) {
            return FitStepAndNoise(L, R, sums.Offset(), noise, spread, h, sd);
        };
        auto looksLikeAStep = [&](int32_t at) {
            const int32_t l0 = Max(a, at - window), r1 = Min(b, at + w + window);
            const double nl = at - l0, nr = r1 - at - w;
            const double sumL = sums.Sum(l0, at), sumR = sums.Sum(at + w, r1);
            const double apart = 0.5 * (r1 - 1 + at + w) - 0.5 * (at - 1 + l0);
            const double reciprocals = Reciprocal(static_cast<int32_t>(nl)) + Reciprocal(static_cast<int32_t>(nr));
            constexpr double kLook = 0.35 * kStepSigmas;
            auto bar = [&](int32_t index) {
                if (index != powerIndex) {
                    powerIndex = index;
                    noiseAtLevel = noise / kPowerSquared[static_cast<size_t>(index)];
                }
                const double variance = noiseAtLevel * reciprocals + kStepFloor * kStepFloor;
                return kLook * kLook * variance;
            };
            // The means by their reciprocals first, a product in place of a
            // quotient: within a few units in the last place of the
            // quotients, far inside `off`. Where the outcome holds however
            // the means lie within it, it is the quotients' outcome; else
            // the quotients decide. (`off` is 1e-14 of what bounds the
            // terms at every place: means of samples less the offset are
            // within 65,535, d within twice that and the slope's part.)
            {
                const double meanL = sumL * Reciprocal(static_cast<int32_t>(nl));
                const double meanR = sumR * Reciprocal(static_cast<int32_t>(nr));
                const double slopePart = stretchSlope * apart;
                const double d = meanR - meanL - slopePart;
                const double level = std::min(meanL, meanR) + sums.Offset();
                // The bar never rises with the level (a higher level is less
                // noisy): under the bar of the highest level within `off`,
                // the step is under the quotients' bar; over that of the
                // lowest, over it.
                const double high = std::fabs(d) + off, low = std::fabs(d) - off;
                if (high * high < bar(PowerSquaredIndex(level + off)))
                    return false;
                if (low > 0 && low * low >= bar(PowerSquaredIndex(level - off)))
                    return true;
            }
            const double meanL = sumL / nl, meanR = sumR / nr;
            const double d = meanR - meanL - stretchSlope * apart;
            const double level = std::min(meanL, meanR) + sums.Offset();
            return !(d * d < bar(PowerSquaredIndex(level)));
        };
        for (int round = 0; round < 2; ++round) {
        for (int32_t at = from; at <= to; at += stride) {
            if (!looksLikeAStep(at))
                continue;
            const double centre = at - a;
            const Sums L = Centred(sums.Over(Max(a, at - window), at), centre);
            const Sums R = Centred(sums.Over(at + w, Min(b, at + w + window)), centre);
            double h = 0, sd = 0;
            if (!fitStep(L, R, h, sd))
                continue;
            const double z = std::fabs(h) / sd;
            if (z > bestZ) {
                bestZ = z;
                bestH = h;
                best = at;
            }
        }
        if (best < 0 || stride == 1)
            break;
        from = Max(a + minWindow, best - stride + 1);
        to = Min(b - w - minWindow, best + stride - 1);
        stride = 1;
        }
        // A step stays: where the windows leave one short of the bar, the
        // level on either side over windows four times as long tells it from
        // a receiver's ripple, which averages out over them.
        if (best >= 0 && bestZ < kStepSigmas && bestZ > 0.5 * kStepSigmas) {
            const double centre = best - a;
            const Sums L = Centred(sums.Over(Max(a, best - 4 * window), best), centre);
            const Sums R = Centred(sums.Over(best + w, Min(b, best + w + 4 * window)), centre);
            double h = 0, sd = 0;
            if (fitStep(L, R, h, sd)) {
                if (std::fabs(h) / sd > bestZ) {
                    bestZ = std::fabs(h) / sd;
                    bestH = h;
                }
            }
        }
        if (best < 0 || bestZ < kStepSigmas)
            continue;
        // Behind a strong reflection a step must stay when the receiver's
        // slow tail is fitted with the line: a line through its curve
        // leaves steps along it, of a fraction of a dB (the tail falls as
        // 1/time: between windows some pulses apart it bends the trace by
        // less than a dB; the tail term fitted freely would take a larger
        // step close behind the reflection for its own).
        if (st.slow >= 0 && a < st.slow + kSlowTailPulses * Max(PulseLength(), 1.0) &&
            std::fabs(bestH) < kSlowTailStep) {
            const double centre = best - a;
            const int32_t l0 = Max(a, best - window), r1 = Min(b, best + w + window);
            const Sums L = Centred(WithSlowTail(sums.Over(l0, best), l0, best, a, sums.Offset(), st.slow), centre);
            const Sums R = Centred(WithSlowTail(sums.Over(best + w, r1), best + w, r1, a, sums.Offset(), st.slow), centre);
            double h = 0, sd = 0;
            if (fitStep(L, R, h, sd)) {
                if (std::fabs(h) < kStepSigmas * sd) {
                    if (depth + 2 <= kMaxStretches) {
                        stack[depth++] = {a, best - edge, st.t0, st.rho, st.slow};
                        stack[depth++] = {best + w, b, st.t0, st.rho, st.slow};
                    }
                    continue;
                }
            }
        }
        // A rise is rarer than a loss (a fibre that scatters more), and a
        // change of slope at a splice passes for one with one line through
        // both sides: a rise must show between the lines of either side.
        if (bestH > 0) {
            const double centre = best - a;
            const Sums L = Centred(sums.Over(Max(a, best - window), best), centre);
            const Sums R = Centred(sums.Over(best + w, Min(b, best + w + window)), centre);
            const double level = std::min(L.y / L.n, R.y / R.n) + sums.Offset();
            if (TwoLineZ(L, R, centre + 0.5 * w, noise / PowerSquared(level), spread) < kConfirmSigmas) {
                if (depth + 2 <= kMaxStretches) {
                    stack[depth++] = {a, best - edge, st.t0, st.rho, st.slow};
                    stack[depth++] = {best + w, b, st.t0, st.rho, st.slow};
                }
                continue;
            }
        }
        // At or above the set threshold only, as the recalculation would keep it.
        if (std::fabs(bestH) < static_cast<double>(p.nonReflThreshold))
            continue;
        best = Clamp(StepStart(best, a, b, w + w / 2, one), a, b - 1);
        InsertRawEvent(bestH < 0 ? kRawLoss : kRawGain, best, best + w, kSubBetween);
        if (depth + 2 <= kMaxStretches) {
            stack[depth++] = {a, best - edge, st.t0, st.rho, st.slow};
            const int32_t t0 = best + pulse + filter;
            stack[depth++] = {t0 + edge, b, t0, TailExcess(t0, b, tau), st.slow};
        }
    }

    // The steps the passes found start where the trace crosses half way,
    // less the time the pulse and the receiver take to get there. (The
    // search has put its own among them; theirs keep their order.)
    RawEvent_st* e = s.raw + s.listStart;
    for (int32_t k = 0, pass = 0; k < s.count && pass < passEntries; ++k) {
        if (e[k].subCode == kSubBetween)
            continue;
        const int32_t moved = refined[pass++];
        if (e[k].kind != kRawLoss && e[k].kind != kRawGain)
            continue;
        e[k].end = static_cast<uint32_t>(Clamp(static_cast<int32_t>(e[k].end) + moved - static_cast<int32_t>(e[k].start),
                                               moved, N - 1));
        e[k].start = static_cast<uint32_t>(moved);
    }

    WeakReflections(one);
    ConfirmSteps(limit, noise, spread);
}
