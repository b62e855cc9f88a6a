// Hard keys of the contexts that must not allow some of the default
// actions: each changes only the keys named; the others act as in
// CHKeyHandler.
#pragma once

#include "talvern/shell/handlers.h"

// While a parameter of the parameter bar is edited with the knob: the keys
// that leave the trace view first take the bar's highlight off (not help),
// set their help topic and leave the edited parameter (its context popped),
// then act as usual.
class CParamHKeyHandler : public CHKeyHandler {
    DECLARE_DYNAMIC(CParamHKeyHandler)
public:
    void OnNextMarker() override;
    void OnRunStop() override;
    void OnHelp() override;
    void OnTraceEventView() override;
    void OnPrint() override;
    void OnSave() override;
    void OnAuto() override;
};

// While an event is added or modified: typing, editing and the keys that
// would leave the trace beep; cursor, zoom, marker, help, brightness and
// contrast keys stay.
class CEventModifyHKeyHandler : public CHKeyHandler {
    DECLARE_DYNAMIC(CEventModifyHKeyHandler)
public:
    void OnChar(char c) override;
    void OnBackspace() override;
    void OnInsert() override;
    void OnDelete() override;
    void OnEscape() override;
    void OnRunStop() override;
    void OnTraceEventView() override;
    void OnPrint() override;
    void OnSave() override;
    void OnAuto() override;
};

// While a macro plays: every key beeps but run/stop (which stops or starts
// as usual), brightness and contrast.
class CMacroRunningHKeyHandler : public CHKeyHandler {
    DECLARE_DYNAMIC(CMacroRunningHKeyHandler)
public:
    void OnUp() override;
    void OnDown() override;
    void OnRight() override;
    void OnLeft() override;
    void OnHorizontalIn() override;
    void OnHorizontalOut() override;
    void OnVerticalIn() override;
    void OnVerticalOut() override;
    void OnChar(char c) override;
    void OnBackspace() override;
    void OnInsert() override;
    void OnDelete() override;
    void OnEscape() override;
    void OnFullTrace() override;
    void OnNextMarker() override;
    void OnAroundMarker() override;
    void OnRunStop() override;
    void OnHelp() override;
    void OnTraceEventView() override;
    void OnPrint() override;
    void OnSave() override;
    void OnAuto() override;
};
