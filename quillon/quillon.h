// quillon: the device side of the instrument bus ("QM-IB"). An outside
// component opens a session with quillon_openMSWin and reaches everything else
// through the session record: the operations table, the four name operations
// and its notification handlers, which run on the session's own notification
// thread.
//
// Records keep their Windows layout: every 4-byte address field holds a 32-bit
// token. quillon_AddressOf maps a token back to the object (or function);
// quillon_TokenOf gives the token of an object the caller puts in a record
// itself (its host's allocate and free, its status handler).
//
// Exports. On Windows quillon_openMSWin is ordinal 10; here every export is
// linked by name (see also quillon.map):
//
//   ordinal  export
//   10       quillon_openMSWin
//   (name)   quillon_AddressOf, quillon_TokenOf, quillon_ReleaseToken,
//            quillon_GetLastError
//
// Every function here and behind the record uses the C calling convention.
#pragma once

#include "quillonif/QuillonSession.h"
#include "quillonif/quillonif.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The caller's object that allocates and frees the session record. Only the
// two fields are read; the object may be larger.
struct QuillonHost {
    uint32_t unused0[2];
    uint32_t allocate;          // QuillonAllocateFn
    uint32_t unused12[2];
    uint32_t free;              // QuillonFreeFn
};

// The operations table: 17 functions and a null entry.
struct QuillonOps {
    uint32_t openMSWin;
    uint32_t closeSession;
    uint32_t readChar;
    uint32_t ctl8403;
    uint32_t ctl8404;
    uint32_t writeChar;
    uint32_t ctl8406;
    uint32_t ctl8407;
    uint32_t ctl8408;
    uint32_t ctl8409;
    uint32_t ctl840A;
    uint32_t ctl840B;
    uint32_t ctl840C;
    uint32_t ctl840D;
    uint32_t ctl840E;
    uint32_t ctl840F;
    uint32_t ctl8410;
    uint32_t end;               // 0
};

// A reporter: an object whose first field is its report function.
struct QuillonReporter {
    uint32_t report;            // QuillonReportFn
};

#pragma pack(pop)

static_assert(offsetof(QuillonHost, allocate) == 8);
static_assert(offsetof(QuillonHost, free) == 20);
static_assert(sizeof(QuillonOps) == 18 * 4);
static_assert(offsetof(QuillonOps, ctl840A) == 10 * 4);
static_assert(offsetof(QuillonOps, ctl8410) == 16 * 4);
static_assert(sizeof(QuillonReporter) == 4);

// Notification types, the index of their handler pair in the record.
enum QuillonNotifyType : uint32_t {
    kQuillonMAC = 0,            // "MACNotify"       handler (value, context)
    kQuillonRLC = 1,            // "RLCNotify"       handler (value, context)
    kQuillonDCAS = 2,           // "DCASNotify"      handler (context)
    kQuillonGET = 3,            // "GETNotify"       handler (context)
    kQuillonSRQC = 4,           // "SRQCNotify"      handler (value, context)
    kQuillonUnterm = 5,         // "UntermNotify"    handler (context)
    kQuillonInterr = 6,         // "InterrNotify"    handler (context)
    kQuillonDeadlock = 7,       // "DeadlockNotify"  handler (context)
    kQuillonFunction = 8,       // the record's own function, called with the value
    kQuillonReport = 9,         // "hapreporter": the reporter gets the status handler's result
};

// Status given to the status handler for a name that is not in the table.
inline constexpr uint16_t kQuillonUnknownName = 3;

extern "C" {
typedef void* (*QuillonAllocateFn)(QuillonHost* host, uint32_t size);
typedef void (*QuillonFreeFn)(QuillonHost* host, void* address);
typedef int32_t (*QuillonStatusFn)(QuillonSession* session, uint16_t status);
typedef void (*QuillonValueHandler)(uint32_t value, void* context);    // types 0, 1, 4
typedef void (*QuillonHandler)(void* context);                          // types 2, 3, 5, 6, 7
typedef void (*QuillonRecordFn)(uint32_t value);                        // type 8
typedef void (*QuillonReportFn)(QuillonReporter* reporter, int32_t result);

// Operations table slots and the record's name operations. Results that are
// values are 0 when the driver call failed; quillon_GetLastError tells the two
// apart.
// Closing waits for the notification thread to end, so it is not called from
// a notification handler.
typedef void (*QuillonCloseSessionFn)(QuillonSession* session);
typedef uint32_t (*QuillonReadCharFn)(QuillonSession* session);
typedef int32_t (*QuillonCtlFn)(QuillonSession* session);                               // 8403, 8409
typedef uint32_t (*QuillonCtl8404Fn)(QuillonSession* session, uint32_t a, uint32_t b);
typedef int32_t (*QuillonWriteCharFn)(QuillonSession* session, uint16_t value);
typedef int32_t (*QuillonCtlPairFn)(QuillonSession* session, uint32_t a, uint32_t b);  // 8406..8408
typedef uint32_t (*QuillonCtl840AFn)(QuillonSession* session, uint32_t* word);
typedef uint32_t (*QuillonCtl840BFn)(QuillonSession* session, uint32_t a);
typedef int32_t (*QuillonCtlByteFn)(QuillonSession* session, uint8_t byte);             // 840C, 840D, 840F
typedef uint8_t (*QuillonReadByteFn)(QuillonSession* session);                          // 840E, 8410
typedef int32_t (*QuillonSetReporterFn)(QuillonSession* session, const char* name, QuillonReporter* reporter);
typedef QuillonReporter* (*QuillonGetReporterFn)(QuillonSession* session, const char* name);
// handler is a QuillonValueHandler or QuillonHandler as the type asks; null
// turns the notification off.
typedef int32_t (*QuillonSetNotifyFn)(QuillonSession* session, const char* name, void* handler, void* context);
typedef void* (*QuillonGetNotifyFn)(QuillonSession* session, const char* name, void** context);

// Opens a session with the open parameters 1..12; parameter 7 is the host.
// Null when the record cannot be allocated, the driver refuses or the
// notification thread does not start; then nothing stays open.
QuillonSession* quillon_openMSWin(uint32_t param1, uint32_t param2, uint32_t param3, uint32_t param4,
                                  uint32_t param5, uint32_t param6, QuillonHost* host, uint32_t param8,
                                  uint32_t param9, uint32_t param10, uint32_t param11, uint32_t param12);

void* quillon_AddressOf(uint32_t token);
// Takes a reference on the token of p; quillon_ReleaseToken gives it back.
uint32_t quillon_TokenOf(const void* p);
void quillon_ReleaseToken(uint32_t token);
// Why the calling thread's last operation failed at the driver; 0 when its
// driver call succeeded.
uint32_t quillon_GetLastError();
}  // extern "C"

template <class F>
F quillon_Function(uint32_t token)
{
    return reinterpret_cast<F>(quillon_AddressOf(token));
}

inline constexpr QuillonExport kQuillonExports[] = {
    {10, "quillon_openMSWin"},
};
