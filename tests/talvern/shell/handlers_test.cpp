// The handler bases: run-time class records, the knob's pending mark and
// acknowledgement, the divider, and the defaults of the base hard keys.
#include "dravisk/model/displaydata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "shell_fixture.h"
#include "talvern/shell/handlers.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {

// A class whose record names CObject as its base, as one soft-key row does.
class CObjectBasedKeys : public CSKeyHandler {
    DECLARE_DYNAMIC(CObjectBasedKeys)
};
// The second argument is the base written into the record. IsKindOf follows these records and not
// the C++ inheritance, so an object of this class is not a kind of CSKeyHandler although it
// derives from it.
IMPLEMENT_DYNAMIC(CObjectBasedKeys, CObject)

// Without a record of its own it reports its base's.
class CUndeclaredKnob : public CRPGHandler {};

// Acknowledges from within Turn, where the base knob's own behaviour is replaced. The steps are
// added up on each call, whether or not a message is owed, so a test can tell a repeated turn from
// a repeated acknowledgement.
class CSelfAcknowledgingKnob : public CRPGHandler {
    DECLARE_DYNAMIC(CSelfAcknowledgingKnob)
public:
    void Turn(int16_t steps) override
    {
        turned += steps;
        AcknowledgeOwn();
    }
    int turned = 0;
};
IMPLEMENT_DYNAMIC(CSelfAcknowledgingKnob, CRPGHandler)

class CRecordingKnob : public CRPGHandler {
public:
    explicit CRecordingKnob(uint16_t dividend = 1) { m_Dividend = dividend; }
    // Only records the steps. It does not acknowledge, so a message marked as owed stays owed
    // after a turn.
    void Turn(int16_t steps) override { turns.push_back(steps); }
    std::vector<int16_t> turns;
};

class Handlers : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The fixture's own handlers form the root context, which makes them the shell's current
        // ones at the start of each test.
        shell.m_DialogStack.Push(main.get(), &keys, &hard, &knob);
    }
    // One knob message posted to the main window and marked as owed, as
    // the main loop does before it turns the handler.
    void KnobMessageArrives(CRPGHandler& h)
    {
        // The order counts: the turn posts the message, the main window then receives it, and only
        // after that is the handler marked. The handler's next acknowledgement thus has exactly
        // one message to answer.
        torvik::Turn(1);
        QCoreApplication::sendPostedEvents(main.get());
        h.SetPending();
    }

    CSKeyHandler keys;
    CHKeyHandler hard;
    CRecordingKnob knob;
};

