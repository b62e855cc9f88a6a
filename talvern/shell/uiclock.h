// The one clock of the user interface: the time now and single-shot timers.
//
// Every time-out and pause of the user interface (the idle time before the
// screen saver, the error box's time-out, the pauses the panels take) runs
// on the shell's clock, so that a test can put its own clock in and move
// time on at will instead of waiting. User-interface thread only; timer
// callbacks run on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

class CUiClock {
public:
    using Callback = std::function<void()>;
    virtual ~CUiClock() = default;

    // Time since an arbitrary start of this clock.
    virtual std::chrono::milliseconds Now() const = 0;
    // Runs `callback` once after `delay`; the id (never 0) kills it.
    virtual uint32_t StartTimer(std::chrono::milliseconds delay, Callback callback) = 0;
    // An id that has fired or is unknown changes nothing.
    virtual void KillTimer(uint32_t id) = 0;
    virtual bool IsRunning(uint32_t id) const = 0;
    // Blocks the user interface for `duration`, as the panels' pauses do.
    virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// The real clock: steady time, Qt timers on the event loop.
class CSteadyUiClock : public CUiClock {
public:
    CSteadyUiClock();
    ~CSteadyUiClock() override;

    std::chrono::milliseconds Now() const override;
    uint32_t StartTimer(std::chrono::milliseconds delay, Callback callback) override;
    void KillTimer(uint32_t id) override;
    bool IsRunning(uint32_t id) const override;
    void Pause(std::chrono::milliseconds duration) override;

private:
    std::chrono::steady_clock::time_point m_start;
    uint32_t m_nextId = 1;
    std::map<uint32_t, std::unique_ptr<QTimer>> m_timers;
};

// A clock that stands still until it is moved on (tests). Moving it fires
// every timer that falls due, in the order of their due times; a pause moves
// it on by the pause.
class CManualUiClock : public CUiClock {
public:
    std::chrono::milliseconds Now() const override { return m_now; }
    uint32_t StartTimer(std::chrono::milliseconds delay, Callback callback) override;
    void KillTimer(uint32_t id) override;
    bool IsRunning(uint32_t id) const override;
    void Pause(std::chrono::milliseconds duration) override;

    void Advance(std::chrono::milliseconds by);
    std::chrono::milliseconds TotalPaused() const { return m_paused; }
    size_t PendingTimers() const { return m_timers.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        Callback callback;
    };
    std::chrono::milliseconds m_now{0};
    std::chrono::milliseconds m_paused{0};
    uint32_t m_nextId = 1;
    std::map<uint32_t, Timer> m_timers;
};
