#include "bench/accuracy/links.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"

namespace accuracy {

namespace {

class Draw {
public:
    explicit Draw(uint64_t seed) : state_(seed) {}
    double Uniform(double lo, double hi)
    {
        state_ = sardan::SplitMix64(state_);
        return lo + (hi - lo) * static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }
    int Int(int lo, int hi) { return lo + static_cast<int>(Uniform(0, hi - lo + 1 - 1e-9)); }
    bool Chance(double p) { return Uniform(0, 1) < p; }

private:
    uint64_t state_;
};

std::string Fixed(double v, int digits)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

}  // namespace

const char* KindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Front: return "front";
    case EventKind::Splice: return "splice";
    case EventKind::Bend: return "bend";
    case EventKind::Connector: return "connector";
    case EventKind::End: return "end";
    }
    return "?";
}

const char* EndName(EndKind kind)
{
    switch (kind) {
    case EndKind::Fresnel: return "fresnel";
    case EndKind::Reflective: return "reflective";
    case EndKind::None: return "none";
    }
    return "?";
}

uint64_t NoiseSeed(uint64_t seed, int index)
{
    return sardan::SplitMix64(sardan::SplitMix64(seed) ^ (0x51ED270B27ull * static_cast<uint64_t>(index + 1)));
}

double RandomLink::PulseLengthM() const
{
    return pulseNs * 0.299792458 / 2 / (refractiveIndex / 100000.0);
}

namespace {

// The board's backscatter over its noise at the front, at 1550 nm with 16
// updates, read off its traces: a long link's length is drawn from it so
// that its far end lands a few dB over the noise.
double FrontMarginDb(uint16_t pulseNs) { return pulseNs >= 20000 ? 33.5 : 31.5; }

constexpr double kLongLinkM = 100000;

}  // namespace

sardan::ReceiverSettings DrawReceiver(uint64_t seed, int index)
{
    Draw d(sardan::SplitMix64(sardan::SplitMix64(seed ^ 0x7EC31BE5ull) + static_cast<uint64_t>(index)));
    // Each feature is off on one link in four (some real receivers lack
    // it), else its figures lie anywhere in the range real receivers show.
    const auto on = [&] { return !d.Chance(0.25); };
    const auto value = [&](sardan::MeasuredRange r) { return std::round(d.Uniform(r.lo, r.hi) * 1000) / 1000; };
    sardan::ReceiverSettings r;
    if (on()) {
        r.dropDb = value(sardan::kMeasuredDropDb);
        r.dropAtPulses = value(sardan::kMeasuredDropAtPulses);
    }
    if (on())
        r.tailPulses = value(sardan::kMeasuredTailPulses);
    if (r.Recovers())
        r.landDb = value(sardan::kMeasuredLandDb);
    if (on()) {
        r.rippleDb = value(sardan::kMeasuredRippleDb);
        r.rippleCorrSamples = value(sardan::kMeasuredRippleCorrSamples);
    }
    if (on())
        r.clampPercent = value(sardan::kMeasuredClampPercent);
    if (on())
        r.floorCorrPulses = value(sardan::kMeasuredFloorCorrPulses);
    if (on())
        r.floorDriftDb = value(sardan::kMeasuredFloorDriftDb);
    return r;
}

