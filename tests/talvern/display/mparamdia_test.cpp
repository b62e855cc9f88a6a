// The measurement-parameter dialog: what it opens with, its fields worked
// by knob and typed text with their limits, the lists wrapping at their real
// entries, apply and cancel, the refractive-index sections and the continue
// entry.
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "platform/os/ini.h"
#include "talvern/display/mparamdia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/display_fixture.h"
#include "tests/talvern/display/panes_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <numeric>
#include <memory>
#include <string>

namespace {

// A copy of a field of a packed record.
template <typename T>
T Val(T v)
{
    // EXPECT_EQ takes its arguments by const reference, and a field of a packed record may not be
    // aligned for one. The by-value parameter hands it an aligned temporary instead.
    return v;
}

// Lets a test decide whether the last measurement can be continued. The value has to be set before
// the dialog opens: 0 gives the mode list four entries, 1 adds the continue entry as a fifth.
class ParamFrame : public panestest::PanesFrame {
public:
    int32_t ContinueMeasurementAvailable() const override { return continueAvailable; }
    int32_t continueAvailable = 0;
};

// Opens the real dialog in a test frame over known parameters. Trace number -1 means the working
// copy, which the next measurement uses, and 0 the current trace. The parameter, threshold and
// calibration objects reach shared data, so a value set through one object here is what the dialog
// reads, and SetUp has to write each value that a test relies on.
class MParamDiaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        SetLengthUnitName(0);
        frame = std::make_unique<ParamFrame>();
        frame->m_WavelengthCount = 2;
        frame->m_CalibratedWavelength[0] = 1310;
        frame->m_CalibratedWavelength[1] = 1550;
        SetPulseList({10, 30, 100, 300, 1000, 3000, 10000, 20000});
        // A manual averaging measurement over 30 km, nothing running, one section.
        displaytest::PlaceTrace(0, std::vector<uint16_t>(100, 20000), 2000000);
        params.StopMeasurement();
        params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
        params.SetAutoMeasurement(AUTO_MEAS_MANUAL, -1);
        params.SetOptimization(OPT_STANDARD, -1);
        // Positions are in mm: 0 to 30000000 is what the dialog shows as start 0.0 and span 30.0
        // in km.
        params.SetStartValue(0, -1);
        params.SetStopValue(30000000, -1);
        params.SetPulseWidth(1000, -1);
        params.SetWavelength(1550, -1);
        params.SetAveragingTime(180);
        SetSections({RefIndex_st{0, 0, 146800, 48400, 2000000}});
        CScanTrace scan;
        // Thresholds are in thousandths of a dB. The reflective and front connector ones are
        // stored positive and shown negative, so 40000 reads -40.0, while 50 reads 0.05 and 3000
        // reads 3.0.
        scan.SetReflEventThreshold(40000, -1);
        scan.SetNonReflEventThreshold(50, -1);
        scan.SetEndThreshold(3000, -1);
        CDeviceSettings().SetFCWarningThreshold(40000);
    }
    void TearDown() override
    {
        // The order matters. The stack is a member of the frame, so dialogs a failed test left
        // open are popped while the frame still exists, and the phrases go last, after the windows
        // that show them.
        frame->m_DialogStack.PopToRoot();
        frame.reset();
        FreePhrases();
    }

    static void SetPulseList(std::initializer_list<int32_t> widths)
    {
        Calibration_st cal{};
        CHwData hw;
        // The calibration is read first so that its other fields survive. Widths past the new
        // count keep their old values; the count is what ends the list. The widths given must fit
        // the pulseWidths array.
        hw.GetCalibration(&cal);
        cal.numPulseWidths = static_cast<int32_t>(widths.size());
        int i = 0;
        for (int32_t w : widths)
            cal.pulseWidths[i++] = w;
        hw.SetCalibration(&cal);
    }
    // The sections of the working copy and of the current trace.
    void SetSections(std::initializer_list<RefIndex_st> sections)
    {
        RefIndex_st table[kNumSectors];
        // The whole table gets the end mark first and the sections are then laid over its front.
        // With fewer than kNumSectors sections, the entry after the last one therefore ends the
        // list.
        for (auto& s : table)
            s = RefIndex_st{kSectorEndMark, 0, 0, 0, 0};
        int i = 0;
        for (const RefIndex_st& s : sections)
            table[i++] = s;
        params.SetRefIndexes(table, -1);
        params.SetRefIndexes(table, 0);
    }
    RefIndex_st Section(uint16_t n, int16_t trace) const
    {
        RefIndex_st s{};
        params.GetRefIndexesStruct(&s, n, trace);
        return s;
    }

    CMParamDia* Open()
    {
        // Opening goes the way the program does it, through the frame's dialog stack. The
        // dynamic_cast gives null if another dialog came up, which is why callers assert on the
        // result before using it. The knob handler is cast without a check, so it is good only
        // after that assertion. Each call replaces both pointers.
        PushMeasParamDialog();
        dialog = dynamic_cast<CMParamDia*>(frame->m_pCurrentDialog);
        knob = static_cast<CMParamRPGHandler*>(frame->m_pCurrentRPGHandler);
        return dialog;
    }
    std::string Text(int32_t field) const
    {
        // A field is either an edit or a list; Edit() returns null for a list field, which then
        // answers with its shown entry.
        if (CParamEdit* e = dialog->Edit(field))
            return e->text().toStdString();
        return dialog->List(field)->ShownText().toStdString();
    }
    // The knob on `field`: focused, pushed into editing, turned and pushed
    // out of it again (a list takes its entry).
    void KnobEdit(int32_t field, int16_t steps)
    {
        dialog->SetFocusField(field);
        // Without this push the turn would move the focus to another field instead of changing the
        // value. The second push ends editing, so the next turn moves between fields again.
        knob->Push();
        knob->Turn(steps);
        knob->Push();
    }
    // Works on edit fields only, since Edit() is null for lists. The dialog takes the value from
    // the text change itself, without focus or a push, and the text stays as typed even where the
    // stored value is held to a limit.
    void Type(int32_t field, const char* text) { dialog->Edit(field)->setText(QString::fromLatin1(text)); }

    std::unique_ptr<ParamFrame> frame;
    CMeasParameters params;
    CMParamDia* dialog = nullptr;
    CMParamRPGHandler* knob = nullptr;
};

