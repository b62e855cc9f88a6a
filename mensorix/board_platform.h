// What the board control takes from outside the measurement process: the
// board library, the two port inputs and the passing of time.
//
// The board control makes every board call, port read, pause and wait through
// this interface, so a test can record the exact sequence of a routine or
// answer with a failure; SardanPlatform is the real one over platform/sardan
// and platform/ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "mensorix/irq_sink.h"
#include "platform/os/event.h"
#include "platform/sardan/sardan.h"

namespace mensorix {

class BoardPlatform {
public:
    virtual ~BoardPlatform() = default;

    // The board library's calls; each returns its result code (0 = success).
    virtual int32_t SetDspHardware(uint32_t* info, uint8_t* board) = 0;
    virtual int32_t SetMrIrq(uint8_t board) = 0;
    virtual int32_t SetLsIrq(uint8_t board) = 0;
    virtual int32_t RelMrIrq(uint8_t board) = 0;
    virtual int32_t ReadBrdBlock(uint8_t board, void* buffer, uint32_t bytes, uint32_t address) = 0;
    virtual int32_t WriteBrdBlock(uint8_t board, uint32_t address, const void* buffer, uint32_t bytes) = 0;
    virtual int32_t ReadMeasData(uint8_t board, void* buffer, uint32_t bytes, uint32_t address) = 0;
    virtual int32_t SetLine(uint8_t board, sardan::Line line, int value) = 0;

    // Direct port input.
    virtual uint8_t InByte(uint16_t port) = 0;
    virtual uint16_t InWord(uint16_t port) = 0;

    // Time as the routines state it; the platform may scale it.
    virtual void Pause(std::chrono::milliseconds ms) = 0;
    // As Pause, cut short once `end` (may be null) is set; true then. This
    // one looks before and after the pause.
    virtual bool PauseUnless(os::Event* end, std::chrono::milliseconds ms)
    {
        if (end && end->IsSet())
            return true;
        Pause(ms);
        return end && end->IsSet();
    }
    // true when the event was signalled within the time; resets nothing.
    virtual bool Wait(os::Event* event, std::chrono::milliseconds timeout) = 0;
};

// Factors on the routines' times. The simulated board runs faster under
// OTDR_SARDAN_TIME_SCALE; the pauses that let it settle shrink with it. The
// time-outs stay long unless asked: they end as soon as the board answers,
// and a short one only fails on a loaded machine.
struct BoardTiming {
    double pauseScale = 1.0;
    double timeoutScale = 1.0;
};

// Pauses follow OTDR_SARDAN_TIME_SCALE (1 when unset or malformed); time-outs 1.
BoardTiming TimingFromEnvironment();

// The real platform. It installs an interrupt sink that turns the board's
// interrupts into the named events "MRIRQ_Event%d" and "LSIRQ_Event%d", and
// removes it again when destroyed. One per process.
class SardanPlatform : public BoardPlatform {
public:
    explicit SardanPlatform(BoardTiming timing = TimingFromEnvironment());
    ~SardanPlatform() override;
    SardanPlatform(const SardanPlatform&) = delete;
    SardanPlatform& operator=(const SardanPlatform&) = delete;

    int32_t SetDspHardware(uint32_t* info, uint8_t* board) override;
    int32_t SetMrIrq(uint8_t board) override;
    int32_t SetLsIrq(uint8_t board) override;
    int32_t RelMrIrq(uint8_t board) override;
    int32_t ReadBrdBlock(uint8_t board, void* buffer, uint32_t bytes, uint32_t address) override;
    int32_t WriteBrdBlock(uint8_t board, uint32_t address, const void* buffer, uint32_t bytes) override;
    int32_t ReadMeasData(uint8_t board, void* buffer, uint32_t bytes, uint32_t address) override;
    int32_t SetLine(uint8_t board, sardan::Line line, int value) override;
    uint8_t InByte(uint16_t port) override;
    uint16_t InWord(uint16_t port) override;
    void Pause(std::chrono::milliseconds ms) override;
    bool PauseUnless(os::Event* end, std::chrono::milliseconds ms) override;
    bool Wait(os::Event* event, std::chrono::milliseconds timeout) override;

    const BoardTiming& Timing() const { return timing_; }
    NamedEventIrqSink& Sink() { return *sink_; }

private:
    BoardTiming timing_;
    std::unique_ptr<NamedEventIrqSink> sink_;
};

}  // namespace mensorix
