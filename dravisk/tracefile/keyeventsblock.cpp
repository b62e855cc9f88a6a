/*
 * Translates the current trace's event table to key event records and back. Fill turns positions
 * into propagation times counted from the user offset, packs type and flags into a six-character
 * code and builds the summary; Store undoes this and also computes the sample markers, which the
 * file does not carry. The attenuation moves by one record between the two forms. Store works on
 * the entries and summary left by Read, and depends on the trace's range, sample distance and
 * point count being set beforehand. Scan totals live in a shared record that is copied out,
 * changed and set again.
 */
#include "dravisk/tracefile/keyeventsblock.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/genparamsblock.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

// Fill writes this text and Store compares it exactly, trailing blank included. It is what tells
// an out-of-range event from a loss, as both have '0' as first code character.
constexpr const char* kOutOfRange = "Out Of Range ";

// 1-based number of the first landmark of the current trace bound to event i.
int BoundLandmarkNumber(CLandmarkTable& landmarks, uint16_t i)
{
    // Numbers start at 1 so that 0 can mean that no landmark is bound to the event.
    const RefEvent_st* table = landmarks.GetMemoryPointer(-1);
    const uint16_t n = landmarks.GetNumberOfLandmarks(-1);
    for (uint16_t j = 0; j < n; ++j) {
        const int16_t bound = table[j].eventIndex;
        if (bound == static_cast<int16_t>(i))
            return j + 1;
    }
    return 0;
}

// Clamps to 0..limit. A negative limit counts as 0, because std::clamp needs its lower bound not
// to exceed the upper; a trace of one point passes last - 1 = -1.
uint16_t AtMost(int64_t v, int64_t limit)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, std::max<int64_t>(limit, 0)));
}

}  // namespace

