// Passes 2 and 3 of the detection: non-reflective losses and gains, found as
// plateaus of the gap difference signal and judged by the step-model fit.
#include <cstdlib>

#include "dravisk/analysis/detect.h"
#include "dravisk/analysis/detect_util.h"

using namespace detect_util;

namespace {

// The candidate search recurses over D; ranges shrink with every level, and
// this bound only guards the stack against a trace made to be pathological.
constexpr int32_t kMaxSplitDepth = 256;

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The caller sets candidateCount to 0 before each search, so the list holds the steps of one
// threshold crossing at a time.
void StoreCandidate(const Candidate_st& c)
{
    DetectStorage_st& s = DetectStorage();
    // The last place holds the end mark; further candidates are ignored.
    if (s.candidateCount < kCandidateCount - 1)
        s.candidates[s.candidateCount++] = c;
}

// Searches D between lo and hi for step centres and stores them. Mode 0 takes the highest point,
// then searches what is left on both sides of its flanks; any other mode takes the lowest point
// and goes on along one side. Candidates are therefore stored in the order they are found, a
// range's own peak before those to its left and right, not in order of position.
void SplitRangeAt(int32_t anchor, int32_t lo, int32_t hi, int32_t mode, int32_t depth)
{
    DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    if (depth > kMaxSplitDepth)
        return;
    // The clamps keep the index inside D. A side range that has shrunk to nothing arrives with lo
    // above hi and ends the recursion on the next test.
    lo = Max(lo, 0);
    hi = Min(hi, kDetectMaxSamples - 1);
    if (lo > hi)
        return;
    const int32_t W = r.W;
    const int32_t G = r.G;
    const int32_t G0 = r.G0;
    const int32_t N = r.N;

    if (mode == 0) {
        // With top starting at 0, a range without a positive D leaves first and last on lo, and
        // the border test below then rejects it.
        int32_t top = 0;
        int32_t first = lo;
        int32_t last = lo;
        for (int32_t j = lo; j <= hi; ++j) {
            if (s.D[j] > top) {
                top = s.D[j];
                first = last = j;
            } else if (s.D[j] == top) {
                last = j;
            }
        }
        const int32_t x = (first + last) / 2;
        // A peak within W / 4 of the range's border is taken for the flank of something outside
        // it. The samples between first and last need not all be at the maximum, so D at the
        // middle is compared with the floor separately.
        const bool inside = first > lo + W / 4 && first <= hi - W / 4 && last > lo + W / 4 &&
                            last <= hi - W / 4;
        if (x - G0 < 0 || x + G0 >= N || !inside || s.D[x] < s.candidateFloor)
            return;
        if (last - first > r.w) {
            // A plateau wider than a pulse holds two steps.
            if (lo <= x)
                SplitRangeAt(anchor, lo, x, mode, depth + 1);
            if (x < hi)
                SplitRangeAt(anchor, x, hi, mode, depth + 1);
            return;
        }
        const int32_t floor = s.candidateFloor;
        const Candidate_st c{x, FindRightBound(x, x + 3 * (W + G), floor),
                             FindLeftBound(x, x - 3 * (W + G), floor), s.D[x]};
        StoreCandidate(c);
        // At least G0 on either side of the centre counts as the step's own, even where the flank
        // was found nearer. With x = 1000, G0 = 50, W = 20 and a left bound of 970, l becomes 950
        // and the left search ends at 880.
        const int32_t l = Min(c.left, x - G0);
        const int32_t rb = Max(c.right, x + G0);
        if (lo <= l - W - G0)
            SplitRangeAt(anchor, lo, l - W - G0, mode, depth + 1);
        if (rb + W + G0 < hi)
            SplitRangeAt(anchor, rb + W + G0, hi, mode, depth + 1);
        return;
    }

    // Gains: the deepest point, then one side only.
    int32_t bottom = s.D[lo] + 1;
    int32_t first = lo;
    int32_t last = lo;
    for (int32_t j = lo; j <= hi; ++j) {
        if (s.D[j] < bottom) {
            bottom = s.D[j];
            first = last = j;
        } else if (s.D[j] == bottom) {
            last = j;
        }
    }
    const int32_t x = (first + last) / 2;
    // The bounds stay 0 because the judging of a gain reads the centre and its D value, not the
    // flanks.
    if (x - G0 >= 0 && x + G0 < N)
        StoreCandidate(Candidate_st{x, 0, 0, s.D[x]});
    // The right side is searched if the left has no room and the right has; otherwise the left is.
    // With lo = 100, hi = 400, G0 = 40 and W = 20, a dip at 150 leads on to 210..400, while one at
    // 300 leads to 100..240.
    if (x - G0 - W < lo && x + G0 + W < hi)
        SplitRangeAt(anchor, x + G0 + W, hi, mode, depth + 1);
    else
        SplitRangeAt(anchor, lo, x - G0 - W, mode, depth + 1);
}

// The state of the walk along one segment, shared between ScanNonReflective and the two Evaluate
// functions. They report back through lastEnd, which tells the walk where to resume.
struct SegmentScan {
    int32_t a;
    int32_t b;
    int32_t k;
    // The level of section k, against which heights in D are measured; it has to change together
    // with k.
    int32_t level;
    int32_t lastEnd;
    // 1 while the walk is past the next section's start but has not yet switched to it.
    // CheckSectionBoundary then measures the step against the next section's level.
    int32_t afterFlag;
    // The stretch of D beyond the threshold that gave the current candidates; it limits the flank
    // search in CheckSectionBoundary.
    int32_t lo;
    int32_t hi;
};

// Judges one loss candidate: first by the model fit, then by the fallbacks for clear steps the fit
// did not accept. It may scale the run's pulse, gap and threshold quantities for a retry, so every
// way out has to pass the restoring block at the end; leave the loop with break, not with return.
void EvaluateLoss(SegmentScan& sc, const Candidate_st& c)
{
    DetectStorage_st& s = DetectStorage();
    RunQuantities_st& r = s.run;
    ScanParams_st& p = s.params;
    const int32_t level = sc.level;
    const int32_t dc = c.dCentre;
    const int64_t height = static_cast<int64_t>(dc) - level;

    // 1.
    const int32_t t = Threshold(static_cast<uint16_t>(WindowMean(s, c.centre)));
    const int32_t ratio = StepWidthRatio(c, level);
    const uint16_t savedTr = r.tr;
    const uint16_t savedPulse = p.pulseWidth;
    const int32_t savedG = r.G;
    const int32_t savedW = r.w;
    int32_t attempts = 0;
    bool found = false;
    const bool wide = InRange(ratio, 14, 20);

    // 2. A wide step is fitted with the pulse scaled, never without.
    bool fit = !wide;
    // Runs at most twice. A wide step skips the fit in the first round and reaches it through the
    // retry, provided its height is over two thresholds; a lower wide step is dropped without a
    // fit.
    for (;;) {
        if (fit) {
            // 3.
            BuildLossTemplate(s.candidateTemplate, Sat32(height), level);
            // The reference is a loss of height 0, the bare backscatter slope. CorrelateTwo reads
            // both templates with one shared decimation and length, so the reference must be
            // rebuilt whenever the pulse or the level changes.
            if (s.rebuildReference) {
                BuildLossTemplate(s.referenceTemplate, 0, level);
                s.rebuildReference = false;
            }
            if (!FitStep(s.candidateTemplate, c.centre, sc.a, sc.b))
                break;
            const FitResult_st& fr = s.fit;
            const int32_t pos = fr.p;
            const int32_t G = r.G;
            // 4. Accepted by the fit.
            const int32_t lambda = height > 3 * static_cast<int64_t>(t) ? 950 : 985;
            // Correlations are in thousandths. The better the fit, the smaller the lead it needs
            // over the plain slope: at c1 = 990 mu is 4, so c0 must be below 986, and the fits a
            // pulse later and earlier must both trail the slope by more than 4.
            const int32_t mu = fr.c1 > 992 ? 2 : fr.c1 > 987 ? 4 : 10;
            bool fallback = false;
            if (fr.c1 > lambda && fr.c1 - fr.c0 > mu && fr.afterDiff < -mu &&
                fr.beforeDiff < -mu) {
                InsertRawEvent(kRawLoss, pos, pos + G, kSubPlain);
                sc.lastEnd = pos + G;
                found = true;
            } else if (height <= 5 * static_cast<int64_t>(t) ||
                       s.sections[Clamp(sc.k, 0, s.sectionCount - 1)].synthetic ||
                       pos < sc.a + G + r.W) {
                // 5. Clear steps the fit missed.
                fallback = true;
            } else if (height > 5000) {
                // A positive result means that MeasureLargeStep has entered the event itself, so
                // the loop ends here. Any other result sends the step to the fallbacks.
                if (MeasureLargeStep(c, level, t, pos) > 0) {
                    sc.lastEnd = sc.lo + 2 * r.G + r.W;
                    break;
                }
                fallback = true;
            } else if (ratio < 5) {
                fallback = true;
            } else {
                // The ratio is in tenths, so G = 100 with a ratio of 12 gives an event 120 samples
                // long. Outside 7 to 20 the length stays G.
                int32_t length = G;
                if (InRange(ratio, 7, 20))
                    length = G * ratio / 10;
                InsertRawEvent(kRawLoss, pos, pos + length, kSubPlain);
                sc.lastEnd = pos + length;
                break;
            }
            // 6. Fallbacks.
            if (fallback && !found) {
                // The section check comes first, and the plateau check runs if it refuses. Both
                // return the sample to resume from, or a negative code for the reason of refusal.
                int32_t v = CheckSectionBoundary(c, sc.k, level, pos, sc.a, sc.afterFlag, sc.lo,
                                                 sc.hi);
                if (v >= 1) {
                    found = true;
                    sc.lastEnd = v;
                } else {
                    v = CheckPlateau(c, level, sc.a, sc.b, 0, pos, t);
                    if (v > 0) {
                        found = true;
                        sc.lastEnd = v;
                    }
                }
            }
        }
        // 7. The one retry, with the pulse scaled by the width ratio.
        if (!found && height > 2 * static_cast<int64_t>(t) && wide && attempts == 0) {
            ++attempts;
            // Multiplying before dividing keeps the tenths: a pulse of 100 with a ratio of 16
            // becomes 160. The model is built from the pulse and w, and the fit reads G and w, so
            // they must be scaled together.
            r.tr = static_cast<uint16_t>(r.tr * ratio / 10);
            p.pulseWidth = static_cast<uint16_t>(p.pulseWidth * ratio / 10);
            r.G = r.G * ratio / 10;
            r.w = r.w * ratio / 10;
            s.rebuildReference = true;
            fit = true;
            continue;
        }
        break;
    }
    // 8. Whichever way it ended, the next candidate sees the run's pulse.
    r.tr = savedTr;
    p.pulseWidth = savedPulse;
    r.G = savedG;
    r.w = savedW;
    p.gap = r.G;
    s.rebuildReference = true;
}

// Judges one gain candidate. Unlike a loss it has no retry with a scaled pulse, so the run's
// quantities stay untouched. A gain the fit refuses can still pass on its depth in D, and after
// that on quiet flanks.
void EvaluateGain(SegmentScan& sc, const Candidate_st& c)
{
    DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const int32_t level = sc.level;
    const int32_t dc = c.dCentre;
    const int64_t height = static_cast<int64_t>(level) - dc;

    const int32_t t = Threshold(static_cast<uint16_t>(WindowMean(s, c.centre)));
    BuildGainTemplate(s.candidateTemplate, Sat32(height), level);
    if (s.rebuildReference)
        BuildLossTemplate(s.referenceTemplate, 0, level);
    s.rebuildReference = false;
    if (!FitStep(s.candidateTemplate, c.centre, sc.a, sc.b))
        return;
    const FitResult_st& fr = s.fit;
    const int32_t pos = fr.p;
    const int32_t G = r.G;

    // The score starts as a sum and becomes a difference if all three sums are over 1000. For
    // c1/c0 of 990/960 at the step, 900/940 after and 905/930 before, the sums 1950, 1840 and 1835
    // turn into 30, -40 and -25, which passes. Three positive scores are taken once more from the
    // absolute values.
    int32_t S = fr.c1 + fr.c0;
    int32_t Sa = fr.c1a + fr.c0a;
    int32_t Sb = fr.c1b + fr.c0b;
    if (S > 1000 && Sa > 1000 && Sb > 1000) {
        S = fr.c1 - fr.c0;
        Sa = fr.c1a - fr.c0a;
        Sb = fr.c1b - fr.c0b;
    }
    if (S > 0 && Sa > 0 && Sb > 0) {
        S = std::abs(fr.c1) - std::abs(fr.c0);
        Sa = std::abs(fr.c1a) - std::abs(fr.c0a);
        Sb = std::abs(fr.c1b) - std::abs(fr.c0b);
    }
    const int32_t lambda = height > 3 * static_cast<int64_t>(t) ? 950 : 985;
    if (fr.c1 > lambda && S > 1 && Sa < -1 && Sb < -1) {
        InsertRawEvent(kRawGain, pos, pos + G, kSubPlain);
        sc.lastEnd = pos + G;
    } else {
        // The depth is measured again where the fit placed the step, not at the candidate's
        // centre. Over three thresholds it is enough that the step model beats the slope; between
        // two and three the correlations must also lie on either side of 900.
        const int64_t e = static_cast<int64_t>(level) - DAt(s, pos);
        if ((fr.c1 >= 901 && fr.c1 > fr.c0 && fr.c0 <= 899 && e > 2 * static_cast<int64_t>(t)) ||
            (e > 3 * static_cast<int64_t>(t) && fr.c1 > fr.c0)) {
            InsertRawEvent(kRawGain, pos, pos + G, kSubPlain);
            sc.lastEnd = pos + G;
        } else {
            const int32_t v = CheckPlateau(c, level, sc.a, sc.b, 1, pos, t);
            if (v > 0)
                sc.lastEnd = v;
        }
    }
    s.rebuildReference = true;
}

}  // namespace

