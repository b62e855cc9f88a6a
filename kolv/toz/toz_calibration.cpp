// Wavelength and power-meter calibration, and the scope that cuts the
// calibration rows to the range of the next measurement.
#include "kolv/toz/toz_state.h"
#include "platform/telvex/telvex.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace toz;

// Rounds a length in metres to the nearest 1e-14 m (0.01 pm) by adding half a unit and cutting off
// the rest, which suits values that are not negative. For example 1.550000004e-6 scales to
// 155000000.4, becomes 155000000 and returns as 1.55e-6. Null is ignored.
void RoundToTenthPm(double* x)
{
    if (x)
        *x = std::trunc(*x * 1e14 + 0.5) * 1e-14;
}

// Takes over the range in every mode, but only mode -1 goes on to step the laser and measure
// offsets; any other mode returns 0 before the instruments are touched.
int32_t TOZCalibrateLambda(double start, double stop, double step, int32_t mode)
{
    if (!HaveSession() || SweepPoints(start, stop, step) < 1)
        return -1;
    RoundToTenthPm(&start);
    RoundToTenthPm(&stop);
    RoundToTenthPm(&step);
    TakeCalibrationRange(start, stop, step);
    Calibration& cal = Lib().cal;
    // The meter's 1 ms average lies half its sweep distance past the step.
    const double correction = SweepSpeed(step) * 0.001 / 2.0;
    if (mode != -1)
        return 0;
    const ViSession h0 = Lib().session.handle[0];
    int32_t i = 0;
    // The loop header advances w and i together, so a step without an answer still uses up its
    // entry and later offsets stay on their own wavelengths.
    for (double w = start; w < stop && i < TOZ_MAX_POINTS; w += step, ++i) {
        telvex_set_TLS_wavelength(h0, 0, 3, w);
        char answer[256] = "";
        double truth = 0.0;
        telvex_cmdString_Q(h0, "wav:true?", sizeof answer, answer);
        if (std::sscanf(answer, "%lf", &truth) != 1)
            continue;   // no answer: this offset keeps what it had
        // With a speed of 5e-9 m/s the correction is 2.5e-12 m, so a true wavelength 2e-12 m above
        // w is stored as 4.5e-12 m.
        cal.offsets[i] = truth - w + correction;
        // TOZSetCalScope rebuilds the working row from this copy, so both must be written
        // together.
        cal.offsetsCopy[i] = cal.offsets[i];
    }
    return 0;
}

// Records one channel's own loss with a single logged sweep: set up laser and meter, arm the log,
// sweep, read the row, then put both instruments back.
int32_t TOZCalibratePM(double start, double stop, double step, int32_t channel)
{
    State& lib = Lib();
    if (!HaveSession() || channel < 0 || channel >= lib.session.channelCount)
        return -1;
    RoundToTenthPm(&start);
    RoundToTenthPm(&stop);
    RoundToTenthPm(&step);
    const int32_t N = SweepPoints(start, stop, step);
    if (N < 1)
        return -1;
    TakeCalibrationRange(start, stop, step);
    Calibration& cal = lib.cal;
    const TOZChannel ch = lib.session.channels[channel];
    const ViSession h0 = lib.session.handle[0];
    const ViSession hm = HandleOf(ch);
    const int32_t s = ch.slot;
    char text[96];

    telvex_set_TLS_sweep(h0, 0, 2, 0, 1, 0.0, start, stop, step, SweepSpeed(step));
    telvex_set_TLS_triggerConfiguration(h0, 0, 0, 2);
    telvex_set_TLS_power(h0, 0, 0, 3, kReferencePower);
    telvex_set_PWM_wavelength(hm, s, ch.head, cal.centre);

    telvex_set_PWM_triggerConfiguration(hm, s, 0, 1, 0);
    std::snprintf(text, sizeof text, "trig%d:chan1:inp:rear 1", s);
    telvex_cmd(hm, text);
    telvex_set_PWM_powerRange(hm, s, 0, 0, kReferencePower);
    // The call above sets head 0 only; head 1 is channel 2 in the command text and gets its fixed
    // range here.
    if (ch.head == 1) {
        std::snprintf(text, sizeof text, "sens%d:chan%d:pow:rang -10DBM", s, 2);
        telvex_cmd(hm, text);
    }
    int32_t estimate = 0, complete = 0;
    // The log has to be armed before the sweep starts, with N samples of 1 ms each.
    telvex_set_PWM_logging(hm, s, 0, 0.001, N, &estimate);
    telvex_opc_Q(hm, &complete);

    Delay(0.2);
    telvex_TLS_sweepControl(h0, 0, 1);
    Delay(5.0);
    while (true) {
        int32_t state = 0;
        if (telvex_get_TLS_sweepState_Q(h0, 0, &state) != VI_SUCCESS || state == 0)
            break;
    }

    double* raw = lib.work.rawReference[channel];
    telvex_get_PWM_loggingResults_Q(hm, s, ch.head, 1, 0, &complete, raw);
    std::snprintf(text, sizeof text, "sens%d:func:stat logging,stop", s);
    telvex_cmd(hm, text);

    // Back to the level TOZKolv assumes when it computes loss as kLaserPower minus the reading.
    telvex_set_TLS_power(h0, 0, 0, 3, kLaserPower);
    telvex_set_TLS_wavelength(h0, 0, 3, stop);
    telvex_set_PWM_averagingTime(hm, s, 0, 0.1);
    telvex_set_PWM_triggerConfiguration(hm, s, 0, 0, 0);
    telvex_set_PWM_powerRange(hm, s, 0, 1, 0.0);
    if (ch.head == 1)
        telvex_set_PWM_powerRange(hm, s, 1, 1, 0.0);

    // Only the points the meter logged: beyond N the raw row holds nothing
    // of this sweep.
    int32_t i = 0;
    for (double w = start; w < stop && i < N; w += step, ++i) {
        // A reading 0.5 dB under kReferencePower gives a reference of 0.5 dB, which TOZKolv later
        // subtracts from the measured loss.
        cal.reference[channel][i] = kReferencePower - raw[i];
        cal.referenceCopy[channel][i] = cal.reference[channel][i];
    }
    // The store's point count stays that of the traces in it: a count of
    // this sweep would cut the traces drawn, their analyses and their save.
    cal.points = N;
    cal.covered |= 1u << channel;
    return 0;
}

