// radixor: the first program of the instrument. It prepares the shared
// record, starts the other programs (found beside itself) with a start
// handshake, publishes their ids in "_PROCESSINFOS_", sets their priorities
// and ends. Nothing waits for it: what it created lives on through the
// handles of the programs it started. A start it cannot complete (its
// process table or a start event cannot be made, a program ends before its
// release) ends what it started and ends with 1. An end asked of it
// (os::EndRequest) before its last release has been taken stops the start
// where it stands: nothing more is created or released, and what it started
// is ended as well, so that a start is all or nothing whoever ends it. After
// the last release its end changes nothing.
//
// Keyboard delay and repeat, bringing the console forward, hiding from the
// task list and the closing Alt+Tab have no counterpart on this system.
#include "dravisk/model/dataobject.h"
#include "dravisk/model/structs.h"
#include "platform/handshake/handshake.h"
#include "platform/os/endrequest.h"
#include "platform/os/error.h"
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using os::Priority;

enum ProgramIndex { kUi, kMeas, kPrint, kRemote, kScan, kNumPrograms };

// The priority steps right after a program was created. The system has three
// priorities, so "highest" is above normal and "lowest" below normal here.
struct CreationSteps {
    Priority first;
    bool pause;                     // 1000 ms after the first step
    std::optional<Priority> then;
};

struct Program {
    const char* file;
    const char* startEvent;
    const char* failureText;
    CreationSteps steps;
    Priority final;
};

// In creation order.
const Program kPrograms[kNumPrograms] = {
    {"talvern", "sync_ui", "UIproc creation failed!",
     {Priority::AboveNormal, true, Priority::BelowNormal}, Priority::AboveNormal},
    {"mensorix", "sync_meas", "Mensorix creation failed!",
     {Priority::AboveNormal, true, Priority::Normal}, Priority::Normal},
    {"print", "sync_print", "Printproc creation failed!",
     {Priority::AboveNormal, true, Priority::BelowNormal}, Priority::BelowNormal},
    {"remvox", "sync_remvox", "Remote control creation failed!",
     {Priority::Normal, false, std::nullopt}, Priority::BelowNormal},
    {"scrutor", "sync_scan", "Scrutor creation failed!",
     {Priority::BelowNormal, true, std::nullopt}, Priority::BelowNormal},
};

constexpr std::array kEventOrder{kMeas, kUi, kRemote, kScan, kPrint};
constexpr std::array kReleaseOrder{kUi, kMeas, kScan, kPrint, kRemote};

int Rank(Priority p)
{
    return p == Priority::AboveNormal ? 1 : p == Priority::Normal ? 0 : -1;
}

struct Started {
    std::optional<os::Process> process;
    std::optional<os::Event> startEvent;
    bool raised = false;  // a raise of its priority has worked
};

// Priorities are best effort. An unprivileged process may lower a priority
// but never raise it again, so a step that would put a program below the
// priority it must end with is only taken when raising it has worked.
void AdjustPriority(Started& s, const Program& program, Priority p)
{
    if (!s.process)
        return;
    if (Rank(p) < Rank(program.final) && !s.raised)
        return;
    if (os::SetPriority(s.process->Id(), p) && Rank(p) > Rank(Priority::Normal))
        s.raised = true;
}

// How long the programs we started get to end on their end signal before
// they are killed: the measurement process looks at its end only after a
// board step or its 5 s pause after a failed probe, and a loaded machine
// slows every end.
constexpr auto kEndBound = 15s;
// After a kill, the end is certain; only its report may take a while.
constexpr auto kKilledBound = 5s;

// Ends, by their ids, the programs we started that still run: every early
// end of the starter (an end asked of it, a start it cannot complete) comes
// here. A start that does not complete must not leave them behind: none
// would ever be released, or they would run on half an instrument, with
// nothing on the screen. Each is asked to end (its end signals), given
// kEndBound for all together, and only then killed. Their ends are not
// collected here: whoever adopts them once we have ended finds their exit
// codes.
void EndStarted(std::array<Started, kNumPrograms>& started)
{
    for (std::size_t i = 0; i < started.size(); ++i) {
        const Started& s = started[i];
        if (s.process && !s.process->Ended() && !s.process->AskToEnd())
            std::fprintf(stderr, "radixor: %s\n", os::LastError().c_str());
    }
    const auto deadline = std::chrono::steady_clock::now() + kEndBound;
    for (std::size_t i = 0; i < started.size(); ++i) {
        const Started& s = started[i];
        if (!s.process)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (s.process->AwaitEnd(std::max(left, 0ms)))
            continue;
        std::fprintf(stderr, "radixor: %s did not end within %lld s; killing it\n", kPrograms[i].file,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kEndBound).count()));
        if (!s.process->Terminate())
            std::fprintf(stderr, "radixor: %s\n", os::LastError().c_str());
        else if (!s.process->AwaitEnd(kKilledBound))
            std::fprintf(stderr, "radixor: process %d does not end\n", static_cast<int>(s.process->Id()));
    }
}

// An end asked of us before the start is complete: nothing of it stays.
int EndTheStart(std::array<Started, kNumPrograms>& started)
{
    EndStarted(started);
    return 0;
}

// The start cannot be completed: nothing of it is left running, the user
// is told why, and the starter ends with 1.
int FailStart(std::array<Started, kNumPrograms>& started, const std::string& text, const char* caption)
{
    EndStarted(started);
    OTDRMessage(text.c_str(), caption);
    return 1;
}