TEST_F(MParamDiaTest, OpensWithTheWorkingParametersAtItsPlace)
{
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(frame->m_pCurrentSKeyHandler->GetLabelPage(), 9u);
    EXPECT_EQ(dialog->windowTitle(), GetPhrase(542));
    // Template 160 at 30, 10 dialog units of the main window.
    EXPECT_EQ(dialog->GetWindowRect().topLeft(), QPoint(60, 20));
    EXPECT_EQ(dialog->size(), QSize(488, 378));
    struct Shown {
        int32_t field;
        const char* text;
    };
    // The expected texts follow from SetUp: 1000 ns reads 1 us, 180 s reads 3:00, index 146800 /
    // 100000 reads 1.46800 and scatter 48400 / 1000 reads 48.4.
    const Shown kShown[] = {
        {CMParamDia::kStart, "0.0"},           {CMParamDia::kSpan, "30.0"},
        {CMParamDia::kPulseWidth, "1 us"},     {CMParamDia::kWavelength, "1550 nm"},
        {CMParamDia::kAuto, "Manual"},         {CMParamDia::kOptimization, "Standard"},
        {CMParamDia::kMode, "Averaging"},      {CMParamDia::kAveraging, "3:00"},
        {CMParamDia::kRefIndex, "1.46800"},    {CMParamDia::kScatter, "48.4"},
        {CMParamDia::kFrontConnector, "-40.0"}, {CMParamDia::kNonReflective, "0.05"},
        {CMParamDia::kReflective, "-40.0"},    {CMParamDia::kFiberEnd, "3.0"},
    };
    for (const Shown& s : kShown) {
        SCOPED_TRACE(s.field);
        EXPECT_EQ(Text(s.field), s.text);
    }
    EXPECT_EQ(dialog->GetFocusedField(), CMParamDia::kStart);
    EXPECT_EQ(static_cast<QLabel*>(dialog->Item(183))->text(), "km");
    EXPECT_EQ(static_cast<QGroupBox*>(dialog->Item(277))->title(), GetPhrase(562));
    EXPECT_EQ(dialog->List(CMParamDia::kPulseWidth)->count(), 8);
    EXPECT_EQ(dialog->List(CMParamDia::kPulseWidth)->itemText(0), "10 ns");
    EXPECT_EQ(dialog->List(CMParamDia::kMode)->count(), 4);  // no continue entry

    panestest::PanesFrame::Settle();
    const QImage shot = frame->ScreenWith(*dialog);
    // The dialog covers the trace; the bar below it still shows.
    EXPECT_NE(shot.pixel(70, 30), frame->main->grab().toImage().pixel(70, 30));
    // The picture is saved for viewing when the variable names a directory; the result of saving
    // is not part of the test.
    if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(dir) + "/param_dialog.png");
}

