/*
 * Shows a small picture of the current trace with marker lines and a zoom frame, and turns a frame
 * dragged with the mouse into a zoom request. SetRange fixes the scales and renders the trace into
 * a bitmap; the frame, marker and drag code converts through those scales, so the range has to be
 * set first. Frame and markers are kept as plain coordinates and drawn over a copy of the bitmap
 * at each paint, so moving them needs only a repaint. A finished drag takes its steps from the
 * trace window and goes to the trace view link.
 */
#include "talvern/display/overview.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/windowframe.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Entries 0..4 are the trace colours; 9 is the grey trace.
constexpr QRgb kPalette[kDibColors] = {
    qRgb(0, 0, 0),       qRgb(255, 255, 255), qRgb(0, 200, 0),     qRgb(200, 0, 0),
    qRgb(0, 0, 200),     qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(192, 192, 192),
    qRgb(128, 128, 0),   qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),
    qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),
};

// OnLButtonUp falls back on this shared object when no link is set, so it can make its call
// without a separate branch.
CTraceViewLink& NoTraceView()
{
    static CTraceViewLink none;
    return none;
}

void Refuse()
{
    if (CShellApp* app = GetShellApp())
        app->Beep(800, 500);
}

}  // namespace

QRgb COverviewDia::PaletteColor(uint32_t index)
{
    return kPalette[index & 0x0F];
}

// The result 25 lies beyond the sixteen palette entries; PaletteColor masks it to 25 & 15 = 9, the
// grey.
uint16_t COverviewDia::MapColour(uint16_t traceColour)
{
    switch (traceColour) {
    case 1: return 3;
    case 3: return 4;
    case 7: return 2;
    case 8: return 25;
    case 15: return 1;
    default: return 0;
    }
}

COverviewDia::COverviewDia(QWidget* parent)
    : CChildDia(kTemplateId, parent), m_frameColor(PaletteColor(0))
{
    setWindowTitle(QStringLiteral("UNNAMED.SOR"));
    setMouseTracking(false);
    RestorePosition();
    SaveRect();
    m_clientRect = QRect(0, 0, kClientWidth, kClientHeight);
    m_miniature.Create(kClientWidth, kClientHeight);
    m_miniature.Clear(1);
    m_miniatureDC.SelectBitmap(&m_miniature);
}

COverviewDia::~COverviewDia() = default;

void COverviewDia::RestorePosition()
{
    MovePane({kPaneLeft, kPaneTop, kPaneLeft + kPaneWidth, kPaneTop + kPaneHeight});
}

// The box is in client coordinates and is moved into widget coordinates here, the reverse of what
// the mouse events do. The extra pixel on each side covers the outline.
void COverviewDia::Invalidate(const Box& box)
{
    if (!box.IsEmpty())
        update(box.ToQRect().adjusted(-1, -1, 1, 1).translated(kBorder, kClientTop));
}

// A range of 0 to 50000000 mm over 178 columns gives 280898 + 1 = 280899 mm per column. The added
// 1 makes up for the truncation, so the whole range fits the width. In the same way 12584 samples
// give 70 + 1 = 71 per column.
void COverviewDia::SetRange(int32_t start, int32_t stop, int32_t verticalOffset)
{
    m_rangeStart = start;
    m_rangeStop = stop;
    // A range shorter than the pane still moves by at least a millimetre a
    // column, so no frame computation divides by zero.
    m_mmPerColumn = std::max<int32_t>((stop - start) / kClientWidth + 1, 1);
    if (m_traceWnd)
        m_markersABShown = m_traceWnd->AreMarkersABShown();
    m_lowestLevel = 0;
    m_highestLevel = 65535;

    const uint16_t samples = CTraceHandle().GetNumPoints(-1);
    // Without samples the pane is blanked, and the row scale, sample scale and vertical offset
    // keep their former values.
    if (samples == 0) {
        m_miniature.Clear(1);
        update();
        return;
    }
    m_levelPerRow = static_cast<uint16_t>(std::max<int32_t>(65535 / std::max(m_plotHeight, 1), 1));
    m_samplesPerColumn = static_cast<uint16_t>(samples / kClientWidth + 1);
    // The row scale has to be current before this division, since the offset is stored in whole
    // rows.
    m_verticalOffsetRows = static_cast<int16_t>(verticalOffset / m_levelPerRow);
    DrawMiniature();
}

