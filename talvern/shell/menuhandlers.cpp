/*
 * Turns knob messages and soft keys into actions on what is open: cursor keys for a popup menu,
 * cancel or OK for the current dialog, halt or stop for a macro. The handlers here keep no pointer
 * to their target: each call asks GetShellApp again and skips the application's part when it
 * returns null.
 */
#include "talvern/shell/menuhandlers.h"

#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/tempdia.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstring>

namespace {

constexpr char kEventTableKnob[] = "CEvtabRPGHandler";

// One press and release of a cursor key for the open popup menu (the key
// goes to the window that has the keyboard: the innermost open menu).
void SendCursorKey(Qt::Key key)
{
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        return;
    // sendEvent delivers before it returns and does not take ownership, so both events can live on
    // the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace

IMPLEMENT_DYNAMIC(CCursorRPGHandler, CRPGHandler)
IMPLEMENT_DYNAMIC(CMacroRPGHandler, CRPGHandler)
IMPLEMENT_DYNAMIC(CGuideSKeyHandler, CSKeyHandler)
IMPLEMENT_DYNAMIC(CMacroSKeyHandler, CSKeyHandler)

void CCursorRPGHandler::Turn(int16_t steps)
{
    if (CShellApp* app = GetShellApp())
        app->AcknowledgeKnob();
    // Only the sign counts: -3 sends one Down, and 0 goes up.
    SendCursorKey(steps < 0 ? Qt::Key_Down : Qt::Key_Up);
}

void CMacroRPGHandler::Turn(int16_t)
{
    if (CShellApp* app = GetShellApp())
        app->AcknowledgeKnob();
}

void CGuideSKeyHandler::OnSoftKey5()
{
    CShellApp* app = GetShellApp();
    // The cast yields null for a null pointer as well as for another dialog class, so the key then
    // does nothing.
    if (auto* dialog = app ? dynamic_cast<CTempDia*>(app->m_pCurrentDialog) : nullptr)
        dialog->OnCancel();
}

void CGuideSKeyHandler::OnSoftKey6()
{
    CShellApp* app = GetShellApp();
    if (auto* dialog = app ? dynamic_cast<CTempDia*>(app->m_pCurrentDialog) : nullptr)
        dialog->OnOK();
}

void CMacroSKeyHandler::OnSoftKey1()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->HaltMacro();
    ShowLabels();
    // Read after HaltMacro, so that the hard keys follow the state it leaves: 0 or 3 installs
    // CMacroRunningHKeyHandler, any other value the plain CHKeyHandler.
    const int32_t state = app->GetMacroState();
    if (state != 0 && state != 3)
        app->m_DialogStack.ReplaceHardKeyHandler(new CHKeyHandler);
    else
        app->m_DialogStack.ReplaceHardKeyHandler(new CMacroRunningHKeyHandler);
}

void CMacroSKeyHandler::OnSoftKey2()
{
    if (CShellApp* app = GetShellApp())
        app->StopMacro();
}

void LeaveParameterSelection(CShellApp& app)
{
    if (app.m_ParameterSelection == 6)
        app.m_DialogStack.Pop(1);
}

bool IsEventTableKnob(const CRPGHandler* knob)
{
    // Compares the whole name; a null knob counts as no event-table knob.
    return knob && std::strcmp(knob->GetClassName(), kEventTableKnob) == 0;
}

CRPGHandler* NewKnob(CShellApp& app, bool eventTable)
{
    return eventTable ? app.NewEventTableKnobHandler() : new CRPGHandler;
}
