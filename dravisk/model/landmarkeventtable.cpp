/*
 * Merges a trace's events and landmarks into one list in position order and answers the user
 * interface's questions from it. The list holds pairs of indexes, not records, so the records are
 * read from the source tables on each request. Queries start with Refresh, which calls Merge when
 * the sources or the offset no longer match what was merged last; Merge also writes back to the
 * landmark table, where it separates equal places and moves comments to their events. All views
 * share one buffer, and a build number tells which of them filled it last. Edits go to the source
 * tables, correct the bound event indexes and drop the entry pointer where the next query must
 * merge anew.
 */
#include "dravisk/model/landmarkeventtable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarktable.h"

namespace {

constexpr std::size_t kTextChars = 51;  // what a landmark text holds

// The process's one merged view, shared by every object of the class.
struct MergedView {
    // Large enough for the worst case: an entry uses up one event or one free landmark, and a
    // comment shares the entry of its event.
    CombiTable_st entries[CLandmarkEventTable::kMaxEntries];
    // Shared like the buffer: a limit set through one view also applies to the next merge of
    // another.
    uint32_t startLimit = 0;
    int64_t lastH = 0;
    // Goes up by one with each merge. A view whose own number differs has lost the buffer to
    // another view.
    uint64_t builds = 0;
};

MergedView& View()
{
    static MergedView* view = new MergedView;  // never freed: used until the process ends
    return *view;
}

bool IsComment(const RefEvent_st& lm)
{
    // 0 is a valid event index, so a free landmark is marked by a negative value; this code writes
    // -1.
    return lm.eventIndex >= 0;
}

int64_t Distance(int64_t a, int64_t b)
{
    return a < b ? b - a : a - b;
}

// A position argument of all bits set stands for "from the start".
int64_t FromPosition(uint32_t position)
{
    return position == 0xFFFFFFFF ? 0 : int64_t{position};
}

void CopyText(char* field, std::size_t size, const char* text)
{
    // The copy below takes at most 51 characters and never the field's last byte, so the zeros set
    // here end the text. A null text leaves the field empty.
    std::memset(field, 0, size);
    if (text)
        std::strncpy(field, text, std::min(kTextChars, size - 1));
}

}  // namespace

CLandmarkEventTable::CLandmarkEventTable(CEventTable* events, CLandmarkTable* landmarks, uint16_t trace)
    : CDataObject(0), m_landmarks(landmarks), m_events(events), m_trace(trace)
{
}

CLandmarkEventTable::~CLandmarkEventTable()
{
    // The entries belong to the process-wide buffer, so there is nothing to free.
    m_entries = nullptr;
}

void CLandmarkEventTable::SetEventTable(CEventTable* events)
{
    // Needs no Invalidate: Refresh compares the table pointer with the one merged last.
    m_events = events;
}

void CLandmarkEventTable::SetLandmarkTable(CLandmarkTable* landmarks)
{
    m_landmarks = landmarks;
}

CEventTable* CLandmarkEventTable::GetEventTable()
{
    Refresh();
    return m_events;
}

CLandmarkTable* CLandmarkEventTable::GetLandmarkTable()
{
    // Merging first lets the caller see the positions and bindings as Merge has corrected them.
    Refresh();
    return m_landmarks;
}

int16_t CLandmarkEventTable::SetCurrentTrace(uint16_t trace)
{
    m_trace = trace;
    return 0;
}

int16_t CLandmarkEventTable::SetExtHOffset(uint32_t offset)
{
    m_extHOffset = offset;
    return 0;
}

// The product is cut to whole units: a start of 10000 gives the limit 9990.
int16_t CLandmarkEventTable::RebuildTable(uint32_t start)
{
    // Callers pass all bits set to merge anew with the limit they set before.
    if (start != kKeepLimit)
        View().startLimit = static_cast<uint32_t>(start * 0.999);
    // Merges directly, because the start limit is not among the things Refresh compares. The new
    // build number makes other views merge again with the same limit.
    Merge();
    return 0;
}

