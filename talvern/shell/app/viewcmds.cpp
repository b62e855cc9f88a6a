// The frame's View commands and its display modes: trace, event table,
// return-loss chart and reflectance chart, each with its panes, knob and
// menu states; the return-loss chart over a backup of the samples it
// replaces; event bar, grid, line style, colours and the offsets.
#include "talvern/shell/app/mainframe.h"

#include "dravisk/analysis/orl.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/display/eventinfodia.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/offsethandlers.h"
#include "talvern/display/overview.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/tracebackup.h"

#include <cstring>
#include <string_view>

// The analysis mode from before the event table was opened. OnViewTrace puts it back whenever it
// leaves another mode, a chart included.
int32_t CMainFrame::s_AnalysisModeAtTable = 0;

namespace {

constexpr uint16_t kErrChartFailed = 596;
constexpr uint16_t kReflChartState = 15;

CShellApp* App()
{
    return GetShellApp();
}

}  // namespace

// The place of a list is its ModeItem value, and the rows of the table in DisplayModeMenuStates
// follow the same order, so a new item has to go into the same place in both. The lists are built
// on the first call and live until the program ends, so the reference may be kept.
const std::vector<uint32_t>& ModeItemCommands(ModeItem item)
{
    static const std::vector<uint32_t> kItems[kModeItemCount] = {
        {32788, 32823},                       // refractive index, scatter: total
        {33000, 32999},                       // partial
        {32934, 32935, 32936, 32980, 33071},  // optimise mode
        {32987, 32988, 33100},                // event thresholds
        {32982, 32983, 33101, 32986, 33107, 33108},
        {33021, 33023, 33024},                // landmark
        {32799, 32893},
        {32801},
        {32082, 32803},
        {32796, 32871, 32797, 33114},
        {32851, 32852, 32853, 32854},         // current trace
        {32937, 33069, 32815},                // vertical offset
        {32896},
        {32772},
    };
    return kItems[static_cast<int>(item)];
}

std::array<ItemState, kModeItemCount> CMainFrame::DisplayModeMenuStates(int32_t mode)
{
    using S = ItemState;
    // Modes 1 to 4 become columns 0 to 3; any other value is treated as the first column, so mode
    // 7 gives the same menus as mode 1.
    const int m = mode >= 1 && mode <= 4 ? mode - 1 : 0;
    // Rows in ModeItem's order; columns the modes 1..4.
    static constexpr S kTable[kModeItemCount][4] = {
        {S::Enabled, S::Enabled, S::Enabled, S::Enabled},
        {S::Enabled, S::Enabled, S::Grey, S::Grey},
        {S::Restored, S::Restored, S::Restored, S::Grey},
        {S::Enabled, S::Enabled, S::Unchanged, S::Grey},
        {S::Restored, S::Unchanged, S::Grey, S::Grey},
        {S::Enabled, S::Unchanged, S::Grey, S::Grey},
        {S::Restored, S::Grey, S::Grey, S::Grey},
        {S::Restored, S::Restored, S::Grey, S::Grey},
        {S::Restored, S::Grey, S::Grey, S::Grey},
        {S::Enabled, S::Grey, S::Grey, S::Grey},
        {S::Restored, S::Unchanged, S::Restored, S::Restored},
        {S::Restored, S::Grey, S::Restored, S::Restored},
        {S::Enabled, S::Grey, S::Enabled, S::Grey},
        {S::Enabled, S::Enabled, S::Enabled, S::Grey},
    };
    std::array<ItemState, kModeItemCount> states{};
    for (int k = 0; k < kModeItemCount; ++k)
        states[static_cast<size_t>(k)] = kTable[k][m];
    return states;
}

// Hands the states to the popup menus item by item; without an application object there are no
// menus to set.
void CMainFrame::ApplyDisplayModeItems(int32_t mode)
{
    if (CShellApp* app = App()) {
        const auto states = DisplayModeMenuStates(mode);
        for (int k = 0; k < kModeItemCount; ++k)
            app->GetPopupMenus().SetModeItemState(static_cast<ModeItem>(k), states[static_cast<size_t>(k)]);
    }
}

