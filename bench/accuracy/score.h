// Scoring a measured link against its truth, and the report over many links.
//
// The report counts as a user does: a report is an event when it lies within
// max(5 samples, one pulse length) of a true one, each true event takes at
// most one report (the nearest), and every other report is false, however
// near it lies to an event. Every event of the link is scored, however close
// to its neighbours and however near the noise; the figures are then split
// by pulse width, by the distance to the nearest neighbour and by the margin
// of the backscatter over the noise, so that no class of event drops out of
// the counts unseen.
//
// Two lengths: a pulse length is the pulse width's length in the fibre
// (c tau / 2n), the receiver's time not counted: the match and the position
// error are in it. The resolution is the pulse and the receiver's time (the
// detection's own pulse length): what the trace cannot split, and how long an
// event's fall lasts.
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

// An event has room to measure when on each side the backscatter the
// detection fits its line to, from the neighbour's fall (one resolution
// after a loss, two after a reflection, and after a strong one until the
// receiver has recovered) and the detection's margin past it
// (max(half a resolution, 15 m, 2 samples)) up to the event, holds the
// detection's whole window of kRoomSamples, and the backscatter behind it
// stands kRoomMarginDb or more over the noise.
inline constexpr double kRoomSamples = 600;
inline constexpr double kRoomMarginDb = 8.0;

// A clear fibre end: the backscatter before it stands kCountedMarginDb or
// more over the noise, and the trace falls from the end (the top of its
// reflection, or the backscatter where it does not reflect) at least
// kClearEndFallDb to the noise: 3 dB more than the end threshold the report
// scans with.
inline constexpr double kEndThresholdDb = 5.0;
inline constexpr double kClearEndFallDb = kEndThresholdDb + 3.0;

// What became of one event between the front and the end.
struct EventScore {
    TruthEvent truth;
    uint16_t pulseNs = 0;
    double sample = 0;           // where it lies, in samples
    double spacing = 0;          // to the nearest other event of the link, in resolutions
    double marginDb = 0;         // backscatter behind it over the noise (the board's RMS floor)
    double sigmaDb = 0;          // one sample's noise on that backscatter
    double heightDb = 0;         // reflective: the peak over the backscatter the physics gives
    double overBackscatterDb = 0;   // reflective: the reflection over the pulse's backscatter
    bool counted = false;        // kCountedDb or more on kCountedMarginDb or more
    bool small = false;          // non-reflective, under kCountedDb, on that margin
    int group = -1;              // within one resolution of a neighbour: its group (LinkScore::groups)
    bool atFrontOrEnd = false;   // within one resolution of the front or the end
    double roomBefore = 0, roomAfter = 0;   // samples of backscatter for the detection's lines
    bool room = false;           // room to measure (kRoomSamples, kRoomMarginDb)
    bool found = false;
    int type = 0;                // of the event it was matched to
    bool kindError = false;      // reflective found as a loss, or the reverse; a loss as a gain
    double positionErrorM = 0;   // found - true
    double positionErrorSamples = 0;
    double positionErrorPulses = 0;   // in pulse lengths
    double positionBoundM = 0;   // the goal: a quarter pulse length, at least one sample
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
    double fallDb = 0;              // from the end's top (reflection or backscatter) to the noise
    bool clear = false;             // see kClearEndFallDb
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
    bool inTrace = false;            // the front connector's reflection stands out of the trace's noise
    double heightDb = 0;             // that reflection's height over the backscatter
    bool found = false;              // the table has an event at sample 0
    double returnLossDb = 0;         // the table's
    double trueReturnLossDb = 0;
};

// A report that matches no true event, by where it lies: beyond the end (in
// the noise behind it), a gain, a second report near a matched event
// (split), near an event left unmatched (displaced: the event is missed
// too), or with no event near (invented); near is within three times the
// match's window.
enum class FalseKind : uint8_t { BeyondEnd, Gain, Split, Displaced, Invented };
inline constexpr int kFalseKinds = 5;
const char* FalseName(FalseKind k);

