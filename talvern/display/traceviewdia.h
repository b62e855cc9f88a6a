// The main frame's trace pane: the trace window with everything the user
// points at on the traces. It keeps markers A, B, C and the pair A-B, the
// analysis markers around C, the zoom window with its x-scale mode and the
// three captions under the traces, keeps the shared marker and zoom records
// in step with what is shown, and feeds the labels, the overview and the
// read-out panes. The knob, the keys (through CTraceViewOps), the mouse and
// the scroll bars (through CTraceViewLink) end here.
//
// Every change the pane writes to a shared record whose event the user
// interface waits on resets that wait handle itself, so that it does not
// come back as an event.
#pragma once

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/model/structs.h"
#include "talvern/display/readoutlink.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/traceviewops.h"

#include <QRect>
#include <QString>

#include <cstdint>

class COverviewDia;
class CTraceLabels;

class CTraceViewDia : public CChildDia, public CTraceViewLink, public CTraceViewOps {
public:
    static constexpr uint16_t kTemplateId = 102;
    static constexpr int32_t kTextStripHeight = 13;
    static constexpr int32_t kTextStripWidth = 560;
    // Beside the event table.
    static constexpr int32_t kSmallLeft = 179, kSmallTop = 365, kSmallWidth = 175, kSmallHeight = 99;
    // Wait handles of the user interface's own changes.
    enum : int32_t { kWaitZoomMode = 8, kWaitZoom = 9, kWaitActiveMarker = 17, kWaitMarkerData = 18 };
    enum : uint16_t { kMarkerA = 0, kMarkerB = 1, kMarkerC = 2, kMarkerAB = 3 };

    // The frame's labels and overview, which the pane's trace window draws
    // and follows; both outlive the pane.
    CTraceViewDia(QWidget* parent, CTraceLabels& labels, COverviewDia& overview);
    ~CTraceViewDia() override;

    // The read-out panes; null: the pane's own link, which only keeps the
    // positions.
    void SetReadOutLink(CReadOutLink* link) { m_readOuts = link ? link : &m_ownReadOuts; }
    CReadOutLink& ReadOuts() { return *m_readOuts; }

    CTraceWnd& GetTraceWnd() { return *m_traceWnd; }
    COverviewDia& GetOverview() { return m_overview; }
    CTraceLabels& GetLabels() { return m_labels; }

    // --- markers ---
    void SetActiveMarker(uint16_t marker) override;
    uint16_t GetActiveMarker() const override { return m_activeMarker; }
    uint16_t GetPreviousActiveMarker() const { return m_previousActiveMarker; }
    void NextMarker() override;
    void RefreshMarkers();
    void HighlightReadOut();
    void ClearReadOutHighlight();
    void MoveCursor(int16_t steps) override;
    void SetCursorPosition(int32_t mm) override;
    void SetCursorIndex(uint16_t index) override;
    void SetMarkerCaption(uint16_t marker) override;

    // --- analysis markers around C ---
    void NextAnalysisMarker() override;
    void SelectAnalysisMarker(uint16_t marker) override;
    void ClearAnalysisMarkerSelection() override;
    void PlaceAnalysisMarkers(int32_t mode, int32_t force) override;
    void ClearAnalysisMarkerPlacement() override { m_reflexPlaced = m_splicePlaced = 0; }
    void PlaceSpliceMarkerLabels(const SpliceMarker_st& markers) override;
    void PlaceReflectanceMarkerLabels(const ReflexMarker_st& markers) override;
    void Hide() override { hide(); }
    uint32_t HasSpliceMarkers() const override { return m_splicePlaced; }
    uint32_t HasReflectanceMarkers() const override { return m_reflexPlaced; }
    uint32_t HasAnalysisMarkers() const override { return m_splicePlaced || m_reflexPlaced ? 1u : 0u; }
    void StoreSpliceMarkerIndexes(const uint16_t indexes[4]) override;
    void StoreReflectanceMarkerIndexes(const uint16_t indexes[3]) override;
    uint16_t GetSelectedAnalysisMarker() const { return m_selectedSubMarker; }
    uint32_t IsAnalysisMarkerSelected() const { return m_subMarkerSelected; }
    const SpliceMarker_st& GetSpliceMarkers() const { return m_splice; }
    const ReflexMarker_st& GetReflexMarkers() const { return m_reflex; }

    // --- zoom ---
    void SelectZoomWindow(uint16_t n) override;
    void ZoomFullTrace() override;
    void ZoomAroundMarker(int32_t recompute, int32_t keep) override;
    void ZoomToWindow(uint16_t xStep, uint16_t yStep, int32_t centre, uint16_t level, int autoLevel);
    // The mouse's zoom box and the overview's frame: their level stands.
    void ZoomToWindow(const Zooming_st& zoom) override;
    void ScrollToCentre(int32_t mm) override;
    void ScrollToLevel(uint16_t level) override;
    void SyncZoomFromModel() override;
    void HorizontalZoomIn() override { HorizontalStep(true); }
    void HorizontalZoomOut() override { HorizontalStep(false); }
    void VerticalZoomIn() override { VerticalStep(true); }
    void VerticalZoomOut() override { VerticalStep(false); }
    void StoreZoomInfo() override;
    void UpdateZoomInfo() override { StoreZoomInfo(); }
    void StoreVerticalOffsets(int16_t trace) override;
    void FormatVerticalScale();
    void SetAutoOffset(uint32_t on) override;
    uint32_t GetAutoOffset() const override { return m_autoOffset; }
    // The flag alone, without the re-zoom (the power-on setting's).
    void SetAutoOffsetFlag(uint32_t on) { m_autoOffset = on != 0 ? 1 : 0; }
    const Zooming_st& GetZoom() const { return m_zoom; }

