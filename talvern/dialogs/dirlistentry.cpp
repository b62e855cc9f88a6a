/*
 * Keeps the files of one listing sorted by row text and reads a file's trace summary only when
 * GetFileInfo asks for it. An entry added as not read takes on the kind found, so a second request
 * is answered from memory. The list owns its entries and their summaries, and a summary pointer
 * lasts no longer than its entry.
 */
#include "talvern/dialogs/dirlistentry.h"

#include "dravisk/tracefile/bellcore.h"

#include <cstring>
#include <new>
#include <string>

IMPLEMENT_DYNAMIC(CDirEntry, CObject)
IMPLEMENT_DYNAMIC(CDirEntryList, CObject)

CDirEntry::CDirEntry(std::unique_ptr<char[]> text, int32_t kind, std::unique_ptr<FileInfo_st> info)
    : m_info(std::move(info)), m_kind(kind), m_name(std::move(text))
{
}

bool CDirEntry::IsLess(const CDirEntry& other) const
{
    const bool dir = m_kind == kDirEntryDirectory;
    const bool otherDir = other.m_kind == kDirEntryDirectory;
    if (dir != otherDir)
        return dir;
    return std::strcmp(m_name.get(), other.m_name.get()) < 0;
}

CDirEntryList::~CDirEntryList()
{
    m_entries.clear();
}

void CDirEntryList::InsertSorted(std::unique_ptr<CDirEntry> entry)
{
    auto at = m_entries.begin();
    while (at != m_entries.end() && !entry->IsLess(**at))
        ++at;
    m_entries.insert(at, std::move(entry));
}

int32_t CDirEntryList::GetFileInfo(const char* folder, const char* text, FileInfo_st** info)
{
    *info = nullptr;
    for (auto& e : m_entries) {
        if (std::strcmp(e->m_name.get(), text) != 0)
            continue;
        if (e->m_kind == kDirEntryNotRead) {
            // Read once per listing; an unreadable file is not tried again.
            const std::string path = std::string(folder) + e->m_name.get();
            std::unique_ptr<FileInfo_st> read(new (std::nothrow) FileInfo_st{});
            int kind = 0;
            if (read) {
                kind = CBellcore::GetQMFileInfo(path.c_str(), read.get());
                if (kind < 1 || kind > 3)
                    read.reset();
            }
            e->m_info = std::move(read);
            // Kinds 1 to 3 are kept with their summary. Any other result, say 7, or a failed
            // allocation becomes 0 with no summary, which also ends the not-read state.
            e->m_kind = kind < 1 || kind > 3 ? 0 : kind;
        }
        *info = e->m_info.get();
        return e->m_kind;
    }
    return 0;
}
