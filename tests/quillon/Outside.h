// The outside component of the bus libraries, as the tests play it: a host
// that allocates the session record, a status handler, and the calls through
// the operations table. The bus side is the simulated driver's controller.
#pragma once

#include "quillon/quillon.h"

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace outside {

class Host {
public:
    Host()
    {
        host_.allocate = quillon_TokenOf(reinterpret_cast<const void*>(&Allocate));
        host_.free = quillon_TokenOf(reinterpret_cast<const void*>(&Free));
    }
    ~Host()
    {
        quillon_ReleaseToken(host_.allocate);
        quillon_ReleaseToken(host_.free);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    QuillonHost* Get() { return &host_; }
    int Live() const { return live_.load(); }
    void FailAllocation(bool fail) { fail_ = fail; }

private:
    static Host* Of(QuillonHost* h) { return reinterpret_cast<Host*>(h); }
    static void* Allocate(QuillonHost* h, uint32_t size)
    {
        Host* self = Of(h);
        if (self->fail_)
            return nullptr;
        void* p = std::malloc(size);
        std::memset(p, 0xCD, size);   // as a fresh heap block might hold
        ++self->live_;
        return p;
    }
    static void Free(QuillonHost* h, void* p)
    {
        --Of(h)->live_;
        std::free(p);
    }

    QuillonHost host_{};   // first: the library is handed its address
    std::atomic<int> live_{0};
    bool fail_ = false;
};

// What the caller's status handler saw; its result is status + 1000.
struct StatusLog {
    std::mutex lock;
    std::vector<uint16_t> statuses;
    int32_t bias = 1000;
};
inline StatusLog g_status;

inline int32_t StatusHandler(QuillonSession*, uint16_t status)
{
    std::lock_guard guard(g_status.lock);
    g_status.statuses.push_back(status);
    return g_status.bias + status;
}

inline std::vector<uint16_t> TakeStatuses()
{
    std::lock_guard guard(g_status.lock);
    return std::exchange(g_status.statuses, {});
}

// Open parameters 1..12 as the tests pass them (7 is the host).
struct OpenParams {
    uint32_t p[13] = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
};

inline QuillonSession* Open(Host& host, const OpenParams& o = {})
{
    return quillon_openMSWin(o.p[1], o.p[2], o.p[3], o.p[4], o.p[5], o.p[6], host.Get(), o.p[8], o.p[9],
                             o.p[10], o.p[11], o.p[12]);
}

inline QuillonOps& Ops(QuillonSession* s)
{
    return *static_cast<QuillonOps*>(quillon_AddressOf(s->ops));
}

template <class F>
F Op(QuillonSession* s, uint32_t QuillonOps::*slot)
{
    return quillon_Function<F>(Ops(s).*slot);
}

template <class F>
F Field(uint32_t token)
{
    return quillon_Function<F>(token);
}

// Everything a session could leave open, to compare before and after.
struct Snapshot {
    size_t handles;
    size_t tokens;
    size_t files;
    size_t sessions;
    int allocations;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const Host& host)
{
    return {kern32::HandleCount(), kern32::AddressTokenCount(), qmibdrv::bus::OpenFiles(),
            qmibdrv::bus::Sessions().size(), host.Live()};
}

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s)
{
    return os << "{handles " << s.handles << ", tokens " << s.tokens << ", files " << s.files
              << ", sessions " << s.sessions << ", allocations " << s.allocations << "}";
}

// Waits for a condition that the notification thread makes true.
class Signal {
public:
    template <class F>
    void Change(F&& f)
    {
        {
            std::lock_guard guard(lock_);
            f();
        }
        changed_.notify_all();
    }
    template <class P>
    bool WaitFor(P&& pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, limit, pred);
    }
    std::mutex& Lock() { return lock_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

}  // namespace outside
