#include "mensorix/process.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <thread>

#include "dravisk/model/tracehandle.h"
#include "mensorix/module_data.h"
#include "platform/handshake/handshake.h"
#include "platform/os/process.h"
#include "platform/sardan/sardan.h"

namespace mensorix {

namespace {

using namespace std::chrono_literals;

uint32_t LoadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreWord(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

std::optional<os::Event> OpenReporting(const std::string& name)
{
    auto event = os::Event::OpenOrCreate(name);
    if (!event)
        std::fprintf(stderr, "mensorix: cannot open the event %s: %s\n", name.c_str(), os::LastError().c_str());
    return event;
}

// An event that someone else must have made: opening it here must not make it.
std::optional<os::Event> OpenExisting(const std::string& name)
{
    auto event = os::Event::OpenOrCreate(name);
    if (!event || event->Created())
        return std::nullopt;
    return event;
}

void Reset(EventHandle e)
{
    if (e)
        e->Reset();
}

void Reset(std::optional<os::Event>& e)
{
    if (e)
        e->Reset();
}

uint16_t Clamp16(std::time_t v)
{
    return static_cast<uint16_t>(std::clamp<std::time_t>(v, 0, 65535));
}

// Gives the heap's free memory back to the system after a measurement.
void TrimHeap()
{
    malloc_trim(0);
}

}  // namespace

MeasurementProcess::MeasurementProcess(BoardPlatform& platform, CalendarClock now)
    : platform_(platform), now_(std::move(now)), data_(0), meas_(0), hw_(0), device_(0), documentary_(0),
      board_(platform)
{
}

// --- start ---

MeasurementProcess::StartResult MeasurementProcess::Start(const std::string& startEvent,
                                                          const handshake::WaitEnds& ends)
{
    // The starter may not have made it yet; it opens the same event.
    startEvent_ = OpenReporting(startEvent);

    // Subscribed before the handshake, so that every process's RegisterEvents
    // after its own release finds us.
    startEv_ = meas_.GetStartEventHandle();
    stopEv_ = meas_.GetStopEventHandle();
    paramsEv_ = meas_.GetParamsEventHandle();
    selftestEv_ = comm_.GetDoSelftestHandle();
    terminateEv_ = data_.getTerminateEventHandle();
    writeFlashEv_ = comm_.GetWriteFlashHandle();
    readFlashEv_ = comm_.GetReadFlashHandle();
    writeDacEv_ = comm_.GetWriteDACHandle();
    readAdcEv_ = comm_.GetReadADCHandle();
    hwInitEv_ = OpenReporting(kHwInitEventName);
    dcSupplyEv_ = OpenReporting(kDcSupplyEventName);
    battLowUiEv_ = OpenReporting(kBatteryLowUiEventName);
    battLowPrEv_ = OpenReporting(kBatteryLowPrintEventName);
    // Each failure has said which and why (the data model's on its own).
    if (!startEvent_ || !startEv_ || !stopEv_ || !paramsEv_ || !selftestEv_ || !terminateEv_ || !writeFlashEv_ ||
        !readFlashEv_ || !writeDacEv_ || !readAdcEv_ || !hwInitEv_ || !dcSupplyEv_ || !battLowUiEv_ ||
        !battLowPrEv_) {
        std::fprintf(stderr, "mensorix: cannot run without its events\n");
        return StartResult::Failed;
    }

    // A measurement that ran when our predecessor ended has ended with it:
    // nobody is to wait for its end until we are released.
    if (meas_.MeasurementStarted())
        meas_.StopMeasurement();

    // There is no console window to hide here.

    SetHwStatus(0);
    ReadOptionsFile();
    // An end asked between the hardware steps (and in the pause after a
    // failed probe) ends the start as one in the wait for the release
    // does; each step of the board itself runs to its end.
    const auto endAsked = [&] { return ends.endRequest && ends.endRequest->IsSet(); };
    if (board_.ProbeIoBoard() == 0) {
        Message(kMsgNoIoBoard);
        probeFailed_ = true;
        SetHwStatus(kHwStatusNoIoBoard);
        if (platform_.PauseUnless(ends.endRequest, 5000ms))
            return StartResult::EndedFirst;
    }
    if (endAsked())
        return StartResult::EndedFirst;

    boardPresent_ = true;
    if (const int16_t code = board_.InitHardware(); code != 0) {
        std::fprintf(stderr, "mensorix: no acquisition board (code %d)\n", code);
        NoBoard();
        hw_.SetModuleType("---");
        hw_.SetModuleNumber("---");
        hw_.SetDSPSWRevision("-.--");
    }
    if (boardPresent_) {
        resultIrq_ = OpenExisting(sardan::IrqEventName(sardan::Irq::Result, board_.BoardNumber()));
        secondIrq_ = OpenExisting(sardan::IrqEventName(sardan::Irq::Second, board_.BoardNumber()));
        if (!resultIrq_ || !secondIrq_) {
            std::fprintf(stderr, "mensorix: the board's interrupt events are missing\n");
            resultIrq_.reset();
            secondIrq_.reset();
            NoBoard();
        } else {
            secondIrq_->Reset();
        }
    }

    if (endAsked())
        return StartResult::EndedFirst;
    if (boardPresent_)
        ReadModuleData(board_, 1);
    else
        LoadDefaultCalibration();

    // No time-out: the hardware is ready, and the starter releases us when
    // the processes before us are.
    auto waited = handshake::WaitForRelease(startEvent, 1000ms, ends);
    if (handshake::EndedFirst(waited, "mensorix"))
        return StartResult::EndedFirst;
    if (!waited.Released()) {
        std::fprintf(stderr, "mensorix: cannot open the start event %s\n", startEvent.c_str());
        return StartResult::Failed;
    }
    startEvent_ = std::move(waited.event);
    data_.RegisterEvents();
    comm_.RegisterProcess(PROC_MEAS, static_cast<uint32_t>(os::CurrentProcessId()));

    ReadProcessInfos();

    board_.CheckDcSupply(&*dcSupplyEv_);
    if (board_.OnDcSupply())
        Message(kMsgDcSupply);

    board_.DecideModuleFamily();

    // No averaging runs: the count starts again, except where the current
    // slot holds a trace kept over the start, whose samples it describes
    // (a save carries it); every new measurement clears it at its start.
    if (CTraceHandle().GetNumPoints(-1) == 0)
        hw_.SetAverageCnt(0, -1);
    meas_.StopMeasurement();
    Reset(stopEv_);
    Reset(startEv_);
    Reset(paramsEv_);
    Reset(hwInitEv_);
    Reset(resultIrq_);
    Reset(secondIrq_);
    Reset(selftestEv_);
    Reset(terminateEv_);
    BuildWaitList();
    // Our own first self-test, served by the loop.
    comm_.DoSelftest();
    return StartResult::Running;
}

void MeasurementProcess::BuildWaitList()
{
    waitList_ = {startEv_,      stopEv_,      paramsEv_,    writeFlashEv_, readFlashEv_,
                 writeDacEv_,   readAdcEv_,   &*hwInitEv_,  selftestEv_,   terminateEv_,
                 &*startEvent_, nullptr,      nullptr};
    if (resultIrq_ && secondIrq_) {
        waitList_[kWaitResultIrq] = &*resultIrq_;
        waitList_[kWaitSecondIrq] = &*secondIrq_;
    }
}

void MeasurementProcess::NoBoard()
{
    boardPresent_ = false;
    Message(kMsgNoBoard);
    SetHwStatusBits(kHwStatusNoBoard);
}

void MeasurementProcess::ReadProcessInfos()
{
    // The starter made the table and holds it; one that only we hold now is
    // no table of a starter.
    auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
    if (!infos)
        std::fprintf(stderr, "mensorix: cannot open _PROCESSINFOS_: %s\n", os::LastError().c_str());
    if (!infos || infos->Created()) {
        Message(kMsgNoBoard);
        return;
    }
    auto* table = infos->As<ProcessInfos_st>();
    static_assert(sizeof kVersionText <= sizeof table->measVersion);
    std::memcpy(table->measVersion, kVersionText, sizeof kVersionText);
    const uint32_t remote = table->remoteProcessId;
    if (remote != 0 && !remote_.Adopt(remote))
        std::fprintf(stderr, "mensorix: process %u is not the remote-control process; it will not be ended\n",
                     static_cast<unsigned>(remote));
    processInfos_ = std::move(infos);
}

void MeasurementProcess::SetHwStatus(uint16_t value)
{
    std::atomic_ref<uint16_t>(data_.getBaseOfSharedMemAddr()->hwStatus).store(value);
}

void MeasurementProcess::SetHwStatusBits(uint16_t bits)
{
    std::atomic_ref<uint16_t>(data_.getBaseOfSharedMemAddr()->hwStatus).fetch_or(bits);
}

// --- the loop ---

void MeasurementProcess::Run(const os::Event* endRequest)
{
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + kPeriod;
    while (!terminated_) {
        // The shared terminate event stays as it is: it is not ours to take.
        if (endRequest && endRequest->IsSet()) {
            LeaveLoop();
            break;
        }
        const auto now = Clock::now();
        const auto left = due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now) : 0ms;
        const os::WaitAnyResult woke = os::WaitAny(std::span<os::Event* const>(waitList_.data(), WaitCount()), left);
        if (woke.result == os::WaitResult::Signalled) {
            Serve(woke.index);
        } else if (woke.result == os::WaitResult::Failed) {
            std::this_thread::sleep_for(left);
        }
        if (terminated_)
            break;
        // Also when events keep the wait from ever timing out: a busy board
        // must not keep an averaging measurement from ending.
        if (Clock::now() >= due) {
            PeriodicWork();
            due = Clock::now() + kPeriod;
        }
    }
}

void MeasurementProcess::Serve(std::size_t index)
{
    switch (index) {
    case kWaitStart: OnStart(); break;
    case kWaitStop: OnStop(); break;
    case kWaitParams: Reset(paramsEv_); break;
    case kWaitBoardWrite: OnBoardWrite(); break;
    case kWaitBoardRead: OnBoardRead(); break;
    case kWaitConverterWrite: OnConverter(writeDacEv_); break;
    case kWaitConverterRead: OnConverter(readAdcEv_); break;
    case kWaitHwInit: OnHwInit(); break;
    case kWaitSelftest: OnSelftest(); break;
    case kWaitTerminate: OnTerminate(); break;
    case kWaitStartEvent:
        data_.RegisterEvents();
        Reset(startEvent_);
        break;
    case kWaitResultIrq: OnResultIrq(); break;
    case kWaitSecondIrq: OnSecondIrq(); break;
    default: break;
    }
}

// --- handlers ---

void MeasurementProcess::RefuseStart(uint16_t modeBefore)
{
    measuring_ = false;
    // Nobody may believe a measurement runs that does not.
    meas_.StopMeasurement();
    Reset(stopEv_);
    if (hw_.GetMeasurementMode(-1) != modeBefore)
        hw_.SetMeasurementMode(static_cast<meas_mode>(modeBefore), -1);
}

void MeasurementProcess::OnStart()
{
    Reset(startEv_);
    const uint16_t modeBefore = hw_.GetMeasurementMode(-1);
    if (!board_.LastSelftestPassed()) {
        GenerateError(kErrSelftestFailed);
        if (board_.RefusesMeasurements()) {
            RefuseStart(modeBefore);
            return;
        }
    }
    if (!boardPresent_) {
        Message(kMsgNoBoard);
        RefuseStart(modeBefore);
        return;
    }
    if (board_.FirstStart(&*secondIrq_) == FirstStartOutcome::TimedOut)
        Message(kMsgFirstStartUnanswered);
    if (const int16_t code = board_.StartAcquisition(paramsEv_, &*resultIrq_); code != 0) {
        std::fprintf(stderr, "mensorix: the measurement cannot start (code %d%s%s)\n", code,
                     board_.LastRefusal() != DspRefusal::None ? ": " : "", DspRefusalText(board_.LastRefusal()));
        RefuseStart(modeBefore);
        return;
    }
    measMode_ = hw_.GetMeasurementMode(-1);
    Reset(startEv_);
    Reset(paramsEv_);
    measuring_ = true;
    // A continued measurement counts on from the time it had.
    startTime_ = now_() - static_cast<std::time_t>(hw_.GetAverageCnt(-1));
    platform_.Pause(100ms);
}

void MeasurementProcess::Finished()
{
    meas_.FlushMemory(0);
    TrimHeap();
    startTime_ = 0;
    measuring_ = false;
}

void MeasurementProcess::OnStop()
{
    Reset(stopEv_);
    if (!boardPresent_) {
        Message(kMsgNoBoard);
        return;
    }
    board_.StopAcquisition(&*resultIrq_);
    Finished();
    supplyCounter_ = 0;
    platform_.Pause(100ms);
    Reset(stopEv_);
}

uint8_t* MeasurementProcess::FlashObject()
{
    if (!flash_) {
        // Its maker is outside; one that only we would hold carries no request.
        auto mapping = os::SharedMemory::OpenOrCreate(kFlashObjectName, kFlashObjectSize);
        if (!mapping)
            std::fprintf(stderr, "mensorix: cannot open %s: %s\n", kFlashObjectName, os::LastError().c_str());
        if (!mapping || mapping->Created())
            return nullptr;
        flash_ = std::move(mapping);
    }
    return static_cast<uint8_t*>(flash_->Data());
}

void MeasurementProcess::OnBoardWrite()
{
    uint8_t* request = boardPresent_ ? FlashObject() : nullptr;
    if (!request) {
        Message(kMsgNoBoard);
        Reset(writeFlashEv_);
        return;
    }
    const uint32_t address = LoadWord(request + kFlashWriteAddress);
    const uint32_t word = LoadWord(request + kFlashWriteData);
    // The calibration record mirrors the board's only for a word the board took.
    if (board_.WriteBoard(address, &word, sizeof word) == 0 && address >= kCalibrationMirrorFirst &&
        address <= kCalibrationMirrorLast) {
        Calibration_st cal{};
        if (hw_.GetCalibration(&cal) == 0) {
            std::memcpy(reinterpret_cast<uint8_t*>(&cal) + (address - kCalibrationMirrorFirst), &word, sizeof word);
            hw_.SetCalibration(&cal);
        }
    }
    Reset(writeFlashEv_);
}

void MeasurementProcess::OnBoardRead()
{
    uint8_t* request = boardPresent_ ? FlashObject() : nullptr;
    if (!request) {
        Message(kMsgNoBoard);
        Reset(readFlashEv_);
        return;
    }
    const uint32_t address = LoadWord(request + kFlashReadAddress);
    uint32_t word = 0;
    // A failed read leaves the last answer in place rather than a made-up word.
    if (board_.ReadBoard(address, &word, sizeof word) == 0)
        StoreWord(request + kFlashReadResult, word);
    Reset(readFlashEv_);
}

void MeasurementProcess::OnConverter(EventHandle e)
{
    if (!boardPresent_)
        Message(kMsgNoBoard);
    else
        board_.SendDspParameters();
    Reset(e);
}

void MeasurementProcess::OnHwInit()
{
    board_.FreeTraceBuffer();
    if (board_.InitHardware() != 0) {
        const bool was = boardPresent_;
        NoBoard();
        // A measurement cannot go on without the board.
        if (was && measuring_) {
            meas_.StopMeasurement();
            Reset(stopEv_);
            Finished();
        }
    }
    Reset(hwInitEv_);
}

void MeasurementProcess::OnSelftest()
{
    Reset(selftestEv_);
    const SelftestOutcome out = board_.Selftest(boardPresent_ ? &*resultIrq_ : nullptr, probeFailed_);
    if (out.message != 0)
        Message(out.message);
    if (out.clearHardwareStatus)
        SetHwStatus(0);
    // An unanswered self-test leaves the verdict as it was.
    const bool judged = out.answered || !boardPresent_;
    if (judged && !out.passed)
        GenerateError(kErrSelftestFailed);
}

void MeasurementProcess::OnTerminate()
{
    LeaveLoop();
    Reset(terminateEv_);
}

void MeasurementProcess::LeaveLoop()
{
    if (boardPresent_)
        board_.ReleaseResultIrq();
    terminated_ = true;
}

void MeasurementProcess::OnResultIrq()
{
    // Reset first: an interrupt that comes while we read is the next result.
    Reset(resultIrq_);
    board_.ReadMeasResult();
}

void MeasurementProcess::OnSecondIrq()
{
    Reset(secondIrq_);
    meas_.StopMeasurement();
    board_.StopAcquisition(nullptr);
    Reset(stopEv_);
    Message(kMsgSecondIrq);
    GenerateError(kErrSecondIrq);
    measuring_ = false;
    board_.ResetBoard();
}

// --- periodic work ---

void MeasurementProcess::PeriodicWork()
{
    if (board_.OnDcSupply()) {
        if (supplyCounter_ < kSupplyReadEvery) {
            ++supplyCounter_;
        } else {
            supplyCounter_ = 0;
            if (board_.CheckDcSupply(nullptr) == 0) {
                battLowUiEv_->Set();
                battLowPrEv_->Set();
                Message(kMsgBatteryLow);
            } else {
                battLowUiEv_->Reset();
                battLowPrEv_->Reset();
                Message(static_cast<int16_t>(-kMsgBatteryLow));
            }
        }
    }

    // Averaging codes and what lies above them below the refresh codes;
    // refresh, continuous-wave and reflectance measurements run until stopped.
    if (measuring_ && measMode_ >= MEAS_MODE_AVERAGING && measMode_ < MEAS_MODE_REFRESH) {
        const uint16_t t = meas_.GetAveragingTime();
        const std::time_t elapsed = now_() - startTime_;
        hw_.SetAverageCnt(Clamp16(elapsed), -1);
        if (t != 0 && elapsed >= static_cast<std::time_t>(t) + 1) {
            meas_.StopMeasurement();
            hw_.SetAverageCnt(Clamp16(elapsed - 1), -1);
            board_.StopAcquisition(nullptr);
            Reset(stopEv_);
            Finished();
        }
    }
}

// --- end ---

void MeasurementProcess::End()
{
    meas_.FlushMemory(0);
    flash_.reset();
    processInfos_.reset();
    if (remote_.Adopted() && !remote_.Terminate())
        std::fprintf(stderr, "mensorix: the remote-control process had already ended\n");
}

}  // namespace mensorix
