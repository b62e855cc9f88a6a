// Module data from the simulated board's EEPROM, the built-in calibration,
// and the options file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fake_board.h"
#include "platform/os/paths.h"

namespace mensorix::test {
namespace {

// Checks how identification texts, calibration and instrument options reach the shared records.
// The fixture drives ReadModuleData through a real BoardControl over the simulated board, while a
// later test uses a fake board that can refuse chosen reads. The options tests write or remove a
// real file, call ReadOptionsFile or LoadDefaultCalibration, and look at the result. The functions
// under test are never handed the CHwData object the tests read from: its instances see common
// stored data. That data outlives a table row, so rows first put back the values they depend on.
std::string Text(const char* field, size_t width)
{
    // A field filled to its full width has no closing zero, so the search for one must stop at the
    // width.
    return std::string(field, strnlen(field, width));
}

// The measurement process's board over the simulated one.
class ModuleData : public ::testing::Test {
protected:
    void SetUp() override
    {
        sardan::BoardOptions o;
        o.timeScale = 0.01;
        o.moduleNumber = "SIM 0042";
        o.moduleType = "K2656A";
        o.calibrationDate = "12.03.1999";
        o.dspRevision = "2.07";
        // The options must be in place before InitHardware brings up the simulated board with
        // them.
        sardan::SetBoardOptions(o);
        platform.emplace(BoardTiming{0.01, 1.0});
        control.emplace(*platform);
        ASSERT_EQ(control->InitHardware(), 0) << sardan::LastError();
        // Starts at 1550 so that a working wavelength taken from the calibration, 1310 in the
        // first test, shows up as a change.
        meas.SetWavelength(1550, -1);
    }

    // The simulated board and its options are global to the process; left as they are, they would
    // carry over into the next test.
    void TearDown() override
    {
        sardan::CloseBoard(0);
        sardan::ClearBoardOptions();
    }

    void SetCalibrationWavelengths(int32_t w1, int32_t w2)
    {
        // The two wavelengths are 32-bit words 80 bytes apart, one at the start of each laser
        // channel's block. A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(control->WriteBoard(sardan::kCalibrationWindow, &w1, 4), 0);
        ASSERT_EQ(control->WriteBoard(sardan::kCalibrationWindow + 80, &w2, 4), 0);
    }

