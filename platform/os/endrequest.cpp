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
        sigset_t ends;
        sigemptyset(&ends);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&ends, signal);
        auto made = Event::CreateUnnamed(ResetMode::Manual);
        if (!made) {
            // Their default then, never held for good.
            pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
            return nullptr;
        }
        // Lives to the end: a signal may come at any moment, exit included.
        auto* event = new Event(std::move(*made));
        g_request.store(event);
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
        // A starter may have held them for us until now (EndSignals): one
        // that came meanwhile arrives here.
        pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
        return event;
    }();
    return request;
}

}  // namespace os
