// The application's part of the event table: the frame's table and the
// nearest event, the table view's knob, the refractive-index editor's
// context.
#include "dravisk/model/communicate.h"
#include "dravisk/model/landmarkeventtable.h"
#include "platform/os/event.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/app/refrparam.h"

#include <cstdlib>

namespace {

// Serves both as the value of m_ParameterSelection and as the field number in the parameter bar,
// so the two must stay equal.
constexpr int32_t kRefIndexSelection = 6;

}  // namespace

void COtdrApp::FillEventTable()
{
    if (m_pMainFrame && m_pMainFrame->GetEventTable())
        m_pMainFrame->GetEventTable()->FillEventTable();
}

void COtdrApp::SetEventTableEditMode(int32_t mode)
{
    if (m_pMainFrame && m_pMainFrame->GetEventTable())
        m_pMainFrame->GetEventTable()->SetEditMode(static_cast<uint32_t>(mode));
}

void COtdrApp::SetHorizontalOffset(int32_t position)
{
    if (m_pMainFrame && m_pMainFrame->GetHorizontalOffset())
        m_pMainFrame->GetHorizontalOffset()->SetOffset(position);
}

CRPGHandler* COtdrApp::NewEventTableKnobHandler()
{
    return new CEvtabRPGHandler;
}

void COtdrApp::PushRefractiveIndexContext(uint8_t singleSector)
{
    // A running scan is stopped before the index it works with can be edited.
    if (m_hScanTraceRunning && m_hScanTraceRunning->IsSet())
        CCommunicate().StopScan();
    // A context is pushed only when no parameter is selected yet. If one is, the contexts stay as
    // they are and only the bar's field changes.
    if (m_ParameterSelection == 0) {
        m_ParameterSelection = kRefIndexSelection;
        // The same knob handler goes to the soft keys and to the stack, so both act on one editor
        // state.
        auto* knob = new CRefrParamRPGHandler(singleSector);
        m_DialogStack.Push(nullptr, new CRISKeyHandler(knob), new CParamHKeyHandler, knob);
    }
    if (CParamBarOps* bar = GetParamBar())
        bar->SelectField(kRefIndexSelection);
}
