// The trace pane: construction, layouts and the captions, the markers with
// the knob and the absolute moves, and the zoom window.
#include "talvern/display/traceviewdia.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/markerlabels.h"
#include "talvern/display/overview.h"
#include "talvern/phraseids.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

// dB per division of the vertical steps.
constexpr double kDivisionValues[8] = {10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05};
constexpr uint16_t kFullTraceLevel = 30535;
// Also the last valid index of kDivisionValues.
constexpr uint16_t kFinestVerticalStep = 7;
constexpr uint16_t kStepAroundUnknown = 6;   // a marker window whose step is damaged
constexpr int32_t kNoPosition = CLengthInfo::kNoPosition;

void Refuse()
{
    if (CShellApp* app = GetShellApp())
        app->Beep(800, 500);
    else
        QApplication::beep();
}

// Does nothing when there is no shell application.
void ResetWait(int32_t index)
{
    if (CShellApp* app = GetShellApp())
        app->ResetWaitEvent(index);
}

// Sums of positions are formed in 64 bits and brought back here, since two 32-bit values can
// overflow when added.
int32_t Clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool IsChart(display_mode mode)
{
    return mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART;
}

}  // namespace

// Links the trace window, the labels and the overview with this pane. Labels and overview come in
// as references and are not deleted here, so both have to outlive the pane or be unlinked, as the
// destructor does for the overview.
CTraceViewDia::CTraceViewDia(QWidget* parent, CTraceLabels& labels, COverviewDia& overview)
    : CChildDia(kTemplateId, parent), m_labels(labels), m_overview(overview)
{
    // The images are as large as the pane's place in the main window.
    const PaneRect place = GetPaneRect();
    // A pane place of zero size still gives images of one pixel.
    m_traceWnd = new CTraceWnd(std::max(place.right, 1), std::max(place.bottom, 1), this);
    m_traceWnd->SetTraceViewLink(this);
    m_traceWnd->SetOverlayLink(&m_labels);
    m_traceWnd->SetOverviewLink(&m_overview);
    m_overview.SetTraceViewLink(this);
    m_overview.SetTraceWnd(m_traceWnd);
    m_traceWnd->show();
    const QRect client = contentsRect();
    m_textStrip = QRect(0, client.height() - kTextStripHeight, kTextStripWidth, kTextStripHeight);
    // Points into the trace window's own plots and goes stale when the current trace changes;
    // SelectZoomWindow sets it again.
    m_currentPlot = &m_traceWnd->m_plots[Current()];
}

CTraceViewDia::~CTraceViewDia()
{
    // The overview stays with the frame: it must not call into us any more.
    m_overview.SetTraceViewLink(nullptr);
    m_overview.SetTraceWnd(nullptr);
    // The trace window is a child widget, but deleting it here is sound: Qt takes a deleted child
    // off its parent's list, so it is not deleted twice.
    delete m_traceWnd;
    m_traceWnd = nullptr;
}

int16_t CTraceViewDia::Current() const
{
    return static_cast<int16_t>(CDataObject().GetCurrentTrace());
}

// Returns 0 for an empty trace and for an index past its end, so callers can pass a computed index
// such as that of B in a pair.
uint16_t CTraceViewDia::SampleAt(uint16_t i) const
{
    const int16_t current = Current();
    CTraceHandle traces;
    if (traces.GetNumPoints(current) == 0 || i >= traces.GetNumPoints(current))
        return 0;
    return traces.GetTracePoint(static_cast<int16_t>(i), current);
}

const uint16_t* CTraceViewDia::GetSamplePointer() const
{
    const int16_t current = Current();
    CTraceHandle traces;
    return traces.GetNumPoints(current) != 0 ? traces.GetTracePointer(current) : nullptr;
}

// Position of the last sample in millimetres. With no samples, or when the length scale knows no
// position for the last one, the measurement's stop value stands in.
int32_t CTraceViewDia::LastPosition() const
{
    const int16_t current = Current();
    const uint16_t n = CTraceHandle().GetNumPoints(current);
    const int32_t last = n != 0 ? m_lengthInfo.GetPositionFromIndex(static_cast<uint16_t>(n - 1)) : kNoPosition;
    return last != kNoPosition ? last : Clamp32(CMeasParameters().GetStopValue(current));
}

// Marker C is shown in two different read-outs; the charts use the return-loss one, the other
// displays the loss one.
int32_t CTraceViewDia::ReadOutPositionC() const
{
    return IsChart(CDisplayData().GetDisplayMode()) ? m_readOuts->GetReturnLossPosition()
                                                   : m_readOuts->GetLossPosition();
}

// --- layout and captions ---------------------------------------------------

void CTraceViewDia::SetFullLayout(uint32_t on)
{
    m_fullLayout = on ? 1 : 0;
    // Read before the move, since the full layout keeps the size and drops the place: {10, 20,
    // 330, 220} becomes {0, 0, 320, 200}.
    const PaneRect kept = GetPaneRect();
    if (m_fullLayout)
        MovePane({0, 0, kept.right - kept.left, kept.bottom - kept.top});
    else
        MovePane(kept);
    m_traceWnd->SetFullLayout();
    update();
}

// The geometry is the small one whatever the argument says. The flag decides whether paintEvent
// draws the caption strip and which layout the next resize applies to the trace window.
void CTraceViewDia::SetSmallLayout(uint32_t on)
{
    m_fullLayout = on ? 1 : 0;
    MovePane({kSmallLeft, kSmallTop, kSmallLeft + kSmallWidth, kSmallTop + kSmallHeight});
    m_traceWnd->SetSmallLayout();
}

