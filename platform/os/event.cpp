#include "platform/os/event.h"

#include "platform/os/error.h"
#include "platform/os/instance.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace os {
namespace detail {

namespace {

// Entries of a waiter in an event: its slot and the slot's serial at the
// time, so that an entry left by a dead waiter is known once its slot is
// someone else's.
constexpr std::size_t kEntriesPerEvent = 8;
constexpr uint32_t kWaiterSlots = 1024;

uint32_t Entry(uint32_t slot, uint32_t serial)
{
    return (slot + 1) | (serial << 16);
}
uint32_t EntrySlot(uint32_t entry)
{
    return (entry & 0xFFFF) - 1;
}
uint32_t EntrySerial(uint32_t entry)
{
    return entry >> 16;
}

}  // namespace

// Waiters count themselves in `waiters` before they look at the state, and a
// setter looks at `waiters` after it advanced `generation`, so a setter that
// sees no waiter knows any later waiter will see the signal (all seq_cst).
// WaitAny's waiters enter themselves in `entries` likewise.
struct EventState {
    std::atomic<uint32_t> signalled;
    std::atomic<uint32_t> generation;
    std::atomic<uint32_t> waiters;
    std::atomic<uint32_t> entries[kEntriesPerEvent];
};

// The wake words of one instance's threads that wait on several events, in
// a small shared file of the instance.
struct WaiterTable {
    struct alignas(64) Slot {
        std::atomic<uint32_t> word;      // advanced by every set that concerns its waiter
        std::atomic<uint32_t> sleeping;  // the waiter is (about to be) in its futex wait
        std::atomic<uint32_t> owner;     // process id; 0 = free
        std::atomic<uint32_t> serial;    // counts the slot's owners
    };
    StateSegment segment;
    Slot* slots = nullptr;
    std::string folder;

    // Takes a free slot, or one whose owner is gone; nullopt when all are
    // held by living processes.
    std::optional<uint32_t> Claim()
    {
        const auto self = static_cast<uint32_t>(getpid());
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < kWaiterSlots; ++i) {
                uint32_t owner = slots[i].owner.load();
                const bool take = pass == 0 ? owner == 0 : owner != 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
                if (take && slots[i].owner.compare_exchange_strong(owner, self)) {
                    // Entries made under the old serial no longer wake anyone.
                    slots[i].serial.fetch_add(1);
                    slots[i].sleeping.store(0);
                    return i;
                }
            }
        }
        return std::nullopt;
    }

    void Release(uint32_t slot) { slots[slot].owner.store(0); }

    // One set of an event that `entry` waits on.
    void Wake(std::atomic<uint32_t>& entry)
    {
        uint32_t e = entry.load();
        if (e == 0)
            return;
        Slot& slot = slots[EntrySlot(e) % kWaiterSlots];
        if ((slot.serial.load() & 0xFFFF) != EntrySerial(e)) {
            entry.compare_exchange_strong(e, 0);  // a dead waiter's
            return;
        }
        slot.word.fetch_add(1);
        if (slot.sleeping.load() != 0)
            FutexWakeAll(&slot.word);
    }

    // Clears entries of waiters whose process is gone, for a new waiter
    // that finds an event's entries full.
    void Sweep(std::atomic<uint32_t>* entries)
    {
        for (std::size_t j = 0; j < kEntriesPerEvent; ++j) {
            uint32_t e = entries[j].load();
            if (e == 0)
                continue;
            const uint32_t owner = slots[EntrySlot(e) % kWaiterSlots].owner.load();
            if (owner == 0 || (kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH))
                entries[j].compare_exchange_strong(e, 0);
        }
    }
};

