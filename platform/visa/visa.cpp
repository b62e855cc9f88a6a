/*
 * Maps VISA-style calls onto simulated devices, each attached to a bus address. One locked State
 * holds the sessions and the devices; output collects in a session's pending text until SendLines
 * cuts it into messages for the device, while viRead asks the device directly. A session stores an
 * address and not a device, so each transfer reaches whatever is attached at that moment. A device
 * has to be attached before viOpen, and viOpen needs a manager handle from viOpenDefaultRM.
 */
#include "platform/visa/visa.h"
#include "platform/visa/visa_bus.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kAddresses = 31;

// Serves for managers and instruments alike. A manager keeps address -1, which must not be used as
// an index into the devices; Lookup turns managers away for that reason.
struct Session {
    bool manager = false;
    int address = -1;
    ViSession owner = VI_NULL;        // the manager that opened it
    std::string pending;              // formatted output not yet sent
    ViUInt32 timeoutMs = 2000;
};

struct State {
    std::mutex mutex;
    std::map<ViSession, Session> sessions;
    ViSession next = 1;               // handles are never reused: a closed one stays invalid
    std::shared_ptr<visa::bus::Device> devices[kAddresses];
};

// Built on first use, so code that attaches devices during static initialization finds the table
// ready.
State& Global()
{
    static State state;
    return state;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ParseNumber(std::string_view text, int* value)
{
    // Four digits at most keep the value at 9999 or less, so the sum below cannot overflow.
    if (text.empty() || text.size() > 4)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// "GPIB[board]::primary[::secondary]::INSTR"; only board 0 exists.
bool ParseResource(std::string_view name, int* address)
{
    // "GPIB0::5::INSTR" splits into "GPIB0", "5" and "INSTR"; a secondary address makes it four
    // parts. Empty parts are kept, so "GPIB::::INSTR" fails later because its address is empty.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = name.find("::", start);
        parts.push_back(name.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            break;
        start = at + 2;
    }
    if (parts.size() < 3 || parts.size() > 4 || !EqualNoCase(parts.back(), "INSTR"))
        return false;
    std::string_view iface = parts[0];
    if (iface.size() < 4 || !EqualNoCase(iface.substr(0, 4), "GPIB"))
        return false;
    int board = 0;
    if (iface.size() > 4 && !ParseNumber(iface.substr(4), &board))
        return false;
    int primary = 0;
    if (board != 0 || !ParseNumber(parts[1], &primary) || primary >= kAddresses)
        return false;
    int secondary = 0;
    // The secondary address only has to be a number; it does not choose the device, so
    // "GPIB0::5::2::INSTR" means address 5.
    if (parts.size() == 4 && !ParseNumber(parts[2], &secondary))
        return false;
    *address = primary;
    return true;
}

// Looks up an instrument session; the device is taken out so that it is
// called without the table's lock held.
ViStatus Lookup(ViSession vi, Session** session, std::shared_ptr<visa::bus::Device>* device)
{
    // The caller must hold the mutex, and may use the Session pointer only while holding it, since
    // another thread could close the session afterwards. Passing a null device skips the check
    // that something is attached.
    State& g = Global();
    auto it = g.sessions.find(vi);
    if (it == g.sessions.end() || it->second.manager)
        return VI_ERROR_INV_OBJECT;
    *session = &it->second;
    if (device) {
        *device = g.devices[it->second.address];
        if (!*device)
            return VI_ERROR_NLISTENERS;
    }
    return VI_SUCCESS;
}

// Sends every complete line of the pending output as one message each.
ViStatus SendLines(ViSession vi, bool all)
{
    std::vector<std::string> messages;
    std::shared_ptr<visa::bus::Device> device;
    {
        std::lock_guard lock(Global().mutex);
        Session* s = nullptr;
        const ViStatus st = Lookup(vi, &s, &device);
        if (st != VI_SUCCESS)
            return st;
        std::size_t nl;
        // With "A\nB" pending, "A" is taken and "B" stays unless all is set. The newline itself is
        // not passed on. A failed lookup returns before this point and leaves the pending text as
        // it was.
        while ((nl = s->pending.find('\n')) != std::string::npos) {
            messages.push_back(s->pending.substr(0, nl));
            s->pending.erase(0, nl + 1);
        }
        if (all && !s->pending.empty()) {
            messages.push_back(s->pending);
            s->pending.clear();
        }
    }
    // The lock is released by now: the mutex is not recursive, so a device that called back into
    // the bus from Write would otherwise deadlock. The shared_ptr keeps the device alive if it is
    // detached meanwhile.
    for (const auto& m : messages)
        device->Write(m);
    return VI_SUCCESS;
}

}  // namespace

namespace visa::bus {

void Attach(int address, std::shared_ptr<Device> device)
{
    if (address < 0 || address >= kAddresses)
        return;
    std::lock_guard lock(Global().mutex);
    // Replaces any device already at the address; sessions open there talk to the new one from
    // their next call on.
    Global().devices[address] = std::move(device);
}

void Detach(int address)
{
    if (address < 0 || address >= kAddresses)
        return;
    std::lock_guard lock(Global().mutex);
    // Sessions at this address stay open, but their transfers give VI_ERROR_NLISTENERS until
    // another device is attached. If this was the last reference, the device is destroyed with the
    // lock held, so its destructor must not call the bus.
    Global().devices[address].reset();
}

void DetachAll()
{
    std::lock_guard lock(Global().mutex);
    for (auto& d : Global().devices)
        d.reset();
}

std::shared_ptr<Device> At(int address)
{
    if (address < 0 || address >= kAddresses)
        return nullptr;
    std::lock_guard lock(Global().mutex);
    return Global().devices[address];
}

}  // namespace visa::bus

ViStatus viOpenDefaultRM(ViSession* rm)
{
    if (!rm)
        return VI_ERROR_INV_PARAMETER;
    std::lock_guard lock(Global().mutex);
    State& g = Global();
    const ViSession id = g.next++;
    // The owner stays VI_NULL, which matches no handle because they start at 1; closing one
    // manager therefore leaves other managers alone.
    g.sessions[id].manager = true;
    *rm = id;
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession rm, ViRsrc resource, ViAccessMode, ViUInt32, ViSession* vi)
{
    if (!vi)
        return VI_ERROR_INV_PARAMETER;
    std::lock_guard lock(Global().mutex);
    State& g = Global();
    auto it = g.sessions.find(rm);
    if (it == g.sessions.end() || !it->second.manager)
        return VI_ERROR_INV_OBJECT;
    int address = 0;
    if (!resource || !ParseResource(resource, &address))
        return VI_ERROR_INV_RSRC_NAME;
    if (!g.devices[address])
        return VI_ERROR_RSRC_NFOUND;
    const ViSession id = g.next++;
    g.sessions[id].address = address;
    g.sessions[id].owner = rm;
    *vi = id;
    return VI_SUCCESS;
}

ViStatus viClose(ViObject vi)
{
    std::lock_guard lock(Global().mutex);
    State& g = Global();
    auto it = g.sessions.find(vi);
    if (it == g.sessions.end())
        return VI_ERROR_INV_OBJECT;
    if (it->second.manager) {
        // Closing the manager closes what it opened, as VISA does.
        for (auto s = g.sessions.begin(); s != g.sessions.end();)
            s = s->second.owner == vi ? g.sessions.erase(s) : std::next(s);
    }
    // The loop above does not remove the manager itself, as its owner is VI_NULL, so both kinds of
    // session are erased here.
    g.sessions.erase(vi);
    return VI_SUCCESS;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value)
{
    std::lock_guard lock(Global().mutex);
    auto it = Global().sessions.find(vi);
    if (it == Global().sessions.end())
        return VI_ERROR_INV_OBJECT;
    if (attribute != VI_ATTR_TMO_VALUE)
        return VI_ERROR_NSUP_ATTR;
    // The state is 64 bits wide but is stored in 32, so a larger value is refused instead of being
    // cut.
    if (value > 0xFFFFFFFFu)
        return VI_ERROR_NSUP_ATTR_STATE;
    it->second.timeoutMs = static_cast<ViUInt32>(value);
    return VI_SUCCESS;
}

ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* value)
{
    std::lock_guard lock(Global().mutex);
    auto it = Global().sessions.find(vi);
    if (it == Global().sessions.end())
        return VI_ERROR_INV_OBJECT;
    if (attribute != VI_ATTR_TMO_VALUE)
        return VI_ERROR_NSUP_ATTR;
    if (!value)
        return VI_ERROR_INV_PARAMETER;
    *static_cast<ViUInt32*>(value) = it->second.timeoutMs;
    return VI_SUCCESS;
}

