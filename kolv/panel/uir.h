// The panel run-time the callbacks use: controls reached by panel handle
// and control id, the graph's plots, axes and cursors, and the mouse
// cursor. Behind it are the Qt widgets of the panel window.
#pragma once

#include <cstdint>

class KolvWindow;

// Events handed to a control callback.
constexpr int EVENT_COMMIT = 1;
constexpr int EVENT_VAL_CHANGED = 2;   // the graph: a cursor moved
constexpr int EVENT_RIGHT_CLICK = 5;   // eventData1 pixel row, eventData2 pixel column (graph's own)

// Control attributes.
constexpr int ATTR_DIMMED = 500;
constexpr int ATTR_PLOT_AREA_WIDTH = 1118;
constexpr int ATTR_PLOT_AREA_HEIGHT = 1119;
constexpr int ATTR_PLOT_AREA_TOP = 1128;
constexpr int ATTR_PLOT_AREA_LEFT = 1129;

// Graph axes and drawing.
constexpr int VAL_XAXIS = 0;
constexpr int VAL_LEFT_YAXIS = 1;
constexpr int VAL_MANUAL = 0;
constexpr int VAL_IMMEDIATE_DRAW = 1;
constexpr int VAL_SIMPLE_DOT = 19;
constexpr int VAL_SOLID = 0;
constexpr uint32_t VAL_TRANSPARENT = 0x1000000;

// Mouse cursor shapes.
constexpr int VAL_CROSS_HAIR_CURSOR = 12;
constexpr int VAL_DEFAULT_CURSOR = -1;

constexpr uint32_t MakeColor(int r, int g, int b)
{
    return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           static_cast<uint32_t>(b & 0xFF);
}

// Every call returns 0, or a negative number for an unknown panel,
// control or plot.
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, int* value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);

// A handle > 0 of the new plot.
int PlotXY(int panel, int control, const double* x, const double* y, int count, int plotStyle, int pointStyle,
           int lineStyle, int pointFrequency, uint32_t colour);
int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, uint32_t colour);
int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, uint32_t colour,
                  uint32_t fill);
// plot -1: every plot.
int DeleteGraphPlot(int panel, int control, int plot, int refresh);
int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max);
int GetAxisScalingMode(int panel, int control, int axis, int* mode, double* min, double* max);
// cursor 1 or 2.
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y);
int SetGraphCursor(int panel, int control, int cursor, double x, double y);
// Modifier keys held at the graph's last mouse press: 0 for none.
int GetGraphPressModifiers(int panel, int control);

// The panel's status line: what the last calibration or measurement came to.
// A message that names a file comes in three pieces, its path between the
// words before and after it; the path, where it stands, is shortened in its
// middle when the whole message would not fit the line. PanelStatus gives
// the words the line draws.
int SetPanelStatus(int panel, const char* text);
int SetPanelStatus(int panel, const char* before, const char* path, const char* after);
const char* PanelStatus(int panel);
// Under the Measure button, kept whatever the status line shows: why
// Measure is off, or nothing while it is on.
int SetMeasureNote(int panel, const char* text);

void SetWaitCursor(int on);
int SetMouseCursor(int shape);

// The panel window: built in code (the layout of its controls is ours).
int KolvLoadPanel();
int DisplayPanel(int panel);
int DiscardPanel(int panel);
KolvWindow* PanelWindow(int panel);
int QuitUserInterface(int code);
