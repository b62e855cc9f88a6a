// Drives the simulated board as the measurement process does: open, reset,
// arm, send a parameter block, wait for results, read them back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/sardan/local_irq_sink.h"
#include "platform/sardan/sardan.h"
#include "platform/sardan/synth.h"

namespace sardan::testing {

using namespace std::chrono_literals;

// What the host asks for; MakeBlock turns it into the parameter block with the
// host's set-up arithmetic.
struct HostSetup {
    int32_t startMm = 0;
    int32_t stopMm = 12'000'000;
    int32_t pulseNs = 100;
    int32_t indexWord = 147110;
    int32_t channel = 1;
    int32_t bandwidthCode = 2;
    int32_t depth1 = 2, depth2 = 3;
    int32_t updateMs = 1000;
    int32_t shotsPerUpdate = 4000;
    int32_t mode = 16;
    bool runMode = true;          // command 24 with the mode at 132, as set-ups send averaging
};

// Holds the bytes the board receives and the figures MakeBlock derived on the way. count and
// sampleMm are kept only here, so reading a trace back needs the same Block that was sent.
struct Block {
    std::array<uint8_t, kParamBlockSize> bytes{};
    int32_t traceOffset = 0;
    int32_t count = 0;
    int32_t words = 0;
    double sampleMm = 0;
    // Offsets count bytes, so neighbouring words are 4 apart; the caller keeps them at or below
    // kParamBlockSize - 4.
    int32_t Word(int offset) const { return LoadI32(bytes.data() + offset); }
    void Put(int offset, int32_t v) { StoreI32(bytes.data() + offset, v); }
};

// Works in a fixed order, each step using the ones before: sample spacing, delays in steps of d,
// trace offset, memory size. stopMm must be above startMm. A block too large for the memory
// records a test failure but is still returned.
inline Block MakeBlock(const HostSetup& h, const CalibrationView& cal)
{
    Block b;
    const double clock = cal.clockKHz, factor = cal.factor;
    const auto t = static_cast<int32_t>(h.pulseNs * clock * 0.000001 + 0.5);
    // Above 2 clock periods the width is rounded up to an even number: 5 gives 2 * int(3.0) = 6,
    // and 4 gives 2 * int(2.5) = 4.
    b.Put(0, t <= 2 ? t : 2 * static_cast<int32_t>(t / 2.0 + 0.5));
    const double f = clock / cal.divider / 2.0;
    // Metres per second over kHz gives millimetres, so base is a spacing in mm of fibre; the index
    // word is the index times 100000.
    const double base = 299792458.0 / f / 2.0 / h.indexWord * 100000.0;
    const double range = static_cast<double>(h.stopMm) - h.startMm;
    const double usable = (cal.memoryWords - 544) * base;
    double s;
    // A range over half the usable memory is sampled at a multiple of base: 2.5 times the memory
    // gives n = 2 and a spacing of 3 * base. A shorter one is sampled more finely by a power of
    // two: a fifth of the memory gives log2(5) = 2.3, so c = 2 and base / 4.
    if (usable / 2 < range) {
        const int32_t n = std::min(255, static_cast<int32_t>(range / usable));
        s = (n + 1) * base;
        b.Put(4, n);
        b.Put(28, 0);
    } else {
        const int32_t c = std::min(5, static_cast<int32_t>(std::log(usable / range) / std::log(2.0)));
        s = base / (1 << c);
        b.Put(4, 0);
        b.Put(28, c);
    }
    b.Put(36, static_cast<int32_t>((range / s / 8 + 1) * 8) + 512);
    const double a = clock / 2 / factor;
    const double d = 299792458.0 / a / 2 / (h.indexWord / 100000.0);
    b.Put(8, static_cast<int32_t>(512 * s / d + 0.5));
    // The start is the difference between words 12 and 24, and its sign decides which of them is
    // larger. A start of 100 steps puts word 12 at 100 above word 24; one of -100 steps puts word
    // 24 at 100 above word 12.
    if (h.startMm >= 0) {
        b.Put(24, b.Word(8) + 1);
        b.Put(12, b.Word(8) + static_cast<int32_t>(h.startMm / d + 0.5) + 1);
    } else {
        b.Put(24, b.Word(8) + static_cast<int32_t>(-h.startMm / d + 0.5) + 1);
        b.Put(12, b.Word(8) + 1);
    }
    const auto g = static_cast<int16_t>(static_cast<int32_t>((cal.extraOffsetMm + d) / s + 0.5));
    // The delay can only be a whole number of steps, so the remainder is moved into the trace
    // offset as samples: 3.4 steps with d = 10 and s = 2 leaves 0.4 * 10 / 2 = 2 samples.
    const double frac = h.startMm / d;
    const auto r = static_cast<int16_t>(static_cast<int32_t>(frac + 0.5));
    const auto correction = static_cast<int32_t>((frac - r) * d / s);
    b.traceOffset = static_cast<int16_t>(512 + g - (h.depth1 + h.depth2 - 2) + correction);
    b.Put(116, b.traceOffset);
    b.count = static_cast<int32_t>(range / s) + 2;
    b.words = b.count + b.traceOffset + 32;
    EXPECT_LE(b.words, cal.memoryWords) << "choose a range that fits the memory";
    b.Put(36, b.words);
    b.sampleMm = s;
    b.Put(20, h.shotsPerUpdate);
    b.Put(40, h.channel);
    b.Put(52, h.bandwidthCode);
    // Two depths share one word, the first in the higher byte: 2 and 3 give 515.
    b.Put(56, h.depth1 * 256 + h.depth2);
    b.Put(72, h.updateMs);
    b.Put(76, h.indexWord);
    // In run mode the mode is the parameter of a command; otherwise the mode is itself the
    // command, and the 1 moves down to word 132.
    if (h.runMode) {
        b.Put(128, kCmdRunMode);
        b.Put(132, h.mode);
        b.Put(136, 1);
    } else {
        b.Put(128, h.mode);
        b.Put(132, 1);
    }
    return b;
}

inline Block CommandBlock(int32_t command, int32_t parameter = 1)
{
    Block b;
    b.Put(128, command);
    b.Put(132, parameter);
    return b;
}

// A link with three events at known places, the instrument's index and scatter.
inline const char* kTestLink = R"(
launch level=62
noise  level=30
connector loss=0.3 reflectance=-50
fibre  length=3000 att=0.20 scatter=48.4 index=1.4711
splice loss=0.50
fibre  length=2000 att=0.20
connector loss=0.40 reflectance=-40
fibre  length=4000 att=0.20
end    reflectance=-32
)";