// The dialog opens on the working copy's automatic or manual measurement,
// as the bar shows it, and an OK that changes nothing keeps it.
TEST_F(MParamDiaTest, OpensOnTheWorkingCopysAutomaticOrManualMeasurement)
{
    struct Case {
        auto_measurement mode;
        const char* entry;
        const char* range;   // what the start and span edits show
        const char* pulse;
    };
    const Case cases[] = {
        {AUTO_MEAS_MANUAL, "Manual", "0.0", "1 us"},
        {AUTO_MEAS_FULL, "Auto", "Auto", "Auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        params.SetAutoMeasurement(c.mode, -1);
        // Taken before the dialog is pushed, so that after soft key 6 an equal depth proves the
        // dialog closed. The second case starts from what the first left behind, which OK has not
        // changed.
        const int root = frame->m_DialogStack.GetCount();
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(dialog->GetAutomatic(), c.mode == AUTO_MEAS_FULL ? 1 : 0);
        EXPECT_EQ(Text(CMParamDia::kAuto), c.entry);
        EXPECT_EQ(Text(CMParamDia::kStart), c.range);
        EXPECT_EQ(Text(CMParamDia::kPulseWidth), c.pulse);
        PressCurrentSoftKey(6);
        EXPECT_EQ(frame->m_DialogStack.GetCount(), root);
        EXPECT_EQ(params.GetAutoMeasurement(-1), c.mode);
        // In automatic mode the list reads Auto, yet the working pulse width of 1000 must survive
        // the OK.
        EXPECT_EQ(params.GetPulseWidth(-1), 1000);
    }
}

TEST_F(MParamDiaTest, FieldsByKnobAndTypedTextKeepTheirLimits)
{
    struct Case {
        const char* rule;
        int32_t field;
        std::function<void(CMParamDia&)> setup;
        // With null and 0 steps the field is left untouched, and the case checks just what the
        // setup call stored and showed.
        const char* typed;  // or null: the knob's steps
        int16_t steps;
        std::function<int32_t(const CMParamDia&)> stored;
        int32_t expected;
        const char* shown;
    };
    auto refIndex = [](const CMParamDia& d) { return d.GetRefractiveIndex(); };
    auto refl = [](const CMParamDia& d) { return d.GetReflThreshold(); };
    auto nonRefl = [](const CMParamDia& d) { return d.GetNonReflThreshold(); };
    auto fc = [](const CMParamDia& d) { return d.GetFCWarningLevel(); };
    auto end = [](const CMParamDia& d) { return d.GetEndThreshold(); };
    // The cast cuts towards zero, so the half is added away from zero. For -0.5 this gives -5 -
    // 0.5 = -5.5, cut to -5; adding +0.5 would give -4.
    auto start = [](const CMParamDia& d) { return static_cast<int32_t>(d.GetStart() * 10 + (d.GetStart() < 0 ? -0.5f : 0.5f)); };
    auto span = [](const CMParamDia& d) { return static_cast<int32_t>(d.GetSpan() * 10 + 0.5f); };
    auto avg = [](const CMParamDia& d) { return static_cast<int32_t>(d.GetAveragingTime()); };
    auto none = [](CMParamDia&) {};
    // The index moves by the cube of the steps, at most 10000: 2 steps add 8, 30 steps would add
    // 27000 and add 10000. 32767 cubed does not fit 32 bits, hence the two extreme cases.
    // Reflective off is held as 13900, so that one step of 100 lands on 14000. Past their top, the
    // non-reflective and front connector levels turn to 0, off, while the reflective one stops at
    // 64000. Typed 25 and 0.2 are stored as 20000 and 1.0 with the text left alone. Averaging
    // moves by seconds: 180 - 71 = 109, shown 1:49.
    const Case kCases[] = {
        {"a typed index is stored x 100,000", CMParamDia::kRefIndex, none, "1.4681", 0, refIndex, 146810, "1.4681"},
        {"2 steps add 2 cubed", CMParamDia::kRefIndex, [](CMParamDia& d) { d.SetRefractiveIndex(146810); }, nullptr, 2,
         refIndex, 146818, "1.46818"},
        {"30 steps add the limit", CMParamDia::kRefIndex, [](CMParamDia& d) { d.SetRefractiveIndex(146810); }, nullptr,
         30, refIndex, 156810, "1.56810"},
        {"32767 steps add the limit, no overflow", CMParamDia::kRefIndex,
         [](CMParamDia& d) { d.SetRefractiveIndex(146810); }, nullptr, 32767, refIndex, 156810, "1.56810"},
        {"-32768 steps take the limit", CMParamDia::kRefIndex, [](CMParamDia& d) { d.SetRefractiveIndex(146810); },
         nullptr, -32768, refIndex, 136810, "1.36810"},
        {"reflective off shows --.-", CMParamDia::kReflective, [](CMParamDia& d) { d.SetReflThreshold(0); }, nullptr, 0,
         refl, 13900, "--.-"},
        {"one step up from off gives -14.0", CMParamDia::kReflective, [](CMParamDia& d) { d.SetReflThreshold(0); },
         nullptr, 1, refl, 14000, "-14.0"},
        {"64.0 plus a step stays", CMParamDia::kReflective, [](CMParamDia& d) { d.SetReflThreshold(64000); }, nullptr,
         1, refl, 64000, "-64.0"},
        {"reflective typed negative", CMParamDia::kReflective, none, "-20.5", 0, refl, 20500, "-20.5"},
        {"non-reflective reaches 10.00", CMParamDia::kNonReflective,
         [](CMParamDia& d) { d.SetNonReflThreshold(9990); }, nullptr, 1, nonRefl, 10000, "10.00"},
        {"and shows -.-- one step beyond", CMParamDia::kNonReflective,
         [](CMParamDia& d) { d.SetNonReflThreshold(10000); }, nullptr, 1, nonRefl, 0, "-.--"},
        {"front connector above 50.0 turns off", CMParamDia::kFrontConnector,
         [](CMParamDia& d) { d.SetFCWarningLevel(50000); }, nullptr, 1, fc, 0, "--.-"},
        {"front connector typed", CMParamDia::kFrontConnector, none, "-12.3", 0, fc, 12300, "-12.3"},
        {"fiber end 0 shows --.-", CMParamDia::kFiberEnd, [](CMParamDia& d) { d.SetEndThreshold(0); }, nullptr, 0, end,
         0, "--.-"},
        {"fiber end typed past its limit", CMParamDia::kFiberEnd, none, "25", 0, end, 20000, "25"},
        {"start typed -0.5 is accepted", CMParamDia::kStart, none, "-0.5", 0, start, -5, "-0.5"},
        {"the knob keeps the start at 0", CMParamDia::kStart, none, nullptr, -1, start, 0, "0.0"},
        {"span 499.9 and a step gives 500.0", CMParamDia::kSpan, [](CMParamDia& d) { d.SetSpan(499.9f, true); },
         nullptr, 1, span, 5000, "500.0"},
        {"span typed below 1", CMParamDia::kSpan, none, "0.2", 0, span, 10, "0.2"},
        {"averaging stops at 18 hours", CMParamDia::kAveraging, [](CMParamDia& d) { d.SetAveragingTime(64798); },
         nullptr, 5, avg, 64800, "1080:00"},
        {"averaging stops at 0", CMParamDia::kAveraging, [](CMParamDia& d) { d.SetAveragingTime(0); }, nullptr, -1,
         avg, 0, "0:00"},
        {"averaging steps in seconds", CMParamDia::kAveraging, none, nullptr, -71, avg, 109, "1:49"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rule);
        ASSERT_NE(Open(), nullptr);
        c.setup(*dialog);
        if (c.typed)
            Type(c.field, c.typed);
        else if (c.steps != 0)
            KnobEdit(c.field, c.steps);
        EXPECT_EQ(c.stored(*dialog), c.expected);
        EXPECT_EQ(Text(c.field), c.shown);
        // Cancel writes nothing, so the next case opens again on the parameters from SetUp.
        dialog->OnCancel();
    }
}

TEST_F(MParamDiaTest, TheKnobMovesBetweenFieldsAndWrapsListsAtTheirRealEntries)
{
    // Both lists are cut down before the dialog opens, because it fills its lists at that point.
    frame->m_WavelengthCount = 1;
    SetPulseList({100, 1000, 10000});
    ASSERT_NE(Open(), nullptr);
    // From the start a positive step moves on to the span; the field numbers wrap.
    knob->Turn(1);
    EXPECT_EQ(dialog->GetFocusedField(), CMParamDia::kSpan);
    // Two steps back from the span pass the start and wrap to the last field, the fiber end; one
    // step forward then wraps to the start.
    knob->Turn(-2);
    EXPECT_EQ(dialog->GetFocusedField(), CMParamDia::kFiberEnd);
    knob->Turn(1);
    EXPECT_EQ(dialog->GetFocusedField(), CMParamDia::kStart);

    struct ListCase {
        const char* rule;
        int32_t field;
        int16_t steps;
        int expectedEntry;
    };
    // In a list a negative turn goes to higher entries, so the new entry is (current - steps)
    // modulo the entry count. Pulse width from 1 with -1 gives 2, mode from 0 with +1 wraps to 3,
    // and automatic from 1 with -1 gives 2, which wraps to 0. With one wavelength either direction
    // ends at 0.
    const ListCase kLists[] = {
        {"one wavelength: the knob stays on it", CMParamDia::kWavelength, -1, 0},
        {"one wavelength, the other way", CMParamDia::kWavelength, 1, 0},
        {"three pulse widths wrap at 3", CMParamDia::kPulseWidth, -1, 2},  // from 1 us (entry 1)
        {"four modes without continue", CMParamDia::kMode, 1, 3},          // from averaging (entry 0)
        {"four optimisations", CMParamDia::kOptimization, -3, 3},
        {"automatic or manual", CMParamDia::kAuto, -1, 0},                 // from manual (entry 1)
    };
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.rule);
        dialog->SetFocusField(c.field);
        knob->Push();
        EXPECT_EQ(dialog->IsListOpen(), 1);
        knob->Turn(c.steps);
        EXPECT_EQ(dialog->List(c.field)->currentIndex(), c.expectedEntry);
        EXPECT_EQ(dialog->EntryCount(c.field), dialog->List(c.field)->count());
        knob->Push();
        EXPECT_EQ(dialog->IsListOpen(), 0);
        EXPECT_EQ(dialog->List(c.field)->currentIndex(), c.expectedEntry);
    }
    // The pushes took the entries.
    EXPECT_EQ(dialog->GetPulseWidth(), 10000);
    EXPECT_EQ(dialog->GetModeIndex(), 3);
    EXPECT_EQ(dialog->GetOptimizationIndex(), 3);
    EXPECT_EQ(dialog->GetAutomatic(), 1);
    EXPECT_EQ(Text(CMParamDia::kStart), GetPhrase(186).toStdString());
    EXPECT_EQ(Text(CMParamDia::kPulseWidth), GetPhrase(186).toStdString());
}