// Besides the menus, this carries the marker's read-out position and the trace's file type across
// a change between trace and chart. It compares `mode` with m_LastTraceViewMode, so it has to run
// before that member takes the new mode.
void CMainFrame::EnableDisplayModeMenus(int32_t mode)
{
    ApplyDisplayModeItems(mode);
    const int16_t current = CurrentSlot();
    CDisplayData display;
    // The last view that was not the event table decides, so a table opened over a chart still
    // counts as coming from a chart. Going to the event table, or from one chart to the other,
    // moves neither the position nor the file type.
    const bool fromChart = m_LastTraceViewMode == DISPLAY_RETURN_LOSS_CHART ||
                           m_LastTraceViewMode == DISPLAY_REFLECTANCE_CHART;
    if (mode == DISPLAY_TRACE && fromChart) {
        m_pLossReadOut->SetReadOutPosition(m_pReturnLoss->GetReadOutPosition());
        display.SetFileType(FILE_TYPE_TRACE, current);
    } else if ((mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART) && !fromChart) {
        display.SetFileType(mode == DISPLAY_RETURN_LOSS_CHART ? FILE_TYPE_RETURN_LOSS : FILE_TYPE_REFLECTANCE, current);
        m_pReturnLoss->SetReadOutPosition(m_pLossReadOut->GetReadOutPosition());
    }
}

// Switches the mode in a fixed order: menus and read-out positions first, then the remembered
// view, the data model, the panes, and last the markers and zoom, which depend on both the old and
// the new mode. The return-loss chart's samples are not handled here; callers put them in place or
// restore them beforehand.
void CMainFrame::SetDisplayMode(int32_t mode)
{
    CShellApp* app = App();
    CDisplayData display;
    const int32_t old = display.GetDisplayMode();
    EnableDisplayModeMenus(mode);
    // The event table is not remembered, so that while it is open this member still names the view
    // beneath it.
    if (mode != DISPLAY_EVENT_TABLE)
        m_LastTraceViewMode = mode;
    if (old != mode)
        display.SetDisplayMode(static_cast<display_mode>(mode));
    if (app)
        app->GetPopupMenus().CheckDisplayMode(mode);
    CTraceWnd& wnd = *GetTraceWnd();
    wnd.SetMarkerCOnly(mode != DISPLAY_TRACE ? 1 : 0);
    // ArrangePanes reads the mode from the data model, so the model must already hold the new one.
    ArrangePanes();

    const int16_t current = CurrentSlot();
    const bool chart = mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
    // A chart ends a running analysis, as its samples are no trace to measure losses on.
    if (chart) {
        m_pTraceView->SetActiveMarker(2);
        if (m_pTraceView->HasAnalysisMarkers())
            display.SetAnalysisMode(ANALYSIS_NONE);
    }
    // Back from the reflectance chart, the trace is zoomed around the marker again, unless the x
    // scale noted when the event table was last opened was the full one.
    if (old == DISPLAY_REFLECTANCE_CHART && mode == DISPLAY_TRACE && m_TableXScaleMode != XSCALE_FULL)
        m_pTraceView->ZoomAroundMarker(0, 0);
    const bool hasEvents = CEventTable().GetNumberOfEvents(current) > 0;
    if (mode == DISPLAY_EVENT_TABLE) {
        // Scale and analysis mode are noted before the lines below change them.
        m_TableXScaleMode = display.GetxScaleMode();
        m_TableAnalysisMode = display.GetAnalysisMode();
        if (CTraceHandle().GetNumPoints(current) > 0)
            m_pTraceView->ClearAnalysisMarkerSelection();
        // The current trace is drawn beside the table only if it has events and the table was not
        // opened from a chart.
        if (!hasEvents || old == DISPLAY_RETURN_LOSS_CHART || old == DISPLAY_REFLECTANCE_CHART) {
            wnd.m_plots[current].SetShown(0);
        } else {
            // The table needs an analysis to show: reflex stays reflex, and any other mode, none
            // included, becomes splice.
            display.SetAnalysisMode(m_TableAnalysisMode == ANALYSIS_REFLEX ? ANALYSIS_REFLEX : ANALYSIS_SPLICE);
            wnd.m_plots[current].SetShown(1);
        }
        m_pTraceView->SetActiveMarker(2);
        m_pTraceView->ZoomAroundMarker(1, 0);
    } else if (old == DISPLAY_EVENT_TABLE) {
        CTraceHandle traces;
        // Opening the table may have hidden the current plot, so each slot with samples is shown
        // again; empty slots stay as they are.
        for (int16_t slot = 0; slot < CTraceWnd::kNumPlots; ++slot) {
            if (traces.GetNumPoints(slot) > 0)
                wnd.m_plots[slot].SetShown(1);
        }
        if (!hasEvents)
            m_pTraceView->ZoomFullTrace();
        else
            m_pTraceView->ZoomAroundMarker(0, 0);
    } else {
        wnd.Render();
    }
}

