// Phrases used as formats: a phrase file is data, so a phrase is a format
// only when its conversions are the ones its caller fills.
#include "qt_fixture.h"
#include "talvern/shell/shelltext.h"

namespace {

using Kind = CPhraseArg::Kind;

struct FormatCase {
    const char* what;
    QString phrase;
    std::vector<CPhraseArg> args;
    QString expected;
};

QString Format(const FormatCase& c)
{
    // The argument list as the callers write it, for up to four values.
    switch (c.args.size()) {
    case 0: return FormatPhrase(c.phrase, {});
    case 1: return FormatPhrase(c.phrase, {c.args[0]});
    case 2: return FormatPhrase(c.phrase, {c.args[0], c.args[1]});
    case 3: return FormatPhrase(c.phrase, {c.args[0], c.args[1], c.args[2]});
    default: return FormatPhrase(c.phrase, {c.args[0], c.args[1], c.args[2], c.args[3]});
    }
}

TEST(FormatPhrase, APhraseIsAFormatOnlyWhenItsConversionsMatchTheValues)
{
    const FormatCase cases[] = {
        // 295, the free space of a disk, with one double.
        {"295 as shipped", "Free: %.1f MB", {12.34}, "Free: 12.3 MB"},
        {"295 with %s instead", "Free: %s MB", {12.34}, "Free: %s MB"},
        {"295 with two conversions", "Free: %.1f of %.1f MB", {12.34}, "Free: %.1f of %.1f MB"},
        {"flags and width", "[%-8.2f]", {1.5}, "[1.50    ]"},
        {"%% is a percent sign", "%d %% done", {50}, "50 % done"},
        // 403, two pulse widths with their units.
        {"403 as shipped", "Pulse width corrected: %d %s to %d %s", {10, "ns", 10, "us"},
         "Pulse width corrected: 10 ns to 10 us"},
        {"403 with three conversions", "Corrected: %d %s to %d", {10, "ns", 10, "us"}, "Corrected: %d %s to %d"},
        {"403 with a double where an integer goes", "%f %s %d %s", {10, "ns", 10, "us"}, "%f %s %d %s"},
        // 566, a file name.
        {"566 with its name", "The file %s exists already.", {"T1217_01.SOR"}, "The file T1217_01.SOR exists already."},
        {"566 holding %n", "The file %s%n exists.", {"X.SOR"}, "The file %s%n exists."},
        {"a text keeps its own percent signs", "File %s?", {"100%d%n.SOR"}, "File 100%d%n.SOR?"},
        {"a length modifier is not ours", "%ld items", {3}, "%ld items"},
        {"a star width reads another value", "%*d", {3}, "%*d"},
        {"a positional argument", "%1$d", {3}, "%1$d"},
        {"a pointer", "%p", {3}, "%p"},
        {"a conversion at the very end", "50%", {}, "50%"},
        {"a huge width would not fit any box", "%99999d", {3}, "%99999d"},
        {"more values than conversions", "%d", {1, 2}, "%d"},
        {"no conversion and no value", "Plain text", {}, "Plain text"},
        {"integers in their forms", "%04X-%o-%c", {255, 8, 65}, "00FF-10-A"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Format(c), c.expected);
    }
}

TEST(FormatPhrase, TheCallersFallbackStandsForAPhraseThatDoesNotMatch)
{
    EXPECT_EQ(FormatPhrase("Free: %s", {2.5}, "2.5 MB"), "2.5 MB");
    EXPECT_EQ(FormatPhrase("Free: %.2f", {2.5}, "2.5 MB"), "Free: 2.50");
    EXPECT_TRUE(PhraseMatches("%d %s", {Kind::Integer, Kind::Text}));
    EXPECT_FALSE(PhraseMatches("%d %s", {Kind::Integer}));
}

}  // namespace