// The folder of this program: the others are looked for beside it.
std::string OwnFolder(const char* argv0)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool EndAsked(const os::Event* endRequest)
{
    return endRequest && endRequest->IsSet();
}

// A pause that an end asked of us cuts short; true when it did.
bool PauseUnlessEnded(os::Event* endRequest, std::chrono::milliseconds pause)
{
    if (!endRequest) {
        std::this_thread::sleep_for(pause);
        return false;
    }
    return endRequest->Wait(pause) == os::WaitResult::Signalled;
}

}  // namespace

int main(int, char** argv)
{
    // First of all: an end signal from here on ends the start cleanly.
    os::Event* endRequest = os::EndRequest();
    if (!endRequest)
        std::fprintf(stderr, "radixor: cannot take over the end signals: %s\n", os::LastError().c_str());
    // The programs we start know us by this, should we end before they
    // have looked at their parent.
    setenv(handshake::kStarterEnvironment, std::to_string(os::CurrentProcessId()).c_str(), 1);

    // Maps the shared record and the message object before any other
    // program runs; a failure ends the process here.
    CDataObject data;

    // No measurement and no macro recording survive a restart.
    data.getBaseOfSharedMemAddr()->measStarted = 0;
    data.SetMacroFilePtr(nullptr);

    const std::string folder = OwnFolder(argv[0]);
    std::array<Started, kNumPrograms> started;
    for (int i = 0; i < kNumPrograms; ++i) {
        const Program& program = kPrograms[i];
        Started& s = started[i];
        if (EndAsked(endRequest))
            return EndTheStart(started);
        // The command line is the program file and the name of its start
        // event; it runs in our current folder, the instrument's data folder.
        // Its end signals wait for it to take them over, so that an end
        // while it loads finds it ready to end cleanly.
        s.process = os::Process::Start(folder + "/" + program.file, {program.startEvent}, "", std::nullopt,
                                       os::EndSignals::HeldUntilTakenOver);
        if (!s.process) {
            std::fprintf(stderr, "radixor: %s\n", os::LastError().c_str());
            OTDRMessage(program.failureText, "Radixor");
            continue;
        }
        AdjustPriority(s, program, program.steps.first);
        if (program.steps.pause && PauseUnlessEnded(endRequest, 1000ms))
            return EndTheStart(started);
        if (program.steps.then)
            AdjustPriority(s, program, *program.steps.then);
    }
    AdjustPriority(started[kUi], kPrograms[kUi], Priority::Normal);
    // The last look before the events and the table are made.
    if (EndAsked(endRequest))
        return EndTheStart(started);

    for (const ProgramIndex i : kEventOrder) {
        if (!started[i].process)
            continue;
        started[i].startEvent = os::Event::OpenOrCreate(kPrograms[i].startEvent);
        // Without it the program could never be released.
        if (!started[i].startEvent)
            return FailStart(started,
                             std::string("The start event ") + kPrograms[i].startEvent + " cannot be opened (" +
                                 os::LastError() + ")",
                             "Radixor");
    }

    // The primary thread of a program is the thread whose id is its process id.
    auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
    // The user interface cannot run without the table, and the others would
    // run on without it.
    if (!infos)
        return FailStart(started, "FileMapping failed! (" + os::LastError() + ")", "RADIXOR");
    auto* table = infos->As<ProcessInfos_st>();
    auto id = [&](ProgramIndex i) { return static_cast<uint32_t>(started[i].process->Id()); };
    if (started[kUi].process)
        table->uiThreadId = id(kUi);
    if (started[kRemote].process)
        table->remoteProcessId = id(kRemote);
    if (started[kScan].process)
        table->scanThreadId = id(kScan);
    if (started[kMeas].process)
        table->measThreadId = id(kMeas);
    if (started[kPrint].process)
        table->printThreadId = id(kPrint);

    // One at a time and without a time-out: a program that never takes its
    // release holds the start-up here. One that ends before it (it failed
    // its start) fails the start of the whole.
    for (const ProgramIndex i : kReleaseOrder) {
        Started& s = started[i];
        if (!s.startEvent)
            continue;
        switch (handshake::Release(*s.startEvent, *s.process, endRequest)) {
        case handshake::ReleaseResult::Taken:
            break;
        case handshake::ReleaseResult::EndAsked:
            return EndTheStart(started);
        case handshake::ReleaseResult::Failed:
            std::fprintf(stderr, "radixor: cannot release %s: %s\n", kPrograms[i].file, os::LastError().c_str());
            break;
        case handshake::ReleaseResult::Ended:
            return FailStart(started,
                             std::string(kPrograms[i].file) + " ended during its start (exit code " +
                                 std::to_string(s.process->Ended().value_or(-1)) + ")",
                             "Radixor");
        }
    }

    for (int i = 0; i < kNumPrograms; ++i)
        AdjustPriority(started[i], kPrograms[i], kPrograms[i].final);
    for (const ProgramIndex i : {kUi, kRemote, kPrint, kMeas, kScan}) {
        if (started[i].process)
            os::HideFromTaskList(started[i].process->Id());
    }

    // An end asked of us meanwhile cuts the pause short.
    PauseUnlessEnded(endRequest, 5000ms);
    // Views, mapping and start events close here; the programs keep theirs.
    return 0;
}
