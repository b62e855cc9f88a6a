// Control lines, interrupts and the faults a test can switch on.
#include "host.h"

namespace sardan::testing {
namespace {

// Adds nothing to BoardHost; the derived name only groups these tests under their own suite.
class BoardFaults : public BoardHost {};

TEST_F(BoardFaults, OpenFailureCodeIsReturned)
{
    // A fault can be set in the options before the board opens or through SetFaults on an open
    // board. This test goes both ways, and each time SetDspHardware must hand back exactly the
    // configured code.
    BoardOptions o = Options();
    o.faults.openFailure = kNoBoard;
    SetBoardOptions(o);
    uint32_t info;
    EXPECT_EQ(SetDspHardware(&info, &board), kNoBoard);
    EXPECT_EQ(CrSetIrqa(o.boardNumber, 1), kBadBoardId);   // nothing was opened

    // Switched on at run time: the next re-initialisation fails.
    Open();
    Faults f;
    f.openFailure = kNoDriver;
    ASSERT_EQ(SetFaults(board, f), kOk);
    EXPECT_EQ(SetDspHardware(&info, &board), kNoDriver);
}

TEST_F(BoardFaults, BrokenLinkFileKeepsTheBoardDown)
{
    BoardOptions o = Options();
    // The first line is well formed and the second is not, so the error must carry "link:2:", the
    // number of the line that failed.
    o.linkText = "fibre length=1000 att=0.2\nsplice loss=much\n";
    SetBoardOptions(o);
    uint32_t info;
    EXPECT_EQ(SetDspHardware(&info, &board), kNoBoard);
    EXPECT_NE(LastError().find("link:2:"), std::string::npos) << LastError();

    // With the inline text cleared, the link has to come from the file, and the error must then
    // name that file.
    o.linkText.clear();
    o.linkFile = "/nonexistent/none.link";
    SetBoardOptions(o);
    EXPECT_EQ(SetDspHardware(&info, &board), kNoBoard);
    EXPECT_NE(LastError().find("none.link"), std::string::npos) << LastError();
}

TEST_F(BoardFaults, CommandsSwitchedSilentAreNeverAnswered)
{
    BoardOptions o = Options();
    // Only the listed command goes silent. The first-start command sent next is still answered,
    // which shows that the board itself is alive.
    o.faults.noAnswerTo = {kCmdSelftest};
    Open(o);
    Send(CommandBlock(kCmdSelftest));
    EXPECT_FALSE(WaitResult(500ms));   // answers come after 10 ms at this time scale
    Send(CommandBlock(kCmdFirstStart));
    EXPECT_TRUE(sink.Wait(Irq::Second, 1000ms));

    Faults f;
    f.noAnswer = true;
    SetFaults(board, f);
    // Clears the event left by the answer above, so that the waits below cannot be met by an old
    // signal.
    sink.Reset(Irq::Second);
    Send(CommandBlock(kCmdFirstStart));
    Send(MakeBlock(HostSetup{}, Calibration()));
    EXPECT_FALSE(sink.Wait(Irq::Second, 300ms));
    EXPECT_FALSE(WaitResult(300ms));
}

TEST_F(BoardFaults, LateInterruptComesAfterTheHostGaveUp)
{
    BoardOptions o = Options();
    o.faults.lateIrq = 1500ms;
    o.faults.lateFor = {kCmdFirstStart};
    Open(o);
    // Taken before the send, so that the measured span covers the whole delay. The delay is
    // checked in real time, although the ordinary answers are shortened by the time scale.
    const auto sent = std::chrono::steady_clock::now();
    Send(CommandBlock(kCmdFirstStart));
    EXPECT_FALSE(sink.Wait(Irq::Second, 1000ms));   // the host's wait for it
    // The command is not sent again: this second wait must pick up the late answer to the first
    // one.
    ASSERT_TRUE(sink.Wait(Irq::Second, 10000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1500ms);
    // Other commands are on time.
    Send(CommandBlock(kCmdSelftest));
    EXPECT_TRUE(WaitResult(3000ms));
}

TEST_F(BoardFaults, MissingEventLeavesTheSinkUnarmed)
{
    BoardOptions o = Options();
    o.faults.noResultEvent = true;
    Open(o);   // SetMrIrq itself succeeds
    EXPECT_EQ(sink.ArmCount(Irq::Result), 0);
    EXPECT_EQ(sink.ArmCount(Irq::Second), 1);
    Send(CommandBlock(kCmdSelftest));
    EXPECT_FALSE(WaitResult(500ms));
    // Word 12 reads -1 after a reset and takes the self-test's status when it answers, so 0 here
    // proves that the self-test ran.
    EXPECT_EQ(ResultWord(12), 0);   // the board did answer; nobody heard it
}

TEST_F(BoardFaults, ArmingFailsWithoutAWorkingSink)
{
    Open();
    // Arming must fail with the same code whether the sink refuses it or there is no sink at all.
    sink.RefuseArm(true);
    EXPECT_EQ(SetMrIrq(board), kIrqAllocation);
    SetIrqSink(nullptr);
    EXPECT_EQ(SetLsIrq(board), kIrqAllocation);
}

TEST_F(BoardFaults, ReleasedResultInterruptIsNoLongerSignalled)
{
    Open();
    ASSERT_EQ(RelMrIrq(board), kOk);
    EXPECT_FALSE(sink.Armed(Irq::Result));
    Send(CommandBlock(kCmdSelftest));
    EXPECT_FALSE(WaitResult(500ms));
}

TEST_F(BoardFaults, StraySecondInterruptDuringAMeasurement)
{
    BoardOptions o = Options();
    o.faults.secondIrqAfterResults = 3;
    Open(o);
    Send(MakeBlock(HostSetup{}, Calibration()));
    ASSERT_TRUE(sink.Wait(Irq::Second, 5000ms));
    // Word 40 counts the results of the run. The measurement goes on between the interrupt and
    // this read, so the count may already be past 3.
    EXPECT_GE(ResultWord(40), 3);
    Stop();
    EXPECT_EQ(sink.SetCount(Irq::Second), 1);   // once per run
}

TEST_F(BoardFaults, StopStatusAsksForAReset)
{
    BoardOptions o = Options();
    o.faults.stopStatus = 1;
    Open(o);
    Stop();   // nothing runs: nothing to report
    // Waiting for this answer gives the board's thread time to deal with the idle stop before word
    // 0 is read.
    Send(CommandBlock(kCmdSelftest));
    ASSERT_TRUE(WaitResult(3000ms));
    EXPECT_EQ(ResultWord(0), 0);
    Send(MakeBlock(HostSetup{}, Calibration()));
    ASSERT_TRUE(WaitResult());
    Stop();
    // The stop is carried out by the board's thread: wait for it to show.
    for (int i = 0; i < 500 && ResultWord(0) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    // The loop gives up after 500 polls of 10 ms, about 5 s, so a stop status that never shows
    // fails here instead of hanging the test.
    EXPECT_EQ(ResultWord(0), 1);
    Reset();
    EXPECT_EQ(ResultWord(0), 0);
}

TEST_F(BoardFaults, BlocksAreTakenOnlyFromARunningBoardWithTheBusReleased)
{
    Open();
    // Bus still held: the DSP cannot fetch the block.
    CrSetBr(board, 0);
    // The block is written and IRQA taken to 0 and back to 1 by hand, which leaves the bus line at
    // 0 throughout.
    WriteBrdBlock(board, kParamBlock, CommandBlock(kCmdSelftest).bytes.data(), kParamBlockSize);
    CrSetIrqa(board, 0);
    CrSetIrqa(board, 1);
    EXPECT_FALSE(WaitResult(300ms));
    CrSetBr(board, 1);
    // Held in reset.
    CrSetDreset(board, 0);
    // The block is not written again; only the IRQA pulse is repeated, this time with the bus
    // released and the DSP in reset.
    CrSetIrqa(board, 0);
    CrSetIrqa(board, 1);
    EXPECT_FALSE(WaitResult(300ms));
    CrSetDreset(board, 1);
    // A reset drops the measurement that ran.
    Send(MakeBlock(HostSetup{}, Calibration()));
    ASSERT_TRUE(WaitResult());
    Reset();
    std::this_thread::sleep_for(300ms);   // thirty update times: none may show
    // A measurement that survived the reset would have counted this word up again during the
    // pause.
    EXPECT_EQ(ResultWord(40), 0);
}

TEST_F(BoardFaults, ControlLinesAreLoggedInOrder)
{
    Open();
    // Drops what was logged while opening, so that the comparison sees the lines of this one reset
    // alone.
    ClearControlLog(board);
    Reset();
    // The comparison is exact, so an extra, missing or swapped line change fails. DRESET stays 0
    // while the mode, bus and interrupt lines are set, and IRQB and IRQC go to 1 only after it is
    // back at 1.
    const std::vector<LineSet> expected = {
        {Line::Areset, 1}, {Line::Creset, 1}, {Line::Dreset, 0}, {Line::Dmode, 0},
        {Line::Br, 1},     {Line::Irqa, 1},   {Line::Irqb, 0},   {Line::Irqc, 0},
        {Line::Dreset, 1}, {Line::Irqb, 1},   {Line::Irqc, 1},
    };
    EXPECT_EQ(ControlLog(board), expected);
    EXPECT_STREQ(LineName(Line::Irqc), "IRQC");
    EXPECT_EQ(IrqEventName(Irq::Result, 0), "MRIRQ_Event0");
    EXPECT_EQ(IrqEventName(Irq::Second, 12), "LSIRQ_Event12");
}

struct FaultText {
    const char* text;
    bool ok;
};

TEST(BoardOptionsText, FaultListParsesStrictly)
{
    Faults f;
    std::string error;
    // Entries may be separated by a comma, a space or both, and a slash separates the commands
    // within one entry. Numbers may be hexadecimal: 0x10 must arrive as 16.
    ASSERT_TRUE(ParseFaults("open=2, no-result-event no-answer=20/2,late=1500,late-for=269,"
                            "second-irq-after=3,stop-status=0x10",
                            &f, &error))
        << error;
    EXPECT_EQ(f.openFailure, 2);
    EXPECT_TRUE(f.noResultEvent);
    EXPECT_FALSE(f.noSecondEvent);
    EXPECT_EQ(f.noAnswerTo, (std::vector<int32_t>{20, 2}));
    EXPECT_EQ(f.lateIrq, 1500ms);
    EXPECT_EQ(f.lateFor, (std::vector<int32_t>{269}));
    EXPECT_EQ(f.secondIrqAfterResults, 3);
    EXPECT_EQ(f.stopStatus, 16);

    // The bare "no-answer" is accepted although it also takes a list. Refused are a missing,
    // non-numeric or negative value, a list ending in a slash, a value given to a plain switch,
    // and an unknown name.
    const FaultText cases[] = {
        {"", true},
        {"no-answer", true},
        {"open", false},
        {"open=x", false},
        {"late=-5", false},
        {"no-answer=20/", false},
        {"no-result-event=1", false},
        {"explode", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh object for each case, so that nothing parsed earlier carries over.
        Faults g;
        EXPECT_EQ(ParseFaults(c.text, &g, &error), c.ok) << error;
    }
}

TEST(BoardOptionsText, EnvironmentSetsTheBoard)
{
    setenv("OTDR_LINK", "long-haul", 1);
    setenv("OTDR_SARDAN_SEED", "42", 1);
    setenv("OTDR_SARDAN_TIME_SCALE", "0.5", 1);
    setenv("OTDR_SARDAN_SELFTEST", "-1", 1);
    setenv("OTDR_SARDAN_MODULE", "K2662A", 1);
    setenv("OTDR_SARDAN_FAULTS", "late=20", 1);
    BoardOptions o;
    std::string error;
    ASSERT_TRUE(OptionsFromEnvironment(&o, &error)) << error;
    // The link's name is stored as given, not resolved to a path at this stage.
    EXPECT_EQ(o.linkFile, "long-haul");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_DOUBLE_EQ(o.timeScale, 0.5);
    EXPECT_EQ(o.selftestStatus, -1);
    EXPECT_EQ(o.moduleType, "K2662A");
    EXPECT_EQ(o.faults.lateIrq, 20ms);

    // One variable is spoiled at a time while the others stay valid, so the error must name that
    // very variable. A time scale of 0 is refused although it is a number.
    for (auto [name, value] : {std::pair{"OTDR_SARDAN_SEED", "-3"}, std::pair{"OTDR_SARDAN_TIME_SCALE", "0"},
                               std::pair{"OTDR_SARDAN_SELFTEST", "zero"}, std::pair{"OTDR_SARDAN_FAULTS", "x"},
                               std::pair{"OTDR_SARDAN_MODULE", "K2662A-TOO-LONG"}}) {
        SCOPED_TRACE(name);
        // Copied into a string because the pointer from getenv may no longer hold the old value
        // after setenv.
        std::string saved = std::getenv(name);
        setenv(name, value, 1);
        EXPECT_FALSE(OptionsFromEnvironment(&o, &error));
        EXPECT_NE(error.find(name), std::string::npos) << error;
        setenv(name, saved.c_str(), 1);
    }
    // A malformed variable keeps the board closed, with the reason.
    setenv("OTDR_SARDAN_FAULTS", "bogus", 1);
    uint32_t info;
    uint8_t board;
    EXPECT_EQ(SetDspHardware(&info, &board), kInvalidParameter);
    EXPECT_NE(LastError().find("bogus"), std::string::npos);
    // The environment belongs to the whole process, so the variables must go before a later test
    // opens a board from it.
    for (const char* name : {"OTDR_LINK", "OTDR_SARDAN_SEED", "OTDR_SARDAN_TIME_SCALE", "OTDR_SARDAN_SELFTEST",
                             "OTDR_SARDAN_MODULE", "OTDR_SARDAN_FAULTS"})
        unsetenv(name);
}

TEST(BoardOptionsText, DefaultLinkOpensFromTheEnvironment)
{
    // No options set: the shipped default link is measured.
    uint32_t info = 0;
    // Starts at a value other than the expected 0, so that the check below proves the call wrote
    // it.
    uint8_t board = 9;
    ASSERT_EQ(SetDspHardware(&info, &board), kOk) << LastError();
    EXPECT_EQ(board, 0);
    EXPECT_EQ(info, 0x53440001u);
    // This test has no fixture to close the board for it.
    CloseBoard(board);
}

}  // namespace
}  // namespace sardan::testing
