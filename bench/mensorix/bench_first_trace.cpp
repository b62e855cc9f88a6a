// How long a measurement's first trace takes: the real mensorix over the
// simulated board, started and released by this program as the starter
// would, measuring the first start of each process (the board's first-start
// command, its reset, the set-up and the first averaging update).
//
// The board's own times and the pauses the routines make all follow
// OTDR_SARDAN_TIME_SCALE, so the first trace comes after a*scale + b: a is
// the board and its pauses, b what does not scale (waking, computing, and
// any wait that is neither). Each iteration measures at two scales; the
// counters give both times, the floor a*scale at the first one and b. The
// goal: the first trace within the board's time + 10 ms (b under 10 ms).
#include "bench/support/instrument.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "mensorix/module_data.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "tests/support/instrument.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A namespace and data folder of our own, removed at the end.
struct BenchInstrument {
    benchsupport::Instrument instrument;
    BenchInstrument()
    {
        if (!instrument.Ready())
            std::abort();
        testsupport::SimulatedHardware("1", "3");
    }
} g_instrument;

std::string Beside(const std::string& program)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + program;
}

class Rig {
public:
    Rig()
    {
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        release_ = os::Event::OpenOrCreate("sync_meas");
    }

    // Seconds from the start to the first trace of a fresh mensorix at
    // `scale`; nullopt when something failed.
    std::optional<double> FirstTrace(double scale, std::string& error)
    {
        setenv("OTDR_SARDAN_TIME_SCALE", std::to_string(scale).c_str(), 1);
        std::filesystem::remove(*os::MapPath(mensorix::kSelftestFilePath));
        comm_.RegisterProcess(PROC_MEAS, 0);
        auto process = os::Process::Start(Beside("mensorix"), {"sync_meas"});
        if (!process) {
            error = "cannot start mensorix: " + os::LastError();
            return std::nullopt;
        }
        const auto pid = static_cast<uint32_t>(process->Id());
        std::optional<double> took;
        uint32_t registered = 0;
        if (!handshake::Release(*release_, 30s) ||
            !testsupport::Eventually([&] { return comm_.GetProcessID(PROC_MEAS, registered) == 0 && registered == pid; }, 10s, 5ms)) {
            error = "mensorix was not released";
        } else if (!testsupport::Eventually([] { return testsupport::SelftestResult() == "0"; }, 20s, 5ms)) {
            error = "no self-test result";
        } else {
            comm_.RegisterEvents();
            testsupport::OperatorParameters(meas_, 0);
            traceEv_->Reset();
            const auto started = Clock::now();
            meas_.StartMeasurement();
            if (traceEv_->Wait(30s) == os::WaitResult::Signalled)
                took = std::chrono::duration<double>(Clock::now() - started).count();
            else
                error = "no trace";
            meas_.StopMeasurement();
        }
        comm_.RegisterEvents();
        comm_.SendEvent(EV_TERMINATE);
        if (process->Wait(20s) != os::ExitWait::Exited) {
            process->Terminate();
            process->Wait(5s);
        }
        return took;
    }

private:
    std::optional<os::SharedMemory> infos_;
    std::optional<os::Event> release_;
    CMeasParameters meas_;
    CTraceHandle traces_;
    CCommunicate comm_;
    EventHandle traceEv_ = traces_.getTraceEventHandle();
    EventHandle stopEv_ = meas_.GetStopEventHandle();
};

void FirstTrace(benchmark::State& state)
{
    const double low = 0.1, high = 0.2;
    Rig rig;
    double sumLow = 0, sumHigh = 0;
    for (auto _ : state) {
        std::string error;
        const auto a = rig.FirstTrace(low, error);
        const auto b = a ? rig.FirstTrace(high, error) : std::nullopt;
        if (!a || !b) {
            state.SkipWithError(error.c_str());
            return;
        }
        sumLow += *a;
        sumHigh += *b;
        state.SetIterationTime(*a);
    }
    const double n = static_cast<double>(state.iterations());
    const double tLow = sumLow / n, tHigh = sumHigh / n;
    const double perScale = (tHigh - tLow) / (high - low);   // s of board and pauses at scale 1
    state.counters["first_trace_ms_at_0.1"] = tLow * 1000;
    state.counters["first_trace_ms_at_0.2"] = tHigh * 1000;
    state.counters["floor_ms_at_0.1"] = perScale * low * 1000;
    state.counters["unscaled_ms"] = (tLow - perScale * low) * 1000;
}
BENCHMARK(FirstTrace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
