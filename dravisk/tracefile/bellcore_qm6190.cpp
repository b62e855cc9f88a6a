// The trace files of the maker's earlier instrument: one fixed layout with
// big-endian numbers, recognised by its first word 0x0DFC and the model tag
// "6190" at 9997. Only read, never written.
//
//   0       u16 0x0DFC
//   2       sample words, stored as value - 32768; the first may be fill
//           words (raw 0x80 0x02)
//   8194    25-char texts of the landmarks
//   8434    101 event records of 12 bytes
//   9730    u32 start of the range, mm      9734  u32 its length, mm
//   9738    u16 pulse width, ns             9740  u16 wavelength, nm
//   9742    u32 refractive index x 10^6     9756  u8 dynamic optimisation
//   9772    u16 sample words, fill included 9774  i32 first sample word, mm
//   9778    i32 length the words cover, mm  9790  u32 averages
//   9979    date "MM?DD?YY?hh?mm?ss" (month 0..11, years since 1900)
//   9997    instrument (11)  10009 serial number (11)  10021 firmware (7)
//   10075   comment lines (35, 41, 41 at 10111 and 10159)
//   10207   module type (11)  10223 module number (11)
//   end - 2 u16 check value
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "dravisk/analysis/defaultthresholds.h"
#include "dravisk/analysis/orl.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/bellcore.h"
#include "dravisk/tracefile/crc16.h"
#include "dravisk/tracefile/loadtransaction.h"
#include "dravisk/tracefile/tracefilestate.h"

namespace {

constexpr std::size_t kSampleArea = 2;
constexpr std::size_t kSampleAreaEnd = 8194;  // the landmark texts follow
constexpr std::size_t kMaxSampleWords = (kSampleAreaEnd - kSampleArea) / 2;
constexpr std::size_t kLandmarkTexts = 8194;
constexpr std::size_t kLandmarkTextSize = 25;
constexpr std::size_t kEventRecords = 8434;
constexpr int kNumEventRecords = 101;
// The table keeps one landmark free, as the SR-4731 reader does.
constexpr uint16_t kMaxLegacyLandmarks = kMaxLandmarks - 1;
constexpr uint16_t kLastEventSlot = kMaxEvents - 1;
// Every field lies before this; the landmark texts of the last landmark end here.
constexpr std::size_t kHeadSize = kLandmarkTexts + kLandmarkTextSize * kMaxLegacyLandmarks + 64;

// The file's head, zero where the file ends early (a failed read counts as 0).
class LegacyHead {
public:
    explicit LegacyHead(FILE* f) : m_bytes(std::max<std::size_t>(kHeadSize, 10240), 0)
    {
        if (std::fseek(f, 0, SEEK_SET) == 0)
            m_size = std::fread(m_bytes.data(), 1, m_bytes.size(), f);
    }
    uint8_t Byte(std::size_t at) const { return at < m_bytes.size() ? m_bytes[at] : 0; }
    uint16_t Word(std::size_t at) const { return static_cast<uint16_t>(Byte(at) << 8 | Byte(at + 1)); }
    uint32_t Long(std::size_t at) const { return uint32_t{Word(at)} << 16 | Word(at + 2); }
    // n characters, NUL-terminated.
    std::string Text(std::size_t at, std::size_t n) const
    {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>(Byte(at + i));
        return std::string(s.c_str());
    }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_size = 0;
};

std::size_t ReadAtOffset(FILE* f, unsigned short offset, unsigned char* out, std::size_t n)
{
    if (!f || std::fseek(f, offset, SEEK_SET) != 0)
        return 0;
    return std::fread(out, 1, n, f);
}

// "MM?DD?YY?hh?mm?ss" as local time, each field brought into its range.
uint32_t LegacyDate(const LegacyHead& head)
{
    auto pair = [&](std::size_t at) {
        return (head.Byte(9979 + at) - '0') * 10 + (head.Byte(9979 + at + 1) - '0');
    };
    auto within = [](int v, int low, int high, int otherwise) { return v >= low && v <= high ? v : otherwise; };
    std::tm t{};
    t.tm_mon = within(pair(0), 0, 11, 0);
    t.tm_mday = within(pair(3), 1, 31, 1);
    t.tm_year = pair(6);
    t.tm_hour = within(pair(9), 0, 23, 0);
    t.tm_min = within(pair(12), 0, 59, 0);
    t.tm_sec = within(pair(15), 0, 59, 0);
    t.tm_isdst = -1;  // as the calendar has it at that date
    return static_cast<uint32_t>(std::mktime(&t));
}

// The integer part of a position in mm, saturated: the first word's position
// and the length the words cover may each take all of 32 bits, and an event
// beyond them lies nowhere on a fibre.
int32_t PositionOf(double mm)
{
    return static_cast<int32_t>(std::clamp(std::trunc(mm), double{INT32_MIN}, double{INT32_MAX}));
}

struct LegacyEvent {
    int kind;
    int32_t I, A, B, C, D, E, F;
};

LegacyEvent EventRecord(const LegacyHead& head, int i)
{
    const std::size_t at = kEventRecords + 12 * static_cast<std::size_t>(i);
    const uint8_t b[8] = {head.Byte(at),     head.Byte(at + 1), head.Byte(at + 2), head.Byte(at + 3),
                          head.Byte(at + 4), head.Byte(at + 5), head.Byte(at + 6), head.Byte(at + 7)};
    LegacyEvent e{};
    e.kind = b[0] >> 4;
    e.I = (b[0] & 0x0F) << 8 | b[1];
    e.A = b[2] * 16 + (b[3] >> 4);
    e.B = b[4] * 16 + (b[3] & 0x0F);
    e.C = b[5] * 16 + (b[6] >> 4);
    e.D = b[7] * 16 + (b[6] & 0x0F);
    e.E = head.Word(at + 8);
    e.F = head.Word(at + 10);
    return e;
}

}  // namespace

