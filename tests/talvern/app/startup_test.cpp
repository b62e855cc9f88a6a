// The start-up of the application object: the wait-handle table and its
// subscriptions, the start handshake and the starter's table, the start-up
// marker and the factory power-on setting, the language, and which wait
// handles start-up leaves signalled for the loop.
#include "app_fixture.h"

#include "dravisk/model/communicate.h"
#include "dravisk/model/devicesettings.h"
#include "dravisk/model/devinidata.h"
#include "dravisk/model/tracehandle.h"
#include "platform/handshake/handshake.h"
#include "platform/os/ini.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/phrases.h"
#include "talvern/dialogs/printerinf.h"
#include "tests/support/fifo.h"
#include "tests/support/fresh_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Own(const char* kind)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%08lx", kind, static_cast<unsigned long>(os::CurrentProcessId()));
    return name;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    if (fs::path(path).has_parent_path())
        fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ConfigFile(const char* name)
{
    return *os::MapPath(std::string("C:\\QM6203\\CONFIG\\") + name);
}

// The settings of DEVICE.INI as the program reads them (the working folder).
CDevIniData DeviceIni()
{
    CDevIniData ini;
    ini.InitPath(fs::current_path().c_str());
    return ini;
}

TEST_F(AppTest, TheWaitTableHoldsItsEventsInTheInstrumentsOrder)
{
    app->CreateDataObjects();
    const std::string expected[COtdrApp::kNumWaitHandles] = {
        Own("_CurrTrEv"),         Own("_TrcDataEv"),       "__ResetUserInterf",      Own("_MeasStartEv"),
        Own("_MeasStopEv"),       Own("_MeasParEv"),       "__TraceStyleModified",   Own("_UserModeEv"),
        "__ZoomModeModified",     "__ZoomedInOut",         "__AnalysisMode",         "__DisplayModeModified",
        "__AutoOffsetModified",   "__DateTimeModified",    "__TraceNameChanged",     "__StorageDeviceChanged",
        Own("_IOSetsEv"),         "__ActiveMarkerChanged", "__MarkerDataModified",   "__AutoMeasModified",
        Own("_AvgTimeEv"),        Own("_RefIndexEv"),      Own("_ScatterEv"),        "__PrnSettingsModified",
        Own("_StartScanEv"),      Own("_StopScanEv"),      "__ShowMessageLine",      Own("_StartPrintEv"),
        Own("_StopPrintEv"),      Own("_EvTblChangedEv"),  "__LengthUnitModified",   "__LossAttModeChanged",
        Own("_EvTblNewWv"),       Own("_und_tschuess"),    Own("_GeneralErrEv"),     Own("_LandTblNewWv"),
        Own("_LandTblChangedEv"),
    };
    ASSERT_EQ(app->m_nWaitHandles, COtdrApp::kNumWaitHandles);
    for (uint32_t i = 0; i < COtdrApp::kNumWaitHandles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(app->m_hWaitHandles[i], nullptr);
        EXPECT_EQ(app->m_hWaitHandles[i]->Name(), expected[i]);
    }
    EXPECT_TRUE(app->m_hMirqMsgReceived && app->m_hScanTraceRunning);
}

TEST_F(AppTest, AloneItTakesNoPartInTheHandshakeAndNeedsNoStarterTable)
{
    ASSERT_EQ(app->InitInstance(), 1);
    uint32_t pid = 0;
    CCommunicate().GetProcessID(PROC_UI, pid);
    EXPECT_EQ(pid, static_cast<uint32_t>(os::CurrentProcessId()));
    // Nobody held the starter's table.
    auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
    ASSERT_TRUE(infos);
    EXPECT_TRUE(infos->Created());
    EXPECT_TRUE(app->GetMainFrame()->isVisible());
}