void CTraceViewDia::paintEvent(QPaintEvent*)
{
    // The caption strip belongs to the full layout.
    if (!m_fullLayout)
        return;
    QPainter p(this);
    p.fillRect(m_textStrip, palette().window());
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::black);
    // Bottom-aligned on the last row: the vertical scale left, the marker
    // caption in the middle, the horizontal scale right.
    const QRect strip(0, m_textStrip.top(), width(), m_textStrip.height());
    p.drawText(strip, Qt::AlignLeft | Qt::AlignBottom, m_verticalScale);
    p.drawText(strip, Qt::AlignHCenter | Qt::AlignBottom, m_markerCaption);
    p.drawText(strip, Qt::AlignRight | Qt::AlignBottom, m_horizontalScale);
}

void CTraceViewDia::moveEvent(QMoveEvent* event)
{
    CChildDia::moveEvent(event);
    update();
}

void CTraceViewDia::resizeEvent(QResizeEvent* event)
{
    CChildDia::resizeEvent(event);
    if (!m_traceWnd)
        return;
    if (m_fullLayout)
        m_traceWnd->SetFullLayout();
    else
        m_traceWnd->SetSmallLayout();
}

// On the full scale the caption is 25 blanks and the method returns before RefreshMarkers.
// Otherwise the letter is counted up from A, so marker 2 gives C, and a code from kMarkerAB upward
// gives the pair's text.
void CTraceViewDia::SetMarkerCaption(uint16_t marker)
{
    InvalidateStrip();
    if (CDisplayData().GetxScaleMode() == XSCALE_FULL) {
        m_markerCaption = QString(25, QLatin1Char(' '));
        return;
    }
    if (marker < kMarkerAB)
        m_markerCaption = GetPhrase(phrase::kMarker) + QLatin1Char(' ') + QChar('A' + marker);
    else
        m_markerCaption = GetPhrase(phrase::kMarkers) + QStringLiteral(" A-B");
    RefreshMarkers();
}

// Besides building the caption this writes m_zoom to the model for the current trace, so it has to
// run after the zoom fields are final.
void CTraceViewDia::FormatVerticalScale()
{
    // The step indexes kDivisionValues, which has eight entries; a larger value would read past
    // its end.
    if (m_zoom.verticalStep > kFinestVerticalStep)
        m_zoom.verticalStep = kFinestVerticalStep;
    CDisplayData().SetZoomingInfo(&m_zoom, Current());
    ResetWait(kWaitZoom);
    const uint16_t step = m_zoom.verticalStep;
    const QByteArray unit = GetPhrase(phrase::kVerticalUnit).toUtf8();
    // The finest step is 0.05 and needs two decimals; the others, down to 0.1 at step 6, fit in
    // one.
    FormatString(m_verticalScale, step == kFinestVerticalStep ? "%.2f %s" : "%.1f %s", kDivisionValues[step],
                 unit.constData());
}

// --- markers ---------------------------------------------------------------

void CTraceViewDia::SetActiveMarker(uint16_t marker)
{
    m_previousActiveMarker = m_activeMarker;
    // A damaged code names no marker of ours: the cursor stays on A.
    m_activeMarker = marker <= kMarkerAB ? marker : static_cast<uint16_t>(kMarkerA);
    CMarkerData markers;
    if (m_activeMarker == kMarkerAB) {
        const uint16_t a = markers.GetPosMarker(0);
        const uint16_t b = markers.GetPosMarker(1);
        // The distance may wrap in 16 bits, and the cast back to uint16_t in PlaceActiveMarker
        // undoes it. With A at 0 and B at 40000 it is stored as -25536, and 0 - 25536 cast to
        // uint16_t is 40000 again.
        m_abIndexDistance = static_cast<int16_t>(b - a);
        const int32_t pa = m_lengthInfo.GetPositionFromIndex(a);
        const int32_t pb = m_lengthInfo.GetPositionFromIndex(b);
        // The distance is signed, since B may stand before A. An index without a position gives
        // distance 0, so B would then be placed on A.
        m_abDistance = pa == kNoPosition || pb == kNoPosition ? 0 : Clamp32(int64_t{pb} - pa);
    }
    // The model's codes lie one above the pane's. For a damaged code the model gets MRKR_NONE,
    // although the pane itself works on with A.
    const mrkr_state code = marker <= kMarkerAB ? static_cast<mrkr_state>(marker + 1) : MRKR_NONE;
    markers.SetActiveMarker(code);
    if (CShellApp* app = GetShellApp())
        app->m_ActiveMarkerCode = code;
    RefreshMarkers();
    // The next knob movement first pulls the cursor into the visible window; selecting a marker
    // does not scroll.
    m_bringIntoView = 1;
    ResetWait(kWaitActiveMarker);
}

// Steps through A, B, C and the pair, then back to A.
void CTraceViewDia::NextMarker()
{
    const display_mode mode = CDisplayData().GetDisplayMode();
    if (mode == DISPLAY_EVENT_TABLE || IsChart(mode)) {
        // Only C is shown there.
        Refuse();
        return;
    }
    // The marker being left is kept for two uses: leaving C ends the analysis mode, and its number
    // gives the next marker.
    const uint16_t left = m_activeMarker;
    ClearAnalysisMarkerSelection();
    if (left == kMarkerC)
        CMarkerData().SetAnalysisMode(ANALYSIS_NONE);
    SetActiveMarker(static_cast<uint16_t>((left + 1) % 4));
}

