// Knob and soft-key handlers that move traces on the screen: the level
// adjustment of the current trace (with its soft keys), and the shift of the
// second trace along the distance axis during the two-trace operations.
#pragma once

#include "talvern/shell/handlers.h"

#include <cstdint>

class CTraceViewDia;

// "Adjust Level": the knob moves the current trace up or down by whole
// rows; the push leaves the mode with the overview's frame at the new level.
class COffsetRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(COffsetRPGHandler)
public:
    explicit COffsetRPGHandler(CTraceViewDia& view);

    void Turn(int16_t steps) override;
    void Push() override;

    // The sum of all turns; a turn back by minus it restores the level.
    int32_t GetAccumulatedSteps() const { return m_accumulated; }
    uint16_t GetVerticalStep() const { return m_verticalStep; }

private:
    int32_t m_accumulated = 0;
    CTraceViewDia& m_view;
    uint16_t m_verticalStep;        // 0.001 dB per row, when the mode began
    int16_t m_startOffset;          // the plot's vertical offset then
};

// The soft keys of the level adjustment (label page 13): 4 the automatic
// level again, 5 cancel (back to the level before), 6 confirm.
class COffsSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(COffsSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 13;

    COffsSKeyHandler(COffsetRPGHandler* knob, CTraceViewDia& view);

    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;

private:
    COffsetRPGHandler* m_knob;
    CTraceViewDia& m_view;
};

// Every plot back to its initial vertical offset (-1000 x slot), redrawn.
void ClearAdjustLevel(CTraceViewDia& view);

// Subtraction and two-way: in shift mode 1 the knob slides the other trace,
// in mode 0 it moves the marker. Made after the two-trace set-up; a two-way
// start first shifts the mirrored trace so that its fibre end meets the
// current trace's start.
class CHOffsetRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CHOffsetRPGHandler)
public:
    explicit CHOffsetRPGHandler(CTraceViewDia& view);

    void Turn(int16_t steps) override;
    void Push() override;

    // The two-trace soft keys switch the mode through this address.
    uint32_t* GetShiftModeAddress() { return &m_shiftMode; }
    uint32_t GetShiftMode() const { return m_shiftMode; }

    // The two-way start's shift in pixels for a fibre end at endMm of a
    // trace ending at stopMm, the half pulse `halfPulseMm` and the window's
    // millimetres per pixel.
    static uint32_t InitialShiftPixels(int64_t stopMm, int64_t endMm, int64_t halfPulseMm, float mmPerPixel);

private:
    void InitialShift();

    uint32_t m_shiftMode = 1;
    CTraceViewDia& m_view;
};
