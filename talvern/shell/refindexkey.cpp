/*
 * Runs one soft-key press as a fixed sequence: an open edit is left, the help topic and zoom are
 * stored and the knob message is acknowledged, and then the measurement check decides whether a
 * new editing context is pushed.
 */
#include "talvern/shell/refindexkey.h"

#include "dravisk/model/measparameters.h"
#include "talvern/shell/phraseids.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/traceviewops.h"

namespace {

constexpr uint32_t kHelpRefractiveIndex = 1000000170;
constexpr int32_t kRefIndexSelection = 6;

}  // namespace

void RefractiveIndexKey()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // A refractive-index edit already open is left first.
    if (app->m_ParameterSelection == kRefIndexSelection)
        app->m_DialogStack.Pop(1);
    app->m_HelpContext = kHelpRefractiveIndex;
    if (CTraceViewOps* view = app->GetTraceView())
        view->StoreZoomInfo();
    app->AcknowledgeKnob();
    // Checked last, so a refused press has still closed an open edit.
    if (CMeasParameters().MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    app->PushRefractiveIndexContext(1);
}
