// Scoring a measured link against its truth, and the report over many links.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bench/accuracy/instrument.h"
#include "bench/accuracy/links.h"

namespace accuracy {

// What became of one event of the link (the front and the end apart).
struct EventScore {
    TruthEvent truth;
    uint16_t pulseNs = 0;
    double sample = 0;           // where it lies, in samples
    double spacing = 0;          // to the nearest other event of the link, in pulse lengths
    double sigmaDb = 0;          // one sample's noise on the backscatter behind it
    double heightDb = 0;         // reflective: the peak over the backscatter the physics gives
    bool visible = false;        // 0.1 dB or more, clear of the noise
    bool weak = false;           // reflective, weaker than the pulse's backscatter
    bool found = false;
    int type = 0;                // of the event it was matched to
    double positionErrorM = 0;   // found - true
    double positionErrorSamples = 0;
    double lossErrorDb = 0;      // found - true
    bool hasReflectance = false;
    double reflectanceErrorDb = 0;   // found - true: positive reads too strong
    bool zeroReturnLoss = false;
    bool saturated = false;      // the found event carries the saturation flag
    bool clipped = false;        // its peak in the trace is flat at the top of the scale
};

enum class EndOutcome : uint8_t { FibreEnd, FibreEndElsewhere, EventNotEnd, OutOfRangeOnly, Nothing };
const char* OutcomeName(EndOutcome o);

struct EndScore {
    EndKind kind = EndKind::Fresnel;
    double metres = 0;
    double reflectanceDb = 0;
    uint16_t pulseNs = 0;
    bool visible = false;           // clear backscatter before it
    double clearDb = 0;             // how far the backscatter before it stands above the noise floor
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
    bool connector = false;          // the link has one
    bool found = false;              // the table has an event at sample 0
    double returnLossDb = 0;         // the table's
    double trueReturnLossDb = 0;
};

struct FalseEvent {
    double metres = 0;
    int type = 0;
    double lossDb = 0, returnLossDb = 0;
};

struct LinkScore {
    RandomLink link;
    std::string error;
    double sampleM = 0, pulseM = 0;
    std::vector<EventScore> events;
    EndScore end;
    FrontScore front;
    std::vector<FalseEvent> falseEvents;
    int zeroReturnLoss = 0;          // reflective events of the table with a return loss of 0
    std::vector<double> zeroReturnLossAt;   // their positions, metres
};

LinkScore Score(const RandomLink& link, const Measured& m);

// Figures the regression test holds the detection to.
struct Summary {
    int visible = 0, found = 0;           // visible events, separable from their neighbours
    double positionP95Samples = 0;        // of those found
    double lossP95Db = 0;
    double reflectanceP95Db = 0;          // strong reflections
    double weakReflectanceP95Db = 0;
    int falseOnClean = 0, cleanLinks = 0;
    int endsVisible = 0, endsFound = 0;
    int clippedEnds = 0, clippedFlagged = 0;
    int clippedBounded = 0;               // clipped ends read no stronger than they are
    int zeroReturnLoss = 0;
};

class Report {
public:
    void Add(LinkScore s) { links_.push_back(std::move(s)); }
    const std::vector<LinkScore>& Links() const { return links_; }
    // Pulse widths from..to (ns) only; 0..65535 for all.
    Summary Summarise(uint16_t fromNs = 0, uint16_t toNs = 65535) const;
    void Print(std::ostream& out, bool details) const;

private:
    std::vector<LinkScore> links_;
};

}  // namespace accuracy
