/*
 * Keeps the measurement parameters in shared memory and starts and stops measurements with them.
 * Setters write either the working copy or a trace slot under the parameter mutex, and where a
 * change would make an event table or a continued average stale, they mark it before letting go.
 * StartMeasurement copies the working copy into the current slot, raises the shared started flag
 * under a second mutex, then prepares the slot's header, document and reduced parameters and sends
 * the start event. StopMeasurement lowers that flag again. Because the records are shared between
 * processes, a pointer or value read without the mutex can change at any moment.
 */
#include "dravisk/model/measparameters.h"
#include "dravisk/model/mutexnames.h"

#include "dravisk/model/process_state.h"
#include "platform/sysclock/sysclock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>


namespace {

// The sector setters' number; the table has no 21st sector.
bool BadSector(uint16_t n)
{
    // With 20 sectors, 19 passes and 20 is refused. The number is unsigned, so no check for
    // negative values is needed.
    return n >= kNumSectors;
}

// Calibration channels closer than this share a sector table.
constexpr int kSameChannelNm = 20;

// A measurement's time stamp: the instrument's clock, which the date-and-time
// dialog sets.
uint32_t Now()
{
    return static_cast<uint32_t>(sysclock::Now());
}

}  // namespace

// The two mutexes guard different things: the first the parameter records, the second only the
// change between idle and measuring. A start waiting for the second does not hold up the setters.
CMeasParameters::CMeasParameters(uint16_t n)
    : CDataObject(n),
      m_mutex(OpenRecordMutex(kMeasParamsMutex)),
      m_stateMutex(OpenRecordMutex(kMeasStateMutex))
{
    OpenGlobalEvent(EV_AUTO_MEAS);
}

// An index above 3 is clamped here, so 7 reads slot 3. Target sends the same 7 to the current
// slot, so a value written with such an index is not necessarily the one read back with it.
MeasParameters_st* CMeasParameters::Params(int16_t t) const
{
    if (t < 0)
        return GetWorkParamsAddr();
    return GetMeasParamsAddr(t > 3 ? 3 : t);
}

MeasParameters_st* CMeasParameters::Target(int16_t t) const
{
    if (t < 0)
        return GetWorkParamsAddr();
    return GetMeasParamsAddr(t > 3 ? -1 : t);
}

// Callers compare old and new values, so they must call this before they overwrite the record. It
// acts on the current trace whichever record is being written, and with changed false an earlier
// mark stays. A trace with 5 events becomes outdated; one with 0 has no table to renew and gets
// EVTAB_NONE.
void CMeasParameters::Outdate(bool changed)
{
    if (!changed)
        return;
    // The scan worker then makes a new table instead of recalculating.
    const uint16_t events = GetTraceHeaderAddr(-1)->numEvents;
    GetScanTraceAddr(-1)->evTabState = events >= 1 ? EVTAB_OUTDATED : EVTAB_NONE;
}

// StartMeasurement reads this flag: while it is nonzero the average count and measuring mode are
// kept. Clearing it makes the next start count from 0, so that averages taken with different
// parameters are not mixed.
void CMeasParameters::ClearContinue()
{
    GetHwInternalAddr()->dspRam.directMode = 0;
}

// For callers that replace a whole record: any value in it may have changed, so the event of each
// parameter group goes out.
void CMeasParameters::SendAllParameterEvents() const
{
    SendEvent(EV_MEAS_PARAMS);
    SendEvent(EV_REF_INDEX);
    SendEvent(EV_AUTO_MEAS);
    SendEvent(EV_AVG_TIME);
    SendEvent(EV_SCATTER);
}