int64_t CLandmarkEventTable::HOffset() const
{
    if (m_extHOffset != 0)
        return m_extHOffset;
    return GetTraceHeaderAddr(ViewTrace())->horizontalOffset;
}

// Compares addresses, counts and the offset, not the contents. An edit that changes a binding in
// place goes unnoticed here, which is why such edits call Invalidate.
void CLandmarkEventTable::Refresh()
{
    const int16_t t = ViewTrace();
    const EventDesc_st* events = m_events ? m_events->GetFirstEvent(t) : nullptr;
    const uint16_t numEvents = m_events ? m_events->GetNumberOfEvents(t) : 0;
    const RefEvent_st* landmarks = m_landmarks ? m_landmarks->GetMemoryPointer(t) : nullptr;
    const uint16_t numLandmarks = m_landmarks ? m_landmarks->GetNumberOfLandmarks(t) : 0;
    // Another view built since ours took the shared buffer; a new offset
    // moves the free landmarks among the events.
    if (!m_entries || m_build != View().builds || m_mergedEvents != m_events || m_mergedEventArray != events ||
        m_mergedEventCount != numEvents || m_mergedLandmarks != m_landmarks || m_mergedLandmarkArray != landmarks ||
        m_mergedLandmarkCount != numLandmarks || m_mergedH != HOffset())
        Merge();
}

void CLandmarkEventTable::Merge()
{
    MergedView& view = View();
    const int16_t t = ViewTrace();
    EventDesc_st* events = m_events ? m_events->GetFirstEvent(t) : nullptr;
    const uint16_t numEvents = m_events ? m_events->GetNumberOfEvents(t) : 0;
    RefEvent_st* lm = m_landmarks ? m_landmarks->GetMemoryPointer(t) : nullptr;
    const uint16_t numLandmarks = m_landmarks ? m_landmarks->GetNumberOfLandmarks(t) : 0;
    // Offset and limit are 64 bits wide, so adding h to a 32-bit position below cannot wrap.
    const int64_t h = HOffset();
    const int64_t limit = view.startLimit;

    // A place and an event each name one landmark: a landmark at the place
    // of the one before it moves 1 mm on, a second comment of an event
    // becomes a free landmark. A run of equal places spreads out in one
    // pass: a landmark that the move of the one before it passed over
    // moves on too, so the table stays in order.
    if (lm && numLandmarks > 1) {
        // The values from before the correction are kept, because the loop overwrites the records
        // it still has to compare with.
        int32_t prevOld = lm[0].position;
        int16_t prevOldEvent = lm[0].eventIndex;
        for (uint16_t i = 1; i < numLandmarks; ++i) {
            const int32_t position = lm[i].position;
            const int16_t bound = lm[i].eventIndex;
            const int32_t prevNew = lm[i - 1].position;
            // Places 100, 100, 101 become 100, 101, 102: the third is not below its predecessor's
            // old place 100 and not above its new place 101, so it moves on as well. A landmark
            // that lay before its predecessor from the start, such as 50 after 100, stays. At the
            // largest 32-bit value nothing is added, as that would overflow.
            if (position >= prevOld && position <= prevNew && prevNew < std::numeric_limits<int32_t>::max())
                lm[i].position = prevNew + 1;
            // Comparing with the old binding catches longer runs: of three neighbouring comments
            // of event 5 the second is freed first, and the third still finds 5 in prevOldEvent.
            if (bound >= 0 && (bound == prevOldEvent || bound == lm[i - 1].eventIndex))
                lm[i].eventIndex = -1;
            prevOld = position;
            prevOldEvent = bound;
        }
    }

    // The first comment of each event, found by its bound index: comments
    // out of their events' order are still matched.
    uint16_t commentOf[kMaxEvents];
    std::fill(std::begin(commentOf), std::end(commentOf), kNone);
    // Walks backwards so that the lowest index is written last and wins: with landmarks 2 and 7
    // both bound to event 4, entry 4 ends as 2. A binding at or beyond the event count is ignored
    // here and is passed over by nextFree as well, so that landmark does not show.
    for (uint16_t j = numLandmarks; j-- > 0;) {
        const int16_t bound = lm[j].eventIndex;
        if (bound >= 0 && bound < numEvents)
            commentOf[bound] = j;
    }

    // Nothing is left out while the limit is 0, also not what lies before
    // the trace's start.
    uint16_t e = 0;
    // Relies on events in position order and stops at the first one not before the limit. The
    // comment of a skipped event is left out with it, since comments are reached through their
    // event.
    while (limit != 0 && e < numEvents && events[e].position < limit)
        ++e;
    uint16_t f = 0;
    // Returns numLandmarks when no free landmark is left, which ends the loops that use it.
    auto nextFree = [&](uint16_t from) {
        while (from < numLandmarks && IsComment(lm[from]))
            ++from;
        return from;
    };
    f = nextFree(0);
    while (limit != 0 && f < numLandmarks && lm[f].position + h < limit)
        f = nextFree(static_cast<uint16_t>(f + 1));

    uint16_t n = 0;
    while (e < numEvents || f < numLandmarks) {
        // The comparison is strict, so at equal places the event comes first: with h = 10 a free
        // landmark at 990 shows at 1000 and follows an event at 1000. Once one table is used up,
        // the other supplies the rest.
        const bool freeFirst = f < numLandmarks && (e >= numEvents || lm[f].position + h < events[e].position);
        if (!freeFirst) {
            const uint16_t c = commentOf[e];
            view.entries[n++] = CombiTable_st{e, c};
            // A comment takes its event's position, so it follows an event that has moved since
            // the last merge.
            if (c != kNone)
                lm[c].position = events[e].position;
            ++e;
        } else {
            view.entries[n++] = CombiTable_st{kNone, f};
            f = nextFree(static_cast<uint16_t>(f + 1));
        }
    }

    m_entries = view.entries;
    m_numEntries = n;
    m_build = ++view.builds;
    view.lastH = h;
    m_mergedH = h;
    // From here on, what was merged is remembered; Refresh compares exactly these values with the
    // present ones.
    m_mergedEvents = m_events;
    m_mergedEventArray = events;
    m_mergedEventCount = numEvents;
    m_mergedLandmarks = m_landmarks;
    m_mergedLandmarkArray = lm;
    m_mergedLandmarkCount = numLandmarks;
    // Done last: it shifts positions by 1 mm but changes no index, so the entries just written
    // still name the right records.
    CheckLmPositions();
}

