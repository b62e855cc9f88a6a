// KOLV's measurement library: the instrument session, swept and stepped
// insertion-loss measurement, calibration, the trace store and its files,
// the ITU grid and the loss-trace analysis. One state per process; the
// panel reaches it only through these functions.
//
// Lengths are metres and losses dB (positive = attenuation) unless a name
// says otherwise; the calibration and trace files hold nanometres. The
// functions return 0, or -1 where they refuse; results come through outs.
#pragma once

#include <cstdint>

constexpr int32_t TOZ_MAX_MAINFRAMES = 2;
constexpr int32_t TOZ_MAX_CHANNELS = 16;
constexpr int32_t TOZ_MAX_POINTS = 32000;
constexpr int32_t TOZ_GRID_ENTRIES = 58;

// One power-meter input of the set-up.
struct TOZChannel {
    int32_t mainframe;   // 0 or 1
    int32_t slot;        // 1..17
    int32_t head;        // 0 or 1
};
static_assert(sizeof(TOZChannel) == 12);

// ---- Session ----
// Opens the mainframes at GPIB 20 and 21 and lists their power-meter heads.
// -1 when the first mainframe does not answer (the outs are then untouched).
int32_t TOZInitSession(int32_t* channelCount, TOZChannel table[TOZ_MAX_CHANNELS]);
int32_t TOZExitSession();
// Waits seconds, in whole milliseconds.
void Delay(double seconds);

// ---- Measurement ----
// offset: first output point; passes 1..3 power ranges (-10, -30, -50 dBm);
// channels n from table entry `first`. Sets the trace count out to n. -1,
// with nothing measured, without a session, for channels outside the table,
// for a range that is empty or has no positive step, or (swept only) for
// channels the calibration does not cover.
int32_t TOZKolv(int32_t offset, double start, double stop, double step, int32_t passes, int32_t channels,
                int32_t first, int32_t* traceCount);
int32_t TOZSteppedKolv(int32_t offset, double start, double stop, double step, int32_t passes, int32_t channels,
                       int32_t first, int32_t* traceCount);

// ---- Calibration ----
// mode -1 steps the laser and records its wavelength error; any other mode
// only takes the range. -1 without a session or for an empty range.
int32_t TOZCalibrateLambda(double start, double stop, double step, int32_t mode);
// The reference of table entry `channel` over the range (a patch cord from
// the laser to that head). -1 without a session, for a channel outside the
// table or an empty range.
int32_t TOZCalibratePM(double start, double stop, double step, int32_t channel);
// Cuts the calibration rows to a measurement starting at `start`; -1 when the
// range lies outside the calibration (or there is none).
int32_t TOZSetCalScope(double start, double stop, int32_t channels);
int32_t TOZGetParams(double* start, double* stop, double* step);
// The number of table entries, from entry 0 on, that the calibration covers
// (calibrated over its present range, or loaded from a file).
int32_t TOZGetCalChannels(int32_t* channels);
// The table entries the calibration covers, bit c for entry c.
int32_t TOZGetCalRows(uint32_t* rows);
// To whole multiples of 0.01 pm.
void RoundToTenthPm(double* x);

// ---- Calibration file (*.cal) ----
// -1 when the file cannot be opened or written whole.
int32_t TOZSaveCalibration(const char* path, int32_t channels);
// channels out: the number of channel blocks read.
int32_t TOZLoadCalibration(const char* path, int32_t* channels);

// ---- Trace store and trace file (*.tra) ----
int32_t TOZGetNumPoints(int32_t channel, int32_t* points);
// Copies the store's point count of values of row `channel` (count is not used).
int32_t TOZGetTrace(int32_t channel, int32_t count, double wavelengths[], double losses[]);
// -1 when the file cannot be opened or written whole.
int32_t TOZSaveFile(const char* path);
// The number of traces TOZSaveFile writes: those of the last measurement.
int32_t TOZGetTracesToSave(int32_t* traces);
int32_t TOZLoadFile(const char* path, int32_t* traces);

// ---- ITU grid and conversions ----
struct TOZGridEntry {
    int32_t frequency;   // GHz; 0 ends the table
    float wavelength;    // nm, to 0.01 nm
};
extern const TOZGridEntry TOZItuGrid[TOZ_GRID_ENTRIES + 1];

// The grid wavelength nearest `wavelength` and its channel (15..72).
int32_t TOZGetITUWavelength(double wavelength, double* gridWavelength, int32_t* channel);
// With wavelengths in nm and unit 1.0 these give GHz and nm directly.
int32_t TOZGetGHzFromNmDiff(double a, double b, double unit, double* result);
int32_t TOZGetGHzFromNmAbs(double wavelength, double unit, double* result);
int32_t TOZGetNmFromGHzDiff(double wavelength, double difference, double unit, double* result);
int32_t TOZGetNmFromGHzAbs(double frequency, double unit, double* result);

// ---- Loss trace analysis (row `channel` of the store) ----
// A channel outside 0..15 is refused with -1 and the outs left alone; an
// edge that is not found leaves its out alone too.
double InterpolateLoss(double x1, double x2, double y1, double y2, double x);
double InterpolateWvl(double x1, double x2, double y1, double y2, double y);
int32_t TOZGetMinloss(int32_t channel, double* wavelength, double* loss);
int32_t TOZGetMaxloss(int32_t channel, double* wavelength, double* loss);
int32_t TOZGetLoss(int32_t channel, double wavelength, double* loss);
int32_t TOZGetLocalMin(int32_t channel, double lower, double upper, double* wavelength, double* loss);
int32_t TOZGetLocalMax(int32_t channel, double lower, double upper, double* wavelength, double* loss);
int32_t TOZGetMinusNdB(int32_t channel, double centre, double n, double* low, double* high, double* mean);
// 1 when the loss at the centre exceeds 60 dB (the outs then span +-0.01 nm).
int32_t TOZGetMinusNdBRange(int32_t channel, double centre, double width, double n, double* low, double* high,
                            double* mean);
int32_t TOZGetNotchband(int32_t channel, double centre, double width, double n, double* low, double* high,
                        double* level);
// Does nothing; kept for callers that expect it.
int32_t TOZGetPassband(int32_t channel, double centre, double width, double n, double* low, double* high,
                       double* mean);
int32_t TOZIsThisANotchTrace(int32_t channel);
// Loss of the neighbouring channels relative to the one at w0; returns the
// number of entries written (at most `maximum`).
int32_t TOZGetCrosstalk(int32_t channel, double spacing, double width, double w0, int32_t grid, int32_t maximum,
                        double wavelengths[], double crosstalk[]);
