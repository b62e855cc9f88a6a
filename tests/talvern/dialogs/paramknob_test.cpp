// The knob steps of the measurement parameters: the step tables and the
// grid, each editor's arithmetic as a table of the edge cases, and the
// handler over the working parameters without a measurement running (the
// instrument's runs are in paramknob_instrument_test.cpp).
#include "knob_frame.h"

#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/torvik/torvik.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace paramknob;
using knobtest::KnobFrame;

// Millimetres in one display unit. The working parameters hold ranges in millimetres, so 20 km is
// stored as 20000000 and 490 kft as 149352000.
constexpr float kKm = 1000000.0f, kKft = 304800.0f, kMi = 1609340.0f;

TEST(ParamKnobSteps, RangeStepsGridAndAveragingSteps)
{
    struct Step {
        float value;
        int16_t direction;
        float step;
    };
    // Where two step sizes meet, the direction decides: 20 goes up by 5 but down by 2, and 10 goes
    // up by 2 but down by 1. A direction of 0 counts as down.
    const Step steps[] = {
        {20, 1, 5},  {20, 0, 2},  {20, -1, 2}, {9, 1, 1},    {10, 1, 2},   {10, 0, 1},
        {3.1f, 1, 1}, {490, 1, 10}, {507, 0, 10}, {500, 0, 10},
        // Beyond the table (never from the editors): its last row.
        {9999, 1, 10}, {10000, 1, 10}, {10000, 0, 10}, {20000, 1, 10}, {40000, 1, 10}, {-5, 1, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(GetRangeStep(s.value, s.direction), s.step) << s.direction;
    }
    struct Snap {
        float value, snapped;
    };
    // Between grid points a value goes up to the next one, as 21 to 25, while 3.1 drops to 3. 497
    // goes to 500, yet 500 itself moves on to 507, which is why the way up and the way down pass
    // different values.
    const Snap snaps[] = {
        {21, 25},   {23, 25},   {25, 25},    {3.1f, 3},   {18, 18},   {19, 20},   {0, 0},
        {-1, -1},   {497, 500}, {500, 507},  {507, 507},  {517, 517}, {508, 517}, {1640.42f, 1647},
        // Beyond the grid: its last row; no wrap through 16 bits.
        {32767, 32767}, {40000, 32767},
    };
    for (const Snap& s : snaps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(SnapToRangeGrid(s.value), s.snapped);
    }
    struct Avg {
        int32_t seconds, step;
    };
    // A boundary belongs to the coarser step: 19 s still steps by 5, 20 s by 10. Unlike the range
    // steps, these do not depend on the direction.
    for (const Avg a : {Avg{0, 5}, Avg{19, 5}, Avg{20, 10}, Avg{59, 10}, Avg{60, 30}, Avg{599, 30}, Avg{600, 60},
                        Avg{65535, 60}}) {
        SCOPED_TRACE(a.seconds);
        EXPECT_EQ(GetAveragingStep(a.seconds), a.step);
    }
    // The handler's static functions have to agree with the free functions checked above.
    EXPECT_EQ(CParamRPGHandler::GetRangeStep(20, 1), 5);
    EXPECT_EQ(CParamRPGHandler::SnapToRangeGrid(21), 25);
    EXPECT_EQ(CParamRPGHandler::GetAveragingStep(15), 5);
}

TEST(ParamKnobSteps, LimitsInEachUnit)
{
    // The limits are the same lengths in each unit: the start reaches 495 km, the span is at least
    // 1 km and the stop at most 500 km. In kft the first is 495000000 / 304800 = 1624.02.
    const Limits kft = LimitsFor(kKft);
    EXPECT_NEAR(kft.maxStart, 1624.02f, 0.01f);
    EXPECT_NEAR(kft.minSpan, 3.28f, 0.01f);
    EXPECT_NEAR(kft.maxStop, 1640.42f, 0.01f);
    const Limits mi = LimitsFor(kMi);
    EXPECT_NEAR(mi.maxStart, 307.58f, 0.01f);
    EXPECT_NEAR(mi.minSpan, 0.62f, 0.01f);
    EXPECT_NEAR(mi.maxStop, 310.69f, 0.01f);
    EXPECT_EQ(LimitsFor(kKm).minStart, 0.0f);
}

TEST(ParamKnobSteps, TheStartEditor)
{
    struct Case {
        float start, span;
        // The start once more in millimetres, so it has to match the start column times the unit
        // factor.
        int32_t storedMm;
        int16_t turn;
        float newStart, newSpan;
    };
    // A turn adds the step and then snaps: 21 + 5 = 26 goes to 30, and 21 - 5 = 16 is already on
    // the grid. The span is carried along unchanged unless the far-out minimum raises it, as 2 to
    // 5 at a start of 60 km.
    const Case cases[] = {
        {20, 30, 20000000, 1, 25, 30},
        {20, 30, 20000000, -1, 18, 30},
        {10, 30, 10000000, 1, 12, 30},
        {9, 30, 9000000, 1, 10, 30},
        {21, 30, 21000000, 1, 30, 30},
        {21, 30, 21000000, -1, 16, 30},
        {20, 30, 20000000, 0, 18, 30},     // a count of 0 is one step down
        {20, 30, 20000000, 5, 25, 30},     // one step per message whatever the count
        {470, 30, 470000000, 1, 470, 30},  // 480 + 30 would pass 500 km
        {0, 30, 0, -1, 0, 30},
        {495, 1, 495000000, 1, 495, 5},    // far out the span is at least 5 km: 500 - 5
        {60, 2, 60000000, 1, 70, 5},
        {49, 2, 49000000, 1, 60, 2},       // the start before the turn counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " turn " << c.turn);
        const Range r = NextStart(c.start, c.span, c.storedMm, c.turn, LimitsFor(kKm), kKm);
        EXPECT_EQ(r.start, c.newStart);
        EXPECT_EQ(r.span, c.newSpan);
    }
}

TEST(ParamKnobSteps, TheSpanEditor)
{
    struct Case {
        float factor;
        float start, span;
        int32_t storedMm;
        int16_t turn;
        float newSpan;
    };
    // Step and grid work together: 490 + 10 = 500 snaps to 507, while 507 - 10 = 497 snaps to 500.
    // In miles 3.1 + 1 = 4.1 becomes 4 and 3.1 - 1 = 2.1 becomes 2. The far-out minimum wins in
    // either direction, so a span of 1 km at 60 km becomes 5 both ways.
    const Case cases[] = {
        {kKft, 0, 490, 0, 1, 507},
        {kKft, 0, 507, 0, 1, 517},
        {kKft, 0, 507, 0, -1, 500},
        {kKft, 0, 500, 0, -1, 490},
        {kKm, 0, 1, 0, -1, 1},
        {kKm, 60, 1, 60000000, -1, 5},
        {kKm, 60, 1, 60000000, 1, 5},
        {kKm, 490, 9, 490000000, 1, 10},   // up to 500 km
        {kKm, 490, 10, 490000000, 1, 10},
        {kMi, 0, 3.1f, 0, 1, 4},
        {kMi, 0, 3.1f, 0, -1, 2},
        {kMi, 40, 3.1f, 64373600, -1, 5000000.0f / kMi},   // the 5-km minimum far out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " turn " << c.turn);
        EXPECT_FLOAT_EQ(NextSpan(c.start, c.span, c.storedMm, c.turn, LimitsFor(c.factor), c.factor), c.newSpan);
    }
}

TEST(ParamKnobSteps, PulseWavelengthAndAveragingEditors)
{
    struct Pulse {
        int16_t index, steps, last, next;
    };
    // The index is held between 0 and the last one: 2 - 4 gives 0, and 19 + 3 stays 19. A last
    // index of -1 stands for an empty list and gives 0, not a negative index.
    for (const Pulse p : {Pulse{0, 1, 5, 1}, Pulse{5, 1, 5, 5}, Pulse{2, -4, 5, 0}, Pulse{19, 3, 19, 19},
                          Pulse{0, 1, -1, 0}}) {
        SCOPED_TRACE(p.index);
        EXPECT_EQ(NextPulseIndex(p.index, p.steps, p.last), p.next);
    }
    struct Wave {
        uint16_t current, first, second, chosen;
    };
    // The second wavelength is chosen unless it is the current one or 0; then the first is. A
    // current value that matches neither, such as 1325, therefore goes to the second.
    for (const Wave w : {Wave{1310, 1310, 1550, 1550}, Wave{1550, 1310, 1550, 1310}, Wave{1325, 1310, 1550, 1550},
                         Wave{1310, 1310, 0, 1310},
                         // The longer laser first: the key still switches.
                         Wave{1550, 1550, 1310, 1310}, Wave{1310, 1550, 1310, 1550}}) {
        SCOPED_TRACE(w.current);
        EXPECT_EQ(NextWavelength(w.current, w.first, w.second), w.chosen);
    }
    struct Avg {
        int32_t from;
        int16_t count;
        int32_t to;
    };
    // The step is taken once, from the starting time, and multiplied by the count: 10 by 3 is 10 +
    // 3 * 5 = 25. Choosing it anew after each step would give 30, since 20 s already steps by 10.
    // Going down, 3 - 5 would be negative and ends at 0.
    const Avg avgs[] = {
        {15, 1, 20}, {55, 1, 65}, {600, 1, 660}, {3, -1, 0}, {20, -1, 10}, {60, -1, 30}, {10, 3, 25},
        // The top of the working parameters' 16 bits: it stops there.
        {65500, 1, 65535}, {65535, 1, 65535}, {32760, 1, 32820}, {0, -32768, 0}, {0, 32767, 65535},
    };
    for (const Avg& a : avgs) {
        SCOPED_TRACE(testing::Message() << a.from << " by " << a.count);
        EXPECT_EQ(NextAveragingTime(a.from, a.count), a.to);
    }
}

// --- the handler ----------------------------------------------------------------

class ParamKnobTest : public ::testing::Test {
protected:
    // Each test starts from a stopped measurement with a range of 20 to 50 km, a pulse width of
    // 100 and 600 s of averaging. The frame is built last, over parameters and calibration that
    // are already in place.
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        traceviewtest::EmptySlots();
        traceviewtest::PlaceLinkTrace(0, 16000);
        params.StopMeasurement();
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        // Starting from the full automatic lets the tests see that an edit switches to manual.
        params.SetAutoMeasurement(AUTO_MEAS_FULL, -1);
        params.SetStartValue(20000000, -1);
        params.SetStopValue(50000000, -1);
        params.SetPulseWidth(100, -1);
        params.SetAveragingTime(600);
        // The pulse width of 100 set above is at index 2 of this list, and the last index is 5.
        SetPulseList(6, {10, 30, 100, 300, 1000, 3000});
        frame = std::make_unique<KnobFrame>();
    }
    void TearDown() override
    {
        frame.reset();
        // The unit is a setting outside the fixture; a test that switched to kft would otherwise
        // pass it on to the next one.
        SetLengthUnitName(0);
        FreePhrases();
    }

    // The count is given apart from the widths so that a test can store a calibration whose count
    // disagrees with its list. There is no bounds check here: the caller must not pass more widths
    // than the calibration's array holds.
    static void SetPulseList(int32_t count, std::initializer_list<int32_t> widths)
    {
        Calibration_st cal{};
        CHwData hw;
        // The calibration is read first and written back whole, so its other fields keep their
        // values, as do array entries beyond the widths given.
        hw.GetCalibration(&cal);
        cal.numPulseWidths = count;
        int i = 0;
        for (int32_t w : widths)
            cal.pulseWidths[i++] = w;
        hw.SetCalibration(&cal);
    }

    // A slot argument of -1 addresses the working parameters, which are what the knob edits.
    CMeasParameters params;
    std::unique_ptr<KnobFrame> frame;
};

