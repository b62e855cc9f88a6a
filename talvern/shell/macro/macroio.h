// The macro player's outputs to other instruments: a serial port (COM1)
// and the instrument bus through the I/O library loaded at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial/serial.h"
#include "platform/velio/velio.h"

class CioHandle;
class CMacroControl;

// The stored settings of serial port 0 or 1 as a port is set up with them:
// a rate of 63000 is 115200, rates are kept within 300..115200; data bits
// other than 7 or 8, a parity other than 1..3 and stop bits other than 1..3
// are stored back as 8, 1 (none) and 1 (one) and used so.
serial::Settings ComPortSettings(CioHandle& io, uint16_t port);

// Opens and sets up the port that `name` names (port 0 when it holds
// "COM1", else port 1). When it cannot be opened, "Failed to open port %s!"
// goes to the standard output and, after a 1000 ms pause on the control's
// clock, there is no port.
std::optional<serial::Port> OpenComPort(const char* name, CioHandle& io, CMacroControl& control);

// The instrument I/O library of this process, loaded once.
class CVelio {
public:
    static CVelio& Process();
    // Loads the library and looks its four functions up, once per process;
    // true when all four are there (otherwise the library is freed).
    bool Load();
    bool Loaded() const;
    // Sends text with a line feed to the device at a bus address
    // ("qmib7,<address>"); false when the device cannot be opened or the
    // library is not loaded.
    bool Send(int32_t address, const std::string& text);

private:
    CVelio() = default;
    void* m_library = nullptr;
    bool m_tried = false;
    VelioOpen m_open = nullptr;
    VelioWrite m_write = nullptr;
    VelioRead m_read = nullptr;
    VelioClose m_close = nullptr;
};
