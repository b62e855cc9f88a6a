// Detection set-up: run quantities, raw event list, noise threshold,
// difference signals, segments, sections and the order of the passes.
#include "dravisk/analysis/detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dravisk/analysis/detect_util.h"

using namespace detect_util;

DetectStorage_st g_detectStorage;

namespace detect_util {

const std::array<uint16_t, kFineHigh - kFineLow + 1> kFineNoiseTable = [] {
    std::array<uint16_t, kFineHigh - kFineLow + 1> t{};
    for (int32_t x = kFineLow; x <= kFineHigh; ++x) {
        int32_t v = 0;
        if (x < -16895) {
            v = -x;
        } else if (x < 16896) {
            const int32_t k = (x >> 8) + 66;
            const int32_t lo = kNoiseTable[k];
            const int32_t hi = kNoiseTable[k + 1];
            v = lo + (((x & 255) * (hi - lo)) >> 8);
        }
        t[static_cast<size_t>(x - kFineLow)] = static_cast<uint16_t>(v);
    }
    return t;
}();

const std::array<double, 4097> kPowerSquared = [] {
    std::array<double, 4097> t{};
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = std::pow(10.0, 16.0 * static_cast<double>(k) / 2500.0);
    return t;
}();

const std::array<double, kDetectMaxSamples + 2> kReciprocals = [] {
    std::array<double, kDetectMaxSamples + 2> t{};
    for (int32_t k = 1; k < kDetectMaxSamples + 2; ++k)
        t[static_cast<size_t>(k)] = 1.0 / k;
    return t;
}();

Chunk ChunkAt(int32_t i)
{
    const int32_t* d = g_detectStorage.D + i;
    Chunk c{d[0], d[0], 0};
    for (int32_t k = 0; k < kChunk; ++k) {
        c.low = d[k] < c.low ? d[k] : c.low;
        c.high = d[k] > c.high ? d[k] : c.high;
        c.sum += d[k];
    }
    return c;
}

bool ChunkAtLeast(int32_t i, int32_t low)
{
    // (The sign of any difference under 0 shows in the or of them all.)
    const int32_t* d = g_detectStorage.D + i;
    int32_t under = 0;
    for (int32_t k = 0; k < kChunk; ++k)
        under |= d[k] - low;
    return under >= 0;
}

}  // namespace detect_util

