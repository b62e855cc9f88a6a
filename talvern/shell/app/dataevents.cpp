// The data-model event dispatch: each signalled event of the wait-handle
// table becomes the screen updates, menu states and stored settings that
// depend on it. The event is reset first, so that a change made while it is
// handled signals it again; a row that changes the data model itself resets
// the further handles its own work signalled, which are then not handled.
#include "talvern/shell/app/otdrapp.h"

#include "dravisk/analysis/orl.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/printersettings.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/drivetree.h"
#include "talvern/dialogs/easykeys.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/overview.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/paramskeys.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/skeypanel.h"
#include "talvern/shell/windowframe.h"

#include <cstring>

namespace {

// The built-in printer's name contains this.
constexpr char kInternalPrinter[] = "TPX-5510";
// OnTraceDataEvent compares the label page of the current soft-key handler with this value, so the
// first trace of a measurement sets these labels again and leaves another page alone.
constexpr uint32_t kPageParameters = 3;

// What the current-trace row resets at its end (29 twice, as always).
constexpr uint16_t kCurrentTraceResets[] = {29, 1, 9, 8, 13, 17, 18, 19, 21, 22, 31, 30, 10, 5, 20, 29, 36};
// What the first trace of a measurement resets.
constexpr uint16_t kFirstTraceResets[] = {6, 9, 10, 11, 12, 18, 21, 31};

// Both charts count here: they switch off the horizontal-offset items and, after a measurement,
// the second group of measurement items.
bool IsChart(display_mode mode)
{
    return mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
}

// The marker code the view counts from: 0 (none) is taken as A.
uint16_t ActiveMarkerCode(const CMarkerData& markers)
{
    // Callers subtract 1 from the result to get the view's marker index. A none code passed
    // through as 0 would wrap to 65535 in that subtraction, so it is replaced here and not by each
    // caller.
    const mrkr_state code = markers.GetActiveMarker();
    return code == MRKR_NONE ? uint16_t{MRKR_A} : uint16_t{code};
}

}  // namespace

