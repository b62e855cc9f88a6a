// The macro menu of the frame and the application's side of the macro
// player: the state moves the shell asks for, recording, halt and stop, the
// self-test and the About box.
#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/macrolines.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/macro_stream.h"
#include "talvern/dialogs/textaccept.h"
#include "talvern/dialogs/textinput.h"
#include "talvern/phraseids.h"
#include "talvern/shell/app/aboutdia.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/app/macroapp.h"
#include "talvern/shell/macro/macroclock.h"
#include "talvern/shell/macro/macroplayer.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/recording.h"

namespace {

constexpr uint32_t kHelpRecording = 1000000045;
constexpr uint32_t kHelpHaltMacro = 1000000294;
constexpr uint32_t kIdPlayMacro = 32992;
constexpr uint32_t kIdHaltMacro = 32993;
constexpr uint32_t kIdStopMacro = 32994;
constexpr uint32_t kIdStartRecording = 32995;
constexpr uint32_t kIdStopRecording = 32996;

// A halted macro still counts as running, which keeps both the Halt item (then used to continue)
// and the Stop item available. Idle and recording do not count.
bool MacroRuns(int32_t state)
{
    return state == kMacroPlaying || state == kMacroHalted || state == kMacroWaitingForStop ||
           state == kMacroHaltedWhileWaiting;
}

void RemoveMacroMessage(CShellApp& app)
{
    if (CMessageLineDia* line = app.GetMessageLine())
        line->RemoveMessage(phrase::kMsgMacroInProgress);
}

}  // namespace

// --- the player -----------------------------------------------------------------

CMacroPlayer& COtdrApp::MacroPlayer()
{
    // Built on first use, in the order the references demand: the player holds on to both host and
    // clock, so these must exist before it. A clock that is already set is kept, and the steady
    // one is made only when there is none.
    if (!m_pMacroPlayer) {
        if (!m_pMacroClock) {
            m_pSteadyMacroClock = std::make_unique<CSteadyMacroClock>();
            m_pMacroClock = m_pSteadyMacroClock.get();
        }
        m_pMacroHost = std::make_unique<CAppMacroHost>(*this);
        m_pMacroPlayer = std::make_unique<CMacroPlayer>(*m_pMacroHost, *m_pMacroClock);
        // The wake captures the player itself, so a drain goes straight to it. It is installed
        // before the player is handed out, hence before the first PlayMacro can queue anything.
        CMacroPlayer* player = m_pMacroPlayer.get();
        player->Control().SetWake(m_pMacroHost->MakeWake([player] { player->Drain(); }));
    }
    return *m_pMacroPlayer;
}

int32_t COtdrApp::GetMacroState() const
{
    // Asking for the state must not create a player; without one, nothing can be playing or
    // recording, so the answer is idle.
    return m_pMacroPlayer ? m_pMacroPlayer->Control().State() : kMacroIdle;
}

// Translates a wanted state into the matching call on the control instead of writing the state
// directly. A request for the current state does nothing, and a move with no branch below is
// ignored: playing to halted, for example, has to go through HaltMacro.
void COtdrApp::SetMacroState(int32_t state)
{
    CMacroControl& control = MacroPlayer().Control();
    const int32_t now = control.State();
    if (state == now)
        return;
    if (state == kMacroRecording) {
        control.BeginRecording();
    } else if (state == kMacroIdle) {
        // Idle is reached in two ways, so the current state decides which: a recording is ended,
        // anything else is stopped.
        if (now == kMacroRecording)
            control.EndRecording();
        else
            control.Stop();  // a playing macro ends (a failed save, the Stop command)
    } else if ((now == kMacroWaitingForStop && state == kMacroPlaying) ||
               (now == kMacroHaltedWhileWaiting && state == kMacroHalted)) {
        // Both pairs mean that the awaited measurement is over. The halted one stays halted, so a
        // macro paused by the user does not start moving because the measurement ended.
        control.MeasurementStopped();
    }
    // Every other move is the macro thread's own or the Halt command's.
}

int16_t COtdrApp::PlayMacro(const char* path) { return MacroPlayer().PlayMacro(path); }

void COtdrApp::PushMacroContext() { MacroPlayer().PushMacroContext(); }

void COtdrApp::ResumeMacroThread()
{
    // Reports the end of the measurement without looking at the state first, unlike SetMacroState;
    // with no player there is no macro to resume.
    if (m_pMacroPlayer)
        m_pMacroPlayer->Control().MeasurementStopped();
}

