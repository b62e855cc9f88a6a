/*
 * Turns a text such as "notch:depth=20" into an object that gives the optical loss in dB for an
 * output port and a wavelength. ParseComponent splits off the kind, Keys holds the key=value
 * pairs, and a value is removed as it is read, so that what remains at the end is an unknown key.
 * Ranges are checked before an object is built, and the loss formulas rely on them. Settings come
 * in nm and GHz, while the objects work in metres and hertz and do not change once built.
 */
#include "platform/telvex/component.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/telvex/scpi.h"

namespace telvex::bench {
namespace {

using scpi::Trim;

// Loss of a flat-top response at x = 2 (wavelength - centre) / width: exactly
// 3 dB at |x| = 1, flat near 0, falling as the order says.
double ShapeDb(double x, int order, bool superGauss)
{
    // The factor 10^0.3 - 1 is what puts the second form at 3 dB for |x| = 1. At x = 2 and order 4
    // that form gives about 24 dB, the super-Gaussian 3 * 256 = 768 dB.
    const double ax = std::fabs(x);
    if (superGauss)
        return 3.0 * std::pow(ax, 2.0 * order);
    return 10.0 * std::log10(1.0 + (std::pow(10.0, 0.3) - 1.0) * std::pow(ax, 2.0 * order));
}

// A leak of `isolationDb` below the pass band limits how far the response
// falls; the pass band itself keeps its loss.
double WithFloor(double shapeDb, double isolationDb)
{
    // The powers of response and leak are added as ratios, not in dB. Dividing by 1 + leak brings
    // a shape of 0 dB back to 0 dB; with 40 dB isolation a shape of 768 dB ends at about 40 dB,
    // and a shape of 40 dB at about 37.
    const double leak = std::pow(10.0, -isolationDb / 10.0);
    return -10.0 * std::log10((std::pow(10.0, -shapeDb / 10.0) + leak) / (1.0 + leak));
}

class PatchCord final : public Component {
public:
    double LossDb(int, double) const override { return 0.0; }
    std::string Describe() const override { return "patchcord"; }
};

class Attenuator final : public Component {
public:
    explicit Attenuator(double loss) : loss_(loss) {}
    double LossDb(int, double) const override { return loss_; }
    std::string Describe() const override { return "attenuator:loss=" + std::to_string(loss_); }

private:
    double loss_;
};

// One response for the whole set of heads; the port is ignored. With width 0.5 nm and loss 0.8 dB,
// light 0.25 nm off the centre has x = 1 and loses about 3.8 dB. The parser keeps width above
// zero, which the division needs.
class BandPass final : public Component {
public:
    BandPass(double centre, double width, double loss, double isolation, int order, bool superGauss)
        : centre_(centre), width_(width), loss_(loss), isolation_(isolation), order_(order), superGauss_(superGauss) {}
    double LossDb(int, double wl) const override
    {
        const double x = 2.0 * (wl - centre_) / width_;
        return loss_ + WithFloor(ShapeDb(x, order_, superGauss_), isolation_);
    }
    std::string Describe() const override
    {
        char text[200];
        // Written with the keys and units that ParseComponent takes, nm rather than metres, and
        // with values rounded to the digits shown.
        std::snprintf(text, sizeof text, "bandpass:centre=%.4f,width=%.4f,loss=%.3f,isolation=%.2f,order=%d,shape=%s",
                      centre_ * 1e9, width_ * 1e9, loss_, isolation_, order_, superGauss_ ? "supergauss" : "butterworth");
        return text;
    }

private:
    double centre_, width_, loss_, isolation_;
    int order_;
    bool superGauss_;
};

// A band-stop whose loss in dB rises to `depth` above the insertion loss at
// the centre and lies 3 dB below that peak at centre +- width / 2.
class Notch final : public Component {
public:
    Notch(double centre, double width, double depth, double loss, int order)
        : centre_(centre), width_(width), depth_(depth), loss_(loss), order_(order) {}
    double LossDb(int, double wl) const override
    {
        const double x = 2.0 * (wl - centre_) / width_;
        // Chosen so that |x| = 1 gives depth - 3: for depth 30, c is 1/9 and 30 / (10/9) = 27 dB.
        // A depth of 3 would divide by zero, so the parser demands more than 3.
        const double c = 3.0 / (depth_ - 3.0);
        return loss_ + depth_ / (1.0 + c * std::pow(std::fabs(x), 2.0 * order_));
    }
    std::string Describe() const override
    {
        char text[160];
        std::snprintf(text, sizeof text, "notch:centre=%.4f,width=%.4f,depth=%.2f,loss=%.3f,order=%d", centre_ * 1e9,
                      width_ * 1e9, depth_, loss_, order_);
        return text;
    }

private:
    double centre_, width_, depth_, loss_;
    int order_;
};

// A DWDM demultiplexer: output p passes ITU channel first + p x spacing and
// leaks its neighbours `adjacent` dB down, channels further away
// `nonAdjacent` dB down. Heads beyond the last output see no light.
class Demux final : public Component {
public:
    Demux(int ports, int channel, double spacingHz, double width, double loss, double adjacent, double nonAdjacent,
          int order)
        : ports_(ports), channel_(channel), spacing_(spacingHz), width_(width), loss_(loss), adjacent_(adjacent),
          nonAdjacent_(nonAdjacent), order_(order) {}
    double LossDb(int port, double wl) const override
    {
        // 300 dB stands for darkness here; a finite loss keeps the sums in dB finite as well.
        if (port < 0 || port >= ports_)
            return 300.0;
        // Ports are spaced evenly in frequency, not wavelength, so a higher port has a shorter
        // centre wavelength. At 100 GHz port 2 lies 200 GHz above port 0.
        const double f0 = ItuChannelFrequency(channel_) + port * spacing_;
        const double centre = kSpeedOfLight / f0;
        const double x = 2.0 * (wl - centre) / width_;
        // Distance in channels; the step from adjacent to non-adjacent
        // isolation lies half-way to the second neighbour, smoothed a little.
        const double d = std::fabs(kSpeedOfLight / wl - f0) / spacing_;
        // At d = 1 the blend is about 0.00005 and isolation stays at adjacent_; at d = 1.5 it is
        // one half, so 28 and 40 dB give 34; at d = 2 it is nearly 1.
        const double blend = 1.0 / (1.0 + std::exp(-(d - 1.5) / 0.05));
        const double isolation = adjacent_ + (nonAdjacent_ - adjacent_) * blend;
        // One 100 GHz channel off is about 0.8 nm near 1550 nm; with width 0.5 nm and order 5 the
        // shape alone is about 50 dB there, so the leak sets the result.
        return loss_ + WithFloor(ShapeDb(x, order_, false), isolation);
    }
    std::string Describe() const override
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "demux:ports=%d,channel=%d,spacing=%.1f,width=%.4f,loss=%.3f,adjacent=%.2f,nonadjacent=%.2f,order=%d",
                      ports_, channel_, spacing_ * 1e-9, width_ * 1e9, loss_, adjacent_, nonAdjacent_, order_);
        return text;
    }

private:
    int ports_, channel_;
    double spacing_, width_, loss_, adjacent_, nonAdjacent_;
    int order_;
};

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Holds the settings still to be read. Number, Integer and Word take their key out of the map, so
// NoneLeft must come after them and reports a key that was not asked for.
class Keys {
public:
    // Empty items are skipped, so "loss=1,,order=2" and a trailing comma pass. Keys are put in
    // lower case, values keep their case, and a key given twice keeps the last value.
    bool Parse(std::string_view text, std::string* error)
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string_view::npos)
                comma = text.size();
            const std::string item = Trim(text.substr(start, comma - start));
            if (!item.empty()) {
                const std::size_t eq = item.find('=');
                if (eq == std::string::npos) {
                    *error = "expected key=value, got \"" + item + "\"";
                    return false;
                }
                values_[Lower(Trim(item.substr(0, eq)))] = Trim(item.substr(eq + 1));
            }
            start = comma + 1;
        }
        return true;
    }
    bool Has(const std::string& key) const { return values_.count(key) != 0; }
    // Takes a number; a missing key keeps the default.
    bool Number(const std::string& key, double* value, std::string* error)
    {
        auto it = values_.find(key);
        if (it == values_.end())
            return true;
        // Copied before the erase, which destroys the string that the iterator leads to.
        const std::string text = it->second;
        values_.erase(it);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // An empty text needs its own test: strtod then leaves end at the terminating zero, just
        // as after a complete number.
        if (text.empty() || *end != '\0' || !std::isfinite(v)) {
            *error = key + ": not a number: \"" + text + "\"";
            return false;
        }
        *value = v;
        return true;
    }
    // Goes through a double, so "4.0" and "1e2" count as whole numbers. The limit of 1e6 keeps the
    // cast to int in range. The default of a missing key passes through the same tests.
    bool Integer(const std::string& key, int* value, std::string* error)
    {
        double v = *value;
        if (!Number(key, &v, error))
            return false;
        if (v != std::floor(v) || std::fabs(v) > 1e6) {
            *error = key + ": not a whole number";
            return false;
        }
        *value = static_cast<int>(v);
        return true;
    }
    // Returns true even for a missing key, so that it fits into the chain of reads; the caller
    // checks the word itself.
    bool Word(const std::string& key, std::string* value)
    {
        auto it = values_.find(key);
        if (it == values_.end())
            return true;
        *value = Lower(it->second);
        values_.erase(it);
        return true;
    }
    // Keys nobody asked for are typing errors.
    bool NoneLeft(std::string* error) const
    {
        if (values_.empty())
            return true;
        *error = "unknown key \"" + values_.begin()->first + "\"";
        return false;
    }

