#pragma once
// What one printout shows, taken from the shared record (a trace slot with
// everything that belongs to it, the printer's layout) or from a folder (a
// directory listing). Plain data: the pages are drawn from these copies, so a
// trace that changes while a job renders does not tear the printout.
#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/model/structs.h"
#include "platform/print/print_job.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace print {

// The printer settings' switches and paper, as the pages use them.
struct PrintLayout {
    bool trace = true;         // the plot
    bool events = true;        // the event table
    bool markers = true;       // markers on the plot and their read-out
    bool params = true;        // the measurement parameters
    bool logo = true;
    bool grid = true;
    bool fullTrace = true;     // else the window of the trace's zoom record
    bool landscape = false;
    uint16_t paper = 9;        // paper code (platform/printers)
};

// Landscape only for the internal printer, as its switch says.
PrintLayout LayoutOf(const PrinterSettings_st& settings);

struct TraceReport {
    int16_t slot = 0;                      // 0..3
    std::vector<uint16_t> samples;         // 0.001 dB; kNoValue = none
    CLengthInfo scale;                     // sample index <-> position
    int32_t horizontalOffset = 0;          // mm, subtracted from every position
    MeasParameters_st params{};
    HwData_st hw{};
    Document_st doc{};
    Display_st display{};
    Marker_st marker{};
    std::vector<EventDesc_st> events;      // deleted ones left out
    length_units unit = LU_KM;

    // Position of sample i as the instrument shows it (offset applied), mm.
    int32_t Distance(uint16_t i) const;
};

// A copy of slot 0..3 as it stands; nullopt when a record could not be read
// within its lock's time.
std::optional<TraceReport> TakeTraceReport(int16_t slot);
// The slots that hold a trace, in slot order; the current one alone for
// identifier 1.
std::vector<int16_t> SlotsToPrint(uint8_t identifier);

struct ListingEntry {
    std::string name;
    bool folder = false;
    uintmax_t size = 0;                    // bytes
    std::time_t modified = 0;
    bool found = true;                     // a name of the list that is not there (or not plain)
    bool isTrace = false;                  // the summary below was readable
    FileInfo_st info{};
};

struct ListingReport {
    std::string directory;                 // instrument form, ends in a backslash
    bool directoryFound = true;
    std::vector<ListingEntry> entries;
    length_units unit = LU_KM;             // of the summaries' ranges
};

// The list's names, in its order, or, when it names none, every entry of the
// directory (folders first, then files, each by name). A trace file carries
// its summary.
ListingReport TakeListing(const PrintJob& job);

}  // namespace print
