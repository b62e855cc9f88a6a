// The macro state and the hand-off between the macro thread and the
// user-interface thread.
//
// The state (0 playing, 1 idle, 2 halted, 3 waiting for the end of a
// measurement, 4 halted while waiting, 5 recording) lives here under one
// mutex. The user-interface thread moves it with the menu's commands and
// the measurement-stop event; the macro thread moves it at HALTMACRO and
// WAITFORSTOPMEASUREMENT and waits on one condition variable whenever it is
// halted, waiting or pausing. Every wait has a predicate over the state, so a
// stop or a continue that comes between the thread's check and its wait is
// never lost. Halting is cooperative: the thread notices it at a line
// boundary or in a pause.
//
// What the thread wants done on the screen is queued here and run by the
// user-interface thread (Drain), which never waits for the macro thread:
// its calls take the mutex only for a moment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macrohost.h"

inline constexpr int32_t kMacroPlaying = 0;
inline constexpr int32_t kMacroIdle = 1;
inline constexpr int32_t kMacroHalted = 2;
inline constexpr int32_t kMacroWaitingForStop = 3;
inline constexpr int32_t kMacroHaltedWhileWaiting = 4;
inline constexpr int32_t kMacroRecording = 5;

class CMacroControl {
public:
    using UiOp = std::function<void(CMacroHost&)>;

    explicit CMacroControl(CMacroClock& clock);
    ~CMacroControl();
    CMacroControl(const CMacroControl&) = delete;
    CMacroControl& operator=(const CMacroControl&) = delete;

    CMacroClock& Clock() { return m_clock; }
    int32_t State() const;

    // --- user-interface thread ------------------------------------------
    // The Halt Macro command: 0 -> 2, 2 -> 0, 3 -> 4, 4 -> 3; 1 and 5 stay.
    struct HaltStep {
        int32_t from;
        int32_t to;
    };
    HaltStep Halt();
    // The Stop Macro command (and the end of a macro by a failed save): state
    // 1; a halted or waiting thread wakes and ends without another command.
    // Returns the state before.
    int32_t Stop();
    // The measurement-stop event: 3 -> 0 (the thread goes on), 4 -> 2 (it
    // stays halted).
    void MeasurementStopped();
    // Recording: 1 -> 5 (false in any other state) and 5 -> 1.
    bool BeginRecording();
    void EndRecording();
    // PlayMacro: 1 -> 0; false in any other state.
    bool BeginPlaying();

    // Called on the macro thread, without the lock, each time something was
    // queued; it must not block (it posts an event to the user-interface
    // thread, which then calls Drain).
    void SetWake(std::function<void()> wake);
    // Runs the queued operations in order; returns how many ran.
    int Drain(CMacroHost& host);
    bool HasQueued() const;

    // --- macro thread ----------------------------------------------------
    // A line boundary: waits while halted. False when the macro is to end.
    bool ProceedToLine();
    // A pause on the clock; a halt in it waits for the continue (the pause
    // still ends where it would have). False when the macro is stopped.
    bool Pause(std::chrono::milliseconds duration);
    // WAITFORSTOPMEASUREMENT: while `measuring` holds (looked at under the
    // lock, so that the stop event cannot slip between), state 3 and wait
    // until the user interface resumes the thread. False when stopped.
    bool WaitForMeasurementEnd(const std::function<bool()>& measuring);
    // HALTMACRO: state 2 and wait for the continue. False when stopped.
    bool HaltSelf();
    // Queues an operation for the user-interface thread.
    void Post(UiOp op);
    // Queues an operation and waits until it has run. False when the macro
    // was stopped first; the operation then never runs.
    bool Call(UiOp op);
    // Opens a box and waits until it was confirmed. False when stopped.
    bool ShowBox(const std::string& text, const std::string& title);
    // The end of the thread: state 1.
    void Finish();

private:
    struct Entry {
        UiOp op;
        bool started = false;
        bool done = false;
        bool cancelled = false;
    };
    // What a box's confirmation reaches after the control may have gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
    };
    bool StoppedLocked() const { return m_state == kMacroIdle; }
    void WaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until);
    void Enqueue(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Entry>& entry);

    CMacroClock& m_clock;
    std::shared_ptr<Shared> m_shared;
    int32_t m_state = kMacroIdle;
    std::deque<std::shared_ptr<Entry>> m_queue;
    std::function<void()> m_wake;
};
