#include "dravisk/model/measinidata.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "platform/os/floppy.h"
#include "platform/os/ini.h"
#include "platform/os/paths.h"
#include "platform/os/plainfile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetting = "Setting";
constexpr const char* kLandmarks = "Landmarks";
constexpr int kErrorNameTooLong = 357;

// Range values beyond this are not a range this instrument measures.
constexpr uint32_t kRangeLimit = 500000000;    // mm
constexpr uint32_t kRangeFallback = 400000000;  // mm
constexpr uint16_t kDefaultPulseWidth = 1000;   // ns
constexpr uint32_t kDefaultScatter = 48400;
constexpr uint32_t kFallbackRefractiveIndex = 145800;
constexpr uint32_t kDefaultSampleDistance = 4528621;  // 1/1000 mm
constexpr uint16_t kNoLimitThreshold = 6000;  // a reflective threshold of 60 dB is off
constexpr int kSameChannelNm = 20;            // as the parameters' sector swap
constexpr std::size_t kLandmarkTextSize = 52;  // 51 characters
constexpr double kSpeedOfLight = 299792458.0;  // m/s

struct SettingsFolder {
    std::mutex lock;
    std::string text;
    bool set = false;
};

SettingsFolder& Folder()
{
    static SettingsFolder* folder = new SettingsFolder;  // never freed: used until the process ends
    return *folder;
}

// The file on this system, or nullopt for a name that is refused.
std::optional<std::string> SettingsFile(const char* name)
{
    std::string folder;
    {
        SettingsFolder& f = Folder();
        std::lock_guard lock(f.lock);
        if (!f.set)
            return std::nullopt;
        folder = f.text;
    }
    if (!name)
        return std::nullopt;
    if (folder.size() + std::strlen(name) > CMeasIniData::kMaxPathChars) {
        GenerateError(kErrorNameTooLong);
        return std::nullopt;
    }
    // A typed name never reaches outside its folder.
    if (!os::IsPlainName(name))
        return std::nullopt;
    return os::MapPath(folder + name);
}

std::string Key(const char* format, int i)
{
    char key[64];
    std::snprintf(key, sizeof key, format, i);
    return key;
}

std::string Section(int wavelength)
{
    return Key("RefractiveInfo_%d", wavelength);
}

// The key writes of one store, made in memory and written as one file:
// stored whole or not at all (os::ini::Edit). A file or folder that may not
// be written is refused before anything changes.
class Writer {
public:
    explicit Writer(const std::string& file) : edit_(file) {}

    void Text(const std::string& section, const std::string& key, const std::string& value)
    {
        edit_.WriteString(section, key, value);
    }
    void Number(const std::string& section, const std::string& key, int64_t value)
    {
        Text(section, key, std::to_string(value));
    }
    void Clear(const std::string& section) { edit_.ClearSection(section); }
    bool Ok() const { return edit_.Ok(); }
    bool Commit() { return edit_.Commit(); }

private:
    os::ini::Edit edit_;
};

// Whether the file may be stored: refused before anything changes (a
// floppy without a disk, a read-only file, something else than a file).
bool MayStore(const std::string& file)
{
    if (!os::MayWrite(file))
        return false;
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode) && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // The key's number; nullopt when it is missing or empty. Never wrapped.
    std::optional<int64_t> Number(const std::string& section, const std::string& key) const
    {
        return os::ini::GetNumber(file_, section, key);
    }
    // The number for a field of type T: the default when the key is missing
    // or its value lies outside what T holds.
    template <typename T>
    T In(const std::string& section, const std::string& key, T defaultValue) const
    {
        const auto v = Number(section, key);
        if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max())
            return defaultValue;
        return static_cast<T>(*v);
    }
    int64_t Int(const std::string& section, const std::string& key, int64_t defaultValue) const
    {
        return Number(section, key).value_or(defaultValue);
    }
    std::string Text(const std::string& section, const std::string& key, const char* defaultValue,
                     std::size_t size) const
    {
        return os::ini::GetString(file_, section, key, defaultValue, size);
    }

