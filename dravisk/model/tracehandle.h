// Samples and headers of the four traces.
//
// The current trace is double-buffered: while a measurement runs, SetTrace
// writes each new trace alternately into the slot's own sample area and into
// the second buffer of the global area, and flips the trace-valid word that
// says which of the two holds the newest samples. Readers that take no lock
// (GetTracePointer) always get the newest complete trace; the buffer they
// point to is written again only after the other one has been filled.
//
// Trace index: negative, or above 3, means the current trace, except for
// GetTrace and SetTrace, which refuse an index above 3.
#pragma once

#include <cstdint>
#include <functional>

#include "dravisk/model/dataobject.h"

class CTraceHandle : public CDataObject {
public:
    explicit CTraceHandle(uint16_t n = 0);

    // Results: 0, or 1 on a lock time-out or a bad count or index.
    int16_t GetTrace(uint16_t* out, int16_t t) const;
    int16_t SetTrace(const uint16_t* in, uint16_t n, int16_t t);
    // SetTrace with the n samples written in place by `fill`, under the
    // lock (a load turns the file's samples into the trace's without a copy
    // between).
    int16_t FillTrace(uint16_t n, int16_t t, const std::function<void(uint16_t* area)>& fill);
    // GetTrace with the samples read in place by `read` (their count given),
    // under the lock.
    int16_t ReadTrace(int16_t t, const std::function<void(const uint16_t* samples, uint16_t count)>& read) const;

    // Without the lock: the newest samples of the trace.
    uint16_t* GetTracePointer(int16_t t) const;
    // Sample i, or kNoValue outside the sample area.
    uint16_t GetTracePoint(int16_t i, int16_t t) const;

    uint16_t GetNumPoints(int16_t t) const { return Header(t)->numPoints; }
    int16_t SetNumPoints(uint16_t n, int16_t t);
    int16_t SetHorizontalOffset(int32_t mm, int16_t t);
    int32_t GetHorizontalOffset(int16_t t) const { return Header(t)->horizontalOffset; }
    int16_t SetVerticalOffset(uint16_t v, int16_t t);
    uint16_t GetVerticalOffset(int16_t t) const { return Header(t)->verticalOffset; }

    // Clears the header and samples (for the current trace also the second
    // buffer).
    int16_t CloseTrace(int16_t t);
    // Clears the current trace, the second buffer and the trace-valid word.
    int16_t Init();
    // Header and samples of slot n (0..3) over the current trace.
    int16_t Copy(uint16_t n);
    // Slot n's own samples over the current trace's own area; the header stays.
    int16_t CopyTrace(uint16_t n);

    int GetTraceSaved(int16_t t) const { return Header(t)->saved; }
    int16_t SetTraceSaved(int on);
    trace_type GetTraceType() const { return Header(-1)->traceType; }
    int16_t SetTraceType(trace_type type);
    int GetTraceValid() const;
    int16_t SetTraceValid(int v);

    TraceHandle_st* const* getMemAddress() const { return m_header; }
    EventHandle getTraceEventHandle() { return Subscribe(EV_TRACE_DATA); }

private:
    // Slot of an index: 0..3, else the current slot.
    uint16_t Resolve(int16_t t) const;
    TraceHandle_st* Header(int16_t t) const { return m_header[Resolve(t)]; }
    uint16_t* OwnSamples(uint16_t slot) const { return GetSamplesAddr(static_cast<int16_t>(slot)); }
    // The buffer that holds the newest samples of a slot.
    uint16_t* NewestSamples(uint16_t slot) const;

    TraceHandle_st* m_header[kNumTraceSlots];
    MutexHandle m_mutex;
};

// The library's own object, for the analysis code; made on first use.
CTraceHandle& LibraryTraceHandle();