TEST(RuntimeClass, NamesEachHandlerAndItsRecordedBase)
{
    struct Case {
        const CObject* object;
        const char* name;
        const char* base;
    };
    const CSKeyHandler sk;
    const CHKeyHandler hk;
    const CRPGHandler knob;
    const CObjectBasedKeys objectBased;
    // Its C++ type is CUndeclaredKnob, but the record found is the one inherited from CRPGHandler,
    // so that is the name expected.
    const CUndeclaredKnob undeclared;
    const Case cases[] = {
        {&sk, "CSKeyHandler", "CObject"},
        {&hk, "CHKeyHandler", "CObject"},
        {&knob, "CRPGHandler", "CObject"},
        {&objectBased, "CObjectBasedKeys", "CObject"},  // not CSKeyHandler
        {&undeclared, "CRPGHandler", "CObject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.object->GetClassName(), c.name);
        EXPECT_STREQ(c.object->GetRuntimeClass()->m_pBaseClass->m_lpszClassName, c.base);
        EXPECT_EQ(c.object->GetRuntimeClass()->m_wSchema, 0xFFFFu);
    }
    EXPECT_FALSE(objectBased.IsKindOf(RUNTIME_CLASS(CSKeyHandler)));
    EXPECT_TRUE(CSelfAcknowledgingKnob().IsKindOf(RUNTIME_CLASS(CRPGHandler)));
    // Page 1 is the default of a handler that sets none; the ShowLabels test below relies on it.
    EXPECT_EQ(sk.GetLabelPage(), 1u);
}

TEST_F(Handlers, AKnobHandlerOwesNothingUntilMarkedAndActivatesItsDivider)
{
    CRPGHandler fresh;
    EXPECT_EQ(fresh.IsPending(), 0);
    fresh.SetPending();
    EXPECT_EQ(fresh.IsPending(), 1);
    fresh.ClearPending();
    EXPECT_EQ(fresh.IsPending(), 0);

    // A value neither handler uses, so the 1 read afterwards must have been written by Activate.
    torvik::RPGSetDividend(7);
    fresh.Activate();
    EXPECT_EQ(torvik::GetState().dividend, 1);
    CRecordingKnob slow(3);
    slow.Activate();
    EXPECT_EQ(torvik::GetState().dividend, 3);
}

TEST_F(Handlers, APushAcknowledgesAnOwedKnobMessageExactlyOnce)
{
    KnobMessageArrives(knob);
    knob.Push();
    // The first push answers the message and clears the mark. The second finds nothing owed and
    // must not acknowledge again, which would show in unmatched.
    knob.Push();
    const auto s = torvik::GetState();
    EXPECT_EQ(s.acknowledged, 1u);
    EXPECT_EQ(s.unmatched, 0u);
    EXPECT_EQ(s.outstanding, 0u);
    EXPECT_EQ(knob.IsPending(), 0);

    // A handler that acknowledges its own turn does it once, too.
    CSelfAcknowledgingKnob self;
    KnobMessageArrives(self);
    self.Turn(2);
    self.Turn(2);
    EXPECT_EQ(self.turned, 4);
    // The count runs on from the push above: one for the knob, one for this handler, although it
    // was turned twice.
    EXPECT_EQ(torvik::GetState().acknowledged, 2u);
    EXPECT_EQ(torvik::GetState().unmatched, 0u);
}

// Without a trace view the base knob has no cursor to move and no analysis
// marker to select: it refuses, and the knob message is not left owed.
TEST_F(Handlers, TheBaseKnobWithoutATraceViewBeeps)
{
    CRPGHandler base;
    // Set directly, past the dialog stack. The handler is a local object, so the pointer is put
    // back at the end of the test before it dangles.
    shell.m_pCurrentRPGHandler = &base;
    KnobMessageArrives(base);
    base.Turn(4);
    EXPECT_EQ(shell.beeps, 1) << "no cursor to move";
    EXPECT_EQ(base.IsPending(), 0);
    EXPECT_EQ(shell.m_KnobMoveAwaitsRepaint, 0);
    KnobMessageArrives(base);
    base.Push();
    EXPECT_EQ(shell.beeps, 2) << "no analysis marker to select";
    // One for the refused turn and one for the refused push: a refusal still answers its message.
    EXPECT_EQ(torvik::GetState().acknowledged, 2u);
    EXPECT_EQ(torvik::GetState().unmatched, 0u);
    shell.m_pCurrentRPGHandler = &knob;
}

TEST_F(Handlers, CursorKeysStepTheCurrentKnobHandler)
{
    // Set beforehand so that the 0 below shows the keys cleared it; the recording knob's Turn does
    // not touch it.
    shell.m_KnobMoveAwaitsRepaint = 1;
    hard.OnUp();
    hard.OnRight();
    hard.OnDown();
    hard.OnLeft();
    // Up and right are one step forward, down and left one step back, in the order of the calls.
    EXPECT_EQ(knob.turns, std::vector<int16_t>({1, 1, -1, -1}));
    EXPECT_EQ(shell.m_KnobMoveAwaitsRepaint, 0);

    // The knob handler current at the key is the one stepped.
    CRecordingKnob other;
    shell.m_pCurrentRPGHandler = &other;
    hard.OnUp();
    EXPECT_EQ(other.turns, std::vector<int16_t>({1}));
    shell.m_pCurrentRPGHandler = &knob;
}

TEST_F(Handlers, TheEditingKeysAndActivateOfTheBaseChangeNothing)
{
    // A page and a help context are set that the checks below can recognise, so that a key which
    // changed either would be noticed.
    shell.panel->SetLabels(2);
    shell.m_HelpContext = 1234;
    const auto before = torvik::GetState();
    hard.OnChar('a');
    hard.OnBackspace();
    hard.OnInsert();
    hard.OnDelete();
    hard.OnEscape();
    hard.Activate();
    knob.SetContext(3);
    const auto after = torvik::GetState();
    EXPECT_EQ(after.dividend, before.dividend);
    EXPECT_EQ(after.acknowledged, before.acknowledged);
    EXPECT_EQ(shell.m_pCurrentSKeyHandler, &keys);
    EXPECT_EQ(shell.m_pCurrentHKeyHandler, &hard);
    EXPECT_EQ(shell.m_pCurrentRPGHandler, &knob);
    EXPECT_EQ(shell.m_DialogStack.GetCount(), 1);
    EXPECT_EQ(shell.panel->GetShownPage(), 2u);
    EXPECT_EQ(shell.m_HelpContext, 1234u);
    EXPECT_TRUE(knob.turns.empty());
}

TEST_F(Handlers, ShowLabelsPutsTheHandlersPageOnThePanel)
{
    keys.ShowLabels();
    EXPECT_EQ(shell.panel->GetShownPage(), 1u);
    EXPECT_EQ(shell.panel->GetDlgItem(189)->text(), GetPhrase(26));
}

TEST_F(Handlers, AutoSwitchesAutomaticMeasurementOnAndRefusesWhileMeasuring)
{
    CMeasParameters params;
    params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    // Starts from a non-standard optimisation to tell the two presses apart: the first only
    // switches the mode from manual to full, and the second, finding it full already, resets the
    // optimisation.
    params.SetOptimization(OPT_DYNAMIC, -1);
    hard.OnAuto();
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_FULL);
    EXPECT_EQ(params.GetOptimization(-1), OPT_DYNAMIC);
    EXPECT_EQ(shell.m_HelpContext, 1000000208u);
    hard.OnAuto();  // again: back to the standard optimisation
    EXPECT_EQ(params.GetOptimization(-1), OPT_STANDARD);

    params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
    params.StartMeasurement();
    hard.OnAuto();
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_MANUAL);
    EXPECT_EQ(CDataObject().GetErrorNumber(), 45);
    // The key handler sees what this local object sets, so the state is shared and not held in
    // params. A measurement left running would outlast the object.
    params.StopMeasurement();
}

