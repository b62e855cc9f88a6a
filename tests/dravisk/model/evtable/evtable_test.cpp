/*
 * Runs CEventTable on tables that the tests put straight into the shared record with Place or
 * Probe, then checks results, stored bytes and event signals. Both sides work on the same record,
 * so a CEventTable built earlier sees what Place writes later. Two tests start evtable_child: in
 * one it reports which signals reached a second process, in the other it holds the table mutex.
 * Both wait for the child's first report before the edits under test, as the subscription or the
 * lock might not exist sooner.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "platform/os/event.h"
#include "tests/support/children.h"
#include "tests/support/fresh_record.h"

namespace {

using namespace std::chrono_literals;

using EventTable = testsupport::FreshRecord;

// Reaches the records that the event table reads besides its own.
class Probe : public CDataObject {
public:
    using CDataObject::GetEventTableAddr;
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetTraceHeaderAddr;
};

// The loss is derived from the position (2000 gives 20), so events at different multiples of 100
// can be told apart by more than their index.
EventDesc_st Ev(int32_t position, uint16_t index, event_type type = EVENT_LOSS, uint32_t flags = EVFLAG_DETECTED)
{
    // Value-initialised, so the fields not set below are zero and do not vary from run to run.
    EventDesc_st e{};
    e.position = position;
    e.index = index;
    e.type = type;
    e.flags = flags;
    e.cumulativeLoss = position / 100;
    return e;
}

// Event i gets sample index 100 + i.
std::vector<EventDesc_st> Events(const std::vector<int32_t>& positions, const std::vector<event_type>& types = {})
{
    std::vector<EventDesc_st> events;
    // A types list shorter than the positions is filled up with EVENT_LOSS. Indices start at 100,
    // so a sample index is not mistaken for a place in the table: event 2 carries 102.
    for (std::size_t i = 0; i < positions.size(); ++i)
        events.push_back(Ev(positions[i], static_cast<uint16_t>(100 + i), i < types.size() ? types[i] : EVENT_LOSS));
    return events;
}

// Spaced(kMaxEvents, 1000) fills all 200 places with positions 0 to 199,000.
std::vector<int32_t> Spaced(int n, int32_t step)
{
    std::vector<int32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(i * step);
    return p;
}

// Puts a table into a slot the way a loaded record holds it: no lock, no signal.
void Place(uint16_t slot, const std::vector<EventDesc_st>& events, uint16_t current = kNoCurrentEvent)
{
    // The caller must pass at most kMaxEvents events, since nothing here limits the copy. Records
    // beyond the new count keep their old bytes, so a later, shorter table is followed by
    // leftovers that only the count hides.
    Probe p;
    if (!events.empty())
        std::memcpy(static_cast<void*>(p.GetEventTableAddr(slot)), events.data(), events.size() * sizeof(EventDesc_st));
    // The count is stored apart from the records, in the trace header, and both have to be written
    // for the table to be seen.
    p.GetTraceHeaderAddr(slot)->numEvents = static_cast<uint16_t>(events.size());
    p.GetTraceHeaderAddr(slot)->currentEvent = current;
}

// Snapshot for "nothing changed" checks: the whole event table, used or not, followed by the trace
// header. The two lie apart in the slot with the landmarks between them, hence two copies;
// landmarks are not part of the snapshot.
std::vector<unsigned char> SlotBytes(uint16_t slot)
{
    Probe p;
    std::vector<unsigned char> bytes(sizeof(EventDesc_st) * kMaxEvents + sizeof(TraceHandle_st));
    std::memcpy(bytes.data(), static_cast<const void*>(p.GetEventTableAddr(slot)), sizeof(EventDesc_st) * kMaxEvents);
    std::memcpy(bytes.data() + sizeof(EventDesc_st) * kMaxEvents, p.GetTraceHeaderAddr(slot), sizeof(TraceHandle_st));
    return bytes;
}

enum class Lookup { Vicinity, Prev, Next, Closest };

// One row of the lookup table. The last two members have defaults, so a row names a pulse width or
// event types only where the rule depends on them.
struct LookupCase {
    const char* rule;
    std::vector<int32_t> positions;
    Lookup op;
    int32_t at;
    int expected;  // event of the table; -1: a record of type EVENT_NONE (Closest: the index)
    uint16_t pulseWidth = 1000;
    std::vector<event_type> types = {};
};

// Ties differ by operation: halfway between 1000 and 3000, Vicinity takes the later event and
// Closest the earlier. With a single event, Prev and Next return it even from the wrong side, as
// with 5000 asked at 0. In the passed-over case the distances from 2000 are 8000, 0 and 3000; the
// 0 belongs to an EVENT_NONE, so index 2 wins.
const LookupCase kLookups[] = {
    {"vicinity: 500 ns reach the 100,000 mm window", {0, 1000000}, Lookup::Vicinity, 100000, 0, 500},
    {"vicinity: one mm past the window is no event", {0, 1000000}, Lookup::Vicinity, 100001, -1, 500},
    {"vicinity: 2000 ns widen the window to 200,000 mm", {0, 1000000}, Lookup::Vicinity, 150000, 0, 2000},
    {"vicinity: 1000 ns do not reach 150,000 mm", {0, 1000000}, Lookup::Vicinity, 150000, -1, 1000},
    {"vicinity: exactly between two events takes the later", {1000, 3000}, Lookup::Vicinity, 2000, 1},
    {"vicinity: an event exactly at the position", {1000, 3000, 5000}, Lookup::Vicinity, 3000, 1},
    {"vicinity: of equal positions the later one", {1000, 1000, 5000}, Lookup::Vicinity, 1000, 1},
    {"vicinity: before the first event, the first", {50000, 200000}, Lookup::Vicinity, 0, 0},
    {"vicinity: after the last event, the last", {1000, 5000}, Lookup::Vicinity, 60000, 1},
    {"vicinity: one event out of reach", {1000}, Lookup::Vicinity, 101001, -1},
    {"vicinity: empty table", {}, Lookup::Vicinity, 0, -1},
    {"vicinity: full table, last event", Spaced(kMaxEvents, 1000), Lookup::Vicinity, 199400, 199},
    {"prev: nearest at or before", {1000, 2000, 3000}, Lookup::Prev, 2500, 1},
    {"prev: at an event's position, that event", {1000, 2000, 3000}, Lookup::Prev, 2000, 1},
    {"prev: before the first, none", {1000, 2000, 3000}, Lookup::Prev, 999, -1},
    {"prev: of equal positions the last", {1000, 2000, 2000, 3000}, Lookup::Prev, 2000, 2},
    {"prev: one event, any position", {5000}, Lookup::Prev, 0, 0},
    {"prev: empty table", {}, Lookup::Prev, 0, -1},
    {"next: nearest at or after", {1000, 2000, 3000}, Lookup::Next, 2500, 2},
    {"next: of equal positions the first", {1000, 2000, 2000, 3000}, Lookup::Next, 2000, 1},
    {"next: after the last, none", {1000, 2000, 3000}, Lookup::Next, 3001, -1},
    {"next: one event, any position", {5000}, Lookup::Next, 99999, 0},
    {"next: empty table", {}, Lookup::Next, 0, -1},
    {"next: full table, past the last", Spaced(kMaxEvents, 1000), Lookup::Next, 199001, -1},
    {"closest: a tie keeps the earlier", {1000, 3000}, Lookup::Closest, 2000, 0},
    {"closest: the nearest", {1000, 3000, 9000}, Lookup::Closest, 8000, 2},
    {"closest: a later no-event is passed over", {10000, 2000, 5000}, Lookup::Closest, 2000, 2, 1000,
     {EVENT_LOSS, EVENT_NONE, EVENT_LOSS}},
    {"closest: event 0 counts whatever its type", {2000, 9000}, Lookup::Closest, 2000, 0, 1000,
     {EVENT_NONE, EVENT_LOSS}},
    {"closest: empty table gives 0", {}, Lookup::Closest, 5000, 0},
    {"closest: full table, the last", Spaced(kMaxEvents, 1000), Lookup::Closest, 250000, 199},
};

TEST_F(EventTable, Lookups)
{
    CEventTable table;
    Probe p;
    for (const auto& c : kLookups) {
        SCOPED_TRACE(c.rule);
        const auto events = Events(c.positions, c.types);
        // Event 0 is stored as current even for the empty table, where it must still read as
        // kNoCurrentEvent because the index is not below the count.
        Place(0, events, 0);
        // Set again for each row, as the record keeps the value of the row before and the vicinity
        // window depends on it.
        p.GetMeasParamsAddr(0)->pulseWidth = c.pulseWidth;
        // Closest returns an index instead of a record, so it is compared here and skips the
        // record checks.
        if (c.op == Lookup::Closest) {
            EXPECT_EQ(table.GetClosestEvent(c.at), c.expected);
            continue;
        }
        EventDesc_st got{};
        switch (c.op) {
        case Lookup::Vicinity: got = table.CheckVicinity(c.at); break;
        // The int32_t overload searches by position; the int16_t one takes a trace and steps from
        // the current event. The braces keep the choice visible and reject a narrowing argument.
        case Lookup::Prev: got = table.GetPrevEvent(int32_t{c.at}); break;
        case Lookup::Next: got = table.GetNextEvent(int32_t{c.at}); break;
        case Lookup::Closest: break;
        }
        if (c.expected < 0) {
            // The fields are copied into temporaries because the macros bind their arguments by
            // reference, and the record is packed: type is four bytes wide at offset 18.
            EXPECT_EQ(uint32_t{got.type}, uint32_t{EVENT_NONE});
        } else {
            // Events numbers the samples from 100, so place n in the table is recognised by index
            // 100 + n.
            EXPECT_EQ(uint16_t{got.index}, 100 + c.expected);
            EXPECT_EQ(uint32_t{got.type}, uint32_t{events[c.expected].type});
            EXPECT_EQ(int32_t{got.cumulativeLoss}, int32_t{events[c.expected].cumulativeLoss});
        }
        // No lookup moves the current event.
        EXPECT_EQ(table.GetCurrentEventIndex(-1), events.empty() ? kNoCurrentEvent : 0);
    }
}

TEST_F(EventTable, NoEventRecordIsFresh)
{
    CEventTable table;
    EventDesc_st e = table.GetCurrentEvent(-1);
    EXPECT_EQ(uint32_t{e.type}, uint32_t{EVENT_NONE});
    EXPECT_EQ(uint32_t{e.flags}, 0u);
    // Offset 56 of 64, close to the end of the record, so a record cleared only in its front part
    // would show here.
    EXPECT_EQ(uint32_t{e.thresholds[2].value1}, 0u);
    // With an int16_t argument this is the neighbour of the current event in that trace, and
    // without a current event there is none.
    e = table.GetNextEvent(int16_t{-1});
    EXPECT_EQ(uint32_t{e.type}, uint32_t{EVENT_NONE});
    e = table.GetPrevEvent(int16_t{-1});
    EXPECT_EQ(uint32_t{e.type}, uint32_t{EVENT_NONE});
}

TEST_F(EventTable, CurrentEvent)
{
    CEventTable table;
    Place(0, Events({1000, 2000, 3000}));
    EXPECT_EQ(table.GetCurrentEventIndex(-1), kNoCurrentEvent);

    // Valid indices are 0 to 2 here, so 3 is the first one refused. The refusal gives 1 and leaves
    // the current event as it was.
    EXPECT_EQ(table.SetCurrentEvent(3, -1), 1);  // equal to the number of events
    EXPECT_EQ(table.GetCurrentEventIndex(-1), kNoCurrentEvent);
    ASSERT_EQ(table.SetCurrentEvent(0, -1), 0);
    EXPECT_EQ(uint32_t{table.GetPrevEvent(int16_t{-1}).type}, uint32_t{EVENT_NONE});
    EXPECT_EQ(uint16_t{table.GetNextEvent(int16_t{-1}).index}, 101);
    ASSERT_EQ(table.SetCurrentEvent(2, -1), 0);
    EXPECT_EQ(uint16_t{table.GetCurrentEvent(-1).index}, 102);
    EXPECT_EQ(uint16_t{table.GetPrevEvent(int16_t{-1}).index}, 101);
    EXPECT_EQ(uint32_t{table.GetNextEvent(int16_t{-1}).type}, uint32_t{EVENT_NONE});
    EXPECT_EQ(table.GetCurrentEventIndex(-1), 2);  // neighbours do not move it

    // This value is not the index of an event but is accepted all the same: it is the way to clear
    // the current event.
    EXPECT_EQ(table.SetCurrentEvent(kNoCurrentEvent, -1), 0);
    EXPECT_EQ(table.GetCurrentEventIndex(-1), kNoCurrentEvent);
    EXPECT_EQ(uint32_t{table.GetCurrentEvent(-1).type}, uint32_t{EVENT_NONE});

    // By record: the first event with the same sample index.
    const EventDesc_st key = Ev(0, 101);
    // The key has position 0 while event 1 lies at 2000, so only the sample index 101 can make the
    // match.
    ASSERT_EQ(table.SetCurrentEvent(&key, -1), 0);
    EXPECT_EQ(table.GetCurrentEventIndex(-1), 1);
    // The reverse of the key above: the position 2000 is that of event 1, but no event has index
    // 555, so it is refused.
    const EventDesc_st unknown = Ev(2000, 555);
    EXPECT_EQ(table.SetCurrentEvent(&unknown, -1), 1);
    EXPECT_EQ(table.SetCurrentEvent(static_cast<const EventDesc_st*>(nullptr), -1), 1);
    EXPECT_EQ(table.GetCurrentEventIndex(-1), 1);

    // A stored index the table no longer reaches reads as none.
    ASSERT_EQ(table.SetCurrentEvent(2, -1), 0);
    // Lowering the count does not need to touch the stored index 2; it is compared with the count
    // when read, and 2 is no longer below 2.
    ASSERT_EQ(table.SetNumberOfEvents(2, -1), 0);
    EXPECT_EQ(table.GetCurrentEventIndex(-1), kNoCurrentEvent);
}

TEST_F(EventTable, TraceIndexOutsideTheSlotsIsTheCurrentTrace)
{
    CEventTable table;
    ASSERT_EQ(table.SetCurrentTrace(2), 0);
    // The slots are 0 to 3, so 4 is the first index above them. Each of these values must lead to
    // trace 2, which was made current above.
    for (int16_t trace : {int16_t{4}, int16_t{5}, int16_t{-2}, int16_t{-1}}) {
        SCOPED_TRACE(trace);
        // Gives 14, 15, 8 and 9, a different count in each round, so a count left by the round
        // before cannot pass.
        const uint16_t n = static_cast<uint16_t>(10 + trace);
        ASSERT_EQ(table.SetNumberOfEvents(n, trace), 0);
        EXPECT_EQ(table.GetNumberOfEvents(2), n);
        EXPECT_EQ(table.GetNumberOfEvents(trace), n);
        // Slot 3 stays empty, which shows that an index too high is not cut down to the last slot.
        EXPECT_EQ(table.GetNumberOfEvents(3), 0);
        EXPECT_EQ(table.GetFirstEvent(trace), table.GetFirstEvent(2));
    }
    ASSERT_EQ(table.SetNumberOfEvents(4, 1), 0);
    EXPECT_EQ(table.GetNumberOfEvents(1), 4);
    // The 9 comes from the last round of the loop (10 - 1); writing to slot 1 by its own index has
    // not touched the current trace.
    EXPECT_EQ(table.GetNumberOfEvents(-1), 9);
}

TEST_F(EventTable, StoredCountAboveTheTableReadsAsFull)
{
    CEventTable table;
    Probe p;
    // Stored after the table object was built, because construction clears a slot only while its
    // count is zero. At 64 bytes each, 65000 records would take 4,160,000 bytes, against 264,144
    // for the whole shared record.
    p.GetTraceHeaderAddr(3)->numEvents = 65000;  // a damaged record file
    EXPECT_EQ(table.GetNumberOfEvents(3), kMaxEvents);
    // The position lookups take no trace argument and work on the current trace, so slot 3 has to
    // be made current first.
    ASSERT_EQ(table.SetCurrentTrace(3), 0);
    // The walks stay inside the table (slot 3 is the last of the record:
    // 65000 records would run far past its end).
    EXPECT_EQ(table.GetNumberOfUndeletedEvents(3), kMaxEvents);
    // All 200 records have position 0 and are equally far away, so the first one is kept.
    EXPECT_EQ(table.GetClosestEvent(1 << 30), 0);
    EXPECT_EQ(uint32_t{table.CheckVicinity(1 << 30).type}, uint32_t{EVENT_NONE});
    EXPECT_EQ(uint32_t{table.GetNextEvent(int32_t{1 << 30}).type}, uint32_t{EVENT_NONE});
}

TEST_F(EventTable, StatusMaskingAndMarkingDeleted)
{
    CEventTable table;
    CCommunicate comm;
    EventHandle changed = comm.GetEvTblChangedHandle();
    EventHandle fresh = comm.GetEvTblNewHandle();
    auto events = Events({1000, 2000, 3000, 4000});
    events[0].flags = EVFLAG_DETECTED;
    events[1].flags = EVFLAG_ADDED;
    events[2].flags = EVFLAG_ADDED | EVFLAG_MODIFIED | EVFLAG_REFLECTIVE;
    events[3].flags = EVFLAG_DELETED | EVFLAG_MODIFIED;
    Place(0, events, 2);

    // Deleted outranks modified, and modified outranks added: event 2 has both ADDED and MODIFIED
    // and reads as modified, event 3 has DELETED and MODIFIED and reads as deleted. An index past
    // the table reads as deleted too.
    const event_status kStatus[] = {EVSTAT_FOUND, EVSTAT_ADDED, EVSTAT_MODIFIED, EVSTAT_DELETED, EVSTAT_DELETED};
    for (uint16_t n = 0; n < 5; ++n)
        EXPECT_EQ(table.GetEventStatus(n, -1), kStatus[n]) << "event " << n;  // 4: past the table
    EXPECT_EQ(table.GetNumberOfUndeletedEvents(-1), 3);

    // Masking touches the masked bit only.
    ASSERT_EQ(table.MaskEvent(2, 1), 0);
    EXPECT_EQ(uint32_t{table.GetFirstEvent(-1)[2].flags},
              uint32_t{EVFLAG_ADDED | EVFLAG_MODIFIED | EVFLAG_REFLECTIVE | EVFLAG_MASKED});
    ASSERT_EQ(table.MaskEvent(2, 0), 0);
    EXPECT_EQ(uint32_t{table.GetFirstEvent(-1)[2].flags}, uint32_t{EVFLAG_ADDED | EVFLAG_MODIFIED | EVFLAG_REFLECTIVE});
    EXPECT_EQ(table.MaskEvent(4, 1), 1);

    // Marking deleted keeps the record and its place, clears the user flags.
    const EventDesc_st before = table.GetFirstEvent(-1)[2];
    ASSERT_EQ(table.DeleteCurrentEvent(false), 0);
    const EventDesc_st after = table.GetFirstEvent(-1)[2];
    // ADDED and MODIFIED are gone and DELETED is set, while REFLECTIVE, which describes the event
    // itself, stays.
    EXPECT_EQ(uint32_t{after.flags}, uint32_t{EVFLAG_DELETED | EVFLAG_REFLECTIVE});
    EXPECT_EQ(int32_t{after.position}, int32_t{before.position});
    EXPECT_EQ(uint16_t{after.index}, uint16_t{before.index});
    EXPECT_EQ(table.GetNumberOfEvents(-1), 4);
    EXPECT_EQ(table.GetCurrentEventIndex(-1), 2);
    EXPECT_EQ(table.GetEventStatus(2, -1), EVSTAT_DELETED);
    // Drops from 3 to 2 while the number of events stays 4: a marked event still takes its place
    // in the table.
    EXPECT_EQ(table.GetNumberOfUndeletedEvents(-1), 2);

    ASSERT_EQ(table.SetCurrentEvent(kNoCurrentEvent, -1), 0);
    EXPECT_EQ(table.DeleteCurrentEvent(false), 1);  // no current event

    // None of these signals anything.
    EXPECT_FALSE(changed->IsSet());
    EXPECT_FALSE(fresh->IsSet());
}

TEST_F(EventTable, ConstructionClearsOnlyEmptyTables)
{
    // The stale records must be planted before the CEventTable exists, as its constructor does the
    // clearing under test.
    Probe p;
    auto stale = Ev(777, 7);
    std::memcpy(static_cast<void*>(&p.GetEventTableAddr(1)[5]), &stale, sizeof stale);
    std::memcpy(static_cast<void*>(&p.GetEventTableAddr(2)[5]), &stale, sizeof stale);
    // Record 5 lies beyond this count of 3, yet it must survive: a slot with events is left alone
    // as a whole, not trimmed to its count.
    p.GetTraceHeaderAddr(2)->numEvents = 3;
    CEventTable table;
    EXPECT_EQ(int32_t{table.GetFirstEvent(1)[5].position}, 0);
    EXPECT_EQ(uint32_t{table.GetFirstEvent(1)[5].flags}, 0u);
    EXPECT_EQ(int32_t{table.GetFirstEvent(2)[5].position}, 777);
}

TEST_F(EventTable, Publication)
{
    CEventTable table;
    Probe p;
    const auto three = Events({1000, 2000, 3000});
    EXPECT_EQ(table.CopyEventsToSharedMem(nullptr, 3, nullptr, -1), 1);

    ASSERT_EQ(table.CopyEventsToSharedMem(three.data(), 3, nullptr, 4), 0);  // 4: the current trace
    EXPECT_EQ(table.GetNumberOfEvents(0), 3);
    EXPECT_EQ(uint16_t{table.GetFirstEvent(0)[2].index}, 102);

    // In place, overlapping: the table moves down one record.
    ASSERT_EQ(table.CopyEventsToSharedMem(table.GetFirstEvent(0) + 1, 2, nullptr, 0), 0);
    EXPECT_EQ(table.GetNumberOfEvents(0), 2);
    EXPECT_EQ(uint16_t{table.GetFirstEvent(0)[0].index}, 101);
    EXPECT_EQ(uint16_t{table.GetFirstEvent(0)[1].index}, 102);

    // Into another array: the slot's count still follows.
    EventDesc_st elsewhere[3] = {};
    // With an explicit target the trace argument still decides whose count is set: slot 1 reports
    // 3 although the records went to the local array.
    ASSERT_EQ(table.CopyEventsToSharedMem(three.data(), 3, elsewhere, 1), 0);
    EXPECT_EQ(uint16_t{elsewhere[1].index}, 101);
    EXPECT_EQ(table.GetNumberOfEvents(1), 3);

    // A full table is published whole; one more record is refused, as is a
    // count beyond the table.
    const auto full = Events(Spaced(kMaxEvents, 500));
    ASSERT_EQ(table.CopyEventsToSharedMem(full.data(), kMaxEvents, nullptr, 2), 0);
    EXPECT_EQ(table.GetNumberOfEvents(2), kMaxEvents);
    EXPECT_EQ(uint16_t{table.GetFirstEvent(2)[kMaxEvents - 1].index}, 100 + kMaxEvents - 1);
    const auto before = SlotBytes(2);
    // Spaced by 400 instead of 500, so even a partial copy would change the bytes from the second
    // record on.
    const auto tooMany = Events(Spaced(kMaxEvents + 1, 400));
    EXPECT_EQ(table.CopyEventsToSharedMem(tooMany.data(), kMaxEvents + 1, nullptr, 2), 1);
    EXPECT_EQ(table.SetNumberOfEvents(kMaxEvents + 1, 2), 1);
    EXPECT_TRUE(SlotBytes(2) == before);
    // Nothing was written into the landmarks that follow the table.
    const RefEvent_st* landmarks = reinterpret_cast<const RefEvent_st*>(table.GetFirstEvent(2) + kMaxEvents);
    EXPECT_EQ(int32_t{landmarks[0].position}, 0);

    // Clearing empties the current table and keeps its current event.
    Place(0, three, 1);
    table.RemoveOldEventTable();
    EXPECT_EQ(table.GetNumberOfEvents(0), 0);
    // Read from the header itself, because GetCurrentEventIndex reports none once the count is
    // zero and would hide the stored 1.
    EXPECT_EQ(uint16_t{p.GetTraceHeaderAddr(0)->currentEvent}, 1);
    EXPECT_EQ(int32_t{table.GetFirstEvent(0)[2].position}, 0);
}

// The events a publication sends: this process and one other subscribe to
// both event-table kinds; each case runs on a table of three events with
// event 0 current.
struct SendCase {
    const char* rule;
    std::function<void(CEventTable&)> op;
    // 18 is the "changed" event and 19 the "new table" event, as this process and the child each
    // find them after the operation.
    bool own18, own19, other18, other19;
};

const std::vector<EventDesc_st> kFour = Events({1000, 2000, 3000, 4000});

const SendCase kSends[] = {
    {"publication: new table to the others, changed to us",
     [](CEventTable& t) { ASSERT_EQ(t.CopyEventsToSharedMem(kFour.data(), 4, nullptr, -1), 0); },
     true, false, false, true},
    {"count change: the same",
     [](CEventTable& t) { ASSERT_EQ(t.SetNumberOfEvents(2, -1), 0); }, true, false, false, true},
    {"clearing: changed to everyone, new table to the others",
     [](CEventTable& t) { t.RemoveOldEventTable(); }, true, false, true, true},
    {"masking: nothing", [](CEventTable& t) { ASSERT_EQ(t.MaskEvent(1, 1), 0); }, false, false, false, false},
    {"marking deleted: nothing", [](CEventTable& t) { ASSERT_EQ(t.DeleteCurrentEvent(false), 0); },
     false, false, false, false},
    {"current event and lookups: nothing",
     [](CEventTable& t) {
         ASSERT_EQ(t.SetCurrentEvent(2, -1), 0);
         t.CheckVicinity(2000);
         t.GetClosestEvent(2000);
     },
     false, false, false, false},
    {"refused counts: nothing",
     [](CEventTable& t) {
         // The count is one above the limit while kFour holds four events, so both calls must
         // refuse before reading any record.
         ASSERT_EQ(t.SetNumberOfEvents(kMaxEvents + 1, -1), 1);
         ASSERT_EQ(t.CopyEventsToSharedMem(kFour.data(), kMaxEvents + 1, nullptr, -1), 1);
     },
     false, false, false, false},
};

TEST_F(EventTable, SignalsOfEachEdit)
{
    CEventTable table;
    CCommunicate comm;
    EventHandle changed = comm.GetEvTblChangedHandle();
    EventHandle fresh = comm.GetEvTblNewHandle();
    auto probe = os::Event::OpenOrCreate("evtable_probe");
    ASSERT_TRUE(changed && fresh && probe);

    testsupport::Children children;
    const pid_t child = children.Spawn("evtable_child", {"subscribe"});
    ASSERT_GT(child, 0);
    // The child reports only after it has subscribed; an edit made sooner could send its signals
    // past it.
    ASSERT_TRUE(children.WaitFor(child, "ready", 30s));
    table.RegisterEvents();

    for (const auto& c : kSends) {
        SCOPED_TRACE(c.rule);
        // Every case starts from the same three events and from cleared signals. Place itself
        // signals nothing, and the child clears its own two events after each probe.
        Place(0, Events({1000, 2000, 3000}), 0);
        changed->Reset();
        fresh->Reset();
        c.op(table);
        EXPECT_EQ(changed->IsSet(), c.own18);
        EXPECT_EQ(fresh->IsSet(), c.own19);
        // Set only after the operation has returned, so the child looks at its events when the
        // signals have been sent.
        probe->Set();
        // Waiting for the report also keeps the rounds apart: the child resets its events before
        // it reports, so the next case cannot lose a signal to that reset.
        const auto line = children.ReadReport(child, 30s);
        ASSERT_TRUE(line.has_value());
        // For the clearing case this is "18=1 19=1 events=0". The count comes from the child's own
        // CEventTable, so it also proves that both processes see one table.
        const std::string expected = std::string("18=") + (c.other18 ? "1" : "0") + " 19=" + (c.other19 ? "1" : "0") +
                                     " events=" + std::to_string(table.GetNumberOfEvents(-1));
        EXPECT_EQ(*line, expected);
    }
}

TEST_F(EventTable, LockHeldElsewhereTimesOutAndChangesNothing)
{
    CEventTable table;
    CCommunicate comm;
    EventHandle changed = comm.GetEvTblChangedHandle();
    EventHandle fresh = comm.GetEvTblNewHandle();
    Place(0, Events({1000, 2000, 3000}), 1);

    testsupport::Children children;
    const pid_t child = children.Spawn("evtable_child", {"hold"});
    ASSERT_GT(child, 0);
    // From here on the child owns the mutex, for two minutes at most, so all the waits below have
    // to fit into that time.
    ASSERT_TRUE(children.WaitFor(child, "held", 30s));

    const auto before = SlotBytes(0);
    const auto other = Events({5000, 6000});
    // RemoveOldEventTable returns nothing, so its entry yields this marker and only the waiting
    // time and the bytes are checked.
    constexpr int kNoResult = -1;
    const std::function<int()> kEdits[] = {
        [&] { return int{table.MaskEvent(0, 1)}; },
        [&] { return int{table.DeleteCurrentEvent(false)}; },
        [&] { return int{table.CopyEventsToSharedMem(other.data(), 2, nullptr, -1)}; },
        [&] {
            table.RemoveOldEventTable();
            return kNoResult;
        },
    };
    for (std::size_t i = 0; i < std::size(kEdits); ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        const int result = kEdits[i]();
        if (result != kNoResult) {
            // 2 stands for a lock that was not obtained, as opposed to 1 for a refused argument.
            EXPECT_EQ(result, 2);
        }
        // Shows that the edit really waited for the lock; the 10 ms allow for timers that end
        // slightly early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, kRecordLockTimeout - 10ms);
        EXPECT_TRUE(SlotBytes(0) == before);
    }
    EXPECT_FALSE(changed->IsSet());
    EXPECT_FALSE(fresh->IsSet());

    // A table being published elsewhere is not cleared by a new object.
    Probe p;
    // Slot 3 has a count of zero, so without the held lock the new object would clear this record.
    auto record = Ev(4242, 9);
    std::memcpy(static_cast<void*>(p.GetEventTableAddr(3)), &record, sizeof record);
    CEventTable late;
    EXPECT_EQ(int32_t{late.GetFirstEvent(3)[0].position}, 4242);

    // Its holder dies: the lock is abandoned and the next edit goes ahead.
    children.Kill(child);
    // Succeeds although the child never unlocked the mutex: an abandoned lock counts as obtained.
    EXPECT_EQ(table.MaskEvent(0, 1), 0);
    EXPECT_EQ(uint32_t{table.GetFirstEvent(0)[0].flags}, uint32_t{EVFLAG_DETECTED | EVFLAG_MASKED});
}

}  // namespace