// Serves as a toggle: the same command halts a running macro and continues a halted one, and the
// control's Halt decides which and reports the move as from and to.
void COtdrApp::HaltMacro()
{
    // Taken away in either direction; if the macro is playing afterwards, OnUpdateMacroItem puts
    // the message back.
    RemoveMacroMessage(*this);
    CMacroControl& control = MacroPlayer().Control();
    // Read before the view can change below, because the knob handler chosen later depends on the
    // mode at entry. True also implies that the display data exists, which the block below relies
    // on.
    const bool eventTable = m_pDisplayData && m_pDisplayData->GetDisplayMode() == DISPLAY_EVENT_TABLE;
    if (control.State() == kMacroHalted && eventTable) {
        // The macro goes on in the trace view.
        OnViewTrace();
        m_pDisplayData->SetDisplayMode(DISPLAY_TRACE);
    }
    const CMacroControl::HaltStep step = control.Halt();
    // Equal states mean the control refused the command, for instance with nothing to halt, so the
    // knob handler and the labels must stay as they are.
    if (step.from == step.to)
        return;
    if (step.to == kMacroHalted || step.to == kMacroHaltedWhileWaiting) {
        // Halted, the knob works again: the event table's in display mode 2.
        m_DialogStack.ReplaceKnobHandler(eventTable ? NewEventTableKnobHandler() : new CRPGHandler);
    } else {
        // The macro goes on, so the knob returns to the handler used while a macro runs.
        m_DialogStack.ReplaceKnobHandler(NewMacroKnobHandler());
    }
    // Comes after the state and the knob handler have changed, so labels that depend on either are
    // drawn from the new situation.
    if (m_pCurrentSKeyHandler)
        m_pCurrentSKeyHandler->ShowLabels();
}

void COtdrApp::StopMacro()
{
    RemoveMacroMessage(*this);
    // Does not go through MacroPlayer(), so that a stop with nothing ever played does not build a
    // player.
    if (m_pMacroPlayer)
        m_pMacroPlayer->Control().Stop();
}

// --- the menu -------------------------------------------------------------------

void COtdrApp::OnStartRecording()
{
    m_HelpContext = 0;
    // Only the name input is opened here; the macro state is not touched, so it is still what it
    // was when this returns.
    PushTextInput(new CMacroNameInput(QString()));
    GetPopupMenus().EnableRecordingItems(0);
}

void COtdrApp::OnStopRecording()
{
    m_HelpContext = 0;
    StopMacroRecording(*this);
}

void COtdrApp::OnSelftest()
{
    // The self-test is refused once a measurement has started, and the user gets an error in its
    // place.
    if (m_pMeasParameters && m_pMeasParameters->MeasurementStarted()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    if (m_pCommunicate)
        m_pCommunicate->DoSelftest();
}

void COtdrApp::OnAbout()
{
    m_HelpContext = 0;
    auto* box = new CAboutDia;
    m_DialogStack.Push(box, new CDummySKeyHandler, new CDummyHKeyHandler, new CAboutRPGHandler);
}

// Works out how a menu item should look from the macro state, but also has side effects: the
// recording items set the help context and the Halt item maintains the message line. An unknown
// command gets a default item.
COtdrApp::MacroItemState COtdrApp::OnUpdateMacroItem(uint32_t command)
{
    const int32_t state = GetMacroState();
    MacroItemState item;
    switch (command) {
    case kIdStartRecording:
        item.enabled = state == kMacroIdle;
        m_HelpContext = kHelpRecording;
        break;
    case kIdStopRecording:
        item.enabled = state == kMacroRecording;
        m_HelpContext = kHelpRecording;
        break;
    case kIdPlayMacro:
        item.enabled = state == kMacroIdle;
        break;
    case kIdHaltMacro:
        item.enabled = MacroRuns(state);
        // One item serves both directions of HaltMacro, so its text follows the state: playing
        // shows the halt phrase, halted shows the continue phrase.
        item.textPhrase = state == kMacroHalted || state == kMacroHaltedWhileWaiting ? phrase::kMenuContinueMacro
                                                                                     : phrase::kMenuHaltMacro;
        // Keeps the message in step with the state on each update. Every state but playing removes
        // it, so it also disappears after a macro ends by itself, with no separate call.
        if (CMessageLineDia* line = GetMessageLine()) {
            if (state == kMacroPlaying)
                line->AddMessage(phrase::kMsgMacroInProgress);
            else
                line->RemoveMessage(phrase::kMsgMacroInProgress);
        }
        break;
    case kIdStopMacro:
        item.enabled = MacroRuns(state);
        break;
    default:
        break;
    }
    return item;
}

// --- the frame's commands -------------------------------------------------------

void CMainFrame::OnStartRecording()
{
    // The frame's commands do nothing when there is no application object; the work itself is in
    // the COtdrApp methods.
    if (COtdrApp* app = GetOtdrApp())
        app->OnStartRecording();
}

void CMainFrame::OnStopRecording()
{
    if (COtdrApp* app = GetOtdrApp())
        app->OnStopRecording();
}

void CMainFrame::OnHaltMacro()
{
    if (COtdrApp* app = GetOtdrApp()) {
        // Set here because HaltMacro and StopMacro leave the help context alone, whereas the
        // recording and About commands reset it themselves.
        app->m_HelpContext = kHelpHaltMacro;
        app->HaltMacro();
    }
}

void CMainFrame::OnStopMacro()
{
    if (COtdrApp* app = GetOtdrApp()) {
        app->m_HelpContext = kHelpHaltMacro;
        app->StopMacro();
    }
}

void CMainFrame::OnSelftest()
{
    if (COtdrApp* app = GetOtdrApp())
        app->OnSelftest();
}

void CMainFrame::OnAbout()
{
    if (COtdrApp* app = GetOtdrApp())
        app->OnAbout();
}
