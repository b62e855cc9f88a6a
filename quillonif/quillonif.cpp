/*
 * Turns each session operation into a control request on the driver handle held in the session
 * record. quillonif_Open must come first: it stores that handle but only returns the session id,
 * so the caller has to put the id into driverSessionId before it reads, writes or closes.
 * quillonif_DevIoCtl passes the caller's code and buffers through and adds no id of its own.
 */
#include "quillonif/quillonif.h"

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Control.h"
#include "platform/qmibdrv/Qmibdrv.h"

extern "C" {

uint32_t quillonif_Open(QuillonSession* session, uint32_t param1, uint32_t param2, uint32_t param3,
                        uint32_t param4, uint32_t param5, uint32_t param6, void* /*param7*/,
                        uint32_t param8, uint32_t param9, uint32_t param10, uint32_t param11,
                        uint32_t param12)
{
    // On Windows: CreateFile with no access, no sharing, CREATE_NEW and
    // FILE_FLAG_DELETE_ON_CLOSE, which loads the dynamic driver for this open.
    const kern32::Handle device = qmibdrv::Open(qmibdrv::kDevicePath);
    if (device == kern32::kInvalidHandle)
        return 0;

    // The driver keeps this token and hands it back in every notification.
    const uint32_t sessionToken = kern32::AddressToken(session);
    // Zeroed first, so a field not assigned below goes out as 0.
    qmibdrv::OpenBlock block{};
    block.session = sessionToken;
    block.param1 = param1;
    // Cut to 16 bits and kept signed, unlike the next three: 0xFFFF becomes -1 here but 65535 in
    // param3.
    block.param2 = static_cast<int16_t>(param2);
    block.param3 = static_cast<uint16_t>(param3);
    block.param4 = static_cast<uint16_t>(param4);
    block.param5 = static_cast<uint16_t>(param5);
    block.param6 = param6;
    block.param8 = param8;
    block.param9 = param9;
    block.param10 = param10;
    block.param11 = param11;
    block.param12 = param12;

    uint32_t id = 0;
    uint32_t returned = 0;
    const int32_t ok = qmibdrv::IoControl(device, qmibdrv::kOpen, &block, sizeof block, &id, sizeof id,
                                          &returned, nullptr);
    // Only the low byte of the flag counts, so 0x100 would be a failure. The id starts at 0, so a
    // call that succeeds without writing one fails as well.
    if ((ok & 0xFF) == 0 || id == 0) {
        kern32::CloseHandle(device);
        kern32::ReleaseAddress(sessionToken);
        return 0;
    }
    session->driverHandle = device;
    return id;
}

int32_t quillonif_Close(QuillonSession* session)
{
    const uint32_t id = session->driverSessionId;
    uint32_t returned = 0;
    qmibdrv::IoControl(session->driverHandle, qmibdrv::kClose, qmibdrv::IdAsInput(id), 4, nullptr, 0,
                       &returned, nullptr);
    const bool closed = kern32::CloseHandle(session->driverHandle);
    // The token made at open is not in the record, so it is looked up by the session's address. It
    // goes last because the driver uses it in notifications while the session is open.
    kern32::ReleaseAddress(kern32::FindAddressToken(session));
    return closed ? 1 : 0;
}

int32_t quillonif_DevIoCtl(QuillonSession* session, uint32_t code, const void* in, uint32_t inLength,
                           void* out, uint32_t outLength, uint32_t* returned, void* overlapped)
{
    return qmibdrv::IoControl(session->driverHandle, code, in, inLength, out, outLength, returned,
                              overlapped);
}

uint32_t quillonif_ReadChar(QuillonSession* session)
{
    uint16_t value = 0;   // what a failed call returns
    uint32_t returned = 0;
    qmibdrv::IoControl(session->driverHandle, qmibdrv::kReadChar,
                       qmibdrv::IdAsInput(session->driverSessionId), 4, &value, sizeof value, &returned,
                       nullptr);
    // Widened without sign: 0xFFFF comes back as 65535.
    return value;
}

int32_t quillonif_WriteChar(QuillonSession* session, uint16_t value)
{
    // The int16_t cast makes bit 15 the sign before widening: 0x8000 goes as 0xFFFF8000, 0x7FFF
    // stays 0x7FFF.
    qmibdrv::IdWordBlock block{session->driverSessionId,
                               static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)))};
    uint32_t returned = 0;
    return qmibdrv::IoControl(session->driverHandle, qmibdrv::kWriteChar, &block, sizeof block, nullptr,
                              0, &returned, nullptr);
}

uint32_t quillonif_GetLastError()
{
    return kern32::GetLastError();
}

}  // extern "C"
