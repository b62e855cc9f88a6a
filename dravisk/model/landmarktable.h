// The landmarks of each trace: up to 100 positions along the fibre with a
// text, kept sorted by position. No lock: the user interface and the trace
// file code it runs are the only writers.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CLandmarkTable : public CDataObject {
public:
    // Clears the whole table of every trace that has no landmarks.
    CLandmarkTable();

    // A trace argument is 0..3; any other value is the current trace.
    // Never more than the table holds, whatever a damaged record says.
    uint16_t GetNumberOfLandmarks(int16_t trace) const;
    // 1 for more than the table holds; tells the others "_LandTblNewWv" and
    // this process "_LandTblChangedEv".
    int16_t SetNumberOfLandmarks(uint16_t n, int16_t trace);
    RefEvent_st* GetMemoryPointer(int16_t trace) const;
    // Landmark n and 0; else the last landmark (out unchanged when there is
    // none) and 1.
    int16_t GetLandmark(uint16_t n, RefEvent_st& out, int16_t trace) const;
    // Landmark n, else landmark 0 (all zero when the table is empty).
    RefEvent_st GetLandmark(uint16_t n, int16_t trace) const;

    // Current trace. 1 when the table is full (nothing changed).
    int16_t AddLandmark(const RefEvent_st& landmark);
    // The first landmark at exactly that position; 1 when there is none.
    int16_t DeleteLandmark(int32_t position);
    // Landmark n; 1 when there is none. Where two landmarks share a place
    // (an event's comment and a free landmark) only the index says which.
    int16_t DeleteLandmarkAt(uint16_t n);
    // Overwrites the first landmark at exactly that position, keeping its
    // position (and so its place); 1 when there is none.
    int16_t ModifyLandmark(const RefEvent_st& landmark, int32_t position);
    // The same for landmark n; 1 when there is none.
    int16_t ModifyLandmarkAt(uint16_t n, const RefEvent_st& landmark);
    // The nearest landmark closer than 100 x the pulse width (at least
    // 1000 ns) in mm: 0 and out; else 1 and out unchanged.
    int16_t CheckVicinity(int32_t position, RefEvent_st& out) const;

private:
    uint16_t SlotIndex(int16_t trace) const;
    // The count, never more than the table holds (a damaged record).
    uint16_t Count(uint16_t slot) const;
    void SendChanged() const;

    RefEvent_st* m_table[kNumTraceSlots];
};
