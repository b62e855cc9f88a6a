// The measurement process as a program among the instrument's processes.
//
// Instrument: the starter (a copy in a folder of the test's own) starts the
// real mensorix, print and remvox and stand-ins in the user interface's and
// the scan worker's places; the test, another process of the instrument,
// measures through the data model: a timed averaging measurement over the
// simulated link, one it stops, a self-test, and the terminate event.
//
// Alone: mensorix started by the test, which plays the starter: no board, a
// second board interrupt, and which process it ends at its end.
#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "mensorix/module_data.h"
#include "mensorix/process.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/instance.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "platform/sardan/data_dir.h"
#include "platform/sardan/link.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Children;
using testsupport::Eventually;
using testsupport::SelftestResult;

std::string SelftestFile()
{
    return *os::MapPath(mensorix::kSelftestFilePath);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint16_t HwStatus(const CDataObject& data)
{
    return std::atomic_ref<uint16_t>(data.getBaseOfSharedMemAddr()->hwStatus).load();
}

uint32_t Role(const CCommunicate& comm, otdr_process role)
{
    uint32_t pid = 0;
    comm.GetProcessID(role, pid);
    return pid;
}

std::string Text(const char* field, std::size_t width)
{
    return std::string(field, strnlen(field, width));
}

struct TraceSeen {
    Clock::time_point at;
    uint16_t averageCount;
    uint16_t noiseFloor;
    uint16_t points;
};

// --- the whole instrument ---

class Instrument : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.05", "3");
        folder_ = testsupport::StarterFolder({"mensorix", "print", "remvox"}, {"talvern", "scrutor"});
        // The starter's table outlives the starter while we hold it.
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos_);
    }

    // Serves trace events until the measurement-stop event or the time-out.
    bool Measure(std::vector<TraceSeen>& seen, std::chrono::milliseconds timeout)
    {
        const std::array<os::Event*, 2> events{traceEv_, stopEv_};
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto woke = os::WaitAny(events, 100ms);
            if (woke.result != os::WaitResult::Signalled)
                continue;
            events[woke.index]->Reset();
            if (woke.index == 1)
                return true;
            seen.push_back({Clock::now(), hw_.GetAverageCnt(-1), hw_.GetNoiseFloor(-1), traces_.GetNumPoints(-1)});
        }
        return false;
    }

    fs::path folder_;
    std::optional<os::SharedMemory> infos_;
    CMeasParameters meas_;
    CHwData hw_;
    CTraceHandle traces_;
    CCommunicate comm_;
    // Subscribed before the instrument starts, so that its processes find us.
    EventHandle traceEv_ = traces_.getTraceEventHandle();
    EventHandle stopEv_ = meas_.GetStopEventHandle();
    Children kids_;
};

