// Scoring a measured link against its truth, and the report over many links.
//
// Every event of the link is scored, however close to its neighbours and
// however near the noise; the figures are then split by pulse width, by the
// distance to the nearest neighbour and by the margin of the backscatter over
// the noise, so that no class of event drops out of the counts unseen.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"

namespace accuracy {

// Counted events are this large (loss, or a reflection's height) and stand
// on at least this much backscatter over the noise.
inline constexpr double kCountedDb = 0.1;
inline constexpr double kCountedMarginDb = 5.0;
// Fibre ends with this much backscatter before them must be found as the end.
inline constexpr double kClearEndDb = 3.0;

// What became of one event between the front and the end.
struct EventScore {
    TruthEvent truth;
    uint16_t pulseNs = 0;
    double sample = 0;           // where it lies, in samples
    double spacing = 0;          // to the nearest other event of the link, in pulse lengths
    double marginDb = 0;         // backscatter behind it over the noise (the board's RMS floor)
    double sigmaDb = 0;          // one sample's noise on that backscatter
    double heightDb = 0;         // reflective: the peak over the backscatter the physics gives
    double overBackscatterDb = 0;   // reflective: the reflection over the pulse's backscatter
    bool counted = false;        // kCountedDb or more on kCountedMarginDb or more
    bool small = false;          // non-reflective, under kCountedDb, on that margin
    int group = -1;              // within one pulse length of a neighbour: its group (LinkScore::groups)
    bool atFrontOrEnd = false;   // within one pulse length of the front or the end
    double lossNoiseDb = 0;      // the noise of a loss measured on the backscatter between its neighbours
    bool found = false;
    int type = 0;                // of the event it was matched to
    bool kindError = false;      // reflective found as a loss, or the reverse; a loss as a gain
    double positionErrorM = 0;   // found - true
    double positionErrorSamples = 0;
    double lossErrorDb = 0;      // found - true
    bool hasReflectance = false;
    double reflectanceErrorDb = 0;   // found - true: positive reads too strong
    bool zeroReturnLoss = false;
    bool saturated = false;      // the found event carries the saturation flag
    bool clipped = false;        // its peak in the trace is flat at the top of the scale
};

enum class EndOutcome : uint8_t { FibreEnd, EndBefore, EndAfter, EventNotEnd, OutOfRangeOnly, Nothing };
const char* OutcomeName(EndOutcome o);

struct EndScore {
    EndKind kind = EndKind::Fresnel;
    double metres = 0;
    double reflectanceDb = 0;
    uint16_t pulseNs = 0;
    double marginDb = 0;            // backscatter before it over the noise
    bool clear = false;             // marginDb of kClearEndDb or more
    EndOutcome outcome = EndOutcome::Nothing;
    double positionErrorM = 0;      // of the event taken for the end
    double positionErrorSamples = 0;
    double reportedLossDb = 0;      // the loss the table gives the event taken for the end
    bool hasReflectance = false;
    double reflectanceErrorDb = 0;
    bool saturated = false, clipped = false;
    double outOfRangeErrorM = 0;    // out-of-range marker - end, when there is one
    bool hasOutOfRange = false;
};

struct FrontScore {
    bool connector = false;          // the link has one (else the panel's own, 60 dB)
    bool inTrace = false;            // its reflection stands out of the trace's noise
    double heightDb = 0;             // that reflection's height over the backscatter
    bool found = false;              // the table has an event at sample 0
    double returnLossDb = 0;         // the table's
    double trueReturnLossDb = 0;
};

enum class FalseKind : uint8_t { Split, Displaced, Invented };
const char* FalseName(FalseKind k);

struct FalseEvent {
    FalseKind kind = FalseKind::Invented;
    double metres = 0;
    int type = 0;
    double lossDb = 0, returnLossDb = 0;
    double fromTruthPulses = 0;      // from the nearest true event (signed)
};

// Two neighbouring events between the front and the end, both counted.
struct PairScore {
    uint16_t pulseNs = 0;
    double spacing = 0;              // pulse lengths
    bool bothFound = false;
};

// Events each within one pulse length of the next: the pulse covers them
// together and the trace shows one event, found when any of them is.
struct GroupScore {
    uint16_t pulseNs = 0;
    int members = 0;
    bool counted = false;            // any member is
    bool found = false;
    double lossErrorDb = 0;          // the found members' losses - all members' true losses
    double lossNoiseDb = 0;          // as an event's, with the group's neighbours
};

struct LinkScore {
    RandomLink link;
    std::string error;
    double sampleM = 0, pulseM = 0;
    std::vector<EventScore> events;
    std::vector<PairScore> pairs;
    std::vector<GroupScore> groups;
    EndScore end;
    FrontScore front;
    std::vector<FalseEvent> falseEvents;
    int zeroReturnLoss = 0;          // reflective events of the table with a return loss of 0
    std::vector<double> zeroReturnLossAt;   // their positions, metres
};

LinkScore Score(const RandomLink& link, const Measured& m);

// The figures of a set of links (one range of pulse widths): what the goals
// and the regression test read.
struct Summary {
    int links = 0, cleanLinks = 0;
    // Counted events and groups within one pulse length (a group counts
    // once); events within one pulse length of the front or the end apart.
    int counted = 0, found = 0;
    int groups = 0, groupsFound = 0;        // of those, the groups
    int atFrontOrEnd = 0, atFrontOrEndFound = 0;
    int kindErrors = 0;                     // of the events found
    int small = 0, smallFound = 0;          // under kCountedDb
    int pairs = 0, pairsFound = 0;          // neighbours 2-5 pulse lengths apart, both found
    double positionP95Samples = 0;          // counted events found, groups apart
    // Loss errors of counted events and groups found; of those where the
    // backscatter between their neighbours holds samples enough for the
    // goal (twice the noise of the loss within it), and how many do not.
    double lossP95Db = 0;
    double lossP95ResolvedDb = 0;
    int lossUnresolved = 0;
    double reflectanceP95Db = 0;            // reflections 10 dB or more over the backscatter
    double weakReflectanceP95Db = 0;        // the others
    int falseEvents = 0, split = 0, displaced = 0, invented = 0;
    int falseOnClean = 0;
    int frontsWith = 0, frontsWithFound = 0;          // links with a front connector whose reflection shows
    int frontsWithout = 0, frontsWithoutFound = 0;    // without one, the panel's reflection not in the trace
    int panelInTrace = 0, panelInTraceFound = 0;      // without one, the panel's reflection in the trace
    int endsClear = 0, endsClearFound = 0;
    int endsBefore = 0;                     // a fibre end placed before the true end
    int clippedEnds = 0, clippedFlagged = 0;
    int clippedBounded = 0;                 // clipped ends read no stronger than they are
    int zeroReturnLoss = 0;
};

class Report {
public:
    void Add(LinkScore s) { links_.push_back(std::move(s)); }
    const std::vector<LinkScore>& Links() const { return links_; }
    // Pulse widths from..to (ns) only; 0..65535 for all; seed 0 for every seed.
    Summary Summarise(uint16_t fromNs = 0, uint16_t toNs = 65535, uint64_t seed = 0) const;
    void Print(std::ostream& out, bool details) const;
    // The goals' figures, one line per seed and one over them all.
    void PrintGoals(std::ostream& out, const std::vector<uint64_t>& seeds) const;

private:
    std::vector<LinkScore> links_;
};

}  // namespace accuracy
