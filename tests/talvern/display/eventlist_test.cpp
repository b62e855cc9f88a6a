// The event list model over the link trace of the panes' frame: the rows a
// build makes of events and sections, the refractive-index and scatter
// changes with their clamps and the position shift, the write-back of the
// sections and the events, the refusal of a twentieth section, and the row
// texts byte for byte.
#include "dravisk/model/hwdata.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/eventtable_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using eventtabletest::EventSpec;
using eventtabletest::EventTableFrame;
using eventtabletest::V;
using eventtabletest::PlaceEvents;
using eventtabletest::PlaceLandmark;
using eventtabletest::SetSections;

// At one sample per metre, sample i lies at i * 1000 mm, so sample 3000 is at 3000000 mm. The last
// sample is 15999.
constexpr uint16_t kSamples = 16000;   // 1 m apart
// The refractive index counts in steps of 0.00001, so 147110 is printed as 1.47110. The change of
// 1471 used in many cases is therefore 1 %.
constexpr uint32_t kIndex = 147110;
constexpr uint32_t kScatter = 48400;
using eventtabletest::kSampleTime;
constexpr double kC = 299792458.0;

// The start position assumes 1 m per sample whatever n is, so a section with another index still
// begins at start * 1000 mm. The last value is that same metre in 1/1000 mm.
RefIndex_st Section(uint16_t start, uint32_t n = kIndex, uint32_t scatter = kScatter)
{
    return RefIndex_st{start, static_cast<int32_t>(start) * 1000, n, scatter, 1000000};
}

// The Part's distance of `samples` intervals at index n.
int32_t Span(int64_t samples, uint32_t n)
{
    // Distance is time multiplied by the speed of light and divided by the index, here in mm; one
    // sample at kIndex gives about 1000. The cast cuts the fraction off instead of rounding, which
    // matters because the results are compared exactly.
    return static_cast<int32_t>(static_cast<long double>(samples) * kSampleTime * 299792458 / (n * 1e6L));
}

// A test places its events and sections in the shared record first and calls Build afterwards,
// because the model takes its rows from what is there at that moment.
class EventListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        eventtabletest::PrepareLinkTrace(DISPLAY_TRACE);
        frame = std::make_unique<EventTableFrame>();
        // The merged table counts from the trace's start: the limit of a
        // case before, which hid the events before an offset, stays in the
        // shared record.
        frame->RenewLandmarkEventTable()->RebuildTable(0);
        frame->view->SelectZoomWindow(0);
        frame->view->ZoomFullTrace();
        CDataObject().SetErrorNumber(0);
    }
    void TearDown() override
    {
        frame.reset();
        FreePhrases();
    }

    // A built model over what the test placed.
    std::unique_ptr<CEventListModel> Build()
    {
        // A function that returns a value cannot use ASSERT, so a failed build is reported with
        // EXPECT and the caller still receives the model.
        auto model = std::make_unique<CEventListModel>();
        EXPECT_EQ(model->BuildEventList(), 1);
        return model;
    }
    static std::vector<std::string> Lines(CEventListModel& model)
    {
        std::vector<std::string> lines;
        char line[128];
        char n[32];
        char s[32];
        // First() stands before the first row, so Next() is needed to reach it. Next() returns
        // false once the last row has been passed.
        model.First();
        while (model.Next()) {
            model.FormatEventLine(line, n, s);
            lines.push_back(std::string(line) + "|" + n + "|" + s);
        }
        return lines;
    }

    std::unique_ptr<EventTableFrame> frame;
};

