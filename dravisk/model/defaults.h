// The contents of a new shared-record file.
#pragma once

#include "dravisk/model/structs.h"

// Zeroes the whole record, then writes the defaults of a new "otdrfile.bin".
// Touches only the given memory: no lock, no event, no mapping.
void WriteSharedMemoryDefaults(SharedMemory_st& record);
