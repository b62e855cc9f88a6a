// The section editor of the event table, opened as its commands open it and
// driven by the knob and its soft keys: choosing a run one line per turn,
// changing its value by the full count, wrapping after the last run, the
// column keys, cancel and accept with what they leave in the data model,
// the refusal of a twentieth section, and the rows' own objects.
#include "dravisk/model/hwdata.h"
#include "talvern/display/eventlistmodel.h"
#include "talvern/display/sectioneditor.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/support/lock_held_elsewhere.h"
#include "tests/talvern/display/eventtable_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using eventtabletest::EventTableFrame;
using eventtabletest::V;
using eventtabletest::PlaceEvents;
using eventtabletest::PlaceLandmark;
using eventtabletest::SetSections;
using namespace std::chrono_literals;


// The second member is the start in samples times 1000, so sample 3000 lies at 3000000, shown as
// 3.0000 km. The index is held in steps of 0.00001 (147110 is 1.47110) and the scatter in
// thousandths (48400 is 48.4).
RefIndex_st Section(uint16_t start, uint32_t n = 147110, uint32_t scatter = 48400)
{
    return RefIndex_st{start, static_cast<int32_t>(start) * 1000, n, scatter, 1000000};
}

class SectionEditorTest : public ::testing::Test {
protected:
    // The trace, its sections and its events are in the data model before the frame is built over
    // them. The error number is cleared last, so a number found later comes from the test itself
    // and not from the preparation.
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        eventtabletest::PrepareLinkTrace(DISPLAY_EVENT_TABLE);
        SetSections({Section(0)});
        // Rows: the start (a section row), four events.
        PlaceEvents({{100, EVENT_REFLECTIVE, 45000, 300}, {3000, EVENT_LOSS, 0, 200, 0, 1100, 210},
                     {6000, EVENT_REFLECTIVE, 38000, 500, 0, 2400, 205}, {9000, EVENT_FIBER_END, 14000, 0, 0, 3300}});
        frame = std::make_unique<EventTableFrame>();
        frame->view->SelectZoomWindow(0);
        frame->view->ZoomFullTrace();
        frame->ShowTableView();
        CDataObject().SetErrorNumber(0);
    }
    // The frame is destroyed while the phrases are still loaded, so no window outlives the texts
    // it was built with.
    void TearDown() override
    {
        frame.reset();
        FreePhrases();
    }

    // Opens the editor on one column and fetches the knob handler that is current after the frame
    // has settled. The cast also proves that the editor's own handler took over the knob. A test
    // that opens the editor again gets a fresh pointer here.
    void Open(uint32_t field)
    {
        ASSERT_EQ(OpenSectionEditor(*frame->table, field), 0);
        frame->Settle();
        knob = dynamic_cast<CRefrIndexRPGHandler*>(frame->m_pCurrentRPGHandler);
        ASSERT_NE(knob, nullptr);
    }
    // Goes to whichever handler is current at the moment of the press, not to the pointer kept by
    // Open.
    void Press() { frame->m_pCurrentRPGHandler->Push(); }
    void SoftKey(int key) { PressCurrentSoftKey(key); }
    // Collects the selected rows of one list in ascending order, so a run from 2 to 4 reads {2, 3,
    // 4}. An empty result means that the column has no selection.
    std::vector<int> Selected(uint16_t list)
    {
        std::vector<int> rows;
        QListWidget* l = frame->List(list);
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->isSelected())
                rows.push_back(i);
        return rows;
    }
    std::string Text(uint16_t list, int row) { return frame->List(list)->item(row)->text().toStdString(); }

    std::unique_ptr<EventTableFrame> frame;
    // Borrowed from the frame, which must outlive it; null until Open has succeeded.
    CRefrIndexRPGHandler* knob = nullptr;
};

