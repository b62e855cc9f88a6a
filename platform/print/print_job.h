#pragma once
// One print job as the print process records it: a text file in the print
// folder ("C:\QM6203\PRINT", below OTDR_ROOT) that names what was asked for:
// a line "identifier 4 (file list)", then for a file list a line
// "directory C:\QM6203\TRACES\" and one line per name,
// "file C:\QM6203\TRACES\FIBRE01.SOR".
//
// Jobs are numbered JOB00001.TXT, JOB00002.TXT ... in the order they were
// taken; a job file appears whole or not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace print {

inline constexpr const char* kPrintFolder = "C:\\QM6203\\PRINT\\";

struct PrintJob {
    uint8_t identifier = 0;                 // print_identifier of the request
    bool hasList = false;                   // identifier 4 came with its list
    std::string directory;                  // of the list, ends in a backslash
    std::vector<std::string> files;         // names of the list, in its order
};

// The text of the job file.
std::string JobText(const PrintJob& job);

// Writes the job under the next free number of the print folder (made when
// missing). The path written, or nullopt when it could not be written.
std::optional<std::string> RecordJob(const PrintJob& job);

}  // namespace print
