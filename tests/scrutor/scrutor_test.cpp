// The scan worker as a real process. The test plays the starter (the start
// handshake, "_PROCESSINFOS_") and the measurement side: it writes synthetic
// traces into the current slot, sets the measurement mode and starts and
// stops measurements through the data model, and watches what the worker
// publishes. The worker's timed waits run on the test's clock, which moves
// only when the test lets a wait run out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "platform/os/shared_memory.h"
#include "tests/dravisk/analysis/slot_fixture.h"
#include "tests/scrutor/scan_clock.h"
#include "tests/support/children.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The link the measurement sees at first: the launch, a 0.3 dB splice, a
// connector of 40 dB return loss and the fibre end.
synth::Fibre LinkA()
{
    synth::Fibre f;
    f.samples = 4000;
    f.pulseWidth = 1000;
    f.noiseRms = 8000;
    f.startLevel = 32000;
    f.frontReturnLoss = 40000;
    f.events = {{1000, 300}, {2000, 0, 40000}};
    f.endPosition = 3300;
    return f;
}

// As the averaging goes on, events come out of the noise: a 0.5 dB splice,
// then a 0.4 dB one.
synth::Fibre LinkB()
{
    synth::Fibre f = LinkA();
    f.events.push_back({2600, 500});
    f.seed = 2;
    return f;
}

synth::Fibre LinkC()
{
    synth::Fibre f = LinkB();
    f.events.insert(f.events.begin() + 1, {1500, 400});
    f.seed = 3;
    return f;
}

std::vector<EventDesc_st> Table()
{
    CEventTable table;
    const EventDesc_st* e = table.GetFirstEvent(-1);
    return std::vector<EventDesc_st>(e, e + table.GetNumberOfEvents(-1));
}

std::vector<int> Indexes(const std::vector<EventDesc_st>& events)
{
    std::vector<int> out;
    for (const EventDesc_st& e : events)
        out.push_back(e.index);
    return out;
}

// Each index is within a few samples of the expected one.
void ExpectNear(const std::vector<int>& got, const std::vector<int>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 8) << i;
}

class Scrutor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's own subscriptions come first, so that the worker opens
        // them at its RegisterEvents.
        stopScan_ = comm_.GetStopScanHandle();
        evTblNew_ = comm_.GetEvTblNewHandle();
        ASSERT_TRUE(stopScan_ && evTblNew_);
        infos_ = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        ASSERT_TRUE(infos_);
        running_ = os::Event::OpenOrCreate("__ScanTraceRunning");
        release_ = os::Event::OpenOrCreate("sync_scan");
        ASSERT_TRUE(running_ && release_);
        slotfix::Place(LinkA(), synth::Make(LinkA()));
        CScanTrace().SetEndThreshold(5000, -1);
        ASSERT_TRUE(clock_.Open());

        pid_ = children_.Spawn("scrutor", {"sync_scan"});
        ASSERT_GT(pid_, 0);
        // The starter's release: set, then wait until the worker has reset it.
        release_->Set();
        const auto deadline = Clock::now() + 30s;
        while (release_->IsSet() && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(release_->IsSet());
        const auto* infos = infos_->As<ProcessInfos_st>();
        while (std::strcmp(infos->scanVersion, "4.3 Feb 11 2000") != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_STREQ(infos->scanVersion, "4.3 Feb 11 2000");
        // Past its start-up resets, waiting in its loop.
        ASSERT_TRUE(children_.WaitUntilBlocked(pid_, 30s));
        uint32_t scanPid = 0;
        comm_.GetProcessID(PROC_SCAN, scanPid);
        ASSERT_EQ(scanPid, static_cast<uint32_t>(pid_));
        comm_.RegisterEvents();
        stopScan_->Reset();
        evTblNew_->Reset();
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            comm_.SendEvent(EV_TERMINATE);
            if (!children_.Wait(pid_, 10s))
                children_.Kill(pid_);
        }
    }

    // Starts a measurement in a measurement state; the measurement process
    // then refines the mode it was given.
    void Start(meas_state state, meas_mode refined)
    {
        ASSERT_EQ(params_.SetMeasurementState(state, -1), 0);
        ASSERT_EQ(params_.StartMeasurement(), 0);
        ASSERT_EQ(hw_.SetMeasurementMode(refined, -1), 0);
    }

    void Write(const synth::Fibre& f)
    {
        const auto samples = synth::Make(f);
        ASSERT_EQ(traces_.SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), -1), 0);
    }

    // The table published since the last look, if one was: it is whole once
    // the worker waits again or has sent "_StopScanEv".
    std::optional<std::vector<EventDesc_st>> Published()
    {
        if (!evTblNew_->IsSet())
            return std::nullopt;
        evTblNew_->Reset();
        return Table();
    }

    // "_StopScanEv" (within a generous limit), and not again for 1.5 s after it.
    bool StopScanOnce()
    {
        if (stopScan_->Wait(kRealLimit) != os::WaitResult::Signalled)
            return false;
        stopScan_->Reset();
        return stopScan_->Wait(1500ms) == os::WaitResult::TimedOut;
    }

    static constexpr std::chrono::milliseconds kRealLimit = 60s;

    CCommunicate comm_;
    CMeasParameters params_;
    CHwData hw_;
    CTraceHandle traces_;
    EventHandle stopScan_ = nullptr;
    EventHandle evTblNew_ = nullptr;
    std::optional<os::SharedMemory> infos_;
    std::optional<os::Event> running_;
    std::optional<os::Event> release_;
    scantest::ScanClock clock_;
    testsupport::Children children_{std::chrono::seconds(90)};
    pid_t pid_ = -1;
};

