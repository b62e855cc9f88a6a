/*
 * Opens and closes sessions on simulated mainframes and checks the channel table, the state the
 * instruments are left in and the refusals without a session. Besides the session under test, one
 * test opens direct ones to the same mainframes and asks them what was set. The last test stands
 * apart and checks how a delay is cut to whole milliseconds.
 */
#include "toz_fixture.h"
#include "platform/telvex/telvex.h"

#include <cstdlib>

using namespace toztest;
using bench::ModuleKind;

namespace {

using Session = Toz;

// The status is dropped, so a query that fails shows up only as an answer that does not match.
std::string Ask(ViSession h, const char* query)
{
    char answer[256] = "";
    telvex_cmdString_Q(h, query, sizeof answer, answer);
    return answer;
}

TEST_F(Session, NoMainframeAtTwentyIsRefusedAndLeavesTheOutsAlone)
{
    bench::Config c = QuickBench();
    c.mainframes.clear();
    ASSERT_TRUE(bench::Configure(c));
    int32_t count = 99;
    TOZChannel t[TOZ_MAX_CHANNELS];
    // Sentinels, as is the 99 above: a refused start must write neither the count nor the table.
    t[0] = {7, 7, 7};
    EXPECT_EQ(TOZInitSession(&count, t), -1);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(t[0].slot, 7);
    // Without instruments nothing measures or calibrates.
    int32_t traces = -5;
    EXPECT_EQ(TOZCalibratePM(1550 * nm, 1555 * nm, 0.1 * nm, 0), -1);
    EXPECT_EQ(TOZCalibrateLambda(1550 * nm, 1555 * nm, 0.1 * nm, -1), -1);
    EXPECT_EQ(TOZKolv(0, 1550 * nm, 1555 * nm, 0.1 * nm, 1, 1, 0, &traces), -1);
    EXPECT_EQ(TOZSteppedKolv(0, 1550 * nm, 1555 * nm, 0.1 * nm, 1, 1, 0, &traces), -1);
    EXPECT_EQ(traces, -5);
    EXPECT_EQ(TOZExitSession(), 0);
}

TEST_F(Session, ChannelTableFollowsSlotsAndMainframes)
{
    struct Case {
        const char* name;
        std::vector<std::vector<ModuleKind>> frames;
        std::vector<TOZChannel> expected;
    };
    const auto E = ModuleKind::Empty, one = ModuleKind::OneHead, two = ModuleKind::TwoHeads;
    // Expected entries are mainframe, slot, head. Slots count from 1 and empty ones keep their
    // number, while mainframes and heads count from 0.
    const Case cases[] = {
        {"two heads in slot 3, one in slot 5", {{E, E, two, E, one}}, {{0, 3, 0}, {0, 3, 1}, {0, 5, 0}}},
        {"second mainframe after the first", {{one, two}, {two}}, {{0, 1, 0}, {0, 2, 0}, {0, 2, 1}, {1, 1, 0}, {1, 1, 1}}},
        {"no heads", {{}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench::Config config = QuickBench();
        config.mainframes = c.frames;
        Start(config);
        ASSERT_EQ(channels, static_cast<int32_t>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(table[i].mainframe, c.expected[i].mainframe) << i;
            EXPECT_EQ(table[i].slot, c.expected[i].slot) << i;
            EXPECT_EQ(table[i].head, c.expected[i].head) << i;
        }
        TOZExitSession();
    }
}

TEST_F(Session, MoreThanSixteenHeadsKeepTheFirstSixteen)
{
    bench::Config c = QuickBench();
    // 9 x 2 + 1 = 19 heads, three more than the table takes. The sixteenth is head 1 of slot 8, so
    // slot 9 and the second mainframe fall away.
    c.mainframes = {std::vector<ModuleKind>(9, ModuleKind::TwoHeads), {ModuleKind::OneHead}};
    // Capturing has to begin before Start, since the message about the dropped heads is printed
    // while the session opens.
    testing::internal::CaptureStdout();
    Start(c);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(channels, 16);
    EXPECT_EQ(table[15].mainframe, 0);
    EXPECT_EQ(table[15].slot, 8);
    EXPECT_EQ(table[15].head, 1);
    EXPECT_NE(said.find("3 power-meter heads"), std::string::npos) << said;
}

TEST_F(Session, StartLeavesTheLaserOnAtItsPowerAndTheTriggersLooped)
{
    bench::Config c = QuickBench();
    c.mainframes = {{ModuleKind::TwoHeads}, {ModuleKind::OneHead}};
    Start(c);
    // A second session on each mainframe looks at what the first left.
    ViSession a = VI_NULL, b = VI_NULL;
    ASSERT_EQ(telvex_init("GPIB::20::INSTR", 0, 0, &a), VI_SUCCESS);
    ASSERT_EQ(telvex_init("GPIB::21::INSTR", 0, 0, &b), VI_SUCCESS);
    EXPECT_EQ(Ask(a, "sour0:pow:stat?"), "1");
    EXPECT_NEAR(std::atof(Ask(a, "sour0:pow?").c_str()), -7.0, 1e-9);
    EXPECT_NEAR(std::atof(Ask(a, "sour0:wav?").c_str()), 1520e-9, 1e-18);
    EXPECT_EQ(Ask(a, "outp0:path?"), "1");
    EXPECT_EQ(Ask(a, "trig:conf?"), "3");
    EXPECT_EQ(Ask(b, "trig:conf?"), "2");

    EXPECT_EQ(TOZExitSession(), 0);
    // The direct session a outlives the library's own, so it can still see that the exit switched
    // the laser off.
    EXPECT_EQ(Ask(a, "sour0:pow:stat?"), "0");
    int32_t traces = 0;
    EXPECT_EQ(TOZSteppedKolv(0, 1550 * nm, 1551 * nm, 0.1 * nm, 1, 1, 0, &traces), -1);
    telvex_close(a);
    telvex_close(b);
}

TEST_F(Session, DelayWaitsWholeMilliseconds)
{
    Start(QuickBench());
    const uint64_t before = bench::SleptMs();
    Delay(0.2);
    Delay(0.0019);
    Delay(-3.0);
    // 200 + 1 + 0: 1.9 ms is cut to 1, and a negative time adds no wait.
    EXPECT_EQ(bench::SleptMs() - before, 201u);
}

}  // namespace
