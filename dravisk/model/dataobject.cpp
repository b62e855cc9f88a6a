#include "dravisk/model/dataobject.h"
#include "dravisk/model/mutexnames.h"

#include <array>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dravisk/model/defaults.h"
#include "dravisk/model/process_state.h"
#include "platform/os/process.h"
#include "platform/os/replacefile.h"
#include "platform/os/shared_memory.h"

namespace dravisk::detail {

namespace {

constexpr const char* kRecordFile = "otdrfile.bin";
// Beside the record: word of a damaged record for the screen, which the
// process that found it may not have.
constexpr const char* kRecordNoticeFile = "otdrfile.bin.notice";
constexpr const char* kRecordName = "mapobj";
constexpr const char* kMessageName = "_MessageObj_";

// Never freed: data objects at file scope of other libraries may still be in
// use while static destructors run.
ProcessState* g_state = nullptr;

// The caption of this process's messages.
const char* ProgramName()
{
    return program_invocation_short_name;
}

// Without the record or the message object the process cannot work: it says
// what failed and where, and ends.
[[noreturn]] void CannotRun(const std::string& text, int exitCode)
{
    OTDRMessage(text.c_str(), ProgramName());
    std::_Exit(exitCode);
}

void MapSharedRecord(ProcessState& s, uint16_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", kRecordName, n);
    auto record = os::SharedMemory::OpenOrCreate(name, sizeof(SharedMemory_st), std::string(kRecordFile),
                                                 CheckSharedMemoryFile);
    if (!record)
        CannotRun(std::string("File mapping failed! The shared record ") + name + " cannot be mapped: " + os::LastError(), 1);
    auto* base = record->As<SharedMemory_st>();
    if (const auto& damage = record->Damage()) {
        // Its traces and settings cannot be trusted; nothing of it is lost.
        // The starter, which finds it first, has no screen: the user
        // interface shows it.
        const std::string text = "The shared record's file " + std::string(kRecordFile) + " is damaged (" +
                                 damage->reason + "); it is kept as " + damage->keptAs +
                                 " and the record starts from its defaults.";
        std::fprintf(stderr, "%s: %s\n", ProgramName(), text.c_str());
        os::ReplaceFile(kRecordNoticeFile, text);
    }
    if (record->BackingFileCreated()) {
        WriteSharedMemoryDefaults(*base);
        record->Flush();
    }
    if (record->Created()) {
        // Subscriptions left in the file by the previous run name processes
        // that are gone; a mapping others still hold keeps its table.
        std::memset(base->registry, 0, sizeof base->registry);
    }
    s.record.emplace(std::move(*record));
}

void MapMessageObject(ProcessState& s)
{
    auto message = os::SharedMemory::OpenOrCreate(kMessageName, sizeof(Message_st));
    if (!message)
        CannotRun(std::string("The message object ") + kMessageName + " cannot be mapped: " + os::LastError(), 0);
    // An anonymous object starts zeroed whenever it is created anew.
    s.message.emplace(std::move(*message));
}

}  // namespace

}  // namespace dravisk::detail

std::string TakeSharedRecordNotice()
{
    std::string text;
    if (std::FILE* f = std::fopen(dravisk::detail::kRecordNoticeFile, "rb")) {
        char buffer[1024];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 8192)
            text.append(buffer, n);
        std::fclose(f);
        std::remove(dravisk::detail::kRecordNoticeFile);
    }
    return text;
}

