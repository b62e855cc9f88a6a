#include <cstring>

#include "host.h"

namespace sardan::testing {
namespace {

class BoardMemory : public BoardHost {};

std::string Text(uint8_t board, uint32_t address)
{
    char buf[kTextSize];
    EXPECT_EQ(ReadBrdBlock(board, buf, kTextSize, address), kOk);
    return std::string(buf, kTextSize);
}

TEST_F(BoardMemory, EepromHoldsTheModuleData)
{
    Open();
    EXPECT_EQ(Text(board, kEepromModuleNumber), "SIM0001     ");
    EXPECT_EQ(Text(board, kEepromModuleType), "K2656A      ");
    EXPECT_EQ(Text(board, kEepromCalibrationDate), "12.03.1999  ");
    EXPECT_EQ(Text(board, kEepromDspRevision), "2.07        ");

    std::vector<uint8_t> cal(kCalibrationSize);
    ASSERT_EQ(ReadBrdBlock(board, cal.data(), kCalibrationSize, kEepromCalibration), kOk);
    EXPECT_EQ(LoadI32(&cal[0]), 1310);
    EXPECT_EQ(LoadI32(&cal[80]), 1550);
    EXPECT_EQ(LoadI32(&cal[212]) & 0xFFFF, 25536);   // linear up to 45,036 on the trace scale
    EXPECT_EQ(LoadI32(&cal[264]), 180000);
    EXPECT_EQ(LoadI32(&cal[280]), 2);
    EXPECT_EQ(LoadI32(&cal[288]), 8);
    EXPECT_EQ(LoadI32(&cal[308]), 16200);
    ASSERT_EQ(LoadI32(&cal[372]), 8);
    const int32_t pulses[] = {10, 30, 100, 300, 1000, 3000, 10000, 20000};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LoadI32(&cal[376 + 4 * i]), pulses[i]);
    EXPECT_EQ(cal[476 + 39], 0);   // the note is terminated
}

struct Access {
    uint32_t address;
    uint32_t bytes;
    int32_t code;
};

TEST_F(BoardMemory, BlocksMustLieInsideOneRegion)
{
    Open();
    const Access cases[] = {
        {kEepromBase, kEepromSize, kOk},
        {0x2FFFC, 4, kOk},
        {0x2FFFD, 4, kInvalidParameter},        // runs off the EEPROM
        {0x1FFFF, 2, kInvalidParameter},
        {kParamBlock, kParamBlockSize, kOk},
        {kResultBlock, kResultBlockSize, kOk},
        {0x80FFC, 8, kInvalidParameter},        // DSP RAM into the calibration window
        {kCalibrationWindow, kCalibrationSize, kOk},
        {kCalibrationWindow, kCalibrationSize + 1, kInvalidParameter},
        {kTraceMemory, 2 * kTraceWords, kOk},
        {kTraceMemory, 2 * kTraceWords + 2, kInvalidParameter},
        {0xC7FFE, 2, kOk},
        {0xC8000, 2, kInvalidParameter},
        {0x00000, 4, kInvalidParameter},
        {0xFFFFFFFF, 2, kInvalidParameter},     // would wrap around
        {0x80000, 0xFFFFFFFF, kInvalidParameter},
        {0x12345, 0, kOk},                      // nothing to move
    };
    std::vector<uint8_t> buf(0x10000 + 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << " +" << c.bytes);
        const uint32_t n = std::min<uint32_t>(c.bytes, static_cast<uint32_t>(buf.size()));
        if (n != c.bytes) {
            EXPECT_EQ(ReadBrdBlock(board, buf.data(), c.bytes, c.address), c.code);
            continue;   // a length the buffer cannot hold is only ever refused
        }
        EXPECT_EQ(ReadBrdBlock(board, buf.data(), n, c.address), c.code);
        EXPECT_EQ(WriteBrdBlock(board, c.address, buf.data(), n), c.code);
    }
    EXPECT_EQ(ReadBrdBlock(board, nullptr, 4, kParamBlock), kInvalidParameter);
    EXPECT_EQ(WriteBrdBlock(board, kParamBlock, nullptr, 4), kInvalidParameter);
    // The trace memory only, for the measurement data.
    EXPECT_EQ(ReadMeasData(board, buf.data(), 64, kTraceMemory), kOk);
    EXPECT_EQ(ReadMeasData(board, buf.data(), 64, kParamBlock), kInvalidParameter);
    EXPECT_EQ(ReadMeasData(board, buf.data(), 2 * kTraceWords + 2, kTraceMemory), kInvalidParameter);
}

TEST_F(BoardMemory, CallsOnABoardThatIsNotOpenAreRefused)
{
    uint8_t b[4];
    EXPECT_EQ(ReadBrdBlock(5, b, 4, kParamBlock), kBadBoardId);
    EXPECT_EQ(CrSetIrqa(5, 1), kBadBoardId);
    EXPECT_EQ(SetMrIrq(5), kBadBoardId);
    Open();
    EXPECT_EQ(CrSetIrqa(board, 2), kInvalidParameter);
    uint32_t info;
    EXPECT_EQ(SetDspHardware(nullptr, &board), kInvalidParameter);
    EXPECT_EQ(SetDspHardware(&info, nullptr), kInvalidParameter);
}

TEST_F(BoardMemory, CalibrationWindowIsTheEepromCalibration)
{
    Open();
    // A board-write request to 0x81000 + 212 programs the clip level: the
    // word 15464 stands for 40,000 on the trace scale (word / 2 + 32268).
    uint8_t w[4];
    StoreI32(w, 15464);
    ASSERT_EQ(WriteBrdBlock(board, kCalibrationWindow + 212, w, 4), kOk);
    uint8_t back[4] = {};
    ASSERT_EQ(ReadBrdBlock(board, back, 4, kEepromCalibration + 212), kOk);
    EXPECT_EQ(LoadI32(back), 15464);

    // And the receiver saturates there from the next acquisition on: the
    // launch's backscatter of a 10 us pulse, about 42.8 dB, reads above the
    // clip level but within the receiver's last dB.
    HostSetup h;
    h.pulseNs = 10000;
    h.bandwidthCode = 0;
    const Block b = MakeBlock(h, Calibration());
    Send(b);
    ASSERT_TRUE(WaitResult());
    Stop();
    const auto t = Trace(b);
    const uint16_t top = *std::max_element(t.begin(), t.end());
    EXPECT_GT(top, 40000);
    EXPECT_LE(top, 41000);
}

TEST_F(BoardMemory, ReopeningKeepsTheBoard)
{
    Open();
    const uint8_t v[4] = {1, 2, 3, 4};
    ASSERT_EQ(WriteBrdBlock(board, kDspRamBase, v, 4), kOk);
    uint32_t info = 0;
    uint8_t again = 99;
    ASSERT_EQ(SetDspHardware(&info, &again), kOk);
    EXPECT_EQ(again, board);
    uint8_t r[4] = {};
    ASSERT_EQ(ReadBrdBlock(board, r, 4, kDspRamBase), kOk);
    EXPECT_EQ(std::memcmp(v, r, 4), 0);
}

}  // namespace
}  // namespace sardan::testing