TEST_F(AppTest, AFreshDataFolderStartsWithItsFoldersAndSerialSettingsTheDialogTakes)
{
    ASSERT_FALSE(fs::exists(*os::MapPath("C:\\QM6203\\TRACES\\")));
    Start();
    ASSERT_TRUE(SettleDataEvents(*app));
    for (const char* folder : {"C:\\QM6203\\TRACES\\", "C:\\QM6203\\MACROS\\", "C:\\QM6203\\CONFIG\\", "A:\\"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(fs::is_directory(*os::MapPath(folder)));
    }
    // The serial ports' settings went to DEVICE.INI as the I/O settings
    // arrived: 7 or 8 data bits, stop bits, parity and flow as their codes.
    const std::string ini = (fs::current_path() / "DEVICE.INI").string();
    for (const char* port : {"Serial A ", "Serial B "}) {
        SCOPED_TRACE(port);
        const auto key = [port](const char* what) { return std::string(port) + what; };
        const int dataBits = os::ini::GetInt(ini, "PowerOnSetting ", key("Data Bits"), -1);
        EXPECT_TRUE(dataBits == 7 || dataBits == 8) << dataBits;
        for (const char* code : {"Stop Bits", "Parity Check", "Flow Control"}) {
            const int value = os::ini::GetInt(ini, "PowerOnSetting ", key(code), -1);
            EXPECT_TRUE(value >= 1 && value <= 3) << code << " " << value;
        }
    }
}

class Handshake : public AppTest {
protected:
    void SetUp() override
    {
        startEvent = "sync_ui";
        AppTest::SetUp();
    }
};

TEST_F(Handshake, TheStarterReleasesItAndFindsItsVersion)
{
    auto infos = os::SharedMemory::OpenOrCreate("_PROCESSINFOS_", sizeof(ProcessInfos_st));
    auto event = os::Event::OpenOrCreate("sync_ui");
    ASSERT_TRUE(infos && event);
    std::memset(infos->Data(), 0, sizeof(ProcessInfos_st));
    auto released = std::async(std::launch::async, [&] { return handshake::Release(*event, 20s); });
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(released.get());
    EXPECT_FALSE(event->IsSet()) << "reset at once";
    EXPECT_STREQ(infos->As<ProcessInfos_st>()->uiVersion, COtdrApp::kRevision);
}

TEST_F(Handshake, WithoutTheStartersTableItEnds)
{
    auto event = os::Event::OpenOrCreate("sync_ui");
    ASSERT_TRUE(event);
    auto released = std::async(std::launch::async, [&] { return handshake::Release(*event, 20s); });
    EXPECT_EQ(app->InitInstance(), 0);
    EXPECT_TRUE(released.get());
    EXPECT_EQ(app->GetMainFrame(), nullptr);
}

TEST_F(AppTest, StartUpResetsNineteenHandlesAndTheLoopTakesTheOthersLowestFirst)
{
    // No trace in any slot: the start-up names the current one.
    for (int16_t slot = 0; slot < 4; ++slot)
        CTraceHandle().SetNumPoints(0, slot);
    ASSERT_EQ(app->InitInstance(), 1);
    const uint16_t reset[] = {6, 10, 12, 15, 23, 29, 1, 9, 8, 13, 17, 18, 19, 21, 22, 31, 30, 20, 36};
    for (const uint16_t i : reset) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(app->m_hWaitHandles[i]->IsSet());
    }
    // Its own start-up selected the current trace and changed the user mode,
    // the display mode and the file name: those wait for the loop.
    for (const uint16_t i : {kWaitCurrentTrace, kWaitUserMode, kWaitDisplayMode, kWaitFileName}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(app->m_hWaitHandles[i]->IsSet());
    }
    app->StartLoop();
    ASSERT_FALSE(app->handled.empty());
    EXPECT_EQ(app->handled.front(), kWaitCurrentTrace);
    EXPECT_TRUE(std::is_sorted(app->handled.begin(), app->handled.end()));
    EXPECT_EQ(app->LowestSignalled(), -1);
}

struct MarkerCase {
    const char* stored;   // the start-up marker's value in DEVICE.INI; null: missing
    bool restored;        // the factory setting comes back
};

using StartupMarker = testsupport::FreshRecord;
using StartupLanguage = testsupport::FreshRecord;

