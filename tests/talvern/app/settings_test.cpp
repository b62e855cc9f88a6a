// The Settings menu's commands in the program's frame: what each writes,
// the refusals while a measurement or the scan worker runs (the partial
// commands in their two orders), the continue command, the reflectance chart
// with an offset, the whole fibre's scatter waiting for the scan worker, the
// threshold dialogs and Store Setting.
#include "app_fixture.h"

#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/display/mparamdia.h"
#include "talvern/display/sectioneditor.h"
#include "talvern/shell/app/refrparam.h"
#include "talvern/display/thresholddia.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/popupmenuops.h"
#include "tests/talvern/display/display_fixture.h"

#include <filesystem>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// The application with its menu checks and section-editor calls recorded.
class SettingsApp : public TestApp {
public:
    // Each field holds the last value passed to its check and starts at 0. Nothing clears them
    // between the cases of a loop, so a value stands until the next check overwrites it.
    class Menus : public CPopupMenuOps {
    public:
        void CheckOptimization(int32_t o) override { optimization = o; }
        void CheckMeasurementState(int32_t s) override { state = s; }
        int32_t optimization = 0, state = 0;
    };
    // The application hands out its recorder here, so the checks the commands make through this
    // accessor land in `menus`, where the tests read them.
    CPopupMenuOps& GetPopupMenus() override { return menus; }
    Menus menus;
};

// A clock whose pauses let the scan worker end after `pausesLeft` of them.
class ScanEndingClock : public CManualUiClock {
public:
    // Stands in for a scan worker that ends during a wait: the command under test pauses on this
    // clock, and one of those pauses clears the running event.
    void Pause(std::chrono::milliseconds d) override
    {
        CManualUiClock::Pause(d);
        ++pauses;
        // With pausesLeft at 3, the first two pauses count down to 1 and the third reaches 0 and
        // resets the event. At 0 the left operand is false, so nothing is decremented and the scan
        // goes on for good.
        if (pausesLeft > 0 && --pausesLeft == 0)
            if (auto running = os::Event::OpenOrCreate("__ScanTraceRunning"))
                running->Reset();
    }
    int pausesLeft = 0;
    int pauses = 0;
};

// Plays the measurement and the scan worker by their flags alone: `params` starts and stops the
// measurement, and setting or resetting the `scan` event makes the worker look busy or done. The
// commands read the same state, so a test puts the flags in place, sends a command and reads the
// error number. Flags left on would make later commands refuse, which is why both SetUp and
// TearDown clear them.
class SettingsCommands : public AppTest {
protected:
    // A short trace in slot 0 with `events` (0 or 1) events in its table.
    void PlaceTraceWithEvents(int events)
    {
        displaytest::PlaceTrace(0, std::vector<uint16_t>(100, 20000), 2000000);
        CEventTable table;
        // Emptied first, since a caller may run this once per case and the event of the case
        // before would otherwise still be in the table.
        table.SetNumberOfEvents(0, -1);
        if (events) {
            EventDesc_st e{};
            e.position = 50000;
            e.index = 25;
            e.type = static_cast<event_type>(2);
            table.AddEvent(&e);
        }
        // Renewed last, once the event table has its final content, so that the application's
        // landmark table is built from this trace's events and not from those before.
        app->RenewLandmarkEventTable();
    }
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        // The recording application is created before Start(), and App() relies on its being this
        // type.
        app = std::make_unique<SettingsApp>();
        app->SetClock(&scanClock);
        Start();
        params.StopMeasurement();
        scan = os::Event::OpenOrCreate("__ScanTraceRunning");
        ASSERT_TRUE(scan);
        scan->Reset();
        // An error met while starting would otherwise be taken for the first command's.
        CDataObject().SetErrorNumber(0);
    }
    void TearDown() override
    {
        // The flags go down before the dialogs are popped and the application ends, also when a
        // failed assertion left a test half way with a measurement or a scan still on.
        params.StopMeasurement();
        scan->Reset();
        app->m_DialogStack.PopToRoot();
        AppTest::TearDown();
    }
    // The unchecked cast holds because SetUp puts a SettingsApp in `app`.
    SettingsApp& App() { return static_cast<SettingsApp&>(*app); }
    // Reads the error number and clears it, so each call reports what happened since the last one.
    // A second call in a row gives 0.
    int Error()
    {
        const int n = CDataObject().GetErrorNumber();
        CDataObject().SetErrorNumber(0);
        return n;
    }
    // A failed assertion leaves this helper, not the test that called it; the test goes on to its
    // own checks.
    void Command(uint32_t id) { ASSERT_TRUE(Frame().OnCommand(id)); }
    // Trace files in the hard disk's trace folder, where the save key saves.
    static std::size_t SavedTraces()
    {
        // Counts the entries of the folder, whatever they are, so callers compare a count before
        // with one after. It also makes the hard disk's root path the current storage, so it has
        // to be called before the save key is pressed.
        const std::filesystem::path folder = *os::MapPath("C:\\QM6203\\TRACES\\");
        // The directory iterator below throws when the folder does not exist.
        std::filesystem::create_directories(folder);
        CioHandle io;
        io.SetCurrentStorage(STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_HARDDISK);
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                      std::filesystem::directory_iterator()));
    }

    CMeasParameters params;
    std::optional<os::Event> scan;
    ScanEndingClock scanClock;
};

