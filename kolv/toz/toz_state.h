// The library's one state, shared by its parts. Not for the panel: it goes
// through toz.h.
#pragma once

#include "kolv/toz/toz.h"
#include "platform/visa/visa.h"

#include <cstdint>

namespace toz {

constexpr int kPasses = 3;
constexpr double kLaserPower = -7.0;        // dBm during measurements
constexpr double kReferencePower = -10.0;   // dBm during the power-meter calibration

struct Session {
    int32_t mainframes = 0;
    ViSession handle[TOZ_MAX_MAINFRAMES] = {};
    int32_t channelCount = 0;
    TOZChannel channels[TOZ_MAX_CHANNELS] = {};
};

struct TraceStore {
    double wavelength[TOZ_MAX_CHANNELS][TOZ_MAX_POINTS];
    double loss[TOZ_MAX_CHANNELS][TOZ_MAX_POINTS];
    int32_t points;         // shared by all rows: the last measurement or load
    int32_t tracesToSave;   // rows firstToSave.. of the last measurement
    int32_t firstToSave;
};

struct Calibration {
    double start, stop, step, centre;
    double offsets[TOZ_MAX_POINTS];
    double offsetsCopy[TOZ_MAX_POINTS];
    double reference[TOZ_MAX_CHANNELS][TOZ_MAX_POINTS];
    double referenceCopy[TOZ_MAX_CHANNELS][TOZ_MAX_POINTS];
    int32_t points;         // of the reference rows, for saving them
    uint32_t covered;       // bit c: row c belongs to the present range
};

struct Work {
    double rawReference[TOZ_MAX_CHANNELS][TOZ_MAX_POINTS];        // dBm
    double pass[kPasses][TOZ_MAX_CHANNELS][TOZ_MAX_POINTS];       // dBm
    double logged[kPasses][TOZ_MAX_POINTS];                       // m
};

struct State {
    Session session;
    TraceStore store;
    Calibration cal;
    Work work;
};

State& Lib();
// Everything back to zero, as at process start (for tests).
void ResetState();

bool HaveSession();
ViSession HandleOf(const TOZChannel& c);
// Points a meter logs over start..stop, clamped to the rows; 0 for a range
// that is empty or has no positive step.
int32_t SweepPoints(double start, double stop, double step);
double SweepSpeed(double step);
// Sets a calibration range; rows calibrated over another range stop counting.
void TakeCalibrationRange(double start, double stop, double step);

}  // namespace toz
