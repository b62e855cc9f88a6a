#include "dravisk/analysis/orl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dravisk/analysis/loss.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"

namespace {

constexpr double kLn10Over5 = 0.46051701859880914;  // ln(10) / 5
constexpr double kDefaultAttenuation1310 = 0.35;    // dB/km
constexpr double kDefaultAttenuation = 0.2;         // dB/km, any other wavelength
// Attenuation fields (0.001 dB/km) at or above this are no fibre's.
constexpr int32_t kAttenuationLimit = 5000;
// The front walk needs this many samples above the noise for a fit.
constexpr int kMinFrontSamples = 201;
// Chart samples this close to an event (mm) are computed, not repeated.
constexpr int64_t kChartEventWindow = 10;

double Lin(double db) { return std::pow(10.0, db / 10.0); }
double Db(double x) { return 10.0 * std::log10(x); }

// Backscatter of a uniform fibre of length L km and attenuation alpha
// (dB/km) whose entry lies P (linear power) below the launch, for a scatter
// level S (dB).
double SectionBackscatter(double P, double L, double alpha, double S)
{
    if (L < 0.0)
        return 0.0;
    const double a = kLn10Over5 * alpha;
    if (a == 0.0)
        return 0.0;
    return (1.0 - std::exp(-a * L)) * 5.0 * std::pow(10.0, -S / 10.0) / (a * P * P);
}

// The process's model of the fibre of one trace.
struct OrlModel {
    bool valid = false;
    uint16_t trace = 0;
    uint16_t n = 0;
    double xs = 0.0;     // trace start, km
    double xe = 0.0;     // fibre end (last event), km
    double r = 0.0;      // sample distance, km
    int64_t u = 0;       // sample distance, whole mm
    double S = 0.0;      // scatter level, dB
    double alpha0 = kDefaultAttenuation1310;  // before the first event, dB/km
    int32_t startMm = 0;
    double x[kMaxEvents] = {};       // event positions, km
    int32_t xMm[kMaxEvents] = {};
    double splice[kMaxEvents] = {};  // dB
    double rho[kMaxEvents] = {};     // return loss, dB; 0 = none
    bool reflects[kMaxEvents] = {};  // counted in the reflected power
    bool reflective[kMaxEvents] = {};  // reflective event or fibre end
    double alpha[kMaxEvents] = {};   // after the event, dB/km
    double A[kMaxEvents] = {};       // cumulative one-way loss at it, dB
    double B[kMaxEvents] = {};       // backscattered power from the start to it
    double R[kMaxEvents] = {};       // reflected power from the start to it
};

OrlModel& Model()
{
    static OrlModel model;
    return model;
}

// Positions within `tol` of each other are the same place.
struct Places {
    const OrlModel& m;
    double tol;

