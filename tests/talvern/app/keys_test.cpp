// The front panel's keys through the program's key filter: each row of the
// key map as a key event with its modifiers and scan code, the last-key rule
// for held keys, the locked keys of the start-up, and what a key without a
// meaning here leaves to the window with the focus.
#include "app_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/measparameters.h"
#include "platform/torvik/torvik.h"
#include "talvern/shell/keymap.h"
#include "tests/support/fresh_record.h"

#include <QPointer>
#include <algorithm>
#include <QWidget>

namespace {

using namespace apptest;

// Set-1 scan codes of the digit row.
constexpr quint32 Scan(char digit) { return digit == '0' ? 11 : static_cast<quint32>(digit - '1' + 2); }

// A widget with the focus that records the keys it gets.
class FocusCatcher : public QWidget {
public:
    explicit FocusCatcher(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(0, 0, 1, 1);
        show();
    }
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

class Keys : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Start();
        PushRecorders();
        catcher = new FocusCatcher(&Frame());
        Frame().activateWindow();
        catcher->setFocus();
    }
    // The slots a key press called; release calls are left out.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> out;
        for (const std::string& s : app->log)
            if (s.rfind("KeyUp", 0) != 0)
                out.push_back(s);
        return out;
    }
    void ToggleCapsLock() { Press(Qt::Key_CapsLock, Qt::NoModifier, 0x3A); }

    FocusCatcher* catcher = nullptr;
};

struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    bool capsLock;
    const char* call;   // "" none
    bool passedOn;      // reaches the focused window
};

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

const KeyCase kKeyMap[] = {
    {"plain 2 types it", Qt::Key_2, kNone, Scan('2'), false, "Char 2", false},
    {"Alt+1", Qt::Key_1, kAlt, Scan('1'), false, "SK1", false},
    {"Alt+2", Qt::Key_2, kAlt, Scan('2'), false, "SK2", false},
    {"Caps+2", Qt::Key_2, kNone, Scan('2'), true, "SK2", false},
    {"Shift+2 by its place", Qt::Key_At, kShift, Scan('2'), false, "SK2", false},
    {"Shift+2 without a scan code", Qt::Key_At, kShift, 0, false, "SK2", false},
    {"Shift+3 types #", Qt::Key_NumberSign, kShift, Scan('3'), false, "Char #", false},
    {"Alt+3", Qt::Key_3, kAlt, Scan('3'), false, "SK3", false},
    {"Caps+3", Qt::Key_3, kNone, Scan('3'), true, "SK3", false},
    {"Alt+Shift+3 types #", Qt::Key_NumberSign, kAlt | kShift, Scan('3'), false, "Char #", false},
    {"Alt+4", Qt::Key_4, kAlt, Scan('4'), false, "SK4", false},
    {"Shift+5", Qt::Key_Percent, kShift, Scan('5'), false, "SK5", false},
    {"Alt+6", Qt::Key_6, kAlt, Scan('6'), false, "SK6", false},
    {"Alt+7 has no meaning", Qt::Key_7, kAlt, Scan('7'), false, "", true},
    {"Shift+0 has no meaning", Qt::Key_ParenRight, kShift, Scan('0'), false, "", true},
    {"plain 0", Qt::Key_0, kNone, Scan('0'), false, "Char 0", false},
    {"keypad 5 is no digit here", Qt::Key_5, kPad, 0x4C, false, "", true},
    {"plain A types a", Qt::Key_A, kNone, 0x1E, false, "Char a", false},
    {"Shift+A", Qt::Key_A, kShift, 0x1E, false, "Char A", false},
    {"Caps+A", Qt::Key_A, kNone, 0x1E, true, "Char A", false},
    {"Alt+A types a", Qt::Key_A, kAlt, 0x1E, false, "Char a", false},
    {"Alt+Left zooms in", Qt::Key_Left, kAlt, 0x4B, false, "HorizontalIn", false},
    {"Left", Qt::Key_Left, kNone, 0x4B, false, "Left", false},
    {"Alt+Right", Qt::Key_Right, kAlt, 0x4D, false, "HorizontalOut", false},
    {"Right", Qt::Key_Right, kNone, 0x4D, false, "Right", false},
    {"Alt+Up", Qt::Key_Up, kAlt, 0x48, false, "VerticalIn", false},
    {"Up", Qt::Key_Up, kNone, 0x48, false, "Up", false},
    {"Alt+Down", Qt::Key_Down, kAlt, 0x50, false, "VerticalOut", false},
    {"Down", Qt::Key_Down, kNone, 0x50, false, "Down", false},
    {"minus", Qt::Key_Minus, kNone, 0x0C, false, "Char -", false},
    {"Shift+minus", Qt::Key_Underscore, kShift, 0x0C, false, "Char _", false},
    {"Caps+minus", Qt::Key_Minus, kNone, 0x0C, true, "Char _", false},
    {"period", Qt::Key_Period, kNone, 0x34, false, "Char .", false},
    {"keypad period", Qt::Key_Period, kPad, 0x53, false, "Char .", false},
    {"space", Qt::Key_Space, kNone, 0x39, false, "Char  ", false},
    {"Backspace", Qt::Key_Backspace, kNone, 0x0E, false, "Backspace", false},
    {"Enter pushes the knob", Qt::Key_Return, kNone, 0x1C, false, "Push", false},
    {"keypad Enter", Qt::Key_Enter, kPad, 0x1C, false, "Push", false},
    {"Escape", Qt::Key_Escape, kNone, 0x01, false, "Escape", false},
    {"Insert", Qt::Key_Insert, kNone, 0x52, false, "Insert", false},
    {"Delete", Qt::Key_Delete, kNone, 0x53, false, "Delete", false},
    {"F1", Qt::Key_F1, kNone, 0x3B, false, "Help", false},
    {"F2", Qt::Key_F2, kNone, 0x3C, false, "NextMarker", false},
    {"F3", Qt::Key_F3, kNone, 0x3D, false, "AroundMarker", false},
    {"F4", Qt::Key_F4, kNone, 0x3E, false, "FullTrace", false},
    {"F5", Qt::Key_F5, kNone, 0x3F, false, "Save", false},
    {"F6", Qt::Key_F6, kNone, 0x40, false, "TraceEventView", false},
    {"F7", Qt::Key_F7, kNone, 0x41, false, "Print", false},
    {"F8", Qt::Key_F8, kNone, 0x42, false, "Auto", false},
    {"F9", Qt::Key_F9, kNone, 0x43, false, "RunStop", false},
    {"F10 is swallowed", Qt::Key_F10, kNone, 0x44, false, "", false},
    {"F11", Qt::Key_F11, kNone, 0x57, false, "BrightnessUp", false},
    {"F12", Qt::Key_F12, kNone, 0x58, false, "BrightnessDown", false},
    {"a lone Alt is swallowed", Qt::Key_Alt, kAlt, 0x38, false, "", false},
    {"Shift alone is the window's", Qt::Key_Shift, kShift, 0x2A, false, "", true},
};

