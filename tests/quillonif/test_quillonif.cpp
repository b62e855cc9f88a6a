// quillonif driven as quillon drives it, over the simulated driver.
#include "quillonif/quillonif.h"

#include "platform/kern32/Kern32.h"
#include "platform/qmibdrv/Bus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

namespace bus = qmibdrv::bus;

// Lays each word out least significant byte first, so 0x01020304 becomes 04 03 02 01, the order in
// which the driver's input blocks are compared here.
std::vector<uint8_t> Le(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

// Each test opens a session through Open(), stores the returned id in record_ itself, and closes
// through quillonif_Close. The bus log then shows what reached the driver, and ExpectNothingOpen()
// checks that nothing outlives the session.
class Quillonif : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus::Reset();
        // The fill makes writes visible: a field that the open leaves alone still reads
        // 0xCDCDCDCD.
        std::memset(&record_, 0xCD, sizeof record_);
        handles_ = kern32::HandleCount();
        tokens_ = kern32::AddressTokenCount();
    }
    // Counting record_ as parameter 0, the values are picked to expose narrowing: parameter 3 has
    // bits above the low 16, and parameter 2 has its sign bits set. The id is only returned, so a
    // test must store it in driverSessionId before any later call.
    uint32_t Open()
    {
        return quillonif_Open(&record_, 0x01020304, 0xFFFF8001, 0x00051234, 0x7, 0xFFFF, 0x0A0B0C0D,
                              &record_ /* host: not sent */, 8, 9, 10, 11, 12);
    }
    void ExpectNothingOpen()
    {
        // Files and sessions must be gone altogether, while handles and address tokens need only
        // return to the counts taken in SetUp.
        EXPECT_EQ(bus::OpenFiles(), 0u);
        EXPECT_TRUE(bus::Sessions().empty());
        EXPECT_EQ(kern32::HandleCount(), handles_);
        EXPECT_EQ(kern32::AddressTokenCount(), tokens_);
    }
    QuillonSession record_;
    size_t handles_ = 0;
    size_t tokens_ = 0;
};

TEST_F(Quillonif, OpenSendsTheBlockAndKeepsTheHandle)
{
    const uint32_t id = Open();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(bus::OpenFiles(), 1u);
    EXPECT_EQ(record_.driverSessionId, 0xCDCDCDCDu);   // the caller stores the id
    // The unary plus yields a temporary value, so the macro binds no reference to the field
    // itself.
    EXPECT_NE(+record_.driverHandle, 0xCDCDCDCDu);

    const auto calls = bus::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 0x8400u);
    EXPECT_EQ(calls[0].device, +record_.driverHandle);
    EXPECT_EQ(calls[0].outputLength, 4u);
    // The block carries this 32-bit token in place of the record's address. It is looked up while
    // the session is open, since closing must bring the token count back down.
    const uint32_t token = kern32::FindAddressToken(&record_);
    // Two zero bytes come first, so the words after them are not aligned. The whole block is 2 +
    // 12 + 6 + 24 = 44 bytes.
    std::vector<uint8_t> expected = {0, 0};
    for (uint8_t b : Le({token, 0x01020304, 0xFFFF8001}))      // parameter 2: 0x8001 sign-extended
        expected.push_back(b);
    for (uint8_t b : {0x34, 0x12, 0x07, 0x00, 0xFF, 0xFF})      // parameters 3..5: low 16 bits
        expected.push_back(b);
    for (uint8_t b : Le({0x0A0B0C0D, 8, 9, 10, 11, 12}))        // 6, then 8..12
        expected.push_back(b);
    EXPECT_EQ(calls[0].input, expected);

    record_.driverSessionId = id;
    EXPECT_EQ(quillonif_Close(&record_), 1);
    ExpectNothingOpen();
}

