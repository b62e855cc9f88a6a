// The instrument's spooler: its records, the refusals of a Windows spooler,
// one store for every process, and its printers in the printer list.
#include "platform/printers/printers.h"
#include "platform/printers/spooler.h"
#include "support/children.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using printers::DriverRecord;
using printers::PrinterRecord;
using printers::SpoolStatus;

// The one file name fills all three file fields, so an empty one gives a record the spooler
// refuses as InvalidRecord. The environment stays empty, which stands for the local one.
DriverRecord Driver(const std::string& name, const std::string& file = "HPPCL5MS.DRV")
{
    return DriverRecord{1024, name, "", file, file, file};
}

// A record that AddPrinter accepts as it stands, provided the named driver is installed already:
// without it the answer is UnknownDriver, so the tests add the driver first.
PrinterRecord Printer(const std::string& name, const std::string& driver)
{
    PrinterRecord p;
    p.name = name;
    p.port = "LPT1:";
    p.driver = driver;
    p.printProcessor = printers::kPrintProcessor;
    p.dataType = "RAW";
    p.attributes = printers::kPrinterAttributeDirect;
    p.priority = 99;
    return p;
}

// Each test starts with a print system without queues, so ListPrinters shows the spooler's
// printers alone unless the test sets some. TearDown lifts the refusals too, because an ASSERT
// that fails returns before the test can do so itself.
class Spooler : public ::testing::Test {
protected:
    void SetUp() override { printers::SetTestPrinters({}); }
    void TearDown() override
    {
        printers::SetTestRefusals({});
        printers::UseSystemPrinters();
    }
};

TEST_F(Spooler, KeepsPrintersAndDriversWholeInTheDataFolder)
{
    EXPECT_EQ(printers::SpooledPrinters(), std::vector<PrinterRecord>{});
    // Model names hold blanks, slashes and the odd '='.
    DriverRecord driver = Driver("HP LaserJet 4/4M");
    // The store holds its fields as Key=Value lines, so only the first '=' may split a line; the
    // rest belongs to the value.
    driver.dataFile = "A=B.DRV";
    ASSERT_EQ(printers::AddPrinterDriver(driver), SpoolStatus::Ok);
    PrinterRecord printer = Printer("QM-TONERIX", "HP LaserJet 4/4M");
    // Blanks at both ends and a double one inside: the comparison of the whole record below fails
    // if reading trims or collapses them.
    printer.comment = " two  blanks ";
    printer.startTime = 60;
    ASSERT_EQ(printers::AddPrinter(printer), SpoolStatus::Ok);

    EXPECT_TRUE(fs::path(printers::SpoolerFile()).string().starts_with(std::getenv("OTDR_ROOT")));
    // Names are looked up without regard to case, but the record comes back in the spelling it was
    // added with.
    EXPECT_EQ(printers::GetPrinter("qm-tonerix"), printer);
    driver.environment = printers::kLocalEnvironment;  // "the local one" is stored by its name
    EXPECT_EQ(printers::GetPrinterDriver("hp laserjet 4/4m"), driver);
    // The environment is part of the lookup: the right name under another environment finds
    // nothing.
    EXPECT_EQ(printers::GetPrinterDriver("HP LaserJet 4/4M", "Windows NT x86"), std::nullopt);
    EXPECT_EQ(printers::SpooledDrivers()->size(), 1u);
}

