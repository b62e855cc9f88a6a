// quillon from the outside: open, the operations and name operations with the
// bytes the driver receives, notifications on their handlers, close, and the
// opens that fail.
#include "Outside.h"

#include <dlfcn.h>
#include <functional>
#include <thread>

namespace {

namespace bus = qmibdrv::bus;
using namespace outside;

// Spells out 32-bit words as the driver receives them, low byte first whatever the machine's own
// order: 0x0141 becomes 41 01 00 00.
std::vector<uint8_t> Le(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

// Gives each test a reset bus, an empty status log and a snapshot of what was open before its
// session. Tests open through OpenSession, or call Open themselves when the opening is the
// subject; session_ is non-null just while there is a session for TearDown to close.
class Quillon : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus::Reset();
        // The log is global, so statuses left by an earlier test are thrown away here.
        TakeStatuses();
        statusToken_ = quillon_TokenOf(reinterpret_cast<const void*>(&StatusHandler));
        // Taken after the status token is made, so that the token counts in the baseline and in
        // later snapshots alike.
        baseline_ = Take(host_);
    }
    void TearDown() override
    {
        // A test that closed its session, or never got one, leaves a null pointer here and nothing
        // is closed twice.
        if (session_ != nullptr)
            Close();
        quillon_ReleaseToken(statusToken_);
        // These switches live outside the fixture, so a failure still armed would hit the next
        // test's open.
        kern32::test::FailNextEvents(0);
        kern32::test::FailNextThreads(0);
        kern32::test::FailPriority(false);
    }
    // Opens a session and sets the status handler, as a caller does first.
    void OpenSession()
    {
        session_ = Open(host_);
        ASSERT_NE(session_, nullptr);
        // Written straight into the record. From here on a status comes back as the handler's
        // result, status + 1000 by default.
        session_->statusHandler = statusToken_;
        id_ = session_->driverSessionId;
        // Forgets the calls made by the open itself, so that tests find only their own.
        bus::ClearCalls();
    }
    void Close()
    {
        // The record is freed by this call, so the pointer must not be used afterwards.
        Op<QuillonCloseSessionFn>(session_, &QuillonOps::closeSession)(session_);
        session_ = nullptr;
    }
    // The calls the driver received since the last look.
    std::vector<bus::Call> Calls()
    {
        // Looking also empties the log, which lets a test check the calls of one step at a time.
        auto calls = bus::Calls();
        bus::ClearCalls();
        return calls;
    }

    Host host_;
    Snapshot baseline_{};
    uint32_t statusToken_ = 0;
    QuillonSession* session_ = nullptr;
    uint32_t id_ = 0;
};

TEST_F(Quillon, OpenFillsTheRecordAndStartsTheNotificationThread)
{
    OpenParams params;
    params.p[2] = 0x0001FFFE;   // sent as its low 16 bits sign-extended
    params.p[3] = 0xABCD0102;
    session_ = Open(host_, params);
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(host_.Live(), 1);

    const QuillonOps& ops = Ops(session_);
    // The record holds its own copy of the read-character token beside the one in the operations
    // table.
    EXPECT_EQ(session_->readChar, ops.readChar);
    EXPECT_EQ(quillon_AddressOf(ops.openMSWin), reinterpret_cast<void*>(&quillon_openMSWin));
    EXPECT_EQ(ops.end, 0u);
    for (uint32_t QuillonOps::*slot : {&QuillonOps::closeSession, &QuillonOps::ctl8403, &QuillonOps::ctl8410})
        EXPECT_NE(quillon_AddressOf(ops.*slot), nullptr);
    for (uint32_t token : {session_->setReporter, session_->getReporter, session_->setNotify, session_->getNotify})
        EXPECT_NE(quillon_AddressOf(token), nullptr);
    EXPECT_EQ(quillon_AddressOf(session_->host), host_.Get());
    EXPECT_EQ(session_->reporter, 0u);
    for (const QuillonNotifyPair& pair : session_->notify)
        EXPECT_EQ(pair.handler, 0u);
    EXPECT_EQ(session_->statusHandler, 0u);
    EXPECT_NE(session_->wakeEvent, 0u);
    EXPECT_EQ(session_->readyEvent, 0u);   // closed once the thread was ready
    EXPECT_NE(session_->notifyThread, 0u);
    EXPECT_EQ(session_->stopFlag, 0);

    const uint32_t id = session_->driverSessionId;
    ASSERT_EQ(bus::Sessions(), std::vector<uint32_t>{id});
    const auto info = bus::Session(id);
    EXPECT_EQ(quillon_AddressOf(info->open.session), session_);
    // The low half 0xFFFE of 0x0001FFFE is -2 as a signed 16-bit number. The unary plus makes a
    // plain value of the field, because EXPECT_EQ binds references to its arguments and a packed
    // field allows none.
    EXPECT_EQ(+info->open.param2, -2);
    // Only the low half of 0xABCD0102 arrives.
    EXPECT_EQ(+info->open.param3, 0x0102u);
    EXPECT_EQ(+info->open.param8, 0x88u);
    EXPECT_TRUE(info->routineRegistered);

    // Two driver calls make up an open: 0x8400 with 44 bytes, the size of eleven 32-bit words,
    // then 0x8415 with the new session id in its first four bytes.
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, 0x8400u);
    EXPECT_EQ(calls[0].input.size(), 44u);
    EXPECT_EQ(calls[1].code, 0x8415u);
    ASSERT_EQ(calls[1].input.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(calls[1].input.begin(), calls[1].input.begin() + 4), Le({id}));
    // Both calls must go through the device handle that the record keeps.
    for (const auto& call : calls)
        EXPECT_EQ(call.device, +session_->driverHandle);
}

