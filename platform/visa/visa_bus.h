// The simulated GPIB bus behind the VISA sessions: instruments attach at an
// address and talk in whole messages. The simulated lightwave mainframes
// (platform/telvex) attach themselves here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace visa::bus {

class Device {
public:
    virtual ~Device() = default;
    // One program message, its terminator already stripped.
    virtual void Write(std::string_view message) = 0;
    // Takes up to max bytes of the pending response; end is set when the
    // response is used up. Returns the bytes taken (0: nothing to say).
    virtual std::size_t Read(char* buffer, std::size_t max, bool* end) = 0;
};

// Board 0 is the only GPIB board; addresses are 0..30.
void Attach(int address, std::shared_ptr<Device> device);
void Detach(int address);
void DetachAll();
std::shared_ptr<Device> At(int address);

}  // namespace visa::bus