// Where the knob is must show without a focused window: exactly the field
// it is on is marked, and the turns visit the fields as the screen reads,
// row by row from the top, each row from the left.
TEST_F(MParamDiaTest, TheKnobMarksOneFieldAtATimeInTheScreensReadingOrder)
{
    ASSERT_NE(Open(), nullptr);
    std::vector<int32_t> reading(CMParamDia::kFieldCount);
    std::iota(reading.begin(), reading.end(), 0);
    // Sorts by y and then x, so controls of one row must have exactly the same y to be read from
    // left to right.
    std::sort(reading.begin(), reading.end(), [&](int32_t a, int32_t b) {
        const QPoint pa = dialog->Control(a)->pos(), pb = dialog->Control(b)->pos();
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    });
    // The colour comes from the Active group although no window has the focus: the mark must not
    // fade to an inactive shade.
    const QColor mark = dialog->palette().color(QPalette::Active, QPalette::Highlight);
    // Pixels of the mark's colour inside a field on the dialog's picture.
    auto markPixels = [&](const QImage& shot, int32_t field) {
        const QRect r = dialog->Control(field)->geometry();
        int n = 0;
        // QRect's bottom() and right() are the last pixels inside it, hence <= in both loops.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += shot.pixelColor(x, y) == mark;
        return n;
    };
    // Runs one turn more than there are fields, so that the last pass checks the wrap back to the
    // first field.
    for (int turn = 0; turn <= CMParamDia::kFieldCount; ++turn) {
        const int32_t on = reading[turn % CMParamDia::kFieldCount];
        SCOPED_TRACE(testing::Message() << "turn " << turn << ", field " << on);
        ASSERT_EQ(dialog->GetFocusedField(), on);
        const QImage shot = dialog->grab().toImage();
        for (int32_t f = 0; f < CMParamDia::kFieldCount; ++f) {
            // An edit carries the mark as selected text, a list as a flag of its own; the pixel
            // counts below check that either one is visible in the picture.
            const bool marked = dialog->Edit(f) ? dialog->Edit(f)->hasSelectedText() : dialog->List(f)->IsMarked();
            EXPECT_EQ(marked, f == on) << "field " << f;
            if (f == on)
                EXPECT_GT(markPixels(shot, f), 20) << "field " << f;
            else
                EXPECT_EQ(markPixels(shot, f), 0) << "field " << f;
        }
        if (turn == 4)
            if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
                shot.save(QString::fromLocal8Bit(dir) + "/param_dialog_knob_mark.png");
        knob->Turn(1);
    }
    // Editing keeps the mark on its field while the value changes.
    dialog->SetFocusField(CMParamDia::kAveraging);
    knob->Push();
    knob->Turn(5);
    EXPECT_TRUE(dialog->Edit(CMParamDia::kAveraging)->hasSelectedText());
    EXPECT_FALSE(dialog->Edit(CMParamDia::kStart)->hasSelectedText());
}