TEST_F(EventListTest, ABuildPutsEverySectionStartOnARow)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> sectionStarts;
        std::vector<uint16_t> expectedRows;   // indexes, in order
        std::vector<bool> sectionRows;
    };
    // A section start gets no row of its own when an event lies fewer than 10 samples away on
    // either side: 3000 - 2991 and 3009 - 3000 are both 9, while 3000 - 2990 is 10 and gives a
    // row.
    const Case cases[] = {
        {"the first event within 10 samples of the start", {0}, {5, 3000, 9000}, {false, false, false}},
        {"the first event 10 samples away", {0}, {0, 10, 3000, 9000}, {true, false, false, false}},
        {"a section 9 samples before an event", {0, 2991}, {5, 3000, 9000}, {false, false, false}},
        {"a section 10 samples before an event", {0, 2990}, {5, 2990, 3000, 9000}, {false, true, false, false}},
        {"a section 9 samples after an event", {0, 3009}, {5, 3000, 9000}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t first = c.expectedRows[0] == 0 ? 10 : 5;
        PlaceEvents({{first, EVENT_REFLECTIVE, 40000}, {3000, EVENT_LOSS, 0, 200}, {9000, EVENT_FIBER_END, 14000}});
        std::vector<RefIndex_st> sections;
        for (size_t i = 0; i < c.sectionStarts.size(); ++i)
            sections.push_back(Section(c.sectionStarts[i], static_cast<uint32_t>(kIndex + i * 1000)));
        SetSections(sections);
        auto model = Build();
        ASSERT_EQ(model->GetRowCount(), c.expectedRows.size());
        for (uint16_t r = 0; r < model->GetRowCount(); ++r) {
            EXPECT_EQ(model->GetRow(r)->index, c.expectedRows[r]) << r;
            EXPECT_EQ(model->GetRow(r)->eventFlag == 0, c.sectionRows[r]) << r;
        }
        // The rows after the second section's start carry its index.
        if (c.sectionStarts.size() == 2) {
            const EventListNode* event3000 = nullptr;
            for (uint16_t r = 0; r < model->GetRowCount(); ++r)
                if (model->GetRow(r)->index == 3000)
                    event3000 = model->GetRow(r);
            ASSERT_NE(event3000, nullptr);
            // This holds even for the section at 3009, which starts behind the event: having no
            // row of its own, it passes its index to the event at 3000.
            EXPECT_EQ(event3000->refractiveIndex, kIndex + 1000);
            EXPECT_EQ(model->GetRow(static_cast<uint16_t>(model->GetRowCount() - 1))->refractiveIndex, kIndex + 1000);
        }
    }
}

TEST_F(EventListTest, EndsByThresholdAndFreeLandmarksAreNoRows)
{
    PlaceEvents({{100, EVENT_LOSS, 0, 150}, {4000, EVENT_REFLECTIVE, 45000}, {12000, EVENT_OUT_OF_RANGE, 0, 0,
                                                                             EVFLAG_OUT_OF_RANGE}});
    // This landmark is free and gets no row. The next one lies at the event on sample 4000 and
    // joins that event's row.
    PlaceLandmark(2000000, "manhole");
    PlaceLandmark(4000000, "patch panel", 1);
    SetSections({Section(0)});
    frame->RenewLandmarkEventTable();
    auto model = Build();
    ASSERT_EQ(model->GetRowCount(), 3u);   // the start, and the two events
    EXPECT_EQ(model->GetRow(0)->eventFlag, 0u);
    EXPECT_EQ(model->GetRow(1)->landmarkFlag, 0u);
    EXPECT_EQ(model->GetRow(2)->landmarkFlag, 1u);
    ASSERT_NE(model->GetRow(2)->landmark, nullptr);
    EXPECT_STREQ(model->GetRow(2)->landmark->text, "patch panel");

    // Written back after a change of the index: the events move, the end
    // stays at its index with the position of the new scale there, and the
    // landmark stays a landmark.
    model->ChangeRefIndex(0, CEventListModel::kLastRow, 1471);
    ASSERT_EQ(model->ApplyRefIndexes(), 1);
    CEventTable events;
    // The event at 12000 had no row in the model, so the write-back must carry it over instead of
    // storing the rows alone.
    ASSERT_EQ(events.GetNumberOfEvents(0), 3);
    const EventDesc_st* e = events.GetFirstEvent(0);
    EXPECT_EQ(V(e[0].index), 100);
    EXPECT_EQ(V(e[0].position), model->GetRow(1)->position);
    EXPECT_EQ(V(e[1].position), model->GetRow(2)->position);
    EXPECT_EQ(V(e[2].index), 12000);
    EXPECT_EQ(V(e[2].type), EVENT_OUT_OF_RANGE);
    RefIndex_st working[kNumSectors];
    CMeasParameters params;
    params.GetRefIndexes(working, -1);
    CLengthInfo scale;
    // Builds the scale afresh from the sections just stored, so the position of the rowless end is
    // checked against the record and not against the model's own figures.
    scale.Init(params.GetStartValue(-1), static_cast<int32_t>(params.GetStopValue(-1)), kSamples, working);
    EXPECT_EQ(V(e[2].position), scale.GetPositionFromIndex(12000));
    EXPECT_LT(V(e[2].position), 12000 * 1000);
    EXPECT_EQ(CLandmarkTable().GetNumberOfLandmarks(0), 2);
}