namespace {

DetectStorage_st& g_storage = g_detectStorage;

void EndList()
{
    DetectStorage_st& s = g_storage;
    RawEvent_st& e = s.raw[s.listStart + s.count];
    e = RawEvent_st{};
    e.kind = kRawListEnd;
}

// ln-based noise offset: noise level - trunc(k ln x), x from window and b.
int32_t NoiseOffset(int32_t factor, int32_t window)
{
    const RunQuantities_st& r = g_storage.run;
    const double x = window > r.b ? window - std::sqrt(static_cast<double>(r.b))
                                  : std::sqrt(static_cast<double>(window));
    return Sat32(static_cast<int64_t>(g_storage.params.noiseLevel) -
                 Trunc32(factor * std::log(x)));
}

// The median distance of d[0 .. n) (64 or more values) from their median,
// each the (n / 2)-th smallest from 0 as nth_element places it, from one
// count of the values in bins of one around a sample's median: partitioning
// thousands of values twice costs several times that. False where either
// median falls outside the bins (d is then as it was).
bool MedianDistanceByCount(const int32_t* d, int32_t n, int32_t& distance)
{
    constexpr int32_t kBins = 4096;
    constexpr int32_t kSample = 64;
    // (Bin 0 counts the values below the bins, the last those above.)
    static uint16_t count[kBins + 2];
    int32_t sample[kSample];
    for (int32_t j = 0; j < kSample; ++j)
        sample[j] = d[j * (n / kSample)];
    std::nth_element(sample, sample + kSample / 2, sample + kSample);
    const int64_t base = static_cast<int64_t>(sample[kSample / 2]) - kBins / 2;
    std::fill(count, count + kBins + 2, 0);
    for (int32_t j = 0; j < n; ++j)
        ++count[static_cast<size_t>(std::clamp<int64_t>(d[j] - base + 1, 0, kBins + 1))];
    const int32_t k = n / 2;
    int32_t seen = count[0];
    if (seen > k)
        return false;
    int32_t m = 1;
    for (; m <= kBins; ++m) {
        seen += count[m];
        if (seen > k)
            break;
    }
    if (m > kBins)
        return false;
    // The values within t of the median are those of bins m - t .. m + t.
    int32_t t = 0;
    int32_t within = count[m];
    while (within <= k) {
        ++t;
        if (m - t < 1 || m + t > kBins)
            return false;
        within += count[m - t] + count[m + t];
    }
    distance = t;
    return true;
}

// The margin a receiver's ripple asks of the difference signal D as it now
// stands: four times the spread of D (from its median distance to its
// median, which a few events do not move) over the backscatter high over
// the noise. The ripple is a fixed pattern of the receiver that averaging
// keeps, and may be larger than the module's ripple value says.
int32_t TraceRippleMargin()
{
    static int32_t d[kDetectMaxSamples];
    const DetectStorage_st& s = g_storage;
    const RunQuantities_st& r = s.run;
    const uint16_t* x = s.params.samples;
    const int32_t to = Min(r.C, r.N);
    const int32_t high = s.params.noiseLevel + 5000;
    // (Every half window: D's neighbours share most of their samples.)
    const int32_t stride = Max(1, r.w1 / 2);
    int32_t n = 0;
    for (int32_t i = Max(r.w, 0); i < to; i += stride)
        if (x[i] >= high)
            d[n++] = s.D[i];
    if (n < 64)
        return 0;
    int32_t distance = 0;
    if (!MedianDistanceByCount(d, n, distance)) {
        std::nth_element(d, d + n / 2, d + n);
        const int32_t median = d[n / 2];
        for (int32_t k = 0; k < n; ++k)
            d[k] = Abs(d[k] - median);
        std::nth_element(d, d + n / 2, d + n);
        distance = d[n / 2];
    }
    // The median distance of a normal value is 0.6745 of its deviation.
    return Trunc32(4.0 * distance / 0.6745);
}

// The same for the gap difference of pass 2, whose window means straddle
// the events: four times the spread of D that the ripple gives, from the
// second differences of window means side by side over the backscatter high
// over the noise (a step moves only the few that take it in). 0 where the
// trace holds too few windows to tell: there the windows are long, and the
// ripple averages out in them. (Pass 3 keeps the module's margin: its
// windows are long enough for the ripple to average out.)
int32_t TraceRippleMarginOfWindows()
{
    static double u[kDetectMaxSamples];
    const DetectStorage_st& s = g_storage;
    const RunQuantities_st& r = s.run;
    const int32_t W = r.W;
    if (W <= 0)
        return 0;
    const int32_t to = Min(r.C, r.N);
    const double high = s.params.noiseLevel + 5000.0;
    const int32_t stride = Max(1, W / 2);
    int32_t n = 0;
    auto mean = [&](int32_t j) { return static_cast<double>(SampleSum(s, j, j + W - 1)) / W; };
    for (int32_t j = Max(r.w, 0); j + 3 * W <= to && n < kDetectMaxSamples; j += stride) {
        const double m0 = mean(j), m1 = mean(j + W), m2 = mean(j + 2 * W);
        if (m2 < high)
            continue;
        u[n++] = std::fabs(m0 - 2.0 * m1 + m2);
    }
    if (n < 16)
        return 0;
    std::nth_element(u, u + n / 2, u + n);
    // A second difference has six times a mean's variance, a difference of
    // two means twice it; the median of a normal value's size is 0.6745 of
    // its deviation.
    const double sigma = u[n / 2] / 0.6745 / std::sqrt(6.0) * std::sqrt(2.0);
    return Trunc32(4.0 * sigma);
}

}  // namespace

DetectStorage_st& DetectStorage() { return g_storage; }
ScanParams_st& ScanParameters() { return g_storage.params; }
const RunQuantities_st& RunQuantities() { return g_storage.run; }
RawEvent_st* GetRawEvents() { return g_storage.raw; }

