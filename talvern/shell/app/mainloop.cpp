// The main loop: the data-model events beside the window messages, the
// front panel's keys and knob, the end of the help mode, the idle time-out
// and the screen saver; and the key dispatch to the top UI context.
//
// Qt's event loop takes the place of the instrument's wait on the message
// queue and the events: a waiter thread watches the events and posts one
// "data ready" event; the user-interface thread then handles every
// signalled event, lowest index first, each reset before it is handled, and
// re-arms the waiter. Input reaches an application event filter ahead of
// every widget, which gives it the instrument's treatment.
#include "talvern/shell/app/otdrapp.h"

#include "platform/torvik/torvik.h"
#include "talvern/shell/app/dataeventwaiter.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/helpmode.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/screensaver.h"
#include "talvern/shell/uiclock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {

// At most this many events per wake-up before input gets its turn again: an
// event that is signalled anew while it is handled cannot starve the input.
constexpr int kEventsPerWake = 2 * COtdrApp::kNumWaitHandles;

}  // namespace

bool COtdrApp::CMainLoop::event(QEvent* e)
{
    if (e->type() == CDataEventWaiter::DataReadyType()) {
        m_app.OnDataReady();
        return true;
    }
    return QObject::event(e);
}

bool COtdrApp::CMainLoop::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    CMainFrame* frame = m_app.m_pMainFrame.get();
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key event reaches its window first and then the widget with the
        // focus: it is taken at its window, once.
        if (!watched->isWindowType())
            return false;
        m_app.NoteActivity();
        auto* key = static_cast<QKeyEvent*>(e);
        CScreenSaver* saver = m_app.GetScreenSaver();
        if (saver && saver->IsRunning() && type == QEvent::KeyPress) {
            saver->End();
            return true;
        }
        if (m_app.GetModalDepth() > 0) {
            // A nested loop has the keys; the frame's accelerators apply there.
            return type == QEvent::KeyPress && m_app.ModalAcceleratorsOn() && frame &&
                   frame->TranslateAccelerator(*key);
        }
        return type == QEvent::KeyPress ? m_app.OnKeyPress(key) : m_app.OnKeyRelease(key);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
        if (!watched->isWidgetType())
            return false;
        m_app.NoteActivity();
        CScreenSaver* saver = m_app.GetScreenSaver();
        if (saver && saver->IsRunning()) {
            saver->End();
            return true;
        }
        return false;
    }
    case QEvent::MouseMove:
        if (watched->isWidgetType())
            m_app.NoteActivity();
        return false;
    default:
        break;
    }
    if (frame && watched == frame && type == torvik::MessageEventType(kEndOfHelpMessage) &&
        m_app.GetModalDepth() > 0) {
        // A nested loop (a busy box, a box) would drop it: the way out of the
        // help is kept until that loop has ended.
        m_app.m_EndOfHelpHeld = true;
        return true;
    }
    if (frame && watched == frame && m_app.GetModalDepth() == 0) {
        if (type == torvik::MessageEventType(kKnobMessage)) {
            m_app.NoteActivity();
            m_app.OnKnobMessage(static_cast<torvik::KnobMessage*>(e)->Steps());
            return true;
        }
        if (type == torvik::MessageEventType(kEndOfHelpMessage)) {
            m_app.OnEndOfHelp();
            return true;
        }
    }
    return false;
}

// --- the loop ---------------------------------------------------------------

void COtdrApp::StartLoop()
{
    if (m_LoopRunning)
        return;
    m_LoopRunning = true;
    InstallLoopFilter();
    NoteActivity();
    ArmIdleTimer(kIdleTimeout);
    // What start-up left signalled runs before any input.
    DrainDataEvents();
    m_pWaiter = std::make_unique<CDataEventWaiter>(
        std::span<os::Event* const>(m_hWaitHandles.data(), m_nWaitHandles), m_pLoop.get());
    m_pWaiter->Arm();
    StartProcessWatch();
}

void COtdrApp::InstallLoopFilter()
{
    if (m_pLoop)
        return;
    m_pLoop = std::make_unique<CMainLoop>(*this);
    qApp->installEventFilter(m_pLoop.get());
}

