// "QMSpecialInfo": the instrument's own records of the current trace, so
// that a trace loaded back looks as it did when saved. On file, 1506 bytes:
// Display_st (24), Marker_st (52), HwData_st (40), MiniHw_st (50), the
// slot's special record (16), Document_st (488), MeasParameters_st (380),
// MiniParameters_st (382), the FileInfo_st trailer (72) by which the file
// browser and the loader know the maker's files, u16 reference power.
//
// The reader also takes the older forms "QMSpecial" (revisions 200 and 210)
// and "QMMiniSpecial" (101 and older); they are never written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dravisk/model/structs.h"
#include "dravisk/tracefile/fileblock.h"

class CQMSpecialInfoBlock final : public CFileBlock {
public:
    static constexpr uint32_t kSize = 1506;

    CQMSpecialInfoBlock();

    const char* Id() const override { return "QMSpecialInfo"; }
    uint16_t Revision(int /*oldLayout*/) const override { return 222; }
    uint32_t GetSize() override { return kSize; }

    // 0, or 104 when a record of the current trace cannot be read. Refreshes
    // the current trace's reduced records as it goes.
    int16_t Fill();
    // variant 100 or above: "QMSpecialInfo" of that revision. Below 100:
    // "QMSpecial" (1: revision 200, 2: 210) when FileTraceType is 1 or 2,
    // "QMMiniSpecial" (1: revision 101, 0: older) when it is 0. Starts from
    // the current trace's parameters and hardware data. Always 0.
    int16_t Read(FILE* f, unsigned short variant, uint32_t limit = BlockSource::kRestOfFile);
    // Read in two steps, for a load that reads every block before it stores
    // anything: the block's bytes, and later (once the fixed parameters are
    // stored, which the records start from) their meaning.
    int16_t ReadBytes(FILE* f, unsigned short variant, uint32_t limit = BlockSource::kRestOfFile);
    int16_t ReadBytes(BlockSource& in, unsigned short variant);
    void Interpret();
    // Into the current trace. miniFromFile 1 (revision 222) takes the reduced
    // records from the file; else they are computed again. 0, or 104.
    int16_t Store(int miniFromFile);

    // A trailer was read (or stands in for an older form's).
    bool HasTrailer() const { return m_trailer.marker == kFileInfoMarker; }
    const FileInfo_st& GetTrailer() const { return m_trailer; }
    const MeasParameters_st& GetParameters() const { return m_params; }
    const HwData_st& GetHwData() const { return m_hw; }
    const MiniHw_st& GetMiniHw() const { return m_miniHw; }
    const Display_st& GetDisplay() const { return m_display; }
    const Marker_st& GetMarker() const { return m_marker; }
    const Document_st& GetDocument() const { return m_document; }
    uint16_t GetRefPower() const { return m_refPower; }

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    // The display and markers a trace without them gets: the whole trace,
    // centred.
    void DefaultView(const MeasParameters_st& params);

    MeasParameters_st m_params{};
    MiniHw_st m_miniHw{};
    MiniParameters_st m_miniParams{};
    Display_st m_display{};
    Marker_st m_marker{};
    HwData_st m_hw{};
    SpecialInfo_st m_special{};
    Document_st m_document{};
    FileInfo_st m_trailer{};
    uint16_t m_refPower = 0;

    unsigned short m_variant = 0;
    std::vector<uint8_t> m_bytes;  // as read, until Interpret
};
