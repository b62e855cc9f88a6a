// Starting and stopping a measurement from two processes: the started flag
// and the events are the same for both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "dravisk/model/measparameters.h"
#include "tests/dravisk/model/meas/probe.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"

using meastest::Probe;
using namespace std::chrono_literals;

namespace {

using Measurement = testsupport::FreshRecord;

TEST_F(Measurement, StartAndStopFromAnotherProcess)
{
    CMeasParameters meas;
    Probe probe;
    EventHandle started = meas.GetStartEventHandle();
    EventHandle stopped = meas.GetStopEventHandle();
    ASSERT_TRUE(started && stopped);
    meas.SetStopValue(20000000, -1);
    meas.SetPulseWidth(1000, -1);
    testsupport::Children children;

    // The other process starts: we are told, and the trace is being measured.
    pid_t child = children.Spawn("dravisk_meas_child", {"start"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(children.WaitFor(child, "start 0", 30s));
    EXPECT_EQ(children.Wait(child, 30s), 0);
    EXPECT_EQ(started->Wait(10s), os::WaitResult::Signalled);
    EXPECT_EQ(meas.MeasurementStarted(), 1);
    EXPECT_EQ(meas.GetStopValue(0), 20000000u);
    EXPECT_EQ(meas.GetPulseWidth(0), 1000);
    EXPECT_EQ(std::strcmp(probe.GetDocumentAddr(0)->fileName, "UNNAMED.SOR"), 0);

    // A second start changes nothing, here or there.
    started->Reset();
    EXPECT_EQ(meas.StartMeasurement(), 0);
    child = children.Spawn("dravisk_meas_child", {"start"});
    EXPECT_TRUE(children.WaitFor(child, "start 0", 30s));
    EXPECT_EQ(children.Wait(child, 30s), 0);
    EXPECT_FALSE(started->IsSet());

    // While the other process holds the state mutex, we give up after the
    // wait and the measurement goes on.
    child = children.Spawn("dravisk_meas_child", {"hold-state"});
    ASSERT_TRUE(children.WaitFor(child, "held", 30s));
    EXPECT_EQ(meas.StopMeasurement(), 1);
    EXPECT_EQ(meas.MeasurementStarted(), 1);
    EXPECT_FALSE(stopped->IsSet());
    children.Kill(child);  // it dies holding the mutex

    // The next process takes the abandoned mutex over and stops.
    child = children.Spawn("dravisk_meas_child", {"stop", "stop"});
    EXPECT_TRUE(children.WaitFor(child, "stop 0", 30s));
    EXPECT_TRUE(children.WaitFor(child, "stop 0", 30s));
    EXPECT_EQ(children.Wait(child, 30s), 0);
    EXPECT_EQ(stopped->Wait(10s), os::WaitResult::Signalled);
    EXPECT_EQ(meas.MeasurementStarted(), 0);

    // And we start again, which it would see.
    started->Reset();
    EXPECT_EQ(meas.StartMeasurement(), 0);
    EXPECT_TRUE(started->IsSet());
    EXPECT_EQ(meas.MeasurementStarted(), 1);
}

}  // namespace
