// Instrument-wide settings every process needs at hand: length unit, user
// mode, language, grid and the front-connector warning threshold.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CDeviceSettings : public CDataObject {
public:
    explicit CDeviceSettings(uint16_t n = 0);

    // Setters return 0, or 1 on a lock time-out or a value out of range.
    int16_t Init();
    int16_t SetDeviceSettings(const DeviceSettings_st* settings);
    int16_t GetDeviceSettings(DeviceSettings_st* settings);
    // 1..4; "_UserModeEv" to this process and the ones it registered.
    int16_t SetUserMode(user_mode mode);
    int16_t SetLengthUnit(length_units unit);
    // Also the printer's grid switch, which prints what the screen shows.
    int16_t SetGrid(int value);
    int16_t SetFCWarningThreshold(uint16_t threshold);
    // Without lock or event: every reader looks it up when it needs it.
    int16_t SetLanguage(otdr_language language);

    length_units GetLengthUnit() const;
    user_mode GetUserMode() const;
    otdr_language GetLanguage() const;
    int GetGrid() const;
    uint16_t GetFCWarningThreshold() const;

    EventHandle getTraceStyleEventHandle() const { return m_traceStyleEvent; }
    EventHandle getLUEventHandle() const { return m_lengthUnitEvent; }
    EventHandle getUIModeEventHandle() { return Subscribe(EV_USER_MODE); }

private:
    DeviceSettings_st* m_settings;
    MutexHandle m_mutex;
    EventHandle m_traceStyleEvent;
    EventHandle m_lengthUnitEvent;
};
