// The measurement process's handlers and periodic work, driven one step at a
// time over a recording board and a calendar clock of the test's own: the
// averaging time, the battery watch, refused starts, the board-memory
// requests and the second interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "dravisk/model/tracehandle.h"
#include "mensorix/process.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "tests/mensorix/board/fake_board.h"

namespace mensorix::test {
namespace {

using namespace std::chrono_literals;

class Loop : public ::testing::Test {
protected:
    void SetUp() override
    {
        board.idPorts[ports::kIdPortBase] = ports::kDefaultIoBoardId;
        // Every command is answered at once; no start is ever pending.
        board.waitAnswer = [this](const std::string& name) { return name != "start" && answer; };
        board.result.lengthEstimate = 80;   // about 10 km of fibre
        board.result.frontConnector = 50000;
        // What arming the interrupts makes on a real board, and the starter's release.
        result = os::Event::OpenOrCreate("MRIRQ_Event0");
        second = os::Event::OpenOrCreate("LSIRQ_Event0");
        release = os::Event::OpenOrCreate("sync_meas");
        ASSERT_TRUE(result && second && release);
        PrepareRecords();
    }

    void StartProcess(bool selftest = true)
    {
        process.reset();
        release->Set();
        process.emplace(board, [this] { return clock; });
        ASSERT_EQ(process->Start("sync_meas"), MeasurementProcess::StartResult::Running);
        if (selftest)
            process->Serve(kWaitSelftest);   // its own first self-test
    }

    // A start request as the user interface makes it, served.
    void StartMeasurement(meas_state state)
    {
        meas.SetMeasurementState(state, -1);
        ASSERT_EQ(meas.StartMeasurement(), 0);
        ASSERT_EQ(meas.MeasurementStarted(), 1);
        process->Serve(kWaitStart);
    }

    int Reads(size_t from, const std::string& entry) const
    {
        const auto since = board.Since(from);
        return static_cast<int>(std::count(since.begin(), since.end(), entry));
    }