// Brings labels, cursor and read-out in line with the selected marker. The length scale's cursor
// is set from the model's index, so the next knob movement starts from there. With an analysis
// marker selected, that marker supplies the index and its distance label gets the highlight.
void CTraceViewDia::RefreshMarkers()
{
    CMarkerData markers;
    if (m_subMarkerSelected) {
        m_labels.SelectHighlightedDistanceLabel(m_selectedSubMarker);
        m_labels.SetMarkerLabelHighlight(false);
        m_labels.SetDistanceLabelHighlight(true);
        const uint16_t index = markers.GetAnalysisMode() == ANALYSIS_SPLICE
                                   ? markers.GetPosSpliceMarker(m_selectedSubMarker)
                                   : markers.GetPosReflexMarker(m_selectedSubMarker);
        m_lengthInfo.SetCursorIndex(index);
    } else {
        m_labels.SelectHighlightedMarkerLabel(m_activeMarker);
        m_labels.SetMarkerLabelHighlight(true);
        m_labels.SetDistanceLabelHighlight(false);
        m_lengthInfo.SetCursorIndex(markers.GetPosMarker(m_activeMarker));
    }
    // The pair is moved by its A marker, so the item shows A for it.
    if (CShellApp* app = GetShellApp())
        app->SetOffsetItemText(m_activeMarker < kMarkerAB ? static_cast<char>('A' + m_activeMarker) : 'A');
    m_traceWnd->update();
    HighlightReadOut();
}

void CTraceViewDia::HighlightReadOut()
{
    uint32_t wanted;
    switch (m_activeMarker) {
    case kMarkerA: wanted = CReadOutLink::kMarkerA; break;
    case kMarkerB: wanted = CReadOutLink::kMarkerB; break;
    case kMarkerC: wanted = CReadOutLink::kMarkerC; break;
    default:       return;   // A-B keeps what is highlighted
    }
    // Nothing is redrawn while the highlight stays on the same marker, which matters because
    // RefreshMarkers comes here on each call.
    if (wanted == m_highlightedReadOut)
        return;
    ClearReadOutHighlight();
    if (wanted == CReadOutLink::kMarkerC)
        m_readOuts->HighlightLossMarker(CReadOutLink::kMarkerC);
    else
        m_readOuts->HighlightABMarker(static_cast<int32_t>(wanted));
    m_highlightedReadOut = wanted;
}

// The stored value goes to 0 as well, so the next HighlightReadOut sees a change and draws the
// highlight again.
void CTraceViewDia::ClearReadOutHighlight()
{
    m_readOuts->ClearABHighlight(CReadOutLink::kMarkerA);
    m_readOuts->ClearABHighlight(CReadOutLink::kMarkerB);
    m_readOuts->ClearLossHighlight(CReadOutLink::kMarkerC);
    m_highlightedReadOut = 0;
}

// Shows the raw level in the main window's title, in the special user mode and with samples
// present. The level is counted from 32767 in thousandths: sample 30267 gives -2.500. The pair has
// no name of its own and shows as invalid.
void CTraceViewDia::ShowPowerInTitle(uint16_t i)
{
    CShellApp* app = GetShellApp();
    if (!app || !app->m_pMainWnd || CDeviceSettings().GetUserMode() != USER_MODE_SPECIAL)
        return;
    if (CTraceHandle().GetNumPoints(Current()) == 0)
        return;
    static const char* const kNames[] = {"A", "B", "C"};
    const char* name = m_activeMarker < 3 ? kNames[m_activeMarker] : "invalid";
    QString title;
    FormatString(title, "Power Value at marker %s: %10.3f", name, (SampleAt(i) - 32767) / 1000.0);
    app->m_pMainWnd->setWindowTitle(title);
}

// Computes the losses at C and hands them to the read-out that fits the display. With lossPaneOnly
// set the loss read-out is refreshed in the trace display and nothing else is touched;
// SetCursorPosition uses this when an analysis marker has moved and C has not.
void CTraceViewDia::ShowLossesAtC(uint16_t c, int32_t position, bool lossPaneOnly)
{
    const int16_t current = Current();
    CMarkerData markers;
    const display_mode mode = markers.GetDisplayMode();
    const bool chart = IsChart(mode);
    int16_t splice = -32768;
    int32_t returnLoss = 0;
    int32_t cumulative = 0;
    if (CTraceHandle().GetNumPoints(current) != 0)
        m_loss.CalculateLossesAtPos(c, markers.GetAnalysisMode(), chart ? 1 : 0, m_reflex, m_splice, &splice,
                                    &returnLoss, &cumulative);
    else
        cumulative = m_loss.CalcCumLoss(c, 0, -1);
    returnLoss = std::max(returnLoss, 0);   // -32768: no reflection there
    // A negative cumulative loss shows as 0; without the clamp the unsigned cast would turn it
    // into a large number.
    const auto cumulativeShown = static_cast<uint16_t>(std::clamp(cumulative, 0, 65535));
    if (lossPaneOnly) {
        if (mode == DISPLAY_TRACE)
            m_readOuts->UpdateLossReadOut(position, cumulativeShown, splice, static_cast<uint32_t>(returnLoss / 10));
        return;
    }
    // In the reflectance measurement state the return-loss read-out is used even in the trace and
    // event-table displays.
    const bool reflectanceState = CMeasParameters().GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE;
    if ((mode == DISPLAY_TRACE || mode == DISPLAY_EVENT_TABLE) && !reflectanceState)
        m_readOuts->UpdateLossReadOut(position, cumulativeShown, splice, static_cast<uint32_t>(returnLoss / 10));
    else
        // In the charts the "cumulative loss" is the sample itself.
        m_readOuts->UpdateReturnLoss(position, static_cast<uint16_t>(std::clamp(cumulative / 10, 0, 65535)),
                                     static_cast<uint16_t>(std::min(returnLoss / 10, 65535)));
}

// The window follows the knob when it was opened around the marker that is moving. Moving B in a
// window around A leaves the window where it is.
bool CTraceViewDia::ZoomFollowsActiveMarker(xscale_mode mode) const
{
    return (mode == XSCALE_AROUND_A && m_activeMarker == kMarkerA) ||
           (mode == XSCALE_AROUND_B && m_activeMarker == kMarkerB) ||
           (mode == XSCALE_AROUND_C && m_activeMarker == kMarkerC) ||
           (mode == XSCALE_AROUND_AB && m_activeMarker == kMarkerAB);
}