private:
    std::map<std::string, std::string> values_;
};

// Writes the reason only on failure; in a chain of calls joined by || the first failed check stops
// the rest, so its reason stands.
bool Require(bool ok, const char* what, std::string* error)
{
    if (!ok)
        *error = what;
    return ok;
}

// centre= in nm, or channel= on the ITU grid.
bool Centre(Keys& keys, double defaultNm, double* centre, std::string* error)
{
    double nm = defaultNm;
    if (keys.Has("channel")) {
        int channel = 0;
        if (!keys.Integer("channel", &channel, error))
            return false;
        if (!Require(channel >= 1 && channel <= 100, "channel must lie between 1 and 100", error))
            return false;
        nm = kSpeedOfLight / ItuChannelFrequency(channel) * 1e9;
    }
    // Read after channel, so centre wins when both are given, and both keys are used up. The range
    // check then covers a value from either source as well as the default.
    if (!keys.Number("centre", &nm, error))
        return false;
    if (!Require(nm >= 1200.0 && nm <= 1700.0, "centre must lie between 1200 and 1700 nm", error))
        return false;
    *centre = nm * 1e-9;
    return true;
}

}  // namespace

std::unique_ptr<Component> ParseComponent(std::string_view setting, std::string* error)
{
    std::string scratch;
    // The helpers write through error without testing it, so a null pointer is replaced by a local
    // string.
    if (!error)
        error = &scratch;
    const std::string text = Trim(setting);
    const std::size_t colon = text.find(':');
    // Without a colon substr takes the whole text, so a bare name such as "notch" is a kind with
    // its default values.
    const std::string kind = Lower(Trim(text.substr(0, colon)));
    Keys keys;
    if (colon != std::string::npos && !keys.Parse(std::string_view(text).substr(colon + 1), error))
        return nullptr;

    if (kind == "patchcord") {
        if (!keys.NoneLeft(error))
            return nullptr;
        return std::make_unique<PatchCord>();
    }
    if (kind == "attenuator") {
        double loss = 10.0;
        if (!keys.Number("loss", &loss, error) || !keys.NoneLeft(error))
            return nullptr;
        if (!Require(loss >= 0.0 && loss <= 80.0, "loss must lie between 0 and 80 dB", error))
            return nullptr;
        return std::make_unique<Attenuator>(loss);
    }
    if (kind == "bandpass") {
        double centre = 0, width = 0.5, loss = 0.8, isolation = 40.0;
        int order = 4;
        std::string shape = "butterworth";
        if (!Centre(keys, kSpeedOfLight / ItuChannelFrequency(34) * 1e9, &centre, error) ||
            !keys.Number("width", &width, error) || !keys.Number("loss", &loss, error) ||
            !keys.Number("isolation", &isolation, error) || !keys.Integer("order", &order, error) ||
            !keys.Word("shape", &shape) || !keys.NoneLeft(error))
            return nullptr;
        if (!Require(width > 0.001 && width < 100.0, "width must lie between 0.001 and 100 nm", error) ||
            !Require(loss >= 0.0 && loss <= 30.0, "loss must lie between 0 and 30 dB", error) ||
            !Require(isolation > 3.0 && isolation <= 80.0, "isolation must lie above 3 and up to 80 dB", error) ||
            !Require(order >= 1 && order <= 20, "order must lie between 1 and 20", error) ||
            !Require(shape == "butterworth" || shape == "supergauss", "shape is butterworth or supergauss", error))
            return nullptr;
        return std::make_unique<BandPass>(centre, width * 1e-9, loss, isolation, order, shape == "supergauss");
    }
    if (kind == "notch") {
        double centre = 0, width = 0.4, depth = 30.0, loss = 0.3;
        int order = 2;
        if (!Centre(keys, 1550.0, &centre, error) || !keys.Number("width", &width, error) ||
            !keys.Number("depth", &depth, error) || !keys.Number("loss", &loss, error) ||
            !keys.Integer("order", &order, error) || !keys.NoneLeft(error))
            return nullptr;
        if (!Require(width > 0.001 && width < 100.0, "width must lie between 0.001 and 100 nm", error) ||
            !Require(depth > 3.0 && depth <= 80.0, "depth must lie above 3 and up to 80 dB", error) ||
            !Require(loss >= 0.0 && loss <= 30.0, "loss must lie between 0 and 30 dB", error) ||
            !Require(order >= 1 && order <= 20, "order must lie between 1 and 20", error))
            return nullptr;
        return std::make_unique<Notch>(centre, width * 1e-9, depth, loss, order);
    }
    if (kind == "demux") {
        int ports = 4, channel = 34, order = 5;
        double spacing = 100.0, width = 0.5, loss = 3.5, adjacent = 28.0, nonAdjacent = 40.0;
        // Here channel is the grid number of output 0, and there is no centre key, so centre= is
        // refused as unknown.
        if (!keys.Integer("ports", &ports, error) || !keys.Integer("channel", &channel, error) ||
            !keys.Number("spacing", &spacing, error) || !keys.Number("width", &width, error) ||
            !keys.Number("loss", &loss, error) || !keys.Number("adjacent", &adjacent, error) ||
            !keys.Number("nonadjacent", &nonAdjacent, error) || !keys.Integer("order", &order, error) ||
            !keys.NoneLeft(error))
            return nullptr;
        if (!Require(ports >= 1 && ports <= 16, "ports must lie between 1 and 16", error) ||
            !Require(channel >= 1 && channel <= 100, "channel must lie between 1 and 100", error) ||
            !Require(spacing >= 12.5 && spacing <= 1000.0, "spacing must lie between 12.5 and 1000 GHz", error) ||
            !Require(width > 0.001 && width < 10.0, "width must lie between 0.001 and 10 nm", error) ||
            !Require(loss >= 0.0 && loss <= 30.0, "loss must lie between 0 and 30 dB", error) ||
            !Require(adjacent > 3.0 && adjacent <= 80.0, "adjacent must lie above 3 and up to 80 dB", error) ||
            !Require(nonAdjacent > 3.0 && nonAdjacent <= 80.0, "nonadjacent must lie above 3 and up to 80 dB", error) ||
            !Require(order >= 1 && order <= 20, "order must lie between 1 and 20", error))
            return nullptr;
        // GHz become Hz and nm become metres: spacing 100 is passed as 1e11, width 0.5 as 5e-10.
        return std::make_unique<Demux>(ports, channel, spacing * 1e9, width * 1e-9, loss, adjacent, nonAdjacent, order);
    }
    *error = "unknown component \"" + kind + "\" (patchcord, attenuator, bandpass, notch, demux)";
    return nullptr;
}

}  // namespace telvex::bench
