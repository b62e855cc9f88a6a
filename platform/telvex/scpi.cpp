/*
 * Breaks SCPI text into commands, parameters and values. A message is cut at ';' and a parameter
 * list at ','. Header matching turns both the pattern and the received header into lists of nodes
 * and walks them together recursively, collecting numeric suffixes on the way. Header nodes and
 * keyword parameters share one short/long form comparison, and the converters trim their input
 * first. There is no shared mutable state, and a converter that returns false leaves the caller's
 * value untouched.
 */
#include "platform/telvex/scpi.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace telvex::scpi {
namespace {

char Low(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The run of capitals at the start of the pattern sets the shortest accepted length, and every
// character given must agree with the pattern. For "SENSe" that run is 4, so "sens" and "SENSE"
// match, while "sen" is too short and "senses" too long.
bool KeywordMatches(std::string_view word, std::string_view pattern)
{
    std::size_t shortLen = 0;
    while (shortLen < pattern.size() && std::isupper(static_cast<unsigned char>(pattern[shortLen])))
        ++shortLen;
    if (word.size() < shortLen || word.size() > pattern.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Low(word[i]) != Low(pattern[i]))
            return false;
    return true;
}

struct PatternNode {
    std::string_view word;
    bool optional = false;
    bool suffix = false;
    int defaultSuffix = -1;
};

// The returned words are views into the pattern text, which must outlive the nodes. "?CHANnel#1"
// becomes the word "CHANnel", optional, with a suffix that defaults to 1.
std::vector<PatternNode> ParsePattern(std::string_view pattern)
{
    std::vector<PatternNode> nodes;
    std::size_t start = 0;
    // The test is <= so that an empty last node, as after a trailing ':', is still recorded. The
    // last node sets start to size + 1, which ends the loop.
    while (start <= pattern.size()) {
        std::size_t colon = pattern.find(':', start);
        if (colon == std::string_view::npos)
            colon = pattern.size();
        std::string_view text = pattern.substr(start, colon - start);
        PatternNode node;
        if (!text.empty() && text.front() == '?') {
            node.optional = true;
            text.remove_prefix(1);
        }
        const std::size_t hash = text.find('#');
        if (hash != std::string_view::npos) {
            node.suffix = true;
            // Only one digit is read as the default. A bare '#' leaves it at -1, the mark for an
            // absent suffix.
            if (hash + 1 < text.size())
                node.defaultSuffix = text[hash + 1] - '0';
            text = text.substr(0, hash);
        }
        node.word = text;
        nodes.push_back(node);
        start = colon + 1;
    }
    return nodes;
}

struct InputNode {
    std::string_view word;
    int suffix = -1;
    bool bad = false;
};

// Splits at ':' like ParsePattern, but takes trailing digits as the suffix, so "sens2" gives
// "sens" and 2. The words are views into the header.
std::vector<InputNode> ParseInput(std::string_view header)
{
    std::vector<InputNode> nodes;
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t colon = header.find(':', start);
        if (colon == std::string_view::npos)
            colon = header.size();
        std::string_view text = header.substr(start, colon - start);
        InputNode node;
        std::size_t digits = text.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
            --digits;
        node.word = text.substr(0, digits);
        if (digits < text.size()) {
            // At most three digits are taken, which keeps atoi far from overflow. A longer run
            // spoils the node, and with it the match.
            if (text.size() - digits > 3)
                node.bad = true;
            else
                node.suffix = std::atoi(std::string(text.substr(digits)).c_str());
        }
        // An empty word is refused here, so an empty header, a doubled ':' or a node made only of
        // digits cannot match.
        if (node.word.empty())
            node.bad = true;
        nodes.push_back(node);
        start = colon + 1;
    }
    return nodes;
}

// Tries to use input node i for pattern node p, then, if that fails and the node is optional, to
// skip it. With "SENSe#:?CHANnel#1:POWer" and "sens2:pow", 2 is pushed, CHANnel is skipped with
// its default 1, and POWer takes "pow", giving {2, 1}.
bool MatchFrom(const std::vector<PatternNode>& pattern, std::size_t p, const std::vector<InputNode>& input,
               std::size_t i, std::vector<int>* suffixes)
{
    if (p == pattern.size())
        return i == input.size();
    const PatternNode& node = pattern[p];
    const std::size_t mark = suffixes->size();
    // A number on a node whose pattern has no '#' is a mismatch rather than being ignored.
    if (i < input.size() && !input[i].bad && KeywordMatches(input[i].word, node.word) &&
        (node.suffix || input[i].suffix < 0)) {
        if (node.suffix)
            suffixes->push_back(input[i].suffix >= 0 ? input[i].suffix : node.defaultSuffix);
        if (MatchFrom(pattern, p + 1, input, i + 1, suffixes))
            return true;
        // Drops whatever this failed branch pushed, so that the next attempt starts with suffixes
        // still in pattern order.
        suffixes->resize(mark);
    }
    // A skipped node still yields its suffix entry, so the caller can rely on fixed positions in
    // the list.
    if (node.optional) {
        if (node.suffix)
            suffixes->push_back(node.defaultSuffix);
        if (MatchFrom(pattern, p + 1, input, i, suffixes))
            return true;
        suffixes->resize(mark);
    }
    return false;
}

struct Scale {
    const char* suffix;
    double factor;
};

}  // namespace

