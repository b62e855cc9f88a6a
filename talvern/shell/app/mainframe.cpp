#include "talvern/shell/app/mainframe.h"

#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "platform/torvik/torvik.h"
#include "talvern/dialogs/traceinfodia.h"
#include "talvern/display/eventinfodia.h"
#include "talvern/display/eventtabledia.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/overview.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/app/screensaver.h"
#include "talvern/shell/skeypanel.h"

#include <QCloseEvent>

#include <algorithm>
#include <QKeyEvent>
#include <QWindow>

namespace {

CShellApp* App()
{
    return GetShellApp();
}

}  // namespace

CShellApp* CMainFrame::SetHelp(uint32_t topic)
{
    CShellApp* app = App();
    if (app)
        app->m_HelpContext = topic;
    return app;
}

bool CMainFrame::ScanWorkerRunning()
{
    COtdrApp* app = GetOtdrApp();
    return app && app->m_hScanTraceRunning && app->m_hScanTraceRunning->IsSet();
}

int16_t CMainFrame::CurrentSlot()
{
    return static_cast<int16_t>(CDataObject().GetCurrentTrace());
}

PaneRect CMainFrame::PanePlace(Pane pane)
{
    auto at = [](int32_t x, int32_t y, int32_t w, int32_t h) { return PaneRect{x, y, x + w, y + h}; };
    switch (pane) {
    case Pane::TraceView:
    case Pane::EventTable: return at(0, 0, 554, 344);   // template 102: 277 x 172 dialog units
    case Pane::TraceViewSmall: return at(179, 365, 175, 99);
    case Pane::SKeyPanel: return at(556, 0, 78, 476);   // template 106
    case Pane::Overview: return at(0, 346, 180, 132);
    case Pane::ABReadOut: return at(180, 346, 174, 55);
    case Pane::LossReadOut: return at(180, 401, 174, 62);
    case Pane::ReturnLoss: return at(180, 346, 174, 117);
    case Pane::EventInfo: return at(180, 346, 174, 112);
    case Pane::ParamBar: return at(354, 346, 202, 117);
    case Pane::MessageLine: return at(180, 463, 376, 15);
    }
    return {};
}

CMainFrame::CMainFrame() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("OTDR"));
    CPopupMenu::SetItemPainter(this);
    setFixedSize(kWidth, kHeight);
    move(0, 0);
    setFocusPolicy(Qt::StrongFocus);

    // The panes, in the instrument's order, each placing itself. The trace
    // view links itself to the overview, which is therefore made first.
    m_pParamInfo = new CParamInfoDia(this);
    m_pABReadOut = new CABReadOutDia(this);
    m_pLossReadOut = new CLossReadOutDia(this);
    m_pReturnLoss = new CReturnLossDia(this);
    m_pReadOuts = std::make_unique<CReadOutPanes>(*m_pABReadOut, *m_pLossReadOut, *m_pReturnLoss);
    m_pOverview = new COverviewDia(this);
    CreateTraceView();
    m_pSKeyPanel = new CSKeyPanel(this);
    // The event table comes onto the trace view's rectangle; then the event
    // information. Both stay hidden until the table view shows them.
    m_pEventTable = new CEventTableDia(this);
    m_pEventInfo = new CEventInfoDia(this);
    m_pEventInfo->hide();
    m_pEventTable->SetTraceView(m_pTraceView);
    m_pEventTable->SetEventInfo(m_pEventInfo);
    m_pMessageLine = new CMessageLineDia(this);
    m_pHorizontalOffset = new CHorizontalOffset(*m_pTraceView, m_TraceLabels, *m_pOverview);
    m_pEventTable->SetHorizontalOffset(m_pHorizontalOffset);
    m_pLossReadOut->SetHorizontalOffset(m_pHorizontalOffset);
    // The return-loss pane covers the other read-outs in the return-loss
    // charts only.
    const display_mode mode = CDisplayData().GetDisplayMode();
    m_pReturnLoss->setVisible(mode == DISPLAY_RETURN_LOSS_CHART || mode == DISPLAY_REFLECTANCE_CHART);
    m_pScreenSaver = new CScreenSaver(this);

    UpdateLanguageTexts();
    m_LastTypedText.clear();
    m_pOverview->setWindowTitle(QStringLiteral("UNNAMED.SOR"));
}