void COverviewDia::Redraw()
{
    // The offset passed is a whole multiple of the row scale, so dividing by the same scale gives
    // the same rows back.
    SetRange(m_rangeStart, m_rangeStop, static_cast<int32_t>(m_verticalOffsetRows) * m_levelPerRow);
}

void COverviewDia::SetMarkersABShown(uint32_t shown)
{
    const uint32_t flag = shown != 0 ? 1u : 0u;
    if (flag == m_markersABShown)
        return;
    m_markersABShown = flag;
    // The marker lines are drawn over the miniature at each paint.
    update();
}

void COverviewDia::DrawMiniature()
{
    m_miniature.Clear(1);
    m_miniatureColour = MapColour(CDisplayData().GetTraceColor(-1));
    // A black trace gets a blue frame so that the two can be told apart; the other colours get a
    // black one.
    m_frameColor = m_miniatureColour == 0 ? PaletteColor(4) : PaletteColor(0);

    m_miniatureDC.SelectStockBlackPen();
    m_miniatureDC.FillRect(0, 0, kClientWidth, kClientHeight - kTextStrip, 1);
    m_miniatureDC.FrameRect(0, 0, kClientWidth, kClientHeight - kTextStrip);
    m_miniature.SetColor(m_miniatureColour);

    CTraceHandle traces;
    const uint16_t n = traces.GetNumPoints(-1);
    const uint16_t* samples = traces.GetTracePointer(-1);
    if (samples && n != 0) {
        const int32_t perColumn = m_samplesPerColumn;
        int32_t next = 0;
        for (int32_t x = 0; next < n && x < kClientWidth; ++x) {
            // Each column after the first starts with the last sample of the one before, so
            // neighbouring vertical lines join up on steep slopes. With 71 samples per column,
            // column 0 covers 0 to 70 and column 1 covers 70 to 141.
            const int32_t first = x == 0 ? 0 : next - 1;
            const int32_t last = std::min<int32_t>(next + perColumn, n) - 1;
            uint16_t lo = samples[first];
            uint16_t hi = lo;
            for (int32_t i = first + 1; i <= last; ++i) {
                lo = std::min(lo, samples[i]);
                hi = std::max(hi, samples[i]);
            }
            // Rows count downwards, so the highest sample gives the upper end of the line.
            m_miniature.DrawVLine(x, m_plotHeight - (hi - m_lowestLevel) / m_levelPerRow,
                                  m_plotHeight - (lo - m_lowestLevel) / m_levelPerRow);
            next += perColumn;
        }
    }
    update();
}

void COverviewDia::DrawZoomFrame(int32_t start, int32_t span, uint16_t topLevel, uint16_t levelSpan)
{
    Invalidate(m_zoomFrame);
    Box f;
    f.left = (start - m_rangeStart) / m_mmPerColumn + 1;
    // A span of 0 stands for a frame that reaches the right edge of the pane.
    f.right = span == 0 ? kClientWidth - 1 : f.left + span / m_mmPerColumn;
    f.top = m_verticalOffsetRows + m_plotHeight - (topLevel - m_lowestLevel) / m_levelPerRow;
    f.bottom = f.top + levelSpan / m_levelPerRow;
    // A tiny frame is widened evenly about its middle to stay visible. The halving truncates: a
    // width of 0 grows to 4, a width of 1 to 3.
    if (f.right - f.left < 4) {
        const int32_t grow = (4 - (f.right - f.left)) / 2;
        f.left -= grow;
        f.right += grow;
    }
    if (f.bottom - f.top < 4) {
        const int32_t grow = (4 - (f.bottom - f.top)) / 2;
        f.top -= grow;
        f.bottom += grow;
    }
    f.bottom = std::min(f.bottom, m_plotHeight);
    m_zoomFrame = f;
    Invalidate(m_zoomFrame);
    // OnLButtonUp puts the saved frame back, so a frame computed here also has to become the saved
    // one.
    m_savedFrame = m_zoomFrame;
}

// With 600 levels per row, going from 0 to -3000 gives -5 rows and moves the frame up by 5. The
// frame is invalidated both before and after the move, so the old outline disappears as well.
void COverviewDia::SetVerticalOffset(int32_t level)
{
    Invalidate(m_zoomFrame);
    const int16_t rows = static_cast<int16_t>(level / m_levelPerRow);
    const int32_t move = rows - m_verticalOffsetRows;
    m_zoomFrame.top += move;
    m_zoomFrame.bottom += move;
    m_verticalOffsetRows = rows;
    Invalidate(m_zoomFrame);
}

