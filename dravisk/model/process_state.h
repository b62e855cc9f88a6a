// Process-wide state of the data model: one per process, made by the first
// data object and kept until the process ends. Internal to the library.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "platform/os/presence.h"
#include "platform/os/shared_memory.h"

namespace dravisk::detail {

struct ProcessState {
    std::optional<os::SharedMemory> record;
    std::optional<os::SharedMemory> message;
    uint32_t ownPid = 0;
    // Held while we live, so that others can tell our registry slots from
    // those of processes that are gone (none: nobody counts as gone).
    std::optional<os::Presence> presence;
    // Told by this process's user interface once the instrument's start is
    // over: a role nobody has taken by then will not be taken.
    std::atomic<bool> startOver{false};

    // Guards the tables below between the threads of this process.
    std::recursive_mutex tableLock;
    std::array<std::unique_ptr<os::Event>, kNumGlobalEvents> global;
    // Subscription table, parallel to the registry: entry [k][i] is the
    // event of the process tablePid[k][i], which stood in registry slot i of
    // kind k when the entry was made; a send makes it anew when the slot
    // names another process now.
    EventHandle table[kNumEventKinds][kRegistrySlots] = {};
    uint32_t tablePid[kNumEventKinds][kRegistrySlots] = {};
    // This process's own events and the registry slot each took (-1: none).
    EventHandle ownEvent[kNumEventKinds] = {};
    int ownSlot[kNumEventKinds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<std::unique_ptr<os::Event>> ownEvents;
    std::unique_ptr<os::Event> others[kNumEventKinds][kRegistrySlots];
    std::map<std::string, std::unique_ptr<os::Mutex>, std::less<>> mutexes;
    MutexHandle currentTraceMutex = nullptr;

    std::map<uint32_t, MacroFile> macroFiles;
    uint32_t macroSerial = 0;
};

// The state, made on first use (mapping the record "mapobj<n>"; a failure
// ends the process).
ProcessState& State(uint16_t n = 0);
bool HasState();
SharedMemory_st* Record();
Message_st* Message();
// Never null: a mutex that cannot be opened ends the process.
MutexHandle OpenMutex(std::string_view name);
std::string ProcessEventName(uint16_t kind, uint32_t pid);

// Whether the process in `role` (0..6) runs (see CCommunicate).
process_presence PresenceOfRole(otdr_process role);
// No process can take a request of `role`: the one that had it is gone, or
// none took it and the start is over (see CCommunicate::SetStartOver).
bool RoleMissing(otdr_process role);

// Process id in registry slot `slot` of kind `kind` (0: free).
uint32_t RegistryPid(uint16_t kind, int slot);
// This process's handle of the event of the subscriber in registry slot
// `slot` of `kind`, made anew when the slot names another process than the
// entry was made for (a subscriber that came after our last RegisterEvents,
// or one that took over a slot); null for a free slot or when the event
// cannot be opened.
EventHandle SubscriberEvent(uint16_t kind, int slot);

// The u32 words of the message object (file-list handle at 130, the process
// ids at 134 + 4r) sit two bytes off their natural alignment: they are read
// and written whole with memcpy, never through a pointer of their type. The
// fences keep the compiler from caching a word another process writes.
inline uint32_t LoadMessageWord(const Message_st* m, std::size_t offset)
{
    uint32_t v;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(m) + offset, sizeof v);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return v;
}

inline void StoreMessageWord(Message_st* m, std::size_t offset, uint32_t v)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(reinterpret_cast<unsigned char*>(m) + offset, &v, sizeof v);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

inline constexpr std::size_t ProcessIdOffset(int role)
{
    return offsetof(Message_st, processId) + 4 * static_cast<std::size_t>(role);
}

}  // namespace dravisk::detail
