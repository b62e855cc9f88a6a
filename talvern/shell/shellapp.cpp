/*
 * Registers the process's shell object and supplies the behaviour its virtual methods have until a
 * derived class overrides them, mainly a beep, an empty body or a failure result. The working
 * logic here covers the error box, nested event loops, the message line and the search for the
 * nearest event. The error box and popup timer are tied together through m_pErrorPopup and
 * m_PopupTimerId, and take their time from Clock(), so a clock given to SetClock governs both.
 * CModalScope brackets a nested loop by raising the modal depth and lowering it again.
 */
#include "talvern/shell/shellapp.h"

#include "talvern/shell/menuhandlers.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/filelist.h"
#include "dravisk/model/landmarkeventtable.h"
#include "platform/os/macro_stream.h"
#include "platform/torvik/torvik.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/helphooks.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/helpmode.h"
#include "talvern/shell/messagedlg.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/uiclock.h"

#include <QApplication>
#include <QWidget>

#include <cassert>
#include <chrono>
#include <cstdlib>

namespace {
CShellApp* g_app = nullptr;
void (*g_networkSetupOpener)() = nullptr;
// A shown error box stays at least this long before the next replaces it.
constexpr std::chrono::milliseconds kErrorBoxMinimum{1000};
// Clock() reading taken when the latest box was built; it has meaning only while m_pErrorPopup is
// set.
std::chrono::milliseconds g_errorBoxShownAt{0};
}

CShellApp::CShellApp() : m_DialogStack(*this)
{
    assert(!g_app && "one shell per process");
    g_app = this;
}

// Members are destroyed after this body, so the data model lets go of the macro file before the
// unique_ptr closes it.
CShellApp::~CShellApp()
{
    // The data model must not keep a recording's file that closes here.
    if (m_pMacroFile)
        CDataObject().SetMacroFilePtr(nullptr);
    CCommunicate::RemoveFileList(m_pPrintFileList);
    if (g_app == this)
        g_app = nullptr;
}

void CShellApp::AcknowledgeKnob()
{
    // Clearing the mark along with the acknowledgement makes a second call a no-op, so one knob
    // message is not counted off twice.
    if (m_pCurrentRPGHandler && m_pCurrentRPGHandler->IsPending()) {
        uint32_t count = 0;
        torvik::RPGDecMsgCount(&count);
        m_pCurrentRPGHandler->ClearPending();
    }
}

void CShellApp::FillEventTable() {}

CPopupMenuOps& CShellApp::GetPopupMenus()
{
    static CPopupMenuOps none;
    return none;
}

void CShellApp::OpenPopupMenu(int32_t) { Beep(800, 500); }
CRPGHandler* CShellApp::NewEventTableKnobHandler() { return new CRPGHandler; }
void CShellApp::HaltMacro() { Beep(800, 500); }
void CShellApp::StopMacro() { Beep(800, 500); }
void CShellApp::OpenMeasurementParameterDialog() { Beep(800, 500); }
void CShellApp::OpenRefractiveIndexEditor() { Beep(800, 500); }
void CShellApp::SelectTrace(uint16_t trace) { CDataObject().SetCurrentTrace(trace); }

CShellApp* GetShellApp()
{
    return g_app;
}

