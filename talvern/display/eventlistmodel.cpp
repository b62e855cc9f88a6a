/*
 * Copies the merged event table into one linked list of rows ordered by fibre sample, so
 * refractive index and scatter can be tried out without touching the trace. BuildEventList has to
 * come first: it fills the event and landmark arrays, hangs nodes on them behind an empty head
 * node and merges the section starts in. The Change methods then edit nodes and event copies, with
 * Span turning sample counts into millimetres through the shared m_sampleTime. StoreRefIndexes
 * condenses the rows back into sections, and UpdateEventPositions afterwards writes the event
 * copies out, using the sections just stored. Display code walks the rows with First and Next and
 * formats the one under the cursor.
 */
#include "talvern/display/eventlistmodel.h"

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "talvern/phraseids.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/traceviewops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Stored indexes are the real index times 100,000, so these limits stand for 1.00000 and 2.00000.
constexpr uint32_t kMinRefractiveIndex = 100000;
constexpr uint32_t kMaxRefractiveIndex = 200000;
// Scatter limits in thousandths: 20.0 and 80.0. They are signed 64-bit because ChangeScatter
// clamps a sum that may fall below zero before it goes back to unsigned.
constexpr int64_t kMinScatter = 20000;
constexpr int64_t kMaxScatter = 80000;
constexpr uint16_t kMergeDistance = 10;     // samples: a section start this near an event lies on it
constexpr int kMaxStoredSections = 19;      // the 20th record ends the list
constexpr int kErrTooManySections = 342;

// A return loss of 0 means that no reflectance was measured; FormatEventLine prints it as dashes.
// Such an event has to stay at 0, since adding a scatter change would turn the missing value into
// a number.
bool ReflectanceFollowsScatter(const EventListNode& node)
{
    return node.eventFlag && node.event &&
           (node.event->type == EVENT_REFLECTIVE || node.event->type == EVENT_FIBER_END) &&
           node.event->returnLoss != 0;
}

// Puts the end mark into every record, so a reader that stops at the mark finds one wherever the
// filled part ends.
void EmptySections(RefIndex_st* table)
{
    for (int s = 0; s < kNumSectors; ++s)
        table[s] = RefIndex_st{kSectorEndMark, 0, 0, 0, 0};
}

}  // namespace


CEventListModel::CEventListModel()
{
    // The starting value of the offset the user sees. ChangeRefIndex moves this copy along with
    // the rows, and the trace's own offset stays as it is until the edits are stored.
    m_offsetPosition = CTraceHandle().GetHorizontalOffset(-1);
}

CEventListModel::~CEventListModel()
{
    // The nodes point into the two arrays without owning them, so the arrays are released
    // separately here.
    FreeNodes();
    delete[] m_events;
    delete[] m_landmarks;
}

// Releases the head and the rows but not the event and landmark copies. The cursor is cleared too,
// as it would otherwise point at a deleted node.
void CEventListModel::FreeNodes()
{
    for (EventListNode* n = m_head; n;) {
        EventListNode* next = n->next;
        delete n;
        n = next;
    }
    m_head = m_cursor = nullptr;
    m_cursorIndex = 0;
}

