// Small text helpers of the user interface: printf-style formatting into a
// QString, phrases used as formats, and the name of the current length unit.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>

// Formats like sprintf (the result decoded as UTF-8, any length) into out;
// returns the number of characters of out, or -1 for a bad format.
int FormatString(QString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One number in a format of one conversion ("%7.3f dB").
QString FormatNumber(const char* format, double value);

// One value for a phrase used as a format, with the type its conversion must
// have: an integer for d, i, u, x, X, o and c; a double for f, F, e, E, g and
// G; a text for s.
class CPhraseArg {
public:
    enum class Kind { Integer, Double, Text };
    CPhraseArg(int value) : m_kind(Kind::Integer), m_integer(value) {}
    CPhraseArg(unsigned value) : m_kind(Kind::Integer), m_integer(static_cast<int>(value)) {}
    CPhraseArg(double value) : m_kind(Kind::Double), m_double(value) {}
    CPhraseArg(const QString& text) : m_kind(Kind::Text), m_text(text) {}
    CPhraseArg(const char* text) : m_kind(Kind::Text), m_text(QString::fromUtf8(text)) {}

    Kind GetKind() const { return m_kind; }
    int Integer() const { return m_integer; }
    double Double() const { return m_double; }
    const QString& Text() const { return m_text; }

private:
    Kind m_kind;
    int m_integer = 0;
    double m_double = 0;
    QString m_text;
};

// The phrases are data: one is used as a printf format only when its
// conversions match, one by one, the values the caller gives (flags, width
// and precision allowed, and "%%"; no length modifiers, no '*', no "%n").
// A plain "%s" takes its text as it stands, so a '%' in the text is kept.
// When the phrase does not match: `fallback`, or the phrase itself as it
// stands.
QString FormatPhrase(const QString& phrase, std::initializer_list<CPhraseArg> args);
QString FormatPhrase(const QString& phrase, std::initializer_list<CPhraseArg> args, const QString& fallback);
// Whether the phrase matches the values' kinds as above.
bool PhraseMatches(const QString& phrase, std::initializer_list<CPhraseArg::Kind> kinds);

// The user interface's length unit (0 km, 1 kft, 2 mi); another unit keeps
// the previous name. Returns the name ("km" at start).
const char* SetLengthUnitName(unsigned unit);
unsigned GetLengthUnit();
const char* GetLengthUnitName();
// Millimetres per unit of the current length unit: 1,000,000 (km), 304,800
// (kft), 1,609,340 (mi).
float GetLengthUnitMillimetres();
