// Opening and closing the mainframes, and the table of power-meter heads.
#include "kolv/toz/toz_state.h"
#include "platform/telvex/bench.h"
#include "platform/telvex/telvex.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace toz;

namespace {

constexpr int kBusAddress = 20;   // mainframe m answers at 20 + m

// Switches the laser off through the first mainframe's handle while that handle is still open,
// then closes from the last mainframe down to the first. With nothing open it only clears the
// channel count, so calling it twice does no harm.
void CloseAll()
{
    Session& s = Lib().session;
    if (s.mainframes > 0)
        telvex_set_TLS_laserState(s.handle[0], 0, 0);
    while (s.mainframes > 0) {
        --s.mainframes;
        telvex_close(s.handle[s.mainframes]);
        s.handle[s.mainframes] = VI_NULL;
    }
    s.channelCount = 0;
}

void Append(int32_t mainframe, int32_t slot, int32_t head, int* dropped)
{
    Session& s = Lib().session;
    // A full table drops the head but still counts it, so the start can report the total in one
    // message.
    if (s.channelCount >= TOZ_MAX_CHANNELS) {
        ++*dropped;
        return;
    }
    s.channels[s.channelCount++] = TOZChannel{mainframe, slot, head};
}

}  // namespace

int32_t TOZInitSession(int32_t* channelCount, TOZChannel table[TOZ_MAX_CHANNELS])
{
    State& lib = Lib();
    // A second start closes the first session rather than leaking its handles.
    CloseAll();
    // The reference rows are indexed by channel, and a new session may number the heads
    // differently, so they are cleared along with the mask that marks them as covered.
    std::memset(lib.cal.offsets, 0, sizeof lib.cal.offsets);
    std::memset(lib.cal.offsetsCopy, 0, sizeof lib.cal.offsetsCopy);
    std::memset(lib.cal.reference, 0, sizeof lib.cal.reference);
    std::memset(lib.cal.referenceCopy, 0, sizeof lib.cal.referenceCopy);
    lib.cal.covered = 0;
    Session& s = lib.session;
    s.channelCount = 0;
    s.mainframes = 0;
    int dropped = 0;

    for (int32_t m = 0; m < TOZ_MAX_MAINFRAMES; ++m) {
        char resource[32];
        std::snprintf(resource, sizeof resource, "GPIB::%d::INSTR", kBusAddress + m);
        ViSession h = VI_NULL;
        // Mainframes must answer at consecutive addresses, because the first silent one ends the
        // search. If 20 and 21 answer and 22 does not, two are used. Only a silent first mainframe
        // makes the start fail.
        if (telvex_init(resource, 0, 0, &h) != VI_SUCCESS) {
            if (m == 0)
                return -1;
            break;
        }
        s.handle[m] = h;
        telvex_forceTransaction(h, 1);
        telvex_errorQueryDetect(h, 0);
        telvex_timeOut(h, 10000);
        int32_t slots[18] = {};
        telvex_getSlotInformation_Q(h, 18, slots);
        // The array is indexed by slot number and entry 0 is skipped. A value of 1 adds one row, 2
        // adds two rows with heads 0 and 1, and other values add none.
        for (int32_t slot = 1; slot <= 17; ++slot) {
            if (slots[slot] == 1) {
                Append(m, slot, 0, &dropped);
            } else if (slots[slot] == 2) {
                Append(m, slot, 0, &dropped);
                Append(m, slot, 1, &dropped);
            }
        }
        if (m == 0) {
            telvex_standardTriggerConfiguration(h, 3, 0, 0, 0);
            telvex_cmd(h, "trig:conf loop");
            telvex_set_TLS_opticalOutput(h, 0, 1);
            telvex_set_TLS_power(h, 0, 0, 3, kLaserPower);
            telvex_set_TLS_wavelength(h, 0, 3, 1520e-9);
            telvex_set_TLS_laserState(h, 0, 1);
            telvex_set_TLS_wavelength(h, 0, 3, 1570e-9);
            telvex_set_TLS_wavelength(h, 0, 3, 1520e-9);
        } else {
            telvex_standardTriggerConfiguration(h, 2, 0, 0, 0);
        }
        // Counted only once it is set up; until then HandleOf gives VI_NULL for this mainframe.
        ++s.mainframes;
    }
    if (dropped > 0)
        std::printf("%d power-meter heads beyond the first %d are not used\n", dropped, TOZ_MAX_CHANNELS);
    if (channelCount)
        *channelCount = s.channelCount;
    // Copies the whole fixed-size table, so the caller's array needs TOZ_MAX_CHANNELS rows. Only
    // the first channelCount of them belong to this session.
    if (table)
        std::memcpy(table, s.channels, sizeof s.channels);
    return 0;
}

int32_t TOZExitSession()
{
    CloseAll();
    return 0;
}

void Delay(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    // Fractions of a millisecond are cut off, so 0.0015 s sleeps 1 ms and 0.0009 s returns at
    // once. The negated test also catches NaN.
    if (!(ms > 0.0))
        return;
    telvex::bench::Sleep(ms >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                     : static_cast<uint32_t>(ms));
}
