/*
 * Keeps the positions of the markers and analysis markers and draws them over the traces as
 * vertical lines, letter tags, trace marks and regression lines. LoadPositions reads the marker
 * record and feeds the label setters; the draw calls turn millimetres into pixel columns with
 * Column and leave out tags and marks that InView rejects. LoadPositions fills the analysis labels
 * for the mode in force, so SetAnalysisMarkerMode comes before it. Drawing also writes state:
 * DrawMarkerLabels stores text widths and tag columns for the collision test, and
 * DrawRegressionLines overwrites the levels that GetDistanceLabelLevel returns.
 */
#include "talvern/display/markerlabels.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/shelltext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kBlack = 0;
constexpr uint32_t kWhite = 15;
// Column of a tag that is not drawn. It lies so far left of the plot that Overlaps finds no
// collision with a visible tag of ordinary width.
constexpr int32_t kFar = -500;

int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

QFont LabelFont()
{
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(14);
    font.setWeight(QFont::Light);   // 300
    return font;
}

// The dash-dot pen: 9 on, 6 off, 3 on, 6 off.
bool DashDotOn(int32_t step)
{
    // Steps 0 to 8 and 15 to 17 of each 24 are on; row 40, for example, is step 16 and gets a
    // pixel.
    const int32_t p = step % 24;
    return p < 9 || (p >= 15 && p < 18);
}

// The pen ANDed with the picture.
void MaskPixel(CDib4DC& dc, int32_t x, int32_t y, uint32_t pen)
{
    // The bounds test is needed in normal use: a highlighted marker in column 0 also asks for
    // column -1.
    CDib4Bitmap* bitmap = dc.GetBitmap();
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->GetWidth() || y >= bitmap->GetHeight())
        return;
    bitmap->SetPixel(x, y, bitmap->GetPixel(x, y) & pen);
}

int32_t Column(const ViewWindow_st& view, int32_t position)
{
    // Subtracts in double, so distant positions cannot overflow 32 bits. With a start of 1000000
    // mm and 1000 mm per pixel, 1250000 mm falls in column 250. Callers check first that
    // mmPerPixel is positive.
    return static_cast<int32_t>(Trunc((static_cast<double>(position) - view.start) / view.mmPerPixel));
}

bool InView(const ViewWindow_st& view, int64_t position, bool stopIncluded)
{
    // Widened to 64 bits because start plus span may pass the 32-bit range. Marker lines count the
    // stop itself as visible, analysis markers do not.
    const int64_t stop = static_cast<int64_t>(view.start) + view.span;
    return position >= view.start && (stopIncluded ? position <= stop : position < stop);
}

}  // namespace

// ---- CMarkerLabel ----

void CMarkerLabel::Init(uint16_t index)
{
    m_index = index;
    FormatString(m_letter, "%c", 'A' + index);
}

void CMarkerLabel::SetPosition(int32_t mm, bool formatText)
{
    m_position = mm;
    if (formatText)
        FormatPosition();
    // Set on every call, also when the position stays the same, as it does on each paint.
    m_changed = 1;
}

void CMarkerLabel::FormatPosition()
{
    // The distance can be negative when the marker lies before the offset, which is why the number
    // of decimals is chosen by its absolute value.
    const double d = static_cast<double>(m_position) - CTraceHandle().GetHorizontalOffset(-1);
    switch (GetLengthUnit()) {
    case 1:
        FormatString(m_positionText, std::fabs(d) < 304800 ? "%.4f kft" : "%.3f kft", d / 304800.0);
        break;
    case 2:
        FormatString(m_positionText, std::fabs(d) < 1609340 ? "%.4f mi" : "%.3f mi", d / 1609340.0);
        break;
    default:
        // Below one whole unit four decimals are shown, from there on three: 500000 mm gives
        // "0.5000 km" and 1500000 mm gives "1.500 km".
        FormatString(m_positionText, std::fabs(d) < 1000000 ? "%.4f km" : "%.3f km", d / 1e6);
        break;
    }
}

bool CMarkerLabel::Overlaps(int32_t otherX, int32_t thisX, int32_t otherWidth, int32_t thisWidth)
{
    // Tags are centred on their columns, so they collide when the columns are closer than half the
    // summed widths plus 2 pixels. Widths 20 and 30 need a distance of at least 27.
    return std::llabs(static_cast<int64_t>(otherX) - thisX) < (static_cast<int64_t>(otherWidth) + thisWidth) / 2 + 2;
}

