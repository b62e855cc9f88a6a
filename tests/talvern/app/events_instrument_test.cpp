// The screen following a running instrument: the user interface in this
// process beside the real measurement process and scan worker over the
// simulated board; the measurements are started from another process.
#include "instrument_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/devinidata.h"
#include "talvern/display/paraminfodia.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/paths.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/tracelistdia.h"
#include "talvern/display/eventinfodia.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/display/overview.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/display/viewwindow.h"
#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macrocontrol.h"
#include "talvern/shell/macro/macroplayer.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "tests/support/children.h"
#include "tests/support/instrument.h"
#include "tests/support/fresh_record.h"

#include <QCryptographicHash>
#include <QListWidget>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testsupport::Children;
namespace fs = std::filesystem;

QByteArray Digest(const CDib4Bitmap& bitmap)
{
    const QImage image = bitmap.ToImage();
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
        QCryptographicHash::Sha1);
}

// The application noting what the screen showed after each trace-data event.
class WatchingApp : public TestApp {
public:
    void OnDataEvent(uint16_t index) override
    {
        TestApp::OnDataEvent(index);
        if (index == kWaitMeasStart)
            analysisAtStart = CDisplayData().GetAnalysisMode();
        if (index != kWaitTraceData || !GetMainFrame())
            return;
        CTraceHandle traces;
        const uint16_t* samples = traces.GetTracePointer(-1);
        sampleSets.insert(QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(samples), 2 * traces.GetNumPoints(-1)),
            QCryptographicHash::Sha1));
        traceImages.insert(Digest(GetMainFrame()->GetTraceWnd()->GetTraceImage()));
        miniatures.insert(Digest(GetMainFrame()->GetOverview()->GetMiniature()));
        ++traceEvents;
        if (m_TraceDataCount == 1) {
            // The first trace of the measurement, as it was shown.
            firstZoomStep = GetMainFrame()->GetTraceView()->GetZoom().horizontalStep;
            lastMeasurementSaved = fs::exists(*os::MapPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET"));
        }
    }
    void FillEventTable() override
    {
        ++tableFills;
        TestApp::FillEventTable();
    }
    std::set<QByteArray> sampleSets;
    std::set<QByteArray> traceImages;
    int tableFills = 0;
    std::set<QByteArray> miniatures;
    int traceEvents = 0;
    uint16_t firstZoomStep = 99;
    int analysisAtStart = -1;
    bool lastMeasurementSaved = false;
};

class Running : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        // A second of averaging is 50 ms of the board.
        testsupport::SimulatedHardware("0.05", "11");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        // A message box would wait for an answer for ever: its text is kept.
        SetOkBoxAnswerer([this](const QString& text, const QString&) { boxes.push_back(text.toStdString()); });
        app = std::make_unique<WatchingApp>();
        app->SetClock(&clock);
    }
    void TearDown() override
    {
        app->EndLoop();
        app.reset();
        SetOkBoxAnswerer(nullptr);
    }

    // The measurement process and the scan worker, released after our
    // start-up as the starter would.
    void StartInstrument()
    {
        StartWithMeasurementAndScan(*app, kids);
        if (HasFatalFailure())
            return;
        CMeasParameters meas;
        testsupport::OperatorParameters(meas, 2);
        Idle();
    }
    // Until every event is handled.
    void Idle() { ASSERT_TRUE(PumpUntil([&] { return app->LowestSignalled() < 0; }, 30s)); }

    // An averaging measurement of `seconds` from another process, and the
    // scan worker's tables after it.
    void Measure(int seconds)
    {
        app->sampleSets.clear();
        app->traceImages.clear();
        app->miniatures.clear();
        app->traceEvents = 0;
        const pid_t peer = kids.Spawn("talvern_app_peer", {"measure", std::to_string(seconds)});
        ASSERT_GT(peer, 0);
        std::future<bool> stopped = std::async(std::launch::async, [&] { return kids.WaitFor(peer, "stopped", 60s); });
        ASSERT_TRUE(PumpUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 70s));
        ASSERT_TRUE(stopped.get()) << kids.LogFile();
        // The scan after the end has published its table (and the message of
        // the running scan is gone).
        ASSERT_TRUE(PumpUntil(
            [&] {
                CLandmarkEventTable* table = app->GetLandmarkEventTable();
                return table && table->GetNumberOfObjects(OUT_EVENT) > 0 && !ScanShown() &&
                       app->LowestSignalled() < 0;
            },
            30s))
            << kids.LogFile();
        Pump(200ms);
    }
    bool ScanShown()
    {
        CMessageLineDia* line = app->GetMessageLine();
        for (int i = 1; line && i <= line->GetCount(); ++i)
            if (line->GetEntry(i) == 28)
                return true;
        return false;
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }

    // Pixels of the event-bar rows that the event bar changes.
    int EventBarPixels()
    {
        CTraceWnd& wnd = *Frame().GetTraceWnd();
        const uint32_t on = wnd.GetEventBarFlag();
        wnd.SetEventBarFlag(0);
        wnd.Render();
        const QImage without = wnd.GetTraceImage().ToImage();
        wnd.SetEventBarFlag(1);
        wnd.Render();
        const QImage with = wnd.GetTraceImage().ToImage();
        int changed = 0;
        for (int32_t y = PlotHeight() - 21; y < PlotHeight() && y < with.height(); ++y)
            for (int32_t x = 0; x < with.width(); ++x)
                changed += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
        wnd.SetEventBarFlag(static_cast<int>(on));
        wnd.Render();
        return changed;
    }

    CManualUiClock clock;
    std::unique_ptr<WatchingApp> app;
    std::vector<std::string> boxes;
    Children kids{std::chrono::seconds(150)};
};

