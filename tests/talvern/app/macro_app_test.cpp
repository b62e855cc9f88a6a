// The macro player and the macro menu inside the program: a macro plays
// through the frame and its context, halts and stops from the menu and from
// its keys, waits for the end of a measurement, and a recording is started,
// cancelled and stopped; the About box and the service floppy.
#include "app_fixture.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/easykeys.h"
#include "talvern/dialogs/fileseldia.h"
#include "talvern/dialogs/multiseldia.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/display/thresholddia.h"
#include "talvern/shell/app/aboutdia.h"
#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macroplayer.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenu.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/popupmenus.h"
#include "tests/support/children.h"
#include "tests/support/deadline.h"
#include "tests/support/fifo.h"
#include "tests/support/instrument.h"
#include "traceview_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace apptest;
namespace fs = std::filesystem;

constexpr uint32_t kPlay = 32992, kHalt = 32993, kStop = 32994, kStartRecording = 32995, kStopRecording = 32996,
                   kSelftest = 33084, kAbout = 32997, kCopyMacros = 33067, kDeleteMacros = 33068;
constexpr uint32_t kViewTrace = 32772, kViewEventTable = 32783, kReflectiveThreshold = 32988;
constexpr char kMacroPath[] = "C:\\QM6203\\MACROS\\RUN.MAC";

class RecordingMenus : public CPopupMenuOps {
public:
    explicit RecordingMenus(Log& log) : m_log(log) {}
    void EnableRecordingItems(int32_t on) override { m_log.push_back("recording items " + std::to_string(on)); }

private:
    Log& m_log;
};

class MacroTestApp : public TestApp {
public:
    MacroTestApp() : menus(log) {}
    CPopupMenuOps& GetPopupMenus() override { return menus; }
    void OpenPrinterSetup() override { log.push_back("printer setup"); }
    RecordingMenus menus;
};

