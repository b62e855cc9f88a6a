/*
 * Reads and edits the event records that each trace slot keeps in shared memory. Methods turn a
 * trace index into a slot with SlotNumber and then work on that slot's array, its count and its
 * current index, the last two being header words read and stored atomically. Edits take the record
 * lock, check the count under it, change the array and store the new count or current index.
 * Adding, removing and modifying end in RecalcAfterEdit, while DeclareEnd recalculates the fibre
 * totals itself. Marking an event deleted or masked changes its flags and sends no signal.
 */
#include "dravisk/model/eventtable.h"
#include "dravisk/model/mutexnames.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <numeric>

#include "dravisk/analysis/scantrace.h"

namespace {

// The two header words are read and written by every process without a lock;
// they sit at even addresses in every slot.
static_assert((offsetof(SharedMemory_st, slot[1]) + offsetof(TraceSlot_st, header)) % 2 == 0);
// The assertion above covers slot 1 alone; an even slot size carries the even address over to the
// slots after it.
static_assert(sizeof(TraceSlot_st) % 2 == 0);
// Atomic access to a 16-bit word needs an even address, so both words must also lie at even
// offsets inside the header.
static_assert(offsetof(TraceHandle_st, numEvents) % 2 == 0 && offsetof(TraceHandle_st, currentEvent) % 2 == 0);

// Gives atomic access to one header word, so that a reader in another process never sees half of
// an old and half of a new value. The callers use relaxed order: a count read this way says
// nothing about whether the records it covers have been written yet.
std::atomic_ref<uint16_t> HeaderWord(TraceHandle_st* header, std::size_t offset)
{
    auto* word = reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(header) + offset);
    return std::atomic_ref<uint16_t>(*word);
}

EventDesc_st NoEvent()
{
    EventDesc_st e{};
    e.type = EVENT_NONE;
    return e;
}

// The difference is formed in 64 bits because two 32-bit positions can lie further apart than 32
// bits hold: 2000000000 and -2000000000 give 4000000000.
int64_t Distance(int32_t a, int32_t b)
{
    const int64_t d = int64_t{a} - int64_t{b};
    return d < 0 ? -d : d;
}

}  // namespace

CEventTable::CEventTable() : m_mutex(OpenRecordMutex(kEventTableMutex))
{
    // A publication fills the array before it sets the count, under the
    // lock: an array is only cleared while nobody is writing one, or a table
    // being published by another process would be wiped.
    os::LockGuard guard(m_mutex, std::chrono::milliseconds(0));
    // With a zero wait a busy lock is not waited for; the arrays then stay as they are and the
    // object is usable all the same.
    if (!guard.Held())
        return;
    for (uint16_t slot = 0; slot < kNumTraceSlots; ++slot) {
        if (HeaderWord(GetTraceHeaderAddr(slot), offsetof(TraceHandle_st, numEvents)).load(std::memory_order_relaxed) == 0)
            std::memset(static_cast<void*>(GetEventTableAddr(slot)), 0, sizeof(EventDesc_st) * kMaxEvents);
    }
}

uint16_t CEventTable::SlotNumber(int16_t trace) const
{
    // Methods resolve the trace once and pass the slot on, cast back to int16_t. A number below
    // kNumTraceSlots comes through unchanged, so one operation stays on one slot even if the
    // current trace changes meanwhile.
    return trace >= 0 && trace < kNumTraceSlots ? static_cast<uint16_t>(trace) : SlotOf(-1);
}

uint16_t CEventTable::CountOf(uint16_t slot) const
{
    const uint16_t n = HeaderWord(GetTraceHeaderAddr(slot), offsetof(TraceHandle_st, numEvents)).load(std::memory_order_relaxed);
    // A damaged record file may hold any count; nothing reads past the table.
    return n > kMaxEvents ? kMaxEvents : n;
}

void CEventTable::StoreCount(uint16_t slot, uint16_t n)
{
    HeaderWord(GetTraceHeaderAddr(slot), offsetof(TraceHandle_st, numEvents)).store(n, std::memory_order_relaxed);
}

// The raw word, which may be kNoCurrentEvent or an index the table no longer reaches.
// GetCurrentEventIndex checks it against the count; a caller that uses this value directly has to
// do so itself.
uint16_t CEventTable::StoredCurrent(uint16_t slot) const
{
    return HeaderWord(GetTraceHeaderAddr(slot), offsetof(TraceHandle_st, currentEvent)).load(std::memory_order_relaxed);
}

