// The power-on defaults, the wavelength table from the module calibration,
// the power-on setting (names and damaged files), the Easy-mode user keys,
// the current trace after start-up, and what a restart leaves of the traces
// kept in the shared record.
#include "app_fixture.h"

#include "dravisk/model/devinidata.h"
#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "display_fixture.h"
#include "platform/os/paths.h"
#include "talvern/shell/skeypanel.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace apptest;
namespace fs = std::filesystem;

void WriteSetting(const char* name, const std::string& text)
{
    const std::string path = *os::MapPath(std::string("C:\\QM6203\\CONFIG\\") + name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

CDevIniData DeviceIni()
{
    CDevIniData ini;
    ini.InitPath(fs::current_path().c_str());
    return ini;
}

// The lasers' calibration as the case found it, back at the case's end: a
// case after it starts from the instrument's, not from these.
class KeptCalibration {
public:
    KeptCalibration() { CHwData().GetCalibration(&m_before); }
    ~KeptCalibration() { CHwData().SetCalibration(&m_before); }
    KeptCalibration(const KeptCalibration&) = delete;
    KeptCalibration& operator=(const KeptCalibration&) = delete;

private:
    Calibration_st m_before{};
};

void Calibrate(int32_t w1, int32_t s1, int32_t w2, int32_t s2)
{
    Calibration_st cal{};
    cal.channel[0].wavelength = w1;
    cal.channel[0].data[11] = s1;
    cal.channel[1].wavelength = w2;
    cal.channel[1].data[11] = s2;
    ASSERT_EQ(CHwData().SetCalibration(&cal), 0);
}

TEST(PowerOn, NominalBandsOfCalibratedWavelengths)
{
    struct Case {
        uint16_t calibrated, nominal;
    };
    const Case cases[] = {{830, 0},     {831, 850},   {869, 850},   {870, 0},     {1291, 1310}, {1310, 1310},
                          {1330, 0},    {1531, 1550}, {1569, 1550}, {1606, 1625}, {1642, 1625}, {1644, 1625},
                          {1645, 1650}, {1650, 1650}, {1659, 1650}, {1660, 0},    {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(COtdrApp::NominalWavelength(c.calibrated), c.nominal) << c.calibrated;
}

struct LaserCase {
    const char* what;
    int32_t w1, s1, w2, s2;
    uint16_t count, nominal1, nominal2, calibrated1;
    uint32_t scatter1;      // sector 0 of the first wavelength
    uint16_t slot0Points;   // after the defaults alone
};

TEST_F(AppTest, TheWavelengthTableFollowsTheCalibratedLasers)
{
    const KeptCalibration kept;
    const LaserCase cases[] = {
        {"two lasers", 1310, 48000, 1550, 51000, 2, 1310, 1550, 1310, 48000, 8839},
        {"only the first", 1312, 47000, 0, 0, 1, 1310, 0, 1312, 47000, 0},
        {"only the second", 0, 0, 1548, 52000, 1, 1550, 0, 1548, 52000, 0},
        {"no coefficient of its own", 1550, 0, 0, 0, 1, 1550, 0, 1550, 48400, 0},
        {"none", 0, 0, 0, 0, 0, 1550, 0, 1550, 48400, 0},  // the bands keep what the case before left
    };
    app->CreateDataObjects();
    app->m_DevIniData.InitPath(fs::current_path().c_str());
    CMeasParameters params;
    CTraceHandle traces;
    for (const LaserCase& c : cases) {
        SCOPED_TRACE(c.what);
        Calibrate(c.w1, c.s1, c.w2, c.s2);
        traces.SetNumPoints(0, 0);
        app->SetPowerOnDefaults();
        EXPECT_EQ(app->m_WavelengthCount, c.count);
        EXPECT_EQ(app->m_NominalWavelength[0], c.nominal1);
        EXPECT_EQ(app->m_NominalWavelength[1], c.nominal2);
        if (c.count > 0) {
            EXPECT_EQ(app->m_CalibratedWavelength[0], c.calibrated1);
            EXPECT_EQ(params.GetWavelength(-1), c.nominal1);
            RefIndex_st first{};
            params.GetRefIndexesStruct(&first, 0, -1);
            EXPECT_EQ(Val(first.scatterCoefficient), c.scatter1);
            EXPECT_EQ(Val(first.refractiveIndex), 147180u);
            EXPECT_EQ(Val(first.sampleDistance), 4528621u);
        }
        EXPECT_EQ(traces.GetNumPoints(0), c.slot0Points);
    }
    // The rest of the defaults.
    EXPECT_EQ(params.GetPulseWidth(-1), 1000);
    EXPECT_EQ(params.GetStartValue(-1), 0);
    EXPECT_EQ(params.GetStopValue(-1), 40000000u);
    EXPECT_EQ(params.GetMeasurementState(-1), MEAS_STATE_AVERAGING);
    EXPECT_EQ(params.GetAutoMeasurement(-1), AUTO_MEAS_FULL);
}

TEST_F(AppTest, TwoLasersAndAnEmptySlotZeroEndTheStartUpWithNoSamplesThere)
{
    const KeptCalibration kept;
    Calibrate(1310, 48000, 1550, 51000);
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(CTraceHandle().GetNumPoints(0), 0);
    // The second wavelength has its own section: the factory setting's.
    CMeasParameters params;
    ASSERT_EQ(params.SetWavelength(1550, -1), 0);
    RefIndex_st first{};
    params.GetRefIndexesStruct(&first, 0, -1);
    EXPECT_EQ(Val(first.refractiveIndex), 147110u);
    EXPECT_EQ(Val(first.scatterCoefficient), 51500u);
}

struct SettingCase {
    const char* what;
    const char* storedName;      // the power-on setting of DEVICE.INI; null: none
    const char* file;            // its name in the settings folder; null: none written
    const char* contents;
    uint32_t stop;               // the working stop value after start-up
    const char* recalled;        // the name the start-up took
};

TEST(PowerOnSetting, NamesAndDamagedFiles)
{
    const std::string good = "[Setting]\r\nStart_value=1000\r\nStop_value=30000000\r\nPulse_width=300\r\n";
    const SettingCase cases[] = {
        {"no name: DEFAULT.SET", nullptr, "DEFAULT.SET", good.c_str(), 30000000, "DEFAULT.SET"},
        {"a name of two characters", "AB", "DEFAULT.SET", good.c_str(), 30000000, "DEFAULT.SET"},
        {"a name of three", "A.S", "A.S", good.c_str(), 30000000, "A.S"},
        {"a file of its own", "MY.SET", "MY.SET", good.c_str(), 30000000, "MY.SET"},
        {"a missing file", "GONE.SET", nullptr, "", 40000000, "GONE.SET"},
        {"a damaged DEFAULT.SET", nullptr, "DEFAULT.SET", "\x01\x02garbage\xff\r\n[Sett", 40000000, "DEFAULT.SET"},
        {"a short DEFAULT.SET", nullptr, "DEFAULT.SET", "[Setting]\r\nStart_va", 40000000, "DEFAULT.SET"},
        {"a negative start", nullptr, "DEFAULT.SET", "[Setting]\r\nStart_value=-5\r\nStop_value=7\r\n", 40000000,
         "DEFAULT.SET"},
        {"a name that leaves its folder", "..\\..\\DEVICE.INI", nullptr, "", 40000000, "..\\..\\DEVICE.INI"},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("C");
        fs::remove("DEVICE.INI");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        if (c.storedName)
            DeviceIni().StoreUserDefinedPowerOnSetting(c.storedName);
        if (c.file)
            WriteSetting(c.file, c.contents);
        CManualUiClock clock;
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_STREQ(app.m_PowerOnSetting, c.recalled);
        CMeasParameters params;
        EXPECT_EQ(params.GetStopValue(-1), c.stop);
        // Whatever the file, the working parameters can be measured with.
        EXPECT_LT(static_cast<uint32_t>(params.GetStartValue(-1)), params.GetStopValue(-1));
        EXPECT_NE(params.GetPulseWidth(-1), 0);
    }
}

TEST(PowerOnSetting, TheShippedFileIsTheFactorySetting)
{
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    CMeasIniData ini;
    ini.InitPath("C:\\QM6203\\CONFIG\\");
    uint16_t wavelength = 0, pulse = 0;
    uint32_t start = 1, stop = 0;
    ASSERT_EQ(ini.CheckSettingsFile("DEFAULT.SET", wavelength, pulse, start, stop), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(stop, 40000000u);
    EXPECT_EQ(pulse, 1000);
    EXPECT_EQ(wavelength, 1310);
    // A user's own power-on setting is not replaced by the next start.
    WriteSetting("DEFAULT.SET", "[Setting]\r\nStart_value=5\r\n");
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    ASSERT_EQ(ini.CheckSettingsFile("DEFAULT.SET", wavelength, pulse, start, stop), 0);
    EXPECT_EQ(start, 5u);
}

TEST_F(AppTest, EasyModeKeysUpToTwenty)
{
    struct Case {
        int names;
        int gapAt;   // -1: none
        uint16_t keyCount;
    };
    const Case cases[] = {{0, -1, 1}, {3, -1, 4}, {5, 2, 3}, {20, -1, 20}};
    ASSERT_EQ(app->InitInstance(), 1);
    CDevIniData ini = DeviceIni();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        ini.SetEasyModeFileName("", -1);
        for (int n = 0; n < c.names; ++n)
            ini.SetEasyModeFileName(n == c.gapAt ? "" : ("KEY" + std::to_string(n) + ".SET").c_str(), static_cast<int16_t>(n));
        app->RecallPowerOnSetting();
        EXPECT_EQ(app->GetSKeyPanel()->GetUserKeyCount(), c.keyCount);
        if (c.names > 0) {
            EXPECT_STREQ(app->m_UserKeyNames[0], "KEY0.SET");
        }
    }
}

struct CurrentCase {
    const char* what;
    std::vector<uint16_t> withSamples;
    uint16_t currentBefore;
    uint16_t current;
    bool unnamed;
};

TEST_F(AppTest, TheCurrentTraceAfterStartUp)
{
    const CurrentCase cases[] = {
        {"nothing kept", {}, 2, 0, true},
        {"the current one holds samples", {1, 3}, 3, 3, false},
        {"the first that holds samples", {2, 3}, 0, 2, false},
    };
    app->CreateDataObjects();
    CTraceHandle traces;
    CDocumentary doc;
    for (const CurrentCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int16_t slot = 0; slot < 4; ++slot)
            traces.SetNumPoints(0, slot);
        for (uint16_t slot : c.withSamples) {
            displaytest::PlaceTrace(slot, std::vector<uint16_t>(100, 20000), 1000000);
            doc.SetFilename("KEPT.SOR", static_cast<int16_t>(slot));
        }
        traces.SetCurrentTrace(c.currentBefore);
        app->InitCurrentTrace();
        EXPECT_EQ(traces.GetCurrentTrace(), c.current);
        char name[64] = {};
        doc.GetFilename(name, -1);
        EXPECT_STREQ(name, c.unnamed ? "UNNAMED.SOR" : "KEPT.SOR");
    }
}

TEST(Restart, AKeptTraceKeepsItsSamplesEventsAndLandmarks)
{
    const KeptCalibration kept;
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    Calibrate(1310, 48000, 1550, 51000);   // the case that once emptied slot 0
    displaytest::PlaceTrace(0, std::vector<uint16_t>(3000, 21000), 1000000);
    EventDesc_st event{};
    event.position = 1000000;
    event.type = EVENT_LOSS;
    ASSERT_EQ(CEventTable().CopyEventsToSharedMem(&event, 1), 0);
    RefEvent_st landmark{};
    landmark.position = 2000000;
    std::strcpy(landmark.text, "SPLICE BOX");
    ASSERT_EQ(CLandmarkTable().AddLandmark(landmark), 0);

    CManualUiClock clock;
    TestApp app;
    app.SetClock(&clock);
    ASSERT_EQ(app.InitInstance(), 1);
    app.StartLoop();
    EXPECT_EQ(CTraceHandle().GetCurrentTrace(), 0);
    EXPECT_EQ(CTraceHandle().GetNumPoints(0), 3000);
    EXPECT_EQ(CEventTable().GetNumberOfEvents(0), 1);
    EXPECT_EQ(CLandmarkTable().GetNumberOfLandmarks(0), 1);
    // The trace is drawn as soon as the loop ran its current-trace event.
    EXPECT_TRUE(app.GetMainFrame()->GetTraceWnd()->m_plots[0].HasData());
    EXPECT_TRUE(app.GetMainFrame()->GetTraceWnd()->m_plots[0].IsShown());
    app.EndLoop();
}

TEST(Restart, AnEmptyCurrentSlotLosesWhatWasLeftInIt)
{
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    EventDesc_st event{};
    event.position = 1000000;
    ASSERT_EQ(CEventTable().CopyEventsToSharedMem(&event, 1), 0);
    RefEvent_st landmark{};
    landmark.position = 2000000;
    ASSERT_EQ(CLandmarkTable().AddLandmark(landmark), 0);
    CTraceHandle().SetNumPoints(0, -1);

    CManualUiClock clock;
    TestApp app;
    app.SetClock(&clock);
    ASSERT_EQ(app.InitInstance(), 1);
    EXPECT_EQ(CEventTable().GetNumberOfEvents(-1), 0);
    EXPECT_EQ(CLandmarkTable().GetNumberOfLandmarks(-1), 0);
}

}  // namespace