// Places the panes for the mode held in the data model, not for one passed in, so a caller sets
// the model first. The knob's handler is changed to match.
void CMainFrame::ArrangePanes()
{
    CShellApp* app = App();
    // Looks at the handler in place at the moment of the call, so the question further down sees
    // what the Pop has left. Without an application or a handler every name gives false.
    auto knobIs = [&](std::string_view name) {
        return app && app->m_pCurrentRPGHandler && name == app->m_pCurrentRPGHandler->GetClassName();
    };
    // A knob of another context (a dialog's) cannot follow the new panes.
    if (app && !knobIs("CParamRPGHandler") && !knobIs("CRPGHandler") && !knobIs("CEvtabRPGHandler") &&
        !knobIs("CMacroRPGHandler"))
        app->m_DialogStack.Pop(1);

    const int32_t mode = CDisplayData().GetDisplayMode();
    const bool table = mode == DISPLAY_EVENT_TABLE;
    const bool chart = mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
    if (table) {
        m_pTraceView->SetSmallLayout(0);
    } else {
        // The small layout kept its own rectangle: the full one is the pane's place.
        m_pTraceView->MovePane(PanePlace(Pane::TraceView));
        m_pTraceView->SetFullLayout(1);
    }
    m_pTraceView->show();
    m_pEventTable->setVisible(table);
    m_pEventInfo->setVisible(table);
    if (table) {
        m_pEventTable->raise();
        // The small view stands in the info box's body, which draws nothing.
        m_pTraceView->raise();
    }
    m_pOverview->show();
    m_pABReadOut->setVisible(mode == DISPLAY_TRACE);
    m_pLossReadOut->setVisible(mode == DISPLAY_TRACE);
    m_pReturnLoss->setVisible(chart);
    m_TraceLabels.ShowPositions(!table);
    // A macro's knob handler stays in place across the change of panes. Otherwise the event table
    // gets its own handler, and the other modes, or a table without the instrument's application
    // object, the plain one.
    if (app && !knobIs("CMacroRPGHandler")) {
        COtdrApp* otdr = GetOtdrApp();
        CRPGHandler* knob = table && otdr ? otdr->NewEventTableKnobHandler() : new CRPGHandler;
        app->m_DialogStack.ReplaceKnobHandler(knob);
    }
}

void CMainFrame::SetAuxiliaryWindows(int32_t on)
{
    CDisplayData().SetAuxiliaryWindows(on);
    ArrangePanes();
    m_pTraceView->SelectZoomWindow(0);
}

// The state is held in the menu, the stored settings, the data model and the trace window, and all
// are set here. OnEventBar and UpdateMenuChecks go by the window's flag, so setting one of the
// others alone would bring them out of step. Drawing comes last, with the flag already changed.
void CMainFrame::SetEventBar(int32_t on)
{
    if (CShellApp* app = App()) {
        app->GetPopupMenus().CheckEventBar(on);
        app->m_DevIniData.StoreEventBarState(on);
    }
    CDisplayData().SetEventBar(on);
    m_pTraceView->GetTraceWnd().SetEventBarFlag(on);
    m_pTraceView->GetTraceWnd().Render();
}

// --- the display-mode commands ------------------------------------------------------