void WriteFile(const std::string& instrumentPath, const std::string& bytes)
{
    const std::string local = *os::MapPath(instrumentPath);
    fs::create_directories(fs::path(local).parent_path());
    std::ofstream(local, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& instrumentPath)
{
    std::ifstream in(*os::MapPath(instrumentPath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const Log& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

class MacroApp : public AppTest {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        auto made = std::make_unique<MacroTestApp>();
        macroApp = made.get();
        app = std::move(made);
        app->SetClock(&clock);
        // A box of the program would wait for an answer for ever: it is
        // answered at once and kept.
        previousAnswerer = SetOkBoxAnswerer(
            [this](const QString& text, const QString&) { answeredBoxes.push_back(text.toStdString()); });
    }
    void TearDown() override
    {
        // The player goes with the application, before the clocks.
        AppTest::TearDown();
        SetOkBoxAnswerer(previousAnswerer);
    }
    void StartWith(CMacroClock& macroClock)
    {
        app->SetMacroClock(&macroClock);
        // No error number of a case before (the program is not listening yet).
        CDataObject().SetErrorNumber(0);
        Start();
        CDeviceSettings().SetGrid(0);
        CDisplayData().SetEventBar(0);
        app->log.clear();
    }
    bool MessageShown(uint16_t id)
    {
        CMessageLineDia* line = app->GetMessageLine();
        for (int i = 1; line && i <= line->GetCount(); ++i)
            if (line->GetEntry(i) == id)
                return true;
        return false;
    }
    uint32_t TopPage() const { return app->m_pCurrentSKeyHandler ? app->m_pCurrentSKeyHandler->GetLabelPage() : 0; }
    std::string Knob() const { return app->m_pCurrentRPGHandler->GetClassName(); }
    std::string HardKeys() const { return app->m_pCurrentHKeyHandler->GetClassName(); }
    std::string SoftKeys() const { return app->m_pCurrentSKeyHandler->GetClassName(); }
    // Processes events with the macro's clock moving 100 ms a turn.
    static bool AdvanceUntil(CManualMacroClock& clock, const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return PumpUntil(
            [&] {
                clock.Advance(std::chrono::milliseconds(100));
                return done();
            },
            timeout);
    }
    bool Ended() { return !app->MacroPlayer().Playing() && app->GetMacroState() == kMacroIdle; }
    // Names a new recording through the menu's entry.
    void StartRecording(const std::string& name)
    {
        fs::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\"));
        Frame().OnCommand(kStartRecording);
        auto* input = dynamic_cast<CTextInput*>(app->m_pCurrentDialog);
        ASSERT_NE(input, nullptr);
        for (char c : name)
            input->InsertChar(c);
        input->OnAccept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(app->GetMacroState(), kMacroRecording);
    }
    // The knob takes the caret to the row of `name` and marks it.
    void Mark(CMultiSelDia& dia, const std::string& name)
    {
        const int row = RowOf(dia, name);
        ASSERT_GE(row, 0) << name;
        app->m_pCurrentRPGHandler->Turn(static_cast<int16_t>(dia.GetCaret() - row));
        ASSERT_EQ(dia.GetCaret(), row);
        app->m_pCurrentRPGHandler->Push();
        app->m_pCurrentRPGHandler->Push();  // the block of one row ends
        ASSERT_TRUE(dia.IsMarked(row));
    }
    // The row of a file dialog's listing that shows `name`.
    static int RowOf(const CDirListDia& dia, const std::string& name)
    {
        for (int i = 0; i < dia.GetRowCount(); ++i)
            if (dia.GetRowText(i) == name)
                return i;
        return -1;
    }

    MacroTestApp* macroApp = nullptr;
    OkBoxAnswerer previousAnswerer;
    std::vector<std::string> answeredBoxes;
};

TEST_F(MacroApp, AMacroPlaysThroughTheProgramAndItsContextGoesWithIt)
{
    // The clock stands still until the checks of the playing macro are done.
    CManualMacroClock macroClock;
    StartWith(macroClock);
    WriteFile(kMacroPath, "SetGrid 1\r\nSETEVENTBAR 1\r\nEND");

    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    EXPECT_TRUE(MessageShown(491));
    // The recording shows the same message: its text says neither.
    EXPECT_FALSE(GetPhrase(491).contains(QStringLiteral("record"), Qt::CaseInsensitive)) << GetPhrase(491).toStdString();
    app->PushMacroContext();
    EXPECT_EQ(TopPage(), 12u);
    EXPECT_EQ(HardKeys(), "CMacroRunningHKeyHandler");
    EXPECT_FALSE(app->OnUpdateMacroItem(kPlay).enabled);
    EXPECT_TRUE(app->OnUpdateMacroItem(kStop).enabled);

    ASSERT_TRUE(AdvanceUntil(macroClock, [&] { return Ended() && TopPage() != 12u; }));
    EXPECT_EQ(app->MacroPlayer().LastExitCode(), 0);
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
    EXPECT_EQ(CDisplayData().GetEventBar(), 1);
    EXPECT_FALSE(MessageShown(491));
    EXPECT_TRUE(app->OnUpdateMacroItem(kPlay).enabled);
}

// Every text a message line draws, in order. A free text stands only until
// the line's next paint, which may come (the frame changing its context)
// before a test looks: a test asks what was drawn, not what stands now.
class DrawnTexts : public QObject {
public:
    explicit DrawnTexts(CMessageLineDia* line) : m_line(line) { line->installEventFilter(this); }
    ~DrawnTexts() override
    {
        if (m_line)
            m_line->removeEventFilter(this);
    }
    bool Drew(const QString& part) const
    {
        return std::any_of(m_texts.begin(), m_texts.end(), [&](const QString& t) { return t.contains(part); });
    }
    std::string All() const
    {
        std::string all;
        for (const QString& t : m_texts)
            all += "\"" + t.toStdString() + "\" ";
        return all;
    }

protected:
    // The paint is handed on here, so that what it drew is known before the
    // next one.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_line || event->type() != QEvent::Paint || m_painting)
            return false;
        m_painting = true;
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        if (m_line)
            m_texts.push_back(m_line->GetShownText());
        return true;
    }

private:
    QPointer<CMessageLineDia> m_line;
    std::vector<QString> m_texts;
    bool m_painting = false;
};

// A line the player cannot carry out ends the macro with error 110 and
// shows the line on the message line.
TEST_F(MacroApp, ABadLineEndsTheMacroAndShowsItself)
{
    CInstantMacroClock instant;
    StartWith(instant);
    const DrawnTexts drawn(app->GetMessageLine());
    WriteFile(kMacroPath, "SETGRID 1\r\nBOGUS 7\r\nSETEVENTBAR 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    app->PushMacroContext();
    ASSERT_TRUE(PumpUntil([&] { return Ended() && TopPage() != 12u; }));
    EXPECT_EQ(app->MacroPlayer().LastExitCode(), 1);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 110);
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
    EXPECT_EQ(CDisplayData().GetEventBar(), 0);
    // The line's free text is drawn at the next paint.
    ASSERT_TRUE(PumpUntil([&] { return drawn.Drew("BOGUS 7"); })) << drawn.All();
}

// The macro stands in its first pause (the clock does not move): the menu
// and its soft keys halt, continue and stop it.
TEST_F(MacroApp, HaltContinueAndStopFromTheMenuAndTheMacroKeys)
{
    CManualMacroClock still;
    StartWith(still);
    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    app->PushMacroContext();
    const std::string idleKnob = Knob();

    Frame().OnCommand(kHalt);
    EXPECT_EQ(app->GetMacroState(), kMacroHalted);
    EXPECT_EQ(app->m_HelpContext, 1000000294u);
    EXPECT_EQ(Knob(), "CRPGHandler");  // the knob works while halted
    EXPECT_EQ(app->OnUpdateMacroItem(kHalt).textPhrase, 6);
    EXPECT_TRUE(app->OnUpdateMacroItem(kHalt).enabled);

    // Continued from the event table, the macro goes on in the trace view.
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    app->m_pCurrentSKeyHandler->OnSoftKey1();  // continue
    EXPECT_EQ(app->GetMacroState(), kMacroPlaying);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(Knob(), idleKnob);
    EXPECT_EQ(HardKeys(), "CMacroRunningHKeyHandler");
    EXPECT_EQ(app->OnUpdateMacroItem(kHalt).textPhrase, 4);
    EXPECT_TRUE(MessageShown(491));  // the menu shows a playing macro

    app->m_pCurrentSKeyHandler->OnSoftKey1();  // halt again: the hard keys act
    EXPECT_EQ(app->GetMacroState(), kMacroHalted);
    EXPECT_EQ(HardKeys(), "CHKeyHandler");

    Frame().OnCommand(kStop);
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);
    ASSERT_TRUE(PumpUntil([&] { return Ended() && TopPage() != 12u; }));
    EXPECT_EQ(CDeviceSettings().GetGrid(), 0);  // no line ran after the stop
    EXPECT_FALSE(MessageShown(491));
}

// The popup menu's macro items, as it opens, follow the macro state; the
// recording's greying reaches the items that start other macros.
TEST_F(MacroApp, ThePopupMenusMacroItemsFollowTheState)
{
    CManualMacroClock still;
    StartWith(still);
    CPopupMenus& popups = app->PopupMenus();
    CPopupMenu* macroMenu = popups.PopupOf(kHalt);
    ASSERT_NE(macroMenu, nullptr);
    const auto opened = [&] {
        emit macroMenu->aboutToShow();
        return std::vector<bool>{macroMenu->IsEnabled(kPlay), macroMenu->IsEnabled(kHalt),
                                 macroMenu->IsEnabled(kStop), macroMenu->IsEnabled(kStartRecording),
                                 macroMenu->IsEnabled(kStopRecording)};
    };
    EXPECT_EQ(opened(), (std::vector<bool>{true, false, false, true, false}));

    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    app->PushMacroContext();
    EXPECT_EQ(opened(), (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(macroMenu->FindCommand(kHalt)->text(), GetPhrase(4));
    Frame().OnCommand(kHalt);
    opened();
    EXPECT_EQ(macroMenu->FindCommand(kHalt)->text(), GetPhrase(6));  // "Continue Macro"
    Frame().OnCommand(kStop);
    ASSERT_TRUE(PumpUntil([&] { return Ended() && TopPage() != 12u; }));
    EXPECT_EQ(opened(), (std::vector<bool>{true, false, false, true, false}));

    popups.EnableRecordingItems(0);
    for (uint32_t id : {32880u, 33080u, 33081u, kPlay})
        EXPECT_FALSE(popups.PopupOf(id)->IsEnabled(id)) << id;
    popups.EnableRecordingItems(1);
    for (uint32_t id : {32880u, 33080u, 33081u, kPlay})
        EXPECT_TRUE(popups.PopupOf(id)->IsEnabled(id)) << id;
}

// The measurement-stop event of the loop resumes a macro that waits for it.
TEST_F(MacroApp, TheMeasurementStopEventResumesTheWaitingMacro)
{
    // The clock stands still: the measurement starts after PlayMacro (which
    // stops a running one) and before the thread's first line.
    CManualMacroClock clock;
    StartWith(clock);
    WriteFile(kMacroPath, "WAITFORSTOPMEASUREMENT\r\nSETGRID 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    CMeasParameters meas;
    meas.StartMeasurement();
    ASSERT_TRUE(AdvanceUntil(clock, [&] { return app->GetMacroState() == kMacroWaitingForStop; }));
    Pump();
    EXPECT_EQ(CDeviceSettings().GetGrid(), 0);

    meas.StopMeasurement();  // as the measurement process ends it
    ASSERT_TRUE(AdvanceUntil(clock, [&] { return Ended(); }));
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
}

// Halted while it waits, the macro stays halted when the measurement ends,
// and goes on only when continued.
// Another process ends the instrument while the macro has ended or hangs:
// the loop ends, and the program (the application going, as at the end of
// the program) does too, within a generous limit.
void EndOnTheTerminateEvent(std::unique_ptr<TestApp>& app)
{
    QTimer terminate;
    terminate.setSingleShot(true);
    QObject::connect(&terminate, &QTimer::timeout, [&] { app->m_hWaitHandles[kWaitTerminate]->Set(); });
    terminate.start(100);
    const testsupport::Deadline deadline(std::chrono::seconds(60), "the program's end on the terminate event");
    EXPECT_EQ(app->Run(), 0);
    ForgetPendingEvents(*app);
    app.reset();
}

// Whether a thread of this process has the name (and, given a system
// call's number, waits in that call).
bool ThreadNamed(const std::string& name, std::optional<long> inCall = std::nullopt)
{
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name)
            continue;
        if (!inCall)
            return true;
        long call = -1;
        std::ifstream(task.path() / "syscall") >> call;
        if (call == *inCall)
            return true;
    }
    return false;
}

// A LOAD of a FIFO ends the macro at once with error 110 (its open would
// wait for a writer for good, and neither the stop key nor the end of the
// program could end the macro then); the terminate event then ends the
// program.
TEST_F(MacroApp, ALoadOfAFifoEndsTheMacroWithError110AndTheTerminateEventEndsTheProgram)
{
    CInstantMacroClock instant;
    StartWith(instant);
    testsupport::Fifo fifo(*os::MapPath("C:\\QM6203\\TRACES\\PIPE.SOR"));
    ASSERT_TRUE(fifo.Made());
    WriteFile(kMacroPath, "LOAD C:\\QM6203\\TRACES\\PIPE.SOR\r\nSETGRID 1\r\nEND");
    {
        testsupport::FifoWatch watch(fifo.Path());
        ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
        ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
        EXPECT_FALSE(watch.Fired()) << "the LOAD waited for the FIFO's other end";
    }
    EXPECT_EQ(app->MacroPlayer().LastExitCode(), 1);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 110);
    EXPECT_EQ(CDeviceSettings().GetGrid(), 0) << "the macro ended at the LOAD";
    EndOnTheTerminateEvent(app);
}

// A macro caught in a port that takes no more bytes (its output stopped:
// the write does not return) does not keep the program from ending on the
// terminate event. The thread left behind ends once the port takes its
// bytes, and touches nothing that went with the program.
TEST_F(MacroApp, TheTerminateEventEndsTheProgramWhileTheMacroHangsInAPort)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string port = ptsname(master);
    setenv("OTDR_COM1", port.c_str(), 1);
    const int held = open(port.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(tcflow(held, TCOOFF), 0);

    CInstantMacroClock instant;
    StartWith(instant);
    WriteFile(kMacroPath, "SEND_TO_COM1 \"hello\"\r\nSETGRID 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    // The macro writes into the stopped output.
    ASSERT_TRUE(PumpUntil([&] { return ThreadNamed("macro", SYS_write); }));
    EndOnTheTerminateEvent(app);

    ASSERT_EQ(tcflow(held, TCOON), 0);
    std::string got;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            char buffer[64];
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, static_cast<std::size_t>(n));
            }
            return got.find("hello") != std::string::npos && !ThreadNamed("macro");
        },
        std::chrono::seconds(60)))
        << got;
    EXPECT_EQ(CDeviceSettings().GetGrid(), 0) << "the stopped macro went no further";
    close(held);
    close(master);
    unsetenv("OTDR_COM1");
}

