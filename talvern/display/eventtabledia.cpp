/*
 * Shows the merged events and landmarks of the current trace as a text list and moves the trace
 * view to the selected object. FillEventTable rebuilds the merged table, writes the rows and
 * selects the object nearest to marker C. That selection, a click in the list and a turn of the
 * knob all end in SelectEventFromList, which reads the object number out of the row's text and
 * passes it to GoToEvent. GoToEvent sets the markers, view, analysis mode and status line. The
 * m_filling flag keeps list signals from starting this chain while rows are being written, and the
 * status line relies on the unit divisor set by the last fill.
 */
#include "talvern/display/eventtabledia.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/colorstatic.h"
#include "talvern/display/eventinfodia.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/display/horizontaloffset.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

IMPLEMENT_DYNAMIC(CEvtabRPGHandler, CRPGHandler)

namespace {

// The first table created, which is the one the knob handler works on. A table created while it
// exists does not replace it, and its destructor clears the pointer.
CEventTableDia* g_frameTable = nullptr;

// Several statics share this id, so Item cannot tell them apart and they keep their template text.
constexpr uint16_t kNoId = 0xFFFF;   // the template's unnamed statics

// One static text of the pane. The text given here stands until SetHeaders or FormatThresholds
// replaces it.
struct ItemPlace {
    uint16_t id;
    int x, y, width, height;   // dialog units
    bool right;
    const char* text;          // the template's
};

constexpr ItemPlace kItems[] = {
    {222, 3, 1, 15, 8, false, "No."},
    {221, 23, 1, 22, 8, false, "Type"},
    {220, 59, 1, 46, 8, true, "Location"},
    {218, 108, 1, 37, 8, true, "Refl.Loss"},
    {219, 148, 1, 37, 8, true, "Ins.Loss"},
    {207, 188, 1, 37, 8, true, "Atten."},
    {208, 228, 1, 40, 8, true, "CumLoss"},
    {205, 90, 10, 15, 8, true, "[km]"},
    {kNoId, 130, 10, 15, 8, true, "[dB]"},
    {kNoId, 170, 10, 15, 8, true, "[dB]"},
    {206, 188, 10, 37, 8, true, "[dB/km]"},
    {209, 229, 10, 39, 8, true, "[dB]"},
    {223, 2, 154, 47, 8, true, "Scatter Coeff.:"},
    {201, 2, 163, 47, 8, true, ""},
    {224, 62, 154, 43, 8, true, "Thresholds:"},
    {225, 114, 154, 49, 8, true, "Non-Reflective"},
    {226, 169, 154, 45, 8, true, "Reflective"},
    {227, 224, 154, 36, 8, true, "End"},
    {202, 112, 164, 51, 8, true, ""},
    {203, 170, 164, 44, 8, true, ""},
    {212, 223, 164, 37, 8, true, ""},
};


// An event with a comment is one object that fills both the event and the landmark record, and it
// counts as an event.
bool IsEvent(eOutputEventTyp kind)
{
    return kind == OUT_EVENT || kind == OUT_EVENT_COMMENT;
}

}  // namespace


// Null before the first table exists and after it is destroyed, so callers have to test the
// result.
CEventTableDia* FrameEventTable()
{
    return g_frameTable;
}

// Tries the pixel sizes 10 to 16 and keeps the one whose digit width comes nearest to the cell; on
// a tie the smaller size stays. The columns are lined up with blanks, so the remaining difference
// goes into the letter spacing: a width of 7.8 in a cell of 8 gets 0.2 pixels per letter.
QFont CEventTableDia::TableFont()
{
    // The fixed-pitch face of the installed DejaVu fonts, at the pixel size
    // whose advance is the instrument's 8-pixel cell.
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setKerning(false);
    f.setWeight(QFont::Normal);
    f.setHintingPreference(QFont::PreferFullHinting);
    int best = 13;
    qreal bestAdvance = 0;
    for (int pixels = 10; pixels <= 16; ++pixels) {
        f.setPixelSize(pixels);
        const qreal advance = QFontMetricsF(f).horizontalAdvance(QLatin1Char('0'));
        if (std::abs(advance - kCellWidth) < std::abs(bestAdvance - kCellWidth)) {
            best = pixels;
            bestAdvance = advance;
        }
    }
    // What the nearest size lacks of the cell is spacing between letters.
    f.setPixelSize(best);
    f.setLetterSpacing(QFont::AbsoluteSpacing, kCellWidth - bestAdvance);
    return f;
}

