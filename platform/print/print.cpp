// print: the outside print process. The starter starts it with the name of
// its start event; it takes role 0 of the message object, and the user
// interface's DoPrint reaches it through "_StartPrintEv". Each request
// becomes a job file in the print folder (print_job.h) and a PDF beside it
// (print_render.h); "_StopPrintEv" tells the others, once per request, that
// the job has ended, also one that was cancelled or failed, and the message
// line's free text then says where the PDF went or why there is none. It
// leaves on the terminate event.
//
// It has no window: Qt runs on its offscreen platform whatever the display,
// so that it prints on a headless instrument and never takes the screen (a
// framebuffer) from the user interface.
#include "dravisk/model/communicate.h"
#include "dravisk/model/filelist.h"
#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "platform/os/error.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/print/print_job.h"
#include "platform/print/print_render.h"
#include "platform/sysclock/sysclock.h"

#include <QGuiApplication>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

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

// Made at the first job, so that a process that never prints never starts
// Qt; ended before main returns, while Qt's own statics still live.
class Gui {
public:
    explicit Gui(char* program) : m_argv{program, nullptr} {}
    void Start()
    {
        if (m_app)
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char* m_argv[2];
    std::unique_ptr<QGuiApplication> m_app;
};

}  // namespace

int main(int argc, char** argv)
{
    // Ours before anything else: an end during the start ends us cleanly.
    handshake::ProgramStart start = handshake::BeginProgram("print");
    os::Event* endRequest = start.endRequest;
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
        auto waited = handshake::WaitForRelease(argv[1], std::chrono::milliseconds(1000), start.Ends());
        if (handshake::EndedFirst(waited, "print"))
            return handshake::kEndedFirstExit;
        if (!waited.Released()) {
            std::fprintf(stderr, "print: cannot open the start event %s: %s\n", argv[1], os::LastError().c_str());
            return 1;
        }
        startEvent = std::move(waited.event);
    }
    comm.RegisterEvents();
    Gui gui(argv[0]);

    // The ends first: they win over a request that arrives with them.
    std::vector<os::Event*> events{terminate};
    if (endRequest)
        events.push_back(endRequest);
    const std::size_t ends = events.size();
    events.push_back(startPrint);
    events.push_back(stopPrint);
    for (;;) {
        const auto woke = os::WaitAny(events, os::kInfinite);
        if (woke.result != os::WaitResult::Signalled) {
            std::fprintf(stderr, "print: waiting for requests failed\n");
            return 1;
        }
        if (woke.index < ends)
            break;
        if (woke.index == ends) {
            // Reset first: DoPrint counts a set event as a request not yet
            // taken, and a new one may be placed as soon as we have it.
            startPrint->Reset();
            // A cancel that came while no job ran is not this job's.
            stopPrint->Reset();
            const print::PrintJob job = TakeRequest(comm);
            const auto jobFile = print::RecordJob(job);
            auto result = print::RenderResult::Failed;
            if (jobFile) {
                gui.Start();
                print::PageContext context;
                context.jobName = std::filesystem::path(*jobFile).stem().string();
                context.printedAt = sysclock::Now();
                // Between pages: a cancel stops the job, and so does an
                // end, which the loop then takes.
                context.cancelled = [&] {
                    if (terminate->IsSet() || start.EndAsked())
                        return true;
                    if (stopPrint->Wait(std::chrono::milliseconds(0)) != os::WaitResult::Signalled)
                        return false;
                    stopPrint->Reset();
                    return true;
                };
                result = print::RenderJob(job, *jobFile, context);
            }
            const std::string note = print::JobNote(jobFile, result);
            if (result != print::RenderResult::Printed)
                std::fprintf(stderr, "print: %s\n", note.c_str());
            comm.SendEventEx(EV_STOP_PRINT);
            // Told after the end: the user interface takes "Printing ..." off
            // the line at the end, which would paint over a text shown before.
            comm.MessageLine(note.c_str());
        } else {
            // A cancel with no job running: nothing to stop.
            stopPrint->Reset();
        }
    }
    return 0;
}