TEST_F(MacroApp, AHaltWhileWaitingOutlastsTheMeasurement)
{
    CManualMacroClock clock;
    StartWith(clock);
    WriteFile(kMacroPath, "WAITFORSTOPMEASUREMENT\r\nSETGRID 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    app->PushMacroContext();
    CMeasParameters meas;
    meas.StartMeasurement();
    ASSERT_TRUE(AdvanceUntil(clock, [&] { return app->GetMacroState() == kMacroWaitingForStop; }));

    Frame().OnCommand(kHalt);
    EXPECT_EQ(app->GetMacroState(), kMacroHaltedWhileWaiting);
    EXPECT_EQ(Knob(), "CRPGHandler");
    meas.StopMeasurement();
    ASSERT_TRUE(PumpUntil([&] { return app->GetMacroState() == kMacroHalted; }));
    for (int i = 0; i < 30; ++i)
        clock.Advance(std::chrono::milliseconds(100));
    Pump();
    EXPECT_EQ(CDeviceSettings().GetGrid(), 0);

    Frame().OnCommand(kHalt);
    ASSERT_TRUE(AdvanceUntil(clock, [&] { return Ended(); }));
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
}

// The Easy-mode user key of a macro starts it, and its context follows
// 500 ms later on the user interface's clock. A setting of the same name
// stays unused: the macro wins.
TEST_F(MacroApp, TheEasyKeyStartsTheMacroAndItsContextFollows)
{
    CManualMacroClock still;
    StartWith(still);
    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    CMeasParameters params;
    const uint32_t stop = params.GetStopValue(-1);
    ASSERT_EQ(params.SetStopValue(stop == 40000000 ? 2000000 : 40000000, -1), 0);
    ASSERT_EQ(CMeasIniData().Store("RUN.MAC"), 0);
    ASSERT_EQ(params.SetStopValue(stop, -1), 0);
    ASSERT_TRUE(fs::exists(*os::MapPath("C:\\QM6203\\CONFIG\\RUN.MAC")));
    std::snprintf(app->m_UserKeyNames[0], kUserKeyNameSize, "RUN.MAC");
    app->m_DialogStack.Push(nullptr, new CCraftSKeyHandler, nullptr, nullptr);
    const uint32_t easyPage = TopPage();

    app->m_pCurrentSKeyHandler->OnSoftKey1();
    EXPECT_EQ(app->GetMacroState(), kMacroPlaying);
    EXPECT_EQ(TopPage(), easyPage);
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(TopPage(), 12u);

    ASSERT_TRUE(AdvanceUntil(still, [&] { return Ended() && TopPage() == easyPage; }));
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);    EXPECT_EQ(params.GetStopValue(-1), stop);
}

