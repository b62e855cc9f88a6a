// The application object of TALVERN: the data-model objects and the table
// of the 37 data-model events the main loop waits on, the start-up with the
// starter's handshake, the power-on defaults and the power-on setting, the
// main loop over window messages and data-model events, and the key
// dispatch of the front panel.
//
// One per process, made after the QApplication (a QApplication cannot exist
// before main runs); InitInstance, then Run. Everything here belongs to the
// user-interface thread, except the waiter thread that watches the events.
#pragma once

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/measinidata.h"
#include "platform/handshake/handshake.h"
#include "platform/os/event.h"
#include "platform/os/shared_memory.h"
#include "talvern/shell/shellapp.h"

#include <QObject>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAppMacroHost;
class CDataEventWaiter;
class CMacroClock;
class CMacroPlayer;
class CSteadyMacroClock;
class CDeviceSettings;
class CDisplayData;
class CDocumentary;
class CEventTable;
class CHwData;
class CLandmarkEventTable;
class CLandmarkTable;
class CMainFrame;
class CMarkerData;
class CMeasParameters;
class CPopupMenu;
class CPopupMenus;
class CPrinterSettings;
class CScanTrace;
class CScreenSaver;
class CTraceHandle;
class CioHandle;
class QKeyEvent;

// Indexes of the wait-handle table; a lower index is handled first.
enum WaitIndex : uint16_t {
    kWaitCurrentTrace = 0,
    kWaitTraceData = 1,
    kWaitResetRequest = 2,
    kWaitMeasStart = 3,
    kWaitMeasStop = 4,
    kWaitMeasParams = 5,
    kWaitTraceStyle = 6,
    kWaitUserMode = 7,
    kWaitZoomMode = 8,
    kWaitZoom = 9,
    kWaitAnalysis = 10,
    kWaitDisplayMode = 11,
    kWaitAutoOffset = 12,
    kWaitTimeDate = 13,
    kWaitFileName = 14,
    kWaitStorage = 15,
    kWaitIOSettings = 16,
    kWaitActiveMarker = 17,
    kWaitMarkerData = 18,
    kWaitAutoMeas = 19,
    kWaitAvgTime = 20,
    kWaitRefIndex = 21,
    kWaitScatter = 22,
    kWaitPrinter = 23,
    kWaitScanStart = 24,
    kWaitScanStop = 25,
    kWaitMessageLine = 26,
    kWaitPrintStart = 27,
    kWaitPrintStop = 28,
    kWaitEvTblChanged = 29,
    kWaitLengthUnit = 30,
    kWaitLossAttMode = 31,
    kWaitEvTblNew = 32,
    kWaitTerminate = 33,
    kWaitError = 34,
    kWaitLandTblNew = 35,
    kWaitLandTblChanged = 36,
};

class COtdrApp : public CShellApp {
public:
    static constexpr uint32_t kNumWaitHandles = 37;
    static constexpr char kRevision[] = "4.3 Feb 11 2000";
    static constexpr std::chrono::milliseconds kIdleTimeout{300000};
    static constexpr std::chrono::milliseconds kHandshakeStep{100};
    static constexpr uint16_t kNoTraceYet = 10;
    // The factory power-on setting and where it is recalled from.
    static constexpr char kFactorySettingPath[] = "C:\\TALVERN\\BIN\\DEFAULT.SET";
    static constexpr char kSettingsFolder[] = "C:\\QM6203\\CONFIG\\";
    static constexpr char kDefaultSettingName[] = "DEFAULT.SET";

    // `startEvent`: the name the starter gave on the command line; empty
    // when the program runs alone. `startEnds`: what ends the wait for the
    // starter's release before it comes (the program's end signals, the
    // starter's end); InitInstance then gives 0 and nothing of the start-up
    // after the release runs.
    explicit COtdrApp(std::string startEvent = {}, handshake::WaitEnds startEnds = {});
    ~COtdrApp() override;

    // The start-up: 1 when the program goes on to Run, 0 when it must end
    // (its reason shown).
    int InitInstance();
    // The main loop until the quit; then the other processes are told to end.
    // The exit code.
    int Run();
    // Run in steps, for tests that drive the loop themselves: StartLoop
    // handles what start-up left signalled and starts the waiter; the loop
    // then runs in the Qt event loop; EndLoop tells the other processes to
    // end and stops the waiter. Quit ends a running Run.
    void StartLoop();
    int EndLoop();
    void Quit();

