// Processes of the instrument killed and started again, over and over: the
// starter (a copy in a folder of the test's own) starts the real mensorix
// over the simulated board, scrutor, print and remvox, with a stand-in in
// the user interface's place. The test, another process of the instrument,
// kills the measurement process and the scan worker at random moments of a
// measurement and starts them again as the starter would, many more times
// than a kind of event has subscriber slots. After every restart a
// measurement runs and a detection publishes its table; at the end the
// terminate event ends everything, the restarted processes included.
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Children;
using testsupport::Eventually;
using testsupport::SelftestResult;

constexpr int kRestarts = 20;   // each, of mensorix and scrutor

class Restarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.05", "7");
        folder_ = testsupport::StarterFolder({"mensorix", "scrutor", "print", "remvox"}, {"talvern"});
        // The starter's table outlives the starter while we hold it.
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        releaseMeas_ = os::Event::OpenOrCreate("sync_meas");
        releaseScan_ = os::Event::OpenOrCreate("sync_scan");
        running_ = os::Event::OpenOrCreate("__ScanTraceRunning");
        ASSERT_TRUE(infos_ && releaseMeas_ && releaseScan_ && running_);
    }

    uint32_t Role(otdr_process role) const
    {
        uint32_t pid = 0;
        comm_.GetProcessID(role, pid);
        return pid;
    }

    // The own event of kind `kind` of the process in `role`.
    os::Event OwnEvent(otdr_process role, const char* kind) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s%08lx", kind, static_cast<unsigned long>(Role(role)));
        return std::move(*os::Event::OpenOrCreate(name));
    }

    void Reset()
    {
        for (EventHandle e : {traceEv_, stopEv_, evTblNew_, stopScan_})
            e->Reset();
    }

    // Waits for `count` trace events; false after the time-out.
    bool Traces(int count, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        for (int seen = 0; seen < count;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms || traceEv_->Wait(left) != os::WaitResult::Signalled)
                return false;
            traceEv_->Reset();
            ++seen;
        }
        return true;
    }

    // One measurement and the detection that follows it: traces come, the
    // measurement ends (stopped here, or by its averaging time in the
    // measurement process), the scan worker publishes a table of the
    // trace and says it is done.
    void MeasureAndDetect(bool endsByItself)
    {
        ASSERT_EQ(meas_.SetAveragingTime(endsByItself ? 1 : 0), 0);
        Reset();
        ASSERT_EQ(meas_.StartMeasurement(), 0);
        ASSERT_TRUE(Traces(2, 30s)) << "no traces; " << kids_.LogFile();
        if (!endsByItself) {
            ASSERT_EQ(meas_.StopMeasurement(), 0);
        }
        ASSERT_EQ(stopEv_->Wait(30s), os::WaitResult::Signalled) << "the measurement did not end";
        ASSERT_EQ(stopScan_->Wait(30s), os::WaitResult::Signalled) << "the scan worker did not finish";
        EXPECT_TRUE(evTblNew_->IsSet()) << "no table published";
        EXPECT_GT(CEventTable().GetNumberOfEvents(-1), 0);
        EXPECT_EQ(meas_.MeasurementStarted(), 0);
        EXPECT_FALSE(running_->IsSet());
    }

    // Starts a measurement and kills `role`'s process at a random moment of it.
    void KillDuringAMeasurement(otdr_process role)
    {
        const auto pid = static_cast<pid_t>(Role(role));
        ASSERT_GT(pid, 0);
        ASSERT_EQ(meas_.SetAveragingTime(0), 0);
        Reset();
        ASSERT_EQ(meas_.StartMeasurement(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random_)));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(os::WaitForProcessExit(pid, 10s), os::ExitWait::Exited);
    }

    // Starts a program again as the starter does, and releases it.
    pid_t Restart(const char* program, os::Event& release, otdr_process role,
                  const std::function<bool()>& beforeRelease)
    {
        const pid_t pid = kids_.Spawn((folder_ / program).string(), {release.Name()});
        EXPECT_GT(pid, 0);
        // What its predecessor left is gone before anyone releases it.
        EXPECT_TRUE(Eventually(beforeRelease, 20s)) << program << " left its predecessor's state";
        EXPECT_TRUE(handshake::Release(release, 30s)) << kids_.LogFile();
        EXPECT_TRUE(Eventually([&] { return Role(role) == static_cast<uint32_t>(pid); }, 20s));
        return pid;
    }

    fs::path folder_;
    std::optional<os::SharedMemory> infos_;
    std::optional<os::Event> releaseMeas_, releaseScan_, running_;
    CMeasParameters meas_;
    CTraceHandle traces_;
    CCommunicate comm_;
    // Subscribed before the instrument starts, so that its processes find us.
    EventHandle traceEv_ = traces_.getTraceEventHandle();
    EventHandle stopEv_ = meas_.GetStopEventHandle();
    EventHandle evTblNew_ = comm_.GetEvTblNewHandle();
    EventHandle stopScan_ = comm_.GetStopScanHandle();
    std::mt19937 random_{20240611};
    Children kids_{std::chrono::seconds(120)};
};

