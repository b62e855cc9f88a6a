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
#include "dravisk/model/markerdata.h"
#include "dravisk/model/measparameters.h"
#include "dravisk/model/tracehandle.h"
#include "display_fixture.h"
#include "platform/os/paths.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/tracewnd.h"
#include "talvern/shell/skeypanel.h"
#include "tests/support/fresh_record.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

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

// The data folder as a first start leaves it: the shipped files in place,
// no DEVICE.INI and nothing else of the drive tree.
void ShippedDataOnly()
{
    fs::remove_all("C");
    fs::remove("DEVICE.INI");
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
}

using PowerOn = testsupport::FreshRecord;
using PowerOnSetting = testsupport::FreshRecord;
using Restart = testsupport::FreshRecord;

TEST_F(PowerOn, NominalBandsOfCalibratedWavelengths)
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

TEST_F(PowerOnSetting, NamesAndDamagedFiles)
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
        ASSERT_NO_FATAL_FAILURE(ShippedDataOnly());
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

TEST_F(PowerOnSetting, TheShippedFileIsTheFactorySetting)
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

// The current trace after a start, and the working copy beside it: the
// power-on setting (the factory's: 0..40 km, 1 us, 1310 nm, n 1.47180)
// whatever the slots hold, also when an empty slot 0 stands in for the
// second wavelength's sample count during the start.
struct CurrentCase {
    const char* what;
    bool twoWavelengths;
    std::vector<uint16_t> withSamples;
    uint16_t currentBefore;
    uint16_t current;
    bool unnamed;
};

TEST_F(Restart, TheCurrentTraceAfterStartUp)
{
    const CurrentCase cases[] = {
        {"nothing kept", false, {}, 2, 0, true},
        {"the current one holds samples", false, {1, 3}, 3, 3, false},
        {"the first that holds samples", false, {2, 3}, 0, 2, false},
        {"two wavelengths, nothing kept, slot 3 current", true, {}, 3, 0, true},
    };
    const KeptCalibration kept;
    CMeasParameters params;
    CTraceHandle traces;
    CDocumentary doc;
    for (const CurrentCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ShippedDataOnly());
        if (c.twoWavelengths)
            Calibrate(1310, 48000, 1550, 51000);
        else
            Calibrate(1310, 48000, 0, 0);
        for (int16_t slot = 0; slot < 4; ++slot)
            traces.SetNumPoints(0, slot);
        // What an earlier trace left in slot 0's record: 0..20 km, 100 ns,
        // no wavelength, n 1.54000.
        MeasParameters_st left{};
        left.stopValue = 20000000;
        left.pulseWidth = 100;
        for (RefIndex_st& r : left.sectors)
            r.startIndex = kSectorEndMark;
        left.sectors[0] = RefIndex_st{0, 0, 154000, 48400, 2542911};
        ASSERT_EQ(params.SetParameters(&left, 0), 0);
        for (uint16_t slot : c.withSamples) {
            displaytest::PlaceTrace(slot, std::vector<uint16_t>(100, 20000), 1000000, 0, 100);
            doc.SetFilename("KEPT.SOR", static_cast<int16_t>(slot));
        }
        ASSERT_EQ(traces.SetCurrentTrace(c.currentBefore), 0);

        CManualUiClock clock;
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        ASSERT_TRUE(SettleDataEvents(app));
        EXPECT_EQ(traces.GetCurrentTrace(), c.current);
        char name[64] = {};
        doc.GetFilename(name, -1);
        EXPECT_STREQ(name, c.unnamed ? "UNNAMED.SOR" : "KEPT.SOR");
        MeasParameters_st working{};
        ASSERT_EQ(params.GetParameters(&working), 0);
        EXPECT_EQ(Val(working.pulseWidth), 1000);
        EXPECT_EQ(Val(working.stopValue), 40000000u);
        EXPECT_EQ(Val(working.wavelength), 1310);
        EXPECT_EQ(Val(working.sectors[0].refractiveIndex), 147180u);
        // An empty current slot holds the same, as after every start.
        if (c.unnamed) {
            MeasParameters_st slot{};
            ASSERT_EQ(params.GetParameters(&slot, static_cast<int16_t>(c.current)), 0);
            EXPECT_EQ(std::memcmp(&slot, &working, sizeof slot), 0);
        }
        CParamInfoDia& bar = *app.GetMainFrame()->GetParamInfo();
        std::set<QString> shown;
        for (int f = 1; f <= 6; ++f)
            shown.insert(bar.Field(f)->GetWindowText());
        for (const char* text : {"40.0 km", "1 \u00b5s", "1310 nm", "1.47180"})
            EXPECT_EQ(shown.count(QString::fromUtf8(text)), 1u) << text;
        ForgetPendingEvents(app);
    }
    for (int16_t slot = 0; slot < 4; ++slot)
        traces.SetNumPoints(0, slot);
    traces.SetCurrentTrace(0);
}

