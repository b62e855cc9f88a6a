/*
 * Fills the hardware data that identifies the instrument. With a board, ReadModuleData copies
 * texts and calibration from the EEPROM and picks the working wavelength; without one,
 * LoadDefaultCalibration stores placeholders and a built-in record. Both users of the options file
 * let ParseOptionsFile walk its '#' lines and branch on the `reach` it returns. At start
 * ReadOptionsFile runs before either loader, so LoadDefaultCalibration, which overwrites the
 * serial number, reads the file again. The self-test functions stand apart and share no state with
 * these.
 */
#include "mensorix/module_data.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "dravisk/model/hwdata.h"
#include "dravisk/model/measparameters.h"
#include "mensorix/board_control.h"
#include "platform/os/paths.h"
#include "platform/os/replacefile.h"
#include "platform/sardan/sardan.h"
#include "platform/sysclock/sysclock.h"

namespace mensorix {

namespace {

constexpr size_t kOptionsLineChars = 62;
constexpr size_t kMaxOptionsFileBytes = 64 * 1024;   // a real one has a few lines

// Writes the words one after another without a bounds check: byteOffset plus four bytes per word
// must stay inside Calibration_st.
void PutWords(Calibration_st& cal, size_t byteOffset, std::initializer_list<int32_t> words)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&cal);
    for (int32_t w : words) {
        std::memcpy(bytes + byteOffset, &w, sizeof w);   // little-endian, as the record is
        byteOffset += sizeof w;
    }
}

// The first '#' lines of the file, each cut to its first 62 characters.
class HashLines {
public:
    explicit HashLines(std::string_view text) : text_(text) {}

