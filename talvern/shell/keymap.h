// The front panel's keys in the terms the key dispatch uses: virtual-key
// codes and scan codes of the instrument's keyboard.
//
// The front panel sends its soft keys as digits with Alt, Shift or Caps Lock,
// so a digit is known by the key's place on the keyboard (its scan code), not
// by the character Shift makes of it. Qt reports the scan code of the
// platform: the instrument's own (set 1, as the Linux input layer numbers
// them too) offscreen and on a bare framebuffer, the same plus 8 where X11
// key codes are used (X11, Wayland and libinput); a key event without a scan
// code falls back to the character a US keyboard gives.
#pragma once

#include <QEvent>
#include <Qt>

#include <cstdint>

class QKeyEvent;
class QObject;

namespace vk {

inline constexpr uint16_t kBack = 0x08;
inline constexpr uint16_t kTab = 0x09;
inline constexpr uint16_t kReturn = 0x0D;
inline constexpr uint16_t kShift = 0x10;
inline constexpr uint16_t kControl = 0x11;
inline constexpr uint16_t kMenu = 0x12;  // Alt
inline constexpr uint16_t kCapital = 0x14;
inline constexpr uint16_t kEscape = 0x1B;
inline constexpr uint16_t kSpace = 0x20;
inline constexpr uint16_t kPrior = 0x21;  // Page Up
inline constexpr uint16_t kNext = 0x22;   // Page Down
inline constexpr uint16_t kEnd = 0x23;
inline constexpr uint16_t kHome = 0x24;
inline constexpr uint16_t kLeft = 0x25;
inline constexpr uint16_t kUp = 0x26;
inline constexpr uint16_t kRight = 0x27;
inline constexpr uint16_t kDown = 0x28;
inline constexpr uint16_t kInsert = 0x2D;
inline constexpr uint16_t kDelete = 0x2E;
inline constexpr uint16_t kNumpad0 = 0x60;  // ..0x69 keypad 9
inline constexpr uint16_t kMultiply = 0x6A;
inline constexpr uint16_t kAdd = 0x6B;
inline constexpr uint16_t kSubtract = 0x6D;
inline constexpr uint16_t kDecimal = 0x6E;
inline constexpr uint16_t kDivide = 0x6F;
inline constexpr uint16_t kF1 = 0x70;  // ..kF1 + 11 for F12
inline constexpr uint16_t kF9 = 0x78;
inline constexpr uint16_t kF10 = 0x79;
inline constexpr uint16_t kF11 = 0x7A;
inline constexpr uint16_t kF12 = 0x7B;
inline constexpr uint16_t kOemMinus = 0xBD;
inline constexpr uint16_t kOemPeriod = 0xBE;
inline constexpr uint16_t kIgnoredKeyUp = 255;  // a key-up with this code leaves the last key

inline constexpr uint16_t kShiftScanCode = 0x2A;

}  // namespace vk

// What the scan codes of this platform add to the instrument's: 0 or 8.
// TALVERN_SCANCODE_OFFSET overrides it.
uint32_t PlatformScanCodeOffset();

// The digit key ('0'..'9') at the place of scan code `scanCode` once the
// platform's offset is taken off; 0 for any other key (the keypad's digits
// included).
uint16_t DigitOfScanCode(uint32_t scanCode, uint32_t offset);

// The virtual-key code of a key event; 0 for a key without one.
uint16_t VirtualKeyOf(const QKeyEvent& event);

// The instrument's scan code of a virtual key (what a synthetic key carries);
// 0 when it has none of its own.
uint16_t ScanCodeOf(uint16_t virtualKey);

// Sends a synthetic key press or release of `virtualKey` to `target` (a
// window: it goes the way a real key goes), as the front panel would. The
// event is posted, so it arrives after what is queued.
void PostSyntheticKey(QObject* target, uint16_t virtualKey, bool down,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier);
