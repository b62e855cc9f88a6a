#include "platform/os/event.h"

#include "platform/os/error.h"
#include "platform/os/instance.h"

#include <atomic>
#include <map>
#include <mutex>

namespace os {
namespace detail {

// Waiters count themselves in `waiters` before they look at the state, and a
// setter looks at `waiters` after it advanced `generation`, so a setter that
// sees no waiter knows any later waiter will see the signal (all seq_cst).
struct EventState {
    std::atomic<uint32_t> signalled;
    std::atomic<uint32_t> generation;
    std::atomic<uint32_t> waiters;
};

struct AnyWord {
    StateSegment segment;
    struct Word {
        std::atomic<uint32_t> generation;
        std::atomic<uint32_t> waiters;
    }* word;
    std::string folder;
};

namespace {

void Advance(std::atomic<uint32_t>& generation, std::atomic<uint32_t>& waiters)
{
    generation.fetch_add(1);
    if (waiters.load() != 0)
        FutexWakeAll(&generation);
}

std::mutex g_anyLock;

// One "any event" word per instance and process, kept while any event of the
// instance is open here.
std::shared_ptr<AnyWord> AnyWordOfInstance()
{
    auto folder = InstanceFolder();
    if (!folder)
        return nullptr;
    std::lock_guard lock(g_anyLock);
    static auto* words = new std::map<std::string, std::weak_ptr<AnyWord>>;  // lives to the end
    if (auto existing = (*words)[*folder].lock())
        return existing;
    auto segment = OpenState(*folder + "/any", sizeof(AnyWord::Word), [](void*) { return true; });
    if (!segment)
        return nullptr;
    auto any = std::make_shared<AnyWord>(AnyWord{std::move(*segment), nullptr, *folder});
    any->word = static_cast<AnyWord::Word*>(any->segment.view.Data());
    (*words)[*folder] = any;
    return any;
}

}  // namespace
}  // namespace detail

std::optional<Event> Event::OpenOrCreate(std::string_view name)
{
    auto path = detail::ObjectPath("evt", name);
    if (!path)
        return std::nullopt;
    auto any = detail::AnyWordOfInstance();
    if (!any)
        return std::nullopt;
    auto segment = detail::OpenState(*path, sizeof(detail::EventState), [](void*) { return true; });
    if (!segment)
        return std::nullopt;
    Event e;
    e.name_ = std::string(name);
    e.created_ = segment->file.Created();
    e.segment_ = std::move(segment);
    e.state_ = static_cast<detail::EventState*>(e.segment_->view.Data());
    e.any_ = std::move(any);
    return e;
}

std::optional<Event> Event::CreateUnnamed(ResetMode mode)
{
    auto any = detail::AnyWordOfInstance();
    if (!any)
        return std::nullopt;
    Event e;
    e.private_ = std::make_unique<detail::EventState>();
    e.state_ = e.private_.get();
    e.any_ = std::move(any);
    e.autoReset_ = mode == ResetMode::Auto;
    e.created_ = true;
    return e;
}

Event::Event(Event&& other) noexcept
    : name_(std::move(other.name_)),
      segment_(std::move(other.segment_)),
      private_(std::move(other.private_)),
      state_(other.state_),
      any_(std::move(other.any_)),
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
        any_ = std::move(other.any_);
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
    detail::Advance(any_->word->generation, any_->word->waiters);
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
    static detail::AnyWord* Any(const Event& e) { return e.any_.get(); }
    static bool Valid(const Event& e) { return e.state_ != nullptr; }
    static bool TryTake(Event& e) { return e.TryTake(); }
};

WaitAnyResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout)
{
    if (events.empty() || events.size() > kMaxWaitEvents) {
        detail::Fail("wait on 0 or more than 64 events");
        return {WaitResult::Failed, 0};
    }
    detail::AnyWord* any = nullptr;
    for (Event* e : events) {
        if (!e || !WaitAnyAccess::Valid(*e)) {
            detail::Fail("wait on an empty event handle");
            return {WaitResult::Failed, 0};
        }
        if (any && WaitAnyAccess::Any(*e)->folder != any->folder) {
            detail::Fail("wait on events of different instances");
            return {WaitResult::Failed, 0};
        }
        any = WaitAnyAccess::Any(*e);
    }
    auto scan = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (WaitAnyAccess::TryTake(*events[i]))
                return i;
        return std::nullopt;
    };
    const auto deadline = detail::DeadlineAfter(timeout);
    any->word->waiters.fetch_add(1);
    WaitAnyResult result{WaitResult::TimedOut, 0};
    for (;;) {
        const uint32_t generation = any->word->generation.load();
        if (auto i = scan()) {
            result = {WaitResult::Signalled, *i};
            break;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            break;
        if (!detail::FutexWait(&any->word->generation, generation, deadline)) {
            if (auto i = scan())
                result = {WaitResult::Signalled, *i};
            break;
        }
    }
    any->word->waiters.fetch_sub(1);
    return result;
}

}  // namespace os
