// What identifies the instrument and its measurement module: module number,
// type, DSP software revision, calibration date and calibration from the
// module's EEPROM (or a built-in calibration without a board), the serial
// number and fitted options from "TALVERN.SNR", and the one-line record of
// the last self-test, "SELFTEST.TXT".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "dravisk/model/structs.h"

namespace mensorix {

class BoardControl;

inline constexpr char kVersionText[] = "4.3 Feb 11 2000";   // firmware revision: its first word
inline constexpr char kInstrumentName[] = "QM 6203 OTDR";
inline constexpr char kOptionsFilePath[] = "C:\\TALVERN\\LIB\\TALVERN.SNR";
inline constexpr char kSelftestFilePath[] = "C:\\TALVERN\\BIN\\SELFTEST.TXT";
inline constexpr char kOptionsModelText[] = "K2650A/K3827A";
inline constexpr char kNoModuleText[] = "-----------";       // eleven hyphens

// An EEPROM text of 12 blank-padded bytes as it is stored: every blank
// becomes a zero byte and the last byte is zero.
void EepromText(const uint8_t (&raw)[12], char (&out)[12]);

// A calibration wavelength snapped to its nominal band (850, 1310, 1550,
// 1625, 1650; tested in that order), else `otherwise`.
uint16_t SnapWavelength(uint16_t nm, uint16_t otherwise);

// The built-in calibration of an instrument without a board.
Calibration_st DefaultCalibration();

// Reads the module data from the EEPROM into the hardware data; flag 0 reads
// only the three identification texts. A field whose read fails keeps what
// was stored. With the calibration, the working wavelength becomes its first
// wavelength. Returns 0, or the code of the last read that failed.
int16_t ReadModuleData(BoardControl& board, int flag);

// Without a board: hyphens for serial number, module type and calibration
// date, the built-in calibration, and the serial number and colour option of
// the options file.
void LoadDefaultCalibration();

// The options file as far as it goes. Only lines that begin with '#' count,
// each taken to its first 62 characters.
struct OptionsFile {
    enum class Reach : uint8_t {
        NoHashLine,   // ends before the first '#' line
        NoModel,      // the first '#' line does not name the model
        NoSerial,     // ends before the serial-number line
        NoOptions,    // ends before the options line
        Complete,
    };
    Reach reach = Reach::NoHashLine;
    std::string serial;    // up to 11 characters
    std::string digits;    // up to 5 characters, position 1 first
};
OptionsFile ParseOptionsFile(std::string_view text);

// "TALVERN.SNR" into the serial number and the option bits.
void ReadOptionsFile();

// "Selftest performed at <24-character local date>, Result: <status in hex>\n"
std::string SelftestLine(uint32_t status, std::time_t when);
// Rewrites "SELFTEST.TXT" with that line for now; a file that cannot be
// written is skipped.
void WriteSelftestFile(uint32_t status);

}  // namespace mensorix
