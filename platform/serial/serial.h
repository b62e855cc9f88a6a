// The instrument's serial ports COM1 and COM2, over termios.
//
// Each port is a device file whose path the environment gives
// (OTDR_COM1, OTDR_COM2; /dev/ttyS0 and /dev/ttyS1 when unset), so that a
// test can put a pseudo-terminal in its place. A port is opened for the
// caller alone (an exclusive lock on the device file, released at close),
// set up, written and closed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

enum class Parity : uint8_t { None, Odd, Even };
enum class StopBits : uint8_t { One, OneAndHalf, Two };
enum class Flow : uint8_t { None, XonXoff, RtsCts };

struct Settings {
    uint32_t baudRate = 9600;  // a rate termios lacks takes the next lower standard one
    int dataBits = 8;          // 7 or 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;  // one and a half is two: termios has no half bit
    Flow flow = Flow::None;
    bool binary = false;       // raw output, no line-end translation
    bool checkParity = false;  // input parity checking
};

// The device path of COM1 (port 0) or COM2 (port 1).
std::string DevicePath(int port);

class Port {
public:
    // Opens an existing device for reading and writing; nullopt when it
    // cannot be opened or another holder has it.
    static std::optional<Port> Open(const std::string& path);
    Port(Port&& other) noexcept;
    Port& operator=(Port&& other) noexcept;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port();

    // Applies the settings over what the device reports, then clears a
    // break. False when the device refuses them.
    bool Apply(const Settings& settings);
    // Writes all of text (waiting until it has gone out); false on a failure.
    bool Write(std::string_view text);
    int Fd() const { return fd_; }

private:
    explicit Port(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace serial
