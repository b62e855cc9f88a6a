// Pass 1 of the detection: reflective events (launch, connectors, mechanical
// splices, the fibre end) found in the pass-1 difference signal, where a
// reflection shows as a dip followed by a long positive stretch.
#include <cmath>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/detect_util.h"

using namespace detect_util;

namespace {

// Kept across the segments of one run of the pass.
struct ReflectiveState {
    int32_t P = 0;          // floor before the latest reflective event
    bool deadZone = false;
    int32_t L = 0;          // end of the latest entry made by this pass
};

enum class After { NextSample, SegmentEnds, PassEnds };

// Over the floor before a reflection, the trace still stands this much
// (0.001 dB) where the receiver has not recovered from it yet: a real
// receiver's slow tail lands 4.5 dB or more over the backscatter.
constexpr int32_t kRecoveringDb = 1000;

// Whether a sample of from .. to - 1 stands over `level`. A block's highest
// first: the walk runs to the trace's end behind every reflection, and a
// block's highest is a loop the compiler vectorises.
bool AnyAbove(const uint16_t* x, int32_t from, int32_t to, int32_t level)
{
    constexpr int32_t kBlock = 64;
    for (int32_t j = from; j < to; j += kBlock)
        if (HighestSample(x, j, Min(j + kBlock, to)) > level)
            return true;
    return false;
}

// Whether the trace's last quarter pulse still stands high over the noise
// where a reflection's decay has never ended: a receiver that recovers
// slowly after a strong reflection, its tail cut by the range. No fibre goes
// on behind such a reflection: it is the end.
bool DecayReachesTheEnd()
{
    const DetectStorage_st& s = DetectStorage();
    const int32_t N = s.run.N;
    const int32_t span = Max(s.run.q, 2);
    if (s.params.endThreshold == 0 || N < span)
        return false;
    return SampleSum(s, N - span, N - 1) > static_cast<int64_t>(span) * (s.params.noiseLevel + 2000);
}

// Whether the trace's last quarter pulse, over the noise level, still
// stands over the floor before a reflection strong enough for a receiver's
// slow recovery: its tail, cut by the range. Behind a connector the fibre
// never stands higher than it did before it; the tail lands 4.5 dB or more
// over the backscatter and may fall no faster than a fibre.
bool TailRunsPastTheRange(int32_t floorBefore, int32_t peak)
{
    const DetectStorage_st& s = DetectStorage();
    const int32_t N = s.run.N;
    const int32_t span = Max(s.run.q, 2);
    if (s.params.endThreshold == 0 || floorBefore <= 0 || peak - floorBefore < kNoSlowRecoveryDb || N < span)
        return false;
    const int64_t bar = Max(floorBefore + kRecoveringDb, s.params.noiseLevel);
    return SampleSum(s, N - span, N - 1) >= static_cast<int64_t>(span) * bar;
}

// Enters the reflection from st as the fibre end, up to where the trace
// has sunk 1 dB under the noise level (or the segment ends at b).
After EnterFibreEnd(int32_t st, int32_t from, int32_t b)
{
    DetectStorage_st& s = DetectStorage();
    int32_t j = from;
    while (j < b - 1 && SampleAt(s, j) > s.params.noiseLevel - 1000)
        ++j;
    InsertRawEvent(kRawReflective, st, j, kSubFiberEnd);
    s.run.E = static_cast<uint16_t>(Clamp(st, 0, 65535));
    return After::PassEnds;
}

// Steps 7 and 8: end of the event starting at st, walking from i; enters it.
After EndSearch(ReflectiveState& rs, int32_t k, int32_t b, int32_t st, int32_t& i,
                int32_t peak, int32_t floorBefore)
{
    DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const uint16_t* x = s.params.samples;
    const int32_t N = r.N;
    const int32_t w = r.w;
    const int32_t w1 = r.w1;
    const int32_t h = r.h;

    // a. The next section start bounds the decay walk.
    int32_t nextStart = s.sections[k].start;
    if (st >= s.sections[k].start && k + 1 < s.sectionCount)
        nextStart = s.sections[k + 1].start;

    // b. Follow the decay while D stays above half its running top.
    int32_t cur = Min(DAt(s, i), r.Smax);
    while (i < b - h && i < nextStart && DAt(s, i) >= (cur >> 1)) {
        if (DAt(s, i) > cur)
            cur = Min(DAt(s, i), r.Smax);
        ++i;
    }

    // c.
    int32_t T = i;
    int32_t minRun = Clamp(i - st - w, 3, 4 * w);

    // d. Wait for D to settle for minRun samples, or for a new rise.
    ++i;
    int32_t run = 0;
    int32_t end = 0;
    bool ended = false;
    while (i <= b - 1 && i < N) {
        const int32_t t = Threshold(x[i]);
        const int32_t d = s.D[i];
        if (d < cur) {
            if (d < -t) {
                // A new rise right behind: end at the lowest sample before it.
                i = Max(i - w1, 0);
                const int32_t stop = Min(Min(i + 2 * w1 - 1, b - 1), N - 1);
                end = i;
                for (int32_t j = i; j <= stop; ++j)
                    if (x[j] < x[end])
                        end = j;
                rs.deadZone = true;
                ended = true;
                break;
            }
            if (d > 0)
                run = 0;
        } else if (floorBefore != 0 && x[i] >= floorBefore + 3000) {
            // A second peak: the decay starts again.
            cur = d;
            T = i;
            minRun = Clamp(i - st - w, 3, 4 * w);
        } else {
            if (++run == 1)
                end = i;
            if (run >= minRun) {
                end = Max(end - w1, T);
                rs.deadZone = false;
                ended = true;
                break;
            }
        }
        if (d < cur)
            cur = static_cast<int32_t>((3 * static_cast<int64_t>(cur) + d) >> 2);
        ++i;
    }
    if (!ended) {
        end = i;
        rs.deadZone = false;
    }
    // A decay that never settles before the trace ends leaves nothing behind
    // the reflection but its own decay (in the noise the end's tests below
    // judge).
    const int32_t span = Max(r.q, 2);
    const bool runsOut = !ended && i >= N - 1 && DecayReachesTheEnd();

    // 8. The entry.
    if (runsOut || IsFiberEnd(st, end, rs.P, peak))
        return EnterFibreEnd(st, end, b);
    // The entry ends where the decay has left the backscatter, not where
    // the trace behind it settles: a step close behind would be taken into
    // it, and with it the only backscatter between the two. The search goes
    // on where the trace has settled: the rest of the decay is no new peak.
    // Where the trace there still stands well over the floor before, the
    // receiver is still recovering from a strong reflection: its slow tail
    // is the reflection's, and the entry runs to where the trace settles.
    end = Max(end, T);
    const int32_t settled = end;
    const int32_t decayed = Max(ReflectionDecayEnd(st, end, 0.002), st + PulseSamples());
    if (decayed < end) {
        const double level = static_cast<double>(SampleSum(s, decayed, decayed + span - 1)) / span;
        if (rs.P == 0 || level < rs.P + kRecoveringDb)
            end = decayed;
    }
    InsertRawEvent(kRawReflective, st, end, kSubPlain);
    rs.L = end;
    i = settled + 1;
    if (i > b - w1 - w)
        return After::SegmentEnds;
    return After::NextSample;
}

}  // namespace

