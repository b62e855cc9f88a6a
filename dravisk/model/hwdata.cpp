/*
 * Keeps the hardware records of the traces in shared memory and derives the per-trace values from
 * the one global record. A setter of a global block copies it in under the mutex and then calls
 * Update(-1), which takes the mutex itself, carries the board's values into the trace's slot and
 * has FillMiniHw rebuild the mini record with the arithmetic of TALVERN2Mini. The slot setters go
 * through SetSlotField and leave the mini record alone, so it shows their values only after the
 * next refresh. The option bits are changed by atomic operations instead of under the mutex.
 */
#include "dravisk/model/hwdata.h"
#include "dravisk/model/mutexnames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kSpeedOfLight = 299792458.0;  // m/s

}  // namespace

CHwData::CHwData(uint16_t n) : CDataObject(n)
{
    SharedMemory_st* base = getBaseOfSharedMemAddr();
    // The addresses of the four slots are looked up once here; Hw() and Mini() afterwards only
    // index these arrays with the result of SlotOf.
    for (int s = 0; s < kNumTraceSlots; ++s) {
        m_mini[s] = &base->miniHw[s];
        m_hw[s] = GetHwDataAddr(static_cast<int16_t>(s));
    }
    // There is no fifth trace: a word above 3 is left from a damaged record.
    if (StoredCurrentTrace() > 3)
        SetCurrentTrace(0);
    m_mutex = OpenRecordMutex(kHwDataMutex);
}

// Runs change on the slot's record while the mutex is held, so a lambda that also writes the
// global DSP block changes both in one locked step. A negative trace passes the range check and is
// resolved by Hw(). On a refused index or a lock time-out, change does not run and no event is
// sent.
template <typename Change>
int16_t CHwData::SetSlotField(int16_t trace, bool signal, Change change)
{
    if (trace > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    change(*Hw(trace));
    if (signal)
        SendEvent(EV_MEAS_PARAMS);
    return 0;
}

// Clears the current trace's slot only; its mini record, the other slots and the global record
// keep their contents, and no event is sent.
int16_t CHwData::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    std::memset(static_cast<void*>(Hw(-1)), 0, sizeof(HwData_st));
    return 0;
}

int16_t CHwData::SetHwData(const HwData_st* in, int16_t trace)
{
    if (trace > 3)
        return 1;
    // The callback raises the event that GetParamsEventHandle subscribes to. The mini record is
    // not rebuilt from the new data here.
    return CopyRecordLocked(m_mutex, Hw(trace), in, [this] { SendEvent(EV_MEAS_PARAMS); });
}

// Unlike the inline getters of single fields, this one refuses an index above 3 and leaves out
// untouched.
int16_t CHwData::GetHwData(HwData_st* out, int16_t trace) const
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_mutex, out, Hw(trace));
}