TEST_F(Quillon, OperationsSendTheirBlocksAndReturnTheDriversValues)
{
    OpenSession();
    const uint32_t id = id_;
    QuillonSession* s = session_;
    // The driver's answers are arranged first and mostly differ from one another, so an operation
    // wired to the wrong code gives a wrong result.
    bus::PushInput(id, 0x0141);
    bus::SetReply(id, 0x8404, 0xDEADBEEF);
    bus::SetReply(id, 0x840A, 0x00012345);
    // Any value but 7 serves here: with 7 the reply would go through the status handler instead of
    // coming back as it is.
    bus::SetWord840A(id, 5);
    bus::SetReply(id, 0x840B, 0x0BADF00D);
    bus::SetReply(id, 0x840E, 0xE1);
    bus::SetReply(id, 0x8410, 0x10);
    uint32_t word = 0;

    struct Case {
        const char* what;
        std::function<uint32_t()> call;
        uint32_t code;
        // True for the operations whose whole input is the session id; those with further
        // arguments send a block.
        bool idAsValue;
        std::vector<uint8_t> input;
        uint32_t result;
    };
    // Characters are sign-extended from 16 bits, so 0xFFFF is sent as 0xFFFFFFFF while 0x7F41
    // stays as it is. Byte arguments are zero-extended: 0xFF is sent as 0x000000FF.
    const Case cases[] = {
        {"read char", [&] { return Op<QuillonReadCharFn>(s, &QuillonOps::readChar)(s); }, 0x8402, true, Le({id}), 0x0141},
        {"8403", [&] { return Op<QuillonCtlFn>(s, &QuillonOps::ctl8403)(s); }, 0x8403, true, Le({id}), 1},
        {"8404", [&] { return Op<QuillonCtl8404Fn>(s, &QuillonOps::ctl8404)(s, 0x11223344, 5); }, 0x8404, false, Le({id, 0x11223344, 5}), 0xDEADBEEF},
        {"write 0xFFFF", [&] { return Op<QuillonWriteCharFn>(s, &QuillonOps::writeChar)(s, 0xFFFF); }, 0x8405, false, Le({id, 0xFFFFFFFF}), 1},
        {"write 0x7F41", [&] { return Op<QuillonWriteCharFn>(s, &QuillonOps::writeChar)(s, 0x7F41); }, 0x8405, false, Le({id, 0x7F41}), 1},
        {"8406", [&] { return Op<QuillonCtlPairFn>(s, &QuillonOps::ctl8406)(s, 6, 0xFFFFFFFF); }, 0x8406, false, Le({id, 6, 0xFFFFFFFF}), 1},
        {"8407", [&] { return Op<QuillonCtlPairFn>(s, &QuillonOps::ctl8407)(s, 7, 0); }, 0x8407, false, Le({id, 7, 0}), 1},
        {"8408", [&] { return Op<QuillonCtlPairFn>(s, &QuillonOps::ctl8408)(s, 8, 1); }, 0x8408, false, Le({id, 8, 1}), 1},
        {"8409", [&] { return Op<QuillonCtlFn>(s, &QuillonOps::ctl8409)(s); }, 0x8409, true, Le({id}), 1},
        {"840A", [&] { return Op<QuillonCtl840AFn>(s, &QuillonOps::ctl840A)(s, &word); }, 0x840A, false, {}, 0x00012345},
        {"840B", [&] { return Op<QuillonCtl840BFn>(s, &QuillonOps::ctl840B)(s, 0xB0B0); }, 0x840B, false, Le({id, 0xB0B0}), 0x0BADF00D},
        {"840C", [&] { return Op<QuillonCtlByteFn>(s, &QuillonOps::ctl840C)(s, 0xAB); }, 0x840C, false, Le({id, 0xAB}), 1},
        {"840D", [&] { return Op<QuillonCtlByteFn>(s, &QuillonOps::ctl840D)(s, 0xFF); }, 0x840D, false, Le({id, 0xFF}), 1},
        {"840E", [&] { return Op<QuillonReadByteFn>(s, &QuillonOps::ctl840E)(s); }, 0x840E, true, Le({id}), 0xE1},
        {"840F", [&] { return Op<QuillonCtlByteFn>(s, &QuillonOps::ctl840F)(s, 0x00); }, 0x840F, false, Le({id, 0}), 1},
        {"8410", [&] { return Op<QuillonReadByteFn>(s, &QuillonOps::ctl8410)(s); }, 0x8410, true, Le({id}), 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the operation once, so exactly one driver call must be in the log afterwards.
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(quillon_GetLastError(), 0u);
        const auto calls = Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, c.code);
        EXPECT_EQ(calls[0].idAsValue, c.idAsValue);
        EXPECT_TRUE(calls[0].succeeded);
        // The second word of this block is a token made during the call, so it can't be written
        // into the table of expected bytes.
        if (c.code == 0x840A) {
            // The word travels as a token of its address, valid for the call only.
            ASSERT_EQ(calls[0].input.size(), 8u);
            EXPECT_EQ(std::vector<uint8_t>(calls[0].input.begin(), calls[0].input.begin() + 4), Le({id}));
            uint32_t token;
            std::memcpy(&token, calls[0].input.data() + 4, 4);
            EXPECT_NE(token, 0u);
            EXPECT_EQ(quillon_AddressOf(token), nullptr);
            EXPECT_EQ(word, 5u);
        } else {
            EXPECT_EQ(calls[0].input, c.input);
        }
    }
    // The record's own read-character slot is the same operation.
    bus::PushInput(id, 0x0242);
    EXPECT_EQ(Field<QuillonReadCharFn>(s->readChar)(s), 0x0242u);
    // The driver keeps the written characters as 16-bit values, so the sign extension is gone
    // again.
    EXPECT_EQ(bus::Session(id)->written, (std::vector<uint16_t>{0xFFFF, 0x7F41}));
    EXPECT_TRUE(TakeStatuses().empty());
}