int CEventListModel::BuildEventList()
{
    CDataObject data;
    m_trace = data.GetCurrentTrace();
    const auto slot = static_cast<int16_t>(m_trace);

    CShellApp* app = GetShellApp();
    CLandmarkEventTable* table = app ? app->RenewLandmarkEventTable() : nullptr;

    // A second build starts from nothing.
    FreeNodes();
    delete[] m_events;
    delete[] m_landmarks;
    m_events = nullptr;
    m_landmarks = nullptr;
    m_eventCount = m_landmarkCount = 0;

    // Both arrays get their full size before the first node is made, because nodes keep pointers
    // into them and growing an array later would leave those pointers dangling.
    const uint16_t eventRoom = table ? table->GetNumberOfObjects(OUT_EVENT) : 0;
    const uint16_t landmarkRoom = CLandmarkTable().GetNumberOfLandmarks(slot);
    if (eventRoom) {
        m_events = new (std::nothrow) EventDesc_st[eventRoom];
        if (!m_events) {
            GenerateError(phrase::kErrNoMemory);
            return 0;
        }
    }
    if (landmarkRoom) {
        m_landmarks = new (std::nothrow) RefEvent_st[landmarkRoom];
        if (!m_landmarks) {
            GenerateError(phrase::kErrNoMemory);
            return 0;
        }
    }
    m_endIndex = kNoEndEvent;
    m_endEvent = EventDesc_st{};
    // The head node is no row: it holds no event, and row 0 is the node after it. It gives the
    // merge below a place to insert a section ahead of the first event.
    m_head = new (std::nothrow) EventListNode;
    if (!m_head) {
        GenerateError(phrase::kErrNoMemory);
        return -2;
    }

    RefIndex_st sections[kNumSectors];
    CMeasParameters params;
    if (params.GetRefIndexes(sections, slot) != 0)
        return 0;
    if (!UpdateSampleTime())
        return 0;

    CTraceHandle traces;
    const uint16_t samples = traces.GetNumPoints(slot);
    CLengthInfo scale;
    scale.Init(params.GetStartValue(slot), static_cast<int32_t>(params.GetStopValue(slot)), samples, sections);
    // The sample under the horizontal offset. Samples do not move when the refractive index
    // changes, so ChangeRefIndex can work out the offset's new position from this number.
    m_offsetIndex = 0;
    scale.GetIndexFromPosition(traces.GetHorizontalOffset(slot), m_offsetIndex);

    EventListNode* last = m_head;
    const uint16_t objects = table ? table->GetNumberOfObjects(OUT_NONE) : 0;
    for (uint16_t i = 0; i < objects; ++i) {
        EventDesc_st event{};
        RefEvent_st landmark{};
        const eOutputEventTyp kind = table->GetObjectA(i, event, landmark);
        if (kind != OUT_EVENT && kind != OUT_EVENT_COMMENT)
            continue;
        // The out-of-range event gets no row. It is set aside with the number of event rows before
        // it, so that UpdateEventPositions can put it back at the same place: after three events
        // m_endIndex is 3.
        if (event.type == EVENT_OUT_OF_RANGE) {
            m_endIndex = m_eventCount;
            m_endEvent = event;
            continue;
        }
        if (m_eventCount >= eventRoom)
            break;
        auto* node = new (std::nothrow) EventListNode;
        if (!node) {
            GenerateError(phrase::kErrNoMemory);
            return 0;
        }
        m_events[m_eventCount] = event;
        node->event = &m_events[m_eventCount++];
        node->eventFlag = 1;
        if (kind == OUT_EVENT_COMMENT && m_landmarkCount < landmarkRoom) {
            m_landmarks[m_landmarkCount] = landmark;
            node->landmark = &m_landmarks[m_landmarkCount++];
            node->landmarkFlag = 1;
        }
        node->index = event.index;
        // An index of 0 is taken as not filled in and is looked up from the position instead.
        if (node->index == 0)
            scale.GetIndexFromPosition(event.position, node->index);
        node->position = event.position;
        node->refractiveIndex = scale.GetRefIndex(node->index);
        node->scatterCoefficient = scale.GetScatterCoeff(node->index);
        last->next = node;
        last = node;
    }

    // Each section start lies on the node within 10 samples of it, or on a
    // section node of its own.
    EventListNode* current = m_head;
    // With a section start at sample 500, an event at 495 or 508 takes over the section's values.
    // Events at 480 and 700 are too far off, so a section node goes in between them. The search
    // resumes from the current node, which relies on the section starts ascending.
    for (int s = 0; s < kNumSectors && sections[s].startIndex != kSectorEndMark; ++s) {
        const RefIndex_st& sec = sections[s];
        while (current->next && current->next->index < sec.startIndex + kMergeDistance)
            current = current->next;
        if (current != m_head && std::abs(int32_t{current->index} - int32_t{sec.startIndex}) < kMergeDistance) {
            current->refractiveIndex = sec.refractiveIndex;
            current->scatterCoefficient = sec.scatterCoefficient;
            continue;
        }
        auto* node = new (std::nothrow) EventListNode;
        if (!node) {
            GenerateError(phrase::kErrNoMemory);
            return 0;
        }
        node->index = sec.startIndex;
        node->position = sec.startPosition;
        node->refractiveIndex = sec.refractiveIndex;
        node->scatterCoefficient = sec.scatterCoefficient;
        node->next = current->next;
        current->next = node;
        current = node;
    }

    // Sample 0 stays where the trace's first section put it: a first event a
    // few samples in lies on that section but not at its start.
    m_startPosition = sections[0].startIndex != kSectorEndMark ? sections[0].startPosition
                                                               : (m_head->next ? m_head->next->position : 0);
    m_positionShift = 0;
    // The cursor now stands on the head, so a caller needs one Next before there is a row to
    // format.
    First();
    return 1;
}