void InsertRawEvent(int32_t kind, int32_t start, int32_t end, int32_t subCode)
{
    DetectStorage_st& s = g_storage;
    if (s.count >= s.room - 2)
        return;  // full: dropped, as the list has always done
    // Indexes stay on the trace, whatever a pass computed.
    const int32_t last = Max(s.run.N - 1, 0);
    start = Clamp(start, 0, last);
    end = Clamp(end, 0, last);
    RawEvent_st* list = s.raw + s.listStart;
    int32_t pos = 0;
    while (pos < s.count && static_cast<int64_t>(list[pos].start) < start)
        ++pos;
    std::memmove(list + pos + 1, list + pos, sizeof(RawEvent_st) * (s.count - pos));
    RawEvent_st& e = list[pos];
    e.kind = static_cast<uint8_t>(kind);
    e.subCode = static_cast<uint8_t>(subCode);
    e.partFlag = s.params.partOffset != 0 ? 1 : 0;
    e.start = static_cast<uint32_t>(start);
    e.end = static_cast<uint32_t>(end);
    ++s.count;
    s.latestKind = kind;
    s.latestEnd = end;
}

int32_t RippleMargin(uint32_t ripple, uint16_t length)
{
    // A receiver time of 0 or 1 ns (only a 16-bit wrap of tr gives one) has
    // no logarithm to share the ripple over: the ripple is the margin.
    if (length <= 1)
        return Sat32(ripple);
    return Trunc32(static_cast<double>(ripple) / std::log10(static_cast<double>(length)));
}

int32_t NoiseThreshold(uint16_t level) { return Threshold(level); }

namespace {

// The samples' running sums (at most 16,384 x 65,535: within 32 bits). The
// difference signals are then loops the compiler can vectorise.
// Whether g_storage.sums holds the working copy's sums: from when
// DetectEvents has raised its floor to its return (no sample changes in
// between). Otherwise each difference signal makes them anew.
bool g_sumsHeld = false;

void SumSamples(const uint16_t* x, int32_t len)
{
    if (g_sumsHeld)
        return;
    int32_t* sums = g_storage.sums;
    int32_t sum = 0;
    sums[0] = 0;
    for (int32_t k = 0; k < len; ++k) {
        sum += x[k];
        sums[k + 1] = sum;
    }
}

// The index of the count-th sample under `limit` (the first is the 1st),
// or 60,000 when there are fewer. A block at a time: counting a block that
// does not hold it is a loop the compiler vectorises.
int32_t NthBelow(const uint16_t* x, int32_t n, int32_t limit, int32_t count)
{
    constexpr int32_t kBlock = 64;
    int32_t seen = 0;
    int32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        int32_t inBlock = 0;
        for (int32_t j = i; j < i + kBlock; ++j)
            inBlock += x[j] < limit ? 1 : 0;
        if (seen + inBlock >= count)
            break;
        seen += inBlock;
    }
    for (; i < n; ++i)
        if (x[i] < limit && ++seen == count)
            return i;
    return 60000;
}

// D is cleared only where a difference signal does not write it (it writes
// first .. last; none when first > last): clearing all of it first would
// pass over most of it twice.
void ClearDifferenceOutside(int32_t first, int32_t last)
{
    int32_t* D = g_storage.D;
    if (first > last) {
        std::fill(D, D + kDetectMaxSamples, 0);
        return;
    }
    std::fill(D, D + first, 0);
    std::fill(D + last + 1, D + kDetectMaxSamples, 0);
}

}  // namespace

void ComputeDifference()
{
    DetectStorage_st& s = g_storage;
    const int32_t w1 = s.run.w1;
    const int32_t N = s.run.N;
    const int32_t first = w1;
    const int32_t last = N - w1 - 1;
    if (w1 <= 0 || first > last) {
        ClearDifferenceOutside(1, 0);
        return;
    }
    ClearDifferenceOutside(first, last);
    SumSamples(s.params.samples, N);
    // D[i]: samples i-w1+1 .. i less samples i+1 .. i+w1, over w1.
    const double inverse = 1.0 / w1;
    const int32_t* P = s.sums;
    int32_t* D = s.D;
    for (int32_t i = first; i <= last; ++i)
        D[i] = DivideTrunc(2 * P[i + 1] - P[i - w1 + 1] - P[i + w1 + 1], inverse);
}

