// The Settings menu's commands: optimisation, refractive index and scatter
// coefficient (whole fibre and per section), measurement mode, the event
// thresholds and the front-connector threshold, and storing a setting. They
// change the working measurement parameters, which the next measurement
// takes, or open what edits a value.
#include "talvern/shell/app/mainframe.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/display/sectioneditor.h"
#include "talvern/display/thresholddia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"

#include <chrono>

namespace {

// OnScatterTotal asks every 50 ms whether the worker has ended and gives up after 10 s.
constexpr std::chrono::milliseconds kScanWaitLimit{10000};
constexpr std::chrono::milliseconds kScanPoll{50};

struct HelpTopic {
    uint32_t command;
    uint32_t topic;
};
// Each command is listed once; a topic of 0 is stored like any other, and a command missing here
// leaves the previous help context standing.
constexpr HelpTopic kHelpTopics[] = {
    {32934, 1000000166}, {32935, 1000000165}, {32936, 1000000167}, {32980, 1000000168}, {33071, 0},
    {32788, 1000000170}, {33000, 1000000089}, {32823, 1000000171}, {32999, 1000000090}, {32838, 1000000173},
    {32839, 1000000174}, {33013, 1000000175}, {33014, 1000000177}, {32987, 1000000172}, {32988, 1000000172},
    {33100, 1000000332}, {33066, 1000000295}, {32946, 1000000040},
};
constexpr uint32_t kHelpReflChart = 1000000176;

CShellApp* App()
{
    return GetShellApp();
}

// The command's help topic (the chart command keeps the last one until it acts).
void SetHelpTopic(uint32_t command)
{
    CShellApp* app = App();
    if (!app)
        return;
    for (const HelpTopic& h : kHelpTopics)
        if (h.command == command)
            app->m_HelpContext = h.topic;
}

bool Measuring()
{
    return CMeasParameters().MeasurementStarted() != 0;
}

}  // namespace

// --- optimisation -----------------------------------------------------------------

void CMainFrame::SetOptimizationCommand(int32_t optimization)
{
    // The topic is set before the test, so help fits the command even when it is refused.
    SetHelpTopic(m_CurrentCommand);
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    CMeasParameters().SetOptimization(static_cast<meas_optimization>(optimization), -1);
    if (CShellApp* app = App())
        app->GetPopupMenus().CheckOptimization(optimization);
}

void CMainFrame::OnOptimizeResolution() { SetOptimizationCommand(OPT_RESOLUTION); }
void CMainFrame::OnOptimizeDynamic() { SetOptimizationCommand(OPT_DYNAMIC); }
void CMainFrame::OnOptimizeLinearity() { SetOptimizationCommand(OPT_LINEARITY); }
void CMainFrame::OnOptimizeStandard() { SetOptimizationCommand(OPT_STANDARD); }
// No menu item; the value passes to the data model as it is.
void CMainFrame::OnOptimizeMode5() { SetOptimizationCommand(5); }

// --- measurement mode -------------------------------------------------------------

void CMainFrame::SetMeasurementStateCommand(int32_t state)
{
    SetHelpTopic(m_CurrentCommand);
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    CMeasParameters params;
    // A chosen mode starts afresh: a continue flag left by OnContinueMeasurement would otherwise
    // still be set at the next start.
    params.SetContinueMeasurement(0);
    params.SetMeasurementState(static_cast<meas_state>(state), -1);
    if (CShellApp* app = App())
        app->GetPopupMenus().CheckMeasurementState(state);
}

void CMainFrame::OnModeAveraging() { SetMeasurementStateCommand(MEAS_STATE_AVERAGING); }
void CMainFrame::OnModeRefresh() { SetMeasurementStateCommand(MEAS_STATE_REFRESH); }
void CMainFrame::OnModeContinuousWave() { SetMeasurementStateCommand(MEAS_STATE_CW); }

void CMainFrame::OnModeReflChart()
{
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    // A horizontal offset must be gone before the chart state is entered, so with one set the
    // command only puts the question and returns; without one it enters at once.
    if (CTraceHandle().GetHorizontalOffset(-1) != 0) {
        // Its yes clears the offset and then enters the chart state.
        PushQuestion(new CChartModeConfDia(0));
        return;
    }
    EnterReflChartMode();
}

// Expects the caller to have dealt with a running measurement and the horizontal offset; it tests
// neither.
void CMainFrame::EnterReflChartMode()
{
    CShellApp* app = App();
    if (app)
        app->m_HelpContext = kHelpReflChart;
    CMeasParameters().SetMeasurementState(MEAS_STATE_REFLECTANCE, -1);
    if (app)
        app->GetPopupMenus().CheckMeasurementState(MEAS_STATE_REFLECTANCE);
}

void CMainFrame::OnContinueMeasurement()
{
    SetHelpTopic(m_CurrentCommand);
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    CMeasParameters params;
    // An average count equal to the averaging time means the averaging is complete, with nothing
    // left to add. For example, 180 of 180 is refused, while 60 of 180 goes on.
    if (CHwData().GetAverageCnt(-1) == params.GetAveragingTime()) {
        GenerateError(phrase::kErrNothingToContinue);
        return;
    }
    params.SetContinueMeasurement(1);
    params.StartMeasurement();
}