// Computes the time of one sample from sector 0's sample distance in micrometres and its
// refractive index, and takes the hardware value only within 30 percent of that. For 1,000,000 (1
// m) and 146,800 the computed time is 489,672, so a hardware spacing from 342,770 to 636,573 is
// used and one of 1,000,000 is replaced by 489,672.
int CEventListModel::UpdateSampleTime()
{
    const auto slot = static_cast<int16_t>(CDataObject().GetCurrentTrace());
    HwData_st hw{};
    if (CHwData().GetHwData(&hw, slot) != 0)
        return 0;
    RefIndex_st sector0{};
    CMeasParameters().GetRefIndexesStruct(&sector0, 0, slot);
    const double c = std::trunc(double(sector0.sampleDistance) * double(sector0.refractiveIndex) * 1000.0 /
                                kLightSpeed);
    const auto low = static_cast<uint32_t>(std::trunc(0.7 * c));
    const auto high = static_cast<uint32_t>(std::trunc(1.3 * c));
    m_sampleTime = hw.dataSpacing >= low && hw.dataSpacing <= high ? hw.dataSpacing : static_cast<uint32_t>(c);
    return 1;
}

// Truncates towards zero, and a negative sample count gives a negative length, as for a point
// before the reference row. With a sample time of 489,672 and an index of 146,800, 100 samples
// give 99,999 mm. The divisor 1,000,000 joins the scale of the index with the units 1e-14 s and
// mm. An index of 0 gives 0 instead of a division by zero.
int32_t CEventListModel::Span(int32_t samples, uint32_t n) const
{
    if (n == 0)
        return 0;
    // Wider than 64 bits before the division: 65,535 samples x a sample
    // time x the speed of light would not fit.
    const __int128 num = static_cast<__int128>(samples) * m_sampleTime * static_cast<int64_t>(kLightSpeed);
    return static_cast<int32_t>(num / (static_cast<__int128>(n) * 1000000));
}

// The count must not be 0, since samples - 1 would wrap to 65,535; ChangeRefIndex tests for that
// before calling. The trace view's scale is preferred, and the trace's own is built when there is
// no view or it has no position for the sample.
int32_t CEventListModel::LastSamplePosition(uint16_t samples)
{
    CShellApp* app = GetShellApp();
    if (CTraceViewOps* view = app ? app->GetTraceView() : nullptr) {
        const int32_t p = view->GetLengthInfo().GetPositionFromIndex(static_cast<uint16_t>(samples - 1));
        if (p != CLengthInfo::kNoPosition)
            return p;
    }
    // The trace's own scale: its range goes with its own sections, not with
    // the working copy's, which may hold another setting.
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    RefIndex_st sections[kNumSectors];
    params.GetRefIndexes(sections, slot);
    CLengthInfo scale;
    scale.Init(params.GetStartValue(slot), static_cast<int32_t>(params.GetStopValue(slot)), samples, sections);
    return scale.GetPositionFromIndex(static_cast<uint16_t>(samples - 1));
}

