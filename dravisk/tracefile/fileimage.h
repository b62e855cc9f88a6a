// A whole trace file in memory, taken with one read: the loader parses
// every block from it, never beyond its end, and the save reads back what
// it wrote the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dravisk/tracefile/blockio.h"

class FileImage {
public:
    // A file larger than this is no trace file: refused before it is read.
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    // False when the file cannot be opened or is no plain file (a folder, a
    // FIFO: refused at once, without waiting). One that cannot be read gives
    // no bytes; one that shrank while it was read, what could be read.
    bool Open(const std::string& path);

    bool TooLarge() const { return m_tooLarge; }
    const uint8_t* Data() const { return m_bytes.get(); }
    std::size_t Size() const { return m_size; }

    // n bytes at offset (a negative one counts from the end); false when
    // they lie beyond the file.
    bool At(int64_t offset, void* out, std::size_t n) const;

    // A reader of the bytes from offset on, at most limit of them.
    BlockSource From(int64_t offset, uint32_t limit = BlockSource::kRestOfFile) const;

private:
    // Not cleared first: every byte kept is read from the file.
    std::unique_ptr<uint8_t[]> m_bytes;
    std::size_t m_size = 0;
    bool m_tooLarge = false;
};