// Only the column is kept, not the sample: at 71 samples per column, sample 7100 becomes column
// 100. After SetRange changes that scale, the markers have to be set again to match it.
void COverviewDia::SetMarker(int marker, int32_t sampleIndex)
{
    const int32_t old = m_markerColumns[marker];
    m_markerColumns[marker] = sampleIndex / std::max<int32_t>(m_samplesPerColumn, 1);
    for (int32_t column : {old, m_markerColumns[marker]})
        InvalidateColumn(column);
}

void COverviewDia::InvalidateColumn(int32_t column)
{
    // The strip runs the full height of the widget because the marker's letter sits below the
    // plot.
    update(QRect(column - 5 + kBorder, 0, 10, height()));
}

void COverviewDia::ResetMarkerColumns()
{
    for (int marker = 0; marker < 3; ++marker)
        SetMarker(marker, 0);
}

void COverviewDia::InvalidateMarkerColumns()
{
    for (int32_t column : m_markerColumns)
        InvalidateColumn(column);
}

void COverviewDia::OnLButtonDown(int32_t x, int32_t y)
{
    // A second press during a drag is ignored; otherwise the half-drawn box would replace the
    // saved frame.
    if (m_dragState == kDragFrame)
        return;
    Invalidate(m_zoomFrame);
    m_savedFrame = m_zoomFrame;
    m_zoomFrame = {x, y, x, y};
    m_dragState = kDragFrame;
    grabMouse();
}

void COverviewDia::OnMouseMove(int32_t x, int32_t y)
{
    if (m_dragState != kDragFrame)
        return;
    // The corner where the button went down stays put and only right and bottom follow the mouse.
    // The old box is kept so that the repainted region covers both outlines.
    const Box before = m_zoomFrame;
    m_zoomFrame.right = x;
    m_zoomFrame.bottom = y;
    update(CTraceWnd::ZoomBoxDirtyRegion(before, m_zoomFrame).translated(kBorder, kClientTop));
}

void COverviewDia::OnLButtonUp()
{
    releaseMouse();
    if (m_dragState == kDragFrame && !m_zoomFrame.IsEmpty()) {
        Box f = m_zoomFrame;
        f.right = std::min(f.right, kClientWidth);
        // Trimming can leave nothing: a box drawn wholly below the plot ends up with its bottom
        // above its top, hence the second test for an empty box.
        f.bottom = std::min(f.bottom, m_plotHeight);
        // A drag that went out past the left or top edge stops there.
        f.left = std::max(f.left, 0);
        f.top = std::max(f.top, 0);
        if (!m_traceWnd) {
            Refuse();
        } else if (!f.IsEmpty()) {
            Zooming_st zoom{};
            // The middle is taken in whole columns before scaling. Columns 40 to 60 at 280899 mm
            // each, from a range start of 0, give a centre of 14044950 mm and a span of 5617980
            // mm.
            zoom.centre = m_rangeStart + (f.left + f.right) / 2 * m_mmPerColumn;
            int32_t span = (f.right - f.left) * m_mmPerColumn;
            zoom.horizontalStep = m_traceWnd->StepForSpan(span);
            // Rows count from the top while levels rise from the bottom, so the middle row is
            // subtracted from the full scale.
            const int32_t level = 65535 - (f.top + f.bottom) / 2 * m_levelPerRow;
            zoom.verticalLevel = static_cast<uint16_t>(std::clamp(level, 0, 65535));
            const uint32_t levelSpan = static_cast<uint32_t>((f.bottom - f.top) * m_levelPerRow);
            zoom.verticalStep = m_traceWnd->LevelStepForSpan(levelSpan);
            (m_viewLink ? *m_viewLink : NoTraceView()).ZoomToWindow(zoom);
        }
    }
    // The dragged box is dropped in any case. If the zoom has led to a DrawZoomFrame call, the
    // saved frame is already the new one; otherwise the frame from before the drag returns.
    m_dragState = kIdle;
    Invalidate(m_zoomFrame);
    m_zoomFrame = m_savedFrame;
    Invalidate(m_zoomFrame);
}

