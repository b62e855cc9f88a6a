// The frame's View commands: the four display modes with their panes and
// menu states, the return-loss chart over its sample backup (in memory and
// on disk) and its refusals, level, colours, the trace-information ids.
#include "analysis_fixture.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "support/screen.h"
#include "talvern/dialogs/traceinfodia.h"
#include "talvern/display/eventinfodia.h"
#include "talvern/display/mparamdia.h"
#include "talvern/display/overview.h"
#include "talvern/display/sectioneditor.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/shell/menutable.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/popupmenu.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/app/tracebackup.h"

#include <QFile>

#include <fstream>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace analysistest;

// The states the frame gives the popup menus, kept by item.
class RecordingMenus : public CPopupMenuOps {
public:
    void SetModeItemState(ModeItem item, ItemState state) override { states[item] = state; }
    std::map<ModeItem, ItemState> states;
};

class MenuApp : public TestApp {
public:
    CPopupMenuOps& GetPopupMenus() override { return menus; }
    RecordingMenus menus;
};

class Views : public AnalysisTest {
public:
    void SetUp() override
    {
        AnalysisTest::SetUp();
        PlaceLinkEvents();
    }
    // The link's patch panel, a splice and the fibre end.
    void PlaceLinkEvents()
    {
        PlaceEvents({{EVENT_REFLECTIVE, 300}, {EVENT_LOSS, 1500}, {EVENT_FIBER_END, 3500}});
    }
    static std::vector<uint16_t> Samples(int16_t slot = 0)
    {
        CTraceHandle traces;
        std::vector<uint16_t> out(traces.GetNumPoints(slot));
        traces.GetTrace(out.data(), slot);
        return out;
    }
    bool HandledRefIndex() const
    {
        const auto& h = app->handled;
        return std::find(h.begin(), h.end(), kWaitRefIndex) != h.end();
    }
    // The busy box runs its operation once drawn: it needs the loop's events.
    void ChartCommand()
    {
        ASSERT_TRUE(Frame().OnCommand(32896));
        Settle();
    }
};

// OK in the measurement-parameter dialog writes the working parameters; a
// zoom window the user drew stays unless the fibre's index changed.
TEST_F(Views, TheParameterDialogsOkKeepsAZoomWindowSetWithTheMouse)
{
    // The module's pulse widths, which the dialog lists.
    Calibration_st cal{};
    CHwData hw;
    hw.GetCalibration(&cal);
    cal.numPulseWidths = 3;
    cal.pulseWidths[0] = 100;
    cal.pulseWidths[1] = 1000;
    cal.pulseWidths[2] = 10000;
    hw.SetCalibration(&cal);
    View().ZoomToWindow(8, 3, 1500000, 20000, 0);
    Settle();
    const Zooming_st drawn = View().GetZoom();
    ASSERT_EQ(CDisplayData().GetxScaleMode(), XSCALE_USER);

    PushMeasParamDialog();
    auto* dialog = dynamic_cast<CMParamDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    app->handled.clear();
    dialog->ApplyParameters();
    Settle();
    EXPECT_FALSE(HandledRefIndex());
    EXPECT_EQ(CDisplayData().GetxScaleMode(), XSCALE_USER);
    EXPECT_EQ(Val(View().GetZoom().centre), Val(drawn.centre));
    EXPECT_EQ(Val(View().GetZoom().horizontalStep), Val(drawn.horizontalStep));

    // A new index changes every distance: the view is laid out again.
    PushMeasParamDialog();
    dialog = dynamic_cast<CMParamDia*>(app->m_pCurrentDialog);
    ASSERT_NE(dialog, nullptr);
    dialog->SetRefractiveIndex(dialog->GetRefractiveIndex() + 100);
    app->handled.clear();
    dialog->ApplyParameters();
    Settle();
    EXPECT_TRUE(HandledRefIndex());
}