private:
    std::string file_;
};

const char* const kSectorKeys[5] = {"Refractive_info%d_Start_index", "Refractive_info%d_Start_position",
                                    "Refractive_info%d_Refractive_index", "Refractive_info%d_Scatter_coefficient",
                                    "Refractive_info%d_Sample_distance"};

void WriteSectors(Writer& w, int wavelength, const RefIndex_st* sectors)
{
    const std::string section = Section(wavelength);
    w.Clear(section);
    for (int i = 0; i < kNumSectors; ++i) {
        const RefIndex_st s = sectors[i];
        if (s.startIndex == kSectorEndMark)
            break;
        w.Number(section, Key(kSectorKeys[0], i), s.startIndex);
        w.Number(section, Key(kSectorKeys[1], i), s.startPosition);
        w.Number(section, Key(kSectorKeys[2], i), s.refractiveIndex);
        w.Number(section, Key(kSectorKeys[3], i), s.scatterCoefficient == 0 ? kDefaultScatter : s.scatterCoefficient);
        w.Number(section, Key(kSectorKeys[4], i), s.sampleDistance);
    }
}

// The sections of one wavelength's section into table; values of 0 keep
// what the table holds, and where it held no section there (beyond its end)
// the section before gives them: a section without a refractive index,
// scatter coefficient or sample distance is none a scale can work with.
// Returns the number of sections read; a list that ends before its first
// section leaves section 0 starting at 0, and valid false.
int ReadSectors(const Reader& r, const std::string& section, RefIndex_st* table, bool& valid)
{
    int32_t previous = -1;
    for (int i = 0; i < kNumSectors; ++i) {
        int32_t start = r.In<uint16_t>(section, Key(kSectorKeys[0], i), kSectorEndMark);
        if (start == previous)
            start = kSectorEndMark;
        if (start == kSectorEndMark) {
            if (i == 0) {
                table[0].startIndex = 0;
                table[1].startIndex = kSectorEndMark;
                valid = false;
                return 1;
            }
            table[i].startIndex = kSectorEndMark;
            return i;
        }
        table[i].startIndex = static_cast<uint16_t>(start);
        table[i].startPosition = r.In<int32_t>(section, Key(kSectorKeys[1], i), 0);
        const int64_t index = r.Int(section, Key(kSectorKeys[2], i), 0);
        if (index != 0)
            table[i].refractiveIndex =
                index >= 100000 && index <= 200000 ? static_cast<uint32_t>(index) : kFallbackRefractiveIndex;
        if (const auto scatter = r.In<uint32_t>(section, Key(kSectorKeys[3], i), 0); scatter != 0)
            table[i].scatterCoefficient = scatter;
        if (const auto distance = r.In<uint32_t>(section, Key(kSectorKeys[4], i), 0); distance != 0)
            table[i].sampleDistance = distance;
        const RefIndex_st* before = i > 0 ? &table[i - 1] : nullptr;
        if (table[i].refractiveIndex == 0)
            table[i].refractiveIndex = before ? uint32_t{before->refractiveIndex} : kFallbackRefractiveIndex;
        if (table[i].scatterCoefficient == 0)
            table[i].scatterCoefficient = before ? uint32_t{before->scatterCoefficient} : kDefaultScatter;
        if (table[i].sampleDistance == 0)
            table[i].sampleDistance = before ? uint32_t{before->sampleDistance} : kDefaultSampleDistance;
        previous = start;
    }
    return kNumSectors;
}

// Time of 10,000 samples in 100 ps from the first sector; the product needs
// 128 bits (a sample distance and an index of up to 32 bits each, x 1000).
uint32_t DataSpacing(const RefIndex_st& first)
{
    const unsigned __int128 product =
        static_cast<unsigned __int128>(uint32_t{first.sampleDistance}) * uint32_t{first.refractiveIndex} * 1000u;
    const unsigned __int128 spacing = product / static_cast<uint64_t>(kSpeedOfLight);
    return spacing > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                          : static_cast<uint32_t>(spacing);
}

