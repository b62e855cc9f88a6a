// The fibre end where it does not reflect (or too weakly for the reflective
// pass): the point after which the trace holds only noise. The reflective
// pass finds a reflecting end; a cleaved or broken fibre, or one that ends in
// an index-matched plug, only falls into the noise, often by less than the
// end threshold, and would otherwise be a loss or nothing at all.
#include <algorithm>
#include <cmath>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/detect_util.h"

using namespace detect_util;

namespace {

// A block of the noise must stand this many of its standard deviations over
// the noise's own mean to count as backscatter.
constexpr double kAboveNoise = 4.0;
// The least fall into the noise taken for a fibre end, 0.001 dB: less is a
// fibre whose backscatter fades rather than ends. (The noise stands on the
// floor the working copy is raised to: a fall to it is less than the
// backscatter's margin over the noise.)
constexpr double kLeastFall = 2000.0;

// A reflection shows where its trace rises this much (0.001 dB) over its
// start: more than single samples' noise and a receiver's ripple give.
constexpr int32_t kShowsRise = 200;

// The mean of samples [from, to), from the run's running sums.
double Mean(int32_t from, int32_t to)
{
    return to > from ? static_cast<double>(SampleSum(g_detectStorage, from, to - 1)) / (to - from) : 0.0;
}

}  // namespace

int32_t FindFibreEnd(int32_t* fallAt)
{
    DetectStorage_st& s = DetectStorage();
    const ScanParams_st& p = s.params;
    RunQuantities_st& r = s.run;
    const uint16_t* x = p.samples;
    const int32_t N = r.N;
    const int32_t w = r.w;
    // (A long pulse's trace may hold only eight of them: the noise behind
    // the end needs six blocks of half a pulse.)
    if (p.endThreshold == 0 || r.E != 65535 || w <= 0 || N < 8 * w)
        return -1;

    // The noise: the median of the block means over the trace's last
    // sixteenth (noise where the fibre ends in the trace), which
    // must lie under the detection's noise level (else the fibre runs on
    // past the trace); its spread from their median distance to it.
    const int32_t block = Max(64, w / 2);   // the noise of one sample is dBs
    static double means[kDetectMaxSamples / 64 + 2];
    static double distance[kDetectMaxSamples / 64 + 2];
    int32_t blocks = 0;
    for (int32_t j = N - block; j >= N - Max(N / 16, 6 * block) && j >= 0; j -= block)
        means[blocks++] = Mean(j, j + block);
    if (blocks < 6)
        return -1;
    std::copy(means, means + blocks, distance);
    std::nth_element(distance, distance + blocks / 2, distance + blocks);
    const double noiseMean = distance[blocks / 2];
    if (noiseMean > p.noiseLevel)
        return -1;
    for (int32_t k = 0; k < blocks; ++k)
        distance[k] = std::fabs(means[k] - noiseMean);
    std::nth_element(distance, distance + blocks / 2, distance + blocks);
    // The median distance of a normal value is 0.6745 of its deviation.
    // Where the noise lies on the raised floor most blocks are alike and a
    // few stand higher: the spread is at least a quarter of a dB.
    const double ownSpread = distance[blocks / 2] / 0.6745;
    const double spread = std::max(ownSpread, 250.0);
    const double bar = noiseMean + kAboveNoise * spread;

    // Back from the trace's end, the first block that stands over the noise
    // with the two before it: the backscatter's last.
    int32_t last = -1;
    for (int32_t j = N - block; j >= 3 * block; j -= block) {
        if (Mean(j, j + block) > bar && Mean(j - block, j) > bar && Mean(j - 2 * block, j - block) > bar) {
            last = j + block;
            break;
        }
    }
    if (last < 0 || last >= N - block)
        return -1;

    // The backscatter before it, as a line over the pulses before its fall,
    // and where the trace leaves that line for the noise.
    const int32_t lineEnd = Max(last - w - block, 2);
    const int32_t lineStart = Max(lineEnd - 4 * w, 0);
    if (lineEnd - lineStart < 4)
        return -1;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int32_t i = lineStart; i < lineEnd; ++i) {
        const double v = x[i];
        sx += i;
        sy += v;
        sxx += static_cast<double>(i) * i;
        sxy += i * v;
    }
    const double n = lineEnd - lineStart;
    const double den = n * sxx - sx * sx;
    const double slope = den != 0 ? (n * sxy - sx * sy) / den : 0.0;
    const double icpt = (sy - slope * sx) / n;
    auto line = [&](int32_t i) { return icpt + slope * i; };
    if (line(last) - noiseMean < kLeastFall)
        return -1;   // the backscatter fades into the noise: no end to tell
    // The fall: where the trace last leaves the upper half between the line
    // and the noise (three samples running, the mean of three each), then
    // back to where it was a tenth of the way down, or further where the
    // noise asks for it.
    double rss = 0;
    for (int32_t i = lineStart; i < lineEnd; ++i)
        rss += (x[i] - line(i)) * (x[i] - line(i));
    const double sigma3 = std::sqrt(rss / n / 3.0);
    const double fall = line(last) - noiseMean;
    const double share = std::clamp(4.0 * sigma3 / fall, 0.1, 0.5);
    auto down = [&](int32_t i) { return (line(i) - (x[i - 1] + x[i] + x[i + 1]) / 3.0) / (line(i) - noiseMean); };
    // (Back from the noise: a loss just before the end is not its fall.)
    int32_t half = -1;
    for (int32_t i = Min(last + block + 2 * w, N - 2); i > Max(lineEnd, 1); --i)
        if (down(i) < 0.5 && down(i - 1) < 0.5 && down(i - 2) < 0.5) {
            half = i + 1;
            break;
        }
    // An end falls into the noise within a pulse; backscatter that only
    // fades into it is no end.
    if (half < 0 || half + w + block > N || Mean(half + w, half + w + block) > noiseMean + 2.0 * spread)
        return -1;
    // Backscatter that sinks into a noise floor that is correlated over
    // pulses and wanders is not told from an end by its last fall alone: the
    // noise lifts the trace and lets it fall again. An end's trace stands on
    // the backscatter until it falls, comes down to the noise within a pulse
    // and did not rise before it.
    // (Under the half-way level in the pulses before the fall: it had sunk
    // already, and came back with the noise.)
    const double halfway = 0.5 * (line(last) + noiseMean);
    for (int32_t j = half - w - block; j >= lineEnd; j -= block)
        if (Mean(j, j + block) < halfway - spread)
            return -1;
    // (A pulse after it is half way down, not nine tenths of the way to the
    // noise, the noise's own spread aside.)
    if (Mean(half + w, half + w + block) - noiseMean > 0.1 * fall + 2.0 * ownSpread)
        return -1;
    // (A line before it that rises beyond its noise: the noise lifted by the
    // floor's wander, not backscatter.)
    if (slope > 4.0 * LineSlopeNoise(rss, n))
        return -1;
    // Its fall takes a pulse: what lies further back than that under the
    // line is a loss before the end, not the start of its fall.
    int32_t end = half;
    while (end > Max(Max(lineEnd, 1), half - w) && down(end - 1) >= share)
        --end;
    if (fallAt != nullptr)
        *fallAt = half;
    end = Max(end - Trunc32(PulseSamples() / 10.0 + ReceiverSamples() / 2.0 + 0.5), 0);
    return end;
}