    void CreateDataObjects();
    void PushInitialContext();
    void ResetWaitEvent(int32_t index) override;

    // Power-on defaults and power-on setting.
    void SetPowerOnDefaults();
    static uint16_t NominalWavelength(uint16_t wavelength);
    void RecallPowerOnSetting();
    void InitCurrentTrace();
    // The same at start-up: a kept trace leaves the power-on setting in the
    // working copy.
    void InitCurrentTraceAtStartUp();
    // Makes `slot` current (its event refreshes the panes); the working copy
    // stays as it was.
    void SelectKeepingTheSetting(uint16_t slot);

    // Key dispatch: one key-down of the current message to the handlers of
    // the top context; 1 handled or swallowed, 0 left to the focused window.
    int32_t DispatchKey(int32_t systemKey);

    // The handling of wait handle `index` (reset first): the screen, the
    // menus and a few settings files follow what changed.
    virtual void OnDataEvent(uint16_t index);

    // The update operations the dispatch shares with printing and the macro
    // player. Positions are mm of the trace view's distance scale.
    static constexpr int kSavedMarkers = 7;   // four splice markers, then three reflectance markers
    static constexpr uint16_t kMaxReflectanceEvents = 200;
    static constexpr int32_t kReflectanceLevelOffset = 75535;
    static constexpr uint16_t kNoSpliceLoss = 0x8000;
    void UpdateLossReadOuts(int16_t trace, int32_t flag) override;
    void OnCurrentTraceChanged();
    void RefreshTraceSlots(int32_t show);
    void SaveAnalysisMarkerPositions(int32_t positions[kSavedMarkers], int16_t trace);
    void RestoreAnalysisMarkers(const int32_t positions[kSavedMarkers]);
    void DeleteLandmarksOutOfRange(CLandmarkTable* table, int32_t start, int32_t stop);
    void BuildReflectanceEventTable();
    void UpdateMenuChecks();
    void EnableContinueMeasurement();
    void DisableContinueMeasurement();
    int32_t ContinueMeasurementAvailable() const override { return m_MeasurementStopped; }
    void StoreVerticalOffsets(int16_t trace);

    // The merged event and landmark table of the current trace; the
    // application owns it and builds it anew when a table changed.
    CLandmarkEventTable* GetLandmarkEventTable() override { return m_pLandmarkEventTable.get(); }
    CLandmarkEventTable* RenewLandmarkEventTable() override;
    void DispatchPendingDataEvents() override;
    // The length unit given to the frame's panes (the dispatch calls it).
    void SetLengthUnit(int32_t unit) override;
    // The batch print of busy box 454: every file of m_pPrintFileList loaded
    // into the current trace slot and printed, one print at a time; F7
    // ends it.
    void PrintFileList() override;
    // The ends of print jobs handled so far (the batch waits for the next).
    uint32_t m_PrintEndCount = 0;
    void LeaveModal() override;

    // The shell's view of the frame.
    CSKeyPanel* GetSKeyPanel() override;
    CMessageLineDia* GetMessageLine() override;
    CTraceViewOps* GetTraceView() override;
    COverviewOps* GetOverviewPane() override;
    CParamBarOps* GetParamBar() override;
    void ClearHorizontalOffset() override;
    void SetHorizontalOffset(int32_t position) override;
    // The event table's: the frame's table filled, its section columns, the
    // knob handler of the table view.
    void FillEventTable() override;
    void SetEventTableEditMode(int32_t mode) override;
    CRPGHandler* NewEventTableKnobHandler() override;
    // The refractive-index knob over the top context (soft key 3 of the
    // further functions; the Settings menu's whole-fibre command reuses it):
    // the scan stopped, the editing context pushed when no parameter is
    // selected, and the bar's refractive-index field highlighted.
    void OpenRefractiveIndexEditor() override { PushRefractiveIndexContext(1); }
    void PushRefractiveIndexContext(uint8_t singleSector);
    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    // The frame's trace-file operations (filecommands.cpp).
    int32_t CloseTrace(uint16_t trace, int32_t redraw) override;
    int32_t LoadTrace(const char* path) override;
    void SelectTrace(uint16_t trace) override;
    void ApplyTraceHorizontalOffset() override;
    void FormatFloppy(int32_t highDensity) override;
    void TrimLandmarksToRange() override;
    // The hard keys' commands of the frame (its command table carries them).
    void OnModeAveraging() override;
    void OnModeRefresh() override;
    void OnViewTrace() override;
    void EnterReflChartMode() override;
    void OpenMeasurementParameterDialog() override;
    void RedrawEventTableThresholds() override;

