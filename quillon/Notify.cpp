// Notification names, handler pairs, the reporter, and the dispatch of the
// driver's notification records on the session's notification thread.
#include "quillon/Internal.h"

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Control.h"

#include <cstring>

namespace quillon {
namespace {

// Keeps the caller's notification handlers and reporter as tokens in the session record, tells the
// driver which types to send, and calls out when one arrives. SetNotify and SetReporter check the
// name, publish the tokens under the session's lock, then switch the type on or off with SendType
// and return its status through PassStatus. NotifyApc, which the notification thread registers
// with the driver, fetches one record, and DispatchNotify acts on its type. Callouts run after the
// lock is released. A name's place in this table is both its type number and its index in
// session->notify.
constexpr const char* kNotifyNames[8] = {
    "MACNotify", "RLCNotify", "DCASNotify", "GETNotify",
    "SRQCNotify", "UntermNotify", "InterrNotify", "DeadlockNotify",
};
constexpr char kReporterName[] = "hapreporter";

// Whole names, case-sensitive; -1 when not in the table.
int NotifyType(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int type = 0; type < 8; ++type) {
        // The position found is the type: "SRQCNotify" is entry 4, which is kQuillonSRQC.
        if (std::strcmp(name, kNotifyNames[type]) == 0)
            return type;
    }
    return -1;
}

bool IsReporterName(const char* name)
{
    return name != nullptr && std::strcmp(name, kReporterName) == 0;
}

// These three handlers take (value, context), the other five of the table context alone. A type
// sorted wrongly here would be called through the wrong signature.
bool TakesValue(uint32_t type)
{
    return type == kQuillonMAC || type == kQuillonRLC || type == kQuillonSRQC;
}

// Holds the session's publishing lock, when the session is live.
class Published {
public:
    explicit Published(const QuillonSession* session) : side_(FindSession(session))
    {
        // A session outside the live set has no side: nothing is locked and Live() answers false.
        if (side_)
            side_->lock.lock();
    }
    ~Published()
    {
        if (side_)
            side_->lock.unlock();
    }
    // A copy would unlock the same mutex a second time.
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    // Needed even after a successful lookup: the session may have been withdrawn and retired while
    // this thread waited for the lock.
    bool Live() const { return side_ && side_->alive; }

private:
    // Owning a share keeps the mutex in being until the destructor has unlocked it, even when the
    // session is withdrawn meanwhile.
    std::shared_ptr<SessionSide> side_;
};

// Stores a token in place of another, taking the new reference first: the
// same object set again keeps its token.
void Replace(uint32_t& field, const void* object)
{
    const uint32_t old = field;
    field = kern32::AddressToken(object);
    kern32::ReleaseAddress(old);
}

uint16_t SendType(QuillonSession* session, uint32_t code, uint32_t type, bool off)
{
    // The flag is 1 to turn the type off and 0 to turn it on.
    qmibdrv::TypeBlock block{session->driverSessionId, type, static_cast<uint8_t>(off ? 1 : 0), 0};
    uint16_t status = 0;
    uint32_t returned = 0;
    // The result is dropped: a failed call that writes nothing leaves status 0, and the status
    // handler is given that 0.
    quillonif_DevIoCtl(session, code, &block, sizeof block, &status, sizeof status, &returned, nullptr);
    return status;
}

uint32_t DispatchNotify(const qmibdrv::NotifyRecord& record)
{
    // Only a live session's record is touched: the driver names it by token.
    auto* session = static_cast<QuillonSession*>(kern32::AddressOf(record.session));
    // This test also bounds the index into session->notify below.
    if (record.type < 8) {
        void* handler = nullptr;
        void* context = nullptr;
        {
            // Read as one: a handler never runs with the context of the one
            // before it.
            Published published(session);
            if (!published.Live())
                return 0;
            const QuillonNotifyPair& pair = session->notify[record.type];
            handler = kern32::AddressOf(pair.handler);
            context = kern32::AddressOf(pair.context);
        }
        // The handler was cleared, or never set, by the time the notification was fetched; it is
        // dropped.
        if (handler == nullptr)
            return 0;
        // The lock is free by now, so a handler may itself call SetNotify or GetNotify; under the
        // lock, its thread would lock the same mutex twice.
        if (TakesValue(record.type))
            reinterpret_cast<QuillonValueHandler>(handler)(record.value, context);
        else
            reinterpret_cast<QuillonHandler>(handler)(context);
        return 0;
    }
    // The function's token comes in the record itself, so no session state is read and no lock is
    // needed.
    if (record.type == kQuillonFunction) {
        if (auto fn = kern32::FunctionOf<QuillonRecordFn>(record.function))
            fn(record.value);
        return 0;
    }
    if (record.type == kQuillonReport) {
        QuillonReporter* reporter = nullptr;
        {
            Published published(session);
            if (!published.Live())
                return 0;
            reporter = static_cast<QuillonReporter*>(kern32::AddressOf(session->reporter));
        }
        if (reporter == nullptr)
            return 0;
        // The value is cut to 16 bits first: 0x10005 becomes status 5, and the reporter gets
        // whatever the handler makes of 5, or 5 itself without a handler.
        const int32_t result = PassStatus(session, static_cast<uint16_t>(record.value));
        if (auto report = kern32::FunctionOf<QuillonReportFn>(reporter->report))
            report(reporter, result);
        return 0;
    }
    // A type of 10 or more calls nothing; its result goes back to NotifyApc, which ignores it.
    return record.result;
}

}  // namespace

