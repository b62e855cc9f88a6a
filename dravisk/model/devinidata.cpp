/*
 * Moves settings between DEVICE.INI and the program. InitPath has to come first: until it has set
 * a folder, reads give their defaults and writes fail. Each access looks the file up again through
 * IniFile and then goes through the typed read and write helpers, which settle ranges, defaults
 * and text lengths in one place. Some methods hand single values to the caller; those for colors,
 * printer and trace labels instead load the file's values into the shared records through the data
 * objects, and the color and printer settings are also saved from there.
 */
#include "dravisk/model/devinidata.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <limits>
#include <string>
#include <type_traits>

#include "dravisk/model/dataobject.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/displaydata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/printersettings.h"
#include "platform/os/ini.h"
#include "platform/os/paths.h"

namespace {

// Section names carry their trailing blanks: files written by the instrument
// have them, and "[Display]" would be another section.
constexpr const char* kDisplay = "Display ";
constexpr const char* kRpg = "RPG ";
constexpr const char* kLanguage = "Language ";
constexpr const char* kPowerOn = "PowerOnSetting ";
constexpr const char* kPrinter = "Printer Settings";
constexpr const char* kLabels = "Trace Info Labels";
constexpr const char* kFrontConnector = "Front Connector Check";
constexpr const char* kEasyMode = "EasyMode File Names";
constexpr const char* kFileInfo = "File Information";

constexpr const char* kColorKeys[4] = {"Color Trace 1", "Color Trace 2", "Color Trace 3", "Color Trace 4"};
constexpr const char* kLabelDefaults[5] = {"Cable ID", "Fiber ID", "Orig. Loc.", "Term. Loc.", "Operator"};
constexpr std::size_t kLabelSize = 16;  // 15 characters
constexpr std::size_t kMaxFolder = 248;

// The key names of one serial port; kSerial holds one set for each port, so both ports run through
// the same code.
struct SerialKeys {
    const char* baud;
    const char* stopBits;
    const char* dataBits;
    const char* parity;
    const char* flow;
};
constexpr SerialKeys kSerial[2] = {
    {"Serial A Baud Rate", "Serial A Stop Bits", "Serial A Data Bits", "Serial A Parity Check",
     "Serial A Flow Control"},
    {"Serial B Baud Rate", "Serial B Stop Bits", "Serial B Data Bits", "Serial B Parity Check",
     "Serial B Flow Control"},
};
constexpr uint8_t kDefaultDataBits = 8;
// The file keeps the low 16 bits of a rate: 115200 is stored as 49664.
constexpr int32_t kStored115200 = 115200 & 0xFFFF;

constexpr const char* kPrintFlagKeys[5] = {"Print Trace", "Print Eventtable", "Print Marker",
                                           "Print Meas. Parameters", "Print Logo"};
constexpr const char* kInternalKeyword = "INTERNAL";
constexpr const char* kExternalPrinterName = "QM-TONERIX";

// The folder as given, and whether it is one of this system's folders.
struct IniPath {
    std::mutex lock;
    std::string folder;
    // Set when the folder starts with '/'. Such a folder is searched directly; any other is
    // treated as a backslash path and mapped.
    bool native = false;
    bool set = false;
};

IniPath& Path()
{
    static IniPath* path = new IniPath;  // never freed: used until the process ends
    return *path;
}

// The file's name on this system, looked up anew each time (names resolve
// case-insensitively, and the file may appear after the path was set).
std::optional<std::string> IniFile()
{
    IniPath& p = Path();
    // Held through the lookup as well, so that InitPath cannot replace the folder while it is
    // being used.
    std::lock_guard lock(p.lock);
    if (!p.set)
        return std::nullopt;
    if (p.native)
        return os::NameInFolder(p.folder, "DEVICE.INI");
    // The longest folder fits: 248 characters, 11 for "\DEVICE.INI" and the NUL make 260 of the
    // 264 bytes. Raising kMaxFolder keeps that margin, a longer file name uses it up.
    char text[kMaxFolder + 16];
    std::snprintf(text, sizeof text, "%s\\DEVICE.INI", p.folder.c_str());
    return os::MapPath(text);
}

// A file the settings cannot be read from is said once for each state of
// it on disk; its values read as their defaults.
void ReportRefusal(const std::string& file)
{
    if (auto why = os::ini::TakeRefusal(file))
        GenerateError(("DEVICE.INI: " + *why + "; the defaults apply").c_str());
}

// A number of the file for a field of type T: the default when the key is
// missing or its value lies outside what T holds (never wrapped into it).
template <typename T>
T ReadIn(const char* section, const char* key, T defaultValue)
{
    using Range = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    const auto file = IniFile();
    if (!file)
        return defaultValue;
    const auto value = os::ini::GetNumber(*file, section, key);
    ReportRefusal(*file);
    // For a uint8_t field, 256 gives the default; a plain cast would have turned it into 0. An
    // enumeration is checked only for what its underlying type holds, not for being one of its
    // named values.
    if (!value || *value < std::numeric_limits<Range>::min() || *value > std::numeric_limits<Range>::max())
        return defaultValue;
    return static_cast<T>(*value);
}

int32_t ReadInt(const char* section, const char* key, int32_t defaultValue)
{
    return ReadIn<int32_t>(section, key, defaultValue);
}

std::string ReadText(const char* section, const char* key, const char* defaultValue, std::size_t size)
{
    const auto file = IniFile();
    // Cut like a text from a file would have to be for a buffer of this size: the last byte is
    // left for the NUL.
    if (!file)
        return std::string(defaultValue).substr(0, size - 1);
    std::string text = os::ini::GetString(*file, section, key, defaultValue, size);
    ReportRefusal(*file);
    return text;
}

bool WriteNumber(const char* section, const char* key, int64_t value)
{
    const auto file = IniFile();
    return file && os::ini::WriteInt(*file, section, key, value);
}

// The setters taking an int or an enumeration store its low 16 bits.
bool WriteWord(const char* section, const char* key, int64_t value)
{
    // -1 is stored as 65535 and 115200 as 49664. A field that can be negative therefore needs
    // WriteNumber, or its value would not come back.
    return WriteNumber(section, key, value & 0xFFFF);
}

bool WriteText(const char* section, const char* key, const char* value)
{
    const auto file = IniFile();
    // A null value fails here before anything is written; an empty text is passed on.
    return value && file && os::ini::WriteString(*file, section, key, value);
}

int16_t Status(bool ok)
{
    return ok ? 0 : 1;
}

// The getters giving one number of the file: 1 for a null out, else 0 (a
// missing key or file, or a value the field cannot hold, gives the default).
template <typename T>
int16_t ReadInto(T* out, const char* section, const char* key, T defaultValue)
{
    if (!out)
        return 1;
    *out = ReadIn<T>(section, key, defaultValue);
    // A default counts as success, so callers cannot tell from the result whether the key was in
    // the file.
    return 0;
}

void CopyOut(char* out, const std::string& text, std::size_t size)
{
    // The size includes the NUL: with 16, at most 15 characters are copied. It must be at least 1,
    // because size - 1 is unsigned, and out must have room for all of it.
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string EasyModeKey(int n)
{
    char key[32];
    std::snprintf(key, sizeof key, "%s%d", "Softkey ", n);
    return key;
}

}  // namespace

int16_t CDevIniData::InitPath(const char* folder)
{
    // A refused folder leaves the one set earlier in force.
    if (!folder || std::strlen(folder) > kMaxFolder)
        return 1;
    IniPath& p = Path();
    std::lock_guard lock(p.lock);
    p.folder = folder;
    p.native = folder[0] == '/';
    if (p.native) {
        // "/data//" becomes "/data", while "/" alone stays, since the loop stops at one character.
        while (p.folder.size() > 1 && p.folder.back() == '/')
            p.folder.pop_back();
    }
    p.set = true;
    return 0;
}

int16_t CDevIniData::InitColors()
{
    CDisplayData display;
    CDeviceSettings device;
    bool ok = true;
    // The setter stands before "&& ok" so that it runs even after an earlier failure: one slot
    // that cannot be set does not keep the others from getting their color.
    for (int16_t slot = 0; slot < 4; ++slot)
        ok = display.SetTraceColor(ReadIn<uint16_t>(kDisplay, kColorKeys[slot], 0), slot) == 0 && ok;
    // The file has one switch for dotted lines, which goes to all four slots; StoreColors takes it
    // back from slot 0 alone.
    const int dotted = ReadInt(kDisplay, "DottedTrace", 0);
    for (int16_t slot = 0; slot < 4; ++slot)
        ok = display.SetDottedLines(dotted, slot) == 0 && ok;
    ok = device.SetGrid(ReadInt(kDisplay, "Grid", 1)) == 0 && ok;
    return Status(ok);
}

int16_t CDevIniData::StoreColors()
{
    CDisplayData display;
    CDeviceSettings device;
    // Unlike loading, storing stops at the first failed write. The keys written before it keep
    // their new values.
    for (int16_t slot = 0; slot < 4; ++slot) {
        if (!WriteWord(kDisplay, kColorKeys[slot], display.GetTraceColor(slot)))
            return 1;
    }
    return Status(WriteWord(kDisplay, "DottedTrace", display.GetDottedLines(0)) &&
                  WriteWord(kDisplay, "Grid", device.GetGrid()));
}

int16_t CDevIniData::GetEventBarState(int* out)
{
    return ReadInto(out, kDisplay, "Event Bar Activated", 1);
}

int16_t CDevIniData::StoreEventBarState(int on)
{
    return Status(WriteWord(kDisplay, "Event Bar Activated", on));
}

int CDevIniData::GetEventsBeforeOffset()
{
    return ReadInt(kDisplay, "EventsBeforeOffset", 1);
}

int16_t CDevIniData::StoreEventsBeforeOffset(int on)
{
    // Any value other than 0 is stored as 1, so a negative one cannot reach the file.
    return Status(WriteNumber(kDisplay, "EventsBeforeOffset", on ? 1 : 0));
}

int16_t CDevIniData::GetUserDefinedRPGDirection(int* out)
{
    // The result is the reverse of the key: a positive number gives 0, while 0, a negative number
    // or a missing key gives 1.
    if (!out)
        return 1;
    *out = ReadInt(kRpg, "RPG turning right moves selection up", 0) > 0 ? 0 : 1;
    return 0;
}

int16_t CDevIniData::StoreUserDefinedRPGDirection(int value)
{
    return Status(WriteWord(kRpg, "RPG turning right moves selection up", value));
}

int16_t CDevIniData::GetUserDefinedLanguage(otdr_language* out)
{
    return ReadInto(out, kLanguage, "Language", otdr_language{0});
}

int16_t CDevIniData::StoreUserDefinedLanguage(otdr_language language)
{
    return Status(WriteWord(kLanguage, "Language", language));
}

int16_t CDevIniData::GetLengthUnit(length_units* out)
{
    // ReadIn alone would let through any number the underlying type can hold, so the unit is
    // checked once more before it is handed out.
    if (!out)
        return 1;
    // Kilometres, kilofeet or miles; any other number is no unit at all.
    const auto unit = ReadIn<length_units>(kLanguage, "Length Unit", LU_KM);
    *out = unit <= LU_MI ? unit : LU_KM;
    return 0;
}

int16_t CDevIniData::StoreLengthUnit(length_units unit)
{
    return Status(WriteWord(kLanguage, "Length Unit", unit));
}

int16_t CDevIniData::GetUserDefinedPowerOnSetting(char* out)
{
    if (!out)
        return 1;
    // The caller's buffer must hold kDevIniNameSize bytes. Without the key it receives an empty
    // text.
    CopyOut(out, ReadText(kPowerOn, "PowerOnSetting", "", kDevIniNameSize), kDevIniNameSize);
    return 0;
}

int16_t CDevIniData::StoreUserDefinedPowerOnSetting(const char* name)
{
    return Status(WriteText(kPowerOn, "PowerOnSetting", name));
}

int16_t CDevIniData::GetQMIBAddress(int16_t* out)
{
    return ReadInto(out, kPowerOn, "QMIB Address", int16_t{7});
}

int16_t CDevIniData::StoreQMIBAddress(int16_t address)
{
    // Written with its sign. Through WriteWord, -1 would become 65535, which an int16_t cannot
    // hold, and the getter would answer with its default 7.
    return Status(WriteNumber(kPowerOn, "QMIB Address", address));
}

int16_t CDevIniData::GetSerialInterfaceConfig(rs232_st* out, int16_t port)
{
    if (!out)
        return 1;
    // Port 0 is serial port A; every other number, negative ones included, means port B.
    const SerialKeys& keys = kSerial[port == 0 ? 0 : 1];
    uint32_t baud = ReadIn<uint32_t>(kPowerOn, keys.baud, 19200);
    // Undoes the 16-bit storage of StoreSerialInterfaceConfig, where 115200 became 49664. A file
    // that holds the full 115200 is read correctly too, because the value is read as 32 bits.
    if (baud == kStored115200)
        baud = 115200;
    rs232_st config;
    config.baudRate = baud;
    config.stopBits = ReadIn<stop_bits>(kPowerOn, keys.stopBits, stop_bits{1});
    // 8 data bits when the file has none: the serial ports take 7 or 8 only,
    // and what is read here is written back as the port's setting.
    config.dataBits = ReadIn<uint8_t>(kPowerOn, keys.dataBits, kDefaultDataBits);
    config.parity = ReadIn<parity_check>(kPowerOn, keys.parity, parity_check{1});
    config.flowControl = ReadIn<flow_control>(kPowerOn, keys.flow, flow_control{1});
    std::memcpy(out, &config, sizeof config);
    return 0;
}

int16_t CDevIniData::StoreSerialInterfaceConfig(rs232_st config, int16_t port)
{
    const SerialKeys& keys = kSerial[port == 0 ? 0 : 1];
    // The chain ends at the first failed write, so a failure can leave the port with some new and
    // some old values in the file.
    return Status(WriteWord(kPowerOn, keys.baud, config.baudRate) &&
                  WriteWord(kPowerOn, keys.stopBits, config.stopBits) &&
                  WriteWord(kPowerOn, keys.dataBits, config.dataBits) &&
                  WriteWord(kPowerOn, keys.parity, config.parity) &&
                  WriteWord(kPowerOn, keys.flow, config.flowControl));
}

int16_t CDevIniData::GetRemoteControlInterface(netw_state* out)
{
    return ReadInto(out, kPowerOn, "Remote Control Interface", netw_state{1});
}

int16_t CDevIniData::StoreRemoteControlInterface(netw_state state)
{
    return Status(WriteWord(kPowerOn, "Remote Control Interface", state));
}

int16_t CDevIniData::InitPrinterSettings(char* maker, char* model)
{
    CPrinterSettings printer;
    PrinterSettings_st record;
    // The grid switch has no key: it keeps what the record holds.
    if (printer.GetPrinterSettings(&record) != 0)
        return 1;
    // Same order as kPrintFlagKeys, since the loop pairs the two by index; StorePrinterSettings
    // lists the flags in this order as well.
    uint8_t* flags[5] = {&record.printTrace, &record.printEvents, &record.printMarkers, &record.printParams,
                         &record.printLogo};
    for (int i = 0; i < 5; ++i)
        *flags[i] = ReadIn<uint8_t>(kPrinter, kPrintFlagKeys[i], 1);
    const std::string defaultPrinter = ReadText(kPrinter, "Default Printer", kInternalKeyword, kPrinterNameSize);
    // Only the exact keyword INTERNAL selects the internal printer. Any other text, whatever it
    // names, gives the one external printer name.
    const char* name = defaultPrinter == kInternalKeyword ? kInternalPrinterName : kExternalPrinterName;
    // The copy below leaves out the NUL, so this clearing is what ends the name and removes the
    // rest of a longer old one.
    std::memset(record.printerName, 0, sizeof record.printerName);
    std::memcpy(record.printerName, name, std::strlen(name));
    // Only the exact text "A4" gives 9; "LETTER" and anything else give 1.
    record.paperSize = ReadText(kPrinter, "PaperSize", "A4", 16) == "A4" ? 9 : 1;
    // This and the next switch have no key: each load sets them to 1, whatever the record held.
    record.printFullTrace = 1;
    record.internalLandscape = 1;

    // "maker,model"; a value without a comma is all maker.
    const std::string external = ReadText(kPrinter, "External Printer", "QM,QM InkRova 500", kDevIniPrinterTextSize);
    // The first comma divides the text: "QM,QM InkRova 500" gives the maker "QM" and the model "QM
    // InkRova 500". Later commas stay in the model. Without a comma, find returns npos and npos +
    // 1 wraps to 0, which would repeat the whole text as the model; hence the test below.
    const std::size_t comma = external.find(',');
    if (maker)
        CopyOut(maker, external.substr(0, comma), kDevIniPrinterTextSize);
    if (model)
        CopyOut(model, comma == std::string::npos ? std::string() : external.substr(comma + 1), kDevIniPrinterTextSize);
    // The maker and model are already filled in at this point, even if storing the record fails.
    return printer.SetPrinterSettings(&record);
}

int16_t CDevIniData::StorePrinterSettings(const char* maker, const char* model)
{
    CPrinterSettings printer;
    PrinterSettings_st record;
    // The values to save come from the shared record, so changes must have been set there first;
    // only the maker and model are passed in.
    if (printer.GetPrinterSettings(&record) != 0)
        return 1;
    const uint8_t flags[5] = {record.printTrace, record.printEvents, record.printMarkers, record.printParams,
                              record.printLogo};
    for (int i = 0; i < 5; ++i) {
        if (!WriteWord(kPrinter, kPrintFlagKeys[i], flags[i]))
            return 1;
    }
    // The reverse of the load: 1 is LETTER, and every other paper size is saved as A4.
    if (!WriteText(kPrinter, "PaperSize", record.paperSize == 1 ? "LETTER" : "A4"))
        return 1;
    // With either part missing or empty, the key keeps its old value and the rest is still saved.
    if (maker && model && *maker && *model) {
        std::string external = std::string(maker) + "," + model;
        if (!WriteText(kPrinter, "External Printer", external.c_str()))
            return 1;
    }
    // strnlen makes sure a NUL lies within the field before strcmp runs, which would otherwise
    // read past its end. A name that fills the whole field counts as external.
    const bool internal = strnlen(record.printerName, sizeof record.printerName) < sizeof record.printerName &&
                          std::strcmp(record.printerName, kInternalPrinterName) == 0;
    return Status(WriteText(kPrinter, "Default Printer", internal ? kInternalKeyword : kExternalPrinterName));
}

int16_t CDevIniData::InitTraceInfoLabels()
{
    CDocumentary doc;
    for (uint16_t n = 0; n < 5; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "Trace Info Label %u", static_cast<unsigned>(n));
        const std::string label = ReadText(kLabels, key, kLabelDefaults[n], kLabelSize);
        // The first label that is refused ends the loop with that result; the labels before it are
        // already set.
        if (const int16_t rc = doc.SetCommentLabel(label.c_str(), n); rc != 0)
            return rc;
    }
    return 0;
}

