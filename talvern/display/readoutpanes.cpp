/*
 * Formats the distances, losses and reflectances at the markers into three panes of text items. A
 * marker move hands a pane the position in millimetres; the pane stores it, then rewrites its
 * texts, with dashes where the trace has no samples or a value is not valid. The A-B pane
 * calculates its value anew on a change of position, mode or length unit. Return loss needs
 * prepared data: the return-loss pane prepares them in each update that finds samples, while the
 * A-B pane only uses them.
 */
#include "talvern/display/readoutpanes.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/orl.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/phraseids.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <cstdlib>

namespace {

// Read-out mode labels 1..4.
constexpr unsigned kModePhrases[5] = {phrase::kTwoPointLoss, phrase::kTwoPointLoss, phrase::kTwoPointAtt,
                                      phrase::kLsaAtt, phrase::kReturnLossAB};
// The refractive-index editor's selection, during which losses are not shown.
constexpr int32_t kRefIndexEditor = 6;

struct ItemPlace {
    uint16_t id;
    int x, y, width, height;   // dialog units
    Qt::Alignment alignment;
    const char* text;          // the template's
};

CStaticText* MakeItem(QWidget* pane, const ItemPlace& p)
{
    return CreateTemplateText(pane, p.id, QRect(p.x, p.y, p.width, p.height), p.alignment | Qt::AlignTop,
                              QString::fromLatin1(p.text));
}

void SetPaneFont(QWidget* pane, int pixels)
{
    QFont f = pane->font();
    f.setPixelSize(pixels);
    pane->setFont(f);
}

void PlacePane(CChildDia& pane, int32_t left, int32_t top, int32_t width, int32_t height)
{
    pane.MovePane({left, top, left + width, top + height});
    pane.SaveRect();
}

bool TraceHasSamples()
{
    return CTraceHandle().GetNumPoints(-1) != 0;
}

void Show(CStaticText* item, const QString& text)
{
    // Texts are formatted into 20 characters.
    item->SetWindowText(text.left(19));
}

}  // namespace

// --- A-B ---------------------------------------------------------------------------

CABReadOutDia::CABReadOutDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    PlacePane(*this, kPaneLeft, kPaneTop, kPaneWidth, kPaneHeight);
    SetPaneFont(this, 12);
    m_label = MakeItem(this, {kItemLabel, 1, 3, 30, 8, Qt::AlignLeft, "A <-> B:"});
    m_modeLabel = MakeItem(this, {kItemModeLabel, 1, 14, 37, 8, Qt::AlignLeft, "2-Pt Loss:"});
    m_distance = MakeItem(this, {kItemDistance, 40, 3, 44, 8, Qt::AlignRight, "79.5000 km"});
    m_value = MakeItem(this, {kItemValue, 40, 14, 44, 8, Qt::AlignRight, "24.287 dB"});
    // The items must exist by now: this call writes the mode label and, through Recalculate, the
    // value. It works with both positions at 0; the start positions follow below, 36,000,000 mm
    // apart, or 36.0000 km.
    SetReadOutMode(READOUT_LOSS);
    // The template's sample texts would stand until the first marker move:
    // the pane shows its own start positions at once.
    SetPositions(CReadOutLink::kInitialA, CReadOutLink::kInitialB, 0, 0);
}

CStaticText* CABReadOutDia::Item(uint16_t id) const
{
    switch (id) {
    case kItemLabel: return m_label;
    case kItemModeLabel: return m_modeLabel;
    case kItemDistance: return m_distance;
    case kItemValue: return m_value;
    default: return nullptr;
    }
}

void CABReadOutDia::SetPositionA(int32_t mm, uint16_t)
{
    m_positionA = mm;
    FormatDistance();
    Recalculate();
}

void CABReadOutDia::SetPositionB(int32_t mm, uint16_t)
{
    m_positionB = mm;
    FormatDistance();
    Recalculate();
}

void CABReadOutDia::SetPositions(int32_t mmA, int32_t mmB, uint16_t, uint16_t)
{
    // Both positions are stored before anything is formatted, so no text is made from a new A and
    // an old B.
    m_positionA = mmA;
    m_positionB = mmB;
    FormatDistance();
    Recalculate();
}

void CABReadOutDia::UpdateValues(int32_t)
{
    Recalculate();
}

