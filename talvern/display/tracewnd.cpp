/*
 * Turns a zoom request, made of a centre, a level and two step numbers, into the visible window in
 * mm and levels, then has the plots compute their columns for it and renders. The zoom methods
 * choose a step and end in ApplyZoom, which corrects the request in place and fills m_view and
 * m_levelSpan; ScrollTo moves that window without changing its size. PrepareTraces takes the range
 * from the current trace and sets the largest sample distance that ZoomIn tests, so it has to run
 * when the trace changes. The mean level is shared through m_meanLevel, with m_meanValid telling
 * whether it may be reused.
 */
#include "talvern/display/tracewnd.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/shelltext.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Centre level used when a request carries no usable vertical step; automatic levelling replaces
// it once a mean is known.
constexpr uint16_t kWholeTraceLevel = 25000;
constexpr uint16_t kNoSamplesAutoLevel = 30535;
constexpr uint16_t kNoSamplesMeanLevel = 30000;

// Horizontal step 0 stands for the whole range, for which ApplyZoom takes the start from
// m_rangeStart and not from the centre. Vertical step 1 is the coarsest.
void WholeTrace(Zooming_st& zoom)
{
    zoom.centre = 0;
    zoom.verticalLevel = kWholeTraceLevel;
    zoom.horizontalStep = 0;
    zoom.verticalStep = 1;
}

}  // namespace

CTraceWnd::CTraceWnd(int32_t width, int32_t height, QWidget* parent) : QWidget(parent)
{
    // The images are drawn in full on every render and paint: no erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetPlotRect(width, height);
    setFixedSize(std::max(width, 1), std::max(height, 1));
    m_traceImage.Create(width, height);
    m_overlay.Create(width, height);
    m_traceDC.SelectBitmap(&m_traceImage);
    m_overlayDC.SelectBitmap(&m_overlay);
    // The plots get offsets of 0, -1000, -2000 and -3000, that is 1 dB apart, so that equal traces
    // do not lie on top of each other.
    for (int i = 0; i < kNumPlots; ++i)
        m_plots[i].SetVerticalOffset(static_cast<int16_t>(-1000 * i));
    MakeSymbols();
    if (parent)
        SetFullLayout();
}

// Members go in reverse order of declaration, so the drawing contexts are destroyed before the
// bitmaps selected into them. Keep that order in the class.
CTraceWnd::~CTraceWnd() = default;

// Kilometres per thousand feet and per mile; 1 when lengths are metric.
double CTraceWnd::UnitFactor() const
{
    switch (GetLengthUnit()) {
    case 1:  return 0.3048;
    case 2:  return 1.60934;
    default: return 1.0;
    }
}

// The table holds the length of one division in the unit on show, and the result is the full width
// in mm. An entry of 1000000 with 10 divisions gives 10000000 mm, or 3048000 mm when the unit is
// feet.
int32_t CTraceWnd::GetSpanForStep(uint16_t index) const
{
    // ZoomIn asks for the step after the current one before it tests for the finest, so an index
    // past the table has to be held here.
    if (index > kFinestStep)
        index = kFinestStep;
    return static_cast<int32_t>(kHorizontalSteps[index] * static_cast<double>(m_horizontalDivisions) * UnitFactor());
}

// Searches from the finest step towards the coarser ones for the first that covers the wanted
// span, and widens span to that step's full width. If spans of 2000000 and 5000000 mm are on
// offer, a wish for 3000000 becomes 5000000. When the step found would cover the whole range, or
// none is wide enough, the answer is step 0 with the range as span.
uint16_t CTraceWnd::StepForSpan(int32_t& span) const
{
    const int32_t range = m_rangeStop - m_rangeStart;
    for (uint16_t i = kFinestStep; i >= 1; --i) {
        const int32_t s = GetSpanForStep(i);
        if (s >= span) {
            if (s >= range)
                break;
            span = s;
            return i;
        }
    }
    span = range;
    return 0;
}

// The coarsest step narrower than the given span, or the finest step when no other is narrower.
// ZoomIn uses it to leave the whole-trace view, which has no step of its own to count from.
uint16_t CTraceWnd::FirstStepBelowSpan(int32_t& span) const
{
    uint16_t i = 1;
    for (; i < kFinestStep; ++i)
        if (GetSpanForStep(i) < span)
            break;
    span = GetSpanForStep(i);
    return i;
}

