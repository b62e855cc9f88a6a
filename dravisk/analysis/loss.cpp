/*
 * Turns the samples of one trace slot into loss figures, mostly by fitting a least-squares line
 * and reading it at a chosen sample. CalcRegrCurve is the core: attenuation, splice loss and
 * return loss are built on its slope per sample and its value at the window start. Methods that
 * need distances first reload the shared scale m_lengthInfo for their slot, and the fit across
 * sectors also moves its cursor, so calls on one object must not overlap. CalculateLossesAtPos
 * sits on top and mixes stored event values with fresh marker calculations.
 */
#include "dravisk/analysis/loss.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dravisk/analysis/detect_util.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/tracehandle.h"

using detect_util::Trunc32;

namespace {

// Every sample array of the instrument holds kMaxSamples entries; an index
// beyond reads as 0 instead of another record.
uint16_t At(const uint16_t* samples, uint32_t i)
{
    return i < static_cast<uint32_t>(kMaxSamples) ? samples[i] : 0;
}

// Limits a computed level to the sample range before the cast, since converting an out-of-range
// double to uint16_t is undefined. The fraction is dropped: 12.9 gives 12.
uint16_t ClampLevel(double v)
{
    if (!(v > 0.0))
        return 0;  // NaN too
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(v);
}

LSA_Line_st LineOf(uint16_t a, uint16_t b, uint16_t value, double slope)
{
    LSA_Line_st line{};
    line.startSample = a;
    line.endSample = b;
    line.startValue = value;
    // The slope is per sample, so the end value is extrapolated from a: value 5,000 at sample 100
    // with slope -0.5 ends at 4,950 for sample 200.
    line.endValue = ClampLevel(value + (static_cast<double>(b) - a) * slope);
    line.startValue2 = value;
    line.slope = slope;
    return line;
}

// Correlation coefficient from centred sums; 1 when the spread vanishes.
double Correlation(double sxy, double sxx, double syy)
{
    const double product = sxx * syy;
    // Flat data has no spread, so the quotient would be 0/0; it counts as a perfect fit instead.
    if (product < 1e-10)
        return 1.0;
    return sxy / std::sqrt(product);
}

// 10 log10(1 - exp(-2 pi bw pw)) in 0.001 dB: the share of a pulse's height
// a receiver of the given bandwidth (kHz) passes; 0 without a bandwidth.
double BandwidthCorrection(uint16_t bandwidth, double pulseWidth)
{
    if (bandwidth == 0 || pulseWidth <= 0.0)
        return 0.0;
    // The factor 1e-6 turns ns times kHz into a plain number. The logarithm of a share below 1 is
    // negative, so adding the result lowers a return loss: 100 ns at 1,000 kHz passes about 47 %,
    // roughly -3,310.
    const double passed = 1.0 - std::exp(pulseWidth * bandwidth * -6.28304312 * 1e-6);
    return passed > 0.0 ? 10000.0 * std::log10(passed) : 0.0;
}

}  // namespace

CLoss::CLoss() : CDataObject(0), m_lengthInfo(&m_length) {}

// Init leaves the cursor where it was, so a caller that walks the trace or reads the cursor sector
// must set the cursor after this call. A null info is handed back as it came.
CLengthInfo* CLoss::InitLength(CLengthInfo* info, int16_t trace)
{
    if (!info)
        return info;
    const uint16_t slot = SlotNumber(trace);
    const MeasParameters_st* p = GetMeasParamsAddr(static_cast<int16_t>(slot));
    info->Init(int32_t{p->startValue}, static_cast<int32_t>(uint32_t{p->stopValue}), NumSamples(slot), p->sectors);
    return info;
}

const uint16_t* CLoss::Samples(uint16_t slot) const
{
    return LibraryTraceHandle().GetTracePointer(static_cast<int16_t>(slot));
}

uint16_t CLoss::NumSamples(uint16_t slot) const
{
    // The header's count is held to the array size, so the scale covers no index beyond the sample
    // array.
    const uint16_t n = GetTraceHeaderAddr(static_cast<int16_t>(slot))->numPoints;
    return n > kMaxSamples ? static_cast<uint16_t>(kMaxSamples) : n;
}

uint16_t CLoss::PulseWidth(uint16_t slot) const
{
    return GetMeasParamsAddr(static_cast<int16_t>(slot))->pulseWidth;
}

