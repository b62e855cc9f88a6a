/*
 * Carries the acquisition settings of the current trace between the data model and one block of
 * the file. On saving, Fill takes them from the model and Emit writes them; on loading, Read takes
 * them from the block and Store puts them into the model. The model holds start, stop and sample
 * distance as lengths, the file holds times, and the group index and the speed of light convert
 * between the two. Store also depends on FileTraceType and WriterSoftwareRevision, which have to
 * be set before it runs, and it sets FileDistanceUnit itself.
 */
#include "dravisk/tracefile/fxdparamsblock.h"

#include <cstring>
#include <new>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

constexpr int64_t c = kSpeedOfLight;

// Two characters, which Fill copies without the closing zero. Store turns "ft" into 1 and "mi"
// into 2; "mt" and "km" both come back as 0.
const char* DistanceUnit(length_units unit)
{
    switch (unit) {
    case LU_KM: return "mt";
    case LU_KFT: return "ft";
    case LU_MI: return "mi";
    default: return "km";
    }
}

// Zero for an index past the end: the count of pulse widths is kept apart from the three arrays,
// so neither Emit nor Store relies on their lengths agreeing with it.
template <typename T>
T At(const std::vector<T>& v, std::size_t i)
{
    return i < v.size() ? v[i] : T{0};
}

}  // namespace

// Returns 104 when a record of the model cannot be read and 1 when the arrays cannot be allocated.
int16_t CFxdParamsBlock::Fill()
{
    CHwData hwData;
    HwData_st hw;
    if (hwData.GetHwData(&hw, -1) != 0)
        return 104;
    m_timeStamp = CDocumentary().GetTimeDate();
    std::memcpy(m_distanceUnit, DistanceUnit(CDeviceSettings().GetLengthUnit()), 2);
    m_wavelength = static_cast<uint16_t>(hw.laserWavelength * 10);
    const uint32_t stitch = hwData.GetStitchIndex(-1);
    m_numPulseWidths = stitch != 0 ? 2 : 1;

    CMeasParameters params;
    MeasParameters_st p;
    if (params.GetParameters(&p, static_cast<int16_t>(params.GetCurrentTrace())) != 0)
        return 104;
    const RefIndex_st s0 = p.sectors[0];
    const int64_t r0 = s0.refractiveIndex;
    // Length times index over the speed of light, in 128 bits so that the product cannot overflow.
    // GetStartMm is the inverse, so the factor 100 has to stay the same in both.
    m_acquisitionOffset = r0 != 0 ? static_cast<int32_t>(RoundedQuotient(__int128{p.startValue} * 100 * r0, c)) : 0;

    const uint32_t points = CTraceHandle().GetNumPoints(-1);
    // The spacing kept with the trace goes out as it is; only without one is it worked out from
    // the sample distance, which rounds down.
    const uint32_t spacing = hw.dataSpacing >= 1 ? hw.dataSpacing
                                                 : static_cast<uint32_t>(__int128{s0.sampleDistance} * r0 * 1000 / c);
    try {
        if (stitch != 0) {
            // The short pulse covers the samples before the stitch index.
            const uint32_t first = stitch < points ? stitch : points;
            // With 16000 points and a stitch index of 4000 the counts are 4000 and 12000. The
            // trace's own pulse width goes second and a tenth of it first; Store picks the longest
            // and so gets the trace's own back.
            m_pulseWidths = {static_cast<uint16_t>(p.pulseWidth / 10), p.pulseWidth};
            m_dataSpacing = {spacing, spacing};
            m_numDataPoints = {first, points - first};
        } else {
            m_pulseWidths = {p.pulseWidth};
            m_dataSpacing = {spacing};
            m_numDataPoints = {points};
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }

    m_groupIndex = s0.refractiveIndex;
    // 50000 goes out as 800, and Store turns 800 back into 50000.
    m_backscatter = static_cast<uint16_t>(s0.scatterCoefficient / 100 + 300);
    m_numAverages = hw.averageCount;
    // Unsigned subtraction gives the right length for a negative start too: from -100 to 4900 is
    // 5000.
    const uint32_t range = p.stopValue - static_cast<uint32_t>(p.startValue);
    m_acquisitionRange = r0 != 0 ? static_cast<uint32_t>(RoundedQuotient(__int128{range} * 100 * r0, c)) : 0;
    m_frontPanelOffset = 0;
    m_noiseFloor = static_cast<uint16_t>(65535 - hw.noiseFloor);
    m_noiseFloorScale = 1000;
    m_powerOffset = 0;
    const ScanTrace_st scan = TraceScanRecord().Get();
    m_lossThreshold = static_cast<uint16_t>(scan.nonReflThreshold);
    m_reflThreshold = static_cast<uint16_t>(scan.reflThreshold);
    m_endThreshold = static_cast<uint16_t>(scan.endThreshold);
    return 0;
}

uint32_t CFxdParamsBlock::GetSize()
{
    // 44 bytes of single fields, and for each pulse width 2 for the width, 4 for the spacing and 4
    // for the point count: 54 bytes for one, 64 for two. A field added to Emit has to be counted
    // here.
    return 44 + 10u * m_numPulseWidths;
}

void CFxdParamsBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.U32(m_timeStamp);
    out.Chars(m_distanceUnit, 2);
    out.U16(m_wavelength);
    out.I32(m_acquisitionOffset);
    out.U16(m_numPulseWidths);
    // The arrays go out one after the other, all widths, then all spacings, then all counts, not
    // grouped by pulse width; Read expects the same order.
    for (std::size_t i = 0; i < m_numPulseWidths; ++i)
        out.U16(At(m_pulseWidths, i));
    for (std::size_t i = 0; i < m_numPulseWidths; ++i)
        out.U32(At(m_dataSpacing, i));
    for (std::size_t i = 0; i < m_numPulseWidths; ++i)
        out.U32(At(m_numDataPoints, i));
    out.U32(m_groupIndex);
    out.U16(m_backscatter);
    out.U32(m_numAverages);
    out.U32(m_acquisitionRange);
    out.I32(m_frontPanelOffset);
    out.U16(m_noiseFloor);
    out.U16(m_noiseFloorScale);
    out.U16(m_powerOffset);
    out.U16(m_lossThreshold);
    out.U16(m_reflThreshold);
    out.U16(m_endThreshold);
}

