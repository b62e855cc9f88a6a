/*
 * Turns soft-key presses into parameter selection, measurement settings, editors, trace changes
 * and directory choices. The rows share the application object: a key usually acknowledges the
 * knob and sets the help context, and then either reports why it is refused or changes the dialog
 * stack, whose entries carry the soft-key, hard-key and knob handlers of a context. The parameter
 * row and the row of further functions replace each other through pushes and pops on that stack,
 * so the order around a pop matters. The directory rows keep no list of their own and look up the
 * dialog on top at each press.
 */
#include "talvern/shell/app/paramskeys.h"

#include "dravisk/model/dataobject.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/dialogs/dirlistdia.h"
#include "talvern/dialogs/paramrpghandler.h"
#include "talvern/display/offsethandlers.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/menuhandlers.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/traceviewops.h"

IMPLEMENT_DYNAMIC(CParamSKeyHandler, CSKeyHandler)
// The row of further functions is recorded as a plain object, as the
// instrument's has it; its keys are a soft-key handler's all the same.
IMPLEMENT_DYNAMIC(CMoreKeyHandler, CObject)
IMPLEMENT_DYNAMIC(CFileOpenSKeyHandler, CSKeyHandler)
IMPLEMENT_DYNAMIC(CFileSKeyHandler, CSKeyHandler)

namespace {

// Indexed by the field number. Fields start at 1, so entry 0 only fills the place of "none
// selected".
constexpr uint32_t kHelpParameter[] = {0, 1000000161, 1000000162, 1000000163, 1000000164, 1000000169};
constexpr uint32_t kHelpFurtherFunctions = 1000000336;
constexpr uint32_t kHelpParameterDialog = 1000000330;
constexpr uint32_t kHelpRefractiveIndex = 1000000170;
constexpr uint32_t kHelpVerticalOffset = 1000000069;
constexpr uint32_t kHelpNextTrace = 1000000211;
constexpr uint32_t kHelpBack = 1000000204;

// These are compared by order as well as by equality: SelectParameter treats 11 and above as the
// busy range, which leaves state 10 below it.
constexpr int32_t kStateRefresh = 10;
constexpr int32_t kStateAveraging = 11;
constexpr int32_t kStateContinuousWave = 14;

bool Measuring()
{
    return CMeasParameters().MeasurementStarted() != 0;
}

void StoreZoom(CShellApp& app)
{
    if (CTraceViewOps* view = app.GetTraceView())
        view->StoreZoomInfo();
}

void DeselectField(CShellApp& app)
{
    if (CParamBarOps* bar = app.GetParamBar())
        bar->DeselectField();
}

// The working parameters index the fibre per sector: a second sector exists.
bool RefractiveIndexPerSector()
{
    // Index 1 is the second entry of the section list in the working parameters (-1). With a
    // single section that entry holds the end mark, so any other start index means a real second
    // section.
    RefIndex_st second{};
    CMeasParameters().GetRefIndexesStruct(&second, 1, -1);
    return second.startIndex != kSectorEndMark;
}

CDirListDia* TopDirectoryList()
{
    // Looked up afresh on each call, because the dialog on top can change between presses. The
    // result is null when there is no dialog or it is of another type.
    CShellApp* app = GetShellApp();
    return app ? dynamic_cast<CDirListDia*>(app->m_pCurrentDialog) : nullptr;
}

}  // namespace

// --- the parameter row ---------------------------------------------------------

CParamSKeyHandler::CParamSKeyHandler(int32_t* selection) : m_pSelection(selection ? selection : &m_ownSelection)
{
    m_LabelPage = kLabelPage;
}