TEST_F(Quillonif, FailedOpensLeaveNothingOpenAndTheRecordAlone)
{
    struct Case {
        const char* what;
        void (*arrange)();
    };
    const Case cases[] = {
        {"driver missing", [] { bus::SetInstalled(false); }},
        {"open refused", [] { bus::FailCalls(0x8400, 1); }},
        {"id 0", [] { bus::SetNextOpenId(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the fault armed by the previous case, so that each one fails for its own reason.
        bus::Reset();
        c.arrange();
        QuillonSession before;
        std::memcpy(&before, &record_, sizeof before);
        EXPECT_EQ(Open(), 0u);
        EXPECT_EQ(std::memcmp(&before, &record_, sizeof before), 0);
        ExpectNothingOpen();
    }
}

TEST_F(Quillonif, CloseClosesTheHandleWhenTheDriverRefuses)
{
    record_.driverSessionId = Open();
    ASSERT_NE(record_.driverSessionId, 0u);
    bus::FailCalls(0x8401, 1);
    EXPECT_EQ(quillonif_Close(&record_), 1);
    const auto calls = bus::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().code, 0x8401u);
    EXPECT_TRUE(calls.back().idAsValue);
    EXPECT_EQ(calls.back().input, Le({record_.driverSessionId}));
    EXPECT_FALSE(calls.back().succeeded);
    ExpectNothingOpen();   // the driver's session went with the handle
}

TEST_F(Quillonif, WriteCharSignExtendsReadCharTellsFailureApart)
{
    const uint32_t id = record_.driverSessionId = Open();
    ASSERT_NE(id, 0u);
    struct WriteCase {
        uint16_t value;
        uint32_t sent;
    };
    // Bit 15 decides the upper half: 0x8000 is sent as 0xFFFF8000, but 0x7FFF as 0x00007FFF.
    for (const WriteCase& c : {WriteCase{0xFFFF, 0xFFFFFFFF}, WriteCase{0x8000, 0xFFFF8000},
                               WriteCase{0x7FFF, 0x00007FFF}, WriteCase{0x0041, 0x00000041}}) {
        SCOPED_TRACE(c.value);
        bus::ClearCalls();
        EXPECT_EQ(quillonif_WriteChar(&record_, c.value), 1);
        const auto calls = bus::Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, 0x8405u);
        EXPECT_EQ(calls[0].input, Le({id, c.sent}));
    }
    // The session keeps the low 16 bits, so the extension does not alter the character written.
    EXPECT_EQ(bus::Session(id)->written, (std::vector<uint16_t>{0xFFFF, 0x8000, 0x7FFF, 0x0041}));

    // A zero character is queued first because ReadChar also returns 0 on failure; only the last
    // error, read straight after the call, separates the two.
    bus::PushInput(id, 0x0000);
    bus::PushInput(id, 0x1141);
    EXPECT_EQ(quillonif_ReadChar(&record_), 0u);
    EXPECT_EQ(quillonif_GetLastError(), 0u);                   // a real 0
    EXPECT_EQ(quillonif_ReadChar(&record_), 0x1141u);
    EXPECT_EQ(quillonif_ReadChar(&record_), 0u);               // nothing left to read
    EXPECT_EQ(quillonif_GetLastError(), kern32::kErrorNoData);
    EXPECT_EQ(quillonif_Close(&record_), 1);
}

TEST_F(Quillonif, DevIoCtlPassesThroughUnchanged)
{
    const uint32_t id = record_.driverSessionId = Open();
    ASSERT_NE(id, 0u);
    bus::SetReply(id, 0x8404, 0xCAFEF00D);
    const uint32_t block[3] = {id, 1, 2};
    // Starting at 99 shows that the call really stores the returned length.
    uint32_t out = 0, returned = 99;
    EXPECT_EQ(quillonif_DevIoCtl(&record_, 0x8404, block, 12, &out, 4, &returned, nullptr), 1);
    EXPECT_EQ(out, 0xCAFEF00Du);
    EXPECT_EQ(returned, 4u);

    // What the driver itself refuses comes back as it is.
    struct Refusal {
        uint32_t code;
        uint32_t inLength;
        uint32_t error;
    };
    for (const Refusal& r : {Refusal{0x8412, 12, kern32::kErrorInvalidFunction},
                             Refusal{0x8414, 12, kern32::kErrorInvalidFunction},
                             Refusal{0x8404, 8, kern32::kErrorInvalidParameter}}) {
        SCOPED_TRACE(r.code);
        // A refused call must leave the output buffer at this marker, yet still set the returned
        // length to 0.
        out = 7;
        EXPECT_EQ(quillonif_DevIoCtl(&record_, r.code, block, r.inLength, &out, 4, &returned, nullptr), 0);
        EXPECT_EQ(quillonif_GetLastError(), r.error);
        EXPECT_EQ(out, 7u);
        EXPECT_EQ(returned, 0u);
    }
    EXPECT_EQ(quillonif_Close(&record_), 1);
}

TEST(QuillonifExports, OrdinalTableNamesAreExported)
{
    // A null path gives a handle for the running program and the libraries loaded with it, so
    // dlsym finds only names that are dynamically exported.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    for (const QuillonExport& e : kQuillonifExports) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(dlsym(self, e.name), nullptr);
    }
    dlclose(self);
}

}  // namespace
