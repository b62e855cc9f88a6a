/*
 * Opens a serial device for one holder at a time, configures it through termios and writes text to
 * it. A port number becomes a path, Open turns the path into a locked descriptor owned by a Port,
 * and Apply and Write then work on that descriptor until the destructor closes it. Apply belongs
 * before Write, since Open leaves the line settings as it finds them.
 */
#include "platform/serial/serial.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {
namespace {

struct Rate {
    uint32_t baud;
    speed_t speed;
};
constexpr Rate kRates[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The highest standard rate not above baud (300 at least).
const Rate& RateOf(uint32_t baud)
{
    // The scan keeps the last match, so the table must stay in ascending order: 14400 passes 9600,
    // fails at 19200 and yields 9600, while 110 matches nothing and keeps 300.
    const Rate* rate = &kRates[0];
    for (const Rate& r : kRates)
        if (r.baud <= baud)
            rate = &r;
    return *rate;
}

}  // namespace

std::string DevicePath(int port)
{
    const char* name = port == 0 ? "OTDR_COM1" : "OTDR_COM2";
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv(name); path && *path)
        return path;
    return port == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

std::optional<Port> Port::Open(const std::string& path)
{
    // Not blocking on the carrier while opening; writes block again below.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // LOCK_NB makes a port held elsewhere fail at once instead of waiting for its holder.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return Port(fd);
}

Port::Port(Port&& other) noexcept : fd_(other.fd_)
{
    // -1 marks the source as empty, so its destructor does not close the descriptor that has moved
    // here.
    other.fd_ = -1;
}

Port& Port::operator=(Port&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Port::~Port()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool Port::Apply(const Settings& s)
{
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return false;
    const speed_t speed = RateOf(s.baudRate).speed;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The structure still holds the device's previous settings, so these bits are cleared first;
    // otherwise an earlier parity or second stop bit would survive.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Any dataBits other than 7 gives 8; CLOCAL keeps the modem's carrier line from mattering.
    t.c_cflag |= static_cast<tcflag_t>((s.dataBits == 7 ? CS7 : CS8) | CREAD | CLOCAL);
    if (s.parity == Parity::Odd)
        t.c_cflag |= PARENB | PARODD;
    else if (s.parity == Parity::Even)
        t.c_cflag |= PARENB;
    if (s.stopBits != StopBits::One)
        t.c_cflag |= CSTOPB;
    if (s.flow == Flow::RtsCts)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    if (s.flow == Flow::XonXoff)
        t.c_iflag |= IXON | IXOFF;
    if (s.checkParity)
        t.c_iflag |= INPCK;
    // Without binary these flags stay as the device had them.
    if (s.binary) {
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return false;
    // Not every device has a break to clear (a pseudo-terminal has none).
    ioctl(fd_, TIOCCBRK);
    return true;
}

bool Port::Write(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    // A device that does not support draining still counts as success, since it has accepted every
    // byte by now.
    return tcdrain(fd_) == 0 || errno == ENOTTY || errno == EINVAL;
}

}  // namespace serial
