// "LnkParams": the landmarks of the current trace. On file: i16 number of
// landmarks n, then n records of 32 bytes each followed by the landmark's
// comment as a text.
//
// Record: u16 landmark number (1-based), 2-char code, u32 location (one-way
// propagation time, 100 ps), u16 related event number (bound event + 1; 1
// for a free landmark), i32 GPS longitude and latitude, u16 fibre
// correction factor, i32 sheath markers entering and leaving, 2-char sheath
// marker units, u16 mode field diameter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/tracefile/fileblock.h"
#include "dravisk/tracefile/genparamsblock.h"

class CEventTable;
class CLandmarkTable;

class CLnkParamsBlock final : public CFileBlock {
public:
#pragma pack(push, 1)
    struct Record {
        uint16_t number;
        char code[2];
        uint32_t location;
        uint16_t relatedEvent;
        int32_t longitude;
        int32_t latitude;
        uint16_t fiberCorrection;
        int32_t sheathEntering;
        int32_t sheathLeaving;
        char sheathUnits[2];
        uint16_t modeFieldDiameter;
    };
#pragma pack(pop)
    static_assert(sizeof(Record) == 32);
    using Entry = CommentedRecord<Record>;
    static constexpr int kCommentSlot = Entry::kCommentSlot;

    const char* Id() const override { return "LnkParams"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 101 : 110; }
    // 2 + 32 n + the sum of (comment length + 1).
    uint32_t GetSize() override;

    // 0; 1 without a landmark table or landmarks (the block is left out); 99
    // when the array cannot be allocated. The event table is not used.
    int16_t Fill(CLandmarkTable* landmarks, CEventTable* events);
    // Landmarks into the current trace, each bound to its related event when
    // it lies within 5 m of it: 0, or 99 without the landmark array. The
    // locations are converted with the file's group index (0: the working
    // parameters'); a plain file's count from its user offset.
    int16_t Store(CLandmarkTable* landmarks, CEventTable* events, uint32_t groupIndex = 0,
                  const UserOffset& offset = {});
    // 0, or 1 when the records cannot be had (a negative count, or one the
    // block cannot hold). A count of 100 or more is cut to 99.
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    int16_t GetCount() const { return m_count; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

protected:
    bool HasContent() const override { return m_count != 0; }
    void Emit(BlockSink& out, int oldLayout) override;

private:
    int16_t m_count = 0;
    std::vector<Entry> m_entries;
};
