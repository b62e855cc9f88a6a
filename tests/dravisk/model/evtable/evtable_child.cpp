// A second process for the event-table tests.
//
//   evtable_child hold       takes "__EventtableMutex", reports "held" and
//                            keeps it until killed (at most two minutes)
//   evtable_child subscribe  subscribes to "_EvTblChangedEv" and "_EvTblNewWv",
//                            reports "ready"; then, each time the test sets
//                            "evtable_probe", reports "18=<0|1> 19=<0|1>
//                            events=<count of the current trace>" and resets
//                            its two events. Ends when no probe comes for a
//                            minute.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "platform/os/event.h"
#include "platform/os/mutex.h"
#include "tests/support/report.h"

using testsupport::Report;

namespace {

int Hold()
{
    auto mutex = os::Mutex::OpenOrCreate("__EventtableMutex");
    if (!mutex || !os::IsHeld(mutex->Lock(std::chrono::seconds(10)))) {
        Report("cannot lock");
        return 3;
    }
    Report("held");
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

int Subscribe()
{
    CCommunicate communicate;
    CEventTable table;
    EventHandle changed = communicate.GetEvTblChangedHandle();
    EventHandle fresh = communicate.GetEvTblNewHandle();
    auto probe = os::Event::OpenOrCreate("evtable_probe");
    if (!changed || !fresh || !probe) {
        Report("cannot subscribe");
        return 3;
    }
    Report("ready");
    for (;;) {
        if (probe->Wait(std::chrono::minutes(1)) != os::WaitResult::Signalled)
            return 0;
        probe->Reset();
        char line[64];
        std::snprintf(line, sizeof line, "18=%d 19=%d events=%u", changed->IsSet() ? 1 : 0, fresh->IsSet() ? 1 : 0,
                      unsigned{table.GetNumberOfEvents(-1)});
        changed->Reset();
        fresh->Reset();
        Report(line);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "hold") == 0)
        return Hold();
    if (argc == 2 && std::strcmp(argv[1], "subscribe") == 0)
        return Subscribe();
    std::fprintf(stderr, "usage: evtable_child hold|subscribe\n");
    return 2;
}