// Each command is sent twice, first with a measurement running, where error 45 must leave both
// parameters as they were, then with none, where it must write its value, check its menu entry and
// set its help topic.
TEST_F(SettingsCommands, OptimisationAndModeCommandsWriteTheWorkingParameters)
{
    struct Case {
        uint32_t command;
        int32_t optimization;  // 0: a mode command
        int32_t state;
        uint32_t help;
    };
    const Case kCases[] = {
        {32934, OPT_RESOLUTION, 0, 1000000166}, {32935, OPT_DYNAMIC, 0, 1000000165},
        {32936, OPT_LINEARITY, 0, 1000000167},  {32980, OPT_STANDARD, 0, 1000000168},
        {33071, 5, 0, 0},                       {32839, 0, MEAS_STATE_REFRESH, 1000000174},
        {33014, 0, MEAS_STATE_CW, 1000000177},  {32838, 0, MEAS_STATE_AVERAGING, 1000000173},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        // Every case starts from the same parameters, whatever the case before it wrote.
        params.SetOptimization(OPT_STANDARD, -1);
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        params.SetContinueMeasurement(1);
        const int32_t beforeOpt = params.GetOptimization(-1), beforeState = params.GetMeasurementState(-1);
        // Refused while a measurement runs.
        params.StartMeasurement();
        Command(c.command);
        EXPECT_EQ(Error(), 45);
        EXPECT_EQ(params.GetOptimization(-1), beforeOpt);
        EXPECT_EQ(params.GetMeasurementState(-1), beforeState);
        params.StopMeasurement();

        // Raised again so that the 0 read after a mode command is that command's own doing.
        params.SetContinueMeasurement(1);
        // The averaging command would otherwise find averaging already set, and a command that
        // wrote nothing would pass.
        if (c.state == MEAS_STATE_AVERAGING)
            params.SetMeasurementState(MEAS_STATE_REFRESH, -1);
        Command(c.command);
        EXPECT_EQ(Error(), 0);
        // For 33071 this expects 0, so the 1000000168 that the case before it set must not remain.
        EXPECT_EQ(app->m_HelpContext, c.help);
        if (c.optimization) {
            EXPECT_EQ(params.GetOptimization(-1), c.optimization);
            EXPECT_EQ(App().menus.optimization, c.optimization);
        } else {
            EXPECT_EQ(params.GetMeasurementState(-1), c.state);
            EXPECT_EQ(App().menus.state, c.state);
            EXPECT_EQ(params.GetContinueMeasurement(), 0);
        }
    }
}