TEST_F(Instrument, MeasuresStopsSelftestsAndEnds)
{
    constexpr uint16_t kAveragingTime = 3;
    const pid_t starter = kids_.Spawn((folder_ / "radixor").string());
    ASSERT_GT(starter, 0);

    // Started, released, registered, its version in the starter's table.
    const auto* table = infos_->As<ProcessInfos_st>();
    ASSERT_TRUE(Eventually([&] { return Role(comm_, PROC_MEAS) != 0 && Text(table->measVersion, 20) == mensorix::kVersionText; },
                           40s))
        << kids_.LogFile();
    const auto mensorixPid = static_cast<pid_t>(Role(comm_, PROC_MEAS));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(mensorixPid) + "/exe").filename(), "mensorix");
    // Its first self-test passed on the simulated board.
    ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 20s));
    EXPECT_EQ(HwStatus(comm_), 0);
    comm_.RegisterEvents();
    // Set after its start, as the user interface does: taking the module's
    // wavelength brings in that wavelength's sector table.
    testsupport::OperatorParameters(meas_, kAveragingTime);

    // A timed averaging measurement: traces of the link, counting up, noise falling, ending by itself.
    traceEv_->Reset();
    stopEv_->Reset();
    const auto started = Clock::now();
    ASSERT_EQ(meas_.StartMeasurement(), 0);
    std::vector<TraceSeen> seen;
    ASSERT_TRUE(Measure(seen, 60s)) << "no end of the measurement";
    const auto took = Clock::now() - started;
    EXPECT_EQ(meas_.MeasurementStarted(), 0);
    EXPECT_GE(took, std::chrono::seconds(kAveragingTime));
    ASSERT_GE(seen.size(), 5u);
    const uint16_t finalCount = hw_.GetAverageCnt(-1);
    EXPECT_GE(finalCount, kAveragingTime);   // elapsed - 1 at the first period past the time
    EXPECT_LE(finalCount, kAveragingTime + 1);
    EXPECT_LE(seen.front().averageCount, 1);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(),
                               [](const TraceSeen& a, const TraceSeen& b) { return a.averageCount < b.averageCount; }));
    EXPECT_GE(std::max_element(seen.begin(), seen.end(), [](const TraceSeen& a, const TraceSeen& b) {
                  return a.averageCount < b.averageCount;
              })->averageCount,
              2);
    // 5 log10 of the RMS noise: four times the averages is 1.5 dB less.
    EXPECT_LT(seen.back().noiseFloor + 1500, seen.front().noiseFloor)
        << seen.front().noiseFloor << " -> " << seen.back().noiseFloor;

    // The trace in the current slot is the link's.
    sardan::Link link;
    std::string error;
    ASSERT_TRUE(sardan::LoadLinkFile(sardan::LinkPath(""), &link, &error)) << error;
    const sardan::ResolvedLink resolved = sardan::Resolve(link, 1310);
    const double endMm = resolved.events.back().physicalM * 1000;
    const double spacing = meas_.GetSampleDistance(0, -1) / 1000.0;   // mm per sample
    ASSERT_GT(spacing, 0);
    const uint16_t n = traces_.GetNumPoints(-1);
    EXPECT_NEAR(n * spacing, 20000000, 2 * spacing);
    const uint16_t* t = traces_.GetTracePointer(-1);
    const auto from = static_cast<std::size_t>(1000000 / spacing);   // past the front connector
    const std::size_t peak = std::max_element(t + from, t + n) - t;
    EXPECT_NEAR(peak * spacing, endMm, 30000) << "the fibre end's reflection";
    auto mean = [&](double a, double b) {
        const auto i = static_cast<std::size_t>(a / spacing), j = static_cast<std::size_t>(b / spacing);
        return std::accumulate(t + i, t + j, 0.0) / static_cast<double>(j - i);
    };
    // About 0.34 dB/km and the events' losses from 1.5 to 13 km.
    EXPECT_NEAR(mean(1000000, 2000000) - mean(12500000, 13500000), 4700, 800);

    // A measurement stopped from here ends on the board at once.
    ASSERT_EQ(meas_.SetAveragingTime(0), 0);   // until stopped
    traceEv_->Reset();
    stopEv_->Reset();
    ASSERT_EQ(meas_.StartMeasurement(), 0);
    seen.clear();
    ASSERT_TRUE(Eventually(
        [&] {
            if (traceEv_->Wait(100ms) == os::WaitResult::Signalled) {
                traceEv_->Reset();
                seen.push_back({});
            }
            return seen.size() >= 3;
        },
        20s));
    ASSERT_EQ(meas_.StopMeasurement(), 0);
    // The stop's handling takes about 1.1 s (a start may follow at once);
    // after it no result is published: the traces come to an end.
    int after = 0;
    bool ended = false;
    const auto deadline = Clock::now() + 60s;
    while (!ended && Clock::now() < deadline) {
        ended = traceEv_->Wait(3000ms) == os::WaitResult::TimedOut;
        if (!ended) {
            traceEv_->Reset();
            ++after;
        }
    }
    EXPECT_TRUE(ended) << after << " traces after the stop, and more coming";
    EXPECT_EQ(meas_.MeasurementStarted(), 0);

    // A self-test on request writes its file again.
    fs::remove(SelftestFile());
    comm_.DoSelftest();
    ASSERT_TRUE(Eventually([] { return !SelftestResult().empty(); }, 15s));
    EXPECT_EQ(SelftestResult(), "0");
    EXPECT_EQ(ReadText(SelftestFile()).rfind("Selftest performed at ", 0), 0u);

    // Terminate ends every process of the instrument; the starter has ended by itself.
    EXPECT_EQ(kids_.Wait(starter, 30s), 0);
    std::map<std::string, pid_t> pids = {{"mensorix", mensorixPid},
                                         {"print", static_cast<pid_t>(Role(comm_, PROC_PRINT))},
                                         {"remvox", static_cast<pid_t>(table->remoteProcessId)},
                                         {"talvern", static_cast<pid_t>(Role(comm_, PROC_UI))},
                                         {"scrutor", static_cast<pid_t>(Role(comm_, PROC_SCAN))}};
    for (const auto& [name, pid] : pids)
        ASSERT_GT(pid, 0) << name;
    comm_.RegisterEvents();
    comm_.SendEvent(EV_TERMINATE);
    for (const auto& [name, pid] : pids)
        EXPECT_EQ(os::WaitForProcessExit(pid, 10s), os::ExitWait::Exited) << name;
}