std::string Trim(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return std::string(s.substr(a, b - a));
}

bool MatchHeader(std::string_view pattern, std::string_view header, std::vector<int>* suffixes)
{
    // One leading ':' is accepted and dropped; otherwise it would produce an empty first node and
    // no match.
    if (!header.empty() && header.front() == ':')
        header.remove_prefix(1);
    suffixes->clear();
    return MatchFrom(ParsePattern(pattern), 0, ParseInput(header), 0, suffixes);
}

bool Keyword(std::string_view param, std::string_view pattern)
{
    const std::string p = Trim(param);
    return !p.empty() && KeywordMatches(p, pattern);
}

bool Number(std::string_view param, Unit unit, double* value)
{
    const std::string text = Trim(param);
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v))
        return false;
    // The unit may be separated from the number by blanks, and upper-casing makes it case-blind,
    // so "mW" and "MW" both mean milliwatts.
    std::string suffix = Trim(end);
    for (char& c : suffix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit == Unit::None)
        return suffix.empty() ? (*value = v, true) : false;
    if (unit == Unit::Power) {
        if (suffix.empty() || suffix == "DBM") {
            *value = v;
            return true;
        }
        static const Scale watts[] = {{"W", 1.0}, {"MW", 1e-3}, {"UW", 1e-6}, {"NW", 1e-9}, {"PW", 1e-12}};
        for (const auto& s : watts)
            if (suffix == s.suffix) {
                // The logarithm needs a positive power. "1 mW" gives 10 * log10(1 * 1e-3 * 1000) =
                // 0 dBm.
                if (v <= 0.0)
                    return false;
                *value = 10.0 * std::log10(v * s.factor * 1000.0);
                return true;
            }
        return false;
    }
    // In each of these tables the empty suffix stands for the base unit with factor 1. "1550nm"
    // becomes 1550 * 1e-9 = 1.55e-6 metres.
    static const Scale lengths[] = {{"", 1.0}, {"M", 1.0}, {"UM", 1e-6}, {"NM", 1e-9}, {"PM", 1e-12}};
    static const Scale times[] = {{"", 1.0}, {"S", 1.0}, {"MS", 1e-3}, {"US", 1e-6}};
    static const Scale speeds[] = {{"", 1.0}, {"M/S", 1.0}, {"NM/S", 1e-9}, {"PM/S", 1e-12}};
    const Scale* table = unit == Unit::Wavelength ? lengths : unit == Unit::Time ? times : speeds;
    const std::size_t count = unit == Unit::Wavelength ? std::size(lengths) : unit == Unit::Time ? std::size(times)
                                                                                                : std::size(speeds);
    for (std::size_t i = 0; i < count; ++i)
        if (suffix == table[i].suffix) {
            *value = v * table[i].factor;
            return true;
        }
    return false;
}

bool Integer(std::string_view param, int* value)
{
    double v = 0;
    // The 2e9 limit lies inside the range of a 32-bit int, so the cast below is well defined.
    if (!Number(param, Unit::None, &v) || v != std::floor(v) || std::fabs(v) > 2e9)
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool Boolean(std::string_view param, bool* value)
{
    const std::string p = Trim(param);
    if (p == "1" || Keyword(p, "ON")) {
        *value = true;
        return true;
    }
    if (p == "0" || Keyword(p, "OFF")) {
        *value = false;
        return true;
    }
    return false;
}

// Empty fields are kept, since their position matters: "1,,2" gives three entries and "1," gives
// two. A blank list gives none.
std::vector<std::string> SplitParams(std::string_view params)
{
    std::vector<std::string> out;
    const std::string text = Trim(params);
    if (text.empty())
        return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        out.push_back(Trim(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos
                                                                                              : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Unlike SplitParams, this drops blank parts, so "A;;B;" gives just "A" and "B".
std::vector<std::string> SplitMessage(std::string_view message)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= message.size()) {
        std::size_t semi = message.find(';', start);
        if (semi == std::string_view::npos)
            semi = message.size();
        std::string part = Trim(message.substr(start, semi - start));
        if (!part.empty())
            out.push_back(std::move(part));
        start = semi + 1;
    }
    return out;
}

}  // namespace telvex::scpi