// Needs start indexes in ascending order. With starts 0, 1000 and then the end mark, sample 999
// gives sector 0, while 1000 and 1500 give sector 1. The walk counts one past the match, hence i -
// 1; a sample before the first start leaves i at 0 and gets sector 0. The bound is tested first so
// that entry 20 is never read.
uint16_t CMeasParameters::SectorOf(const RefIndex_st* sectors, uint32_t s)
{
    // A full table has no end mark: the walk stops at the 20th sector.
    uint16_t i = 0;
    while (i < kNumSectors && sectors[i].startIndex != kSectorEndMark && sectors[i].startIndex <= s)
        ++i;
    return i == 0 ? 0 : static_cast<uint16_t>(i - 1);
}

// --- single values ---------------------------------------------------------

int16_t CMeasParameters::SetStartValue(int32_t v, int16_t t)
{
    {
        // The inner block ends the lock before the macro line is written, so that work does not
        // keep other processes waiting for the mutex. A time-out returns before that, so a refused
        // change leaves no macro line.
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        MeasParameters_st* p = Target(t);
        // Must come before the assignment, since afterwards old and new value would be equal and
        // the event table would pass as current.
        Outdate(p->startValue != v);
        p->startValue = v;
        ClearContinue();
        SendEvent(EV_MEAS_PARAMS);
    }
    WriteMacroLine(ML_SET_START_VALUE, {int64_t{v}, int64_t{t}});
    return 0;
}

int16_t CMeasParameters::SetStopValue(uint32_t v, int16_t t)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        MeasParameters_st* p = Target(t);
        Outdate(p->stopValue != v);
        p->stopValue = v;
        ClearContinue();
        SendEvent(EV_MEAS_PARAMS);
    }
    WriteMacroLine(ML_SET_STOP_VALUE, {int64_t{v}, int64_t{t}});
    return 0;
}

int16_t CMeasParameters::SetPulseWidth(uint16_t v, int16_t t)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        MeasParameters_st* p = Target(t);
        Outdate(p->pulseWidth != v);
        p->pulseWidth = v;
        ClearContinue();
        SendEvent(EV_MEAS_PARAMS);
    }
    WriteMacroLine(ML_SET_PULSE_WIDTH, {int64_t{v}, int64_t{t}});
    return 0;
}

// A slot from 0 to 3 other than the current one gets just its wavelength field changed. Any other
// index switches the working copy, including its sector table, and a non-negative one also updates
// the current slot's wavelength. Zero is refused.
int16_t CMeasParameters::SetWavelength(uint16_t v, int16_t t)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        if (v == 0)
            return 1;
        const uint16_t current = SlotOf(-1);
        if (t >= 0 && t <= 3 && t != current) {
            // A trace other than the current one keeps its tables.
            GetMeasParamsAddr(t)->wavelength = v;
        } else {
            MeasParameters_st* work = GetWorkParamsAddr();
            // Without a change of wavelength there is no table to exchange: the call succeeds with
            // no event, no macro line and the continue flag left as it was.
            if (v == work->wavelength)
                return 0;
            // Each calibration channel keeps the sectors last used near its
            // wavelength: store them for the old one, take them for the new.
            RefIndex_st taken[kNumSectors];
            // The new table is copied out first, because the lookup depends on the old wavelength
            // still being in the working copy and its result may point into a table that the loop
            // below overwrites. With channels at 1310 and 1550 and a change from 1310 to 1550,
            // saved table 1 is taken, the working table goes to saved table 0, and the taken one
            // becomes the working table.
            std::memcpy(taken, SectorsAtWavelength(v), sizeof taken);
            const int old = work->wavelength;
            work->wavelength = v;
            if (t >= 0)
                GetMeasParamsAddr(current)->wavelength = v;
            SharedMemory_st* base = getBaseOfSharedMemAddr();
            // If both channels lie near the old wavelength, both saved tables receive the working
            // sectors. If neither does, nothing is saved.
            for (int c = 0; c < 2; ++c) {
                if (SameChannel(ChannelWavelength(c), old))
                    std::memcpy(base->savedSectors[c], work->sectors, sizeof work->sectors);
            }
            std::memcpy(work->sectors, taken, sizeof taken);
        }
        ClearContinue();
        SendEvent(EV_MEAS_PARAMS);
    }
    WriteMacroLine(ML_SET_WAVELENGTH, {int64_t{v}, int64_t{t}});
    return 0;
}

