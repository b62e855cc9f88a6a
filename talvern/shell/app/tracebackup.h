// The samples that the return-loss chart writes over, kept on disk beside the
// shared record's file while the chart is shown. The chart replaces a trace's
// samples in the persistent record; a program that ends in chart mode (or is
// killed there) would otherwise leave the chart where the trace was. The
// next start-up finds the file and puts the samples back.
//
// One file per trace slot, in the working folder (where "otdrfile.bin" is):
// a header with the slot, the count and a check sum, then the samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tracebackup {

// "otdrfile.bin.chart0" .. "otdrfile.bin.chart3".
std::string FileName(uint16_t slot);

// Written whole to a new name and renamed over the old one, so that a file
// that exists is complete. false when it could not be written.
bool Write(uint16_t slot, const std::vector<uint16_t>& samples);
// The samples of a complete, undamaged file of that slot; none otherwise.
std::optional<std::vector<uint16_t>> Read(uint16_t slot);
void Remove(uint16_t slot);

}  // namespace tracebackup