TEST_F(EventListTest, OneSectionIsStoredAsOneRecordAndItsEnd)
{
    PlaceEvents({{5, EVENT_REFLECTIVE, 40000}, {3000, EVENT_LOSS, 0, 200}});
    SetSections({Section(0)});
    auto model = Build();
    EXPECT_EQ(model->GetSampleTime(), kSampleTime);
    ASSERT_EQ(model->StoreRefIndexes(), 1);
    RefIndex_st working[kNumSectors];
    CMeasParameters().GetRefIndexes(working, -1);
    EXPECT_EQ(V(working[0].startIndex), 0);
    // Sample 0 stays at the start, although the first row is an event 5 m in.
    EXPECT_EQ(V(working[0].startPosition), 0);
    EXPECT_EQ(V(working[0].refractiveIndex), kIndex);
    EXPECT_EQ(V(working[0].scatterCoefficient), kScatter);
    // The formula of Span for a single interval, but in 1/1000 mm, hence the divisor 1000 in place
    // of 1e6. The fraction is cut off here as well.
    EXPECT_EQ(V(working[0].sampleDistance), static_cast<uint32_t>(kSampleTime * kC / (kIndex * 1000.0)));
    EXPECT_EQ(V(working[1].startIndex), kSectorEndMark);
    EXPECT_EQ(V(working[1].startPosition), 0);
}

TEST_F(EventListTest, IndexAndScatterStayWithinTheirRanges)
{
    PlaceEvents({{5, EVENT_REFLECTIVE, 40000}, {3000, EVENT_REFLECTIVE, 30000}, {9000, EVENT_FIBER_END, 14000}});
    // Both values start just under their upper limits. The index has 2 left to 200000, so adding 5
    // is clamped; the scatter has 50 left to 80000, which is exactly one step.
    SetSections({Section(0, 199998, 79950)});
    auto model = Build();
    model->ChangeRefIndex(0, CEventListModel::kLastRow, 5);
    EXPECT_EQ(model->GetRow(0)->refractiveIndex, 200000u);
    EXPECT_EQ(model->GetRow(2)->refractiveIndex, 200000u);
    // The change is a signed 16-bit number, so one call lowers the index by 32768 at most. From
    // 200000 three calls reach 101696, and the fourth would give 68928 and is stopped at 100000.
    for (int k = 0; k < 4; ++k)
        model->ChangeRefIndex(1, 1, -32768);
    EXPECT_EQ(model->GetRow(1)->refractiveIndex, 100000u);

    // One step up to 80.0 dB: the rows after the first follow by 0.05 dB;
    // a second step changes nothing.
    model->ChangeScatter(0, CEventListModel::kLastRow, 1);
    EXPECT_EQ(model->GetRow(0)->scatterCoefficient, 80000u);
    EXPECT_EQ(V(model->GetRow(1)->event->returnLoss), 30050);
    EXPECT_EQ(V(model->GetRow(2)->event->returnLoss), 14050);
    EXPECT_EQ(V(model->GetRow(0)->event->returnLoss), 40000);   // the first row's own event stays
    model->ChangeScatter(0, CEventListModel::kLastRow, 1);
    EXPECT_EQ(V(model->GetRow(1)->event->returnLoss), 30050);
    // Far below: 20.0 dB. The row after a run moves by the first row's change.
    model->ChangeScatter(0, 0, -32768);
    EXPECT_EQ(model->GetRow(0)->scatterCoefficient, 20000u);
    // The return loss follows the clamped change of 80000 - 20000, not the requested one, and has
    // no lower limit of its own here: it becomes -29950.
    EXPECT_EQ(V(model->GetRow(1)->event->returnLoss), 30050 - 60000);
}

