// Fuzz target of the measurement settings files (*.SET).
//
// The input is a settings file, recalled into a working setting of a module
// with calibration channels at 1312 and 1548 nm and pulse widths 10 to
// 20000 ns. What must hold:
// - a file that the check before a recall refuses (no start value, or a
//   negative one) changes nothing at all in the shared record;
// - any other recall changes the working parameters, the per-channel
//   sector tables, the current trace's thresholds and its data spacing and
//   nothing else (but the error number, which only an averaging period
//   beyond 16 bits sets, to the error that says it was cut), and leaves values the instrument can measure with: a
//   range of at most 500 km, a pulse width of the module, a calibrated
//   wavelength, the states the file's words name, sectors whose refractive
//   index and sample distance a distance scale can work with;
// - a recall is the same each time, and a setting stored and recalled
//   again is the setting that was stored.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "dravisk/analysis/lengthinfo.h"
#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/dataobject.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "fuzz/fuzz_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/paths.h"

using fuzz::Finding;
using fuzz::Record;

namespace {

constexpr int32_t kWidths[] = {10, 30, 100, 300, 1000, 3000, 10000, 20000};

RefIndex_st Sector(uint16_t start, int32_t position, uint32_t index, uint32_t scatter, uint32_t distance)
{
    return RefIndex_st{start, position, index, scatter, distance};
}

void OneSector(RefIndex_st* table, const RefIndex_st& first)
{
    for (int i = 0; i < kNumSectors; ++i)
        table[i] = RefIndex_st{};
    table[0] = first;
    table[1].startIndex = kSectorEndMark;
}

// The module and the working setting every recall starts from.
void SetUp()
{
    std::filesystem::create_directories(os::RootFolder() + "/C/QM6203/CONFIG");
    CMeasIniData().InitPath("C:\\QM6203\\CONFIG\\");
    SharedMemory_st& r = Record();
    Calibration_st& cal = r.hwInternal.calibration;
    cal.channel[0].wavelength = 1312;
    cal.channel[1].wavelength = 1548;
    cal.numPulseWidths = static_cast<int32_t>(std::size(kWidths));
    for (std::size_t i = 0; i < std::size(kWidths); ++i)
        cal.pulseWidths[i] = kWidths[i];
    MeasParameters_st& w = r.workParams;
    w.startValue = 0;
    w.stopValue = 20000000;
    w.pulseWidth = 300;
    w.wavelength = 1310;
    w.averagingTime = 30;
    w.measState = MEAS_STATE_AVERAGING;
    w.autoMeasurement = AUTO_MEAS_MANUAL;
    w.optimization = OPT_DYNAMIC;
    OneSector(w.sectors, Sector(0, 0, 146800, 48400, 1000000));
    OneSector(r.savedSectors[0], Sector(0, 0, 146800, 48400, 1000000));
    OneSector(r.savedSectors[1], Sector(0, 0, 146850, 50000, 1000000));
    const uint16_t slot = r.currentTrace;
    ScanTrace_st& s = r.slot[slot].scan;
    s.reflThreshold = 45000;
    s.nonReflThreshold = 200;
    s.fcThreshold = 35000;
    s.endThreshold = 3000;
    r.slot[slot].header.numPoints = 16000;
    // A refresh mode, so that a stored state 10 is written as "refresh".
    r.slot[slot].hwData.measMode = MEAS_MODE_REFRESH;
}

// The shared record with the parts a recall may change set to zero.
std::string Unchangeable(const SharedMemory_st& r)
{
    SharedMemory_st copy;
    std::memcpy(static_cast<void*>(&copy), &r, sizeof copy);
    std::memset(static_cast<void*>(&copy.workParams), 0, sizeof copy.workParams);
    std::memset(static_cast<void*>(copy.savedSectors), 0, sizeof copy.savedSectors);
    std::memset(static_cast<void*>(&copy.slot[copy.currentTrace].scan), 0, sizeof(ScanTrace_st));
    std::memset(static_cast<void*>(&copy.slot[copy.currentTrace].hwData.dataSpacing), 0, sizeof(uint32_t));
    copy.errorNumber = 0;
    return std::string(reinterpret_cast<const char*>(&copy), sizeof copy);
}

// What a recall may change, and how the next store writes it: a state the
// module's mode cannot carry is stored as averaging.
struct Setting {
    MeasParameters_st work;
    RefIndex_st saved[2][kNumSectors];
    ScanTrace_st scan;
    uint32_t dataSpacing;

