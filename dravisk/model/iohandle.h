// Input/output settings: data format, storage device and a directory per
// device, remote/local state, bus address, TCP/IP settings and the two
// serial ports, all in one global record.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CioHandle : public CDataObject {
public:
    explicit CioHandle(uint16_t n = 0);

    // Results: 0, or 1 on a lock time-out or a bad argument (nothing changed).
    int16_t Init();
    int16_t Copy(uint16_t n);
    // The trace (negative or 0..3) does not choose the record; above 3: 1.
    int16_t SetIOSettings(const ioHandle_st* in, int16_t trace);
    int16_t GetIOSettings(ioHandle_st* out, int16_t trace) const;

    // Ports 0 and 1; the setters refuse 2 and above, the getters read port 1.
    int16_t SetRS232BaudRate(uint32_t baud, uint16_t port);
    int16_t SetRS232StopBits(stop_bits bits, uint16_t port);
    int16_t SetRS232DataBits(uint16_t bits, uint16_t port);
    int16_t SetRS232CheckParity(parity_check parity, uint16_t port);
    int16_t SetRS232FlowControl(flow_control flow, uint16_t port);
    uint32_t GetRS232BaudRate(uint16_t port) const { return Port(port).baudRate; }
    stop_bits GetRS232StopBits(uint16_t port) const { return Port(port).stopBits; }
    uint16_t GetRS232DataBits(uint16_t port) const { return Port(port).dataBits; }
    parity_check GetRS232CheckParity(uint16_t port) const { return Port(port).parity; }
    flow_control GetRS232FlowControl(uint16_t port) const { return Port(port).flowControl; }

    int16_t SetDataFormat(data_format format);
    data_format GetDataFormat() const { return Io()->dataFormat; }
    int16_t SetCurrentStorage(storage_devices device);
    storage_devices GetCurrentStorage() const { return Io()->currentStorage; }
    // Device 1 (the floppy) has a directory of its own; every other device
    // shares the second one. A path of 255 characters or more: 1.
    int16_t SetCurrentPath(const char* path, storage_devices device);
    // buffer holds at least 255 bytes; the copy always ends in NUL.
    int16_t GetCurrentPath(char* buffer, storage_devices device) const;
    int16_t SetTcpipSettings(const TCP_st* in);
    int16_t GetTcpipSettings(TCP_st* out);
    int16_t SetQMIbAddr(int16_t address);
    uint16_t GetQMIbAddr() const { return Io()->qmibAddress; }  // kBusAddressUnset: none
    int16_t SetNetwStatus(netw_state state);
    netw_state GetNetwStatus() const { return Io()->netwState; }

    EventHandle getStorageEventHandle() { return GlobalEvent(EV_STORAGE_DEVICE); }
    EventHandle getCurrentDirEventHandle() { return GlobalEvent(EV_DIRECTORY); }
    EventHandle getIOSettingsEventHandle() { return Subscribe(EV_IO_SETTINGS); }
    EventHandle getRemLocalEventHandle() { return Subscribe(EV_REMOTE_LOCAL); }

private:
    ioHandle_st* Io() const { return GetIoHandleAddr(); }
    const rs232_st& Port(uint16_t port) const { return Io()->rs232[port > 1 ? 1 : port]; }

    MutexHandle m_mutex;
};