TEST_F(Scrutor, AveragingMeasurementIsScannedWhileAndAfterItRuns)
{
    Start(MEAS_STATE_AVERAGING, static_cast<meas_mode>(MEAS_MODE_AVERAGING + 4));
    // It waits 5 s for the stop, then detects every 5 s: nothing before 10 s.
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    EXPECT_TRUE(running_->IsSet());
    EXPECT_EQ(CScanTrace().GetRunning(-1), 1);
    clock_.RunOut();
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    EXPECT_FALSE(evTblNew_->IsSet());
    clock_.RunOut();

    // The first table 10 s after the start (before its next wait), from the
    // trace of then.
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    auto first = Published();
    ASSERT_TRUE(first);
    ExpectNear(Indexes(*first), {0, 1000, 2000, 3300});

    // The averaging brings out another event; the next table, 5 s later,
    // replaces it.
    Write(LinkB());
    clock_.RunOut();
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    auto second = Published();
    ASSERT_TRUE(second);
    ExpectNear(Indexes(*second), {0, 1000, 2000, 2600, 3300});

    // The measurement ends with a last trace: the wait sees the stop, and
    // the trace is detected once more at once, before "_StopScanEv".
    Write(LinkC());
    ASSERT_EQ(params_.StopMeasurement(), 0);
    EXPECT_TRUE(StopScanOnce());
    EXPECT_TRUE(clock_.NoNewWait());
    auto last = Published();
    ASSERT_TRUE(last);
    ExpectNear(Indexes(*last), {0, 1000, 1500, 2000, 2600, 3300});
    EXPECT_FALSE(running_->IsSet());
    EXPECT_EQ(CScanTrace().GetRunning(-1), 0);

    // The published table carries the link's losses and reflectances.
    const std::vector<EventDesc_st>& e = *last;
    const event_type types[] = {EVENT_REFLECTIVE, EVENT_LOSS, EVENT_LOSS, EVENT_REFLECTIVE, EVENT_LOSS,
                                EVENT_FIBER_END};
    const int32_t splices[] = {-1, 300, 400, -1, 500, -1};
    for (std::size_t i = 0; i < e.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Val(e[i].type), types[i]);
        if (splices[i] >= 0) {
            EXPECT_NEAR(e[i].spliceLoss, splices[i], 50);
        }
    }
    EXPECT_NEAR(e[3].returnLoss, 40000, 500);
    EXPECT_NEAR(e[5].returnLoss, 14000, 500);
    EXPECT_NEAR(e[1].attenuation, 200, 10);
    EXPECT_NEAR(e[5].cumulativeLoss, 3300 * synth::SlopePerSample(LinkC()) + 1200, 60);
}

