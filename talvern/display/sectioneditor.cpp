/*
 * Lets the user pick a run of rows with one knob and change the refractive index or scatter
 * coefficient over it. OpenSectionEditor puts the table in its section columns, has the window
 * build its model and three lists, and only then pushes the knob and soft keys. The knob cycles
 * through choosing, extending and changing a run; its turns go to the window's redraw methods,
 * which change m_model and rebuild the lists from it. Slot -1 of the parameters is a working copy
 * beside the trace's own sections: accepting copies it to the trace. Accepting and cancelling both
 * end with m_model null.
 */
#include "talvern/display/sectioneditor.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/eventids.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/display/traceplot.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/parambarops.h"
#include "talvern/shell/shellapp.h"

#include <QEvent>
#include <QListWidget>

#include <cstdlib>
#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(CRefrIndexRPGHandler, CEvtabRPGHandler)
IMPLEMENT_DYNAMIC(CRefrIndexSKeyHandler, CSKeyHandler)

namespace {

constexpr int kLineSize = 96;

// Moves the current index with NoUpdate, so the caret can follow the knob without disturbing which
// rows are selected. item() gives null for a row outside the list, so such a row is ignored here
// and in SetSelected.
void SetCaret(QListWidget* list, int row)
{
    if (QListWidgetItem* item = list->item(row))
        list->selectionModel()->setCurrentIndex(list->indexFromItem(item), QItemSelectionModel::NoUpdate);
}

void SetSelected(QListWidget* list, int row, bool on)
{
    if (QListWidgetItem* item = list->item(row))
        item->setSelected(on);
}

void ClearSelection(QListWidget* list)
{
    list->clearSelection();
}

// The cast gives null while another kind of handler holds the knob, so soft keys and focus changes
// then do nothing.
CRefrIndexRPGHandler* CurrentSectionKnob()
{
    CShellApp* app = GetShellApp();
    return app ? dynamic_cast<CRefrIndexRPGHandler*>(app->m_pCurrentRPGHandler) : nullptr;
}

void RefreshParamBar()
{
    CShellApp* app = GetShellApp();
    if (CParamBarOps* bar = app ? app->GetParamBar() : nullptr)
        bar->UpdateAll(0);
}

}  // namespace

// --- the window's part -----------------------------------------------------

int CEventTableDia::ShowSectionEditor()
{
    // A model left from an earlier call is replaced. Both failures below return with m_model null
    // and before any list is hidden or shown, so the plain table stays as it was.
    delete m_model;
    m_model = new (std::nothrow) CEventListModel;
    if (!m_model) {
        GenerateError(phrase::kErrNoMemory);
        return -4;
    }
    if (m_model->BuildEventList() != 1) {
        delete m_model;
        m_model = nullptr;
        return -5;
    }
    m_tableList->hide();
    // The three lists are filled in step, one item each per model row, so a row number means the
    // same object in all of them.
    for (QListWidget* list : {m_rowsList, m_refIndexList, m_scatterList}) {
        list->clear();
        list->show();
        if (!m_editorFontSet)
            list->setFont(m_font);
    }
    m_editorFontSet = true;

    m_lineCount = 0;
    char line[kLineSize];
    char refractiveIndex[kLineSize];
    char scatter[kLineSize];
    // First only rewinds; the first row is reached by the first Next, so formatting has to wait
    // until Next has succeeded.
    m_model->First();
    while (m_model->Next()) {
        m_model->FormatEventLine(line, refractiveIndex, scatter);
        AddRow(m_rowsList, QString::fromLatin1(line));
        AddRow(m_refIndexList, QString::fromLatin1(refractiveIndex));
        AddRow(m_scatterList, QString::fromLatin1(scatter));
        ++m_lineCount;
    }
    return 0;
}

// Both ends of the run are inclusive. The null check has to stay here and in RedrawScatterColumn,
// because RedrawSectionColumn uses m_model unchecked.
void CEventTableDia::RedrawRefIndexColumn(uint16_t first, uint16_t last, int16_t delta)
{
    if (!m_model)
        return;
    m_model->ChangeRefIndex(first, last, delta);
    RedrawSectionColumn(m_refIndexList, true, first, last);
}

