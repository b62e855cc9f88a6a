/*
 * Checks how CLandmarkEventTable merges the events and landmarks of one trace into a single list
 * ordered by position, and how edits made through it keep comments bound to their events. Place
 * writes both tables straight into a slot of the record, a view merges them, and Entries turns the
 * result into a short string to compare. Merging also writes to the landmark table: it moves
 * positions and frees surplus comments, so several tests read the table back after Entries. The
 * start limit belongs to the process and outlives a view, which is why the fixture resets it
 * before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarkeventtable.h"
#include "dravisk/model/landmarktable.h"
#include "tests/support/fresh_record.h"

namespace {

// Stands in an entry for the half it lacks: a free landmark has it as event index, an event
// without comment as landmark index.
constexpr uint16_t kNone = CLandmarkEventTable::kNone;

// Reaches the records the view reads besides its two tables.
class Probe : public CDataObject {
public:
    using CDataObject::GetEventTableAddr;
    using CDataObject::GetLandmarkTableAddr;
    using CDataObject::GetMeasParamsAddr;
    using CDataObject::GetSamplesAddr;
    using CDataObject::GetTraceHeaderAddr;
};

// An event at sample index i lies at i x 1000 mm (the trace below).
EventDesc_st Ev(uint16_t index)
{
    // The two windows lie 60 to 5 samples before the event and 5 to 60 after it: index 100 gives
    // 40 to 95 and 105 to 160. Near the start the lower bounds stop at 0, since index 3 minus 60
    // would wrap round in a uint16_t.
    EventDesc_st e{};
    e.position = index * 1000;
    e.index = index;
    e.type = EVENT_LOSS;
    e.flags = EVFLAG_DETECTED;
    e.splice.beforeStart = static_cast<uint16_t>(index > 60 ? index - 60 : 0);
    e.splice.beforeEnd = static_cast<uint16_t>(index > 5 ? index - 5 : 0);
    e.splice.afterStart = static_cast<uint16_t>(index + 5);
    e.splice.afterEnd = static_cast<uint16_t>(index + 60);
    return e;
}

// The bound argument is an index into the event table, not a sample index; -1 makes the landmark
// free.
RefEvent_st Lm(int32_t position, const char* text, int16_t bound = -1)
{
    // The zeroed record and the limit of one less than the field keep the text terminated: strncpy
    // adds no null of its own when the text fills the limit.
    RefEvent_st r{};
    r.position = position;
    std::strncpy(r.text, text, sizeof r.text - 1);
    r.code[0] = 'O';
    r.code[1] = 'T';
    r.eventIndex = bound;
    return r;
}

// Puts tables into a slot the way a loaded record holds them.
void Place(uint16_t slot, const std::vector<uint16_t>& eventIndexes, const std::vector<RefEvent_st>& landmarks)
{
    // Nothing is sorted, bound or recalculated here, so a test can set up states such as a comment
    // naming no event. Records beyond the new counts keep what an earlier call left; the header's
    // counts alone end the tables. The horizontal offset and measurement parameters are not
    // touched either, so table-driven tests set them for each case.
    Probe p;
    EventDesc_st* ev = p.GetEventTableAddr(slot);
    for (std::size_t i = 0; i < eventIndexes.size(); ++i)
        ev[i] = Ev(eventIndexes[i]);
    RefEvent_st* lm = p.GetLandmarkTableAddr(slot);
    for (std::size_t i = 0; i < landmarks.size(); ++i)
        std::memcpy(&lm[i], &landmarks[i], sizeof(RefEvent_st));
    TraceHandle_st* header = p.GetTraceHeaderAddr(slot);
    header->numEvents = static_cast<uint16_t>(eventIndexes.size());
    header->numLandmarks = static_cast<uint16_t>(landmarks.size());
    header->currentEvent = kNoCurrentEvent;
}

// "E0 E1+L0 L1": the view's entries, events with their comments.
std::string Entries(CLandmarkEventTable& view)
{
    // The numbers printed are places in the two tables, not sample indexes: event 1 with landmark
    // 0 as its comment gives "E1+L0", a free landmark 2 gives "L2".
    CombiTable_st entries[CLandmarkEventTable::kMaxEntries];
    const uint16_t n = view.GetCombiTableData(entries);
    std::string text;
    for (uint16_t i = 0; i < n; ++i) {
        if (!text.empty())
            text += ' ';
        const uint16_t e = entries[i].eventIndex;
        const uint16_t l = entries[i].landmarkIndex;
        if (e != kNone)
            text += "E" + std::to_string(e);
        if (l != kNone)
            text += (e != kNone ? "+L" : "L") + std::to_string(l);
    }
    return text;
}

// A copy of the fields the tests compare. The text is a std::string so that EXPECT_EQ compares
// characters, not addresses.
struct Landmark {
    int32_t position;
    int16_t bound;
    std::string text;
};

std::vector<Landmark> Landmarks(uint16_t slot = 0)
{
    // The result is a snapshot: after an edit or a new merge it has to be fetched again.
    Probe p;
    std::vector<Landmark> out;
    const RefEvent_st* lm = p.GetLandmarkTableAddr(slot);
    for (uint16_t i = 0; i < p.GetTraceHeaderAddr(slot)->numLandmarks; ++i)
        out.push_back({lm[i].position, lm[i].eventIndex, lm[i].text});
    return out;
}

std::vector<uint16_t> EventIndexes(uint16_t slot = 0)
{
    // Returns sample indexes, which name an event whatever its place in the table, so a test can
    // see which events are left after an edit.
    Probe p;
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < p.GetTraceHeaderAddr(slot)->numEvents; ++i)
        out.push_back(p.GetEventTableAddr(slot)[i].index);
    return out;
}

// Trace 0 current, measured, 16000 samples of 1 m, falling 1 unit per
// sample: the recalculation of an edit keeps every event inside it. The
// process's start limit is back at 0, where a process starts.
class CombinedTable : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        // A temporary view is enough, because the limit stays with the process after the view is
        // gone. Without this, a test that ends with a limit of 5000 would hide the early events of
        // the next one.
        CLandmarkEventTable(&events_, &landmarks_, 0).RebuildTable(0);
        Probe p;
        ASSERT_EQ(p.SetCurrentTrace(0), 0);
        for (uint16_t slot = 0; slot < kNumTraceSlots; ++slot) {
            TraceHandle_st* header = p.GetTraceHeaderAddr(slot);
            header->traceType = TRACE_TYPE_MEASURED;
            header->numPoints = 16000;
            header->horizontalOffset = 0;
            uint16_t* samples = p.GetSamplesAddr(slot);
            // The values run from 40000 down to 24001, so none wraps round.
            for (int i = 0; i < 16000; ++i)
                samples[i] = static_cast<uint16_t>(40000 - i);
            MeasParameters_st* mp = p.GetMeasParamsAddr(slot);
            mp->startValue = 0;
            mp->stopValue = 16000000;
            mp->pulseWidth = 1000;
            RefIndex_st first{0, 0, 146800, 48400, 1000000};
            std::memcpy(&mp->sectors[0], &first, sizeof first);
            // Ends the sector list after one sector, so the one sample distance holds for the
            // whole trace.
            mp->sectors[1].startIndex = kSectorEndMark;
        }
    }

    CEventTable events_;
    CLandmarkTable landmarks_;
    // Declared after the two tables whose addresses it takes: members are built in order of
    // declaration and destroyed in reverse.
    CLandmarkEventTable view_{&events_, &landmarks_, 0};
};

// One row of the merge test. The expected positions are in the order of the landmark table, not of
// the view, and they are stored positions: an offset changes where a landmark is shown, not what
// the table holds.
struct MergeCase {
    const char* rule;
    std::vector<uint16_t> events;  // sample indexes: event at index x 1000 mm
    std::vector<RefEvent_st> landmarks;
    int32_t ownOffset;
    uint32_t extOffset;
    uint32_t rebuildFrom;  // 0: no RebuildTable
    const char* entries;
    std::vector<int32_t> positionsAfter;  // the landmark table after the merge
};

// Rows worth tracing: with an outside offset of 1000 a landmark stored at 4000 shows at 5000, on
// top of a comment, so its stored position becomes 4001. In the run 4000, 4000, 4000, 4001 each
// step pushes the next, up to 4003. In the last row the limit is 0.999 x 10000 = 9990: a landmark
// at 8989 shows at 9989 and is left out, one at 8990 shows at 9990 and stays, and the event at
// 9000 is out.
const MergeCase kMerges[] = {
    {"an event and a free landmark at one place: the event first", {5}, {Lm(5000, "hut")}, 0, 0, 0, "E0 L0", {5000}},
    {"free landmarks among events by position", {1, 3}, {Lm(500, "a"), Lm(2000, "b"), Lm(9000, "c")}, 0, 0, 0,
     "L0 E0 L1 E1 L2", {500, 2000, 9000}},
    {"the outside offset moves free landmarks", {1, 3}, {Lm(2500, "a")}, 0, 1000, 0, "E0 E1 L0", {2500}},
    {"else the trace's own offset", {1, 3}, {Lm(2500, "a")}, -2000, 0, 0, "L0 E0 E1", {2500}},
    {"a comment joins its event and takes its place", {1, 2}, {Lm(2300, "splice box", 1)}, 0, 0, 0, "E0 E1+L0",
     {2000}},
    {"comments are found whatever their order in the table", {1, 1}, {Lm(1000, "second", 1), Lm(1000, "first", 0)},
     0, 0, 0, "E0+L1 E1+L0", {1000, 1000}},
    {"a comment naming no event is not shown", {1, 2}, {Lm(7000, "stale", 5)}, 0, 0, 0, "E0 E1", {7000}},
    {"a second comment of an event becomes free, 1 mm on", {1}, {Lm(1000, "x", 0), Lm(1000, "y", 0)}, 0, 0, 0,
     "E0+L0 L1", {1000, 1001}},
    {"two landmarks at one place: the second 1 mm on", {}, {Lm(4000, "a"), Lm(4000, "b")}, 0, 0, 0, "L0 L1",
     {4000, 4001}},
    {"a run of equal places spreads out", {}, {Lm(4000, "a"), Lm(4000, "b"), Lm(4000, "c"), Lm(4001, "d")}, 0, 0, 0,
     "L0 L1 L2 L3", {4000, 4001, 4002, 4003}},
    {"a free landmark showing on a comment moves 1 mm on", {5}, {Lm(4000, "free"), Lm(5000, "note", 0)}, 0, 1000, 0,
     "E0+L1 L0", {4001, 5000}},
    {"the start limit leaves out what lies before 0.999 x start", {9, 10, 12},
     {Lm(8989, "before"), Lm(8990, "at the limit"), Lm(12000, "note", 2)}, 0, 1000, 10000, "L1 E1 E2+L2",
     {8989, 8990, 12000}},
};

TEST_F(CombinedTable, MergesInPositionOrder)
{
    for (const auto& c : kMerges) {
        SCOPED_TRACE(c.rule);
        Place(0, c.events, c.landmarks);
        Probe().GetTraceHeaderAddr(0)->horizontalOffset = c.ownOffset;
        CLandmarkEventTable view(&events_, &landmarks_, 0);
        view.SetExtHOffset(c.extOffset);
        // The limit is shared by the process, so every row passes its own, 0 included, and none
        // depends on what ran before it.
        view.RebuildTable(c.rebuildFrom);
        EXPECT_EQ(Entries(view), c.entries);
        std::vector<int32_t> positions;
        for (const auto& l : Landmarks())
            positions.push_back(l.position);
        EXPECT_EQ(positions, c.positionsAfter);
    }
}

TEST_F(CombinedTable, SecondCommentOfAnEventIsFreed)
{
    Place(0, {1}, {Lm(1000, "x", 0), Lm(1000, "y", 0), Lm(1000, "z", 0)});
    // The merge itself frees the surplus comments, so the entries are read before the table. The
    // first comment in table order keeps the event.
    EXPECT_EQ(Entries(view_), "E0+L0 L1 L2");
    const auto lm = Landmarks();
    EXPECT_EQ(lm[1].bound, -1);
    EXPECT_EQ(lm[2].bound, -1);
}

TEST_F(CombinedTable, StartLimitIsKeptByAllBitsAndSharedByTheProcess)
{
    // The events lie at 5000 and 20000 mm; a limit of 10000 hides the first. The remaining one is
    // still called E1, since hiding does not renumber the table.
    Place(0, {5, 20}, {});
    view_.RebuildTable(10000);
    EXPECT_EQ(Entries(view_), "E1");
    view_.RebuildTable(CLandmarkEventTable::kKeepLimit);
    EXPECT_EQ(Entries(view_), "E1");
    CLandmarkEventTable other(&events_, &landmarks_, 0);
    EXPECT_EQ(Entries(other), "E1");  // one limit per process
    view_.RebuildTable(0);
    EXPECT_EQ(Entries(view_), "E0 E1");
}

TEST_F(CombinedTable, MergesAnewOnlyWhenASourceChanged)
{
    Place(0, {1, 2}, {Lm(1500, "a")});
    EXPECT_EQ(Entries(view_), "E0 L0 E1");
    // A changed content alone is not seen ...
    Probe().GetLandmarkTableAddr(0)[0].position = 2500;
    EXPECT_EQ(Entries(view_), "E0 L0 E1");
    // ... a changed count, offset or table is.
    Probe().GetTraceHeaderAddr(0)->horizontalOffset = 1;
    // The offset of 1 makes the view read the landmark again, now at 2500 and shown at 2501,
    // behind the event at 2000.
    EXPECT_EQ(Entries(view_), "E0 E1 L0");
    Probe().GetTraceHeaderAddr(0)->numEvents = 1;
    EXPECT_EQ(Entries(view_), "E0 L0");
    Place(1, {7}, {});
    view_.SetCurrentTrace(1);
    // This E0 is the event at sample 7 in slot 1: the numbers start anew in each slot.
    EXPECT_EQ(Entries(view_), "E0");
    view_.SetLandmarkTable(nullptr);
    view_.SetCurrentTrace(0);
    // Trace 0 still holds its landmark, but a view without a landmark table shows events only.
    EXPECT_EQ(Entries(view_), "E0");
}

// The reads alternate on purpose: if the two views shared one buffer, the third read would give
// "L0" from slot 1.
TEST_F(CombinedTable, ViewsOfOneProcessDoNotReadEachOthersEntries)
{
    Place(0, {1, 2}, {});
    Place(1, {}, {Lm(100, "a")});
    CLandmarkEventTable second(&events_, &landmarks_, 1);
    EXPECT_EQ(Entries(view_), "E0 E1");
    EXPECT_EQ(Entries(second), "L0");
    EXPECT_EQ(Entries(view_), "E0 E1");
    EXPECT_EQ(view_.GetNumberOfObjects(OUT_EVENT), 2);
}

TEST_F(CombinedTable, CountsAndReadsEntries)
{
    Place(0, {1, 3, 5}, {Lm(2000, "free"), Lm(3000, "comment", 1), Lm(9000, "far")});
    ASSERT_EQ(Entries(view_), "E0 L0 E1+L1 E2 L2");
    EXPECT_EQ(view_.GetNumberOfObjects(OUT_EVENT), 3);
    // The landmark bound to event 1 is not counted here; only the two free ones are.
    EXPECT_EQ(view_.GetNumberOfObjects(OUT_LANDMARK), 2);
    // Gives all five entries, the same as OUT_NONE, although just one entry is an event with a
    // comment.
    EXPECT_EQ(view_.GetNumberOfObjects(OUT_EVENT_COMMENT), 5);
    EXPECT_EQ(view_.GetNumberOfObjects(OUT_NONE), 5);
    // Landmark entries weigh 2, plain events 1.
    EXPECT_EQ(view_.GetNumberOfEntries(0), 2 + 1 + 2 + 1 + 2);
    // The entry at 3000 lies before 3001, which leaves the event at 5000 (1) and the landmark at
    // 9000 (2). With all bits set, the next call counts from the start.
    EXPECT_EQ(view_.GetNumberOfEntries(3001), 1 + 2);
    EXPECT_EQ(view_.GetNumberOfEntries(0xFFFFFFFF), 8);
    // The argument is the number of an entry in the view. Entry 2 is event 1 with landmark 1,
    // entry 1 is a free landmark without event, and 99 lies past the end.
    EXPECT_EQ(view_.GetIndexEv(2), 1);
    EXPECT_EQ(view_.GetIndexLm(2), 1);
    EXPECT_EQ(view_.GetIndexEv(1), kNone);
    EXPECT_EQ(view_.GetIndexEv(99), kNone);

    EventDesc_st e{};
    RefEvent_st l{};
    // Only the halves an entry has are written, so a caller must go by the returned kind: after a
    // free landmark the event argument still holds older data.
    EXPECT_EQ(view_.GetObjectA(2, e, l), OUT_EVENT_COMMENT);
    EXPECT_EQ(uint16_t{e.index}, 3);
    EXPECT_STREQ(l.text, "comment");
    EXPECT_EQ(view_.GetObjectA(1, e, l), OUT_LANDMARK);
    EXPECT_STREQ(l.text, "free");
    EXPECT_EQ(uint16_t{e.index}, 3);  // left as it was
    EXPECT_EQ(view_.GetObjectA(3, e, l), OUT_EVENT);
    EXPECT_EQ(uint16_t{e.index}, 5);
    EXPECT_EQ(view_.GetObjectA(5, e, l), OUT_NONE);

    CLandmarkEventTable eventsOnly(&events_, nullptr, 0);
    EXPECT_EQ(Entries(eventsOnly), "E0 E1 E2");
    // Both tables may be null: the view is then empty and does not fail.
    CLandmarkEventTable nothing(nullptr, nullptr, 0);
    EXPECT_EQ(nothing.GetNumberOfObjects(OUT_NONE), 0);
    EXPECT_EQ(nothing.GetObjectA(0, e, l), OUT_NONE);
}

TEST_F(CombinedTable, NextObjectOfAKind)
{
    Place(0, {1, 3, 5}, {Lm(2000, "free"), Lm(3000, "comment", 1)});
    ASSERT_EQ(Entries(view_), "E0 L0 E1+L1 E2");
    struct Case {
        uint32_t position;
        eOutputEventTyp kind;
        uint16_t entry;
    };
    // The entries lie at 1000, 2000, 3000 and 5000. The start position is inclusive (3000 finds
    // the comment at 3000), all bits set means from the beginning, and 999 means nothing found. A
    // commented event is a kind of its own: searching OUT_EVENT from 1001 passes over entry 2 and
    // gives 3.
    const Case cases[] = {
        {0, OUT_NONE, 0},          {1001, OUT_NONE, 1},     {0xFFFFFFFF, OUT_NONE, 0},
        {0, OUT_LANDMARK, 1},      {2001, OUT_LANDMARK, 999}, {0, OUT_EVENT_COMMENT, 2},
        {1001, OUT_EVENT, 3},      {3000, OUT_EVENT_COMMENT, 2}, {5001, OUT_NONE, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " kind " + std::to_string(c.kind));
        EXPECT_EQ(view_.GetNextObj(c.position, c.kind), c.entry);
    }
}

// One row of the vicinity test. A result of 0 means an object was found; 1 and 2 are the two ways
// of finding none, and the event index is then not checked.
struct VicinityCase {
    const char* rule;
    std::vector<uint16_t> events;
    std::vector<RefEvent_st> landmarks;
    uint32_t position;
    eOutputEventTyp kind;
    int16_t result;
    uint16_t eventIndex;  // of the event found (kNone: a landmark was found)
    uint16_t pulseWidth = 1000;  // window 100,000 mm
};

// The kind is decided before the distance: at 111000 the commented event at 110000 is nearer, yet
// a search for a plain event gives the one at 100000. The edge is inclusive: 150000 - 50000 is
// exactly the window and is found, 150001 is not. For the wide pulse the event found is 2,400,000
// mm away, far outside the normal window.
const VicinityCase kVicinity[] = {
    {"empty view", {}, {}, 0, OUT_EVENT, 2, kNone},
    {"one entry near", {50}, {}, 60000, OUT_EVENT, 0, 50},
    {"one entry of another kind", {50}, {}, 50000, OUT_LANDMARK, 2, kNone},
    {"one entry out of the window", {50}, {}, 150001, OUT_EVENT, 2, kNone},
    {"exactly at the window's edge", {50}, {}, 150000, OUT_EVENT, 0, 50},
    {"the nearer of two before and after", {100, 150}, {}, 130000, OUT_EVENT, 0, 150},
    {"the nearer of two, the one before", {100, 150}, {}, 120000, OUT_EVENT, 0, 100},
    {"a tie goes to the one reached by the walk", {100, 300}, {}, 200000, OUT_EVENT, 0, 100},
    {"the next one too far: the one before", {100, 300}, {}, 150000, OUT_EVENT, 0, 100},
    {"past the last: the last", {100, 300}, {}, 350000, OUT_EVENT, 0, 300},
    {"nothing near on either side", {100, 1000, 2000}, {}, 500000, OUT_EVENT, 1, kNone},
    {"a free landmark is found by its shown place", {100}, {Lm(180000, "mast")}, 175000, OUT_LANDMARK, 0, kNone},
    {"a commented event", {100, 110}, {Lm(110000, "box", 1)}, 101000, OUT_EVENT_COMMENT, 0, 110},
    {"a plain event passes over a comment", {100, 110}, {Lm(110000, "box", 1)}, 111000, OUT_EVENT, 0, 100},
    {"a wider pulse widens the window", {100, 5000}, {}, 2500000, OUT_EVENT, 0, 100, 30000},
    {"a narrow pulse keeps the 100 m window", {100}, {}, 200001, OUT_EVENT, 2, kNone, 500},
};

TEST_F(CombinedTable, VicinityWalk)
{
    for (const auto& c : kVicinity) {
        SCOPED_TRACE(c.rule);
        Place(0, c.events, c.landmarks);
        Probe().GetMeasParamsAddr(0)->pulseWidth = c.pulseWidth;
        // A new view for each row is needed: the merge is redone for a changed count, offset or
        // table, and rows such as {100, 150} and {100, 300} differ in content alone.
        CLandmarkEventTable view(&events_, &landmarks_, 0);
        EventDesc_st e{};
        // Values no row expects to find, so a result of 0 that left the objects unfilled would
        // fail the checks below.
        e.index = kNone;
        RefEvent_st l = Lm(-1, "");
        EXPECT_EQ(view.CheckVicinity(c.position, c.kind, e, l), c.result);
        if (c.result == 0 && c.eventIndex != kNone) {
            EXPECT_EQ(uint16_t{e.index}, c.eventIndex);
        }
        // The text is fixed, so a further row that finds a landmark must call it "mast" too or
        // bring its own expected text.
        if (c.result == 0 && c.eventIndex == kNone) {
            EXPECT_STREQ(l.text, "mast");
        }
    }
}

TEST_F(CombinedTable, CommentsAreAddedReplacedAndDeleted)
{
    Place(0, {1, 2, 3}, {Lm(2000, "free at the event's place")});
    // Ev(2) describes table event 1, at 2000 mm. The current event is set to 0, a different one,
    // so that the check after the call can tell whether it was restored.
    EventDesc_st second = Ev(2);
    ASSERT_EQ(events_.SetCurrentEvent(uint16_t{0}, -1), 0);

    ASSERT_EQ(view_.AddEventComment(&second, "first text"), 0);
    EXPECT_EQ(events_.GetCurrentEventIndex(-1), 0);  // restored
    auto lm = Landmarks();
    ASSERT_EQ(lm.size(), 2u);
    EXPECT_EQ(lm[0].bound, 1);  // a new one goes before one at its place
    EXPECT_EQ(lm[0].text, "first text");
    EXPECT_EQ(lm[1].bound, -1);

    // The event already has a comment, so its text is replaced and the table does not grow.
    ASSERT_EQ(view_.AddEventComment(&second, "a text longer than fifty-one characters is cut off here ...."), 0);
    lm = Landmarks();
    ASSERT_EQ(lm.size(), 2u);
    EXPECT_EQ(lm[0].text, "a text longer than fifty-one characters is cut off ");
    EXPECT_EQ(lm[0].text.size(), 51u);
    EXPECT_EQ(Entries(view_), "E0 E1+L0 L1 E2");

    EventDesc_st stranger = Ev(77);
    // An event that is not in the table is an error (2) when adding a comment, but deleting its
    // comment returns 0 and changes nothing.
    EXPECT_EQ(view_.AddEventComment(&stranger, "x"), 2);
    EXPECT_EQ(view_.DeleteEventComment(stranger), 0);
    EXPECT_EQ(Landmarks().size(), 2u);

    // The comment goes, not the free landmark that shares its place.
    ASSERT_EQ(view_.DeleteEventComment(second), 0);
    lm = Landmarks();
    ASSERT_EQ(lm.size(), 1u);
    EXPECT_EQ(lm[0].bound, -1);
    EXPECT_EQ(events_.GetCurrentEventIndex(-1), 1);  // left on the event
    EXPECT_EQ(view_.DeleteEventComment(second), 0);  // nothing bound: still 0
    EXPECT_EQ(Landmarks().size(), 1u);

    CLandmarkEventTable noLandmarks(&events_, nullptr, 0);
    EXPECT_EQ(noLandmarks.AddEventComment(&second, "x"), 1);
    EXPECT_EQ(noLandmarks.DeleteEventComment(second), 1);
}

TEST_F(CombinedTable, CommentOfAnotherEventAtTheSamePlaceStaysWithIt)
{
    // Events 0 and 1 share a place; event 0 has a comment.
    Place(0, {4, 4}, {Lm(4000, "event 0's", 0)});
    // Both events lie at 4000 mm, so position cannot tell them apart; only the sample index, 4 or
    // 5, does.
    EventDesc_st e1 = Ev(4);
    e1.index = 5;  // found by its sample index
    Probe().GetEventTableAddr(0)[1].index = 5;
    ASSERT_EQ(view_.AddEventComment(&e1, "event 1's"), 0);
    auto lm = Landmarks();
    ASSERT_EQ(lm.size(), 2u);
    // The new comment goes in front of the one at the same place, so event 0's comment moves from
    // landmark 0 to 1 while its binding stays 0.
    EXPECT_EQ(Entries(view_), "E0+L1 E1+L0");
    lm = Landmarks();
    EXPECT_EQ(lm[1].text, "event 0's");
    EXPECT_EQ(lm[1].bound, 0);
    EXPECT_EQ(lm[0].text, "event 1's");
    EXPECT_EQ(lm[0].bound, 1);

    // A comment whose event has gone from its place is taken over.
    Place(0, {4}, {Lm(4000, "orphan", 3)});
    EventDesc_st e0 = Ev(4);
    ASSERT_EQ(view_.AddEventComment(&e0, "adopted"), 0);
    lm = Landmarks();
    ASSERT_EQ(lm.size(), 1u);
    EXPECT_EQ(lm[0].bound, 0);
    EXPECT_EQ(lm[0].text, "adopted");
}

TEST_F(CombinedTable, AddEventKeepsCommentsOnTheirEvents)
{
    // Comments on events 1 (at 2000) and 2 (at 3000), a free landmark.
    Place(0, {1, 2, 3}, {Lm(1500, "free"), Lm(2000, "on 2000", 1), Lm(3000, "on 3000", 2)});
    ASSERT_EQ(Entries(view_), "E0 L0 E1+L1 E2+L2");
    // A new event at 2000 goes before the one there.
    EventDesc_st added = Ev(2);
    added.index = 2;
    // The new event takes table index 1, so every binding from 1 up must grow by one: 1 becomes 2
    // and 2 becomes 3. Unshifted, the comment "on 2000" would move to the new event. The free
    // landmark keeps -1.
    ASSERT_EQ(view_.AddEvent(&added), 0);
    ASSERT_EQ(events_.GetNumberOfEvents(-1), 4);
    EXPECT_EQ(events_.GetCurrentEventIndex(-1), 1);
    const auto lm = Landmarks();
    EXPECT_EQ(lm[0].bound, -1);
    EXPECT_EQ(lm[1].bound, 2);
    EXPECT_EQ(lm[2].bound, 3);
    EXPECT_EQ(Entries(view_), "E0 L0 E1 E2+L1 E3+L2");

    // One before all of them.
    EventDesc_st first = Ev(0);
    ASSERT_EQ(view_.AddEvent(&first), 0);
    EXPECT_EQ(Landmarks()[1].bound, 3);
    EXPECT_EQ(Landmarks()[2].bound, 4);

    CLandmarkEventTable noEvents(nullptr, &landmarks_, 0);
    EXPECT_EQ(noEvents.AddEvent(&first), 1);
}

TEST_F(CombinedTable, AddEventToAFullTableChangesNoBinding)
{
    std::vector<uint16_t> many;
    for (uint16_t i = 0; i < kMaxEvents; ++i)
        many.push_back(static_cast<uint16_t>(10 + i * 10));
    Place(0, many, {Lm(20000, "c", 1)});
    // Sample 15 belongs between 10 and 20, at table index 1, the very event the comment is bound
    // to. A shift made before the refusal would leave the binding at 2.
    EventDesc_st extra = Ev(15);
    EXPECT_EQ(view_.AddEvent(&extra), 2);
    EXPECT_EQ(Landmarks()[0].bound, 1);
    CLandmarkEventTable noLandmarks(&events_, nullptr, 0);
    EXPECT_EQ(noLandmarks.AddEvent(&extra), 1);  // the event table's own answer
}

TEST_F(CombinedTable, CommentOfAnEventTheRecalculationDropsBecomesFree)
{
    // The last event's after-window starts past the trace: the
    // recalculation ends the table before it.
    Place(0, {1, 15990}, {Lm(15990000, "at the end", 1)});
    // Ev gives 15995 here, still inside the 16000 samples, so the window has to be moved past the
    // end by hand.
    Probe().GetEventTableAddr(0)[1].splice.afterStart = 16005;
    EventDesc_st added = Ev(5);
    ASSERT_EQ(view_.AddEvent(&added), 0);
    EXPECT_EQ(EventIndexes(), (std::vector<uint16_t>{1, 5}));
    const auto lm = Landmarks();
    ASSERT_EQ(lm.size(), 1u);
    // A binding left at 1 would now name the new event at sample 5 and hand it a comment that is
    // not its own.
    EXPECT_EQ(lm[0].bound, -1);
    EXPECT_EQ(lm[0].text, "at the end");
}

TEST_F(CombinedTable, DeleteEventTakesItsCommentAndShiftsTheLater)
{
    Place(0, {1, 2, 3, 4}, {Lm(1000, "on 0", 0), Lm(2000, "on 1", 1), Lm(2500, "free"), Lm(3000, "on 2", 2),
                            Lm(4000, "on 3", 3)});
    // Table event 1 goes together with its comment. The later bindings drop by one, 2 to 1 and 3
    // to 2, while event 0's comment and the free landmark are untouched.
    ASSERT_EQ(view_.DeleteEvent(Ev(2)), 0);
    EXPECT_EQ(EventIndexes(), (std::vector<uint16_t>{1, 3, 4}));
    auto lm = Landmarks();
    ASSERT_EQ(lm.size(), 4u);
    EXPECT_EQ(lm[0].text, "on 0");
    EXPECT_EQ(lm[0].bound, 0);
    EXPECT_EQ(lm[1].text, "free");
    EXPECT_EQ(lm[1].bound, -1);
    EXPECT_EQ(lm[2].bound, 1);
    EXPECT_EQ(lm[3].bound, 2);
    EXPECT_EQ(Entries(view_), "E0+L0 L1 E1+L2 E2+L3");

    EXPECT_EQ(view_.DeleteEvent(Ev(99)), 2);
    EXPECT_EQ(EventIndexes().size(), 3u);
    CLandmarkEventTable noEvents(nullptr, &landmarks_, 0);
    EXPECT_EQ(noEvents.DeleteEvent(Ev(1)), 1);
}

TEST_F(CombinedTable, DeleteAllObjectsOfAKind)
{
    // One landmark of each sort: comment and free, each once before the start limit and once
    // behind it. The limit of 5000 hides what lies before 4995.
    const std::vector<RefEvent_st> lms = {Lm(500, "hidden note", 0), Lm(1500, "free"), Lm(20000, "note", 2),
                                          Lm(30000, "far free")};
    // Event 0 and its comment lie before the start limit.
    Place(0, {1, 10, 20}, lms);
    view_.RebuildTable(5000);
    ASSERT_EQ(Entries(view_), "E1 E2+L2 L3");
    EXPECT_EQ(view_.DeleteAllObjects(OUT_LANDMARK), 0);
    auto lm = Landmarks();
    ASSERT_EQ(lm.size(), 3u);  // the free one before the limit stays
    EXPECT_EQ(lm[1].text, "free");

    Place(0, {1, 10, 20}, lms);
    // The limit set above still holds, so only the comment shown, "note", goes; its event stays.
    EXPECT_EQ(view_.DeleteAllObjects(OUT_EVENT_COMMENT), 0);
    EXPECT_EQ(events_.GetNumberOfEvents(-1), 3);
    lm = Landmarks();
    ASSERT_EQ(lm.size(), 3u);
    EXPECT_EQ(lm[0].text, "hidden note");

    // With the events every comment goes, the hidden one too; free
    // landmarks stay.
    Place(0, {1, 10, 20}, lms);
    EXPECT_EQ(view_.DeleteAllObjects(OUT_EVENT), 0);
    // Event 0 goes too, although the limit hides it: unlike the two kinds above, deleting events
    // is not confined to the entries shown.
    EXPECT_EQ(events_.GetNumberOfEvents(-1), 0);
    lm = Landmarks();
    ASSERT_EQ(lm.size(), 2u);
    EXPECT_EQ(lm[0].text, "free");
    EXPECT_EQ(lm[1].text, "far free");
    // Lifts the limit, so that the free landmark at 1500 shows again.
    view_.RebuildTable(0);
    EXPECT_EQ(Entries(view_), "L0 L1");
}

TEST_F(CombinedTable, LandmarksAddedThroughTheViewAreFree)
{
    Place(0, {1}, {});
    // The record asks for a binding to event 0, which the view must drop: had it been kept, the
    // entries would read "E0+L0" instead of "L0 E0".
    RefEvent_st r = Lm(700, "pole", 0);
    ASSERT_EQ(view_.AddLandmark(&r), 0);
    EXPECT_EQ(Landmarks()[0].bound, -1);
    EXPECT_EQ(Entries(view_), "L0 E0");
    EXPECT_EQ(view_.DeleteLandmark(r), 0);
    EXPECT_EQ(Entries(view_), "E0");
    // Deleting a landmark that is no longer there returns 1, the same answer as a view without a
    // landmark table gives.
    EXPECT_EQ(view_.DeleteLandmark(r), 1);
    CLandmarkEventTable noLandmarks(&events_, nullptr, 0);
    EXPECT_EQ(noLandmarks.AddLandmark(&r), 1);
    EXPECT_EQ(noLandmarks.DeleteLandmark(r), 1);
    EXPECT_EQ(noLandmarks.CheckLmPositions(), 1);
}

}  // namespace
