#pragma once
// A case that uses the data model inside the test process starts from the
// record a fresh instrument has: a process maps its record once and keeps it,
// so in a program that runs all its cases in one process each case would
// find what the cases before it wrote (traces, settings, landmarks, roles,
// events left set). FreshRecord puts every field back at its default, clears
// the message object, leaves in the registry only this process's own
// subscriptions (the process keeps its events) and resets every event of
// this process.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/defaults.h"
#include "dravisk/model/process_state.h"

namespace testsupport {

inline void StartFromAFreshRecord()
{
    CDataObject data;  // maps the record when no case has yet
    SharedMemory_st* base = data.getBaseOfSharedMemAddr();
    auto& state = dravisk::detail::State();
    std::lock_guard lock(state.tableLock);
    uint32_t registry[kNumEventKinds][kRegistrySlots];
    std::memcpy(registry, base->registry, sizeof registry);
    WriteSharedMemoryDefaults(*base);
    for (int k = 0; k < kNumEventKinds; ++k)
        for (int i = 0; i < kRegistrySlots; ++i)
            if (registry[k][i] == state.ownPid)
                base->registry[k][i] = registry[k][i];
    std::memset(static_cast<void*>(dravisk::detail::Message()), 0, sizeof(Message_st));
    for (EventHandle own : state.ownEvent)
        if (own)
            own->Reset();
    for (const auto& global : state.global)
        if (global)
            global->Reset();
}

class FreshRecord : public testing::Test {
protected:
    void SetUp() override { StartFromAFreshRecord(); }
};

}  // namespace testsupport
