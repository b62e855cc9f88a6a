// The floppy format of the busy box: the outside format tool "FTSPAWN.EXE"
// (the program ftspawn beside this one), started with "/F:1440" for a
// high-density disk or "/F:720" for a double-density one, as an argument
// vector without a shell.
//
// The wait for it is bounded on the user interface's clock: its end is polled
// on the clock's timer, the events of the user interface flowing meanwhile,
// and a tool that has not ended after kFormatToolLimit is ended and counts as
// failed.
#pragma once

#include "talvern/phraseids.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CUiClock;

// A full format of a 1.44 MB disk takes a drive about a minute and a half.
inline constexpr std::chrono::milliseconds kFormatToolLimit{180000};
inline constexpr std::chrono::milliseconds kFormatToolPoll{200};

// The tool's arguments after its name.
std::vector<std::string> FormatToolArguments(int32_t highDensity);
// The tool's program file: beside the running program.
std::string FormatToolProgram();

// 0 when the tool ran to its end with exit code 0; kErrFormatFloppy when it
// cannot be started, ends with another code (or one that cannot be read),
// cannot be waited for, or runs past the limit (it is then ended). The
// caller reports the error.
uint16_t RunFormatTool(int32_t highDensity, CUiClock& clock, const std::string& program = FormatToolProgram());