// Handles one signalled event. The window pointers are fetched once and are null while there is no
// frame, so each case tests the ones it uses. The display mode is also read before the switch: a
// case that changes the mode itself must ask the model again and not rely on this copy.
void COtdrApp::OnDataEvent(uint16_t index)
{
    ResetWaitEvent(index);
    const auto current = static_cast<int16_t>(m_pTraceHandle->GetCurrentTrace());
    CMainFrame* frame = m_pMainFrame.get();
    CTraceViewDia* view = frame ? frame->GetTraceView() : nullptr;
    CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr;
    COverviewDia* overview = frame ? frame->GetOverview() : nullptr;
    CParamInfoDia* bar = frame ? frame->GetParamInfo() : nullptr;
    CMessageLineDia* line = frame ? frame->GetMessageLine() : nullptr;
    CPopupMenuOps& menus = GetPopupMenus();
    const display_mode displayMode = m_pDisplayData->GetDisplayMode();

    switch (index) {
    case kWaitCurrentTrace:
        OnCurrentTraceEvent(current);
        break;
    case kWaitTraceData:
        OnTraceDataEvent(current);
        break;
    case kWaitMeasStart:
        OnMeasurementStartEvent(current);
        break;
    case kWaitMeasStop:
        OnMeasurementStopEvent(current);
        break;
    case kWaitMeasParams:
        // Changed parameters withdraw the choice of continuing the last measurement.
        // OnMeasurementStopEvent offers it again after an averaging measurement.
        DisableContinueMeasurement();
        // The parameter editors count on the bar following every parameter
        // change; -1 keeps the refractive-index field's text.
        if (bar)
            bar->UpdateAll(-1);
        break;
    case kWaitTraceStyle: {
        const int grid = m_pDeviceSettings->GetGrid();
        const int dotted = m_pDisplayData->GetDottedLines(-1);
        menus.CheckGrid(grid);
        menus.CheckLineStyle(dotted);
        if (wnd)
            wnd->ApplyTraceStyle();  // grid, dotted lines, the current colour, then a render
        if (overview)
            overview->Redraw();
        m_DevIniData.StoreColors();
        break;
    }
    case kWaitUserMode:
        OnUserModeEvent();
        break;
    case kWaitZoomMode: {
        const xscale_mode mode = m_pDisplayData->GetxScaleMode();
        // A scale set by the user is left as it is. The case ends before m_ReZoomPending is
        // touched, so a whole-trace zoom that was already pending stays pending.
        if (mode == XSCALE_USER)
            break;
        if (mode == XSCALE_FULL) {
            if (view)
                view->ZoomFullTrace();
            // OnMeasurementStartEvent reads this flag and then shows the whole range of the new
            // trace.
            m_ReZoomPending = 1;
        } else {
            if (view)
                view->ZoomAroundMarker(0, 0);
            // With the flag down, the next measurement keeps this zoom, unless it is the first
            // one, the scale is full again or its range differs from the last.
            m_ReZoomPending = 0;
        }
        break;
    }
    case kWaitZoom:
        // A user scale owns its zoom window, so the model's window is taken over only in the other
        // scale modes.
        if (m_pDisplayData->GetxScaleMode() != XSCALE_USER && view)
            view->SyncZoomFromModel();
        break;
    case kWaitAnalysis:
        SetAnalysisMode(0);
        UpdateLossReadOuts(current, 0);
        break;
    case kWaitDisplayMode:
        // The display mode is one of the two conditions for these items, the file type being the
        // other, so they are worked out again here.
        UpdateHorizontalOffsetItems();
        UpdateLossReadOuts(current, 0);
        break;
    case kWaitAutoOffset: {
        // Only the automatic offset switches; the horizontal offset follows
        // the trace data.
        const int on = m_pDisplayData->GetAutoOffset();
        menus.CheckCentreTrace(on);
        if (view)
            view->SetAutoOffset(static_cast<uint32_t>(on));
        break;
    }
    case kWaitFileName: {
        if (overview) {
            // The zero-filled buffer is one byte longer than the stored field, and the explicit
            // end at 32 keeps the title to 32 bytes even when the name fills its field.
            char name[sizeof(Document_st::fileName) + 1] = {};
            m_pDocumentary->GetFilename(name, -1);
            name[32] = '\0';
            overview->setWindowTitle(QString::fromLocal8Bit(name));
        }
        // The labels are set again on the page the current handler already shows, so the page
        // itself does not change. Without a panel or a handler there is nothing to refresh.
        if (CSKeyPanel* panel = GetSKeyPanel(); panel && m_pCurrentSKeyHandler)
            panel->SetLabels(m_pCurrentSKeyHandler->GetLabelPage());
        break;
    }
    case kWaitStorage:
        menus.CheckStorage(m_pIoHandle->GetCurrentStorage());
        break;
    case kWaitIOSettings: {
        ioHandle_st io{};
        // The settings are stored only after a successful read, which returns 0. Otherwise the
        // zero-filled record would replace both stored interface configurations.
        if (m_pIoHandle->GetIOSettings(&io, 0) == 0) {
            m_DevIniData.StoreSerialInterfaceConfig(io.rs232[0], 0);
            m_DevIniData.StoreSerialInterfaceConfig(io.rs232[1], 1);
        }
        break;
    }
    case kWaitActiveMarker:
        if (view)
            view->SetActiveMarker(static_cast<uint16_t>(ActiveMarkerCode(*m_pMarkerData) - 1));
        break;
    case kWaitMarkerData:
        if (view) {
            const uint16_t marker = static_cast<uint16_t>(ActiveMarkerCode(*m_pMarkerData) - 1);
            view->SetCursorIndex(m_pMarkerData->GetPosMarker(marker));
        }
        break;
    case kWaitAutoMeas:
        if (bar)
            bar->UpdateAll(0);
        break;
    case kWaitAvgTime:
        if (bar)
            bar->UpdateAll(-1);
        menus.CheckOptimization(m_pMeasParameters->GetOptimization(-1));
        menus.CheckMeasurementState(m_pMeasParameters->GetMeasurementState(-1));
        break;
    case kWaitRefIndex:
        if (!m_pMeasParameters->MeasurementStarted() && view) {
            // The zoom window is chosen again only while no measurement runs. Full scale takes
            // window 0, the other scales the window of the marker code. The code is passed as it
            // is, not through ActiveMarkerCode, so no active marker also selects window 0.
            if (m_pDisplayData->GetxScaleMode() == XSCALE_FULL)
                view->SelectZoomWindow(0);
            else
                view->SelectZoomWindow(m_pMarkerData->GetActiveMarker());
        }
        // Runs on both paths, so the marker-data row does not follow this one, whether or not a
        // window was selected.
        ResetWaitEvent(kWaitMarkerData);
        break;
    case kWaitScatter:
        UpdateLossReadOuts(current, 0);
        break;
    case kWaitPrinter: {
        char name[sizeof(PrinterSettings_st::printerName) + 1] = {};
        m_pPrinterSettings->GetPrinterName(name);
        // The name may contain more than the printer's designation, so it is searched and not
        // compared. A match checks entry 1 and every other name entry 2.
        menus.CheckPrintDevice(std::strstr(name, kInternalPrinter) ? 1 : 2);
        break;
    }
    case kWaitScanStart:
        OnScanStartEvent();
        break;
    case kWaitScanStop:
        if (line)
            line->RemoveMessage(phrase::kMsgScanRunning);
        menus.CheckScanRunning(0);
        if (bar)
            bar->UpdateAveragingTime();
        // OnTablesEvent is called directly below and does the work of both rows. Left signalled,
        // the two events would run the same rebuild a second time.
        ResetWaitEvent(kWaitLandTblChanged);
        ResetWaitEvent(kWaitEvTblChanged);
        OnTablesEvent(current);
        break;
    case kWaitMessageLine:
        DriveMessageLine(m_pCommunicate->ReadMessageId());
        break;
    case kWaitPrintStart:
        m_Printing = 1;
        if (view)
            view->UpdateZoomInfo();
        if (line)
            line->AddMessage(phrase::kMsgPrintRunning);
        // The zoom events are dropped after the view has been updated, so the start of a print
        // does not run the zoom rows and move the trace.
        ResetWaitEvent(kWaitZoom);
        ResetWaitEvent(kWaitZoomMode);
        break;
    case kWaitPrintStop:
        m_Printing = 0;
        // Unlike m_Printing, the count still shows that a print has ended when the next one has
        // already begun.
        ++m_PrintEndCount;
        if (line)
            line->RemoveMessage(phrase::kMsgPrintRunning);
        break;
    case kWaitEvTblChanged:
    case kWaitEvTblNew:
    case kWaitLandTblNew:
    case kWaitLandTblChanged:
        OnTablesEvent(current);
        break;
    case kWaitLengthUnit: {
        const length_units unit = m_pDeviceSettings->GetLengthUnit();
        SetLengthUnit(unit);
        m_DevIniData.StoreLengthUnit(unit);
        // The table shows lengths, so it is filled again after SetLengthUnit has applied the new
        // unit, and only while it is the view on screen.
        if (displayMode == DISPLAY_EVENT_TABLE)
            FillEventTable();
        break;
    }
    case kWaitLossAttMode: {
        int32_t mode = m_pDisplayData->GetABReadOut();
        // Valid read-out modes are 1 to 4, and anything else falls back to 1: 0 and 7 both become
        // 1. The corrected value goes to the menu, the application and the frame, so the three
        // agree, while the model keeps what it had.
        if (mode < 1 || mode > 4)
            mode = 1;
        menus.CheckABReadOut(mode);
        m_ABReadOutMode = mode;
        if (frame)
            frame->SetABReadOutMode(mode);
        break;
    }
    case kWaitError:
        ShowErrorBox();
        break;
    default:
        // The reset request, time and date, and terminate: nothing more.
        break;
    }
}

