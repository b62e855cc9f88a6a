// The Settings menu on the running instrument: the user interface in this
// process beside the real measurement process and scan worker over the
// simulated board.
#include "instrument_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/display/thresholddia.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"
#include "tests/support/instrument.h"
#include "tests/support/lock_held_elsewhere.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <unistd.h>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;

class SettingsRunning : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        // A second of averaging is 50 ms of the board.
        testsupport::SimulatedHardware("0.05", "11");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        app = std::make_unique<TestApp>();
        app->SetClock(&clock);
    }
    void TearDown() override
    {
        app->m_DialogStack.PopToRoot();
        app->EndLoop();
        app.reset();
    }
    void StartInstrument()
    {
        StartWithMeasurementAndScan(*app, kids);
        if (HasFatalFailure())
            return;
        testsupport::OperatorParameters(params, 3);
        Idle();
    }
    void Idle() { ASSERT_TRUE(PumpUntil([&] { return app->LowestSignalled() < 0; }, 30s)); }
    bool ScanRunning()
    {
        auto running = os::Event::OpenOrCreate("__ScanTraceRunning");
        return running && running->IsSet();
    }
    int Error()
    {
        const int n = CDataObject().GetErrorNumber();
        CDataObject().SetErrorNumber(0);
        return n;
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    void Command(uint32_t id) { ASSERT_TRUE(Frame().OnCommand(id)); }
    // Until the measurement has ended and the scan after it has published.
    void WaitForTheEnd()
    {
        ASSERT_TRUE(PumpUntil([&] { return params.MeasurementStarted() == 0; }, 60s)) << kids.LogFile();
        ASSERT_TRUE(PumpUntil([&] { return !ScanRunning() && app->LowestSignalled() < 0; }, 30s));
        Pump(200ms);
    }

    // Real time: the program waits for the real scan worker.
    CSteadyUiClock clock;
    std::unique_ptr<TestApp> app;
    CMeasParameters params;
    Children kids{std::chrono::seconds(150)};
};

// A requested scan of the real scan worker, held running for as long as a
// test needs (a scan is over within milliseconds, and a loaded machine may
// look too late): the worker waits for the trace's samples, which another
// thread of the test holds, and is frozen (SIGSTOP) once seen running; it
// goes on (SIGCONT) when its stop-scan event is set, or after a minute.
class HeldScan {
public:
    HeldScan()
    {
        uint32_t pid = 0;
        CCommunicate().GetProcessID(PROC_SCAN, pid);
        worker_ = static_cast<pid_t>(pid);
        char name[64];
        std::snprintf(name, sizeof name, "%s%08lx", kEventKindNames[EV_STOP_SCAN], static_cast<unsigned long>(pid));
        stop_ = os::Event::OpenOrCreate(name);
        running_ = os::Event::OpenOrCreate("__ScanTraceRunning");
    }
    ~HeldScan()
    {
        if (resumer_.valid())
            resumer_.wait();
        if (frozen_)
            kill(worker_, SIGCONT);
    }
    HeldScan(const HeldScan&) = delete;
    HeldScan& operator=(const HeldScan&) = delete;