    bool Same(double a, double b) const { return std::abs(a - b) <= tol; }
    bool After(double a, double b) const { return a > b && !Same(a, b); }
    // The last event at or before x; -1 before the first.
    int FindSection(double x) const
    {
        for (int k = 0; k < m.n; ++k)
            if (After(m.x[k], x))
                return k - 1;
        return m.n - 1;
    }
    double AlphaOf(int k) const { return k < 0 ? m.alpha0 : m.alpha[k]; }
    // One-way loss from the launch to x in section k.
    double LossAt(double x, int k) const
    {
        return k < 0 ? (x - m.xs) * m.alpha0 : (x - m.x[k]) * m.alpha[k] + m.splice[k] + m.A[k];
    }
};

// The start side of a section beginning at x1: backscatter and reflected
// power accumulated up to x1, and the loss at x1.
struct StartSide {
    int k1 = -1;
    double A1 = 0.0;
    double B1 = 0.0;
    double R1 = 0.0;
};

StartSide MakeStartSide(const Places& at, double x1)
{
    const OrlModel& m = at.m;
    StartSide s;
    s.k1 = at.FindSection(x1);
    s.A1 = at.LossAt(x1, s.k1);
    if (s.k1 < 0) {
        s.B1 = SectionBackscatter(1.0, x1 - m.xs, m.alpha0, m.S);
        s.R1 = 0.0;
        return s;
    }
    const int k = s.k1;
    s.R1 = m.R[k];
    s.B1 = SectionBackscatter(Lin(m.splice[k] + m.A[k]), x1 - m.x[k], m.alpha[k], m.S) + m.B[k];
    if (at.Same(x1, m.x[k])) {
        // The event itself belongs to the section.
        if (m.reflects[k])
            s.R1 -= Lin(-m.rho[k] - 2.0 * m.A[k]);
        s.A1 -= m.splice[k];
    }
    return s;
}

void Ratio(const Places& at, const StartSide& s, double x1, double x2, double& back, double& refl)
{
    const OrlModel& m = at.m;
    const int k2 = at.FindSection(x2);
    if (k2 == s.k1) {
        refl = s.k1 >= 0 && at.Same(x1, m.x[s.k1]) && m.reflects[s.k1] ? Lin(-m.rho[s.k1]) : 0.0;
        back = SectionBackscatter(1.0, x2 - x1, at.AlphaOf(s.k1), m.S);
        return;
    }
    const double B2 = SectionBackscatter(Lin(m.splice[k2] + m.A[k2]), x2 - m.x[k2], m.alpha[k2], m.S) + m.B[k2];
    const double R2 = m.R[k2];
    const double T = Lin(2.0 * s.A1);
    refl = (R2 - s.R1) * T;
    back = (B2 - s.B1) * T;
}

bool IsReflectiveOrEnd(uint32_t type)
{
    return type == EVENT_REFLECTIVE || type == EVENT_FIBER_END;
}

}  // namespace

COrl::COrl() : CDataObject(0) {}

void COrl::InvalidateData()
{
    Model().valid = false;
}

int COrl::PrecalcORL()
{
    OrlModel& m = Model();
    CEventTable& table = LibraryEventTable();
    const uint16_t current = GetCurrentTrace();
    if (current != m.trace) {
        m.valid = false;
        m.trace = current;
    }
    if (m.valid)
        return 0;

    const uint16_t n = std::min<uint16_t>(table.GetNumberOfEvents(-1), kMaxEvents);
    const EventDesc_st* events = table.GetFirstEvent(-1);
    const MeasParameters_st* params = GetMeasParamsAddr(-1);
    const uint32_t distance = params->sectors[0].sampleDistance;
    m.startMm = params->startValue;
    m.xs = m.startMm / 1e6;
    m.u = static_cast<int64_t>(distance / 1000.0);
    m.r = distance / 1e9;
    m.n = n;
    for (uint16_t k = 0; k < n; ++k) {
        const EventDesc_st ev = events[k];
        m.xMm[k] = ev.position;
        m.x[k] = ev.position / 1e6;
        m.splice[k] = ev.spliceLoss / 1000.0;
        m.rho[k] = ev.returnLoss / 1000.0;
        m.reflective[k] = IsReflectiveOrEnd(ev.type);
        m.reflects[k] = m.reflective[k] && ev.returnLoss != 0;
    }
    const Places at{m, m.r / 2.0};

    // Attenuations: the event's own, else the mean of the usable ones, else
    // the fibre's usual value at the wavelength.
    double weighted = 0.0, length = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const int32_t a = events[k].attenuation;
        if (a > 0 && a < kAttenuationLimit) {
            const double d = m.x[k + 1] - m.x[k];
            weighted += a * d;
            length += d;
        }
    }
    const double mean = length != 0.0 ? weighted / (length * 1000.0) : 0.0;
    const double fallback = params->wavelength == 1310 ? kDefaultAttenuation1310 : kDefaultAttenuation;
    for (uint16_t k = 0; k < n; ++k) {
        const int32_t a = events[k].attenuation;
        if (a == 0 || a > kAttenuationLimit)
            m.alpha[k] = mean != 0.0 ? mean : fallback;
        else
            m.alpha[k] = a / 1000.0;
    }

    // Before the first event: fitted over the trace while it stands above
    // the noise.
    const bool frontStretch = n == 0 || at.After(m.x[0], m.xs);
    if (frontStretch) {
        CTraceHandle& trace = LibraryTraceHandle();
        const uint16_t points = std::min<uint16_t>(trace.GetNumPoints(-1), kMaxSamples);
        const uint16_t* samples = trace.GetTracePointer(-1);
        const int32_t floor = static_cast<int32_t>(CScanTrace().GetNoiseFloor()) - 1800;
        const uint32_t limit = n > 0 ? std::min<uint32_t>(events[0].splice.beforeEnd, points) : points;
        uint32_t end = 1;
        while (end < limit && samples && static_cast<int32_t>(samples[end]) > floor)
            ++end;
        int32_t att = 0;
        if (end <= static_cast<uint32_t>(kMinFrontSamples) ||
            LibraryLoss().LSAAttn(&att, 0, static_cast<uint16_t>(end - 1), -1) != 0)
            m.alpha0 = fallback;
        else
            m.alpha0 = -att / 1000.0;
    }

    // Cumulative losses: the table's where it has a usable one.
    for (uint16_t k = 0; k < n; ++k) {
        const int32_t cum = events[k].cumulativeLoss;
        if (k == 0) {
            m.A[0] = frontStretch ? (m.x[0] - m.xs) * m.alpha0 : cum / 1000.0;
            continue;
        }
        const int64_t previousEnd = int64_t{events[k - 1].cumulativeLoss} + events[k - 1].spliceLoss;
        if (cum <= 0 || cum < previousEnd)
            m.A[k] = (m.x[k] - m.x[k - 1]) * m.alpha[k - 1] + m.splice[k - 1] + m.A[k - 1];
        else
            m.A[k] = cum / 1000.0;
    }

    m.S = params->sectors[0].scatterCoefficient / 1000.0;
    if (n == 0) {
        m.valid = false;
        return 1;
    }

    double back = 0.0, refl = 0.0;
    for (uint16_t k = 0; k < n; ++k) {
        if (m.reflects[k])
            refl += Lin(-m.rho[k]) * std::pow(Lin(-m.A[k]), 2);
        if (k == 0)
            back += m.x[0] > m.xs ? SectionBackscatter(1.0, m.x[0] - m.xs, m.alpha0, m.S) : 0.0;
        else
            back += SectionBackscatter(Lin(m.A[k - 1] + m.splice[k - 1]), m.x[k] - m.x[k - 1], m.alpha[k - 1], m.S);
        m.B[k] = back;
        m.R[k] = refl;
    }
    m.xe = m.x[n - 1];
    m.valid = true;
    return 0;
}

