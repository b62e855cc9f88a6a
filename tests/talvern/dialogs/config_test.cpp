// The configuration dialogs worked with the knob: the serial-port settings,
// the bus address and the time and date, with what their OK and Cancel store.
#include "dravisk/model/iohandle.h"
#include "platform/os/paths.h"
#include "platform/sysclock/sysclock.h"
#include "qt_fixture.h"
#include "talvern/dialogs/busaddrdia.h"
#include "talvern/dialogs/serialdia.h"
#include "talvern/dialogs/timedatedia.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/skeypanel.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimerEvent>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A shell whose key panel the fixture supplies. GetSKeyPanel() returns null until SetUp assigns
// panel.
class TestShell : public CShellApp {
public:
    CSKeyPanel* GetSKeyPanel() override { return panel; }
    // Not owned here: the panel is created as a child of the main widget, so Qt deletes it
    // together with that widget.
    CSKeyPanel* panel = nullptr;
};

// Gives each test a shell with one root entry already on the dialog stack. A dialog therefore
// opens at depth 2, and the tests take a depth of 1 as proof that it has closed.
class ConfigDialogs : public ::testing::Test {
protected:
    // The order matters. Phrases come first because titles and button texts are compared with
    // them. The main widget comes before the panel, the knob set-up and the stack entry that take
    // its pointer.
    void SetUp() override
    {
        shelltest::LoadShippedPhrases();
        main = std::make_unique<QWidget>();
        main->resize(640, 480);
        shell.m_pMainWnd = main.get();
        shell.panel = new CSKeyPanel(main.get());
        main->show();
        torvik::SetRPG_KEYB();
        torvik::SetRPGIRQ(main.get(), 0x414);
        // The bottom entry, with its own key and knob handlers. TearDown pops back to it.
        shell.m_DialogStack.Push(main.get(), &rootKeys, &rootHard, &rootKnob);
        // The folder has to exist before InitPath is given the device folder for the ini data. The
        // bus address test reads that data back.
        fs::create_directories(os::RootFolder() + "/C/QM6203");
        ASSERT_EQ(shell.m_DevIniData.InitPath("C:\\QM6203"), 0);
        // Starts from a zero offset, so a clock moved by another test has no influence here.
        ASSERT_TRUE(sysclock::SetOffset(0));
    }
    void TearDown() override
    {
        // Takes off whatever dialog the test left open, including one left by a failed ASSERT.
        shell.m_DialogStack.PopToRoot();
        // No event loop runs in these tests, so objects given to deleteLater() would stay alive.
        // Sending the deferred deletes by hand destroys them while the main widget and the phrases
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        torvik::CleanUpRPG();
        FreePhrases();
        // Many of the time tests move the clock, so the offset is put back for whatever runs next.
        sysclock::SetOffset(0);
    }
    // Counts the root entry too: 1 means no dialog is open, 2 means one is.
    int Depth() const { return shell.m_DialogStack.GetCount(); }
    CRPGHandler* Knob() { return shell.m_pCurrentRPGHandler; }
    // Yields null when the current dialog is of another type, so a non-null result also proves
    // which dialog was opened.
    template <class D>
    D* Top() { return dynamic_cast<D*>(shell.m_pCurrentDialog); }

    // Reads the whole settings record, replaces the two ports and writes it back, so the other
    // settings keep their values. A failed ASSERT leaves only this helper, not the calling test.
    static void StorePorts(const rs232_st& a, const rs232_st& b)
    {
        ioHandle_st io{};
        ASSERT_EQ(CioHandle().GetIOSettings(&io, 0), 0);
        io.rs232[0] = a;
        io.rs232[1] = b;
        ASSERT_EQ(CioHandle().SetIOSettings(&io, 0), 0);
    }
    // Reads the settings anew on each call, so a test sees what has been stored and not what a
    // dialog is holding.
    static rs232_st Port(int port)
    {
        ioHandle_st io{};
        CioHandle().GetIOSettings(&io, 0);
        return io.rs232[port];
    }

    TestShell shell;
    std::unique_ptr<QWidget> main;
    CSKeyHandler rootKeys;
    CHKeyHandler rootHard;
    CRPGHandler rootKnob;
};

// Starts from a zeroed record, so any field besides these five is zero.
rs232_st Rs(uint32_t baud, parity_check parity, uint8_t data, stop_bits stop, flow_control flow)
{
    rs232_st r{};
    r.baudRate = baud;
    r.parity = parity;
    r.dataBits = data;
    r.stopBits = stop;
    r.flowControl = flow;
    return r;
}

