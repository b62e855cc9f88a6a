// Opening and closing a session, and its notification thread.
#include "quillon/Internal.h"

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Control.h"

#include <cstring>

namespace quillon {
namespace {

bool StopRequested(const QuillonSession* session)
{
    return __atomic_load_n(&session->stopFlag, __ATOMIC_ACQUIRE) != 0;
}

uint32_t NotifyThread(void* param)
{
    auto* session = static_cast<QuillonSession*>(param);
    qmibdrv::IdWordBlock registration{session->driverSessionId, Library().notifyApc};
    uint32_t returned = 0;
    if ((quillonif_DevIoCtl(session, qmibdrv::kRegisterRoutine, &registration, sizeof registration,
                            nullptr, 0, &returned, nullptr) & 0xFF) == 0)
        return 8;
    kern32::SetEvent(session->readyEvent);
    // The driver's notification routine runs inside the alertable wait.
    while (!StopRequested(session)) {
        const uint32_t result = kern32::WaitForObject(session->wakeEvent, kern32::kInfinite, true);
        if (result != kern32::kWaitObject0 && result != kern32::kWaitIoCompletion)
            return kern32::GetLastError();
    }
    return 0;
}

// Gives back every token the record holds and frees it through the host.
void FreeRecord(QuillonSession* session)
{
    auto* host = static_cast<QuillonHost*>(kern32::AddressOf(session->host));
    auto freeFn = host ? kern32::FunctionOf<QuillonFreeFn>(host->free) : nullptr;
    for (QuillonNotifyPair& pair : session->notify) {
        kern32::ReleaseAddress(pair.handler);
        kern32::ReleaseAddress(pair.context);
    }
    kern32::ReleaseAddress(session->reporter);
    kern32::ReleaseAddress(session->host);
    kern32::ReleaseAddress(kern32::FindAddressToken(session));
    if (freeFn != nullptr)
        freeFn(host, session);
}

void Retire(const std::shared_ptr<SessionSide>& side)
{
    // A dispatch that found the session before it was withdrawn finishes
    // reading the record before it goes.
    std::lock_guard guard(side->lock);
    side->alive = false;
}

}  // namespace

bool StartNotifyThread(QuillonSession* session)
{
    session->wakeEvent = kern32::CreateEvent(false, false);
    session->readyEvent = kern32::CreateEvent(false, false);
    if (session->wakeEvent == kern32::kNoHandle || session->readyEvent == kern32::kNoHandle) {
        if (session->wakeEvent != kern32::kNoHandle)
            kern32::CloseHandle(session->wakeEvent);
        if (session->readyEvent != kern32::kNoHandle)
            kern32::CloseHandle(session->readyEvent);
        session->wakeEvent = session->readyEvent = 0;
        return false;
    }
    session->notifyThread = kern32::CreateThread(&NotifyThread, session);
    if (session->notifyThread == kern32::kNoHandle) {
        kern32::CloseHandle(session->wakeEvent);
        kern32::CloseHandle(session->readyEvent);
        session->wakeEvent = session->readyEvent = 0;
        return false;
    }
    // Best effort: an unprivileged Linux process may not raise a thread, and
    // the thread works at normal priority too.
    kern32::SetThreadPriority(session->notifyThread, kern32::ThreadPriority::AboveNormal);
    if (kern32::WaitForObject(session->readyEvent, 1000) != kern32::kWaitObject0) {
        StopNotifyThread(session);
        return false;
    }
    kern32::CloseHandle(session->readyEvent);
    session->readyEvent = 0;
    return true;
}

void StopNotifyThread(QuillonSession* session)
{
    __atomic_store_n(&session->stopFlag, uint8_t{1}, __ATOMIC_RELEASE);
    if (session->notifyThread == kern32::kNoHandle)
        return;
    uint32_t code = kern32::kStillActive;
    do {
        kern32::SetEvent(session->wakeEvent);
        kern32::WaitForObject(session->notifyThread, 500);
        if (!kern32::GetExitCodeThread(session->notifyThread, &code))
            break;
    } while (code == kern32::kStillActive);
    kern32::CloseHandle(session->wakeEvent);
    kern32::CloseHandle(session->notifyThread);
    session->wakeEvent = 0;
    session->notifyThread = 0;
    if (session->readyEvent != kern32::kNoHandle) {
        kern32::CloseHandle(session->readyEvent);
        session->readyEvent = 0;
    }
}

void CloseSession(QuillonSession* session)
{
    // Withdrawn first: a second close of the same record does nothing.
    std::shared_ptr<SessionSide> side = WithdrawSession(session);
    if (!side)
        return;
    StopNotifyThread(session);
    quillonif_Close(session);
    Retire(side);
    FreeRecord(session);
}

}  // namespace quillon

extern "C" QuillonSession* quillon_openMSWin(uint32_t param1, uint32_t param2, uint32_t param3,
                                             uint32_t param4, uint32_t param5, uint32_t param6,
                                             QuillonHost* host, uint32_t param8, uint32_t param9,
                                             uint32_t param10, uint32_t param11, uint32_t param12)
{
    using namespace quillon;
    auto allocate = host ? kern32::FunctionOf<QuillonAllocateFn>(host->allocate) : nullptr;
    if (allocate == nullptr)
        return nullptr;
    auto* session = static_cast<QuillonSession*>(allocate(host, sizeof(QuillonSession)));
    if (session == nullptr)
        return nullptr;

    // All of it zeroed, the fields the caller fills later included: a status
    // handler never set reads as none rather than as whatever was there.
    std::memset(static_cast<void*>(session), 0, sizeof(QuillonSession));
    const Functions& f = Library();
    session->readChar = f.readChar;
    session->ops = f.ops;
    session->setReporter = f.setReporter;
    session->getReporter = f.getReporter;
    session->setNotify = f.setNotify;
    session->getNotify = f.getNotify;
    session->host = kern32::AddressToken(host);
    kern32::AddressToken(session);   // notifications name the record by this token
    RegisterSession(session);

    const uint32_t id = quillonif_Open(session, param1, param2, param3, param4, param5, param6, host,
                                       param8, param9, param10, param11, param12);
    if (id == 0) {
        Retire(WithdrawSession(session));
        FreeRecord(session);
        return nullptr;
    }
    session->driverSessionId = id;
    if (!StartNotifyThread(session)) {
        CloseSession(session);
        return nullptr;
    }
    return session;
}
