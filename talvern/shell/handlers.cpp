/*
 * Turns front-panel keys and knob movements into calls on the shell application, its trace view
 * and short-lived data-model objects. Most keys finish within one call, but a run/stop start is
 * spread over time: OnRunStop checks and arms it, g_runStop keeps the press, and the F9 release or
 * a timer, whichever comes first, reaches FinishRunStop. That may switch the measurement mode
 * before StartAfterPress corrects the parameters and starts. The application is looked up afresh
 * on each action and may be null, in which case the action is dropped or reduced to its data-model
 * part.
 */
#include "talvern/shell/handlers.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/torvik/torvik.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/helpmode.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/menuhandlers.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/overviewops.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"
#include "talvern/shell/traceviewops.h"
#include "talvern/shell/uiclock.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr uint32_t kHelpZoomKeys = 1000000206;
constexpr uint32_t kHelpRunStop = 1000000057;
constexpr uint32_t kHelpTraceKeys = 1000000208;  // print, trace/event, save, auto
constexpr uint32_t kHelpDisplayKeys = 1000000210;

// The run/stop key held longer than this switches the measurement mode.
constexpr std::chrono::milliseconds kLongPress{1000};
// How long the key's release is waited for.
constexpr std::chrono::milliseconds kReleaseWait{1500};
constexpr std::chrono::milliseconds kAfterModeSwitch{500};

// Wait handles of the data-model events that the keys' own changes cause.
enum : int32_t { kWaitMeasStart = 3, kWaitMeasStop = 4, kWaitMeasParams = 5, kWaitDisplayMode = 11 };

void SetHelpContext(uint32_t topic)
{
    if (CShellApp* app = GetShellApp())
        app->m_HelpContext = topic;
}

CTraceViewOps* TraceView()
{
    CShellApp* app = GetShellApp();
    return app ? app->GetTraceView() : nullptr;
}

void Beep()
{
    if (CShellApp* app = GetShellApp())
        app->Beep(800, 500);
}

// The zoom keys act on the trace view; without one they beep.
template <typename Action>
void OnTraceView(Action action)
{
    // Set before the view is looked up, so the help topic changes even when the key only beeps.
    SetHelpContext(kHelpZoomKeys);
    if (CTraceViewOps* view = TraceView())
        action(*view);
    else
        Beep();
}

// A run/stop press waiting for its release: the rest of the start runs when
// F9 is released or the wait has ended.
struct RunStopPress {
    bool armed = false;
    std::chrono::milliseconds start{0};
    uint32_t timer = 0;
};
// One press for the whole program, kept outside the handlers because the dialog stack may delete
// the handler that took the key before the release comes.
RunStopPress g_runStop;

void FinishRunStop();

// Without an application nothing is armed and the press is lost. The timer's callback captures
// nothing and works on g_runStop alone, so it does not depend on the life of a handler.
void ArmRunStop()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    g_runStop.armed = true;
    g_runStop.start = app->Clock().Now();
    g_runStop.timer = app->Clock().StartTimer(kReleaseWait, [] {
        // Zero tells FinishRunStop that there is no timer left to kill.
        g_runStop.timer = 0;
        FinishRunStop();
    });
}

