// The board measured through its library calls: the trace it returns must show
// the test link's events where the link puts them, with the physics' levels.
#include <algorithm>
#include <numeric>

#include "host.h"
#include "tests/support/line_fit.h"

namespace sardan::testing {
namespace {

constexpr double kLaunch = 62000;   // the test link's full-reflection level

using testsupport::Fit;
using testsupport::Line;

// Return loss (0.001 dB) from a reflection's height, as the instrument reads it.
double ReturnLossFromHeight(double h, double pulseNs, double scatter, double bandwidthKHz)
{
    const double b = scatter + 30000 - 10000 * std::log10(pulseNs);
    double r = b - 10000 * std::log10(std::pow(10, h / 5000) - 1);
    r += 10000 * std::log10(1 - std::exp(bandwidthKHz * -6.28304312e-6 * pulseNs));
    return r;
}

// The first sample from `from` on that stands `rise` above the line.
int FirstRise(const std::vector<uint16_t>& t, const Line& l, int from, double rise)
{
    for (int k = from; k < static_cast<int>(t.size()); ++k)
        if (t[k] > l.At(k) + rise)
            return k;
    return -1;
}

// RMS of the linear noise over [a, b], for a stretch where only noise is left.
double NoiseRms(const std::vector<uint16_t>& t, int a, int b)
{
    double s = 0;
    for (int k = a; k <= b; ++k) {
        const double p = std::pow(10.0, (t[k] - kLaunch) / 5000.0);
        s += p * p;
    }
    return std::sqrt(s / (b - a + 1));
}

class BoardMeasure : public BoardHost {};

TEST_F(BoardMeasure, AveragingTraceShowsTheLinkEventsAndSlope)
{
    Open();
    HostSetup h;
    h.bandwidthCode = 3;
    const Block b = MakeBlock(h, Calibration());
    Send(b);
    ASSERT_GE(RunUntil(16), 16);
    const auto t = Trace(b);
    ASSERT_EQ(static_cast<int>(t.size()), b.count);

    const double s = b.sampleMm;
    const double pulse = 299.792458 * h.pulseNs / 2 / 1.4711 / s;      // pulse length, samples
    const double omega = 12000 * 6.28304312e-6;                         // receiver corner, per ns
    const double lag = 1 / omega / (2 * s * 1.4711 / 299.792458);       // its delay, samples
    const double kSplice = 3e6 / s, kConnector = 5e6 / s, kEnd = 9e6 / s;
    const int w = static_cast<int>(std::ceil(pulse));

    // Fibre slope: 0.20 dB/km in both stretches between events.
    for (auto [a, z] : {std::pair{200, int(kSplice) - 3 * w}, std::pair{int(kConnector) + 6 * w, int(kEnd) - 3 * w}}) {
        SCOPED_TRACE(a);
        const double dbPerKm = -Fit(t, a, z).slope / s * 1e6 / 1000;
        EXPECT_NEAR(dbPerKm, 0.20, 0.01);
    }

    // The splice: a 0.5 dB step, half-way down half a pulse after the splice.
    const Line before = Fit(t, int(kSplice) - 600, int(kSplice) - 3);
    const Line after = Fit(t, int(kSplice) + w + 6, int(kSplice) + 600);
    EXPECT_NEAR(before.At(kSplice) - after.At(kSplice), 500, 30);
    int mid = int(kSplice) - 20;
    while (t[mid] > (before.At(mid) + after.At(mid)) / 2)
        ++mid;
    EXPECT_NEAR(mid, kSplice + pulse / 2 + lag, 2.0);

    // The connector and the fibre end: the peaks rise where they lie, and
    // their heights give back the link's return losses.
    struct Reflection {
        double k;
        double returnLoss;
    };
    for (const auto& r : {Reflection{kConnector, 40000}, Reflection{kEnd, 32000}}) {
        SCOPED_TRACE(r.returnLoss);
        const Line l = Fit(t, int(r.k) - 500, int(r.k) - 3);
        // The first sample past the event already catches the pulse.
        const int rise = FirstRise(t, l, int(r.k) - 50, 300);
        EXPECT_EQ(rise, static_cast<int>(std::ceil(r.k)));
        const uint16_t peak = *std::max_element(t.begin() + rise, t.begin() + rise + 2 * w);
        EXPECT_NEAR(ReturnLossFromHeight(peak - l.At(r.k), h.pulseNs, 48400, 12000), r.returnLoss, 150);
    }

    // Beyond the end only noise: far below the backscatter before it.
    const double endLevel = Fit(t, int(kEnd) - 500, int(kEnd) - 3).At(kEnd);
    const double tail = std::accumulate(t.begin() + int(kEnd) + 4 * w, t.end(), 0.0) /
                        double(t.end() - t.begin() - int(kEnd) - 4 * w);
    EXPECT_LT(tail, endLevel - 5000);
    // The launch: backscatter 62 - (48.4 + 30 - 20) / 2 dB, less the front connector.
    EXPECT_NEAR(Fit(t, 200, int(kSplice) - 3 * w).At(0), kLaunch - 29200 - 300, 60);
}

TEST_F(BoardMeasure, WindowDownTheFibreKeepsTheEventsInPlace)
{
    Open();
    for (int32_t start : {2'500'000, 777'777, -100'000}) {
        SCOPED_TRACE(start);
        HostSetup h;
        h.startMm = start;
        h.bandwidthCode = 3;
        const Block b = MakeBlock(h, Calibration());
        Send(b);
        ASSERT_TRUE(WaitResult());
        Stop();
        const auto t = Trace(b);
        // The host's scale: sample k lies at start + k s.
        for (double x : {5e6, 9e6}) {
            const double k = (x - start) / b.sampleMm;
            const Line l = Fit(t, int(k) - 300, int(k) - 3);
            EXPECT_NEAR(FirstRise(t, l, int(k) - 50, 300), k, 2.0) << x;
        }
    }
}

TEST_F(BoardMeasure, NoiseFallsByOneAndAHalfDbPerFourTimesTheAverages)
{
    Open();
    HostSetup h;
    h.shotsPerUpdate = 500;
    const Block b = MakeBlock(h, Calibration());
    const int end = static_cast<int>(9e6 / b.sampleMm) + 100;

    struct Run {
        double shots, floor, rms;
    };
    auto run = [&](int updates) {
        Send(b);
        RunUntil(updates);
        const auto t = Trace(b);
        return Run{double(ResultWord(44)), double(ResultWord(48)), NoiseRms(t, end, b.count - 1)};
    };
    const Run few = run(4);
    const Run many = run(16);
    ASSERT_GT(many.shots, few.shots);
    const double ratio = many.shots / few.shots;
    // The floor word: 5 log10 of the RMS, which falls with the square root of the averages.
    EXPECT_NEAR(few.floor - many.floor, 2500 * std::log10(ratio), 1.5);
    EXPECT_NEAR(few.rms / many.rms, std::sqrt(ratio), 0.1 * std::sqrt(ratio));
    // And the word tells the level the noise in the trace has.
    EXPECT_NEAR(many.rms / std::pow(10.0, (many.floor - kLaunch) / 5000), 1.0, 0.1);
    // One shot of the test link's noise at 5.2 MHz: 30 dB + 2.5 log10(5200 / 2700).
    EXPECT_NEAR(many.floor, 30000 + 2500 * std::log10(5200 / 2700.0) - 2500 * std::log10(many.shots), 1.0);
}

TEST_F(BoardMeasure, RefreshUpdatesStandAlone)
{
    // Paced by its host, so that each trace read is the update just
    // announced, however late the read comes.
    BoardOptions o = Options();
    o.pacedByHost = true;
    Open(o);
    HostSetup h;
    h.mode = 273;
    h.runMode = false;
    h.updateMs = 333;
    const Block b = MakeBlock(h, Calibration());
    Send(b);
    ASSERT_TRUE(WaitResult());
    const int32_t floor1 = ResultWord(48);
    auto last = Trace(b);
    for (int32_t n = 2; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(WaitResult());
        ASSERT_EQ(ResultWord(40), n);
        EXPECT_EQ(ResultWord(48), floor1);          // no averaging across updates
        EXPECT_EQ(ResultWord(44), h.shotsPerUpdate);
        auto t = Trace(b);
        EXPECT_NE(t, last);                         // but fresh noise in each
        last = std::move(t);
    }
    Stop();
}

TEST_F(BoardMeasure, OneSeedOneTrace)
{
    auto firstTrace = [&](uint64_t seed) {
        BoardOptions o = Options();
        o.seed = seed;
        o.timeScale = 0.002;   // 200 ms between the updates below: the first is read alone
        Open(o);
        HostSetup h;
        h.updateMs = 100000;
        const Block b = MakeBlock(h, Calibration());
        Send(b);
        EXPECT_TRUE(WaitResult());
        Stop();
        EXPECT_EQ(ResultWord(40), 1);
        auto t = Trace(b);
        CloseBoard(board);
        opened = false;
        return t;
    };
    const auto a = firstTrace(11), b = firstTrace(11), c = firstTrace(12);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(BoardMeasure, PacedByItsHostTheBoardWaitsForEachTraceToBeRead)
{
    // Updates as fast as the board can: without the trace read it goes no
    // further than one result; each read lets exactly one more come.
    BoardOptions o = Options();
    o.timeScale = 0.0001;
    o.pacedByHost = true;
    Open(o);
    HostSetup h;
    h.updateMs = 100;
    const Block b = MakeBlock(h, Calibration());
    Send(b);
    ASSERT_TRUE(WaitResult());
    EXPECT_FALSE(WaitResult(300ms));
    EXPECT_EQ(ResultWord(40), 1);
    for (int32_t n = 2; n <= 4; ++n) {
        Trace(b);
        ASSERT_TRUE(WaitResult());
        EXPECT_FALSE(WaitResult(100ms));
        EXPECT_EQ(ResultWord(40), n);
    }
    Stop();
}

TEST_F(BoardMeasure, ContinuousWaveShowsAllTheReturnedLight)
{
    Open();
    // So much light would clip the receiver: raise its clip level first.
    uint8_t clip[4];
    StoreI32(clip, 65000);
    ASSERT_EQ(WriteBrdBlock(board, kCalibrationWindow + 212, clip, 4), kOk);
    HostSetup h;
    h.mode = kCmdContinuousWave;
    h.runMode = false;
    const Block b = MakeBlock(h, Calibration());
    Send(b);
    ASSERT_TRUE(WaitResult());
    Stop();
    const auto t = Trace(b);
    const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
    EXPECT_LE(*hi - *lo, 10);

    // Backscatter of the whole fibre plus the three reflections, at 1550 nm.
    const double sigma = std::pow(10, -(48.4 + 30) / 10);   // per ns of light
    const double k = 0.2 / 1e6 / 1.4711 * std::log(10) / 5;   // per optical mm, two-way
    double light = 0, loss = 0.3;
    for (auto [length, lossAfter] : {std::pair{3000.0, 0.5}, std::pair{2000.0, 0.4}, std::pair{4000.0, 0.0}}) {
        const double z = length * 1000 * 1.4711;
        light += 2 / 299.792458 * sigma * std::pow(10, -loss / 5) * (1 - std::exp(-k * z)) / k;
        loss += 0.2 * length / 1000 + lossAfter;
    }
    light += 1e-5 + 1e-4 * std::pow(10, -(0.3 + 1.0 + 0.5) / 5) + std::pow(10, -3.2) * std::pow(10, -(0.3 + 1.8 + 0.9) / 5);
    EXPECT_NEAR(t[t.size() / 2], kLaunch + 5000 * std::log10(light), 10);
}

TEST_F(BoardMeasure, ReflectanceModePutsTheReturnLossTableAhead)
{
    Open();
    HostSetup h;
    h.mode = kCmdReflectance;
    const Block b = MakeBlock(h, Calibration());
    Send(b);
    ASSERT_TRUE(WaitResult());
    Stop();
    std::vector<uint8_t> raw(2 + 4 * 127);
    ASSERT_EQ(ReadMeasData(board, raw.data(), static_cast<uint32_t>(raw.size()), kTraceMemory), kOk);
    auto word = [&](int i) { return raw[2 * i] | raw[2 * i + 1] << 8; };
    ASSERT_EQ(word(0), 3);
    const double expected[][2] = {{0, 75535 - 50000}, {5e6 / b.sampleMm, 75535 - 40000}, {9e6 / b.sampleMm, 75535 - 32000}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(word(1 + 2 * i), expected[i][0], 1.0);
        EXPECT_EQ(word(2 + 2 * i), expected[i][1]);
    }
    // The trace itself follows behind the table.
    EXPECT_GT(Trace(b)[200], 20000);
}

TEST_F(BoardMeasure, LengthEstimateCoversTheFibre)
{
    Open();
    HostSetup h;
    h.mode = kCmdLengthEstimate;
    h.runMode = false;
    Block b = MakeBlock(h, Calibration());
    b.Put(132, 15);
    Send(b);
    ASSERT_TRUE(WaitResult(2000ms));
    EXPECT_EQ(ResultWord(28), 71);        // 9 km in units of 127 m, rounded up
    EXPECT_EQ(ResultWord(76), 50000);     // the front connector's return loss
    EXPECT_EQ(ResultWord(40), 1);
    EXPECT_FALSE(WaitResult(100ms));      // one shot, one answer
    // A host measuring with a smaller index sees the fibre longer.
    b.Put(76, 140000);
    Send(b);
    ASSERT_TRUE(WaitResult(2000ms));
    EXPECT_EQ(ResultWord(28), static_cast<int32_t>(std::ceil(9e6 * 1.4711 / 1.4 / 127000)));
}

TEST_F(BoardMeasure, SelftestAnswersWithItsStatusAndResetsClearIt)
{
    Open();
    EXPECT_EQ(ResultWord(12), -1);
    for (int32_t status : {0, 5, static_cast<int32_t>(0xFF7FFFF0)}) {
        SCOPED_TRACE(status);
        ASSERT_EQ(SetSelftestStatus(board, status), kOk);
        Send(CommandBlock(kCmdSelftest));
        ASSERT_TRUE(WaitResult(3000ms));
        EXPECT_EQ(ResultWord(12), status);
        Reset();
        EXPECT_EQ(ResultWord(12), -1);
    }
    EXPECT_EQ(sink.SetCount(Irq::Second), 0);
}

TEST_F(BoardMeasure, FirstStartIsAnsweredOnTheSecondInterrupt)
{
    Open();
    Send(CommandBlock(kCmdFirstStart));
    ASSERT_TRUE(sink.Wait(Irq::Second, 1000ms));
    EXPECT_FALSE(sink.IsSet(Irq::Result));
    // Nothing else raises it: a measurement and a self-test answer on the first.
    sink.Reset(Irq::Second);
    const Block b = MakeBlock(HostSetup{}, Calibration());
    Send(b);
    RunUntil(3);
    Send(CommandBlock(kCmdSelftest));
    ASSERT_TRUE(WaitResult(3000ms));
    EXPECT_EQ(sink.SetCount(Irq::Second), 1);
}

}  // namespace
}  // namespace sardan::testing