void CABReadOutDia::SetReadOutMode(int32_t mode)
{
    // Stored before the settings are touched, so that a nested call with mode 1, should one come
    // while SetABReadOut runs, is not overwritten. Until such a call an unlisted mode stays in
    // m_mode under the two-point label.
    m_mode = mode;
    if (mode >= READOUT_LOSS && mode <= READOUT_ORL) {
        Show(m_modeLabel, GetPhrase(kModePhrases[mode]));
    } else {
        Show(m_modeLabel, GetPhrase(kModePhrases[READOUT_LOSS]));
        // Its change event brings the shell back with mode 1.
        CDisplayData().SetABReadOut(READOUT_LOSS);
    }
    Recalculate();
}

void CABReadOutDia::OnLengthUnitChanged()
{
    FormatDistance();
    Recalculate();
}

void CABReadOutDia::FormatDistance()
{
    // Each position becomes a double before the subtraction, as the difference of two int32_t
    // values can exceed the type. 36,000,000 mm reads 36.0000 km and 500,000 mm reads 500.0 m.
    const double d = std::abs(static_cast<double>(m_positionA) - static_cast<double>(m_positionB));
    QString text;
    switch (GetLengthUnit()) {
    case 1:
        // 304,800 mm is 1000 ft, where the larger unit takes over. The space after ft makes it as
        // many characters as kft.
        if (d >= 304800.0)
            FormatString(text, "%8.4f kft", d / 304800.0);
        else
            FormatString(text, "%8.0f ft ", d / 304.8);
        break;
    case 2:
        FormatString(text, "%8.4f mi", d / 1609340.0);
        break;
    default:
        if (d >= 1000000.0)
            FormatString(text, "%8.4f km", d / 1000000.0);
        else
            FormatString(text, "%8.1f m ", d / 1000.0);
        break;
    }
    Show(m_distance, text);
}

void CABReadOutDia::Recalculate()
{
    const char* unit = "km";
    // The analysis gives thousandths of a dB per km: 350 reads 0.350 dB/km, 350 x 0.3048 / 1000 =
    // 0.107 dB/kft, or 0.563 dB/mi.
    double factor = 1.0;   // dB per km to dB per unit
    switch (GetLengthUnit()) {
    case 1: unit = "kft"; factor = 0.3048; break;
    case 2: unit = "mi"; factor = 1.60934; break;
    default: break;
    }
    QString dashPerUnit;
    FormatString(dashPerUnit, "-.--- dB/%s", unit);
    const QString dash = QStringLiteral("-.--- dB");

    // Loss and return loss are plain dB; the two attenuations are per length, and their dashes
    // name the unit too.
    if (!TraceHasSamples()) {
        Show(m_value, m_mode == READOUT_LOSS || m_mode == READOUT_ORL ? dash : dashPerUnit);
        return;
    }
    CLoss loss;
    CLengthInfo scale;
    // InitLength must come first: it sets up scale, which turns positions into sample numbers.
    loss.InitLength(&scale, -1);
    // A position off the trace counts as its first sample.
    uint16_t a = 0, b = 0;
    scale.GetIndexFromPosition(m_positionA, a);
    scale.GetIndexFromPosition(m_positionB, b);
    // The markers may stand in either order; the calculations by sample get the lower one first,
    // so crossing the markers does not turn a sign.
    if (b < a)
        std::swap(a, b);

    QString text;
    int32_t value = 0;
    switch (m_mode) {
    case READOUT_LOSS:
        loss.TwoPtLoss(&value, a, b);
        FormatString(text, "%5.3f dB", value / 1000.0);
        break;
    case READOUT_ATTENUATION:
        // Markers on the same spot span no length to divide by, so there is no attenuation to
        // show.
        if (m_positionA == m_positionB) {
            text = dashPerUnit;
        } else {
            loss.TwoPtAttn(&value, a, b);
            FormatString(text, "%5.3f dB/%s", value * factor / 1000.0, unit);
        }
        break;
    case READOUT_LSA:
        if (m_positionA == m_positionB) {
            text = dashPerUnit;
        } else {
            loss.LSAAttn(&value, a, b);
            // The LSA result is shown with its sign turned: -200 reads 0.200 dB/km.
            FormatString(text, "%5.3f dB/%s", -value * factor / 1000.0, unit);
        }
        break;
    case READOUT_ORL: {
        // The return-loss data were prepared for the current trace by the
        // shell and the return-loss pane; nothing is prepared here.
        const double kmA = m_positionA / 1000000.0, kmB = m_positionB / 1000000.0;
        // This mode works from the positions in km, not from samples a and b. CalcORL returns 0 on
        // success; otherwise the dashes stand.
        double orl = 0.0;
        COrl calculator;
        if (calculator.CalcORL(orl, std::min(kmA, kmB), std::max(kmA, kmB)) == 0)
            FormatString(text, "%.2lf dB", orl);
        else
            text = dash;
        break;
    }
    default:
        text = dash;
        break;
    }
    Show(m_value, text);
}