TEST_F(MParamDiaTest, AKnobTurnIsAcknowledgedToTheDriver)
{
    ASSERT_NE(Open(), nullptr);
    // The counter carries over from earlier turns, so the check is on its growth. The turn goes
    // through the frame, not straight to the knob handler, and must be acknowledged exactly once.
    const uint32_t acknowledged = torvik::GetState().acknowledged;
    frame->TurnKnob(1);
    EXPECT_EQ(dialog->GetFocusedField(), CMParamDia::kSpan);
    EXPECT_EQ(torvik::GetState().acknowledged, acknowledged + 1);
}

TEST_F(MParamDiaTest, ApplyWritesEveryValueAndCancelNothing)
{
    ASSERT_NE(Open(), nullptr);
    const int root = frame->m_DialogStack.GetCount() - 1;
    // The comments give the results for SetUp's values: the span loses 1 km per step, 30 - 10 =
    // 20, while in a list -1 goes one entry on, from 1 us to 3 us and from averaging to refresh.
    KnobEdit(CMParamDia::kSpan, -10);                  // 20 km
    KnobEdit(CMParamDia::kStart, 2);                   // 2 km
    KnobEdit(CMParamDia::kPulseWidth, -1);             // 3 us
    KnobEdit(CMParamDia::kWavelength, 1);              // 1310 nm
    KnobEdit(CMParamDia::kMode, -1);                   // refresh
    KnobEdit(CMParamDia::kOptimization, -2);           // resolution
    dialog->SetAveragingTime(3);
    dialog->SetReflThreshold(0);
    Type(CMParamDia::kNonReflective, "0.25");
    Type(CMParamDia::kFiberEnd, "7.5");
    Type(CMParamDia::kFrontConnector, "-35");

    // Cancel leaves the working parameters alone.
    CMoreSKeyHandler keys;
    keys.OnSoftKey5();
    // The depth is back to what it was without the dialog, so soft key 5 has closed it.
    EXPECT_EQ(frame->m_DialogStack.GetCount(), root);
    EXPECT_EQ(params.GetStopValue(-1), 30000000u);
    EXPECT_EQ(params.GetPulseWidth(-1), 1000);

    ASSERT_NE(Open(), nullptr);
    // The same edits again, as the cancelled ones are gone with their dialog.
    KnobEdit(CMParamDia::kSpan, -10);
    KnobEdit(CMParamDia::kStart, 2);
    KnobEdit(CMParamDia::kPulseWidth, -1);
    KnobEdit(CMParamDia::kWavelength, 1);
    KnobEdit(CMParamDia::kMode, -1);
    KnobEdit(CMParamDia::kOptimization, -2);
    dialog->SetAveragingTime(3);
    dialog->SetReflThreshold(0);
    Type(CMParamDia::kNonReflective, "0.25");
    Type(CMParamDia::kFiberEnd, "7.5");
    Type(CMParamDia::kFrontConnector, "-35");
    PressCurrentSoftKey(6);
    EXPECT_EQ(frame->m_DialogStack.GetCount(), root);

    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_REFRESH);
    EXPECT_EQ(params.GetStartValue(-1), 2000000);
    // The span is a length, not an end: start 2 plus span 20 gives 22 km, 22000000 mm.
    EXPECT_EQ(params.GetStopValue(-1), 22000000u);  // (start + span) x mm per unit
    EXPECT_EQ(params.GetPulseWidth(-1), 3000);
    EXPECT_EQ(params.GetWavelength(-1), 1310);
    EXPECT_EQ(params.GetAveragingTime(), 5);  // 3 s is applied as 5 s
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_MANUAL);
    EXPECT_EQ(params.GetOptimization(-1), OPT_RESOLUTION);
    EXPECT_EQ(CDeviceSettings().GetFCWarningThreshold(), 35000);
    uint16_t stored = 0;
    // The front connector level is written twice, to the device settings and to the stored device
    // data; 0 means the read succeeded.
    EXPECT_EQ(frame->m_DevIniData.GetFrontConnectorThreshold(&stored), 0);
    EXPECT_EQ(stored, 35000);
    CScanTrace scan;
    // Starts at -1 so that a getter that writes nothing cannot pass for the expected 0.
    int32_t v = -1;
    scan.GetReflEventThreshold(&v, -1);
    EXPECT_EQ(v, 0);  // --.- is applied as off
    scan.GetNonReflEventThreshold(&v, -1);
    EXPECT_EQ(v, 250);
    EXPECT_EQ(scan.GetEndThreshold(-1), 7500);
    // The bar shows the new range.
    EXPECT_EQ(frame->bar->Field(1)->GetWindowText().trimmed(), "2.0");

    // 0 s stays 0 s.
    ASSERT_NE(Open(), nullptr);
    dialog->SetAveragingTime(0);
    dialog->ApplyParameters();
    EXPECT_EQ(params.GetAveragingTime(), 0);
}

