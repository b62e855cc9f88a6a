// The main frame: the one window of TALVERN, 640 x 480 and without a frame
// of its own, titled "OTDR". The screen is the sum of its panes, each at its
// kept place; the frame owns them, routes the menu and accelerator commands
// through its command table, takes the knob messages that arrive while a
// nested loop runs, and re-labels its panes in the current language.
//
// The event table and the event information come with later parts of the
// program: they are created into the rectangles the frame keeps for them
// (PanePlace) and add their re-labelling with AddLanguageText.
#pragma once

#include "dravisk/model/structs.h"
#include "talvern/display/markerlabels.h"
#include "talvern/shell/childdia.h"
#include "talvern/shell/popupmenu.h"
#include "talvern/shell/popupmenuops.h"

#include <array>

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CABReadOutDia;
class CShellApp;
class CMarkerInfoDia;
class CRPGHandler;
class CFileList;
class CPrinterSettings;
class CEventInfoDia;
class CEventTableDia;
class CHorizontalOffset;
class CLossReadOutDia;
class CMessageLineDia;
class COverviewDia;
class CParamInfoDia;
class CReadOutPanes;
class CReturnLossDia;
class CScreenSaver;
class CSKeyPanel;
class CTraceViewDia;
class CTraceWnd;
class QKeyEvent;

class CMainFrame : public QWidget, public CMenuItemPainter {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    // The panes' places on the 640 x 480 screen (frame client coordinates).
    enum class Pane {
        TraceView,       // full layout
        TraceViewSmall,  // beside the event table
        EventTable,      // the trace view's rectangle
        SKeyPanel,
        Overview,
        ABReadOut,
        LossReadOut,
        ReturnLoss,      // instead of the two read-outs
        EventInfo,       // with the event table
        ParamBar,
        MessageLine,
    };
    static PaneRect PanePlace(Pane pane);

    // A menu or accelerator command. `member` null: the command is a later
    // part's and refuses with the beep (after the knob's acknowledgement);
    // `kind` says how the command is routed.
    enum class CommandKind {
        Menu,         // acknowledges the knob first, then acts
        Knob,         // an accelerator that turns or pushes the knob (no acknowledgement)
        MenuNoAck,    // a menu command that leaves the knob's message pending
        NoHandler,    // reaches no handler of the frame: nothing happens
    };
    struct Command {
        uint32_t id;
        const char* handler;  // the frame's member that carries it out
        void (CMainFrame::*member)();
        CommandKind kind;
    };
    static const std::vector<Command>& CommandTable();
    static const Command* FindCommand(uint32_t id);

    // An accelerator: a virtual key pressed without Alt, Ctrl or Shift, or a
    // character as typed (virtual key 0), and its command.
    struct Accelerator {
        uint16_t virtualKey;
        char character;
        uint32_t command;
    };
    static const std::vector<Accelerator>& AcceleratorTable();

    CMainFrame();
    ~CMainFrame() override;

    // A menu or accelerator command by id; false for an id the table does
    // not know.
    bool OnCommand(uint32_t id);
    // The accelerator of a key press, carried out; false when it has none.
    bool TranslateAccelerator(const QKeyEvent& key);

    // A pending knob message of the current knob handler is acknowledged
    // (every menu command does this before it acts).
    void AcknowledgeKnob();
    // Knob message inside a nested loop: the steps as they come.
    int32_t OnKnobTurn(int16_t steps);

    // Re-labels the panes in the current language.
    void UpdateLanguageTexts();
    // A later pane's own re-labelling, run by every UpdateLanguageTexts.
    void AddLanguageText(std::function<void()> relabel);
    // The A-B read-out pane shows mode 1..4.
    void SetABReadOutMode(int32_t mode);
    int32_t GetABReadOutMode() const { return m_ABReadOutMode; }

    // Closing commands of the submenus.
    void OnCloseEventsMenu();
    void OnCloseSettingsSubmenu();
    void OnCloseAnalysisSubmenu();
    void OnCloseFileSubmenu();
    void OnCloseViewSubmenu();
    void OnCloseConfigSubmenu();
    // Knob accelerators.
    void OnKnobUp();
    void OnKnobDown();
    void OnKnobPageUp();
    void OnKnobPageDown();
    void OnKnobPush();
    // The trace-information commands (the dialogs carry them out).
    void OnTraceInfo();
    // The Settings menu (settingscommands.cpp).
    void OnOptimizeResolution();
    void OnOptimizeDynamic();
    void OnOptimizeLinearity();
    void OnOptimizeStandard();
    void OnOptimizeMode5();
    void OnRefractiveIndexTotal();
    void OnRefractiveIndexPartial();
    void OnScatterTotal();
    void OnScatterPartial();
    void OnModeAveraging();
    void OnModeRefresh();
    void OnContinueMeasurement();
    void OnModeReflChart();
    void OnModeContinuousWave();
    void OnThresholdNonReflective();
    void OnThresholdReflective();
    void OnThresholdFiberEnd();
    void OnFrontConnectorThreshold();
    void OnStoreSetting();
    // The reflectance chart's measurement state with its help topic and check.
    void EnterReflChartMode();
    // The menu state of "Continue Measurement": the knob acknowledged, then
    // whether the item is enabled.
    bool OnUpdateContinueMeasurement();
    // The macro menu: recording, play, halt or continue, stop, copy and
    // delete, self-test, About.
    void OnStartRecording();
    void OnStopRecording();
    void OnPlayMacro();
    void OnCopyMacros();
    void OnDeleteMacros();
    void OnHaltMacro();
    void OnStopMacro();
    void OnSelftest();
    void OnAbout();

