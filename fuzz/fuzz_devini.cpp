// Fuzz target of DEVICE.INI through the instrument settings' class.
//
// The input is DEVICE.INI. Every getter and every Init operation runs, as
// the user interface's start-up runs them, and then values go back through
// their setters, as the menus and dialogs store them, and are read again.
// What must hold:
// - each number is the file's when its field can hold it (a length unit
//   only 0..2), else the default (never a value wrapped into the field);
// - the Init operations give the data model what the file says, within
//   the record's fields (labels of at most 15 characters, one of the two
//   printers, one of the two papers);
// - what a setter stores reads back as the value it was given (a baud
//   rate as its low 16 bits, 115200 as 49664 and back on either port), and
//   changes no other value. Each setter writes the whole file again, which
//   takes most of a run: every sixteenth input (by its size) stores one
//   group of the values, the input picking which.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/printersettings.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/ini.h"
#include "platform/os/paths.h"

using fuzz::Finding;

namespace {

constexpr const char* kFolder = "C:\\QM6203";

// What the file says, as the getters and the Init operations gave it.
struct Settings {
    int eventBar = 0;
    int eventsBeforeOffset = 0;
    int startUpDone = 0;
    otdr_language language{};
    length_units unit{};
    std::string powerOn;
    int16_t busAddress = 0;
    rs232_st serial[2]{};
    netw_state remote{};
    uint16_t frontConnector = 0;
    std::string easy[kEasyModeKeys];
    int easyState = 0;
    int loadZoom = 0;
    int revision = 0;
    uint16_t colours[4]{};
    int dotted = 0;
    int grid = 0;
    std::string labels[5];
    PrinterSettings_st printer{};
    std::string maker, model;

