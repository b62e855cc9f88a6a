/*
 * Runs the SCPI header matcher over a table of patterns and the number and keyword parsers over
 * single values. In a pattern the capitals give the short form, "?" marks a node that may be left
 * out, "#" takes a numeric suffix, and a digit after it is the suffix used when none is sent.
 */
#include "platform/telvex/scpi.h"

#include <gtest/gtest.h>

using namespace telvex::scpi;

namespace {

TEST(Scpi, HeadersMatchShortAndLongFormsWithSuffixes)
{
    struct Case {
        const char* pattern;
        const char* header;
        bool match;
        std::vector<int> suffixes;
    };
    // "SENSE3:POWER:RANGE:UPPER" leaves out CHANnel#1, which still adds its default, so the
    // suffixes are {3, 1}. "trig1:conf" fails because TRIGger has no "#" there.
    const Case cases[] = {
        {"SENSe#:?CHANnel#1:POWer:RANGe:?UPPer", "sens2:chan2:pow:rang", true, {2, 2}},
        {"SENSe#:?CHANnel#1:POWer:RANGe:?UPPer", "SENSE3:POWER:RANGE:UPPER", true, {3, 1}},
        {"SENSe#:?CHANnel#1:POWer:RANGe:?UPPer", "sen2:pow:rang", false, {}},
        {"SENSe#:?CHANnel#1:POWer:RANGe:?UPPer", "sens2:pow:rang:auto", false, {}},
        {"SENSe#:?CHANnel#1:FUNCtion:STATe", "sens1:func:stat", true, {1, 1}},
        {"?SOURce#0:WAVelength:TRUE", "wav:true", true, {0}},
        {"?SOURce#0:WAVelength:TRUE", ":sour0:wav:true", true, {0}},
        {"SOURce#:READout:DATa", "sour0:read:dat", true, {0}},
        {"SOURce#:WAVelength:SWEep:?STATe", "sour0:wav:swe", true, {0}},
        {"SOURce#:WAVelength:SWEep:?STATe", "sour0:wav:swe:stop", false, {}},
        {"TRIGger:CONFiguration", "trig:conf", true, {}},
        {"TRIGger:CONFiguration", "trig1:conf", false, {}},
        {"TRIGger#:?CHANnel#1:INPut:REAR", "trig4:chan2:inp:rear", true, {4, 2}},
        {"SOURce#:POWer", "sour0:pow:x", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.header);
        std::vector<int> sfx;
        // The suffixes are compared only after a match, so what the list holds after a failed
        // match is left open.
        ASSERT_EQ(MatchHeader(c.pattern, c.header, &sfx), c.match);
        if (c.match) {
            EXPECT_EQ(sfx, c.suffixes);
        }
    }
}

TEST(Scpi, NumbersTakeTheirUnits)
{
    double v = 0;
    ASSERT_TRUE(Number("1550NM", Unit::Wavelength, &v));
    EXPECT_DOUBLE_EQ(v, 1550e-9);
    ASSERT_TRUE(Number("1.55e-6", Unit::Wavelength, &v));
    EXPECT_DOUBLE_EQ(v, 1.55e-6);
    ASSERT_TRUE(Number("-50DBM", Unit::Power, &v));
    EXPECT_DOUBLE_EQ(v, -50.0);
    // Power comes out in dBm: 1 mW is 0 dBm, and -3 W is refused below because a negative power
    // has no logarithm.
    ASSERT_TRUE(Number("1mW", Unit::Power, &v));
    EXPECT_NEAR(v, 0.0, 1e-12);
    ASSERT_TRUE(Number("5e-9", Unit::Speed, &v));
    EXPECT_DOUBLE_EQ(v, 5e-9);
    ASSERT_TRUE(Number("1ms", Unit::Time, &v));
    EXPECT_DOUBLE_EQ(v, 1e-3);
    EXPECT_FALSE(Number("1550XX", Unit::Wavelength, &v));
    EXPECT_FALSE(Number("-3W", Unit::Power, &v));
    EXPECT_FALSE(Number("nan", Unit::None, &v));
    EXPECT_FALSE(Number("", Unit::None, &v));
    EXPECT_TRUE(Keyword("logging", "LOGGing"));
    // "llogg" lies between the short form LLOG and the whole word and is accepted; "log" is
    // shorter than LOGG and is not.
    EXPECT_TRUE(Keyword("llogg", "LLOGging"));
    EXPECT_FALSE(Keyword("log", "LOGGing"));
}

}  // namespace
