#include "dravisk/tracefile/crc16.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

// Table 0, entry i: the register after shifting byte i through an all-zero
// register. Table k: the same byte followed by k zero bytes, so that sixteen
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

#if defined(__x86_64__)
// Long runs (a whole trace) fold sixteen bytes at a time with carry-less
// multiplication, in four lanes: a check sum then costs little more than
// reading the file. The polynomial arithmetic: a 128-bit block B followed
// by N more bits is B * x^N, and B * x^N mod P is the product of B's two
// halves with x^(N+64) mod P and x^N mod P, each below 80 bits.
constexpr unsigned long kFoldMinimum = 256;

// x^n mod P.
constexpr uint64_t XPow(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x11021;
    }
    return r;
}

#define OTDR_CLMUL __attribute__((target("pclmul,ssse3")))

bool HaveCarrylessMultiply()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    }();
    return have;
}

// Sixteen bytes as a polynomial: the first byte's top bit the highest term.
OTDR_CLMUL inline __m128i LoadBlock(const unsigned char* p)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// a * x^N mod P (not fully reduced), k holding x^N mod P low and x^(N+64) mod P high.
OTDR_CLMUL inline __m128i Fold(__m128i a, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// The multipliers that move a 128-bit block on by n bits: x^n mod P and
// x^(n+64) mod P, worked out by the compiler.
struct Multipliers {
    uint64_t low, high;
};
constexpr Multipliers By(unsigned n)
{
    return {XPow(n), XPow(n + 64)};
}
constexpr Multipliers kBy128 = By(128), kBy256 = By(256), kBy384 = By(384), kBy512 = By(512);
constexpr Multipliers kBy1024 = By(1024), kBy1536 = By(1536), kBy2048 = By(2048);

OTDR_CLMUL inline __m128i Shift(Multipliers m)
{
    return _mm_set_epi64x(static_cast<long long>(m.high), static_cast<long long>(m.low));
}

// The register after `length` bytes (at least 64), as the table would leave it.
OTDR_CLMUL uint16_t FoldedCrc(const unsigned char* data, unsigned long length, uint16_t crc)
{
    // The register enters as the first two bytes, as in the table's step.
    unsigned char first[16];
    std::memcpy(first, data, sizeof first);
    first[0] = static_cast<unsigned char>(first[0] ^ (crc >> 8));
    first[1] = static_cast<unsigned char>(first[1] ^ (crc & 0xFF));
    __m128i a0 = LoadBlock(first), a1 = LoadBlock(data + 16), a2 = LoadBlock(data + 32), a3 = LoadBlock(data + 48);
    unsigned long at = 64;
    const __m128i lanes = Shift(kBy512);
    for (; at + 64 <= length; at += 64) {
        a0 = _mm_xor_si128(Fold(a0, lanes), LoadBlock(data + at));
        a1 = _mm_xor_si128(Fold(a1, lanes), LoadBlock(data + at + 16));
        a2 = _mm_xor_si128(Fold(a2, lanes), LoadBlock(data + at + 32));
        a3 = _mm_xor_si128(Fold(a3, lanes), LoadBlock(data + at + 48));
    }
    const __m128i block = Shift(kBy128);
    __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, Shift(kBy384)), Fold(a1, Shift(kBy256))),
                              _mm_xor_si128(Fold(a2, block), a3));
    for (; at + 16 <= length; at += 16)
        a = _mm_xor_si128(Fold(a, block), LoadBlock(data + at));

    // What is left, a * x^16 mod P, is the table's check sum of its bytes
    // from 0; the last bytes follow it.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
    uint16_t r = 0;
    UpdateCrc16Sliced(rest, &r, sizeof rest);
    UpdateCrc16Sliced(data + at, &r, length - at);
    return r;
}

// The same with 512-bit carry-less multiplication: four blocks an
// instruction, sixteen in flight (256 bytes a step).
#define OTDR_WIDE_CLMUL __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))
constexpr unsigned long kWideMinimum = 1024;

bool HaveWideCarrylessMultiply()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return HaveCarrylessMultiply() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("vpclmulqdq");
    }();
    return have;
}