RandomLink MakeLink(uint64_t seed, int index, bool idealReceiver)
{
    Draw d(sardan::SplitMix64(seed * 0x100000001B3ull + static_cast<uint64_t>(index)));
    RandomLink l;
    l.seed = seed;
    l.index = index;
    l.clean = index % 10 == 9;
    l.pulseNs = kPulseWidths[index % kPulseCount];
    // Only the longest pulses reach 100 km; long links are measured at 1550 nm.
    l.longHaul = l.pulseNs >= 10000 && d.Chance(0.5);
    l.wavelengthNm = l.longHaul || d.Chance(0.5) ? 1550 : 1310;
    // The instrument's own defaults for the wavelength: the operator has no
    // reason to change them for standard fibre.
    const bool second = l.wavelengthNm == 1550;
    l.refractiveIndex = second ? 147110 : 147180;
    l.scatter = second ? 51500 : 48400;
    const double index_ = l.refractiveIndex / 100000.0;
    const double scatterDb = l.scatter / 1000.0;
    auto att = [&] { return second ? d.Uniform(0.18, 0.22) : d.Uniform(0.32, 0.36); };

    std::string t = "launch level=62.0\nnoise level=26.0\n";
    if (!idealReceiver) {
        l.receiver = DrawReceiver(seed, index);
        if (l.receiver.Any())
            t += sardan::ReceiverLine(l.receiver) + "\n";
    }
    l.frontConnector = true;
    const double frontLoss = d.Uniform(0.1, 0.5);
    t += "connector loss=" + Fixed(frontLoss, 3) + " reflectance=" + Fixed(d.Uniform(-55, -35), 2) + "\n";
    auto fibre = [&](double metres, double attDb) {
        t += "fibre length=" + Fixed(metres, 1) + " att=" + Fixed(attDb, 4) + " scatter=" + Fixed(scatterDb, 3) +
             " index=" + Fixed(index_, 5) + "\n";
        l.lengthM += metres;
    };
    if (l.longHaul) {
        // Splices every few tens of km, now and then a connector or a bend;
        // the length from what the budget leaves over the noise at the far
        // end (5 to 12 dB), never under 100 km.
        const double a = att();
        const int fibres = l.clean ? 1 : d.Int(3, 8);
        std::vector<std::string> events;
        double losses = frontLoss;
        for (int k = 1; k < fibres; ++k) {
            const double kind = d.Uniform(0, 1);
            double loss = 0;
            if (kind < 0.7) {
                loss = d.Uniform(0.02, 0.3);
                events.push_back("splice loss=" + Fixed(loss, 3) + "\n");
            } else if (kind < 0.85) {
                loss = d.Uniform(0.1, 1.0);
                events.push_back("bend loss=" + Fixed(loss, 3) + "\n");
            } else {
                loss = d.Uniform(0.1, 0.5);
                events.push_back("connector loss=" + Fixed(loss, 3) + " reflectance=" + Fixed(d.Uniform(-65, -40), 2) +
                                 "\n");
            }
            losses += loss;
        }
        const double endMarginDb = d.Uniform(5, 12);
        const double total = std::max(kLongLinkM, (FrontMarginDb(l.pulseNs) - endMarginDb - losses) / a * 1000);
        std::vector<double> weights;
        double sum = 0;
        for (int k = 0; k < fibres; ++k) {
            weights.push_back(d.Uniform(0.5, 1.5));
            sum += weights.back();
        }
        for (int k = 0; k < fibres; ++k) {
            if (k > 0)
                t += events[static_cast<size_t>(k - 1)];
            fibre(total * weights[static_cast<size_t>(k)] / sum, a);
        }
    } else if (l.clean) {
        fibre(d.Uniform(2000, 50000), att());
    } else {
        fibre(d.Uniform(1000, 4000), att());   // the launch cable
        const int fibres = d.Int(2, 8);
        for (int k = 0; k < fibres; ++k) {
            const int kind = d.Int(0, 2);
            if (kind == 0)
                t += "splice loss=" + Fixed(d.Uniform(0.02, 1.5), 3) + "\n";
            else if (kind == 1)
                t += "bend loss=" + Fixed(d.Uniform(0.1, 3.0), 3) + "\n";
            else
                t += "connector loss=" + Fixed(d.Uniform(0.1, 1.0), 3) + " reflectance=" + Fixed(d.Uniform(-65, -30), 2) +
                     "\n";
            // A quarter of the fibres are short: their events lie one to
            // six pulse lengths (pulse and a 2.7 MHz receiver) apart, at
            // every pulse width.
            if (d.Chance(0.25))
                fibre(d.Uniform(1, 6) * (l.pulseNs + 185) * 0.299792458 / 2 / index_, att());
            else
                fibre(d.Uniform(500, 20000), att());
        }
    }
    const int end = d.Int(0, 2);
    l.end = static_cast<EndKind>(end);
    if (l.end == EndKind::Fresnel)
        t += "end reflectance=fresnel\n";
    else if (l.end == EndKind::Reflective)
        t += "end reflectance=" + Fixed(d.Uniform(-60, -25), 2) + "\n";
    else
        t += "end reflectance=none\n";
    l.text = t;

    // A range past the end, in whole km, as an operator sets it: room for
    // two pulses behind the end, so that its fall can be seen whole.
    const double pulseM = l.PulseLengthM();
    l.stopMm = static_cast<uint32_t>(std::ceil((l.lengthM * 1.1 + 1000.0 + 2 * pulseM) / 1000.0)) * 1000000u;

    // The truth, as the board resolves the link.
    sardan::Link parsed;
    std::string error;
    if (!sardan::ParseLink(t, "random.link", &parsed, &error))
        throw std::runtime_error(error);
    const sardan::ResolvedLink r = sardan::Resolve(parsed, l.wavelengthNm);
    for (size_t i = 0; i < r.events.size(); ++i) {
        const sardan::ResolvedEvent& e = r.events[i];
        TruthEvent x;
        switch (e.kind) {
        case sardan::LinkKind::Splice: x.kind = EventKind::Splice; break;
        case sardan::LinkKind::Bend: x.kind = EventKind::Bend; break;
        case sardan::LinkKind::End: x.kind = EventKind::End; break;
        default: x.kind = e.physicalM <= 0 ? EventKind::Front : EventKind::Connector; break;
        }
        x.metres = e.physicalM;
        x.lossDb = e.lossDb;
        x.reflective = e.reflective;
        x.reflectanceDb = e.reflective ? e.reflectanceDb : 0;
        l.truth.push_back(x);
    }
    return l;
}

}  // namespace accuracy
