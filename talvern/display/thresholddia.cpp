/*
 * Shows one setting at a time in a small dialog and changes it with the knob: the scatter
 * coefficient of the whole fibre or one of four thresholds. SetMode picks the setting and loads
 * its value, each turn goes through Adjust, which stores the new value at once, and a press runs
 * OnAccept. Scatter mode works on an event list model, and a null m_pModel tells the other methods
 * that there is nothing to edit. Thresholds are held in thousandths of a dB, and 0 means off.
 */
#include "talvern/display/thresholddia.h"

#include "talvern/display/eventlistmodel.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/macrolines.h"
#include "dravisk/model/measparameters.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"

#include <QLabel>

#include <algorithm>
#include <new>

namespace {

// Indexed by m_Mode, so the order must follow the mode values; ShowTitle uses entry 0 for a mode
// of 5 or more.
constexpr unsigned kTitles[5] = {phrase::kTitleScatter, phrase::kTitleNonReflThreshold, phrase::kTitleReflThreshold,
                                 phrase::kTitleFrontConnectorThreshold, phrase::kTitleEndThreshold};

int16_t CurrentTrace()
{
    return static_cast<int16_t>(CDataObject().GetCurrentTrace());
}

// Turns thousandths of a dB into text: 14500 with one decimal reads 14.5 dB. Callers may negate
// the value first, as 0 stays 0 and still shows the off text.
QString DbText(const char* format, int32_t value, const char* off)
{
    return value == 0 ? QString::fromLatin1(off) : QString::asprintf(format, value / 1000.0);
}

}  // namespace

CThresholdDia::CThresholdDia() : CTempDia(kTemplateId)
{
    QFont font = this->font();
    font.setPixelSize(16);
    setFont(font);
    m_title = new QLabel(this);
    // The item number as object name lets the label be found through Qt's child lookup.
    m_title->setObjectName(QString::number(kCaptionItem));
    m_title->setGeometry(DialogUnitsToPixels(7, 3, 69, 27));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setWordWrap(true);
    m_value = new QLabel(QStringLiteral("Value"), this);
    m_value->setObjectName(QString::number(kValueItem));
    m_value->setGeometry(DialogUnitsToPixels(12, 35, 57, 8));
    m_value->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Made after the base showed the dialog: the controls show themselves.
    m_title->show();
    m_value->show();
    BringWindowToTop();
}

CThresholdDia::~CThresholdDia() = default;

QString CThresholdDia::GetTitleText() const
{
    return m_title->text();
}

QString CThresholdDia::GetValueText() const
{
    return m_value->text();
}

void CThresholdDia::ShowTitle()
{
    m_title->setText(GetPhrase(kTitles[m_Mode < 5 ? m_Mode : 0]));
}

void CThresholdDia::ShowValue(const QString& text)
{
    m_value->setText(text);
}

void CThresholdDia::SetMode(uint32_t mode)
{
    m_Mode = mode;
    InitValue();
}

