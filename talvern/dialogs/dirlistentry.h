// The rows of a folder listing: one entry per folder or file with its row
// text, kept sorted, and the trace-file summary of a file once it has been
// read for the information pane.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/object.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr std::size_t kDirEntryTextSize = 260;

// Kinds of an entry.
inline constexpr int32_t kDirEntryDirectory = 4;
inline constexpr int32_t kDirEntryNotRead = -1;  // a file whose information is not read yet

class CDirEntry : public CObject {
    DECLARE_DYNAMIC(CDirEntry)
public:
    // Takes over the text (kDirEntryTextSize bytes, NUL-terminated) and the
    // information (null when not read).
    CDirEntry(std::unique_ptr<char[]> text, int32_t kind, std::unique_ptr<FileInfo_st> info);

    const char* GetName() const { return m_name.get(); }
    int32_t GetKind() const { return m_kind; }
    // Directories before everything else; otherwise byte order of the texts.
    bool IsLess(const CDirEntry& other) const;

private:
    friend class CDirEntryList;

    std::unique_ptr<FileInfo_st> m_info;
    int32_t m_kind;
    std::unique_ptr<char[]> m_name;
};

class CDirEntryList : public CObject {
    DECLARE_DYNAMIC(CDirEntryList)
public:
    CDirEntryList() = default;
    ~CDirEntryList() override;
    CDirEntryList(const CDirEntryList&) = delete;
    CDirEntryList& operator=(const CDirEntryList&) = delete;

    // Before the first entry that the new one is less than, so that equal
    // texts keep their order of arrival.
    void InsertSorted(std::unique_ptr<CDirEntry> entry);

    // The kind of the entry with this row text, reading a file's summary from
    // folder + text the first time it is asked for; *info receives the
    // summary (still the entry's) or null. A text that is not listed: 0.
    int32_t GetFileInfo(const char* folder, const char* text, FileInfo_st** info);

    int GetSize() const { return static_cast<int>(m_entries.size()); }
    const CDirEntry* GetAt(int i) const { return m_entries[static_cast<std::size_t>(i)].get(); }

private:
    std::vector<std::unique_ptr<CDirEntry>> m_entries;
};
