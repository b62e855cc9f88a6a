// scrutor: the scan worker. Runs event detection on the current trace when
// the user interface asks for it ("_StartScanEv") and while and after an
// averaging measurement runs, publishes each result as the current trace's
// event table, and announces the end of every piece of work with
// "_StopScanEv". While it works it holds "__ScanTraceRunning" set.
//
// A table kept locked (event-table state 2) is never replaced: each
// detection becomes a recalculation of its events.
//
// Its timed waits (5 s between detections, the pauses of a measurement it
// does not scan) run on the real clock, or on the shared clock that
// OTDR_SCAN_CLOCK names: tests move that one on as they choose.
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "platform/os/error.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "platform/os/timeout.h"
#include "platform/os/waitclock.h"

namespace {

using namespace std::chrono_literals;

constexpr char kVersion[] = "4.3 Feb 11 2000";
constexpr auto kStepWait = 5000ms;  // between detections of a running measurement

class Worker {
public:
    // Ends on the terminate event and on the end request (os::EndRequest;
    // null where the end signals kept their default).
    Worker(EventHandle terminate, os::Event* endRequest, EventHandle start, EventHandle stop, EventHandle scan,
           EventHandle stopScan, os::Event& running, os::WaitClock& clock)
        : terminate_(terminate), endRequest_(endRequest), start_(start), stop_(stop), scan_(scan),
          stopScan_(stopScan), running_(running), clock_(clock)
    {
    }

    // Until an end.
    void Run()
    {
        // Lowest index first: the ends win over everything pending.
        std::vector<os::Event*> waits = Ends();
        const std::size_t ends = waits.size();
        waits.push_back(start_);
        waits.push_back(scan_);
        for (;;) {
            const os::WaitAnyResult r = clock_.WaitAny(waits, os::kInfinite);
            if (r.result != os::WaitResult::Signalled || r.index < ends)
                return;
            const bool ended = r.index == ends ? Measurement() : ScanRequest();
            if (ended)
                return;
        }
    }

private:
    // Each piece of work returns true when an end came in the middle of it.
    // A requested scan is short and runs to its end.
    bool ScanRequest()
    {
        scan_->Reset();
        stopScan_->Reset();
        Begin();
        Detect(/*requireStopped=*/false);
        malloc_trim(0);
        running_.Reset();
        comm_.StopScan();
        stop_->Reset();
        stopScan_->Reset();
        scanTrace_.SetRunning(0, -1);
        return false;
    }

    bool Measurement()
    {
        start_->Reset();
        stop_->Reset();
        stopScan_->Reset();
        scan_->Reset();
        Begin();

        std::optional<bool> averaging;
        const auto isAveraging = [&] {
            if (!averaging)
                averaging = IsAveragingMode(hw_.GetMeasurementMode(-1));
            return *averaging;
        };
        bool terminated = false;
        [&] {
            if (!params_.MeasurementStarted())
                return;
            const Outcome first = WaitForStop(kStepWait);
            if (first != Outcome::TimedOut) {
                terminated = first == Outcome::Terminated;
                return;
            }
            if (!isAveraging()) {
                // Nothing to detect on a refresh, continuous-wave or
                // reflectance trace: wait for its end.
                while (params_.MeasurementStarted()) {
                    if (Pause(1000ms)) {
                        terminated = true;
                        return;
                    }
                }
                terminated = Pause(3000ms);
                return;
            }
            while (params_.MeasurementStarted()) {
                const Outcome step = WaitForStop(kStepWait);
                if (step != Outcome::TimedOut) {
                    terminated = step == Outcome::Terminated;
                    return;
                }
                if (Locked()) {
                    Recalculate();
                } else if (scanTrace_.ScanTrace(-1) == 0) {
                    if (stopScan_->IsSet())
                        return;
                    scanTrace_.CopyEvents(-1);
                }
                malloc_trim(0);
            }
        }();
        if (terminated) {
            End();
            return true;
        }

        // Once more over the finished trace, replacing what was published
        // while it ran.
        if (isAveraging())
            Detect(/*requireStopped=*/true);
        running_.Reset();
        comm_.StopScan();
        scanTrace_.SetRunning(0, -1);
        stop_->Reset();
        stopScan_->Reset();
        scan_->Reset();
        return false;
    }

    enum class Outcome { Stopped, TimedOut, Terminated };

    // Waits for the measurement-stop event (reset when it came); an end
    // ends the wait as well.
    Outcome WaitForStop(std::chrono::milliseconds timeout)
    {
        std::vector<os::Event*> waits = Ends();
        const std::size_t ends = waits.size();
        waits.push_back(stop_);
        const os::WaitAnyResult r = clock_.WaitAny(waits, timeout);
        if (r.result == os::WaitResult::TimedOut)
            return Outcome::TimedOut;
        if (r.result != os::WaitResult::Signalled || r.index < ends)
            return Outcome::Terminated;
        stop_->Reset();
        return Outcome::Stopped;
    }

