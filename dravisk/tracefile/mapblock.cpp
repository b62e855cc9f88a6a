/*
 * Keeps the directory of a trace file and turns a block's id into its place in the file. Build
 * takes the list for writing and Emit puts it out; Read replaces the list with the one from a
 * file. The lookups all go through Find, which adds up sizes, so the entries must stay in the
 * order of the blocks on file.
 */
#include "dravisk/tracefile/mapblock.h"

#include <cstring>
#include <new>

uint32_t CMapBlock::GetSize()
{
    uint32_t size = 8;
    // The 6 bytes are the revision and size after the id: "QMEvent" takes 7 + 1 + 6 = 14, so a map
    // with that single entry has 22.
    for (const MapEntry& e : m_entries)
        size += static_cast<uint32_t>(strnlen(e.id, sizeof e.id - 1) + 1 + 6);
    return size;
}

int16_t CMapBlock::Build(const MapEntry* list, unsigned short n)
{
    try {
        m_entries.assign(list, list + n);
    } catch (const std::bad_alloc&) {
        return 99;
    }
    // Ends each id within its 32 bytes, since Emit and Find treat it as a C string.
    for (MapEntry& e : m_entries)
        e.id[sizeof e.id - 1] = '\0';
    m_revision = 100;
    m_count = static_cast<uint16_t>(n + 1);
    m_size = GetSize();
    return 0;
}

void CMapBlock::Emit(BlockSink& out, int oldLayout)
{
    // The head of layout 1.10 counts the id in front of it.
    out.U16(Revision(oldLayout));
    out.U32(GetSize() + IdSize(oldLayout));
    out.U16(static_cast<uint16_t>(m_entries.size() + 1));
    for (const MapEntry& e : m_entries) {
        out.Text(e.id);
        out.U16(e.revision);
        out.U32(e.size);
    }
}

int16_t CMapBlock::Read(FILE* f)
{
    if (!f)
        return 1;
    BlockSource in(f);
    return Read(in);
}

int16_t CMapBlock::Read(BlockSource& in)
{
    in.SkipId(Id());
    uint16_t revision = 0, count = 0;
    uint32_t size = 0;
    if (!in.U16(revision) || !in.U32(size) || !in.U16(count))
        return 1;
    // Seen as signed, a count of 0xFFFF is -1 and is refused. A count of 1 is a valid map that
    // lists no other block.
    const auto signedCount = static_cast<int16_t>(count);
    if (signedCount < 1 || signedCount > kMaxBlocks)
        return 1;
    // Read into a local list, so a failure halfway leaves the previous map untouched.
    std::vector<MapEntry> entries(static_cast<std::size_t>(signedCount - 1));
    for (MapEntry& e : entries) {
        char id[50] = {};
        if (in.Text(id, sizeof id) != 0 || std::strlen(id) > sizeof e.id - 1)
            return 1;
        std::memcpy(e.id, id, std::strlen(id) + 1);
        uint16_t entryRevision = 0;
        uint32_t entrySize = 0;
        if (!in.U16(entryRevision) || !in.U32(entrySize))
            return 1;
        e.revision = entryRevision;
        e.size = entrySize;
    }
    m_revision = revision;
    m_size = size;
    m_count = count;
    m_entries = std::move(entries);
    return 0;
}

const MapEntry* CMapBlock::Find(const char* id, int len, long* offset) const
{
    if (!id || len < 0)
        return nullptr;
    // The first listed block follows the map directly. With a map size of 60 and entries of 100
    // and 40 bytes, the second block starts at 160.
    int64_t at = m_size;
    for (const MapEntry& e : m_entries) {
        // Compares len characters only, so a short id can match a longer one, and a len of 0
        // matches the first entry.
        if (std::strncmp(e.id, id, static_cast<std::size_t>(len)) == 0) {
            if (offset)
                *offset = static_cast<long>(at);
            return &e;
        }
        at += e.size;
    }
    return nullptr;
}

long CMapBlock::GetBlockOffset(const char* id, int len) const
{
    long offset = -1;
    return Find(id, len, &offset) ? offset : -1;
}

uint16_t CMapBlock::GetBlockRevision(const char* id, int len) const
{
    const MapEntry* e = Find(id, len, nullptr);
    return e ? e->revision : 0;
}