TEST_F(Restart, AKeptTraceKeepsItsSamplesEventsAndLandmarks)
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

// A trace kept in the record (measured at 0..20 km, 100 ns, n 1.47110)
// while the power-on setting holds others: the trace keeps what describes
// its samples, on the screen and in a save; the working copy, which the
// parameter bar shows and the next measurement takes, is the setting's.
struct KeptCase {
    const char* what;
    uint16_t slot;           // where the trace is kept; slot 0 is current before the start
    const char* setting;     // the power-on setting's text; null: the factory's
    uint32_t stop;           // its range, pulse and index
    uint16_t pulse;
    uint32_t index;
};

TEST_F(Restart, AKeptTraceKeepsItsOwnSettingsAndTheWorkingCopyThePowerOnSettings)
{
    // A list of sections in "Setting" also gives the current trace a data
    // spacing.
    const char* legacy = "[Setting]\r\nStart_value=0\r\nStop_value=80000000\r\nPulse_width=1000\r\n"
                         "Wave_length=1550\r\nRefractive_info0_Start_index=0\r\nRefractive_info0_Start_position=0\r\n"
                         "Refractive_info0_Refractive_index=146500\r\nRefractive_info0_Scatter_coefficient=51000\r\n"
                         "Refractive_info0_Sample_distance=9000000\r\n";
    const KeptCase cases[] = {
        {"current, the factory setting", 0, nullptr, 40000000, 1000, 147180},
        {"in slot 2, a setting with its own list of sections", 2, legacy, 80000000, 1000, 146500},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ShippedDataOnly());
        Calibrate(1310, 48000, 1550, 51000);
        fs::create_directories(*os::MapPath("C:\\QM6203\\TRACES\\"));
        for (int16_t slot = 0; slot < 4; ++slot)
            CTraceHandle().SetNumPoints(0, slot);
        if (c.setting) {
            WriteSetting("POWERON.SET", c.setting);
            DeviceIni().StoreUserDefinedPowerOnSetting("POWERON.SET");
        }
        // The kept trace: 7865 samples of 2.542911 m, markers A, B, C at
        // samples 500, 5000, 8000 (C beyond the trace's end), a data spacing
        // and a horizontal offset of its own and one event.
        MeasParameters_st own{};
        own.stopValue = 20000000;
        own.pulseWidth = 100;
        own.wavelength = 1550;
        own.measState = MEAS_STATE_AVERAGING;
        for (RefIndex_st& r : own.sectors)
            r.startIndex = kSectorEndMark;
        own.sectors[0] = RefIndex_st{0, 0, 147110, 51500, 2542911};
        CMeasParameters params;
        CTraceHandle traces;
        ASSERT_EQ(CDataObject().SetCurrentTrace(c.slot), 0);
        ASSERT_EQ(params.SetParameters(&own, static_cast<int16_t>(c.slot)), 0);
        std::vector<uint16_t> samples(7865);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>(40000 - 3 * i);
        ASSERT_EQ(traces.SetTrace(samples.data(), static_cast<uint16_t>(samples.size()), static_cast<int16_t>(c.slot)), 0);
        ASSERT_EQ(traces.SetHorizontalOffset(1500000, static_cast<int16_t>(c.slot)), 0);
        HwData_st hw{};
        ASSERT_EQ(CHwData().GetHwData(&hw, static_cast<int16_t>(c.slot)), 0);
        hw.dataSpacing = 12478;
        ASSERT_EQ(CHwData().SetHwData(&hw, static_cast<int16_t>(c.slot)), 0);
        Marker_st marks{};
        ASSERT_EQ(CMarkerData().GetMarker(&marks, static_cast<int16_t>(c.slot)), 0);
        marks.markers[0] = 500;
        marks.markers[1] = 5000;
        marks.markers[2] = 8000;
        ASSERT_EQ(CMarkerData().SetMarker(&marks, static_cast<int16_t>(c.slot)), 0);
        CEventTable().RemoveOldEventTable();
        EventDesc_st event{};
        event.index = 3933;
        event.position = 10001269;   // on its sample
        event.type = EVENT_LOSS;
        ASSERT_EQ(CEventTable().CopyEventsToSharedMem(&event, 1, nullptr, static_cast<int16_t>(c.slot)), 0);
        ASSERT_EQ(CDataObject().SetCurrentTrace(0), 0);

        CManualUiClock clock;
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        app.StartLoop();
        Pump(std::chrono::milliseconds(100));
        ASSERT_EQ(traces.GetCurrentTrace(), c.slot);

        // The trace's own parameters, data spacing and markers (C at the
        // trace's last sample).
        MeasParameters_st kept{};
        ASSERT_EQ(params.GetParameters(&kept, static_cast<int16_t>(c.slot)), 0);
        EXPECT_EQ(std::memcmp(&kept, &own, sizeof kept), 0);
        EXPECT_EQ(CHwData().GetHwData(&hw, static_cast<int16_t>(c.slot)), 0);
        EXPECT_EQ(Val(hw.dataSpacing), 12478u);
        ASSERT_EQ(CMarkerData().GetMarker(&marks, static_cast<int16_t>(c.slot)), 0);
        EXPECT_EQ(Val(marks.markers[0]), 500);
        EXPECT_EQ(Val(marks.markers[1]), 5000);
        EXPECT_EQ(Val(marks.markers[2]), 7864);
        EXPECT_EQ(traces.GetHorizontalOffset(static_cast<int16_t>(c.slot)), 1500000);
        // The screen: the trace over its 20 km, A<->B the markers' distance.
        CMainFrame& frame = *app.GetMainFrame();
        EXPECT_EQ(frame.GetTraceWnd()->m_view.span, 20000000);
        EXPECT_EQ(frame.GetABReadOut()->Item(CABReadOutDia::kItemDistance)->GetWindowText(),
                  QStringLiteral(" 11.4431 km"));
        // The working copy and the bar: the power-on setting.
        MeasParameters_st working{};
        ASSERT_EQ(params.GetParameters(&working), 0);
        EXPECT_EQ(Val(working.stopValue), c.stop);
        EXPECT_EQ(Val(working.pulseWidth), c.pulse);
        EXPECT_EQ(Val(working.sectors[0].refractiveIndex), c.index);
        std::set<QString> bar;
        for (int f = 1; f <= 6; ++f)
            if (CColorStatic* field = frame.GetParamInfo()->Field(f))
                bar.insert(field->GetWindowText());
        EXPECT_EQ(bar.count(QString::asprintf("%4.1f km", c.stop / 1e6)), 1u);
        EXPECT_EQ(bar.count(QStringLiteral("20.0 km")), 0u);

        // F5 saves the trace with its own; loaded into an empty slot it
        // comes back with them, its event where it was.
        const auto before = [] {
            std::set<fs::path> files;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(*os::MapPath("C:\\QM6203\\TRACES\\"), ec))
                files.insert(e.path());
            return files;
        };
        const std::set<fs::path> old = before();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 0x3F, 0, 0);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier, 0x3F, 0, 0);
        QCoreApplication::sendEvent(frame.windowHandle(), &down);
        QCoreApplication::sendEvent(frame.windowHandle(), &up);
        std::set<fs::path> added;
        ASSERT_TRUE(PumpUntil([&] {
            const std::set<fs::path> now = before();
            added.clear();
            std::set_difference(now.begin(), now.end(), old.begin(), old.end(), std::inserter(added, added.end()));
            return added.size() == 1;
        })) << CDataObject().GetErrorNumber();
        app.EndLoop();
        ASSERT_EQ(CDataObject().SetCurrentTrace(3), 0);
        const std::string saved = "C:\\QM6203\\TRACES\\" + added.begin()->filename().string();
        ASSERT_EQ(CDataObject().Load(saved.c_str(), 0), 0);
        MeasParameters_st loaded{};
        ASSERT_EQ(params.GetParameters(&loaded, 3), 0);
        EXPECT_EQ(Val(loaded.stopValue), 20000000u);
        EXPECT_EQ(Val(loaded.pulseWidth), 100);
        EXPECT_EQ(Val(loaded.sectors[0].refractiveIndex), 147110u);
        EXPECT_NEAR(double(loaded.sectors[0].sampleDistance), 2542911.0, 1000.0);
        ASSERT_EQ(CEventTable().GetNumberOfEvents(3), 1);
        EXPECT_NEAR(CEventTable().GetFirstEvent(3)[0].position, 10001269, 5);
    }
    // The cases after this one find no trace of it.
    for (int16_t slot = 0; slot < 4; ++slot)
        CTraceHandle().SetNumPoints(0, slot);
    CDataObject().SetCurrentTrace(0);
}