ViStatus viPrintf(ViSession vi, const char* format, ...)
{
    if (!format)
        return VI_ERROR_INV_PARAMETER;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up an argument list, so it works on the copy and leaves args for the real
    // formatting.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        // vsnprintf also writes a terminating NUL: "*IDN?\n" needs 6 characters, gets room for 7
        // and is cut back to 6 so that no NUL reaches the device.
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    if (needed < 0)
        return VI_ERROR_INV_PARAMETER;
    {
        std::lock_guard lock(Global().mutex);
        Session* s = nullptr;
        const ViStatus st = Lookup(vi, &s, nullptr);
        if (st != VI_SUCCESS)
            return st;
        s->pending += text;
    }
    return SendLines(vi, false);
}

ViStatus viFlush(ViSession vi, ViUInt16 mask)
{
    constexpr ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD;
    if (mask == 0 || (mask & ~known) != 0)
        return VI_ERROR_INV_MASK;
    std::shared_ptr<visa::bus::Device> device;
    {
        std::lock_guard lock(Global().mutex);
        Session* s = nullptr;
        const ViStatus st = Lookup(vi, &s, &device);
        if (st != VI_SUCCESS)
            return st;
        // Discarding comes before sending, so a mask with both write bits drops the text and sends
        // nothing.
        if (mask & VI_WRITE_BUF_DISCARD)
            s->pending.clear();
    }
    if (mask & VI_WRITE_BUF) {
        const ViStatus st = SendLines(vi, true);
        if (st != VI_SUCCESS)
            return st;
    }
    if (mask & VI_READ_BUF_DISCARD) {
        // Nothing is buffered on our side: what the instrument still has to
        // say is read and dropped.
        char scrap[4096];
        bool end = false;
        while (!end && device->Read(scrap, sizeof scrap, &end) > 0) {
        }
    }
    return VI_SUCCESS;
}