namespace {

void Advance(std::atomic<uint32_t>& generation, std::atomic<uint32_t>& waiters)
{
    generation.fetch_add(1);
    if (waiters.load() != 0)
        FutexWakeAll(&generation);
}

std::mutex g_tableLock;

// One waiter table per instance and process, kept while any event of the
// instance is open here (or a thread still holds a slot in it).
std::shared_ptr<WaiterTable> TableOfInstance()
{
    auto folder = InstanceFolder();
    if (!folder)
        return nullptr;
    std::lock_guard lock(g_tableLock);
    static auto* tables = new std::map<std::string, std::weak_ptr<WaiterTable>>;  // lives to the end
    if (auto existing = (*tables)[*folder].lock())
        return existing;
    auto segment = OpenState(*folder + "/waiters", sizeof(WaiterTable::Slot) * kWaiterSlots, [](void*) { return true; });
    if (!segment)
        return nullptr;
    auto table = std::make_shared<WaiterTable>(WaiterTable{std::move(*segment), nullptr, *folder});
    table->slots = static_cast<WaiterTable::Slot*>(table->segment.view.Data());
    (*tables)[*folder] = table;
    return table;
}

// Counts the forks this process came out of: a forked child must not take
// its parent's slots for its own.
std::atomic<unsigned> g_forkGeneration{0};

// This thread's slot in each table it waited through; given back when the
// thread ends.
class ThreadSlots {
public:
    ~ThreadSlots()
    {
        if (forks_ != g_forkGeneration.load())
            return;
        for (auto& [table, slot] : slots_)
            table->Release(slot);
    }
    std::optional<uint32_t> Of(const std::shared_ptr<WaiterTable>& table)
    {
        if (const unsigned forks = g_forkGeneration.load(); forks != forks_) {
            slots_.clear();  // the parent's
            forks_ = forks;
        }
        for (auto& [t, slot] : slots_)
            if (t == table)
                return slot;
        auto slot = table->Claim();
        if (slot)
            slots_.emplace_back(table, *slot);
        return slot;
    }

private:
    std::vector<std::pair<std::shared_ptr<WaiterTable>, uint32_t>> slots_;
    unsigned forks_ = g_forkGeneration.load();
};

[[maybe_unused]] const int g_atFork = pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1); });

thread_local ThreadSlots t_slots;

}  // namespace
}  // namespace detail

std::optional<Event> Event::OpenOrCreate(std::string_view name)
{
    auto path = detail::ObjectPath("evt", name);
    if (!path)
        return std::nullopt;
    auto table = detail::TableOfInstance();
    if (!table)
        return std::nullopt;
    auto segment = detail::OpenState(*path, sizeof(detail::EventState), [](void*) { return true; });
    if (!segment)
        return std::nullopt;
    Event e;
    e.name_ = std::string(name);
    e.created_ = segment->file.Created();
    e.segment_ = std::move(segment);
    e.state_ = static_cast<detail::EventState*>(e.segment_->view.Data());
    e.waiters_ = std::move(table);
    return e;
}

std::optional<Event> Event::CreateUnnamed(ResetMode mode)
{
    auto table = detail::TableOfInstance();
    if (!table)
        return std::nullopt;
    Event e;
    e.private_ = std::make_unique<detail::EventState>();
    e.state_ = e.private_.get();
    e.waiters_ = std::move(table);
    e.autoReset_ = mode == ResetMode::Auto;
    e.created_ = true;
    return e;
}

Event::Event(Event&& other) noexcept
    : name_(std::move(other.name_)),
      segment_(std::move(other.segment_)),
      private_(std::move(other.private_)),
      state_(other.state_),
      waiters_(std::move(other.waiters_)),
      autoReset_(other.autoReset_),
      created_(other.created_)
{
    other.segment_.reset();
    other.state_ = nullptr;
}

Event& Event::operator=(Event&& other) noexcept
{
    if (this != &other) {
        name_ = std::move(other.name_);
        segment_ = std::move(other.segment_);
        private_ = std::move(other.private_);
        state_ = other.state_;
        waiters_ = std::move(other.waiters_);
        autoReset_ = other.autoReset_;
        created_ = other.created_;
        other.segment_.reset();
        other.state_ = nullptr;
    }
    return *this;
}

Event::~Event() = default;

bool Event::Set()
{
    if (!state_)
        return detail::Fail("set on an empty event handle");
    if (state_->signalled.exchange(1) == 1)
        return true;  // already set: every waiter has been woken for it
    detail::Advance(state_->generation, state_->waiters);
    for (auto& entry : state_->entries)
        waiters_->Wake(entry);
    return true;
}

bool Event::Reset()
{
    if (!state_)
        return detail::Fail("reset on an empty event handle");
    state_->signalled.store(0);
    return true;
}

bool Event::IsSet() const
{
    return state_ && state_->signalled.load() != 0;
}

uint32_t Event::Sets() const
{
    return state_ ? state_->generation.load() : 0;
}

