// Insertion loss against wavelength: swept with up to three power-range
// passes stitched point by point, or stepped.
#include "kolv/toz/toz_state.h"
#include "platform/telvex/telvex.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace toz;

namespace {

constexpr double kUnusable = 100.0;      // dBm: a meter reading this or more is not to be used
// Fixed range of each pass in dBm, least sensitive first; the stitch relies on that order. For
// heads other than 0 the last value is also written out in the command text of TOZKolv, so the two
// must change together.
constexpr double kRanges[kPasses] = {-10.0, -30.0, -50.0};

// The channels of one measurement, and each module among them once (the
// first measured head of it): logging, triggers and averaging are set per
// module, on head 0.
struct Set {
    int32_t first = 0, count = 0;
    std::vector<int32_t> modules;   // table entries

    const TOZChannel& Channel(int32_t c) const { return Lib().session.channels[c]; }
};

// Slot numbers can repeat between mainframes, so a module is recognised by both. If entries 0 and
// 1 share a slot and entry 2 sits in another, modules becomes {0, 2}.
Set MakeSet(int32_t first, int32_t count)
{
    Set set;
    set.first = first;
    set.count = count;
    for (int32_t c = first; c < first + count; ++c) {
        bool seen = false;
        for (int32_t m : set.modules)
            seen = seen || (set.Channel(m).mainframe == set.Channel(c).mainframe &&
                            set.Channel(m).slot == set.Channel(c).slot);
        if (!seen)
            set.modules.push_back(c);
    }
    return set;
}

// Lets a loop over channels do the per-module work once, at the module's first measured entry.
bool IsModuleEntry(const Set& set, int32_t c)
{
    for (int32_t m : set.modules)
        if (m == c)
            return true;
    return false;
}

// The format may use one or two integers; with one, b is passed but ignored by snprintf.
void Text(ViSession h, const char* format, int32_t a, int32_t b = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    telvex_cmd(h, text);
}

// Called after the log has been read and before the module is armed again.
void StopLogging(const Set& set)
{
    for (int32_t m : set.modules)
        Text(HandleOf(set.Channel(m)), "sens%d:func:stat logging,stop", set.Channel(m).slot);
}

// Each sample averages 1 ms, the time the wavelength correction in TOZCalibrateLambda is based on.
// The completion query after each module keeps the caller from starting the sweep ahead of the
// arming.
void ArmLogging(const Set& set, int32_t points)
{
    for (int32_t m : set.modules) {
        const TOZChannel& ch = set.Channel(m);
        int32_t estimate = 0, complete = 0;
        telvex_set_PWM_logging(HandleOf(ch), ch.slot, 0, 0.001, points, &estimate);
        telvex_opc_Q(HandleOf(ch), &complete);
    }
}

// The 0 before the range selects a fixed range; the same call with 1 there switches to automatic.
void FixedRange(const Set& set, double range)
{
    for (int32_t c = set.first; c < set.first + set.count; ++c)
        telvex_set_PWM_powerRange(HandleOf(set.Channel(c)), set.Channel(c).slot, set.Channel(c).head, 0, range);
}

// Polls back to back until the sweep is over; a failing driver ends it too.
void WaitForSweep(ViSession h0)
{
    // State 0 counts as finished, so this belongs after the command that starts the sweep.
    while (true) {
        int32_t state = 0;
        if (telvex_get_TLS_sweepState_Q(h0, 0, &state) != VI_SUCCESS || state == 0)
            return;
    }
}

// viRead may deliver a block in pieces, so reading goes on at buffer + done until count bytes are
// in. Positive status codes are successes or warnings and do not stop it; a read of zero bytes
// does, or the loop could spin forever.
bool ReadExactly(ViSession h, unsigned char* buffer, ViUInt32 count)
{
    ViUInt32 done = 0;
    while (done < count) {
        ViUInt32 got = 0;
        const ViStatus st = viRead(h, buffer + done, count - done, &got);
        if (st < VI_SUCCESS || got == 0)
            return false;
        done += got;
    }
    return true;
}

// The laser's logged wavelengths into one row. The count the instrument
// gives is held to the row and to the block it actually sends.
void FetchLoggedWavelengths(ViSession h0, double row[TOZ_MAX_POINTS])
{
    int32_t count = 0;
    telvex_cmdInt32_Q(h0, "sour0:read:dat? llogg", &count);
    viPrintf(h0, "sour0:read:poin? llogg\n");
    // viPrintf writes through a buffer that viRead does not use, so the query is pushed out before
    // the raw read.
    viFlush(h0, VI_WRITE_BUF);
    unsigned char head[2];
    // The reply is a definite-length block: '#', one digit giving the number of length digits, the
    // length, then the data. "#216" announces 16 bytes, or two doubles. A digit of 0 would mean no
    // stated length and is refused.
    if (!ReadExactly(h0, head, 2) || head[0] != '#' || head[1] < '1' || head[1] > '9')
        return;
    const ViUInt32 digits = static_cast<ViUInt32>(head[1] - '0');
    unsigned char length[9];
    if (!ReadExactly(h0, length, digits))
        return;
    uint64_t bytes = 0;
    for (ViUInt32 i = 0; i < digits; ++i) {
        if (length[i] < '0' || length[i] > '9')
            return;
        // At most nine digits are read, so the sum stays below 1e9 and cannot overflow.
        bytes = bytes * 10 + (length[i] - '0');
    }
    int64_t n = count < 0 ? 0 : count;
    if (n > TOZ_MAX_POINTS)
        n = TOZ_MAX_POINTS;
    // A count of 1000 with a block of 800 bytes is cut to 100 values.
    if (static_cast<uint64_t>(n) > bytes / sizeof(double))
        n = static_cast<int64_t>(bytes / sizeof(double));
    // The data goes through a buffer of its own so that a broken read leaves the row as it was
    // instead of half replaced. The bytes are taken as doubles in the host's own byte order.
    std::vector<unsigned char> payload(static_cast<std::size_t>(n) * sizeof(double));
    if (n > 0 && ReadExactly(h0, payload.data(), static_cast<ViUInt32>(payload.size())))
        std::memcpy(row, payload.data(), payload.size());
}

// Rows are indexed by table entry, not by position in the set, which keeps them in line with
// cal.reference and the store.
void FetchPowers(const Set& set, int pass)
{
    for (int32_t c = set.first; c < set.first + set.count; ++c) {
        const TOZChannel& ch = set.Channel(c);
        int32_t complete = 0;
        telvex_get_PWM_loggingResults_Q(HandleOf(ch), ch.slot, ch.head, 1, 0, &complete, Lib().work.pass[pass][c]);
    }
}

// Comparing count with total - first avoids the overflow that first + count could give. With four
// channels and first = 2, count may be 1 or 2.
bool ChannelsValid(int32_t first, int32_t count)
{
    const int32_t total = Lib().session.channelCount;
    return first >= 0 && count >= 1 && first < total && count <= total - first;
}

}  // namespace