// --- current trace --------------------------------------------------------------

void COtdrApp::OnCurrentTraceEvent(int16_t current)
{
    // Brings the screen in line with a newly current slot. The display settings are corrected for
    // an empty slot first, then the windows, read-outs and menus follow, and the resets come last.
    // The slot number indexes m_plots without a check, so it must be a valid one.
    CMainFrame* frame = m_pMainFrame.get();
    CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr;

    Display_st display{};
    m_pDisplayData->GetDisplaySettings(&display, -1);
    // LoadTrace shifts the plot of a loaded slot downwards by its number; as the current trace it
    // is drawn without that shift.
    if (wnd)
        wnd->m_plots[current].SetVerticalOffset(0);
    const bool empty = m_pTraceHandle->GetNumPoints(current) == 0;
    if (empty) {
        // An empty slot shows the whole of its range, as a trace.
        display.zoom.horizontalStep = 0;
        display.zoom.verticalStep = 1;
        display.xScaleMode = XSCALE_FULL;
        display.fileType = FILE_TYPE_TRACE;
        // The model is corrected before the windows and menus below are renewed. The local copy
        // carries the same values into the next test.
        m_pDisplayData->SetDisplaySettings(&display, -1);
    }
    // An empty slot has just been given full scale, so it passes this test too. A filled slot
    // passes when its own settings say full scale.
    if (display.xScaleMode == XSCALE_FULL || (empty && !m_pMeasParameters->MeasurementStarted()))
        m_ReZoomPending = 1;

    OnCurrentTraceChanged();
    if (CParamInfoDia* bar = frame ? frame->GetParamInfo() : nullptr)
        bar->UpdateAll(0);
    UpdateLossReadOuts(current, 1);
    UpdateMenuChecks();

    // In the event table the trace is shown only if there is at least one OUT_EVENT object. A
    // missing table counts as no events: the plot is then hidden and the analysis goes off in the
    // model and in the marker labels.
    if (m_pDisplayData->GetDisplayMode() == DISPLAY_EVENT_TABLE) {
        const bool events = m_pLandmarkEventTable && m_pLandmarkEventTable->GetNumberOfObjects(OUT_EVENT) != 0;
        if (wnd)
            wnd->m_plots[current].SetShown(events ? 1 : 0);
        SetDisplayMode(DISPLAY_EVENT_TABLE);
        FillEventTable();
        if (!events)
            SetAnalysisAndMarkerMode(ANALYSIS_NONE);
    }
    if (wnd)
        wnd->update();

    // The flag is cleared in this branch, so later trace changes neither store the direction again
    // nor pull the focus to the frame.
    if (m_KeysLocked) {
        // The start-up got this far: the next one need not restore the
        // factory setting, and the keys are the user's.
        m_DevIniData.StoreUserDefinedRPGDirection(0);
        m_KeysLocked = 0;
        if (frame) {
            RaiseWithItsWindows(*frame);
            frame->activateWindow();
            frame->setFocus();
        }
    }
    // Comes after the keys are released and the frame is in front. Clearing the flag keeps the
    // next current-trace event from repeating the notice.
    if (m_FactorySettingRestored) {
        ShowOkBox(GetPhrase(phrase::kNoticeFactorySetting), QStringLiteral("OTDR"));
        m_FactorySettingRestored = 0;
    }
    UpdateHorizontalOffsetItems();
    // Must stay the last step. The calls above change the model and so signal further events; a
    // reset made earlier would leave those signals standing, and their rows would repeat work done
    // here.
    for (const uint16_t i : kCurrentTraceResets)
        ResetWaitEvent(i);
}