int16_t CLandmarkEventTable::CheckLmPositions()
{
    if (!m_landmarks)
        return 1;
    const int16_t t = ViewTrace();
    RefEvent_st* lm = m_landmarks->GetMemoryPointer(t);
    const uint16_t n = m_landmarks->GetNumberOfLandmarks(t);
    const int64_t h = HOffset();
    for (uint16_t i = 1; i < n; ++i) {
        RefEvent_st& prev = lm[i - 1];
        RefEvent_st& cur = lm[i];
        // In both branches the free landmark is the one that moves, because a comment belongs at
        // its event's place. With h = 10, a comment at 1000 and a free landmark at 990 show
        // together, and the free one goes to 991. Only neighbours in the table are compared.
        if (prev.position == cur.position + h && IsComment(prev) && !IsComment(cur)) {
            if (cur.position < std::numeric_limits<int32_t>::max())
                cur.position = cur.position + 1;
        } else if (prev.position + h == cur.position && !IsComment(prev) && IsComment(cur)) {
            if (prev.position < std::numeric_limits<int32_t>::max())
                prev.position = prev.position + 1;
        }
    }
    return 0;
}

eOutputEventTyp CLandmarkEventTable::KindOf(const CombiTable_st& entry) const
{
    if (entry.eventIndex == kNone)
        return OUT_LANDMARK;
    return entry.landmarkIndex == kNone ? OUT_EVENT : OUT_EVENT_COMMENT;
}