// KEY_SIMULATION's keys go the way of front-panel keys, to the top context.
TEST_F(MacroApp, SimulatedKeysReachTheTopContext)
{
    CInstantMacroClock instant;
    StartWith(instant);
    PushRecorders();
    WriteFile(kMacroPath, "KEY_SIMULATION 11\r\nKEY_SIMULATION 16\r\nKEY_SIMULATION 5\r\n"
                          "KEY_SIMULATION 18\r\nKEY_SIMULATION 17\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    ASSERT_TRUE(PumpUntil([&] { return Has(app->log, "Push"); }));
    Log keys;
    for (const std::string& line : app->log)
        if (line == "SK1" || line == "SK6" || line == "TraceEventView" || line == "Push")
            keys.push_back(line);
    EXPECT_EQ(keys, (Log{"SK1", "SK6", "TraceEventView", "Push"}));
}

TEST_F(MacroApp, ARecordingIsNamedRecordedAndClosedWithEnd)
{
    CInstantMacroClock instant;
    StartWith(instant);
    fs::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\"));
    fs::remove(*os::MapPath("C:\\QM6203\\MACROS\\REC.MAC"));

    // Cancelled, the greyed items come back.
    Frame().OnCommand(kStartRecording);
    EXPECT_TRUE(Has(app->log, "recording items 0"));
    EXPECT_EQ(std::string(app->m_pCurrentDialog->metaObject()->className()), "CTextInput");
    app->m_pCurrentHKeyHandler->OnEscape();
    // The stack deletes the entry's dialog from the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Has(app->log, "recording items 1"));
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);

    app->log.clear();
    Frame().OnCommand(kStartRecording);
    auto* input = static_cast<CTextInput*>(app->m_pCurrentDialog);
    for (char c : std::string("REC"))
        input->InsertChar(c);
    input->OnAccept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
    EXPECT_FALSE(Has(app->log, "recording items 1"));  // greyed while recording
    EXPECT_EQ(app->GetMacroState(), kMacroRecording);
    EXPECT_TRUE(app->OnUpdateMacroItem(kStopRecording).enabled);
    EXPECT_FALSE(app->OnUpdateMacroItem(kPlay).enabled);
    EXPECT_TRUE(MessageShown(491));
    EXPECT_FALSE(GetPhrase(491).contains(QStringLiteral("play"), Qt::CaseInsensitive)) << GetPhrase(491).toStdString();

    CDeviceSettings().SetGrid(1);
    Frame().OnCommand(kStopRecording);
    EXPECT_EQ(ReadFile("C:\\QM6203\\MACROS\\REC.MAC"), "SetGrid 1\r\nEND");
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);
    EXPECT_TRUE(Has(app->log, "recording items 1"));
    EXPECT_FALSE(MessageShown(491));
    EXPECT_EQ(app->m_pMacroFile, nullptr);
    CDeviceSettings().SetGrid(0);  // no longer recorded
    EXPECT_EQ(ReadFile("C:\\QM6203\\MACROS\\REC.MAC"), "SetGrid 1\r\nEND");

    // A name entry that fails (the macro exists) gives the items back too.
    app->log.clear();
    Frame().OnCommand(kStartRecording);
    input = static_cast<CTextInput*>(app->m_pCurrentDialog);
    for (char c : std::string("REC"))
        input->InsertChar(c);
    input->OnAccept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 117);
    Log items;
    for (const std::string& line : app->log)
        if (line.rfind("recording items", 0) == 0)
            items.push_back(line);
    EXPECT_EQ(items, (Log{"recording items 0", "recording items 1"}));
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);

    // Stop Recording without a file still ends in state 1 with the items on.
    app->log.clear();
    Frame().OnCommand(kStopRecording);
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);
    EXPECT_TRUE(Has(app->log, "recording items 1"));
}

