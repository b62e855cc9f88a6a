// The measurement process or the scan worker killed while the user interface
// runs beside them (the user interface in this process, the real programs
// over the simulated board): the user interface sees it gone within a
// second of its clock, says so, clears what the dead process left, refuses
// what only that process could serve, and takes a restarted one up again.
#include "instrument_fixture.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"
#include "tests/support/instrument.h"

#include <QKeyEvent>

#include <future>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;

uint32_t Role(otdr_process role)
{
    uint32_t pid = 0;
    CCommunicate().GetProcessID(role, pid);
    return pid;
}

std::vector<uint16_t> Samples(int16_t slot)
{
    CTraceHandle traces;
    std::vector<uint16_t> out(traces.GetNumPoints(slot));
    traces.GetTrace(out.data(), slot);
    return out;
}

class Gone : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        testsupport::SimulatedHardware("0.05", "9");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        SetOkBoxAnswerer([](const QString&, const QString&) {});
        app = std::make_unique<TestApp>();
        app->SetClock(&clock);
        StartWithMeasurementAndScan(*app, kids);
        ASSERT_FALSE(HasFatalFailure());
        Idle();
    }
    void TearDown() override
    {
        app->EndLoop();
        app.reset();
        SetOkBoxAnswerer(nullptr);
    }
    void Idle() { ASSERT_TRUE(PumpUntil([&] { return app->LowestSignalled() < 0; }, 30s)); }
    // Waits in real time while the user interface's clock moves on, a tenth
    // of a second a step: its poll of the processes runs on that clock.
    bool OnTheClock(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        return PumpUntil(
            [&] {
                clock.Advance(100ms);
                return done();
            },
            timeout);
    }
    void Key(int key, quint32 scanCode)
    {
        QWindow* window = app->GetMainFrame()->windowHandle();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, scanCode, 0, 0);
        QCoreApplication::sendEvent(window, &down);
        QCoreApplication::sendEvent(window, &up);
    }
    bool Shown(int id)
    {
        CMessageLineDia* line = app->GetMessageLine();
        for (int i = 1; line && i <= line->GetCount(); ++i)
            if (line->GetEntry(i) == id)
                return true;
        return false;
    }
    // The words the error box and the top of the message line show.
    QString BoxWords() const
    {
        auto* box = dynamic_cast<CErrorMessageDlg*>(app->m_pErrorPopup);
        return box && box->isVisible() ? box->GetText() : QString();
    }
    QString LineWords() const
    {
        CMessageLineDia* line = app->GetMessageLine();
        return line && line->GetCount() > 0 ? GetPhrase(line->GetEntry(line->GetCount())) : QString();
    }
    // A program started again as the starter would: released, registered.
    void Restart(const char* program, const char* startEvent, otdr_process role)
    {
        ASSERT_GT(kids.Spawn(program, {startEvent}), 0);
        auto release = os::Event::OpenOrCreate(startEvent);
        ASSERT_TRUE(release);
        auto released = std::async(std::launch::async, [&] { return handshake::Release(*release, 60s); });
        ASSERT_TRUE(PumpUntil([&] { return released.wait_for(0s) == std::future_status::ready; }, 65s));
        ASSERT_TRUE(released.get()) << kids.LogFile();
        ASSERT_TRUE(PumpUntil([&] { return CCommunicate().GetProcessPresence(role) == process_presence::present; },
                              10s));
    }

    CManualUiClock clock;
    std::unique_ptr<TestApp> app;
    Children kids{std::chrono::seconds(150)};
};