void CShellApp::BeginEventEdit(int32_t, int32_t) { QApplication::beep(); }
void CShellApp::ShowEventEditPrompt(int32_t) { QApplication::beep(); }
void CShellApp::CommitEventEdit(SpliceMarker_st, ReflexMarker_st) { QApplication::beep(); }
void CShellApp::EndEventEdit() { QApplication::beep(); }
void CShellApp::SwitchToReturnLossChart() { QApplication::beep(); }
void CShellApp::EnterReflChartMode() { QApplication::beep(); }
void CShellApp::RestoreTraceBackup() { QApplication::beep(); }
void CShellApp::SetDisplayMode(int32_t) { QApplication::beep(); }
// Both kinds are looked up and the closer one wins; CheckVicinity returns 0 for a hit. With
// position 1000, a plain event at 990 and a commented one at 1004, the distances 10 and 4 give 1;
// with the commented one at 1010 the tie gives 0.
int32_t CShellApp::NearestEventOrLandmark(uint32_t position, EventDesc_st* event, RefEvent_st* landmark)
{
    CLandmarkEventTable* table = GetLandmarkEventTable();
    if (!table)
        return -1;
    EventDesc_st ownEvent{};
    RefEvent_st ownLandmark{};
    // Either output pointer may be null; the locals then stand in, since the distance comparison
    // reads e.position in any case.
    EventDesc_st& e = event ? *event : ownEvent;
    RefEvent_st& comment = landmark ? *landmark : ownLandmark;
    RefEvent_st scratch{};
    const int16_t plain = table->CheckVicinity(position, OUT_EVENT, e, scratch);
    // Copied now because the second lookup writes into the same event record.
    const int64_t plainPosition = e.position;
    const int16_t commented = table->CheckVicinity(position, OUT_EVENT_COMMENT, e, comment);
    if (plain != 0 && commented != 0)
        return -1;
    if (plain != 0)
        return 1;
    // Signed 64-bit arithmetic keeps the difference from wrapping when the event lies beyond the
    // position.
    const int64_t p = position;
    if (commented == 0 && std::llabs(p - plainPosition) > std::llabs(p - int64_t{e.position}))
        return 1;
    // The event record holds the plain event again.
    table->CheckVicinity(position, OUT_EVENT, e, scratch);
    return 0;
}

void CShellApp::Beep(uint32_t, uint32_t) { QApplication::beep(); }

int16_t CShellApp::PlayMacro(const char*)
{
    Beep(800, 500);
    return 1;
}

void CShellApp::PushMacroContext() { Beep(800, 500); }


CSKeyHandler* CShellApp::NewMacroSKeyHandler() { return new CMacroSKeyHandler; }
CRPGHandler* CShellApp::NewMacroKnobHandler() { return new CMacroRPGHandler; }
void CShellApp::OpenPrinterSetup() { Beep(800, 500); }

int32_t CShellApp::CloseTrace(uint16_t, int32_t)
{
    Beep(800, 500);
    return 1;
}

int32_t CShellApp::LoadTrace(const char*)
{
    Beep(800, 500);
    // Here 0 means failure, the reverse of CloseTrace and PlayMacro, where non-zero does.
    return 0;
}

void CShellApp::ResetWaitEvent(int32_t) {}

void CShellApp::CloseErrorPopup()
{
    if (!m_pErrorPopup)
        return;
    // The member is cleared before the box is touched, so a call arriving meanwhile finds no
    // popup. deleteLater leaves the destruction to the event loop, which matters when the box's
    // own event handler led here.
    QWidget* box = m_pErrorPopup;
    m_pErrorPopup = nullptr;
    box->hide();
    box->deleteLater();
}

void CShellApp::LeaveModal()
{
    if (m_ModalDepth > 0)
        --m_ModalDepth;
}

CUiClock& CShellApp::Clock()
{
    static CSteadyUiClock steady;
    return m_pClock ? *m_pClock : steady;
}

CModalScope::CModalScope(bool accelerators) : m_app(GetShellApp())
{
    if (!m_app)
        return;
    // Saved per scope, so nested scopes unwind in reverse: a popup menu's false inside a dialog's
    // true gives true back when the menu closes.
    m_savedAccelerators = m_app->m_ModalAccelerators;
    m_app->m_ModalAccelerators = accelerators;
    m_app->EnterModal();
}

CModalScope::~CModalScope()
{
    if (!m_app)
        return;
    // Restored before LeaveModal, so an override of that virtual already sees the outer loop's
    // setting.
    m_app->m_ModalAccelerators = m_savedAccelerators;
    m_app->LeaveModal();
}