    FakeBoard board;
    bool answer = true;
    std::time_t clock = 100000;
    std::optional<os::Event> result, second, release;
    std::optional<MeasurementProcess> process;
    CMeasParameters meas;
    CHwData hw;
    CCommunicate comm;
};

TEST_F(Loop, StartsWithTheBoardAndPassesItsSelftest)
{
    StartProcess();
    EXPECT_TRUE(process->BoardPresent());
    EXPECT_EQ(process->WaitCount(), 13u);
    EXPECT_EQ(process->WaitHandle(kWaitResultIrq)->Name(), "MRIRQ_Event0");
    EXPECT_TRUE(process->Board().LastSelftestPassed());
    EXPECT_EQ(comm.ReadMessageId(), 479);
    uint32_t pid = 0;
    comm.GetProcessID(PROC_MEAS, pid);
    EXPECT_EQ(pid, static_cast<uint32_t>(os::CurrentProcessId()));
    EXPECT_FALSE(release->IsSet());
}

// An end asked during the hardware start is looked at after each step of it
// and in the pause after a failed probe of the I/O board, and ends the start
// as one in the wait for the release does: nothing more is done and the
// release is never taken. A step of the board itself runs to its end.
class BoardThatEndsItsStart : public FakeBoard {
public:
    os::Event* end = nullptr;
    int32_t SetDspHardware(uint32_t* info, uint8_t* board) override
    {
        end->Set();
        return FakeBoard::SetDspHardware(info, board);
    }
};

TEST_F(Loop, AnEndInTheHardwareStartEndsTheStartAfterTheStepItCameIn)
{
    struct Case {
        const char* what;
        bool ioBoard;
        bool endBefore;  // else in the board's own start
        std::vector<std::string> logged, notLogged;
    };
    const Case cases[] = {
        {"an end in the pause after a failed probe", false, true, {}, {"pause 5000", "open"}},
        {"an end in the board's start", true, false, {"open", "arm MR", "arm LS"}, {"read "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto end = os::Event::CreateUnnamed(os::ResetMode::Manual);
        ASSERT_TRUE(end);
        BoardThatEndsItsStart ending;
        ending.end = &*end;
        if (c.ioBoard)
            ending.idPorts[ports::kIdPortBase] = ports::kDefaultIoBoardId;
        ending.waitAnswer = board.waitAnswer;
        if (c.endBefore)
            end->Set();
        release->Set();
        MeasurementProcess started(ending, [this] { return clock; });
        EXPECT_EQ(started.Start("sync_meas", {&*end, nullptr}), MeasurementProcess::StartResult::EndedFirst);
        EXPECT_TRUE(release->IsSet()) << "the release was taken";
        const auto has = [&](const std::string& what) {
            return std::any_of(ending.log.begin(), ending.log.end(),
                               [&](const std::string& e) { return e.rfind(what, 0) == 0; });
        };
        for (const std::string& e : c.logged)
            EXPECT_TRUE(has(e)) << e;
        for (const std::string& e : c.notLogged)
            EXPECT_FALSE(has(e)) << e;
        release->Reset();
    }
}

// The start clears the elapsed averaging of the current slot for the next
// measurement, but a trace kept in the record over the start keeps the
// count its samples were averaged with: a later save carries it.
TEST_F(Loop, TheStartKeepsTheAveragingCountOfAKeptTrace)
{
    CTraceHandle traces;
    struct Case {
        const char* what;
        uint16_t points;
        uint16_t count;
    };
    for (const Case& c : {Case{"an empty current slot", 0, 0}, Case{"a kept trace", 500, 37}}) {
        SCOPED_TRACE(c.what);
        traces.SetNumPoints(0, -1);
        if (c.points) {
            const std::vector<uint16_t> samples(c.points, 30000);
            ASSERT_EQ(traces.SetTrace(samples.data(), c.points, -1), 0);
        }
        ASSERT_EQ(hw.SetAverageCnt(37, -1), 0);
        StartProcess();
        EXPECT_EQ(hw.GetAverageCnt(-1), c.count);
        EXPECT_FALSE(process->Measuring());
    }
    traces.SetNumPoints(0, -1);
}

TEST_F(Loop, AveragingTimeEndsOnlyTimedMeasurements)
{
    StartProcess();
    ASSERT_EQ(meas.SetAveragingTime(10), 0);
    struct Case {
        meas_state state;
        bool timed;
    };
    const Case cases[] = {
        {MEAS_STATE_AVERAGING, true},
        {MEAS_STATE_REFRESH, false},     // real time: until stopped
        {MEAS_STATE_CW, false},
        {MEAS_STATE_REFLECTANCE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        StartMeasurement(c.state);
        ASSERT_TRUE(process->Measuring());
        const uint16_t mode = process->MeasurementMode();
        EXPECT_EQ(mode >= 16 && mode <= 271, c.timed) << mode;

        clock += 10;
        process->PeriodicWork();   // 10 s: not yet
        EXPECT_TRUE(process->Measuring());
        if (c.timed) {
            EXPECT_EQ(hw.GetAverageCnt(-1), 10);
        }

        clock += 1;
        process->PeriodicWork();   // the first period at which 11 s have passed
        EXPECT_EQ(process->Measuring(), !c.timed);
        EXPECT_EQ(meas.MeasurementStarted(), c.timed ? 0 : 1);
        if (c.timed) {
            EXPECT_EQ(hw.GetAverageCnt(-1), 10);   // elapsed - 1
            EXPECT_FALSE(meas.GetStopEventHandle()->IsSet());   // our own stop, already served
        } else {
            clock += 100;
            process->PeriodicWork();
            EXPECT_TRUE(process->Measuring());
            meas.StopMeasurement();
            process->Serve(kWaitStop);
            EXPECT_FALSE(process->Measuring());
        }
    }
}

TEST_F(Loop, ContinuedMeasurementCountsOnAndKeepsItsSetup)
{
    StartProcess();
    meas.SetAveragingTime(10);
    StartMeasurement(MEAS_STATE_AVERAGING);
    clock += 11;
    process->PeriodicWork();
    ASSERT_FALSE(process->Measuring());
    ASSERT_EQ(hw.GetAverageCnt(-1), 10);

    meas.SetAveragingTime(20);
    meas.SetContinueMeasurement(1);   // after the state: setting it clears the flag
    const size_t from = board.blocks.size();
    ASSERT_EQ(meas.StartMeasurement(), 0);
    process->Serve(kWaitStart);
    ASSERT_TRUE(process->Measuring());
    // No length-estimating shot: the block sent is the previous set-up's.
    for (size_t i = from; i < board.blocks.size(); ++i)
        EXPECT_NE(Val(board.blocks[i].command), kLengthEstimateMode);

    clock += 10;
    process->PeriodicWork();
    EXPECT_EQ(hw.GetAverageCnt(-1), 20);
    EXPECT_TRUE(process->Measuring());
    clock += 1;
    process->PeriodicWork();
    EXPECT_FALSE(process->Measuring());
    EXPECT_EQ(hw.GetAverageCnt(-1), 20);
}

TEST_F(Loop, BatteryIsWatchedOnDcSupplyOnly)
{
    struct Case {
        uint8_t supply;
        int readsIn301;
    };
    // Port 0x170: bit 4 mains, bit 5 battery good.
    for (const Case& c : {Case{0x30, 0}, Case{0x20, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.supply));
        board.supply = c.supply;
        StartProcess();
        const bool dc = c.supply == 0x20;
        EXPECT_EQ(os::Event::OpenOrCreate(kDcSupplyEventName)->IsSet(), dc);

        size_t from = board.log.size();
        for (int i = 0; i < 300; ++i)
            process->PeriodicWork();
        EXPECT_EQ(Reads(from, "in 170"), 0);
        process->PeriodicWork();   // the 301st
        EXPECT_EQ(Reads(from, "in 170"), c.readsIn301);
        if (!dc)
            continue;

        auto ui = os::Event::OpenOrCreate(kBatteryLowUiEventName);
        auto pr = os::Event::OpenOrCreate(kBatteryLowPrintEventName);
        board.supply = 0x00;   // DC, battery low
        for (int i = 0; i < 301; ++i)
            process->PeriodicWork();
        EXPECT_TRUE(ui->IsSet());
        EXPECT_TRUE(pr->IsSet());
        EXPECT_EQ(comm.ReadMessageId(), kMsgBatteryLow);

        board.supply = 0x20;
        for (int i = 0; i < 301; ++i)
            process->PeriodicWork();
        EXPECT_FALSE(ui->IsSet());
        EXPECT_FALSE(pr->IsSet());
        EXPECT_EQ(comm.ReadMessageId(), -kMsgBatteryLow);
    }
}

// Each refusal in a process of its own: the board's state differs.
enum class Refusal {
    FailedSelftest,
    NoBoard,                // its failed self-test refuses
    NoBoardBeforeSelftest,  // a start served before the first self-test
    FailedSetup,
};

class RefusedStart : public Loop, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedStart, LeavesNoMeasurementBehind)
{
    const Refusal why = GetParam();
    if (why == Refusal::FailedSelftest)
        board.result.selftestStatus = -0x7FF000;   // the board's code carries bit 0x800000
    const bool noBoard = why == Refusal::NoBoard || why == Refusal::NoBoardBeforeSelftest;
    if (noBoard)
        board.openCode = sardan::kNoBoard;
    StartProcess(why != Refusal::NoBoardBeforeSelftest);
    ASSERT_EQ(process->BoardPresent(), !noBoard);
    EXPECT_EQ(process->WaitCount(), noBoard ? 11u : 13u);
    if (why == Refusal::FailedSetup)
        answer = false;   // no length-estimating shot is answered
    hw.SetErrorNumber(0);

    meas.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    ASSERT_EQ(meas.StartMeasurement(), 0);
    const uint16_t mode = hw.GetMeasurementMode(-1);
    const size_t from = board.log.size();
    process->Serve(kWaitStart);

    EXPECT_FALSE(process->Measuring());
    EXPECT_EQ(meas.MeasurementStarted(), 0);
    EXPECT_EQ(hw.GetMeasurementMode(-1), mode);
    EXPECT_FALSE(meas.GetStopEventHandle()->IsSet());
    const bool selftestFailed = why == Refusal::FailedSelftest || why == Refusal::NoBoard;
    EXPECT_EQ(hw.GetErrorNumber(), selftestFailed ? kErrSelftestFailed : 0);
    if (why == Refusal::FailedSetup) {
        EXPECT_EQ(Reads(from, "write 80800 168 cmd 20"), kLengthShotTries);
        EXPECT_EQ(Reads(from, "IRQA 0"), kLengthShotTries + 1);   // the first start and the shots only
    } else {
        EXPECT_EQ(Reads(from, "IRQA 0"), 0);
    }
    if (why == Refusal::NoBoardBeforeSelftest) {
        EXPECT_EQ(comm.ReadMessageId(), kMsgNoBoard);
    }
}

INSTANTIATE_TEST_SUITE_P(Why, RefusedStart,
                         ::testing::Values(Refusal::FailedSelftest, Refusal::NoBoard, Refusal::NoBoardBeforeSelftest,
                                           Refusal::FailedSetup),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             switch (info.param) {
                             case Refusal::FailedSelftest: return "FailedSelftest";
                             case Refusal::NoBoard: return "NoBoard";
                             case Refusal::NoBoardBeforeSelftest: return "NoBoardBeforeSelftest";
                             case Refusal::FailedSetup: return "FailedSetup";
                             }
                             return "Unknown";
                         });

TEST_F(Loop, FailedSelftestWithoutTheRefusalBitOnlyWarns)
{
    // A failing code whose low 24 bits, 0x701000, lack the refusal bit.
    board.result.selftestStatus = static_cast<int32_t>(0xFF701000u);
    StartProcess();
    ASSERT_FALSE(process->Board().LastSelftestPassed());
    ASSERT_FALSE(process->Board().RefusesMeasurements());
    hw.SetErrorNumber(0);
    StartMeasurement(MEAS_STATE_AVERAGING);
    EXPECT_EQ(hw.GetErrorNumber(), kErrSelftestFailed);
    EXPECT_TRUE(process->Measuring());
    EXPECT_EQ(meas.MeasurementStarted(), 1);
}

TEST_F(Loop, SecondInterruptEndsTheMeasurementWithError451)
{
    StartProcess();
    StartMeasurement(MEAS_STATE_AVERAGING);
    ASSERT_TRUE(process->Measuring());
    const size_t from = board.log.size();
    second->Set();
    process->Serve(kWaitSecondIrq);
    EXPECT_FALSE(second->IsSet());
    EXPECT_FALSE(process->Measuring());
    EXPECT_EQ(meas.MeasurementStarted(), 0);
    EXPECT_EQ(hw.GetErrorNumber(), kErrSecondIrq);
    EXPECT_EQ(comm.ReadMessageId(), kMsgSecondIrq);
    EXPECT_GE(Reads(from, "ARESET 1"), 1);   // the board was reset
}

class BoardRequests : public Loop {
protected:
    void Request(uint32_t readAddress, uint32_t writeAddress, uint32_t word)
    {
        uint8_t* p = static_cast<uint8_t*>(flash->Data());
        std::memcpy(p + kFlashReadAddress, &readAddress, 4);
        std::memcpy(p + kFlashWriteAddress, &writeAddress, 4);
        std::memcpy(p + kFlashWriteData, &word, 4);
    }
    uint32_t ReadResult() const
    {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(flash->Data()) + kFlashReadResult, 4);
        return v;
    }
    std::optional<os::SharedMemory> flash;
};

TEST_F(BoardRequests, WritesInTheCalibrationWindowAreMirrored)
{
    StartProcess();
    flash = os::SharedMemory::OpenOrCreate(kFlashObjectName, kFlashObjectSize);
    ASSERT_TRUE(flash);
    struct Case {
        uint32_t address;
        bool mirrored;
        bool fails;
    };
    const Case cases[] = {
        {0x81000, true, false},
        {0x81170, true, false},    // the last word mirrored: calibration offset 368
        {0x81174, false, false},
        {0x80FFC, false, false},
        {0x81100, false, true},    // the board refused the word
    };
    uint32_t word = 0x5A5A0000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Calibration_st before{};
        hw.GetCalibration(&before);
        board.failWrite = c.fails;
        Request(0, c.address, ++word);
        const size_t from = board.log.size();
        comm.WriteFlash();
        process->Serve(kWaitBoardWrite);
        EXPECT_FALSE(comm.GetWriteFlashHandle()->IsSet());
        EXPECT_EQ(Reads(from, "write " + FakeBoard::Hex(c.address) + " 4"), 1);

        Calibration_st after{};
        hw.GetCalibration(&after);
        Calibration_st expected = before;
        if (c.mirrored)
            std::memcpy(reinterpret_cast<uint8_t*>(&expected) + (c.address - 0x81000), &word, 4);
        EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
    }
}

TEST_F(BoardRequests, ReadAnswersInTheMapping)
{
    StartProcess();
    flash = os::SharedMemory::OpenOrCreate(kFlashObjectName, kFlashObjectSize);
    ASSERT_TRUE(flash);
    board.memory[0x2FC00] = {0x78, 0x56, 0x34, 0x12};
    Request(0x2FC00, 0, 0);
    comm.ReadFlash();
    process->Serve(kWaitBoardRead);
    EXPECT_EQ(ReadResult(), 0x12345678u);
    EXPECT_FALSE(comm.GetReadFlashHandle()->IsSet());

    // A read the board refuses leaves the last answer.
    board.failReads.insert(0x2FC04);
    Request(0x2FC04, 0, 0);
    comm.ReadFlash();
    process->Serve(kWaitBoardRead);
    EXPECT_EQ(ReadResult(), 0x12345678u);
}

TEST_F(BoardRequests, WithoutTheMappingTheRequestIsLost)
{
    StartProcess();
    const size_t from = board.log.size();
    comm.MessageLine(int16_t{0});
    comm.WriteFlash();
    process->Serve(kWaitBoardWrite);
    EXPECT_FALSE(comm.GetWriteFlashHandle()->IsSet());
    EXPECT_EQ(comm.ReadMessageId(), kMsgNoBoard);
    EXPECT_TRUE(board.Since(from).empty());
}

}  // namespace
}  // namespace mensorix::test
