/*
 * Converts between sample indexes and positions in millimetres along a trace cut into sectors,
 * which differ in start and sample distance. Init takes in the sector table and settles how many
 * sectors are in use; the index and position look-ups then search that table and leave the cursor
 * alone. The cursor keeps the values of its own sector at hand, loaded by LoadSector, so that
 * stepping needs a new sector only where a start is crossed. Init does not move the cursor, so set
 * it after Init and before stepping.
 */
#include "dravisk/analysis/lengthinfo.h"

#include <cstring>

namespace {

// Above these sample distances (1/1000 mm) the index of a position is
// computed with a coarser divisor, so that no product leaves 32 bits.
constexpr uint32_t kCoarseSampleDistance = 4000000;     // 4 m
constexpr uint32_t kCoarsestSampleDistance = 40000000;  // 40 m
constexpr int32_t kDefaultStop = 10000000;              // 10 km

// Whole millimetres and thousandths are taken apart, the thousandths rounded
// half up. Worked in 64 bits and cut to 32, as the 32-bit sums wrap.
int32_t Advance(int32_t startPosition, int64_t samples, uint32_t whole, uint32_t fraction)
{
    // With a sample distance of 5,109, 100 samples give 500 mm whole and (10,900 + 500) / 1000 =
    // 11 mm from the thousandths: 511 mm.
    const int64_t p = int64_t{startPosition} + samples * whole + (samples * fraction + 500) / 1000;
    return static_cast<int32_t>(p);
}

}  // namespace

CLengthInfo::CLengthInfo()
    : m_cursorIndex(0),
      m_cursorSector(0),
      m_numSectors(1),
      m_start(0),
      m_stop(0),
      m_numSamples(0),
      m_sectors{},
      m_sampleWhole(1),
      m_sampleFraction(1),
      m_sectorStartIndex(0),
      m_sectorStartPos(0),
      m_nextSectorStart(kSectorEndMark)
{
    // This entry lies behind the ones Init overwrites, so the mark outlasts each Init and ends a
    // read of the following sector.
    m_sectors[kNumSectors].startIndex = kSectorEndMark;
}

void CLengthInfo::Init(int32_t start, int32_t stop, uint16_t samples, const RefIndex_st* sectors)
{
    m_start = start;
    m_stop = stop;
    m_numSamples = samples;
    if (sectors)
        std::memcpy(static_cast<void*>(m_sectors), sectors, sizeof(RefIndex_st) * kNumSectors);
    else
        std::memset(static_cast<void*>(m_sectors), 0, sizeof(RefIndex_st) * kNumSectors);

    const uint32_t distance0 = m_sectors[0].sampleDistance;
    m_sampleWhole = distance0 / 1000;
    m_sampleFraction = distance0 % 1000;
    m_sectorStartIndex = m_sectors[0].startIndex;
    m_sectorStartPos = static_cast<uint32_t>(int32_t{m_sectors[0].startPosition});

    if (stop == 0)
        m_stop = kDefaultStop;
    if (samples == 0) {
        // From the range as given; a sector without a distance gives no span.
        const double span = distance0 ? (double(stop) - double(start)) * 1000.0 / distance0 : 0.0;
        const auto whole = static_cast<int64_t>(span);
        // Both ends of the range carry a sample, hence the + 1: 0 to 100,000 mm at a distance of
        // 5,000 spans 20,000 steps and gives 20,001 samples.
        m_numSamples = static_cast<uint16_t>(static_cast<uint16_t>(whole) + 1);
    }

    // A sector starting at or beyond the last sample, or not in use, ends the
    // table; 0 samples always leave sector 0 alone.
    m_numSectors = kNumSectors;
    for (uint16_t k = 1; k < kNumSectors; ++k) {
        // The first start out of range ends the search, so the starts must ascend. The test uses
        // the argument, not the count worked out above.
        if (m_sectors[k].startIndex >= samples) {
            m_numSectors = k;
            break;
        }
    }
}

void CLengthInfo::LoadSector(uint16_t s)
{
    m_cursorSector = s;
    const uint32_t distance = m_sectors[s].sampleDistance;
    m_sampleWhole = distance / 1000;
    m_sampleFraction = distance % 1000;
    m_sectorStartIndex = m_sectors[s].startIndex;
    m_sectorStartPos = static_cast<uint32_t>(int32_t{m_sectors[s].startPosition});
    // The last sector gets the end mark instead of the start of an entry that is not in use.
    m_nextSectorStart = s < LastSector() ? uint16_t{m_sectors[s + 1].startIndex} : kSectorEndMark;
}