void CEventTableDia::RedrawScatterColumn(uint16_t first, uint16_t last, int16_t delta)
{
    if (!m_model)
        return;
    m_model->ChangeScatter(first, last, delta);
    RedrawSectionColumn(m_scatterList, false, first, last);
}

// Rebuilds the rows list along with the edited column, since a changed value can move the
// positions in the row texts. The third list is left alone.
void CEventTableDia::RedrawSectionColumn(QListWidget* column, bool refractiveIndex, uint16_t first, uint16_t last)
{
    m_model->First();
    // Painting is held back while the lists are emptied and refilled, and both lists must be
    // enabled again before returning, so an early return must not be added in between.
    m_rowsList->setUpdatesEnabled(false);
    column->setUpdatesEnabled(false);
    m_rowsList->clear();
    column->clear();
    char line[kLineSize];
    char value[kLineSize];
    while (m_model->Next()) {
        // Only the edited column's text is asked for; the other output is passed as null.
        m_model->FormatEventLine(line, refractiveIndex ? value : nullptr, refractiveIndex ? nullptr : value);
        AddRow(m_rowsList, QString::fromLatin1(line));
        AddRow(column, QString::fromLatin1(value));
    }
    // clear() has dropped the selection, so the run is selected again. Rows past the end are left
    // out: a run of 2 to 5 in a list of 4 rows selects 2 and 3.
    for (int r = first; r <= last && r < column->count(); ++r)
        SetSelected(column, r, true);
    SetCaret(m_rowsList, last);
    m_rowsList->setUpdatesEnabled(true);
    column->setUpdatesEnabled(true);
}

void CEventTableDia::CancelSectionEdit()
{
    m_rowsList->hide();
    m_refIndexList->hide();
    m_scatterList->hide();
    m_tableList->show();
    // Reading with -1 gives the working copy, reading with slot gives the current trace's own
    // sections; the comparison below needs both.
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    RefIndex_st sections[kNumSectors];
    RefIndex_st own[kNumSectors];
    // The working copy is written back only where it holds the trace's own
    // sections: one that holds another setting (a trace kept over a restart,
    // parameters set for the next measurement) would move every distance of
    // the trace, and of its next save, on a cancel.
    if (params.GetRefIndexes(sections, -1) == 0 && params.GetRefIndexes(own, slot) == 0 &&
        std::memcmp(sections, own, sizeof sections) == 0)
        params.SetRefIndexes(sections, slot);
    delete m_model;
    m_model = nullptr;
    params.SendEvent(EV_EVTBL_NEW);
}

// Returns 1 once the edit is stored and the editor closed, 0 when it stays open; OnSoftKey6 pops
// the editor's context only on 1. The model must live until its position shift has been read.
int CEventTableDia::ApplySectionEdit()
{
    // Too many sections (error 342) or nothing to store: the editor stays
    // open and nothing moves.
    if (!m_model || !m_model->ApplyRefIndexes())
        return 0;
    m_rowsList->hide();
    m_refIndexList->hide();
    m_scatterList->hide();
    m_tableList->show();

    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    RefIndex_st sections[kNumSectors];
    params.GetRefIndexes(sections, -1);
    const uint16_t samples = CTraceHandle().GetNumPoints(slot);
    if (samples != 0) {
        const int64_t end = m_view ? m_view->GetLengthInfo().GetPositionFromIndex(static_cast<uint16_t>(samples - 1))
                                   : 0;
        // The trace's new end is the last sample's position plus the shift the edit caused. The
        // sum is 64 bits wide so that neither it nor the difference below can overflow.
        const int64_t moved = end + m_model->GetPositionShift();
        params.SetStartValue(sections[0].startPosition, slot);
        // Small differences leave the stop value alone: with a sampleDistance of 5000 the
        // tolerance is 5, so a difference of 5 is ignored and 6 is written. A negative end is
        // stored as 0, because the cast to unsigned would otherwise wrap.
        if (std::llabs(moved - int64_t{params.GetStopValue(slot)}) > sections[0].sampleDistance / 1000)
            params.SetStopValue(static_cast<uint32_t>(std::max<int64_t>(moved, 0)), slot);
    }
    params.SetRefIndexes(sections, slot);
    if (m_view) {
        QString caption;
        Zooming_st zoom = m_view->GetZoom();
        m_view->GetTraceWnd().ApplyZoom(caption, zoom, 1, 1);
    }
    delete m_model;
    m_model = nullptr;
    return 1;
}

