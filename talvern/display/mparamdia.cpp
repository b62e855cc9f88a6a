/*
 * Runs the measurement parameter dialog: builds its controls from a table, loads them from the
 * stored parameters and writes them back in ApplyParameters. Values live in members; a setter
 * writes the member and then the control, and the control's change notice reads the shown text
 * back into the member, so setters and notices run in a loop that must end. The knob handler moves
 * between fields, opens them and steps values through the same setters. PushMeasParamDialog puts
 * the dialog and its handlers on the dialog stack; apply and cancel pop them, after which the
 * dialog no longer exists.
 */
#include "talvern/display/mparamdia.h"

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// In list order. The continue entry is last, so leaving it out does not shift the indexes of the
// others.
constexpr unsigned kModePhrases[5] = {phrase::kModeAveraging, phrase::kModeRefresh, phrase::kModeCw,
                                      phrase::kModeReflChart, phrase::kModeContinue};
constexpr unsigned kOptimizationPhrases[4] = {phrase::kOptStandard, phrase::kOptDynamic, phrase::kOptResolution,
                                              phrase::kOptLinearity};
// Indexed by the mode list's entry. The constructor's switch is the inverse, so a change of order
// has to be made in both and in kModePhrases.
constexpr meas_state kStateByModeIndex[4] = {MEAS_STATE_AVERAGING, MEAS_STATE_REFRESH, MEAS_STATE_CW,
                                             MEAS_STATE_REFLECTANCE};
// Indexed by the optimisation list's entry, in the same order as kOptimizationPhrases and the
// constructor's switch.
constexpr meas_optimization kOptimizationByListIndex[4] = {OPT_STANDARD, OPT_DYNAMIC, OPT_RESOLUTION,
                                                           OPT_LINEARITY};

// One control of the dialog. BuildControls compares the id with kFieldControl to find the value
// fields, and picks out 183 and 186 as the two unit labels.
struct TemplateItem {
    uint16_t id;
    enum Kind { Group, Static, Edit, List } kind;
    int x, y, w, h;  // dialog units
    const char* text;
    unsigned phrase;  // 0: the template's text (a unit label's becomes the unit's name)
};

// Template 160, in its order.
constexpr TemplateItem kTemplate[] = {
    {279, TemplateItem::Group, 4, 7, 235, 73, "Measurement Parameters", phrase::kGroupMeasurement},
    {181, TemplateItem::Static, 7, 20, 42, 8, "Start:", phrase::kSkStart},
    {182, TemplateItem::Edit, 7, 30, 32, 12, "", 0},
    {183, TemplateItem::Static, 44, 32, 16, 8, "km", 0},
    {184, TemplateItem::Static, 60, 20, 48, 8, "Span:", phrase::kSkSpan},
    {185, TemplateItem::Edit, 60, 30, 32, 12, "", 0},
    {186, TemplateItem::Static, 94, 32, 16, 8, "km", 0},
    {188, TemplateItem::Static, 118, 20, 47, 8, "Pulsewidth:", phrase::kLabelPulseWidth},
    {189, TemplateItem::List, 118, 30, 43, 75, "", 0},
    {113, TemplateItem::Static, 174, 20, 49, 8, "Wavelength:", phrase::kSkWavelength},
    {177, TemplateItem::List, 174, 30, 42, 41, "", 0},
    {178, TemplateItem::Static, 7, 50, 51, 8, "Auto Mode:", phrase::kLabelAutoMode},
    {176, TemplateItem::List, 7, 59, 50, 46, "", 0},
    {179, TemplateItem::Static, 67, 50, 52, 8, "Optimize:", phrase::kModeLabel},
    {180, TemplateItem::List, 67, 59, 52, 67, "", 0},
    {145, TemplateItem::Static, 126, 50, 57, 8, "Meas. Mode:", phrase::kLabelMeasMode},
    {187, TemplateItem::List, 126, 59, 52, 71, "", 0},
    {171, TemplateItem::Static, 187, 50, 49, 8, "Avg. Time:", phrase::kSkAveragingTime},
    {196, TemplateItem::Edit, 187, 59, 32, 12, "", 0},
    {197, TemplateItem::Static, 221, 61, 15, 10, "min", 0},
    {278, TemplateItem::Group, 4, 86, 148, 46, "Fiber Parameters (total)", phrase::kGroupFiber},
    {192, TemplateItem::Static, 7, 102, 65, 10, "Refractive Index:", phrase::kColRefIndex},
    {190, TemplateItem::Edit, 7, 115, 44, 12, "", 0},
    {191, TemplateItem::Static, 76, 102, 73, 8, "Scatter Coefficient:", phrase::kScatterCoeff},
    {193, TemplateItem::Edit, 78, 115, 30, 12, "", 0},
    {194, TemplateItem::Static, 112, 119, 36, 8, "dB @ 1us", 0},
    {209, TemplateItem::Group, 156, 86, 84, 46, "Front Connector", phrase::kGroupFrontConnector},
    {281, TemplateItem::Static, 162, 102, 65, 10, "Warning level:", phrase::kLabelWarningLevel},
    {201, TemplateItem::Edit, 162, 115, 32, 12, "", 0},
    {207, TemplateItem::Static, 198, 118, 14, 11, "dB", 0},
    {277, TemplateItem::Group, 4, 136, 236, 44, "Event Thresholds", phrase::kGroupThresholds},
    {203, TemplateItem::Static, 7, 151, 61, 8, "Non-Reflective:", phrase::kThresholdNonRefl},
    {199, TemplateItem::Edit, 7, 162, 32, 12, "", 0},
    {206, TemplateItem::Static, 42, 166, 19, 8, "dB", 0},
    {226, TemplateItem::Static, 81, 151, 59, 8, "Reflective:", phrase::kThresholdRefl},
    {202, TemplateItem::Edit, 82, 162, 32, 12, "", 0},
    {205, TemplateItem::Static, 118, 166, 13, 8, "dB", 0},
    {200, TemplateItem::Static, 158, 150, 57, 9, "Fiber End:", phrase::kThresholdEnd},
    {204, TemplateItem::Edit, 158, 162, 32, 12, "", 0},
    {208, TemplateItem::Static, 194, 166, 14, 8, "dB", 0},
};

bool IsListField(int32_t field)
{
    // Relies on the list fields being numbered without a gap from kMode to kPulseWidth. List and
    // Edit choose their static_cast by this test, so an edit field placed in between would be cast
    // to the wrong class.
    return field >= CMParamDia::kMode && field <= CMParamDia::kPulseWidth;
}

