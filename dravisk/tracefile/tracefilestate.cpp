/*
 * Holds the trace-file globals and copies the scan record bytewise.
 */
#include "dravisk/tracefile/tracefilestate.h"

#include <cstring>

int32_t FileTraceType = 1;
double WriterSoftwareRevision = 0.0;
int32_t FileDistanceUnit = 0;

std::mutex& TraceFileOperationMutex()
{
    // Built on the first call, so other static initialisers can use it.
    static std::mutex m;
    return m;
}

ScanTrace_st TraceScanRecord::Get() const
{
    ScanTrace_st out;
    std::memcpy(&out, GetScanTraceAddr(-1), sizeof out);
    return out;
}

void TraceScanRecord::Set(const ScanTrace_st& record) const
{
    std::memcpy(GetScanTraceAddr(-1), &record, sizeof record);
}
