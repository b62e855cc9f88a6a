// "QMExtended": the return-loss parameters and results of the current trace
// (its ORL area) and three event marks as bit sets. On file: u16 version
// (100), u16 section flags (bit 0 parameters, bit 1 results, bit 2 marks),
// then each present section, starting with its size (which counts the size
// word itself, so a reader skips a section it does not know the end of):
//   parameters: u16 82, 80 bytes;
//   results:    u16 28 n + 4, u16 n, n x 28 bytes;
//   marks:      u16 50, three sets of 16 bytes (bit i mod 32 of 32-bit word
//               i / 32 stands for event i), for the flags 1024, 512 and 2048.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dravisk/model/structs.h"
#include "dravisk/tracefile/fileblock.h"

class CQMExtendedBlock final : public CFileBlock {
public:
    static constexpr uint16_t kVersion = 100;
    static constexpr uint16_t kParameters = 1, kResults = 2, kMarks = 4;
    // Events a mark set can name.
    static constexpr int kMarkedEvents = 128;

    CQMExtendedBlock();

    const char* Id() const override { return "QMExtended"; }
    uint16_t Revision(int /*oldLayout*/) const override { return 100; }
    // 4 + the sizes of the present sections (which it sets).
    uint32_t GetSize() override;

    // The current trace's ORL area and marks. Always 0.
    int16_t Fill();
    // Parameters, results and marks into the current trace. Marks only set
    // flags. Always 0.
    int16_t Store();
    // 0; -1 for another version; 1 for more results than the area holds.
    int16_t Read(FILE* f, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in);

    uint16_t GetFlags() const { return m_flags; }
    const uint8_t* GetParameters() const { return m_parameters; }
    uint16_t GetNumResults() const { return m_numResults; }
    const OrlResult_st* GetResults() const { return m_results; }
    const uint32_t* GetMarks(int set) const { return m_marks[set]; }

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    uint16_t m_version = kVersion;
    uint16_t m_flags = kParameters | kResults | kMarks;
    uint8_t m_parameters[80] = {};
    OrlResult_st m_results[kNumOrlResults] = {};
    uint16_t m_numResults = 0;
    uint32_t m_marks[3][4] = {};  // sets A (1024), B (512), C (2048)
    uint16_t m_sectionSize[3] = {};
};