uint32_t CLoss::Scatter(uint16_t slot) const
{
    return GetMeasParamsAddr(static_cast<int16_t>(slot))->sectors[0].scatterCoefficient;
}

uint16_t CLoss::Bandwidth(uint16_t slot) const
{
    return getBaseOfSharedMemAddr()->miniHw[slot].receiverBandwidth;
}

uint16_t CLoss::StitchIndex(uint16_t slot) const
{
    return GetHwDataAddr(static_cast<int16_t>(slot))->stitchIndex;
}

// The division is done in whole mm before scaling: 255 mm over 100 samples gives 2 mm, hence
// 2,000. A spacing below 1 mm, or a sample off the trace, gives 0, which callers must test before
// dividing. Swapped ends give the same result because both differences change sign.
int64_t CLoss::MeanSpacing(uint16_t a, uint16_t b)
{
    if (a == b)
        return 0;
    const int32_t pa = m_lengthInfo->GetPositionFromIndex(a);
    const int32_t pb = m_lengthInfo->GetPositionFromIndex(b);
    if (pa == CLengthInfo::kNoPosition || pb == CLengthInfo::kNoPosition)
        return 0;
    return (int64_t{pb} - pa) / (int64_t{b} - a) * 1000;
}

// Positive when the trace falls from a to b. Both samples are widened to signed first, so a rise
// comes out negative instead of wrapping.
int16_t CLoss::TwoPtLoss(int32_t* loss, uint16_t a, uint16_t b, int16_t trace)
{
    if (!loss)
        return 1;
    if (a == b) {
        *loss = 0;
        return 0;
    }
    const uint16_t* s = Samples(SlotNumber(trace));
    *loss = int32_t{At(s, a)} - int32_t{At(s, b)};
    return 0;
}

// The factor 1e9 is the number of 1/1000 mm in a km: a loss of 200 over 1,000 samples of 1,000,000
// each gives 200 per km. Falling traces read positive here, the opposite sign to LSAAttn.
int16_t CLoss::TwoPtAttn(int32_t* att, uint16_t a, uint16_t b, int16_t trace)
{
    if (!att)
        return 1;
    InitLength(m_lengthInfo, trace);
    int32_t loss = 0;
    TwoPtLoss(&loss, a, b, trace);
    const int64_t m = MeanSpacing(a, b);
    if (a == b || m == 0) {
        *att = 0;
        return 0;
    }
    *att = Trunc32(loss * 1e9 / ((static_cast<double>(b) - a) * static_cast<double>(m)));
    return 0;
}

int16_t CLoss::LSAAttn(int32_t* att, uint16_t a, uint16_t b, int16_t trace)
{
    if (!att)
        return 1;
    double slope = 0.0;
    uint16_t value = 0;
    if (CalcRegrCurve(a, b, slope, value, Samples(SlotNumber(trace)), nullptr, trace) != 0)
        return 1;
    // The regression returns early for a >= b without loading the scale, so it is loaded here for
    // MeanSpacing in every case.
    InitLength(m_lengthInfo, trace);
    int64_t m = MeanSpacing(a, b);
    if (a < b && m_lengthInfo->GetSector(a) != m_lengthInfo->GetSector(b)) {
        // Across sectors the slope is per sample of the sector the window
        // ends in: per-sample figures must be divided by that spacing.
        const uint16_t last = NumSamples(SlotNumber(trace)) > 0 ? static_cast<uint16_t>(NumSamples(SlotNumber(trace)) - 1) : 0;
        // SetCursorIndex refuses a sample beyond the trace and would leave the cursor in some
        // earlier sector, so b is held to the last sample.
        m_lengthInfo->SetCursorIndex(std::min(b, last));
        m = int64_t{m_lengthInfo->GetSampleDistance()} * 1000;
    }
    *att = (a == b || m == 0) ? 0 : Trunc32(slope / static_cast<double>(m) * 1e9);
    return 0;
}