TEST_F(Views, TheReturnLossChartRestoresTheSamplesByteForByteOnceWhenLeftTwice)
{
    const std::vector<uint16_t> trace = Samples();
    ChartCommand();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART) << LastError();
    EXPECT_EQ(CDisplayData().GetFileType(0), FILE_TYPE_RETURN_LOSS);
    EXPECT_NE(Samples(), trace) << "the chart is in the record";
    ASSERT_NE(Frame().GetTraceBackup(0), nullptr);
    EXPECT_TRUE(std::filesystem::exists(tracebackup::FileName(0))) << "the backup beside otdrfile.bin";
    EXPECT_TRUE(Frame().GetReturnLoss()->isVisibleTo(&Frame()));
    EXPECT_FALSE(Frame().GetABReadOut()->isVisibleTo(&Frame()));
    Shot(Frame(), "display_mode_3.png");

    Command(32772);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CDisplayData().GetFileType(0), FILE_TYPE_TRACE);
    EXPECT_EQ(Samples(), trace) << "byte for byte";
    EXPECT_EQ(Frame().GetTraceBackup(0), nullptr);
    EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));

    // The second leave finds no backup: a later trace stays as it is.
    std::vector<uint16_t> other = trace;
    other[10] ^= 1;
    CTraceHandle().SetTrace(other.data(), static_cast<uint16_t>(other.size()), 0);
    Settle();
    Frame().RestoreTraceBackup();
    EXPECT_EQ(Samples(), other);
}

// Closing the trace shown as a chart leaves the chart first: the samples go
// back before the slot is emptied, and no backup is left to be put into the
// next trace of that slot.
TEST_F(Views, ClosingTheTraceInTheChartLeavesTheChartFirst)
{
    const std::vector<uint16_t> trace = Samples();
    ChartCommand();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART) << LastError();
    ASSERT_TRUE(std::filesystem::exists(tracebackup::FileName(0)));

    Command(32859);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CTraceHandle().GetNumPoints(0), 0);
    EXPECT_EQ(Frame().GetTraceBackup(0), nullptr);
    EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));

    std::vector<uint16_t> next = trace;
    next[10] ^= 1;
    CTraceHandle().SetTrace(next.data(), static_cast<uint16_t>(next.size()), 0);
    Settle();
    Frame().RestoreTraceBackup();
    EXPECT_EQ(Samples(), next) << "the closed trace's samples stay out of the next one";
}

// The next-trace key of the further functions leaves the chart as the View
// menu's choice of a trace does: the chart's slot gets its samples back
// before the next loaded trace becomes the current one.
TEST_F(Views, TheNextTraceKeyFromTheChartPutsTheSamplesBackFirst)
{
    const std::vector<uint16_t> trace = Samples(0);
    traceviewtest::PlaceLinkTrace(1, 4000);
    CDataObject().SetCurrentTrace(0);
    Settle();
    ChartCommand();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART) << LastError();
    ASSERT_NE(Samples(0), trace);

    app->m_DialogStack.Push(nullptr, new CMoreKeyHandler, nullptr, nullptr);
    app->m_pCurrentSKeyHandler->OnSoftKey5();
    Settle();
    EXPECT_EQ(CDataObject().GetCurrentTrace(), 1);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(Samples(0), trace) << "the chart's slot holds its trace again";
    EXPECT_EQ(Frame().GetTraceBackup(0), nullptr);
    EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));
    EXPECT_FALSE(Frame().GetReturnLoss()->isVisibleTo(&Frame()));
    EXPECT_EQ(LastError(), 0);
}

TEST_F(Views, TheChartsRefusals)
{
    struct Case {
        const char* name;
        std::function<void(Views&)> setUp;
        std::function<void()> undo;
        int16_t error;
    };
    const Case cases[] = {
        {"a measurement runs", [](Views&) { CDataObject().getBaseOfSharedMemAddr()->measStarted = 1; },
         [] { CDataObject().getBaseOfSharedMemAddr()->measStarted = 0; }, 45},
        {"the scan worker runs", [](Views& t) { t.app->m_hScanTraceRunning->Set(); },
         [] { GetOtdrApp()->m_hScanTraceRunning->Reset(); }, 326},
        {"no events", [](Views& t) { t.PlaceEvents({}); }, [] {}, 483},
        {"a reflectance chart with a start", [](Views&) {
             CMeasParameters p;
             p.SetMeasurementState(static_cast<meas_state>(15), -1);
             p.SetStartValue(1000, -1);
         },
         [] {
             CMeasParameters p;
             p.SetMeasurementState(static_cast<meas_state>(16), -1);
             p.SetStartValue(0, -1);
         },
         504},
    };
    const std::vector<uint16_t> trace = Samples();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(*this);
        ClearError();
        ChartCommand();
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
        EXPECT_EQ(Samples(), trace);
        EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));
        c.undo();
        PlaceLinkEvents();
    }
    // Without samples (from the event table view of a trace).
    ClearError();
    CTraceHandle().SetNumPoints(0, 0);
    Settle();
    Frame().SwitchToReturnLossChart();
    EXPECT_EQ(LastError(), 46);
}