    // --- the trace-file commands of the File menu (filecommands.cpp) -------
    void OnFileOpen();
    void OnCloseAll();
    void OnCloseTrace0();
    void OnCloseTrace1();
    void OnCloseTrace2();
    void OnCloseTrace3();
    void OnCurrentTrace0();
    void OnCurrentTrace1();
    void OnCurrentTrace2();
    void OnCurrentTrace3();
    void OnFileRevision10();
    void OnFileRevision11();
    void OnFileSave();
    void OnFileSaveAs();
    void OnDeleteFiles();
    void OnDeleteTrace();
    void OnDeleteDirectory();
    void OnCreateDirectory();
    void OnFormatHighDensity();
    void OnFormatDoubleDensity();
    void OnCopyTraces();
    // The settings files of the Settings menu.
    void OnRecallSettings();
    void OnCopySettings();
    void OnDeleteSettings();
    // The file (an instrument path) into the current slot: 1 loaded, 0 when
    // the data model could not load it (the screen stays as it was).
    int32_t LoadTrace(const char* path);
    // Markers, zoom windows and analysis mode from the loaded marker record.
    void RestoreMarkerZoom();
    // Slot 0..3 becomes the current trace (error 45 while measuring).
    void SelectTrace(uint16_t slot);
    // Empties the slot; `select` then chooses a new current trace. 0 when it
    // did, 1 when a running measurement refused it (error 45).
    int32_t CloseTrace(uint16_t slot, int32_t select);

    // --- Analysis: events, comments, landmarks, analyses, two traces -----
    void OnAddNonReflectiveEvent();
    void OnAddReflectiveEvent();
    void OnDeclareEndEvent();
    void OnDeleteEvent();
    void OnEventComment();
    void OnDeleteEventComment();
    void OnLandmarkAddModify();
    void OnLandmarkDelete();
    void OnLandmarkDeleteAll();
    void OnAnalyseInsertionLoss();
    void OnAnalyseReflectanceLoss();
    void OnReadOutTwoPointLoss();
    void OnReadOutTwoPointAttenuation();
    void OnReadOutLsaAttenuation();
    void OnReadOutReturnLoss();
    void OnSubtractMeasurements();
    void OnTwoWayMeasurement();
    void OnScanTrace();
    void OnLockEventTable();

    // The event edit: kind 2 non-reflective, 5 reflective; addNew 1 a new
    // event, 0 the event at the start position modified.
    void StartAddEvent(int32_t kind);
    void BeginEventEdit(int32_t kind, int32_t addNew);
    void ShowEventEditPrompt(int32_t firstStep);
    void CommitEventEdit(SpliceMarker_st splice, ReflexMarker_st reflex);
    void EndEventEdit();
    int32_t IsEditingEvent() const { return m_Editing; }
    // The data model's analysis mode on the trace view's markers.
    void SetAnalysisMode(int32_t force);
    void RefreshAnalysisMode();
    // Where the last add or modify began (mm).
    static int32_t GetEditStartPosition() { return s_EditStartPosition; }

    // --- View: display modes, return-loss chart, style, offsets -----------
    void OnViewTrace();
    void OnViewEventTable();
    void OnViewReturnLossChart();
    void OnEventBar();
    void OnGrid();
    void OnLineSolid();
    void OnLineDotted();
    void OnTraceColor1();
    void OnTraceColor2();
    void OnTraceColor3();
    void OnTraceColor4();
    void OnTraceColor5();
    void OnTraceColor6();
    void OnTraceColor7();
    void OnTraceColor8();
    void OnAdjustLevel();
    void OnClearAdjustLevel();
    void OnCenterTrace();
    void OnSetHorizontalOffset();
    void OnClearHorizontalOffset();
    void OnEventsBeforeOffset();