// Compares the five settings one by one instead of the raw memory, so padding or other fields
// cannot affect the result.
bool SamePort(const rs232_st& x, const rs232_st& y)
{
    const uint32_t bx = x.baudRate, by = y.baudRate;
    return bx == by && x.parity == y.parity && x.dataBits == y.dataBits && x.stopBits == y.stopBits &&
           x.flowControl == y.flowControl;
}

// --- serial ports --------------------------------------------------------------------

TEST_F(ConfigDialogs, SerialDialogOpensOnTheStoredValuesOrTheirDefaults)
{
    // values holds the expected list index of each row, in the order baud rate, parity, data bits,
    // stop bits, flow control.
    struct Case {
        const char* rule;
        rs232_st stored;
        int values[5];
        const char* shownBaud;
    };
    // The first case reads as 2400 at baud entry 1, even parity at 1, 7 data bits at 0, two stop
    // bits at 2 and RTS/CTS at 1. In the last case 300 is a valid rate and stays at entry 0, while
    // the four bad codes fall back separately to no parity, 8 bits, one stop bit and no flow
    // control.
    const Case cases[] = {
        {"each value at its list entry", Rs(2400, PARITY_EVEN, 7, STOPBITS_TWO, FLOW_RTSCTS), {1, 1, 0, 2, 1}, "2400"},
        {"odd parity and XON/XOFF come last", Rs(115200, PARITY_ODD, 8, STOPBITS_ONE_HALF, FLOW_XONXOFF), {5, 2, 1, 1, 2}, "115200"},
        {"a rate of 0 opens at 19200", Rs(0, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE), {3, 0, 1, 0, 0}, "19200"},
        {"a rate of 200000 opens at 19200", Rs(200000, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE), {3, 0, 1, 0, 0}, "19200"},
        {"a rate none of the six opens at 19200", Rs(4800, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE), {3, 0, 1, 0, 0}, "19200"},
        {"out-of-range codes take their defaults", Rs(300, parity_check(0), 9, stop_bits(4), flow_control(7)), {0, 0, 1, 0, 0}, "300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The case goes to port 1 while port 0 holds 9600, a rate that no case expects, so a
        // dialog that read the wrong port would be noticed.
        StorePorts(Rs(9600, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE), c.stored);
        PushRS232Dialog(1);
        auto* d = Top<CRS232Dia>();
        ASSERT_NE(d, nullptr);
        // The meta-object names CTempDia although the cast to CRS232Dia has just succeeded, so the
        // Qt class name does not tell these dialogs apart.
        EXPECT_STREQ(d->metaObject()->className(), "CTempDia");
        EXPECT_EQ(d->windowTitle(), GetPhrase(378));
        EXPECT_EQ(d->GetRow(), 0);
        EXPECT_FALSE(d->IsListOpen());
        for (int row = 0; row < 5; ++row) {
            // The dialog's value and the list's current index are separate state and can differ
            // for a time, so both are checked.
            EXPECT_EQ(d->GetValue(row), c.values[row]) << row;
            EXPECT_EQ(d->GetList(row)->currentIndex(), c.values[row]) << row;
        }
        EXPECT_EQ(d->GetList(0)->currentText(), c.shownBaud);
        EXPECT_EQ(d->GetList(1)->itemText(1), GetPhrase(72));
        shell.m_DialogStack.Pop(1);
    }
    PushRS232Dialog(0);
    EXPECT_EQ(Top<CRS232Dia>()->windowTitle(), GetPhrase(377));
}

// Rows 0 to 4 are the lists, 5 is Cancel and 6 is OK. A negative turn moves down, so the target is
// the row minus the turn, modulo 7: seven turns of -1 end on row 0 again.
TEST_F(ConfigDialogs, SerialMarkWrapsOverSevenRowsAndTheFocusPullsItBack)
{
    struct Case {
        const char* rule;
        std::vector<int16_t> turns;
        int row;
    };
    // Two cases stop short of the plain sum. From row 0, +1 should give row 6 and -5 should give
    // row 5, yet both end on row 4 because the flow list takes the focus. Five single steps of -1
    // do reach Cancel, so one large turn and several small ones are not interchangeable.
    const Case cases[] = {
        {"-1 moves down a row", {-1}, 1},
        {"from the flow row -1 reaches Cancel", {-1, -1, -1, -1, -1}, 5},
        {"then OK", {-1, -1, -1, -1, -1, -1}, 6},
        {"then wraps to the baud rate", {-1, -1, -1, -1, -1, -1, -1}, 0},
        {"a message of several steps moves as far", {-3}, 3},
        {"+1 on row 0 wraps to OK but the flow list's focus takes the mark", {1}, 4},
        {"-5 in one message lands on Cancel, but the flow list's focus takes the mark", {-5}, 4},
        {"up from Cancel reaches the flow row", {-1, -1, -1, -1, -1, 1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        PushRS232Dialog(0);
        auto* d = Top<CRS232Dia>();
        for (int16_t t : c.turns) {
            // Marks a knob message as waiting. Handling the turn has to clear the mark, which the
            // check after it confirms.
            Knob()->SetPending();
            Knob()->Turn(t);
            EXPECT_EQ(Knob()->IsPending(), 0);
        }
        EXPECT_EQ(d->GetRow(), c.row);
        EXPECT_FALSE(d->IsListOpen());
        shell.m_DialogStack.Pop(1);
    }
}

// The knob has two roles. With the lists closed it moves the mark between rows, and with one open
// it moves through that list's entries. A press switches between the two.
TEST_F(ConfigDialogs, SerialListsChooseWithTheKnobAndOKWritesThePortOnly)
{
    // Differs from port 0 in every field, so any change to the second port when OK is pressed on
    // the first would show.
    const rs232_st other = Rs(57600, PARITY_ODD, 7, STOPBITS_TWO, FLOW_XONXOFF);
    StorePorts(Rs(300, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE), other);
    PushRS232Dialog(0);
    auto* d = Top<CRS232Dia>();
    ASSERT_EQ(Depth(), 2);

    Knob()->Push();  // open the baud list at "300"
    EXPECT_TRUE(d->IsListOpen());
    Knob()->Turn(1);  // up from the first entry wraps to the last
    EXPECT_EQ(d->GetList(0)->currentText(), "115200");
    // The second press closes the list and takes the entry, and from here turns move the mark
    // again.
    Knob()->Push();
    EXPECT_FALSE(d->IsListOpen());
    EXPECT_EQ(d->GetValue(0), 5);

    Knob()->Turn(-1);  // parity: none -> even
    Knob()->Push();
    Knob()->Turn(-1);
    Knob()->Push();
    // Three rows down from parity, row 1, to flow control, row 4. Data bits and stop bits are
    // passed over and keep their stored values.
    Knob()->Turn(-3);  // flow: none -> RTS/CTS
    Knob()->Push();
    Knob()->Turn(-1);
    Knob()->Push();
    EXPECT_EQ(d->GetRow(), 4);
    EXPECT_EQ(d->GetValue(4), 1);
    // Row 4 minus -2 is row 6. Starting from the flow row, a jump of two does reach the button.
    Knob()->Turn(-2);  // OK
    EXPECT_EQ(d->GetRow(), 6);
    Knob()->Push();

    EXPECT_EQ(Depth(), 1);
    EXPECT_TRUE(SamePort(Port(0), Rs(115200, PARITY_EVEN, 8, STOPBITS_ONE, FLOW_RTSCTS)));
    EXPECT_TRUE(SamePort(Port(1), other));
}

// Opening a dialog on bad values corrects only what it shows. The stored values change when OK is
// pressed, and then only for the port the dialog was opened on.
TEST_F(ConfigDialogs, SerialOKWritesTheCorrectedDefaultsAndCancelNothing)
{
    StorePorts(Rs(0, parity_check(9), 5, stop_bits(0), flow_control(0)), Rs(200000, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE));
    PushRS232Dialog(1);
    for (int i = 0; i < 5; ++i)  // row by row to Cancel
        Knob()->Turn(-1);
    EXPECT_EQ(Top<CRS232Dia>()->GetRow(), CRS232Dia::kCancelRow);
    Knob()->Push();
    EXPECT_EQ(Depth(), 1);
    // Still 200000, although the dialog was showing 19200 when it was cancelled.
    const uint32_t untouched = Port(1).baudRate;
    EXPECT_EQ(untouched, 200000u);

    PushRS232Dialog(1);
    // Button 1 is OK. No list was touched, so what gets written is the set of defaults shown on
    // opening.
    Top<CRS232Dia>()->GetButton(1)->click();
    EXPECT_EQ(Depth(), 1);
    EXPECT_TRUE(SamePort(Port(1), Rs(19200, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE)));
    // Port 0 keeps its rate of 0, because OK on port 1 does not correct the other port.
    const uint32_t portA = Port(0).baudRate;
    EXPECT_EQ(portA, 0u);
}

TEST_F(ConfigDialogs, SerialListShowsWhatOKWrites)
{
    StorePorts(Rs(9600, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE), Rs(9600, PARITY_NONE, 8, STOPBITS_ONE, FLOW_NONE));
    PushRS232Dialog(0);
    auto* d = Top<CRS232Dia>();
    CRowComboBox* list = d->GetList(0);
    // A choice from the open list is taken while take-next-change is set.
    list->setCurrentIndex(4);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the test emits it itself.
    emit list->activated(4);
    EXPECT_EQ(d->GetValue(0), 4);
    // A knob close clears it: the next choice is not taken, and the list
    // goes back to the value OK would write.
    Knob()->Push();
    // Opens and closes the list without a turn, so the value stays at entry 4 and only the flag
    // changes.
    Knob()->Push();
    EXPECT_FALSE(d->GetTakeNextChange());
    list->setCurrentIndex(1);
    emit list->activated(1);
    EXPECT_EQ(d->GetValue(0), 4);
    EXPECT_EQ(list->currentIndex(), 4);
    // The refused choice sets the flag again, so just one choice is skipped and the same one is
    // taken the second time.
    EXPECT_TRUE(d->GetTakeNextChange());
    list->setCurrentIndex(1);
    emit list->activated(1);
    EXPECT_EQ(d->GetValue(0), 1);
    d->GetButton(1)->click();
    // Entry 1 is 2400, the value last taken and shown.
    const uint32_t baud = Port(0).baudRate;
    EXPECT_EQ(baud, 2400u);
}

// --- bus address ------------------------------------------------------------------

TEST_F(ConfigDialogs, BusAddressStepsStayWithinOneTo31)
{
    struct Case {
        const char* rule;
        uint16_t stored;
        const char* shown;
        std::vector<int16_t> turns;
        int16_t address;
    };
    // A turn is added to the number and the sum is then held within 1 to 31. Unset counts as -1,
    // so +1 gives 0 and -1 gives -2, and both become 1. From 29, +5 gives 34, which becomes 31.
    // From 500, -1 gives 499, also 31. The limit applies on a turn and not on opening, so 500 is
    // still shown as it was stored.
    const Case cases[] = {
        {"unset shows -1, one step up gives 1", kBusAddressUnset, "-1", {1}, 1},
        {"unset, one step down gives 1", kBusAddressUnset, "-1", {-1}, 1},
        {"at 31 steps up stay 31", 31, "31", {1, 1}, 31},
        {"at 1 steps down stay 1", 1, "1", {-1, -4}, 1},
        {"+5 from 29 gives 31", 29, "29", {5}, 31},
        {"a turn of n changes by n", 10, "10", {3, -5}, 8},
        {"a large stored number comes down to 31", 500, "500", {-1}, 31},
    };
    // Both forms must count alike. The scroll form is also a CQMIBAddressDia, so the same cast
    // finds either one.
    for (bool mouse : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.rule) + (mouse ? " (scroll form)" : ""));
            ASSERT_EQ(CioHandle().SetQMIbAddr(static_cast<int16_t>(c.stored)), 0);
            PushBusAddressDialog(mouse);
            auto* d = Top<CQMIBAddressDia>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(dynamic_cast<CQMIBAddressScrollDia*>(d) != nullptr, mouse);
            EXPECT_STREQ(d->metaObject()->className(), "CTempDia");
            EXPECT_EQ(d->windowTitle(), GetPhrase(539));
            EXPECT_EQ(d->GetShownText(), c.shown);
            for (int16_t t : c.turns)
                Knob()->Turn(t);
            EXPECT_EQ(d->GetAddress(), c.address);
            EXPECT_EQ(d->GetShownText(), QString::number(c.address));
            d->OnCancel();
            EXPECT_EQ(Depth(), 1);
        }
    }
}

