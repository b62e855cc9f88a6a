/*
 * Reads a link description as text and turns it into sections and events along the optical path at
 * one wavelength. LoadLinkFile collects the bytes and passes them to ParseLink, whose Parser
 * checks line after line, stops at the first error and hands over its Link only when the whole
 * text has passed. Resolve then walks the elements in order, carrying optical position, physical
 * length and one-way loss from one to the next. It checks nothing itself, so it depends on what
 * the parser enforces: given values, an index of at least 1 and a sensible order.
 */
#include "platform/sardan/link.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace sardan {

namespace {

// Checked while loading, to bound memory, and again in Parser::Run, because ParseLink also takes
// text that never came from a file.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxElements = 1000;
constexpr double kDefaultScatterDb = 48.4;
constexpr double kDefaultIndex = 1.4711;
constexpr double kFrontPanelReturnLossDb = 60.0;
// Both the lowest reflectance a file may give and the floor for the computed one in FresnelDb.
constexpr double kMinReflectanceDb = -100.0;

// Both ends are allowed values: Pairs rejects only what lies strictly outside.
struct Range {
    double lo, hi;
};

struct KeySpec {
    const char* name;
    Range range;
    bool required;
};

std::string Lower(std::string_view s)
{
    // The cast below to unsigned char matters, since tolower is undefined for a negative char
    // other than EOF.
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Accepts a token only if all of it is a plain decimal number, whatever the locale. The fixed
// format takes no exponent, so in 1e3 the parse stops at the e and the token is refused. On
// failure *out keeps its value.
bool ParseNumber(std::string_view text, double* out)
{
    if (text.empty())
        return false;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*b == '+')
        ++b;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
    // from_chars also reads inf and nan, which would slip through or confuse the range checks,
    // hence isfinite.
    if (ec != std::errc() || p != e || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

std::string Fmt(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Good for one text only: the flags remember which lines have been seen, and a successful Run
// moves link_ away.
class Parser {
public:
    Parser(std::string_view name) : name_(name) {}

    bool Run(std::string_view text, Link* out, std::string* error);

private:
    // Returns false so that a caller can record the message and give up in one return statement;
    // Run copies the message out.
    bool Fail(int line, const std::string& what)
    {
        error_ = name_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }
    bool ParseLine(std::string_view line, int no);
    // Splits key=value tokens and checks them against the keyword's keys.
    bool Pairs(const std::vector<std::string_view>& tokens, int no, const std::string& keyword,
               const std::vector<KeySpec>& keys, std::map<std::string, WlValue>* values,
               std::map<std::string, std::string>* words);

    bool ParseReceiver(const std::vector<std::string_view>& tokens, int no);

    std::string name_;
    std::string error_;
    Link link_;
    bool sawLaunch_ = false, sawNoise_ = false, sawEnd_ = false, sawFibre_ = false, sawReceiver_ = false;
};

// Token 0 is the keyword, so the pairs start at 1. Numbers go to values; a word goes to words, and
// only when the caller passes that map. The caller must still check which words it accepts.
bool Parser::Pairs(const std::vector<std::string_view>& tokens, int no, const std::string& keyword,
                   const std::vector<KeySpec>& keys, std::map<std::string, WlValue>* values,
                   std::map<std::string, std::string>* words)
{
    std::set<std::string> seen;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view tok = tokens[i];
        const size_t eq = tok.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == tok.size())
            return Fail(no, "expected key=value, found '" + std::string(tok) + "'");
        std::string key = Lower(tok.substr(0, eq));
        const std::string_view valueText = tok.substr(eq + 1);
        // The key is compared with its wavelength suffix still on, so att=0.3 and att@1550=0.2 may
        // stand together, while att@1550 given twice fails.
        if (!seen.insert(key).second)
            return Fail(no, "key '" + key + "' given twice");
        int wl = 0;
        const size_t at = key.find('@');
        if (at != std::string::npos) {
            const std::string wlText = key.substr(at + 1);
            // The number must fill the whole suffix: "att@" and "att@1550nm" both fail here.
            auto [p, ec] = std::from_chars(wlText.data(), wlText.data() + wlText.size(), wl);
            if (ec != std::errc() || p != wlText.data() + wlText.size() || wl < 600 || wl > 1700)
                return Fail(no, "bad wavelength in '" + key + "' (600..1700 nm)");
            key = key.substr(0, at);
        }
        const KeySpec* spec = nullptr;
        for (const auto& k : keys)
            if (key == k.name)
                spec = &k;
        if (!spec)
            return Fail(no, "unknown key '" + key + "' for " + keyword);
        double v = 0;
        if (!ParseNumber(valueText, &v)) {
            // Only a few keys take a word instead of a number.
            if (words && at == std::string::npos) {
                (*words)[key] = Lower(valueText);
                continue;
            }
            std::string what = "'";
            what.append(valueText).append("' is not a number (key ").append(key).append(")");
            return Fail(no, what);
        }
        // Values for a single wavelength pass through the same range as plain ones.
        if (v < spec->range.lo || v > spec->range.hi)
            return Fail(no, key + "=" + Fmt(v) + " is out of range " + Fmt(spec->range.lo) + ".." +
                                Fmt(spec->range.hi));
        WlValue& wv = (*values)[key];
        if (at == std::string::npos)
            wv.plain = v;
        else
            wv.byWavelength[wl] = v;
    }
    for (const auto& k : keys) {
        // A value for one wavelength is enough: att@1550=0.2 alone satisfies a required att, and
        // WlValue::At later uses it for the other wavelengths too.
        if (k.required && !(*values)[k.name].Given() && !(words && words->count(k.name)))
            return Fail(no, keyword + " needs " + k.name + "=");
    }
    return true;
}

bool Parser::ParseLine(std::string_view line, int no)
{
    // The comment is cut off before the character check below, so comments may hold non-ASCII text
    // while keywords and values may not.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos)
        line = line.substr(0, hash);
    // The tokens are views into the caller's text and must not outlive it.
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
            ++j;
        if (j > i)
            tokens.push_back(line.substr(i, j - i));
        i = j;
    }
    if (tokens.empty())
        return true;
    for (const auto& t : tokens)
        for (char c : t)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return Fail(no, "control or non-ASCII character");

    const std::string keyword = Lower(tokens[0]);
    std::map<std::string, WlValue> v;
    if (keyword == "launch" || keyword == "noise") {
        // These two lines return before the sawEnd_ check, so unlike the elements they may also
        // follow end.
        bool& seen = keyword == "launch" ? sawLaunch_ : sawNoise_;
        if (seen)
            return Fail(no, keyword + " given twice");
        seen = true;
        const Range r = keyword == "launch" ? Range{10, 65} : Range{0, 65};
        if (!Pairs(tokens, no, keyword, {{"level", r, true}}, &v, nullptr))
            return false;
        // Pairs has made sure that some value was given. With the per-wavelength ones ruled out it
        // must be the plain one, which makes the dereference below valid.
        if (v["level"].byWavelength.size())
            return Fail(no, "level of " + keyword + " cannot be given per wavelength");
        (keyword == "launch" ? link_.launchLevelDb : link_.noiseLevelDb) = *v["level"].plain;
        return true;
    }
    if (keyword == "receiver") {
        if (sawEnd_)
            return Fail(no, "receiver after end: the receiver line comes before end");
        if (sawReceiver_)
            return Fail(no, "receiver given twice");
        sawReceiver_ = true;
        return ParseReceiver(tokens, no);
    }
    // Also catches a second end line, since sawEnd_ is set by the first.
    if (sawEnd_)
        return Fail(no, keyword + " after end: end must be the last element");
    if (link_.elements.size() >= kMaxElements)
        return Fail(no, "more than " + std::to_string(kMaxElements) + " elements");

    LinkElement e;
    e.line = no;
    if (keyword == "fibre" || keyword == "fiber") {
        e.kind = LinkKind::Fibre;
        if (!Pairs(tokens, no, "fibre",
                   {{"length", {0.001, 500000}, true},
                    {"att", {0, 10}, true},
                    {"scatter", {30, 80}, false},
                    {"index", {1.0, 2.0}, false}},
                   &v, nullptr))
            return false;
        // Same reasoning as for level: after this check the required length must have its plain
        // value.
        if (v["length"].byWavelength.size())
            return Fail(no, "length cannot be given per wavelength");
        e.lengthM = *v["length"].plain;
        e.attDbPerKm = v["att"];
        e.scatterDb = v["scatter"];
        e.index = v["index"];
        // Inherit what is not given from the fibre before.
        const LinkElement* prev = nullptr;
        // Searches backwards past splices, bends and connectors to the nearest fibre.
        for (auto it = link_.elements.rbegin(); it != link_.elements.rend(); ++it)
            if (it->kind == LinkKind::Fibre) {
                prev = &*it;
                break;
            }
        // Inheritance is all or nothing per key. A fibre that gives only scatter@1550 takes
        // nothing from the fibre before, so its other wavelengths use the 1550 value. Inherited
        // values are copied whole, so they pass on through a chain of fibres.
        if (!e.scatterDb.Given()) {
            if (prev)
                e.scatterDb = prev->scatterDb;
            else
                e.scatterDb.plain = kDefaultScatterDb;
        }
        if (!e.index.Given()) {
            if (prev)
                e.index = prev->index;
            else
                e.index.plain = kDefaultIndex;
        }
        sawFibre_ = true;
    } else if (keyword == "splice" || keyword == "bend") {
        e.kind = keyword == "splice" ? LinkKind::Splice : LinkKind::Bend;
        if (!sawFibre_)
            return Fail(no, keyword + " before the first fibre");
        if (!Pairs(tokens, no, keyword, {{"loss", {0, 30}, true}}, &v, nullptr))
            return false;
        e.lossDb = v["loss"];
    } else if (keyword == "connector") {
        // Unlike a splice or bend, a connector may come before the first fibre; Resolve then takes
        // it as the front connector.
        e.kind = LinkKind::Connector;
        if (!Pairs(tokens, no, keyword,
                   {{"loss", {0, 30}, true}, {"reflectance", {kMinReflectanceDb, 0}, true}}, &v, nullptr))
            return false;
        e.lossDb = v["loss"];
        e.reflectanceDb = v["reflectance"];
        e.reflective = true;
    } else if (keyword == "end") {
        e.kind = LinkKind::End;
        if (!sawFibre_)
            return Fail(no, "end before the first fibre");
        std::map<std::string, std::string> words;
        if (!Pairs(tokens, no, keyword, {{"reflectance", {kMinReflectanceDb, 0}, false}}, &v, &words))
            return false;
        // An end without any key reflects as a clean end; the branches below only change that for
        // a number or for none.
        e.reflective = true;
        e.fresnel = true;
        if (v["reflectance"].Given()) {
            e.reflectanceDb = v["reflectance"];
            e.fresnel = false;
        } else if (words.count("reflectance")) {
            const std::string& w = words["reflectance"];
            if (w == "none") {
                e.reflective = false;
                e.fresnel = false;
            } else if (w != "fresnel") {
                return Fail(no, "reflectance must be a number, fresnel or none, not '" + w + "'");
            }
        }
        sawEnd_ = true;
    } else {
        return Fail(no, "unknown element '" + std::string(tokens[0]) +
                            "' (launch, noise, receiver, fibre, splice, bend, connector, end)");
    }
    // Reached only after every check on the line, so link_ never holds a half-filled element.
    link_.elements.push_back(std::move(e));
    return true;
}

// Each table row ties a key and its range to the member it fills, so one loop serves them all and
// a new key needs just a row. The settings are built in a local and stored in link_ only once the
// combination is valid.
bool Parser::ParseReceiver(const std::vector<std::string_view>& tokens, int no)
{
    struct Setting {
        KeySpec spec;
        std::optional<double> ReceiverSettings::*field;
    };
    // What a file may ask of the simulated receiver: wider than what real
    // receivers show (receiver.h), narrow enough to stay a receiver.
    const Setting settings[] = {
        {{"drop", {0, 20}, false}, &ReceiverSettings::dropDb},
        {{"drop.at", {0.1, 20}, false}, &ReceiverSettings::dropAtPulses},
        {{"land", {0.5, 30}, false}, &ReceiverSettings::landDb},
        {{"tail", {0.5, 200}, false}, &ReceiverSettings::tailPulses},
        {{"ripple", {0, 1}, false}, &ReceiverSettings::rippleDb},
        {{"ripple.corr", {1, 64}, false}, &ReceiverSettings::rippleCorrSamples},
        {{"floor.clamp", {1, 99}, false}, &ReceiverSettings::clampPercent},
        {{"floor.corr", {0.1, 50}, false}, &ReceiverSettings::floorCorrPulses},
        {{"floor.drift", {0, 10}, false}, &ReceiverSettings::floorDriftDb},
    };
    std::vector<KeySpec> keys;
    for (const auto& k : settings)
        keys.push_back(k.spec);
    std::map<std::string, WlValue> v;
    std::map<std::string, std::string> words;
    if (!Pairs(tokens, no, "receiver", keys, &v, &words))
        return false;
    ReceiverSettings r;
    for (const auto& k : settings) {
        const std::string name = k.spec.name;
        if (auto w = words.find(name); w != words.end() && w->second != "none")
            return Fail(no, "'" + w->second + "' is not a number or none (key " + name + ")");
        const WlValue& value = v[name];
        if (!value.byWavelength.empty())
            return Fail(no, name + " of the receiver cannot be given per wavelength");
        // For a key left out or set to none, plain is empty, and the member stays unset, which
        // means off.
        r.*k.field = value.plain;
    }
    // A feature that is on needs the figures it is drawn from; those of a
    // feature that is off are of no use, and no harm.
    if (r.dropDb && (!r.dropAtPulses || !r.landDb))
        return Fail(no, "drop needs drop.at= and land=");
    // These conditions ask whether a figure was given, not whether it is nonzero: tail and drop
    // count as on even when drop=0.
    if (r.tailPulses && !r.landDb)
        return Fail(no, "tail needs land=");
    // dropAtPulses can be dereferenced because the check above has already refused a drop without
    // it. Equal figures fail too: drop.at=2 with tail=2 is an error.
    if (r.dropDb && r.tailPulses && *r.tailPulses <= *r.dropAtPulses)
        return Fail(no, "the tail must outlast the drop: tail=" + Fmt(*r.tailPulses) + " is not beyond drop.at=" +
                            Fmt(*r.dropAtPulses));
    // Clearing has to wait until the checks above have read the figures. A figure that is dropped
    // here was still range checked by Pairs.
    if (!r.dropDb)
        r.dropAtPulses.reset();
    if (!r.Recovers())
        r.landDb.reset();
    if (!r.rippleDb)
        r.rippleCorrSamples.reset();
    link_.receiver = r;
    return true;
}

// On failure *error is set and *out is not touched; on success *error is left alone.
bool Parser::Run(std::string_view text, Link* out, std::string* error)
{
    if (text.size() > kMaxFileBytes) {
        *error = name_ + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    int no = 0;
    size_t pos = 0;
    bool ok = true;
    while (ok && pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        // With nl at the end of the text, pos becomes size + 1 below and the loop ends.
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        ++no;
        // Strips the CR of CRLF line ends before the length is checked, so it does not count
        // towards the limit.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxLineBytes)
            ok = Fail(no, "line longer than " + std::to_string(kMaxLineBytes) + " characters");
        else if (line.find('\0') != std::string_view::npos)
            ok = Fail(no, "NUL byte");
        else
            ok = ParseLine(line, no);
        pos = nl + 1;
    }
    if (ok && !sawFibre_)
        ok = Fail(no, "no fibre in the link");
    if (!ok) {
        *error = error_;
        return false;
    }
    link_.name = name_;
    *out = std::move(link_);
    return true;
}

// The reflectance of a clean end, no weaker than the weakest a file may
// give: an index of 1 reflects nothing, which would be minus infinity dB.
double FresnelDb(double n)
{
    // For the default index 1.4711, r is about 0.1906 and the result about -14.4 dB.
    const double r = (n - 1) / (n + 1);
    return std::max(10 * std::log10(r * r), kMinReflectanceDb);
}

}  // namespace

double WlValue::At(int wavelengthNm) const
{
    auto it = byWavelength.find(wavelengthNm);
    if (it != byWavelength.end())
        return it->second;
    // A plain value wins over any neighbour, even one given for a wavelength only 1 nm away.
    if (plain)
        return *plain;
    // Nearest given wavelength; the lower one on a tie.
    double best = 0;
    int bestDist = std::numeric_limits<int>::max();
    for (const auto& [wl, v] : byWavelength) {
        // The map runs from low to high and the test is a strict <, so the lower wavelength keeps
        // a tie: with 1310 and 1550 given, 1430 is 120 nm from both and takes the 1310 value.
        const int d = std::abs(wl - wavelengthNm);
        if (d < bestDist) {
            bestDist = d;
            best = v;
        }
    }
    return best;
}

bool ParseLink(std::string_view text, std::string_view name, Link* out, std::string* error)
{
    // A fresh parser for each call, so no flags or elements carry over from an earlier text.
    Parser p(name);
    return p.Run(text, out, error);
}

bool LoadLinkFile(const std::string& path, Link* out, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot open the link file";
        return false;
    }
    std::string text;
    char buf[65536];
    // The last, short read sets the fail state but still delivers bytes; gcount keeps them from
    // being lost. The read after it delivers none and ends the loop.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, static_cast<size_t>(f.gcount()));
        if (text.size() > kMaxFileBytes) {
            *error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
            return false;
        }
    }
    // Reaching the end of the file also sets the fail bit, so only bad() tells a real read error
    // apart.
    if (f.bad()) {
        *error = path + ": read error";
        return false;
    }
    return ParseLink(text, path, out, error);
}

