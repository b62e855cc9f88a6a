/*
 * Translates between Qt keys and the virtual-key codes the shell works with. VirtualKeyOf reduces
 * an incoming key event to one code, while PostSyntheticKey builds a Qt event from a code. Both
 * use PlatformScanCodeOffset, one to take the platform's shift off a scan code and the other to
 * put it on, so the two directions must keep agreeing on it. The tables are searched from the
 * front and the first match wins.
 */
#include "talvern/shell/keymap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <cstring>

namespace {

// Set-1 scan codes of the digit row: '1' is 2 .. '9' is 10, '0' is 11.
constexpr uint32_t kScanOne = 2;
constexpr uint32_t kScanZero = 11;

// What a US keyboard's Shift makes of the digits, for events without a scan code.
uint16_t DigitOfShiftedKey(int key)
{
    switch (key) {
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
    }
}

struct KeyPair {
    int qt;
    uint16_t vk;
};

// Order matters when QtKeyOf reads the table backwards: vk::kReturn becomes Key_Return and not
// Key_Enter, vk::kOemMinus becomes Key_Minus and not Key_Underscore. Keep the plain key ahead of
// its variants.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, vk::kBack},   {Qt::Key_Tab, vk::kTab},          {Qt::Key_Backtab, vk::kTab},
    {Qt::Key_Return, vk::kReturn},    {Qt::Key_Enter, vk::kReturn},     {Qt::Key_Shift, vk::kShift},
    {Qt::Key_Control, vk::kControl},  {Qt::Key_Alt, vk::kMenu},         {Qt::Key_AltGr, vk::kMenu},
    {Qt::Key_CapsLock, vk::kCapital}, {Qt::Key_Escape, vk::kEscape},    {Qt::Key_Space, vk::kSpace},
    {Qt::Key_PageUp, vk::kPrior},     {Qt::Key_PageDown, vk::kNext},    {Qt::Key_End, vk::kEnd},
    {Qt::Key_Home, vk::kHome},        {Qt::Key_Left, vk::kLeft},        {Qt::Key_Up, vk::kUp},
    {Qt::Key_Right, vk::kRight},      {Qt::Key_Down, vk::kDown},        {Qt::Key_Insert, vk::kInsert},
    {Qt::Key_Delete, vk::kDelete},    {Qt::Key_Minus, vk::kOemMinus},   {Qt::Key_Underscore, vk::kOemMinus},
    {Qt::Key_Period, vk::kOemPeriod}, {Qt::Key_Greater, vk::kOemPeriod},
};

// Consulted before kKeys for events with the keypad modifier, which is how a keypad minus becomes
// vk::kSubtract instead of vk::kOemMinus.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, vk::kMultiply}, {Qt::Key_Plus, vk::kAdd},       {Qt::Key_Minus, vk::kSubtract},
    {Qt::Key_Period, vk::kDecimal},    {Qt::Key_Comma, vk::kDecimal},  {Qt::Key_Slash, vk::kDivide},
    {Qt::Key_Enter, vk::kReturn},      {Qt::Key_Return, vk::kReturn},
};

struct ScanPair {
    uint16_t vk;
    uint16_t scan;
};

// The instrument's (set-1) scan codes of the keys that are synthesised.
constexpr ScanPair kScans[] = {
    {vk::kBack, 0x0E},  {vk::kTab, 0x0F},    {vk::kReturn, 0x1C}, {vk::kShift, 0x2A},  {vk::kControl, 0x1D},
    {vk::kMenu, 0x38},  {vk::kCapital, 0x3A}, {vk::kEscape, 0x01}, {vk::kSpace, 0x39}, {vk::kPrior, 0x49},
    {vk::kNext, 0x51},  {vk::kEnd, 0x4F},    {vk::kHome, 0x47},   {vk::kLeft, 0x4B},   {vk::kUp, 0x48},
    {vk::kRight, 0x4D}, {vk::kDown, 0x50},   {vk::kInsert, 0x52}, {vk::kDelete, 0x53},
};

// The ranges rely on Qt numbering digits, letters and function keys in sequence: 'C' is Key_A + 2.
// Keypad codes such as vk::kMultiply have no way back and give Key_unknown.
Qt::Key QtKeyOf(uint16_t virtualKey)
{
    if (virtualKey >= '0' && virtualKey <= '9')
        return static_cast<Qt::Key>(Qt::Key_0 + (virtualKey - '0'));
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<Qt::Key>(Qt::Key_A + (virtualKey - 'A'));
    if (virtualKey >= vk::kF1 && virtualKey <= vk::kF12)
        return static_cast<Qt::Key>(Qt::Key_F1 + (virtualKey - vk::kF1));
    for (const KeyPair& k : kKeys) {
        if (k.vk == virtualKey)
            return static_cast<Qt::Key>(k.qt);
    }
    return Qt::Key_unknown;
}

}  // namespace

