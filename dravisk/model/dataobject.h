// Base of every data-model class: a cheap view onto the shared record.
//
// Constructing the first data object of a process maps the shared record
// ("mapobj0" over "otdrfile.bin" in the current folder) and the message
// object "_MessageObj_", and sets up the process-wide tables of events and
// mutexes. Every later data object of the process uses the same views; none
// of them owns anything, and destroying one frees nothing.
//
// Handles given out by the data model (events, mutexes) are pointers to
// process-wide objects that stay open until the process ends.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "dravisk/model/eventids.h"
#include "dravisk/model/macrolines.h"
#include "dravisk/model/structs.h"
#include "platform/os/event.h"
#include "platform/os/macro_stream.h"
#include "platform/os/mutex.h"

using EventHandle = os::Event*;
using MutexHandle = os::Mutex*;
using MacroFile = os::MacroStream*;

// Every accessor that takes a record mutex waits at most this long.
inline constexpr std::chrono::milliseconds kRecordLockTimeout{1000};

// A record mutex held for a scope under the data model's waiting rule: a
// mutex abandoned by a dead holder is ours and we go on; a time-out or a
// failed wait (also a null handle) is not held, and the caller changes
// nothing and returns its failure status.
class RecordLock {
public:
    explicit RecordLock(MutexHandle mutex) : guard_(mutex, kRecordLockTimeout) {}
    bool Held() const { return guard_.Held(); }

private:
    os::LockGuard guard_;
};

class CDataObject {
public:
    explicit CDataObject(uint16_t n = 0);
    ~CDataObject() = default;
    CDataObject(const CDataObject&) = default;
    CDataObject& operator=(const CDataObject&) = default;

    SharedMemory_st* getBaseOfSharedMemAddr() const { return m_base; }

    // 0..3: a stored word above 3 (a damaged record) answers 0; the word
    // itself stays as it is.
    uint16_t GetCurrentTrace() const;
    // 1 for n above 3 or a lock time-out, else 0.
    int16_t SetCurrentTrace(uint16_t n);

    // Trace files of the current slot: the trace-file code's results.
    int16_t Load(const char* path, int flag);
    int16_t Save(const char* path, int flag);

    int16_t SetErrorNumber(int16_t n);
    int16_t GetErrorNumber() const;

    int16_t SetNumberOfModules(uint16_t n);
    uint16_t GetNumberOfModules() const;

    // The macro file being recorded, or null when none is open or when this
    // process is not the user interface (role 1 of the message object).
    MacroFile GetMacroFilePtr() const;
    // Stores the recording's file for this process; null ends recording.
    int16_t SetMacroFilePtr(MacroFile file);
    // The line of a user-interface command that records instead of acting
    // (Save, SaveAs, PrintCurrent, the thresholds...): written while this
    // process records, and then true; false when nothing is recorded.
    bool RecordCommand(MacroLineId id, std::initializer_list<MacroArg> values = {}) const;

    // Writes the first count bytes of the record to disk (0: all of it); 1 on
    // success, as the system call reports it, 0 on failure.
    int16_t FlushMemory(uint32_t count);
    // Unmaps the process's view; no data object may be used after it.
    int16_t ReleaseMemory();
    // Copies the revision of the record layout ("8.0") into out.
    int16_t GetRevisionNumber(char* out) const;

    // Signalling. Ids 0..22 are per-process kinds, 100..130 global events;
    // the result is 0, or 1 for an id outside both ranges.
    int16_t SendEvent(uint16_t id) const;
    int16_t SendEventEx(uint16_t id) const;
    int16_t SendEventSelf(uint16_t id) const;
    // Opens the events of every other process subscribed so far.
    int16_t RegisterEvents();

    EventHandle getCurrTraceEventHandle() { return Subscribe(EV_CURR_TRACE); }
    EventHandle getErrorEventHandle() { return Subscribe(EV_GENERAL_ERROR); }
    EventHandle getTerminateEventHandle() { return Subscribe(EV_TERMINATE); }

    // Slot number a trace index names: negative is the current trace, a
    // larger one is clamped to 3.
    uint16_t SlotOf(int16_t trace) const;

protected:
    // The current-trace word as stored, also when it is above 3.
    uint16_t StoredCurrentTrace() const;

    // Subscribes this process to kind `kind` on the first call (its own event
    // "<kind name><pid %08lx>" and a registry slot) and returns its own event;
    // later calls return the same handle. Null for a bad kind or when the
    // event cannot be opened.
    static EventHandle Subscribe(uint16_t kind);
    // Opens global event `id` for this process once and returns it (null for
    // an id without an event). Until a process opens it, sending it does
    // nothing there.
    static EventHandle OpenGlobalEvent(uint16_t id);
    static EventHandle GlobalEvent(uint16_t id);
    // Opens a record mutex by name once per process (created when missing);
    // one that cannot be had ends the process, as the record does.
    static MutexHandle OpenRecordMutex(std::string_view name);