// On a full disk the recording does not start: the macro's error, no file,
// and the menu as before; the next start, with room, records.
TEST_F(MacroApp, ARecordingOnAFullDiskIsRefusedAtItsStart)
{
    CInstantMacroClock instant;
    StartWith(instant);
    fs::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\"));
    setenv("OTDR_FAULT_NO_SPACE", "FULL.MAC", 1);
    Frame().OnCommand(kStartRecording);
    auto* input = static_cast<CTextInput*>(app->m_pCurrentDialog);
    for (char c : std::string("FULL"))
        input->InsertChar(c);
    input->OnAccept();
    unsetenv("OTDR_FAULT_NO_SPACE");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 130);
    EXPECT_EQ(app->GetMacroState(), kMacroIdle);
    EXPECT_FALSE(MessageShown(491));
    EXPECT_TRUE(app->OnUpdateMacroItem(kStartRecording).enabled);
    EXPECT_TRUE(Has(app->log, "recording items 1"));
    EXPECT_TRUE(fs::is_empty(*os::MapPath("C:\\QM6203\\MACROS\\")));
    StartRecording("FULL");
}

// The menu's Play Macro lists the macro folder; the chosen file plays, the
// dialog goes at once and the macro's context follows 500 ms later.
TEST_F(MacroApp, ThePlayMacroDialogStartsTheChosenMacro)
{
    CManualMacroClock still;
    StartWith(still);
    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    WriteFile("C:\\QM6203\\MACROS\\OTHER.MAC", "SETEVENTBAR 1\r\nEND");
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    const int root = app->m_DialogStack.GetCount();

    Frame().OnCommand(kPlay);
    EXPECT_EQ(app->m_HelpContext, 1000000046u);
    auto* dia = dynamic_cast<CPlayMacroDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dia, nullptr);
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\MACROS\\");
    EXPECT_EQ(SoftKeys() + " " + HardKeys() + " " + Knob(), "CFileSKeyHandler CDummyHKeyHandler CSListRPGHandler");
    EXPECT_EQ(dia->windowTitle(), GetPhrase(134));
    // The drive key goes to the floppy and back to the macro folder.
    fs::create_directories(*os::MapPath("A:\\"));
    app->m_pCurrentSKeyHandler->OnSoftKey4();
    EXPECT_EQ(dia->GetCategoryFolder(), "A:\\");
    app->m_pCurrentSKeyHandler->OnSoftKey4();
    EXPECT_EQ(dia->GetCategoryFolder(), "C:\\QM6203\\MACROS\\");
    EXPECT_GE(RowOf(*dia, "OTHER.MAC"), 0);
    const int row = RowOf(*dia, "RUN.MAC");
    ASSERT_GE(row, 0);
    dia->SelectRow(row);
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR")) {
        QCoreApplication::processEvents();
        const QImage shot = dia->grab().toImage();
        int dark = 0;  // the listing's texts
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
        EXPECT_GT(dark, 100);
        shot.save(QString::fromLocal8Bit(dir) + "/play_macro.png");
    }
    app->m_pCurrentRPGHandler->Push();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(app->GetMacroState(), kMacroPlaying);
    EXPECT_EQ(app->m_DialogStack.GetCount(), root);
    EXPECT_NE(TopPage(), 12u);
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(TopPage(), 12u);
    ASSERT_TRUE(AdvanceUntil(still, [&] { return Ended() && TopPage() != 12u; }));
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
    EXPECT_EQ(CDisplayData().GetEventBar(), 0);  // the other macro did not run
    EXPECT_EQ(app->m_DialogStack.GetCount(), root);
}

