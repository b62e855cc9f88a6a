/*
 * Turns one trace's samples into screen columns kept in two rings, then draws those columns or
 * averages them into a level. ComputeColumns picks one of two fillings: Decimate stores a minimum
 * and maximum at the slot of the absolute column number, while Interpolate stores single points
 * from entry 0 upward. MeanPass reads the rings back according to m_decimated, so columns have to
 * be computed for the view's scale before a render or a mean. Both fillings move the cursor of the
 * plot's length scale as they walk the samples.
 */
#include "talvern/display/traceplot.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Shared by all plots: a mean reads the flag left by the last plot computed, which need not be its
// own.
bool CTracePlot::s_nearNoiseFloor = false;
bool CTracePlot::s_dottedLines = false;

namespace {

// Too far before the trace to show anything of it.
constexpr int32_t kFarBeforeStart = 15000000;  // mm

// Toward zero, saturated: a position far off the trace over a fine pixel
// must not leave the 32-bit range.
int32_t Trunc(double v)
{
    // The negated comparison also catches NaN, which compares false with everything and is then
    // turned into 0.
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

// Mirroring negates the axis, so the view's end becomes the window's start. With offset 100, start
// 1000 and span 500 the window is 1100 unmirrored and -1600 mirrored, the latter running up to
// -1100.
int32_t CTracePlot::WindowStart(const ViewWindow_st& view) const
{
    if (m_mirrored)
        return -m_horizontalOffset - view.start - view.span;
    return view.start + m_horizontalOffset;
}

// The pen takes the low four bits while the image keeps the full index: index 18 draws lines with
// pen 2.
void CTracePlot::SetColor(uint32_t index)
{
    m_color = index;
    m_pen = index & 0x0F;
}

QRgb CTracePlot::ColorIndexToRgb(uint32_t index)
{
    return index < kDibColors ? DibPaletteColor(index) : qRgb(0, 0, 0);
}

// Clears both end slots too and wraps at the ring's end: 1022 to 1 clears 1022, 1023, 0 and 1. A
// toSlot just before fromSlot clears the whole ring.
void CTracePlot::MarkEmpty(int32_t fromSlot, int32_t toSlot)
{
    // At most one lap of the ring, however far apart the two are.
    int32_t s = RingIndex(fromSlot);
    const int32_t end = RingIndex(toSlot);
    for (int32_t n = 0; n < kRingSize; ++n) {
        m_first[s] = kEmpty;
        m_second[s] = kEmpty;
        if (s == end)
            break;
        s = (s + 1) % kRingSize;
    }
}

void CTracePlot::ComputeColumns(int16_t slot, const ViewWindow_st& view, int wide, int clearGap)
{
    // Both scales are divisors further on. The zeroed range makes CheckCoverage answer 2 for any
    // view.
    if (view.mmPerPixel <= 0.0f || view.levelPerPixel <= 0.0f) {
        m_hasData = 0;
        m_computedStart = m_computedEnd = 0;
        return;
    }
    // When even the largest sample distance fits in a pixel, columns are filled from several
    // samples; otherwise points are stored for lines to join.
    if (m_lengthScale.GetMaxSampleDistance() <= view.mmPerPixel)
        Decimate(slot, view, wide, clearGap);
    else
        Interpolate(slot, view);
}

// Moves the scale's cursor to the position and returns the ring slot of the sample found there.
// With position 0, the first sample at 5000 and 100 mm per pixel, firstSlot is 50 and clearGap
// empties slots 0 to 49, which may still hold columns of an earlier view.
bool CTracePlot::StartColumn(const ViewWindow_st& view, int32_t position, int clearGap, int32_t& firstSlot)
{
    const int32_t p = m_lengthScale.SetCursorPosition(position);
    if (p < position && CDisplayData().GetxScaleMode() == XSCALE_FULL && !m_mirrored) {
        m_hasData = 0;
        return false;
    }
    m_hasData = 1;
    firstSlot = RingIndex(Trunc(p / view.mmPerPixel));
    if (clearGap && p > position) {
        const int32_t gapStart = RingIndex(Trunc(position / view.mmPerPixel));
        if (gapStart != firstSlot)
            MarkEmpty(gapStart, firstSlot - 1);
    }
    return true;
}

// Folds samples into lo and hi until the running position passes a column boundary, then writes
// the pair and goes to the next slot. Levels are stored in pixels, not in 0.001 dB; MeanPass
// multiplies them back.
void CTracePlot::Decimate(int16_t slot, const ViewWindow_st& view, int wide, int clearGap)
{
    s_nearNoiseFloor = false;
    const int32_t noise = CScanTrace().GetNoiseFloor();
    CTraceHandle traces;
    const uint16_t count = traces.GetNumPoints(slot);
    const uint16_t* samples = traces.GetTracePointer(slot);
    const int32_t width = PlotWidth();
    const float mmpp = view.mmPerPixel;

    m_computedStart = WindowStart(view);
    // Half of the extra columns go to the left of the view. With a plot width of 482 and 10 mm per
    // pixel the start moves back by 2000 / 2 = 1000 mm.
    if (wide)
        m_computedStart -= Trunc((kWideColumns - width) * static_cast<double>(mmpp)) / 2;

    int32_t ring = 0;
    if (count == 0 || !samples || !StartColumn(view, m_computedStart, clearGap, ring)) {
        // The rings hold nothing of this view: the next coverage check must
        // not find the columns of an earlier one.
        m_hasData = 0;
        m_computedStart = m_computedEnd = 0;
        return;
    }
    m_computedEnd = m_computedStart + Trunc((wide ? kWideColumns : width) * static_cast<double>(mmpp));
    // The computed range stays set here, so CheckCoverage can still call the view covered;
    // m_hasData at 0 is what keeps MeanPass from reading the rings.
    if (m_computedEnd < m_lengthScale.GetStartMm() - kFarBeforeStart) {
        m_hasData = 0;
        return;
    }
    const int32_t end = std::min(m_computedEnd, m_lengthScale.GetPositionFromIndex(static_cast<uint16_t>(count - 1)));

    int32_t pos = std::max(m_lengthScale.GetCursorPosition(), 0);
    const int32_t base = pos;
    const int32_t step = Trunc(mmpp);
    int32_t nextBoundary = pos + step;
    int32_t k = 1;
    m_decimated = 1;
    // Level per pixel in 1/256 units, at least 1 because it is a divisor. At 20.5 per pixel the
    // gain is 5248, and level 30000 becomes 30000 * 256 / 5248 = 1463 pixels.
    const int32_t gain = Trunc(std::max(1.0, view.levelPerPixel * 256.0));

    int32_t fraction = 0;
    uint32_t lo = 0, hi = 0;
    bool columnOpen = false;
    bool traceEnded = false;
    while (pos < end) {
        const uint16_t index = m_lengthScale.GetCursorIndex();
        if (index >= count) {
            traceEnded = true;
            break;
        }
        const uint16_t v = samples[index];
        if (!columnOpen) {
            lo = hi = v;
            columnOpen = true;
        } else {
            lo = std::min<uint32_t>(lo, v);
            hi = std::max<uint32_t>(hi, v);
        }
        // Both parts of the distance are read before Next moves the cursor to another sample. The
        // fraction counts thousandths: three samples of 400 add up to 1200, which moves pos by 1
        // and carries 200 on.
        const int32_t whole = m_lengthScale.GetSampleDistance();
        fraction += m_lengthScale.GetSampleFraction();
        const bool advanced = m_lengthScale.Next() != 0;
        pos += whole;
        while (fraction >= 1000) {
            fraction -= 1000;
            pos += 1;
        }
        if (v < noise && std::abs(pos - end / 2) < 1000)
            s_nearNoiseFloor = true;
        if (pos > nextBoundary) {
            ++k;
            nextBoundary = base + step * k;
            m_first[ring] = static_cast<uint16_t>(lo * 256 / gain);
            m_second[ring] = static_cast<uint16_t>(hi * 256 / gain);
            ring = (ring + 1) % kRingSize;
            // The new column starts with the sample that closed the previous one, so neighbouring
            // vertical lines share a level and the curve has no breaks.
            lo = hi = v;
        }
        if (!advanced || m_lengthScale.GetCursorIndex() >= count) {
            traceEnded = true;
            break;
        }
    }
    // The loop can also finish normally at the last sample, short of the window's end, so the
    // position is tested besides the flag.
    if (traceEnded || pos < m_computedEnd) {
        // The trace ends inside the window: nothing to draw beyond it.
        MarkEmpty(ring, Trunc(m_computedEnd / mmpp));
    } else if (columnOpen) {
        // The last column reached the window's end with its samples folded
        // in: keep it rather than the one an earlier view left there.
        m_first[ring] = static_cast<uint16_t>(lo * 256 / gain);
        m_second[ring] = static_cast<uint16_t>(hi * 256 / gain);
    }
}

// Stores x relative to this window in the first ring and the averaged level in the second. Entries
// count from 0 and are not tied to absolute columns.
void CTracePlot::Interpolate(int16_t slot, const ViewWindow_st& view)
{
    s_nearNoiseFloor = false;
    const int32_t noise = CScanTrace().GetNoiseFloor();
    m_hasData = 1;
    m_decimated = 0;
    // Points relative to one window cannot be reused after a pan; the zero range makes
    // CheckCoverage ask for a new computation.
    m_computedStart = m_computedEnd = 0;
    m_pointCount = 0;

    CTraceHandle traces;
    const uint16_t count = traces.GetNumPoints(slot);
    const uint16_t* samples = traces.GetTracePointer(slot);
    if (count == 0 || !samples) {
        m_hasData = 0;
        return;
    }
    const int32_t width = PlotWidth();
    const float mmpp = view.mmPerPixel;
    const int32_t w = WindowStart(view);

    const int32_t found = m_lengthScale.SetCursorPosition(w);
    // Starts one sample before the one found, or two when that one already lies past the window
    // start, so that the first line enters from beyond the left edge.
    if (m_lengthScale.GetCursorIndex() != 0)
        m_lengthScale.Previous();
    if (found > w && m_lengthScale.GetCursorIndex() != 0)
        m_lengthScale.Previous();

    // Millimetres per pixel in sixteenths, not below one millimetre. At 2.5 mm per pixel this is
    // 40, and a sample 100 mm into the window gets x = 100 * 16 / 40 = 40.
    const int32_t sub = Trunc(std::max(16.0, mmpp * 16.0 + 0.5));
    const int32_t gain = std::max(256, Trunc(view.levelPerPixel * 256.0 + 0.5));
    int32_t nextBoundary = m_lengthScale.GetCursorPosition() + Trunc(mmpp);

    int64_t sum = 0;
    int32_t summed = 0;
    int16_t x = 0;
    bool advanced = true;
    do {
        const uint16_t index = m_lengthScale.GetCursorIndex();
        if (index >= count)
            break;
        const int32_t pos = m_lengthScale.GetCursorPosition();
        x = static_cast<int16_t>(static_cast<int64_t>(pos - w) * 16 / sub);
        const uint16_t v = samples[index];
        sum += v;
        ++summed;
        if (v < noise && std::abs(x - width / 2) < 20)
            s_nearNoiseFloor = true;
        advanced = m_lengthScale.Next() != 0 && m_lengthScale.GetCursorIndex() < count;
        // A sample at position 0 gets its point at once, without waiting for a boundary.
        if (pos > nextBoundary || pos == 0) {
            nextBoundary = w + (sub * (x + 1)) / 16;
            // Averaged over every sample of the pixel column: a section of
            // finer samples can put many of them into one column.
            const int64_t average = sum / std::max(summed, 1);
            if (m_pointCount >= kRingSize)
                break;
            m_first[m_pointCount] = static_cast<uint16_t>(x);
            m_second[m_pointCount] = static_cast<uint16_t>(average * 256 / gain);
            ++m_pointCount;
            sum = 0;
            summed = 0;
        }
    } while (x <= width && advanced);
}

// With columns computed from 1000 to 5000 and a span of 1000, a window at 2000 gives 0, at 4500
// gives 1 and at 6000 gives 2.
int CTracePlot::CheckCoverage(const ViewWindow_st& view) const
{
    if (m_computedStart == 0 && m_computedEnd == 0)
        return 2;
    const int32_t w = WindowStart(view);
    if (w >= m_computedStart && w + view.span <= m_computedEnd)
        return 0;
    if (w > m_computedEnd || w + view.span < m_computedStart)
        return 2;
    return 1;
}

uint16_t CTracePlot::RenderTrace(CDib4DC& dc, CDib4Bitmap& image, const ViewWindow_st& view)
{
    return MeanPass(&dc, &image, view);
}

uint16_t CTracePlot::ComputeMeanLevel(const ViewWindow_st& view)
{
    return MeanPass(nullptr, nullptr, view);
}

uint16_t CTracePlot::MeanPass(CDib4DC* dc, CDib4Bitmap* image, const ViewWindow_st& view)
{
    const bool draw = dc && image;
    CMeasParameters params;
    const uint16_t pulse = params.GetPulseWidth(static_cast<int16_t>(params.GetCurrentTrace()));
    // The shorter the pulse, the larger the spread that marks a column as wide. On the full scale
    // such a column adds the substitute in place of lo + hi; since the sum is halved later, 400
    // counts as level 200.
    const int32_t spread = pulse < 100 ? 200 : pulse < 1000 ? 100 : 20;
    const int32_t substitute = pulse < 100 ? 500 : pulse < 1000 ? 400 : 300;

    if (!m_hasData || view.levelPerPixel <= 0.0f || view.mmPerPixel <= 0.0f)
        return 0;
    if (draw)
        image->SetColor(m_color);

    CDisplayData display;
    const display_mode mode = display.GetDisplayMode();
    const bool wholeTrace = display.GetxScaleMode() == XSCALE_FULL;
    const float lpp = view.levelPerPixel;
    const int32_t top = mode == DISPLAY_EVENT_TABLE ? Trunc(view.topLevel / lpp)
                                                    : Trunc((view.topLevel - m_verticalOffset) / lpp);
    const int32_t width = PlotWidth();

    int64_t sum = 0;
    int32_t counted = 0;
    int32_t middle = 0;
    auto column = [&](int32_t x) { return m_mirrored ? width - x : x; };

    if (m_decimated) {
        // Drawn from the trace's own window; the mean alone reads the
        // columns of the view's start.
        const int32_t from = draw ? WindowStart(view) : view.start;
        int32_t s = RingIndex(Trunc(from / view.mmPerPixel));
        for (int32_t x = 0; x < width; ++x, s = (s + 1) % kRingSize) {
            const int32_t lo = m_first[s], hi = m_second[s];
            if (lo == kEmpty || hi == kEmpty)
                continue;
            if (draw)
                image->DrawVLine(column(x), top - hi, top - lo);
            const bool wide = draw ? hi - lo >= spread : hi - lo > spread;
            sum += (wholeTrace && wide) ? substitute : lo + hi;
            ++counted;
            if (x >= width / 2 - 2 && x <= width / 2 + 1)
                middle = hi;
        }
        sum /= 2;
    } else {
        const int32_t n = m_pointCount;
        const bool lines = draw && !s_dottedLines;
        const int32_t color = static_cast<int32_t>(m_color);
        if (lines)
            dc->SelectPen(m_pen);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t level = m_second[i];
            // Points left of the window were stored as wrapped unsigned values: 65533 is read back
            // as -3.
            const int32_t x = static_cast<int16_t>(m_first[i]);
            // When lines are drawn the first point is not skipped, because its MoveTo places the
            // pen for the LineTo calls.
            if (i > 0 || !lines) {
                if (level == kEmpty)
                    continue;
            }
            if (draw) {
                if (lines) {
                    if (i == 0)
                        dc->MoveTo(column(x), top - level);
                    else
                        dc->LineTo(column(x), top - level);
                } else {
                    dc->SetPixel(column(x), top - level, static_cast<uint32_t>(color));
                }
            }
            sum += level;
            ++counted;
            if (i >= n / 2 - 2 && i <= n / 2 + 1)
                middle = level;
        }
        if (lines)
            dc->SelectStockBlackPen();
    }
    if (counted == 0)
        return 0;
    if (middle == 0) {
        for (int32_t i = counted / 2; i <= counted / 2 + 2; ++i) {
            const uint16_t v = m_second[RingIndex(i)];
            if (v != kEmpty && v != 0) {
                middle = v;
                break;
            }
        }
    }
    const int32_t halfOffset = m_verticalOffset / 2;
    if (mode == DISPLAY_TRACE && !s_nearNoiseFloor && middle > 0) {
        // A mean farther than k pixels from the middle level is replaced by one 20 pixels from it.
        // Without offset and at 10 per pixel k is 8.6, so a mean of 100 against a middle of 150
        // becomes 130.
        const double k = (halfOffset + 86) / static_cast<double>(lpp);
        int64_t a = sum / counted;
        if (a + k < middle)
            sum = static_cast<int64_t>((middle - 20 + halfOffset / lpp) * counted);
        a = sum / counted;
        if (a - k > middle)
            sum = static_cast<int64_t>((middle + 20 + halfOffset / lpp) * counted);
    }
    // Back from pixels to 0.001 dB. The clamp keeps a negative result from wrapping in the
    // unsigned return type.
    const double mean = static_cast<double>(sum / counted) * lpp + halfOffset;
    return static_cast<uint16_t>(std::clamp(Trunc(mean), 0, 65535));
}
