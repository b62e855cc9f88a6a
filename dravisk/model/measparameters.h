// Measurement parameters: the parameters each trace was measured or loaded
// with (one record per slot), the working copy (the parameters of the next
// measurement), the measurement process's reduced copy per slot, and the two
// saved sector tables, one per calibration channel. Starts and stops
// measurements.
//
// Trace index: negative means the working copy, not the current trace. The
// getters read slot min(t, 3); the operations that write a slot take 0..3,
// and a larger index writes the current trace.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CMeasParameters : public CDataObject {
public:
    explicit CMeasParameters(uint16_t n = 0);

    // Setters: 0, or 1 on a lock time-out (nothing changed). They send their
    // events before releasing "__MeasParamsMutex" and write their macro line
    // after it.
    int16_t SetStartValue(int32_t v, int16_t t);
    int16_t SetStopValue(uint32_t v, int16_t t);
    int16_t SetPulseWidth(uint16_t v, int16_t t);
    // 1 also for wavelength 0. Moves the sector tables between the working
    // copy and the saved table of each calibration channel within 20 nm.
    int16_t SetWavelength(uint16_t v, int16_t t);
    int16_t SetOptimization(meas_optimization v, int16_t t);
    int16_t SetMeasurementState(meas_state v, int16_t t);
    int16_t SetAutoMeasurement(auto_measurement v, int16_t t);
    int16_t SetAveragingTime(uint16_t seconds);
    int16_t SetMasking(int on);
    int16_t SetContinueMeasurement(int on);

    // Sector setters; a sector number above 19 is refused with 1.
    int16_t SetRefIndexesStruct(const RefIndex_st* r, uint16_t n, int16_t t);
    int16_t SetRefIndexes(const RefIndex_st* table, int16_t t);  // all 20 sectors
    int16_t SetRefrIndex(uint32_t v, uint16_t n);
    int16_t SetRefrIndexSam(uint32_t v, uint32_t sample);
    int16_t SetScatterCoeff(uint32_t v, uint16_t n);
    int16_t SetScatterCoeffSam(uint32_t v, uint32_t sample);
    int16_t SetSampleDistance(uint32_t v, uint16_t n);
    int16_t SetSampleDistanceSam(uint32_t v, uint32_t sample);
    int16_t SetRefIndexStartIndex(uint16_t i, uint16_t n);
    int16_t SetRefIndexStartPos(int32_t pos, uint16_t n);
    // Leaves every trace one fibre sector: the second sector (start index
    // kSectorEndMark, position 0) of the working copy, of both saved tables
    // and of the four slots is cleared; "_RefIndexEv" follows.
    int16_t ClearSecondSectors();

    // Working copy := slot n (0..3, else 1).
    int16_t Copy(uint16_t n);
    int16_t SetParameters(const MeasParameters_st* p, int16_t t);
    int16_t SetParameters(const MeasParameters_st* p);
    // Zeroes the working copy and the current slot's record.
    int16_t Init();

    // Copies under the mutex (1 on a time-out).
    int16_t GetParameters(MeasParameters_st* out, int16_t t) const;
    int16_t GetParameters(MeasParameters_st* out) const;
    int16_t GetRefIndexesStruct(RefIndex_st* out, uint16_t n, int16_t t) const;
    int16_t GetRefIndexes(RefIndex_st* out, int16_t t) const;
    // The sector table the working copy holds at wavelength v: the one
    // SetWavelength(v, -1) brings in. Nothing is switched.
    int16_t GetRefIndexesAtWavelength(RefIndex_st* out, uint16_t v) const;
    // Wavelengths (nm) of one calibration channel, which share a sector table.
    static bool SameChannel(int a, int b);

    // Direct reads.
    int32_t GetStartValue(int16_t t) const { return Params(t)->startValue; }
    uint32_t GetStopValue(int16_t t) const { return Params(t)->stopValue; }
    uint16_t GetPulseWidth(int16_t t) const { return Params(t)->pulseWidth; }
    uint16_t GetWavelength(int16_t t) const { return Params(t)->wavelength; }
    meas_optimization GetOptimization(int16_t t) const { return Params(t)->optimization; }
    auto_measurement GetAutoMeasurement(int16_t t) const { return Params(t)->autoMeasurement; }
    meas_state GetMeasurementState(int16_t t) const { return Params(t)->measState; }
    uint8_t GetLogDataOffset(int16_t t) const { return Params(t)->logDataOffset; }
    RefIndex_st* GetRefIndexesPointer(int16_t t) const { return Params(t)->sectors; }
    // Sector reads give 0 for a sector number above 19.
    uint32_t GetSampleDistance(uint16_t n, int16_t t) const;
    uint16_t GetRefIndexStartIndex(uint16_t n, int16_t t) const;
    int32_t GetRefIndexStartPos(uint16_t unused, uint16_t n, int16_t t) const;
    uint32_t GetRefrIndex(uint16_t n) const;
    uint32_t GetScatterCoeff(uint16_t n) const;
    uint32_t GetRefrIndexSam(uint32_t sample) const;
    uint32_t GetScatterCoeffSam(uint32_t sample) const;
    // Whole mm: the sample distance of record t in the working copy's sector
    // holding the sample.
    uint16_t GetSampleDistanceSam(uint32_t sample, int16_t t) const;
    uint16_t GetAveragingTime() const { return GetWorkParamsAddr()->averagingTime; }
    uint8_t GetMasking() const { return GetWorkParamsAddr()->masking; }
    uint16_t MeasurementStarted() const;
    int32_t GetContinueMeasurement() const { return GetHwInternalAddr()->dspRam.directMode; }
    MeasParameters_st* getMemAddress() const { return GetWorkParamsAddr(); }

    // No lock.
    int16_t FlushParameters();  // working copy -> current slot
    int16_t UpDate();           // current slot -> working copy
    int16_t FillMiniParams(const MeasParameters_st* p);
    int16_t GetMiniParameters(MiniParameters_st* out) const;
    int16_t SetMiniParameters(const MiniParameters_st* in);

    // 0 also when already started / already idle; 1 on a lock time-out; 2
    // with the measurement process missing (CCommunicate::IsMissing; error
    // kErrMeasurementProcessGone, nothing changed).
    int16_t StartMeasurement();
    int16_t StopMeasurement();

    EventHandle GetStartEventHandle() { return Subscribe(EV_MEAS_START); }
    EventHandle GetStopEventHandle() { return Subscribe(EV_MEAS_STOP); }
    EventHandle GetParamsEventHandle() { return Subscribe(EV_MEAS_PARAMS); }
    EventHandle GetAvgTimeEventHandle() { return Subscribe(EV_AVG_TIME); }
    EventHandle GetRefIndexEventHandle() { return Subscribe(EV_REF_INDEX); }
    EventHandle GetScatterEventHandle() { return Subscribe(EV_SCATTER); }
    EventHandle GetAutoEventHandle() { return GlobalEvent(EV_AUTO_MEAS); }

    // Sector of a table holding sample s: the last one, among the first 20
    // and before the end mark, that starts at or before s (0 when none does).
    static uint16_t SectorOf(const RefIndex_st* sectors, uint32_t s);

private:
    // The record a getter reads: working copy, else slot min(t, 3).
    MeasParameters_st* Params(int16_t t) const;
    // The record a setter writes: working copy, slot 0..3, else the current slot.
    MeasParameters_st* Target(int16_t t) const;
    // Marks the current trace's event table outdated when changed is true.
    void Outdate(bool changed);
    void ClearContinue();
    void SendAllParameterEvents() const;
    // Calibrated wavelength (nm) of laser channel c (0 or 1); 0 when absent.
    int ChannelWavelength(int c) const;
    // The table of GetRefIndexesAtWavelength, in the record; no lock.
    const RefIndex_st* SectorsAtWavelength(uint16_t v) const;

    MutexHandle m_mutex;
    MutexHandle m_stateMutex;
};

// The library's own object, for the analysis code; made on first use.
CMeasParameters& LibraryMeasParameters();
