#pragma once
// Both sides of the start handshake.
//
// The starter names a start event on each program's command line, creates
// every program first and then releases them one at a time: it sets the
// program's event and waits until the program has reset it. A program
// subscribes to its event kinds before the handshake and opens the other
// programs' events (RegisterEvents) after it, so that every subscription
// made before the first release is seen by everyone.
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/os/timeout.h"

#include <chrono>
#include <optional>
#include <string>

namespace handshake {

// The starter's side: sets `event` and tests it every 100 ms (a pause of
// 10 ms after each test that finds it still set) until the program has reset
// it. True when it was reset; false when it could not be set or watched (see
// os::LastError), or when `bound` passed first. The starter gives no bound.
bool Release(os::Event& event, std::chrono::milliseconds bound = os::kInfinite);

enum class ReleaseResult {
    Taken,   // the program has reset its event
    Ended,   // the program ended before it did (reaped: its exit code is known)
    Failed,  // the event could not be set or watched (see os::LastError)
};
// As Release, for a program the caller started: a program that ends before
// it has reset its event can never take its release.
ReleaseResult Release(os::Event& event, os::Process& program);

// The program's side: opens the start event `name` (created, manual-reset
// and unsignalled, when the starter has not made it yet), waits in steps of
// `step` until it is set and resets it at once. A failed wait ends the
// waiting as a set would; there is no overall time-out. The event stays open
// in the result; nullopt when it cannot be opened.
std::optional<os::Event> WaitForRelease(const std::string& name, std::chrono::milliseconds step);

}  // namespace handshake
