// Random fibre links for the accuracy report: drawn from a seed, written as
// the simulated board's link files, with the truth the detection is scored
// against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sardan/receiver.h"

namespace accuracy {

// The pulse widths the module offers (ns), in the order the links take them.
inline constexpr uint16_t kPulseWidths[] = {10, 30, 100, 300, 1000, 3000, 10000, 20000};
inline constexpr int kPulseCount = 8;

enum class EventKind : uint8_t { Front, Splice, Bend, Connector, End };
enum class EndKind : uint8_t { Fresnel, Reflective, None };

const char* KindName(EventKind kind);
const char* EndName(EndKind kind);

struct TruthEvent {
    EventKind kind = EventKind::Splice;
    double metres = 0;          // along the fibre
    double lossDb = 0;          // one-way; 0 for the end
    bool reflective = false;
    double reflectanceDb = 0;   // negative; 0 when not reflective
};

struct RandomLink {
    uint64_t seed = 0;
    int index = 0;
    bool clean = false;          // one fibre, no events between front and end
    bool longHaul = false;       // 100 km or more, its far end a few dB over the noise
    bool frontConnector = true;  // every link has one: an instrument's front panel always mates one
    EndKind end = EndKind::Fresnel;
    int wavelengthNm = 1310;
    uint16_t pulseNs = 1000;
    uint32_t stopMm = 0;         // the range the operator sets
    uint32_t refractiveIndex = 0;  // x 100,000: the fibre's, set on the instrument too
    uint32_t scatter = 0;        // 0.001 dB: likewise
    double lengthM = 0;
    // The simulated receiver's imperfections, drawn for this link (none with --ideal).
    sardan::ReceiverSettings receiver;
    // The pulse width's length in the fibre (c tau / 2n), the receiver's time
    // not counted: the unit a user reads distances in.
    double PulseLengthM() const;
    std::string text;            // the link file
    std::vector<TruthEvent> truth;   // in order: front (when there is one), the events, the end
};

// Link `index` of the set drawn from `seed`: every tenth a clean fibre; the
// pulse widths in turn; at 10 and 20 us half of them long links. Each of the
// receiver's imperfections is drawn over the range real receivers show, or
// none; an ideal receiver has none of them, on the same fibres. The same
// (seed, index) always gives the same link.
RandomLink MakeLink(uint64_t seed, int index, bool idealReceiver = false);

// The receiver's imperfections of link `index` of the set drawn from `seed`:
// from a draw of their own, so that the fibres stay as they are without them.
sardan::ReceiverSettings DrawReceiver(uint64_t seed, int index);

// A value from the link's own noise: different per link, the same every run.
uint64_t NoiseSeed(uint64_t seed, int index);

}  // namespace accuracy
