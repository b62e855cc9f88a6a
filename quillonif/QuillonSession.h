// The session record of a device-side bus session. The outside caller,
// quillon and quillonif all read it, so its layout is fixed byte for byte:
// 142 bytes, packed. Every 4-byte address field holds a 32-bit token that
// maps back to the object (platform/kern32; callers use quillon_AddressOf and
// quillon_TokenOf); handles are kern32 handles.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct QuillonNotifyPair {
    uint32_t handler;
    uint32_t context;
};

struct QuillonSession {
    uint32_t readChar;          // SessionReadChar, also slot 2 of the operations table
    uint32_t ops;               // the operations table QuillonOps
    uint32_t setReporter;
    uint32_t getReporter;
    uint32_t setNotify;
    uint32_t getNotify;
    uint32_t reporter;          // set by SetReporter
    uint32_t host;              // the caller's QuillonHost
    QuillonNotifyPair notify[10];   // pairs 0..7 for notification types 0..7; 8 and 9 unused
    uint32_t statusHandler;     // QuillonStatusFn, written by the caller before any operation
    uint32_t unused116;
    uint32_t driverSessionId;
    uint32_t wakeEvent;
    uint32_t readyEvent;        // only while the notification thread starts
    uint32_t notifyThread;
    uint8_t stopFlag;
    uint8_t unused137;
    uint32_t driverHandle;      // written by quillonif_Open; not aligned
};

#pragma pack(pop)

static_assert(sizeof(QuillonNotifyPair) == 8);
static_assert(sizeof(QuillonSession) == 142);
static_assert(offsetof(QuillonSession, ops) == 4);
static_assert(offsetof(QuillonSession, setReporter) == 8);
static_assert(offsetof(QuillonSession, getNotify) == 20);
static_assert(offsetof(QuillonSession, reporter) == 24);
static_assert(offsetof(QuillonSession, host) == 28);
static_assert(offsetof(QuillonSession, notify) == 32);
static_assert(offsetof(QuillonSession, statusHandler) == 112);
static_assert(offsetof(QuillonSession, driverSessionId) == 120);
static_assert(offsetof(QuillonSession, wakeEvent) == 124);
static_assert(offsetof(QuillonSession, readyEvent) == 128);
static_assert(offsetof(QuillonSession, notifyThread) == 132);
static_assert(offsetof(QuillonSession, stopFlag) == 136);
static_assert(offsetof(QuillonSession, driverHandle) == 138);