void ComputeGapDifference(int32_t from, int32_t to)
{
    DetectStorage_st& s = g_storage;
    const int32_t W = s.run.W;
    const int32_t G = s.run.G;
    from = Max(from, 0);
    to = Min(to, s.run.N);
    const int32_t len = to - from;
    const int32_t first = W;
    const int32_t last = len - W - G - 1;
    if (W <= 0 || G < 0 || to <= from || first > last) {
        ClearDifferenceOutside(1, 0);
        return;
    }
    // (The tail below repeats the last value up to len - 2.)
    ClearDifferenceOutside(first, len - 2);
    SumSamples(s.params.samples, s.run.N);
    // D[j]: samples from+j-W+1 .. from+j less samples from+j+G+1 .. from+j+G+W, over W.
    const double inverse = 1.0 / W;
    const int32_t* P = s.sums + from;
    int32_t* D = s.D;
    for (int32_t j = first; j <= last; ++j)
        D[j] = DivideTrunc(P[j + 1] - P[j - W + 1] - (P[j + G + W + 1] - P[j + G + 1]), inverse);
    // The tail repeats the last value, so a step near the end still shows
    // as a plateau.
    const int32_t value = D[last];
    for (int32_t j = last + 1; j <= len - 2 && j < kDetectMaxSamples; ++j)
        D[j] = value;
}

void BuildSegments()
{
    DetectStorage_st& s = g_storage;
    const RawEvent_st* list = s.raw + s.listStart;
    s.segmentCount = 0;
    int32_t k = 0;
    int32_t start = 0;
    if (s.count > 0 && list[0].start == 0) {
        start = static_cast<int32_t>(list[0].end);
        k = 1;
    }
    for (; k < s.count && s.segmentCount < kSegmentCount - 1; ++k) {
        s.segments[s.segmentCount++] = {start, static_cast<int32_t>(list[k].start)};
        start = static_cast<int32_t>(list[k].end);
    }
    s.segments[s.segmentCount++] = {start, s.run.N - 1};
}

void FindSections(int32_t from, int32_t to, int32_t minLength, int32_t lead, int32_t tail,
                  int32_t refLength)
{
    DetectStorage_st& s = g_storage;
    const ScanParams_st& p = s.params;
    const int32_t A = Trunc32(static_cast<double>(refLength) * p.fiberAttenuation *
                              p.sampleDistance / 1e9);
    int32_t n = 0;
    bool open = false;
    int32_t runStart = from;
    int64_t runSum = 65536;  // no real mean is that high: the first sample starts afresh
    int32_t runLength = 1;
    int32_t misses = 0;
    const int32_t e = to - lead - tail;
    // The walk reads D and the samples: keep it on both.
    const int32_t walkEnd = Min(e, s.run.N);
    int32_t i = Max(from + lead, 0);
    auto store = [&](int32_t end, int32_t level) {
        s.sections[n++] = {runStart, end, Max(level, 1), 0};
    };
    int32_t mean = DivideTrunc(runSum, Reciprocal(runLength));
    const uint16_t* x = p.samples;
    const int32_t* D = s.D;
    const int32_t least = LeastThreshold();
    // The threshold of a block's highest sample: the threshold never rises
    // with the level, so it is every sample's of the block at least.
    int32_t blockEnd = i;
    int32_t blockLeast = least;
    // Samples before this one are taken one by one (a chunk there failed).
    int32_t singly = i;
    for (; i < walkEnd; ++i) {
        // Most samples lie within the block's least threshold of the run's
        // mean: while no miss is counted they join the run in a loop of
        // their own, without a look-up. (The run is at most the walk long:
        // its reciprocal is in the table.)
        if (misses == 0) {
            while (mean < A) {
                if (i >= blockEnd) {
                    blockEnd = Min(i + kThresholdBlock, walkEnd);
                    blockLeast = Threshold(HighestSample(x, i, blockEnd));
                }
                // A chunk joins at once where each of its samples would join
                // one by one. Each lies within `spread` of the mean; the mean
                // any of them meets is off this one by at most 2 (the
                // truncations) and a weighted mean of 1 (this mean's
                // truncation, weighed by the run's length) and `spread`
                // (weighed by the chunk's): with `spread` that stays under
                // the threshold, and the mean under A.
                if (i >= singly && i + kChunk <= blockEnd) {
                    const Chunk c = ChunkAt(i);
                    const int64_t spread = std::max<int64_t>(static_cast<int64_t>(c.high) - mean,
                                                             static_cast<int64_t>(mean) - c.low);
                    const int64_t room = std::min<int64_t>(blockLeast - spread, static_cast<int64_t>(A) - mean) - 2;
                    const int64_t L = runLength;
                    if (room >= 2 && L + kChunk * spread <= (room - 1) * (L + kChunk)) {
                        runLength += kChunk;
                        runSum += c.sum;
                        mean = DivideTrunc(runSum, kReciprocals[static_cast<size_t>(runLength)]);
                        i += kChunk;
                        if (i == walkEnd)
                            break;
                        continue;
                    }
                    singly = i + kChunk;
                }
                const int32_t d = D[i];
                const int32_t dev = d > mean ? d - mean : mean - d;
                if (dev >= blockLeast)
                    break;
                ++runLength;
                runSum += d;
                mean = DivideTrunc(runSum, kReciprocals[static_cast<size_t>(runLength)]);
                if (++i == walkEnd)
                    break;
            }
            open = open || runLength >= minLength;
            if (i == walkEnd)
                break;
        }
        const int32_t d = D[i];
        // (Within 32 bits: a difference of two means of 16-bit levels, and
        // a threshold capped at 2^20 with a count of misses.)
        const int32_t dev = d > mean ? d - mean : mean - d;
        const bool near = dev < least + misses;
        int32_t thr = near ? least : Threshold(x[i]);
        if (dev < thr + misses && mean < A) [[likely]] {
            ++runLength;
            runSum += d;
            mean = DivideTrunc(runSum, Reciprocal(runLength));
            misses = 0;
            if (runLength >= minLength)
                open = true;
            continue;
        }
        if (near)
            thr = Threshold(x[i]);
        ++misses;
        if (misses < thr / 8)
            continue;  // a few stray samples do not break a run
        if (open) {
            store(i, mean);
            open = false;
            if (n == 98)
                break;
        }
        runStart = i;
        runSum = d > 0 ? d : 0;
        runLength = 1;
        mean = static_cast<int32_t>(runSum);
        misses = 0;
    }
    if (open && n < 98)
        store(i, static_cast<int32_t>(runSum / runLength));

    if (n >= 1 && s.sections[0].start > 2 * s.run.w && from == 0) {
        std::memmove(s.sections + 1, s.sections, sizeof(Section_st) * n);
        s.sections[0] = {s.run.w, s.sections[1].start - s.run.w, s.sections[1].level, 1};
        ++n;
    }
    if (refLength != 0 && n == 0) {
        int32_t smallest = 65535;
        int32_t largest = 0;
        for (int32_t j = Max(from + lead, 0); j < walkEnd; ++j) {
            smallest = Min(smallest, s.D[j]);
            largest = Max(largest, s.D[j]);
        }
        int32_t level = A / 5;
        level = Max(level, smallest);
        level = Min(level, largest);
        level = Max(level, 1);
        s.sections[n++] = {from, e, level, 1};
    }
    s.sections[n++] = {e, 0, 0, 0};
    s.sectionCount = n;
}