// ---- CDistanceLabel ----

void CDistanceLabel::SetPosition(int32_t mm, uint16_t sampleIndex, uint16_t level)
{
    m_position = mm;
    m_sampleIndex = sampleIndex;
    m_level = level;
    // Unlike a marker's text, this one ignores the horizontal offset and has three decimals at any
    // length.
    switch (GetLengthUnit()) {
    case 1:
        FormatString(m_distanceText, "%.3f kft", mm / 304800.0);
        break;
    case 2:
        FormatString(m_distanceText, "%.3f mi", mm / 1609340.0);
        break;
    default:
        FormatString(m_distanceText, "%.3f km", mm / 1e6);
        break;
    }
}

// ---- CTraceLabels ----

CTraceLabels::CTraceLabels() : m_markerFont(LabelFont()), m_distanceFont(LabelFont())
{
    for (int i = 0; i < kNumLabels; ++i) {
        m_marker[i].Init(static_cast<uint16_t>(i));
        m_distance[i].Init(static_cast<uint32_t>(i));
    }
}

void CTraceLabels::DrawHorizontalOffsetLine(CDib4DC& dc, ViewWindow_st view)
{
    // Calling an empty std::function would throw.
    if (m_offsetLine)
        m_offsetLine(dc, view);
}

void CTraceLabels::SetAnalysisMarkerMode(int32_t mode)
{
    if (mode < 0 || mode > 2)
        return;
    m_analysisMode = mode;
    // Mode 0 clears this flag but leaves m_analysisCount at its last value, so the flag, not the
    // count, tells whether analysis markers are shown.
    m_analysisShown = mode != 0;
    if (mode == 1)
        m_analysisCount = 4;
    else if (mode == 2)
        m_analysisCount = 3;
}

bool CTraceLabels::GetMarkerLabelPosition(uint16_t label, int32_t& mm) const
{
    if (label >= kNumLabels)
        return false;
    mm = m_marker[label].GetPosition();
    return true;
}

bool CTraceLabels::GetDistanceLabelLevel(uint16_t label, uint16_t& level) const
{
    if (label >= kNumLabels)
        return false;
    level = m_distance[label].GetLevel();
    return true;
}

void CTraceLabels::SetMarkerPosition(uint16_t label, int32_t mm)
{
    if (label < kNumLabels)
        m_marker[label].SetPosition(mm, m_positionsShown);
}

void CTraceLabels::SetDistanceLabel(uint16_t label, int32_t mm, uint16_t sampleIndex, uint16_t level)
{
    if (label < kNumLabels)
        m_distance[label].SetPosition(mm, sampleIndex, level);
}

bool CTraceLabels::LoadPositions(const CLengthInfo& scale)
{
    Marker_st record{};
    // Checked before anything is written: on failure all labels keep their former positions.
    if (CMarkerData().GetMarker(&record, -1) != 0)
        return false;
    for (uint16_t i = 0; i < 3; ++i) {
        const int32_t mm = scale.GetPositionFromIndex(record.markers[i]);
        // INT32_MIN means the scale has no position for this index; the label then stays where it
        // was.
        if (mm != INT32_MIN)
            SetMarkerPosition(i, mm);
    }
    uint16_t indexes[kNumLabels] = {};
    int count = 0;
    if (m_analysisMode == 1) {
        const SpliceMarker_st& s = record.splice;
        // The order matters: DrawRegressionLines joins labels 0 and 1, then 2 and 3, so each pair
        // must hold the two ends of one line.
        indexes[0] = s.beforeStart, indexes[1] = s.beforeEnd, indexes[2] = s.afterStart, indexes[3] = s.afterEnd;
        count = 4;
    } else if (m_analysisMode == 2) {
        const ReflexMarker_st& r = record.reflex;
        // The peak has to be in slot 2, where DrawRegressionLines looks up its sample.
        indexes[0] = r.start, indexes[1] = r.end, indexes[2] = r.peak;
        count = 3;
    }
    const CTraceHandle traces;
    for (int i = 0; i < count; ++i) {
        const int32_t mm = scale.GetPositionFromIndex(indexes[i]);
        if (mm == INT32_MIN)
            continue;
        const uint16_t level = traces.GetTracePoint(static_cast<int16_t>(indexes[i]), -1);
        SetDistanceLabel(static_cast<uint16_t>(i), mm, indexes[i], level);
    }
    return true;
}

