/*
 * Keeps the input/output settings in one global record that every object of the class shares,
 * guarded by a mutex and announced by events. The setters refuse bad arguments before they take
 * the lock, then store the value and send the event while the lock object still lives, so a
 * refusal or a lock time-out changes nothing and signals nothing. Storage device, directory and
 * network state have events of their own; the other settings share EV_IO_SETTINGS.
 */
#include "dravisk/model/iohandle.h"
#include "dravisk/model/mutexnames.h"

#include <cstring>

namespace {

// Serves both path fields, so floppyPath must be at least as wide as path: SetCurrentPath clears
// this many bytes in either one.
constexpr std::size_t kPathWidth = sizeof(ioHandle_st::path);

char* PathField(ioHandle_st* io, storage_devices device)
{
    return device == STORAGE_FLOPPY ? io->floppyPath : io->path;
}

}  // namespace

CioHandle::CioHandle(uint16_t n) : CDataObject(n), m_mutex(OpenRecordMutex(kIOSettingsMutex))
{
    // These two events are opened up front because their getters hand out GlobalEvent handles; the
    // getters of the other two subscribe when called.
    OpenGlobalEvent(EV_STORAGE_DEVICE);
    OpenGlobalEvent(EV_DIRECTORY);
}

int16_t CioHandle::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Clears both ports, both paths and the TCP/IP settings in one go. No event is sent, so a
    // waiting reader is not told.
    std::memset(static_cast<void*>(Io()), 0, sizeof(ioHandle_st));
    return 0;
}

int16_t CioHandle::Copy(uint16_t /*n*/)
{
    // Every trace shares the one record: there is nothing to copy.
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // The event goes out all the same, so whoever waits for it reacts as after a real change.
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetIOSettings(const ioHandle_st* in, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_mutex, Io(), in, [this] { SendEvent(EV_IO_SETTINGS); });
}

int16_t CioHandle::GetIOSettings(ioHandle_st* out, int16_t trace) const
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_mutex, out, Io());
}

int16_t CioHandle::SetRS232BaudRate(uint32_t baud, uint16_t port)
{
    // port is unsigned, so this single test keeps the index at 0 or 1 before the array is touched.
    if (port > 1)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->rs232[port].baudRate = baud;
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetRS232StopBits(stop_bits bits, uint16_t port)
{
    if (port > 1)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->rs232[port].stopBits = bits;
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetRS232DataBits(uint16_t bits, uint16_t port)
{
    if (port > 1)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->rs232[port].dataBits = static_cast<uint8_t>(bits);
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetRS232CheckParity(parity_check parity, uint16_t port)
{
    if (port > 1)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->rs232[port].parity = parity;
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetRS232FlowControl(flow_control flow, uint16_t port)
{
    if (port > 1)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->rs232[port].flowControl = flow;
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetDataFormat(data_format format)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->dataFormat = format;
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetCurrentStorage(storage_devices device)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->currentStorage = device;
    SendEvent(EV_STORAGE_DEVICE);
    return 0;
}

int16_t CioHandle::SetCurrentPath(const char* path, storage_devices device)
{
    if (!path)
        return 1;
    // strnlen stops at the field width, so an overlong path is not read further. A length equal to
    // the width is refused too, because the NUL needs the last byte.
    const std::size_t length = strnlen(path, kPathWidth);
    if (length >= kPathWidth)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    char* field = PathField(Io(), device);
    // Clearing first supplies the closing NUL and removes the tail of a longer earlier path, as
    // only the characters themselves are copied.
    std::memset(field, 0, kPathWidth);
    std::memcpy(field, path, length);
    SendEvent(EV_DIRECTORY);
    return 0;
}

int16_t CioHandle::GetCurrentPath(char* buffer, storage_devices device) const
{
    if (!buffer)
        return 1;
    // A damaged record may hold a full field without its NUL.
    const char* field = PathField(Io(), device);
    // At most one character less than the width is taken, which leaves room for the NUL in a
    // buffer of that width.
    const std::size_t length = strnlen(field, kPathWidth - 1);
    std::memcpy(buffer, field, length);
    buffer[length] = '\0';
    return 0;
}

int16_t CioHandle::SetTcpipSettings(const TCP_st* in)
{
    return CopyRecordLocked(m_mutex, &Io()->tcp, in, [this] { SendEvent(EV_IO_SETTINGS); });
}

int16_t CioHandle::GetTcpipSettings(TCP_st* out)
{
    // Signalled like a change: the user interface then stores the settings.
    return CopyRecordLocked(m_mutex, out, &Io()->tcp, [this] { SendEvent(EV_IO_SETTINGS); });
}

int16_t CioHandle::SetQMIbAddr(int16_t address)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // The field is unsigned: an address of -1 reads back from GetQMIbAddr as 65535.
    Io()->qmibAddress = static_cast<uint16_t>(address);
    SendEvent(EV_IO_SETTINGS);
    return 0;
}

int16_t CioHandle::SetNetwStatus(netw_state state)
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Io()->netwState = state;
    SendEvent(EV_REMOTE_LOCAL);
    return 0;
}
