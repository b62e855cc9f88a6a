// The threshold dialog: each mode's value stepped by the knob into the data
// model with its limits and texts, the knob press accepting with the macro
// lines or the DEVICE.INI entry, and mode 0 leaving a single section.
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/communicate.h"
#include "platform/os/macro_stream.h"
#include "platform/os/process.h"
#include "talvern/display/thresholddia.h"
#include "talvern/shell/dummyhandlers.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shelltext.h"
#include "tests/talvern/display/display_fixture.h"
#include "tests/talvern/display/panes_frame.h"
#include "tests/talvern/shell/qt_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

// Stands in for the application frame and counts the redraws requested for the thresholds block,
// so a test can tell whether a knob turn asked for one by comparing the count before and after.
class ThresholdFrame : public panestest::PanesFrame {
public:
    void RedrawEventTableThresholds() override { ++thresholdRedraws; }
    int thresholdRedraws = 0;
};

class ThresholdDiaTest : public ::testing::Test {
protected:
    // Phrases are loaded before the frame exists, since the dialog takes its title from them. Slot
    // 0 then gets a flat trace of 100 samples, so the modes that store their threshold with a
    // trace have one to work on.
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        frame = std::make_unique<ThresholdFrame>();
        displaytest::PlaceTrace(0, std::vector<uint16_t>(100, 20000), 2000000);
    }
    // Takes down in reverse order: dialogs left open by a failed assertion leave the stack while
    // the frame still lives, and the phrases go last.
    void TearDown() override
    {
        frame->m_DialogStack.PopToRoot();
        frame.reset();
        FreePhrases();
    }
    // Opens the dialog through the same entry function for every mode and picks it up from the
    // frame. The result is null when the current dialog is of another type, so callers assert on
    // it before using the member.
    CThresholdDia* Open(uint32_t mode)
    {
        ShowThresholdDialog(mode);
        dialog = dynamic_cast<CThresholdDia*>(frame->m_pCurrentDialog);
        return dialog;
    }
    // Reads the value back from the data model instead of the dialog, in 0.001 dB. Modes 1, 2 and
    // 4 live in the scan trace and mode 3 in the device settings; another mode gives -1, which no
    // case expects.
    int32_t Stored(uint32_t mode) const
    {
        CScanTrace scan;
        int32_t v = 0;
        switch (mode) {
        case 1: scan.GetNonReflEventThreshold(&v, -1); return v;
        case 2: scan.GetReflEventThreshold(&v, -1); return v;
        case 3: return CDeviceSettings().GetFCWarningThreshold();
        case 4: return scan.GetEndThreshold(-1);
        default: return -1;
        }
    }
    static void Store(uint32_t mode, int32_t v)
    {
        CScanTrace scan;
        switch (mode) {
        case 1: scan.SetNonReflEventThreshold(v, -1); break;
        case 2: scan.SetReflEventThreshold(v, -1); break;
        // The setting is 16 bits unsigned: the upper limit of 50000 fits, while a value above
        // 65535 would wrap in this cast.
        case 3: CDeviceSettings().SetFCWarningThreshold(static_cast<uint16_t>(v)); break;
        case 4: scan.SetEndThreshold(v, -1); break;
        default: break;
        }
    }

    std::unique_ptr<ThresholdFrame> frame;
    CThresholdDia* dialog = nullptr;
};

