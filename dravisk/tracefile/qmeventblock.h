// "QMEvent": what SR-4731's key events cannot hold of each event of the
// current trace. On file: u16 number of records n, then n records of 24
// bytes: u32 sample index, i32 cumulative loss (0.001 dB), u16 event type,
// 3 x u16 reflectance markers, 4 x u16 splice markers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/model/structs.h"
#include "dravisk/tracefile/fileblock.h"

class CEventTable;

class CQMEventBlock final : public CFileBlock {
public:
#pragma pack(push, 1)
    struct Record {
        uint32_t index;           // sample index; a position in mm before revision 221
        int32_t cumulativeLoss;
        uint16_t type;
        uint16_t reflex[3];
        uint16_t splice[4];
    };
#pragma pack(pop)
    static_assert(sizeof(Record) == 24);

    const char* Id() const override { return "QMEvent"; }
    uint16_t Revision(int /*oldLayout*/) const override { return 221; }
    // 24 n + 2.
    uint32_t GetSize() override;

    // One record per event of the current trace. 0; 1 without a table or
    // events (the block is left out); 99 when the records cannot be had.
    int16_t Fill(CEventTable* table, int oldLayout);
    // Completes the `count` events that the key-event store wrote into
    // `events` (the current trace's array). byIndex 1 (revision 221): the
    // record gives the sample index; 0: it gives the position. Always 0.
    int16_t Store(EventDesc_st* events, unsigned short count, int byIndex);
    // 0, or 99 when the records cannot be had (a count the block cannot hold).
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    uint16_t GetCount() const { return m_count; }
    const std::vector<Record>& GetRecords() const { return m_records; }

protected:
    bool HasContent() const override { return m_count != 0; }
    void Emit(BlockSink& out, int oldLayout) override;

private:
    uint16_t m_count = 0;
    std::vector<Record> m_records;
};