// Moves the view to what the list row stands for. When GetNodeInfo reports no event, or no object
// matches, it goes by position alone.
void CEventTableDia::GoToSectionRow(uint16_t row)
{
    if (!m_model)
        return;
    uint16_t index = 0;
    uint16_t eventsBefore = 0;
    int32_t position = 0;
    if (!m_model->GetNodeInfo(row, index, eventsBefore, position)) {
        GoToPosition(index, position);
        return;
    }
    // The row's object is the merged table's event with its sample index:
    // landmarks and an end found by threshold before it would make a count
    // of event rows point at another object.
    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr;
    const uint16_t objects = table ? table->GetNumberOfObjects(OUT_NONE) : 0;
    for (uint16_t i = 0; i < objects; ++i) {
        EventDesc_st event{};
        RefEvent_st landmark{};
        const eOutputEventTyp kind = table->GetObjectA(i, event, landmark);
        // The match needs both the kind and the sample index. With a landmark as object 0 and the
        // event of sample 1200 as object 1, a row with index 1200 leads to GoToEvent(1).
        if ((kind == OUT_EVENT || kind == OUT_EVENT_COMMENT) && event.index == index) {
            GoToEvent(i, position);
            return;
        }
    }
    GoToPosition(index, position);
}

bool CEventTableDia::eventFilter(QObject* watched, QEvent* event)
{
    // Focusing a value column acts like its soft key: SelectField starts again at row 0, dropping
    // a run in progress. The event still goes on to the base class.
    if (event->type() == QEvent::FocusIn && (watched == m_refIndexList || watched == m_scatterList)) {
        if (CRefrIndexRPGHandler* knob = CurrentSectionKnob())
            knob->SelectField(watched == m_refIndexList ? CRefrIndexRPGHandler::kRefIndexField
                                                        : CRefrIndexRPGHandler::kScatterField);
    }
    return CChildDia::eventFilter(watched, event);
}

// --- the knob --------------------------------------------------------------

void CRefrIndexRPGHandler::GoToRow(uint16_t row)
{
    if (CEventTableDia* table = FrameEventTable())
        table->GoToSectionRow(row);
}

void CRefrIndexRPGHandler::SelectField(uint32_t field)
{
    m_Row = 0;
    m_Anchor = 0;
    // The field constants double as the two choosing states, 1 for refractive index and 0 for
    // scatter; a non-zero field counts as refractive index.
    m_State = field ? kRefIndexField : kScatterField;
    CEventTableDia* table = FrameEventTable();
    if (!table)
        return;
    QListWidget* refIndex = table->List(CEventTableDia::kRefIndexList);
    QListWidget* scatter = table->List(CEventTableDia::kScatterList);
    QListWidget* rows = table->List(CEventTableDia::kRowsList);
    ClearSelection(refIndex);
    ClearSelection(scatter);
    QListWidget* column = m_State == kRefIndexField ? refIndex : scatter;
    QListWidget* other = m_State == kRefIndexField ? scatter : refIndex;
    // The edited column shows a selected row, while the other two lists only get their caret
    // moved, so that the three stay on the same line.
    SetCaret(other, 0);
    SetCaret(rows, 0);
    SetSelected(column, 0, true);
    GoToRow(0);
}

