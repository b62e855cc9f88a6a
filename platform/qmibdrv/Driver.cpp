// The simulated QMIBDRV: per-session state behind the control codes, and the
// bus controller's side of it (Bus.h). One lock serialises every call, as the
// real driver serialises its control calls.
#include "platform/qmibdrv/Bus.h"
#include "platform/qmibdrv/Qmibdrv.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <strings.h>
#include <unordered_map>

namespace qmibdrv {
namespace {

// One session, created by kOpen and erased by kClose or when the device file it belongs to goes
// away. The driver lock guards it, so no reference to it may be kept past that lock.
struct SessionState {
    // Number of the DeviceFile that opened the session; a call through another handle is refused
    // as if the id were unknown.
    uint64_t file = 0;
    OpenBlock open{};
    std::array<bool, 8> notifyOn{};
    bool reporterOn = false;
    // Ten entries where notifyOn has eight, because kSetReporter reads the status of type 9.
    std::array<uint16_t, 10> status{};
    std::unordered_map<uint32_t, uint32_t> replies;
    uint32_t word840A = 0;
    std::deque<uint16_t> input;
    std::vector<uint16_t> written;
    NotifyRoutine routine = nullptr;
    kern32::ThreadRef thread;
    std::deque<NotifyRecord> pending;
};

struct Driver {
    std::mutex lock;
    bool installed = true;
    // Counts up without reuse, so a session can't pass to a later open of the device.
    uint64_t nextFile = 1;
    size_t openFiles = 0;
    uint32_t nextId = 1;
    std::optional<uint32_t> forcedId;
    std::unordered_map<uint32_t, int> failing;
    std::map<uint32_t, SessionState> sessions;
    std::vector<bus::Call> calls;
};

Driver& D()
{
    static Driver* driver = new Driver;   // handles may be closed during exit
    return *driver;
}

// Runs from the DeviceFile destructor and takes the lock itself. The last reference to a
// DeviceFile must therefore not be dropped while the lock is held, as std::mutex is not recursive.
void FileClosed(uint64_t file)
{
    Driver& d = D();
    std::lock_guard guard(d.lock);
    for (auto it = d.sessions.begin(); it != d.sessions.end();) {
        if (it->second.file == file)
            it = d.sessions.erase(it);
        else
            ++it;
    }
    --d.openFiles;
}

// One open of the device. Closing its last handle ends its sessions, as the
// system unloading the driver would.
class DeviceFile final : public kern32::Object {
public:
    explicit DeviceFile(uint64_t id) : id_(id) {}
    ~DeviceFile() override { FileClosed(id_); }
    uint64_t Id() const { return id_; }

private:
    const uint64_t id_;
};

template <class T>
void Put(void* out, const T& value)
{
    std::memcpy(out, &value, sizeof value);
}

// Carries out one control call. IoControl builds it under the lock, and Run picks one of three
// paths: opening a session, calls whose input pointer is itself the session id, and calls whose
// input points to a block.
class CallHandler {
public:
    CallHandler(Driver& d, uint64_t file, uint32_t code, const void* in, uint32_t inLength, void* out,
                uint32_t outLength)
        : d_(d), file_(file), code_(code), in_(in), inLength_(inLength), out_(out), outLength_(outLength)
    {
    }

    uint32_t Run();
    uint32_t Written() const { return written_; }

private:
    // Demands the exact block size, whereas Output accepts a larger buffer. On false the block is
    // left unfilled and must not be read.
    template <class Block>
    bool Input(Block& block) const
    {
        if (in_ == nullptr || inLength_ != sizeof(Block))
            return false;
        std::memcpy(&block, in_, sizeof(Block));
        return true;
    }
    template <class T>
    uint32_t Output(const T& value)
    {
        if (out_ == nullptr || outLength_ < sizeof(T))
            return kern32::kErrorInsufficientBuffer;
        Put(out_, value);
        written_ = sizeof(T);
        return kern32::kErrorSuccess;
    }
    // The session named by the input, or null (an unknown id or another
    // handle's session).
    SessionState* Session(uint32_t id) const
    {
        auto it = d_.sessions.find(id);
        if (it == d_.sessions.end() || it->second.file != file_)
            return nullptr;
        return &it->second;
    }
    uint32_t Reply(const SessionState& s) const
    {
        auto it = s.replies.find(code_);
        return it == s.replies.end() ? 0 : it->second;
    }

