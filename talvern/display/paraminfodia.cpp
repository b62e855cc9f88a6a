/*
 * Builds the bar's texts, symbols and colour labels once from two tables of dialog-unit places,
 * then keeps the texts in step with the measurement parameters. UpdateAll reads the parameters and
 * hardware data and passes each value to its setter, which formats it and writes it to its item; a
 * single field can also be set directly. The setters address the colour labels by position in
 * m_labels, so they depend on the row order of kLabels. Selection is separate state: at most one
 * field is highlighted.
 */
#include "talvern/display/paraminfodia.h"

#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "talvern/display/otdrsymbols.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QLabel>
#include <QPixmap>

namespace {

// The optimisations 1..4 ("Standard" also names the CW state).
constexpr unsigned kOptimizationPhrases[5] = {0, phrase::kStandard, phrase::kResolution, phrase::kDynamic,
                                              phrase::kLinearity};

// Positions in dialog units.
struct ItemPlace {
    uint16_t id;
    int x, y, width, height;
};
constexpr ItemPlace kItems[] = {
    {CParamInfoDia::kItemRangeLabel, 4, 2, 32, 8},
    {115, 38, 2, 22, 8},
    {124, 61, 2, 4, 8},
    {123, 67, 2, 30, 8},
    {CParamInfoDia::kItemIndexLabel, 4, 12, 10, 8},
    {122, 17, 12, 30, 8},
    {CParamInfoDia::kItemResolutionSymbol, 51, 12, 8, 8},
    {CParamInfoDia::kItemResolution, 66, 12, 30, 8},
    {CParamInfoDia::kItemPulseSymbol, 4, 23, 8, 8},
    {117, 17, 22, 30, 8},
    {CParamInfoDia::kItemWavelengthSymbol, 51, 23, 8, 8},
    {118, 66, 22, 30, 8},
    {CParamInfoDia::kItemModeLabel, 4, 34, 36, 8},
    {CParamInfoDia::kItemMode, 41, 34, 58, 8},
    {CParamInfoDia::kItemAveragingLabel, 4, 44, 32, 8},
    {119, 41, 44, 58, 8},
};

// In dialog units.
QRect PlaceOf(uint16_t item)
{
    for (const ItemPlace& p : kItems)
        if (p.id == item)
            return {p.x, p.y, p.width, p.height};
    // An id without a row gives an empty rectangle, so a new item needs its row in kItems or it
    // has no size.
    return {};
}

QRect PixelsOf(uint16_t item)
{
    const QRect r = PlaceOf(item);
    return DialogUnitsToPixels(r.x(), r.y(), r.width(), r.height());
}

// The colour labels: field number, id, the item they lie over, alignment.
struct LabelPlace {
    int32_t field;
    uint16_t id;
    uint16_t item;
    Qt::Alignment alignment;
};
// The row number is also the index in m_labels: the setters write m_labels[0] for the start
// through m_labels[5] for the refractive index, and m_labels[6] for the separator, so a moved row
// would send texts to the wrong place. The ids are those of the covered items plus 1000, as 1115
// over 115. Field 0 marks the separator, which cannot be selected.
constexpr LabelPlace kLabels[7] = {
    {1, CParamInfoDia::kLabelStart, 115, Qt::AlignRight | Qt::AlignTop},
    {2, CParamInfoDia::kLabelStop, 123, Qt::AlignLeft | Qt::AlignTop},
    {3, CParamInfoDia::kLabelPulseWidth, 117, Qt::AlignLeft | Qt::AlignTop},
    {4, CParamInfoDia::kLabelWavelength, 118, Qt::AlignLeft | Qt::AlignTop},
    {5, CParamInfoDia::kLabelAveraging, 119, Qt::AlignLeft | Qt::AlignTop},
    {6, CParamInfoDia::kLabelRefIndex, 122, Qt::AlignLeft | Qt::AlignTop},
    {0, CParamInfoDia::kLabelSeparator, 124, Qt::AlignHCenter | Qt::AlignTop},
};


}  // namespace