void CEventTable::StoreCurrent(uint16_t slot, uint16_t index)
{
    HeaderWord(GetTraceHeaderAddr(slot), offsetof(TraceHandle_st, currentEvent)).store(index, std::memory_order_relaxed);
}

void CEventTable::PublishCount(uint16_t slot, uint16_t n)
{
    // The count is stored before the signals go out, so whoever reads again on a signal finds the
    // new number.
    StoreCount(slot, n > kMaxEvents ? kMaxEvents : n);
    SendEventEx(EV_EVTBL_NEW);
    SendEventSelf(EV_EVTBL_CHANGED);
}

uint16_t CEventTable::GetNumberOfEvents(int16_t trace) const
{
    return CountOf(SlotNumber(trace));
}

int16_t CEventTable::SetNumberOfEvents(uint16_t n, int16_t trace)
{
    if (n > kMaxEvents)
        return 1;
    PublishCount(SlotNumber(trace), n);
    return 0;
}

EventDesc_st* CEventTable::GetFirstEvent(int16_t trace) const
{
    return GetEventTableAddr(SlotNumber(trace));
}

int16_t CEventTable::SetCurrentEvent(uint16_t index, int16_t trace)
{
    const uint16_t slot = SlotNumber(trace);
    // kNoCurrentEvent has to be let through before the range test, which would refuse it. On
    // refusal the stored index stays as it was.
    if (index != kNoCurrentEvent && index >= CountOf(slot))
        return 1;
    StoreCurrent(slot, index);
    return 0;
}

int16_t CEventTable::SetCurrentEvent(const EventDesc_st* record, int16_t trace)
{
    if (!record)
        return 1;
    const uint16_t slot = SlotNumber(trace);
    const EventDesc_st* events = GetEventTableAddr(slot);
    // The match goes by the sample index stored in the record, not by address or place in the
    // table, so a copy of an event works as well as a pointer into the array. Among duplicates the
    // first wins.
    const uint16_t key = record->index;
    const uint16_t n = CountOf(slot);
    for (uint16_t i = 0; i < n; ++i) {
        if (events[i].index == key) {
            StoreCurrent(slot, i);
            return 0;
        }
    }
    GenerateError("Assignment of the current event failed!");
    return 1;
}

uint16_t CEventTable::GetCurrentEventIndex(int16_t trace) const
{
    const uint16_t slot = SlotNumber(trace);
    const uint16_t c = StoredCurrent(slot);
    // A stored index can outlive its event, for example after RemoveOldEventTable. With 5 stored
    // and a count of 5 the answer is kNoCurrentEvent; the stored word is left alone, so it names
    // an event again once the table holds six or more.
    return c < CountOf(slot) ? c : kNoCurrentEvent;
}

EventDesc_st CEventTable::GetCurrentEvent(int16_t trace) const
{
    const uint16_t slot = SlotNumber(trace);
    const uint16_t c = GetCurrentEventIndex(static_cast<int16_t>(slot));
    return c == kNoCurrentEvent ? NoEvent() : GetEventTableAddr(slot)[c];
}

EventDesc_st CEventTable::GetPrevEvent(int16_t trace) const
{
    const uint16_t slot = SlotNumber(trace);
    const uint16_t c = GetCurrentEventIndex(static_cast<int16_t>(slot));
    // Event 0 has no predecessor; without this test c - 1 would address a record in front of the
    // array.
    if (c == kNoCurrentEvent || c == 0)
        return NoEvent();
    return GetEventTableAddr(slot)[c - 1];
}

EventDesc_st CEventTable::GetNextEvent(int16_t trace) const
{
    const uint16_t slot = SlotNumber(trace);
    const uint16_t c = GetCurrentEventIndex(static_cast<int16_t>(slot));
    // The sum is formed as an int and cannot wrap. With four events and c = 3, 4 >= 4 holds and
    // there is no next event.
    if (c == kNoCurrentEvent || c + 1 >= CountOf(slot))
        return NoEvent();
    return GetEventTableAddr(slot)[c + 1];
}

