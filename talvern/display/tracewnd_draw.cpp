// The trace window's drawing: the render pass into the trace image, the
// event bar and return-loss bars, the overlay and the paint, the layouts and
// the calls that follow data and style changes.
#include "talvern/display/tracewnd.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/shellapp.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kTextStrip = 13;        // pixels under the traces left to the pane
constexpr int32_t kSymbolRowAbove = 20;   // symbols stand this far above the bottom
constexpr int32_t kLandmarkGap = 8;       // pixels a landmark keeps from an event symbol
constexpr uint32_t kLandmarkSymbol = 6;
constexpr uint32_t kBoxed = 8;            // boxed variant: symbol + 8

// Indexed by slot number, the same number DrawSymbol looks up. A zero width makes MakeSymbols
// leave the bitmap uncreated, and DrawSymbol then draws nothing for that slot.
struct SymbolSize {
    int32_t width, height;
};
// Sizes of the symbol slots; 0 x 0: no symbol.
constexpr SymbolSize kSymbolSizes[CTraceWnd::kNumSymbols] = {
    {0, 0},   {10, 13}, {10, 13}, {10, 13}, {0, 0},   {10, 13}, {10, 13}, {10, 13},
    // The boxed variants (above 9) are copied as 14 x 17: they are made that size.
    {12, 14}, {16, 16}, {14, 17}, {14, 17}, {0, 0},   {14, 17}, {0, 0},   {14, 17},
};

bool IsChart(display_mode mode)
{
    return mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
}

// Gives the pixel column of a position relative to the left edge of the view: position 5000 in a
// view starting at 1000 with 40 mm per pixel falls on column 100. The negated comparison also
// catches a NaN scale.
int32_t ColumnOf(const ViewWindow_st& view, int64_t position)
{
    if (!(view.mmPerPixel > 0))
        return 0;   // an empty range: every object on the first column
    const double x = static_cast<double>(position - view.start) / view.mmPerPixel;
    // Converting a double outside the int32_t range is undefined, so the clamp comes first. The
    // limit of 1e9 also leaves callers room to add a bar width or subtract a column without
    // overflow.
    return static_cast<int32_t>(std::clamp(x, -1e9, 1e9));
}

// Steps along the longer axis and sets n + 1 pixels, both ends included: (0,9) to (4,9) sets five.
// Equal end points give n = 0 and a single pixel, which is why the divisions are guarded.
void Line(CDib4Bitmap& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int32_t i = 0; i <= n; ++i) {
        const int32_t x = n ? x1 + (x2 - x1) * i / n : x1;
        const int32_t y = n ? y1 + (y2 - y1) * i / n : y1;
        b.SetPixel(x, y, 0);
    }
}

}  // namespace

namespace {

void Refuse()
{
    if (CShellApp* app = GetShellApp())
        app->Beep(800, 500);
    else
        QApplication::beep();
}

}  // namespace

// Without a pane or labels: the mouse and scroll requests refuse, nothing is
// drawn over the traces.
void CTraceViewLink::SelectAnalysisMarker(uint16_t) { Refuse(); }
void CTraceViewLink::ClearAnalysisMarkerSelection() { Refuse(); }
void CTraceViewLink::SetActiveMarker(uint16_t) { Refuse(); }
void CTraceViewLink::SetCursorPosition(int32_t) { Refuse(); }
void CTraceViewLink::ZoomToWindow(const Zooming_st&) { Refuse(); }
void CTraceViewLink::ScrollToCentre(int32_t) { Refuse(); }
void CTraceViewLink::ScrollToLevel(uint16_t) { Refuse(); }

void CTraceOverlayLink::DrawHorizontalOffsetLine(CDib4DC&, ViewWindow_st) {}
void CTraceOverlayLink::DrawMarkerLabels(CDib4DC&, const ViewWindow_st&) {}
void CTraceOverlayLink::SetAnalysisMarkerMode(int32_t) {}
void CTraceOverlayLink::DrawRegressionLines(CDib4DC&, const ViewWindow_st&, int16_t) {}
// False means there is no label and leaves the output argument untouched, so callers must test the
// result before using it. The mouse code passes over a marker whose label is refused this way.
bool CTraceOverlayLink::GetMarkerLabelPosition(uint16_t, int32_t&) const { return false; }
bool CTraceOverlayLink::GetDistanceLabelLevel(uint16_t, uint16_t&) const { return false; }
void CTraceOverlayLink::SetMarkersABShown(uint32_t) {}