int COtdrApp::Run()
{
    StartLoop();
    if (!m_Quitting)
        QApplication::exec();
    return EndLoop();
}

int COtdrApp::EndLoop()
{
    if (!m_LoopRunning)
        return 0;
    m_LoopRunning = false;
    if (m_pWaiter) {
        m_pWaiter->Stop();
        m_pWaiter.reset();
    }
    if (m_IdleTimer != 0) {
        Clock().KillTimer(m_IdleTimer);
        m_IdleTimer = 0;
    }
    StopProcessWatch();
    if (CScreenSaver* saver = GetScreenSaver())
        saver->End();
    // The programs that subscribed after our start-up hear the end as well.
    m_pCommunicate->RegisterEvents();
    m_pCommunicate->SendEvent(EV_TERMINATE);
    // The end is the others': this loop is over, and a user interface made
    // again in this process must not take it for its own.
    ResetWaitEvent(kWaitTerminate);
    if (m_HelpMode) {
        RemoveHelpHooks();
        m_HelpMode = 0;
    }
    return 0;
}

void COtdrApp::Quit()
{
    m_Quitting = true;
    QCoreApplication::quit();
}

int COtdrApp::LowestSignalled() const
{
    for (uint32_t i = 0; i < m_nWaitHandles; ++i) {
        if (m_hWaitHandles[i] && m_hWaitHandles[i]->IsSet())
            return static_cast<int>(i);
    }
    return -1;
}

void COtdrApp::HandleDataEvent(uint16_t index)
{
    NoteActivity();
    ++m_DataEventCount;
    OnDataEvent(index);
    if (index == kWaitTerminate)
        Quit();
}

void COtdrApp::DrainDataEvents()
{
    for (int n = 0; n < kEventsPerWake && !m_Quitting; ++n) {
        const int index = LowestSignalled();
        if (index < 0)
            break;
        HandleDataEvent(static_cast<uint16_t>(index));
    }
}

void COtdrApp::OnDataReady()
{
    if (GetModalDepth() > 0 || RunStopWaitsForRelease()) {
        // Held until the nested loop ends (or hands them on itself).
        m_DataHeld = true;
        return;
    }
    DrainDataEvents();
    if (m_pWaiter && !m_Quitting)
        m_pWaiter->Arm();
}

void COtdrApp::DispatchPendingDataEvents()
{
    DrainDataEvents();
    m_DataHeld = false;
    if (m_pWaiter && !m_Quitting)
        m_pWaiter->Arm();
}

void COtdrApp::LeaveModal()
{
    CShellApp::LeaveModal();
    if (GetModalDepth() == 0 && m_DataHeld && m_pLoop) {
        m_DataHeld = false;
        QCoreApplication::postEvent(m_pLoop.get(), new QEvent(CDataEventWaiter::DataReadyType()));
    }
    if (GetModalDepth() == 0 && m_EndOfHelpHeld && m_pMainFrame) {
        m_EndOfHelpHeld = false;
        QCoreApplication::postEvent(m_pMainFrame.get(), new QEvent(torvik::MessageEventType(kEndOfHelpMessage)));
    }
}

// --- idle and the screen saver -----------------------------------------------

void COtdrApp::NoteActivity()
{
    m_LastActivity = Clock().Now();
}

void COtdrApp::ArmIdleTimer(std::chrono::milliseconds delay)
{
    if (m_IdleTimer != 0)
        Clock().KillTimer(m_IdleTimer);
    m_IdleTimer = Clock().StartTimer(delay, [this] {
        m_IdleTimer = 0;
        OnIdleTimer();
    });
}

void COtdrApp::OnIdleTimer()
{
    const std::chrono::milliseconds idle = Clock().Now() - m_LastActivity;
    if (idle >= kIdleTimeout) {
        StartScreenSaver();
        // Another full time-out without input starts it again.
        NoteActivity();
        ArmIdleTimer(kIdleTimeout);
    } else {
        ArmIdleTimer(kIdleTimeout - idle);
    }
}

void COtdrApp::StartScreenSaver()
{
    if (CScreenSaver* saver = GetScreenSaver())
        saver->Start();
    m_ScreenSaverRunning = 1;
}

// --- input ---------------------------------------------------------------------