TEST_F(EventListTest, ThePositionShiftIsTheMoveOfTheTracesEnd)
{
    PlaceEvents({{5, EVENT_REFLECTIVE, 40000}, {3000, EVENT_LOSS, 0, 200}, {9000, EVENT_FIBER_END, 14000}});
    SetSections({Section(0)});
    const int32_t lastBefore = frame->view->GetLengthInfo().GetPositionFromIndex(kSamples - 1);

    // Every row: the positions follow from the first row, and the end.
    {
        auto model = Build();
        const uint32_t n = kIndex + 1471;
        model->ChangeRefIndex(0, CEventListModel::kLastRow, 1471);
        // Row 0 is the event at sample 5 and stays fixed at 5000 mm. The others are measured from
        // it, so the event at 3000 is 2995 intervals away.
        EXPECT_EQ(model->GetRow(1)->position, 5000 + Span(2995, n));
        EXPECT_EQ(model->GetRow(2)->position, 5000 + Span(8995, n));
        const int32_t newLast = model->GetRow(2)->position + Span(kSamples - 1 - 9000, n);
        EXPECT_EQ(model->GetPositionShift(), newLast - lastBefore);
        // The 15994 intervals behind the first event shrink from about 15994 m to about 15836 m, a
        // shift of roughly -158 m.
        EXPECT_LT(model->GetPositionShift(), -150000);   // 1 % shorter
    }
    // A middle run: the row after it keeps its index and carries the shift.
    {
        auto model = Build();
        const int32_t before = model->GetRow(2)->position;
        // Rows 0 and 1 take the lower index, which stretches the way up to row 2. From sample 9000
        // on kIndex still holds, so the end moves only as far as row 2 does.
        model->ChangeRefIndex(0, 1, -1471);
        EXPECT_EQ(model->GetRow(2)->refractiveIndex, kIndex);
        EXPECT_EQ(model->GetRow(2)->position, 5000 + Span(8995, kIndex - 1471));
        EXPECT_GT(model->GetRow(2)->position, before);
        const int32_t newLast = model->GetRow(2)->position + Span(kSamples - 1 - 9000, kIndex);
        EXPECT_EQ(model->GetPositionShift(), newLast - lastBefore);
    }
}

// The trace's end is measured on the trace's own scale, with or without the
// trace view to give it, whatever setting the working copy holds.
TEST_F(EventListTest, AnUnchangedIndexShiftsNothingBesideAnotherWorkingSetting)
{
    PlaceEvents({{5, EVENT_REFLECTIVE, 40000}, {3000, EVENT_LOSS, 0, 200}, {9000, EVENT_FIBER_END, 14000}});
    SetSections({Section(0)});
    RefIndex_st setting[kNumSectors];
    CMeasParameters params;
    params.GetRefIndexes(setting, -1);
    // Gives the working copy a different index and about 4.5 m per sample. A model that measured
    // the trace's end with this setting would report a large shift for an unchanged index.
    setting[0] = RefIndex_st{0, 0, 146500, 51500, 4528621};
    ASSERT_EQ(params.SetRefIndexes(setting, -1), 0);
    CTraceViewDia* view = frame->view;
    for (const bool withView : {true, false}) {
        SCOPED_TRACE(withView ? "the trace view's scale" : "no trace view");
        // Taking the view away makes the model find the trace's scale by itself. The pointer is
        // put back after the loop, before the frame is torn down.
        frame->view = withView ? view : nullptr;
        auto model = Build();
        model->ChangeRefIndex(0, CEventListModel::kLastRow, 0);
        EXPECT_LT(std::abs(model->GetPositionShift()), 1000);   // within a sample
        model->ChangeRefIndex(0, CEventListModel::kLastRow, 1471);
        EXPECT_LT(model->GetPositionShift(), -150000);   // 1 % shorter
        EXPECT_GT(model->GetPositionShift(), -170000);
    }
    frame->view = view;
}

TEST_F(EventListTest, TheHorizontalOffsetFollowsTheRowsBeforeIt)
{
    PlaceEvents({{5, EVENT_REFLECTIVE, 40000}, {3000, EVENT_LOSS, 0, 200}, {9000, EVENT_FIBER_END, 14000}});
    SetSections({Section(0)});
    CTraceHandle().SetHorizontalOffset(4000000, 0);
    auto model = Build();
    EXPECT_EQ(model->GetOffsetPosition(), 4000000);
    model->ChangeRefIndex(0, CEventListModel::kLastRow, 1471);
    // The offset of 4000000 mm is sample 4000, between the rows at 3000 and 9000. It is measured
    // from the first row over 3995 intervals and ends near 3960 m.
    EXPECT_EQ(model->GetOffsetPosition(), 5000 + Span(4000 - 5, kIndex + 1471));
    ASSERT_EQ(model->ApplyRefIndexes(), 1);
    EXPECT_EQ(CTraceHandle().GetHorizontalOffset(0), model->GetOffsetPosition());
    EXPECT_EQ(frame->offset->GetOffset(), model->GetOffsetPosition());
}