// The finest vertical step that still covers the level span. If steps 2 and 3 cover it and 4 does
// not, the loop stops at 4 and 3 is returned; if step 2 is already too small the result is 1,
// whether or not step 1 covers the span.
uint16_t CTraceWnd::LevelStepForSpan(uint32_t levelSpan) const
{
    uint16_t i = 2;
    while (i <= 7 && static_cast<uint32_t>(kVerticalSteps[i]) * m_verticalDivisions >= levelSpan)
        ++i;
    return static_cast<uint16_t>(i - 1);
}

// ComputeColumns and the index lookups go through this scale, so it is set up again from the
// slot's parameters before columns are computed.
void CTraceWnd::InitLengthScale(int16_t slot)
{
    CMeasParameters params;
    CTraceHandle traces;
    m_plots[slot].LengthScale().Init(params.GetStartValue(slot), static_cast<int32_t>(params.GetStopValue(slot)),
                                     traces.GetNumPoints(slot), params.GetRefIndexesPointer(slot));
}

// Keeps the level window inside 0..65535 and then moves the requested level to the window's real
// centre. With a span of 40000, a level of 10000 gives top 40000 and level 20000; a level of 60000
// gives top 65535 and level 45535.
void CTraceWnd::SetTopLevel(Zooming_st& zoom)
{
    const uint32_t half = m_levelSpan / 2u;
    uint32_t top = std::min<uint32_t>(zoom.verticalLevel + half, 65535u);
    if (zoom.verticalLevel < half)
        top = m_levelSpan;
    m_view.topLevel = static_cast<uint16_t>(top);
    zoom.verticalLevel = static_cast<uint16_t>(top - half);
}

QString CTraceWnd::Caption(uint16_t index) const
{
    const unsigned unit = GetLengthUnit();
    const double factor = UnitFactor();
    QString caption;
    // Step 0 has no table entry to show, so the division is worked out from the range and
    // converted to the unit. A range of 40000000 mm over 10 divisions reads 4.000 km/DIV, or
    // 13.123 kft/DIV.
    if (index == 0) {
        const int32_t perDivision = (m_rangeStop - m_rangeStart) / m_horizontalDivisions;
        const int32_t s = static_cast<int32_t>(perDivision / factor);
        if (unit == 1)
            FormatString(caption, "%.3f kft/DIV", s / 1e6);
        else if (unit == 2)
            FormatString(caption, "%.4f mi/DIV", s / 1e6);
        else
            FormatString(caption, "%.3f km/DIV", s / 1e6);
        return caption;
    }
    // Table entries are already in the unit on show and need no factor: with metric lengths 5000
    // reads 5 m/DIV and 500 reads 50 cm/DIV.
    const uint32_t s = kHorizontalSteps[index];
    if (unit == 2)
        FormatString(caption, "%.4f mi/DIV", s / 1e6);
    else if (s >= 1000000)
        FormatString(caption, unit == 1 ? "%d kft/DIV" : "%d km/DIV", static_cast<int>(s / 1000000));
    else if (unit == 1)
        FormatString(caption, "%.1f ft/DIV", s / 1000.0);
    else if (s >= 1000)
        FormatString(caption, "%d m/DIV", static_cast<int>(s / 1000));
    else
        FormatString(caption, "%d cm/DIV", static_cast<int>(s / 10));
    return caption;
}