// A start-up that finds a backup file (the last program ended in the chart)
// puts the samples back and shows the trace.
TEST_F(Views, AStartUpAfterAnEndInTheChartPutsTheSamplesBack)
{
    const std::vector<uint16_t> trace = Samples();
    ChartCommand();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART);
    // The program ends without leaving the chart.
    app->m_DialogStack.PopToRoot();
    app.reset();
    ASSERT_NE(Samples(), trace);
    app = std::make_unique<TestApp>();
    app->SetClock(&clock);
    ASSERT_EQ(app->InitInstance(), 1);
    Settle();
    EXPECT_EQ(Samples(), trace);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CDisplayData().GetFileType(0), FILE_TYPE_TRACE);
    EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));
}

TEST_F(Views, ADamagedBackupFileIsNotPutBack)
{
    const std::vector<uint16_t> trace = Samples();
    std::vector<uint16_t> other(trace.size(), 1234);
    ASSERT_TRUE(tracebackup::Write(0, other));
    {
        // One byte of the samples changed: the check sum refuses it.
        std::fstream f(tracebackup::FileName(0), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(40);
        f.put('\x55');
    }
    EXPECT_FALSE(tracebackup::Read(0).has_value());
    ASSERT_TRUE(tracebackup::Write(1, other));
    std::filesystem::resize_file(tracebackup::FileName(1), 30);
    EXPECT_FALSE(tracebackup::Read(1).has_value()) << "a short file";
    CMainFrame::RestoreBackupsAtStartUp();
    EXPECT_EQ(Samples(), trace);
    EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));
}

// The display modes with their panes at their places; a picture of each.
TEST_F(Views, TheFourDisplayModesArrangeThePanes)
{
    struct Case {
        int32_t mode;
        bool ab, loss, returnLoss, fullTrace;
        const char* shot;
    };
    const Case cases[] = {
        {DISPLAY_TRACE, true, true, false, true, "display_mode_1.png"},
        {DISPLAY_EVENT_TABLE, false, false, false, false, "display_mode_2.png"},
        {DISPLAY_REFLECTANCE_CHART, false, false, true, true, "display_mode_4.png"},
        {DISPLAY_TRACE, true, true, false, true, "display_mode_1_again.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Frame().SetDisplayMode(c.mode);
        Settle();
        EXPECT_EQ(CDisplayData().GetDisplayMode(), c.mode);
        EXPECT_EQ(Frame().GetABReadOut()->isVisibleTo(&Frame()), c.ab);
        EXPECT_EQ(Frame().GetLossReadOut()->isVisibleTo(&Frame()), c.loss);
        EXPECT_EQ(Frame().GetReturnLoss()->isVisibleTo(&Frame()), c.returnLoss);
        EXPECT_TRUE(Frame().GetOverview()->isVisibleTo(&Frame()));
        const PaneRect place = CMainFrame::PanePlace(c.fullTrace ? CMainFrame::Pane::TraceView
                                                                 : CMainFrame::Pane::TraceViewSmall);
        EXPECT_EQ(View().geometry(), QRect(place.left, place.top, place.right - place.left, place.bottom - place.top));
        EXPECT_EQ(Wnd().AreMarkersABShown(), c.mode == DISPLAY_TRACE ? 1u : 0u) << "only C outside the trace view";
        // The table view's knob moves through the table.
        EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(),
                     c.mode == DISPLAY_EVENT_TABLE ? "CEvtabRPGHandler" : "CRPGHandler");
        EXPECT_EQ(LastError(), 0);
        Shot(Frame(), c.shot);
    }
}

TEST_F(Views, AForeignKnobIsPoppedAndTheMacroKnobStays)
{
    // A dialog's knob (the level adjustment's) cannot follow a new layout.
    Command(32937);
    ASSERT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "COffsetRPGHandler");
    const int depth = app->m_DialogStack.GetCount();
    Frame().SetDisplayMode(DISPLAY_REFLECTANCE_CHART);
    EXPECT_EQ(app->m_DialogStack.GetCount(), depth - 1);
    EXPECT_STREQ(app->m_pCurrentRPGHandler->GetClassName(), "CRPGHandler");
    Frame().SetDisplayMode(DISPLAY_TRACE);
    Settle();
    Frame().SetDisplayMode(DISPLAY_EVENT_TABLE);
    Command(32937);
    EXPECT_EQ(LastError(), 382) << "no level adjustment beside the table";
    Frame().SetDisplayMode(DISPLAY_TRACE);
}