// Callers need no null test: while no pane is linked they reach one shared stand-by object whose
// requests only beep.
CTraceViewLink& CTraceWnd::View()
{
    static CTraceViewLink none;
    return m_viewLink ? *m_viewLink : none;
}

// Only the pointer is kept, so the link has to outlive its use here or be replaced. Null brings
// back the beeping fallback of View().
void CTraceWnd::SetTraceViewLink(CTraceViewLink* link) { m_viewLink = link; }

void CTraceWnd::SetOverlayLink(CTraceOverlayLink* link)
{
    m_overlayLink = link;
    if (link) {
        // A new window starts without analysis markers.
        link->SetAnalysisMarkerMode(0);
        // SetMarkerCOnly may have run before this link existed, so the current flag is handed over
        // now.
        link->SetMarkersABShown(m_markersABShown);
    }
}

// The argument is the inverse of the stored flag: a non-zero onlyC sets m_markersABShown to 0.
// OnLButtonDown reads the same flag, so hidden markers cannot be grabbed either.
void CTraceWnd::SetMarkerCOnly(int onlyC)
{
    m_markersABShown = onlyC ? 0 : 1;
    if (m_overlayLink)
        m_overlayLink->SetMarkersABShown(m_markersABShown);
    // The overview's copy too: a range it took in the table view would
    // otherwise keep A and B off it back in the trace view.
    if (m_overviewLink)
        m_overviewLink->SetMarkersABShown(m_markersABShown);
}

// Returns 0 both without an overlay and for a label that has no level, so a caller cannot tell
// these cases from a real level of 0.
uint16_t CTraceWnd::GetDistanceLabelLevel(uint16_t label) const
{
    uint16_t level = 0;
    if (!m_overlayLink || !m_overlayLink->GetDistanceLabelLevel(label, level))
        return 0;
    return level;
}

// Fills the parent except for the text strip: contents 413 pixels high give a trace area of 400.
// Without a parent the window's own size is taken. It does not render; that is left to the caller.
void CTraceWnd::SetFullLayout()
{
    if (QWidget* parent = parentWidget()) {
        const int32_t width = parent->contentsRect().width();
        const int32_t height = std::max(parent->contentsRect().height() - kTextStrip, 0);
        // The widget is kept at least 1 x 1 while the plot rectangle receives the computed size,
        // which may be 0 in a very low parent.
        setFixedSize(std::max(width, 1), std::max(height, 1));
        move(0, 0);
        SetPlotRect(width, height);
    } else {
        SetPlotRect(this->width(), this->height());
    }
    m_horizontalDivisions = 10;
    m_fullLayout = true;
}

// Uses the parent's whole height, with no text strip. Without a parent the plot rectangle stays as
// it was. Clearing m_fullLayout also turns off the event bar in Render.
void CTraceWnd::SetSmallLayout()
{
    if (QWidget* parent = parentWidget()) {
        const int32_t width = parent->contentsRect().width();
        const int32_t height = parent->contentsRect().height();
        setFixedSize(std::max(width, 1), std::max(height, 1));
        move(0, 0);
        SetPlotRect(width, height);
    }
    m_fullLayout = false;
}

// Both bitmaps must match the plot area, because ComposeOverlay copies one onto the other pixel
// for pixel. They are recreated only when the size differs, so repeated paints keep the rendered
// traces.
void CTraceWnd::EnsureImageSize()
{
    const int32_t width = PlotWidth();
    const int32_t height = PlotHeight();
    if (m_traceImage.GetWidth() != width || m_traceImage.GetHeight() != height) {
        m_traceImage.Create(width, height);
        // Create gives the bitmap new dimensions, so it is selected into its context again before
        // anything draws through it.
        m_traceDC.SelectBitmap(&m_traceImage);
    }
    if (m_overlay.GetWidth() != width || m_overlay.GetHeight() != height) {
        m_overlay.Create(width, height);
        m_overlayDC.SelectBitmap(&m_overlay);
    }
}

