/*
 * Turns knob steps and soft keys into shifts of traces in the trace window. The level handler sums
 * the steps and derives the vertical offset from the level it found at construction; its soft keys
 * either reuse its Turn and Push or reset the plots outright. Leaving the level mode passes the
 * resulting offset to the overview before the dialog context is popped. The two-trace handler
 * keeps a mode word that routes steps to the other trace or to the cursor.
 */
#include "talvern/display/offsethandlers.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "talvern/display/overview.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/shell/shellapp.h"

#include <algorithm>
#include <cmath>
#include <limits>

IMPLEMENT_DYNAMIC(COffsetRPGHandler, CRPGHandler)
IMPLEMENT_DYNAMIC(COffsSKeyHandler, CSKeyHandler)
IMPLEMENT_DYNAMIC(CHOffsetRPGHandler, CRPGHandler)

namespace {

// The trace number is looked up at each call, while the level handler keeps the start offset of
// the trace that was current at its construction. The two belong together only as long as the
// current trace stays the same during the mode. The number indexes m_plots directly, so it has to
// be a valid slot.
int16_t Current()
{
    return static_cast<int16_t>(CDataObject().GetCurrentTrace());
}

void PopContext()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

}  // namespace

// --- level ---------------------------------------------------------------------------

COffsetRPGHandler::COffsetRPGHandler(CTraceViewDia& view)
    : m_view(view),
      m_verticalStep(static_cast<uint16_t>(std::clamp(std::trunc(view.GetTraceWnd().m_view.levelPerPixel), 0.0f, 65535.0f))),
      m_startOffset(view.GetTraceWnd().m_plots[Current()].GetVerticalOffset())
{
}

// With a start offset of -1000 and a step of 50, turns of 3 and then -1 leave the sum at 2 and the
// offset at -900.
void COffsetRPGHandler::Turn(int16_t steps)
{
    if (CShellApp* app = GetShellApp())
        app->m_KnobMoveAwaitsRepaint = 1;
    m_accumulated += steps;
    // The offset is 16 bits: it stops at either end instead of wrapping to
    // the other side of the screen. Taken from the level the mode began
    // with, a turn back by the sum restores it exactly.
    const int64_t offset = int64_t{m_startOffset} + int64_t{m_accumulated} * m_verticalStep;
    CTraceWnd& wnd = m_view.GetTraceWnd();
    wnd.m_plots[Current()].SetVerticalOffset(static_cast<int16_t>(
        std::clamp<int64_t>(offset, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max())));
    wnd.Render();
    m_view.update(m_view.GetTextStrip());
}

void COffsetRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (app)
        app->AcknowledgeKnob();
    COverviewDia& overview = m_view.GetOverview();
    // This moves the overview's frame by the change in rows, so the miniature need not be drawn
    // again.
    overview.SetVerticalOffset(m_view.GetTraceWnd().m_plots[Current()].GetVerticalOffset());
    overview.update();
    PopContext();
}

// --- its soft keys -------------------------------------------------------------------

COffsSKeyHandler::COffsSKeyHandler(COffsetRPGHandler* knob, CTraceViewDia& view) : m_knob(knob), m_view(view)
{
    m_LabelPage = kLabelPage;
}

// Slot 0 lands on 0 and the others follow at equal distances. Rendering waits for the end of the
// loop, so the window is drawn once.
void ClearAdjustLevel(CTraceViewDia& view)
{
    CTraceWnd& wnd = view.GetTraceWnd();
    for (int slot = 0; slot < CTraceWnd::kNumPlots; ++slot)
        wnd.m_plots[slot].SetVerticalOffset(static_cast<int16_t>(-1000 * slot));
    wnd.Render();
}

void COffsSKeyHandler::OnSoftKey4()
{
    ClearAdjustLevel(m_view);
    // Centre Trace: automatic offset on again.
    if (!m_view.GetAutoOffset())
        CDisplayData().SetAutoOffset(1);
    COverviewDia& overview = m_view.GetOverview();
    // The offset is cleared first because Redraw works from the stored offset rows.
    overview.SetVerticalOffset(0);
    overview.Redraw();
    PopContext();
}