TEST_F(ParamKnobTest, AStartTurnWritesTheRangeShowsItAndEndsTheAutomaticRange)
{
    frame->SelectParameter(CParamRPGHandler::kStart);
    // Taken before the turn, because the check below is for exactly one more acknowledgement per
    // knob message.
    const uint32_t acknowledged = torvik::GetState().acknowledged;
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetStartValue(-1), 25000000);
    // The stop moves with the start to keep the 30 km span: 25 + 30 = 55.
    EXPECT_EQ(params.GetStopValue(-1), 55000000u);
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_MANUAL);
    EXPECT_EQ(frame->bar->Field(1)->GetWindowText(), QStringLiteral("   25.0"));
    EXPECT_EQ(frame->bar->Field(2)->GetWindowText(), QStringLiteral("55.0 km"));
    // Nothing ran: a hint on the message line instead of a restart, no pause.
    EXPECT_TRUE(frame->HintShown());
    EXPECT_EQ(frame->clock.TotalPaused().count(), 0);
    EXPECT_EQ(torvik::GetState().acknowledged, acknowledged + 1);
    // Down twice: 20, then 18.
    frame->TurnKnob(-1);
    // From 25 the step down is 5 and from 20 it is 2, so two equal turns cover different
    // distances.
    frame->TurnKnob(-1);
    EXPECT_EQ(params.GetStartValue(-1), 18000000);
    EXPECT_EQ(params.GetStopValue(-1), 48000000u);
}

