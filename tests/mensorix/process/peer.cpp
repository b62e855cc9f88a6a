// In place of the instrument's other processes in the measurement process's
// tests; what it does depends on the name it was started by (a link):
//
//   talvern   the user interface's part: role 1 before the start handshake
//             (steps of 100 ms), subscribed to terminate and to the
//             measurement's start and stop events
//   scrutor   the scan worker's part: subscribed to terminate, measurement
//             start and scan request, handshake in steps of 1000 ms, role 2
//             after it
//   others    a process that never looks at terminate (a remote-control
//             program that must be ended from outside, or a bystander)
//
// It reports "start <name> <pid>" at once, "released <name>" after its
// handshake and "ended <name>" when terminate came; nothing runs longer than
// two minutes.
#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "tests/support/report.h"

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    // Started as the starter starts its programs, with the end signals
    // held until taken over: a stand-in leaves them their default.
    sigset_t ends;
    sigemptyset(&ends);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ends, signal);
    sigprocmask(SIG_UNBLOCK, &ends, nullptr);
    using namespace std::chrono_literals;
    const std::string argv0 = argv[0];
    const std::string name = argv0.substr(argv0.rfind('/') + 1);
    const auto pid = static_cast<uint32_t>(os::CurrentProcessId());
    // Its first data object announces it, as every process of the
    // instrument (its presence file).
    CCommunicate comm;
    testsupport::Report("start " + name + " " + std::to_string(pid));

    const bool ui = name == "talvern";
    const bool scan = name == "scrutor";
    if (!ui && !scan) {
        std::this_thread::sleep_for(120s);
        return 0;
    }

    CMeasParameters meas;
    if (ui)
        comm.RegisterProcess(PROC_UI, pid);
    EventHandle terminate = comm.getTerminateEventHandle();
    EventHandle start = meas.GetStartEventHandle();
    EventHandle other = ui ? meas.GetStopEventHandle() : comm.GetStartScanHandle();
    if (!terminate || !start || !other || argc < 2)
        return 2;
    if (!handshake::WaitForRelease(argv[1], ui ? 100ms : 1000ms).Released())
        return 3;
    comm.RegisterEvents();
    if (scan)
        comm.RegisterProcess(PROC_SCAN, pid);
    testsupport::Report("released " + name);

    const std::array<os::Event*, 3> events{terminate, start, other};
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto woke = os::WaitAny(events, 1000ms);
        if (woke.result != os::WaitResult::Signalled)
            continue;
        if (woke.index == 0) {
            testsupport::Report("ended " + name);
            return 0;
        }
        events[woke.index]->Reset();
    }
    return 4;
}