// Takes the entry's indexes unchecked, so the entry must come from a view that has just been
// refreshed.
int64_t CLandmarkEventTable::PositionOf(const CombiTable_st& entry) const
{
    const int16_t t = ViewTrace();
    if (entry.eventIndex == kNone) {
        const RefEvent_st* lm = m_landmarks->GetMemoryPointer(t);
        // Uses the offset of the merge rather than the present one, so the result agrees with the
        // order of the entries.
        return int64_t{lm[entry.landmarkIndex].position} + m_mergedH;
    }
    return m_events->GetFirstEvent(t)[entry.eventIndex].position;
}

eOutputEventTyp CLandmarkEventTable::Fill(const CombiTable_st& entry, EventDesc_st& event,
                                          RefEvent_st& landmark) const
{
    const int16_t t = ViewTrace();
    const bool hasEvent = entry.eventIndex != kNone && m_events;
    const bool hasLandmark = entry.landmarkIndex != kNone && m_landmarks;
    // Another process may have shortened a table since the merge.
    if (hasEvent && entry.eventIndex >= m_events->GetNumberOfEvents(t))
        return OUT_NONE;
    // The landmark is read into a local record first, so a failure leaves both of the caller's
    // records untouched.
    RefEvent_st lm{};
    if (hasLandmark && m_landmarks->GetLandmark(entry.landmarkIndex, lm, t) != 0)
        return OUT_NONE;
    if (hasEvent)
        event = m_events->GetFirstEvent(t)[entry.eventIndex];
    if (hasLandmark)
        landmark = lm;
    if (hasEvent && hasLandmark)
        return OUT_EVENT_COMMENT;
    if (hasEvent)
        return OUT_EVENT;
    return hasLandmark ? OUT_LANDMARK : OUT_NONE;
}

uint16_t CLandmarkEventTable::GetNumberOfObjects(eOutputEventTyp kind)
{
    Refresh();
    uint16_t count = 0;
    for (uint16_t i = 0; i < m_numEntries; ++i) {
        const CombiTable_st& entry = m_entries[i];
        if (kind == OUT_EVENT)
            count += entry.eventIndex != kNone;
        else if (kind == OUT_LANDMARK)
            count += entry.eventIndex == kNone && entry.landmarkIndex != kNone;
        else
            ++count;
    }
    return count;
}

uint16_t CLandmarkEventTable::GetNumberOfEntries(uint32_t position)
{
    Refresh();
    const int64_t from = FromPosition(position);
    const int16_t t = ViewTrace();
    uint16_t count = 0;
    for (uint16_t i = 0; i < m_numEntries; ++i) {
        const CombiTable_st& entry = m_entries[i];
        if (entry.landmarkIndex != kNone) {
            if (int64_t{m_landmarks->GetMemoryPointer(t)[entry.landmarkIndex].position} + m_mergedH >= from)
                count += 2;
        } else if (PositionOf(entry) >= from) {
            count += 1;
        }
    }
    return count;
}

eOutputEventTyp CLandmarkEventTable::GetObjectA(uint16_t n, EventDesc_st& event, RefEvent_st& landmark)
{
    Refresh();
    if (n >= m_numEntries)
        return OUT_NONE;
    return Fill(m_entries[n], event, landmark);
}

uint16_t CLandmarkEventTable::GetIndexEv(uint16_t n)
{
    Refresh();
    return n < m_numEntries ? m_entries[n].eventIndex : kNone;
}

uint16_t CLandmarkEventTable::GetIndexLm(uint16_t n)
{
    Refresh();
    return n < m_numEntries ? m_entries[n].landmarkIndex : kNone;
}

uint16_t CLandmarkEventTable::GetCombiTableData(CombiTable_st* out)
{
    Refresh();
    if (out)
        std::memcpy(out, m_entries, sizeof(CombiTable_st) * m_numEntries);
    return m_numEntries;
}

uint16_t CLandmarkEventTable::GetNextObj(uint32_t position, eOutputEventTyp kind)
{
    Refresh();
    const int64_t from = FromPosition(position);
    // The entries stand in position order, so the first match is also the nearest one at or after
    // the position.
    for (uint16_t i = 0; i < m_numEntries; ++i) {
        const CombiTable_st& entry = m_entries[i];
        const eOutputEventTyp k = KindOf(entry);
        const bool matches = kind == OUT_NONE || kind == k;
        if (matches && PositionOf(entry) >= from)
            return i;
    }
    return kNoObject;
}