// The items need both conditions at once. A return-loss chart over a FILE_TYPE_TRACE file gives 0,
// and so does a FILE_TYPE_REFLECTANCE file in the trace view. It is called for a new current trace
// and for a new display mode, the events that can change the answer.
void COtdrApp::UpdateHorizontalOffsetItems()
{
    const file_type type = m_pDisplayData->GetFileType(-1);
    const bool ownType = type == FILE_TYPE_TRACE || type == FILE_TYPE_3 || type == FILE_TYPE_DIFFERENCE ||
                         type == FILE_TYPE_TWO_WAY;
    GetPopupMenus().EnableHorizontalOffsetItems(!IsChart(m_pDisplayData->GetDisplayMode()) && ownType ? 1 : 0);
}

// --- trace data -------------------------------------------------------------------

void COtdrApp::ZoomWholeNewTrace(int16_t current)
{
    // Shared by the measurement start and the first trace of a new range. It sets the model's
    // scale mode before the view zooms, so both speak of full scale, and works without a frame,
    // when only the model and the flag change.
    CMainFrame* frame = m_pMainFrame.get();
    if (CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr)
        wnd->m_plots[current].SetVerticalOffset(0);
    m_pDisplayData->SetxScaleMode(XSCALE_FULL);
    if (CTraceViewDia* view = frame ? frame->GetTraceView() : nullptr)
        view->ZoomFullTrace();
    m_ReZoomPending = 1;
    // The zoom has just been carried out here, so the two zoom rows have nothing left to do for
    // it.
    ResetWaitEvent(kWaitZoom);
    ResetWaitEvent(kWaitZoomMode);
}

