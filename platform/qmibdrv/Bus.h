// The simulated bus controller behind the driver, for tests: it plays the bus
// side of each session (characters to read, notifications to deliver), makes
// calls fail on demand and shows what the driver received.
#pragma once

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Control.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmibdrv::bus {

// A fresh driver: installed, no failures or forced ids, empty call log.
// Sessions still open stay open.
void Reset();
void SetInstalled(bool installed);

// The next count calls with this code fail (count < 0: until cleared).
void FailCalls(uint32_t code, int count = -1);
void ClearFailures();
// The next accepted open returns this id; 0 makes the driver accept the open
// block but answer with id 0.
void SetNextOpenId(uint32_t id);

size_t OpenFiles();
std::vector<uint32_t> Sessions();

struct Call {
    kern32::Handle device;
    uint32_t code;
    bool idAsValue;                 // input is the id passed in place of the address
    std::vector<uint8_t> input;     // the bytes received (the id's four for id as value)
    uint32_t outputLength;
    bool succeeded;
};
std::vector<Call> Calls();
void ClearCalls();

struct SessionInfo {
    OpenBlock open;
    std::array<bool, 8> notifyOn;   // from 0x8413: a handler is set for the type
    bool reporterOn;                // from 0x8411
    bool routineRegistered;         // 0x8415 was called
    std::vector<uint16_t> written;  // values sent by 0x8405, low 16 bits
    size_t pendingInput;
    size_t pendingNotifications;
};
std::optional<SessionInfo> Session(uint32_t id);

// What the driver answers: the 32-bit or byte output of a code, the status of
// 0x8411 (type 9) or 0x8413 (types 0..7), the word 0x840A writes back.
void SetReply(uint32_t id, uint32_t code, uint32_t value);
void SetStatus(uint32_t id, uint32_t type, uint16_t status);
void SetWord840A(uint32_t id, uint32_t word);
// A character from the bus for 0x8402 to read; empty, 0x8402 fails.
void PushInput(uint32_t id, uint16_t character);

// Queues a notification record for the session and the notification routine
// to the thread that registered it, which runs it at its next alertable wait.
// False when no routine is registered or that thread has ended.
bool Notify(uint32_t id, uint32_t type, uint32_t value, uint32_t function = 0, uint32_t result = 0);
// The same with a record as given (the session field included).
bool NotifyRaw(uint32_t id, const NotifyRecord& record);

}  // namespace qmibdrv::bus