// Walks from the first real node, so the cost grows with the row number. A row past the end gives
// null.
EventListNode* CEventListModel::Row(uint16_t row) const
{
    EventListNode* n = m_head ? m_head->next : nullptr;
    for (uint16_t r = 0; n && r < row; ++r)
        n = n->next;
    return n;
}

const EventListNode* CEventListModel::GetRow(uint16_t row) const
{
    return Row(row);
}

uint16_t CEventListModel::GetRowCount() const
{
    uint16_t count = 0;
    for (EventListNode* n = m_head ? m_head->next : nullptr; n; n = n->next)
        ++count;
    return count;
}

// Writes the resolved bounds back through the references, and the callers loop with those. With 5
// rows, first 7 and last kLastRow become 4 and 4, so a run beyond the end shrinks to the last row.
EventListNode* CEventListModel::Run(uint16_t& first, uint16_t& last) const
{
    const uint16_t rows = GetRowCount();
    if (rows == 0)
        return nullptr;
    if (last == kLastRow || last >= rows)
        last = static_cast<uint16_t>(rows - 1);
    first = std::min(first, last);
    return Row(first);
}

// The first row of the run stays where it is, and the others are laid out again from it by their
// sample distance at the new index. With a sample time of 489,672, going from 146,800 to 150,000
// brings a row 1,000 samples further on from 999,999 mm to 978,666 mm behind the first. If that is
// the row after the run, the later rows all move by the same -21,333 mm. Without rows nothing
// changes, and the result is still 1.
int CEventListModel::ChangeRefIndex(uint16_t first, uint16_t last, int16_t delta)
{
    EventListNode* base = Run(first, last);
    if (!base)
        return 1;
    const uint16_t rows = GetRowCount();
    const int32_t h = CTraceHandle().GetHorizontalOffset(-1);
    m_positionShift = 0;

    // Summed in 64 bits, so a negative delta cannot wrap the unsigned index before the clamp:
    // 199,950 plus 100 ends at 200,000.
    const int64_t sum = int64_t{base->refractiveIndex} + delta;
    const auto n = static_cast<uint32_t>(std::clamp<int64_t>(sum, kMinRefractiveIndex, kMaxRefractiveIndex));
    base->refractiveIndex = n;
    const int32_t p0 = base->position;
    const int32_t i0 = base->index;

    bool offsetDone = h == 0;
    // Moves the horizontal offset along with the row it belongs to, the one at or before it whose
    // next row lies beyond it. Within the run the offset is recomputed from its sample, further on
    // it takes the common shift. offsetDone lets this happen once per call and skips it when the
    // offset is 0.
    auto trackOffset = [&](EventListNode* node, bool later) {
        if (offsetDone || node->position > h || (node->next && node->next->position <= h))
            return;
        m_offsetPosition = later ? m_offsetPosition + m_positionShift : p0 + Span(int32_t{m_offsetIndex} - i0, n);
        offsetDone = true;
    };

    EventListNode* node = base->next;
    for (uint16_t r = static_cast<uint16_t>(first + 1); node && r <= last; ++r, node = node->next) {
        node->refractiveIndex = n;
        node->position = p0 + Span(int32_t{node->index} - i0, n);
        trackOffset(node, false);
    }
    if (node) {
        // The row after the run starts the next section: it keeps its own
        // index and carries the shift to every later row.
        const int32_t moved = p0 + Span(int32_t{node->index} - i0, n);
        m_positionShift = moved - node->position;
        node->position = moved;
        trackOffset(node, false);
        for (EventListNode* later = node->next; later; later = later->next) {
            later->position += m_positionShift;
            trackOffset(later, true);
        }
    }

    // From here m_positionShift has another meaning: how far the trace's last sample has moved
    // against the displayed scale, which is what GetPositionShift returns afterwards. It may be
    // overwritten only now, because the rows and the offset above still needed the shift between
    // rows.
    const uint16_t samples = CTraceHandle().GetNumPoints(-1);
    if (samples != 0) {
        const EventListNode* end = Row(static_cast<uint16_t>(rows - 1));
        const int32_t newLast = end->position + Span(int32_t{samples} - 1 - end->index, end->refractiveIndex);
        m_positionShift = newLast - LastSamplePosition(samples);
    }
    return 1;
}

