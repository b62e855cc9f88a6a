/*
 * Carries the ORL parameters, the ORL results and three sets of event marks between the current
 * trace and an optional block of the file. The flag word ties it together: Fill sets a bit for
 * each section it has, GetSize and Emit follow those bits, and Read takes them from the file for
 * Store to act on. Marks are applied to the event table, so the events must be there before Store
 * runs.
 */
#include "dravisk/tracefile/qmextendedblock.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dravisk/analysis/orl.h"
#include "dravisk/model/eventtable.h"

namespace {

// The position in this array is the number of the mark set on file, so changing the order would
// swap the meaning of the sets.
constexpr uint32_t kMarkFlags[3] = {EVFLAG_EXTRA_1024, EVFLAG_EXTRA_512, EVFLAG_MASKED};

void PutWord(uint8_t* p, std::size_t offset, uint32_t v)
{
    std::memcpy(p + offset, &v, sizeof v);
}

// Reads a section out of the bytes of the block; a short section leaves
// the rest of what it fills as it was.
class Cursor {
public:
    Cursor(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Bytes(void* out, std::size_t n)
    {
        // Copies what is there and reports false when that is less than asked; the position does
        // not pass the end.
        const std::size_t take = m_at < m_size ? std::min(n, m_size - m_at) : 0;
        if (take)
            std::memcpy(out, m_data + m_at, take);
        m_at += take;
        return take == n;
    }
    bool U16(uint16_t& v) { return Bytes(&v, sizeof v); }
    std::size_t At() const { return m_at; }
    void MoveTo(std::size_t at) { m_at = std::min(at, m_size); }
    // The part from here to `end`, at most what is left.
    Cursor Part(std::size_t end) const
    {
        // Both ends are held within the data, so a section size larger than the block yields a
        // shorter part, and an end before the current position an empty one.
        const std::size_t stop = std::min(end, m_size);
        return Cursor(m_data + std::min(m_at, stop), stop > m_at ? stop - m_at : 0);
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace

CQMExtendedBlock::CQMExtendedBlock()
{
    // What a file without the block gives the trace: the measurement's
    // usual set-up.
    PutWord(m_parameters, 0, 12513);
    PutWord(m_parameters, 8, 3000);
    PutWord(m_parameters, 12, 3000);
    PutWord(m_parameters, 16, 500);
    PutWord(m_parameters, 20, 500);
}

uint32_t CQMExtendedBlock::GetSize()
{
    // Section sizes include their own 2-byte size word. The results add a second word for their
    // number, so three results take 28 * 3 + 4 = 88 bytes; the marks are 3 sets of four 32-bit
    // words, 48 + 2 = 50. The fixed 4 in the sum is the version and flags.
    m_sectionSize[0] = (m_flags & kParameters) ? 82 : 0;
    m_sectionSize[1] = (m_flags & kResults) ? static_cast<uint16_t>(28 * m_numResults + 4) : 0;
    m_sectionSize[2] = (m_flags & kMarks) ? 50 : 0;
    return 4u + m_sectionSize[0] + m_sectionSize[1] + m_sectionSize[2];
}

int16_t CQMExtendedBlock::Fill()
{
    COrl orl;
    const uint16_t trace = orl.GetCurrentTrace();
    m_version = kVersion;
    m_flags = kParameters | kResults | kMarks;
    orl.GetOrlParameters(m_parameters, trace);
    m_numResults = orl.GetNumOrlResults(trace);
    std::memcpy(m_results, orl.GetOrlResults(trace), sizeof(OrlResult_st) * m_numResults);
    // Without results the section is left out altogether, rather than written with a number of 0.
    if (m_numResults == 0)
        m_flags &= ~kResults;

    // Cleared first, because the loop below only adds bits and the previous marks would remain.
    std::memset(m_marks, 0, sizeof m_marks);
    CEventTable table;
    const uint16_t n = table.GetNumberOfEvents(-1);
    if (n == 0) {
        m_flags &= ~kMarks;
    } else {
        const EventDesc_st* events = table.GetFirstEvent(-1);
        // The sets name the first 128 events only.
        for (int i = 0; i < std::min<int>(n, kMarkedEvents); ++i) {
            const uint32_t flags = events[i].flags;
            // One bit per event, 32 to a word: event 37 is bit 5 of word 1. An event may be in
            // several sets.
            for (int set = 0; set < 3; ++set)
                if (flags & kMarkFlags[set])
                    m_marks[set][i / 32] |= uint32_t{1} << (i % 32);
        }
    }
    GetSize();
    return 0;
}

void CQMExtendedBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    // Refreshes the section sizes written below, which otherwise could still be those of the last
    // Read.
    GetSize();
    out.U16(m_version);
    out.U16(m_flags);
    if (m_flags & kParameters) {
        out.U16(m_sectionSize[0]);
        out.Bytes(m_parameters, sizeof m_parameters);
    }
    if (m_flags & kResults) {
        out.U16(m_sectionSize[1]);
        out.U16(m_numResults);
        out.Bytes(m_results, sizeof(OrlResult_st) * m_numResults);
    }
    if (m_flags & kMarks) {
        out.U16(m_sectionSize[2]);
        out.Bytes(m_marks, sizeof m_marks);
    }
}

int16_t CQMExtendedBlock::Read(FILE* f, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in);
}

int16_t CQMExtendedBlock::Read(BlockSource& in)
{
    in.SkipId(Id());
    std::vector<uint8_t> bytes(in.Remaining());
    in.Bytes(bytes.data(), bytes.size());
    Cursor block(bytes.data(), bytes.size());
    block.U16(m_version);
    block.U16(m_flags);
    if (m_version != kVersion)
        return -1;
    for (int section = 0; section < 3; ++section) {
        // Sections follow one another in the order of their flag bits; an absent one takes no
        // bytes, not even a size word.
        if (!(m_flags & (1u << section)))
            continue;
        const std::size_t start = block.At();
        uint16_t size = 0;
        block.U16(size);
        m_sectionSize[section] = size;
        // The size counts from its own word: a section at 4 with a size of 82 ends at 86. The part
        // keeps a read inside its section, and bytes beyond what is known are skipped by the
        // MoveTo below.
        Cursor part = block.Part(start + size);
        switch (section) {
        case 0:
            part.Bytes(m_parameters, sizeof m_parameters);
            break;
        case 1: {
            // Starts from the present number, so a section too short to hold one leaves it
            // unchanged.
            uint16_t n = m_numResults;
            part.U16(n);
            // The area holds no more.
            if (n > kNumOrlResults)
                return 1;
            m_numResults = n;
            part.Bytes(m_results, sizeof(OrlResult_st) * n);
            break;
        }
        default:
            part.Bytes(m_marks, sizeof m_marks);
            break;
        }
        // A size below its own word still moves past that word.
        block.MoveTo(start + std::max<std::size_t>(size, 2));
    }
    return 0;
}

int16_t CQMExtendedBlock::Store()
{
    COrl orl;
    const uint16_t trace = orl.GetCurrentTrace();
    if (m_flags & kParameters)
        orl.SetOrlParameters(m_parameters, trace, 0);
    // Without a results section the trace's ORL tail is set to 0 instead.
    if (m_flags & kResults)
        orl.SetOrlResults(m_results, static_cast<int16_t>(m_numResults), trace);
    else
        orl.SetOrlTail(0, trace);
    if (m_flags & kMarks) {
        CEventTable table;
        const uint16_t n = table.GetNumberOfEvents(-1);
        EventDesc_st* events = table.GetFirstEvent(-1);
        for (int i = 0; i < std::min<int>(n, kMarkedEvents); ++i) {
            // The marks add to the flags the event already has; a clear bit in the block does not
            // remove a flag.
            uint32_t flags = events[i].flags;
            for (int set = 0; set < 3; ++set)
                if (m_marks[set][i / 32] & (uint32_t{1} << (i % 32)))
                    flags |= kMarkFlags[set];
            events[i].flags = flags;
        }
    }
    return 0;
}