TEST_F(SectionEditorTest, TheEditorShowsThreeListsInPlaceOfTheTable)
{
    Open(CRefrIndexRPGHandler::kRefIndexField);
    EXPECT_EQ(frame->table->GetEditMode(), 1u);
    EXPECT_EQ(frame->menus.eventTableOption, 1);
    EXPECT_FALSE(frame->List(CEventTableDia::kTableList)->isVisible());
    for (uint16_t id : {CEventTableDia::kRowsList, CEventTableDia::kRefIndexList, CEventTableDia::kScatterList})
        EXPECT_TRUE(frame->List(id)->isVisible()) << id;
    // Four events and the start row in front of them: row r shows event r - 1, and row 0 is the
    // start.
    EXPECT_EQ(frame->table->GetLineCount(), 5);
    EXPECT_EQ(Text(CEventTableDia::kRowsList, 0), " 1   --             0.0000");
    EXPECT_EQ(Text(CEventTableDia::kRowsList, 2), " 3   Non-Refl.      3.0000      -.--     0.200 ");
    EXPECT_EQ(Text(CEventTableDia::kRefIndexList, 2), "1.47110");
    EXPECT_EQ(Text(CEventTableDia::kScatterList, 2), "    48.4");
    // Odd states belong to the refractive index: 1 chooses the first row, 3 extends the run, 5
    // changes the value. In the scatter column 0 chooses and 4 changes the value.
    EXPECT_EQ(knob->GetState(), 1u);
    EXPECT_EQ(Selected(CEventTableDia::kRefIndexList), std::vector<int>{0});
    EXPECT_TRUE(Selected(CEventTableDia::kScatterList).empty());
    EXPECT_EQ(frame->m_pCurrentSKeyHandler->GetLabelPage(), CRefrIndexSKeyHandler::kLabelPage);
    // The start row has no event kind, so dashes stand in its place before the distance.
    EXPECT_EQ(frame->info->GetWindowText(), "--- at   0.0000 km");

    // The picture is written only when the environment names a directory; no expectation depends
    // on it.
    const QImage screen = frame->main->grab().toImage();
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        screen.save((std::filesystem::path(dir) / "section_editor.png").c_str());
}

TEST_F(SectionEditorTest, ChoosingMovesOneLinePerTurnAndEditingTakesTheWholeCount)
{
    Open(CRefrIndexRPGHandler::kRefIndexField);
    struct Step {
        const char* what;
        int detents;    // 0: a press
        uint16_t row;
        uint32_t state;
        std::vector<int> selected;   // in the refractive-index list
    };
    // The steps build on each other: each starts from the row and state the previous one left, so
    // inserting or reordering one changes what all the later ones must expect. Negative counts go
    // down the list. While choosing, only the sign counts: -5 and -1 both move one row.
    const Step steps[] = {
        {"a big turn down moves one line", -5, 1, 1, {1}},
        {"and up again", 4, 0, 1, {0}},
        {"not above the first", 2, 0, 1, {0}},
        {"down to the second event", -1, 1, 1, {1}},
        {"", -1, 2, 1, {2}},
        {"the press anchors the run", 0, 2, 3, {2}},
        {"extending down selects", -3, 3, 3, {2, 3}},
        {"", -1, 4, 3, {2, 3, 4}},
        {"not past the last line", -1, 4, 3, {2, 3, 4}},
        {"up unselects", 1, 3, 3, {2, 3}},
        {"not above the anchor", 1, 2, 3, {2}},
        {"", 1, 2, 3, {2}},
        {"", -1, 3, 3, {2, 3}},
        {"the press ends the choice", 0, 3, 5, {2, 3}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.detents == 0)
            Press();
        else
            frame->TurnKnob(s.detents);
        EXPECT_EQ(knob->GetRow(), s.row);
        EXPECT_EQ(knob->GetState(), s.state);
        EXPECT_EQ(Selected(CEventTableDia::kRefIndexList), s.selected);
    }
    // Neither the turns nor the second press moved the anchor: the run is rows 2 to 3, between
    // anchor and current row.
    EXPECT_EQ(knob->GetAnchor(), 2);
    // The markers went to the row after the run: the fibre end.
    EXPECT_EQ(CMarkerData().GetPosMarker(2), 9000);
    // Editing: the full squared count, rows 2 and 3, the end follows.
    const int32_t endBefore = frame->table->GetModel()->GetRow(4)->position;
    // Three detents squared give 9 steps of 0.00001, so 147110 becomes 147119 in both rows of the
    // run. Rows 1 and 4 on either side of it must keep 147110.
    frame->TurnKnob(3);   // 9 units
    EXPECT_EQ(Text(CEventTableDia::kRefIndexList, 2), "1.47119");
    EXPECT_EQ(Text(CEventTableDia::kRefIndexList, 3), "1.47119");
    EXPECT_EQ(Text(CEventTableDia::kRefIndexList, 4), "1.47110");
    EXPECT_EQ(Text(CEventTableDia::kRefIndexList, 1), "1.47110");
    // The square keeps the sign of the turn: one detent back takes off 1, from 147119 to 147118.
    frame->TurnKnob(-1);
    EXPECT_EQ(Text(CEventTableDia::kRefIndexList, 2), "1.47118");
    // A higher index means slower light, hence a shorter distance for the same travel time. The
    // rows of the run cover samples 3000 to 9000, so the end behind them comes nearer.
    EXPECT_LT(frame->table->GetModel()->GetRow(4)->position, endBefore);
    // Rewriting the values in the list must not lose the selection of the run.
    EXPECT_EQ(Selected(CEventTableDia::kRefIndexList), (std::vector<int>{2, 3}));
    // The press starts the next run at the row after this one.
    Press();
    EXPECT_EQ(knob->GetState(), 1u);
    EXPECT_EQ(knob->GetRow(), 4);
    // The anchor falls back to 0 until the next press sets it, although the current row is already
    // 4.
    EXPECT_EQ(knob->GetAnchor(), 0);
    EXPECT_EQ(Selected(CEventTableDia::kRefIndexList), std::vector<int>{4});
    // Only the kind of event is compared, because its distance has changed with the edit.
    EXPECT_EQ(frame->info->GetWindowText().left(9), "Fiber End");
}

