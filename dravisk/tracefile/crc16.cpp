#include "dravisk/tracefile/crc16.h"

#include <array>
#include <cstring>

namespace {

constexpr int kSlices = 8;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

// Table 0, entry i: the register after shifting byte i through an all-zero
// register. Table k: the same byte followed by k zero bytes, so that eight
// bytes fold in one step (the CRC is linear in its input).
constexpr Tables MakeTables()
{
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t prev = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][1] == 0x1021 && kTables[0][255] == 0x1EF0);

constexpr std::size_t kPiece = 256;

// File length, or -1.
long LengthOf(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(f);
}

// Folds bytes [from, to) of the file into crc.
bool FoldRange(FILE* f, long from, long to, uint16_t& crc)
{
    if (std::fseek(f, from, SEEK_SET) != 0)
        return false;
    unsigned char buffer[kPiece];
    for (long left = to - from; left > 0;) {
        const std::size_t n = left < static_cast<long>(kPiece) ? static_cast<std::size_t>(left) : kPiece;
        if (std::fread(buffer, 1, n, f) != n)
            return false;
        UpdateCrc16(buffer, &crc, n);
        left -= static_cast<long>(n);
    }
    return true;
}

}  // namespace

void UpdateCrc16(const unsigned char* data, uint16_t* crc, unsigned long length)
{
    const auto& t = kTables;
    uint32_t r = *crc;
    for (; length >= kSlices; length -= kSlices, data += kSlices) {
        r = t[7][((r >> 8) ^ data[0]) & 0xFF] ^ t[6][(r ^ data[1]) & 0xFF] ^ t[5][data[2]] ^ t[4][data[3]] ^
            t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; length > 0; --length, ++data)
        r = ((r << 8) ^ t[0][((r >> 8) ^ *data) & 0xFF]) & 0xFFFF;
    *crc = static_cast<uint16_t>(r);
}

uint16_t AddCrc16(const void* data, unsigned long length, uint16_t crc)
{
    UpdateCrc16(static_cast<const unsigned char*>(data), &crc, length);
    return crc;
}

bool CalcFileCrc(const uint8_t* bytes, std::size_t size, uint16_t& out, uint16_t initial)
{
    if (!bytes || size < 2)
        return false;
    out = AddCrc16(bytes, size - 2, initial);
    return true;
}

bool CalcFileCrc(FILE* f, uint16_t& out, uint16_t initial)
{
    if (!f)
        return false;
    const long length = LengthOf(f);
    if (length < 2)
        return false;
    uint16_t crc = initial;
    if (!FoldRange(f, 0, length - 2, crc))
        return false;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    out = crc;
    return true;
}

bool FileCheckSumMatches(const uint8_t* bytes, std::size_t size)
{
    uint16_t crc = 0;
    if (!CalcFileCrc(bytes, size, crc))
        return false;
    uint16_t stored;
    std::memcpy(&stored, bytes + size - 2, sizeof stored);
    if (crc == stored)
        return true;
    return CalcFileCrc(bytes, size, crc, 0) && crc == stored;
}

bool CalcLegacyFileCrc(FILE* f, uint16_t& out)
{
    if (!f)
        return false;
    const long length = LengthOf(f);
    if (length < 2)
        return false;
    uint16_t crc = 0;
    if (!FoldRange(f, 2, length - 2 > 2 ? length - 2 : 2, crc))
        return false;
    if (!FoldRange(f, 0, 2, crc))
        return false;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    out = crc;
    return true;
}