namespace detect_util {

double NoiseOfOneSample(int32_t from, int32_t to)
{
    static double u[kDetectMaxSamples / 4 + 2];
    const uint16_t* x = g_storage.params.samples;
    int32_t n = 0;
    for (int32_t i = Max(from, 1); i + 1 < to && n < kDetectMaxSamples / 4; i += 4) {
        const double d = x[i] - 0.5 * (x[i - 1] + x[i + 1]);
        u[n++] = d * d * PowerSquared(x[i]);
    }
    if (n < 8)
        return 0.0;
    std::nth_element(u, u + n / 2, u + n);
    // The median of a squared normal value is 0.4549 of its variance; a
    // sample less its neighbours' mean has 1.5 times a sample's.
    return u[n / 2] / 0.4549 / 1.5;
}

}  // namespace detect_util

double ReceiverSamples()
{
    const ScanParams_st& p = g_storage.params;
    const double dt = 2.0 * (p.refractiveIndex / 100000.0) * (p.sampleDistance * 1e-6) / 299792458.0;
    const double omega = p.receiverBandwidth * 1000.0 * 2.0 * 3.141592653589793;
    return omega * dt > 0 ? 1.0 / (omega * dt) : 0.0;
}

int32_t PulseSamples()
{
    const ScanParams_st& p = g_storage.params;
    return p.sampleDistance ? Max(1, Trunc32(p.pulseWidth * 100000.0 / p.sampleDistance + 0.5)) : 1;
}