TEST_F(Views, TheMenuStatesOfEachDisplayModeAsATable)
{
    app->m_DialogStack.PopToRoot();
    app.reset();
    auto menuApp = std::make_unique<MenuApp>();
    MenuApp* m = menuApp.get();
    app = std::move(menuApp);
    app->SetClock(&clock);
    ASSERT_EQ(app->InitInstance(), 1);
    Settle();
    using S = ItemState;
    // Per display mode: the ids enabled (E), greyed (G), restored (R); the
    // others unchanged.
    std::ostringstream table;
    for (int32_t mode = 1; mode <= 4; ++mode) {
        Frame().EnableDisplayModeMenus(mode);
        table << "mode " << mode << ":";
        for (int k = 0; k < kModeItemCount; ++k) {
            const auto item = static_cast<ModeItem>(k);
            const S state = m->menus.states[item];
            if (state == S::Unchanged)
                continue;
            table << " " << (state == S::Enabled ? 'E' : state == S::Grey ? 'G' : 'R');
            for (const uint32_t id : ModeItemCommands(item))
                table << id << (id == ModeItemCommands(item).back() ? "" : ",");
        }
        table << "\n";
    }
    RecordProperty("menu_states", table.str());
    std::printf("%s", table.str().c_str());
    const std::string expected =
        "mode 1: E32788,32823 E33000,32999 R32934,32935,32936,32980,33071 E32987,32988,33100 "
        "R32982,32983,33101,32986,33107,33108 E33021,33023,33024 R32799,32893 R32801 R32082,32803 "
        "E32796,32871,32797,33114 R32851,32852,32853,32854 R32937,33069,32815 E32896 E32772\n"
        "mode 2: E32788,32823 E33000,32999 R32934,32935,32936,32980,33071 E32987,32988,33100 G32799,32893 R32801 "
        "G32082,32803 G32796,32871,32797,33114 G32937,33069,32815 G32896 E32772\n"
        "mode 3: E32788,32823 G33000,32999 R32934,32935,32936,32980,33071 G32982,32983,33101,32986,33107,33108 "
        "G33021,33023,33024 G32799,32893 G32801 G32082,32803 G32796,32871,32797,33114 R32851,32852,32853,32854 "
        "R32937,33069,32815 E32896 E32772\n"
        "mode 4: E32788,32823 G33000,32999 G32934,32935,32936,32980,33071 G32987,32988,33100 "
        "G32982,32983,33101,32986,33107,33108 G33021,33023,33024 G32799,32893 G32801 G32082,32803 "
        "G32796,32871,32797,33114 R32851,32852,32853,32854 R32937,33069,32815 G32896 G32772\n";
    EXPECT_EQ(table.str(), expected);
}

TEST_F(Views, LevelColoursStyleGridAndEventBar)
{
    Command(33069);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(Wnd().m_plots[slot].GetVerticalOffset(), -1000 * slot) << slot;
    Command(32882);
    EXPECT_EQ(CDisplayData().GetTraceColor(0), 7);
    Command(32881);
    EXPECT_EQ(CDisplayData().GetTraceColor(0), 0);
    Command(32888);
    EXPECT_EQ(CDisplayData().GetTraceColor(0), 7) << "the unlisted command sets 7 as well";
    Command(32884);
    EXPECT_EQ(CDisplayData().GetTraceColor(0), 1);
    Command(32868);
    EXPECT_EQ(CDisplayData().GetDottedLines(0), 1);
    Command(32867);
    EXPECT_EQ(CDisplayData().GetDottedLines(0), 0);
    const int grid = CDeviceSettings().GetGrid();
    Command(32870);
    EXPECT_EQ(CDeviceSettings().GetGrid(), grid ? 0 : 1);
    const uint32_t bar = Wnd().GetEventBarFlag();
    Command(32897);
    EXPECT_EQ(Wnd().GetEventBarFlag(), bar ? 0u : 1u);
    EXPECT_EQ(CDisplayData().GetEventBar(), bar ? 0 : 1);
    int stored = -1;
    app->m_DevIniData.GetEventBarState(&stored);
    EXPECT_EQ(stored, bar ? 0 : 1) << "DEVICE.INI";
    const int centre = CDisplayData().GetAutoOffset();
    Command(32815);
    EXPECT_EQ(CDisplayData().GetAutoOffset(), centre ? 0 : 1);
}