    // --- layout ---
    void SetFullLayout(uint32_t on) override;
    void SetSmallLayout(uint32_t on) override;
    uint32_t IsFullLayout() const { return m_fullLayout; }

    // The two-trace results into slot target, which becomes current (a the
    // current slot, b the other one).
    void SubtractTraces(int16_t a, int16_t b, int16_t target);
    void MakeTwoWayTrace(int16_t a, int16_t b, int16_t target);

    CLengthInfo& GetLengthInfo() override { return m_lengthInfo; }
    const uint16_t* GetSamplePointer() const override;

    const QString& GetHorizontalScaleText() const { return m_horizontalScale; }
    const QString& GetVerticalScaleText() const { return m_verticalScale; }
    const QString& GetMarkerCaption() const { return m_markerCaption; }
    const QRect& GetTextStrip() const { return m_textStrip; }
    CTracePlot* GetCurrentPlot() const { return m_currentPlot; }
    int32_t GetABDistance() const { return m_abDistance; }
    int16_t GetABIndexDistance() const { return m_abIndexDistance; }
    uint32_t GetHighlightedReadOut() const { return m_highlightedReadOut; }

    void OnOK() override {}
    void OnCancel() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the markers stand as the read-out panes keep them (mm).
    int32_t ReadOutPositionC() const;
    // The position of the current trace's last sample (its stop without samples).
    int32_t LastPosition() const;
    // The losses at C's sample, shown in the loss or the return-loss pane.
    void ShowLossesAtC(uint16_t cIndex, int32_t cPosition, bool lossPaneOnly);
    // The sample of the current trace at i; 0 without a trace.
    uint16_t SampleAt(uint16_t i) const;
    // The selected analysis marker moved by d samples, stored and labelled.
    void MoveSelectedAnalysisMarker(int32_t d);
    template <typename Markers>
    void MoveSelected(int32_t d);
    // The set of the mode placed (at the event near C, else around C), or,
    // placed before, constrained around C again.
    template <typename Markers>
    void PlaceSet(uint32_t& placed, int32_t cPosition, uint16_t c, uint16_t w, uint16_t n);
    // The view's copy of a set, with the labels of its markers.
    void Keep(const SpliceMarker_st& set);
    void Keep(const ReflexMarker_st& set);
    // Both analysis sets shifted with C by d samples, stored, the shown set
    // labelled; written without macro lines (the marker move has its own).
    void ShiftAnalysisMarkers(int32_t d, uint16_t cIndex);
    // The active marker (A, B, A-B or C itself) at sample i, position p: the
    // shared position and the label; with `readOuts` the read-out pane and
    // the overview column of A and B.
    void PlaceActiveMarker(int32_t p, uint16_t i, bool readOuts);
    // The zoom follows the active marker in this x-scale mode.
    bool ZoomFollowsActiveMarker(xscale_mode mode) const;
    void FollowWithZoom(int32_t centre);
    void ShowPowerInTitle(uint16_t i);
    void AfterZoom(const QString& caption);
    // One zoom step, refused with a beep at the end of the steps.
    void HorizontalStep(bool finer);
    void VerticalStep(bool finer);
    void InvalidateStrip() { update(m_textStrip); }
    int16_t Current() const;

    CTraceWnd* m_traceWnd = nullptr;
    CTraceLabels& m_labels;
    COverviewDia& m_overview;
    CReadOutLink m_ownReadOuts;
    CReadOutLink* m_readOuts = &m_ownReadOuts;

    uint32_t m_autoOffset = 0;
    CTracePlot* m_currentPlot = nullptr;
    CLengthInfo m_lengthInfo;        // its cursor is the active (or selected analysis) marker
    Zooming_st m_zoom{};
    uint32_t m_fullLayout = 1;
    QRect m_textStrip;
    uint32_t m_bringIntoView = 0;    // the next knob move first brings the cursor into the window
    QString m_horizontalScale;
    QString m_markerCaption;
    QString m_verticalScale;
    uint16_t m_activeMarker = kMarkerA;
    uint16_t m_previousActiveMarker = kMarkerA;
    uint16_t m_selectedSubMarker = 0;
    uint32_t m_subMarkerSelected = 0;
    uint32_t m_reflexPlaced = 0;
    uint32_t m_splicePlaced = 0;
    int32_t m_abDistance = 0;        // mm, B minus A
    int16_t m_abIndexDistance = 0;   // samples, B minus A
    uint32_t m_highlightedReadOut = 0;
    SpliceMarker_st m_splice{};
    ReflexMarker_st m_reflex{};
    CLoss m_loss;
    int32_t m_overallStart = 0;      // mm, lower cursor limit of the prepared traces
    int32_t m_overallEnd = 0;        // mm, upper cursor limit
};