TEST_F(ThresholdDiaTest, EveryDetentWritesTheModelWithinItsLimits)
{
    struct Case {
        const char* rule;
        uint32_t mode;
        int32_t before;
        // Passed to the handler as it is, so the table can hold the most negative 16-bit turn,
        // -32768.
        int16_t delta;
        int32_t after;
        const char* shown;
    };
    // A step is 10 units (0.01 dB) in mode 1 and 100 units (0.1 dB) in the others: 50 + 3 * 10 =
    // 80, and 40000 - 5 * 100 = 39500. Results are clamped, so 19950 + 100 stops at 20000 in mode
    // 4. Reflective values have a gap between off (0) and 14000, which one step crosses either
    // way. A stored 0 is shown as dashes.
    const Case kCases[] = {
        {"reflective off, one step up gives 14.0", 2, 0, 1, 14000, " -14.0 dB"},
        {"one step down from 14.0 gives off", 2, 14000, -1, 0, "--.- dB"},
        {"64.0 plus a step stays", 2, 64000, 1, 64000, " -64.0 dB"},
        {"reflective far down stays off", 2, 20000, -32768, 0, "--.- dB"},
        {"non-reflective at 10.00 plus a step stays", 1, 10000, 1, 10000, " 10.00 dB"},
        {"non-reflective 0.005 minus a step gives 0", 1, 5, -1, 0, "-.-- dB"},
        {"non-reflective steps of 0.01", 1, 50, 3, 80, "  0.08 dB"},
        {"front connector at 50.0 and a positive turn", 3, 50000, 2, 50000, " -50.0 dB"},
        {"front connector at 0 and a negative turn", 3, 0, -1, 0, "--.- dB"},
        {"front connector steps", 3, 40000, -5, 39500, " -39.5 dB"},
        {"front connector near the top stops there", 3, 49950, 1, 50000, " -50.0 dB"},
        {"fiber end stops at 20.0", 4, 19950, 1, 20000, "  20.0 dB"},
        {"fiber end stops at 0", 4, 50, -1, 0, "--.- dB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rule);
        Store(c.mode, c.before);
        ASSERT_NE(Open(c.mode), nullptr);
        // Taken after opening, so that only redraws caused by the turn are counted.
        const int redraws = frame->thresholdRedraws;
        // Calling the handler directly bypasses the squaring of steps that TurnKnob goes through,
        // so the delta counts as written. The cast is unchecked and relies on the dialog having
        // installed its own knob handler.
        static_cast<CThresholdRPGHandler*>(frame->m_pCurrentRPGHandler)->Turn(c.delta);
        EXPECT_EQ(Stored(c.mode), c.after);
        EXPECT_EQ(dialog->GetValueText().toStdString(), c.shown);
        // The thresholds block of the event table follows, the front connector has none.
        EXPECT_EQ(frame->thresholdRedraws, redraws + (c.mode == 3 ? 0 : 1));
        dialog->OnCancel();
        // Cancel keeps what the detents wrote.
        EXPECT_EQ(Stored(c.mode), c.after);
    }
}

TEST_F(ThresholdDiaTest, OpensWithTitleValueAndDoNothingKeys)
{
    // The trailing underscore matters: a local type named Open would hide the fixture's Open
    // method, which the loop below calls.
    struct Open_ {
        uint32_t mode;
        int32_t stored;
        // Phrase number, looked up in the loaded phrases when the title is compared.
        unsigned title;
        const char* shown;
    };
    const Open_ kOpen[] = {
        {1, 150, 298, "  0.15 dB"},
        {2, 0, 297, "--.- dB"},
        {3, 40000, 376, " -40.0 dB"},
        {4, 0, 540, "--.- dB"},
    };
    for (const Open_& o : kOpen) {
        SCOPED_TRACE(o.mode);
        Store(o.mode, o.stored);
        ASSERT_NE(Open(o.mode), nullptr);
        EXPECT_EQ(dialog->GetTitleText(), GetPhrase(o.title));
        EXPECT_EQ(dialog->GetValueText().toStdString(), o.shown);
        EXPECT_NE(dynamic_cast<CDummySKeyHandler*>(frame->m_pCurrentSKeyHandler), nullptr);
        EXPECT_NE(dynamic_cast<CDummyHKeyHandler*>(frame->m_pCurrentHKeyHandler), nullptr);
        EXPECT_EQ(frame->m_pCurrentSKeyHandler->GetLabelPage(), 0u);
        if (o.mode == 2) {
            panestest::PanesFrame::Settle();
            // Template 180 at 100, 50 dialog units: the window's corner; the
            // client area inside its border.
            EXPECT_EQ(dialog->GetWindowRect(), QRect(200, 100, 170, 120));
            // One pixel of border on each side: 170 - 2 by 120 - 2.
            EXPECT_EQ(dialog->size(), QSize(168, 118));
            const QImage shot = frame->ScreenWith(*dialog);
            // Its border.
            EXPECT_EQ(shot.pixel(200, 150), qRgb(0, 0, 0));
            // The picture is saved only when the variable names a directory; no check depends on
            // it.
            if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
                shot.save(QString::fromLocal8Bit(dir) + "/threshold_dialog.png");
        }
        dialog->OnCancel();
    }
}

TEST_F(ThresholdDiaTest, TheKnobPressAcceptsWithMacroLinesOrTheSettingsFile)
{
    // While recording, the reflective dialog writes both thresholds in 0.001 dB.
    Store(1, 120);
    Store(2, 30000);
    // Macro lines come from the user interface's process only.
    CCommunicate().RegisterProcess(PROC_UI, static_cast<uint32_t>(os::CurrentProcessId()));
    // Must outlive the pointer handed to the data object below, which is why that pointer is
    // cleared again before the test ends.
    std::optional<os::MacroStream> macro = os::MacroStream::Open("REC.MAC", os::MacroStream::Mode::Create);
    ASSERT_TRUE(macro.has_value());
    CDataObject().SetMacroFilePtr(&*macro);
    ASSERT_NE(Open(2), nullptr);
    const int before = frame->m_DialogStack.GetCount();
    // One detent squared is still one step, so 30000 becomes the 30100 expected in the recorded
    // line.
    frame->TurnKnob(1);  // +1 detent
    frame->m_pCurrentRPGHandler->Push();
    EXPECT_EQ(frame->m_DialogStack.GetCount(), before - 1);
    CDataObject().SetMacroFilePtr(nullptr);
    // The file is read back through a second stream while this one is still open, so buffered
    // lines have to be written out first.
    macro->Flush();
    {
        std::ifstream recorded("REC.MAC");
        const std::string lines((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
        // The reflective line comes first; the non-reflective value is recorded too, although this
        // dialog never changed it.
        EXPECT_EQ(lines, "SetReflEventThreshold 30100 0\r\nSetNonReflEventThreshold 120 0\r\n");
    }
    // Not recording: no lines.
    ASSERT_NE(Open(1), nullptr);
    frame->m_pCurrentRPGHandler->Push();

    // The front connector's value goes to DEVICE.INI at the press, not before.
    Store(3, 30000);
    ASSERT_NE(Open(3), nullptr);
    // Four steps down of 100 units each: 30000 - 400 = 29600.
    frame->TurnKnob(-2);  // the driver squares the steps: -4
    uint16_t ini = 0;
    frame->m_DevIniData.GetFrontConnectorThreshold(&ini);
    EXPECT_NE(ini, 29600);
    frame->m_pCurrentRPGHandler->Push();
    EXPECT_EQ(frame->m_DevIniData.GetFrontConnectorThreshold(&ini), 0);
    EXPECT_EQ(ini, 29600);
    EXPECT_EQ(Stored(3), 29600);
}

TEST_F(ThresholdDiaTest, TheWholeFibresScatterLeavesASingleSection)
{
    CMeasParameters params;
    // The second section starts at sample 50 of the 100, so the trace really has two sections
    // before the dialog opens.
    RefIndex_st two[2] = {{0, 0, 146800, 48400, 2000000}, {50, 100000000, 147500, 51000, 2000000}};
    // Both the set addressed by -1 and that of slot 0 get the two sections, and both are checked
    // at the end.
    for (int16_t t : {int16_t{-1}, int16_t{0}})
        for (uint16_t n = 0; n < 2; ++n)
            params.SetRefIndexesStruct(&two[n], n, t);
    ASSERT_NE(Open(0), nullptr);
    EXPECT_EQ(dialog->GetTitleText(), GetPhrase(50));
    // Whatever comes next, the trace has one section.
    dialog->OnCancel();
    for (int16_t t : {int16_t{-1}, int16_t{0}}) {
        RefIndex_st s1{};
        params.GetRefIndexesStruct(&s1, 1, t);
        // EXPECT_EQ takes its arguments by reference, so the fields are copied into plain
        // variables first.
        const uint16_t startIndex = s1.startIndex;
        const int32_t startPosition = s1.startPosition;
        // The end mark in entry 1 closes the list after entry 0, which leaves one section.
        EXPECT_EQ(startIndex, kSectorEndMark);
        EXPECT_EQ(startPosition, 0);
    }
}

}  // namespace
