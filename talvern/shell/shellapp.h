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

class CFileList;
class CHKeyHandler;
class CLandmarkEventTable;
class CMessageLineDia;
class CParamBarOps;
class CRPGHandler;
class CSKeyHandler;
class CSKeyPanel;
class CTraceViewOps;
class COverviewOps;
class CPopupMenuOps;
class CUiClock;
class QWidget;
namespace os {
class MacroStream;
}

inline constexpr int kUserKeyCount = 20;
inline constexpr int kUserKeyNameSize = 64;

class CShellApp {
public:
    // The window messages the main frame and the boxes share: the knob's
    // turn, which the knob driver posts, and the end of the help mode.
    static constexpr uint32_t kKnobMessage = 0x414;       // WM_USER+20
    static constexpr uint32_t kEndOfHelpMessage = 0x403;  // WM_USER+3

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
    // Sets the frame's horizontal offset to a position (mm); nothing to set
    // without a frame.
    virtual void SetHorizontalOffset(int32_t /*position*/) {}
    // Pushes the network set-up dialog over the top context, through the
    // opener the dialogs install (SetNetworkSetupOpener); a beep without one.
    virtual void OpenNetworkSetup();
    // The modal busy box "MESSAGEDLG" with its message: shows the phrase,
    // runs the message's operation once the phrase is drawn (398 the help,
    // 405 and 431 format the floppy, 420 the return-loss chart, 454 prints),
    // swallows the keys and clicks meanwhile and closes; 0 after it ran, -1
    // when the box cannot be opened.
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
    // The plain or commented event nearest to the position (mm) in the
    // merged table, records filled: 0 or 1 for the kind found (a plain event
    // on a tie), -1 when none lies near or there is no table.
    virtual int32_t NearestEventOrLandmark(uint32_t position, EventDesc_st* event, RefEvent_st* landmark);
    // The main frame's message line; null while there is none.
    virtual CMessageLineDia* GetMessageLine() { return nullptr; }

    // When the current knob handler owes a knob message its acknowledgement:
    // acknowledges it to the knob driver and clears its pending mark.
    void AcknowledgeKnob();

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

    // The event table's (talvern/display): fills the event table window
    // again; there is no window to fill without a frame.
    virtual void FillEventTable();
    // Draws the thresholds block of the event table window again (the
    // threshold dialogs change them); nothing without the window.
    virtual void RedrawEventTableThresholds() {}

    // The parameter bar's (talvern/display): the bar of the main frame, null
    // without a frame. The field the knob edits: 0 none, 1 start, 2 span,
    // 3 pulse width, 4 wavelength, 5 averaging time, 6 while the
    // refractive-index editor is open.
    virtual CParamBarOps* GetParamBar() { return nullptr; }
    int32_t m_ParameterSelection = 0;
    // The application's (talvern_app): the module's calibrated wavelengths
    // (nm, 0 none) and their number 0..2, known from start-up; the
    // trace-data events since the last measurement start.
    uint16_t m_WavelengthCount = 0;
    uint16_t m_CalibratedWavelength[2] = {0, 0};
    uint16_t m_TraceDataCount = 0;
    // A measurement started since this start-up: before one, a trace-data
    // event (a kept trace's chart written back) is no measurement's.
    bool m_MeasuredSinceStart = false;
    // The data-model dispatch's (talvern_app): the losses and reflectance at
    // C to the loss or return-loss pane, the A-B pane recalculated; nothing
    // without the panes.
    virtual void UpdateLossReadOuts(int16_t /*trace*/, int32_t /*flag*/) {}
    // The data-model dispatch's: 1 from a measurement's stop until the next
    // change of the measurement parameters (the last averaging may go on).
    virtual int32_t ContinueMeasurementAvailable() const { return 0; }
    // The popup menus' (talvern_app): the check mark of menu item `command`
    // (the horizontal offset's 33112, 33113, 33109); no menus without a frame.
    virtual void SetMenuCheck(uint32_t /*command*/, int32_t /*checked*/) {}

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

    // --- the trace-file commands' (talvern_app) --------------------------
    // The frame's LoadTrace: the file (an instrument path) into the current
    // slot, the open dialog closed on success; 1 loaded, 0 not (without a
    // frame: a beep, 0).
    virtual int32_t LoadTrace(const char* path);
    // The frame's horizontal-offset object takes the current trace's stored
    // offset; nothing to take it without a frame.
    virtual void ApplyTraceHorizontalOffset() {}

    // The name of the power-on setting (a file of the hard disk's settings
    // folder); empty for the factory setting.
    char m_PowerOnSetting[64] = {};
    // The recalled settings' landmarks outside the current trace's range go,
    // and their table-changed event is not handled again; nothing to trim
    // without the application's landmark table.
    virtual void TrimLandmarksToRange() {}

