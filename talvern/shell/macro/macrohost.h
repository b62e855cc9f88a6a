// What the macro player asks of the user interface.
//
// The player's thread never touches a widget: everything it wants done on
// the screen is queued (CMacroControl::Post) and carried out by the
// user-interface thread through this interface, which the application
// implements over its frame. Every call arrives on the user-interface
// thread; none of them may wait for the macro thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class MacroFrameOp : uint8_t {
    TraceEventView,        // the trace/event-view hard-key action (leaves the event table)
    ViewTrace,             // the View menu's Trace: display mode 1
    ShowAveraging,         // the measurement menu's check marks show averaging
    Save,                  // the Save hard-key action, on a handler made for the call
    ResetPlotOffset,       // arg: trace; its plot back to its initial vertical offset (-1000 x trace)
    SetEventBar,           // arg: 0/1; the frame's SetEventBar (menu check, settings file, display record)
    LockTable,             // arg: 0/1; the lock-table menu item's check mark
    RelabelComment,        // arg: 0..4; the two popup-menu items of that comment take its new label
    StoreVerticalOffsets,  // arg: trace; the application's StoreVerticalOffsets before a print
};

const char* MacroFrameOpName(MacroFrameOp op);

class CMacroHost {
public:
    virtual ~CMacroHost() = default;

    virtual void FrameOperation(MacroFrameOp op, int32_t arg) = 0;
    // A print job runs (the application's print flag).
    virtual bool IsPrinting() = 0;

    // The message line: a phrase on and off, and a free text.
    virtual void AddMessage(uint16_t phrase) = 0;
    virtual void RemoveMessage(uint16_t phrase) = 0;
    virtual void ShowMessageText(const std::string& text) = 0;

    // One synthetic key event, down or up, that the key dispatch handles
    // like a front-panel key (it reaches the top context).
    virtual void SimulateKey(uint16_t virtualKey, bool down) = 0;

    // The context of a running macro (its halt and stop soft keys, beeping
    // hard keys, an idle knob), pushed on and popped off the dialog stack.
    virtual void PushMacroContext() = 0;
    virtual void PopMacroContext() = 0;

    // An information box, opened without a nested loop (open(), not exec()).
    // `closed` runs on the user-interface thread once it was confirmed; it
    // may run after the macro has ended.
    virtual void OpenBox(const std::string& text, const std::string& title, std::function<void()> closed) = 0;
};