TEST_F(Keys, EachKeyOfTheMapCallsItsSlot)
{
    for (const KeyCase& c : kKeyMap) {
        SCOPED_TRACE(c.what);
        if (c.capsLock)
            ToggleCapsLock();
        app->log.clear();
        catcher->keys.clear();
        Press(c.key, c.modifiers, c.scanCode);
        const std::vector<std::string> expected = *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(catcher->keys.size(), c.passedOn ? 1u : 0u);
        if (c.capsLock)
            ToggleCapsLock();
    }
}

using KeyMap = testsupport::FreshRecord;

TEST_F(KeyMap, DigitsByTheirPlaceOnTheKeyboard)
{
    struct Case {
        quint32 scanCode;
        uint32_t offset;
        uint16_t digit;
    };
    const Case cases[] = {
        {2, 0, '1'},  {7, 0, '6'},  {10, 0, '9'}, {11, 0, '0'},  {12, 0, 0},   // set 1
        {10, 8, '1'}, {15, 8, '6'}, {19, 8, '0'}, {20, 8, 0},    {9, 8, 0},  // X11 numbering
        {0x4C, 0, 0}, {0x4C + 8, 8, 0}, {0, 0, 0}, {1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scanCode << " +" << c.offset);
        EXPECT_EQ(DigitOfScanCode(c.scanCode, c.offset), c.digit);
    }
    EXPECT_EQ(PlatformScanCodeOffset(), 0u) << "offscreen: the instrument's own codes";
}

TEST_F(Keys, AHeldKeyIsDispatchedOnceAndBrightnessRepeats)
{
    // The window system repeats a held key, with releases of its own between.
    const auto hold = [&](int key, quint32 scan, int repeats) {
        SendKey(QEvent::KeyPress, key, kNone, scan);
        for (int i = 0; i < repeats; ++i) {
            SendKey(QEvent::KeyRelease, key, kNone, scan, true);
            SendKey(QEvent::KeyPress, key, kNone, scan, true);
        }
        SendKey(QEvent::KeyRelease, key, kNone, scan);
    };
    hold(Qt::Key_F2, 0x3C, 5);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"NextMarker"}));
    app->log.clear();
    hold(Qt::Key_F11, 0x57, 3);
    EXPECT_EQ(Calls(), (std::vector<std::string>(4, "BrightnessUp")));
    app->log.clear();

    // Pressed twice with a release between: twice.
    Press(Qt::Key_F3, kNone, 0x3D);
    Press(Qt::Key_F3, kNone, 0x3D);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AroundMarker", "AroundMarker"}));
    app->log.clear();

    // A key-up of code 255 leaves the last key: the next press is a repeat.
    SendKey(QEvent::KeyPress, Qt::Key_F4, kNone, 0x3E);
    SendKey(QEvent::KeyRelease, Qt::Key_unknown, kNone, 0, false, 255);
    SendKey(QEvent::KeyPress, Qt::Key_F4, kNone, 0x3E);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FullTrace"}));
}

