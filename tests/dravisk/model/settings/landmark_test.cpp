/*
 * Exercises CLandmarkTable, a sorted list of at most 100 landmarks per trace, on top of the shared
 * record. The tests change the table through its methods and read it back through the getters or
 * as raw memory. A Probe reaches the same record directly, to plant counts, pulse widths or old
 * bytes that the methods then have to cope with. Trace argument -1 means the current trace. Calls
 * that return a status answer 0 for success and 1 for refusal, and a successful change also
 * signals events to this process and to other subscribers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dravisk/model/landmarktable.h"
#include "settings_test_util.h"
#include "tests/support/fresh_record.h"

using namespace settings_test;

namespace {

using LandmarkTable = testsupport::FreshRecord;

// The zeroed record leaves code empty, so a test can see what AddLandmark puts there. strncpy pads
// with zeros, so a text shorter than the field ends in one.
RefEvent_st Landmark(int32_t position, const char* text = "", int16_t eventIndex = -1)
{
    RefEvent_st r{};
    r.position = position;
    std::strncpy(r.text, text, sizeof r.text);
    r.eventIndex = eventIndex;
    return r;
}

// Reads the table's memory instead of calling GetLandmark per index, so the result shows the
// stored order, with as many entries as the reported count.
std::vector<int32_t> Positions(const CLandmarkTable& table)
{
    std::vector<int32_t> positions;
    const uint16_t n = table.GetNumberOfLandmarks(-1);
    const RefEvent_st* lm = table.GetMemoryPointer(-1);
    for (uint16_t i = 0; i < n; ++i)
        positions.push_back(lm[i].position);
    return positions;
}

std::string TextOf(const CLandmarkTable& table, uint16_t n)
{
    return table.GetMemoryPointer(-1)[n].text;
}

// The additions arrive as 500, 100, 300, 300, -20, which covers an empty table, the front, the
// middle and a place already taken.
TEST_F(LandmarkTable, AddKeepsTheTableSorted)
{
    CLandmarkTable table;
    ASSERT_EQ(table.AddLandmark(Landmark(500, "manhole")), 0);
    ASSERT_EQ(table.AddLandmark(Landmark(100, "building")), 0);
    ASSERT_EQ(table.AddLandmark(Landmark(300, "old")), 0);
    ASSERT_EQ(table.AddLandmark(Landmark(300, "new", 4)), 0);  // goes ahead of the one at its place
    ASSERT_EQ(table.AddLandmark(Landmark(-20, "before the start")), 0);
    EXPECT_EQ(Positions(table), (std::vector<int32_t>{-20, 100, 300, 300, 500}));
    // Positions cannot tell the two 300s apart, so the texts show that the later addition sits at
    // index 2 and the earlier one moved to 3.
    EXPECT_EQ(TextOf(table, 2), "new");
    EXPECT_EQ(TextOf(table, 3), "old");
    const RefEvent_st stored = table.GetLandmark(2, -1);
    // The braces pass a copy of the field, not a reference into the record, and would not compile
    // if the field were wider than int16_t.
    EXPECT_EQ(int16_t{stored.eventIndex}, 4);
    EXPECT_EQ(std::string(stored.code, 2), "OT");
}

// Indexes 0 to 51 keep their characters, 52 in all, and bytes 52 to 59 come out as zeros, although
// the source text has no terminator. The caller's code is overwritten too: 'X' goes in and OT is
// stored.
TEST_F(LandmarkTable, AddCutsTheTextToFiftyOneCharacters)
{
    CLandmarkTable table;
    RefEvent_st r = Landmark(1);
    std::memset(r.text, 'T', sizeof r.text);  // no NUL at all
    r.code[0] = 'X';
    ASSERT_EQ(table.AddLandmark(r), 0);
    EXPECT_EQ(TextOf(table, 0), std::string(52, 'T'));
    const RefEvent_st stored = table.GetLandmark(0, -1);
    for (int i = 52; i < 60; ++i)
        EXPECT_EQ(stored.text[i], '\0');
    EXPECT_EQ(std::string(stored.code, 2), "OT");
}

TEST_F(LandmarkTable, BoundedAtOneHundredAndStillSorted)
{
    CLandmarkTable table;
    // The fixed seed repeats the same positions on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> position(-1000000, 50000000);
    for (int i = 0; i < kMaxLandmarks; ++i)
        ASSERT_EQ(table.AddLandmark(Landmark(position(random))), 0) << i;
    // This copy is the reference for the refusals below: a rejected addition must leave all 100
    // positions as they were.
    auto before = Positions(table);
    EXPECT_EQ(before.size(), 100u);
    EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
    EXPECT_EQ(table.AddLandmark(Landmark(5)), 1);  // the 101st
    EXPECT_EQ(Positions(table), before);
    EXPECT_EQ(table.SetNumberOfLandmarks(101, -1), 1);
    EXPECT_EQ(table.GetNumberOfLandmarks(-1), 100);

    // A record that claims more than the table holds is read as full.
    Probe probe;
    probe.GetTraceHeaderAddr(0)->numLandmarks = 300;
    EXPECT_EQ(table.GetNumberOfLandmarks(-1), 100);
    EXPECT_EQ(table.AddLandmark(Landmark(5)), 1);
    RefEvent_st out{};
    // Index 150 is refused with 1, yet out still receives the last landmark.
    EXPECT_EQ(table.GetLandmark(150, out, -1), 1);
    EXPECT_EQ(int32_t{out.position}, before.back());
    EXPECT_EQ(table.DeleteLandmark(before.back()), 0);
    // The deletion counts down from the capped 100, not from the planted 300; 299 would still have
    // been read as 100.
    EXPECT_EQ(table.GetNumberOfLandmarks(-1), 99);
}

TEST_F(LandmarkTable, DeleteAndModify)
{
    CLandmarkTable table;
    for (int32_t p : {100, 200, 200, 300})
        ASSERT_EQ(table.AddLandmark(Landmark(p, "x")), 0);
    // Only an exact position matches: 250 lies between two entries and is refused. Of the two
    // entries at 200, a single call removes one.
    EXPECT_EQ(table.DeleteLandmark(250), 1);
    EXPECT_EQ(table.DeleteLandmark(200), 0);
    EXPECT_EQ(Positions(table), (std::vector<int32_t>{100, 200, 300}));
    // The freed place is cleared.
    const RefEvent_st freed = table.GetMemoryPointer(-1)[3];
    const RefEvent_st zero{};
    EXPECT_EQ(std::memcmp(&freed, &zero, sizeof zero), 0);

    // The second argument selects the landmark. The 999 inside the new record is ignored, so the
    // order cannot be upset by a modification.
    EXPECT_EQ(table.ModifyLandmark(Landmark(999, "renamed", 2), 200), 0);
    EXPECT_EQ(Positions(table), (std::vector<int32_t>{100, 200, 300}));  // keeps its place
    EXPECT_EQ(TextOf(table, 1), "renamed");
    EXPECT_EQ(int16_t{table.GetLandmark(1, -1).eventIndex}, 2);
    EXPECT_EQ(table.ModifyLandmark(Landmark(999, "nowhere"), 250), 1);
}

// The two forms of GetLandmark treat a bad index differently. With 10, 20, 30 stored and index 5
// asked for, the form with an out argument returns 1 and delivers the last, 30, while the form
// returning a record gives the first, 10. On an empty table the former leaves out alone and the
// latter returns position 0.
TEST_F(LandmarkTable, GetOutOfRange)
{
    CLandmarkTable table;
    RefEvent_st out = Landmark(77, "untouched");
    EXPECT_EQ(table.GetLandmark(0, out, -1), 1);
    EXPECT_STREQ(out.text, "untouched");
    const RefEvent_st empty = table.GetLandmark(0, -1);
    EXPECT_EQ(int32_t{empty.position}, 0);
    for (int32_t p : {10, 20, 30})
        ASSERT_EQ(table.AddLandmark(Landmark(p)), 0);
    EXPECT_EQ(table.GetLandmark(5, out, -1), 1);
    EXPECT_EQ(int32_t{out.position}, 30);
    EXPECT_EQ(table.GetLandmark(1, out, -1), 0);
    EXPECT_EQ(int32_t{out.position}, 20);
    EXPECT_EQ(int32_t{table.GetLandmark(5, -1).position}, 10);
}

TEST_F(LandmarkTable, VicinityWindowIsAHundredPulseWidths)
{
    CLandmarkTable table;
    Probe probe;
    RefEvent_st out = Landmark(-1);
    EXPECT_EQ(table.CheckVicinity(0, out), 1);  // empty table
    // The width is set after the table was built and still counts, since CheckVicinity reads it at
    // call time. 20000 * 100 gives 2,000,000 mm, and the limit itself is outside: 1,999,999 is a
    // hit, 2,000,000 is not.
    probe.GetMeasParamsAddr(-1)->pulseWidth = 20000;
    ASSERT_EQ(table.AddLandmark(Landmark(1000000, "near")), 0);
    struct Case {
        int32_t position;
        int16_t result;
    } cases[] = {
        {1000000 + 1999999, 0},
        {1000000 - 1999999, 0},
        {1000000 + 2000000, 1},
        {1000000 - 2000000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // Position -1 marks out as unwritten, so a miss can be seen to leave it alone.
        out = Landmark(-1);
        EXPECT_EQ(table.CheckVicinity(c.position, out), c.result);
        EXPECT_EQ(int32_t{out.position}, c.result == 0 ? 1000000 : -1);
    }
    // A short pulse still gives a 100,000 mm window.
    probe.GetMeasParamsAddr(-1)->pulseWidth = 10;
    // 10 * 100 would give only 1,000 mm, so the lower limit takes over, again with the limit
    // itself outside.
    EXPECT_EQ(table.CheckVicinity(1000000 + 99999, out), 0);
    EXPECT_EQ(table.CheckVicinity(1000000 + 100000, out), 1);
    // The nearest one; a tie keeps the earlier.
    ASSERT_EQ(table.AddLandmark(Landmark(1000100, "second")), 0);
    // 1000050 is 50 from both landmarks, whereas 1000080 is 80 from the first and 20 from the
    // second.
    EXPECT_EQ(table.CheckVicinity(1000050, out), 0);
    EXPECT_STREQ(out.text, "near");
    EXPECT_EQ(table.CheckVicinity(1000080, out), 0);
    EXPECT_STREQ(out.text, "second");
}

TEST_F(LandmarkTable, TraceArgumentsAndTheConstructor)
{
    Probe probe;
    // Trace 1 keeps a table; trace 2 has stale bytes but no landmarks.
    probe.GetTraceHeaderAddr(1)->numLandmarks = 1;
    probe.GetLandmarkTableAddr(1)[0] = Landmark(42, "kept");
    probe.GetLandmarkTableAddr(2)[5] = Landmark(43, "stale");
    // The constructor must run after the planting above: it clears the places of a trace whose
    // count is 0 and keeps those of a trace that has landmarks.
    CLandmarkTable table;
    EXPECT_STREQ(table.GetMemoryPointer(1)[0].text, "kept");
    EXPECT_EQ(int32_t{table.GetMemoryPointer(2)[5].position}, 0);

    ASSERT_EQ(table.SetCurrentTrace(1), 0);
    // Outside 0..3 is the current trace, not the last slot.
    EXPECT_EQ(table.GetNumberOfLandmarks(7), 1);
    EXPECT_EQ(table.GetNumberOfLandmarks(3), 0);
    // Trace 9 also falls back to the current trace, so the count of trace 1 is the one that drops
    // to 0.
    EXPECT_EQ(table.SetNumberOfLandmarks(0, 9), 0);
    EXPECT_EQ(uint16_t{probe.GetTraceHeaderAddr(1)->numLandmarks}, 0);
}

TEST_F(LandmarkTable, ChangesTellThisProcessAndTheOthers)
{
    CLandmarkTable table;
    EventWatch watch;
    OtherSubscriber otherNew(EV_LANDTBL_NEW, 0x7ff00002);
    OtherSubscriber otherChanged(EV_LANDTBL_CHANGED, 0x7ff00002);
    struct Case {
        const char* what;
        std::function<int16_t()> call;
        int16_t result;
    } cases[] = {
        {"add", [&] { return table.AddLandmark(Landmark(10)); }, 0},
        {"modify", [&] { return table.ModifyLandmark(Landmark(0, "m"), 10); }, 0},
        {"count", [&] { return table.SetNumberOfLandmarks(1, -1); }, 0},
        {"delete", [&] { return table.DeleteLandmark(10); }, 0},
        {"delete of nothing", [&] { return table.DeleteLandmark(10); }, 1},
        {"vicinity, silently", [&] { RefEvent_st out; return table.CheckVicinity(10, out); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        otherNew.Reset();
        otherChanged.Reset();
        EXPECT_EQ(c.call(), c.result);
        // The expected signals follow from the result alone: 0 means told, 1 means silence.
        const bool told = c.result == 0;
        // "changed" to this process, "new" to the others.
        EXPECT_EQ(watch.Take(), told ? Events{EV_LANDTBL_CHANGED} : Events{});
        EXPECT_EQ(otherNew.IsSet(), told);
        EXPECT_FALSE(otherChanged.IsSet());
    }
}

}  // namespace
