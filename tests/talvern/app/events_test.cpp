// The data-model event dispatch of the application: every row of the 37
// events with the handles it resets (in their order) and what it changes of
// the data model, DEVICE.INI, the files, the panes, the message line and the
// error box; the calls that reach later parts are recorded at their seams.
// Then the update operations' edge cases, the user-mode switch and the
// message-line ids.
#include "app_fixture.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/easykeys.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/overview.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/skeypanel.h"
#include "traceview_frame.h"
#include "tests/support/fresh_record.h"

#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// Builds a log entry as name, one space and decimal number, so Text("menu grid", 1) gives "menu
// grid 1". The recorders and some of the expectations share this function while others spell the
// entry out, so a change of the format breaks the literal ones.
std::string Text(const char* what, int32_t a)
{
    return std::string(what) + " " + std::to_string(a);
}

// The popup menus' operations, written into the log.
class RecordingMenus : public CPopupMenuOps {
public:
    // Keeps a reference to the caller's log, not a copy, so the log has to outlive this object.
    // Entries of the menus and of the application's own seams land in the same list and keep their
    // common order of calls.
    explicit RecordingMenus(Log& log) : m_log(log) {}
    void CheckOptimization(int32_t v) override { m_log.push_back(Text("menu optimization", v)); }
    void CheckMeasurementState(int32_t v) override { m_log.push_back(Text("menu state", v)); }
    void SetContinueMeasurement(int32_t v) override { m_log.push_back(Text("menu continue", v)); }
    void EnableMeasurementItems(int32_t on, int32_t twoTrace) override
    {
        // The one menu operation here with two values: both go into a single entry, the two-trace
        // flag last, as in "menu measurement items 1 1" after a measurement stop and "0 0" after a
        // start.
        m_log.push_back(Text("menu measurement items", on) + " " + std::to_string(twoTrace));
    }
    void CheckABReadOut(int32_t v) override { m_log.push_back(Text("menu ab", v)); }
    void CheckAnalysisMode(int32_t v) override { m_log.push_back(Text("menu analysis", v)); }
    void CheckScanRunning(int32_t v) override { m_log.push_back(Text("menu scan", v)); }
    void CheckEventTableLocked(int32_t v) override { m_log.push_back(Text("menu locked", v)); }
    void CheckDisplayMode(int32_t v) override { m_log.push_back(Text("menu display", v)); }
    void CheckEventBar(int32_t v) override { m_log.push_back(Text("menu event bar", v)); }
    void CheckGrid(int32_t v) override { m_log.push_back(Text("menu grid", v)); }
    void CheckCentreTrace(int32_t v) override { m_log.push_back(Text("menu centre", v)); }
    void CheckLineStyle(int32_t v) override { m_log.push_back(Text("menu dotted", v)); }
    void EnableHorizontalOffsetItems(int32_t v) override { m_log.push_back(Text("menu offset items", v)); }
    void CheckLanguage(int32_t v) override { m_log.push_back(Text("menu language", v)); }
    void CheckStorage(int32_t v) override { m_log.push_back(Text("menu storage", v)); }
    void CheckPrintDevice(int32_t v) override { m_log.push_back(Text("menu print device", v)); }
    void CheckLengthUnit(int32_t v) override { m_log.push_back(Text("menu unit", v)); }

private:
    Log& m_log;
};

// The application with its seams into later parts recorded and the resets
// of the wait handles counted.
class EventApp : public TestApp {
public:
    // The log belongs to the base class, which is constructed before the members, so the recorder
    // can bind to it here.
    EventApp() : menus(log) {}
    // Handled, without a line of the log: the log holds what the rows did.
    void OnDataEvent(uint16_t index) override
    {
        // Noted before the dispatch, so an event handled from inside a row would still stand
        // behind the row that caused it, and handled.front() is the first event that arrived.
        handled.push_back(index);
        COtdrApp::OnDataEvent(index);
    }
    void ResetWaitEvent(int32_t index) override
    {
        // The index is noted and the call then goes on to the fixture, so the record can be
        // compared without taking the reset itself out of the row.
        resets.push_back(index);
        TestApp::ResetWaitEvent(index);
    }
    CPopupMenuOps& GetPopupMenus() override { return menus; }
    // This seam and the next three stop at the log: the base class is not called, so a test can
    // tell that the row asked for the switch but sees no effect of it in the frame.
    void SetAnalysisMode(int32_t force) override { log.push_back(Text("frame analysis", force)); }
    void RefreshAnalysisMode() override { log.push_back("frame refresh analysis"); }
    void EnableDisplayModeMenus(int32_t mode) override { log.push_back(Text("frame display menus", mode)); }
    void SetLengthUnit(int32_t unit) override { log.push_back(Text("frame unit", unit)); }
    // The macro state as a plain value: the rows' moves are checked here,
    // the player's own in macro_app_test.
    void ResumeMacroThread() override { log.push_back("resume macro"); }
    int32_t GetMacroState() const override { return macroState; }
    void SetMacroState(int32_t state) override { macroState = state; }
    // State 1 is one that a measurement stop leaves alone, so rows that do not set a macro state
    // of their own add no "resume macro" entry to the log.
    int32_t macroState = 1;
    void FillEventTable() override { log.push_back("fill event table"); }
    // The mode reaches the data model, as the frame's switch will write it.
    void SetDisplayMode(int32_t mode) override
    {
        log.push_back(Text("frame display mode", mode));
        // Writing the mode through matters for what follows in the same row: code that reads the
        // display mode after the switch finds the new one, and not the mode that the test had set
        // before.
        CDisplayData().SetDisplayMode(static_cast<display_mode>(mode));
    }
    void RestoreTraceBackup() override { log.push_back("restore backup"); }
    CLandmarkEventTable* RenewLandmarkEventTable() override
    {
        log.push_back("renew table");
        // Unlike the plain recorders this one does the work as well, because some tests look into
        // the renewed table, for instance for the number of its event objects.
        return TestApp::RenewLandmarkEventTable();
    }

    // The handle indexes in the order of their resets, the row's own first. Clear empties the
    // list, so after Row it holds the resets of that one row.
    std::vector<int32_t> resets;
    RecordingMenus menus;
};