int16_t CDevIniData::StoreFileInfoLabel(const char* text, uint16_t n)
{
    // Labels are numbered 0 to 4, and the key must be spelled as in InitTraceInfoLabels, or the
    // stored label would never be loaded.
    if (n > 4)
        return 1;
    char key[32];
    std::snprintf(key, sizeof key, "Trace Info Label %u", static_cast<unsigned>(n));
    return Status(WriteText(kLabels, key, text));
}

int16_t CDevIniData::GetFrontConnectorThreshold(uint16_t* out)
{
    return ReadInto(out, kFrontConnector, "Threshold", uint16_t{30000});
}

int16_t CDevIniData::StoreFrontConnectorThreshold(uint16_t threshold)
{
    return Status(WriteNumber(kFrontConnector, "Threshold", threshold));
}

int16_t CDevIniData::GetEasyModeFileName(char* out, uint16_t n)
{
    if (!out)
        return 1;
    // n is not checked: a number without a key in the file simply gives an empty name.
    CopyOut(out, ReadText(kEasyMode, EasyModeKey(n).c_str(), "", kDevIniNameSize), kDevIniNameSize);
    return 0;
}

int16_t CDevIniData::SetEasyModeFileName(const char* name, int16_t n)
{
    // A negative n stands for all keys: the name goes to "Softkey 0" up to kEasyModeKeys - 1,
    // stopping at the first failed write.
    if (n >= 0)
        return Status(WriteText(kEasyMode, EasyModeKey(n).c_str(), name));
    for (int i = 0; i < kEasyModeKeys; ++i) {
        if (!WriteText(kEasyMode, EasyModeKey(i).c_str(), name))
            return 1;
    }
    return 0;
}

int16_t CDevIniData::GetEasyModeState(int* out)
{
    return ReadInto(out, kEasyMode, "Easy Mode Activated", 0);
}

int16_t CDevIniData::StoreEasyModeState(int on)
{
    return Status(WriteWord(kEasyMode, "Easy Mode Activated", on));
}

int CDevIniData::GetLoadZoom()
{
    return ReadInt(kFileInfo, "LoadMarkerZoom", 0);
}

int16_t CDevIniData::StoreLoadZoom(int on)
{
    return Status(WriteNumber(kFileInfo, "LoadMarkerZoom", on ? 1 : 0));
}

int16_t CDevIniData::GetBellcoreRev(int* out)
{
    return ReadInto(out, kFileInfo, "BellcoreRevision", 10);
}

int16_t CDevIniData::StoreBellcoreRev(int revision)
{
    // Only 10 and 11 can be stored, and 12 is saved as 10. The getter does not repeat this test
    // and hands out whatever number the file holds.
    return Status(WriteNumber(kFileInfo, "BellcoreRevision", revision == 11 ? 11 : 10));
}