TEST_F(Quillon, FailedCallsGiveZeroAndAreReportedApart)
{
    OpenSession();
    QuillonSession* s = session_;
    // The replies are nonzero, so a zero result can only come from the failed call.
    for (uint32_t code : {0x8404u, 0x840Au, 0x840Bu, 0x840Eu, 0x8410u})
        bus::SetReply(id_, code, 0x77);
    bus::SetWord840A(id_, 1);
    uint32_t word = 7;   // left from before: no status when the call fails

    struct Case {
        const char* what;
        uint32_t code;
        std::function<uint32_t()> call;
    };
    const Case cases[] = {
        {"read char", 0x8402, [&] { return Op<QuillonReadCharFn>(s, &QuillonOps::readChar)(s); }},
        {"8403", 0x8403, [&] { return Op<QuillonCtlFn>(s, &QuillonOps::ctl8403)(s); }},
        {"8404", 0x8404, [&] { return Op<QuillonCtl8404Fn>(s, &QuillonOps::ctl8404)(s, 1, 2); }},
        {"write", 0x8405, [&] { return Op<QuillonWriteCharFn>(s, &QuillonOps::writeChar)(s, 1); }},
        {"8407", 0x8407, [&] { return Op<QuillonCtlPairFn>(s, &QuillonOps::ctl8407)(s, 1, 2); }},
        {"840A", 0x840A, [&] { return Op<QuillonCtl840AFn>(s, &QuillonOps::ctl840A)(s, &word); }},
        {"840B", 0x840B, [&] { return Op<QuillonCtl840BFn>(s, &QuillonOps::ctl840B)(s, 1); }},
        {"840D", 0x840D, [&] { return Op<QuillonCtlByteFn>(s, &QuillonOps::ctl840D)(s, 1); }},
        {"840E", 0x840E, [&] { return Op<QuillonReadByteFn>(s, &QuillonOps::ctl840E)(s); }},
        {"8410", 0x8410, [&] { return Op<QuillonReadByteFn>(s, &QuillonOps::ctl8410)(s); }},
    };
    // Read char takes its nonzero result from the input queue, not from a set reply.
    bus::PushInput(id_, 0x77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the next call with this code fails. The second call of the same case then succeeds,
        // which shows that the error of the first doesn't linger.
        bus::FailCalls(c.code, 1);
        EXPECT_EQ(c.call(), 0u);
        EXPECT_EQ(quillon_GetLastError(), kern32::kErrorGenFailure);
        // The same call, succeeding, clears the report.
        EXPECT_NE(c.call(), 0u);
        EXPECT_EQ(quillon_GetLastError(), 0u);
        word = 7;
    }
    EXPECT_EQ(word, 7u);
    // A failed 840A must not reach the status handler, although the word held 7 when it was
    // called.
    EXPECT_TRUE(TakeStatuses().empty());
}

