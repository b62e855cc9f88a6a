/*
 * Filters keyboard and mouse input while a help viewer shares the screen with the instrument's
 * main window. Three Qt event filters on the application turn events into virtual keys, flags and
 * numbered mouse messages for the hook procedures, whose nonzero answer swallows the event. Chords
 * with Alt are noted while Alt is held and carried out when it is released, largely by posting
 * synthetic keys to the foreground window. Those keys pass through the installed filters again, so
 * the state in g_keyboard has to tell a replayed Enter from a real one.
 */
#include "talvern/shell/helphooks.h"

#include "platform/torvik/torvik.h"
#include "talvern/shell/keymap.h"
#include "talvern/shell/shellapp.h"
#include "talvern/shell/uiclock.h"
#include "talvern/shell/windowframe.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

namespace {

// The digits sent for a click on a key box carry this scan code in place of their own.
constexpr uint16_t kTabScanCode = 0x0F;
constexpr std::chrono::milliseconds kSoftKeyPause{200};

// The soft-key column of the screen and its six key boxes.
constexpr int32_t kColumnLeft = 565;
constexpr int32_t kColumnRight = 639;
constexpr int32_t kBoxLeft = 572;
constexpr int32_t kBoxRight = 632;
constexpr int32_t kBoxHeight = 44;
constexpr int32_t kBoxTops[6] = {14, 94, 174, 254, 334, 414};
// Outside the column, clicks above this row are swallowed; row 65 itself is already below the
// band.
constexpr int32_t kCaptionBand = 65;

// Button messages as the filters number them.
constexpr uint32_t kNcFirst = 161, kNcLast = 169;
// Each range holds three messages per button, for down, up and double click, in the order left,
// right, middle.
constexpr uint32_t kFirst = 513, kLast = 521;

// The chord keys in the order their pending flags are tested.
constexpr uint16_t kChordKeys[7] = {'1', '5', vk::kUp, vk::kDown, vk::kRight, vk::kLeft, '6'};
// The values index both kChordKeys and the pending flags, so all three must keep the same order
// and length.
enum Chord { kAlt1, kAlt5, kAltUp, kAltDown, kAltRight, kAltLeft, kAlt6 };

HelpKeyboardFlags g_keyboard;
bool g_menuAltSeen = false;
// A QPointer turns null when the window is destroyed, so a closed viewer leaves no dangling
// pointer behind.
QPointer<QWidget> g_foreground;

// The filters in this file pass code 0, so this matters only to direct callers of the hook
// procedures.
bool IgnoredCode(int32_t code)
{
    return code < 0 || code == 3;
}

// A key without an entry becomes Key_unknown, so a new synthetic key needs its line here.
Qt::Key QtKeyOf(uint16_t virtualKey)
{
    if (virtualKey >= '0' && virtualKey <= '9')
        return static_cast<Qt::Key>(Qt::Key_0 + (virtualKey - '0'));
    switch (virtualKey) {
    case vk::kTab: return Qt::Key_Tab;
    case vk::kReturn: return Qt::Key_Return;
    case vk::kShift: return Qt::Key_Shift;
    case vk::kMenu: return Qt::Key_Alt;
    case vk::kPrior: return Qt::Key_PageUp;
    case vk::kNext: return Qt::Key_PageDown;
    case vk::kUp: return Qt::Key_Up;
    case vk::kDown: return Qt::Key_Down;
    case vk::kLeft: return Qt::Key_Left;
    case vk::kRight: return Qt::Key_Right;
    default: return Qt::Key_unknown;
    }
}

QString TextOf(uint16_t virtualKey)
{
    if (virtualKey >= '0' && virtualKey <= '9')
        return QString(QChar(virtualKey));
    if (virtualKey == vk::kReturn)
        return QStringLiteral("\r");
    if (virtualKey == vk::kTab)
        return QStringLiteral("\t");
    return {};
}

// Shift held between its synthetic press and release, so that the Tab
// between them is a backward Tab.
bool g_syntheticShift = false;

void SendPressAndRelease(uint16_t virtualKey)
{
    SendSyntheticKey(virtualKey, true);
    SendSyntheticKey(virtualKey, false);
}

// Alt+1: the next window, of the two there are: the viewer and the frame.
void SwitchWindow()
{
    QWidget* viewer = FindHelpViewer();
    QWidget* frame = FindWindowByTitle(QString::fromLatin1(kMainWindowTitle));
    // With anything but the viewer in front, the viewer is raised. A window that is not found is
    // null, which BringToForeground ignores.
    BringToForeground(ForegroundWindow() == viewer ? frame : viewer);
}

void LeaveHelp()
{
    QWidget* frame = FindWindowByTitle(QString::fromLatin1(kMainWindowTitle));
    BringToForeground(frame);
    // Posted rather than sent, so the frame handles the end of help after the key event now being
    // filtered has returned.
    if (frame)
        QCoreApplication::postEvent(frame, new QEvent(torvik::MessageEventType(CShellApp::kEndOfHelpMessage)));
    // Follows the raising of the frame, so the release goes there and not to the viewer. It also
    // ends a synthetic Shift that is still held.
    SendSyntheticKey(vk::kShift, false);
    g_keyboard = HelpKeyboardFlags{};
    // Set after the reset, which would wipe it. It lets one F1 release through the keyboard hook,
    // which otherwise swallows that key.
    g_keyboard.f1Release = true;
}

void ActOnChord(int chord)
{
    switch (chord) {
    case kAlt1: SwitchWindow(); break;
    // The chord is used up without any action.
    case kAlt5: break;
    // The directions are crossed: Alt+Up sends Page Down and Alt+Down sends Page Up.
    case kAltUp: SendPressAndRelease(vk::kNext); break;
    case kAltDown: SendPressAndRelease(vk::kPrior); break;
    case kAltRight: SendPressAndRelease(vk::kTab); break;
    case kAltLeft:
        SendSyntheticKey(vk::kShift, true);
        SendPressAndRelease(vk::kTab);
        SendSyntheticKey(vk::kShift, false);
        break;
    case kAlt6: LeaveHelp(); break;
    default: break;
    }
}

uint32_t KeyFlags(const QKeyEvent& k)
{
    return (k.type() == QEvent::KeyRelease ? kKeyReleased : 0u) | ((k.modifiers() & Qt::AltModifier) ? kAltHeld : 0u);
}

// The keyboard filter of the help mode.
class CHelpKeyboardFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        // A key arrives at its window first; that is where it is judged.
        if (!watched->isWindowType())
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const uint16_t virtualKey = VirtualKeyOf(*key);
        if (virtualKey == 0)
            return false;
        if (HelpKeyboardHookProc2(0, virtualKey, KeyFlags(*key)))
            return true;
        // A key for the viewer is the viewer's alone: the instrument's key
        // dispatch, which takes keys at their windows, does not see it.
        QWidget* viewer = FindHelpViewer();
        if (viewer && viewer->windowHandle() == watched) {
            QWidget* target = viewer->focusWidget() ? viewer->focusWidget() : viewer;
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                           key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
            // The copy comes through this filter again, but its receiver is a widget, so the
            // window test lets it by. Returning true then stops the original, and the viewer gets
            // the key once.
            QCoreApplication::sendEvent(target, &copy);
            return true;
        }
        return false;
    }
};

class CHelpMouseFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        if (!watched->isWidgetType() && !watched->isWindowType())
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        // The kind of event gives 0, 1 or 2 and the button adds its base: a right-button release
        // is 1 + 516 = 517.
        uint32_t message = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
        switch (m->button()) {
        case Qt::LeftButton: message += 513; break;
        case Qt::RightButton: message += 516; break;
        case Qt::MiddleButton: message += 519; break;
        default: return false;
        }
        const QPoint at = m->globalPosition().toPoint();
        // An event swallowed at its window is not delivered on to the widget inside, so one click
        // does not act twice.
        return HelpMouseHookProc(0, message, at.x(), at.y()) != 0;
    }
};

class CHelpMenuFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) || !watched->isWindowType())
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        // Qt reports a release between the repeats of a held key. Passed on, holding a digit would
        // look like letting it go and clear g_menuAltSeen.
        if (key->isAutoRepeat() && key->type() == QEvent::KeyRelease)
            return false;
        const uint16_t virtualKey = VirtualKeyOf(*key);
        return virtualKey != 0 && HelpKeyboardMenuHookProc(0, virtualKey, KeyFlags(*key)) != 0;
    }
};

// One installed filter: its object and its handle.
struct Installed {
    std::unique_ptr<QObject> filter;
    uint32_t handle = 0;
};
Installed g_keyboardHook, g_mouseHook, g_menuHook;
uint32_t g_nextHandle = 1;

template <typename Filter>
uint32_t Install(Installed& slot)
{
    if (!qApp)
        return 0;
    if (slot.filter)
        return slot.handle;  // in place already: one filter, one handle
    slot.filter = std::make_unique<Filter>();
    // Qt asks the filter installed last first, so the order of the install calls decides which one
    // sees an event before the others.
    qApp->installEventFilter(slot.filter.get());
    slot.handle = g_nextHandle++;
    // Handle 0 stands for not installed, so the counter skips it after wrapping around.
    if (g_nextHandle == 0)
        g_nextHandle = 1;
    return slot.handle;
}