// Steps 5 to 8 of the start, after the long-press test.
void StartAfterPress()
{
    CShellApp* app = GetShellApp();
    CMeasParameters params;
    if (app && app->m_pCurrentHKeyHandler) {
        uint16_t minimum = 0, width = 0;
        // A virtual call on the handler now on top, so a derived handler can apply its own rule to
        // the start.
        const int16_t check = app->m_pCurrentHKeyHandler->CheckPulseWidth(&minimum, &width);
        if (check == -1)
            return;
        // The proposal is reported as an error, yet the start goes on with it: for a reflectance
        // measurement with a pulse width of 3000, the base check gives 1 and 1000, and 1000 is
        // set. A proposed width of 0 leaves the parameter as it is.
        if (check != 0 && width != 0) {
            GenerateError(phrase::kErrPulseWidth);
            params.SetPulseWidth(width, -1);
        }
    }
    // With no wavelengths known the test is skipped. At most two entries are compared, even if the
    // count is larger. A wavelength that matches none is replaced by the first entry, and the
    // start continues after the error.
    if (app && app->m_WavelengthCount > 0) {
        const uint16_t wavelength = params.GetWavelength(-1);
        bool calibrated = false;
        for (uint16_t i = 0; i < app->m_WavelengthCount && i < 2; ++i)
            calibrated = calibrated || wavelength == app->m_CalibratedWavelength[i];
        if (!calibrated) {
            GenerateError(phrase::kErrWavelength);
            params.SetWavelength(app->m_CalibratedWavelength[0], -1);
        }
    }
    // The old scan is stopped ahead of the new start; in the other order the stop could end the
    // measurement just begun.
    if (CScanTrace().GetRunning(-1) != 0)
        CCommunicate().StopScan();
    params.StartMeasurement();
}

// Reached from both the key release and the timer. The armed flag lets the first one through and
// turns the second into a no-op.
void FinishRunStop()
{
    if (!g_runStop.armed)
        return;
    // Cleared before the mode switch, the pause and the start, so that a release arriving during
    // them cannot start a second time.
    g_runStop.armed = false;
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    if (g_runStop.timer != 0) {
        app->Clock().KillTimer(g_runStop.timer);
        g_runStop.timer = 0;
    }
    // A release after 400 ms, or after exactly 1000 ms, is a short press. The timer ends the wait
    // at about 1500 ms, so a key that is still held then counts as a long press without having
    // been released.
    const auto held = app->Clock().Now() - g_runStop.start;
    CMeasParameters params;
    if (held > kLongPress && !params.MeasurementStarted()) {
        const meas_state state = params.GetMeasurementState(-1);
        // Refresh and averaging change places. Any other state keeps its mode but still takes the
        // pause below.
        if (state == MEAS_STATE_REFRESH)
            app->OnModeAveraging();
        else if (state == MEAS_STATE_AVERAGING)
            app->OnModeRefresh();
        app->Clock().Pause(kAfterModeSwitch);
    }
    StartAfterPress();
    // Runs even when StartAfterPress gave up early, so the end of the press is reported for a
    // refused start too.
    app->OnRunStopPressEnded();
}

}  // namespace

bool RunStopWaitsForRelease()
{
    return g_runStop.armed;
}

IMPLEMENT_DYNAMIC(CSKeyHandler, CObject)
IMPLEMENT_DYNAMIC(CHKeyHandler, CObject)
IMPLEMENT_DYNAMIC(CRPGHandler, CObject)

// --- soft keys ---------------------------------------------------------------

namespace {

constexpr uint32_t kHelpPopupMenus = 1000000211;
constexpr uint32_t kHelpRenewKnob = 1000000203;

// Soft keys 1..5 of the base row: one popup menu each.
void OpenPopup(int which)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_HelpContext = kHelpPopupMenus;
    app->AcknowledgeKnob();
    LeaveParameterSelection(*app);
    app->OpenPopupMenu(which);
}

}  // namespace

// The popup index is the key number less one: soft key 3 opens popup 2.
void CSKeyHandler::OnSoftKey1() { OpenPopup(0); }
void CSKeyHandler::OnSoftKey2() { OpenPopup(1); }
void CSKeyHandler::OnSoftKey3() { OpenPopup(2); }
void CSKeyHandler::OnSoftKey4() { OpenPopup(3); }
void CSKeyHandler::OnSoftKey5() { OpenPopup(4); }