TEST_F(SectionEditorTest, ARunToTheLastLineWrapsToTheFirst)
{
    Open(CRefrIndexRPGHandler::kScatterField);
    EXPECT_EQ(Selected(CEventTableDia::kScatterList), std::vector<int>{0});
    // Three turns, one row each, lead from row 0 to row 3.
    for (int i = 0; i < 3; ++i)
        frame->TurnKnob(-1);
    Press();   // anchor 3
    frame->TurnKnob(-1);
    ASSERT_EQ(knob->GetRow(), 4);
    Press();   // the run 3..4 ends on the last line: the markers go to it
    EXPECT_EQ(knob->GetState(), 4u);
    // No row follows the run, so the marker takes the last row itself, at sample 9000, instead of
    // the row after it.
    EXPECT_EQ(CMarkerData().GetPosMarker(2), 9000);
    // Two detents squared are 4 steps, and 48.4 plus 0.4 gives 48.8 in rows 3 and 4. Row 2, in
    // front of the run, stays as it was.
    frame->TurnKnob(2);   // 4 steps of 0.1 dB
    EXPECT_EQ(Text(CEventTableDia::kScatterList, 3), "    48.8");
    EXPECT_EQ(Text(CEventTableDia::kScatterList, 4), "    48.8");
    EXPECT_EQ(Text(CEventTableDia::kScatterList, 2), "    48.4");
    Press();
    EXPECT_EQ(knob->GetState(), 0u);
    // The row after 4 would be 5, which does not exist, so the next run starts at row 0 in the
    // same column.
    EXPECT_EQ(knob->GetRow(), 0);
    EXPECT_EQ(Selected(CEventTableDia::kScatterList), std::vector<int>{0});
}

TEST_F(SectionEditorTest, SoftKey1WhileEditingTheScatterStartsTheIndexColumnAtRow0)
{
    Open(CRefrIndexRPGHandler::kScatterField);
    frame->TurnKnob(-1);
    Press();
    frame->TurnKnob(-1);
    Press();
    ASSERT_EQ(knob->GetState(), 4u);
    // The soft key abandons the run of rows 1 to 2. A press would have gone on to row 3 of the
    // scatter; the key changes the column and starts again at the top, with the old column's
    // selection cleared.
    SoftKey(1);
    EXPECT_EQ(knob->GetState(), 1u);
    EXPECT_EQ(knob->GetRow(), 0);
    EXPECT_EQ(knob->GetAnchor(), 0);
    EXPECT_TRUE(Selected(CEventTableDia::kScatterList).empty());
    EXPECT_EQ(Selected(CEventTableDia::kRefIndexList), std::vector<int>{0});
    SoftKey(2);
    EXPECT_EQ(knob->GetState(), 0u);
    // The focus on a column's list selects it too.
    frame->List(CEventTableDia::kRefIndexList)->setFocus();
    // Lets the focus change reach the editor before the state is read.
    frame->Settle();
    EXPECT_EQ(knob->GetState(), 1u);
}

