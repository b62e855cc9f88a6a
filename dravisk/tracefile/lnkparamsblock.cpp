/*
 * Converts the current trace's landmarks to LnkParams records and back. Fill builds the records
 * from the landmark table, after which GetSize and Emit work from the records alone. On loading,
 * Read fills the same records and Store then writes them to the table, so the two run in that
 * order. Store also depends on the trace-file variables for writer revision, trace type and
 * distance unit, and on an event table that already holds the events the landmarks are to be bound
 * to.
 */
#include "dravisk/tracefile/lnkparamsblock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dravisk/model/eventtable.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/tracefile/genparamsblock.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

// The GPS values live in the last bytes of the landmark's text field.
constexpr std::size_t kLongitudeOffset = 56;
constexpr std::size_t kLatitudeOffset = 60;
constexpr std::size_t kTextChars = 51;
constexpr int32_t kGpsLimit = 359600000;

// The offset counts bytes from the start of the struct, not of its text. memcpy makes the access
// independent of alignment and of the declared type of the field.
int32_t LoadWord(const RefEvent_st& r, std::size_t offset)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, sizeof v);
    return v;
}

void StoreWord(RefEvent_st& r, std::size_t offset, int32_t v)
{
    std::memcpy(reinterpret_cast<char*>(&r) + offset, &v, sizeof v);
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, so a far position keeps its sign.
int32_t ClampToPosition(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int16_t CLnkParamsBlock::Fill(CLandmarkTable* landmarks, CEventTable* /*events*/)
{
    if (!landmarks)
        return 1;
    const uint16_t n = landmarks->GetNumberOfLandmarks(-1);
    RefEvent_st* table = landmarks->GetMemoryPointer(-1);
    if (n == 0 || !table)
        return 1;
    if (!FreshArray(m_entries, n))
        return 99;
    const uint32_t r0 = CurrentTraceRefractiveIndex();
    const UserOffset offset = UserOffset::OfCurrentTrace();
    for (uint16_t i = 0; i < n; ++i) {
        RefEvent_st& lm = table[i];
        Record& r = m_entries[i].record;
        r.number = static_cast<uint16_t>(i + 1);
        std::memcpy(r.code, lm.code, 2);
        // Landmarks sit relative to the offset, their times count from the user offset.
        r.location = static_cast<uint32_t>(PropagationTime(int64_t{lm.position} + offset.position, r0) - offset.time);
        const int16_t bound = lm.eventIndex;
        // Event index 4 is written as 5. A free landmark and one bound to event 0 both give 1;
        // Store tells them apart by distance alone.
        r.relatedEvent = bound >= 0 ? static_cast<uint16_t>(bound + 1) : 1;
        r.longitude = LoadWord(lm, kLongitudeOffset);
        r.latitude = LoadWord(lm, kLatitudeOffset);
        r.fiberCorrection = 0;
        r.sheathEntering = 0;
        r.sheathLeaving = 0;
        std::memcpy(r.sheathUnits, "mt", 2);
        // The last record gets 999 and those before it 90: three landmarks give 90, 90, 999.
        r.modeFieldDiameter = i + 1 == n ? 999 : 90;
        const std::string text = OddLengthText(lm.text, kTextChars);
        std::memcpy(m_entries[i].comment, text.data(), std::min<std::size_t>(text.size(), kCommentSlot - 1));
        // Values outside a full circle are no position.
        for (std::size_t offset : {kLongitudeOffset, kLatitudeOffset}) {
            // This changes the landmark table itself, word by word: a bad longitude is zeroed
            // while a good latitude stays. The limit 359600000 already counts as outside.
            const int32_t v = LoadWord(lm, offset);
            if (v < 0 || v >= kGpsLimit)
                StoreWord(lm, offset, 0);
        }
    }
    m_count = static_cast<int16_t>(n);
    return 0;
}

uint32_t CLnkParamsBlock::GetSize()
{
    uint32_t size = 2;
    for (const Entry& e : m_entries)
        size += e.FileSize();
    return size;
}

void CLnkParamsBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.I16(static_cast<int16_t>(m_entries.size()));
    for (const Entry& e : m_entries)
        e.Emit(out);
}

int16_t CLnkParamsBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CLnkParamsBlock::Read(BlockSource& in, unsigned short /*revision*/)
{
    in.SkipId(Id());
    // Emptied first, and m_count is set again only after the records are read, so a refused block
    // leaves no landmarks from an earlier one.
    m_entries.clear();
    m_count = 0;
    int16_t count = 0;
    in.I16(count);
    if (count == 0)
        return 0;
    if (count < 0)
        return 1;
    // 99, not 100: the table keeps one record free.
    if (count >= kMaxLandmarks)
        count = kMaxLandmarks - 1;
    // 33 is the smallest entry: the 32-byte record and at least one byte for its comment. 99
    // landmarks thus need 3267 bytes, checked before the array is allocated.
    if (uint64_t{static_cast<uint16_t>(count)} * 33 > in.Remaining())
        return 1;
    if (!FreshArray(m_entries, static_cast<std::size_t>(count)))
        return 1;
    for (Entry& e : m_entries)
        e.Read(in);
    m_count = count;
    return 0;
}

int16_t CLnkParamsBlock::Store(CLandmarkTable* landmarks, CEventTable* events, uint32_t groupIndex,
                               const UserOffset& offset)
{
    // A block without landmarks leaves the table as it is; the clearing below happens only when
    // there is something to put in.
    if (m_count == 0)
        return 0;
    RefEvent_st* table = landmarks ? landmarks->GetMemoryPointer(-1) : nullptr;
    if (!table)
        return 99;
    // The count stays 0 while the rows are cleared and rewritten, and gets its final value after
    // the loop. The memset also provides the zero bytes that end shorter texts.
    landmarks->SetNumberOfLandmarks(0, -1);
    std::memset(static_cast<void*>(table), 0, sizeof(RefEvent_st) * kMaxLandmarks);

    // The file's own index: the one its times were written with.
    const uint32_t r0 = groupIndex != 0 ? groupIndex : CMeasParameters().GetRefrIndex(0);
    // Below 0.8 a writer gave no revision, as the key events take it too.
    const double revision = WriterSoftwareRevision < 0.8 ? 1.6 : WriterSoftwareRevision;
    // Decides how the location is read. Revision 1.2 with trace type 1 gives a distance; revision
    // 1.5, or another trace type, gives a time. A revision of 0.5 was raised to 1.6 above and so
    // gives a time too.
    const bool byTime = revision > 1.4 || FileTraceType != 1;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m_count), m_entries.size());
    for (std::size_t k = 0; k < n; ++k) {
        const Entry& e = m_entries[k];
        const Record& r = e.record;
        RefEvent_st& lm = table[k];
        int64_t position = 0;
        if (byTime) {
            // Rounded to the nearest mm; relative to the offset.
            position = r0 != 0 ? PositionFromTime(int64_t{r.location} + offset.time, r0) - offset.position : 0;
        } else {
            // Older files of this instrument give the location in the distance unit.
            switch (FileDistanceUnit) {
            // Fractions are dropped: a location of 1 gives 304, and 10 gives 3048.
            case 1: position = static_cast<int64_t>(std::floor(r.location * 304.8)); break;
            // The product needs 64 bits: from a location of 1335 on it exceeds int32_t and is cut
            // by ClampToPosition below.
            case 2: position = int64_t{r.location} * 1609340; break;
            default: position = int64_t{r.location} * 1000; break;
            }
        }
        int32_t pos = ClampToPosition(position);

        int16_t bound = -1;
        const uint16_t related = r.relatedEvent;
        // A landmark before the offset (negative position) is not bound. The related number is
        // 1-based, hence the range from 1 and the subtraction of 1 for the lookup.
        if (pos >= 0 && related >= 1 && related <= 100 && events && events->GetNumberOfEvents(-1) > 0) {
            // The lookup moves the event table's current event, and it is not put back afterwards.
            events->SetCurrentEvent(static_cast<uint16_t>(related - 1), -1);
            const EventDesc_st ev = events->GetCurrentEvent(-1);
            const uint32_t type = ev.type;
            const int32_t evPosition = ev.position;
            // Both sides are compared relative to the offset. With the offset at 2000, an event at
            // 12000 and a landmark at 9000, the event lies at 10000, 1000 mm away: the landmark
            // moves to 10000 and is bound. At exactly 5000 mm it stays free.
            if (type != EVENT_NONE && type >= 1 && std::llabs(int64_t{evPosition} - offset.position - pos) < 5000) {
                pos = ClampToPosition(int64_t{evPosition} - offset.position);
                bound = static_cast<int16_t>(related - 1);
            }
        }
        lm.position = pos;
        lm.eventIndex = bound;
        // A landmark before the offset keeps the empty text left by the memset.
        if (pos >= 0)
            std::memcpy(lm.text, e.comment, strnlen(e.comment, kCommentSlot - 1));
        // Written after the text, because the GPS words share its field: the other way round, a
        // long comment could overwrite them.
        StoreWord(lm, kLongitudeOffset, r.longitude);
        StoreWord(lm, kLatitudeOffset, r.latitude);
        std::memcpy(lm.code, r.code, 2);
        // The signed comparison also catches bytes from 0x80 up, which count as negative. An empty
        // code, a digit or a leading 'A' becomes "OT" as well.
        if (static_cast<signed char>(lm.code[0]) < 'B')
            std::memcpy(lm.code, "OT", 2);
    }
    landmarks->SetNumberOfLandmarks(static_cast<uint16_t>(n), -1);
    return 0;
}
