// The scan worker among the instrument's real processes: the starter (a copy
// in a folder of the test's own) starts mensorix over the simulated board,
// scrutor, print and remvox, with a stand-in in the user interface's place.
// The test, another process of the instrument, asks for a timed averaging
// measurement of the shipped link and watches the event tables that scrutor
// publishes while the measurement runs and after it has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "mensorix/module_data.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "tests/support/children.h"
#include "tests/support/simulated_board.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Children;

template <typename T>
T Val(T v)
{
    return v;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

uint32_t Role(const CCommunicate& comm, otdr_process role)
{
    uint32_t pid = 0;
    comm.GetProcessID(role, pid);
    return pid;
}

// The self-test result mensorix wrote, or "" while there is none.
std::string SelftestResult()
{
    return testsupport::SelftestResult(mensorix::kSelftestFilePath);
}

struct Publication {
    double at;          // s after the start
    bool measuring;     // the measurement still ran when it came
    std::vector<EventDesc_st> events;
};

class InstrumentScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedBoardEnvironment("0.05", "5");
        folder_ = fs::path(std::getenv("OTDR_ROOT")) / "programs";
        fs::create_directories(folder_);
        fs::copy_file(Children::BinPath("radixor"), folder_ / "radixor");
        fs::permissions(folder_ / "radixor", fs::perms::owner_all, fs::perm_options::add);
        for (const char* real : {"mensorix", "scrutor", "print", "remvox"})
            fs::create_symlink(Children::BinPath(real), folder_ / real);
        fs::create_symlink(Children::BinPath("mensorix_peer"), folder_ / "talvern");
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos_);
    }

    // Event tables until the scan worker's "_StopScanEv"; the signals of one
    // publication come together.
    bool Collect(std::vector<Publication>& out, std::chrono::milliseconds timeout)
    {
        const std::array<os::Event*, 2> events{evTblNew_, stopScan_};
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto woke = os::WaitAny(events, 100ms);
            if (woke.result != os::WaitResult::Signalled)
                continue;
            if (woke.index == 1) {
                stopScan_->Reset();
                return true;
            }
            Publication p{std::chrono::duration<double>(Clock::now() - started_).count(),
                          meas_.MeasurementStarted() != 0, {}};
            std::this_thread::sleep_for(300ms);
            evTblNew_->Reset();
            CEventTable table;
            const EventDesc_st* e = table.GetFirstEvent(-1);
            p.events.assign(e, e + table.GetNumberOfEvents(-1));
            out.push_back(std::move(p));
        }
        return false;
    }

    fs::path folder_;
    std::optional<os::SharedMemory> infos_;
    CMeasParameters meas_;
    CCommunicate comm_;
    // Subscribed before the instrument starts, so that its processes find us.
    EventHandle evTblNew_ = comm_.GetEvTblNewHandle();
    EventHandle stopScan_ = comm_.GetStopScanHandle();
    Clock::time_point started_ = Clock::now();
    Children kids_{std::chrono::seconds(90)};
};