bool StoreDataSpacing(CHwData& hw, const RefIndex_st& first)
{
    HwData_st h;
    if (hw.GetHwData(&h, -1) != 0)
        return false;
    h.dataSpacing = DataSpacing(first);
    return hw.SetHwData(&h, -1) == 0;
}

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// Switching the working wavelength to a channel swaps the sector tables only
// when the channel lies within 20 nm of it (the parameters' rule).
bool Swaps(const CHwData& hw, uint16_t channel, int wavelength)
{
    const int raw = hw.GetHwLaserWavelength(channel);
    return raw != 0 && std::abs(raw - wavelength) < kSameChannelNm;
}

const char* StateText(const MeasParameters_st& p, uint16_t mode)
{
    if (p.measState == MEAS_STATE_REFRESH && IsRefreshMode(mode))
        return "refresh";
    if (p.measState == MEAS_STATE_REFLECTANCE && mode == MEAS_MODE_REFLECTANCE)
        return "reflectance";
    if (p.measState == MEAS_STATE_CW && mode == MEAS_MODE_CW)
        return "CW_Mode";
    return "averaging";
}

const char* OptimizationText(meas_optimization o)
{
    switch (o) {
    case OPT_RESOLUTION:
        return "resolution";
    case OPT_DYNAMIC:
        return "dynamic";
    case OPT_LINEARITY:
        return "linearity";
    default:
        return "standard";
    }
}

// A landmark text as one INI value: a line break would end it.
std::string LandmarkText(const RefEvent_st& lm)
{
    std::string text(lm.text, strnlen(lm.text, sizeof lm.text));
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

}  // namespace

uint16_t CMeasIniData::NominalWavelength(int32_t wavelength, uint16_t otherwise)
{
    struct Band {
        int32_t above, below;
        uint16_t nominal;
    };
    static constexpr Band kBands[] = {
        {830, 870, 850}, {1290, 1330, 1310}, {1530, 1570, 1550}, {1605, 1645, 1625}, {1640, 1660, 1650},
    };
    for (const Band& b : kBands) {
        if (wavelength > b.above && wavelength < b.below)
            return b.nominal;
    }
    return otherwise;
}

int16_t CMeasIniData::InitPath(const char* folder)
{
    if (!folder || std::strlen(folder) > kMaxFolderChars)
        return 1;
    SettingsFolder& f = Folder();
    std::lock_guard lock(f.lock);
    f.text = folder;
    f.set = true;
    return 0;
}

std::string CMeasIniData::GetPath() const
{
    SettingsFolder& f = Folder();
    std::lock_guard lock(f.lock);
    return f.set ? f.text : std::string();
}

