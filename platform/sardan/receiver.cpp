/*
 * Turns receiver settings back into the text of a link file's receiver line, and estimates how a
 * receiver's slow tail goes on falling. Neither function keeps state.
 */
#include "platform/sardan/receiver.h"

#include <charconv>
#include <cmath>

namespace sardan {

std::string ReceiverLine(const ReceiverSettings& r)
{
    if (!r.Any())
        return {};
    std::string s = "receiver";
    auto put = [&](const char* key, const std::optional<double>& v) {
        if (!v)
            return;
        // The shortest fixed-point text that reads back as the same number.
        char b[400];
        // Fixed notation of a double can run past 300 characters, as for 1e300, hence the large
        // buffer.
        const auto [end, ec] = std::to_chars(b, b + sizeof b, *v, std::chars_format::fixed);
        s.append(" ").append(key).append("=").append(b, ec == std::errc() ? end : b);
    };
    put("drop", r.dropDb);
    put("drop.at", r.dropAtPulses);
    put("land", r.landDb);
    put("tail", r.tailPulses);
    put("ripple", r.rippleDb);
    put("ripple.corr", r.rippleCorrSamples);
    put("floor.clamp", r.clampPercent);
    put("floor.corr", r.floorCorrPulses);
    put("floor.drift", r.floorDriftDb);
    return s;
}

double TailFiveDbBelowPulses(double tailPulses)
{
    const double lo = kMeasuredTailPulses.lo, hi = kMeasuredTailPulses.hi;
    const double to = kMeasuredTailFiveDbBelowPulses.lo, th = kMeasuredTailFiveDbBelowPulses.hi;
    // A power law, straight on log-log axes, through both measured pairs: the exponent is about
    // 0.93, so a tail of 10 gives about 30.
    return to * std::pow(tailPulses / lo, std::log(th / to) / std::log(hi / lo));
}

}  // namespace sardan
