// Handlers of UI contexts that take the knob (and Enter) only: the soft keys
// do nothing, and the hard keys that would act on the trace view or start,
// print or change the measurement are off while the context is on top.
#pragma once

#include "talvern/shell/handlers.h"

class CDummySKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CDummySKeyHandler)
public:
    CDummySKeyHandler() { m_LabelPage = 0; }

    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override;
    void OnSoftKey4() override;
    void OnSoftKey5() override;
    void OnSoftKey6() override;
};

// Cursor keys still turn the current knob handler; help, save, brightness
// and contrast act as in the base.
class CDummyHKeyHandler : public CHKeyHandler {
    DECLARE_DYNAMIC(CDummyHKeyHandler)
public:
    void OnHorizontalIn() override;
    void OnHorizontalOut() override;
    void OnVerticalIn() override;
    void OnVerticalOut() override;
    void OnFullTrace() override;
    void OnNextMarker() override;
    void OnAroundMarker() override;
    void OnRunStop() override;
    void OnTraceEventView() override;
    void OnPrint() override;
    void OnAuto() override;
};