// Chosen while a recording runs (the menu greys it then), the player refuses:
// the dialog goes, the recording goes on and no context comes.
TEST_F(MacroApp, ThePlayMacroDialogRefusesWhileRecording)
{
    CInstantMacroClock instant;
    StartWith(instant);
    fs::remove(*os::MapPath("C:\\QM6203\\MACROS\\REC.MAC"));
    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    StartRecording("REC");
    const int depth = app->m_DialogStack.GetCount();
    Frame().OnCommand(kPlay);
    auto* dia = dynamic_cast<CPlayMacroDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dia, nullptr);
    dia->SelectRow(RowOf(*dia, "RUN.MAC"));
    GenerateError(0);
    dia->ActivateSelection();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 108);
    EXPECT_EQ(app->GetMacroState(), kMacroRecording);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_NE(TopPage(), 12u);
    Frame().OnCommand(kStopRecording);
    EXPECT_EQ(ReadFile("C:\\QM6203\\MACROS\\REC.MAC"), "END");
}

// Copy Macros copies between the macro folder and the floppy, from the
// current device; Delete Macros works on the hard disk's macros and asks first.
TEST_F(MacroApp, CopyAndDeleteMacrosWorkOnTheMacroFolder)
{
    CInstantMacroClock instant;
    StartWith(instant);
    fs::remove_all(*os::MapPath("A:\\"));
    fs::create_directories(*os::MapPath("A:\\"));
    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    WriteFile("C:\\QM6203\\MACROS\\TWO.MAC", "END");
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    const int root = app->m_DialogStack.GetCount();

    Frame().OnCommand(kCopyMacros);
    EXPECT_EQ(app->m_HelpContext, 1000000253u);
    auto* copy = dynamic_cast<CCopyFilesDia*>(app->m_pCurrentDialog);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCategoryFolder(), "C:\\QM6203\\MACROS\\");
    EXPECT_EQ(copy->GetDestinationFolder(), "A:\\");
    EXPECT_EQ(SoftKeys() + " " + HardKeys() + " " + Knob(),
              "CMultiSKeyHandler CDummyHKeyHandler CSMultiListRPGHandler");
    Mark(*copy, "RUN.MAC");
    GenerateError(0);
    app->m_pCurrentSKeyHandler->OnSoftKey6();
    EXPECT_EQ(CDataObject().GetErrorNumber(), 0);
    EXPECT_EQ(ReadFile("A:\\RUN.MAC"), "SETGRID 1\r\nEND");
    EXPECT_FALSE(fs::exists(*os::MapPath("A:\\TWO.MAC")));
    app->m_DialogStack.PopToRoot();

    // From the floppy, the floppy is the source.
    CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
    Frame().OnCommand(kCopyMacros);
    copy = dynamic_cast<CCopyFilesDia*>(app->m_pCurrentDialog);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCategoryFolder(), "A:\\");
    EXPECT_EQ(copy->GetDestinationFolder(), "C:\\QM6203\\MACROS\\");
    app->m_DialogStack.PopToRoot();

    // Delete: the hard disk's macros even with the floppy current.
    Frame().OnCommand(kDeleteMacros);
    EXPECT_EQ(app->m_HelpContext, 1000000293u);
    auto* del = dynamic_cast<CDeleteFilesDia*>(app->m_pCurrentDialog);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->GetCategoryFolder(), "C:\\QM6203\\MACROS\\");
    Mark(*del, "TWO.MAC");
    app->m_pCurrentSKeyHandler->OnSoftKey6();
    auto* question = dynamic_cast<CDeleteFilesConfDia*>(app->m_pCurrentDialog);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(fs::exists(*os::MapPath("C:\\QM6203\\MACROS\\TWO.MAC")));  // nothing before the answer
    question->OnOK();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fs::exists(*os::MapPath("C:\\QM6203\\MACROS\\TWO.MAC")));
    EXPECT_TRUE(fs::exists(*os::MapPath(kMacroPath)));
    app->m_DialogStack.PopToRoot();
    EXPECT_EQ(app->m_DialogStack.GetCount(), root);
}