// One delta step is 100 stored units, so a delta of 5 takes 50,000 to 50,500, and an event in the
// run that had 50,000 as well sees its return loss go from 40,000 to 40,500. The first row keeps
// its return loss. The changed losses sit in the event copies until UpdateEventPositions writes
// them out.
int CEventListModel::ChangeScatter(uint16_t first, uint16_t last, int16_t delta)
{
    EventListNode* base = Run(first, last);
    if (!base)
        return 1;
    const int64_t old = base->scatterCoefficient;
    const auto s = static_cast<uint32_t>(std::clamp<int64_t>(old + int64_t{delta} * 100, kMinScatter, kMaxScatter));
    base->scatterCoefficient = s;

    EventListNode* node = base->next;
    for (uint16_t r = static_cast<uint16_t>(first + 1); node && r <= last; ++r, node = node->next) {
        const int64_t d = int64_t{node->scatterCoefficient} - s;
        node->scatterCoefficient = s;
        if (ReflectanceFollowsScatter(*node))
            node->event->returnLoss = static_cast<int32_t>(node->event->returnLoss - d);
    }
    // The row after the run keeps its own coefficient, but its return loss still follows the
    // change made at the first row.
    if (node && ReflectanceFollowsScatter(*node))
        node->event->returnLoss = static_cast<int32_t>(node->event->returnLoss + (int64_t{s} - old));
    return 1;
}

// Neighbouring rows with the same index and scatter share one record: rows with indexes 146,800,
// 146,800 and 147,000 and equal scatter give two records, the second starting at the third row.
// The working parameters are written after the whole table has been built, so a failure leaves
// them as they were.
int CEventListModel::StoreRefIndexes()
{
    const EventListNode* node = m_head ? m_head->next : nullptr;
    if (!node)
        return 0;
    auto* table = new (std::nothrow) RefIndex_st[kNumSectors];
    if (!table) {
        GenerateError(phrase::kErrNoMemory);
        return 0;
    }
    if (m_sampleTime == 0)
        UpdateSampleTime();
    EmptySections(table);
    // The length of one sample in micrometres, the unit UpdateSampleTime reads back: 489,672 at an
    // index of 146,800 gives 999,999. An index of 0 gives 0 instead of a division by zero.
    auto distance = [this](uint32_t n) {
        return n ? static_cast<uint32_t>(double(m_sampleTime) * kLightSpeed / (double(n) * 1000.0)) : 0u;
    };
    // The first record has to begin at sample 0. When the first row is an event at sample 4, its
    // position would be wrong for sample 0, so the start remembered from the build is used.
    const int32_t start = node->index == 0 ? node->position : m_startPosition;
    table[0] = RefIndex_st{0, start, node->refractiveIndex, node->scatterCoefficient, distance(node->refractiveIndex)};
    int count = 1;
    for (; node; node = node->next) {
        const RefIndex_st& lastRecord = table[count - 1];
        if (node->refractiveIndex == lastRecord.refractiveIndex &&
            node->scatterCoefficient == lastRecord.scatterCoefficient)
            continue;
        // The end mark below needs a record as well, so a twentieth section is refused here.
        if (count == kMaxStoredSections) {
            delete[] table;
            GenerateError(kErrTooManySections);
            return 0;
        }
        table[count++] = RefIndex_st{node->index, node->position, node->refractiveIndex, node->scatterCoefficient,
                                     distance(node->refractiveIndex)};
    }
    table[count] = RefIndex_st{kSectorEndMark, 0, 0, 0, 0};

    CMeasParameters().SetRefIndexes(table, -1);
    delete[] table;
    CTraceHandle traces;
    if (traces.GetHorizontalOffset(-1) != 0)
        traces.SetHorizontalOffset(m_offsetPosition, -1);
    return 1;
}

