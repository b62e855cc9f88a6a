// print: the outside print process. The starter starts it with the name of
// its start event; it takes role 0 of the message object, and the user
// interface's DoPrint reaches it through "_StartPrintEv". Each request
// becomes a job file in the print folder (print_job.h); "_StopPrintEv" tells
// the others that the job has ended. It leaves on the terminate event.
#include "dravisk/model/communicate.h"
#include "dravisk/model/filelist.h"
#include "platform/handshake/handshake.h"
#include "platform/os/error.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/print/print_job.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace {

print::PrintJob TakeRequest(const CCommunicate& comm)
{
    print::PrintJob job;
    job.identifier = comm.GetPrintIdentifier();
    if (job.identifier != PRINT_FILE_LIST)
        return job;
    CFileList* list = comm.GetFileList();
    if (list && list->GetDirectoryName()) {
        job.hasList = true;
        job.directory = list->GetDirectoryName();
        for (uint16_t i = 0; i < list->GetFileCount(); ++i) {
            // A name that is not terminated in its field is left out.
            if (const char* name = (*list)[i])
                job.files.emplace_back(name);
        }
    }
    CCommunicate::RemoveFileList(list);
    return job;
}

}  // namespace

int main(int argc, char** argv)
{
    CCommunicate comm;
    comm.RegisterProcess(PROC_PRINT, static_cast<uint32_t>(os::CurrentProcessId()));
    // Subscribed before the handshake, so that the user interface's
    // RegisterEvents after its own release finds us.
    EventHandle startPrint = comm.GetDoPrintHandle();
    EventHandle stopPrint = comm.GetCancelPrintHandle();
    EventHandle terminate = comm.getTerminateEventHandle();
    if (!startPrint || !stopPrint || !terminate) {
        std::fprintf(stderr, "print: cannot open the print events\n");
        return 1;
    }

    std::optional<os::Event> startEvent;
    if (argc > 1) {
        startEvent = handshake::WaitForRelease(argv[1], std::chrono::milliseconds(1000));
        if (!startEvent) {
            std::fprintf(stderr, "print: cannot open the start event %s: %s\n", argv[1], os::LastError().c_str());
            return 1;
        }
    }
    comm.RegisterEvents();

    // Terminate first: it wins over a request that arrives with it.
    const std::array<os::Event*, 3> events{terminate, startPrint, stopPrint};
    for (;;) {
        const auto woke = os::WaitAny(events, os::kInfinite);
        if (woke.result != os::WaitResult::Signalled) {
            std::fprintf(stderr, "print: waiting for requests failed\n");
            return 1;
        }
        if (woke.index == 0)
            break;
        if (woke.index == 1) {
            // Reset first: DoPrint counts a set event as a request not yet
            // taken, and a new one may be placed as soon as we have it.
            startPrint->Reset();
            const print::PrintJob job = TakeRequest(comm);
            if (!print::RecordJob(job))
                std::fprintf(stderr, "print: cannot record the job in %s\n", print::kPrintFolder);
            comm.SendEventEx(EV_STOP_PRINT);
        } else {
            // A cancel: a job ends as soon as it is recorded, so none is
            // left to stop.
            stopPrint->Reset();
        }
    }
    return 0;
}