TEST_F(Restarts, TheMeasurementProcessAndTheScanWorkerRestartAnyNumberOfTimes)
{
    const pid_t starter = kids_.Spawn((folder_ / "radixor").string());
    ASSERT_GT(starter, 0);
    ASSERT_TRUE(Eventually([&] { return Role(PROC_MEAS) != 0 && Role(PROC_SCAN) != 0; }, 40s)) << kids_.LogFile();
    ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 20s)) << kids_.LogFile();
    EXPECT_EQ(kids_.Wait(starter, 30s), 0);

    testsupport::OperatorParameters(meas_, 0);
    CScanTrace().SetEndThreshold(5000, -1);
    MeasureAndDetect(false);

    for (int i = 0; i < kRestarts; ++i) {
        SCOPED_TRACE(testing::Message() << "restart " << i + 1);

        // The measurement process, killed while it measures: its successor
        // ends the measurement it left (the scan worker stops waiting for
        // it), takes the start of the next one and measures.
        KillDuringAMeasurement(PROC_MEAS);
        std::filesystem::remove(*os::MapPath(mensorix::kSelftestFilePath));
        Restart("mensorix", *releaseMeas_, PROC_MEAS, [&] {
            return meas_.MeasurementStarted() == 0 && stopScan_->IsSet() && !running_->IsSet();
        });
        ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 20s)) << kids_.LogFile();
        MeasureAndDetect(false);
        if (HasFatalFailure())
            return;

        // The scan worker, killed while it follows a measurement: its
        // successor clears the running event, and the measurement process,
        // which has run all along, reaches it with its next stop.
        KillDuringAMeasurement(PROC_SCAN);
        Restart("scrutor", *releaseScan_, PROC_SCAN, [&] { return !running_->IsSet(); });
        ASSERT_EQ(meas_.StopMeasurement(), 0);
        // Taken before the next start: a start pending beside a stop is
        // served first, and the stop would then end the new measurement.
        ASSERT_TRUE(Eventually([&] { return !OwnEvent(PROC_MEAS, "_MeasStopEv").IsSet(); }, 20s));
        MeasureAndDetect(true);
        if (HasFatalFailure())
            return;
    }

    // Every slot of the measurement's events names a living process: the
    // dead ones' were taken over.
    comm_.RegisterEvents();
    const auto* base = comm_.getBaseOfSharedMemAddr();
    for (uint16_t kind : {EV_MEAS_START, EV_MEAS_STOP, EV_STOP_SCAN, EV_TERMINATE}) {
        for (int slot = 0; slot < kRegistrySlots; ++slot) {
            const uint32_t pid = base->registry[kind][slot];
            if (pid != 0) {
                EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0) << "kind " << kind << " slot " << slot;
            }
        }
    }

    // Terminate ends every process of the instrument, the last restarted ones too.
    const std::map<std::string, pid_t> pids = {
        {"mensorix", static_cast<pid_t>(Role(PROC_MEAS))},
        {"scrutor", static_cast<pid_t>(Role(PROC_SCAN))},
        {"print", static_cast<pid_t>(Role(PROC_PRINT))},
        {"talvern", static_cast<pid_t>(Role(PROC_UI))},
        {"remvox", static_cast<pid_t>(infos_->As<ProcessInfos_st>()->remoteProcessId)}};
    comm_.SendEvent(EV_TERMINATE);
    for (const auto& [name, pid] : pids) {
        ASSERT_GT(pid, 0) << name;
        EXPECT_EQ(os::WaitForProcessExit(pid, 10s), os::ExitWait::Exited) << name;
    }
}

}  // namespace