void COtdrApp::OnTraceDataEvent(int16_t current)
{
    // m_TraceDataCount decides how much is done: at 0 the range, the stored settings and all slots
    // are dealt with, later only the growing trace is redrawn. OnMeasurementStartEvent sets it
    // back to 0.
    CMainFrame* frame = m_pMainFrame.get();
    CTraceViewDia* view = frame ? frame->GetTraceView() : nullptr;
    CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr;
    CParamInfoDia* bar = frame ? frame->GetParamInfo() : nullptr;
    CMeasParameters& meas = *m_pMeasParameters;

    if (m_TraceDataCount == 0) {
        // The first trace of a measurement: a new range shows the whole
        // trace, and the analysis kept at the start is not restored.
        const uint32_t distance = meas.GetSampleDistance(0, -1);
        const int32_t start = meas.GetStartValue(-1);
        const uint32_t stop = meas.GetStopValue(-1);
        // One different value out of the three is enough. The remembered values come from the last
        // first trace, so a measurement repeated over the same range is not zoomed here and its
        // saved analysis can still come back below.
        if (distance != m_RememberedSampleDistance || start != m_RememberedStart || stop != m_RememberedStop) {
            ZoomWholeNewTrace(current);
            m_SavedAnalysisMode = -1;
        }
        m_RememberedSampleDistance = distance;
        m_RememberedStart = start;
        m_RememberedStop = stop;

        // The settings of this measurement, on the hard disk whatever the
        // storage device; the settings folder then follows the device. A
        // folder that cannot be made was named at start: the measurement
        // itself says nothing more.
        // Only a measurement's: the samples of a trace kept through a
        // restart, written back by its chart, would store the power-on
        // setting as the last measurement's and move the trace's sector 0
        // to the working start.
        if (m_MeasuredSinceStart || meas.MeasurementStarted()) {
            os::MakeFixedFolderOf(kSettingsFolder);
            m_MeasIniData.InitPath(kSettingsFolder);
            m_MeasIniData.Store("LASTMEAS.SET", nullptr);
            // With the hard disk as the storage device the path set above is already the right
            // one, so only another device needs the second InitPath.
            if (m_pIoHandle->GetCurrentStorage() != STORAGE_HARDDISK)
                m_MeasIniData.InitPath("A:\\");

            // Sector 0 starts where the range does, in the trace and in the
            // working copy.
            meas.GetRefIndexesPointer(current)[0].startPosition = start;
            meas.GetRefIndexesPointer(-1)[0].startPosition = start;
        }

        if (bar)
            bar->UpdateAll(0);
        RefreshTraceSlots(m_pDisplayData->GetDisplayMode() != DISPLAY_EVENT_TABLE ? 1 : 0);
        // These resets follow the work above, which renewed the bar, the zoom and the slots
        // itself.
        for (const uint16_t i : kFirstTraceResets)
            ResetWaitEvent(i);
        if (m_pCurrentSKeyHandler && m_pCurrentSKeyHandler->GetLabelPage() == kPageParameters)
            if (CSKeyPanel* panel = GetSKeyPanel())
                panel->SetLabels(kPageParameters);
    } else {
        // Later traces renew only the plot, the overview, the read-outs and the averaging time.
        // Zoom, stored settings and the other slots were settled by the first one.
        if (wnd)
            wnd->UpdateTrace(current);
        if (COverviewDia* overview = frame ? frame->GetOverview() : nullptr)
            overview->Redraw();
        UpdateLossReadOuts(current, 1);
        if (bar)
            bar->UpdateAveragingTime();
    }

    // Runs for every trace, first or later, because the chart's events are derived from the trace
    // data that has just changed.
    if (m_pDisplayData->GetDisplayMode() == DISPLAY_REFLECTANCE_CHART)
        BuildReflectanceEventTable();
    if (CHorizontalOffset* offset = frame ? frame->GetHorizontalOffset() : nullptr)
        offset->Reload();
    // Counted after both branches, so the value is still 0 during the whole handling of the first
    // trace and becomes 1 only here.
    ++m_TraceDataCount;

    // The analysis switched off at the start comes back on the first trace
    // that shows it.
    if (m_pDisplayData->GetDisplayMode() == DISPLAY_TRACE && m_pTraceHandle->GetNumPoints(current) != 0 &&
        m_SavedAnalysisMode != -1) {
        m_pDisplayData->SetAnalysisMode(static_cast<analysis_mode>(m_SavedAnalysisMode));
        // -1 means that nothing is waiting, so the analysis is brought back once and later traces
        // skip this block. The test below therefore asks the model for the mode, as the saved
        // value is already gone.
        m_SavedAnalysisMode = -1;
        SetAnalysisMode(0);
        if (m_pDisplayData->GetAnalysisMode() != ANALYSIS_NONE)
            RestoreAnalysisMarkers(m_SavedAnalysisMarkers);
        if (view) {
            // Read before marker C is made active, so the marker restored at the end does not
            // depend on what the switch does to the model. C is active only long enough to have
            // its cursor placed.
            const uint16_t active = ActiveMarkerCode(*m_pMarkerData);
            view->SetActiveMarker(CTraceViewDia::kMarkerC);
            view->SetCursorIndex(m_pMarkerData->GetPosMarker(CTraceViewDia::kMarkerC));
            view->SetActiveMarker(static_cast<uint16_t>(active - 1));
        }
        // Placing the cursor must not bring the marker-data row after it.
        ResetWaitEvent(kWaitMarkerData);
    }
}