// A language change (the language in use chosen again, or another and back)
// relabels the panes and keeps the settings of the next measurement, which
// the bar shows: after a restart over a kept trace (the working copy the
// power-on setting's), and after a pulse width set for the next measurement
// over the trace's own settings.
TEST_F(Restart, ALanguageChangeKeepsTheSettingsOfTheNextMeasurement)
{
    struct Case {
        const char* what;
        bool pulseSet;
        std::vector<int32_t> languages;
    };
    const Case cases[] = {
        {"a kept trace, English again", false, {LANG_ENGLISH}},
        {"a kept trace, German and back", false, {LANG_GERMAN, LANG_ENGLISH}},
        {"a pulse width set, English again", true, {LANG_ENGLISH}},
        {"a pulse width set, German and back", true, {LANG_GERMAN, LANG_ENGLISH}},
    };
    const KeptCalibration kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ShippedDataOnly());
        Calibrate(1310, 48000, 1550, 51000);
        // The kept trace: 0..20 km, 100 ns, 1550 nm, n 1.47110.
        displaytest::PlaceTrace(0, std::vector<uint16_t>(7865, 30000), 2542911, 0, 100);
        CMeasParameters params;
        MeasParameters_st own{};
        ASSERT_EQ(params.GetParameters(&own, 0), 0);
        own.sectors[0].refractiveIndex = 147110;
        own.sectors[0].scatterCoefficient = 51500;
        ASSERT_EQ(params.SetParameters(&own, 0), 0);

        CManualUiClock clock;
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        ASSERT_TRUE(SettleDataEvents(app));
        if (c.pulseSet) {
            // The trace's own settings in the working copy (as after a
            // close or a slot change), then a pulse width of its own.
            app.InitCurrentTrace();
            ASSERT_EQ(params.SetPulseWidth(3000, -1), 0);
            ASSERT_TRUE(SettleDataEvents(app));
        }
        CParamInfoDia& bar = *app.GetMainFrame()->GetParamInfo();
        const auto barTexts = [&] {
            std::vector<QString> texts;
            for (int f = 1; f <= 6; ++f)
                texts.push_back(bar.Field(f)->GetWindowText());
            for (uint16_t item : {CParamInfoDia::kItemResolution, CParamInfoDia::kItemMode})
                texts.push_back(bar.Item(item)->GetWindowText());
            return texts;
        };
        MeasParameters_st before{};
        ASSERT_EQ(params.GetParameters(&before), 0);
        ASSERT_NE(Val(before.pulseWidth), Val(own.pulseWidth)) << "the working copy is not the trace's";
        const std::vector<QString> shown = barTexts();
        ASSERT_TRUE(std::find(shown.begin(), shown.end(), QStringLiteral("100 ns")) == shown.end());

        for (const int32_t language : c.languages)
            ASSERT_TRUE(app.GetMainFrame()->SwitchLanguage(language));
        ASSERT_TRUE(SettleDataEvents(app));
        MeasParameters_st after{};
        ASSERT_EQ(params.GetParameters(&after), 0);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
        EXPECT_EQ(Val(after.pulseWidth), Val(before.pulseWidth));
        EXPECT_EQ(Val(after.stopValue), Val(before.stopValue));
        EXPECT_EQ(barTexts(), shown);
        // The trace keeps its own.
        MeasParameters_st trace{};
        ASSERT_EQ(params.GetParameters(&trace, 0), 0);
        EXPECT_EQ(std::memcmp(&trace, &own, sizeof trace), 0);
        ForgetPendingEvents(app);
    }
    for (int16_t slot = 0; slot < 4; ++slot)
        CTraceHandle().SetNumPoints(0, slot);
    CDataObject().SetCurrentTrace(0);
}

TEST_F(Restart, AnEmptyCurrentSlotLosesWhatWasLeftInIt)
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
