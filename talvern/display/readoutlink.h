// What the trace view tells the three read-out panes under the traces: the
// marker positions they keep, the values to show, and which read-out belongs
// to the active marker.
//
// Without the panes the positions are still kept, from the values the panes
// start with, and the values to show go nowhere.
#pragma once

#include <cstdint>

class CReadOutLink {
public:
    // Where the panes start (mm).
    static constexpr int32_t kInitialA = 2000000;
    static constexpr int32_t kInitialB = 38000000;
    static constexpr int32_t kInitialLossC = 20000000;
    static constexpr int32_t kInitialReturnLossC = 3000000;
    // Highlight requests: 1 A, 2 B, 3 C.
    enum : int32_t { kMarkerA = 1, kMarkerB = 2, kMarkerC = 3 };

    virtual ~CReadOutLink() = default;

    // The A-B pane: positions A and B (mm) with the samples there.
    virtual int32_t GetPositionA() const { return m_positionA; }
    virtual int32_t GetPositionB() const { return m_positionB; }
    virtual void SetPositionA(int32_t mm, uint16_t level);
    virtual void SetPositionB(int32_t mm, uint16_t level);
    virtual void SetPositions(int32_t mmA, int32_t mmB, uint16_t levelA, uint16_t levelB);

    // The loss-at-C pane: C's position; losses in 0.001 dB (event loss
    // -32768: none), reflectance in 0.01 dB.
    virtual int32_t GetLossPosition() const { return m_lossPosition; }
    virtual void SetLossPosition(int32_t mm) { m_lossPosition = mm; }
    virtual void UpdateLossReadOut(int32_t mm, uint16_t cumulativeLoss, int16_t eventLoss, uint32_t reflectance);

    // The return-loss pane: C's position; reflectance in 0.01 dB.
    virtual int32_t GetReturnLossPosition() const { return m_returnLossPosition; }
    virtual void SetReturnLossPosition(int32_t mm) { m_returnLossPosition = mm; }
    virtual void UpdateReturnLoss(int32_t mm, uint16_t unused, uint16_t reflectance);

    // The read-out of the active marker: the A-B pane's for A and B, the
    // loss pane's for C.
    virtual void HighlightABMarker(int32_t /*marker*/) {}
    virtual void ClearABHighlight(int32_t /*marker*/) {}
    virtual void HighlightLossMarker(int32_t /*marker*/) {}
    virtual void ClearLossHighlight(int32_t /*marker*/) {}

protected:
    int32_t m_positionA = kInitialA;
    int32_t m_positionB = kInitialB;
    int32_t m_lossPosition = kInitialLossC;
    int32_t m_returnLossPosition = kInitialReturnLossC;
};