int16_t CKeyEventsBlock::Fill(CEventTable* table, int oldLayout)
{
    if (!table)
        return 1;
    const uint16_t n = table->GetNumberOfEvents(-1);
    if (n == 0)
        return 1;
    if (!FreshArray(m_entries, n))
        return 99;
    EventDesc_st* events = table->GetFirstEvent(-1);
    CMeasParameters params;
    const auto current = static_cast<int16_t>(params.GetCurrentTrace());
    const uint32_t r0 = CurrentTraceRefractiveIndex();
    CLandmarkTable landmarks;
    const UserOffset offset = UserOffset::OfCurrentTrace();
    bool hasEnd = false;
    int32_t endPosition = 0;

    for (uint16_t i = 0; i < n; ++i) {
        // This changes the table itself, not only the record, so the event stays a loss after the
        // save. It comes before the copy below so that code and comment follow the new type.
        if (oldLayout && events[i].type == EVENT_OUT_OF_RANGE)
            events[i].type = EVENT_LOSS;
        EventDesc_st ev;
        std::memcpy(&ev, &events[i], sizeof ev);
        Record& r = m_entries[i].record;
        r.number = static_cast<uint16_t>(i + 1);
        // Cannot go negative: OfCurrentTrace gives a time only when no event lies before it,
        // judged with the same refractive index.
        r.time = static_cast<uint32_t>(PropagationTime(ev.position, r0) - offset.time);
        // The table keeps the fibre after an event, the file the fibre leading into it. Table
        // values 200, 210, 0 are written as 0, 200, 210.
        r.attenuation = i > 0 ? int16_t{events[i - 1].attenuation} : int16_t{0};
        r.loss = ev.spliceLoss;
        // Wide: a return loss of -2^31 from a damaged file negates to itself.
        r.reflectance = static_cast<int32_t>(-int64_t{ev.returnLoss});

        // Six characters and a NUL, of which only the six reach the record. The first gives the
        // class, the second the origin, the last four the landmark number, or 9999 without one.
        char code[7] = "999999";
        const uint32_t flags = ev.flags;
        // The first matching flag wins, so an event both added and modified is written as 'A'.
        code[1] = (flags & EVFLAG_OUT_OF_RANGE) ? 'O'
                  : (flags & EVFLAG_ADDED)      ? 'A'
                  : (flags & EVFLAG_MODIFIED)   ? 'M'
                  : (flags & EVFLAG_DELETED)    ? 'X'
                                                : 'F';
        switch (ev.type) {
        case EVENT_REFLECTIVE:
            code[0] = (flags & EVFLAG_SATURATED) ? '2' : '1';
            break;
        case EVENT_FIBER_END:
            code[0] = ev.returnLoss != 0 ? '1' : '0';
            break;
        default:
            code[0] = '0';
            break;
        }
        // The end of another maker's file comes back as a flag on an event
        // of its class: an end all the same.
        if (ev.type == EVENT_FIBER_END || (flags & EVFLAG_FIBER_END)) {
            // Replaces the origin letter chosen above; of the flags only EVFLAG_MODIFIED still
            // shows, as 'D'. With several ends the last one sets the summary's end.
            code[1] = (flags & EVFLAG_MODIFIED) ? 'D' : 'E';
            hasEnd = true;
            endPosition = ev.position;
        }
        RefEvent_st near{};
        // The landmark found near the position counts only when it is bound to this very event; a
        // neighbour's landmark leaves 9999 in place.
        if (landmarks.CheckVicinity(ev.position, near) == 0 && int16_t{near.eventIndex} == static_cast<int16_t>(i)) {
            if (const int number = BoundLandmarkNumber(landmarks, i)) {
                char digits[12];
                // Landmark 7 on a detected loss gives the code "0F0007".
                std::snprintf(digits, sizeof digits, "%04d", number);
                std::memcpy(code + 2, digits, 4);
            }
        }
        std::memcpy(r.code, code, 6);
        std::memcpy(r.technique, "LS", 2);
        std::strcpy(m_entries[i].comment, ev.type == EVENT_OUT_OF_RANGE ? kOutOfRange : " ");
    }
    m_count = static_cast<int16_t>(n);

    // Cleared first, so a table without an end still writes a summary, all zeros.
    m_summary = Summary{};
    if (hasEnd) {
        const ScanTrace_st scan = TraceScanRecord().Get();
        int64_t from = PropagationTime(params.GetStartValue(current), r0) - offset.time;
        // Timed from the user offset, the loss starts with the fibre under
        // test (or the trace, when that starts later).
        if (offset.time != 0 && from < 0)
            from = 0;
        // Signed, because without a user offset a trace that starts before 0 keeps its negative
        // start.
        const auto start = static_cast<int32_t>(from);
        const auto end = static_cast<uint32_t>(PropagationTime(endPosition, r0) - offset.time);
        m_summary.totalLoss = static_cast<int32_t>(scan.totalInsLoss);
        m_summary.lossStart = start;
        m_summary.lossEnd = end;
        m_summary.returnLoss = static_cast<uint16_t>(scan.totalReturnLoss);
        m_summary.returnLossStart = start;
        m_summary.returnLossEnd = end;
    }
    return 0;
}

uint32_t CKeyEventsBlock::GetSize()
{
    // The event count and the summary; both are written even when there are no entries.
    uint32_t size = 2 + 22;
    for (const Entry& e : m_entries)
        size += e.FileSize();
    return size;
}

void CKeyEventsBlock::Emit(BlockSink& out, int /*oldLayout*/)
{
    out.I16(static_cast<int16_t>(m_entries.size()));
    for (const Entry& e : m_entries)
        e.Emit(out);
    out.Bytes(&m_summary, sizeof m_summary);
}

int16_t CKeyEventsBlock::Read(FILE* f, unsigned short revision, uint32_t limit)
{
    BlockSource in(f, limit);
    return Read(in, revision);
}

int16_t CKeyEventsBlock::Read(BlockSource& in, unsigned short /*revision*/)
{
    in.SkipId(Id());
    // Emptied before the count is checked, so a refused count leaves a block that Store treats as
    // having no events.
    m_entries.clear();
    m_count = 0;
    int16_t count = 0;
    in.I16(count);
    if (count == 0)
        return 0;
    // Each record takes at least 23 bytes.
    if (count < 0 || uint64_t{static_cast<uint16_t>(count)} * 23 > in.Remaining())
        return 1;
    if (!FreshArray(m_entries, static_cast<std::size_t>(count)))
        return 1;
    for (Entry& e : m_entries)
        e.Read(in);
    in.Bytes(&m_summary, sizeof m_summary);
    // Set last, so that a count is there only together with its entries.
    m_count = count;
    return 0;
}