int16_t CMeasParameters::SetOptimization(meas_optimization v, int16_t t)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        MeasParameters_st* p = Target(t);
        Outdate(p->optimization != v);
        p->optimization = v;
        ClearContinue();
        SendEvent(EV_MEAS_PARAMS);
    }
    WriteMacroLine(ML_SET_OPTIMIZATION, {static_cast<int>(v), static_cast<int>(t)});
    return 0;
}

// The event table stays valid here: the state decides how the next measurement runs and is not
// compared with the trace already taken.
int16_t CMeasParameters::SetMeasurementState(meas_state v, int16_t t)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        Target(t)->measState = v;
        ClearContinue();
        SendEvent(EV_MEAS_PARAMS);
    }
    WriteMacroLine(ML_SET_MEASUREMENT_STATE, {static_cast<int>(v), static_cast<int>(t)});
    return 0;
}

// Announced with its own event instead of EV_MEAS_PARAMS. The event table is not touched here;
// FlushParameters marks it at the next start if the mode is AUTO_MEAS_FULL.
int16_t CMeasParameters::SetAutoMeasurement(auto_measurement v, int16_t t)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        Target(t)->autoMeasurement = v;
        ClearContinue();
        SendEvent(EV_AUTO_MEAS);
    }
    WriteMacroLine(ML_SET_AUTO_MEASUREMENT, {static_cast<int>(v), static_cast<int>(t)});
    return 0;
}

int16_t CMeasParameters::SetAveragingTime(uint16_t seconds)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        // The continue flag stays: a longer time is how averaging is continued.
        GetWorkParamsAddr()->averagingTime = seconds;
        SendEvent(EV_AVG_TIME);
    }
    WriteMacroLine(ML_SET_AVERAGING_TIME, {int64_t{seconds}});
    return 0;
}

// Any nonzero argument is stored as 1. Applies to the working copy only and writes no macro line.
int16_t CMeasParameters::SetMasking(int on)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    GetWorkParamsAddr()->masking = on ? 1 : 0;
    ClearContinue();
    SendEvent(EV_MEAS_PARAMS);
    return 0;
}

// Call this after the other parameters are set: each setter that goes through ClearContinue resets
// the flag, and the next start would then begin a new average.
int16_t CMeasParameters::SetContinueMeasurement(int on)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    GetHwInternalAddr()->dspRam.directMode = on;
    return 0;
}

// An atomic read, because the flag is changed by other processes and is polled without a lock.
// StartMeasurement and StopMeasurement therefore test it again once they hold the state mutex.
uint16_t CMeasParameters::MeasurementStarted() const
{
    return std::atomic_ref<uint16_t>(getBaseOfSharedMemAddr()->measStarted).load();
}

// --- sectors ---------------------------------------------------------------

int16_t CMeasParameters::SetRefIndexesStruct(const RefIndex_st* r, uint16_t n, int16_t t)
{
    // The number is checked before the sector's address is formed, as that address would otherwise
    // lie beyond the table. The function passed along clears the continue flag and sends the event
    // as part of the locked copy.
    if (BadSector(n))
        return 1;
    return CopyRecordLocked(m_mutex, &Target(t)->sectors[n], r, [this] {
        ClearContinue();
        SendEvent(EV_REF_INDEX);
    });
}

int16_t CMeasParameters::SetRefIndexes(const RefIndex_st* table, int16_t t)
{
    if (!table)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // The source may be a table inside the same record, as GetRefIndexesPointer hands out, so an
    // overlapping copy must work. The caller's table must have all 20 entries, even if its end
    // mark comes early.
    std::memmove(Target(t)->sectors, table, sizeof(RefIndex_st) * kNumSectors);
    ClearContinue();
    SendEvent(EV_REF_INDEX);
    return 0;
}