CMainFrame::~CMainFrame()
{
    if (CPopupMenu::ItemPainter() == this)
        CPopupMenu::SetItemPainter(nullptr);
    FreePhrases();
    torvik::CleanUpRPG();
    // The other panes are the frame's children and go with it; the offset
    // marker and the trace view go first, while the labels and the overview
    // they draw on exist.
    m_pLossReadOut->SetHorizontalOffset(nullptr);
    // The event table drives the offset and the trace view.
    delete m_pEventTable;
    m_pEventTable = nullptr;
    delete m_pHorizontalOffset;
    m_pHorizontalOffset = nullptr;
    delete m_pTraceView;
    m_pTraceView = nullptr;
}

void CMainFrame::CreateTraceView()
{
    m_pTraceView = new CTraceViewDia(this, m_TraceLabels, *m_pOverview);
    m_pTraceView->SetReadOutLink(m_pReadOuts.get());
}

CTraceWnd* CMainFrame::GetTraceWnd() const
{
    return m_pTraceView ? &m_pTraceView->GetTraceWnd() : nullptr;
}

int32_t CMainFrame::GetStoredActiveMarker() const
{
    const CShellApp* app = App();
    return app ? app->m_ActiveMarkerCode : 1;
}

CChildDia* CMainFrame::GetTraceViewPane() const
{
    return m_pTraceView;
}

void CMainFrame::AddLanguageText(std::function<void()> relabel)
{
    if (relabel)
        m_languageTexts.push_back(std::move(relabel));
}

void CMainFrame::UpdateLanguageTexts()
{
    // The label panel and the message line take their phrases anew.
    if (CShellApp* app = App(); app && app->m_pCurrentSKeyHandler)
        app->m_pCurrentSKeyHandler->ShowLabels();
    m_pMessageLine->update();
    m_pParamInfo->SetRangeLabel(GetPhrase(phrase::kRangeLabel));
    m_pParamInfo->SetModeField(CMeasParameters().GetAutoMeasurement(-1));
    m_pParamInfo->UpdateAveragingTime();
    m_pLossReadOut->ApplyLanguage();
    m_pReturnLoss->ApplyLanguage();
    for (const auto& relabel : m_languageTexts)
        relabel();
    // The caption of the active marker (code 1 is A; 0 is taken as A too).
    m_pTraceView->SetMarkerCaption(static_cast<uint16_t>(std::max(GetStoredActiveMarker(), 1) - 1));
    // Every pane that follows the current trace is refreshed by its event;
    // the working copy keeps the settings of the next measurement, which
    // need not be the current trace's (a kept trace after a restart, a
    // setting changed since).
    if (COtdrApp* app = GetOtdrApp())
        app->SelectKeepingTheSetting(CMeasParameters().GetCurrentTrace());
    CDisplayData display;
    display.SetAnalysisMode(ANALYSIS_NONE);
    int32_t mode = display.GetABReadOut();
    if (mode < 1 || mode > 4)
        mode = 1;
    SetABReadOutMode(mode);
    if (display.GetDisplayMode() == DISPLAY_EVENT_TABLE) {
        if (CShellApp* app = App())
            app->FillEventTable();
    }
}

void CMainFrame::SetABReadOutMode(int32_t mode)
{
    m_ABReadOutMode = mode;
    m_pABReadOut->SetReadOutMode(mode);
}

void CMainFrame::AcknowledgeKnob()
{
    if (CShellApp* app = App())
        app->AcknowledgeKnob();
}