TEST_F(Scrutor, RefreshMeasurementPublishesNothing)
{
    const auto before = Table();
    Start(MEAS_STATE_REFRESH, static_cast<meas_mode>(MEAS_MODE_REFRESH + 2));
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    EXPECT_TRUE(running_->IsSet());
    Write(LinkB());
    clock_.RunOut();
    // Past the first 5-s wait: it waits for the end in steps of 1 s, and
    // 3 s more after it.
    ASSERT_TRUE(clock_.WaitsFor(1000ms));
    clock_.RunOut();
    ASSERT_TRUE(clock_.WaitsFor(1000ms));
    ASSERT_EQ(params_.StopMeasurement(), 0);
    clock_.RunOut();
    ASSERT_TRUE(clock_.WaitsFor(3000ms));
    EXPECT_FALSE(stopScan_->IsSet());
    clock_.RunOut();
    ASSERT_TRUE(StopScanOnce());
    EXPECT_TRUE(clock_.NoNewWait());
    EXPECT_FALSE(evTblNew_->IsSet());
    EXPECT_EQ(Indexes(Table()), Indexes(before));
    EXPECT_FALSE(running_->IsSet());
}

TEST_F(Scrutor, ScanRequestsDetectOrRecalculateALockedTable)
{
    // Unlocked: a detection replaces the table.
    ASSERT_EQ(comm_.StartScan(), 0);
    ASSERT_TRUE(StopScanOnce());
    ExpectNear(Indexes(Table()), {0, 1000, 2000, 3300});

    // Locked: the events are kept, also one the user added where the
    // detection finds nothing, and their losses are recalculated.
    std::vector<EventDesc_st> kept = Table();
    kept[1].spliceLoss = 9999;
    EventDesc_st added = kept[1];
    added.index = 1500;
    added.splice = SpliceMarker_st{1100, 1450, 1550, 1900};
    added.flags = EVFLAG_ADDED;
    kept.insert(kept.begin() + 2, added);
    CEventTable table;
    ASSERT_EQ(table.CopyEventsToSharedMem(kept.data(), static_cast<uint16_t>(kept.size()), nullptr, -1), 0);
    CScanTrace().SetEvTabState(EVTAB_LOCKED, -1);
    Write(LinkB());  // a detection would find the splice at 2600
    evTblNew_->Reset();
    ASSERT_EQ(comm_.StartScan(), 0);
    ASSERT_TRUE(StopScanOnce());
    EXPECT_TRUE(evTblNew_->IsSet());  // republished
    const auto after = Table();
    EXPECT_EQ(Indexes(after), Indexes(kept));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_NEAR(after[1].spliceLoss, 300, 50);
    EXPECT_NEAR(after[2].spliceLoss, 0, 50);
    EXPECT_EQ(Val(after[2].flags), uint32_t{EVFLAG_ADDED});
    EXPECT_EQ(CScanTrace().GetEvTabState(-1), EVTAB_LOCKED);
}

// A worker killed in the middle of a measurement leaves its running event
// set and the trace's scan record running; the next worker clears both as
// it starts, before any request, in every slot.
TEST_F(Scrutor, AKilledWorkersRunningStateIsClearedByTheNextOne)
{
    Start(MEAS_STATE_AVERAGING, MEAS_MODE_AVERAGING);
    CScanTrace scan;
    ASSERT_TRUE(clock_.WaitsFor(5000ms));  // in the middle of the measurement
    ASSERT_NE(scan.GetRunning(-1), 0);
    scan.SetRunning(1, 3);  // as an older worker left it in another slot
    children_.Kill(pid_);
    params_.StopMeasurement();
    ASSERT_TRUE(running_->IsSet());

    pid_ = children_.Spawn("scrutor", {"sync_scan"});
    ASSERT_GT(pid_, 0);
    release_->Set();
    ASSERT_TRUE(children_.WaitUntilBlocked(pid_, 30s));
    EXPECT_FALSE(running_->IsSet());
    for (int16_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(scan.GetRunning(slot), 0) << slot;
}

TEST_F(Scrutor, TerminateEndsItInTheMiddleOfAMeasurement)
{
    Start(MEAS_STATE_AVERAGING, MEAS_MODE_AVERAGING);
    ASSERT_TRUE(clock_.WaitsFor(5000ms));
    ASSERT_TRUE(running_->IsSet());
    comm_.SendEvent(EV_TERMINATE);
    const auto code = children_.Wait(pid_, kRealLimit);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    pid_ = -1;
    EXPECT_FALSE(running_->IsSet());  // nobody waits for a scan that will not finish
    params_.StopMeasurement();
}

}  // namespace
