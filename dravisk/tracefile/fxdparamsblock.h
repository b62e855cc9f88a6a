// "FxdParams": the acquisition of the current trace. On file: u32 date/time
// stamp (s since 1970), 2-char distance unit, u16 wavelength (0.1 nm), i32
// acquisition offset (100 ps), u16 number of pulse widths n, n x u16 pulse
// widths (ns), n x u32 data spacing (100 ps per 10,000 points), n x u32
// numbers of data points, then the 30-byte tail: u32 group index
// (x 100,000), u16 backscatter coefficient, u32 number of averages, u32
// acquisition range (100 ps), i32 front panel offset, u16 noise floor level,
// u16 noise floor scale factor, u16 power offset of the first point, u16
// loss, reflectance and end-of-fibre thresholds. Times are one-way
// propagation times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/tracefile/fileblock.h"

class CFxdParamsBlock final : public CFileBlock {
public:
    const char* Id() const override { return "FxdParams"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 101 : 110; }
    // 44 + 10 n.
    uint32_t GetSize() override;

    // 0; 104 when the hardware data or the parameters cannot be read; 1 when
    // the arrays cannot be allocated.
    int16_t Fill();
    // Parameters, hardware data, sample count and scan thresholds of the
    // current trace from the block: 0, or 104.
    int16_t Store();
    // Revision 101: the 14-byte head; any other: the 10-byte head without
    // the acquisition offset, and the first data spacing taken as 0. 0, or 1
    // when the arrays cannot be had (a count the block cannot hold).
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    uint32_t GetTimeStamp() const { return m_timeStamp; }
    const char* GetDistanceUnit() const { return m_distanceUnit; }  // 2 chars, no NUL
    uint16_t GetWavelength() const { return m_wavelength; }
    int32_t GetAcquisitionOffset() const { return m_acquisitionOffset; }
    uint16_t GetNumPulseWidths() const { return m_numPulseWidths; }
    const std::vector<uint16_t>& GetPulseWidths() const { return m_pulseWidths; }
    const std::vector<uint32_t>& GetDataSpacing() const { return m_dataSpacing; }
    const std::vector<uint32_t>& GetNumDataPoints() const { return m_numDataPoints; }
    uint32_t GetGroupIndex() const { return m_groupIndex; }
    uint16_t GetBackscatter() const { return m_backscatter; }
    uint32_t GetNumAverages() const { return m_numAverages; }
    uint32_t GetAcquisitionRange() const { return m_acquisitionRange; }
    uint16_t GetNoiseFloor() const { return m_noiseFloor; }
    uint16_t GetLossThreshold() const { return m_lossThreshold; }
    uint16_t GetReflThreshold() const { return m_reflThreshold; }
    uint16_t GetEndThreshold() const { return m_endThreshold; }

    // What the block gives the trace: range (mm, to the nearest) and the
    // sample distance (1/1000 mm); 0 without a group index.
    int64_t GetStartMm() const;
    int64_t GetStopMm() const;
    uint32_t GetSampleDistance() const;

    // For the file browser's summary.
    uint32_t GetDateTime() const { return m_timeStamp; }
    uint16_t GetFirstPulseWidth() const { return m_pulseWidths.empty() ? 0 : m_pulseWidths[0]; }
    // Start and end of the range in km; -1.0 without a group index.
    double GetStartKm() const
    {
        return m_groupIndex ? m_acquisitionOffset * 299792458.0 / m_groupIndex / 1e8 : -1.0;
    }
    double GetEndKm() const
    {
        const auto end = static_cast<int32_t>(m_acquisitionRange + static_cast<uint32_t>(m_acquisitionOffset));
        return m_groupIndex ? end * 299792458.0 / m_groupIndex / 1e8 : -1.0;
    }

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    uint32_t m_timeStamp = 0;
    char m_distanceUnit[2] = {'k', 'm'};
    uint16_t m_wavelength = 0;
    int32_t m_acquisitionOffset = 0;
    uint16_t m_numPulseWidths = 1;
    std::vector<uint16_t> m_pulseWidths;
    std::vector<uint32_t> m_dataSpacing;
    std::vector<uint32_t> m_numDataPoints;
    uint32_t m_groupIndex = 0;
    uint16_t m_backscatter = 0;
    uint32_t m_numAverages = 0;
    uint32_t m_acquisitionRange = 0;
    int32_t m_frontPanelOffset = 0;
    uint16_t m_noiseFloor = 0;
    uint16_t m_noiseFloorScale = 0;
    uint16_t m_powerOffset = 0;
    uint16_t m_lossThreshold = 0;
    uint16_t m_reflThreshold = 0;
    uint16_t m_endThreshold = 0;
};