// Halted in the event table the knob is the event table's; the View menu's
// Trace gives the plain knob, and the macro stays halted in its context.
TEST_F(MacroApp, HaltedInTheEventTableTheKnobFollowsTheView)
{
    CManualMacroClock still;
    StartWith(still);
    WriteFile(kMacroPath, "SETGRID 1\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    app->PushMacroContext();
    const std::string macroKnob = Knob();
    Frame().OnCommand(kViewEventTable);
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_EVENT_TABLE);
    EXPECT_EQ(Knob(), macroKnob);  // a playing macro keeps the knob

    Frame().OnCommand(kHalt);
    EXPECT_EQ(app->GetMacroState(), kMacroHalted);
    EXPECT_EQ(Knob(), "CEvtabRPGHandler");
    Frame().OnCommand(kViewTrace);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(Knob(), "CRPGHandler");
    EXPECT_EQ(app->GetMacroState(), kMacroHalted);
    EXPECT_EQ(TopPage(), 12u);

    Frame().OnCommand(kHalt);  // continue
    EXPECT_EQ(app->GetMacroState(), kMacroPlaying);
    EXPECT_EQ(Knob(), macroKnob);
    ASSERT_TRUE(AdvanceUntil(still, [&] { return Ended() && TopPage() != 12u; }));
    EXPECT_EQ(CDeviceSettings().GetGrid(), 1);
}

// The threshold dialog, accepted while recording, records both thresholds as
// the scan record holds them; playing the macro sets them back unchanged.
TEST_F(MacroApp, ARecordedThresholdDialogPlaysBackBothThresholds)
{
    CInstantMacroClock instant;
    StartWith(instant);
    fs::remove(*os::MapPath("C:\\QM6203\\MACROS\\THR.MAC"));
    CScanTrace scan;
    scan.SetReflEventThreshold(0, -1);
    scan.SetNonReflEventThreshold(250, -1);
    StartRecording("THR");

    Frame().OnCommand(kReflectiveThreshold);
    ASSERT_NE(dynamic_cast<CThresholdDia*>(app->m_pCurrentDialog), nullptr);
    app->m_pCurrentRPGHandler->Turn(3);  // from off: 14.0, 14.1, 14.2 dB
    app->m_pCurrentRPGHandler->Push();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int32_t refl = 0, nonRefl = 0;
    scan.GetReflEventThreshold(&refl, -1);
    ASSERT_EQ(refl, 14200);
    Frame().OnCommand(kStopRecording);
    const int current = static_cast<int>(CDataObject().GetCurrentTrace());
    EXPECT_EQ(ReadFile("C:\\QM6203\\MACROS\\THR.MAC"),
              "SetReflEventThreshold 14200 " + std::to_string(current) + "\r\nSetNonReflEventThreshold 250 " +
                  std::to_string(current) + "\r\nEND");

    scan.SetReflEventThreshold(30000, -1);
    scan.SetNonReflEventThreshold(900, -1);
    ASSERT_EQ(app->PlayMacro("C:\\QM6203\\MACROS\\THR.MAC"), 0);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }, std::chrono::seconds(60)));
    EXPECT_EQ(app->MacroPlayer().LastExitCode(), 0);
    scan.GetReflEventThreshold(&refl, -1);
    scan.GetNonReflEventThreshold(&nonRefl, -1);
    EXPECT_EQ(refl, 14200);
    EXPECT_EQ(nonRefl, 250);
}

// PRINTCURRENT and PRINTALL reach the print process, one request after the
// other: the second waits until the first has ended.
TEST_F(MacroApp, PrintLinesReachThePrintProcessInTurn)
{
    CManualMacroClock clock;
    StartWith(clock);
    traceviewtest::PlaceLinkTrace(0, 2000);
    CDataObject().SetCurrentTrace(0);
    ASSERT_TRUE(SettleDataEvents(*app));
    testsupport::Children kids(std::chrono::seconds(120));
    const pid_t print = kids.Spawn("talvern_app_peer", {"print", "2"});
    ASSERT_GT(print, 0);
    ASSERT_TRUE(kids.WaitFor(print, "ready"));

    WriteFile(kMacroPath, "PRINTCURRENT\r\nPRINTALL\r\nEND");
    ASSERT_EQ(app->PlayMacro(kMacroPath), 0);
    const auto printEnds = [&](uint32_t n) {
        // Another process: real time, bounded generously for a loaded machine.
        return AdvanceUntil(
            clock,
            [&] {
                SettleDataEvents(*app);
                return app->m_PrintEndCount == n;
            },
            std::chrono::seconds(60));
    };
    const uint32_t before = app->m_PrintEndCount;
    ASSERT_TRUE(printEnds(before + 1));
    EXPECT_EQ(kids.ReadReport(print), "print 1");
    ASSERT_TRUE(printEnds(before + 2));
    EXPECT_EQ(kids.ReadReport(print), "print 2");
    ASSERT_TRUE(AdvanceUntil(clock, [&] { return Ended(); }));
    EXPECT_EQ(app->MacroPlayer().LastExitCode(), 0);
    EXPECT_EQ(kids.Wait(print), 0);
    EXPECT_TRUE(answeredBoxes.empty()) << answeredBoxes.front();
}

TEST_F(MacroApp, TheSelftestIsRefusedWhileMeasuring)
{
    CInstantMacroClock instant;
    StartWith(instant);
    CMeasParameters meas;
    meas.StartMeasurement();
    GenerateError(0);
    Frame().OnCommand(kSelftest);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 45);
    meas.StopMeasurement();
}