int16_t CFxdParamsBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CFxdParamsBlock::Read(BlockSource& in, unsigned short revision)
{
    in.SkipId(Id());
    in.U32(m_timeStamp);
    in.Chars(m_distanceUnit, 2);
    in.U16(m_wavelength);
    m_acquisitionOffset = 0;
    // Only revision 101 is read with an offset; with others the start is 0.
    if (revision == 101)
        in.I32(m_acquisitionOffset);
    in.U16(m_numPulseWidths);
    const uint32_t n = m_numPulseWidths;
    if (n != 0) {
        // Each pulse width takes 10 bytes: a count the block cannot hold is
        // damage, not a reason to allocate.
        if (uint64_t{n} * 10 > in.Remaining())
            return 1;
        try {
            m_pulseWidths.assign(n, 0);
            m_dataSpacing.assign(n, 0);
            m_numDataPoints.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return 1;
        }
        in.Bytes(m_pulseWidths.data(), n * sizeof(uint16_t));
        in.Bytes(m_dataSpacing.data(), n * sizeof(uint32_t));
        // The zero makes GetSampleDistance work from the range and the point count instead, and it
        // must follow the read that fills the array.
        if (revision != 101)
            m_dataSpacing[0] = 0;
        in.Bytes(m_numDataPoints.data(), n * sizeof(uint32_t));
    } else {
        m_pulseWidths.clear();
        m_dataSpacing.clear();
        m_numDataPoints.clear();
    }
    in.U32(m_groupIndex);
    in.U16(m_backscatter);
    in.U32(m_numAverages);
    in.U32(m_acquisitionRange);
    in.I32(m_frontPanelOffset);
    in.U16(m_noiseFloor);
    in.U16(m_noiseFloorScale);
    in.U16(m_powerOffset);
    in.U16(m_lossThreshold);
    in.U16(m_reflThreshold);
    in.U16(m_endThreshold);
    return 0;
}