// --- measurement start and stop -------------------------------------------------

void COtdrApp::OnMeasurementStartEvent(int16_t current)
{
    // Lets OnTraceDataEvent store the settings even if the measurement has already stopped by the
    // time its first trace is handled. Nothing here sets it back.
    m_MeasuredSinceStart = true;
    CMainFrame* frame = m_pMainFrame.get();
    CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr;
    CMeasParameters& meas = *m_pMeasParameters;
    CDisplayData& display = *m_pDisplayData;

    if (display.GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART) {
        // Leaving the chart puts its trace back first.
        RestoreTraceBackup();
        SetDisplayMode(DISPLAY_TRACE);
    }
    // Taken only after a return-loss chart may have been left, so the cases below decide by the
    // mode now in force.
    const display_mode mode = display.GetDisplayMode();
    switch (meas.GetMeasurementState(-1)) {
    case MEAS_STATE_REFLECTANCE:
        if (mode != DISPLAY_REFLECTANCE_CHART)
            SetDisplayMode(DISPLAY_REFLECTANCE_CHART);
        display.SetFileType(FILE_TYPE_REFLECTANCE, -1);
        break;
    case MEAS_STATE_REFRESH:
    case MEAS_STATE_AVERAGING:
        // The event table may stay open if the trace view behind it last showed a trace. A table
        // opened over a chart, or one without a frame, changes to the trace display.
        if (mode != DISPLAY_TRACE &&
            !(mode == DISPLAY_EVENT_TABLE && frame && frame->GetLastTraceViewMode() == DISPLAY_TRACE))
            SetDisplayMode(DISPLAY_TRACE);
        display.SetFileType(FILE_TYPE_TRACE, -1);
        break;
    default:
        display.SetFileType(FILE_TYPE_TRACE, -1);
        break;
    }

    // The analysis goes off while the measurement builds its trace; the
    // first trace brings it back.
    if (display.GetAnalysisMode() != ANALYSIS_NONE) {
        // Markers and mode are saved before ANALYSIS_NONE replaces the mode. If the analysis is
        // already off, nothing is saved, so a mode still waiting from an earlier start is not
        // overwritten with none.
        SaveAnalysisMarkerPositions(m_SavedAnalysisMarkers, current);
        m_SavedAnalysisMode = display.GetAnalysisMode();
        display.SetAnalysisMode(ANALYSIS_NONE);
        SetAnalysisMode(0);
    }
    // A new trace takes its reference level anew.
    m_pScanTrace->SetRefPower(0, current);

    const bool continues = meas.GetContinueMeasurement() != 0;
    // Old events go only when the slot has some and the measurement starts afresh. A locked table
    // is spared: LoadTrace locks the table of a template, which so survives new measurements. A
    // continued measurement keeps its events as well.
    if (m_pEventTable->GetNumberOfEvents(current) != 0 && m_pScanTrace->GetEvTabState(-1) != EVTAB_LOCKED &&
        !continues && m_pLandmarkEventTable)
        m_pLandmarkEventTable->DeleteAllObjects(OUT_EVENT);
    if (m_pLandmarkTable) {
        // The stop value is unsigned and the call takes a signed one, so it is capped first:
        // 3000000000 becomes 2147483647 and not a negative end that would put every landmark out
        // of range.
        DeleteLandmarksOutOfRange(m_pLandmarkTable.get(), meas.GetStartValue(-1),
                                  static_cast<int32_t>(std::min<uint32_t>(meas.GetStopValue(-1), INT32_MAX)));
        ResetWaitEvent(kWaitLandTblChanged);
    }
    if (display.GetDisplayMode() == DISPLAY_EVENT_TABLE) {
        FillEventTable();
        SetAnalysisAndMarkerMode(ANALYSIS_NONE);
    }
    if (!continues) {
        if (wnd)
            wnd->m_plots[current].SetShown(0);
        m_pTraceHandle->SetNumPoints(0, -1);
        // A signal from emptying the trace must not reach OnTraceDataEvent, which would take it
        // for the first trace and count it.
        ResetWaitEvent(kWaitTraceData);
    }
    if (COverviewDia* overview = frame ? frame->GetOverview() : nullptr)
        overview->SetRange(meas.GetStartValue(-1), static_cast<int32_t>(std::min<uint32_t>(meas.GetStopValue(-1),
                                                                                          INT32_MAX)),
                           0);
    // Any one of the three asks for the whole range. Otherwise the present zoom stays until the
    // first trace shows whether the range has changed.
    if (m_FirstMeasurement || m_ReZoomPending || display.GetxScaleMode() == XSCALE_FULL)
        ZoomWholeNewTrace(current);
    else
        m_ReZoomPending = 0;
    // From here the next trace-data event counts as the first trace of this measurement.
    m_TraceDataCount = 0;
    if (wnd)
        wnd->Render();

    CMessageLineDia* line = frame ? frame->GetMessageLine() : nullptr;
    if (m_FirstMeasurement) {
        if (line)
            line->RemoveMessage(phrase::kMsgSelftestPassed);
        // Cleared only now because the zoom decision above still needs it.
        m_FirstMeasurement = 0;
    }
    if (line)
        line->RemoveMessage(phrase::kHintNewParameters);
    // Both groups of items stay off until OnMeasurementStopEvent enables them again.
    GetPopupMenus().EnableMeasurementItems(0, 0);
}