TEST_F(SettingsCommands, SoftKey1OfTheFurtherFunctionsOpensTheParameterDialog)
{
    // The stack's depth shows whether a dialog was opened: it must be the same after the refusal
    // and again after key 6 has closed the dialog.
    const int depth = app->m_DialogStack.GetCount();
    params.StartMeasurement();
    CMoreKeyHandler().OnSoftKey1();
    EXPECT_EQ(Error(), 45);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    params.StopMeasurement();
    // No hardware here: the box about the missing pulse widths is answered.
    QString box;
    // The answerer holds a reference to the local `box`, so the previous one is put back as soon
    // as the dialog is up.
    const OkBoxAnswerer previous = SetOkBoxAnswerer([&](const QString& text, const QString&) { box = text; });
    CMoreKeyHandler().OnSoftKey1();
    SetOkBoxAnswerer(previous);
    EXPECT_EQ(box, "No valid pulsewidth array!");
    EXPECT_EQ(app->m_HelpContext, 1000000330u);
    auto* dialog = dynamic_cast<CMParamDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    // Opening the dialog also exchanges the knob, hard-key and soft-key handlers, and the soft
    // keys show label page 9.
    EXPECT_NE(dynamic_cast<CMParamRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
    EXPECT_NE(dynamic_cast<CDummyHKeyHandler*>(app->m_pCurrentHKeyHandler), nullptr);
    EXPECT_EQ(app->m_pCurrentSKeyHandler->GetLabelPage(), 9u);
    // Key 6 applies and closes.
    PressCurrentSoftKey(6);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
}

TEST_F(SettingsCommands, TheRunStopKeysLongPressSwitchesTheModeThroughTheMenuCommands)
{
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    app->OnModeRefresh();
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_REFRESH);
    app->OnModeAveraging();
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    // A refused command would not be silent here: no beep means that both switches were accepted.
    EXPECT_EQ(app->beeps, 0);
}

TEST_F(SettingsCommands, TheReflectanceChartAsksFirstWithAnOffset)
{
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    CTraceHandle traces;
    traces.SetHorizontalOffset(5000000, -1);
    // A marker that no command sets, so that a refused command which touched the help topic would
    // show.
    app->m_HelpContext = 7;
    // While measuring: refused, nothing changes, not even the help topic.
    params.StartMeasurement();
    Command(33010);
    EXPECT_EQ(Error(), 45);
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    EXPECT_EQ(traces.GetHorizontalOffset(-1), 5000000);
    EXPECT_EQ(app->m_HelpContext, 7u);
    params.StopMeasurement();

    // With an offset, the question; its yes clears the offset and enters the chart state.
    Command(33010);
    auto* question = dynamic_cast<CChartModeConfDia*>(app->m_pCurrentDialog);
    ASSERT_NE(question, nullptr);
    // While the question is open nothing has been written yet; state and offset change on its yes.
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    question->OnOK();
    EXPECT_EQ(traces.GetHorizontalOffset(-1), 0);
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_REFLECTANCE);
    EXPECT_EQ(App().menus.state, MEAS_STATE_REFLECTANCE);
    EXPECT_EQ(app->m_HelpContext, 1000000176u);

    // Without one, at once.
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    // The yes above left the offset at 0, so this part depends on the one before it: the same
    // command now opens no question, and the depth stays.
    const int depth = app->m_DialogStack.GetCount();
    Command(33010);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_REFLECTANCE);
}

TEST_F(SettingsCommands, ContinueOnlyWhatIsLeft)
{
    // With a time of 60 and a count of 60 nothing is left, so the command gives 400 and starts
    // nothing. With a count of 20 there are 40 to go, and it starts with the continue flag set.
    params.SetAveragingTime(60);
    CHwData hw;
    hw.SetAverageCnt(60, -1);
    Command(33013);
    EXPECT_EQ(Error(), 400);
    EXPECT_EQ(params.MeasurementStarted(), 0);
    hw.SetAverageCnt(20, -1);
    Command(33013);
    EXPECT_EQ(Error(), 0);
    EXPECT_NE(params.MeasurementStarted(), 0);
    EXPECT_EQ(params.GetContinueMeasurement(), 1);
    // A running measurement refuses.
    Command(33013);
    EXPECT_EQ(Error(), 45);
    // The menu state follows the application's flag.
    EXPECT_FALSE(Frame().OnUpdateContinueMeasurement());
}