TEST_F(EventListTest, EventsBeforeAHiddenOffsetSurviveTheWriteBack)
{
    PlaceEvents({{5, EVENT_REFLECTIVE, 40000}, {1000, EVENT_LOSS, 0, 100}, {3000, EVENT_LOSS, 0, 200},
                 {9000, EVENT_FIBER_END, 14000}});
    SetSections({Section(0)});
    CTraceHandle().SetHorizontalOffset(2000000, 0);
    // The offset was written straight to the trace, so the offset object has to read it again
    // before the events in front of it are hidden.
    frame->offset->Reload();
    frame->offset->SetEventsBeforeOffset(0);
    // The table view's fill leaves out what lies before the offset.
    frame->table->FillEventTable();
    auto model = Build();
    ASSERT_EQ(model->GetRowCount(), 3u);   // the start, the events at 3 and 9 km
    model->ChangeRefIndex(0, CEventListModel::kLastRow, 1471);
    ASSERT_EQ(model->ApplyRefIndexes(), 1);
    CEventTable events;
    ASSERT_EQ(events.GetNumberOfEvents(0), 4);
    const EventDesc_st* e = events.GetFirstEvent(0);
    // The two hidden events have no rows, so they keep their old positions to the millimetre,
    // while the visible ones move with the new index.
    EXPECT_EQ(V(e[0].position), 5000);
    EXPECT_EQ(V(e[1].position), 1000000);
    EXPECT_EQ(V(e[2].index), 3000);
    EXPECT_EQ(V(e[3].index), 9000);
    EXPECT_LT(V(e[3].position), 9000000);
}

TEST_F(EventListTest, ATwentiethSectionIsRefusedAndNothingChanges)
{
    std::vector<EventSpec> specs;
    for (uint16_t i = 0; i < 20; ++i)
        specs.push_back({static_cast<uint16_t>(100 + i * 500), EVENT_LOSS, 0, 100});
    PlaceEvents(specs);
    SetSections({Section(0)});
    // Copied by value, because GetFirstEvent points into the table that the write-back would
    // change.
    std::vector<EventDesc_st> eventsBefore(CEventTable().GetFirstEvent(0), CEventTable().GetFirstEvent(0) + 20);
    RefIndex_st workingBefore[kNumSectors];
    CMeasParameters().GetRefIndexes(workingBefore, -1);

    // 19 sections are stored (the start, 17 single rows, the rest); 20 are
    // not.
    {
        auto model = Build();
        ASSERT_EQ(model->GetRowCount(), 21u);
        // Each of the 17 rows gets a different change, from 20 to 180, so no two neighbours share
        // an index and merge into one section. Rows 0 and 1 form the first section and rows 19 and
        // 20 the last: 1 + 17 + 1 = 19.
        for (uint16_t r = 2; r < 19; ++r)
            model->ChangeRefIndex(r, r, static_cast<int16_t>(r * 10));
        EXPECT_EQ(model->StoreRefIndexes(), 1);
        RefIndex_st working[kNumSectors];
        CMeasParameters().GetRefIndexes(working, -1);
        EXPECT_NE(V(working[18].startIndex), kSectorEndMark);
        EXPECT_EQ(V(working[19].startIndex), kSectorEndMark);
        CMeasParameters().SetRefIndexes(workingBefore, -1);
    }
    auto model = Build();
    // One row more than before, 2 to 19, makes 1 + 18 + 1 = 20 sections. The refusal must come
    // before any write, as the comparisons of sections and events below demand.
    for (uint16_t r = 2; r < 20; ++r)
        model->ChangeRefIndex(r, r, static_cast<int16_t>(r * 10));
    EXPECT_EQ(model->ApplyRefIndexes(), 0);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 342);
    RefIndex_st working[kNumSectors];
    CMeasParameters().GetRefIndexes(working, -1);
    EXPECT_EQ(std::memcmp(working, workingBefore, sizeof working), 0);
    EXPECT_EQ(std::memcmp(CEventTable().GetFirstEvent(0), eventsBefore.data(), 20 * sizeof(EventDesc_st)), 0);
}

