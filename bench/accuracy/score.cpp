#include "bench/accuracy/score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/sardan/synth.h"

namespace accuracy {

namespace {

constexpr double kSampleNoiseDb = 5.0 / 2.302585092994046;   // one-way dB per unit of relative noise

bool IsEvent(int type) { return type == EVENT_LOSS || type == EVENT_GAIN || type == EVENT_REFLECTIVE || type == EVENT_FIBER_END; }

double MeanLevel(const std::vector<uint16_t>& t, double from, double to)
{
    const long n = static_cast<long>(t.size());
    long a = std::clamp(static_cast<long>(std::floor(from)), 0L, n - 1);
    long b = std::clamp(static_cast<long>(std::ceil(to)), 0L, n - 1);
    if (b < a)
        std::swap(a, b);
    double sum = 0;
    for (long i = a; i <= b; ++i)
        sum += t[static_cast<size_t>(i)];
    return sum / static_cast<double>(b - a + 1);
}

// One sample's noise in dB where the trace stands at `level` over a floor of
// `floor` (both 0.001 dB of the one-way scale; the floor is the RMS noise).
double SigmaDb(double level, double floor) { return kSampleNoiseDb * std::pow(10.0, (floor - level) / 5000.0); }

// A peak beyond the receiver's linear range: its height is a bound.
bool Clipped(const std::vector<uint16_t>& t, double from, double to, double clipLevel)
{
    const long n = static_cast<long>(t.size());
    const long a = std::clamp(static_cast<long>(from), 0L, n - 1);
    const long b = std::clamp(static_cast<long>(to), 0L, n - 1);
    for (long i = a; i <= b; ++i)
        if (t[static_cast<size_t>(i)] > clipLevel)
            return true;
    return false;
}

int TypeOf(const EventDesc_st& e) { return static_cast<int>(e.type); }

double Metres(const EventDesc_st& e) { return int32_t{e.position} / 1000.0; }

}  // namespace

const char* OutcomeName(EndOutcome o)
{
    switch (o) {
    case EndOutcome::FibreEnd: return "fibre end";
    case EndOutcome::FibreEndElsewhere: return "fibre end elsewhere";
    case EndOutcome::EventNotEnd: return "an event, not the fibre end";
    case EndOutcome::OutOfRangeOnly: return "out of range only";
    case EndOutcome::Nothing: return "nothing";
    }
    return "?";
}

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
    const double pulse = std::max(m.pulseM / sm, 1.0);   // samples
    const double tolerance = std::max({1.5 * m.pulseM, 5 * sm, 10.0});
    const std::vector<uint16_t>& t = m.trace;
    const double floor = m.noiseFloor;
    // Where the detection's range ends: the trace 2 dB over its noise level.
    const double rangeLimit = m.noiseLevel + 2000.0;
    const double scatter = link.scatter;
    const double backscatterDb = scatter / 1000.0 - 10.0 * std::log10(link.pulseNs / 1000.0);