    uint32_t OpenSession();
    uint32_t ById(SessionState& s);
    uint32_t ByBlock();

    Driver& d_;
    const uint64_t file_;
    const uint32_t code_;
    const void* const in_;
    const uint32_t inLength_;
    void* const out_;
    const uint32_t outLength_;
    uint32_t written_ = 0;
};

uint32_t CallHandler::Run()
{
    if (code_ == kOpen)
        return OpenSession();
    if (IdAsValue(code_)) {
        if (inLength_ != 4)
            return kern32::kErrorInvalidParameter;
        SessionState* s = Session(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in_)));
        if (s == nullptr)
            return kern32::kErrorInvalidParameter;
        return ById(*s);
    }
    return ByBlock();
}

// Checks both buffers before choosing an id, so a call refused for them neither uses up an id nor
// leaves behind a session whose id the caller never got.
uint32_t CallHandler::OpenSession()
{
    OpenBlock block;
    if (!Input(block))
        return kern32::kErrorInvalidParameter;
    if (out_ == nullptr || outLength_ < 4)
        return kern32::kErrorInsufficientBuffer;
    uint32_t id;
    // A forced id serves one open, even when that open then fails because the id is taken.
    if (d_.forcedId) {
        id = *d_.forcedId;
        d_.forcedId.reset();
    } else {
        // Skips 0 and live ids. With nextId at 1 and sessions 1 and 2 live, the loop tries both,
        // settles on 3 and leaves nextId at 4. The test for 0 matters once the counter wraps.
        do
            id = d_.nextId++;
        while (id == 0 || d_.sessions.count(id));
    }
    // A forced id of 0 creates no session, yet the call succeeds and hands 0 to the caller.
    if (id != 0) {
        if (d_.sessions.count(id))
            return kern32::kErrorInvalidParameter;
        SessionState& s = d_.sessions[id];
        s.file = file_;
        s.open = block;
    }
    return Output(id);
}

uint32_t CallHandler::ById(SessionState& s)
{
    switch (code_) {
    case kClose:
        // From here on s refers to an erased entry, so nothing after this may use it.
        d_.sessions.erase(d_.sessions.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in_))));
        return kern32::kErrorSuccess;
    case kReadChar: {
        if (s.input.empty())
            return kern32::kErrorNoData;
        // The character leaves the queue only once it has been copied out, so a call with too
        // small a buffer can be repeated without losing it.
        const uint32_t error = Output(s.input.front());
        if (error == kern32::kErrorSuccess)
            s.input.pop_front();
        return error;
    }
    case kCtl8403:
    case kCtl8409:
        return kern32::kErrorSuccess;
    case kCtl840E:
    case kCtl8410:
        // Keeps the low byte of the reply: a value of 0x1FF set for the code arrives as 0xFF.
        return Output(static_cast<uint8_t>(Reply(s)));
    case kFetchNotification: {
        if (s.pending.empty())
            return kern32::kErrorNoData;
        const uint32_t error = Output(s.pending.front());
        if (error == kern32::kErrorSuccess)
            s.pending.pop_front();
        return error;
    }
    default:
        return kern32::kErrorInvalidFunction;
    }
}