// Leaves the current context and gives the one beneath a fresh knob handler. Zoom and field
// selection are dealt with first, while this context is still on the stack.
void CSKeyHandler::OnSoftKey6()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    if (CTraceViewOps* view = app->GetTraceView())
        view->StoreZoomInfo();
    if (CParamBarOps* bar = app->GetParamBar())
        bar->DeselectField();
    app->AcknowledgeKnob();
    app->m_HelpContext = kHelpRenewKnob;
    LeaveParameterSelection(*app);
    // The pop deletes this handler; only the app is used after it.
    const bool eventTable = IsEventTableKnob(app->m_pCurrentRPGHandler);
    // The kind of knob had to be read before this, since the pop makes another knob handler
    // current. The replacement is of the same kind as the one in use before the pop.
    app->m_DialogStack.Pop(0);
    app->m_DialogStack.ReplaceKnobHandler(NewKnob(*app, eventTable));
}

void PressCurrentSoftKey(int key)
{
    CShellApp* app = GetShellApp();
    CSKeyHandler* h = app ? app->m_pCurrentSKeyHandler : nullptr;
    if (!h)
        return;
    // The handler must not be touched after its call: a soft key may delete the handler it runs
    // on, as OnSoftKey6 does. Numbers outside 1 to 6 are ignored.
    switch (key) {
    case 1: h->OnSoftKey1(); break;
    case 2: h->OnSoftKey2(); break;
    case 3: h->OnSoftKey3(); break;
    case 4: h->OnSoftKey4(); break;
    case 5: h->OnSoftKey5(); break;
    case 6: h->OnSoftKey6(); break;
    default: break;
    }
}

void CSKeyHandler::ShowLabels()
{
    if (CShellApp* app = GetShellApp()) {
        if (CSKeyPanel* panel = app->GetSKeyPanel())
            panel->SetLabels(m_LabelPage);
    }
}

// --- hard keys ---------------------------------------------------------------

void CHKeyHandler::StepKnob(int16_t steps)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // Goes through the virtual Turn, so the cursor keys move whatever the current knob moves.
    if (app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->Turn(steps);
    // Has to follow the turn; cleared earlier, a flag raised by the turn itself would stay set.
    app->m_KnobMoveAwaitsRepaint = 0;
}

void CHKeyHandler::OnUp() { StepKnob(1); }
void CHKeyHandler::OnDown() { StepKnob(-1); }
void CHKeyHandler::OnRight() { StepKnob(1); }
void CHKeyHandler::OnLeft() { StepKnob(-1); }
// "HI" and "VI" widen the view: the step index falls.
void CHKeyHandler::OnHorizontalIn()
{
    OnTraceView([](CTraceViewOps& view) { view.HorizontalZoomOut(); });
}

void CHKeyHandler::OnHorizontalOut()
{
    OnTraceView([](CTraceViewOps& view) { view.HorizontalZoomIn(); });
}

void CHKeyHandler::OnVerticalIn()
{
    OnTraceView([](CTraceViewOps& view) { view.VerticalZoomOut(); });
}

void CHKeyHandler::OnVerticalOut()
{
    OnTraceView([](CTraceViewOps& view) { view.VerticalZoomIn(); });
}

void CHKeyHandler::OnChar(char) {}
void CHKeyHandler::OnBackspace() {}
void CHKeyHandler::OnInsert() {}
void CHKeyHandler::OnDelete() {}
void CHKeyHandler::OnEscape() {}

void CHKeyHandler::OnFullTrace()
{
    OnTraceView([](CTraceViewOps& view) {
        if (CDisplayData().GetDisplayMode() != DISPLAY_EVENT_TABLE)
            view.ZoomFullTrace();
        else
            Beep();
        // Done in the event table as well, where the zoom is refused with a beep.
        view.SetMarkerCaption(0);
        view.StoreZoomInfo();
    });
}

void CHKeyHandler::OnNextMarker()
{
    OnTraceView([](CTraceViewOps& view) {
        CShellApp* app = GetShellApp();
        // While the event prompt is open the key walks the analysis markers instead, and neither
        // the overview nor the stored zoom is touched.
        if (app && app->m_EventPromptOpen) {
            view.NextAnalysisMarker();
            return;
        }
        view.NextMarker();
        if (COverviewOps* overview = app ? app->GetOverviewPane() : nullptr)
            overview->Redraw();
        view.StoreZoomInfo();
    });
}