int16_t CMeasIniData::Store(const char* name, std::FILE* /*file*/)
{
    const auto file = SettingsFile(name);
    if (!file || !MayStore(*file))
        return 1;
    CMeasParameters meas;
    CScanTrace scan(0);
    CHwData hw;
    MeasParameters_st p;
    if (meas.GetParameters(&p) != 0)
        return 1;
    ScanTrace_st s;
    scan.GetScanTrace(&s, -1);
    const uint16_t points = CTraceHandle().GetNumPoints(-1);
    const uint16_t mode = hw.GetMeasurementMode(-1);

    // Each calibration channel has a section named after its nominal
    // wavelength; the working table goes to the working wavelength's, the
    // other channel's table is fetched by switching to it and back (before
    // the file is edited: the edit keeps other writers of the folder waiting).
    const int working = p.wavelength;
    uint16_t nominal[2];
    int channel = -1;
    for (uint16_t c = 0; c < 2; ++c) {
        nominal[c] = NominalWavelength(hw.GetHwLaserWavelength(c), 1310);
        if (channel < 0 && nominal[c] == working && Swaps(hw, c, working))
            channel = c;
    }
    std::optional<std::pair<uint16_t, MeasParameters_st>> otherTable;
    // A switch to a channel that takes no table of its own would hand back
    // the working table (and lose it on the way back): only real channels.
    if (channel >= 0) {
        const uint16_t other = static_cast<uint16_t>(1 - channel);
        if (nominal[other] != working && Swaps(hw, other, nominal[other])) {
            MeasParameters_st q;
            bool ok = meas.SetWavelength(nominal[other], -1) == 0;
            ok = ok && meas.GetParameters(&q) == 0;
            ok = meas.SetWavelength(static_cast<uint16_t>(working), -1) == 0 && ok;
            if (!ok)
                return 1;
            otherTable.emplace(nominal[other], q);
        }
    }

    Writer w(*file);
    w.Number(kSetting, "Start_value", static_cast<uint32_t>(int32_t{p.startValue}));
    w.Number(kSetting, "Stop_value", uint32_t{p.stopValue});
    w.Number(kSetting, "Pulse_width", p.pulseWidth);
    w.Number(kSetting, "Wave_length", p.wavelength);
    w.Text(kSetting, "Data_Points", points > 8000 ? "16000" : points > 4000 ? "8000" : "4000");
    w.Number(kSetting, "Averaging_period", p.averagingTime);
    w.Text(kSetting, "Measurement_state", StateText(p, mode));
    w.Text(kSetting, "Auto_measurement", p.autoMeasurement == AUTO_MEAS_MANUAL ? "manual" : "auto");
    w.Text(kSetting, "Optimization", OptimizationText(p.optimization));
    // The file keeps the low 16 bits of each threshold, two of them in 0.01 dB.
    w.Number(kSetting, "Threshold_Reflective_Events", (uint32_t{s.reflThreshold} / 10) & 0xFFFF);
    w.Number(kSetting, "Threshold_Non_Reflective_Events", uint32_t{s.nonReflThreshold} & 0xFFFF);
    w.Number(kSetting, "Threshold_Front_Connector", (uint32_t{s.fcThreshold} / 10) & 0xFFFF);
    w.Number(kSetting, "Fiber_Break_Threshold", uint32_t{s.endThreshold} & 0xFFFF);
    if (working != 0)
        WriteSectors(w, channel >= 0 ? nominal[channel] : working, p.sectors);
    if (otherTable)
        WriteSectors(w, otherTable->first, otherTable->second.sectors);
    return w.Commit() ? 0 : 1;
}

int16_t CMeasIniData::CheckRecall(const char* name) const
{
    const auto file = SettingsFile(name);
    if (!file || !std::filesystem::is_regular_file(*file))
        return 1;
    const Reader r(*file);
    return r.In<int32_t>(kSetting, "Start_value", -1) < 0 ? 1 : 0;
}

