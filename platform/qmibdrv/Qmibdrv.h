// The simulated kernel driver of the bus card. A Windows 95 dynamic driver is
// reached from the process that opens it, so ours lives in-process: Open stands
// in for opening "\\.\QMIBDRV.VXD", IoControl for a device I/O control call on
// the handle, and kern32::CloseHandle closes it (ending every session opened
// through it). The control codes and their blocks are in Control.h.
#pragma once

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Control.h"

#include <cstdint>

namespace qmibdrv {

// kern32::kInvalidHandle when the driver is not installed or the name is not
// the driver's (last error kErrorFileNotFound).
kern32::Handle Open(const char* path);

// 1 on success, 0 on failure with the reason in kern32::GetLastError. Unlike
// Windows, success clears the last error, so a caller can always tell a failed
// call from a value. Outputs are written only on success; *returned (when
// given) is the number of bytes written. overlapped must be null.
int32_t IoControl(kern32::Handle device, uint32_t code, const void* in, uint32_t inLength,
                  void* out, uint32_t outLength, uint32_t* returned, void* overlapped);

}  // namespace qmibdrv
