// What every block of a trace file shares: the byte sinks its fields go to
// (the file, or the running check sum: both see the same bytes), a bounded
// reader, and the string routines of the format.
//
// Integers are little-endian (the host's order, asserted in structs.h); a
// text is ASCII ending in one NUL; a code of fixed width has no NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "dravisk/tracefile/crc16.h"

// Result of a short write or a failing close.
inline constexpr int16_t kTraceFileWriteError = 106;

class BlockSink {
public:
    virtual void Bytes(const void* data, std::size_t n) = 0;

    void U16(uint16_t v) { Bytes(&v, sizeof v); }
    void I16(int16_t v) { Bytes(&v, sizeof v); }
    void U32(uint32_t v) { Bytes(&v, sizeof v); }
    void I32(int32_t v) { Bytes(&v, sizeof v); }
    void Chars(const char* s, std::size_t n) { Bytes(s, n); }
    void Text(const char* s) { Bytes(s, std::strlen(s) + 1); }

protected:
    ~BlockSink() = default;
};

// Writes to a file; after the first short write nothing more is written.
class FileSink final : public BlockSink {
public:
    explicit FileSink(FILE* f) : m_file(f) {}
    void Bytes(const void* data, std::size_t n) override;
    // 0, or kTraceFileWriteError after a short write.
    int16_t Result() const { return m_failed ? kTraceFileWriteError : 0; }

private:
    FILE* m_file;
    bool m_failed = false;
};

// Collects a file's bytes in memory.
class BufferSink final : public BlockSink {
public:
    explicit BufferSink(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    void Bytes(const void* data, std::size_t n) override
    {
        const auto* b = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }

private:
    std::vector<uint8_t>& m_bytes;
};

// Folds into a running CRC-16.
class CrcSink final : public BlockSink {
public:
    explicit CrcSink(uint16_t crc) : m_crc(crc) {}
    void Bytes(const void* data, std::size_t n) override { m_crc = AddCrc16(data, n, m_crc); }
    uint16_t Value() const { return m_crc; }

private:
    uint16_t m_crc;
};

// Reads a block from memory, never more than `limit` bytes (a block's size
// from the map) nor beyond the bytes given (what the file holds).
class BlockSource {
public:
    static constexpr uint32_t kRestOfFile = UINT32_MAX;
    BlockSource(const uint8_t* data, std::size_t size, uint32_t limit = kRestOfFile);
    // From a file's current position: the bytes are taken into memory first,
    // and the file is left just after what the reader took.
    explicit BlockSource(FILE* f, uint32_t limit = kRestOfFile);
    ~BlockSource();
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // False on a short read; what could be read is in `out`, the rest of
    // it is left as it was.
    bool Bytes(void* out, std::size_t n);
    bool U16(uint16_t& v) { return Bytes(&v, sizeof v); }
    bool I16(int16_t& v) { return Bytes(&v, sizeof v); }
    bool U32(uint32_t& v) { return Bytes(&v, sizeof v); }
    bool I32(int32_t& v) { return Bytes(&v, sizeof v); }
    bool Chars(char* out, std::size_t n) { return Bytes(out, n); }

    // A text with its NUL into dest (max bytes): 0 when the NUL lies within
    // the first max bytes. Otherwise 1 and dest is left alone; the reader
    // then goes on after the text's NUL (or at the end), so the fields that
    // follow a long text of another writer stay in place. max of 60 or more
    // is refused with 1 before reading.
    int16_t Text(char* dest, uint16_t max);

    // Takes the block id with its NUL when it is next; else stays where it
    // was (files without ids).
    void SkipId(const char* id);

    // Bytes the reader may still take.
    uint32_t Remaining() const { return m_size - m_used; }

private:
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_used = 0;
    // The file form: its bytes, and where they started.
    FILE* m_file = nullptr;
    long m_start = -1;
    std::vector<uint8_t> m_owned;
};

// An allocator whose arrays grow without clearing their new elements (a
// vector's resize then leaves them as the memory was): for arrays whose
// every element is written next, such as a block's samples read from file.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Gives a block's array n fresh elements; false when the memory cannot be
// had (the array is then as it was).
template <typename T>
bool FreshArray(std::vector<T>& array, std::size_t n)
{
    try {
        array.assign(n, T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A block's record that is followed on file by its comment as a text.
template <typename Record>
struct CommentedRecord {
    static constexpr int kCommentSlot = 52;  // at most 51 characters
    Record record{};
    char comment[kCommentSlot] = {};

    // Exactly what Emit writes: the record, the comment and its NUL.
    uint32_t FileSize() const { return static_cast<uint32_t>(sizeof record + strnlen(comment, kCommentSlot - 1) + 1); }
    void Emit(BlockSink& out) const
    {
        out.Bytes(&record, sizeof record);
        out.Bytes(comment, strnlen(comment, kCommentSlot - 1));
        out.Bytes("", 1);
    }
    // A comment too long for the slot is left empty (BlockSource::Text).
    void Read(BlockSource& in)
    {
        in.Bytes(&record, sizeof record);
        in.Text(comment, kCommentSlot);
    }
};

// The format's routines under their own names, for the readers and writers
// of the blocks.
// Reads a text of at most max bytes (NUL included) at the file's position;
// 0, or 1 as BlockSource::Text.
int16_t ReadBlockString(char* dest, FILE* f, unsigned short max);
// The text with its NUL: 0, or kTraceFileWriteError on a short write.
int16_t WriteBlockString(FILE* f, const char* s);
// Zero-fills n bytes of dest and copies at most n characters of src (no NUL
// when the text fills the field).
void CopyFixedString(char* dest, const char* src, unsigned short n);
// The same, keeping a NUL: at most n - 1 characters. For the records of the
// data model, whose texts always end within their field.
void CopyTerminatedString(char* dest, const char* src, unsigned short n);

// A text of a record field of `width` bytes (up to its NUL or the field's
// end), with one blank appended when its length is even, so that text and
// NUL take an even number of bytes.
std::string OddLengthText(const char* field, std::size_t width);
std::string OddLengthText(const std::string& text);

// a / b to the nearest integer, halves away from zero; 0 for b = 0. Wide
// enough for any position, time and index a file can give. The
// conversions between the file's times and the trace's millimetres all
// round so: a value saved and loaded again comes back as it was.
int64_t RoundedQuotient(__int128 a, __int128 b);

// Propagation time (one way, 100 ps) of a position in mm along a fibre of
// refractive index r0 (x 100,000), and back, each to the nearest unit; 0
// when r0 is 0.
int64_t PropagationTime(int64_t positionMm, uint32_t r0);
int64_t PositionFromTime(int64_t time, uint32_t r0);

inline constexpr int64_t kSpeedOfLight = 299792458;  // m/s
