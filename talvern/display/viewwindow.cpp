/*
 * Holds the program's one plot rectangle and converts trace levels to pixel rows.
 */
#include "talvern/display/viewwindow.h"

#include <algorithm>

namespace {
PlotRect_st g_plotRect;
}

const PlotRect_st& GetPlotRect()
{
    return g_plotRect;
}

void SetPlotRect(int32_t width, int32_t height)
{
    g_plotRect.left = 0;
    g_plotRect.top = 0;
    g_plotRect.right = std::max(width, 0);
    g_plotRect.bottom = std::max(height, 0);
}

int32_t LevelRow(const ViewWindow_st& view, int32_t level, int32_t offset)
{
    // Each term is truncated separately: levels 30000 and 29990 at 4 per row give 7500 - 7497 = 3.
    return static_cast<int32_t>((view.topLevel - offset) / view.levelPerPixel) -
           static_cast<int32_t>(level / view.levelPerPixel);
}
