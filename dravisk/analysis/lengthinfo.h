// The distance scale of a trace: sample index <-> position along the fibre.
//
// A trace is split into up to 20 refractive-index sectors, each starting at a
// sample index and a position with its own sample distance. A scale keeps its
// own copy of the sector table, so it stays valid while the record changes,
// and a cursor (a sample with its sector) for walking a trace sample by
// sample without searching the table at each step.
//
// Positions are in mm, sample distances in 1/1000 mm. A plain object: no
// lock, no signal; each user makes its own.
#pragma once

#include <cstdint>

#include "dravisk/model/structs.h"

class CLengthInfo {
public:
    // An empty scale: no samples, one sector, cursor 0.
    CLengthInfo();

    // Sets up the scale from a slot's start and stop (mm), its number of
    // samples and its 20 sectors. A stop of 0 means 10 km; 0 samples are
    // derived from the range and sector 0's sample distance. The cursor stays
    // where it was: set it before walking.
    void Init(int32_t start, int32_t stop, uint16_t samples, const RefIndex_st* sectors);

    // kNoPosition for a sample not on the trace.
    static constexpr int32_t kNoPosition = INT32_MIN;
    int32_t GetPositionFromIndex(uint16_t n) const;
    // 1 with the index of the nearest sample (not bounded by the number of
    // samples); 0 with n = 0 for a position outside start..stop or a sector
    // without a sample distance.
    int GetIndexFromPosition(int32_t pos, uint16_t& n) const;
    int32_t GetDistance(uint16_t a, uint16_t b) const;

    // Sector of a sample, or of a position. Pass a uint16_t for the sample
    // form: an int argument selects the position form.
    uint16_t GetSector(uint16_t n) const;
    uint16_t GetSector(int32_t pos) const;
    uint32_t GetRefIndex(uint16_t n) const;      // x 100,000
    uint32_t GetScatterCoeff(uint16_t n) const;  // x 1,000
    // Over the sectors in use, in whole mm.
    uint16_t GetMaxSampleDistance() const;
    uint16_t GetMinSampleDistance() const;

    // Cursor. SetCursorIndex: 0 and no change for a sample not on the trace.
    int SetCursorIndex(uint16_t n);
    // Returns the cursor's position; before the start: sample 0 and the
    // start; at or past the stop: the last sample and the stop itself.
    int32_t SetCursorPosition(int32_t pos);
    // 0 when the move was clamped at either end of the trace.
    int MoveCursor(int16_t n);
    // 0 once the cursor has run one past the last sample.
    int Next();
    int Previous();
    int32_t NextPosition();
    // Falls back to a one-sector scale when the cursor sector does not hold
    // the cursor.
    int32_t GetCursorPosition();
    uint16_t GetCursorIndex() const { return m_cursorIndex; }
    uint16_t GetCursorSector() const { return m_cursorSector; }

    // Of the cursor sector.
    uint16_t GetSampleDistance() const { return static_cast<uint16_t>(m_sampleWhole); }  // whole mm
    int32_t GetSampleFraction() const { return static_cast<int32_t>(m_sampleFraction); }  // 1/1000 mm
    int32_t GetExactSampleDistance() const { return static_cast<int32_t>(m_sampleWhole * 1000 + m_sampleFraction); }
    int32_t GetStartMm() const { return m_start; }
    int32_t GetStopMm() const { return m_stop; }

private:
    void LoadSector(uint16_t s);
    uint16_t LastSector() const { return static_cast<uint16_t>(m_numSectors - 1); }

    uint16_t m_cursorIndex;
    uint16_t m_cursorSector;
    uint16_t m_numSectors;        // 1..20
    int32_t m_start;
    int32_t m_stop;
    uint16_t m_numSamples;
    // Entries 0..19 from the slot; entry 20 only ends the table.
    RefIndex_st m_sectors[kNumSectors + 1];
    uint32_t m_sampleWhole;       // cursor sector, mm per sample
    uint32_t m_sampleFraction;    // cursor sector, the 1/1000 mm beyond
    uint16_t m_sectorStartIndex;  // cursor sector
    uint32_t m_sectorStartPos;    // cursor sector, mm
    uint16_t m_nextSectorStart;   // kSectorEndMark after the last sector
};

// The scale the library's own analysis code uses (made on first use).
CLengthInfo& LibraryLengthInfo();
