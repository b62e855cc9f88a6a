// "KeyEvents": the event table of the current trace. On file: i16 number of
// events n, n records of 22 bytes each followed by the event's comment as a
// text, and a 22-byte summary. Distances are one-way propagation times in
// 100 ps (refractive index of section 0 of the working parameters).
//
// Record: u16 event number (1-based), u32 propagation time, i16 attenuation
// of the fibre leading into the event (0.001 dB/km), i16 event loss
// (0.001 dB), i32 reflectance (0.001 dB, negative), 6-char event code,
// 2-char loss measurement technique. Summary: i32 total loss, i32 loss
// start, u32 loss end, u16 optical return loss, i32 and u32 return-loss
// start and end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/model/structs.h"
#include "dravisk/tracefile/fileblock.h"
#include "dravisk/tracefile/genparamsblock.h"

class CEventTable;

class CKeyEventsBlock final : public CFileBlock {
public:
#pragma pack(push, 1)
    struct Record {
        uint16_t number;
        uint32_t time;
        int16_t attenuation;
        int16_t loss;
        int32_t reflectance;
        char code[6];
        char technique[2];
    };
    struct Summary {
        int32_t totalLoss;
        int32_t lossStart;
        uint32_t lossEnd;
        uint16_t returnLoss;
        int32_t returnLossStart;
        uint32_t returnLossEnd;
    };
#pragma pack(pop)
    static_assert(sizeof(Record) == 22 && sizeof(Summary) == 22);
    using Entry = CommentedRecord<Record>;
    static constexpr int kCommentSlot = Entry::kCommentSlot;

    const char* Id() const override { return "KeyEvents"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 101 : 110; }
    // 2 + 22 n + the sum of (comment length + 1) + 22.
    uint32_t GetSize() override;

    // 0; 1 without a table or events (the block is left out); 99 when the
    // array cannot be allocated. In layout 1.01 an event of type 8 becomes
    // type 2 in the table first: that layout knows no such type. Times
    // count from the trace's user offset; an event of the end type or with
    // the end flag is written as an end, and the summary whenever the table
    // holds one.
    int16_t Fill(CEventTable* table, int oldLayout);
    // Events into the current trace's array `events`; the number taken goes
    // to *count. A plain file's times count from its user offset. Always 0.
    int16_t Store(EventDesc_st* events, unsigned short* count, CEventTable* table, const UserOffset& offset = {});
    // 0, or 1 when the records cannot be had (a negative count, or one the
    // block cannot hold). The revision is not used.
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    int16_t GetCount() const { return m_count; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    const Summary& GetSummary() const { return m_summary; }

protected:
    bool HasContent() const override { return m_count != 0; }
    void Emit(BlockSink& out, int oldLayout) override;

private:
    int16_t m_count = 0;
    std::vector<Entry> m_entries;
    Summary m_summary{};
};
