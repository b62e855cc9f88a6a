// The user interface in this process beside the real measurement process,
// scan worker and print process, released as the starter would release them.
#pragma once

#include "app_fixture.h"

#include "dravisk/model/hwdata.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "tests/support/children.h"

#include <filesystem>
#include <future>
#include <set>
#include <string>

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

// The print process, released as the starter would; its pid, or -1.
inline pid_t StartPrintProcess(testsupport::Children& kids)
{
    const pid_t print = kids.Spawn("print", {"sync_print"});
    if (print <= 0)
        return -1;
    auto start = os::Event::OpenOrCreate("sync_print");
    if (!start || !handshake::Release(*start, std::chrono::seconds(30)))
        return -1;
    return print;
}

// The printouts in the print folder (paths of this machine).
inline std::set<std::string> Printouts()
{
    std::set<std::string> pdfs;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(*os::MapPath("C:\\QM6203\\PRINT\\"), ec))
        if (e.path().extension() == ".PDF")
            pdfs.insert(e.path().string());
    return pdfs;
}

}  // namespace apptest
