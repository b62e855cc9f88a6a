// The floppy-format tool "FTSPAWN.EXE" (the program ftspawn beside the user
// interface): one argument, "/F:1440" for a high-density disk or "/F:720" for
// a double-density one. It formats the disk in drive A: ($OTDR_ROOT/A/): every
// file and folder on it goes, and the capacity it was formatted to is
// recorded in the data folder. Its exit code says how it went.
//
// A test makes the next runs fail with an exit code of its choice, or hang
// until they are ended, through a fault kept in the data folder (read at
// every start, like the drive's state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ftspawn {

inline constexpr const char* kProgram = "ftspawn";

inline constexpr int kExitFormatted = 0;
inline constexpr int kExitUsage = 1;           // not one of the two command lines
inline constexpr int kExitNoDisk = 2;
inline constexpr int kExitWriteProtected = 3;
inline constexpr int kExitFailed = 4;          // the disk could not be emptied or its capacity recorded

// The capacity in kB that the argument asks for ("/F:1440", "/F:720", the
// switch in either case); nullopt for anything else.
std::optional<uint32_t> CapacityOfSwitch(std::string_view argument);

// Formats drive A: to `capacityKb`; the exit code.
int Format(uint32_t capacityKb);

// $OTDR_ROOT/floppy-capacity: the kB of the last format; nullopt before the
// first (or when the record is damaged).
std::string CapacityFile();
std::optional<uint32_t> RecordedCapacity();

struct Fault {
    enum Kind { None, ExitCode, Hang } kind = None;
    int exitCode = 0;
};
// $OTDR_ROOT/ftspawn-fault; a missing or damaged file is no fault.
std::string FaultFile();
Fault GetFault();
// False when the fault cannot be stored. None removes it.
bool SetFault(Fault fault);

}  // namespace ftspawn
