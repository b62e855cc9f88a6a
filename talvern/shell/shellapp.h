// What the shell's classes reach of the application object and of the main
// frame: the top UI context (kept by the dialog stack), the main window, the
// label panel, the Easy-mode user keys, the help context and the knob state.
//
// The program's application object derives from CShellApp and the main frame
// answers the frame's part through the virtual getters; there is one per
// process, reached with GetShellApp(). Everything here belongs to the
// user-interface thread.
#pragma once

#include "dravisk/model/devinidata.h"
#include "dravisk/model/structs.h"
#include "talvern/shell/dialogstack.h"

#include <QString>

#include <cstdint>
#include <memory>

class CHKeyHandler;
class CLandmarkEventTable;
class CMessageLineDia;
class CRPGHandler;
class CSKeyHandler;
class CSKeyPanel;
class CTraceViewOps;
class QWidget;
namespace os {
class MacroStream;
}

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
    virtual int32_t GetMacroState() const { return m_MacroState; }
    virtual void SetMacroState(int32_t state) { m_MacroState = state; }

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
    // Pushes the network set-up dialog over the top context, through the
    // opener the dialogs install (SetNetworkSetupOpener); a beep without one.
    virtual void OpenNetworkSetup();
    // The modal busy box "MESSAGEDLG" with its message (405 and 431 format the
    // floppy): 0 after it ran, -1 when the box cannot be opened.
    virtual int32_t RunBusyMessageBox(uint16_t message);
    // The merged event and landmark table of the current trace; null when
    // there is none.
    virtual CLandmarkEventTable* GetLandmarkEventTable() { return nullptr; }
    // The last event comment typed, initial text of new landmarks and
    // comments.
    virtual QString GetLastObjectText() const { return m_LastObjectText; }
    virtual void SetLastObjectText(const QString& text) { m_LastObjectText = text; }
    // Main-frame operations that Save As and the event comment call; without
    // a frame the first two refuse with a beep and no event lies near.
    // Puts back the current trace's samples that the return-loss chart
    // replaced.
    virtual void RestoreTraceBackup();
    // Display mode 1..4 with its redraw.
    virtual void SetDisplayMode(int32_t mode);
    // The plain or commented event nearest to the position (mm), records
    // filled: 0 or 1 for the kind found, -1 when none lies near.
    virtual int32_t NearestEventOrLandmark(uint32_t position, EventDesc_st* event, RefEvent_st* landmark);
    // The main frame's message line; null while there is none.
    virtual CMessageLineDia* GetMessageLine() { return nullptr; }

    // When the current knob handler owes a knob message its acknowledgement:
    // acknowledges it to the knob driver and clears its pending mark.
    void AcknowledgeKnob();

    // Resets wait handle `index` of the data-model events, so that a change
    // the user interface made itself is not handled a second time; nothing
    // without the main loop.
    virtual void ResetWaitEvent(int32_t index);

    // The trace view pane's (talvern/display): the pane of the main frame;
    // null without a frame, and the handlers then beep.
    virtual CTraceViewOps* GetTraceView() { return nullptr; }
    // The text of the horizontal-offset menu item (command 33112) for the
    // active marker's letter; there are no menus without a frame.
    virtual void SetOffsetItemText(char /*letter*/) {}
    // The main frame's copy of the active-marker code (mrkr_state), set
    // whenever the trace view changes the active marker.
    int32_t m_ActiveMarkerCode = 1;
    // 1 after a zoom around a marker, 0 after the whole trace or a user
    // window; the event-placement prompt reads it.
    int32_t m_MarkerZoomFlag = 0;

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
    // The file of the macro being recorded: it stays open, and is the data
    // model's macro file, until recording stops.
    std::unique_ptr<os::MacroStream> m_pMacroFile;

    // The refusal sound of keys and commands that cannot act; tests listen.
    virtual void Beep(uint32_t frequency, uint32_t duration);
    // The macro player: starts the macro file (an instrument path) on the
    // macro thread; 0 when it runs, non-zero after reporting its own error.
    // Without a player it refuses with a beep.
    virtual int16_t PlayMacro(const char* path);
    // Pushes the context of a running macro (its halt and stop soft keys,
    // beeping hard keys, an idle knob); without a player nothing is pushed
    // and it beeps.
    virtual void PushMacroContext();
    // The frame's CloseTrace: empties the slot; 0 when it did, non-zero when
    // it refused (a running measurement, or no frame: a beep).
    virtual int32_t CloseTrace(uint16_t trace, int32_t redraw);

    // The process's DEVICE.INI; start-up gives it its folder, until then its
    // setters fail.
    CDevIniData m_DevIniData;

    // Replaces the merged event and landmark table by one built anew from
    // the event and landmark tables of the current trace (the old one is
    // deleted) and returns it; null without a frame.
    virtual CLandmarkEventTable* RenewLandmarkEventTable() { return nullptr; }

    // The popup-menu items that show trace-information label i and comment
    // i re-read their texts; there are no menus without a frame.
    virtual void SetCommentLabelItemText(uint16_t) {}
    virtual void SetCommentItemText(uint16_t) {}
    // The main frame's copies of the five trace-information comments.
    QString m_TraceInfoComments[5];

private:
    int32_t m_MacroState = 1;
    QString m_LastObjectText;
};

// The process's shell, or null before one exists.
CShellApp* GetShellApp();

// The opener of the network set-up dialog that CShellApp::OpenNetworkSetup
// calls (the dialogs are built on the shell, not the shell on them).
void SetNetworkSetupOpener(void (*opener)());