    // The frame's event edit, display modes, return-loss chart and analysis
    // markers (the shell's defaults without a frame).
    void BeginEventEdit(int32_t kind, int32_t addNew) override;
    void ShowEventEditPrompt(int32_t firstStep) override;
    void CommitEventEdit(SpliceMarker_st splice, ReflexMarker_st reflex) override;
    void EndEventEdit() override;
    void SetDisplayMode(int32_t mode) override;
    void EnableDisplayModeMenus(int32_t mode) override;
    void RestoreTraceBackup() override;
    void SwitchToReturnLossChart() override;
    void CalcReturnLossChart() override;
    void SetAnalysisMode(int32_t force) override;
    void RefreshAnalysisMode() override;

    // The Config commands' file lists and the File menu's choice of traces
    // to print (filecommands.cpp).
    void OpenPrinterSetupDialog() override;
    void OpenPowerOnSettingDialog() override;
    void OpenUserKeyDialog(int32_t assign) override;
    void OpenPrintTracesDialog() override;
    // The service floppy's printer set-up: the Config command's dialog.
    void OpenPrinterSetup() override;

    // The popup menus of the soft keys (they exist from construction on).
    CPopupMenuOps& GetPopupMenus() override;
    CPopupMenus& PopupMenus() { return *m_pPopupMenus; }
    // Loads menu resource `id` (108) into the popup menus, in the language
    // loaded, with the language list of the phrase file, the bus and network
    // items by the fitted options and every check mark from the settings.
    void TranslateMenus(uint16_t id);
    void OpenPopupMenu(int32_t which) override;
    void OnMenuCommand(uint32_t id) override;
    void SetOffsetItemText(char letter) override;
    void SetMenuCheck(uint32_t command, int32_t checked) override;
    void SetCommentLabelItemText(uint16_t label) override;
    void SetCommentItemText(uint16_t comment) override;

    // --- the macro player and the macro menu (macrocommands.cpp) ---------
    // The macro state lives with the player's hand-off (CMacroControl); the
    // shell's setter asks it for the moves the shell's callers make.
    int32_t GetMacroState() const override;
    void SetMacroState(int32_t state) override;
    int16_t PlayMacro(const char* path) override;
    void PushMacroContext() override;
    void ResumeMacroThread() override;
    void HaltMacro() override;
    void StopMacro() override;
    // The macro menu's commands.
    void OnStartRecording();
    void OnStopRecording();
    void OnSelftest();
    void OnAbout();
    // What the macro menu shows for item `command` in the macro state now
    // (the menus ask it when the menu opens): enabled, and the phrase of the
    // Halt item's text (0 for the others). It sets the help context and
    // the message line as the menu-state handlers do.
    struct MacroItemState {
        bool enabled = false;
        uint16_t textPhrase = 0;
    };
    MacroItemState OnUpdateMacroItem(uint32_t command);
    // The player's clock (tests; before the first macro plays). Null
    // restores the real one.
    void SetMacroClock(CMacroClock* clock) { m_pMacroClock = clock; }
    // The player, made at its first use.
    CMacroPlayer& MacroPlayer();

    // --- members of the application, in the order the instrument keeps them
    CDialogStack& DialogStack() { return m_DialogStack; }

    // The fifteen data-model objects (null when one could not be made).
    std::unique_ptr<CioHandle> m_pIoHandle;
    std::unique_ptr<CDisplayData> m_pDisplayData;
    std::unique_ptr<CTraceHandle> m_pTraceHandle;
    std::unique_ptr<CMeasParameters> m_pMeasParameters;
    std::unique_ptr<CHwData> m_pHwData;
    std::unique_ptr<CMarkerData> m_pMarkerData;
    std::unique_ptr<CDeviceSettings> m_pDeviceSettings;
    std::unique_ptr<CPrinterSettings> m_pPrinterSettings;
    std::unique_ptr<CDocumentary> m_pDocumentary;
    std::unique_ptr<CEventTable> m_pEventTable;
    std::unique_ptr<CLandmarkTable> m_pLandmarkTable;
    std::unique_ptr<CLandmarkEventTable> m_pLandmarkEventTable;
    std::unique_ptr<CCommunicate> m_pCommunicate;
    std::unique_ptr<CScanTrace> m_pScanTrace;
    // The fifteenth, DEVICE.INI, is the shell's m_DevIniData.

