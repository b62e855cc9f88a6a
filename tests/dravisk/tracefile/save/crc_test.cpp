/*
 * Holds the CRC-16 routines to well-known check values and to BitwiseCrc16 from the tests' own
 * header. Plain memory ranges come first; the file tests then put bytes into a temporary file
 * through FileOf and expect a CRC over everything but the last two bytes, which are the place of
 * the stored checksum. The tests share no state, so each can run alone and in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dravisk/tracefile/crc16.h"
#include "tests/dravisk/tracefile/bitwise_crc.h"

namespace {

// Writing leaves the position at the end of the bytes, so a function given this stream must seek
// for itself. The caller closes it, which also deletes the file; null means none could be created.
FILE* FileOf(const std::vector<uint8_t>& bytes)
{
    FILE* f = std::tmpfile();
    if (f && !bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    return f;
}

TEST(Crc16, PublishedCheckValues)
{
    const std::string check = "123456789";
    EXPECT_EQ(AddCrc16(check.data(), check.size(), 0xFFFF), 0x29B1);  // CRC-16/CCITT-FALSE
    EXPECT_EQ(AddCrc16(check.data(), check.size(), 0), 0x31C3);       // CRC-16/XMODEM
    // No bytes to fold: the start value comes back unchanged.
    EXPECT_EQ(AddCrc16(check.data(), 0, 0x1234), 0x1234);
    // Folding piecewise is folding once.
    uint16_t crc = 0xFFFF;
    UpdateCrc16(reinterpret_cast<const unsigned char*>(check.data()), &crc, 4);
    UpdateCrc16(reinterpret_cast<const unsigned char*>(check.data()) + 4, &crc, 5);
    EXPECT_EQ(crc, 0x29B1);
}

// Lengths on both sides of the table's 16-byte steps, of the folded path's
// 256-byte minimum and 64-byte lanes, and of the wide path's 1024-byte
// minimum and 256-byte steps, from starts of every alignment.
TEST(Crc16, BothFormsAgreeWithTheBitwiseCrcAtEveryLengthAndStart)
{
    // 1700 bytes take the wide path past its minimum: 1024 plus two steps of 256 is 1536, with 164
    // left over for the shorter paths.
    std::vector<uint8_t> bytes(1700);
    // i * 151 alone would repeat every 256 bytes, and blocks folded in the wrong order could go
    // unnoticed. The i >> 7 term prevents that: byte 0 is 17, byte 256 is 19.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 151 + 17 + (i >> 7));
    for (uint16_t initial : {uint16_t{0xFFFF}, uint16_t{0}, uint16_t{0x1D0F}})
        for (std::size_t start = 0; start < 4; ++start)
            for (std::size_t n = 0; start + n <= bytes.size(); ++n) {
                SCOPED_TRACE(::testing::Message() << initial << " " << start << " " << n);
                const uint16_t expected = BitwiseCrc16(bytes.data() + start, n, initial);
                ASSERT_EQ(AddCrc16(bytes.data() + start, n, initial), expected);
                uint16_t sliced = initial;
                UpdateCrc16Sliced(bytes.data() + start, &sliced, n);
                ASSERT_EQ(sliced, expected);
            }
}

TEST(Crc16, WholeFileCoversAllButTheLastTwoBytes)
{
    struct Case {
        std::size_t length;
        bool ok;
    };
    // 258 and 514: the covered part is a multiple of the 256-byte buffer.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {258, true}, {300, true}, {514, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> bytes(c.length);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        FILE* f = FileOf(bytes);
        ASSERT_NE(f, nullptr);
        for (uint16_t initial : {uint16_t{0xFFFF}, uint16_t{0}}) {
            // 1 is neither start value, so at length 2, where the expected CRC is the start value
            // itself, an output never written still shows.
            uint16_t fromFile = 1, fromMemory = 1;
            EXPECT_EQ(CalcFileCrc(f, fromFile, initial), c.ok);
            EXPECT_EQ(CalcFileCrc(bytes.data(), bytes.size(), fromMemory, initial), c.ok);
            if (c.ok) {
                const uint16_t expected = BitwiseCrc16(bytes.data(), c.length - 2, initial);
                EXPECT_EQ(fromFile, expected);
                EXPECT_EQ(fromMemory, expected);
                // The stream must be back at its beginning after a successful call.
                EXPECT_EQ(std::ftell(f), 0);
            }
        }
        std::fclose(f);
    }
}

TEST(Crc16, AFileMatchesWithEitherStartValueAndNothingElse)
{
    std::vector<uint8_t> bytes = {'S', 'O', 'R', 0, 7, 9, 0, 0};
    const std::size_t n = bytes.size();
    struct Case {
        const char* what;
        uint16_t stored;
        bool matches;
    };
    // Both CRCs leave out the last two bytes, so storing a checksum there in the loop does not
    // change them.
    const uint16_t ffff = BitwiseCrc16(bytes.data(), n - 2, 0xFFFF), zero = BitwiseCrc16(bytes.data(), n - 2, 0);
    for (const Case c : {Case{"from 65535", ffff, true}, Case{"from 0", zero, true},
                         Case{"neither", static_cast<uint16_t>(ffff ^ zero ^ 1), false}}) {
        SCOPED_TRACE(c.what);
        std::memcpy(&bytes[n - 2], &c.stored, 2);
        EXPECT_EQ(FileCheckSumMatches(bytes.data(), n), c.matches);
    }
    EXPECT_FALSE(FileCheckSumMatches(bytes.data(), 1));
}

TEST(Crc16, ZeroIsAValueNotAFailure)
{
    // Two bytes folded into the zero-start CRC: "\0\0" keeps it 0.
    FILE* f = FileOf({0, 0, 0xAA, 0xBB});
    ASSERT_NE(f, nullptr);
    uint16_t crc = 1;
    ASSERT_TRUE(CalcFileCrc(f, crc, 0));
    EXPECT_EQ(crc, 0);
    std::fclose(f);

    // A message whose CCITT-FALSE CRC is 0: append the CRC of the message
    // itself, most significant byte first.
    std::vector<uint8_t> bytes = {'O', 'T', 'D', 'R'};
    // Folding a CRC's own two bytes after its message brings the register to 0.
    const uint16_t c = AddCrc16(bytes.data(), bytes.size(), 0xFFFF);
    bytes.push_back(static_cast<uint8_t>(c >> 8));
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    ASSERT_EQ(AddCrc16(bytes.data(), bytes.size(), 0xFFFF), 0);
    // These zeros are the stored checksum, equal to the computed 0, so FileCheckSumMatches must
    // accept them below.
    bytes.push_back(0);
    bytes.push_back(0);
    f = FileOf(bytes);
    crc = 1;
    // Without a start value the call must act as from 0xFFFF; from 0 this message would not give
    // 0.
    EXPECT_TRUE(CalcFileCrc(f, crc));
    EXPECT_EQ(crc, 0);
    std::fclose(f);
    EXPECT_TRUE(FileCheckSumMatches(bytes.data(), bytes.size()));
}

TEST(Crc16, LegacyFormFoldsTheFirstTwoBytesLast)
{
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    FILE* f = FileOf(bytes);
    uint16_t value = 0;
    ASSERT_TRUE(CalcLegacyFileCrc(f, value));
    // Of the ten bytes this takes 3 to 8, from 0; 1 and 2 are folded after them, and 9 and 10 are
    // left out.
    const uint16_t middle = AddCrc16(bytes.data() + 2, bytes.size() - 4, 0);
    EXPECT_EQ(value, AddCrc16(bytes.data(), 2, middle));
    std::fclose(f);

    f = FileOf({1, 2, 3, 4});  // the middle range is empty
    ASSERT_TRUE(CalcLegacyFileCrc(f, value));
    EXPECT_EQ(value, AddCrc16("\x01\x02", 2, 0));
    std::fclose(f);

    f = FileOf({1});
    EXPECT_FALSE(CalcLegacyFileCrc(f, value));
    std::fclose(f);
}

}  // namespace