// The answer is 1 even when nothing was installed, so a repeated removal does no harm.
int32_t Remove(Installed& slot)
{
    if (!slot.filter)
        return 1;
    if (qApp)
        qApp->removeEventFilter(slot.filter.get());
    slot.filter.reset();
    slot.handle = 0;
    return 1;
}

bool IsButtonMessage(uint32_t message)
{
    return (message >= kNcFirst && message <= kNcLast) || (message >= kFirst && message <= kLast);
}

// Down messages: 161, 164, 167 and 513, 516, 519.
bool IsDownMessage(uint32_t message)
{
    const uint32_t base = message >= kFirst ? kFirst : kNcFirst;
    // For 517 the distance from 513 is 4, and 4 % 3 = 1 marks an up message. Holds only for
    // messages that IsButtonMessage accepts.
    return (message - base) % 3 == 0;
}

bool IsLeftButton(uint32_t message)
{
    const uint32_t base = message >= kFirst ? kFirst : kNcFirst;
    // The first three of a range are the left button's: 515 lies 2 above the base and counts, 516
    // lies 3 above and does not.
    return message - base < 3;
}

// Gives 1 to 6, or 0 outside the boxes. The edges do not count: box 1 covers x 573 to 631 and y 15
// to 57, and a click at y 100 falls into box 2.
int SoftKeyBoxAt(int32_t x, int32_t y)
{
    if (x <= kBoxLeft || x >= kBoxRight)
        return 0;
    for (int n = 0; n < 6; ++n) {
        if (y > kBoxTops[n] && y < kBoxTops[n] + kBoxHeight)
            return n + 1;
    }
    return 0;
}

}  // namespace

uint32_t InstallKeyboardHook() { return Install<CHelpKeyboardFilter>(g_keyboardHook); }
uint32_t InstallMouseHook() { return Install<CHelpMouseFilter>(g_mouseHook); }
uint32_t InstallKeyboardMenuHook() { return Install<CHelpMenuFilter>(g_menuHook); }
int32_t DeInstallKeyboardHook() { return Remove(g_keyboardHook); }
int32_t DeInstallMouseHook() { return Remove(g_mouseHook); }
int32_t DeInstallKeyboardMenuHook() { return Remove(g_menuHook); }

int32_t HelpKeyboardHookProc2(int32_t code, uint32_t virtualKey, uint32_t flags)
{
    if (IgnoredCode(code))
        return 0;
    const bool released = flags & kKeyReleased;
    const bool alt = flags & kAltHeld;
    if (virtualKey == vk::kReturn) {
        // A real press is swallowed, and its release sets the flag, is swallowed too and posts a
        // new pair. The posted press then passes because of the flag, and the posted release
        // passes and clears it. Without the flag the posted release would start another pair,
        // without end.
        if (g_keyboard.enterReplayed) {
            if (released)
                g_keyboard.enterReplayed = false;
            return 0;
        }
        if (released) {
            g_keyboard.enterReplayed = true;
            SendPressAndRelease(vk::kReturn);
        }
        return 1;
    }
    if (virtualKey == vk::kF1) {
        if (released && g_keyboard.f1Release) {
            g_keyboard.f1Release = false;
            return 0;
        }
        return 1;
    }
    for (int c = 0; c < 7; ++c) {
        if (virtualKey != kChordKeys[c])
            continue;
        // Without Alt these are ordinary keys, and the viewer may have them.
        if (!alt)
            return 0;
        // Only noted here. Acting at once would send the replacement keys while the user still
        // holds Alt.
        if (released)
            g_keyboard.pending[c] = true;
        return 1;
    }
    if (virtualKey == vk::kMenu && released) {
        // One chord is carried out per Alt release, the first in table order and not in the order
        // pressed. With both 1 and 6 noted, 1 runs.
        for (int c = 0; c < 7; ++c) {
            if (g_keyboard.pending[c]) {
                g_keyboard.pending[c] = false;
                ActOnChord(c);
                return 1;
            }
        }
    }
    // The Alt key and every other key with Alt held stay from the viewer.
    if (virtualKey == vk::kMenu || alt)
        return 1;
    return 0;
}

int32_t HelpKeyboardMenuHookProc(int32_t code, uint32_t virtualKey, uint32_t flags)
{
    if (IgnoredCode(code))
        return 0;
    const bool released = flags & kKeyReleased;
    if (virtualKey == vk::kMenu && !released) {
        // The first Alt press passes and further ones, such as key repeats, are swallowed until a
        // digit from 1 to 5 is released. After Alt and 3, the next Alt press passes again.
        if (g_menuAltSeen)
            return 1;
        g_menuAltSeen = true;
        return 0;
    }
    if (virtualKey >= '1' && virtualKey <= '5' && released)
        g_menuAltSeen = false;
    return 0;
}

