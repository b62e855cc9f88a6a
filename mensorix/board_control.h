// Control of the acquisition board: opening and resetting it, sending the DSP
// parameter block that starts or updates an acquisition, stopping it, reading
// the DSP result and the trace after the result interrupt and publishing
// them, the special commands of the first start and the self-test, and the
// supply and I/O-board port input.
//
// One object per measurement process, used only by its main thread. Every
// board call, pause and wait goes through the BoardPlatform; results go to
// the data model (CHwData, CTraceHandle, CMeasParameters).
//
// Results are 16-bit codes: 0, a board library code (1..10), or one of ours
// below. A block that cannot be computed or written is never announced to
// the board: no IRQA edge, so the board does not run a block it never got.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "mensorix/board_platform.h"
#include "mensorix/dsp_parameters.h"
#include "mensorix/setup.h"

namespace mensorix {

// Codes of the board control beside the library's.
inline constexpr int16_t kBufferAllocation = 11;      // "data buffer allocation error"
inline constexpr int16_t kNotSent = 13;               // block refused or not stored: nothing sent, board not pulsed
inline constexpr int16_t kNothingPublished = 14;      // no buffer, trace handle or samples to publish
inline constexpr int16_t kLengthEstimateFailed = 15;  // three shots unanswered: the measurement was stopped

inline constexpr uint32_t kTraceBufferWords = 16384;

// Self-test status bits the measurement process sets.
inline constexpr uint32_t kSelftestNoAnswer = 0x80000000u;  // no answer within 3 s
inline constexpr uint32_t kSelftestNoBoard = 0x2800000u;
inline constexpr uint32_t kSelftestNoIoBoard = 0x1000000u;  // the probe found no I/O board
inline constexpr uint32_t kSelftestRefusing = 0x800000u;    // a failed self-test with it refuses measurements

// Commands of the command block and the parameter block (word at 128).
inline constexpr int32_t kCommandSelftest = 2;
inline constexpr int32_t kCommandRunMode = 24;
inline constexpr int32_t kCommandFirstStart = 269;

// Whether the last block sent makes the board deliver a trace with its results.
bool CommandDeliversTrace(int32_t command);

enum class FirstStartOutcome : uint8_t {
    NotFirst,   // done before: nothing sent
    Answered,   // the board answered, was stopped and reset
    TimedOut,   // no second interrupt within 1000 ms (message 471)
};

struct SelftestOutcome {
    uint32_t status = 0;               // stored in the DSP result and written to "SELFTEST.TXT"
    bool answered = false;             // the board answered within 3000 ms
    bool passed = true;                // the last-passed state after it (kept on no answer)
    int16_t message = 0;               // the message line's: self-test passed or not answered, else 0
    bool clearHardwareStatus = false;  // status 0: the hardware status word goes back to 0
};

class BoardControl {
public:
    explicit BoardControl(BoardPlatform& platform);
    BoardControl(const BoardControl&) = delete;
    BoardControl& operator=(const BoardControl&) = delete;

    // --- opening, resetting ---

    // Makes the trace handle once, allocates the trace buffer (11 when it
    // cannot), opens the board (its code), resets it and arms both interrupts
    // (the first failing arm's code; the process then runs without a board).
    int16_t InitHardware();
    void FreeTraceBuffer();
    // The reset sequence of the control lines, then the stored DSP result's
    // self-test word := -1.
    int16_t ResetBoard();
    int16_t ReleaseResultIrq();   // RelMRIRQ
    int16_t SetDmode(int value);

    // --- sending ---

    // Computes the block (WriteDspParameters' arithmetic), stores it, and
    // sends it: BR 0, write, BR 1, IRQA 0, IRQA 1. kNotSent without any line
    // change when it is refused (start = stop and the like); a failed write
    // releases the bus and does not pulse IRQA.
    int16_t SendDspParameters();
    // The computation and store alone, then the write to 0x80800 (no lines).
    int16_t WriteDspParameters();
    // A command block (first start, self-test, final read-out): BR 0, write,
    // BR 1, IRQA 0, IRQA 1.
    int16_t SendCommand(const Set_DSP_RAM_st& block);

