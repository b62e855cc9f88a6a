// The clock of the macro player's pauses.
//
// Every pause of the player (the wait before each line, SLEEP, the macro
// delay, the polls of a scan or a print) runs on this clock, so that a test
// can put its own in: one that jumps to the end of each pause at once, or
// one that stands still until the test moves it on. A pause waits on the
// player's condition variable, so that a stop or a halt wakes it early.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

class CMacroClock {
public:
    virtual ~CMacroClock() = default;

    // Time since an arbitrary start of this clock.
    virtual std::chrono::milliseconds Now() const = 0;
    // Blocks on cv (lock held, as condition_variable::wait does) until the
    // clock reaches deadline, cv is notified, or a spurious wake; the caller
    // checks its predicate and the time again.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::chrono::milliseconds deadline) = 0;
    // A pause of a thread that waits on nothing else.
    virtual void Sleep(std::chrono::milliseconds duration);
};

// The real clock: steady time.
class CSteadyMacroClock : public CMacroClock {
public:
    std::chrono::milliseconds Now() const override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::chrono::milliseconds deadline) override;

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Virtual time that jumps to the end of every pause at once (tests, the
// benchmark): the pauses cost nothing, and their sum is kept.
class CInstantMacroClock : public CMacroClock {
public:
    std::chrono::milliseconds Now() const override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::chrono::milliseconds deadline) override;

private:
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_now{0};
};

// A clock that stands still until a test moves it on; moving it wakes every
// pause waiting on it.
class CManualMacroClock : public CMacroClock {
public:
    std::chrono::milliseconds Now() const override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::chrono::milliseconds deadline) override;
    void Sleep(std::chrono::milliseconds duration) override;

    void Advance(std::chrono::milliseconds by);
    // Pauses waiting on the clock now.
    int Waiting() const;

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_sleepers;
    std::chrono::milliseconds m_now{0};
    std::vector<Waiter> m_waiters;
    int m_sleeping = 0;
};