void CTraceLabels::ShowPositions(bool on)
{
    m_positionsShown = on;
    m_rowStep = 25;
    // While the texts are hidden SetPosition skips formatting, so they may be out of date when
    // they are turned on.
    if (on)
        for (int i = 0; i < 3; ++i)
            m_marker[i].FormatPosition();
}

void CTraceLabels::SelectHighlightedMarkerLabel(uint32_t marker)
{
    if (marker <= kHighlightAB)
        m_highlighted = marker;
}

bool CTraceLabels::IsHighlighted(uint16_t label) const
{
    // kHighlightAB has the same value as the index of the fourth label; the draw loop asks only
    // about 0 to 2.
    return m_highlighted == label || (m_highlighted == kHighlightAB && label < 2);
}

void CTraceLabels::TagRows(const int32_t x[3], const int32_t width[3], bool abShown, int32_t rowStep,
                           int32_t rows[3])
{
    rows[0] = rows[1] = rows[2] = kTopRow;
    if (!abShown)
        return;
    // A keeps the top row and B gives way to it. With three tags in one column and a row step of
    // 25 the rows are 10, 35 and 60.
    const bool bLowered = CMarkerLabel::Overlaps(x[0], x[1], width[0], width[1]);
    if (bLowered)
        rows[1] = kTopRow + rowStep;
    const bool overA = CMarkerLabel::Overlaps(x[0], x[2], width[0], width[2]);
    const bool overB = CMarkerLabel::Overlaps(x[1], x[2], width[1], width[2]);
    // C goes below a lowered B that it touches, even if it is clear of A. Touching only A, or a B
    // still in the top row, costs it one step.
    if (overB && bLowered)
        rows[2] = kTopRow + 2 * rowStep;
    else if (overA || overB)
        rows[2] = kTopRow + rowStep;
}

void CTraceLabels::DrawMarkerLine(CDib4DC& dc, int32_t x, bool highlighted) const
{
    const int32_t height = PlotHeight();
    for (int32_t y = 0; y < height; ++y) {
        if (highlighted) {
            // Two pixels wide, solid.
            MaskPixel(dc, x - 1, y, kBlack);
            MaskPixel(dc, x, y, kBlack);
        } else if (DashDotOn(y)) {
            MaskPixel(dc, x, y, kBlack);
        }
    }
}

void CTraceLabels::DrawTag(CDib4DC& dc, int32_t x, int32_t y, const QString& text, uint32_t fg, uint32_t bg) const
{
    const int32_t width = dc.GetTextWidth(text);
    const int32_t left = x - width / 2;
    // The background goes first, or it would cover the text.
    dc.FillRect(left, y, left + width, y + dc.GetTextHeight(), bg);
    dc.SetTextColor(fg);
    dc.TextOut(left, y, text);
}

void CTraceLabels::DrawMarkerLabels(CDib4DC& dc, const ViewWindow_st& view)
{
    const QFont savedFont = dc.GetFont();
    dc.SelectFont(m_markerFont);
    // Formats the texts again on each paint, because the length unit or the trace's offset may
    // have changed since the last one.
    for (int i = 0; i < kNumLabels; ++i)
        m_marker[i].SetPosition(m_marker[i].GetPosition(), m_positionsShown);
    for (int i = 0; i < 3; ++i)
        m_marker[i].m_textWidth = dc.GetTextWidth(m_marker[i].GetPositionText());

    const int32_t plotWidth = PlotWidth();
    for (uint16_t i = 0; i < 3; ++i) {
        CMarkerLabel& label = m_marker[i];
        if (!m_markersABShown && i != 2)
            continue;
        // Reset before the view test, so a marker that has left the view cannot push the others
        // down with its old column.
        label.m_column = kFar;
        if (!InView(view, label.GetPosition(), true) || view.mmPerPixel <= 0)
            continue;
        const bool highlighted = IsHighlighted(i);
        const int32_t lineX = Column(view, label.GetPosition());
        DrawMarkerLine(dc, lineX, m_highlightOn && highlighted);

        const int32_t half = label.m_textWidth / 2;
        // Only the tag is moved to stay inside the plot; the line keeps its true column. With a
        // text 60 wide, a line at 5 gets its tag at 30. On a plot narrower than the text the left
        // edge wins.
        label.m_column = std::max(half, std::min(lineX, plotWidth - half));
        int32_t x[3], width[3], rows[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = m_marker[k].m_column;
            width[k] = m_marker[k].m_textWidth;
        }
        // The rows of the labels after this one do not matter yet: their
        // columns are still far away.
        for (int k = i + 1; k < 3; ++k)
            x[k] = kFar;
        // Hidden tags that share the far column count as overlapping each other. That does no
        // harm, since just the row of the tag being drawn is used.
        TagRows(x, width, m_markersABShown != 0, m_rowStep, rows);
        const int32_t row = rows[i];
        const uint32_t fg = highlighted ? kWhite : kBlack;
        const uint32_t bg = highlighted ? kBlack : kWhite;
        DrawTag(dc, label.m_column, row, label.GetLetter(), fg, bg);
        if (m_positionsShown)
            DrawTag(dc, label.m_column, row + kTextRow, label.GetPositionText(), fg, bg);
    }
    dc.SelectFont(savedFont);
}