bool COtdrApp::OnKeyPress(QKeyEvent* event)
{
    const uint16_t key = VirtualKeyOf(*event);
    if (key != vk::kF9 && RunStopWaitsForRelease()) {
        // Handled after the start, as the queue would have held it.
        std::shared_ptr<QKeyEvent> held(event->clone());
        m_HeldInput.push_back([this, held] {
            if (!OnKeyPress(held.get()))
                if (QWidget* focus = QApplication::focusWidget())
                    QCoreApplication::sendEvent(focus, held.get());
        });
        return true;
    }
    if (key == vk::kCapital) {
        if (!event->isAutoRepeat())
            m_CapsLockOn = !m_CapsLockOn;
        m_CapsLockHeld = true;
    }
    CloseErrorPopup();
    if (key == 0)
        return false;  // not a key of the instrument: the widget's
    // With Alt the key comes as a system key (F10 always does).
    const bool system = (event->modifiers() & Qt::AltModifier) || key == vk::kF10;
    // A held key repeats without a release between: one dispatch.
    if (key == m_LastKey)
        return true;
    m_LastKey = key;
    if (!system && (key == vk::kF11 || key == vk::kF12))
        m_LastKey = 0;  // brightness repeats while held
    m_pCurrentKey = event;
    const int32_t handled = DispatchKey(system ? 1 : 0);
    m_pCurrentKey = nullptr;
    if (handled)
        return true;
    return m_pMainFrame && m_pMainFrame->TranslateAccelerator(*event);
}

bool COtdrApp::OnKeyRelease(QKeyEvent* event)
{
    const uint16_t key = event->nativeVirtualKey() == vk::kIgnoredKeyUp ? vk::kIgnoredKeyUp : VirtualKeyOf(*event);
    if (key == vk::kCapital)
        m_CapsLockHeld = false;
    // The window system's auto-repeat releases a held key between its
    // repeats; the key is still down.
    if (event->isAutoRepeat())
        return true;
    // The wait for the run/stop key's release takes the releases of the
    // other keys out of the queue.
    if (key != vk::kF9 && RunStopWaitsForRelease())
        return true;
    if (!m_KeysLocked && key != 0 && key != vk::kIgnoredKeyUp && m_pCurrentHKeyHandler)
        m_pCurrentHKeyHandler->OnKeyUp(key);
    // After the hard keys: the keys held while run/stop was down come
    // first, then this release (it followed them in the queue).
    if (key != vk::kIgnoredKeyUp)
        m_LastKey = 0;
    return true;
}

void COtdrApp::OnKnobMessage(int16_t steps)
{
    if (RunStopWaitsForRelease()) {
        m_HeldInput.push_back([this, steps] { OnKnobMessage(steps); });
        return;
    }
    // A fast turn counts more than its steps: 1 stays 1, 3 becomes 9.
    const int32_t squared = std::clamp(int32_t{steps} * std::abs(int32_t{steps}), int32_t{INT16_MIN}, int32_t{INT16_MAX});
    if (CRPGHandler* knob = m_pCurrentRPGHandler) {
        knob->SetPending();
        knob->Turn(static_cast<int16_t>(squared));
    }
    CloseErrorPopup();
    // The turn may have pushed or popped a context.
    if (!m_KnobMoveAwaitsRepaint && m_pCurrentRPGHandler)
        m_pCurrentRPGHandler->ClearPending();
    if (m_ScreenSaverRunning) {
        m_ScreenSaverRunning = 0;
        QObject* window = m_pMainFrame ? static_cast<QObject*>(m_pMainFrame->windowHandle()) : nullptr;
        PostSyntheticKey(window, vk::kShift, true, Qt::ShiftModifier);
        PostSyntheticKey(window, vk::kShift, false);
    }
}

void COtdrApp::OnRunStopPressEnded()
{
    std::vector<std::function<void()>> held;
    held.swap(m_HeldInput);
    for (const auto& input : held)
        input();
    if (m_DataHeld && GetModalDepth() == 0 && m_pLoop) {
        m_DataHeld = false;
        QCoreApplication::postEvent(m_pLoop.get(), new QEvent(CDataEventWaiter::DataReadyType()));
    }
}

