#pragma once
// The instrument's own print spooler: the printers and printer drivers that
// the printer installation adds, with the records and refusals of the
// Windows spooler.
//
// They are kept in the data folder (OTDR_ROOT/spooler/printers.txt), never in
// the machine's print system, and ListPrinters lists them after the print
// system's queues. Every call reads the store anew, so all processes of an
// instrument see one spooler; changes are serialised between threads and
// processes and replace the store in one step.
//
// A driver here is its record only: no driver file is copied or checked.
// Every printer of this spooler offers the sizes an office printer driver of
// its time offers (Letter, Legal, Executive, A4, A5, B5).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printers {

// A printer as the spooler keeps it (the level-2 printer record, without the
// members that belong to a running spooler: status, jobs, device mode).
struct PrinterRecord {
    std::string name;
    std::string shareName;
    std::string port;
    std::string driver;
    std::string comment;
    std::string location;
    std::string sepFile;
    std::string printProcessor;
    std::string dataType;
    std::string parameters;
    uint32_t attributes = 0;
    uint32_t priority = 0;
    uint32_t defaultPriority = 0;
    uint32_t startTime = 0;  // minutes after midnight
    uint32_t untilTime = 0;

    bool operator==(const PrinterRecord&) const = default;
};

// A printer driver (the level-2 driver record).
struct DriverRecord {
    uint32_t version = 0;
    std::string name;
    std::string environment;  // empty: the local one
    std::string driverPath;
    std::string dataFile;
    std::string configFile;

    bool operator==(const DriverRecord&) const = default;
};

inline constexpr uint32_t kPrinterAttributeDirect = 2;   // no spooling: straight to the port
inline constexpr const char* kLocalEnvironment = "Windows 4.0";
inline constexpr const char* kPrintProcessor = "WinPrint";  // the one print processor

enum class SpoolStatus {
    Ok,
    NotFound,               // no printer or driver of that name
    AlreadyExists,          // a printer of that name is installed
    UnknownDriver,          // the printer names a driver that is not installed
    UnknownPort,
    UnknownPrintProcessor,
    UnknownEnvironment,
    DriverInUse,            // an installed printer still uses the driver
    InvalidRecord,          // empty or unstorable name, no driver file
    StoreFailed,            // the store could not be read or written
    Refused,                // the spooler would not (see SetTestRefusals)
};

// The store's file.
std::string SpoolerFile();

// Whether two printer, driver or port names are one: the spooler's names
// match case-insensitively (ASCII).
bool SameName(std::string_view a, std::string_view b);

// The ports a printer may print to: "LPT1:" to "LPT3:", "COM1:" to "COM4:"
// and "FILE:" (names match case-insensitively).
bool IsKnownPort(std::string_view port);

// Printers and drivers in the order they were added; nullopt when the store
// exists but cannot be read.
std::optional<std::vector<PrinterRecord>> SpooledPrinters();
std::optional<std::vector<DriverRecord>> SpooledDrivers();

// Names match case-insensitively, as the spooler's do.
std::optional<PrinterRecord> GetPrinter(std::string_view name);
std::optional<DriverRecord> GetPrinterDriver(std::string_view name, std::string_view environment = {});

// Adds a driver of the local environment, or replaces the one of its name
// (an update of a driver installs over it).
SpoolStatus AddPrinterDriver(const DriverRecord& driver);
SpoolStatus DeletePrinterDriver(std::string_view name, std::string_view environment = {});
SpoolStatus AddPrinter(const PrinterRecord& printer);
SpoolStatus DeletePrinter(std::string_view name);

// For tests, per process: the spooler refuses these operations (with
// Refused), as it does a printer that is busy, until the list is replaced.
enum class SpoolOperation { AddPrinterDriver, DeletePrinterDriver, AddPrinter, DeletePrinter };
void SetTestRefusals(std::vector<SpoolOperation> refused);

}  // namespace printers
