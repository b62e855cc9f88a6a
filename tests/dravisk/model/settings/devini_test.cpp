/*
 * Checks how the instrument's settings are read from DEVICE.INI and written back to it. Single
 * values come back through getters that fall back to a default, while groups such as colours,
 * printer and labels are copied between the file and the shared data model, which the tests then
 * read through its own classes. A test typically writes a file as text, calls the object under
 * test and compares the values or the raw text. The file's path belongs to the process and not to
 * the object, so the fixture sets it before each of its tests, and the case without a path needs a
 * process of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/printersettings.h"
#include "platform/os/ini.h"
#include "platform/os/paths.h"
#include "settings_test_util.h"
#include "tests/support/fresh_record.h"
#include "tests/support/write_failure.h"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// DEVICE.INI in the instrument's configuration folder of this test.
class DevIni : public testsupport::FreshRecord {
protected:
    // The DOS path given to InitPath corresponds to the folder C/QM6203 below the root folder. The
    // folder is created here because Write opens a file in it and would not create it.
    void SetUp() override
    {
        folder_ = os::RootFolder() + "/C/QM6203";
        fs::create_directories(folder_);
        ASSERT_EQ(ini_.InitPath("C:\\QM6203"), 0);
    }
    std::string File() const { return folder_ + "/DEVICE.INI"; }
    // Replaces the whole file. Binary mode keeps the line ends exactly as given, and the stream is
    // closed on return, so the next read sees the full text.
    void Write(const std::string& text) const
    {
        std::ofstream out(File(), std::ios::binary);
        out << text;
    }
    // A missing file reads as an empty string, the same as an empty file.
    std::string Read() const
    {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder_;
    CDevIniData ini_;
};

// The 16 bytes hold a label of 15 characters and its terminating null.
std::string Label(CDocumentary& doc, uint16_t n)
{
    char buffer[16];
    doc.GetCommentLabel(buffer, n);
    return buffer;
}

// What a process that never set the path finds, and what differs from the
// defaults and refusals it should find ("" when nothing does).
std::string WithoutAPath()
{
    // Differences are gathered as text, one line for each, instead of through EXPECT, because the
    // caller runs in a child process that reports by its exit code and stderr.
    std::string differs;
    auto expect = [&](bool holds, const char* what) {
        if (!holds)
            differs += std::string(what) + "\n";
    };
    CDevIniData ini;
    expect(ini.StoreLengthUnit(LU_MI) == 1, "a write without a path is not refused");
    int rev = 0;
    expect(ini.GetBellcoreRev(&rev) == 0 && rev == 10, "the Bellcore revision is not its default, 10");
    // A refused path must leave the path unset, which the next write shows by being refused as
    // well.
    expect(ini.InitPath(std::string(249, 'x').c_str()) == 1, "a path of 249 characters is not refused");
    expect(ini.StoreLengthUnit(LU_MI) == 1, "a write after a refused path is not refused");
    return differs;
}

// The path is the process's and, once set, stays: only a process that never
// set it can show an unset one, so the case runs in a new run of this
// program (a death test's child) that does nothing else.
TEST(DevIniPath, UnsetPathGivesDefaultsAndRefusesWrites)
{
    // The "fast" style would merely fork and so inherit a path that an earlier test had set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 means the folder could not be entered, 1 that something differed, 0 that all
    // held. The empty pattern accepts whatever is on stderr; the differences are printed there so
    // that a failure report shows them.
    EXPECT_EXIT(
        {
            if (chdir(std::getenv("OTDR_ROOT")) != 0)
                std::exit(2);
            const std::string differs = WithoutAPath();
            std::fputs(differs.c_str(), stderr);
            std::exit(differs.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DevIniPath, AFolderOfThisSystemFindsTheFileInAnyCase)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    {
        // The name is in lower case on purpose. The block closes the stream, so the text is on
        // disk before the first read.
        std::ofstream out(std::string(cwd) + "/device.ini", std::ios::binary);
        out << "[Language ]\r\nLength Unit=2\r\n";
    }
    CDevIniData ini;
    ASSERT_EQ(ini.InitPath(cwd), 0);
    length_units unit = LU_KM;
    EXPECT_EQ(ini.GetLengthUnit(&unit), 0);
    EXPECT_EQ(unit, LU_MI);
    EXPECT_EQ(ini.StoreLengthUnit(LU_KFT), 0);
    // The write must go into the device.ini that was found. On a file system that tells case
    // apart, a second file in capitals would leave two sets of settings.
    EXPECT_FALSE(fs::exists(std::string(cwd) + "/DEVICE.INI"));
    EXPECT_EQ(ini.GetLengthUnit(&unit), 0);
    EXPECT_EQ(unit, LU_KFT);
}

TEST_F(DevIni, MissingFileGivesEveryDefault)
{
    // Variables start with values other than the expected default, here -1 against 1, so a getter
    // that returns 0 without filling in its output is caught.
    int i = -1;
    EXPECT_EQ(ini_.GetEventBarState(&i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(ini_.GetEventsBeforeOffset(), 1);
    EXPECT_EQ(ini_.GetUserDefinedRPGDirection(&i), 0);
    EXPECT_EQ(i, 1);
    otdr_language language = LANG_ENGLISH;
    EXPECT_EQ(ini_.GetUserDefinedLanguage(&language), 0);
    EXPECT_EQ(language, 0);
    length_units unit = LU_MI;
    EXPECT_EQ(ini_.GetLengthUnit(&unit), 0);
    EXPECT_EQ(unit, LU_KM);
    char text[kDevIniNameSize] = "x";
    EXPECT_EQ(ini_.GetUserDefinedPowerOnSetting(text), 0);
    EXPECT_STREQ(text, "");
    int16_t address = 0;
    EXPECT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, 7);
    for (int16_t port : {0, 1}) {
        SCOPED_TRACE(port);
        rs232_st serial{};
        EXPECT_EQ(ini_.GetSerialInterfaceConfig(&serial, port), 0);
        EXPECT_EQ(uint32_t{serial.baudRate}, 19200u);
        EXPECT_EQ(serial.stopBits, 1);
        EXPECT_EQ(serial.dataBits, 8);  // a value the ports take
        EXPECT_EQ(serial.parity, 1);
        EXPECT_EQ(serial.flowControl, 1);
    }
    netw_state remote = NETW_LOCAL;
    EXPECT_EQ(ini_.GetRemoteControlInterface(&remote), 0);
    EXPECT_EQ(remote, NETW_QMIB);
    uint16_t threshold = 0;
    EXPECT_EQ(ini_.GetFrontConnectorThreshold(&threshold), 0);
    EXPECT_EQ(threshold, 30000);
    for (uint16_t n = 0; n < kEasyModeKeys; ++n) {
        EXPECT_EQ(ini_.GetEasyModeFileName(text, n), 0);
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(ini_.GetEasyModeState(&i), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ini_.GetLoadZoom(), 0);
    EXPECT_EQ(ini_.GetBellcoreRev(&i), 0);
    EXPECT_EQ(i, 10);

    // The groups copied into the data model.
    CDisplayData display;
    CDeviceSettings device;
    CPrinterSettings printer;
    CDocumentary doc;
    // Colours and grid are first moved away from their defaults, so that InitColors has to write 0
    // over the 9 and switch the grid back on.
    for (int16_t s = 0; s < 4; ++s)
        display.SetTraceColor(9, s);
    device.SetGrid(0);
    EXPECT_EQ(ini_.InitColors(), 0);
    for (int16_t s = 0; s < 4; ++s) {
        EXPECT_EQ(display.GetTraceColor(s), 0);
        EXPECT_EQ(display.GetDottedLines(s), 0);
    }
    EXPECT_EQ(device.GetGrid(), 1);

    // Has to follow InitColors, which also sets the printer's grid. Zeroing the record afterwards
    // shows which fields InitPrinterSettings fills in: the grid is not one of them and stays 0.
    printer.Init();
    char maker[kDevIniPrinterTextSize], model[kDevIniPrinterTextSize];
    EXPECT_EQ(ini_.InitPrinterSettings(maker, model), 0);
    PrinterSettings_st p{};
    ASSERT_EQ(printer.GetPrinterSettings(&p), 0);
    EXPECT_STREQ(p.printerName, "TPX-5510");
    EXPECT_EQ(uint16_t{p.paperSize}, 9);
    const uint8_t flags[8] = {p.printTrace, p.printEvents, p.printMarkers, p.printParams,
                              p.printLogo, p.printGrid, p.printFullTrace, p.internalLandscape};
    const uint8_t expected[8] = {1, 1, 1, 1, 1, 0, 1, 1};  // the grid switch is what the record held
    EXPECT_EQ(std::memcmp(flags, expected, sizeof flags), 0);
    EXPECT_STREQ(maker, "QM");
    EXPECT_STREQ(model, "QM InkRova 500");

    EXPECT_EQ(ini_.InitTraceInfoLabels(), 0);
    const char* labels[5] = {"Cable ID", "Fiber ID", "Orig. Loc.", "Term. Loc.", "Operator"};
    for (uint16_t n = 0; n < 5; ++n)
        EXPECT_EQ(Label(doc, n), labels[n]);
    EXPECT_FALSE(fs::exists(File()));  // reading writes nothing
}

// Some section names end in a blank before the bracket and others do not, and the blank is part of
// the name. One test reads the values; another compares the file with this text byte for byte
// after failed writes, so a change here affects both.
const char kEveryKey[] =
    "[Display ]\r\n"
    "Color Trace 1=3\r\nColor Trace 2=5\r\nColor Trace 3=6\r\nColor Trace 4=8\r\n"
    "DottedTrace=1\r\nGrid=0\r\nEvent Bar Activated=0\r\nEventsBeforeOffset=0\r\n"
    "[RPG ]\r\nRPG turning right moves selection up=1\r\n"
    "[Language ]\r\nLanguage=2\r\nLength Unit=1\r\n"
    "[PowerOnSetting ]\r\nPowerOnSetting=MYSET.SET\r\nQMIB Address=-3\r\n"
    "Serial A Baud Rate=49664\r\nSerial A Stop Bits=3\r\nSerial A Data Bits=8\r\n"
    "Serial A Parity Check=2\r\nSerial A Flow Control=3\r\n"
    "Serial B Baud Rate=49664\r\nSerial B Stop Bits=2\r\nSerial B Data Bits=7\r\n"
    "Serial B Parity Check=3\r\nSerial B Flow Control=2\r\n"
    "Remote Control Interface=3\r\n"
    "[Printer Settings]\r\n"
    "Print Trace=0\r\nPrint Eventtable=0\r\nPrint Marker=1\r\nPrint Meas. Parameters=0\r\nPrint Logo=0\r\n"
    "Default Printer=EXTERNAL\r\nExternal Printer=Acme,Laser 9,Duplex\r\nPaperSize=letter\r\n"
    "[Trace Info Labels]\r\n"
    "Trace Info Label 0=Twenty characters!!\r\nTrace Info Label 1=Route\r\nTrace Info Label 2=From\r\n"
    "Trace Info Label 3=To\r\nTrace Info Label 4=Who\r\n"
    "[Front Connector Check]\r\nThreshold=45000\r\n"
    "[EasyMode File Names]\r\nSoftkey 0=FIRST.SET\r\nSoftkey 19=LAST.SET\r\nEasy Mode Activated=1\r\n"
    "[File Information]\r\nLoadMarkerZoom=1\r\nBellcoreRevision=11\r\n";

TEST_F(DevIni, StoredFileWithEveryKey)
{
    Write(kEveryKey);
    int i = -1;
    EXPECT_EQ(ini_.GetEventBarState(&i), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ini_.GetEventsBeforeOffset(), 0);
    EXPECT_EQ(ini_.GetUserDefinedRPGDirection(&i), 0);
    EXPECT_EQ(i, 0);  // a positive value
    otdr_language language{};
    EXPECT_EQ(ini_.GetUserDefinedLanguage(&language), 0);
    EXPECT_EQ(language, LANG_GERMAN);
    length_units unit{};
    EXPECT_EQ(ini_.GetLengthUnit(&unit), 0);
    EXPECT_EQ(unit, LU_KFT);
    char text[kDevIniNameSize];
    EXPECT_EQ(ini_.GetUserDefinedPowerOnSetting(text), 0);
    EXPECT_STREQ(text, "MYSET.SET");
    int16_t address = 0;
    EXPECT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, -3);

    // Port 5 expects the values of port B: a number other than 0 is not refused but read as the
    // second port.
    struct Port {
        int16_t port;
        uint8_t stop, data, parity, flow;
    } ports[] = {{0, 3, 8, 2, 3}, {1, 2, 7, 3, 2}, {5, 2, 7, 3, 2}};
    for (const auto& c : ports) {
        SCOPED_TRACE(c.port);
        rs232_st serial{};
        EXPECT_EQ(ini_.GetSerialInterfaceConfig(&serial, c.port), 0);
        // The stored low 16 bits of 115200, on either port.
        EXPECT_EQ(uint32_t{serial.baudRate}, 115200u);
        EXPECT_EQ(serial.stopBits, c.stop);
        EXPECT_EQ(serial.dataBits, c.data);
        EXPECT_EQ(serial.parity, c.parity);
        EXPECT_EQ(serial.flowControl, c.flow);
    }
    netw_state remote{};
    EXPECT_EQ(ini_.GetRemoteControlInterface(&remote), 0);
    EXPECT_EQ(remote, NETW_SERIAL_B);
    uint16_t threshold = 0;
    EXPECT_EQ(ini_.GetFrontConnectorThreshold(&threshold), 0);
    EXPECT_EQ(threshold, 45000);
    EXPECT_EQ(ini_.GetEasyModeFileName(text, 0), 0);
    EXPECT_STREQ(text, "FIRST.SET");
    // The buffer still holds FIRST.SET from the call before, so a key that is not in the file must
    // actively empty it.
    EXPECT_EQ(ini_.GetEasyModeFileName(text, 1), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ini_.GetEasyModeFileName(text, 19), 0);
    EXPECT_STREQ(text, "LAST.SET");
    EXPECT_EQ(ini_.GetEasyModeState(&i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(ini_.GetLoadZoom(), 1);
    EXPECT_EQ(ini_.GetBellcoreRev(&i), 0);
    EXPECT_EQ(i, 11);

    CDisplayData display;
    CDeviceSettings device;
    CPrinterSettings printer;
    CDocumentary doc;
    // One grid key feeds two records, and one dotted line key sets all four traces.
    EXPECT_EQ(ini_.InitColors(), 0);
    const uint16_t colours[4] = {3, 5, 6, 8};
    for (int16_t s = 0; s < 4; ++s) {
        EXPECT_EQ(display.GetTraceColor(s), colours[s]);
        EXPECT_EQ(display.GetDottedLines(s), 1);
    }
    EXPECT_EQ(device.GetGrid(), 0);
    EXPECT_EQ(printer.GetGrid(), 0);

    // Switched on against the file's Grid=0, to show that InitPrinterSettings leaves this switch
    // alone: the sixth flag below is expected to be 1.
    ASSERT_EQ(printer.SetGrid(1), 0);
    char maker[kDevIniPrinterTextSize], model[kDevIniPrinterTextSize];
    EXPECT_EQ(ini_.InitPrinterSettings(maker, model), 0);
    PrinterSettings_st p{};
    ASSERT_EQ(printer.GetPrinterSettings(&p), 0);
    // The file says EXTERNAL, and the record receives the name of a printer for it. Writing goes
    // the other way for the internal printer, whose name TPX-5510 is stored as INTERNAL.
    EXPECT_STREQ(p.printerName, "QM-TONERIX");
    EXPECT_EQ(uint16_t{p.paperSize}, 1);  // anything but "A4"
    const uint8_t flags[8] = {p.printTrace, p.printEvents, p.printMarkers, p.printParams,
                              p.printLogo, p.printGrid, p.printFullTrace, p.internalLandscape};
    // The last two flags have no key in the file and are set to 1 regardless, just as with a
    // missing file.
    const uint8_t expected[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    EXPECT_EQ(std::memcmp(flags, expected, sizeof flags), 0);
    EXPECT_STREQ(maker, "Acme");
    EXPECT_STREQ(model, "Laser 9,Duplex");  // split at the first comma

    EXPECT_EQ(ini_.InitTraceInfoLabels(), 0);
    EXPECT_EQ(Label(doc, 0), "Twenty characte");  // the first 15
    EXPECT_EQ(Label(doc, 4), "Who");

    // Section names are exact: without its blank "Display" is another section.
    Write("[Display]\r\nEvent Bar Activated=0\r\n[Language]\r\nLanguage=3\r\n");
    EXPECT_EQ(ini_.GetEventBarState(&i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(ini_.GetUserDefinedLanguage(&language), 0);
    EXPECT_EQ(language, 0);
}

TEST_F(DevIni, EverySetterWritesItsKeyAndReadsBack)
{
    CDisplayData display;
    CDeviceSettings device;
    CPrinterSettings printer;
    // Traces count from 0 in the record and from 1 in the file: trace 0 with colour 10 becomes
    // "Color Trace 1=10", and trace 3 becomes "Color Trace 4=13".
    for (int16_t s = 0; s < 4; ++s)
        ASSERT_EQ(display.SetTraceColor(static_cast<uint16_t>(10 + s), s), 0);
    ASSERT_EQ(display.SetDottedLines(1, 0), 0);
    ASSERT_EQ(device.SetGrid(0), 0);
    EXPECT_EQ(ini_.StoreColors(), 0);
    EXPECT_EQ(ini_.StoreEventBarState(0), 0);
    // Switches are stored as 0 or 1: the 5 given here and the 7 given for the zoom further down
    // both appear in the file as 1.
    EXPECT_EQ(ini_.StoreEventsBeforeOffset(5), 0);
    EXPECT_EQ(ini_.StoreUserDefinedRPGDirection(1), 0);
    EXPECT_EQ(ini_.StoreUserDefinedLanguage(LANG_POLISH), 0);
    EXPECT_EQ(ini_.StoreLengthUnit(LU_MI), 0);
    EXPECT_EQ(ini_.StoreUserDefinedPowerOnSetting("POWER.SET"), 0);
    // A line break inside a value would start a new line in the file, so the text is refused and
    // the POWER.SET stored before it stays.
    EXPECT_EQ(ini_.StoreUserDefinedPowerOnSetting("TWO\r\nLINES"), 1);
    EXPECT_EQ(ini_.StoreQMIBAddress(-5), 0);
    // The file keeps the low 16 bits of the baud rate: 115200 - 65536 = 49664. Reading turns 49664
    // back into 115200, so the rate survives the round trip.
    EXPECT_EQ(ini_.StoreSerialInterfaceConfig(rs232_st{115200, STOPBITS_TWO, 7, PARITY_EVEN, FLOW_XONXOFF}, 0), 0);
    EXPECT_EQ(ini_.StoreSerialInterfaceConfig(rs232_st{115200, STOPBITS_ONE, 8, PARITY_NONE, FLOW_RTSCTS}, 1), 0);
    EXPECT_EQ(ini_.StoreRemoteControlInterface(NETW_SERIAL_B), 0);
    ASSERT_EQ(printer.SetPaperSize(1), 0);
    ASSERT_EQ(printer.SetLogoPrintMode(0), 0);
    ASSERT_EQ(printer.SetPrinterName("QM-TONERIX"), 0);
    EXPECT_EQ(ini_.StorePrinterSettings(nullptr, nullptr), 0);
    EXPECT_EQ(ini_.StoreFileInfoLabel("Span", 4), 0);
    // Labels are numbered 0 to 4, so 5 is the first number refused.
    EXPECT_EQ(ini_.StoreFileInfoLabel("Span", 5), 1);
    // The largest value of the 16-bit field; it must neither turn negative nor be taken for out of
    // range when read back.
    EXPECT_EQ(ini_.StoreFrontConnectorThreshold(65535), 0);
    // Number -1 writes the name to all the keys, 0 to 19. It has to come before the single key 7,
    // which it would otherwise overwrite.
    EXPECT_EQ(ini_.SetEasyModeFileName("ALL.SET", -1), 0);
    EXPECT_EQ(ini_.SetEasyModeFileName("SEVEN.SET", 7), 0);
    EXPECT_EQ(ini_.StoreEasyModeState(1), 0);
    EXPECT_EQ(ini_.StoreLoadZoom(7), 0);
    // 12 is not kept: the file gets 10, while 11 is stored as it is further down.
    EXPECT_EQ(ini_.StoreBellcoreRev(12), 0);

    // Each line is searched for with its line end, so a longer value cannot pass for a shorter
    // one. The search does not check which section a key stands in.
    const std::string file = Read();
    for (const char* line : {
             "[Display ]\r\n", "Color Trace 1=10\r\n", "Color Trace 4=13\r\n", "DottedTrace=1\r\n", "Grid=0\r\n",
             "Event Bar Activated=0\r\n", "EventsBeforeOffset=1\r\n",
             "[RPG ]\r\n", "RPG turning right moves selection up=1\r\n",
             "[Language ]\r\n", "Language=13\r\n", "Length Unit=2\r\n",
             "[PowerOnSetting ]\r\n", "PowerOnSetting=POWER.SET\r\n", "QMIB Address=-5\r\n",
             "Serial A Baud Rate=49664\r\n", "Serial A Stop Bits=3\r\n", "Serial A Data Bits=7\r\n",
             "Serial A Parity Check=3\r\n", "Serial A Flow Control=2\r\n", "Serial B Baud Rate=49664\r\n",
             "Serial B Flow Control=3\r\n", "Remote Control Interface=3\r\n",
             "[Printer Settings]\r\n", "Print Trace=1\r\n", "Print Logo=0\r\n", "PaperSize=LETTER\r\n",
             "Default Printer=QM-TONERIX\r\n",
             "[Trace Info Labels]\r\n", "Trace Info Label 4=Span\r\n",
             "[Front Connector Check]\r\n", "Threshold=65535\r\n",
             "[EasyMode File Names]\r\n", "Softkey 0=ALL.SET\r\n", "Softkey 7=SEVEN.SET\r\n", "Softkey 19=ALL.SET\r\n",
             "Easy Mode Activated=1\r\n",
             "[File Information]\r\n", "LoadMarkerZoom=1\r\n", "BellcoreRevision=10\r\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(file.find("Softkey 20"), std::string::npos);
    EXPECT_EQ(file.find("External Printer"), std::string::npos);  // no names given

    // Read back, port B's 115200 too.
    rs232_st serial{};
    EXPECT_EQ(ini_.GetSerialInterfaceConfig(&serial, 1), 0);
    EXPECT_EQ(uint32_t{serial.baudRate}, 115200u);
    EXPECT_EQ(serial.flowControl, FLOW_RTSCTS);
    int i = 0;
    // The value read is the opposite of the one stored: a stored 1 comes back as 0, and a stored 0
    // as 1.
    EXPECT_EQ(ini_.GetUserDefinedRPGDirection(&i), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ini_.StoreUserDefinedRPGDirection(0), 0);
    EXPECT_EQ(ini_.GetUserDefinedRPGDirection(&i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(ini_.StoreBellcoreRev(11), 0);
    EXPECT_EQ(ini_.GetBellcoreRev(&i), 0);
    EXPECT_EQ(i, 11);
    int16_t address = 0;
    EXPECT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, -5);
    uint16_t threshold = 0;
    EXPECT_EQ(ini_.GetFrontConnectorThreshold(&threshold), 0);
    EXPECT_EQ(threshold, 65535);

    // The external printer is written when both names are given.
    ASSERT_EQ(printer.SetPrinterName("TPX-5510"), 0);
    EXPECT_EQ(ini_.StorePrinterSettings("Acme", "Laser 9"), 0);
    char maker[kDevIniPrinterTextSize], model[kDevIniPrinterTextSize];
    EXPECT_NE(Read().find("External Printer=Acme,Laser 9\r\n"), std::string::npos);
    EXPECT_NE(Read().find("Default Printer=INTERNAL\r\n"), std::string::npos);
    EXPECT_EQ(ini_.InitPrinterSettings(maker, model), 0);
    EXPECT_STREQ(maker, "Acme");
    EXPECT_STREQ(model, "Laser 9");
    char name[kPrinterNameSize];
    ASSERT_EQ(printer.GetPrinterName(name), 0);
    EXPECT_STREQ(name, "TPX-5510");
    EXPECT_EQ(printer.GetPaperSize(), 1);  // "LETTER" reads back as Letter
}

TEST_F(DevIni, UnknownKeysAndSectionsSurviveWrites)
{
    // Holds a comment, an unknown key inside a known section and a whole unknown section. The
    // sections for language and file information are absent, so the writes below also have to add
    // them.
    const std::string original =
        "; written by hand\r\n"
        "[Display ]\r\n"
        "Color Trace 1=2\r\n"
        "Brightness Memory=12\r\n"
        "\r\n"
        "[Vendor]\r\n"
        "Secret Mode=on\r\n";
    Write(original);
    EXPECT_EQ(ini_.StoreColors(), 0);
    EXPECT_EQ(ini_.StoreLengthUnit(LU_KFT), 0);
    EXPECT_EQ(ini_.StoreBellcoreRev(11), 0);
    const std::string file = Read();
    for (const char* kept : {"; written by hand\r\n", "Brightness Memory=12\r\n", "[Vendor]\r\n", "Secret Mode=on\r\n"})
        EXPECT_NE(file.find(kept), std::string::npos) << kept;
    EXPECT_NE(file.find("Color Trace 1=4\r\n"), std::string::npos);  // the record's default colour
    // A section that was missing is added with its exact name, trailing blank included, and the
    // key directly under it.
    EXPECT_NE(file.find("[Language ]\r\nLength Unit=1\r\n"), std::string::npos);
}

TEST_F(DevIni, FailedWritesAreReportedAndLeaveTheFile)
{
    Write(kEveryKey);
    CDisplayData display;
    CPrinterSettings printer;
    // The record is made to differ from the file, colour 14 against 3 and A4 against Letter, so a
    // write that got through would show in the text.
    ASSERT_EQ(display.SetTraceColor(14, 0), 0);
    ASSERT_EQ(printer.SetPaperSize(9), 0);

    // A file no write may change (as root too: the write runs as nobody).
    chmod(os::RootFolder().c_str(), 0755);
    chmod((os::RootFolder() + "/C").c_str(), 0755);
    chmod(folder_.c_str(), 0755);
    chmod(File().c_str(), 0444);
    // The folders let other users in but not create entries, so replacing the file fails as well
    // as writing into it. The new object needs no InitPath because the path is already set for the
    // process.
    const auto lengthUnit = testsupport::RunAsUnprivileged([] { return CDevIniData().StoreLengthUnit(LU_MI) == 0; });
    // An empty result is kept apart from a failed write, so that a child run that gave no answer
    // does not count as a refusal.
    ASSERT_TRUE(lengthUnit.has_value());
    EXPECT_FALSE(*lengthUnit);
    const auto printerKeys =
        testsupport::RunAsUnprivileged([] { return CDevIniData().StorePrinterSettings("New", "Maker") == 0; });
    ASSERT_TRUE(printerKeys.has_value());
    EXPECT_FALSE(*printerKeys);
    EXPECT_EQ(Read(), kEveryKey);

    // A disk that is full: no file may grow past 16 bytes.
    chmod(File().c_str(), 0644);
    // The limit is far below the size of the new text, so the write fails partway through. The old
    // file must still be complete afterwards, which rules out writing directly over it.
    const auto colours = testsupport::RunWithFileSizeLimit(16, [] { return CDevIniData().StoreColors() == 0; });
    ASSERT_TRUE(colours.has_value());
    EXPECT_FALSE(*colours);
    const auto easy = testsupport::RunWithFileSizeLimit(16, [] { return CDevIniData().SetEasyModeFileName("X", -1) == 0; });
    ASSERT_TRUE(easy.has_value());
    EXPECT_FALSE(*easy);
    EXPECT_EQ(Read(), kEveryKey);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_))
        ++entries;
    // The one entry allowed is DEVICE.INI itself.
    EXPECT_EQ(entries, 1u);  // no temporary file left behind

    // The same writes succeed where the file can be written.
    EXPECT_EQ(ini_.StoreColors(), 0);
    EXPECT_NE(Read().find("Color Trace 1=14\r\n"), std::string::npos);
}

}  // namespace

namespace {

// Values outside what their fields hold read as the defaults, never wrapped
// into the field.
TEST_F(DevIni, ValuesTheirFieldsCannotHoldReadAsTheDefaults)
{
    // Results are widened to 64 bits so that one table can hold both -32768 and 4294967295 without
    // a conversion changing them.
    struct Case {
        const char* line;            // in [PowerOnSetting ] unless it names its section
        std::function<int64_t(CDevIniData&)> get;
        int64_t expected;
    };
    auto address = [](CDevIniData& ini) {
        int16_t a = 0;
        ini.GetQMIBAddress(&a);
        return int64_t{a};
    };
    auto baudA = [](CDevIniData& ini) {
        rs232_st s{};
        ini.GetSerialInterfaceConfig(&s, 0);
        return int64_t{uint32_t{s.baudRate}};
    };
    auto dataBitsA = [](CDevIniData& ini) {
        rs232_st s{};
        ini.GetSerialInterfaceConfig(&s, 0);
        return int64_t{s.dataBits};
    };
    auto threshold = [](CDevIniData& ini) {
        uint16_t t = 0;
        ini.GetFrontConnectorThreshold(&t);
        return int64_t{t};
    };
    auto language = [](CDevIniData& ini) {
        otdr_language l{};
        ini.GetUserDefinedLanguage(&l);
        return int64_t{l};
    };
    // Starts at a unit that none of the rows expect, so an output left untouched fails.
    auto unit = [](CDevIniData& ini) {
        length_units u = LU_KFT;
        ini.GetLengthUnit(&u);
        return int64_t{u};
    };
    auto eventBar = [](CDevIniData& ini) {
        int on = 0;
        ini.GetEventBarState(&on);
        return int64_t{on};
    };
    // InitColors delivers into the shared record and not to the caller, so the value is fetched
    // through a separate display object.
    auto colour = [](CDevIniData& ini) {
        ini.InitColors();
        return int64_t{CDisplayData().GetTraceColor(0)};
    };
    // The rows sit on the edges of the fields: -32768 is accepted, 32768 is one too many and gives
    // 7. Cutting to the field's width would produce believable values instead: 65539 would become
    // 3 in 16 bits, and 258 would become 2 in 8 bits. A length unit of 7 fits its number type but
    // is no known unit, so it reads as kilometres.
    const Case cases[] = {
        {"QMIB Address=-2147483649", address, 7},
        {"QMIB Address=32768", address, 7},
        {"QMIB Address=-32768", address, -32768},
        {"Serial A Baud Rate=-1", baudA, 19200},
        {"Serial A Baud Rate=4294967296", baudA, 19200},
        {"Serial A Baud Rate=4294967295", baudA, 4294967295},
        {"Serial A Data Bits=256", dataBitsA, 8},
        {"[Front Connector Check]\r\nThreshold=65536", threshold, 30000},
        {"[Front Connector Check]\r\nThreshold=-1", threshold, 30000},
        {"[Language ]\r\nLanguage=258", language, 0},
        {"[Language ]\r\nLength Unit=7", unit, LU_KM},
        {"[Language ]\r\nLength Unit=2", unit, LU_MI},
        {"[Display ]\r\nEvent Bar Activated=99999999999", eventBar, 1},
        {"[Display ]\r\nColor Trace 1=65539", colour, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        // A row that begins with a bracket brings its own section; the others are put under the
        // power-on section. Each row replaces the whole file, so nothing carries over.
        Write(line.front() == '[' ? line + "\r\n" : "[PowerOnSetting ]\r\n" + line + "\r\n");
        EXPECT_EQ(c.get(ini_), c.expected);
    }
}

// A DEVICE.INI over 1 MiB is refused, once with a message: the defaults
// apply and a write leaves it as it was. Once it is small again it is read.
TEST_F(DevIni, AFileOverOneMebibyteIsRefusedWithAMessage)
{
    const std::string small = "[PowerOnSetting ]\r\nQMIB Address=3\r\n";
    // The valid address 3 stands at the very start, so reading 7 shows that the file is refused as
    // a whole and not read up to the limit. Using the current length in the key names makes each
    // padding key different.
    std::string large = small + "[Padding]\r\n";
    while (large.size() <= os::ini::kMaxFileSize)
        large += "Key" + std::to_string(large.size()) + "=" + std::string(100, 'x') + "\r\n";
    Write(large);
    // The capture spans two reads and one write, three occasions for the message.
    testing::internal::CaptureStderr();
    int16_t address = 0;
    EXPECT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, 7);
    int rev = 0;
    EXPECT_EQ(ini_.GetBellcoreRev(&rev), 0);
    EXPECT_EQ(rev, 10);
    EXPECT_EQ(ini_.StoreQMIBAddress(5), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("DEVICE.INI"), std::string::npos) << said;
    EXPECT_NE(said.find("the defaults apply"), std::string::npos) << said;
    // The first and the last occurrence are at the same place exactly when the text appears once.
    EXPECT_EQ(said.find("the defaults apply"), said.rfind("the defaults apply")) << "said more than once: " << said;
    EXPECT_EQ(Read(), large);

    // The refusal must not stick to the path: the smaller file is noticed and read by the same
    // object.
    Write(small);
    EXPECT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, 3);
}

// Read once, and again whenever the file has changed on disk: written in
// place by another program (same size, another time), or replaced.
TEST_F(DevIni, TheFileIsReadAgainWhenItChangesOnDisk)
{
    Write("[PowerOnSetting ]\r\nQMIB Address=3\r\n");
    int16_t address = 0;
    ASSERT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, 3);
    {
        // Opening for both input and output keeps the content, so one digit is replaced in place
        // and the size stays the same. The block closes the stream before the time is set.
        std::fstream f(File(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(Read().find('3')));
        f.put('4');
    }
    // The first entry leaves the access time alone and the second sets a fixed modification time.
    // Without it, both writes could carry the same time stamp and, with the size equal too, look
    // unchanged. That time lies in 2001, before the first write, so a different time has to be
    // enough, not just a newer one.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), later, 0), 0);
    ASSERT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, 4);
    // The object's own write also has to show in the next read, in place of the 4 it had read
    // before.
    ASSERT_EQ(ini_.StoreQMIBAddress(-9), 0);
    ASSERT_EQ(ini_.GetQMIBAddress(&address), 0);
    EXPECT_EQ(address, -9);
}

}  // namespace
