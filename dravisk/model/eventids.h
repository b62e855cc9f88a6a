// Event ids that CDataObject::SendEvent takes, with the names of the events.
// 0..22 are the per-process kinds (each subscriber owns "<name><pid %08lx>"),
// 100..130 the single global events; no other id is valid.
#pragma once

#include <cstdint>

#include "dravisk/model/structs.h"

// The values double as array positions: process kinds index kEventKindNames directly, global
// events index kGlobalEventNames after subtracting 100. Renumbering an event therefore means
// moving its name as well.
enum event_id : uint16_t {
    EV_MEAS_START = 0,
    EV_MEAS_STOP = 1,
    EV_CURR_TRACE = 2,
    EV_MEAS_PARAMS = 3,
    EV_TRACE_DATA = 4,
    EV_IO_SETTINGS = 5,
    EV_GENERAL_ERROR = 6,
    EV_START_SCAN = 7,
    EV_STOP_SCAN = 8,
    EV_SERVICE_MODE = 9,
    EV_START_SELFTEST = 10,
    EV_AVG_TIME = 11,
    EV_REMOTE_LOCAL = 12,
    EV_USER_MODE = 13,
    EV_REF_INDEX = 14,
    EV_SCATTER = 15,
    EV_START_PRINT = 16,
    EV_STOP_PRINT = 17,
    EV_EVTBL_CHANGED = 18,
    EV_EVTBL_NEW = 19,
    EV_LANDTBL_CHANGED = 20,
    EV_LANDTBL_NEW = 21,
    EV_TERMINATE = 22,

    // The first and last markers share their values with real events, 100 and 130. An event added
    // above 130 needs EV_GLOBAL_LAST raised, or IsGlobalEvent rejects it.
    EV_GLOBAL_FIRST = 100,
    EV_STORAGE_DEVICE = 100,
    EV_DIRECTORY = 101,
    EV_AUTO_MEAS = 102,
    EV_LENGTH_UNIT = 103,
    EV_LOSS_ATT_MODE = 104,
    EV_ZOOMED = 105,
    EV_ZOOM_MODE = 106,
    EV_TRACE_STYLE = 107,
    EV_DATE_TIME = 108,
    EV_AUTO_OFFSET = 110,
    EV_ANALYSIS_MODE = 111,
    EV_TRACE_NAME = 112,
    EV_DISPLAY_MODE = 113,
    EV_MARKER_DATA = 114,
    EV_ACTIVE_MARKER = 115,
    EV_NUM_MASKS = 117,  // has no event: sending it does nothing
    EV_WRITE_FLASH = 118,
    EV_READ_FLASH = 119,
    EV_WRITE_DAC = 120,
    EV_READ_ADC = 121,
    EV_MESSAGE_LINE = 122,
    EV_RESET_UI = 123,
    EV_RESET_MP = 124,
    EV_RESET_RC = 125,
    EV_RESET_ST = 126,
    EV_RESET_CAL = 127,
    EV_RESET_SERV = 128,
    EV_PRINTER_SETTINGS = 130,
    EV_GLOBAL_LAST = 130,
};

// Both ends count, hence the + 1. It sizes the name table, where entries left out at the end
// become null.
inline constexpr int kNumGlobalEvents = EV_GLOBAL_LAST - EV_GLOBAL_FIRST + 1;  // 31

// The order must follow the ids 0 to 22: EV_REF_INDEX is 14, so its name is the fifteenth entry.
inline constexpr const char* kEventKindNames[kNumEventKinds] = {
    "_MeasStartEv",      "_MeasStopEv",       "_CurrTrEv",     "_MeasParEv",    "_TrcDataEv",
    "_IOSetsEv",         "_GeneralErrEv",     "_StartScanEv",  "_StopScanEv",   "_ServModeEv",
    "_StartSTEv",        "_AvgTimeEv",        "_RemLocEv",     "_UserModeEv",   "_RefIndexEv",
    "_ScatterEv",        "_StartPrintEv",     "_StopPrintEv",  "_EvTblChangedEv", "_EvTblNewWv",
    "_LandTblChangedEv", "_LandTblNewWv",     "_und_tschuess",
};

// Entry id - 100; null where an id has no event (109, 116, 117, 129).
inline constexpr const char* kGlobalEventNames[kNumGlobalEvents] = {
    "__StorageDeviceChanged", "__DirectoryModified",  "__AutoMeasModified",
    "__LengthUnitModified",   "__LossAttModeChanged", "__ZoomedInOut",
    "__ZoomModeModified",     "__TraceStyleModified", "__DateTimeModified",
    nullptr,                  "__AutoOffsetModified", "__AnalysisMode",
    "__TraceNameChanged",     "__DisplayModeModified", "__MarkerDataModified",
    "__ActiveMarkerChanged",  nullptr,                nullptr,
    "__WriteToFlash",         "__ReadFromFlash",      "__WriteToDAC",
    "__ReadFromADC",          "__ShowMessageLine",    "__ResetUserInterf",
    "__ResetMensorix",        "__ResetRemoteCtrl",    "__ResetScanTrace",
    "__ResetCalibration",     "__ResetServiceProc",   nullptr,
    "__PrnSettingsModified",
};

// The id is unsigned, so one upper bound is enough.
constexpr bool IsProcessEventKind(uint16_t id) { return id < kNumEventKinds; }
// Tests the range only: 109 passes although it has no event, so use GlobalEventName to learn
// whether one exists.
constexpr bool IsGlobalEvent(uint16_t id) { return id >= EV_GLOBAL_FIRST && id <= EV_GLOBAL_LAST; }

// Name of a global event, or null for an id without one.
constexpr const char* GlobalEventName(uint16_t id)
{
    // The range test must come first, since id 0 would give index -100. Id 113 reads entry 13,
    // "__DisplayModeModified"; 117 is in range but its entry is null; 50 is out of range and gives
    // null too.
    return IsGlobalEvent(id) ? kGlobalEventNames[id - EV_GLOBAL_FIRST] : nullptr;
}