int16_t CLandmarkEventTable::CheckVicinity(uint32_t position, eOutputEventTyp kind, EventDesc_st& event,
                                           RefEvent_st& landmark)
{
    Refresh();
    const int n = m_numEntries;
    if (n == 0)
        return 2;
    const int64_t at = position;
    uint32_t pulseWidth = GetMeasParamsAddr(ViewTrace())->pulseWidth;
    if (pulseWidth < 1000)
        pulseWidth = 1000;
    // A pulse width of 200 is raised to 1000 and gives 100000 mm, or 100 m; a width of 20000 gives
    // 2 km.
    const int64_t window = int64_t{pulseWidth} * 100;  // mm

    auto distance = [&](int i) { return Distance(at, PositionOf(m_entries[i])); };
    auto wanted = [&](int i) { return kind == OUT_NONE || KindOf(m_entries[i]) == kind; };
    // A record that can no longer be read counts as not found.
    auto result = [&](int i) -> int16_t {
        return Fill(m_entries[i], event, landmark) == OUT_NONE ? 2 : 0;
    };

    // The search starts at the first entry at or after the position, or at the last entry when the
    // position lies beyond them all.
    int k = GetNextObj(position, OUT_NONE);
    if (k == kNoObject)
        k = n - 1;
    int candidate = -1;
    int64_t candidateDistance = 0;
    if (distance(k) <= window && wanted(k)) {
        candidate = k;
        candidateDistance = distance(k);
    }
    if (n == 1)
        return candidate >= 0 ? result(candidate) : 2;

    // Outward from k: k-1, k+1, k-2, k+2 ..., around the ends, each other
    // entry once.
    for (int step = 1; step < n; ++step) {
        const int d = (step + 1) / 2;
        // With n = 5 and k = 1 the order is 0, 2, 4, 3. In the third step k - d is -1, whose
        // remainder is negative in C++; adding n turns it into 4.
        const int i = ((step % 2 ? k - d : k + d) % n + n) % n;
        const int64_t di = distance(i);
        if (di > window) {
            if (candidate >= 0)
                return result(candidate);
            // So far only the entry below k was too far away, which says nothing about the one
            // above it. At a later step a far entry ends the search.
            if (step == 1)
                continue;
            return 1;
        }
        if (!wanted(i)) {
            if (candidate >= 0)
                return result(candidate);
            continue;
        }
        if (candidate < 0)
            return result(i);
        // When k itself is the candidate, the loop ends at its first step, so k is weighed only
        // against the entry before it. On a tie that entry wins: for position 1000 and entries at
        // 960 and 1040 the one at 960 is returned.
        return result(di <= candidateDistance ? i : candidate);
    }
    return 2;
}

void CLandmarkEventTable::Rebind(uint16_t k, int shift)
{
    if (!m_landmarks || !m_events)
        return;
    const RefEvent_st* lm = m_landmarks->GetMemoryPointer(-1);
    const uint16_t numLandmarks = m_landmarks->GetNumberOfLandmarks(-1);
    // This is the count after the change, so Rebind must run once the event table has been edited,
    // not before.
    const int numEvents = m_events->GetNumberOfEvents(-1);
    for (uint16_t j = 0; j < numLandmarks; ++j) {
        const int bound = lm[j].eventIndex;
        if (bound < 0)
            continue;
        // After an insertion at 3 the bindings 2, 3, 5 become 2, 4, 6. After a removal at 3 a
        // binding of 5 becomes 4, while one equal to 3 is left alone: DeleteEvent has deleted
        // those comments already.
        int rebound = bound;
        if (shift > 0 && bound >= k)
            rebound = bound + 1;
        else if (shift < 0 && bound > k)
            rebound = bound - 1;
        // The recalculation ends the table at an event beyond the trace:
        // the comment of a dropped event keeps its text as a free landmark.
        if (rebound >= numEvents)
            rebound = -1;
        if (rebound != bound) {
            RefEvent_st record = lm[j];
            record.eventIndex = static_cast<int16_t>(rebound);
            m_landmarks->ModifyLandmarkAt(j, record);
        }
    }
}