void CHKeyHandler::OnAroundMarker()
{
    OnTraceView([](CTraceViewOps& view) {
        CMarkerData markers;
        const mrkr_state active = markers.GetActiveMarker();
        // Two markers at one position enclose no section to zoom to, so the view, its caption and
        // the stored zoom stay as they were.
        if (active == MRKR_AB && markers.GetPosMarker(0) == markers.GetPosMarker(1)) {
            GenerateError(phrase::kErrMarkersCoincide);
            return;
        }
        view.ZoomAroundMarker(0, 0);
        // The caption index is the marker state less one; a state outside MRKR_A to MRKR_AB gives
        // caption 0.
        view.SetMarkerCaption(static_cast<uint16_t>(active >= MRKR_A && active <= MRKR_AB ? active - 1 : 0));
        view.StoreZoomInfo();
    });
}

void CHKeyHandler::OnRunStop()
{
    SetHelpContext(kHelpRunStop);
    CMeasParameters params;
    // A stop acts at once on the press. Nothing is armed, so the release that follows does
    // nothing.
    if (params.MeasurementStarted()) {
        params.StopMeasurement();
        return;
    }
    const meas_state state = params.GetMeasurementState(-1);
    if (CDisplayData().GetAnalysisMode() == ANALYSIS_REFLEX && state == MEAS_STATE_REFRESH)
        GenerateError(phrase::kErrAnalysisRefresh);  // the start goes on
    // The chart can only be started from a start value of 0. The refusal comes before arming, so
    // no timer is left running.
    if (state == MEAS_STATE_REFLECTANCE && params.GetStartValue(-1) != 0) {
        GenerateError(phrase::kErrChartStart);
        return;
    }
    // A press while one waits for its release is the same press.
    if (!g_runStop.armed)
        ArmRunStop();
}

// Releases of F9 after a stop, a refused start or an expired wait find nothing armed and pass
// without effect.
void CHKeyHandler::OnKeyUp(uint16_t virtualKey)
{
    if (virtualKey == vk::kF9)
        FinishRunStop();
}

void CHKeyHandler::OnHelp()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // The stack takes over the three new handlers and deletes them later. They are pushed before
    // the viewer is looked for, so the viewer and the message box both run above the help context.
    app->m_DialogStack.Push(nullptr, new CHelpSKeyHandler, new CDummyHKeyHandler, new CTabRPGHandler);
    if (FindHelpViewer()) {
        app->OnHelp();
        return;
    }
    if (app->RunBusyMessageBox(phrase::kBusyHelp) < 0)
        ShowOkBox(QStringLiteral("Error opening message box"), QStringLiteral("TALVERN"));
}

