// The measurement process: its start, the loop over its request events and
// the board's interrupts, every handler, the periodic supply and averaging
// watch, and its end.
//
// One object per process, used by its one thread. The board goes through the
// BoardControl over the given platform; everything published goes through the
// data model. A test drives the same object with a recording platform and
// calls the handlers and the periodic work directly.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "dravisk/model/communicate.h"
#include "dravisk/model/dataobject.h"
#include "platform/handshake/handshake.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "mensorix/board_control.h"
#include "mensorix/remote_control.h"
#include "platform/os/event.h"
#include "platform/os/shared_memory.h"
#include "talvern/phraseids.h"

namespace mensorix {

// Status numbers for the message line: the user interface's phrases.
inline constexpr int16_t kMsgNoIoBoard = phrase::kMsgNoIoBoard;
inline constexpr int16_t kMsgNoBoard = phrase::kMsgNoBoard;
inline constexpr int16_t kMsgFirstStartUnanswered = phrase::kMsgBoardNoAnswer;
inline constexpr int16_t kMsgSecondIrq = phrase::kMsgBoardStopped;
inline constexpr int16_t kMsgDcSupply = phrase::kMsgDcSupply;
inline constexpr int16_t kMsgBatteryLow = phrase::kMsgBatteryLow;   // negative: taken off again
// Error numbers.
inline constexpr int kErrSelftestFailed = phrase::kErrSelftest;
inline constexpr int kErrSecondIrq = 451;

// Bits of the hardware status word.
inline constexpr uint16_t kHwStatusNoIoBoard = 1;
inline constexpr uint16_t kHwStatusNoBoard = 2;

// Board addresses whose words are the calibration record's, from its start.
inline constexpr uint32_t kCalibrationMirrorFirst = 0x81000;
inline constexpr uint32_t kCalibrationMirrorLast = 0x81170;

// The board-memory request mapping "_FlashObject_" (16 bytes, little-endian).
inline constexpr char kFlashObjectName[] = "_FlashObject_";
inline constexpr std::size_t kFlashObjectSize = 16;
inline constexpr std::size_t kFlashReadAddress = 0;
inline constexpr std::size_t kFlashWriteAddress = 4;
inline constexpr std::size_t kFlashReadResult = 8;
inline constexpr std::size_t kFlashWriteData = 12;

inline constexpr char kHwInitEventName[] = "__DO_HW_INIT__";
inline constexpr char kDcSupplyEventName[] = "_DC_SUPPLY_";
inline constexpr char kBatteryLowUiEventName[] = "_BATT_LOW_UI_";
inline constexpr char kBatteryLowPrintEventName[] = "_BATT_LOW_PR_";

inline constexpr auto kPeriod = std::chrono::milliseconds(100);   // the loop's periodic work
inline constexpr uint16_t kSupplyReadEvery = 300;                 // periods between battery reads, plus one

// The wait list: the index is what the wait returns.
enum WaitIndex : std::size_t {
    kWaitStart,
    kWaitStop,
    kWaitParams,
    kWaitBoardWrite,
    kWaitBoardRead,
    kWaitConverterWrite,
    kWaitConverterRead,
    kWaitHwInit,
    kWaitSelftest,
    kWaitTerminate,
    kWaitStartEvent,
    kWaitResultIrq,
    kWaitSecondIrq,
    kWaitCount,
};
inline constexpr std::size_t kWaitWithoutBoard = kWaitResultIrq;   // 11

class MeasurementProcess {
public:
    using CalendarClock = std::function<std::time_t()>;

    explicit MeasurementProcess(BoardPlatform& platform, CalendarClock now = [] { return std::time(nullptr); });
    MeasurementProcess(const MeasurementProcess&) = delete;
    MeasurementProcess& operator=(const MeasurementProcess&) = delete;

    // Everything up to the loop: subscriptions, the board, module data or
    // the default calibration, the start handshake on startEvent (waits
    // without a time-out until the starter releases us, or `ends` ends the
    // wait), the process table, the supply check and the request of our own
    // first self-test.
    enum class StartResult {
        Running,     // released: the loop may run
        EndedFirst,  // an end signal or the starter's end came before the release
        Failed,      // the process cannot run (its events cannot be opened)
    };
    StartResult Start(const std::string& startEvent, const handshake::WaitEnds& ends = {});