int16_t CMeasIniData::Recall(const char* name, std::FILE* /*file*/)
{
    const auto file = SettingsFile(name);
    if (!file)
        return 1;
    CMeasParameters meas;
    CScanTrace scan(0);
    CHwData hw;
    MeasParameters_st p;
    if (meas.GetParameters(&p) != 0)
        return 1;
    const uint16_t workingWavelength = p.wavelength;
    ScanTrace_st s;
    scan.GetScanTrace(&s, -1);
    const uint16_t nominal[2] = {NominalWavelength(hw.GetHwLaserWavelength(0), 0),
                                 NominalWavelength(hw.GetHwLaserWavelength(1), 0)};
    const Reader r(*file);
    bool valid = true;

    // A start beyond 31 bits is a negative one as the file keeps it ("%u"),
    // or no start at all.
    const int32_t start = r.In<int32_t>(kSetting, "Start_value", -1);
    if (start < 0)
        return 1;  // not a settings file of ours: nothing applied
    p.startValue = start;
    if (static_cast<uint32_t>(start) > kRangeLimit) {
        p.startValue = static_cast<int32_t>(kRangeFallback);
        valid = false;
    }
    p.stopValue = r.In<uint32_t>(kSetting, "Stop_value", 32000000);
    if (uint32_t{p.stopValue} > kRangeLimit) {
        p.stopValue = kRangeFallback;
        valid = false;
    }

    int64_t pulse = r.Int(kSetting, "Pulse_width", kDefaultPulseWidth);
    uint16_t widths[kNumCalPulseWidths];
    const uint16_t numWidths = hw.GetHwPulseWidths(widths);
    if (numWidths == 0) {
        pulse = kDefaultPulseWidth;
    } else {
        const uint16_t first = widths[0];
        const uint16_t last = widths[numWidths - 1];
        pulse = std::clamp<int64_t>(pulse, std::min(first, last), std::max(first, last));
    }
    p.pulseWidth = static_cast<uint16_t>(pulse);

    const int64_t fileWavelength = r.Int(kSetting, "Wave_length", 0);
    const int32_t wavelength = fileWavelength < 840 ? 1310 : fileWavelength > 1685 ? 1550 : static_cast<int32_t>(fileWavelength);

    // A negative 16-bit value (32768 to 65535 as the file keeps it) is 0; one
    // that 16 bits cannot hold is the longest period there is, and the user
    // is told.
    const int64_t averaging = r.Int(kSetting, "Averaging_period", 0);
    if (averaging > 65535) {
        p.averagingTime = kLongestAveragingPeriod;
        GenerateError(kErrAveragingPeriodCut);
    } else {
        p.averagingTime = averaging < 0 || averaging > kLongestAveragingPeriod ? 0 : static_cast<uint16_t>(averaging);
    }
    const std::string state = r.Text(kSetting, "Measurement_state", "averaging", 100);
    p.measState = Contains(state, "refresh")       ? MEAS_STATE_REFRESH
                  : Contains(state, "reflectance") ? MEAS_STATE_REFLECTANCE
                                                   : MEAS_STATE_AVERAGING;
    const std::string automatic = r.Text(kSetting, "Auto_measurement", "auto", 100);
    p.autoMeasurement = Contains(automatic, "manual") ? AUTO_MEAS_MANUAL : AUTO_MEAS_FULL;
    const std::string optimization = r.Text(kSetting, "Optimization", "standard", 100);
    p.optimization = Contains(optimization, "resolution")  ? OPT_RESOLUTION
                     : Contains(optimization, "dynamic")   ? OPT_DYNAMIC
                     : Contains(optimization, "linearity") ? OPT_LINEARITY
                                                           : OPT_STANDARD;

    auto word = [&](const char* key, uint16_t defaultValue) { return r.In<uint16_t>(kSetting, key, defaultValue); };
    uint16_t reflective = word("Threshold_Reflective_Events", 0);
    if (reflective == kNoLimitThreshold)
        reflective = 0;
    s.reflThreshold = uint32_t{reflective} * 10;
    s.nonReflThreshold = word("Threshold_Non_Reflective_Events", 0);
    s.fcThreshold = uint32_t{word("Threshold_Front_Connector", 3000)} * 10;
    s.endThreshold = word("Fiber_Break_Threshold", 0);
    scan.SetScanTrace(&s, -1);

    // A wavelength no channel is calibrated for keeps the working one and
    // its sections.
    if (wavelength != nominal[0] && wavelength != nominal[1]) {
        const bool stored = StoreDataSpacing(hw, p.sectors[0]);
        return meas.SetParameters(&p) == 0 && stored ? 0 : 1;
    }
    p.wavelength = static_cast<uint16_t>(wavelength);

    // Older files keep one list of sections in "Setting".
    if (valid) {
        RefIndex_st table[kNumSectors];
        std::memcpy(table, p.sectors, sizeof table);
        int64_t previous = -1;
        for (int i = 0; i < kNumSectors; ++i) {
            int64_t index = r.Int(kSetting, Key(kSectorKeys[0], i), kSectorEndMark);
            if (index == previous)
                index = kSectorEndMark;
            if (index == kSectorEndMark) {
                if (i == 0)
                    valid = false;  // no list here
                else
                    table[i].startIndex = kSectorEndMark;
                break;
            }
            const int64_t position = r.Int(kSetting, Key(kSectorKeys[1], i), 0);
            const int64_t refraction = r.Int(kSetting, Key(kSectorKeys[2], i), 147110);
            const int64_t scatter = r.Int(kSetting, Key(kSectorKeys[3], i), 48400);
            const uint32_t distance = r.In<uint32_t>(kSetting, Key(kSectorKeys[4], i), kDefaultSampleDistance);
            // A sample distance of 0 would leave the scale nothing to divide by.
            const bool accepted = index >= 0 && index < 16384 && position >= 0 && position >= int32_t{p.startValue} &&
                                  position <= int64_t{uint32_t{p.stopValue}} && refraction >= 100000 &&
                                  refraction <= 200000 && scatter >= 20000 && scatter <= 80000 && distance > 0;
            if (!accepted) {
                valid = false;
                break;
            }
            table[i] = RefIndex_st{static_cast<uint16_t>(index), static_cast<int32_t>(position),
                                   static_cast<uint32_t>(refraction), static_cast<uint32_t>(scatter), distance};
            previous = index;
        }
        if (valid) {
            std::memcpy(p.sectors, table, sizeof table);
            const bool stored = StoreDataSpacing(hw, p.sectors[0]);
            return meas.SetParameters(&p) == 0 && stored ? 0 : 1;
        }
    }

    // The sections of each calibration wavelength.
    valid = false;
    if (workingWavelength != wavelength && meas.SetWavelength(static_cast<uint16_t>(wavelength), -1) != 0)
        return 1;
    {
        // The file's sections start from the table kept for its wavelength,
        // not from what a refused older list left.
        MeasParameters_st current;
        if (meas.GetParameters(&current) != 0)
            return 1;
        std::memcpy(p.sectors, current.sectors, sizeof p.sectors);
    }
    const std::string own = Section(wavelength);
    if (r.Int(own, Key(kSectorKeys[2], 0), 0) > 0) {
        valid = true;
        ReadSectors(r, own, p.sectors, valid);
    }
    if (meas.SetParameters(&p) != 0)
        return 1;

    const int fileChannel = nominal[0] == wavelength ? 0 : 1;
    const uint16_t other = nominal[1 - fileChannel];
    const std::string otherSection = Section(other);
    if (other != 0 && other != wavelength && r.Int(otherSection, Key(kSectorKeys[2], 0), 0) != 0) {
        RefIndex_st table[kNumSectors];
        std::memcpy(table, p.sectors, sizeof table);
        bool ignored = true;
        const int read = ReadSectors(r, otherSection, table, ignored);
        if (read < kNumSectors)
            table[read].startIndex = kSectorEndMark;
        bool ok = meas.SetWavelength(other, -1) == 0;
        ok = ok && meas.SetRefIndexes(table, -1) == 0;
        ok = meas.SetWavelength(static_cast<uint16_t>(wavelength), -1) == 0 && ok;
        if (!ok)
            return 1;
    }
    if (meas.SetParameters(&p) != 0)
        return 1;
    return valid ? 0 : 1;
}