// In states 4 and 5 the steps go to the run's value and the run stays put; in the other states
// they move m_Row. The knob is acknowledged on each path, also without a table.
void CRefrIndexRPGHandler::Turn(int16_t steps)
{
    CShellApp* app = GetShellApp();
    CEventTableDia* table = FrameEventTable();
    if (!table) {
        if (app)
            app->AcknowledgeKnob();
        return;
    }
    QListWidget* refIndex = table->List(CEventTableDia::kRefIndexList);
    QListWidget* scatter = table->List(CEventTableDia::kScatterList);
    QListWidget* rows = table->List(CEventTableDia::kRowsList);
    if (m_State == 5 || m_State == 4) {
        if (m_State == 5)
            table->RedrawRefIndexColumn(m_Anchor, m_Row, steps);
        else
            table->RedrawScatterColumn(m_Anchor, m_Row, steps);
    } else {
        // One line per turn, whatever its size.
        const int32_t old = m_Row;
        // A positive turn goes up the list, a negative or reversed one goes down: from row 4, +3
        // leads to row 3 and -3 to row 5.
        const int32_t wanted = old + (steps >= 0 ? -1 : 1);
        const int32_t lines = table->GetLineCount();
        // While a run is being extended, m_Anchor is its first row, so the end cannot move above
        // it. While choosing, m_Anchor is 0 and the whole list is open.
        if (wanted >= m_Anchor && wanted < lines) {
            m_Row = static_cast<uint16_t>(wanted);
            GoToRow(m_Row);
            const bool refIndexColumn = m_State == 3 || m_State == 1;
            QListWidget* column = refIndexColumn ? refIndex : scatter;
            QListWidget* other = refIndexColumn ? scatter : refIndex;
            // Extending keeps the rows already passed selected and deselects the one left when
            // turning back; choosing moves a single selected row along.
            if (m_State == 3 || m_State == 2) {
                if (wanted > old)
                    for (int r = old + 1; r <= wanted; ++r)
                        SetSelected(column, r, true);
                else
                    for (int r = old; r >= wanted + 1; --r)
                        SetSelected(column, r, false);
            } else if (wanted != old) {
                SetSelected(column, old, false);
                SetSelected(column, wanted, true);
            }
            SetCaret(rows, m_Row);
            SetCaret(other, m_Row);
        }
    }
    if (app)
        app->AcknowledgeKnob();
}

// Moves to the row after the finished run and wraps at the end: with 10 lines, row 4 gives 5 and
// row 9 gives 0.
void CRefrIndexRPGHandler::NextRunStart(QListWidget* column, QListWidget* other)
{
    CEventTableDia* table = FrameEventTable();
    const int32_t lines = table ? table->GetLineCount() : 0;
    m_Row = static_cast<uint16_t>(m_Row + 1 < lines ? m_Row + 1 : 0);
    ClearSelection(column);
    SetSelected(column, m_Row, true);
    SetCaret(table->List(CEventTableDia::kRowsList), m_Row);
    SetCaret(other, m_Row);
    // Turn uses the anchor as its lower limit, so 0 lets the next run begin above the old one.
    m_Anchor = 0;
}

