/*
 * Changes what the hard keys do in three contexts. While a parameter is edited, each overridden
 * key goes through LeaveParameter, which tidies the parameter bar and the dialog stack and then
 * runs the default action on a temporary CHKeyHandler. During event editing and macro play the
 * blocked keys only beep. Run/stop in a macro is the exception: it sets its help topic and goes on
 * to the base class.
 */
#include "talvern/shell/hkeyhandlers.h"

#include "talvern/shell/parambarops.h"
#include "talvern/shell/shellapp.h"

namespace {

// These topics are in the Expert numbering; RunHelpCommand passes them through MapHelpContext in
// the other user modes.
constexpr uint32_t kHelpZoomKeys = 1000000206;
constexpr uint32_t kHelpRunStop = 1000000057;
constexpr uint32_t kHelpTraceKeys = 1000000208;
// The help topics of the parameter fields 1..6 (start, span, pulse width,
// wavelength, averaging time, refractive index).
constexpr uint32_t kHelpFields[7] = {0, 1000000161, 1000000162, 1000000163, 1000000164, 1000000169, 1000000170};

// The whole answer to a blocked key: the base class is not called, so the default action does not
// run.
void Beep()
{
    if (CShellApp* app = GetShellApp())
        app->Beep(800, 500);
}

// Leaves the edited parameter before a key of the trace acts: the bar's
// highlight (unless `deselect` is false), the key's help topic, the
// parameter's context popped. The context owns this handler, so the key's
// own action then runs on a handler of its own.
template <typename Action>
void LeaveParameter(bool deselect, uint32_t topic, Action action)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    CParamBarOps* bar = app->GetParamBar();
    if (deselect && bar)
        bar->DeselectField();
    // Set before the action, so that whatever the action starts finds the new topic.
    app->m_HelpContext = topic;
    // With selection 0 there is no parameter context to pop, and a Pop would remove a different
    // one.
    if (app->m_ParameterSelection != 0)
        app->m_DialogStack.Pop(1);
    // The Pop may have destroyed the handler whose method is still running, so from here on
    // nothing may touch its members. The actions capture nothing and work on this local handler
    // alone.
    CHKeyHandler keys;
    action(keys);
}

uint32_t FieldTopic()
{
    CShellApp* app = GetShellApp();
    const int32_t field = app ? app->m_ParameterSelection : 0;
    // Field 3 gives 1000000163. Outside 1 to 6 the current help topic is kept, which also keeps
    // the index inside the table.
    return field >= 1 && field <= 6 ? kHelpFields[field] : (app ? app->m_HelpContext : 0);
}

}  // namespace

IMPLEMENT_DYNAMIC(CParamHKeyHandler, CHKeyHandler)
IMPLEMENT_DYNAMIC(CEventModifyHKeyHandler, CHKeyHandler)
IMPLEMENT_DYNAMIC(CMacroRunningHKeyHandler, CHKeyHandler)

// --- parameter editing -------------------------------------------------------------

void CParamHKeyHandler::OnNextMarker()
{
    LeaveParameter(true, kHelpZoomKeys, [](CHKeyHandler& k) { k.CHKeyHandler::OnNextMarker(); });
}

void CParamHKeyHandler::OnRunStop()
{
    LeaveParameter(true, kHelpRunStop, [](CHKeyHandler& k) { k.CHKeyHandler::OnRunStop(); });
}

// FieldTopic is evaluated as an argument, thus before LeaveParameter pops the context and while
// the selection still names the edited field.
void CParamHKeyHandler::OnHelp()
{
    // The help of the parameter being edited.
    LeaveParameter(false, FieldTopic(), [](CHKeyHandler& k) { k.CHKeyHandler::OnHelp(); });
}

void CParamHKeyHandler::OnTraceEventView()
{
    LeaveParameter(true, kHelpTraceKeys, [](CHKeyHandler& k) { k.CHKeyHandler::OnTraceEventView(); });
}

void CParamHKeyHandler::OnPrint()
{
    LeaveParameter(true, kHelpTraceKeys, [](CHKeyHandler& k) { k.CHKeyHandler::OnPrint(); });
}

void CParamHKeyHandler::OnSave()
{
    LeaveParameter(true, kHelpTraceKeys, [](CHKeyHandler& k) { k.CHKeyHandler::OnSave(); });
}

void CParamHKeyHandler::OnAuto()
{
    LeaveParameter(true, kHelpTraceKeys, [](CHKeyHandler& k) { k.CHKeyHandler::OnAuto(); });
}

// --- event editing -----------------------------------------------------------------

void CEventModifyHKeyHandler::OnChar(char) { Beep(); }
void CEventModifyHKeyHandler::OnBackspace() { Beep(); }
void CEventModifyHKeyHandler::OnInsert() { Beep(); }
void CEventModifyHKeyHandler::OnDelete() { Beep(); }
void CEventModifyHKeyHandler::OnEscape() { Beep(); }
// Blocked here, unlike in CMacroRunningHKeyHandler.
void CEventModifyHKeyHandler::OnRunStop() { Beep(); }
void CEventModifyHKeyHandler::OnTraceEventView() { Beep(); }
void CEventModifyHKeyHandler::OnPrint() { Beep(); }
void CEventModifyHKeyHandler::OnSave() { Beep(); }
void CEventModifyHKeyHandler::OnAuto() { Beep(); }

// --- a playing macro ---------------------------------------------------------------

void CMacroRunningHKeyHandler::OnUp() { Beep(); }
void CMacroRunningHKeyHandler::OnDown() { Beep(); }
void CMacroRunningHKeyHandler::OnRight() { Beep(); }
void CMacroRunningHKeyHandler::OnLeft() { Beep(); }
void CMacroRunningHKeyHandler::OnHorizontalIn() { Beep(); }
void CMacroRunningHKeyHandler::OnHorizontalOut() { Beep(); }
void CMacroRunningHKeyHandler::OnVerticalIn() { Beep(); }
void CMacroRunningHKeyHandler::OnVerticalOut() { Beep(); }
void CMacroRunningHKeyHandler::OnChar(char) { Beep(); }
void CMacroRunningHKeyHandler::OnBackspace() { Beep(); }
void CMacroRunningHKeyHandler::OnInsert() { Beep(); }
void CMacroRunningHKeyHandler::OnDelete() { Beep(); }
void CMacroRunningHKeyHandler::OnEscape() { Beep(); }
void CMacroRunningHKeyHandler::OnFullTrace() { Beep(); }
void CMacroRunningHKeyHandler::OnNextMarker() { Beep(); }
void CMacroRunningHKeyHandler::OnAroundMarker() { Beep(); }

void CMacroRunningHKeyHandler::OnRunStop()
{
    if (CShellApp* app = GetShellApp())
        app->m_HelpContext = kHelpRunStop;
    // Runs on this handler itself, which is possible because no context was popped before it.
    CHKeyHandler::OnRunStop();
}

// Help beeps too, so this key does not open the help mode over a playing macro.
void CMacroRunningHKeyHandler::OnHelp() { Beep(); }
void CMacroRunningHKeyHandler::OnTraceEventView() { Beep(); }
void CMacroRunningHKeyHandler::OnPrint() { Beep(); }
void CMacroRunningHKeyHandler::OnSave() { Beep(); }
void CMacroRunningHKeyHandler::OnAuto() { Beep(); }
