// The remote-control process: released like the starter does, it takes the
// remote-control reset and leaves on terminate; before its release it does
// neither.
#include "dravisk/model/communicate.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "tests/support/children.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::Children;

// The reset request is taken when the event is reset again.
bool TakenWithin(os::Event& event, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (event.IsSet()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(RemoteControlProcess, TakesResetsAfterItsReleaseAndLeavesOnTerminate)
{
    Children kids;
    CCommunicate macroPlayer;
    const pid_t remvox = kids.Spawn("remvox", {"sync_remvox"});
    ASSERT_GT(remvox, 0);
    ASSERT_TRUE(kids.WaitUntilBlocked(remvox, 30s));

    // Held in its handshake: a reset waits for it.
    ASSERT_EQ(macroPlayer.ResetRC(), 0);
    EventHandle reset = macroPlayer.GetResetRC();
    ASSERT_TRUE(reset);
    EXPECT_FALSE(kids.Wait(remvox, 200ms));
    EXPECT_TRUE(reset->IsSet());

    auto start = os::Event::OpenOrCreate("sync_remvox");
    ASSERT_TRUE(start);
    ASSERT_TRUE(handshake::Release(*start, 30s));
    EXPECT_TRUE(TakenWithin(*reset, 30s));
    ASSERT_EQ(macroPlayer.ResetRC(), 0);
    EXPECT_TRUE(TakenWithin(*reset, 30s));

    macroPlayer.RegisterEvents();
    macroPlayer.SendEventEx(EV_TERMINATE);
    EXPECT_EQ(kids.Wait(remvox, 30s), 0);
}

}  // namespace