int COrl::CalcBackPowerRatio(double& back, double& refl, double x1, double x2)
{
    const OrlModel& m = Model();
    if (!m.valid)
        return 1;
    if (x1 > x2)
        std::swap(x1, x2);
    if (x2 - x1 < m.r)
        return 1;
    const Places at{m, m.r / 2.0};
    Ratio(at, MakeStartSide(at, x1), x1, x2, back, refl);
    return 0;
}

int COrl::CalcBackPowerRatio(double& back, double& refl, int32_t x1, int32_t x2)
{
    return CalcBackPowerRatio(back, refl, x1 / 1e6, x2 / 1e6);
}

int COrl::CalcORL(double& orl, double x1, double x2)
{
    double back = 0.0, refl = 0.0;
    if (CalcBackPowerRatio(back, refl, x1, x2) != 0)
        return 1;
    const double sum = back + refl;
    if (!(sum > 0.0))
        return 1;
    orl = -Db(sum);
    return 0;
}

int COrl::CalcORL(double& orl, int32_t x1, int32_t x2)
{
    return CalcORL(orl, x1 / 1e6, x2 / 1e6);
}

int COrl::CalcTORL(double& orl, double x)
{
    orl = 0.0;
    const OrlModel& m = Model();
    if (x <= 0.0) {
        // The whole fibre only from the launch.
        if (GetMeasParamsAddr(-1)->startValue > 0)
            return 1;
        return CalcORL(orl, m.xs, m.xe);
    }
    const double km = x / 1e6;
    if (m.xe - km > m.r / 2.0)
        return CalcORL(orl, km, m.xe);
    return 1;
}

