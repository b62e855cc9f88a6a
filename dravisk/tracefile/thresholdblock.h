// "Threshold": the default event thresholds of the current trace and the
// thresholds of the events that carry their own. On file: the five default
// entries in the order 0, 1, 3, 2, 4 (8 bytes each), u16 number of records
// n, then n records of 26 bytes: u16 event number (index + 1) and the
// event's three threshold entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/model/structs.h"
#include "dravisk/tracefile/fileblock.h"

class CEventTable;

class CThresholdBlock final : public CFileBlock {
public:
    struct Record {
        uint16_t eventNumber = 0;  // 1-based
        ThresholdEntry_st entries[3];
    };

    const char* Id() const override { return "Threshold"; }
    uint16_t Revision(int /*oldLayout*/) const override { return 100; }
    // 26 n + 42.
    uint32_t GetSize() override;

    // 0, or 1 when the default thresholds cannot be read or the records
    // cannot be had (the save then fails).
    int16_t Fill(CEventTable* table, int oldLayout);
    // Defaults into the current trace; each event takes the entries of its
    // record and flag 128, or zero entries without the flag. 0, or 1 when
    // the defaults cannot be written.
    int16_t Store(CEventTable* table);
    // 0, or 1 when the records cannot be had (a count the block cannot hold).
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    const DefaultThresholds_st& GetDefaults() const { return m_defaults; }
    const std::vector<Record>& GetRecords() const { return m_records; }

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    DefaultThresholds_st m_defaults{};
    uint16_t m_count = 0;
    std::vector<Record> m_records;
};
