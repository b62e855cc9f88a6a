// Handles, events, threads, alertable waits and APCs.
//
// Everything waitable is guarded by one kernel lock and one condition
// variable that is broadcast on every change (an event set, a thread ended,
// an APC queued). The bus libraries run a handful of threads, so one lock is
// simpler to get right than one per object and costs nothing measurable.
#include "platform/kern32/Kern32.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace kern32 {

// Imitates a small part of the Win32 kernel on standard C++ threads. The handle table maps numbers
// to shared objects, and a call copies the shared pointer out before using it, so closing a handle
// does not destroy an object that another thread is waiting on. Setters change state under the
// lock and then broadcast; WaitForObject rechecks its own APC queue and its object after each
// wake-up. Methods ending in Locked expect the lock to be held, and since it is not recursive,
// nothing run under it may call the public functions. Failures leave their reason in a per-thread
// last error.
struct KernelAccess {
    static bool Waitable(const Object& o) { return o.Waitable(); }
    static bool Signalled(const Object& o) { return o.SignalledLocked(); }
    static void Acquired(Object& o) { o.AcquiredLocked(); }
};

// Owned by its thread through t_self; other threads refer to it only weakly through ThreadRef, so
// a queue does not outlive its thread just because someone may still post to it.
struct ThreadState {
    struct Apc {
        ApcProc proc;
        uint32_t param;
    };
    std::deque<Apc> apcs;   // kernel lock
    bool alive = true;      // kernel lock
};