TEST_F(ParamKnobTest, ThePulseIndexStaysWithinTheHardwaresOwnList)
{
    CParamRPGHandler* knob = frame->SelectParameter(CParamRPGHandler::kPulseWidth);
    EXPECT_EQ(knob->GetPulseIndex(), 2);
    EXPECT_EQ(knob->GetLastPulseIndex(), 5);
    frame->TurnKnob(2);   // 4 steps: to the end of the list, and no further
    EXPECT_EQ(params.GetPulseWidth(-1), 3000);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetPulseWidth(-1), 3000);
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_MANUAL);
    // A width that is not in the list counts as the first.
    params.SetPulseWidth(777, -1);
    // The width is looked up again at the turn, without a new selection: 777 counts as index 0,
    // and one step leads to index 1, which is 30. An index kept from the turn before would have
    // stayed at 3000.
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetPulseWidth(-1), 30);
    knob->Push();

    // A damaged calibration names more widths than it holds: the index stops
    // at the twentieth.
    SetPulseList(25, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000});
    params.SetPulseWidth(1000, -1);
    knob = frame->SelectParameter(CParamRPGHandler::kPulseWidth);
    EXPECT_EQ(knob->GetLastPulseIndex(), 19);
    // 1000 is at index 18, so the first turn reaches the end and the others push against it.
    // Without the limit they would run past the stored widths.
    for (int k = 0; k < 5; ++k)
        knob->Turn(3);
    EXPECT_EQ(params.GetPulseWidth(-1), 2000);
    knob->Push();
    // No list at all: the width is left alone.
    SetPulseList(0, {});
    knob = frame->SelectParameter(CParamRPGHandler::kPulseWidth);
    knob->Turn(1);
    EXPECT_EQ(params.GetPulseWidth(-1), 2000);
}