// The order matters: the steps are settled first, then m_view, then the columns and mean level
// that depend on it, then the top level, and only then the drawing. The zoom passed in comes back
// with the steps and level really used.
QString CTraceWnd::ApplyZoom(QString& caption, Zooming_st& zoom, int autoLevel, int noRender)
{
    if (zoom.verticalStep == 0 || zoom.verticalStep > 7)
        zoom.verticalStep = 2;
    m_levelSpan = static_cast<uint16_t>(kVerticalSteps[zoom.verticalStep] * m_verticalDivisions);
    const int32_t width = std::max(PlotWidth(), 1);
    const int32_t height = std::max(PlotHeight(), 1);
    const float levelPerPixel = static_cast<float>(m_levelSpan) / static_cast<float>(height);

    if (zoom.horizontalStep > kFinestStep)
        zoom.horizontalStep = 0;
    const int32_t range = m_rangeStop - m_rangeStart;
    int32_t span = GetSpanForStep(zoom.horizontalStep);
    // Step 0 is left out of this test, so the retries end there at the latest.
    if (zoom.horizontalStep != 0 && span > range) {
        // One step finer, until the window fits; past the finest step the
        // whole trace is shown.
        zoom.horizontalStep = static_cast<uint16_t>(zoom.horizontalStep + 1);
        return ApplyZoom(caption, zoom, 1, 0);
    }

    int32_t start = zoom.centre - span / 2;
    float mmPerPixel;
    if (zoom.horizontalStep == 0) {
        mmPerPixel = static_cast<float>(range) / static_cast<float>(width);
        start = m_rangeStart;
        span = range;
    } else {
        mmPerPixel = static_cast<float>(span) / static_cast<float>(width);
    }
    m_view.start = start;
    m_view.span = span;
    m_view.levelPerPixel = levelPerPixel;
    m_view.mmPerPixel = mmPerPixel;

    CDataObject model;
    CTraceHandle traces;
    const int16_t current = static_cast<int16_t>(model.GetCurrentTrace());
    for (int16_t slot = 0; slot < kNumPlots; ++slot) {
        if (traces.GetNumPoints(slot) == 0)
            continue;
        InitLengthScale(slot);
        m_plots[slot].ComputeColumns(slot, m_view, 1, 1);
    }
    UpdateMeanLevel(current);

    // A mean of 0 counts as none, and the requested level stays. This has to come before
    // SetTopLevel, which derives the window from the level.
    if (autoLevel && m_meanLevel != 0)
        zoom.verticalLevel = m_meanLevel;
    SetTopLevel(zoom);

    if (!noRender)
        Render();
    if (m_overviewLink)
        m_overviewLink->DrawZoomFrame(m_view.start, m_view.span, m_view.topLevel, m_levelSpan);

    // The product is formed in 64 bits, because a range of 40000000 mm times 1000 does not fit in
    // 32. A centre in the middle of the range gives 500.
    if (range != 0)
        m_hScrollPos = static_cast<int32_t>(static_cast<int64_t>(zoom.centre - m_rangeStart) * 1000 / range);
    // The thumb runs over the levels the centre can take, top first. With a level span of 20000, a
    // centre of 55535 gives 0 and a centre of 10000 gives 655.
    m_vScrollPos = static_cast<int32_t>((65535.0 - m_levelSpan / 2 - zoom.verticalLevel) * 65535.0 / 100.0 /
                                        (65535.0 - m_levelSpan));

    // Counted with the smallest sample distance and never below 1: at 50 mm per pixel and 20 mm
    // between samples the result is 2.
    const uint16_t smallest = m_plots[current].LengthScale().GetMinSampleDistance();
    if (smallest != 0 && smallest <= mmPerPixel)
        m_samplesPerPixel = static_cast<uint16_t>(std::max(1, static_cast<int32_t>(mmPerPixel / smallest)));
    else
        m_samplesPerPixel = 1;

    caption = Caption(zoom.horizontalStep);
    return caption;
}

QString CTraceWnd::ZoomIn(QString& caption, Zooming_st& zoom)
{
    int32_t span;
    uint16_t index = zoom.horizontalStep;
    if (index != 0) {
        span = GetSpanForStep(static_cast<uint16_t>(index + 1));
        // Refused at the finest step, or when the next window would be no wider than two of the
        // largest sample distances. The zoom is left untouched and the empty caption tells the
        // caller.
        if (index >= kFinestStep || span <= 2 * static_cast<int64_t>(m_largestSampleDistance)) {
            caption.clear();
            return caption;
        }
        ++index;
    } else {
        span = m_rangeStop - m_rangeStart;
        index = FirstStepBelowSpan(span);
    }
    Zooming_st next = zoom;
    next.horizontalStep = index;
    const xscale_mode mode = CDisplayData().GetxScaleMode();
    // In full-scale mode the window stays at the left end of the range: with the centre half a
    // span from the start, ApplyZoom arrives at m_rangeStart.
    if (mode == XSCALE_FULL)
        next.centre = m_rangeStart + span / 2;
    // Without this UpdateMeanLevel would keep the old mean while the event table is shown.
    m_meanValid = 0;
    if (next.verticalStep == 0 || next.verticalStep > 7) {
        next.verticalStep = 1;
        next.verticalLevel = kWholeTraceLevel;
    }
    zoom = next;
    // In user mode the level chosen by the user stays; the other modes follow the mean.
    return ApplyZoom(caption, zoom, mode != XSCALE_USER, 0);
}

QString CTraceWnd::ZoomOut(QString& caption, Zooming_st& zoom)
{
    const int32_t span = GetSpanForStep(static_cast<uint16_t>(zoom.horizontalStep - 1));
    const int32_t range = m_rangeStop - m_rangeStart;
    const xscale_mode mode = CDisplayData().GetxScaleMode();
    Zooming_st next = zoom;
    if (mode == XSCALE_FULL) {
        // In full-scale mode a window wider than the range becomes the whole-trace view instead of
        // being refused.
        if (span > range) {
            WholeTrace(zoom);
            return ApplyZoom(caption, zoom, 1, 0);
        }
        next.centre = m_rangeStart + span / 2;
    } else if (m_rangeStop - next.centre < span / 2 && next.centre - m_rangeStart < span / 2) {
        // The wider window would reach past both ends of the range. With a range of 0 to 40000000,
        // the centre at 20000000 and a span of 50000000, both distances are below 25000000.
        caption.clear();
        return caption;
    }
    if (next.horizontalStep != 0)
        --next.horizontalStep;
    if (next.verticalStep == 0 || next.verticalStep > 7) {
        next.verticalStep = 1;
        next.verticalLevel = kWholeTraceLevel;
    }
    m_meanValid = 0;
    zoom = next;
    return ApplyZoom(caption, zoom, mode != XSCALE_USER, 0);
}