// The mean level goes into m_zoom before ScrollTo receives it, so the scroll already has the level
// for the new centre. The model is written last, because StoreZoomInfo takes the centre level from
// the trace window.
void CTraceViewDia::FollowWithZoom(int32_t centre)
{
    m_zoom.centre = centre;
    if (m_autoOffset)
        m_traceWnd->StoreMeanLevel(m_zoom);
    m_traceWnd->ScrollTo(m_zoom);
    InvalidateStrip();
    StoreZoomInfo();
    ResetWait(kWaitZoom);
}

// Writes the active marker to the model and the labels and, if asked, to read-outs and overview.
// For the pair p and i belong to A, and B follows from the stored distances. For C the callers
// update the read-out and the overview themselves, since the losses have to be computed first.
void CTraceViewDia::PlaceActiveMarker(int32_t p, uint16_t i, bool readOuts)
{
    CMarkerData markers;
    const uint16_t s = SampleAt(i);
    switch (m_activeMarker) {
    case kMarkerA:
        markers.SetPosMarker(i, 0);
        m_labels.SetMarkerPosition(0, p);
        if (readOuts) {
            m_readOuts->SetPositionA(p, s);
            m_overview.SetMarkerA(i);
        }
        break;
    case kMarkerB:
        markers.SetPosMarker(i, 1);
        m_labels.SetMarkerPosition(1, p);
        if (readOuts) {
            m_readOuts->SetPositionB(p, s);
            m_overview.SetMarkerB(i);
        }
        break;
    case kMarkerAB: {
        // Index and position of B are derived from separate distances, so both have to be kept for
        // the same pair. With A at index 1000 and a distance of 500, B goes to 1500.
        const auto iB = static_cast<uint16_t>(i + m_abIndexDistance);
        const int32_t pB = Clamp32(int64_t{p} + m_abDistance);
        markers.SetPosMarker(iB, 1);
        markers.SetPosMarker(i, 0);
        m_labels.SetMarkerPosition(0, p);
        m_labels.SetMarkerPosition(1, pB);
        if (readOuts) {
            m_readOuts->SetPositions(p, pB, s, SampleAt(iB));
            m_overview.SetMarkerA(i);
            m_overview.SetMarkerB(iB);
        }
        break;
    }
    default:
        markers.SetPosMarker(i, 2);
        m_labels.SetMarkerPosition(2, p);
        break;
    }
}

// Moves the cursor by knob detents, one pixel each, then carries along what depends on it: the
// marker or the selected analysis marker, the losses, the overview and the zoom window. The cursor
// is corrected at the trace's end first, because the later steps use its final position and index.
void CTraceViewDia::MoveCursor(int16_t steps)
{
    CShellApp* app = GetShellApp();
    if (app)
        app->m_KnobMoveAwaitsRepaint = 1;
    const int16_t current = Current();
    CMeasParameters params;
    const int32_t start = params.GetStartValue(current);
    const int32_t stop = Clamp32(params.GetStopValue(current));
    const int32_t oldPosition = m_lengthInfo.GetCursorPosition();
    // Taken before the cursor is brought into view, so the analysis markers shift by the whole way
    // C travels, including that jump.
    const uint16_t oldIndex = m_lengthInfo.GetCursorIndex();

    if (m_bringIntoView) {
        m_bringIntoView = 0;
        // The left limit is one sample inside the view and the right one mirrors it around the
        // centre: with centre 5000 and lower 1010, upper is 8990. A centre of 0 stands for the
        // whole trace, which has no right limit here.
        const int32_t lower = Clamp32(int64_t{m_traceWnd->m_view.start} + m_lengthInfo.GetSampleDistance());
        const int64_t upper = 2 * int64_t{m_zoom.centre} - lower;
        if (oldPosition < lower)
            m_lengthInfo.SetCursorPosition(lower);
        else if (m_zoom.centre != 0 && oldPosition > upper)
            m_lengthInfo.SetCursorPosition(Clamp32(upper));
    }

    // One detent moves at least one sample. With 4 samples per pixel, 3 detents move 12 samples.
    const int32_t perPixel = std::max<int32_t>(m_traceWnd->GetSamplesPerPixel(), 1);
    const auto move = static_cast<int16_t>(std::clamp<int32_t>(int32_t{steps} * perPixel, INT16_MIN, INT16_MAX));
    const bool atEnd = m_lengthInfo.MoveCursor(move) == 0;
    int32_t p = m_lengthInfo.GetCursorPosition();
    // A cursor past the stop value is put back to one sample distance before it.
    if (p > stop)
        p = m_lengthInfo.SetCursorPosition(stop - params.GetSampleDistanceSam(oldIndex, current));
    uint16_t i = m_lengthInfo.GetCursorIndex();
    // At an end of the trace the analysis markers stay where they are; the
    // marker itself stands on the last (or first) sample.
    const uint16_t shiftFrom = atEnd ? i : oldIndex;
    ShowPowerInTitle(i);

    if (m_activeMarker == kMarkerAB) {
        // B is held on the trace's first and last sample, A keeps the distance.
        const int32_t last = LastPosition();
        // The pair is stopped as a whole: with last at 10000, a distance of 3000 and A moved to
        // 8000, B would be at 11000, so A goes back to 7000. B can also run off the start, because
        // the distance may be negative.
        const int64_t b = int64_t{p} + m_abDistance;
        if (b > last)
            m_lengthInfo.SetCursorPosition(Clamp32(int64_t{last} - m_abDistance));
        else if (b < start)
            m_lengthInfo.SetCursorPosition(Clamp32(int64_t{start} - m_abDistance));
        // Read again because the cursor may not stand exactly at the position asked for, and the
        // index has to belong to it.
        p = m_lengthInfo.GetCursorPosition();
        i = m_lengthInfo.GetCursorIndex();
    }

    CMarkerData markers;
    const bool hasTrace = CTraceHandle().GetNumPoints(current) != 0;
    if (m_subMarkerSelected) {
        // C stays; the selected analysis marker is the cursor.
        MoveSelectedAnalysisMarker(int32_t{i} - shiftFrom);
        if (hasTrace) {
            const uint16_t c = markers.GetPosMarker(kMarkerC);
            ShowLossesAtC(c, m_lengthInfo.GetPositionFromIndex(c), false);
        }
        m_traceWnd->update();
    } else {
        PlaceActiveMarker(p, i, true);
        if (m_activeMarker == kMarkerC) {
            ShiftAnalysisMarkers(int32_t{i} - shiftFrom, i);
            if (hasTrace)
                ShowLossesAtC(i, p, false);
            m_overview.SetMarkerC(i);
        }
    }

    // The window follows after the marker is placed, so the scroll draws the markers in their new
    // places. The pair is centred on its middle: A at 2000 with distance 3000 gives 3500.
    const xscale_mode mode = markers.GetxScaleMode();
    if (mode != XSCALE_FULL && ZoomFollowsActiveMarker(mode))
        FollowWithZoom(mode == XSCALE_AROUND_AB ? Clamp32(int64_t{p} + m_abDistance / 2) : p);
    else
        m_traceWnd->update();
    ResetWait(kWaitMarkerData);

    // A hidden window gets no paint to acknowledge the knob message in.
    if (app && !m_traceWnd->isVisible()) {
        app->AcknowledgeKnob();
        app->m_KnobMoveAwaitsRepaint = 0;
    }
}