bool CMainFrame::OnUpdateContinueMeasurement()
{
    AcknowledgeKnob();
    CShellApp* app = App();
    return app && app->ContinueMeasurementAvailable() != 0;
}

// --- refractive index and scatter coefficient --------------------------------------

void CMainFrame::OnRefractiveIndexTotal()
{
    SetHelpTopic(m_CurrentCommand);
    // Refused before the scan is stopped, so a rejected command leaves a running scan alone.
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    // The scan stopped, the editor pushed unless a parameter is selected, the
    // bar's field highlighted.
    CCommunicate().StopScan();
    if (CShellApp* app = App())
        app->OpenRefractiveIndexEditor();
}

void CMainFrame::OnScatterTotal()
{
    SetHelpTopic(m_CurrentCommand);
    CShellApp* app = App();
    // Remembered before the stop request, because the wait below is needed only if a worker was
    // running when the command came.
    const bool scanning = ScanWorkerRunning();
    if (scanning)
        CCommunicate().StopScan();
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    if (scanning && app) {
        // The dialog rewrites the event table: the worker must have published
        // its last one first. A worker that never ends must not hold us.
        const auto start = app->Clock().Now();
        // The loop tests the worker before the clock, so one that ends just at the limit still
        // lets the dialog open. The limit is measured by the clock rather than by counting pauses,
        // so long pauses do not multiply it.
        while (ScanWorkerRunning()) {
            if (app->Clock().Now() - start >= kScanWaitLimit) {
                GenerateError(phrase::kErrScanRunning);
                return;
            }
            app->Clock().Pause(kScanPoll);
        }
    }
    ShowThresholdDialog(CThresholdDia::kScatter);
}

// The section editor of the event table: the table brought up, the editor
// shown with its context.
void CMainFrame::OpenSectionEditor(int32_t column)
{
    CShellApp* app = App();
    if (!app)
        return;
    if (CDisplayData().GetDisplayMode() != DISPLAY_EVENT_TABLE && app->m_pCurrentHKeyHandler)
        app->m_pCurrentHKeyHandler->OnTraceEventView();
    // Tested after the switch, which can bring the table up; with no table there is nothing to
    // edit, and a beep is the only answer.
    if (!m_pEventTable) {
        app->Beep(800, 500);
        return;
    }
    // The leading :: picks the free function; the member of the same name would hide it and takes
    // no table argument. A nonzero result means the editor did not open.
    if (::OpenSectionEditor(*m_pEventTable, static_cast<uint32_t>(column)) != 0)
        GenerateError("Error changing to edit mode");
}

namespace {

bool NoPoints()
{
    return CTraceHandle().GetNumPoints(-1) == 0;
}

bool NoEvents()
{
    // No app or no landmark table counts as no events, so the callers need no null test of their
    // own.
    CShellApp* app = App();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    return !table || table->GetNumberOfObjects(OUT_EVENT) == 0;
}

}  // namespace

// The tests run in order and only the first that fails is reported. A measurement running without
// points gives the measuring error here, but the no-trace error in OnScatterPartial, which asks
// for points first.
void CMainFrame::OnRefractiveIndexPartial()
{
    SetHelpTopic(m_CurrentCommand);
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
    } else if (NoPoints()) {
        GenerateError(phrase::kErrNoTrace);
    } else if (ScanWorkerRunning()) {
        // Here a running scan refuses the command, whereas the whole-fibre commands stop it.
        GenerateError(phrase::kErrScanRunning);
    } else if (NoEvents()) {
        GenerateError(phrase::kErrNoEvents);
    } else {
        // Column 1 is the refractive index; OnScatterPartial passes column 0 for the scatter
        // coefficient.
        OpenSectionEditor(1);
    }
}

void CMainFrame::OnScatterPartial()
{
    SetHelpTopic(m_CurrentCommand);
    if (NoPoints()) {
        GenerateError(phrase::kErrNoTrace);
    } else if (ScanWorkerRunning()) {
        GenerateError(phrase::kErrScanRunning);
    } else if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
    } else if (NoEvents()) {
        GenerateError(phrase::kErrNoEvents);
    } else {
        OpenSectionEditor(0);
    }
}

// --- thresholds and settings files -------------------------------------------------

void CMainFrame::ThresholdCommand(uint32_t mode)
{
    // The mode picks which value the shared dialog edits; OnScatterTotal opens the same dialog
    // with kScatter, after its wait for the scan.
    SetHelpTopic(m_CurrentCommand);
    ShowThresholdDialog(mode);
}

void CMainFrame::OnThresholdNonReflective() { ThresholdCommand(CThresholdDia::kNonReflective); }
void CMainFrame::OnThresholdReflective() { ThresholdCommand(CThresholdDia::kReflective); }
void CMainFrame::OnThresholdFiberEnd() { ThresholdCommand(CThresholdDia::kFiberEnd); }
void CMainFrame::OnFrontConnectorThreshold() { ThresholdCommand(CThresholdDia::kFrontConnector); }

void CMainFrame::OnStoreSetting()
{
    SetHelpTopic(m_CurrentCommand);
    // The new input is handed over by pointer and neither kept nor deleted here.
    PushTextInput(new CSettingFileInput(QString(), 0));
}