TEST_F(InstrumentScan, TablesOfTheMeasuredLinkWhileAndAfterAnAveragingMeasurement)
{
    constexpr uint16_t kAveragingTime = 17;   // detections at about 10 and 15 s, then once more at its end
    const pid_t starter = kids_.Spawn((folder_ / "radixor").string());
    ASSERT_GT(starter, 0);
    ASSERT_TRUE(Eventually([&] { return Role(comm_, PROC_MEAS) != 0 && Role(comm_, PROC_SCAN) != 0; }, 40s))
        << kids_.LogFile();
    ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 20s)) << kids_.LogFile();
    EXPECT_EQ(kids_.Wait(starter, 30s), 0);
    comm_.RegisterEvents();

    // The operator's parameters: 0..20 km over the 15 km link at 100 ns,
    // averaging for a given time; the fibre end ends the table. Set after
    // mensorix took the module's wavelength, as the user interface does.
    // One fibre sector, as the user interface's power-on setting leaves it:
    // a new record's kept sector tables are empty.
    meas_.SetRefrIndex(147110, 0);
    meas_.SetScatterCoeff(48400, 0);
    meas_.SetRefIndexStartIndex(kSectorEndMark, 1);
    meas_.SetStartValue(0, -1);
    meas_.SetStopValue(20000000, -1);
    meas_.SetPulseWidth(100, -1);
    meas_.SetOptimization(OPT_STANDARD, -1);
    meas_.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    meas_.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    ASSERT_EQ(meas_.SetAveragingTime(kAveragingTime), 0);
    CScanTrace().SetEndThreshold(5000, -1);

    evTblNew_->Reset();
    stopScan_->Reset();
    started_ = Clock::now();
    ASSERT_EQ(meas_.StartMeasurement(), 0);
    std::vector<Publication> seen;
    ASSERT_TRUE(Collect(seen, 40s)) << "no end of the scan worker's work; " << seen.size() << " tables";
    EXPECT_EQ(meas_.MeasurementStarted(), 0);

    // The first table about 10 s after the start, one 5 s later while it
    // still runs, and one more after its end.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_GT(seen[0].at, 9.0);
    EXPECT_LT(seen[0].at, 13.0);
    EXPECT_TRUE(seen[0].measuring);
    EXPECT_TRUE(seen[1].measuring);
    EXPECT_NEAR(seen[1].at - seen[0].at, 5.0, 1.5);
    EXPECT_FALSE(seen.back().measuring);
    EXPECT_GT(seen.back().at, kAveragingTime);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Publication& p) { return !p.measuring; }), 1);
    // "_StopScanEv" came once, after the last table.
    EXPECT_EQ(stopScan_->Wait(1500ms), os::WaitResult::TimedOut);

    // Every table is the link's: its events at their places; the last carries
    // their losses and reflectances.
    sardan::Link link;
    std::string error;
    ASSERT_TRUE(sardan::LoadLinkFile(sardan::LinkPath(""), &link, &error)) << error;
    const sardan::ResolvedLink resolved = sardan::Resolve(link, 1310);
    const double s = meas_.GetSampleDistance(0, -1) / 1e6;   // m per sample
    ASSERT_GT(s, 0);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "table " << k << " at " << seen[k].at << " s");
        const std::vector<EventDesc_st>& e = seen[k].events;
        ASSERT_EQ(e.size(), resolved.events.size());
        for (std::size_t i = 0; i < e.size(); ++i) {
            SCOPED_TRACE(i);
            const sardan::ResolvedEvent& x = resolved.events[i];
            const bool end = i + 1 == e.size();
            EXPECT_EQ(Val(e[i].type), end ? EVENT_FIBER_END : x.reflective ? EVENT_REFLECTIVE : EVENT_LOSS);
            EXPECT_NEAR(Val(e[i].position) / 1000.0, x.physicalM, 3 * s);
            if (k + 1 < seen.size())
                continue;
            if (!end && x.physicalM > 0) {
                EXPECT_NEAR(Val(e[i].spliceLoss) / 1000.0, x.lossDb, 0.05);
            }
            if (!end && x.reflective) {
                EXPECT_NEAR(Val(e[i].returnLoss) / 1000.0, -x.reflectanceDb, 0.5);
            }
        }
    }

    // Terminate ends every process of the instrument.
    std::map<std::string, pid_t> pids = {{"mensorix", static_cast<pid_t>(Role(comm_, PROC_MEAS))},
                                         {"scrutor", static_cast<pid_t>(Role(comm_, PROC_SCAN))},
                                         {"print", static_cast<pid_t>(Role(comm_, PROC_PRINT))},
                                         {"talvern", static_cast<pid_t>(Role(comm_, PROC_UI))},
                                         {"remvox", static_cast<pid_t>(infos_->As<ProcessInfos_st>()->remoteProcessId)}};
    comm_.SendEvent(EV_TERMINATE);
    for (const auto& [name, pid] : pids) {
        ASSERT_GT(pid, 0) << name;
        EXPECT_EQ(os::WaitForProcessExit(pid, 10s), os::ExitWait::Exited) << name;
    }
}

}  // namespace
