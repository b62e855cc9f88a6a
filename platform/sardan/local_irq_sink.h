// An interrupt sink inside one process: each interrupt is a manual-reset flag
// a thread can wait on, as the named events are between processes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/sardan/sardan.h"

namespace sardan {

class LocalIrqSink : public IrqSink {
public:
    bool Arm(Irq irq, uint8_t board) override;
    void Set(Irq irq, uint8_t board) override;
    void Release(Irq irq, uint8_t board) override;

    // Waits until the interrupt's flag is set (it stays set); false on time-out.
    bool Wait(Irq irq, std::chrono::milliseconds timeout);
    void Reset(Irq irq);
    bool IsSet(Irq irq) const;
    int SetCount(Irq irq) const;     // interrupts received
    bool Armed(Irq irq) const;       // armed and not released
    int ArmCount(Irq irq) const;
    void RefuseArm(bool refuse);     // Arm answers false, as when an event cannot be made

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool set_[2] = {false, false};
    bool armed_[2] = {false, false};
    int sets_[2] = {0, 0};
    int arms_[2] = {0, 0};
    bool refuse_ = false;
};

}  // namespace sardan