    std::array<EventHandle, kNumWaitHandles> m_hWaitHandles{};
    uint32_t m_nWaitHandles = 0;
    std::optional<os::Event> m_hMirqMsgReceived;
    std::optional<os::Event> m_hScanTraceRunning;
    std::string m_StartDirectory;  // the working folder: DEVICE.INI's

    // The trace-data count (m_TraceDataCount), the parameter selection
    // (m_ParameterSelection) and the calibrated wavelengths
    // (m_WavelengthCount, m_CalibratedWavelength) are the shell's, for the
    // parameter editors below the application.
    uint16_t m_LastTraceWithSamples = kNoTraceYet;
    uint16_t m_DrawnTrace = 0;
    uint16_t m_LastChosenTrace = 0;
    int32_t m_MeasurementStopped = 0;
    int32_t m_ReZoomPending = 0;
    int32_t m_KeysLocked = 1;
    int32_t m_FactorySettingRestored = 0;
    int32_t m_ScreenSaverRunning = 0;
    uint16_t m_LastKey = 0;

    // The module's nominal bands (nm; 0 none); their count and calibrated
    // wavelengths are the shell's (m_WavelengthCount, m_CalibratedWavelength).
    uint16_t m_NominalWavelength[2] = {0, 0};

    CMeasIniData m_MeasIniData;
    int32_t m_SavedAnalysisMode = -1;
    // The return-loss table of a reflectance measurement: sample index and
    // value pairs.
    uint16_t m_RLTable[260] = {};
    // The analysis markers kept across a measurement start (mm).
    int32_t m_SavedAnalysisMarkers[kSavedMarkers] = {};
    // No measurement started yet since the program started; the range of
    // the working parameters at the last first trace of a measurement (the
    // sample distance of sector 0 in 1/1000 mm, start and stop in mm).
    int32_t m_FirstMeasurement = 1;
    uint32_t m_RememberedSampleDistance = 0;
    int32_t m_RememberedStart = 0;
    uint32_t m_RememberedStop = 0;
    // The power-on setting's name is the shell's m_PowerOnSetting.

    // Sample count of slot 0 before start-up, so that the start-up gives
    // slot 0 back what it held (see SetPowerOnDefaults); set while slot 0
    // holds the second wavelength's stand-in count instead of samples.
    uint16_t m_Slot0PointsAtStart = 0;
    bool m_Slot0StandIn = false;
    // Markers A, B and C of each slot as the start-up found them (sample
    // indexes): a kept trace's read-outs start there.
    uint16_t m_MarkersAtStart[4][3] = {};
    // The A-B read-out mode the read-out pane is to show (1..4).
    int32_t m_ABReadOutMode = 1;
    // The measurement process, the scan worker or the print process was
    // seen gone (and said so).
    bool m_MeasurementProcessGone = false;
    bool m_ScanWorkerGone = false;
    bool m_PrintProcessGone = false;
    // One look at the three: each one's end is told once, and what it left
    // is cleared.
    void WatchProcesses();

    // The current message of the main loop: the key event being dispatched.
    const QKeyEvent* m_pCurrentKey = nullptr;
    // Caps Lock as its key events leave it: locked on, or held down.
    bool m_CapsLockOn = false;
    bool m_CapsLockHeld = false;

    // The screen saver over the frame; null before the frame exists.
    CScreenSaver* GetScreenSaver() const;
    // The loop's idle time-out starts anew (input or a data-model event).
    void NoteActivity();
    // Data-model events handled so far (tests and the benchmark).
    uint64_t GetDataEventCount() const { return m_DataEventCount; }
    // The index of the lowest signalled wait handle; -1 when none is.
    int LowestSignalled() const;

private:
    // The filter ahead of every widget and the receiver of the waiter's posts.
    class CMainLoop : public QObject {
    public:
        explicit CMainLoop(COtdrApp& app) : m_app(app) {}
        bool eventFilter(QObject* watched, QEvent* e) override;
        bool event(QEvent* e) override;

    private:
        COtdrApp& m_app;
    };
    friend class CMainLoop;