// A toggle: from the event table back to a trace or chart, from any other display into the table.
// What has to come back is kept in function statics, so it survives a change of handler between
// the two presses.
void CHKeyHandler::OnTraceEventView()
{
    SetHelpContext(kHelpTraceKeys);
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    COverviewOps* overview = app->GetOverviewPane();
    if (overview)
        overview->RestorePosition();
    // The overview's offset and the analysis mode of the trace, kept while
    // the event table is shown; the offset starts as the overview's own.
    static bool s_started = false;
    static int32_t s_savedOffset = 0;
    static analysis_mode s_savedAnalysis = ANALYSIS_NONE;
    // Taken once, on the first press that finds an overview. If the table is already showing then,
    // the way back restores the overview's present offset instead of 0.
    if (!s_started && overview) {
        s_savedOffset = overview->GetVerticalOffset();
        s_started = true;
    }

    CDisplayData display;
    display_mode mode = display.GetDisplayMode();
    // A return loss chart is first turned into a plain trace. The local mode is updated by hand
    // because it was read before the change, and the same press then goes on into the event table.
    if (mode == DISPLAY_RETURN_LOSS_CHART) {
        app->OnViewTrace();
        display.SetDisplayMode(DISPLAY_TRACE);
        app->ResetWaitEvent(kWaitDisplayMode);
        mode = DISPLAY_TRACE;
    }
    if (mode == DISPLAY_EVENT_TABLE) {
        if (overview)
            overview->SetVerticalOffset(s_savedOffset);
        display.SetAnalysisMode(s_savedAnalysis);
        app->SetAnalysisMode(ANALYSIS_NONE);
        app->SetEventTableEditMode(0);
        // Out of sight until it is back at its full size.
        if (CTraceViewOps* view = app->GetTraceView())
            view->Hide();
        // The measurement state, not the display left earlier, decides what comes back:
        // reflectance gives its chart, anything else the trace.
        const bool chart = CMeasParameters().GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE;
        app->SetDisplayMode(chart ? DISPLAY_REFLECTANCE_CHART : DISPLAY_TRACE);
        return;
    }
    if (overview) {
        // Saved before it is set to 0; in the other order the way back would restore 0.
        s_savedOffset = overview->GetVerticalOffset();
        overview->SetVerticalOffset(0);
        overview->Redraw();
    }
    s_savedAnalysis = display.GetAnalysisMode();
    if (CParamBarOps* bar = app->GetParamBar())
        bar->DeselectField();
    // The stack entry and the flag go together. With the flag left set, the next press into the
    // table would pop an entry that belongs to another context.
    if (app->m_ParameterSelection != 0) {
        app->m_DialogStack.Pop(1);
        app->m_ParameterSelection = 0;
    }
    app->SetDisplayMode(DISPLAY_EVENT_TABLE);
    app->FillEventTable();
}

void CHKeyHandler::OnPrint()
{
    SetHelpContext(kHelpTraceKeys);
    CMeasParameters params;
    // Only a running refresh measurement refuses the print; a running averaging does not.
    if (params.MeasurementStarted() && params.GetMeasurementState(-1) == MEAS_STATE_REFRESH) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    CShellApp* app = GetShellApp();
    if (CTraceViewOps* view = TraceView())
        view->StoreVerticalOffsets(static_cast<int16_t>(CDataObject().GetCurrentTrace()));
    // When the command is taken up here, the key neither prints nor cancels a print.
    if (CDataObject().RecordCommand(ML_PRINT_CURRENT))
        return;
    CCommunicate comm;
    if (app && app->m_Printing)
        comm.CancelPrint();
    else
        comm.DoPrint(PRINT_ALL, nullptr);
}