int32_t ReflectionDecayEnd(int32_t start, int32_t end, double fraction)
{
    const DetectStorage_st& s = g_storage;
    const uint16_t* x = s.params.samples;
    const int32_t last = Max(s.run.N - 1, 0);
    start = Clamp(start, 0, last);
    end = Clamp(end, start, last);
    int32_t peak = start;
    for (int32_t i = start; i <= end; ++i)
        if (x[i] > x[peak])
            peak = i;
    // The excess of the peak over the backscatter before it; at the front,
    // where there is none, over the lowest level the entry reaches.
    double base = 0;
    int64_t sum = 0;
    int32_t n = 0;
    for (int32_t i = Max(start - s.run.q - 2, 0); i < start; ++i, ++n)
        sum += x[i];
    if (n > 0) {
        base = static_cast<double>(sum) / n;
    } else {
        int32_t low = x[end];
        for (int32_t i = Max(end - s.run.q, start); i <= end; ++i)
            low = Min(low, x[i]);
        base = low;
    }
    const double excess = std::pow(10.0, (x[peak] - base) / 5000.0) - 1.0;
    // An excess under one sample's noise is no longer told from the
    // backscatter (the noise's share of the power, 2171 trace units to 1).
    if (s.run.noiseOne > 0)
        fraction = std::max(fraction, std::sqrt(s.run.noiseOne / PowerSquared(base)) / 2171.0);
    const double tail = excess > fraction ? ReceiverSamples() * std::log(excess / fraction) : 0.0;
    // The decay starts when the pulse has passed: a long pulse's reflection
    // stands as a plateau of its length.
    const int32_t fall = Max(peak, start + PulseSamples());
    return Min(end, fall + static_cast<int32_t>(s.params.filter % 100) + Trunc32(std::min(tail + 0.5, 1e6)));
}