bool Has(const Log& log, const std::string& entry)
{
    // Compares whole entries: a missing number or another value is no match. It tells neither how
    // often nor when the entry was written; tests that need that compare the complete log instead.
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// `part` in `all`, in its order.
bool InOrder(const std::vector<int32_t>& all, const std::vector<int32_t>& part)
{
    // Searches on from the last hit, so other indexes may stand between the wanted ones. With all
    // = {0, 29, 1, 9}, the part {29, 9} is found but {9, 29} is not, since nothing follows the 9.
    // An empty part is found in any list.
    auto at = all.begin();
    for (const int32_t i : part) {
        at = std::find(at, all.end(), i);
        if (at == all.end())
            return false;
        // Steps past the hit so that one entry cannot serve twice. The current-trace row depends
        // on it: its list names 29 two times and needs two separate resets.
        ++at;
    }
    return true;
}

// The rows' set-ups and checks reach the fixture's helpers.
class Events : public testsupport::FreshRecord {
public:
    void SetUp() override
    {
        std::string error;
        // The shipped files, the trace in slot 0 and its file name are in place before
        // InitInstance, so the application starts on them. What the start signals is handled by
        // Settle, and each test begins with no event pending.
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        traceviewtest::EmptySlots();
        traceviewtest::PlaceLinkTrace(0, 4000);
        // The data-model classes are made on the spot here and throughout the tests. Their objects
        // hold no state of their own that matters: what one temporary sets, the next one reads,
        // and the application sees it too.
        CDocumentary().SetFilename(const_cast<char*>("FIBRE01.SOR"), 0);
        app = std::make_unique<EventApp>();
        app->SetClock(&clock);
        ASSERT_EQ(app->InitInstance(), 1);
        Settle();
        ASSERT_FALSE(app->m_KeysLocked);
    }
    // Destroys the application at the end of the test body, while the clock it was given by
    // pointer and the rest of the fixture still exist.
    void TearDown() override { app.reset(); }

    // Every signalled event handled, lowest index first, as the loop does.
    void Settle()
    {
        // FAIL returns from Settle alone. The test that called it is marked as failed but runs on,
        // so the errors that follow such a message may be mere consequences of it.
        if (!SettleDataEvents(*app))
            FAIL() << "the events do not settle";
    }
    void Clear()
    {
        // The three records are emptied together; a check that combines them, such as an exact
        // reset list with an empty log, would otherwise mix two rows.
        app->log.clear();
        app->resets.clear();
        app->handled.clear();
    }
    // The row of `index`, handled alone: what the set-up signalled first.
    void Row(uint16_t index)
    {
        // Settling comes first because setters signal events of their own. Their log entries are
        // thrown away, but what they changed in the panes or in DEVICE.INI stays. A set-up whose
        // effect must come from the row alone therefore writes to the record directly, past the
        // setter. The event is then dispatched by call, whether or not its handle is signalled.
        Settle();
        Clear();
        app->OnDataEvent(index);
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    CTraceViewDia& View() { return *Frame().GetTraceView(); }
    CTraceWnd& Wnd() { return *Frame().GetTraceWnd(); }
    CMessageLineDia& Line() { return *Frame().GetMessageLine(); }
    bool OnLine(uint16_t id)
    {
        // The entries of the message line are numbered from 1 to GetCount() inclusive, not from 0.
        for (int i = 1; i <= Line().GetCount(); ++i)
            if (Line().GetEntry(i) == id)
                return true;
        return false;
    }
    // Events of the current trace: type and position (mm) with the sample
    // index of a 1000 mm spacing.
    void PlaceEvents(const std::vector<std::pair<event_type, int32_t>>& events)
    {
        CEventTable table;
        // The events are written straight into the table's memory for the current trace (-1), and
        // their number is set last, when the entries are complete.
        EventDesc_st* e = table.GetFirstEvent(-1);
        for (std::size_t k = 0; k < events.size(); ++k) {
            // Clears the whole entry first, since the memory may still hold an event of an earlier
            // case whose other fields would show through.
            e[k] = EventDesc_st{};
            e[k].type = events[k].first;
            e[k].position = events[k].second;
            // An event at 1,000,000 mm gets index 1000, which fits the trace of the set-up with
            // its samples 1 m apart. The index has 16 bits, so positions have to stay below
            // 65,536,000 mm.
            e[k].index = static_cast<uint16_t>(events[k].second / 1000);
            // Losses are in thousandths of a dB: the read-out test further down sees this 300 as "
            // 0.300 dB" and the cumulative 2000 as "  2.000 dB".
            e[k].spliceLoss = 300;
            e[k].cumulativeLoss = 2000;
            e[k].returnLoss = 45000;
        }
        table.SetNumberOfEvents(static_cast<uint16_t>(events.size()), -1);
    }

    // Declared before the application so that it is destroyed after it; the application keeps the
    // pointer given to SetClock.
    CManualUiClock clock;
    std::unique_ptr<EventApp> app;
};

// --- the rows ------------------------------------------------------------------------

struct RowCase {
    // Goes into the trace of a failure. As several rows share an index, it is the name that tells
    // which case failed.
    const char* name;
    uint16_t index;
    std::vector<int32_t> resets;  // after the row's own, in this order
    // May be null for a row that needs no preparation; the loop tests for that. The check below is
    // called without such a test and has to be given.
    std::function<void(Events&)> setUp;
    std::function<void(Events&, const Log&)> check;
};

// The list is built once. Its rows run one after another in the same application, so what a row
// leaves is the start of the next: the measurement start empties the trace, for example, and no
// later set-up here puts samples back. A new or moved row has to set what it depends on. Indexes 7
// and 26 have no row; the user mode and the message line have tests of their own at the end.
const std::vector<RowCase>& Rows()
{
    static const std::vector<RowCase> rows = {
        {"current trace", 0, {29, 1, 9, 8, 13, 17, 18, 19, 21, 22, 31, 30, 10, 5, 20, 29, 36},
         [](Events&) { CDisplayData().SetTraceColor(7, -1); },
         [](Events& t, const Log& log) {
             // The plots go by trace slot. Only slot 0 got a trace in the set-up, so plot 0 is
             // shown, plot 1 stays hidden, and the last trace with samples is 0.
             EXPECT_TRUE(t.Wnd().m_plots[0].IsShown());
             EXPECT_FALSE(t.Wnd().m_plots[1].IsShown());
             EXPECT_EQ(t.Wnd().m_plots[0].GetColor(), 7u);
             EXPECT_EQ(t.Frame().GetOverview()->windowTitle(), QStringLiteral("FIBRE01.SOR"));
             EXPECT_EQ(t.app->m_LastTraceWithSamples, 0);
             for (const char* seam : {"frame refresh analysis", "frame display menus 1", "menu offset items 1",
                                      "menu display 1", "menu ab 1", "menu unit 0"})
                 EXPECT_TRUE(Has(log, seam)) << seam;
             EXPECT_FALSE(Has(log, "menu continue 0")) << "Continue is the parameters' row";
         }},
        {"trace data, first of a measurement", 1, {6, 9, 10, 11, 12, 18, 21, 31},
         [](Events& t) {
             // The counter decides what this row does. At 0 the trace is the first of a
             // measurement: the settings are saved to LASTMEAS.SET and the reference positions
             // cleared. The next row starts from 5, and there the file must not appear.
             t.app->m_TraceDataCount = 0;
             t.app->m_MeasuredSinceStart = true;
             CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
             // Removed beforehand, so that a copy left by the installation or by an earlier event
             // cannot satisfy the check.
             fs::remove(*os::MapPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET"));
             // A value other than 0, written through the pointer, so that the clearing is visible.
             // The check reads slot 0 and the current trace (-1), which are the same trace here.
             CMeasParameters().GetRefIndexesPointer(0)[0].startPosition = 12345;
         },
         [](Events& t, const Log&) {
             EXPECT_TRUE(fs::exists(*os::MapPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET")));
             EXPECT_EQ(t.app->m_MeasIniData.GetPath(), "A:\\");
             EXPECT_EQ(t.app->m_TraceDataCount, 1);
             EXPECT_EQ(int32_t{CMeasParameters().GetRefIndexesPointer(0)[0].startPosition}, 0);
             EXPECT_EQ(int32_t{CMeasParameters().GetRefIndexesPointer(-1)[0].startPosition}, 0);
             EXPECT_TRUE(t.Wnd().m_plots[0].IsShown());
         }},
        {"trace data, a later one", 1, {},
         [](Events& t) {
             t.app->m_TraceDataCount = 5;
             fs::remove(*os::MapPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET"));
             // Written past the setter, which would signal the trace data.
             CTraceHandle().getMemAddress()[0]->horizontalOffset = 300000;
         },
         [](Events& t, const Log&) {
             EXPECT_FALSE(fs::exists(*os::MapPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET")));
             EXPECT_EQ(t.app->m_TraceDataCount, 6);
             EXPECT_TRUE(t.Wnd().m_plots[0].HasData());
             // Every trace reloads the trace's horizontal offset.
             EXPECT_EQ(t.Frame().GetHorizontalOffset()->GetOffset(), 300000);
         }},
        {"reset request", 2, {}, nullptr,
         [](Events& t, const Log& log) {
             // Compared as a whole and not with InOrder: this event resets its own handle and no
             // other, and asks for nothing.
             EXPECT_EQ(t.app->resets, std::vector<int32_t>{2});
             EXPECT_TRUE(log.empty());
         }},
        {"measurement start", 3, {36, 1, 9, 8},
         [](Events& t) {
             // Both phrases are put on the line first, because their absence after the row would
             // prove nothing if they had never been there.
             t.Line().AddMessage(479);
             t.Line().AddMessage(485);
             // With Continue off the start begins afresh: the counter returns to 0, the old
             // samples go, the plot is hidden and the whole trace is shown.
             CMeasParameters().SetContinueMeasurement(0);
         },
         [](Events& t, const Log& log) {
             EXPECT_EQ(t.app->m_TraceDataCount, 0);
             EXPECT_EQ(CTraceHandle().GetNumPoints(-1), 0);
             EXPECT_FALSE(t.Wnd().m_plots[0].IsShown());
             EXPECT_FALSE(t.OnLine(479));
             EXPECT_FALSE(t.OnLine(485));
             EXPECT_EQ(t.app->m_FirstMeasurement, 0);
             EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_FULL);
             EXPECT_TRUE(Has(log, "menu measurement items 0 0"));
         }},
        {"measurement stop", 4, {},
         [](Events& t) {
             CMeasParameters().SetContinueMeasurement(1);
             // Mode 20 lies within 17 to 30, the modes after which a stop offers Continue. That
             // gives the "menu continue 1" entry and sets m_MeasurementStopped; the modes at the
             // edges have a test of their own.
             CHwData().SetMeasurementMode(static_cast<meas_mode>(20), 0);
             // State 3 is a macro waiting for the measurement, which the stop resumes and sets to
             // 0.
             t.app->SetMacroState(3);
         },
         [](Events& t, const Log& log) {
             EXPECT_EQ(CMeasParameters().GetContinueMeasurement(), 0);
             EXPECT_TRUE(Has(log, "menu continue 1"));
             EXPECT_EQ(t.app->m_MeasurementStopped, 1);
             EXPECT_TRUE(Has(log, "resume macro"));
             EXPECT_EQ(t.app->GetMacroState(), 0);
             EXPECT_TRUE(Has(log, "menu measurement items 1 1"));
         }},
        {"measurement parameters", 5, {},
         [](Events& t) {
             // Stands for an offer of Continue still open; the row withdraws it, which shows in
             // the cleared flag and in "menu continue 0".
             t.app->m_MeasurementStopped = 1;
             // Written past the setters: only the row brings it to the bar.
             CMeasParameters().getMemAddress()->startValue = 5000000;
         },
         [](Events& t, const Log& log) {
             EXPECT_EQ(log, (Log{"menu continue 0", "menu locked 0"}));
             EXPECT_EQ(t.app->m_MeasurementStopped, 0);
             // The start value of 5,000,000 mm is shown in km: divided by 1,000,000, with one
             // decimal, padded to seven characters.
             EXPECT_EQ(t.Frame().GetParamInfo()->Field(1)->GetWindowText(), QStringLiteral("    5.0"));
         }},
        {"trace style", 6, {},
         [](Events&) {
             CDisplayData().SetTraceColor(3, -1);
             CDisplayData().SetDottedLines(1, -1);
         },
         [](Events& t, const Log& log) {
             EXPECT_EQ(t.Wnd().m_plots[0].GetColor(), 3u);
             EXPECT_TRUE(Has(log, "menu dotted 1"));
             EXPECT_TRUE(Has(log, Text("menu grid", CDeviceSettings().GetGrid())));
             // DEVICE.INI keeps the colour: read back into the data model.
             CDisplayData().SetTraceColor(15, -1);
             // The data model was just set to 15, so the 3 found afterwards can only have come
             // from the file through this call.
             t.app->m_DevIniData.InitColors();
             EXPECT_EQ(CDisplayData().GetTraceColor(-1), 3);
         }},
        {"zoom mode: the whole trace", 8, {},
         [](Events& t) {
             // Zooms in first so that the horizontal step is not 0; the 0 afterwards then shows
             // the return to the whole trace. The flag likewise starts at the opposite of what the
             // row is to leave.
             t.View().ZoomAroundMarker(0, 0);
             CDisplayData().SetxScaleMode(XSCALE_FULL);
             t.app->m_ReZoomPending = 0;
         },
         [](Events& t, const Log&) {
             EXPECT_EQ(t.View().GetZoom().horizontalStep, 0);
             EXPECT_EQ(t.app->m_ReZoomPending, 1);
         }},
        {"zoom mode: around a marker", 8, {},
         [](Events& t) {
             CDisplayData().SetxScaleMode(XSCALE_AROUND_A);
             t.app->m_ReZoomPending = 1;
         },
         [](Events& t, const Log&) {
             EXPECT_NE(t.View().GetZoom().horizontalStep, 0);
             EXPECT_EQ(t.app->m_MarkerZoomFlag, 1);
             EXPECT_EQ(t.app->m_ReZoomPending, 0);
         }},
        {"zoom mode: a user window is left alone", 8, {},
         [](Events& t) {
             // Same zoomed start as for the whole trace, but in the user mode the row must touch
             // neither the step nor the pending flag, so both are expected as they were set.
             t.View().ZoomAroundMarker(0, 0);
             CDisplayData().SetxScaleMode(XSCALE_USER);
             t.app->m_ReZoomPending = 1;
         },
         [](Events& t, const Log&) {
             EXPECT_NE(t.View().GetZoom().horizontalStep, 0);
             EXPECT_EQ(t.app->m_ReZoomPending, 1);
         }},
        {"zoom", 9, {},
         [](Events& t) {
             Zooming_st zoom{};
             CDisplayData display;
             display.SetxScaleMode(XSCALE_FULL);
             // The change of the scale mode is handled before the zoom is read. Left pending, it
             // would be handled after the new zoom is written and could replace the step of 3 that
             // this row is to bring to the view.
             t.Settle();
             display.GetZoomingInfo(&zoom);
             zoom.horizontalStep = 0;
             zoom.verticalStep = 3;
             display.SetZoomingInfo(&zoom, -1);
         },
         [](Events& t, const Log&) { EXPECT_EQ(t.View().GetZoom().verticalStep, 3); }},
        {"analysis mode", 10, {}, nullptr,
         [](Events&, const Log& log) { EXPECT_TRUE(Has(log, "frame analysis 0")); }},
        {"display mode", 11, {}, [](Events&) { CDisplayData().SetDisplayMode(DISPLAY_RETURN_LOSS_CHART); },
         [](Events&, const Log& log) {
             EXPECT_TRUE(Has(log, "menu offset items 0"));
             // Back to the trace view, since the rows after this one run in the same application
             // and some of their results depend on the display mode.
             CDisplayData().SetDisplayMode(DISPLAY_TRACE);
         }},
        {"auto offset", 12, {},
         [](Events&) {
             CDisplayData().SetAutoOffset(1);
             // Written directly, so nothing announces the new offset. This row takes over the
             // automatic offset and must not reload the horizontal one, whereas the trace-data row
             // does, as its 300000 shows.
             CTraceHandle().getMemAddress()[0]->horizontalOffset = 200000;
         },
         [](Events& t, const Log& log) {
             EXPECT_EQ(t.View().GetAutoOffset(), 1u);
             EXPECT_TRUE(Has(log, "menu centre 1"));
             EXPECT_NE(t.Frame().GetHorizontalOffset()->GetOffset(), 200000) << "only the automatic offset";
             // The stored offset would otherwise reach the panes with the next row that reloads
             // it.
             CTraceHandle().getMemAddress()[0]->horizontalOffset = 0;
         }},
        {"time and date", 13, {}, nullptr,
         [](Events& t, const Log& log) {
             EXPECT_EQ(t.app->resets, std::vector<int32_t>{13});
             EXPECT_TRUE(log.empty());
         }},
        {"file name", 14, {},
         [](Events& t) {
             CDocumentary().SetFilename(const_cast<char*>("A_NAME_OF_FORTY_FOUR_CHARACTERS_IN_ALL.SOR"), -1);
             // Puts up another page of labels, so that the page of the current soft-key handler
             // after the row is the row's own doing.
             t.Frame().GetSKeyPanel()->SetLabels(0);
         },
         [](Events& t, const Log&) {
             // The caption holds 32 characters of it.
             EXPECT_EQ(t.Frame().GetOverview()->windowTitle(), QStringLiteral("A_NAME_OF_FORTY_FOUR_CHARACTERS_"));
             EXPECT_EQ(t.Frame().GetSKeyPanel()->GetShownPage(), t.app->m_pCurrentSKeyHandler->GetLabelPage());
         }},
        {"storage device", 15, {}, [](Events&) { CioHandle().SetCurrentStorage(STORAGE_FLOPPY); },
         [](Events&, const Log& log) { EXPECT_EQ(log, Log{"menu storage 1"}); }},
        {"I/O settings", 16, {},
         [](Events&) {
             CioHandle io;
             ioHandle_st s{};
             // Reads the complete settings, alters two rates and writes everything back, so the
             // other interface settings keep their values. The two ports get different rates,
             // which would reveal a mix-up when they are read back.
             io.GetIOSettings(&s, -1);
             s.rs232[0].baudRate = 19200;
             s.rs232[1].baudRate = 4800;
             io.SetIOSettings(&s, -1);
         },
         [](Events& t, const Log&) {
             rs232_st a{}, b{};
             t.app->m_DevIniData.GetSerialInterfaceConfig(&a, 0);
             t.app->m_DevIniData.GetSerialInterfaceConfig(&b, 1);
             EXPECT_EQ(a.baudRate, 19200u);
             EXPECT_EQ(b.baudRate, 4800u);
         }},
        {"active marker", 17, {}, [](Events&) { CMarkerData().SetActiveMarker(MRKR_B); },
         [](Events& t, const Log&) { EXPECT_EQ(t.View().GetActiveMarker(), CTraceViewDia::kMarkerB); }},
        {"active marker none is A", 17, {},
         [](Events& t) {
             // Marker C is active in the view beforehand, so A afterwards is a real change and not
             // the state the view happened to be in.
             t.View().SetActiveMarker(CTraceViewDia::kMarkerC);
             // The direct write signals nothing, so Settle does not handle it first and the row is
             // the one that meets "none".
             CMarkerData().getMemAddress()->activeMarker = MRKR_NONE;
         },
         [](Events& t, const Log&) { EXPECT_EQ(t.View().GetActiveMarker(), CTraceViewDia::kMarkerA); }},
        {"marker data", 18, {},
         [](Events&) {
             CMarkerData markers;
             markers.SetActiveMarker(MRKR_A);
             markers.SetPosMarker(1234, 0);
         },
         [](Events& t, const Log&) { EXPECT_EQ(t.View().GetLengthInfo().GetCursorIndex(), 1234); }},
        {"automatic measurement", 19, {},
         [](Events&) { CMeasParameters().getMemAddress()->startValue = 7000000; },
         [](Events& t, const Log&) {
             // 7,000,000 mm reads as 7.0 km. The value differs from the 5.0 of the parameters'
             // row, which would still stand in the field if this row did not refresh it.
             EXPECT_EQ(t.Frame().GetParamInfo()->Field(1)->GetWindowText(), QStringLiteral("    7.0"));
         }},
        {"averaging time", 20, {}, [](Events&) { CMeasParameters().SetOptimization(OPT_DYNAMIC, -1); },
         [](Events&, const Log& log) {
             EXPECT_TRUE(Has(log, Text("menu optimization", OPT_DYNAMIC)));
             EXPECT_TRUE(Has(log, Text("menu state", CMeasParameters().GetMeasurementState(-1))));
         }},
        {"refractive index", 21, {18}, [](Events&) { CDisplayData().SetxScaleMode(XSCALE_FULL); },
         [](Events& t, const Log&) { EXPECT_EQ(t.View().GetZoom().horizontalStep, 0); }},
        {"scatter coefficient", 22, {}, nullptr, [](Events&, const Log& log) { EXPECT_TRUE(log.empty()); }},
        {"printer: the built-in one", 23, {},
         [](Events&) { CPrinterSettings().SetPrinterName("TPX-5510 thermal"); },
         [](Events&, const Log& log) { EXPECT_EQ(log, Log{"menu print device 1"}); }},
        {"printer: another", 23, {}, [](Events&) { CPrinterSettings().SetPrinterName("LaserJet 4"); },
         [](Events&, const Log& log) { EXPECT_EQ(log, Log{"menu print device 2"}); }},
        {"scan start", 24, {}, nullptr,
         [](Events& t, const Log& log) {
             EXPECT_TRUE(t.OnLine(28));
             EXPECT_TRUE(Has(log, "menu scan 1"));
         }},
        {"scan stop", 25, {36, 29}, [](Events& t) { t.Line().AddMessage(28); },
         [](Events& t, const Log& log) {
             EXPECT_FALSE(t.OnLine(28));
             EXPECT_TRUE(Has(log, "menu scan 0"));
             EXPECT_TRUE(Has(log, "renew table"));
         }},
        {"print start", 27, {9, 8}, nullptr,
         [](Events& t, const Log&) {
             EXPECT_EQ(t.app->m_Printing, 1);
             EXPECT_TRUE(t.OnLine(30));
         }},
        {"print stop", 28, {},
         [](Events& t) {
             // The state that a print start leaves, set by hand: the flag and phrase 30 on the
             // line. The stop has to take back both.
             t.app->m_Printing = 1;
             t.Line().AddMessage(30);
         },
         [](Events& t, const Log&) {
             EXPECT_EQ(t.app->m_Printing, 0);
             EXPECT_FALSE(t.OnLine(30));
         }},
        {"event table changed", 29, {}, [](Events& t) { t.PlaceEvents({{EVENT_LOSS, 1000000}}); },
         [](Events& t, const Log& log) {
             EXPECT_TRUE(Has(log, "renew table"));
             EXPECT_EQ(t.app->GetLandmarkEventTable()->GetNumberOfObjects(OUT_EVENT), 1);
         }},
        {"length unit", 30, {}, [](Events&) { CDeviceSettings().SetLengthUnit(LU_KFT); },
         [](Events& t, const Log& log) {
             EXPECT_TRUE(Has(log, "frame unit 1"));
             // Starts with the other unit, so a read that finds nothing and leaves the variable
             // alone fails the comparison.
             length_units unit = LU_KM;
             t.app->m_DevIniData.GetLengthUnit(&unit);
             EXPECT_EQ(unit, LU_KFT);
         }},
        {"loss/attenuation mode", 31, {}, [](Events&) { CDisplayData().SetABReadOut(READOUT_LSA); },
         [](Events& t, const Log& log) {
             EXPECT_TRUE(Has(log, "menu ab 3"));
             EXPECT_EQ(t.Frame().GetABReadOutMode(), 3);
             EXPECT_EQ(t.Frame().GetABReadOut()->GetReadOutMode(), 3);
         }},
        {"loss/attenuation mode out of range", 31, {},
         [](Events&) {
             Display_st d{};
             CDisplayData display;
             display.GetDisplaySettings(&d, -1);
             // A read-out mode of 9 is none of the known ones. It is stored through the complete
             // display settings, and the row answers with mode 1 in the menu and in the frame.
             d.abReadout = static_cast<AB_readoutmode>(9);
             display.SetDisplaySettings(&d, -1);
         },
         [](Events& t, const Log& log) {
             EXPECT_TRUE(Has(log, "menu ab 1"));
             EXPECT_EQ(t.Frame().GetABReadOutMode(), 1);
         }},
        {"event table new", 32, {}, nullptr, [](Events&, const Log& log) { EXPECT_TRUE(Has(log, "renew table")); }},
        {"terminate", 33, {}, nullptr,
         [](Events& t, const Log& log) {
             EXPECT_EQ(t.app->resets, std::vector<int32_t>{33});
             EXPECT_TRUE(log.empty());
         }},
        {"error", 34, {}, [](Events&) { GenerateError(46); },
         [](Events& t, const Log&) { EXPECT_NE(t.app->m_pErrorPopup, nullptr); }},
        {"error in help mode", 34, {},
         [](Events& t) {
             // In help mode an error opens no box. The null pointer means something because the
             // loop closed the box of the row before.
             t.app->m_HelpMode = 1;
             GenerateError(46);
         },
         [](Events& t, const Log&) {
             EXPECT_EQ(t.app->m_pErrorPopup, nullptr);
             // Help mode is switched off again here, or the rows that follow would run in it.
             t.app->m_HelpMode = 0;
         }},
        {"landmark table new", 35, {}, nullptr,
         [](Events&, const Log& log) { EXPECT_TRUE(Has(log, "renew table")); }},
        {"landmark table changed", 36, {}, nullptr,
         [](Events&, const Log& log) { EXPECT_TRUE(Has(log, "renew table")); }},
    };
    return rows;
}

// Runs the rows in a single application, in their order. Each must reset its own handle before all
// others and then the listed ones in sequence; further resets between them are accepted. The reset
// list is asserted not to be empty first, since front() of an empty vector is undefined.
TEST_F(Events, EachRowResetsItsHandlesInOrderAndChangesWhatItShould)
{
    for (const RowCase& row : Rows()) {
        SCOPED_TRACE(row.name);
        if (row.setUp)
            row.setUp(*this);
        Row(row.index);
        ASSERT_FALSE(app->resets.empty());
        EXPECT_EQ(app->resets.front(), row.index) << "its own first";
        EXPECT_TRUE(InOrder(app->resets, row.resets)) << ::testing::PrintToString(app->resets);
        row.check(*this, app->log);
        // Takes away the box of the error rows, which would otherwise still be open when the next
        // row is judged.
        app->CloseErrorPopup();
    }
}

// Rows that handle a table in every display mode: what they redraw and fill.
TEST_F(Events, TheTablesAndTheScanStartByDisplayMode)
{
    PlaceEvents({{EVENT_LOSS, 1000000}, {EVENT_REFLECTIVE, 2000000}});
    struct Case {
        display_mode mode;
        uint16_t index;
        // Expected presence of "fill event table" in the log. In these cases it is there exactly
        // when the event table is the display mode.
        bool filled;               // the event table window is filled again
        analysis_mode analysisAfter;
    };
    const Case cases[] = {
        {DISPLAY_TRACE, kWaitEvTblNew, false, ANALYSIS_NONE},
        {DISPLAY_EVENT_TABLE, kWaitEvTblNew, true, ANALYSIS_SPLICE},
        {DISPLAY_RETURN_LOSS_CHART, kWaitLandTblChanged, false, ANALYSIS_NONE},
        {DISPLAY_EVENT_TABLE, kWaitScanStart, true, ANALYSIS_SPLICE},
        {DISPLAY_TRACE, kWaitScanStart, false, ANALYSIS_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " event " << c.index);
        CDisplayData display;
        display.SetDisplayMode(c.mode);
        // Analysis mode and marker labels both start from none, so the splice mode found in the
        // event-table cases is the result of handling the events, and the other modes are seen to
        // leave it at none.
        display.SetAnalysisMode(ANALYSIS_NONE);
        Frame().GetTraceLabels().SetAnalysisMarkerMode(0);
        Row(c.index);
        EXPECT_EQ(Has(app->log, "fill event table"), c.filled);
        EXPECT_EQ(display.GetAnalysisMode(), c.analysisAfter);
        EXPECT_EQ(Frame().GetTraceLabels().GetAnalysisMarkerMode(), c.analysisAfter);
        if (c.mode == DISPLAY_EVENT_TABLE) {
            // In the event-table view the trace is visible once there are events, and a starting
            // scan hides it; the expression is true for the new-table event and false for the scan
            // start.
            EXPECT_EQ(Wnd().m_plots[0].IsShown(), c.index != kWaitScanStart) << "shown with events, hidden by a scan";
        }
    }
    CDisplayData().SetDisplayMode(DISPLAY_TRACE);
}

// A change the user interface made itself comes back as no event: the
// current trace of an empty slot writes its display record, the active
// marker and the range, all reset by the row; what it leaves is handled.
TEST_F(Events, AChangeTheUserInterfaceMadeItselfIsNotHandledAgain)
{
    // Here the events go through the running loop and not through Row, because the question is
    // which signals are still pending when the first row has finished.
    app->StartLoop();
    Clear();
    CDataObject().SetCurrentTrace(2);
    // Waits until at least one event was handled and no handle is signalled any more (a negative
    // index). The first condition is needed because the second alone could hold before the loop
    // has begun.
    ASSERT_TRUE(PumpUntil([&] { return !app->handled.empty() && app->LowestSignalled() < 0; }));
    Pump();
    ASSERT_EQ(app->handled.front(), kWaitCurrentTrace);
    // Row 0 writes these parts of the data model itself and resets their handles before it
    // returns, so the loop must not find them signalled. A missing reset shows as a count of 1 or
    // more for the index named in the message.
    for (const uint16_t own : {kWaitZoomMode, kWaitZoom, kWaitAnalysis, kWaitLossAttMode, kWaitActiveMarker,
                               kWaitMeasParams, kWaitTraceData})
        EXPECT_EQ(std::count(app->handled.begin(), app->handled.end(), own), 0) << own;
    // The display mode is not among the row's resets, and the scan worker's
    // stop that the new current trace asked for renews the table.
    EXPECT_EQ(std::count(app->handled.begin(), app->handled.end(), kWaitDisplayMode), 1);
    EXPECT_EQ(std::count(app->handled.begin(), app->handled.end(), kWaitScanStop), 1);
    // The empty slot took its range and display from slot 0, the last trace
    // with samples.
    EXPECT_EQ(CMeasParameters().GetStopValue(-1), CMeasParameters().GetStopValue(0));
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_FULL);
    app->EndLoop();
}

// Continue is offered after a stop only for the averaging codes 17 to 30.
TEST_F(Events, ContinueIsOfferedOnlyForModes17To30)
{
    // 16 and 31 lie just outside the range, 17 and 30 are its ends, and 272 is a value far above
    // it. The two ends give "menu continue 1" and a set flag, the other three neither.
    for (const uint16_t mode : {16, 17, 30, 31, 272}) {
        SCOPED_TRACE(mode);
        CHwData().SetMeasurementMode(static_cast<meas_mode>(mode), 0);
        // Cleared for each mode, since the flag set by mode 17 or 30 would otherwise still be
        // there for the next one.
        app->m_MeasurementStopped = 0;
        Row(kWaitMeasStop);
        const bool offered = mode >= 17 && mode <= 30;
        EXPECT_EQ(Has(app->log, "menu continue 1"), offered);
        EXPECT_EQ(app->m_MeasurementStopped, offered ? 1 : 0);
    }
}

// A macro waiting for the measurement goes on at its stop; a halted one is
// told the measurement ended; others are left alone.
TEST_F(Events, TheMeasurementStopAndTheMacroPlayer)
{
    const struct {
        // In the cases a waiting macro (3) goes to 0 and its thread is resumed; a halted one (4)
        // goes to 2 without being resumed; 1 and 5 stay as they are.
        int32_t before, after;
        bool resumed;
    } cases[] = {{3, 0, true}, {4, 2, false}, {1, 1, false}, {5, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        app->SetMacroState(c.before);
        Row(kWaitMeasStop);
        EXPECT_EQ(app->GetMacroState(), c.after);
        EXPECT_EQ(Has(app->log, "resume macro"), c.resumed);
    }
}

// The measurement start switches the display to what the state measures.
TEST_F(Events, TheMeasurementStartSwitchesTheDisplayByTheState)
{
    struct Case {
        display_mode mode;
        meas_state state;
        // Order counts: from the return-loss chart the saved trace is restored first and the trace
        // view asked for afterwards. From the reflectance chart the view changes without a
        // restore, and a display that already fits the state gets no request at all.
        Log frame;           // the frame's display switches asked for
        file_type type;
    };
    const Case cases[] = {
        {DISPLAY_RETURN_LOSS_CHART, MEAS_STATE_AVERAGING, {"restore backup", "frame display mode 1"}, FILE_TYPE_TRACE},
        {DISPLAY_TRACE, MEAS_STATE_REFLECTANCE, {"frame display mode 4"}, FILE_TYPE_REFLECTANCE},
        {DISPLAY_REFLECTANCE_CHART, MEAS_STATE_REFLECTANCE, {}, FILE_TYPE_REFLECTANCE},
        {DISPLAY_EVENT_TABLE, MEAS_STATE_REFRESH, {}, FILE_TYPE_TRACE},   // last trace-view mode 1
        {DISPLAY_REFLECTANCE_CHART, MEAS_STATE_AVERAGING, {"frame display mode 1"}, FILE_TYPE_TRACE},
        {DISPLAY_TRACE, MEAS_STATE_CW, {}, FILE_TYPE_TRACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.mode} << " " << int{c.state});
        CDisplayData().SetDisplayMode(c.mode);
        // A file type that no case expects, so the type found afterwards was set by the
        // measurement start.
        CDisplayData().SetFileType(FILE_TYPE_TWO_WAY, -1);
        CMeasParameters().SetMeasurementState(c.state, -1);
        Row(kWaitMeasStart);
        Log frame;
        // The log also holds menu entries and other seams, so just the display switches are picked
        // out. The prefix "frame display mode" does not take in "frame display menus".
        for (const std::string& e : app->log)
            if (e == "restore backup" || e.rfind("frame display mode", 0) == 0)
                frame.push_back(e);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(CDisplayData().GetFileType(-1), c.type);
    }
}

// --- the update operations ------------------------------------------------------------

// A reflectance measurement's return-loss table becomes the events of the
// current trace: 129 pairs, 129 reflective events from relative index 0. A
// sample index of 16,384 or more reads as 0 (one past the trace's samples).
TEST_F(Events, TheReturnLossTableBecomesReflectiveEvents)
{
    struct Case {
        const char* name;
        uint16_t first;      // the first pair's sample index
        uint16_t damaged;    // pair 5's index
    };
    const Case cases[] = {{"129 pairs from 100", 100, 350},
                          {"an index past the samples", 20000, 16384},
                          {"pairs before the first count from it", 3000, 350}};
    const uint16_t* samples = CTraceHandle().GetTracePointer(-1);
    const CLengthInfo& scale = View().GetLengthInfo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is one count followed by pairs of sample index and level, 259 words for 129
        // pairs. Pair k has its index at 1 + 2k and its level at 2 + 2k.
        std::vector<uint16_t> table(1 + 2 * 129);
        table[0] = 129;
        for (uint16_t k = 0; k < 129; ++k) {
            // The indexes run from 100 to 100 + 25 * 128 = 3300, all within the 4000 samples, so
            // only the two entries replaced below can fall outside.
            table[1 + 2 * k] = static_cast<uint16_t>(100 + 25 * k);
            table[2 + 2 * k] = static_cast<uint16_t>(30000 + k);
        }
        table[1] = c.first;
        // Pair 5 would have index 225. 350 puts it out of order but on the trace; 16384 is the
        // lowest index that reads as 0.
        table[1 + 2 * 5] = c.damaged;
        ASSERT_EQ(CHwData().SetRLTable(table.data()), 0);
        Clear();
        app->BuildReflectanceEventTable();

        CEventTable events;
        ASSERT_EQ(events.GetNumberOfEvents(-1), 129);
        const EventDesc_st* e = events.GetFirstEvent(-1);
        // The events count from the first pair. A first index of 20000 reads as 0, so the others
        // then keep their own index as the relative one.
        const int32_t s0 = c.first >= 16384 ? 0 : c.first;
        EXPECT_EQ(Val(e[0].index), 0);
        for (uint16_t k = 0; k < 129; ++k) {
            SCOPED_TRACE(k);
            const uint16_t s = k == 0 ? (c.first >= 16384 ? 0 : c.first)
                                      : k == 5 ? (c.damaged >= 16384 ? 0 : c.damaged) : table[1 + 2 * k];
            EXPECT_EQ(Val(e[k].type), EVENT_REFLECTIVE);
            // Relative indexes do not go below 0. With the first pair at 3000, pair 10 at 350
            // becomes 0 and the last at 3300 becomes 300; with the first at 100, pair 1 at 125
            // becomes 25.
            EXPECT_EQ(Val(e[k].index), std::max(int32_t{s} - s0, 0));
            EXPECT_EQ(Val(e[k].position), scale.GetPositionFromIndex(Val(e[k].index)));
            // The loss is taken from the sample at the pair's own index s, while the position
            // above comes from the relative one. Swapping the two would shift every loss by the
            // first pair's index.
            EXPECT_EQ(Val(e[k].cumulativeLoss), 75535 - samples[s]);
            // Uses the level from the table, not a sample: 75535 - 30000 = 45535 for pair 0 and
            // one less for each further pair.
            EXPECT_EQ(Val(e[k].returnLoss), 75535 - (30000 + k));
            EXPECT_EQ(Val(e[k].spliceLoss), 0);
            EXPECT_EQ(Val(e[k].attenuation), 0);
        }
        // Building the table announces it through the event-table-new handle. Nothing is
        // dispatched in this test, so the signal is still there to be seen.
        EXPECT_TRUE(app->m_pCommunicate->GetEvTblNewHandle()->IsSet());
    }
    // An empty table changes nothing.
    const uint16_t none[1] = {0};
    // A count of 0 is refused with a non-zero result, where the tables above returned 0.
    EXPECT_NE(CHwData().SetRLTable(none), 0);
}

// Markers kept across a measurement come back at their distances; on a
// shorter trace the last one stands on its last sample and the others below
// it, one by one, never below the first sample.
TEST_F(Events, AnalysisMarkersComeBackLimitedToTheTrace)
{
    CLengthInfo& scale = View().GetLengthInfo();
    const uint16_t n = CTraceHandle().GetNumPoints(-1);   // 4000 samples, 1 m apart
    // The expected indexes below assume exactly this length, with 3999 as the last sample; another
    // trace would make all the limited cases wrong.
    ASSERT_EQ(n, 4000);
    struct Case {
        const char* name;
        std::vector<int32_t> splice;   // mm
        std::vector<uint16_t> expected;
    };
    // Worked from the last marker down: 4,500,000 mm lies beyond the trace and becomes 3999;
    // 3,999,000 mm would fall on the same sample and moves to 3998; 3995 and 3990 are already
    // below and stay. With all four beyond, they end at 3996 to 3999. Negative distances become
    // sample 0, where markers may coincide.
    const Case cases[] = {
        {"on the trace", {1000000, 1200000, 1500000, 1700000}, {1000, 1200, 1500, 1700}},
        {"the last beyond the trace", {3990000, 3995000, 3999000, 4500000}, {3990, 3995, 3998, 3999}},
        {"all beyond", {4100000, 4200000, 4300000, 4400000}, {3996, 3997, 3998, 3999}},
        {"before the start", {-5000, -4000, -3000, 2000}, {0, 0, 0, 2}},
    };
    // One kind of set is placed at a time.
    View().PlaceAnalysisMarkers(ANALYSIS_SPLICE, 1);
    ASSERT_TRUE(View().HasSpliceMarkers());
    // A copy of the reflectance markers, to be compared after the splice cases: restoring one kind
    // must leave the record of the other untouched.
    ReflexMarker_st before{};
    CMarkerData().GetReflexMarker(&before, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One array serves both kinds: elements 0 to 3 are the splice markers, 4 to 6 the
        // reflectance start, end and peak. The elements that a case does not fill are 0.
        int32_t positions[COtdrApp::kSavedMarkers] = {};
        std::copy(c.splice.begin(), c.splice.end(), positions);
        app->RestoreAnalysisMarkers(positions);
        SpliceMarker_st s{};
        CMarkerData().GetSpliceMarker(&s, -1);
        EXPECT_EQ((std::vector<uint16_t>{s.beforeStart, s.beforeEnd, s.afterStart, s.afterEnd}), c.expected);
        // The view keeps its own copy of the markers, so it has to agree with the data model after
        // the restore.
        EXPECT_EQ(Val(View().GetSpliceMarkers().afterEnd), c.expected[3]);
    }
    ReflexMarker_st after{};
    CMarkerData().GetReflexMarker(&after, -1);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0) << "the reflectance markers are not shown";

    View().PlaceAnalysisMarkers(ANALYSIS_REFLEX, 1);
    ASSERT_TRUE(View().HasReflectanceMarkers());
    ASSERT_FALSE(View().HasSpliceMarkers());
    // The zeros in the first four elements belong to the splice markers, which are not shown now.
    // The peak at 9,000,000 mm lies beyond the trace and is limited to sample 3999, while start
    // and end stay at 2000 and 2100.
    int32_t positions[COtdrApp::kSavedMarkers] = {0, 0, 0, 0, 2000000, 2100000, 9000000};
    app->RestoreAnalysisMarkers(positions);
    ReflexMarker_st r{};
    CMarkerData().GetReflexMarker(&r, -1);
    EXPECT_EQ((std::vector<uint16_t>{r.start, r.end, r.peak}), (std::vector<uint16_t>{2000, 2100, 3999}));
    // Saving reads the same distances back.
    int32_t saved[COtdrApp::kSavedMarkers];
    app->SaveAnalysisMarkerPositions(saved, 0);
    EXPECT_EQ(saved[4], scale.GetPositionFromIndex(2000));
    // The peak is saved where it stands now, at sample 3999, and not at the 9,000,000 mm it was
    // restored from.
    EXPECT_EQ(saved[6], scale.GetPositionFromIndex(3999));
}

// A new range deletes the landmarks outside it: all of them when none lies
// inside (comments of events are no free landmarks and stay), else one by
// one, also two in a row.
TEST_F(Events, LandmarksOutsideTheNewRangeAreDeleted)
{
    struct Case {
        const char* name;
        std::vector<int32_t> positions;
        int32_t start, stop;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {"none inside", {100, 5000, 9000}, 10000, 20000, {}},
        {"one inside", {100, 15000, 30000}, 10000, 20000, {15000}},
        {"two outside in a row", {100, 200, 15000, 25000, 26000}, 10000, 20000, {15000}},
        {"all inside", {12000, 15000}, 10000, 20000, {12000, 15000}},
        {"at the ends", {10000, 20000, 20001}, 10000, 20000, {10000, 20000}},
        {"no landmarks", {}, 10000, 20000, {}},
    };
    CLandmarkTable landmarks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the table between the cases; the landmarks left by one would otherwise count in
        // the next.
        landmarks.SetNumberOfLandmarks(0, -1);
        for (const int32_t p : c.positions) {
            RefEvent_st l{};
            l.position = p;
            std::strcpy(l.text, "mark");
            // An event index of -1 marks a free landmark. One that carries the index of an event
            // is that event's comment and is not meant to be deleted by the range.
            l.eventIndex = -1;
            ASSERT_EQ(landmarks.AddLandmark(l), 0);
        }
        // The combined table is renewed after the landmarks were added, so it matches the landmark
        // table when the deletion starts.
        app->RenewLandmarkEventTable();
        // Both ends of the range belong to it: with 10000 to 20000 the landmarks at 10000 and
        // 20000 stay and 20001 goes. Neighbours such as 100 and 200 matter because a deletion
        // moves the next landmark into the freed place, where a loop that simply steps on would
        // miss it.
        app->DeleteLandmarksOutOfRange(&landmarks, c.start, c.stop);
        std::vector<int32_t> left;
        for (uint16_t k = 0; k < landmarks.GetNumberOfLandmarks(-1); ++k)
            left.push_back(landmarks.GetLandmark(k, -1).position);
        EXPECT_EQ(left, c.left);
    }
}

// The loss read-out at C: from the event near it, unless C lies before the
// trace's horizontal offset and the events before the offset do not count;
// then the loss from the trace start and no splice loss.
TEST_F(Events, TheLossReadOutBeforeTheOffset)
{
    PlaceEvents({{EVENT_LOSS, 1000000}});
    app->RenewLandmarkEventTable();
    CLossReadOutDia& pane = *Frame().GetLossReadOut();
    pane.SetReadOutPosition(1000000);
    uint16_t c = 0;
    View().GetLengthInfo().GetIndexFromPosition(1000000, c);
    // The loss calculated from the trace start to C, which is the expected value when the event is
    // not to be used.
    const int32_t fromStart = CLoss().CalcCumLoss(c, 0, -1);
    // The event's stored cumulative loss is 2000. If the calculated one were the same, the cases
    // could not tell which source the pane had used.
    ASSERT_NE(fromStart, 2000);
    struct Case {
        const char* name;
        int32_t offset;
        uint8_t eventsBeforeOffset;
        QString lossAt, lossTo;
    };
    // C stands at 1,000,000 mm, on the event. An offset of 3,000,000 lies behind it, and then the
    // flag decides between the event's values and the calculated loss. An offset of 500,000 lies
    // before it, and the event is used although the flag is 0.
    const Case cases[] = {
        {"no offset", 0, 0, QStringLiteral("  0.300 dB"), QStringLiteral("  2.000 dB")},
        {"an offset behind C, events before it counted", 3000000, 1, QStringLiteral("  0.300 dB"),
         QStringLiteral("  2.000 dB")},
        {"an offset behind C", 3000000, 0, QStringLiteral("   -.--- dB"), FormatNumber("%7.3f dB", fromStart / 1000.0)},
        {"an offset before C", 500000, 0, QStringLiteral("  0.300 dB"), QStringLiteral("  2.000 dB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTraceHandle().SetHorizontalOffset(c.offset, -1);
        Frame().GetHorizontalOffset()->SetEventsBeforeOffset(c.eventsBeforeOffset);
        app->UpdateLossReadOuts(0, 0);
        EXPECT_EQ(pane.Item(CLossReadOutDia::kItemLossAt)->GetWindowText(), c.lossAt);
        EXPECT_EQ(pane.Item(CLossReadOutDia::kItemLossTo)->GetWindowText(), c.lossTo);
    }
}

// The A-B read-out is recalculated in the trace views only; the charts show
// the return-loss pane instead.
TEST_F(Events, NoABRecalculationInTheCharts)
{
    CStaticText* value = Frame().GetABReadOut()->Item(CABReadOutDia::kItemValue);
    CStaticText* reflectance = Frame().GetReturnLoss()->Item(CReturnLossDia::kItemReflectance);
    for (const display_mode mode :
         {DISPLAY_TRACE, DISPLAY_EVENT_TABLE, DISPLAY_RETURN_LOSS_CHART, DISPLAY_REFLECTANCE_CHART}) {
        SCOPED_TRACE(int{mode});
        CDisplayData().SetDisplayMode(mode);
        // The counters tell that a field was written even if its text came out the same, which a
        // comparison of the texts would miss.
        const uint32_t ab = value->GetSetTextCount();
        const uint32_t rl = reflectance->GetSetTextCount();
        app->UpdateLossReadOuts(0, 0);
        const bool chart = mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
        EXPECT_EQ(value->GetSetTextCount() > ab, !chart);
        // The event-table view is the overlap: it updates the A-B value and the reflectance. The
        // plain trace view updates the A-B value alone, the two charts the reflectance alone.
        EXPECT_EQ(reflectance->GetSetTextCount() > rl, mode != DISPLAY_TRACE);
    }
    CDisplayData().SetDisplayMode(DISPLAY_TRACE);
}

// --- the user mode and the message line ---------------------------------------------

// The user mode decides the root's soft keys: Easy the user keys (page 4),
// Expert the parameters, the third mode the parameters without storing;
// another mode leaves them.
TEST_F(Events, TheUserModeReplacesTheRootSoftKeys)
{
    // Two user keys, one settings file and one macro, named before the mode is switched; the Easy
    // page takes its labels from these names.
    std::strcpy(app->m_UserKeyNames[0], "FIBRE.SET");
    std::strcpy(app->m_UserKeyNames[1], "LINK.MAC");
    Frame().GetSKeyPanel()->SetUserKeyCount(2);
    struct Case {
        user_mode mode;
        const char* handler;    // run-time class of the root soft keys after
        int easyStored;         // DEVICE.INI's Easy-mode state after (-1: as before)
    };
    // The order matters. Easy stands before the third mode so that a stored 1 is there to be kept,
    // which tells it apart from Expert, which stores 0. The unknown mode 5 comes last and must
    // leave both the soft keys and the stored state of the case before.
    const Case cases[] = {
        {USER_MODE_EASY, "CCraftSKeyHandler", 1},
        {USER_MODE_EXPERT, "CParamSKeyHandler", 0},
        {USER_MODE_EASY, "CCraftSKeyHandler", 1},
        {USER_MODE_SPECIAL, "CParamSKeyHandler", 1},
        {static_cast<user_mode>(5), "CParamSKeyHandler", 1},   // the root's keys stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mode});
        // A context above the root goes first.
        app->m_DialogStack.Push(nullptr, new RecordingSKeys(app->log), nullptr, nullptr);
        CDeviceSettings().SetUserMode(c.mode);
        Row(kWaitUserMode);
        // One context left means that the pushed one is gone and the root, whose soft keys are
        // compared next, is the current one again.
        EXPECT_EQ(app->m_DialogStack.GetCount(), 1);
        EXPECT_STREQ(app->m_pCurrentSKeyHandler->GetClassName(), c.handler);
        // A value that neither outcome has, so a failed read cannot pass for a stored 0 or 1.
        int easy = -1;
        app->m_DevIniData.GetEasyModeState(&easy);
        EXPECT_EQ(easy, c.easyStored);
        if (c.mode == USER_MODE_EASY) {
            CSKeyPanel& panel = *Frame().GetSKeyPanel();
            EXPECT_EQ(panel.GetShownPage(), 4u);
            // The label is the file name without its extension and in lower case: "FIBRE.SET"
            // becomes "fibre", "LINK.MAC" becomes "link".
            EXPECT_EQ(panel.GetDlgItem(CSKeyPanel::kButtonItems[0])->text(), QStringLiteral("fibre"));
            EXPECT_EQ(panel.GetDlgItem(CSKeyPanel::kButtonItems[1])->text(), QStringLiteral("link"));
            // Saves a picture of the panel when the variable names a directory; without it the
            // test runs the same and writes nothing.
            if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
                panel.grab().save(QString::fromLocal8Bit(dir) + "/easy_mode_labels.png");
        }
    }
}

// The message line follows its ids: a positive one adds the phrase, a
// negative one takes it off, 0 shows the free text.
TEST_F(Events, TheMessageLineFollowsItsIds)
{
    CCommunicate comm;
    struct Case {
        int16_t id;
        bool sevenShown;
    };
    // Phrase 28 is added while 7 is still on the line, so both are there together. Taking 7 off a
    // second time must do no harm, and 28 has to outlast both removals.
    const Case cases[] = {{7, true}, {28, true}, {-7, false}, {-7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        comm.MessageLine(c.id);
        Row(kWaitMessageLine);
        EXPECT_EQ(OnLine(7), c.sevenShown);
    }
    EXPECT_TRUE(OnLine(28));
    comm.MessageLine("a free text");
    Row(kWaitMessageLine);
    // Renders the line at once, without waiting for the event loop to paint it, before the shown
    // text is read.
    Line().grab();
    EXPECT_EQ(Line().GetShownText(), QStringLiteral("a free text"));
}

}  // namespace