// Several obstacles are set at once, and the error reported shows which is looked at first. The
// refractive index reports the measurement (45), then missing points (46), then the scan (326).
// The scatter reports missing points, then the scan, then the measurement. With a measurement
// running and no events both give 45, so the missing events (483) come after it.
TEST_F(SettingsCommands, ThePartialCommandsRefuseInTheirOrders)
{
    struct Case {
        const char* state;
        bool measuring, points, scanning, events;
        int refractiveIndex, scatter;  // the errors
    };
    const Case kCases[] = {
        {"measuring and scanning", true, true, true, true, 45, 326},
        {"measuring without points", true, false, false, true, 45, 46},
        {"no points while scanning", false, false, true, true, 46, 46},
        {"scanning", false, true, true, true, 326, 326},
        {"measuring, no events", true, true, false, false, 45, 45},
        {"no events", false, true, false, false, 483, 483},
        {"nothing in the way", false, true, false, true, 0, 0},
    };
    // In the event table's display mode: the table is filled, not brought up.
    displaytest::SetModes(DISPLAY_EVENT_TABLE, XSCALE_FULL);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.state);
        // Placing the trace anew gives it back its 100 points, which the case before may have set
        // to 0. The points are therefore taken away after this call, not before.
        PlaceTraceWithEvents(c.events ? 1 : 0);
        if (!c.points)
            CTraceHandle().SetNumPoints(0, -1);
        if (c.measuring)
            params.StartMeasurement();
        if (c.scanning)
            scan->Set();
        const int depth = app->m_DialogStack.GetCount();
        Command(33000);
        EXPECT_EQ(Error(), c.refractiveIndex);
        if (c.refractiveIndex == 0) {
            // The editor's context, on the refractive-index column.
            auto* knob = dynamic_cast<CRefrIndexRPGHandler*>(app->m_pCurrentRPGHandler);
            ASSERT_NE(knob, nullptr);
            EXPECT_EQ(knob->GetState(), 1u);
            // The editor is closed before the scatter command, so that it starts from the same
            // stack and the depth checked at the end counts for both commands.
            app->m_DialogStack.Pop(1);
        }
        Command(32999);
        EXPECT_EQ(Error(), c.scatter);
        if (c.scatter == 0) {
            auto* knob = dynamic_cast<CRefrIndexRPGHandler*>(app->m_pCurrentRPGHandler);
            ASSERT_NE(knob, nullptr);
            // The knob's state is the column being edited: 0 for the scatter, 1 for the refractive
            // index.
            EXPECT_EQ(knob->GetState(), 0u);
            app->m_DialogStack.Pop(1);
        }
        EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
        // Both flags go down whether or not this case raised them, or the next case would meet an
        // obstacle its row does not name.
        params.StopMeasurement();
        scan->Reset();
    }
}

// From the trace view, the partial commands bring the event table up first
// (the trace/event key of the current hard keys) and open its section editor
// on their column.
TEST_F(SettingsCommands, ThePartialCommandsFromTheTraceViewBringTheTableUp)
{
    for (const auto& [command, column] : {std::pair{33000, 1u}, std::pair{32999, 0u}}) {
        SCOPED_TRACE(command);
        // The first pass leaves the event table on display, so the trace view is put back for the
        // second command.
        displaytest::SetModes(DISPLAY_TRACE, XSCALE_FULL);
        app->SetDisplayMode(DISPLAY_TRACE);
        PlaceTraceWithEvents(1);
        const int depth = app->m_DialogStack.GetCount();
        Command(command);
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_EVENT_TABLE);
        ASSERT_NE(Frame().GetEventTable(), nullptr);
        EXPECT_TRUE(Frame().GetEventTable()->isVisible());
        auto* knob = dynamic_cast<CRefrIndexRPGHandler*>(app->m_pCurrentRPGHandler);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->GetState(), column);
        // Bringing the table up adds nothing to the stack; the one new level is the section
        // editor.
        EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
        // The hard keys of a dialog: the view keys do nothing, the save key
        // saves the trace.
        EXPECT_STREQ(app->m_pCurrentHKeyHandler->GetClassName(), "CDummyHKeyHandler");
        // This call also directs saving to the folder it counts, so it stands before the key
        // press.
        const std::size_t saved = SavedTraces();
        Press(Qt::Key_F5, Qt::NoModifier, 0x3F);
        EXPECT_EQ(SavedTraces(), saved + 1);
        EXPECT_EQ(Error(), 0);
        app->m_DialogStack.Pop(1);
    }
}