// Builds the trace image from back to front: grid, other traces, current trace, event marks, chart
// bars. Markers and labels are left to ComposeOverlay at paint time, so they can change without
// the traces being drawn again. Columns must have been computed beforehand, as UpdateTrace does.
void CTraceWnd::Render()
{
    EnsureImageSize();
    const int32_t width = PlotWidth();
    const int32_t height = PlotHeight();
    m_traceImage.Clear(15);
    if (m_grid) {
        m_traceImage.SetColor(8);
        // The spacing stays fractional so that rounding does not add up: at 805 pixels and 10
        // divisions the ninth line falls on column 724, whereas a whole step of 80 would put it on
        // 720.
        const double dx = static_cast<double>(width) / m_horizontalDivisions;
        // Only inner lines are drawn, nine for ten divisions; the edges of the picture get none.
        for (int i = 1; i < m_horizontalDivisions; ++i)
            m_traceImage.DrawVLine(static_cast<int32_t>(i * dx), 0, height - 1);
        const double dy = static_cast<double>(height) / m_verticalDivisions;
        for (int i = 1; i < m_verticalDivisions; ++i)
            m_traceImage.DrawHRun(0, width, static_cast<int32_t>(i * dy));
    }

    CDataObject model;
    CMeasParameters params;
    const display_mode mode = CDisplayData().GetDisplayMode();
    const int16_t current = static_cast<int16_t>(model.GetCurrentTrace());
    CTracePlot& plot = m_plots[current];
    // Beside the event table only the current trace is drawn. In the other modes the current one
    // is skipped in this loop and drawn afterwards, so that it lies on top.
    if (mode != DISPLAY_EVENT_TABLE) {
        for (int16_t slot = 0; slot < kNumPlots; ++slot) {
            if (slot == current || !m_plots[slot].HasData() || !m_plots[slot].IsShown())
                continue;
            // A trace that stops at or before the left edge has nothing to show in this view.
            if (m_view.start < static_cast<int64_t>(params.GetStopValue(slot)))
                m_plots[slot].RenderTrace(m_traceDC, m_traceImage, m_view);
        }
    }
    if (plot.HasData() && plot.IsShown()) {
        // Beside the event table the current trace is shown without its
        // vertical offset.
        const int16_t offset = plot.GetVerticalOffset();
        const bool small = mode == DISPLAY_EVENT_TABLE;
        if (small)
            plot.SetVerticalOffset(0);
        // Only the current trace supplies the mean level. If it has no data or is hidden, the
        // level and its valid flag keep their earlier values.
        m_meanLevel = plot.RenderTrace(m_traceDC, m_traceImage, m_view);
        m_meanValid = 1;
        // The offset was set to 0 just for this drawing and belongs to the plot, so it must be put
        // back before anyone else reads it.
        if (small && offset != 0)
            plot.SetVerticalOffset(offset);
    }
    // In a chart mode the 0 limits the marks to reflective events and the fiber end, the same
    // events that get a bar.
    if (m_eventBar && m_fullLayout)
        DrawEventMarks(m_view, IsChart(mode) ? 0 : 1);
    if (IsChart(mode))
        DrawReflectanceBars(m_view);
    // Only requests a repaint; paintEvent later puts the overlay on top and brings the picture to
    // the screen.
    update();
}

// Call this after a slot's data changed. The length scale is set up first, then the columns for
// the current view, and Render last, which draws from them. A slot outside 0 to kNumPlots - 1 is
// ignored.
void CTraceWnd::UpdateTrace(int16_t slot)
{
    if (slot < 0 || slot >= kNumPlots)
        return;
    InitLengthScale(slot);
    m_plots[slot].ComputeColumns(slot, m_view, 0, 1);
    Render();
}

void CTraceWnd::ApplyTraceStyle()
{
    CDisplayData display;
    const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    SetGridFlag(CDeviceSettings().GetGrid());
    // The flag is set on the class, not on one plot, so the current trace's setting serves the
    // others too. The colour below goes to the current plot alone.
    CTracePlot::SetDottedLinesFlag(display.GetDottedLines(current));
    m_plots[current].SetColor(display.GetTraceColor(current));
    Render();
}

