#pragma once
// A case that uses the data model inside the test process starts from the
// record a fresh instrument has: a process maps its record once and keeps it,
// so in a program that runs all its cases in one process each case would
// find what the cases before it wrote (traces, settings, landmarks, roles,
// events left set). FreshRecord puts every field back at its default, clears
// the message object, keeps the subscription registry (the process keeps
// its events), resets this process's events and the instance's global
// ones, and forgets that a start was over.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/defaults.h"
#include "dravisk/model/process_state.h"
#include "platform/os/event.h"

namespace testsupport {

inline void StartFromAFreshRecord()
{
    CDataObject data;  // maps the record when no case has yet
    SharedMemory_st* base = data.getBaseOfSharedMemAddr();
    auto& state = dravisk::detail::State();
    std::lock_guard lock(state.tableLock);
    // The registry stays: this process's subscriptions stand in it where its
    // table has them, and sends walk it up to its first free slot; the slots
    // of processes that have ended count as free to a new subscriber.
    uint32_t registry[kNumEventKinds][kRegistrySlots];
    std::memcpy(registry, base->registry, sizeof registry);
    WriteSharedMemoryDefaults(*base);
    std::memcpy(base->registry, registry, sizeof registry);
    std::memset(static_cast<void*>(dravisk::detail::Message()), 0, sizeof(Message_st));
    // A new instrument is in its start: what has not come up may still come.
    state.startOver.store(false);
    for (EventHandle own : state.ownEvent)
        if (own)
            own->Reset();
    // The instance's global events, and the scan worker's running mark, as a
    // new instrument has them: clear.
    for (uint16_t id = EV_GLOBAL_FIRST; id <= EV_GLOBAL_LAST; ++id)
        if (const char* name = GlobalEventName(id))
            if (auto global = os::Event::OpenOrCreate(name))
                global->Reset();
    if (auto running = os::Event::OpenOrCreate("__ScanTraceRunning"))
        running->Reset();
}

// A fixture whose cases start from a fresh record: made before the case's
// own set-up (also one that does not call its base's).
class FreshRecord : public testing::Test {
protected:
    FreshRecord() { StartFromAFreshRecord(); }
};

}  // namespace testsupport