bool CMainFrame::OnCommand(uint32_t id)
{
    const Command* c = FindCommand(id);
    if (!c)
        return false;
    // A command closes the error box and still acts.
    if (CShellApp* app = App())
        app->CloseErrorPopup();
    m_CurrentCommand = id;
    switch (c->kind) {
    case CommandKind::Knob:
        (this->*(c->member))();
        break;
    case CommandKind::NoHandler:
        break;
    case CommandKind::MenuNoAck:
        (this->*(c->member))();
        break;
    case CommandKind::Menu:
        AcknowledgeKnob();
        if (c->member) {
            (this->*(c->member))();
        } else if (CShellApp* app = App()) {
            app->Beep(800, 500);
        }
        break;
    }
    m_CurrentCommand = 0;
    return true;
}

bool CMainFrame::TranslateAccelerator(const QKeyEvent& key)
{
    const uint16_t virtualKey = VirtualKeyOf(key);
    const bool plain = !(key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier));
    const QString text = key.text();
    for (const Accelerator& a : AcceleratorTable()) {
        const bool hit = a.virtualKey != 0 ? plain && a.virtualKey == virtualKey
                                           : text.size() == 1 && text.at(0) == QLatin1Char(a.character);
        if (hit)
            return OnCommand(a.command);
    }
    return false;
}

int32_t CMainFrame::OnKnobTurn(int16_t steps)
{
    COtdrApp* app = GetOtdrApp();
    if (!app || !app->m_pCurrentRPGHandler)
        return 1;
    app->m_pCurrentRPGHandler->SetPending();
    app->m_pCurrentRPGHandler->Turn(steps);
    if (!app->m_KnobMoveAwaitsRepaint && app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->ClearPending();
    if (app->m_ScreenSaverRunning) {
        app->m_ScreenSaverRunning = 0;
        PostSyntheticKey(windowHandle(), vk::kShift, true, Qt::ShiftModifier);
        PostSyntheticKey(windowHandle(), vk::kShift, false);
    }
    return 1;
}

void CMainFrame::PressSoftKey(int key)
{
    AcknowledgeKnob();
    PressCurrentSoftKey(key);
}

void CMainFrame::OnCloseEventsMenu()
{
    AcknowledgeKnob();
}

void CMainFrame::OnCloseSettingsSubmenu() { PressSoftKey(1); }
void CMainFrame::OnCloseAnalysisSubmenu() { PressSoftKey(2); }
void CMainFrame::OnCloseFileSubmenu() { PressSoftKey(3); }
void CMainFrame::OnCloseViewSubmenu() { PressSoftKey(4); }
void CMainFrame::OnCloseConfigSubmenu() { PressSoftKey(5); }

void CMainFrame::TurnKnob(int16_t steps)
{
    CShellApp* app = App();
    if (app && app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->Turn(steps);
}

void CMainFrame::OnKnobUp() { TurnKnob(1); }
void CMainFrame::OnKnobDown() { TurnKnob(-1); }
void CMainFrame::OnKnobPageUp() { TurnKnob(20); }
void CMainFrame::OnKnobPageDown() { TurnKnob(-20); }

void CMainFrame::OnKnobPush()
{
    CShellApp* app = App();
    if (app && app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->Push();
}

void CMainFrame::OnTraceInfo()
{
    OnTraceInfoCommand(m_CurrentCommand);
}

bool CMainFrame::event(QEvent* e)
{
    if (e->type() == torvik::MessageEventType(COtdrApp::kKnobMessage)) {
        OnKnobTurn(static_cast<torvik::KnobMessage*>(e)->Steps());
        return true;
    }
    return QWidget::event(e);
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    // The window has no close box; a window system that closes it anyway
    // ends the program as a quit would.
    e->ignore();
    if (COtdrApp* app = GetOtdrApp())
        app->Quit();
}