// --- the error and busy boxes, the message line, the help mode ---------------

void CShellApp::ShowErrorBox()
{
    if (m_pErrorPopup) {
        // A box shown 300 ms ago causes a pause of 700 ms; one shown 1000 ms ago or longer is
        // replaced at once.
        const auto shown = Clock().Now() - g_errorBoxShownAt;
        if (shown < kErrorBoxMinimum)
            Clock().Pause(kErrorBoxMinimum - shown);
        CloseErrorPopup();
    }
    // Tested after the old box has closed, so help mode still removes that box and just shows no
    // new one.
    if (m_HelpMode)
        return;
    // Restarting the timer kills the one left from the previous box, which could otherwise close
    // the new box early.
    StartPopupTimer();
    m_pErrorPopup = new CErrorMessageDlg(m_pMainWnd);
    g_errorBoxShownAt = Clock().Now();
}

void CShellApp::StartPopupTimer()
{
    if (m_PopupTimerId != 0)
        Clock().KillTimer(m_PopupTimerId);
    m_PopupTimerId = Clock().StartTimer(std::chrono::milliseconds(m_PopupTimeout), [this] {
        // Zeroed first so that OnPopupTimer does not kill the timer that has just fired; its kill
        // branch serves calls made while a timer is still pending.
        m_PopupTimerId = 0;
        OnPopupTimer();
    });
}

void CShellApp::OnPopupTimer()
{
    if (m_PopupTimerId != 0) {
        Clock().KillTimer(m_PopupTimerId);
        m_PopupTimerId = 0;
    }
    CloseErrorPopup();
}

// The sign selects the action and the magnitude the phrase: 12 adds phrase 12, -12 removes it.
// Negating in 32 bits lets even -32768 become 32768, which fits the unsigned id.
void CShellApp::DriveMessageLine(int16_t id)
{
    CMessageLineDia* line = GetMessageLine();
    if (!line)
        return;
    if (id > 0)
        line->AddMessage(static_cast<uint16_t>(id));
    else if (id < 0)
        line->RemoveMessage(static_cast<uint16_t>(-int32_t{id}));
    else
        line->AddMessage(CMessageLineDia::kFreeText);
}

int32_t CShellApp::RunBusyMessageBox(uint16_t message)
{
    // Widgets need a QApplication; with no application object, or a plain QCoreApplication, the
    // cast yields null and no box is built.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return -1;
    CBusyMessageDlg box(message, m_pMainWnd);
    return box.Run();
}

void CShellApp::OnHelp()
{
    RunHelpCommand(*this);
}

void CShellApp::RemoveHelpHooks()
{
    DeInstallMouseHook();
    DeInstallKeyboardHook();
}

void CShellApp::FormatFloppy(int32_t) { Beep(800, 500); }
void CShellApp::CalcReturnLossChart() { Beep(800, 500); }
void CShellApp::PrintFileList() { Beep(800, 500); }
void CShellApp::OpenPrinterSetupDialog() { Beep(800, 500); }
void CShellApp::OpenPowerOnSettingDialog() { Beep(800, 500); }
void CShellApp::OpenUserKeyDialog(int32_t) { Beep(800, 500); }
void CShellApp::OpenPrintTracesDialog() { Beep(800, 500); }
void CShellApp::OnModeAveraging() { Beep(800, 500); }
void CShellApp::OnModeRefresh() { Beep(800, 500); }
void CShellApp::OnViewTrace() { Beep(800, 500); }

void SetNetworkSetupOpener(void (*opener)())
{
    // Passing null takes the opener out again, and OpenNetworkSetup goes back to beeping.
    g_networkSetupOpener = opener;
}

void CShellApp::OpenNetworkSetup()
{
    if (g_networkSetupOpener)
        g_networkSetupOpener();
    else
        QApplication::beep();
}