// Goes through the position, so the limits at the trace's ends apply here as well.
void CTraceViewDia::SetCursorIndex(uint16_t index)
{
    const int32_t mm = m_lengthInfo.GetPositionFromIndex(index);
    if (mm == kNoPosition)
        return;   // not a sample of the trace
    SetCursorPosition(mm);
}

// The absolute counterpart of MoveCursor. It does not bring the cursor into view first, and at an
// end of the trace it shortens the pair where MoveCursor stops it.
void CTraceViewDia::SetCursorPosition(int32_t mm)
{
    const int16_t current = Current();
    CMeasParameters params;
    CTraceHandle traces;
    const int32_t start = params.GetStartValue(current);
    const int32_t stop = Clamp32(params.GetStopValue(current));
    const uint16_t n = traces.GetNumPoints(current);
    const uint16_t oldIndex = m_lengthInfo.GetCursorIndex();

    m_lengthInfo.SetCursorPosition(mm);
    int32_t p = m_lengthInfo.GetCursorPosition();
    if (p > stop) {
        m_lengthInfo.SetCursorPosition(stop - params.GetSampleDistanceSam(m_lengthInfo.GetCursorIndex(), current));
        p = m_lengthInfo.GetCursorPosition();
    }
    const uint16_t i = m_lengthInfo.GetCursorIndex();
    ShowPowerInTitle(i);

    if (m_activeMarker == kMarkerAB) {
        // B is not pushed past an end: the pair's distance shrinks, B on the
        // last (or first) sample of the trace.
        const int32_t last = LastPosition();
        const int64_t b = int64_t{p} + m_abDistance;
        // With last at 10000, a distance of 3000 and A set to 8000, B lands on 10000 and the
        // distance becomes 2000. Later moves keep the shorter distance.
        if (b > last || b < start) {
            uint16_t iB = 0;
            m_lengthInfo.GetIndexFromPosition(b > last ? last : start, iB);
            // The index is held inside the trace before it is turned back into a position; with no
            // samples there is no last index to hold it to.
            if (n != 0)
                iB = std::min<uint16_t>(iB, static_cast<uint16_t>(n - 1));
            const int32_t pB = m_lengthInfo.GetPositionFromIndex(iB);
            // Measured from B's actual sample, so the position distance and the index distance
            // describe the same pair.
            m_abDistance = pB == kNoPosition ? 0 : Clamp32(int64_t{pB} - p);
            m_abIndexDistance = static_cast<int16_t>(iB - i);
        }
    }

    CMarkerData markers;
    const display_mode displayMode = markers.GetDisplayMode();
    if (m_subMarkerSelected) {
        MoveSelectedAnalysisMarker(int32_t{i} - oldIndex);
        // C has not moved, so its position is taken from the read-out as it stands and the loss
        // pane alone is refreshed.
        if (displayMode == DISPLAY_TRACE)
            ShowLossesAtC(markers.GetPosMarker(kMarkerC), m_readOuts->GetLossPosition(), true);
        m_traceWnd->update();
    } else {
        // Without auxiliary windows the read-outs are skipped; model and labels are updated all
        // the same.
        const bool readOuts = markers.GetAuxiliaryWindows() != 0;
        PlaceActiveMarker(p, i, readOuts);
        if (m_activeMarker == kMarkerC) {
            // In the reflectance state the analysis markers stay and no losses are computed, but
            // the overview still gets the new place of C.
            if (params.GetMeasurementState(-1) != MEAS_STATE_REFLECTANCE) {
                ShiftAnalysisMarkers(int32_t{i} - oldIndex, i);
                if (readOuts)
                    ShowLossesAtC(i, p, false);
            }
            m_overview.SetMarkerC(i);
        }
    }

    const xscale_mode mode = markers.GetxScaleMode();
    // In the windows around a marker the view is centred on the new position whichever marker is
    // active, whereas MoveCursor asks ZoomFollowsActiveMarker first.
    if (mode == XSCALE_FULL || mode == XSCALE_USER)
        m_traceWnd->update();
    else
        FollowWithZoom(mode == XSCALE_AROUND_AB && m_activeMarker == kMarkerAB
                           ? Clamp32(int64_t{p} + m_abDistance / 2)
                           : p);
    ResetWait(kWaitMarkerData);
}

