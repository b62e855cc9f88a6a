// The external printer from the Windows INF files: the manufacturer and
// model lists, the installation into the instrument's spooler, the shipped
// printer lists and the wizard's row.
#include "platform/os/ini.h"
#include "platform/os/paths.h"
#include "platform/printers/printers.h"
#include "platform/printers/spooler.h"
#include "qt_fixture.h"
#include "talvern/dialogs/printerinf.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/shippeddata.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Writes one INF file, replacing one of that name, and creates the folder if a test has removed
// it. Binary mode keeps the CRLF line ends as they are given.
void WriteInf(const char* name, const std::string& text)
{
    const std::string folder = *os::MapPath(InfFolder());
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / name, std::ios::binary) << text;
}

// Windows files: CRLF line ends.
std::string Crlf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

// Puts an empty set of test printers in place of the system's, so that the installations here
// touch no real printer and each test starts without one.
class PrinterInf : public ::testing::Test {
protected:
    void SetUp() override { printers::SetTestPrinters({}); }
    void TearDown() override
    {
        // Refusals are set apart from the printers, so they are cleared separately; otherwise they
        // could reach the next test.
        printers::SetTestRefusals({});
        printers::UseSystemPrinters();
    }
};

TEST_F(PrinterInf, ManufacturersOfBothFilesInTheirOrder)
{
    // Only Epson and HP count. A name must have its quote in the first column and a closing quote,
    // which leaves out the indented and the unclosed one; text after the closing quote is ignored.
    // Names before the section, or after the next heading, do not belong to it.
    const std::string first = Crlf({"[Version]", "\"NotAManufacturer\"", "[Manufacturer]", "\"Epson\"",
                                    "; a comment", "  \"Indented\"", "\"Unclosed", "\"HP\" ; trailing text",
                                    "", "[Epson]", "\"Epson FX-80\"=EPSON9.DRV"});
    const std::string second = Crlf({"[Manufacturer]", "\"HP\"", "\"Star\""});
    const std::string noSection = Crlf({"[Version]", "\"Star\""});
    struct Case {
        const char* what;
        // No value means that the file does not exist, which is a different case from a file
        // without the section.
        std::optional<std::string> msprint, msprint2;
        Names expected;
    };
    const Case cases[] = {
        {"both, duplicates kept", first, second, {"Epson", "HP", "HP", "Star"}},
        {"only the second file", std::nullopt, second, {"HP", "Star"}},
        {"a file without the section", noSection, second, {"HP", "Star"}},
        {"neither file", std::nullopt, std::nullopt, {}},
        {"the heading is matched as written", Crlf({"[manufacturer]", "\"X\""}), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a file from the case before would still be there when the next one expects
        // it to be missing.
        fs::remove_all(*os::MapPath(InfFolder()));
        if (c.msprint)
            WriteInf("MSPRINT.INF", *c.msprint);
        if (c.msprint2)
            WriteInf("msprint2.inf", *c.msprint2);  // names resolve in any case
        EXPECT_EQ(ReadInfManufacturers(), c.expected);
    }
}

// A line longer than 126 characters is read in pieces, and a piece counts
// as a line of its own.
TEST_F(PrinterInf, LongLinesAreReadInPiecesOf126)
{
    const std::string pad(126, ';');
    // The first line breaks after 126 semicolons, so its second piece starts with a quote and
    // counts. With 125 semicolons the opening quote ends the first piece, and the second starts
    // with Not, which is no name. The piece with [Cut] acts as a heading and ends the section
    // before After.
    WriteInf("MSPRINT.INF", Crlf({"[Manufacturer]", pad + "\"Piece\"", "\"Whole\"", std::string(125, ';') + "\"Not\"",
                                  pad + "[Cut]", "\"After\""}));
    EXPECT_EQ(ReadInfManufacturers(), (Names{"Piece", "Whole"}));
}

TEST_F(PrinterInf, ModelsComeFromTheFirstFileWithTheManufacturer)
{
    // The section name must match in full, so [HP Inc] does not serve for HP. The next heading
    // ends the list, which keeps out Install.
    WriteInf("MSPRINT.INF", Crlf({"[Manufacturer]", "\"HP\"", "[HP Inc]", "\"Wrong\"", "[HP]",
                                  "\"HP LaserJet 4L\"=HPPCL5MS.DRV,HP_LaserJet_4L", "\"HP DeskJet 500\"=HPDSKJET.DRV",
                                  "[HPPCL5MS.DRV]", "\"Install\"=x"}));
    WriteInf("MSPRINT2.INF", Crlf({"[HP]", "\"HP Only In Second\"=X.DRV", "[Star]", "\"Star LC-10\"=STAR9.DRV"}));
    // The lists of the two files are not joined: the first file has an HP section, so the HP
    // models of the second are not looked at.
    EXPECT_EQ(ReadInfModels("HP"), (Names{"HP LaserJet 4L", "HP DeskJet 500"}));
    EXPECT_EQ(ReadInfModels("Star"), (Names{"Star LC-10"}));  // only in MSPRINT2.INF
    EXPECT_EQ(ReadInfModels("Canon"), Names{});
    // The row shown when there are no manufacturers can be passed on like a name and simply gives
    // no models.
    EXPECT_EQ(ReadInfModels("No Manufacturers found!"), Names{});
}

// --- the installation ---------------------------------------------------------

const std::string kFirst = Crlf({
    "[Manufacturer]", "\"HP\"", "\"Epson\"",
    "[HP]",
    "\"HP LaserJet 4/4M\"=HPPCL5MS.DRV,HP_LaserJet_4/4M",
    "\"HP LaserJet 4M PostScript\"=HP4M6_V4.SPD,HP_LaserJet_4M_PostScript",
    "\"HP PaintJet XL\"=PAINTJET.DRV",
    "\"HP Long\"=A_SECTION_NAME_OF_FORTY_CHARACTERS_XXXXX",
    "\"HP Missing\"=",
    "[Epson]",
    "\"Epson FX-80\"=EPSON9.DRV,Epson_FX-80",
    "[HPPCL5MS.DRV]", "CopyFiles=@HPPCL5MS.DRV,FINSTALL", "DataSection=HPPCL5MS_DATA",
    "[HPPCL5MS_DATA]", "DriverFile=HPPCL5MS.DRV", "DataFile=HPPCL5MS.DAT",
    "[HP4M6_V4.SPD]", "DataFile=HP4M6_V4.SPD", "DataSection=PSCRIPT_DATA",
    "[PSCRIPT_DATA]", "DriverFile=PSCRIPT.DRV", "DataFile=NOT_THIS.SPD",
    "[PAINTJET.DRV]", "CopyFiles=@PAINTJET.DRV,UNI",
    "[EPSON9.DRV]", "DriverFile=FIRSTFILE.DRV",
});
// EPSON9.DRV is a section of both files on purpose. Only the first names a driver file,
// FIRSTFILE.DRV, so the installed driver shows which file was used. The data section here names
// neither a driver nor a data file.
const std::string kSecond = Crlf({
    "[Manufacturer]", "\"Star\"",
    "[Star]", "\"Star LC-10\"=EPSON9.DRV,Star_LC-10",
    "[EPSON9.DRV]", "CopyFiles=@EPSON9.DRV,UNI", "DataSection=UNI_DATA",
    "[UNI_DATA]", "HelpFile=UNIDRV.HLP",
});

// Adds the two INF files to the empty spooler. The base SetUp has to be called, as this one hides
// it.
class Install : public PrinterInf {
protected:
    void SetUp() override
    {
        PrinterInf::SetUp();
        WriteInf("MSPRINT.INF", kFirst);
        WriteInf("MSPRINT2.INF", kSecond);
    }
    static std::optional<printers::DriverRecord> Driver(const std::string& name)
    {
        return printers::GetPrinterDriver(name);
    }
};

TEST_F(Install, TheModelBecomesQmTonerixOnLpt1WithItsDriverFiles)
{
    struct Case {
        const char* manufacturer;
        const char* model;
        const char* driverFile;
        const char* dataFile;
    };
    // The entry's text up to the comma names the install section, and its DataSection leads on to
    // a further one. A file name found in neither falls back to the install section's name.
    const Case cases[] = {
        // Both files from the data section.
        {"HP", "HP LaserJet 4/4M", "HPPCL5MS.DRV", "HPPCL5MS.DAT"},
        // The install section's own data file before the data section's.
        {"HP", "HP LaserJet 4M PostScript", "PSCRIPT.DRV", "HP4M6_V4.SPD"},
        // No driver file, no data section: everything is the section's name.
        {"HP", "HP PaintJet XL", "PAINTJET.DRV", "PAINTJET.DRV"},
        // A value without a comma is the section's name, cut to 31 characters.
        {"HP", "HP Long", "A_SECTION_NAME_OF_FORTY_CHARACT", "A_SECTION_NAME_OF_FORTY_CHARACT"},
        // Found in the second file: its install section, not the first's of that name.
        {"Star", "Star LC-10", "EPSON9.DRV", "EPSON9.DRV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_EQ(InstallPrinterFromInf(c.manufacturer, c.model), 1);
        const auto driver = Driver(c.model);
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->version, 0x400u);
        EXPECT_EQ(driver->environment, printers::kLocalEnvironment);
        EXPECT_EQ(driver->driverPath, c.driverFile);
        EXPECT_EQ(driver->dataFile, c.dataFile);
        // The INF files give no configuration file of their own; the driver file takes that place.
        EXPECT_EQ(driver->configFile, c.driverFile);
    }

    // Each case replaced the printer of the one before, so the last model is the one left.
    // Comparing the whole list also shows that there is no second printer.
    printers::PrinterRecord expected;
    expected.name = "QM-TONERIX";
    expected.port = "LPT1:";
    expected.driver = "Star LC-10";
    expected.printProcessor = "WinPrint";
    expected.dataType = "RAW";
    expected.attributes = 2;
    expected.priority = 99;
    EXPECT_EQ(printers::SpooledPrinters(), std::vector<printers::PrinterRecord>{expected});
    EXPECT_EQ(printers::ListPrinters(), Names{"QM-TONERIX"});
}

TEST_F(Install, AnExistingQmTonerixIsReplacedAndItsOldDriverDeleted)
{
    ASSERT_EQ(InstallPrinterFromInf("HP", "HP PaintJet XL"), 1);
    ASSERT_EQ(InstallPrinterFromInf("Epson", "Epson FX-80"), 1);
    EXPECT_EQ(printers::GetPrinter("QM-TONERIX")->driver, "Epson FX-80");
    // The old driver goes as well, because after the replacement no printer uses it.
    EXPECT_EQ(Driver("HP PaintJet XL"), std::nullopt);
    EXPECT_EQ(Driver("Epson FX-80")->driverPath, "FIRSTFILE.DRV");
    EXPECT_EQ(printers::SpooledPrinters()->size(), 1u);

    // An old driver that another printer still uses stays.
    printers::PrinterRecord office = *printers::GetPrinter("QM-TONERIX");
    office.name = "Office";
    ASSERT_EQ(printers::AddPrinter(office), printers::SpoolStatus::Ok);
    ASSERT_EQ(InstallPrinterFromInf("HP", "HP LaserJet 4/4M"), 1);
    EXPECT_TRUE(Driver("Epson FX-80"));
    EXPECT_EQ(printers::GetPrinter("QM-TONERIX")->driver, "HP LaserJet 4/4M");
}

TEST_F(Install, FailuresGiveZeroAndKeepWhatCanBeKept)
{
    ASSERT_EQ(InstallPrinterFromInf("HP", "HP PaintJet XL"), 1);
    // The complete record is kept, so the comparisons below notice a change in any field and not
    // just a missing printer.
    const auto installed = printers::GetPrinter("QM-TONERIX");

    // No entry in either file (also the "No printer found!" row): nothing
    // is removed.
    for (const auto& [manufacturer, model] : std::vector<std::pair<std::string, std::string>>{
             {"HP", "HP Missing"}, {"HP", "No printer found!"}, {"Epson", "HP PaintJet XL"}, {"Canon", "X"}}) {
        SCOPED_TRACE(model);
        EXPECT_EQ(InstallPrinterFromInf(manufacturer, model), 0);
        EXPECT_EQ(printers::GetPrinter("QM-TONERIX"), installed);
        EXPECT_TRUE(Driver("HP PaintJet XL"));
    }

    // The old printer cannot be deleted: it stays, and nothing is added.
    printers::SetTestRefusals({printers::SpoolOperation::DeletePrinter});
    EXPECT_EQ(InstallPrinterFromInf("Epson", "Epson FX-80"), 0);
    EXPECT_EQ(printers::GetPrinter("QM-TONERIX"), installed);
    // The failed attempt must not leave the new model's driver behind.
    EXPECT_EQ(Driver("Epson FX-80"), std::nullopt);

    // The spooler refuses the new printer.
    printers::SetTestRefusals({printers::SpoolOperation::AddPrinter});
    EXPECT_EQ(InstallPrinterFromInf("Epson", "Epson FX-80"), 0);
    EXPECT_EQ(printers::GetPrinter("QM-TONERIX"), std::nullopt);
}

// A driver that cannot be added does not stop the installation: one of the
// model's name may be there already.
TEST_F(Install, ARefusedDriverStillInstallsOverAnExistingOne)
{
    // Registered under the model's name but with other files, so the check below can tell the
    // existing driver from one made out of the INF file.
    ASSERT_EQ(printers::AddPrinterDriver({0x400, "HP PaintJet XL", "", "OLD.DRV", "OLD.DRV", "OLD.DRV"}),
              printers::SpoolStatus::Ok);
    printers::SetTestRefusals({printers::SpoolOperation::AddPrinterDriver});
    EXPECT_EQ(InstallPrinterFromInf("HP", "HP PaintJet XL"), 1);
    EXPECT_EQ(Driver("HP PaintJet XL")->driverPath, "OLD.DRV");
    // Without one, the spooler refuses a printer with an unknown driver.
    EXPECT_EQ(InstallPrinterFromInf("Epson", "Epson FX-80"), 0);
}

// --- the shipped lists ---------------------------------------------------------

// Whether the model's entry, in the first file that has it, leads to an
// install section of that file (one that copies the driver's files).
bool HasInstallSection(const std::string& manufacturer, const std::string& model)
{
    for (const char* name : {"MSPRINT.INF", "MSPRINT2.INF"}) {
        const std::string file = *os::MapPath(InfFolder() + name);
        const std::string entry = os::ini::GetString(file, manufacturer, "\"" + model + "\"", "");
        // The first file with the entry decides, even when its section is missing; the second is
        // not tried after that. In an entry without a comma, find gives npos and substr returns
        // the whole text.
        if (!entry.empty())
            return !os::ini::GetString(file, entry.substr(0, entry.find(',')), "CopyFiles", "").empty();
    }
    return false;
}

TEST_F(PrinterInf, TheProgramInstallsItsPrinterListsAndEveryModelInstalls)
{
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    const Names manufacturers = ReadInfManufacturers();
    ASSERT_GE(manufacturers.size(), 10u);
    // The wizard's row stands at the head of the shipped list, among the manufacturers, and is
    // passed over below because it has no models to install.
    EXPECT_EQ(manufacturers.front(), kAdvancedWizardRow);
    int models = 0;
    for (const auto& manufacturer : manufacturers) {
        SCOPED_TRACE(manufacturer);
        if (IsAdvancedWizardRow(manufacturer))
            continue;
        const Names list = ReadInfModels(manufacturer);
        EXPECT_FALSE(list.empty());
        for (const auto& model : list) {
            SCOPED_TRACE(model);
            ASSERT_EQ(InstallPrinterFromInf(manufacturer, model), 1);
            EXPECT_TRUE(printers::GetPrinterDriver(model));
            EXPECT_TRUE(HasInstallSection(manufacturer, model));
            ++models;
        }
    }
    // Guards against lists that were read as nearly empty, with which the loop would pass without
    // testing much.
    EXPECT_GE(models, 25);
    EXPECT_EQ(printers::ListPrinters(), Names{"QM-TONERIX"});
    EXPECT_EQ(printers::SpooledDrivers()->size(), 1u);  // each replaced the one before
}

// --- the wizard's row ------------------------------------------------------------

TEST(AdvancedWizard, ItsRowIsAnyRowThatHoldsItsName)
{
    EXPECT_TRUE(IsAdvancedWizardRow("Win95 Advanced Wizard"));
    // The name may stand anywhere in the row, here behind an @, but upper and lower case must
    // match.
    EXPECT_TRUE(IsAdvancedWizardRow("@Win95 Advanced Wizard"));
    EXPECT_FALSE(IsAdvancedWizardRow("win95 advanced wizard"));
    EXPECT_FALSE(IsAdvancedWizardRow("HP"));
}

TEST(AdvancedWizard, ItsBoxSaysNothingStartsAndHasOnlyOk)
{
    QString text, caption;
    // The answerer takes the place of the box, so the first call shows nothing on the screen and
    // returns with the text and caption it would have had.
    SetOkBoxAnswerer([&](const QString& t, const QString& c) {
        text = t;
        caption = c;
    });
    ShowAdvancedWizardBox();
    // The lambda refers to local variables and has to be removed before they go; without it the
    // second call below opens the real box.
    SetOkBoxAnswerer(nullptr);
    EXPECT_EQ(caption, "Printer Setup");
    EXPECT_EQ(text, AdvancedWizardText());
    EXPECT_TRUE(text.contains("not available on this instrument"));

    // The real box, as the user sees it.
    QStringList buttons;
    QString shown;
    // The box is modal and holds up the call that shows it, so this is queued beforehand and runs
    // in the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        // The & only marks the shortcut letter in a button's text, so it is taken out before the
        // comparison.
        for (QAbstractButton* b : box->buttons())
            buttons << b->text().remove('&');
        if (const char* dir = std::getenv("TALVERN_SCREENSHOT_DIR"))
            box->grab().save(QDir(dir).filePath("printer-wizard-box.png"));
        // The click closes the box and lets the waiting call return; the text and the buttons have
        // to be read before it.
        box->button(QMessageBox::Ok)->click();
    });
    ShowAdvancedWizardBox();
    EXPECT_EQ(shown, AdvancedWizardText());
    EXPECT_EQ(buttons, QStringList{"OK"});
}

}  // namespace
