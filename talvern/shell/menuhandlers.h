// The framework's own handlers that need no pane or dialog: the knob of an
// open popup menu, the idle knob and the soft keys while a macro plays, and
// the OK/Cancel row of a dialog.
#pragma once

#include "talvern/shell/handlers.h"

class CShellApp;

// The knob of an open popup menu: each turn message is one cursor key for
// the menu (down for a turn to the left), whatever its step count; the
// message is acknowledged first.
class CCursorRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CCursorRPGHandler)
public:
    CCursorRPGHandler() { m_Reserve = 0; }
    void Turn(int16_t steps) override;
};

// The knob while a macro plays: a turn is only acknowledged.
class CMacroRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CMacroRPGHandler)
public:
    CMacroRPGHandler() { m_Reserve = 0; }
    void Turn(int16_t steps) override;
};

// The soft keys of a dialog with only Cancel (5) and OK (6) (label page 9).
class CGuideSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CGuideSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 9;
    CGuideSKeyHandler() { m_LabelPage = kLabelPage; }
    void OnSoftKey1() override {}
    void OnSoftKey2() override {}
    void OnSoftKey3() override {}
    void OnSoftKey4() override {}
    void OnSoftKey5() override;
    void OnSoftKey6() override;
};

// The soft keys while a macro plays (label page 12): 1 halts or continues
// it, 2 stops it.
class CMacroSKeyHandler : public CSKeyHandler {
    DECLARE_DYNAMIC(CMacroSKeyHandler)
public:
    static constexpr uint32_t kLabelPage = 12;
    CMacroSKeyHandler() { m_LabelPage = kLabelPage; }
    void OnSoftKey1() override;
    void OnSoftKey2() override;
    void OnSoftKey3() override {}
    void OnSoftKey4() override {}
    void OnSoftKey5() override {}
    void OnSoftKey6() override {}
};

// "Leave the selection" of the soft keys: while the refractive index is
// edited (selection 6), its context is popped first.
void LeaveParameterSelection(CShellApp& app);
// Soft key 6 renews the knob: a fresh event-table knob when the current one
// is of that class (by its run-time name), else the plain one.
bool IsEventTableKnob(const CRPGHandler* knob);
CRPGHandler* NewKnob(CShellApp& app, bool eventTable);