void SplitRange(int32_t anchor, int32_t lo, int32_t hi, int32_t mode)
{
    SplitRangeAt(anchor, lo, hi, mode, 0);
}

void SplitCandidates(int32_t anchor, int32_t lo, int32_t hi, int32_t mode)
{
    DetectStorage_st& s = DetectStorage();
    // A crossing narrower than a quarter of the gap is not searched and gives no candidates. The
    // empty entry written afterwards marks the end of the list.
    if (hi - lo >= s.run.G / 4)
        SplitRange(anchor, lo, hi, mode);
    s.candidates[Min(s.candidateCount, kCandidateCount - 1)] = Candidate_st{};
}

// Follows D to the right from x down the step's flank and returns the lowest point reached before
// D sinks to the level, climbs more than tol above its minimum, or the limit comes. If D never
// fell below its start, the place where the walk stopped is returned.
int32_t FindRightBound(int32_t x, int32_t limit, int32_t level)
{
    const DetectStorage_st& s = DetectStorage();
    if (x < 0 || x >= kDetectMaxSamples)
        return x;
    limit = Min(limit, kDetectMaxSamples - 1);  // D[i + 1] stays in its table
    int32_t i = x;
    int32_t m = s.D[x];
    // The tolerance starts generous and is averaged at each step with the local change of D, so it
    // tightens on a smooth flank. With level 100 and D running 400, 300, 200, 90, it goes 600,
    // 350, 225, 167 and the bound is the sample at 200.
    int64_t tol = std::max<int64_t>(2 * std::llabs(static_cast<int64_t>(s.D[x]) - level), 25);
    int32_t best = 0;
    while (i < limit && s.D[i] > level && s.D[i] <= m + tol) {
        if (s.D[i] < m) {
            m = s.D[i];
            best = i;
        }
        tol = (std::llabs(static_cast<int64_t>(s.D[i]) - s.D[i + 1]) + tol) / 2;
        ++i;
    }
    return best != 0 ? best : i;
}