// OK writes to two places, the shared I/O settings and the device ini, and they have to agree.
// Without a turn the value goes back as it was read, so an unset address stays unset and is not
// raised to 1. The ini reads it as the signed number -1.
TEST_F(ConfigDialogs, BusAddressOKStoresInTheIOSettingsAndDeviceIni)
{
    struct Case {
        const char* rule;
        uint16_t stored;
        std::vector<int16_t> turns;
        uint16_t shared;
        int16_t ini;
    };
    const Case cases[] = {
        {"the value read, also when unset", kBusAddressUnset, {}, kBusAddressUnset, -1},
        {"the value read", 12, {}, 12, 12},
        {"the edited value", 12, {-2}, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(CioHandle().SetQMIbAddr(static_cast<int16_t>(c.stored)), 0);
        PushBusAddressDialog(false);
        for (int16_t t : c.turns)
            Knob()->Turn(t);
        Knob()->SetPending();
        // One press is enough to store and close: this dialog has no row to choose first.
        Knob()->Push();
        EXPECT_EQ(Depth(), 1);
        EXPECT_EQ(CioHandle().GetQMIbAddr(), c.shared);
        int16_t ini = 0;
        ASSERT_EQ(shell.m_DevIniData.GetQMIBAddress(&ini), 0);
        EXPECT_EQ(ini, c.ini);
    }
}

TEST_F(ConfigDialogs, BusAddressScrollArrowsStepAndTheButtonStores)
{
    ASSERT_EQ(CioHandle().SetQMIbAddr(7), 0);
    PushBusAddressDialog(true);
    auto* d = Top<CQMIBAddressScrollDia>();
    ASSERT_NE(d, nullptr);
    QScrollBar* bar = d->GetScrollBar();
    // The bar's range is not the address range. The bar only reports arrow clicks, and the address
    // is kept in the dialog.
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(d->GetOKButton()->text(), GetPhrase(143));
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the up arrow
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the down arrow
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);    // other codes do nothing
    // From 7, two up clicks give 9 and one down click gives 8. The page step adds nothing.
    EXPECT_EQ(d->GetAddress(), 8);
    // The thumb is back in the middle of its 0 to 10 range after the clicks and does not follow
    // the address.
    EXPECT_EQ(bar->value(), 5);
    d->OnVScroll(7, 3, bar);
    EXPECT_EQ(d->GetAddress(), 8);
    d->GetOKButton()->click();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(CioHandle().GetQMIbAddr(), 8);
}