    // The set-up of a start: range (with the length-estimating shot unless in
    // user mode 3), pulse, depths, bandwidth, mode, sampling; stores block,
    // hardware data and parameters and resets pe. kNotSent when refused;
    // kLengthEstimateFailed after three unanswered shots, with the
    // measurement stopped. Either way nothing is to be sent.
    int16_t SetupMeasurement(EventHandle pe, EventHandle re, uint32_t stop, uint16_t pulse);
    // The board's part of a start after the first-start command: DMODE 1,
    // the set-up chosen by the working parameters' automatic-measurement
    // value (none when continuing or for an unknown value), DMODE 1, send.
    // 0 when the block went out; a set-up's or send's code otherwise.
    int16_t StartAcquisition(EventHandle pe, EventHandle re);

    // --- the special commands ---

    // Once per object: the first-start command, answered on the second interrupt.
    FirstStartOutcome FirstStart(EventHandle secondIrq);
    // The self-test: re is the result interrupt's event, null without a board.
    // Stores the status in the DSP result, writes "SELFTEST.TXT" and keeps the
    // verdict apart from the DSP result, whose self-test word every reset sets to -1.
    SelftestOutcome Selftest(EventHandle re, bool probeFailed);
    bool LastSelftestPassed() const { return selftestPassed_; }
    uint32_t LastSelftestStatus() const { return selftestStatus_; }
    // A failed self-test whose status carries bit 0x800000: starts are refused.
    bool RefusesMeasurements() const { return !selftestPassed_ && (selftestStatus_ & kSelftestRefusing) != 0; }

    // --- stopping, results ---

    // IRQC 0, 1. With a result event: a refresh measurement in mode 272..275
    // gets a final read-out unless a start is pending within 1000 ms. Without:
    // the board is reset when its stop status asks for it.
    int16_t StopAcquisition(EventHandle resultEvent);
    // On the result interrupt: the DSP result (and for trace commands the
    // trace) read and published. A failed read publishes nothing.
    int16_t ReadMeasResult();
    // Reads the acquired words (at most the buffer) and publishes count
    // samples from the trace offset on; a failed read publishes nothing.
    int16_t ReadTraceData();

    // --- board memory for the other routines ---
    int16_t ReadBoard(uint32_t address, void* buffer, uint32_t bytes);
    int16_t WriteBoard(uint32_t address, const void* buffer, uint32_t bytes);

    // --- ports ---

    // 1 on mains; on DC supply sets e (when given) and returns the battery
    // bit (0 = battery low).
    int16_t CheckDcSupply(EventHandle e);
    int16_t ProbeIoBoard();
    bool OnDcSupply() const { return dc_; }

    // --- state ---

    // Family A from the stored module type; decided once when the process starts.
    void DecideModuleFamily();
    bool FamilyA() const { return familyA_; }
    uint8_t BoardNumber() const { return board_; }
    int16_t LastStatus() const { return lastStatus_; }        // of the last block read or write
    const SamplingState& Sampling() const { return sampling_; }
    const Set_DSP_RAM_st& DspBlock() const { return dspRam_; }  // the process's copy
    int32_t LastCommand() const { return lastCommand_; }        // word 128 of the last block sent
    DspRefusal LastRefusal() const { return lastRefusal_; }
    const SetupChoices& LastSetup() const { return lastSetup_; }
    BoardPlatform& Platform() { return platform_; }

private:
    int32_t Line(sardan::Line line, int value);
    WavelengthChange WavelengthHook();
    // Computes and stores the block of a parameter send; false when refused.
    bool ComputeAndStore();
    void ApplyWrites(const ParameterWrites& writes);
    std::optional<LengthShotAnswer> LengthShot(const Set_DSP_RAM_st& block, const HwData_st& hwData, EventHandle re);

    BoardPlatform& platform_;
    CDeviceSettings device_;   // user mode and front-connector threshold, read at each use
    CHwData hw_;
    CMeasParameters meas_;
    std::unique_ptr<CTraceHandle> trace_;
    std::unique_ptr<uint16_t[]> buffer_;

    uint8_t board_ = 0;
    bool dc_ = false;
    bool familyA_ = false;
    bool firstStartPending_ = true;
    bool selftestPassed_ = true;
    uint32_t selftestStatus_ = 0;
    int16_t lastStatus_ = 0;
    int32_t lastCommand_ = 0;
    DspRefusal lastRefusal_ = DspRefusal::None;
    Set_DSP_RAM_st dspRam_{};
    Set_DSP_RAM_st commandBlock_{};   // first start and self-test
    SamplingState sampling_;
    SetupChoices lastSetup_;
};

}  // namespace mensorix
