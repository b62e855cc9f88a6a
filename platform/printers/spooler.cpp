/*
 * Keeps printer and driver records in one text file that is read whole on every call, so nothing
 * is cached between calls. Queries go through Load and Parse and take no lock. Additions and
 * deletions check their arguments first, then pass an edit to Change, which locks, loads, applies
 * the edit in memory and writes the whole store back through Format. Parse and Format share the
 * field tables, which therefore define the file format. The state held in the process is the list
 * of refused operations, guarded by its own mutex.
 */
#include "platform/printers/spooler.h"

#include "platform/os/paths.h"
#include "platform/os/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace printers {
namespace {

// Guards g_refused, which a test may replace while other threads are changing the store.
std::mutex g_refusalLock;
std::vector<SpoolOperation> g_refused;

bool IsRefused(SpoolOperation op)
{
    std::lock_guard lock(g_refusalLock);
    return std::find(g_refused.begin(), g_refused.end(), op) != g_refused.end();
}

// Folds ASCII letters only, whatever the locale, so the bytes of accented or multi-byte characters
// must match exactly.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A value is one line of the store: a line break or another control
// character would start a field of its own.
bool Storable(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool LocalEnvironment(std::string_view environment)
{
    return environment.empty() || SameName(environment, kLocalEnvironment);
}

// The whole file in memory. The order of the vectors is the order in the file, and so the order in
// which records were added.
struct Store {
    std::vector<PrinterRecord> printers;
    std::vector<DriverRecord> drivers;
};

// The fields of the two records by their names in the store.
struct TextField {
    const char* key;
    std::string PrinterRecord::*member;
};
// Parse, Format and the check in AddPrinter all walk this table. A text member missing here is
// lost at the next change of the store, and renaming a key makes Parse pass over the values
// already stored under the old one.
constexpr TextField kPrinterTexts[] = {
    {"Name", &PrinterRecord::name},
    {"ShareName", &PrinterRecord::shareName},
    {"Port", &PrinterRecord::port},
    {"Driver", &PrinterRecord::driver},
    {"Comment", &PrinterRecord::comment},
    {"Location", &PrinterRecord::location},
    {"SepFile", &PrinterRecord::sepFile},
    {"PrintProcessor", &PrinterRecord::printProcessor},
    {"Datatype", &PrinterRecord::dataType},
    {"Parameters", &PrinterRecord::parameters},
};
struct NumberField {
    const char* key;
    uint32_t PrinterRecord::*member;
};
constexpr NumberField kPrinterNumbers[] = {
    {"Attributes", &PrinterRecord::attributes},
    {"Priority", &PrinterRecord::priority},
    {"DefaultPriority", &PrinterRecord::defaultPriority},
    {"StartTime", &PrinterRecord::startTime},
    {"UntilTime", &PrinterRecord::untilTime},
};
struct DriverField {
    const char* key;
    std::string DriverRecord::*member;
};
// The driver's version is missing here because it is a number; Parse and Format handle it by hand.
constexpr DriverField kDriverTexts[] = {
    {"Name", &DriverRecord::name},
    {"Environment", &DriverRecord::environment},
    {"DriverPath", &DriverRecord::driverPath},
    {"DataFile", &DriverRecord::dataFile},
    {"ConfigFile", &DriverRecord::configFile},
};

// Reads the leading decimal digits and ignores what follows: "12x" gives 12. Text without a
// number, or one too large for 32 bits such as "4294967296", gives 0, so a damaged field does not
// stop the rest from loading.
uint32_t Number(const std::string& text)
{
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for its own.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || v > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(v);
}

// Lines that are not understood (a damaged store) are passed over; a record
// without a name is dropped.
Store Parse(const std::string& text)
{
    Store store;
    // Tells which vector's last element receives the fields being read; None until a known heading
    // appears and after an unknown one.
    enum { None, Printer, Driver } current = None;
    std::istringstream in(text);
    std::string line;
    // Finishes the open record. It has to run before current changes or a new record is appended,
    // because it judges the record by back().
    auto close = [&] {
        if (current == Printer && store.printers.back().name.empty())
            store.printers.pop_back();
        if (current == Driver && store.drivers.back().name.empty())
            store.drivers.pop_back();
        current = None;
    };
    while (std::getline(in, line)) {
        // Accepts a store saved with CRLF line ends; the '\r' would otherwise become part of the
        // value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            close();  // an unknown heading ends the record too
            if (line == "[Printer]") {
                current = Printer;
                store.printers.emplace_back();
            } else if (line == "[Driver]") {
                current = Driver;
                store.drivers.emplace_back();
            }
            continue;
        }
        // Splits at the first '=', so a value may hold more of them: "Comment=a=b" gives the key
        // "Comment" and the value "a=b". When a key is repeated within a record, the last one
        // wins.
        const auto eq = line.find('=');
        if (current == None || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (current == Printer) {
            PrinterRecord& p = store.printers.back();
            for (const auto& f : kPrinterTexts)
                if (key == f.key)
                    p.*f.member = value;
            for (const auto& f : kPrinterNumbers)
                if (key == f.key)
                    p.*f.member = Number(value);
        } else {
            DriverRecord& d = store.drivers.back();
            for (const auto& f : kDriverTexts)
                if (key == f.key)
                    d.*f.member = value;
            if (key == "Version")
                d.version = Number(value);
        }
    }
    close();
    return store;
}

// Writes every field, empty ones too. Since a change rewrites the whole file, lines and headings
// that Parse passed over are gone afterwards.
std::string Format(const Store& store)
{
    std::ostringstream out;
    out << "; The instrument's printers and printer drivers.\n";
    for (const auto& p : store.printers) {
        out << "[Printer]\n";
        for (const auto& f : kPrinterTexts)
            out << f.key << '=' << p.*f.member << '\n';
        for (const auto& f : kPrinterNumbers)
            out << f.key << '=' << p.*f.member << '\n';
    }
    for (const auto& d : store.drivers) {
        out << "[Driver]\n";
        out << "Version=" << d.version << '\n';
        for (const auto& f : kDriverTexts)
            out << f.key << '=' << d.*f.member << '\n';
    }
    return out.str();
}

std::string SpoolerFolder()
{
    return os::RootFolder() + "/spooler";
}

// The store as it is now: empty when there is none yet.
std::optional<Store> Load()
{
    const int fd = open(SpoolerFile().c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file counts as an empty store. Any other error must be reported, or Change
    // would write a nearly empty store over one it could not read.
    if (fd < 0)
        return errno == ENOENT ? std::optional<Store>(Store{}) : std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The part already read is thrown away: parsed as a whole store, it would lose the
        // remaining records at the next change.
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return Parse(text);
}

// Holds the store's lock: changes of all processes one after the other.
class StoreLock {
public:
    StoreLock()
    {
        // The error is not examined here: if the folder is missing, the open below fails and
        // Held() returns false.
        std::error_code ec;
        std::filesystem::create_directories(SpoolerFolder(), ec);
        // The lock has a file of its own, which stays in place when the store is replaced and
        // exists before there is a store. Each StoreLock opens it anew, and flock treats separate
        // opens as rivals, so threads of one process exclude each other as well.
        fd_ = open((SpoolerFolder() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            int rc;
            do
                rc = flock(fd_, LOCK_EX);
            while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                close(fd_);
                fd_ = -1;
            }
        }
    }
    ~StoreLock()
    {
        if (fd_ >= 0)
            close(fd_);  // drops the lock
    }
    // A copy would close the same descriptor a second time.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Runs one read, edit and write cycle under the lock. The callback edits the loaded store and
// returns Ok to have it written; any other status discards its edits and is passed on. A callback
// must not start another Change: the inner StoreLock would wait for the outer one forever.
SpoolStatus Change(SpoolOperation op, const std::function<SpoolStatus(Store&)>& change)
{
    // Comes before the folder or lock file is touched. The callers check their arguments earlier
    // still, so an invalid record is reported as such even while the operation is refused.
    if (IsRefused(op))
        return SpoolStatus::Refused;
    StoreLock lock;
    if (!lock.Held())
        return SpoolStatus::StoreFailed;
    // Must follow the locking: a store loaded earlier could lack another process's change, and
    // writing it back would undo that change.
    auto store = Load();
    if (!store)
        return SpoolStatus::StoreFailed;
    const SpoolStatus status = change(*store);
    if (status != SpoolStatus::Ok)
        return status;
    return os::ReplaceTextFile(SpoolerFile(), Format(*store)) ? SpoolStatus::Ok : SpoolStatus::StoreFailed;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

std::string SpoolerFile()
{
    return SpoolerFolder() + "/printers.txt";
}

bool IsKnownPort(std::string_view port)
{
    // The colon is part of the name: "lpt1:" matches, "LPT1" does not.
    for (const char* known : {"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:", "FILE:"})
        if (SameName(port, known))
            return true;
    return false;
}

std::optional<std::vector<PrinterRecord>> SpooledPrinters()
{
    auto store = Load();
    if (!store)
        return std::nullopt;
    return std::move(store->printers);
}

std::optional<std::vector<DriverRecord>> SpooledDrivers()
{
    auto store = Load();
    if (!store)
        return std::nullopt;
    return std::move(store->drivers);
}

// nullopt stands both for an unknown name and for a store that cannot be read; SpooledPrinters
// tells the two apart.
std::optional<PrinterRecord> GetPrinter(std::string_view name)
{
    const auto store = Load();
    if (!store)
        return std::nullopt;
    for (const auto& p : store->printers)
        if (SameName(p.name, name))
            return p;
    return std::nullopt;
}

std::optional<DriverRecord> GetPrinterDriver(std::string_view name, std::string_view environment)
{
    if (!LocalEnvironment(environment))
        return std::nullopt;
    const auto store = Load();
    if (!store)
        return std::nullopt;
    for (const auto& d : store->drivers)
        if (SameName(d.name, name))
            return d;
    return std::nullopt;
}

SpoolStatus AddPrinterDriver(const DriverRecord& driver)
{
    if (!LocalEnvironment(driver.environment))
        return SpoolStatus::UnknownEnvironment;
    if (driver.name.empty() || driver.driverPath.empty())
        return SpoolStatus::InvalidRecord;
    for (const auto& f : kDriverTexts)
        if (!Storable(driver.*f.member))
            return SpoolStatus::InvalidRecord;
    return Change(SpoolOperation::AddPrinterDriver, [&](Store& store) {
        DriverRecord added = driver;
        // An empty or differently cased environment passes the check above, so the record is
        // stored with the one standard spelling.
        added.environment = kLocalEnvironment;
        auto it = std::find_if(store.drivers.begin(), store.drivers.end(),
                               [&](const DriverRecord& d) { return SameName(d.name, driver.name); });
        // An update overwrites the record in place, so the driver keeps its position in the list.
        if (it != store.drivers.end())
            *it = std::move(added);
        else
            store.drivers.push_back(std::move(added));
        return SpoolStatus::Ok;
    });
}

SpoolStatus DeletePrinterDriver(std::string_view name, std::string_view environment)
{
    if (!LocalEnvironment(environment))
        return SpoolStatus::UnknownEnvironment;
    return Change(SpoolOperation::DeletePrinterDriver, [&](Store& store) {
        auto it = std::find_if(store.drivers.begin(), store.drivers.end(),
                               [&](const DriverRecord& d) { return SameName(d.name, name); });
        if (it == store.drivers.end())
            return SpoolStatus::NotFound;
        // Printers refer to their driver by name alone, so deleting one in use would leave them
        // naming a driver that is not installed.
        const bool used = std::any_of(store.printers.begin(), store.printers.end(),
                                      [&](const PrinterRecord& p) { return SameName(p.driver, name); });
        if (used)
            return SpoolStatus::DriverInUse;
        store.drivers.erase(it);
        return SpoolStatus::Ok;
    });
}

SpoolStatus AddPrinter(const PrinterRecord& printer)
{
    // The spooler's own rule for printer names: no server separator, no comma.
    if (printer.name.empty() || printer.name.find_first_of("\\,") != std::string::npos)
        return SpoolStatus::InvalidRecord;
    for (const auto& f : kPrinterTexts)
        if (!Storable(printer.*f.member))
            return SpoolStatus::InvalidRecord;
    if (!IsKnownPort(printer.port))
        return SpoolStatus::UnknownPort;
    if (!SameName(printer.printProcessor, kPrintProcessor))
        return SpoolStatus::UnknownPrintProcessor;
    // Both lookups run under the lock, so no other process can add the same name or delete the
    // driver between the check and the write. A taken name is reported before an unknown driver.
    return Change(SpoolOperation::AddPrinter, [&](Store& store) {
        const bool exists = std::any_of(store.printers.begin(), store.printers.end(),
                                        [&](const PrinterRecord& p) { return SameName(p.name, printer.name); });
        if (exists)
            return SpoolStatus::AlreadyExists;
        const bool driverKnown = std::any_of(store.drivers.begin(), store.drivers.end(),
                                             [&](const DriverRecord& d) { return SameName(d.name, printer.driver); });
        if (!driverKnown)
            return SpoolStatus::UnknownDriver;
        store.printers.push_back(printer);
        return SpoolStatus::Ok;
    });
}

// Removes the printer's record alone; its driver stays installed and can then be deleted if no
// other printer names it.
SpoolStatus DeletePrinter(std::string_view name)
{
    return Change(SpoolOperation::DeletePrinter, [&](Store& store) {
        auto it = std::find_if(store.printers.begin(), store.printers.end(),
                               [&](const PrinterRecord& p) { return SameName(p.name, name); });
        if (it == store.printers.end())
            return SpoolStatus::NotFound;
        store.printers.erase(it);
        return SpoolStatus::Ok;
    });
}

// The new list replaces the old one entirely, so an empty list ends all refusals.
void SetTestRefusals(std::vector<SpoolOperation> refused)
{
    std::lock_guard lock(g_refusalLock);
    g_refused = std::move(refused);
}

}  // namespace printers
