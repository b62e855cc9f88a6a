// The trace window: the visible window of the traces, its zoom steps and
// the pass that draws the traces into the off-screen trace image.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/display/dib4bitmap.h"
#include "talvern/display/dib4dc.h"
#include "talvern/display/traceplot.h"
#include "talvern/display/viewwindow.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class CTraceWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNumPlots = 4;
    static constexpr uint16_t kFinestStep = 18;
    // Millionths of the display length unit per division; 0 = whole trace.
    static const uint32_t kHorizontalSteps[kFinestStep + 1];
    // 0.001 dB per division; the view uses 1..7.
    static const uint16_t kVerticalSteps[8];

    // The plot rectangle is set to width x height; the trace image as big.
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
    void UpdateMeanLevel(int16_t slot);
    uint16_t GetCentreLevel() const { return static_cast<uint16_t>(m_view.topLevel - m_levelSpan / 2); }
    QString PrepareTraces(QString& caption, Zooming_st& zoom, int32_t& lowerLimit, int32_t& upperLimit);
    void ScrollTo(Zooming_st& zoom);

    // Draws grid and traces into the trace image and asks for a repaint.
    void Render();
    void SetGridFlag(int on) { m_grid = static_cast<uint32_t>(on != 0); }
    int32_t GetVisibleSpan() const { return static_cast<int32_t>(m_view.mmPerPixel) * PlotWidth(); }

    // Read and written directly by the offset and two-trace operations.
    ViewWindow_st m_view;
    CTracePlot m_plots[kNumPlots];
    int32_t m_rangeStart = 0;          // mm
    int32_t m_rangeStop = 40000000;    // mm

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

private:
    void SampleRange(int16_t current, int32_t from, int32_t to, uint16_t& first, uint16_t& last);
    // The plot's distance scale from the slot's range, samples and sections.
    void InitLengthScale(int16_t slot);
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
    CDib4Bitmap m_traceImage;
    CDib4DC m_traceDC;
};