    // The first value that differs, or null.
    const char* Diff(const Settings& o) const
    {
        for (int i = 0; i < kEasyModeKeys; ++i)
            if (easy[i] != o.easy[i])
                return "an Easy-mode name";
        for (int i = 0; i < 5; ++i)
            if (labels[i] != o.labels[i])
                return "a trace-information label";
        const std::pair<bool, const char*> fields[] = {
            {eventBar == o.eventBar, "the event bar"},
            {eventsBeforeOffset == o.eventsBeforeOffset, "the events before the offset"},
            {startUpDone == o.startUpDone, "the start-up marker"},
            {language == o.language, "the language"},
            {unit == o.unit, "the length unit"},
            {powerOn == o.powerOn, "the power-on setting"},
            {busAddress == o.busAddress, "the bus address"},
            {std::memcmp(serial, o.serial, sizeof serial) == 0, "a serial port"},
            {remote == o.remote, "the remote-control interface"},
            {frontConnector == o.frontConnector, "the front-connector threshold"},
            {easyState == o.easyState, "the Easy mode"},
            {loadZoom == o.loadZoom, "the marker zoom of a load"},
            {revision == o.revision, "the trace-file revision"},
            {std::memcmp(colours, o.colours, sizeof colours) == 0, "a trace colour"},
            {dotted == o.dotted, "the dotted lines"},
            {grid == o.grid, "the grid"},
            {std::memcmp(&printer, &o.printer, sizeof printer) == 0, "the printer settings"},
            {maker == o.maker && model == o.model, "the external printer"},
        };
        for (const auto& [same, what] : fields)
            if (!same)
                return what;
        return nullptr;
    }
};

void Ok(int16_t status, const char* what)
{
    if (status != 0)
        Finding(std::string(what) + " failed");
}

Settings Read()
{
    CDevIniData ini;
    Settings s;
    Ok(ini.GetEventBarState(&s.eventBar), "GetEventBarState");
    s.eventsBeforeOffset = ini.GetEventsBeforeOffset();
    Ok(ini.GetUserDefinedRPGDirection(&s.startUpDone), "GetUserDefinedRPGDirection");
    Ok(ini.GetUserDefinedLanguage(&s.language), "GetUserDefinedLanguage");
    Ok(ini.GetLengthUnit(&s.unit), "GetLengthUnit");
    char text[kDevIniNameSize];
    std::memset(text, 0x55, sizeof text);
    Ok(ini.GetUserDefinedPowerOnSetting(text), "GetUserDefinedPowerOnSetting");
    if (!std::memchr(text, 0, sizeof text))
        Finding("the power-on setting's name fills its buffer without its end");
    s.powerOn = text;
    Ok(ini.GetQMIBAddress(&s.busAddress), "GetQMIBAddress");
    Ok(ini.GetSerialInterfaceConfig(&s.serial[0], 0), "GetSerialInterfaceConfig");
    Ok(ini.GetSerialInterfaceConfig(&s.serial[1], 1), "GetSerialInterfaceConfig");
    Ok(ini.GetRemoteControlInterface(&s.remote), "GetRemoteControlInterface");
    Ok(ini.GetFrontConnectorThreshold(&s.frontConnector), "GetFrontConnectorThreshold");
    for (uint16_t n = 0; n < kEasyModeKeys; ++n) {
        std::memset(text, 0x55, sizeof text);
        Ok(ini.GetEasyModeFileName(text, n), "GetEasyModeFileName");
        if (!std::memchr(text, 0, sizeof text))
            Finding("an Easy-mode name fills its buffer without its end");
        s.easy[n] = text;
    }
    Ok(ini.GetEasyModeState(&s.easyState), "GetEasyModeState");
    s.loadZoom = ini.GetLoadZoom();
    Ok(ini.GetBellcoreRev(&s.revision), "GetBellcoreRev");

    // The groups through the data model, as the start-up copies them.
    Ok(ini.InitColors(), "InitColors");
    CDisplayData display;
    for (int16_t slot = 0; slot < 4; ++slot)
        s.colours[slot] = display.GetTraceColor(slot);
    s.dotted = display.GetDottedLines(0);
    for (int16_t slot = 1; slot < 4; ++slot)
        if (display.GetDottedLines(slot) != s.dotted)
            Finding("the dotted lines differ between the slots");
    s.grid = CDeviceSettings().GetGrid();
    Ok(ini.InitTraceInfoLabels(), "InitTraceInfoLabels");
    CDocumentary doc;
    for (uint16_t n = 0; n < 5; ++n) {
        char label[64];
        std::memset(label, 0x55, sizeof label);
        Ok(doc.GetCommentLabel(label, n), "GetCommentLabel");
        if (strnlen(label, sizeof label) > 15)
            Finding("a trace-information label holds more than 15 characters");
        s.labels[n] = label;
    }
    char maker[kDevIniPrinterTextSize], model[kDevIniPrinterTextSize];
    Ok(ini.InitPrinterSettings(maker, model), "InitPrinterSettings");
    s.maker = maker;
    s.model = model;
    Ok(CPrinterSettings().GetPrinterSettings(&s.printer), "GetPrinterSettings");
    const std::string name(s.printer.printerName, strnlen(s.printer.printerName, sizeof s.printer.printerName));
    if (name != kInternalPrinterName && name != "QM-TONERIX")
        Finding("the printer is neither of the two: " + name);
    if (s.printer.paperSize != 1 && s.printer.paperSize != 9)
        Finding("the paper is neither A4 nor Letter");
    return s;
}

// The numbers as the file holds them: the file's when the field holds it.
struct Number {
    const char* section;
    const char* key;
    int64_t defaultValue, low, high;
    std::function<int64_t(const Settings&)> got;
};

void CheckNumbers(const std::string& file, const Settings& s)
{
    const Number numbers[] = {
        {"Display ", "Event Bar Activated", 1, INT32_MIN, INT32_MAX, [](const Settings& v) { return v.eventBar; }},
        {"Display ", "EventsBeforeOffset", 1, INT32_MIN, INT32_MAX,
         [](const Settings& v) { return v.eventsBeforeOffset; }},
        {"Language ", "Language", 0, 0, UINT8_MAX, [](const Settings& v) { return v.language; }},
        {"Language ", "Length Unit", 0, 0, LU_MI, [](const Settings& v) { return v.unit; }},
        {"PowerOnSetting ", "QMIB Address", 7, INT16_MIN, INT16_MAX, [](const Settings& v) { return v.busAddress; }},
        {"PowerOnSetting ", "Serial A Stop Bits", 1, 0, UINT8_MAX, [](const Settings& v) { return v.serial[0].stopBits; }},
        {"PowerOnSetting ", "Serial B Data Bits", 8, 0, UINT8_MAX, [](const Settings& v) { return v.serial[1].dataBits; }},
        {"PowerOnSetting ", "Remote Control Interface", 1, 0, UINT8_MAX, [](const Settings& v) { return v.remote; }},
        {"Front Connector Check", "Threshold", 30000, 0, UINT16_MAX, [](const Settings& v) { return v.frontConnector; }},
        {"EasyMode File Names", "Easy Mode Activated", 0, INT32_MIN, INT32_MAX,
         [](const Settings& v) { return v.easyState; }},
        {"File Information", "LoadMarkerZoom", 0, INT32_MIN, INT32_MAX, [](const Settings& v) { return v.loadZoom; }},
        {"File Information", "BellcoreRevision", 10, INT32_MIN, INT32_MAX, [](const Settings& v) { return v.revision; }},
        {"Display ", "Color Trace 3", 0, 0, UINT16_MAX, [](const Settings& v) { return v.colours[2]; }},
        {"Printer Settings", "Print Logo", 1, 0, UINT8_MAX, [](const Settings& v) { return v.printer.printLogo; }},
    };
    for (const Number& n : numbers) {
        const auto v = os::ini::GetNumber(file, n.section, n.key);
        const int64_t expected = v && *v >= n.low && *v <= n.high ? *v : n.defaultValue;
        if (n.got(s) != expected)
            Finding(std::string("[") + n.section + "] " + n.key + " reads " + std::to_string(n.got(s)) +
                    " where the file holds " + (v ? std::to_string(*v) : "nothing"));
    }
}

// Port B as port A: a stored 49664 is 115200, so that 115200 set on either
// port reads back as set.
uint32_t StoredRate(uint32_t rate)
{
    const uint32_t low = rate & 0xFFFF;
    return low == (115200 & 0xFFFF) ? 115200 : low;
}

// The setters in groups, as the menus and dialogs store them: each group
// with the values it stores (copied from one reading into another).
struct Group {
    void (*store)(CDevIniData& ini, const Settings& s);
    void (*values)(const Settings& from, Settings& to);
};

const Group kGroups[] = {
    {[](CDevIniData& ini, const Settings& s) {
         Ok(ini.StoreEventBarState(s.eventBar), "StoreEventBarState");
         Ok(ini.StoreEventsBeforeOffset(s.eventsBeforeOffset), "StoreEventsBeforeOffset");
         Ok(ini.StoreColors(), "StoreColors");
     },
     [](const Settings& f, Settings& t) {
         t.eventBar = f.eventBar;
         t.eventsBeforeOffset = f.eventsBeforeOffset;
         std::memcpy(t.colours, f.colours, sizeof t.colours);
         t.dotted = f.dotted;
         t.grid = f.grid;
     }},
    {[](CDevIniData& ini, const Settings& s) {
         Ok(ini.StoreUserDefinedLanguage(s.language), "StoreUserDefinedLanguage");
         Ok(ini.StoreLengthUnit(s.unit), "StoreLengthUnit");
         // Its getter inverts what was stored.
         Ok(ini.StoreUserDefinedRPGDirection(s.startUpDone ? 0 : 1), "StoreUserDefinedRPGDirection");
     },
     [](const Settings& f, Settings& t) {
         t.language = f.language;
         t.unit = f.unit;
         t.startUpDone = f.startUpDone;
     }},
    {[](CDevIniData& ini, const Settings& s) {
         Ok(ini.StoreUserDefinedPowerOnSetting(s.powerOn.c_str()), "StoreUserDefinedPowerOnSetting");
         Ok(ini.StoreQMIBAddress(s.busAddress), "StoreQMIBAddress");
         Ok(ini.StoreRemoteControlInterface(s.remote), "StoreRemoteControlInterface");
         Ok(ini.StoreFrontConnectorThreshold(s.frontConnector), "StoreFrontConnectorThreshold");
     },
     [](const Settings& f, Settings& t) {
         t.powerOn = f.powerOn;
         t.busAddress = f.busAddress;
         t.remote = f.remote;
         t.frontConnector = f.frontConnector;
     }},
    {[](CDevIniData& ini, const Settings& s) {
         Ok(ini.StoreSerialInterfaceConfig(s.serial[0], 0), "StoreSerialInterfaceConfig");
         Ok(ini.StoreSerialInterfaceConfig(s.serial[1], 1), "StoreSerialInterfaceConfig");
     },
     [](const Settings& f, Settings& t) { std::memcpy(t.serial, f.serial, sizeof t.serial); }},
    {[](CDevIniData& ini, const Settings& s) {
         for (int16_t n = 0; n < kEasyModeKeys; ++n)
             Ok(ini.SetEasyModeFileName(s.easy[n].c_str(), n), "SetEasyModeFileName");
         Ok(ini.StoreEasyModeState(s.easyState), "StoreEasyModeState");
     },
     [](const Settings& f, Settings& t) {
         for (int n = 0; n < kEasyModeKeys; ++n)
             t.easy[n] = f.easy[n];
         t.easyState = f.easyState;
     }},
    {[](CDevIniData& ini, const Settings& s) {
         Ok(ini.StoreLoadZoom(s.loadZoom), "StoreLoadZoom");
         Ok(ini.StoreBellcoreRev(s.revision), "StoreBellcoreRev");
         for (uint16_t n = 0; n < 5; ++n)
             Ok(ini.StoreFileInfoLabel(s.labels[n].c_str(), n), "StoreFileInfoLabel");
     },
     [](const Settings& f, Settings& t) {
         t.loadZoom = f.loadZoom;
         t.revision = f.revision;
         for (int n = 0; n < 5; ++n)
             t.labels[n] = f.labels[n];
     }},
    {[](CDevIniData& ini, const Settings& s) {
         Ok(ini.StorePrinterSettings(s.maker.c_str(), s.model.c_str()), "StorePrinterSettings");
     },
     [](const Settings& f, Settings& t) {
         t.maker = f.maker;
         t.model = f.model;
     }},
};

// What reading the stored values must give back: the flags the setters
// keep as 1 or 0, the rates as their low 16 bits, the revision as 10 or 11.
Settings AsStored(Settings s)
{
    auto word = [](int v) { return static_cast<int>(static_cast<uint16_t>(v)); };
    s.eventBar = word(s.eventBar);
    s.eventsBeforeOffset = s.eventsBeforeOffset ? 1 : 0;
    s.easyState = word(s.easyState);
    s.loadZoom = s.loadZoom ? 1 : 0;
    s.revision = s.revision == 11 ? 11 : 10;
    for (int port = 0; port < 2; ++port)
        s.serial[port].baudRate = StoredRate(s.serial[port].baudRate);
    // An external printer without a maker or a model is not written.
    return s;
}

// The reader keeps the parse of the file it read last. A run ends with the
// file gone and read once more, so that the parse goes and the run frees all
// it allocated: libFuzzer runs an input that leaves more allocations than it
// found a second time, to look for a leak.
struct Forget {
    const std::string& file;
    ~Forget()
    {
        std::remove(file.c_str());
        os::ini::GetString(file, "", "", "");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    static const std::string file = [] {
        std::filesystem::create_directories(os::RootFolder() + "/C/QM6203");
        CDevIniData().InitPath(kFolder);
        return *os::MapPath("C:\\QM6203\\DEVICE.INI");
    }();
    fuzz::WriteFile(file, data, size);
    fuzz::Settle(file);
    const Forget forget{file};

    const Settings read = Read();
    CheckNumbers(file, read);
    if (size % 16 != 0)
        return 0;
    const std::size_t group = size / 16 % std::size(kGroups);
    {
        CDevIniData ini;
        kGroups[group].store(ini, read);
    }
    fuzz::Settle(file);
    const Settings again = Read();
    Settings expected = read;
    kGroups[group].values(AsStored(read), expected);
    if (group == std::size(kGroups) - 1 && (read.maker.empty() || read.model.empty())) {
        // The printer not written: the file's text stays, and with it what it
        // splits into.
        expected.maker = again.maker;
        expected.model = again.model;
    }
    if (const char* what = expected.Diff(again))
        Finding(std::string(what) + " reads back otherwise after it was stored");
    return 0;
}
