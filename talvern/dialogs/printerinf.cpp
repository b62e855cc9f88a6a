#include "talvern/dialogs/printerinf.h"

#include "platform/os/ini.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"
#include "platform/printers/spooler.h"
#include "talvern/shell/okbox.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr const char* kInfFiles[] = {"MSPRINT.INF", "MSPRINT2.INF"};
constexpr int kLineBuffer = 127;     // pieces of at most 126 characters
constexpr std::size_t kValueSize = 32;  // profile values of at most 31 characters
constexpr uint32_t kDriverVersion = 0x400;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenInf(const char* name)
{
    const auto path = os::MapPath(InfFolder() + name);
    if (!path)
        return nullptr;
    return File(os::OpenPlainStream(*path, "r"));
}

// The next piece of a line, as fgets gives it: up to the line end or 126
// characters, whichever comes first.
bool NextPiece(FILE* f, std::string& piece)
{
    char buf[kLineBuffer];
    if (!std::fgets(buf, sizeof buf, f))
        return false;
    piece = buf;
    return true;
}

bool BeginsWith(const std::string& piece, std::string_view text)
{
    return std::string_view(piece).substr(0, text.size()) == text;
}

// Moves past the piece that begins with `header`; false when there is none.
bool FindSection(FILE* f, std::string_view header)
{
    std::string piece;
    while (NextPiece(f, piece))
        if (BeginsWith(piece, header))
            return true;
    return false;
}

// The quoted names from here to the next section or the end of the file.
void AppendQuotedNames(FILE* f, std::vector<std::string>& names)
{
    std::string piece;
    while (NextPiece(f, piece)) {
        if (BeginsWith(piece, "["))
            return;
        if (!BeginsWith(piece, "\""))
            continue;
        const auto close = piece.find('"', 1);
        if (close != std::string::npos)
            names.push_back(piece.substr(1, close - 1));
    }
}

std::string ProfileValue(const std::string& file, const std::string& section, const std::string& key)
{
    return os::ini::GetString(file, section, key, "", kValueSize);
}

// Where the model is installed from: the INF file that has its entry and
// the files its install section names.
struct InstallSource {
    std::string section;
    std::string driverFile;
    std::string dataFile;
};

std::optional<InstallSource> FindInstallSource(const std::string& manufacturer, const std::string& model)
{
    const std::string key = "\"" + model + "\"";
    std::string file;
    std::string entry;
    for (const char* name : kInfFiles) {
        const auto path = os::MapPath(InfFolder() + name);
        if (!path)
            continue;
        entry = ProfileValue(*path, manufacturer, key);
        if (!entry.empty()) {
            file = *path;
            break;
        }
    }
    if (entry.empty())
        return std::nullopt;
    InstallSource source;
    source.section = entry.substr(0, entry.find(','));
    source.driverFile = ProfileValue(file, source.section, "DriverFile");
    source.dataFile = ProfileValue(file, source.section, "DataFile");
    const std::string dataSection = ProfileValue(file, source.section, "DataSection");
    if (!dataSection.empty()) {
        if (source.driverFile.empty())
            source.driverFile = ProfileValue(file, dataSection, "DriverFile");
        if (source.dataFile.empty())
            source.dataFile = ProfileValue(file, dataSection, "DataFile");
    }
    return source;
}

}  // namespace

std::string WindowsDirectory()
{
    return "C:\\WIN95\\";
}

std::string InfFolder()
{
    return WindowsDirectory() + "INF\\";
}

std::vector<std::string> ReadInfManufacturers()
{
    std::vector<std::string> names;
    for (const char* name : kInfFiles) {
        File f = OpenInf(name);
        if (!f || !FindSection(f.get(), "[Manufacturer]"))
            continue;
        AppendQuotedNames(f.get(), names);
    }
    return names;
}

std::vector<std::string> ReadInfModels(const std::string& manufacturer)
{
    std::vector<std::string> models;
    const std::string header = "[" + manufacturer + "]";
    for (const char* name : kInfFiles) {
        File f = OpenInf(name);
        if (!f || !FindSection(f.get(), header))
            continue;
        AppendQuotedNames(f.get(), models);
        break;
    }
    return models;
}

int InstallPrinterFromInf(const std::string& manufacturer, const std::string& model)
{
    // The entry is looked up before anything is removed, so that a model
    // without one leaves the installed printer in place.
    const auto source = FindInstallSource(manufacturer, model);
    if (!source)
        return 0;

    if (const auto old = printers::GetPrinter(kInstalledPrinterName)) {
        if (printers::DeletePrinter(kInstalledPrinterName) != printers::SpoolStatus::Ok)
            return 0;
        // Another printer may still use the old driver; it then stays.
        printers::DeletePrinterDriver(old->driver);
    }

    printers::DriverRecord driver;
    driver.version = kDriverVersion;
    driver.name = model;
    driver.driverPath = source->driverFile.empty() ? source->section : source->driverFile;
    driver.dataFile = source->dataFile.empty() ? source->section : source->dataFile;
    driver.configFile = driver.driverPath;
    // A driver that cannot be added may be installed already: the printer
    // is still tried.
    printers::AddPrinterDriver(driver);

    printers::PrinterRecord printer;
    printer.name = kInstalledPrinterName;
    printer.port = kInstalledPrinterPort;
    printer.driver = model;
    printer.printProcessor = printers::kPrintProcessor;
    printer.dataType = "RAW";
    printer.attributes = printers::kPrinterAttributeDirect;
    printer.priority = 99;
    printer.defaultPriority = 0;
    // The spooler's store is on disk once the call returns: there is no
    // registry to flush.
    return printers::AddPrinter(printer) == printers::SpoolStatus::Ok ? 1 : 0;
}

bool IsAdvancedWizardRow(std::string_view row)
{
    return row.find(kAdvancedWizardRow) != std::string_view::npos;
}

QString AdvancedWizardText()
{
    return QStringLiteral("The Win95 Advanced Wizard is not available on this instrument: nothing was started. "
                          "Choose the printer's manufacturer and model from the lists.");
}

void ShowAdvancedWizardBox()
{
    ShowOkBox(AdvancedWizardText(), QStringLiteral("Printer Setup"));
}