CParamInfoDia::CParamInfoDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    MovePane({kPaneLeft, kPaneTop, kPaneLeft + kPaneWidth, kPaneTop + kPaneHeight});
    SaveRect();
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);

    auto makeText = [this](uint16_t id, const QString& text) {
        return CreateTemplateText(this, id, PlaceOf(id), Qt::AlignLeft | Qt::AlignTop, text);
    };
    // The template's texts; the language update replaces the labels.
    m_rangeLabel = makeText(kItemRangeLabel, QStringLiteral("Range:"));
    m_indexLabel = makeText(kItemIndexLabel, QStringLiteral("n:"));
    m_resolution = makeText(kItemResolution, QString());
    m_modeLabel = makeText(kItemModeLabel, QStringLiteral("Opt.Mode:"));
    m_mode = makeText(kItemMode, QString());
    m_averagingLabel = makeText(kItemAveragingLabel, QStringLiteral("AvgTime:"));

    // The symbols stand on their items' places, centred like a glyph.
    const uint16_t symbolItems[3] = {kItemPulseSymbol, kItemResolutionSymbol, kItemWavelengthSymbol};
    const char glyphs[3] = {':', ';', '9'};
    for (int k = 0; k < 3; ++k) {
        auto* s = new QLabel(this);
        // Symbol() finds the label by this name, so it must stay the plain decimal id.
        s->setObjectName(QString::number(symbolItems[k]));
        s->setGeometry(PixelsOf(symbolItems[k]));
        s->setAlignment(Qt::AlignCenter);
        s->setPixmap(QPixmap::fromImage(OtdrSymbol(glyphs[k], palette().color(QPalette::WindowText).rgb())));
        s->show();
        m_symbols[k] = s;
    }

    for (int k = 0; k < 7; ++k) {
        auto* label = new CColorStatic(this, kLabels[k].alignment);
        label->setObjectName(QString::number(kLabels[k].id));
        label->setGeometry(PixelsOf(kLabels[k].item));
        label->show();
        m_labels[k] = label;
    }
    m_totalAveragingTime = kInitialTotal;
}

CParamInfoDia::~CParamInfoDia() = default;

// Looks through the colour labels first, then the plain texts. The ids of the covered items, such
// as 115, and of the symbols give null; the latter are found by Symbol().
CStaticText* CParamInfoDia::Item(uint16_t id) const
{
    for (int k = 0; k < 7; ++k)
        if (kLabels[k].id == id)
            return m_labels[k];
    switch (id) {
    case kItemRangeLabel: return m_rangeLabel;
    case kItemIndexLabel: return m_indexLabel;
    case kItemResolution: return m_resolution;
    case kItemModeLabel: return m_modeLabel;
    case kItemMode: return m_mode;
    case kItemAveragingLabel: return m_averagingLabel;
    default: return nullptr;
    }
}

CColorStatic* CParamInfoDia::Field(int32_t field) const
{
    // The separator's row carries field 0, so without the test for 0 a bar with nothing selected
    // would yield the separator here.
    for (int k = 0; k < 7; ++k)
        if (field != 0 && kLabels[k].field == field)
            return m_labels[k];
    return nullptr;
}

QLabel* CParamInfoDia::Symbol(uint16_t id) const
{
    for (QLabel* s : m_symbols)
        if (s->objectName() == QString::number(id))
            return s;
    return nullptr;
}

void CParamInfoDia::WriteIfChanged(CStaticText* item, const QString& text, int bufferSize)
{
    // With the default buffer of 20 the text keeps 19 characters. The shown text is cut alike
    // before comparing, so a difference beyond the limit does not count as a change.
    const QString cut = text.left(bufferSize - 1);
    if (item->GetWindowText().left(bufferSize - 1) != cut)
        item->SetWindowText(cut);
}

void CParamInfoDia::SetRangeLabel(const QString& text)
{
    WriteIfChanged(m_rangeLabel, text);
}