TEST_F(ParamKnobTest, AveragingTimeStepsAndTheKnobPushEndsTheEditing)
{
    CParamRPGHandler* knob = frame->SelectParameter(CParamRPGHandler::kAveragingTime);
    ASSERT_EQ(frame->bar->GetSelectedField(), 5);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetAveragingTime(), 660);
    EXPECT_TRUE(frame->HintShown());
    // The handler's own copy steps on, whatever the record says meanwhile.
    params.SetAveragingTime(3);
    // Counting from the record would give 3 + 5 = 8; the copy holds 660 and goes to 720. A new
    // value in the record counts only after the parameter is selected again, as the cases below
    // do.
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetAveragingTime(), 720);
    EXPECT_EQ(knob->GetAveragingTime(), 720);

    // Read while the parameter is being edited, so that the push can be seen to take exactly one
    // context off the stack.
    const int depth = frame->m_DialogStack.GetCount();
    knob->Push();
    EXPECT_EQ(frame->m_ParameterSelection, 0);
    EXPECT_EQ(frame->bar->GetSelectedField(), 0);
    EXPECT_FALSE(frame->bar->Field(5)->IsHighlighted());
    EXPECT_EQ(frame->m_DialogStack.GetCount(), depth - 1);

    // 3 s down: 0.
    params.SetAveragingTime(3);
    frame->SelectParameter(CParamRPGHandler::kAveragingTime);
    frame->TurnKnob(-1);
    EXPECT_EQ(params.GetAveragingTime(), 0);
    // Near the top it stops at the largest the record holds.
    frame->m_pCurrentRPGHandler->Push();
    params.SetAveragingTime(65500);
    frame->SelectParameter(CParamRPGHandler::kAveragingTime);
    // From 65500 a step is 60, so even one would pass 65535; the time must stop there and not wrap
    // round to a small value.
    frame->TurnKnob(2);
    EXPECT_EQ(params.GetAveragingTime(), 65535);
}