// Field is 1 to 5, the number of the key. The knob, the bar's highlight and the help context are
// dealt with before the checks, so a refused key still shows its help; the selection and the
// dialog stack change only once every check has passed.
void CParamSKeyHandler::SelectParameter(int32_t field)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    DeselectField(*app);
    app->m_HelpContext = kHelpParameter[field];

    const CMeasParameters params;
    const bool measuring = Measuring();
    const int32_t state = params.GetMeasurementState(-1);
    // Start, span and pulse width are locked from state 11 upwards while a measurement runs; in
    // state 10 they stay editable.
    if (field <= 3 && measuring && state >= kStateAveraging) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    // The wavelength has the same lock with one exception: in state 14 key 4 passes, while keys 1
    // to 3 are still refused.
    if (field == 4 && measuring && state >= kStateAveraging && state != kStateContinuousWave) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    // This test does not ask whether a measurement is running; state 10 alone refuses the
    // averaging time.
    if (field == 5 && state == kStateRefresh) {
        GenerateError(phrase::kErrAveragingInRefresh);
        return;
    }
    // Only start and span depend on the section list; pulse width, wavelength and averaging time
    // can be edited with several sections.
    if (field <= 2 && RefractiveIndexPerSector()) {
        GenerateError(phrase::kErrRangePerSector);
        return;
    }

    // The averaging time from the wavelength pushes a second editing
    // context over the first, as the instrument does.
    if (*m_pSelection == 0 || (field == 5 && *m_pSelection == 4)) {
        // One editing context serves successive fields. From selection 0, key 4 pushes the first
        // and key 5 then pushes a second; key 3 after that finds selection 5 and reuses the one on
        // top.
        m_pKnob = new CParamRPGHandler;
        app->m_DialogStack.Push(nullptr, nullptr, new CParamHKeyHandler, m_pKnob);
    }
    *m_pSelection = field;
    if (CParamBarOps* bar = app->GetParamBar())
        bar->SelectField(field);
    // Only the handler still current: a popped one is gone.
    if (field == 4 && m_pKnob && app->m_pCurrentRPGHandler == m_pKnob)
        m_pKnob->ToggleWavelength(1);
}

void CParamSKeyHandler::OnSoftKey6()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    StoreZoom(*app);
    DeselectField(*app);
    app->m_HelpContext = kHelpFurtherFunctions;
    // A selection of 0 means this row has no editing context to take off, and popping then would
    // remove somebody else's.
    if (*m_pSelection != 0)
        app->m_DialogStack.Pop(1);
    m_pKnob = nullptr;
    *m_pSelection = 0;
    // Asked after the pop, so the answer concerns the knob handler that is current once the
    // editing context has gone; NewKnob gets that kind for the new row.
    const bool eventTable = IsEventTableKnob(app->m_pCurrentRPGHandler);
    app->m_DialogStack.Push(nullptr, new CMoreKeyHandler, nullptr, NewKnob(*app, eventTable));
}

// --- further functions -----------------------------------------------------------

int32_t NextOptimization(int32_t current)
{
    switch (current) {
    case 1: return 3;
    case 3: return 2;
    case 2: return 4;
    case 4: return 1;
    default: return 0;
    }
}

void CMoreKeyHandler::OnSoftKey1()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_HelpContext = kHelpParameterDialog;
    app->AcknowledgeKnob();
    // Checked before the selection is left, so a refusal here keeps the selected parameter. Keys
    // 2, 3 and 5 leave it first and lose it even when refused.
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    LeaveParameterSelection(*app);
    app->OpenMeasurementParameterDialog();
}

void CMoreKeyHandler::OnSoftKey2()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    LeaveParameterSelection(*app);
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    CMeasParameters params;
    // For example, a current value of 3 gives 2, which selects kHelp[2] and checks entry 2 in the
    // popup menu. A value outside the cycle gives 0 and leaves setting, help and menu alone.
    const int32_t next = NextOptimization(params.GetOptimization(-1));
    if (next == 0)
        return;
    static constexpr uint32_t kHelp[] = {0, 1000000168, 1000000166, 1000000165, 1000000167};
    params.SetOptimization(static_cast<meas_optimization>(next), -1);
    app->m_HelpContext = kHelp[next];
    app->GetPopupMenus().CheckOptimization(next);
}

void CMoreKeyHandler::OnSoftKey3()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    LeaveParameterSelection(*app);
    app->m_HelpContext = kHelpRefractiveIndex;
    StoreZoom(*app);
    app->AcknowledgeKnob();
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    app->OpenRefractiveIndexEditor();
}