int16_t CMeasParameters::SetRefrIndex(uint32_t v, uint16_t n)
{
    if (BadSector(n))
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    GetWorkParamsAddr()->sectors[n].refractiveIndex = v;
    ClearContinue();
    SendEvent(EV_REF_INDEX);
    return 0;
}

// The sample is looked up in the working copy's table while the mutex is held, so the sector found
// and the sector written belong to the same table.
int16_t CMeasParameters::SetRefrIndexSam(uint32_t v, uint32_t sample)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    MeasParameters_st* work = GetWorkParamsAddr();
    work->sectors[SectorOf(work->sectors, sample)].refractiveIndex = v;
    ClearContinue();
    SendEvent(EV_REF_INDEX);
    return 0;
}

int16_t CMeasParameters::SetScatterCoeff(uint32_t v, uint16_t n)
{
    if (BadSector(n))
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    GetWorkParamsAddr()->sectors[n].scatterCoefficient = v;
    ClearContinue();
    SendEvent(EV_SCATTER);
    return 0;
}

int16_t CMeasParameters::SetScatterCoeffSam(uint32_t v, uint32_t sample)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    MeasParameters_st* work = GetWorkParamsAddr();
    work->sectors[SectorOf(work->sectors, sample)].scatterCoefficient = v;
    ClearContinue();
    SendEvent(EV_SCATTER);
    return 0;
}

int16_t CMeasParameters::SetSampleDistance(uint32_t v, uint16_t n)
{
    if (BadSector(n))
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Set by the measurement set-up itself: a continued measurement keeps it.
    GetWorkParamsAddr()->sectors[n].sampleDistance = v;
    SendEvent(EV_REF_INDEX);
    return 0;
}

int16_t CMeasParameters::SetSampleDistanceSam(uint32_t v, uint32_t sample)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    MeasParameters_st* work = GetWorkParamsAddr();
    work->sectors[SectorOf(work->sectors, sample)].sampleDistance = v;
    ClearContinue();
    SendEvent(EV_REF_INDEX);
    return 0;
}

// Keep the start indexes ascending when changing one: SectorOf stops at the first sector that
// starts after the sample and would not reach those behind it.
int16_t CMeasParameters::SetRefIndexStartIndex(uint16_t i, uint16_t n)
{
    if (BadSector(n))
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    GetWorkParamsAddr()->sectors[n].startIndex = i;
    ClearContinue();
    SendEvent(EV_REF_INDEX);
    return 0;
}

// Sectors 2 to 19 keep their contents but are out of reach, since SectorOf stops at the mark in
// sector 1 and gives 0 for every sample. The saved tables are included so that a later
// SetWavelength cannot bring a second sector back.
int16_t CMeasParameters::ClearSecondSectors()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    auto clear = [](RefIndex_st* sectors) {
        sectors[1].startIndex = kSectorEndMark;
        sectors[1].startPosition = 0;
    };
    clear(GetWorkParamsAddr()->sectors);
    for (auto& saved : getBaseOfSharedMemAddr()->savedSectors)
        clear(saved);
    for (int16_t slot = 0; slot < kNumTraceSlots; ++slot)
        clear(GetMeasParamsAddr(slot)->sectors);
    SendEvent(EV_REF_INDEX);
    return 0;
}

// Start position and start index are independent fields. Changing the position does not move the
// sector for SectorOf, which looks at the index only.
int16_t CMeasParameters::SetRefIndexStartPos(int32_t pos, uint16_t n)
{
    if (BadSector(n))
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    GetWorkParamsAddr()->sectors[n].startPosition = pos;
    ClearContinue();
    SendEvent(EV_REF_INDEX);
    return 0;
}

