/*
 * Keeps the current trace's distance offset in step between the trace header, a cached copy and
 * the views. Setting, clearing or reapplying it writes the header and the cached value first;
 * Refresh then rebuilds the landmark and event table where needed, updates the menu checks and
 * redraws what the display mode shows. Painting runs the other way: the trace labels and the
 * overview call back through hooks installed for the object's lifetime, and each paint validates
 * the offset before drawing its line. An offset of 0 means none throughout.
 */
#include "talvern/display/horizontaloffset.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/dib4bitmap.h"
#include "talvern/display/markerlabels.h"
#include "talvern/display/overview.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/shellapp.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {


int16_t Current()
{
    return static_cast<int16_t>(CDataObject().GetCurrentTrace());
}

// A vertical line x from y0 to y1 (exclusive) in a pen pattern that starts
// with `on` pixels drawn.
template <typename Plot>
void PatternedLine(int32_t y0, int32_t y1, int32_t on, int32_t off, Plot plot)
{
    // The pattern is counted from y0, not from the screen. With 18 on and 6 off, rows y0 to y0+17
    // are plotted, the next 6 are skipped, and the cycle repeats every 24 rows.
    for (int32_t y = y0; y < y1; ++y)
        if ((y - y0) % (on + off) < on)
            plot(y);
}

}  // namespace

CHorizontalOffset::CHorizontalOffset(CTraceViewDia& view, CTraceLabels& labels, COverviewDia& overview)
    : m_view(view), m_labels(labels), m_overview(overview)
{
    // Writes 0 to the header so that it agrees with m_offset, which also starts at 0.
    CTraceHandle().SetHorizontalOffset(0, Current());
    CShellApp* app = GetShellApp();
    m_eventsBeforeOffset = app && app->m_DevIniData.GetEventsBeforeOffset() != 0 ? 1 : 0;
    CDisplayData().SetAllEventsFlag(m_eventsBeforeOffset);
    // Both hooks capture this, so the destructor has to replace them before the object goes.
    m_labels.SetOffsetLinePainter([this](CDib4DC& dc, const ViewWindow_st& v) { DrawOnTrace(dc, v); });
    m_overview.SetOffsetLinePainter([this](QPainter& p) {
        DrawOnOverview(p, COverviewDia::kClientWidth, COverviewDia::kClientHeight);
    });
}

CHorizontalOffset::~CHorizontalOffset()
{
    m_labels.SetOffsetLinePainter({});
    m_overview.SetOffsetLinePainter({});
}

bool CHorizontalOffset::TraceIsEmpty() const
{
    return CTraceHandle().GetNumPoints(-1) == 0;
}

void CHorizontalOffset::SetOffset(int32_t position)
{
    if (position == kActiveMarker) {
        if (TraceIsEmpty()) {
            GenerateError(phrase::kErrNoTrace);
            return;
        }
        CMarkerData markers;
        const mrkr_state code = markers.GetActiveMarker();
        uint16_t marker = 0;
        switch (code) {
        case MRKR_A:
        case MRKR_AB: marker = 0; break;
        case MRKR_B: marker = 1; break;
        case MRKR_C: marker = 2; break;
        default: return;   // no active marker
        }
        position = m_view.GetLengthInfo().GetPositionFromIndex(markers.GetPosMarker(marker));
    }
    // kNoPosition writes nothing, but the refresh and the wait-event reset below still run with
    // the offset already held.
    if (position != kNoPosition) {
        CTraceHandle().SetHorizontalOffset(position, Current());
        m_offset = position;
    }
    Refresh(m_offset != 0);
    if (CShellApp* app = GetShellApp())
        app->ResetWaitEvent(kWaitTraceData);
}

void CHorizontalOffset::ClearOffset()
{
    CTraceHandle().SetHorizontalOffset(0, Current());
    m_offset = 0;
    Refresh(false);
    if (CShellApp* app = GetShellApp())
        app->ResetWaitEvent(kWaitTraceData);
}

// Unlike SetOffset, this only reads: the header is not written and the wait event is not reset.
void CHorizontalOffset::Reload()
{
    m_offset = CTraceHandle().GetHorizontalOffset(Current());
    Refresh(m_offset != 0);
}

