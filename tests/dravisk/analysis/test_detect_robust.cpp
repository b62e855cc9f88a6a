// Whatever the samples and parameters hold, the engine stays inside its
// tables, ends its list and keeps every entry on the trace. Run under the
// sanitizer build, an out-of-bounds index or an overflow fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace {

// Drives the detection engine with generated sample arrays and randomly drawn parameter records,
// then checks the form of the resulting list rather than its values. RunMany gets an array from
// MakeSamples, fills the shared record behind ScanParameters(), calls DetectEvents and hands the
// list to CheckList. One generator per RunMany call feeds both samples and parameters, so adding
// or removing a draw changes all that follow it. The last test bypasses this path and spoils one
// field at a time of a sound record.
enum class Shape { AllMax, AllZero, SawTooth, Square, Uniform, Walk, Spikes, Synthetic };

// The array has kDetectMaxSamples entries for every shape, whatever length the parameter record
// later claims. The constant shapes draw nothing from rng.
std::vector<uint16_t> MakeSamples(Shape shape, std::mt19937& rng)
{
    std::vector<uint16_t> v(kDetectMaxSamples, 0);
    std::uniform_int_distribution<int> any(0, 65535);
    switch (shape) {
    case Shape::AllMax:
        std::fill(v.begin(), v.end(), 65535);
        break;
    case Shape::AllZero:
        break;
    case Shape::SawTooth: {
        const int period = 2 + any(rng) % 300;
        // Rises from 0 and drops back without reaching full scale: a period of 4 gives 0, 16383,
        // 32767, 49151.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint16_t>((i % period) * 65535 / period);
        break;
    }
    // Here period is the length of one level, so a full wave takes twice that: 2 gives 0, 0,
    // 65535, 65535.
    case Shape::Square: {
        const int period = 2 + any(rng) % 200;
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = (i / period) % 2 ? 65535 : 0;
        break;
    }
    case Shape::Uniform:
        for (auto& s : v)
            s = static_cast<uint16_t>(any(rng));
        break;
    case Shape::Walk: {
        int level = any(rng);
        std::uniform_int_distribution<int> stepDist(-3000, 3000);
        for (auto& s : v) {
            level = std::clamp(level + stepDist(rng), 0, 65535);
            s = static_cast<uint16_t>(level);
        }
        break;
    }
    case Shape::Spikes: {
        const int base = any(rng);
        // About one sample in 50 leaves the base level, and only those cost a second draw.
        for (auto& s : v)
            s = static_cast<uint16_t>(any(rng) % 50 == 0 ? any(rng) : base);
        break;
    }
    case Shape::Synthetic: {
        synth::Fibre f;
        f.samples = kDetectMaxSamples;
        f.seed = static_cast<uint32_t>(any(rng));
        f.frontReturnLoss = 30000;
        // Positions run from 100 to 16099 in no order, and losses from -1000 (a gain) to 4999.
        // About half the events reflect, with return losses from 14000 to 63999.
        for (int i = 0; i < 40; ++i)
            f.events.push_back({100.0 + any(rng) % 16000, any(rng) % 6000 - 1000,
                                any(rng) % 2 ? 14000 + any(rng) % 50000 : 0});
        // About half the fibres end between samples 1000 and 15999; -1 puts the end beyond the
        // trace.
        f.endPosition = any(rng) % 2 ? 1000 + any(rng) % 15000 : -1;
        v = synth::Make(f);
        break;
    }
    }
    return v;
}

// Both bounds of the distribution are inclusive, hence size() - 1, which would wrap for an empty
// list. Repeating a value weights it: {0, 0, 100} yields 0 two times in three.
uint32_t Pick(std::mt19937& rng, std::initializer_list<uint32_t> values)
{
    std::uniform_int_distribution<size_t> at(0, values.size() - 1);
    return *(values.begin() + at(rng));
}

void CheckList(const RawEvent_st* list, int32_t n)
{
    int32_t i = 0;
    while (i < kRawEventCount && list[i].kind != kRawListEnd) {
        EXPECT_LE(list[i].kind, kRawBackscatterEnd);
        // With n = 0 the limit becomes 1, so an entry may then only sit at index 0.
        EXPECT_LT(list[i].start, static_cast<uint32_t>(std::max(n, 1)));
        EXPECT_LT(list[i].end, static_cast<uint32_t>(std::max(n, 1)));
        // Entries must be in order of start, but equal starts are allowed.
        if (i > 0) {
            EXPECT_LE(list[i - 1].start, list[i].start);
        }
        ++i;
    }
    ASSERT_LT(i, kRawEventCount) << "list not ended";
}

