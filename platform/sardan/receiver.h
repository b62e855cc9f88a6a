// The simulated receiver's imperfections: what a real instrument's receiver
// does to its trace beyond answering at its bandwidth. Each is a setting of
// the link file's receiver line (link.h); a setting not given is off, and a
// link without the line measures as a receiver without imperfections.
#pragma once

#include <optional>
#include <string>

namespace sardan {

struct ReceiverSettings {
    // After a reflection standing kStrongReflectionDb or more over the
    // backscatter (a fibre end's, clipped or nearly): the receiver's own fall
    // from the peak, hanging at drop + land dB over the backscatter until
    // dropAt pulse lengths after the peak, then a sudden drop of drop dB
    // within one sample, to land dB over the backscatter; from there a slow
    // tail, falling roughly as 1/time, above the backscatter level until tail
    // pulse lengths after the peak. Without a drop the tail starts at the peak.
    std::optional<double> dropDb;          // drop=<dB>
    std::optional<double> dropAtPulses;    // drop.at=<pulse lengths after the peak>
    std::optional<double> landDb;          // land=<dB over the backscatter>
    std::optional<double> tailPulses;      // tail=<pulse lengths after the peak>

    // A fixed pattern on the receiver's output, the same in every update.
    std::optional<double> rippleDb;        // ripple=<dB RMS per sample>
    std::optional<double> rippleCorrSamples;   // ripple.corr=<samples>: its correlation falls to 0.2 there

    // The noise floor: a share of the noise samples at the lowest value the
    // trace holds, the noise correlated over some pulse lengths, its level
    // wandering slowly along the trace.
    std::optional<double> clampPercent;    // floor.clamp=<% of the noise samples>
    std::optional<double> floorCorrPulses; // floor.corr=<pulse lengths>
    std::optional<double> floorDriftDb;    // floor.drift=<dB RMS of the level's wander>

    bool Recovers() const { return dropDb.has_value() || tailPulses.has_value(); }
    bool ShapesNoise() const { return clampPercent || floorCorrPulses || floorDriftDb; }
    bool Any() const { return Recovers() || rippleDb || ShapesNoise(); }
    bool operator==(const ReceiverSettings&) const = default;
};

// The receiver line that gives these settings ("receiver drop=4 ..."), or an
// empty text when none is on.
std::string ReceiverLine(const ReceiverSettings& settings);

// Only a reflection this far over the backscatter (on the trace's 5 log10
// scale) makes the receiver recover slowly; real receivers show nothing of
// it after a connector of kNoRecoveryBelowDb or less.
inline constexpr double kStrongReflectionDb = 13.0;
inline constexpr double kNoRecoveryBelowDb = 10.0;

// Where a tail of the given length above the backscatter (pulse lengths
// after the peak) has fallen 5 dB below it: through the pairs measured on
// real receivers, 3.7 -> 12 and 35 -> 98.
double TailFiveDbBelowPulses(double tailPulses);

// What real instruments' traces show, for a draw of settings over them.
struct MeasuredRange {
    double lo, hi;
};
inline constexpr MeasuredRange kMeasuredDropDb{3.0, 7.0};
inline constexpr MeasuredRange kMeasuredDropAtPulses{1.2, 2.8};
// +4.5 to +5.7 dB on one instrument, about +15 dB on another.
inline constexpr MeasuredRange kMeasuredLandDb{4.5, 15.0};
inline constexpr MeasuredRange kMeasuredTailPulses{3.7, 35.0};    // one instrument: no tail
inline constexpr MeasuredRange kMeasuredTailFiveDbBelowPulses{12.0, 98.0};
inline constexpr MeasuredRange kMeasuredRippleDb{0.01, 0.04};
inline constexpr MeasuredRange kMeasuredRippleCorrSamples{3.0, 4.0};
// Means of 32 samples of the ripple vary this many times as much as white
// noise of its RMS gives.
inline constexpr MeasuredRange kMeasuredRippleBlockRatio{2.0, 2.3};
inline constexpr MeasuredRange kMeasuredClampPercent{11.0, 79.0};  // one instrument: none
inline constexpr MeasuredRange kMeasuredFloorCorrPulses{1.0, 2.0};
inline constexpr MeasuredRange kMeasuredFloorDriftDb{0.5, 2.0};

}  // namespace sardan
