/*
 * Turns knob messages into a change of refractive index that shows at once. A count goes through
 * SmoothedStep, is cut to the index limits and changes the event list model, and from there the
 * working sector table, the trace's range, the text field and the drawn curve. The constructor
 * keeps copies of sectors, events, markers and x scale; Push either commits the working table to
 * the current trace or, with the cancel mark set, writes the copies back. The destructor applies
 * whatever model is left, so a cancel has to end without one.
 */
#include "talvern/shell/app/refrparam.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/event.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/display/tracewnd.h"
#include "talvern/phraseids.h"
#include "talvern/shell/hkeyhandlers.h"
#include "talvern/shell/app/mainframe.h"
#include "talvern/shell/app/otdrapp.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <new>

IMPLEMENT_DYNAMIC(CRefrParamRPGHandler, CRPGHandler)
IMPLEMENT_DYNAMIC(CRISKeyHandler, CSKeyHandler)

int32_t CRefrParamRPGHandler::s_last = 1;
// The two smoothing values start at 1, not 0, so that a single count of 1 still moves the index:
// (1 + 1 + 1) / 3 = 1, while zeros would give 0.
int32_t CRefrParamRPGHandler::s_secondLast = 1;
int32_t CRefrParamRPGHandler::s_savedXScale = 0;
int32_t CRefrParamRPGHandler::s_editingActive = 0;
int32_t CRefrParamRPGHandler::s_cancel = 0;

namespace {

constexpr int32_t kMinIndex = 100000;
constexpr int32_t kMaxIndex = 200000;
constexpr int32_t kRefIndexSelection = 6;

COtdrApp* App()
{
    return dynamic_cast<COtdrApp*>(GetShellApp());
}

CMainFrame* Frame()
{
    COtdrApp* app = App();
    return app ? app->GetMainFrame() : nullptr;
}

CTraceViewDia* View()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetTraceView() : nullptr;
}

CParamInfoDia* Bar()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetParamInfo() : nullptr;
}

void ResetWait(std::initializer_list<int32_t> indexes)
{
    if (CShellApp* app = GetShellApp())
        for (int32_t i : indexes)
            app->ResetWaitEvent(i);
}

bool InEventTable()
{
    return CDisplayData().GetDisplayMode() == DISPLAY_EVENT_TABLE;
}

}  // namespace

CRefrParamRPGHandler::CRefrParamRPGHandler(uint8_t singleSector) : m_singleSector(singleSector)
{
    s_last = s_secondLast = 1;
    s_editingActive = 1;
    s_savedXScale = CDisplayData().GetxScaleMode();

    m_model.reset(new (std::nothrow) CEventListModel);
    CMeasParameters params;
    // Taken before the model stores anything: a cancel writes exactly these copies back.
    params.GetRefIndexes(m_savedSectors, -1);
    CEventTable events;
    const EventDesc_st* first = events.GetFirstEvent(-1);
    m_savedEvents.assign(first, first + events.GetNumberOfEvents(-1));
    m_accumulated = 0;
    // A mark left by an earlier cancel would turn the first push of this editing into a cancel;
    // Push does not clear it.
    s_cancel = 0;
    if (!m_model) {
        GenerateError(phrase::kErrNoMemory);
        return;
    }
    if (m_model->BuildEventList() == 1 && m_model->ChangeRefIndex(0, CEventListModel::kLastRow, 0))
        m_model->Next();
    CMarkerData markers;
    for (uint16_t m = 0; m < 3; ++m)
        m_markers[m] = markers.GetPosMarker(m);
    m_model->StoreRefIndexes();
    if (CParamInfoDia* bar = Bar())
        bar->UpdateAll(static_cast<int16_t>(singleSector));
    ResetWait({kWaitZoom, kWaitZoomMode, kWaitActiveMarker,
               kWaitMarkerData, kWaitRefIndex});
}

