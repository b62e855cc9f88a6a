/*
 * Formats text for display, mainly phrases that are data and are used as printf formats.
 * ParsePhrase cuts a phrase into literal and conversion pieces, Matches holds the conversions
 * against the caller's values, and only then does FormatOne give each spec to snprintf with an
 * argument of the matching type. A phrase that fails either step is never formatted; the fallback
 * is returned instead. The length unit is separate state, shared by its setter and getters for the
 * whole process.
 */
#include "talvern/shell/shelltext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

unsigned g_lengthUnit = 0;
char g_lengthUnitName[10] = "km";

// A width or precision longer than this is no phrase's: the text would not
// fit any box.
constexpr int kMaxSpecDigits = 3;

// One piece of a phrase: literal text, or one conversion with its spec
// ("%-8.2f").
struct PhrasePiece {
    QString literal;
    std::string spec;  // empty for literal text
    CPhraseArg::Kind kind = CPhraseArg::Kind::Text;
    bool plainText = false;  // exactly "%s"
};

std::optional<CPhraseArg::Kind> KindOf(QChar c)
{
    // 'c' counts as an integer because a char passed through varargs arrives as an int. Whatever
    // is not listed in these three tests, such as 'n', '*' or the length modifier 'l', ends in
    // nullopt and rejects the whole phrase.
    if (QStringLiteral("diuxXoc").contains(c))
        return CPhraseArg::Kind::Integer;
    if (QStringLiteral("fFeEgG").contains(c))
        return CPhraseArg::Kind::Double;
    if (c == QLatin1Char('s'))
        return CPhraseArg::Kind::Text;
    return std::nullopt;
}

// The phrase cut into pieces; nullopt when a conversion is not one we allow.
std::optional<std::vector<PhrasePiece>> ParsePhrase(const QString& f)
{
    std::vector<PhrasePiece> pieces;
    QString literal;
    const qsizetype n = f.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (f[i] != QLatin1Char('%')) {
            literal += f[i];
            continue;
        }
        // start stays on the '%' while i walks to the conversion letter. In "Span %-8.2f km" start
        // is 5 and i ends at 10, so the spec is the 6 characters "%-8.2f".
        const qsizetype start = i++;
        if (i < n && f[i] == QLatin1Char('%')) {
            literal += QLatin1Char('%');
            continue;
        }
        while (i < n && QStringLiteral("-+ #0").contains(f[i]))
            ++i;
        int digits = 0;
        // isDigit also accepts the digits of other scripts, which printf does not know, hence the
        // ASCII test.
        while (i < n && f[i].isDigit() && f[i].unicode() < 128) {
            ++i;
            ++digits;
        }
        // "%999d" passes; "%1000d" has four digits and is refused.
        if (digits > kMaxSpecDigits)
            return std::nullopt;
        if (i < n && f[i] == QLatin1Char('.')) {
            ++i;
            digits = 0;
            while (i < n && f[i].isDigit() && f[i].unicode() < 128) {
                ++i;
                ++digits;
            }
            if (digits > kMaxSpecDigits)
                return std::nullopt;
        }
        // The phrase ended inside a conversion: "100%" is refused, while "100%%" is literal text.
        if (i >= n)
            return std::nullopt;
        const auto kind = KindOf(f[i]);
        if (!kind)
            return std::nullopt;
        // The text gathered so far goes in first, which keeps the pieces in phrase order.
        if (!literal.isEmpty()) {
            pieces.push_back({literal, {}, {}, false});
            literal.clear();
        }
        PhrasePiece conversion;
        conversion.spec = f.mid(start, i - start + 1).toStdString();
        conversion.kind = *kind;
        conversion.plainText = conversion.spec == "%s";
        pieces.push_back(std::move(conversion));
    }
    if (!literal.isEmpty())
        pieces.push_back({literal, {}, {}, false});
    return pieces;
}

