// The items drawn over the traces on every paint: the lines and letter tags
// of markers A, B and C with their distances, and, during splice or
// reflectance analysis, the analysis markers on the trace with the
// least-squares lines through the backscatter either side of the event.
#pragma once

#include "talvern/display/dib4dc.h"
#include "talvern/display/tracewnd.h"
#include "talvern/display/viewwindow.h"

#include <QFont>
#include <QString>

#include <functional>

#include <cstdint>

class CLengthInfo;

// One marker tag ("A".."D"); only A, B and C are drawn.
class CMarkerLabel {
public:
    void Init(uint16_t index);
    // position := mm; with position texts shown the text is formatted anew.
    void SetPosition(int32_t mm, bool formatText);
    // The distance relative to the current trace's horizontal offset in the
    // current length unit.
    void FormatPosition();
    // Whether two tags at these columns collide.
    static bool Overlaps(int32_t otherX, int32_t thisX, int32_t otherWidth, int32_t thisWidth);

    int32_t GetPosition() const { return m_position; }
    const QString& GetLetter() const { return m_letter; }
    const QString& GetPositionText() const { return m_positionText; }
    uint32_t IsChanged() const { return m_changed; }
    uint16_t GetIndex() const { return m_index; }

    int32_t m_textWidth = 0;   // pixels, measured by every draw
    int32_t m_column = -500;   // the tag column of the last draw

private:
    int32_t m_position = 0;    // mm
    QString m_letter;
    QString m_positionText;
    uint32_t m_changed = 0;
    uint16_t m_index = 0;
};

// One analysis marker: where it is and the level it is drawn at.
class CDistanceLabel {
public:
    void Init(uint32_t index) { m_index = index; }
    void SetPosition(int32_t mm, uint16_t sampleIndex, uint16_t level);
    void SetLevel(uint16_t level) { m_level = level; }

    int32_t GetPosition() const { return m_position; }
    uint16_t GetSampleIndex() const { return m_sampleIndex; }
    uint16_t GetLevel() const { return m_level; }
    const QString& GetDistanceText() const { return m_distanceText; }
    uint32_t GetIndex() const { return m_index; }

private:
    int32_t m_position = 0;      // mm
    uint16_t m_sampleIndex = 0;
    uint16_t m_level = 0;        // 0.001 dB
    QString m_distanceText;
    uint32_t m_index = 0;
};

// The four marker labels, the four distance labels and what they share; the
// trace window draws them through its overlay link.
class CTraceLabels : public CTraceOverlayLink {
public:
    static constexpr int kNumLabels = 4;
    static constexpr int32_t kTopRow = 10;
    static constexpr int32_t kTextRow = 13;   // position text below the letter
    enum : uint32_t { kHighlightA = 0, kHighlightB = 1, kHighlightC = 2, kHighlightAB = 3 };

    CTraceLabels();

    // The overlay link.
    void DrawMarkerLabels(CDib4DC& dc, const ViewWindow_st& view) override;
    int32_t GetAnalysisMarkerMode() const override { return m_analysisMode; }
    // 0 none, 1 splice (4 markers), 2 reflectance (3); other modes are refused.
    void SetAnalysisMarkerMode(int32_t mode) override;
    void DrawRegressionLines(CDib4DC& dc, const ViewWindow_st& view, int16_t verticalOffset) override;
    bool GetMarkerLabelPosition(uint16_t label, int32_t& mm) const override;
    bool GetDistanceLabelLevel(uint16_t label, uint16_t& level) const override;
    void SetMarkersABShown(uint32_t shown) override { m_markersABShown = shown != 0 ? 1u : 0u; }
    // The horizontal-offset line, drawn first over the traces; empty: none.
    void DrawHorizontalOffsetLine(CDib4DC& dc, ViewWindow_st view) override;
    void SetOffsetLinePainter(std::function<void(CDib4DC&, const ViewWindow_st&)> painter)
    {
        m_offsetLine = std::move(painter);
    }

    // Positions.
    void SetMarkerPosition(uint16_t label, int32_t mm);
    void SetDistanceLabel(uint16_t label, int32_t mm, uint16_t sampleIndex, uint16_t level);
    // Markers A, B, C and the analysis markers of the current mode from the
    // current trace's marker record, placed on its distance scale; analysis
    // markers take the trace's sample as their level. Returns false when the
    // record cannot be read.
    bool LoadPositions(const CLengthInfo& scale);

    // Position texts under the tags; turning them on re-formats A, B and C.
    void ShowPositions(bool on);
    bool ArePositionsShown() const { return m_positionsShown; }
    void SetMarkerLabelHighlight(bool on) { m_highlightOn = on; }
    // 0 A, 1 B, 2 C, 3 A and B; other values are refused.
    void SelectHighlightedMarkerLabel(uint32_t marker);
    void SelectHighlightedDistanceLabel(uint16_t label) { m_highlightedDistance = label; }
    void SetDistanceLabelHighlight(bool on) { m_distanceHighlightOn = on; }

    // The tag rows of A, B, C (kTopRow and row steps below it) for columns and
    // text widths; only C is placed when A and B are not shown.
    static void TagRows(const int32_t x[3], const int32_t width[3], bool abShown, int32_t rowStep, int32_t rows[3]);

    const CMarkerLabel& MarkerLabel(int i) const { return m_marker[i]; }
    const CDistanceLabel& DistanceLabel(int i) const { return m_distance[i]; }
    uint32_t GetAnalysisMarkerCount() const { return m_analysisCount; }
    bool AreAnalysisMarkersShown() const { return m_analysisShown; }
    uint32_t AreMarkersABShown() const { return m_markersABShown; }

private:
    bool IsHighlighted(uint16_t label) const;
    // A vertical line over the plot height, ANDed into the picture.
    void DrawMarkerLine(CDib4DC& dc, int32_t x, bool highlighted) const;
    // Text centred on x with an opaque background.
    void DrawTag(CDib4DC& dc, int32_t x, int32_t y, const QString& text, uint32_t fg, uint32_t bg) const;
    // The regression line between analysis markers first and first + 1.
    void DrawLine(CDib4DC& dc, const ViewWindow_st& view, int16_t verticalOffset, int first);

    CMarkerLabel m_marker[kNumLabels];
    CDistanceLabel m_distance[kNumLabels];
    QFont m_markerFont;
    QFont m_distanceFont;
    uint32_t m_markersABShown = 1;
    bool m_highlightOn = true;
    uint32_t m_highlighted = kHighlightA;
    bool m_positionsShown = true;
    int32_t m_rowStep = 25;
    int32_t m_analysisMode = 0;
    bool m_analysisShown = false;
    uint32_t m_analysisCount = 0;
    uint16_t m_highlightedDistance = 0;
    bool m_distanceHighlightOn = false;
    std::function<void(CDib4DC&, const ViewWindow_st&)> m_offsetLine;
};