// The working copy holds the trace's sections, or another setting's (a
// trace kept over a restart beside the power-on setting, parameters set for
// the next measurement): a cancel moves nothing of the trace.
TEST_F(SectionEditorTest, CancelLeavesEventsAndSectionsAsTheyWere)
{
    struct Case {
        const char* what;
        // True when the working copy is given values that differ from those of the trace.
        bool apart;
    };
    for (const Case c : {Case{"the trace's sections in the working copy", false},
                         Case{"another setting's in the working copy", true}}) {
        SCOPED_TRACE(c.what);
        // Done again in each pass, so the second case starts from the same sections as the first.
        SetSections({Section(0)});
        RefIndex_st setting[kNumSectors];
        // Index -1 addresses the working copy and index 0 the trace. All entries are read first,
        // so that changing entry 0 below leaves the others as they were.
        CMeasParameters().GetRefIndexes(setting, -1);
        if (c.apart) {
            setting[0] = RefIndex_st{0, 0, 146500, 51500, 4528621};
            ASSERT_EQ(CMeasParameters().SetRefIndexes(setting, -1), 0);
        }
        std::vector<EventDesc_st> eventsBefore(CEventTable().GetFirstEvent(0), CEventTable().GetFirstEvent(0) + 4);
        RefIndex_st sectionsBefore[kNumSectors];
        CMeasParameters().GetRefIndexes(sectionsBefore, 0);
        Open(CRefrIndexRPGHandler::kRefIndexField);
        // Rows 1 to 2 are chosen and raised by 10 squared, 100 steps, so that there is a real
        // change for the cancel to drop.
        frame->TurnKnob(-1);
        Press();
        frame->TurnKnob(-1);
        Press();
        frame->TurnKnob(10);
        SoftKey(5);
        EXPECT_EQ(frame->m_DialogStack.GetCount(), 1);
        // The editor's model exists only while the editor is open; a null pointer here shows that
        // the edited rows are gone.
        EXPECT_EQ(frame->table->GetModel(), nullptr);
        EXPECT_EQ(frame->table->GetEditMode(), 0u);
        EXPECT_TRUE(frame->List(CEventTableDia::kTableList)->isVisible());
        EXPECT_FALSE(frame->List(CEventTableDia::kRowsList)->isVisible());
        EXPECT_EQ(std::memcmp(CEventTable().GetFirstEvent(0), eventsBefore.data(), 4 * sizeof(EventDesc_st)), 0);
        RefIndex_st trace[kNumSectors];
        RefIndex_st working[kNumSectors];
        CMeasParameters().GetRefIndexes(trace, 0);
        CMeasParameters().GetRefIndexes(working, -1);
        EXPECT_EQ(std::memcmp(trace, sectionsBefore, sizeof trace), 0);
        // The snapshot was taken after the working copy was set, so the comparison above would
        // miss a setting that had already leaked into the trace. The plain number catches that: it
        // must be 147110 and not 146500.
        EXPECT_EQ(V(trace[0].refractiveIndex), 147110u);
        // In the first pass this is what the working copy held before, in the second the setting
        // stored above.
        EXPECT_EQ(std::memcmp(working, setting, sizeof working), 0);
    }
}

TEST_F(SectionEditorTest, AcceptStoresTheSectionsAndMovesTheEvents)
{
    Open(CRefrIndexRPGHandler::kRefIndexField);
    // Two turns reach row 2, the event at sample 3000; after the press two more extend the run to
    // row 4, the last.
    for (int i = 0; i < 2; ++i)
        frame->TurnKnob(-1);
    Press();   // from the second event
    for (int i = 0; i < 2; ++i)
        frame->TurnKnob(-1);
    Press();   // to the end
    frame->TurnKnob(-40);   // -1600: 1.45510
    SoftKey(6);
    EXPECT_EQ(frame->m_DialogStack.GetCount(), 1);
    EXPECT_EQ(frame->table->GetEditMode(), 0u);
    RefIndex_st trace[kNumSectors];
    CMeasParameters().GetRefIndexes(trace, 0);
    // Neighbouring rows with equal values share one section: rows 0 and 1 make the first, rows 2
    // to 4 the second from sample 3000, and the end mark closes the list.
    EXPECT_EQ(V(trace[0].refractiveIndex), 147110u);
    EXPECT_EQ(V(trace[1].startIndex), 3000);
    EXPECT_EQ(V(trace[1].refractiveIndex), 145510u);
    EXPECT_EQ(V(trace[2].startIndex), kSectorEndMark);
    const EventDesc_st* events = CEventTable().GetFirstEvent(0);
    // The event at the start of the changed section stays, since the fibre in front of it kept its
    // index. The 3000 samples behind it stretch by 147110/145510, about 1.1 percent, which puts
    // the next event near 6033000.
    EXPECT_EQ(V(events[1].position), 3000000);
    EXPECT_GT(V(events[2].position), 6000000);   // a smaller index: farther
    EXPECT_GT(V(events[3].position), 9000000);
    // The range follows the moved end.
    EXPECT_GT(CMeasParameters().GetStopValue(0), 16000000u);
}

