// Test helpers over the shared record: a probe that reaches the base's
// record pointers, a watch over every event a setter may send, and a macro
// recording made by this process as the user interface.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "dravisk/model/dataobject.h"
#include "platform/os/macro_stream.h"
#include "platform/os/process.h"

namespace meastest {

class Probe : public CDataObject {
public:
    using CDataObject::GetDeviceSettingsAddr;
    using CDataObject::GetDisplayAddr;
    using CDataObject::GetDocumentAddr;
    using CDataObject::GetHwDataAddr;
    using CDataObject::GetHwInternalAddr;
    using CDataObject::GetIoHandleAddr;
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetMessageAddr;
    using CDataObject::GetReturnLossTableAddr;
    using CDataObject::GetSamplesAddr;
    using CDataObject::GetScanTraceAddr;
    using CDataObject::GetSecondBufferAddr;
    using CDataObject::GetTraceHeaderAddr;
    using CDataObject::GetTraceValidAddr;
    using CDataObject::GetWorkParamsAddr;
    using CDataObject::OpenGlobalEvent;
    using CDataObject::OpenRecordMutex;
    using CDataObject::Subscribe;

    // Enters this process in role 1 (the user interface) of the message
    // object, or another process id there.
    void SetUiProcess(uint32_t pid) { GetMessageAddr()->processId[PROC_UI] = pid; }
    void BecomeUi() { SetUiProcess(static_cast<uint32_t>(os::CurrentProcessId())); }
};

// This process subscribed to every kind and holding every global event.
class EventWatch {
public:
    EventWatch()
    {
        for (uint16_t k = 0; k < kNumEventKinds; ++k)
            kinds_[k] = probe_.Subscribe(k);
        for (uint16_t id = EV_GLOBAL_FIRST; id <= EV_GLOBAL_LAST; ++id)
            global_[id - EV_GLOBAL_FIRST] = GlobalEventName(id) ? probe_.OpenGlobalEvent(id) : nullptr;
    }
    void Reset()
    {
        for (EventHandle e : kinds_)
            e->Reset();
        for (EventHandle e : global_)
            if (e)
                e->Reset();
    }
    // The ids that are set now.
    std::set<int> Set() const
    {
        std::set<int> ids;
        for (int k = 0; k < kNumEventKinds; ++k)
            if (kinds_[k]->IsSet())
                ids.insert(k);
        for (int i = 0; i < kNumGlobalEvents; ++i)
            if (global_[i] && global_[i]->IsSet())
                ids.insert(EV_GLOBAL_FIRST + i);
        return ids;
    }
    EventHandle Kind(uint16_t k) const { return kinds_[k]; }

private:
    Probe probe_;
    EventHandle kinds_[kNumEventKinds] = {};
    EventHandle global_[kNumGlobalEvents] = {};
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A macro recorded by this process as the user interface.
class Recording {
public:
    explicit Recording(const std::string& path = "REC.MAC") : path_(path)
    {
        probe_.BecomeUi();
        stream_ = os::MacroStream::Open(path_, os::MacroStream::Mode::Create);
        EXPECT_TRUE(stream_.has_value());
        probe_.SetMacroFilePtr(stream_ ? &*stream_ : nullptr);
    }
    ~Recording() { probe_.SetMacroFilePtr(nullptr); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The file's bytes as they are on disk now.
    std::string Bytes()
    {
        stream_->Flush();
        return ReadFile(path_);
    }
    os::MacroStream& Stream() { return *stream_; }

private:
    Probe probe_;
    std::string path_;
    std::optional<os::MacroStream> stream_;
};

}  // namespace meastest