// Measures channels entries from first on and writes their traces into the store from point
// offset. The reference rows must already begin at start, which TOZSetCalScope arranges. A passes
// value below 1 still gives one sweep, and values above kPasses add none.
int32_t TOZKolv(int32_t offset, double start, double stop, double step, int32_t passes, int32_t channels,
                int32_t first, int32_t* traceCount)
{
    State& lib = Lib();
    const int32_t N = SweepPoints(start, stop, step);
    if (!HaveSession() || !ChannelsValid(first, channels) || N < 1 || offset < 0 || offset >= TOZ_MAX_POINTS)
        return -1;
    // Without a reference taken over the calibration's range a row would
    // subtract nothing, or another set-up's losses.
    for (int32_t c = first; c < first + channels; ++c)
        if (!(lib.cal.covered & (1u << c)))
            return -1;

    const Set set = MakeSet(first, channels);
    const Calibration& cal = lib.cal;
    const ViSession h0 = lib.session.handle[0];
    const double speed = SweepSpeed(step);

    telvex_set_TLS_wavelength(h0, 0, 3, cal.start);
    telvex_set_TLS_sweep(h0, 0, 2, 0, 1, 0.0, start, stop, step, speed);
    telvex_cmd(h0, "sour0:wav:swe:llog 1");
    telvex_set_TLS_triggerConfiguration(h0, 0, 0, 2);

    for (int32_t c = first; c < first + channels; ++c) {
        const TOZChannel& ch = set.Channel(c);
        const ViSession h = HandleOf(ch);
        const bool module = IsModuleEntry(set, c);
        // An earlier log is ended before the module's settings are changed.
        if (module)
            Text(h, "sens%d:func:stat logging,stop", ch.slot);
        telvex_set_PWM_wavelength(h, ch.slot, ch.head, cal.centre);
        if (module) {
            telvex_set_PWM_triggerConfiguration(h, ch.slot, 0, 1, 0);
            Text(h, "trig%d:chan%d:inp:rear 0", ch.slot, 1);
        }
        telvex_set_PWM_powerRange(h, ch.slot, ch.head, 0, kRanges[0]);
    }
    // Arming comes last, once every head has its wavelength, trigger and range.
    ArmLogging(set, N);

    // Pass 1.
    Delay(0.2);
    telvex_cmd(h0, "sour0:wav:swe:llog 1");
    telvex_TLS_sweepControl(h0, 0, 1);
    WaitForSweep(h0);
    FetchLoggedWavelengths(h0, lib.work.logged[0]);
    FetchPowers(set, 0);
    StopLogging(set);

    // Each further pass repeats the whole sweep on a more sensitive range, so weak light is
    // resolved while strong light overflows; the stitch sorts that out point by point.
    for (int pass = 1; pass < passes && pass < kPasses; ++pass) {
        if (pass == 1) {
            FixedRange(set, kRanges[1]);
        } else {
            for (int32_t c = first; c < first + channels; ++c) {
                const TOZChannel& ch = set.Channel(c);
                // Heads other than 0 get their range as text, where channels count from 1: head 1
                // is chan2.
                if (ch.head == 0)
                    telvex_set_PWM_powerRange(HandleOf(ch), ch.slot, 0, 0, kRanges[2]);
                else
                    Text(HandleOf(ch), "sens%d:chan%d:pow:rang -50DBM", ch.slot, ch.head + 1);
            }
        }
        // The previous pass ended with StopLogging, so every sweep needs a fresh arming, after the
        // range is set.
        ArmLogging(set, N);
        Delay(0.2);
        telvex_set_TLS_wavelength(h0, 0, 3, cal.start);
        telvex_cmd(h0, "sour0:wav:swe:llog 1");
        telvex_TLS_sweepControl(h0, 0, 1);
        Delay(5.0);
        WaitForSweep(h0);
        if (pass == 1) {
            FetchLoggedWavelengths(h0, lib.work.logged[1]);
            FetchPowers(set, 1);
        } else {
            FetchPowers(set, 2);
            FetchLoggedWavelengths(h0, lib.work.logged[2]);
        }
        StopLogging(set);
    }

    // Back to free-running meters. Range is per head: every measured head
    // goes back to automatic, or a later stepped reading of a second head
    // would still sit on the last fixed range.
    telvex_set_TLS_wavelength(h0, 0, 3, stop);
    // Averaging and trigger belong to the module and are reset once for each; the ranges follow
    // per head.
    for (int32_t m : set.modules) {
        const TOZChannel& ch = set.Channel(m);
        telvex_set_PWM_averagingTime(HandleOf(ch), ch.slot, 0, 0.1);
        telvex_set_PWM_triggerConfiguration(HandleOf(ch), ch.slot, 0, 0, 0);
    }
    for (int32_t c = first; c < first + channels; ++c)
        telvex_set_PWM_powerRange(HandleOf(set.Channel(c)), set.Channel(c).slot, set.Channel(c).head, 1, 0.0);

    // Stitch: the most sensitive range that did not overflow gives each
    // point; a logged wavelength that went back behind the last output
    // point is skipped.
    int32_t i = 0;
    for (int32_t c = first; c < first + channels; ++c) {
        const double (&P)[kPasses][TOZ_MAX_CHANNELS][TOZ_MAX_POINTS] = lib.work.pass;
        const double* ref = cal.reference[c];
        double* outLoss = lib.store.loss[c];
        double* outWl = lib.store.wavelength[c];
        i = 0;
        // k counts the logged points skipped so far, so output point i comes from log entry i + k.
        // Power, reference and wavelength all use that one index and stay together.
        int32_t k = 0;
        double w = start;
        while (w < stop && offset + i + k < TOZ_MAX_POINTS && i + k < N) {
            int32_t j = i + k;
            double loss = 0.0, wl = 0.0;
            if (passes >= 3 && P[2][c][j] < kUnusable) {
                // If kLaserPower were 0 dBm, a reading of -40 dBm with a reference of 0.5 dB would
                // give a loss of 39.5 dB.
                loss = kLaserPower - P[2][c][j] - ref[j];
                wl = lib.work.logged[2][j];
            } else {
                // Pass 2 is used if it was run and did not overflow at this point, otherwise pass
                // 1. A pass 2 reading of 120 therefore selects pass 1.
                const int p = passes >= 2 && P[1][c][j] < kUnusable ? 1 : 0;
                const double* logged = lib.work.logged[p];
                // For logged values 1550.00, 1550.01, 1550.005 and 1550.02 nm the third is
                // skipped, k becomes 1 and output point 2 takes entry 3. With offset above 0 the
                // first point is compared with the last one already stored before it; at index 0
                // there is nothing to compare.
                while (i + k < N && offset + i > 0 && logged[i + k] < outWl[offset + i - 1])
                    ++k;
                j = i + k;
                if (j >= N)
                    break;   // nothing logged is left; this point would not count
                loss = kLaserPower - P[p][c][j] - ref[j];
                wl = logged[j];
            }
            outLoss[offset + i] = loss;
            outWl[offset + i] = wl;
            // w moves only when a point is written, so skipped entries do not shorten the trace;
            // the limit N ends it if the log runs out first.
            w += step;
            ++i;
        }
    }
    lib.store.points = offset + i;
    // Traces keep their table entry as row number, so the count alone does not locate them and
    // first is stored with it.
    lib.store.tracesToSave = channels;
    lib.store.firstToSave = first;
    if (traceCount)
        *traceCount = channels;
    return 0;
}