void CHKeyHandler::OnAuto()
{
    SetHelpContext(kHelpTraceKeys);
    CMeasParameters params;
    if (params.MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    // Must be read before the mode is set below, or the test would hold on the first press too.
    if (params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL)
        params.SetOptimization(OPT_STANDARD, -1);
    params.SetAutoMeasurement(AUTO_MEAS_FULL, -1);
}

void CHKeyHandler::OnBrightnessUp()
{
    SetHelpContext(kHelpDisplayKeys);
    CDisplayData display;
    display.SetBrightness(static_cast<int16_t>(display.GetBrightness() + 1));
}

void CHKeyHandler::OnBrightnessDown()
{
    SetHelpContext(kHelpDisplayKeys);
    CDisplayData display;
    display.SetBrightness(static_cast<int16_t>(display.GetBrightness() - 1));
}

void CHKeyHandler::OnContrastUp()
{
    SetHelpContext(kHelpDisplayKeys);
    CDisplayData display;
    display.SetContrast(static_cast<int16_t>(display.GetContrast() + 1));
}

void CHKeyHandler::OnContrastDown()
{
    SetHelpContext(kHelpDisplayKeys);
    CDisplayData display;
    display.SetContrast(static_cast<int16_t>(display.GetContrast() - 1));
}

// Both pointers must be valid, as they are written before any test. The order of the tests
// matters: sections, then the chart's limit, then automatic, then the measured span. The width is
// filled in even when the result is not 1, so callers have to look at the result first.
int16_t CHKeyHandler::CheckPulseWidth(uint16_t* minimum, uint16_t* width)
{
    CMeasParameters params;
    const bool reflectance = params.GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE;
    *minimum = 10;
    *width = reflectance ? 1000 : 10000;

    RefIndex_st second{};
    params.GetRefIndexesStruct(&second, 1, -1);
    if (second.startIndex != kSectorEndMark) {  // the index is set per section
        if (params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL) {
            GenerateError(phrase::kErrSectionsAutomatic);
            return -1;
        }
        if (reflectance) {
            GenerateError(phrase::kErrSectionsChart);
            return -1;
        }
    }
    const uint16_t pulse = params.GetPulseWidth(-1);
    // Comes before the automatic test, so the chart's limit of 1000 holds in automatic measurement
    // as well.
    if (reflectance && pulse > 1000) {
        *width = 1000;
        return 1;
    }
    // The width stays at its starting value of 1000 or 10000 here; the result 0 tells the caller
    // not to use it.
    if (params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL)
        return 0;

    // Widened before the subtraction, so that limits far apart cannot overflow 32 bits.
    const int64_t span = int64_t{params.GetStopValue(-1)} - params.GetStartValue(-1);  // mm
    // A pulse of 1000 ns needs a span of more than 1,000,000 mm, that is 1 km, to be kept. At
    // exactly 1 km a shorter one is looked for.
    if (span > int64_t{pulse} * 1000) {
        *width = pulse;
        return 0;
    }
    uint16_t table[kNumCalPulseWidths] = {};
    const uint16_t count = CHwData().GetHwPulseWidths(table);
    if (count == 0) {
        // No calibrated widths to choose from: nothing to propose.
        *width = pulse;
        return 0;
    }
    // A span of 800,000 mm gives 800. A stop value below the start value gives a negative span,
    // which becomes 0 rather than wrapping around in the cast.
    const auto proposal = static_cast<uint16_t>(std::clamp<int64_t>(span / 1000, 0, 65535));
    uint16_t i = 0;
    // Needs the widths in ascending order and ends on the last one below the proposal. With widths
    // 10, 100, 300 and 1000, a proposal of 800 stops at index 3 and yields 300, while exactly 300
    // yields 100. If no width is smaller, the first is taken; if all are, the last.
    while (i < count && proposal > table[i])
        ++i;
    *width = table[i == 0 ? 0 : i - 1];
    return 1;
}

void CHKeyHandler::Activate() {}

// --- knob ----------------------------------------------------------------------

void CRPGHandler::SetContext(uint16_t) {}

void CRPGHandler::Turn(int16_t steps)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    if (CTraceViewOps* view = app->GetTraceView()) {
        // No acknowledgement on this path: the knob message stays owed until the moved cursor has
        // been repainted.
        view->MoveCursor(steps);
        return;
    }
    // No cursor to move, and no repaint to wait for.
    app->AcknowledgeKnob();
    app->Beep(800, 500);
}

void CRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    if (CTraceViewOps* view = app->GetTraceView())
        view->NextAnalysisMarker();
    else
        app->Beep(800, 500);
}

// A flag and not a count: two calls in a row still owe a single acknowledgement.
void CRPGHandler::SetPending() { m_Pending = 1; }
void CRPGHandler::ClearPending() { m_Pending = 0; }
uint16_t CRPGHandler::IsPending() { return m_Pending; }

void CRPGHandler::Activate()
{
    // The driver keeps one dividend, so each handler hands over its own when it becomes current.
    torvik::RPGSetDividend(m_Dividend);
}

// Clearing the flag makes a second call harmless, so the driver's message count is not lowered
// twice for one message. The count handed back is not used.
void CRPGHandler::AcknowledgeOwn()
{
    if (m_Pending == 1) {
        uint32_t count = 0;
        torvik::RPGDecMsgCount(&count);
        m_Pending = 0;
    }
}