int16_t CFxdParamsBlock::Store()
{
    // hw and p are working copies of the current records, so a field not set below keeps the value
    // it had before the load.
    CHwData hwData;
    CMeasParameters params;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    HwData_st hw;
    MeasParameters_st p;
    if (hwData.GetHwData(&hw, -1) != 0 || params.GetParameters(&p, slot) != 0)
        return 104;
    CDocumentary().SetTimeDate(m_timeStamp);
    FileDistanceUnit = std::memcmp(m_distanceUnit, "ft", 2) == 0 ? 1 : std::memcmp(m_distanceUnit, "mi", 2) == 0 ? 2 : 0;

    hw.noiseFloor = 0;
    hw.receiverBandwidth = 0;
    hw.filter = 0;
    hw.stitchIndex = 0;
    // A wavelength below 500 nm in 0.1 nm is a file that gives nanometres.
    int32_t w = static_cast<int16_t>(m_wavelength);
    // 1550 becomes 15500 and is stored as 1550 nm; 15500 stays as it is. The block's own member
    // keeps the scaled value.
    if (w < 5000) {
        w *= 10;
        m_wavelength = static_cast<uint16_t>(w);
    }
    hw.laserWavelength = static_cast<uint16_t>(w / 10);

    if (m_numPulseWidths < 1 || m_pulseWidths.empty())
        return 104;
    // A group index of 0 places nothing on a distance scale.
    if (m_groupIndex == 0)
        return 104;
    // The index of the longest pulse width, the first one on a tie; its spacing is taken along
    // with it.
    std::size_t k = 0;
    for (std::size_t i = 1; i < m_pulseWidths.size(); ++i)
        if (static_cast<int16_t>(m_pulseWidths[i]) > static_cast<int16_t>(m_pulseWidths[k]))
            k = i;
    p.pulseWidth = m_pulseWidths[k];
    hw.dataSpacing = At(m_dataSpacing, k);

    const uint32_t firstPoints = At(m_numDataPoints, 0);
    // Only the first pulse width's count is set here; CDataPtsBlock::Store sets the number again
    // from its own block.
    CTraceHandle().SetNumPoints(static_cast<uint16_t>(firstPoints), -1);

    const int64_t gi = m_groupIndex;
    const int64_t start = GetStartMm();
    const int64_t stop = GetStopMm();
    p.startValue = static_cast<int32_t>(start);
    p.stopValue = static_cast<uint32_t>(stop);

    RefIndex_st& s0 = p.sectors[0];
    s0.startIndex = 0;
    s0.startPosition = static_cast<int32_t>(start);
    s0.refractiveIndex = m_groupIndex;
    // The reverse of Fill, except that a result below 20000 is raised by 60000: 100 on file gives
    // -20000 and is stored as 40000.
    int32_t scatter = (int32_t{m_backscatter} - 300) * 100;
    if (scatter < 20000)
        scatter += 60000;
    s0.scatterCoefficient = static_cast<uint32_t>(scatter);
    const uint32_t distance = GetSampleDistance();
    s0.sampleDistance = distance;
    // One index holds for the whole trace, so the sector list ends after the first.
    p.sectors[1].startIndex = kSectorEndMark;

    // Needs the distance found above: a spacing missing from the file is worked back from it.
    if (hw.dataSpacing == 0)
        hw.dataSpacing = static_cast<uint32_t>(__int128{gi} * 1000 * distance / c);
    hw.averageCount = static_cast<uint16_t>(m_numAverages);
    // Values above 30000 are taken as inverted, the way Fill writes them: 64535 gives 1000, and
    // 1000 stays 1000.
    hw.noiseFloor = m_noiseFloor > 30000 ? static_cast<uint16_t>(65535 - m_noiseFloor) : m_noiseFloor;

    TraceScanRecord scanRecord;
    ScanTrace_st scan = scanRecord.Get();
    scan.nonReflThreshold = m_lossThreshold;
    scan.reflThreshold = m_reflThreshold;
    // Older software wrote 60000 for "off".
    if (m_reflThreshold == 60000 && WriterSoftwareRevision < 1.6 && FileTraceType == 1)
        scan.reflThreshold = 0;
    scan.endThreshold = m_endThreshold;
    scanRecord.Set(scan);

    p.averagingTime = 0;
    p.measState = static_cast<meas_state>(7);
    p.autoMeasurement = AUTO_MEAS_MANUAL;
    p.optimization = OPT_STANDARD;
    p.masking = 0;
    // The changes to p and hw reach the model only here. When SetHwData fails, the parameters are
    // already stored.
    if (params.SetParameters(&p, slot) != 0)
        return 104;
    params.UpDate();
    if (hwData.SetHwData(&hw, -1) != 0)
        return 104;
    return 0;
}

int64_t CFxdParamsBlock::GetStartMm() const
{
    return m_groupIndex ? RoundedQuotient(__int128{m_acquisitionOffset} * c, __int128{m_groupIndex} * 100) : 0;
}

int64_t CFxdParamsBlock::GetStopMm() const
{
    // The range counts from the offset, and the unsigned sum also works for a negative one: -100
    // and 5000 end at 4900.
    const auto end = static_cast<int32_t>(m_acquisitionRange + static_cast<uint32_t>(m_acquisitionOffset));
    return m_groupIndex ? RoundedQuotient(__int128{end} * c, __int128{m_groupIndex} * 100) : 0;
}

uint32_t CFxdParamsBlock::GetSampleDistance() const
{
    if (m_groupIndex == 0)
        return 0;
    const int64_t gi = m_groupIndex;
    auto distance = static_cast<uint32_t>(c * int64_t{At(m_dataSpacing, 0)} / (gi * 1000));
    const uint32_t firstPoints = At(m_numDataPoints, 0);
    // Without a usable spacing the range is divided by the intervals between samples: 50000 mm
    // over 5001 points gives 50000 * 1000 / 5000 = 10000, in thousandths of a millimetre. A single
    // point has no interval and leaves 0.
    if (distance == 0 && firstPoints > 1)
        distance = static_cast<uint32_t>(int64_t{static_cast<uint32_t>(GetStopMm() - GetStartMm())} * 1000 /
                                         (firstPoints - 1));
    return distance;
}