// Each press moves one state on: 1, 3, 5 and back to 1 for refractive index, 0, 2, 4 and back to 0
// for scatter.
void CRefrIndexRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (app)
        app->AcknowledgeKnob();
    CEventTableDia* table = FrameEventTable();
    if (!table)
        return;
    QListWidget* refIndex = table->List(CEventTableDia::kRefIndexList);
    QListWidget* scatter = table->List(CEventTableDia::kScatterList);
    const int32_t lines = table->GetLineCount();
    // Unlike NextRunStart this stops at the last line: with 10 lines, row 9 stays 9, and an empty
    // list gives 0. It is taken before the switch because NextRunStart changes m_Row.
    const auto afterRun = static_cast<uint16_t>(m_Row + 1 < lines ? m_Row + 1 : std::max(lines - 1, 0));
    switch (m_State) {
    case 1:
        m_Anchor = m_Row;
        m_State = 3;
        break;
    case 0:
        m_Anchor = m_Row;
        m_State = 2;
        break;
    case 3:
        // A step of 0 redraws and reselects the run as the value phase begins. GoToRow then moves
        // only the view; m_Row keeps the run's end for the turns that follow.
        table->RedrawRefIndexColumn(m_Anchor, m_Row, 0);
        GoToRow(afterRun);
        m_State = 5;
        break;
    case 2:
        table->RedrawScatterColumn(m_Anchor, m_Row, 0);
        GoToRow(afterRun);
        m_State = 4;
        break;
    case 5: {
        NextRunStart(refIndex, scatter);
        uint32_t type = 0;
        int32_t position = 0;
        if (CEventListModel* model = table->GetModel())
            model->GetNodeType(afterRun, type, position);
        table->ShowEventStatus(type, position);
        m_State = 1;
        break;
    }
    case 4:
        NextRunStart(scatter, refIndex);
        m_State = 0;
        break;
    default:
        break;
    }
}

// --- the soft keys -----------------------------------------------------------

void CRefrIndexSKeyHandler::OnSoftKey1()
{
    if (CRefrIndexRPGHandler* knob = CurrentSectionKnob())
        knob->SelectField(CRefrIndexRPGHandler::kRefIndexField);
}

void CRefrIndexSKeyHandler::OnSoftKey2()
{
    if (CRefrIndexRPGHandler* knob = CurrentSectionKnob())
        knob->SelectField(CRefrIndexRPGHandler::kScatterField);
}

// The table is fetched before the pop, and nothing after the pop touches a member of this handler,
// which may be gone by then. Leaving edit mode follows the cancel.
void CRefrIndexSKeyHandler::OnSoftKey5()
{
    CShellApp* app = GetShellApp();
    CEventTableDia* table = FrameEventTable();
    if (table)
        table->CancelSectionEdit();
    if (app)
        app->m_DialogStack.Pop(1);
    if (table)
        table->SetEditMode(0);
    RefreshParamBar();
}

void CRefrIndexSKeyHandler::OnSoftKey6()
{
    CShellApp* app = GetShellApp();
    CEventTableDia* table = FrameEventTable();
    // A refused edit returns before the pop, so the user can correct the sections and press again.
    if (!table || !table->ApplySectionEdit())
        return;
    if (app)
        app->m_DialogStack.Pop(1);
    table->SetEditMode(0);
    // The current trace's plot takes the new scale.
    if (CTraceViewDia* view = table->GetTraceView(); view && view->GetCurrentPlot()) {
        CMeasParameters params;
        const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
        RefIndex_st sections[kNumSectors];
        // These are the sections ApplySectionEdit has just stored for the trace, so the scale can
        // only be rebuilt after it has succeeded.
        params.GetRefIndexes(sections, slot);
        view->GetCurrentPlot()->LengthScale().Init(params.GetStartValue(-1),
                                                   static_cast<int32_t>(params.GetStopValue(-1)),
                                                   CTraceHandle().GetNumPoints(slot), sections);
    }
    RefreshParamBar();
}

// The order matters: section columns first, then the fill, then the editor's lists. The handlers
// are created only after the lists are up, so a failure has no context to undo.
int OpenSectionEditor(CEventTableDia& table, uint32_t field)
{
    table.SetEditMode(1);
    table.FillEventTable();
    const int shown = table.ShowSectionEditor();
    if (shown != 0) {
        // A table left in its section columns would show them in the next
        // fills although no editor is open.
        table.SetEditMode(0);
        return shown;
    }
    CShellApp* app = GetShellApp();
    if (!app)
        return shown;
    auto* knob = new CRefrIndexRPGHandler;
    // The stack takes over the handlers. SelectField then sets the starting state and moves the
    // view to row 0.
    app->m_DialogStack.Push(nullptr, new CRefrIndexSKeyHandler, new CDummyHKeyHandler, knob);
    knob->SelectField(field);
    return 0;
}
