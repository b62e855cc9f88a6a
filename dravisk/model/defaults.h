// The contents of a new shared-record file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "dravisk/model/structs.h"

// Zeroes the whole record, then writes the defaults of a new "otdrfile.bin".
// Touches only the given memory: no lock, no event, no mapping.
void WriteSharedMemoryDefaults(SharedMemory_st& record);

// Why the bytes of an existing "otdrfile.bin" cannot be taken for the
// record, or nullopt when they can: a size other than the record's, or a
// count outside its range (points, events or landmarks of a trace, the
// current trace, the return-loss table).
std::optional<std::string> CheckSharedMemoryFile(const void* data, std::size_t size);
