// Per-process state of the trace-file code (ordinary library data, not in
// the shared record). A load sets it and the next save of the same process
// reads it, so one process runs one trace-file operation at a time: every
// save and load holds TraceFileOperationMutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "dravisk/model/dataobject.h"

// Trace type of the last file loaded here (trace_type values; 1 before any).
extern int32_t FileTraceType;
// Software revision of the program that wrote the last file loaded here.
extern double WriterSoftwareRevision;
// Distance unit of the last fixed parameters stored: 1 "ft", 2 "mi", else 0.
extern int32_t FileDistanceUnit;

std::mutex& TraceFileOperationMutex();

// The scan record (thresholds, totals, event-table state) of the current
// trace, copied whole without a lock as the analysis code does it.
class TraceScanRecord : public CDataObject {
public:
    TraceScanRecord() : CDataObject(0) {}
    ScanTrace_st Get() const;
    void Set(const ScanTrace_st& record) const;
};