    static Setting Now()
    {
        const SharedMemory_st& r = Record();
        Setting s;
        std::memcpy(static_cast<void*>(&s.work), &r.workParams, sizeof s.work);
        std::memcpy(static_cast<void*>(s.saved), r.savedSectors, sizeof s.saved);
        std::memcpy(static_cast<void*>(&s.scan), &r.slot[r.currentTrace].scan, sizeof s.scan);
        s.dataSpacing = r.slot[r.currentTrace].hwData.dataSpacing;
        return s;
    }
};

void CheckSectors(const RefIndex_st* table, const char* which)
{
    for (int i = 0; i < kNumSectors && table[i].startIndex != kSectorEndMark; ++i) {
        const RefIndex_st& s = table[i];
        if (s.refractiveIndex < 100000 || s.refractiveIndex > 200000)
            Finding(std::string("a recall left a refractive index outside 1.0 to 2.0 in ") + which);
        if (s.sampleDistance == 0)
            Finding(std::string("a recall left a sector without a sample distance in ") + which);
    }
}

void CheckSetting(const Setting& s)
{
    const MeasParameters_st& w = s.work;
    if (w.startValue < 0 || w.startValue > 500000000 || w.stopValue > 500000000)
        Finding("a recall left a range beyond 500 km");
    if (w.pulseWidth < kWidths[0] || w.pulseWidth > kWidths[std::size(kWidths) - 1])
        Finding("a recall left a pulse width the module does not have");
    if (w.wavelength != 1310 && w.wavelength != 1550)
        Finding("a recall left a wavelength that is not calibrated");
    if (w.averagingTime > 32767)
        Finding("a recall left a negative averaging time");
    if (w.measState != MEAS_STATE_REFRESH && w.measState != MEAS_STATE_AVERAGING &&
        w.measState != MEAS_STATE_REFLECTANCE)
        Finding("a recall left a measurement state no word names");
    if (w.autoMeasurement != AUTO_MEAS_MANUAL && w.autoMeasurement != AUTO_MEAS_FULL)
        Finding("a recall left an automatic measurement no word names");
    if (w.optimization < OPT_STANDARD || w.optimization > OPT_LINEARITY)
        Finding("a recall left an optimisation no word names");
    CheckSectors(w.sectors, "the working table");
    CheckSectors(s.saved[0], "the first channel's table");
    CheckSectors(s.saved[1], "the second channel's table");

    // The scale a measurement with this setting works on.
    CLengthInfo scale;
    scale.Init(w.startValue, static_cast<int32_t>(uint32_t{w.stopValue}), 16000, w.sectors);
    for (uint16_t n : {0, 1, 999, 8000, 15999}) {
        const int32_t position = scale.GetPositionFromIndex(n);
        uint16_t back = 0;
        if (position != CLengthInfo::kNoPosition)
            scale.GetIndexFromPosition(position, back);
    }
    scale.SetCursorIndex(0);
    for (int i = 0; i < 64 && scale.Next(); ++i)
        scale.GetCursorPosition();
}

// Two sector tables up to their end mark (what follows it is no sector).
bool SameSectors(const RefIndex_st* a, const RefIndex_st* b)
{
    for (int i = 0; i < kNumSectors; ++i) {
        if (a[i].startIndex != b[i].startIndex)
            return false;
        if (a[i].startIndex == kSectorEndMark)
            return true;
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return false;
    }
    return true;
}

// The working parameters, their sectors up to the end mark.
bool SameWork(const MeasParameters_st& a, const MeasParameters_st& b)
{
    MeasParameters_st x = a, y = b;
    std::memset(static_cast<void*>(x.sectors), 0, sizeof x.sectors);
    std::memset(static_cast<void*>(y.sectors), 0, sizeof y.sectors);
    return std::memcmp(&x, &y, sizeof x) == 0 && SameSectors(a.sectors, b.sectors);
}

bool Same(const Setting& a, const Setting& b)
{
    return std::memcmp(&a.work, &b.work, sizeof a.work) == 0 && std::memcmp(a.saved, b.saved, sizeof a.saved) == 0 &&
           std::memcmp(&a.scan, &b.scan, sizeof a.scan) == 0 && a.dataSpacing == b.dataSpacing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::TakeAFolderOfOurOwn();
    static const std::string start = [] {
        SetUp();
        return fuzz::RecordBytes();
    }();
    static const std::string file = *os::MapPath("C:\\QM6203\\CONFIG\\FUZZ.SET");
    static const std::string stored = *os::MapPath("C:\\QM6203\\CONFIG\\STORED.SET");
    auto restore = [] { fuzz::RestoreRecord(start); };
    const std::string unchangeable = Unchangeable(*reinterpret_cast<const SharedMemory_st*>(start.data()));

    restore();
    fuzz::WriteFile(file, data, size);
    fuzz::Settle(file);
    CMeasIniData ini;
    const int16_t check = ini.CheckRecall("FUZZ.SET");
    const int16_t result = ini.Recall("FUZZ.SET");
    if (check != 0) {
        if (result != 1)
            Finding("a file the check refuses was recalled");
        if (std::memcmp(&Record(), start.data(), start.size()) != 0)
            Finding("a refused settings file changed the record");
        return 0;
    }
    if (Unchangeable(Record()) != unchangeable)
        Finding("a recall changed the record beyond the setting");
    const int16_t error = Record().errorNumber;
    if (error != 0 && (error != kErrAveragingPeriodCut || Record().workParams.averagingTime != kLongestAveragingPeriod))
        Finding("a recall set an error other than a cut averaging period's");
    const Setting recalled = Setting::Now();
    CheckSetting(recalled);

    restore();
    if (ini.Recall("FUZZ.SET") != result || !Same(Setting::Now(), recalled))
        Finding("a second recall of the same file gives another setting");

    // Stored and recalled again from where the first recall started. (The
    // data spacing comes only from the older form's list, which a store
    // does not write.)
    if (ini.Store("STORED.SET") != 0)
        Finding("a recalled setting cannot be stored");
    fuzz::Settle(stored);
    restore();
    if (ini.Recall("STORED.SET") != 0)
        Finding("a stored setting is not recalled whole");
    Setting expected = recalled;
    if (expected.work.measState == MEAS_STATE_REFLECTANCE)
        expected.work.measState = MEAS_STATE_AVERAGING;
    const Setting again = Setting::Now();
    if (!SameWork(again.work, expected.work))
        Finding("a stored setting recalls other working parameters");
    // The table kept for the working wavelength's own channel is the one
    // it had when the channel was last left: the working table stands for it.
    const int other = expected.work.wavelength == 1310 ? 1 : 0;
    if (!SameSectors(again.saved[other], expected.saved[other]))
        Finding("a stored setting recalls another sector table for the other wavelength");
    if (std::memcmp(&again.scan, &expected.scan, sizeof again.scan) != 0)
        Finding("a stored setting recalls other thresholds");
    return 0;
}
