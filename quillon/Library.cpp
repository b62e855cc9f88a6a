// Load-time tokens, the live sessions, and the helper exports.
#include "quillon/Internal.h"

#include "platform/kern32/Kern32.h"

#include <unordered_map>

namespace quillon {
namespace {

// Takes a token for each function of the operations table and the record while the library loads,
// and gives them back when it unloads. LoadedLibrary fills this table and its own Functions, which
// quillon_openMSWin reads through Library() to fill a new record. Beside that stands the map of
// live sessions, which RegisterSession, FindSession and WithdrawSession use under one lock.
// PassStatus runs the caller's status handler, and the exports hand tokens and the last error
// straight through from kern32.
QuillonOps g_ops{};

class LoadedLibrary {
public:
    LoadedLibrary()
    {
        using kern32::FunctionToken;
        g_ops.openMSWin = FunctionToken(&quillon_openMSWin);
        g_ops.closeSession = FunctionToken(&CloseSession);
        g_ops.readChar = FunctionToken(&SessionReadChar);
        g_ops.ctl8403 = FunctionToken(&DeviceCtl8403);
        g_ops.ctl8404 = FunctionToken(&DeviceCtl8404);
        g_ops.writeChar = FunctionToken(&SessionWriteChar);
        g_ops.ctl8406 = FunctionToken(&DeviceCtl8406);
        g_ops.ctl8407 = FunctionToken(&DeviceCtl8407);
        g_ops.ctl8408 = FunctionToken(&DeviceCtl8408);
        g_ops.ctl8409 = FunctionToken(&DeviceCtl8409);
        g_ops.ctl840A = FunctionToken(&DeviceCtl840A);
        g_ops.ctl840B = FunctionToken(&DeviceCtl840B);
        g_ops.ctl840C = FunctionToken(&DeviceCtl840C);
        g_ops.ctl840D = FunctionToken(&DeviceCtl840D);
        g_ops.ctl840E = FunctionToken(&DeviceCtl840E);
        g_ops.ctl840F = FunctionToken(&DeviceCtl840F);
        g_ops.ctl8410 = FunctionToken(&DeviceCtl8410);
        g_ops.end = 0;
        // Shares the table's token instead of taking a second reference, so the destructor
        // releases it once, through g_ops.
        functions_.readChar = g_ops.readChar;
        functions_.setReporter = FunctionToken(&SetReporter);
        functions_.getReporter = FunctionToken(&GetReporter);
        functions_.setNotify = FunctionToken(&SetNotify);
        functions_.getNotify = FunctionToken(&GetNotify);
        functions_.notifyApc = FunctionToken(&NotifyApc);
        functions_.ops = kern32::AddressToken(&g_ops);
    }
    // The list must mirror the constructor: a function added there needs its token released here
    // too, exactly once.
    ~LoadedLibrary()
    {
        // An unloaded library leaves no token naming its code.
        for (uint32_t token : {g_ops.openMSWin, g_ops.closeSession, g_ops.readChar, g_ops.ctl8403,
                               g_ops.ctl8404, g_ops.writeChar, g_ops.ctl8406, g_ops.ctl8407, g_ops.ctl8408,
                               g_ops.ctl8409, g_ops.ctl840A, g_ops.ctl840B, g_ops.ctl840C, g_ops.ctl840D,
                               g_ops.ctl840E, g_ops.ctl840F, g_ops.ctl8410, functions_.setReporter,
                               functions_.getReporter, functions_.setNotify, functions_.getNotify,
                               functions_.notifyApc, functions_.ops})
            kern32::ReleaseAddress(token);
    }
    const Functions& Tokens() const { return functions_; }

private:
    Functions functions_{};
};

// Taken at load, so that a caller counting tokens sees none appear at its
// first open.
const LoadedLibrary g_library;

// The lock guards the map alone and is held just for a lookup or change; what is inside a
// SessionSide has its own lock, taken after this one is released.
struct LiveSessions {
    std::mutex lock;
    std::unordered_map<const QuillonSession*, std::shared_ptr<SessionSide>> sides;
};

LiveSessions& Live()
{
    // Never freed, so a thread still running during static destruction finds the map and its lock
    // intact.
    static LiveSessions* live = new LiveSessions;
    return *live;
}

}  // namespace

const Functions& Library()
{
    return g_library.Tokens();
}

// The key is the record's address, which the host's allocator may hand out again. Closing
// withdraws the entry before the record is freed, so a later record at that address starts with a
// fresh side.
void RegisterSession(QuillonSession* session)
{
    LiveSessions& live = Live();
    std::lock_guard guard(live.lock);
    live.sides[session] = std::make_shared<SessionSide>();
}

// The pointer is compared, not followed, so an address whose record is already gone simply gives
// null. The returned share keeps the side in being even if the session is withdrawn right
// afterwards.
std::shared_ptr<SessionSide> FindSession(const QuillonSession* session)
{
    if (session == nullptr)
        return nullptr;
    LiveSessions& live = Live();
    std::lock_guard guard(live.lock);
    auto it = live.sides.find(session);
    return it == live.sides.end() ? nullptr : it->second;
}

std::shared_ptr<SessionSide> WithdrawSession(const QuillonSession* session)
{
    LiveSessions& live = Live();
    std::lock_guard guard(live.lock);
    auto it = live.sides.find(session);
    if (it == live.sides.end())
        return nullptr;
    // Lookup and erase happen under one lock: of two threads closing the same session, one gets
    // the side and the other null.
    std::shared_ptr<SessionSide> side = std::move(it->second);
    live.sides.erase(it);
    return side;
}

int32_t PassStatus(QuillonSession* session, uint16_t status)
{
    // A caller that never set its status handler would have us call address
    // 0; it gets the driver's status unchanged instead.
    auto handler = kern32::FunctionOf<QuillonStatusFn>(session->statusHandler);
    if (handler == nullptr)
        return status;
    // The handler is the caller's code and may change the thread's last error; restoring it lets
    // quillon_GetLastError still speak of the driver call.
    const uint32_t error = kern32::GetLastError();
    const int32_t result = handler(session, status);
    kern32::SetLastError(error);
    return result;
}

}  // namespace quillon

extern "C" {

void* quillon_AddressOf(uint32_t token)
{
    return kern32::AddressOf(token);
}

uint32_t quillon_TokenOf(const void* p)
{
    return kern32::AddressToken(p);
}

void quillon_ReleaseToken(uint32_t token)
{
    kern32::ReleaseAddress(token);
}

// Ask on the thread that made the call and before its next operation, which may replace the error.
uint32_t quillon_GetLastError()
{
    return kern32::GetLastError();
}

}  // extern "C"