    // Declared before control, which keeps a reference to it, so that it is destroyed after
    // control.
    std::optional<SardanPlatform> platform;
    std::optional<BoardControl> control;
    CHwData hw;
    CMeasParameters meas;
};

TEST_F(ModuleData, TextsAndCalibrationFromTheEeprom)
{
    EXPECT_EQ(ReadModuleData(*control, 1), 0);
    HW_Info_st info{};
    hw.GetHwInfo(&info);
    // Blanks become zero bytes: a six-character type is those six and zeros.
    EXPECT_EQ(std::string(info.moduleType, 12), std::string("K2656A\0\0\0\0\0\0", 12));
    EXPECT_EQ(Text(info.moduleNumber, 12), "SIM");   // the blank ends it
    EXPECT_EQ(Text(info.dspSwRev, 12), "2.07");
    EXPECT_EQ(Text(info.calibrationDate, 12), "12.03.1999");
    EXPECT_EQ(Text(info.firmwareRev, 8), "4.3");
    // Unlike the module number above, this text keeps its blanks.
    EXPECT_EQ(Text(info.instrument, 22), "QM 6203 OTDR");

    // Reads the same EEPROM block directly and compares every byte, so the calibration must be
    // stored without conversion.
    uint8_t eeprom[sardan::kCalibrationSize];
    ASSERT_EQ(sardan::ReadBrdBlock(0, eeprom, sizeof eeprom, sardan::kEepromCalibration), 0);
    Calibration_st cal{};
    hw.GetCalibration(&cal);
    EXPECT_EQ(std::memcmp(&cal, eeprom, sizeof eeprom), 0);
    EXPECT_EQ(meas.GetWavelength(-1), 1310);
    EXPECT_EQ(hw.GetHwLaserWavelength(1), 1550);

    control->DecideModuleFamily();
    EXPECT_FALSE(control->FamilyA());
}

TEST_F(ModuleData, IdentificationOnlyWithoutTheFlag)
{
    const Calibration_st before = DefaultCalibration();
    // Puts known bytes in the record, so that the comparison of the whole block shows whether a
    // call with flag 0 touched it.
    hw.SetCalibration(&before);
    EXPECT_EQ(ReadModuleData(*control, 0), 0);
    Calibration_st cal{};
    hw.GetCalibration(&cal);
    EXPECT_EQ(std::memcmp(&cal, &before, sizeof cal), 0);
    char type[12];
    hw.GetModuleType(type);
    EXPECT_EQ(Text(type, 12), "K2656A");
    EXPECT_EQ(meas.GetWavelength(-1), 1550);
}

TEST_F(ModuleData, WorkingWavelengthFromTheCalibration)
{
    struct Case {
        int32_t w1, w2;
        uint16_t working;
    };
    // Each wavelength falls into a band and the first one decides: 1312 gives 1310, 852 gives 850.
    // In the last row 0x10000 + 1310 is 66846, whose low 16 bits are 1310 again.
    const Case cases[] = {
        {1312, 0, 1310},     // the missing second takes the first
        {0, 1551, 1550},     // and the missing first the second
        {1642, 1652, 1625},  // 1642 lies in both of the last windows: the first wins
        {1400, 1500, 1310},  // no band: the defaults
        {852, 1310, 850},
        {0, 0, 1550},        // no laser: the working wavelength stays
        {0x10000 + 1310, 1550, 1310},   // the low 16 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w1);
        // Needed in every pass: the row with no laser expects 1550 to stay, and would otherwise
        // find the 850 of the row before.
        meas.SetWavelength(1550, -1);
        SetCalibrationWavelengths(c.w1, c.w2);
        EXPECT_EQ(ReadModuleData(*control, 1), 0);
        EXPECT_EQ(meas.GetWavelength(-1), c.working);
        Calibration_st cal{};
        hw.GetCalibration(&cal);
        // The band only sets the working wavelength; the record keeps 1312 as 1312 and 66846 with
        // its upper bits.
        EXPECT_EQ(Val(cal.channel[0].wavelength), c.w1);   // stored as read
    }
}

TEST(ModuleDataReads, AFailedReadKeepsTheField)
{
    PrepareRecords();
    CHwData hw;
    hw.SetModuleType("OLD");
    hw.SetModuleNumber("OLD");
    FakeBoard fake;
    // Lays a text out as the EEPROM holds it, padded with blanks to 12 bytes. The text may have at
    // most 12 characters, or the copy runs past the buffer.
    auto put = [&](uint32_t address, const char* text) {
        std::vector<uint8_t> bytes(12, ' ');
        std::memcpy(bytes.data(), text, std::strlen(text));
        fake.memory[address] = bytes;
    };
    put(sardan::kEepromModuleNumber, "N1");
    put(sardan::kEepromDspRevision, "1.00");
    put(sardan::kEepromCalibrationDate, "1.1.2000");
    fake.failReads = {sardan::kEepromModuleType, sardan::kEepromCalibration};
    BoardControl control(fake);
    // The error is returned although the reads between the two failing ones succeed and their
    // fields are stored.
    EXPECT_EQ(ReadModuleData(control, 1), sardan::kBusTimeout);
    char text[12];
    hw.GetModuleType(text);
    EXPECT_EQ(Text(text, 12), "OLD");
    hw.GetModuleNumber(text);
    EXPECT_EQ(Text(text, 12), "N1");
    Calibration_st cal{};
    hw.GetCalibration(&cal);
    EXPECT_EQ(Val(cal.channel[0].wavelength), 1310);   // PrepareRecords' calibration stays
    // All five reads are issued: the failed type read does not keep the 736-byte calibration read
    // from being tried.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"read 20200 12", "read 2020C 12", "read 2FC0C 12",
                                                  "read 20218 12", "read 20224 736"}));
}

