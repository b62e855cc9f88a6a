// Detection of a full-length trace (16,384 samples) holding a dozen events:
// splices, a gain, connectors, a bend, a large step and the fibre end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "dravisk/analysis/detect.h"
#include "tests/dravisk/analysis/synthetic_trace.h"

namespace {

synth::Fibre DozenEvents(uint16_t pulseWidth)
{
    synth::Fibre f;
    f.samples = kDetectMaxSamples;
    f.pulseWidth = pulseWidth;
    f.startLevel = 32000;
    f.frontReturnLoss = 40000;
    f.events = {{1000, 100},          {2000, 300},         {3000, 500, 45000},
                {4500, -300},         {6000, 1000},        {7000, 200, 50000},
                {8000, 150},          {9000, 3000},        {10000, 400, 40000},
                {11000, 250, 0, 60},  {12500, 500},        {13200, 6000}};
    f.endPosition = 15000;
    return f;
}

void Detect(benchmark::State& state)
{
    const synth::Fibre f = DozenEvents(static_cast<uint16_t>(state.range(0)));
    const std::vector<uint16_t> trace = synth::Make(f);
    std::vector<uint16_t> work(kDetectMaxSamples);
    int64_t found = 0;
    for (auto _ : state) {
        // The engine raises samples in its working copy: a fresh copy each run,
        // as the scan driver makes one.
        std::copy(trace.begin(), trace.end(), work.begin());
        ScanParameters() = synth::Params(f, work.data());
        const RawEvent_st* list = DetectEvents(1);
        benchmark::DoNotOptimize(list);
        found = DetectStorage().count;
    }
    state.counters["entries"] = static_cast<double>(found);
}

// The floor the detection is measured against: one plain pass over the
// same samples (their sum and their highest).
void OnePass(benchmark::State& state)
{
    const synth::Fibre f = DozenEvents(static_cast<uint16_t>(state.range(0)));
    const std::vector<uint16_t> trace = synth::Make(f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trace.data());
        uint64_t sum = 0;
        uint16_t highest = 0;
        for (uint16_t v : trace) {
            sum += v;
            highest = std::max(highest, v);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(highest);
    }
}

}  // namespace

// The goal: Detect at most 150 times OnePass of the same run.
BENCHMARK(OnePass)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Detect)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