// Loads and shows the mode's value and returns 1, or 0 when there is none to show. SetMode ignores
// the result, so the dialog may open without a value.
int32_t CThresholdDia::InitValue()
{
    ShowTitle();
    CScanTrace scan;
    const int16_t current = CurrentTrace();
    switch (m_Mode) {
    case kScatter: {
        // The whole fibre takes one coefficient: the trace becomes one section.
        CMeasParameters params;
        // The section read from the working copy is stretched over the fibre, starting at position
        // 0 with the end mark as its index, and stored in both the working copy and the trace
        // before the model is built.
        RefIndex_st s1{};
        params.GetRefIndexesStruct(&s1, 1, -1);
        s1.startIndex = kSectorEndMark;
        s1.startPosition = 0;
        params.SetRefIndexesStruct(&s1, 1, -1);
        params.SetRefIndexesStruct(&s1, 1, current);
        m_pModel.reset(new (std::nothrow) CEventListModel);
        if (!m_pModel) {
            GenerateError(phrase::kErrNoMemory);
            return 0;
        }
        // A model without rows is dropped too, because FirstRowScatter needs a first row to
        // format.
        if (m_pModel->BuildEventList() != 1 || m_pModel->GetRowCount() == 0) {
            m_pModel.reset();
            return 0;
        }
        // Every row takes the first row's coefficient.
        m_pModel->ChangeScatter(0, CEventListModel::kLastRow, 0);
        ShowValue(FirstRowScatter());
        return 1;
    }
    case kNonReflective:
        scan.GetNonReflEventThreshold(&m_Value, -1);
        ShowValue(DbText("%6.2f dB", m_Value, "-.-- dB"));
        return 1;
    case kReflective:
        scan.GetReflEventThreshold(&m_Value, -1);
        // The threshold is stored as a positive number and shown negated, so 40000 reads -40.0 dB.
        ShowValue(DbText("%6.1f dB", -m_Value, "--.- dB"));
        return 1;
    case kFrontConnector:
        m_Value = std::clamp<int32_t>(CDeviceSettings().GetFCWarningThreshold(), 0, 50000);
        ShowValue(DbText("%6.1f dB", -m_Value, "--.- dB"));
        return 1;
    case kFiberEnd:
        m_Value = scan.GetEndThreshold(-1);
        ShowValue(DbText("%6.1f dB", m_Value, "--.- dB"));
        return 1;
    default:
        return 0;
    }
}

// Needs a model with at least one row; the row becomes current only after First and then Next.
QString CThresholdDia::FirstRowScatter()
{
    char scatter[64] = {};
    m_pModel->First();
    m_pModel->Next();
    m_pModel->FormatEventLine(nullptr, nullptr, scatter);
    return QString::fromLatin1(scatter);
}

void CThresholdDia::RedrawThresholds()
{
    if (CShellApp* app = GetShellApp())
        app->RedrawEventTableThresholds();
}

// The threshold modes start from the stored setting instead of m_Value, so a change made elsewhere
// is not overwritten by an old copy.
void CThresholdDia::Adjust(int16_t delta)
{
    ShowTitle();
    CScanTrace scan;
    const int32_t d = delta;
    switch (m_Mode) {
    case kScatter: {
        if (!m_pModel)
            return;  // no rows to change
        m_pModel->ChangeScatter(0, CEventListModel::kLastRow, delta);
        ShowValue(FirstRowScatter());
        m_pModel->ApplyRefIndexes();
        CMeasParameters params;
        RefIndex_st work{}, trace{};
        params.GetRefIndexesStruct(&work, 0, -1);
        const int16_t current = CurrentTrace();
        params.GetRefIndexesStruct(&trace, 0, current);
        // Only the coefficient is carried over, which leaves the other fields of the trace's
        // section as they were read.
        trace.scatterCoefficient = work.scatterCoefficient;
        params.SetRefIndexesStruct(&trace, 0, current);
        return;
    }
    case kNonReflective: {
        scan.GetNonReflEventThreshold(&m_Value, -1);
        // One step is 0.01 dB, the last digit shown: 250 turned by 3 gives 280, or 0.28 dB. The
        // range ends at 10 dB.
        m_Value = std::clamp(m_Value + d * 10, 0, 10000);
        scan.SetNonReflEventThreshold(m_Value, -1);
        RedrawThresholds();
        ShowValue(DbText("%6.2f dB", m_Value, "-.-- dB"));
        return;
    }
    case kReflective: {
        scan.GetReflEventThreshold(&m_Value, -1);
        // One step up from off gives 14 dB.
        if (m_Value < 14000)
            m_Value = 13900;
        m_Value += d * 100;
        m_Value = std::clamp(m_Value, 0, 64000);
        // Values below 14 dB do not exist except off. One step down from 14000 gives 13900 and
        // becomes 0; from off, 13900 less 100 is 13800 and becomes 0 again.
        if (m_Value < 14000)
            m_Value = 0;
        scan.SetReflEventThreshold(m_Value, -1);
        RedrawThresholds();
        ShowValue(DbText("%6.1f dB", -m_Value, "--.- dB"));
        return;
    }
    case kFrontConnector: {
        CDeviceSettings device;
        m_Value = device.GetFCWarningThreshold();
        if (!(m_Value == 50000 && d > 0) && !(m_Value == 0 && d < 0))
            m_Value += d * 100;
        // The clamp keeps the value within 16 bits for the cast below. Two steps up from 49900
        // give 50100, which is cut to 50000.
        m_Value = std::clamp(m_Value, 0, 50000);
        device.SetFCWarningThreshold(static_cast<uint16_t>(m_Value));
        ShowValue(DbText("%6.1f dB", -m_Value, "--.- dB"));
        return;
    }
    case kFiberEnd: {
        // One step is 0.1 dB and the top is 20 dB: 19900 turned by 3 would be 20200 and becomes
        // 20000.
        m_Value = std::clamp(scan.GetEndThreshold(-1) + d * 100, 0, 20000);
        scan.SetEndThreshold(m_Value, -1);
        RedrawThresholds();
        ShowValue(DbText("%6.1f dB", m_Value, "--.- dB"));
        return;
    }
    default: return;
    }
}

