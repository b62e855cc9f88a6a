// The simulated board behind the library calls: its memory, its control lines
// and the DSP thread that carries out the commands of the parameter block.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sardan/link.h"
#include "platform/sardan/sardan.h"
#include "platform/sardan/synth.h"

namespace sardan {

// The EEPROM image a new board carries: texts, calibration, revisions.
std::vector<uint8_t> BuildEeprom(const BoardOptions& options);

class Board {
public:
    Board(const BoardOptions& options, Link link);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    uint8_t Number() const { return number_; }

    int32_t Read(uint32_t address, void* buffer, uint32_t bytes);
    int32_t Write(uint32_t address, const void* buffer, uint32_t bytes);
    int32_t ReadTrace(uint32_t address, void* buffer, uint32_t bytes);
    int32_t SetLine(Line line, int value);
    int32_t Arm(Irq irq);
    int32_t Release(Irq irq);

    void SetFaults(const Faults& faults);
    Faults GetFaults() const;
    void SetSelftestStatus(int32_t status);
    std::vector<LineSet> Log() const;
    void ClearLog();

private:
    using Clock = std::chrono::steady_clock;

    struct Request {
        bool stop = false;
        std::array<uint8_t, kParamBlockSize> block{};
    };

    struct PendingIrq {
        Clock::time_point due;
        Irq irq;
    };

    // What the DSP is doing. Only the DSP thread touches it.
    struct Job {
        enum class Kind { Idle, Answer, Run } kind = Kind::Idle;
        int32_t command = 0;
        Clock::time_point due{};
        Acquisition acq;
        Irq irq = Irq::Result;                 // Answer: which interrupt answers
        int32_t lengthEstimate = 0;
        uint16_t frontConnector = 0, noiseFloor = 0;
        std::unique_ptr<TraceSynth> synth;     // Run
        std::vector<double> sums;
        uint32_t updates = 0;                  // in the current mean
        uint32_t results = 0;                  // since the start
        bool strayDone = false;
        Clock::duration interval{};
    };

    uint8_t* Map(uint32_t address, uint32_t bytes);
    bool Running() const;
    Clock::duration Scaled(double ms) const;
    void EnterReset();
    void LeaveReset();
    void Schedule(Irq irq, int32_t command, Clock::time_point when);
    void PutResultWord(int offset, int32_t value);

    void Worker();
    Job Prepare(const Request& request, const Faults& faults);
    void Answer(Job& job);
    void Update(std::unique_lock<std::mutex>& lock, Job& job);

    const uint8_t number_;
    const BoardOptions options_;
    const Link link_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<uint8_t> eeprom_;
    std::array<uint8_t, kDspRamSize> dspRam_{};
    std::array<uint8_t, kTraceWords * 2> trace_{};
    std::array<uint8_t, 8> lines_{};
    std::deque<LineSet> log_;
    Faults faults_;
    int32_t selftestStatus_;
    bool irqArmed_[2] = {false, false};     // the host armed it
    bool eventMade_[2] = {false, false};    // and the sink made its event
    bool inReset_ = true;
    uint64_t resetCount_ = 0;
    std::deque<Request> requests_;
    std::vector<PendingIrq> irqs_;          // by due time
    bool quit_ = false;
    bool traceRead_ = true;                 // since the last result (pacedByHost)

    // DSP thread only.
    Job job_;
    uint64_t jobReset_ = 0;
    NoiseSource noise_;
    std::thread worker_;
};

// The installed sink, for the board's thread.
bool SinkArm(Irq irq, uint8_t board);
void SinkSet(Irq irq, uint8_t board);
void SinkRelease(Irq irq, uint8_t board);

}  // namespace sardan
