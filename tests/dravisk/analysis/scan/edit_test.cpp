// The event-table edits that end in a loss recalculation: adding, removing,
// modifying and declaring the fibre end, with their edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/communicate.h"
#include "dravisk/model/eventtable.h"
#include "tests/dravisk/analysis/scan/event_fixture.h"
#include "tests/dravisk/analysis/slot_fixture.h"

namespace {

using evfix::At;

// Checks the edits of a published event table against a synthetic trace. SetUp places the trace
// and prepares the length scale; a test then publishes records made by hand, edits them through
// the table object, and reads rows, current event and totals back from the shared record. The
// scale has to be ready before a record is made, because rows are ordered by a position computed
// from it. Return codes carry the outcome: 0 for done, 1 for a refused edit, 2 for a lock that
// could not be had.
class Edit : public ::testing::Test {
protected:
    void SetUp() override
    {
        samples_ = slotfix::PlaceFibre(evfix::Fibre());
        loss_.InitLength(&scale_, -1);
    }

    // A record at a sample with its position, as the user interface adds it.
    EventDesc_st Record(uint16_t index, event_type type)
    {
        EventDesc_st e = At(samples_, index, type);
        // At leaves the position at 0, and with that AddEvent would sort the record in front of
        // the others.
        e.position = scale_.GetPositionFromIndex(index);
        return e;
    }

    // Publishes records as they stand (positions filled).
    void Publish(std::vector<EventDesc_st> events)
    {
        // The vector is taken by value, so the caller's records keep their own positions.
        for (EventDesc_st& e : events)
            e.position = scale_.GetPositionFromIndex(e.index);
        ASSERT_EQ(table_.CopyEventsToSharedMem(events.data(), static_cast<uint16_t>(events.size()), nullptr, -1), 0);
    }

    // The standard table: a splice, a gain, a reflection and the end.
    void PublishFour()
    {
        // The fibre also has a real reflection at 2600 that is left out here, so that a test can
        // add or move an event to it and find a return loss to measure.
        Publish({At(samples_, 1400, EVENT_LOSS), At(samples_, 2000, EVENT_GAIN), At(samples_, 3200, EVENT_REFLECTIVE),
                 At(samples_, 3800, EVENT_FIBER_END)});
    }

    // Sample indexes in row order, so one comparison checks the count and the sorting together.
    std::vector<uint16_t> Indexes()
    {
        std::vector<uint16_t> out;
        for (uint16_t i = 0; i < table_.GetNumberOfEvents(-1); ++i)
            out.push_back(table_.GetFirstEvent(-1)[i].index);
        return out;
    }

    // Takes in all kMaxEvents rows, used or not, and the count behind them, so a stray write past
    // the last event shows too. The current event is not part of it and needs a check of its own.
    std::vector<unsigned char> TableBytes()
    {
        std::vector<unsigned char> b(sizeof(EventDesc_st) * kMaxEvents + 2);
        std::memcpy(b.data(), table_.GetFirstEvent(-1), sizeof(EventDesc_st) * kMaxEvents);
        const uint16_t n = table_.GetNumberOfEvents(-1);
        std::memcpy(b.data() + sizeof(EventDesc_st) * kMaxEvents, &n, 2);
        return b;
    }

    std::vector<uint16_t> samples_;
    CLengthInfo scale_;
    CLoss loss_;
    CEventTable table_;
    CScanTrace scan_;
};

TEST_F(Edit, AddedEventIsInsertedByPositionMadeCurrentAndRecalculated)
{
    PublishFour();
    CCommunicate comm;
    EventHandle changed = comm.GetEvTblChangedHandle();
    // Cleared after publishing, so that a set event can only come from the AddEvent below.
    changed->Reset();
    EventDesc_st reflection = Record(2600, EVENT_REFLECTIVE);
    // Marks a new event must not keep: the table is expected to drop MODIFIED and DELETED and to
    // set ADDED itself.
    reflection.flags = EVFLAG_MODIFIED | EVFLAG_DELETED | EVFLAG_DETECTED;
    ASSERT_EQ(table_.AddEvent(&reflection), 0);
    EXPECT_TRUE(changed->IsSet());
    EXPECT_EQ(Indexes(), (std::vector<uint16_t>{1400, 2000, 2600, 3200, 3800}));
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), 2);
    const EventDesc_st added = table_.GetFirstEvent(-1)[2];
    EXPECT_EQ(Val(added.flags) & (EVFLAG_ADDED | EVFLAG_MODIFIED | EVFLAG_DELETED), uint32_t{EVFLAG_ADDED});
    EXPECT_EQ(table_.GetEventStatus(2, -1), EVSTAT_ADDED);
    EXPECT_NEAR(added.returnLoss, 55000, 1000);  // measured, not copied
    // The gain's record was made without a loss, so a value near -200 must have been computed from
    // the trace.
    EXPECT_NEAR(table_.GetFirstEvent(-1)[1].spliceLoss, -200, 50);

    // At the position of an existing event: before it.
    ASSERT_EQ(table_.AddEvent(&reflection), 0);
    // Both records are the same, so only the current index tells the order: behind the first one
    // it would be 3.
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), 2);
    EXPECT_EQ(table_.GetNumberOfEvents(-1), 6);
    EXPECT_EQ(Val(table_.GetFirstEvent(-1)[2].flags) & EVFLAG_ADDED, uint32_t{EVFLAG_ADDED});
    EXPECT_EQ(Val(table_.GetFirstEvent(-1)[3].flags) & EVFLAG_ADDED, uint32_t{EVFLAG_ADDED});
}