// Stops the laser at each wavelength and reads every channel there, without triggers or logs. The
// unnamed argument sits where TOZKolv takes passes and has no effect. No calibration has to be
// loaded.
int32_t TOZSteppedKolv(int32_t offset, double start, double stop, double step, int32_t, int32_t channels,
                       int32_t first, int32_t* traceCount)
{
    State& lib = Lib();
    if (!HaveSession() || !ChannelsValid(first, channels) || SweepPoints(start, stop, step) < 1 || offset < 0 ||
        offset >= TOZ_MAX_POINTS)
        return -1;
    const Set set = MakeSet(first, channels);
    const ViSession h0 = lib.session.handle[0];
    // Automatic ranging takes the place of the fixed-range passes, so one reading per point is
    // enough.
    for (int32_t c = first; c < first + channels; ++c)
        telvex_set_PWM_powerRange(HandleOf(set.Channel(c)), set.Channel(c).slot, set.Channel(c).head, 1, 0.0);
    for (int32_t m : set.modules)
        telvex_set_PWM_averagingTime(HandleOf(set.Channel(m)), set.Channel(m).slot, 0, 0.02);

    int32_t i = 0;
    double w = start;
    while (w < stop && offset + i < TOZ_MAX_POINTS) {
        telvex_set_TLS_wavelength(h0, 0, 3, w);
        // A power meter's response depends on wavelength, so every head is set to w before the
        // first one is read. The swept measurement uses the calibration's centre throughout
        // instead.
        for (int32_t c = first; c < first + channels; ++c)
            telvex_set_PWM_wavelength(HandleOf(set.Channel(c)), set.Channel(c).slot, set.Channel(c).head, w);
        for (int32_t c = first; c < first + channels; ++c) {
            const TOZChannel& ch = set.Channel(c);
            double watts = 0.0, dbm = 0.0;
            telvex_PWM_fetchValue(HandleOf(ch), ch.slot, ch.head, &watts);
            telvex_WattToDBm(h0, watts, &dbm);
            lib.store.loss[c][offset + i] = kLaserPower - dbm;   // no reference: stepped readings are raw
            // This is the wavelength asked of the laser, not a logged one.
            lib.store.wavelength[c][offset + i] = w;
        }
        w += step;
        ++i;
    }
    // The trace now ends after the last point written; entries before offset are left alone, so a
    // range can be measured in sections.
    lib.store.points = offset + i;
    lib.store.tracesToSave = channels;
    lib.store.firstToSave = first;
    if (traceCount)
        *traceCount = channels;
    return 0;
}