// --- zoom ------------------------------------------------------------------

void CTraceViewDia::SelectZoomWindow(uint16_t n)
{
    const int16_t current = Current();
    m_currentPlot = &m_traceWnd->m_plots[current];
    CMarkerData markers;
    switch (n) {
    case 0: {
        Display_st display{};
        // The call returns 0 on success; on failure the previous window stays in use.
        if (markers.GetDisplaySettings(&display, current) == 0)
            m_zoom = display.zoom;
        break;
    }
    case 1:
    case 4: markers.GetZoomA(&m_zoom, current); break;
    case 2: markers.GetZoomB(&m_zoom, current); break;
    case 3: markers.GetZoomC(&m_zoom, current); break;
    default: break;
    }

    CMeasParameters params;
    CTraceHandle traces;
    const int32_t start = params.GetStartValue(current);
    const int32_t stop = Clamp32(params.GetStopValue(current));
    // The sample distance comes in thousandths of a millimetre: 5000 gives 5 mm.
    const auto d = static_cast<int32_t>(params.GetSampleDistance(0, current) / 1000);
    // Taken from the read-outs before the loop below rewrites them. Millimetres stay meaningful on
    // a trace with another sample spacing, which indexes would not. The fourth entry serves the
    // pair, whose cursor is A.
    int32_t positions[4] = {m_readOuts->GetPositionA(), m_readOuts->GetPositionB(), ReadOutPositionC(),
                            m_readOuts->GetPositionA()};
    // Keeps the markers one sample away from both ends: with start 0, stop 50000 and a distance of
    // 5 they lie from 5 to 49995. On a range too short for both limits the lower one wins.
    for (int32_t& p : positions)
        p = std::max(std::min(p, Clamp32(int64_t{stop} - d)), Clamp32(int64_t{start} + d));

    // The scale has to know the current trace before the calls below turn positions into indexes.
    m_lengthInfo.Init(start, stop, traces.GetNumPoints(current), params.GetRefIndexesPointer(current));
    m_traceWnd->PrepareTraces(m_horizontalScale, m_zoom, m_overallStart, m_overallEnd);
    FormatVerticalScale();
    m_lengthInfo.SetCursorPosition(positions[m_activeMarker]);

    markers.GetSpliceMarker(&m_splice, current);
    markers.GetReflexMarker(&m_reflex, current);
    if (m_labels.GetAnalysisMarkerMode() == ANALYSIS_SPLICE)
        PlaceSpliceMarkerLabels(m_splice);
    else if (m_labels.GetAnalysisMarkerMode() == ANALYSIS_REFLEX)
        PlaceReflectanceMarkerLabels(m_reflex);

    for (uint16_t m = 0; m < 3; ++m) {
        uint16_t index = 0;
        // Each marker is moved onto a real sample: position to index and back. Without a position
        // for that index, the limited position is shown.
        m_lengthInfo.GetIndexFromPosition(positions[m], index);
        int32_t position = m_lengthInfo.GetPositionFromIndex(index);
        if (position == kNoPosition)
            position = positions[m];
        m_labels.SetMarkerPosition(m, position);
        markers.SetPosMarker(index, m);
        const uint16_t sample = SampleAt(index);
        if (m == kMarkerA) {
            m_readOuts->SetPositionA(position, sample);
            m_overview.SetMarkerA(index);
        } else if (m == kMarkerB) {
            m_overview.SetMarkerB(index);
            m_readOuts->SetPositionB(position, sample);
        } else {
            m_overview.SetMarkerC(index);
            ShowLossesAtC(index, position, false);
        }
    }
    if (m_activeMarker == kMarkerAB) {
        // The pair moves as it now stands.
        m_abIndexDistance = static_cast<int16_t>(markers.GetPosMarker(kMarkerB) - markers.GetPosMarker(kMarkerA));
        m_abDistance = Clamp32(int64_t{m_readOuts->GetPositionB()} - m_readOuts->GetPositionA());
    }
    HighlightReadOut();
    InvalidateStrip();
    ResetWait(kWaitMarkerData);
}

// Common end of a zoom. The scale mode has to be in the model already, because StoreZoomInfo
// chooses the record to write by it.
void CTraceViewDia::AfterZoom(const QString& caption)
{
    m_horizontalScale = caption;
    StoreZoomInfo();
    FormatVerticalScale();
    InvalidateStrip();
    ResetWait(kWaitZoomMode);
    ResetWait(kWaitZoom);
}

// Shows the whole trace. Horizontal step 0 stands for the whole range, and AutoLevel gets the
// trace window's full range to choose the vertical step and level from.
void CTraceViewDia::ZoomFullTrace()
{
    const int16_t current = Current();
    m_zoom.centre = 0;
    m_zoom.horizontalStep = 0;
    uint16_t step = 1;
    uint16_t level = kFullTraceLevel;
    m_traceWnd->AutoLevel(m_traceWnd->m_rangeStart, m_traceWnd->m_rangeStop, step, level);
    m_zoom.verticalStep = step;
    m_zoom.verticalLevel = level;
    CDisplayData display;
    display.SetZoomingInfo(&m_zoom, current);
    // Set before AfterZoom, so the window is stored in the display record and the stored windows
    // around the markers stay as they were.
    display.SetxScaleMode(XSCALE_FULL);
    if (CShellApp* app = GetShellApp())
        app->m_MarkerZoomFlag = 0;
    m_traceWnd->ForgetMeanLevel();
    QString caption;
    m_traceWnd->ApplyZoom(caption, m_zoom, 1, 0);
    AfterZoom(caption);
}