// A result of 0 can mean a refused sector number or a stored 0; the caller cannot tell them apart.
uint32_t CMeasParameters::GetSampleDistance(uint16_t n, int16_t t) const
{
    return BadSector(n) ? 0 : uint32_t{Params(t)->sectors[n].sampleDistance};
}

uint16_t CMeasParameters::GetRefIndexStartIndex(uint16_t n, int16_t t) const
{
    return BadSector(n) ? 0 : uint16_t{Params(t)->sectors[n].startIndex};
}

int32_t CMeasParameters::GetRefIndexStartPos(uint16_t /*unused*/, uint16_t n, int16_t t) const
{
    return BadSector(n) ? 0 : int32_t{Params(t)->sectors[n].startPosition};
}

uint32_t CMeasParameters::GetRefrIndex(uint16_t n) const
{
    return BadSector(n) ? 0 : uint32_t{GetWorkParamsAddr()->sectors[n].refractiveIndex};
}

uint32_t CMeasParameters::GetScatterCoeff(uint16_t n) const
{
    return BadSector(n) ? 0 : uint32_t{GetWorkParamsAddr()->sectors[n].scatterCoefficient};
}

uint32_t CMeasParameters::GetRefrIndexSam(uint32_t sample) const
{
    const MeasParameters_st* work = GetWorkParamsAddr();
    return work->sectors[SectorOf(work->sectors, sample)].refractiveIndex;
}

uint32_t CMeasParameters::GetScatterCoeffSam(uint32_t sample) const
{
    const MeasParameters_st* work = GetWorkParamsAddr();
    return work->sectors[SectorOf(work->sectors, sample)].scatterCoefficient;
}

// The sector number comes from the working copy, the distance from record t. The division drops
// the fraction: a stored 81950 gives 81. The 16-bit result holds distances below 65536000.
uint16_t CMeasParameters::GetSampleDistanceSam(uint32_t sample, int16_t t) const
{
    const uint16_t n = SectorOf(GetWorkParamsAddr()->sectors, sample);
    return static_cast<uint16_t>(uint32_t{Params(t)->sectors[n].sampleDistance} / 1000);
}

// --- whole records ---------------------------------------------------------

int16_t CMeasParameters::Copy(uint16_t n)
{
    // Replaces the whole working copy, sectors included, but leaves the saved tables of the
    // calibration channels alone.
    if (n > 3)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    std::memcpy(GetWorkParamsAddr(), GetMeasParamsAddr(static_cast<int16_t>(n)), sizeof(MeasParameters_st));
    ClearContinue();
    SendAllParameterEvents();
    return 0;
}

int16_t CMeasParameters::SetParameters(const MeasParameters_st* p, int16_t t)
{
    if (!p)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // For the working copy the comparison is with the current slot, not with the record being
    // replaced, because the event table was made from the current trace. It has to precede the
    // copy.
    const MeasParameters_st* compared = t < 0 ? GetMeasParamsAddr(-1) : Target(t);
    Outdate(p->startValue != compared->startValue || p->stopValue != compared->stopValue ||
            p->pulseWidth != compared->pulseWidth);
    std::memmove(Target(t), p, sizeof(MeasParameters_st));
    ClearContinue();
    SendAllParameterEvents();
    return 0;
}

// Unlike the version with a trace index, this one does not mark the event table; the comparison in
// FlushParameters catches the differences when a measurement starts.
int16_t CMeasParameters::SetParameters(const MeasParameters_st* p)
{
    if (!p)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    std::memmove(GetWorkParamsAddr(), p, sizeof(MeasParameters_st));
    ClearContinue();
    SendAllParameterEvents();
    return 0;
}

// Sends no events, so whoever shows these values must be told separately or wait for the next
// setter.
int16_t CMeasParameters::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    std::memset(static_cast<void*>(GetWorkParamsAddr()), 0, sizeof(MeasParameters_st));
    std::memset(static_cast<void*>(GetMeasParamsAddr(-1)), 0, sizeof(MeasParameters_st));
    return 0;
}