// Splits the screen into three zones: the soft-key column, where a press becomes Alt and a digit,
// the caption band, where nothing passes, and the rest, where only the left button gets through.
int32_t HelpMouseHookProc(int32_t code, uint32_t message, int32_t x, int32_t y)
{
    if (IgnoredCode(code) || !IsButtonMessage(message))
        return 0;
    if (x >= kColumnLeft && x <= kColumnRight) {
        // One press is one soft key; its release and a double click only
        // stay from the window beneath.
        if (!IsDownMessage(message))
            return 1;
        QWidget* viewer = FindWindowByTitle(QString::fromLatin1(kHelpExpertTitle));
        if (!viewer)
            viewer = FindWindowByTitle(QString::fromLatin1(kHelpEasyTitle));
        const int box = SoftKeyBoxAt(x, y);
        // Has to come before the keys, which go to the foreground window. If no viewer is visible,
        // they go to whatever window is in front.
        BringToForeground(viewer);
        // A click beside the boxes or on box 1 only raises the viewer. Box 3 sends Alt with '0' +
        // 3, the digit 3.
        if (box >= 2) {
            if (CShellApp* app = GetShellApp())
                app->Clock().Pause(kSoftKeyPause);
            const auto digit = static_cast<uint16_t>('0' + box);
            SendSyntheticKey(vk::kMenu, true, true);
            SendSyntheticKey(digit, true, true, kTabScanCode);
            SendSyntheticKey(digit, false, true, kTabScanCode);
            SendSyntheticKey(vk::kMenu, false);
        }
        return 1;
    }
    if (y < kCaptionBand)
        return 1;
    return IsLeftButton(message) ? 0 : 1;
}

// Hidden windows do not count, so a viewer that exists but is not shown is treated as absent. The
// title must match exactly.
QWidget* FindWindowByTitle(const QString& title)
{
    if (!qApp)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    }
    return nullptr;
}

QWidget* FindHelpViewer()
{
    // The expert title wins when both viewers are visible.
    if (QWidget* w = FindWindowByTitle(QString::fromLatin1(kHelpExpertTitle)))
        return w;
    return FindWindowByTitle(QString::fromLatin1(kHelpEasyTitle));
}

QWidget* ForegroundWindow()
{
    // Qt only asks the window system to activate a window, so activeWindow may lag behind. The
    // window raised last by this code is therefore preferred until it is hidden or destroyed.
    if (g_foreground && g_foreground->isVisible())
        return g_foreground;
    return QApplication::activeWindow();
}

void BringToForeground(QWidget* window)
{
    if (!window)
        return;
    RaiseWithItsWindows(*window);
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
    g_foreground = window;
}

void SendSyntheticKey(uint16_t virtualKey, bool down, bool alt, uint16_t scanCode)
{
    QWidget* target = ForegroundWindow();
    if (!target)
        return;
    // A key event carries the modifiers held before it; Qt's own report
    // of a modifier key then shows the key's effect, as for a real key.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // For Alt itself the argument is ignored: its press carries no Alt modifier, its release does.
    if (virtualKey == vk::kMenu ? !down : alt)
        modifiers |= Qt::AltModifier;
    if (g_syntheticShift)
        modifiers |= Qt::ShiftModifier;
    // Updated after the modifiers are worked out, so a Shift press goes out without the Shift
    // modifier, while the Tab after it and the Shift release carry it.
    if (virtualKey == vk::kShift)
        g_syntheticShift = down;
    const uint16_t scan = scanCode != 0 ? scanCode : ScanCodeOf(virtualKey);
    // A key without a scan code stays at 0; adding the offset would turn it into some other key's
    // code.
    const quint32 native = scan != 0 ? scan + PlatformScanCodeOffset() : 0;
    // The native window is preferred because the keyboard filters judge keys at windows only. A
    // key posted to a bare widget would pass them unexamined.
    QObject* receiver = target->windowHandle() ? static_cast<QObject*>(target->windowHandle()) : target;
    // Posted events are delivered in order after the current handler returns. Qt deletes them
    // afterwards, so they have to come from new.
    QCoreApplication::postEvent(receiver, new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease,
                                                        QtKeyOf(virtualKey), modifiers, native, virtualKey, 0,
                                                        down ? TextOf(virtualKey) : QString()));
}

HelpKeyboardFlags GetHelpKeyboardFlags()
{
    return g_keyboard;
}

// Clears the remembered keys and the foreground window but leaves installed filters in place. A
// chord noted but not yet carried out is forgotten.
void ResetHelpHookState()
{
    g_keyboard = HelpKeyboardFlags{};
    g_menuAltSeen = false;
    g_foreground = nullptr;
    g_syntheticShift = false;
}