// Opens the window around the active marker. A new span is worked out when no step is stored, when
// recompute is set or for the pair, unless keep is set; otherwise the stored step is used again
// with a fresh mean level.
void CTraceViewDia::ZoomAroundMarker(int32_t recompute, int32_t keep)
{
    const int16_t current = Current();
    if (CShellApp* app = GetShellApp())
        app->m_MarkerZoomFlag = 1;
    static constexpr xscale_mode kModes[4] = {XSCALE_AROUND_A, XSCALE_AROUND_B, XSCALE_AROUND_C, XSCALE_AROUND_AB};
    const xscale_mode mode = kModes[m_activeMarker];
    CMarkerData markers;
    // Written first, since StoreZoomInfo picks the marker's record by this mode at the end.
    markers.SetxScaleMode(mode);
    if (m_activeMarker == kMarkerB)
        markers.GetZoomB(&m_zoom, current);
    else if (m_activeMarker == kMarkerC)
        markers.GetZoomC(&m_zoom, current);
    else
        markers.GetZoomA(&m_zoom, current);

    // The stored centre may belong to an earlier marker position, so the cursor replaces it. For
    // the pair the cursor is A, and the middle is put in further down.
    m_zoom.centre = m_lengthInfo.GetCursorPosition();
    if (m_zoom.horizontalStep > CTraceWnd::kFinestStep)
        m_zoom.horizontalStep = kStepAroundUnknown;
    const bool pair = mode == XSCALE_AROUND_AB;
    uint16_t step = m_zoom.horizontalStep;
    uint16_t vertical = m_zoom.verticalStep;
    uint16_t level = m_zoom.verticalLevel;
    int32_t span;
    if ((step == 0 || recompute || pair) && !keep) {
        if (pair) {
            const int64_t a = m_readOuts->GetPositionA();
            const int64_t b = m_readOuts->GetPositionB();
            // A quarter more than the distance between the two: A at 2000 and B at 6000 give a
            // span of 5000 around 4000. The absolute value covers B standing before A.
            span = Clamp32(static_cast<int64_t>(std::trunc(std::fabs(1.25 * static_cast<double>(a - b)))));
            m_zoom.centre = Clamp32((a + b) / 2);
        } else {
            // A tenth of the trace window's range.
            span = (m_traceWnd->m_rangeStop - m_traceWnd->m_rangeStart) / 10;
        }
        step = m_traceWnd->FirstStepBelowSpan(span);
        if (pair && step != 0) {
            // One step coarser, so that A and B both fit.
            --step;
            // At step 0 the span is the whole range, so the level is computed over what is really
            // shown.
            span = step != 0 ? m_traceWnd->GetSpanForStep(step) : m_traceWnd->m_rangeStop - m_traceWnd->m_rangeStart;
        }
        m_zoom.horizontalStep = step;
        const int32_t centre = m_zoom.centre;
        // May change the vertical step as well as the level; the other branch passes the level
        // alone and keeps the stored vertical step.
        m_traceWnd->AutoLevel(centre - span / 2, centre + span / 2, vertical, level);
    } else {
        span = m_traceWnd->GetSpanForStep(step);
        const int32_t centre = m_zoom.centre;
        m_traceWnd->MeanLevel(centre - span / 2, centre + span / 2, level);
    }
    m_zoom.verticalStep = vertical;
    m_zoom.verticalLevel = level;
    QString caption;
    m_traceWnd->ApplyZoom(caption, m_zoom, 1, 0);
    AfterZoom(caption);
}

// Shows a freely chosen window. The scale mode becomes the user one before the store, so the
// values go to the display record and do not overwrite a marker's window.
void CTraceViewDia::ZoomToWindow(uint16_t xStep, uint16_t yStep, int32_t centre, uint16_t level, int autoLevel)
{
    if (CShellApp* app = GetShellApp())
        app->m_MarkerZoomFlag = 0;
    CDisplayData().SetxScaleMode(XSCALE_USER);
    m_zoom.horizontalStep = xStep;
    m_zoom.verticalStep = yStep;
    m_zoom.centre = centre;
    m_zoom.verticalLevel = level;
    StoreZoomInfo();
    // The window may lie on another part of the trace, so a mean level remembered from before must
    // not carry over.
    m_traceWnd->ForgetMeanLevel();
    m_traceWnd->ApplyZoom(m_horizontalScale, m_zoom, autoLevel, 0);
    FormatVerticalScale();
    InvalidateStrip();
}

void CTraceViewDia::ZoomToWindow(const Zooming_st& zoom)
{
    ZoomToWindow(zoom.horizontalStep, zoom.verticalStep, zoom.centre, zoom.verticalLevel, 0);
}

void CTraceViewDia::ScrollToCentre(int32_t mm)
{
    ZoomToWindow(m_zoom.horizontalStep, m_zoom.verticalStep, mm, m_zoom.verticalLevel, 1);
}

// Passes no auto level, since the level given here is the one to be shown.
void CTraceViewDia::ScrollToLevel(uint16_t level)
{
    ZoomToWindow(m_zoom.horizontalStep, m_zoom.verticalStep, m_zoom.centre, level, 0);
}