int16_t CKeyEventsBlock::Store(EventDesc_st* events, unsigned short* count, CEventTable* table,
                               const UserOffset& offset)
{
    if (table)
        table->RemoveOldEventTable();
    TraceScanRecord scanRecord;
    ScanTrace_st scan = scanRecord.Get();
    // Nothing to convert: the totals are zeroed so that none from an earlier table remain.
    if (m_count < 1 || !events) {
        scan.totalLength = 0;
        scan.totalInsLoss = 0;
        scan.totalReturnLoss = 0;
        scan.evTabState = EVTAB_NONE;
        scanRecord.Set(scan);
        if (count)
            *count = 0;
        return 0;
    }
    // Marked before the conversion, so the early exit for a trace without a distance scale leaves
    // this state too.
    scan.evTabState = EVTAB_OUTDATED;
    scanRecord.Set(scan);
    // 199, not 200: the table keeps one record free.
    const uint16_t n = m_count >= kMaxEvents ? kMaxEvents - 1 : static_cast<uint16_t>(m_count);
    if (count)
        *count = n;

    CMeasParameters params;
    CTraceHandle trace;
    const uint32_t r0 = params.GetRefrIndex(0);
    const uint32_t distance = params.GetSampleDistance(0, -1);
    const uint16_t points = trace.GetNumPoints(-1);
    bool sawEndByThreshold = false;
    CLengthInfo scale;
    // Prepares the conversion from position to sample index used for each event below.
    scale.Init(params.GetStartValue(-1), static_cast<int32_t>(params.GetStopValue(-1)), points,
               params.GetRefIndexesPointer(-1));

    for (uint16_t k = 0; k < n && k < m_entries.size(); ++k) {
        const Record& r = m_entries[k].record;
        EventDesc_st ev{};
        // Adds back what Fill took off: a record time of 300 with an offset of 500 lies at 800
        // from the trace's start.
        ev.position = static_cast<int32_t>(PositionFromTime(int64_t{r.time} + offset.time, r0));
        // Revisions below 0.8 did not write one.
        if (WriterSoftwareRevision < 0.8)
            WriterSoftwareRevision = 1.6;
        // Up to 1.4 this instrument's records carried the attenuation after
        // their own event; other writers' revisions say nothing of it.
        if (FileTraceType == TRACE_TYPE_MEASURED && WriterSoftwareRevision < 1.4)
            ev.attenuation = r.attenuation;
        else
            ev.attenuation = k + 1 < n && k + 1u < m_entries.size() ? int16_t{m_entries[k + 1].record.attenuation} : int16_t{0};
        ev.spliceLoss = r.loss;
        // The file holds reflectance as negative, the table return loss as positive. The absolute
        // value also accepts writers that leave out the sign.
        ev.returnLoss = static_cast<int32_t>(std::llabs(int64_t{r.reflectance}));
        uint32_t flags = 0;

        // Both the digits '0' to '2' and the raw byte values 0 to 2 are accepted. As the character
        // is signed, bytes from 0x80 up are negative and end in the last branch as EVENT_NONE.
        const auto c0 = static_cast<signed char>(r.code[0]);
        if (c0 > '2') {
            ev.type = EVENT_NONE;
        } else if (c0 == '0' || c0 == 0) {
            if (std::strcmp(m_entries[k].comment, kOutOfRange) == 0) {
                ev.type = EVENT_OUT_OF_RANGE;
            } else {
                ev.type = EVENT_LOSS;
                flags |= EVFLAG_DETECTED;
            }
        } else if (c0 == '1' || c0 == 1) {
            ev.type = EVENT_REFLECTIVE;
            flags |= EVFLAG_DETECTED | EVFLAG_REFLECTIVE;
        } else if (c0 == '2' || c0 == 2) {
            ev.type = EVENT_REFLECTIVE;
            flags |= EVFLAG_DETECTED | EVFLAG_REFLECTIVE | EVFLAG_SATURATED;
        } else {
            ev.type = EVENT_NONE;
        }
        // An end comes back as a flag only; the type stays the one from the first character.
        // Lower-case letters are accepted, and 'F' or an unknown letter adds no flag.
        switch (std::toupper(static_cast<unsigned char>(r.code[1]))) {
        case 'A': flags |= EVFLAG_ADDED; break;
        case 'D': flags |= EVFLAG_MODIFIED | EVFLAG_FIBER_END; break;
        case 'E':
            flags |= EVFLAG_FIBER_END;
            // Depends on record order: an end is also marked out of range when an 'O' record came
            // before it.
            if (sawEndByThreshold)
                flags |= EVFLAG_OUT_OF_RANGE;
            break;
        case 'M': flags |= EVFLAG_MODIFIED; break;
        case 'O':
            flags |= EVFLAG_OUT_OF_RANGE;
            sawEndByThreshold = true;
            break;
        case 'X': flags |= EVFLAG_DELETED; break;
        default: break;
        }
        ev.flags = flags;

        if (distance == 0 || points == 0) {
            // No distance scale: the records so far stay, but the table is
            // not published.
            std::memcpy(&events[k], &ev, sizeof ev);
            return 0;
        }
        uint16_t index = 0;
        scale.GetIndexFromPosition(ev.position, index);
        ev.index = index;
        // Samples 0 and 1 count as 2 for the markers; ev.index keeps the true value.
        const int64_t x = index < 2 ? 2 : index;
        // Pulse width in samples. A width of 100 with a distance of 500,000 gives w = 20. Done in
        // 64 bits, since a width above 21,474 would overflow a signed 32-bit product.
        const int64_t w = int64_t{params.GetPulseWidth(-1)} * 100 * 1000 / distance;
        const int64_t a = std::max<int64_t>(x - 2 * w, 0);
        const int64_t last = int64_t{points} - 1;
        // Markers never point past the trace.
        ev.splice = {AtMost(a, last), AtMost(x, last), AtMost(x + 3 * w / 2, last - 1), AtMost(x + 5 * w / 2, last)};
        if (ev.type == EVENT_LOSS) {
            ev.reflex = {0, 0, 0};
        } else if (ev.type == EVENT_FIBER_END) {
            if (ev.returnLoss < 1)
                ev.reflex = {AtMost(x, last), AtMost(x, last), AtMost(x, last)};
            else
                ev.reflex = {AtMost(a, last), AtMost(x, last), AtMost(x + w / 2, last)};
            ev.splice = {AtMost(x, last), AtMost(x, last), AtMost(x, last), AtMost(x, last)};
        } else {
            // With the same numbers: 960, 1000 and 1010.
            ev.reflex = {AtMost(a, last), AtMost(x, last), AtMost(x + w / 2, last)};
        }
        std::memcpy(&events[k], &ev, sizeof ev);
    }

    if (table)
        table->SetNumberOfEvents(n, -1);
    scan = scanRecord.Get();
    // The summary's end counts from the user offset, so the offset is added to get the length from
    // the trace's start.
    scan.totalLength = static_cast<uint32_t>(PositionFromTime(int64_t{m_summary.lossEnd} + offset.time, r0));
    scan.totalInsLoss = static_cast<uint32_t>(m_summary.totalLoss);
    scan.totalReturnLoss = m_summary.returnLoss;
    scan.evTabState = EVTAB_OUTDATED;
    scanRecord.Set(scan);
    const int32_t firstPosition = events[0].position;
    // Within the first 1000 mm the first event is taken as the front connector, and its return
    // loss goes to the hardware data.
    if (firstPosition < 1000) {
        const int32_t frontReturnLoss = events[0].returnLoss;
        CHwData().SetRLFrontConnector(static_cast<uint16_t>(frontReturnLoss));
    }
    return 0;
}