// With starts 0, 100 and 300, index 99 is in sector 0 and index 100 already in sector 1.
uint16_t CLengthInfo::GetSector(uint16_t n) const
{
    // Never past the sectors in use, whatever the table holds beyond them.
    for (uint16_t k = 0; k < LastSector(); ++k) {
        const uint16_t next = m_sectors[k + 1].startIndex;
        if (next == kSectorEndMark || n < next)
            return k;
    }
    return LastSector();
}

// The argument's type alone selects this overload. Arithmetic on a 16-bit index yields an int, so
// cast it back or it is taken for a position.
uint16_t CLengthInfo::GetSector(int32_t pos) const
{
    for (uint16_t k = 0; k < LastSector(); ++k) {
        if (m_sectors[k + 1].startIndex == kSectorEndMark || pos < m_sectors[k + 1].startPosition)
            return k;
    }
    return LastSector();
}

int32_t CLengthInfo::GetPositionFromIndex(uint16_t n) const
{
    if (n >= m_numSamples)
        return kNoPosition;
    const RefIndex_st& s = m_sectors[GetSector(n)];
    const uint32_t distance = s.sampleDistance;
    return Advance(s.startPosition, int64_t{n} - s.startIndex, distance / 1000, distance % 1000);
}

// Index 0 is also a valid result, so only the return value tells a refusal. The index is not held
// against the number of samples; SetCursorPosition does that itself.
int CLengthInfo::GetIndexFromPosition(int32_t pos, uint16_t& n) const
{
    n = 0;
    if (pos < m_start || pos > m_stop)
        return 0;
    const RefIndex_st& s = m_sectors[GetSector(pos)];
    const uint32_t distance = s.sampleDistance;
    if (distance == 0)
        return 0;
    const auto d = static_cast<uint32_t>(int64_t{pos} - s.startPosition);
    uint64_t divisor = distance;
    uint64_t factor = 1000;
    // Below 4,000,000 the remainder times 1000 plus half the divisor stays under 4,002,000,000,
    // within 32 bits. At a distance of 5,000,000 the divisor is 500,000 and the factor 100: 12,600
    // mm gives (1,260,000 + 250,000) / 500,000 = 3, from 2.52 samples.
    if (distance >= kCoarsestSampleDistance) {
        divisor = distance / 100;
        factor = 10;
    } else if (distance >= kCoarseSampleDistance) {
        divisor = distance / 10;
        factor = 100;
    }
    // d x 1000 / distance, rounded half up.
    const uint64_t index = s.startIndex + factor * (d / divisor) + (factor * (d % divisor) + divisor / 2) / divisor;
    n = static_cast<uint16_t>(index);
    return 1;
}

// Negative when b comes before a. Both indexes must be below the number of samples, as kNoPosition
// would enter the difference like a position.
int32_t CLengthInfo::GetDistance(uint16_t a, uint16_t b) const
{
    return static_cast<int32_t>(int64_t{GetPositionFromIndex(b)} - GetPositionFromIndex(a));
}

// An index beyond the trace is not refused here, unlike in GetPositionFromIndex: it gets the last
// sector's value.
uint32_t CLengthInfo::GetRefIndex(uint16_t n) const
{
    return m_sectors[GetSector(n)].refractiveIndex;
}

uint32_t CLengthInfo::GetScatterCoeff(uint16_t n) const
{
    return m_sectors[GetSector(n)].scatterCoefficient;
}

uint16_t CLengthInfo::GetMaxSampleDistance() const
{
    uint32_t largest = 0;
    for (uint16_t k = 0; k < m_numSectors; ++k) {
        const uint32_t whole = m_sectors[k].sampleDistance / 1000;
        if (whole > largest)
            largest = whole;
    }
    return static_cast<uint16_t>(largest);
}

// Only sectors in use count, as a cleared entry behind them would make the result 0.
uint16_t CLengthInfo::GetMinSampleDistance() const
{
    uint32_t smallest = 2147483647;
    for (uint16_t k = 0; k < m_numSectors; ++k) {
        const uint32_t whole = m_sectors[k].sampleDistance / 1000;
        if (whole < smallest)
            smallest = whole;
    }
    return static_cast<uint16_t>(smallest);
}

int CLengthInfo::SetCursorIndex(uint16_t n)
{
    if (n >= m_numSamples)
        return 0;
    m_cursorIndex = n;
    LoadSector(GetSector(n));
    return 1;
}

