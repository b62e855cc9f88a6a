#include "platform/handshake/handshake.h"

#include "platform/os/endrequest.h"
#include "platform/os/error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace handshake {

using namespace std::chrono_literals;

namespace {

bool Asked(const os::Event* endRequest)
{
    return endRequest && endRequest->IsSet();
}

ReleaseResult Watch(os::Event& event, os::Process* program, std::chrono::milliseconds bound,
                    const os::Event* endRequest)
{
    if (Asked(endRequest))
        return ReleaseResult::EndAsked;
    if (!event.Set())
        return ReleaseResult::Failed;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const os::WaitResult r = event.Wait(100ms);
        if (r == os::WaitResult::TimedOut)
            return ReleaseResult::Taken;
        // A failed wait would fail again: it tells us nothing more later.
        if (r == os::WaitResult::Failed)
            return ReleaseResult::Failed;
        // A release the program took before our end was asked stays taken,
        // though we see it only now.
        if (Asked(endRequest))
            return event.IsSet() ? ReleaseResult::EndAsked : ReleaseResult::Taken;
        // Looked at, never collected: its exit code stays for whoever reaps
        // it (we, or whoever adopts it once we have ended).
        if (program && program->Ended()) {
            // One that reset its event and then ended has taken its release.
            if (!event.IsSet())
                return ReleaseResult::Taken;
            // An end signal to the whole instrument ends the program too,
            // and ours may be taken only now that we have seen its end:
            // that is no failed start.
            return Asked(endRequest) ? ReleaseResult::EndAsked : ReleaseResult::Ended;
        }
        if (bound != os::kInfinite && std::chrono::steady_clock::now() - start >= bound)
            return ReleaseResult::Failed;
        std::this_thread::sleep_for(10ms);
    }
}

// The id the starter gave us, or 0.
pid_t NamedStarter()
{
    const char* text = std::getenv(kStarterEnvironment);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return *end == '\0' && pid > 1 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

bool Release(os::Event& event, std::chrono::milliseconds bound)
{
    return Watch(event, nullptr, bound, nullptr) == ReleaseResult::Taken;
}

ReleaseResult Release(os::Event& event, os::Process& program, const os::Event* endRequest)
{
    return Watch(event, &program, os::kInfinite, endRequest);
}

Starter Starter::OfThisProcess()
{
    const pid_t parent = getppid();
    const pid_t named = NamedStarter();
    const pid_t pid = named ? named : parent;
    // The starter is our parent until it ends; adopted already, we were too
    // slow to see it alive.
    if (pid != parent)
        return Starter(pid, -1, true);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH)
        return Starter(pid, -1, true);
    // Its id may have been taken by another process between the two calls:
    // only while it is still our parent is the descriptor its.
    if (getppid() != pid) {
        if (pidfd >= 0)
            close(pidfd);
        return Starter(pid, -1, true);
    }
    return Starter(pid, pidfd, false);
}

Starter::Starter(Starter&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), goneAtStart_(other.goneAtStart_)
{
    other.pidfd_ = -1;
}

Starter& Starter::operator=(Starter&& other) noexcept
{
    if (this != &other) {
        if (pidfd_ >= 0)
            close(pidfd_);
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        goneAtStart_ = other.goneAtStart_;
        other.pidfd_ = -1;
    }
    return *this;
}

Starter::~Starter()
{
    if (pidfd_ >= 0)
        close(pidfd_);
}

bool Starter::Gone() const
{
    if (goneAtStart_)
        return true;
    // A process descriptor reads as ready once its process has ended, reaped
    // or not.
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    // No process descriptors here: an ended parent leaves us to another.
    return getppid() != pid_;
}

ProgramStart BeginProgram(const char* program)
{
    ProgramStart start{Starter::OfThisProcess()};
    // Read once and gone: the message box, the format tool and whatever
    // else we start have us, not our starter, for theirs.
    unsetenv(kStarterEnvironment);
    start.endRequest = os::EndRequest();
    if (!start.endRequest)
        std::fprintf(stderr, "%s: cannot take over the end signals (%s); they keep their default\n", program,
                     os::LastError().c_str());
    return start;
}

bool EndedFirst(const Waited& waited, const char* program)
{
    if (waited.result == WaitOutcome::StarterGone)
        std::fprintf(stderr, "%s: its starter ended before releasing it; it ends too\n", program);
    return waited.EndedFirst();
}

Waited WaitForRelease(const std::string& name, std::chrono::milliseconds step, const WaitEnds& ends)
{
    Waited waited;
    auto event = os::Event::OpenOrCreate(name);
    if (!event)
        return waited;
    const std::array<os::Event*, 2> both{&*event, ends.endRequest};
    for (;;) {
        const os::WaitResult r =
            ends.endRequest ? os::WaitAny(both, step).result : event->Wait(step);
        if (Asked(ends.endRequest)) {
            waited.result = WaitOutcome::EndAsked;
            return waited;
        }
        // Looked at before a set event is taken: a set made by the next
        // start's starter is not ours.
        if (ends.starter && ends.starter->Gone()) {
            waited.result = WaitOutcome::StarterGone;
            return waited;
        }
        if (r != os::WaitResult::TimedOut)
            break;
    }
    // At once: the starter releases the next program only when it sees the
    // event reset.
    event->Reset();
    waited.result = WaitOutcome::Released;
    waited.event = std::move(event);
    return waited;
}

}  // namespace handshake
