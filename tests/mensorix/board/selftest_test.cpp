// The self-test's verdict, where it is stored, and "SELFTEST.TXT".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdlib.h>

#include "fake_board.h"
#include "platform/os/paths.h"
#include "platform/sysclock/sysclock.h"

namespace mensorix::test {
namespace {

std::string SelftestFile()
{
    std::ifstream in(*os::MapPath(kSelftestFilePath));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Ending(uint32_t status)
{
    char b[32];
    std::snprintf(b, sizeof b, ", Result: %X\n", status);
    return b;
}

class Selftest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareRecords();
        control.emplace(fake);
        re = os::Event::OpenOrCreate("MRIRQ_Event0");
        ASSERT_TRUE(re);
        // The board answers with its word at 12 unless told to keep silent.
        fake.waitAnswer = [this](const std::string& name) { return name == "MRIRQ_Event0" && answers; };
    }

    SelftestOutcome Run(int32_t boardWord, bool probeFailed = false)
    {
        fake.result.selftestStatus = boardWord;
        return control->Selftest(&*re, probeFailed);
    }

    FakeBoard fake;
    std::optional<BoardControl> control;
    std::optional<os::Event> re;
    bool answers = true;
    CHwData hw;
};

TEST_F(Selftest, VerdictOfTheBoardsWord)
{
    struct Case {
        int32_t word;
        bool probeFailed;
        uint32_t status;
        bool passed;
        int16_t message;
        bool clear;
        bool refuses;
    };
    const Case cases[] = {
        {0, false, 0, true, 479, true, false},
        {5, false, 5, true, 479, false, false},                        // passed with remarks
        {-1, false, 0xFFFFFF, false, 0, false, true},                  // negative: low 24 bits kept
        {static_cast<int32_t>(0x80000123), false, 0x123, false, 0, false, false},
        {0, true, 0x1000000, true, 479, true, false},                  // the I/O probe's bit comes on top
        {-8388608, true, 0x1800000, false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const SelftestOutcome out = Run(c.word, c.probeFailed);
        EXPECT_TRUE(out.answered);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(out.clearHardwareStatus, c.clear);
        EXPECT_EQ(control->LastSelftestPassed(), c.passed);
        EXPECT_EQ(control->RefusesMeasurements(), c.refuses);
        EXPECT_EQ(static_cast<uint32_t>(hw.GetSelftestStatus()), c.status);
        EXPECT_EQ(SelftestFile().substr(0, 22), "Selftest performed at ");
        EXPECT_EQ(SelftestFile().substr(46), Ending(c.status));
        EXPECT_FALSE(re->IsSet());
    }
}

TEST_F(Selftest, NoAnswerKeepsTheLastVerdict)
{
    answers = false;
    for (int32_t before : {0, -1}) {
        SCOPED_TRACE(before);
        answers = true;
        const bool passed = Run(before).passed;
        answers = false;
        const SelftestOutcome out = Run(0);
        EXPECT_FALSE(out.answered);
        EXPECT_EQ(out.status, kSelftestNoAnswer);
        EXPECT_EQ(out.message, 470);
        EXPECT_EQ(out.passed, passed);
        EXPECT_EQ(control->LastSelftestPassed(), passed);
        EXPECT_EQ(static_cast<uint32_t>(hw.GetSelftestStatus()), kSelftestNoAnswer);
        EXPECT_EQ(SelftestFile().substr(46), ", Result: 80000000\n");
    }
}

TEST_F(Selftest, WithoutABoard)
{
    for (bool probeFailed : {false, true}) {
        const SelftestOutcome out = control->Selftest(nullptr, probeFailed);
        const uint32_t status = probeFailed ? 0x3800000u : 0x2800000u;
        EXPECT_EQ(out.status, status);
        EXPECT_FALSE(out.passed);
        EXPECT_TRUE(control->RefusesMeasurements());
        EXPECT_EQ(SelftestFile().substr(46), Ending(status));
    }
    EXPECT_EQ(fake.log, std::vector<std::string>{});   // the board is not touched
}

// A link at the file's name is replaced: the file it names, wherever that
// is, stays as it was.
TEST_F(Selftest, TheFileReplacesALinkAtItsName)
{
    namespace fs = std::filesystem;
    char outside[] = "/tmp/otdr-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string kept = std::string(outside) + "/kept";
    std::ofstream(kept) << "not the instrument's";
    const std::string at = *os::MapPath(kSelftestFilePath);
    fs::create_directories(fs::path(at).parent_path());
    fs::remove(at);
    fs::create_symlink(kept, at);
    Run(0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    EXPECT_EQ(SelftestFile().substr(46), Ending(0));
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the instrument's");
    fs::remove_all(outside);
}

TEST_F(Selftest, ResetsDoNotChangeTheVerdict)
{
    // Every reset sets the stored self-test word to -1; the verdict is kept apart.
    ASSERT_TRUE(Run(5).passed);
    control->ResetBoard();
    ASSERT_EQ(hw.GetSelftestStatus(), -1);
    EXPECT_TRUE(control->LastSelftestPassed());
    EXPECT_FALSE(control->RefusesMeasurements());
    EXPECT_EQ(control->LastSelftestStatus(), 5u);

    // Nor does a result of a measurement, which carries the board's -1.
    fake.result.selftestStatus = -1;
    control->ReadMeasResult();
    EXPECT_FALSE(control->RefusesMeasurements());

    // A failing self-test refuses until one passes again.
    Run(-1);
    control->ResetBoard();
    EXPECT_TRUE(control->RefusesMeasurements());
    Run(0);
    EXPECT_FALSE(control->RefusesMeasurements());
}

TEST_F(Selftest, ALeftOverResultIsNoAnswer)
{
    // A result of the measurement before is pending when the self-test starts.
    re->Set();
    fake.waitAnswer = nullptr;   // the wait sees the event itself
    const SelftestOutcome out = Run(0);
    EXPECT_FALSE(out.answered);
}

TEST_F(Selftest, ResultIsReadBeforeAStopThatMustReset)
{
    fake.result.stopStatus = 1;   // the stop that follows resets the board
    const SelftestOutcome out = Run(7);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(out.status, 7u);
}

TEST_F(Selftest, TheFileIsDatedByTheInstrumentsClock)
{
    // The date-and-time dialog's clock, not the machine's.
    ASSERT_TRUE(sysclock::SetLocalTime({2031, 3, 0, 14, 12, 0, 0, 0}));
    Run(0);
    sysclock::SetOffset(0);
    const std::string line = SelftestFile();
    EXPECT_EQ(line.substr(22, 10), "Fri Mar 14") << line;
    EXPECT_EQ(line.substr(42, 4), "2031") << line;
}

TEST(SelftestLine, StandardDateTextAndUpperCaseHex)
{
    const std::time_t when = 951000000;   // in February 2000
    std::tm t{};
    localtime_r(&when, &t);
    char date[32];
    asctime_r(&t, date);
    struct Case {
        uint32_t status;
        const char* hex;
    };
    for (const Case& c : {Case{0x2800000, "2800000"}, Case{0, "0"}, Case{0xFFFFFF, "FFFFFF"},
                          Case{0x80000000u, "80000000"}}) {
        EXPECT_EQ(SelftestLine(c.status, when),
                  "Selftest performed at " + std::string(date, 24) + ", Result: " + c.hex + "\n");
    }
}

}  // namespace
}  // namespace mensorix::test
