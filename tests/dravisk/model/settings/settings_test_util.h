#pragma once
// Small fixtures of the settings tests: a probe into the shared record, a
// macro recording by this process, a watch over the events the settings
// records send, a stand-in for another subscribed process, and a record lock
// held by another thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "platform/os/macro_stream.h"
#include "platform/os/mutex.h"
#include "tests/support/lock_held_elsewhere.h"

namespace settings_test {

class Probe : public CDataObject {
public:
    using CDataObject::GetDeviceSettingsAddr;
    using CDataObject::GetDisplayAddr;
    using CDataObject::GetDocumentAddr;
    using CDataObject::GetIoHandleAddr;
    using CDataObject::GetLandmarkTableAddr;
    using CDataObject::GetMarkerAddr;
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetMessageAddr;
    using CDataObject::GetPrinterSettingsAddr;
    using CDataObject::GetTraceHeaderAddr;
    using CDataObject::OpenGlobalEvent;
    using CDataObject::Subscribe;
};

// This process records a macro: it is the user interface (role 1 of the
// message object) and has a fresh macro file.
class MacroRecording {
public:
    explicit MacroRecording(std::string path = "test.mac") : path_(std::move(path))
    {
        Probe probe;
        probe.GetMessageAddr()->processId[PROC_UI] = static_cast<uint32_t>(getpid());
        stream_ = os::MacroStream::Open(path_, os::MacroStream::Mode::Create);
        EXPECT_TRUE(stream_.has_value());
        probe.SetMacroFilePtr(stream_ ? &*stream_ : nullptr);
    }
    ~MacroRecording() { Probe().SetMacroFilePtr(nullptr); }
    MacroRecording(const MacroRecording&) = delete;
    MacroRecording& operator=(const MacroRecording&) = delete;

    // The file as it is on disk.
    std::string Text()
    {
        if (stream_)
            stream_->Flush();
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
    std::optional<os::MacroStream> stream_;
};

// A process subscribed to kind `kind` in a registry slot, as far as this
// process can tell: its id in the registry and its event open here.
class OtherSubscriber {
public:
    OtherSubscriber(uint16_t kind, uint32_t pid)
    {
        Probe probe;
        SharedMemory_st* base = probe.getBaseOfSharedMemAddr();
        for (int i = 0; i < kRegistrySlots; ++i) {
            if (base->registry[kind][i] == 0) {
                base->registry[kind][i] = pid;
                break;
            }
        }
        probe.RegisterEvents();
        char name[64];
        std::snprintf(name, sizeof name, "%s%08lx", kEventKindNames[kind], static_cast<unsigned long>(pid));
        event_ = os::Event::OpenOrCreate(name);
        EXPECT_TRUE(event_.has_value());
    }
    bool IsSet() const { return event_ && event_->IsSet(); }
    void Reset() { if (event_) event_->Reset(); }

private:
    std::optional<os::Event> event_;
};

// Global events 103..130 that the settings records send, and this process's
// own events of the kinds they send (13, 20, 21): which are set.
class EventWatch {
public:
    EventWatch()
    {
        Probe probe;
        for (uint16_t id : {103, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 115, 130})
            events_.emplace_back(id, Probe::OpenGlobalEvent(id));
        for (uint16_t kind : {EV_USER_MODE, EV_LANDTBL_CHANGED, EV_LANDTBL_NEW})
            events_.emplace_back(kind, probe.Subscribe(kind));
        Reset();
    }
    void Reset()
    {
        for (auto& [id, e] : events_)
            e->Reset();
    }
    // The ids set now; resets them.
    std::set<uint16_t> Take()
    {
        std::set<uint16_t> set;
        for (auto& [id, e] : events_) {
            if (e->IsSet())
                set.insert(id);
        }
        Reset();
        return set;
    }

private:
    std::vector<std::pair<uint16_t, EventHandle>> events_;
};

// A record mutex held by another thread until destroyed.
using testsupport::LockHeldElsewhere;

// True when another thread can take the mutex at once (nobody left it held).
inline bool LockIsFree(const char* name)
{
    return std::async(std::launch::async, [name] {
               auto mutex = os::Mutex::OpenOrCreate(name);
               if (!mutex || !os::IsHeld(mutex->Lock(std::chrono::milliseconds(200))))
                   return false;
               mutex->Unlock();
               return true;
           }).get();
}

using Events = std::set<uint16_t>;

}  // namespace settings_test
