// The exact sequences of board calls, pauses and waits of each board-control
// routine, recorded by the fake platform.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_board.h"

namespace mensorix::test {
namespace {

using Log = std::vector<std::string>;

// IRQB and IRQC are held at 0 while DRESET goes back to 1 and are raised 1 ms later, with IRQA at
// 1 throughout. The comparisons are exact, so a change of order or pause in ResetBoard shows up in
// every test that expects this sequence.
const Log kReset = {"ARESET 1", "CRESET 1", "DRESET 0", "DMODE 0", "BR 1",   "pause 1",  "IRQA 1", "IRQB 0",
                    "IRQC 0",   "pause 1",  "DRESET 1", "pause 1", "IRQB 1", "IRQC 1", "pause 500"};

// Joins partial sequences into one log, so that an expected log can be put together from the
// routines that run inside one another.
Log Cat(std::initializer_list<Log> parts)
{
    Log out;
    for (const Log& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Log Send(int command)
{
    // The block is written between BR 0 and BR 1, and only then does the IRQA pulse announce it.
    // The fake adds "cmd" only if the write has the size of Set_DSP_RAM_st, so the 168 must follow
    // that struct.
    return {"BR 0", "write 80800 168 cmd " + std::to_string(command), "BR 1", "IRQA 0", "IRQA 1"};
}

// StopAcquisition without a result event, stop status 0: no read-out can
// follow, so it does not look for a pending start.
const Log kQuietStop = {"IRQC 0", "IRQC 1", "pause 100", "read 80C00 92", "DMODE 1"};

// Gives each test a BoardControl on the recording fake. The records behind hw, meas and device are
// shared: what a test sets through them is what the control reads, and what the control stores can
// be read back through them.
class ControlLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareRecords();
        control.emplace(fake);
        result = os::Event::OpenOrCreate("MRIRQ_Event0");
        second = os::Event::OpenOrCreate("LSIRQ_Event0");
        ASSERT_TRUE(result && second);
    }

    // The log keeps growing during a test; a mark taken before a call lets Since return only what
    // that call added.
    size_t Mark() const { return fake.log.size(); }
    Log Since(size_t mark) const { return fake.Since(mark); }

    FakeBoard fake;
    std::optional<BoardControl> control;
    std::optional<os::Event> result, second;
    CHwData hw;
    CMeasParameters meas;
    CDeviceSettings device;
};

TEST_F(ControlLines, ResetSequenceThenTheSelftestWordIsCleared)
{
    DSP_Result_st r{};
    // Set to 5 first, so that the -1 afterwards shows the reset overwrote the word.
    r.selftestStatus = 5;
    hw.SetDSPResult(&r);
    EXPECT_EQ(control->ResetBoard(), 0);
    EXPECT_EQ(fake.log, kReset);
    EXPECT_EQ(hw.GetSelftestStatus(), -1);
}

TEST_F(ControlLines, InitHardwareOpensResetsAndArms)
{
    EXPECT_EQ(control->InitHardware(), 0);
    EXPECT_EQ(fake.log, Cat({{"open"}, kReset, {"arm MR", "arm LS"}}));

    // An open failure is returned and the board is left alone.
    FakeBoard refusing;
    refusing.openCode = sardan::kNoBoard;
    BoardControl other(refusing);
    EXPECT_EQ(other.InitHardware(), sardan::kNoBoard);
    EXPECT_EQ(refusing.log, Log{"open"});

    // An interrupt that cannot be armed is no working board either.
    FakeBoard noIrq;
    // The fake returns armCode for the MR interrupt only; arming LS always answers 0.
    noIrq.armCode = sardan::kIrqAllocation;
    BoardControl third(noIrq);
    EXPECT_EQ(third.InitHardware(), sardan::kIrqAllocation);
}

TEST_F(ControlLines, ParameterSendAndItsRefusals)
{
    EXPECT_EQ(control->SendDspParameters(), 0);
    EXPECT_EQ(fake.log, Send(kCommandRunMode));
    EXPECT_EQ(Val(fake.blocks.back().modeParameter), MEAS_MODE_AVERAGING);
    Set_DSP_RAM_st stored{};
    hw.GetDSPRAM(&stored);
    // The block sent is also kept in the hardware record, where a later continued start finds it.
    EXPECT_EQ(Val(stored.traceWords), Val(fake.blocks.back().traceWords));

    // Start = stop: no block, and the board is not pulsed.
    meas.SetStopValue(0, -1);
    size_t mark = Mark();
    EXPECT_EQ(control->SendDspParameters(), kNotSent);
    EXPECT_EQ(Since(mark), Log{});
    EXPECT_EQ(control->LastRefusal(), DspRefusal::StartEqualsStop);
    EXPECT_EQ(control->WriteDspParameters(), kNotSent);
    EXPECT_EQ(Since(mark), Log{});

    // A block the bus did not take is not announced: the board would run the old one.
    // (The stored block now carries the mode at 132, so the mode is the command.)
    meas.SetStopValue(10000000, -1);
    fake.failWrite = true;
    mark = Mark();
    EXPECT_EQ(control->SendDspParameters(), sardan::kBusTimeout);
    // The fake logs a write even when it fails. BR still returns to 1, and only the IRQA pulse is
    // left out.
    EXPECT_EQ(Since(mark), (Log{"BR 0", "write 80800 168 cmd 16", "BR 1"}));

    // WriteDspParameters alone touches no line.
    fake.failWrite = false;
    mark = Mark();
    EXPECT_EQ(control->WriteDspParameters(), 0);
    EXPECT_EQ(Since(mark), Log{"write 80800 168 cmd 16"});
}

TEST_F(ControlLines, StopWithAndWithoutAResultEvent)
{
    fake.waitAnswer = [](const std::string&) { return false; };
    control->StopAcquisition(&*result);
    // With a result event the stop pauses 10 ms instead of 100 and waits up to 1000 ms for a
    // pending start. It does not read the stop status or set DMODE 1.
    EXPECT_EQ(fake.log, (Log{"IRQC 0", "IRQC 1", "pause 10", "wait start 1000"}));

    size_t mark = Mark();
    control->StopAcquisition(nullptr);
    EXPECT_EQ(Since(mark), kQuietStop);

    // A stop status asks for a reset before DMODE 1.
    fake.result.stopStatus = 3;
    mark = Mark();
    control->StopAcquisition(nullptr);
    EXPECT_EQ(Since(mark), Cat({{"IRQC 0", "IRQC 1", "pause 100", "read 80C00 92"}, kReset, {"DMODE 1"}}));
}

TEST_F(ControlLines, StoppingARefreshMeasurementReadsOutOnce)
{
    ASSERT_EQ(control->InitHardware(), 0);
    // Builds the block whose traceWords give the length of the read-out expected below.
    ASSERT_EQ(control->SendDspParameters(), 0);
    const auto words = static_cast<uint32_t>(Val(control->DspBlock().traceWords));
    struct Case {
        uint16_t mode;
        int readOutMode;   // 0: no read-out
        bool startPending;
    };
    // The refresh modes 272 to 275 are 256 + 16 to 256 + 19, and the read-out uses the mode
    // without the 256, so 273 is read out as 17. 276 and 287 also lie above 256 but get no
    // read-out.
    const Case cases[] = {
        {272, 16, false}, {273, 17, false}, {274, 18, false}, {275, 19, false},
        {276, 0, false},  {287, 0, false},  {MEAS_MODE_AVERAGING, 0, false},
        {273, 0, true},   // a start right after the stop skips it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        hw.SetMeasurementMode(static_cast<meas_mode>(c.mode), -1);
        // Only the wait for a start depends on the case; the wait for the result interrupt always
        // succeeds here.
        fake.waitAnswer = [&c](const std::string& name) { return name == "start" ? c.startPending : true; };
        const size_t mark = Mark();
        const size_t blocks = fake.blocks.size();
        control->StopAcquisition(&*result);
        Log expected = {"IRQC 0", "IRQC 1", "pause 10", "wait start 1000"};
        if (c.readOutMode != 0) {
            // The read-out is a normal send, a wait of up to 3000 ms and one trace read of two
            // bytes per word, closed by a second IRQC pulse.
            expected = Cat({expected, Send(kCommandRunMode),
                            {"wait MRIRQ_Event0 3000", "trace C0000 " + std::to_string(2 * words), "IRQC 0",
                             "IRQC 1"}});
            ASSERT_EQ(fake.blocks.size(), blocks + 1);
            EXPECT_EQ(Val(fake.blocks.back().modeParameter), c.readOutMode);
            EXPECT_EQ(Val(fake.blocks.back().modeGiven), 1);
        }
        EXPECT_EQ(Since(mark), expected);
    }

    // A read-out that gets no interrupt publishes nothing.
    hw.SetMeasurementMode(static_cast<meas_mode>(272), -1);
    fake.waitAnswer = [](const std::string&) { return false; };
    const size_t mark = Mark();
    control->StopAcquisition(&*result);
    // Without the interrupt the trace read is missing, but the closing IRQC pulse is still given.
    EXPECT_EQ(Since(mark), Cat({{"IRQC 0", "IRQC 1", "pause 10", "wait start 1000"}, Send(kCommandRunMode),
                                {"wait MRIRQ_Event0 3000", "IRQC 0", "IRQC 1"}}));
}

TEST_F(ControlLines, FirstStartCommandOnceAnswered)
{
    fake.waitAnswer = [](const std::string& name) { return name == "LSIRQ_Event0"; };
    // The fake's wait does not reset an event, so finding this one cleared at the end shows that
    // FirstStart does it.
    second->Set();
    EXPECT_EQ(control->FirstStart(&*second), FirstStartOutcome::Answered);
    EXPECT_EQ(fake.log, Cat({{"DMODE 1"}, Send(kCommandFirstStart), {"wait LSIRQ_Event0 1000", "pause 500"},
                             kQuietStop, kReset}));
    EXPECT_FALSE(second->IsSet());
    EXPECT_EQ(Val(fake.blocks.back().modeParameter), 1);

    const size_t mark = Mark();
    // The answered command is remembered, so a second call returns without touching the board.
    EXPECT_EQ(control->FirstStart(&*second), FirstStartOutcome::NotFirst);
    EXPECT_EQ(Since(mark), Log{});
}

TEST_F(ControlLines, FirstStartUnanswered)
{
    fake.waitAnswer = [](const std::string&) { return false; };
    EXPECT_EQ(control->FirstStart(&*second), FirstStartOutcome::TimedOut);
    // A timeout still stops the acquisition, but a pause of 1000 ms takes the place of the 500 ms
    // pause and the reset that follow an answer.
    EXPECT_EQ(fake.log, Cat({{"DMODE 1"}, Send(kCommandFirstStart), {"wait LSIRQ_Event0 1000"}, kQuietStop,
                             {"pause 1000"}}));
}

TEST_F(ControlLines, SelftestCommand)
{
    fake.waitAnswer = [](const std::string& name) { return name == "MRIRQ_Event0"; };
    control->Selftest(&*result, false);
    // The status is read 500 ms after the interrupt, and the stop that follows is the quiet one,
    // without a result event.
    EXPECT_EQ(fake.log, Cat({Send(kCommandSelftest), {"wait MRIRQ_Event0 3000", "pause 500", "read 80C00 92"},
                             kQuietStop}));
}

TEST_F(ControlLines, ManualStartShootsForTheLengthThenSends)
{
    // PrepareRecords sets the threshold to 0, which gives no warning, so the test needs one above
    // the 40000 reported below.
    device.SetFCWarningThreshold(45000);
    fake.result.lengthEstimate = 79;     // about 10 km
    fake.result.frontConnector = 40000;  // below the warning threshold
    fake.waitAnswer = [](const std::string& name) { return name == "MRIRQ_Event0"; };
    EXPECT_EQ(control->StartAcquisition(meas.GetParamsEventHandle(), &*result), 0);
    // Command 20 is the length shot. Its answer is read before the measurement block is built,
    // because the estimate decides the length used there.
    EXPECT_EQ(fake.log, Cat({{"DMODE 1"}, Send(20), {"wait MRIRQ_Event0 2000", "read 80C00 92", "DMODE 1"},
                             Send(kCommandRunMode)}));
    EXPECT_EQ(Val(fake.blocks[0].modeParameter), 15);
    EXPECT_EQ(hw.GetErrorNumber(), kFrontConnectorWarning);
    EXPECT_EQ(hw.GetRLFrontConnector(-1), 40000);
    // The length is in mm: 79 x 127 m = 10033 m, and 1.2 times that is 12039.6 m.
    EXPECT_EQ(control->LastSetup().length, 12039600);   // 79 x 127 m x 1.2
}

TEST_F(ControlLines, FailedLengthEstimateEndsTheStartWithoutSending)
{
    fake.waitAnswer = [](const std::string&) { return false; };
    // Marks the measurement as started, so that the 0 at the end shows the failed start took the
    // mark back.
    meas.StartMeasurement();
    ASSERT_EQ(meas.MeasurementStarted(), 1);
    EXPECT_EQ(control->StartAcquisition(nullptr, &*result), kLengthEstimateFailed);
    const Log shot = Cat({Send(20), {"wait MRIRQ_Event0 2000"}, kReset});
    // Each unanswered shot is followed by a full reset. After the third the start gives up, and no
    // kCommandRunMode block is written.
    EXPECT_EQ(fake.log, Cat({{"DMODE 1"}, shot, shot, shot}));
    EXPECT_EQ(meas.MeasurementStarted(), 0);
}

TEST_F(ControlLines, StartWithStartEqualToStopNeverPulsesTheBoard)
{
    meas.SetStartValue(5000000, -1);
    meas.SetStopValue(5000000, -1);
    for (uint8_t userMode : {uint8_t{USER_MODE_EXPERT}, uint8_t{USER_MODE_SPECIAL}}) {
        SCOPED_TRACE(int{userMode});
        device.SetUserMode(static_cast<user_mode>(userMode));
        const size_t mark = Mark();
        EXPECT_EQ(control->StartAcquisition(nullptr, &*result), kNotSent);
        // In both user modes the start is refused after DMODE 1 and before any length shot, so
        // nothing is written or pulsed.
        EXPECT_EQ(Since(mark), Log{"DMODE 1"});
        EXPECT_EQ(control->LastRefusal(), DspRefusal::StartEqualsStop);
    }
}

TEST_F(ControlLines, ContinuingKeepsTheSetUp)
{
    // A continued start needs a stored block to go on from; this send provides it, and the mark
    // below leaves its lines out of the comparison.
    ASSERT_EQ(control->SendDspParameters(), 0);
    Set_DSP_RAM_st stored{};
    hw.GetDSPRAM(&stored);
    stored.directMode = 1;   // the continue flag
    hw.SetDSPRAM(&stored);
    hw.SetAverageCnt(7, -1);
    const size_t mark = Mark();
    EXPECT_EQ(control->StartAcquisition(nullptr, &*result), 0);
    // No length shot is taken, and the command is the measurement mode itself instead of
    // kCommandRunMode. The average count of 7 survives because the set-up is not redone.
    EXPECT_EQ(Since(mark), Cat({{"DMODE 1", "DMODE 1"}, Send(MEAS_MODE_AVERAGING)}));
    EXPECT_EQ(hw.GetAverageCnt(-1), 7);
}

}  // namespace
}  // namespace mensorix::test
