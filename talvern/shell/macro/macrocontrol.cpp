/*
 * One mutex guards the macro state and the queue of screen operations, and one condition variable
 * announces changes to both. The macro thread queues operations with Post, Call or ShowBox and
 * sleeps on a predicate; the user-interface thread runs them in Drain and moves the state with
 * Halt, Stop and MeasurementStopped. The idle state doubles as the stop signal, which the macro
 * thread's waits check before they report success. Operations and the wake callback run with the
 * mutex released, so they may call back into this class.
 */
#include "talvern/shell/macro/macrocontrol.h"

#include <utility>

const char* MacroFrameOpName(MacroFrameOp op)
{
    // Without a default, a compiler that checks switches can point out an operation that has no
    // name here; a value outside the enum gives "?".
    switch (op) {
    case MacroFrameOp::TraceEventView: return "TraceEventView";
    case MacroFrameOp::ViewTrace: return "ViewTrace";
    case MacroFrameOp::ShowAveraging: return "ShowAveraging";
    case MacroFrameOp::Save: return "Save";
    case MacroFrameOp::ResetPlotOffset: return "ResetPlotOffset";
    case MacroFrameOp::SetEventBar: return "SetEventBar";
    case MacroFrameOp::LockTable: return "LockTable";
    case MacroFrameOp::RelabelComment: return "RelabelComment";
    case MacroFrameOp::StoreVerticalOffsets: return "StoreVerticalOffsets";
    }
    return "?";
}

CMacroControl::CMacroControl(CMacroClock& clock) : m_clock(clock), m_shared(std::make_shared<Shared>()) {}

CMacroControl::~CMacroControl() = default;

int32_t CMacroControl::State() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_state;
}

CMacroControl::HaltStep CMacroControl::Halt()
{
    std::lock_guard lock(m_shared->mutex);
    const int32_t from = m_state;
    switch (m_state) {
    case kMacroPlaying: m_state = kMacroHalted; break;
    case kMacroHalted: m_state = kMacroPlaying; break;
    case kMacroWaitingForStop: m_state = kMacroHaltedWhileWaiting; break;
    case kMacroHaltedWhileWaiting: m_state = kMacroWaitingForStop; break;
    default: break;
    }
    // Both directions need the wake: a continue releases a halted thread, and a halt takes a
    // pausing thread off the clock so that it waits for the continue instead.
    m_shared->cv.notify_all();
    return {from, m_state};
}

int32_t CMacroControl::Stop()
{
    std::lock_guard lock(m_shared->mutex);
    const int32_t from = m_state;
    // The queue is left alone: operations already posted still run at the next Drain, and only a
    // waiting Call takes its own entry back.
    m_state = kMacroIdle;
    m_shared->cv.notify_all();
    return from;
}

void CMacroControl::MeasurementStopped()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_state == kMacroWaitingForStop)
        m_state = kMacroPlaying;
    else if (m_state == kMacroHaltedWhileWaiting)
        m_state = kMacroHalted;
    m_shared->cv.notify_all();
}

bool CMacroControl::BeginRecording()
{
    std::lock_guard lock(m_shared->mutex);
    // Test and change happen under one lock, so recording and playing cannot both start from idle.
    if (m_state != kMacroIdle)
        return false;
    m_state = kMacroRecording;
    return true;
}

void CMacroControl::EndRecording()
{
    std::lock_guard lock(m_shared->mutex);
    // The test keeps a late call from ending a macro that is playing.
    if (m_state == kMacroRecording)
        m_state = kMacroIdle;
}

bool CMacroControl::BeginPlaying()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_state != kMacroIdle)
        return false;
    m_state = kMacroPlaying;
    return true;
}

void CMacroControl::SetWake(std::function<void()> wake)
{
    std::lock_guard lock(m_shared->mutex);
    m_wake = std::move(wake);
}

int CMacroControl::Drain(CMacroHost& host)
{
    int ran = 0;
    for (;;) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(m_shared->mutex);
            // Clearing the front on each pass is enough, because a cancelled entry further back
            // gets there in its turn.
            while (!m_queue.empty() && m_queue.front()->cancelled)
                m_queue.pop_front();
            if (m_queue.empty())
                return ran;
            entry = m_queue.front();
            m_queue.pop_front();
            // Set under the same lock as the removal from the queue: from here on Call can no
            // longer withdraw the entry and waits for done.
            entry->started = true;
        }
        // Run without the mutex, which is not recursive, so the operation may use this object.
        // Whatever it queues is run by this same Drain.
        entry->op(host);
        ++ran;
        std::lock_guard lock(m_shared->mutex);
        entry->done = true;
        m_shared->cv.notify_all();
    }
}

