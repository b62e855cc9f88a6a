// Costs of the data model's signalling and record locks as the programs meet
// them: a per-process event sent to another process that waits for it, and a
// slot accessor that takes its record mutex.
//
// The partner processes are this program again ("--partner KIND WAITS"): a
// process of the instrument that subscribes to KIND and answers each one with
// "_EvTblChangedEv" to us, waiting on WAITS handles as the user interface
// waits on its 37.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "platform/os/event.h"
#include "bench/support/instrument.h"
#include "platform/os/process.h"

using namespace std::chrono_literals;

namespace {

class Probe : public CDataObject {
public:
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetTraceHeaderAddr;
    using CDataObject::OpenRecordMutex;
    using CDataObject::Subscribe;
};

std::string ReadyName(uint16_t kind)
{
    return "bench_ready" + std::to_string(kind);
}

int Partner(uint16_t kind, int waits)
{
    Probe p;
    EventHandle ping = p.Subscribe(kind);
    EventHandle quit = p.Subscribe(EV_TERMINATE);
    std::vector<os::Event> idle;
    for (int i = 0; i + 2 < waits; ++i)
        idle.push_back(std::move(*os::Event::OpenOrCreate("bench_idle" + std::to_string(i))));
    std::vector<os::Event*> list{quit};
    for (auto& e : idle)
        list.push_back(&e);
    list.push_back(ping);
    p.RegisterEvents();  // the answer goes to the bench process's own event
    os::Event::OpenOrCreate(ReadyName(kind))->Set();
    const pid_t bench = getppid();
    for (;;) {
        // Bounded, so that a partner never outlives a bench that died.
        const bool woke = waits > 1 ? os::WaitAny(list, 1s).result == os::WaitResult::Signalled
                                    : ping->Wait(1s) == os::WaitResult::Signalled;
        if (quit->IsSet() || getppid() != bench)
            break;
        if (!woke)
            continue;
        ping->Reset();  // before handling, as the programs do
        p.SendEventEx(EV_EVTBL_CHANGED);
    }
    return 0;
}

// The bench process's side: its data object and the partners it started.
struct Bench {
    Probe probe;
    EventHandle pong = probe.Subscribe(EV_EVTBL_CHANGED);
    std::map<uint16_t, os::Process> partners;

    bool Partner(uint16_t kind, int waits)
    {
        if (partners.count(kind))
            return true;
        auto ready = os::Event::OpenOrCreate(ReadyName(kind));
        auto child = os::Process::Start("/proc/self/exe", {"--partner", std::to_string(kind), std::to_string(waits)});
        if (!ready || !child || ready->Wait(30s) != os::WaitResult::Signalled)
            return false;
        partners.emplace(kind, std::move(*child));
        probe.RegisterEvents();
        return true;
    }
    ~Bench()
    {
        probe.SendEventEx(EV_TERMINATE);
        for (auto& [kind, child] : partners) {
            probe.SendEventEx(kind);  // a partner that waits on its one event only
            child.Wait(10s);
        }
    }
};

// Made on first use, after main has set up the instance.
std::optional<Bench> g_bench;

Bench& TheBench()
{
    if (!g_bench)
        g_bench.emplace();
    return *g_bench;
}

// One iteration: we send, the partner wakes, resets and answers, we wake. The
// counter gives one send-to-wake hop.
void SendEventToWaitingProcess(benchmark::State& state)
{
    const int waits = static_cast<int>(state.range(0));
    const uint16_t kind = waits > 1 ? EV_TRACE_DATA : EV_MEAS_PARAMS;
    Bench& b = TheBench();
    if (!b.pong || !b.Partner(kind, waits)) {
        state.SkipWithError("no partner");
        return;
    }
    b.pong->Reset();
    for (auto _ : state) {
        b.probe.SendEventEx(kind);
        b.pong->Wait(os::kInfinite);
        b.pong->Reset();
    }
    state.counters["one_hop"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SendEventToWaitingProcess)->Arg(1)->Arg(37)->UseRealTime();

// The current-trace change to the trace that is current: its mutex, the two
// events (no subscriber here) and the parameter copy of a slot with a trace.
void SetCurrentTraceLocked(benchmark::State& state)
{
    Bench& b = TheBench();
    b.probe.GetTraceHeaderAddr(0)->numPoints = 1000;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.probe.SetCurrentTrace(0));
}
BENCHMARK(SetCurrentTraceLocked);

// The plain pattern of a getter that locks: take the record mutex under the
// 1000 ms rule, read one field, release.
void LockedSlotRead(benchmark::State& state)
{
    Bench& b = TheBench();
    MutexHandle m = b.probe.OpenRecordMutex("__MeasParamsMutex");
    for (auto _ : state) {
        RecordLock lock(m);
        if (!lock.Held()) {
            state.SkipWithError("lock failed");
            break;
        }
        const uint32_t stop = b.probe.GetMeasParamsAddr(2)->stopValue;
        benchmark::DoNotOptimize(stop);
    }
}
BENCHMARK(LockedSlotRead);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--partner") == 0)
        return Partner(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));

    // The partners end before their objects go.
    return benchsupport::RunAsInstrument(argc, argv, [] { g_bench.reset(); });
}