TEST_F(Views, TheTraceInformationIdsOpenTheDialogAndTheInputs)
{
    Command(33052);
    EXPECT_NE(Top<CTraceInfoDia>(), nullptr);
    app->m_DialogStack.PopToRoot();
    Command(33054);
    EXPECT_NE(Top<CTrInfoTextInput>(), nullptr);
    app->m_DialogStack.PopToRoot();
    Command(33047);
    EXPECT_NE(Top<CTrInfoLabelTextInput>(), nullptr);
}

// The table view as the screen shows it: the small trace in the event info
// box's body, not beneath it; the box's caption the selected event's status
// line, whole; the overview's caption the trace's name.
TEST_F(Views, TheTableViewShowsItsSmallTraceInTheInfoBoxBodyUnderTheCaptions)
{
    Command(32783);
    const QImage shot = testscreen::Screen(Frame());
    testscreen::Keep(shot, "table-view-small-trace.png");
    const QRect small(179, 365, 175, 99);
    ASSERT_EQ(testscreen::Place(*Frame().GetTraceView(), Frame()), small);
    // Uncovered: the screen there is the view's own picture (its last row
    // lies under the message line).
    const QImage view = Frame().GetTraceView()->grab().toImage();
    EXPECT_EQ(testscreen::Differing(view, shot.copy(small), QRect(0, 0, small.width(), small.height() - 1)), 0);

    const QRgb white = qRgb(255, 255, 255);
    const QRect info(181, 347, 172, 18);
    ASSERT_FALSE(Frame().GetEventInfo()->GetWindowText().isEmpty());
    EXPECT_TRUE(testscreen::HasCaptionText(shot, info));
    // Whole: its end stands clear of the bar's end.
    EXPECT_EQ(testscreen::PixelsNear(shot, QRect(info.right() - 2, info.top(), 3, info.height()), white), 0);
    EXPECT_EQ(Frame().GetOverview()->windowTitle(), "UNNAMED.SOR");
    EXPECT_TRUE(testscreen::HasCaptionText(shot, QRect(1, 347, 178, 18)));
    Command(32772);
}

// What a pane went through: its hide and show events in order.
class VisibilityLog : public QObject {
public:
    std::vector<QEvent::Type> events;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide || e->type() == QEvent::Show)
            events.push_back(e->type());
        return false;
    }
};

// Both ways back from the event table take the trace view out of sight
// before it grows to its full size, and show it there.
TEST_F(Views, BackFromTheTableTheTraceViewIsHiddenUntilItHasItsFullSize)
{
    const std::pair<const char*, std::function<void(Views&)>> ways[] = {
        {"View, Trace", [](Views& t) { t.Command(32772); }},
        {"the trace/event key", [](Views& t) {
             t.app->m_pCurrentHKeyHandler->OnTraceEventView();
             t.Settle();
         }},
    };
    for (const auto& [name, back] : ways) {
        SCOPED_TRACE(name);
        Command(32783);
        ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_EVENT_TABLE);
        VisibilityLog log;
        View().installEventFilter(&log);
        back(*this);
        View().removeEventFilter(&log);
        EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
        EXPECT_EQ(log.events, (std::vector<QEvent::Type>{QEvent::Hide, QEvent::Show}));
        EXPECT_EQ(View().geometry(), QRect(0, 0, 554, 344));
    }
}

TEST_F(Views, TheEventTableViewAndBackToTheTrace)
{
    CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
    Command(32783);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_EVENT_TABLE);
    EXPECT_EQ(Wnd().m_plots[0].IsShown(), 1u) << "a trace with events is shown beside the table";
    // The table selects the row nearest C, here a reflective event, and its
    // analysis follows it.
    EXPECT_EQ(static_cast<int>(CDisplayData().GetAnalysisMode()), static_cast<int>(ANALYSIS_REFLEX));
    Command(32772);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CDisplayData().GetAnalysisMode(), ANALYSIS_NONE) << "the mode kept when the table opened";
    EXPECT_TRUE(Frame().GetTraceView()->isVisibleTo(&Frame())) << "shown again, at its full size";
    EXPECT_EQ(Frame().GetTraceView()->geometry(), QRect(0, 0, 554, 344));
    // From the chart the table view first leaves the chart.
    const std::vector<uint16_t> trace = Samples();
    ChartCommand();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART);
    Command(32783);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_EVENT_TABLE);
    EXPECT_EQ(Samples(), trace);
    Command(32772);
}