namespace dravisk::detail {

ProcessState& State(uint16_t n)
{
    if (!g_state) {
        g_state = new ProcessState;
        MapSharedRecord(*g_state, n);
        MapMessageObject(*g_state);
        g_state->ownPid = static_cast<uint32_t>(os::CurrentProcessId());
        g_state->presence = os::Presence::Announce();
        if (!g_state->presence) {
            GenerateError(("cannot announce this process to the others: " + os::LastError()).c_str());
        } else {
            // A clean end leaves no presence file behind.
            std::atexit([] {
                if (g_state)
                    g_state->presence.reset();
            });
        }
        // All of them now: one that cannot be had fails the start here.
        for (const char* name : kRecordMutexes)
            OpenMutex(name);
        g_state->currentTraceMutex = OpenMutex(kCurrentTraceMutex);
    }
    return *g_state;
}

bool HasState()
{
    return g_state != nullptr && g_state->record.has_value();
}

SharedMemory_st* Record()
{
    ProcessState& s = State();
    return s.record ? s.record->As<SharedMemory_st>() : nullptr;
}

Message_st* Message()
{
    ProcessState& s = State();
    return s.message ? s.message->As<Message_st>() : nullptr;
}

MutexHandle OpenMutex(std::string_view name)
{
    ProcessState& s = *g_state;
    std::lock_guard lock(s.tableLock);
    auto it = s.mutexes.find(name);
    if (it != s.mutexes.end())
        return it->second.get();
    // Without its lock a call would change the record under another
    // process's feet: the process ends, as without the record.
    auto m = os::Mutex::OpenOrCreate(name);
    if (!m)
        CannotRun("The shared record's lock " + std::string(name) + " cannot be opened: " + os::LastError(), 1);
    auto owned = std::make_unique<os::Mutex>(std::move(*m));
    MutexHandle handle = owned.get();
    s.mutexes.emplace(std::string(name), std::move(owned));
    return handle;
}

process_presence PresenceOfRole(otdr_process role)
{
    ProcessState& s = State();
    const Message_st* message = s.message ? s.message->As<Message_st>() : nullptr;
    const uint32_t pid = message ? LoadMessageWord(message, ProcessIdOffset(role)) : 0;
    if (pid == 0)
        return process_presence::none;
    // Without a presence of our own nobody can be told gone.
    if (!s.presence || s.presence->IsPresent(pid))
        return process_presence::present;
    return process_presence::gone;
}

bool RoleMissing(otdr_process role)
{
    const process_presence presence = PresenceOfRole(role);
    return presence == process_presence::gone || (presence == process_presence::none && State().startOver.load());
}

std::string ProcessEventName(uint16_t kind, uint32_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%08lx", kEventKindNames[kind], static_cast<unsigned long>(pid));
    return name;
}

}  // namespace dravisk::detail

using dravisk::detail::ProcessState;
using dravisk::detail::State;

namespace {

std::atomic_ref<uint32_t> RegistryEntry(SharedMemory_st* base, int kind, int slot)
{
    return std::atomic_ref<uint32_t>(base->registry[kind][slot]);
}

std::atomic_ref<uint32_t> MacroToken(SharedMemory_st* base)
{
    return std::atomic_ref<uint32_t>(base->macroFile);
}

// Opens the event of the process `pid` in registry slot i of kind k into
// this process's subscription table. The caller holds the table lock.
EventHandle OpenOtherEvent(ProcessState& s, int k, int i, uint32_t pid)
{
    auto event = os::Event::OpenOrCreate(dravisk::detail::ProcessEventName(static_cast<uint16_t>(k), pid));
    if (!event) {
        GenerateError(("cannot open the event of process " + std::to_string(pid) + ": " + os::LastError()).c_str());
        s.table[k][i] = nullptr;
        s.tablePid[k][i] = 0;  // tried again at the next send
        return nullptr;
    }
    auto& store = s.others[k][i];
    store = std::make_unique<os::Event>(std::move(*event));
    s.table[k][i] = store.get();
    s.tablePid[k][i] = pid;
    return store.get();
}

// The entry of slot i of kind k as the registry stands now: made anew when
// the slot names another process than the entry was made for. Null for a
// free slot. The caller holds the table lock.
EventHandle CurrentEntry(ProcessState& s, SharedMemory_st* base, int k, int i)
{
    const uint32_t pid = RegistryEntry(base, k, i).load();
    if (pid == 0)
        return nullptr;
    if (s.tablePid[k][i] == pid)
        return s.table[k][i];
    if (pid == s.ownPid) {
        s.table[k][i] = s.ownSlot[k] == i ? s.ownEvent[k] : nullptr;
        s.tablePid[k][i] = pid;
        return s.table[k][i];
    }
    return OpenOtherEvent(s, k, i, pid);
}

}  // namespace