int16_t CLoss::CalcRegrCurve(uint16_t a, uint16_t b, double& slope, uint16_t& value, const uint16_t* samples,
                             double* rho, int16_t trace)
{
    if (rho)
        *rho = 0.0;
    if (!samples) {
        slope = 0.0;
        value = 0;
        return 1;
    }
    // An empty or reversed window has no slope; the result is a flat line at sample b, reported as
    // success.
    if (a >= b) {
        slope = 0.0;
        value = At(samples, b);
        return 0;
    }
    if (b >= kMaxSamples)
        b = kMaxSamples - 1;
    // Tested again because limiting b may have brought it down to a or below.
    if (a >= b) {
        slope = 0.0;
        value = At(samples, a);
        return 0;
    }
    InitLength(m_lengthInfo, trace);

    // Within one sector the samples are evenly spaced, so indices can stand in for distances and
    // the sums stay in integers until the final division.
    if (m_lengthInfo->GetSector(a) == m_lengthInfo->GetSector(b)) {
        // Centred abscissas x_i = 2i - (n-1): two units per sample.
        const int64_t n = int64_t{b} - a + 1;
        int64_t sumY = 0, sumXY = 0, sumYY = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t y = samples[a + i];
            sumY += y;
            sumYY += y * y;
            sumXY += (2 * i - (n - 1)) * y;
        }
        // Dividing by half the sum of squares undoes the doubled abscissas and gives a slope per
        // sample. Samples 100, 90, 80 have x = -2, 0, 2, so sumXY = -40, the divisor is 4 and the
        // slope is -10.
        const double sumXX2 = static_cast<double>((n * n - 1) * n) / 6.0;  // half of sum x^2
        slope = static_cast<double>(sumXY) / sumXX2;
        // The mean sample, moved back half the window along the slope, is the line's value at a.
        // For 100, 90, 80: (270 + 30) / 3 = 100.
        value = ClampLevel((static_cast<double>(sumY) - slope * static_cast<double>((n - 1) * n) / 2.0) /
                           static_cast<double>(n));
        if (rho) {
            const double syy = static_cast<double>(n * sumYY - sumY * sumY) / static_cast<double>(n);
            // The spread of x is in single-sample units here while sumXY is in doubled ones, hence
            // the factor 2 under it. For 100, 90, 80 the product is 2 * 200 = 400, and -40 / (2 *
            // 20) = -1.
            const double product = static_cast<double>((n * n - 1) * n) / 12.0 * syy;
            *rho = product < 1e-10 ? 1.0 : static_cast<double>(sumXY) / (2.0 * std::sqrt(product));
        }
        return 0;
    }

    // Across sectors the samples are not evenly spaced: regress on distance.
    const int64_t n = int64_t{b} - a + 1;
    // On this failure slope and value keep what the caller put in them, so callers should preset
    // them.
    if (!m_lengthInfo->SetCursorIndex(a))
        return 1;
    // Distances are counted from a, so the line's value at x = 0 is its value at a.
    const int32_t origin = m_lengthInfo->GetCursorPosition();
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0, sumYY = 0;
    int64_t intSumY = 0;
    for (int64_t k = 0; k < n; ++k) {
        // The cursor already stands on a for the first sample; stepping before each later one
        // keeps position and sample in pair.
        if (k > 0)
            m_lengthInfo->Next();
        const double x = static_cast<double>(int64_t{m_lengthInfo->GetCursorPosition()} - origin);
        const double y = samples[a + k];
        intSumY += samples[a + k];
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
        sumYY += y * y;
    }
    const double nd = static_cast<double>(n);
    const double sxx = sumXX - sumX * sumX / nd;
    const double sxy = sumXY - sumX * sumY / nd;
    const double syy = sumYY - sumY * sumY / nd;
    // All positions coincide, so no slope can be determined.
    if (sxx == 0.0) {
        slope = 0.0;
        value = 0;
        return 0;
    }
    const double slopeMm = sxy / sxx;
    double spacing = m_lengthInfo->GetSampleDistance();  // whole mm, of the sector the walk ended in
    // A sector with less than 1 mm per sample has a whole-mm distance of 0; the exact distance
    // keeps the slope from vanishing.
    if (spacing == 0.0)
        spacing = m_lengthInfo->GetExactSampleDistance() / 1000.0;
    // Converts the slope from per mm to per sample of the sector the walk ended in; LSAAttn
    // divides by the spacing of that sector to get back to distance.
    slope = slopeMm * spacing;
    const double q = static_cast<double>(intSumY / n);
    // The spacing cancels out, leaving the mean level minus slope times mean distance, which is
    // the line at a. The mean q is already cut to a whole number.
    value = spacing > 0.0 ? ClampLevel(q - (sumX / spacing) / nd * slope) : ClampLevel(q);
    if (rho)
        *rho = Correlation(sxy, sxx, syy);
    return 0;
}