// Moves the second trace by whole pixels, positive steps lowering its offset: at 50 mm per pixel,
// 3 steps take an offset of 1000 to 850. An m_offsetTrace of kNumPlots or more means there is no
// trace to move.
void CTraceWnd::ShiftOtherTrace(int16_t steps)
{
    if (m_offsetTrace >= kNumPlots)
        return;
    // Set before Render requests the repaint, so that paintEvent acknowledges the knob once the
    // shifted trace is on the screen.
    if (CShellApp* app = GetShellApp())
        app->m_KnobMoveAwaitsRepaint = 1;
    CTracePlot& plot = m_plots[m_offsetTrace];
    const int64_t shifted = static_cast<int64_t>(plot.GetHorizontalOffset()) -
                            static_cast<int64_t>(std::trunc(steps * static_cast<double>(m_view.mmPerPixel)));
    // The limits come from the two-trace set-up; a lower above the upper
    // limit keeps the lower one.
    const int64_t bounded = std::max<int64_t>(std::min<int64_t>(shifted, m_offsetUpperLimit), m_offsetLowerLimit);
    plot.SetHorizontalOffset(static_cast<int32_t>(bounded));
    // The columns are computed again only when the plot reports that it no longer covers the view;
    // otherwise the existing ones are drawn at the new offset.
    if (plot.CheckCoverage(m_view) != 0) {
        InitLengthScale(static_cast<int16_t>(m_offsetTrace));
        plot.ComputeColumns(static_cast<int16_t>(m_offsetTrace), m_view, 1, 1);
    }
    Render();
}

// Walks the landmark and event table once and puts a symbol at each object inside the view. The
// loop ends at the first object beyond the right edge, so it relies on the table being ordered by
// position.
void CTraceWnd::DrawEventMarks(const ViewWindow_st& view, int allEvents)
{
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    if (!table)
        return;
    const uint16_t n = table->GetNumberOfObjects(OUT_NONE);
    if (n == 0)
        return;
    const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    const int64_t hOffset = CTraceHandle().GetHorizontalOffset(current);
    // Half of INT32_MIN lies far to the left of any column, yet x - previousX still fits in 32
    // bits: even x = 1e9 gives about 2.07e9.
    int32_t previousX = INT32_MIN / 2;
    uint32_t previousSymbol = kLandmarkSymbol;
    for (uint16_t k = 0; k < n; ++k) {
        EventDesc_st event{};
        RefEvent_st landmark{};
        const eOutputEventTyp kind = table->GetObjectA(k, event, landmark);
        if (kind == OUT_NONE)
            continue;
        const bool isLandmark = kind == OUT_LANDMARK;
        // Landmarks are moved by the current trace's horizontal offset; event positions are used
        // as they are.
        const int64_t position = isLandmark ? landmark.position + hOffset : event.position;
        if (position < view.start)
            continue;
        if (position > static_cast<int64_t>(view.start) + view.span)
            break;
        const int32_t x = ColumnOf(view, position);
        const uint32_t symbol = isLandmark ? kLandmarkSymbol : static_cast<uint32_t>(event.type);
        // Only a landmark gives way, and only to an event before it: with an event on column 100,
        // a landmark on 105 is left out and one on 108 is drawn.
        const bool tooClose = isLandmark && previousSymbol != kLandmarkSymbol && x - previousX < kLandmarkGap;
        if (!tooClose && (allEvents || symbol == EVENT_REFLECTIVE || symbol == EVENT_FIBER_END)) {
            const uint32_t flags = event.flags;
            // The boxed picture is 14 pixels wide against 10, so it starts 2 further left to keep
            // the same centre. Type 2 with the flag set becomes slot 10.
            if (!isLandmark && (flags & EVFLAG_OUT_OF_RANGE) && symbol != EVENT_OUT_OF_RANGE &&
                symbol != kLandmarkSymbol)
                DrawSymbol(x - 2, symbol + kBoxed);
            else if (!isLandmark && (flags & EVFLAG_OUT_OF_RANGE) && symbol == EVENT_OUT_OF_RANGE)
                DrawSymbol(x - 3, EVENT_OUT_OF_RANGE);
            else
                DrawSymbol(x, symbol);
        }
        previousX = x;
        previousSymbol = symbol;
    }
}

// Numbers of 16 and above share slot 9, and 4 is shown as 7, so the array is never indexed past
// its end. Empty slots draw nothing.
void CTraceWnd::DrawSymbol(int32_t x, uint32_t symbol)
{
    uint32_t slot = symbol >= 16 ? 9 : symbol;
    if (slot == 4)
        slot = 7;
    const CDib4Bitmap& bitmap = m_symbols[slot];
    if (bitmap.GetWidth() == 0)
        return;
    const int32_t w = slot > 9 ? 14 : 10;
    const int32_t h = slot > 9 ? 17 : 13;
    // Column 5 of the picture lands on x. In a plot 400 pixels high the symbol's top row is 380.
    m_traceDC.BitBlt(x - 5, PlotHeight() - kSymbolRowAbove, w, h, bitmap, 0, 0);
}