CRefrParamRPGHandler::~CRefrParamRPGHandler()
{
    // Null after a cancel or a failed allocation; then nothing is applied and the sectors stay as
    // they are.
    if (m_model) {
        m_model->ApplyRefIndexes();
        m_model.reset();
    }
    if (CParamInfoDia* bar = Bar())
        bar->DeselectField();
    CDisplayData display;
    display.SetAnalysisMode(ANALYSIS_NONE);
    display.SetxScaleMode(static_cast<xscale_mode>(s_savedXScale));
    ResetWait({kWaitZoomMode});
    s_editingActive = 0;
    // The editing context is gone: no parameter is edited any more.
    if (CShellApp* app = GetShellApp(); app && app->m_ParameterSelection == kRefIndexSelection)
        app->m_ParameterSelection = 0;
}

// Averages the count with the two previous averages and squares the result, keeping its sign. From
// the start values, three counts of 9 give averages of 3, 4 and 5 and so steps of 9, 16 and 25:
// steady turning speeds up.
int32_t CRefrParamRPGHandler::SmoothedStep(int16_t input)
{
    // In 64 bits until d is limited: a fast turn's square never overflows.
    int64_t s = input;
    // A change of direction drops the old history, which would otherwise swallow the first step
    // back: after 4 and 5, a count of -9 gives (-9 - 1 - 1) / 3 = -3 rather than 0.
    if (s < 0 && s_last > 0)
        s_last = s_secondLast = -1;
    else if (s > 0 && s_last < 0)
        s_last = s_secondLast = 1;
    s = (s + s_last + s_secondLast) / 3;
    s_secondLast = s_last;
    s_last = static_cast<int32_t>(s);
    int64_t d = s * s;
    if (s < 0)
        d = -d;
    return static_cast<int32_t>(std::clamp<int64_t>(d, -kMaxStep, kMaxStep));
}

void CRefrParamRPGHandler::SetRange(int16_t c, uint16_t samples, const RefIndex_st& sector0)
{
    CTraceViewDia* view = View();
    // With no samples, samples - 1 would wrap to 65535 and ask for the position of a sample that
    // does not exist.
    if (samples == 0 || !view)
        return;
    CMeasParameters params;
    const int64_t end = view->GetLengthInfo().GetPositionFromIndex(static_cast<uint16_t>(samples - 1));
    const int64_t moved = end + m_model->GetPositionShift();
    params.SetStartValue(sector0.startPosition, c);
    // The stop value is rewritten only when it is off by more than a thousandth of the sample
    // distance. A negative end is stored as 0, because the value is unsigned.
    if (std::llabs(moved - int64_t{params.GetStopValue(c)}) > sector0.sampleDistance / 1000)
        params.SetStopValue(static_cast<uint32_t>(std::max<int64_t>(moved, 0)), c);
}

void CRefrParamRPGHandler::RestoreMarkers()
{
    CMarkerData markers;
    for (uint16_t m = 0; m < 3; ++m)
        markers.SetPosMarker(m_markers[m], m);
    CDisplayData().SetxScaleMode(static_cast<xscale_mode>(s_savedXScale));
}

void CRefrParamRPGHandler::ShowIndexText()
{
    char text[32] = {};
    if (m_model->FormatEventLine(nullptr, text, nullptr))
        if (CParamInfoDia* bar = Bar())
            if (CStaticText* item = bar->Item(kRefIndexItem))
                item->SetWindowText(QString::fromLatin1(text));
}

void CRefrParamRPGHandler::RebuildModel()
{
    // A failed allocation also drops the old model, so m_model can be null after this call.
    m_model.reset(new (std::nothrow) CEventListModel);
    if (!m_model) {
        GenerateError(phrase::kErrNoMemory);
        return;
    }
    if (m_model->BuildEventList() == 1 && m_model->ChangeRefIndex(0, CEventListModel::kLastRow, 0))
        m_model->Next();
}

