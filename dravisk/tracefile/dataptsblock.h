// "DataPts": the samples of the current trace. On file: u32 number of data
// points N, u16 number of scale-factor groups g, and per group u32 count, u16
// scale factor and its samples (u16 each). The samples on file are 65535
// minus the data model's; this program writes one group with scale factor
// 1000 holding all N.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/tracefile/fileblock.h"

class CDataPtsBlock final : public CFileBlock {
public:
    struct Group {
        uint32_t count = 0;
        uint16_t scaleFactor = 0;
        std::vector<uint16_t, UnclearedAllocator<uint16_t>> samples;
    };

    const char* Id() const override { return "DataPts"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 101 : 110; }
    // 6 + 2 N + 6 g.
    uint32_t GetSize() override;

    // 0; 1 when the current trace has no samples (the block is left out);
    // 99 when an array cannot be allocated; 104 when the samples cannot be
    // read (a lock time-out).
    int16_t Fill();
    // Samples into the current trace, as 65535 minus each when invert is
    // nonzero. 0; 102 for more samples than a trace holds; 1 when the number
    // of points cannot be set; 99 when the work buffer cannot be had.
    int16_t Store(int invert);
    // 0, or 99 when an array cannot be had (a count the block cannot hold).
    // The revision is not used.
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    uint32_t GetNumPoints() const { return m_numPoints; }
    const std::vector<Group>& GetGroups() const { return m_groups; }

protected:
    bool HasContent() const override { return m_numPoints != 0; }
    void Emit(BlockSink& out, int oldLayout) override;

private:
    // The working stop value of a plain SR-4731 file cut to its samples.
    static void ShortenPlainRange(uint16_t n);

    uint32_t m_numPoints = 0;
    std::vector<Group> m_groups;
};