// --- mensorix alone, with the test as its starter ---

class Alone : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.02", "3");
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        release_ = os::Event::OpenOrCreate("sync_meas");
        ASSERT_TRUE(infos_ && release_);
    }

    // Starts mensorix, releases it and waits until it has registered.
    void StartMensorix()
    {
        pid_ = kids_.Spawn("mensorix", {"sync_meas"});
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(handshake::Release(*release_, 30s)) << kids_.LogFile();
        ASSERT_TRUE(Eventually([&] { return Role(comm_, PROC_MEAS) == static_cast<uint32_t>(pid_); }, 10s));
        comm_.RegisterEvents();
    }

    void Terminate()
    {
        comm_.RegisterEvents();
        comm_.SendEvent(EV_TERMINATE);
        EXPECT_EQ(kids_.Wait(pid_, 10s), 0);
    }

    std::optional<os::SharedMemory> infos_;
    std::optional<os::Event> release_;
    CMeasParameters meas_;
    CHwData hw_;
    CTraceHandle traces_;
    CCommunicate comm_;
    EventHandle traceEv_ = traces_.getTraceEventHandle();
    EventHandle stopEv_ = meas_.GetStopEventHandle();
    EventHandle errorEv_ = comm_.getErrorEventHandle();
    Children kids_;
    pid_t pid_ = -1;
};