// The mirror of FindRightBound, except that the limit itself is still examined. The walk reads no
// index below 1 as a minimum, so best = 0 can stand for none found.
int32_t FindLeftBound(int32_t x, int32_t limit, int32_t level)
{
    const DetectStorage_st& s = DetectStorage();
    if (x < 0 || x >= kDetectMaxSamples)
        return x;
    limit = Max(limit, 1);  // D[i - 1] stays in its table
    int32_t i = x;
    int32_t m = s.D[x];
    int64_t tol = std::max<int64_t>(2 * std::llabs(static_cast<int64_t>(s.D[x]) - level), 25);
    int32_t best = 0;
    while (i >= limit && s.D[i] > level && s.D[i] <= m + tol) {
        if (s.D[i] < m) {
            m = s.D[i];
            best = i;
        }
        tol = (std::llabs(static_cast<int64_t>(s.D[i]) - s.D[i - 1]) + tol) / 2;
        --i;
    }
    return best != 0 ? best : i;
}

// The width of the step in D in tenths of 2 * (G + W). With G = 50 and W = 20 the span is 140;
// flanks 210 apart give 15, which EvaluateLoss treats as wide.
int32_t StepWidthRatio(const Candidate_st& c, int32_t level)
{
    const RunQuantities_st& r = DetectStorage().run;
    const int32_t span = 2 * (r.G + r.W);
    if (span <= 0)
        return 0;
    const int32_t right = FindRightBound(c.centre, c.centre + span, level);
    const int32_t left = FindLeftBound(c.centre, Max(c.centre - span, 0), level);
    return static_cast<int32_t>((static_cast<int64_t>(right) - left) * 10 / span);
}

