#include "talvern/shell/handlers.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/torvik/torvik.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"
#include "talvern/shell/traceviewops.h"

#include <algorithm>

namespace {

constexpr uint32_t kHelpTraceKeys = 1000000208;  // print, trace/event, save, auto
constexpr uint32_t kHelpDisplayKeys = 1000000210;

void SetHelpContext(uint32_t topic)
{
    if (CShellApp* app = GetShellApp())
        app->m_HelpContext = topic;
}

}  // namespace

IMPLEMENT_DYNAMIC(CSKeyHandler, CObject)
IMPLEMENT_DYNAMIC(CHKeyHandler, CObject)
IMPLEMENT_DYNAMIC(CRPGHandler, CObject)

// --- soft keys ---------------------------------------------------------------

void CSKeyHandler::OnSoftKey1() {}
void CSKeyHandler::OnSoftKey2() {}
void CSKeyHandler::OnSoftKey3() {}
void CSKeyHandler::OnSoftKey4() {}
void CSKeyHandler::OnSoftKey5() {}
void CSKeyHandler::OnSoftKey6() {}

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
    if (app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->Turn(steps);
    app->m_KnobMoveAwaitsRepaint = 0;
}

void CHKeyHandler::OnUp() { StepKnob(1); }
void CHKeyHandler::OnDown() { StepKnob(-1); }
void CHKeyHandler::OnRight() { StepKnob(1); }
void CHKeyHandler::OnLeft() { StepKnob(-1); }
void CHKeyHandler::OnHorizontalIn() {}
void CHKeyHandler::OnHorizontalOut() {}
void CHKeyHandler::OnVerticalIn() {}
void CHKeyHandler::OnVerticalOut() {}
void CHKeyHandler::OnChar(char) {}
void CHKeyHandler::OnBackspace() {}
void CHKeyHandler::OnInsert() {}
void CHKeyHandler::OnDelete() {}
void CHKeyHandler::OnEscape() {}
void CHKeyHandler::OnFullTrace() {}
void CHKeyHandler::OnNextMarker() {}
void CHKeyHandler::OnAroundMarker() {}
void CHKeyHandler::OnRunStop() {}
void CHKeyHandler::OnHelp() {}
void CHKeyHandler::OnTraceEventView() {}
void CHKeyHandler::OnPrint() {}
void CHKeyHandler::OnSave() {}

void CHKeyHandler::OnAuto()
{
    SetHelpContext(kHelpTraceKeys);
    CMeasParameters params;
    if (params.MeasurementStarted()) {
        GenerateError(45);
        return;
    }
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
            GenerateError(411);
            return -1;
        }
        if (reflectance) {
            GenerateError(503);
            return -1;
        }
    }
    const uint16_t pulse = params.GetPulseWidth(-1);
    if (reflectance && pulse > 1000) {
        *width = 1000;
        return 1;
    }
    if (params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL)
        return 0;

    const int64_t span = int64_t{params.GetStopValue(-1)} - params.GetStartValue(-1);  // mm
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
    const auto proposal = static_cast<uint16_t>(std::clamp<int64_t>(span / 1000, 0, 65535));
    uint16_t i = 0;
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

void CRPGHandler::SetPending() { m_Pending = 1; }
void CRPGHandler::ClearPending() { m_Pending = 0; }
uint16_t CRPGHandler::IsPending() { return m_Pending; }

void CRPGHandler::Activate()
{
    torvik::RPGSetDividend(m_Dividend);
}

void CRPGHandler::AcknowledgeOwn()
{
    if (m_Pending == 1) {
        uint32_t count = 0;
        torvik::RPGDecMsgCount(&count);
        m_Pending = 0;
    }
}
