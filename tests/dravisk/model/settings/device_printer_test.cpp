/*
 * Runs the device and printer settings classes against a fresh shared record and compares what
 * each call leaves behind. The setter tests are tables: a row calls one method, and the loop then
 * checks the return value, the events raised, the macro text and the stored record. Rows of a
 * table share one record and run in order, so a refused call is judged by the value an earlier row
 * stored. The list tests install a made-up set of printers, pass in arrays of marked name buffers,
 * and check both what was filled in and what had to stay untouched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/printersettings.h"
#include "platform/printers/printers.h"
#include "settings_test_util.h"
#include "tests/support/fresh_record.h"

using namespace settings_test;

namespace {

using DeviceSettings = testsupport::FreshRecord;
using PrinterSettings = testsupport::FreshRecord;

// One row of the device table. The check receives both records because the grid setter writes to
// the printer's record as well. An empty line means that the call must record nothing.
struct DeviceCase {
    const char* what;
    std::function<int16_t(CDeviceSettings&)> call;
    int16_t result;
    Events events;
    const char* line;  // appended to the macro file
    std::function<bool(const DeviceSettings_st&, const PrinterSettings_st&)> holds;
};

TEST_F(DeviceSettings, SettersStoreSignalAndRecord)
{
    CDeviceSettings device;
    Probe probe;
    EventWatch watch;
    OtherSubscriber other(EV_USER_MODE, 0x7ff00001);
    MacroRecording macro;

    // Order matters here: modes 0 and 5 are refused, and their checks look for the 3 stored by the
    // first row. The grid goes off before it goes on, so that each row has a change to show.
    const DeviceCase cases[] = {
        {"user mode 3", [](auto& d) { return d.SetUserMode(USER_MODE_SPECIAL); }, 0, {EV_USER_MODE},
         "SetUserMode 3\r\n", [](auto& s, auto&) { return s.userMode == 3; }},
        {"user mode 0 refused", [](auto& d) { return d.SetUserMode(static_cast<user_mode>(0)); }, 1, {}, "",
         [](auto& s, auto&) { return s.userMode == 3; }},
        {"user mode 5 refused", [](auto& d) { return d.SetUserMode(static_cast<user_mode>(5)); }, 1, {}, "",
         [](auto& s, auto&) { return s.userMode == 3; }},
        {"length unit mi", [](auto& d) { return d.SetLengthUnit(LU_MI); }, 0, {EV_LENGTH_UNIT},
         "SetLengthUnit 2\r\n", [](auto& s, auto&) { return s.lengthUnit == LU_MI; }},
        {"grid off clears the printer's grid, no printer event", [](auto& d) { return d.SetGrid(0); }, 0,
         {EV_TRACE_STYLE}, "SetGrid 0\r\n", [](auto& s, auto& p) { return s.grid == 0 && p.printGrid == 0; }},
        {"grid on", [](auto& d) { return d.SetGrid(1); }, 0, {EV_TRACE_STYLE}, "SetGrid 1\r\n",
         [](auto& s, auto& p) { return s.grid == 1 && p.printGrid == 1; }},
        {"warning threshold, silently", [](auto& d) { return d.SetFCWarningThreshold(1234); }, 0, {}, "",
         [](auto& s, auto&) { return s.fcWarningThreshold == 1234; }},
        {"language, silently", [](auto& d) { return d.SetLanguage(LANG_GERMAN); }, 0, {}, "",
         [](auto& s, auto&) { return s.language == LANG_GERMAN; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The macro text is taken before the call so that the part this row adds can be cut out
        // afterwards. The reset clears a signal left by an earlier row.
        const std::string before = macro.Text();
        other.Reset();
        EXPECT_EQ(c.call(device), c.result);
        EXPECT_EQ(watch.Take(), c.events);
        // Kind 13 goes to the other subscribers too.
        EXPECT_EQ(other.IsSet(), c.events.count(EV_USER_MODE) == 1);
        const std::string after = macro.Text();
        // Must stop the test when the text has shrunk: substr throws if its start lies beyond the
        // end.
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(after.substr(before.size()), c.line);
        EXPECT_TRUE(c.holds(*probe.GetDeviceSettingsAddr(), *probe.GetPrinterSettingsAddr()));
    }
    EXPECT_EQ(device.GetUserMode(), USER_MODE_SPECIAL);
    EXPECT_EQ(device.GetLengthUnit(), LU_MI);
    EXPECT_EQ(device.GetGrid(), 1);
    EXPECT_EQ(device.GetFCWarningThreshold(), 1234);
    EXPECT_EQ(device.GetLanguage(), LANG_GERMAN);
}

TEST_F(DeviceSettings, WholeRecordAndInit)
{
    CDeviceSettings device;
    // The 777 and the nonzero unit have to travel through the record, since the structure read
    // into starts as zeros and a field that was not copied would differ.
    DeviceSettings_st in{LU_KFT, USER_MODE_EASY, LANG_FRENCH, 0, 777};
    ASSERT_EQ(device.SetDeviceSettings(&in), 0);
    DeviceSettings_st out{};
    ASSERT_EQ(device.GetDeviceSettings(&out), 0);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    ASSERT_EQ(device.Init(), 0);
    ASSERT_EQ(device.GetDeviceSettings(&out), 0);
    // Init gives plain zeros, which is not the state of a fresh record: that one starts with the
    // grid on, as the lock test below relies on.
    const DeviceSettings_st zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
}

TEST_F(DeviceSettings, LockTimeOutChangesNothing)
{
    CDeviceSettings device;
    EventWatch watch;
    MacroRecording macro;
    // Held until the end of the test, so both setters run into the time-out and return 1, while
    // the getters still answer with the old values during the lock.
    LockHeldElsewhere held("__DisplayDataMutex");
    EXPECT_EQ(device.SetLengthUnit(LU_KFT), 1);
    EXPECT_EQ(device.SetGrid(0), 1);
    EXPECT_EQ(device.GetLengthUnit(), LU_KM);
    EXPECT_EQ(device.GetGrid(), 1);
    EXPECT_EQ(watch.Take(), Events{});
    EXPECT_EQ(macro.Text(), "");
}

// Has no fields for events or macro text: the loop derives the event from the result, and the
// macro file is checked once at the end.
struct PrinterCase {
    const char* what;
    std::function<int16_t(CPrinterSettings&)> call;
    int16_t result;
    std::function<bool(const PrinterSettings_st&)> holds;
};

TEST_F(PrinterSettings, SettersStoreAndSignalWithoutMacroLines)
{
    CPrinterSettings printer;
    Probe probe;
    EventWatch watch;
    MacroRecording macro;
    // With its terminating null the first name takes 64 bytes and just fits. The second is one too
    // long and is refused whole, not cut. The letters differ so that a partial overwrite would
    // show.
    const std::string name63(63, 'p');
    const std::string name64(64, 'q');
    using P = PrinterSettings_st;

    // Init comes last because it wipes what the rows before it stored.
    const PrinterCase cases[] = {
        {"63-character name", [&](auto& p) { return p.SetPrinterName(name63.c_str()); }, 0,
         [&](const P& s) { return std::string(s.printerName) == name63; }},
        {"64-character name refused", [&](auto& p) { return p.SetPrinterName(name64.c_str()); }, 1,
         [&](const P& s) { return std::string(s.printerName) == name63; }},
        {"paper Letter", [](auto& p) { return p.SetPaperSize(1); }, 0, [](const P& s) { return s.paperSize == 1; }},
        {"trace switch", [](auto& p) { return p.SetTracePrintMode(0); }, 0, [](const P& s) { return s.printTrace == 0; }},
        {"trace switch unchanged still signals", [](auto& p) { return p.SetTracePrintMode(0); }, 0,
         [](const P& s) { return s.printTrace == 0; }},
        {"event switch", [](auto& p) { return p.SetEventPrintMode(0); }, 0, [](const P& s) { return s.printEvents == 0; }},
        {"marker switch", [](auto& p) { return p.SetMarkerPrintMode(0); }, 0, [](const P& s) { return s.printMarkers == 0; }},
        {"parameter switch", [](auto& p) { return p.SetParamPrintMode(0); }, 0, [](const P& s) { return s.printParams == 0; }},
        {"logo switch", [](auto& p) { return p.SetLogoPrintMode(0); }, 0, [](const P& s) { return s.printLogo == 0; }},
        {"grid switch", [](auto& p) { return p.SetGrid(0); }, 0, [](const P& s) { return s.printGrid == 0; }},
        {"full trace switch", [](auto& p) { return p.SetFullTrace(1); }, 0, [](const P& s) { return s.printFullTrace == 1; }},
        {"landscape switch", [](auto& p) { return p.SetInternalLandscape(0); }, 0,
         [](const P& s) { return s.internalLandscape == 0; }},
        {"init zeroes", [](auto& p) { return p.Init(); }, 0,
         [](const P& s) { const P zero{}; return std::memcmp(&s, &zero, sizeof s) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(printer), c.result);
        // A successful call must signal even if the value is unchanged, as the repeated trace
        // switch shows; a refused one must not.
        EXPECT_EQ(watch.Take(), c.result == 0 ? Events{EV_PRINTER_SETTINGS} : Events{});
        EXPECT_TRUE(c.holds(*probe.GetPrinterSettingsAddr()));
        // Checked after the refused name too, so an early return that kept the mutex would be
        // caught.
        EXPECT_TRUE(LockIsFree("__PrinterMutex"));
    }
    EXPECT_EQ(macro.Text(), "");
}

TEST_F(PrinterSettings, WholeRecordAndGetters)
{
    CPrinterSettings printer;
    EventWatch watch;
    // Starts from zeros, so the bytes behind the short name are defined for the comparison. The
    // event switch stays 0 beside a trace switch of 1, which tells their getters apart.
    PrinterSettings_st in{};
    std::strcpy(in.printerName, "Lab");
    in.paperSize = 9;
    in.printTrace = 1;
    in.printLogo = 1;
    in.internalLandscape = 1;
    ASSERT_EQ(printer.SetPrinterSettings(&in), 0);
    EXPECT_EQ(watch.Take(), Events{EV_PRINTER_SETTINGS});
    PrinterSettings_st out{};
    ASSERT_EQ(printer.GetPrinterSettings(&out), 0);
    EXPECT_EQ(watch.Take(), Events{});
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    char name[kPrinterNameSize];
    ASSERT_EQ(printer.GetPrinterName(name), 0);
    EXPECT_STREQ(name, "Lab");
    EXPECT_EQ(printer.GetPaperSize(), 9);
    EXPECT_EQ(printer.GetTracePrintMode(), 1);
    EXPECT_EQ(printer.GetEventPrintMode(), 0);
    EXPECT_EQ(printer.GetLogoPrintMode(), 1);
    EXPECT_EQ(printer.GetInternalLandscape(), 1);
}

// Name buffers as a caller has them, with a mark in every entry that must
// stay untouched.
struct NameList {
    // The pointers lead into the strings' own storage, so the buffers must not be resized
    // afterwards, and a copied list would still point at the buffers of its source.
    explicit NameList(int n) : buffers(n, std::string(kPrinterNameSize, '#')), pointers(n)
    {
        for (int i = 0; i < n; ++i)
            pointers[i] = buffers[i].data();
    }
    // Collects names up to the first null pointer, which is how the called code marks the end. An
    // entry left untouched would show up as a run of '#'.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (char* p : pointers) {
            if (!p)
                break;
            names.emplace_back(p);
        }
        return names;
    }
    std::vector<std::string> buffers;
    std::vector<char*> pointers;
};

printers::Printer Named(const std::string& name, std::vector<printers::Paper> papers = {})
{
    return printers::Printer{name, std::move(papers)};
}

TEST_F(PrinterSettings, PrinterListIsCompactBoundedAndComplete)
{
    CPrinterSettings printer;
    using List = std::vector<std::string>;
    const std::string longName(80, 'L');
    // The capacity counts the closing null pointer: three printers fill a list of 4 exactly, while
    // a list of 3 holds A and B and returns 1. The internal printer moves to the front and the
    // others keep their order.
    struct Case {
        const char* what;
        std::vector<printers::Printer> installed;
        int capacity;
        int16_t result;
        List listed;
    } cases[] = {
        {"internal printer first, the first reported one kept",
         {Named("Office"), Named("TPX-5510"), Named("Lab")}, 8, 0, {"TPX-5510", "Office", "Lab"}},
        {"no internal printer: the list starts at once", {Named("Office"), Named("Lab")}, 8, 0, {"Office", "Lab"}},
        {"exactly full", {Named("A"), Named("B"), Named("C")}, 4, 0, {"A", "B", "C"}},
        {"too small: bounded, reported", {Named("A"), Named("B"), Named("C")}, 3, 1, {"A", "B"}},
        {"none installed", {}, 4, 0, {}},
        {"a long name is cut to the record's width", {Named(longName)}, 4, 0, {std::string(63, 'L')}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        printers::SetTestPrinters(c.installed);
        // Longer than the capacity passed on, so that a write past the end lands in an entry that
        // can be inspected.
        NameList list(c.capacity + 2);
        EXPECT_EQ(printer.GetAvailablePrinters(list.pointers.data(), static_cast<uint16_t>(c.capacity)), c.result);
        EXPECT_EQ(list.Names(), c.listed);
        // The list ends right after its last entry; nothing beyond the
        // capacity is touched.
        EXPECT_EQ(list.pointers[c.listed.size()], nullptr);
        EXPECT_EQ(list.pointers[c.capacity], list.buffers[c.capacity].data());
        EXPECT_EQ(list.buffers[c.capacity], std::string(kPrinterNameSize, '#'));
    }

    printers::SetTestFailure();
    NameList list(4);
    EXPECT_EQ(printer.GetAvailablePrinters(list.pointers.data(), 4), 1);
    // The list is ended even on failure, so a caller that ignores the result finds no names.
    EXPECT_EQ(list.pointers[0], nullptr);
    EXPECT_EQ(printer.GetAvailablePrinters(list.pointers.data(), 0), 1);
}

TEST_F(PrinterSettings, NoPrintSystemGivesAnEmptyList)
{
    // A scheduler that is not there, whatever this machine runs; the one the
    // case found is back at its end.
    struct KeptServer {
        // Holds a copy, because setenv may overwrite the text getenv points to. An empty optional
        // means the variable was not set, and it is then removed again.
        std::optional<std::string> value;
        KeptServer()
        {
            if (const char* v = std::getenv("CUPS_SERVER"))
                value = v;
        }
        ~KeptServer() { value ? setenv("CUPS_SERVER", value->c_str(), 1) : unsetenv("CUPS_SERVER"); }
    } kept;
    setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    printers::UseSystemPrinters();
    CPrinterSettings printer;
    NameList list(4);
    // A missing print system counts as having no printers, not as an error; asking for the papers
    // of a named printer, further down, does return 1.
    EXPECT_EQ(printer.GetAvailablePrinters(list.pointers.data(), 4), 0);
    EXPECT_EQ(list.pointers[0], nullptr);
    char* names[4] = {};
    uint16_t sizes[4] = {};
    EXPECT_EQ(printer.GetAvailablePaperSizes("TPX-5510", names, sizes, 4), 1);
}

TEST_F(PrinterSettings, PaperListHoldsLetterAndA4Compactly)
{
    using printers::Paper;
    // Of the five papers, the ones with codes 1 and 9 are to be listed, in the order reported and
    // without gaps.
    printers::SetTestPrinters({Named("Lab", {Paper{"A5", 11}, Paper{"Letter", 1}, Paper{"Legal", 5},
                                             Paper{"A4", 9}, Paper{"Custom", 256}})});
    CPrinterSettings printer;
    NameList names(6);
    // The 7 is a mark: entry 2 receives the end code, and entry 3 must still hold 7.
    uint16_t sizes[6] = {7, 7, 7, 7, 7, 7};

    EXPECT_EQ(printer.GetAvailablePaperSizes("Lab", names.pointers.data(), sizes, 6), 0);
    EXPECT_EQ(names.Names(), (std::vector<std::string>{"Letter", "A4"}));
    EXPECT_EQ(sizes[0], 1);
    EXPECT_EQ(sizes[1], 9);
    EXPECT_EQ(sizes[2], kPaperListEnd);
    EXPECT_EQ(names.pointers[2], nullptr);
    EXPECT_EQ(sizes[3], 7);
    EXPECT_EQ(names.pointers[3], names.buffers[3].data());

    // Room for two entries takes Letter and the end mark. A4 no longer fits, so the result is 1,
    // but the list is still properly ended.
    NameList small(6);
    uint16_t smallSizes[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(printer.GetAvailablePaperSizes("Lab", small.pointers.data(), smallSizes, 2), 1);
    EXPECT_EQ(small.Names(), std::vector<std::string>{"Letter"});
    EXPECT_EQ(smallSizes[1], kPaperListEnd);
    EXPECT_EQ(smallSizes[2], 7);

    NameList none(3);
    uint16_t noneSizes[3] = {};
    EXPECT_EQ(printer.GetAvailablePaperSizes("Elsewhere", none.pointers.data(), noneSizes, 3), 1);
    EXPECT_EQ(none.pointers[0], nullptr);
    EXPECT_EQ(noneSizes[0], kPaperListEnd);
}

TEST_F(PrinterSettings, PaperCodesFromSizes)
{
    // Sizes are in hundredths of a millimetre: 21000 by 29700 is A4, 210 by 297 mm. Either
    // orientation gives the same code, and being 50 units off on both sides still matches. 21590
    // by 27940 is Letter, 8.5 by 11 inches; a size without a match gives 256.
    struct Case {
        int width, length;
        uint16_t code;
    } cases[] = {
        {21000, 29700, 9}, {29700, 21000, 9}, {21050, 29650, 9}, {21590, 27940, 1},
        {21590, 35560, 5}, {10000, 15000, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.length);
        EXPECT_EQ(printers::PaperCode(c.width, c.length), c.code);
    }
}

}  // namespace