namespace {

struct Kernel {
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_map<Handle, std::shared_ptr<Object>> handles;
    Handle next = 0x100;    // multiples of 4, as handles usually are
    // The failure switches are atomic because they are read without the kernel lock.
    std::atomic<int> failEvents{0};
    std::atomic<int> failThreads{0};
    std::atomic<bool> failPriority{false};
};

Kernel& K()
{
    static Kernel* kernel = new Kernel;   // outlives every static destructor
    return *kernel;
}

thread_local uint32_t t_lastError = 0;
thread_local std::shared_ptr<ThreadState> t_self;

// Created on first use, so threads that CreateThread did not start, such as the main thread, also
// get an APC queue.
std::shared_ptr<ThreadState>& Self()
{
    if (!t_self)
        t_self = std::make_shared<ThreadState>();
    return t_self;
}

// Uses up one pending failure. A failed exchange reloads n, so concurrent callers never take the
// same one: after a count of 2, exactly two calls return true and the counter stays at 0.
bool TakeFailure(std::atomic<int>& counter)
{
    int n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

class EventObject final : public Object {
public:
    EventObject(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}
    void SetLocked(bool state) { set_ = state; }

private:
    bool Waitable() const override { return true; }
    bool SignalledLocked() const override { return set_; }
    void AcquiredLocked() override
    {
        // An auto-reset event is cleared by the wait it satisfies, under the same lock as the
        // test, so one SetEvent releases one waiter; a manual one stays set for all until
        // ResetEvent.
        if (!manual_)
            set_ = false;
    }
    const bool manual_;
    bool set_;
};

class ThreadObject final : public Object {
public:
    bool started = false;            // kernel lock, as the rest
    bool ended = false;
    uint32_t exitCode = kStillActive;
    pid_t tid = 0;

private:
    bool Waitable() const override { return true; }
    bool SignalledLocked() const override { return ended; }
};

}  // namespace

// ---- handles ---------------------------------------------------------------

Handle InsertObject(std::shared_ptr<Object> obj)
{
    if (!obj)
        return kNoHandle;
    Kernel& k = K();
    std::lock_guard guard(k.lock);
    Handle h = k.next;
    // After a wrap-around the counter may meet reserved values or handles still open, so those are
    // skipped. Normally the first handle is 0x100 and the next 0x104.
    while (h == kNoHandle || h == kInvalidHandle || k.handles.count(h))
        h += 4;
    k.next = h + 4;
    k.handles.emplace(h, std::move(obj));
    return h;
}

std::shared_ptr<Object> ObjectOf(Handle h)
{
    Kernel& k = K();
    std::lock_guard guard(k.lock);
    auto it = k.handles.find(h);
    return it == k.handles.end() ? nullptr : it->second;
}

bool CloseHandle(Handle h)
{
    std::shared_ptr<Object> obj;   // let go outside the lock: a driver's object cleans up in its destructor
    {
        Kernel& k = K();
        std::lock_guard guard(k.lock);
        auto it = k.handles.find(h);
        if (it == k.handles.end()) {
            t_lastError = kErrorInvalidHandle;
            return false;
        }
        obj = std::move(it->second);
        k.handles.erase(it);
    }
    obj.reset();
    return true;
}

size_t HandleCount()
{
    Kernel& k = K();
    std::lock_guard guard(k.lock);
    return k.handles.size();
}

// ---- events ----------------------------------------------------------------

Handle CreateEvent(bool manualReset, bool initiallySet)
{
    if (TakeFailure(K().failEvents)) {
        t_lastError = kErrorNotEnoughMemory;
        return kNoHandle;
    }
    return InsertObject(std::make_shared<EventObject>(manualReset, initiallySet));
}

static bool ChangeEvent(Handle h, bool state)
{
    auto ev = ObjectAs<EventObject>(h);
    if (!ev) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    Kernel& k = K();
    {
        std::lock_guard guard(k.lock);
        ev->SetLocked(state);
    }
    // Only setting can end a wait, so a reset wakes nobody. The state was changed under the lock,
    // so a waiter cannot miss it between its check and its sleep.
    if (state)
        k.changed.notify_all();
    return true;
}

bool SetEvent(Handle h) { return ChangeEvent(h, true); }
bool ResetEvent(Handle h) { return ChangeEvent(h, false); }

uint32_t WaitForObject(Handle h, uint32_t timeoutMs, bool alertable)
{
    auto obj = ObjectOf(h);
    if (!obj || !KernelAccess::Waitable(*obj)) {
        t_lastError = kErrorInvalidHandle;
        return kWaitFailed;
    }
    std::shared_ptr<ThreadState> self = alertable ? Self() : nullptr;
    Kernel& k = K();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A zero timeout polls: the loop looks once at the queue and the object and returns without
    // sleeping.
    bool timedOut = timeoutMs == 0;
    std::unique_lock lock(k.lock);
    for (;;) {
        // APCs come before the object. If both are ready, the wait returns kWaitIoCompletion and
        // leaves an auto-reset event set for the next wait.
        if (self && !self->apcs.empty()) {
            // Run every queued APC, also those queued while one runs.
            while (!self->apcs.empty()) {
                // Copied and removed before unlocking, since the queue may grow while the
                // procedure runs. The lock must be free then, because the procedure may itself set
                // events or queue APCs.
                ThreadState::Apc apc = self->apcs.front();
                self->apcs.pop_front();
                lock.unlock();
                apc.proc(apc.param);
                lock.lock();
            }
            return kWaitIoCompletion;
        }
        // Each broadcast wakes all waiters, whatever they wait for, so the state is tested anew
        // each time. For an auto-reset event the first thread to get the lock takes it and the
        // others sleep on.
        if (KernelAccess::Signalled(*obj)) {
            KernelAccess::Acquired(*obj);
            return kWaitObject0;
        }
        if (timedOut)
            return kWaitTimeout;
        if (timeoutMs == kInfinite)
            k.changed.wait(lock);
        else if (k.changed.wait_until(lock, deadline) == std::cv_status::timeout)
            timedOut = true;   // one more look before giving up
    }
}

// ---- threads ---------------------------------------------------------------

Handle CreateThread(ThreadProc proc, void* param)
{
    if (TakeFailure(K().failThreads)) {
        t_lastError = kErrorNotEnoughMemory;
        return kNoHandle;
    }
    auto obj = std::make_shared<ThreadObject>();
    Kernel& k = K();
    try {
        // Detached: like a Win32 thread it runs on after its handle is closed.
        std::thread([obj, proc, param] {
            Kernel& k = K();
            std::shared_ptr<ThreadState> self = Self();
            {
                std::lock_guard guard(k.lock);
                obj->tid = gettid();
                obj->started = true;
            }
            k.changed.notify_all();
            const uint32_t code = proc(param);
            {
                std::lock_guard guard(k.lock);
                self->alive = false;     // APCs still queued are dropped, as Windows does
                self->apcs.clear();
            }
            // The thread lets go of its state before it reports its end, so whoever has seen it
            // end can no longer queue an APC to it. A QueueApc holding a reference at this moment
            // finds alive false.
            self.reset();
            t_self.reset();
            {
                std::lock_guard guard(k.lock);
                obj->exitCode = code;
                obj->ended = true;
            }
            k.changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        t_lastError = kErrorNotEnoughMemory;
        return kNoHandle;
    }
    {
        // The priority call needs the thread's id.
        std::unique_lock lock(k.lock);
        // The handle is handed out only once tid is set, so SetThreadPriority never sees a thread
        // without an id. The procedure may already be running, or even have finished, when
        // CreateThread returns.
        k.changed.wait(lock, [&] { return obj->started; });
    }
    return InsertObject(obj);
}

bool GetExitCodeThread(Handle h, uint32_t* code)
{
    auto t = ObjectAs<ThreadObject>(h);
    if (!t || code == nullptr) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    // exitCode and ended change together under this lock, so the caller reads kStillActive until
    // the thread has ended.
    std::lock_guard guard(K().lock);
    *code = t->exitCode;
    return true;
}

bool SetThreadPriority(Handle h, ThreadPriority priority)
{
    auto t = ObjectAs<ThreadObject>(h);
    if (!t) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    if (K().failPriority.load()) {
        t_lastError = kErrorAccessDenied;
        return false;
    }
    pid_t tid;
    {
        std::lock_guard guard(K().lock);
        if (t->ended) {
            t_lastError = kErrorInvalidHandle;
            return false;
        }
        tid = t->tid;
    }
    // Linux threads have a nice value each; one step from the process's own
    // stands for the Win32 levels above and below normal.
    errno = 0;
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells an error from a
    // result.
    int base = getpriority(PRIO_PROCESS, getpid());
    if (base == -1 && errno != 0)
        base = 0;
    int nice = base;
    if (priority == ThreadPriority::AboveNormal)
        nice = base - 1;
    else if (priority == ThreadPriority::BelowNormal)
        nice = base + 1;
    // Keeps the step within the Linux range: from a base of 19, BelowNormal gives 20 and is cut
    // back to 19. Going below the base usually needs a privilege, and a refusal is reported as
    // access denied.
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
        t_lastError = kErrorAccessDenied;
        return false;
    }
    return true;
}

ThreadRef CurrentThread()
{
    return Self();
}

bool QueueApc(const ThreadRef& thread, ApcProc proc, uint32_t param)
{
    std::shared_ptr<ThreadState> target = thread.lock();
    if (!target || proc == nullptr) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    Kernel& k = K();
    {
        std::lock_guard guard(k.lock);
        // Tested under the lock that also covers clearing the queue at thread end, so no APC can
        // slip in after the clearing.
        if (!target->alive) {
            t_lastError = kErrorInvalidHandle;
            return false;
        }
        target->apcs.push_back({proc, param});
    }
    k.changed.notify_all();
    return true;
}

// ---- last error ------------------------------------------------------------

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

// ---- test interface --------------------------------------------------------

namespace test {
void FailNextEvents(int count) { K().failEvents.store(count); }
void FailNextThreads(int count) { K().failThreads.store(count); }
void FailPriority(bool fail) { K().failPriority.store(fail); }
}  // namespace test

}  // namespace kern32