uint32_t CallHandler::ByBlock()
{
    switch (code_) {
    case kCtl8404:
    case kCtl8406:
    case kCtl8407:
    case kCtl8408: {
        IdPairBlock block;
        SessionState* s = Input(block) ? Session(block.id) : nullptr;
        if (s == nullptr)
            return kern32::kErrorInvalidParameter;
        return code_ == kCtl8404 ? Output(Reply(*s)) : kern32::kErrorSuccess;
    }
    case kWriteChar:
    case kCtl840A:
    case kCtl840B:
    case kCtl840C:
    case kCtl840D:
    case kCtl840F:
    case kRegisterRoutine: {
        IdWordBlock block;
        SessionState* s = Input(block) ? Session(block.id) : nullptr;
        if (s == nullptr)
            return kern32::kErrorInvalidParameter;
        switch (code_) {
        case kWriteChar:
            s->written.push_back(static_cast<uint16_t>(block.word));
            return kern32::kErrorSuccess;
        case kCtl840A: {
            // Checked before the write through block.word, so a call bound to fail on its output
            // buffer does not change the caller's memory first.
            if (out_ == nullptr || outLength_ < 4)
                return kern32::kErrorInsufficientBuffer;
            // This call has two outputs: word840A goes to the address given in the block, the
            // reply to the ordinary output buffer. Only the reply counts in Written.
            void* word = kern32::AddressOf(block.word);
            if (word == nullptr)
                return kern32::kErrorNoAccess;
            Put(word, s->word840A);
            return Output(Reply(*s));
        }
        case kCtl840B:
            return Output(Reply(*s));
        case kRegisterRoutine: {
            auto routine = kern32::FunctionOf<NotifyRoutine>(block.word);
            if (routine == nullptr)
                return kern32::kErrorInvalidParameter;
            s->routine = routine;
            // NotifyRaw queues the routine to the thread that made this call, so a new
            // registration replaces both.
            s->thread = kern32::CurrentThread();
            return kern32::kErrorSuccess;
        }
        default:   // 0x840C, 0x840D, 0x840F: a byte, zero-extended
            return block.word <= 0xFF ? kern32::kErrorSuccess : kern32::kErrorInvalidParameter;
        }
    }
    case kSetReporter:
    case kSetNotify: {
        TypeBlock block;
        SessionState* s = Input(block) ? Session(block.id) : nullptr;
        if (s == nullptr)
            return kern32::kErrorInvalidParameter;
        // kSetReporter takes type 9 alone and kSetNotify 0 to 7, which keeps the array indexes
        // below in range.
        if (code_ == kSetReporter ? block.type != 9 : block.type > 7)
            return kern32::kErrorInvalidParameter;
        // Tested before the state changes, so the Output at the end can't fail with the new
        // setting already in place.
        if (out_ == nullptr || outLength_ < 2)
            return kern32::kErrorInsufficientBuffer;
        if (code_ == kSetReporter)
            s->reporterOn = block.off == 0;
        else
            s->notifyOn[block.type] = block.off == 0;
        return Output(s->status[block.type]);
    }
    default:
        return kern32::kErrorInvalidFunction;
    }
}

}  // namespace

kern32::Handle Open(const char* path)
{
    Driver& d = D();
    uint64_t file;
    {
        std::lock_guard guard(d.lock);
        if (!d.installed || path == nullptr || strcasecmp(path, kDevicePath) != 0) {
            kern32::SetLastError(kern32::kErrorFileNotFound);
            return kern32::kInvalidHandle;
        }
        file = d.nextFile++;
        ++d.openFiles;
    }
    // Done after the lock is released, since destroying a DeviceFile takes the same lock.
    return kern32::InsertObject(std::make_shared<DeviceFile>(file));
}

int32_t IoControl(kern32::Handle device, uint32_t code, const void* in, uint32_t inLength, void* out,
                  uint32_t outLength, uint32_t* returned, void* overlapped)
{
    if (returned != nullptr)
        *returned = 0;
    // Held past the lock below: closing the last handle meanwhile ends the
    // sessions in the destructor, which takes the lock itself.
    auto file = kern32::ObjectAs<DeviceFile>(device);
    if (!file) {
        kern32::SetLastError(kern32::kErrorInvalidHandle);
        return 0;
    }
    Driver& d = D();
    uint32_t error;
    {
        std::lock_guard guard(d.lock);
        // Recorded before the call runs, so the log holds the input as it was even if the output
        // goes to the same memory. Failed calls are logged too, but not those on an invalid
        // handle.
        bus::Call call{device, code, IdAsValue(code), {}, outLength, false};
        if (call.idAsValue) {
            const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in));
            call.input.resize(4);
            std::memcpy(call.input.data(), &id, 4);
        } else if (in != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(in);
            call.input.assign(bytes, bytes + inLength);
        }
        auto fail = d.failing.find(code);
        CallHandler handler(d, file->Id(), code, in, inLength, out, outLength);
        // An overlapped call is refused before the planned failures are consulted and so does not
        // use one up.
        if (overlapped != nullptr) {
            error = kern32::kErrorInvalidParameter;
        } else if (fail != d.failing.end() && fail->second != 0) {
            // With a count of 2, two calls fail and the third finds 0 and runs. A negative count
            // does not run down and keeps failing calls until it is changed.
            if (fail->second > 0)
                --fail->second;
            error = kern32::kErrorGenFailure;
        } else {
            error = handler.Run();
        }
        call.succeeded = error == kern32::kErrorSuccess;
        if (call.succeeded && returned != nullptr)
            *returned = handler.Written();
        d.calls.push_back(std::move(call));
    }
    kern32::SetLastError(error);
    return error == kern32::kErrorSuccess ? 1 : 0;
}

