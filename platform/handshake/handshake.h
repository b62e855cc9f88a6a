#pragma once
// Both sides of the start handshake.
//
// The starter names a start event on each program's command line, creates
// every program first and then releases them one at a time: it sets the
// program's event and waits until the program has reset it. A program
// subscribes to its event kinds before the handshake and opens the other
// programs' events (RegisterEvents) after it, so that every subscription
// made before the first release is seen by everyone.
//
// Neither side has an overall time-out: a slow machine must never fail a
// start. Both end their wait early on an end asked of them (their end
// signals, os::EndRequest), and a program also when the starter that was to
// release it is gone; it then takes nothing of the start and ends.
#include "platform/os/event.h"
#include "platform/os/process.h"
#include "platform/os/timeout.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace handshake {

// The environment entry in which the starter names itself to the programs
// it starts (its process id in decimal). A program started by anyone else
// takes its parent for its starter.
inline constexpr const char* kStarterEnvironment = "OTDR_STARTER_PID";

// The starter's side: sets `event` and tests it every 100 ms (a pause of
// 10 ms after each test that finds it still set) until the program has reset
// it. True when it was reset; false when it could not be set or watched (see
// os::LastError), or when `bound` passed first. The starter gives no bound.
bool Release(os::Event& event, std::chrono::milliseconds bound = os::kInfinite);

enum class ReleaseResult {
    Taken,     // the program has reset its event
    Ended,     // the program ended before it did (not reaped: Process::Ended gives its code)
    EndAsked,  // `endRequest` was set first
    Failed,    // the event could not be set or watched (see os::LastError)
};
// As Release, for a program the caller started: a program that ends before
// it has reset its event can never take its release. A set `endRequest`
// (may be null) ends the wait, also where the program has ended meanwhile
// (an end of the whole instrument ends it too); the event then stays set.
// A release the program took before the end request was seen stays taken.
// The program's end is looked at, never collected (os::Process::Ended).
ReleaseResult Release(os::Event& event, os::Process& program, const os::Event* endRequest = nullptr);

// The process that started this one, known from the top of main() on (see
// kStarterEnvironment): the program's wait for its release ends when that
// process has ended, zombie or not, whoever has adopted us since. A starter
// that had already ended when we looked counts as gone.
class Starter {
public:
    static Starter OfThisProcess();

    Starter(Starter&& other) noexcept;
    Starter& operator=(Starter&& other) noexcept;
    Starter(const Starter&) = delete;
    Starter& operator=(const Starter&) = delete;
    ~Starter();

    // True once the starter has ended.
    bool Gone() const;

private:
    Starter(pid_t pid, int pidfd, bool goneAtStart) : pid_(pid), pidfd_(pidfd), goneAtStart_(goneAtStart) {}
    pid_t pid_ = 0;
    int pidfd_ = -1;
    bool goneAtStart_ = false;
};

// What may end a program's wait before its release comes; either may be null.
struct WaitEnds {
    os::Event* endRequest = nullptr;  // the program's end signals (os::EndRequest)
    const Starter* starter = nullptr;
};

enum class WaitOutcome {
    Released,     // the event was set and we have reset it
    EndAsked,     // an end signal came first
    StarterGone,  // the starter ended first; a set event is left to its own start
    Failed,       // the event cannot be opened (see os::LastError)
};

struct Waited {
    WaitOutcome result = WaitOutcome::Failed;
    std::optional<os::Event> event;  // held after a release
    bool Released() const { return result == WaitOutcome::Released; }
    // Ended before the release came: the program takes nothing of the start
    // and ends (with 0) as it stands.
    bool EndedFirst() const { return result == WaitOutcome::EndAsked || result == WaitOutcome::StarterGone; }
};

// The first lines of every program's main(), before any thread starts:
// its starter is read and its entry (kStarterEnvironment) taken out of our
// environment, so that nothing we start takes our starter for its own;
// then the end signals are taken over (os::EndRequest). A program that
// cannot take them over says so in one line on standard error and goes on
// with their default (endRequest null).
struct ProgramStart {
    Starter starter;
    os::Event* endRequest = nullptr;

    // What ends the wait for the release; points into this object.
    WaitEnds Ends() { return {endRequest, &starter}; }
    // An end signal has already come.
    bool EndAsked() const { return endRequest && endRequest->IsSet(); }
};
ProgramStart BeginProgram(const char* program);

// The program's side: opens the start event `name` (created, manual-reset
// and unsignalled, when the starter has not made it yet), waits in steps of
// `step` until it is set and resets it at once. A failed wait ends the
// waiting as a set would. The end request is looked at first, then the
// starter (once every step, and before a set event is taken), so that a
// program whose starter is gone takes no release meant for another start.
Waited WaitForRelease(const std::string& name, std::chrono::milliseconds step, const WaitEnds& ends = {});

// The rule of every program's hand-over: a wait that ended before its
// release (or an end that came in its start-up) ends the program with
// kEndedFirstExit, and takes nothing of the start. One whose starter has
// gone says so in one line on standard error. True when `program` is to
// end now.
inline constexpr int kEndedFirstExit = 0;
bool EndedFirst(const Waited& waited, const char* program);

}  // namespace handshake
