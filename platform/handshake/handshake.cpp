#include "platform/handshake/handshake.h"

#include <thread>

namespace handshake {

using namespace std::chrono_literals;

bool Release(os::Event& event, std::chrono::milliseconds bound)
{
    if (!event.Set())
        return false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const os::WaitResult r = event.Wait(100ms);
        if (r == os::WaitResult::TimedOut)
            return true;
        // A failed wait would fail again: it tells us nothing more later.
        if (r == os::WaitResult::Failed)
            return false;
        if (bound != os::kInfinite && std::chrono::steady_clock::now() - start >= bound)
            return false;
        std::this_thread::sleep_for(10ms);
    }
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