TEST_F(Quillon, Ctl840AWithSevenInTheWordGivesTheStatusHandlersTranslation)
{
    OpenSession();
    auto ctl840A = Op<QuillonCtl840AFn>(session_, &QuillonOps::ctl840A);
    bus::SetWord840A(id_, 7);
    // The high half 0xABCD is cut off before the handler sees the status.
    bus::SetReply(id_, 0x840A, 0xABCD0005);   // passed on as 16-bit status 5
    g_status.bias = 0x1FFF0;                  // handler result 0x1FFF5: low half 0xFFF5 -> -11
    uint32_t word = 0;
    // The handler's result is cut to 16 bits and sign-extended: 0xFFF5 is -11, which reads as
    // 0xFFFFFFF5 unsigned.
    EXPECT_EQ(ctl840A(session_, &word), 0xFFFFFFF5u);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(TakeStatuses(), std::vector<uint16_t>{5});
    // The bias is global, so it has to go back to 1000 or later tests would see wrong results. The
    // same call now gives 1000 + 5.
    g_status.bias = 1000;
    EXPECT_EQ(ctl840A(session_, &word), 1005u);
    EXPECT_EQ(TakeStatuses(), std::vector<uint16_t>{5});
}

TEST_F(Quillon, NameOperationsMatchWholeNamesAndPassStatuses)
{
    OpenSession();
    auto setNotify = Field<QuillonSetNotifyFn>(session_->setNotify);
    auto getNotify = Field<QuillonGetNotifyFn>(session_->getNotify);
    auto setReporter = Field<QuillonSetReporterFn>(session_->setReporter);
    auto getReporter = Field<QuillonGetReporterFn>(session_->getReporter);
    // The plus turns the lambda into a plain function pointer. No notification is sent in this
    // test, so the handler is only stored and compared, never called.
    auto handler = reinterpret_cast<void*>(+[](void*) {});
    int context = 0;

    struct NameCase {
        const char* name;
        // The same number indexes the notification flags and travels to the driver as the second
        // word.
        int type;   // -1: not in the table
    };
    const NameCase names[] = {
        {"MACNotify", 0}, {"RLCNotify", 1}, {"DCASNotify", 2}, {"GETNotify", 3}, {"SRQCNotify", 4},
        {"UntermNotify", 5}, {"InterrNotify", 6}, {"DeadlockNotify", 7},
        {"macnotify", -1},      // case counts
        {"MACNotify ", -1},     // whole names only
        {"MAC", -1}, {"", -1}, {"hapreporter", -1}, {nullptr, -1},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Each type answers with its own status, so a mixed-up type shows: MACNotify gives 40,
        // hence 1040, and DeadlockNotify 47, hence 1047.
        if (c.type >= 0)
            bus::SetStatus(id_, c.type, static_cast<uint16_t>(40 + c.type));
        const int32_t result = setNotify(session_, c.name, handler, &context);
        const auto calls = Calls();
        // Starts out non-null so that a context wrongly cleared for an unknown name would be
        // noticed.
        void* got = &context;
        if (c.type < 0) {
            // An unknown name is settled without the driver: status 3 goes to the handler, 1000 +
            // 3 comes back, and no call is made.
            EXPECT_EQ(result, 1003);   // status 3 through the handler
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(getNotify(session_, c.name, &got), nullptr);
            EXPECT_EQ(got, &context);  // untouched
            EXPECT_EQ(TakeStatuses(), std::vector<uint16_t>{3});
            continue;
        }
        EXPECT_EQ(result, 1040 + c.type);
        EXPECT_EQ(TakeStatuses(), std::vector<uint16_t>{static_cast<uint16_t>(40 + c.type)});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, 0x8413u);
        // The block is ten bytes: session id, type, then two single bytes. The first of those,
        // byte 8, is 0 for on and 1 for off.
        auto expected = Le({id_, static_cast<uint32_t>(c.type)});
        expected.push_back(0);   // handler set: not off
        expected.push_back(0);
        EXPECT_EQ(calls[0].input, expected);
        EXPECT_EQ(calls[0].outputLength, 2u);
        got = nullptr;
        EXPECT_EQ(getNotify(session_, c.name, &got), handler);
        EXPECT_EQ(got, &context);
        EXPECT_TRUE(bus::Session(id_)->notifyOn[c.type]);
    }

    // Off again: the driver hears it, the pair keeps the null handler.
    EXPECT_EQ(setNotify(session_, "GETNotify", nullptr, &context), 1043);
    EXPECT_EQ(Calls()[0].input[8], 1);
    EXPECT_FALSE(bus::Session(id_)->notifyOn[3]);
    // The place for the context may be null when the caller wants only the handler.
    EXPECT_EQ(getNotify(session_, "GETNotify", nullptr), nullptr);
    TakeStatuses();

    QuillonReporter reporter{};
    // The reporter goes to the driver as type 9 with call 0x8411, in the same ten-byte layout as
    // the notifications.
    bus::SetStatus(id_, 9, 9);
    EXPECT_EQ(setReporter(session_, "hapreporter", &reporter), 1009);
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 0x8411u);
    auto expected = Le({id_, 9});
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(calls[0].input, expected);
    EXPECT_TRUE(bus::Session(id_)->reporterOn);
    EXPECT_EQ(getReporter(session_, "hapreporter"), &reporter);
    // Case counts here too: another spelling finds nothing, and setting it gives status 3 without
    // a driver call.
    EXPECT_EQ(getReporter(session_, "HapReporter"), nullptr);
    EXPECT_EQ(setReporter(session_, "HapReporter", nullptr), 1003);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(setReporter(session_, "hapreporter", nullptr), 1009);
    EXPECT_EQ(Calls()[0].input[8], 1);
    EXPECT_FALSE(bus::Session(id_)->reporterOn);
    EXPECT_EQ(getReporter(session_, "hapreporter"), nullptr);

    // A caller that has not set its status handler gets the status itself.
    session_->statusHandler = 0;
    // With no handler the unknown name gives plain 3 instead of 1003.
    EXPECT_EQ(setNotify(session_, "nope", handler, nullptr), 3);
}

