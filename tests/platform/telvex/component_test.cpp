/*
 * Builds simulated optical components from one-line setting texts and checks the loss in dB they
 * give for a port and a wavelength in metres. The filter tests probe the centre, the edges and
 * points far out, so that each setting in the text shows up as a number in the result. The last
 * test checks which texts the parser takes, and that a refusal brings a message.
 */
#include "platform/telvex/component.h"

#include <gtest/gtest.h>

#include <cmath>

using telvex::bench::ParseComponent;

namespace {

constexpr double nm = 1e-9;

TEST(Component, BandPassIsDownThreeDbAtItsEdges)
{
    for (const char* shape : {"butterworth", "supergauss"}) {
        SCOPED_TRACE(shape);
        // The width is the full width, so 0.6 nm puts the edges 0.3 nm either side of 1550. An
        // edge costs exactly 3 dB more than the centre, 0.8 + 3 = 3.8; a half-power point of
        // 3.0103 dB would miss the 2e-3 tolerance.
        auto bp = ParseComponent(std::string("bandpass:centre=1550,width=0.6,loss=0.8,isolation=45,order=4,shape=") + shape,
                                 nullptr);
        ASSERT_TRUE(bp);
        EXPECT_NEAR(bp->LossDb(0, 1550.0 * nm), 0.8, 1e-3);
        EXPECT_NEAR(bp->LossDb(0, 1549.7 * nm), 3.8, 2e-3);
        EXPECT_NEAR(bp->LossDb(0, 1550.3 * nm), 3.8, 2e-3);
        // Far out the leak sets the floor.
        EXPECT_NEAR(bp->LossDb(0, 1530.0 * nm), 45.8, 1e-3);
        EXPECT_LT(bp->LossDb(0, 1550.1 * nm), 0.9);   // flat top
    }
}

TEST(Component, BandPassOnAnItuChannel)
{
    auto bp = ParseComponent("bandpass:channel=34", nullptr);
    ASSERT_TRUE(bp);
    // 193.4 THz
    const double centre = 299792458.0 / 193.4e12;
    // The text gives no width or loss, so the defaults apply and the test compares losses instead
    // of fixing a value.
    EXPECT_LT(bp->LossDb(0, centre), bp->LossDb(0, centre + 0.1 * nm));
    EXPECT_LT(bp->LossDb(0, centre), bp->LossDb(0, centre - 0.1 * nm));
}

TEST(Component, NotchPeaksAtItsDepthAndIsThreeDbDownAtItsEdges)
{
    auto n = ParseComponent("notch:centre=1550,width=0.4,depth=30,loss=0.3,order=2", nullptr);
    ASSERT_TRUE(n);
    // The depth adds to the loss: 0.3 + 30 = 30.3 dB at the centre. The edges, 0.2 nm out, are
    // counted from that peak and not from the pass band: 30.3 - 3 = 27.3.
    EXPECT_NEAR(n->LossDb(0, 1550.0 * nm), 30.3, 1e-9);
    EXPECT_NEAR(n->LossDb(0, 1549.8 * nm), 27.3, 1e-6);
    EXPECT_NEAR(n->LossDb(0, 1550.2 * nm), 27.3, 1e-6);
    EXPECT_NEAR(n->LossDb(0, 1540.0 * nm), 0.3, 0.01);
}

TEST(Component, DemuxPortsSitOnTheGridAndIsolateTheirNeighbours)
{
    auto d = ParseComponent("demux:ports=4,channel=34,spacing=100,width=0.5,loss=3.5,adjacent=28,nonadjacent=40",
                            nullptr);
    ASSERT_TRUE(d);
    const auto wl = [](int channel) { return 299792458.0 / (190e12 + channel * 100e9); };
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        // Port p passes channel 34 + p. Subtracting the port's own loss leaves the isolation
        // alone: 28 dB one channel away on either side, 40 dB two away. Port 0's lower neighbour,
        // 33, belongs to no port and is still held to 28 dB.
        EXPECT_NEAR(d->LossDb(p, wl(34 + p)), 3.5, 1e-3);
        EXPECT_NEAR(d->LossDb(p, wl(35 + p)) - d->LossDb(p, wl(34 + p)), 28.0, 0.02);
        EXPECT_NEAR(d->LossDb(p, wl(33 + p)) - d->LossDb(p, wl(34 + p)), 28.0, 0.02);
        EXPECT_NEAR(d->LossDb(p, wl(36 + p)) - d->LossDb(p, wl(34 + p)), 40.0, 0.02);
    }
    EXPECT_GT(d->LossDb(4, wl(34)), 100.0);   // no fifth output: no light
}

TEST(Component, SettingTexts)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Blanks around names and values are allowed, but a unit after a number is not, and a kind
    // alone is enough where its settings have defaults.
    const Case cases[] = {
        {"patchcord", true},
        {" attenuator : loss = 10 ", true},
        {"attenuator:loss=10dB", false},
        {"attenuator:loss=-1", false},
        {"bandpass:centre=1550.12,width=0.5", true},
        {"bandpass:width=0", false},
        {"bandpass:colour=red", false},
        {"bandpass:centre", false},
        {"bandpass:shape=square", false},
        {"notch:depth=2", false},
        {"demux:ports=17", false},
        {"demux:ports=2.5", false},
        {"laser", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto comp = ParseComponent(c.text, &error);
        EXPECT_EQ(comp != nullptr, c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