TEST_F(StartupMarker, OnlyAPositiveMarkerBringsBackTheFactorySetting)
{
    // The factory setting's notice, in place of a user who reads it.
    std::vector<std::string> notices;
    const OkBoxAnswerer previous =
        SetOkBoxAnswerer([&](const QString& text, const QString&) { notices.push_back(text.toStdString()); });
    const MarkerCase cases[] = {{nullptr, false}, {"0", false}, {"-1", false}, {"1", true}, {"7", true}};
    for (const MarkerCase& c : cases) {
        notices.clear();
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        WriteFile(ConfigFile("DEFAULT.SET"), "[Setting]\r\nStart_value=0\r\nStop_value=30000000\r\n");
        fs::remove("DEVICE.INI");
        CDevIniData ini = DeviceIni();
        ini.StoreUserDefinedPowerOnSetting("OTHER.SET");
        if (c.stored)
            WriteFile("DEVICE.INI", ReadFile("DEVICE.INI") + "[RPG ]\r\nRPG turning right moves selection up=" +
                                        c.stored + "\r\n");
        CManualUiClock clock;
        {
            TestApp app;
            app.SetClock(&clock);
            ASSERT_EQ(app.InitInstance(), 1);
            EXPECT_EQ(app.m_FactorySettingRestored, c.restored ? 1 : 0);
            char name[kDevIniNameSize] = {};
            ini.GetUserDefinedPowerOnSetting(name);
            EXPECT_STREQ(name, c.restored ? "DEFAULT.SET" : "OTHER.SET");
            EXPECT_EQ(ReadFile(ConfigFile("DEFAULT.SET")) == ReadFile(*os::MapPath(COtdrApp::kFactorySettingPath)),
                      c.restored);
            // Marked during the start-up, cleared at its first current trace.
            int completed = -1;
            ini.GetUserDefinedRPGDirection(&completed);
            EXPECT_EQ(completed, 0);
            app.StartLoop();
            ini.GetUserDefinedRPGDirection(&completed);
            EXPECT_EQ(completed, 1);
            // The first current trace tells of the factory setting, once.
            EXPECT_EQ(notices, c.restored ? std::vector<std::string>{GetPhrase(414).toStdString()}
                                          : std::vector<std::string>{});
            EXPECT_EQ(app.m_FactorySettingRestored, 0);
            app.OnDataEvent(kWaitCurrentTrace);
            EXPECT_EQ(notices.size(), c.restored ? 1u : 0u);
            app.EndLoop();
        }
    }
    SetOkBoxAnswerer(previous);
}

// The shipped files and the factory setting go in place of what stands at
// their names: a link there is replaced, and the file it names, outside the
// data folder, stays as it was.
TEST_F(StartupMarker, ShippedFilesAndTheFactorySettingReplaceALinkAtTheirNames)
{
    const OkBoxAnswerer previous = SetOkBoxAnswerer([](const QString&, const QString&) {});
    char outside[] = "/tmp/otdr-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string kept = std::string(outside) + "/kept";
    WriteFile(kept, "not the instrument's");
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    fs::remove("phrasesc.lng");
    fs::create_symlink(kept, "phrasesc.lng");
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("phrasesc.lng")));

    fs::remove(ConfigFile("DEFAULT.SET"));
    fs::create_symlink(kept, ConfigFile("DEFAULT.SET"));
    fs::remove("DEVICE.INI");
    WriteFile("DEVICE.INI", "[RPG ]\r\nRPG turning right moves selection up=1\r\n");
    CManualUiClock clock;
    {
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_EQ(app.m_FactorySettingRestored, 1);
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ConfigFile("DEFAULT.SET"))));
    EXPECT_EQ(ReadFile(ConfigFile("DEFAULT.SET")), ReadFile(*os::MapPath(COtdrApp::kFactorySettingPath)));
    EXPECT_EQ(ReadFile(kept), "not the instrument's");
    fs::remove_all(outside);
    SetOkBoxAnswerer(previous);
}