TEST_F(SettingsCommands, TheWholeFibresScatterWaitsForTheScanWorker)
{
    displaytest::PlaceTrace(0, std::vector<uint16_t>(100, 20000), 2000000);
    CCommunicate communicate;
    EventHandle stop = communicate.GetStopScanHandle();
    // Measuring: refused.
    params.StartMeasurement();
    Command(32823);
    EXPECT_EQ(Error(), 45);
    params.StopMeasurement();

    // The worker ends while we wait: the scan was asked to stop, the dialog opens.
    stop->Reset();
    scan->Set();
    scanClock.pausesLeft = 3;
    const auto start = scanClock.Now();
    Command(32823);
    EXPECT_TRUE(stop->IsSet());
    // The third pause ends the scan and no fourth follows, so the wait looks at the running event
    // after each pause. The count is not reset, so it also covers the time since SetUp.
    EXPECT_EQ(scanClock.pauses, 3);
    EXPECT_LT(scanClock.Now() - start, 10s);
    auto* dialog = dynamic_cast<CThresholdDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetMode(), 0u);
    dialog->OnCancel();

    // A worker that never ends: 326 after 10 s of the clock, nothing opens.
    scan->Set();
    scanClock.pausesLeft = 0;
    const int depth = app->m_DialogStack.GetCount();
    const auto waitStart = scanClock.Now();
    Command(32823);
    EXPECT_EQ(Error(), 326);
    // The time is measured on the test's clock, the one the command's pauses go through.
    EXPECT_GE(scanClock.Now() - waitStart, 10s);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth);
}

TEST_F(SettingsCommands, ThresholdCommandsOpenTheirModesInAnyState)
{
    // Both obstacles are up for the whole loop. Unlike the whole fibre's scatter, which opens mode
    // 0 and refuses with 45 here, these four commands open modes 1 to 4 regardless.
    params.StartMeasurement();
    scan->Set();
    struct Case {
        uint32_t command, mode, help;
    };
    for (Case c : {Case{32987, 1, 1000000172}, Case{32988, 2, 1000000172}, Case{33066, 3, 1000000295},
                   Case{33100, 4, 1000000332}}) {
        SCOPED_TRACE(c.command);
        Command(c.command);
        auto* dialog = dynamic_cast<CThresholdDia*>(app->m_pCurrentDialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetMode(), c.mode);
        EXPECT_EQ(app->m_HelpContext, c.help);
        dialog->OnCancel();
    }
}

TEST_F(SettingsCommands, RefractiveIndexTotalOpensTheBarsEditorOnce)
{
    params.StartMeasurement();
    Command(32788);
    EXPECT_EQ(Error(), 45);
    params.StopMeasurement();
    // The command compares this selection with its own, 6. Starting from 0 makes the first call
    // open the editor, and the second finds 6 and adds no level.
    app->m_ParameterSelection = 0;
    const int depth = app->m_DialogStack.GetCount();
    Command(32788);
    EXPECT_EQ(app->m_ParameterSelection, 6);
    EXPECT_NE(dynamic_cast<CRefrParamRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
    // Already selected: only the highlight moves.
    Command(32788);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth + 1);
    app->m_DialogStack.Pop(1);
}

TEST_F(SettingsCommands, StoreSettingWritesAFileTheRecallReads)
{
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    params.SetAveragingTime(240);
    params.SetStopValue(40000000, -1);
    Command(32946);
    auto* input = dynamic_cast<CSettingFileInput*>(app->m_pCurrentDialog);
    ASSERT_NE(input, nullptr);
    // The name is typed without an extension; the file on the disk has .SET after it.
    for (char ch : std::string("ROUTE7"))
        input->InsertChar(ch);
    input->OnAccept();
    EXPECT_EQ(Error(), 0);
    ASSERT_TRUE(std::filesystem::exists(*os::MapPath("C:\\QM6203\\CONFIG\\ROUTE7.SET")));
    // Other values overwrite the stored ones, so the 240 and 40000000 read at the end can only
    // have come back from the file.
    params.SetAveragingTime(30);
    params.SetStopValue(5000000, -1);
    CMeasIniData settings;
    settings.InitPath("C:\\QM6203\\CONFIG\\");
    ASSERT_EQ(settings.Recall("ROUTE7.SET"), 0);
    EXPECT_EQ(params.GetAveragingTime(), 240);
    EXPECT_EQ(params.GetStopValue(-1), 40000000u);
}

}  // namespace