// Back from the table view (F6 there and back) the overview shows markers A
// and B again, whatever the table view did meanwhile: a section edit,
// cancelled or accepted, redraws the overview while only C is shown there.
TEST_F(Views, BackFromTheTableTheOverviewShowsMarkersAAndBAgain)
{
    enum class Edit { None, Cancel, Accept };
    const QRgb black = qRgb(0, 0, 0), grey = qRgb(128, 128, 128);
    COverviewDia& overview = *Frame().GetOverview();
    for (const Edit edit : {Edit::None, Edit::Cancel, Edit::Accept}) {
        SCOPED_TRACE(static_cast<int>(edit));
        ActiveAt(1000);
        View().SetActiveMarker(1);
        View().SetCursorIndex(2500);
        View().SetActiveMarker(0);
        Settle();
        app->m_pCurrentHKeyHandler->OnTraceEventView();
        Settle();
        ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_EVENT_TABLE);
        if (edit != Edit::None) {
            // The first run's index up a step, then Cancel or OK.
            Command(33000);
            ASSERT_NE(dynamic_cast<CRefrIndexRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
            app->m_pCurrentRPGHandler->Push();
            app->m_pCurrentRPGHandler->Push();
            app->m_pCurrentRPGHandler->Turn(1);
            if (edit == Edit::Cancel)
                app->m_pCurrentSKeyHandler->OnSoftKey5();
            else
                app->m_pCurrentSKeyHandler->OnSoftKey6();
            Settle();
            ASSERT_EQ(dynamic_cast<CRefrIndexRPGHandler*>(app->m_pCurrentRPGHandler), nullptr);
        }
        app->m_pCurrentHKeyHandler->OnTraceEventView();
        Settle();
        ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
        EXPECT_EQ(overview.AreMarkersABShown(), 1u);
        // C active (the table view made it so): its line solid, those of A
        // and B dotted grey, each in its own column.
        ASSERT_EQ(CMarkerData().GetActiveMarker(), MRKR_C);
        const QImage image = overview.ComposeImage();
        const auto count = [&](int marker, QRgb colour) {
            int n = 0;
            for (int y = 0; y < 90; ++y)
                n += image.pixel(overview.GetMarkerColumn(marker), y) == colour ? 1 : 0;
            return n;
        };
        EXPECT_GE(count(2, black), 85) << "marker C";
        for (int m : {0, 1}) {
            EXPECT_NE(overview.GetMarkerColumn(m), overview.GetMarkerColumn(2)) << m;
            EXPECT_GT(count(m, grey), 10) << (m == 0 ? "marker A" : "marker B");
        }
        Shot(overview, "overview_back_from_table.png");
    }
}

}  // namespace

namespace {

// A chart that cannot be made ends in the trace view with the samples back:
// no room for the backup (128), or a calculation that fails (596) — here the
// table emptied while the offset question was up.
TEST_F(Views, AChartThatFailsEndsInTheTraceViewWithTheSamples)
{
    const std::vector<uint16_t> trace = Samples();
    std::filesystem::create_directory(tracebackup::FileName(0) + ".new");  // the backup cannot be written
    ChartCommand();
    EXPECT_EQ(LastError(), 128);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(Samples(), trace);
    std::filesystem::remove(tracebackup::FileName(0) + ".new");
    ClearError();

    CTraceHandle().SetHorizontalOffset(PositionOf(100), 0);
    Settle();
    ChartCommand();
    ASSERT_NE(Top<CChartModeConfDia>(), nullptr) << "the offset goes first";
    PlaceEvents({});
    Ok();
    EXPECT_EQ(LastError(), 596);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CDisplayData().GetFileType(0), FILE_TYPE_TRACE);
    EXPECT_EQ(Samples(), trace);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), 0) << "the question's yes cleared it";
    EXPECT_FALSE(std::filesystem::exists(tracebackup::FileName(0)));
}

}  // namespace