    // The process's DEVICE.INI; start-up gives it its folder, until then its
    // setters fail.
    CDevIniData m_DevIniData;
    // 1 when the menus' language list offers Chinese (the About box shows
    // it); each translation of the menus sets it anew.
    int32_t m_ChineseTextFlag = 0;

    // --- the main loop's -------------------------------------------------
    // Resets wait handle `index` (0..36) of the data-model events, after a
    // change the caller made itself, so that the main loop does not handle
    // it a second time. Without a main loop there is nothing to reset.
    virtual void ResetWaitEvent(int32_t index);
    // Data-model events wait while a nested event loop runs (a message box,
    // a busy box, a popup menu): every nested exec() runs inside a
    // CModalScope. A nested loop that must pass the events on (the batch
    // print) calls DispatchPendingDataEvents, which handles every event
    // signalled by then, lowest index first.
    void EnterModal() { ++m_ModalDepth; }
    virtual void LeaveModal();
    int32_t GetModalDepth() const { return m_ModalDepth; }
    // Whether the accelerator keys of the frame apply in the innermost
    // nested loop (they do in dialogs and boxes, not in popup menus).
    bool ModalAcceleratorsOn() const { return m_ModalAccelerators; }
    virtual void DispatchPendingDataEvents() {}
    // The error box shown by the error event; null when none is shown.
    // A key or a knob turn closes it (the box is destroyed).
    QWidget* m_pErrorPopup = nullptr;
    virtual void CloseErrorPopup();
    // Help mode: a help viewer is open and the help input filters are on.
    // Leaving it (the end-of-help message) takes the filters off.
    int32_t m_HelpMode = 0;
    uint32_t m_HelpHookHandle = 0;
    virtual void RemoveHelpHooks();
    // The clock of the user interface; tests put in their own (the shell
    // does not own it). Null restores the real one.
    CUiClock& Clock();
    void SetClock(CUiClock* clock) { m_pClock = clock; }

    // --- the error and busy boxes' and the help mode's (talvern/shell) ---
    // The error event's box: a box already shown stays at least 1000 ms and
    // is then replaced; in help mode nothing is shown. The popup timer
    // closes the box after the popup time-out.
    void ShowErrorBox();
    // The main frame's popup timer: (re)started with the popup time-out; when
    // it fires, the timer is forgotten and the error box closed.
    void StartPopupTimer();
    void OnPopupTimer();
    uint32_t m_PopupTimerId = 0;
    uint32_t m_PopupTimeout = 5000;  // ms
    // The message line of the main frame after "__ShowMessageLine": a
    // positive id adds its phrase, a negative one takes phrase -id off, 0
    // shows the free text once.
    void DriveMessageLine(int16_t id);
    // The main frame's help command: the help viewer at the help context's
    // topic, with the help input filters on (the help context pushed
    // before). See helpmode.h.
    virtual void OnHelp();
    // The operations the busy box runs for its message (405 and 431 format
    // the floppy, 420 computes the return-loss chart, 454 prints the file
    // list); without their owners they refuse with a beep.
    virtual void FormatFloppy(int32_t highDensity);
    virtual void CalcReturnLossChart();
    virtual void PrintFileList();
    // 1 while a print job runs (the print start and stop events set it).
    int32_t m_Printing = 0;

    // --- the hard keys' calls into later parts (talvern_app) -------------
    // The measurement-mode commands "averaging" and "refresh" of the
    // Settings menu; they refuse with a beep until the menus have them.
    virtual void OnModeAveraging();
    virtual void OnModeRefresh();
    // The View menu's "Trace" (the return-loss chart turned back into the
    // trace); a beep until the view commands exist.
    virtual void OnViewTrace();
    // The main frame's analysis mode (the data model's) applied to the trace
    // view's analysis markers (`force` places them anew in the same mode);
    // [analysis] fills it, nothing to apply until then.
    virtual void SetAnalysisMode(int32_t /*force*/) {}
    // The event table window leaves (0) or enters (1) its section editing;
    // nothing without the window.
    virtual void SetEventTableEditMode(int32_t /*mode*/) {}
    // The overview pane of the main frame; null without a frame.
    virtual COverviewOps* GetOverviewPane() { return nullptr; }

    // Replaces the merged event and landmark table by one built anew from
    // the event and landmark tables of the current trace (the old one is
    // deleted) and returns it; null without a frame.
    virtual CLandmarkEventTable* RenewLandmarkEventTable() { return nullptr; }