void CParamInfoDia::UpdateAll(int16_t refIndexMode)
{
    CMeasParameters params;
    CHwData hw;
    SetRangeFields(params.GetStartValue(-1), params.GetStopValue(-1));
    // The record keeps 1/1000 mm; the field takes whole millimetres.
    SetResolutionField(static_cast<uint16_t>(params.GetSampleDistance(0, -1) / 1000));
    SetPulseWidthField(params.GetPulseWidth(-1));
    if (params.MeasurementStarted()) {
        // The laser actually in use, while its wavelength can still change:
        // the first averages, and the modes that never average.
        const uint16_t n = hw.GetAverageCnt(-1);
        const meas_state state = params.GetMeasurementState(-1);
        // In a running averaging outside counts 1 to 4, say at 0 or 5, the field is left as it
        // stands.
        if ((n >= 1 && n <= 4) || state == MEAS_STATE_REFRESH || state == MEAS_STATE_CW ||
            state == MEAS_STATE_REFLECTANCE)
            SetWavelengthField(hw.GetLaserWavelength(-1));
    } else {
        SetWavelengthField(params.GetWavelength(-1));
    }
    SetAveragingTime(params.GetAveragingTime());
    SetModeField(params.GetAutoMeasurement(-1));

    RefIndex_st sectors[2]{};
    params.GetRefIndexesStruct(&sectors[0], 0, -1);
    params.GetRefIndexesStruct(&sectors[1], 1, -1);
    // An end mark in the second sector means there is just one index, and it is shown. With more
    // sectors the mode decides: above 0 shows the first sector's index, 0 shows the phrase for
    // several, and below 0 leaves the field as it was.
    if (sectors[1].startIndex == kSectorEndMark || refIndexMode > 0)
        SetRefIndexField(static_cast<int32_t>(sectors[0].refractiveIndex));
    else if (refIndexMode == 0)
        SetRefIndexField(0);
}

void CParamInfoDia::SetRangeFields(int32_t start, uint32_t stop)
{
    // d is the length unit in millimetres: if it is 1,000,000, a stop of 38,000,000 gives 38.0 and
    // the unit's name. The start is written without a unit.
    const float d = GetLengthUnitMillimetres();
    m_labels[6]->SetWindowText(QStringLiteral("-"));
    WriteIfChanged(m_labels[0], FormatNumber("%7.1f", static_cast<float>(start) / d));
    QString text;
    FormatString(text, "%4.1f %s", static_cast<double>(static_cast<float>(stop) / d), GetLengthUnitName());
    WriteIfChanged(m_labels[1], text);
}

void CParamInfoDia::SetResolutionField(uint16_t mm)
{
    QString text;
    switch (GetLengthUnit()) {
    case 1: FormatString(text, "%3.1f ft", mm / 304.8); break;
    case 2: FormatString(text, "%3.1f in", mm / 25.4); break;
    default: FormatString(text, "%3.1f m", mm / 1000.0); break;
    }
    WriteIfChanged(m_resolution, text);
}

void CParamInfoDia::SetPulseWidthField(uint16_t ns)
{
    QString text;
    // Below 1000 the value stays in nanoseconds, as 275 ns; from there on whole microseconds are
    // shown, so 10000 becomes 10.
    if (ns < 1000) {
        FormatString(text, "%d %s", int{ns}, "ns");
    } else {
        // Without a shell app the language counts as not Chinese. The escape \xB5 ends before the
        // s, which is no hex digit.
        CShellApp* app = GetShellApp();
        const bool chinese = app && app->m_ChineseLanguageLoaded != 0;
        // The micro sign of the instrument's code page; the Chinese phrase
        // table has no such character.
        text = QString::number(ns / 1000) + QLatin1Char(' ') +
               (chinese ? QStringLiteral("us") : QString::fromLatin1("\xB5s"));
    }
    WriteIfChanged(m_labels[2], text);
}

void CParamInfoDia::SetWavelengthField(uint16_t nm)
{
    QString text;
    FormatString(text, "%d %s", int{nm}, "nm");
    WriteIfChanged(m_labels[3], text);
}

void CParamInfoDia::SetAveragingTime(uint16_t total)
{
    m_totalAveragingTime = total;
    ShowAveragingTime();
}

void CParamInfoDia::UpdateAveragingTime()
{
    ShowAveragingTime();
}

