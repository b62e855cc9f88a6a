#include "talvern/shell/dialogtemplate.h"

namespace {

constexpr int kPixelsPerUnit = 2;

struct TemplatePlace {
    uint16_t id;
    int x, y, width, height;  // dialog units
};

constexpr TemplatePlace kPlaces[] = {
    {102, 0, 0, 277, 172},  // trace view, full layout
    {106, 278, 0, 39, 238},  // soft-key label panel
    {160, 30, 10, 244, 189},  // measurement-parameter dialog
    {180, 100, 50, 84, 59},   // threshold dialog
    {120, 0, 0, 277, 172},  // event table, on the trace view's rectangle
    {146, 20, 20, 247, 164},  // trace list with its information pane
    {182, 50, 50, 176, 195},  // single-selection file list
    {184, 80, 15, 172, 213},  // multi-selection file list
};

}  // namespace

QRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    return {x * kPixelsPerUnit, y * kPixelsPerUnit, width * kPixelsPerUnit, height * kPixelsPerUnit};
}

QRect DialogTemplateRect(uint16_t id)
{
    for (const auto& p : kPlaces) {
        if (p.id == id)
            return DialogUnitsToPixels(p.x, p.y, p.width, p.height);
    }
    return {};
}