void CLandmarkEventTable::DeleteLandmarks(std::vector<uint16_t> indexes)
{
    // Working from the highest index down keeps the smaller indexes still to come valid. Repeats
    // are dropped below, because a second deletion at the same index would hit another landmark.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (const uint16_t j : indexes)
        m_landmarks->DeleteLandmarkAt(j);
}

int16_t CLandmarkEventTable::AddEvent(EventDesc_st* event)
{
    if (!m_events)
        return 1;
    if (!m_landmarks)
        return m_events->AddEvent(event);
    // Taken before the insertion, as the fallback below needs the old count to place the index at
    // the end of the former table.
    const uint16_t before = m_events->GetNumberOfEvents(-1);
    if (m_events->AddEvent(event) != 0)
        return 2;
    // The table put the new event where its position belongs and made it
    // current; a recalculation that ended the table before it leaves none.
    uint16_t k = m_events->GetCurrentEventIndex(-1);
    if (k == kNoCurrentEvent)
        k = std::min<uint16_t>(before, m_events->GetNumberOfEvents(-1));
    Rebind(k, +1);
    Invalidate();
    return 0;
}

int16_t CLandmarkEventTable::DeleteEvent(EventDesc_st event)
{
    if (!m_events)
        return 1;
    if (m_events->SetCurrentEvent(&event, -1) != 0)
        return 2;
    if (!m_landmarks) {
        Invalidate();
        return m_events->DeleteCurrentEvent(true);
    }
    // Must be read before the deletion, which changes what the current index refers to.
    const uint16_t i = m_events->GetCurrentEventIndex(-1);
    if (m_events->DeleteCurrentEvent(true) != 0)
        return 3;
    // The comments are collected first and deleted afterwards, so the table does not shift while
    // it is being walked.
    std::vector<uint16_t> comments;
    const RefEvent_st* lm = m_landmarks->GetMemoryPointer(-1);
    const uint16_t numLandmarks = m_landmarks->GetNumberOfLandmarks(-1);
    for (uint16_t j = 0; j < numLandmarks; ++j) {
        if (lm[j].eventIndex == i)
            comments.push_back(j);
    }
    // The event's comments have to go, since index i now names the event that followed and Rebind
    // does not touch a binding equal to i.
    DeleteLandmarks(comments);
    Rebind(i, -1);
    Invalidate();
    return 0;
}

int16_t CLandmarkEventTable::AddEventComment(EventDesc_st* event, const char* text)
{
    if (!m_events || !m_landmarks || !event)
        return 1;
    // The event is looked up by making it the current one, so the earlier selection is remembered
    // and put back once index and position are known.
    const uint16_t saved = m_events->GetCurrentEventIndex(-1);
    if (m_events->SetCurrentEvent(event, -1) != 0)
        return 2;
    const uint16_t index = m_events->GetCurrentEventIndex(-1);
    const EventDesc_st* events = m_events->GetFirstEvent(-1);
    const int32_t position = events[index].position;
    m_events->SetCurrentEvent(saved, -1);
    // Taking over a comment changes its binding but no count, so Refresh would not notice it.
    Invalidate();

    const RefEvent_st* lm = m_landmarks->GetMemoryPointer(-1);
    const uint16_t numLandmarks = m_landmarks->GetNumberOfLandmarks(-1);
    const uint16_t numEvents = m_events->GetNumberOfEvents(-1);
    // A comment of this event gets the new text.
    for (uint16_t j = 0; j < numLandmarks; ++j) {
        if (lm[j].eventIndex == index) {
            RefEvent_st record = lm[j];
            CopyText(record.text, sizeof record.text, text);
            return m_landmarks->ModifyLandmarkAt(j, record);
        }
    }
    // A comment at this place whose binding names no event there (its
    // event is gone or moved) is taken over; a comment of another event at
    // the same place stays with that event.
    for (uint16_t j = 0; j < numLandmarks; ++j) {
        const int bound = lm[j].eventIndex;
        if (lm[j].position != position || bound < 0)
            continue;
        if (bound < numEvents && events[bound].position == position)
            continue;
        RefEvent_st record = lm[j];
        record.eventIndex = static_cast<int16_t>(index);
        CopyText(record.text, sizeof record.text, text);
        return m_landmarks->ModifyLandmarkAt(j, record);
    }
    RefEvent_st record{};
    record.position = position;
    CopyText(record.text, sizeof record.text, text);
    record.eventIndex = static_cast<int16_t>(index);
    return m_landmarks->AddLandmark(record);
}