    // The events between front and end, with where they lie.
    std::vector<const TruthEvent*> middle;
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
        double nearest = 1e300;
        for (double p : places)
            if (p != x.metres)
                nearest = std::min(nearest, std::fabs(p - x.metres));
        es.spacing = nearest / std::max(m.pulseM, sm);
        const double next = (i + 1 < middle.size() ? middle[i + 1]->metres : end ? end->metres : x.metres + 1e6) / sm;
        const double from = es.sample + 2 * pulse;
        const double to = std::min(from + std::max(20.0, pulse), next - pulse);
        const double level = to > from ? MeanLevel(t, from, to) : MeanLevel(t, es.sample + pulse, es.sample + 2 * pulse);
        es.sigmaDb = SigmaDb(level, floor);
        const bool inRange = level - 3000 * es.sigmaDb >= rangeLimit;
        const bool stepVisible = inRange && x.lossDb >= 0.1 && es.sigmaDb <= x.lossDb / 2;
        if (x.reflective) {
            es.heightDb = sardan::TraceSynth::PeakHeight(-x.reflectanceDb * 1000, scatter, link.pulseNs, m.bandwidthKHz) /
                          1000.0;
            es.weak = -x.reflectanceDb > backscatterDb;
            es.visible = stepVisible || (inRange && es.heightDb >= 0.1 && es.sigmaDb <= es.heightDb / 2);
        } else {
            es.visible = stepVisible;
        }
        s.events.push_back(es);
    }

    // Nearest pairs first.
    std::vector<int> foundIndex;
    for (size_t j = 0; j < m.events.size(); ++j)
        if (IsEvent(TypeOf(m.events[j])) && !(m.events[j].index == 0))
            foundIndex.push_back(static_cast<int>(j));
    struct Pair {
        double d;
        int truth;   // into s.events; -1 the end
        int found;
    };
    std::vector<Pair> pairs;
    for (int j : foundIndex) {
        const double at = Metres(m.events[static_cast<size_t>(j)]);
        for (size_t i = 0; i < s.events.size(); ++i)
            if (std::fabs(at - s.events[i].truth.metres) <= tolerance)
                pairs.push_back({std::fabs(at - s.events[i].truth.metres), static_cast<int>(i), j});
        if (end && std::fabs(at - end->metres) <= tolerance)
            pairs.push_back({std::fabs(at - end->metres), -1, j});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    std::vector<bool> truthUsed(s.events.size() + 1, false), foundUsed(m.events.size(), false);
    int endMatch = -1;
    for (const Pair& p : pairs) {
        const size_t ti = p.truth < 0 ? s.events.size() : static_cast<size_t>(p.truth);
        if (truthUsed[ti] || foundUsed[static_cast<size_t>(p.found)])
            continue;
        truthUsed[ti] = true;
        foundUsed[static_cast<size_t>(p.found)] = true;
        const EventDesc_st& f = m.events[static_cast<size_t>(p.found)];
        if (p.truth < 0) {
            endMatch = p.found;
            continue;
        }
        EventScore& es = s.events[ti];
        es.found = true;
        es.type = TypeOf(f);
        es.positionErrorM = Metres(f) - es.truth.metres;
        es.positionErrorSamples = es.positionErrorM / sm;
        es.lossErrorDb = int16_t{f.spliceLoss} / 1000.0 - es.truth.lossDb;
        if (es.truth.reflective && (TypeOf(f) == EVENT_REFLECTIVE || TypeOf(f) == EVENT_FIBER_END)) {
            es.zeroReturnLoss = int32_t{f.returnLoss} == 0;
            es.hasReflectance = !es.zeroReturnLoss;
            es.reflectanceErrorDb = -int32_t{f.returnLoss} / 1000.0 - es.truth.reflectanceDb;
            es.saturated = (uint32_t{f.flags} & EVFLAG_SATURATED) != 0;
            es.clipped = Clipped(t, es.sample - 2, es.sample + 2 * pulse + 3, m.clipLevel);
        }
    }

    // The end.
    if (end) {
        EndScore& e = s.end;
        e.kind = link.end;
        e.metres = end->metres;
        e.reflectanceDb = end->reflectanceDb;
        e.pulseNs = link.pulseNs;
        const double k = end->metres / sm;
        const double before = MeanLevel(t, k - 2 * pulse - std::max(20.0, pulse), k - 2 * pulse);
        // Clear: 5 dB (the end threshold) over the detection's corrected
        // floor, which lies 1.8 dB under its noise level, and within its
        // range, by three standard deviations.
        e.clearDb = (before - 3000 * SigmaDb(before, floor) - (m.noiseLevel - 1800.0)) / 1000.0;
        e.visible = e.clearDb >= 5.0 && before - 3000 * SigmaDb(before, floor) >= rangeLimit;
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
        int taken = -1;
        if (endMatch >= 0 && TypeOf(m.events[static_cast<size_t>(endMatch)]) == EVENT_FIBER_END) {
            e.outcome = EndOutcome::FibreEnd;
            taken = endMatch;
        } else if (fibreEnd >= 0) {
            e.outcome = EndOutcome::FibreEndElsewhere;
            taken = fibreEnd;
            foundUsed[static_cast<size_t>(fibreEnd)] = true;
        } else if (endMatch >= 0) {
            e.outcome = EndOutcome::EventNotEnd;   // seen, as a loss or a reflection
            taken = endMatch;
        } else if (outOfRange >= 0) {
            e.outcome = EndOutcome::OutOfRangeOnly;
        }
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
        e.clipped = end->reflective && Clipped(t, k - 2, k + 2 * pulse + 3, m.clipLevel);
    }

    // The front: the table's event at sample 0.
    s.front.connector = link.frontConnector;
    s.front.trueReturnLossDb = front ? -front->reflectanceDb : 0;
    for (const EventDesc_st& f : m.events)
        if (f.index == 0 && IsEvent(TypeOf(f))) {
            s.front.found = true;
            s.front.returnLossDb = int32_t{f.returnLoss} / 1000.0;
            break;
        }

    for (size_t j = 0; j < m.events.size(); ++j) {
        const EventDesc_st& f = m.events[j];
        const int type = TypeOf(f);
        if ((type == EVENT_REFLECTIVE || (type == EVENT_FIBER_END && f.reflex.peak != 0)) &&
            int32_t{f.returnLoss} == 0) {
            ++s.zeroReturnLoss;
            s.zeroReturnLossAt.push_back(Metres(f));
        }
        if (!IsEvent(type) || f.index == 0 || foundUsed[j])
            continue;
        s.falseEvents.push_back({Metres(f), type, int16_t{f.spliceLoss} / 1000.0, int32_t{f.returnLoss} / 1000.0});
    }
    return s;
}

