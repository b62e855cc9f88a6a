// The lightwave mainframe driver that the test tool links, in the place of
// the maker's telvex_32. Every call takes the instrument handle that
// telvex_init opened (it is also the VISA session) and returns VI_SUCCESS or
// an error status; on an error the outs are left as they were. A handle that
// was never opened, or was closed, gives VI_ERROR_INV_OBJECT.
//
// Laser calls address slot 0 of the mainframe that carries the laser;
// power-meter calls address a module slot (1..17) and head (0 or 1).
#pragma once

#include "platform/visa/visa.h"

#include <cstdint>

// The instrument reported an error (only checked while error query is on).
constexpr ViStatus TELVEX_ERROR_INSTRUMENT = static_cast<ViStatus>(0xBFFC0D07);
// An answer that is not what the call asked for.
constexpr ViStatus TELVEX_ERROR_ANSWER = static_cast<ViStatus>(0xBFFC0D08);
// *IDN? named another instrument.
constexpr ViStatus TELVEX_ERROR_NOT_OURS = static_cast<ViStatus>(0xBFFC0D09);

// Slot kinds of telvex_getSlotInformation_Q.
enum : int32_t {
    TELVEX_SLOT_EMPTY = 0,
    TELVEX_SLOT_PWM_ONE_HEAD = 1,
    TELVEX_SLOT_PWM_TWO_HEADS = 2,
    TELVEX_SLOT_TLS = 3,
    TELVEX_SLOT_OTHER = 9,
};

// resource: "GPIB::<address>::INSTR". idQuery: check *IDN?; reset: *RST.
ViStatus telvex_init(const char* resource, int32_t idQuery, int32_t reset, ViSession* handle);
ViStatus telvex_close(ViSession handle);
ViStatus telvex_forceTransaction(ViSession handle, int32_t force);
// 1: after every command ask the instrument for errors and report them.
ViStatus telvex_errorQueryDetect(ViSession handle, int32_t detect);
ViStatus telvex_timeOut(ViSession handle, uint32_t milliseconds);
// Writes arraySize entries: entry s is the kind of module in slot s (0: the laser slot).
ViStatus telvex_getSlotInformation_Q(ViSession handle, int32_t arraySize, int32_t slotInformation[]);
// 0 disabled, 1 default, 2 pass-through, 3 loop-back (output triggers reach
// the mainframe's own modules). The three further values are not used.
ViStatus telvex_standardTriggerConfiguration(ViSession handle, int32_t configuration, uint32_t inputA,
                                             uint32_t inputB, uint32_t output);

ViStatus telvex_cmd(ViSession handle, const char* command);
// Copies at most size - 1 characters of the answer and a terminating NUL.
ViStatus telvex_cmdString_Q(ViSession handle, const char* query, int32_t size, char* result);
ViStatus telvex_cmdInt32_Q(ViSession handle, const char* query, int32_t* result);
ViStatus telvex_opc_Q(ViSession handle, int32_t* complete);
ViStatus telvex_WattToDBm(ViSession handle, double watts, double* dbm);

// unit 0 dBm, 1 W; selection 0 minimum, 1 maximum, 2 default, 3 the value given.
ViStatus telvex_set_TLS_power(ViSession handle, int32_t slot, int32_t unit, int32_t selection, double power);
// selection as for the power; metres.
ViStatus telvex_set_TLS_wavelength(ViSession handle, int32_t slot, int32_t selection, double wavelength);
// 0 high-power output, 1 low-SSE output.
ViStatus telvex_set_TLS_opticalOutput(ViSession handle, int32_t slot, int32_t output);
ViStatus telvex_set_TLS_laserState(ViSession handle, int32_t slot, int32_t on);
// input 0 ignore, 1 next step, 2 sweep start; output 0 disabled, 1 modulation,
// 2 step finished (one trigger per sweep step), 3 sweep started.
ViStatus telvex_set_TLS_triggerConfiguration(ViSession handle, int32_t slot, int32_t input, int32_t output);
// mode 0 stepped, 1 manual, 2 continuous; repeat 0 one way, 1 two ways;
// metres, seconds and m/s.
ViStatus telvex_set_TLS_sweep(ViSession handle, int32_t slot, int32_t mode, int32_t repeat, int32_t cycles,
                              double dwell, double start, double stop, double step, double speed);
// 0 stop, 1 start, 2 pause, 3 continue.
ViStatus telvex_TLS_sweepControl(ViSession handle, int32_t slot, int32_t action);
// 1 while a sweep runs, 0 when it is over.
ViStatus telvex_get_TLS_sweepState_Q(ViSession handle, int32_t slot, int32_t* state);

ViStatus telvex_set_PWM_wavelength(ViSession handle, int32_t slot, int32_t head, double wavelength);
ViStatus telvex_set_PWM_averagingTime(ViSession handle, int32_t slot, int32_t head, double seconds);
// automatic 1: the meter picks its range; 0: fixed range in dBm.
ViStatus telvex_set_PWM_powerRange(ViSession handle, int32_t slot, int32_t head, int32_t automatic, double range);
// Per module. input 0 ignore, 1 one measurement per trigger, 2 a complete
// measurement per trigger; output 0 disabled, 1 after averaging, 2 at measurement.
ViStatus telvex_set_PWM_triggerConfiguration(ViSession handle, int32_t slot, int32_t head, int32_t input,
                                             int32_t output);
// Arms logging of `points` readings on the module (both heads); the out is
// the time the logging should take, ms.
ViStatus telvex_set_PWM_logging(ViSession handle, int32_t slot, int32_t head, double averagingTime, int32_t points,
                                int32_t* estimatedTimeout);
// wait 1: waits (up to the time-out) until the logging is complete. unit 0
// dBm, 1 W. Writes one value per logged point; the caller's array must hold
// the points it armed. An over-range reading comes back as 100 dBm or more.
ViStatus telvex_get_PWM_loggingResults_Q(ViSession handle, int32_t slot, int32_t head, int32_t wait, int32_t unit,
                                         int32_t* complete, double results[]);
// One reading, W.
ViStatus telvex_PWM_fetchValue(ViSession handle, int32_t slot, int32_t head, double* watts);