TEST_F(Alone, WithoutABoardItRunsAndRefusesMeasurements)
{
    struct Case {
        const char* ports;
        const char* selftest;   // status in the self-test file
        uint16_t hwStatus;
        int16_t lastMessage;    // of its start
    };
    const Case cases[] = {
        {"", "2800000", 2, mensorix::kMsgNoBoard},
        // No I/O board either, and on DC supply.
        {"supply=dc ioboard=none", "3800000", 3, mensorix::kMsgDcSupply},
    };
    setenv("OTDR_SARDAN_FAULTS", "open=2", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        setenv("OTDR_PORTS", c.ports, 1);
        fs::remove(SelftestFile());
        hw_.SetErrorNumber(0);
        StartMensorix();

        // Its own first self-test fails with the no-board status.
        ASSERT_TRUE(Eventually([] { return !SelftestResult().empty(); }, 30s)) << kids_.LogFile();
        EXPECT_EQ(SelftestResult(), c.selftest);
        ASSERT_TRUE(Eventually([&] { return hw_.GetErrorNumber() == mensorix::kErrSelftestFailed; }, 30s));
        EXPECT_EQ(HwStatus(comm_), c.hwStatus);
        EXPECT_EQ(comm_.ReadMessageId(), c.lastMessage);
        EXPECT_EQ(os::Event::OpenOrCreate(mensorix::kDcSupplyEventName)->IsSet(),
                  std::string(c.ports).find("dc") != std::string::npos);
        EXPECT_EQ(Text(infos_->As<ProcessInfos_st>()->measVersion, 20), mensorix::kVersionText);
        // The module is unknown; the built-in calibration stands in for it.
        char text[12];
        hw_.GetModuleType(text);
        EXPECT_EQ(Text(text, 12), mensorix::kNoModuleText);
        hw_.GetModuleNumber(text);
        EXPECT_EQ(Text(text, 12), "---");
        hw_.GetDSPSWRevision(text);
        EXPECT_EQ(Text(text, 12), "-.--");
        Calibration_st cal{};
        hw_.GetCalibration(&cal);
        const Calibration_st builtIn = mensorix::DefaultCalibration();
        EXPECT_EQ(std::memcmp(&cal, &builtIn, sizeof cal), 0);

        // A start is refused with error 469: the started flag goes, the stop comes.
        hw_.SetErrorNumber(0);
        traceEv_->Reset();
        stopEv_->Reset();
        ASSERT_EQ(meas_.StartMeasurement(), 0);
        const uint16_t mode = hw_.GetMeasurementMode(-1);
        EXPECT_EQ(stopEv_->Wait(30s), os::WaitResult::Signalled);
        EXPECT_EQ(meas_.MeasurementStarted(), 0);
        EXPECT_EQ(hw_.GetErrorNumber(), mensorix::kErrSelftestFailed);
        EXPECT_EQ(hw_.GetMeasurementMode(-1), mode);
        EXPECT_FALSE(traceEv_->IsSet());

        // Board requests are answered with message 468 and taken.
        comm_.MessageLine(int16_t{0});
        comm_.WriteFlash();
        EXPECT_TRUE(Eventually([&] { return !comm_.GetWriteFlashHandle()->IsSet(); }, 30s));
        EXPECT_EQ(comm_.ReadMessageId(), mensorix::kMsgNoBoard);

        Terminate();
        comm_.RegisterProcess(PROC_MEAS, 0);
    }
}

TEST_F(Alone, SecondBoardInterruptStopsTheMeasurement)
{
    setenv("OTDR_SARDAN_FAULTS", "second-irq-after=3", 1);
    StartMensorix();
    testsupport::OperatorParameters(meas_, 0);
    ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 30s)) << kids_.LogFile();
    hw_.SetErrorNumber(0);
    stopEv_->Reset();
    ASSERT_EQ(meas_.StartMeasurement(), 0);
    ASSERT_EQ(stopEv_->Wait(20s), os::WaitResult::Signalled);
    EXPECT_EQ(meas_.MeasurementStarted(), 0);
    EXPECT_TRUE(Eventually([&] { return hw_.GetErrorNumber() == mensorix::kErrSecondIrq; }, 30s));
    EXPECT_TRUE(Eventually([&] { return comm_.ReadMessageId() == mensorix::kMsgSecondIrq; }, 30s));
    EXPECT_GE(traces_.GetNumPoints(-1), 1000);   // the results before it were published
    Terminate();
}

TEST_F(Alone, EndsTheRemoteControlProcessOnlyWhenItIsOne)
{
    struct Case {
        const char* name;   // what the process at the table's id runs as
        bool ended;
    };
    const fs::path folder = fs::path(std::getenv("OTDR_ROOT")) / "programs";
    fs::create_directories(folder);
    for (const Case& c : {Case{"remvox", true}, Case{"bystander", false}}) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(Children::BinPath("mensorix_peer"), folder / c.name);
        // Neither looks at terminate: only mensorix can end it.
        const pid_t other = kids_.Spawn((folder / c.name).string());
        ASSERT_GT(other, 0);
        ASSERT_TRUE(kids_.ReadReport(other, 10s));
        infos_->As<ProcessInfos_st>()->remoteProcessId = static_cast<uint32_t>(other);
        StartMensorix();
        Terminate();
        if (c.ended) {
            EXPECT_EQ(kids_.Wait(other, 30s), 128 + SIGKILL);
            // Killed, it could not take its presence file along.
            EXPECT_FALSE(fs::exists(*os::InstanceFolder() + "/pid." + std::to_string(other)));
        } else {
            EXPECT_EQ(kids_.Wait(other, 1s), std::nullopt);
            kids_.Kill(other);
        }
        comm_.RegisterProcess(PROC_MEAS, 0);
    }
}

}  // namespace