// What the handlers received, filled on the notification thread.
struct Received {
    // Guards the fields below: handlers change them inside Change, which also wakes the waiting
    // test.
    Signal signal;
    std::vector<std::pair<int, uint32_t>> calls;   // (type, value), under signal's lock
    std::vector<void*> contexts;
    std::thread::id thread;
    int reports = 0;
    int32_t reportResult = 0;
};
// Handlers are plain functions and the record function gets no context at all, so they find the
// running test's record through this pointer. It must be set before the first notification.
Received* g_received = nullptr;

// For the types whose handler takes a value and a context: 0, 1 and 4 in these tests. The thread
// is noted here as well, to be compared with the test's own.
template <int Type>
void ValueHandler(uint32_t value, void* context)
{
    g_received->signal.Change([&] {
        g_received->calls.push_back({Type, value});
        g_received->contexts.push_back(context);
        g_received->thread = std::this_thread::get_id();
    });
}

// For the types whose handler takes only a context: 2, 3, 5, 6 and 7. They are logged with value
// 0, since the notification's value doesn't reach them.
template <int Type>
void ContextHandler(void* context)
{
    g_received->signal.Change([&] {
        g_received->calls.push_back({Type, 0});
        g_received->contexts.push_back(context);
    });
}

// Logged as type 8. It adds no context, so contexts holds entries only for the registered
// handlers.
void RecordFunction(uint32_t value)
{
    g_received->signal.Change([&] { g_received->calls.push_back({8, value}); });
}