void RunMany(Shape shape, uint32_t seed, int runs)
{
    std::mt19937 rng(seed);
    for (int run = 0; run < runs; ++run) {
        std::vector<uint16_t> samples = MakeSamples(shape, rng);
        ScanParams_st& p = ScanParameters();
        // The record is shared, so clearing it keeps values of an earlier run or test out of this
        // one.
        p = ScanParams_st{};
        p.samples = samples.data();
        // Lengths cluster around the smallest traces and around 16384, where an index off by one
        // would show.
        p.numSamples = static_cast<uint16_t>(
            Pick(rng, {0, 1, 2, 3, 5, 16, 17, 100, 1000, 4000, 16383, 16384, 16385, 65535}));
        p.pulseWidth = static_cast<uint16_t>(Pick(rng, {1, 3, 10, 30, 100, 300, 1000, 10000, 65535}));
        p.receiverBandwidth = static_cast<uint16_t>(Pick(rng, {1, 700, 2700, 5200, 12000, 65535}));
        // 4000000000 fits uint32_t but is above the int32_t maximum of 2147483647, so signed
        // arithmetic on it is put to the test.
        p.sampleDistance = Pick(rng, {1, 1000, 254291, 2040816, 2542911, 40000000, 4000000000u});
        p.refractiveIndex = Pick(rng, {1, 100000, 146800, 154000, 200000, 4000000000u});
        p.filter = Pick(rng, {0, 2, 8, 40, 99, 4000000000u});
        p.noiseLevel = static_cast<uint16_t>(Pick(rng, {0, 1, 4500, 4501, 11800, 30000, 65535}));
        p.startPosition = Pick(rng, {0, 1000, 4000000000u});
        p.scatterCoefficient = Pick(rng, {0, 51500, 80000, 4000000000u});
        p.fiberAttenuation = Pick(rng, {0, 1000, 1500, 65535, 4000000000u});
        p.fiberRipple = Pick(rng, {0, 100, 150, 4000000000u});
        p.nonReflThreshold = Pick(rng, {0, 50, 1000, 4000000000u});
        p.reflThreshold = Pick(rng, {0, 40000, 65000, 4000000000u});
        p.endThreshold = Pick(rng, {0, 3000, 4000000000u});
        p.stitchRun = static_cast<uint16_t>(Pick(rng, {0, 1, 2}));
        p.partOffset = static_cast<uint16_t>(Pick(rng, {0, 0, 100}));
        // The wide picks above are drawn in these runs too, then partly overwritten. The scatter
        // coefficient, the thresholds, stitchRun and partOffset keep their wide values.
        if (run % 2 == 0) {
            // Half the runs keep the instrument's own ranges, so that every
            // pass gets to work on the odd samples.
            p.numSamples = static_cast<uint16_t>(Pick(rng, {500, 4000, 16000, 16384}));
            p.pulseWidth = static_cast<uint16_t>(Pick(rng, {3, 10, 30, 100, 300, 1000, 3000, 10000}));
            p.receiverBandwidth = static_cast<uint16_t>(Pick(rng, {700, 2700, 5200, 12000}));
            p.sampleDistance = Pick(rng, {254291, 1016000, 2040816, 2542911, 8000000});
            p.refractiveIndex = Pick(rng, {146800, 154000});
            p.filter = Pick(rng, {2, 8, 40});
            p.noiseLevel = static_cast<uint16_t>(Pick(rng, {4000, 11800, 20000}));
            p.startPosition = 0;
            p.fiberAttenuation = Pick(rng, {1000, 1500});
            p.fiberRipple = Pick(rng, {100, 150});
        }
        const uint16_t mode = static_cast<uint16_t>(Pick(rng, {1, 1, 1, 0}));
        // Placed after the overrides so that a failure reports the values the engine really got.
        SCOPED_TRACE(testing::Message() << "run " << run << " N " << p.numSamples << " pw "
                                        << p.pulseWidth << " bw " << p.receiverBandwidth
                                        << " sd " << p.sampleDistance << " n "
                                        << p.refractiveIndex << " filter " << p.filter
                                        << " mode " << mode);
        // A claimed length of 65535 is cut to the table size, which gives the tighter limit for
        // the entries.
        const int32_t n = std::min<int32_t>(p.numSamples, kDetectMaxSamples);
        const RawEvent_st* list = DetectEvents(mode);
        ASSERT_EQ(list, GetRawEvents());
        // The walk begins at listStart, so entries before it are not checked.
        CheckList(list + DetectStorage().listStart, n);
    }
}

// Constant samples leave the parameters as the only variation, and the different seeds give the
// two shapes different sequences.
TEST(DetectRobustness, ConstantTraces)
{
    RunMany(Shape::AllMax, 1, 40);
    RunMany(Shape::AllZero, 2, 40);
}

TEST(DetectRobustness, SawToothAndSquareWaves)
{
    RunMany(Shape::SawTooth, 3, 40);
    RunMany(Shape::Square, 4, 40);
}

TEST(DetectRobustness, RandomSamples)
{
    RunMany(Shape::Uniform, 5, 40);
    RunMany(Shape::Walk, 6, 40);
    RunMany(Shape::Spikes, 7, 40);
}

TEST(DetectRobustness, SyntheticTracesWithOddParameters)
{
    // More runs than the other shapes get, as the fibre changes each time too; 100 of the 200 use
    // the instrument's ranges.
    RunMany(Shape::Synthetic, 8, 200);
}

// The engine's refusals: a zero divisor or no samples gives an empty list.
TEST(DetectRobustness, ZeroDivisorsAreRefused)
{
    synth::Fibre f;
    std::vector<uint16_t> trace = synth::Make(f);
    // Zeros fill the array past the fibre's 4000 samples; numSamples still comes from the fibre
    // and stays 4000.
    trace.resize(kDetectMaxSamples);
    for (int which = 0; which < 5; ++which) {
        SCOPED_TRACE(which);
        ScanParams_st& p = ScanParameters();
        // Rebuilt in each round, so exactly one field is bad at a time and a failure points to its
        // own check.
        p = synth::Params(f, trace.data());
        switch (which) {
        case 0: p.sampleDistance = 0; break;
        case 1: p.refractiveIndex = 0; break;
        case 2: p.pulseWidth = 0; break;
        case 3: p.receiverBandwidth = 0; break;
        case 4: p.samples = nullptr; break;
        }
        const RawEvent_st* list = DetectEvents(1);
        EXPECT_EQ(list[0].kind, kRawListEnd);
    }
}

}  // namespace
