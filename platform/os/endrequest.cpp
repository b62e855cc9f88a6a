#include "platform/os/endrequest.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace os {
namespace {

std::atomic<Event*> g_request{nullptr};

// A set is lock-free (atomics and a futex wake): safe in a handler.
void OnEndSignal(int)
{
    const int saved = errno;
    if (Event* request = g_request.load())
        request->Set();
    errno = saved;
}

}  // namespace

Event* EndRequest()
{
    static Event* const request = []() -> Event* {
        auto made = Event::CreateUnnamed(ResetMode::Manual);
        if (!made)
            return nullptr;
        // Lives to the end: a signal may come at any moment, exit included.
        auto* event = new Event(std::move(*made));
        g_request.store(event);
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
        return event;
    }();
    return request;
}

}  // namespace os