TEST_F(Edit, AddingAfterTheFibreEndMakesTheEndAnEvent)
{
    struct Case {
        // A switch, not a sample: 1 keeps the peak At found, 0 clears it.
        uint16_t peak;
        event_type becomes;
    };
    for (const Case c : {Case{1, EVENT_REFLECTIVE}, Case{0, EVENT_LOSS}}) {
        SCOPED_TRACE(c.peak);
        EventDesc_st end = At(samples_, 3800, EVENT_FIBER_END);
        // The record's reflective flag stays set in both cases, so it is the peak that decides
        // between a reflection and a loss.
        if (c.peak == 0)
            end.reflex.peak = 0;
        Publish({At(samples_, 1400, EVENT_LOSS), end});
        EventDesc_st beyond = Record(4200, EVENT_LOSS);
        ASSERT_EQ(table_.AddEvent(&beyond), 0);
        ASSERT_EQ(Indexes(), (std::vector<uint16_t>{1400, 3800, 4200}));
        EXPECT_EQ(Val(table_.GetFirstEvent(-1)[1].type), c.becomes);
        EXPECT_EQ(table_.GetCurrentEventIndex(-1), 2);
        // No fibre end any more: no totals.
        EXPECT_EQ(scan_.GetTotalLength(-1), 0);
    }
}

TEST_F(Edit, AddingToAFullTableChangesNothing)
{
    std::vector<EventDesc_st> full;
    // Starting at 600 keeps the window before, which begins 500 samples earlier, inside the trace:
    // 600 - 500 = 100.
    for (uint16_t i = 0; i < kMaxEvents; ++i)
        full.push_back(At(samples_, static_cast<uint16_t>(600 + 10 * i), EVENT_LOSS));
    Publish(full);
    const auto before = TableBytes();
    EventDesc_st more = Record(3000, EVENT_LOSS);
    EXPECT_EQ(table_.AddEvent(&more), 1);
    EXPECT_EQ(TableBytes(), before);
}

TEST_F(Edit, RemovingTheLastTheOnlyOrAMiddleEvent)
{
    PublishFour();
    ASSERT_EQ(table_.SetCurrentEvent(3, -1), 0);  // the end
    ASSERT_EQ(table_.DeleteCurrentEvent(true), 0);
    EXPECT_EQ(Indexes(), (std::vector<uint16_t>{1400, 2000, 3200}));
    // Row 3 is gone, so the current event steps back to the last row left.
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), 2);  // the new last
    EXPECT_EQ(Val(table_.GetFirstEvent(-1)[3].index), 0);  // its place cleared
    EXPECT_EQ(scan_.GetTotalLength(-1), 0);

    ASSERT_EQ(table_.SetCurrentEvent(0, -1), 0);
    ASSERT_EQ(table_.DeleteCurrentEvent(true), 0);
    EXPECT_EQ(Indexes(), (std::vector<uint16_t>{2000, 3200}));
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), 0);  // names the follower

    Publish({At(samples_, 3800, EVENT_FIBER_END)});
    ASSERT_EQ(table_.SetCurrentEvent(0, -1), 0);
    ASSERT_EQ(table_.DeleteCurrentEvent(true), 0);
    EXPECT_EQ(table_.GetNumberOfEvents(-1), 0);
    // With no row left to step to, there is no current event, and a further delete is refused.
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), kNoCurrentEvent);
    EXPECT_EQ(table_.DeleteCurrentEvent(true), 1);  // nothing current
}