void AddFibreEnd()
{
    DetectStorage_st& s = DetectStorage();
    RunQuantities_st& r = s.run;
    int32_t half = -1;
    const int32_t end = FindFibreEnd(&half);
    if (end < 0)
        return;
    // A step the passes found at the fall is the end; else the end is entered.
    // Of two there, the later that starts before the trace is half way down:
    // the one before it is a loss just before the end.
    RawEvent_st* list = s.raw + s.listStart;
    int32_t nearest = -1;
    for (int32_t k = 0; k < s.count; ++k) {
        const int32_t at = static_cast<int32_t>(list[k].start);
        if ((list[k].kind != kRawLoss && list[k].kind != kRawGain) || std::abs(at - end) > r.w)
            continue;
        const int32_t was = nearest >= 0 ? static_cast<int32_t>(list[nearest].start) : -1;
        if (nearest < 0 || (at <= half ? at > was || was > half : was > half && at < was))
            nearest = k;
    }
    const int32_t last = Max(r.N - 1, 0);
    if (nearest < 0) {
        // The end inside a reflection's entry (one too weak for the
        // reflective pass, found at the fall): a reflection that rises over
        // its start and falls within two pulses is the end's own; an entry
        // that never rises there ends where the end starts.
        for (int32_t k = 0; k < s.count; ++k) {
            RawEvent_st& e = list[k];
            const int32_t from = static_cast<int32_t>(e.start), to = static_cast<int32_t>(e.end);
            if (e.kind != kRawReflective || from == 0 || end < from || end >= to)
                continue;
            int32_t peak = SampleAt(s, from);
            for (int32_t i = from + 1; i < end; ++i)
                peak = Max(peak, SampleAt(s, i));
            if (end - from <= 2 * r.w && peak > SampleAt(s, from) + Max(LeastThreshold(), kShowsRise)) {
                e.subCode = kSubFiberEnd;
                r.E = static_cast<uint16_t>(from);
                return;
            }
            e.end = static_cast<uint32_t>(Max(end - 1, from));
        }
    }
    // (Where the step found there lies: its fit places a fall better than
    // the crossing of a line does.)
    if (nearest >= 0) {
        list[nearest].kind = kRawLoss;
        list[nearest].subCode = kSubFiberEnd;
        r.E = static_cast<uint16_t>(list[nearest].start);
        return;
    }
    InsertRawEvent(kRawLoss, end, Min(end + r.w, last), kSubFiberEnd);
    r.E = static_cast<uint16_t>(end);
}