void COffsSKeyHandler::OnSoftKey5()
{
    if (!m_knob)
        return;
    // After 7 steps this is -7: Turn brings the sum to 0 and the plot to its start level, and Push
    // then leaves the mode just as a confirmation does. The clamp keeps the narrowing to 16 bits
    // from wrapping.
    const int32_t back = -m_knob->GetAccumulatedSteps();
    m_knob->Turn(static_cast<int16_t>(std::clamp<int32_t>(back, std::numeric_limits<int16_t>::min(),
                                                          std::numeric_limits<int16_t>::max())));
    m_knob->Push();
}

void COffsSKeyHandler::OnSoftKey6()
{
    if (m_knob)
        m_knob->Push();
}

// --- two traces ---------------------------------------------------------------------

CHOffsetRPGHandler::CHOffsetRPGHandler(CTraceViewDia& view) : m_view(view)
{
    // By now m_view is bound and m_shiftMode holds its initial 1, so the Turn made in here slides
    // the other trace and not the cursor.
    InitialShift();
}

// A stop at 10000 mm, an end at 8000 mm, a half pulse of 500 mm and 2.7 mm per pixel give 2500 / 2
// = 1250 pixels.
uint32_t CHOffsetRPGHandler::InitialShiftPixels(int64_t stopMm, int64_t endMm, int64_t halfPulseMm, float mmPerPixel)
{
    // Windows finer than a millimetre per pixel count one: the truncated
    // width would divide by 0.
    const auto perPixel = static_cast<uint32_t>(std::max(std::trunc(mmPerPixel), 1.0f));
    return static_cast<uint32_t>(stopMm - endMm + halfPulseMm) / perPixel;
}

void CHOffsetRPGHandler::InitialShift()
{
    CTraceWnd& wnd = m_view.GetTraceWnd();
    const uint16_t o = wnd.m_offsetTrace;
    if (o >= CTraceWnd::kNumPlots)
        return;
    const auto slot = static_cast<int16_t>(o);
    CEventTable events;
    const uint16_t n = events.GetNumberOfEvents(slot);
    const EventDesc_st* first = events.GetFirstEvent(slot);
    // The count is tested before the last event is read, since n - 1 would index in front of the
    // table for n = 0.
    if (n == 0 || !first || first[n - 1].type != EVENT_FIBER_END || !wnd.m_plots[o].IsMirrored())
        return;
    CMeasParameters params;
    RefIndex_st sector{};
    // A pulse width of 100 and an index of 146800 make the half pulse 10210 mm; an index of 0
    // makes it 0 instead of dividing by it.
    params.GetRefIndexesStruct(&sector, 0, slot);
    // Half the pulse's length in the fibre, mm.
    const int64_t half = sector.refractiveIndex != 0
                             ? int64_t{params.GetPulseWidth(slot)} * 299792458 / 20 / sector.refractiveIndex
                             : 0;
    // The count is capped at 32768 below because its negative is the lowest value an int16_t
    // holds.
    const uint32_t pixels =
        InitialShiftPixels(params.GetStopValue(slot), first[n - 1].position, half, wnd.m_view.mmPerPixel);
    // One knob count of that many pixels backwards; the shift limits bound it.
    Turn(static_cast<int16_t>(-static_cast<int32_t>(std::min<uint32_t>(pixels, 32768))));
}

void CHOffsetRPGHandler::Turn(int16_t steps)
{
    // Any mode other than 0 and 1 ignores the knob.
    if (m_shiftMode == 1)
        m_view.GetTraceWnd().ShiftOtherTrace(steps);
    else if (m_shiftMode == 0)
        m_view.MoveCursor(steps);
}

void CHOffsetRPGHandler::Push()
{
    AcknowledgeOwn();
}