class BoardHost : public ::testing::Test {
protected:
    // Static because Open uses it as a default argument, where no object is available.
    static BoardOptions Options()
    {
        BoardOptions o;
        o.linkText = kTestLink;
        o.timeScale = 0.01;
        o.seed = 7;
        return o;
    }

    // Opens, resets and arms as the host's hardware initialisation does.
    void Open(const BoardOptions& o = Options())
    {
        // A failed ASSERT here leaves Open but not the test that called it.
        SetIrqSink(&sink);
        SetBoardOptions(o);
        uint32_t info = 0;
        ASSERT_EQ(SetDspHardware(&info, &board), kOk) << LastError();
        // Set before the remaining steps, so that TearDown closes the board even if one of them
        // fails.
        opened = true;
        Reset();
        ASSERT_EQ(SetMrIrq(board, 0, 0), kOk);
        ASSERT_EQ(SetLsIrq(board, 0, 0), kOk);
    }

    void TearDown() override
    {
        // The board closes while its sink is still installed, and the sink is taken out before the
        // fixture that owns it is destroyed.
        if (opened)
            CloseBoard(board);
        SetIrqSink(nullptr);
        ClearBoardOptions();
    }

    // IRQB and IRQC are low while DRESET rises and go high only afterwards. All three interrupt
    // lines end high, the level from which Send and Stop pulse them.
    void Reset()
    {
        CrSetAreset(board, 1);
        CrSetCreset(board, 1);
        CrSetDreset(board, 0);
        CrSetDmode(board, 0);
        CrSetBr(board, 1);
        CrSetIrqa(board, 1);
        CrSetIrqb(board, 0);
        CrSetIrqc(board, 0);
        CrSetDreset(board, 1);
        CrSetIrqb(board, 1);
        CrSetIrqc(board, 1);
    }

    CalibrationView Calibration()
    {
        std::vector<uint8_t> cal(kCalibrationSize);
        EXPECT_EQ(ReadBrdBlock(board, cal.data(), kCalibrationSize, kEepromCalibration), kOk);
        return ReadCalibration(cal.data());
    }

    // The IRQA pulse comes last, once the whole block is written and BR is high again. If the
    // write fails, the function returns with no pulse given.
    void Send(const Block& b)
    {
        CrSetBr(board, 0);
        ASSERT_EQ(WriteBrdBlock(board, kParamBlock, b.bytes.data(), kParamBlockSize), kOk);
        CrSetBr(board, 1);
        CrSetIrqa(board, 0);
        CrSetIrqa(board, 1);
    }

    void Stop()
    {
        CrSetIrqc(board, 0);
        CrSetIrqc(board, 1);
    }

    // Clearing the sink makes the next call wait for a new result.
    bool WaitResult(std::chrono::milliseconds timeout = 5000ms)
    {
        if (!sink.Wait(Irq::Result, timeout))
            return false;
        sink.Reset(Irq::Result);
        return true;
    }

    int32_t ResultWord(int offset)
    {
        uint8_t w[4] = {};
        EXPECT_EQ(ReadBrdBlock(board, w, 4, kResultBlock + offset), kOk);
        return LoadI32(w);
    }

    // Waits for results until the board has done `updates`, then stops it;
    // returns the number of updates the stopped board's memory holds.
    int32_t RunUntil(int32_t updates)
    {
        // Progress is judged by the board's own update count, not by the number of waits. The
        // count may pass the target before Stop takes effect, so callers should compare with >=. A
        // timeout returns 0 without stopping the board.
        while (ResultWord(40) < updates) {
            if (!WaitResult()) {
                ADD_FAILURE() << "no result after " << ResultWord(40) << " updates";
                return 0;
            }
        }
        Stop();
        return ResultWord(40);
    }

    // The published trace: from the trace offset, count samples.
    std::vector<uint16_t> Trace(const Block& b)
    {
        // Reads from the start of trace memory, two bytes a sample with the low byte first, then
        // skips to the trace offset.
        std::vector<uint8_t> raw(2 * static_cast<size_t>(b.words));
        EXPECT_EQ(ReadMeasData(board, raw.data(), static_cast<uint32_t>(raw.size()), kTraceMemory), kOk);
        std::vector<uint16_t> t;
        for (int32_t k = 0; k < b.count; ++k) {
            const size_t m = 2 * static_cast<size_t>(b.traceOffset + k);
            t.push_back(static_cast<uint16_t>(raw[m] | raw[m + 1] << 8));
        }
        return t;
    }

    LocalIrqSink sink;
    uint8_t board = 0;
    bool opened = false;
};

}  // namespace sardan::testing
