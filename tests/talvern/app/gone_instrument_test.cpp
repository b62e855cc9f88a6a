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
#include "platform/os/shared_memory.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/uiclock.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"
#include "tests/support/instrument.h"

#include <QKeyEvent>

#include <future>
#include <optional>
#include <string>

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
    bool Shown(int id) { return apptest::OnTheMessageLine(*app, id); }
    // The words the error box and the top of the message line show.
    QString BoxWords() const { return apptest::BoxWords(*app); }
    QString LineWords() const { return apptest::LineWords(*app); }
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

// The user interface is released first, the measurement process and the
// scan worker after it: during the start a request for one of them is left
// for it to take. Once the start is over (its starter has ended, or it runs
// alone) a program that has not come up never will, and a request for it is
// refused with its words, changing nothing.
class NeverStarted : public testsupport::FreshRecord {
protected:
    void TearDown() override
    {
        if (app) {
            app->EndLoop();
            ForgetPendingEvents(*app);
            app.reset();
        }
        SetOkBoxAnswerer(nullptr);
    }
    // The user interface alone, told its starter (this process's parent,
    // which outlives the case); with a start event it waits for its release.
    void Start(const std::string& startEvent)
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        SetOkBoxAnswerer([](const QString&, const QString&) {});
        ASSERT_FALSE(starter.Gone());
        app = std::make_unique<TestApp>(startEvent, handshake::WaitEnds{nullptr, &starter});
        app->SetClock(&clock);
        if (startEvent.empty()) {
            ASSERT_EQ(app->InitInstance(), 1);
        } else {
            infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
            ASSERT_TRUE(infos);
            auto event = os::Event::OpenOrCreate(startEvent);
            ASSERT_TRUE(event);
            auto released = std::async(std::launch::async, [&] { return handshake::Release(*event, 30s); });
            ASSERT_EQ(app->InitInstance(), 1);
            ASSERT_TRUE(released.get());
        }
        app->StartLoop();
        testsupport::OperatorParameters(meas, 2);
        const std::vector<uint16_t> samples(4000, 30000);
        ASSERT_EQ(CTraceHandle().SetTrace(samples.data(), 4000, -1), 0);
        OnTheClock([] { return false; }, 1500ms);
    }
    bool OnTheClock(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        return PumpUntil(
            [&] {
                clock.Advance(100ms);
                SettleDataEvents(*app);
                return done();
            },
            timeout);
    }
    void Key(int key)
    {
        QWindow* window = app->GetMainFrame()->windowHandle();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, 0);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, 0, 0, 0);
        QCoreApplication::sendEvent(window, &down);
        QCoreApplication::sendEvent(window, &up);
    }
    QString BoxWords() const
    {
        auto* box = dynamic_cast<CErrorMessageDlg*>(app->m_pErrorPopup);
        return box && box->isVisible() ? box->GetText() : QString();
    }

    handshake::Starter starter = handshake::Starter::OfThisProcess();
    CManualUiClock clock;
    std::unique_ptr<TestApp> app;
    CMeasParameters meas;
    std::optional<os::SharedMemory> infos;
};

TEST_F(NeverStarted, DuringTheStartARequestIsLeftForTheProgramToCome)
{
    ASSERT_NO_FATAL_FAILURE(Start("sync_ui"));
    CDataObject().SetErrorNumber(0);
    app->GetMainFrame()->OnScanTrace();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
    Key(Qt::Key_F9);
    EXPECT_NE(meas.MeasurementStarted(), 0);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
    ASSERT_EQ(meas.StopMeasurement(), 0);
    OnTheClock([] { return false; }, 1500ms);
    EXPECT_TRUE(BoxWords().isEmpty()) << BoxWords().toStdString();
}

TEST_F(NeverStarted, AfterTheStartARequestForAProgramThatNeverCameIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    struct Case {
        const char* what;
        std::function<void()> request;
        int error;
        const char* words;
    };
    const Case cases[] = {
        {"F9", [&] { Key(Qt::Key_F9); }, kErrMeasurementProcessGone,
         "Measurement process ended: quit and start the instrument again."},
        {"Scan Trace", [&] { app->GetMainFrame()->OnScanTrace(); }, kErrScanWorkerGone,
         "Scan worker ended: quit and start the instrument again."},
        {"F7", [&] { Key(Qt::Key_F7); }, kErrPrintProcessGone,
         "Print process ended: quit and start the instrument again."},
    };
    const int16_t slot = static_cast<int16_t>(CTraceHandle().GetCurrentTrace());
    const std::vector<uint16_t> samples = Samples(slot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataObject().SetErrorNumber(0);
        c.request();
        EXPECT_EQ(CDataObject().GetErrorNumber(), c.error);
        EXPECT_TRUE(OnTheClock([&] { return BoxWords() == QString::fromLatin1(c.words); }))
            << BoxWords().toStdString();
        EXPECT_EQ(meas.MeasurementStarted(), 0);
        EXPECT_EQ(Samples(slot), samples);
        EXPECT_EQ(app->m_Printing, 0);
        // The box goes before the next request, so that its words are the
        // next one's.
        ASSERT_TRUE(OnTheClock([&] { return BoxWords().isEmpty(); }, 30s));
    }
}

}  // namespace