// Expects the new sections in the working parameters already, because the out-of-range event has
// no row and gets its position from its sample on that scale. The row positions go into the event
// copies first, and those then replace the trace's table in place.
int CEventListModel::UpdateEventPositions()
{
    for (EventListNode* n = m_head ? m_head->next : nullptr; n; n = n->next)
        if (n->eventFlag && n->event)
            n->event->position = n->position;

    const auto slot = static_cast<int16_t>(m_trace);
    CMeasParameters params;
    RefIndex_st sections[kNumSectors];
    params.GetRefIndexes(sections, -1);
    CLengthInfo scale;
    scale.Init(params.GetStartValue(slot), static_cast<int32_t>(params.GetStopValue(slot)),
               CTraceHandle().GetNumPoints(slot), sections);
    if (m_endIndex != kNoEndEvent)
        m_endEvent.position = scale.GetPositionFromIndex(m_endEvent.index);

    CEventTable events;
    EventDesc_st* out = events.GetFirstEvent(slot);
    // The events the merged table left out before its start (before the
    // horizontal offset, when those are not shown) were never rows: they
    // stay as they are, ahead of the rows.
    const uint16_t stored = events.GetNumberOfEvents(slot);
    const int copied = m_eventCount + (m_endIndex != kNoEndEvent ? 1 : 0);
    const int32_t firstCopied = m_endIndex == 0 ? m_endEvent.position : (m_eventCount ? m_events[0].position : 0);
    uint16_t written = 0;
    // With 6 events stored and 4 copied, at most the first 2 are kept, and those only while they
    // lie before the first copied one.
    if (stored > copied && copied > 0) {
        std::vector<EventDesc_st> kept;
        for (uint16_t i = 0; i < stored - copied && out[i].position < firstCopied; ++i)
            kept.push_back(out[i]);
        for (const EventDesc_st& e : kept)
            out[written++] = e;
    }
    // Runs one step past the last event, because an out-of-range event behind all rows has
    // m_endIndex equal to m_eventCount. With 3 events and m_endIndex 1 the order is event 0, the
    // out-of-range event, event 1, event 2. The limit is tested before each write, as the
    // out-of-range event can take the last free place.
    for (uint16_t i = 0; i <= m_eventCount && written < kMaxEvents; ++i) {
        if (i == m_endIndex)
            out[written++] = m_endEvent;
        if (i < m_eventCount && written < kMaxEvents)
            out[written++] = m_events[i];
    }
    events.SetNumEvents(written, slot);

    CShellApp* app = GetShellApp();
    if (CLandmarkEventTable* table = app ? app->GetLandmarkEventTable() : nullptr)
        table->RebuildTable(0xFFFFFFFF);
    if (CTraceHandle().GetHorizontalOffset(-1) != 0 && app)
        app->SetHorizontalOffset(m_offsetPosition);
    return 1;
}

// The order matters: UpdateEventPositions reads back the sections that StoreRefIndexes has just
// written.
int CEventListModel::ApplyRefIndexes()
{
    if (!StoreRefIndexes())
        return 0;
    return UpdateEventPositions();
}

int CEventListModel::First()
{
    m_cursor = m_head;
    m_cursorIndex = 0;
    return 1;
}