TEST_F(ParamKnobTest, WithoutASelectionTheKnobMovesTheMarkerAndThePushOnlyDeselects)
{
    CParamRPGHandler* knob = frame->SelectParameter(CParamRPGHandler::kStart);
    // Clearing the selection by hand leaves the handler and its context in place, so only the
    // selection can decide where the turn goes.
    frame->m_ParameterSelection = 0;
    frame->view->SetActiveMarker(CTraceViewDia::kMarkerA);
    const uint16_t a = CMarkerData().GetPosMarker(0);
    frame->TurnKnob(1);
    EXPECT_NE(CMarkerData().GetPosMarker(0), a);
    EXPECT_EQ(params.GetStartValue(-1), 20000000);
    const int depth = frame->m_DialogStack.GetCount();
    knob->Push();
    // With nothing selected there is no editing to end, so the push must leave the stack as it is.
    EXPECT_EQ(frame->m_DialogStack.GetCount(), depth);
    EXPECT_EQ(frame->bar->GetSelectedField(), 0);
}

TEST_F(ParamKnobTest, OneCalibratedWavelengthLeavesTheKeyWithoutEffect)
{
    frame->m_WavelengthCount = 1;
    frame->m_CalibratedWavelength[0] = 1550;
    params.SetWavelength(1550, -1);
    CParamRPGHandler* knob = frame->SelectParameter(CParamRPGHandler::kWavelength);
    // The key and the knob are two ways to the same switch, and both have to do nothing here.
    knob->ToggleWavelength(1);
    frame->TurnKnob(1);
    EXPECT_EQ(params.GetWavelength(-1), 1550);
    EXPECT_FALSE(frame->HintShown());

    // Two: the other one, and a second refractive-index section takes the
    // start back to 0.
    frame->m_WavelengthCount = 2;
    // The handler selected above is used on, so it must read the count and the wavelengths at the
    // key press and not at the selection.
    frame->m_CalibratedWavelength[1] = 1310;
    RefIndex_st second{1000, 2000000, 147000, 48400, 1000000};
    // The index 1 is the second section; the start is still 20 km here, so the 0 below comes from
    // the switch.
    params.SetRefIndexesStruct(&second, 1, -1);
    knob->ToggleWavelength(1);
    EXPECT_EQ(params.GetWavelength(-1), 1310);
    EXPECT_EQ(params.GetStartValue(-1), 0);
    EXPECT_TRUE(frame->HintShown());
    knob->ToggleWavelength(1);
    EXPECT_EQ(params.GetWavelength(-1), 1550);
}

TEST_F(ParamKnobTest, TheSpansOfTheKftGridAndBack)
{
    SetLengthUnitName(1);
    params.SetStartValue(0, -1);
    params.SetStopValue(149352000, -1);   // 490 kft
    frame->SelectParameter(CParamRPGHandler::kSpan);
    // Five turns that end where they began, but by another way: up from 490 the value skips 500,
    // down from 507 it stops there.
    const float spans[] = {507, 517, 507, 500, 490};
    const int turns[] = {1, 1, -1, -1, -1};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(spans[k]);
        frame->TurnKnob(turns[k]);
        EXPECT_EQ(params.GetStopValue(-1), static_cast<uint32_t>(spans[k] * 304800.0f));
        EXPECT_EQ(params.GetStartValue(-1), 0);
    }
    EXPECT_EQ(frame->bar->Field(2)->GetWindowText(), QStringLiteral("490.0 kft"));
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_MANUAL);
}

TEST_F(ParamKnobTest, ClosingTheContextEndsTheSelection)
{
    frame->SelectParameter(CParamRPGHandler::kPulseWidth);
    ASSERT_TRUE(frame->bar->Field(3)->IsHighlighted());
    // The context is closed from outside, without the handler's push, and the selection and the
    // highlight still have to go with it.
    frame->m_DialogStack.Pop(1);
    EXPECT_EQ(frame->m_ParameterSelection, 0);
    EXPECT_FALSE(frame->bar->Field(3)->IsHighlighted());
}

}  // namespace