// Returns a pointer into the shared array, so the public position lookups copy the record before
// handing it out. The search relies on the table being sorted by position. With events at 0, 5000
// and 9000, position 6000 gives event 1 backward and event 2 forward, while 5000 gives event 1
// both ways.
EventDesc_st* CEventTable::LookForEvent(int32_t position, direction dir) const
{
    const uint16_t slot = SlotNumber(-1);
    EventDesc_st* events = GetEventTableAddr(slot);
    const int n = CountOf(slot);
    if (n == 0)
        return nullptr;
    if (n == 1)
        return events;
    if (dir == DIR_BACKWARD) {
        // In a sorted table nothing lies at or before a position in front of event 0, so the scan
        // can be spared; the forward branch does the same beyond the last event.
        if (position < events[0].position)
            return nullptr;
        // Scanning from the end makes the first hit the nearest event, and the last one among
        // events at the same position. The index is signed so that the loop can run out below 0.
        for (int i = n - 1; i >= 0; --i) {
            if (events[i].position <= position)
                return &events[i];
        }
        return nullptr;
    }
    if (position > events[n - 1].position)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        if (events[i].position >= position)
            return &events[i];
    }
    return nullptr;
}

EventDesc_st* CEventTable::GetLastEvent() const
{
    const uint16_t slot = SlotNumber(-1);
    const uint16_t n = CountOf(slot);
    return n == 0 ? nullptr : &GetEventTableAddr(slot)[n - 1];
}

EventDesc_st CEventTable::GetPrevEvent(int32_t position) const
{
    const EventDesc_st* e = LookForEvent(position, DIR_BACKWARD);
    return e ? *e : NoEvent();
}

EventDesc_st CEventTable::GetNextEvent(int32_t position) const
{
    const EventDesc_st* e = LookForEvent(position, DIR_FORWARD);
    return e ? *e : NoEvent();
}