uint32_t dravisk::detail::RegistryPid(uint16_t kind, int slot)
{
    if (!IsProcessEventKind(kind) || slot < 0 || slot >= kRegistrySlots)
        return 0;
    return RegistryEntry(Record(), kind, slot).load();
}

EventHandle dravisk::detail::SubscriberEvent(uint16_t kind, int slot)
{
    if (!IsProcessEventKind(kind) || slot < 0 || slot >= kRegistrySlots)
        return nullptr;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    return CurrentEntry(s, Record(), kind, slot);
}

CDataObject::CDataObject(uint16_t n)
{
    ProcessState& s = State(n);
    m_base = s.record->As<SharedMemory_st>();
    for (int i = 0; i < kNumTraceSlots; ++i)
        m_slot[i] = &m_base->slot[i];
    m_currentTrace = &m_base->currentTrace;
}

uint16_t CDataObject::SlotOf(int16_t trace) const
{
    if (trace < 0)
        return GetCurrentTrace();
    return trace > 3 ? 3 : static_cast<uint16_t>(trace);
}

uint16_t CDataObject::StoredCurrentTrace() const
{
    return std::atomic_ref<uint16_t>(*m_currentTrace).load(std::memory_order_relaxed);
}

uint16_t CDataObject::GetCurrentTrace() const
{
    // There is no fifth slot: callers index their four-slot tables with it.
    const uint16_t n = StoredCurrentTrace();
    return n > 3 ? 0 : n;
}

int16_t CDataObject::SetCurrentTrace(uint16_t n)
{
    if (n > 3)
        return 1;
    {
        RecordLock lock(State().currentTraceMutex);
        if (!lock.Held())
            return 1;
        // A scan of the old trace must stop.
        SendEvent(EV_STOP_SCAN);

        const uint16_t old = SlotOf(-1);
        TraceSlot_st* oldSlot = m_slot[old];
        TraceSlot_st* newSlot = m_slot[n];
        uint16_t* valid = GetTraceValidAddr();
        if (*valid) {
            // The second buffer holds the old trace's newest samples.
            uint16_t count = oldSlot->header.numPoints;
            if (count > kMaxSamples)
                count = kMaxSamples;
            std::memcpy(oldSlot->samples, m_base->secondSamples, count * sizeof(uint16_t));
            *valid = 0;
        }
        std::atomic_ref<uint16_t>(*m_currentTrace).store(n, std::memory_order_relaxed);
        if (newSlot->header.numPoints >= 1) {
            std::memcpy(&m_base->workParams, &newSlot->measParams, sizeof(MeasParameters_st));
        } else if (newSlot != oldSlot) {
            // An empty trace inherits the scan settings.
            std::memcpy(&newSlot->scan, &oldSlot->scan, sizeof(ScanTrace_st));
        }
        SendEvent(EV_CURR_TRACE);
    }
    WriteMacroLine(ML_SET_CURRENT_TRACE, {static_cast<int>(n)});
    return 0;
}

int16_t CDataObject::SetErrorNumber(int16_t n)
{
    std::atomic_ref<int16_t>(m_base->errorNumber).store(n, std::memory_order_relaxed);
    SendEvent(EV_GENERAL_ERROR);
    return 0;
}

int16_t CDataObject::GetErrorNumber() const
{
    return std::atomic_ref<int16_t>(m_base->errorNumber).load(std::memory_order_relaxed);
}

int16_t CDataObject::SetNumberOfModules(uint16_t n)
{
    std::atomic_ref<uint16_t>(m_base->numModules).store(n, std::memory_order_relaxed);
    return 0;
}

