/*
 * Calls CioHandle on the one shared I/O record and checks the result code, the events signalled
 * and the contents left behind. Probe gives the tests the record itself, so they can compare it
 * before and after a call or plant contents directly. The cases of the table run in order on the
 * same record, and the checks after the loop read what they left there. The other two tests cover
 * the stored directories and the trace index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "dravisk/model/iohandle.h"
#include "tests/dravisk/model/meas/probe.h"
#include "tests/support/fresh_record.h"

using meastest::EventWatch;
using meastest::Probe;

namespace {

using IoHandle = testsupport::FreshRecord;

// A result of 0 means the call was taken, 1 that it was refused. The events are compared as a
// whole set, so an empty one demands that nothing is signalled.
struct IoCase {
    const char* what;
    std::function<int16_t(CioHandle&)> call;
    int16_t result;
    std::set<int> events;
};
// With its terminator a path of 254 characters takes 255 bytes, the size of the path buffers
// below; one character more must be refused.
const std::string kPath254(254, 'p');
const std::string kPath255(255, 'q');
// Ports 0 and 1 are taken, 2 and 7 refused. The order matters, because the checks after the loop
// expect what the last accepted call for a port stored.
const IoCase kCases[] = {
    {"baud rate, port 1", [](CioHandle& io) { return io.SetRS232BaudRate(19200, 1); }, 0, {EV_IO_SETTINGS}},
    {"baud rate, port 2", [](CioHandle& io) { return io.SetRS232BaudRate(38400, 2); }, 1, {}},
    {"stop bits", [](CioHandle& io) { return io.SetRS232StopBits(STOPBITS_TWO, 0); }, 0, {EV_IO_SETTINGS}},
    {"data bits, port 2", [](CioHandle& io) { return io.SetRS232DataBits(7, 2); }, 1, {}},
    {"data bits", [](CioHandle& io) { return io.SetRS232DataBits(7, 1); }, 0, {EV_IO_SETTINGS}},
    {"parity", [](CioHandle& io) { return io.SetRS232CheckParity(PARITY_EVEN, 0); }, 0, {EV_IO_SETTINGS}},
    {"flow control, port 7", [](CioHandle& io) { return io.SetRS232FlowControl(FLOW_NONE, 7); }, 1, {}},
    {"flow control", [](CioHandle& io) { return io.SetRS232FlowControl(FLOW_XONXOFF, 1); }, 0, {EV_IO_SETTINGS}},
    {"data format", [](CioHandle& io) { return io.SetDataFormat(DATA_FORMAT_0); }, 0, {EV_IO_SETTINGS}},
    {"storage", [](CioHandle& io) { return io.SetCurrentStorage(STORAGE_FLOPPY); }, 0, {EV_STORAGE_DEVICE}},
    {"path of 254", [](CioHandle& io) { return io.SetCurrentPath(kPath254.c_str(), STORAGE_HARDDISK); }, 0, {EV_DIRECTORY}},
    {"path of 255", [](CioHandle& io) { return io.SetCurrentPath(kPath255.c_str(), STORAGE_HARDDISK); }, 1, {}},
    {"bus address", [](CioHandle& io) { return io.SetQMIbAddr(7); }, 0, {EV_IO_SETTINGS}},
    {"remote", [](CioHandle& io) { return io.SetNetwStatus(NETW_QMIB); }, 0, {EV_REMOTE_LOCAL}},
    {"TCP/IP in", [](CioHandle& io) { TCP_st t{}; t.dhcp = 1; return io.SetTcpipSettings(&t); }, 0, {EV_IO_SETTINGS}},
    {"TCP/IP out", [](CioHandle& io) { TCP_st t{}; return io.GetTcpipSettings(&t); }, 0, {EV_IO_SETTINGS}},
    {"whole record, trace 4", [](CioHandle& io) { ioHandle_st r{}; return io.SetIOSettings(&r, 4); }, 1, {}},
    {"copy", [](CioHandle& io) { return io.Copy(0); }, 0, {EV_IO_SETTINGS}},
};

TEST_F(IoHandle, SettersRefuseBadArgumentsAndSignal)
{
    CioHandle io;
    Probe probe;
    EventWatch watch;
    const ioHandle_st start = *probe.GetIoHandleAddr();
    for (const IoCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the accepted ones before it have changed the record.
        const ioHandle_st before = *probe.GetIoHandleAddr();
        watch.Reset();
        EXPECT_EQ(c.call(io), c.result);
        EXPECT_EQ(watch.Set(), c.events);
        if (c.result != 0) {
            // A refusal must leave the whole record as it was, not just the field it was meant
            // for.
            EXPECT_EQ(std::memcmp(&before, probe.GetIoHandleAddr(), sizeof before), 0);
        }
    }
    EXPECT_EQ(uint32_t{start.rs232[1].baudRate}, 9600u);  // the defaults
    // The refused 38400 for port 2 must not have landed here, although reads above 1 fall back to
    // this port.
    EXPECT_EQ(io.GetRS232BaudRate(1), 19200u);
    EXPECT_EQ(io.GetRS232BaudRate(0), 9600u);
    EXPECT_EQ(io.GetRS232DataBits(5), 7);  // a port above 1 reads port 1
    EXPECT_EQ(io.GetRS232StopBits(0), STOPBITS_TWO);
    EXPECT_EQ(io.GetRS232FlowControl(1), FLOW_XONXOFF);
    EXPECT_EQ(io.GetCurrentStorage(), STORAGE_FLOPPY);
    EXPECT_EQ(io.GetQMIbAddr(), 7);
    EXPECT_EQ(io.GetNetwStatus(), NETW_QMIB);
    TCP_st t{};
    io.GetTcpipSettings(&t);
    EXPECT_EQ(t.dhcp, 1);
    // The refused path left the stored one; the lock is free for the next.
    char path[255];
    ASSERT_EQ(io.GetCurrentPath(path, STORAGE_HARDDISK), 0);
    EXPECT_EQ(std::string(path), kPath254);
    EXPECT_EQ(io.SetRS232BaudRate(4800, 0), 0);
}

TEST_F(IoHandle, TheFloppyHasADirectoryOfItsOwn)
{
    CioHandle io;
    char path[255];
    ASSERT_EQ(io.SetCurrentPath("FIBRES\\LINK7", static_cast<storage_devices>(0)), 0);
    ASSERT_EQ(io.SetCurrentPath("OLD", STORAGE_FLOPPY), 0);
    io.GetCurrentPath(path, STORAGE_HARDDISK);
    EXPECT_STREQ(path, "FIBRES\\LINK7");  // devices 0 and 2 share one
    io.GetCurrentPath(path, STORAGE_FLOPPY);
    EXPECT_STREQ(path, "OLD");
    // A shorter path leaves nothing of the longer one behind.
    ASSERT_EQ(io.SetCurrentPath("X", STORAGE_HARDDISK), 0);
    io.GetCurrentPath(path, STORAGE_HARDDISK);
    EXPECT_STREQ(path, "X");

    // A full field without its terminator still gives a terminated copy.
    Probe probe;
    std::memset(probe.GetIoHandleAddr()->path, 'z', sizeof probe.GetIoHandleAddr()->path);
    char big[300];
    // If the getter put no terminator, the string would run on into these bytes; a length of 254
    // shows that one was written at index 254.
    std::memset(big, 'b', sizeof big);
    io.GetCurrentPath(big, STORAGE_HARDDISK);
    EXPECT_EQ(std::strlen(big), 254u);
}

// Indexes -1, 2 and 3 reach the same record: the 12 written through 2 is replaced by 13 through
// -1, and 3 reads 13. Index 4 is refused.
TEST_F(IoHandle, EveryTraceIndexNamesTheOneRecord)
{
    CioHandle io;
    Probe probe;
    ioHandle_st r{};
    // Starting from the present contents keeps the other fields unchanged when the whole record is
    // written back.
    std::memcpy(&r, probe.GetIoHandleAddr(), sizeof r);
    r.qmibAddress = 12;
    ASSERT_EQ(io.SetIOSettings(&r, 2), 0);
    r.qmibAddress = 13;
    ASSERT_EQ(io.SetIOSettings(&r, -1), 0);
    ioHandle_st out{};
    ASSERT_EQ(io.GetIOSettings(&out, 3), 0);
    EXPECT_EQ(uint16_t{out.qmibAddress}, 13);
    EXPECT_EQ(io.GetIOSettings(&out, 4), 1);
    ASSERT_EQ(io.Init(), 0);
    // Init leaves a baud rate of 0, not the 9600 that the record starts with.
    EXPECT_EQ(io.GetRS232BaudRate(0), 0u);
    EXPECT_EQ(io.SetQMIbAddr(-1), 0);
    EXPECT_EQ(io.GetQMIbAddr(), kBusAddressUnset);
}

}  // namespace
