// The map block: the first block of a trace file, listing every other block
// (id, revision, size on file) in the order they follow it.
//
// On file: [id "Map" in layout 1.10] u16 revision (100; 110 in layout 1.10),
// u32 map size, u16 number of blocks (entries + 1: the map counts itself),
// then per entry the id as a text, u16 revision and u32 size. A block starts
// at the map size plus the sizes of all entries before it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/tracefile/fileblock.h"

#pragma pack(push, 1)
struct MapEntry {
    char id[32];        // NUL-terminated
    uint16_t revision;
    uint32_t size;      // bytes on file, the id included in layout 1.10
};
#pragma pack(pop)
static_assert(sizeof(MapEntry) == 38);

class CMapBlock final : public CFileBlock {
public:
    // A map may list at most this many blocks, itself included.
    static constexpr int kMaxBlocks = 50;

    const char* Id() const override { return "Map"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 100 : 110; }
    // 8 + for each entry (length of its id + 1 + 6).
    uint32_t GetSize() override;

    // 0, or 99 when the entries cannot be kept. Revision 100, block count
    // n + 1, map size GetSize().
    int16_t Build(const MapEntry* list, unsigned short n);
    // 0, or 1 for a map that cannot be read: count below 1 or above 50, an
    // id without its NUL within 50 bytes or longer than 31 characters, or a
    // short read.
    int16_t Read(FILE* f);
    int16_t Read(BlockSource& in);

    // File offset of the first block whose id starts with the len
    // characters of id; -1 when the map has none.
    long GetBlockOffset(const char* id, int len) const;
    // Its revision, 0 when absent.
    uint16_t GetBlockRevision(const char* id, int len) const;

    uint16_t GetRevision() const { return m_revision; }
    uint32_t GetMapSize() const { return m_size; }
    uint16_t GetBlockCount() const { return m_count; }
    const std::vector<MapEntry>& Entries() const { return m_entries; }
    // The first entry whose id begins with the len characters of id, and
    // where its block starts (when offset is given); null when none.
    const MapEntry* Find(const char* id, int len, long* offset) const;

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    uint16_t m_revision = 0;
    uint32_t m_size = 0;
    uint16_t m_count = 0;
    std::vector<MapEntry> m_entries;  // count - 1
};