TEST_F(SectionEditorTest, AnAcceptRefusedForTooManySectionsChangesNothingAndStaysOpen)
{
    std::vector<eventtabletest::EventSpec> specs;
    for (uint16_t i = 0; i < 20; ++i)
        specs.push_back({static_cast<uint16_t>(100 + i * 500), EVENT_LOSS, 0, 100});
    PlaceEvents(specs);
    std::vector<EventDesc_st> eventsBefore(CEventTable().GetFirstEvent(0), CEventTable().GetFirstEvent(0) + 20);
    const int32_t startBefore = CMeasParameters().GetStartValue(0);
    const uint32_t stopBefore = CMeasParameters().GetStopValue(0);
    Open(CRefrIndexRPGHandler::kRefIndexField);
    // Rows 2..19 each a section of its own: with the start and the rest, 20.
    for (uint16_t r = 2; r < 20; ++r)
        frame->table->RedrawRefIndexColumn(r, r, static_cast<int16_t>(r * 10));
    SoftKey(6);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 342);
    // The editor is still on the stack above the table's own entry, and its model is kept, so the
    // edits remain at hand.
    EXPECT_EQ(frame->m_DialogStack.GetCount(), 2);
    EXPECT_NE(frame->table->GetModel(), nullptr);
    EXPECT_TRUE(frame->List(CEventTableDia::kRowsList)->isVisible());
    EXPECT_EQ(frame->table->GetEditMode(), 1u);
    // An accept also adjusts the range to the moved end, so a refused one must leave both limits
    // alone as well as the events.
    EXPECT_EQ(CMeasParameters().GetStartValue(0), startBefore);
    EXPECT_EQ(CMeasParameters().GetStopValue(0), stopBefore);
    EXPECT_EQ(std::memcmp(CEventTable().GetFirstEvent(0), eventsBefore.data(), 20 * sizeof(EventDesc_st)), 0);
    // Cancel still leaves.
    SoftKey(5);
    EXPECT_EQ(frame->m_DialogStack.GetCount(), 1);
}

TEST_F(SectionEditorTest, ARowGoesToItsOwnEventPastLandmarksAndAnEndByThreshold)
{
    // Replaces the four events of the fixture. The end by threshold at sample 2000 and the
    // landmark at 1 km both lie before the event at 6 km, and neither gets a row.
    PlaceEvents({{100, EVENT_REFLECTIVE, 45000, 300}, {2000, EVENT_OUT_OF_RANGE, 0, 0, EVFLAG_OUT_OF_RANGE},
                 {6000, EVENT_LOSS, 0, 500}});
    PlaceLandmark(1000000, "manhole");
    Open(CRefrIndexRPGHandler::kRefIndexField);
    frame->TurnKnob(-1);
    frame->TurnKnob(-1);
    ASSERT_EQ(knob->GetRow(), 2);   // the start, the first event, the event at 6 km
    // Had either of them been counted as a row, row 2 would point to sample 1000 or 2000 here.
    EXPECT_EQ(CMarkerData().GetPosMarker(2), 6000);
    EXPECT_EQ(frame->info->GetWindowText(), "Non-Refl. at   6.0000 km");
}

TEST_F(SectionEditorTest, AnEditorThatCannotBeBuiltLeavesTheStandardColumns)
{
    // The hardware record stays locked by another thread beyond the 1000 ms.
    {
        // The inner block gives the lock back before the checks below and before the teardown.
        testsupport::LockHeldElsewhere held("__HwDataMutex");
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(OpenSectionEditor(*frame->table, 1), -5);
    }
    // The failed opening leaves nothing half switched: edit mode, menu option, dialog stack and
    // visible list are all those of the plain table.
    EXPECT_EQ(frame->table->GetEditMode(), 0u);
    EXPECT_EQ(frame->menus.eventTableOption, 0);
    EXPECT_EQ(frame->m_DialogStack.GetCount(), 1);
    EXPECT_TRUE(frame->List(CEventTableDia::kTableList)->isVisible());
}

}  // namespace