    // The handshake with the starter and "_PROCESSINFOS_"; false when the
    // program must end.
    bool StartHandshake();
    // The loop's filter, ahead of every widget (and behind the knob driver's,
    // which is installed later and so sees its keys first).
    void InstallLoopFilter();
    void SelectLanguage();
    void CreateMainFrame();
    void FillWavelengthTable(uint32_t scatter[2]);
    // The watch over the measurement process, the scan worker and the print
    // process (processwatch.cpp): a poll on the clock while the loop runs.
    void StartProcessWatch();
    void StopProcessWatch();
    void ClearMeasurementOfAGoneProcess();
    void ClearScanOfAGoneWorker();
    void ClearPrintOfAGoneProcess();
    // Whether the instrument's start is over: our starter has ended, or we
    // run alone (no start event). Told no starter (a test's application),
    // we cannot tell, and it never is.
    bool StartIsOver() const;
    // The data model learns it once, at the first look that finds it so.
    void NoteEndOfStart();
    // The slot holds a trace of its own (not the stand-in count).
    bool SlotHoldsATrace(uint16_t slot) const;
    bool CurrentSlotHoldsATrace() const;
    // The working parameters into the current slot, unless it holds a trace.
    void FlushIntoAnEmptySlot();
    void ChooseCurrentTrace(bool keepTheSetting);
    // The read-out panes at the current trace's markers of the start.
    void PlaceReadOutsAtKeptMarkers();
    // One data-model event in the loop's terms: handled, and the terminate
    // event ends the program.
    void HandleDataEvent(uint16_t index);
    // Every signalled event, lowest index first (at most a round of them).
    void DrainDataEvents();
    void OnDataReady();
    // The main loop's treatment of input; true when it took the event.
    bool OnKeyPress(QKeyEvent* event);
    bool OnKeyRelease(QKeyEvent* event);
    void OnKnobMessage(int16_t steps);
    void OnRunStopPressEnded() override;
    void OnEndOfHelp();
    void StartScreenSaver();

    // The rows of the dispatch that take more than a line.
    void OnCurrentTraceEvent(int16_t current);
    void OnTraceDataEvent(int16_t current);
    void OnMeasurementStartEvent(int16_t current);
    void OnMeasurementStopEvent(int16_t current);
    void OnScanStartEvent();
    void OnTablesEvent(int16_t current);
    void OnUserModeEvent();
    // "Set Hor. Offset" and "Clear Hor. Offset" follow the display mode and
    // the current trace's file type.
    void UpdateHorizontalOffsetItems();
    // The first trace of a measurement went to a new range: the whole trace.
    void ZoomWholeNewTrace(int16_t current);
    // The data model's analysis mode and the trace display's marker mode.
    void SetAnalysisAndMarkerMode(analysis_mode mode);
    void OnIdleTimer();
    void ArmIdleTimer(std::chrono::milliseconds delay);

    std::unique_ptr<CSteadyMacroClock> m_pSteadyMacroClock;
    CMacroClock* m_pMacroClock = nullptr;
    std::unique_ptr<CAppMacroHost> m_pMacroHost;
    std::unique_ptr<CMacroPlayer> m_pMacroPlayer;

    std::string m_StartEventName;
    handshake::WaitEnds m_StartEnds;
    std::optional<os::Event> m_StartEvent;
    std::optional<os::SharedMemory> m_ProcessInfos;
    // The frame's menu-state handlers, before a menu shows.
    void OnUpdateMenu(CPopupMenu& menu);

    std::unique_ptr<CPopupMenus> m_pPopupMenus;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::unique_ptr<CMainLoop> m_pLoop;
    std::unique_ptr<CDataEventWaiter> m_pWaiter;
    bool m_DataHeld = false;
    // The end of help that came while a nested loop ran.
    bool m_EndOfHelpHeld = false;
    // Key presses and knob turns that came while a run/stop press waited for
    // its release, in their order.
    std::vector<std::function<void()>> m_HeldInput;
    bool m_LoopRunning = false;
    uint32_t m_ProcessWatchTimer = 0;
    bool m_StartOverNoted = false;
    bool m_Quitting = false;
    uint64_t m_DataEventCount = 0;
    std::chrono::milliseconds m_LastActivity{0};
    uint32_t m_IdleTimer = 0;
};

// The process's application object, or null before one exists.
COtdrApp* GetOtdrApp();
