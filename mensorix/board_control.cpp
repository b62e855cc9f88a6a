/*
 * Drives the acquisition board through control lines, memory blocks and events, and keeps the
 * stored records in step with what was sent. A start computes a set-up, stores its block and
 * parameters, computes the block again from those records, writes it and pulses IRQA. After the
 * result interrupt the DSP result is read and published, then the trace if the last command
 * delivers one. The process's copy of the block and the last command link the two halves: they
 * tell the read-out how many words to fetch and whether to fetch them. Resets undo some of this
 * state, so several steps depend on their order around a reset.
 */
#include "mensorix/board_control.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mensorix/module_data.h"
#include "mensorix/setup_tables.h"
#include "platform/ports/ports.h"
#include "talvern/phraseids.h"

namespace mensorix {

namespace {

using namespace std::chrono_literals;
using sardan::Line;

constexpr auto kResultWait = 2000ms;        // the length-estimating shot
constexpr auto kSelftestWait = 3000ms;
constexpr auto kReadOutWait = 3000ms;       // final read-out of a refresh measurement
constexpr auto kFirstStartWait = 1000ms;
constexpr auto kStartPendingWait = 1000ms;  // a start that follows a stop at once

constexpr int16_t Code(int32_t code)
{
    return static_cast<int16_t>(code);
}

}  // namespace

// Tested with the last command sent. The run-mode command 24 falls in 21..31 and brings a trace;
// the self-test 2 and the first start 269 do not.
bool CommandDeliversTrace(int32_t c)
{
    return (c >= 6 && c <= 8) || c == 13 || c == 14 || (c >= 16 && c <= 19) || (c >= 21 && c <= 31) ||
           (c >= 272 && c <= 287);
}

BoardControl::BoardControl(BoardPlatform& platform) : platform_(platform), device_(0), hw_(0), meas_(0)
{
}

int32_t BoardControl::Line(sardan::Line line, int value)
{
    return platform_.SetLine(board_, line, value);
}

// The computation must go on with the returned parameters, since the change can alter more than
// the wavelength. The function captures this object and must not outlive it.
WavelengthChange BoardControl::WavelengthHook()
{
    // Through the data model, which brings in the sectors kept for the wavelength.
    return [this](uint16_t nm) {
        meas_.SetWavelength(nm, -1);
        MeasParameters_st now{};
        meas_.GetParameters(&now);
        return now;
    };
}

// --- opening, resetting ---

int16_t BoardControl::InitHardware()
{
    if (!trace_)
        trace_ = std::make_unique<CTraceHandle>(0);
    if (!buffer_) {
        // A failed allocation gives a null pointer here instead of an exception, so it can be
        // reported as a code. An existing buffer is kept when the hardware is opened again.
        buffer_.reset(new (std::nothrow) uint16_t[kTraceBufferWords]());
        if (!buffer_)
            return kBufferAllocation;
    }
    uint32_t info = 0;
    uint8_t board = 0;
    if (const int32_t code = platform_.SetDspHardware(&info, &board); code != 0)
        return Code(code);
    board_ = board;
    ResetBoard();
    // Without its interrupts the board cannot be used; say so instead of 0.
    const int32_t result = platform_.SetMrIrq(board_);
    // The second interrupt is armed even when the first fails; the first failure's code is the one
    // returned.
    const int32_t second = platform_.SetLsIrq(board_);
    return Code(result != 0 ? result : second);
}

// From here on ReadTraceData publishes nothing, until InitHardware allocates a new buffer.
void BoardControl::FreeTraceBuffer()
{
    buffer_.reset();
}

// Leaves DMODE at 0, so a caller that goes on measuring must raise it again. It takes a little
// over 500 ms, and because it overwrites the stored self-test word, a self-test status has to be
// stored after any reset.
int16_t BoardControl::ResetBoard()
{
    Line(Line::Areset, 1);
    Line(Line::Creset, 1);
    Line(Line::Dreset, 0);
    Line(Line::Dmode, 0);
    Line(Line::Br, 1);
    platform_.Pause(1ms);
    Line(Line::Irqa, 1);
    Line(Line::Irqb, 0);
    Line(Line::Irqc, 0);
    platform_.Pause(1ms);
    Line(Line::Dreset, 1);
    platform_.Pause(1ms);
    Line(Line::Irqb, 1);
    Line(Line::Irqc, 1);
    platform_.Pause(500ms);
    // Read, changed and stored back, so that the other fields of the stored result survive the
    // reset.
    DSP_Result_st result{};
    if (hw_.GetDSPResult(&result) == 0) {
        result.selftestStatus = -1;
        hw_.SetDSPResult(&result);
    }
    return 0;
}

int16_t BoardControl::ReleaseResultIrq()
{
    return Code(platform_.RelMrIrq(board_));
}

int16_t BoardControl::SetDmode(int value)
{
    return Code(Line(Line::Dmode, value));
}

// --- board memory ---

int16_t BoardControl::ReadBoard(uint32_t address, void* buffer, uint32_t bytes)
{
    lastStatus_ = Code(platform_.ReadBrdBlock(board_, buffer, bytes, address));
    return lastStatus_;
}

int16_t BoardControl::WriteBoard(uint32_t address, const void* buffer, uint32_t bytes)
{
    lastStatus_ = Code(platform_.WriteBrdBlock(board_, address, buffer, bytes));
    return lastStatus_;
}

// --- sending ---

void BoardControl::ApplyWrites(const ParameterWrites& w)
{
    if (w.startValue)
        meas_.SetStartValue(*w.startValue, -1);
    if (w.stopValue)
        meas_.SetStopValue(*w.stopValue, -1);
    if (w.pulseWidth)
        meas_.SetPulseWidth(*w.pulseWidth, -1);
    // The wavelength was changed through the hook already.
    if (w.sampleDistance)
        meas_.SetSampleDistance(*w.sampleDistance, 0);
    if (w.sectorStart) {
        // A new sector start also puts the sector index back to 0, so the two are written
        // together.
        meas_.SetRefIndexStartPos(*w.sectorStart, 0);
        meas_.SetRefIndexStartIndex(0, 0);
    }
}

bool BoardControl::ComputeAndStore()
{
    DspInputs in;
    if (hw_.GetCalibration(&in.calibration) != 0 || hw_.GetDSPRAM(&in.block) != 0 ||
        hw_.GetHwData(&in.hwData, -1) != 0) {
        // Records that could not be read are no refusal, so the reason of an earlier one must not
        // linger.
        lastRefusal_ = DspRefusal::None;
        return false;
    }
    meas_.FlushParameters();
    if (meas_.GetParameters(&in.params) != 0)
        return false;
    in.userMode = device_.GetUserMode();
    in.changeWavelength = WavelengthHook();

    // A refusal leaves the stored hardware data and block alone, but a wavelength already changed
    // through the hook stays changed.
    const DspResult r = ComputeDspParameters(in, sampling_);
    lastRefusal_ = r.refusal;
    if (!r.Written())
        return false;
    ApplyWrites(r.writes);
    meas_.FlushParameters();
    // The hardware data first: storing the block refreshes the trace's
    // wavelength and clip level from it.
    hw_.SetHwData(&r.hwData, -1);
    hw_.SetDSPRAM(&r.block);
    // Both parameter senders write this copy, and ReadTraceData later takes its word count from
    // it.
    dspRam_ = r.block;
    return true;
}

int16_t BoardControl::WriteDspParameters()
{
    if (!ComputeAndStore())
        return kNotSent;
    return WriteBoard(sardan::kParamBlock, &dspRam_, sizeof dspRam_);
}

int16_t BoardControl::SendDspParameters()
{
    hw_.GetDSPRAM(&dspRam_);
    // Computed before the bus is taken: a refused block leaves every line alone.
    if (!ComputeAndStore())
        return kNotSent;
    // BR stays at 0 for the length of the write and goes back to 1 even when the write fails.
    Line(Line::Br, 0);
    const int16_t code = WriteBoard(sardan::kParamBlock, &dspRam_, sizeof dspRam_);
    hw_.GetDSPRAM(&dspRam_);
    Line(Line::Br, 1);
    if (code != 0)
        return code;   // the board would run the block it had before
    Line(Line::Irqa, 0);
    Line(Line::Irqa, 1);
    // Set only after a block went out, because ReadMeasResult decides by it whether a trace
    // follows.
    lastCommand_ = dspRam_.command;
    return 0;
}

// Sends the given block as it is, with no computation, and leaves dspRam_ alone. A caller whose
// trace needs another word count must set dspRam_ itself, as LengthShot does.
int16_t BoardControl::SendCommand(const Set_DSP_RAM_st& block)
{
    Line(Line::Br, 0);
    const int16_t code = WriteBoard(sardan::kParamBlock, &block, sizeof block);
    Line(Line::Br, 1);
    if (code != 0)
        return code;
    Line(Line::Irqa, 0);
    Line(Line::Irqa, 1);
    lastCommand_ = block.command;
    return 0;
}

std::optional<LengthShotAnswer> BoardControl::LengthShot(const Set_DSP_RAM_st& block, const HwData_st& hwData,
                                                         EventHandle re)
{
    // An interrupt left from an earlier run would otherwise pass for the answer to this shot.
    if (re)
        re->Reset();
    hw_.SetHwData(&hwData, -1);
    hw_.SetDSPRAM(&block);
    dspRam_ = block;
    const bool sent = SendCommand(block) == 0;
    // A failed send skips the two-second wait. Either failure resets the board, which also takes
    // DMODE to 0.
    if (!sent || !platform_.Wait(re, kResultWait)) {
        ResetBoard();
        return std::nullopt;
    }
    if (re)
        re->Reset();
    // A result that cannot be read tells no length: the shot counts as lost.
    if (ReadMeasResult() != 0) {
        ResetBoard();
        return std::nullopt;
    }
    // Fetched again from the model, since ReadMeasResult has just published the result there and
    // updated it.
    LengthShotAnswer answer;
    hw_.GetDSPResult(&answer.result);
    hw_.GetHwData(&answer.hwData, -1);
    return answer;
}

int16_t BoardControl::SetupMeasurement(EventHandle pe, EventHandle re, uint32_t stop, uint16_t pulse)
{
    SetupInputs in;
    DspInputs& rec = in.records;
    if (hw_.GetCalibration(&rec.calibration) != 0 || hw_.GetDSPRAM(&rec.block) != 0 ||
        hw_.GetHwData(&rec.hwData, -1) != 0 || meas_.GetParameters(&rec.params) != 0)
        return kNotSent;
    rec.userMode = device_.GetUserMode();
    rec.changeWavelength = WavelengthHook();
    in.fcWarningThreshold = device_.GetFCWarningThreshold();
    in.familyA = familyA_;
    char type[13] = {};
    hw_.GetModuleType(type);
    in.moduleType = std::string_view(type, std::strlen(type));
    in.stop = stop;
    in.pulse = pulse;

    SetupHooks hooks;
    hooks.changeWavelength = rec.changeWavelength;
    // Runs while the set-up is being computed and stores its own block and hardware data. A set-up
    // that fails after a shot therefore leaves that shot's records in the model.
    hooks.lengthShot = [this, re](const Set_DSP_RAM_st& block, const HwData_st& hwData) {
        return LengthShot(block, hwData, re);
    };

    const SetupResult r = ComputeSetup(in, sampling_, hooks);
    lastSetup_ = r.choices;
    lastRefusal_ = r.refusal;
    // Both failures return before the parameters are written back. A refusal resets pe, while a
    // failed length estimate stops the measurement and leaves pe as it is.
    switch (r.outcome) {
    case SetupOutcome::LengthEstimateFailed:
        meas_.StopMeasurement();
        return kLengthEstimateFailed;
    case SetupOutcome::Refused:
        if (pe)
            pe->Reset();
        return kNotSent;
    case SetupOutcome::Done:
        break;
    }
    // Must be stored before the send, because SendDspParameters computes its block from these
    // records and not from the result here.
    ApplyWrites(r.writes);
    hw_.SetHwData(&r.hwData, -1);
    hw_.SetDSPRAM(&r.block);
    dspRam_ = r.block;
    meas_.FlushParameters();
    if (r.choices.frontConnectorWarning)
        hw_.SetErrorNumber(kFrontConnectorWarning);
    if (pe)
        pe->Reset();
    return 0;
}

int16_t BoardControl::StartAcquisition(EventHandle pe, EventHandle re)
{
    Line(Line::Dmode, 1);
    MeasParameters_st work{};
    if (meas_.GetParameters(&work) != 0)
        return kNotSent;
    // A continued measurement keeps its average count and its previous set-up; a fresh one starts
    // counting at 0.
    if (meas_.GetContinueMeasurement() == 0) {
        hw_.SetAverageCnt(0, -1);
        int16_t code = 0;
        // A zero stands for a value the set-up is to choose: full automatic passes neither, pulse
        // automatic passes the stop value, and manual passes both.
        switch (meas_.GetAutoMeasurement(-1)) {
        case AUTO_MEAS_FULL: code = SetupMeasurement(pe, re, 0, 0); break;
        case AUTO_MEAS_PULSE: code = SetupMeasurement(pe, re, work.stopValue, 0); break;
        case AUTO_MEAS_MANUAL: code = SetupMeasurement(pe, re, work.stopValue, meas_.GetPulseWidth(-1)); break;
        default: break;   // the set-up of the previous measurement
        }
        if (code != 0)
            return code;
    }
    // Raised a second time because a lost length shot resets the board and leaves DMODE at 0, even
    // if a later shot succeeds.
    Line(Line::Dmode, 1);
    return SendDspParameters();
}

// --- the special commands ---

FirstStartOutcome BoardControl::FirstStart(EventHandle secondIrq)
{
    if (!firstStartPending_)
        return FirstStartOutcome::NotFirst;
    // Cleared before sending, so a first start that times out is not tried again.
    firstStartPending_ = false;
    Line(Line::Dmode, 1);
    commandBlock_.command = kCommandFirstStart;
    commandBlock_.modeParameter = 1;
    SendCommand(commandBlock_);
    if (!platform_.Wait(secondIrq, kFirstStartWait)) {
        StopAcquisition(nullptr);
        platform_.Pause(1000ms);
        return FirstStartOutcome::TimedOut;
    }
    // Called without a null check, so the caller must pass a real event.
    secondIrq->Reset();
    platform_.Pause(500ms);
    StopAcquisition(nullptr);
    ResetBoard();
    return FirstStartOutcome::Answered;
}

SelftestOutcome BoardControl::Selftest(EventHandle re, bool probeFailed)
{
    SelftestOutcome out;
    DSP_Result_st result{};
    hw_.GetDSPResult(&result);
    // Without a result event nothing is sent and this failure stands. It contains the bit
    // 0x800000, so measurements are then refused.
    uint32_t status = kSelftestNoBoard;
    bool failed = true;
    if (re) {
        result.selftestStatus = -1;
        hw_.SetDSPResult(&result);
        // A result left over from a measurement must not pass for the answer.
        re->Reset();
        commandBlock_.command = kCommandSelftest;
        commandBlock_.modeParameter = 1;
        const bool sent = SendCommand(commandBlock_) == 0;
        // Kept apart from the stored result, so that a failed read cannot spoil the latter.
        DSP_Result_st answer{};
        bool answered = sent && platform_.Wait(re, kSelftestWait);
        if (answered) {
            platform_.Pause(500ms);
            // Read before the stop: a stop that must reset the board would
            // set the self-test word to -1 and fail a passed self-test.
            answered = ReadBoard(sardan::kResultBlock, &answer, sizeof answer) == 0;
        }
        StopAcquisition(nullptr);
        re->Reset();
        // No answer keeps the earlier verdict and returns before the I/O-board bit is added. The
        // status 0x80000000 does not contain the refusing bit.
        if (!answered) {
            out.status = kSelftestNoAnswer;
            out.message = phrase::kMsgSelftestNoAnswer;
            out.passed = selftestPassed_;
            result.selftestStatus = static_cast<int32_t>(kSelftestNoAnswer);
            hw_.SetDSPResult(&result);
            WriteSelftestFile(kSelftestNoAnswer);
            selftestStatus_ = kSelftestNoAnswer;
            return out;
        }
        out.answered = true;
        result = answer;
        const int32_t word = answer.selftestStatus;
        // The sign is the verdict. Word 0 passes and clears the hardware status; 5 passes with
        // status 5 and clears nothing. A negative word fails and keeps its low 24 bits, so -1
        // becomes 0xFFFFFF, which includes the refusing bit.
        if (word >= 0) {
            out.message = phrase::kMsgSelftestPassed;
            out.clearHardwareStatus = word == 0;
            failed = false;
            status = static_cast<uint32_t>(word);
        } else {
            status = static_cast<uint32_t>(word) & 0xFFFFFFu;
        }
    }
    // Bit 24 lies just above the mask used for a failed word, so the two cannot mix. It marks the
    // status but does not turn a pass into a failure.
    if (probeFailed)
        status |= kSelftestNoIoBoard;
    // Stored after the stop, since a reset during the stop would have put -1 here.
    result.selftestStatus = static_cast<int32_t>(status);
    hw_.SetDSPResult(&result);
    WriteSelftestFile(status);
    selftestPassed_ = !failed;
    selftestStatus_ = status;
    out.status = status;
    out.passed = selftestPassed_;
    return out;
}

// --- stopping, results ---

int16_t BoardControl::StopAcquisition(EventHandle e)
{
    Line(Line::Irqc, 0);
    Line(Line::Irqc, 1);
    if (e) {
        platform_.Pause(10ms);
    } else {
        platform_.Pause(100ms);
        DSP_Result_st result{};
        if (ReadBoard(sardan::kResultBlock, &result, sizeof result) == 0 && result.stopStatus != 0)
            ResetBoard();
        // The reset just above may have left DMODE at 0.
        Line(Line::Dmode, 1);
    }
    // Without a result event nothing follows: waiting for a pending start
    // would only hold up the caller (the first start, a self-test, the end
    // of an averaging time), by a second that no board time accounts for.
    if (!e)
        return 0;
    // A start that is already waiting needs no final read-out; the main loop serves it.
    if (platform_.Wait(meas_.GetStartEventHandle(), kStartPendingWait))
        return 0;
    const uint16_t mode = hw_.GetMeasurementMode(-1);
    if (mode >= 272 && mode <= 275) {
        // One averaging update in the refresh mode's bandwidth, as the last trace.
        Set_DSP_RAM_st block{};
        hw_.GetDSPRAM(&block);
        block.command = kCommandRunMode;
        // Maps the refresh modes 272..275 to the parameters 16..19, so mode 274 gives 18.
        block.modeParameter = 16 + (mode - 272);
        block.modeGiven = 1;
        block.words140[0] = 0;
        // Only the read-out's own result counts, not one of the run just stopped.
        e->Reset();
        const bool sent = SendCommand(block) == 0;
        const bool came = sent && platform_.Wait(e, kReadOutWait);
        // The answer is dealt with here, so the event must not stay set and pass for a new result.
        e->Reset();
        if (came)
            ReadTraceData();
        // The read-out started the board again, so it is stopped once more. The return value is 0
        // whether or not the last trace came.
        Line(Line::Irqc, 0);
        Line(Line::Irqc, 1);
    }
    return 0;
}

int16_t BoardControl::ReadMeasResult()
{
    DSP_Result_st result{};
    const int16_t code = ReadBoard(sardan::kResultBlock, &result, sizeof result);
    if (code != 0)
        return code;   // nothing half-read is published
    // Made relative to the published trace, which begins at the trace offset: index 120 with
    // offset 20 is stored as 100. A value of 0 stays 0.
    const int32_t stitch = result.stitchIndex;
    if (stitch != 0)
        result.stitchIndex = stitch - sampling_.traceOffset;
    hw_.SetDSPResult(&result);
    hw_.Update(-1);
    int16_t traceCode = 0;
    if (CommandDeliversTrace(lastCommand_))
        traceCode = ReadTraceData();
    // The DSP result stays published even if the trace fails. The trace's code still goes back,
    // and LengthShot then counts the shot as lost.
    return traceCode != 0 ? traceCode : code;
}

int16_t BoardControl::ReadTraceData()
{
    if (!buffer_ || !trace_)
        return kNothingPublished;
    // The word count comes from a block any process may have stored: never
    // more than the buffer holds.
    const int32_t stored = dspRam_.traceWords;
    // A negative count becomes 0 and 20000 becomes 16384.
    const auto words = static_cast<uint32_t>(std::clamp<int32_t>(stored, 0, static_cast<int32_t>(kTraceBufferWords)));
    if (words == 0)
        return kNothingPublished;
    // The count is in 16-bit words and the read takes bytes, hence the factor of two.
    const int32_t code = platform_.ReadMeasData(board_, buffer_.get(), 2 * words, sardan::kTraceMemory);
    lastStatus_ = Code(code);
    if (code != 0)
        return Code(code);   // the previous trace stays

    const uint32_t offset = sampling_.traceOffset;
    // Unsigned subtraction would wrap if the offset lay past the data. With 1000 words, offset 100
    // and a count of 950, only 900 samples are published.
    const uint32_t available = offset < words ? words - offset : 0;
    const auto n = static_cast<uint16_t>(std::min<uint32_t>(sampling_.count, available));
    int16_t published = kNothingPublished;
    if (n > 0)
        published = trace_->SetTrace(buffer_.get() + offset, n, -1) == 0 ? 0 : kNothingPublished;

    // In reflectance mode the first word counts the pairs that follow. The table is passed on only
    // if all of it was read: 127 pairs need 255 words.
    const uint16_t pairs = buffer_[0];
    if (hw_.GetMeasurementMode(-1) == MEAS_MODE_REFLECTANCE && pairs >= 1 && pairs <= 127 &&
        2u * pairs + 1 <= words)
        hw_.SetRLTable(buffer_.get());
    return published;
}

// --- ports ---

int16_t BoardControl::CheckDcSupply(EventHandle e)
{
    const uint8_t v = platform_.InByte(ports::kSupplyPort) & 0x30;
    if (v & ports::kMainsBit) {
        dc_ = false;
        return 1;
    }
    // The event is set on each call that finds DC supply; on mains it is left alone.
    if (e)
        e->Set();
    dc_ = true;
    // This is the bit itself and not necessarily 1, so callers should test it against 0.
    return v & ports::kBatteryGoodBit;
}

int16_t BoardControl::ProbeIoBoard()
{
    for (uint16_t k = 0; k < 8; ++k) {
        // Looks at eight ports, four addresses apart. The mask ignores the low three bits, so
        // 0x58C0 to 0x58C7 all count as a board, and the first match ends the search.
        if ((platform_.InWord(static_cast<uint16_t>(ports::kIdPortBase + 4 * k)) & 0xFFF8) == 0x58C0)
            return 1;
    }
    return 0;
}

// --- state ---

void BoardControl::DecideModuleFamily()
{
    char type[13] = {};
    hw_.GetModuleType(type);
    familyA_ = IsFamilyA(std::string_view(type, std::strlen(type)));
}

}  // namespace mensorix
