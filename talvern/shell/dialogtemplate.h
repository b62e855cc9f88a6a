// Where the dialog templates place their dialogs. The instrument's dialog
// units are two pixels in either direction on its 640 x 480 screen; the
// rectangle is in the client coordinates of the parent (for a dialog without
// a parent, of the main window).
#pragma once

#include <QRect>

#include <cstdint>

// The pixel rectangle of template `id`; a null rectangle when the template
// leaves the place to its dialog.
QRect DialogTemplateRect(uint16_t id);
// A rectangle of a template (an item's place) in dialog units, in pixels.
QRect DialogUnitsToPixels(int x, int y, int width, int height);
