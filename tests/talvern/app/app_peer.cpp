// Another process of the instrument beside the user interface in its tests:
//
//   message              shows a free text on the message line (the message
//                        line's event)
//   await-terminate      subscribes to the terminate event, reports "ready",
//                        and "ended" when the event came (a minute at most)
//   measure <seconds>    an averaging measurement of that many seconds from
//                        the working parameters as they are; reports
//                        "started", and "stopped" at its end
#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/event.h"
#include "tests/support/report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    std::fprintf(stderr, "usage: talvern_app_peer message | await-terminate | measure <seconds>\n");
    return 2;
}