int32_t SetReporter(QuillonSession* session, const char* name, QuillonReporter* reporter)
{
    if (!IsReporterName(name)) {
        // No driver call is made for an unknown name, so an error left from an earlier call is
        // cleared rather than taken for this one's. SetNotify does the same.
        kern32::SetLastError(kern32::kErrorSuccess);
        return PassStatus(session, kQuillonUnknownName);
    }
    {
        Published published(session);
        Replace(session->reporter, reporter);
    }
    return PassStatus(session, SendType(session, qmibdrv::kSetReporter, kQuillonReport, reporter == nullptr));
}

QuillonReporter* GetReporter(QuillonSession* session, const char* name)
{
    if (!IsReporterName(name))
        return nullptr;
    Published published(session);
    return static_cast<QuillonReporter*>(kern32::AddressOf(session->reporter));
}

int32_t SetNotify(QuillonSession* session, const char* name, void* handler, void* context)
{
    const int type = NotifyType(name);
    if (type < 0) {
        kern32::SetLastError(kern32::kErrorSuccess);
        return PassStatus(session, kQuillonUnknownName);
    }
    {
        Published published(session);
        Replace(session->notify[type].handler, handler);
        Replace(session->notify[type].context, context);
    }
    // Sent after the pair is in place, so the first notification already finds its handler. A null
    // handler turns the type off, whatever the context is.
    return PassStatus(session, SendType(session, qmibdrv::kSetNotify, static_cast<uint32_t>(type),
                                        handler == nullptr));
}

void* GetNotify(QuillonSession* session, const char* name, void** context)
{
    const int type = NotifyType(name);
    // An unknown name leaves *context untouched.
    if (type < 0)
        return nullptr;
    Published published(session);
    const QuillonNotifyPair& pair = session->notify[type];
    if (context != nullptr)
        *context = kern32::AddressOf(pair.context);
    return kern32::AddressOf(pair.handler);
}

void NotifyApc(uint32_t sessionToken)
{
    auto* session = static_cast<QuillonSession*>(kern32::AddressOf(sessionToken));
    // Checked before the record is read. CloseSession withdraws the session first and then waits
    // for the notification thread before it frees the record.
    if (!FindSession(session))
        return;
    qmibdrv::NotifyRecord record{};
    uint32_t returned = 0;
    // One call fetches one notification; as elsewhere, the low byte of the result tells success,
    // and on failure nothing is dispatched.
    if ((quillonif_DevIoCtl(session, qmibdrv::kFetchNotification,
                            qmibdrv::IdAsInput(session->driverSessionId), 4, &record, sizeof record,
                            &returned, nullptr) & 0xFF) != 0)
        DispatchNotify(record);
}

}  // namespace quillon