// Accepts a step by what surrounds it: three pulses on either side, beyond W + G from the centre,
// must have come back towards the level. Returns -1 or -2 where the segment leaves no room for
// that, unless stitchRun permits it, and -4 where a flank strays too far the other way.
int32_t CheckPlateau(const Candidate_st& c, int32_t level, int32_t a, int32_t b, int32_t mode,
                     int32_t position, int32_t t)
{
    const DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const int32_t x = c.centre;
    const int32_t dc = c.dCentre;
    const int32_t WG = r.W + r.G;
    int32_t from = x - WG - 3 * r.w;
    int32_t to = x + WG + 3 * r.w;
    if (from < a) {
        if (s.params.stitchRun != 2)
            return -1;
        from = 0;
    }
    if (b < to && s.params.stitchRun != 1)
        return -2;
    to = Min(to, kDetectMaxSamples);
    // A third of the way from the level to the step's D: level 100 and a centre of 400 give 200
    // for a loss, and a centre of -200 gives 0 for a gain.
    const int32_t mark = mode == 0 ? level + (dc - level) / 3 : level - (level - dc) / 3;
    int32_t n = 0;
    int32_t good = 0;
    auto look = [&](int32_t j) {
        const int32_t d = DAt(s, j);
        ++n;
        if (mode == 0) {
            if (d < mark)
                ++good;
            return d < level - mark;
        }
        if (d > mark)
            ++good;
        return static_cast<int64_t>(d) > static_cast<int64_t>(level) + t;
    };
    for (int32_t j = Min(x - WG, kDetectMaxSamples - 1); j >= from; --j)
        if (look(j))
            return -4;
    for (int32_t j = Max(x + WG, 0); j < to; ++j)
        if (look(j))
            return -4;
    // Of 200 samples looked at, 199 must be on the level's side of the mark. The return value is
    // positive even when no event is entered, so the caller moves on past the step.
    if (good > 99 * static_cast<int64_t>(n) / 100)
        InsertRawEvent(mode == 0 ? kRawLoss : kRawGain, position, position + r.w, kSubPlain);
    return x + r.w;
}