    // A pause that an end cuts short (true then).
    bool Pause(std::chrono::milliseconds duration)
    {
        return clock_.WaitAny(Ends(), duration).result != os::WaitResult::TimedOut;
    }

    // What ends the worker, first in every wait.
    std::vector<os::Event*> Ends() const
    {
        std::vector<os::Event*> ends{terminate_};
        if (endRequest_)
            ends.push_back(endRequest_);
        return ends;
    }

    void Begin()
    {
        running_.Set();
        scanTrace_.SetRunning(1, -1);
    }

    // Leaving in the middle of work: nobody is to wait for a scan that will
    // not finish.
    void End()
    {
        running_.Reset();
        scanTrace_.SetRunning(0, -1);
    }

    bool Locked() const
    {
        return scanTrace_.GetEvTabState(-1) == EVTAB_LOCKED && table_.GetNumberOfEvents(-1) > 0;
    }

    void Recalculate()
    {
        uint16_t count = table_.GetNumberOfEvents(-1);
        scanTrace_.RecalcEventTable(table_.GetFirstEvent(-1), count, 0, -1);
    }

    // One detection, or the recalculation of a locked table. A stop-scan
    // request (and, when asked, a measurement running again) keeps a new
    // result unpublished.
    void Detect(bool requireStopped)
    {
        if (Locked()) {
            Recalculate();
            return;
        }
        if (scanTrace_.ScanTrace(-1) != 0 || stopScan_->IsSet())
            return;
        if (requireStopped && params_.MeasurementStarted())
            return;
        table_.RemoveOldEventTable();
        scanTrace_.CopyEvents(-1);
    }

    EventHandle terminate_;
    os::Event* endRequest_;
    EventHandle start_, stop_, scan_, stopScan_;
    os::Event& running_;
    os::WaitClock& clock_;
    CMeasParameters params_;
    CHwData hw_;
    CEventTable table_;
    CScanTrace scanTrace_{0};
    CCommunicate comm_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Ours before anything else: an end during the start ends us cleanly.
    handshake::ProgramStart begun = handshake::BeginProgram("scrutor");
    os::Event* endRequest = begun.endRequest;
    CMeasParameters params;
    CCommunicate comm;
    // Subscriptions come before the handshake, so that every process sees
    // them at its RegisterEvents.
    EventHandle start = params.GetStartEventHandle();
    EventHandle stop = params.GetStopEventHandle();
    EventHandle scan = comm.GetStartScanHandle();
    EventHandle stopScan = comm.GetStopScanHandle();
    EventHandle terminate = comm.getTerminateEventHandle();
    auto running = os::Event::OpenOrCreate("__ScanTraceRunning");
    if (!running)
        std::fprintf(stderr, "scrutor: cannot open the event __ScanTraceRunning: %s\n", os::LastError().c_str());
    if (!start || !stop || !scan || !stopScan || !terminate || !running) {
        std::fprintf(stderr, "scrutor: cannot run without its events\n");
        return 0;
    }
    std::unique_ptr<os::WaitClock> clock = std::make_unique<os::SteadyWaitClock>();
    if (const char* name = std::getenv("OTDR_SCAN_CLOCK"); name && *name) {
        auto shared = os::SharedWaitClock::OpenOrCreate(name);
        if (!shared) {
            std::fprintf(stderr, "scrutor: cannot open the clock %s: %s\n", name, os::LastError().c_str());
            return 0;
        }
        clock = std::make_unique<os::SharedWaitClock>(std::move(*shared));
    }
    // A scan of our predecessor that never finished is over: nobody is to
    // wait for it until we are released, and no trace's scan record still
    // says it runs.
    running->Reset();
    {
        CScanTrace records(0);
        for (int16_t slot = 0; slot < 4; ++slot)
            if (records.GetRunning(slot) != 0)
                records.SetRunning(0, slot);
    }

    if (argc > 1) {
        const auto waited = handshake::WaitForRelease(argv[1], 1000ms, begun.Ends());
        if (handshake::EndedFirst(waited, "scrutor"))
            return handshake::kEndedFirstExit;
        if (!waited.Released())
            std::fprintf(stderr, "scrutor: cannot open the start event %s: %s\n", argv[1], os::LastError().c_str());
    }
    comm.RegisterEvents();
    comm.RegisterProcess(PROC_SCAN, static_cast<uint32_t>(os::CurrentProcessId()));

    auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
    if (!infos) {
        std::fprintf(stderr, "scrutor: cannot open _PROCESSINFOS_: %s\n", os::LastError().c_str());
        return 0;
    }
    std::memcpy(infos->As<ProcessInfos_st>()->scanVersion, kVersion, sizeof kVersion);

    start->Reset();
    stop->Reset();
    scan->Reset();
    stopScan->Reset();
    running->Reset();
    Worker worker(terminate, endRequest, start, stop, scan, stopScan, *running, *clock);
    worker.Run();
    return 0;
}
