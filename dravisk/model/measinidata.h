// Measurement settings files (*.SET): range, pulse width, wavelength,
// averaging time, measurement state, automatic measurement, optimisation,
// the event thresholds of the current trace and the refractive-index
// sections of the fibre, one section per calibration wavelength; the same
// files carry the free landmarks of a trace. Written and read as INI files.
//
// The settings folder is one per process, an instrument folder ending in its
// backslash ("C:\QM6203\CONFIG\", the floppy "A:\"); a file name is appended
// to it directly. A name must stay in its folder (no separators, no "..", no
// control characters), and folder and name together hold at most
// kMaxPathChars characters: a longer one is refused with error 357.
//
// A store replaces the whole file in one step: a store that cannot be
// written (a write-protected floppy, a full disk) reports 1 and leaves the
// file as it was. No lock of its own; the parameter, scan, hardware and
// landmark classes take theirs. Both threads of the user interface use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The error (phrase number) of a recalled averaging period beyond 16 bits,
// which becomes the longest one, kLongestAveragingPeriod seconds.
inline constexpr int kErrAveragingPeriodCut = 599;
inline constexpr uint16_t kLongestAveragingPeriod = 32767;

class CMeasIniData {
public:
    static constexpr std::size_t kMaxFolderChars = 67;
    static constexpr std::size_t kMaxPathChars = 107;

    CMeasIniData() = default;

    // 1 for no folder or one longer than kMaxFolderChars (the folder stays).
    int16_t InitPath(const char* folder);
    // The folder InitPath set; empty before it was set.
    std::string GetPath() const;

    // The working parameters and the current trace's scan thresholds into
    // the file; the second argument is not used. 0, or 1 when the name is
    // refused, a lock was not had or the file could not be written.
    int16_t Store(const char* name, std::FILE* file = nullptr);
    // The file into the working parameters, the current trace's scan
    // thresholds and (from the first section) its hardware data spacing.
    // 1 with nothing applied when the start value is missing or negative
    // (or the name is refused); 1 with everything applied when no valid
    // refractive-index list was found; else 0.
    int16_t Recall(const char* name, std::FILE* file = nullptr);
    // What Recall checks before it applies anything, without applying: 0
    // when the file is there and has a start value that is not negative, 1
    // when Recall would refuse it.
    int16_t CheckRecall(const char* name) const;

    // The current trace's free landmarks (comments stay with the trace).
    // 0, or 1 when the name is refused or the file could not be written.
    int16_t StoreLandmarks(const char* name);
    // 0; 1 no landmarks in the file (or the name refused); 2 a landmark
    // without a position ended the recall (those before it are kept).
    // Landmarks already at a recalled position get its text again.
    int16_t RecallLandmarks(const char* name);

    // Whether the file has a "[...Setting...]" line, and its range, pulse
    // width and wavelength (0 when missing): 0, or 1 without such a line.
    int16_t CheckSettingsFile(const char* name, uint16_t& wavelength, uint16_t& pulseWidth, uint32_t& start,
                              uint32_t& stop);

    // The nominal wavelength (850, 1310, 1550, 1625, 1650) of a calibration
    // channel's wavelength, or `otherwise` when none is near.
    static uint16_t NominalWavelength(int32_t wavelength, uint16_t otherwise);
};
