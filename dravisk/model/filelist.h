// A list of file names handed from the user interface to the print process.
//
// The list lives in an anonymous page-file mapping. The user interface makes
// it with CFileList(n), fills it, and hands it over with GetFileListHandle
// (the print process's pid): the 32-bit token that comes back is what the
// message object carries. The print process adopts the token with
// CFileList(FileListHandle) and reads the names; the mapping stays alive for
// it even when the user interface deletes its own list first.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os/page_file_mapping.h"

// The mapping's handle as it travels between processes (0 = no list).
enum class FileListHandle : uint32_t { None = 0 };

#pragma pack(push, 1)
// Head of the list; name i follows at 262 + 260 i.
struct FileListHead_st {
    uint16_t count;
    char directory[260];  // NUL-terminated, ends in a backslash
};
#pragma pack(pop)
static_assert(sizeof(FileListHead_st) == 262);

class CFileList {
public:
    static constexpr int kNameSize = 260;

    // A new writable list of n names, all empty, and an empty directory.
    explicit CFileList(uint16_t n);
    // A list received from another process, read-only.
    explicit CFileList(FileListHandle handle);
    ~CFileList() = default;
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    // 0 without a view.
    uint16_t GetFileCount() const;
    // Name i; null when i >= count, without a view, or when a received name
    // lacks its terminating NUL.
    const char* operator[](uint16_t i) const;
    // Null without a view (or when a received one is not terminated).
    const char* GetDirectoryName() const;
    // 1 without a writable view or when dir has 259 characters or more;
    // else stores it with a backslash appended when it does not end in one.
    int16_t SetDirectoryName(const char* dir);
    // 1 without a writable view, when i >= count or when name has 260
    // characters or more; else stores it.
    int16_t SetFileName(uint16_t i, const char* name);

    // Hands the list to process pid, for reading; None when there is no
    // mapping, no such process, or the hand-over fails.
    FileListHandle GetFileListHandle(uint32_t pid);

private:
    FileListHead_st* Head() const { return static_cast<FileListHead_st*>(m_list); }
    char* NameField(uint16_t i) const;

    std::optional<os::PageFileMapping> m_mapping;
    void* m_list = nullptr;
    bool m_writable = false;
};