// --- the report ---

namespace {

struct Values {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    bool Empty() const { return v.empty(); }
    double Median() const
    {
        if (v.empty())
            return 0;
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
        const size_t i = std::min(c.size() - 1, static_cast<size_t>(std::ceil(0.95 * static_cast<double>(c.size()))) - 1);
        return c[i];
    }
};

struct Row {
    int visible = 0, found = 0, missed = 0;
    Values posSamples, posMetres, loss, refl;
    void Add(const EventScore& e)
    {
        ++visible;
        if (!e.found) {
            ++missed;
            return;
        }
        ++found;
        posSamples.Add(e.positionErrorSamples);
        posMetres.Add(e.positionErrorM);
        loss.Add(e.lossErrorDb);
        if (e.hasReflectance && !e.clipped)
            refl.Add(e.reflectanceErrorDb);
    }
};

std::string Pct(int a, int b)
{
    char buf[16];
    if (b == 0)
        return "    -";
    std::snprintf(buf, sizeof buf, "%5.1f", 100.0 * a / b);
    return buf;
}

std::string Pair2(const Values& v, const char* fmt)
{
    if (v.Empty())
        return "        -";
    char a[24], b[24], out[64];
    std::snprintf(a, sizeof a, fmt, v.Median());
    std::snprintf(b, sizeof b, fmt, v.P95());
    std::snprintf(out, sizeof out, "%s/%s", a, b);
    return out;
}

void PrintHeader(std::ostream& out, const char* first)
{
    char line[256];
    std::snprintf(line, sizeof line, "  %-22s %5s %5s %6s %6s  %-15s %-17s %-15s %-15s\n", first, "vis", "found", "%",
                  "missed", "pos smp med/p95", "pos m med/p95", "loss dB med/p95", "refl dB med/p95");
    out << line;
}

void PrintRow(std::ostream& out, const std::string& name, const Row& r)
{
    char line[256];
    std::snprintf(line, sizeof line, "  %-22s %5d %5d %6s %6d  %-15s %-17s %-15s %-15s\n", name.c_str(), r.visible,
                  r.found, Pct(r.found, r.visible).c_str(), r.missed, Pair2(r.posSamples, "%.1f").c_str(),
                  Pair2(r.posMetres, "%.1f").c_str(), Pair2(r.loss, "%.3f").c_str(), Pair2(r.refl, "%.1f").c_str());
    out << line;
}

std::string PulseName(uint16_t ns)
{
    char b[16];
    if (ns >= 1000)
        std::snprintf(b, sizeof b, "%g us", ns / 1000.0);
    else
        std::snprintf(b, sizeof b, "%u ns", ns);
    return b;
}

const char* SizeClass(double loss)
{
    if (loss < 0.1)
        return "< 0.1 dB";
    if (loss < 0.5)
        return "0.1-0.5 dB";
    if (loss < 1.5)
        return "0.5-1.5 dB";
    return ">= 1.5 dB";
}

const char* SpacingClass(double s)
{
    if (s < 2)
        return "< 2 pulses";
    if (s < 5)
        return "2-5 pulses";
    return ">= 5 pulses";
}

bool Counted(const EventScore& e) { return e.visible && e.spacing >= 2; }

}  // namespace