TEST_F(Spooler, RefusesWhatAWindowsSpoolerRefuses)
{
    ASSERT_EQ(printers::AddPrinterDriver(Driver("Epson FX-80")), SpoolStatus::Ok);
    ASSERT_EQ(printers::AddPrinter(Printer("Lab", "Epson FX-80")), SpoolStatus::Ok);

    // Changes one field of a record that would otherwise be accepted, so the status can only be
    // due to that field.
    auto with = [](auto change) {
        PrinterRecord p = Printer("Other", "Epson FX-80");
        change(p);
        return printers::AddPrinter(p);
    };
    struct Case {
        const char* what;
        SpoolStatus status;
        SpoolStatus expected;
    };
    // The spooler calls run here, in the order listed, while the array is filled; the loop below
    // only compares their results.
    const Case cases[] = {
        {"same name in another case", with([](PrinterRecord& p) { p.name = "LAB"; }), SpoolStatus::AlreadyExists},
        {"unknown driver", with([](PrinterRecord& p) { p.driver = "Epson FX-85"; }), SpoolStatus::UnknownDriver},
        {"unknown port", with([](PrinterRecord& p) { p.port = "LPT9:"; }), SpoolStatus::UnknownPort},
        {"unknown print processor", with([](PrinterRecord& p) { p.printProcessor = "HPPRINT"; }),
         SpoolStatus::UnknownPrintProcessor},
        {"empty name", with([](PrinterRecord& p) { p.name = ""; }), SpoolStatus::InvalidRecord},
        {"server separator", with([](PrinterRecord& p) { p.name = "\\\\SERVER\\Lab"; }), SpoolStatus::InvalidRecord},
        {"comma", with([](PrinterRecord& p) { p.name = "Lab,2"; }), SpoolStatus::InvalidRecord},
        {"a line break would forge a field", with([](PrinterRecord& p) { p.comment = "x\nPort=COM1:"; }),
         SpoolStatus::InvalidRecord},
        {"a driver of another environment",
         printers::AddPrinterDriver(DriverRecord{1024, "X", "Windows NT x86", "X.DRV", "X.DRV", "X.DRV"}),
         SpoolStatus::UnknownEnvironment},
        {"a driver without a file", printers::AddPrinterDriver(Driver("Y", "")), SpoolStatus::InvalidRecord},
        {"the driver of an installed printer", printers::DeletePrinterDriver("EPSON FX-80"), SpoolStatus::DriverInUse},
        {"a printer that is not there", printers::DeletePrinter("Nobody"), SpoolStatus::NotFound},
        {"a driver that is not there", printers::DeletePrinterDriver("Nobody"), SpoolStatus::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, c.expected);
    }
    // A refusal must leave the store untouched: still just "Lab" and its driver.
    EXPECT_EQ(printers::SpooledPrinters()->size(), 1u);
    EXPECT_EQ(printers::SpooledDrivers()->size(), 1u);

    // Once the printer is gone its driver may go; a new driver of a known
    // name replaces the old one.
    EXPECT_EQ(printers::DeletePrinter("lab"), SpoolStatus::Ok);
    ASSERT_EQ(printers::AddPrinterDriver(Driver("Epson FX-80", "EPSON9.DRV")), SpoolStatus::Ok);
    EXPECT_EQ(printers::GetPrinterDriver("Epson FX-80")->driverPath, "EPSON9.DRV");
    EXPECT_EQ(printers::DeletePrinterDriver("Epson FX-80"), SpoolStatus::Ok);
    // One delete empties the list, so the second add did replace the record and not put another
    // beside it.
    EXPECT_EQ(printers::SpooledDrivers(), std::vector<DriverRecord>{});
}

TEST_F(Spooler, ATestCanMakeItRefuseOneOperation)
{
    ASSERT_EQ(printers::AddPrinterDriver(Driver("D")), SpoolStatus::Ok);
    ASSERT_EQ(printers::AddPrinter(Printer("P", "D")), SpoolStatus::Ok);
    printers::SetTestRefusals({printers::SpoolOperation::DeletePrinter});
    EXPECT_EQ(printers::DeletePrinter("P"), SpoolStatus::Refused);
    // The refused call has not touched the store; with the refusal lifted the same delete
    // succeeds.
    EXPECT_TRUE(printers::GetPrinter("P"));
    printers::SetTestRefusals({});
    EXPECT_EQ(printers::DeletePrinter("P"), SpoolStatus::Ok);
}

