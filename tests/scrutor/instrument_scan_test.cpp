// The scan worker among the instrument's real processes: the starter (a copy
// in a folder of the test's own) starts mensorix over the simulated board,
// scrutor, print and remvox, with a stand-in in the user interface's place.
// The test, another process of the instrument, starts an averaging
// measurement of the shipped link and watches the event tables that scrutor
// publishes while the measurement runs and after it has ended. Scrutor's
// timed waits run on the test's clock: each runs out once the measurement
// has averaged as long as it would have by then on the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "mensorix/module_data.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "tests/scrutor/scan_clock.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Children;
using testsupport::Eventually;
using testsupport::SelftestResult;

template <typename T>
T Val(T v)
{
    return v;
}

uint32_t Role(const CCommunicate& comm, otdr_process role)
{
    uint32_t pid = 0;
    comm.GetProcessID(role, pid);
    return pid;
}

class InstrumentScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.05", "5");
        folder_ = testsupport::StarterFolder({"mensorix", "scrutor", "print", "remvox"}, {"talvern"});
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos_);
        ASSERT_TRUE(clock_.Open());
    }

    // The table published since the last look, if one was: it is whole once
    // the worker waits again or has sent "_StopScanEv".
    std::optional<std::vector<EventDesc_st>> Published()
    {
        if (!evTblNew_->IsSet())
            return std::nullopt;
        evTblNew_->Reset();
        CEventTable table;
        const EventDesc_st* e = table.GetFirstEvent(-1);
        return std::vector<EventDesc_st>(e, e + table.GetNumberOfEvents(-1));
    }

    fs::path folder_;
    std::optional<os::SharedMemory> infos_;
    scantest::ScanClock clock_;
    CMeasParameters meas_;
    CHwData hw_;
    CCommunicate comm_;
    // Subscribed before the instrument starts, so that its processes find us.
    EventHandle evTblNew_ = comm_.GetEvTblNewHandle();
    EventHandle stopScan_ = comm_.GetStopScanHandle();
    Children kids_{std::chrono::seconds(90)};
};

TEST_F(InstrumentScan, TablesOfTheMeasuredLinkWhileAndAfterAnAveragingMeasurement)
{
    const pid_t starter = kids_.Spawn((folder_ / "radixor").string());
    ASSERT_GT(starter, 0);
    ASSERT_TRUE(Eventually([&] { return Role(comm_, PROC_MEAS) != 0 && Role(comm_, PROC_SCAN) != 0; }, 40s))
        << kids_.LogFile();
    ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 20s)) << kids_.LogFile();
    EXPECT_EQ(kids_.Wait(starter, 30s), 0);
    comm_.RegisterEvents();

    // The operator's parameters, averaging until stopped; the fibre end
    // ends the table.
    testsupport::OperatorParameters(meas_, 0);
    CScanTrace().SetEndThreshold(5000, -1);

    evTblNew_->Reset();
    stopScan_->Reset();
    ASSERT_EQ(meas_.StartMeasurement(), 0);
    // A table 10 s after the start and one 5 s later while it runs.
    std::vector<std::vector<EventDesc_st>> seen;
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    clock_.RunOut();
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    for (const uint16_t averaged : {10, 15}) {
        ASSERT_TRUE(Eventually([&] { return hw_.GetAverageCnt(-1) >= averaged; }, 60s)) << kids_.LogFile();
        EXPECT_FALSE(evTblNew_->IsSet());
        clock_.RunOut();
        ASSERT_TRUE(clock_.WaitsFor(5000ms));   // the next step, after the detection
        auto table = Published();
        ASSERT_TRUE(table) << "no table after " << averaged << " s";
        seen.push_back(std::move(*table));
    }
    EXPECT_EQ(meas_.MeasurementStarted(), 1);

    // Stopped, the finished trace is detected once more, at once, and
    // "_StopScanEv" comes once, after its table.
    ASSERT_EQ(meas_.StopMeasurement(), 0);
    ASSERT_EQ(stopScan_->Wait(60s), os::WaitResult::Signalled) << "no end of the scan worker's work";
    stopScan_->Reset();
    EXPECT_TRUE(clock_.NoNewWait());
    auto last = Published();
    ASSERT_TRUE(last) << "no table after the measurement";
    seen.push_back(std::move(*last));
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
        SCOPED_TRACE(testing::Message() << "table " << k);
        const std::vector<EventDesc_st>& e = seen[k];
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