TEST_F(Gone, TheMeasurementProcessKilledDuringAveraging)
{
    CMeasParameters meas;
    testsupport::OperatorParameters(meas, 600);
    Idle();
    Key(Qt::Key_F9, 0x43);
    const auto slot = static_cast<int16_t>(CTraceHandle().GetCurrentTrace());
    ASSERT_TRUE(PumpUntil([&] { return app->m_TraceDataCount >= 2 && CHwData().GetAverageCnt(slot) >= 1; }, 30s))
        << kids.LogFile();
    kids.Kill(static_cast<pid_t>(Role(PROC_MEAS)));

    // Said once: the error box and the message line; the measurement that
    // nobody ends is ended, with the samples it brought.
    ASSERT_TRUE(OnTheClock(
        [&] { return CDataObject().GetErrorNumber() == kErrMeasurementProcessGone && Shown(kErrMeasurementProcessGone); }))
        << CDataObject().GetErrorNumber();
    // What happened and what brings measuring back.
    const QString gone = QStringLiteral("Measurement process ended: quit and start the instrument again.");
    EXPECT_TRUE(OnTheClock([&] { return BoxWords() == gone; })) << BoxWords().toStdString();
    EXPECT_TRUE(LineWords() == gone) << LineWords().toStdString();
    EXPECT_EQ(meas.MeasurementStarted(), 0);
    Idle();
    const std::vector<uint16_t> kept = Samples(slot);
    ASSERT_GT(kept.size(), 1000u);
    MeasParameters_st params{};
    ASSERT_EQ(meas.GetParameters(&params, slot), 0);
    CDataObject().SetErrorNumber(0);
    OnTheClock([] { return false; }, 1s);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0) << "said once";

    // A start is refused with the same word; the trace stays.
    Key(Qt::Key_F9, 0x43);
    EXPECT_TRUE(OnTheClock([&] { return BoxWords() == gone; })) << BoxWords().toStdString();
    OnTheClock([] { return false; }, 1s);
    EXPECT_EQ(meas.MeasurementStarted(), 0);
    EXPECT_EQ(CDataObject().GetErrorNumber(), kErrMeasurementProcessGone);
    EXPECT_EQ(Samples(slot), kept);
    MeasParameters_st still{};
    ASSERT_EQ(meas.GetParameters(&still, slot), 0);
    EXPECT_EQ(std::memcmp(&still, &params, sizeof still), 0);

    // Started again, it measures as before, and the word goes.
    Restart("mensorix", "sync_meas", PROC_MEAS);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(OnTheClock([&] { return !Shown(kErrMeasurementProcessGone); }));
    testsupport::OperatorParameters(meas, 2);
    Idle();
    Key(Qt::Key_F9, 0x43);
    ASSERT_TRUE(PumpUntil([&] { return meas.MeasurementStarted() != 0; }, 30s)) << CDataObject().GetErrorNumber();
    ASSERT_TRUE(PumpUntil([&] { return meas.MeasurementStarted() == 0; }, 60s)) << kids.LogFile();
    EXPECT_GE(CHwData().GetAverageCnt(slot), 2);
    EXPECT_NE(Samples(slot), kept);
}

// Killed in the middle of its work, the scan worker leaves its running
// event set and the trace's scan record running: every command that must
// not overlap a scan would be refused for good.
TEST_F(Gone, TheScanWorkerKilledWhileItWorks)
{
    CMeasParameters meas;
    testsupport::OperatorParameters(meas, 600);
    Idle();
    auto running = os::Event::OpenOrCreate("__ScanTraceRunning");
    ASSERT_TRUE(running);
    Key(Qt::Key_F9, 0x43);
    const auto slot = static_cast<int16_t>(CTraceHandle().GetCurrentTrace());
    ASSERT_TRUE(PumpUntil(
        [&] { return app->m_TraceDataCount >= 2 && running->IsSet() && CScanTrace().GetRunning(slot) != 0; }, 30s))
        << kids.LogFile();
    kids.Kill(static_cast<pid_t>(Role(PROC_SCAN)));

    ASSERT_TRUE(OnTheClock(
        [&] { return CDataObject().GetErrorNumber() == kErrScanWorkerGone && Shown(kErrScanWorkerGone); }))
        << CDataObject().GetErrorNumber();
    const QString gone = QStringLiteral("Scan worker ended: quit and start the instrument again.");
    EXPECT_TRUE(OnTheClock([&] { return BoxWords() == gone; })) << BoxWords().toStdString();
    EXPECT_TRUE(LineWords() == gone) << LineWords().toStdString();
    EXPECT_FALSE(running->IsSet());
    EXPECT_EQ(CScanTrace().GetRunning(slot), 0);
    EXPECT_FALSE(Shown(28)) << "the scan's own message ends with it";
    EXPECT_NE(meas.MeasurementStarted(), 0) << "the measurement goes on";
    Key(Qt::Key_F9, 0x43);
    ASSERT_TRUE(PumpUntil([&] { return meas.MeasurementStarted() == 0; }, 30s));
    Idle();

    // Scan Trace is refused and leaves the event table alone.
    EventDesc_st event{};
    event.index = 1000;
    event.position = 2500000;
    event.type = EVENT_LOSS;
    ASSERT_EQ(CEventTable().CopyEventsToSharedMem(&event, 1), 0);
    Idle();
    CDataObject().SetErrorNumber(0);
    app->GetMainFrame()->OnScanTrace();
    EXPECT_EQ(CDataObject().GetErrorNumber(), kErrScanWorkerGone);
    EXPECT_TRUE(OnTheClock([&] { return BoxWords() == gone; })) << BoxWords().toStdString();
    EXPECT_EQ(CEventTable().GetNumberOfEvents(slot), 1);
    EXPECT_FALSE(running->IsSet());

    // Started again, it scans on request.
    Restart("scrutor", "sync_scan", PROC_SCAN);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(OnTheClock([&] { return !Shown(kErrScanWorkerGone); }));
    CDataObject().SetErrorNumber(0);
    app->GetMainFrame()->OnScanTrace();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
    EXPECT_TRUE(PumpUntil(
        [&] {
            CEventTable table;
            const bool replaced = table.GetNumberOfEvents(slot) != 1 || table.GetFirstEvent(slot)[0].position != 2500000;
            return replaced && !running->IsSet();
        },
        30s))
        << kids.LogFile();
    EXPECT_EQ(CScanTrace().GetRunning(slot), 0);
}

}  // namespace
