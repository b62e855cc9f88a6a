// Links written by hand, measured through the simulated board and scanned by
// the instrument's detection as the accuracy report does: for tests that
// name the trace a fault shows on.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/structs.h"

namespace boardlink {

struct Link {
    std::string text;         // the link file
    uint16_t pulseNs = 1000;
    int wavelengthNm = 1550;
    double stopKm = 0;        // 0: the report's range for the fibre's length
    uint64_t noiseSeed = 1;
    uint32_t nonReflThreshold = 0;  // 0.001 dB; the report scans with none
    int32_t endThreshold = 5000;    // 0.001 dB; as the report scans
};

// Each call measures on an instrument of its own, so that a case gives the
// same trace whichever cases ran before it.
inline accuracy::Measured Measure(const Link& l)
{
    accuracy::RandomLink r;
    r.text = l.text;
    r.pulseNs = l.pulseNs;
    r.wavelengthNm = l.wavelengthNm;
    const bool second = l.wavelengthNm > 1400;
    r.refractiveIndex = second ? 147110 : 147180;
    r.scatter = second ? 51500 : 48400;
    double metres = 0;
    for (size_t at = r.text.find("length="); at != std::string::npos; at = r.text.find("length=", at + 1))
        metres += std::atof(r.text.c_str() + at + 7);
    const double pulseM = l.pulseNs * 0.299792458 / 2 / (r.refractiveIndex / 100000.0);
    r.stopMm = l.stopKm > 0 ? static_cast<uint32_t>(l.stopKm * 1e6)
                            : static_cast<uint32_t>(std::ceil((metres * 1.1 + 1000.0 + 2 * pulseM) / 1000.0)) * 1000000u;
    accuracy::Instrument instrument;
    accuracy::Measured m = instrument.Measure(r, l.noiseSeed);
    if (m.error.empty() && (l.nonReflThreshold != 0 || l.endThreshold != 5000)) {
        // Scanned again with the thresholds, as the scan worker would.
        CScanTrace scan;
        scan.SetNonReflEventThreshold(static_cast<int32_t>(l.nonReflThreshold), -1);
        scan.SetEndThreshold(l.endThreshold, -1);
        if (scan.ScanTrace(-1) != 0) {
            m.error = "scan refused";
            return m;
        }
        scan.CopyEvents(-1);
        CEventTable table;
        const EventDesc_st* e = table.GetFirstEvent(-1);
        m.events.assign(e, e + table.GetNumberOfEvents(-1));
    }
    return m;
}

// Where an event of the table lies, in metres.
inline double Metres(const EventDesc_st& e) { return int32_t{e.position} / 1000.0; }

inline std::string Describe(const accuracy::Measured& m)
{
    std::string text;
    for (const EventDesc_st& e : m.events) {
        char b[96];
        std::snprintf(b, sizeof b, " (type %d at %.0f m, loss %d, rl %d)", static_cast<int>(e.type), Metres(e),
                      static_cast<int>(int16_t{e.spliceLoss}), static_cast<int>(int32_t{e.returnLoss}));
        text += b;
    }
    return text;
}

// The event of the table nearest `metres` within `within` metres, or null.
inline const EventDesc_st* Near(const accuracy::Measured& m, double metres, double within)
{
    const EventDesc_st* best = nullptr;
    for (const EventDesc_st& e : m.events)
        if (std::fabs(Metres(e) - metres) <= within &&
            (best == nullptr || std::fabs(Metres(e) - metres) < std::fabs(Metres(*best) - metres)))
            best = &e;
    return best;
}

}  // namespace boardlink
