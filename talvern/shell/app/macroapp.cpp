/*
 * Turns the macro player's requests into effects on the running program: frame and menu changes,
 * message-line phrases, synthetic keys, dialog-stack levels and message boxes. The wake made here
 * is the bridge between threads, as it only posts the drain and returns, and the host's other
 * methods then act on the application's objects directly. Frame, message line and window are
 * looked up afresh on each call, and a request that finds its target absent is dropped. The one
 * piece of state carried between requests is the held Alt key, so simulated presses and releases
 * must arrive in their real order.
 */
#include "talvern/shell/app/macroapp.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "talvern/display/traceplot.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/messagelinedia.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/popupmenuops.h"

#include <QMetaObject>
#include <QPointer>
#include <QWindow>

CAppMacroHost::CAppMacroHost(COtdrApp& app) : m_app(app) {}

CAppMacroHost::~CAppMacroHost() = default;

std::function<void()> CAppMacroHost::MakeWake(std::function<void()> drain)
{
    QObject* receiver = &m_receiver;
    // Only the receiver's address is captured, so the host must outlive every caller of the wake.
    // A call already queued when the receiver is destroyed is discarded by Qt.
    return [receiver, drain = std::move(drain)] {
        // A queued call to an object of the user-interface thread runs there.
        QMetaObject::invokeMethod(receiver, drain, Qt::QueuedConnection);
    };
}

void CAppMacroHost::FrameOperation(MacroFrameOp op, int32_t arg)
{
    CMainFrame* frame = m_app.GetMainFrame();
    switch (op) {
    case MacroFrameOp::TraceEventView:
        CHKeyHandler().OnTraceEventView();
        break;
    case MacroFrameOp::ViewTrace:
        m_app.OnViewTrace();
        break;
    case MacroFrameOp::ShowAveraging:
        m_app.GetPopupMenus().CheckMeasurementState(MEAS_STATE_AVERAGING);
        break;
    case MacroFrameOp::Save:
        CHKeyHandler().OnSave();
        break;
    case MacroFrameOp::ResetPlotOffset:
        // The range test guards the array index. Plot 0 gets offset 0 and plot 2 gets -2000, which
        // spreads the plots evenly.
        if (CTraceWnd* wnd = frame ? frame->GetTraceWnd() : nullptr; wnd && arg >= 0 && arg < CTraceWnd::kNumPlots)
            wnd->m_plots[arg].SetVerticalOffset(static_cast<int16_t>(-1000 * arg));
        break;
    case MacroFrameOp::SetEventBar: {
        // Reduced to 0 or 1 first, so that menu, stored setting, display data and frame all
        // receive the same value; an arg of 5 counts as 1.
        const int32_t on = arg != 0 ? 1 : 0;
        m_app.GetPopupMenus().CheckEventBar(on);
        m_app.m_DevIniData.StoreEventBarState(on);
        if (m_app.m_pDisplayData)
            m_app.m_pDisplayData->SetEventBar(on);
        if (frame)
            frame->SetEventBar(on);
        break;
    }
    case MacroFrameOp::LockTable:
        m_app.GetPopupMenus().CheckEventTableLocked(arg != 0 ? 1 : 0);
        break;
    case MacroFrameOp::RelabelComment:
        m_app.SetCommentLabelItemText(static_cast<uint16_t>(arg));
        break;
    case MacroFrameOp::StoreVerticalOffsets:
        m_app.StoreVerticalOffsets(static_cast<int16_t>(arg));
        break;
    }
}

bool CAppMacroHost::IsPrinting() { return m_app.m_Printing != 0; }

void CAppMacroHost::AddMessage(uint16_t phrase)
{
    if (CMessageLineDia* line = m_app.GetMessageLine())
        line->AddMessage(phrase);
}

void CAppMacroHost::RemoveMessage(uint16_t phrase)
{
    if (CMessageLineDia* line = m_app.GetMessageLine())
        line->RemoveMessage(phrase);
}

void CAppMacroHost::ShowMessageText(const std::string& text)
{
    // The free text of the message line, shown by its event like any other.
    if (m_app.m_pCommunicate)
        m_app.m_pCommunicate->MessageLine(text.c_str());
}

void CAppMacroHost::SimulateKey(uint16_t virtualKey, bool down)
{
    CMainFrame* frame = m_app.GetMainFrame();
    // A widget has no window handle until its native window exists; until then keys are dropped
    // and the Alt state stays as it was.
    QWindow* window = frame ? frame->windowHandle() : nullptr;
    if (!window)
        return;
    // Updated before the modifiers are computed: the Alt press already carries the Alt modifier, a
    // digit pressed next carries it too, and the Alt release goes out without it.
    if (virtualKey == vk::kMenu)
        m_altHeld = down;
    const Qt::KeyboardModifiers modifiers = m_altHeld ? Qt::AltModifier : Qt::NoModifier;
    PostSyntheticKey(window, virtualKey, down, modifiers);
}

void CAppMacroHost::PushMacroContext()
{
    // No dialog belongs to this level, only the three handlers, so PopMacroContext has to take off
    // exactly one level for each push.
    m_app.m_DialogStack.Push(nullptr, m_app.NewMacroSKeyHandler(), new CMacroRunningHKeyHandler,
                             m_app.NewMacroKnobHandler());
}

void CAppMacroHost::PopMacroContext() { m_app.m_DialogStack.Pop(1); }

void CAppMacroHost::OpenBox(const std::string& text, const std::string& title, std::function<void()> closed)
{
    auto* box = new COkBox(QMessageBox::Information, QString::fromStdString(text), QString::fromStdString(title),
                           m_app.m_pMainWnd);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The result code is ignored, so closed runs however the box is dismissed. It is moved into
    // the connection because OpenBox returns long before the box closes.
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)](int) { closed(); });
    // open(): window-modal without a nested loop, so the user interface goes on.
    box->open();
}
