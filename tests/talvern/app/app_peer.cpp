// Another process of the instrument beside the user interface in its tests:
//
//   message              shows a free text on the message line (the message
//                        line's event)
//   await-terminate      subscribes to the terminate event, reports "ready",
//                        and "ended" when the event came (a minute at most)
//   measure <seconds>    an averaging measurement of that many seconds from
//                        the working parameters as they are; reports
//                        "started", and "stopped" at its end
//   roles                reports "roles <ui> <meas> <scan> <print>" (process ids)
//   subscribed <pid>     reports "subscribed" when the process holds a
//                        subscription to each kind the user interface waits
//                        on, else "missing <kind>"
//   trace                reports "trace <slot> <points> <sum of the samples>"
//                        of the current trace
//   terminate            ends the instrument: the terminate event to all
//   operator             the working parameters of an operator's measurement:
//                        0..20 km at 100 ns, n 1.47110, by hand, averaging
//   slot <n>             reports "slot <stop> <pulse> <index> <sample distance>
//                        <data spacing> <marker A> <marker B> <points>" of slot n
//   working              reports "working <stop> <pulse> <index>"
//   save <path>          saves the current trace (an instrument path) and
//                        reports "saved <result>"
//   print <n>            the print process for n requests: reports "ready",
//                        then "print <identifier>" for each request taken,
//                        each ended at once with the print-stop event
//
// The test that runs it holds no data object itself, so that the shared
// record ends with the instrument's processes, as on the instrument.
#include "dravisk/model/communicate.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "tests/support/instrument.h"
#include "tests/support/report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    const std::string mode = argc > 1 ? argv[1] : "";
    CCommunicate comm;
    if (mode == "message") {
        comm.MessageLine("from another process");
        return 0;
    }
    if (mode == "await-terminate") {
        EventHandle terminate = comm.getTerminateEventHandle();
        if (!terminate)
            return 2;
        testsupport::Report("ready");
        if (terminate->Wait(60s) != os::WaitResult::Signalled)
            return 3;
        testsupport::Report("ended");
        return 0;
    }
    if (mode == "measure" && argc > 2) {
        CMeasParameters meas;
        EventHandle stop = meas.GetStopEventHandle();
        meas.RegisterEvents();
        meas.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        if (meas.SetAveragingTime(static_cast<uint16_t>(std::atoi(argv[2]))) != 0 || meas.StartMeasurement() != 0)
            return 2;
        testsupport::Report("started");
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (meas.MeasurementStarted() && std::chrono::steady_clock::now() < deadline)
            stop->Wait(100ms);
        testsupport::Report(meas.MeasurementStarted() ? "still measuring" : "stopped");
        return 0;
    }
    if (mode == "roles") {
        uint32_t pid[4] = {};
        const otdr_process roles[4] = {PROC_UI, PROC_MEAS, PROC_SCAN, PROC_PRINT};
        for (int i = 0; i < 4; ++i)
            comm.GetProcessID(roles[i], pid[i]);
        testsupport::Report("roles " + std::to_string(pid[0]) + " " + std::to_string(pid[1]) + " " +
                            std::to_string(pid[2]) + " " + std::to_string(pid[3]));
        return 0;
    }
    if (mode == "subscribed" && argc > 2) {
        const auto pid = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        const SharedMemory_st* record = comm.getBaseOfSharedMemAddr();
        for (const uint16_t kind : {EV_CURR_TRACE, EV_TRACE_DATA, EV_MEAS_START, EV_MEAS_STOP, EV_MEAS_PARAMS,
                                    EV_USER_MODE, EV_IO_SETTINGS, EV_AVG_TIME, EV_REF_INDEX, EV_SCATTER,
                                    EV_START_SCAN, EV_STOP_SCAN, EV_START_PRINT, EV_STOP_PRINT, EV_EVTBL_CHANGED,
                                    EV_EVTBL_NEW, EV_TERMINATE, EV_GENERAL_ERROR, EV_LANDTBL_NEW,
                                    EV_LANDTBL_CHANGED}) {
            bool found = false;
            for (int k = 0; k < kRegistrySlots; ++k)
                found = found || record->registry[kind][k] == pid;
            if (!found) {
                testsupport::Report("missing " + std::to_string(kind));
                return 0;
            }
        }
        testsupport::Report("subscribed");
        return 0;
    }
    if (mode == "trace") {
        CTraceHandle traces;
        const auto slot = static_cast<int16_t>(traces.GetCurrentTrace());
        const uint16_t n = traces.GetNumPoints(slot);
        const uint16_t* samples = traces.GetTracePointer(slot);
        uint64_t sum = 0;
        for (uint16_t i = 0; samples && i < n; ++i)
            sum += samples[i];
        testsupport::Report("trace " + std::to_string(slot) + " " + std::to_string(n) + " " + std::to_string(sum));
        return 0;
    }
    if (mode == "error" && argc > 2) {
        // Reported as the measurement process reports: by number.
        comm.RegisterEvents();
        GenerateError(std::atoi(argv[2]));
        return 0;
    }
    if (mode == "print" && argc > 2) {
        comm.RegisterProcess(PROC_PRINT, static_cast<uint32_t>(getpid()));
        EventHandle start = comm.GetDoPrintHandle();
        if (!start)
            return 2;
        comm.RegisterEvents();
        testsupport::Report("ready");
        for (int n = std::atoi(argv[2]); n > 0; --n) {
            if (start->Wait(60s) != os::WaitResult::Signalled)
                return 3;
            // Taken: the next request may be placed.
            start->Reset();
            testsupport::Report("print " + std::to_string(comm.GetPrintIdentifier()));
            comm.SendEventEx(EV_STOP_PRINT);
        }
        // Ended, it is no print process any more: a case after it finds none.
        comm.RegisterProcess(PROC_PRINT, 0);
        return 0;
    }
    if (mode == "operator") {
        CMeasParameters meas;
        testsupport::OperatorSetting(meas, 147110);
        return 0;
    }
    if (mode == "slot" && argc > 2) {
        const auto slot = static_cast<int16_t>(std::atoi(argv[2]));
        CMeasParameters meas;
        MeasParameters_st p{};
        HwData_st hw{};
        Marker_st marks{};
        if (meas.GetParameters(&p, slot) != 0 || CHwData().GetHwData(&hw, slot) != 0 ||
            CMarkerData().GetMarker(&marks, slot) != 0)
            return 2;
        testsupport::Report("slot " + std::to_string(p.stopValue) + " " + std::to_string(p.pulseWidth) + " " +
                            std::to_string(p.sectors[0].refractiveIndex) + " " +
                            std::to_string(p.sectors[0].sampleDistance) + " " + std::to_string(hw.dataSpacing) + " " +
                            std::to_string(marks.markers[0]) + " " + std::to_string(marks.markers[1]) + " " +
                            std::to_string(CTraceHandle().GetNumPoints(slot)));
        return 0;
    }
    if (mode == "working") {
        MeasParameters_st p{};
        if (CMeasParameters().GetParameters(&p) != 0)
            return 2;
        testsupport::Report("working " + std::to_string(p.stopValue) + " " + std::to_string(p.pulseWidth) + " " +
                            std::to_string(p.sectors[0].refractiveIndex));
        return 0;
    }
    if (mode == "save" && argc > 2) {
        testsupport::Report("saved " + std::to_string(CDataObject().Save(argv[2], 0)));
        return 0;
    }
    if (mode == "terminate") {
        comm.RegisterEvents();
        comm.SendEvent(EV_TERMINATE);
        return 0;
    }
    std::fprintf(stderr, "usage: talvern_app_peer message | await-terminate | measure <seconds> | roles | subscribed <pid> | trace | error <n> | terminate | print <n> | operator | slot <n> | working | save <path>\n");
    return 2;
}