QString FormatOne(const PhrasePiece& p, const CPhraseArg& arg)
{
    if (p.plainText)
        return arg.Text();
    // Kept in a local so that the pointer given to both snprintf passes stays valid.
    const QByteArray utf8 = arg.Text().toUtf8();
    const char* spec = p.spec.c_str();
    int size = 0;
    switch (p.kind) {
    case CPhraseArg::Kind::Integer: size = std::snprintf(nullptr, 0, spec, arg.Integer()); break;
    case CPhraseArg::Kind::Double: size = std::snprintf(nullptr, 0, spec, arg.Double()); break;
    case CPhraseArg::Kind::Text: size = std::snprintf(nullptr, 0, spec, utf8.constData()); break;
    }
    // Zero is a conversion that prints nothing, such as "%.0s"; a negative size is a failure. Both
    // add nothing to the phrase.
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    switch (p.kind) {
    case CPhraseArg::Kind::Integer: std::snprintf(out.data(), out.size() + 1, spec, arg.Integer()); break;
    case CPhraseArg::Kind::Double: std::snprintf(out.data(), out.size() + 1, spec, arg.Double()); break;
    case CPhraseArg::Kind::Text: std::snprintf(out.data(), out.size() + 1, spec, utf8.constData()); break;
    }
    return QString::fromUtf8(out);
}

template <typename Kinds>
bool Matches(const std::vector<PhrasePiece>& pieces, const Kinds& kinds)
{
    auto k = kinds.begin();
    for (const PhrasePiece& p : pieces) {
        if (p.spec.empty())
            continue;
        // The end is tested before k is read: "%d of %d" with one integer stops here, and with
        // three it fails at the final return.
        if (k == kinds.end() || p.kind != *k)
            return false;
        ++k;
    }
    return k == kinds.end();
}

}  // namespace

int FormatString(QString& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, which must be ended
    // on the failure path too.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        out.clear();
        return -1;
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    out = QString::fromUtf8(text);
    // Counts QString characters, not bytes: a two-byte UTF-8 "é" counts as one.
    return static_cast<int>(out.size());
}

QString FormatPhrase(const QString& phrase, std::initializer_list<CPhraseArg> args, const QString& fallback)
{
    const auto pieces = ParsePhrase(phrase);
    std::vector<CPhraseArg::Kind> kinds;
    for (const CPhraseArg& a : args)
        kinds.push_back(a.GetKind());
    if (!pieces || !Matches(*pieces, kinds))
        return fallback;
    QString out;
    auto arg = args.begin();
    for (const PhrasePiece& p : *pieces) {
        if (p.spec.empty()) {
            out += p.literal;
            continue;
        }
        // Matches has shown that there are exactly as many values as conversions, so arg cannot
        // run past the end.
        out += FormatOne(p, *arg++);
    }
    return out;
}

QString FormatPhrase(const QString& phrase, std::initializer_list<CPhraseArg> args)
{
    // A phrase that does not match is shown raw, its conversions still visible.
    return FormatPhrase(phrase, args, phrase);
}

bool PhraseMatches(const QString& phrase, std::initializer_list<CPhraseArg::Kind> kinds)
{
    const auto pieces = ParsePhrase(phrase);
    return pieces && Matches(*pieces, kinds);
}

QString FormatNumber(const char* format, double value)
{
    QString s;
    // The formats are the program's own, never a text from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    FormatString(s, format, value);
#pragma GCC diagnostic pop
    return s;
}

const char* SetLengthUnitName(unsigned unit)
{
    static constexpr const char* kNames[] = {"km", "kft", "mi"};
    g_lengthUnit = unit;
    if (unit < 3)
        std::strcpy(g_lengthUnitName, kNames[unit]);
    return g_lengthUnitName;
}

unsigned GetLengthUnit()
{
    return g_lengthUnit;
}

const char* GetLengthUnitName()
{
    return g_lengthUnitName;
}

float GetLengthUnitMillimetres()
{
    switch (g_lengthUnit) {
    case 1: return 304800.0f;
    case 2: return 1609340.0f;
    default: return 1000000.0f;
    }
}