// --- time and date ---------------------------------------------------------------

// Sets TZ for one test; POSIX rules, so no time-zone database is needed.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        // Copies the text, because the pointer from getenv() may become invalid once setenv()
        // runs. m_had records that TZ existed, so a variable that was set but empty is not
        // confused with one that was missing.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        // localtime_r() is not required to look at TZ itself, so the new zone has to be loaded
        // explicitly.
        tzset();
    }
    ~ScopedZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Formats in the zone that is in force at the time of the call, so a ScopedZone must still be
// alive. The longest format used here gives 19 characters, well within the buffer.
std::string Local(time_t t, const char* format)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

void SetInstrumentClock(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s)
{
    // The third field, between month and day, is passed as 0, so the day goes fourth.
    ASSERT_TRUE(sysclock::SetLocalTime({y, mo, 0, d, h, mi, s, 0}));
}

TEST_F(ConfigDialogs, TimeDateOpensOnTheInstrumentClockAndShowsItWithThePhrases)
{
    ScopedZone tz("UTC0");
    SetInstrumentClock(2030, 5, 17, 8, 4, 9);
    PushTimeDateDialog();
    auto* d = Top<CTimeDateDia>();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->metaObject()->className(), "CTempDia");
    EXPECT_EQ(d->windowTitle(), GetPhrase(302));
    EXPECT_EQ(Local(d->GetTime(), "%Y-%m-%d %H:%M"), "2030-05-17 08:04");
    auto* date = static_cast<QLineEdit*>(d->GetDlgItem(CTimeDateDia::kDateItem));
    auto* time = static_cast<QLineEdit*>(d->GetDlgItem(CTimeDateDia::kTimeItem));
    EXPECT_EQ(date->text(), "05/17/2030");
    // Only hours and minutes are compared, since the seconds may have moved on after the clock was
    // set.
    EXPECT_EQ(time->text().left(5), "08:04");
    EXPECT_FALSE(d->GetDlgItem(CTimeDateDia::kDateFrame)->isVisible());
    EXPECT_FALSE(d->GetDlgItem(CTimeDateDia::kTimeFrame)->isVisible());

    // Its own timer ticks the shown time on by a second; another does not.
    const time_t opened = d->GetTime();
    // An id that is not the dialog's own must leave the time alone.
    d->OnTimer(d->GetTimerId() + 1000);
    EXPECT_EQ(d->GetTime(), opened);
    // The event is delivered directly, so the test need not wait a second, and exactly one tick is
    // counted.
    QTimerEvent tick(d->GetTimerId());
    QCoreApplication::sendEvent(d, &tick);
    EXPECT_EQ(d->GetTime(), opened + 1);
    EXPECT_EQ(time->text().toStdString(), Local(opened + 1, "%H:%M:%S"));
}

