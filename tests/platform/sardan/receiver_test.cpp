// The simulated receiver's imperfections, each measured on the board's own
// trace as it would be on a real instrument's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"

namespace sardan {
namespace {

Link Load(const std::string& name)
{
    Link link;
    std::string error;
    EXPECT_TRUE(LoadLinkFile(LinkPath(name), &link, &error)) << error;
    return link;
}

// FNV-1a over the samples of a few averaged updates.
uint64_t Checksum(const ResolvedLink& link, const Acquisition& a, uint64_t seed, uint64_t hash)
{
    const TraceSynth synth(link, a);
    NoiseSource noise(seed);
    std::vector<double> sums(a.words, 0.0);
    std::vector<uint16_t> out(a.words);
    for (uint32_t u = 1; u <= 3; ++u) {
        noise.Accumulate(sums.data(), sums.size());
        synth.Render(sums.data(), u, static_cast<uint32_t>(a.shotsPerUpdate), out.data());
        for (uint16_t v : out)
            for (int b = 0; b < 2; ++b) {
                hash ^= (v >> (8 * b)) & 0xFF;
                hash *= 0x100000001B3ull;
            }
    }
    return hash;
}

// Without a receiver line the board gives the traces it gave before it had
// imperfections: the shipped links, at short and long pulses, both
// wavelengths, a window down the fibre, a saturating receiver.
TEST(Receiver, ALinkWithoutAReceiverLineGivesTheTracesItAlwaysGave)
{
    struct Case {
        double tauNs, bandwidthKHz, sampleMm;
        int32_t anchor;
        double originMm;
        uint16_t clip;
    };
    const Case cases[] = {
        {10, 12000, 255.0, 515, 0, 0},
        {1000, 2700, 2040.0, 515, 0, 25536},
        {10000, 700, 8160.0, 515, 0, 25536},
        {300, 2700, 1020.0, 515, 4076000, 0},
    };
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* name : {"default", "long-haul"}) {
        const Link link = Load(name);
        for (int wavelength : {1310, 1550}) {
            const ResolvedLink r = Resolve(link, wavelength);
            for (const Case& c : cases) {
                Acquisition a;
                a.command = kCmdRunMode;
                a.mode = 16;
                a.tauNs = c.tauNs;
                a.index = wavelength == 1310 ? 1.4718 : 1.4711;
                a.sampleMm = c.sampleMm;
                a.anchor = c.anchor;
                a.originMm = c.originMm;
                a.words = 16200;
                a.wavelengthNm = wavelength;
                a.bandwidthKHz = c.bandwidthKHz;
                a.shotsPerUpdate = 2000;
                a.clipLevel = c.clip;
                hash = Checksum(r, a, 17, hash);
            }
        }
    }
    EXPECT_EQ(hash, 14903869104396551806ull);
}

}  // namespace
}  // namespace sardan
