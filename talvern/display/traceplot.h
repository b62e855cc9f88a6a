// The screen columns of one trace slot for the current view: per pixel
// column the minimum and maximum level when several samples share a column,
// or one point per sample when samples lie farther apart than a pixel. The
// columns live in two rings addressed by the absolute column number, so a
// pan inside the computed columns needs no recomputation.
#pragma once

#include "dravisk/analysis/lengthinfo.h"
#include "talvern/display/dib4bitmap.h"
#include "talvern/display/dib4dc.h"
#include "talvern/display/viewwindow.h"

#include <QRgb>

#include <cstdint>

class CTracePlot {
public:
    static constexpr int32_t kRingSize = 1024;
    static constexpr int32_t kWideColumns = 682;     // computed around the view
    static constexpr uint16_t kEmpty = 32767;         // a column without samples

    CTracePlot() = default;

    // slot 0..3; wide: 682 columns centred on the view; clear gap: columns
    // left of the trace's first sample are marked empty.
    void ComputeColumns(int16_t slot, const ViewWindow_st& view, int wide, int clearGap);
    // 0 covered, 1 partly covered, 2 not covered.
    int CheckCoverage(const ViewWindow_st& view) const;
    // Draws the columns into the image and returns the mean level (0.001 dB).
    uint16_t RenderTrace(CDib4DC& dc, CDib4Bitmap& image, const ViewWindow_st& view);
    uint16_t ComputeMeanLevel(const ViewWindow_st& view);
    void SetColor(uint32_t index);
    static QRgb ColorIndexToRgb(uint32_t index);

    static int32_t RingIndex(int32_t column) { return ((column % kRingSize) + kRingSize) % kRingSize; }

    // Program-wide: set by the column computations, read by the mean.
    static bool NearNoiseFloor() { return s_nearNoiseFloor; }
    // Program-wide: set from the display settings on every trace-style change.
    static void SetDottedLinesFlag(int on) { s_dottedLines = on != 0; }
    static bool GetDottedLinesFlag() { return s_dottedLines; }

    CLengthInfo& LengthScale() { return m_lengthScale; }
    uint16_t GetPointCount() const { return m_pointCount; }
    uint32_t HasData() const { return m_hasData; }
    // Whether the render pass draws the plot; a hidden plot keeps its
    // columns. Shown when made.
    uint32_t IsShown() const { return m_shown; }
    void SetShown(uint32_t shown) { m_shown = shown != 0 ? 1u : 0u; }
    uint32_t IsMirrored() const { return m_mirrored; }
    void SetMirrored(uint32_t on) { m_mirrored = on; }
    int16_t GetVerticalOffset() const { return m_verticalOffset; }
    void SetVerticalOffset(int16_t offset) { m_verticalOffset = offset; }
    int32_t GetHorizontalOffset() const { return m_horizontalOffset; }
    void SetHorizontalOffset(int32_t mm) { m_horizontalOffset = mm; }
    uint32_t IsDecimated() const { return m_decimated; }
    uint32_t GetColor() const { return m_color; }
    uint32_t GetPen() const { return m_pen; }
    int32_t GetComputedStart() const { return m_computedStart; }
    int32_t GetComputedEnd() const { return m_computedEnd; }
    // Decimated: minimum / maximum of the slot; interpolated: x pixel (as
    // signed 16 bits) / level of point i.
    uint16_t FirstRing(int32_t i) const { return m_first[RingIndex(i)]; }
    uint16_t SecondRing(int32_t i) const { return m_second[RingIndex(i)]; }

    // The trace's own window start for the view: offset and mirroring applied.
    int32_t WindowStart(const ViewWindow_st& view) const;

private:
    void Decimate(int16_t slot, const ViewWindow_st& view, int wide, int clearGap);
    void Interpolate(int16_t slot, const ViewWindow_st& view);
    bool StartColumn(const ViewWindow_st& view, int32_t position, int clearGap, int32_t& firstSlot);
    void MarkEmpty(int32_t fromSlot, int32_t toSlot);
    // The render pass without and with drawing (dc and image null: no drawing).
    uint16_t MeanPass(CDib4DC* dc, CDib4Bitmap* image, const ViewWindow_st& view);

    uint16_t m_pointCount = 0;
    uint32_t m_hasData = 0;
    uint32_t m_shown = 1;
    uint32_t m_mirrored = 0;
    int16_t m_verticalOffset = 0;
    int32_t m_horizontalOffset = 0;
    uint32_t m_decimated = 0;
    CLengthInfo m_lengthScale;
    uint32_t m_pen = 0;                       // pen colour, solid, width 1
    uint16_t m_first[kRingSize] = {};
    uint16_t m_second[kRingSize] = {};
    uint32_t m_color = 0;
    int32_t m_computedStart = 0;
    int32_t m_computedEnd = 0;

    static bool s_nearNoiseFloor;
    static bool s_dottedLines;
};