int COrl::CalcEventChart(double chart[], int& /*count*/, double x1, double x2)
{
    const OrlModel& m = Model();
    if (!m.valid || !chart)
        return 1;
    if (x1 > x2)
        std::swap(x1, x2);
    double sum = 0.0;
    for (int k = 0; k < m.n; ++k) {
        chart[k] = 0.0;
        if (m.x[k] >= x1 && m.x[k] <= x2 && m.reflective[k])
            chart[k] = k == 0 ? m.R[0] : m.R[k] - m.R[k - 1];
        sum += chart[k];
    }
    if (sum != 0.0)
        for (int k = 0; k < m.n; ++k)
            chart[k] = chart[k] / sum * 100.0;
    return 0;
}

int16_t COrl::CalcRetLossChart(uint16_t first, int32_t offset, int32_t scale)
{
    const OrlModel& m = Model();
    if (!m.valid)
        return 1;
    CTraceHandle trace;
    const auto slot = static_cast<int16_t>(m.trace);
    const uint16_t points = std::min<uint16_t>(trace.GetNumPoints(slot), kMaxSamples);
    if (points == 0)
        return 0;
    std::vector<uint16_t> chart(points, 0);
    auto level = [](double v) {
        if (!(v > 0.0))
            return uint16_t{0};
        return v >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(v);
    };
    const uint16_t flat = level(offset);

    // Chart positions lie on whole millimetres: equal within half a sample.
    const Places at{m, static_cast<double>(m.u) / 2.0 / 1e6};
    const int64_t p0 = int64_t{m.startMm} + m.u * first;
    const double x1 = p0 / 1e6;
    const StartSide start = MakeStartSide(at, x1);
    for (uint32_t i = 0; i <= first && i < points; ++i)
        chart[i] = flat;
    int next = 0;
    for (uint32_t i = uint32_t{first} + 1; i < points; ++i) {
        const int64_t p = p0 + m.u * (int64_t{i} - first);
        while (next < m.n && int64_t{m.xMm[next]} + kChartEventWindow < p)
            ++next;
        const bool nearEvent = next < m.n && std::llabs(int64_t{m.xMm[next]} - p) <= kChartEventWindow;
        if (i % 2 != 0 && !nearEvent) {
            chart[i] = chart[i - 1];
            continue;
        }
        double back = 0.0, refl = 0.0;
        Ratio(at, start, x1, p / 1e6, back, refl);
        const double sum = back + refl;
        chart[i] = sum > 0.0 ? level(std::trunc(Db(sum) * scale + offset)) : flat;
    }
    return trace.SetTrace(chart.data(), points, slot) == 0 ? 0 : 1;
}

OrlArea_st* COrl::Area(uint16_t trace) const
{
    return GetOrlAddr(trace <= 3 ? static_cast<int16_t>(trace) : int16_t{-1});
}

void COrl::GetOrlParameters(uint8_t* parameters80, uint16_t trace) const
{
    if (parameters80)
        std::memcpy(parameters80, Area(trace)->parameters, sizeof(OrlArea_st::parameters));
}

OrlResult_st* COrl::GetOrlResults(uint16_t trace) const
{
    return Area(trace)->results;
}

uint16_t COrl::GetNumOrlResults(uint16_t trace) const
{
    // Never more than the area holds, whatever a damaged record says.
    const uint16_t n = Area(trace)->numResults;
    return n <= kNumOrlResults ? n : 0;
}

void COrl::SetOrlParameters(const uint8_t* parameters80, uint16_t trace, int16_t keep)
{
    if (!parameters80)
        return;
    OrlArea_st* area = Area(trace);
    const bool changed = std::memcmp(area->parameters, parameters80, sizeof area->parameters) != 0;
    std::memcpy(area->parameters, parameters80, sizeof area->parameters);
    if (changed && keep == 0)
        area->numResults = 0;
}

void COrl::SetOrlResults(const OrlResult_st* results, int16_t n, uint16_t trace)
{
    OrlArea_st* area = Area(trace);
    if (!results || n < 1 || n > kNumOrlResults) {
        area->numResults = 0;
        return;
    }
    std::memcpy(area->results, results, sizeof(OrlResult_st) * static_cast<std::size_t>(n));
    area->numResults = static_cast<uint16_t>(n);
}

void COrl::SetOrlTail(uint16_t value, uint16_t trace)
{
    Area(trace)->numResults = value <= kNumOrlResults ? value : 0;
}
