// The trace window: the visible window of the traces, its zoom steps and
// the pass that draws the traces into the off-screen trace image.
#pragma once

#include "dravisk/model/structs.h"
#include "dravisk/model/zoomsteps.h"
#include "talvern/display/dib4bitmap.h"
#include "talvern/display/dib4dc.h"
#include "talvern/display/traceplot.h"
#include "talvern/display/viewwindow.h"

#include <QRect>
#include <QRegion>
#include <QString>
#include <QImage>
#include <QWidget>

#include <cstdint>

class QMouseEvent;

// What the trace window asks of the trace view pane that drives it: the pane
// moves markers and applies zoom windows, the window only turns the mouse and
// the scroll bars into these requests. Without a pane each refuses with a beep.
class CTraceViewLink {
public:
    virtual ~CTraceViewLink() = default;
    virtual void SelectAnalysisMarker(uint16_t marker);
    virtual void ClearAnalysisMarkerSelection();
    // 0 A, 1 B, 2 C.
    virtual void SetActiveMarker(uint16_t marker);
    // Moves the active marker, or the selected analysis marker, to mm.
    virtual void SetCursorPosition(int32_t mm);
    virtual void ZoomToWindow(const Zooming_st& zoom);
    virtual void ScrollToCentre(int32_t mm);
    virtual void ScrollToLevel(uint16_t level);
};

// What others draw over the traces on every paint: the marker and distance
// labels with the regression lines, and the horizontal-offset line. Without
// them nothing is drawn and there is no label to hit with the mouse.
class CTraceOverlayLink {
public:
    virtual ~CTraceOverlayLink() = default;
    // Draws into the overlay; gets a copy of the view.
    virtual void DrawHorizontalOffsetLine(CDib4DC& dc, ViewWindow_st view);
    // Formats the four marker labels from their own positions, then draws
    // the marker lines and tags.
    virtual void DrawMarkerLabels(CDib4DC& dc, const ViewWindow_st& view);
    virtual int32_t GetAnalysisMarkerMode() const { return 0; }
    virtual void SetAnalysisMarkerMode(int32_t mode);
    virtual void DrawRegressionLines(CDib4DC& dc, const ViewWindow_st& view, int16_t verticalOffset);
    // Marker label 0..3's position; false when there is none.
    virtual bool GetMarkerLabelPosition(uint16_t label, int32_t& mm) const;
    // Distance label 0..3's level (0.001 dB); false when there is none.
    virtual bool GetDistanceLabelLevel(uint16_t label, uint16_t& level) const;
    // The labels' copy of "markers A and B shown".
    virtual void SetMarkersABShown(uint32_t shown);
};

// The overview pane's side of the view: it follows the range and the
// visible window. Without an overview nothing is drawn.
class COverviewLink {
public:
    virtual ~COverviewLink() = default;
    // Range in mm and the current trace's vertical offset (0.001 dB).
    virtual void SetRange(int32_t start, int32_t stop, int32_t verticalOffset) = 0;
    // The visible window: start and span in mm, top level and level span.
    virtual void DrawZoomFrame(int32_t start, int32_t span, uint16_t topLevel, uint16_t levelSpan) = 0;
    // The overview's copy of "markers A and B shown".
    virtual void SetMarkersABShown(uint32_t shown) = 0;
};

class CTraceWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNumPlots = 4;
    static constexpr uint16_t kFinestStep = kZoomFinestStep;
    static constexpr const auto& kHorizontalSteps = kZoomHorizontalSteps;
    static constexpr const auto& kVerticalSteps = kZoomVerticalSteps;

    // Mouse drag states.
    enum : uint32_t {
        kIdle = 0,
        kDragMarkerA = 1,          // ..3 marker C
        kDragSplice = 5,           // ..8 splice marker 3
        kDragReflex = 10,          // ..12 reflectance marker 2
        kDragZoomBox = 20,
    };
    // A rectangle as the window system keeps it: right and bottom exclusive,
    // empty unless right > left and bottom > top.
    struct Box {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        bool IsEmpty() const { return right <= left || bottom <= top; }
        QRect ToQRect() const { return IsEmpty() ? QRect() : QRect(left, top, right - left, bottom - top); }
    };
    static constexpr int kNumSymbols = 16;
    static constexpr uint16_t kNoOffsetTrace = 0xFFFF;
    // Scroll-bar codes, as the window system numbers them.
    enum : int32_t {
        kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3,
        kThumbPosition = 4, kThumbTrack = 5, kTop = 6, kBottom = 7,
    };

    // The images are width x height (the trace view pane's size). With a
    // parent the full layout sets the plot rectangle, else it is width x height.
    CTraceWnd(int32_t width, int32_t height, QWidget* parent = nullptr);
    ~CTraceWnd() override;

    // Geometry and zoom. A refused step returns (and leaves) an empty caption.
    QString ApplyZoom(QString& caption, Zooming_st& zoom, int autoLevel, int noRender);
    QString ZoomIn(QString& caption, Zooming_st& zoom);
    QString ZoomOut(QString& caption, Zooming_st& zoom);
    int VerticalStepIn(Zooming_st& zoom);
    int VerticalStepOut(Zooming_st& zoom);
    int32_t GetSpanForStep(uint16_t index) const;
    uint16_t StepForSpan(int32_t& span) const;
    uint16_t FirstStepBelowSpan(int32_t& span) const;
    uint16_t LevelStepForSpan(uint32_t levelSpan) const;
    void AutoLevel(int32_t from, int32_t to, uint16_t& verticalIndex, uint16_t& level);
    void MeanLevel(int32_t from, int32_t to, uint16_t& level);
    void StoreMeanLevel(Zooming_st& zoom) const { zoom.verticalLevel = m_meanLevel; }
    // The next zoom takes the mean level anew.
    void ForgetMeanLevel() { m_meanValid = 0; }
    void UpdateMeanLevel(int16_t slot);
    uint16_t GetCentreLevel() const { return static_cast<uint16_t>(m_view.topLevel - m_levelSpan / 2); }
    QString PrepareTraces(QString& caption, Zooming_st& zoom, int32_t& lowerLimit, int32_t& upperLimit);
    void ScrollTo(Zooming_st& zoom);

    // Draws grid, traces, event bar and return-loss bars into the trace image
    // and asks for a repaint.
    void Render();
    // The event marks drawn again where the events now stand (the picture is
    // rendered afresh, so marks of moved events leave nothing behind).
    void RedrawEventMarks() { Render(); }
    // New samples of a slot: its columns over the plot width, then a render.
    void UpdateTrace(int16_t slot);
    // A trace-style change: grid, dotted lines and the current trace's colour
    // from the settings, then a render.
    void ApplyTraceStyle();
    // Knob in shift mode: moves the offset trace's horizontal offset.
    void ShiftOtherTrace(int16_t steps);
    // The two-trace operations' precondition (uiCurrent: the slot the view
    // shows as current): exactly one other trace with points, which becomes
    // the offset trace with its shift limits; 0 after the error.
    int PrepareSubtraction(int16_t uiCurrent);
    int PrepareTwoWay(int16_t uiCurrent);
    // The offset trace back unshifted and unmirrored, its columns anew.
    void EndTwoTraceShift();
    void SetGridFlag(int on) { m_grid = static_cast<uint32_t>(on != 0); }
    void SetEventBarFlag(int on) { m_eventBar = static_cast<uint32_t>(on != 0); }
    uint32_t GetEventBarFlag() const { return m_eventBar; }
    void SetMarkerCOnly(int onlyC);
    uint32_t AreMarkersABShown() const { return m_markersABShown; }
    int32_t GetVisibleSpan() const { return static_cast<int32_t>(m_view.mmPerPixel) * PlotWidth(); }
    uint16_t GetDistanceLabelLevel(uint16_t label) const;

    // The full layout leaves the pane's 13-pixel text strip free; the small
    // one (beside the event table) takes the pane's whole client area.
    void SetFullLayout();
    void SetSmallLayout();
    bool IsFullLayout() const { return m_fullLayout; }

    // The pane and the overlay items this window works with; null: none.
    void SetTraceViewLink(CTraceViewLink* link);
    void SetOverlayLink(CTraceOverlayLink* link);
    void SetOverviewLink(COverviewLink* link) { m_overviewLink = link; }

    // Mouse and scroll bars in window coordinates (the Qt events end here).
    void OnLButtonDown(int32_t x, int32_t y);
    void OnMouseMove(int32_t x, int32_t y);
    void OnLButtonUp();
    void OnHScroll(int32_t code, int32_t position);
    void OnVScroll(int32_t code, int32_t position);
    uint32_t GetDragState() const { return m_dragState; }
    const Box& GetZoomBox() const { return m_zoomBox; }
    // What a zoom-box move repaints: both boxes without the common inside.
    static QRegion ZoomBoxDirtyRegion(const Box& before, const Box& after);

    // Paint steps 1-4: the trace image and the overlay items into the overlay.
    void ComposeOverlay();
    const CDib4Bitmap& GetOverlay() const { return m_overlay; }
    const CDib4Bitmap& GetSymbol(int slot) const { return m_symbols[slot]; }

    // Read and written directly by the offset and two-trace operations.
    ViewWindow_st m_view;
    CTracePlot m_plots[kNumPlots];
    int32_t m_rangeStart = 0;          // mm
    int32_t m_rangeStop = 40000000;    // mm
    uint16_t m_offsetTrace = kNoOffsetTrace;
    int32_t m_offsetLowerLimit = 0;    // mm
    int32_t m_offsetUpperLimit = 0;    // mm

    uint16_t GetHorizontalDivisions() const { return m_horizontalDivisions; }
    uint16_t GetVerticalDivisions() const { return m_verticalDivisions; }
    uint32_t GetLargestSampleDistance() const { return m_largestSampleDistance; }
    uint16_t GetSamplesPerPixel() const { return m_samplesPerPixel; }
    uint32_t IsMeanValid() const { return m_meanValid; }
    uint16_t GetMeanLevel() const { return m_meanLevel; }
    uint16_t GetLevelSpan() const { return m_levelSpan; }
    // Horizontal 0..1000 over the range, vertical 0..655 over the levels.
    int32_t GetHScrollPos() const { return m_hScrollPos; }
    int32_t GetVScrollPos() const { return m_vScrollPos; }
    const CDib4Bitmap& GetTraceImage() const { return m_traceImage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawEventMarks(const ViewWindow_st& view, int allEvents);
    void DrawSymbol(int32_t x, uint32_t symbol);
    void DrawReflectanceBars(const ViewWindow_st& view);
    void DrawBar(int32_t x, int32_t width, int32_t top);
    void MakeSymbols();
    void EnsureImageSize();
    CTraceViewLink& View();
    void SampleRange(int16_t current, int32_t from, int32_t to, uint16_t& first, uint16_t& last);
    // The plot's distance scale from the slot's range, samples and sections.
    void InitLengthScale(int16_t slot);
    // The knob's limits for the offset trace, in either order (mm).
    void SetShiftLimits(int64_t lower, int64_t upper);
    // The offset trace's columns anew (always, or when the view needs it).
    void RecomputeOffsetPlot(bool always = false);
    void SetTopLevel(Zooming_st& zoom);
    double UnitFactor() const;
    QString Caption(uint16_t index) const;

    uint16_t m_horizontalDivisions = 10;
    uint16_t m_verticalDivisions = 10;
    uint32_t m_largestSampleDistance = 0;   // mm, of the current trace
    uint16_t m_samplesPerPixel = 1;
    uint32_t m_meanValid = 0;
    uint32_t m_grid = 0;
    uint16_t m_levelSpan = 0;               // 0.001 dB
    uint16_t m_meanLevel = 0;               // 0.001 dB
    int32_t m_hScrollPos = 0;
    int32_t m_vScrollPos = 0;
    uint32_t m_eventBar = 1;
    uint32_t m_markersABShown = 1;
    bool m_fullLayout = true;
    uint32_t m_dragState = kIdle;
    Box m_zoomBox;
    CDib4Bitmap m_traceImage;
    CDib4Bitmap m_overlay;
    QImage m_screenImage;   // the overlay as the paint gives it to the screen, kept between paints
    CDib4DC m_traceDC;
    CDib4DC m_overlayDC;
    CDib4Bitmap m_symbols[kNumSymbols];
    CTraceViewLink* m_viewLink = nullptr;
    CTraceOverlayLink* m_overlayLink = nullptr;
    COverviewLink* m_overviewLink = nullptr;
};