int16_t CMeasParameters::GetParameters(MeasParameters_st* out, int16_t t) const
{
    return CopyRecordLocked(m_mutex, out, Params(t));
}

int16_t CMeasParameters::GetParameters(MeasParameters_st* out) const
{
    return GetParameters(out, -1);
}

int16_t CMeasParameters::GetRefIndexesStruct(RefIndex_st* out, uint16_t n, int16_t t) const
{
    if (BadSector(n))
        return 1;
    return CopyRecordLocked(m_mutex, out, &Params(t)->sectors[n]);
}

// The limit is exclusive: 1310 and 1329 share a table, 1310 and 1330 do not.
bool CMeasParameters::SameChannel(int a, int b)
{
    return std::abs(a - b) < kSameChannelNm;
}

// An absent channel reads as 0, which lies more than 20 nm from any real laser wavelength and so
// never matches one.
int CMeasParameters::ChannelWavelength(int c) const
{
    return static_cast<uint16_t>(GetHwInternalAddr()->calibration.channel[c].wavelength);
}

// Returns a pointer into the shared records, not a copy, so callers hold the mutex and copy at
// once. With channels at 1310 and 1550 and the working copy at 1310, 1550 gives saved table 1,
// 1316 gives the working table, and 1625, near no channel, also gives the working table.
const RefIndex_st* CMeasParameters::SectorsAtWavelength(uint16_t v) const
{
    // The last channel near v wins; with equal channel wavelengths that is
    // the table just stored from the working copy.
    const MeasParameters_st* work = GetWorkParamsAddr();
    const RefIndex_st* table = work->sectors;
    if (v == work->wavelength)
        return table;
    for (int c = 0; c < 2; ++c) {
        // A saved table is only refreshed when SetWavelength leaves its channel. For the channel
        // in use the working table is therefore the newer one and is returned instead.
        if (SameChannel(ChannelWavelength(c), v))
            table = SameChannel(ChannelWavelength(c), work->wavelength) ? work->sectors
                                                                        : getBaseOfSharedMemAddr()->savedSectors[c];
    }
    return table;
}

int16_t CMeasParameters::GetRefIndexesAtWavelength(RefIndex_st* out, uint16_t v) const
{
    if (!out)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    std::memcpy(out, SectorsAtWavelength(v), sizeof(RefIndex_st) * kNumSectors);
    return 0;
}

int16_t CMeasParameters::GetRefIndexes(RefIndex_st* out, int16_t t) const
{
    if (!out)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    std::memcpy(out, Params(t)->sectors, sizeof(RefIndex_st) * kNumSectors);
    return 0;
}

// The comparison covers what shapes the event table and must run before the copy makes both
// records equal. In AUTO_MEAS_FULL the table is marked even when nothing differs. Of the sectors,
// only the first one's refractive index counts.
int16_t CMeasParameters::FlushParameters()
{
    const MeasParameters_st* work = GetWorkParamsAddr();
    MeasParameters_st* current = GetMeasParamsAddr(-1);
    Outdate(work->stopValue != current->stopValue || work->startValue != current->startValue ||
            work->pulseWidth != current->pulseWidth || work->optimization != current->optimization ||
            work->wavelength != current->wavelength ||
            work->sectors[0].refractiveIndex != current->sectors[0].refractiveIndex ||
            work->autoMeasurement == AUTO_MEAS_FULL);
    std::memcpy(current, work, sizeof(MeasParameters_st));
    return 0;
}

// The reverse of FlushParameters. Unlike Copy it sends no events and leaves the continue flag as
// it is.
int16_t CMeasParameters::UpDate()
{
    std::memcpy(GetWorkParamsAddr(), GetMeasParamsAddr(-1), sizeof(MeasParameters_st));
    return 0;
}