CEventTableDia::CEventTableDia(QWidget* parent) : CChildDia(kTemplateId, parent)
{
    QFont pane = font();
    pane.setPixelSize(12);
    setFont(pane);
    for (const ItemPlace& p : kItems) {
        const Qt::Alignment align = (p.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        CreateTemplateText(this, p.id, QRect(p.x, p.y, p.width, p.height), align, QString::fromLatin1(p.text));
    }
    auto makeList = [this](uint16_t id, int x, int w, QAbstractItemView::SelectionMode mode) {
        auto* list = new QListWidget(this);
        list->setObjectName(QString::number(id));
        list->setGeometry(DialogUnitsToPixels(x, 22, w, 130));
        list->setSelectionMode(mode);
        list->setUniformItemSizes(true);
        list->setTextElideMode(Qt::ElideNone);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setFrameShape(QFrame::Box);
        list->show();
        return list;
    };
    // The table list covers the full width, and the other three lie over the same area, so they
    // are hidden here. Of those three only the scatter list at the right keeps a vertical scroll
    // bar.
    m_tableList = makeList(kTableList, 0, 276, QAbstractItemView::SingleSelection);
    m_rowsList = makeList(kRowsList, 0, 192, QAbstractItemView::SingleSelection);
    m_refIndexList = makeList(kRefIndexList, 193, 38, QAbstractItemView::ExtendedSelection);
    m_scatterList = makeList(kScatterList, 232, 43, QAbstractItemView::ExtendedSelection);
    m_rowsList->hide();
    m_refIndexList->hide();
    m_scatterList->hide();
    m_refIndexList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_refIndexList->installEventFilter(this);
    m_scatterList->installEventFilter(this);
    // Connected while the list is still empty. Later fills hold this handler off with m_filling.
    connect(m_tableList, &QListWidget::currentRowChanged, this, [this](int row) { OnTableSelectionChanged(row); });
    m_font = TableFont();

    raise();
    hide();
    if (!g_frameTable)
        g_frameTable = this;
}

CEventTableDia::~CEventTableDia()
{
    // The pane owns the model. Deleting it drops edits that were not applied.
    delete m_model;
    if (g_frameTable == this)
        g_frameTable = nullptr;
}

QListWidget* CEventTableDia::List(uint16_t id) const
{
    switch (id) {
    case kTableList: return m_tableList;
    case kRowsList: return m_rowsList;
    case kRefIndexList: return m_refIndexList;
    case kScatterList: return m_scatterList;
    default: return nullptr;
    }
}

// Finds the static by its object name, the id in decimal. Callers use the result without a test,
// so an id passed here needs an entry in kItems.
CStaticText* CEventTableDia::Item(uint16_t id) const
{
    return findChild<CStaticText*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// The size hint fixes the row height to the cell height, whatever the font would ask for. The list
// takes ownership of the item.
void CEventTableDia::AddRow(QListWidget* list, const QString& text)
{
    auto* item = new QListWidgetItem(text);
    item->setSizeHint(QSize(list->viewport()->width(), kCellHeight));
    list->addItem(item);
}

int32_t CEventTableDia::HorizontalOffset() const
{
    return CTraceHandle().GetHorizontalOffset(-1);
}

// Changes just the layout flag and the menu's check mark; headers and rows take the new layout at
// the next FillEventTable. Setting the current value again does nothing.
void CEventTableDia::SetEditMode(uint32_t flag)
{
    if (flag == m_columnLayout)
        return;
    m_columnLayout = flag;
    if (CShellApp* app = GetShellApp())
        app->GetPopupMenus().CheckEventTableOption(static_cast<int32_t>(flag));
}

void CEventTableDia::ToggleEditMode()
{
    m_columnLayout = m_columnLayout ? 0 : 1;
    if (CShellApp* app = GetShellApp())
        app->GetPopupMenus().CheckEventTableOption(static_cast<int32_t>(m_columnLayout));
}

// The last two columns have two uses: attenuation and cumulative loss, or refractive index and
// scatter coefficient when m_columnLayout is set. A refractive index has no unit, so that unit
// header is emptied then.
void CEventTableDia::SetHeaders()
{
    const QString unit = QString::fromLatin1(GetLengthUnitName());
    Item(222)->SetWindowText(GetPhrase(phrase::kColNumber));
    Item(221)->SetWindowText(GetPhrase(phrase::kColType));
    Item(220)->SetWindowText(GetPhrase(phrase::kColLocation));
    Item(218)->SetWindowText(GetPhrase(phrase::kColReflLoss));
    Item(219)->SetWindowText(GetPhrase(phrase::kColInsLoss));
    Item(kAttenuationHeader)->SetWindowText(GetPhrase(m_columnLayout ? phrase::kColRefIndex : phrase::kColAttenuation));
    Item(kCumLossHeader)->SetWindowText(GetPhrase(m_columnLayout ? phrase::kColScatter : phrase::kColCumLoss));
    Item(kUnitHeader)->SetWindowText(QStringLiteral("[%1]").arg(unit));
    Item(kAttenuationUnitHeader)->SetWindowText(m_columnLayout ? QString() : QStringLiteral("[dB/%1]").arg(unit));
    Item(209)->SetWindowText(QStringLiteral("[dB]"));
    Item(223)->SetWindowText(GetPhrase(phrase::kScatterCoeff));
}

void CEventTableDia::FillEventTable()
{
    CShellApp* app = GetShellApp();
    const int32_t h = HorizontalOffset();
    CLandmarkEventTable* table = app ? app->RenewLandmarkEventTable() : nullptr;
    // Without an offset object the events before the offset are shown, which means a rebuild from
    // 0. A negative offset is raised to 0 first, because the cast to unsigned would turn it into a
    // huge start.
    const bool eventsBeforeOffset = !m_offset || m_offset->GetEventsBeforeOffset();
    if (table)
        table->RebuildTable(eventsBeforeOffset ? 0u : static_cast<uint32_t>(std::max(h, 0)));

    // Stays set until the rows are complete. The signal blockers cover just the clearing and the
    // final selection, so a selection signal raised while rows are added is stopped by this flag.
    m_filling = true;
    {
        const QSignalBlocker block(m_tableList);
        m_tableList->clear();
    }
    m_lineCount = 0;
    if (!m_fontSet) {
        m_tableList->setFont(m_font);
        m_fontSet = true;
    }

    CMarkerData markers;
    // Marker C decides which row ends up selected. Without a trace view its position counts as 0.
    const uint16_t cIndex = markers.GetPosMarker(2);
    int32_t cPosition = 0;
    if (m_view)
        cPosition = m_view->GetLengthInfo().GetPositionFromIndex(cIndex);

    const double divisor = GetLengthUnitMillimetres();
    m_unitDivisor = static_cast<float>(divisor);
    SetHeaders();
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    std::vector<RefIndex_st> sections;
    if (m_columnLayout) {
        try {
            sections.resize(kNumSectors);
        } catch (const std::bad_alloc&) {
            // The flag has to be cleared on this way out too, or the list would ignore later
            // selections.
            GenerateError(phrase::kErrNoMemory);
            m_filling = false;
            return;
        }
        params.GetRefIndexes(sections.data(), slot);
    }

    EventRowContext ctx;
    ctx.divisor = divisor;
    ctx.horizontalOffset = h;
    ctx.zeroLosses = CDisplayData().GetDisplayMode() == DISPLAY_REFLECTANCE_CHART ||
                     params.GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE;
    bool cumLossTaken = false;
    uint16_t section = 0;
    uint16_t sectionsPassed = 0;
    // An object has to lie nearer to C than this starting distance to be chosen; if none does, row
    // 0 stays selected.
    int64_t best = params.GetStopValue(slot);
    uint16_t selected = 0;
    uint16_t textLines = 0;

    const uint16_t objects = table ? table->GetNumberOfObjects(OUT_NONE) : 0;
    for (uint16_t i = 0; i < objects; ++i) {
        EventDesc_st event{};
        RefEvent_st landmark{};
        const eOutputEventTyp kind = table->GetObjectA(i, event, landmark);
        const bool isEvent = IsEvent(kind);
        // The cumulative loss at the offset is fetched once, at the first event, and then serves
        // the remaining rows. A table holding landmarks only does not ask for it.
        if (isEvent && !cumLossTaken) {
            ctx.cumLossAtOffset = m_offset ? m_offset->GetCumLossAtOffset(1) : 0;
            cumLossTaken = true;
        }
        const QByteArray type = (isEvent ? EventTypeText(event.type) : GetPhrase(phrase::kTypeLandmark)).toLatin1();
        // Landmark positions count from the horizontal offset and event positions do not. With an
        // offset of 5,000 a landmark at 2,000 becomes 7,000, and the two kinds can be compared
        // with the sections and with C.
        const int64_t objectPosition = isEvent ? int64_t{event.position} : int64_t{landmark.position} + h;
        std::string text;
        if (m_columnLayout) {
            // Moves on to the section the object lies in; a start exactly at the object already
            // counts. With sections starting at 0, 40,000 and 90,000 an object at 95,000 passes
            // two. The search does not go back, so it relies on the objects coming in ascending
            // order.
            while (sectionsPassed < 19 && section + 1 < kNumSectors &&
                   sections[section + 1].startIndex != kSectorEndMark &&
                   sections[section + 1].startPosition <= objectPosition) {
                ++section;
                ++sectionsPassed;
            }
            ctx.refractiveIndex = sections[section].refractiveIndex;
            ctx.scatterCoefficient = sections[section].scatterCoefficient;
            text = SectionTableRow(static_cast<uint16_t>(i + 1), kind, event, landmark, type.constData(), ctx);
        } else {
            text = EventTableRow(static_cast<uint16_t>(i + 1), kind, event, landmark, type.constData(), ctx);
        }
        AddRow(m_tableList, QString::fromLatin1(text.c_str()));
        ++m_lineCount;
        // Such an object takes two list rows, the second holding its text. The five leading blanks
        // leave the number columns empty, which is how SelectEventFromList recognises a text row.
        // The length is bounded because the text may fill its array without a terminator.
        if (kind == OUT_LANDMARK || kind == OUT_EVENT_COMMENT) {
            AddRow(m_tableList, QStringLiteral("     ") + QString::fromLatin1(landmark.text, static_cast<int>(
                                                                    qstrnlen(landmark.text, sizeof landmark.text))));
            ++m_lineCount;
            ++textLines;
        }
        const int64_t distance = std::llabs(objectPosition - cPosition);
        // textLines already counts this object's own text row. If object 0 has a comment, it fills
        // rows 0 and 1 and gives 1, its text row, and a plain object 1 after it gives 2. On equal
        // distances the earlier object stays.
        if (distance < best) {
            best = distance;
            selected = static_cast<uint16_t>(i + textLines);
        }
    }

    {
        const QSignalBlocker block(m_tableList);
        // Selected with signals blocked, so the knob's context and the view are set once, by the
        // explicit calls below.
        m_tableList->setCurrentRow(selected);
    }
    m_filling = false;
    if (app && app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->SetContext(selected);
    SelectEventFromList(selected);

    // An end mark in the second section means that the trace has a single one, whose coefficient
    // can be shown. With more sections no one value fits, and a phrase takes its place.
    RefIndex_st second{};
    RefIndex_st first{};
    params.GetRefIndexesStruct(&first, 0, slot);
    params.GetRefIndexesStruct(&second, 1, slot);
    if (second.startIndex == kSectorEndMark)
        Item(kScatterText)->SetWindowText(QString::asprintf("%5.1f dB", first.scatterCoefficient / 1000.0));
    else
        Item(kScatterText)->SetWindowText(GetPhrase(phrase::kSeveralIndexes));
    FormatThresholds();
}

void CEventTableDia::FormatThresholds()
{
    const auto slot = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    CScanTrace scan;
    int32_t nonRefl = 0;
    int32_t refl = 0;
    scan.GetNonReflEventThreshold(&nonRefl, slot);
    scan.GetReflEventThreshold(&refl, slot);
    const int32_t end = scan.GetEndThreshold(slot);
    Item(kNonReflText)->SetWindowText(QString::fromLatin1(NonReflectiveThresholdText(nonRefl).c_str()));
    Item(kReflText)->SetWindowText(QString::fromLatin1(ReflectiveThresholdText(refl).c_str()));
    Item(kEndText)->SetWindowText(QString::fromLatin1(EndThresholdText(end).c_str()));
    Item(224)->SetWindowText(QStringLiteral("%1 :").arg(GetPhrase(phrase::kThresholds)));
    Item(225)->SetWindowText(QStringLiteral("%1:").arg(GetPhrase(phrase::kThresholdNonRefl)));
    Item(226)->SetWindowText(QStringLiteral("%1:").arg(GetPhrase(phrase::kThresholdRefl)));
    Item(227)->SetWindowText(QStringLiteral("%1:").arg(GetPhrase(phrase::kThresholdEnd)));
}

void CEventTableDia::OnTableSelectionChanged(int row)
{
    // The list reports row -1 when it loses its current item, for example on clearing, and that
    // selects no object.
    if (m_filling || row < 0)
        return;
    CShellApp* app = GetShellApp();
    // Hands the row to the knob handler, so that the next turn goes on from the clicked row.
    if (app && app->m_pCurrentRPGHandler)
        app->m_pCurrentRPGHandler->SetContext(static_cast<uint16_t>(row));
    SelectEventFromList(static_cast<uint16_t>(row));
}

// The text is kept even when no info pane is attached.
void CEventTableDia::SetStatus(const QString& text)
{
    m_statusText = text;
    if (m_info)
        m_info->SetWindowText(text);
}

// Turns a list row into an object. The first four characters hold the object's number counted from
// 1, and a text row has blanks there and reads as 0, so the row above is tried. If row 3 is a text
// row and row 2 starts with 3, object 2 is shown. An empty table clears the status line.
void CEventTableDia::SelectEventFromList(uint16_t row)
{
    if (m_tableList->count() == 0) {
        SetStatus(QString());
        return;
    }
    auto numberAt = [this](int r) {
        const QListWidgetItem* item = m_tableList->item(r);
        return item ? std::atoi(item->text().left(4).toLatin1().constData()) : 0;
    };
    int number = numberAt(row);
    if (number == 0) {
        if (row == 0)
            return;
        number = numberAt(row - 1);
        if (number == 0)
            return;
    }
    GoToEvent(static_cast<uint16_t>(number - 1), kPositionOfObject);
}

// Puts the cursor and both read-outs on the object before zooming around the marker. Without a
// view it does nothing.
void CEventTableDia::MoveViewTo(uint16_t index, int32_t position)
{
    if (!m_view)
        return;
    m_view->GetLengthInfo().SetCursorIndex(index);
    m_view->SetCursorPosition(position);
    // The placement of the analysis markers reads C from the return-loss
    // pane outside the trace view: both read-outs stand at the object.
    m_view->ReadOuts().SetLossPosition(position);
    m_view->ReadOuts().SetReturnLossPosition(position);
    m_view->ZoomAroundMarker(1, 0);
}

// The object is an index into the merged table, not a list row, since commented objects take two
// rows. The position argument affects the status text alone; the view goes to the object's own
// position.
void CEventTableDia::GoToEvent(uint16_t object, int32_t position)
{
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    if (!table)
        return;
    EventDesc_st event{};
    RefEvent_st landmark{};
    const eOutputEventTyp kind = table->GetObjectA(object, event, landmark);
    CDisplayData display;
    CMarkerData markers;
    const auto slot = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    const bool isEvent = IsEvent(kind);
    const int32_t p = position == kPositionOfObject ? (isEvent ? event.position : landmark.position) : position;

    // In the reflectance state the analysis is switched off and the event's splice and reflex
    // markers are left unset.
    if (CMeasParameters().GetMeasurementState(-1) == MEAS_STATE_REFLECTANCE) {
        display.SetAnalysisMode(ANALYSIS_NONE);
        if (m_view)
            m_view->PlaceAnalysisMarkers(0, 0);
        MoveViewTo(event.index, event.position);
        ShowEventStatus(event.type, p);
        return;
    }
    if (isEvent) {
        markers.SetSpliceMarker(&event.splice, slot);
        markers.SetReflexMarker(&event.reflex, slot);
        MoveViewTo(event.index, event.position);
        ShowEventStatus(event.type, p);
        // Any measured return loss selects the reflex analysis, and 0 selects the splice analysis.
        // The markers were stored above, before PlaceAnalysisMarkers is called for that mode.
        const analysis_mode mode = event.returnLoss != 0 ? ANALYSIS_REFLEX : ANALYSIS_SPLICE;
        display.SetAnalysisMode(mode);
        // Placed anew even in the same mode: C comes onto this event.
        if (m_view)
            m_view->PlaceAnalysisMarkers(mode, 1);
        return;
    }
    if (kind != OUT_LANDMARK)
        return;
    // Landmark positions count from the horizontal offset.
    const int32_t at = landmark.position + HorizontalOffset();
    uint16_t k = 0;
    if (m_view)
        m_view->GetLengthInfo().GetIndexFromPosition(at, k);
    // A landmark has no markers of its own, so they are set around its sample: for k = 500 the
    // splice markers are 499, 500, 501 and 502 and the reflex markers 499, 500 and 501. At k = 0
    // the lower one stays at 0 instead of wrapping to 65,535.
    const auto below = static_cast<uint16_t>(k > 0 ? k - 1 : 0);
    const SpliceMarker_st splice{below, k, static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 2)};
    const ReflexMarker_st reflex{below, k, static_cast<uint16_t>(k + 1)};
    markers.SetSpliceMarker(&splice, slot);
    markers.SetReflexMarker(&reflex, slot);
    MoveViewTo(k, at);
    ShowEventStatus(6, p);
    display.SetAnalysisMode(ANALYSIS_NONE);
    if (m_view)
        m_view->PlaceAnalysisMarkers(0, 0);
}

// Moves the cursor to a free position. The splice and reflex markers and the analysis mode stay as
// they are.
void CEventTableDia::GoToPosition(uint16_t index, int32_t position)
{
    if (m_view) {
        m_view->SetCursorIndex(index);
        m_view->ZoomAroundMarker(1, 0);
    }
    ShowEventStatus(0, position);
}

// Type 0 stands for a plain position, shown as given; with other types the horizontal offset is
// subtracted. An event at 12,000 mm with an offset of 2,000 and a divisor of 1,000,000 reads
// 0.0100. The divisor comes from FillEventTable, which therefore has to run before this and again
// after a change of the length unit.
void CEventTableDia::ShowEventStatus(uint32_t type, int32_t position)
{
    const int64_t distance = type != 0 ? int64_t{position} - HorizontalOffset() : position;
    const QString text = QString::asprintf("%s %s %8.4f %s", EventTypeText(type).toLatin1().constData(),
                                           GetPhrase(phrase::kStatusAt).toLatin1().constData(),
                                           distance / double(m_unitDivisor), GetLengthUnitName());
    SetStatus(text);
}

void CEventTableDia::paintEvent(QPaintEvent* event)
{
    CChildDia::paintEvent(event);
    CShellApp* app = GetShellApp();
    // A knob move waiting for the table is acknowledged after the pane has painted. Clearing the
    // flag keeps later paints from acknowledging it again.
    if (app && app->m_KnobMoveAwaitsRepaint) {
        app->AcknowledgeKnob();
        app->m_KnobMoveAwaitsRepaint = 0;
    }
}

void CEventTableDia::moveEvent(QMoveEvent* event)
{
    CChildDia::moveEvent(event);
    repaint();
}

// --- the knob of the table view ------------------------------------------------

void CEvtabRPGHandler::Turn(int16_t steps)
{
    CEventTableDia* table = FrameEventTable();
    if (table) {
        const int32_t lines = table->GetLineCount();
        // Positive steps move up the list. With 10 lines and row 8, -3 steps give 11, held at 9.
        // The lower limit has to come last: an empty list makes the upper limit -1, and the second
        // step brings it back to 0.
        int32_t row = int32_t{m_Row} - steps;
        row = std::min(row, lines - 1);
        row = std::max(row, 0);
        m_Row = static_cast<uint16_t>(row);
        {
            // Blocked so that the list's own handler does not run as well; SelectEventFromList is
            // called once below.
            const QSignalBlocker block(table->List(CEventTableDia::kTableList));
            table->List(CEventTableDia::kTableList)->setCurrentRow(m_Row);
        }
        table->SelectEventFromList(m_Row);
    }
    // Done even when there is no table, so the turn does not stay unanswered.
    AcknowledgeOwn();
}

void CEvtabRPGHandler::Push()
{
    // A push has no action in the table beyond being acknowledged.
    AcknowledgeOwn();
}