// Places a high step by recomputing D with a short window and gap around it. This overwrites the D
// the pass is working on, so failures after that point are kept in result and still run through
// the rebuild at the end.
int32_t MeasureLargeStep(const Candidate_st& c, int32_t level, int32_t t, int32_t position)
{
    DetectStorage_st& s = DetectStorage();
    RunQuantities_st& r = s.run;
    const uint16_t* x = s.params.samples;
    const int32_t N = r.N;
    const int32_t noise = s.params.noiseLevel;
    // 1.
    if (r.passFlag == 0)
        return -1;
    // 2. A short difference signal over the step alone.
    const int32_t hi = Min(c.centre + r.G, N);
    const int32_t lo = Max(c.centre - 2 * (r.W + r.G), 0);
    const int32_t savedW = r.W;
    const int32_t savedG = r.G;
    // The short windows are needed for this one call. From here until the rebuild, D is indexed
    // from lo, and the 20 added later is the sum of the two.
    r.W = 10;
    r.G = 10;
    ComputeGapDifference(lo, hi);
    r.W = savedW;
    r.G = savedG;

    // 3. Narrow in on the steepest part of the fall.
    int32_t result = 0;
    bool failed = false;
    int32_t j0 = 12;
    int32_t base = DAt(s, 12);
    int64_t target = static_cast<int64_t>(base) + t;
    int32_t j = 12;
    for (int32_t it = 0; it < 7 && target > 1 && lo >= j - 1; ++it) {
        j = j0;
        while (j < hi - lo && static_cast<int64_t>(DAt(s, j)) - base < target)
            ++j;
        if (j >= hi - lo) {
            result = -1;
            failed = true;
            break;
        }
        // The next round starts midway between the old start and the hit and looks for half the
        // remaining rise. From 12 and a hit at 40 it starts at 26; with D of 300 there and 900 at
        // 40, it seeks the first sample at 600 or more.
        j0 = (j0 + j) / 2;
        base = DAt(s, j0);
        target = (static_cast<int64_t>(DAt(s, j)) - base) / 2;
    }
    // 4. The step's end on the trace itself.
    if (!failed) {
        if (j < r.W) {
            result = -4;
        } else {
            j = lo + 20 + j;
            if (j >= N) {
                result = -1;  // the fall lies beyond the trace
            } else {
                const int32_t G = r.G;
                // The end lies between one and two gaps behind the fall, stopping early once the
                // trace has dropped by the step's full height or reached the noise level.
                int32_t e = j + G;
                while (e < N - 1 && x[j] - x[e] < static_cast<int64_t>(c.dCentre) - level &&
                       e < j + 2 * G && x[e] > noise)
                    ++e;
                InsertRawEvent(kRawLoss, position, e, kSubPlain);
                result = j + G;
            }
        }
    }
    // 5. D is valid again for the rest of the pass.
    r.G = r.G0;
    // G may hold the scaled gap of a retry at this moment, so G0 takes its place during the call
    // and the caller's value is put back afterwards.
    ComputeGapDifference(0, N);
    r.G = savedG;
    return result;
}

