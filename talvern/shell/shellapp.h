// What the shell's classes reach of the application object and of the main
// frame: the top UI context (kept by the dialog stack), the main window, the
// label panel, the Easy-mode user keys, the help context and the knob state.
//
// The program's application object derives from CShellApp and the main frame
// answers the frame's part through the virtual getters; there is one per
// process, reached with GetShellApp(). Everything here belongs to the
// user-interface thread.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/shell/dialogstack.h"

#include <QString>

#include <cstdint>

class CHKeyHandler;
class CLandmarkEventTable;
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

    // Main-frame operations that the questions and the event-placement prompt
    // call. The program's frame overrides them; without a frame they refuse
    // with a beep, and there is no merged table and no last text.
    virtual void BeginEventEdit(int32_t kind, int32_t addNew);
    virtual void ShowEventEditPrompt(int32_t firstStep);
    virtual void CommitEventEdit(SpliceMarker_st splice, ReflexMarker_st reflex);
    virtual void EndEventEdit();
    virtual void SwitchToReturnLossChart();
    virtual void EnterReflChartMode();
    // Clears the frame's horizontal offset; nothing to clear without a frame.
    virtual void ClearHorizontalOffset() {}
    // Pushes the network set-up dialog over the top context.
    virtual void OpenNetworkSetup();
    // Pushes a landmark text input: a new landmark at the position (add 1) or
    // the landmark there renamed (add 0), starting from text.
    virtual void OpenLandmarkInput(uint32_t position, int32_t add, const QString& text);
    // The modal busy box "MESSAGEDLG" with its message (405 and 431 format the
    // floppy): 0 after it ran, -1 when the box cannot be opened.
    virtual int32_t RunBusyMessageBox(uint16_t message);
    // The merged event and landmark table of the current trace; null when
    // there is none.
    virtual CLandmarkEventTable* GetLandmarkEventTable() { return nullptr; }
    // The last event comment typed, initial text of new landmarks.
    virtual QString GetLastObjectText() const { return {}; }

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
    // 1 while the event-placement prompt is open.
    int32_t m_EventPromptOpen = 0;
    // Easy-mode user keys: file names with extension, empty = unassigned.
    char m_UserKeyNames[kUserKeyCount][kUserKeyNameSize] = {};
    // The category the file commands set before they open a file dialog:
    // 0 traces, 1 settings, 2 macros.
    uint32_t m_FileCategory = 0;
    // The main frame's: set around constructing a file dialog whose list is
    // not a folder (the printers), so that it leaves the storage alone.
    int32_t m_SuppressStorageInit = 0;

    // Replaces the merged event and landmark table by one built anew from
    // the event and landmark tables of the current trace (the old one is
    // deleted) and returns it; null without a frame.
    virtual CLandmarkEventTable* RenewLandmarkEventTable() { return nullptr; }
};

// The process's shell, or null before one exists.
CShellApp* GetShellApp();
