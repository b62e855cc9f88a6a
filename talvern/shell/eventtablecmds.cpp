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
#include "talvern/shell/mainframe.h"
#include "talvern/shell/otdrapp.h"
#include "talvern/shell/refrparam.h"

#include <cstdlib>

namespace {

// Passes event-table requests on to the main frame's views, finds the event nearest to a position
// and opens the context that edits the refractive index. The forwarding methods do nothing while
// the frame or the view concerned is missing.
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

// Returns 0 for a plain event, 1 for a commented one and -1 when there is no table or neither
// search succeeds. Either pointer may be null; a local record then takes its place.
int32_t COtdrApp::NearestEventOrLandmark(uint32_t position, EventDesc_st* event, RefEvent_st* landmark)
{
    CLandmarkEventTable* table = m_pLandmarkEventTable.get();
    if (!table)
        return -1;
    EventDesc_st ownEvent{};
    RefEvent_st ownLandmark{};
    EventDesc_st& e = event ? *event : ownEvent;
    RefEvent_st& comment = landmark ? *landmark : ownLandmark;
    RefEvent_st scratch{};
    const int16_t plain = table->CheckVicinity(position, OUT_EVENT, e, scratch);
    // The next search writes to the same event record, so the plain position is kept here for the
    // comparison.
    const int64_t plainPosition = e.position;
    const int16_t commented = table->CheckVicinity(position, OUT_EVENT_COMMENT, e, comment);
    if (plain != 0 && commented != 0)
        return -1;
    if (plain != 0)
        return 1;
    // Signed 64-bit values keep the differences from wrapping. For position 1000, a plain event at
    // 1040 loses to a commented one at 990 (40 against 10); on a tie the plain event wins.
    const int64_t p = position;
    if (commented == 0 && std::llabs(p - plainPosition) > std::llabs(p - int64_t{e.position}))
        return 1;
    // The event record holds the plain event again.
    table->CheckVicinity(position, OUT_EVENT, e, scratch);
    return 0;
}

CRPGHandler* COtdrApp::NewEventTableKnobHandler()
{
    return new CEvtabRPGHandler;
}

void COtdrApp::PushRefractiveIndexContext(uint8_t singleSector)
{
    if (m_hScanTraceRunning && m_hScanTraceRunning->IsSet())
        CCommunicate().StopScan();
    // A context is pushed only while no parameter is selected, so a second call does not stack
    // another one. The bar's field is selected either way.
    if (m_ParameterSelection == 0) {
        m_ParameterSelection = kRefIndexSelection;
        auto* knob = new CRefrParamRPGHandler(singleSector);
        m_DialogStack.Push(nullptr, new CRISKeyHandler(knob), new CParamHKeyHandler, knob);
    }
    if (CParamBarOps* bar = GetParamBar())
        bar->SelectField(kRefIndexSelection);
}