void CParamInfoDia::ShowAveragingTime()
{
    constexpr int kBuffer = 32;
    const meas_state state = CMeasParameters().GetMeasurementState(-1);
    QString value;
    unsigned labelPhrase = phrase::kSkAveragingTime;
    if (state == MEAS_STATE_REFRESH || state == MEAS_STATE_REFLECTANCE) {
        value = GetPhrase(phrase::kRealTime);
        labelPhrase = phrase::kMeasuringLabel;
    } else if (state == MEAS_STATE_CW) {
        value = GetPhrase(phrase::kContinuousWave);
        labelPhrase = phrase::kMeasuringLabel;
    } else {
        // The elapsed seconds of the running averaging against the total.
        const int e = CHwData().GetAverageCnt(-1);
        const int t = m_totalAveragingTime;
        // 75 s of 180 s read 1:15 / 3:00, each minute count padded to two places.
        FormatString(value, "%2d:%02d  /  %2d:%02d", e / 60, e % 60, t / 60, t % 60);
    }
    m_labels[4]->SetWindowText(value.left(kBuffer - 1));
    WriteIfChanged(m_averagingLabel, GetPhrase(labelPhrase) + QLatin1Char(':'), kBuffer);
}

// The argument is the automatic-measurement value; the optimisation is read here. The texts are
// written before a correction is stored, so the refresh it sets off comes after them.
void CParamInfoDia::SetModeField(int32_t a)
{
    CMeasParameters params;
    int32_t o = params.GetOptimization(-1);
    const meas_state state = params.GetMeasurementState(-1);
    // These overrides touch only the local copies. Manual with 0 gives the reflectance phrase and
    // manual with standard the plain one, and neither asks for a reset, so passing through these
    // states leaves the stored parameters alone.
    if (state == MEAS_STATE_REFLECTANCE) {
        a = AUTO_MEAS_MANUAL;
        o = 0;
    } else if (state == MEAS_STATE_CW) {
        a = AUTO_MEAS_MANUAL;
        o = OPT_STANDARD;
    }
    const QString automatic = GetPhrase(phrase::kTextAuto) + QLatin1Char(' ');
    QString text;
    bool resetOptimization = false;
    bool resetAutomatic = false;
    if (a == AUTO_MEAS_MANUAL) {
        if (o == 0)
            text = GetPhrase(phrase::kReflectance);
        else if (o >= OPT_STANDARD && o <= OPT_LINEARITY)
            text = GetPhrase(kOptimizationPhrases[o]);
        else {
            text = automatic + GetPhrase(kOptimizationPhrases[OPT_STANDARD]);
            resetOptimization = true;
        }
    } else if (a == AUTO_MEAS_FULL) {
        // Here 0 is not accepted as it is in manual mode: it falls outside 1 to 4 and is reset to
        // standard.
        if (o >= OPT_STANDARD && o <= OPT_LINEARITY)
            text = automatic + GetPhrase(kOptimizationPhrases[o]);
        else {
            text = automatic + GetPhrase(kOptimizationPhrases[OPT_STANDARD]);
            resetOptimization = true;
        }
    } else {
        text = automatic + GetPhrase(kOptimizationPhrases[OPT_STANDARD]);
        resetOptimization = true;
        resetAutomatic = true;
    }
    WriteIfChanged(m_mode, text);
    m_modeLabel->SetWindowText(GetPhrase(phrase::kModeLabel).left(19));
    // Their change events bring the shell back to refresh the bar with the
    // values put right.
    if (resetOptimization)
        params.SetOptimization(OPT_STANDARD, -1);
    if (resetAutomatic)
        params.SetAutoMeasurement(AUTO_MEAS_FULL, -1);
}

void CParamInfoDia::SetRefIndexField(int32_t n)
{
    // 0 is the sign for several sectors and is not formatted as a number; 146800 reads 1.46800.
    if (n == 0)
        WriteIfChanged(m_labels[5], GetPhrase(phrase::kSeveralIndexes));
    else
        WriteIfChanged(m_labels[5], FormatNumber("%7.5f", n / 100000.0));
}

void CParamInfoDia::SelectField(int32_t field)
{
    // The old highlight goes first, while m_selectedField still names it, so two fields are never
    // lit together. A number outside 1 to 6 lights nothing but is still remembered.
    DeselectField();
    if (CColorStatic* label = Field(field); label && field >= 1 && field <= 6)
        label->Highlight();
    m_selectedField = field;
}

void CParamInfoDia::DeselectField()
{
    // The range is tested again because SelectField stores numbers as they come. A second call
    // finds field 0 and changes nothing.
    if (CColorStatic* label = Field(m_selectedField); label && m_selectedField >= 1 && m_selectedField <= 6)
        label->RemoveHighlight();
    m_selectedField = 0;
}