void CMainFrame::OnViewTrace()
{
    SetHelp(1000000151);
    m_pOverview->RestorePosition();
    // When the return-loss chart is on show, or lies beneath the event table, the record holds
    // chart values. The backup goes back before the mode changes, so that the trace view draws the
    // trace's own samples.
    const int32_t mode = CDisplayData().GetDisplayMode();
    if (mode == DISPLAY_TRACE)
        return;
    if (mode == DISPLAY_EVENT_TABLE) {
        // Out of sight until it is back at its full size.
        m_pTraceView->hide();
        if (m_LastTraceViewMode == DISPLAY_RETURN_LOSS_CHART)
            RestoreTraceBackup();
    } else if (mode == DISPLAY_RETURN_LOSS_CHART) {
        RestoreTraceBackup();
    }
    CDisplayData().SetAnalysisMode(static_cast<analysis_mode>(s_AnalysisModeAtTable));
    SetDisplayMode(DISPLAY_TRACE);
}

void CMainFrame::OnViewEventTable()
{
    CShellApp* app = SetHelp(1000000152);
    m_pOverview->RestorePosition();
    // The chart is left first, through the trace view, so that the table is filled while the
    // record holds the trace again.
    if (CDisplayData().GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART)
        OnViewTrace();
    // Read before SetDisplayMode, which may switch the analysis to splice or reflex for the table;
    // read later, the user's own mode would be lost.
    s_AnalysisModeAtTable = CDisplayData().GetAnalysisMode();
    if (app)
        app->FillEventTable();
    SetDisplayMode(DISPLAY_EVENT_TABLE);
}

