// The user interface in this process beside the real measurement process and
// scan worker over the simulated board, released after our start-up as the
// starter would release them.
#pragma once

#include "app_fixture.h"

#include "dravisk/model/hwdata.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "tests/support/children.h"

#include <future>

namespace apptest {

inline void StartWithMeasurementAndScan(TestApp& app, testsupport::Children& kids)
{
    using namespace std::chrono_literals;
    ASSERT_GT(kids.Spawn("mensorix", {"sync_meas"}), 0);
    ASSERT_TRUE(PumpUntil([] { return CHwData().GetHwLaserWavelength(0) != 0; }, 30s)) << kids.LogFile();
    ASSERT_GT(kids.Spawn("scrutor", {"sync_scan"}), 0);
    ASSERT_EQ(app.InitInstance(), 1);
    app.StartLoop();
    for (const char* name : {"sync_meas", "sync_scan"}) {
        auto release = os::Event::OpenOrCreate(name);
        ASSERT_TRUE(release);
        auto released = std::async(std::launch::async, [&] { return handshake::Release(*release, 30s); });
        ASSERT_TRUE(PumpUntil([&] { return released.wait_for(0s) == std::future_status::ready; }, 35s));
        ASSERT_TRUE(released.get()) << name << "\n" << kids.LogFile();
    }
}

}  // namespace apptest