// whole(x): x + 0.5 truncated toward zero, kept inside 32 bits.
int32_t Whole(double x)
{
    const double w = std::trunc(x + 0.5);
    // Written as a negated comparison so that a NaN is caught here too and does not reach the
    // integer cast.
    if (!(w > -2147483648.0))
        return INT32_MIN;
    if (w > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(w);
}

QString PulseText(uint16_t ns)
{
    // From 1000 ns on the text is in whole microseconds: 275 gives "275 ns", 10000 gives "10 us".
    return ns >= 1000 ? QString::asprintf("%d us", ns / 1000) : QString::asprintf("%d ns", ns);
}

}  // namespace

// Maps a wavelength to the nominal one of its band: 1201 to 1400 gives 1310, 1401 to 1600 gives
// 1550 and anything higher 1625. Below 1201 the result is 0, which stands for no known wavelength.
uint16_t SnapWavelength(uint16_t nm)
{
    if (nm > 1600)
        return 1625;
    if (nm > 1400)
        return 1550;
    if (nm >= 1201)
        return 1310;
    return 0;
}

// --- the controls ---------------------------------------------------------------

void CDropList::showPopup()
{
    // Runs before the popup opens and also when the program opens it, so CMParamRPGHandler::Push
    // has to expect m_ListOpen to be set by it.
    if (onDropDown)
        onDropDown();
    CDropDownList::showPopup();
}

void CDropList::hidePopup()
{
    // The popup is closed before the notice runs. The notice clears m_ListOpen, which Push
    // therefore puts back to its own value afterwards.
    CDropDownList::hidePopup();
    if (onCloseUp)
        onCloseUp();
}

void CDropList::SetShownText(const QString& text)
{
    if (text == m_shownText)
        return;
    // Replaces only the painted text; the selected entry stays as it is and reappears once the
    // shown text is cleared.
    m_shownText = text;
    update();
}

QString CDropList::ShownText() const
{
    return m_shownText.isEmpty() ? currentText() : m_shownText;
}

void CDropList::SetMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

void CDropList::paintEvent(QPaintEvent* event)
{
    // Without a text of its own and without the mark the standard painting is enough.
    if (m_shownText.isEmpty() && !m_marked) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    if (!m_shownText.isEmpty()) {
        option.currentText = m_shownText;
        // The icon belongs to the selected entry, not to the text shown in its place.
        option.currentIcon = QIcon();
    }
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (m_marked) {
        // The order counts: the frame is drawn already, the highlight goes over its text area, and
        // the label follows last so that it is not covered.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        painter.fillRect(field, option.palette.color(QPalette::Active, QPalette::Highlight));
        option.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::Active, QPalette::HighlightedText));
        // Both text roles are changed, so the label stands out on the highlight whichever of them
        // the style paints with.
        option.palette.setColor(QPalette::Text, option.palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CDropList::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    if (onFocus)
        onFocus();
}

void CParamEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (onFocus)
        onFocus();
}

// --- the dialog -----------------------------------------------------------------

CMParamDia::CMParamDia() : CTempDia(kTemplateId)
{
    // 1.1: the window, its caption and labels.
    BuildControls();
    setWindowTitle(GetPhrase(phrase::kTitleParameters));
    BringWindowToTop();
    m_ListOpen = 0;

    // 1.2: the unit.
    SetUnitCaptions();

    // 1.3: optimisation and measurement mode.
    CShellApp* app = GetShellApp();
    CMeasParameters params;
    // Needed before FillLists, which adds the continue entry only when this is set.
    m_ContinueAllowed = app && app->ContinueMeasurementAvailable() ? 1 : 0;
    FillLists();
    switch (params.GetOptimization(-1)) {
    case OPT_STANDARD: m_OptimizationIndex = 0; break;
    case OPT_DYNAMIC: m_OptimizationIndex = 1; break;
    case OPT_RESOLUTION: m_OptimizationIndex = 2; break;
    // A stored value outside the first three cases is shown as the last entry.
    default: m_OptimizationIndex = 3; break;
    }
    SelectEntry(kOptimization, m_OptimizationIndex);
    switch (params.GetMeasurementState(-1)) {
    case MEAS_STATE_REFRESH: m_ModeIndex = 1; break;
    case MEAS_STATE_CW: m_ModeIndex = 2; break;
    case MEAS_STATE_REFLECTANCE: m_ModeIndex = 3; break;
    // Averaging is the fallback for states the list has no entry for.
    default: m_ModeIndex = 0; break;
    }
    SelectEntry(kMode, m_ModeIndex);

    // 1.4: automatic or manual.
    m_Automatic = params.GetAutoMeasurement(-1) == AUTO_MEAS_FULL ? 1 : 0;
    // The range and the pulse width set below switch the dialog to manual;
    // 1.10 puts back what the working copy holds.
    const int32_t automatic = m_Automatic;
    SelectEntry(kAuto, m_Automatic ? 0 : 1);

    // 1.5: the pulse widths of the hardware.
    CHwData hw;
    uint16_t widths[32] = {};
    // The buffer holds 32 widths, but no more than 21 are taken over into m_PulseWidths.
    m_PulseWidthCount = std::min<uint16_t>(hw.GetHwPulseWidths(widths), 21);
    std::copy(widths, widths + m_PulseWidthCount, m_PulseWidths);
    CDropList* pulses = List(kPulseWidth);
    if (m_PulseWidthCount == 0)
        ShowOkBox("No valid pulsewidth array!", windowTitle());
    for (uint16_t k = 0; k < m_PulseWidthCount; ++k)
        pulses->addItem(PulseText(m_PulseWidths[k]));
    // Read after the list is filled: adding the first entry to an empty combo box can select it,
    // and the notice would then overwrite m_PulseWidth.
    m_PulseWidth = params.GetPulseWidth(-1);
    const uint16_t* match = std::find(m_PulseWidths, m_PulseWidths + m_PulseWidthCount, m_PulseWidth);
    // When the stored width is not in the list, match is the end and the modulo turns it into
    // entry 0, as in 8 % 8. SelectPulseWidth in step 1.10 has the final say and selects nothing in
    // that case.
    SelectEntry(kPulseWidth, m_PulseWidthCount ? static_cast<int>(match - m_PulseWidths) % m_PulseWidthCount : -1);

    // 1.6: the calibrated wavelengths.
    if (app) {
        m_WavelengthCount = std::min<uint16_t>(app->m_WavelengthCount, 2);
        for (uint16_t k = 0; k < m_WavelengthCount; ++k) {
            // Stored before the entry is added, because adding it may run the notice, which looks
            // the wavelength up here.
            m_Wavelengths[k] = app->m_CalibratedWavelength[k];
            List(kWavelength)->addItem(QString::asprintf("%d nm", m_Wavelengths[k]));
        }
    }
    m_Wavelength = params.GetWavelength(-1);

    // 1.7: the range.
    SetStart(static_cast<float>(params.GetStartValue(-1)) / m_MillimetresPerUnit, true);
    // The start has to be set first, since the span is the stop minus m_Start. By then m_Start is
    // the value read back from its text with one decimal: 12.34 has become 12.3 if the limits
    // allow it.
    SetSpan(static_cast<float>(params.GetStopValue(-1)) / m_MillimetresPerUnit - m_Start, true);

    // 1.8: thresholds, warning level, averaging time.
    CScanTrace scan;
    int32_t v = 0;
    scan.GetNonReflEventThreshold(&v, -1);
    SetNonReflThreshold(v);
    scan.GetReflEventThreshold(&v, -1);
    SetReflThreshold(v);
    v = scan.GetEndThreshold(-1);
    // A stored threshold outside 0 to 20000 is replaced by 5000, shown as "5.0".
    SetEndThreshold(v < 0 || v > 20000 ? 5000 : v);
    SetFCWarningLevel(CDeviceSettings().GetFCWarningThreshold());
    SetAveragingTime(params.GetAveragingTime());

    // 1.9: the refractive index of a single section only, the current
    // trace's at its own wavelength.
    const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    params.GetRefIndexesStruct(&m_TraceSection0, 0, current);
    params.GetRefIndexesStruct(&m_TraceSection1, 1, current);
    // ShowSectionsOf compares against this wavelength and copies the two sections read above, so
    // these must be in place before it is called.
    m_TraceWavelength = params.GetWavelength(current);
    ShowSectionsOf(m_Wavelength);

    // 1.10: the dialog opens on, and an OK keeps, the working copy's mode.
    SelectWavelength(m_Wavelength);
    SelectPulseWidth(m_PulseWidth);
    SetAutoMode(automatic);

    // 1.11: the start has the focus.
    m_FocusedField = kStart;
    m_ListOpen = 0;
    Edit(kStart)->setFocus();
    // Set directly, because Qt delivers no focus event as long as the window is not active.
    MarkField(kStart);
    m_SelectionNotices = 1;
    update();
}

