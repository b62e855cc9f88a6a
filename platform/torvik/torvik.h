#pragma once
// The front panel's knob driver.
//
// The user interface registers its main window and a knob message number;
// from then on every knob turn reaches that window as a posted KnobMessage
// event whose first parameter holds the signed step count, and the user
// interface acknowledges each such message once (RPGDecMsgCount).
//
// There is no front panel on a desktop: the mouse wheel (one notch, one
// detent) and two keys (kTurnLeftKey, kTurnRightKey: one press or repeat,
// one detent) turn the knob. The driver takes them off every window of the
// application while a window is registered.
//
// Flow: while a knob message is unacknowledged, further turns are added up
// and posted as one message when it is acknowledged, so that a fast turn
// arrives as a larger step count instead of a flood of messages. A message
// that stays unacknowledged for the acknowledgement time-out is written off
// (counted) and the driver goes on. The dividend makes that many detents
// one step. Everything runs on the application's thread.
#include <QEvent>
#include <QtGlobal>

#include <chrono>
#include <cstdint>

class QObject;

namespace torvik {

// Window messages as Qt events: WM_USER + n is QEvent::User + n.
inline constexpr uint32_t kWmUser = 0x400;
// QEvent::None for a number below WM_USER or beyond Qt's user range.
QEvent::Type MessageEventType(uint32_t message);

inline constexpr Qt::Key kTurnLeftKey = Qt::Key_Home;   // one detent to the left (negative)
inline constexpr Qt::Key kTurnRightKey = Qt::Key_End;   // one detent to the right (positive)
inline constexpr std::chrono::milliseconds kDefaultAckTimeout{1000};

// A posted knob message: the low word of the first parameter is the signed
// step count of the turn.
class KnobMessage : public QEvent {
public:
    KnobMessage(QEvent::Type type, uint32_t wParam) : QEvent(type), wParam_(wParam) {}
    uint32_t WParam() const { return wParam_; }
    int16_t Steps() const { return static_cast<int16_t>(wParam_ & 0xFFFF); }

private:
    uint32_t wParam_;
};

// The driver's functions, in the order the user interface uses them. The
// results are 0 for done and -1 for a refusal; the user interface does not
// look at them.
//
// Back to the start: nothing registered, no message outstanding, counts 0,
// dividend 1, wheel and keys on.
int32_t SetRPG_KEYB();
// Registers the window that receives the knob messages and the message
// number (WM_USER-based). -1 (nothing registered) for a null window or a
// number without a Qt event type.
int32_t SetRPGIRQ(QObject* window, uint32_t message);
// Delivery on or off, and whether the wheel and the two keys turn the knob.
int32_t SetRPG(int32_t on, int32_t wheel, int32_t keys);
// Detents per step; 0 counts as 1. Detents not yet making a step are dropped.
int32_t RPGSetDividend(uint16_t dividend);
// Acknowledges one knob message. `count` (may be null) receives the number of
// messages still unacknowledged. An acknowledgement with none outstanding is
// counted as unmatched and changes nothing else.
int32_t RPGDecMsgCount(uint32_t* count);
// Unregisters the window; turns go nowhere until the next SetRPGIRQ.
int32_t CleanUpRPG();

// What the wheel and the keys do: turns the knob by `detents` (positive to
// the right). Tests turn it this way too.
void Turn(int detents);

// A message unacknowledged this long is written off (tests shorten it).
void SetAckTimeout(std::chrono::milliseconds timeout);

struct DriverState {
    bool registered = false;
    uint32_t message = 0;
    bool on = true;
    bool wheel = true;
    bool keys = true;
    uint16_t dividend = 1;
    uint32_t outstanding = 0;   // posted, not yet acknowledged
    int32_t held = 0;           // steps added up behind the outstanding message
    uint32_t posted = 0;        // knob messages posted
    uint32_t acknowledged = 0;  // acknowledgements of outstanding messages
    uint32_t unmatched = 0;     // acknowledgements with none outstanding
    uint32_t writtenOff = 0;    // messages that timed out unacknowledged
};
DriverState GetState();

}  // namespace torvik
