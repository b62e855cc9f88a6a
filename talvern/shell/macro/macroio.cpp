/*
 * Serial output and instrument-bus output for macros. Stored port settings are turned into values
 * the serial layer accepts, with some unusable ones corrected in the store, and then applied to a
 * freshly opened port. The bus side finds a shared library at run time, keeps its four entry
 * points in one process-wide object and opens a session for each message. Load has to return true
 * before Send can do anything.
 */
#include "talvern/shell/macro/macroio.h"

#include "dravisk/model/iohandle.h"
#include "talvern/shell/macro/macrocontrol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>
#include <vector>
#include <mutex>

serial::Settings ComPortSettings(CioHandle& io, uint16_t port)
{
    serial::Settings s;
    uint32_t baud = io.GetRS232BaudRate(port);
    // Replaced before the clamp, which would let 63000 through as a rate in range. The clamp turns
    // 110 into 300 and 230400 into 115200; unlike the data bits, the adjusted rate is not stored
    // back.
    if (baud == 63000)
        baud = 115200;
    s.baudRate = std::min<uint32_t>(std::max<uint32_t>(baud, 300), 115200);

    s.dataBits = io.GetRS232DataBits(port);
    if (s.dataBits != 7 && s.dataBits != 8) {
        s.dataBits = 8;
        io.SetRS232DataBits(8, port);
    }
    switch (io.GetRS232CheckParity(port)) {
    case PARITY_NONE: s.parity = serial::Parity::None; break;
    case PARITY_ODD: s.parity = serial::Parity::Odd; break;
    case PARITY_EVEN: s.parity = serial::Parity::Even; break;
    default:
        s.parity = serial::Parity::None;
        io.SetRS232CheckParity(PARITY_NONE, port);
        break;
    }
    switch (io.GetRS232StopBits(port)) {
    case STOPBITS_ONE: s.stopBits = serial::StopBits::One; break;
    case STOPBITS_ONE_HALF: s.stopBits = serial::StopBits::OneAndHalf; break;
    case STOPBITS_TWO: s.stopBits = serial::StopBits::Two; break;
    default:
        s.stopBits = serial::StopBits::One;
        io.SetRS232StopBits(STOPBITS_ONE, port);
        break;
    }
    s.binary = io.GetDataFormat() == 1;
    // Taken from the corrected parity, so an unknown stored value also turns checking off.
    s.checkParity = s.parity != serial::Parity::None;
    // termios has no DTR handshake: flow control 3 is RTS/CTS.
    const flow_control flow = io.GetRS232FlowControl(port);
    s.flow = flow == FLOW_XONXOFF ? serial::Flow::XonXoff : flow == FLOW_RTSCTS ? serial::Flow::RtsCts : serial::Flow::None;
    return s;
}

std::optional<serial::Port> OpenComPort(const char* name, CioHandle& io, CMacroControl& control)
{
    // The name is searched, not compared: "COM1:" gives port 0, while "COM2" or a null name gives
    // port 1.
    const uint16_t port = name && std::strstr(name, "COM1") ? 0 : 1;
    auto opened = serial::Port::Open(serial::DevicePath(port));
    if (opened && opened->Apply(ComPortSettings(io, port)))
        return opened;
    std::printf("Failed to open port %s!\n", name ? name : "");
    std::fflush(stdout);
    // The result is not needed: a stop only cuts the pause short, and there is no port either way.
    control.Pause(std::chrono::milliseconds(1000));
    return std::nullopt;
}

namespace {

// Where the library may lie: where OTDR_VELIO_LIBRARY says, in the lib
// folder beside the program's bin folder (the build's layout), beside the
// program, and where the dynamic loader looks.
std::vector<std::string> VelioCandidates()
{
    std::vector<std::string> out;
    if (const char* path = std::getenv("OTDR_VELIO_LIBRARY"); path && *path)
        out.emplace_back(path);
    char exe[4096];
    // readlink writes no terminator, so the string is built from the returned length. On failure
    // the two folder candidates are left out.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        const std::filesystem::path dir = std::filesystem::path(std::string(exe, static_cast<std::size_t>(n))).parent_path();
        // A program at /opt/a/bin/prog gives /opt/a/lib first, then /opt/a/bin.
        out.push_back((dir.parent_path() / "lib" / kVelioLibrary).string());
        out.push_back((dir / kVelioLibrary).string());
    }
    out.emplace_back(kVelioLibrary);
    return out;
}

}  // namespace

CVelio& CVelio::Process()
{
    // Built once on first use, even with several threads calling. No destructor frees the library,
    // so once loaded it stays until the process ends.
    static CVelio velio;
    return velio;
}

bool CVelio::Load()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (m_tried)
        return m_library != nullptr;
    // Set before the search, so a failure is remembered too and later calls do not search again.
    // The mutex makes a second caller wait for the first one's result.
    m_tried = true;
    for (const std::string& candidate : VelioCandidates()) {
        // RTLD_NOW makes a library with unresolved functions fail here, where the next candidate
        // can be tried, and not in a later call. RTLD_LOCAL keeps its symbols out of the lookups
        // of other libraries.
        m_library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library)
            break;
    }
    if (!m_library)
        return false;
    m_open = reinterpret_cast<VelioOpen>(dlsym(m_library, "iopen"));
    m_close = reinterpret_cast<VelioClose>(dlsym(m_library, "iclose"));
    m_read = reinterpret_cast<VelioRead>(dlsym(m_library, "iread"));
    m_write = reinterpret_cast<VelioWrite>(dlsym(m_library, "iwrite"));
    // All or nothing: a non-null m_library then means that all four pointers are set, and Send
    // relies on that.
    if (!m_open || !m_close || !m_read || !m_write) {
        dlclose(m_library);
        m_library = nullptr;
        m_open = nullptr;
        m_close = nullptr;
        m_read = nullptr;
        m_write = nullptr;
        return false;
    }
    return true;
}

bool CVelio::Loaded() const
{
    return m_library != nullptr;
}

bool CVelio::Send(int32_t address, const std::string& text)
{
    if (!m_library)
        return false;
    char name[32];
    // Address 5 gives "qmib7,5". The longest 32-bit number takes 11 characters, so at most 18 of
    // the 32 bytes are used, terminator included.
    std::snprintf(name, sizeof name, "qmib7,%d", static_cast<int>(address));
    const VelioSession session = m_open(name);
    if (session == 0)
        return false;
    const std::string message = text + "\n";
    uint32_t count = 0;
    // The length counts the line feed but no terminator: a text of 4 characters goes out as 5
    // bytes.
    m_write(session, message.data(), static_cast<uint32_t>(message.size()), 1, &count);
    m_close(session);
    return true;
}