ViStatus viWrite(ViSession vi, const unsigned char* buffer, ViUInt32 count, ViUInt32* written)
{
    if (!buffer && count > 0)
        return VI_ERROR_INV_PARAMETER;
    {
        std::lock_guard lock(Global().mutex);
        Session* s = nullptr;
        const ViStatus st = Lookup(vi, &s, nullptr);
        if (st != VI_SUCCESS)
            return st;
        // The bytes join whatever viPrintf left without a newline: "A" printed and then "B"
        // written go out as the one message "AB". *written still counts only the bytes of this
        // call.
        s->pending.append(reinterpret_cast<const char*>(buffer), count);
    }
    // A write is one whole message, ended by its last byte.
    const ViStatus st = SendLines(vi, true);
    if (st == VI_SUCCESS && written)
        *written = count;
    return st;
}

ViStatus viRead(ViSession vi, unsigned char* buffer, ViUInt32 count, ViUInt32* returned)
{
    if (!buffer && count > 0)
        return VI_ERROR_INV_PARAMETER;
    std::shared_ptr<visa::bus::Device> device;
    {
        std::lock_guard lock(Global().mutex);
        Session* s = nullptr;
        const ViStatus st = Lookup(vi, &s, &device);
        if (st != VI_SUCCESS)
            return st;
    }
    bool end = false;
    const std::size_t got = count ? device->Read(reinterpret_cast<char*>(buffer), count, &end) : 0;
    if (returned)
        *returned = static_cast<ViUInt32>(got);
    // No data and no end of message counts as a time-out, reported at once without waiting. An
    // empty message that did end is a success, and data without an end tells the caller to read
    // again.
    if (got == 0 && !end)
        return VI_ERROR_TMO;
    return end ? VI_SUCCESS : VI_SUCCESS_MAX_CNT;
}