void COverviewDia::OnLButtonDblClk()
{
    CShellApp* app = GetShellApp();
    if (app && app->m_pCurrentHKeyHandler)
        app->m_pCurrentHKeyHandler->OnFullTrace();
}

void COverviewDia::DrawMarkers(QPainter& p, const QColor& buttonFace) const
{
    p.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics metrics = p.fontMetrics();
    const int32_t letterTop = m_plotHeight + 2;
    const QString letters[3] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    auto letter = [&](int marker, const QColor& text, const QColor& back) {
        const int32_t w = metrics.horizontalAdvance(letters[marker]);
        const QRect r(m_markerColumns[marker] - w / 2, letterTop, w, metrics.height());
        p.fillRect(r, back);
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, letters[marker]);
    };
    // Markers 1 to 3 become 0 to 2. A value of 4 becomes 3, which draws A and B solid and leaves C
    // out; 0 wraps to 65535, which also draws A and B solid but keeps the dotted lines.
    const uint16_t active = static_cast<uint16_t>(CMarkerData().GetActiveMarker() - 1);

    if (active != 3) {
        QPen dotted(QColor(128, 128, 128), 1, Qt::DotLine);
        for (int m = m_markersABShown ? 0 : 2; m < 3; ++m) {
            if (m == active)
                continue;
            // Combining the grey with the picture by AND leaves black pixels under the dots black.
            p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            p.setPen(dotted);
            p.drawLine(m_markerColumns[m], 0, m_markerColumns[m], m_plotHeight);
            // Normal drawing has to be back before the letter, or its background would be combined
            // with the picture instead of covering it.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            letter(m, Qt::black, buttonFace);
        }
    }
    auto solid = [&](int m) {
        p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        p.drawLine(m_markerColumns[m], 0, m_markerColumns[m], m_plotHeight);
        letter(m, Qt::white, Qt::black);
    };
    // Solid lines come last, so they cover a dotted one in the same column. They are drawn even
    // when m_markersABShown is 0, which hides only inactive A and B.
    if (active >= 3) {
        solid(0);
        solid(1);
    } else {
        solid(active);
    }
}

QImage COverviewDia::ComposeImage() const
{
    QImage image = m_miniature.ToImage();
    QList<QRgb> table;
    for (uint32_t i = 0; i < kDibColors; ++i)
        table.append(PaletteColor(i));
    // The colour table has to be in place before the conversion, which turns palette indices into
    // real colours. QPainter cannot draw on an indexed image, so the conversion in turn precedes
    // the overlays.
    image.setColorTable(table);
    image = image.convertToFormat(QImage::Format_RGB32);

    QPainter p(&image);
    const QColor buttonFace = palette().color(QPalette::Button);
    p.fillRect(QRect(0, kClientHeight - kTextStrip, kClientWidth, kTextStrip), buttonFace);
    DrawMarkers(p, buttonFace);
    if (!m_zoomFrame.IsEmpty()) {
        p.save();
        // The clip keeps the frame's outline out of the text strip.
        p.setClipRect(QRect(0, 0, kClientWidth, m_plotHeight));
        p.setPen(QPen(QColor(m_frameColor), 1));
        p.setBrush(Qt::NoBrush);
        const QRect r = m_zoomFrame.ToQRect();
        // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and
        // height, hence the reduction.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.restore();
    }
    if (m_offsetLine)
        m_offsetLine(p);
    return image;
}

void COverviewDia::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The caption is the file on the screen; no window manager would draw it.
    PaintCaptionBar(p, QRect(kBorder, kBorder, kClientWidth, kCaption), windowTitle());
    p.drawImage(kBorder, kClientTop, ComposeImage());
}

void COverviewDia::changeEvent(QEvent* event)
{
    // The caption is painted from the window title, so a new title needs a repaint of the strip
    // above the client area.
    if (event->type() == QEvent::WindowTitleChange)
        update(0, 0, width(), kClientTop);
    CChildDia::changeEvent(event);
}

void COverviewDia::moveEvent(QMoveEvent* event)
{
    CChildDia::moveEvent(event);
    repaint();
}

void COverviewDia::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint().x() - kBorder, event->position().toPoint().y() - kClientTop);
}

void COverviewDia::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk();
}

void COverviewDia::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint().x() - kBorder, event->position().toPoint().y() - kClientTop);
}

void COverviewDia::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
}