void CTraceWnd::DrawReflectanceBars(const ViewWindow_st& view)
{
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->RenewLandmarkEventTable() : nullptr;
    if (!table)
        return;
    // An empty range has no columns to put bars on (and no bar width).
    if (!(view.mmPerPixel > 0))
        return;
    const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    // The bar is as wide as the pulse appears at this scale: a pulse width of 10 at 200 mm per
    // pixel gives 5 columns. At 2000 the result truncates to 0 and is raised to 1, so a bar stays
    // visible.
    const double width = std::trunc(CMeasParameters().GetPulseWidth(current) * 100.0 / view.mmPerPixel);
    const uint16_t barWidth = std::max<uint16_t>(static_cast<uint16_t>(std::clamp(width, 0.0, 65535.0)), 1);
    const uint16_t n = table->GetNumberOfObjects(OUT_NONE);
    // The previous pen is put back after the loop. An early return added in between would leave
    // the trace's pen selected.
    const uint32_t pen = m_traceDC.SelectPen(m_plots[current].GetPen());
    uint16_t top = 0;
    for (uint16_t k = 0; k < n; ++k) {
        EventDesc_st event{};
        RefEvent_st landmark{};
        const eOutputEventTyp kind = table->GetObjectA(k, event, landmark);
        if (kind == OUT_NONE)
            continue;
        const int64_t position = kind == OUT_LANDMARK ? landmark.position : event.position;
        if (position < view.start)
            continue;
        if (position > static_cast<int64_t>(view.start) + view.span)
            break;
        if (kind == OUT_LANDMARK || (event.type != EVENT_REFLECTIVE && event.type != EVENT_FIBER_END))
            continue;
        // 10 rows per 1.52 dB above 10 dB. A stronger reflection than 10 dB
        // reaches the top: as a 16-bit row it would wrap below the picture
        // and the strongest reflections would show no bar at all.
        const int32_t reflectance = event.returnLoss;
        // The integer division makes rows move in steps of 10: a returnLoss of 20000 gives (2000 -
        // 1000) / 152 = 6, hence row 60. Values under 10000 end on row 0.
        top = static_cast<uint16_t>(std::max(10 * ((reflectance / 10 - 1000) / 152), 0));
        DrawBar(ColumnOf(view, position), barWidth, top);
    }
    m_traceDC.SelectPen(pen);
}

// Draws an outline open at the bottom: up, across and down again, without filling it.
void CTraceWnd::DrawBar(int32_t x, int32_t width, int32_t top)
{
    const int32_t bottom = PlotHeight();
    m_traceDC.MoveTo(x, bottom);
    m_traceDC.LineTo(x, top);
    m_traceDC.LineTo(x + width, top);
    m_traceDC.LineTo(x + width, bottom);
}