// The result it gets is what the status handler made of the notification's value, not the value
// itself.
void Report(QuillonReporter*, int32_t result)
{
    g_received->signal.Change([&] {
        ++g_received->reports;
        g_received->reportResult = result;
    });
}

TEST_F(Quillon, EachNotificationReachesItsHandlerOnTheNotificationThread)
{
    Received received;
    g_received = &received;
    OpenSession();
    auto setNotify = Field<QuillonSetNotifyFn>(session_->setNotify);
    // One address per type, so a handler called with another type's context is noticed.
    int contexts[8] = {};
    // The casts to void* hide the signature, so the compiler can't check this table. Each entry
    // must have the parameters that its type is called with.
    void* const handlers[8] = {
        reinterpret_cast<void*>(&ValueHandler<0>), reinterpret_cast<void*>(&ValueHandler<1>),
        reinterpret_cast<void*>(&ContextHandler<2>), reinterpret_cast<void*>(&ContextHandler<3>),
        reinterpret_cast<void*>(&ValueHandler<4>), reinterpret_cast<void*>(&ContextHandler<5>),
        reinterpret_cast<void*>(&ContextHandler<6>), reinterpret_cast<void*>(&ContextHandler<7>),
    };
    static const char* const names[8] = {"MACNotify", "RLCNotify", "DCASNotify", "GETNotify",
                                         "SRQCNotify", "UntermNotify", "InterrNotify", "DeadlockNotify"};
    for (int t = 0; t < 8; ++t)
        setNotify(session_, names[t], handlers[t], &contexts[t]);
    // The reporter record holds a token of the function, not its address, so the token must live
    // until the report has arrived.
    QuillonReporter reporter{quillon_TokenOf(reinterpret_cast<const void*>(&Report))};
    Field<QuillonSetReporterFn>(session_->setReporter)(session_, "hapreporter", &reporter);
    TakeStatuses();
    const uint32_t function = quillon_TokenOf(reinterpret_cast<const void*>(&RecordFunction));

    // Out of range first: they call nothing, and what follows still arrives.
    ASSERT_TRUE(bus::Notify(id_, 10, 1));
    ASSERT_TRUE(bus::Notify(id_, 0xFFFFFFFF, 2));
    ASSERT_TRUE(bus::Notify(id_, 8, 3, 0));           // no function: nothing
    for (uint32_t t = 0; t < 8; ++t)
        ASSERT_TRUE(bus::Notify(id_, t, 100 + t));
    ASSERT_TRUE(bus::Notify(id_, 8, 108, function));
    ASSERT_TRUE(bus::Notify(id_, 9, 0x0004));
    // Nine calls are types 0 to 7 plus the function of type 8; the report is counted apart.
    // Waiting for both means the comparisons below see the full set.
    ASSERT_TRUE(received.signal.WaitFor([&] { return received.calls.size() == 9 && received.reports == 1; }));

    // Held while reading, because the notification thread writes these fields under the same lock.
    std::lock_guard guard(received.signal.Lock());
    // Types with a value carry 100 + type, the context-only ones 0. The order must be the order of
    // sending.
    const std::vector<std::pair<int, uint32_t>> expected = {
        {0, 100}, {1, 101}, {2, 0}, {3, 0}, {4, 104}, {5, 0}, {6, 0}, {7, 0}, {8, 108}};
    EXPECT_EQ(received.calls, expected);
    // Handlers ran in type order, so the position in contexts equals the type.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(received.contexts[t], &contexts[t]);
    EXPECT_NE(received.thread, std::this_thread::get_id());
    // The value 4 went through the status handler: 1000 + 4.
    EXPECT_EQ(received.reportResult, 1004);   // the status handler's result for the value
    EXPECT_EQ(bus::Session(id_)->pendingNotifications, 0u);
    // Released only now, after the function and the report have been called through their tokens.
    quillon_ReleaseToken(function);
    quillon_ReleaseToken(reporter.report);
    g_received = nullptr;
}

