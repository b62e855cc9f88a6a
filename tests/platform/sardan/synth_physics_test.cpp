// The noiseless trace the simulated board computes for a link, against the
// physics of the fibre and the receiver: the backscatter's level and slope for
// the pulse, a reflection's level (Fresnel included) over the backscatter,
// the pulse's shape through the receiver's first-order low-pass, and where
// the receiver saturates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"

namespace sardan {
namespace {

constexpr double kIndex = 1.4711;
constexpr double kMmPerNs = 299.792458;
constexpr double kTwoPiMicro = 6.28304312e-6;   // per kHz ns

ResolvedLink LinkOf(const std::string& text)
{
    Link link;
    std::string error;
    EXPECT_TRUE(ParseLink(text, "test.link", &link, &error)) << error;
    return Resolve(link, 1550);
}

// An acquisition from 0 with the given spacing, the published trace starting
// at memory index 0.
Acquisition Acq(double tauNs, double bandwidthKHz, double sampleMm, uint32_t words)
{
    Acquisition a;
    a.command = kCmdRunMode;
    a.mode = 16;
    a.tauNs = tauNs;
    a.index = kIndex;
    a.sampleMm = sampleMm;
    a.words = words;
    a.wavelengthNm = 1550;
    a.bandwidthKHz = bandwidthKHz;
    return a;
}

double TwoWayNsPerSample(const Acquisition& a) { return 2 * a.sampleMm * kIndex / kMmPerNs; }

const char* kPlain =
    "launch level=62\nnoise level=26\n"
    "fibre length=10000 att=0.2 scatter=48.4 index=1.4711\n"
    "end reflectance=none\n";

TEST(SynthPhysics, BackscatterLevelAndSlopeForThePulse)
{
    struct Case {
        double tauNs;
        double levelDb;   // one-way trace scale: 62 - (48.4 + 30 - 10 log10 tau) / 2
    };
    for (const Case c : {Case{1000, 62 - 24.2}, Case{100, 62 - 29.2}, Case{10000, 62 - 19.2}}) {
        SCOPED_TRACE(c.tauNs);
        const Acquisition a = Acq(c.tauNs, 2700, 2000, 5000);
        const TraceSynth synth(LinkOf(kPlain), a);
        const auto& sig = synth.Signal();
        // At 5 km the pulse sees the scatter of its own length behind it: the
        // level of its middle, 2 x 0.2 dB/km down the two-way path.
        const double w = kMmPerNs * c.tauNs / 2 / kIndex;   // pulse length in fibre, mm
        const double zKm = (5e6 - w / 2) / 1e6;
        const double level = 62 + 5 * std::log10(sig[2500]);
        EXPECT_NEAR(level, c.levelDb - 0.2 * zKm, 0.002);
        // The slope on the one-way scale: the fibre's attenuation.
        const double slope = 5 * std::log10(sig[4000] / sig[1000]) / 6.0;   // dB per km
        EXPECT_NEAR(slope, -0.2, 1e-4);
    }
}

// The link with a connector at 3 km, and the same link with a splice of the
// same loss there: their difference is the reflection alone.
std::vector<double> ReflectionAlone(const std::string& event, const Acquisition& a)
{
    const std::string head = "launch level=62\nnoise level=26\nfibre length=3000 att=0.2 scatter=48.4 index=1.4711\n";
    const std::string tail = "fibre length=3000 att=0.2\nend reflectance=none\n";
    const TraceSynth with(LinkOf(head + "connector loss=0.5 reflectance=" + event + "\n" + tail), a);
    const TraceSynth without(LinkOf(head + "splice loss=0.5\n" + tail), a);
    std::vector<double> d(a.words);
    for (uint32_t m = 0; m < a.words; ++m)
        d[m] = with.Signal()[m] - without.Signal()[m];
    return d;
}

TEST(SynthPhysics, AReflectionIsItsReflectanceTimesTheTwoWayTransmission)
{
    // Weak and strong, short and long pulses: the reflected pulse rises
    // through the receiver while it lasts and decays after it, on top of the
    // backscatter whatever the event's loss.
    struct Case {
        double reflectanceDb, tauNs, bandwidthKHz;
    };
    for (const Case c : {Case{-60, 1000, 2700}, Case{-40, 100, 12000}, Case{-62, 10000, 700}, Case{-35, 30, 5200}}) {
        SCOPED_TRACE(c.reflectanceDb);
        SCOPED_TRACE(c.tauNs);
        const Acquisition a = Acq(c.tauNs, c.bandwidthKHz, 250, 30000);
        const std::vector<double> d = ReflectionAlone(std::to_string(c.reflectanceDb), a);
        const double amplitude = std::pow(10, c.reflectanceDb / 10) * std::pow(10, -2 * 0.2 * 3 / 10);
        const double omega = c.bandwidthKHz * kTwoPiMicro;
        const double event = 3e6 / a.sampleMm;   // the connector's sample
        const double dt = TwoWayNsPerSample(a);
        for (uint32_t m = static_cast<uint32_t>(event) - 20; m < static_cast<uint32_t>(event + (c.tauNs + 8 / omega) / dt);
             ++m) {
            const double t = (m - event) * dt;   // since the pulse's front met the connector
            const double expected = t < 0                ? 0
                                    : t <= c.tauNs       ? 1 - std::exp(-omega * t)
                                                         : (1 - std::exp(-omega * c.tauNs)) * std::exp(-omega * (t - c.tauNs));
            ASSERT_NEAR(d[m] / amplitude, expected, 1e-6) << m;
        }
    }
}

TEST(SynthPhysics, FresnelEndReflectsTheGlassToAirStep)
{
    const std::string fibre = "launch level=62\nnoise level=26\nfibre length=4000 att=0.2 scatter=48.4 index=1.4711\n";
    const Acquisition a = Acq(1000, 2700, 500, 10000);
    const TraceSynth fresnel(LinkOf(fibre + "end reflectance=fresnel\n"), a);
    const TraceSynth none(LinkOf(fibre + "end reflectance=none\n"), a);
    const double r = (kIndex - 1) / (kIndex + 1);
    const double amplitude = r * r * std::pow(10, -2 * 0.2 * 4 / 10);
    const double peak = 1 - std::exp(-2700 * kTwoPiMicro * 1000);
    double top = 0;
    for (uint32_t m = 0; m < a.words; ++m)
        top = std::max(top, fresnel.Signal()[m] - none.Signal()[m]);
    EXPECT_NEAR(top / (amplitude * peak), 1.0, 1e-3);   // -14.7 dB, whatever the backscatter
}

TEST(SynthPhysics, ALinkWithoutAFrontConnectorIsMeasuredThroughThePanel)
{
    // The instrument's own front panel: a clean connector of 60 dB, whose
    // reflection the trace shows and whose value the length shot reports.
    const std::string fibre = "fibre length=4000 att=0.2 scatter=48.4 index=1.4711\nend reflectance=none\n";
    const Acquisition a = Acq(1000, 2700, 500, 10000);
    const TraceSynth bare(LinkOf(fibre), a);
    const TraceSynth panel(LinkOf("connector loss=0 reflectance=-60\n" + fibre), a);
    EXPECT_EQ(bare.Signal(), panel.Signal());
    EXPECT_EQ(bare.FrontConnector(), 60000);
}

TEST(SynthPhysics, AStepFallsOverOnePulseThroughTheReceiver)
{
    // The backscatter behind a 1 dB splice, against the first-order low-pass
    // of the box of one pulse, integrated here finely.
    const std::string text =
        "launch level=62\nnoise level=26\nfibre length=3000 att=0.2 scatter=48.4 index=1.4711\n"
        "splice loss=1.0\nfibre length=3000 att=0.2\nend reflectance=none\n";
    const ResolvedLink link = LinkOf(text);
    for (double tauNs : {100.0, 1000.0}) {
        SCOPED_TRACE(tauNs);
        const Acquisition a = Acq(tauNs, 2700, 2000, 3000);
        const TraceSynth synth(link, a);
        const double omega = 2700 * kTwoPiMicro;
        const double k = 0.2 / 1e6 / kIndex * std::log(10) / 5;   // two-way, per optical mm
        const double sigma = std::pow(10, -(48.4 + 30) / 10);
        const double w = kMmPerNs * tauNs / 2;                      // optical mm
        const double ze = 3e6 * kIndex;
        auto boxed = [&](double z) {   // what the pulse gathers with its front at z
            auto cum = [&](double u) {
                u = std::max(u, 0.0);
                const double a1 = std::min(u, ze), a2 = std::max(u - ze, 0.0);
                return (1 - std::exp(-k * a1)) / k + std::pow(10, -1.0 / 5) * std::exp(-k * ze) * (1 - std::exp(-k * a2)) / k;
            };
            return 2 / kMmPerNs * sigma * (cum(z) - cum(z - w));
        };
        // y' = omega (x - y), from well before the step.
        const double first = ze / kIndex / a.sampleMm - 40;
        const double nsPerOpticalMm = 2 / kMmPerNs;
        double y = boxed(first * a.sampleMm * kIndex);
        const double h = 0.05;   // ns
        double tNs = 0;
        for (uint32_t m = static_cast<uint32_t>(first) + 1; m < static_cast<uint32_t>(first) + 120; ++m) {
            const double until = (m - first) * a.sampleMm * kIndex * nsPerOpticalMm;
            for (; tNs < until; tNs += h) {
                const double z = first * a.sampleMm * kIndex + (tNs + h / 2) / nsPerOpticalMm;
                y += (1 - std::exp(-omega * h)) * (boxed(z) - y);
            }
            ASSERT_NEAR(synth.Signal()[m] / y, 1.0, 2e-3) << m;
        }
    }
}

TEST(SynthPhysics, TheReceiverSaturatesAtItsCalibratedClipLevel)
{
    // Clip word 25536: linear up to 25536 / 2 + 32268 = 45,036, bending over
    // into a limit one dB higher; 1500 lower above 1600 nm.
    EXPECT_DOUBLE_EQ(ClipLevel(25536, 1550), 45036);
    EXPECT_DOUBLE_EQ(ClipLevel(25536, 1625), 43536);
    Acquisition a = Acq(1000, 2700, 2000, 10);
    a.clipLevel = 25536;
    const TraceSynth synth(LinkOf(kPlain), a);
    auto level = [&](double db) { return synth.Level(std::pow(10, (db - 62) / 5)); };
    EXPECT_EQ(level(40.0), 40000);                 // linear below
    EXPECT_NEAR(level(45.036), 45036, 1);
    EXPECT_NEAR(level(45.2), 45036 + 1000 * (1 - std::exp(-0.164)), 1);
    EXPECT_GT(level(60.0), 46030);
    EXPECT_LE(level(60.0), 46036);
    a.clipLevel = 0;   // an unprogrammed word: no saturation
    EXPECT_EQ(TraceSynth(LinkOf(kPlain), a).Level(std::pow(10, (60.0 - 62) / 5)), 60000);
}

}  // namespace
}  // namespace sardan