TEST_F(EventListTest, RowTextsByteForByte)
{
    PlaceEvents({
        {5, EVENT_REFLECTIVE, 45230, 512, EVFLAG_ADDED},
        {1234, EVENT_LOSS, 0, 87, EVFLAG_MODIFIED},
        {3000, EVENT_REFLECTIVE, 62340, 0, EVFLAG_SATURATED},
        {4000, EVENT_REFLECTIVE, 15000, 300, EVFLAG_SATURATED | EVFLAG_OUT_OF_RANGE},
        {5000, static_cast<event_type>(4), 32100, -120, EVFLAG_OUT_OF_RANGE},
        {6000, static_cast<event_type>(6), 0, 1000},
        {7000, EVENT_GAIN, 0, -250},
        {9000, EVENT_FIBER_END, 14000, 0},
    });
    // The second section starts 500 samples before the next event, so it gets a row of its own and
    // the rows after it carry its index and scatter.
    SetSections({Section(0), Section(6500, 146800, 50100)});
    auto model = Build();
    // The letter after the number shows the flag: a for added, m for modified, o for out of range.
    // A saturated return loss of 62340 prints as >-62.34. Out of range puts it in brackets, and
    // with both flags one decimal is left, so 15000 becomes (>-15.0).
    const std::vector<std::string> expected = {
        " 1 a Reflective     0.0050    -45.23     0.512 |1.47110|    48.4",
        " 2 m Non-Refl.      1.2340      -.--     0.087 |1.47110|    48.4",
        " 3   Reflective     3.0000   >-62.34     -.--- |1.47110|    48.4",
        " 4 o Reflective     4.0000  (>-15.0)     -.--- |1.47110|    48.4",
        " 5 o Bend           5.0000  (-32.10)     -.--- |1.47110|    48.4",
        " 6   Landmark       6.0000      -.--     1.000 |1.47110|    48.4",
        " 7   --             6.5000|1.46800|    50.1",
        " 8   Gain           7.0000      -.--    -0.250 |1.46800|    50.1",
        " 9   Fiber End      9.0000    -14.00     -.--- |1.46800|    50.1",
    };
    // The section row has its own format: no loss fields.
    const std::vector<std::string> lines = Lines(*model);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
    char line[128];
    // Kilo-feet, and event positions from the horizontal offset.
    SetLengthUnitName(1);
    CTraceHandle().SetHorizontalOffset(1000, 0);
    auto offsetModel = Build();
    offsetModel->First();
    offsetModel->Next();
    offsetModel->FormatEventLine(line, nullptr, nullptr);
    // The event at 5000 mm is 4000 mm behind the offset of 1000 mm; 4 m are 13.12 feet, or 0.0131
    // kilo-feet.
    EXPECT_STREQ(line, " 1 a Reflective     0.0131    -45.23     0.512 ");
    // A section starts where the events' distances say: from the offset too.
    const std::vector<std::string> fromOffset = Lines(*offsetModel);
    ASSERT_EQ(fromOffset.size(), expected.size());
    // 6500000 - 1000 mm are 6499 m, which makes 21322.2 feet.
    EXPECT_EQ(fromOffset[6], " 7   --            21.3222|1.46800|    50.1");
    offsetModel->First();
    offsetModel->Next();
    // Each of the three buffers may be null. The result tells whether the model stands on a row,
    // which is no longer so after the loop below.
    EXPECT_EQ(offsetModel->FormatEventLine(nullptr, nullptr, nullptr), 1);
    while (offsetModel->Next()) {
    }
    EXPECT_EQ(offsetModel->FormatEventLine(line, nullptr, nullptr), 0);
}

TEST_F(EventListTest, NodeInfoAndTypeByRow)
{
    PlaceEvents({{50, EVENT_REFLECTIVE, 40000}, {3000, EVENT_LOSS, 0, 200}});
    SetSections({Section(0)});
    auto model = Build();
    uint16_t index = 1, before = 1;
    int32_t position = 1;
    // GetNodeInfo answers 0 for a section row just as for a row past the end. GetNodeType tells
    // them apart: it returns 1 with type 0 for the section row.
    EXPECT_EQ(model->GetNodeInfo(0, index, before, position), 0);   // the section start
    EXPECT_EQ(index, 0);
    EXPECT_EQ(model->GetNodeInfo(2, index, before, position), 1);
    EXPECT_EQ(index, 3000);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(position, 3000000);
    EXPECT_EQ(model->GetNodeInfo(3, index, before, position), 0);
    EXPECT_EQ(index + before + position, 0);
    uint32_t type = 9;
    EXPECT_EQ(model->GetNodeType(1, type, position), 1);
    EXPECT_EQ(type, EVENT_REFLECTIVE);
    EXPECT_EQ(model->GetNodeType(0, type, position), 1);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(model->GetNodeType(7, type, position), 0);
    EXPECT_EQ(type + position, 0);
}

}  // namespace
