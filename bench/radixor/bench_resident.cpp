// The memory of the whole instrument: the starter starts the user interface,
// the measurement process, the print and remote-control processes and the
// scan worker over the simulated board (offscreen), a measurement runs until
// its traces are on the screen, and the resident sets of all of them are
// summed (goal: under 100 MB), now and at their peaks. Its floor is the same
// number of bare processes: a Qt window of the screen's size, and four
// programs that map the shared record and do nothing else.
#include "bench/support/instrument.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/process.h"
#include "tests/support/instrument.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string Beside(const std::string& program)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + program;
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); 0 when missing.
long StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

// This program's children that are still running (the instrument's
// processes become ours when the starter ends: we are their subreaper).
std::map<pid_t, std::string> Children()
{
    std::map<pid_t, std::string> out;
    DIR* proc = opendir("/proc");
    if (!proc)
        return out;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == self && state != 'Z')
            out[pid] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    }
    closedir(proc);
    return out;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return testsupport::Eventually(done, timeout, 20ms);
}

void InstrumentResident(benchmark::State& state)
{
    testsupport::SimulatedHardware("0.1", "1");
    CCommunicate comm;
    CMeasParameters meas;
    CTraceHandle traces;
    EventHandle traceEvent = traces.getTraceEventHandle();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto starter = os::Process::Start(Beside("radixor"), {}, "", std::string("instrument.log"));
        if (!starter) {
            state.SkipWithError("cannot start the starter");
            return;
        }
        const auto registered = [&] {
            for (otdr_process role : {PROC_PRINT, PROC_UI, PROC_SCAN, PROC_MEAS}) {
                uint32_t pid = 0;
                if (comm.GetProcessID(role, pid) != 0 || pid == 0)
                    return false;
            }
            return true;
        };
        if (!Eventually(registered, 60s) || starter->Wait(60s) != os::ExitWait::Exited) {
            state.SkipWithError("the instrument did not start");
            return;
        }
        comm.RegisterEvents();
        // A measurement whose traces the user interface draws.
        testsupport::OperatorParameters(meas, 30);
        traceEvent->Reset();
        meas.StartMeasurement();
        int seen = 0;
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             seen < 20 && std::chrono::steady_clock::now() < until;) {
            if (traceEvent->Wait(1s) == os::WaitResult::Signalled) {
                traceEvent->Reset();
                ++seen;
            }
        }
        meas.StopMeasurement();
        std::this_thread::sleep_for(1s);   // the last traces on the screen, the stop handled
        long rss = 0, peak = 0;
        for (const auto& [pid, name] : Children()) {
            const long kb = StatusKb(pid, "VmRSS");
            rss += kb;
            peak += StatusKb(pid, "VmHWM");
            state.counters[name + "_MB"] = kb / 1024.0;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        state.counters["resident_MB"] = rss / 1024.0;
        state.counters["peak_MB"] = peak / 1024.0;
        state.counters["traces"] = seen;

        comm.SendEvent(EV_TERMINATE);
        Eventually([] { return Children().empty(); }, 20s);
        for (const auto& [pid, name] : Children())
            os::TerminateProcess(pid);
        if (seen == 0)
            state.SkipWithError("no trace came");
    }
}
BENCHMARK(InstrumentResident)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor: bare processes of the same kinds (bare_process.cpp), each of
// which reports its own resident set.
void BareProcessesResident(benchmark::State& state)
{
    for (auto _ : state) {
        long rss = 0;
        bool ok = true;
        for (const char* program : {"bare_window", "bare_record", "bare_record", "bare_record", "bare_record"}) {
            FILE* child = popen(Beside(program).c_str(), "r");
            long kb = -1;
            if (!child || std::fscanf(child, "%ld", &kb) != 1)
                ok = false;
            if (child)
                pclose(child);
            rss += kb;
        }
        if (!ok) {
            state.SkipWithError("a bare process did not report");
            return;
        }
        state.counters["resident_MB"] = rss / 1024.0;
    }
}
BENCHMARK(BareProcessesResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The instrument's processes stay ours after the starter ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return benchsupport::RunAsInstrument(argc, argv);
}