// The reduced copy has one usable sector: the first is copied and the second gets the end mark.
int16_t CMeasParameters::FillMiniParams(const MeasParameters_st* p)
{
    if (!p)
        return 1;
    MiniParameters_st& mini = getBaseOfSharedMemAddr()->miniParams[SlotOf(-1)];
    mini.startValue = static_cast<uint32_t>(p->startValue);
    mini.stopValue = p->stopValue;
    mini.pulseWidth = p->pulseWidth;
    mini.wavelength = p->wavelength;
    std::memcpy(&mini.sectors[0], &p->sectors[0], sizeof(RefIndex_st));
    mini.sectors[1].startIndex = kSectorEndMark;
    mini.sectors[1].startPosition = 0;
    mini.averagingTime = p->averagingTime;
    mini.numPoints = 16000;
    // Only the refresh state maps to refresh; every other state, CW and reflectance included, is
    // passed on as averaging.
    mini.measMode = p->measState == MEAS_STATE_REFRESH ? MEAS_MODE_REFRESH : MEAS_MODE_AVERAGING;
    mini.autoMeasurement = p->autoMeasurement;
    mini.optimization = p->optimization;
    mini.masking = p->masking;
    return 0;
}

int16_t CMeasParameters::GetMiniParameters(MiniParameters_st* out) const
{
    if (!out)
        return 1;
    std::memcpy(out, &getBaseOfSharedMemAddr()->miniParams[SlotOf(-1)], sizeof(MiniParameters_st));
    return 0;
}

// The values last until the next StartMeasurement, which refills the current slot's reduced copy
// from the working copy.
int16_t CMeasParameters::SetMiniParameters(const MiniParameters_st* in)
{
    if (!in)
        return 1;
    std::memmove(&getBaseOfSharedMemAddr()->miniParams[SlotOf(-1)], in, sizeof(MiniParameters_st));
    return 0;
}

// --- measurement -----------------------------------------------------------