CMParamDia::~CMParamDia() = default;

void CMParamDia::BuildControls()
{
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
    // The knob's mark looks the same whether or not the window is active.
    QPalette colours = palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
    for (const TemplateItem& t : kTemplate) {
        const QRect place = DialogUnitsToPixels(t.x, t.y, t.w, t.h);
        const QString text = t.phrase != 0 ? GetPhrase(t.phrase) : QString::fromLatin1(t.text);
        QWidget* w = nullptr;
        switch (t.kind) {
        case TemplateItem::Group: w = new QGroupBox(text, this); break;
        case TemplateItem::Static: {
            auto* label = new QLabel(text, this);
            if (t.id == 183)
                m_unitStart = label;
            if (t.id == 186)
                m_unitSpan = label;
            w = label;
            break;
        }
        case TemplateItem::Edit: w = new CParamEdit(this); break;
        case TemplateItem::List: {
            auto* list = new CDropList(this);
            // A drop-down list's own height; the template's is the dropped one's.
            list->setMaxVisibleItems(8);
            w = list;
            break;
        }
        }
        // The dialog is the Qt parent and owns the controls; m_items and m_controls only point to
        // them.
        w->setObjectName(QString::number(t.id));
        if (t.kind == TemplateItem::List)
            w->setGeometry(place.x(), place.y(), place.width(), 24);
        else
            w->setGeometry(place);
        m_items.emplace_back(t.id, w);
        // Links the control to its value field. Labels and group boxes match no field and are
        // found through m_items alone.
        for (int f = 0; f < kFieldCount; ++f)
            if (kFieldControl[f] == t.id)
                m_controls[f] = w;
    }
    // Group boxes behind the controls they frame.
    for (auto& [id, w] : m_items)
        if (qobject_cast<QGroupBox*>(w))
            w->lower();

    auto focus = [this](int32_t field) { return [this, field] { SetFocusField(field); }; };
    for (int f = 0; f < kFieldCount; ++f) {
        // For a given field either Edit or List returns null, so just one of the two branches
        // applies.
        if (CParamEdit* e = Edit(f))
            e->onFocus = focus(f);
        if (CDropList* l = List(f)) {
            l->onFocus = focus(f);
            l->onDropDown = [this, f] { OnListDropDown(f); };
            l->onCloseUp = [this] { OnListCloseUp(); };
        }
    }
    // The averaging time changes only through the knob.
    Edit(kAveraging)->setReadOnly(true);
    // From here on a text change runs its notice, whether it is typed or written by ShowText. The
    // averaging field has no such connection.
    connect(Edit(kStart), &QLineEdit::textChanged, this, [this] { OnStartChange(); });
    connect(Edit(kSpan), &QLineEdit::textChanged, this, [this] { OnSpanChange(); });
    connect(Edit(kRefIndex), &QLineEdit::textChanged, this, [this] { OnRefIndexChange(); });
    connect(Edit(kScatter), &QLineEdit::textChanged, this, [this] { OnScatterChange(); });
    connect(Edit(kReflective), &QLineEdit::textChanged, this, [this] { OnReflChange(); });
    connect(Edit(kFiberEnd), &QLineEdit::textChanged, this, [this] { OnEndChange(); });
    connect(Edit(kNonReflective), &QLineEdit::textChanged, this, [this] { OnNonReflChange(); });
    connect(Edit(kFrontConnector), &QLineEdit::textChanged, this, [this] { OnFCChange(); });
    // SelectEntry blocks these signals, so selections made through it do not arrive here.
    connect(List(kOptimization), &QComboBox::currentIndexChanged, this, [this] { OnOptimizationChange(); });
    connect(List(kMode), &QComboBox::currentIndexChanged, this, [this] { OnModeChange(); });
    connect(List(kAuto), &QComboBox::currentIndexChanged, this, [this] { OnAutoChange(); });
    connect(List(kWavelength), &QComboBox::currentIndexChanged, this, [this] { OnWavelengthChange(); });
    connect(List(kPulseWidth), &QComboBox::currentIndexChanged, this, [this] { OnPulseWidthChange(); });
    for (auto& [id, w] : m_items)
        w->show();
}