TEST_F(Handlers, BrightnessAndContrastKeysStepTheDisplay)
{
    CDisplayData display;
    const int level = display.GetBrightness();  // mid-range at start: each step is taken
    hard.OnBrightnessUp();
    EXPECT_EQ(display.GetBrightness(), level + 1);
    EXPECT_EQ(shell.m_HelpContext, 1000000210u);
    hard.OnBrightnessDown();
    hard.OnContrastDown();
    // The level was read from the brightness, so this holds only because contrast starts at the
    // same value.
    EXPECT_EQ(display.GetContrast(), level - 1);
    hard.OnContrastUp();
    EXPECT_EQ(display.GetContrast(), level);
}

TEST_F(Handlers, CheckPulseWidthProposesAPulseThatFitsTheSpan)
{
    Calibration_st cal{};
    CHwData hw;
    // Read, changed and written back, so that the calibration's other fields keep their values.
    hw.GetCalibration(&cal);
    const int32_t widths[] = {10, 30, 100, 300, 1000, 3000, 10000};
    cal.numPulseWidths = 7;
    // The table is in ascending order, from the narrowest pulse of 10 ns to the widest of 10000
    // ns.
    for (int i = 0; i < 7; ++i)
        cal.pulseWidths[i] = widths[i];
    hw.SetCalibration(&cal);

    CMeasParameters params;
    RefIndex_st noSecond{};
    noSecond.startIndex = kSectorEndMark;  // one index for the whole fibre
    struct Case {
        const char* what;
        meas_state state;
        auto_measurement automatic;
        uint32_t stop;  // mm, start 0
        uint16_t pulse;
        bool perSection;
        // 0 when the set pulse may stay, 1 when another width is proposed, -1 when the measurement
        // is refused with an error number.
        int16_t result;
        uint16_t proposed;
        int error;
    };
    // The expected limit in ns is the span in mm divided by 1000. A span of 2000000 mm gives 2000,
    // and the widest table entry below that is 1000. A span of 5000 mm gives 5, below every entry,
    // so the narrowest, 10, is proposed. At 15000000 mm the limit is 15000 and the table ends at
    // 10000. The automatic case repeats the 2 km and 10 us of the second one, yet its pulse
    // stands.
    const Case cases[] = {
        {"span long enough", MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 20000000, 10000, false, 0, 10000, 0},
        {"2 km with 10 us: the widest below 2000 ns", MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 2000000, 10000, false, 1,
         1000, 0},
        {"3 km: 3000 is not below", MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 3000000, 10000, false, 1, 1000, 0},
        {"very short: the narrowest", MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 5000, 100, false, 1, 10, 0},
        {"wider than every width", MEAS_STATE_AVERAGING, AUTO_MEAS_MANUAL, 15000000, 20000, false, 1, 10000, 0},
        {"automatic measurement", MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, 2000000, 10000, false, 0, 10000, 0},
        {"reflectance over 1000 ns", MEAS_STATE_REFLECTANCE, AUTO_MEAS_MANUAL, 2000000, 3000, false, 1, 1000, 0},
        {"per section, automatic", MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, 2000000, 100, true, -1, 10000, 411},
        {"per section, reflectance", MEAS_STATE_REFLECTANCE, AUTO_MEAS_MANUAL, 2000000, 100, true, -1, 1000, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, since most expect 0 and an error number left from before would be
        // taken for the call's own.
        CDataObject().SetErrorNumber(0);
        params.SetMeasurementState(c.state, -1);
        params.SetAutoMeasurement(c.automatic, -1);
        params.SetStartValue(0, -1);
        params.SetStopValue(c.stop, -1);
        params.SetPulseWidth(c.pulse, -1);
        RefIndex_st s = noSecond;
        // A start index other than the end mark means that the fibre has an index per section.
        if (c.perSection)
            s.startIndex = 1000;
        params.SetRefIndexesStruct(&s, 1, -1);
        // Both start at 0, which no case expects, so the values checked must come from the call.
        // The minimum is the table's narrowest width in every case, refused ones included.
        uint16_t minimum = 0;
        uint16_t width = 0;
        EXPECT_EQ(hard.CheckPulseWidth(&minimum, &width), c.result);
        EXPECT_EQ(minimum, 10);
        EXPECT_EQ(width, c.proposed);
        EXPECT_EQ(CDataObject().GetErrorNumber(), c.error);
    }
}

}  // namespace