// When the fit fails both values come out as 0, and the return value is 0 as well.
int16_t CLoss::CalcRegrValues(uint16_t a, uint16_t b, uint16_t& va, uint16_t& vb, int16_t trace)
{
    double slope = 0.0;
    uint16_t value = 0;
    CalcRegrCurve(a, b, slope, value, Samples(SlotNumber(trace)), nullptr, trace);
    va = value;
    vb = ClampLevel(value + (static_cast<double>(b) - a) * slope);
    return 0;
}

// Each window's line is extended to the event and the two levels are subtracted, so a drop is
// positive and a gain negative. With k = 1,000 and both slopes -0.5, a line of 20,000 at 800
// reaches 19,900, and one of 19,725 at 1,050 goes back to 19,750: loss 150. The optional lines are
// written on success.
int16_t CLoss::CalcSpliceLoss(EventDesc_st* event, LSA_Line_st* before, LSA_Line_st* after, int16_t trace)
{
    if (!event)
        return 1;
    const uint16_t* samples = Samples(SlotNumber(trace));
    const double k = event->index;
    const uint16_t b0 = event->splice.beforeStart, b1 = event->splice.beforeEnd;
    const uint16_t a0 = event->splice.afterStart, a1 = event->splice.afterEnd;

    double slope1 = 0.0, slope2 = 0.0;
    uint16_t value1 = 0, value2 = 0;
    if (CalcRegrCurve(b0, b1, slope1, value1, samples, nullptr, trace) != 0)
        return 1;
    if (CalcRegrCurve(a0, a1, slope2, value2, samples, nullptr, trace) != 0)
        return 1;
    // Both lines taken to the event: the step between them is the loss.
    const double y1 = ClampLevel((k - b0) * slope1 + value1);
    const double y2 = ClampLevel(value2 - (a0 - k) * slope2);
    // Limited so that the cast to the 16-bit event field cannot overflow.
    const int32_t loss = std::clamp(Trunc32(y1 - y2), -kSpliceLossLimit, kSpliceLossLimit);
    event->spliceLoss = static_cast<int16_t>(loss);
    if (before)
        *before = LineOf(b0, b1, value1, slope1);
    if (after)
        *after = LineOf(a0, a1, value2, slope2);
    return 0;
}

int16_t CLoss::CalcSpliceLoss(uint16_t index, SpliceMarker_st markers, int16_t& loss, LSA_Line_st* before,
                              LSA_Line_st* after)
{
    EventDesc_st e{};
    e.index = index;
    InitLength(m_lengthInfo, -1);
    e.position = m_lengthInfo->GetPositionFromIndex(index);
    e.splice = markers;
    // The event form takes its input from the index and the four markers, so a temporary event is
    // enough and no stored event changes.
    if (CalcSpliceLoss(&e, before, after, -1) != 0) {
        loss = 0;
        return 1;
    }
    loss = e.spliceLoss;
    return 0;
}

int16_t CLoss::CalcReturnLoss(EventDesc_st* event, uint16_t pulseWidth, LSA_Line_st* line, int16_t trace)
{
    if (!event)
        return 1;
    const uint16_t slot = SlotNumber(trace);
    const uint16_t* samples = Samples(slot);
    const uint16_t k = event->index;
    const uint16_t w0 = event->reflex.start, w1 = event->reflex.end;

    double slope = 0.0;
    uint16_t value = 0;
    if (CalcRegrCurve(w0, w1, slope, value, samples, nullptr, trace) != 0)
        return 1;
    if (line)
        *line = LineOf(w0, w1, value, slope);
    const uint16_t y = ClampLevel(value + (static_cast<double>(k) - w0) * slope);
    // Height of the peak over the line extended to the event. A peak at or under the line clamps
    // to 0 and ends the calculation, which also keeps the logarithm below from being taken of 0.
    const uint16_t h = ClampLevel(static_cast<double>(At(samples, event->reflex.peak)) - y);
    if (h == 0) {
        event->returnLoss = 0;
        return 0;
    }

    double pw = pulseWidth;
    // The tenth before the stitch index applies just to the trace's own width; a width given by
    // the caller is used as it is. 275 ns becomes 27 ns.
    if (pulseWidth == 0) {
        pw = PulseWidth(slot);
        if (k < StitchIndex(slot))
            pw /= 10.0;
        // The short-pulse part of a stitched trace: a tenth, in whole ns.
        pw = std::trunc(pw);
    }
    if (pw <= 0.0)
        return 1;  // no pulse, no backscatter level to compare with
    // The scatter coefficient is taken as the level for a 1,000 ns pulse. Each factor of ten
    // shorter returns 10 dB less backscatter, so 100 ns adds 10,000.
    double backscatter = Scatter(slot);
    if (pw < 1000.0)
        backscatter += Trunc32(10000.0 * std::log10(1000.0 / pw));
    else
        backscatter -= Trunc32(10000.0 * std::log10(pw / 1000.0));
    // Samples are on the one-way scale, so h / 5000 gives the two-way power ratio, and the 1
    // subtracted is the backscatter under the peak. A height of 5,000 gives a ratio of 10 and
    // takes off about 9,542.
    int64_t rl = static_cast<int64_t>(backscatter) - Trunc32(10000.0 * std::log10(std::pow(10.0, h / 5000.0) - 1.0));
    if (Bandwidth(slot) != 0)
        rl += Trunc32(BandwidthCorrection(Bandwidth(slot), pw) + 0.5);
    // At least 1, because 0 already stands for a reflection no higher than the line.
    event->returnLoss = static_cast<int32_t>(std::clamp<int64_t>(rl, 1, INT32_MAX));
    return 0;
}