void CMParamDia::FillLists()
{
    for (int k = 0; k < (m_ContinueAllowed ? 5 : 4); ++k)
        List(kMode)->addItem(GetPhrase(kModePhrases[k]));
    for (unsigned p : kOptimizationPhrases)
        List(kOptimization)->addItem(GetPhrase(p));
    // Entry 0 is automatic and 1 manual; SetAutoMode, OnAutoChange and the knob's Push rely on
    // that order.
    List(kAuto)->addItem(GetPhrase(phrase::kTextAuto));
    List(kAuto)->addItem(GetPhrase(phrase::kTextManual));
    for (int f = kMode; f <= kPulseWidth; ++f) {
        // Takes back the selection that filling may have made. The blocker keeps this from being
        // taken for a user's choice.
        const QSignalBlocker quiet(List(f));
        List(f)->setCurrentIndex(-1);
    }
}

QWidget* CMParamDia::Control(int32_t field) const
{
    // The range test comes before the array access, so an unknown field gives null.
    return field >= 0 && field < kFieldCount ? m_controls[field] : nullptr;
}

CDropList* CMParamDia::List(int32_t field) const
{
    return IsListField(field) ? static_cast<CDropList*>(m_controls[field]) : nullptr;
}

CParamEdit* CMParamDia::Edit(int32_t field) const
{
    return field >= 0 && field < kFieldCount && !IsListField(field) ? static_cast<CParamEdit*>(m_controls[field])
                                                                    : nullptr;
}

QWidget* CMParamDia::Item(uint16_t id) const
{
    for (const auto& [itemId, w] : m_items)
        if (itemId == id)
            return w;
    return nullptr;
}

int CMParamDia::EntryCount(int32_t field) const
{
    // The lists' real entries: a fixed count would select entries that are
    // not there (one wavelength, fewer pulse widths, no continue entry).
    if (const CDropList* list = List(field))
        return list->count();
    return 1;
}

void CMParamDia::ShowText(int32_t field, const QString& text)
{
    // The text-change notice runs, as it does for a typed text, also for a
    // text the edit shows already.
    CParamEdit* edit = Edit(field);
    // QLineEdit emits nothing for an unchanged text, hence the signal sent by hand. As the notice
    // parses what is shown, a setter's member ends up rounded to the displayed digits.
    if (edit->text() == text)
        emit edit->textChanged(text);
    else
        edit->setText(text);
    // A new text loses its selection: the knob's field keeps its mark.
    if (field == m_FocusedField)
        edit->selectAll();
}

void CMParamDia::SelectEntry(int32_t field, int entry)
{
    CDropList* list = List(field);
    // A selection made by the program is no notice.
    const QSignalBlocker quiet(list);
    // An entry outside the list clears the selection; callers pass -1 when they found no match.
    list->setCurrentIndex(entry >= 0 && entry < list->count() ? entry : -1);
    // Keeps the highlight in an open popup in step with the entry the knob has reached.
    if (list->view())
        list->view()->setCurrentIndex(list->model()->index(list->currentIndex(), 0));
}

