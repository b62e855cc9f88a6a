/*
 * Exercises port reads through their three sources of state: overrides set in code, the variable
 * OTDR_PORTS, and a settings file that may change while a process is reading. These belong to the
 * whole process, so the fixture clears them after each test. The parser is also tested directly,
 * for the texts it accepts and for leaving the state untouched when it refuses.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/ports/ports.h"

namespace ports {
namespace {

void Write(const std::string& path, const std::string& text)
{
    // Written beside and renamed, as a careful writer does: readers never see half a file.
    const std::string tmp = path + ".tmp";
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the rename.
    std::ofstream(tmp) << text;
    std::rename(tmp.c_str(), path.c_str());
}

class Ports : public ::testing::Test {
protected:
    void TearDown() override
    {
        ClearOverrides();
        unsetenv("OTDR_PORTS");
        unsetenv("OTDR_PORTS_FILE");
    }
};

TEST_F(Ports, DefaultsAreMainsGoodBatteryAndTheIoBoard)
{
    EXPECT_EQ(InByte(kSupplyPort), kMainsBit | kBatteryGoodBit);
    EXPECT_EQ(InWord(kIdPortBase), kDefaultIoBoardId);
    EXPECT_EQ(InWord(kIdPortBase) & 0xFFF8, 0x58C0);
    // Slots lie four ports apart; the default board answers in slot 0 and the other seven read as
    // empty.
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(InWord(static_cast<uint16_t>(kIdPortBase + 4 * k)), 0xFFFF);
    EXPECT_EQ(InByte(0x60), 0xFF);   // nothing there: the open bus
}

TEST_F(Ports, OverridesWinOverEnvironmentAndFile)
{
    setenv("OTDR_PORTS", "supply=dc battery=low ioboard=none", 1);
    EXPECT_EQ(InByte(kSupplyPort), 0);
    EXPECT_EQ(InWord(kIdPortBase), 0xFFFF);
    SetSupply(true);
    SetIoBoard(0x58C7, 5);
    // Only the mains bit: the override changed the supply, and the battery is still low as in the
    // environment.
    EXPECT_EQ(InByte(kSupplyPort), kMainsBit);
    EXPECT_EQ(InWord(kIdPortBase + 20), 0x58C7);
    EXPECT_EQ(InWord(kIdPortBase), 0xFFFF);
    ClearOverrides();
    EXPECT_EQ(InByte(kSupplyPort), 0);
}

TEST_F(Ports, AnotherProcessSeesTheFileFlip)
{
    const std::string path = "ports.txt";   // in the test's own folder
    Write(path, "supply=mains\nbattery=good\n");
    setenv("OTDR_PORTS_FILE", path.c_str(), 1);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The instrument's side: reads the supply until it changes.
        const bool mainsFirst = InByte(kSupplyPort) & kMainsBit;
        (void)!write(ready[1], "r", 1);
        // The child tells its result by exit status: 0 when the battery bit went off in the same
        // read as mains, 2 when the battery still read good or mains was not seen first, 1 after
        // 20 seconds without a change.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            const uint8_t v = InByte(kSupplyPort);
            if (!(v & kMainsBit))
                _exit(mainsFirst && !(v & kBatteryGoodBit) ? 0 : 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        _exit(1);
    }
    char c;
    // Blocks until the child has read the supply once; flipping the file earlier could hide the
    // mains state from it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Write(path, "supply=dc battery=low   # on the road\n");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(Ports, BrokenFileKeepsTheLastGoodState)
{
    const std::string path = "ports.txt";
    Write(path, "supply=dc\n");
    setenv("OTDR_PORTS_FILE", path.c_str(), 1);
    EXPECT_EQ(InByte(kSupplyPort), kBatteryGoodBit);
    Write(path, "supply=solar\n");
    EXPECT_EQ(InByte(kSupplyPort), kBatteryGoodBit);
    // A valid file starts from the defaults: supply is not named here, so it returns to mains
    // instead of staying dc.
    Write(path, "battery=low\n");
    EXPECT_EQ(InByte(kSupplyPort), kMainsBit);
}

struct SettingCase {
    const char* text;
    bool ok;
};

TEST(PortSettings, ParseStrictly)
{
    const SettingCase cases[] = {
        {"supply=dc battery=low ioboard=0x58C0 ioslot=7", true},
        {"# nothing\n\n", true},
        {"ioboard=22720", true},
        {"supply=DC", true},
        {"supply", false},
        {"supply=battery", false},
        {"ioboard=0x10000", false},
        {"ioboard=-1", false},
        {"ioslot=8", false},
        {"volume=11", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PortState st;
        std::string error;
        EXPECT_EQ(ParseSettings(c.text, "t", &st, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_EQ(error.rfind("t:1: ", 0), 0u) << error;
        }
    }
    PortState st;
    std::string error;
    ASSERT_TRUE(ParseSettings("supply=dc\nioboard=0x58C1 ioslot=3", "t", &st, &error));
    EXPECT_FALSE(st.mains);
    EXPECT_TRUE(st.batteryGood);
    EXPECT_EQ(st.ioBoardId, 0x58C1);
    EXPECT_EQ(st.ioSlot, 3);
    // The first line alone would be valid, but the error in the second must keep its supply=dc
    // from reaching the state.
    PortState kept;
    EXPECT_FALSE(ParseSettings("supply=dc\nbogus=1", "t", &kept, &error));
    EXPECT_TRUE(kept.mains);   // refused whole
    EXPECT_NE(error.find("t:2:"), std::string::npos);
}

}  // namespace
}  // namespace ports