TEST_F(MParamDiaTest, TwoSectionsStayUntilTheRangeIsTurned)
{
    // The second section begins at sample 50, and its position is 50 x 2000000 = 100000000. With
    // more than one section there is no single index or scatter to show, so both fields show a
    // phrase instead.
    SetSections({RefIndex_st{0, 0, 146800, 48400, 2000000}, RefIndex_st{50, 100000000, 147500, 51000, 2000000}});
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Text(CMParamDia::kRefIndex), GetPhrase(273).toStdString());
    EXPECT_EQ(Text(CMParamDia::kScatter), GetPhrase(273).toStdString());
    dialog->ApplyParameters();
    EXPECT_EQ(Val(Section(1, -1).startIndex), 50);
    EXPECT_EQ(Val(Section(1, 0).startIndex), 50);

    // The knob on the span brings back section 0's values; apply makes one section.
    ASSERT_NE(Open(), nullptr);
    // One step on the span is enough to drop the second section from the fields, whatever the new
    // range is.
    KnobEdit(CMParamDia::kSpan, 1);
    EXPECT_EQ(Text(CMParamDia::kRefIndex), "1.46800");
    EXPECT_EQ(Text(CMParamDia::kScatter), "48.4");
    // A new index keeps the physical length: the sample distance follows.
    Type(CMParamDia::kRefIndex, "1.468");
    KnobEdit(CMParamDia::kRefIndex, 10);  // + 1000
    dialog->ApplyParameters();
    for (int16_t t : {int16_t{-1}, int16_t{0}}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Val(Section(1, t).startIndex), kSectorEndMark);
        EXPECT_EQ(Val(Section(1, t).startPosition), 0);
        EXPECT_EQ(Val(Section(0, t).refractiveIndex), 147800u);
        EXPECT_EQ(Val(Section(0, t).scatterCoefficient), 48400u);
        // Index times sample distance stays the same: 2000000 x 146800 / 147800 is 1986468 after
        // the cast drops the fraction. The table entry behind it must be cleared as well, or the
        // old section at 50 would live on.
        EXPECT_EQ(Val(Section(0, t).sampleDistance), static_cast<uint32_t>(2000000.0 * 146800 / 147800));
    }
}

