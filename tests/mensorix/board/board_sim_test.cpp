// The special commands and the interrupt events over the simulated board.
#include <gtest/gtest.h>

#include <optional>

#include "fake_board.h"

namespace mensorix::test {
namespace {

using sardan::Irq;

// Runs BoardControl on the simulated board with its times scaled down to a hundredth. Each test
// calls Open itself, because the faults and the self-test status have to be set as options before
// InitHardware opens the board.
class SimulatedBoard : public ::testing::Test {
protected:
    void Open(const sardan::Faults& faults = {}, int32_t selftest = 0)
    {
        sardan::BoardOptions o;
        o.timeScale = 0.01;
        o.selftestStatus = selftest;
        o.faults = faults;
        sardan::SetBoardOptions(o);
        PrepareRecords();
        platform.emplace(BoardTiming{0.01, 0.1});
        control.emplace(*platform);
        ASSERT_EQ(control->InitHardware(), 0) << sardan::LastError();
        // Opened only after InitHardware, so these handles attach to the events that arming made;
        // the first test relies on that when it expects Created() to be false.
        result = os::Event::OpenOrCreate("MRIRQ_Event0");
        second = os::Event::OpenOrCreate("LSIRQ_Event0");
        ASSERT_TRUE(result && second);
    }

    // The board options outlive the fixture, so they are cleared here to keep one test's faults
    // out of the next.
    void TearDown() override
    {
        sardan::CloseBoard(0);
        sardan::ClearBoardOptions();
    }

    // Declared before control, which is built on it, so that control is destroyed first.
    std::optional<SardanPlatform> platform;
    std::optional<BoardControl> control;
    std::optional<os::Event> result, second;
};

TEST_F(SimulatedBoard, InterruptsAreTheNamedEvents)
{
    Open();
    // Arming made both events; the process opens the same objects.
    EXPECT_TRUE(platform->Sink().Armed(Irq::Result, 0));
    EXPECT_TRUE(platform->Sink().Armed(Irq::Second, 0));
    EXPECT_FALSE(result->Created());
    EXPECT_FALSE(second->Created());
    EXPECT_FALSE(result->IsSet());

    // The first-start command is answered on the second interrupt.
    EXPECT_EQ(control->FirstStart(&*second), FirstStartOutcome::Answered);
    EXPECT_FALSE(second->IsSet());

    // A self-test is answered on the result interrupt.
    EXPECT_TRUE(control->Selftest(&*result, false).answered);

    EXPECT_EQ(control->ReleaseResultIrq(), 0);
    EXPECT_FALSE(platform->Sink().Armed(Irq::Result, 0));
    EXPECT_TRUE(platform->Sink().Armed(Irq::Second, 0));
}

TEST_F(SimulatedBoard, ArmingResetsALeftOverInterrupt)
{
    Open();
    // A result event still set from earlier would end the next wait at once, before the board has
    // answered.
    result->Set();
    ASSERT_EQ(control->InitHardware(), 0);   // a hardware re-initialisation
    EXPECT_FALSE(result->IsSet());
}

TEST_F(SimulatedBoard, SelftestStatusOfTheBoard)
{
    Open({}, 5);
    SelftestOutcome out = control->Selftest(&*result, false);
    // A status other than 0 is not a failure in itself: 5 is reported as it stands and passes.
    EXPECT_EQ(out.status, 5u);
    EXPECT_TRUE(out.passed);

    sardan::SetSelftestStatus(0, -0x7FF000);
    out = control->Selftest(&*result, true);
    // Only the low 24 bits are kept: -0x7FF000 is 0xFF801000 as 32 bits, which leaves 0x801000.
    // Passing true to Selftest adds the kSelftestNoIoBoard bit.
    EXPECT_EQ(out.status, (static_cast<uint32_t>(-0x7FF000) & 0xFFFFFF) | kSelftestNoIoBoard);
    EXPECT_FALSE(out.passed);
    EXPECT_TRUE(control->RefusesMeasurements());
}

TEST_F(SimulatedBoard, UnansweredCommands)
{
    sardan::Faults f;
    // The two commands are answered on different events, so this covers a timeout on each of them.
    f.noAnswerTo = {kCommandFirstStart, kCommandSelftest};
    Open(f);
    EXPECT_EQ(control->FirstStart(&*second), FirstStartOutcome::TimedOut);
    const SelftestOutcome out = control->Selftest(&*result, false);
    EXPECT_FALSE(out.answered);
    EXPECT_EQ(out.status, kSelftestNoAnswer);
    EXPECT_EQ(out.message, 470);
}

TEST_F(SimulatedBoard, UnansweredLengthShotsSendNothing)
{
    sardan::Faults f;
    f.noAnswerTo = {20};
    Open(f);
    sardan::ClearControlLog(0);
    EXPECT_EQ(control->StartAcquisition(nullptr, &*result), kLengthEstimateFailed);
    // Three shots, each followed by a reset, and no block after them.
    int edges = 0;
    // A send takes IRQA to 0 and back to 1, while a reset only sets it to 1. Counting the zeros
    // therefore counts commands, and a fourth would be the measurement block.
    for (const sardan::LineSet& l : sardan::ControlLog(0))
        edges += l.line == sardan::Line::Irqa && l.value == 0;
    EXPECT_EQ(edges, 3);
    EXPECT_EQ(control->LastCommand(), 20);
    EXPECT_EQ(control->LastSetup().lengthShots, 3);
}

}  // namespace
}  // namespace mensorix::test
