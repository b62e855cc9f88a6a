// The knob steps of the measurement parameters with the measurement process
// on the simulated board: mensorix started by the test (which plays the
// starter), the test the user interface. Running refresh measurements are
// stopped and started again with the new value; without one the new values
// wait for the next start, hinted on the message line.
#include "knob_frame.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "mensorix/module_data.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "platform/os/shared_memory.h"
#include "platform/torvik/torvik.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/support/children.h"
#include "tests/support/simulated_board.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using knobtest::KnobFrame;
using SteadyClock = std::chrono::steady_clock;

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = SteadyClock::now() + timeout;
    while (!done()) {
        if (SteadyClock::now() >= deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string SelftestResult()
{
    return testsupport::SelftestResult(mensorix::kSelftestFilePath);
}

class ParamKnobInstrument : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SimulatedBoardEnvironment("0.05", "3");
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        // The user interface subscribes before the measurement process starts.
        frame = std::make_unique<KnobFrame>();
        frame->clock.SetSleeping(true);
        infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
        release = os::Event::OpenOrCreate("sync_meas");
        ASSERT_TRUE(infos && release);
        pid = kids.Spawn("mensorix", {"sync_meas"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(handshake::Release(*release, 30s)) << kids.LogFile();
        ASSERT_TRUE(Eventually(
            [&] {
                uint32_t p = 0;
                comm.GetProcessID(PROC_MEAS, p);
                return p == static_cast<uint32_t>(pid);
            },
            10s));
        comm.RegisterEvents();
        ASSERT_TRUE(Eventually([] { return SelftestResult() == "0"; }, 20s)) << kids.LogFile();
        // The module's two lasers, as the start-up finds them.
        Calibration_st cal{};
        hw.GetCalibration(&cal);
        frame->m_WavelengthCount = 2;
        frame->m_CalibratedWavelength[0] = static_cast<uint16_t>(cal.channel[0].wavelength & 0xFFFF);
        frame->m_CalibratedWavelength[1] = static_cast<uint16_t>(cal.channel[1].wavelength & 0xFFFF);
        ASSERT_EQ(frame->m_CalibratedWavelength[0], 1310);
        ASSERT_EQ(frame->m_CalibratedWavelength[1], 1550);

        // Each wavelength brings in its own sector table: both get the
        // link's fibre, as the power-on defaults give them.
        for (uint16_t nm : {1310, 1550}) {
            params.SetWavelength(nm, -1);
            params.SetRefrIndex(nm == 1310 ? 146750 : 147110, 0);
            params.SetScatterCoeff(nm == 1310 ? 48000 : 51000, 0);
        }
        params.SetStartValue(20000000, -1);
        params.SetStopValue(50000000, -1);
        params.SetPulseWidth(100, -1);
        params.SetOptimization(OPT_STANDARD, -1);
        params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
        params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
        params.SetAveragingTime(600);
    }
    void TearDown() override
    {
        params.StopMeasurement();
        comm.RegisterEvents();
        comm.SendEvent(EV_TERMINATE);
        if (pid > 0) {
            EXPECT_EQ(kids.Wait(pid, 15s), 0);
        }
        frame.reset();
        SetLengthUnitName(0);
        FreePhrases();
    }

    // A trace published after this call, with the slot's parameters then.
    bool NextTrace(std::chrono::milliseconds timeout = 20s)
    {
        traceEvent->Reset();
        return Eventually([&] { return traceEvent->IsSet(); }, timeout);
    }
    int16_t Slot() const { return static_cast<int16_t>(CDataObject().GetCurrentTrace()); }

    CMeasParameters params;
    CHwData hw;
    CTraceHandle traces;
    CCommunicate comm;
    EventHandle traceEvent = traces.getTraceEventHandle();
    EventHandle stopEvent = params.GetStopEventHandle();
    std::unique_ptr<KnobFrame> frame;
    std::optional<os::SharedMemory> infos;
    std::optional<os::Event> release;
    testsupport::Children kids;
    pid_t pid = -1;
};

TEST_F(ParamKnobInstrument, ARunningRefreshIsStoppedAndStartedAgainWithEachNewValue)
{
    ASSERT_EQ(params.StartMeasurement(), 0);
    ASSERT_TRUE(NextTrace()) << kids.LogFile();
    ASSERT_EQ(params.GetStartValue(Slot()), 20000000);

    // The start: up to 25 km.
    frame->SelectParameter(CParamRPGHandler::kStart);
    frame->m_TraceDataCount = 9;
    stopEvent->Reset();
    frame->TurnKnob(1);
    EXPECT_TRUE(stopEvent->IsSet());   // it was stopped for the change
    EXPECT_EQ(frame->clock.TotalPaused(), 1200ms);   // 500 after the stop, 200 before and 500 after the start
    EXPECT_EQ(frame->m_TraceDataCount, 0);
    EXPECT_EQ(frame->resets[4], 0);    // the range editors leave the stop event to the main loop
    EXPECT_NE(params.MeasurementStarted(), 0);
    EXPECT_FALSE(frame->HintShown());
    ASSERT_TRUE(NextTrace()) << kids.LogFile();
    ASSERT_TRUE(Eventually([&] { return params.GetStartValue(Slot()) == 25000000; }, 10s));
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_REFRESH);

    // The pulse width: the next of the module's list; the editor resets its
    // own stop event.
    uint16_t list[20] = {};
    const uint16_t count = hw.GetHwPulseWidths(list);
    ASSERT_GT(count, 3);
    int index = 0;
    while (index < count && list[index] != 100)
        ++index;
    ASSERT_LT(index + 1, count);
    frame->SelectParameter(CParamRPGHandler::kPulseWidth);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetPulseWidth(-1), list[index + 1]);
    EXPECT_EQ(frame->resets[4], 1);
    EXPECT_EQ(frame->clock.TotalPaused(), 2400ms);
    ASSERT_TRUE(NextTrace()) << kids.LogFile();
    ASSERT_TRUE(Eventually([&] { return params.GetPulseWidth(Slot()) == list[index + 1]; }, 10s));
    EXPECT_NE(params.MeasurementStarted(), 0);

    // The wavelength: the other laser, measured with.
    frame->SelectParameter(CParamRPGHandler::kWavelength);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetWavelength(-1), 1310);
    EXPECT_EQ(frame->resets[4], 2);
    ASSERT_TRUE(NextTrace()) << kids.LogFile();
    EXPECT_TRUE(Eventually([&] { return hw.GetLaserWavelength(Slot()) / 10 == 131; }, 10s))
        << hw.GetLaserWavelength(Slot());

    // With one calibrated wavelength the key does nothing: no stop either.
    frame->m_WavelengthCount = 1;
    stopEvent->Reset();
    const auto paused = frame->clock.TotalPaused();
    frame->TurnKnob(1);
    static_cast<CParamRPGHandler*>(frame->m_pCurrentRPGHandler)->ToggleWavelength(1);
    EXPECT_EQ(params.GetWavelength(-1), 1310);
    EXPECT_FALSE(stopEvent->IsSet());
    EXPECT_EQ(frame->clock.TotalPaused(), paused);
    EXPECT_NE(params.MeasurementStarted(), 0);

    // The averaging time changes no running refresh.
    frame->SelectParameter(CParamRPGHandler::kAveragingTime);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetAveragingTime(), 660);
    EXPECT_FALSE(stopEvent->IsSet());
    EXPECT_TRUE(frame->HintShown());
}