uint16_t CDataObject::GetNumberOfModules() const
{
    return std::atomic_ref<uint16_t>(m_base->numModules).load(std::memory_order_relaxed);
}

MacroFile CDataObject::GetMacroFilePtr() const
{
    const uint32_t token = MacroToken(m_base).load(std::memory_order_relaxed);
    if (token == 0)
        return nullptr;
    ProcessState& s = State();
    const uint32_t uiPid = dravisk::detail::LoadMessageWord(GetMessageAddr(), dravisk::detail::ProcessIdOffset(PROC_UI));
    if (uiPid != s.ownPid)
        return nullptr;
    // A token left by another process (or an earlier run) names no stream here.
    std::lock_guard lock(s.tableLock);
    auto it = s.macroFiles.find(token);
    return it == s.macroFiles.end() ? nullptr : it->second;
}

int16_t CDataObject::SetMacroFilePtr(MacroFile file)
{
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    s.macroFiles.clear();
    uint32_t token = 0;
    if (file) {
        // Distinct from any token another process could have stored.
        token = (s.ownPid << 8) ^ ++s.macroSerial;
        if (token == 0)
            token = ++s.macroSerial;
        s.macroFiles.emplace(token, file);
    }
    MacroToken(m_base).store(token, std::memory_order_relaxed);
    return 0;
}

int16_t CDataObject::FlushMemory(uint32_t count)
{
    ProcessState& s = State();
    if (!s.record)
        return 0;
    return s.record->Flush(0, count) ? 1 : 0;
}

int16_t CDataObject::ReleaseMemory()
{
    ProcessState& s = State();
    s.record.reset();
    return 0;
}

int16_t CDataObject::GetRevisionNumber(char* out) const
{
    static const char kRevisionText[] = "Record layout 8.0";
    // The revision is the third blank-separated word of the text.
    const char* p = kRevisionText;
    for (int word = 0; word < 2; ++word) {
        p = std::strchr(p, ' ');
        if (!p)
            return 1;
        ++p;
    }
    std::strcpy(out, p);
    return 0;
}

EventHandle CDataObject::Subscribe(uint16_t kind)
{
    if (!IsProcessEventKind(kind))
        return nullptr;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    if (s.ownEvent[kind])
        return s.ownEvent[kind];
    auto event = os::Event::OpenOrCreate(dravisk::detail::ProcessEventName(kind, s.ownPid));
    if (!event) {
        GenerateError(("cannot open the event " + dravisk::detail::ProcessEventName(kind, s.ownPid) + ": " +
                       os::LastError())
                          .c_str());
        return nullptr;
    }
    auto owned = std::make_unique<os::Event>(std::move(*event));
    EventHandle handle = owned.get();
    s.ownEvents.push_back(std::move(owned));
    s.ownEvent[kind] = handle;

    // Our own slot when the registry still names us, else the first free
    // one or one whose process is gone (a restarted process takes over its
    // predecessor's). Two processes subscribing at the same moment never
    // get the same one.
    SharedMemory_st* base = dravisk::detail::Record();
    int taken = -1;
    for (int i = 0; i < kRegistrySlots && taken < 0; ++i) {
        if (RegistryEntry(base, kind, i).load() == s.ownPid)
            taken = i;
    }
    for (int i = 0; i < kRegistrySlots && taken < 0; ++i) {
        auto entry = RegistryEntry(base, kind, i);
        uint32_t holder = entry.load();
        const bool free = holder == 0 || (s.presence && !s.presence->IsPresent(holder));
        if (free && entry.compare_exchange_strong(holder, s.ownPid))
            taken = i;
    }
    if (taken < 0) {
        GenerateError((std::string("no free subscription slot for ") + kEventKindNames[kind]).c_str());
        return handle;
    }
    s.table[kind][taken] = handle;
    s.tablePid[kind][taken] = s.ownPid;
    s.ownSlot[kind] = taken;
    return handle;
}

