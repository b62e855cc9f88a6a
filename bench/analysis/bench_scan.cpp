// A scan of a full-length trace (16,384 samples) as the scan worker runs it:
// ScanTrace over the current slot of the shared record, then CopyEvents,
// which converts, recalculates and publishes the event table.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/instrument.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "tests/dravisk/analysis/slot_fixture.h"

namespace {

// An instrument of our own, removed at exit.
void MakeInstrument()
{
    static const benchsupport::Instrument instrument;
    if (!instrument.Ready())
        std::abort();
}

// A dozen events along 33 km: splices, a gain, connectors, a bend, a large
// step and the fibre end.
synth::Fibre DozenEvents(uint16_t pulseWidth)
{
    synth::Fibre f;
    f.samples = kMaxSamples;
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

void ScanAndCopy(benchmark::State& state)
{
    MakeInstrument();
    const synth::Fibre f = DozenEvents(static_cast<uint16_t>(state.range(0)));
    slotfix::PlaceFibre(f);
    CScanTrace scan;
    scan.SetEndThreshold(5000, -1);
    CEventTable table;
    for (auto _ : state) {
        if (scan.ScanTrace(-1) != 0) {
            state.SkipWithError("scan refused");
            break;
        }
        benchmark::DoNotOptimize(scan.CopyEvents(-1));
    }
    state.counters["events"] = table.GetNumberOfEvents(-1);
}

}  // namespace

BENCHMARK(ScanAndCopy)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