int16_t CLoss::CalcReturnLoss(uint16_t index, ReflexMarker_st markers, int32_t& rl, LSA_Line_st* line)
{
    EventDesc_st e{};
    e.index = index;
    e.reflex = markers;
    if (CalcReturnLoss(&e, 0, line, -1) != 0) {
        rl = 0;
        return 1;
    }
    rl = e.returnLoss;
    return 0;
}

int32_t CLoss::CalcCumLoss(uint16_t index, uint16_t ref, int16_t trace)
{
    const uint16_t slot = SlotNumber(trace);
    if (int32_t{GetMeasParamsAddr(static_cast<int16_t>(slot))->startValue} != 0)
        return 0;
    const uint16_t sample = At(Samples(slot), index);
    // A reference below the sample would show a gain from the launch, so it is replaced by the
    // computed one just as a missing reference is.
    if (ref == 0 || ref < sample) {
        CScanTrace scan(0);
        ref = scan.CalcRefPower(static_cast<int16_t>(slot));
    }
    if (index == 0)
        return 0;
    return int32_t{ref} - int32_t{sample};
}

int16_t CLoss::CalculateLossesAtPos(uint16_t index, analysis_mode mode, int raw, ReflexMarker_st reflex,
                                    SpliceMarker_st splice, int16_t* spliceLoss, int32_t* rl, int32_t* cum)
{
    int16_t s = kNoLossValue;
    int32_t r = kNoLossValue;
    int32_t c = 0;
    int16_t result = 0;
    InitLength(m_lengthInfo, -1);
    const int32_t position = m_lengthInfo->GetPositionFromIndex(index);
    CEventTable& table = LibraryEventTable();
    const bool hasEvents = table.GetNumberOfEvents(-1) > 0;
    EventDesc_st nearest{};
    // With an empty event table the type stays EVENT_NONE, so no stored loss is picked up below.
    nearest.type = EVENT_NONE;
    if (hasEvents)
        nearest = table.CheckVicinity(position);
    const uint32_t type = nearest.type;

    // In raw mode the analysis mode is ignored and the cumulative output carries the sample level
    // instead of a loss.
    if (raw != 0) {
        c = At(Samples(SlotNumber(-1)), index);  // the level itself
        if (type == EVENT_REFLECTIVE || type == EVENT_FIBER_END)
            r = nearest.returnLoss;
    } else {
        // Starting value for all modes; ANALYSIS_NONE replaces it with the stored figure when an
        // event is near.
        c = CalcCumLoss(index, 0, -1);
        switch (mode) {
        case ANALYSIS_NONE:
            if (type == EVENT_LOSS || type == EVENT_GAIN) {
                s = nearest.spliceLoss;
                c = nearest.cumulativeLoss;
            } else if (type == EVENT_REFLECTIVE) {
                s = nearest.spliceLoss;
                r = nearest.returnLoss;
                c = nearest.cumulativeLoss;
            } else if (type == EVENT_FIBER_END) {
                r = nearest.returnLoss;
                c = nearest.cumulativeLoss;
            }
            break;
        case ANALYSIS_SPLICE: {
            int16_t loss = 0;
            // The splice loss comes from the markers and the return loss from the nearby event. If
            // the calculation fails, the splice loss reads 0, not kNoLossValue, and the return
            // value tells the difference.
            result = CalcSpliceLoss(index, splice, loss);
            s = loss;
            if (type == EVENT_REFLECTIVE || type == EVENT_FIBER_END)
                r = nearest.returnLoss;
            break;
        }
        case ANALYSIS_REFLEX: {
            int32_t loss = 0;
            result = CalcReturnLoss(index, reflex, loss);
            r = loss;
            if (type == EVENT_LOSS || type == EVENT_GAIN || type == EVENT_REFLECTIVE)
                s = nearest.spliceLoss;
            break;
        }
        default:
            result = 1;
            break;
        }
    }
    if (spliceLoss)
        *spliceLoss = s;
    if (rl)
        *rl = r;
    if (cum)
        *cum = c;
    return result;
}