Summary Report::Summarise(uint16_t fromNs, uint16_t toNs) const
{
    Summary s;
    Values pos, loss, refl, weak;
    for (const LinkScore& l : links_) {
        if (!l.error.empty() || l.link.pulseNs < fromNs || l.link.pulseNs > toNs)
            continue;
        for (const EventScore& e : l.events) {
            if (!Counted(e))
                continue;
            ++s.visible;
            if (!e.found)
                continue;
            ++s.found;
            pos.Add(e.positionErrorSamples);
            loss.Add(e.lossErrorDb);
            if (e.hasReflectance && !e.clipped)
                (e.weak ? weak : refl).Add(e.reflectanceErrorDb);
        }
        if (l.link.clean) {
            ++s.cleanLinks;
            s.falseOnClean += static_cast<int>(l.falseEvents.size());
        }
        if (l.end.visible) {
            ++s.endsVisible;
            if (l.end.outcome == EndOutcome::FibreEnd)
                ++s.endsFound;
        }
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
    s.lossP95Db = loss.P95();
    s.reflectanceP95Db = refl.P95();
    s.weakReflectanceP95Db = weak.P95();
    return s;
}

void Report::Print(std::ostream& out, bool details) const
{
    int failed = 0, clean = 0;
    for (const LinkScore& l : links_) {
        failed += l.error.empty() ? 0 : 1;
        clean += l.link.clean ? 1 : 0;
    }
    out << "Detection accuracy over " << links_.size() << " random links (" << clean << " clean fibres";
    if (failed)
        out << ", " << failed << " not measured";
    out << ")\n";
    out << "Counted: events of 0.1 dB or more (loss, or a reflection's height) whose one-sample noise is at most\n"
           "half that, behind which the backscatter stays within the detection's range (2 dB over its noise\n"
           "level, by three standard deviations), at least 2 pulse lengths (pulse and receiver) from their\n"
           "neighbours. Errors: found - true, median of the signed error / 95th percentile of its size;\n"
           "reflectance positive = reads too strong.\n\n";

    // By pulse width and kind.
    out << "Events by pulse width\n";
    PrintHeader(out, "pulse, kind");
    for (uint16_t pw : kPulseWidths) {
        Row non, refl;
        for (const LinkScore& l : links_)
            if (l.link.pulseNs == pw)
                for (const EventScore& e : l.events)
                    if (Counted(e))
                        (e.truth.reflective ? refl : non).Add(e);
        PrintRow(out, PulseName(pw) + " non-reflective", non);
        PrintRow(out, PulseName(pw) + " reflective", refl);
    }

    // Non-reflective events by size and by spacing, short and long pulses apart.
    for (int group = 0; group < 2; ++group) {
        out << "\nNon-reflective events by size and spacing, " << (group == 0 ? "10 ns - 3 us" : "10 - 20 us") << "\n";
        PrintHeader(out, "class");
        std::map<std::string, Row> bySize, bySpacing;
        for (const LinkScore& l : links_) {
            if ((l.link.pulseNs >= 10000) != (group == 1))
                continue;
            for (const EventScore& e : l.events) {
                if (e.truth.reflective)
                    continue;
                if (e.spacing >= 2 && e.sigmaDb <= std::max(e.truth.lossDb, 0.1) / 2)
                    bySize[SizeClass(e.truth.lossDb)].Add(e);
                if (e.visible)
                    bySpacing[SpacingClass(e.spacing)].Add(e);
            }
        }
        for (const char* c : {"< 0.1 dB", "0.1-0.5 dB", "0.5-1.5 dB", ">= 1.5 dB"})
            PrintRow(out, c, bySize[c]);
        for (const char* c : {"< 2 pulses", "2-5 pulses", ">= 5 pulses"})
            PrintRow(out, c, bySpacing[c]);
    }

    // Reflections: strong and weak against the pulse's backscatter.
    out << "\nReflective events (connectors), reflectance against the pulse's backscatter\n";
    PrintHeader(out, "pulse, class");
    for (uint16_t pw : kPulseWidths) {
        Row strong, weak;
        int zero = 0, saturated = 0, clipped = 0;
        for (const LinkScore& l : links_)
            if (l.link.pulseNs == pw)
                for (const EventScore& e : l.events)
                    if (Counted(e) && e.truth.reflective) {
                        (e.weak ? weak : strong).Add(e);
                        zero += e.zeroReturnLoss ? 1 : 0;
                        clipped += e.clipped ? 1 : 0;
                        saturated += e.saturated ? 1 : 0;
                    }
        PrintRow(out, PulseName(pw) + " stronger", strong);
        PrintRow(out, PulseName(pw) + " weaker", weak);
        if (zero || clipped || saturated)
            out << "      return loss 0: " << zero << ", clipped: " << clipped << ", flagged saturated: " << saturated
                << "\n";
    }

    // False events.
    out << "\nFalse events (found where the link has none)\n";
    for (uint16_t pw : kPulseWidths) {
        int links = 0, n = 0, cleanLinks = 0, onClean = 0;
        for (const LinkScore& l : links_) {
            if (l.link.pulseNs != pw || !l.error.empty())
                continue;
            ++links;
            n += static_cast<int>(l.falseEvents.size());
            if (l.link.clean) {
                ++cleanLinks;
                onClean += static_cast<int>(l.falseEvents.size());
            }
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %-8s %3d links: %3d false events; on %d clean fibres: %d\n",
                      PulseName(pw).c_str(), links, n, cleanLinks, onClean);
        out << line;
    }

    // Ends.
    out << "\nFibre ends (visible: the backscatter before it 5 dB over the detection's corrected floor and\n"
           "within its range, by three standard deviations)\n";
    for (EndKind kind : {EndKind::Fresnel, EndKind::Reflective, EndKind::None}) {
        for (int vis = 1; vis >= 0; --vis) {
            std::map<EndOutcome, int> outcomes;
            Values pos, posSamples, lossDb, refl, oor;
            int n = 0, clipped = 0, flagged = 0;
            for (const LinkScore& l : links_) {
                if (!l.error.empty() || l.end.kind != kind || l.end.visible != (vis == 1))
                    continue;
                ++n;
                ++outcomes[l.end.outcome];
                if (l.end.outcome == EndOutcome::FibreEnd || l.end.outcome == EndOutcome::FibreEndElsewhere ||
                    l.end.outcome == EndOutcome::EventNotEnd) {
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
            out << "  " << EndName(kind) << (vis ? ", visible" : ", not visible") << ": " << n << " ends;";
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
        Values with, without;
        for (const LinkScore& l : links_) {
            if (!l.error.empty() || !l.front.found)
                continue;
            (l.front.connector ? with : without).Add(l.front.returnLossDb - l.front.trueReturnLossDb);
        }
        out << "\nFront event, return loss error dB: " << with.v.size() << " links with a front connector "
            << Pair2(with, "%.2f") << "; " << without.v.size() << " without one (the front panel's 60 dB) "
            << Pair2(without, "%.2f") << "\n";
    }

    // The goals.
    const Summary shortPulses = Summarise(0, 3000), longPulses = Summarise(10000, 65535), all = Summarise();
    auto goal = [&](const char* what, const std::string& a, const std::string& b, const std::string& c) {
        char line[200];
        std::snprintf(line, sizeof line, "  %-44s %-14s %-14s %-14s\n", what, a.c_str(), b.c_str(), c.c_str());
        out << line;
    };
    auto num = [](double v, const char* fmt) {
        char b[32];
        std::snprintf(b, sizeof b, fmt, v);
        return std::string(b);
    };
    auto ratio = [](int a, int b) { return std::to_string(a) + "/" + std::to_string(b); };
    out << "\nGoals\n";
    goal("", "10 ns - 3 us", "10 - 20 us", "all");
    goal("events found (all)", ratio(shortPulses.found, shortPulses.visible), ratio(longPulses.found, longPulses.visible),
         ratio(all.found, all.visible));
    goal("position within 1 sample: p95 samples", num(shortPulses.positionP95Samples, "%.1f"),
         num(longPulses.positionP95Samples, "%.1f"), num(all.positionP95Samples, "%.1f"));
    goal("loss within 0.05 dB: p95 dB", num(shortPulses.lossP95Db, "%.3f"), num(longPulses.lossP95Db, "%.3f"),
         num(all.lossP95Db, "%.3f"));
    goal("reflectance within 1 dB: p95 dB", num(shortPulses.reflectanceP95Db, "%.2f"),
         num(longPulses.reflectanceP95Db, "%.2f"), num(all.reflectanceP95Db, "%.2f"));
    goal("weak reflectance within 2 dB: p95 dB", num(shortPulses.weakReflectanceP95Db, "%.2f"),
         num(longPulses.weakReflectanceP95Db, "%.2f"), num(all.weakReflectanceP95Db, "%.2f"));
    goal("no false events on clean fibre", ratio(shortPulses.falseOnClean, shortPulses.cleanLinks),
         ratio(longPulses.falseOnClean, longPulses.cleanLinks), ratio(all.falseOnClean, all.cleanLinks));
    goal("visible ends found as the fibre end", ratio(shortPulses.endsFound, shortPulses.endsVisible),
         ratio(longPulses.endsFound, longPulses.endsVisible), ratio(all.endsFound, all.endsVisible));
    goal("clipped ends flagged saturated", ratio(shortPulses.clippedFlagged, shortPulses.clippedEnds),
         ratio(longPulses.clippedFlagged, longPulses.clippedEnds), ratio(all.clippedFlagged, all.clippedEnds));
    goal("clipped ends read as a bound", ratio(shortPulses.clippedBounded, shortPulses.clippedEnds),
         ratio(longPulses.clippedBounded, longPulses.clippedEnds), ratio(all.clippedBounded, all.clippedEnds));
    goal("reflective events with return loss 0", std::to_string(shortPulses.zeroReturnLoss),
         std::to_string(longPulses.zeroReturnLoss), std::to_string(all.zeroReturnLoss));

    if (!details)
        return;
    out << "\nPer link: misses of counted events, false events, ends\n";
    for (const LinkScore& l : links_) {
        char head[200];
        std::snprintf(head, sizeof head, "  link %d: %s, %d nm, %.1f km, %s end, s %.2f m, w %.1f m%s\n", l.link.index,
                      PulseName(l.link.pulseNs).c_str(), l.link.wavelengthNm, l.link.lengthM / 1000,
                      EndName(l.link.end), l.sampleM, l.pulseM, l.link.clean ? ", clean" : "");
        std::string body;
        if (!l.error.empty())
            body += "    not measured: " + l.error + "\n";
        for (const EventScore& e : l.events) {
            char b[240];
            if (Counted(e) && !e.found) {
                std::snprintf(b, sizeof b, "    missed %s %.3f dB%s at %.1f m (spacing %.1f pulses, noise %.3f dB)\n",
                              KindName(e.truth.kind), e.truth.lossDb,
                              e.truth.reflective ? (" " + num(e.truth.reflectanceDb, "%.1f") + " dB refl").c_str() : "",
                              e.truth.metres, e.spacing, e.sigmaDb);
                body += b;
            } else if (Counted(e) && (std::fabs(e.positionErrorSamples) > 1 || std::fabs(e.lossErrorDb) > 0.05 ||
                                      (e.hasReflectance && std::fabs(e.reflectanceErrorDb) > (e.weak ? 2 : 1)))) {
                std::snprintf(b, sizeof b,
                              "    off    %s %.3f dB%s at %.1f m: position %+.1f samples, loss %+.3f dB, refl %+.1f dB%s\n",
                              KindName(e.truth.kind), e.truth.lossDb,
                              e.truth.reflective ? (" " + num(e.truth.reflectanceDb, "%.1f") + " dB refl").c_str() : "",
                              e.truth.metres, e.positionErrorSamples, e.lossErrorDb, e.reflectanceErrorDb,
                              e.zeroReturnLoss ? " (return loss 0)" : "");
                body += b;
            }
        }
        for (double at : l.zeroReturnLossAt)
            body += "    reflective event at " + num(at, "%.1f") + " m with a return loss of 0\n";
        for (const FalseEvent& f : l.falseEvents) {
            char b[160];
            std::snprintf(b, sizeof b, "    false  type %d at %.1f m, loss %.3f dB, return loss %.1f dB\n", f.type,
                          f.metres, f.lossDb, f.returnLossDb);
            body += b;
        }
        if (l.error.empty() && (l.end.outcome != EndOutcome::FibreEnd || !l.end.visible)) {
            char b[200];
            std::snprintf(b, sizeof b, "    end    %s (%s, %.1f dB clear): %+.1f m, loss %.2f dB%s\n",
                          OutcomeName(l.end.outcome), l.end.visible ? "visible" : "not visible", l.end.clearDb,
                          l.end.positionErrorM, l.end.reportedLossDb,
                          l.end.hasOutOfRange ? (", out of range " + num(l.end.outOfRangeErrorM, "%+.0f") + " m").c_str()
                                              : "");
            body += b;
        }
        if (!body.empty())
            out << head << body;
    }
}

}  // namespace accuracy