namespace {

// The popup menus follow the display modes: a greyed item comes back as it
// was before, an item greyed by a measurement too.
TEST_F(Views, TheMenusGreyAndRestoreWithTheDisplayMode)
{
    CPopupMenus& menus = app->PopupMenus();
    CPopupMenu& analysis = menus.Get(CPopupMenus::kAnalysis);
    CPopupMenu& view = menus.Get(CPopupMenus::kView);
    Frame().SetDisplayMode(DISPLAY_TRACE);
    EXPECT_TRUE(analysis.IsEnabled(32799));
    EXPECT_TRUE(analysis.IsEnabled(32796));
    // Scan Trace greyed by something else before the chart.
    analysis.EnableItem(32801, false);
    Frame().SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    EXPECT_FALSE(analysis.IsEnabled(32799));
    EXPECT_FALSE(analysis.IsEnabled(32796));
    EXPECT_FALSE(analysis.IsEnabled(32801));
    EXPECT_FALSE(analysis.IsEnabled(32986)) << "Delete Event";
    EXPECT_FALSE(analysis.ItemAt(menu108::kAnalysisLandmark)->isEnabled()) << "the Landmark submenu";
    EXPECT_TRUE(view.IsEnabled(32896));
    Frame().SetDisplayMode(DISPLAY_REFLECTANCE_CHART);
    EXPECT_FALSE(view.IsEnabled(32896));
    EXPECT_FALSE(view.IsEnabled(32772));
    Frame().SetDisplayMode(DISPLAY_TRACE);
    EXPECT_TRUE(analysis.IsEnabled(32799)) << "restored";
    EXPECT_FALSE(analysis.IsEnabled(32801)) << "restored to its state before the chart";
    EXPECT_TRUE(analysis.IsEnabled(32796)) << "enabled";
    EXPECT_TRUE(analysis.ItemAt(menu108::kAnalysisLandmark)->isEnabled());
    EXPECT_TRUE(view.IsEnabled(32896));
    EXPECT_TRUE(view.IsEnabled(32772));
}

// The end of a measurement gives back what its start greyed, but not the
// return-loss chart where the display mode itself greys it (the event table
// and the reflectance chart).
TEST_F(Views, AMeasurementEndLeavesTheReturnLossChartGreyWhereTheModeGreysIt)
{
    CPopupMenu& view = app->PopupMenus().Get(CPopupMenus::kView);
    struct Case {
        display_mode mode;
        meas_state state;   // one that keeps the display mode at the start
        bool chartOffered;
    };
    const Case cases[] = {
        {DISPLAY_TRACE, MEAS_STATE_AVERAGING, true},
        {DISPLAY_EVENT_TABLE, MEAS_STATE_AVERAGING, false},
        {DISPLAY_REFLECTANCE_CHART, MEAS_STATE_REFLECTANCE, false},
    };
    CMeasParameters params;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Frame().SetDisplayMode(DISPLAY_TRACE);
        Settle();
        params.SetMeasurementState(c.state, -1);
        Frame().SetDisplayMode(c.mode);
        Settle();
        params.StartMeasurement();
        Settle();
        EXPECT_FALSE(view.IsEnabled(32896)) << "greyed while measuring";
        params.StopMeasurement();
        Settle();
        ASSERT_EQ(CDisplayData().GetDisplayMode(), c.mode);
        EXPECT_EQ(view.IsEnabled(32896), c.chartOffered);
    }
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    Frame().SetDisplayMode(DISPLAY_TRACE);
}

// A language switch rebuilds the menus in the new language: the items the
// display mode greys stay greyed, and come back when the mode is left.
TEST_F(Views, ALanguageSwitchKeepsTheDisplayModesGreyedItems)
{
    Frame().SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    ASSERT_TRUE(Frame().SwitchLanguage(LANG_ENGLISH));
    CPopupMenus& menus = app->PopupMenus();
    EXPECT_FALSE(menus.Get(CPopupMenus::kAnalysis).IsEnabled(32799));
    EXPECT_FALSE(menus.Get(CPopupMenus::kAnalysis).ItemAt(menu108::kAnalysisLandmark)->isEnabled());
    Frame().SetDisplayMode(DISPLAY_TRACE);
    EXPECT_TRUE(menus.Get(CPopupMenus::kAnalysis).IsEnabled(32799));
    EXPECT_TRUE(menus.Get(CPopupMenus::kAnalysis).ItemAt(menu108::kAnalysisLandmark)->isEnabled());
}

}  // namespace
