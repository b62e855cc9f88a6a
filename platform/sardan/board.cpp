/*
 * Simulates a measurement board: the host reads and writes its memory and sets its signal lines,
 * while a worker thread plays the DSP. A rising edge in SetLine queues a copy of the parameter
 * block; Worker turns it into a job through Prepare, and Answer or Update writes the results into
 * the simulated memory and schedules an interrupt. The interrupt reaches the host only if Arm has
 * made its event. mu_ guards the state both sides share, but preparing and rendering run largely
 * without it and compare resetCount_ afterwards, to drop work that a reset has overtaken.
 */
#include "platform/sardan/board.h"

#include <algorithm>
#include <cstring>

namespace sardan {

namespace {

constexpr size_t kMaxLog = 100000;
// Calibration is a part of the EEPROM, not a second copy. Map exposes the same bytes at
// kCalibrationWindow too, so a write through either address shows at both.
constexpr uint32_t kCalibrationInEeprom = kEepromCalibration - kEepromBase;

// Answer times of the one-shot commands, in ms before the time scale.
constexpr double kFirstStartMs = 100;
constexpr double kLengthEstimateMs = 400;
constexpr double kSelftestMs = 1000;

bool Contains(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

void PutText(std::vector<uint8_t>& image, uint32_t address, const std::string& text)
{
    // Blank-padded, as the module's EEPROM holds its texts.
    uint8_t* p = image.data() + (address - kEepromBase);
    std::memset(p, ' ', kTextSize);
    std::memcpy(p, text.data(), std::min<size_t>(text.size(), kTextSize));
}

// byteOffset counts from the start of the calibration block, and each word takes 4 bytes. The 20
// words written at 0 therefore end right before 80, where the second laser channel begins; an
// added word would collide with it.
void PutWords(std::vector<uint8_t>& image, uint32_t byteOffset, std::initializer_list<int32_t> words)
{
    uint8_t* p = image.data() + kCalibrationInEeprom + byteOffset;
    for (int32_t w : words) {
        StoreI32(p, w);
        p += 4;
    }
}

}  // namespace

std::vector<uint8_t> BuildEeprom(const BoardOptions& o)
{
    std::vector<uint8_t> image(kEepromSize, 0xFF);   // erased
    PutText(image, kEepromModuleNumber, o.moduleNumber);
    PutText(image, kEepromModuleType, o.moduleType);
    PutText(image, kEepromCalibrationDate, o.calibrationDate);
    PutText(image, kEepromDspRevision, o.dspRevision);
    PutText(image, kEepromBoardRevision, "SARDAN-SIM 1");
    StoreI32(image.data() + (kEepromLayoutWord - kEepromBase), 1);

    // Must come before the PutWords calls. It makes calibration words that are not listed, such as
    // those from 296 to 307, read as 0 instead of the erased 0xFFFFFFFF.
    std::memset(image.data() + kCalibrationInEeprom, 0, kCalibrationSize);
    // Two laser channels, 1310 and 1550 nm.
    PutWords(image, 0, {1310, 50, 20, 60, 25, 20, 30, 25, 20, 30, 10, 10, 48000, 1000, 25000, 2500, 0, 13079, 3979, 200});
    PutWords(image, 80, {1550, 50, 20, 60, 25, 20, 30, 25, 20, 30, 10, 10, 51000, 1000, 25000, 2500, 0, 13079, 3979, 220});
    PutWords(image, 160, {500, 450, 550, 0, 30, 210, 157, 0, 0, 0, 1, 0, 0});
    // Clip word 25536: the receiver is linear up to 45,036 on the trace scale.
    PutWords(image, 212, {0xFF63C0, 10000, 9984, 0, 6989, 14768, 22336});
    PutWords(image, 240, {100, 100, 1, 5, 30, 160});
    PutWords(image, 264, {180000, 1000, 0, 2469, 2, 20, 8, 2});   // clock kHz, divider, factor
    PutWords(image, 308, {16200});                                // trace memory words in use
    PutWords(image, 348, {1500});                                 // internal lead, mm
    PutWords(image, 352, {100, 200, 0, 1});
    PutWords(image, 372, {8, 10, 30, 100, 300, 1000, 3000, 10000, 20000});
    const char note[] = "simulated module, fibre link from file";
    std::memcpy(image.data() + kCalibrationInEeprom + 476, note, sizeof note);
    return image;
}

Board::Board(const BoardOptions& options, Link link)
    : number_(options.boardNumber),
      options_(options),
      link_(std::move(link)),
      eeprom_(BuildEeprom(options)),
      faults_(options.faults),
      selftestStatus_(options.selftestStatus),
      noise_(options.seed)
{
    worker_ = std::thread([this] { Worker(); });
}

Board::~Board()
{
    {
        // Set under the lock, otherwise the worker could test quit_, miss the notification and
        // then wait for ever. The join comes after the lock is released, since the worker needs
        // mu_ to leave its loop.
        std::lock_guard g(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

// Finds an address in the simulated memory, or gives null unless the whole range lies in one
// region. The caller holds mu_ for as long as it uses the pointer.
uint8_t* Board::Map(uint32_t address, uint32_t bytes)
{
    struct Region {
        uint32_t base, size;
        uint8_t* data;
    };
    const Region regions[] = {
        {kEepromBase, kEepromSize, eeprom_.data()},
        {kDspRamBase, kDspRamSize, dspRam_.data()},
        {kCalibrationWindow, kCalibrationSize, eeprom_.data() + kCalibrationInEeprom},
        {kTraceMemory, static_cast<uint32_t>(trace_.size()), trace_.data()},
    };
    for (const auto& r : regions) {
        // Subtracts instead of adding address and bytes, whose 32-bit sum could wrap. In a region
        // of 0x100 bytes, offset 0xF0 leaves 0x10: 16 bytes fit and 17 do not.
        if (address >= r.base && address - r.base < r.size && bytes <= r.size - (address - r.base))
            return r.data + (address - r.base);
    }
    return nullptr;
}

int32_t Board::Read(uint32_t address, void* buffer, uint32_t bytes)
{
    if (bytes == 0)
        return kOk;
    if (!buffer)
        return kInvalidParameter;
    std::lock_guard g(mu_);
    const uint8_t* p = Map(address, bytes);
    if (!p)
        return kInvalidParameter;
    std::memcpy(buffer, p, bytes);
    return kOk;
}

int32_t Board::Write(uint32_t address, const void* buffer, uint32_t bytes)
{
    if (bytes == 0)
        return kOk;
    if (!buffer)
        return kInvalidParameter;
    std::lock_guard g(mu_);
    uint8_t* p = Map(address, bytes);
    if (!p)
        return kInvalidParameter;
    std::memcpy(p, buffer, bytes);
    return kOk;
}

int32_t Board::ReadTrace(uint32_t address, void* buffer, uint32_t bytes)
{
    if (address < kTraceMemory || address - kTraceMemory >= trace_.size())
        return kInvalidParameter;
    const int32_t code = Read(address, buffer, bytes);
    // With host pacing, Worker holds back the next update until this flag is set. One call is
    // enough, even if it covers just part of the trace.
    if (options_.pacedByHost) {
        {
            std::lock_guard g(mu_);
            traceRead_ = true;
        }
        cv_.notify_all();
    }
    return code;
}

bool Board::Running() const
{
    return lines_[static_cast<int>(Line::Areset)] && lines_[static_cast<int>(Line::Creset)] &&
           lines_[static_cast<int>(Line::Dreset)];
}

Board::Clock::duration Board::Scaled(double ms) const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms * options_.timeScale));
}

// offset is in bytes from the start of the result block, so 12 is the fourth word. The caller
// holds mu_.
void Board::PutResultWord(int offset, int32_t value)
{
    StoreI32(dspRam_.data() + (kResultBlock - kDspRamBase) + offset, value);
}

void Board::EnterReset()
{
    // The DSP stops where it is; what it had not yet signalled is lost.
    inReset_ = true;
    // Work done without the lock compares this count before and after, which reveals a reset even
    // if it is already over by then.
    ++resetCount_;
    requests_.clear();
    irqs_.clear();
}

void Board::LeaveReset()
{
    inReset_ = false;
    // The results are cleared on leaving reset, not on entering it, so the host can still read the
    // last ones while the board is held in reset.
    std::memset(dspRam_.data() + (kResultBlock - kDspRamBase), 0, kResultBlockSize);
    PutResultWord(12, -1);   // no self-test since the reset
}

int32_t Board::SetLine(Line line, int value)
{
    if (value != 0 && value != 1)
        return kInvalidParameter;
    {
        std::lock_guard g(mu_);
        if (log_.size() >= kMaxLog)
            log_.pop_front();
        log_.push_back({line, static_cast<uint8_t>(value)});
        // Compared with the state after the change, so reset is entered or left once per
        // transition. With two reset lines already at 1, raising the third leaves reset; setting
        // one back to 0 enters it.
        const bool wasRunning = Running();
        uint8_t& l = lines_[static_cast<int>(line)];
        const bool rising = l == 0 && value == 1;
        l = static_cast<uint8_t>(value);
        const bool running = Running();
        if (wasRunning && !running)
            EnterReset();
        else if (!wasRunning && running)
            LeaveReset();

        if (line == Line::Irqa && rising && running && lines_[static_cast<int>(Line::Br)]) {
            // The DSP takes the block the moment it is told; later writes wait for the next edge.
            Request r;
            std::memcpy(r.block.data(), dspRam_.data() + (kParamBlock - kDspRamBase), kParamBlockSize);
            requests_.push_back(r);
        } else if (line == Line::Irqc && rising && running) {
            Request r;
            r.stop = true;
            requests_.push_back(r);
        }
    }
    cv_.notify_all();
    return kOk;
}

int32_t Board::Arm(Irq irq)
{
    const int i = static_cast<int>(irq);
    bool skipEvent;
    {
        std::lock_guard g(mu_);
        skipEvent = irq == Irq::Result ? faults_.noResultEvent : faults_.noSecondEvent;
    }
    bool made = false;
    if (!skipEvent) {
        made = SinkArm(irq, number_);
        if (!made)
            return kIrqAllocation;
    }
    std::lock_guard g(mu_);
    irqArmed_[i] = true;
    eventMade_[i] = made;
    return kOk;
}

int32_t Board::Release(Irq irq)
{
    const int i = static_cast<int>(irq);
    bool had;
    {
        std::lock_guard g(mu_);
        had = eventMade_[i];
        irqArmed_[i] = false;
        eventMade_[i] = false;
    }
    if (had)
        SinkRelease(irq, number_);
    return kOk;
}

void Board::SetFaults(const Faults& faults)
{
    std::lock_guard g(mu_);
    faults_ = faults;
}

Faults Board::GetFaults() const
{
    std::lock_guard g(mu_);
    return faults_;
}

void Board::SetSelftestStatus(int32_t status)
{
    std::lock_guard g(mu_);
    selftestStatus_ = status;
}

std::vector<LineSet> Board::Log() const
{
    std::lock_guard g(mu_);
    return {log_.begin(), log_.end()};
}

void Board::ClearLog()
{
    std::lock_guard g(mu_);
    log_.clear();
}

void Board::Schedule(Irq irq, int32_t command, Clock::time_point when)
{
    if (faults_.lateIrq.count() > 0 && (faults_.lateFor.empty() || Contains(faults_.lateFor, command)))
        when += faults_.lateIrq;
    PendingIrq p{when, irq};
    // Keeps irqs_ sorted by due time, as Worker looks only at the front. upper_bound puts equal
    // times behind earlier entries, so a result and a stray second interrupt with the same time go
    // out in that order.
    auto it = std::upper_bound(irqs_.begin(), irqs_.end(), p,
                               [](const PendingIrq& a, const PendingIrq& b) { return a.due < b.due; });
    irqs_.insert(it, p);
}

// --- the DSP ---

Board::Job Board::Prepare(const Request& request, const Faults& faults)
{
    std::vector<uint8_t> cal;
    {
        std::lock_guard g(mu_);
        cal.assign(eeprom_.begin() + kCalibrationInEeprom, eeprom_.begin() + kCalibrationInEeprom + kCalibrationSize);
    }
    const CalibrationView view = ReadCalibration(cal.data());
    Job job;
    job.acq = DecodeAcquisition(request.block.data(), view);
    job.command = job.acq.command;
    if (faults.noAnswer || Contains(faults.noAnswerTo, job.command))
        return job;   // taken, never answered

    const auto now = Clock::now();
    switch (job.command) {
    case kCmdFirstStart:
        job.kind = Job::Kind::Answer;
        job.irq = Irq::Second;
        job.due = now + Scaled(kFirstStartMs);
        return job;
    case kCmdSelftest:
        job.kind = Job::Kind::Answer;
        job.due = now + Scaled(kSelftestMs);
        return job;
    case kCmdLengthEstimate: {
        Acquisition shot = job.acq;
        shot.words = 0;   // one shot for the length; no trace is kept
        const TraceSynth synth(Resolve(link_, shot.wavelengthNm), shot);
        job.kind = Job::Kind::Answer;
        job.lengthEstimate = synth.LengthEstimate();
        job.frontConnector = synth.FrontConnector();
        job.noiseFloor = synth.NoiseFloor(shot.shotsPerUpdate);
        job.due = now + Scaled(kLengthEstimateMs);
        return job;
    }
    default:
        break;
    }
    if (!IsTraceMode(job.acq.mode))
        return job;   // not a command of this firmware: ignored
    job.kind = Job::Kind::Run;
    job.synth = std::make_unique<TraceSynth>(Resolve(link_, job.acq.wavelengthNm), job.acq, options_.seed);
    job.sums.assign(job.acq.words, 0.0);
    job.lengthEstimate = job.synth->LengthEstimate();
    job.frontConnector = job.synth->FrontConnector();
    job.interval = Scaled(job.acq.updateMs);
    job.due = Clock::now() + job.interval;
    return job;
}

// One-shot jobs end here, with the lock held throughout. The job is cleared last because Schedule
// still needs its irq and command.
void Board::Answer(Job& job)
{
    PutResultWord(0, 0);
    switch (job.command) {
    case kCmdSelftest:
        PutResultWord(12, selftestStatus_);
        break;
    case kCmdLengthEstimate:
        PutResultWord(28, job.lengthEstimate);
        PutResultWord(40, 1);
        PutResultWord(48, job.noiseFloor);
        PutResultWord(76, job.frontConnector);
        break;
    default:
        break;
    }
    Schedule(job.irq, job.command, Clock::now());
    job = Job{};
}

// Enters and returns with mu_ held but releases it for the synthesis. The job needs no lock
// meanwhile, because only the worker thread touches it.
void Board::Update(std::unique_lock<std::mutex>& lock, Job& job)
{
    const uint64_t resets = resetCount_;
    lock.unlock();

    const Acquisition& acq = job.acq;
    // Other modes keep adding to the sums: at 1000 shots per update the third result stands for
    // 3000 shots, while in a refresh mode each result stands for 1000.
    if (IsRefreshMode(acq.mode) || job.updates == 0) {
        // Real time: every update is a fresh mean.
        std::fill(job.sums.begin(), job.sums.end(), 0.0);
        job.updates = 0;
    }
    noise_.Accumulate(job.sums.data(), job.sums.size());
    ++job.updates;
    std::vector<uint16_t> samples(acq.words);
    job.synth->Render(job.sums.data(), job.updates, static_cast<uint32_t>(acq.shotsPerUpdate), samples.data());
    const double shots = static_cast<double>(job.updates) * acq.shotsPerUpdate;
    const uint16_t floor = job.synth->NoiseFloor(shots);
    std::vector<ReturnLossEntry> table;
    if (acq.mode == kCmdReflectance)
        table = job.synth->ReturnLossTable();

    lock.lock();
    // The sums and the update count have already moved on but need no undoing, since each of these
    // cases makes Worker replace the job.
    if (resets != resetCount_ || !requests_.empty())
        return;   // a reset, a stop or a new block came first: this update never happened
    for (size_t m = 0; m < samples.size(); ++m)
        StoreU16(trace_.data() + 2 * m, samples[m]);
    if (acq.mode == kCmdReflectance) {
        // The return-loss table goes to the start of the trace memory, ahead of the trace.
        StoreU16(trace_.data(), static_cast<uint16_t>(table.size()));
        for (size_t k = 0; k < table.size(); ++k) {
            StoreU16(trace_.data() + 2 + 4 * k, table[k].index);
            StoreU16(trace_.data() + 4 + 4 * k, table[k].value);
        }
    }
    ++job.results;
    traceRead_ = false;
    PutResultWord(0, 0);
    PutResultWord(4, job.command);
    PutResultWord(8, acq.mode);
    PutResultWord(28, job.lengthEstimate);
    PutResultWord(36, static_cast<int32_t>(acq.words));
    PutResultWord(40, static_cast<int32_t>(job.results));
    PutResultWord(44, static_cast<int32_t>(std::min(shots, 2147483647.0)));
    PutResultWord(48, floor);
    PutResultWord(76, job.frontConnector);
    PutResultWord(80, 0);   // never stitched
    const auto now = Clock::now();
    Schedule(Irq::Result, job.command, now);
    // A setting of 3 sends one extra Second interrupt with the third result; strayDone keeps later
    // results from repeating it.
    if (faults_.secondIrqAfterResults > 0 && !job.strayDone &&
        job.results >= static_cast<uint32_t>(faults_.secondIrqAfterResults)) {
        job.strayDone = true;
        Schedule(Irq::Second, job.command, now);
    }
    // Counts from the previous due time, so small delays do not add up. With a 100 ms interval and
    // a due time of 500, finishing at 530 gives 600, and finishing at 650 gives 650.
    job.due += job.interval;
    if (job.due < now)
        job.due = now;   // fell behind: the cadence slips rather than bunching up
}

// A pass handles resets first, then a request, a due interrupt or the job, and otherwise sleeps.
// After each of these it starts over, since the lock may have been dropped and what was checked
// before may no longer hold.
void Board::Worker()
{
    std::unique_lock lock(mu_);
    while (!quit_) {
        // Catches a reset that began and ended between two passes, which inReset_ alone would
        // miss.
        if (jobReset_ != resetCount_) {
            job_ = Job{};
            jobReset_ = resetCount_;
        }
        if (inReset_) {
            job_ = Job{};
        }
        const auto now = Clock::now();
        if (!requests_.empty()) {
            Request r = requests_.front();
            requests_.pop_front();
            if (r.stop) {
                if (job_.kind != Job::Kind::Idle)
                    PutResultWord(0, faults_.stopStatus);
                job_ = Job{};
                continue;
            }
            const Faults faults = faults_;
            const uint64_t resets = resetCount_;
            PutResultWord(4, LoadI32(r.block.data() + 128));
            lock.unlock();
            Job j = Prepare(r, faults);
            lock.lock();
            // A reset during Prepare discards the new job. Requests queued meanwhile do not; the
            // next pass takes them and replaces it.
            if (resets == resetCount_) {
                job_ = std::move(j);
                traceRead_ = true;   // a new acquisition owes the host nothing
            }
            continue;
        }
        if (!irqs_.empty() && irqs_.front().due <= now) {
            const Irq irq = irqs_.front().irq;
            irqs_.erase(irqs_.begin());
            const bool deliver = eventMade_[static_cast<int>(irq)];
            // The lock is released for the sink call, so code that it runs can use the board
            // without a deadlock on mu_.
            lock.unlock();
            if (deliver)
                SinkSet(irq, number_);
            lock.lock();
            continue;
        }
        const bool held = job_.kind == Job::Kind::Run && options_.pacedByHost && !traceRead_;
        if (job_.kind != Job::Kind::Idle && job_.due <= now && !held) {
            if (job_.kind == Job::Kind::Answer)
                Answer(job_);
            else
                Update(lock, job_);
            continue;
        }
        Clock::time_point next = Clock::time_point::max();
        if (!irqs_.empty())
            next = irqs_.front().due;
        // A held job gives no wake-up time: its due time may already be past, and wait_until would
        // return at once over and over. ReadTrace notifies the worker instead.
        if (job_.kind != Job::Kind::Idle && !held)
            next = std::min(next, job_.due);
        if (next == Clock::time_point::max())
            cv_.wait(lock);
        else
            cv_.wait_until(lock, next);
    }
}

}  // namespace sardan