// Refuses the chart while a measurement or a scan is running, without events, or when a
// measurement in the state tested below does not start at 0. Each refusal leaves the mode and the
// samples unchanged.
void CMainFrame::OnViewReturnLossChart()
{
    SetHelp(1000000153);
    m_pOverview->RestorePosition();
    CMeasParameters params;
    const int16_t current = CurrentSlot();
    if (params.MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    if (ScanWorkerRunning()) {
        GenerateError(phrase::kErrScanRunning);
        return;
    }
    if (CEventTable().GetNumberOfEvents(current) == 0) {
        GenerateError(phrase::kErrNoEvents);
        return;
    }
    if (params.GetMeasurementState(-1) == kReflChartState && params.GetStartValue(-1) != 0) {
        GenerateError(phrase::kErrChartStart);
        return;
    }
    if (CDisplayData().GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART)
        return;
    // With a horizontal offset set, a question is put up first and nothing is switched here.
    if (CTraceHandle().GetHorizontalOffset(current) == 0)
        SwitchToReturnLossChart();
    else
        PushQuestion(new CChartModeConfDia(1));
}

void CMainFrame::SwitchToReturnLossChart()
{
    SetHelp(1000000153);
    const int32_t mode = CDisplayData().GetDisplayMode();
    const int16_t current = CurrentSlot();
    // The chart is calculated only while the record holds a trace: in the trace view, or in a
    // table opened over it. A table over the return-loss chart already has the chart in the
    // record, so only the mode is changed for it.
    if (mode == DISPLAY_TRACE || (mode == DISPLAY_EVENT_TABLE && m_LastTraceViewMode == DISPLAY_TRACE)) {
        if (CTraceHandle().GetNumPoints(current) == 0) {
            GenerateError(phrase::kErrNoTrace);
            return;
        }
        // A chart that could not be made leaves the trace view as it was.
        if (!ShowReturnLossChart())
            return;
    }
    if (mode == DISPLAY_REFLECTANCE_CHART || (mode == DISPLAY_EVENT_TABLE && m_LastTraceViewMode == DISPLAY_REFLECTANCE_CHART))
        return;
    SetDisplayMode(DISPLAY_RETURN_LOSS_CHART);
    m_pTraceView->ZoomFullTrace();
    CMeasParameters params;
    m_pOverview->SetRange(params.GetStartValue(-1), static_cast<int32_t>(params.GetStopValue(-1)), 0);
}

// Saves the current samples in memory and on disk, then runs the calculation behind a busy box.
// The record must hold the trace when this is called: the old backup is dropped at once, and a
// chart found here would be saved as if it were the trace.
bool CMainFrame::ShowReturnLossChart()
{
    const int16_t current = CurrentSlot();
    const auto slot = static_cast<uint16_t>(current);
    m_TraceBackup[slot].reset();
    tracebackup::Remove(slot);
    CTraceHandle traces;
    const uint16_t n = traces.GetNumPoints(current);
    const uint16_t* samples = traces.GetTracePointer(current);
    // The copy is made inside the condition below, after the test for null samples and before the
    // write to disk.
    auto backup = std::make_unique<std::vector<uint16_t>>();
    // The copy on disk comes first: the chart then writes over the record.
    if (!samples || (backup->assign(samples, samples + n), !tracebackup::Write(slot, *backup))) {
        // Also reached when the file could not be written, for instance on a full disk. The record
        // has not been touched yet, so nothing needs restoring.
        GenerateError(phrase::kErrNoMemory);
        return false;
    }
    m_TraceBackup[slot] = std::move(backup);
    // Cleared before the box opens and read after it closes; in between, CalcReturnLossChart sets
    // it when the chart fails.
    m_ChartFailed = false;
    CShellApp* app = App();
    if (!app || app->RunBusyMessageBox(phrase::kBusyReturnLossChart) != 0) {
        ShowOkBox(QStringLiteral("Error opening message box"), QStringLiteral("OTDR"));
        RestoreTraceBackup();
        return false;
    }
    // A failed calculation has already put the samples back, so the caller only needs to know.
    return !m_ChartFailed;
}

void CMainFrame::CalcReturnLossChart()
{
    // The chart writes over the samples: never without their backup.
    const auto slot = static_cast<uint16_t>(CurrentSlot());
    // A negative slot turns into a large unsigned number, -1 into 65535, and is caught by the size
    // test.
    if (slot >= m_TraceBackup.size() || !m_TraceBackup[slot]) {
        m_ChartFailed = true;
        if (CShellApp* app = App())
            app->Beep(800, 500);
        return;
    }
    COrl orl;
    // Starts as a failure, so that a failed preparation takes the same way out as a failed
    // calculation.
    int16_t result = 1;
    if (orl.PrecalcORL() == 0)
        result = orl.CalcRetLossChart(0, 75000, 1000);
    if (result != 0) {
        m_ChartFailed = true;
        GenerateError(kErrChartFailed);
        // The samples go back before the mode does, so the trace view is never drawn from a
        // half-written chart.
        RestoreTraceBackup();
        SetDisplayMode(DISPLAY_TRACE);
    }
}

// Writes the backup over the chart and then drops both copies. A second call finds no backup and
// only zooms out, so it cannot overwrite newer samples with old ones.
void CMainFrame::RestoreTraceBackup()
{
    const auto slot = static_cast<uint16_t>(CurrentSlot());
    if (slot < m_TraceBackup.size() && m_TraceBackup[slot]) {
        const std::vector<uint16_t>& samples = *m_TraceBackup[slot];
        CTraceHandle().SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), static_cast<int16_t>(slot));
        m_TraceBackup[slot].reset();
        // The file goes last: if the program ends before this point, the next start can still put
        // the samples back.
        tracebackup::Remove(slot);
    }
    m_pTraceView->ZoomFullTrace();
}

// Null when the slot has no backup or does not exist. The frame keeps ownership, and the pointer
// holds only until the backup is restored or replaced.
const std::vector<uint16_t>* CMainFrame::GetTraceBackup(uint16_t slot) const
{
    return slot < m_TraceBackup.size() ? m_TraceBackup[slot].get() : nullptr;
}

