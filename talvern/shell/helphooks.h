// The input filters of the help mode, in place of the instrument's
// system-wide input hooks. While the help viewer is open the front panel must
// keep working: its keys come as keystrokes and its soft-key column is on
// the right edge of the screen. Three filters translate these inputs for the
// viewer and lead back to the instrument:
//
// - the keyboard filter (HelpKeyboardHookProc2): every Enter reaches the
//   viewer once as a whole press and release; F1 is held back; the chords
//   Alt+1, Alt+5, Alt+Up, Alt+Down, Alt+Right, Alt+Left and Alt+6 act when
//   Alt is released (switch between the viewer and the frame, nothing, page
//   down, page up, next link, previous link, leave the help mode);
// - the mouse filter (HelpMouseHookProc): a click on a soft-key box of the
//   screen's right column presses that soft key for the viewer; clicks on
//   the title band and right and middle clicks are held back;
// - the menu filter (HelpKeyboardMenuHookProc), installed around the
//   soft-key popup menus: a held Alt opens one menu step until a soft-key
//   digit is released.
//
// They are application event filters of TALVERN, ahead of every window of
// the program, and see synthetic keys as well as real ones. Their state is
// the process's. User-interface thread only.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

// The help windows and the instrument's window, by title.
inline constexpr char kHelpExpertTitle[] = "OTDR Expert Mode";
inline constexpr char kHelpEasyTitle[] = "OTDR Easy Mode";
inline constexpr char kMainWindowTitle[] = "OTDR";

// A filter's handle: 0 when it could not be installed (no application). A
// filter in place already keeps its handle.
uint32_t InstallKeyboardHook();
uint32_t InstallMouseHook();
uint32_t InstallKeyboardMenuHook();
// 1 when the filter was not installed; otherwise 1 as well, once removed.
int32_t DeInstallKeyboardHook();
int32_t DeInstallMouseHook();
int32_t DeInstallKeyboardMenuHook();

// The filters' decisions: 1 holds the input back, 0 lets it through. A code
// below 0 or 3 (no remove) always lets it through.
// Keyboard: the virtual key; lParam bit 31 set on a release, bit 29 while
// Alt is held.
inline constexpr uint32_t kKeyReleased = 1u << 31;
inline constexpr uint32_t kAltHeld = 1u << 29;
int32_t HelpKeyboardHookProc2(int32_t code, uint32_t virtualKey, uint32_t flags);
int32_t HelpKeyboardMenuHookProc(int32_t code, uint32_t virtualKey, uint32_t flags);
// Mouse: the button message (WM_LBUTTONDOWN 513 .. WM_MBUTTONDBLCLK 521, the
// non-client ones 161 .. 169) at screen point x, y.
int32_t HelpMouseHookProc(int32_t code, uint32_t message, int32_t x, int32_t y);

// The top-level window of the program titled `title`; null when none is.
QWidget* FindWindowByTitle(const QString& title);
// The open help viewer (expert first), null when none is open.
QWidget* FindHelpViewer();

// The window that gets the synthetic keys: the one last brought to the
// front here (the help viewer or the instrument's window), or else the
// active window.
QWidget* ForegroundWindow();
void BringToForeground(QWidget* window);
// A synthetic key to the foreground window, as a key of the keyboard comes:
// its window first. `scanCode` 0 gives the key its own.
void SendSyntheticKey(uint16_t virtualKey, bool down, bool alt = false, uint16_t scanCode = 0);

// The keyboard filter's flags, for tests.
struct HelpKeyboardFlags {
    bool enterReplayed = false;
    bool pending[7] = {};  // Alt+1, 5, Up, Down, Right, Left, 6
    bool f1Release = false;
};
HelpKeyboardFlags GetHelpKeyboardFlags();
// Back to the start (every flag cleared), as in a process that has not yet
// run the filters.
void ResetHelpHookState();