// --- loss at C ---------------------------------------------------------------------

CLossReadOutDia::CLossReadOutDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    SetPaneFont(this, 10);
    m_items[0] = MakeItem(this, {kItemLossAtLabel, 1, 2, 49, 8, Qt::AlignLeft, "Ins.Loss at C:"});
    m_items[1] = MakeItem(this, {kItemLossAt, 46, 2, 40, 8, Qt::AlignRight, "0.000 dB"});
    m_items[2] = MakeItem(this, {kItemReflectanceLabel, 1, 11, 51, 8, Qt::AlignLeft, "Refl.Loss at C:"});
    m_items[3] = MakeItem(this, {kItemReflectance, 50, 12, 36, 8, Qt::AlignRight, "0.000 dB"});
    m_items[4] = MakeItem(this, {kItemLossToLabel, 1, 20, 45, 8, Qt::AlignLeft, "Ins.Loss to C:"});
    m_items[5] = MakeItem(this, {kItemLossTo, 46, 20, 40, 8, Qt::AlignRight, "0.000 dB"});
    m_items[6] = MakeItem(this, {kItemHidden, 51, 9, 8, 8, Qt::AlignLeft, "Ins.Loss at C:"});
    m_items[6]->hide();
    PlacePane(*this, kPaneLeft, kPaneTop, kPaneWidth, kPaneHeight);
}

CStaticText* CLossReadOutDia::Item(uint16_t id) const
{
    // Items are found by object name, so their order in m_items is free. Show needs an item that
    // is not null, so give it only ids created in the constructor.
    for (CStaticText* item : m_items)
        if (item->objectName() == QString::number(id))
            return item;
    return nullptr;
}

void CLossReadOutDia::UpdateLossReadOut(int32_t position, uint16_t cumulativeLoss, int16_t eventLoss,
                                        uint32_t reflectance)
{
    // Distances count from the horizontal offset, and so does the loss.
    int32_t atOffset = m_offset ? m_offset->GetCumLossAtOffset(1) : 0;
    // An offset loss outside 0 to 65536 counts as none.
    if (atOffset < 0 || atOffset > 65536)
        atOffset = 0;
    // Both sides compare as int32_t, so the subtraction cannot wrap: 5000 less 1200 leaves 3800,
    // shown as 3.800 dB. A loss at or below the offset's becomes 0 and shows dashes further down.
    const int32_t cumulative = cumulativeLoss > atOffset ? cumulativeLoss - atOffset : 0;
    m_position = position;

    CStaticText* lossTo = Item(kItemLossTo);
    CStaticText* lossAt = Item(kItemLossAt);
    CStaticText* refl = Item(kItemReflectance);
    CShellApp* app = GetShellApp();
    const bool editingIndex = app && app->m_ParameterSelection == kRefIndexEditor;
    if (!TraceHasSamples() || editingIndex) {
        Show(lossTo, QStringLiteral("-.--- dB"));
        Show(lossAt, QStringLiteral("   -.--- dB"));
        Show(refl, QStringLiteral("   -.-- dB"));
        return;
    }
    if (cumulative >= 1 && cumulative <= 32767)
        Show(lossTo, FormatNumber("%7.3f dB", cumulative / 1000.0));
    else
        Show(lossTo, QStringLiteral("-.--- dB"));

    // The sign is printed ahead of the padded number, so the digits keep their places: -250 gives
    // a minus, two spaces and 0.250 dB.
    if (eventLoss != kNoEventLoss) {
        QString text;
        FormatString(text, "%s%7.3f dB", eventLoss < 0 ? "-" : "", std::abs(int32_t{eventLoss}) / 1000.0);
        Show(lossAt, text);
    } else {
        Show(lossAt, QStringLiteral("   -.--- dB"));
    }

    // 0 stands for no reflectance, and 100 dB or more is not shown. Padding aside, 1450 reads
    // -14.50 dB, or (-14.50) dB while a started measurement is refreshing.
    if (reflectance > 0 && reflectance < 10000) {
        CMeasParameters params;
        const bool refreshing = params.MeasurementStarted() && params.GetMeasurementState(-1) == MEAS_STATE_REFRESH;
        Show(refl, FormatNumber(refreshing ? "(-%5.2f) dB" : "-%7.2f dB", reflectance / 100.0));
    } else {
        Show(refl, QStringLiteral("   -.-- dB"));
    }
}

