// What quillon's own files share; none of it is exported.
#pragma once

#include "quillon/quillon.h"

#include <memory>
#include <mutex>

namespace quillon {

// The tokens of quillon's functions and of its operations table, taken when
// the library is loaded.
struct Functions {
    uint32_t readChar;
    uint32_t setReporter;
    uint32_t getReporter;
    uint32_t setNotify;
    uint32_t getNotify;
    uint32_t notifyApc;
    uint32_t ops;
};
const Functions& Library();

// What a live session has beside its record. The record's layout is fixed, so
// the lock that publishes a handler together with its context, and the
// reporter, lives here.
struct SessionSide {
    std::mutex lock;
    bool alive = true;      // under lock; false once the record is being freed
};
void RegisterSession(QuillonSession* session);
std::shared_ptr<SessionSide> FindSession(const QuillonSession* session);
// Takes the session out of the live set; null when it was not in it.
std::shared_ptr<SessionSide> WithdrawSession(const QuillonSession* session);

// The caller's status handler for a status; without one, the status itself.
// Keeps the thread's last error.
int32_t PassStatus(QuillonSession* session, uint16_t status);

// Operations of the table and the record.
void CloseSession(QuillonSession* session);
uint32_t SessionReadChar(QuillonSession* session);
int32_t DeviceCtl8403(QuillonSession* session);
uint32_t DeviceCtl8404(QuillonSession* session, uint32_t a, uint32_t b);
int32_t SessionWriteChar(QuillonSession* session, uint16_t value);
int32_t DeviceCtl8406(QuillonSession* session, uint32_t a, uint32_t b);
int32_t DeviceCtl8407(QuillonSession* session, uint32_t a, uint32_t b);
int32_t DeviceCtl8408(QuillonSession* session, uint32_t a, uint32_t b);
int32_t DeviceCtl8409(QuillonSession* session);
uint32_t DeviceCtl840A(QuillonSession* session, uint32_t* word);
uint32_t DeviceCtl840B(QuillonSession* session, uint32_t a);
int32_t DeviceCtl840C(QuillonSession* session, uint8_t byte);
int32_t DeviceCtl840D(QuillonSession* session, uint8_t byte);
uint8_t DeviceCtl840E(QuillonSession* session);
int32_t DeviceCtl840F(QuillonSession* session, uint8_t byte);
uint8_t DeviceCtl8410(QuillonSession* session);

int32_t SetReporter(QuillonSession* session, const char* name, QuillonReporter* reporter);
QuillonReporter* GetReporter(QuillonSession* session, const char* name);
int32_t SetNotify(QuillonSession* session, const char* name, void* handler, void* context);
void* GetNotify(QuillonSession* session, const char* name, void** context);

// The notification thread.
bool StartNotifyThread(QuillonSession* session);
void StopNotifyThread(QuillonSession* session);
void NotifyApc(uint32_t sessionToken);

}  // namespace quillon