bool CMacroControl::HasQueued() const
{
    std::lock_guard lock(m_shared->mutex);
    for (const auto& entry : m_queue)
        if (!entry->cancelled)
            return true;
    return false;
}

void CMacroControl::WaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until)
{
    // The predicate runs with the mutex held, so it must read the members directly; calling
    // State() here would deadlock.
    while (!until())
        m_shared->cv.wait(lock);
}

bool CMacroControl::ProceedToLine()
{
    std::unique_lock lock(m_shared->mutex);
    WaitLocked(lock, [this] { return m_state != kMacroHalted; });
    return !StoppedLocked();
}

bool CMacroControl::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_shared->mutex);
    // A stopped macro does not look at the clock: a thread left behind at
    // the program's end may outlive it.
    if (StoppedLocked())
        return false;
    // Fixed once, so halted time counts towards the pause. A 1000 ms pause begun at 5000 and
    // halted from 5200 to 5500 still ends at 6000; if the halt lasts until 7000, it ends on the
    // continue.
    const auto deadline = m_clock.Now() + duration;
    for (;;) {
        if (StoppedLocked())
            return false;
        if (m_state == kMacroHalted)
            m_shared->cv.wait(lock);
        else if (m_clock.Now() >= deadline)
            return true;
        else
            m_clock.WaitUntil(lock, m_shared->cv, deadline);
    }
}

bool CMacroControl::WaitForMeasurementEnd(const std::function<bool()>& measuring)
{
    std::unique_lock lock(m_shared->mutex);
    if (StoppedLocked())
        return false;
    // Called with the mutex held, so it must not call a locking method of this class.
    // MeasurementStopped needs the same mutex and therefore cannot run between this look and the
    // change to state 3.
    if (!measuring())
        return true;
    if (m_state == kMacroPlaying)
        m_state = kMacroWaitingForStop;
    // A halt during the wait takes the path 3, 4, then 2 when the measurement ends; only the next
    // Halt gives 0 and lets the thread go on.
    WaitLocked(lock, [this] { return m_state == kMacroPlaying || m_state == kMacroIdle; });
    return !StoppedLocked();
}

bool CMacroControl::HaltSelf()
{
    std::unique_lock lock(m_shared->mutex);
    // Checked first, since writing the halted state over idle would bring a stopped macro back to
    // life.
    if (StoppedLocked())
        return false;
    m_state = kMacroHalted;
    WaitLocked(lock, [this] { return m_state == kMacroPlaying || m_state == kMacroIdle; });
    return !StoppedLocked();
}

void CMacroControl::Enqueue(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Entry>& entry)
{
    m_queue.push_back(entry);
    // Copied under the lock because SetWake may replace m_wake while the lock is released. The
    // state can change in that gap too, so callers test their predicate afterwards.
    const std::function<void()> wake = m_wake;
    lock.unlock();
    if (wake)
        wake();
    lock.lock();
}

void CMacroControl::Post(UiOp op)
{
    auto entry = std::make_shared<Entry>();
    entry->op = std::move(op);
    std::unique_lock lock(m_shared->mutex);
    Enqueue(lock, entry);
}

// Must not be called on the thread that runs Drain, which would then wait for itself. On return
// the operation has either finished or will never start, so it may refer to the caller's local
// variables.
bool CMacroControl::Call(UiOp op)
{
    auto entry = std::make_shared<Entry>();
    entry->op = std::move(op);
    std::unique_lock lock(m_shared->mutex);
    Enqueue(lock, entry);
    // Once the user-interface thread has begun it, it finishes it quickly;
    // before that a stop takes it back.
    WaitLocked(lock, [&] { return entry->done || (StoppedLocked() && !entry->started); });
    if (!entry->done) {
        // The lock has been held since the predicate was true, so Drain cannot start the entry
        // before it is marked.
        entry->cancelled = true;
        return false;
    }
    return true;
}

bool CMacroControl::ShowBox(const std::string& text, const std::string& title)
{
    // On the heap because the box can be confirmed after a stop has already ended this call; the
    // weak pointer likewise covers a control that is gone by then.
    auto confirmed = std::make_shared<bool>(false);
    std::weak_ptr<Shared> shared = m_shared;
    Post([text, title, confirmed, shared](CMacroHost& host) {
        host.OpenBox(text, title, [confirmed, shared] {
            if (auto s = shared.lock()) {
                std::lock_guard lock(s->mutex);
                *confirmed = true;
                s->cv.notify_all();
            }
        });
    });
    std::unique_lock lock(m_shared->mutex);
    WaitLocked(lock, [&] { return *confirmed || StoppedLocked(); });
    return *confirmed;
}

void CMacroControl::Finish()
{
    std::lock_guard lock(m_shared->mutex);
    m_state = kMacroIdle;
    m_shared->cv.notify_all();
}