    // Pointers into the shared record. Those taking a trace index use
    // SlotOf; the others are global-area records.
    TraceSlot_st* Slot(int16_t trace) const { return m_slot[SlotOf(trace)]; }
    MeasParameters_st* GetMeasParamsAddr(int16_t trace) const { return &Slot(trace)->measParams; }
    Display_st* GetDisplayAddr(int16_t trace) const { return &Slot(trace)->display; }
    Marker_st* GetMarkerAddr(int16_t trace) const { return &Slot(trace)->marker; }
    HwData_st* GetHwDataAddr(int16_t trace) const { return &Slot(trace)->hwData; }
    Document_st* GetDocumentAddr(int16_t trace) const { return &Slot(trace)->document; }
    EventDesc_st* GetEventTableAddr(int16_t trace) const { return Slot(trace)->events; }
    RefEvent_st* GetLandmarkTableAddr(int16_t trace) const { return Slot(trace)->landmarks; }
    TraceHandle_st* GetTraceHeaderAddr(int16_t trace) const { return &Slot(trace)->header; }
    uint16_t* GetSamplesAddr(int16_t trace) const { return Slot(trace)->samples; }
    ScanTrace_st* GetScanTraceAddr(int16_t trace) const { return &Slot(trace)->scan; }
    SpecialInfo_st* GetSpecialInfoAddr(int16_t trace) const { return &Slot(trace)->special; }
    DefaultThresholds_st* GetThresholdsAddr(int16_t trace) const { return &Slot(trace)->thresholds; }
    OrlArea_st* GetOrlAddr(int16_t trace) const { return &Slot(trace)->orl; }
    ioHandle_st* GetIoHandleAddr(int16_t /*ignored*/ = 0) const { return &m_base->io; }
    MeasParameters_st* GetWorkParamsAddr() const { return &m_base->workParams; }
    DeviceSettings_st* GetDeviceSettingsAddr() const { return &m_base->deviceSettings; }
    HwInternalData_st* GetHwInternalAddr() const { return &m_base->hwInternal; }
    PrinterSettings_st* GetPrinterSettingsAddr() const { return &m_base->printer; }
    uint16_t* GetSecondBufferAddr() const { return m_base->secondSamples; }
    ReturnLossTable_st* GetReturnLossTableAddr() const { return &m_base->rlTable; }
    uint16_t* GetTraceValidAddr() const { return &m_base->traceValid; }
    TraceSlot_st* const* GetSlotTable() const { return m_slot; }
    static Message_st* GetMessageAddr();

    // The whole-record getters and setters: copies *from over *to under
    // `mutex`, then runs `underLock` (a setter's events) before the lock
    // goes. 1 for a null pointer or a lock not held, with nothing copied;
    // else 0. A move, as the caller's record may be the shared one itself.
    template <typename Record, typename UnderLock>
    static int16_t CopyRecordLocked(MutexHandle mutex, Record* to, const Record* from, UnderLock&& underLock)
    {
        if (!to || !from)
            return 1;
        RecordLock lock(mutex);
        if (!lock.Held())
            return 1;
        std::memmove(static_cast<void*>(to), static_cast<const void*>(from), sizeof(Record));
        underLock();
        return 0;
    }
    template <typename Record>
    static int16_t CopyRecordLocked(MutexHandle mutex, Record* to, const Record* from)
    {
        return CopyRecordLocked(mutex, to, from, [] {});
    }

    // The setter's macro line (the forms are in macrolines.h), written after
    // it released its mutex and only while the user interface records
    // (GetMacroFilePtr).
    void WriteMacroLine(MacroLineId id, std::initializer_list<MacroArg> values) const;

private:
    uint16_t* m_currentTrace;
    TraceSlot_st* m_slot[kNumTraceSlots];
    SharedMemory_st* m_base;
};

// Reports error number n to the user interface (stored, "_GeneralErrEv").
void GenerateError(int n);
// The library's internal failure texts come here; they are not shown.
void GenerateError(const char* text);
// Shows text in a message box of the calling process (standard error, and a
// box on the display when one is available); returns when it is closed.
void OTDRMessage(const char* text, const char* caption);
// What the process that mapped the record found wrong with its file (it was
// damaged and kept aside), for the user interface to show once: the text,
// taken away with this call; empty when there is none.
std::string TakeSharedRecordNotice();