void CRefrParamRPGHandler::Turn(int16_t s)
{
    if (!m_model)
        return;
    int32_t d = SmoothedStep(s);
    CMeasParameters params;
    RefIndex_st table[kNumSectors];
    // Read before the model changes, so the table still holds the indexes from before this step;
    // the limits below and SetRange work on it.
    params.GetRefIndexes(table, -1);
    const int32_t r = static_cast<int32_t>(table[0].refractiveIndex);
    // At index 100005 a step of -16 would end at 99989; it is shortened to 100001 - 100005 = -4,
    // because the limit itself is excluded.
    if (r + d <= kMinIndex)
        d = kMinIndex + 1 - r;
    if (r + d >= kMaxIndex)
        d = kMaxIndex - 1 - r;
    m_model->ChangeRefIndex(0, CEventListModel::kLastRow, static_cast<int16_t>(d));
    m_accumulated += d;
    m_model->StoreRefIndexes();
    ShowIndexText();

    const auto c = static_cast<int16_t>(params.GetCurrentTrace());
    SetRange(c, CTraceHandle().GetNumPoints(c), table[0]);
    // The trace's own table follows the working one a step behind, until the
    // push.
    params.SetRefIndexes(table, c);
    RestoreMarkers();
    m_model->ApplyRefIndexes();
    CTraceViewDia* view = View();
    if (InEventTable()) {
        CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
    } else if (view) {
        view->GetTraceWnd().RedrawEventMarks();
    }
    ResetWait({kWaitTraceData, kWaitZoom, kWaitZoomMode, kWaitActiveMarker});
    if (view) {
        QString caption;
        Zooming_st zoom = view->GetZoom();
        // Auto level, and rendered (the last argument is "no render"): the
        // new scale moves the trace and its events.
        view->GetTraceWnd().ApplyZoom(caption, zoom, 1, 0);
    }
    ResetWait({kWaitAvgTime});
    if (CShellApp* app = GetShellApp())
        app->AcknowledgeKnob();
}

void CRefrParamRPGHandler::Push()
{
    CShellApp* app = GetShellApp();
    if (app)
        app->AcknowledgeKnob();
    CMeasParameters params;
    const auto c = static_cast<int16_t>(params.GetCurrentTrace());
    const uint16_t n = CTraceHandle().GetNumPoints(c);
    // Without samples or a model an uncancelled push writes no sectors here; a model that exists
    // is then committed by the destructor.
    if (n > 0 && !s_cancel && m_model) {
        RefIndex_st table[kNumSectors];
        params.GetRefIndexes(table, -1);
        if (m_singleSector) {
            table[1].startIndex = kSectorEndMark;
            table[1].startPosition = 0;
        }
        // Before RebuildModel, because the position shift is read from the model that was turned.
        SetRange(c, n, table[0]);
        params.SetRefIndexes(table, -1);
        // Turn left the trace's own table one step behind; here both tables become equal.
        params.SetRefIndexes(table, c);
        RebuildModel();
    } else if (s_cancel) {
        // The saved sectors and events exactly as they were: a model built
        // again and applied (also by the destructor) would give the sectors
        // recomputed sample distances and the events one index.
        params.SetRefIndexes(m_savedSectors, -1);
        params.SetRefIndexes(m_savedSectors, c);
        CEventTable().CopyEventsToSharedMem(m_savedEvents.data(), static_cast<uint16_t>(m_savedEvents.size()),
                                            nullptr, c);
        RebuildModel();
        // Without samples the text comes from the rebuilt model; otherwise the field gets the
        // saved index, or 0 when sector 1 is in use and no single index holds for the fibre.
        if (n == 0 && m_model)
            ShowIndexText();
        else if (CParamInfoDia* bar = Bar())
            bar->SetRefIndexField(m_savedSectors[1].startIndex != kSectorEndMark
                                      ? 0
                                      : static_cast<int32_t>(m_savedSectors[0].refractiveIndex));
        // Leaves the destructor nothing to apply over the restored tables.
        m_model.reset();
    }
    RestoreMarkers();
    if (InEventTable() && m_model)
        m_model->ApplyRefIndexes();
    if (app && app->m_ParameterSelection != 0) {
        // Pops this handler with its context: no member is used after it.
        app->m_DialogStack.Pop(1);
        if (InEventTable())
            CDisplayData().SetAnalysisMode(ANALYSIS_NONE);
        app->m_ParameterSelection = 0;
    }
    ResetWait({kWaitTraceData, kWaitZoom, kWaitZoomMode, kWaitActiveMarker,
               kWaitAvgTime});
}

void CRISKeyHandler::OnSoftKey5()
{
    // The mark must be set before Push, which reads it to choose between commit and restore.
    CRefrParamRPGHandler::SetCancel(1);
    if (m_pKnob)
        m_pKnob->Push();
}

void CRISKeyHandler::OnSoftKey6()
{
    if (m_pKnob)
        m_pKnob->Push();
}
