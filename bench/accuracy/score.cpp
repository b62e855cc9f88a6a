/*
 * Scores a measured link against its known truth and turns many such scores into a printed report.
 * Score pairs the table's reports with the true events one to one, works out how well the trace
 * could show each event, and files the leftover reports as false. Report keeps the scores in
 * links_; Summarise boils them down for a range of pulse widths and a seed, and Print and
 * PrintGoals build their tables from it and from the scores themselves. Samples, metres, pulse
 * lengths and resolutions are used side by side, so check a variable's unit before using it; trace
 * levels are in 0.001 dB.
 */
#include "bench/accuracy/score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "platform/sardan/synth.h"

namespace accuracy {

namespace {

// The trace shows 5 log10 of the power, whose slope for a small relative change is 5 / ln 10,
// about 2.17. Noise of 1 % of the signal thus moves a sample by about 0.022 dB.
constexpr double kSampleNoiseDb = 5.0 / 2.302585092994046;   // one-way dB per unit of relative noise

// A type not listed here, such as EVENT_OUT_OF_RANGE, is neither matched to a true event nor
// counted as false.
bool IsEvent(int type) { return type == EVENT_LOSS || type == EVENT_GAIN || type == EVENT_REFLECTIVE || type == EVENT_FIBER_END; }
// A fibre end counts as reflective whatever its peak. Score tests for the end type separately, so
// an event reported as the end is still a kind error there.
bool IsReflectiveType(int type) { return type == EVENT_REFLECTIVE || type == EVENT_FIBER_END; }

// The level of the mean power over samples from..to (both included, kept on
// the trace), in trace units: a mean of the levels would read low near the
// noise.
double PowerLevel(const std::vector<uint16_t>& t, double from, double to)
{
    // The trace must hold at least one sample, or the clamps below have no valid range. Bounds
    // that reach past the trace are pulled in to its first or last sample.
    const long n = static_cast<long>(t.size());
    long a = std::clamp(static_cast<long>(std::floor(from)), 0L, n - 1);
    long b = std::clamp(static_cast<long>(std::ceil(to)), 0L, n - 1);
    if (b < a)
        std::swap(a, b);
    // Levels are turned back into powers, averaged, and turned into a level again. Two samples at
    // 10000 and 15000 are powers of 100 and 1000; their mean of 550 gives about 13700, where the
    // mean of the levels would be 12500.
    double sum = 0;
    for (long i = a; i <= b; ++i)
        sum += std::pow(10.0, t[static_cast<size_t>(i)] / 5000.0);
    return 5000.0 * std::log10(sum / static_cast<double>(b - a + 1));
}

// One sample's noise in dB where the trace stands at `level` over a floor of
// `floor` (both 0.001 dB of the one-way scale; the floor is the RMS noise).
double SigmaDb(double level, double floor) { return kSampleNoiseDb * std::pow(10.0, (floor - level) / 5000.0); }

// A peak beyond the receiver's linear range: its height is a bound.
bool Clipped(const std::vector<uint16_t>& t, double from, double to, double clipLevel)
{
    // The comparison below is strict, so a sample exactly at the clip level does not count as
    // clipped. As in PowerLevel, the trace must not be empty and the bounds are held to it.
    const long n = static_cast<long>(t.size());
    const long a = std::clamp(static_cast<long>(from), 0L, n - 1);
    const long b = std::clamp(static_cast<long>(to), 0L, n - 1);
    for (long i = a; i <= b; ++i)
        if (t[static_cast<size_t>(i)] > clipLevel)
            return true;
    return false;
}

// The height of the front's reflection in the trace: the highest sample of
// the first two pulses over the backscatter line behind it, taken back.
// The events a line through the backscatter must step over: their sample,
// their loss in trace units and whether they reflect.
struct Step {
    // The loss is positive for a drop, so adding it lifts the samples behind the event back onto
    // the line before it.
    double sample, loss;
    bool reflective;
};

// Fits a straight line to the backscatter behind the front, extends it back to the peak and
// returns the peak's height over it in dB. Here pulse is the resolution in samples. A return of 0
// also stands for too little backscatter to fit, and sigmaDb then keeps the value the caller gave
// it.
double FrontHeight(const std::vector<uint16_t>& t, double pulse, double& sigmaDb, double floor,
                   const std::vector<Step>& steps)
{
    const long n = static_cast<long>(t.size());
    // The fit starts 2.5 resolutions out, clear of the front's own reflection, and runs for three
    // more or at least 40 samples. With a resolution of 10 samples that is 27 to 67, with 100 it
    // is 252 to 552, cut short where the trace ends.
    const long a = static_cast<long>(std::ceil(2.5 * pulse)) + 2;
    const long b = std::min(n - 1, a + std::max(40L, static_cast<long>(3 * pulse)));
    if (b - a < 10)
        return 0;
    // The line is the backscatter the front's would continue: the losses of
    // the events between are given back to it, and their falls and
    // reflections left out of it.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
    for (long i = a; i <= b; ++i) {
        double y = t[static_cast<size_t>(i)];
        bool inFall = false;
        // A sample inside any event's fall is dropped; otherwise it gets back the losses of all
        // events before it. With a resolution of 10 samples, a connector at sample 50 takes out 48
        // to 82 and a splice there 48 to 67.
        for (const Step& e : steps) {
            if (i >= e.sample - 2 && i <= e.sample + (e.reflective ? 3.0 : 1.5) * pulse + 2)
                inFall = true;
            else if (i > e.sample)
                y += e.loss;
        }
        if (inFall)
            continue;
        // Sums for an ordinary least-squares line through the samples that are left.
        sx += i;
        sy += y;
        sxx += static_cast<double>(i) * i;
        sxy += i * y;
        ++m;
    }
    // Events can take out much of the window, so the number of samples is checked again before the
    // line is trusted with a result.
    if (m < 10)
        return 0;
    // At least ten different sample numbers went in, so the denominator cannot be zero.
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    const double icpt = (sy - slope * sx) / m;
    // The highest sample of the first two resolutions; of equal ones the first is kept.
    long peak = 0;
    for (long i = 0; i < std::min(n, static_cast<long>(2 * pulse) + 2); ++i)
        if (t[static_cast<size_t>(i)] > t[static_cast<size_t>(peak)])
            peak = i;
    const double line = icpt + slope * peak;
    // The noise is taken at the height of the line, not of the peak, because the question is
    // whether the peak stands out of the backscatter's own scatter.
    sigmaDb = SigmaDb(line, floor);
    return (t[static_cast<size_t>(peak)] - line) / 1000.0;
}

int TypeOf(const EventDesc_st& e) { return static_cast<int>(e.type); }

// Positions in the table are in millimetres: 12345678 is 12345.678 m.
double Metres(const EventDesc_st& e) { return int32_t{e.position} / 1000.0; }

}  // namespace

const char* OutcomeName(EndOutcome o)
{
    switch (o) {
    case EndOutcome::FibreEnd: return "fibre end";
    case EndOutcome::EndBefore: return "fibre end before it";
    case EndOutcome::EndAfter: return "fibre end beyond it";
    case EndOutcome::EventNotEnd: return "an event, not the fibre end";
    case EndOutcome::OutOfRangeOnly: return "out of range only";
    case EndOutcome::Nothing: return "nothing";
    }
    return "?";
}

const char* FalseName(FalseKind k)
{
    switch (k) {
    case FalseKind::BeyondEnd: return "beyond the end";
    case FalseKind::Gain: return "gain";
    case FalseKind::Split: return "split";
    case FalseKind::Displaced: return "displaced";
    case FalseKind::Invented: return "invented";
    }
    return "?";
}

// Works in passes that build on each other: figures of each true event, then pairing with the
// reports, then groups and neighbour pairs, the end, the front, and last the reports nobody took.
// Without a measurement or a positive sample distance only the link and the error text are filled
// in.
LinkScore Score(const RandomLink& link, const Measured& m)
{
    LinkScore s;
    s.link = link;
    s.error = m.error;
    if (!m.error.empty() || m.sampleM <= 0)
        return s;
    const double sm = m.sampleM;
    s.sampleM = sm;
    s.pulseM = m.pulseM;
    // Two lengths run through this function and must not be mixed. This one, the pulse with the
    // receiver's time in samples, decides what the trace can tell apart; pulseLengthM, the pulse
    // alone in metres, sets the matching window and the unit of position errors.
    const double pulse = std::max(m.pulseM / sm, 1.0);   // the resolution, samples
    const double pulseLengthM = link.PulseLengthM();
    // A 100 ns pulse at index 1.4718 is about 10.2 m long. With 1 m samples that is the window; at
    // 10 ns the pulse is about 1 m and the five samples decide, giving 5 m.
    const double window = std::max(5 * sm, pulseLengthM);
    // The detection keeps its lines this far from a neighbour's fall.
    const double marginPast = std::max({pulse / 2, 15.0 / sm, 2.0});
    const std::vector<uint16_t>& t = m.trace;
    const double floor = m.noiseFloor;
    const double scatter = link.scatter;
    // The height comes from the same synthesiser that the board uses, so the expected peak follows
    // its rules. PeakHeight takes the reflectance as a positive figure in 0.001 dB: -45 dB goes in
    // as 45000.
    const auto peakDb = [&](const TruthEvent& e) {
        return sardan::TraceSynth::PeakHeight(-e.reflectanceDb * 1000, scatter, link.pulseNs, m.bandwidthKHz) / 1000.0;
    };
    // How long an event's fall lasts, in samples: a loss one resolution, a
    // reflection two; after a strong one the receiver's drop comes later and
    // its tail lasts until it lies 5 dB under the backscatter.
    const auto fall = [&](const TruthEvent& e) {
        if (!e.reflective)
            return pulse;
        double f = 2 * pulse;
        const sardan::ReceiverSettings& rx = link.receiver;
        if (peakDb(e) >= sardan::kStrongReflectionDb) {
            const double pulseSamples = pulseLengthM / sm;
            // The receiver's figures count in pulse lengths, so they are scaled by the pulse
            // alone, without the receiver's time. With 10 samples to the pulse, a resolution of 12
            // and a drop at 3 pulses, the fall lasts 3 * 10 + 12 = 42 samples instead of 24.
            if (rx.dropDb && rx.dropAtPulses)
                f = std::max(f, *rx.dropAtPulses * pulseSamples + pulse);
            // The longer of drop and tail wins; a figure that is not set leaves the fall as it
            // was.
            if (rx.tailPulses)
                f = std::max(f, sardan::TailFiveDbBelowPulses(*rx.tailPulses) * pulseSamples);
        }
        return f;
    };
    // How far the backscatter of this pulse lies below the light sent in; a tenth of the pulse
    // width puts it 10 dB lower. With a scatter of 48400 it is 48.4 dB at 1 us and 58.4 dB at 100
    // ns, so a reflectance of -45 dB stands 13.4 dB over it at 100 ns.
    const double backscatterDb = scatter / 1000.0 - 10.0 * std::log10(link.pulseNs / 1000.0);

    // The events between front and end, with where they lie.
    std::vector<const TruthEvent*> middle;
    // Either may stay null, and the code below tests them before use. The loop over middle adds
    // one entry to s.events for each of its events in the same order, so an index into one fits
    // the other.
    const TruthEvent* front = nullptr;
    const TruthEvent* end = nullptr;
    for (const TruthEvent& e : link.truth) {
        if (e.kind == EventKind::Front)
            front = &e;
        else if (e.kind == EventKind::End)
            end = &e;
        else
            middle.push_back(&e);
    }
    // The front's place is entered once by hand, and truth entries at 0 are left out below, so the
    // instrument itself is a neighbour even when the truth names no front.
    std::vector<double> places = {0.0};
    for (const TruthEvent& e : link.truth)
        if (e.metres > 0)
            places.push_back(e.metres);

    for (size_t i = 0; i < middle.size(); ++i) {
        const TruthEvent& x = *middle[i];
        EventScore es;
        es.truth = x;
        es.pulseNs = link.pulseNs;
        es.sample = x.metres / sm;
        // The event's own place is skipped by comparing positions. The entry at 0 is always there,
        // so an event out on the fibre finds a neighbour.
        double nearest = 1e300;
        for (double p : places)
            if (p != x.metres)
                nearest = std::min(nearest, std::fabs(p - x.metres));
        // In resolutions: a neighbour 30 m away at a resolution of 12 m is a spacing of 2.5. The
        // divisor is at least one sample.
        es.spacing = nearest / std::max(m.pulseM, sm);
        // The backscatter behind it, clear of its own pulse and of the next
        // event's where there is room; else the few samples after its pulse.
        const double nextAt = i + 1 < middle.size() ? middle[i + 1]->metres : end ? end->metres : x.metres + 1e6;
        const double next = nextAt / sm;
        // With a resolution of 10 samples, an event at 1000 and the next at 1100, the level is
        // taken over 1020 to 1040. With the next at 1030 the stretch shrinks to nothing and
        // samples 1010 to 1013 are used instead.
        const double from = es.sample + 2 * pulse;
        double to = std::min(from + std::max(20.0, pulse), next - pulse);
        double level = to >= from + 3 ? PowerLevel(t, from, to) : PowerLevel(t, es.sample + pulse, es.sample + pulse + 3);
        // The level was taken behind the event, so its own loss has already lowered the margin it
        // is judged by.
        es.marginDb = (level - floor) / 1000.0;
        es.sigmaDb = SigmaDb(level, floor);
        if (x.reflective) {
            es.heightDb = peakDb(x);
            es.overBackscatterDb = backscatterDb + x.reflectanceDb;
        }
        // Either a loss or a reflection of sufficient height makes an event large, so a connector
        // with hardly any loss can count by its peak. Print repeats this test for its table by
        // margin; keep the two in step.
        const bool large = x.lossDb >= kCountedDb || (x.reflective && es.heightDb >= kCountedDb);
        // Both flags need the margin. An event too close to the noise is neither counted nor
        // small, but it stays in s.events, can be matched and keeps its report from being called
        // false.
        es.counted = large && es.marginDb >= kCountedMarginDb;
        es.small = !large && es.marginDb >= kCountedMarginDb;
        // Such an event lies in the fall of the front or the end. It forms no groups, and
        // Summarise tallies it apart from the rest.
        es.atFrontOrEnd = x.metres < m.pulseM || (end && end->metres - x.metres < m.pulseM);
        // The backscatter the detection's lines stand on, between the
        // neighbours' falls and this one's (the front connector's before the first).
        const TruthEvent* prev = i > 0 ? middle[i - 1] : front;
        const double prevAt = prev ? prev->metres : 0.0;
        // Without an event before this one, two resolutions are allowed for the launch.
        const double prevFall = prev ? fall(*prev) : 2 * pulse;
        // In samples. With a resolution of 10 and a margin of 5, a splice 1000 samples behind
        // another splice has 1000 - 10 - 5 = 985 left before it.
        es.roomBefore = std::max(0.0, (x.metres - prevAt) / sm - prevFall - marginPast);
        es.roomAfter = std::max(0.0, (nextAt - x.metres) / sm - fall(x) - marginPast);
        es.room = es.roomBefore >= kRoomSamples && es.roomAfter >= kRoomSamples && es.marginDb >= kRoomMarginDb;
        // A quarter pulse length, but never less than one sample, since the table cannot be held
        // to more than the trace resolves. At 10 us and index 1.4711 the bound is about 255 m, at
        // 100 ns about 2.5 m unless the samples are wider.
        es.positionBoundM = std::max(0.25 * pulseLengthM, sm);
        s.events.push_back(es);
    }

    // The reports: every entry of the table but the out-of-range marker.
    // Event 0 is the front's, whatever it shows.
    std::vector<int> reports;
    int eventZero = -1;
    for (size_t j = 0; j < m.events.size(); ++j) {
        if (!IsEvent(TypeOf(m.events[j])))
            continue;
        // The first event with index 0 belongs to the front and takes no part in the matching,
        // wherever it lies. A second one with that index would be an ordinary report.
        if (m.events[j].index == 0 && eventZero < 0)
            eventZero = static_cast<int>(j);
        else
            reports.push_back(static_cast<int>(j));
    }
    // The true events a report may match: the front (when event 0 has not
    // taken it), the events between, the end.
    constexpr int kFront = -1, kEnd = -2;
    // Negative values of which mark the two truths that have no entry in s.events, so they must be
    // tested before it is used as an index.
    struct Truth {
        double metres;
        int which;   // into s.events, or kFront, kEnd
    };
    std::vector<Truth> truths;
    // The front competes for a report just when event 0 has not already stood in for it.
    if (front && eventZero < 0)
        truths.push_back({front->metres, kFront});
    for (size_t i = 0; i < s.events.size(); ++i)
        truths.push_back({s.events[i].truth.metres, static_cast<int>(i)});
    if (end)
        truths.push_back({end->metres, kEnd});

    // One to one, nearest pairs first: a true event takes the nearest report
    // within the window that no nearer event has taken.
    struct Pair {
        double d;
        size_t truth, report;   // into truths, m.events
    };
    // Each report is listed with every truth in its window, so one report or one truth can appear
    // in several pairs; the loop after the sort settles who gets whom.
    std::vector<Pair> pairs;
    for (int j : reports) {
        const double at = Metres(m.events[static_cast<size_t>(j)]);
        for (size_t k = 0; k < truths.size(); ++k)
            if (std::fabs(at - truths[k].metres) <= window)
                pairs.push_back({std::fabs(at - truths[k].metres), k, static_cast<size_t>(j)});
    }
    // Stable, so equal distances keep the order of the table and then of the truths, and the same
    // link gives the same score each time.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    std::vector<bool> truthUsed(truths.size(), false), reportUsed(m.events.size(), false);
    if (eventZero >= 0)
        reportUsed[static_cast<size_t>(eventZero)] = true;
    bool frontMatched = eventZero >= 0;
    int endMatch = -1;
    // Truths at 100 and 108 m, reports at 103 and 107 m, window 10 m: the pair 107-108 goes first
    // at 1 m, then 103-100 at 3 m. The pairs at 5 and 7 m find both sides taken and are passed
    // over.
    for (const Pair& p : pairs) {
        if (truthUsed[p.truth] || reportUsed[p.report])
            continue;
        truthUsed[p.truth] = true;
        reportUsed[p.report] = true;
        const int which = truths[p.truth].which;
        // Kept whatever the type of the report; the section on the end decides whether it was
        // recognised as the end.
        if (which == kEnd)
            endMatch = static_cast<int>(p.report);
        if (which == kFront)
            frontMatched = true;
        if (which < 0)
            continue;
        const EventDesc_st& f = m.events[p.report];
        EventScore& es = s.events[static_cast<size_t>(which)];
        es.found = true;
        es.type = TypeOf(f);
        // A reflection that does not stand out of the noise over the
        // backscatter is a loss to the trace: either kind is right for it.
        const bool shows = es.truth.reflective && es.heightDb >= kCountedDb &&
                           es.heightDb >= 5 * es.sigmaDb / std::sqrt(std::max(1.0, link.pulseNs * 0.1019 / sm));
        const bool kindRight = es.truth.reflective && !shows ? true : es.truth.reflective == IsReflectiveType(es.type);
        // Even where either kind is right, calling the event the fibre end is an error, and so is
        // a gain for a true loss. A gain passes only where the true loss is negative.
        es.kindError = !kindRight || es.type == EVENT_FIBER_END || (es.type == EVENT_GAIN) != (es.truth.lossDb < 0);
        // All errors are reported minus true: a positive position error lies too far out, a
        // positive loss error reads too large.
        es.positionErrorM = Metres(f) - es.truth.metres;
        es.positionErrorSamples = es.positionErrorM / sm;
        es.positionErrorPulses = es.positionErrorM / pulseLengthM;
        es.lossErrorDb = int16_t{f.spliceLoss} / 1000.0 - es.truth.lossDb;
        if (es.truth.reflective && IsReflectiveType(es.type)) {
            // A return loss of 0 is taken as no value, or it would enter the figures as a huge
            // error. The error below is computed all the same, so test hasReflectance before using
            // it.
            es.zeroReturnLoss = int32_t{f.returnLoss} == 0;
            es.hasReflectance = !es.zeroReturnLoss;
            // The sign turns return loss into reflectance. A return loss of 44500 against a true
            // -45 dB gives -44.5 + 45 = +0.5 dB, a reflection read too strong.
            es.reflectanceErrorDb = -int32_t{f.returnLoss} / 1000.0 - es.truth.reflectanceDb;
            es.saturated = (uint32_t{f.flags} & EVFLAG_SATURATED) != 0;
            // Read from the trace, not from the detection's flag, so that saturated can be held
            // against it. Two samples are allowed in front and three behind for the rise and the
            // rounding.
            es.clipped = Clipped(t, es.sample - 2, es.sample + 2 * pulse + 3, m.clipLevel);
        }
    }

    // Events within one resolution of each other: one to the trace.
    for (size_t i = 0; i < s.events.size();) {
        // Each event is compared with the one before it, so a chain can grow longer than one
        // resolution: at 12 m, events at 100, 110 and 120 m form one group. An event at the front
        // or the end breaks the chain.
        size_t j = i + 1;
        if (!s.events[i].atFrontOrEnd)
            while (j < s.events.size() && !s.events[j].atFrontOrEnd &&
                   s.events[j].truth.metres - s.events[j - 1].truth.metres < m.pulseM)
                ++j;
        // A run of one stays a single event and gets no group number.
        if (j - i >= 2) {
            GroupScore g;
            g.pulseNs = link.pulseNs;
            g.members = static_cast<int>(j - i);
            for (size_t k = i; k < j; ++k) {
                EventScore& e = s.events[k];
                e.group = static_cast<int>(s.groups.size());
                g.counted = g.counted || e.counted;
                g.found = g.found || e.found;
                // The sum comes to all reported losses minus all true ones, with a missed member
                // reporting 0. For true losses of 0.3 and 0.2 dB, the first reported with 0.5 and
                // the second missed, it is 0.2 - 0.2 = 0: the trace showed one step and its size
                // was right.
                g.lossErrorDb += (e.found ? e.lossErrorDb + e.truth.lossDb : 0) - e.truth.lossDb;
            }
            const EventScore& last = s.events[j - 1];
            // The members share one fall, so room is asked for before the first and behind the
            // last, and the margin is the last one's.
            g.room = s.events[i].roomBefore >= kRoomSamples && last.roomAfter >= kRoomSamples &&
                     last.marginDb >= kRoomMarginDb;
            s.groups.push_back(g);
        }
        i = j;
    }

    // Neighbours both counted.
    for (size_t i = 0; i + 1 < s.events.size(); ++i) {
        // Only direct neighbours are looked at, so an event that is not counted between two
        // counted ones leaves no pair. The spacing is between these two, unlike
        // EventScore::spacing, which looks to both sides.
        const EventScore& a = s.events[i];
        const EventScore& b = s.events[i + 1];
        if (!a.counted || !b.counted)
            continue;
        s.pairs.push_back({link.pulseNs, (b.truth.metres - a.truth.metres) / std::max(m.pulseM, sm), a.found && b.found});
    }

    // The end.
    if (end) {
        EndScore& e = s.end;
        e.kind = link.end;
        e.metres = end->metres;
        e.reflectanceDb = end->reflectanceDb;
        e.pulseNs = link.pulseNs;
        const double k = end->metres / sm;
        // The backscatter is read from a stretch that stops two resolutions short of the end and
        // is one resolution, or at least 20 samples, long.
        const double before = PowerLevel(t, k - 2 * pulse - std::max(20.0, pulse), k - 2 * pulse);
        e.marginDb = (before - floor) / 1000.0;
        e.fallDb = e.marginDb;
        // A reflection adds its height to the fall. With 6 dB of backscatter over the noise a
        // plain end falls 6 dB and misses the 8 dB that the report asks of a clear end; with a
        // peak of 4 dB it falls 10 dB and meets it.
        if (end->reflective)
            e.fallDb += peakDb(*end);
        e.clear = e.marginDb >= kCountedMarginDb && e.fallDb >= kClearEndFallDb;
        // The first entry of each type is used.
        int fibreEnd = -1, outOfRange = -1;
        for (size_t j = 0; j < m.events.size(); ++j) {
            if (TypeOf(m.events[j]) == EVENT_FIBER_END && fibreEnd < 0)
                fibreEnd = static_cast<int>(j);
            if (TypeOf(m.events[j]) == EVENT_OUT_OF_RANGE && outOfRange < 0)
                outOfRange = static_cast<int>(j);
        }
        if (outOfRange >= 0) {
            e.hasOutOfRange = true;
            e.outOfRangeErrorM = Metres(m.events[static_cast<size_t>(outOfRange)]) - end->metres;
        }
        // The order of the tests decides the outcome. A fibre end at the right place wins; a fibre
        // end elsewhere comes next, even if some other event sits at the true end; then such an
        // event; and the out-of-range marker last.
        int taken = -1;
        if (endMatch >= 0 && TypeOf(m.events[static_cast<size_t>(endMatch)]) == EVENT_FIBER_END) {
            e.outcome = EndOutcome::FibreEnd;
            taken = endMatch;
        } else if (fibreEnd >= 0) {
            e.outcome = Metres(m.events[static_cast<size_t>(fibreEnd)]) < end->metres ? EndOutcome::EndBefore
                                                                                      : EndOutcome::EndAfter;
            taken = fibreEnd;
        } else if (endMatch >= 0) {
            e.outcome = EndOutcome::EventNotEnd;   // seen, as a loss or a reflection
            taken = endMatch;
        } else if (outOfRange >= 0) {
            e.outcome = EndOutcome::OutOfRangeOnly;
        }
        // When just the marker or nothing was found, the errors keep their defaults and say
        // nothing about accuracy; look at the outcome first.
        if (taken >= 0) {
            const EventDesc_st& f = m.events[static_cast<size_t>(taken)];
            e.positionErrorM = Metres(f) - end->metres;
            e.positionErrorSamples = e.positionErrorM / sm;
            e.reportedLossDb = int16_t{f.spliceLoss} / 1000.0;
            if (end->reflective && int32_t{f.returnLoss} != 0) {
                e.hasReflectance = true;
                e.reflectanceErrorDb = -int32_t{f.returnLoss} / 1000.0 - end->reflectanceDb;
            }
            e.saturated = (uint32_t{f.flags} & EVFLAG_SATURATED) != 0;
        }
        // Judged from the trace alone, so it holds for an end that was not reported too.
        e.clipped = end->reflective && Clipped(t, k - 2, k + 2 * pulse + 3, m.clipLevel);
    }

    // The front: event 0, and whether the trace shows its reflection at all.
    s.front.trueReturnLossDb = front ? -front->reflectanceDb : 0;
    // Stays 0 when FrontHeight finds no line to fit. The height is then 0 as well and fails the
    // test below, so such a front counts as not in the trace.
    double frontSigma = 0;
    std::vector<Step> steps;
    for (const TruthEvent* x : middle)
        steps.push_back({x->metres / sm, 1000.0 * x->lossDb, x->reflective});
    s.front.heightDb = FrontHeight(t, pulse, frontSigma, floor, steps);
    // The reflection must reach the size of a counted event and three times the noise of one
    // sample.
    s.front.inTrace = s.front.heightDb >= std::max(kCountedDb, 3 * frontSigma);
    if (eventZero >= 0) {
        s.front.found = true;
        s.front.returnLossDb = int32_t{m.events[static_cast<size_t>(eventZero)].returnLoss} / 1000.0;
    }

    // Every report left over is false, however near an event it lies.
    for (size_t j = 0; j < m.events.size(); ++j) {
        const EventDesc_st& f = m.events[j];
        const int type = TypeOf(f);
        // Runs over the whole table, matched reports and event 0 included. A fibre end is listed
        // only if it carries a peak, since an end without a reflection has no return loss to give.
        if ((type == EVENT_REFLECTIVE || (type == EVENT_FIBER_END && f.reflex.peak != 0)) &&
            int32_t{f.returnLoss} == 0) {
            ++s.zeroReturnLoss;
            s.zeroReturnLossAt.push_back(Metres(f));
        }
        // Event 0 was marked as used before the matching, so it never turns up here.
        if (!IsEvent(type) || reportUsed[j])
            continue;
        // Starts as invented and far from everything; the nearest truth and the tests below
        // replace that.
        FalseEvent fe{FalseKind::Invented, Metres(f), type, int16_t{f.spliceLoss} / 1000.0, int32_t{f.returnLoss} / 1000.0,
                      1e300};
        bool nearestMatched = false;
        // Keeps the signed distance to the nearest truth, positive when the report lies behind it,
        // and whether that truth was matched. The truth need not lie within the matching window.
        const auto consider = [&](double at, bool matched) {
            const double d = (fe.metres - at) / pulseLengthM;
            if (std::fabs(d) < std::fabs(fe.fromTruthPulses)) {
                fe.fromTruthPulses = d;
                nearestMatched = matched;
            }
        };
        consider(0.0, frontMatched);
        for (const EventScore& e : s.events)
            consider(e.truth.metres, e.found);
        if (end)
            consider(end->metres, endMatch >= 0);
        // The first test that fits decides, so a gain behind the end is filed as beyond it. With a
        // window of 10 m, a report 25 m from the nearest event is a split if that event was
        // matched and displaced if not; at 40 m it is invented.
        if (end && fe.metres > end->metres + window)
            fe.kind = FalseKind::BeyondEnd;
        else if (type == EVENT_GAIN)
            fe.kind = FalseKind::Gain;
        else if (std::fabs(fe.fromTruthPulses) * pulseLengthM <= 3 * window)
            fe.kind = nearestMatched ? FalseKind::Split : FalseKind::Displaced;
        s.falseEvents.push_back(fe);
    }
    return s;
}

// --- the report ---

namespace {

// The figures of an empty set are 0, which looks like a perfect result. Callers have to check
// Empty or a count before they show or judge one.
struct Values {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    bool Empty() const { return v.empty(); }
    double Median() const
    {
        if (v.empty())
            return 0;
        // Works on a copy, because nth_element reorders its input and v must stay as it was
        // filled. For an even count the upper of the two middle values is taken: the third of
        // four.
        std::vector<double> c = v;
        std::nth_element(c.begin(), c.begin() + static_cast<long>(c.size() / 2), c.end());
        return c[c.size() / 2];
    }
    // 95th percentile of the magnitudes.
    double P95() const
    {
        if (v.empty())
            return 0;
        std::vector<double> c;
        for (double x : v)
            c.push_back(std::fabs(x));
        std::sort(c.begin(), c.end());
        // The value at rank ceil(0.95 n), counted from 1: the 19th of 20, the 95th of 100. Below
        // 20 values this is the largest, so one bad event decides the figure of a small class.
        const size_t i = std::min(c.size() - 1, static_cast<size_t>(std::ceil(0.95 * static_cast<double>(c.size()))) - 1);
        return c[i];
    }
    double Min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double Max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

// One line of a table. Missed events enter the counts but not the errors, so the error columns
// describe the found ones alone.
struct Row {
    int events = 0, found = 0, missed = 0, kind = 0;
    Values posSamples, posPulses, loss, refl;
    // A group adds neither position nor kind errors, because the report that found it may belong
    // to any of its members; only the summed loss can be compared.
    void Add(const GroupScore& g)
    {
        ++events;
        if (!g.found) {
            ++missed;
            return;
        }
        ++found;
        loss.Add(g.lossErrorDb);
    }
    void Add(const EventScore& e)
    {
        ++events;
        if (!e.found) {
            ++missed;
            return;
        }
        ++found;
        kind += e.kindError ? 1 : 0;
        posSamples.Add(e.positionErrorSamples);
        posPulses.Add(e.positionErrorPulses);
        loss.Add(e.lossErrorDb);
        // A clipped peak gives just a lower bound of the reflection, so its error would say
        // nothing about the detection.
        if (e.hasReflectance && !e.clipped)
            refl.Add(e.reflectanceErrorDb);
    }
};

// An empty class prints a dash instead of dividing by zero.
std::string Pct(int a, int b)
{
    char buf[16];
    if (b == 0)
        return "    -";
    std::snprintf(buf, sizeof buf, "%5.1f", 100.0 * a / b);
    return buf;
}

// The format must take exactly one double. Text beyond 31 characters is cut.
std::string Num(double v, const char* fmt)
{
    char b[32];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

// The median keeps its sign and shows a bias; the percentile is of the magnitudes. A result of
// -0.020/0.150 means slightly low on the whole, with 95 % within 0.15.
std::string Pair2(const Values& v, const char* fmt)
{
    if (v.Empty())
        return "        -";
    return Num(v.Median(), fmt) + "/" + Num(v.P95(), fmt);
}

// The widths here and in PrintRow must be changed together, or the headings no longer stand over
// their columns.
void PrintHeader(std::ostream& out, const char* first)
{
    char line[256];
    std::snprintf(line, sizeof line, "  %-24s %5s %5s %6s %6s %4s  %-15s %-17s %-15s %-15s\n", first, "n", "found", "%",
                  "missed", "kind", "pos smp med/p95", "pos pulse med/p95", "loss dB med/p95", "refl dB med/p95");
    out << line;
}

void PrintRow(std::ostream& out, const std::string& name, const Row& r)
{
    char line[256];
    std::snprintf(line, sizeof line, "  %-24s %5d %5d %6s %6d %4d  %-15s %-17s %-15s %-15s\n", name.c_str(), r.events,
                  r.found, Pct(r.found, r.events).c_str(), r.missed, r.kind, Pair2(r.posSamples, "%.1f").c_str(),
                  Pair2(r.posPulses, "%.2f").c_str(), Pair2(r.loss, "%.3f").c_str(), Pair2(r.refl, "%.1f").c_str());
    out << line;
}

// 300 becomes "300 ns" and 3000 becomes "3 us".
std::string PulseName(uint16_t ns)
{
    char b[16];
    if (ns >= 1000)
        std::snprintf(b, sizeof b, "%g us", ns / 1000.0);
    else
        std::snprintf(b, sizeof b, "%u ns", ns);
    return b;
}

// The names double as the keys of the rows while tallying. Tables are printed by walking this
// array, because the maps would sort the names as text.
const char* const kSpacingClasses[] = {"< 1 resolution", "1-2 resolutions", "2-3 resolutions", "3-5 resolutions",
                                       "5-10 resolutions", ">= 10 resolutions"};

// Each class includes its lower bound: a spacing of exactly 2 belongs to "2-3 resolutions".
const char* SpacingClass(double s)
{
    if (s < 1)
        return kSpacingClasses[0];
    if (s < 2)
        return kSpacingClasses[1];
    if (s < 3)
        return kSpacingClasses[2];
    if (s < 5)
        return kSpacingClasses[3];
    if (s < 10)
        return kSpacingClasses[4];
    return kSpacingClasses[5];
}

const char* const kMarginClasses[] = {"margin < 5 dB", "margin 5-8 dB", "margin 8-12 dB", "margin 12-20 dB",
                                      "margin >= 20 dB"};

// A negative margin, backscatter below the noise floor, falls into the first class.
const char* MarginClass(double m)
{
    if (m < 5)
        return kMarginClasses[0];
    if (m < 8)
        return kMarginClasses[1];
    if (m < 12)
        return kMarginClasses[2];
    if (m < 20)
        return kMarginClasses[3];
    return kMarginClasses[4];
}

const char* const kReflectionClasses[] = {"under the backscatter", "0-10 dB over it", ">= 10 dB over it"};

const char* ReflectionClass(double over)
{
    if (over < 0)
        return kReflectionClasses[0];
    if (over < 10)
        return kReflectionClasses[1];
    return kReflectionClasses[2];
}

// The same bounds as the classes "2-3" and "3-5 resolutions" taken together.
bool PairCounted(const PairScore& p) { return p.spacing >= 2 && p.spacing < 5; }

// Goes by the pulse width alone. It also holds for ordinary links measured with such a pulse, so
// it is not the same as RandomLink::longHaul.
bool Long(uint16_t pulseNs) { return pulseNs >= 10000; }

}  // namespace

double LossGoalDb(uint16_t pulseNs) { return Long(pulseNs) ? kGoalLossLongDb : kGoalLossShortDb; }

// Both pulse bounds are included, and a seed of 0 takes the links of all seeds. Links that were
// not measured are left out. Nothing is cached; each call walks all links again.
Summary Report::Summarise(uint16_t fromNs, uint16_t toNs, uint64_t seed) const
{
    Summary s;
    Values pos, posPulses, posRoom, posRoomPulses, posRoomBound, loss, lossRoom, refl, weak;
    for (const LinkScore& l : links_) {
        if (!l.error.empty() || l.link.pulseNs < fromNs || l.link.pulseNs > toNs || (seed != 0 && l.link.seed != seed))
            continue;
        ++s.links;
        s.longLinks += l.link.longHaul ? 1 : 0;
        // A group enters counted, found and room as one event, and its loss error joins those of
        // the single events. It has no position error to add.
        for (const GroupScore& g : l.groups) {
            if (!g.counted)
                continue;
            ++s.counted;
            ++s.groups;
            s.room += g.room ? 1 : 0;
            if (!g.found)
                continue;
            ++s.found;
            ++s.groupsFound;
            loss.Add(g.lossErrorDb);
            if (g.room) {
                ++s.roomFound;
                lossRoom.Add(g.lossErrorDb);
            }
        }
        for (const EventScore& e : l.events) {
            // Tallied before the filters below, so small events inside a group or at the front or
            // end are included.
            if (e.small) {
                ++s.small;
                s.smallFound += e.found ? 1 : 0;
            }
            // Members of a group were counted with their group above; taking them again would
            // count them twice.
            if (!e.counted || e.group >= 0)
                continue;
            if (e.atFrontOrEnd) {
                ++s.atFrontOrEnd;
                s.atFrontOrEndFound += e.found ? 1 : 0;
                continue;
            }
            ++s.counted;
            s.room += e.room ? 1 : 0;
            if (!e.found)
                continue;
            ++s.found;
            s.kindErrors += e.kindError ? 1 : 0;
            pos.Add(e.positionErrorSamples);
            posPulses.Add(e.positionErrorPulses);
            loss.Add(e.lossErrorDb);
            if (e.room) {
                ++s.roomFound;
                posRoom.Add(e.positionErrorSamples);
                posRoomPulses.Add(e.positionErrorPulses);
                // The bound differs from link to link with the pulse and the sample distance, so
                // each error is divided by its own bound first. A 95th percentile of 1 or less
                // then means that 95 % lie within their bounds.
                posRoomBound.Add(e.positionErrorM / e.positionBoundM);
                lossRoom.Add(e.lossErrorDb);
            }
            // Reflections less than 10 dB over the pulse's backscatter are kept apart, so that
            // their larger errors do not hide how the strong ones are read.
            if (e.hasReflectance && !e.clipped)
                (e.overBackscatterDb < 10 ? weak : refl).Add(e.reflectanceErrorDb);
        }
        for (const PairScore& p : l.pairs)
            if (PairCounted(p)) {
                ++s.pairs;
                s.pairsFound += p.bothFound ? 1 : 0;
            }
        for (const FalseEvent& f : l.falseEvents) {
            ++s.falseEvents;
            ++s.falseBy[static_cast<int>(f.kind)];
        }
        if (l.link.clean) {
            ++s.cleanLinks;
            s.falseOnClean += static_cast<int>(l.falseEvents.size());
        }
        s.frontsFound += l.front.found ? 1 : 0;
        // Only the outcome FibreEnd counts as found; an end seen as a mere loss or reflection does
        // not.
        if (l.end.clear) {
            ++s.endsClear;
            s.endsClearFound += l.end.outcome == EndOutcome::FibreEnd ? 1 : 0;
        }
        s.endsBefore += l.end.outcome == EndOutcome::EndBefore ? 1 : 0;
        // Flagged and bounded are counted independently: one asks whether the detection marked the
        // peak as saturated, the other whether its reading stays at or below the truth, with 0.1
        // dB of tolerance.
        if (l.end.clipped) {
            ++s.clippedEnds;
            if (l.end.saturated)
                ++s.clippedFlagged;
            // The clipped peak gives a bound: the reflection is at least this strong.
            if (l.end.hasReflectance && l.end.reflectanceErrorDb <= 0.1)
                ++s.clippedBounded;
        }
        s.zeroReturnLoss += l.zeroReturnLoss;
    }
    s.positionP95Samples = pos.P95();
    s.positionP95Pulses = posPulses.P95();
    s.positionRoomP95Samples = posRoom.P95();
    s.positionRoomP95Pulses = posRoomPulses.P95();
    s.positionRoomP95Bound = posRoomBound.P95();
    s.lossP95Db = loss.P95();
    s.lossRoomP95Db = lossRoom.P95();
    s.reflectanceP95Db = refl.P95();
    s.weakReflectanceP95Db = weak.P95();
    return s;
}

// Writes the tables in a fixed order, the goals after them and, with details, one block for each
// link that has something to tell. Changes nothing in the scores.
void Report::Print(std::ostream& out, bool details) const
{
    int failed = 0, clean = 0, longLinks = 0;
    for (const LinkScore& l : links_) {
        failed += l.error.empty() ? 0 : 1;
        clean += l.link.clean ? 1 : 0;
        longLinks += l.link.longHaul ? 1 : 0;
    }
    out << "Detection accuracy over " << links_.size() << " random links (" << clean << " clean fibres, " << longLinks
        << " long links";
    if (failed)
        out << ", " << failed << " not measured";
    out << ")\n";
    out << "Counted: every event of 0.1 dB or more (loss, or a reflection's height) with 5 dB or more of\n"
           "backscatter behind it over the noise (the board's RMS floor), however close to its neighbours.\n"
           "A report is an event's when it lies within max(5 samples, 1 pulse length) of it, the nearest\n"
           "first and one report per event; every other report is false, event 0 and the out-of-range\n"
           "marker apart. Pulse length: the pulse width in the fibre. Resolution: the pulse and the\n"
           "receiver's time; events each within one resolution of the next are one event to the trace: such\n"
           "a group counts once, found when any of them is, with the loss of them all; events within one\n"
           "resolution of the front or the end lie in its fall and are shown apart. Room to measure: 600\n"
           "samples of backscatter each side between the neighbours' falls, and 8 dB of it over the noise\n"
           "behind. Errors: found - true, median of the signed error / 95th percentile of its size;\n"
           "reflectance positive = reads too strong. kind: found as the wrong kind (a reflection as a loss\n"
           "or the reverse, a loss as a gain, an event as the end).\n\n";

    // The figures by pulse width.
    out << "By pulse width (position and loss: counted events found; room: of them, those with room)\n";
    {
        char line[300];
        std::snprintf(line, sizeof line, "  %-7s %5s %7s %5s %5s %5s %5s   %-13s %-13s %-13s\n", "pulse", "links",
                      "counted", "found", "%", "false", "room", "pos p95 smp", "pos p95 pulse", "loss p95 dB");
        out << line;
        std::snprintf(line, sizeof line, "  %-7s %5s %7s %5s %5s %5s %5s   %-13s %-13s %-13s\n", "", "", "", "", "", "",
                      "found", "all / room", "all / room", "all / room");
        out << line;
        auto row = [&](const std::string& name, const Summary& f) {
            std::snprintf(line, sizeof line, "  %-7s %5d %7d %5d %5s %5d %5d   %5.1f / %-5.1f %5.2f / %-5.2f %5.3f / %-5.3f\n",
                          name.c_str(), f.links, f.counted, f.found, Pct(f.found, f.counted).c_str(), f.falseEvents,
                          f.roomFound, f.positionP95Samples, f.positionRoomP95Samples, f.positionP95Pulses,
                          f.positionRoomP95Pulses, f.lossP95Db, f.lossRoomP95Db);
            out << line;
        };
        for (uint16_t pw : kPulseWidths)
            row(PulseName(pw), Summarise(pw, pw));
        // Computed afresh over all links, since percentiles of the single pulse widths cannot be
        // added up.
        row("all", Summarise());
    }

    // Sorts events into classes and prints one row for each. A null from classOf leaves the event
    // out of the table. Looking up a class that got no events creates an empty row, so the table
    // keeps its shape on small runs.
    auto rows = [&](const char* title, auto&& classOf, const auto& classes, bool countedOnly) {
        out << title << "\n";
        PrintHeader(out, "class");
        std::map<std::string, Row> row;
        for (const LinkScore& l : links_)
            for (const EventScore& e : l.events)
                if (!countedOnly || e.counted)
                    if (const char* c = classOf(l, e))
                        row[c].Add(e);
        for (const auto& c : classes)
            PrintRow(out, c, row[c]);
    };
    // An event judged by itself: members of groups and events in the fall of the front or the end
    // have rows of their own.
    const auto single = [](const EventScore& e) { return e.counted && e.group < 0 && !e.atFrontOrEnd; };

    // By pulse width and kind.
    out << "\nCounted events by pulse width (all: the events apart and the groups)\n";
    PrintHeader(out, "pulse, kind");
    for (uint16_t pw : kPulseWidths) {
        // The row "all" is the sum of non, refl and groups; room is a part of it. Events at the
        // front or the end and those under 0.1 dB stay outside.
        Row non, refl, all, room, groups, edge, small;
        for (const LinkScore& l : links_) {
            if (l.link.pulseNs != pw)
                continue;
            for (const EventScore& e : l.events) {
                if (single(e)) {
                    (e.truth.reflective ? refl : non).Add(e);
                    all.Add(e);
                    if (e.room)
                        room.Add(e);
                }
                if (e.counted && e.atFrontOrEnd)
                    edge.Add(e);
                if (e.small)
                    small.Add(e);
            }
            for (const GroupScore& g : l.groups)
                if (g.counted) {
                    all.Add(g);
                    groups.Add(g);
                    if (g.room)
                        room.Add(g);
                }
        }
        PrintRow(out, PulseName(pw) + " all", all);
        PrintRow(out, PulseName(pw) + " with room", room);
        PrintRow(out, PulseName(pw) + " non-reflective", non);
        PrintRow(out, PulseName(pw) + " reflective", refl);
        PrintRow(out, PulseName(pw) + " groups in 1 resol.", groups);
        PrintRow(out, PulseName(pw) + " at front or end", edge);
        PrintRow(out, PulseName(pw) + " under 0.1 dB", small);
    }

    // By the nearest neighbour, short and long pulses apart.
    for (int group = 0; group < 2; ++group) {
        const std::string title = std::string("\nCounted events by the distance to the nearest neighbour, ") +
                                  (group == 0 ? "10 ns - 3 us" : "10 - 20 us");
        rows(
            title.c_str(),
            [&](const LinkScore& l, const EventScore& e) -> const char* {
                return Long(l.link.pulseNs) == (group == 1) && single(e) ? SpacingClass(e.spacing) : nullptr;
            },
            kSpacingClasses, true);
        // Groups have no spacing to be classed by, so they get one row under the table.
        Row groups;
        for (const LinkScore& l : links_)
            if (Long(l.link.pulseNs) == (group == 1))
                for (const GroupScore& g : l.groups)
                    if (g.counted)
                        groups.Add(g);
        PrintRow(out, "groups within 1 resol.", groups);
    }

    // Pairs of neighbours.
    out << "\nNeighbouring counted events found as two\n";
    for (int group = 0; group < 2; ++group) {
        // For each class, first counts the pairs and second those with both events found. Pairs
        // inside a group are included, under "< 1 resolution".
        std::map<std::string, std::pair<int, int>> byClass;
        for (const LinkScore& l : links_)
            if (Long(l.link.pulseNs) == (group == 1))
                for (const PairScore& p : l.pairs) {
                    auto& c = byClass[SpacingClass(p.spacing)];
                    ++c.first;
                    c.second += p.bothFound ? 1 : 0;
                }
        out << "  " << (group == 0 ? "10 ns - 3 us:" : "10 - 20 us:  ");
        for (const char* c : kSpacingClasses) {
            const auto& v = byClass[c];
            out << "  " << c << " " << v.second << "/" << v.first;
        }
        out << "\n";
    }

    // By margin, the ones under 5 dB (not counted) too.
    rows(
        "\nEvents of 0.1 dB or more by the backscatter behind them over the noise (under 5 dB: not counted)",
        [](const LinkScore&, const EventScore& e) -> const char* {
            // The flag counted cannot be used here: it already demands the margin, and this table
            // is to show what happens below it.
            const bool large = e.truth.lossDb >= kCountedDb || (e.truth.reflective && e.heightDb >= kCountedDb);
            return large ? MarginClass(e.marginDb) : nullptr;
        },
        kMarginClasses, false);

    // Reflections against the pulse's backscatter.
    out << "\nCounted reflective events (connectors) by their reflection over the pulse's backscatter\n";
    PrintHeader(out, "pulse, class");
    for (uint16_t pw : kPulseWidths) {
        std::map<std::string, Row> row;
        int zero = 0, saturated = 0, clipped = 0;
        for (const LinkScore& l : links_)
            if (l.link.pulseNs == pw)
                for (const EventScore& e : l.events)
                    if (e.counted && e.truth.reflective) {
                        // Takes all counted connectors, also those in groups or near the front or
                        // the end, so these rows can add up to more than the reflective row above.
                        row[ReflectionClass(e.overBackscatterDb)].Add(e);
                        zero += e.zeroReturnLoss ? 1 : 0;
                        clipped += e.clipped ? 1 : 0;
                        saturated += e.saturated ? 1 : 0;
                    }
        for (const char* c : kReflectionClasses)
            PrintRow(out, PulseName(pw) + " " + c, row[c]);
        if (zero || clipped || saturated)
            out << "      return loss 0: " << zero << ", clipped: " << clipped << ", flagged saturated: " << saturated
                << "\n";
    }

    // False events.
    out << "\nFalse reports (beyond the end: in the noise behind it; split: near a matched event; displaced:\n"
           "near an event left unmatched; near: within three times the match's window; invented: no event near)\n";
    for (uint16_t pw : kPulseWidths) {
        const Summary f = Summarise(pw, pw);
        char line[240];
        // The words stand in the order of FalseKind's values, which index falseBy. A kind added or
        // moved there needs the same change here.
        std::snprintf(line, sizeof line,
                      "  %-8s %3d links: %3d false (beyond the end %d, gain %d, split %d, displaced %d, invented %d); "
                      "on %d clean fibres: %d\n",
                      PulseName(pw).c_str(), f.links, f.falseEvents, f.falseBy[0], f.falseBy[1], f.falseBy[2],
                      f.falseBy[3], f.falseBy[4], f.cleanLinks, f.falseOnClean);
        out << line;
    }

    // Ends.
    out << "\nFibre ends by kind, clear or not (clear: 5 dB of backscatter over the noise before it, and a fall of\n"
           "8 dB or more from its top to the noise)\n";
    for (EndKind kind : {EndKind::Fresnel, EndKind::Reflective, EndKind::None}) {
        for (int clear = 1; clear >= 0; --clear) {
            std::map<EndOutcome, int> outcomes;
            Values pos, posSamples, lossDb, refl, oor;
            int n = 0, clipped = 0, flagged = 0;
            for (const LinkScore& l : links_) {
                if (!l.error.empty() || l.end.kind != kind || l.end.clear != (clear == 1))
                    continue;
                ++n;
                ++outcomes[l.end.outcome];
                // Just these two outcomes have a report matched to the true end. In the others the
                // error would measure the distance to something else.
                if (l.end.outcome == EndOutcome::FibreEnd || l.end.outcome == EndOutcome::EventNotEnd) {
                    pos.Add(l.end.positionErrorM);
                    posSamples.Add(l.end.positionErrorSamples);
                    lossDb.Add(l.end.reportedLossDb);
                }
                if (l.end.hasReflectance && !l.end.clipped)
                    refl.Add(l.end.reflectanceErrorDb);
                if (l.end.hasOutOfRange)
                    oor.Add(l.end.outOfRangeErrorM);
                clipped += l.end.clipped ? 1 : 0;
                flagged += l.end.clipped && l.end.saturated ? 1 : 0;
            }
            if (n == 0)
                continue;
            out << "  " << EndName(kind) << (clear ? ", clear" : ", not clear") << ": " << n << " ends;";
            for (const auto& [o, c] : outcomes)
                out << " " << OutcomeName(o) << " " << c << ";";
            out << "\n      position m " << Pair2(pos, "%.1f") << ", samples " << Pair2(posSamples, "%.1f")
                << "; reported loss dB " << Pair2(lossDb, "%.2f") << "; refl dB " << Pair2(refl, "%.1f")
                << "; out-of-range marker - end m " << Pair2(oor, "%.0f") << "\n";
            if (clipped)
                out << "      clipped " << clipped << ", flagged saturated " << flagged << "\n";
        }
    }

    // Front.
    {
        // These are errors of return loss, not reflectance, so the sign is the other way round
        // from the tables above: positive means the front's reflection reads too weak.
        Values with;
        int n = 0, found = 0, hidden = 0, hiddenFound = 0;
        for (const LinkScore& l : links_) {
            if (!l.error.empty())
                continue;
            ++n;
            found += l.front.found ? 1 : 0;
            if (!l.front.inTrace) {
                ++hidden;
                hiddenFound += l.front.found ? 1 : 0;
            }
            if (l.front.found)
                with.Add(l.front.returnLossDb - l.front.trueReturnLossDb);
        }
        out << "\nFront connector (event 0, not counted): reported on " << found << "/" << n << " links (" << hiddenFound
            << "/" << hidden << " where its reflection does not show), return loss error dB " << Pair2(with, "%.2f")
            << "\n";
    }

    // The long links and how far their ends reach down.
    {
        Values km, margin;
        int clear = 0, clearFound = 0;
        for (const LinkScore& l : links_)
            if (l.error.empty() && l.link.longHaul) {
                km.Add(l.link.lengthM / 1000);
                margin.Add(l.end.marginDb);
                clear += l.end.clear ? 1 : 0;
                clearFound += l.end.clear && l.end.outcome == EndOutcome::FibreEnd ? 1 : 0;
            }
        if (!km.Empty())
            out << "\nLong links: " << km.v.size() << ", " << Num(km.Min(), "%.0f") << " to " << Num(km.Max(), "%.0f")
                << " km; backscatter before the end over the noise " << Num(margin.Min(), "%.1f") << " to "
                << Num(margin.Max(), "%.1f") << " dB (median " << Num(margin.Median(), "%.1f") << "); clear ends found "
                << clearFound << "/" << clear << "\n";
    }

    // The goals.
    PrintGoals(out, {});

    if (!details)
        return;
    out << "\nPer link: misses of counted events, errors beyond the goals, false reports, ends\n";
    for (const LinkScore& l : links_) {
        // The heading is prepared first but written at the bottom of the loop, and only if the
        // link has anything in its body.
        char head[240];
        std::snprintf(head, sizeof head, "  link %d (seed %llu): %s, %d nm, %.1f km, %s end, s %.2f m, w %.1f m%s%s\n",
                      l.link.index, static_cast<unsigned long long>(l.link.seed), PulseName(l.link.pulseNs).c_str(),
                      l.link.wavelengthNm, l.link.lengthM / 1000, EndName(l.link.end), l.sampleM, l.pulseM,
                      l.link.clean ? ", clean" : "", l.link.longHaul ? ", long" : "");
        std::string body;
        if (!l.error.empty())
            body += "    not measured: " + l.error + "\n";
        const std::string receiver = sardan::ReceiverLine(l.link.receiver);
        for (const EventScore& e : l.events) {
            char b[300];
            const std::string refl =
                e.truth.reflective ? " " + Num(e.truth.reflectanceDb, "%.1f") + " dB refl" : std::string();
            if (e.counted && !e.found) {
                std::snprintf(b, sizeof b,
                              "    missed %s %.3f dB%s at %.1f m (spacing %.1f resolutions, margin %.1f dB, noise %.3f dB)\n",
                              KindName(e.truth.kind), e.truth.lossDb, refl.c_str(), e.truth.metres, e.spacing,
                              e.marginDb, e.sigmaDb);
                body += b;
            } else if (e.counted &&
                       (e.kindError || std::fabs(e.positionErrorM) > e.positionBoundM ||
                        std::fabs(e.lossErrorDb) > LossGoalDb(l.link.pulseNs) ||
                        (e.hasReflectance && std::fabs(e.reflectanceErrorDb) > (e.overBackscatterDb < 10 ? 2 : 1)))) {
                // Printed for a found event with the wrong kind, a position beyond its bound, a
                // loss error over the goal, or a reflectance off by more than 1 dB (2 dB where the
                // reflection is weak). The goals judge a 95th percentile, so a few such lines do
                // not mean a missed goal.
                std::snprintf(b, sizeof b,
                              "    off    %s %.3f dB%s at %.1f m: type %d, position %+.1f samples %+.2f pulses, loss "
                              "%+.3f dB, refl %+.1f dB%s (spacing %.1f, margin %.1f dB%s)\n",
                              KindName(e.truth.kind), e.truth.lossDb, refl.c_str(), e.truth.metres, e.type,
                              e.positionErrorSamples, e.positionErrorPulses, e.lossErrorDb, e.reflectanceErrorDb,
                              e.zeroReturnLoss ? " (return loss 0)" : "", e.spacing, e.marginDb,
                              e.room ? ", room" : "");
                body += b;
            }
        }
        for (double at : l.zeroReturnLossAt)
            body += "    reflective event at " + Num(at, "%.1f") + " m with a return loss of 0\n";
        for (const FalseEvent& f : l.falseEvents) {
            char b[220];
            std::snprintf(b, sizeof b, "    false  %s, type %d at %.1f m, loss %.3f dB, return loss %.1f dB (%+.1f pulses from an event)\n",
                          FalseName(f.kind), f.type, f.metres, f.lossDb, f.returnLossDb, f.fromTruthPulses);
            body += b;
        }
        if (!l.front.found)
            body += "    front  connector not reported (its reflection " + Num(l.front.heightDb, "%.3f") +
                    " dB over the backscatter)\n";
        // Silent only for a clear end found as the end; an unclear end is listed even when it was
        // found.
        if (l.error.empty() && (l.end.outcome != EndOutcome::FibreEnd || !l.end.clear)) {
            char b[260];
            // The text for the marker is a temporary string that lives until this statement ends,
            // so its c_str() must not be moved out of the call.
            std::snprintf(b, sizeof b, "    end    %s (%s, %.1f dB margin, %.1f dB fall): %+.1f m, loss %.2f dB%s\n",
                          OutcomeName(l.end.outcome), l.end.clear ? "clear" : "not clear", l.end.marginDb,
                          l.end.fallDb, l.end.positionErrorM, l.end.reportedLossDb,
                          l.end.hasOutOfRange ? (", out of range " + Num(l.end.outOfRangeErrorM, "%+.0f") + " m").c_str()
                                              : "");
            body += b;
        }
        if (!body.empty())
            out << head << (receiver.empty() ? "" : "    " + receiver + "\n") << body;
    }
}

// Prints one row for each goal and one column for each seed, with a last column over all of them.
// An empty list of seeds gives that last column alone, which is how Print calls it.
void Report::PrintGoals(std::ostream& out, const std::vector<uint64_t>& seeds) const
{
    // A seed of 0 is what Summarise reads as all seeds; the last column relies on it.
    struct Column {
        std::string name;
        uint64_t seed;
    };
    std::vector<Column> columns;
    for (uint64_t s : seeds)
        columns.push_back({"seed " + std::to_string(s), s});
    columns.push_back({seeds.empty() ? "all" : "all seeds", 0});

    // A goal's figure and whether it is met; figures without a goal say so.
    struct Cell {
        std::string figure;
        int verdict;   // 1 met, 0 missed, -1 no goal or nothing to judge
    };
    // The figure is a function of the seed, so a row is described once and worked out for each
    // column when the table is printed.
    struct Goal {
        std::string what;
        std::function<Cell(uint64_t)> cell;
    };
    const auto share = [](int a, int b, double goal) -> Cell {
        if (b == 0)
            return {"-", -1};
        char buf[40];
        std::snprintf(buf, sizeof buf, "%d/%d %.1f%%", a, b, 100.0 * a / b);
        // A negative goal shows the share without a verdict. The small tolerance keeps rounding in
        // goal * b from failing an exact hit, such as 95 found of 100 at a goal of 0.95.
        return {buf, goal < 0 ? -1 : a >= goal * b - 1e-9 ? 1 : 0};
    };
    std::vector<Goal> goals;
    goals.push_back({"found, all pulses (97 %)", [this, share](uint64_t s) {
                         const Summary x = Summarise(0, 65535, s);
                         return share(x.found, x.counted, kGoalFoundAll);
                     }});
    for (uint16_t pw : kPulseWidths)
        goals.push_back({"found, " + PulseName(pw) + " (95 %)", [this, share, pw](uint64_t s) {
                             // The pulse width is captured by value, because the function runs
                             // long after this loop has ended.
                             const Summary x = Summarise(pw, pw, s);
                             return share(x.found, x.counted, kGoalFoundPerPulse);
                         }});
    goals.push_back({"false reports (5 in 200 links)", [this](uint64_t s) -> Cell {
                         const Summary x = Summarise(0, 65535, s);
                         if (x.links == 0)
                             return {"-", -1};
                         // The goal is a rate, scaled to the links measured: at 5 in 200, two
                         // false reports in 100 links meet it (400 against 500) and three miss it
                         // (600).
                         return {std::to_string(x.falseEvents) + " in " + std::to_string(x.links),
                                 x.falseEvents * 200.0 <= kGoalFalsePer200Links * x.links ? 1 : 0};
                     }});
    for (uint16_t pw : kPulseWidths)
        goals.push_back({"  false reports, " + PulseName(pw), [this, pw](uint64_t s) -> Cell {
                             return {std::to_string(Summarise(pw, pw, s).falseEvents), -1};
                         }});
    for (uint16_t pw : kPulseWidths)
        goals.push_back({"loss p95 dB with room, " + PulseName(pw) + " (" + Num(LossGoalDb(pw), "%.2f") + ")",
                         [this, pw](uint64_t s) -> Cell {
                             const Summary x = Summarise(pw, pw, s);
                             // With no event to judge, the percentile would be 0 and pass for a
                             // goal met.
                             if (x.roomFound == 0)
                                 return {"-", -1};
                             return {Num(x.lossRoomP95Db, "%.3f") + " of " + std::to_string(x.roomFound),
                                     x.lossRoomP95Db <= LossGoalDb(pw) + 1e-9 ? 1 : 0};
                         }});
    for (uint16_t pw : kPulseWidths)
        goals.push_back({"position p95 with room, " + PulseName(pw) + " (1/4 pulse, 1 smp)",
                         [this, pw](uint64_t s) -> Cell {
                             const Summary x = Summarise(pw, pw, s);
                             if (x.roomFound == 0)
                                 return {"-", -1};
                             // The cell shows pulse lengths and samples, but the verdict comes
                             // from the errors relative to each event's own bound.
                             return {Num(x.positionRoomP95Pulses, "%.2f") + "p " + Num(x.positionRoomP95Samples, "%.1f") +
                                         "s",
                                     x.positionRoomP95Bound <= 1 + 1e-9 ? 1 : 0};
                         }});
    goals.push_back({"clear ends found as the end (all)", [this, share](uint64_t s) {
                         const Summary x = Summarise(0, 65535, s);
                         return share(x.endsClearFound, x.endsClear, 1.0);
                     }});
    // Figures beside the goals.
    const auto info = [this](std::function<std::string(const Summary&)> f) {
        // Makes a row without a verdict from a function that only formats a summary over all pulse
        // widths.
        return [this, f](uint64_t s) -> Cell { return {f(Summarise(0, 65535, s)), -1}; };
    };
    goals.push_back({"  false: beyond end/gain/split/displ./invented", info([](const Summary& x) {
                         std::string r;
                         for (int k = 0; k < kFalseKinds; ++k) {
                             if (k)
                                 r += '/';
                             r += std::to_string(x.falseBy[k]);
                         }
                         return r;
                     })});
    goals.push_back({"  event 0 on the trace (the front connector)", info([](const Summary& x) {
                         return std::to_string(x.frontsFound) + "/" + std::to_string(x.links);
                     })});
    goals.push_back({"  fibre ends placed before the end", info([](const Summary& x) { return std::to_string(x.endsBefore); })});
    goals.push_back({"  reflective events with return loss 0",
                     info([](const Summary& x) { return std::to_string(x.zeroReturnLoss); })});
    goals.push_back({"  kind errors of found counted events",
                     info([](const Summary& x) { return std::to_string(x.kindErrors); })});
    goals.push_back({"  pairs 2-5 resolutions apart found as two", info([](const Summary& x) {
                         return x.pairs ? std::to_string(x.pairsFound) + "/" + std::to_string(x.pairs) : "-";
                     })});
    goals.push_back({"  events under 0.1 dB found", info([](const Summary& x) {
                         return x.small ? std::to_string(x.smallFound) + "/" + std::to_string(x.small) : "-";
                     })});
    goals.push_back({"  reflectance p95 dB, 10 dB over backscatter",
                     info([](const Summary& x) { return Num(x.reflectanceP95Db, "%.2f"); })});
    goals.push_back({"  reflectance p95 dB, weaker", info([](const Summary& x) { return Num(x.weakReflectanceP95Db, "%.2f"); })});
    goals.push_back({"  clipped ends flagged saturated, as a bound", info([](const Summary& x) {
                         // Reads as flagged, bounded, then the number of clipped ends: "3,4 of 5".
                         return std::to_string(x.clippedFlagged) + "," + std::to_string(x.clippedBounded) + " of " +
                                std::to_string(x.clippedEnds);
                     })});

    out << "\nGoals (met / MISSED; loss and position: counted events with room to measure; p: pulse lengths,\n"
           "s: samples; position met where the p95 is within a quarter pulse length, or one sample where that\n"
           "is longer)\n";
    char line[400];
    std::snprintf(line, sizeof line, "  %-52s", "");
    std::string head = line;
    for (const Column& c : columns) {
        std::snprintf(line, sizeof line, " %-24s", c.name.c_str());
        head += line;
    }
    out << head << "\n";
    // Cells without a verdict enter neither count, so the last line compares goals met with goals
    // that could be judged, and columns can differ in the latter.
    std::vector<int> met(columns.size(), 0), judged(columns.size(), 0);
    for (const Goal& g : goals) {
        std::snprintf(line, sizeof line, "  %-52s", g.what.c_str());
        std::string row = line;
        for (size_t c = 0; c < columns.size(); ++c) {
            const Cell cell = g.cell(columns[c].seed);
            const char* verdict = cell.verdict == 1 ? " met" : cell.verdict == 0 ? " MISSED" : "";
            std::snprintf(line, sizeof line, " %-24s", (cell.figure + verdict).c_str());
            row += line;
            if (cell.verdict >= 0) {
                ++judged[c];
                met[c] += cell.verdict;
            }
        }
        out << row << "\n";
    }
    std::snprintf(line, sizeof line, "  %-52s", "goals met");
    std::string row = line;
    for (size_t c = 0; c < columns.size(); ++c) {
        std::snprintf(line, sizeof line, " %-24s", (std::to_string(met[c]) + " of " + std::to_string(judged[c])).c_str());
        row += line;
    }
    out << row << "\n";
}

}  // namespace accuracy