TEST_F(Running, TheScreenFollowsAveragingMeasurementsOfAnotherProcess)
{
    StartInstrument();
    // The trace in red, apart from the grid.
    CDisplayData().SetTraceColor(1, -1);
    // Floppy storage: the last measurement's settings still go to the hard
    // disk.
    CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
    fs::remove(*os::MapPath("C:\\QM6203\\CONFIG\\LASTMEAS.SET"));
    Idle();

    // A first measurement: the trace and the overview follow every trace.
    Measure(2);
    CTraceHandle traces;
    const int16_t slot = static_cast<int16_t>(traces.GetCurrentTrace());
    ASSERT_GT(traces.GetNumPoints(slot), 1000);
    ASSERT_GE(app->traceEvents, 3);
    // A new picture for each new trace (two events may bring the same one).
    // The samples are read after the picture was drawn and the measurement
    // may have written the next ones in between, so a picture can stand for
    // samples no event read: there are at least as many pictures as sample
    // sets.
    ASSERT_GE(app->sampleSets.size(), 3u);
    EXPECT_GE(app->traceImages.size(), app->sampleSets.size());
    EXPECT_GE(app->miniatures.size(), app->sampleSets.size());
    EXPECT_EQ(app->firstZoomStep, 0) << "a first trace with a new range shows the whole trace";
    EXPECT_TRUE(app->lastMeasurementSaved);
    EXPECT_EQ(app->m_MeasIniData.GetPath(), "A:\\") << "the settings folder follows the storage";

    // The scan found the link's events: the event bar shows them, and the
    // return-loss chart their bars.
    CTraceWnd& wnd = *Frame().GetTraceWnd();
    EXPECT_GT(EventBarPixels(), 50);
    CDisplayData display;
    display.SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    Idle();
    wnd.Render();
    const CDib4Bitmap& chart = wnd.GetTraceImage();
    const uint32_t pen = wnd.m_plots[slot].GetPen();
    // A bar's edge: a column in the trace's pen from the bottom up (below the
    // trace nothing else is drawn in it).
    const auto barAt = [&](int32_t position) {
        const int32_t x = static_cast<int32_t>((position - wnd.m_view.start) / wnd.m_view.mmPerPixel);
        int best = 0;
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int run = 0;
            for (int32_t y = PlotHeight() - 1; y > 0 && chart.GetPixel(x + dx, y) == pen; --y)
                ++run;
            best = std::max(best, run);
        }
        return best >= 30;
    };
    int bars = 0;
    CLandmarkEventTable& table = *app->GetLandmarkEventTable();
    for (uint16_t k = 0; k < table.GetNumberOfObjects(OUT_NONE); ++k) {
        EventDesc_st e{};
        RefEvent_st l{};
        if (table.GetObjectA(k, e, l) == OUT_EVENT && (e.type == EVENT_REFLECTIVE || e.type == EVENT_FIBER_END) &&
            e.position > 1000000)
            bars += barAt(e.position) ? 1 : 0;
    }
    // The patch panel and the fibre end; nothing between them.
    EXPECT_EQ(bars, 2);
    EXPECT_FALSE(barAt(10000000));
    display.SetDisplayMode(DISPLAY_TRACE);
    Idle();

    // The splice analysis on, its markers placed around C as the analysis
    // command places them; a measurement over the same range takes them off
    // and puts them back at the same distances with its first trace.
    CTraceViewDia& view = *Frame().GetTraceView();
    view.SetActiveMarker(CTraceViewDia::kMarkerC);
    view.SetCursorPosition(8000000);
    display.SetAnalysisMode(ANALYSIS_SPLICE);
    Idle();
    view.PlaceAnalysisMarkers(ANALYSIS_SPLICE, 1);
    Idle();
    SpliceMarker_st before{};
    CMarkerData markers;
    markers.GetSpliceMarker(&before, -1);
    const uint16_t kept[4] = {before.beforeStart, before.beforeEnd, before.afterStart, before.afterEnd};
    int32_t distances[4];
    for (int k = 0; k < 4; ++k)
        distances[k] = view.GetLengthInfo().GetPositionFromIndex(kept[k]);
    Measure(2);
    EXPECT_EQ(app->analysisAtStart, ANALYSIS_NONE) << "off while the measurement builds its first trace";
    EXPECT_EQ(display.GetAnalysisMode(), ANALYSIS_SPLICE);
    SpliceMarker_st after{};
    markers.GetSpliceMarker(&after, -1);
    const uint16_t back[4] = {after.beforeStart, after.beforeEnd, after.afterStart, after.afterEnd};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(view.GetLengthInfo().GetPositionFromIndex(back[k]), distances[k]) << k;

    // Zoomed in, then a measurement over a new range: its first trace shows
    // the whole trace, and the analysis kept at the start is dropped.
    display.SetxScaleMode(XSCALE_AROUND_C);
    Idle();
    ASSERT_NE(view.GetZoom().horizontalStep, 0);
    CMeasParameters().SetStopValue(10000000, -1);
    Idle();
    Measure(2);
    EXPECT_EQ(app->firstZoomStep, 0);
    EXPECT_EQ(display.GetxScaleMode(), XSCALE_FULL);
    EXPECT_EQ(display.GetAnalysisMode(), ANALYSIS_NONE);
    EXPECT_EQ(app->m_SavedAnalysisMode, -1);

    const QImage shot = Frame().grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/events_instrument.png");
}

