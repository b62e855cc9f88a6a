#include "dravisk/tracefile/loadtransaction.h"

#include <atomic>
#include <cstring>

#include "dravisk/model/eventtable.h"
#include "dravisk/tracefile/tracefilestate.h"

struct CLoadTransaction::Saved {
    TraceSlot_st slot;
    uint16_t secondSamples[kMaxSamples];
    uint16_t traceValid;
    MeasParameters_st workParams;
    RefIndex_st savedSectors[2][kNumSectors];
    MiniHw_st miniHw;
    MiniParameters_st miniParams;
    int32_t directMode;
    int32_t fileTraceType;
    double writerSoftwareRevision;
    int32_t fileDistanceUnit;
};

namespace {

// One copy kept for the next load: taking a fresh 100 KB each time costs
// the heap's growing and trimming, more than the rest of a load.
std::atomic<CLoadTransaction::Saved*> g_spare{nullptr};

}  // namespace

void CLoadTransaction::Spare::operator()(Saved* s) const
{
    delete g_spare.exchange(s);
}

CLoadTransaction::CLoadTransaction() : CDataObject(0), m_slot(SlotOf(-1))
{
    Saved* spare = g_spare.exchange(nullptr);
    m_saved.reset(spare ? spare : new Saved);
    // Made on first use, the library's table clears the arrays of empty
    // tables: before the copy, not halfway through the load.
    LibraryEventTable();
    SharedMemory_st* base = getBaseOfSharedMemAddr();
    Saved& s = *m_saved;
    std::memcpy(static_cast<void*>(&s.slot), Slot(-1), sizeof s.slot);
    std::memcpy(s.secondSamples, base->secondSamples, sizeof s.secondSamples);
    s.traceValid = base->traceValid;
    std::memcpy(&s.workParams, &base->workParams, sizeof s.workParams);
    std::memcpy(s.savedSectors, base->savedSectors, sizeof s.savedSectors);
    std::memcpy(&s.miniHw, &base->miniHw[m_slot], sizeof s.miniHw);
    std::memcpy(&s.miniParams, &base->miniParams[m_slot], sizeof s.miniParams);
    s.directMode = base->hwInternal.dspRam.directMode;
    s.fileTraceType = FileTraceType;
    s.writerSoftwareRevision = WriterSoftwareRevision;
    s.fileDistanceUnit = FileDistanceUnit;
}

CLoadTransaction::~CLoadTransaction()
{
    if (m_committed)
        return;
    SharedMemory_st* base = getBaseOfSharedMemAddr();
    const Saved& s = *m_saved;
    std::memcpy(static_cast<void*>(GetSlotTable()[m_slot]), &s.slot, sizeof s.slot);
    std::memcpy(base->secondSamples, s.secondSamples, sizeof s.secondSamples);
    base->traceValid = s.traceValid;
    std::memcpy(&base->workParams, &s.workParams, sizeof s.workParams);
    std::memcpy(base->savedSectors, s.savedSectors, sizeof s.savedSectors);
    std::memcpy(&base->miniHw[m_slot], &s.miniHw, sizeof s.miniHw);
    std::memcpy(&base->miniParams[m_slot], &s.miniParams, sizeof s.miniParams);
    base->hwInternal.dspRam.directMode = s.directMode;
    FileTraceType = s.fileTraceType;
    WriterSoftwareRevision = s.writerSoftwareRevision;
    FileDistanceUnit = s.fileDistanceUnit;

    // What the stores so far announced is withdrawn: everyone reads again.
    SendEvent(EV_TRACE_DATA);
    SendEvent(EV_MEAS_PARAMS);
    // (Not through the tables' objects: constructing one clears the arrays
    // of empty tables, and the copy is back exactly as it was.)
    SendEventEx(EV_EVTBL_NEW);
    SendEventSelf(EV_EVTBL_CHANGED);
    SendEventEx(EV_LANDTBL_NEW);
    SendEventSelf(EV_LANDTBL_CHANGED);
}

const char* FileNamePart(const char* path)
{
    if (!path)
        return "";
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    return path;
}