// --- the About box ----------------------------------------------------------------

class AboutBox : public MacroApp {
protected:
    void SetUp() override
    {
        MacroApp::SetUp();
        StartWith(instant);
        fs::remove_all(*os::MapPath("A:\\"));
        fs::create_directories(*os::MapPath("A:\\"));
        previous = SetOkBoxAnswerer([this](const QString& text, const QString&) {
            boxes.push_back(text.toStdString());
            // The program has not run while its box is open.
            ranBeforeBox = fs::exists(*os::MapPath("A:\\RAN.TXT"));
        });
    }
    void TearDown() override
    {
        SetOkBoxAnswerer(previous);
        MacroApp::TearDown();
    }
    CAboutDia* Open()
    {
        Frame().OnCommand(kAbout);
        return dynamic_cast<CAboutDia*>(app->m_pCurrentDialog);
    }

    CInstantMacroClock instant;
    OkBoxAnswerer previous;
    std::vector<std::string> boxes;
    bool ranBeforeBox = false;
};

TEST_F(AboutBox, ShowsTheRevisionsAndNumbersAndClosesOnTheKnob)
{
    CHwData hw;
    ASSERT_EQ(hw.SetSerialNumber("QM-123456"), 0);
    ASSERT_EQ(hw.SetDSPSWRevision("2.07"), 0);
    ASSERT_EQ(hw.SetModuleNumber("M-4711"), 0);
    app->m_ChineseTextFlag = 1;

    CAboutDia* box = Open();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "About QM6203");
    EXPECT_EQ(box->GetItemText(CAboutDia::kNameItem), "OTDR QM6203");
    EXPECT_EQ(box->GetItemText(CAboutDia::kRevisionItem), "4.3 CH");
    EXPECT_EQ(box->GetItemText(CAboutDia::kSerialNumberItem), "QM-123456");
    EXPECT_EQ(box->GetItemText(CAboutDia::kDspRevisionItem), "2.07");
    EXPECT_EQ(box->GetItemText(CAboutDia::kModuleNumberItem), "M-4711");
    EXPECT_EQ(box->GetItemText(CAboutDia::kMainframeLabelItem), "Mainframe:");
    EXPECT_EQ(box->GetItemText(CAboutDia::kModuleLabelItem), "Module:");
    EXPECT_EQ(box->GetService(), CAboutDia::Service::None);
    EXPECT_EQ(std::string(app->m_pCurrentRPGHandler->GetClassName()), "CAboutRPGHandler");
    EXPECT_EQ(std::string(app->m_pCurrentSKeyHandler->GetClassName()), "CDummySKeyHandler");
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        box->grab().save(QString::fromLocal8Bit(dir) + "/about.png");

    app->m_pCurrentRPGHandler->Turn(1);
    EXPECT_EQ(app->m_pCurrentDialog, box);
    app->m_pCurrentRPGHandler->Push();
    EXPECT_NE(dynamic_cast<CAboutDia*>(app->m_pCurrentDialog), box);

    app->m_ChineseTextFlag = 0;
    box = Open();
    EXPECT_EQ(box->GetItemText(CAboutDia::kRevisionItem), "4.3");
    box->OnOK();
    EXPECT_NE(dynamic_cast<CAboutDia*>(app->m_pCurrentDialog), box);
}

TEST_F(AboutBox, TheServiceFloppysCommandWords)
{
    const struct {
        const char* line;
        CAboutDia::Service service;
        const char* log;    // what the program was asked
        size_t boxes;
    } cases[] = {
        {"addprinter and the rest of the line\r\n", CAboutDia::Service::AddPrinter, "printer setup", 0},
        {"CONTROLPANEL ADDPRINTER\r\n", CAboutDia::Service::AddPrinter, "printer setup", 0},
        {"ControlPanel\r\n", CAboutDia::Service::ControlPanel, "", 1},
        {"##explorer##", CAboutDia::Service::Explorer, "", 1},
        {"nothing to do\r\n", CAboutDia::Service::Nothing, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        app->log.clear();
        boxes.clear();
        WriteFile("A:\\SERVICE.QM", c.line);
        CAboutDia* box = Open();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetService(), c.service);
        EXPECT_EQ(Has(app->log, "printer setup"), std::string(c.log) == "printer setup");
        EXPECT_EQ(boxes.size(), c.boxes);
        box->OnOK();
    }
}

// The floppy's program runs after its box, directly (a name with shell
// characters stays a name), and the box waits until it has ended.
TEST_F(AboutBox, TheFloppysProgramRunsAfterItsBoxAndIsWaitedFor)
{
    WriteFile("A:\\SERVICE.QM", "\r\n");
    const std::string program = "A:\\T;X.EXE";
    WriteFile(program, "#!/bin/sh\nsleep 0.2\necho ran > RAN.TXT\n");
    ASSERT_EQ(::chmod(os::MapPath(program)->c_str(), 0755), 0);

    CAboutDia* box = Open();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetService(), CAboutDia::Service::Program);
    EXPECT_EQ(boxes, std::vector<std::string>{program});
    EXPECT_FALSE(ranBeforeBox);
    EXPECT_EQ(ReadFile("A:\\RAN.TXT"), "ran\n");  // ended before the box was made
}

}  // namespace
