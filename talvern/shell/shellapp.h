// What the shell's classes reach of the application object and of the main
// frame: the top UI context (kept by the dialog stack), the main window, the
// label panel, the Easy-mode user keys, the help context and the knob state.
//
// The program's application object derives from CShellApp and the main frame
// answers the frame's part through the virtual getters; there is one per
// process, reached with GetShellApp(). Everything here belongs to the
// user-interface thread.
#pragma once

#include "talvern/shell/dialogstack.h"

#include <cstdint>

class CHKeyHandler;
class CRPGHandler;
class CSKeyHandler;
class CSKeyPanel;
class QWidget;

inline constexpr int kUserKeyCount = 20;
inline constexpr int kUserKeyNameSize = 64;

class CShellApp {
public:
    // Becomes the process's shell (there must be no other).
    CShellApp();
    virtual ~CShellApp();
    CShellApp(const CShellApp&) = delete;
    CShellApp& operator=(const CShellApp&) = delete;

    // The main frame's label panel; null while there is none.
    virtual CSKeyPanel* GetSKeyPanel() { return nullptr; }
    // The main frame's macro state: 0 a macro plays, 1 none, 2..4 halted or
    // waiting, 5 recording.
    virtual int32_t GetMacroState() const { return 1; }

    // When the current knob handler owes a knob message its acknowledgement:
    // acknowledges it to the knob driver and clears its pending mark.
    void AcknowledgeKnob();

    // The top UI context, equal to the dialog stack's head after every
    // operation of the stack.
    QWidget* m_pCurrentDialog = nullptr;
    CSKeyHandler* m_pCurrentSKeyHandler = nullptr;
    CHKeyHandler* m_pCurrentHKeyHandler = nullptr;
    CRPGHandler* m_pCurrentRPGHandler = nullptr;
    CDialogStack m_DialogStack;

    QWidget* m_pMainWnd = nullptr;  // parent of the stacked dialogs
    uint32_t m_HelpContext = 0;     // help topic of the last key or command (1000000000 + n)
    // Set by a knob turn that only asks for a repaint of the trace window; the
    // repaint acknowledges the knob message and clears it.
    int32_t m_KnobMoveAwaitsRepaint = 0;
    // Easy-mode user keys: file names with extension, empty = unassigned.
    char m_UserKeyNames[kUserKeyCount][kUserKeyNameSize] = {};
    // The category the file commands set before they open a file dialog:
    // 0 traces, 1 settings, 2 macros.
    uint32_t m_FileCategory = 0;
    // The main frame's: set around constructing a file dialog whose list is
    // not a folder (the printers), so that it leaves the storage alone.
    int32_t m_SuppressStorageInit = 0;
};

// The process's shell, or null before one exists.
CShellApp* GetShellApp();
