#include "bench/accuracy/links.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/sardan/link.h"

namespace accuracy {

namespace {

uint64_t Mix(uint64_t z)
{
    // splitmix64: the same numbers on every machine and library.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Draw {
public:
    explicit Draw(uint64_t seed) : state_(seed) {}
    double Uniform(double lo, double hi)
    {
        state_ = Mix(state_);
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
    return Mix(Mix(seed) ^ (0x51ED270B27ull * static_cast<uint64_t>(index + 1)));
}

RandomLink MakeLink(uint64_t seed, int index)
{
    Draw d(Mix(seed * 0x100000001B3ull + static_cast<uint64_t>(index)));
    RandomLink l;
    l.seed = seed;
    l.index = index;
    l.clean = index % 10 == 9;
    l.pulseNs = kPulseWidths[index % kPulseCount];
    l.wavelengthNm = d.Chance(0.5) ? 1310 : 1550;
    // The instrument's own defaults for the wavelength: the operator has no
    // reason to change them for standard fibre.
    const bool second = l.wavelengthNm == 1550;
    l.refractiveIndex = second ? 147110 : 147180;
    l.scatter = second ? 51500 : 48400;
    const double index_ = l.refractiveIndex / 100000.0;
    const double scatterDb = l.scatter / 1000.0;
    auto att = [&] { return second ? d.Uniform(0.18, 0.22) : d.Uniform(0.32, 0.36); };

    std::string t = "launch level=62.0\nnoise level=26.0\n";
    l.frontConnector = d.Chance(0.9);
    if (l.frontConnector)
        t += "connector loss=" + Fixed(d.Uniform(0.1, 0.5), 3) + " reflectance=" + Fixed(d.Uniform(-55, -35), 2) + "\n";
    auto fibre = [&](double metres) {
        t += "fibre length=" + Fixed(metres, 1) + " att=" + Fixed(att(), 4) + " scatter=" + Fixed(scatterDb, 3) +
             " index=" + Fixed(index_, 5) + "\n";
        l.lengthM += metres;
    };
    if (l.clean) {
        fibre(d.Uniform(2000, 50000));
    } else {
        fibre(d.Uniform(1000, 4000));   // the launch cable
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
                fibre(d.Uniform(1, 6) * (l.pulseNs + 185) * 0.299792458 / 2 / index_);
            else
                fibre(d.Uniform(500, 20000));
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
    const double pulseM = l.pulseNs * 0.299792458 / 2 / index_;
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