// Returns 0 and changes nothing when the step is already above 5.
int CTraceWnd::VerticalStepIn(Zooming_st& zoom)
{
    if (zoom.verticalStep > 5)
        return 0;
    ++zoom.verticalStep;
    // The window is centred on the mean of the visible samples, so that the trace stays in sight
    // at the larger scale. In user mode this is the level that ApplyZoom then keeps.
    MeanLevel(m_view.start, m_view.start + m_view.span, zoom.verticalLevel);
    QString caption;
    ApplyZoom(caption, zoom, CDisplayData().GetxScaleMode() != XSCALE_USER, 0);
    return 1;
}

// Step 1 is the coarsest, so it is not left downwards; 0 reports the refusal.
int CTraceWnd::VerticalStepOut(Zooming_st& zoom)
{
    if (zoom.verticalStep < 2)
        return 0;
    --zoom.verticalStep;
    MeanLevel(m_view.start, m_view.start + m_view.span, zoom.verticalLevel);
    QString caption;
    ApplyZoom(caption, zoom, CDisplayData().GetxScaleMode() != XSCALE_USER, 0);
    return 1;
}

// The sample indexes of positions from..to of the current trace (to 0: the
// whole range), both within the range the traces cover.
void CTraceWnd::SampleRange(int16_t current, int32_t from, int32_t to, uint16_t& first, uint16_t& last)
{
    if (to == 0) {
        from = m_rangeStart;
        to = m_rangeStop;
    }
    // std::clamp needs its lower bound not to exceed the upper one, so m_rangeStart must not lie
    // beyond m_rangeStop.
    from = std::clamp(from, m_rangeStart, m_rangeStop);
    to = std::clamp(to, m_rangeStart, m_rangeStop);
    const CLengthInfo& scale = m_plots[current].LengthScale();
    scale.GetIndexFromPosition(from, first);
    scale.GetIndexFromPosition(to, last);
}

// Yields the mean of the samples and a vertical step that shows their spread between lowest and
// highest, and keeps the mean for later zooms. With no samples, or with equal ends, fixed values
// are returned and the kept mean stays as it was.
void CTraceWnd::AutoLevel(int32_t from, int32_t to, uint16_t& verticalIndex, uint16_t& level)
{
    CDataObject model;
    CTraceHandle traces;
    const int16_t current = static_cast<int16_t>(model.GetCurrentTrace());
    const uint16_t count = traces.GetNumPoints(current);
    const uint16_t* samples = traces.GetTracePointer(current);
    if (count == 0 || !samples || from == to) {
        verticalIndex = 1;
        level = kNoSamplesAutoLevel;
        return;
    }
    uint16_t first = 0, last = 0;
    SampleRange(current, from, to, first, last);
    // first must name a real sample, while last is exclusive and may equal count.
    first = std::min<uint16_t>(first, static_cast<uint16_t>(count - 1));
    last = std::min<uint16_t>(last, count);
    // Both ends on one sample: that sample alone sets the level.
    if (last <= first)
        last = static_cast<uint16_t>(first + 1);
    uint32_t lo = UINT32_MAX, hi = 0;
    uint64_t sum = 0;
    for (uint32_t i = first; i < last; ++i) {
        lo = std::min<uint32_t>(lo, samples[i]);
        hi = std::max<uint32_t>(hi, samples[i]);
        sum += samples[i];
    }
    level = static_cast<uint16_t>(sum / (last - first));
    m_meanLevel = level;
    m_meanValid = 1;
    uint16_t i = 2;
    // The same search as LevelStepForSpan, except that it stops at 7, so the result lies in 1..6.
    while (i < 7 && static_cast<uint32_t>(kVerticalSteps[i]) * m_verticalDivisions >= hi - lo)
        ++i;
    verticalIndex = static_cast<uint16_t>(i - 1);
}