int16_t CLandmarkEventTable::DeleteEventComment(EventDesc_st event)
{
    if (!m_events || !m_landmarks)
        return 1;
    if (m_events->SetCurrentEvent(&event, -1) != 0)
        return 0;
    const uint16_t index = m_events->GetCurrentEventIndex(-1);
    const RefEvent_st* lm = m_landmarks->GetMemoryPointer(-1);
    const uint16_t numLandmarks = m_landmarks->GetNumberOfLandmarks(-1);
    for (uint16_t j = 0; j < numLandmarks; ++j) {
        // The first match is the comment that Merge shows with the event. The loop ends there, as
        // the deletion has changed the table under it.
        if (lm[j].eventIndex == index) {
            m_landmarks->DeleteLandmarkAt(j);
            break;
        }
    }
    Invalidate();
    return 0;
}

int16_t CLandmarkEventTable::AddLandmark(RefEvent_st* landmark)
{
    if (!m_landmarks || !landmark)
        return 1;
    // Works on a copy, so the caller's record stays as it is. The binding is overwritten so that
    // an index left in the record cannot turn the landmark into a comment.
    RefEvent_st record = *landmark;
    record.eventIndex = -1;
    Invalidate();
    return m_landmarks->AddLandmark(record);
}

int16_t CLandmarkEventTable::DeleteLandmark(RefEvent_st landmark)
{
    if (!m_landmarks)
        return 1;
    Invalidate();
    // The landmark is found by its position alone, which is why merging keeps landmarks from
    // sharing a place.
    return m_landmarks->DeleteLandmark(landmark.position);
}

int16_t CLandmarkEventTable::DeleteAllObjects(eOutputEventTyp kind)
{
    // The kinds are read from the entries, so the view must match the tables before anything is
    // chosen for deletion.
    Refresh();
    if (m_landmarks) {
        std::vector<uint16_t> doomed;
        for (uint16_t i = 0; i < m_numEntries; ++i) {
            const CombiTable_st& entry = m_entries[i];
            const eOutputEventTyp k = KindOf(entry);
            if ((kind == OUT_LANDMARK && k == OUT_LANDMARK) ||
                ((kind == OUT_EVENT || kind == OUT_EVENT_COMMENT) && k == OUT_EVENT_COMMENT))
                doomed.push_back(entry.landmarkIndex);
        }
        // With the events every comment goes, also those the start limit
        // keeps out of the view: left bound, they would name the next
        // table's events.
        if (kind == OUT_EVENT) {
            const RefEvent_st* lm = m_landmarks->GetMemoryPointer(-1);
            const uint16_t n = m_landmarks->GetNumberOfLandmarks(-1);
            for (uint16_t j = 0; j < n; ++j) {
                if (IsComment(lm[j]))
                    doomed.push_back(j);
            }
        }
        // For OUT_EVENT a comment in the view has been listed twice by now; DeleteLandmarks
        // removes the repeats.
        DeleteLandmarks(std::move(doomed));
    }
    // The event table is emptied by setting its count to 0. Free landmarks stay, as they were not
    // collected for this kind.
    if (kind == OUT_EVENT && m_events)
        m_events->SetNumberOfEvents(0, -1);
    Invalidate();
    return 0;
}