// Accepts a loss that lies at a change between two sections, from its height and its flanks in D
// alone. Returns the event's end, or a negative code if the section is synthetic, the step is too
// near a border, or it is less than two thresholds high.
int32_t CheckSectionBoundary(const Candidate_st& c, int32_t k, int32_t level, int32_t p,
                             int32_t a, int32_t afterFlag, int32_t lo, int32_t hi)
{
    const DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const int32_t W = r.W;
    const int32_t G = r.G;
    if (k < 0 || k >= s.sectionCount)
        return -1;
    const Section_st& sec = s.sections[k];
    const Section_st* nx = k + 1 < s.sectionCount ? &s.sections[k + 1] : nullptr;
    // 1.
    if (sec.synthetic)
        return -1;
    if (p < sec.start && p < a + G + W)
        return -2;
    if (nx != nullptr && nx->start != 0 && nx->start < p + W + G)
        return -3;
    // 2.
    const int32_t t2 = Threshold(static_cast<uint16_t>(WindowMean(s, c.centre)));
    if (afterFlag == 0 && static_cast<int64_t>(c.dCentre) - level < 2 * static_cast<int64_t>(t2))
        return -4;
    const int32_t nextLevel = nx != nullptr ? nx->level : 0;
    if (afterFlag == 1 &&
        static_cast<int64_t>(c.dCentre) - nextLevel < 2 * static_cast<int64_t>(t2))
        return -5;
    // 3. The step's flanks in D.
    int32_t j = p - W;
    // Both flanks are followed downhill until D turns up again, held by lo and hi. W and W / 2 are
    // then taken off to get from the difference signal's flanks to the event's limits.
    while (j > lo && j >= 1 && DAt(s, j - 1) < DAt(s, j))
        --j;
    int32_t e = p + G + W / 2;
    while (e < hi && e + 1 < kDetectMaxSamples && DAt(s, e + 1) < DAt(s, e))
        ++e;
    e -= W / 2;
    InsertRawEvent(kRawLoss, j + W, e, kSubSectionBoundary);
    return e;
}