// Overwrites only the fields that come from the global record; filter, average count, measurement
// mode and fibre type stay as the setters left them. It locks the mutex itself, so the block
// setters call it after their own locked copy has ended. It sends no event.
int16_t CHwData::Update(int16_t trace)
{
    if (trace > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    const HwInternalData_st* global = GetHwInternalAddr();
    const Calibration_st& cal = global->calibration;
    const Set_DSP_RAM_st& dsp = global->dspRam;
    const DSP_Result_st& result = global->dspResult;
    HwData_st* hw = Hw(trace);

    // The board knows two channels; any other word names the first.
    const int channel = int32_t{dsp.wavelengthChannel} == 1 ? 1 : 0;
    hw->laserWavelength = static_cast<uint16_t>(int32_t{cal.channel[channel].wavelength});
    hw->clipLevel = static_cast<uint16_t>(int32_t{cal.clipLevel});
    hw->noiseFloor = static_cast<uint16_t>(int32_t{result.noiseFloor});
    hw->lastEvent = static_cast<uint16_t>(int32_t{result.lengthEstimate});
    // The factors are multiplied as unsigned numbers, where overflow is defined, and the low 16
    // bits are kept: 20 updates of 250 ms give 5000.
    hw->measTime = static_cast<uint16_t>(static_cast<uint32_t>(int32_t{result.updateCount}) *
                                         static_cast<uint32_t>(int32_t{dsp.displayUpdateTime}));
    hw->stitchIndex = static_cast<uint16_t>(int32_t{result.stitchIndex});
    // The mini record is the current trace's, whichever slot was refreshed.
    FillMiniHw(hw);
    return 0;
}

int16_t CHwData::FillMiniHw(const HwData_st* h)
{
    if (!h)
        return 1;
    uint32_t depth = 0;
    uint16_t bandwidth = 0, noise = 0, att = 0, ripple = 0;
    // Only four of the slot's fields need arithmetic; the working parameters are read inside the
    // call, so the same slot can give another noise value after the pulse width or sample distance
    // has changed.
    TALVERN2Mini(h->filter, h->receiverBandwidth, h->noiseFloor, h->laserWavelength, depth, bandwidth, noise,
                 att, ripple);
    MiniHw_st* mini = Mini(SlotOf(-1));
    // 1550 becomes 15500.
    mini->wavelength = static_cast<uint16_t>(h->laserWavelength * 10);  // 0.1 nm
    mini->averageCount = h->averageCount;
    mini->clipLevel = h->clipLevel;
    mini->noiseFloor = noise;
    mini->lastEvent = h->lastEvent;
    mini->receiverBandwidth = bandwidth;
    mini->averageCount2 = h->averageCount;
    mini->filterDepth = depth;
    mini->dataSpacing = h->dataSpacing;
    mini->stitchIndex = h->stitchIndex;
    mini->measMode = h->measMode;
    mini->fiberType = h->fiberType;
    mini->scatterFactor = h->scatterFactor;
    mini->rlFrontConnector = h->rlFrontConnector;
    mini->fiberAttenuation = att;
    mini->fiberRipple = ripple;
    return 0;
}

int16_t CHwData::TALVERN2Mini(uint32_t filter, uint16_t bandwidthCode, uint16_t noiseFloor, uint16_t wavelength,
                              uint32_t& depth, uint16_t& bandwidth, uint16_t& correctedNoise, uint16_t& fiberAtt,
                              uint16_t& fiberRipple) const
{
    // Averaging depths (A, B) and the pulse-filter percentage (C).
    uint64_t a = filter & 0xFF;
    uint64_t b = (filter >> 8) & 0xFF;
    const uint64_t c = (filter >> 16) & 0xFF;
    // The largest of the three bytes, held within 2 to 40: a filter of 0x320410 has A = 16, B = 4
    // and C = 50, so the depth is 40; a filter of 0 gives 2.
    depth = static_cast<uint32_t>(std::clamp<uint64_t>(std::max({a, b, c}), 2, 40));

    // Code 1 and every unlisted code share the default of 2700.
    switch (bandwidthCode) {
    case 0: bandwidth = 700; break;
    case 2: bandwidth = 5200; break;
    case 3: bandwidth = 12000; break;
    default: bandwidth = 2700; break;
    }

    // The pulse in samples: the fibre the pulse covers on the way out and
    // back, c * pw / (2 n), over the sample distance.
    const MeasParameters_st* work = GetWorkParamsAddr();
    const double n = static_cast<double>(uint32_t{work->sectors[0].refractiveIndex});      // x 100,000
    const double sd = static_cast<double>(uint32_t{work->sectors[0].sampleDistance});      // 1/1000 mm
    const double pw = static_cast<double>(uint16_t{work->pulseWidth});                     // ns
    const double d = sd * n * 2.0;
    // The factor 100 gathers the units: 1e-9 for ns, 1e5 for the scaled index and 1e6 for the
    // distance in 1/1000 mm. With pw = 100, n = 150000 and sd = 1000000 the result is 9.99
    // samples, rounded to 10 below. A zero index or distance gives 0 instead of a division by
    // zero.
    const double pulseSamples = d != 0.0 ? pw * 100.0 * kSpeedOfLight / d : 0.0;

    // From here on a is the smaller depth, so a / b below is 1 when both are equal and 0
    // otherwise.
    if (a > b)
        std::swap(a, b);
    // 32-bit unsigned arithmetic as the instrument's; a pulse beyond it
    // (a sample distance near 0) saturates instead of wrapping.
    const double rounded = std::floor(pulseSamples + 0.5);
    constexpr double kMax = std::numeric_limits<uint32_t>::max();
    uint64_t p = rounded >= kMax ? static_cast<uint64_t>(kMax) : static_cast<uint64_t>(rounded);
    // Takes C percent of the pulse, rounding down: 50 percent of 10 samples is 5. The product is
    // formed in 64 bits, so it cannot overflow before the limit is applied.
    p = std::min<uint64_t>(c * p / 100, std::numeric_limits<uint32_t>::max());
    // A filter that is switched on but rounds down to nothing, such as 30 percent of 3 samples,
    // still counts as 2 samples.
    if (c != 0 && p == 0)
        p = 2;
    if (a == 0)
        a = 1;
    // b is a divisor in the next step and must not be 0; raising both keeps a no larger than b.
    if (b == 0)
        b = 1;
    // With a = 4, b = 16 and p = 5 this is 64 / 7 + 5 + 0 = 9 + 5 = 14 in integer division. Being
    // at least 1, it keeps the logarithm below from going negative.
    const uint64_t samples = (4 * b) / (p + 2) + p + a / b;  // at least 1
    const double nd = static_cast<double>(samples);
    // For 14 samples: 1.146 * 1.529 * 2150, so about 3768 is added to the noise floor.
    const double correction = std::log10(nd) * (std::exp(-nd / 22.0) + 1.0) * 2150.0;
    correctedNoise = static_cast<uint16_t>(noiseFloor + static_cast<uint32_t>(correction));

    // Both bounds of each window are excluded: 1310 gets 1500 and 100, while 1300 or 1625 falls
    // through to the last branch.
    if (wavelength > 1300 && wavelength < 1320) {
        fiberAtt = 1500;
        fiberRipple = 100;
    } else if (wavelength > 1540 && wavelength < 1560) {
        fiberAtt = 1000;
        fiberRipple = 150;
    } else if (wavelength > 1640 && wavelength < 1660) {
        fiberAtt = 1250;
        fiberRipple = 150;
    } else {
        fiberAtt = 1500;
        fiberRipple = 150;
    }
    return 0;
}

int16_t CHwData::GetMiniHW(MiniHw_st* out) const
{
    if (!out)
        return 1;
    std::memcpy(static_cast<void*>(out), Mini(SlotOf(-1)), sizeof(MiniHw_st));
    return 0;
}

// memmove allows in to overlap the record itself. The values last until the next FillMiniHw for
// this trace, which rewrites the fields it derives.
int16_t CHwData::SetMiniHW(const MiniHw_st* in)
{
    if (!in)
        return 1;
    std::memmove(static_cast<void*>(Mini(SlotOf(-1))), in, sizeof(MiniHw_st));
    return 0;
}

// --- global blocks ---------------------------------------------------------

int16_t CHwData::SetCalibration(const Calibration_st* in)
{
    // A failed copy returns before Update, so the slot is never refreshed from a block that was
    // not stored. The other block setters follow the same order.
    if (CopyRecordLocked(m_mutex, &GetHwInternalAddr()->calibration, in))
        return 1;
    Update(-1);
    return 0;
}

int16_t CHwData::GetCalibration(Calibration_st* out) const
{
    return CopyRecordLocked(m_mutex, out, &GetHwInternalAddr()->calibration);
}

int16_t CHwData::SetDSPRAM(const Set_DSP_RAM_st* in)
{
    if (CopyRecordLocked(m_mutex, &GetHwInternalAddr()->dspRam, in))
        return 1;
    Update(-1);
    return 0;
}

int16_t CHwData::GetDSPRAM(Set_DSP_RAM_st* out) const
{
    return CopyRecordLocked(m_mutex, out, &GetHwInternalAddr()->dspRam);
}

int16_t CHwData::SetDSPResult(const DSP_Result_st* in)
{
    if (CopyRecordLocked(m_mutex, &GetHwInternalAddr()->dspResult, in))
        return 1;
    Update(-1);
    return 0;
}

int16_t CHwData::GetDSPResult(DSP_Result_st* out) const
{
    return CopyRecordLocked(m_mutex, out, &GetHwInternalAddr()->dspResult);
}

int16_t CHwData::SetHwInfo(const HW_Info_st* in)
{
    if (CopyRecordLocked(m_mutex, &GetHwInternalAddr()->info, in))
        return 1;
    Update(-1);
    return 0;
}

int16_t CHwData::GetHwInfo(HW_Info_st* out) const
{
    return CopyRecordLocked(m_mutex, out, &GetHwInternalAddr()->info);
}

// Replaces calibration, DSP block, result and texts in one locked copy, so a single Update then
// sees them all together.
int16_t CHwData::SetHwInternals(const HwInternalData_st* in)
{
    if (CopyRecordLocked(m_mutex, GetHwInternalAddr(), in))
        return 1;
    Update(-1);
    return 0;
}

int16_t CHwData::GetHwInternals(HwInternalData_st* out) const
{
    return CopyRecordLocked(m_mutex, out, GetHwInternalAddr());
}

// --- texts -----------------------------------------------------------------

int16_t CHwData::SetText(char* field, std::size_t width, const char* text)
{
    if (!text)
        return 1;
    // Read no further than the caller's terminator: its buffer may be short.
    const std::size_t length = strnlen(text, width);
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Clearing first removes the tail of a longer old text, and an empty text leaves the field all
    // zeros. A text that fills the whole width is stored without a terminator. The text must not
    // lie in the field itself, since it would be cleared before it is copied.
    std::memset(field, 0, width);
    std::memcpy(field, text, length);
    return 0;
}

// Generates one setter and getter pair per text field; member must be a char array, because sizeof
// supplies the width. The getter takes no lock and adds no terminator, so out must hold the full
// width and may come back without a NUL.
#define OTDR_TEXT(Set, Get, member)                                       \
    int16_t CHwData::Set(const char* text)                               \
    {                                                                     \
        HW_Info_st& info = GetHwInternalAddr()->info;                     \
        return SetText(info.member, sizeof info.member, text);            \
    }                                                                     \
    int16_t CHwData::Get(char* out) const                                \
    {                                                                     \
        if (!out)                                                         \
            return 1;                                                     \
        const HW_Info_st& info = GetHwInternalAddr()->info;               \
        std::memcpy(out, info.member, sizeof info.member);                \
        return 0;                                                         \
    }
OTDR_TEXT(SetInstrument, GetInstrument, instrument)
OTDR_TEXT(SetSerialNumber, GetSerialNumber, serialNumber)
OTDR_TEXT(SetCalibrationDate, GetCalibrationDate, calibrationDate)
OTDR_TEXT(SetModuleType, GetModuleType, moduleType)
OTDR_TEXT(SetModuleNumber, GetModuleNumber, moduleNumber)
OTDR_TEXT(SetDSPSWRevision, GetDSPSWRevision, dspSwRev)
#undef OTDR_TEXT

namespace {
constexpr std::size_t kFirmwareChars = 5;  // of the 8-byte field
}

int16_t CHwData::SetFirmwareRev(const char* text)
{
    if (!text)
        return 1;
    // The extra zero byte ends the shortened text, which stops SetText inside this buffer although
    // the field is wider: "12.34.56" is stored as "12.34".
    char cut[kFirmwareChars + 1] = {};
    std::memcpy(cut, text, strnlen(text, kFirmwareChars));
    HW_Info_st& info = GetHwInternalAddr()->info;
    return SetText(info.firmwareRev, sizeof info.firmwareRev, cut);
}

int16_t CHwData::GetFirmwareRev(char* out) const
{
    if (!out)
        return 1;
    const HW_Info_st& info = GetHwInternalAddr()->info;
    std::memcpy(out, info.firmwareRev, kFirmwareChars);
    // Eight bytes are written in all, so out must hold the whole field and not just the five
    // characters.
    std::memset(out + kFirmwareChars, 0, sizeof info.firmwareRev - kFirmwareChars);
    return 0;
}

// --- slot fields -----------------------------------------------------------

int16_t CHwData::SetReceiverBandwidth(uint16_t code, int16_t trace)
{
    return SetSlotField(trace, true, [&](HwData_st& hw) { hw.receiverBandwidth = code; });
}

// The time also goes to the DSP block, but the next Update replaces the slot's value with update
// count times display update time.
int16_t CHwData::SetMeasTime(uint16_t time, int16_t trace)
{
    return SetSlotField(trace, true, [&](HwData_st& hw) {
        hw.measTime = time;
        GetHwInternalAddr()->dspRam.measTime = time;
    });
}

int16_t CHwData::SetFilter(uint32_t filter, int16_t trace)
{
    return SetSlotField(trace, true, [&](HwData_st& hw) {
        hw.filter = filter;
        // The cast changes only the type; the three filter bytes that TALVERN2Mini takes apart
        // stay the same.
        GetHwInternalAddr()->dspRam.filter = static_cast<int32_t>(filter);
    });
}

// The copy in the DSP block is the one Update multiplies with, so a new interval affects the next
// computed measuring time.
int16_t CHwData::SetDisplayUpdateTime(uint16_t ms, int16_t trace)
{
    return SetSlotField(trace, true, [&](HwData_st& hw) {
        hw.displayUpdateTime = ms;
        GetHwInternalAddr()->dspRam.displayUpdateTime = ms;
    });
}

int16_t CHwData::SetMeasurementMode(meas_mode mode, int16_t trace)
{
    // The macro line is written only after a successful change, and after SetSlotField has
    // released the mutex. With trace 2 current, both 2 and -1 are recorded as -1, while 0 is
    // recorded as 0.
    const int16_t result = SetSlotField(trace, true, [&](HwData_st& hw) { hw.measMode = mode; });
    if (result == 0) {
        // The current trace is recorded as -1 so that a macro played on
        // another trace still sets the one it measures.
        const int written = trace < 0 || trace == static_cast<int16_t>(GetCurrentTrace()) ? -1 : trace;
        WriteMacroLine(ML_SET_MEASUREMENT_MODE, {static_cast<int>(mode), written});
    }
    return result;
}

int16_t CHwData::SetFiberType(fiber_type type, int16_t trace)
{
    // An unknown type is replaced, not refused, so the call still returns 0.
    const fiber_type stored = type >= FIBER_SINGLEMODE && type <= FIBER_TYPE_4 ? type : FIBER_SINGLEMODE;
    return SetSlotField(trace, true, [&](HwData_st& hw) { hw.fiberType = stored; });
}

int16_t CHwData::SetScatterFactor(int32_t factor, int16_t trace)
{
    return SetSlotField(trace, true, [&](HwData_st& hw) { hw.scatterFactor = static_cast<uint32_t>(factor); });
}

// Sends no event, so subscribers are not told of a new count; the mini record receives it in both
// of its count fields at the next refresh.
int16_t CHwData::SetAverageCnt(uint16_t count, int16_t trace)
{
    return SetSlotField(trace, false, [&](HwData_st& hw) { hw.averageCount = count; });
}

int16_t CHwData::SetRLFrontConnector(uint16_t value)
{
    Hw(-1)->rlFrontConnector = value;
    return 0;
}

// --- options and tables ----------------------------------------------------

int16_t CHwData::SetOption(uint8_t bit, int on)
{
    // Processes set different bits of the one byte: no change may be lost.
    std::atomic_ref<uint8_t> options(GetIoHandleAddr()->options);
    if (on)
        options.fetch_or(bit);
    else
        options.fetch_and(static_cast<uint8_t>(~bit));
    return 0;
}

// Returns the mask value itself when the option is set, not 1, so callers should test for nonzero.
int CHwData::GetOption(uint8_t bit) const
{
    return std::atomic_ref<uint8_t>(GetIoHandleAddr()->options).load() & bit;
}

int16_t CHwData::SetRLTable(const uint16_t* table)
{
    // The count itself is checked, not 2n+1 in 16 bits (which wraps).
    if (!table || table[0] < 1 || table[0] > kMaxReturnLossEntries)
        return 2;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    ReturnLossTable_st* rl = GetReturnLossTableAddr();
    // Copies the count word and two words per pair: 3 pairs are 7 words or 14 bytes. Older pairs
    // behind them remain in the table, but GetRLTable stops at the count.
    std::memcpy(reinterpret_cast<uint8_t*>(rl), table, (2u * table[0] + 1) * sizeof(uint16_t));
    return 0;
}

uint16_t CHwData::GetRLTable(uint16_t* out) const
{
    if (!out)
        return 0;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 0;
    const ReturnLossTable_st* rl = GetReturnLossTableAddr();
    // A damaged record must not make us copy past the table.
    const uint16_t n = std::min<uint16_t>(uint16_t{rl->count}, kMaxReturnLossEntries);
    // Each pair takes 4 bytes. out must have room for kMaxReturnLossEntries pairs, as the caller
    // learns the number only afterwards; 0 can mean an empty table as well as a failure.
    std::memcpy(out, rl->entries, 4u * n);
    return n;
}

uint16_t CHwData::GetHwLaserWavelength(uint16_t channel) const
{
    if (channel > 1)
        return 0;
    return static_cast<uint16_t>(int32_t{GetHwInternalAddr()->calibration.channel[channel].wavelength});
}

uint16_t CHwData::GetHwPulseWidths(uint16_t* out) const
{
    if (!out)
        return 0;
    const Calibration_st& cal = GetHwInternalAddr()->calibration;
    // A negative count becomes 0 and one that is too large is cut, so the loop stays inside both
    // arrays.
    const int32_t count = std::clamp<int32_t>(int32_t{cal.numPulseWidths}, 0, kNumCalPulseWidths);
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(int32_t{cal.pulseWidths[i]});
    return static_cast<uint16_t>(count);
}

// The local static is constructed once per process, on the first call, and C++ makes that safe
// when several threads arrive together.
CHwData& LibraryHwData()
{
    static CHwData object(0);
    return object;
}