// Adjust has already stored the turns, so this adds what is left per mode: macro lines, the
// trace's section table or the device's saved threshold. The fibre end mode only closes.
void CThresholdDia::OnAccept()
{
    CShellApp* app = GetShellApp();
    const int16_t current = CurrentTrace();
    if (m_Mode == kNonReflective || m_Mode == kReflective) {
        // Both as the scan record holds them (0.001 dB), as the macro
        // player applies them.
        CScanTrace scan;
        int32_t refl = 0, nonRefl = 0;
        scan.GetReflEventThreshold(&refl, -1);
        scan.GetNonReflEventThreshold(&nonRefl, -1);
        CDataObject data;
        // Both thresholds are recorded whichever of the two was edited, the second only if the
        // first was taken.
        if (data.RecordCommand(ML_SET_REFL_EVENT_THRESHOLD, {refl, current}))
            data.RecordCommand(ML_SET_NON_REFL_EVENT_THRESHOLD, {nonRefl, current});
    } else if (m_Mode == kScatter) {
        if (m_pModel) {
            m_pModel->ApplyRefIndexes();
            CMeasParameters params;
            // The full section table goes from the working copy to the trace, where Adjust had
            // copied only the coefficient.
            RefIndex_st table[kNumSectors] = {};
            params.GetRefIndexes(table, -1);
            params.SetRefIndexes(table, current);
            m_pModel.reset();
        }
    } else if (m_Mode == kFrontConnector && app) {
        app->m_DevIniData.StoreFrontConnectorThreshold(static_cast<uint16_t>(m_Value));
    }
    if (app)
        app->m_DialogStack.Pop(1);
}

// With a model present, the working copy is refilled from the trace's table. The threshold modes
// have no model and simply close, keeping the values already stored.
void CThresholdDia::OnCancel()
{
    if (m_pModel) {
        m_pModel.reset();
        CMeasParameters params;
        RefIndex_st table[kNumSectors] = {};
        params.GetRefIndexes(table, CurrentTrace());
        params.SetRefIndexes(table, -1);
    }
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

// --- the knob -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CThresholdRPGHandler, CRPGHandler)

void CThresholdRPGHandler::Turn(int16_t steps)
{
    AcknowledgeOwn();
    m_pDialog->Adjust(steps);
}

void CThresholdRPGHandler::Push()
{
    // Has to come before OnAccept, since no member may be used after it.
    AcknowledgeOwn();
    // Accept pops this handler's context and deletes the handler.
    m_pDialog->OnAccept();
}

void ShowThresholdDialog(uint32_t mode)
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    auto* dialog = new CThresholdDia;
    // The value is loaded before the push, so the knob cannot reach a dialog without a mode. The
    // stack then takes the dialog and its handlers.
    dialog->SetMode(mode);
    app->m_DialogStack.Push(dialog, new CDummySKeyHandler, new CDummyHKeyHandler, new CThresholdRPGHandler(dialog));
}