struct FalseEvent {
    FalseKind kind = FalseKind::Invented;
    double metres = 0;
    int type = 0;
    double lossDb = 0, returnLossDb = 0;
    double fromTruthPulses = 0;      // from the nearest true event (signed), pulse lengths
};

// Two neighbouring events between the front and the end, both counted.
struct PairScore {
    uint16_t pulseNs = 0;
    double spacing = 0;              // resolutions
    bool bothFound = false;
};

// Events each within one resolution of the next: the pulse covers them
// together and the trace shows one event, found when any of them is.
struct GroupScore {
    uint16_t pulseNs = 0;
    int members = 0;
    bool counted = false;            // any member is
    bool found = false;
    bool room = false;               // room before the first and after the last
    double lossErrorDb = 0;          // the found members' losses - all members' true losses
};

struct LinkScore {
    RandomLink link;
    std::string error;
    double sampleM = 0, pulseM = 0;  // pulseM: the resolution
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
    int links = 0, cleanLinks = 0, longLinks = 0;
    // Counted events and groups within one resolution (a group counts
    // once); events within one resolution of the front or the end apart.
    int counted = 0, found = 0;
    int groups = 0, groupsFound = 0;        // of those, the groups
    int atFrontOrEnd = 0, atFrontOrEndFound = 0;
    int kindErrors = 0;                     // of the events found
    int small = 0, smallFound = 0;          // under kCountedDb
    int pairs = 0, pairsFound = 0;          // neighbours 2-5 resolutions apart, both found
    // Of the counted events and groups, those with room to measure.
    int room = 0, roomFound = 0;
    // Position errors of counted events found, groups apart: all of them,
    // and those with room; the latter also over their goal's bound (1: on it).
    double positionP95Samples = 0, positionP95Pulses = 0;
    double positionRoomP95Samples = 0, positionRoomP95Pulses = 0, positionRoomP95Bound = 0;
    // Loss errors of counted events and groups found: all, and with room.
    double lossP95Db = 0, lossRoomP95Db = 0;
    double reflectanceP95Db = 0;            // reflections 10 dB or more over the backscatter
    double weakReflectanceP95Db = 0;        // the others
    int falseEvents = 0;
    int falseBy[kFalseKinds] = {};          // by FalseKind
    int falseOnClean = 0;
    int frontsFound = 0;                    // links whose table has event 0
    int endsClear = 0, endsClearFound = 0;
    int endsBefore = 0;                     // a fibre end placed before the true end
    int clippedEnds = 0, clippedFlagged = 0;
    int clippedBounded = 0;                 // clipped ends read no stronger than they are
    int zeroReturnLoss = 0;
};

// The goals the report gives its verdicts by.
inline constexpr double kGoalFoundAll = 0.97;
inline constexpr double kGoalFoundPerPulse = 0.95;
inline constexpr double kGoalFalsePer200Links = 5;
inline constexpr double kGoalLossShortDb = 0.05;   // up to 3 us
inline constexpr double kGoalLossLongDb = 0.10;    // 10 - 20 us
double LossGoalDb(uint16_t pulseNs);

class Report {
public:
    void Add(LinkScore s) { links_.push_back(std::move(s)); }
    const std::vector<LinkScore>& Links() const { return links_; }
    // Pulse widths from..to (ns) only; 0..65535 for all; seed 0 for every seed.
    Summary Summarise(uint16_t fromNs = 0, uint16_t toNs = 65535, uint64_t seed = 0) const;
    void Print(std::ostream& out, bool details) const;
    // The goals, met or missed, with their figures: a column per seed and
    // one over them all.
    void PrintGoals(std::ostream& out, const std::vector<uint64_t>& seeds) const;

private:
    std::vector<LinkScore> links_;
};

}  // namespace accuracy
