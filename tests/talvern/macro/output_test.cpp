// Output to other instruments: COM1 on a pseudo-terminal in place of the
// serial port, and the instrument bus through the stand-in I/O library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "dravisk/model/documentary.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/iohandle.h"
#include "platform/os/paths.h"
#include "talvern/shell/macro/macroio.h"
#include "tests/talvern/macro/macro_fixture.h"

using namespace macrotest;

namespace {

// A pseudo-terminal whose slave side is COM1. The test keeps the slave open
// too, so that the settings the player leaves stay to be read.
class Com1Pty {
public:
    Com1Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
        setenv("OTDR_COM1", path_.c_str(), 1);
    }
    ~Com1Pty()
    {
        unsetenv("OTDR_COM1");
        close(slave_);
        close(master_);
    }
    // What reached the other end, waiting up to `ms` for the first byte.
    std::string Received(int ms = 2000)
    {
        std::string bytes;
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, bytes.empty() ? ms : 50) > 0) {
            char buffer[256];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    termios Settings() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return t;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

void StoreCom1(uint32_t baud, uint16_t dataBits, int parity, int stopBits, int flow, int format)
{
    CioHandle io;
    ASSERT_EQ(io.SetRS232BaudRate(baud, 0), 0);
    ASSERT_EQ(io.SetRS232DataBits(dataBits, 0), 0);
    ASSERT_EQ(io.SetRS232CheckParity(static_cast<parity_check>(parity), 0), 0);
    ASSERT_EQ(io.SetRS232StopBits(static_cast<stop_bits>(stopBits), 0), 0);
    ASSERT_EQ(io.SetRS232FlowControl(static_cast<flow_control>(flow), 0), 0);
    ASSERT_EQ(io.SetDataFormat(static_cast<data_format>(format)), 0);
}

using MacroCom1 = MacroFixture;
using MacroQmib = MacroFixture;

TEST_F(MacroCom1, TheTextGoesOutWithTheStoredSettings)
{
    Com1Pty pty;
    StoreCom1(9600, 7, PARITY_EVEN, STOPBITS_TWO, FLOW_RTSCTS, 1);
    // The text as it stands, escaped quotes and all; nothing of it is run.
    EXPECT_EQ(Play("SEND_TO_COM1 \"*RST;say \\\"hi\\\" $(touch PWNED)\"\r\nEND"), 0);
    EXPECT_EQ(pty.Received(), "*RST;say \\\"hi\\\" $(touch PWNED)\n");
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
    // A pseudo-terminal keeps all but the character size and the parity
    // enable, which it always sets to 8 bits without parity; those two are
    // read from what the port was set up with.
    const termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);  // flow control 3: RTS/CTS
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_FALSE(t.c_oflag & OPOST);  // binary
    CioHandle io;
    const serial::Settings set = ComPortSettings(io, 0);
    EXPECT_EQ(set.dataBits, 7);
    EXPECT_EQ(set.parity, serial::Parity::Even);
    EXPECT_EQ(set.stopBits, serial::StopBits::Two);
    EXPECT_EQ(set.flow, serial::Flow::RtsCts);
}

TEST_F(MacroCom1, OddSettingsAreSetRightAndStored)
{
    Com1Pty pty;
    // 63000 is 115200; data bits 6, parity 7 and stop bits 9 are no values.
    StoreCom1(63000, 6, 7, 9, FLOW_XONXOFF, 1);
    EXPECT_EQ(Play("SEND_TO_COM1 \"X\"\r\n"), 0);
    EXPECT_EQ(pty.Received(), "X\n");
    const termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    CioHandle io;
    EXPECT_EQ(io.GetRS232DataBits(0), 8);
    EXPECT_EQ(io.GetRS232CheckParity(0), PARITY_NONE);
    EXPECT_EQ(io.GetRS232StopBits(0), STOPBITS_ONE);

    // Slow rates are 300; a rate termios lacks is the next lower one.
    StoreCom1(110, 8, PARITY_ODD, STOPBITS_ONE, FLOW_NONE, 1);
    EXPECT_EQ(Play("SEND_TO_COM1 \"Y\"\r\n"), 0);
    EXPECT_EQ(pty.Received(), "Y\n");
    const termios slow = pty.Settings();
    EXPECT_EQ(cfgetospeed(&slow), B300);
    EXPECT_TRUE(slow.c_cflag & PARODD);
    StoreCom1(14400, 8, PARITY_NONE, STOPBITS_ONE, FLOW_NONE, 1);
    EXPECT_EQ(Play("SEND_TO_COM1 \"Z\"\r\n"), 0);
    EXPECT_EQ(pty.Received(), "Z\n");
    const termios odd = pty.Settings();
    EXPECT_EQ(cfgetospeed(&odd), B9600);
}

TEST_F(MacroCom1, AQuestionOrAMissingPortSendsNothingAndGoesOn)
{
    Com1Pty pty;
    StoreCom1(9600, 8, PARITY_NONE, STOPBITS_ONE, FLOW_NONE, 1);
    EXPECT_EQ(Play("SEND_TO_COM1 \"*IDN?\"\r\nSETCOMMENT \"on\" 0\r\n"), 0);
    EXPECT_EQ(pty.Received(200), "");

    setenv("OTDR_COM1", "/nonexistent/tty", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Play("SEND_TO_COM1 \"X\"\r\nSETCOMMENT \"after\" 0\r\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open port COM1!\n");
    char text[64] = {};
    CDocumentary().GetComment(text, 0);
    EXPECT_STREQ(text, "after");
}

// What the stand-in's device at an address received.
std::string Recorded(int address)
{
    std::ifstream in(os::RootFolder() + "/velio/qmib7," + std::to_string(address) + ".txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MacroQmib, TheTextReachesTheDeviceAtItsAddress)
{
    CHwData().SetQMIBOpt(1);
    CioHandle io;
    io.SetNetwStatus(NETW_LOCAL);
    io.SetQMIbAddr(3);
    setenv("OTDR_VELIO_PEERS", "5,9", 1);
    EXPECT_EQ(Play("SEND_TO_QMIB 5 \"VOLT 1.5\"\r\nSEND_TO_QMIB 9 \"OUTP ON\"\r\nSEND_TO_QMIB 5 \"*IDN?\"\r\n"
                   "SEND_TO_QMIB 5 \"INIT\"\r\nEND"),
              0);
    EXPECT_EQ(Recorded(5), "VOLT 1.5\nINIT\n");
    EXPECT_EQ(Recorded(9), "OUTP ON\n");
    EXPECT_TRUE(host.Calls("Box").empty());

    // No device there, the instrument's own address, a negative one, or the
    // bus busy with remote control: the box, and the macro goes on.
    for (const char* line : {"SEND_TO_QMIB 7 \"X\"", "SEND_TO_QMIB 3 \"X\"", "SEND_TO_QMIB -1 \"X\""}) {
        SCOPED_TRACE(line);
        const auto before = host.Calls("Box").size();
        EXPECT_EQ(Play(std::string(line) + "\r\nEND"), 0);
        const auto boxes = host.Calls("Box");
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back(), "Box Unable to access QM-IB card!|Macro Error");
    }
    io.SetNetwStatus(NETW_QMIB);
    EXPECT_EQ(Play("SEND_TO_QMIB 5 \"LATE\"\r\nEND"), 0);
    EXPECT_EQ(Recorded(5), "VOLT 1.5\nINIT\n");
    unsetenv("OTDR_VELIO_PEERS");
}

}  // namespace