// For a trace with points the header's value is written back unchanged; going through SetOffset is
// what brings m_offset, the table and the views into line. For an empty trace the kept offset is
// written to its header instead.
void CHorizontalOffset::Reapply()
{
    if (!TraceIsEmpty())
        SetOffset(CTraceHandle().GetHorizontalOffset(Current()));
    else
        SetOffset(m_offset);
}

// Expects m_offset to be up to date already, since the table is rebuilt from it; `on` decides only
// which of the two menu items is checked. The rebuild comes before the redraws so that they follow
// the new table. With events before the offset shown, the table does not depend on the offset and
// is left alone.
void CHorizontalOffset::Refresh(bool on)
{
    CShellApp* app = GetShellApp();
    if (!m_eventsBeforeOffset && app)
        if (CLandmarkEventTable* table = app->GetLandmarkEventTable())
            table->RebuildTable(static_cast<uint32_t>(m_offset));
    if (app) {
        app->SetMenuCheck(kCmdSetOffset, on ? 1 : 0);
        app->SetMenuCheck(kCmdClearOffset, on ? 0 : 1);
    }
    m_overview.update();
    const display_mode mode = CDisplayData().GetDisplayMode();
    if (mode == DISPLAY_TRACE) {
        m_view.GetTraceWnd().Render();
        if (app)
            app->UpdateLossReadOuts(Current(), 0);
    } else if (mode == DISPLAY_EVENT_TABLE) {
        // Only measurement modes 17 to 30 get their rows filled again here.
        const uint16_t measMode = CHwData().GetMeasurementMode(Current());
        if (measMode > 16 && measMode < 31 && app)
            app->FillEventTable();
    }
}

void CHorizontalOffset::SetEventsBeforeOffset(uint8_t on)
{
    m_eventsBeforeOffset = on ? 1 : 0;
    CDisplayData display;
    // A nonzero result means the flag may not have been taken, so the value in force is read back;
    // the stored setting and the check mark below then follow that value, not the requested one.
    if (display.SetAllEventsFlag(m_eventsBeforeOffset) != 0)
        m_eventsBeforeOffset = display.GetAllEventsFlag() != 0 ? 1 : 0;
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_DevIniData.StoreEventsBeforeOffset(m_eventsBeforeOffset);
    app->SetMenuCheck(kCmdEventsBeforeOffset, m_eventsBeforeOffset);
    // Rebuilding from 0 keeps the events that lie before the offset.
    if (CLandmarkEventTable* table = app->GetLandmarkEventTable())
        table->RebuildTable(m_eventsBeforeOffset ? 0u : static_cast<uint32_t>(m_offset));
    const display_mode mode = display.GetDisplayMode();
    if (mode == DISPLAY_TRACE)
        m_view.GetTraceWnd().Render();
    else if (mode == DISPLAY_EVENT_TABLE)
        app->FillEventTable();
}

// Returns the setting actually in force, which may be the old one if the display data did not take
// the change.
uint8_t CHorizontalOffset::ToggleEventsBeforeOffset()
{
    SetEventsBeforeOffset(m_eventsBeforeOffset ? 0 : 1);
    return m_eventsBeforeOffset;
}

