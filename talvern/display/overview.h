// The overview pane: a miniature of the whole current trace with the lines of
// markers A, B and C and a frame around the part the trace window shows.
// Dragging a new frame zooms the trace view to it; a double click shows the
// whole trace.
#pragma once

#include "talvern/display/dib4bitmap.h"
#include "talvern/display/dib4dc.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/overviewops.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>

class QPainter;

class COverviewDia : public CChildDia, public COverviewLink, public COverviewOps {
public:
    static constexpr uint16_t kTemplateId = 103;
    // The pane's window: 180 x 132 at 0, 346, with a one-pixel border and
    // the caption bar with the file name above the client area.
    static constexpr int32_t kPaneLeft = 0;
    static constexpr int32_t kPaneTop = 346;
    static constexpr int32_t kPaneWidth = 180;
    static constexpr int32_t kPaneHeight = 132;
    static constexpr int32_t kBorder = 1;
    static constexpr int32_t kCaption = kCaptionHeight;
    static constexpr int32_t kClientTop = kBorder + kCaption;
    static constexpr int32_t kClientWidth = kPaneWidth - 2 * kBorder;
    static constexpr int32_t kClientHeight = kPaneHeight - 2 * kBorder - kCaption;
    static constexpr int32_t kTextStrip = 13;
    enum : uint32_t { kIdle = 0, kDragFrame = 20 };
    using Box = CTraceWnd::Box;

    explicit COverviewDia(QWidget* parent = nullptr);
    ~COverviewDia() override;

    // The trace window whose steps and flags the pane uses, and the trace
    // view that applies a dragged frame; null: none (a drag is refused with
    // a beep).
    void SetTraceWnd(CTraceWnd* wnd) { m_traceWnd = wnd; }
    void SetTraceViewLink(CTraceViewLink* link) { m_viewLink = link; }
    // Draws the horizontal-offset line on the pane after the frame; empty:
    // no line.
    void SetOffsetLinePainter(std::function<void(QPainter&)> painter) { m_offsetLine = std::move(painter); }

    void RestorePosition() override;
    void SetRange(int32_t start, int32_t stop, int32_t verticalOffset) override;
    void Redraw() override;
    void DrawZoomFrame(int32_t start, int32_t span, uint16_t topLevel, uint16_t levelSpan) override;
    void SetMarkersABShown(uint32_t shown) override;
    void SetVerticalOffset(int32_t level) override;
    // The zoom frame's vertical offset in level units (whole rows of the pane).
    int32_t GetVerticalOffset() const override { return int32_t{m_verticalOffsetRows} * m_levelPerRow; }
    void SetMarkerA(int32_t sampleIndex) { SetMarker(0, sampleIndex); }
    void SetMarkerB(int32_t sampleIndex) { SetMarker(1, sampleIndex); }
    void SetMarkerC(int32_t sampleIndex) { SetMarker(2, sampleIndex); }
    // Repaints a strip 5 pixels either side of each marker column.
    void InvalidateMarkerColumns();
    // Every marker column back to the first one, old and new strips repainted.
    void ResetMarkerColumns();

    // Mouse in client coordinates (the Qt events end here).
    void OnLButtonDown(int32_t x, int32_t y);
    void OnMouseMove(int32_t x, int32_t y);
    void OnLButtonUp();
    void OnLButtonDblClk();

    // Data-model trace colour to the pane's palette index.
    static uint16_t MapColour(uint16_t traceColour);
    static QRgb PaletteColor(uint32_t index);

    // What a paint shows in the client area: the miniature, the text strip,
    // the marker lines and letters, the frame and the offset line.
    QImage ComposeImage() const;

    const CDib4Bitmap& GetMiniature() const { return m_miniature; }
    const Box& GetZoomFrame() const { return m_zoomFrame; }
    const Box& GetSavedFrame() const { return m_savedFrame; }
    uint32_t GetDragState() const { return m_dragState; }
    int32_t GetPlotHeight() const { return m_plotHeight; }
    uint16_t GetLevelPerRow() const { return m_levelPerRow; }
    uint16_t GetSamplesPerColumn() const { return m_samplesPerColumn; }
    int32_t GetMmPerColumn() const { return m_mmPerColumn; }
    int16_t GetVerticalOffsetRows() const { return m_verticalOffsetRows; }
    int32_t GetMarkerColumn(int marker) const { return m_markerColumns[marker]; }
    uint16_t GetMiniatureColour() const { return m_miniatureColour; }
    QRgb GetFrameColor() const { return m_frameColor; }
    uint32_t AreMarkersABShown() const { return m_markersABShown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawMiniature();
    void SetMarker(int marker, int32_t sampleIndex);
    void InvalidateColumn(int32_t column);
    void Invalidate(const Box& box);
    void DrawMarkers(QPainter& p, const QColor& buttonFace) const;

    QRgb m_frameColor;                  // the frame brush
    uint16_t m_miniatureColour = 0;
    CDib4DC m_miniatureDC;
    CDib4Bitmap m_miniature;
    QRect m_clientRect;
    int32_t m_plotHeight = kClientHeight - 15;
    uint16_t m_levelPerRow = 100;       // 0.001 dB
    int16_t m_verticalOffsetRows = 0;
    uint16_t m_samplesPerColumn = 12584 / kClientWidth;
    int32_t m_rangeStart = 0;           // mm
    int32_t m_rangeStop = 0;            // mm
    int32_t m_mmPerColumn = 1000000;
    uint16_t m_lowestLevel = 0;
    uint16_t m_highestLevel = 65535;
    int32_t m_markerColumns[3] = {0, 0, 0};
    Box m_zoomFrame;
    Box m_savedFrame;
    uint32_t m_markersABShown = 1;
    uint32_t m_dragState = kIdle;

    CTraceWnd* m_traceWnd = nullptr;
    CTraceViewLink* m_viewLink = nullptr;
    std::function<void(QPainter&)> m_offsetLine;
};