void CTraceLabels::DrawLine(CDib4DC& dc, const ViewWindow_st& view, int16_t verticalOffset, int first)
{
    CDistanceLabel& a = m_distance[first];
    CDistanceLabel& b = m_distance[first + 1];
    uint16_t va = 0, vb = 0;
    // Two ends on the same sample define no line, so both levels stay 0.
    if (a.GetSampleIndex() != b.GetSampleIndex()) {
        if (CLoss().CalcRegrValues(a.GetSampleIndex(), b.GetSampleIndex(), va, vb) != 0)
            va = vb = 0;   // no line through these samples
    }
    // Stored in the labels so that the marks drawn afterwards sit on the ends of this line.
    a.SetLevel(va);
    b.SetLevel(vb);
    const double lpp = view.levelPerPixel;
    auto row = [&](uint16_t v) {
        return static_cast<int32_t>(Trunc((static_cast<double>(view.topLevel) - v - verticalOffset) / lpp));
    };
    dc.MoveTo(Column(view, a.GetPosition()), row(va));
    dc.LineTo(Column(view, b.GetPosition()), row(vb));
}

void CTraceLabels::DrawRegressionLines(CDib4DC& dc, const ViewWindow_st& view, int16_t verticalOffset)
{
    if (view.mmPerPixel <= 0 || view.levelPerPixel <= 0)
        return;
    const QFont savedFont = dc.GetFont();
    const uint32_t savedPen = dc.GetPen();
    dc.SelectFont(m_distanceFont);
    dc.SelectStockBlackPen();

    // The lines come before the marks because DrawLine sets the levels the marks are placed at.
    DrawLine(dc, view, verticalOffset, 0);
    if (m_analysisMode == 1) {
        DrawLine(dc, view, verticalOffset, 2);
    } else if (m_analysisMode == 2) {
        const uint16_t peak =
            CTraceHandle().GetTracePoint(static_cast<int16_t>(m_distance[2].GetSampleIndex()), -1);
        m_distance[2].SetLevel(peak);
        m_distance[3].SetLevel(peak);
    }

    const double lpp = view.levelPerPixel;
    const int64_t topRow = Trunc((static_cast<double>(view.topLevel) - verticalOffset) / lpp);
    // Below 1/256 level per pixel the scale would divide by zero.
    const int64_t scale = std::max<int64_t>(1, Trunc(lpp * 256));
    for (uint32_t i = 0; i < m_analysisCount && i < static_cast<uint32_t>(kNumLabels); ++i) {
        const CDistanceLabel& label = m_distance[i];
        if (!InView(view, label.GetPosition(), false))
            continue;
        const int32_t x = Column(view, label.GetPosition());
        const int32_t y = static_cast<int32_t>(topRow - static_cast<int64_t>(label.GetLevel()) * 256 / scale);
        CDib4Bitmap* bitmap = dc.GetBitmap();
        if (!bitmap)
            break;
        // The highlighted marker is a diagonal cross 9 pixels wide, the others are filled discs of
        // radius 3.
        if (m_distanceHighlightOn && m_highlightedDistance == i) {
            for (int32_t d = -4; d <= 4; ++d) {
                dc.SetPixel(x + d, y + d, kBlack);
                dc.SetPixel(x + d, y - d, kBlack);
            }
        } else {
            for (int32_t dy = -3; dy <= 3; ++dy)
                for (int32_t dx = -3; dx <= 3; ++dx)
                    if (dx * dx + dy * dy <= 9)
                        dc.SetPixel(x + dx, y + dy, kBlack);
        }
    }
    dc.SelectPen(savedPen);
    dc.SelectFont(savedFont);
}