// ---- the bus controller ----------------------------------------------------

namespace bus {

// Leaves sessions, open handles and the id counters alone, so ids go on from where they were.
void Reset()
{
    Driver& d = D();
    std::lock_guard guard(d.lock);
    d.installed = true;
    d.forcedId.reset();
    d.failing.clear();
    d.calls.clear();
}

// Affects later Open calls; handles already open keep working.
void SetInstalled(bool installed)
{
    std::lock_guard guard(D().lock);
    D().installed = installed;
}

void FailCalls(uint32_t code, int count)
{
    std::lock_guard guard(D().lock);
    D().failing[code] = count;
}

void ClearFailures()
{
    std::lock_guard guard(D().lock);
    D().failing.clear();
}

// The id waits for the next kOpen whose buffers pass the checks; one refused before that does not
// use it up.
void SetNextOpenId(uint32_t id)
{
    std::lock_guard guard(D().lock);
    D().forcedId = id;
}

size_t OpenFiles()
{
    std::lock_guard guard(D().lock);
    return D().openFiles;
}

std::vector<uint32_t> Sessions()
{
    std::lock_guard guard(D().lock);
    std::vector<uint32_t> ids;
    for (const auto& [id, s] : D().sessions)
        ids.push_back(id);
    return ids;
}

std::vector<Call> Calls()
{
    std::lock_guard guard(D().lock);
    return D().calls;
}

void ClearCalls()
{
    std::lock_guard guard(D().lock);
    D().calls.clear();
}

std::optional<SessionInfo> Session(uint32_t id)
{
    std::lock_guard guard(D().lock);
    auto it = D().sessions.find(id);
    if (it == D().sessions.end())
        return std::nullopt;
    const SessionState& s = it->second;
    return SessionInfo{s.open, s.notifyOn, s.reporterOn, s.routine != nullptr,
                       s.written, s.input.size(), s.pending.size()};
}

// Runs f under the lock, so f must not call a bus function or IoControl, which would lock again.
// For an unknown id f is not run and nothing is reported.
template <class F>
static void WithSession(uint32_t id, F&& f)
{
    std::lock_guard guard(D().lock);
    auto it = D().sessions.find(id);
    if (it != D().sessions.end())
        f(it->second);
}

void SetReply(uint32_t id, uint32_t code, uint32_t value)
{
    WithSession(id, [&](SessionState& s) { s.replies[code] = value; });
}

void SetStatus(uint32_t id, uint32_t type, uint16_t status)
{
    WithSession(id, [&](SessionState& s) {
        if (type < s.status.size())
            s.status[type] = status;
    });
}

void SetWord840A(uint32_t id, uint32_t word)
{
    WithSession(id, [&](SessionState& s) { s.word840A = word; });
}

void PushInput(uint32_t id, uint16_t character)
{
    WithSession(id, [&](SessionState& s) { s.input.push_back(character); });
}

bool NotifyRaw(uint32_t id, const NotifyRecord& record)
{
    bool queued = false;
    WithSession(id, [&](SessionState& s) {
        if (s.routine == nullptr)
            return;
        // The record goes in first and comes out again if the APC can't be queued. The lock is
        // held throughout, so pop_back removes this very record and none is kept without its APC.
        s.pending.push_back(record);
        if (kern32::QueueApc(s.thread, s.routine, s.open.session))
            queued = true;
        else
            s.pending.pop_back();
    });
    return queued;
}

// The lock is released between the two steps. If the session is unknown or closes in between,
// NotifyRaw finds nothing and the result is false.
bool Notify(uint32_t id, uint32_t type, uint32_t value, uint32_t function, uint32_t result)
{
    uint32_t session = 0;
    WithSession(id, [&](SessionState& s) { session = s.open.session; });
    return NotifyRaw(id, NotifyRecord{result, session, 0, type, function, value});
}

}  // namespace bus
}  // namespace qmibdrv
