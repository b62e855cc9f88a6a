/*
 * Tests CDocumentary, which keeps a record of names, comments, instrument data and a date for each
 * of four traces. Text goes in through setters that check its length against the field and comes
 * back through getters that copy into the caller's buffer; Probe looks at the records directly.
 * Calls without a trace number, or with -1, use the current trace, so tests select one first where
 * it matters. Setters need the mutex, while the file name getter also works when it is held
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "dravisk/model/documentary.h"
#include "platform/sysclock/sysclock.h"
#include "settings_test_util.h"
#include "tests/support/fresh_record.h"

using namespace settings_test;

namespace {

using Documentary = testsupport::FreshRecord;

std::string Text(std::size_t n, char c = 'x')
{
    return std::string(n, c);
}

// The width is the size of the field in bytes with its closing NUL, so the longest accepted text
// has width - 1 characters. For a file name that is 49 of 50.
struct TextCase {
    const char* what;
    std::function<int16_t(CDocumentary&, const char*)> set;
    std::function<int16_t(CDocumentary&, char*)> get;
    std::size_t width;
    Events events;
};

TEST_F(Documentary, TextSettersTakeWhatFitsTheirField)
{
    CDocumentary doc;
    ASSERT_EQ(doc.SetCurrentTrace(2), 0);
    EventWatch watch;
    MacroRecording macro;

    const TextCase cases[] = {
        {"file name", [](auto& d, auto t) { return d.SetFilename(t, -1); },
         [](auto& d, auto b) { return d.GetFilename(b, -1); }, 50, {EV_TRACE_NAME}},
        {"default file name", [](auto& d, auto t) { return d.SetDefaultFilename(t, -1); },
         [](auto& d, auto b) { return d.GetDefaultFilename(b, -1); }, 50, {EV_TRACE_NAME}},
        {"comment 4", [](auto& d, auto t) { return d.SetComment(t, 4); },
         [](auto& d, auto b) { return d.GetComment(b, 4); }, 42, {}},
        {"label 0", [](auto& d, auto t) { return d.SetCommentLabel(t, 0); },
         [](auto& d, auto b) { return d.GetCommentLabel(b, 0); }, 16, {}},
        {"instrument", [](auto& d, auto t) { return d.SetInstrument(t); },
         [](auto& d, auto b) { return d.GetInstrument(b); }, 22, {}},
        {"serial number", [](auto& d, auto t) { return d.SetSerialNumber(t); },
         [](auto& d, auto b) { return d.GetSerialNumber(b); }, 16, {}},
        {"calibration date", [](auto& d, auto t) { return d.SetCalibrationDate(t); },
         [](auto& d, auto b) { return d.GetCalibrationDate(b); }, 12, {}},
        {"module type", [](auto& d, auto t) { return d.SetModuleType(t); },
         [](auto& d, auto b) { return d.GetModuleType(b); }, 12, {}},
        {"module number", [](auto& d, auto t) { return d.SetModuleNumber(t); },
         [](auto& d, auto b) { return d.GetModuleNumber(b); }, 12, {}},
        {"DSP revision", [](auto& d, auto t) { return d.SetDspSwRev(t); },
         [](auto& d, auto b) { return d.GetDspSwRev(b); }, 12, {}},
    };
    // Each field gets the longest text that fits, then one character more, then a short one. The
    // refused text must leave the earlier one in place and signal nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fits = Text(c.width - 1, 'a');
        const std::string tooLong = Text(c.width, 'b');
        EXPECT_EQ(c.set(doc, fits.c_str()), 0);
        EXPECT_EQ(watch.Take(), c.events);
        EXPECT_EQ(c.set(doc, tooLong.c_str()), 1);
        EXPECT_EQ(watch.Take(), Events{});
        // The refusal must also give the mutex back; a return that kept it would make later
        // setters time out.
        EXPECT_TRUE(LockIsFree("__DocumentMutex"));
        char buffer[64];
        // The filler makes a missing NUL visible: the text read back would run on into '#'
        // characters.
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(c.get(doc, buffer), 0);
        EXPECT_EQ(std::string(buffer), fits);
        EXPECT_EQ(c.set(doc, "short"), 0);
        EXPECT_EQ(watch.Take(), c.events);
        ASSERT_EQ(c.get(doc, buffer), 0);
        EXPECT_STREQ(buffer, "short");
    }
    // The texts went to the current trace only.
    Probe probe;
    EXPECT_STREQ(probe.GetDocumentAddr(2)->instrument, "short");
    // Trace 0 still has the instrument name that a fresh record starts with.
    EXPECT_STREQ(probe.GetDocumentAddr(0)->instrument, "QM K2650A OTDR");
    EXPECT_EQ(macro.Text(), "");
}

TEST_F(Documentary, FileNamesOfAnotherTraceOrTheCurrentOne)
{
    CDocumentary doc;
    EventWatch watch;
    Probe probe;
    ASSERT_EQ(doc.SetCurrentTrace(1), 0);
    // An index from 0 to 3 reaches that trace even while another one, here 1, is current.
    EXPECT_EQ(doc.SetFilename("SLOT3.SOR", 3), 0);
    EXPECT_STREQ(probe.GetDocumentAddr(3)->fileName, "SLOT3.SOR");
    // Beyond 3 is the current trace, not the last slot.
    EXPECT_EQ(doc.SetFilename("CURRENT.SOR", 7), 0);
    EXPECT_STREQ(probe.GetDocumentAddr(1)->fileName, "CURRENT.SOR");
    EXPECT_STREQ(probe.GetDocumentAddr(3)->fileName, "SLOT3.SOR");
    EXPECT_EQ(watch.Take(), Events{EV_TRACE_NAME});
    char buffer[50];
    ASSERT_EQ(doc.GetFilename(buffer, 3), 0);
    EXPECT_STREQ(buffer, "SLOT3.SOR");
    ASSERT_EQ(doc.GetDefaultFilename(buffer, 0), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Documentary, FirmwareRevisionKeepsFiveCharacters)
{
    CDocumentary doc;
    // The length check and the stored length differ: up to seven characters are accepted, but only
    // the first five are kept, so "123.45" comes back as "123.4".
    EXPECT_EQ(doc.SetFirmwareRev("123.45"), 0);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(doc.GetFirmwareRev(buffer), 0);
    EXPECT_STREQ(buffer, "123.4");
    // The getter fills all eight bytes, the tail with NULs, so a caller's buffer must not be
    // smaller than that.
    EXPECT_EQ(buffer[6], '\0');
    EXPECT_EQ(buffer[7], '\0');
    EXPECT_EQ(doc.SetFirmwareRev("1234567"), 0);
    // Eight characters are refused, and the "12345" kept from the call before survives.
    EXPECT_EQ(doc.SetFirmwareRev("12345678"), 1);
    ASSERT_EQ(doc.GetFirmwareRev(buffer), 0);
    EXPECT_STREQ(buffer, "12345");
}

TEST_F(Documentary, TimeDateWholeRecordCopyAndInit)
{
    CDocumentary doc;
    EventWatch watch;
    Probe probe;

    // "Now" is the instrument's clock, a year ahead of the machine's here.
    constexpr int64_t kYear = 365 * 86400;
    ASSERT_TRUE(sysclock::SetOffset(kYear));
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr) + kYear);
    // Zero stands for the current time and is not stored as such; any other value, like 86400
    // further down, is stored unchanged.
    EXPECT_EQ(doc.SetTimeDate(0), 0);
    // The clock may tick during the call, so the stored time is checked against readings from both
    // sides of it and not for equality.
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr) + kYear);
    const uint32_t now = doc.GetTimeDate();
    sysclock::SetOffset(0);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(watch.Take(), Events{EV_DATE_TIME});
    EXPECT_EQ(doc.SetTimeDate(86400), 0);
    EXPECT_EQ(doc.GetTimeDate(), 86400u);
    // Drops the event of the second SetTimeDate, which would otherwise be taken together with
    // those of the record calls below.
    watch.Reset();

    Document_st in{};
    in.timeDate = 42;
    std::strcpy(in.fileName, "WHOLE.SOR");
    std::strcpy(in.comments[2], "third comment");
    // Whole-record calls refuse index 4 with 1, unlike SetFilename, which falls back to the
    // current trace.
    EXPECT_EQ(doc.SetDocumentation(&in, 4), 1);
    EXPECT_EQ(watch.Take(), Events{});
    EXPECT_EQ(doc.SetDocumentation(&in, 2), 0);
    EXPECT_EQ(watch.Take(), Events{EV_TRACE_NAME});
    Document_st out{};
    EXPECT_EQ(doc.GetDocumentation(&out, 2), 0);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(doc.GetDocumentation(&out, 4), 1);

    ASSERT_EQ(doc.SetCurrentTrace(1), 0);
    // Copy reads the given trace and writes to the current one, so trace 1 now equals what was
    // stored in trace 2.
    EXPECT_EQ(doc.Copy(2), 0);
    EXPECT_EQ(watch.Take(), Events{EV_TRACE_NAME});
    EXPECT_EQ(std::memcmp(probe.GetDocumentAddr(1), &in, sizeof in), 0);
    EXPECT_EQ(doc.Copy(4), 1);

    // Init clears the current trace to zeros, not to the texts of a fresh record, and trace 2
    // keeps its contents.
    EXPECT_EQ(doc.Init(), 0);
    const Document_st zero{};
    EXPECT_EQ(std::memcmp(probe.GetDocumentAddr(1), &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(probe.GetDocumentAddr(2), &in, sizeof in), 0);
}

TEST_F(Documentary, GettersEndInNulAlsoForAFieldWithout)
{
    CDocumentary doc;
    Probe probe;
    // As a damaged record could hold them: no NUL in the field.
    std::memset(probe.GetDocumentAddr(0)->instrument, 'I', sizeof(Document_st::instrument));
    std::memset(probe.GetDocumentAddr(0)->calibrationDate, 'D', sizeof(Document_st::calibrationDate));
    char buffer[64];
    ASSERT_EQ(doc.GetInstrument(buffer), 0);
    // The last byte gives way to the NUL, so 22 bytes of 'I' come back as 21 characters, and the
    // 12-byte date as 11.
    EXPECT_EQ(std::string(buffer), Text(21, 'I'));
    ASSERT_EQ(doc.GetCalibrationDate(buffer), 0);
    EXPECT_EQ(std::string(buffer), Text(11, 'D'));
}

TEST_F(Documentary, LockTimeOutChangesNothing)
{
    CDocumentary doc;
    EventWatch watch;
    LockHeldElsewhere held("__DocumentMutex");
    EXPECT_EQ(doc.SetFilename("LATE.SOR", -1), 1);
    char buffer[50];
    // Reading succeeds although the mutex is held, and shows the starting name, so the failed
    // setter wrote nothing.
    ASSERT_EQ(doc.GetFilename(buffer, -1), 0);
    EXPECT_STREQ(buffer, "UNNAMED.SOR");
    EXPECT_EQ(watch.Take(), Events{});
}

}  // namespace