TEST_F(StartupLanguage, EachCodeLoadsItsPhrasesAndChineseIsFlagged)
{
    struct Case {
        otdr_language code;
        int chinese;
    };
    const Case cases[] = {{LANG_CHINESE, 1}, {LANG_GERMAN, 0}, {static_cast<otdr_language>(6), 0},
                          {static_cast<otdr_language>(0), 0}, {static_cast<otdr_language>(18), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        std::string error;
        ASSERT_TRUE(InstallShippedData(&error)) << error;
        DeviceIni().StoreUserDefinedLanguage(c.code);
        CManualUiClock clock;
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_EQ(app.m_ChineseLanguageLoaded, c.chinese);
        EXPECT_EQ(CDeviceSettings().GetLanguage(), c.code);
        // The phrases are loaded (every language of the file falls back to English).
        EXPECT_NE(GetPhrase(43), QStringLiteral("???"));
    }
}

using StartupInTheWay = testsupport::FreshRecord;

// A folder or a FIFO where the start puts a shipped file: the start says
// which (the text the program shows in its box), at once, and the program
// comes up all the same, with what needs no such file: its texts, the power-
// on setting, the printer lists.
TEST_F(StartupInTheWay, AFolderOrAFifoWhereAShippedFileGoesIsNamedAndTheProgramComesUp)
{
    struct Case {
        const char* target;   // in the data folder
        bool fifo;
    };
    const Case cases[] = {
        {"phrasesc.lng", false},
        {"C/TALVERN/BIN/DEFAULT.SET", false},
        {"C/QM6203/CONFIG/DEFAULT.SET", false},
        {"C/TALVERN/BIN/EXPERT.HLP", false},
        {"C/TALVERN/BIN/OTDREASY.HLP", false},
        {"C/TALVERN/BIN/EASY.HLP", false},
        {"C/WIN95/INF/MSPRINT.INF", false},
        {"C/WIN95/INF/MSPRINT2.INF", false},
        {"phrasesc.lng", true},
        {"C/QM6203/CONFIG/DEFAULT.SET", true},
        {"C/WIN95/INF/MSPRINT.INF", true},
    };
    // What a start in a sound folder shows.
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    const auto manufacturers = ReadInfManufacturers();
    ASSERT_FALSE(manufacturers.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.fifo ? " (a FIFO)" : " (a folder)"));
        testsupport::StartFromAFreshRecord();
        const std::string target = os::RootFolder() + "/" + c.target;
        fs::remove_all(target);
        std::optional<testsupport::Fifo> fifo;
        if (c.fifo) {
            fifo.emplace(target);
            ASSERT_TRUE(fifo->Made());
        } else {
            fs::create_directories(target);
        }
        testsupport::FifoWatch watch(target);
        {
            error.clear();
            EXPECT_FALSE(InstallShippedData(&error));
            const std::string said = target + " (" + (c.fifo ? "a FIFO" : "a folder") + " stands in its place)";
            EXPECT_NE(error.find(said), std::string::npos) << error;
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << "only that file: " << error;

            CManualUiClock clock;
            TestApp app;
            app.SetClock(&clock);
            ASSERT_EQ(app.InitInstance(), 1);
            app.StartLoop();
            EXPECT_FALSE(app.m_KeysLocked) << "the start got as far as its first current trace";
            EXPECT_EQ(GetPhrase(43) == QStringLiteral("???"), std::string(c.target) == "phrasesc.lng");
            EXPECT_EQ(ReadInfManufacturers().empty(), false) << "the other list is read";
            app.EndLoop();
            ForgetPendingEvents(app);
        }
        EXPECT_FALSE(watch.Fired()) << "the start waited for the FIFO's other end";
        fifo.reset();
        fs::remove_all(target);
    }
}

// A FIFO in place of DEVICE.INI is said in the start's box, and the start
// reads its settings as their defaults without waiting for the FIFO.
TEST_F(StartupInTheWay, AFifoInPlaceOfDeviceIniIsSaidAndTheStartGoesOn)
{
    std::string error;
    ASSERT_TRUE(InstallShippedData(&error)) << error;
    fs::remove("DEVICE.INI");
    testsupport::Fifo fifo((fs::current_path() / "DEVICE.INI").string());
    ASSERT_TRUE(fifo.Made());
    testsupport::FifoWatch watch(fifo.Path());
    testing::internal::CaptureStderr();
    {
        CManualUiClock clock;
        TestApp app;
        app.SetClock(&clock);
        ASSERT_EQ(app.InitInstance(), 1);
        app.StartLoop();
        app.EndLoop();
        ForgetPendingEvents(app);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("DEVICE.INI is not a file (something else stands in its place)"), std::string::npos) << said;
    EXPECT_FALSE(watch.Fired()) << "the start waited for the FIFO's other end";
}

}  // namespace
