/*
 * Keeps a directory and a fixed number of file names in one shared mapping: a head followed by
 * name fields of equal size. The list made from a count is writable, while the one made from a
 * handle can only be read. When a constructor fails, m_list stays null and the methods answer with
 * 0, null, 1 or None. A received list is checked on each read, against the mapping's size and for
 * terminating NULs.
 */
#include "dravisk/model/filelist.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "dravisk/model/dataobject.h"

namespace {

// Three names need 262 + 3 * 260 = 1042 bytes.
constexpr std::size_t SizeFor(uint16_t n)
{
    return sizeof(FileListHead_st) + static_cast<std::size_t>(n) * CFileList::kNameSize;
}

bool ProcessExists(uint32_t pid)
{
    // Signal 0 sends nothing and just tests for the process; EPERM means that it exists but may
    // not be signalled. The range test matters because kill takes 0 and negative numbers for
    // process groups.
    return pid > 0 && pid <= 0x7FFFFFFFu && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

CFileList::CFileList(uint16_t n)
{
    auto mapping = os::PageFileMapping::Create(SizeFor(n));
    if (!mapping || !mapping->Data()) {
        GenerateError("Error creating file-list object!");
        return;
    }
    m_mapping.emplace(std::move(*mapping));
    m_list = m_mapping->Data();
    m_writable = true;
    Head()->count = n;  // the rest is zero: empty directory and names
}

CFileList::CFileList(FileListHandle handle)
{
    auto mapping = os::PageFileMapping::Open(static_cast<uint32_t>(handle), false);
    // The head must fit, or the subtraction in GetFileCount would wrap around.
    if (!mapping || !mapping->Data() || mapping->Size() < sizeof(FileListHead_st)) {
        GenerateError("Error mapping view of file-list object!");
        return;
    }
    m_mapping.emplace(std::move(*mapping));
    m_list = m_mapping->Data();
}

uint16_t CFileList::GetFileCount() const
{
    if (!m_list)
        return 0;
    const uint16_t stored = Head()->count;
    // A received count never reaches past the mapping it came in.
    const std::size_t fits = (m_mapping->Size() - sizeof(FileListHead_st)) / kNameSize;
    return stored < fits ? stored : static_cast<uint16_t>(fits);
}

char* CFileList::NameField(uint16_t i) const
{
    return static_cast<char*>(m_list) + sizeof(FileListHead_st) + static_cast<std::size_t>(i) * kNameSize;
}

const char* CFileList::operator[](uint16_t i) const
{
    if (!m_list || i >= GetFileCount())
        return nullptr;
    const char* name = NameField(i);
    return std::memchr(name, '\0', kNameSize) ? name : nullptr;
}

const char* CFileList::GetDirectoryName() const
{
    if (!m_list)
        return nullptr;
    const char* dir = Head()->directory;
    return std::memchr(dir, '\0', sizeof Head()->directory) ? dir : nullptr;
}

int16_t CFileList::SetDirectoryName(const char* dir)
{
    if (!m_list || !m_writable || !dir)
        return 1;
    const std::size_t length = std::strlen(dir);
    // 258 characters, the backslash and the NUL fill the 260 bytes exactly.
    if (length >= 259)
        return 1;  // no room for the backslash and the NUL
    char* field = Head()->directory;
    std::memset(field, 0, sizeof Head()->directory);
    std::memcpy(field, dir, length);
    // An empty directory stays empty: a lone backslash would name the root.
    if (length > 0 && dir[length - 1] != '\\')
        field[length] = '\\';
    return 0;
}

int16_t CFileList::SetFileName(uint16_t i, const char* name)
{
    if (!m_list || !m_writable || !name || i >= GetFileCount())
        return 1;
    const std::size_t length = std::strlen(name);
    if (length >= static_cast<std::size_t>(kNameSize))
        return 1;
    char* field = NameField(i);
    // Clearing the whole field first supplies the NUL and removes the rest of a longer earlier
    // name.
    std::memset(field, 0, kNameSize);
    std::memcpy(field, name, length);
    return 0;
}

FileListHandle CFileList::GetFileListHandle(uint32_t pid)
{
    if (!m_mapping || !ProcessExists(pid))
        return FileListHandle::None;
    return static_cast<FileListHandle>(m_mapping->HandOver(static_cast<pid_t>(pid)));
}
