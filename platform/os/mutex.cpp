/*
 * Gives out handles to mutexes that live in mapped files, so that threads and processes opening
 * the same name lock the same pthread mutex. OpenOrCreate finds or builds the process's entry for
 * the path, and each open handle is counted there. Lock and Unlock go straight to the pthread
 * mutex without the registry lock, which guards the entry map, the handle counts and the holder
 * files. The destructor of the last handle drops the holder but leaves the entry and its view for
 * a later open.
 */
#include "platform/os/mutex.h"

#include "platform/os/error.h"
#include "platform/os/instance.h"
#include "platform/os/segment.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

namespace os {
namespace detail {
namespace {

constexpr uint32_t kMagic = 0x5854554D;  // "MUTX"

// Lies in the shared file, so processes that use one file must agree on this layout.
struct MutexState {
    uint32_t magic;
    pthread_mutex_t mutex;
};

bool InitMutex(void* p)
{
    auto* state = static_cast<MutexState*>(p);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&state->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        return Fail("cannot initialise mutex", rc);
    // Written last, so a failed initialisation leaves the zero that OpenOrCreate put here, and the
    // file does not pass for a finished mutex.
    state->magic = kMagic;
    return true;
}

// pthread_mutex_clocklock takes an absolute deadline, not a duration. With the clock at 10.7 s and
// a timeout of 1500 ms, the sums are 11 s and 1200000000 ns, which the carry turns into 12 s and
// 200000000 ns; a tv_nsec of a full second or more is not a valid time.
int LockWithin(pthread_mutex_t* m, std::chrono::milliseconds timeout)
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = timeout.count();
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec -= 1000000000L;
        ++ts.tv_sec;
    }
    return pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &ts);
}

}  // namespace

// One per mutex file per process, shared by every handle of the process.
// Its view is never unmapped (see mutex.h); the holder file is closed when
// the last handle goes, so the object's lifetime stays the Win32 one.
struct MutexEntry {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    MutexState* state = nullptr;
    std::optional<HolderFile> holder;
    int handles = 0;
};

namespace {

std::mutex g_registryLock;
std::map<std::string, std::shared_ptr<MutexEntry>>& Registry()
{
    static auto* registry = new std::map<std::string, std::shared_ptr<MutexEntry>>;  // lives to the end
    return *registry;
}

}  // namespace
}  // namespace detail

std::optional<Mutex> Mutex::OpenOrCreate(std::string_view name)
{
    auto path = detail::ObjectPath("mtx", name);
    if (!path)
        return std::nullopt;
    std::lock_guard lock(detail::g_registryLock);
    // A failed open leaves a null slot behind in the map, hence the tests of slot below.
    auto& slot = detail::Registry()[*path];
    if (slot && slot->handles > 0) {
        ++slot->handles;
        return Mutex(slot, false);
    }
    // First handle in this process: join (or start) the object.
    std::optional<detail::Mapping> view;
    detail::MutexState* state = nullptr;
    struct stat st {};
    auto holder = detail::HolderFile::Open(*path, [&](int fd, bool created) {
        if (fstat(fd, &st) != 0)
            return detail::Fail("cannot inspect " + *path, errno);
        // The space must be there before the file is mapped: touching a mapped page past the end
        // of a file raises SIGBUS.
        if ((created || static_cast<std::size_t>(st.st_size) < sizeof(detail::MutexState)) &&
            !detail::ReserveFile(fd, sizeof(detail::MutexState), *path))
            return false;
        // Reuse the view this process kept from an earlier life of the same file.
        if (slot && slot->dev == st.st_dev && slot->ino == st.st_ino) {
            state = slot->state;
        } else {
            view = detail::Mapping::Map(fd, 0, sizeof(detail::MutexState), true, *path);
            if (!view)
                return false;
            state = static_cast<detail::MutexState*>(view->Data());
        }
        // Others may hold an existing mutex, so it is initialised only by the call that created
        // the file; other calls just check the magic.
        if (created) {
            std::memset(static_cast<void*>(state), 0, sizeof *state);
            return detail::InitMutex(state);
        }
        if (state->magic != detail::kMagic)
            return detail::Fail("mutex " + *path + " is damaged");
        return true;
    });
    if (!holder)
        return std::nullopt;
    if (view)
        view->Leak();
    if (!slot)
        slot = std::make_shared<detail::MutexEntry>();
    slot->path = *path;
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
    slot->state = state;
    const bool created = holder->Created();
    slot->holder = std::move(*holder);
    slot->handles = 1;
    return Mutex(slot, created);
}

Mutex::Mutex(Mutex&& other) noexcept : entry_(std::move(other.entry_)), created_(other.created_) {}

Mutex& Mutex::operator=(Mutex&& other) noexcept
{
    if (this != &other) {
        // The destructor of old gives back our former handle at the end of this block, after the
        // new entry is in place.
        Mutex old(std::move(*this));
        entry_ = std::move(other.entry_);
        created_ = other.created_;
    }
    return *this;
}

Mutex::~Mutex()
{
    if (!entry_)
        return;
    // This does not unlock: a mutex still locked through this handle stays locked.
    std::lock_guard lock(detail::g_registryLock);
    if (--entry_->handles == 0)
        entry_->holder.reset();
}

LockResult Mutex::Lock(std::chrono::milliseconds timeout)
{
    if (!entry_) {
        detail::Fail("lock on an empty mutex handle");
        return LockResult::Failed;
    }
    pthread_mutex_t* m = &entry_->state->mutex;
    int rc;
    if (timeout == kInfinite) {
        rc = pthread_mutex_lock(m);
    } else {
        // A free mutex (or one we hold, or an abandoned one) is taken at
        // once; the clock is read only when we must wait.
        rc = pthread_mutex_trylock(m);
        // A zero or negative timeout is a single try: EBUSY becomes ETIMEDOUT without a wait.
        if (rc == EBUSY)
            rc = timeout.count() <= 0 ? ETIMEDOUT : detail::LockWithin(m, timeout);
    }
    switch (rc) {
    case 0:
        return LockResult::Acquired;
    case EOWNERDEAD:
        // We own it now; marking it consistent keeps it usable after our unlock.
        if (pthread_mutex_consistent(m) != 0) {
            // Unlocking without the consistent mark makes the mutex unusable for good: later locks
            // get ENOTRECOVERABLE and end as Failed.
            pthread_mutex_unlock(m);
            detail::Fail("abandoned mutex could not be recovered");
            return LockResult::Failed;
        }
        return LockResult::Abandoned;
    case ETIMEDOUT:
        return LockResult::TimedOut;
    default:
        detail::Fail("mutex lock failed", rc);
        return LockResult::Failed;
    }
}

bool Mutex::Unlock()
{
    if (!entry_)
        return detail::Fail("unlock on an empty mutex handle");
    const int rc = pthread_mutex_unlock(&entry_->state->mutex);
    if (rc != 0)
        return detail::Fail("mutex unlock failed", rc);
    return true;
}

// Keeps a bare pointer, so the Mutex must outlive the guard and not be moved from meanwhile, or
// the unlock would not reach it.
LockGuard::LockGuard(Mutex* mutex, std::chrono::milliseconds timeout)
    : mutex_(mutex), result_(mutex ? mutex->Lock(timeout) : LockResult::Failed)
{
}

LockGuard::~LockGuard()
{
    if (Held())
        mutex_->Unlock();
}

}  // namespace os