void CTraceWnd::MeanLevel(int32_t from, int32_t to, uint16_t& level)
{
    CDataObject model;
    CTraceHandle traces;
    const int16_t current = static_cast<int16_t>(model.GetCurrentTrace());
    const uint16_t count = traces.GetNumPoints(current);
    const uint16_t* samples = traces.GetTracePointer(current);
    if (count == 0 || !samples) {
        level = kNoSamplesMeanLevel;
        return;
    }
    uint16_t first = 0, last = 0;
    SampleRange(current, from, to, first, last);
    first = std::min(first, count);
    last = std::min(last, count);
    // An empty stretch falls back to the whole trace, unlike AutoLevel, which takes a single
    // sample. It also keeps the division below from having a zero divisor.
    if (first >= last) {
        first = 0;
        last = count;
    }
    uint64_t sum = 0;
    for (uint32_t i = first; i < last; ++i)
        sum += samples[i];
    level = static_cast<uint16_t>(sum / (last - first));
    m_meanLevel = level;
    m_meanValid = 1;
}

void CTraceWnd::UpdateMeanLevel(int16_t slot)
{
    if (slot < 0 || slot >= kNumPlots)
        return;
    // While the event table is shown a valid mean is held, so the level does not jump as the
    // window moves; ForgetMeanLevel or a horizontal zoom releases it.
    if (CDisplayData().GetDisplayMode() == DISPLAY_EVENT_TABLE && m_meanValid)
        return;
    m_meanLevel = m_plots[slot].ComputeMeanLevel(m_view);
    m_meanValid = 1;
}

QString CTraceWnd::PrepareTraces(QString& caption, Zooming_st& zoom, int32_t& lowerLimit, int32_t& upperLimit)
{
    CDataObject model;
    CTraceHandle traces;
    const int16_t current = static_cast<int16_t>(model.GetCurrentTrace());
    // Range and scale must be in place before ApplyZoom, which measures its steps against them. A
    // current trace without points leaves the previous range standing.
    if (traces.GetNumPoints(current) != 0) {
        CMeasParameters params;
        m_rangeStart = params.GetStartValue(current);
        m_rangeStop = static_cast<int32_t>(params.GetStopValue(current));
        InitLengthScale(current);
    }
    if (zoom.verticalStep < 1 || zoom.verticalStep > 7)
        WholeTrace(zoom);
    ApplyZoom(caption, zoom, 1, 0);
    if (m_overviewLink && CDisplayData().GetAuxiliaryWindows()) {
        m_overviewLink->SetRange(m_rangeStart, m_rangeStop, m_plots[current].GetVerticalOffset());
        // The frame drawn by the zoom above was placed on the old range.
        m_overviewLink->DrawZoomFrame(m_view.start, m_view.span, m_view.topLevel, m_levelSpan);
    }
    // Half a window is kept free at both ends, so a centre between the limits does not show space
    // outside the range. At 700 pixels and 10000 mm per pixel the margin is 3500000 mm, and a
    // range of 0 to 40000000 gives limits of 3500000 and 36500000.
    const int32_t margin = static_cast<int32_t>(PlotWidth() / 2 * static_cast<double>(m_view.mmPerPixel));
    lowerLimit = m_rangeStart + margin;
    upperLimit = m_rangeStop - margin;
    m_largestSampleDistance = m_plots[current].LengthScale().GetMaxSampleDistance();
    return caption;
}

// Moves the window to a new centre and level while both spans stay as the last ApplyZoom left
// them.
void CTraceWnd::ScrollTo(Zooming_st& zoom)
{
    m_view.start = zoom.centre - m_view.span / 2;
    SetTopLevel(zoom);
    if (m_overviewLink)
        m_overviewLink->DrawZoomFrame(m_view.start, m_view.span, m_view.topLevel, m_levelSpan);
    const int32_t range = m_rangeStop - m_rangeStart;
    if (range != 0)
        m_hScrollPos = static_cast<int32_t>(static_cast<int64_t>(zoom.centre - m_rangeStart) * 1000 / range);
    m_vScrollPos = (65535 - zoom.verticalLevel) / 100;

    CDataObject model;
    CTraceHandle traces;
    const int16_t current = static_cast<int16_t>(model.GetCurrentTrace());
    for (int16_t slot = 0; slot < kNumPlots; ++slot) {
        // Columns are computed again only for plots whose coverage check asks for it, which spares
        // the work on small moves. The mean level is refreshed only when the current trace is
        // among them.
        if (traces.GetNumPoints(slot) == 0 || m_plots[slot].CheckCoverage(m_view) == 0)
            continue;
        InitLengthScale(slot);
        m_plots[slot].ComputeColumns(slot, m_view, 1, 1);
        if (slot == current)
            UpdateMeanLevel(slot);
    }
    Render();
}
