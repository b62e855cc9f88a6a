#include "dravisk/model/communicate.h"
#include "dravisk/model/mutexnames.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "dravisk/model/filelist.h"
#include "dravisk/model/process_state.h"

using dravisk::detail::LoadMessageWord;
using dravisk::detail::ProcessIdOffset;
using dravisk::detail::StoreMessageWord;

namespace {

constexpr std::size_t kFileListHandleOffset = offsetof(Message_st, fileListHandle);
constexpr std::size_t kTextSize = sizeof(Message_st::text);

// The print process takes a request some time after its event; the caller
// gives it that time before it may place the next one.
constexpr auto kPrintHandOverPause = std::chrono::milliseconds(500);

bool ValidRole(otdr_process role)
{
    return role < kNumProcessRoles;
}

std::atomic_ref<int16_t> MessageId(SharedMemory_st* base)
{
    return std::atomic_ref<int16_t>(base->messageId);
}

}  // namespace

CCommunicate::CCommunicate()
{
    if (!GlobalEvent(EV_MESSAGE_LINE)) {
        for (uint16_t id : {EV_WRITE_FLASH, EV_READ_FLASH, EV_WRITE_DAC, EV_READ_ADC, EV_MESSAGE_LINE, EV_RESET_UI,
                            EV_RESET_RC, EV_RESET_MP, EV_RESET_ST, EV_RESET_CAL, EV_RESET_SERV})
            OpenGlobalEvent(id);
        // Opened for the other processes that look for it; never waited on.
        OpenRecordMutex(kCommunicateMutex);
    }
}

int16_t CCommunicate::RegisterProcess(otdr_process role, uint32_t pid)
{
    if (!ValidRole(role))
        return 1;
    StoreMessageWord(GetMessageAddr(), ProcessIdOffset(role), pid);
    return 0;
}

int16_t CCommunicate::GetProcessID(otdr_process role, uint32_t& pid) const
{
    if (!ValidRole(role))
        return 1;
    pid = LoadMessageWord(GetMessageAddr(), ProcessIdOffset(role));
    return 0;
}

process_presence CCommunicate::GetProcessPresence(otdr_process role) const
{
    return ValidRole(role) ? dravisk::detail::PresenceOfRole(role) : process_presence::none;
}

void CCommunicate::SetStartOver(bool over)
{
    dravisk::detail::State().startOver.store(over);
}

bool CCommunicate::IsMissing(otdr_process role) const
{
    return ValidRole(role) && dravisk::detail::RoleMissing(role);
}

int16_t CCommunicate::StartScan()
{
    // A request nobody takes would keep the screen waiting for its end.
    if (dravisk::detail::RoleMissing(PROC_SCAN)) {
        GenerateError(kErrScanWorkerGone);
        return 1;
    }
    return SendEvent(EV_START_SCAN);
}

int16_t CCommunicate::MessageLine(const char* text)
{
    // The field holds 127 characters and its NUL; a longer text is cut, and
    // the bytes after it (the print request) are never touched.
    char field[kTextSize] = {};
    if (text)
        std::memcpy(field, text, strnlen(text, kTextSize - 1));
    std::memcpy(GetMessageAddr()->text, field, kTextSize);
    MessageId(getBaseOfSharedMemAddr()).store(0);
    SendEvent(EV_MESSAGE_LINE);
    return 0;
}

int16_t CCommunicate::MessageLine(int16_t id)
{
    MessageId(getBaseOfSharedMemAddr()).store(id);
    SendEvent(EV_MESSAGE_LINE);
    return 0;
}

const char* CCommunicate::ReadMessageLine() const
{
    thread_local char copy[kTextSize];
    if (ReadMessageId() != 0)
        return "";
    std::memcpy(copy, GetMessageAddr()->text, kTextSize);
    // Terminated whatever another process left in the field.
    copy[kTextSize - 1] = '\0';
    return copy;
}

int16_t CCommunicate::ReadMessageId() const
{
    return MessageId(getBaseOfSharedMemAddr()).load();
}

int16_t CCommunicate::DoPrint(print_identifier id, CFileList* list)
{
    using namespace dravisk::detail;
    // A dead print process stays subscribed: its request would be sent, and
    // "Printing ..." and whatever waits for the end would stay for good.
    if (RoleMissing(PROC_PRINT)) {
        GenerateError(kErrPrintProcessGone);
        return kPrintProcessMissing;
    }
    Message_st* msg = GetMessageAddr();
    const uint32_t printPid = LoadMessageWord(msg, ProcessIdOffset(PROC_PRINT));

    // The print process is the subscriber of "_StartPrintEv" in role 0.
    int slot = -1;
    for (int i = 0; i < kRegistrySlots; ++i) {
        const uint32_t pid = RegistryPid(EV_START_PRINT, i);
        if (pid == 0)
            return 3;
        if (pid == printPid) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return 3;

    // Our handle of its event, opened now when it subscribed after our last
    // RegisterEvents: without it the request would look pending for ever.
    EventHandle printEvent = SubscriberEvent(EV_START_PRINT, slot);
    if (!printEvent)
        return 3;
    if (printEvent->IsSet())
        return 2;  // it has not taken the previous request yet

    if (id < PRINT_CURRENT || id > PRINT_FILE_LIST)
        return 1;
    msg->printId = id;
    // A failed hand-over still clears the field: no older list may be
    // taken for this request.
    const uint32_t handle = list ? static_cast<uint32_t>(list->GetFileListHandle(printPid)) : 0;
    StoreMessageWord(msg, kFileListHandleOffset, handle);
    if (list && handle == 0)
        return 1;
    SendEvent(EV_START_PRINT);
    std::this_thread::sleep_for(kPrintHandOverPause);
    return 0;
}

int16_t CCommunicate::CancelPrint()
{
    return SendEvent(EV_STOP_PRINT);
}

print_identifier CCommunicate::GetPrintIdentifier() const
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return GetMessageAddr()->printId;
}

CFileList* CCommunicate::GetFileList() const
{
    const uint32_t handle = LoadMessageWord(GetMessageAddr(), kFileListHandleOffset);
    if (handle == 0)
        return nullptr;
    return new CFileList(static_cast<FileListHandle>(handle));
}

void CCommunicate::RemoveFileList(CFileList*& list)
{
    delete list;
    list = nullptr;
}