EventHandle CDataObject::OpenGlobalEvent(uint16_t id)
{
    const char* name = GlobalEventName(id);
    if (!name)
        return nullptr;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    auto& slot = s.global[id - EV_GLOBAL_FIRST];
    if (!slot) {
        auto event = os::Event::OpenOrCreate(name);
        if (!event) {
            GenerateError(("cannot open the event " + std::string(name) + ": " + os::LastError()).c_str());
            return nullptr;
        }
        slot = std::make_unique<os::Event>(std::move(*event));
    }
    return slot.get();
}

EventHandle CDataObject::GlobalEvent(uint16_t id)
{
    if (!IsGlobalEvent(id))
        return nullptr;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    return s.global[id - EV_GLOBAL_FIRST].get();
}

MutexHandle CDataObject::OpenRecordMutex(std::string_view name)
{
    State();
    return dravisk::detail::OpenMutex(name);
}

Message_st* CDataObject::GetMessageAddr()
{
    return dravisk::detail::Message();
}

int16_t CDataObject::RegisterEvents()
{
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    for (int k = 0; k < kNumEventKinds; ++k) {
        for (int i = 0; i < kRegistrySlots; ++i) {
            const uint32_t pid = RegistryEntry(m_base, k, i).load();
            if (pid == 0 || pid == s.ownPid)
                continue;
            OpenOtherEvent(s, k, i, pid);
        }
    }
    return 0;
}

// Sends walk the registry as it stands, from its first slot to the first
// free one (subscribers fill it from the start): a subscriber that came
// since our last RegisterEvents, or took over the slot of a process that is
// gone, is reached at once.
int16_t CDataObject::SendEvent(uint16_t id) const
{
    if (IsGlobalEvent(id)) {
        if (EventHandle e = GlobalEvent(id))
            e->Set();
        return 0;
    }
    if (!IsProcessEventKind(id))
        return 1;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    for (int i = 0; i < kRegistrySlots && RegistryEntry(m_base, id, i).load() != 0; ++i) {
        if (EventHandle e = CurrentEntry(s, m_base, id, i))
            e->Set();
    }
    return 0;
}

int16_t CDataObject::SendEventEx(uint16_t id) const
{
    if (IsGlobalEvent(id))
        return SendEvent(id);
    if (!IsProcessEventKind(id))
        return 1;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    for (int i = 0; i < kRegistrySlots; ++i) {
        const uint32_t pid = RegistryEntry(m_base, id, i).load();
        if (pid == 0)
            break;
        if (pid == s.ownPid)
            continue;
        if (EventHandle e = CurrentEntry(s, m_base, id, i))
            e->Set();
    }
    return 0;
}

int16_t CDataObject::SendEventSelf(uint16_t id) const
{
    if (IsGlobalEvent(id))
        return SendEvent(id);
    if (!IsProcessEventKind(id))
        return 1;
    ProcessState& s = State();
    std::lock_guard lock(s.tableLock);
    for (int i = 0; i < kRegistrySlots; ++i) {
        const uint32_t pid = RegistryEntry(m_base, id, i).load();
        if (pid == 0)
            break;
        if (pid == s.ownPid) {
            if (EventHandle e = CurrentEntry(s, m_base, id, i))
                e->Set();
            break;
        }
    }
    return 0;
}

void CDataObject::WriteMacroLine(MacroLineId id, std::initializer_list<MacroArg> values) const
{
    RecordCommand(id, values);
}

bool CDataObject::RecordCommand(MacroLineId id, std::initializer_list<MacroArg> values) const
{
    MacroFile file = GetMacroFilePtr();
    if (!file)
        return false;
    RecordMacroLine(*file, id, values);
    return true;
}

void GenerateError(int n)
{
    static CDataObject* reporter = new CDataObject(0);
    reporter->SetErrorNumber(static_cast<int16_t>(n));
}

void GenerateError(const char* text)
{
    // The library's failures go to standard error, for whoever looks.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text ? text : "");
}