void COtdrApp::OnMeasurementStopEvent(int16_t current)
{
    m_pMeasParameters->SetContinueMeasurement(0);
    // Only the averaging codes continue (16 and 31 do not count here).
    const uint16_t mode = m_pHwData->GetMeasurementMode(current);
    // Both bounds are excluded: a mode equal to either constant does not offer to continue.
    if (mode > MEAS_MODE_AVERAGING && mode < MEAS_MODE_AVERAGING_LAST)
        EnableContinueMeasurement();
    // A macro waiting for the end of the measurement goes on; one halted
    // meanwhile stays halted.
    switch (GetMacroState()) {
    case 3:
        ResumeMacroThread();
        SetMacroState(0);
        break;
    // State 4 is a wait that was halted. It becomes 2, so the wait is over but the thread is not
    // resumed here.
    case 4:
        SetMacroState(2);
        break;
    default:
        break;
    }
    GetPopupMenus().EnableMeasurementItems(1, IsChart(m_pDisplayData->GetDisplayMode()) ? 0 : 1);
}

// --- user mode, scan, tables ------------------------------------------------------

void COtdrApp::OnUserModeEvent()
{
    // The open dialogs go first, so that the handler replaced at the end is the one of the root
    // context and not a dialog's. An unknown user mode also closes the dialogs but keeps the
    // present soft keys, and it returns before a handler has been created.
    m_DialogStack.PopToRoot();
    CSKeyHandler* softKeys = nullptr;
    switch (m_pDeviceSettings->GetUserMode()) {
    case USER_MODE_EASY:
        softKeys = new CCraftSKeyHandler;
        m_DevIniData.StoreEasyModeState(1);
        break;
    case USER_MODE_EXPERT:
        softKeys = new CParamSKeyHandler(&m_ParameterSelection);
        m_DevIniData.StoreEasyModeState(0);
        break;
    // Has the soft keys of the expert mode but leaves the stored easy-mode state as it was.
    case USER_MODE_SPECIAL:
        softKeys = new CParamSKeyHandler(&m_ParameterSelection);
        break;
    default:
        return;
    }
    m_DialogStack.ReplaceSoftKeyHandler(softKeys);
}