    void SetDisplayMode(int32_t mode);
    void EnableDisplayModeMenus(int32_t mode);
    // The menu items of a display mode greyed or given back, and nothing else
    // (the menus rebuilt in another language take them again).
    void ApplyDisplayModeItems(int32_t mode);
    // The display mode's state of every mode item.
    static std::array<ItemState, kModeItemCount> DisplayModeMenuStates(int32_t mode);
    void ArrangePanes();
    void SetAuxiliaryWindows(int32_t on);
    void RestoreTraceBackup();
    // The samples backed up, the chart computed behind the busy box; false
    // when it could not be made (the samples are back).
    bool ShowReturnLossChart();
    void CalcReturnLossChart();
    void SwitchToReturnLossChart();
    // The slot's sample backup of the return-loss chart; null when none.
    const std::vector<uint16_t>* GetTraceBackup(uint16_t slot) const;
    // A start-up after a program that ended in chart mode: the samples of
    // every slot with a backup file back (see tracebackup.h).
    static void RestoreBackupsAtStartUp();

    // The Config popup's commands. The ten language items share one member,
    // which takes its language from the command's id.
    void OnEnableEasyMode();
    void OnLanguage();
    void OnDateTime();
    void OnUnitMeter();
    void OnUnitFeet();
    void OnUnitMiles();
    void OnStorageHardDisk();
    void OnStorageFloppy();
    void OnLoadMarkerZoom();
    void OnInternalPrinter();
    void OnExternalPrinter();
    void OnSetupExternalPrinter();
    void OnPowerOnSetting();
    void OnAssignUserKeys();
    void OnUnassignUserKeys();
    void OnRemoteQMIB();
    void OnRemoteSerialB();
    void OnSerialASettings();
    void OnSerialBSettings();
    void OnBusAddress();
    void OnLanSettings();
    void OnModemSetup();
    // The language of `code` (1 English .. 17 Turkish): phrases, soft-key
    // labels, menus and panes in it, stored in DEVICE.INI. False for a code
    // without a language item.
    bool SwitchLanguage(int32_t code);
    // The length unit (0 km, 1 kft, 2 mi) taken by the menus and the panes;
    // the data-model dispatch calls it when the unit has changed.
    void SetLengthUnit(int32_t unit);
    // 1 the internal printer, 2 the external one (anything else internal).
    void SetPrinterDevice(int32_t kind);
    // Whether a mouse is present decides the bus-address dialog; tests put
    // in their own answer (null: the input devices are asked).
    void SetMousePresentProbe(bool (*probe)()) { m_MousePresentProbe = probe; }

    // The File popup's printing commands.
    void OnPrintCurrent();
    void OnPrintAllLoaded();
    void OnPrintMultiple();
    void OnPrintDirectory();
    void OnCancelPrint();
    void OnPrintManual();
    void OnPrintLayoutTrace();
    void OnPrintLayoutEvents();
    void OnPrintLayoutMarkers();
    void OnPrintLayoutParameters();
    void OnPrintLayoutLogo();
    void OnPaperA4();
    void OnPaperLetter();

    CSKeyPanel* GetSKeyPanel() const { return m_pSKeyPanel; }
    CMessageLineDia* GetMessageLine() const { return m_pMessageLine; }
    COverviewDia* GetOverview() const { return m_pOverview; }
    CTraceWnd* GetTraceWnd() const;
    CTraceViewDia* GetTraceView() const { return m_pTraceView; }
    CParamInfoDia* GetParamInfo() const { return m_pParamInfo; }
    CABReadOutDia* GetABReadOut() const { return m_pABReadOut; }
    CLossReadOutDia* GetLossReadOut() const { return m_pLossReadOut; }
    CReturnLossDia* GetReturnLoss() const { return m_pReturnLoss; }
    CHorizontalOffset* GetHorizontalOffset() const { return m_pHorizontalOffset; }
    CEventTableDia* GetEventTable() const { return m_pEventTable; }
    CEventInfoDia* GetEventInfo() const { return m_pEventInfo; }
    CChildDia* GetTraceViewPane() const;
    CTraceLabels& GetTraceLabels() { return m_TraceLabels; }
    CScreenSaver* GetScreenSaver() const { return m_pScreenSaver; }
    // The active-marker code the trace view last set (the shell keeps the
    // frame's copy); 1 at start.
    int32_t GetStoredActiveMarker() const;
    // The display mode other than 2 last set (1 at start).
    int32_t GetLastTraceViewMode() const { return m_LastTraceViewMode; }
    int32_t GetSavedAnalysisMode() const { return m_SavedAnalysisMode; }
    void SetSavedAnalysisMode(int32_t mode) { m_SavedAnalysisMode = mode; }
    // Event bar on or off: check mark, DEVICE.INI, the data model, the trace
    // window's flag and a redraw.
    void SetEventBar(int32_t on);
    // The command being carried out (0 outside OnCommand).
    uint32_t GetCurrentCommand() const { return m_CurrentCommand; }