TEST_F(Keys, ReleasesReachTheHardKeysAndNoWindow)
{
    app->log.clear();
    Press(Qt::Key_F9, kNone, 0x43);
    EXPECT_EQ(app->log, (Log{"RunStop", "KeyUp " + std::to_string(vk::kF9)}));
    EXPECT_TRUE(catcher->keys.empty());
}

TEST_F(Keys, AKeyClosesTheErrorBoxAndIsStillDispatched)
{
    QPointer<QWidget> box = new QWidget(&Frame());
    app->m_pErrorPopup = box;
    Press(Qt::Key_F2, kNone, 0x3C);
    EXPECT_EQ(app->m_pErrorPopup, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"NextMarker"}));
    Pump();
    EXPECT_TRUE(box.isNull());
}

TEST_F(Keys, AcceleratorsTakeTheKeysTheDispatchLeaves)
{
    // Page Up and Down turn the knob by 20; the turn owes no acknowledgement.
    Press(Qt::Key_PageUp, kNone, 0x49);
    Press(Qt::Key_PageDown, kNone, 0x51);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Turn 20", "Turn -20"}));
    EXPECT_TRUE(catcher->keys.empty());

    // In a nested loop of a dialog the dispatch is off and the accelerators
    // apply; in a popup menu's loop neither does.
    app->log.clear();
    {
        CModalScope dialog;
        Press(Qt::Key_Up, kNone, 0x48);
        Press(Qt::Key_F9, kNone, 0x43);
        {
            CModalScope menu(false);
            Press(Qt::Key_Down, kNone, 0x50);
        }
    }
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Turn 1"}));
    EXPECT_EQ(catcher->keys, (std::vector<int>{Qt::Key_F9, Qt::Key_Down}));
}

int Count(const std::vector<uint16_t>& handled, uint16_t index)
{
    return static_cast<int>(std::count(handled.begin(), handled.end(), index));
}

// Soft key 1 notes whether the measurement ran when it was handled.
class StartWatchingSKeys : public CSKeyHandler {
public:
    explicit StartWatchingSKeys(Log& log) : m_log(log) {}
    void OnSoftKey1() override
    {
        m_log.push_back(CMeasParameters().MeasurementStarted() ? "SK1 measuring" : "SK1 idle");
    }

private:
    Log& m_log;
};

// While the run/stop key waits for its release the key loop is held: a key
// pressed meanwhile and a knob turn are handled after the start, in their
// order; the releases of other keys are gone, the next press of the same
// key counts again.
TEST_F(AppTest, WhileRunStopWaitsForItsReleaseTheOtherInputWaitsForTheStart)
{
    Start();
    CMeasParameters params;
    params.StopMeasurement();
    params.SetMeasurementState(MEAS_STATE_AVERAGING, -1);
    // The root's own hard keys under recording soft keys and knob.
    app->m_DialogStack.Push(nullptr, new StartWatchingSKeys(app->log), nullptr, new RecordingKnob(app->log));
    app->log.clear();

    SendKey(QEvent::KeyPress, Qt::Key_F9, kNone, 0x43);
    Press(Qt::Key_1, kAlt, Scan('1'));
    torvik::Turn(1);
    CCommunicate().MessageLine("meanwhile");
    Pump();
    EXPECT_TRUE(app->log.empty()) << "nothing before the start, no data-model event either";
    EXPECT_FALSE(params.MeasurementStarted());

    SendKey(QEvent::KeyRelease, Qt::Key_F9, kNone, 0x43);
    ASSERT_TRUE(PumpUntil([&] { return Count(app->handled, kWaitMessageLine) == 1; }));
    EXPECT_TRUE(params.MeasurementStarted());
    ASSERT_GE(app->log.size(), 2u);
    EXPECT_EQ(Log(app->log.begin(), app->log.begin() + 2), (Log{"SK1 measuring", "Turn 1"}));
    app->log.clear();
    Press(Qt::Key_1, kAlt, Scan('1'));
    EXPECT_EQ(app->log, (Log{"SK1 measuring"}));
    params.StopMeasurement();
}

TEST_F(AppTest, KeysPressedBeforeTheFirstCurrentTraceEventAreSwallowed)
{
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_TRUE(app->m_KeysLocked);
    auto* catcher = new FocusCatcher(&Frame());
    Frame().activateWindow();
    catcher->setFocus();
    app->m_DialogStack.Push(nullptr, new RecordingSKeys(app->log), new RecordingHKeys(app->log),
                            new RecordingKnob(app->log));
    Press(Qt::Key_F9, kNone, 0x43);
    Press(Qt::Key_2, kAlt, Scan('2'));
    EXPECT_TRUE(app->log.empty());
    EXPECT_TRUE(catcher->keys.empty()) << "not passed on either";

    // The loop handles the current trace of the start-up: the keys are free.
    app->StartLoop();
    EXPECT_FALSE(app->m_KeysLocked);
    PushRecorders();  // the start-up's user mode put the root's soft keys back
    Press(Qt::Key_F9, kNone, 0x43);
    EXPECT_EQ(app->log.front(), "RunStop");
}

}  // namespace