int32_t CLoss::ConvReflHeight(int32_t height, uint16_t pulseWidth, uint32_t scatter, uint8_t noBandwidthCorrection)
{
    const uint16_t slot = SlotNumber(-1);
    if (scatter == 0)
        scatter = Scatter(slot);
    if (pulseWidth == 0)
        pulseWidth = PulseWidth(slot);
    // A height at or below the backscatter has no return loss.
    if (height <= 0 || pulseWidth == 0)
        return -1;
    // The same 1,000 ns reference as in CalcReturnLoss, written as one formula: 30,000 is 10,000 *
    // log10(1000), so 100 ns again adds 10,000.
    const double backscatter = scatter + 30000.0 - 10000.0 * std::log10(static_cast<double>(pulseWidth));
    double r = backscatter - 10000.0 * std::log10(std::pow(10.0, height / 5000.0) - 1.0);
    if (noBandwidthCorrection == 0)
        r += BandwidthCorrection(Bandwidth(slot), pulseWidth);
    return Trunc32(r + 0.5);
}

int32_t CLoss::ConvReflectance(int32_t returnLoss, const EventDesc_st* event, uint16_t pulseWidth, uint32_t scatter,
                               uint8_t noBandwidthCorrection)
{
    const uint16_t slot = SlotNumber(-1);
    if (scatter == 0)
        scatter = Scatter(slot);
    if (pulseWidth == 0)
        pulseWidth = PulseWidth(slot);
    // Unlike in CalcReturnLoss, a width given by the caller is also cut to a tenth before the
    // stitch index. Widths under 10 ns become 0 and end in -1 below.
    if (event && StitchIndex(slot) > event->index)
        pulseWidth = static_cast<uint16_t>(pulseWidth / 10);
    if (pulseWidth == 0)
        return -1;
    const double backscatter = scatter + 30000.0 - 10000.0 * std::log10(static_cast<double>(pulseWidth));
    double r = returnLoss;
    // Reverses ConvReflHeight, so the correction added there is taken off before the height is
    // solved for.
    if (noBandwidthCorrection == 0)
        r -= BandwidthCorrection(Bandwidth(slot), pulseWidth);
    // With scatter 80,000, 100 ns and no bandwidth correction, a return loss of 80,458 leaves
    // 9,542; that is a ratio of about 9, plus 1 for the backscatter, and gives a height of 5,000.
    const double h = 5000.0 * std::log10(std::pow(10.0, (backscatter - r) / 10000.0) + 1.0);
    return Trunc32(h + 0.5);
}

// The sum cannot overflow: 65,535 samples of 65,535 still fit in 32 bits. Indices past the array
// add 0.
uint32_t CLoss::CalculateSumY(const uint16_t* samples, uint16_t start, uint16_t n)
{
    uint32_t sum = 0;
    for (uint32_t k = 0; k < n; ++k)
        sum += At(samples, start + k);
    return sum;
}

uint32_t CLoss::CalculateSumXY(const uint16_t* samples, uint16_t start, uint16_t n)
{
    uint32_t sum = 0;
    for (uint32_t k = 1; k <= n; ++k) {
        sum += k * At(samples, start + k - 1);
        // Checked after each term, so the returned sum is at most 429,496,729; after a restart it
        // covers just the later terms, with k still counting from the start.
        if (sum > 429496729u)
            sum = 0;
    }
    return sum;
}

CLoss& LibraryLoss()
{
    // Built once, on the first call; every caller then shares the same scale and cursor.
    static CLoss loss;
    return loss;
}