    std::optional<std::string_view> Next()
    {
        while (pos_ < text_.size()) {
            size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos)
                end = text_.size();
            std::string_view line = text_.substr(pos_, end - pos_);
            // After a last line without a newline this is one past the end; the loop condition
            // then stops before substr could throw.
            pos_ = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Cut before the caller searches the line, so a model name reaching past character 62
            // is not found.
            line = line.substr(0, kOptionsLineChars);
            if (!line.empty() && line[0] == '#')
                return line;
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

std::optional<OptionsFile> LoadOptionsFile()
{
    const auto path = os::MapPath(kOptionsFilePath);
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kMaxOptionsFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseOptionsFile(text);
}

// `position` counts from 1 and must not be 0; a position beyond a short digit text yields false.
bool Digit(const OptionsFile& f, size_t position, char digit)
{
    return f.digits.size() >= position && f.digits[position - 1] == digit;
}

}  // namespace

// A string reader stops at the first zero, so "AB12" followed by eight blanks reads back as
// "AB12". The twelfth byte is given up for the terminator even when it holds a character.
void EepromText(const uint8_t (&raw)[12], char (&out)[12])
{
    for (size_t i = 0; i < 12; ++i)
        out[i] = raw[i] == ' ' ? '\0' : static_cast<char>(raw[i]);
    out[11] = '\0';
}

uint16_t SnapWavelength(uint16_t nm, uint16_t otherwise)
{
    // In this order: 1641..1644 nm lie in both of the last two windows.
    if (nm > 830 && nm < 870) return 850;
    // Both limits are excluded: 1291 to 1329 snap to 1310, while 1290 and 1330 end up as
    // `otherwise`.
    if (nm > 1290 && nm < 1330) return 1310;
    if (nm > 1530 && nm < 1570) return 1550;
    if (nm > 1605 && nm < 1645) return 1625;
    if (nm > 1640 && nm < 1660) return 1650;
    return otherwise;
}

Calibration_st DefaultCalibration()
{
    Calibration_st cal{};
    // Twenty words of four bytes fill bytes 0 to 79, so the next group starts at 80. Bytes that
    // neither these calls nor the text reach stay zero.
    PutWords(cal, 0, {1310, 50, 20, 60, 25, 20, 30, 25, 20, 30, 10, 10, 48000, 1000, 25000, 2500, 0, 13079, 3979, 200});
    PutWords(cal, 80, {1550, 50, 20, 60, 25, 20, 30, 25, 20, 30, 10, 10, 51000, 1000, 25000, 2500, 0, 13079, 3979, 220});
    PutWords(cal, 160, {500, 450, 550, 0, 30, 210, 157, 0, 0, 0, 1, 0, 0});
    PutWords(cal, 212, {16757216, 10000, 9984, 0, 6989, 14768, 22336});
    PutWords(cal, 240, {100, 100, 1, 5, 30, 160});
    PutWords(cal, 264, {180000, 1000, 0, 2469, 2, 20, 8, 2});
    PutWords(cal, 352, {100, 200, 0, 1});
    PutWords(cal, 372, {7, 10, 30, 100, 300, 1000, 3000, 10000});
    static constexpr char kText[] = "dummy calibrated by QX, 7.2.1995";
    std::memcpy(cal.text, kText, sizeof kText);
    return cal;
}

int16_t ReadModuleData(BoardControl& board, int flag)
{
    CHwData hw(0);
    int16_t failed = 0;
    auto read = [&](uint32_t address, void* buffer, uint32_t bytes) {
        const int16_t code = board.ReadBoard(address, buffer, bytes);
        // Only failures are recorded, so a later good read does not hide an earlier failure.
        if (code != 0)
            failed = code;
        return code == 0;
    };
    auto text = [&](uint32_t address, int16_t (CHwData::*set)(const char*)) {
        uint8_t raw[12];
        if (!read(address, raw, sizeof raw))
            return;   // the field keeps what it holds
        char stored[12];
        EepromText(raw, stored);
        (hw.*set)(stored);
    };
    text(sardan::kEepromModuleNumber, &CHwData::SetModuleNumber);
    text(sardan::kEepromModuleType, &CHwData::SetModuleType);
    text(sardan::kEepromDspRevision, &CHwData::SetDSPSWRevision);

    const std::string_view version(kVersionText);
    hw.SetFirmwareRev(std::string(version.substr(0, version.find(' '))).c_str());
    hw.SetInstrument(kInstrumentName);
    if (flag == 0)
        return failed;

    text(sardan::kEepromCalibrationDate, &CHwData::SetCalibrationDate);
    Calibration_st cal{};
    // Returning before SetCalibration keeps a partly read record from replacing the stored one.
    if (!read(sardan::kEepromCalibration, &cal, sizeof cal))
        return failed;
    hw.SetCalibration(&cal);

    auto w1 = static_cast<uint16_t>(cal.channel[0].wavelength & 0xFFFF);
    auto w2 = static_cast<uint16_t>(cal.channel[1].wavelength & 0xFFFF);
    // A missing wavelength borrows the other: 1312 and 0 become 1312 twice, and both then snap to
    // 1310.
    if (w2 == 0)
        w2 = w1;
    if (w1 == 0)
        w1 = w2;
    if (w1 == 0)
        return failed;   // no laser named: the working wavelength stays
    // The fallbacks differ: a value outside the bands, say 1400, becomes 1310 as the first
    // wavelength but 1550 as the second.
    w1 = SnapWavelength(w1, 1310);
    w2 = SnapWavelength(w2, 1550);
    CMeasParameters meas(0);
    // The second first, so the working parameters end with the first.
    meas.SetWavelength(w2, -1);
    meas.SetWavelength(w1, -1);
    return failed;
}

OptionsFile ParseOptionsFile(std::string_view text)
{
    OptionsFile f;
    HashLines lines(text);
    const auto model = lines.Next();
    if (!model)
        return f;
    if (model->find(kOptionsModelText) == std::string_view::npos) {
        f.reach = OptionsFile::Reach::NoModel;
        return f;
    }
    f.reach = OptionsFile::Reach::NoSerial;
    const auto serial = lines.Next();
    if (!serial)
        return f;
    // Next returns only lines starting with '#', so substr(1) is in range even for a lone '#',
    // which gives an empty serial number.
    f.serial = std::string(serial->substr(1, 11));
    f.reach = OptionsFile::Reach::NoOptions;
    // The third '#' line is passed over; it only has to exist for the fourth to count as the
    // options.
    if (!lines.Next())
        return f;
    const auto options = lines.Next();
    if (!options)
        return f;
    f.digits = std::string(options->substr(1, 5));
    f.reach = OptionsFile::Reach::Complete;
    return f;
}

void ReadOptionsFile()
{
    CHwData hw(0);
    const std::optional<OptionsFile> file = LoadOptionsFile();
    if (!file) {
        hw.SetColorDisplay(1);
        hw.SetQMIBOpt(0);
        return;
    }
    using Reach = OptionsFile::Reach;
    switch (file->reach) {
    case Reach::NoHashLine:
    case Reach::NoSerial:
        hw.SetColorDisplay(1);
        return;
    case Reach::NoModel:
        return;
    case Reach::NoOptions:
        hw.SetSerialNumber(file->serial.c_str());
        hw.SetColorDisplay(1);
        hw.SetQMIBOpt(0);
        return;
    case Reach::Complete:
        hw.SetSerialNumber(file->serial.c_str());
        // An option is on only when its digit equals its own position: "10305" turns on the DC,
        // colour and LAN options and clears the other two.
        hw.SetDCOpt(Digit(*file, 1, '1'));
        hw.SetPrinterOpt(Digit(*file, 2, '2'));
        hw.SetColorDisplay(Digit(*file, 3, '3'));
        hw.SetQMIBOpt(Digit(*file, 4, '4'));
        hw.SetLANOpt(Digit(*file, 5, '5'));
        return;
    }
}

void LoadDefaultCalibration()
{
    CHwData hw(0);
    hw.SetSerialNumber(kNoModuleText);
    hw.SetModuleType(kNoModuleText);
    hw.SetCalibrationDate(kNoModuleText);
    const Calibration_st cal = DefaultCalibration();
    hw.SetCalibration(&cal);

    // Of the options file only the serial number and the colour display.
    const std::optional<OptionsFile> file = LoadOptionsFile();
    using Reach = OptionsFile::Reach;
    if (!file || file->reach == Reach::NoHashLine || file->reach == Reach::NoSerial) {
        hw.SetColorDisplay(1);
        return;
    }
    if (file->reach == Reach::NoModel)
        return;
    hw.SetSerialNumber(file->serial.c_str());
    // Without an options line there are no digits to test, so colour is switched on.
    hw.SetColorDisplay(file->reach == Reach::Complete ? Digit(*file, 3, '3') : 1);
}

std::string SelftestLine(uint32_t status, std::time_t when)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&when, &t);
    // The standard date text: "Wed Jun 30 21:49:08 1993", 24 characters.
    char date[32];
    // The double remainder keeps the index in range even for a negative field: a weekday of -1
    // becomes 6. The width in %3d gives a one-digit day two leading blanks, which holds the text
    // at 24 characters.
    std::snprintf(date, sizeof date, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[(t.tm_wday % 7 + 7) % 7],
                  kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
    char line[96];
    std::snprintf(line, sizeof line, "Selftest performed at %24.24s, Result: %lX\n", date,
                  static_cast<unsigned long>(status));
    return line;
}

void WriteSelftestFile(uint32_t status)
{
    const std::string line = SelftestLine(status, sysclock::Now());
    const auto path = os::MapPath(kSelftestFilePath);
    if (!path)
        return;
    std::error_code ec;
    // A directory that cannot be made is reported in ec rather than thrown, and the write is tried
    // regardless.
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    os::ReplaceFile(*path, line);
}

}  // namespace mensorix
