// The stack of UI contexts: what the front panel does is decided by the
// context on top, a dialog (or the main frame) with its soft-key, hard-key
// and knob handlers.
//
// A push takes over every object passed non-null and makes it current; a
// null argument inherits the object current at that moment, which stays the
// property of the entry below. A pop deletes what its entry owns and makes
// the entry below current again, with its labels and knob divider. The first
// entry (the root context) is never popped.
//
// A popped dialog is hidden at once and deleted when control returns to the
// event loop: pops run inside the dialog's own event handlers (a click on one
// of its buttons), where deleting the widget at once would free it under the
// running handler. Handlers are deleted at once.
//
// User-interface thread only; another thread hands its pop to this one.
#pragma once

#include <cstdint>
#include <vector>

class CHKeyHandler;
class CRPGHandler;
class CShellApp;
class CSKeyHandler;
class QWidget;

struct DialogStackEntry {
    QWidget* dialog = nullptr;
    CSKeyHandler* softKeys = nullptr;
    CHKeyHandler* hardKeys = nullptr;
    CRPGHandler* knob = nullptr;
    uint32_t ownsDialog = 0;
    uint32_t ownsSoftKeys = 0;
    uint32_t ownsHardKeys = 0;
    uint32_t ownsKnob = 0;
};

class CDialogStack {
public:
    // The stack of `app`, whose current members it keeps.
    explicit CDialogStack(CShellApp& app);
    // Frees the entries but none of the objects in them: at the end of the
    // program the panes and handlers may already be gone.
    ~CDialogStack();
    CDialogStack(const CDialogStack&) = delete;
    CDialogStack& operator=(const CDialogStack&) = delete;

    void Push(QWidget* dialog, CSKeyHandler* softKeys, CHKeyHandler* hardKeys, CRPGHandler* knob);
    // Does nothing with one entry or none. A non-zero relabel also shows the
    // restored soft keys' page on the label panel.
    void Pop(int32_t relabel);
    void PopToRoot();
    // The head entry's handler := the new one, which the head entry owns from
    // then on; the old one is deleted when the head owned it, else it stays
    // with its owner below.
    void ReplaceSoftKeyHandler(CSKeyHandler* softKeys);
    void ReplaceHardKeyHandler(CHKeyHandler* hardKeys);
    void ReplaceKnobHandler(CRPGHandler* knob);

    // At the end of the program, once the contexts above the root are gone:
    // deletes the handlers the root entry owns (its dialog is the frame's).
    void FreeRootHandlers();

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i from the top (0 the head); null outside the stack.
    const DialogStackEntry* GetEntry(int i) const;

private:
    void MirrorHead();
    static void DeleteOwnedHandlers(DialogStackEntry& entry);

    CShellApp& m_app;
    std::vector<DialogStackEntry*> m_entries;  // the head is the last element
};
