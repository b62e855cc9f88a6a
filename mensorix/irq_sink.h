// The board's interrupts as the named events the measurement process waits
// on: arming "MRIRQ" of board 0 makes "MRIRQ_Event0" exist (manual-reset,
// unsignalled), each interrupt sets it, and the process resets it itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/event.h"
#include "platform/sardan/sardan.h"

namespace mensorix {

class NamedEventIrqSink : public sardan::IrqSink {
public:
    // Opens or creates the event and resets it; false when it cannot be made.
    bool Arm(sardan::Irq irq, uint8_t board) override;
    // Sets the armed event; an interrupt that was never armed goes nowhere.
    void Set(sardan::Irq irq, uint8_t board) override;
    // Lets go of the sink's handle; the event lives on while others hold it.
    void Release(sardan::Irq irq, uint8_t board) override;

    bool Armed(sardan::Irq irq, uint8_t board) const;

private:
    using Key = std::pair<int, uint8_t>;
    static Key KeyOf(sardan::Irq irq, uint8_t board) { return {static_cast<int>(irq), board}; }

    mutable std::mutex mu_;   // the board's thread sets, the main thread arms
    std::map<Key, os::Event> events_;
};

}  // namespace mensorix