ResolvedLink Resolve(const Link& link, int wavelengthNm)
{
    ResolvedLink r;
    r.wavelengthNm = wavelengthNm;
    r.launchLevelDb = link.launchLevelDb;
    r.noiseLevelDb = link.noiseLevelDb;
    r.receiver = link.receiver;
    // Running totals up to the current element: z in optical mm, phys in metres, loss in one-way
    // dB.
    double z = 0, phys = 0, loss = 0;
    double lastScatter = kDefaultScatterDb, lastIndex = kDefaultIndex;
    // The front connector sees the first fibre's backscatter.
    for (const auto& e : link.elements)
        if (e.kind == LinkKind::Fibre) {
            // An event ahead of the first fibre has no fibre before it, so the two values are
            // looked up in advance.
            lastScatter = e.scatterDb.At(wavelengthNm);
            lastIndex = e.index.At(wavelengthNm);
            break;
        }
    for (const auto& e : link.elements) {
        if (e.kind == LinkKind::Fibre) {
            ResolvedSection s;
            s.index = e.index.At(wavelengthNm);
            s.scatterDb = e.scatterDb.At(wavelengthNm);
            s.z0 = z;
            // Metres times 1000 times index: 1000 m at index 1.5 is 1,500,000 optical mm. Each
            // section starts where the one before ended, as events take up no length.
            s.z1 = z + e.lengthM * 1000.0 * s.index;
            s.loss0Db = loss;
            // Dividing by the index makes dbPerZ times the optical length equal the fibre's loss:
            // 0.2 dB/km over those 1000 m gives 0.2 dB, the same as is added to loss below.
            s.dbPerZ = e.attDbPerKm.At(wavelengthNm) / 1.0e6 / s.index;
            loss += e.attDbPerKm.At(wavelengthNm) * e.lengthM / 1000.0;
            z = s.z1;
            phys += e.lengthM;
            lastScatter = s.scatterDb;
            lastIndex = s.index;
            r.sections.push_back(s);
            continue;
        }
        ResolvedEvent ev;
        ev.kind = e.kind;
        ev.z = z;
        ev.physicalM = phys;
        ev.lossBeforeDb = loss;
        ev.scatterBeforeDb = lastScatter;
        // An end has no loss key, so its lossDb stays 0.
        if (e.kind != LinkKind::End)
            ev.lossDb = e.lossDb.At(wavelengthNm);
        ev.reflective = e.reflective;
        if (e.reflective)
            ev.reflectanceDb = e.fresnel ? FresnelDb(lastIndex) : e.reflectanceDb.At(wavelengthNm);
        // Only a connector ahead of every fibre counts, and the first if there are several. Return
        // loss has the opposite sign: -45 dB reflectance becomes 45.
        if (e.kind == LinkKind::Connector && r.sections.empty() && !r.frontReturnLossDb)
            r.frontReturnLossDb = -ev.reflectanceDb;
        // Added after lossBeforeDb was taken, so an event's own loss is felt only by what lies
        // behind it.
        loss += ev.lossDb;
        r.events.push_back(ev);
    }
    // Without a connector of its own the link is measured through the
    // instrument's front panel: a clean connector, no loss, 60 dB.
    if (!r.frontReturnLossDb && !link.elements.empty() && link.elements.front().kind == LinkKind::Fibre) {
        ResolvedEvent panel;
        panel.kind = LinkKind::Connector;
        panel.reflective = true;
        panel.reflectanceDb = -kFrontPanelReturnLossDb;
        panel.scatterBeforeDb = r.sections.empty() ? kDefaultScatterDb : r.sections.front().scatterDb;
        // Goes in front to keep the events in order of z. The panel's position and loss stay 0, so
        // the figures already worked out for the others still hold.
        r.events.insert(r.events.begin(), panel);
        r.frontReturnLossDb = kFrontPanelReturnLossDb;
    }
    r.zEnd = z;
    r.physicalLengthM = phys;
    return r;
}

}  // namespace sardan
