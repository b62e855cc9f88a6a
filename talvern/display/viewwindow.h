// What every drawing of the trace display shares: the visible window of the
// trace window and the one plot rectangle of the program.
#pragma once

#include <cstdint>

struct ViewWindow_st {
    uint16_t topLevel = 0;         // 0.001 dB at the top pixel row
    int32_t start = 0;             // mm, left edge
    int32_t span = 0;              // mm
    float levelPerPixel = 1.0f;    // 0.001 dB per row
    float mmPerPixel = 1.0f;       // per column
};

// Left and top are always 0: right is the plot width, bottom its height.
struct PlotRect_st {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

const PlotRect_st& GetPlotRect();
// Set by the trace window's layouts; negative sizes count as 0.
void SetPlotRect(int32_t width, int32_t height);
inline int32_t PlotWidth() { return GetPlotRect().right; }
inline int32_t PlotHeight() { return GetPlotRect().bottom; }

// Row of level L (0.001 dB) of a trace with vertical offset o: larger levels
// are higher on the screen.
int32_t LevelRow(const ViewWindow_st& view, int32_t level, int32_t offset);
