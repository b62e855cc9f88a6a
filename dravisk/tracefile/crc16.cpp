#include "dravisk/tracefile/crc16.h"

#include <array>

namespace {

// Entry i: the register after shifting byte i through an all-zero register.
constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x1021 && kTable[255] == 0x1EF0);

constexpr std::size_t kPiece = 256;

// File length, or -1.
long LengthOf(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(f);
}

// Folds bytes [from, to) of the file into each crc.
bool FoldRange(FILE* f, long from, long to, uint16_t* a, uint16_t* b)
{
    if (std::fseek(f, from, SEEK_SET) != 0)
        return false;
    unsigned char buffer[kPiece];
    for (long left = to - from; left > 0;) {
        const std::size_t n = left < static_cast<long>(kPiece) ? static_cast<std::size_t>(left) : kPiece;
        if (std::fread(buffer, 1, n, f) != n)
            return false;
        UpdateCrc16(buffer, a, n);
        if (b)
            UpdateCrc16(buffer, b, n);
        left -= static_cast<long>(n);
    }
    return true;
}

}  // namespace

void UpdateCrc16(const unsigned char* data, uint16_t* crc, unsigned long length)
{
    uint16_t r = *crc;
    for (unsigned long i = 0; i < length; ++i)
        r = static_cast<uint16_t>((r << 8) ^ kTable[((r >> 8) ^ data[i]) & 0xFF]);
    *crc = r;
}

uint16_t AddCrc16(const void* data, unsigned long length, uint16_t crc)
{
    UpdateCrc16(static_cast<const unsigned char*>(data), &crc, length);
    return crc;
}

bool CalcFileCrc(FILE* f, FileCrc& out)
{
    if (!f)
        return false;
    const long length = LengthOf(f);
    if (length < 2)
        return false;
    uint16_t crc = kCrcInitial, crcZero = 0;
    if (!FoldRange(f, 0, length - 2, &crc, &crcZero))
        return false;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    out = {crc, crcZero};
    return true;
}

bool CalcLegacyFileCrc(FILE* f, uint16_t& out)
{
    if (!f)
        return false;
    const long length = LengthOf(f);
    if (length < 2)
        return false;
    uint16_t crc = 0;
    if (!FoldRange(f, 2, length - 2 > 2 ? length - 2 : 2, &crc, nullptr))
        return false;
    if (!FoldRange(f, 0, 2, &crc, nullptr))
        return false;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    out = crc;
    return true;
}