void ScanReflective()
{
    DetectStorage_st& s = DetectStorage();
    const ScanParams_st& p = s.params;
    const RunQuantities_st& r = s.run;
    const uint16_t* x = p.samples;
    const int32_t N = r.N;
    const int32_t w = r.w;
    const int32_t w1 = r.w1;
    const int32_t h = r.h;
    const int32_t noise = p.noiseLevel;
    const int32_t least = LeastThreshold();
    ReflectiveState rs;

    for (int32_t seg = 0; seg < s.segmentCount; ++seg) {
        const int32_t a = s.segments[seg].start;
        const int32_t b = Min(s.segments[seg].end, N - 1);
        if (a > r.E)
            return;
        FindSections(a, b, 2 * w, w1, 0, w1);
        int32_t k = 0;
        int32_t level = s.sections[0].level;
        if (level == 0)
            continue;

        int32_t i = a + h;
        After next = After::NextSample;

        // 3. The launch at the front of a trace that starts at the instrument.
        if (a == 0 && static_cast<int64_t>(p.startPosition) <= r.Lw) {
            int32_t t = 0;
            for (i = 0; i <= t + h && i < b - 1; ++i)
                if (x[i] <= noise)
                    t = i;
            int32_t peak = 0;
            int32_t peakIndex = 0;
            bool settled = false;  // the trace has stopped rising after the peak
            for (i = t; i < b && i < peakIndex + 2 * w; ++i) {
                // A new rise once the front has stopped rising is the next
                // reflection, not the launch's: taken for its peak, a
                // connector two pulses out would vanish into the launch.
                if (settled && i < kDetectMaxSamples &&
                    s.D[i] < -Threshold(x[Min(i + w1 / 2, N - 1)]))
                    break;
                if (x[i] > peak) {
                    peak = x[i];
                    peakIndex = i;
                }
                if (x[i] < peak - 1000)
                    break;
                if (i > peakIndex && i < kDetectMaxSamples && s.D[i] >= 0)
                    settled = true;
            }
            i = Clamp(i, 0, N - 1);
            if (x[i] >= peak - 1000) {
                // The front never decays by 1 dB: a launch of one pulse.
                i = w + w1;
                if (!IsFiberEnd(0, i, 0, peak)) {
                    InsertRawEvent(kRawReflective, 0, i, kSubPlain);
                    rs.L = i;
                }
            } else {
                // Find where the launch slope ends, then its end as for any
                // reflection.
                int32_t d = s.D[i];
                int32_t jStar = i;
                for (int32_t j = 0; j < s.sections[0].start && j < kDetectMaxSamples; ++j) {
                    const int32_t dj = s.D[j];
                    if (2 * static_cast<int64_t>(d) < 3 * static_cast<int64_t>(dj))
                        jStar = j;
                    if (dj > d)
                        d = dj;
                    if (dj < 0 && j > 2 * w1 && j > i)
                        break;
                }
                i = jStar;
                next = EndSearch(rs, k, b, 0, i, peak, 0);
            }
        }
        if (next == After::PassEnds)
            return;
        if (next == After::SegmentEnds)
            continue;

        // 5. Main walk.
        int32_t singly = i;
        while (i <= b - w1 - w) {
            // a. Section advance.
            if (k + 1 < s.sectionCount) {
                const Section_st& nx = s.sections[k + 1];
                if (i >= nx.start && (nx.level <= level || i >= nx.start + w1)) {
                    ++k;
                    level = nx.level;
                }
            }
            // Most of the walk lies within the least threshold under the
            // level, short of the next section and of the walk's end: a
            // chunk of it is passed over at once.
            // (Where one is not, its samples are taken one by one.)
            if (i >= singly && !rs.deadZone && i + kChunk - 1 <= b - w1 - w &&
                (k + 1 >= s.sectionCount || i + kChunk - 1 < s.sections[k + 1].start)) {
                if (ChunkAtLeast(i, level - least)) {
                    i += kChunk;
                    continue;
                }
                singly = i + kChunk;
            }
            const int32_t di = s.D[i];
            // b.-d. Noise tests, skipped in the dead zone of a reflection.
            // (At or over the level is within the least threshold under it.)
            if (!rs.deadZone && di >= level - least) {
                ++i;
                continue;
            }
            const int32_t t = Threshold(x[Min(i + w1 / 2, N - 1)]);
            if (!rs.deadZone && di >= level - t) {
                ++i;
                continue;
            }
            if (rs.deadZone && di >= level) {
                rs.deadZone = false;
                ++i;
                continue;
            }
            // e. The dip.
            int32_t m = 0;
            int32_t dmin = s.D[i];
            int32_t jmin = i;
            for (m = 0; m < w1 && s.D[i + m] < level - t; ++m) {
                if (s.D[i + m] < dmin) {
                    dmin = s.D[i + m];
                    jmin = i + m;
                }
            }
            // f. A short dip is noise.
            if (!rs.deadZone && m <= w1 / 2) {
                i = i + m + 1;
                if (i > b - w)
                    break;
                continue;
            }
            // g. A shallow dip must be followed by the decay within a pulse.
            if (!rs.deadZone && dmin >= -1000) {
                int32_t mm = 0;
                while (mm < w && jmin + mm < b - 1 &&
                       s.D[jmin + mm] <= level + Threshold(x[jmin + mm]))
                    ++mm;
                if (mm == w || jmin + mm == b - 1) {
                    i = i + h + 1;
                    if (i - 1 > b - w1 - w)
                        break;
                    continue;
                }
            }
            // h. A reflection at jmin.
            int32_t peak = 0;
            for (int32_t j = jmin; j < Min(jmin + w, N); ++j)
                peak = Max(peak, x[j]);
            // i. Its start: the latest point clearly below the reflection,
            // searched back one pulse from every lower point found, and not
            // into the event before it (the front's rise is lower still).
            int32_t f = x[jmin];
            int32_t st = jmin;
            for (int32_t j = jmin; st - j < w && j > 0 && j > rs.L; --j) {
                if (x[j] > noise && x[j] < f - Threshold(x[j])) {
                    f = x[j];
                    st = j;
                }
            }
            if (st != 0 && x[st - 1] < x[st])
                --st;
            st = Clamp(Max(st, rs.L), 0, N - 1);
            // j. Too close to the segment end for a decay.
            if (st + w >= b - w) {
                InsertRawEvent(kRawReflective, st, b, kSubToSegmentEnd);
                break;
            }
            // k. Floor before the event.
            int32_t floorBefore = x[st];
            for (int32_t j = st - 3; j <= st - 1; ++j)
                if (j > 0)
                    floorBefore = Max(floorBefore, x[j]);
            if (rs.P != 0 && floorBefore > rs.P) {
                floorBefore = rs.P;
            } else if (!(s.count > 0 && s.latestKind == kRawReflective &&
                         s.latestEnd + h >= st)) {
                rs.P = floorBefore;
            }
            // l. Does the level stay high for 3 pulses?
            i = st + w;
            const int32_t limit = Min(i + 3 * w, b);
            while (i < limit - 1 && x[i] > peak - 1000 && x[i] > floorBefore) {
                peak = Max(peak, x[i]);
                ++i;
            }
            if (i < limit - 1) {
                next = EndSearch(rs, k, b, st, i, peak, floorBefore);
                if (next == After::PassEnds)
                    return;
                if (next == After::SegmentEnds)
                    break;
                continue;
            }
            // n. It does: skip until D has stayed above the level a while.
            // (Where it stays so to the end of the trace, the reflection is
            // the end: a receiver that recovers slowly, clipped.)
            if (i >= b - w1 - w && DecayReachesTheEnd()) {
                EnterFibreEnd(st, i, b);
                return;
            }
            int32_t c = 0;
            while (i < b - w1 - w) {
                ++i;
                if (s.D[i] > level) {
                    if (++c > w / 2)
                        break;
                } else {
                    c = 0;
                }
            }
        }
    }
}