int16_t CMeasParameters::StartMeasurement()
{
    // A quick way out without the lock; a second start while measuring counts as success and
    // changes nothing.
    if (MeasurementStarted())
        return 0;
    // With the measurement process gone (or never come up) a start would
    // measure nothing and leave the current trace emptied: refused, nothing
    // changed.
    if (dravisk::detail::RoleMissing(PROC_MEAS)) {
        GenerateError(kErrMeasurementProcessGone);
        return 2;
    }
    SharedMemory_st* base = getBaseOfSharedMemAddr();
    {
        RecordLock lock(m_stateMutex);
        if (!lock.Held())
            return 1;
        // Another process may have started while we waited for the lock.
        if (MeasurementStarted())
            return 0;
        // The parameters reach the slot before the flag is raised, so a process that sees the flag
        // set finds them there. Raising it while still holding the lock makes a second starter see
        // it in the repeated test and leave.
        FlushParameters();
        std::atomic_ref<uint16_t>(base->measStarted).store(1);
    }
    const uint32_t now = Now();
    // The slot is looked up once and used for the records fetched here, so they belong to the same
    // trace.
    const uint16_t slot = SlotOf(-1);
    MeasParameters_st* work = GetWorkParamsAddr();
    MeasParameters_st* current = GetMeasParamsAddr(static_cast<int16_t>(slot));
    HwInternalData_st* hw = GetHwInternalAddr();
    HwData_st* hwData = GetHwDataAddr(static_cast<int16_t>(slot));
    TraceHandle_st* header = GetTraceHeaderAddr(static_cast<int16_t>(slot));
    Document_st* doc = GetDocumentAddr(static_cast<int16_t>(slot));

    // Whole thousands, rounded towards zero and kept in 8 bits: 45300 gives 45. Both records get
    // it, because the flush has already taken place.
    const auto logOffset = static_cast<uint8_t>(int32_t{hw->calibration.logDataSource} / 1000);
    current->logDataOffset = logOffset;
    work->logDataOffset = logOffset;
    header->traceType = TRACE_TYPE_MEASURED;

    const bool continuing = int32_t{hw->dspRam.directMode} != 0;
    // A continued measurement keeps the mode its average was begun with, and the special user mode
    // keeps the mode set elsewhere. Otherwise the mode follows the state, with averaging for an
    // unlisted state.
    if (GetDeviceSettingsAddr()->userMode != USER_MODE_SPECIAL && !continuing) {
        meas_mode mode = MEAS_MODE_AVERAGING;
        file_type file = FILE_TYPE_TRACE;
        switch (current->measState) {
        case MEAS_STATE_REFRESH: mode = MEAS_MODE_REFRESH; break;
        case MEAS_STATE_AVERAGING: mode = MEAS_MODE_AVERAGING; break;
        case MEAS_STATE_CW: mode = MEAS_MODE_CW; break;
        case MEAS_STATE_REFLECTANCE:
            mode = MEAS_MODE_REFLECTANCE;
            file = FILE_TYPE_REFLECTANCE;
            break;
        default: break;
        }
        hwData->measMode = mode;
        GetDisplayAddr(static_cast<int16_t>(slot))->fileType = file;
    }
    FillMiniParams(work);
    header->saved = 0;
    // A continued measurement adds to the averages already counted; a new one starts from 0.
    if (!continuing)
        hwData->averageCount = 0;
    doc->timeDate = now;
    std::memset(doc->fileName, 0, sizeof doc->fileName);
    // Copies the 11 characters without a terminator; the zeros written just before supply it and
    // remove the rest of a longer old name.
    std::memcpy(doc->fileName, "UNNAMED.SOR", 11);

    SendEvent(EV_MEAS_START);
    SendEvent(EV_TRACE_NAME);

    const HW_Info_st& info = hw->info;
    // Lengths are those of the document's fields, so each source field must be at least as long as
    // its destination.
    std::memcpy(doc->instrument, info.instrument, sizeof doc->instrument);
    std::memcpy(doc->serialNumber, info.serialNumber, sizeof doc->serialNumber);
    std::memcpy(doc->calibrationDate, info.calibrationDate, sizeof doc->calibrationDate);
    std::memcpy(doc->moduleType, info.moduleType, sizeof doc->moduleType);
    std::memcpy(doc->moduleNumber, info.moduleNumber, sizeof doc->moduleNumber);
    std::memcpy(doc->firmwareRev, info.firmwareRev, sizeof doc->firmwareRev);
    std::memcpy(doc->dspSwRev, info.dspSwRev, sizeof doc->dspSwRev);

    WriteMacroLine(ML_START_MEASUREMENT, {int64_t{work->startValue}, int64_t{work->stopValue},
                                          int64_t{work->pulseWidth}, int64_t{work->wavelength},
                                          int64_t{work->averagingTime}});
    // Written at the start, directly after the start line, since StopMeasurement writes no macro
    // line of its own.
    WriteMacroLine(ML_WAIT_FOR_STOP_MEASUREMENT, {});
    return 0;
}

int16_t CMeasParameters::StopMeasurement()
{
    if (!MeasurementStarted())
        return 0;
    RecordLock lock(m_stateMutex);
    if (!lock.Held())
        return 1;
    SharedMemory_st* base = getBaseOfSharedMemAddr();
    if (!MeasurementStarted())
        return 0;
    // The start time is replaced by the stop time, and before the flag drops, so that whoever sees
    // the measurement ended finds the final time stamp. Stopping when idle returns 0 without an
    // event.
    GetDocumentAddr(-1)->timeDate = Now();
    std::atomic_ref<uint16_t>(base->measStarted).store(0);
    SendEvent(EV_MEAS_STOP);
    return 0;
}

CMeasParameters& LibraryMeasParameters()
{
    // Constructed on the first call; the language guarantees a single construction even if two
    // threads arrive together.
    static CMeasParameters object(0);
    return object;
}
