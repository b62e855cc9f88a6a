// The soft keys of the root context in expert mode: the measurement
// parameters (label page 2: start, span, pulse width, wavelength, averaging
// time, more). The parameter field a key selects for knob editing is kept by
// the application; the handler works on it through the pointer it is given.
//
// Editing the parameters with the knob is not part of this program yet: each
// key refuses with the beep.
#pragma once

#include "talvern/shell/handlers.h"

#include <cstdint>

class CParamSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CParamSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 2;

    // `selection`: the application's parameter selection (0 none, 1..6 the
    // fields of the parameter bar); may be null.
    explicit CParamSKeyHandler(int32_t* selection);

    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override;
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;

    int32_t* GetSelection() const { return m_pSelection; }

private:
    void Refuse();

    int32_t* m_pSelection;
};
