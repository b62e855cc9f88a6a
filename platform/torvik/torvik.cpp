/*
 * Turns wheel and key events into knob step messages, at most one of them in flight. The event
 * filter and direct callers meet in Turn, which divides detents into steps and either posts them
 * or adds them to the held count; an acknowledgement or the time-out then releases that count
 * through PostHeld. All functions share one Driver object without a lock. SetRPGIRQ has to succeed
 * before turns have any effect, and it needs a living QCoreApplication, which becomes the parent
 * of the filter and the timer.
 */
#include "platform/torvik/torvik.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace torvik {
namespace {

constexpr int kWheelNotch = 120;  // angle delta of one wheel notch

class DesktopKnob : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// The QPointer members become null when their object is destroyed, so a closed window or a filter
// deleted with the application shows up as null instead of a dangling pointer.
struct Driver {
    DriverState state;
    QPointer<QObject> window;
    QEvent::Type type = QEvent::None;
    int remainder = 0;       // detents short of a step
    int wheelRemainder = 0;  // angle delta short of a notch
    std::chrono::milliseconds ackTimeout = kDefaultAckTimeout;
    QPointer<DesktopKnob> filter;
    QPointer<QTimer> timer;
};

Driver& D()
{
    static Driver d;
    return d;
}

// Asking also updates the flag: after the window is destroyed, state.registered stays true until
// this runs, so check here and not the field.
bool Registered()
{
    Driver& d = D();
    if (d.state.registered && !d.window)
        d.state.registered = false;  // the window went away
    return d.state.registered;
}

void Post(int32_t steps)
{
    Driver& d = D();
    // The casts keep the sign within the low word: -3 travels as 0xFFFD and Steps() reads it back
    // as -3. Qt's event queue owns the message from here on.
    QCoreApplication::postEvent(d.window, new KnobMessage(d.type, static_cast<uint16_t>(static_cast<int16_t>(steps))));
    ++d.state.posted;
    ++d.state.outstanding;
    if (d.timer)
        d.timer->start(d.ackTimeout);
}

// Sends what piled up behind the message that was just settled.
void PostHeld()
{
    Driver& d = D();
    if (d.state.outstanding == 0 && d.state.held != 0 && Registered()) {
        const int32_t steps = d.state.held;
        d.state.held = 0;
        Post(steps);
    }
}

void OnAckTimeout()
{
    Driver& d = D();
    if (d.state.outstanding == 0)
        return;
    // The count must reach zero before PostHeld, which sends nothing while a message is
    // outstanding.
    d.state.writtenOff += d.state.outstanding;
    d.state.outstanding = 0;
    PostHeld();
}

bool DesktopKnob::eventFilter(QObject* watched, QEvent* e)
{
    Driver& d = D();
    if (!Registered() || !d.state.on)
        return QObject::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Wheel: {
        if (!d.state.wheel)
            break;
        const QPoint delta = static_cast<QWheelEvent*>(e)->angleDelta();
        // Fine-grained wheels report parts of a notch, so the rest is carried over: three deltas
        // of 50 make 150, which gives one detent and leaves 30. The event is swallowed even when
        // no detent results.
        d.wheelRemainder += delta.y() != 0 ? delta.y() : delta.x();
        const int detents = d.wheelRemainder / kWheelNotch;
        d.wheelRemainder -= detents * kWheelNotch;
        if (detents != 0)
            Turn(detents);
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!d.state.keys)
            break;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != kTurnLeftKey && key != kTurnRightKey)
            break;
        // Only the press turns the knob, but the release is swallowed as well, so no widget sees a
        // release without its press.
        if (e->type() == QEvent::KeyPress)
            Turn(key == kTurnRightKey ? 1 : -1);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace

QEvent::Type MessageEventType(uint32_t message)
{
    if (message < kWmUser)
        return QEvent::None;
    const uint32_t type = QEvent::User + (message - kWmUser);
    if (type > QEvent::MaxUser)
        return QEvent::None;
    return static_cast<QEvent::Type>(type);
}

int32_t SetRPG_KEYB()
{
    CleanUpRPG();
    Driver& d = D();
    const auto timeout = d.ackTimeout;
    d.state = DriverState{};
    d.remainder = 0;
    d.wheelRemainder = 0;
    d.ackTimeout = timeout;
    return 0;
}

int32_t SetRPGIRQ(QObject* window, uint32_t message)
{
    Driver& d = D();
    const QEvent::Type type = MessageEventType(message);
    QCoreApplication* app = QCoreApplication::instance();
    // A refusal returns before anything is changed, so an earlier registration stays in force.
    if (!window || type == QEvent::None || !app)
        return -1;
    d.window = window;
    d.type = type;
    d.state.registered = true;
    d.state.message = message;
    if (!d.filter) {
        d.filter = new DesktopKnob;
        d.filter->setParent(app);
        app->installEventFilter(d.filter);
    }
    if (!d.timer) {
        d.timer = new QTimer(app);
        d.timer->setSingleShot(true);
        QObject::connect(d.timer, &QTimer::timeout, [] { OnAckTimeout(); });
    }
    return 0;
}

int32_t SetRPG(int32_t on, int32_t wheel, int32_t keys)
{
    DriverState& s = D().state;
    s.on = on != 0;
    s.wheel = wheel != 0;
    s.keys = keys != 0;
    return 0;
}

int32_t RPGSetDividend(uint16_t dividend)
{
    Driver& d = D();
    // Turn divides by this value, so it must not be 0.
    d.state.dividend = dividend == 0 ? 1 : dividend;
    d.remainder = 0;
    return 0;
}

int32_t RPGDecMsgCount(uint32_t* count)
{
    Driver& d = D();
    if (d.state.outstanding > 0) {
        --d.state.outstanding;
        ++d.state.acknowledged;
        if (d.state.outstanding == 0 && d.timer)
            d.timer->stop();
        // This comes after the timer is stopped because Post starts it again. With steps held, a
        // new message goes out here, and *count is then 1 although the previous message was just
        // settled.
        PostHeld();
    } else {
        ++d.state.unmatched;
    }
    if (count)
        *count = d.state.outstanding;
    return 0;
}

int32_t CleanUpRPG()
{
    Driver& d = D();
    d.window = nullptr;
    d.state.registered = false;
    d.state.held = 0;
    d.state.outstanding = 0;
    if (d.timer)
        d.timer->stop();
    if (d.filter) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(d.filter);
        delete d.filter;
    }
    return 0;
}

void Turn(int detents)
{
    Driver& d = D();
    if (!Registered() || !d.state.on || detents == 0)
        return;
    d.remainder += detents;
    // The division truncates toward zero and the rest keeps its sign. With a dividend of 4, turns
    // of 3 and 2 detents give one step and leave 1; -5 gives -1 and leaves -1.
    const int steps = d.remainder / d.state.dividend;
    d.remainder -= steps * d.state.dividend;
    if (steps == 0)
        return;
    if (d.state.outstanding == 0) {
        Post(std::clamp(steps, int{std::numeric_limits<int16_t>::min()}, int{std::numeric_limits<int16_t>::max()}));
        return;
    }
    // Opposite turns cancel while they wait: +3 and then -3 leave 0, and nothing is posted. The
    // limit is what one message can carry; steps beyond it are dropped.
    d.state.held = std::clamp(d.state.held + steps, int32_t{std::numeric_limits<int16_t>::min()},
                              int32_t{std::numeric_limits<int16_t>::max()});
}

void SetAckTimeout(std::chrono::milliseconds timeout)
{
    D().ackTimeout = timeout;
}

DriverState GetState()
{
    Registered();
    return D().state;
}

}  // namespace torvik