// Walks D segment by segment, comparing it with the level of the section the walk is in. A stretch
// beyond the threshold is split into candidates, these are judged, and the walk resumes behind
// whatever was found. D and the segments must be ready beforehand; passFlag selects pass 2 or 3.
void ScanNonReflective()
{
    DetectStorage_st& s = DetectStorage();
    const RunQuantities_st& r = s.run;
    const uint16_t* x = s.params.samples;
    const int32_t N = r.N;
    const int32_t W = r.W;
    const bool pass2 = r.passFlag == 1;

    for (int32_t seg = 0; seg < s.segmentCount; ++seg) {
        const int32_t G = r.G;
        SegmentScan sc{};
        sc.a = s.segments[seg].start;
        // 1. Stop where the trace was raised to the floor.
        int64_t bLimit = std::min<int64_t>(s.segments[seg].end,
                                           static_cast<int64_t>(r.R) + G + W);
        // This ends the whole scan and not just the segment, which relies on the segments being in
        // ascending order.
        if (sc.a > r.E)
            return;
        sc.a = Max(sc.a, 0);
        sc.b = static_cast<int32_t>(std::min<int64_t>(bLimit, N - 1));
        const int32_t a = sc.a;
        const int32_t b = sc.b;
        // Anything shorter would leave FindSections an empty range, since W is taken off in front
        // and W + G behind.
        if (b - a < G + 2 * W)
            continue;
        // 2.
        FindSections(a + W, b - W - G, 3 * (W + G), W, G, W + G);
        sc.k = 0;
        sc.level = s.sections[0].level;
        if (sc.level == 0)
            continue;
        s.rebuildReference = true;
        int32_t i = a;
        // Far enough back that the distance test for a section change does not wait for an event
        // that never was.
        sc.lastEnd = -9999;
        sc.afterFlag = 0;

        // 3. Pass 3 only: walk off a step the segment starts on.
        if (!pass2) {
            int32_t m = s.D[a];
            for (int32_t j = a - 1; j > 0 && s.D[j] <= m; --j)
                m = s.D[j];
            // The skip follows the running minimum m, so a fresh rise ends it: with m = 300 and a
            // threshold of 50, D at 340 is still skipped and 360 is not.
            while (i < b && s.D[i] > sc.level + Threshold(x[i]) / 2 &&
                   s.D[i] <= static_cast<int64_t>(m) + Threshold(x[i])) {
                if (s.D[i] < m)
                    m = s.D[i];
                ++i;
            }
            while (i < b && Abs(s.D[i]) < Threshold(x[i]) / 2)
                ++i;
        }

        // 4.
        while (i < b) {
            // Most of the walk is backscatter within the threshold of the
            // section's level, short of the next section: nothing happens
            // there but the step on.
            {
                // The last entry of the section list is never advanced to, here or below.
                const int32_t stop = sc.k + 1 < s.sectionCount - 1 ? Min(b, s.sections[sc.k + 1].start) : b;
                const int32_t level = sc.level;
                const int32_t least = LeastThreshold();
                while (i < stop) {
                    const int32_t d = s.D[i] - level;
                    const int32_t size = d < 0 ? -d : d;
                    // The cheap comparison spares a Threshold call for most samples; it changes
                    // nothing as long as LeastThreshold is not above what Threshold returns.
                    if (size > least && size > Threshold(x[i]))
                        break;
                    i = i + 1 < sc.lastEnd ? sc.lastEnd : i + 1;
                }
                if (i >= b)
                    break;
            }
            const int32_t walkStart = i;
            int32_t t = Threshold(x[i]);
            // b. Section advance.
            if (sc.k + 1 < s.sectionCount - 1 && s.sections[sc.k + 1].start <= i) {
                // The switch waits until the walk is W + G past both the new section's start and
                // the last event. With a start at 500, W = 20 and G = 50, the flag is set from 500
                // and the section changes at 570.
                if (i - sc.lastEnd > W + G && i >= s.sections[sc.k + 1].start + W + G) {
                    ++sc.k;
                    sc.level = s.sections[sc.k].level;
                    sc.afterFlag = 0;
                    s.rebuildReference = true;
                } else {
                    sc.afterFlag = 1;
                }
            }
            // c. Loss.
            const int32_t leftMargin = pass2 ? W / 2 : W;
            const int32_t rightMargin = pass2 ? 0 : W;
            if (i > W && i > a + leftMargin && i < b - G - rightMargin && i < N - W - G &&
                static_cast<int64_t>(s.D[i]) - sc.level > t) {
                const int64_t sum = SampleSum(s, Max(a, i - W), i + W - 1);
                // One sample opened the crossing; the threshold is now taken from the samples
                // around it, and D has to exceed that too.
                t = Threshold(static_cast<uint16_t>(sum / (2 * W)));
                if (static_cast<int64_t>(s.D[i]) - sc.level > t) {
                    int32_t lo = i;
                    int32_t hi = i;
                    if (pass2) {
                        // Pass 2 lets a crossing open nearer to the segment's start, so its
                        // beginning may lie behind i; lo goes back for it by about W at most.
                        while (lo < a + W + G && lo > W && lo > a && i <= lo + W &&
                               static_cast<int64_t>(s.D[lo]) - sc.level > t)
                            --lo;
                    }
                    while (hi < b - G - W &&
                           static_cast<int64_t>(s.D[hi]) - sc.level > Threshold(x[hi]))
                        ++hi;
                    while (hi - lo < 3) {
                        ++hi;
                        --lo;
                    }
                    if (sc.k < s.sectionCount - 2 && s.sections[sc.k + 1].start <= hi)
                        hi = s.sections[sc.k + 2].start;
                    // The bound on k keeps k + 2 within the list.
                    if (sc.k < s.sectionCount - 2 && i > s.sections[sc.k].end - G) {
                        ++sc.k;
                        sc.level = s.sections[sc.k].level;
                        sc.afterFlag = 0;
                    }
                    // The walk is moved behind the stretch before the candidates are judged, so it
                    // goes on from there even if all of them are refused.
                    i = hi;
                    sc.lo = lo;
                    sc.hi = hi;
                    s.candidateCount = 0;
                    s.candidateFloor = Sat32(static_cast<int64_t>(sc.level) + t);
                    SplitCandidates(a + W, lo, hi, 0);
                    for (int32_t n = 0; n < s.candidateCount; ++n)
                        EvaluateLoss(sc, s.candidates[n]);
                }
            }
            // d. Gain.
            if (i > a + W && i < b - G - W &&
                static_cast<int64_t>(sc.level) - DAt(s, i) > t) {
                t = Threshold(static_cast<uint16_t>(WindowMean(s, i)));
                if (static_cast<int64_t>(sc.level) - DAt(s, i) > t) {
                    int32_t lo = i;
                    int32_t hi = i;
                    while (hi < b - G - W && static_cast<int64_t>(sc.level) - DAt(s, hi) > t) {
                        ++hi;
                        t = Threshold(x[hi]);
                    }
                    while (hi - lo < 3) {
                        ++hi;
                        --lo;
                    }
                    i = hi;
                    // Passes over the rest of the dip while D is negative, so that the same gain
                    // does not open a second crossing.
                    while (i < b && DAt(s, i) < 0)
                        ++i;
                    sc.lo = lo;
                    sc.hi = hi;
                    s.candidateCount = 0;
                    s.candidateFloor = Sat32(static_cast<int64_t>(sc.level) + t);
                    SplitCandidates(b - W, lo, hi, 1);
                    for (int32_t n = 0; n < s.candidateCount; ++n)
                        EvaluateGain(sc, s.candidates[n]);
                }
            }
            // e.
            ++i;
            // An event can reach beyond the stretch that was searched; resuming behind it keeps it
            // from being found twice.
            if (i < sc.lastEnd)
                i = sc.lastEnd;
            // A section start behind the walk must not pull it back for good.
            if (i <= walkStart)
                i = walkStart + 1;
        }
    }
}