TEST_F(Edit, ModifiedEventIsSortedInAndTheCurrentEventStaysTheSame)
{
    PublishFour();
    ASSERT_EQ(table_.SetCurrentEvent(1, -1), 0);  // the gain at 2000
    // Event 0 moves from 1400 to the reflection at 2600.
    EventDesc_st moved = Record(2600, EVENT_REFLECTIVE);
    moved.flags = EVFLAG_ADDED | EVFLAG_DELETED | EVFLAG_DETECTED;
    ASSERT_EQ(table_.ModifyEvent(0, &moved), 0);
    EXPECT_EQ(Indexes(), (std::vector<uint16_t>{2000, 2600, 3200, 3800}));
    // The current event follows its record, not its row: 1400 leaves row 0 for 2600, and the gain
    // at 2000 moves up from row 1 to row 0.
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), 0);
    EXPECT_EQ(Val(table_.GetCurrentEvent(-1).index), 2000);
    EXPECT_EQ(table_.GetEventStatus(1, -1), EVSTAT_MODIFIED);
    EXPECT_EQ(Val(table_.GetFirstEvent(-1)[1].flags) & (EVFLAG_ADDED | EVFLAG_DELETED), 0u);
    EXPECT_NEAR(table_.GetFirstEvent(-1)[1].returnLoss, 55000, 1000);

    // By record: the reflection at 3200 is current while the gain at 2000
    // moves behind it.
    ASSERT_EQ(table_.SetCurrentEvent(2, -1), 0);
    // Only the index is filled in: it is enough to find the row to replace.
    EventDesc_st old{};
    old.index = 2000;
    EventDesc_st later = Record(3500, EVENT_LOSS);
    ASSERT_EQ(table_.ModifyEvent(&old, &later), 0);
    // The current reflection at 3200 goes from row 2 to row 1, as 2000 leaves from before it and
    // returns as 3500 behind it.
    EXPECT_EQ(Indexes(), (std::vector<uint16_t>{2600, 3200, 3500, 3800}));
    EXPECT_EQ(Val(table_.GetCurrentEvent(-1).index), 3200);

    // Row 4 is one past the last of four, and no event lies at 1234: both forms refuse and leave
    // the current event alone.
    EXPECT_EQ(table_.ModifyEvent(4, &later), 1);
    old.index = 1234;
    EXPECT_EQ(table_.ModifyEvent(&old, &later), 1);
    EXPECT_EQ(Val(table_.GetCurrentEvent(-1).index), 3200);
}

TEST_F(Edit, DeclaringTheEndDropsWhatFollows)
{
    PublishFour();
    const int32_t cumulative = table_.GetFirstEvent(-1)[1].cumulativeLoss;
    EXPECT_EQ(table_.DeclareEnd(3), 1);  // already the end
    EXPECT_EQ(table_.DeclareEnd(4), 1);
    // Row 1 is the gain at 2000; the reflection at 3200 and the old end at 3800 go.
    ASSERT_EQ(table_.DeclareEnd(1), 0);
    ASSERT_EQ(table_.GetNumberOfEvents(-1), 2);
    const EventDesc_st end = table_.GetFirstEvent(-1)[1];
    EXPECT_EQ(Val(end.type), EVENT_FIBER_END);
    EXPECT_EQ(Val(end.spliceLoss), 30000);
    EXPECT_EQ(Val(end.attenuation), 0);
    EXPECT_EQ(Val(end.reflex.peak), 0);  // not reflective
    EXPECT_EQ(Val(end.flags) & (EVFLAG_FIBER_END | EVFLAG_MODIFIED | EVFLAG_ADDED), uint32_t{EVFLAG_FIBER_END | EVFLAG_MODIFIED});
    // The fibre now ends at sample 2000, so the total length must follow the new end and not the
    // dropped one.
    EXPECT_EQ(scan_.GetTotalLength(-1), Val(end.position));
    EXPECT_EQ(scan_.GetTotalInsLoss(-1), cumulative);
}

TEST_F(Edit, LockHeldElsewhereChangesNothing)
{
    PublishFour();
    ASSERT_EQ(table_.SetCurrentEvent(1, -1), 0);
    const auto before = TableBytes();
    // Taken only after the table, the current event and the byte copy are set up, since publishing
    // needs this mutex; it stays held to the end of the test.
    slotfix::HeldElsewhere held("__EventtableMutex");
    ASSERT_TRUE(held.Held());
    EventDesc_st e = Record(2600, EVENT_REFLECTIVE);
    // Each edit below would be valid with the lock free, so a 2 can only mean the lock.
    EXPECT_EQ(table_.AddEvent(&e), 2);
    EXPECT_EQ(table_.DeleteCurrentEvent(true), 2);
    EXPECT_EQ(table_.ModifyEvent(0, &e), 2);
    EXPECT_EQ(table_.DeclareEnd(0), 2);
    EXPECT_EQ(TableBytes(), before);
    EXPECT_EQ(table_.GetCurrentEventIndex(-1), 1);
}

}  // namespace