bool CMParamDia::ReadNumber(int32_t field, float* value) const
{
    const QByteArray text = Edit(field)->text().toLatin1();
    float v = 0;
    // Reads a leading number and ignores what follows, so "1.5 km" gives 1.5. Words and dashes
    // fail, and so do "inf" and "nan", which sscanf itself accepts; *value is then left alone.
    if (std::sscanf(text.constData(), "%f", &v) != 1 || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// --- setters --------------------------------------------------------------------

void CMParamDia::SetUnitCaptions()
{
    const unsigned unit = GetLengthUnit();
    const char* name = unit == 1 ? "kft" : unit == 2 ? "mi" : "km";
    // The range conversions in the constructor and in ApplyParameters use this factor, so it has
    // to be set before the range is loaded.
    m_MillimetresPerUnit = unit == 1 ? 304800.0f : unit == 2 ? 1609340.0f : 1000000.0f;
    m_unitStart->setText(QString::fromLatin1(name));
    m_unitSpan->setText(QString::fromLatin1(name));
}

void CMParamDia::SetStart(float v, bool init)
{
    if (v < 0)
        v = 0;
    m_Start = v;
    // Runs OnStartChange, which limits m_Start and rounds it to the one decimal shown.
    ShowText(kStart, QString::asprintf("%.1f", m_Start));
    // A range of one's own ends the automatic mode.
    SetAutoMode(0);
    // While the dialog is being constructed the sections are not loaded yet, so init skips this.
    // Later a knob step puts section 0's index back into its field.
    if (!init)
        SetRefractiveIndex(static_cast<int32_t>(m_Section0.refractiveIndex));
}

void CMParamDia::SetSpan(float v, bool init)
{
    // The span stays between 1 and 500 in the current length unit, whichever unit that is.
    if (v < 1.0f)
        v = 1.0f;
    if (v >= 500.0f)
        v = 500.0f;
    m_Span = v;
    ShowText(kSpan, QString::asprintf("%.1f", m_Span));
    SetAutoMode(0);
    if (!init)
        SetRefractiveIndex(static_cast<int32_t>(m_Section0.refractiveIndex));
}

void CMParamDia::SetRefractiveIndex(int32_t n)
{
    // Zero stands for a fibre with several sections, shown as a phrase instead of a number.
    // Otherwise only values between 100001 and 199999 replace the old one, but after a zero the
    // new value is accepted unchecked. 146800 is shown as "1.46800".
    if (n == 0)
        m_RefractiveIndex = 0;
    else if ((n > 100000 && n < 200000) || m_RefractiveIndex == 0)
        m_RefractiveIndex = n;
    ShowText(kRefIndex, m_RefractiveIndex == 0 ? GetPhrase(phrase::kSeveralIndexes)
                                               : QString::asprintf("%.5lf", m_RefractiveIndex / 100000.0));
    // The two fibre values are shown together: setting one fetches the other from section 0.
    // SetScatter does the same in return, and the recursion ends because m_RefractiveIndex is
    // already set by then.
    if (m_RefractiveIndex != 0 && m_Scatter == 0)
        SetScatter(static_cast<int32_t>(m_Section0.scatterCoefficient));
}

void CMParamDia::SetScatter(int32_t s)
{
    // Zero again means several sections; other values outside 10001 to 79999 leave the old one in
    // place. 45000 is shown as "45.0".
    if (s == 0)
        m_Scatter = 0;
    else if (s > 10000 && s < 80000)
        m_Scatter = s;
    ShowText(kScatter,
             m_Scatter == 0 ? GetPhrase(phrase::kSeveralIndexes) : QString::asprintf("%.1lf", m_Scatter / 1000.0));
    if (m_Scatter != 0 && m_RefractiveIndex == 0)
        SetRefractiveIndex(static_cast<int32_t>(m_Section0.refractiveIndex));
}

void CMParamDia::ShowSectionsOf(uint16_t nm)
{
    // The fibre's index differs with the wavelength: at another than the
    // current trace's, the fields show (and an OK changes) the sections the
    // next measurement takes there.
    m_SectionsWavelength = nm;
    // Kept for ApplyParameters, which writes the sections to the current trace only when this is
    // set.
    m_SectionsOfTrace = CMeasParameters::SameChannel(nm, m_TraceWavelength);
    // The trace's own sections are the fallback if the table for this wavelength cannot be read.
    m_Section0 = m_TraceSection0;
    m_Section1 = m_TraceSection1;
    RefIndex_st table[kNumSectors];
    if (!m_SectionsOfTrace && CMeasParameters().GetRefIndexesAtWavelength(table, nm) == 0) {
        m_Section0 = table[0];
        m_Section1 = table[1];
    }
    // Cleared first: SetRefractiveIndex keeps the old value when a new one is out of range, and
    // the index of the previous wavelength must not survive here.
    m_RefractiveIndex = 0;
    m_Scatter = 0;
    // An end mark in section 1 means the fibre has a single section, whose values can be shown and
    // edited. With more sections both fields show the phrase.
    if (m_Section1.startIndex == kSectorEndMark) {
        SetRefractiveIndex(static_cast<int32_t>(m_Section0.refractiveIndex));
        SetScatter(static_cast<int32_t>(m_Section0.scatterCoefficient));
    } else {
        SetRefractiveIndex(0);
        SetScatter(0);
    }
}

void CMParamDia::ChooseWavelength(int entry)
{
    // An entry of -1, meaning no selection, leaves the wavelength as it is.
    if (entry < 0 || entry >= m_WavelengthCount)
        return;
    m_Wavelength = m_Wavelengths[entry];
    // Another entry of the same laser keeps what was typed.
    if (!CMeasParameters::SameChannel(m_Wavelength, m_SectionsWavelength))
        ShowSectionsOf(m_Wavelength);
}

void CMParamDia::SetReflThreshold(int32_t v)
{
    // Below 14000 the threshold is switched off, above 64000 the old value stays. It is stored
    // positive and shown negative, 35000 as "-35.0". The dashes for off cannot be parsed, so the
    // notice leaves the member alone.
    if (v < 14000)
        m_ReflThreshold = kReflOff;
    else if (v <= 64000)
        m_ReflThreshold = v;
    ShowText(kReflective, m_ReflThreshold < 14000 ? QStringLiteral("--.-")
                                                  : QString::asprintf("-%.1f", m_ReflThreshold / 1000.0));
}

void CMParamDia::SetEndThreshold(int32_t v)
{
    // Zero or less switches the threshold off; above 20000 the old value stays.
    if (v <= 0)
        m_EndThreshold = 0;
    else if (v <= 20000)
        m_EndThreshold = v;
    ShowText(kFiberEnd, m_EndThreshold <= 0 ? QStringLiteral("--.-") : QString::asprintf("%.1f", m_EndThreshold / 1000.0));
}

void CMParamDia::SetNonReflThreshold(int32_t v)
{
    // Here a value above the limit switches the threshold off as well: one knob step up from 10000
    // gives 10010, which becomes 0 and is shown as dashes.
    m_NonReflThreshold = v > 0 && v <= 10000 ? v : 0;
    ShowText(kNonReflective, m_NonReflThreshold == 0 ? QStringLiteral("-.--")
                                                     : QString::asprintf("%.2f", m_NonReflThreshold / 1000.0));
}

void CMParamDia::SetFCWarningLevel(int32_t v)
{
    // Treated like the non-reflective threshold, with 50000 as the limit, and shown with a minus
    // sign: 30000 gives "-30.0".
    m_FCWarningLevel = v > 0 && v <= 50000 ? v : 0;
    ShowText(kFrontConnector, m_FCWarningLevel == 0 ? QStringLiteral("--.-")
                                                    : QString::asprintf("-%.1f", m_FCWarningLevel / 1000.0));
}

void CMParamDia::SetAveragingTime(uint16_t seconds)
{
    m_AveragingTime = seconds;
    const unsigned minutes = seconds / 60u, rest = seconds % 60u;
    // Seconds are padded to two digits, so 185 gives "3:05" and 200 gives "3:20". The text is set
    // without ShowText because this field has no notice to run.
    Edit(kAveraging)->setText(rest < 10 ? QString::asprintf("%u:0%u", minutes, rest)
                                        : QString::asprintf("%u:%u", minutes, rest));
    if (m_FocusedField == kAveraging)
        Edit(kAveraging)->selectAll();
}

void CMParamDia::SelectWavelength(uint16_t nm)
{
    // Only an entry equal to the snapped wavelength is selected: 1300 becomes 1310 and needs an
    // entry of exactly 1310, otherwise the list shows no selection.
    m_Wavelength = SnapWavelength(nm);
    int entry = -1;
    for (uint16_t k = 0; k < m_WavelengthCount; ++k)
        if (m_Wavelengths[k] == m_Wavelength)
            entry = k;
    SelectEntry(kWavelength, entry);
}

void CMParamDia::SelectPulseWidth(uint16_t ns)
{
    // The width is kept even if the list lacks it, and ApplyParameters then writes it back
    // unchanged.
    m_PulseWidth = ns;
    int entry = -1;
    for (uint16_t k = 0; k < m_PulseWidthCount; ++k)
        if (m_PulseWidths[k] == ns) {
            entry = k;
            break;
        }
    SelectEntry(kPulseWidth, entry);
    // Setting a width ends the automatic mode; a caller that wants to keep that mode has to set it
    // again afterwards, as the constructor does.
    SetAutoMode(0);
}

void CMParamDia::SetAutoMode(int32_t automatic)
{
    m_Automatic = automatic;
    SelectEntry(kAuto, automatic ? 0 : 1);
    if (automatic) {
        // Only the text is replaced. The notices cannot parse the word as a number, so m_Start and
        // m_Span keep their values and return when the mode goes back to manual.
        ShowText(kStart, GetPhrase(phrase::kTextAuto));
        ShowText(kSpan, GetPhrase(phrase::kTextAuto));
        // Painted over the list without touching its selection, so the chosen width is still there
        // afterwards.
        List(kPulseWidth)->SetShownText(GetPhrase(phrase::kTextAuto));
    } else {
        const QString start = QString::asprintf("%.1f", m_Start), span = QString::asprintf("%.1f", m_Span);
        // Written only when it differs: the text-change notice reads it back.
        if (Edit(kStart)->text() != start)
            ShowText(kStart, start);
        if (Edit(kSpan)->text() != span)
            ShowText(kSpan, span);
        List(kPulseWidth)->SetShownText({});
    }
}

// --- notices --------------------------------------------------------------------

void CMParamDia::OnOptimizationChange()
{
    const int entry = List(kOptimization)->currentIndex();
    // m_SelectionNotices at 0 makes the handler ignore one notice; the last line of the handler
    // then turns notices on again. The other selection handlers work the same way.
    if (m_SelectionNotices && entry >= 0)
        m_OptimizationIndex = static_cast<uint16_t>(entry);
    m_SelectionNotices = 1;
}

void CMParamDia::OnModeChange()
{
    const int entry = List(kMode)->currentIndex();
    if (m_SelectionNotices && entry >= 0)
        m_ModeIndex = static_cast<uint16_t>(entry);
    m_SelectionNotices = 1;
}

void CMParamDia::OnAutoChange()
{
    const int entry = List(kAuto)->currentIndex();
    if (m_SelectionNotices && entry >= 0)
        SetAutoMode(entry == 0 ? 1 : 0);
    m_SelectionNotices = 1;
}

void CMParamDia::OnWavelengthChange()
{
    if (m_SelectionNotices)
        ChooseWavelength(List(kWavelength)->currentIndex());
    m_SelectionNotices = 1;
}

void CMParamDia::OnPulseWidthChange()
{
    const int entry = List(kPulseWidth)->currentIndex();
    if (m_SelectionNotices && entry >= 0 && entry < m_PulseWidthCount) {
        m_PulseWidth = m_PulseWidths[entry];
        // A width picked by hand ends the automatic mode and removes the text painted over the
        // list.
        SetAutoMode(0);
    }
    m_SelectionNotices = 1;
}

void CMParamDia::OnListDropDown(int32_t field)
{
    // A list opened with the mouse becomes the knob's field too, so that the next turn moves
    // within this list.
    m_FocusedField = field;
    m_ListOpen = 1;
}

void CMParamDia::OnListCloseUp()
{
    m_ListOpen = 0;
}

void CMParamDia::SetFocusField(int32_t field)
{
    m_FocusedField = field;
    MarkField(field);
}

void CMParamDia::MarkField(int32_t field)
{
    // Goes through all fields so that only one carries the mark: edits show it as selected text,
    // lists through SetMarked.
    for (int32_t f = 0; f < kFieldCount; ++f) {
        if (CParamEdit* edit = Edit(f)) {
            if (f == field)
                edit->selectAll();
            else
                edit->deselect();
        } else if (CDropList* list = List(f)) {
            list->SetMarked(f == field);
        }
    }
}

void CMParamDia::OnStartChange()
{
    float v = 0;
    // A text that is no number, such as a half-typed one or the word for automatic, leaves the
    // last start in force. The limit applies to the member only; the typed text is not rewritten.
    if (ReadNumber(kStart, &v))
        m_Start = std::clamp(v, m_StartMinimum, m_StartMaximum);
}

void CMParamDia::OnSpanChange()
{
    float v = 0;
    if (ReadNumber(kSpan, &v))
        m_Span = std::clamp(v, m_SpanMinimum, m_SpanMaximum);
}

void CMParamDia::OnRefIndexChange()
{
    // Tested before parsing: the phrase gives no number, and the old index would otherwise remain.
    if (Edit(kRefIndex)->text() == GetPhrase(phrase::kSeveralIndexes)) {
        m_RefractiveIndex = 0;
        return;
    }
    float v = 0;
    // The float nearest to 1.46812 times 100000 falls just short of 146812; Whole rounds it back,
    // where a plain cast would give 146811.
    if (ReadNumber(kRefIndex, &v))
        m_RefractiveIndex = std::clamp(Whole(static_cast<double>(v) * 100000.0), 100000, 200000);
}

void CMParamDia::OnScatterChange()
{
    // As with the index, the phrase has to be recognised before parsing so that it sets the value
    // to 0.
    if (Edit(kScatter)->text() == GetPhrase(phrase::kSeveralIndexes)) {
        m_Scatter = 0;
        return;
    }
    float v = 0;
    if (ReadNumber(kScatter, &v))
        m_Scatter = std::clamp(Whole(static_cast<double>(v) * 1000.0), 40000, 70000);
}

void CMParamDia::OnReflChange()
{
    float v = 0;
    if (!ReadNumber(kReflective, &v))
        return;
    // The sign is turned because the field shows the threshold as negative: "-35.0" gives 35000. A
    // number typed without the minus comes out below 14000 and so switches the threshold off.
    const int32_t t = Whole(-static_cast<double>(v) * 1000.0);
    m_ReflThreshold = t < 14000 ? kReflOff : std::min(t, 64000);
}

void CMParamDia::OnEndChange()
{
    float v = 0;
    if (ReadNumber(kFiberEnd, &v))
        m_EndThreshold = std::clamp(Whole(static_cast<double>(v) * 1000.0), 0, 20000);
}

void CMParamDia::OnNonReflChange()
{
    float v = 0;
    if (ReadNumber(kNonReflective, &v))
        m_NonReflThreshold = std::clamp(Whole(static_cast<double>(v) * 1000.0), 0, 10000);
}

void CMParamDia::OnFCChange()
{
    float v = 0;
    // The sign is turned here too, so "-30.0" gives 30000 and a positive number ends up as 0.
    if (ReadNumber(kFrontConnector, &v))
        m_FCWarningLevel = std::clamp(Whole(-static_cast<double>(v) * 1000.0), 0, 50000);
}

// --- apply and cancel -------------------------------------------------------------

void CMParamDia::ApplyParameters()
{
    CShellApp* app = GetShellApp();
    CMeasParameters params;
    // Has to be the last thing done on any path, since the dialog is gone after the pop. It
    // captures app by value and nothing of the dialog.
    auto finish = [app] {
        if (!app)
            return;
        if (CParamBarOps* bar = app->GetParamBar())
            bar->UpdateAll(0);
        // Deletes this dialog and its handlers.
        app->m_DialogStack.Pop(1);
    };

    // 1: the measurement mode.
    if (m_ModeIndex < 4) {
        params.SetMeasurementState(kStateByModeIndex[m_ModeIndex], -1);
    } else if (m_ModeIndex == 4) {
        // Continuing starts the measurement at once and writes none of the other parameters. If
        // continuing was ruled out since the dialog opened, the measurement state stays as it is
        // and the rest is written normally.
        if (m_ContinueAllowed) {
            params.SetContinueMeasurement(1);
            params.StartMeasurement();
            finish();
            return;
        }
    } else {
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    }

    // 2, 3: the range, pulse width and wavelength.
    params.SetStartValue(static_cast<int32_t>(m_Start * m_MillimetresPerUnit), -1);
    // The dialog holds a span, the parameters hold a stop: a start of 10 km and a span of 50 km
    // give 60000000 mm.
    params.SetStopValue(static_cast<uint32_t>((m_Start + m_Span) * m_MillimetresPerUnit), -1);
    params.SetPulseWidth(m_PulseWidth, -1);
    params.SetWavelength(m_Wavelength, -1);

    // 4, 5: averaging time, automatic, optimisation.
    uint16_t averaging = m_AveragingTime;
    // Times of 1 to 4 seconds are raised to 5, while 0 is passed on as it is.
    if (averaging >= 1 && averaging <= 4)
        averaging = 5;
    params.SetAveragingTime(averaging);
    params.SetAutoMeasurement(m_Automatic ? AUTO_MEAS_FULL : AUTO_MEAS_MANUAL, -1);
    params.SetOptimization(kOptimizationByListIndex[m_OptimizationIndex < 4 ? m_OptimizationIndex : 0], -1);

    // 6: the front-connector warning level.
    if (app)
        app->m_DevIniData.StoreFrontConnectorThreshold(static_cast<uint16_t>(m_FCWarningLevel));
    CDeviceSettings().SetFCWarningThreshold(static_cast<uint16_t>(m_FCWarningLevel));

    // 7: the thresholds of the current trace.
    CScanTrace scan;
    int32_t refl = m_ReflThreshold;
    // A threshold below 14000 is written as 0, which SetReflThreshold shows as off when the dialog
    // is opened again.
    if (refl < 14000)
        refl = 0;
    if (refl > 64000)
        refl = 64000;
    scan.SetReflEventThreshold(refl, -1);
    scan.SetNonReflEventThreshold(m_NonReflThreshold < 0 || m_NonReflThreshold > 10000 ? 0 : m_NonReflThreshold, -1);
    scan.SetEndThreshold(m_EndThreshold < 0 || m_EndThreshold > 20000 ? 0 : m_EndThreshold, -1);

    // 8: one refractive-index section, when both values are shown.
    if (m_RefractiveIndex != 0 && m_Scatter != 0) {
        const int16_t current = static_cast<int16_t>(CDataObject().GetCurrentTrace());
        RefIndex_st s0 = m_Section0;
        // The current trace only at its own wavelength: the sections of
        // another are the next measurement's alone.
        std::vector<int16_t> targets{-1};
        if (m_SectionsOfTrace)
            targets.push_back(current);
        // Unchanged values are not written, because a write signals an index change.
        if (static_cast<uint32_t>(m_RefractiveIndex) != s0.refractiveIndex ||
            static_cast<uint32_t>(m_Scatter) != s0.scatterCoefficient) {
            // The same physical length at the new index.
            s0.sampleDistance = static_cast<uint32_t>(static_cast<double>(s0.sampleDistance) *
                                                      s0.refractiveIndex / m_RefractiveIndex);
            // Replaced only now, because the line above still needs the old index: a distance of
            // 1000 at 146800 becomes 978 at 150000.
            s0.refractiveIndex = static_cast<uint32_t>(m_RefractiveIndex);
            s0.scatterCoefficient = static_cast<uint32_t>(m_Scatter);
            for (const int16_t target : targets)
                params.SetRefIndexesStruct(&s0, 0, target);
        }
        // One single section. A write signals the refractive-index change,
        // whose handling zooms the view again: a section 1 that already
        // ends the list is left as it is, so that a zoom window the user
        // set stays when the fibre did not change.
        for (const int16_t target : targets) {
            RefIndex_st s1{};
            // Read first so that the other members of the section are written back as they were.
            params.GetRefIndexesStruct(&s1, 1, target);
            if (s1.startIndex == kSectorEndMark && s1.startPosition == 0)
                continue;
            s1.startIndex = kSectorEndMark;
            s1.startPosition = 0;
            params.SetRefIndexesStruct(&s1, 1, target);
        }
    }

    // 9
    finish();
}

void CMParamDia::OnCancel()
{
    // Nothing has to be undone: until ApplyParameters runs, edits change only the dialog's own
    // members.
    if (CShellApp* app = GetShellApp())
        app->m_DialogStack.Pop(1);
}

// --- the knob -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CMParamRPGHandler, CRPGHandler)

CMParamRPGHandler::CMParamRPGHandler(CMParamDia* dialog) : m_pDialog(dialog)
{
    const int32_t focused = dialog->m_FocusedField;
    // Starts the knob from the entries the dialog selected while it was constructed, so the
    // handler can be created only after the dialog is complete. An entry can be -1.
    for (int f = CMParamDia::kMode; f <= CMParamDia::kPulseWidth; ++f)
        dialog->m_ListSelection[f] = dialog->List(f)->currentIndex();
    dialog->m_FocusedField = focused;
}

void CMParamRPGHandler::Turn(int16_t steps)
{
    AcknowledgeOwn();
    CMParamDia& d = *m_pDialog;
    const int32_t field = d.m_FocusedField;
    // m_ListOpen also means that an edit field is being changed. The knob thus has three uses:
    // stepping the value of an opened edit, moving through an open list, and otherwise moving from
    // field to field.
    if (d.m_ListOpen && !IsListField(field)) {
        StepField(steps);
        return;
    }
    int32_t target = d.m_ListOpen ? d.m_ListSelection[field] : field;
    const int32_t count = d.m_ListOpen ? d.EntryCount(field) : CMParamDia::kFieldCount;
    if (count <= 0)
        return;  // an empty list has nothing to select
    // Positive steps lead to lower indexes. Passing an end goes to the opposite end and drops the
    // remaining steps: 3 steps from 0 give -3 and so the last entry.
    target -= steps;
    if (target > count - 1)
        target = 0;
    else if (target < 0)
        target = count - 1;
    if (!d.m_ListOpen) {
        d.m_FocusedField = target;
        d.Control(target)->setFocus();
        // Without a window manager the dialog's window is never the active
        // one and shows no focus: the mark shows where the knob is.
        d.MarkField(target);
        return;
    }
    // This only moves the selection shown. The dialog's value changes when Push closes the list,
    // and SelectEntry sends no notice that would change it earlier.
    d.m_ListSelection[field] = target;
    d.SelectEntry(field, target);
}

void CMParamRPGHandler::Push()
{
    AcknowledgeOwn();
    CMParamDia& d = *m_pDialog;
    const int32_t field = d.m_FocusedField;
    if (CParamEdit* edit = d.Edit(field)) {
        // The first push opens the field for stepping, the next one closes it. Each step has
        // already changed the value, so closing has nothing to take over.
        d.m_ListOpen = d.m_ListOpen ? 0 : 1;
        // Takes over the shown text, so that stepping starts from the number on display. In
        // automatic mode the text is a word and the member keeps its value.
        if (d.m_ListOpen && field == CMParamDia::kStart)
            d.OnStartChange();
        if (d.m_ListOpen && field == CMParamDia::kSpan)
            d.OnSpanChange();
        edit->selectAll();
        return;
    }
    CDropList* list = d.List(field);
    if (!list)
        return;
    d.m_ListOpen = d.m_ListOpen ? 0 : 1;
    // Fetched before the popup is closed, so that the entry reached with the knob is the one
    // applied and selected below.
    const int entry = d.m_ListSelection[field];
    if (d.m_ListOpen) {
        // The knob starts from what the list shows (a mouse may have changed it).
        d.m_ListSelection[field] = list->currentIndex();
    } else {
        switch (field) {
        case CMParamDia::kAuto: d.SetAutoMode(entry == 0 ? 1 : 0); break;
        case CMParamDia::kWavelength: d.ChooseWavelength(entry); break;
        case CMParamDia::kOptimization:
            if (entry >= 0)
                d.m_OptimizationIndex = static_cast<uint16_t>(entry);
            break;
        case CMParamDia::kMode:
            if (entry >= 0)
                d.m_ModeIndex = static_cast<uint16_t>(entry);
            break;
        case CMParamDia::kPulseWidth:
            if (entry >= 0 && entry < d.m_PulseWidthCount)
                d.m_PulseWidth = d.m_PulseWidths[entry];
            break;
        default: break;
        }
        // Closing any list other than the mode's rules out continuing the previous measurement,
        // even if the entry is the same as before.
        if (field != CMParamDia::kMode)
            d.m_ContinueAllowed = 0;
    }
    // Notices caused by opening or closing the popup must not be taken for a user's choice; the
    // value has been taken over above.
    d.m_SelectionNotices = 0;
    if (d.m_ListOpen) {
        list->showPopup();
        // The drop-down notice ran; the field stays in editing.
        d.m_ListOpen = 1;
    } else {
        // hidePopup runs the close-up notice, which writes m_ListOpen; the saved value is put back
        // after it.
        const int32_t keep = d.m_ListOpen;
        list->hidePopup();
        d.m_ListOpen = keep;
        // Selects the knob's entry again after the popup has closed, so that the list shows what
        // was applied.
        d.SelectEntry(field, entry);
    }
    // The program's own selection brought no notice to consume.
    d.m_SelectionNotices = 1;
}

void CMParamRPGHandler::StepField(int16_t steps)
{
    CMParamDia& d = *m_pDialog;
    const int32_t s = steps;
    switch (d.m_FocusedField) {
    // A step changes the last digit shown: 100 is 0.1 in the fields with one decimal, and 10 is
    // 0.01 for the non-reflective threshold. The setters deal with the limits.
    case CMParamDia::kFiberEnd: d.SetEndThreshold(d.m_EndThreshold + 100 * s); break;
    case CMParamDia::kReflective: d.SetReflThreshold(d.m_ReflThreshold + 100 * s); break;
    case CMParamDia::kNonReflective: d.SetNonReflThreshold(d.m_NonReflThreshold + 10 * s); break;
    case CMParamDia::kFrontConnector: d.SetFCWarningLevel(d.m_FCWarningLevel + 100 * s); break;
    case CMParamDia::kScatter:
        // When the field shows several sections, the first turn starts from section 0's
        // coefficient and so turns the phrase into a number.
        d.SetScatter(d.m_Scatter == 0 ? static_cast<int32_t>(d.m_Section0.scatterCoefficient) + s
                                      : d.m_Scatter + 100 * s);
        break;
    case CMParamDia::kRefIndex: {
        // Limited before the cube: 22 cubed passes the limit, and a fast
        // turn cannot overflow.
        const int32_t c = std::clamp(s, -22, 22);
        // The step grows with the cube of the speed: 1 changes the fifth decimal by 1, 3 by 27 and
        // 10 by 1000, while 22 gives 10648 and is cut to 10000.
        const int32_t delta = std::clamp(c * c * c, -10000, 10000);
        d.SetRefractiveIndex((d.m_RefractiveIndex == 0 ? static_cast<int32_t>(d.m_Section0.refractiveIndex)
                                                       : d.m_RefractiveIndex) + delta);
        break;
    }
    case CMParamDia::kAveraging:
        // Limited as an int before the cast, because a value below 0 would wrap to a large time in
        // 16 bits.
        d.SetAveragingTime(static_cast<uint16_t>(std::clamp(d.m_AveragingTime + s, 0, int32_t{CMParamDia::kMaxAveraging})));
        break;
    case CMParamDia::kSpan:
        // One step is a whole length unit. SetSpan also leaves automatic mode, and the line after
        // it rules out continuing the old measurement with a changed range.
        d.SetSpan(d.m_Span + static_cast<float>(s), false);
        d.m_ContinueAllowed = 0;
        break;
    case CMParamDia::kStart:
        d.SetStart(d.m_Start + static_cast<float>(s), false);
        d.m_ContinueAllowed = 0;
        break;
    default: break;
    }
}

// --- soft keys and the opener -----------------------------------------------------

IMPLEMENT_DYNAMIC(CMoreSKeyHandler, CSKeyHandler)

namespace {

CMParamDia* TopParamDialog()
{
    // Null without an application or when another kind of dialog is on top, so the caller has to
    // test the result.
    CShellApp* app = GetShellApp();
    return app ? dynamic_cast<CMParamDia*>(app->m_pCurrentDialog) : nullptr;
}

}  // namespace

void CMoreSKeyHandler::OnSoftKey5()
{
    // Cancels whichever CTempDia is on top, not only the parameter dialog.
    if (CShellApp* app = GetShellApp())
        if (auto* dialog = dynamic_cast<CTempDia*>(app->m_pCurrentDialog))
            dialog->OnCancel();
}

void CMoreSKeyHandler::OnSoftKey6()
{
    // The dialog has been popped when this returns, so its pointer must not be used again.
    if (CMParamDia* dialog = TopParamDialog())
        dialog->ApplyParameters();
}

void PushMeasParamDialog()
{
    CShellApp* app = GetShellApp();
    if (!app)
        return;
    // Created first, because the knob handler's constructor reads the list selections of the
    // finished dialog. The stack then holds the dialog and its three handlers together, and one
    // pop removes them all.
    auto* dialog = new CMParamDia;
    app->m_DialogStack.Push(dialog, new CMoreSKeyHandler, new CDummyHKeyHandler, new CMParamRPGHandler(dialog));
}