TEST_F(Quillon, NotificationsWithoutAHandlerCallNothing)
{
    Received received;
    g_received = &received;
    OpenSession();
    auto setNotify = Field<QuillonSetNotifyFn>(session_->setNotify);
    int context = 0;
    setNotify(session_, "GETNotify", reinterpret_cast<void*>(&ContextHandler<3>), &context);
    // A null handler turns the notification off even though the context passed with it is not
    // null.
    setNotify(session_, "GETNotify", nullptr, &context);   // turned off again
    setNotify(session_, "DCASNotify", reinterpret_cast<void*>(&ContextHandler<2>), &context);

    // Late GET, an MAC never registered, a report with no reporter; then DCAS as a fence.
    ASSERT_TRUE(bus::Notify(id_, 3, 0));
    ASSERT_TRUE(bus::Notify(id_, 0, 5));
    ASSERT_TRUE(bus::Notify(id_, 9, 5));
    ASSERT_TRUE(bus::Notify(id_, 2, 0));
    // Notifications are handled in order, so once DCAS has arrived the three before it are done.
    // The single logged call then shows that they called nothing.
    ASSERT_TRUE(received.signal.WaitFor([&] { return !received.calls.empty(); }));
    std::lock_guard guard(received.signal.Lock());
    EXPECT_EQ(received.calls, (std::vector<std::pair<int, uint32_t>>{{2, 0}}));
    g_received = nullptr;
}

TEST_F(Quillon, RecordsNamingNoLiveSessionAreIgnored)
{
    Received received;
    g_received = &received;
    OpenSession();
    int context = 0;
    Field<QuillonSetNotifyFn>(session_->setNotify)(session_, "DCASNotify",
                                                   reinterpret_cast<void*>(&ContextHandler<2>), &context);
    const uint32_t stranger = quillon_TokenOf(&context);   // a token, but no session
    // Both raw records carry 2, the type whose handler is set. Had either token been taken for the
    // session, the handler would have been called once too often.
    ASSERT_TRUE(bus::NotifyRaw(id_, {0, stranger, 0, 2, 0, 0}));
    ASSERT_TRUE(bus::NotifyRaw(id_, {0, 0x7FFFFFF0, 0, 2, 0, 0}));
    // A proper notification behind the raw ones shows that the thread got past them and is still
    // serving.
    ASSERT_TRUE(bus::Notify(id_, 2, 1));
    ASSERT_TRUE(received.signal.WaitFor([&] { return !received.calls.empty(); }));
    {
        std::lock_guard guard(received.signal.Lock());
        EXPECT_EQ(received.calls.size(), 1u);
    }
    // Kept until the proper notification had arrived, so the token was still live when the thread
    // met it.
    quillon_ReleaseToken(stranger);
    g_received = nullptr;
}

TEST_F(Quillon, CloseStopsTheThreadEndsTheDriverSessionAndFreesTheRecord)
{
    OpenSession();
    // Copied first, because Close frees the record that holds it.
    const kern32::Handle device = session_->driverHandle;
    Close();
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    // Ending the driver session is the last call made on the device.
    EXPECT_EQ(calls.back().code, 0x8401u);
    EXPECT_EQ(calls.back().device, device);
    // Handles, tokens, files, sessions and allocations must all be back at their count from before
    // the open.
    EXPECT_EQ(Take(host_), baseline_);
}

