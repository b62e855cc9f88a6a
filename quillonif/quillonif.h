// quillonif: the thin layer between quillon and the bus card's kernel driver.
// It keeps no state: the driver handle and session id live in the caller's
// session record.
//
// Exports. On Windows they are bound by ordinal; here they are linked by name,
// and the ordinals are kept in this table (and in quillonif.map):
//
//   ordinal  export               result
//   10       quillonif_Open       driver session id, 0 on failure
//   11       quillonif_Close      1 when the driver handle was closed
//   12       quillonif_DevIoCtl   the driver call's success flag
//   13       quillonif_ReadChar   the 16-bit value in the low half
//   14       quillonif_WriteChar  the driver call's success flag
//
//   (by name) quillonif_GetLastError  why the calling thread's last driver
//             call failed; 0 after a success
#pragma once

#include "quillonif/QuillonSession.h"

#include <cstdint>

extern "C" {

// Opens the driver and a driver session with the open parameters 1..12 (7, the
// host object, is not sent). On success stores the driver handle in the record
// and returns the id, which the caller stores; on failure the record is not
// changed and nothing stays open.
uint32_t quillonif_Open(QuillonSession* session, uint32_t param1, uint32_t param2, uint32_t param3,
                        uint32_t param4, uint32_t param5, uint32_t param6, void* param7, uint32_t param8,
                        uint32_t param9, uint32_t param10, uint32_t param11, uint32_t param12);
// Ends the driver session and closes the handle, whatever the driver answered.
int32_t quillonif_Close(QuillonSession* session);
int32_t quillonif_DevIoCtl(QuillonSession* session, uint32_t code, const void* in, uint32_t inLength,
                           void* out, uint32_t outLength, uint32_t* returned, void* overlapped);
// 0 when the driver call fails (quillonif_GetLastError tells it from a read 0).
uint32_t quillonif_ReadChar(QuillonSession* session);
// Sends the value sign-extended to 32 bits (0xFFFF goes as -1).
int32_t quillonif_WriteChar(QuillonSession* session, uint16_t value);
uint32_t quillonif_GetLastError();

}  // extern "C"

struct QuillonExport {
    int ordinal;
    const char* name;
};
inline constexpr QuillonExport kQuillonifExports[] = {
    {10, "quillonif_Open"},
    {11, "quillonif_Close"},
    {12, "quillonif_DevIoCtl"},
    {13, "quillonif_ReadChar"},
    {14, "quillonif_WriteChar"},
};
