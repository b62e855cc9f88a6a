// "GenParams": language, cable and fibre identification, locations,
// operator, comment and the nominal wavelength of the current trace.
//
// On file: 2-char language code, cable id, fibre id, u16 nominal wavelength
// (nm), originating and terminating location, cable code, 2-char build
// condition, i32 user offset, operator, comment (texts with their NUL).
#pragma once

#include <cstdint>
#include <cstdio>

#include "dravisk/tracefile/fileblock.h"

// The user offset of SR-4731: the launch lead before the fibre under test,
// from which a plain file times its key events and landmarks. On the trace
// it is the horizontal offset (the distance origin the user sees); the
// events keep their positions from the trace's start, so that they lie on
// their features in the samples.
// Refractive index (x 100,000) of the current trace's first sector: the one
// its distances go with, whatever the working parameters of the next
// measurement hold.
uint32_t CurrentTraceRefractiveIndex();

struct UserOffset {
    int32_t time = 0;      // 100 ps, as the general parameters carry it
    int32_t position = 0;  // mm: the horizontal offset it stands for

    // What a plain file's user offset places on a trace of refractive
    // index r0; none when that lies beyond a trace's distances.
    static UserOffset OfFile(int32_t time, uint32_t r0);
    // What a save of the current trace writes. Only a plain trace (type 6)
    // has one: its horizontal offset, while no event lies before it (an
    // event's time cannot be negative; the events are then timed from the
    // trace's start). The instrument's own traces write 0: their offset
    // belongs to the view and is kept in their own block.
    static UserOffset OfCurrentTrace();
};

class CGenParamsBlock final : public CFileBlock {
public:
    static constexpr int kTextSlot = 50;  // bytes per text, NUL included

    const char* Id() const override { return "GenParams"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 101 : 110; }
    // 10 + the sum of (length + 1) over the seven texts.
    uint32_t GetSize() override;

    // Current trace -> block: 0, or 104 when the documentation cannot be read.
    // The user offset is the trace's (UserOffset::OfCurrentTrace).
    int16_t Fill();
    // Block -> current trace (documentation lines and labels, wavelength):
    // 0, or 104. The user offset is the loader's to place.
    int16_t Store();
    // The user offset is 2 bytes at revision 100, 4 at 101; any other
    // revision reads 4 bytes and takes 0. Always 0.
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    const char* GetLanguageCode() const { return m_language; }  // 2 chars, no NUL
    uint16_t GetNominalWavelength() const { return m_nominalWavelength; }
    int32_t GetUserOffset() const { return m_userOffset; }
    const char* GetCableId() const { return m_cableId; }
    const char* GetFiberId() const { return m_fiberId; }
    const char* GetOrigLocation() const { return m_origLocation; }
    const char* GetTermLocation() const { return m_termLocation; }
    const char* GetOperator() const { return m_operator; }
    const char* GetComment() const { return m_comment; }

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    char m_language[2] = {'E', 'N'};
    uint16_t m_nominalWavelength = 0;  // nm
    char m_buildCondition[2] = {'C', 'C'};
    int32_t m_userOffset = 0;
    char m_cableId[kTextSlot] = {};
    char m_fiberId[kTextSlot] = {};
    char m_origLocation[kTextSlot] = {};
    char m_termLocation[kTextSlot] = {};
    char m_cableCode[kTextSlot] = {};
    char m_operator[kTextSlot] = {};
    char m_comment[kTextSlot] = {};
};