// Returns 0 for an empty table as well as for event 0, so a caller must check the count first, as
// AddEvent does. With events at 0, 4000 and 6000, position 5000 is 1000 away from both neighbours
// and gives index 1.
uint16_t CEventTable::GetClosestEvent(int32_t position) const
{
    const uint16_t slot = SlotNumber(-1);
    const EventDesc_st* events = GetEventTableAddr(slot);
    const uint16_t n = CountOf(slot);
    if (n == 0)
        return 0;
    // Event 0 is the first candidate whatever its type.
    uint16_t best = 0;
    int64_t bestDistance = Distance(events[0].position, position);
    for (uint16_t i = 1; i < n; ++i) {
        const int64_t d = Distance(events[i].position, position);
        // The strict comparison keeps the earlier event on a tie. Records of type EVENT_NONE are
        // passed over, except event 0, which is the starting candidate.
        if (d < bestDistance && events[i].type != EVENT_NONE) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Picks the two events around the position, takes the nearer one and then tests it against the
// window. The test changes the type in the returned copy only, so its other fields still describe
// the nearest event.
EventDesc_st CEventTable::CheckVicinity(int32_t position) const
{
    const uint16_t slot = SlotNumber(-1);
    const EventDesc_st* events = GetEventTableAddr(slot);
    const int n = CountOf(slot);
    if (n == 0)
        return NoEvent();
    uint32_t pulseWidth = GetMeasParamsAddr(static_cast<int16_t>(slot))->pulseWidth;
    if (pulseWidth < 1000)
        pulseWidth = 1000;
    // A pulse width of 2500 gives a window of 250000 mm; a value below 1000 is raised to 1000 and
    // gives 100000 mm. The product is formed in 64 bits so that a large width cannot overflow.
    const int64_t window = int64_t{pulseWidth} * 100;  // mm

    // c: the last event before the position (event 0 when none is); s: the
    // one after it. The stored current event is not touched.
    int c = 0;
    for (int i = n - 1; i >= 0; --i) {
        // An event exactly at the position does not count as before it. It becomes the later
        // neighbour with distance 0 and wins the comparison below.
        if (events[i].position < position) {
            c = i;
            break;
        }
    }
    int candidate = c;
    if (c + 1 < n) {
        // When the position lies in front of event 0, c is still 0 and this distance is negative,
        // hence smaller than the other one, and event 0 stays the candidate.
        const int64_t before = int64_t{position} - events[c].position;
        const int64_t after = int64_t{events[c + 1].position} - position;
        if (!(before < after))
            candidate = c + 1;  // equal distances take the later event
    }
    EventDesc_st result = events[candidate];
    // An event exactly at the edge of the window still counts.
    if (Distance(result.position, position) > window)
        result.type = EVENT_NONE;
    return result;
}

event_status CEventTable::GetEventStatus(uint16_t n, int16_t trace) const
{
    const uint16_t slot = SlotNumber(trace);
    if (n >= CountOf(slot))
        return EVSTAT_DELETED;
    // The flags are read once, so that all the tests see the same value. Deleted outranks
    // modified, and modified outranks added, when several are set.
    const uint32_t flags = GetEventTableAddr(slot)[n].flags;
    if (flags & EVFLAG_DELETED)
        return EVSTAT_DELETED;
    if (flags & EVFLAG_MODIFIED)
        return EVSTAT_MODIFIED;
    if (flags & EVFLAG_ADDED)
        return EVSTAT_ADDED;
    return EVSTAT_FOUND;
}

uint16_t CEventTable::GetNumberOfUndeletedEvents(int16_t trace) const
{
    const uint16_t slot = SlotNumber(trace);
    const uint16_t n = CountOf(slot);
    uint16_t undeleted = 0;
    for (uint16_t i = 0; i < n; ++i) {
        // GetEventStatus checks the count again and reports an index beyond it as deleted, so a
        // table that shrinks during the loop adds no vanished events to the result.
        if (GetEventStatus(i, static_cast<int16_t>(slot)) != EVSTAT_DELETED)
            ++undeleted;
    }
    return undeleted;
}

int16_t CEventTable::DeleteCurrentEvent(bool remove)
{
    if (remove)
        return RemoveCurrentEvent();
    const uint16_t slot = SlotNumber(-1);
    // Tested before locking so that a request without a usable current event is refused at once
    // instead of waiting for the lock.
    if (GetCurrentEvent(static_cast<int16_t>(slot)).type == EVENT_NONE)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    // The table may have shrunk while we waited.
    const uint16_t c = GetCurrentEventIndex(static_cast<int16_t>(slot));
    if (c == kNoCurrentEvent)
        return 1;
    EventDesc_st& e = GetEventTableAddr(slot)[c];
    // Added and modified are cleared along with setting deleted, so just one of the three states
    // remains; the other flags, such as the masked one, are kept.
    e.flags = (e.flags & ~uint32_t{EVFLAG_ADDED | EVFLAG_MODIFIED}) | EVFLAG_DELETED;
    return 0;
}

int16_t CEventTable::MaskEvent(uint16_t n, uint16_t on)
{
    const uint16_t slot = SlotNumber(-1);
    if (n >= CountOf(slot))
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    // The count may have dropped during the wait for the lock, so the index is tested again before
    // the record is touched.
    if (n >= CountOf(slot))
        return 1;
    EventDesc_st& e = GetEventTableAddr(slot)[n];
    if (on)
        e.flags = e.flags | EVFLAG_MASKED;
    else
        e.flags = e.flags & ~uint32_t{EVFLAG_MASKED};
    return 0;
}

int16_t CEventTable::CopyEventsToSharedMem(const EventDesc_st* events, uint16_t n, void* destination, int16_t trace)
{
    if (!events || n > kMaxEvents)
        return 1;
    const uint16_t slot = SlotNumber(trace);
    void* target = destination ? destination : static_cast<void*>(GetEventTableAddr(slot));
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    // The source may be the slot's own array (a recalculation in place).
    std::memmove(target, static_cast<const void*>(events), sizeof(EventDesc_st) * n);
    PublishCount(slot, n);
    SendEventEx(EV_EVTBL_NEW);
    SendEventSelf(EV_EVTBL_CHANGED);
    return 0;
}

void CEventTable::RemoveOldEventTable()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return;
    const uint16_t slot = SlotNumber(-1);
    // The size comes from the current count, so the records must be cleared before PublishCount
    // sets it to 0; in the other order nothing would be cleared.
    std::memset(static_cast<void*>(GetEventTableAddr(slot)), 0, sizeof(EventDesc_st) * CountOf(slot));
    PublishCount(slot, 0);
    SendEvent(EV_EVTBL_CHANGED);
    SendEventEx(EV_EVTBL_NEW);
}

CEventTable& LibraryEventTable()
{
    // Being a local static, the table is constructed once, on the first call, and its constructor
    // opens the mutex and clears the empty slots at that moment.
    static CEventTable table;
    return table;
}

// --- Edits that end in a loss recalculation ---------------------------------

void CEventTable::RecalcAfterEdit(uint16_t slot)
{
    // The table is recalculated where it lies; the publication copies it
    // onto itself and takes our lock a second time.
    CScanTrace scan(0);
    uint16_t count = CountOf(slot);
    scan.RecalcEventTable(GetEventTableAddr(slot), count, 0, static_cast<int16_t>(slot));
    // Sent after the recalculation, so that a reader who reads again on these signals finds the
    // recalculated table.
    SendEventEx(EV_EVTBL_NEW);
    SendEventSelf(EV_EVTBL_CHANGED);
    SendEvent(EV_EVTBL_CHANGED);
}

int16_t CEventTable::AddEvent(const EventDesc_st* record)
{
    if (!record)
        return 1;
    // A copy: the record may be one of the table's own, which moves below.
    const EventDesc_st added = *record;
    const uint16_t slot = SlotNumber(-1);
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    const uint16_t n = CountOf(slot);
    if (n >= kMaxEvents)
        return 1;
    EventDesc_st* events = GetEventTableAddr(slot);
    uint16_t k = 0;
    if (n > 0) {
        // The closest event lies on one side of the new one, and the comparison tells which. With
        // events at 0, 4000 and 6000 and a new one at 5000, the closest is event 1; it lies
        // before, so k becomes 2 and the event at 6000 moves to place 3.
        k = GetClosestEvent(added.position);
        if (events[k].position < added.position)
            ++k;  // an event at the same position stays after the new one
    }
    // Opens the gap at k. The count is below kMaxEvents here, so the last record still lands
    // inside the array; for k = n nothing moves.
    std::memmove(static_cast<void*>(events + k + 1), events + k, sizeof(EventDesc_st) * (n - k));
    events[k] = added;
    PublishCount(slot, static_cast<uint16_t>(n + 1));
    StoreCurrent(slot, k);
    events[k].flags = (events[k].flags & ~uint32_t{EVFLAG_MODIFIED | EVFLAG_DELETED}) | EVFLAG_ADDED;
    // The fibre goes on past an end that lies before the new event.
    for (uint16_t j = 0; j < k; ++j) {
        // DeclareEnd sets the peak to 0 when it ends the fibre at an event that was not
        // reflective, so the peak tells here which type to give back.
        if (events[j].type == EVENT_FIBER_END)
            events[j].type = events[j].reflex.peak != 0 ? EVENT_REFLECTIVE : EVENT_LOSS;
    }
    RecalcAfterEdit(slot);
    return 0;
}

int16_t CEventTable::RemoveCurrentEvent()
{
    const uint16_t slot = SlotNumber(-1);
    if (GetCurrentEvent(static_cast<int16_t>(slot)).type == EVENT_NONE)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    const uint16_t n = CountOf(slot);
    const uint16_t c = StoredCurrent(slot);
    // The raw stored index is tested here, so this also catches kNoCurrentEvent. The int result of
    // n - 1 would be -1 for an empty table, which the first test handles.
    if (n == 0 || c > n - 1)
        return 1;  // the table shrank while we waited
    EventDesc_st* events = GetEventTableAddr(slot);
    // With five events and c = 2, events 3 and 4 move to places 2 and 3, and place 4, now free, is
    // cleared. The stored index 2 then names the former event 3.
    std::memmove(static_cast<void*>(events + c), events + c + 1, sizeof(EventDesc_st) * (n - c - 1));
    std::memset(static_cast<void*>(events + n - 1), 0, sizeof(EventDesc_st));
    // The last event's place goes: its predecessor (none for an emptied
    // table) becomes current; otherwise the index now names the follower.
    if (c == n - 1)
        StoreCurrent(slot, n >= 2 ? static_cast<uint16_t>(n - 2) : kNoCurrentEvent);
    PublishCount(slot, static_cast<uint16_t>(n - 1));
    RecalcAfterEdit(slot);
    return 0;
}

int16_t CEventTable::ModifyEventAt(uint16_t n, const EventDesc_st* record, uint16_t& follow)
{
    const uint16_t slot = SlotNumber(-1);
    if (!record || n >= CountOf(slot))
        return 1;
    // Copied before the lock and the sort, because the record may be one of the table's own.
    const EventDesc_st modified = *record;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    const uint16_t count = CountOf(slot);
    if (n >= count)
        return 1;
    EventDesc_st* events = GetEventTableAddr(slot);
    events[n] = modified;
    events[n].flags = (events[n].flags & ~uint32_t{EVFLAG_ADDED | EVFLAG_DELETED}) | EVFLAG_MODIFIED;
    if (count > 1) {
        // Sorted by position through an index, so that `follow` can go with
        // its event to its new place.
        uint16_t order[kMaxEvents];
        std::iota(order, order + count, uint16_t{0});
        // Each entry of order is the old place of the event that belongs at that place. If event 0
        // of a table at 0, 3000 and 6000 is moved to 5000, the order is 1, 0, 2, and a follow of 0
        // becomes 1. The stable sort keeps events at equal positions in their present order.
        std::stable_sort(order, order + count, [events](uint16_t a, uint16_t b) {
            return events[a].position < events[b].position;
        });
        EventDesc_st sorted[kMaxEvents];
        // Starts as follow, so that kNoCurrentEvent or an index beyond the count matches no event
        // and is stored back unchanged.
        uint16_t moved = follow;
        for (uint16_t i = 0; i < count; ++i) {
            sorted[i] = events[order[i]];
            if (order[i] == follow)
                moved = i;
        }
        std::memcpy(static_cast<void*>(events), sorted, sizeof(EventDesc_st) * count);
        follow = moved;
    }
    StoreCurrent(slot, follow);
    RecalcAfterEdit(slot);
    return 0;
}

int16_t CEventTable::ModifyEvent(uint16_t n, const EventDesc_st* record)
{
    // Passed by reference as the index to follow. ModifyEventAt stores the moved index itself, so
    // the local copy is not needed afterwards.
    uint16_t current = StoredCurrent(SlotNumber(-1));
    return ModifyEventAt(n, record, current);
}

int16_t CEventTable::ModifyEvent(const EventDesc_st* old, const EventDesc_st* record)
{
    const uint16_t slot = SlotNumber(-1);
    // Saved before SetCurrentEvent moves the current event to the match, which is how the index to
    // modify is found. On success ModifyEventAt stores this saved index back, adjusted for the
    // sort.
    uint16_t kept = StoredCurrent(slot);
    if (SetCurrentEvent(old, static_cast<int16_t>(slot)) != 0)
        return 1;
    if (ModifyEventAt(GetCurrentEventIndex(static_cast<int16_t>(slot)), record, kept) != 0)
        return 1;  // the matched event stays current
    return 0;
}

int16_t CEventTable::DeclareEnd(uint16_t n)
{
    const uint16_t slot = SlotNumber(-1);
    EventDesc_st* events = GetEventTableAddr(slot);
    if (n >= CountOf(slot) || events[n].type == EVENT_FIBER_END)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 2;
    if (n >= CountOf(slot) || events[n].type == EVENT_FIBER_END)
        return 1;
    EventDesc_st& e = events[n];
    // An end that was not reflective must carry no peak, since AddEvent reads the peak to decide
    // what an earlier end turns back into.
    if (e.type != EVENT_REFLECTIVE)
        e.reflex.peak = 0;
    e.type = EVENT_FIBER_END;
    e.flags = (e.flags & ~uint32_t{EVFLAG_ADDED | EVFLAG_DELETED}) | EVFLAG_FIBER_END | EVFLAG_MODIFIED;
    e.attenuation = 0;
    e.spliceLoss = 30000;  // 30 dB: nothing comes back from beyond the end
    // The shorter count is what drops the later events: for n = 3 it becomes 4, and the records
    // from place 4 on stay in the array unread. A current index beyond the new end then reads as
    // kNoCurrentEvent.
    PublishCount(slot, static_cast<uint16_t>(n + 1));
    CScanTrace scan(0);
    scan.CalcFiberStats(events, static_cast<uint16_t>(n + 1), static_cast<int16_t>(slot));
    SendEventEx(EV_EVTBL_NEW);
    SendEventSelf(EV_EVTBL_CHANGED);
    SendEvent(EV_EVTBL_CHANGED);
    return 0;
}