TEST_F(Spooler, ADamagedStoreLosesOnlyWhatIsDamaged)
{
    // Nothing has been added yet in this test, and ofstream creates a file but not its folder.
    fs::create_directories(fs::path(printers::SpoolerFile()).parent_path());
    // The damage is of several kinds: a line before any section, a priority that is no number, a
    // carriage return at a line's end, and an unknown section whose Name=X must not rename driver
    // D.
    std::ofstream(printers::SpoolerFile()) << "garbage\n[Printer]\nPort=LPT1:\n"  // no name: dropped
                                           << "[Printer]\nName=Kept\nDriver=D\nPriority=lots\nAttributes=2\n"
                                           << "[Driver]\nName=D\nVersion=1024\r\nDriverPath=D.DRV\n[Other]\nName=X\n";
    const auto list = printers::SpooledPrinters();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].name, "Kept");
    // An unreadable number reads as 0 and costs neither the record nor the fields after it.
    EXPECT_EQ((*list)[0].priority, 0u);
    EXPECT_EQ((*list)[0].attributes, 2u);
    const auto driver = printers::GetPrinterDriver("D");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->version, 1024u);
    EXPECT_EQ(driver->driverPath, "D.DRV");

    // A store that cannot be read is not an empty one.
    fs::remove(printers::SpoolerFile());
    // A folder in the file's place makes reading fail even for root, whom permission bits would
    // not stop.
    fs::create_directory(printers::SpoolerFile());
    EXPECT_EQ(printers::SpooledPrinters(), std::nullopt);
    EXPECT_EQ(printers::ListPrinters(), std::nullopt);
    // Adding must fail here too, not start a fresh store in place of the unreadable one.
    EXPECT_EQ(printers::AddPrinterDriver(Driver("D")), SpoolStatus::StoreFailed);
}

TEST_F(Spooler, ItsPrintersFollowThePrintSystemsInTheList)
{
    printers::SetTestPrinters({{"TPX-5510", {{"A4", printers::kPaperA4}}}, {"Office", {}}});
    ASSERT_EQ(printers::AddPrinterDriver(Driver("HP LaserJet 4/4M")), SpoolStatus::Ok);
    ASSERT_EQ(printers::AddPrinter(Printer("QM-TONERIX", "HP LaserJet 4/4M")), SpoolStatus::Ok);
    // The spooler accepts the name, as it compares only with its own printers; the list then shows
    // the queue's spelling once.
    ASSERT_EQ(printers::AddPrinter(Printer("OFFICE", "HP LaserJet 4/4M")), SpoolStatus::Ok);  // hidden by the queue

    EXPECT_EQ(printers::ListPrinters(), (std::vector<std::string>{"TPX-5510", "Office", "QM-TONERIX"}));
    const auto papers = printers::ListPapers("QM-TONERIX");
    ASSERT_TRUE(papers);
    std::vector<uint16_t> codes;
    for (const auto& p : *papers)
        codes.push_back(p.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{printers::kPaperLetter, printers::kPaperLegal, printers::kPaperExecutive,
                                            printers::kPaperA4, printers::kPaperA5, printers::kPaperB5}));
    // Had the spooler's OFFICE answered, there would be six papers as above. An empty list is a
    // known printer without papers, nullopt an unknown one.
    EXPECT_EQ(printers::ListPapers("Office")->size(), 0u);  // the queue's, not the spooler's
    EXPECT_EQ(printers::ListPapers("Nobody"), std::nullopt);

    // When the print system fails the whole list fails, though the spooler could still name its
    // own printers.
    printers::SetTestFailure();
    EXPECT_EQ(printers::ListPrinters(), std::nullopt);
}

// Two processes installing at once: every change lands, none overwrites
// another's.
TEST_F(Spooler, ChangesOfTwoProcessesAtOnceAllLand)
{
    // Installed before the fork, so that both children find the driver in the shared store.
    ASSERT_EQ(printers::AddPrinterDriver(Driver("D")), SpoolStatus::Ok);
    testsupport::Children kids;
    // Names run A0 to A24 and B0 to B24, so the two never collide. A child reports by its return
    // value, since a failed expectation there would not reach the parent's results.
    auto installer = [](char tag) {
        return [tag] {
            for (int i = 0; i < 25; ++i) {
                const std::string name = std::string(1, tag) + std::to_string(i);
                if (printers::AddPrinter(Printer(name, "D")) != SpoolStatus::Ok)
                    return 1;
            }
            return 0;
        };
    };
    const pid_t a = kids.Fork(installer('A'));
    const pid_t b = kids.Fork(installer('B'));
    EXPECT_EQ(kids.Wait(a, std::chrono::seconds(30)), 0);
    EXPECT_EQ(kids.Wait(b, std::chrono::seconds(30)), 0);
    // 2 x 25 printers. If one process wrote back a list read before the other's change, fewer
    // would remain although every AddPrinter had returned Ok.
    EXPECT_EQ(printers::SpooledPrinters()->size(), 50u);
}

}  // namespace