TEST_F(Quillon, CloseAfterTheThreadHasEndedReturnsAtOnce)
{
    OpenSession();
    // Pull the wake event from under the thread: its next wait fails and it ends.
    const kern32::Handle thread = session_->notifyThread;
    kern32::CloseHandle(session_->wakeEvent);
    // Gets the thread out of the wait it may already be in, so that it comes round to the next one
    // with the closed handle.
    ASSERT_TRUE(bus::Notify(id_, 3, 0));
    ASSERT_EQ(kern32::WaitForObject(thread, 10000), kern32::kWaitObject0);
    uint32_t code = 0;
    ASSERT_TRUE(kern32::GetExitCodeThread(thread, &code));
    // The thread ends with the error of its failed wait as its exit code.
    EXPECT_EQ(code, kern32::kErrorInvalidHandle);
    // Must not wait for a thread that is already gone, and still has to free everything else.
    Close();
    EXPECT_EQ(Take(host_), baseline_);
}

TEST_F(Quillon, FailedOpensLeaveNothingOpen)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // False for the cases that fail before the driver has given a usable session id.
        bool driverClosed;   // the driver session was opened and must have been closed
    };
    const Case cases[] = {
        {"allocation fails", [&] { host_.FailAllocation(true); }, false},
        {"driver missing", [] { bus::SetInstalled(false); }, false},
        {"driver refuses the open", [] { bus::FailCalls(0x8400, 1); }, false},
        {"driver answers id 0", [] { bus::SetNextOpenId(0); }, false},
        {"wake event fails", [] { kern32::test::FailNextEvents(1); }, true},
        {"both events fail", [] { kern32::test::FailNextEvents(2); }, true},
        {"thread fails", [] { kern32::test::FailNextThreads(1); }, true},
        {"driver refuses the routine (after 1 s)", [] { bus::FailCalls(0x8415, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the call log and undoes what the previous case did to the driver, such as taking
        // it away.
        bus::Reset();
        c.arrange();
        // Open is called directly, so session_ stays null and TearDown has nothing to close.
        EXPECT_EQ(Open(host_), nullptr);
        EXPECT_EQ(Take(host_), baseline_);
        // Looks for call 0x8401, which ends a driver session. It must be there if one was opened
        // and must be absent otherwise.
        bool closed = false;
        for (const auto& call : bus::Calls())
            closed = closed || call.code == 0x8401;
        EXPECT_EQ(closed, c.driverClosed);
        // The bus reset doesn't cover these. An open that gives up at its first failed event could
        // leave a second armed failure for the next case.
        host_.FailAllocation(false);
        kern32::test::FailNextEvents(0);
        kern32::test::FailNextThreads(0);
    }
}

TEST_F(Quillon, APriorityThatCannotBeRaisedDoesNotFailTheOpen)
{
    Received received;
    g_received = &received;
    // Set before the open, since the open is what starts the notification thread.
    kern32::test::FailPriority(true);
    OpenSession();
    int context = 0;
    Field<QuillonSetNotifyFn>(session_->setNotify)(session_, "GETNotify",
                                                   reinterpret_cast<void*>(&ContextHandler<3>), &context);
    ASSERT_TRUE(bus::Notify(id_, 3, 0));
    // A delivered notification shows that the thread runs in spite of the failed priority call.
    EXPECT_TRUE(received.signal.WaitFor([&] { return received.calls.size() == 1; }));
    g_received = nullptr;
}

TEST(QuillonExports, OrdinalTableNamesAreExported)
{
    // A null name gives a handle on the running program and the libraries loaded with it, so the
    // lookups find exported symbols wherever they were linked in.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    // dlsym compares plain names, so a function that lost its C linkage or its export would be
    // missing here even though the tests still link.
    for (const QuillonExport& e : kQuillonExports)
        EXPECT_NE(dlsym(self, e.name), nullptr) << e.name;
    for (const char* name : {"quillon_AddressOf", "quillon_TokenOf", "quillon_ReleaseToken", "quillon_GetLastError"})
        EXPECT_NE(dlsym(self, name), nullptr) << name;
    dlclose(self);
}

}  // namespace