// Each 16-byte lane reversed, as LoadBlock does.
constexpr unsigned char kReverseLanes[64] = {
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
};

OTDR_WIDE_CLMUL inline __m512i LoadWide(const unsigned char* p)
{
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), _mm512_loadu_si512(kReverseLanes));
}

OTDR_WIDE_CLMUL inline __m512i FoldWide(__m512i a, __m512i k)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11));
}

OTDR_WIDE_CLMUL inline __m512i ShiftWide(Multipliers m)
{
    const auto low = static_cast<long long>(m.low), high = static_cast<long long>(m.high);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The register after `length` bytes (at least 256), as the table would leave it.
OTDR_WIDE_CLMUL uint16_t WideFoldedCrc(const unsigned char* data, unsigned long length, uint16_t crc)
{
    unsigned char first[64];
    std::memcpy(first, data, sizeof first);
    first[0] = static_cast<unsigned char>(first[0] ^ (crc >> 8));
    first[1] = static_cast<unsigned char>(first[1] ^ (crc & 0xFF));
    // Block k of each 256 bytes is lane k % 4 of accumulator k / 4.
    __m512i z0 = LoadWide(first), z1 = LoadWide(data + 64), z2 = LoadWide(data + 128), z3 = LoadWide(data + 192);
    unsigned long at = 256;
    const __m512i step = ShiftWide(kBy2048);
    for (; at + 256 <= length; at += 256) {
        z0 = _mm512_xor_si512(FoldWide(z0, step), LoadWide(data + at));
        z1 = _mm512_xor_si512(FoldWide(z1, step), LoadWide(data + at + 64));
        z2 = _mm512_xor_si512(FoldWide(z2, step), LoadWide(data + at + 128));
        z3 = _mm512_xor_si512(FoldWide(z3, step), LoadWide(data + at + 192));
    }
    // The four accumulators into one, then its four lanes into one block.
    const __m512i z = _mm512_xor_si512(
        _mm512_xor_si512(FoldWide(z0, ShiftWide(kBy1536)), FoldWide(z1, ShiftWide(kBy1024))),
        _mm512_xor_si512(FoldWide(z2, ShiftWide(kBy512)), z3));
    unsigned char lanes[64];
    _mm512_storeu_si512(lanes, z);
    const auto lane = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 16 * k)); };
    const __m128i block = Shift(kBy128);
    __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(lane(0), Shift(kBy384)), Fold(lane(1), Shift(kBy256))),
                              _mm_xor_si128(Fold(lane(2), block), lane(3)));
    for (; at + 16 <= length; at += 16)
        a = _mm_xor_si128(Fold(a, block), LoadBlock(data + at));

    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
    uint16_t r = 0;
    UpdateCrc16Sliced(rest, &r, sizeof rest);
    UpdateCrc16Sliced(data + at, &r, length - at);
    return r;
}
#endif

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

void UpdateCrc16Sliced(const unsigned char* data, uint16_t* crc, unsigned long length)
{
    const auto& t = kTables;
    uint32_t r = *crc;
    for (; length >= kSlices; length -= kSlices, data += kSlices) {
        // The register meets the first two bytes; the words are taken in the
        // file's order (little-endian, as structs.h asserts of the host).
        uint64_t a, b;
        std::memcpy(&a, data, 8);
        std::memcpy(&b, data + 8, 8);
        a ^= (r >> 8) | ((r & 0xFF) << 8);
        r = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
            t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
            t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
            t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    }
    for (; length > 0; --length, ++data)
        r = ((r << 8) ^ t[0][((r >> 8) ^ *data) & 0xFF]) & 0xFFFF;
    *crc = static_cast<uint16_t>(r);
}

void UpdateCrc16(const unsigned char* data, uint16_t* crc, unsigned long length)
{
#if defined(__x86_64__)
    if (length >= kWideMinimum && HaveWideCarrylessMultiply()) {
        *crc = WideFoldedCrc(data, length, *crc);
        return;
    }
    if (length >= kFoldMinimum && HaveCarrylessMultiply()) {
        *crc = FoldedCrc(data, length, *crc);
        return;
    }
#endif
    UpdateCrc16Sliced(data, crc, length);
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
