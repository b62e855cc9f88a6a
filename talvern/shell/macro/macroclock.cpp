/*
 * Three ways of telling time sit behind one pause interface: steady time, virtual time that jumps
 * to each deadline, and time that moves only in Advance. The shared Sleep is a loop over Now and
 * WaitUntil, while the manual clock keeps its sleepers on a condition variable of its own.
 * WaitUntil is entered with the caller's lock held and may return early, so callers loop. In the
 * manual clock the caller's mutex is taken before m_mutex, and Advance lets go of m_mutex before
 * it touches a caller's mutex, so the two orders cannot deadlock.
 */
#include "talvern/shell/macro/macroclock.h"

#include <algorithm>

void CMacroClock::Sleep(std::chrono::milliseconds duration)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    const auto deadline = Now() + duration;
    // The loop absorbs early wakes; a zero duration never waits. On the instant clock at 0,
    // Sleep(500) makes one WaitUntil call, which sets the time to 500.
    while (Now() < deadline)
        WaitUntil(lock, cv, deadline);
}

std::chrono::milliseconds CSteadyMacroClock::Now() const
{
    // The cast cuts off fractions: 12.9 ms reads as 12, so a deadline never seems reached too
    // soon.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
}

void CSteadyMacroClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                  std::chrono::milliseconds deadline)
{
    cv.wait_until(lock, m_start + deadline);
}

std::chrono::milliseconds CInstantMacroClock::Now() const
{
    std::lock_guard guard(m_mutex);
    return m_now;
}

void CInstantMacroClock::WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                                   std::chrono::milliseconds deadline)
{
    std::lock_guard guard(m_mutex);
    // The maximum keeps time from running backwards: at 500, a deadline of 300 leaves 500. The
    // caller's lock stays held throughout.
    m_now = std::max(m_now, deadline);
}

std::chrono::milliseconds CManualMacroClock::Now() const
{
    std::lock_guard guard(m_mutex);
    return m_now;
}

void CManualMacroClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                  std::chrono::milliseconds deadline)
{
    {
        // Entered before the time is looked at again: an Advance after this
        // finds us and takes our mutex before it notifies, so its wake
        // cannot fall between our check and our wait.
        std::lock_guard guard(m_mutex);
        if (m_now >= deadline)
            return;
        m_waiters.push_back({lock.mutex(), &cv});
    }
    cv.wait(lock);
    std::lock_guard guard(m_mutex);
    // Threads sharing a cv also share its mutex, so their entries are interchangeable and erasing
    // the first match is enough.
    auto it = std::find_if(m_waiters.begin(), m_waiters.end(), [&](const Waiter& w) { return w.cv == &cv; });
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

void CManualMacroClock::Sleep(std::chrono::milliseconds duration)
{
    std::unique_lock guard(m_mutex);
    const auto deadline = m_now + duration;
    ++m_sleeping;
    // The wait gives up m_mutex so that Advance can get in. Sleep(50) begun at 100 wakes on
    // Advance(30), sees 130 and waits on for 150.
    m_sleepers.wait(guard, [&] { return m_now >= deadline; });
    --m_sleeping;
}

void CManualMacroClock::Advance(std::chrono::milliseconds by)
{
    std::vector<Waiter> waiters;
    {
        std::lock_guard guard(m_mutex);
        m_now += by;
        waiters = m_waiters;
    }
    // Sleepers test their deadline under m_mutex, where the time was changed, so they need no gate
    // like the one below. The caller must not hold a waiter's mutex, since the gate locks it.
    m_sleepers.notify_all();
    for (const Waiter& w : waiters) {
        { std::lock_guard gate(*w.mutex); }
        w.cv->notify_all();
    }
}

int CManualMacroClock::Waiting() const
{
    std::lock_guard guard(m_mutex);
    // A woken pause still counts until it has retaken its locks, so the number may lag just after
    // Advance.
    return static_cast<int>(m_waiters.size()) + m_sleeping;
}