TEST_F(Running, AMeasuredTraceIsSavedClosedAndOpenedAgainIntoTheSecondSlot)
{
    StartInstrument();
    fs::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\"));
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
    CioHandle().SetCurrentPath("", STORAGE_HARDDISK);
    Measure(2);
    CTraceHandle traces;
    const auto measured = static_cast<int16_t>(traces.GetCurrentTrace());
    const uint16_t points = traces.GetNumPoints(measured);
    ASSERT_GT(points, 1000);
    const std::vector<uint16_t> samples(traces.GetTracePointer(measured), traces.GetTracePointer(measured) + points);

    // Save As under a name of ours.
    ASSERT_TRUE(Frame().OnCommand(57604));
    auto* input = dynamic_cast<CSaveAsTextInput*>(app->m_pCurrentDialog);
    ASSERT_NE(input, nullptr);
    while (input->GetLength() > 0)
        input->DeleteChar();
    for (char c : std::string("MEASURED"))
        input->InsertChar(c);
    input->OnAccept();
    ASSERT_TRUE(fs::exists(*os::MapPath("C:\\QM6203\\TRACES\\MEASURED.SOR")));

    // Closed: the slot is empty.
    ASSERT_TRUE(Frame().OnCommand(32859 + static_cast<uint32_t>(measured)));
    Idle();
    EXPECT_EQ(traces.GetNumPoints(measured), 0);

    // Opened with the second slot's soft key.
    ASSERT_TRUE(Frame().OnCommand(57601));
    auto* open = dynamic_cast<COpenTraceDia*>(app->m_pCurrentDialog);
    ASSERT_NE(open, nullptr);
    for (int r = 0; r < open->GetRowCount(); ++r)
        if (open->GetRowText(r) == "MEASURED.SOR")
            open->SelectRow(r);
    open->SelectSlotOrDrive(1);
    Idle();
    EXPECT_EQ(traces.GetCurrentTrace(), 1);
    ASSERT_EQ(traces.GetNumPoints(1), points);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), traces.GetTracePointer(1)));
    char name[64] = {};
    CDocumentary().GetFilename(name, 1);
    EXPECT_STREQ(name, "MEASURED.SOR");
}

