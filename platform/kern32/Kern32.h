// What the bus libraries take from the 32-bit Windows kernel, in our own form:
//  - 32-bit addresses. The bus records carry addresses in 4-byte fields; here a
//    field holds a token that maps back to the object (same pointer, same token,
//    reference-counted, never reused, 0 for null).
//  - Handles: 32-bit values naming kernel objects (events, threads, a driver's
//    open file); never reused, so a stale handle names nothing.
//  - Events, threads with an exit code and a priority, alertable waits and
//    user-mode asynchronous procedure calls (APCs) queued to a thread.
//  - A per-thread last error.
// One process-wide table lives in this shared library, so every library that
// links it sees the same tokens and handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kern32 {

using Handle = uint32_t;

inline constexpr Handle kNoHandle = 0;                  // a failed event or thread creation
inline constexpr Handle kInvalidHandle = 0xFFFFFFFFu;   // a failed file open
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Results of WaitForObject.
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitIoCompletion = 0xC0;     // an APC ran during an alertable wait
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

inline constexpr uint32_t kStillActive = 259;           // exit code of a running thread

// Last-error values.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorNoData = 232;
inline constexpr uint32_t kErrorNoAccess = 998;

// ---- 32-bit addresses ------------------------------------------------------

// Takes a reference on the token of p (creating it when p has none). Null -> 0.
uint32_t AddressToken(const void* p);
// The token of p without taking a reference; 0 when p has none.
uint32_t FindAddressToken(const void* p);
// Drops one reference; the token names nothing once the last one is gone.
void ReleaseAddress(uint32_t token);
// The object a token names; null for 0 and for unknown or released tokens.
void* AddressOf(uint32_t token);
size_t AddressTokenCount();

template <class F>
F FunctionOf(uint32_t token)
{
    return reinterpret_cast<F>(AddressOf(token));
}

template <class F>
uint32_t FunctionToken(F fn)
{
    return AddressToken(reinterpret_cast<const void*>(fn));
}

// ---- handles ---------------------------------------------------------------

// A kernel object. Waitable kinds say when they are signalled; the state of
// every object is guarded by the kernel's one lock.
class Object {
public:
    virtual ~Object() = default;

private:
    friend struct KernelAccess;
    virtual bool Waitable() const { return false; }
    virtual bool SignalledLocked() const { return false; }
    virtual void AcquiredLocked() {}
};

// Enters an object into the handle table. kNoHandle when obj is null.
Handle InsertObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> ObjectOf(Handle h);
template <class T>
std::shared_ptr<T> ObjectAs(Handle h)
{
    return std::dynamic_pointer_cast<T>(ObjectOf(h));
}
// Removes the handle; the object goes when its last holder lets it go.
bool CloseHandle(Handle h);
size_t HandleCount();

// ---- events ----------------------------------------------------------------

Handle CreateEvent(bool manualReset, bool initiallySet);
bool SetEvent(Handle h);
bool ResetEvent(Handle h);

// Waits for an event or a thread (signalled once it has ended). An alertable
// wait first runs the APCs queued to the calling thread and then returns
// kWaitIoCompletion. timeoutMs may be kInfinite.
uint32_t WaitForObject(Handle h, uint32_t timeoutMs, bool alertable = false);

// ---- threads ---------------------------------------------------------------

using ThreadProc = uint32_t (*)(void* param);
Handle CreateThread(ThreadProc proc, void* param);
// kStillActive while the thread runs, then what its procedure returned.
bool GetExitCodeThread(Handle h, uint32_t* code);

enum class ThreadPriority { BelowNormal, Normal, AboveNormal };
// Best effort on Linux: raising needs privileges the process may not have.
bool SetThreadPriority(Handle h, ThreadPriority priority);

// The APC queue of one thread. A reference does not keep the thread alive;
// queueing to a thread that has ended fails.
struct ThreadState;
using ThreadRef = std::weak_ptr<ThreadState>;
using ApcProc = void (*)(uint32_t param);
ThreadRef CurrentThread();
bool QueueApc(const ThreadRef& thread, ApcProc proc, uint32_t param);

// ---- last error ------------------------------------------------------------

uint32_t GetLastError();
void SetLastError(uint32_t error);

// ---- test interface --------------------------------------------------------

namespace test {
// The next count creations fail, as when the system is out of resources.
void FailNextEvents(int count);
void FailNextThreads(int count);
// While set, every priority change fails.
void FailPriority(bool fail);
}  // namespace test

}  // namespace kern32
