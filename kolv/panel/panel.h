// KOLV's panel module: one window with the wavelength graph, its numeric
// controls and a menu bar, and the callbacks bound to them. The
// measurement library owns every instrument, calibration and trace; the
// panel keeps copies for plotting and for checking a measurement against
// the calibration.
#pragma once

#include "kolv/toz/toz.h"

#include <cstdint>
#include <vector>

// Controls of the main panel. Numeric controls hold nanometres unless said.
enum KolvControl : int {
    PANEL_STEP = 2,
    PANEL_STOP = 3,
    PANEL_SPACING = 4,          // channel spacing for crosstalk, GHz
    PANEL_WAVELENGTH = 5,       // analysis wavelength
    PANEL_DELTA_WL = 6,         // cursor read-outs
    PANEL_CURSOR2_WL = 7,
    PANEL_CURSOR1_WL = 8,
    PANEL_DELTA_LOSS = 9,       // dB
    PANEL_CURSOR2_LOSS = 10,
    PANEL_CURSOR1_LOSS = 11,
    PANEL_NDB = 12,             // N for band edges, dB
    PANEL_START = 13,
    PANEL_GRAPH = 14,           // x: metres; y: dB, the minimum at the top
    PANEL_CAL_LAMBDA = 15,
    PANEL_CAL_PM = 16,
    PANEL_ZOOMOUT = 17,
    PANEL_MEASURE = 18,         // dimmed while no valid calibration or no instrument
    PANEL_MODE = 19,            // 0 stepped, other swept
    PANEL_PASSES = 20,          // extra power-range passes: passes = value + 1
    PANEL_FIRST = 21,           // first channel, from 1
    PANEL_CHANNELS = 22,        // number of channels
    PANEL_CLEAR = 23,
    PANEL_QUIT = 24,
    PANEL_MINMAX = 25,
    PANEL_LOSS = 26,
    PANEL_NOTCH = 27,
    PANEL_TRACE = 28,           // trace (channel index) to analyse
    PANEL_GHZ_WIDTH = 29,       // band width, GHz
    PANEL_WIDTH = 30,           // band or window width
    PANEL_PASSBAND = 31,
    PANEL_CROSSTALK = 32,
    PANEL_CONV_ITU = 33,
    PANEL_TO_GHZ = 34,
    PANEL_PLOT_STYLE = 35,
    PANEL_TO_NM = 36,
};

// The menu bar's handle and its items.
constexpr int MENUBAR = 1;
enum KolvMenuItem : int {
    MENU_LOAD = 1,
    MENU_SAVE = 2,
    MENU_LOAD_CAL = 3,
    MENU_SAVE_CAL = 4,
    MENU_PRINT = 5,
    MENU_QUIT = 6,
};

constexpr int kMarkerSlots = 8;
constexpr int kPlotColours = 16;
extern const uint32_t kColourTable[kPlotColours];

struct KolvPanel {
    int panel = 0;
    bool instrument = false;               // the first mainframe answered at start-up
    double xMin = 1e99, xMax = 0.0;        // full x range, m
    double margin = 0.0;
    double yMin = -5.0, yMax = 70.0;       // dB
    int nextColour = 0;
    int32_t channels = 0;                  // n of the last measurement or calibration
    int32_t totalChannels = 0;
    TOZChannel table[TOZ_MAX_CHANNELS] = {};
    int displayedTraces = 0;
    int firstDisplayed = 0;                // plot-copy row of the first trace shown
    int32_t plottedPoints = 0;
    // Per store row: the points the last measurement or load that filled it
    // gave it, -1 for a row never filled (an analysis reads the row over the
    // store's point count, which must be that count). Clear takes the plots,
    // not the rows.
    int32_t rowPoints[TOZ_MAX_CHANNELS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<double> x, y;              // plot copies [16][32000]
    // The calibration as the panel last took or loaded it: range (whole
    // picometres) and the table entries it covers. `calibrated` is every
    // entry of a calibration over this range (either kind, or a file);
    // `referenced` those with a power-meter reference, which a swept
    // measurement subtracts.
    double calStart = 0.0, calStop = 0.0, calStep = 0.0;
    uint32_t calibrated = 0;
    uint32_t referenced = 0;
    int markers[kMarkerSlots] = {};        // plot handles of the analysis marks, 0 = none

    double* XRow(int c) { return x.data() + static_cast<std::size_t>(c) * TOZ_MAX_POINTS; }
    double* YRow(int c) { return y.data() + static_cast<std::size_t>(c) * TOZ_MAX_POINTS; }
};

KolvPanel& Kolv();

// A wavelength control's nanometres in metres, to whole picometres.
double NmToMetres(double nm);
// Metres to whole picometres.
double WholePicometres(double metres);

// Start-up: builds the panel and opens the instruments. -1 when the panel
// cannot be built, 1 when the user quits for want of an instrument, else 0
// with the panel on the screen (the caller then runs the event loop).
int KolvStartUp();
// Takes the panel down (after the event loop, and between tests).
void KolvShutDown();

// Control callbacks.
int cb_Measure(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_Calibrate_ld(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_Calibrate_pwm(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_Zoomout(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_Clear(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_quit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_Graph(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// A change of the range, mode or channels: Measure is usable exactly when
// the calibrations such a measurement needs are done.
int cb_Settings(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Analysis pop-ups and converters.
int cbCalcMinMax(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cbCalculate(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int notch(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cbCalculatePB(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cbCrosstalk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_ConvITU(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cbConvertToGhz(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cbConvertToNm(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Menu callbacks.
void cb_Load(int menuBar, int menuItem, void* callbackData, int panel);
void cb_Save(int menuBar, int menuItem, void* callbackData, int panel);
void cbLoadPMCal(int menuBar, int menuItem, void* callbackData, int panel);
void cbSavePMCal(int menuBar, int menuItem, void* callbackData, int panel);
void cb_print(int menuBar, int menuItem, void* callbackData, int panel);
void cb_Quit(int menuBar, int menuItem, void* callbackData, int panel);

// Where cb_print wrote its PDF (empty when it went to a printer or failed).
const char* LastPrintFile();