int IsFiberEnd(int32_t a, int32_t e, int32_t pFloor, int32_t k)
{
    DetectStorage_st& s = DetectStorage();
    const ScanParams_st& p = s.params;
    const RunQuantities_st& r = s.run;
    const uint16_t* x = p.samples;
    const int32_t N = r.N;
    const int32_t w = r.w;
    const int32_t h = r.h;
    const int32_t q = r.q;
    const int32_t noise = p.noiseLevel;
    const double u = static_cast<double>(p.fiberAttenuation) * p.sampleDistance / 1e9;
    const double u2 = 2.5 * u;
    const int64_t endThr = p.endThreshold;

    // 1.
    if (p.endThreshold == 0)
        return 0;
    // An event end beyond the trace has nothing after it to judge.
    if (e < 0 || e >= N)
        return 0;

    // 2. The lowest level around the event end.
    int32_t f = x[e];
    for (int32_t j = Max(e - h, 0); j < Min(e + h, N - 1); ++j)
        if (x[j] <= f)
            f = x[j];
    // 3. Strong signal comes back.
    const int32_t half = (f + k) / 2;
    if (AnyAbove(x, e + 1, N, half))
        return 0;
    // 4.
    if (f < noise)
        return 1;
    // Backscatter goes on behind the reflection: the pulse after its end
    // stands within half the end threshold of the floor before it. A
    // connector a few pulses before the end is no end, however far the
    // trace falls behind it. Behind a reflection strong enough for a
    // receiver's slow recovery (a clipped one may stand higher than it
    // shows) the trace may be the receiver's tail, which passes the floor on
    // its way down, fibre or none: there it is backscatter only where it
    // falls no faster than the fibre. (Only where the event ends within a
    // few pulses: one whose decay ran on for many is a tail, whatever the
    // trace does there.)
    if (pFloor > 0 && e - a <= 4 * w && e + w / 2 + w <= N) {
        const int32_t half = Max(w / 2, 1);
        // (Behind a weak reflection, which no receiver follows with a slow
        // tail, from the event's end on: an end close behind a connector
        // leaves little backscatter between them.)
        const bool weak = k - pFloor < kNoSlowRecoveryDb;
        const int32_t from = weak ? e : e + w / 2;
        const double first = static_cast<double>(SampleSum(s, from, from + half - 1)) / half;
        const double second = static_cast<double>(SampleSum(s, from + half, from + w - 1)) / (w - half);
        const double after = weak ? first : static_cast<double>(SampleSum(s, from, from + w - 1)) / w;
        bool backscatter = after >= pFloor - endThr / 2.0 - (e + w - a) * u;
        if (backscatter && k - pFloor >= kNoSlowRecoveryDb) {
            // Twice the fibre's nominal fall (the attenuation value is five
            // times it), and four times the noise of the two means.
            const double sigma = r.noiseOne > 0 ? std::sqrt(r.noiseOne / PowerSquared(after)) : 0.0;
            const double allowed = 2.0 * half * u / 5.0 + 4.0 * sigma * std::sqrt(2.0 / half) + 3.0;
            backscatter = first - second <= allowed;
        }
        if (backscatter)
            return 0;
    }
    // 5. Close to the trace end.
    if (N - e <= 3 * w) {
        int32_t g = f;
        for (int32_t j = e; j < N; ++j)
            g = Min(g, x[j]);
        return g < noise || TailRunsPastTheRange(pFloor, k) ? 1 : 0;
    }
    // 6. Walk on until the trace has settled for n samples.
    int64_t n64 = static_cast<int64_t>(k - f) * (e - a - w) / 20000;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(n64, 1), N));
    int32_t j = e;
    int32_t rises = 0;
    int32_t good = 0;
    int32_t g = f;
    while (j < N - n && good < n) {
        const int32_t v = x[j];
        if (s.D[j] < 0 && ++rises > n)
            return 0;
        if (v <= g && v >= g - 2000)
            g = v;
        if (v <= g + Threshold(static_cast<uint16_t>(v)))
            ++good;
        ++j;
    }
    // 7. Too much lost since the floor before the event.
    j = Max(j - 1, 0);
    if (static_cast<int64_t>(pFloor) - x[j] > endThr + Trunc64((j - a) * u))
        return 1;

    // 8. Loss accounting over quarter-pulse means.
    int64_t budget = Trunc64(n * u);
    int64_t length = 0;
    int32_t below = 0;
    int64_t sum = 0;
    for (int32_t m = j; m < j + q && m < N; ++m)
        sum += x[m];
    int32_t m0 = static_cast<int32_t>(sum / q);
    g = m0;
    int32_t anchor = j;
    int32_t last = j;
    // 9. (An empty account has no rate yet: the walk goes on.)
    while (j < N - w && (length < 2 * static_cast<int64_t>(r.b) || length == 0 ||
                         static_cast<double>(budget / length) > u) &&
           below < w) {
        sum += static_cast<int64_t>(x[j + q]) - x[j];
        ++j;
        int32_t v = static_cast<uint16_t>(sum / q);
        if (v <= noise)
            ++below;
        v = Max(v, noise);
        if (v >= g - 2000 && v <= g) {
            g = v;
            last = j;
            if (static_cast<int64_t>(pFloor) - g > endThr + Trunc64((j - a) * u))
                return 1;
            int64_t drop = m0 - v;
            const int64_t allowed = Trunc64((j - anchor) * u2);
            if (drop > allowed)
                drop = (j - anchor > w / 2) ? allowed : 0;
            if (drop > 0 || j - anchor > 20 * w) {
                budget += drop;
                length += j - anchor;
                anchor = j;
                m0 = v;
            }
        } else if (v <= g && j - last > 4) {
            g = v;
            last = j;
        }
    }
    // 10.
    if (below >= w)
        return 1;
    if (N - j > w)
        return 0;
    // No fall measured: nothing steeper than the fibre.
    if (last <= e)
        return 0;
    const double fall = (x[e] - g) / ((last - e) * static_cast<double>(p.sampleDistance) / 1e9);
    // Steeper than twice the fibre's nominal fall (the attenuation value is
    // five times it): a receiver's slow tail falls so to the trace's end,
    // the fibre behind a connector does not.
    return fall > 2.0 * static_cast<double>(p.fiberAttenuation) / 5.0 || TailRunsPastTheRange(pFloor, k) ? 1 : 0;
}