// Returns where the cursor landed, which may differ from pos by the rounding to a sample. Outside
// the range it returns the limit itself, not the position of the end sample.
int32_t CLengthInfo::SetCursorPosition(int32_t pos)
{
    if (pos < m_start) {
        m_cursorIndex = 0;
        LoadSector(0);
        return m_start;
    }
    if (pos < m_stop) {
        uint16_t index = 0;
        // The result can be ignored: pos is within the range, and a sector without a distance
        // leaves index at 0.
        GetIndexFromPosition(pos, index);
        // A stop beyond the last sample leaves positions without a sample:
        // the cursor stays on the trace.
        if (index < m_numSamples) {
            m_cursorIndex = index;
            LoadSector(GetSector(index));
            return GetCursorPosition();
        }
        m_cursorIndex = m_numSamples ? static_cast<uint16_t>(m_numSamples - 1) : 0;
        LoadSector(LastSector());
        return GetCursorPosition();
    }
    m_cursorIndex = m_numSamples ? static_cast<uint16_t>(m_numSamples - 1) : 0;
    LoadSector(LastSector());
    return m_stop;
}

// A move past either end stops at the end sample and returns 0.
int CLengthInfo::MoveCursor(int16_t n)
{
    if (n >= 0) {
        const int32_t target = int32_t{m_cursorIndex} + n;
        if (target >= m_numSamples) {
            m_cursorIndex = m_numSamples ? static_cast<uint16_t>(m_numSamples - 1) : 0;
            LoadSector(LastSector());
            return 0;
        }
        m_cursorIndex = static_cast<uint16_t>(target);
        if (m_cursorIndex >= m_nextSectorStart)
            LoadSector(GetSector(m_cursorIndex));  // however many starts were crossed
        return 1;
    }
    // Widened first, as -32,768 has no positive counterpart in 16 bits.
    const int32_t back = -int32_t{n};
    if (back > m_cursorIndex) {
        m_cursorIndex = 0;
        LoadSector(0);
        return 0;
    }
    m_cursorIndex = static_cast<uint16_t>(m_cursorIndex - back);
    uint16_t s = m_cursorSector;
    // A long move can cross several starts: with starts 0, 100 and 300, going from 350 to 70 steps
    // from sector 2 down to 0.
    while (s > 0 && m_sectors[s].startIndex > m_cursorIndex)
        --s;
    LoadSector(s);
    return 1;
}

// Returns 0 once the cursor stands one past the last sample; unlike MoveCursor it does not hold it
// on the trace.
int CLengthInfo::Next()
{
    ++m_cursorIndex;
    if (m_cursorIndex >= m_nextSectorStart && m_cursorSector < LastSector())
        LoadSector(static_cast<uint16_t>(m_cursorSector + 1));
    return m_cursorIndex < m_numSamples ? 1 : 0;
}

// At index 0 the cursor stays put and the result is still 1, so a backward loop needs its own end
// test.
int CLengthInfo::Previous()
{
    if (m_cursorIndex != 0)
        --m_cursorIndex;
    if (m_cursorIndex < m_sectorStartIndex && m_cursorSector > 0)
        LoadSector(static_cast<uint16_t>(m_cursorSector - 1));
    return 1;
}

// Past the last sample the position is carried on at the loaded sector's distance, not given as
// kNoPosition.
int32_t CLengthInfo::NextPosition()
{
    Next();
    return GetCursorPosition();
}

int32_t CLengthInfo::GetCursorPosition()
{
    if (m_sectorStartIndex == kSectorEndMark || m_sectorStartIndex > m_cursorIndex) {
        // The cursor sector does not hold the cursor (a scale set up anew
        // under a cursor left elsewhere): go on with sector 0 alone.
        m_cursorSector = 0;
        // This changes the table itself: the look-ups by index and position also see sector 0
        // alone until the next Init.
        m_numSectors = 1;
        m_sectors[1].startIndex = kSectorEndMark;
        m_sectorStartIndex = m_sectors[0].startIndex;
        m_nextSectorStart = kSectorEndMark;
    }
    return Advance(static_cast<int32_t>(m_sectorStartPos), int64_t{m_cursorIndex} - m_sectorStartIndex, m_sampleWhole,
                   m_sampleFraction);
}

CLengthInfo& LibraryLengthInfo()
{
    // Built at the first call and shared by all callers, cursor included: one caller's move shifts
    // it for the others.
    static CLengthInfo scale;
    return scale;
}