// What the platform adds to a set-1 scan code. X11 reports the '1' key as 10, which is 2 + 8.
uint32_t PlatformScanCodeOffset()
{
    // The environment variable overrides the detection. An empty value is ignored; text that is
    // not a number reads as 0.
    if (const char* env = std::getenv("TALVERN_SCANCODE_OFFSET"); env && *env)
        return static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
        return 8;
    // Qt's own input on a framebuffer goes through libinput, which numbers
    // keys as X11 does.
    if (platform == QLatin1String("linuxfb") || platform.startsWith(QLatin1String("eglfs")))
        return std::getenv("QT_QPA_FB_NO_LIBINPUT") || std::getenv("QT_QPA_EGLFS_NO_LIBINPUT") ? 0 : 8;
    return 0;
}

uint16_t DigitOfScanCode(uint32_t scanCode, uint32_t offset)
{
    // The subtraction is unsigned and would wrap round for a smaller code. An event without a scan
    // code (0) ends here when the offset is 8.
    if (scanCode < offset)
        return 0;
    const uint32_t code = scanCode - offset;
    if (code < kScanOne || code > kScanZero)
        return 0;
    // With offset 8, scan code 14 gives 6 and so '5', and 19 gives 11 and so '0', which sits after
    // '9' in the row.
    return code == kScanZero ? uint16_t{'0'} : static_cast<uint16_t>('1' + (code - kScanOne));
}

uint16_t VirtualKeyOf(const QKeyEvent& event)
{
    const int key = event.key();
    // Keypad digits get codes of their own, apart from the digit row. A key that is not in
    // kKeypad, such as an arrow, falls through to the general rules below.
    if (event.modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<uint16_t>(vk::kNumpad0 + (key - Qt::Key_0));
        for (const KeyPair& k : kKeypad) {
            if (k.qt == key)
                return k.vk;
        }
    }
    // A digit as it is, else the digit whose place the key has: Shift turns
    // the digits into other characters.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint16_t>('0' + (key - Qt::Key_0));
    // The place of the key wins over its character: Shift+1 arrives as Key_Exclam with scan code
    // 10 on X11 and gives '1'. This has to come before the kKeys search, or a layout with minus on
    // the place of '6' would yield vk::kOemMinus.
    if (const uint16_t digit = DigitOfScanCode(event.nativeScanCode(), PlatformScanCodeOffset()))
        return digit;
    // Guessing from the character is left to events without a scan code; with one, the place has
    // already shown that the key is no digit.
    if (event.nativeScanCode() == 0) {
        if (const uint16_t digit = DigitOfShiftedKey(key))
            return digit;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint16_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<uint16_t>(vk::kF1 + (key - Qt::Key_F1));
    for (const KeyPair& k : kKeys) {
        if (k.qt == key)
            return k.vk;
    }
    // 0 means that the key has no virtual key here.
    return 0;
}

// '5' gives 2 + 4 = 6. Letters, function keys and punctuation are not listed and give 0.
uint16_t ScanCodeOf(uint16_t virtualKey)
{
    if (virtualKey >= '1' && virtualKey <= '9')
        return static_cast<uint16_t>(kScanOne + (virtualKey - '1'));
    if (virtualKey == '0')
        return kScanZero;
    for (const ScanPair& s : kScans) {
        if (s.vk == virtualKey)
            return s.scan;
    }
    return 0;
}

void PostSyntheticKey(QObject* target, uint16_t virtualKey, bool down, Qt::KeyboardModifiers modifiers)
{
    if (!target)
        return;
    const uint16_t scan = ScanCodeOf(virtualKey);
    // A missing scan code stays 0 without the offset, because VirtualKeyOf takes 0 as "none". Up,
    // 0x48 or 72, becomes 80 with offset 8.
    const quint32 native = scan != 0 ? scan + PlatformScanCodeOffset() : 0;
    // Qt's event queue owns the posted event and deletes it after delivery, so the target handles
    // the key later, not during this call. The event carries no text.
    QCoreApplication::postEvent(target, new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(virtualKey),
                                                      modifiers, native, virtualKey, 0));
}