void COtdrApp::OnEndOfHelp()
{
    LeaveHelpMode(*this);
}

int32_t COtdrApp::DispatchKey(int32_t systemKey)
{
    if (!m_pCurrentKey)
        return 0;
    const bool shift = m_pCurrentKey->modifiers() & Qt::ShiftModifier;
    const bool caps = m_CapsLockOn || m_CapsLockHeld;
    if (m_KeysLocked)
        return 1;
    CHKeyHandler* hk = m_pCurrentHKeyHandler;
    CSKeyHandler* sk = m_pCurrentSKeyHandler;
    CRPGHandler* knob = m_pCurrentRPGHandler;
    const uint16_t key = VirtualKeyOf(*m_pCurrentKey);

    if (key >= '0' && key <= '9' && systemKey == 0 && !shift && !caps) {
        if (hk)
            hk->OnChar(static_cast<char>(key));
        return 1;
    }
    if (key >= 'A' && key <= 'Z') {
        if (hk)
            hk->OnChar(shift || caps ? static_cast<char>(key) : static_cast<char>(key - 'A' + 'a'));
        return 1;
    }
    // A slot of a handler the context lacks does nothing, as a key of it would.
    const auto hard = [&](auto slot) {
        if (hk)
            (hk->*slot)();
        return 1;
    };
    const auto soft = [&](auto slot) {
        if (sk)
            (sk->*slot)();
        return 1;
    };
    const auto character = [&](char c) {
        if (hk)
            hk->OnChar(c);
        return 1;
    };
    switch (key) {
    case vk::kBack: return hard(&CHKeyHandler::OnBackspace);
    case vk::kReturn:
        if (knob)
            knob->Push();
        return 1;
    case vk::kMenu: return 1;
    case vk::kEscape: return hard(&CHKeyHandler::OnEscape);
    case vk::kSpace: return character(' ');
    case vk::kLeft: return hard(systemKey ? &CHKeyHandler::OnHorizontalIn : &CHKeyHandler::OnLeft);
    case vk::kRight: return hard(systemKey ? &CHKeyHandler::OnHorizontalOut : &CHKeyHandler::OnRight);
    case vk::kUp: return hard(systemKey ? &CHKeyHandler::OnVerticalIn : &CHKeyHandler::OnUp);
    case vk::kDown: return hard(systemKey ? &CHKeyHandler::OnVerticalOut : &CHKeyHandler::OnDown);
    case vk::kInsert: return hard(&CHKeyHandler::OnInsert);
    case vk::kDelete: return hard(&CHKeyHandler::OnDelete);
    case '1': return soft(&CSKeyHandler::OnSoftKey1);
    case '2': return soft(&CSKeyHandler::OnSoftKey2);
    case '3': return shift ? character('#') : soft(&CSKeyHandler::OnSoftKey3);
    case '4': return soft(&CSKeyHandler::OnSoftKey4);
    case '5': return soft(&CSKeyHandler::OnSoftKey5);
    case '6': return soft(&CSKeyHandler::OnSoftKey6);
    case vk::kDecimal:
    case vk::kOemPeriod: return character('.');
    case vk::kOemMinus: return character(shift || caps ? '_' : '-');
    case vk::kF1: return hard(&CHKeyHandler::OnHelp);
    case vk::kF1 + 1: return hard(&CHKeyHandler::OnNextMarker);
    case vk::kF1 + 2: return hard(&CHKeyHandler::OnAroundMarker);
    case vk::kF1 + 3: return hard(&CHKeyHandler::OnFullTrace);
    case vk::kF1 + 4: return hard(&CHKeyHandler::OnSave);
    case vk::kF1 + 5: return hard(&CHKeyHandler::OnTraceEventView);
    case vk::kF1 + 6: return hard(&CHKeyHandler::OnPrint);
    case vk::kF1 + 7: return hard(&CHKeyHandler::OnAuto);
    case vk::kF9: return hard(&CHKeyHandler::OnRunStop);
    case vk::kF10: return 1;
    case vk::kF11: return hard(&CHKeyHandler::OnBrightnessUp);
    case vk::kF12: return hard(&CHKeyHandler::OnBrightnessDown);
    default: return 0;
    }
}