// The fibre fields follow the chosen wavelength: at another than the
// current trace's they show the sections the next measurement takes there,
// and OK changes those alone; back at the trace's own they are the trace's.
TEST_F(MParamDiaTest, TheFibreFieldsFollowTheChosenWavelength)
{
    struct Case {
        const char* what;
        bool byList;            // the list's own selection (mouse), else the knob
        bool back;              // 1550 nm chosen, then 1310 nm again
        const char* typed;      // a refractive index typed after the choice; null: none
        const char* shown;      // the index field then
        uint16_t wavelength;    // after OK: the working wavelength, section 0 of the working copy and of the trace
        uint32_t working, trace;
    };
    const Case cases[] = {
        {"1550 nm by the knob", false, false, nullptr, "1.47110", 1550, 147110, 147180},
        {"1550 nm from the list, an index typed", true, false, "1.46900", "1.46900", 1550, 146900, 147180},
        {"1550 nm and back, an index typed", false, true, "1.47000", "1.47000", 1310, 147000, 147000},
    };
    Calibration_st cal{};
    CHwData hw;
    hw.GetCalibration(&cal);
    // The channel order matches the wavelengths SetUp gave the frame, 1310 nm first and 1550 nm
    // second.
    cal.channel[0].wavelength = 1310;
    cal.channel[1].wavelength = 1550;
    hw.SetCalibration(&cal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A trace at 1310 nm with the working copy's sections; the 1550 nm
        // laser keeps its own.
        params.SetWavelength(1550, -1);
        // SetSections writes the trace too, so the order counts: the 1550 nm sections go in first,
        // and the 1310 nm pass then leaves both the working wavelength and the trace at 1310 nm
        // with index 147180. The 1550 nm set remains stored for that laser.
        SetSections({RefIndex_st{0, 0, 147110, 51500, 2000000}});
        params.SetWavelength(1310, -1);
        SetSections({RefIndex_st{0, 0, 147180, 48400, 2000000}});
        MeasParameters_st trace{};
        params.GetParameters(&trace, 0);
        trace.wavelength = 1310;
        params.SetParameters(&trace, 0);

        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(Text(CMParamDia::kRefIndex), "1.47180");
        // Changes the selection directly, without focus or pushes, so the fibre fields must react
        // to the list's own change and not just to the knob.
        if (c.byList)
            dialog->List(CMParamDia::kWavelength)->setCurrentIndex(1);
        else
            KnobEdit(CMParamDia::kWavelength, -1);
        EXPECT_EQ(dialog->GetWavelength(), 1550);
        EXPECT_EQ(Text(CMParamDia::kRefIndex), "1.47110");
        EXPECT_EQ(Text(CMParamDia::kScatter), "51.5");
        if (c.back) {
            KnobEdit(CMParamDia::kWavelength, 1);
            EXPECT_EQ(Text(CMParamDia::kRefIndex), "1.47180");
            EXPECT_EQ(Text(CMParamDia::kScatter), "48.4");
        }
        if (c.typed)
            Type(CMParamDia::kRefIndex, c.typed);
        EXPECT_EQ(Text(CMParamDia::kRefIndex), c.shown);
        PressCurrentSoftKey(6);
        EXPECT_EQ(params.GetWavelength(-1), c.wavelength);
        EXPECT_EQ(Val(Section(0, -1).refractiveIndex), c.working);
        // An index typed at 1550 nm must leave the trace at 147180; in the last case the choice is
        // back at the trace's own 1310 nm, so both the working copy and the trace become 147000.
        EXPECT_EQ(Val(Section(0, 0).refractiveIndex), c.trace);
        // What the field showed is what the bar shows after OK.
        EXPECT_EQ(frame->bar->Field(6)->GetWindowText().toStdString(), c.shown);
    }
}

