/*
 * Waits for data-model events in a thread of its own and tells the user interface by posting a Qt
 * event. Run sleeps on the condition variable until Arm or Stop wakes it, then blocks until an
 * event is signalled, and disarms itself with each post. The mutex guards both flags, and the
 * watched events must outlive the thread.
 */
#include "talvern/shell/app/dataeventwaiter.h"

#include <QCoreApplication>

#include <chrono>

QEvent::Type CDataEventWaiter::DataReadyType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CDataEventWaiter::CDataEventWaiter(std::span<os::Event* const> events, QObject* receiver)
    : m_events(events.begin(), events.end()), m_receiver(receiver), m_stop(os::Event::CreateUnnamed(os::ResetMode::Manual))
{
    if (m_stop)
        m_events.push_back(&*m_stop);
    m_thread = std::thread([this] { Run(); });
}

CDataEventWaiter::~CDataEventWaiter()
{
    Stop();
}

void CDataEventWaiter::Arm()
{
    {
        std::lock_guard lock(m_mutex);
        m_isArmed = true;
    }
    m_armed.notify_one();
}

void CDataEventWaiter::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_stop)
        m_stop->Set();
    m_armed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CDataEventWaiter::Run()
{
    using namespace std::chrono_literals;
    // The constructor appends the stop event last. Without one, Run returns before this index is
    // used.
    const std::size_t stopIndex = m_events.size() - 1;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_armed.wait(lock, [this] { return m_isArmed || m_stopping; });
            if (m_stopping)
                return;
        }
        if (!m_stop)
            return;
        const os::WaitAnyResult r = os::WaitAny(m_events, os::kInfinite);
        if (r.result == os::WaitResult::Signalled && r.index == stopIndex)
            return;
        if (r.result != os::WaitResult::Signalled) {
            // A failed wait would fail at once again: try again a little later.
            std::this_thread::sleep_for(100ms);
            continue;
        }
        // Test and post share the lock, so no post can follow once Stop has set its flag.
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_isArmed = false;
        QCoreApplication::postEvent(m_receiver, new QEvent(DataReadyType()));
    }
}
