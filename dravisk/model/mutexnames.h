// The named mutexes that guard the shared record, one per family of
// sub-records. A process opens every one of them with its first data object:
// one that cannot be had (a full disk) fails the process's start, where a
// later call would otherwise run on without its lock.
#pragma once

#include <array>

inline constexpr const char* kCurrentTraceMutex = "__CurrentTraceMutex";
inline constexpr const char* kMeasParamsMutex = "__MeasParamsMutex";
inline constexpr const char* kMeasStateMutex = "__MeasStateMutex";
inline constexpr const char* kHwDataMutex = "__HwDataMutex";
inline constexpr const char* kTraceDataMutex = "__TraceDataMutex";
inline constexpr const char* kEventTableMutex = "__EventtableMutex";
inline constexpr const char* kDisplayDataMutex = "__DisplayDataMutex";  // display and device settings
inline constexpr const char* kMarkerMutex = "__MarkerMutex";
inline constexpr const char* kDocumentMutex = "__DocumentMutex";
inline constexpr const char* kIOSettingsMutex = "__IOSettingsMutex";
inline constexpr const char* kPrinterMutex = "__PrinterMutex";
inline constexpr const char* kThresholdMutex = "__ThresholdMutex";
inline constexpr const char* kCommunicateMutex = "__CommunicateMutex";  // opened, never waited on

inline constexpr std::array kRecordMutexes{
    kCurrentTraceMutex, kMeasParamsMutex, kMeasStateMutex, kHwDataMutex,  kTraceDataMutex,
    kEventTableMutex,   kDisplayDataMutex, kMarkerMutex,   kDocumentMutex, kIOSettingsMutex,
    kPrinterMutex,      kThresholdMutex,  kCommunicateMutex,
};
