// The simulated receiver's imperfections, each measured on the board's own
// trace as it would be on a real instrument's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "host.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "platform/sardan/synth.h"
#include "tests/support/line_fit.h"

namespace sardan {
namespace {

using testsupport::Fit;

constexpr double kIndex = 1.4711;

// One acquisition of a link through a receiver: the mean of `updates`
// updates of 4000 shots, from 0, the published trace at memory index 0.
struct Shot {
    std::string receiver;          // the receiver line's keys
    std::string fibre;             // the link behind launch and noise
    double tauNs = 1000, bandwidthKHz = 2700, sampleMm = 2000;
    uint32_t words = 16000, updates = 4;
    uint64_t noiseSeed = 3, boardSeed = 5;
};

struct Trace {
    std::vector<uint16_t> t;
    double pulse = 0;              // pulse length, samples
};

Trace Take(const Shot& s)
{
    Link link;
    std::string error;
    EXPECT_TRUE(ParseLink("launch level=62\nnoise level=26\nreceiver " + s.receiver + "\n" + s.fibre, "test.link", &link,
                          &error))
        << error;
    Acquisition a;
    a.command = kCmdRunMode;
    a.mode = 16;
    a.tauNs = s.tauNs;
    a.index = kIndex;
    a.sampleMm = s.sampleMm;
    a.words = s.words;
    a.wavelengthNm = 1550;
    a.bandwidthKHz = s.bandwidthKHz;
    a.shotsPerUpdate = 4000;
    const TraceSynth synth(Resolve(link, 1550), a, s.boardSeed);
    NoiseSource noise(s.noiseSeed);
    std::vector<double> sums(a.words, 0.0);
    Trace r;
    r.t.resize(a.words);
    for (uint32_t u = 0; u < s.updates; ++u)
        noise.Accumulate(sums.data(), sums.size());
    synth.Render(sums.data(), s.updates, 4000, r.t.data());
    r.pulse = synth.PulseSamples();
    return r;
}

double Mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }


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

// After a strong reflection, at the ends of the ranges real receivers show:
// the drop where it is set and by what it is set within one sample, where it
// lands over the backscatter, the tail's time constant growing, the tail
// above the backscatter and 5 dB below it when it is set to be.
TEST(Receiver, AfterAStrongReflectionTheReceiverDropsAndRecoversSlowly)
{
    struct Case {
        double drop, at, land;
        double tail;   // 0: none
    };
    const Case cases[] = {
        {kMeasuredDropDb.lo, kMeasuredDropAtPulses.lo, kMeasuredLandDb.lo, kMeasuredTailPulses.lo},
        {kMeasuredDropDb.hi, kMeasuredDropAtPulses.hi, kMeasuredLandDb.hi, kMeasuredTailPulses.hi},
        {kMeasuredDropDb.hi, kMeasuredDropAtPulses.lo, 5.7, kMeasuredTailPulses.hi},
        {kMeasuredDropDb.lo, kMeasuredDropAtPulses.hi, kMeasuredLandDb.lo, kMeasuredTailPulses.lo},
        {5, 2, 5, 0},
    };
    for (const Case& c : cases) {
        Shot s;
        s.receiver = "drop=" + std::to_string(c.drop) + " drop.at=" + std::to_string(c.at) + " land=" + std::to_string(c.land) +
                     " tail=" + (c.tail > 0 ? std::to_string(c.tail) : "none");
        SCOPED_TRACE(s.receiver);
        // A mirror-like end at 1 us: some 22 dB over the backscatter, room
        // for the highest shelf; a receiver fast against the pulse.
        s.fibre = "fibre length=5000 att=0.2 scatter=48.4 index=1.4711\nend reflectance=-4\n";
        const Trace tr = Take(s);
        const auto& t = tr.t;
        const double p = tr.pulse;
        const double end = 5e6 / s.sampleMm;
        const double peak = end + p;   // the pulse's end: the top of the reflection
        const double backscatter = Fit(t, int(end - 40 * p), int(end - 2 * p)).At(end);
        auto after = [&](double k) { return (k - peak) / p; };   // pulse lengths after the peak

        // The drop: the largest fall from one sample to the next above the
        // backscatter level.
        int k = int(peak + 0.5 * p);
        for (int j = k; j < int(peak + 4 * p); ++j)
            if (t[j] > backscatter + 1000 && t[j - 1] - t[j] > t[k - 1] - t[k])
                k = j;
        EXPECT_NEAR(after(k), c.at, 1.5 / p);
        EXPECT_NEAR(t[k - 1] - t[k], c.drop * 1000, 60);
        EXPECT_LT(std::abs(t[k - 2] - t[k - 1]), 60);   // flat before it: all of it in one sample
        EXPECT_NEAR(t[k] - backscatter, c.land * 1000, 60);

        // The tail: above the backscatter level, then 5 dB below it.
        auto firstBelow = [&](double level) {
            int j = k;
            while (j < int(t.size()) && t[j] >= level)
                ++j;
            return j;
        };
        const int level = firstBelow(backscatter), fiveBelow = firstBelow(backscatter - 5000);
        if (c.tail == 0) {
            EXPECT_LT(after(fiveBelow) - c.at, 0.5);   // the receiver's own fall: no tail
            continue;
        }
        EXPECT_NEAR(after(level), c.tail, 0.03 * c.tail);
        EXPECT_NEAR(after(fiveBelow), TailFiveDbBelowPulses(c.tail), 0.03 * TailFiveDbBelowPulses(c.tail));
        EXPECT_GE(after(fiveBelow), 0.97 * kMeasuredTailFiveDbBelowPulses.lo);
        EXPECT_LE(after(fiveBelow), 1.03 * kMeasuredTailFiveDbBelowPulses.hi);
        // Roughly 1/time: the fall slows as it goes, unlike the single
        // exponential of the receiver.
        const int w = std::max(4, int(0.3 * p));
        const double early = -Fit(t, k + 1, k + 1 + w).slope;
        const double late = -Fit(t, fiveBelow - w, fiveBelow + w).slope;
        EXPECT_GT(early, 2 * late) << early << " " << late;
        EXPECT_GT(late, 0);
    }
}

// Only a strong reflection makes the receiver recover slowly: after a
// connector of 10 dB or less over the backscatter the trace is the trace
// without a recovery at all.
TEST(Receiver, NoRecoveryAfterAWeakConnector)
{
    struct Case {
        double reflectanceDb;
        bool recovers;
        double maxHeightDb;   // over the backscatter, as the trace shows it
    };
    const Case cases[] = {
        {-29, false, kNoRecoveryBelowDb},
        {-24, false, kStrongReflectionDb},   // between them: none either
        {-21, true, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reflectanceDb);
        Shot s;
        s.fibre = "fibre length=2500 att=0.2 scatter=48.4 index=1.4711\nconnector loss=0.5 reflectance=" +
                  std::to_string(c.reflectanceDb) + "\nfibre length=2500 att=0.2\nend reflectance=none\n";
        const Trace plain = Take(s);
        s.receiver = "drop=5 drop.at=2 land=5 tail=20";
        const Trace with = Take(s);
        const double connector = 2.5e6 / s.sampleMm;
        const double backscatter = Fit(plain.t, int(connector - 20 * plain.pulse), int(connector - 2 * plain.pulse)).At(connector);
        const double height =
            *std::max_element(plain.t.begin() + int(connector), plain.t.begin() + int(connector + 2 * plain.pulse)) - backscatter;
        if (!c.recovers) {
            EXPECT_LE(height, c.maxHeightDb * 1000);
            EXPECT_EQ(with.t, plain.t);
            continue;
        }
        EXPECT_GE(height, 13000);
        // Hanging 10 dB over the backscatter until 2 pulse lengths after the
        // peak, then the drop, where without the recovery there is none.
        const int k = int(std::ceil(connector + 3 * plain.pulse));
        EXPECT_NEAR(with.t[k - 1] - backscatter, 10000, 200);
        EXPECT_GT(with.t[k - 1] - with.t[k], 4000);
        EXPECT_LT(std::abs(plain.t[k - 1] - plain.t[k]), 100);
    }
}

// Deviations of a stretch of backscatter from its straight line.
std::vector<double> Deviations(const std::vector<uint16_t>& t, int a, int b)
{
    const testsupport::Line l = Fit(t, a, b);
    std::vector<double> d;
    for (int m = a; m <= b; ++m)
        d.push_back(t[m] - l.At(m));
    return d;
}

double Correlation(const std::vector<double>& x, const std::vector<double>& y)
{
    const double mx = Mean(x), my = Mean(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// The backscatter's ripple: its RMS per sample, means of 32 samples varying
// 2 to 2.3 times as much as white noise of that RMS, the same in every
// update of the board and another on another board.
TEST(Receiver, TheRippleIsAFixedPatternOfTheBoard)
{
    struct Case {
        double rippleDb, corrSamples, blockRatio;
    };
    const Case cases[] = {
        {kMeasuredRippleDb.lo, kMeasuredRippleCorrSamples.lo, kMeasuredRippleBlockRatio.lo},
        {kMeasuredRippleDb.hi, kMeasuredRippleCorrSamples.hi, kMeasuredRippleBlockRatio.hi},
    };
    for (const Case& c : cases) {
        Shot s;
        s.receiver = "ripple=" + std::to_string(c.rippleDb) + " ripple.corr=" + std::to_string(c.corrSamples);
        SCOPED_TRACE(s.receiver);
        // 16 km of 1 us backscatter some 20 dB over the noise: what varies
        // from sample to sample is the ripple.
        s.fibre = "fibre length=20000 att=0.2 scatter=48.4 index=1.4711\nend reflectance=none\n";
        s.sampleMm = 1000;
        const int a = 1000, b = 15000;
        double squares = 0, blockSquares = 0;
        int samples = 0, blocks = 0;
        std::vector<double> first;
        for (uint64_t board = 1; board <= 6; ++board) {
            s.boardSeed = board;
            const std::vector<double> d = Deviations(Take(s).t, a, b);
            for (size_t i = 0; i + 32 <= d.size(); i += 32) {
                const double m = std::accumulate(d.begin() + i, d.begin() + i + 32, 0.0) / 32;
                blockSquares += m * m;
                ++blocks;
            }
            for (double v : d)
                squares += v * v;
            samples += int(d.size());
            if (board == 1)
                first = d;
        }
        const double rms = std::sqrt(squares / samples);
        EXPECT_NEAR(rms, c.rippleDb * 1000, 0.05 * c.rippleDb * 1000);
        EXPECT_NEAR(std::sqrt(blockSquares / blocks) / (rms / std::sqrt(32.0)), c.blockRatio, 0.07);

        // Other noise, one update: the same ripple; another board: another.
        s.boardSeed = 1;
        s.noiseSeed = 99;
        s.updates = 1;
        EXPECT_GT(Correlation(first, Deviations(Take(s).t, a, b)), 0.99);
        s.boardSeed = 2;
        EXPECT_LT(std::abs(Correlation(first, Deviations(Take(s).t, a, b))), 0.2);
    }
}

// Beyond a fibre's end, where only noise is left.
const char* kShortFibre = "fibre length=1000 att=0.2 scatter=48.4 index=1.4711\nend reflectance=none\n";

Shot NoiseShot(const std::string& receiver)
{
    Shot s;
    s.receiver = receiver;
    s.fibre = kShortFibre;
    s.tauNs = 100;
    s.bandwidthKHz = 5200;
    s.words = 64000;
    return s;   // 5 samples a pulse length, 12000 of them of noise
}

std::vector<uint16_t> NoiseOf(const Trace& tr) { return {tr.t.begin() + int(1e6 / 2000 + 20 * tr.pulse), tr.t.end()}; }

double ZeroShare(const std::vector<uint16_t>& n)
{
    return double(std::count(n.begin(), n.end(), uint16_t{0})) / double(n.size());
}

// NaN where all are clamped.
double MeanOfTheRest(const std::vector<uint16_t>& n)
{
    double s = 0;
    int k = 0;
    for (uint16_t v : n)
        if (v != 0) {
            s += v;
            ++k;
        }
    return k > 0 ? s / k : std::nan("");
}

TEST(Receiver, ShareOfTheNoiseFloorSitsAtTheLowestValue)
{
    for (double percent : {kMeasuredClampPercent.lo, kMeasuredClampPercent.hi}) {
        SCOPED_TRACE(percent);
        Shot s = NoiseShot("floor.clamp=" + std::to_string(percent) + " floor.corr=1.5 floor.drift=1");
        s.updates = 1;
        const Trace one = Take(s);
        EXPECT_NEAR(ZeroShare(NoiseOf(one)), percent / 100, 0.02);
        // The noise still falls as averaging goes on; the share stays.
        s.updates = 16;
        const Trace many = Take(s);
        EXPECT_NEAR(ZeroShare(NoiseOf(many)), percent / 100, 0.02);
        EXPECT_NEAR(MeanOfTheRest(NoiseOf(one)) - MeanOfTheRest(NoiseOf(many)), 2500 * std::log10(16.0), 150);
    }
}

// The correlation of the samples that are not clamped, `lag` apart.
double LagCorrelation(const std::vector<uint16_t>& n, int lag)
{
    std::vector<double> x, y;
    for (size_t i = 0; i + lag < n.size(); ++i)
        if (n[i] != 0 && n[i + lag] != 0) {
            x.push_back(n[i]);
            y.push_back(n[i + lag]);
        }
    return Correlation(x, y);
}

TEST(Receiver, TheNoiseFloorIsCorrelatedOverPulseLengths)
{
    for (double pulses : {kMeasuredFloorCorrPulses.lo, kMeasuredFloorCorrPulses.hi}) {
        SCOPED_TRACE(pulses);
        const Trace tr = Take(NoiseShot("floor.clamp=40 floor.corr=" + std::to_string(pulses)));
        const std::vector<uint16_t> n = NoiseOf(tr);
        // Where the correlation has gone, in pulse lengths.
        int lag = 1;
        while (LagCorrelation(n, lag) > 0.05)
            ++lag;
        EXPECT_GE(lag / tr.pulse, 0.6 * pulses);
        EXPECT_LE(lag / tr.pulse, 1.1 * pulses);
        EXPECT_GT(LagCorrelation(n, int(std::lround(0.4 * pulses * tr.pulse))), 0.15);
    }
}

// Means over blocks of 4 pulse lengths of the samples that are not clamped.
std::vector<double> BlockMeans(const Trace& tr)
{
    const std::vector<uint16_t> n = NoiseOf(tr);
    const size_t block = size_t(std::lround(4 * tr.pulse));
    std::vector<double> means;
    for (size_t i = 0; i + block <= n.size(); i += block)
        means.push_back(MeanOfTheRest({n.begin() + i, n.begin() + i + block}));
    return means;
}

TEST(Receiver, TheNoiseFloorsLevelDriftsAlongTheTrace)
{
    // What the block means of two runs of other noise share is the board's
    // drift; the correlation of the noise adds to each run's own.
    for (double drift : {kMeasuredFloorDriftDb.lo, kMeasuredFloorDriftDb.hi}) {
        SCOPED_TRACE(drift);
        Shot s = NoiseShot("floor.clamp=40 floor.corr=1 floor.drift=" + std::to_string(drift));
        double shared = 0, own = 0;
        int blocks = 0;
        for (uint64_t board = 1; board <= 12; ++board) {
            s.boardSeed = board;
            s.noiseSeed = 2 * board;
            std::vector<double> a = BlockMeans(Take(s));
            s.noiseSeed = 2 * board + 1;
            std::vector<double> b = BlockMeans(Take(s));
            // A block all clamped in either run has no mean.
            std::vector<double> x, y;
            for (size_t i = 0; i < a.size(); ++i)
                if (!std::isnan(a[i]) && !std::isnan(b[i])) {
                    x.push_back(a[i]);
                    y.push_back(b[i]);
                }
            const double mx = Mean(x), my = Mean(y);
            for (size_t i = 0; i < x.size(); ++i) {
                shared += (x[i] - mx) * (y[i] - my);
                own += (x[i] - mx) * (x[i] - mx);
            }
            blocks += int(x.size());
        }
        EXPECT_NEAR(std::sqrt(std::max(0.0, shared / blocks)), drift * 1000, 0.15 * drift * 1000);
        EXPECT_GT(std::sqrt(own / blocks), drift * 1000);
    }
}

// The settings reach the board: its own trace shows them.
class ReceiverOnTheBoard : public testing::BoardHost {};

TEST_F(ReceiverOnTheBoard, TheLinksReceiverLineShapesTheBoardsTrace)
{
    const std::string fibre = R"(
launch level=62
noise  level=30
fibre  length=4000 att=0.20 scatter=48.4 index=1.4711
end    reflectance=-14
)";
    auto trace = [&](const std::string& receiver) {
        BoardOptions o = Options();
        o.linkText = receiver + fibre;
        Open(o);
        testing::HostSetup h;
        h.pulseNs = 1000;
        h.bandwidthCode = 1;
        h.stopMm = 40'000'000;
        const testing::Block b = MakeBlock(h, Calibration());
        Send(b);
        EXPECT_GE(RunUntil(2), 2);
        auto t = Trace(b);
        CloseBoard(board);
        opened = false;
        return std::pair{t, b.sampleMm};
    };
    const auto [plain, sampleMm] = trace("");
    const auto [with, unused] = trace("receiver drop=5 drop.at=2 land=5 tail=10 floor.clamp=50\n");
    const double pulse = 299.792458 * 1000 / 2 / kIndex / sampleMm;
    const int end = int(4e6 / sampleMm);
    const double backscatter = Fit(plain, end - int(20 * pulse), end - int(2 * pulse)).At(end);
    // Where the drop lands, and the tail above the backscatter long after
    // the plain trace has fallen into the noise.
    int k = int(end + 2.5 * pulse);
    for (int j = k; j < int(end + 3.5 * pulse); ++j)
        if (with[j - 1] - with[j] > with[k - 1] - with[k])
            k = j;
    EXPECT_NEAR(k, end + 3 * pulse, 2.0);
    EXPECT_NEAR(with[k] - backscatter, 5000, 200);
    EXPECT_GT(with[k - 1] - with[k], 3500);   // from a shelf the receiver's clip holds down
    const int tail = int(end + 8 * pulse);
    EXPECT_GT(with[tail], backscatter);
    EXPECT_LT(plain[tail], backscatter - 5000);
    // Far beyond, half the noise at the lowest value, none without.
    const std::vector<uint16_t> farWith(with.begin() + end + int(150 * pulse), with.end());
    const std::vector<uint16_t> farPlain(plain.begin() + end + int(150 * pulse), plain.end());
    ASSERT_GT(farWith.size(), 1000u);
    EXPECT_NEAR(ZeroShare(farWith), 0.5, 0.05);
    EXPECT_EQ(ZeroShare(farPlain), 0.0);
}

}  // namespace
}  // namespace sardan