// Takes over a zoom step that the model holds but the pane does not yet show. One call adjusts the
// horizontal or the vertical step, with the horizontal one first.
void CTraceViewDia::SyncZoomFromModel()
{
    const int16_t current = Current();
    CMarkerData markers;
    Zooming_st shared{};
    switch (markers.GetxScaleMode()) {
    case XSCALE_AROUND_A:
    case XSCALE_AROUND_AB: markers.GetZoomA(&shared, current); break;
    case XSCALE_AROUND_B:  markers.GetZoomB(&shared, current); break;
    case XSCALE_AROUND_C:  markers.GetZoomC(&shared, current); break;
    default: {
        // The whole trace and the user window keep their window in the
        // display record: it is shown as it stands.
        Display_st display{};
        // Without a display record the pane keeps its present window.
        if (markers.GetDisplaySettings(&display, current) != 0)
            return;
        m_zoom = display.zoom;
        m_traceWnd->ApplyZoom(m_horizontalScale, m_zoom, 0, 0);
        FormatVerticalScale();
        InvalidateStrip();
        return;
    }
    }
    const uint16_t h = shared.horizontalStep;
    const uint16_t v = shared.verticalStep;
    if (h != m_zoom.horizontalStep) {
        // The step is set one beside the target and the normal zoom does the rest, with caption,
        // drawing and storing. For a target of 4 it is set to 3 and zoomed in; for 1 it is set to
        // 2 and zoomed out, since zooming in would have to start from step 0.
        if (h > 1) {
            m_zoom.horizontalStep = static_cast<uint16_t>(h - 1);
            HorizontalZoomIn();
        } else {
            m_zoom.horizontalStep = static_cast<uint16_t>(h + 1);
            HorizontalZoomOut();
        }
    } else if (v != m_zoom.verticalStep) {
        if (v > 2) {
            m_zoom.verticalStep = static_cast<uint16_t>(v - 1);
            VerticalZoomIn();
        } else {
            m_zoom.verticalStep = static_cast<uint16_t>(v + 1);
            VerticalZoomOut();
        }
    }
}

void CTraceViewDia::HorizontalStep(bool finer)
{
    // The window around A-B is sized to hold both: it keeps its step.
    const bool pair =
        CDisplayData().GetxScaleMode() == XSCALE_AROUND_AB && CMarkerData().GetActiveMarker() == MRKR_AB;
    // Step 1 is the coarsest one reached by stepping; the whole trace at step 0 has its own
    // command.
    if (pair || (!finer && m_zoom.horizontalStep <= 1)) {
        Refuse();
        return;
    }
    QString caption;
    if (finer)
        m_traceWnd->ZoomIn(caption, m_zoom);
    else
        m_traceWnd->ZoomOut(caption, m_zoom);
    // An empty caption is how the trace window reports that the step was not possible. The old
    // caption stays, as it was not passed in itself.
    if (caption.isEmpty()) {
        Refuse();
        return;
    }
    m_horizontalScale = caption;
    InvalidateStrip();
    StoreZoomInfo();
    ResetWait(kWaitZoom);
}

void CTraceViewDia::VerticalStep(bool finer)
{
    if (!finer && m_zoom.verticalStep <= 1) {
        Refuse();
        return;
    }
    if (finer ? m_traceWnd->VerticalStepIn(m_zoom) : m_traceWnd->VerticalStepOut(m_zoom)) {
        FormatVerticalScale();
        InvalidateStrip();
    } else {
        Refuse();
    }
    StoreZoomInfo();
    ResetWait(kWaitZoom);
}

// Writes the same window to all four traces, so it stays when another trace becomes current. The
// scale mode selects the record, and A and the pair share one.
void CTraceViewDia::StoreZoomInfo()
{
    CMarkerData markers;
    const xscale_mode mode = markers.GetxScaleMode();
    for (int16_t t = 0; t < 4; ++t) {
        switch (mode) {
        case XSCALE_FULL:
        case XSCALE_USER:      markers.SetZoomingInfo(&m_zoom, t); break;
        case XSCALE_AROUND_A:
        case XSCALE_AROUND_AB: markers.SetZoomA(&m_zoom, t); break;
        case XSCALE_AROUND_B:  markers.SetZoomB(&m_zoom, t); break;
        case XSCALE_AROUND_C:  markers.SetZoomC(&m_zoom, t); break;
        default:               break;
        }
    }
    StoreVerticalOffsets(Current());
    ResetWait(kWaitZoom);
    ResetWait(kWaitZoomMode);
}

// In the event table the given trace gets the centre level as it is. In the other displays the
// argument has no effect: each slot gets the level less its plot's own offset, so 30000 with an
// offset of 500 is stored as 29500.
void CTraceViewDia::StoreVerticalOffsets(int16_t trace)
{
    const uint16_t level = m_traceWnd->GetCentreLevel();
    CTraceHandle traces;
    if (CDisplayData().GetDisplayMode() == DISPLAY_EVENT_TABLE) {
        traces.SetVerticalOffset(level, trace);
        return;
    }
    for (int16_t slot = 0; slot < CTraceWnd::kNumPlots; ++slot)
        traces.SetVerticalOffset(static_cast<uint16_t>(level - m_traceWnd->m_plots[slot].GetVerticalOffset()), slot);
}

// Only the change from off to on recentres the view; switching off, or on again, leaves the window
// alone.
void CTraceViewDia::SetAutoOffset(uint32_t on)
{
    const bool switchedOn = on != 0 && m_autoOffset == 0;
    m_autoOffset = on != 0 ? 1 : 0;
    if (!switchedOn)
        return;
    uint16_t level = m_zoom.verticalLevel;
    // The mean covers the visible part of the trace, and the steps and the centre stay as they
    // are.
    m_traceWnd->MeanLevel(m_traceWnd->m_view.start, m_traceWnd->m_view.start + m_traceWnd->m_view.span, level);
    m_zoom.verticalLevel = level;
    QString caption;
    m_traceWnd->ApplyZoom(caption, m_zoom, 1, 0);
    AfterZoom(caption);
}