    // The owner-drawn menu items: the four trace slots (a circle on the
    // current one, the trace colour, the file name or the empty-slot text)
    // and the four colour samples.
    QSize OnMeasureMenuItem(uint32_t id, const QFont& font) override;
    void OnDrawMenuItem(uint32_t id, const MenuDrawItem& item) override;
    // A trace colour's palette index as the slot items draw it (black for
    // an index outside the six).
    static QColor SlotColour(uint16_t index);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The trace view at its place, linked to the labels and the overview
    // (which must exist first).
    void CreateTraceView();
    void PressSoftKey(int key);
    void SetOptimizationCommand(int32_t optimization);
    void SetMeasurementStateCommand(int32_t state);
    void ThresholdCommand(uint32_t mode);
    // 0 the scatter column, 1 the refractive-index column.
    void OpenSectionEditor(int32_t column);
    // A print request placed; a refusal is reported (340 while the last
    // one is still pending).
    static void PlacePrintRequest(print_identifier id, CFileList* list);
    void SetRemoteInterface(netw_state state);
    void StorePrinterLayout();
    void TogglePrintSwitch(int (CPrinterSettings::*get)() const, int16_t (CPrinterSettings::*set)(int));
    static void TurnKnob(int16_t steps);
    // The command's help topic; the application, null without one.
    static CShellApp* SetHelp(uint32_t topic);
    static bool ScanWorkerRunning();
    static int16_t CurrentSlot();
    // The position of the active marker (mm) on the trace view's scale.
    int32_t ActiveMarkerPosition();
    // Marker C on the active marker's sample, the loss read-out there, C active.
    void PutCOnActiveMarker(mrkr_state active);
    // Marker C put onto the active marker for a command, and back.
    void MoveMarkerCOntoActive();
    void RestoreMarkerC();
    int32_t LossReadOutPosition() const;
    static int32_t NearestEvent(uint32_t position, EventDesc_st* event, RefEvent_st* landmark);
    void SetReadOutPosition(int32_t mm);
    void StopScanAndNewTableWait();
    void SetTraceColor(uint16_t colour);
    void SetAnalysisAndMarkers(analysis_mode mode, int32_t markerMode);
    void TwoTraceContext(int32_t subtraction);

    // The panes, in the order they are created.
    CParamInfoDia* m_pParamInfo = nullptr;
    CABReadOutDia* m_pABReadOut = nullptr;
    CLossReadOutDia* m_pLossReadOut = nullptr;
    CReturnLossDia* m_pReturnLoss = nullptr;
    CTraceViewDia* m_pTraceView = nullptr;
    COverviewDia* m_pOverview = nullptr;
    CSKeyPanel* m_pSKeyPanel = nullptr;
    CEventTableDia* m_pEventTable = nullptr;
    CEventInfoDia* m_pEventInfo = nullptr;
    CMessageLineDia* m_pMessageLine = nullptr;
    CHorizontalOffset* m_pHorizontalOffset = nullptr;
    // The trace view's link to the three read-out panes.
    std::unique_ptr<CReadOutPanes> m_pReadOuts;
    CTraceLabels m_TraceLabels;
    CScreenSaver* m_pScreenSaver = nullptr;

    QString m_LastTypedText;
    // The event edit, in the instrument's order.
    int32_t m_Editing = 0;
    int32_t m_EventKind = 0;
    int32_t m_EditDisplayMode = 1;
    int32_t m_EditAnalysisMode = 0;
    int32_t m_AddEvent = 0;
    int32_t m_MarkerCPlaced = 0;
    int32_t m_Zoomed = 0;
    CMarkerInfoDia* m_pPrompt = nullptr;
    static int32_t s_EditStartPosition;
    // Marker C moved onto the active marker by a command: its index and the
    // marker that was active.
    int32_t m_MarkerCMoved = 0;
    uint16_t m_RememberedCIndex = 0;
    uint16_t m_RememberedActive = 0;
    // The table view's x-scale and analysis modes; the analysis mode when
    // the event table was opened from the menu.
    int32_t m_TableXScaleMode = 4;
    int32_t m_TableAnalysisMode = 0;
    static int32_t s_AnalysisModeAtTable;
    std::array<std::unique_ptr<std::vector<uint16_t>>, 4> m_TraceBackup;
    bool m_ChartFailed = false;
    int32_t m_LastTraceViewMode = 1;
    int32_t m_SavedAnalysisMode = 0;
    int32_t m_ABReadOutMode = 1;
    uint32_t m_CurrentCommand = 0;
    bool (*m_MousePresentProbe)() = nullptr;
    std::vector<std::function<void()>> m_languageTexts;
};

// The application's font for the language of `code`: with Chinese, a font
// that holds its glyphs comes first.
void ApplyLanguageFont(int32_t code);