    // --- the data-model dispatch's calls into later parts (talvern_app) --
    // The popup menus' ([menus]): their check marks and enable states; the
    // default has no menus and changes nothing.
    virtual CPopupMenuOps& GetPopupMenus();
    // The main frame's ([analysis]): the analysis mode of a new current trace
    // (0 without points) given to the trace display and kept as the frame's;
    // the menu states of display mode 1..4. Nothing until then.
    virtual void RefreshAnalysisMode() {}
    virtual void EnableDisplayModeMenus(int32_t /*mode*/) {}
    // The main frame's ([printing], with the configuration commands): the
    // length unit (0 km, 1 kft, 2 mi) taken by the frame's panes; nothing
    // until then.
    virtual void SetLengthUnit(int32_t /*unit*/) {}
    // --- the print and configuration commands' dialogs ---------------------
    // Pushed over the top context by the Config and File commands, which set
    // the help topic first; without a frame they beep. The printer set-up is
    // opened with m_SuppressStorageInit set.
    virtual void OpenPrinterSetupDialog();
    virtual void OpenPowerOnSettingDialog();
    // assign 1: the user-key assignment, 0: the removal.
    virtual void OpenUserKeyDialog(int32_t assign);
    // The choice of trace files to print: its OK fills m_pPrintFileList and
    // runs the busy box 454, which prints them (PrintFileList).
    virtual void OpenPrintTracesDialog();
    // The file list of the last print request with a list (the batch's or
    // the directory's); the application owns it, null when there is none.
    // The batch's stays until its print run has used it.
    CFileList* m_pPrintFileList = nullptr;

    // A run/stop press that held the key loop has ended (its start is done):
    // the input and events it held go on. Nothing without a loop.
    virtual void OnRunStopPressEnded() {}
    // The macro player's ([macros]): the macro thread, suspended until the
    // measurement it waited for has ended, goes on; no player, no thread.
    virtual void ResumeMacroThread() {}

    // --- the soft keys' calls into the menus and later parts -------------
    // Popup menu 0..4 (Settings, Analysis, File, View, Config) opened under
    // the soft keys and tracked until it closes; its command runs after.
    // Without menus it beeps.
    virtual void OpenPopupMenu(int32_t which);
    // A command chosen in a popup menu, once the menu has closed; nothing
    // without a frame.
    virtual void OnMenuCommand(uint32_t /*id*/) {}
    // The event table's ([event table]): a fresh knob handler of the event
    // table; the plain one until then.
    virtual CRPGHandler* NewEventTableKnobHandler();
    // The macro player's ([macros]): halt or continue, and stop the macro
    // that plays; they beep until then.
    virtual void HaltMacro();
    virtual void StopMacro();
    // The measurement-parameter dialog ([settings]) and the refractive-index
    // editor of the parameter row ([event table]), pushed over the top
    // context; they beep until then.
    virtual void OpenMeasurementParameterDialog();
    virtual void OpenRefractiveIndexEditor();
    // The frame's choice of the current trace (the chart left, the analysis
    // markers kept, the display mode of the new trace); without a frame the
    // data model's current trace alone.
    virtual void SelectTrace(uint16_t trace);
    // 1 when the phrase table of the Chinese language was loaded at
    // start-up (the pulse widths then show "us").
    int32_t m_ChineseLanguageLoaded = 0;

    // --- the macro context's handlers -------------------------------------
    // The soft keys of a running macro (1 halt/continue, 2 stop) and its
    // knob, which only acknowledges.
    virtual CSKeyHandler* NewMacroSKeyHandler();
    virtual CRPGHandler* NewMacroKnobHandler();
    // The files part's ([files]): the printer set-up dialog that the service
    // floppy's ADDPRINTER opens; a beep until then.
    virtual void OpenPrinterSetup();

    // The popup-menu items that show trace-information label i and comment
    // i re-read their texts; there are no menus without a frame.
    virtual void SetCommentLabelItemText(uint16_t) {}
    virtual void SetCommentItemText(uint16_t) {}
    // The main frame's copies of the five trace-information comments.
    QString m_TraceInfoComments[5];

private:
    friend class CModalScope;
    int32_t m_MacroState = 1;
    QString m_LastObjectText;
    int32_t m_ModalDepth = 0;
    bool m_ModalAccelerators = true;
    CUiClock* m_pClock = nullptr;
};

// One nested event loop: data-model events wait until it has ended.
// `accelerators` false keeps the frame's accelerator keys out of it (a popup
// menu moves its selection with them). Without a shell it does nothing.
class CModalScope {
public:
    explicit CModalScope(bool accelerators = true);
    ~CModalScope();
    CModalScope(const CModalScope&) = delete;
    CModalScope& operator=(const CModalScope&) = delete;

private:
    CShellApp* m_app;
    bool m_savedAccelerators = true;
};

// The process's shell, or null before one exists.
CShellApp* GetShellApp();

// The opener of the network set-up dialog that CShellApp::OpenNetworkSetup
// calls (the dialogs are built on the shell, not the shell on them).
void SetNetworkSetupOpener(void (*opener)());
