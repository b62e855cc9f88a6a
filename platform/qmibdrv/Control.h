// The control interface of the bus card's kernel driver QMIBDRV: its device
// name, its control codes and the exact blocks each code takes and gives.
// Little-endian, packed; every 4-byte address field holds a 32-bit token of
// platform/kern32. Both bus libraries and the driver build against this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmibdrv {

// Opened anew by every session; the name is matched without regard to case.
inline constexpr const char kDevicePath[] = "\\\\.\\QMIBDRV.VXD";

enum ControlCode : uint32_t {
    kOpen = 0x8400,                 // OpenBlock -> uint32 session id (0 = refused)
    kClose = 0x8401,                // id as value
    kReadChar = 0x8402,             // id as value -> uint16
    kCtl8403 = 0x8403,              // id as value
    kCtl8404 = 0x8404,              // IdPairBlock -> uint32
    kWriteChar = 0x8405,            // IdWordBlock (signed value)
    kCtl8406 = 0x8406,              // IdPairBlock
    kCtl8407 = 0x8407,              // IdPairBlock
    kCtl8408 = 0x8408,              // IdPairBlock
    kCtl8409 = 0x8409,              // id as value
    kCtl840A = 0x840A,              // IdWordBlock (address of a uint32) -> uint32; also writes that word
    kCtl840B = 0x840B,              // IdWordBlock -> uint32
    kCtl840C = 0x840C,              // IdWordBlock (byte, zero-extended)
    kCtl840D = 0x840D,              // IdWordBlock (byte)
    kCtl840E = 0x840E,              // id as value -> 1 byte
    kCtl840F = 0x840F,              // IdWordBlock (byte)
    kCtl8410 = 0x8410,              // id as value -> 1 byte
    kSetReporter = 0x8411,          // TypeBlock (type 9) -> uint16 status
    kSetNotify = 0x8413,            // TypeBlock (type 0..7) -> uint16 status
    kRegisterRoutine = 0x8415,      // IdWordBlock (address of the notification routine)
    kFetchNotification = 0x8416,    // id as value -> NotifyRecord
};
// 0x8412 and 0x8414 belong to the driver but the libraries never use them.

// "Id as value": the session id itself travels in place of the input buffer's
// address, with input length 4.
constexpr bool IdAsValue(uint32_t code)
{
    switch (code) {
    case kClose: case kReadChar: case kCtl8403: case kCtl8409:
    case kCtl840E: case kCtl8410: case kFetchNotification:
        return true;
    default:
        return false;
    }
}

inline const void* IdAsInput(uint32_t id)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(id));
}

#pragma pack(push, 1)

struct OpenBlock {
    uint16_t unset0;        // written 0
    uint32_t session;       // the caller's session record; handed back in every notification
    uint32_t param1;
    int32_t param2;         // low 16 bits of open parameter 2, sign-extended
    uint16_t param3;
    uint16_t param4;
    uint16_t param5;
    uint32_t param6;
    uint32_t param8;        // parameter 7 is the caller's host object and is not sent
    uint32_t param9;
    uint32_t param10;
    uint32_t param11;
    uint32_t param12;
};
static_assert(sizeof(OpenBlock) == 44);
static_assert(offsetof(OpenBlock, session) == 2);
static_assert(offsetof(OpenBlock, param1) == 6);
static_assert(offsetof(OpenBlock, param2) == 10);
static_assert(offsetof(OpenBlock, param3) == 14);
static_assert(offsetof(OpenBlock, param5) == 18);
static_assert(offsetof(OpenBlock, param6) == 20);
static_assert(offsetof(OpenBlock, param8) == 24);
static_assert(offsetof(OpenBlock, param12) == 40);

struct IdPairBlock {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
static_assert(sizeof(IdPairBlock) == 12);

// 0x8405 (signed value), 0x840A (address), 0x840B (a), 0x840C/D/F (byte), 0x8415 (routine).
struct IdWordBlock {
    uint32_t id;
    uint32_t word;
};
static_assert(sizeof(IdWordBlock) == 8);

struct TypeBlock {
    uint32_t id;
    uint32_t type;
    uint8_t off;            // 1: no handler is set for the type any more
    uint8_t unset9;         // written 0
};
static_assert(sizeof(TypeBlock) == 10);
static_assert(offsetof(TypeBlock, off) == 8);

struct NotifyRecord {
    uint32_t result;        // given back by the dispatch for a type outside 0..9
    uint32_t session;       // the session record named at open
    uint32_t unused8;
    uint32_t type;          // 0..9
    uint32_t function;      // type 8: the function to call with the value
    uint32_t value;
};
static_assert(sizeof(NotifyRecord) == 24);
static_assert(offsetof(NotifyRecord, type) == 12);
static_assert(offsetof(NotifyRecord, value) == 20);

#pragma pack(pop)

// The notification routine the driver queues to the registering thread, with
// the session token as its parameter.
using NotifyRoutine = void (*)(uint32_t sessionToken);

}  // namespace qmibdrv
