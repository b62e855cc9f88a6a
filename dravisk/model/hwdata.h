// Hardware data: what the acquisition hardware did for each trace
// (HwData_st per slot) with its reduced copy (MiniHw_st), and the one global
// hardware record (calibration, the DSP block last sent, the last DSP
// result, the instrument and module texts), the fitted-option bits and the
// return-loss table. The measurement process writes nearly all of it.
//
// Trace index: negative means the current trace, 0..3 a slot; the setters
// refuse a larger index with 1, the getters read slot 3 for it.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CHwData : public CDataObject {
public:
    explicit CHwData(uint16_t n = 0);
    ~CHwData() = default;

    // Results: 0, or 1 on a lock time-out or a bad argument.
    int16_t Init();
    int16_t SetHwData(const HwData_st* in, int16_t trace);
    int16_t GetHwData(HwData_st* out, int16_t trace) const;
    // Refreshes the slot's record from the global one, then the current
    // trace's mini record from the slot's record.
    int16_t Update(int16_t trace);
    // Fills the current trace's mini record from h (no lock).
    int16_t FillMiniHw(const HwData_st* h);
    // The arithmetic of the mini record: filter depth, receiver bandwidth,
    // noise floor corrected for the averaging filters, nominal fibre
    // attenuation and ripple. Reads the working parameters' first sector and
    // pulse width.
    int16_t TALVERN2Mini(uint32_t filter, uint16_t bandwidthCode, uint16_t noiseFloor, uint16_t wavelength,
                         uint32_t& depth, uint16_t& bandwidth, uint16_t& correctedNoise, uint16_t& fiberAtt,
                         uint16_t& fiberRipple) const;
    int16_t GetMiniHW(MiniHw_st* out) const;
    int16_t SetMiniHW(const MiniHw_st* in);

    // Global blocks; the setters refresh the current trace (Update(-1))
    // after releasing the lock.
    int16_t SetCalibration(const Calibration_st* in);
    int16_t GetCalibration(Calibration_st* out) const;
    int16_t SetDSPRAM(const Set_DSP_RAM_st* in);
    int16_t GetDSPRAM(Set_DSP_RAM_st* out) const;
    int16_t SetDSPResult(const DSP_Result_st* in);
    int16_t GetDSPResult(DSP_Result_st* out) const;
    int16_t SetHwInfo(const HW_Info_st* in);
    int16_t GetHwInfo(HW_Info_st* out) const;
    int16_t SetHwInternals(const HwInternalData_st* in);
    int16_t GetHwInternals(HwInternalData_st* out) const;

    // The texts: the setters take the caller's string up to its NUL, cut
    // to the field's width and padded with zeros; the getters copy the
    // field's full width (22, 16, 12, 12, 12, 12 bytes).
    int16_t SetInstrument(const char* text);
    int16_t SetSerialNumber(const char* text);
    int16_t SetCalibrationDate(const char* text);
    int16_t SetModuleType(const char* text);
    int16_t SetModuleNumber(const char* text);
    int16_t SetDSPSWRevision(const char* text);
    int16_t GetInstrument(char* out) const;
    int16_t GetSerialNumber(char* out) const;
    int16_t GetCalibrationDate(char* out) const;
    int16_t GetModuleType(char* out) const;
    int16_t GetModuleNumber(char* out) const;
    int16_t GetDSPSWRevision(char* out) const;
    // At most 5 characters; the getter writes them and three zero bytes.
    int16_t SetFirmwareRev(const char* text);
    int16_t GetFirmwareRev(char* out) const;

    int16_t SetReceiverBandwidth(uint16_t code, int16_t trace);
    int16_t SetMeasTime(uint16_t time, int16_t trace);
    int16_t SetFilter(uint32_t filter, int16_t trace);
    int16_t SetDisplayUpdateTime(uint16_t ms, int16_t trace);
    int16_t SetMeasurementMode(meas_mode mode, int16_t trace);
    int16_t SetFiberType(fiber_type type, int16_t trace);  // 1..4, else 1
    int16_t SetScatterFactor(int32_t factor, int16_t trace);
    int16_t SetAverageCnt(uint16_t count, int16_t trace);
    int16_t SetRLFrontConnector(uint16_t value);

    int16_t SetColorDisplay(int on) { return SetOption(OPTION_COLOR_DISPLAY, on); }
    int16_t SetPrinterOpt(int on) { return SetOption(OPTION_PRINTER, on); }
    int16_t SetLANOpt(int on) { return SetOption(OPTION_LAN, on); }
    int16_t SetQMIBOpt(int on) { return SetOption(OPTION_QMIB, on); }
    int16_t SetDCOpt(int on) { return SetOption(OPTION_DC_SUPPLY, on); }
    int GetColorDisplay() const { return GetOption(OPTION_COLOR_DISPLAY); }
    int GetPrinterOpt() const { return GetOption(OPTION_PRINTER); }
    int GetLANOpt() const { return GetOption(OPTION_LAN); }
    int GetQMIBOpt() const { return GetOption(OPTION_QMIB); }
    int GetDCOpt() const { return GetOption(OPTION_DC_SUPPLY); }

    // table[0] = n pairs (1..129) followed by them; 2 for another count.
    int16_t SetRLTable(const uint16_t* table);
    // Copies the pairs (without the count) and returns their number; 0 on
    // a lock time-out.
    uint16_t GetRLTable(uint16_t* out) const;

    EventHandle GetParamsEventHandle() { return Subscribe(EV_MEAS_PARAMS); }

    uint16_t GetLaserWavelength(int16_t trace) const { return Hw(trace)->laserWavelength; }
    uint16_t GetAverageCnt(int16_t trace) const { return Hw(trace)->averageCount; }
    uint16_t GetClipLevel(int16_t trace) const { return Hw(trace)->clipLevel; }
    uint16_t GetNoiseFloor(int16_t trace) const { return Hw(trace)->noiseFloor; }
    uint16_t GetLastEvent(int16_t trace) const { return Hw(trace)->lastEvent; }
    uint16_t GetReceiverBandwidth(int16_t trace) const { return Hw(trace)->receiverBandwidth; }
    uint16_t GetMeasTime(int16_t trace) const { return Hw(trace)->measTime; }
    uint16_t GetDisplayUpdateTime(int16_t trace) const { return Hw(trace)->displayUpdateTime; }
    meas_mode GetMeasurementMode(int16_t trace) const { return Hw(trace)->measMode; }
    uint32_t GetStitchIndex(int16_t trace) const { return Hw(trace)->stitchIndex; }
    uint16_t GetRLFrontConnector(int16_t trace) const { return Hw(trace)->rlFrontConnector; }
    uint32_t GetFilter(int16_t trace) const { return Hw(trace)->filter; }
    uint32_t GetScatterFactor(int16_t trace) const { return Hw(trace)->scatterFactor; }
    fiber_type GetFiberType(int16_t trace) const { return Hw(trace)->fiberType; }
    uint16_t GetFiberAtt(int16_t trace) const { return Mini(SlotOf(trace))->fiberAttenuation; }
    uint16_t GetFiberRipple(int16_t trace) const { return Mini(SlotOf(trace))->fiberRipple; }
    // Wavelength of calibration channel 0 or 1 (0 for another channel).
    uint16_t GetHwLaserWavelength(uint16_t channel) const;
    // Copies the hardware's pulse widths (ns) and returns their number, at
    // most 20: out holds 20 entries.
    uint16_t GetHwPulseWidths(uint16_t* out) const;
    int32_t GetSelftestStatus() const { return GetHwInternalAddr()->dspResult.selftestStatus; }

    HwData_st* const* getMemAddress() const { return m_hw; }

private:
    HwData_st* Hw(int16_t trace) const { return m_hw[SlotOf(trace)]; }
    MiniHw_st* Mini(uint16_t slot) const { return m_mini[slot]; }
    int16_t SetOption(uint8_t bit, int on);
    int GetOption(uint8_t bit) const;
    // Copies a caller's string into a text field of the global record.
    int16_t SetText(char* field, std::size_t width, const char* text);
    // Sets one field of a slot's record under the lock and signals it.
    template <typename Change>
    int16_t SetSlotField(int16_t trace, bool signal, Change change);

    MiniHw_st* m_mini[kNumTraceSlots];
    HwData_st* m_hw[kNumTraceSlots];
    MutexHandle m_mutex;
};

// The library's own object, for the analysis code; made on first use.
CHwData& LibraryHwData();
