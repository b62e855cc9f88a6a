// Where the dialog templates put their windows on the instrument's 640 x 480
// screen.
//
// Dialog units are two pixels in either direction. A dialog's template gives
// its window's top-left corner in the main window's client coordinates and
// the size of its client area; the border and the caption bar come on top,
// as the system's dialog manager adds them. A pane's place is its window
// rectangle in the main frame. There is no window manager on the screen: the
// program draws borders and captions itself (windowframe.h), and a window
// whose template gives no place, or one that reaches past the screen, keeps
// its size and is moved inside the screen, left of the soft-key panel.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <span>

// The screen (the main window's client area) and the left edge of the
// soft-key label panel on its right.
inline constexpr QRect kScreenRect{0, 0, 640, 480};
inline constexpr int kSoftKeyPanelLeft = 556;
// A dialog window's border, and its caption bar when it has one.
inline constexpr int kWindowBorder = 1;
inline constexpr int kCaptionHeight = 18;

struct DialogTemplate {
    enum class Kind { Pane, Dialog, Window };
    uint16_t id;
    Kind kind;      // a pane of the main frame, a stacked dialog, a window of its own
    QRect place;    // pixels; a dialog's client size at its window's corner
    bool placed;    // false: the template gives only the size
    bool caption;   // a caption bar shows the window's title
};

// Every template of the program.
std::span<const DialogTemplate> DialogTemplates();
// Template `id`; null when there is none.
const DialogTemplate* FindDialogTemplate(uint16_t id);

// The pixel rectangle of template `id` (a pane's window, a dialog's client
// area at its corner); a null rectangle when the template gives no place.
QRect DialogTemplateRect(uint16_t id);
// A rectangle of a template (an item's place) in dialog units, in pixels.
QRect DialogUnitsToPixels(int x, int y, int width, int height);

// The window around a client area of `client`: border and caption bar.
QSize WindowSizeFor(const QSize& client, bool caption);
// Where the window of a dialog on template `id` stands, border and caption
// included, in the main window's client coordinates: the template's place
// when it lies on the screen, else kept on the screen (KeepOnScreen); a
// template without a place is centred left of the soft-key panel. Null for
// an unknown template.
QRect DialogTemplateWindowRect(uint16_t id);
// True when the template's own place does not stand on the screen, so that
// its window is moved (or it has none).
bool DialogTemplateMoved(uint16_t id);

// `window` moved inside the screen with its size kept: left of the soft-key
// panel unless `mayCoverPanel` (its own place covers the panel). A window
// wider or higher than that room keeps its left or top edge at 0.
QRect KeepOnScreen(const QRect& window, bool mayCoverPanel = false);
// A window of `size` without a place of its own: centred on the screen left
// of the soft-key panel.
QRect CentreOnScreen(const QSize& size);
