// DEVICE.INI: the instrument settings that outlive a restart outside the
// shared record. One getter and one setter per value, plus the Init
// operations that copy whole groups into the data model. Every getter sees
// the file as it is on disk now (it is parsed again only when it changed); a
// missing file, section or key, a value its field cannot hold, or a file
// over 1 MiB (said once on standard error) gives the default.
//
// Results are 0, or 1 when the file could not be written (it is then left as
// it was) or an argument is bad. Where one setter writes several keys it
// stops at the first that fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dravisk/model/structs.h"

class CDevIniData {
public:
    CDevIniData() = default;

    // The folder of DEVICE.INI for this process: an instrument path
    // ("C:\QM6203") or a folder of this system ("/home/otdr"); at most 248
    // characters. Until it is set every getter gives its default and every
    // setter fails.
    int16_t InitPath(const char* folder);

    // Trace colours, dotted lines and grid into the data model, and back.
    int16_t InitColors();
    int16_t StoreColors();

    int16_t GetEventBarState(int* out);
    int16_t StoreEventBarState(int on);
    int GetEventsBeforeOffset();
    int16_t StoreEventsBeforeOffset(int on);

    // The start-up marker: 1 when the stored value is 0, negative or missing.
    int16_t GetUserDefinedRPGDirection(int* out);
    int16_t StoreUserDefinedRPGDirection(int value);

    int16_t GetUserDefinedLanguage(otdr_language* out);
    int16_t StoreUserDefinedLanguage(otdr_language language);
    int16_t GetLengthUnit(length_units* out);
    int16_t StoreLengthUnit(length_units unit);

    // out holds kDevIniNameSize bytes.
    int16_t GetUserDefinedPowerOnSetting(char* out);
    int16_t StoreUserDefinedPowerOnSetting(const char* name);
    int16_t GetQMIBAddress(int16_t* out);
    int16_t StoreQMIBAddress(int16_t address);
    // Port 0 is serial A, any other port serial B.
    int16_t GetSerialInterfaceConfig(rs232_st* out, int16_t port);
    int16_t StoreSerialInterfaceConfig(rs232_st config, int16_t port);
    int16_t GetRemoteControlInterface(netw_state* out);
    int16_t StoreRemoteControlInterface(netw_state state);

    // Builds the printer settings from the file and stores them; maker and
    // model (buffers of kDevIniPrinterTextSize bytes, or null) receive the
    // external printer's two parts.
    int16_t InitPrinterSettings(char* maker, char* model);
    // The external printer is written only when both maker and model are given.
    int16_t StorePrinterSettings(const char* maker, const char* model);

    // The labels of the five trace-information fields into the documentation
    // of the current trace; the first failure ends it and is returned.
    int16_t InitTraceInfoLabels();
    int16_t StoreFileInfoLabel(const char* text, uint16_t n);

    int16_t GetFrontConnectorThreshold(uint16_t* out);
    int16_t StoreFrontConnectorThreshold(uint16_t threshold);

    // out holds kDevIniNameSize bytes. A negative n writes all twenty keys.
    int16_t GetEasyModeFileName(char* out, uint16_t n);
    int16_t SetEasyModeFileName(const char* name, int16_t n);
    int16_t GetEasyModeState(int* out);
    int16_t StoreEasyModeState(int on);

    int GetLoadZoom();
    int16_t StoreLoadZoom(int on);
    // 10: trace files in the revision 1.01 layout, 11: revision 1.10.
    int16_t GetBellcoreRev(int* out);
    int16_t StoreBellcoreRev(int revision);
};

// Texts of up to 99 characters (power-on setting, Easy-mode names), NUL included.
inline constexpr std::size_t kDevIniNameSize = 100;
// Maker and model of the external printer, NUL included.
inline constexpr std::size_t kDevIniPrinterTextSize = 64;
inline constexpr int kEasyModeKeys = 20;