    // The loop until terminate, or until `endRequest` is set (the program's
    // end signals, os::EndRequest; seen within a period); the periodic work
    // every 100 ms, also while events keep coming.
    void Run(const os::Event* endRequest = nullptr);

    // One handler of the wait list (its index); after kWaitTerminate the
    // loop is over.
    void Serve(std::size_t index);
    // The work of each 100 ms: the battery watch on DC supply and the end of
    // an averaging measurement.
    void PeriodicWork();

    // Flushes the record and ends the remote-control process (when it is
    // still the one the starter started). The board is closed.
    void End();

    // --- state, for the loop and the tests ---
    bool Terminated() const { return terminated_; }
    bool BoardPresent() const { return boardPresent_; }
    bool ProbeFailed() const { return probeFailed_; }
    bool Measuring() const { return measuring_; }
    uint16_t MeasurementMode() const { return measMode_; }
    uint16_t SupplyCounter() const { return supplyCounter_; }
    const RemoteControlProcess& RemoteControl() const { return remote_; }
    std::size_t WaitCount() const { return boardPresent_ ? kWaitCount : kWaitWithoutBoard; }
    os::Event* WaitHandle(std::size_t index) const { return waitList_[index]; }
    BoardControl& Board() { return board_; }

private:
    void OnStart();
    void OnStop();
    void OnBoardWrite();
    void OnBoardRead();
    void OnConverter(EventHandle e);
    void OnHwInit();
    void OnSelftest();
    void OnTerminate();
    // What every end of the loop does: the board's interrupt goes.
    void LeaveLoop();
    void OnResultIrq();
    void OnSecondIrq();

    // A start that does not run: the started flag goes, the stop it sends is
    // ours, and the slot keeps the measurement mode it had before.
    void RefuseStart(uint16_t modeBefore);
    // What every end of a running measurement does after the board stopped.
    void Finished();
    void NoBoard();   // no-board operation from now on
    void ReadProcessInfos();
    // The board-request mapping, opened on first use; null when there is none.
    uint8_t* FlashObject();
    void SetHwStatus(uint16_t value);
    void SetHwStatusBits(uint16_t bits);
    void Message(int16_t id) { comm_.MessageLine(id); }
    void BuildWaitList();

    BoardPlatform& platform_;
    CalendarClock now_;

    CDataObject data_;
    CMeasParameters meas_;
    CHwData hw_;
    CCommunicate comm_;
    CDeviceSettings device_;
    CDocumentary documentary_;
    BoardControl board_;

    // Own subscriptions and the global request events.
    EventHandle startEv_ = nullptr;
    EventHandle stopEv_ = nullptr;
    EventHandle paramsEv_ = nullptr;
    EventHandle selftestEv_ = nullptr;
    EventHandle terminateEv_ = nullptr;
    EventHandle writeFlashEv_ = nullptr;
    EventHandle readFlashEv_ = nullptr;
    EventHandle writeDacEv_ = nullptr;
    EventHandle readAdcEv_ = nullptr;
    std::optional<os::Event> hwInitEv_;
    std::optional<os::Event> dcSupplyEv_;
    std::optional<os::Event> battLowUiEv_;
    std::optional<os::Event> battLowPrEv_;
    std::optional<os::Event> startEvent_;
    std::optional<os::Event> resultIrq_;
    std::optional<os::Event> secondIrq_;
    std::array<os::Event*, kWaitCount> waitList_{};

    std::optional<os::SharedMemory> processInfos_;
    std::optional<os::SharedMemory> flash_;
    RemoteControlProcess remote_;

    bool boardPresent_ = false;
    bool probeFailed_ = false;
    bool measuring_ = false;
    bool terminated_ = false;
    uint16_t measMode_ = 0;
    std::time_t startTime_ = 0;
    uint16_t supplyCounter_ = 0;
};

}  // namespace mensorix
