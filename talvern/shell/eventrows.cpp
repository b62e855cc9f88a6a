/*
 * Formats events and landmarks as fixed-width lines, and thresholds as short texts, without
 * keeping any state. Both row functions deal with landmarks first, then take an event's losses
 * from LossesOf and choose a format by its flags and reflectance. In EventTableRow the
 * alternatives for a column are equally wide, so a width changed in one branch must change in the
 * others too.
 */
#include "talvern/shell/eventrows.h"

#include "talvern/phraseids.h"
#include "talvern/shell/phrases.h"

#include <algorithm>
#include <cstdio>

namespace {

// Text beyond 159 characters is cut off, and a formatting error, which snprintf reports as a
// negative count, gives an empty string.
std::string Printf(const char* format, auto... args)
{
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// Both row functions lay out any other kind as a landmark.
bool IsEvent(eOutputEventTyp kind)
{
    return kind == OUT_EVENT || kind == OUT_EVENT_COMMENT;
}

// The losses an event row shows: the fibre end has no insertion loss, and
// the reflectance views show no losses at all.
struct RowLosses {
    int32_t cumulative;
    int32_t insertion;
    int32_t attenuation;
};

RowLosses LossesOf(const EventDesc_st& e, const EventRowContext& ctx)
{
    // A cumulative loss below the offset is held at 0: 1500 with an offset of 2000 gives 0, not
    // -500.
    RowLosses l{std::max(e.cumulativeLoss - ctx.cumLossAtOffset, 0), e.spliceLoss, e.attenuation};
    if (e.type == EVENT_FIBER_END)
        l.insertion = 0;
    if (ctx.zeroLosses)
        l = RowLosses{0, 0, 0};
    return l;
}

}  // namespace

std::string EventTableRow(uint16_t row, eOutputEventTyp kind, const EventDesc_st& e, const RefEvent_st& landmark,
                          const char* type, const EventRowContext& ctx)
{
    if (!IsEvent(kind))
        return Printf("%2.d %c %-11s %9.4f", row, ' ', type, landmark.position / ctx.divisor);

    const RowLosses l = LossesOf(e, ctx);
    const bool byThreshold = e.flags & EVFLAG_OUT_OF_RANGE;
    const bool clipped = e.flags & EVFLAG_SATURATED;
    // Return loss is stored as a positive number of 0.001 dB and shown as negative reflectance:
    // 45120 becomes -45.12.
    const double refl = -e.returnLoss / 1000.0;
    std::string s = Printf("%2.d %c %-11s %9.4f ", row, EventMark(e.flags), type,
                           (double(e.position) - ctx.horizontalOffset) / ctx.divisor);
    // Each branch adds ten characters. Brackets mark an event with the out-of-range flag, '>' a
    // saturated one. From 100000 on, the value needs seven characters (-100.00), so that format
    // gives up its leading blank.
    if (e.returnLoss == 0)
        s += "     -.-- ";
    else if (clipped && byThreshold)
        s += Printf(" (>%5.1f) ", refl);
    else if (clipped)
        s += Printf("  >%6.2f ", refl);
    else if (byThreshold && e.returnLoss < 100000)
        s += Printf(" (%6.2f) ", refl);
    else if (byThreshold)
        s += Printf("(%7.2f) ", refl);
    else
        s += Printf("%9.2f ", refl);

    if (l.insertion == 0 || byThreshold)
        s += "    -.--- ";
    else
        s += Printf("%9.3f ", l.insertion / 1000.0);

    // The divisor turns the stored value into loss per length unit: 200 with the default divisor
    // of 1000000 shows as 0.200.
    const double attenuation = l.attenuation * ctx.divisor / 1e9;
    // A fibre end shows its cumulative loss but no attenuation, whether or not the threshold flag
    // is set. Other flagged events show neither, except those of type EVENT_OUT_OF_RANGE, which
    // also keep the cumulative loss.
    if (!byThreshold && e.type != EVENT_FIBER_END && l.cumulative != 0)
        s += Printf("%9.3f %9.3f", attenuation, l.cumulative / 1000.0);
    else if (!byThreshold && e.type != EVENT_FIBER_END)
        s += Printf("%9.3f     -.---", attenuation);
    else if (e.type == EVENT_FIBER_END || e.type == EVENT_OUT_OF_RANGE)
        s += Printf("    -.--- %9.3f", l.cumulative / 1000.0);
    else
        s += "    -.---     -.---";
    return s;
}

std::string SectionTableRow(uint16_t row, eOutputEventTyp kind, const EventDesc_st& e, const RefEvent_st& landmark,
                            const char* type, const EventRowContext& ctx)
{
    // The index is stored times 100000, so 146800 shows as 1.46800.
    const double n = ctx.refractiveIndex / 100000.0;
    const double sc = ctx.scatterCoefficient / 1000.0;
    if (!IsEvent(kind))
        return Printf("%2.d   %-11s %9.4f %29.5f %9.1f", row, type, landmark.position / ctx.divisor, n, sc);

    const RowLosses l = LossesOf(e, ctx);
    const bool byThreshold = e.flags & EVFLAG_OUT_OF_RANGE;
    const bool clipped = e.flags & EVFLAG_SATURATED;
    const double refl = -e.returnLoss / 1000.0;
    const double position = (double(e.position) - ctx.horizontalOffset) / ctx.divisor;
    const char mark = EventMark(e.flags);
    // Return loss 0 is dealt with first, so the branches further down have a reflectance to print.
    // Together with the threshold flag it also blanks the index and scatter columns, which the
    // other flagged rows keep.
    if (e.returnLoss == 0 && byThreshold)
        return Printf("%2.d %c %-11s %9.4f      -.--", row, mark, type, position) + "     -.---     -.---     -.---";
    if (e.returnLoss == 0)
        return Printf("%2.d %c %-11s %9.4f      -.-- %9.3f %9.5f %9.1f", row, mark, type, position,
                      l.insertion / 1000.0, n, sc);
    if (byThreshold && clipped)
        return Printf("%2.d %c %-11s %9.4f  (>%5.1f)", row, mark, type, position, refl) +
               Printf("     -.---     %9.5f %9.1f", n, sc);
    if (byThreshold && e.returnLoss <= 100000)
        return Printf("%2.d %c %-11s %9.4f  (%6.2f)", row, mark, type, position, refl) +
               Printf("     -.---     %9.5f %9.1f", n, sc);
    if (byThreshold)
        return Printf("%2.d %c %-11s %9.4f (%7.2f)", row, mark, type, position, refl) +
               Printf("     -.---     %9.5f %9.1f", n, sc);
    if (clipped)
        return Printf("%2.d %c %-11s %9.4f   >%6.2f %9.3f %9.5f %9.1f", row, mark, type, position, refl,
                      l.insertion / 1000.0, n, sc);
    return Printf("%2.d %c %-11s %9.4f %9.2f %9.3f %9.5f %9.1f", row, mark, type, position, refl,
                  l.insertion / 1000.0, n, sc);
}

std::string NonReflectiveThresholdText(int32_t value)
{
    return value ? Printf("%3.2f dB", value / 1000.0) : std::string("-.-- dB");
}

// The minus sign is part of the format, so the value comes in positive: 40000 gives "-40.0 dB".
// Zero gives dashes, as in the other two threshold texts.
std::string ReflectiveThresholdText(int32_t value)
{
    return value ? Printf("-%4.1f dB", value / 1000.0) : std::string("--.- dB");
}

std::string EndThresholdText(int32_t value)
{
    return value ? Printf("%4.1f dB", value / 1000.0) : std::string("--.- dB");
}

QString EventTypeText(uint32_t type)
{
    switch (type) {
    case 2: return GetPhrase(phrase::kTypeLoss);
    case 3: return GetPhrase(phrase::kTypeGain);
    case 4: return GetPhrase(phrase::kTypeBend);
    case 5: return GetPhrase(phrase::kTypeReflective);
    case 6: return GetPhrase(phrase::kTypeLandmark);
    case 7: return GetPhrase(phrase::kTypeFiberEnd);
    case 8: return GetPhrase(phrase::kTypeEndThreshold);
    default: return QStringLiteral("---");
    }
}

// One mark has to stand for several flags, so the order of the tests decides: an event both
// modified and added shows 'm', and out of range outranks both.
char EventMark(uint32_t flags)
{
    if (flags & EVFLAG_OUT_OF_RANGE)
        return 'o';
    if (flags & EVFLAG_MODIFIED)
        return 'm';
    if (flags & EVFLAG_ADDED)
        return 'a';
    return ' ';
}
