// Knob editing of the measurement parameters that the parameter bar's soft
// keys select: the start and the span of the distance range in fixed steps
// on a grid, the pulse width through the hardware's list, the wavelength
// between the two calibrated ones and the averaging time in steps that grow
// with it. A running refresh or reflectance measurement (for the wavelength
// also a CW one) is stopped before the change and started again after it.
//
// The step tables and every editor's arithmetic are plain functions
// (namespace paramknob); the handler applies them to the working parameters.
#pragma once

#include "talvern/shell/handlers.h"

#include <cstdint>

namespace paramknob {

// The range limits in the current unit.
struct Limits {
    float minStart;
    float maxStart;
    float minSpan;
    float maxStop;
};
// 0, 495, 1 and 500 km in the unit of `unitFactor` mm.
Limits LimitsFor(float unitFactor);

// The step at `value` going up (direction >= 1) or down. Values beyond the
// table (10000 units and more) take its last row.
float GetRangeStep(float value, int16_t direction);
// The grid point at or above `value`; values beyond the grid's last row
// take that row.
float SnapToRangeGrid(float value);
// The averaging step at `seconds`.
int32_t GetAveragingStep(int32_t seconds);

// The largest averaging time the working parameters hold (s).
inline constexpr int32_t kMaxAveragingTime = 65535;

struct Range {
    float start;   // units
    float span;    // units
};
// One knob message on the start: `start` read from the working parameters,
// `storedStartMm` their start before the turn; only the sign of the turn
// counts (0 is down).
Range NextStart(float start, float span, int32_t storedStartMm, int16_t turn, const Limits& limits,
                float unitFactor);
// One knob message on the span; `storedStartMm` the working start.
float NextSpan(float start, float span, int32_t storedStartMm, int16_t turn, const Limits& limits, float unitFactor);
// The pulse index moved by the steps within 0..last (last -1: an empty list).
int16_t NextPulseIndex(int16_t index, int16_t steps, int16_t last);
// Between the two calibrated wavelengths (second 0: only the first).
uint16_t NextWavelength(uint16_t current, uint16_t first, uint16_t second);
// count steps of the table from `seconds`, within 0..kMaxAveragingTime.
int32_t NextAveragingTime(int32_t seconds, int16_t count);

}  // namespace paramknob

class CParamRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CParamRPGHandler)
public:
    // The selected parameters of the application (CShellApp::m_ParameterSelection).
    enum : int32_t { kNone = 0, kStart = 1, kSpan = 2, kPulseWidth = 3, kWavelength = 4, kAveragingTime = 5 };
    static constexpr int kPulseListSize = 21;
    // Waits around a stopped measurement (ms, on the user interface's clock).
    static constexpr int kStopPause = 500;
    static constexpr int kStartPause = 200;

    CParamRPGHandler();
    // The selection ends: parameter 0, no highlight on the bar.
    ~CParamRPGHandler() override;

    void Turn(int16_t count) override;
    void Push() override;

    void ChangeStart(int16_t count);
    void ChangeSpan(int16_t count);
    void ChangePulseWidth(int16_t count);
    // Also the wavelength soft key's, with 1; the count is not used.
    void ToggleWavelength(int16_t count);
    void ChangeAveragingTime(int16_t count);

    static float GetRangeStep(float value, int16_t direction) { return paramknob::GetRangeStep(value, direction); }
    static float SnapToRangeGrid(float value) { return paramknob::SnapToRangeGrid(value); }
    static int32_t GetAveragingStep(int32_t seconds) { return paramknob::GetAveragingStep(seconds); }

    float GetStart() const { return m_start; }
    float GetSpan() const { return m_span; }
    int16_t GetPulseIndex() const { return m_pulseIndex; }
    int16_t GetLastPulseIndex() const { return m_lastPulseIndex; }
    int32_t GetAveragingTime() const { return m_averagingTime; }

private:
    enum class Editor { Range, PulseWidth, Wavelength };
    // Stops a running measurement of the states the editor restarts; true
    // when it did.
    bool StopForChange(bool wavelength);
    // Starts the stopped measurement again, or hints that the new value
    // applies to the next one.
    void RestartOrHint(bool stopped, Editor editor);
    void Pause(int ms);
    int16_t FindPulseIndex(uint16_t width) const;

    float m_start = 0.0f;            // units
    float m_span = 0.0f;             // units
    uint16_t m_pulseWidth = 0;       // ns
    int16_t m_pulseIndex = 0;
    uint16_t m_pulseWidths[kPulseListSize] = {};
    uint16_t m_wavelength = 0;       // nm
    // Held wider than the record's 16 bits so that it stops at the top.
    int32_t m_averagingTime = 0;     // s
    float m_unitFactor = 1000000.0f; // mm per unit
    paramknob::Limits m_limits{};
    int16_t m_lastPulseIndex = -1;
};