TEST_F(ParamKnobInstrument, KnobSequencesOfTheStepTablesWhileNothingRuns)
{
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    // Start 20 km: up 25, down 20 and 18.
    frame->SelectParameter(CParamRPGHandler::kStart);
    const int32_t starts[] = {25000000, 20000000, 18000000};
    const int turns[] = {1, -1, -1};
    for (int k = 0; k < 3; ++k) {
        frame->TurnKnob(turns[k]);
        EXPECT_EQ(params.GetStartValue(-1), starts[k]) << k;
        EXPECT_EQ(params.GetStopValue(-1), static_cast<uint32_t>(starts[k] + 30000000)) << k;
    }
    EXPECT_TRUE(frame->HintShown());
    EXPECT_EQ(params.MeasurementStarted(), 0);
    frame->m_pCurrentRPGHandler->Push();

    // The spans 490, 507, 517 and back in kft.
    SetLengthUnitName(1);
    params.SetStartValue(0, -1);
    params.SetStopValue(149352000, -1);
    frame->SelectParameter(CParamRPGHandler::kSpan);
    for (const auto& [turn, span] : {std::pair{1, 507.0f}, {1, 517.0f}, {-1, 507.0f}, {-1, 500.0f}, {-1, 490.0f}}) {
        frame->TurnKnob(turn);
        EXPECT_EQ(params.GetStopValue(-1), static_cast<uint32_t>(span * 304800.0f)) << span;
    }
    frame->m_pCurrentRPGHandler->Push();
    SetLengthUnitName(0);

    // Averaging 600 up: 660; 3 down: 0.
    frame->SelectParameter(CParamRPGHandler::kAveragingTime);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetAveragingTime(), 660);
    frame->m_pCurrentRPGHandler->Push();
    params.SetAveragingTime(3);
    frame->SelectParameter(CParamRPGHandler::kAveragingTime);
    frame->TurnKnob(-1);
    EXPECT_EQ(params.GetAveragingTime(), 0);
    frame->m_pCurrentRPGHandler->Push();

    // A start with the new values measures them; the bar counts the
    // averaging's elapsed seconds against its total.
    params.SetAveragingTime(2);
    stopEvent->Reset();
    const auto started = SteadyClock::now();
    ASSERT_EQ(params.StartMeasurement(), 0);
    ASSERT_TRUE(NextTrace()) << kids.LogFile();
    EXPECT_EQ(params.GetStartValue(Slot()), 0);
    EXPECT_EQ(params.GetStopValue(Slot()), static_cast<uint32_t>(490.0f * 304800.0f));
    ASSERT_TRUE(Eventually([&] { return stopEvent->IsSet(); }, 20s)) << kids.LogFile();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started).count();
    frame->bar->SetAveragingTime(params.GetAveragingTime());
    const uint16_t elapsed = hw.GetAverageCnt(-1);
    EXPECT_GE(elapsed, 2);
    EXPECT_LE(elapsed, seconds + 1);
    EXPECT_EQ(frame->bar->Field(5)->GetWindowText(), QString::asprintf("%2d:%02d  /   0:02", elapsed / 60, elapsed % 60));
    EXPECT_EQ(frame->clock.TotalPaused().count(), 0);
}

}  // namespace
