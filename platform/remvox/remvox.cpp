// remvox: the outside remote-control process. It takes part in the start
// handshake and then waits for the remote-control reset ("__ResetRemoteCtrl",
// which the macro player sends when it starts) and the terminate event. At
// the instrument's stop the measurement process ends it by its process id
// (from "_PROCESSINFOS_"), so it may also just be killed.
#include "dravisk/model/communicate.h"
#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "platform/os/error.h"
#include "platform/os/event.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    // Ours before anything else: an end during the start ends us cleanly.
    handshake::ProgramStart start = handshake::BeginProgram("remvox");
    os::Event* endRequest = start.endRequest;
    CCommunicate comm;
    EventHandle terminate = comm.getTerminateEventHandle();
    EventHandle reset = comm.GetResetRC();
    if (!terminate || !reset) {
        std::fprintf(stderr, "remvox: cannot open its events\n");
        return 1;
    }

    std::optional<os::Event> startEvent;
    if (argc > 1) {
        auto waited = handshake::WaitForRelease(argv[1], std::chrono::milliseconds(1000), start.Ends());
        if (handshake::EndedFirst(waited, "remvox"))
            return handshake::kEndedFirstExit;
        if (!waited.Released()) {
            std::fprintf(stderr, "remvox: cannot open the start event %s: %s\n", argv[1], os::LastError().c_str());
            return 1;
        }
        startEvent = std::move(waited.event);
    }
    comm.RegisterEvents();

    // The ends first; with the end signals left to their default only the
    // terminate event ends us.
    std::vector<os::Event*> events{terminate};
    if (endRequest)
        events.push_back(endRequest);
    const std::size_t ends = events.size();
    events.push_back(reset);
    for (;;) {
        const auto woke = os::WaitAny(events, os::kInfinite);
        if (woke.result != os::WaitResult::Signalled) {
            std::fprintf(stderr, "remvox: waiting for its events failed\n");
            return 1;
        }
        if (woke.index < ends)
            break;
        // This stand-in keeps no remote-control state, so a reset only
        // takes the request.
        reset->Reset();
    }
    return 0;
}