TEST_F(MParamDiaTest, AScatterOf75OpensAs70)
{
    SetSections({RefIndex_st{0, 0, 146800, 75000, 2000000}});
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Text(CMParamDia::kScatter), "75.0");
    // The field still shows the section's 75.0, but the value held is already limited to 70000.
    // Applying without touching anything therefore writes 70000 to both tables.
    EXPECT_EQ(dialog->GetScatter(), 70000);
    dialog->ApplyParameters();
    EXPECT_EQ(Val(Section(0, -1).scatterCoefficient), 70000u);
    EXPECT_EQ(Val(Section(0, 0).scatterCoefficient), 70000u);
}

TEST_F(MParamDiaTest, TheContinueEntry)
{
    // Set before opening, since the mode list gets its entries then.
    frame->continueAvailable = 1;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(dialog->List(CMParamDia::kMode)->count(), 5);
    EXPECT_EQ(dialog->List(CMParamDia::kMode)->itemText(4), GetPhrase(560));
    // Continue as the entry chosen: the last measurement goes on, nothing else is written.
    Type(CMParamDia::kFiberEnd, "9.0");
    // Four entries on from averaging at 0 is entry 4, the continue entry. Applying it starts the
    // measurement and drops the fiber end typed above, so the threshold read below is still 3000
    // and not 9000.
    KnobEdit(CMParamDia::kMode, -4);
    EXPECT_EQ(dialog->GetModeIndex(), 4);
    dialog->ApplyParameters();
    EXPECT_NE(params.MeasurementStarted(), 0);
    EXPECT_EQ(params.GetContinueMeasurement(), 1);
    EXPECT_EQ(CScanTrace().GetEndThreshold(-1), 3000);
    // The running state and the continue flag are shared data; both are cleared so that the second
    // half can tell that nothing was started.
    params.StopMeasurement();
    params.SetContinueMeasurement(0);

    // A span turned first: the other parameters are applied, no state, no start.
    params.SetMeasurementState(MEAS_STATE_CW, -1);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(dialog->GetModeIndex(), 2);
    KnobEdit(CMParamDia::kSpan, 1);
    // Turning the span withdraws the permission to continue, but the entry stays in the list and
    // can still be chosen.
    EXPECT_EQ(dialog->GetContinueAllowed(), 0);
    KnobEdit(CMParamDia::kMode, -2);
    EXPECT_EQ(dialog->GetModeIndex(), 4);
    dialog->ApplyParameters();
    EXPECT_EQ(params.MeasurementStarted(), 0);
    // The state stays CW because the continue entry stands for no state of its own, while the new
    // stop value, 30 + 1 = 31 km, is written.
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_CW);
    EXPECT_EQ(params.GetStopValue(-1), 31000000u);
}

TEST_F(MParamDiaTest, WavelengthsSnapToTheirEntries)
{
    struct Snap {
        uint16_t nm;
        uint16_t snapped;
    };
    // The cases sit on both sides of each border: above 1600 gives 1625, above 1400 gives 1550,
    // above 1200 gives 1310, and 1200 or less gives 0, meaning no entry.
    for (Snap s : {Snap{1625, 1625}, Snap{1601, 1625}, Snap{1600, 1550}, Snap{1401, 1550}, Snap{1400, 1310},
                   Snap{1201, 1310}, Snap{1200, 0}}) {
        SCOPED_TRACE(s.nm);
        EXPECT_EQ(SnapWavelength(s.nm), s.snapped);
    }
    params.SetWavelength(1490, -1);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Text(CMParamDia::kWavelength), "1550 nm");
    dialog->OnCancel();
    params.SetWavelength(1100, -1);
    ASSERT_NE(Open(), nullptr);
    // 1100 nm snaps to 0, which matches no entry, so the list opens with nothing selected.
    EXPECT_EQ(dialog->List(CMParamDia::kWavelength)->currentIndex(), -1);
}

}  // namespace
