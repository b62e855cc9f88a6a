/*
 * Checks the settings files, which are INI text: Store writes the working parameters, the
 * thresholds and the refractive tables of the shared record, Recall brings such text back into the
 * record, and two further calls do the same for landmarks. SettingsFile::SetUp fills the record
 * and sets the folder, which has to come before any store or recall. A test then changes one
 * thing, calls ini_, and compares either the file's bytes or the record, read back through
 * Working, Scan, Saved and Sectors. The later tests are about refusals: bad names, an unset
 * folder, write-protected or full media and FIFOs, where the file already there has to stay as it
 * was.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dravisk/analysis/scantrace.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measinidata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/tracefile/bellcore.h"
#include "platform/os/paths.h"
#include "tests/support/fifo.h"
#include "tests/support/fresh_record.h"
#include "tests/support/write_failure.h"

namespace fs = std::filesystem;

namespace {

// Makes the base's record pointers reachable, so that a test can plant a value, even a damaged
// one, without passing through a setter.
class Probe : public CDataObject {
public:
    using CDataObject::GetHwDataAddr;
    using CDataObject::GetHwInternalAddr;
    using CDataObject::GetLandmarkTableAddr;
    using CDataObject::GetTraceHeaderAddr;
    using CDataObject::GetWorkParamsAddr;
};

RefIndex_st Sector(uint16_t start, int32_t position, uint32_t index, uint32_t scatter, uint32_t distance)
{
    return RefIndex_st{start, position, index, scatter, distance};
}

// Replaces the whole table: the given sectors, then an end mark, then zeros. An empty list puts
// the mark in entry 0, which makes the table empty. The list may hold at most kNumSectors entries.
void SetSectors(RefIndex_st* table, const std::vector<RefIndex_st>& sectors)
{
    RefIndex_st all[kNumSectors]{};
    for (std::size_t i = 0; i < sectors.size(); ++i)
        all[i] = sectors[i];
    // A full table has no room for a mark and ends at its last entry, which is why Sectors also
    // stops at kNumSectors.
    if (sectors.size() < kNumSectors)
        all[sectors.size()].startIndex = kSectorEndMark;
    std::memcpy(table, all, sizeof all);
}

// The sectors up to the end mark, as start/position/index/scatter/distance.
std::vector<std::vector<int64_t>> Sectors(const RefIndex_st* table)
{
    // All five fields are widened to 64 bits, so that a distance of 4000000000 and a negative
    // position both keep their value in the comparison.
    std::vector<std::vector<int64_t>> out;
    for (int i = 0; i < kNumSectors; ++i) {
        const RefIndex_st s = table[i];
        if (s.startIndex == kSectorEndMark)
            break;
        out.push_back({s.startIndex, s.startPosition, s.refractiveIndex, s.scatterCoefficient, s.sampleDistance});
    }
    return out;
}

// Returns a copy of the working parameters as they are now; a test that compares before and after
// has to call it twice. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
MeasParameters_st Working()
{
    MeasParameters_st p;
    EXPECT_EQ(CMeasParameters().GetParameters(&p), 0);
    return p;
}

ScanTrace_st Scan()
{
    ScanTrace_st s;
    CScanTrace(0).GetScanTrace(&s, -1);
    return s;
}

// The pointer leads into the shared record and not into the temporary Probe, so it can be written
// through as well as read. In these tests channel 0 holds the 1310 nm table and channel 1 the 1550
// nm one.
RefIndex_st* Saved(int channel)
{
    return Probe().getBaseOfSharedMemAddr()->savedSectors[channel];
}

// The second sector has a scatter coefficient of 0 on purpose: Store writes 48400 in its place, so
// this field does not survive a round trip unchanged.
const std::vector<RefIndex_st> kTable1310 = {Sector(0, 0, 146800, 48400, 1000000),
                                             Sector(8000, 8000000, 146500, 0, 1000000)};
const std::vector<RefIndex_st> kTable1550 = {Sector(0, 0, 146850, 50000, 1000000)};

// The settings folder of the hard disk, calibration channels 1310 and
// 1550 nm, pulse widths 10 to 20000 ns, a working setting and the current
// trace's thresholds.
class SettingsFile : public testsupport::FreshRecord {
protected:
    void SetUp() override
    {
        // Drive C of the instrument is the folder C below the root folder, so this is the same
        // place as the path given to InitPath below.
        folder_ = os::RootFolder() + "/C/QM6203/CONFIG";
        fs::create_directories(folder_);
        ASSERT_EQ(ini_.InitPath("C:\\QM6203\\CONFIG\\"), 0);

        Probe probe;
        Calibration_st& cal = probe.GetHwInternalAddr()->calibration;
        // The calibrated wavelengths lie 2 nm off 1310 and 1550, so a channel is found only if its
        // value is first brought to the nominal one.
        cal.channel[0].wavelength = 1312;
        cal.channel[1].wavelength = 1548;
        const int32_t widths[] = {10, 30, 100, 300, 1000, 3000, 10000, 20000};
        // The first and last widths, 10 and 20000, are the limits to which Recall brings a pulse
        // width that is out of range.
        cal.numPulseWidths = 8;
        for (int i = 0; i < 8; ++i)
            cal.pulseWidths[i] = widths[i];

        MeasParameters_st* w = probe.GetWorkParamsAddr();
        w->startValue = 0;
        w->stopValue = 20000000;
        w->pulseWidth = 300;
        w->wavelength = 1310;
        SetSectors(w->sectors, kTable1310);
        w->averagingTime = 30;
        w->measState = MEAS_STATE_AVERAGING;
        w->autoMeasurement = AUTO_MEAS_MANUAL;
        w->optimization = OPT_DYNAMIC;
        // The table of 1310 nm is both the working one and the one kept for channel 0, so the two
        // start out equal.
        SetSectors(Saved(0), kTable1310);
        SetSectors(Saved(1), kTable1550);

        ScanTrace_st s{};
        // This threshold and the front connector's are kept at ten times the number in the file:
        // 45000 is stored as 4500 and 35000 as 3500. The other two are stored as they are.
        s.reflThreshold = 45000;
        s.nonReflThreshold = 200;
        s.fcThreshold = 35000;
        s.endThreshold = 3000;
        CScanTrace(0).SetScanTrace(&s, -1);
        probe.GetTraceHeaderAddr(-1)->numPoints = 16000;
        probe.GetHwDataAddr(-1)->measMode = MEAS_MODE_AVERAGING;
    }

    std::string File(const std::string& name = "TEST.SET") const { return folder_ + "/" + name; }
    void Write(const std::string& text, const std::string& name = "TEST.SET") const
    {
        std::ofstream out(File(name), std::ios::binary);
        out << text;
    }
    // A file that is not there reads as an empty string, with no failure of its own.
    std::string Read(const std::string& name = "TEST.SET") const
    {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What Recall of this text leaves in the working parameters.
    MeasParameters_st RecallText(const std::string& text, int16_t expected)
    {
        // The file is replaced whole, so no key of an earlier case is left in it. The record is
        // not reset: what an earlier recall applied is still there when the next one starts.
        Write(text);
        EXPECT_EQ(ini_.Recall("TEST.SET"), expected);
        return Working();
    }
    // Counts every entry whatever its name, so a temporary file left beside the settings file
    // shows up too.
    std::size_t Entries(const std::string& folder) const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++n;
        return n;
    }

    std::string folder_;
    CMeasIniData ini_;
};

TEST_F(SettingsFile, StoreWritesEverySettingAndBothWavelengths)
{
    ASSERT_EQ(ini_.Store("TEST.SET"), 0);
    // The text is compared whole, which also pins the order of the keys, the \r\n line ends and
    // the empty line between sections. Both tables are written, although only the 1310 nm one is
    // the working table.
    EXPECT_EQ(Read(),
              "[Setting]\r\n"
              "Start_value=0\r\n"
              "Stop_value=20000000\r\n"
              "Pulse_width=300\r\n"
              "Wave_length=1310\r\n"
              "Data_Points=16000\r\n"
              "Averaging_period=30\r\n"
              "Measurement_state=averaging\r\n"
              "Auto_measurement=manual\r\n"
              "Optimization=dynamic\r\n"
              "Threshold_Reflective_Events=4500\r\n"
              "Threshold_Non_Reflective_Events=200\r\n"
              "Threshold_Front_Connector=3500\r\n"
              "Fiber_Break_Threshold=3000\r\n"
              "\r\n"
              "[RefractiveInfo_1310]\r\n"
              "Refractive_info0_Start_index=0\r\n"
              "Refractive_info0_Start_position=0\r\n"
              "Refractive_info0_Refractive_index=146800\r\n"
              "Refractive_info0_Scatter_coefficient=48400\r\n"
              "Refractive_info0_Sample_distance=1000000\r\n"
              "Refractive_info1_Start_index=8000\r\n"
              "Refractive_info1_Start_position=8000000\r\n"
              "Refractive_info1_Refractive_index=146500\r\n"
              "Refractive_info1_Scatter_coefficient=48400\r\n"
              "Refractive_info1_Sample_distance=1000000\r\n"
              "\r\n"
              "[RefractiveInfo_1550]\r\n"
              "Refractive_info0_Start_index=0\r\n"
              "Refractive_info0_Start_position=0\r\n"
              "Refractive_info0_Refractive_index=146850\r\n"
              "Refractive_info0_Scatter_coefficient=50000\r\n"
              "Refractive_info0_Sample_distance=1000000\r\n");
    // Fetching the other channel's table left the working one in place.
    EXPECT_EQ(uint16_t{Working().wavelength}, 1310);
    EXPECT_EQ(Sectors(Working().sectors), Sectors(Saved(0)));
    EXPECT_EQ(Entries(folder_), 1u);
}

TEST_F(SettingsFile, StoreKeepsOtherKeysAndReplacesTheSections)
{
    // Sector 7 does not exist in the record. Updating key by key would leave it in the file; it
    // goes because the section is replaced as a whole, while Note stays because [Setting] keeps
    // keys that Store does not write.
    Write("[Setting]\r\nStart_value=5\r\nNote=kept\r\n\r\n[RefractiveInfo_1310]\r\n"
          "Refractive_info7_Start_index=7\r\n");
    ASSERT_EQ(ini_.Store("TEST.SET"), 0);
    const std::string text = Read();
    EXPECT_NE(text.find("Note=kept"), std::string::npos);
    EXPECT_NE(text.find("Start_value=0"), std::string::npos);
    EXPECT_EQ(text.find("Refractive_info7"), std::string::npos);
}

TEST_F(SettingsFile, StoreNamesPointsAndState)
{
    struct Case {
        uint16_t points;
        meas_state state;
        uint16_t mode;
        const char* dataPoints;
        const char* stateText;
    };
    // The number of points goes up to the next of 4000, 8000 and 16000: 4001 gives 8000, 8001
    // gives 16000, and 0 gives 4000. Where the state of the working parameters and the measuring
    // mode of the hardware data disagree, the mode decides: refresh with averaging is written as
    // averaging.
    const Case cases[] = {
        {8000, MEAS_STATE_AVERAGING, MEAS_MODE_AVERAGING, "8000", "averaging"},
        {8001, MEAS_STATE_REFRESH, MEAS_MODE_REFRESH, "16000", "refresh"},
        {4001, MEAS_STATE_REFRESH, MEAS_MODE_AVERAGING, "8000", "averaging"},
        {4000, MEAS_STATE_CW, MEAS_MODE_CW, "4000", "CW_Mode"},
        {0, MEAS_STATE_REFLECTANCE, MEAS_MODE_REFLECTANCE, "4000", "reflectance"},
        {16000, MEAS_STATE_REFLECTANCE, MEAS_MODE_AVERAGING, "16000", "averaging"},
    };
    Probe probe;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, state " + std::to_string(c.state));
        probe.GetTraceHeaderAddr(-1)->numPoints = c.points;
        probe.GetHwDataAddr(-1)->measMode = static_cast<meas_mode>(c.mode);
        probe.GetWorkParamsAddr()->measState = c.state;
        ASSERT_EQ(ini_.Store("TEST.SET"), 0);
        const std::string text = Read();
        EXPECT_NE(text.find(std::string("Data_Points=") + c.dataPoints + "\r\n"), std::string::npos);
        EXPECT_NE(text.find(std::string("Measurement_state=") + c.stateText + "\r\n"), std::string::npos);
    }
}

TEST_F(SettingsFile, StoreThenRecallRestoresTheSetting)
{
    // Taken before the record is cleared, as the reference for what Recall has to bring back.
    const MeasParameters_st stored = Working();
    ASSERT_EQ(ini_.Store("TEST.SET"), 0);

    // Everything else in its place.
    ASSERT_EQ(CMeasParameters().Init(), 0);
    // The tables and the thresholds are emptied as well, so a Recall that left any of them out
    // could not pass on values that were still there.
    SetSectors(Saved(0), {});
    SetSectors(Saved(1), {});
    ScanTrace_st cleared{};
    CScanTrace(0).SetScanTrace(&cleared, -1);

    ASSERT_EQ(ini_.Recall("TEST.SET"), 0);
    const MeasParameters_st p = Working();
    // The braces make a copy of the field for EXPECT_EQ, which takes its arguments by reference.
    EXPECT_EQ(int32_t{p.startValue}, int32_t{stored.startValue});
    EXPECT_EQ(uint32_t{p.stopValue}, uint32_t{stored.stopValue});
    EXPECT_EQ(uint16_t{p.pulseWidth}, 300);
    EXPECT_EQ(uint16_t{p.wavelength}, 1310);
    EXPECT_EQ(uint16_t{p.averagingTime}, 30);
    EXPECT_EQ(p.measState, MEAS_STATE_AVERAGING);
    EXPECT_EQ(p.autoMeasurement, AUTO_MEAS_MANUAL);
    EXPECT_EQ(p.optimization, OPT_DYNAMIC);
    // A scatter coefficient of 0 comes back as the default it was stored as.
    std::vector<std::vector<int64_t>> sectors = Sectors(stored.sectors);
    // Column 3 is the scatter coefficient in the order that Sectors gives: start index, position,
    // refractive index, scatter, distance.
    sectors[1][3] = 48400;
    EXPECT_EQ(Sectors(p.sectors), sectors);
    EXPECT_EQ(Sectors(Saved(0)), sectors);
    EXPECT_EQ(Sectors(Saved(1)), (std::vector<std::vector<int64_t>>{{0, 0, 146850, 50000, 1000000}}));
    const ScanTrace_st s = Scan();
    EXPECT_EQ(uint32_t{s.reflThreshold}, 45000u);
    EXPECT_EQ(uint32_t{s.nonReflThreshold}, 200u);
    EXPECT_EQ(uint32_t{s.fcThreshold}, 35000u);
    EXPECT_EQ(uint32_t{s.endThreshold}, 3000u);

    // A setting stored at the other wavelength comes back at it, with its
    // own table.
    ASSERT_EQ(CMeasParameters().SetWavelength(1550, -1), 0);
    // The second file is written with 1550 as the working wavelength and read back with 1310
    // working, so Recall has to change both the wavelength and the working table.
    ASSERT_EQ(ini_.Store("OTHER.SET"), 0);
    ASSERT_EQ(CMeasParameters().SetWavelength(1310, -1), 0);
    ASSERT_EQ(ini_.Recall("OTHER.SET"), 0);
    EXPECT_EQ(uint16_t{Working().wavelength}, 1550);
    EXPECT_EQ(Sectors(Working().sectors), (std::vector<std::vector<int64_t>>{{0, 0, 146850, 50000, 1000000}}));
    EXPECT_EQ(Sectors(Saved(0)), sectors);
}

TEST_F(SettingsFile, RecallWithoutAStartValueChangesNothing)
{
    // The start value is missing, negative, empty, or there is no text at all. The other keys are
    // good ones, so applying any of them would show: the threshold of 100 would become 1000.
    const std::vector<std::string> texts = {
        "[Setting]\r\nStop_value=1000\r\nPulse_width=10\r\nThreshold_Reflective_Events=100\r\n",
        "[Setting]\r\nStart_value=-1\r\nStop_value=1000\r\n",
        "[Setting]\r\nStart_value=\r\nStop_value=1000\r\n",
        "",
    };
    const MeasParameters_st before = Working();
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        Write(text);
        EXPECT_EQ(ini_.Recall("TEST.SET"), 1);
        const MeasParameters_st after = Working();
        // The whole structure is compared byte by byte, so a change in any field counts, also in
        // those that the texts do not name.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(uint32_t{Scan().reflThreshold}, 45000u);
    }
    EXPECT_EQ(ini_.Recall("MISSING.SET"), 1);
}

// A file of one setting line at a time, with sections for both wavelengths
// so that the recall finds a list.
std::string Setting(const std::string& lines)
{
    // The given lines land inside [Setting], so each must end in \r\n. The start value has to be
    // there, since without it Recall applies nothing.
    return "[Setting]\r\nStart_value=0\r\n" + lines +
           "\r\n[RefractiveInfo_1310]\r\nRefractive_info0_Start_index=0\r\nRefractive_info0_Refractive_index=146000\r\n"
           "\r\n[RefractiveInfo_1550]\r\nRefractive_info0_Start_index=0\r\n"
           "Refractive_info0_Refractive_index=146500\r\n";
}

TEST_F(SettingsFile, RecallClampsOutOfRangeValues)
{
    struct Case {
        const char* lines;
        uint32_t stop;
        uint16_t pulseWidth;
        uint16_t wavelength;
        uint16_t averaging;
    };
    // A stop value is taken up to 500000000; above that it becomes 400000000. The values beyond a
    // field's width are picked so that wrapping would give a believable number: 65716 is 65536 +
    // 180 and would become 180, and 4294968606 is 4294967296 + 1310 and would become 1310, but the
    // answers are 32767 and 1550.
    const Case cases[] = {
        {"", 32000000, 1000, 1310, 0},  // defaults
        {"Stop_value=600000000\r\n", 400000000, 1000, 1310, 0},
        {"Stop_value=500000000\r\n", 500000000, 1000, 1310, 0},
        {"Pulse_width=3\r\n", 32000000, 10, 1310, 0},
        {"Pulse_width=50000\r\n", 32000000, 20000, 1310, 0},
        {"Pulse_width=-4\r\n", 32000000, 10, 1310, 0},
        {"Wave_length=800\r\n", 32000000, 1000, 1310, 0},
        {"Wave_length=1700\r\n", 32000000, 1000, 1550, 0},
        {"Averaging_period=-5\r\n", 32000000, 1000, 1310, 0},
        {"Averaging_period=40000\r\n", 32000000, 1000, 1310, 0},  // negative as 16 bits
        {"Averaging_period=180\r\n", 32000000, 1000, 1310, 180},
        // Values their fields cannot hold are never wrapped into them; a
        // period beyond 16 bits is the longest one (and said, below).
        {"Averaging_period=999999\r\n", 32000000, 1000, 1310, 32767},
        {"Averaging_period=65716\r\n", 32000000, 1000, 1310, 32767},
        {"Averaging_period=65535\r\n", 32000000, 1000, 1310, 0},
        {"Stop_value=4294967296\r\n", 32000000, 1000, 1310, 0},
        {"Stop_value=-5\r\n", 32000000, 1000, 1310, 0},
        {"Pulse_width=99999999999999999999999\r\n", 32000000, 20000, 1310, 0},
        {"Wave_length=4294968606\r\n", 32000000, 1000, 1550, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Clears the error number, so that the check at the end of the loop sees only what this
        // recall reported and not the cut of an earlier row.
        GenerateError(0);
        const MeasParameters_st p = RecallText(Setting(c.lines), 0);
        EXPECT_EQ(uint32_t{p.stopValue}, c.stop);
        EXPECT_EQ(uint16_t{p.pulseWidth}, c.pulseWidth);
        EXPECT_EQ(uint16_t{p.wavelength}, c.wavelength);
        EXPECT_EQ(uint16_t{p.averagingTime}, c.averaging);
        // 32767 marks the rows whose period was cut short. A period that falls back to 0, as 65535
        // does, reports nothing.
        EXPECT_EQ(Probe().GetErrorNumber(), c.averaging == 32767 ? kErrAveragingPeriodCut : 0);
    }
    // A start beyond any range comes back as 400 km.
    EXPECT_EQ(int32_t{RecallText("[Setting]\r\nStart_value=700000000\r\n", 1).startValue}, 400000000);
    // One that 32 bits cannot hold, or a negative one as the file keeps it,
    // is no start: nothing is applied.
    const MeasParameters_st before = Working();
    // 4294967296 would wrap to 0, a legal start, and 2147483648 is the first number beyond a
    // signed 32-bit field. The result 1 is not enough here, because a file without a sector list
    // gives it too; the comparison shows that nothing was applied.
    for (const char* start : {"4294967296", "2147483648", "-1"}) {
        SCOPED_TRACE(start);
        const MeasParameters_st after = RecallText(std::string("[Setting]\r\nStart_value=") + start + "\r\n", 1);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
    // Without a pulse-width list the default stands.
    Probe().GetHwInternalAddr()->calibration.numPulseWidths = 0;
    // There is no shortest width to go up to, so 3 becomes the default of 1000 and not 10.
    EXPECT_EQ(uint16_t{RecallText(Setting("Pulse_width=3\r\n"), 0).pulseWidth}, 1000);
}

TEST_F(SettingsFile, RecallReadsWordsAndThresholds)
{
    struct Case {
        const char* lines;
        meas_state state;
        auto_measurement automatic;
        meas_optimization optimization;
    };
    // A missing word gives averaging, full and standard, even right after a row that set something
    // else: nothing carries over from the recall before. CW_Mode, which Store can write, comes
    // back as averaging.
    const Case cases[] = {
        {"", MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, OPT_STANDARD},
        {"Measurement_state=CW_Mode\r\n", MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, OPT_STANDARD},
        {"Measurement_state=refresh\r\nAuto_measurement=manual\r\n", MEAS_STATE_REFRESH, AUTO_MEAS_MANUAL,
         OPT_STANDARD},
        {"Measurement_state=reflectance\r\nOptimization=resolution\r\n", MEAS_STATE_REFLECTANCE, AUTO_MEAS_FULL,
         OPT_RESOLUTION},
        {"Optimization=linearity\r\nAuto_measurement=auto\r\n", MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, OPT_LINEARITY},
        {"Optimization=dynamic\r\n", MEAS_STATE_AVERAGING, AUTO_MEAS_FULL, OPT_DYNAMIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const MeasParameters_st p = RecallText(Setting(c.lines), 0);
        EXPECT_EQ(p.measState, c.state);
        EXPECT_EQ(p.autoMeasurement, c.automatic);
        EXPECT_EQ(p.optimization, c.optimization);
    }

    // A file without thresholds sets them to their defaults, and does not leave the values from
    // SetUp: 0 for three of them and 30000 for the front connector.
    RecallText(Setting(""), 0);
    ScanTrace_st s = Scan();
    EXPECT_EQ(uint32_t{s.reflThreshold}, 0u);
    EXPECT_EQ(uint32_t{s.nonReflThreshold}, 0u);
    EXPECT_EQ(uint32_t{s.fcThreshold}, 30000u);
    EXPECT_EQ(uint32_t{s.endThreshold}, 0u);
    // The front connector's 2000 becomes 20000, ten times the number in the file. A reflective
    // threshold of 6000 is not taken and reads as the default 0, unlike the 4500 of the stored
    // file.
    RecallText(Setting("Threshold_Reflective_Events=6000\r\nThreshold_Non_Reflective_Events=70000\r\n"
                       "Threshold_Front_Connector=2000\r\nFiber_Break_Threshold=5000\r\n"),
               0);
    s = Scan();
    EXPECT_EQ(uint32_t{s.reflThreshold}, 0u);
    EXPECT_EQ(uint32_t{s.nonReflThreshold}, 0u);   // 16 bits cannot hold it: the default
    EXPECT_EQ(uint32_t{s.fcThreshold}, 20000u);
    EXPECT_EQ(uint32_t{s.endThreshold}, 5000u);
}

// The spacing expected for a first sector: distance x index x 1000 / 299792458, rounded down, and
// held at the largest 32-bit number when it would be larger. A distance of 1000000 with an index
// of 146800 gives 489672.
uint32_t Spacing(uint64_t distance, uint64_t index)
{
    // The product can pass 64 bits before the division brings it down, so it is formed in 128 bits
    // and limited only afterwards.
    const unsigned __int128 v = static_cast<unsigned __int128>(distance) * index * 1000u / 299792458u;
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

TEST_F(SettingsFile, RecallTakesTheOlderListOfSettingWhenItIsWhole)
{
    // Set to 0 first, so that the spacing checked at the end can only come from this recall.
    Probe().GetHwDataAddr(-1)->dataSpacing = 0;
    // The list stands in [Setting] itself and there is no section per wavelength, yet the result
    // is 0: the older form is enough. Sector 0 has a refractive index of 200000, the highest that
    // is taken, and sector 1 leaves out its scatter coefficient and sample distance.
    const MeasParameters_st p = RecallText(
        "[Setting]\r\nStart_value=1000\r\nStop_value=30000000\r\n"
        "Refractive_info0_Start_index=0\r\nRefractive_info0_Start_position=1000\r\n"
        "Refractive_info0_Refractive_index=200000\r\nRefractive_info0_Scatter_coefficient=50000\r\n"
        "Refractive_info0_Sample_distance=4000000000\r\n"
        "Refractive_info1_Start_index=9000\r\nRefractive_info1_Start_position=20000000\r\n"
        "Refractive_info1_Refractive_index=147000\r\n"
        "Refractive_info2_Start_index=9000\r\n",  // the same start again ends the list
        0);
    EXPECT_EQ(Sectors(p.sectors), (std::vector<std::vector<int64_t>>{{0, 1000, 200000, 50000, 4000000000},
                                                                     {9000, 20000000, 147000, 48400, 4528621}}));
    // 4e9 x 2e5 x 1000 is far beyond 32 bits on the way.
    EXPECT_EQ(uint32_t{Probe().GetHwDataAddr(-1)->dataSpacing}, Spacing(4000000000u, 200000u));
    // The written-out number keeps a mistake shared by Spacing and the code under test from going
    // unnoticed.
    EXPECT_EQ(uint32_t{Probe().GetHwDataAddr(-1)->dataSpacing}, 2668512761u);
}

TEST_F(SettingsFile, RecallRefusesAnOlderListWithABadSection)
{
    // Each value differs from those in the record and in the older lists, so the result shows that
    // the table came from this section.
    const std::string perWavelength =
        "[RefractiveInfo_1310]\r\nRefractive_info0_Start_index=0\r\nRefractive_info0_Start_position=0\r\n"
        "Refractive_info0_Refractive_index=146100\r\nRefractive_info0_Scatter_coefficient=47000\r\n"
        "Refractive_info0_Sample_distance=2000000\r\n";
    struct Case {
        const char* rule;
        std::string setting;
    };
    // A good first sector, used wherever the fault is in the second one. A list that was cut off
    // at the bad sector, and not refused as a whole, would still leave this sector in use and show
    // in the result.
    const std::string good0 = "Refractive_info0_Start_index=0\r\nRefractive_info0_Start_position=0\r\n";
    // The numbers sit just past their limits, such as position 20000001 with a stop of 20000000.
    // The ones beyond 32 bits would wrap into range: 4294967301 to 5 and 4295117296 to 150000.
    const Case cases[] = {
        {"index beyond 16383", good0 + "Refractive_info1_Start_index=16384\r\n"},
        {"position before the start", "Refractive_info0_Start_index=0\r\nRefractive_info0_Start_position=-1\r\n"},
        {"position beyond the stop",
         good0 + "Refractive_info1_Start_index=5\r\nRefractive_info1_Start_position=20000001\r\n"},
        {"refractive index too high",
         good0 + "Refractive_info1_Start_index=5\r\nRefractive_info1_Refractive_index=200001\r\n"},
        {"scatter too low", good0 + "Refractive_info1_Start_index=5\r\nRefractive_info1_Scatter_coefficient=19999\r\n"},
        // A scale has nothing to divide by.
        {"no sample distance", good0 + "Refractive_info0_Sample_distance=0\r\n"},
        {"stop beyond any range", "Stop_value=500000001\r\n" + good0},
        // Numbers beyond 32 bits are never wrapped into range.
        {"index beyond 32 bits", good0 + "Refractive_info1_Start_index=4294967301\r\n"},
        {"refractive index beyond 32 bits",
         good0 + "Refractive_info1_Start_index=5\r\nRefractive_info1_Refractive_index=4295117296\r\n"},
        {"no older list at all", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The stop value is added only where the case brings none of its own, so that the key does
        // not stand twice in the section.
        const std::string stop = c.setting.find("Stop_value") == std::string::npos ? "Stop_value=20000000\r\n" : "";
        const MeasParameters_st p =
            RecallText("[Setting]\r\nStart_value=0\r\n" + stop + c.setting + "\r\n" + perWavelength, 0);
        EXPECT_EQ(Sectors(p.sectors), (std::vector<std::vector<int64_t>>{{0, 0, 146100, 47000, 2000000}}));
    }
}

TEST_F(SettingsFile, RecallReadsThePerWavelengthSections)
{
    // Values of 0 keep the table kept for the wavelength, a refractive index
    // out of range falls back to 1.458, a repeated start index ends the list.
    SetSectors(Saved(0), {Sector(0, 0, 146800, 48400, 1000000), Sector(100, 100000, 146900, 49000, 1000000),
                          Sector(200, 200000, 147000, 49500, 1000000)});
    // The working wavelength is not the file's one, so the recall has to change over to 1310 nm
    // and to the table kept for it before it fills in missing values.
    Probe().GetWorkParamsAddr()->wavelength = 1550;
    SetSectors(Probe().GetWorkParamsAddr()->sectors, kTable1550);
    const MeasParameters_st p = RecallText(
        "[Setting]\r\nStart_value=0\r\nWave_length=1310\r\n\r\n"
        "[RefractiveInfo_1310]\r\n"
        "Refractive_info0_Start_index=0\r\nRefractive_info0_Refractive_index=145000\r\n"
        "Refractive_info1_Start_index=150\r\nRefractive_info1_Start_position=150000\r\n"
        "Refractive_info1_Refractive_index=90000\r\nRefractive_info1_Scatter_coefficient=0\r\n"
        "Refractive_info2_Start_index=150\r\n"
        "\r\n[RefractiveInfo_1550]\r\n"
        "Refractive_info0_Start_index=0\r\nRefractive_info0_Refractive_index=146600\r\n"
        "Refractive_info0_Scatter_coefficient=51000\r\n",
        0);
    // In sector 0 the index 145000 is from the file, the scatter 48400 and the distance from the
    // kept table. In sector 1 the index 90000 is out of range and becomes 145800, and the scatter
    // 0 gives way to the kept 49000. The kept third sector, with start 200, is gone, because the
    // repeated 150 ends the list there.
    const std::vector<std::vector<int64_t>> table1310 = {{0, 0, 145000, 48400, 1000000},
                                                         {150, 150000, 145800, 49000, 1000000}};
    EXPECT_EQ(uint16_t{p.wavelength}, 1310);
    EXPECT_EQ(Sectors(p.sectors), table1310);
    EXPECT_EQ(Sectors(Saved(0)), table1310);
    // The other channel's table starts from a copy of the working one.
    EXPECT_EQ(Sectors(Saved(1)), (std::vector<std::vector<int64_t>>{{0, 0, 146600, 51000, 1000000}}));
}

TEST_F(SettingsFile, RecallGivesASectorBeyondTheTableTheValuesOfTheOneBefore)
{
    // The working table holds one sector: the sectors a file names beyond
    // it without their values have none of their own to keep, and no
    // sector may be left without a refractive index, scatter coefficient or
    // sample distance.
    SetSectors(Probe().GetWorkParamsAddr()->sectors, {Sector(0, 0, 146800, 48400, 1000000)});
    // The file leaves out the index, scatter coefficient and sample distance of sector 1, and of
    // sectors 1 and 2 in the other section, so each of them has to get all three from elsewhere.
    const MeasParameters_st p = RecallText(
        "[Setting]\r\nStart_value=0\r\nWave_length=1310\r\n\r\n"
        "[RefractiveInfo_1310]\r\n"
        "Refractive_info0_Start_index=0\r\nRefractive_info0_Refractive_index=146000\r\n"
        "Refractive_info1_Start_index=8000\r\nRefractive_info1_Start_position=8000000\r\n"
        "\r\n[RefractiveInfo_1550]\r\n"
        "Refractive_info0_Start_index=0\r\nRefractive_info0_Refractive_index=146600\r\n"
        "Refractive_info0_Scatter_coefficient=51000\r\n"
        "Refractive_info1_Start_index=5000\r\nRefractive_info1_Start_position=5000000\r\n"
        "Refractive_info2_Start_index=9000\r\nRefractive_info2_Start_position=9000000\r\n",
        0);
    // Sector 1 takes 146000, the index just recalled for sector 0, and not the 146800 that stood
    // there before. In the 1550 nm table the later sectors also show 146000 and not that table's
    // own 146600: sector 1 is filled from the copy of the working table, and sector 2, which the
    // copy lacks, from sector 1.
    EXPECT_EQ(Sectors(p.sectors), (std::vector<std::vector<int64_t>>{{0, 0, 146000, 48400, 1000000},
                                                                     {8000, 8000000, 146000, 48400, 1000000}}));
    // The other channel's table starts from a copy of the working one.
    EXPECT_EQ(Sectors(Saved(1)), (std::vector<std::vector<int64_t>>{{0, 0, 146600, 51000, 1000000},
                                                                    {5000, 5000000, 146000, 48400, 1000000},
                                                                    {9000, 9000000, 146000, 48400, 1000000}}));
}

TEST_F(SettingsFile, RecallWithoutAListAppliesTheRestAndSaysSo)
{
    // No section for the file's wavelength; one that ends before its first.
    const MeasParameters_st p = RecallText("[Setting]\r\nStart_value=0\r\nPulse_width=3000\r\n", 1);
    // The result 1 does not mean that nothing was applied: the pulse width of the same file is in
    // force, and only the sector table is the one kept for the wavelength.
    EXPECT_EQ(uint16_t{p.pulseWidth}, 3000);
    EXPECT_EQ(Sectors(p.sectors), Sectors(Saved(0)));
    const MeasParameters_st q = RecallText(
        "[Setting]\r\nStart_value=0\r\n\r\n[RefractiveInfo_1310]\r\nRefractive_info0_Refractive_index=146000\r\n", 1);
    // The section has a refractive index but no start index, so its list is empty. The working
    // table must still have a first sector that starts at 0, with the end mark right behind it.
    EXPECT_EQ(uint16_t{q.sectors[0].startIndex}, 0);
    EXPECT_EQ(uint16_t{q.sectors[1].startIndex}, kSectorEndMark);
}

TEST_F(SettingsFile, RecallOfAnUncalibratedWavelengthKeepsTheWorkingOne)
{
    Probe probe;
    probe.GetHwDataAddr(-1)->dataSpacing = 0;
    // A damaged working record: a product just past 64 bits saturates the
    // spacing instead of wrapping to a small one.
    probe.GetWorkParamsAddr()->sectors[0].refractiveIndex = 4294968;
    // The product 4294967295 x 4294968 x 1000 is just above 2 to the 64th. Wrapped to 64 bits, it
    // would give a spacing of 10071.
    probe.GetWorkParamsAddr()->sectors[0].sampleDistance = 0xFFFFFFFF;
    // No channel is calibrated for 1480 nm. The recall still succeeds, with the wavelength and the
    // working sectors left as they are, even damaged ones, and the spacing is worked out from
    // those sectors.
    const MeasParameters_st p = RecallText("[Setting]\r\nStart_value=0\r\nWave_length=1480\r\n", 0);
    EXPECT_EQ(uint16_t{p.wavelength}, 1310);
    EXPECT_EQ(uint32_t{p.sectors[0].refractiveIndex}, 4294968u);
    EXPECT_EQ(uint32_t{probe.GetHwDataAddr(-1)->dataSpacing}, 0xFFFFFFFFu);
    probe.GetWorkParamsAddr()->sectors[0].refractiveIndex = 146800;
    probe.GetWorkParamsAddr()->sectors[0].sampleDistance = 1000000;
    RecallText("[Setting]\r\nStart_value=0\r\nWave_length=1480\r\n", 0);
    // With ordinary values back in the first sector the same recall gives 489672, so the limit
    // above was due to the values alone and does not stick.
    EXPECT_EQ(uint32_t{probe.GetHwDataAddr(-1)->dataSpacing}, Spacing(1000000, 146800));
}

TEST(NominalWavelength, RoundsToTheNearestBand)
{
    struct Case {
        int32_t wavelength;
        uint16_t nominal;
    };
    // The edges are excluded: a band reaches less than 20 nm either way, so 831 belongs to 850 but
    // 830 and 870 do not. The 1650 band is narrower at less than 10 nm: 1659 belongs to it and
    // 1660 does not. 1645 is 20 nm from 1625, so it goes to 1650.
    const Case cases[] = {{831, 850}, {830, 0}, {870, 0}, {1291, 1310}, {1329, 1310}, {1330, 0},
                          {1531, 1550}, {1569, 1550}, {1606, 1625}, {1644, 1625}, {1645, 1650}, {1659, 1650},
                          {1660, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wavelength);
        EXPECT_EQ(CMeasIniData::NominalWavelength(c.wavelength, 0), c.nominal);
    }
    // The second argument is what comes back when no band fits. The 0 in the loop above therefore
    // stands for no band.
    EXPECT_EQ(CMeasIniData::NominalWavelength(1480, 1310), 1310);
}

// The default bound of -1 makes a free landmark. Any index from 0 up ties it to an event, and
// StoreLandmarks leaves such a one out.
RefEvent_st Lm(int32_t position, const char* text, int16_t bound = -1)
{
    RefEvent_st r{};
    r.position = position;
    // Copies one byte less than the field holds; with the structure zeroed first, the text is
    // always terminated, even when it is cut.
    std::strncpy(r.text, text, sizeof r.text - 1);
    r.eventIndex = bound;
    return r;
}

// Position and text of every landmark, in the order of the table, so a comparison also checks
// where a recalled one was put in.
std::vector<std::pair<int32_t, std::string>> Landmarks()
{
    CLandmarkTable table;
    std::vector<std::pair<int32_t, std::string>> out;
    for (uint16_t i = 0; i < table.GetNumberOfLandmarks(-1); ++i) {
        const RefEvent_st l = table.GetLandmark(i, -1);
        out.emplace_back(l.position, l.text);
    }
    return out;
}

TEST_F(SettingsFile, LandmarksStoreFreeOnesAndRecallWithoutDoubling)
{
    CLandmarkTable table;
    ASSERT_EQ(table.AddLandmark(Lm(-500, "before the offset start")), 0);
    ASSERT_EQ(table.AddLandmark(Lm(1000, "manhole")), 0);
    // Tied to event 3, so it must not reach the file. The free ones are numbered 0, 1 and 2
    // without a gap.
    ASSERT_EQ(table.AddLandmark(Lm(2000, "splice comment", 3)), 0);
    // A line break inside a value would end its line in the file, so the \r and the \n are each
    // stored as a blank, which gives the two blanks in the expected text.
    ASSERT_EQ(table.AddLandmark(Lm(3000, "two\r\nlines")), 0);
    ASSERT_EQ(ini_.StoreLandmarks("TEST.SET"), 0);
    EXPECT_EQ(Read(),
              "[Landmarks]\r\n"
              "NumberOfLandmarks=3\r\n"
              "LandmarkText0=before the offset start\r\n"
              "LandmarksPos0=-500\r\n"
              "LandmarkText1=manhole\r\n"
              "LandmarksPos1=1000\r\n"
              "LandmarkText2=two  lines\r\n"
              "LandmarksPos2=3000\r\n");

    // Empties the table, so that the landmarks compared next can only have come from the file.
    ASSERT_EQ(table.SetNumberOfLandmarks(0, -1), 0);
    ASSERT_EQ(ini_.RecallLandmarks("TEST.SET"), 0);
    const auto once = Landmarks();
    EXPECT_EQ(once, (std::vector<std::pair<int32_t, std::string>>{
                        {-500, "before the offset start"}, {1000, "manhole"}, {3000, "two  lines"}}));
    ASSERT_EQ(ini_.RecallLandmarks("TEST.SET"), 0);
    EXPECT_EQ(Landmarks(), once);

    // A landmark already at a recalled place takes its text; a comment
    // there is left alone.
    ASSERT_EQ(table.SetNumberOfLandmarks(0, -1), 0);
    // Bound to event 0: the lowest index already counts as bound. The recalled landmark for
    // position 1000 is therefore added beside it, and does not take its place.
    ASSERT_EQ(table.AddLandmark(Lm(1000, "comment", 0)), 0);
    ASSERT_EQ(table.AddLandmark(Lm(3000, "old text")), 0);
    ASSERT_EQ(ini_.RecallLandmarks("TEST.SET"), 0);
    EXPECT_EQ(Landmarks(), (std::vector<std::pair<int32_t, std::string>>{
                               {-500, "before the offset start"}, {1000, "manhole"}, {1000, "comment"},
                               {3000, "two  lines"}}));
}

TEST_F(SettingsFile, LandmarksWithTwoAtOnePlaceKeepBothTexts)
{
    CLandmarkTable table;
    ASSERT_EQ(table.AddLandmark(Lm(1000, "first")), 0);
    ASSERT_EQ(table.AddLandmark(Lm(1000, "second")), 0);
    ASSERT_EQ(ini_.StoreLandmarks("TEST.SET"), 0);
    const auto before = Landmarks();
    // The table already holds both landmarks at 1000. Matching by position alone would give the
    // text of one to the other, or write both texts to the same one.
    ASSERT_EQ(ini_.RecallLandmarks("TEST.SET"), 0);
    EXPECT_EQ(Landmarks(), before);
}

TEST_F(SettingsFile, LandmarkRecallStopsAtAMissingPosition)
{
    Write("[Landmarks]\r\nNumberOfLandmarks=4\r\nLandmarksPos0=100\r\nLandmarkText0=a\r\n"
          "LandmarksPos1=200\r\nLandmarkText1=this text is longer than fifty-one characters and is cut\r\n"
          "LandmarksPos2=300\r\nLandmarkText4=not reached\r\n");
    EXPECT_EQ(ini_.RecallLandmarks("TEST.SET"), 2);
    EXPECT_EQ(Landmarks(), (std::vector<std::pair<int32_t, std::string>>{
                               {100, "a"},
                               {200, "this text is longer than fifty-one characters and i"},
                               {300, "???"}}));

    // With a count of 0, a negative count or no section there is nothing to recall, and the result
    // is 1; 2 is for a list that breaks off.
    for (const char* text : {"[Landmarks]\r\nNumberOfLandmarks=0\r\n", "[Landmarks]\r\nNumberOfLandmarks=-3\r\n", ""}) {
        SCOPED_TRACE(text);
        Write(text);
        EXPECT_EQ(ini_.RecallLandmarks("TEST.SET"), 1);
    }
    // A damaged count reads no further than a table holds.
    Write("[Landmarks]\r\nNumberOfLandmarks=2000000000\r\nLandmarksPos0=5\r\n");
    // The second position is missing, so this list breaks off as well. The huge count must neither
    // be refused as a whole nor followed to its end.
    EXPECT_EQ(ini_.RecallLandmarks("TEST.SET"), 2);
}

TEST_F(SettingsFile, LandmarkRecallIntoAFullTableAddsNothing)
{
    CLandmarkTable table;
    for (int i = 0; i < kMaxLandmarks; ++i)
        ASSERT_EQ(table.AddLandmark(Lm(i * 10, "x")), 0);
    // The table holds the positions 0, 10, 20 and so on. Position 5 is new and finds no room,
    // while 10 is already there and only takes the new text. The result is 0 all the same.
    Write("[Landmarks]\r\nNumberOfLandmarks=2\r\nLandmarksPos0=5\r\nLandmarksPos1=10\r\nLandmarkText1=renamed\r\n");
    EXPECT_EQ(ini_.RecallLandmarks("TEST.SET"), 0);
    const auto lm = Landmarks();
    EXPECT_EQ(lm.size(), static_cast<std::size_t>(kMaxLandmarks));
    EXPECT_EQ(lm[1].second, "renamed");
}

// One store is one write of the file: its new text goes to a file beside
// it, put in its place by a single rename, so that the file on disk is
// always either the old one whole or the new one whole.
TEST_F(SettingsFile, AStoreWritesTheFileOnceAndReplacesItInOneRename)
{
    Write("[Setting]\r\nStart_value=5\r\n");
    CLandmarkTable().AddLandmark(Lm(1000, "manhole"));
    // Non-blocking, so that the read loop below ends once the queue is empty and does not wait for
    // another event.
    const int notes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notes, 0);
    // The folder is watched and not the file: a rename puts a different file under the name, and a
    // watch on the old one would not follow it.
    ASSERT_GE(inotify_add_watch(notes, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    for (const auto& store : {std::function<int16_t()>([&] { return ini_.Store("TEST.SET"); }),
                              std::function<int16_t()>([&] { return ini_.StoreLandmarks("TEST.SET"); })}) {
        ASSERT_EQ(store(), 0);
        int created = 0, renamedIn = 0, writtenInPlace = 0;
        // The buffer is read as inotify_event records, so it needs their alignment. One read can
        // return several of them.
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(notes, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // A record is its fixed part plus len bytes of name, padding included, so the next
                // one starts after both. Stepping by the fixed part alone would read name bytes as
                // a record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                const std::string name = e->len ? e->name : "";
                created += (e->mask & IN_CREATE) != 0;
                renamedIn += (e->mask & IN_MOVED_TO) && name == "TEST.SET";
                // Closing the file beside it raises the same event under another name, so only the
                // name of the target counts as written in place.
                writtenInPlace += (e->mask & IN_CLOSE_WRITE) && name == "TEST.SET";
            }
        }
        EXPECT_EQ(created, 1);          // one file beside it...
        EXPECT_EQ(renamedIn, 1);        // ...put in its place once
        EXPECT_EQ(writtenInPlace, 0);   // never written where it lies
    }
    close(notes);
    // Both stores went to one file, so the text has to hold the settings of the first and the
    // landmarks of the second.
    const std::string text = Read();
    EXPECT_NE(text.find("Fiber_Break_Threshold=3000"), std::string::npos);
    EXPECT_NE(text.find("Refractive_info0_Sample_distance=1000000"), std::string::npos);
    EXPECT_NE(text.find("LandmarkText0=manhole"), std::string::npos);
    EXPECT_EQ(Entries(folder_), 1u);
}

TEST_F(SettingsFile, NamesStayInTheirFolderAndWithinTheLength)
{
    Probe probe;
    // Cleared so that the 0 and the 357 checked below belong to the stores made here.
    probe.SetErrorNumber(0);
    // 17 characters of folder + 90 of name = 107: still taken.
    const std::string longest = std::string(86, 'N') + ".SET";
    EXPECT_EQ(ini_.Store(longest.c_str()), 0);
    EXPECT_EQ(probe.GetErrorNumber(), 0);
    // One character more than above: 87 + 4 = 91, and 108 with the folder.
    const std::string tooLong = std::string(87, 'N') + ".SET";
    EXPECT_EQ(ini_.Store(tooLong.c_str()), 1);
    EXPECT_EQ(probe.GetErrorNumber(), 357);
    EXPECT_EQ(ini_.Recall(tooLong.c_str()), 1);
    EXPECT_EQ(ini_.StoreLandmarks(tooLong.c_str()), 1);
    EXPECT_FALSE(fs::exists(File(tooLong)));

    // These are names with either separator, the parent folder, an empty name, a drive letter and
    // a control character: each could lead out of the folder or is no file name.
    for (const char* name : {"..\\OUT.SET", "../OUT.SET", "SUB\\X.SET", "..", "", "A:X.SET", "X\x07.SET"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ini_.Store(name), 1);
        EXPECT_EQ(ini_.StoreLandmarks(name), 1);
        EXPECT_EQ(ini_.Recall(name), 1);
        EXPECT_EQ(ini_.RecallLandmarks(name), 1);
    }
    EXPECT_FALSE(fs::exists(os::RootFolder() + "/C/QM6203/OUT.SET"));
    EXPECT_EQ(ini_.Store(nullptr), 1);

    // Names resolve case-insensitively, as on the instrument.
    ASSERT_EQ(ini_.Store("MixedCase.SET"), 0);
    EXPECT_EQ(ini_.Recall("MIXEDCASE.set"), 0);
    // The recall found the file under its stored spelling and did not create one with the spelling
    // it was given.
    EXPECT_FALSE(fs::exists(File("MIXEDCASE.set")));

    // A folder that is too long or null is refused without touching the one already set, as the
    // recall after it shows.
    EXPECT_EQ(ini_.InitPath(std::string(68, 'C').c_str()), 1);
    EXPECT_EQ(ini_.InitPath(nullptr), 1);
    EXPECT_EQ(ini_.Recall("MixedCase.SET"), 0);  // the folder stayed
}

// What a process that never set the settings folder is refused, and what it
// is not ("" when everything is).
std::string WithoutAFolder()
{
    std::string differs;
    // Collects each call that was not refused, and does not stop at the first, so that one run
    // names them all.
    auto refused = [&](int16_t result, const char* what) {
        if (result != 1)
            differs += std::string(what) + " is not refused\n";
    };
    CMeasIniData ini;
    uint16_t wl = 0, pw = 0;
    uint32_t start = 0, stop = 0;
    refused(ini.Store("X.SET"), "Store");
    refused(ini.Recall("X.SET"), "Recall");
    refused(ini.StoreLandmarks("X.SET"), "StoreLandmarks");
    refused(ini.RecallLandmarks("X.SET"), "RecallLandmarks");
    refused(ini.CheckSettingsFile("X.SET", wl, pw, start, stop), "CheckSettingsFile");
    return differs;
}

// The folder is the process's and, once set, stays: only a process that never
// set it can show an unset one, so the case runs in a new run of this
// program (a death test's child) that does nothing else.
TEST(SettingsFolder, UnsetFolderRefusesEverything)
{
    // This style starts the program anew for the child, and does not just fork it. A forked child
    // would inherit the folder that an earlier test has set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends with 0 when everything was refused, 1 when something was not, and 2 when it
    // could not change to the root folder. The names of the calls go to stderr, which the failed
    // death test prints.
    EXPECT_EXIT(
        {
            if (chdir(std::getenv("OTDR_ROOT")) != 0)
                std::exit(2);
            const std::string differs = WithoutAFolder();
            std::fputs(differs.c_str(), stderr);
            std::exit(differs.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(SettingsFile, CheckSettingsFileLooksForTheSection)
{
    // All four start at 1, so that a value left alone can be told from one that was filled in: the
    // file has no wavelength, and wl must come back as 0.
    uint16_t wl = 1, pw = 1;
    uint32_t start = 1, stop = 1;
    // A comment line stands before [Setting], so the section has to be searched for and not
    // expected at the top.
    Write("; settings\r\n[Setting]\r\nStart_value=100\r\nStop_value=5000\r\nPulse_width=30\r\n");
    EXPECT_EQ(ini_.CheckSettingsFile("TEST.SET", wl, pw, start, stop), 0);
    EXPECT_EQ(wl, 0);
    EXPECT_EQ(pw, 30);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(stop, 5000u);
    Write("[Landmarks]\r\nNumberOfLandmarks=0\r\n");
    EXPECT_EQ(ini_.CheckSettingsFile("TEST.SET", wl, pw, start, stop), 1);
    EXPECT_EQ(ini_.CheckSettingsFile("NONE.SET", wl, pw, start, stop), 1);
}

// A floppy folder: the test's folders reachable by the unprivileged writer.
class FloppyFile : public SettingsFile {
protected:
    void SetUp() override
    {
        // The base has to run first: it fills the record and sets the folder on drive C, which the
        // InitPath for drive A then replaces.
        SettingsFile::SetUp();
        floppy_ = os::RootFolder() + "/A";
        fs::create_directories(floppy_);
        // Lets other users pass through the root folder. Without it the unprivileged writer could
        // fail on the way to the file, and the tests would not be about the floppy.
        chmod(os::RootFolder().c_str(), 0755);
        ASSERT_EQ(ini_.InitPath("A:\\"), 0);
        std::ofstream(floppy_ + "/OLD.SET", std::ios::binary) << kOld;
    }
    std::string Floppy() const
    {
        std::ifstream in(floppy_ + "/OLD.SET", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The start value 7 differs from the 0 in the record, so the file shows whether a store went
    // through.
    static constexpr const char* kOld =
        "[Setting]\r\nStart_value=7\r\n\r\n[Landmarks]\r\nNumberOfLandmarks=1\r\nLandmarksPos0=9\r\n";
    std::string floppy_;
};

TEST_F(FloppyFile, WriteProtectedFloppyFailsAndKeepsTheFile)
{
    // Without write permission on the folder no file can be created or renamed in it. The stores
    // run as an unprivileged user because these permission bits do not stop root.
    chmod(floppy_.c_str(), 0555);
    CLandmarkTable().AddLandmark(Lm(100, "x"));
    const auto store = testsupport::RunAsUnprivileged([this] { return ini_.Store("OLD.SET") == 0; });
    // An empty result means that the run gave no answer, which must not be taken for the failed
    // store that is expected.
    ASSERT_TRUE(store.has_value());
    EXPECT_FALSE(*store);
    const auto created = testsupport::RunAsUnprivileged([this] { return ini_.Store("NEW.SET") == 0; });
    ASSERT_TRUE(created.has_value());
    EXPECT_FALSE(*created);
    const auto landmarks = testsupport::RunAsUnprivileged([this] { return ini_.StoreLandmarks("OLD.SET") == 0; });
    ASSERT_TRUE(landmarks.has_value());
    EXPECT_FALSE(*landmarks);
    EXPECT_EQ(Floppy(), kOld);
    EXPECT_EQ(Entries(floppy_), 1u);

    // A read-only file in a writable folder refuses the same way.
    chmod(floppy_.c_str(), 0777);
    // In a writable folder a rename over the file would succeed whatever the file's own mode is,
    // so the store has to respect that mode itself.
    chmod((floppy_ + "/OLD.SET").c_str(), 0444);
    const auto readOnly = testsupport::RunAsUnprivileged([this] { return ini_.Store("OLD.SET") == 0; });
    ASSERT_TRUE(readOnly.has_value());
    EXPECT_FALSE(*readOnly);
    EXPECT_EQ(Floppy(), kOld);
    EXPECT_EQ(Entries(floppy_), 1u);

    // Writable again, the same store goes through.
    chmod((floppy_ + "/OLD.SET").c_str(), 0644);
    EXPECT_EQ(ini_.Store("OLD.SET"), 0);
    EXPECT_NE(Floppy().find("Start_value=0"), std::string::npos);
}

TEST_F(FloppyFile, FullFloppyFailsHalfWayAndKeepsTheFile)
{
    // Room for the old file, not for the new: the copy is made, a later
    // write fails.
    const auto store = testsupport::RunWithFileSizeLimit(200, [this] { return ini_.Store("OLD.SET") == 0; });
    ASSERT_TRUE(store.has_value());
    EXPECT_FALSE(*store);
    EXPECT_EQ(Floppy(), kOld);
    EXPECT_EQ(Entries(floppy_), 1u);  // no copy left behind

    CLandmarkTable table;
    // Twenty landmarks with texts of this length make the landmark section longer than 200 bytes
    // as well.
    for (int i = 0; i < 20; ++i)
        table.AddLandmark(Lm(i * 1000, "a landmark with a text of some length"));
    const auto landmarks =
        testsupport::RunWithFileSizeLimit(200, [this] { return ini_.StoreLandmarks("OLD.SET") == 0; });
    ASSERT_TRUE(landmarks.has_value());
    EXPECT_FALSE(*landmarks);
    EXPECT_EQ(Floppy(), kOld);
    EXPECT_EQ(Entries(floppy_), 1u);
    EXPECT_EQ(ini_.RecallLandmarks("OLD.SET"), 0);  // the old landmark is still there
}

// A FIFO given by name, as a setting, landmarks, a trace, a trace to save
// or DEVICE.INI: each refused at once with the call's own result, and left
// as it was. (The watch lets an open that waits on the FIFO through after
// its limit, and tells.)
TEST_F(SettingsFile, AFifoGivenByNameIsRefusedAtOnce)
{
    testsupport::Fifo fifo(File("PIPE.SET"));
    ASSERT_TRUE(fifo.Made());
    // Load, Save and GetQMFileInfo are given the whole path; the settings calls take only the name
    // within their folder.
    const std::string trace = "C:\\QM6203\\CONFIG\\PIPE.SET";
    uint16_t wavelength = 0, pulse = 0;
    uint32_t start = 0, stop = 0;
    struct Case {
        const char* what;
        std::function<bool()> refused;
    };
    const Case cases[] = {
        {"a setting recalled", [&] { return ini_.Recall("PIPE.SET") == 1; }},
        {"a setting checked", [&] { return ini_.CheckRecall("PIPE.SET") == 1; }},
        {"a setting listed", [&] { return ini_.CheckSettingsFile("PIPE.SET", wavelength, pulse, start, stop) == 1; }},
        {"a setting stored", [&] { return ini_.Store("PIPE.SET") == 1; }},
        {"landmarks recalled", [&] { return ini_.RecallLandmarks("PIPE.SET") == 1; }},
        {"landmarks stored", [&] { return ini_.StoreLandmarks("PIPE.SET") == 1; }},
        {"a trace loaded: error 130",
         [&] {
             CDataObject data;
             data.SetErrorNumber(0);
             // Both have to hold: the result that says the file cannot be opened, and the error
             // number 130, which was cleared just before.
             return data.Load(trace.c_str(), 0) == kLoadCannotOpen && data.GetErrorNumber() == 130;
         }},
        {"a trace's summary read",
         [&] {
             FileInfo_st info{};
             return CBellcore::GetQMFileInfo(trace.c_str(), &info) == FILETYPE_UNREADABLE;
         }},
        {"a trace saved over it", [&] { return CDataObject().Save(trace.c_str(), 1) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new watch for each case, so that an open that waited is charged to the call that made
        // it.
        testsupport::FifoWatch watch(fifo.Path());
        EXPECT_TRUE(c.refused());
        EXPECT_FALSE(watch.Fired()) << "it waited for the FIFO's other end";
        // The stores replace a file by renaming another over it, which would have turned the FIFO
        // into a regular file.
        EXPECT_EQ(fs::status(fifo.Path()).type(), fs::file_type::fifo);
    }

    // DEVICE.INI of the process: its values are their defaults, and why is
    // said.
    testsupport::Fifo deviceIni(os::RootFolder() + "/DEV/DEVICE.INI");
    ASSERT_TRUE(deviceIni.Made());
    CDevIniData device;
    ASSERT_EQ(device.InitPath((os::RootFolder() + "/DEV").c_str()), 0);
    testsupport::FifoWatch watch(deviceIni.Path());
    int revision = 0;
    device.GetBellcoreRev(&revision);
    // With nothing readable in DEVICE.INI the revision is the default of 10, in place of the 0 it
    // was set to here.
    EXPECT_EQ(revision, 10);
    EXPECT_NE(device.StoreBellcoreRev(11), 0);
    EXPECT_FALSE(watch.Fired()) << "DEVICE.INI's reader waited for the FIFO's other end";
}

}  // namespace