// Prefers the cumulative loss of an event near the offset and calculates it from the trace only
// when neither kind of event is found. The result is kept for later calls with recompute 0.
int32_t CHorizontalOffset::GetCumLossAtOffset(int32_t recompute)
{
    if (!recompute)
        return m_cumLossAtOffset;
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    const auto at = static_cast<uint32_t>(m_offset);
    bool found = false;
    int32_t result = 0;
    if (table && table->GetNumberOfObjects(OUT_EVENT) > 0) {
        EventDesc_st plain{}, commented{};
        RefEvent_st landmark{};
        const bool plainFound = table->CheckVicinity(at, OUT_EVENT, plain, landmark) == 0;
        const bool commentedFound = table->CheckVicinity(at, OUT_EVENT_COMMENT, commented, landmark) == 0;
        // With the offset at 1000, a plain event at 990 and a commented one at 1015, the distances
        // are 10 and 15 and the plain event's loss is taken. The subtraction is done in 64 bits
        // because two 32-bit positions can differ by more than 32 bits hold.
        if (plainFound && commentedFound) {
            // The nearer one; a plain event on a tie.
            const int64_t dPlain = std::llabs(int64_t{plain.position} - m_offset);
            const int64_t dCommented = std::llabs(int64_t{commented.position} - m_offset);
            result = dPlain <= dCommented ? plain.cumulativeLoss : commented.cumulativeLoss;
            found = true;
        } else if (plainFound || commentedFound) {
            result = plainFound ? plain.cumulativeLoss : commented.cumulativeLoss;
            found = true;
        }
    }
    if (!found) {
        uint16_t index = 0;
        result = m_offset != 0 && m_view.GetLengthInfo().GetIndexFromPosition(m_offset, index) == 1
                     ? CLoss().CalcCumLoss(index, 0, Current())
                     : 0;
    }
    m_cumLossAtOffset = result;
    return result;
}

// Both ends count as inside. An empty trace has no range to violate, so it reports true.
bool CHorizontalOffset::IsOffsetInRange() const
{
    if (TraceIsEmpty())
        return true;
    CMeasParameters params;
    const int16_t t = Current();
    return m_offset >= params.GetStartValue(t) && int64_t{m_offset} <= int64_t{params.GetStopValue(t)};
}

bool CHorizontalOffset::IsOffsetVisible(const ViewWindow_st& view) const
{
    // The sum is widened because start plus span can exceed 32 bits.
    return m_offset >= view.start && int64_t{m_offset} <= int64_t{view.start} + view.span;
}

bool CHorizontalOffset::Validate()
{
    if (m_offset == 0 || TraceIsEmpty() || IsOffsetInRange())
        return true;
    // This can redraw from within a paint. ClearOffset zeroes m_offset before refreshing, so a
    // nested call returns true at the first test instead of clearing again.
    ClearOffset();
    return false;
}

void CHorizontalOffset::DrawOnTrace(CDib4DC& dc, const ViewWindow_st& view)
{
    // Validate must come first, as it may set m_offset to 0, which the later test then catches.
    // The negated comparison also rejects a NaN scale.
    if (!Validate() || !IsOffsetVisible(view) || m_offset == 0 || !(view.mmPerPixel > 0.0f))
        return;
    CDib4Bitmap* bitmap = dc.GetBitmap();
    if (!bitmap)
        return;
    // The event table's small view draws it dotted.
    const bool dotted = CDisplayData().GetDisplayMode() == DISPLAY_EVENT_TABLE;
    // An offset of 5000 in a view starting at 1000 with 10 mm per pixel gives x = 400, and columns
    // 399 to 401 are drawn.
    const auto x = static_cast<int32_t>(std::trunc((static_cast<double>(m_offset) - view.start) / view.mmPerPixel));
    for (int32_t column = x - 1; column <= x + 1; ++column)
        PatternedLine(0, PlotHeight(), dotted ? kDotOn : kDashOn, dotted ? kDotOff : kDashOff,
                      [&](int32_t y) { dc.SetPixel(column, y, kLineColour); });
}

void CHorizontalOffset::DrawOnOverview(QPainter& p, int32_t columns, int32_t height)
{
    if (!Validate() || !IsOffsetInRange() || m_offset == 0 || columns <= 0)
        return;
    uint16_t index = 0;
    if (m_view.GetLengthInfo().GetIndexFromPosition(m_offset, index) != 1)
        return;
    // Adding 1 keeps the divisor above zero and x below `columns`: 16000 points over 500 columns
    // give 33 samples each, so index 3300 lands in column 100 and the last index, 15999, in column
    // 484.
    const int32_t samplesPerColumn = CTraceHandle().GetNumPoints(-1) / columns + 1;
    const int32_t x = index / samplesPerColumn;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(DibPaletteColor(kLineColour)), 0));
    for (int32_t column = x - 1; column <= x + 1; ++column)
        PatternedLine(0, height - 15, kDotOn, kDotOff, [&](int32_t y) { p.drawPoint(column, y); });
    p.restore();
}
