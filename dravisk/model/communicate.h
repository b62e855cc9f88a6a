// Process roles, the message line, print requests and the command events.
//
// Its data is the message object "_MessageObj_" (roles, message-line text,
// print request) and the message id of the shared record. Nothing here takes
// a lock: each field is written by one process only (the text by the user
// interface, the print request by the user interface, a role by its process).
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CFileList;

// Whether the process a role names runs: none registered, running, or gone
// (it ended or was killed, and no process has taken the role since).
enum class process_presence : uint8_t { none, present, gone };

// Errors (phrase numbers) of a request that the process it is for can no
// longer serve: it has ended, or it never came up in the start.
inline constexpr int kErrMeasurementProcessGone = 595;
inline constexpr int kErrScanWorkerGone = 597;
inline constexpr int kErrPrintProcessGone = 589;

// DoPrint's result when no print process can take the request; the request
// has been refused with kErrPrintProcessGone.
inline constexpr int16_t kPrintProcessMissing = 4;

class CCommunicate : public CDataObject {
public:
    // Opens the command events 118..128 and "__CommunicateMutex" once per
    // process.
    CCommunicate();

    // Roles 0..6: 0 done; 1 for any other role, nothing changed.
    int16_t RegisterProcess(otdr_process role, uint32_t pid);
    int16_t GetProcessID(otdr_process role, uint32_t& pid) const;
    // A process counts as running only while it holds its presence in this
    // instance; a role outside 0..6 has none.
    process_presence GetProcessPresence(otdr_process role) const;
    // The user interface says so once the instrument's start is over (its
    // starter has ended, or it runs alone): from then on a role that no
    // process has taken counts as missing in this process. Until then the
    // programs started after the user interface may still come.
    static void SetStartOver(bool over);
    // No process can take a request of `role`: the one that had it is gone,
    // or none has taken it and the start is over.
    bool IsMissing(otdr_process role) const;

    // Message line. The text form shows a free text (cut to the 127
    // characters its field holds), the id form a phrase (positive: show it,
    // negative: take it off); both send "__ShowMessageLine".
    int16_t MessageLine(const char* text);
    int16_t MessageLine(int16_t id);
    int16_t MessageLine(int id) { return MessageLine(static_cast<int16_t>(id)); }
    // The text while the message id is 0, else "". The copy is this thread's
    // and stays valid until its next call.
    const char* ReadMessageLine() const;
    int16_t ReadMessageId() const;
    EventHandle GetMessageLineHandle() const { return GlobalEvent(EV_MESSAGE_LINE); }

    // Places a print request for the print process (role 0): 0 placed, 1 bad
    // identifier or the list cannot be handed over, 2 the previous request
    // is still pending, 3 no print process subscribed. With the print
    // process missing (IsMissing): error kErrPrintProcessGone, nothing sent,
    // kPrintProcessMissing.
    int16_t DoPrint(print_identifier id, CFileList* list);
    int16_t CancelPrint();
    print_identifier GetPrintIdentifier() const;
    // For the print process: the list of the request (the caller deletes
    // it, RemoveFileList), or null when it carries none.
    CFileList* GetFileList() const;
    static void RemoveFileList(CFileList*& list);

    // Command requests; each sends its event and returns 0.
    int16_t WriteFlash() { return SendEvent(EV_WRITE_FLASH); }
    int16_t ReadFlash() { return SendEvent(EV_READ_FLASH); }
    int16_t WriteDAC() { return SendEvent(EV_WRITE_DAC); }
    int16_t ReadADC() { return SendEvent(EV_READ_ADC); }
    // With the scan worker missing: error kErrScanWorkerGone, nothing sent, 1.
    int16_t StartScan();
    int16_t StopScan() { return SendEvent(EV_STOP_SCAN); }
    int16_t DoSelftest() { return SendEvent(EV_START_SELFTEST); }
    int16_t EnterServiceMode() { return SendEvent(EV_SERVICE_MODE); }
    int16_t ResetUI() { return SendEvent(EV_RESET_UI); }
    int16_t ResetMP() { return SendEvent(EV_RESET_MP); }
    int16_t ResetRC() { return SendEvent(EV_RESET_RC); }
    int16_t ResetST() { return SendEvent(EV_RESET_ST); }
    int16_t ResetCAL() { return SendEvent(EV_RESET_CAL); }
    int16_t ResetSERV() { return SendEvent(EV_RESET_SERV); }

    // Subscriptions (the first call subscribes this process).
    EventHandle GetStartScanHandle() { return Subscribe(EV_START_SCAN); }
    EventHandle GetStopScanHandle() { return Subscribe(EV_STOP_SCAN); }
    EventHandle GetEnterServiceModeHandle() { return Subscribe(EV_SERVICE_MODE); }
    EventHandle GetDoSelftestHandle() { return Subscribe(EV_START_SELFTEST); }
    EventHandle GetDoPrintHandle() { return Subscribe(EV_START_PRINT); }
    EventHandle GetCancelPrintHandle() { return Subscribe(EV_STOP_PRINT); }
    EventHandle GetEvTblChangedHandle() { return Subscribe(EV_EVTBL_CHANGED); }
    EventHandle GetEvTblNewHandle() { return Subscribe(EV_EVTBL_NEW); }
    EventHandle GetLandTblChangedHandle() { return Subscribe(EV_LANDTBL_CHANGED); }
    EventHandle GetLandTblNewHandle() { return Subscribe(EV_LANDTBL_NEW); }

    // The global command events this class opened.
    EventHandle GetWriteFlashHandle() const { return GlobalEvent(EV_WRITE_FLASH); }
    EventHandle GetReadFlashHandle() const { return GlobalEvent(EV_READ_FLASH); }
    EventHandle GetWriteDACHandle() const { return GlobalEvent(EV_WRITE_DAC); }
    EventHandle GetReadADCHandle() const { return GlobalEvent(EV_READ_ADC); }
    EventHandle GetResetUI() const { return GlobalEvent(EV_RESET_UI); }
    EventHandle GetResetMP() const { return GlobalEvent(EV_RESET_MP); }
    EventHandle GetResetRC() const { return GlobalEvent(EV_RESET_RC); }
    EventHandle GetResetST() const { return GlobalEvent(EV_RESET_ST); }
    EventHandle GetResetCAL() const { return GlobalEvent(EV_RESET_CAL); }
    EventHandle GetResetSERV() const { return GlobalEvent(EV_RESET_SERV); }
};
