// The bases of the soft-key, hard-key and knob handlers of a UI context.
//
// The front panel reaches a context only through these virtual operations:
// the key dispatch calls one slot per key, the main loop calls the knob
// handler per knob message, the dialog stack activates the handlers it makes
// current and the label panel calls the soft keys of its buttons. Subclasses
// override single operations; the order of the slots is fixed.
//
// Handlers live on the heap and belong to the dialog-stack entry they were
// pushed with, which deletes them (virtual destructor) when it is popped or
// the handler replaced.
//
// The base actions that act on the trace view, the panes, the popup menus or
// the main frame (zoom, full trace, markers, run/stop, help, trace/event view,
// print, save) reach them through CShellApp's interfaces. Soft keys 1..5
// open the popup menus (CShellApp::OpenPopupMenu) and soft key 6 renews the
// knob of the context below. The knob's turn and push reach the trace view
// through CShellApp::GetTraceView() and beep without one.
#pragma once

#include "talvern/shell/object.h"

#include <cstdint>

class CSKeyHandler : public CObject {
    DECLARE_DYNAMIC(CSKeyHandler)
public:
    CSKeyHandler() = default;

    virtual void OnSoftKey1();
    virtual void OnSoftKey2();
    virtual void OnSoftKey3();
    virtual void OnSoftKey4();
    virtual void OnSoftKey5();
    virtual void OnSoftKey6();
    // Shows this handler's label page on the main frame's label panel.
    virtual void ShowLabels();

    uint32_t GetLabelPage() const { return m_LabelPage; }

protected:
    uint32_t m_LabelPage = 1;  // 0..14, 0 the blank row
};

// Soft key 1..6 of the current soft-key handler (none: nothing happens).
void PressCurrentSoftKey(int key);

// Whether a run/stop press waits for its release: the instrument's key loop
// is held meanwhile, so the other keys, the knob and the data-model events
// wait for the start (the application replays them when the press ends).
bool RunStopWaitsForRelease();

class CHKeyHandler : public CObject {
    DECLARE_DYNAMIC(CHKeyHandler)
public:
    CHKeyHandler() = default;

    // Cursor keys step the current knob handler by one (up and right +1, down
    // and left -1); the step then awaits no repaint.
    virtual void OnUp();
    virtual void OnDown();
    virtual void OnRight();
    virtual void OnLeft();
    virtual void OnHorizontalIn();
    virtual void OnHorizontalOut();
    virtual void OnVerticalIn();
    virtual void OnVerticalOut();
    // Text and editing keys: nothing in the base.
    virtual void OnChar(char c);
    virtual void OnBackspace();
    virtual void OnInsert();
    virtual void OnDelete();
    virtual void OnEscape();
    virtual void OnFullTrace();
    virtual void OnNextMarker();
    virtual void OnAroundMarker();
    virtual void OnRunStop();
    virtual void OnHelp();
    virtual void OnTraceEventView();
    virtual void OnPrint();
    virtual void OnSave();
    // Automatic measurement on (error 45 while a measurement runs; pressed
    // again, the optimisation goes back to Standard).
    virtual void OnAuto();
    // One step of the display's brightness or contrast.
    virtual void OnBrightnessUp();
    virtual void OnBrightnessDown();
    virtual void OnContrastUp();
    virtual void OnContrastDown();
    // The shortest and the proposed pulse width (ns) for a start from the
    // working parameters: -1 refuses the start (error 411 or 503 reported),
    // 1 proposes `width`, 0 keeps the pulse width.
    virtual int16_t CheckPulseWidth(uint16_t* minimum, uint16_t* width);
    // Nothing in the base.
    virtual void Activate();
    // A key was released (its virtual-key code); the key dispatch hands every
    // release to the hard keys on top, so that a key can time its press.
    // Nothing in the base.
    virtual void OnKeyUp(uint16_t virtualKey);

private:
    static void StepKnob(int16_t steps);
};

class CRPGHandler : public CObject {
    DECLARE_DYNAMIC(CRPGHandler)
public:
    CRPGHandler() = default;

    virtual void SetContext(uint16_t context);
    // Moves the trace view's cursor by the steps.
    virtual void Turn(int16_t steps);
    // The knob push (and Enter): acknowledges a pending knob message first,
    // then selects the trace view's next analysis marker.
    virtual void Push();
    virtual void SetPending();
    virtual void ClearPending();
    virtual uint16_t IsPending();
    // Hands the dividend to the knob driver.
    virtual void Activate();

protected:
    // A handler that acknowledges its own knob message: when pending, one
    // acknowledgement to the driver and pending cleared.
    void AcknowledgeOwn();

    uint16_t m_Pending = 0;   // a knob message acted on still owes its acknowledgement
    uint16_t m_Dividend = 1;  // detents per step for the knob driver
    uint16_t m_Reserve = 200;
};