// A macro on the running instrument: each turn of its loop starts a
// measurement with the real measurement process, waits for its end (the
// user interface resumes it on the stop event) and saves the trace.
TEST_F(Running, AMacroMeasuresWaitsForTheEndAndSavesEachTurnOfItsLoop)
{
    CInstantMacroClock instant;
    app->SetMacroClock(&instant);
    StartInstrument();
    CMeasParameters meas;
    const std::string start = "STARTMEASUREMENT 0 20000000 100 " + std::to_string(meas.GetWavelength(-1)) + " 2";
    const std::string macro = "LOOPSTART\r\n" + start + "\r\nWAITFORSTOPMEASUREMENT\r\nSAVEAS M%%.SOR\r\n"
                              "LOOPENDCOUNT 2\r\nEND";
    const std::string path = "C:\\QM6203\\MACROS\\MEASURE.MAC";
    fs::create_directories(*os::MapPath("C:\\QM6203\\MACROS\\"));
    fs::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\"));
    std::ofstream(*os::MapPath(path), std::ios::binary) << macro;

    bool waited = false;
    ASSERT_EQ(app->PlayMacro(path.c_str()), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            waited = waited || app->GetMacroState() == kMacroWaitingForStop;
            return !app->MacroPlayer().Playing() && app->GetMacroState() == kMacroIdle;
        },
        90s))
        << kids.LogFile();
    EXPECT_TRUE(waited);
    EXPECT_EQ(app->MacroPlayer().LastExitCode(), 0) << CCommunicate().ReadMessageLine();
    for (const char* name : {"C:\\QM6203\\TRACES\\M00.SOR", "C:\\QM6203\\TRACES\\M01.SOR"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(fs::file_size(*os::MapPath(name)), 1000u);
    }
    EXPECT_FALSE(meas.MeasurementStarted());
    Idle();
}

// In the table view a scanned trace fills the event table, and every new
// scan fills it again with the table it published.
TEST_F(Running, TheEventTableFollowsTheScans)
{
    StartInstrument();
    CDisplayData().SetDisplayMode(DISPLAY_EVENT_TABLE);
    Idle();
    CEventTableDia& table = *Frame().GetEventTable();
    // Until the display modes have their switch: the panes beside the small
    // trace view.
    table.show();
    table.raise();
    Frame().GetEventInfo()->show();
    Frame().GetTraceView()->SetSmallLayout(1);
    Frame().GetTraceView()->raise();

    // The rows of the merged table the last fill was made from.
    const auto matchesTheTable = [&] {
        CLandmarkEventTable& merged = *app->GetLandmarkEventTable();
        QListWidget& list = *table.List(CEventTableDia::kTableList);
        int line = 0;
        for (uint16_t k = 0; k < merged.GetNumberOfObjects(OUT_NONE); ++k) {
            EventDesc_st e{};
            RefEvent_st l{};
            const eOutputEventTyp kind = merged.GetObjectA(k, e, l);
            if (line >= list.count() || std::atoi(list.item(line)->text().left(4).toLatin1().constData()) != k + 1)
                return false;
            line += kind == OUT_EVENT ? 1 : 2;
        }
        return line == list.count() && line == table.GetLineCount();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int fillsBefore = app->tableFills;
        Measure(2);
        EXPECT_GT(app->tableFills, fillsBefore);
        EXPECT_GE(table.GetLineCount(), 2);
        EXPECT_TRUE(matchesTheTable());
        // The selected row is the object nearest C, and the info box says so.
        EXPECT_GE(table.List(CEventTableDia::kTableList)->currentRow(), 0);
        EXPECT_FALSE(Frame().GetEventInfo()->GetWindowText().isEmpty());
    }
    // A scan asked for again refills the table.
    const int fillsBefore = app->tableFills;
    CCommunicate().StartScan();
    ASSERT_TRUE(PumpUntil([&] { return app->tableFills > fillsBefore && !ScanShown(); }, 30s)) << kids.LogFile();
    Idle();
    EXPECT_TRUE(matchesTheTable());

    const QImage shot = Frame().grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/event_table_instrument.png");
}

}  // namespace

namespace {

std::vector<uint16_t> CurrentSamples()
{
    CTraceHandle traces;
    const auto slot = static_cast<int16_t>(traces.GetCurrentTrace());
    std::vector<uint16_t> out(traces.GetNumPoints(slot));
    traces.GetTrace(out.data(), slot);
    return out;
}

}  // namespace

