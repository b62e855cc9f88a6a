/*
 * Passes the board control's calls on to the sardan board library and the port inputs, and applies
 * the time factors to its pauses and waits. Both kinds of time go through Scaled, pauses with
 * pauseScale and event time-outs with timeoutScale, so the two can differ. The interrupt sink
 * belongs to the platform object: the constructor creates it before handing it to the library, and
 * the destructor takes it out before its memory is released.
 */
#include "mensorix/board_platform.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "platform/ports/ports.h"

namespace mensorix {

namespace {

std::chrono::milliseconds Scaled(std::chrono::milliseconds ms, double scale)
{
    // An infinite wait has to stay infinite, so it is never multiplied. Other times are rounded
    // up: 10 ms at 0.25 is 2.5 and becomes 3 ms. A negative product becomes 0.
    if (ms == os::kInfinite || scale == 1.0)
        return ms;
    // A scaled pause of a fraction of a millisecond still yields the CPU.
    const double scaled = std::ceil(static_cast<double>(ms.count()) * scale);
    return std::chrono::milliseconds(static_cast<int64_t>(std::max(scaled, 0.0)));
}

}  // namespace

BoardTiming TimingFromEnvironment()
{
    BoardTiming t;
    sardan::BoardOptions options;
    std::string error;
    // A malformed variable keeps the board from opening; the board says why.
    if (sardan::OptionsFromEnvironment(&options, &error))
        t.pauseScale = options.timeScale;
    return t;
}

SardanPlatform::SardanPlatform(BoardTiming timing)
    : timing_(timing), sink_(std::make_unique<NamedEventIrqSink>())
{
    sardan::SetIrqSink(sink_.get());
}

SardanPlatform::~SardanPlatform()
{
    // Waits for an interrupt in flight; none comes after it.
    sardan::SetIrqSink(nullptr);
}

int32_t SardanPlatform::SetDspHardware(uint32_t* info, uint8_t* board) { return sardan::SetDspHardware(info, board); }
int32_t SardanPlatform::SetMrIrq(uint8_t board) { return sardan::SetMrIrq(board, 0, 0); }
int32_t SardanPlatform::SetLsIrq(uint8_t board) { return sardan::SetLsIrq(board, 0, 0); }
int32_t SardanPlatform::RelMrIrq(uint8_t board) { return sardan::RelMrIrq(board); }

int32_t SardanPlatform::ReadBrdBlock(uint8_t board, void* buffer, uint32_t bytes, uint32_t address)
{
    return sardan::ReadBrdBlock(board, buffer, bytes, address);
}

int32_t SardanPlatform::WriteBrdBlock(uint8_t board, uint32_t address, const void* buffer, uint32_t bytes)
{
    // The address comes before the buffer here, unlike in the two block reads.
    return sardan::WriteBrdBlock(board, address, buffer, bytes);
}

int32_t SardanPlatform::ReadMeasData(uint8_t board, void* buffer, uint32_t bytes, uint32_t address)
{
    return sardan::ReadMeasData(board, buffer, bytes, address);
}

int32_t SardanPlatform::SetLine(uint8_t board, sardan::Line line, int value)
{
    switch (line) {
    case sardan::Line::Areset: return sardan::CrSetAreset(board, value);
    case sardan::Line::Creset: return sardan::CrSetCreset(board, value);
    case sardan::Line::Dreset: return sardan::CrSetDreset(board, value);
    case sardan::Line::Dmode: return sardan::CrSetDmode(board, value);
    case sardan::Line::Br: return sardan::CrSetBr(board, value);
    case sardan::Line::Irqa: return sardan::CrSetIrqa(board, value);
    case sardan::Line::Irqb: return sardan::CrSetIrqb(board, value);
    case sardan::Line::Irqc: return sardan::CrSetIrqc(board, value);
    }
    // Reached only by a value that matches none of the cases; no line is set then.
    return sardan::kInvalidParameter;
}

uint8_t SardanPlatform::InByte(uint16_t port) { return ports::InByte(port); }
uint16_t SardanPlatform::InWord(uint16_t port) { return ports::InWord(port); }

void SardanPlatform::Pause(std::chrono::milliseconds ms)
{
    const auto scaled = Scaled(ms, timing_.pauseScale);
    if (scaled.count() > 0)
        std::this_thread::sleep_for(scaled);
}

bool SardanPlatform::PauseUnless(os::Event* end, std::chrono::milliseconds ms)
{
    if (!end) {
        Pause(ms);
        return false;
    }
    // Waiting on the event itself wakes the caller as soon as it is set, where the base class
    // version sleeps the whole pause. When the scaled time is 0, only the IsSet look decides.
    const auto scaled = Scaled(ms, timing_.pauseScale);
    return end->IsSet() || (scaled.count() > 0 && end->Wait(scaled) == os::WaitResult::Signalled);
}

bool SardanPlatform::Wait(os::Event* event, std::chrono::milliseconds timeout)
{
    // Without an event the answer is false at once; the time-out is not slept out.
    if (!event)
        return false;
    return event->Wait(Scaled(timeout, timing_.timeoutScale)) == os::WaitResult::Signalled;
}

}  // namespace mensorix