// Changes the mode in the model and in the trace labels together, so the markers drawn belong to
// the analysis in force. Without a frame only the model changes.
void COtdrApp::SetAnalysisAndMarkerMode(analysis_mode mode)
{
    m_pDisplayData->SetAnalysisMode(mode);
    if (m_pMainFrame)
        m_pMainFrame->GetTraceLabels().SetAnalysisMarkerMode(mode);
}

void COtdrApp::OnScanStartEvent()
{
    // The return loss rests on the events that the scan is about to replace. OnTablesEvent works
    // it out again when the scan has ended.
    COrl().InvalidateData();
    CMainFrame* frame = m_pMainFrame.get();
    if (CMessageLineDia* line = frame ? frame->GetMessageLine() : nullptr)
        line->AddMessage(phrase::kMsgScanRunning);
    GetPopupMenus().CheckScanRunning(1);
    CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr;
    switch (m_pDisplayData->GetDisplayMode()) {
    case DISPLAY_TRACE:
        if (wnd && wnd->GetEventBarFlag())
            wnd->Render();
        break;
    case DISPLAY_EVENT_TABLE:
        // The trace stays hidden while its events are being sought. OnTablesEvent shows it again
        // once the table holds an OUT_EVENT object.
        if (wnd)
            wnd->m_plots[m_pTraceHandle->GetCurrentTrace()].SetShown(0);
        if (m_pDisplayData->GetAnalysisMode() == ANALYSIS_NONE)
            SetAnalysisAndMarkerMode(ANALYSIS_SPLICE);
        FillEventTable();
        break;
    default:
        break;
    }
}

void COtdrApp::OnTablesEvent(int16_t current)
{
    // The order matters: the joined table is rebuilt before its counts are read and the view is
    // filled, and the return loss is invalidated before it is worked out again, so no old value is
    // used.
    RenewLandmarkEventTable();
    COrl orl;
    orl.InvalidateData();
    orl.PrecalcORL();

    CMainFrame* frame = m_pMainFrame.get();
    CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr;
    const display_mode mode = m_pDisplayData->GetDisplayMode();
    switch (mode) {
    case DISPLAY_TRACE:
        if (wnd && wnd->GetEventBarFlag())
            wnd->Render();
        break;
    case DISPLAY_EVENT_TABLE:
        // Objects counted under OUT_NONE are enough to switch the splice analysis on, but the
        // trace is shown only if there are OUT_EVENT objects too. An analysis already chosen is
        // not replaced.
        if (m_pLandmarkEventTable && m_pLandmarkEventTable->GetNumberOfObjects(OUT_NONE) != 0) {
            if (wnd && m_pLandmarkEventTable->GetNumberOfObjects(OUT_EVENT) != 0)
                wnd->m_plots[current].SetShown(1);
            if (m_pDisplayData->GetAnalysisMode() == ANALYSIS_NONE)
                SetAnalysisAndMarkerMode(ANALYSIS_SPLICE);
        }
        FillEventTable();
        break;
    case DISPLAY_RETURN_LOSS_CHART:
    case DISPLAY_REFLECTANCE_CHART:
        if (wnd)
            wnd->Render();
        break;
    default:
        // Other display modes show none of this, so the loss read-outs are skipped as well.
        return;
    }
    UpdateLossReadOuts(current, 0);
}

CLandmarkEventTable* COtdrApp::RenewLandmarkEventTable()
{
    // Resetting first destroys the old table before the new one is built, so the two never exist
    // together. A table pointer obtained before this call is invalid afterwards. The new table
    // belongs to the slot that is current now and must be renewed for another.
    m_pLandmarkEventTable.reset();
    m_pLandmarkEventTable = std::make_unique<CLandmarkEventTable>(m_pEventTable.get(), m_pLandmarkTable.get(),
                                                                  m_pTraceHandle->GetCurrentTrace());
    return m_pLandmarkEventTable.get();
}