// Rows are date 0, time 1, Cancel 2 and OK 3, wrapping at both ends. Here a positive turn moves
// down, the reverse of the serial dialog. A press on the date or time row starts or ends editing,
// during which a turn changes days or minutes.
TEST_F(ConfigDialogs, TimeDateKnobMovesTheMarkOrStepsDaysAndMinutes)
{
    ScopedZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    SetInstrumentClock(2026, 12, 31, 23, 59, 30);
    struct Case {
        const char* rule;
        std::vector<int16_t> moves;  // 0 = a press
        int row;
        bool editing;
        const char* shown;  // "%Y-%m-%d %H:%M:%S" of the dialog's time
    };
    // The last case traced: +1 goes to the time row, a press starts editing, -2 takes 23:59:30 to
    // 23:57:30, a press ends editing, and +1 moves the mark to row 2 with the time unchanged.
    const Case cases[] = {
        {"-1 on the date row moves the mark to OK", {-1}, 3, false, "2026-12-31 23:59:30"},
        {"+1 on OK moves it to the date", {-1, 1}, 0, false, "2026-12-31 23:59:30"},
        {"editing the date, +1 is the same time a day later", {0, 1}, 0, true, "2027-01-01 23:59:30"},
        {"editing the date, -3 three days earlier", {0, -3}, 0, true, "2026-12-28 23:59:30"},
        {"editing the time, +1 at 23:59:30 moves the date too", {1, 0, 1}, 1, true, "2027-01-01 00:00:30"},
        {"a second press ends editing; the knob moves the mark again", {1, 0, -2, 0, 1}, 2, false, "2026-12-31 23:57:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Set again for each case so that it opens near second 30, which leaves ample room before
        // the minute changes and the comparison below would fail.
        SetInstrumentClock(2026, 12, 31, 23, 59, 30);
        PushTimeDateDialog();
        auto* d = Top<CTimeDateDia>();
        for (int16_t m : c.moves) {
            Knob()->SetPending();
            if (m == 0)
                Knob()->Push();
            else
                Knob()->Turn(m);
            EXPECT_EQ(Knob()->IsPending(), 0);
        }
        EXPECT_EQ(d->GetRow(), c.row);
        EXPECT_EQ(d->IsEditing(), c.editing);
        EXPECT_EQ(d->GetDlgItem(CTimeDateDia::kDateFrame)->isVisible(), c.editing && c.row == 0);
        EXPECT_EQ(d->GetDlgItem(CTimeDateDia::kTimeFrame)->isVisible(), c.editing && c.row == 1);
        // To the minute: the clock may have run on a second since it was set.
        EXPECT_EQ(Local(d->GetTime(), "%Y-%m-%d %H:%M"), std::string(c.shown).substr(0, 16));
        d->OnCancel();
        EXPECT_EQ(Depth(), 1);
    }
}

TEST_F(ConfigDialogs, TimeDateOKSetsTheClockToExactlyTheTimeShownInEveryZone)
{
    // In a POSIX rule the offset is what is added to local time to get UTC, so CET-1 lies an hour
    // east. The second zone leaves summer time on the last Sunday of October at 3:00, which in
    // 2026 is the 25th, so 02:30 occurs twice that night. The last zone has an offset that is not
    // a whole number of hours.
    const char* zones[] = {
        "UTC0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
    };
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        // Has to come before the clock is set, because the date and time given below are local
        // ones.
        ScopedZone tz(zone);
        SetInstrumentClock(2026, 10, 24, 2, 30, 0);
        PushTimeDateDialog();
        auto* d = Top<CTimeDateDia>();
        // Ten seconds open: ten ticks of its timer.
        for (int i = 0; i < 10; ++i) {
            // Moves the shown time to 02:30:10 while the real clock has hardly moved. OK must
            // store the shown time, so applying just the one-day edit to the clock would come out
            // about ten seconds short.
            QTimerEvent tick(d->GetTimerId());
            QCoreApplication::sendEvent(d, &tick);
        }
        Knob()->Push();   // edit the date
        Knob()->Turn(1);  // into the night that repeats an hour in Europe
        Knob()->Push();
        // One step back from the date row wraps to OK.
        Knob()->Turn(-1);
        EXPECT_EQ(d->GetRow(), CTimeDateDia::kOKRow);
        const std::string shown = Local(d->GetTime(), "%Y-%m-%d %H:%M:%S");
        EXPECT_EQ(shown.substr(0, 16), "2026-10-25 02:30");
        const auto* date = static_cast<QLineEdit*>(d->GetDlgItem(CTimeDateDia::kDateItem));
        EXPECT_EQ(date->text(), "10/25/2026");
        Knob()->Push();
        EXPECT_EQ(Depth(), 1);
        // The clock runs on from the time shown.
        const std::string now = Local(sysclock::Now(), "%Y-%m-%d %H:%M:%S");
        // Also accepts a clock one second past the shown time, in case a second began between the
        // press and this reading.
        const std::string later = Local(sysclock::Now() - 1, "%Y-%m-%d %H:%M:%S");
        EXPECT_TRUE(now == shown || later == shown) << now << " / " << shown;
    }
}

