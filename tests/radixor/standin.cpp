// In place of the programs the starter starts (the tests link it into the
// starter's folder as talvern, mensorix, print, remvox, scrutor): the child
// side of the start handshake, each step reported to the test.
//
//   "start <argv0> <pid> <arguments...>"  at once
//   "released <name>"  when its start event is set, before it resets it, so
//                      that the lines come in the order of the releases
//   "holding <name>"   instead, when RADIXOR_STANDIN_HOLD names it: it never
//                      resets its event
//   "failing <name>"   before its wait, when RADIXOR_STANDIN_FAIL names it:
//                      it then ends with 1, as a program that fails its start
//
// Afterwards it waits for the terminate event (at most two minutes).
#include "dravisk/model/dataobject.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "tests/support/report.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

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
    std::string line = "start " + argv0 + " " + std::to_string(os::CurrentProcessId());
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    testsupport::Report(line);

    CDataObject data;
    EventHandle terminate = data.getTerminateEventHandle();
    if (argc != 2 || !terminate)
        return 2;
    const char* fail = std::getenv("RADIXOR_STANDIN_FAIL");
    if (fail && name == fail) {
        testsupport::Report("failing " + name);
        return 1;
    }
    auto start = os::Event::OpenOrCreate(argv[1]);
    if (!start)
        return 3;
    while (start->Wait(100ms) == os::WaitResult::TimedOut) {
    }
    const char* hold = std::getenv("RADIXOR_STANDIN_HOLD");
    if (hold && name == hold) {
        testsupport::Report("holding " + name);
    } else {
        testsupport::Report("released " + name);
        start->Reset();
        data.RegisterEvents();
    }
    terminate->Wait(120s);
    return 0;
}