// Creates and draws the symbol bitmaps that DrawSymbol copies. The plain pictures must be finished
// before the boxed ones, which are built from their pixels.
void CTraceWnd::MakeSymbols()
{
    for (int slot = 0; slot < kNumSymbols; ++slot) {
        const SymbolSize size = kSymbolSizes[slot];
        if (size.width == 0)
            continue;
        m_symbols[slot].Create(size.width, size.height);
        m_symbols[slot].Clear(15);
    }
    // Pictures in black on white, 10 x 13 unless said.
    Line(m_symbols[1], 4, 0, 4, 12);      // bar, stroke to the right
    Line(m_symbols[1], 5, 6, 8, 6);
    Line(m_symbols[2], 0, 3, 4, 3);       // step down
    Line(m_symbols[2], 4, 3, 4, 9);
    Line(m_symbols[2], 4, 9, 9, 9);
    Line(m_symbols[3], 0, 9, 4, 9);       // step up
    Line(m_symbols[3], 4, 3, 4, 9);
    Line(m_symbols[3], 4, 3, 9, 3);
    Line(m_symbols[5], 0, 10, 2, 10);     // pulse
    Line(m_symbols[5], 2, 1, 2, 10);
    Line(m_symbols[5], 2, 1, 7, 1);
    Line(m_symbols[5], 7, 1, 7, 10);
    Line(m_symbols[5], 7, 10, 9, 10);
    // Each row is two pixels shorter than the one above: row 0 covers columns 0 to 9, row 4 only 4
    // and 5.
    for (int32_t r = 0; r < 5; ++r)       // landmark: filled triangle down
        Line(m_symbols[6], r, r, 9 - r, r);
    Line(m_symbols[7], 1, 6, 4, 6);       // stroke to the left, bar
    Line(m_symbols[7], 5, 0, 5, 12);
    Line(m_symbols[8], 10, 0, 10, 13);    // 12 x 14: triangle right at a bar
    // The rows grow from column 1 to 3 at the top to 1 to 8 at row 7 and shrink again, so the tip
    // stops short of the bar in column 10.
    for (int32_t r = 2; r <= 12; ++r)
        Line(m_symbols[8], 1, r, 1 + 7 - std::abs(r - 7), r);
    Line(m_symbols[9], 1, 7, 14, 7);      // 16 x 16: star
    Line(m_symbols[9], 7, 1, 7, 14);
    Line(m_symbols[9], 2, 2, 12, 12);
    Line(m_symbols[9], 12, 2, 2, 12);
    // The boxed variants: the plain picture in a frame.
    const int boxed[][2] = {{10, 2}, {11, 3}, {13, 5}, {15, 7}};
    for (const auto& b : boxed) {
        CDib4Bitmap& box = m_symbols[b[0]];
        const CDib4Bitmap& plain = m_symbols[b[1]];
        // Centres the plain picture in its frame: 14 x 17 around 10 x 13 gives a margin of 2 on
        // every side.
        const int32_t dx = (box.GetWidth() - plain.GetWidth()) / 2;
        const int32_t dy = (box.GetHeight() - plain.GetHeight()) / 2;
        for (int32_t y = 0; y < plain.GetHeight(); ++y)
            for (int32_t x = 0; x < plain.GetWidth(); ++x)
                if (plain.GetPixel(x, y) == 0)
                    box.SetPixel(x + dx, y + dy, 0);
        const int32_t w = box.GetWidth() - 1, h = box.GetHeight() - 1;
        Line(box, 0, 0, w, 0);
        Line(box, 0, h, w, h);
        Line(box, 0, 0, 0, h);
        Line(box, w, 0, w, h);
    }
}

// Starts from a fresh copy of the trace image, so labels and lines of the previous paint vanish
// without the traces being rendered again.
void CTraceWnd::ComposeOverlay()
{
    EnsureImageSize();
    const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    CTracePlot& plot = m_plots[current];
    const int16_t offset = plot.GetVerticalOffset();
    const bool small = CDisplayData().GetDisplayMode() == DISPLAY_EVENT_TABLE;
    // Mirrors what Render does beside the event table: the overlay sees an offset of 0, matching
    // the trace as drawn, and the real offset returns at the end.
    if (small)
        plot.SetVerticalOffset(0);
    m_overlayDC.BitBlt(0, 0, PlotWidth(), PlotHeight(), m_traceImage, 0, 0);
    if (m_overlayLink) {
        m_overlayLink->DrawHorizontalOffsetLine(m_overlayDC, m_view);
        m_overlayLink->DrawMarkerLabels(m_overlayDC, m_view);
        if (m_overlayLink->GetAnalysisMarkerMode() != 0)
            m_overlayLink->DrawRegressionLines(m_overlayDC, m_view, plot.GetVerticalOffset());
    }
    if (small && offset != 0)
        plot.SetVerticalOffset(offset);
}

void CTraceWnd::paintEvent(QPaintEvent*)
{
    ComposeOverlay();
    m_overlay.ToRgbImage(m_screenImage);
    QPainter painter(this);
    painter.drawImage(0, 0, m_screenImage);
    if (!m_zoomBox.IsEmpty()) {
        // Width 0 is Qt's cosmetic pen, one pixel wide. Such an outline covers one column and row
        // more than the size given, hence the extra 1 subtracted below: left 10 and right 20 cover
        // columns 10 to 19.
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        // The outline covers left..right-1 and top..bottom-1.
        painter.drawRect(m_zoomBox.left, m_zoomBox.top, m_zoomBox.right - m_zoomBox.left - 1,
                         m_zoomBox.bottom - m_zoomBox.top - 1);
    }
    painter.end();
    // A knob turn that waited for this picture is acknowledged now.
    CShellApp* app = GetShellApp();
    // Qt may merge several update requests into one paint, so several knob steps can share a
    // single acknowledgement. Clearing the flag keeps later paints from sending another.
    if (app && app->m_KnobMoveAwaitsRepaint) {
        app->AcknowledgeKnob();
        app->m_KnobMoveAwaitsRepaint = 0;
    }
}