    // Starts the scan and holds it; false when it could not be held.
    bool Hold()
    {
        if (worker_ <= 0 || !stop_ || !running_)
            return false;
        // Each try leaves the scan a second to be seen in (the samples' lock
        // wait); one that ended before its freeze is tried again.
        for (int attempt = 0; attempt < 5 && !frozen_; ++attempt) {
            testsupport::LockHeldElsewhere samples("__TraceDataMutex");
            if (!samples.Held())
                return false;
            CCommunicate().StartScan();
            if (!PumpUntil([&] { return running_->IsSet(); }, std::chrono::seconds(60)))
                return false;
            kill(worker_, SIGSTOP);
            if (!testsupport::Eventually([&] { return State() == 'T'; }, std::chrono::seconds(60)))
                return false;
            frozen_ = running_->IsSet();
            if (!frozen_) {
                kill(worker_, SIGCONT);
                PumpUntil([&] { return false; }, std::chrono::milliseconds(200));
            }
        }
        if (!frozen_)
            return false;
        stop_->Reset();
        resumer_ = std::async(std::launch::async, [this] {
            const bool stopped = stop_->Wait(std::chrono::minutes(1)) == os::WaitResult::Signalled;
            kill(worker_, SIGCONT);
            frozen_ = false;
            return stopped;
        });
        return true;
    }
    // Whether the stop request, not the minute, let the scan go on.
    bool GoneOnByTheStop() { return resumer_.valid() && resumer_.get(); }

private:
    // The worker's state letter ('T' stopped), 0 when it is gone.
    char State() const
    {
        const int fd = open(("/proc/" + std::to_string(worker_) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        if (n <= 0)
            return 0;
        buffer[n] = '\0';
        const char* close = std::strrchr(buffer, ')');
        return close && close[1] == ' ' ? close[2] : 0;
    }

    pid_t worker_ = 0;
    std::optional<os::Event> stop_, running_;
    std::atomic<bool> frozen_{false};
    std::future<bool> resumer_;
};

TEST_F(SettingsRunning, TheSettingsMenuOnTheRunningInstrument)
{
    StartInstrument();
    CDataObject().SetErrorNumber(0);

    // While the averaging runs: the optimisation and the modes are refused,
    // and the partial refractive index first of all for the measurement.
    params.StartMeasurement();
    ASSERT_TRUE(PumpUntil([&] { return CTraceHandle().GetNumPoints(-1) > 1000; }, 30s)) << kids.LogFile();
    for (uint32_t id : {32934u, 32935u, 32936u, 32980u, 32838u, 32839u, 33014u, 33010u, 33013u, 32788u}) {
        SCOPED_TRACE(id);
        Command(id);
        EXPECT_EQ(Error(), 45);
    }
    EXPECT_EQ(params.GetOptimization(-1), OPT_STANDARD);
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    Command(33000);
    EXPECT_EQ(Error(), 45);
    // The partial scatter asks for the scan worker before the measurement.
    const bool scanning = ScanRunning();
    Command(32999);
    const int scatterError = Error();
    if (scanning)
        EXPECT_EQ(scatterError, 326);
    else
        EXPECT_TRUE(scatterError == 326 || scatterError == 45) << scatterError;
    WaitForTheEnd();
    Error();

    // All averaged: nothing to continue. With a longer time the averaging goes on.
    const uint16_t averaged = CHwData().GetAverageCnt(-1);
    ASSERT_EQ(averaged, params.GetAveragingTime());
    Command(33013);
    EXPECT_EQ(Error(), 400);
    EXPECT_EQ(params.MeasurementStarted(), 0);
    params.SetAveragingTime(6);
    Command(33013);
    EXPECT_EQ(Error(), 0);
    EXPECT_NE(params.MeasurementStarted(), 0);
    WaitForTheEnd();
    EXPECT_GT(CHwData().GetAverageCnt(-1), averaged) << "the averaging continued";
    EXPECT_EQ(CHwData().GetAverageCnt(-1), 6);

    // The reflectance chart with an offset asks first; no leaves it all.
    CTraceHandle().SetHorizontalOffset(3000000, -1);
    Command(33010);
    auto* question = dynamic_cast<CChartModeConfDia*>(app->m_pCurrentDialog);
    ASSERT_NE(question, nullptr);
    question->OnCancel();
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(-1), 3000000);

    // The whole fibre's scatter during a scan: the scan is stopped and has
    // ended before the dialog touches the table. The scan runs until the
    // command's stop request lets it go on (HeldScan).
    {
        HeldScan scan;
        ASSERT_TRUE(scan.Hold());
        Error();  // what the panes met while the samples were held
        Command(32823);
        EXPECT_EQ(Error(), 0);
        EXPECT_FALSE(ScanRunning());
        EXPECT_TRUE(scan.GoneOnByTheStop()) << "the scan was not asked to stop";
    }
    auto* dialog = dynamic_cast<CThresholdDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetMode(), 0u);
    dialog->OnCancel();
    Idle();

    // Store Setting writes a file that recalls the parameters.
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    params.SetPulseWidth(1000, -1);
    params.SetStopValue(40000000, -1);
    Command(32946);
    auto* input = dynamic_cast<CSettingFileInput*>(app->m_pCurrentDialog);
    ASSERT_NE(input, nullptr);
    for (char ch : std::string("FIELD2"))
        input->InsertChar(ch);
    input->OnAccept();
    EXPECT_EQ(Error(), 0);
    ASSERT_TRUE(std::filesystem::exists(*os::MapPath("C:\\QM6203\\CONFIG\\FIELD2.SET")));
    params.SetPulseWidth(100, -1);
    params.SetStopValue(5000000, -1);
    CMeasIniData settings;
    settings.InitPath("C:\\QM6203\\CONFIG\\");
    ASSERT_EQ(settings.Recall("FIELD2.SET"), 0);
    EXPECT_EQ(params.GetPulseWidth(-1), 1000);
    EXPECT_EQ(params.GetStopValue(-1), 40000000u);
}

}  // namespace
