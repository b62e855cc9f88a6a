// The trace window's mouse and scroll bars: clicks and drags become marker
// moves and user zoom windows, scroll actions pans, all carried out by the
// trace view pane.
#include "talvern/display/tracewnd.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kTolerance = 5;   // pixels a click may miss a marker by

// Cuts towards zero, so -2.7 becomes -2. NaN gives 0 and values too large stop at the int32_t
// limits, since a plain cast would be undefined for both.
int32_t Trunc(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

// Decides what a drag will move, in this order: an analysis marker, a marker A to C, otherwise a
// new zoom box. The choice is kept in m_dragState, which OnMouseMove and OnLButtonUp act on.
void CTraceWnd::OnLButtonDown(int32_t x, int32_t y)
{
    if (m_dragState != kIdle)
        return;
    // Turns the clicked column into a position: column 20 at 50 mm per pixel in a view starting at
    // 1000 gives 2000.
    const int64_t p = static_cast<int64_t>(m_view.start) + Trunc(x * static_cast<double>(m_view.mmPerPixel));
    // The tolerance is compared with a strict less-than: at 50 mm per pixel it is 250, so a marker
    // 249 away is hit and one 250 away is not.
    const int64_t distanceTolerance = Trunc(kTolerance * static_cast<double>(m_view.mmPerPixel));
    const int64_t levelTolerance = Trunc(kTolerance * static_cast<double>(m_view.levelPerPixel));
    const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    CMarkerData markers;

    // Analysis markers first: they sit on the trace, near marker C.
    const analysis_mode analysis = markers.GetAnalysisMode();
    if (analysis == ANALYSIS_SPLICE || analysis == ANALYSIS_REFLEX) {
        uint16_t indexes[4] = {};
        int count = 0;
        if (analysis == ANALYSIS_SPLICE) {
            SpliceMarker_st s{};
            // A result of 0 means the markers were delivered. Otherwise count stays 0 and the
            // search goes on with markers A to C.
            if (markers.GetSpliceMarker(&s, current) == 0) {
                // The order matters: the place in this array is also the label number asked from
                // the overlay and the marker number handed to the pane.
                indexes[0] = s.beforeStart, indexes[1] = s.beforeEnd, indexes[2] = s.afterStart, indexes[3] = s.afterEnd;
                count = 4;
            }
        } else {
            ReflexMarker_st r{};
            if (markers.GetReflexMarker(&r, current) == 0) {
                indexes[0] = r.start, indexes[1] = r.end, indexes[2] = r.peak;
                count = 3;
            }
        }
        const CLengthInfo& scale = m_plots[current].LengthScale();
        // This is the clicked row's level with its sign reversed, so adding a marker's level gives
        // the distance. With top level 30000, 10 levels per pixel, row 100 and no offset it is
        // -29000, and a marker at level 29000 is 0 away.
        const int64_t rowLevel = static_cast<int64_t>(Trunc(y * static_cast<double>(m_view.levelPerPixel))) +
                                 m_plots[current].GetVerticalOffset() - m_view.topLevel;
        for (int i = 0; i < count; ++i) {
            uint16_t level = 0;
            if (!m_overlayLink || !m_overlayLink->GetDistanceLabelLevel(static_cast<uint16_t>(i), level))
                continue;
            const int32_t position = scale.GetPositionFromIndex(indexes[i]);
            // INT32_MIN stands for an index without a position, so that marker cannot be hit.
            if (position == INT32_MIN)
                continue;
            if (std::llabs(position - p) < distanceTolerance && std::llabs(level + rowLevel) < levelTolerance) {
                View().SelectAnalysisMarker(static_cast<uint16_t>(i));
                // The sum must stay below 15, because OnMouseMove and OnLButtonUp recognise marker
                // drags by that limit.
                m_dragState = static_cast<uint32_t>(i) + (analysis == ANALYSIS_SPLICE ? kDragSplice : kDragReflex);
                return;
            }
        }
    }

    // Only the horizontal distance counts here, so a click at any height grabs the marker. Where
    // markers lie close together the first in the order A, B, C wins.
    for (uint16_t i = 0; i < 3; ++i) {
        // A and B are not drawn in display modes 2 to 4: nothing to grab there.
        if (!m_markersABShown && i != 2)
            continue;
        int32_t position = 0;
        if (!m_overlayLink || !m_overlayLink->GetMarkerLabelPosition(i, position))
            continue;
        if (std::llabs(position - p) < distanceTolerance) {
            if (markers.GetxScaleMode() != XSCALE_FULL)
                markers.SetxScaleMode(XSCALE_USER);
            m_dragState = kDragMarkerA + i;
            View().ClearAnalysisMarkerSelection();
            View().SetActiveMarker(i);
            return;
        }
    }

    // The box starts without extent, so a click with no drag asks for no zoom on release.
    m_zoomBox = Box{x, y, x, y};
    m_dragState = kDragZoomBox;
}

void CTraceWnd::OnMouseMove(int32_t x, int32_t y)
{
    if (m_dragState == kIdle)
        return;
    // States below 15 are marker drags, and each move passes the position under the mouse to the
    // pane. The zoom box state has to lie outside this range to reach its own branch.
    if (m_dragState < 15) {
        View().SetCursorPosition(m_view.start + Trunc(x * static_cast<double>(m_view.mmPerPixel)));
        return;
    }
    if (m_dragState == kDragZoomBox) {
        // The old box is needed as well: its outline must be repainted to disappear.
        const Box before = m_zoomBox;
        m_zoomBox.right = x;
        m_zoomBox.bottom = y;
        update(ZoomBoxDirtyRegion(before, m_zoomBox));
    }
}

QRegion CTraceWnd::ZoomBoxDirtyRegion(const Box& before, const Box& after)
{
    QRegion dirty = QRegion(before.ToQRect()).united(after.ToQRect());
    // The inside both boxes share keeps its picture: only the edges move.
    const QRect common = before.ToQRect().intersected(after.ToQRect()).adjusted(2, 2, -2, -2);
    // With two boxes sharing 100 x 100 pixels, the inner 96 x 96 is left out. If the shared part
    // is too small to shrink by 2 on each side, the whole area is repainted.
    if (common.isValid())
        dirty = dirty.subtracted(common);
    return dirty;
}

void CTraceWnd::OnLButtonUp()
{
    const uint32_t state = m_dragState;
    // After an analysis marker was dragged its selection ends and marker C becomes active again.
    // Drags of A, B or C need no such step.
    if (state >= kDragSplice && state < 15) {
        View().ClearAnalysisMarkerSelection();
        View().SetActiveMarker(2);
    } else if (state == kDragZoomBox && !m_zoomBox.IsEmpty()) {
        const Box& b = m_zoomBox;
        const double mm = m_view.mmPerPixel;
        const double lpp = m_view.levelPerPixel;
        Zooming_st zoom{};
        // A box from column 100 to 300 at 50 mm per pixel, in a view starting at 1000, has its
        // centre at 1000 + 200 * 50 = 11000 and a span of 10000.
        zoom.centre = m_view.start + Trunc((b.left + b.right) / 2 * mm);
        int32_t span = Trunc((b.right - b.left) * mm);
        zoom.horizontalStep = StepForSpan(span);
        zoom.verticalLevel =
            static_cast<uint16_t>(std::clamp<int64_t>(m_view.topLevel - Trunc((b.top + b.bottom) * lpp / 2), 0, 65535));
        const int64_t levelSpan = Trunc((b.bottom - b.top) * lpp);
        uint16_t step = 2;
        // Stops at the first step whose divisions together no longer cover the box's height and
        // takes the one before it. The result lies between 1 and 6.
        while (step < 7 && static_cast<int64_t>(kVerticalSteps[step]) * m_verticalDivisions >= levelSpan)
            ++step;
        zoom.verticalStep = static_cast<uint16_t>(step - 1);
        View().ZoomToWindow(zoom);
    }
    // The repaint is requested while the box still has its coordinates. The paint itself comes
    // later, when the box is empty, and so removes the outline.
    if (!m_zoomBox.IsEmpty())
        update(m_zoomBox.ToQRect());
    m_zoomBox = Box{};
    m_dragState = kIdle;
}

// All actions compute a new centre for the view, which is then held half a span inside the range
// at both ends.
void CTraceWnd::OnHScroll(int32_t code, int32_t position)
{
    const int64_t span = m_view.span;
    int64_t c = static_cast<int64_t>(m_view.start) + span / 2;
    const int64_t minimumStep =
        CMeasParameters().GetSampleDistance(0, static_cast<int16_t>(CDataObject().GetCurrentTrace())) / 1000;
    // A line step is one pixel, but not less than the sample distance, so that scrolling still
    // advances when a pixel is narrower than a sample.
    const int64_t line = std::max<int64_t>(Trunc(m_view.mmPerPixel), minimumStep);
    const int64_t lowest = static_cast<int64_t>(m_rangeStart) + span / 2;
    const int64_t highest = static_cast<int64_t>(m_rangeStop) - span / 2;
    switch (code) {
    case kLineUp:   c -= line; break;
    case kLineDown: c += line; break;
    case kPageUp:   c -= span; break;
    case kPageDown: c += span; break;
    case kThumbPosition:
    case kThumbTrack:
        // The thumb runs in thousandths of the range: with a range from 0 to 80000, position 250
        // gives a centre of 20000.
        c = m_rangeStart + static_cast<int64_t>(position) * (static_cast<int64_t>(m_rangeStop) - m_rangeStart) / 1000;
        break;
    case kTop:    c = lowest; break;
    case kBottom: c = highest; break;
    default:      return;
    }
    // A view wider than the range keeps the lower bound.
    c = std::max(std::min(c, highest), lowest);
    const int32_t centre = static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
    CMarkerData markers;
    const xscale_mode mode = markers.GetxScaleMode();
    const mrkr_state active = markers.GetActiveMarker();
    // When the view is held around the active marker, scrolling moves that marker to the new
    // centre; otherwise the pane scrolls the view alone.
    const bool follows = (mode == XSCALE_AROUND_A && active == MRKR_A) || (mode == XSCALE_AROUND_B && active == MRKR_B) ||
                         (mode == XSCALE_AROUND_C && active == MRKR_C);
    if (follows)
        View().SetCursorPosition(centre);
    else
        View().ScrollToCentre(centre);
}

void CTraceWnd::OnVScroll(int32_t code, int32_t position)
{
    const int64_t levelSpan = m_levelSpan;
    const int64_t h = levelSpan / 2;
    // This is the level at the middle of the view. With top level 40000 and a span of 20000 it is
    // 30000, and the middle may run from 10000 to 55535.
    const int64_t l = static_cast<int64_t>(m_view.topLevel) - h;
    const int64_t line = Trunc(m_view.levelPerPixel);
    int64_t level;
    switch (code) {
    case kLineUp:   level = std::min(l + line, 65535 - h); break;
    case kLineDown: level = std::max(l - line, h); break;
    case kPageUp:   level = std::min(l + levelSpan, 65535 - h); break;
    case kPageDown: level = l > h ? l - h : h; break;
    case kThumbPosition:
    case kThumbTrack:
        // The thumb counts hundreds of levels from the top, so a larger position means a lower
        // level. With a span of 20000, position 0 gives 55535 and 655 gives 10025, close to the
        // lower limit of 10000.
        level = (65535 - h) - static_cast<int64_t>(position) * 100 * (65535 - levelSpan) / 65535;
        break;
    case kTop:    level = 65535 - h; break;
    case kBottom: level = h; break;
    default:      return;
    }
    View().ScrollToLevel(static_cast<uint16_t>(std::clamp<int64_t>(level, 0, 65535)));
}

void CTraceWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint().x(), event->position().toPoint().y());
}

// Moves outside a drag end at the idle test in OnMouseMove, so no button check is needed here.
void CTraceWnd::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void CTraceWnd::mouseReleaseEvent(QMouseEvent* event)
{
    // The button press grabbed the mouse for this window until now.
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
}