void CLossReadOutDia::ApplyLanguage()
{
    Show(Item(kItemLossAtLabel), GetPhrase(phrase::kLossAtLabel));
    Show(Item(kItemReflectanceLabel), GetPhrase(phrase::kReflectanceLabel));
    Show(Item(kItemLossToLabel), GetPhrase(phrase::kLossToLabel));
}

// --- return loss -------------------------------------------------------------------

CReturnLossDia::CReturnLossDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    // This pane takes the area of the other two, 55 + 62 = 117 high from the same corner, and
    // raise() puts it in front of its siblings.
    PlacePane(*this, kPaneLeft, kPaneTop, kPaneWidth, kPaneHeight);
    raise();
    SetPaneFont(this, 12);
    m_items[0] = MakeItem(this, {kItemReflectanceLabel, 14, 9, 60, 8, Qt::AlignHCenter, "Refl.Loss at C:"});
    m_items[1] = MakeItem(this, {kItemReflectance, 14, 19, 60, 8, Qt::AlignHCenter, "0.000 dB"});
    m_items[2] = MakeItem(this, {kItemReturnLossLabel, 14, 32, 60, 8, Qt::AlignHCenter, "Return Loss to C:"});
    m_items[3] = MakeItem(this, {kItemReturnLoss, 14, 42, 60, 8, Qt::AlignHCenter, "0.000 dB"});
    // These pixel rows replace the places given to MakeItem above, so a change of layout belongs
    // here. They go in the order of m_items: label, value, label, value.
    const int rows[4] = {18, 38, 64, 84};
    for (int k = 0; k < 4; ++k)
        m_items[k]->setGeometry(28, rows[k], 120, 16);
}

CStaticText* CReturnLossDia::Item(uint16_t id) const
{
    for (CStaticText* item : m_items)
        if (item->objectName() == QString::number(id))
            return item;
    return nullptr;
}

void CReturnLossDia::Update(int32_t position, uint16_t, uint16_t reflectance)
{
    m_position = position;
    const bool samples = TraceHasSamples();
    QString text = QStringLiteral("-.--- dB");
    if (samples) {
        COrl orl;
        // Must precede CalcORL, which works on the prepared data; the A-B pane's return-loss mode
        // counts on them too.
        orl.PrecalcORL();
        double value = 0.0;
        CMeasParameters params;
        const double start = params.GetStartValue(static_cast<int16_t>(params.GetCurrentTrace())) / 1000000.0;
        if (orl.CalcORL(value, position / 1000000.0, start) == 0 && value > 0.0)
            FormatString(text, "%7.2f dB", value);
    }
    Show(Item(kItemReturnLoss), text);
    if (samples && reflectance > 0 && reflectance < 10000)
        Show(Item(kItemReflectance), FormatNumber("%7.2f dB", -reflectance / 100.0));
    else
        Show(Item(kItemReflectance), QStringLiteral("   -.--- dB"));
}

// Only the labels change; the numbers hold no phrase and stay until the next Update.
void CReturnLossDia::ApplyLanguage()
{
    Show(Item(kItemReflectanceLabel), GetPhrase(phrase::kReturnReflectanceLabel));
    Show(Item(kItemReturnLossLabel), GetPhrase(phrase::kReturnLossLabel));
}

// --- the link -----------------------------------------------------------------------

CReadOutPanes::CReadOutPanes(CABReadOutDia& ab, CLossReadOutDia& loss, CReturnLossDia& returnLoss)
    : m_ab(ab), m_loss(loss), m_returnLoss(returnLoss)
{
}