TEST_F(ConfigDialogs, TimeDateCancelLeavesTheClock)
{
    // 25 hours back. Being neither zero nor anything the edits would produce, it reveals a Cancel
    // that resets the offset as well as one that stores.
    ASSERT_TRUE(sysclock::SetOffset(-90000));
    PushTimeDateDialog();
    auto* d = Top<CTimeDateDia>();
    Knob()->Push();
    // Five days on, so there is a real change for Cancel to drop.
    Knob()->Turn(5);
    Knob()->Push();
    Knob()->Turn(2);
    EXPECT_EQ(d->GetRow(), CTimeDateDia::kCancelRow);
    Knob()->Push();
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(sysclock::GetOffset(), -90000);

    PushTimeDateDialog();
    // The 2 is a dialog item number, not a row. Clicking that button must leave the offset alone
    // just as the knob's Cancel does.
    static_cast<QPushButton*>(Top<CTimeDateDia>()->GetDlgItem(2))->click();
    EXPECT_EQ(sysclock::GetOffset(), -90000);
}

// Mouse and knob share one mark and one editing state, so the knob continues from wherever the
// mouse left off.
TEST_F(ConfigDialogs, TheMouseOpensAListOrStartsEditingARow)
{
    PushRS232Dialog(0);
    auto* serial = Top<CRS232Dia>();
    serial->GetList(2)->showPopup();  // a click on the data-bits list
    EXPECT_EQ(serial->GetRow(), 2);
    EXPECT_TRUE(serial->IsListOpen());
    serial->GetList(2)->hidePopup();
    EXPECT_FALSE(serial->IsListOpen());
    Knob()->Turn(-1);  // the knob goes on from the row the mouse chose
    EXPECT_EQ(serial->GetRow(), 3);
    shell.m_DialogStack.Pop(1);

    PushTimeDateDialog();
    auto* d = Top<CTimeDateDia>();
    QWidget* time = d->GetDlgItem(CTimeDateDia::kTimeItem);
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    // Sends the focus event straight to the edit field, so the result does not depend on the
    // window system granting real focus.
    QCoreApplication::sendEvent(time, &in);
    EXPECT_EQ(d->GetRow(), CTimeDateDia::kTimeRow);
    EXPECT_TRUE(d->IsEditing());
    EXPECT_TRUE(d->GetDlgItem(CTimeDateDia::kTimeFrame)->isVisible());
    const time_t before = d->GetTime();
    Knob()->Turn(2);
    // Two steps on the time row are two minutes, 120 seconds.
    EXPECT_EQ(d->GetTime(), before + 120);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(time, &out);
    // Losing the focus ends editing just as a second press of the knob does, and the frame
    // disappears with it.
    EXPECT_FALSE(d->IsEditing());
    EXPECT_FALSE(d->GetDlgItem(CTimeDateDia::kTimeFrame)->isVisible());
}

}  // namespace