uint8_t ReadLegacyByte(FILE* f, unsigned short offset)
{
    unsigned char b = 0;
    ReadAtOffset(f, offset, &b, 1);
    return b;
}

uint16_t ReadLegacyWord(FILE* f, unsigned short offset)
{
    unsigned char b[2] = {};
    ReadAtOffset(f, offset, b, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t ReadLegacyLong(FILE* f, unsigned short offset)
{
    unsigned char b[4] = {};
    ReadAtOffset(f, offset, b, 4);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

int16_t CBellcore::LoadQM6190(const char* path, FILE* file)
{
    if (!file)
        return kLoadCannotOpen;
    CLoadTransaction transaction;
    FileTraceType = TRACE_TYPE_OLD_BINARY;

    // Check value over the file; a failed computation is told apart, so a
    // matching 0 is a match.
    uint16_t check = 0;
    uint8_t tail[2] = {};
    const bool summed = CalcLegacyFileCrc(file, check);
    const bool haveTail = std::fseek(file, -2, SEEK_END) == 0 && std::fread(tail, 1, 2, file) == 2;
    if (!summed || !haveTail || check != (tail[0] << 8 | tail[1])) {
        std::fclose(file);
        return kLegacyBadCheckValue;
    }
    const LegacyHead head(file);
    std::fclose(file);

    const int32_t start = static_cast<int32_t>(head.Long(9730));
    const uint32_t length = head.Long(9734);
    const uint16_t pulseWidth = head.Word(9738);
    const uint16_t wavelength = head.Word(9740);
    const uint32_t refractiveIndex = head.Long(9742) / 10;
    const bool dynamic = head.Byte(9756) != 0;
    const auto firstPosition = static_cast<int32_t>(head.Long(9774));
    const auto covered = static_cast<int32_t>(head.Long(9778));

    // Leading fill words; a range that does not start at 0 always has 8.
    int32_t lead = 0;
    if (start != 0) {
        lead = 8;
    } else {
        std::size_t words = 0;
        while (words < kMaxSampleWords) {
            const std::size_t at = kSampleArea + 2 * words++;
            if (!(head.Byte(at) == 0x80 && head.Byte(at + 1) == 0x02))
                break;
        }
        lead = words <= 1 ? 0 : static_cast<int32_t>(words) - 2;
    }
    const int32_t n = int32_t{head.Word(9772)} - lead;

    // --- Checks: the sample words lie in their area, and the scale divides
    // by the span of the words and by the refractive index.
    if (n < 1 || static_cast<std::size_t>(n + lead) > kMaxSampleWords)
        return kLoadReadFailed;
    const int64_t span = int64_t{n} + lead - 1;
    const int64_t distance = span > 0 ? static_cast<int64_t>(covered * 1000.0 / static_cast<double>(span)) : 0;
    if (distance <= 0 || distance > UINT32_MAX || refractiveIndex == 0)
        return kLoadStoreFailed;

    CMeasParameters params;
    CHwData hwData;
    CTraceHandle trace;
    CDocumentary documentary;
    const auto slot = static_cast<int16_t>(params.GetCurrentTrace());
    MeasParameters_st p;
    HwData_st hw;
    if (params.GetParameters(&p, slot) != 0 || hwData.GetHwData(&hw, -1) != 0)
        return kLoadStoreFailed;

    hw.laserWavelength = wavelength;
    hw.averageCount = static_cast<uint16_t>(head.Long(9790));
    hw.receiverBandwidth = 0;
    hw.stitchIndex = 0;
    hw.rlFrontConnector = 0;
    hw.fiberType = wavelength < 1100 ? FIBER_MULTIMODE : FIBER_SINGLEMODE;
    if (hwData.SetHwData(&hw, -1) != 0)
        return kLoadStoreFailed;
    hwData.FillMiniHw(&hw);

    p.startValue = start;
    p.stopValue = static_cast<uint32_t>(start) + length;
    p.pulseWidth = pulseWidth;
    p.wavelength = wavelength < 1100 ? 850 : wavelength < 1420 ? 1310 : 1550;
    params.SetWavelength(p.wavelength, -1);
    RefIndex_st& s0 = p.sectors[0];
    s0.startIndex = 0;
    s0.startPosition = start;
    s0.refractiveIndex = refractiveIndex;
    if (p.wavelength == 1310)
        s0.scatterCoefficient = 48400;
    else if (p.wavelength == 1550)
        s0.scatterCoefficient = 51500;
    s0.sampleDistance = static_cast<uint32_t>(distance);
    p.sectors[1].startIndex = kSectorEndMark;
    p.autoMeasurement = AUTO_MEAS_MANUAL;
    p.optimization = dynamic ? OPT_DYNAMIC : OPT_RESOLUTION;

    std::vector<uint16_t> samples(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<uint16_t>(head.Word(kSampleArea + 2 * static_cast<std::size_t>(lead + i)) + 32768);
    if (trace.SetTrace(samples.data(), static_cast<uint16_t>(n), slot) != 0)
        return kLoadStoreFailed;
    if (params.SetParameters(&p, slot) != 0)
        return kLoadStoreFailed;
    params.UpDate();

    // Events and landmarks share the records.
    CEventTable table;
    CLandmarkTable landmarks;
    CScanTrace scan;
    table.RemoveOldEventTable();
    table.SetNumberOfEvents(0, -1);
    // Collected apart and published whole by the recalculation: events
    // left unpublished in the slot's array would be cleared by the next
    // table object that finds its count 0.
    std::vector<EventDesc_st> collected(kMaxEvents);
    EventDesc_st* events = collected.data();
    RefEvent_st* marks = landmarks.GetMemoryPointer(-1);
    uint16_t used = 0;
    uint16_t numLandmarks = 0;
    const int32_t last = n - 1;
    auto onTrace = [&](int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, last)); };
    for (int r = 0; r < kNumEventRecords; ++r) {
        const LegacyEvent e = EventRecord(head, r);
        event_type type;
        switch (e.kind) {
        case 1: type = static_cast<event_type>(1); break;
        case 2: type = EVENT_FIBER_END; break;
        case 3: type = EVENT_LOSS; break;
        case 4: type = EVENT_REFLECTIVE; break;
        case 6: type = static_cast<event_type>(6); break;
        default: continue;
        }
        // The fibre end is found again by the recalculation.
        if (type == EVENT_FIBER_END)
            continue;
        const int32_t i = e.I - lead;
        // Records pointing off the trace describe nothing on it.
        if (i < 0 || i > last)
            continue;
        EventDesc_st ev{};
        ev.type = type;
        ev.index = static_cast<uint16_t>(i);
        ev.position = PositionOf(firstPosition + static_cast<double>(i + lead) * covered / static_cast<double>(span));
        const int32_t beforeEnd = std::max(std::min(e.B - lead, i - 1), 0);
        const int32_t beforeStart = std::max(std::min(e.A - lead, beforeEnd - 3), 0);
        const int32_t afterStart = std::max(e.C - lead, i + 1);
        const int32_t afterEnd = std::max(e.D - lead, afterStart + 3);
        ev.splice = {onTrace(beforeStart), onTrace(beforeEnd), onTrace(afterStart), onTrace(afterEnd)};
        ev.reflex = {onTrace(std::max(std::min(e.E - lead, i - 3), 0)), onTrace(i),
                     onTrace(std::max(e.F - lead, i + 1))};
        if (e.kind == 6) {
            // A landmark takes no event slot: the events stay together for sorting.
            if (marks && numLandmarks < kMaxLegacyLandmarks) {
                RefEvent_st lm{};
                lm.position = ev.position;
                const std::string text = head.Text(kLandmarkTexts + kLandmarkTextSize * numLandmarks, kLandmarkTextSize);
                std::memcpy(lm.text, text.data(), text.size());
                std::memcpy(lm.code, "OT", 2);
                lm.eventIndex = -1;
                std::memcpy(&marks[numLandmarks], &lm, sizeof lm);
                ++numLandmarks;
            }
            continue;
        }
        std::memcpy(&events[used], &ev, sizeof ev);
        if (used < kLastEventSlot)
            ++used;
    }

    if (used > 0) {
        std::stable_sort(events, events + used, [](const EventDesc_st& a, const EventDesc_st& b) {
            return int32_t{a.position} < int32_t{b.position};
        });
        scan.RecalcEventTable(events, used, 0, -1);
        scan.SetEvTabState(EVTAB_OUTDATED, -1);
        table.SetNumEvents(used, -1);
    } else {
        scan.SetEvTabState(EVTAB_NONE, -1);
    }
    landmarks.SetNumberOfLandmarks(numLandmarks, -1);

    if (documentary.SetTimeDate(LegacyDate(head)) != 0)
        return kLoadStoreFailed;
    const bool texts = documentary.SetInstrument(head.Text(9997, 11).c_str()) == 0 &&
                       documentary.SetSerialNumber(head.Text(10009, 11).c_str()) == 0 &&
                       documentary.SetFirmwareRev(head.Text(10021, 7).c_str()) == 0 &&
                       documentary.SetComment(head.Text(10075, 35).c_str(), 0) == 0 &&
                       documentary.SetComment(head.Text(10111, 41).c_str(), 1) == 0 &&
                       documentary.SetComment(head.Text(10159, 41).c_str(), 2) == 0 &&
                       documentary.SetModuleType(head.Text(10207, 11).c_str()) == 0 &&
                       documentary.SetModuleNumber(head.Text(10223, 11).c_str()) == 0 &&
                       documentary.SetCalibrationDate("") == 0;
    if (!texts)
        return kLoadStoreFailed;

    trace.SetTraceType(TRACE_TYPE_OLD_BINARY);
    trace.SetTraceSaved(1);
    CDisplayData().SetFileType(FILE_TYPE_TRACE, -1);
    if (documentary.SetFilename(FileNamePart(path), -1) != 0)
        return kLoadStoreFailed;
    const DefaultThresholds_st none{};
    if (CDefaultThresholds().SetDefaultThresholds(&none, -1) != 0)
        return kLoadStoreFailed;
    COrl orl;
    orl.InvalidateData();
    orl.PrecalcORL();
    transaction.Commit();
    return kLoadDone;
}
