#include "platform/handshake/handshake.h"

#include <thread>

namespace handshake {

using namespace std::chrono_literals;

namespace {

ReleaseResult Watch(os::Event& event, os::Process* program, std::chrono::milliseconds bound)
{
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
        // One that reset its event and then ended has taken its release.
        if (program && program->Wait(0ms) == os::ExitWait::Exited)
            return event.IsSet() ? ReleaseResult::Ended : ReleaseResult::Taken;
        if (bound != os::kInfinite && std::chrono::steady_clock::now() - start >= bound)
            return ReleaseResult::Failed;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

bool Release(os::Event& event, std::chrono::milliseconds bound)
{
    return Watch(event, nullptr, bound) == ReleaseResult::Taken;
}

ReleaseResult Release(os::Event& event, os::Process& program)
{
    return Watch(event, &program, os::kInfinite);
}

std::optional<os::Event> WaitForRelease(const std::string& name, std::chrono::milliseconds step)
{
    auto event = os::Event::OpenOrCreate(name);
    if (!event)
        return std::nullopt;
    while (event->Wait(step) == os::WaitResult::TimedOut) {
    }
    // At once: the starter releases the next program only when it sees the
    // event reset.
    event->Reset();
    return event;
}

}  // namespace handshake