// The options file in the instrument's folder.
void WriteOptions(const std::string& text)
{
    const auto path = *os::MapPath(kOptionsFilePath);
    // Opening an output stream does not create missing folders.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // code under test opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

void RemoveOptions()
{
    // Removing a file that is not there is no error, so two "no file" rows can follow each other.
    std::filesystem::remove(*os::MapPath(kOptionsFilePath));
}

// The members stand in the order of the digits: digit 1 is dc, digit 5 is lan.
struct Options {
    int dc, printer, colour, bus, lan;
    bool operator==(const Options&) const = default;
};

Options Read(const CHwData& hw)
{
    // Any nonzero value counts as on, so the comparison with the tables' 0 and 1 holds.
    return {hw.GetDCOpt() != 0, hw.GetPrinterOpt() != 0, hw.GetColorDisplay() != 0, hw.GetQMIBOpt() != 0,
            hw.GetLANOpt() != 0};
}

void SetAll(CHwData& hw, int on)
{
    hw.SetDCOpt(on);
    hw.SetPrinterOpt(on);
    hw.SetColorDisplay(on);
    hw.SetQMIBOpt(on);
    hw.SetLANOpt(on);
}

// Lets a failed EXPECT_EQ print the five options as digits, such as 10101.
std::ostream& operator<<(std::ostream& os, const Options& o)
{
    return os << o.dc << o.printer << o.colour << o.bus << o.lan;
}

TEST(OptionsFile, ReadIntoSerialNumberAndOptions)
{
    PrepareRecords();
    CHwData hw;
    struct Case {
        const char* what;
        std::optional<std::string> file;   // none: no file
        int before;                        // all options before
        Options after;
        const char* serial;                // nullptr: unchanged
    };
    // Only lines starting with '#' count: model, serial number, one skipped, options. A digit
    // switches its option on only in its own place, so "21354" leaves just the 3, colour. Without
    // an options line colour goes on, bus goes off and the other three stay, as the "before" value
    // of 1 shows.
    const Case cases[] = {
        {"digits 1, 3, 5", "#K2650A/K3827A OTDR\n#12345678901XYZ\n#ignored\n#1-3-5\n", 0, {1, 0, 1, 0, 1}, "12345678901"},
        {"all digits", "#K2650A/K3827A\r\n#SN\r\n#\r\n#12345\r\n", 0, {1, 1, 1, 1, 1}, "SN"},
        {"digits out of place", "#K2650A/K3827A\n#SN2\n#\n#21354\n", 1, {0, 0, 1, 0, 0}, "SN2"},
        {"short options line", "#K2650A/K3827A\n#SN3\n#\n#1\n", 1, {1, 0, 0, 0, 0}, "SN3"},
        {"other lines do not count", "K2650A/K3827A\n#K2650A/K3827A\nfree text\n#SN4\n\n#x\n12345\n#-2\n", 1,
         {0, 1, 0, 0, 0}, "SN4"},
        {"no file", std::nullopt, 0, {0, 0, 1, 0, 0}, nullptr},
        {"no file", std::nullopt, 1, {1, 1, 1, 0, 1}, nullptr},
        {"no '#' line", "K2650A/K3827A\n", 0, {0, 0, 1, 0, 0}, nullptr},
        {"another model", "#K2650B\n#SN5\n#\n#12345\n", 0, {0, 0, 0, 0, 0}, nullptr},
        {"ends before the serial", "#K2650A/K3827A\n", 0, {0, 0, 1, 0, 0}, nullptr},
        {"ends before the options", "#K2650A/K3827A\n#SN6\n#\n", 1, {1, 1, 1, 0, 1}, "SN6"},
        {"long lines count to 62 characters", "#K2650A/K3827A\n#SN7\n#" + std::string(80, 'x') + "#\n#12\n", 0,
         {1, 1, 0, 0, 0}, "SN7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAll(hw, c.before);
        hw.SetSerialNumber("UNCHANGED");
        if (c.file)
            WriteOptions(*c.file);
        else
            RemoveOptions();
        ReadOptionsFile();
        EXPECT_EQ(Read(hw), c.after);
        char serial[16];
        hw.GetSerialNumber(serial);
        EXPECT_EQ(Text(serial, 16), c.serial ? c.serial : "UNCHANGED");
    }
}

TEST(OptionsFile, SerialNumberIsElevenCharacters)
{
    // Sixteen letters are cut to eleven and nine digits to five, one for each option.
    const OptionsFile f = ParseOptionsFile("#K2650A/K3827A\n#ABCDEFGHIJKLMNOP\n#\n#123456789\n");
    EXPECT_EQ(f.reach, OptionsFile::Reach::Complete);
    EXPECT_EQ(f.serial, "ABCDEFGHIJK");
    EXPECT_EQ(f.digits, "12345");
}

TEST(DefaultCalibration, StoredWithoutABoard)
{
    PrepareRecords();
    CHwData hw;
    struct Case {
        std::optional<std::string> file;
        int before;
        Options after;       // only the colour display changes
        const char* serial;
    };
    // A missing file or another model gives the serial number eleven dashes. Without an options
    // line colour is switched on, as for "SN10"; with one, its third place decides, so "12-45"
    // switches it off.
    const Case cases[] = {
        {std::nullopt, 0, {0, 0, 1, 0, 0}, "-----------"},
        {"#K2650A/K3827A\n#SN8\n#\n#12-45\n", 1, {1, 1, 0, 1, 1}, "SN8"},
        {"#K2650A/K3827A\n#SN9\n#\n#--3--\n", 0, {0, 0, 1, 0, 0}, "SN9"},
        {"#K2650A/K3827A\n#SN10\n", 0, {0, 0, 1, 0, 0}, "SN10"},
        {"#another\n#SN11\n#\n#-----\n", 0, {0, 0, 0, 0, 0}, "-----------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        SetAll(hw, c.before);
        if (c.file)
            WriteOptions(*c.file);
        else
            RemoveOptions();
        LoadDefaultCalibration();
        EXPECT_EQ(Read(hw), c.after);
        HW_Info_st info{};
        hw.GetHwInfo(&info);
        EXPECT_EQ(Text(info.serialNumber, 16), c.serial);
        EXPECT_EQ(Text(info.moduleType, 12), "-----------");
        EXPECT_EQ(Text(info.calibrationDate, 12), "-----------");
    }

    // The last row named another model, so this also shows that the built-in calibration is stored
    // regardless of the options file.
    Calibration_st cal{};
    hw.GetCalibration(&cal);
    const Calibration_st expected = DefaultCalibration();
    EXPECT_EQ(std::memcmp(&cal, &expected, sizeof cal), 0);
    // Reads by byte offset, which pins the layout of the block as well as its values; memcpy
    // avoids an access through a wrongly typed pointer.
    const auto word = [&cal](size_t offset) {
        int32_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(&cal) + offset, 4);
        return w;
    };
    EXPECT_EQ(word(0), 1310);
    EXPECT_EQ(word(48), 48000);
    EXPECT_EQ(word(80), 1550);
    EXPECT_EQ(word(80 + 76), 220);
    EXPECT_EQ(word(200), 1);
    EXPECT_EQ(word(212), 0xFFB1E0);
    EXPECT_EQ(word(236), 22336);
    EXPECT_EQ(word(260), 160);
    EXPECT_EQ(word(264), 180000);
    EXPECT_EQ(word(280), 2);
    EXPECT_EQ(word(288), 8);
    EXPECT_EQ(word(292), 2);
    EXPECT_EQ(word(308), 0);   // the set-up's default memory length applies
    EXPECT_EQ(word(364), 1);
    // The clip level is the low 16 bits of the word at 212: 0xFFB1E0 gives 0xB1E0.
    EXPECT_EQ(hw.GetClipLevel(-1), 0xB1E0);
    uint16_t widths[kNumCalPulseWidths];
    // Must stop the test on a different count, since entries beyond the returned number are not
    // initialised.
    ASSERT_EQ(hw.GetHwPulseWidths(widths), 7);
    EXPECT_EQ(std::vector<uint16_t>(widths, widths + 7), (std::vector<uint16_t>{10, 30, 100, 300, 1000, 3000, 10000}));
    EXPECT_EQ(word(404), 0);
    EXPECT_STREQ(cal.text, "dummy calibrated by QX, 7.2.1995");
}

TEST(EepromText, BlanksBecomeZeros)
{
    // The 'Z' in the twelfth byte checks that nothing reappears after the blanks: it comes out as
    // zero too.
    const uint8_t raw[12] = {'K', '2', '6', '5', '6', 'A', ' ', ' ', ' ', ' ', ' ', 'Z'};
    char out[12];
    EepromText(raw, out);
    // The explicit length of 12 makes the zeros part of the comparison; without it the expected
    // text would end after "K2656A".
    EXPECT_EQ(std::string(out, 12), std::string("K2656A\0\0\0\0\0\0", 12));
}

}  // namespace
}  // namespace mensorix::test
