// The thread that watches the data-model events for the user interface.
//
// Qt's event loop cannot wait on the events of other processes, so a thread
// does: armed, it waits until one of the events is signalled, posts one
// "data ready" event to a receiver on the user-interface thread and then
// rests until it is armed again. The receiver handles the signalled events
// (resetting each first) and re-arms it, so that a burst of signals makes
// one post and no event is lost between two waits.
#pragma once

#include <QEvent>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/os/event.h"

class QObject;

class CDataEventWaiter {
public:
    // The type of the posted event.
    static QEvent::Type DataReadyType();

    // Watches `events` (all of this instance) for `receiver`. Starts unarmed.
    CDataEventWaiter(std::span<os::Event* const> events, QObject* receiver);
    ~CDataEventWaiter();
    CDataEventWaiter(const CDataEventWaiter&) = delete;
    CDataEventWaiter& operator=(const CDataEventWaiter&) = delete;

    // The next signal (or one already there) posts the data-ready event.
    void Arm();
    // Ends the thread; no post after it returns.
    void Stop();

private:
    void Run();

    std::vector<os::Event*> m_events;  // the watched ones, then the stop event
    QObject* m_receiver;
    std::optional<os::Event> m_stop;
    std::mutex m_mutex;
    std::condition_variable m_armed;
    bool m_isArmed = false;
    bool m_stopping = false;
    std::thread m_thread;
};
