// What the shell's handlers and the parameter editors ask of the
// measurement-parameter bar: refreshes of its fields and the highlight of
// the field being edited.
//
// The bar lives in the display library above the shell; the application
// hands it out through CShellApp::GetParamBar().
#pragma once

#include <cstdint>

class CParamBarOps {
public:
    // Highlighted fields: 1 start, 2 stop, 3 pulse width, 4 wavelength,
    // 5 averaging time, 6 refractive index.
    enum : int32_t { kStart = 1, kStop = 2, kPulseWidth = 3, kWavelength = 4, kAveragingTime = 5, kRefIndex = 6 };

    virtual ~CParamBarOps() = default;

    // Every field from the working parameters. refIndexMode: 0 shows the
    // phrase for several refractive-index sections, below 0 keeps the text,
    // above 0 shows section 0's index.
    virtual void UpdateAll(int16_t refIndexMode) = 0;
    // The range while the knob edits it (mm), before it is written.
    virtual void SetRangeFields(int32_t start, uint32_t stop) = 0;
    virtual void SetAveragingTime(uint16_t total) = 0;
    virtual void UpdateAveragingTime() = 0;
    // auto_measurement: 1 manual, 2 automatic.
    virtual void SetModeField(int32_t autoMeasurement) = 0;
    // 1..6; another value highlights nothing.
    virtual void SelectField(int32_t field) = 0;
    virtual void DeselectField() = 0;
};
