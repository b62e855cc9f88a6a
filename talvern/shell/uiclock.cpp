/*
 * Implements two clocks behind one interface: one runs on steady time and Qt's event loop, the
 * other stands still until Advance or Pause moves it. Both hold pending timers in a map by id, and
 * an entry leaves the map before its callback runs, so the callback can start or kill timers.
 */
#include "talvern/shell/uiclock.h"

#include <QTimer>

#include <thread>

CSteadyUiClock::CSteadyUiClock() : m_start(std::chrono::steady_clock::now()) {}

// Defined here, where QTimer is complete, because the map's unique_ptr needs that to delete one.
CSteadyUiClock::~CSteadyUiClock() = default;

std::chrono::milliseconds CSteadyUiClock::Now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
}

uint32_t CSteadyUiClock::StartTimer(std::chrono::milliseconds delay, Callback callback)
{
    const uint32_t id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id, cb = std::move(callback)] {
        // Forget the timer first: the callback may start a new one.
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        // The timer is still emitting the signal that runs this lambda, so its deletion must wait
        // for the event loop.
        it->second.release()->deleteLater();
        m_timers.erase(it);
        cb();
    });
    timer->start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(delay.count(), INT32_MAX)));
    m_timers.emplace(id, std::move(timer));
    return id;
}

void CSteadyUiClock::KillTimer(uint32_t id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    m_timers.erase(it);
}

bool CSteadyUiClock::IsRunning(uint32_t id) const
{
    return m_timers.count(id) != 0;
}

// Timers that fall due during the sleep fire only once the event loop runs again; the manual clock
// fires them inside Pause.
void CSteadyUiClock::Pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

uint32_t CManualUiClock::StartTimer(std::chrono::milliseconds delay, Callback callback)
{
    const uint32_t id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1;
    m_timers.emplace(id, Timer{m_now + std::max(delay, std::chrono::milliseconds{0}), std::move(callback)});
    return id;
}

void CManualUiClock::KillTimer(uint32_t id)
{
    m_timers.erase(id);
}

bool CManualUiClock::IsRunning(uint32_t id) const
{
    return m_timers.count(id) != 0;
}

void CManualUiClock::Pause(std::chrono::milliseconds duration)
{
    m_paused += duration;
    Advance(duration);
}

void CManualUiClock::Advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds target = m_now + by;
    for (;;) {
        // The earliest timer due by the target; ties go by start order.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // The strict comparison keeps the lower id on a tie. The search starts over after each
            // callback, which may have added timers: in Advance(40) from 0, a callback at 10 that
            // starts a 20 ms timer sees it fire at 30.
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        m_now = std::max(m_now, next->second.due);
        Callback cb = std::move(next->second.callback);
        m_timers.erase(next);
        cb();
    }
    // A pause inside a callback may have moved the clock further.
    m_now = std::max(m_now, target);
}
