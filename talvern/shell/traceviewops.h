// What the shell's handlers, commands and data-model events ask of the trace
// view pane: the markers A, B, C and A-B with the analysis markers around C,
// the zoom window and its steps, and the captions under the traces.
//
// The pane lives in the display library above the shell; the application
// hands it out through CShellApp::GetTraceView(). Markers are counted
// 0 A, 1 B, 2 C, 3 A-B (the shared active-marker code is that plus 1).
#pragma once

#include "dravisk/model/structs.h"

#include <cstdint>

class CLengthInfo;

class CTraceViewOps {
public:
    virtual ~CTraceViewOps() = default;

    // The knob: moves the active marker (or the selected analysis marker) by
    // the steps times the samples per screen pixel; the repaint that shows
    // the move acknowledges the knob message.
    virtual void MoveCursor(int16_t steps) = 0;
    // Moves the active marker to a sample of the current trace.
    virtual void SetCursorIndex(uint16_t index) = 0;
    virtual void SetActiveMarker(uint16_t marker) = 0;
    virtual uint16_t GetActiveMarker() const = 0;
    // The next of A, B, C, A-B; refused with a beep in display modes 2 to 4.
    virtual void NextMarker() = 0;
    // The caption under the traces for marker 0..3 (blanks for the whole trace).
    virtual void SetMarkerCaption(uint16_t marker) = 0;

    // Analysis markers around C: mode 0 none, 1 splice, 2 reflectance.
    virtual void NextAnalysisMarker() = 0;
    virtual void ClearAnalysisMarkerSelection() = 0;
    virtual void PlaceAnalysisMarkers(int32_t mode, int32_t force) = 0;
    // Forgets the placed sets (a new trace places fresh ones).
    virtual void ClearAnalysisMarkerPlacement() = 0;
    virtual uint32_t HasSpliceMarkers() const = 0;
    virtual uint32_t HasReflectanceMarkers() const = 0;
    virtual uint32_t HasAnalysisMarkers() const = 0;
    virtual void StoreSpliceMarkerIndexes(const uint16_t indexes[4]) = 0;
    virtual void StoreReflectanceMarkerIndexes(const uint16_t indexes[3]) = 0;
    virtual void PlaceSpliceMarkerLabels(const SpliceMarker_st& markers) = 0;
    virtual void PlaceReflectanceMarkerLabels(const ReflexMarker_st& markers) = 0;

    // Zoom. n: 0 the display's zoom window, 1..4 that of A, B, C, A-B.
    virtual void SelectZoomWindow(uint16_t n) = 0;
    virtual void ZoomFullTrace() = 0;
    virtual void ZoomAroundMarker(int32_t recompute, int32_t keep) = 0;
    virtual void HorizontalZoomIn() = 0;
    virtual void HorizontalZoomOut() = 0;
    virtual void VerticalZoomIn() = 0;
    virtual void VerticalZoomOut() = 0;
    // Follows a zoom change another process (or the macro player) made.
    virtual void SyncZoomFromModel() = 0;
    // Writes the zoom window into the data model by the x-scale mode.
    virtual void StoreZoomInfo() = 0;
    virtual void UpdateZoomInfo() = 0;
    // Writes the trace window's vertical position into the data model.
    virtual void StoreVerticalOffsets(int16_t trace) = 0;
    virtual void SetAutoOffset(uint32_t on) = 0;
    virtual uint32_t GetAutoOffset() const = 0;

    // Full layout: the whole pane; small: beside the event table.
    virtual void SetFullLayout(uint32_t on) = 0;
    virtual void SetSmallLayout(uint32_t on) = 0;
    // Out of sight until the next arrangement of the panes shows it again.
    virtual void Hide() = 0;

    // The distance scale of the current trace.
    virtual CLengthInfo& GetLengthInfo() = 0;
    // The current trace's samples, null when there are none.
    virtual const uint16_t* GetSamplePointer() const = 0;
};