// Running off the end clears the cursor, and further calls return 0 until First is called.
// m_cursorIndex counts from 1 for the first row and is the number printed in the line.
int CEventListModel::Next()
{
    if (!m_cursor || !m_cursor->next) {
        m_cursor = nullptr;
        return 0;
    }
    m_cursor = m_cursor->next;
    ++m_cursorIndex;
    return 1;
}

// The buffers come without a size. An event line takes 47 characters plus the terminator, and more
// when a value or the type text outgrows its field.
int CEventListModel::FormatEventLine(char* line, char* refractiveIndex, char* scatter)
{
    if (!m_cursor || m_cursor == m_head)
        return 0;
    const EventListNode& n = *m_cursor;
    const double divisor = GetLengthUnitMillimetres();
    if (line) {
        if (n.eventFlag && n.event) {
            const EventDesc_st& e = *n.event;
            const QByteArray type = EventTypeText(e.type).toLatin1();
            int len = std::sprintf(line, "%2.d %c %-11s %9.4f ", m_cursorIndex, EventMark(e.flags), type.constData(),
                                   (double(n.position) - m_offsetPosition) / divisor);
            // Thousandths with the sign turned: a return loss of 45,300 prints as -45.30. The five
            // forms below are all 10 characters wide, so the insertion loss stays in its column.
            const double refl = -e.returnLoss / 1000.0;
            const bool clipped = e.flags & EVFLAG_SATURATED;
            const bool byThreshold = e.flags & EVFLAG_OUT_OF_RANGE;
            if (e.returnLoss == 0)
                len += std::sprintf(line + len, "     -.-- ");
            else if (clipped && byThreshold)
                len += std::sprintf(line + len, " (>%5.1f) ", refl);
            else if (clipped)
                len += std::sprintf(line + len, "  >%6.2f ", refl);
            else if (byThreshold)
                len += std::sprintf(line + len, " (%6.2f) ", refl);
            else
                len += std::sprintf(line + len, "%9.2f ", refl);
            if (e.spliceLoss == 0 || byThreshold)
                std::sprintf(line + len, "    -.--- ");
            else
                std::sprintf(line + len, "%9.3f ", e.spliceLoss / 1000.0);
        } else {
            // Distances count from the horizontal offset on every row.
            std::sprintf(line, "%2.d %c %-11s %9.4f", m_cursorIndex, ' ', "--",
                         (double(n.position) - m_offsetPosition) / divisor);
        }
    }
    if (refractiveIndex)
        std::sprintf(refractiveIndex, "%7.5f", n.refractiveIndex / 100000.0);
    if (scatter)
        std::sprintf(scatter, "%8.1f", n.scatterCoefficient / 1000.0);
    return 1;
}

// For an event row eventsBefore is also its place among the event copies, because section nodes
// are inserted without reordering the events: with the rows event, section, event, row 2 gives 1.
// A section row returns 0 but still fills in its index and position.
int CEventListModel::GetNodeInfo(uint16_t row, uint16_t& index, uint16_t& eventsBefore, int32_t& position)
{
    index = eventsBefore = 0;
    position = 0;
    uint16_t before = 0;
    EventListNode* n = m_head ? m_head->next : nullptr;
    for (uint16_t r = 0; n && r < row; ++r, n = n->next)
        if (n->eventFlag)
            ++before;
    if (!n)
        return 0;
    index = n->index;
    position = n->position;
    eventsBefore = before;
    return n->eventFlag ? 1 : 0;
}

int CEventListModel::GetNodeType(uint16_t row, uint32_t& type, int32_t& position)
{
    type = 0;
    position = 0;
    const EventListNode* n = Row(row);
    if (!n)
        return 0;
    type = n->eventFlag && n->event ? static_cast<uint32_t>(n->event->type) : 0u;
    position = n->position;
    return 1;
}