RawEvent_st* DetectEvents(uint16_t mode)
{
    g_sumsHeld = false;
    struct Release {
        ~Release() { g_sumsHeld = false; }
    } release;
    DetectStorage_st& s = g_storage;
    ScanParams_st& p = s.params;
    RunQuantities_st& r = s.run;

    // 1. The list.
    r.E = 65535;
    if (mode == 1) {
        s.listStart = 0;
        s.room = kRawEventCount;
    } else {
        s.listStart = Min(s.listStart + s.count, kRawEventCount - 1);
        s.room = kRawEventCount - s.listStart;
    }
    s.count = 0;
    s.latestKind = 0;
    s.latestEnd = 0;
    r.N = Min(p.numSamples, kDetectMaxSamples);
    r.R = 60000;
    r.C = 60000;
    r.Cdeep = 60000;
    r.noiseOne = 0;

    // Divisors of the run quantities: a record without them finds nothing.
    if (p.samples == nullptr || p.sampleDistance == 0 || p.refractiveIndex == 0 ||
        p.pulseWidth == 0 || p.receiverBandwidth == 0) {
        EndList();
        return s.raw;
    }

    // 2.-4. Pass flag, ripple, backscatter level, threshold floor.
    r.passFlag = 0;
    r.rippleUsed = p.fiberRipple;
    r.B = Sat32(static_cast<int64_t>(p.scatterCoefficient) -
                Trunc32((std::log10(static_cast<double>(p.pulseWidth)) - 3.0) * 10000.0));
    int64_t F = 0;
    if (p.reflThreshold != 0)
        F = Trunc64((static_cast<double>(r.B) - p.reflThreshold) * 0.3 + 0.5);
    if (p.nonReflThreshold * 0.7 < static_cast<double>(F))
        F = Trunc64(p.nonReflThreshold * 0.7 + 0.5);
    r.F = Sat32(std::min<int64_t>(F, 500));

    // 5.-9. Receiver time, bandwidth and pulse lengths.
    r.tr = static_cast<uint16_t>(Trunc32(500000.0 / p.receiverBandwidth + 0.5));
    r.b = static_cast<uint16_t>(static_cast<uint64_t>(r.tr) * 100000u / p.sampleDistance);
    if (r.tr < p.pulseWidth)
        r.tr = static_cast<uint16_t>(r.tr + p.pulseWidth);  // a sum, not the larger
    r.w = Low16(r.tr * 299792458.0 / (p.refractiveIndex * 0.01) / 2.0 / p.sampleDistance);
    r.Lw = Trunc32(r.tr * 299792458.0 / (p.refractiveIndex * 20.0));
    const int32_t filterExtra = static_cast<int32_t>(p.filter % 100);
    r.w += filterExtra;
    r.b = static_cast<uint16_t>(r.b + filterExtra);
    r.w = Max(r.w, 3);
    r.h = 0;
    r.q = 0;
    r.W = 0;
    r.G = 0;
    r.G0 = 0;
    p.gap = 0;

    // 10. Shorter than one pulse: the launch at most.
    r.w1 = 0;
    if (r.w >= r.N) {
        if (static_cast<int64_t>(p.startPosition) <= r.Lw)
            InsertRawEvent(kRawReflective, 0, 0, kSubPlain);
        EndList();
        return s.raw;
    }

    // 11.-13.
    r.h = r.w / 2;
    r.q = r.w / 4;
    if (r.h <= 2)
        r.h = 2;
    if (r.q <= 2)
        r.q = 2;
    if (r.w < 5)
        r.w1 = r.w;
    else if (r.h < 5)
        r.w1 = r.h;
    else
        r.w1 = r.q;
    r.w1 = Max(r.w1, 3);
    p.passWindow = r.w1;
    r.Smax = Trunc32(p.receiverBandwidth / 7.3 * r.w1 * p.sampleDistance / 1000000.0 + 0.5);
    r.M = RippleMargin(r.rippleUsed, r.tr);
    r.O = NoiseOffset(650, r.w1);

    // 14. Raise the floor; find where the backscatter has sunk into the noise
    // (R counts the samples as they came, C and Cdeep as raised).
    const int32_t floor = p.noiseLevel > 4500 ? p.noiseLevel - 4000 : 500;
    const int32_t lowLimit = p.noiseLevel + 2000;
    const int32_t deepLimit = p.noiseLevel - 1000;   // for the step search between events
    r.R = NthBelow(p.samples, r.N, floor, r.w);
    for (int32_t i = 0; i < r.N; ++i)
        p.samples[i] = static_cast<uint16_t>(Max(p.samples[i], floor));
    r.C = NthBelow(p.samples, r.N, lowLimit, r.w);
    r.Cdeep = NthBelow(p.samples, r.N, deepLimit, r.w);
    SumSamples(p.samples, r.N);
    g_sumsHeld = true;

    // The noise of one sample over the backscatter (at unit power): what a
    // reflection's decay and a step are told from.
    r.noiseOne = NoiseOfOneSample(r.w, Min(r.Cdeep, r.N));

    // 15. Pass 1: reflective events.
    ComputeDifference();
    r.M = Max(r.M, TraceRippleMargin());
    BuildSegments();
    ScanReflective();

    // 16. Pass 2: short, sharp steps.
    bool nonReflective = true;
    r.passFlag = 1;
    r.rippleUsed = p.fiberRipple / 2;
    r.M = RippleMargin(r.rippleUsed, r.tr);
    r.G = r.w;
    r.G0 = r.w;
    p.gap = r.G;
    r.W = r.w > 80 ? r.w / 4 : r.w > 40 ? r.w / 2 : r.w > 20 ? r.w : 2 * r.w;
    if (3 * r.W + r.G >= r.N) {
        nonReflective = false;
    } else {
        BuildSegments();
        ComputeGapDifference(0, r.N);
        r.M = Max(r.M, TraceRippleMarginOfWindows());
        r.O = NoiseOffset(900, r.W);
        ScanNonReflective();
    }

    // 17. Pass 3: small steps.
    if (nonReflective) {
        r.passFlag = 0;
        r.rippleUsed = p.fiberRipple;
        r.M = RippleMargin(r.rippleUsed, r.tr);
        r.G = r.w;
        r.G0 = r.w;
        p.gap = r.G;
        r.W = r.w > 80 ? r.w : r.w > 40 ? 2 * r.w : r.w > 20 ? 4 * r.w : 8 * r.w;
        if (3 * r.W + r.G < r.N) {
            BuildSegments();
            ComputeGapDifference(0, r.N);
            r.O = NoiseOffset(1100, r.W);
            ScanNonReflective();
        }
    }

    // The steps the window passes left between the events found; then a
    // fibre end that only falls into the noise (the step found at its fall,
    // when there is one, is that end).
    if (nonReflective) {
        ScanResidualSteps();
        AddFibreEnd();
    }

    // 18.-19.
    if (r.C < r.N)
        InsertRawEvent(kRawBackscatterEnd, r.C, r.C, kSubPlain);
    EndList();
    return s.raw;
}
