/*
 * Reads and changes the settings in the record that GetDeviceSettingsAddr() gives. The setters
 * with a macro line share one pattern: take the lock, store the value, send the event while the
 * lock is still held, then write the line after releasing it. The getters of single values read
 * the record without the lock, while GetDeviceSettings copies the whole record under it.
 */
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/mutexnames.h"

#include <cstring>

CDeviceSettings::CDeviceSettings(uint16_t n)
    : CDataObject(n),
      m_settings(GetDeviceSettingsAddr()),
      // The display records share this lock.
      m_mutex(OpenRecordMutex(kDisplayDataMutex)),
      m_traceStyleEvent(OpenGlobalEvent(EV_TRACE_STYLE)),
      m_lengthUnitEvent(OpenGlobalEvent(EV_LENGTH_UNIT))
{
}

int16_t CDeviceSettings::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Zero is not the state of a new file: WriteSharedMemoryDefaults turns the grid on, this
    // leaves it off. No event is sent.
    std::memset(m_settings, 0, sizeof *m_settings);
    return 0;
}

int16_t CDeviceSettings::SetDeviceSettings(const DeviceSettings_st* settings)
{
    return CopyRecordLocked(m_mutex, m_settings, settings);
}

int16_t CDeviceSettings::GetDeviceSettings(DeviceSettings_st* settings)
{
    return CopyRecordLocked(m_mutex, settings, m_settings);
}

int16_t CDeviceSettings::SetUserMode(user_mode mode)
{
    if (mode < USER_MODE_EASY || mode > USER_MODE_4)
        return 1;
    {
        // The inner block ends the lock before the macro line is written. A time-out returns from
        // inside it, so no line is written for a change that was not made.
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        m_settings->userMode = mode;
        SendEvent(EV_USER_MODE);
    }
    WriteMacroLine(ML_SET_USER_MODE, {static_cast<int>(mode)});
    return 0;
}

int16_t CDeviceSettings::SetLengthUnit(length_units unit)
{
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        m_settings->lengthUnit = unit;
        SendEvent(EV_LENGTH_UNIT);
    }
    WriteMacroLine(ML_SET_LENGTH_UNIT, {static_cast<int>(unit)});
    return 0;
}

int16_t CDeviceSettings::SetGrid(int value)
{
    // SetGrid(5) stores 1 in both records, while the macro line keeps the 5 as given.
    const uint8_t on = value ? 1 : 0;
    {
        RecordLock lock(m_mutex);
        if (!lock.Held())
            return 1;
        m_settings->grid = on;
        // The printer's switch is written under this lock, not the printer's:
        // no printer event follows.
        GetPrinterSettingsAddr()->printGrid = on;
        SendEvent(EV_TRACE_STYLE);
    }
    WriteMacroLine(ML_SET_GRID, {value});
    return 0;
}

int16_t CDeviceSettings::SetFCWarningThreshold(uint16_t threshold)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // This change sends no event and writes no macro line.
    m_settings->fcWarningThreshold = threshold;
    return 0;
}

int16_t CDeviceSettings::SetLanguage(otdr_language language)
{
    m_settings->language = language;
    return 0;
}

length_units CDeviceSettings::GetLengthUnit() const
{
    return m_settings->lengthUnit;
}

user_mode CDeviceSettings::GetUserMode() const
{
    return m_settings->userMode;
}

otdr_language CDeviceSettings::GetLanguage() const
{
    return m_settings->language;
}

int CDeviceSettings::GetGrid() const
{
    return m_settings->grid;
}

uint16_t CDeviceSettings::GetFCWarningThreshold() const
{
    return m_settings->fcWarningThreshold;
}
