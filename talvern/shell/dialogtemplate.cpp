#include "talvern/shell/dialogtemplate.h"

#include <algorithm>

namespace {

constexpr int kPixelsPerUnit = 2;

using Kind = DialogTemplate::Kind;

constexpr QRect Units(int x, int y, int width, int height)
{
    return {x * kPixelsPerUnit, y * kPixelsPerUnit, width * kPixelsPerUnit, height * kPixelsPerUnit};
}

constexpr QRect Size(int width, int height)
{
    return {0, 0, width, height};
}

// Places in pixels. Where a template gives no place (`placed` false) it
// gives the size its dialog lays its controls out in, and the window is
// centred left of the soft-key panel.
constexpr DialogTemplate kPlaces[] = {
    // The panes of the main frame, each its window rectangle.
    {101, Kind::Pane, {354, 346, 202, 117}, true, false},  // measurement-parameter bar
    {102, Kind::Pane, Units(0, 0, 277, 172), true, false},  // trace view, full layout
    {103, Kind::Pane, {0, 346, 180, 132}, true, true},  // overview, captioned by the file name
    {104, Kind::Pane, {180, 346, 174, 55}, true, false},  // A-B read-out
    {105, Kind::Pane, {180, 401, 174, 62}, true, false},  // loss read-out
    {106, Kind::Pane, Units(278, 0, 39, 238), true, false},  // soft-key label panel
    {120, Kind::Pane, Units(0, 0, 277, 172), true, false},  // event table, on the trace view's rectangle
    {121, Kind::Pane, {180, 346, 174, 112}, true, true},  // event info box, the status line its caption
    {183, Kind::Pane, {180, 346, 174, 117}, true, false},  // return-loss read-out
    {190, Kind::Pane, {180, 463, 376, 15}, true, false},  // message line
    // The stacked dialogs: the client area at the window's corner.
    {100, Kind::Dialog, Size(400, 200), false, true},  // About box
    {133, Kind::Dialog, Size(394, 240), false, true},  // on-screen text input
    {135, Kind::Dialog, Size(260, 126), false, true},  // confirmation question
    {146, Kind::Dialog, Units(20, 20, 247, 164), true, true},  // trace list with its information pane
    {147, Kind::Dialog, Size(300, 266), false, true},  // RS 232 settings
    {152, Kind::Dialog, Size(200, 70), false, true},  // bus address, with the mouse's scroll bar
    {153, Kind::Dialog, Size(160, 70), false, true},  // bus address
    {155, Kind::Dialog, Size(280, 150), false, true},  // time and date
    {160, Kind::Dialog, Units(30, 10, 244, 189), true, true},  // measurement-parameter dialog
    {180, Kind::Dialog, Units(100, 50, 84, 59), true, false},  // threshold dialog, a bordered pop-up
    {182, Kind::Dialog, Units(50, 50, 176, 195), true, true},  // single-selection list: ends past the screen
    {184, Kind::Dialog, Units(80, 15, 172, 213), true, true},  // multi-selection list
    {187, Kind::Dialog, Size(460, 212), false, true},  // trace information
    {272, Kind::Dialog, Size(420, 330), false, true},  // network set-up
    // A window of its own, without parent or caption.
    {185, Kind::Window, Units(25, 25, 269, 51), true, false},  // file-copy progress
};

}  // namespace

std::span<const DialogTemplate> DialogTemplates()
{
    return kPlaces;
}

const DialogTemplate* FindDialogTemplate(uint16_t id)
{
    for (const auto& t : kPlaces) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

QRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    return Units(x, y, width, height);
}

QRect DialogTemplateRect(uint16_t id)
{
    const DialogTemplate* t = FindDialogTemplate(id);
    return t && t->placed ? t->place : QRect();
}

QSize WindowSizeFor(const QSize& client, bool caption)
{
    return {client.width() + 2 * kWindowBorder, client.height() + 2 * kWindowBorder + (caption ? kCaptionHeight : 0)};
}

QRect KeepOnScreen(const QRect& window, bool mayCoverPanel)
{
    const int right = mayCoverPanel ? kScreenRect.right() + 1 : kSoftKeyPanelLeft;
    QRect r = window;
    r.moveLeft(std::max(0, std::min(r.left(), right - r.width())));
    r.moveTop(std::max(0, std::min(r.top(), kScreenRect.bottom() + 1 - r.height())));
    return r;
}

QRect CentreOnScreen(const QSize& size)
{
    return KeepOnScreen({QPoint((kSoftKeyPanelLeft - size.width()) / 2, (kScreenRect.height() - size.height()) / 2), size});
}

namespace {

QRect OwnWindowRect(const DialogTemplate& t)
{
    if (t.kind != Kind::Dialog)
        return t.place;
    return {t.place.topLeft(), WindowSizeFor(t.place.size(), t.caption)};
}

bool CoversPanel(const QRect& r)
{
    return r.right() >= kSoftKeyPanelLeft;
}

}  // namespace

QRect DialogTemplateWindowRect(uint16_t id)
{
    const DialogTemplate* t = FindDialogTemplate(id);
    if (!t)
        return {};
    const QRect own = OwnWindowRect(*t);
    if (!t->placed)
        return CentreOnScreen(own.size());
    return KeepOnScreen(own, CoversPanel(own));
}

bool DialogTemplateMoved(uint16_t id)
{
    const DialogTemplate* t = FindDialogTemplate(id);
    return t && (!t->placed || DialogTemplateWindowRect(id) != OwnWindowRect(*t));
}