// Moves the rows so that entry 0 belongs to start, because TOZKolv indexes them by sweep point.
// Entries stay one cal.step apart, so the measurement needs that same step. The channels argument
// is only range checked.
int32_t TOZSetCalScope(double start, double stop, int32_t channels)
{
    Calibration& cal = Lib().cal;
    RoundToTenthPm(&start);
    RoundToTenthPm(&stop);
    if (!(cal.step > 0.0) || channels < 0 || channels > TOZ_MAX_CHANNELS || !std::isfinite(start) ||
        !std::isfinite(stop))
        return -1;
    // One step of slack is allowed at either end.
    if (start < cal.start - cal.step || stop > cal.stop + cal.step)
        return -1;
    // With a calibration from 1550 nm in 0.01 nm steps, a start of 1550.05 nm gives k = 5. The
    // limits are applied before the cast, so a huge quotient never reaches int32_t.
    const double shift = std::trunc((start - cal.start) / cal.step + 0.5);
    const int32_t k = shift <= 0.0 ? 0 : shift >= TOZ_MAX_POINTS ? TOZ_MAX_POINTS : static_cast<int32_t>(shift);
    const std::size_t kept = static_cast<std::size_t>(TOZ_MAX_POINTS - k);
    // Shifting always begins from the untouched copy, so repeated calls do not add up. The k
    // entries at the end stay zero.
    std::memset(cal.offsets, 0, sizeof cal.offsets);
    std::memcpy(cal.offsets, cal.offsetsCopy + k, kept * sizeof(double));
    // Every row: the measured channels need not start at entry 0, and a row
    // left unshifted would subtract the wrong wavelengths' reference.
    for (int32_t c = 0; c < TOZ_MAX_CHANNELS; ++c) {
        std::memset(cal.reference[c], 0, sizeof cal.reference[c]);
        std::memcpy(cal.reference[c], cal.referenceCopy[c] + k, kept * sizeof(double));
    }
    return 0;
}

int32_t TOZGetParams(double* start, double* stop, double* step)
{
    const Calibration& cal = Lib().cal;
    if (start)
        *start = cal.start;
    if (stop)
        *stop = cal.stop;
    if (step)
        *step = cal.step;
    return 0;
}

int32_t TOZGetCalChannels(int32_t* channels)
{
    if (!channels)
        return -1;
    int32_t n = 0;
    // Counts up to the first gap: with rows 0, 1 and 3 covered the result is 2.
    while (n < TOZ_MAX_CHANNELS && (Lib().cal.covered & (1u << n)))
        ++n;
    *channels = n;
    return 0;
}

// Bit c stands for row c, so gaps remain visible: rows 0 and 2 give 5.
int32_t TOZGetCalRows(uint32_t* rows)
{
    if (!rows)
        return -1;
    *rows = Lib().cal.covered & ((1u << TOZ_MAX_CHANNELS) - 1u);
    return 0;
}