void CMoreKeyHandler::OnSoftKey4()
{
    COtdrApp* app = GetOtdrApp();
    if (!app)
        return;
    app->m_HelpContext = kHelpVerticalOffset;
    app->AcknowledgeKnob();
    CDisplayData display;
    // The offset editor works on the trace view, so it is refused in the event table. A running
    // measurement does not refuse this key.
    if (display.GetDisplayMode() == DISPLAY_EVENT_TABLE) {
        GenerateError(phrase::kErrOffsetInEventTable);
        display.SetDisplayMode(DISPLAY_EVENT_TABLE);
        return;
    }
    CTraceViewDia* view = app->GetMainFrame() ? app->GetMainFrame()->GetTraceView() : nullptr;
    if (!view) {
        app->Beep(800, 500);
        return;
    }
    // The same knob handler goes to the soft-key row and to the pushed context, so that keys and
    // knob work on one object.
    auto* knob = new COffsetRPGHandler(*view);
    app->m_DialogStack.Push(nullptr, new COffsSKeyHandler(knob, *view), new CDummyHKeyHandler, knob);
}

void CMoreKeyHandler::OnSoftKey5()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->m_HelpContext = kHelpNextTrace;
    app->AcknowledgeKnob();
    LeaveParameterSelection(*app);
    if (Measuring()) {
        GenerateError(phrase::kErrMeasuring);
        return;
    }
    StoreZoom(*app);
    const CTraceHandle traces;
    const uint16_t current = traces.GetCurrentTrace();
    for (uint16_t k = 1; k <= 3; ++k) {
        // Tries the other three slots in ring order: from slot 2 they are 3, 0 and 1. The first
        // one with samples is selected; if all are empty, the current trace stays.
        const uint16_t slot = static_cast<uint16_t>((current + k) % 4);
        if (traces.GetNumPoints(static_cast<int16_t>(slot)) > 0) {
            if (COtdrApp* otdr = GetOtdrApp())
                otdr->m_ReZoomPending = 0;
            app->SelectTrace(slot);
            break;
        }
    }
    ShowLabels();
}

void CMoreKeyHandler::OnSoftKey6()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    app->AcknowledgeKnob();
    StoreZoom(*app);
    DeselectField(*app);
    app->m_HelpContext = kHelpBack;
    LeaveParameterSelection(*app);
    // Must be read before the pop, while this row's knob handler is still the current one; the new
    // base row then gets a knob of the same kind.
    const bool eventTable = IsEventTableKnob(app->m_pCurrentRPGHandler);
    auto* base = new CSKeyHandler;
    // The pop deletes this handler; only the app is used after it.
    app->m_DialogStack.Pop(0);
    app->m_DialogStack.Push(nullptr, base, nullptr, NewKnob(*app, eventTable));
}

// --- the directory list's rows ----------------------------------------------------

void CFileOpenSKeyHandler::Choose(uint16_t key)
{
    // Keys 1 to 4 pass 0 to 3 and key 5 passes 4. Without a directory list on top the press does
    // nothing.
    if (CDirListDia* list = TopDirectoryList())
        list->SelectSlotOrDrive(key);
}

void CFileOpenSKeyHandler::OnSoftKey5()
{
    Choose(4);
    ShowLabels();
}

void CFileOpenSKeyHandler::OnSoftKey6()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

void CFileSKeyHandler::OnSoftKey4()
{
    // Passes 4, the same choice that key 5 makes in the file-open row.
    if (CDirListDia* list = TopDirectoryList())
        list->SelectSlotOrDrive(4);
    ShowLabels();
}

void CFileSKeyHandler::OnSoftKey5()
{
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

void CFileSKeyHandler::OnSoftKey6()
{
    // Gives the key the effect of pushing the knob. The handler belongs to the dialog's context
    // and may be null, in which case the key does nothing.
    if (m_pKnob)
        m_pKnob->Push();
}