int16_t CMeasIniData::StoreLandmarks(const char* name)
{
    const auto file = SettingsFile(name);
    if (!file)
        return 1;
    CLandmarkTable landmarks;
    const uint16_t n = landmarks.GetNumberOfLandmarks(-1);
    const RefEvent_st* lm = landmarks.GetMemoryPointer(-1);

    if (!MayStore(*file))
        return 1;
    Writer w(*file);
    w.Clear(kLandmarks);
    // Comments belong to their events, which the file does not hold.
    std::vector<uint16_t> free;
    for (uint16_t i = 0; i < n; ++i) {
        if (lm[i].eventIndex == -1)
            free.push_back(i);
    }
    w.Number(kLandmarks, "NumberOfLandmarks", static_cast<int64_t>(free.size()));
    for (std::size_t k = 0; k < free.size(); ++k) {
        const RefEvent_st& l = lm[free[k]];
        w.Text(kLandmarks, Key("LandmarkText%d", static_cast<int>(k)), LandmarkText(l));
        w.Number(kLandmarks, Key("LandmarksPos%d", static_cast<int>(k)), int32_t{l.position});
    }
    return w.Commit() ? 0 : 1;
}

int16_t CMeasIniData::RecallLandmarks(const char* name)
{
    const auto file = SettingsFile(name);
    if (!file)
        return 1;
    const Reader r(*file);
    int32_t count = r.In<int32_t>(kLandmarks, "NumberOfLandmarks", 0);
    if (count <= 0)
        return 1;
    // No table holds more; a damaged count must not have us read on and on.
    count = std::min<int32_t>(count, kMaxLandmarks);

    CLandmarkTable landmarks;
    const uint16_t n = landmarks.GetNumberOfLandmarks(-1);
    std::vector<RefEvent_st> before(landmarks.GetMemoryPointer(-1), landmarks.GetMemoryPointer(-1) + n);
    std::vector<bool> matched(n, false);
    std::vector<std::pair<uint16_t, std::string>> texts;
    std::vector<std::pair<int32_t, std::string>> added;
    int16_t result = 0;
    for (int32_t k = 0; k < count; ++k) {
        const std::string posKey = Key("LandmarksPos%d", k);
        // A stored position may be negative (a landmark before an offset
        // start); only a missing one, or one 32 bits cannot hold, ends the list.
        const auto stored = r.Number(kLandmarks, posKey);
        if (!stored || *stored < std::numeric_limits<int32_t>::min() || *stored > std::numeric_limits<int32_t>::max()) {
            result = 2;
            break;
        }
        const auto position = static_cast<int32_t>(*stored);
        const std::string text = r.Text(kLandmarks, Key("LandmarkText%d", k), "???", kLandmarkTextSize);
        // A landmark the trace already has at this place gets the text; one
        // file entry for each, so two at one place keep their two texts.
        int found = -1;
        for (uint16_t j = 0; j < n; ++j) {
            if (before[j].position > position)
                break;
            if (before[j].position == position && before[j].eventIndex == -1 && !matched[j]) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            matched[found] = true;
            texts.emplace_back(static_cast<uint16_t>(found), text);
        } else {
            added.emplace_back(position, text);
        }
    }
    // Texts first, while the indexes are those of the table before.
    for (const auto& [j, text] : texts) {
        RefEvent_st record = before[j];
        std::memset(record.text, 0, sizeof record.text);
        std::strncpy(record.text, text.c_str(), kLandmarkTextSize - 1);
        landmarks.ModifyLandmarkAt(j, record);
    }
    for (const auto& [position, text] : added) {
        RefEvent_st record{};
        record.position = position;
        std::strncpy(record.text, text.c_str(), kLandmarkTextSize - 1);
        record.eventIndex = -1;
        landmarks.AddLandmark(record);  // a full table refuses the rest
    }
    return result;
}

int16_t CMeasIniData::CheckSettingsFile(const char* name, uint16_t& wavelength, uint16_t& pulseWidth,
                                        uint32_t& start, uint32_t& stop)
{
    const auto file = SettingsFile(name);
    if (!file)
        return 1;
    std::FILE* f = os::OpenPlainStream(*file, "r");
    if (!f)
        return 1;
    char line[100];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = line[0] == '[' && std::strstr(line, kSetting) != nullptr;
    std::fclose(f);
    if (!found)
        return 1;
    const Reader r(*file);
    start = r.In<uint32_t>(kSetting, "Start_value", 0);
    stop = r.In<uint32_t>(kSetting, "Stop_value", 0);
    pulseWidth = r.In<uint16_t>(kSetting, "Pulse_width", 0);
    wavelength = r.In<uint16_t>(kSetting, "Wave_length", 0);
    return 0;
}
