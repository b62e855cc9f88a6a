/*
 * Checks how link text becomes a list of elements, how that list becomes positions and losses at
 * one wavelength, and how link names become file paths. Most tests parse a literal text and
 * compare the Link, or what Resolve makes of it, with figures that can be worked out by hand.
 * Refused input is checked for its message, and malformed lines also for their line number and an
 * untouched output. The later tests read the data folder, so they depend on the files there and on
 * the OTDR_DATA_DIR variable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/os/ini.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"

namespace sardan {
namespace {

// The text mixes the forms a line may take: comments, a blank line, a CRLF ending, an upper-case
// FIBER, and values both plain and per wavelength.
TEST(LinkFile, ReadsElementsInOrderWithPerWavelengthValues)
{
    const char* text =
        "# a comment\n"
        "launch level=60.5\n"
        "noise level=20   # trailing comment\r\n"
        "\n"
        "connector loss=0.3 reflectance=-50\n"
        "fibre length=1000 att@1310=0.35 att@1550=0.2 scatter=49 index=1.468\n"
        "bend loss@1550=0.8 loss=0.1\n"
        "FIBER length=500 att=0.25\n"
        "end\n";
    Link link;
    std::string error;
    ASSERT_TRUE(ParseLink(text, "t.link", &link, &error)) << error;
    EXPECT_DOUBLE_EQ(link.launchLevelDb, 60.5);
    EXPECT_DOUBLE_EQ(link.noiseLevelDb, 20);
    // launch and noise set fields of the link, so only the connector, two fibres, bend and end are
    // counted.
    ASSERT_EQ(link.elements.size(), 5u);
    EXPECT_EQ(link.elements[0].kind, LinkKind::Connector);
    EXPECT_EQ(link.elements[1].kind, LinkKind::Fibre);
    EXPECT_DOUBLE_EQ(link.elements[1].attDbPerKm.At(1310), 0.35);
    EXPECT_DOUBLE_EQ(link.elements[1].attDbPerKm.At(1550), 0.2);
    EXPECT_DOUBLE_EQ(link.elements[1].attDbPerKm.At(1625), 0.2);   // nearest given
    EXPECT_DOUBLE_EQ(link.elements[2].lossDb.At(1550), 0.8);
    EXPECT_DOUBLE_EQ(link.elements[2].lossDb.At(1310), 0.1);       // the plain value
    // The second fibre inherits scatter and index.
    EXPECT_DOUBLE_EQ(link.elements[3].scatterDb.At(1310), 49);
    EXPECT_DOUBLE_EQ(link.elements[3].index.At(1310), 1.468);
    // An end without reflectance= is only marked here; Resolve works out the figure from the index
    // of the fibre before it.
    EXPECT_TRUE(link.elements[4].fresnel);
}

// Two fibres of different index and attenuation, so that a mix-up of physical and optical length,
// or of one fibre's figures with the other's, changes the results.
TEST(LinkFile, ResolvesPositionsAndLossesAtAWavelength)
{
    Link link;
    std::string error;
    ASSERT_TRUE(ParseLink("connector loss=0.3 reflectance=-45\n"
                          "fibre length=2000 att@1310=0.35 att@1550=0.2 index=1.5\n"
                          "splice loss=0.1\n"
                          "fibre length=1000 att=0.3 index=1.4\n"
                          "end\n",
                          "t", &link, &error))
        << error;
    const ResolvedLink r = Resolve(link, 1550);
    ASSERT_EQ(r.sections.size(), 2u);
    ASSERT_EQ(r.events.size(), 3u);
    // z is optical: length in mm times index, here 2,000,000 * 1.5 = 3,000,000.
    EXPECT_DOUBLE_EQ(r.sections[0].z1, 2000e3 * 1.5);
    // Loss adds up along the link: 0.3 for the connector, 2 km * 0.2 = 0.4 for the fibre and 0.1
    // for the splice give 0.8 dB where the second fibre starts.
    EXPECT_DOUBLE_EQ(r.sections[1].loss0Db, 0.3 + 0.4 + 0.1);
    EXPECT_DOUBLE_EQ(r.events[1].z, 3e6);
    // The same splice is also given in metres of fibre, without the index.
    EXPECT_DOUBLE_EQ(r.events[1].physicalM, 2000);
    // The second fibre continues from the first with its own index: 1,000,000 mm * 1.4 on top of
    // 3,000,000.
    EXPECT_DOUBLE_EQ(r.events[2].z, 3e6 + 1.4e6);
    EXPECT_DOUBLE_EQ(r.events[2].lossBeforeDb, 0.3 + 0.4 + 0.1 + 0.3);
    // The connector that opens the link supplies the front return loss, with the sign turned: a
    // reflectance of -45 reads as 45.
    ASSERT_TRUE(r.frontReturnLossDb);
    EXPECT_DOUBLE_EQ(*r.frontReturnLossDb, 45);
    // A cleaved end in a fibre of index 1.4: ((n-1)/(n+1))^2.
    EXPECT_NEAR(r.events[2].reflectanceDb, 10 * std::log10(std::pow(0.4 / 2.4, 2)), 1e-9);
    // Attenuation is per unit of z, not per km: 0.35 dB/km is 0.35e-6 dB per mm of fibre, and
    // dividing by 1.5 gives about 0.233e-6.
    EXPECT_DOUBLE_EQ(Resolve(link, 1310).sections[0].dbPerZ, 0.35 / 1e6 / 1.5);
}

// One text that must be refused, with what its error has to say; lines count from 1.
struct BadLink {
    const char* text;
    const char* message;   // a part of the error, after "t:<line>: "
    int line;
};

TEST(LinkFile, RefusesMalformedLinesWithTheLineNumber)
{
    const BadLink cases[] = {
        {"fibre length=1000\n", "fibre needs att=", 1},
        {"fibre length=1000 att=0.2\nsplice\n", "splice needs loss=", 2},
        {"fibre length=1000 att=0.2 colour=red\n", "unknown key 'colour'", 1},
        {"fibre length=1000 att=abc\n", "'abc' is not a number", 1},
        {"fibre length=1000 att=0.2 att=0.3\n", "given twice", 1},
        {"fibre length=-5 att=0.2\n", "out of range", 1},
        {"fibre length=1000 att=0.2\nconnector loss=0.3 reflectance=5\n", "out of range", 2},
        {"fibre length=1000 att=0.2\nsplices loss=0.1\n", "unknown element 'splices'", 2},
        {"fibre length=1000 att=0.2\nend\nfibre length=5 att=0.2\n", "after end", 3},
        {"splice loss=0.1\nfibre length=1000 att=0.2\n", "before the first fibre", 1},
        {"launch level=60\nlaunch level=61\nfibre length=1 att=0\n", "launch given twice", 2},
        {"fibre length=1000 att=0.2 index\n", "expected key=value", 1},
        {"fibre length=1000 att@99=0.2\n", "bad wavelength", 1},
        {"fibre length=1000 att=0.2\nend reflectance=mirror\n", "fresnel or none", 2},
        {"fibre length=1000 att=1e-1\n", "not a number", 1},
        {"fibre length=1000 att=nan\n", "not a number", 1},
        {"fibre length=1000 att=0.2\x01\n", "control", 1},
        {"# nothing but a comment\n", "no fibre", 2},
        {"receiver ripple=0.02\nfibre length=1000 att=0.2\nreceiver tail=none\n", "receiver given twice", 3},
        {"fibre length=1000 att=0.2\nend\nreceiver ripple=0.02\n", "receiver after end", 3},
        {"fibre length=1000 att=0.2\nreceiver hum=0.1\n", "unknown key 'hum' for receiver", 2},
        {"fibre length=1000 att=0.2\nreceiver ripple@1550=0.02\n", "cannot be given per wavelength", 2},
        {"fibre length=1000 att=0.2\nreceiver tail=long land=5\n", "'long' is not a number or none", 2},
        {"fibre length=1000 att=0.2\nreceiver ripple=2\n", "ripple=2 is out of range", 2},
        {"fibre length=1000 att=0.2\nreceiver floor.clamp=0\n", "out of range", 2},
        {"fibre length=1000 att=0.2\nreceiver drop=4 land=5\n", "drop needs drop.at= and land=", 2},
        {"fibre length=1000 att=0.2\nreceiver drop=4 drop.at=2 land=none\n", "drop needs drop.at= and land=", 2},
        {"fibre length=1000 att=0.2\nreceiver tail=10\n", "tail needs land=", 2},
        {"fibre length=1000 att=0.2\nreceiver drop=4 drop.at=3 land=5 tail=3\n", "the tail must outlast the drop", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Link link;
        // A marker in the output: a refused text must leave the caller's link as it was, not half
        // filled.
        link.name = "untouched";
        std::string error;
        EXPECT_FALSE(ParseLink(c.text, "t", &link, &error));
        EXPECT_NE(error.find("t:" + std::to_string(c.line) + ":"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(link.name, "untouched");
    }
}

TEST(LinkFile, TheReceiverLineSetsTheReceiversImperfections)
{
    // Anywhere before the end, every key optional, carried to the link at
    // each wavelength.
    Link link;
    std::string error;
    ASSERT_TRUE(ParseLink("fibre length=1000 att=0.2\n"
                          "RECEIVER drop=4.5 drop.at=2 land=5.2 tail=12 ripple=0.02 ripple.corr=3.5"
                          " floor.clamp=40 floor.corr=1.5 floor.drift=1   # all of them\n"
                          "end\n",
                          "t", &link, &error))
        << error;
    const ReceiverSettings& r = link.receiver;
    // Compared exactly: the parser must give the same double as the literal, even for 0.02.
    EXPECT_EQ(r.dropDb, 4.5);
    EXPECT_EQ(r.dropAtPulses, 2.0);
    EXPECT_EQ(r.landDb, 5.2);
    EXPECT_EQ(r.tailPulses, 12.0);
    EXPECT_EQ(r.rippleDb, 0.02);
    EXPECT_EQ(r.rippleCorrSamples, 3.5);
    EXPECT_EQ(r.clampPercent, 40.0);
    EXPECT_EQ(r.floorCorrPulses, 1.5);
    EXPECT_EQ(r.floorDriftDb, 1.0);
    EXPECT_EQ(Resolve(link, 1310).receiver, r);
    EXPECT_EQ(link.elements.size(), 2u);   // not an element of the fibre

    // Written out and read back, the same settings.
    Link again;
    // Exact again, so ReceiverLine has to write enough digits for each figure to read back as the
    // same double.
    ASSERT_TRUE(ParseLink(ReceiverLine(r) + "\nfibre length=1000 att=0.2\n", "t", &again, &error)) << error;
    EXPECT_EQ(again.receiver, r);

    // Without the line, or with every key none, nothing is on; the figures of
    // a feature that is off are dropped with it.
    struct Case {
        const char* line;
        ReceiverSettings expected;
    };
    // The tail needs land, so land stays although the drop is off; drop.at belongs to the drop
    // alone and is discarded. In the case before it, with neither drop nor tail, land goes too.
    ReceiverSettings tailOnly;
    tailOnly.tailPulses = 8;
    tailOnly.landDb = 15;
    const Case cases[] = {
        {"", {}},
        {"receiver\n", {}},
        {"receiver drop=none tail=none ripple=none floor.clamp=none floor.corr=none floor.drift=none\n", {}},
        {"receiver drop=none drop.at=2 land=5 ripple.corr=3\n", {}},
        {"receiver tail=8 land=15 drop.at=2\n", tailOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Link l;
        ASSERT_TRUE(ParseLink(std::string(c.line) + "fibre length=1000 att=0.2\n", "t", &l, &error)) << error;
        EXPECT_EQ(l.receiver, c.expected);
        EXPECT_EQ(l.receiver.Any(), c.expected.Any());
    }
    // Settings with nothing on are written as no line at all, which the first case above reads
    // back as the same settings.
    EXPECT_EQ(ReceiverLine({}), "");
}

TEST(LinkFile, AnEndInAFibreOfIndexOneReflectsTheWeakestALinkMay)
{
    // ((n - 1) / (n + 1))^2 is 0 for an index of 1: minus infinity dB.
    Link link;
    std::string error;
    ASSERT_TRUE(ParseLink("fibre length=1000 att=0.2 index=1.0\nend\n", "t", &link, &error)) << error;
    // This link starts with a fibre, so Resolve adds an event for the front panel. In the
    // positions test the opening connector takes that place, and no extra event appears.
    const ResolvedLink r = Resolve(link, 1550);
    ASSERT_EQ(r.events.size(), 2u);   // the front panel's and the end
    // The logarithm of 0 is held at a finite -100 dB, so sums and powers taken from it later stay
    // finite.
    EXPECT_EQ(r.events.back().reflectanceDb, -100.0);
}

TEST(LinkFile, RefusesOversizedInputWithoutReadingIt)
{
    Link link;
    std::string error;
    // A single line of 5000 characters meets the limit on line length.
    EXPECT_FALSE(ParseLink(std::string(5000, 'x'), "t", &link, &error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    // 2 << 20 is 2,097,152 newlines; every line is empty, so the line limit plays no part.
    EXPECT_FALSE(ParseLink(std::string(2 << 20, '\n'), "t", &link, &error));
    EXPECT_FALSE(LoadLinkFile("/nonexistent/x.link", &link, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(LinkFile, ShippedLinksParse)
{
    const std::string dir = DataDir() + "/links";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Other files may lie in the folder; only links are parsed.
        if (entry.path().extension() != ".link")
            continue;
        SCOPED_TRACE(entry.path().string());
        Link link;
        std::string error;
        EXPECT_TRUE(LoadLinkFile(entry.path().string(), &link, &error)) << error;
        ++count;
    }
    // Without this, a folder holding no links would pass, as the loop would check nothing.
    EXPECT_GE(count, 1);
}

// Positions and losses read back exactly only when the instrument's setting
// describes the fibre: every fibre of a shipped link has the power-on
// setting's index and scatter coefficient at each of its wavelengths.
TEST(LinkFile, ShippedLinksHaveTheFibreOfTheDefaultSetting)
{
    const std::string setting = DataDir() + "/DEFAULT.SET";
    for (const char* name : {"default", "long-haul"}) {
        Link link;
        std::string error;
        ASSERT_TRUE(LoadLinkFile(LinkPath(name), &link, &error)) << error;
        for (const int wavelength : {1310, 1550}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(wavelength) + " nm");
            const std::string section = "RefractiveInfo_" + std::to_string(wavelength);
            // The setting stores whole numbers, the index times 100000 and the scatter times 1000:
            // 1.4711 is 147110 and 48.4 is 48400. A missing key reads as 0, which the check on
            // index below catches.
            const int index = os::ini::GetInt(setting, section, "Refractive_info0_Refractive_index", 0);
            const int scatter = os::ini::GetInt(setting, section, "Refractive_info0_Scatter_coefficient", 0);
            ASSERT_GT(index, 0);
            const ResolvedLink r = Resolve(link, wavelength);
            // An empty list would let the loop below pass without comparing a fibre.
            ASSERT_FALSE(r.sections.empty());
            for (const ResolvedSection& fibre : r.sections) {
                // Rounded rather than truncated, since a product such as 1.4711 * 100000 may fall
                // just under the whole number.
                EXPECT_EQ(std::lround(fibre.index * 100000), index);
                EXPECT_EQ(std::lround(fibre.scatterDb * 1000), scatter);
            }
        }
    }
}

TEST(LinkFile, NamesResolveInTheDataFolder)
{
    // The folder need not exist, as only the composed path is compared. Earlier tests may already
    // have asked for the data folder, so the variable has to be read at each call.
    setenv("OTDR_DATA_DIR", "/opt/otdr/data", 1);
    // An empty name means the default link, a bare name gains .link, a name with an extension
    // keeps it, and one with a folder in it is used as given.
    EXPECT_EQ(LinkPath(""), "/opt/otdr/data/links/default.link");
    EXPECT_EQ(LinkPath("long-haul"), "/opt/otdr/data/links/long-haul.link");
    EXPECT_EQ(LinkPath("x.txt"), "/opt/otdr/data/links/x.txt");
    EXPECT_EQ(LinkPath("./mine.link"), "./mine.link");
    // Removed so that the check below finds the build's own folder and not the one set above.
    unsetenv("OTDR_DATA_DIR");
    // Without the variable the build's data folder is found.
    EXPECT_TRUE(std::filesystem::exists(LinkPath(""))) << LinkPath("");
}

}  // namespace
}  // namespace sardan