// Puts back traces whose chart was still in the record when the program ended. The slots 0 to 3
// are the ones tracebackup::Write accepts. The samples go straight into the record and
// m_TraceBackup stays empty, as there is no chart left to undo.
void CMainFrame::RestoreBackupsAtStartUp()
{
    CTraceHandle traces;
    CDisplayData display;
    for (uint16_t slot = 0; slot < 4; ++slot) {
        const auto samples = tracebackup::Read(slot);
        if (samples) {
            traces.SetTrace(samples->data(), static_cast<uint16_t>(samples->size()), static_cast<int16_t>(slot));
            // Only the return-loss type is turned back; another file type stays. The display mode
            // is shared by the slots, so the first file found is enough to leave the chart mode.
            if (display.GetFileType(static_cast<int16_t>(slot)) == FILE_TYPE_RETURN_LOSS)
                display.SetFileType(FILE_TYPE_TRACE, static_cast<int16_t>(slot));
            if (display.GetDisplayMode() == DISPLAY_RETURN_LOSS_CHART)
                display.SetDisplayMode(DISPLAY_TRACE);
        }
        // A damaged file is no trace to put back; it would only come again.
        tracebackup::Remove(slot);
    }
}

// --- events, grid, style, colours -----------------------------------------------------

void CMainFrame::OnEventBar()
{
    SetHelp(1000000154);
    // Toggles by the window's flag, which SetEventBar keeps in step with the menu and the model.
    SetEventBar(GetTraceWnd()->GetEventBarFlag() ? 0 : 1);
}

void CMainFrame::OnGrid()
{
    SetHelp(1000000067);
    CDeviceSettings settings;
    // The grid is a device setting and holds for all traces, unlike the line style and colour
    // below, which belong to the current slot.
    settings.SetGrid(settings.GetGrid() ? 0 : 1);
}

void CMainFrame::OnLineSolid()
{
    SetHelp(1000000067);
    CDisplayData().SetDottedLines(0, CurrentSlot());
}

void CMainFrame::OnLineDotted()
{
    SetHelp(1000000067);
    CDisplayData().SetDottedLines(1, CurrentSlot());
}

void CMainFrame::SetTraceColor(uint16_t colour)
{
    SetHelp(1000000067);
    CDisplayData().SetTraceColor(colour, CurrentSlot());
}

void CMainFrame::OnTraceColor1() { SetTraceColor(0); }
void CMainFrame::OnTraceColor2() { SetTraceColor(7); }
void CMainFrame::OnTraceColor3() { SetTraceColor(3); }
void CMainFrame::OnTraceColor4() { SetTraceColor(1); }
void CMainFrame::OnTraceColor5() { SetTraceColor(4); }
void CMainFrame::OnTraceColor6() { SetTraceColor(5); }
void CMainFrame::OnTraceColor7() { SetTraceColor(6); }
void CMainFrame::OnTraceColor8() { SetTraceColor(7); }

// --- offsets ----------------------------------------------------------------------------

void CMainFrame::OnAdjustLevel()
{
    CShellApp* app = SetHelp(1000000069);
    // The level cannot be adjusted in the event table; the message appears even when there is no
    // application object to take the handlers.
    if (CDisplayData().GetDisplayMode() == DISPLAY_EVENT_TABLE) {
        GenerateError(phrase::kErrOffsetInEventTable);
        return;
    }
    if (!app)
        return;
    // The soft keys and the knob share this one object, so both act on the same adjustment.
    auto* knob = new COffsetRPGHandler(*m_pTraceView);
    app->m_DialogStack.Push(nullptr, new COffsSKeyHandler(knob, *m_pTraceView), new CDummyHKeyHandler, knob);
}

void CMainFrame::OnClearAdjustLevel()
{
    SetHelp(1000000069);
    ClearAdjustLevel(*m_pTraceView);
}

void CMainFrame::OnCenterTrace()
{
    SetHelp(1000000069);
    // The present state is read from the view, but the new one is written to the data model.
    CDisplayData().SetAutoOffset(m_pTraceView->GetAutoOffset() ? 0 : 1);
}

void CMainFrame::OnSetHorizontalOffset()
{
    // The offset is taken from the active marker rather than from a position given here.
    m_pHorizontalOffset->SetOffset(CHorizontalOffset::kActiveMarker);
}

void CMainFrame::OnClearHorizontalOffset()
{
    m_pHorizontalOffset->ClearOffset();
}

void CMainFrame::OnEventsBeforeOffset()
{
    // UpdateLossReadOuts asks the same pane whether an event ahead of the offset counts at the
    // marker.
    m_pHorizontalOffset->ToggleEventsBeforeOffset();
}