// The return-loss chart of a trace the measurement process measured and the
// scan worker analysed: the samples come back byte for byte, once; a program
// that ends in the chart leaves the record and the backup file as a kill
// does, and the real program started again puts the samples back.
TEST_F(Running, TheReturnLossChartOfAMeasuredTraceAndAProgramEndedInIt)
{
    StartInstrument();
    Measure(2);
    const std::vector<uint16_t> trace = CurrentSamples();
    ASSERT_GT(trace.size(), 1000u);
    const auto slot = static_cast<uint16_t>(CTraceHandle().GetCurrentTrace());
    const std::string backup = "otdrfile.bin.chart" + std::to_string(slot);

    ASSERT_TRUE(Frame().OnCommand(32896));
    Idle();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART) << CDataObject().GetErrorNumber();
    EXPECT_NE(CurrentSamples(), trace);
    EXPECT_TRUE(fs::exists(backup));
    Frame().grab().save(QString::fromStdString((fs::current_path() / "chart_instrument.png").string()));
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        Frame().grab().save(QString::fromLocal8Bit(dir) + "/chart_instrument.png");

    ASSERT_TRUE(Frame().OnCommand(32772));
    Idle();
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CurrentSamples(), trace) << "byte for byte";
    EXPECT_FALSE(fs::exists(backup));
    ASSERT_TRUE(Frame().OnCommand(32772));
    Idle();
    EXPECT_EQ(CurrentSamples(), trace) << "left twice: restored once";

    // Into the chart again; then the program ends there without leaving it.
    ASSERT_TRUE(Frame().OnCommand(32896));
    Idle();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART);
    const std::vector<uint16_t> chart = CurrentSamples();
    app->m_DialogStack.PopToRoot();
    app->EndLoop();
    app.reset();
    ASSERT_EQ(CurrentSamples(), chart);
    ASSERT_TRUE(fs::exists(backup));

    // The real program, started alone in the same folder, and killed.
    const pid_t talvern = kids.Spawn("talvern");
    ASSERT_GT(talvern, 0);
    EXPECT_TRUE(PumpUntil([&] { return CurrentSamples() == trace; }, 60s)) << kids.LogFile();
    EXPECT_TRUE(PumpUntil([&] { return !fs::exists(backup); }, 30s));
    // Killed only once its start-up is complete: a kill during the start-up
    // brings the factory setting, and its notice, back on the next start.
    // The program restores the backup before it sets its start-up marker, so
    // on a loaded machine the marker read here may still be the last start's;
    // the notice then goes to the fixture's answerer instead of blocking.
    EXPECT_TRUE(PumpUntil(StartUpCompleted, 30s)) << kids.LogFile();
    kids.Kill(talvern);
    EXPECT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_TRACE);
    EXPECT_EQ(CurrentSamples(), trace);

    // A fresh application for the fixture's end.
    app = std::make_unique<WatchingApp>();
    app->SetClock(&clock);
    ASSERT_EQ(app->InitInstance(), 1);
    app->StartLoop();
    EXPECT_EQ(CurrentSamples(), trace);
}

// A kept trace's return-loss chart after a restart is no measurement: the
// last measurement's settings, here the power-on setting, stay as they were
// measured, and the next start shows their averaging time.
TEST_F(Running, AChartOfAKeptTraceLeavesTheLastMeasurementsSettings)
{
    StartInstrument();
    Measure(4);
    CDevIniData ini;
    ini.InitPath(fs::current_path().c_str());
    ASSERT_EQ(ini.StoreUserDefinedPowerOnSetting("LASTMEAS.SET"), 0);
    CMeasParameters meas;
    const auto restart = [&] {
        app->m_DialogStack.PopToRoot();
        app->EndLoop();
        app.reset();
        app = std::make_unique<WatchingApp>();
        app->SetClock(&clock);
        ASSERT_EQ(app->InitInstance(), 1);
        app->StartLoop();
        Idle();
    };
    restart();
    ASSERT_EQ(meas.GetAveragingTime(), 4);
    // A new total on the knob, measured with nothing; the kept trace's chart
    // and back.
    ASSERT_EQ(meas.SetAveragingTime(10), 0);
    Idle();
    ASSERT_TRUE(Frame().OnCommand(32896));
    Idle();
    ASSERT_EQ(CDisplayData().GetDisplayMode(), DISPLAY_RETURN_LOSS_CHART) << CDataObject().GetErrorNumber();
    ASSERT_TRUE(Frame().OnCommand(32772));
    Idle();
    restart();
    EXPECT_EQ(meas.GetAveragingTime(), 4);
    EXPECT_EQ(Frame().GetParamInfo()->Field(5)->GetWindowText(), QStringLiteral(" 0:04  /   0:04"));
}