bool Event::TryTake()
{
    if (!autoReset_)
        return state_->signalled.load() != 0;
    uint32_t expected = 1;
    return state_->signalled.compare_exchange_strong(expected, 0);
}

WaitResult Event::Wait(std::chrono::milliseconds timeout)
{
    if (!state_) {
        detail::Fail("wait on an empty event handle");
        return WaitResult::Failed;
    }
    const auto deadline = detail::DeadlineAfter(timeout);
    state_->waiters.fetch_add(1);
    WaitResult result = WaitResult::TimedOut;
    for (;;) {
        const uint32_t generation = state_->generation.load();
        if (TryTake()) {
            result = WaitResult::Signalled;
            break;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            break;
        if (!detail::FutexWait(&state_->generation, generation, deadline)) {
            if (TryTake())
                result = WaitResult::Signalled;
            break;
        }
    }
    state_->waiters.fetch_sub(1);
    return result;
}

struct WaitAnyAccess {
    static detail::EventState* State(const Event& e) { return e.state_; }
    static const std::shared_ptr<detail::WaiterTable>& Table(const Event& e) { return e.waiters_; }
    static bool TryTake(Event& e) { return e.TryTake(); }
};

WaitAnyResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout)
{
    if (events.empty() || events.size() > kMaxWaitEvents) {
        detail::Fail("wait on 0 or more than 64 events");
        return {WaitResult::Failed, 0};
    }
    const std::shared_ptr<detail::WaiterTable>* table = nullptr;
    for (Event* e : events) {
        if (!e || !WaitAnyAccess::State(*e)) {
            detail::Fail("wait on an empty event handle");
            return {WaitResult::Failed, 0};
        }
        if (table && WaitAnyAccess::Table(*e)->folder != (*table)->folder) {
            detail::Fail("wait on events of different instances");
            return {WaitResult::Failed, 0};
        }
        table = &WaitAnyAccess::Table(*e);
    }
    auto scan = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (WaitAnyAccess::TryTake(*events[i]))
                return i;
        return std::nullopt;
    };
    const auto deadline = detail::DeadlineAfter(timeout);

    // Enter our slot in every event, so that their sets wake us; where that
    // cannot be done (no slot, an event's entries all taken) the wait looks
    // again every millisecond instead.
    const auto slot = detail::t_slots.Of(*table);
    detail::WaiterTable::Slot* mine = slot ? &(*table)->slots[*slot] : nullptr;
    std::array<int, kMaxWaitEvents> at{};
    bool poll = !mine;
    const uint32_t entry = mine ? detail::Entry(*slot, mine->serial.load() & 0xFFFF) : 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        at[i] = -1;
        if (!mine)
            continue;
        auto* entries = WaitAnyAccess::State(*events[i])->entries;
        for (int attempt = 0; attempt < 2 && at[i] < 0; ++attempt) {
            if (attempt == 1)
                (*table)->Sweep(entries);
            for (std::size_t j = 0; j < detail::kEntriesPerEvent; ++j) {
                uint32_t free = 0;
                if (entries[j].compare_exchange_strong(free, entry)) {
                    at[i] = static_cast<int>(j);
                    break;
                }
            }
        }
        poll = poll || at[i] < 0;
    }

    WaitAnyResult result{WaitResult::TimedOut, 0};
    for (;;) {
        const uint32_t word = mine ? mine->word.load() : 0;
        if (auto i = scan()) {
            result = {WaitResult::Signalled, *i};
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (deadline && now >= *deadline)
            break;
        bool timedOut = false;
        if (poll) {
            auto until = now + std::chrono::milliseconds(1);
            if (deadline && *deadline < until)
                until = *deadline;
            std::this_thread::sleep_until(until);
        } else {
            mine->sleeping.store(1);
            timedOut = !detail::FutexWait(&mine->word, word, deadline);
            mine->sleeping.store(0);
        }
        if (timedOut) {
            if (auto i = scan())
                result = {WaitResult::Signalled, *i};
            break;
        }
    }

    for (std::size_t i = 0; i < events.size(); ++i) {
        if (at[i] < 0)
            continue;
        uint32_t ours = entry;
        WaitAnyAccess::State(*events[i])->entries[at[i]].compare_exchange_strong(ours, 0);
    }
    return result;
}

}  // namespace os
