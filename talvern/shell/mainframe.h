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

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CABReadOutDia;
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
    // Event bar on or off: the trace window's flag and a redraw.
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
    // A print request placed; a refusal is reported (340 while the last
    // one is still pending).
    static void PlacePrintRequest(print_identifier id, CFileList* list);
    void SetRemoteInterface(netw_state state);
    void StorePrinterLayout();
    void TogglePrintSwitch(int (CPrinterSettings::*get)() const, int16_t (CPrinterSettings::*set)(int));
    static void TurnKnob(int16_t steps);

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
